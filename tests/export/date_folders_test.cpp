// The whole library kept by date: each item in the "AAAA/MM" subfolder of its capture moment (in
// the computer's time zone), "Sin fecha" for an item without one; resumable as a flat folder is,
// and a folder exported flat keeps what it holds where it is.

#include "export_fixture.h"

#include "files_below.h"
#include "on_disk_names.h"

using namespace export_testing;

namespace {

// Mid-month at noon: the same month in every time zone.
QDateTime takenIn(int year, int month) {
    return QDateTime(QDate(year, month, 15), QTime(12, 0), Qt::UTC);
}

class DateFolders : public ExportFixture {
protected:
    PhotoAsset taken(const QString& directory, const char* name, const QByteArray& content, QDateTime at) {
        PhotoAsset asset = item(directory, u(name), content);
        asset.uuid = QStringLiteral("UUID-") + directory + QLatin1Char('/') + asset.filename;
        asset.capturedAt = std::move(at);
        return asset;
    }
    PhotoAsset taken(const char* name, const QByteArray& content, QDateTime at) {
        return taken(QStringLiteral("DCIM/100APPLE"), name, content, std::move(at));
    }
    QStringList filesUnder() const { return testing_support::filesBelow(destination); }
};

void expectRun(const Outcome& run, int exported, int skipped, int keptInPlace) {
    expectRunCounts(run, exported, skipped, &ExportResult::keptInPlace, keptInPlace);
}

} // namespace

// Into an empty folder: each item in its month's folder, names numbered only within one folder
// (the same name in two months stays bare in both), a Live Photo's video beside its photo. Pressed
// again nothing is copied nor asked for; with new items only those are copied.
TEST_F(DateFolders, TheWholeLibraryByDateThenAgainThenWithNewItems) {
    dateFolders = true;
    QList<PhotoAsset> assets{
        taken("IMG_0001.JPG", "june 2019", takenIn(2019, 6)),
        taken(QStringLiteral("DCIM/101APPLE"), "IMG_0001.JPG", "june 2019 again", takenIn(2019, 6)),
        taken(QStringLiteral("DCIM/102APPLE"), "IMG_0001.JPG", "march 2024", takenIn(2024, 3)),
        taken("IMG_0002.JPG", "no date", QDateTime()),
        taken("IMG_0003.JPG", "december 2021", takenIn(2021, 12))};
    assets[4].kindSubtype = PhotoAsset::subtypeLivePhoto;
    device->writeFile(assets[4].liveVideoPath(), "motion");
    expectRun(run(assets, false), 5, 0, 0);
    const QStringList firstFiles{u("2019/06/IMG_0001 (2).JPG"), u("2019/06/IMG_0001.JPG"),
                                 u("2021/12/IMG_0003.JPG"),     u("2021/12/IMG_0003.MOV"),
                                 u("2024/03/IMG_0001.JPG"),     u("Sin fecha/IMG_0002.JPG")};
    EXPECT_EQ(filesUnder(), firstFiles);
    EXPECT_EQ(readAll(file("2019/06/IMG_0001 (2).JPG")), "june 2019 again");
    EXPECT_EQ(readAll(file("2024/03/IMG_0001.JPG")), "march 2024");
    // The manifest names each file by its place in the destination.
    bool recordedByPlace = false;
    for (const auto& [key, name] : manifest())
        recordedByPlace = recordedByPlace || name == u("2021/12/IMG_0003.MOV");
    EXPECT_TRUE(recordedByPlace);

    device->clearLog();
    expectRun(run(assets, false), 0, 5, 0);
    EXPECT_EQ(device->countRuns(u("afcclient get")), 0);
    EXPECT_EQ(filesUnder(), firstFiles);

    assets << taken("IMG_0004.JPG", "june 2019 later", takenIn(2019, 6))
           << taken("IMG_0005.JPG", "january 2025", takenIn(2025, 1));
    device->clearLog();
    expectRun(run(assets, false), 2, 5, 0);
    EXPECT_EQ(device->countRuns(u("afcclient get")), 2);
    QStringList allFiles = firstFiles;
    allFiles << u("2019/06/IMG_0004.JPG") << u("2025/01/IMG_0005.JPG");
    allFiles.sort();
    EXPECT_EQ(filesUnder(), allFiles);
}

