// What a real library holds beyond file names: Live Photos, capture moments and items kept only in
// iCloud, read where the database has them and left unknown where it does not.

#include "library_test_support.h"

#include <gtest/gtest.h>
#include <limits>

using namespace library_tests;
using testing_support::GeneratedItem;
using testing_support::LibraryOptions;
using testing_support::runTask;

namespace {

QHash<qint64, PhotoAsset> byId(const QList<PhotoAsset>& assets) {
    QHash<qint64, PhotoAsset> result;
    for (const PhotoAsset& asset : assets)
        result.insert(asset.id, asset);
    return result;
}

qint64 albumNamed(PhotoLibraryService& service, const QString& title) {
    for (const PhotoAlbum& album : runTask(service.getAlbums(udid)))
        if (album.title == title)
            return album.id;
    return -1;
}

} // namespace

class LibraryExtras : public LibraryServiceTest {};

// Every item's kind subtype, capture moment and iCloud mark match what the generator stored, in
// both queries.
TEST_F(LibraryExtras, LivePhotosCaptureMomentsAndCloudMarks) {
    LibraryOptions options;
    options.liveAndCloud = true;
    const GeneratedLibrary library = device.generateLibrary(options);

    const QHash<qint64, PhotoAsset> all = byId(runTask(service->getAllAssets(udid)));
    const qint64 moments = albumNamed(*service, QStringLiteral("Momentos"));
    ASSERT_GT(moments, 0);
    const QHash<qint64, PhotoAsset> inAlbum = byId(runTask(service->getAssetsForAlbum(udid, moments)));
    int live = 0, marked = 0;
    QSet<int> seenYears;
    for (const GeneratedItem& item : library.items) {
        if (item.trashed || item.filenameMissing)
            continue;
        SCOPED_TRACE(item.remotePath().toStdString());
        ASSERT_TRUE(all.contains(item.id));
        const PhotoAsset& asset = all.value(item.id);
        EXPECT_EQ(asset.isLivePhoto(), item.kindSubtype == 2);
        EXPECT_EQ(asset.onlyInCloud, item.markedOnlyInCloud);
        EXPECT_EQ(asset.capturedAt, QDateTime::fromSecsSinceEpoch(item.dateCreated, Qt::UTC));
        if (asset.isLivePhoto()) {
            ++live;
            EXPECT_EQ(asset.liveVideoPath(), item.liveVideoPath);
        }
        marked += asset.onlyInCloud ? 1 : 0;
        seenYears.insert(asset.capturedAt.date().year());
        if (item.albumIds.contains(moments)) {
            EXPECT_EQ(inAlbum.value(item.id), asset);
        }
    }
    EXPECT_EQ(live, 6);             // one of them stored under an identifier
    EXPECT_EQ(marked, 3);           // the one kept in iCloud without the library saying so is not marked
    EXPECT_GE(seenYears.size(), 5); // taken over the years
}

// A database of an iOS release without the optional table and columns still lists every item;
// what it does not say stays unknown.
TEST_F(LibraryExtras, LibraryWithoutTheOptionalTablesAndColumns) {
    LibraryOptions options;
    options.liveAndCloud = true;
    const GeneratedLibrary library = device.generateLibrary(options);
    device.executeSql(QStringLiteral("DROP TABLE ZINTERNALRESOURCE;"
                                     "ALTER TABLE ZASSET DROP COLUMN ZKINDSUBTYPE;"
                                     "ALTER TABLE ZASSET DROP COLUMN ZDATECREATED;"));

    const QList<PhotoAsset> all = runTask(service->getAllAssets(udid));
    qsizetype expected = 0;
    for (const GeneratedItem& item : library.items)
        expected += item.trashed || item.filenameMissing ? 0 : 1;
    EXPECT_EQ(all.size(), expected);
    const qint64 moments = albumNamed(*service, QStringLiteral("Momentos"));
    EXPECT_EQ(runTask(service->getAssetsForAlbum(udid, moments)).size(), library.itemsOf(moments).size());
    for (const PhotoAsset& asset : all) {
        EXPECT_FALSE(asset.isLivePhoto());
        EXPECT_FALSE(asset.onlyInCloud);
        EXPECT_FALSE(asset.capturedAt.isValid());
    }
}

