// Edits made on the device saved beside their originals: a photo's, a video's and a Live Photo's
// (its edited motion too), converted or not, each copied once per edit the phone made.

#include "export_fixture.h"
#include "file_times.h"

using namespace export_testing;

namespace {

const QDateTime takenAt = QDateTime(QDate(2019, 6, 2), QTime(9, 30, 0), Qt::UTC);
const QDateTime editedAt = QDateTime(QDate(2020, 1, 5), QTime(12, 0, 0), Qt::UTC);

class Edits : public ExportFixture {
protected:
    PhotoAsset dated(PhotoAsset asset, int kind = PhotoAsset::kindPhoto, int subtype = 0) {
        asset.uuid = QStringLiteral("UUID-") + asset.filename;
        asset.capturedAt = takenAt;
        asset.kind = kind;
        asset.kindSubtype = subtype;
        return asset;
    }
    // The rendered edit the device keeps for asset, made at the given moment.
    void edit(const PhotoAsset& asset, const char* render, const QByteArray& content,
              const QDateTime& at = editedAt) {
        const QString path = QStringLiteral("/PhotoData/Mutations/") + asset.directory + QLatin1Char('/') +
                             QFileInfo(asset.filename).completeBaseName() + QStringLiteral("/Adjustments/") +
                             u(render);
        device->writeFile(path, content);
        device->setModificationTime(path, at);
    }
    // A photo, a video and a Live Photo edited on the device, and a photo that was not.
    QList<PhotoAsset> library() {
        const PhotoAsset photo = dated(item("IMG_0001.HEIC", heicSample()));
        edit(photo, "FullSizeRender.HEIC", heicSample());
        const PhotoAsset video = dated(item("IMG_0002.MOV", "video"), PhotoAsset::kindVideo);
        edit(video, "FullSizeRender.MOV", "edited video");
        const PhotoAsset live =
            dated(item("IMG_0003.JPG", "live"), PhotoAsset::kindPhoto, PhotoAsset::subtypeLivePhoto);
        device->writeFile(live.liveVideoPath(), "motion");
        edit(live, "FullSizeRender.jpg", "edited live");
        edit(live, "FullSizeRender.mov", "edited motion");
        // Other files of an edit are not copied.
        edit(live, "Adjustments.plist", "plist");
        const PhotoAsset plain = dated(item("IMG_0004.JPG", "plain"));
        return {photo, video, live, plain};
    }
};

void expectRun(const Outcome& run, int exported, int skipped, int edits) {
    expectRunCounts(run, exported, skipped, &ExportResult::edits, edits);
}

} // namespace

// Each edit beside its original under the name the device gives edited copies, dated at the item's
// capture moment, a HEIC edit made into a JPG when converting; the next run copies nothing and
// asks the device for no file.
TEST_F(Edits, SavedBesideTheirOriginalsConvertedAndNot) {
    includeEdits = true;
    const QList<PhotoAsset> assets = library();
    for (const bool convert : {false, true}) {
        SCOPED_TRACE(convert ? "converted" : "as on the device");
        destination = _root.filePath(convert ? QStringLiteral("JPG") : QStringLiteral("HEIC"));
        const Outcome first = run(assets, convert);
        expectRun(first, 4, 0, 3);
        EXPECT_EQ(first.reports.last().edits, 3);
        const QString photo = convert ? QStringLiteral(".JPG") : QStringLiteral(".HEIC");
        EXPECT_EQ(folderContent(), (QStringList{u("IMG_0001") + photo, u("IMG_0002.MOV"), u("IMG_0003.JPG"),
                                                u("IMG_0003.MOV"), u("IMG_0004.JPG"), u("IMG_E0001") + photo,
                                                u("IMG_E0002.MOV"), u("IMG_E0003.JPG"), u("IMG_E0003.MOV")}));
        EXPECT_EQ(readAll(file("IMG_E0002.MOV")), "edited video");
        EXPECT_EQ(readAll(file("IMG_E0003.JPG")), "edited live");
        EXPECT_EQ(readAll(file("IMG_E0003.MOV")), "edited motion");
        // Converted, a JPG; else the device's own bytes.
        EXPECT_TRUE(convert ? readAll(file("IMG_E0001.JPG")).startsWith("\xFF\xD8")
                            : readAll(file("IMG_E0001.HEIC")) == heicSample());
        for (const char* name : {"IMG_E0002.MOV", "IMG_E0003.JPG", "IMG_E0003.MOV"})
            EXPECT_EQ(file_times::modificationTime(file(name)), takenAt) << name;

        device->clearLog();
        const Outcome second = run(assets, convert);
        expectRun(second, 0, 4, 0);
        EXPECT_EQ(device->countRuns(u("afcclient get")), 0);
        EXPECT_EQ(folderContent().size(), 9);
    }
}

