// The export of a real library's items beyond plain files: Live Photos with their videos beside
// them, items kept only in iCloud, and every written file dated at its item's capture moment.

#include "export_fixture.h"
#include "file_times.h"

using namespace export_testing;

namespace {

const QDateTime takenAt = QDateTime(QDate(2017, 8, 21), QTime(18, 25, 40), Qt::UTC);

class LiveAndCloud : public ExportFixture {
protected:
    // A Live Photo on the device; its video beside it unless video is null.
    PhotoAsset livePhoto(const QString& directory, const char* name, const QByteArray& photo,
                         const QByteArray& video) {
        PhotoAsset asset = item(directory, u(name), photo);
        asset.kindSubtype = PhotoAsset::subtypeLivePhoto;
        asset.capturedAt = takenAt;
        if (!video.isNull())
            device->writeFile(asset.liveVideoPath(), video);
        return asset;
    }
    // An item whose file the device does not hold: the library marks its original as kept only in
    // iCloud.
    PhotoAsset inCloud(const char* name, int kind = PhotoAsset::kindPhoto) {
        PhotoAsset asset = item(name, "x");
        device->removeFile(asset.remotePath());
        asset.kind = kind;
        asset.onlyInCloud = true;
        return asset;
    }
    static QDateTime timeOf(const QString& path) { return file_times::modificationTime(path); }
};

void expectFinished(const Outcome& run, int exported, int skipped, int liveVideos, int onlyInCloud) {
    ASSERT_TRUE(run.result.has_value()) << run.failure.toStdString();
    EXPECT_EQ(run.result->exported, exported);
    EXPECT_EQ(run.result->skipped, skipped);
    EXPECT_EQ(run.result->liveVideos, liveVideos);
    EXPECT_EQ(run.result->onlyInCloud, onlyInCloud);
    EXPECT_EQ(run.result->failed, 0);
    EXPECT_EQ(run.result->errors, QStringList());
    EXPECT_FALSE(run.result->cancelled);
}

} // namespace

// Two Live Photos of the same name from two device folders: each photo with its video beside it,
// the second pair numbered alike; converted or not. Each folder is listed once, and the next run
// skips all four files by record without asking the device anything.
TEST_F(LiveAndCloud, LivePhotosTwiceInOneFolderConvertedAndNot) {
    for (const bool convert : {false, true}) {
        SCOPED_TRACE(convert ? "converted" : "as on the device");
        destination = _root.filePath(convert ? QStringLiteral("JPG") : QStringLiteral("HEIC"));
        const QList<PhotoAsset> assets{
            livePhoto(QStringLiteral("DCIM/100APPLE"), "IMG_0001.HEIC", heicSample(), "motion A"),
            livePhoto(QStringLiteral("DCIM/101APPLE"), "IMG_0001.HEIC", heicSample(), "motion B"),
            item("IMG_0002.JPG", "plain")};
        device->clearLog();
        const Outcome first = run(assets, convert);
        expectFinished(first, 3, 0, 2, 0);
        const QString extension = convert ? QStringLiteral(".JPG") : QStringLiteral(".HEIC");
        EXPECT_EQ(folderContent(), (QStringList{QStringLiteral("IMG_0001 (2)") + extension,
                                                u("IMG_0001 (2).MOV"), QStringLiteral("IMG_0001") + extension,
                                                u("IMG_0001.MOV"), u("IMG_0002.JPG")}));
        EXPECT_EQ(readAll(file("IMG_0001.MOV")), "motion A");
        EXPECT_EQ(readAll(file("IMG_0001 (2).MOV")), "motion B");
        EXPECT_EQ(first.reports.size(), 3); // one per item
        EXPECT_EQ(first.reports.last().liveVideos, 2);
        EXPECT_EQ(device->countRuns(u("afcclient ls")), 2);
        EXPECT_EQ(device->countRuns(u("afcclient get")), 5);
        const QStringList recorded = [&] {
            QStringList names;
            for (const auto& [key, name] : manifest())
                names << key + QStringLiteral(" -> ") + name;
            return names;
        }();
        EXPECT_TRUE(recorded.contains(u("/DCIM/101APPLE/IMG_0001.MOV -> IMG_0001 (2).MOV")))
            << recorded.join(QLatin1Char('\n')).toStdString();

        device->clearLog();
        const Outcome second = run(assets, convert);
        expectFinished(second, 0, 3, 0, 0);
        EXPECT_EQ(device->log(), QStringList());
    }
}

