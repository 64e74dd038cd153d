// Conversions running beside the downloads: whatever order they end in, the reports, names,
// files and manifest are those of a run that converts one item at a time, and every item under
// way when the run stops (cancel, unplug, a killed process) finishes or is cleaned up.

#include "export_file_naming.h"
#include "export_fixture.h"
#include "held_converter.h"

#include <QProcess>
#include <QThread>
#include <csignal>
#include <sys/types.h>
#include <unistd.h>

using namespace export_testing;

namespace {

using Entries = QList<QPair<QString, QString>>;

QStringList processedOrder(const QList<ExportProgress>& reports) {
    QStringList order;
    for (const ExportProgress& report : reports)
        order << QString::number(report.processed) + QLatin1Char(' ') + report.asset.filename;
    return order;
}

} // namespace

class ParallelConversion : public ExportFixture {
protected:
    void SetUp() override {
        ExportFixture::SetUp();
        converter = std::make_unique<HeldConverter>(*device, _root.filePath(QStringLiteral("gates")));
    }
    QString workFolder() const { return cacheFolder + QStringLiteral("/KelloraHEIC"); }

    std::unique_ptr<HeldConverter> converter;
};

TEST_F(ParallelConversion, OutOfOrderConversionsGiveWhatOneAtATimeGives) {
    // The first photo converts only once the fifth is done, the third is no HEIC at all and
    // fails while the others convert, plain items and a clashing name sit in between.
    const QList<PhotoAsset> assets{
        item("IMG_0001.HEIC", HeldConverter::photo("kellora-after-fifth")),
        item("IMG_0002.JPG", "plain photo"),
        item("IMG_0003.HEIC", "not a heic at all"),
        item("IMG_0004.HEIC", HeldConverter::photo("plain")),
        item("IMG_0005.HEIC", HeldConverter::photo("kellora-opens-fifth")),
        item("IMG_0006.MOV", "movie"),
        item(QStringLiteral("DCIM/101APPLE"), u("IMG_0004.HEIC"), HeldConverter::photo("second")),
    };
    conversionSlots = 4;
    const Outcome side = run(assets, true);
    ASSERT_TRUE(side.result.has_value()) << side.failure.toStdString();
    EXPECT_EQ(side.result->exported, 6);
    EXPECT_EQ(side.result->converted, 4);
    EXPECT_EQ(side.result->failed, 1);
    ASSERT_EQ(side.result->errors.size(), 1);
    EXPECT_TRUE(side.result->errors[0].startsWith(u("IMG_0003.HEIC: No se pudo convertir el HEIC a JPG.")))
        << side.result->errors[0].toStdString();
    EXPECT_EQ(
        processedOrder(side.reports),
        (QStringList{u("1 IMG_0001.HEIC"), u("2 IMG_0002.JPG"), u("3 IMG_0003.HEIC"), u("4 IMG_0004.HEIC"),
                     u("5 IMG_0005.HEIC"), u("6 IMG_0006.MOV"), u("7 IMG_0004.HEIC")}));
    // The device was asked once, for the one failure.
    EXPECT_EQ(device->countRuns(u("idevice_id -l")), 1);

    // The same list converted one item at a time (the gate already open) into another folder.
    conversionSlots = 1;
    const QString sideManifest = manifestFile();
    const QStringList sideContent = folderContent();
    const QString firstFolder = destination;
    destination = _root.filePath(QStringLiteral("OneAtATime"));
    const Outcome single = run(assets, true);
    ASSERT_TRUE(single.result.has_value()) << single.failure.toStdString();
    // The converter's own output in the error names its work files, which differ from run to run.
    const auto firstLines = [](ExportResult result) {
        for (QString& error : result.errors)
            error = error.section(QLatin1Char('\n'), 0, 0);
        return result;
    };
    EXPECT_EQ(firstLines(*side.result), firstLines(*single.result));
    EXPECT_EQ(side.reports, single.reports);
    EXPECT_EQ(sideContent, folderContent());
    EXPECT_EQ(readAll(sideManifest), readAll(manifestFile()));
    EXPECT_EQ(readAll(firstFolder + u("/IMG_0002.JPG")), "plain photo");
    for (const QString& name : sideContent)
        EXPECT_FALSE(name.endsWith(u(".tessarin.part"))) << name.toStdString();
    EXPECT_EQ(QDir(workFolder()).entryList(QDir::Files), QStringList());
}

