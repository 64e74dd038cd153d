// The album and item queries on generated device libraries of every iOS layout, and on small
// hand-made databases that hold the odd values and names a device database can hold.

#include "failure.h"
#include "library_test_support.h"

#include <QCollator>
#include <QFileInfo>
#include <algorithm>
#include <gtest/gtest.h>

using namespace library_tests;
using testing_support::GeneratedAlbum;
using testing_support::GeneratedItem;
using testing_support::LibraryOptions;
using testing_support::runTask;

namespace {

// The order a Spanish reader expects: accents and case set aside first.
bool inReadingOrder(const QString& first, const QString& second) {
    QCollator collator{QLocale(QLocale::Spanish, QLocale::Spain)};
    collator.setNumericMode(true);
    return collator.compare(first, second) <= 0;
}

QList<qint64> ids(const QList<PhotoAsset>& assets) {
    QList<qint64> result;
    for (const PhotoAsset& asset : assets)
        result << asset.id;
    return result;
}

QList<qint64> itemsOf(const GeneratedLibrary& library, qint64 albumId) {
    QList<qint64> result;
    for (const GeneratedItem& item : library.itemsOf(albumId))
        result << item.id;
    return result;
}

QList<qint64> allItems(const GeneratedLibrary& library) {
    QList<qint64> result;
    for (const GeneratedItem& item : library.items)
        if (!item.trashed && !item.filenameMissing)
            result << item.id;
    std::sort(result.begin(), result.end());
    return result;
}

// Checks every answer of the service against what the generator built.
void expectLibrary(PhotoLibraryService& service, const GeneratedLibrary& library) {
    const QList<PhotoAlbum> albums = runTask(service.getAlbums(udid));
    QStringList listed;
    for (const PhotoAlbum& album : albums)
        listed << album.title;
    QStringList expected;
    for (const GeneratedAlbum& album : library.albums)
        if (album.listed())
            expected << album.title;
    listed.sort();
    expected.sort();
    EXPECT_EQ(listed, expected);
    for (qsizetype i = 1; i < albums.size(); ++i)
        EXPECT_TRUE(inReadingOrder(albums[i - 1].title, albums[i].title))
            << albums[i - 1].title.toStdString() << " / " << albums[i].title.toStdString();

    for (const PhotoAlbum& album : albums) {
        SCOPED_TRACE(album.title.toStdString());
        const QList<PhotoAsset> items = runTask(service.getAssetsForAlbum(udid, album.id));
        EXPECT_EQ(ids(items), itemsOf(library, album.id));
        // The row's counts are what an export of the album finds, not the counts stored with it.
        const auto ofKind = [&](int kind) {
            return int(std::count_if(items.cbegin(), items.cend(),
                                     [kind](const PhotoAsset& item) { return item.kind == kind; }));
        };
        EXPECT_EQ(album.count, items.size());
        EXPECT_EQ(album.photoCount, ofKind(PhotoAsset::kindPhoto));
        EXPECT_EQ(album.videoCount, ofKind(PhotoAsset::kindVideo));
    }
    // The standard library stores counts that include trashed items, so the check above meets them.
    const bool trashedInAlbum =
        std::any_of(library.items.cbegin(), library.items.cend(),
                    [](const GeneratedItem& item) { return item.trashed && !item.albumIds.isEmpty(); });
    EXPECT_TRUE(trashedInAlbum);
    EXPECT_EQ(ids(runTask(service.getAllAssets(udid))), allItems(library));
}

} // namespace

class Queries : public LibraryServiceTest {};

TEST_F(Queries, StandardLibrary) {
    const GeneratedLibrary library = device.generateLibrary();
    expectLibrary(*service, library);

    const QList<PhotoAlbum> albums = runTask(service->getAlbums(udid));
    QStringList titles;
    for (const PhotoAlbum& album : albums)
        titles << album.title;
    EXPECT_EQ(titles.count(QStringLiteral("Viajes")), 2);
    EXPECT_TRUE(titles.contains(QStringLiteral("Fotos: 2023?")));

    // Every item's device path is the one its file has on the device.
    const QList<PhotoAsset> assets = runTask(service->getAllAssets(udid));
    QSet<QString> names;
    bool sameNameTwice = false;
    for (const PhotoAsset& asset : assets) {
        EXPECT_TRUE(QFileInfo::exists(device.mediaFolder() + asset.remotePath()))
            << asset.remotePath().toStdString();
        sameNameTwice = sameNameTwice || names.contains(asset.filename);
        names.insert(asset.filename);
    }
    EXPECT_TRUE(sameNameTwice);
}

