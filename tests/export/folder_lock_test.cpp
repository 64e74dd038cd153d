// One export run at a time per destination folder, within a process and across processes; a lock
// left by a killed process does not block the folder for good.

#include "export_fixture.h"
#include "export_folder_lock.h"

#include <QProcess>
#include <csignal>

using namespace export_testing;

namespace {

class FolderLock : public ExportFixture {
protected:
    QList<PhotoAsset> items(int count) {
        QList<PhotoAsset> list;
        for (int i = 1; i <= count; ++i)
            list << item(QStringLiteral("DCIM/100APPLE"),
                         QStringLiteral("IMG_%1.JPG").arg(i, 4, 10, QLatin1Char('0')),
                         QByteArray(1000 + i, char('a' + i % 26)));
        return list;
    }
    QString lockedMessage() const {
        return QStringLiteral("Ya hay una exportación en curso hacia la carpeta ") + destination +
               QStringLiteral(". Espera a que termine o cancélala antes de empezar otra.");
    }
};

// Drives a task that was started elsewhere to its end.
template <typename T> T finish(QCoro::Task<T>& task) {
    return testing_support::runTask(std::move(task));
}

} // namespace

TEST_F(FolderLock, ASecondRunOnTheSameFolderFailsAtOnceAndTouchesNothing) {
    const QList<PhotoAsset> list = items(3);
    device->delayPerCopy(200);
    PhotoExportService first = service();
    int firstReports = 0;
    // Started, not awaited: it waits on its first copy.
    auto running = first.exportAssets(
        list, false, destination, [&](const ExportProgress&) { ++firstReports; }, [] { return false; });
    const QStringList contentBefore = folderContent();
    const int copiesBefore = device->countRuns(QStringLiteral("afcclient get"));

    const Outcome second = run(list, false);
    EXPECT_FALSE(second.result);
    EXPECT_EQ(second.failure, lockedMessage());
    EXPECT_TRUE(second.reports.isEmpty());
    EXPECT_EQ(folderContent(), contentBefore);
    EXPECT_EQ(device->countRuns(QStringLiteral("afcclient get")), copiesBefore);

    const ExportResult result = finish(running);
    EXPECT_EQ(result.exported, 3);
    EXPECT_EQ(firstReports, 3);
    // The lock goes with the run: the next one proceeds and finds everything there.
    device->delayPerCopy(0);
    const Outcome again = run(list, false);
    ASSERT_TRUE(again.result) << again.failure.toStdString();
    EXPECT_EQ(again.result->skipped, 3);
}

TEST_F(FolderLock, RunsOnDifferentFoldersDoNotWaitForEachOther) {
    const QList<PhotoAsset> list = items(2);
    device->delayPerCopy(100);
    PhotoExportService first = service();
    auto running = first.exportAssets(
        list, false, destination, [](const ExportProgress&) {}, [] { return false; });
    const Outcome other = run(list, false, -1, destination + QStringLiteral(" 2"));
    ASSERT_TRUE(other.result) << other.failure.toStdString();
    EXPECT_EQ(other.result->exported, 2);
    EXPECT_EQ(finish(running).exported, 2);
}

TEST_F(FolderLock, AnotherProcessHoldsTheFolderUntilItIsKilled) {
    const QList<PhotoAsset> list = items(6);
    const QString itemsFile = _root.filePath(QStringLiteral("items.txt"));
    QByteArray lines;
    for (const PhotoAsset& asset : list)
        lines += asset.directory.toUtf8() + '\t' + asset.filename.toUtf8() + '\n';
    writeAll(itemsFile, lines);
    device->delayPerCopy(300);

    QProcess runner;
    runner.start(QStringLiteral(KELLORA_EXPORT_RUNNER), {device->executableFolder(), dataFolder, cacheFolder,
                                                         destination, QStringLiteral("0"), itemsFile});
    ASSERT_TRUE(runner.waitForStarted(10000));
    // Once it reported an item, it holds the lock.
    while (!runner.canReadLine() && runner.state() == QProcess::Running)
        runner.waitForReadyRead(10000);
    ASSERT_TRUE(runner.readLine().startsWith("processed")) << runner.readAllStandardError().constData();

    const Outcome refused = run(list, false);
    EXPECT_EQ(refused.failure, lockedMessage());

    ::kill(static_cast<pid_t>(runner.processId()), SIGKILL);
    ASSERT_TRUE(runner.waitForFinished(10000));
    device->delayPerCopy(0);
    // The lock file is still there, but its process is gone: the next run takes the folder over.
    EXPECT_TRUE(QFileInfo::exists(ExportFolderLock::lockFileFor(manifestFile())));
    const Outcome resumed = run(list, false);
    ASSERT_TRUE(resumed.result) << resumed.failure.toStdString();
    EXPECT_EQ(resumed.result->exported + resumed.result->skipped, 6);
    for (const PhotoAsset& asset : list)
        EXPECT_EQ(readAll(file(asset.filename)), readAll(device->mediaPath(asset.remotePath())));
}