// An item edited again on the phone between two runs gets its new edit as a new file; the earlier
// edit stays as it was.
TEST_F(Edits, AnEditChangedOnThePhoneIsANewFile) {
    includeEdits = true;
    const PhotoAsset photo = dated(item("IMG_0001.JPG", "photo"));
    edit(photo, "FullSizeRender.jpg", "first edit");
    expectRun(run({photo}, false), 1, 0, 1);
    edit(photo, "FullSizeRender.jpg", "second edit", editedAt.addDays(30));
    const Outcome second = run({photo}, false);
    expectRun(second, 1, 0, 1);
    EXPECT_EQ(folderContent(), (QStringList{u("IMG_0001.JPG"), u("IMG_E0001 (2).JPG"), u("IMG_E0001.JPG")}));
    EXPECT_EQ(readAll(file("IMG_E0001.JPG")), "first edit");
    EXPECT_EQ(readAll(file("IMG_E0001 (2).JPG")), "second edit");
    expectRun(run({photo}, false), 0, 1, 0);
}

// With the switch off nothing but the originals is copied, and the edits are not looked for.
TEST_F(Edits, SwitchedOffCopiesNothingExtra) {
    const QList<PhotoAsset> assets = library();
    device->clearLog();
    expectRun(run(assets, false), 4, 0, 0);
    EXPECT_EQ(folderContent(), (QStringList{u("IMG_0001.HEIC"), u("IMG_0002.MOV"), u("IMG_0003.JPG"),
                                            u("IMG_0003.MOV"), u("IMG_0004.JPG")}));
    EXPECT_EQ(device->countRuns(u("afcclient ls /PhotoData")), 0);
}

// The same edit under a new time, as a restore to another iPhone leaves it, is the edit already
// saved; so is an edit recorded under its time by an earlier version. Neither is copied again.
TEST_F(Edits, AnUnchangedEditUnderANewTimeIsNotCopiedAgain) {
    includeEdits = true;
    for (const bool recordedByTime : {false, true}) {
        SCOPED_TRACE(recordedByTime ? "recorded under its time" : "restored to another iPhone");
        QDir(destination).removeRecursively();
        QFile::remove(manifestFile());
        const PhotoAsset photo = dated(item("IMG_0001.JPG", "photo"));
        edit(photo, "FullSizeRender.jpg", "the edit");
        expectRun(run({photo}, false), 1, 0, 1);
        if (recordedByTime) {
            // The record as an earlier version made it, keyed by the render's time.
            QByteArray text = readAll(manifestFile());
            text.replace("/edit/bytes-8",
                         "/edit/" + QByteArray::number(editedAt.toMSecsSinceEpoch()) + "000000");
            writeAll(manifestFile(), text);
        } else {
            edit(photo, "FullSizeRender.jpg", "the edit", editedAt.addDays(400));
        }
        device->clearLog();
        expectRun(run({photo}, false), 0, 1, 0);
        EXPECT_EQ(device->countRuns(u("afcclient get")), 0);
        EXPECT_EQ(folderContent(), (QStringList{u("IMG_0001.JPG"), u("IMG_E0001.JPG")}));
        expectRun(run({photo}, false), 0, 1, 0);
    }
}

// Only a mutations folder the phone does not have means "no edit": one it could not list fails the
// item, so that the run says so and pressing again copies the edit.
TEST_F(Edits, AMutationsFolderThatCannotBeListedFailsTheItem) {
    includeEdits = true;
    const PhotoAsset photo = dated(item("IMG_0001.JPG", "photo"));
    edit(photo, "FullSizeRender.jpg", "the edit");
    device->failCommand(u("ls"), u("/PhotoData/Mutations/DCIM/100APPLE"), 1,
                        u("ERROR: Could not start service com.apple.afc\n"));
    const Outcome failed = run({photo}, false);
    ASSERT_TRUE(failed.result.has_value()) << failed.failure.toStdString();
    EXPECT_EQ(failed.result->failed, 1);
    EXPECT_EQ(failed.result->edits, 0);
    ASSERT_EQ(failed.result->errors.size(), 1);
    EXPECT_TRUE(failed.result->errors.first().startsWith(
        u("IMG_0001: No se pudo comprobar si tiene una edición en el iPhone: ")))
        << failed.result->errors.first().toStdString();

    device->clearFaults();
    expectRun(run({photo}, false), 1, 0, 1); // the item counts as new: its edit is
    expectRun(run({photo}, false), 0, 1, 0);
    EXPECT_EQ(folderContent(), (QStringList{u("IMG_0001.JPG"), u("IMG_E0001.JPG")}));
}