// Values of unexpected types, as a realistic database can hold them.
TEST_F(Queries, OddStoredValues) {
    LibraryOptions options;
    options.oddValues = true;
    const GeneratedLibrary library = device.generateLibrary(options);

    for (const PhotoAlbum& album : runTask(service->getAlbums(udid))) {
        if (album.title == QStringLiteral("Familia")) {
            EXPECT_EQ(album.count, itemsOf(library, album.id).size()); // ZCACHEDCOUNT missing
        }
    }

    const QList<PhotoAsset> all = runTask(service->getAllAssets(udid));
    QHash<QString, PhotoAsset> byPath;
    for (const PhotoAsset& asset : all)
        byPath.insert(asset.remotePath(), asset);
    EXPECT_EQ(byPath.value(QStringLiteral("/DCIM/102APPLE/IMG_0011.JPG")).id, 12);  // Z_PK stored as text
    EXPECT_EQ(byPath.value(QStringLiteral("/DCIM/102APPLE/IMG_0012.MOV")).kind, 0); // ZKIND the real 1.0
    EXPECT_TRUE(byPath.contains(QStringLiteral("/DCIM/102APPLE/IMG_0012.MOV")));

    // The item without a file name is listed in its album, with an empty name, and nowhere else.
    const GeneratedItem* nameless = nullptr;
    for (const GeneratedItem& item : library.items)
        if (item.filenameMissing)
            nameless = &item;
    ASSERT_NE(nameless, nullptr);
    const QList<PhotoAsset> inAlbum = runTask(service->getAssetsForAlbum(udid, nameless->albumIds.first()));
    const auto listed = std::find_if(inAlbum.cbegin(), inAlbum.cend(),
                                     [&](const PhotoAsset& asset) { return asset.id == nameless->id; });
    ASSERT_NE(listed, inAlbum.cend());
    EXPECT_EQ(listed->filename, QString());
    EXPECT_FALSE(ids(all).contains(nameless->id));
}

TEST_F(Queries, EveryIosLayout) {
    for (const char* version : {"14", "15", "16", "17.6", "18", "26"}) {
        SCOPED_TRACE(version);
        LibraryOptions options;
        options.iosVersion = QString::fromLatin1(version);
        const GeneratedLibrary library = device.generateLibrary(options);
        runTask(service->close());
        service = makeService();
        QFile::remove(localDatabase()); // a fresh copy of this layout
        expectLibrary(*service, library);
    }
}

// --- Hand-made databases -------------------------------------------------------------------------

namespace {

// A small device database whose columns carry no declared type, so values keep whatever type they
// were stored with, as an unexpected writer could leave them.
const char* looseSchema = R"(
CREATE TABLE Z_PRIMARYKEY (Z_ENT, Z_NAME, Z_SUPER, Z_MAX);
INSERT INTO Z_PRIMARYKEY VALUES (3, 'Asset', 0, 100), (32, 'GenericAlbum', 0, 100), (33, 'Album', 32, 100),
                                (40, 'Keyword', 0, 10);
CREATE TABLE ZGENERICALBUM (Z_PK, Z_ENT, ZUUID, ZKIND, ZTRASHEDSTATE, ZTITLE, ZCACHEDCOUNT,
                            ZCACHEDPHOTOSCOUNT, ZCACHEDVIDEOSCOUNT);
CREATE TABLE ZASSET (Z_PK, ZUUID, ZFILENAME, ZDIRECTORY, ZUNIFORMTYPEIDENTIFIER, ZKIND, ZTRASHEDSTATE);
CREATE TABLE Z_40ASSETS (Z_40KEYWORDS, Z_3ASSETS);
CREATE TABLE Z_33ASSETS (Z_33ALBUMS, Z_3ASSETS, Z_FOK_3ASSETS);
)";

