// An export process killed outright mid-run, then run again: every file ends up there once and
// intact, nothing half-written ever carries a final name, and the manifest is a whole JSON object
// at every moment.

#include "export_file_naming.h"
#include "export_fixture.h"

#include <QProcess>
#include <QThread>
#include <csignal>
#include <sys/types.h>
#include <unistd.h>

using namespace export_testing;

namespace {
QString savedName(const PhotoAsset& asset) {
    return export_naming::exportFileName(asset.filename, true);
}
} // namespace

class ResumeAfterKill : public ExportFixture {};

TEST_F(ResumeAfterKill, KilledRunIsFinishedByTheNextOne) {
    // Plain files, and HEIC files converted on the way, so the kill can land in either.
    QList<PhotoAsset> assets;
    QByteArray itemLines;
    for (int i = 1; i <= 30; ++i) {
        const bool heic = i % 10 == 0;
        const QString name =
            QStringLiteral("IMG_%1.%2").arg(i, 4, 10, QLatin1Char('0')).arg(heic ? u("HEIC") : u("JPG"));
        assets << item(QStringLiteral("DCIM/100APPLE"), name,
                       heic ? heicSample() : QByteArray("photo ") + QByteArray::number(i).repeated(200));
        itemLines += "DCIM/100APPLE\t" + name.toUtf8() + "\n";
    }
    const QString itemsFile = _root.filePath(u("items.txt"));
    writeAll(itemsFile, itemLines);
    device->delayPerCopy(100);

    QProcess runner;
    // A process group of its own, so the kill takes the device tool it is waiting for along.
    runner.setChildProcessModifier([] { ::setpgid(0, 0); });
    QStringList arguments;
    arguments << device->executableFolder() << dataFolder << cacheFolder << destination << u("1")
              << itemsFile;
    runner.start(QStringLiteral(KELLORA_EXPORT_RUNNER), arguments);
    ASSERT_TRUE(runner.waitForStarted(10000));
    // Past the first timed manifest write (2 s), and mid-item.
    int processed = 0;
    while (processed < 24 && runner.state() == QProcess::Running) {
        runner.waitForReadyRead(10000);
        while (runner.canReadLine()) {
            if (runner.readLine().startsWith("processed"))
                ++processed;
        }
    }
    ASSERT_EQ(processed, 24) << runner.readAllStandardError().constData();
    QThread::msleep(60);
    ::kill(-static_cast<pid_t>(runner.processId()), SIGKILL);
    runner.waitForFinished(10000);
    EXPECT_EQ(runner.exitStatus(), QProcess::CrashExit);

    // What the kill left: final names only on whole copies, and a whole manifest that already
    // holds some records but not all (the rest is found by name on the next run).
    int finished = 0;
    for (const PhotoAsset& asset : assets) {
        const QString name = savedName(asset);
        if (QFile::exists(file(name))) {
            ++finished;
            if (asset.filename.endsWith(u(".JPG")))
                EXPECT_EQ(readAll(file(name)), readAll(device->mediaPath(asset.remotePath())))
                    << name.toStdString();
            else
                EXPECT_TRUE(readAll(file(name)).startsWith("\xFF\xD8\xFF")) << name.toStdString();
        }
    }
    EXPECT_GE(finished, 24);
    const auto recorded = manifest();
    EXPECT_GE(recorded.size(), 1);
    EXPECT_LT(recorded.size(), finished);

    device->clearFaults();
    device->clearLog();
    const Outcome resumed = run(assets, true);
    ASSERT_TRUE(resumed.result.has_value()) << resumed.failure.toStdString();
    EXPECT_EQ(resumed.result->failed, 0) << resumed.result->errors.join(u("\n")).toStdString();
    EXPECT_EQ(resumed.result->skipped, finished);
    EXPECT_EQ(resumed.result->exported, 30 - finished);
    EXPECT_EQ(device->countRuns(u("afcclient get")), 30 - finished);

    QStringList expected;
    for (const PhotoAsset& asset : assets) {
        const QString name = savedName(asset);
        expected << name;
        if (asset.filename.endsWith(u(".JPG")))
            EXPECT_EQ(readAll(file(name)), readAll(device->mediaPath(asset.remotePath())))
                << name.toStdString();
        else
            EXPECT_TRUE(readAll(file(name)).startsWith("\xFF\xD8\xFF")) << name.toStdString();
    }
    expected.sort();
    EXPECT_EQ(folderContent(), expected);
    EXPECT_EQ(manifest().size(), 30);
}