// A folder exported flat, then with the switch turned on: nothing is copied again, the recorded
// items stay where they are and the run says how many; a new item goes into its date folder.
TEST_F(DateFolders, AFolderExportedFlatWithTheSwitchTurnedOn) {
    QList<PhotoAsset> assets{taken("IMG_0001.JPG", "one", takenIn(2018, 2)),
                             taken("IMG_0002.JPG", "two", takenIn(2020, 7))};
    expectRun(run(assets, false), 2, 0, 0);

    dateFolders = true;
    device->clearLog();
    const Outcome byDate = run(assets, false);
    expectRun(byDate, 0, 2, 2);
    EXPECT_EQ(device->countRuns(u("afcclient get")), 0);
    EXPECT_EQ(filesUnder(), (QStringList{u("IMG_0001.JPG"), u("IMG_0002.JPG")}));

    assets << taken("IMG_0003.JPG", "three", takenIn(2020, 7));
    expectRun(run(assets, false), 1, 2, 2);
    EXPECT_EQ(filesUnder(), (QStringList{u("2020/07/IMG_0003.JPG"), u("IMG_0001.JPG"), u("IMG_0002.JPG")}));
}

// Work files a cut run left inside a date folder are cleared by the next run like those of the
// folder itself.
TEST_F(DateFolders, LeftoverWorkFilesInsideDateFoldersAreCleared) {
    dateFolders = true;
    const QList<PhotoAsset> assets{taken("IMG_0001.JPG", "one", takenIn(2018, 2))};
    writeAll(file("2018/02/IMG_0009.JPG") + on_disk_names::workSuffix(), "half");
    expectRun(run(assets, false), 1, 0, 0);
    EXPECT_EQ(filesUnder(), QStringList{u("2018/02/IMG_0001.JPG")});
}

// Kept as HEIC, then converted to JPG, then kept as HEIC again with date folders on (and the other
// way round): the HEIC already in the folder, at its top or in its date folder, with the device
// file's length, is the item's and stays where it is; it is never copied a second time.
TEST_F(DateFolders, TheItemsOwnFormSavedBeforeElsewhereIsNotCopiedAgain) {
    for (const bool byDateLast : {true, false}) {
        SCOPED_TRACE(byDateLast ? "flat, JPG, then by date" : "by date, JPG, then flat");
        QDir(destination).removeRecursively();
        QFile::remove(manifestFile());
        const QList<PhotoAsset> assets{taken("IMG_0001.HEIC", heicSample(), takenIn(2022, 1))};
        dateFolders = !byDateLast;
        expectRun(run(assets, false), 1, 0, 0);
        dateFolders = !byDateLast;
        expectRun(run(assets, true), 1, 0, 0); // the JPG made from it, beside it
        dateFolders = byDateLast;
        device->clearLog();
        expectRun(run(assets, false), 0, 1, 1);
        EXPECT_EQ(device->countRuns(u("afcclient get")), 0);
        const QString heic = byDateLast ? u("IMG_0001.HEIC") : u("2022/01/IMG_0001.HEIC");
        const QString jpg = byDateLast ? u("IMG_0001.JPG") : u("2022/01/IMG_0001.JPG");
        QStringList expected{heic, jpg};
        expected.sort();
        EXPECT_EQ(filesUnder(), expected);
        EXPECT_EQ(manifest(), (QList<QPair<QString, QString>>{{u("uuid:") + assets[0].uuid, heic}}));
        expectRun(run(assets, false), 0, 1, 1);
    }
}