// The resource table of another release, without the columns the iCloud mark needs, marks nothing
// and fails nothing.
TEST_F(LibraryExtras, ResourceTableWithoutAvailability) {
    LibraryOptions options;
    options.liveAndCloud = true;
    device.generateLibrary(options);
    device.executeSql(QStringLiteral("ALTER TABLE ZINTERNALRESOURCE DROP COLUMN ZLOCALAVAILABILITY;"));
    for (const PhotoAsset& asset : runTask(service->getAllAssets(udid)))
        EXPECT_FALSE(asset.onlyInCloud) << asset.remotePath().toStdString();
}

// Items the device keeps under an identifier are listed with their original names, and saved under
// them; where the database has no attributes table, or that table no original name, they keep the
// device name. The device path is the same in every case.
TEST_F(LibraryExtras, OriginalNamesOfItemsStoredUnderAnIdentifier) {
    LibraryOptions options;
    options.liveAndCloud = true;
    const GeneratedLibrary library = device.generateLibrary(options);
    const struct {
        const char* change;
        bool originalNames;
    } layouts[] = {
        {"", true},
        {"ALTER TABLE ZADDITIONALASSETATTRIBUTES DROP COLUMN ZORIGINALFILENAME;", false},
        {"DROP TABLE ZADDITIONALASSETATTRIBUTES;", false},
    };
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.change);
        if (*layout.change)
            device.executeSql(QString::fromUtf8(layout.change));
        const QHash<qint64, PhotoAsset> all = byId(runTask(service->getAllAssets(udid)));
        const qint64 downloaded = albumNamed(*service, QStringLiteral("Descargadas"));
        const QHash<qint64, PhotoAsset> inAlbum = byId(runTask(service->getAssetsForAlbum(udid, downloaded)));
        QStringList saved;
        for (const GeneratedItem& item : library.items) {
            if (!item.directory.startsWith(QStringLiteral("PhotoData/CPLAssets/")))
                continue;
            ASSERT_TRUE(all.contains(item.id) && inAlbum.contains(item.id));
            const PhotoAsset& asset = all.value(item.id);
            EXPECT_EQ(asset.remotePath(), item.remotePath());
            EXPECT_EQ(inAlbum.value(item.id).savedName(), asset.savedName());
            saved << asset.savedName();
            if (!layout.originalNames) {
                EXPECT_EQ(asset.savedName(), item.filename);
            }
        }
        ASSERT_EQ(saved.size(), 4);
        if (layout.originalNames) {
            EXPECT_EQ(saved.mid(0, 3),
                      (QStringList{QStringLiteral("IMG_4821.HEIC"), QStringLiteral("IMG_4822.JPG"),
                                   QStringLiteral("IMG_4823.HEIC")}));
            EXPECT_TRUE(saved.at(3).endsWith(QStringLiteral(".PNG")) &&
                        !saved.at(3).startsWith(QStringLiteral("IMG_")));
        }
        // Items under their own names keep them.
        for (const PhotoAsset& asset : all) {
            if (asset.directory.startsWith(QStringLiteral("DCIM/"))) {
                EXPECT_EQ(asset.savedName(), asset.filename);
            }
        }
    }
}

TEST(PhotoAssetRecord, LiveVideoPathAndCaptureMoment) {
    PhotoAsset asset;
    asset.directory = QStringLiteral("DCIM/100APPLE");
    asset.filename = QStringLiteral("IMG_0001.HEIC");
    EXPECT_EQ(asset.liveVideoPath(), QStringLiteral("/DCIM/100APPLE/IMG_0001.MOV"));
    asset.filename = QStringLiteral("IMG.0001.jpg");
    EXPECT_EQ(asset.liveVideoPath(), QStringLiteral("/DCIM/100APPLE/IMG.0001.MOV"));
    asset.directory = QStringLiteral("DCIM/1.00");
    asset.filename = QStringLiteral("SIN_EXTENSION");
    EXPECT_EQ(asset.liveVideoPath(), QStringLiteral("/DCIM/1.00/SIN_EXTENSION.MOV"));

    EXPECT_EQ(PhotoAsset::momentFromCoreDataTime(0), QDateTime::fromSecsSinceEpoch(978307200, Qt::UTC));
    EXPECT_EQ(PhotoAsset::momentFromCoreDataTime(694224000.5).toMSecsSinceEpoch(),
              (694224000LL + 978307200LL) * 1000 + 500);
    EXPECT_FALSE(PhotoAsset::momentFromCoreDataTime(std::numeric_limits<double>::quiet_NaN()).isValid());
    EXPECT_FALSE(PhotoAsset::momentFromCoreDataTime(1e300).isValid());
}