TEST_F(ParallelConversion, CancelLetsEveryItemUnderWayFinish) {
    QList<PhotoAsset> assets;
    for (const char* name : {"IMG_0001.HEIC", "IMG_0002.HEIC", "IMG_0003.HEIC"})
        assets << item(name, HeldConverter::photo("kellora-after-go"));
    assets << item("IMG_0004.JPG", "four") << item("IMG_0005.HEIC", heicSample());
    conversionSlots = 3;
    int asked = 0;
    int underWayWhenCancelled = -1;
    const Outcome cancelled = runAsking(assets, true, [&](const QList<ExportProgress>& reports) {
        if (++asked < 4)
            return false;
        // Asked before the fourth item: the first three are downloaded and held converting (their
        // converters may still be starting up).
        underWayWhenCancelled = converter->waitUntilHolding(3);
        EXPECT_TRUE(reports.isEmpty());
        converter->open("go");
        return true;
    });
    ASSERT_TRUE(cancelled.result.has_value()) << cancelled.failure.toStdString();
    EXPECT_EQ(underWayWhenCancelled, 3);
    EXPECT_EQ(asked, 4);
    EXPECT_TRUE(cancelled.result->cancelled);
    EXPECT_EQ(cancelled.result->total, 5);
    EXPECT_EQ(cancelled.result->exported, 3);
    EXPECT_EQ(cancelled.result->converted, 3);
    EXPECT_EQ(processedOrder(cancelled.reports),
              (QStringList{u("1 IMG_0001.HEIC"), u("2 IMG_0002.HEIC"), u("3 IMG_0003.HEIC")}));
    EXPECT_EQ(device->countRuns(u("afcclient get")), 3);
    EXPECT_EQ(folderContent(), (QStringList{u("IMG_0001.JPG"), u("IMG_0002.JPG"), u("IMG_0003.JPG")}));
    EXPECT_EQ(manifest().size(), 3);
    EXPECT_EQ(QDir(workFolder()).entryList(QDir::Files), QStringList());
}

TEST_F(ParallelConversion, UnplugWaitsForTheConversionsUnderWay) {
    // Three photos are downloaded and held until the device has been asked for, which happens
    // only after the fourth download found the device gone.
    QList<PhotoAsset> assets;
    for (const char* name : {"IMG_0001.HEIC", "IMG_0002.HEIC", "IMG_0003.HEIC"})
        assets << item(name, HeldConverter::photo("kellora-asked-device-log"));
    assets << item("IMG_0004.JPG", "four") << item("IMG_0005.JPG", "five");
    conversionSlots = 3;
    device->unplugAfterCopies(3);
    const Outcome cut = run(assets, true);
    EXPECT_FALSE(cut.result.has_value());
    EXPECT_EQ(cut.failure, u("El iPhone se desconectó durante la transferencia."));
    EXPECT_EQ(processedOrder(cut.reports),
              (QStringList{u("1 IMG_0001.HEIC"), u("2 IMG_0002.HEIC"), u("3 IMG_0003.HEIC")}));
    EXPECT_EQ(folderContent(), (QStringList{u("IMG_0001.JPG"), u("IMG_0002.JPG"), u("IMG_0003.JPG")}));
    for (const QString& name : folderContent())
        EXPECT_TRUE(readAll(file(name)).startsWith("\xFF\xD8\xFF")) << name.toStdString();
    EXPECT_EQ(manifest().size(), 3);
    // Asked twice: by the device service, whether its session is worth starting again, and by the
    // run, whether the device is gone.
    EXPECT_EQ(device->countRuns(u("idevice_id -l")), 2);
    EXPECT_EQ(QDir(workFolder()).entryList(QDir::Files), QStringList());

    device->clearFaults();
    device->plug();
    device->clearLog();
    const Outcome next = run(assets, true);
    ASSERT_TRUE(next.result.has_value()) << next.failure.toStdString();
    EXPECT_EQ(next.result->skipped, 3);
    EXPECT_EQ(next.result->exported, 2);
    EXPECT_EQ(device->countRuns(u("afcclient get")), 2);
}