void writeLooseDatabase(SimulatedDevice& device, const QString& scratch, const QString& rows) {
    QFile::remove(scratch);
    auto database = SqliteDatabase::open(scratch, SqliteDatabase::Mode::Create);
    database->execute(QString::fromUtf8(looseSchema) + rows);
    database->close();
    QFile file(scratch);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read the hand-made database");
    for (const char* suffix : {"-wal", "-shm"})
        if (QFileInfo::exists(device.mediaPath(deviceDatabase) + QString::fromLatin1(suffix)))
            device.removeFile(deviceDatabase + QString::fromLatin1(suffix));
    device.writeFile(deviceDatabase, file.readAll());
}

} // namespace

class HandMade : public Queries {
protected:
    void load(const QString& rows) {
        writeLooseDatabase(device, root.filePath(QStringLiteral("handmade.sqlite")), rows);
        runTask(service->close());
        QFile::remove(localDatabase());
    }
    QString failure(QCoro::Task<QList<PhotoAsset>> task) {
        try {
            runTask(std::move(task));
        } catch (const std::exception& error) {
            return failureText(error);
        }
        return QStringLiteral("(no failure)");
    }
};

TEST_F(HandMade, OddValuesAndTitles) {
    load(QStringLiteral(R"(
INSERT INTO ZGENERICALBUM VALUES
  ('12', 33, 'u1', 2, 0, 'beta', NULL, 2, 1),
  (13, 33, 'u2', 2, 0, 'Alfa', 3, 2, 1),
  (14, 33, 'u3', 2, 0, 'alfa', 3, 2, 1),
  (15, 33, 'u4', 2, 0, '   ', 3, 3, 0),
  (16, 33, 'u5', 2, 1, 'Papelera', 1, 1, 0),
  (17, 32, 'u6', 4000, 0, 'Carpeta', 0, 0, 0),
  (18, 33, 'u7', 2, 0, NULL, 0, 0, 0),
  (19, 33, 'u8', 2, 0, 'Ñandú', 0, 0, 0),
  (20, 33, 'u9', 2, 0, 'zeta', 0, 0, 0),
  (21, 33, 'u10', 2, 0, 'Vacío', 4, 4, 0);
INSERT INTO ZASSET VALUES
  (101, 'a1', 'IMG_0101.HEIC', 'DCIM/100APPLE', 'public.heic', 0, 0),
  (102, 'a2', 'IMG_0102.MOV', 'DCIM/100APPLE', 'com.apple.quicktime-movie', 1.0, 0),
  (103, 'a3', NULL, 'DCIM/100APPLE', 'public.jpeg', 0, 0),
  (104, 'a4', 'IMG_0104.JPG', 'DCIM/100APPLE', 'public.jpeg', 0, 1),
  (105, 'a5', 'IMG_0105.PNG', '/DCIM/101APPLE', 'public.png', 1, 0),
  ('106', 'a6', 'IMG_0106.JPG', 'DCIM/100APPLE', 'public.jpeg', '1', 0);
INSERT INTO Z_33ASSETS VALUES (12, 105, 1), (12, 101, 2), (12, 102, 3), (12, 103, 4), (12, 104, 5),
                              (13, 105, 1), (21, 104, 1);
INSERT INTO Z_40ASSETS VALUES (12, 106);
)"));
    const QList<PhotoAlbum> albums = runTask(service->getAlbums(udid));
    QStringList titles;
    for (const PhotoAlbum& album : albums)
        titles << album.title;
    ASSERT_EQ(titles.size(), 6) << titles.join(QLatin1Char('|')).toStdString();
    // "Alfa" and "alfa" sit together in either order; "Ñ" comes after "N", before "z".
    EXPECT_EQ(QSet<QString>(titles.cbegin(), titles.cbegin() + 2),
              (QSet<QString>{QStringLiteral("Alfa"), QStringLiteral("alfa")}));
    EXPECT_EQ(titles.mid(2), (QStringList{QStringLiteral("beta"), QStringLiteral("Ñandú"),
                                          QStringLiteral("Vacío"), QStringLiteral("zeta")}));

    // Counted from the items an export finds: the stored counts (missing, or with the trash) are not read.
    const PhotoAlbum& beta = albums[2];
    EXPECT_EQ(beta.id, 12); // stored as text
    EXPECT_EQ(beta.count, 4);
    EXPECT_EQ(beta.photoCount, 3); // the real 1.0 and the item without a name are photos
    EXPECT_EQ(beta.videoCount, 1);
    EXPECT_EQ(beta.toString(), QStringLiteral("beta (3 fotos, 1 videos)"));
    for (const PhotoAlbum& alfa : albums.mid(0, 2)) {
        EXPECT_EQ(alfa.count, alfa.id == 13 ? 1 : 0) << alfa.id;
        EXPECT_EQ(alfa.videoCount, alfa.id == 13 ? 1 : 0) << alfa.id;
    }

    const QList<PhotoAsset> inBeta = runTask(service->getAssetsForAlbum(udid, 12));
    EXPECT_EQ(ids(inBeta), (QList<qint64>{101, 102, 103, 105})); // by item key, trash left out
    EXPECT_EQ(inBeta[0].remotePath(), QStringLiteral("/DCIM/100APPLE/IMG_0101.HEIC"));
    EXPECT_EQ(inBeta[1].kind, 0);             // a real 1.0 is no integer
    EXPECT_EQ(inBeta[2].filename, QString()); // listed without a file name
    EXPECT_EQ(inBeta[3].kind, PhotoAsset::kindVideo);
    EXPECT_EQ(inBeta[3].remotePath(), QStringLiteral("/DCIM/101APPLE/IMG_0105.PNG"));

    EXPECT_EQ(ids(runTask(service->getAssetsForAlbum(udid, 13))), (QList<qint64>{105})); // in two albums
    EXPECT_TRUE(runTask(service->getAssetsForAlbum(udid, 21)).isEmpty()); // its only item is in the trash
    EXPECT_EQ(albums[4].title, QStringLiteral("Vacío"));
    EXPECT_EQ(albums[4].count, 0); // stored as 4, all in the trash
    EXPECT_EQ(albums[4].photoCount, 0);

    const QList<PhotoAsset> all = runTask(service->getAllAssets(udid));
    EXPECT_EQ(ids(all), (QList<qint64>{101, 102, 105, 106}));
    EXPECT_EQ(all.last().kind, 1); // stored as the text "1", as its key is stored as text
}

TEST_F(HandMade, LinkTableMissingOrOddlyNamed) {
    const QString expected = QStringLiteral("La base de datos de fotos del iPhone no tiene la "
                                            "tabla que relaciona los álbumes con sus fotos y "
                                            "videos; no se pueden leer los elementos de los álbumes.");
    load(QStringLiteral("DROP TABLE Z_33ASSETS;"
                        "INSERT INTO ZGENERICALBUM VALUES (1, 33, 'u1', 2, 0, 'Viajes', 3, 2, 1);"));
    device.clearLog();
    EXPECT_EQ(failure(service->getAssetsForAlbum(udid, 1)), expected);
    // The album list still loads, with nothing to export in the album.
    const QList<PhotoAlbum> albums = runTask(service->getAlbums(udid));
    ASSERT_EQ(albums.size(), 1);
    EXPECT_EQ(albums[0].count, 0);
    EXPECT_EQ(device.countRuns(getOf(deviceDatabase)), 1); // no repair

    // A name that is not a plain entity name never goes into a statement.
    load(QStringLiteral("ALTER TABLE Z_33ASSETS RENAME TO \"Z_33ASSETS r; DROP TABLE ZASSET; --\";"));
    EXPECT_EQ(failure(service->getAssetsForAlbum(udid, 1)), expected);
    load(QStringLiteral("ALTER TABLE Z_33ASSETS RENAME COLUMN Z_33ALBUMS TO \"Z_33ALBUMS = 1 OR 1\";"));
    EXPECT_EQ(failure(service->getAssetsForAlbum(udid, 1)), expected);
    EXPECT_EQ(runTask(service->getAllAssets(udid)).size(), 0);
}

// The connection is only ever used by one piece of work at a time: a close asked for while a query
// is still reading (as when the main screen goes away during a list load) waits for that query.
TEST_F(HandMade, CloseWaitsForTheQueryStillRunningOnTheConnection) {
    load(QStringLiteral(R"(
INSERT INTO ZASSET
  WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200000)
  SELECT i, 'u' || i, 'IMG_' || i || '.JPG', 'DCIM/100APPLE', 'public.jpeg', 0, 0 FROM n;
)"));
    EXPECT_TRUE(runTask(service->getAlbums(udid)).isEmpty()); // the snapshot is ready
    QCoro::Task<QList<PhotoAsset>> reading = service->getAllAssets(udid);
    runTask(service->close());
    EXPECT_TRUE(reading.isReady());
    EXPECT_EQ(runTask(std::move(reading)).size(), 200000);
}
