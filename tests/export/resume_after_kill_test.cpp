// An export process killed outright mid-run, then run again: every file ends up there once and
// intact, nothing half-written ever carries a final name, and the manifest is a whole JSON object
// at every moment.

#include "export_file_naming.h"
#include "export_fixture.h"

#include <QProcess>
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
    const pid_t group = -static_cast<pid_t>(runner.processId());
    // Whatever ends the test, no frozen process of the run outlives it.
    struct KillOnExit {
        pid_t group;
        bool armed = true;
        ~KillOnExit() {
            if (armed)
                ::kill(group, SIGKILL);
        }
    } killOnExit{group};

    // Freezes the run, child processes included, once `reports` items were reported.
    int processed = 0;
    const auto stopAfter = [&](int reports) {
        while (processed < reports && runner.state() == QProcess::Running) {
            if (!runner.canReadLine())
                runner.waitForReadyRead(10000);
            while (processed < reports && runner.canReadLine()) {
                if (runner.readLine().startsWith("processed"))
                    ++processed;
            }
        }
        ::kill(group, SIGSTOP);
    };
    // The items whose final file is there, each checked to be a whole copy.
    const auto finishedItems = [&] {
        int finished = 0;
        for (const PhotoAsset& asset : assets) {
            const QString name = savedName(asset);
            if (!QFile::exists(file(name)))
                continue;
            ++finished;
            if (asset.filename.endsWith(u(".JPG")))
                EXPECT_EQ(readAll(file(name)), readAll(device->mediaPath(asset.remotePath())))
                    << name.toStdString();
            else
                EXPECT_TRUE(readAll(file(name)).startsWith("\xFF\xD8\xFF")) << name.toStdString();
        }
        return finished;
    };

    // Killed mid-item, past the first timed manifest write (2 s), at a moment when the manifest on
    // disk holds some records but not all the finished files: the run is frozen and looked at,
    // and let go on by one item while a write has just caught up with it.
    stopAfter(24);
    int finished = 0;
    qsizetype recorded = 0;
    for (;;) {
        ASSERT_EQ(runner.state(), QProcess::Running) << runner.readAllStandardError().constData();
        finished = finishedItems();
        // Once there, the manifest is a whole JSON object whenever it is read.
        recorded = QFile::exists(manifestFile()) ? manifest().size() : 0;
        if ((recorded >= 1 && recorded < finished) || processed >= 29)
            break;
        ::kill(group, SIGCONT);
        stopAfter(processed + 1);
    }
    ::kill(group, SIGKILL);
    killOnExit.armed = false;
    runner.waitForFinished(10000);
    EXPECT_EQ(runner.exitStatus(), QProcess::CrashExit);
    EXPECT_GE(finished, 24);
    EXPECT_GE(recorded, 1);
    EXPECT_LT(recorded, finished);
    EXPECT_EQ(finishedItems(), finished);
    // A JPG made from HEIC that no record explains is told from another photo of its name by its
    // capture time, which needs the HEIC: those are fetched once more, and not converted again.
    int unrecordedConverted = 0;
    const ExportManifest recordedAtKill = ExportManifest::fromJson(readAll(manifestFile()));
    for (const PhotoAsset& asset : assets) {
        if (asset.filename.endsWith(u(".HEIC")) && QFile::exists(file(savedName(asset))) &&
            !recordedAtKill.value(asset.remotePath()))
            ++unrecordedConverted;
    }

    device->clearFaults();
    device->clearLog();
    const Outcome resumed = run(assets, true);
    ASSERT_TRUE(resumed.result.has_value()) << resumed.failure.toStdString();
    EXPECT_EQ(resumed.result->failed, 0) << resumed.result->errors.join(u("\n")).toStdString();
    EXPECT_EQ(resumed.result->skipped, finished);
    EXPECT_EQ(resumed.result->exported, 30 - finished);
    EXPECT_EQ(device->countRuns(u("afcclient get")), 30 - finished + unrecordedConverted);

    EXPECT_EQ(finishedItems(), 30);
    QStringList expected;
    for (const PhotoAsset& asset : assets)
        expected << savedName(asset);
    expected.sort();
    EXPECT_EQ(folderContent(), expected);
    EXPECT_EQ(manifest().size(), 30);
}