// With the session tool a whole run goes over one connection, the look for each Live Photo's video
// included; without it, one afcclient run lists the folder and one copies each file.
TEST_F(LiveAndCloud, LivePhotoVideosAreFoundOverTheSessionAndWithoutIt) {
    const QList<PhotoAsset> assets{
        livePhoto(QStringLiteral("DCIM/100APPLE"), "IMG_0001.HEIC", heicSample(), "motion A"),
        livePhoto(QStringLiteral("DCIM/101APPLE"), "IMG_0002.HEIC", heicSample(), "motion B"),
        livePhoto(QStringLiteral("DCIM/102APPLE"), "IMG_0003.JPG", "photo", {})};
    for (const bool withSession : {true, false}) {
        SCOPED_TRACE(withSession ? "session only" : "one afcclient run each");
        destination = _root.filePath(withSession ? QStringLiteral("session") : QStringLiteral("runs"));
        if (withSession)
            device->removeOneShotTool();
        else
            device->removeSessionTool();
        device->clearLog();
        expectFinished(run(assets, false), 3, 0, 2, 0);
        EXPECT_EQ(folderContent(), (QStringList{u("IMG_0001.HEIC"), u("IMG_0001.MOV"), u("IMG_0002.HEIC"),
                                                u("IMG_0002.MOV"), u("IMG_0003.JPG")}));
        EXPECT_EQ(readAll(file("IMG_0002.MOV")), "motion B");
        EXPECT_EQ(device->countRuns(u("afcsession")), withSession ? 1 : 0);
        EXPECT_EQ(device->countRuns(u("afcclient ls")), 3);
        // The listing said the third video is not there: it is not asked for.
        EXPECT_EQ(device->countRuns(u("afcclient get")), 5);
        device->installDeviceTools();
    }
}

// A Live Photo whose video is not on the device: the photo is exported, and that is no failure.
TEST_F(LiveAndCloud, LivePhotoWithoutItsVideoOnTheDevice) {
    const QList<PhotoAsset> assets{livePhoto(QStringLiteral("DCIM/100APPLE"), "IMG_0001.JPG", "photo", {})};
    const Outcome first = run(assets, false);
    expectFinished(first, 1, 0, 0, 0);
    EXPECT_EQ(folderContent(), QStringList{u("IMG_0001.JPG")});
    EXPECT_EQ(device->countRuns(u("afcclient get")), 1);
    EXPECT_EQ(device->countRuns(u("idevice_id")), 0);
}

// A run cut between a Live Photo and its video: the photo is whole and recorded, no part of the
// video is left; the next run copies only the video.
TEST_F(LiveAndCloud, RunCutBetweenThePhotoAndItsVideoIsCompletedNextTime) {
    const QList<PhotoAsset> assets{
        livePhoto(QStringLiteral("DCIM/100APPLE"), "IMG_0001.HEIC", heicSample(), "motion")};
    device->unplugAfterCopies(1);
    const Outcome cut = run(assets, false);
    EXPECT_FALSE(cut.result.has_value());
    EXPECT_EQ(cut.failure, u("El iPhone se desconectó durante la transferencia."));
    EXPECT_EQ(folderContent(), QStringList{u("IMG_0001.HEIC")});
    EXPECT_EQ(manifest().size(), 1);

    device->clearFaults();
    device->plug();
    device->clearLog();
    const Outcome next = run(assets, false);
    expectFinished(next, 1, 0, 1, 0);
    EXPECT_EQ(device->countRuns(u("afcclient get")), 1);
    EXPECT_EQ(device->countRuns(u("afcclient get /DCIM/100APPLE/IMG_0001.MOV")), 1);
    EXPECT_EQ(folderContent(), (QStringList{u("IMG_0001.HEIC"), u("IMG_0001.MOV")}));
    EXPECT_EQ(readAll(file("IMG_0001.MOV")), "motion");
}