TEST_F(ParallelConversion, KilledWithConversionsUnderWayThenResumedCleanly) {
    // Two photos convert at once; four more are held converting; two plain items behind them are
    // copied while they wait.
    QList<PhotoAsset> assets;
    QByteArray itemLines;
    for (int i = 1; i <= 8; ++i) {
        const bool heic = i <= 6;
        const QString name =
            QStringLiteral("IMG_%1.%2").arg(i, 4, 10, QLatin1Char('0')).arg(heic ? u("HEIC") : u("JPG"));
        const QByteArray content = !heic    ? "photo " + QByteArray::number(i)
                                   : i <= 2 ? HeldConverter::photo("free")
                                            : HeldConverter::photo("kellora-after-go");
        assets << item(QStringLiteral("DCIM/100APPLE"), name, content);
        itemLines += "DCIM/100APPLE\t" + name.toUtf8() + "\n";
    }
    const QString itemsFile = _root.filePath(u("items.txt"));
    writeAll(itemsFile, itemLines);

    QProcess runner;
    // A process group of its own, so the kill takes the converters it is waiting for along.
    runner.setChildProcessModifier([] { ::setpgid(0, 0); });
    QStringList arguments;
    arguments << device->executableFolder() << dataFolder << cacheFolder << destination << u("1") << itemsFile
              << u("4");
    runner.start(QStringLiteral(KELLORA_EXPORT_RUNNER), arguments);
    ASSERT_TRUE(runner.waitForStarted(10000));
    const pid_t group = -static_cast<pid_t>(runner.processId());
    struct KillOnExit {
        pid_t group;
        ~KillOnExit() { ::kill(group, SIGKILL); }
    } killOnExit{group};

    // Until four conversions wait at the gate and the plain items behind them are in place.
    QByteArray output;
    const auto settled = [&] {
        return converter->holding() == 4 && QFile::exists(file("IMG_0008.JPG")) &&
               output.count("processed") == 2;
    };
    while (!settled() && runner.state() == QProcess::Running) {
        runner.waitForReadyRead(50);
        output += runner.readAllStandardOutput();
    }
    ASSERT_TRUE(settled()) << output.constData() << runner.readAllStandardError().constData();
    ::kill(group, SIGKILL);
    runner.waitForFinished(10000);
    EXPECT_EQ(runner.exitStatus(), QProcess::CrashExit);

    // Only whole files carry final names; the four held items left their downloaded sources.
    EXPECT_EQ(
        folderContent(),
        (QStringList{u("IMG_0001.JPG"), u("IMG_0002.JPG"), u("IMG_0003.JPG.heic-source.tessarin.part"),
                     u("IMG_0004.JPG.heic-source.tessarin.part"), u("IMG_0005.JPG.heic-source.tessarin.part"),
                     u("IMG_0006.JPG.heic-source.tessarin.part"), u("IMG_0007.JPG"), u("IMG_0008.JPG")}));
    for (const char* name : {"IMG_0001.JPG", "IMG_0002.JPG"})
        EXPECT_TRUE(readAll(file(name)).startsWith("\xFF\xD8\xFF")) << name;
    EXPECT_EQ(readAll(file("IMG_0008.JPG")), "photo 8");
    // A manifest written before the kill is whole and names only files that are there.
    if (QFile::exists(manifestFile())) {
        for (const auto& [key, name] : manifest())
            EXPECT_TRUE(QFile::exists(file(name))) << name.toStdString();
    }

    // A JPG made from HEIC that no record explains is compared with its HEIC, which is fetched.
    QStringList recordedNames;
    if (QFile::exists(manifestFile())) {
        for (const auto& [key, name] : manifest())
            recordedNames << name;
    }
    int unrecordedConverted = 0;
    for (const char* name : {"IMG_0001.JPG", "IMG_0002.JPG"})
        unrecordedConverted += recordedNames.contains(u(name)) ? 0 : 1;
    converter->open("go");
    device->clearLog();
    conversionSlots = 4;
    const Outcome resumed = run(assets, true);
    ASSERT_TRUE(resumed.result.has_value()) << resumed.failure.toStdString();
    EXPECT_EQ(resumed.result->failed, 0) << resumed.result->errors.join(u("\n")).toStdString();
    EXPECT_EQ(resumed.result->skipped, 4);
    EXPECT_EQ(resumed.result->exported, 4);
    EXPECT_EQ(resumed.result->converted, 4);
    EXPECT_EQ(device->countRuns(u("afcclient get")), 4 + unrecordedConverted);
    QStringList expected;
    Entries records;
    for (const PhotoAsset& asset : assets) {
        const QString name = export_naming::exportFileName(asset.filename, true);
        expected << name;
        records << qMakePair(asset.remotePath(), name);
    }
    EXPECT_EQ(folderContent(), expected);
    EXPECT_EQ(manifest(), records);
    for (const QString& name : expected)
        EXPECT_GT(QFileInfo(file(name)).size(), 0) << name.toStdString();
}