// Items the device answers "Not found" for are kept only in iCloud: counted apart, never failures,
// no device check for them, and the run ends finished; a Live Photo among them has no video to look
// for.
TEST_F(LiveAndCloud, ItemsOnlyInIcloudAmongNormalOnes) {
    PhotoAsset cloudLive = inCloud("IMG_0003.HEIC");
    cloudLive.kindSubtype = PhotoAsset::subtypeLivePhoto;
    const QList<PhotoAsset> assets{item("IMG_0001.JPG", "one"), inCloud("IMG_0002.HEIC"), cloudLive,
                                   inCloud("IMG_0004.MOV", PhotoAsset::kindVideo),
                                   item("IMG_0005.MOV", "five")};
    for (const bool convert : {true, false}) {
        SCOPED_TRACE(convert ? "converted" : "as on the device");
        device->clearLog();
        const Outcome first = run(assets, convert);
        expectFinished(first, convert ? 2 : 0, convert ? 0 : 2, 0, 3);
        ASSERT_EQ(first.reports.size(), 5);
        EXPECT_EQ(first.reports[2].onlyInCloud, 2);
        EXPECT_EQ(folderContent(), (QStringList{u("IMG_0001.JPG"), u("IMG_0005.MOV")}));
        EXPECT_EQ(device->countRuns(u("idevice_id")), 0);
        EXPECT_EQ(device->countRuns(u("afcclient ls")), 0);
    }
}

// Every file written takes its item's capture moment: a copy, a JPG made from HEIC and a Live
// Photo's video. A file found there already is left as it is.
TEST_F(LiveAndCloud, WrittenFilesCarryTheCaptureMoment) {
    PhotoAsset copied = item("IMG_0001.JPG", "copied");
    copied.capturedAt = QDateTime(QDate(2016, 2, 29), QTime(7, 0, 1), Qt::UTC);
    PhotoAsset converted = item("IMG_0002.HEIC", heicSample());
    converted.capturedAt = QDateTime(QDate(2021, 11, 3), QTime(22, 15, 30, 250), Qt::UTC);
    PhotoAsset live = livePhoto(QStringLiteral("DCIM/100APPLE"), "IMG_0003.JPG", "live photo", "live motion");
    PhotoAsset adopted = item("IMG_0004.JPG", "on the device");
    adopted.capturedAt = copied.capturedAt;
    PhotoAsset undated = item("IMG_0005.JPG", "no date");
    // Adopted: a file of its name and of its size is already in the folder.
    writeAll(file("IMG_0004.JPG"), "on the device");
    const QDateTime handMade = QDateTime(QDate(2010, 1, 1), QTime(0, 0), Qt::UTC);
    file_times::setModificationTime(file("IMG_0004.JPG"), handMade);

    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-2);
    const Outcome first = run({copied, converted, live, adopted, undated}, true);
    expectFinished(first, 4, 1, 1, 0);
    EXPECT_EQ(timeOf(file("IMG_0001.JPG")), copied.capturedAt);
    EXPECT_EQ(timeOf(file("IMG_0002.JPG")), converted.capturedAt);
    EXPECT_EQ(timeOf(file("IMG_0003.JPG")), takenAt);
    EXPECT_EQ(timeOf(file("IMG_0003.MOV")), takenAt);
    EXPECT_EQ(timeOf(file("IMG_0004.JPG")), handMade);
    EXPECT_GE(timeOf(file("IMG_0005.JPG")), before); // no moment known: the time of the copy
}
