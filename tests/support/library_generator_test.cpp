// The fixture generator builds a real photo database (WAL mode, every iOS layout) and real media.

#include "library_generator.h"
#include "simulated_device.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <libheif/heif.h>
#include <memory>
#include <sqlite3.h>

using testing_support::GeneratedLibrary;
using testing_support::LibraryOptions;
using testing_support::SimulatedDevice;

namespace {

const QString database = QStringLiteral("/PhotoData/Photos.sqlite");

// Read-only access to a copy of the device database (with whichever companion files are copied).
class Copy {
public:
    // Leaving "-wal" out of the suffixes shows what the main file holds by itself. QFile::copy()
    // does not overwrite, so each copy needs a folder of its own, or it would read an earlier
    // state.
    Copy(const SimulatedDevice& device, const QString& folder, const QStringList& suffixes) {
        QDir().mkpath(folder);
        for (const QString& suffix : suffixes)
            QFile::copy(device.mediaPath(database) + suffix,
                        folder + QStringLiteral("/Photos.sqlite") + suffix);
        sqlite3* raw = nullptr;
        const QByteArray path = QFile::encodeName(folder + QStringLiteral("/Photos.sqlite"));
        if (sqlite3_open_v2(path.constData(), &raw, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
            ADD_FAILURE() << sqlite3_errmsg(raw);
        // SQLite normally hands out a connection even when opening fails, and it has to be closed
        // too, so it is stored in both cases.
        _db.reset(raw);
    }

    // Rows as texts, columns joined by "|", NULL shown as "∅".
    QStringList rows(const QString& sql, qint64 parameter = -1) const {
        // A negative parameter means the statement has none. A "?" left unbound counts as NULL,
        // and a comparison with it selects no rows.
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(_db.get(), sql.toUtf8().constData(), -1, &statement, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sqlite3_errmsg(_db.get()) << " in " << sql.toStdString();
            return {};
        }
        if (parameter >= 0)
            sqlite3_bind_int64(statement, 1, parameter);
        QStringList result;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            QStringList columns;
            for (int c = 0; c < sqlite3_column_count(statement); ++c) {
                // SQLite converts numbers to text here, so the integer 14 compares as "14", and
                // only NULL gives a null pointer. The text is valid only until the next step, so
                // it is copied into a QString at once.
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
                columns << (text ? QString::fromUtf8(text) : QStringLiteral("∅"));
            }
            result << columns.join(QLatin1Char('|'));
        }
        sqlite3_finalize(statement);
        return result;
    }

private:
    struct Closer {
        void operator()(sqlite3* db) const { sqlite3_close(db); }
    };
    std::unique_ptr<sqlite3, Closer> _db;
};

const QStringList allFiles{QString(), QStringLiteral("-wal"), QStringLiteral("-shm")};

// Keeps the order of the list, so a comparison with query rows checks the order as well as the
// ids.
QStringList idsOf(const QList<testing_support::GeneratedItem>& items) {
    QStringList ids;
    for (const auto& item : items)
        ids << QString::number(item.id);
    return ids;
}

class LibraryGeneratorTest : public ::testing::Test {
protected:
    // Has to stand before the device, whose initializer takes its path; it is also destroyed after
    // it. Each test gets a fresh folder and device.
    QTemporaryDir dir;
    SimulatedDevice device{dir.path()};
};

TEST_F(LibraryGeneratorTest, EveryIosLayoutNamesItsTablesAndAnswersTheQueries) {
    const QStringList versions{"14", "15", "16", "17.6", "18", "26"};
    // Runs parallel to versions: the layout at index v has its album entity here, so "26" goes
    // with 33 and the table Z_33ASSETS. The asset entity stays 3 throughout.
    const QList<int> entities{26, 27, 28, 29, 30, 33};
    for (int v = 0; v < versions.size(); ++v) {
        SCOPED_TRACE(versions[v].toStdString());
        LibraryOptions options;
        options.iosVersion = versions[v];
        // Each turn builds into the same device folder and replaces the library of the turn
        // before, so the database is copied to a folder named after the version.
        const GeneratedLibrary library = device.generateLibrary(options);
        const QString n = QString::number(entities[v]);
        EXPECT_EQ(library.joinTable, "Z_" + n + "ASSETS");
        EXPECT_EQ(library.albumColumn, "Z_" + n + "ALBUMS");
        EXPECT_EQ(library.assetColumn, QStringLiteral("Z_3ASSETS"));

        const Copy copy(device, dir.filePath("copy" + versions[v]), allFiles);
        // The catalogue leads from the entity names to the join table.
        EXPECT_EQ(
            copy.rows(
                "SELECT Z_ENT, Z_SUPER FROM Z_PRIMARYKEY WHERE Z_NAME IN ('Asset', 'Album') ORDER BY 1"),
            (QStringList{"3|0", n + "|" + QString::number(entities[v] - 1)}));
        // The parent entity of Album is numbered one below it, for example 32 under 33.
        EXPECT_EQ(
            copy.rows("SELECT Z_NAME FROM Z_PRIMARYKEY WHERE Z_ENT = " + QString::number(entities[v] - 1)),
            QStringList{"GenericAlbum"});
        // Sorting by cid gives the columns in their declared order, so the list checks the order
        // as well as the names.
        EXPECT_EQ(copy.rows("SELECT name FROM pragma_table_info('" + library.joinTable + "') ORDER BY cid"),
                  (QStringList{"Z_" + n + "ALBUMS", "Z_3ASSETS", "Z_FOK_3ASSETS"}));
        // The underscore is escaped because a bare one stands for any single character in LIKE.
        // Exactly one such table may exist, so a join table with another layout's number would
        // show up here.
        EXPECT_EQ(copy.rows("SELECT name FROM sqlite_master WHERE type = 'table' AND name LIKE 'Z\\_%ASSETS' "
                            "ESCAPE '\\'"),
                  QStringList{library.joinTable});

        // The three statements the app runs, with this layout's names.
        QStringList listed;
        for (const auto& album : library.albums)
            if (album.listed())
                listed << album.title;
        const QStringList titles =
            copy.rows("SELECT ZTITLE FROM ZGENERICALBUM WHERE ZKIND = 2 AND ZTRASHEDSTATE = 0 "
                      "AND ZTITLE IS NOT NULL AND TRIM(ZTITLE) <> '' "
                      "ORDER BY ZTITLE COLLATE NOCASE");
        // Compared as sets because the query sorts by title and the library lists albums in its
        // own order. A set merges equal titles, such as the two called "Viajes", so the sizes are
        // compared as well to notice a lost duplicate.
        EXPECT_EQ(QSet<QString>(titles.begin(), titles.end()), QSet<QString>(listed.begin(), listed.end()));
        EXPECT_EQ(titles.size(), listed.size());
        for (const auto& album : library.albums) {
            const QStringList items =
                copy.rows("SELECT a.Z_PK FROM " + library.joinTable +
                              " r INNER JOIN ZASSET a ON a.Z_PK = r.Z_3ASSETS WHERE r." +
                              library.albumColumn + " = ? AND a.ZTRASHEDSTATE = 0 ORDER BY r.Z_3ASSETS",
                          album.id);
            // The rows come sorted by item id, so itemsOf() has to give its items in ascending
            // order and without the trashed ones.
            EXPECT_EQ(items, idsOf(library.itemsOf(album.id))) << album.title.toStdString();
        }
        // Gathered in library order but compared with rows sorted by Z_PK, so the items must be
        // listed by ascending id.
        QStringList all;
        for (const auto& item : library.items)
            if (!item.trashed && !item.filenameMissing)
                all << QString::number(item.id);
        EXPECT_EQ(copy.rows("SELECT Z_PK FROM ZASSET WHERE ZTRASHEDSTATE = 0 AND ZFILENAME IS NOT NULL "
                            "AND ZDIRECTORY IS NOT NULL ORDER BY Z_PK"),
                  all);
    }
}

TEST_F(LibraryGeneratorTest, TheWriteAheadLogHoldsTheAlbums) {
    device.generateLibrary();
    for (const char* suffix : {"", "-wal", "-shm"})
        EXPECT_GT(QFileInfo(device.mediaPath(database + suffix)).size(), 0) << suffix;
    // Without the log the album table exists but is empty, while the 14 items are already in the
    // main file. Code that copies only Photos.sqlite from a device would therefore see no albums.
    const Copy withoutLog(device, dir.filePath("main-only"), {QString()});
    EXPECT_EQ(withoutLog.rows("SELECT COUNT(*) FROM ZGENERICALBUM"), QStringList{"0"});
    EXPECT_EQ(withoutLog.rows("SELECT COUNT(*) FROM ZASSET"), QStringList{"14"});
    const Copy whole(device, dir.filePath("whole"), allFiles);
    EXPECT_EQ(whole.rows("SELECT COUNT(*) FROM ZGENERICALBUM"), QStringList{"14"});

    // A later change on the device lands in the log too.
    const qint64 before = QFileInfo(device.mediaPath(database)).size();
    device.executeSql("UPDATE ZGENERICALBUM SET ZTITLE = 'Viajes 2024' WHERE Z_PK = 4");
    // An unchanged size fits a change that went to the log. The new title is then read through a
    // fresh copy, as the earlier ones still hold the old state.
    EXPECT_EQ(QFileInfo(device.mediaPath(database)).size(), before);
    const Copy changed(device, dir.filePath("changed"), allFiles);
    EXPECT_EQ(changed.rows("SELECT ZTITLE FROM ZGENERICALBUM WHERE Z_PK = 4"), QStringList{"Viajes 2024"});
}

TEST_F(LibraryGeneratorTest, TheStandardLibraryHoldsEveryCase) {
    const GeneratedLibrary library = device.generateLibrary();
    QStringList titles;
    for (const auto& album : library.albums)
        titles << album.title;
    // Two albums share a title, so a title alone does not identify an album.
    EXPECT_EQ(titles.count("Viajes"), 2);
    EXPECT_TRUE(titles.contains("Fotos: 2023?"));
    // A title of blanks only is neither NULL nor empty; the TRIM in the app's statement is what
    // leaves it out.
    EXPECT_TRUE(titles.contains("   "));

    int trashedAlbums = 0, otherKind = 0, empty = 0, onlyTrash = 0;
    for (const auto& album : library.albums) {
        // The conditions count as 0 or 1. The kind is tested too, so a trashed album of another
        // kind would not be counted here.
        trashedAlbums += album.kind == 2 && album.trashed;
        otherKind += album.kind != 2 && !album.titleMissing;
        empty += album.listed() && album.count == 0;
        // The stored count is above zero, yet itemsOf() finds nothing, because the album's items
        // are all in the trash. The cached count therefore cannot tell whether an album has
        // anything to show.
        onlyTrash += album.listed() && album.count > 0 && library.itemsOf(album.id).isEmpty();
    }
    EXPECT_EQ(trashedAlbums, 1);
    EXPECT_EQ(otherKind, 2);
    EXPECT_EQ(empty, 1);
    EXPECT_EQ(onlyTrash, 1);

    QSet<QString> names, paths;
    int trashed = 0, inTwo = 0, videos = 0, clashes = 0;
    for (const auto& item : library.items) {
        trashed += item.trashed;
        inTwo += item.albumIds.size() >= 2 && !item.trashed;
        videos += item.kind == 1;
        // Must run before the name is added to the set, or each item would clash with itself. A
        // name used twice counts once, and a third use would count again.
        clashes += names.contains(item.filename);
        names << item.filename;
        paths << item.remotePath();
        EXPECT_TRUE(QFileInfo::exists(device.mediaPath(item.remotePath())))
            << item.remotePath().toStdString();
    }
    // Names may repeat but paths may not: the folder is what keeps the two files of one name
    // apart.
    EXPECT_EQ(paths.size(), library.items.size());
    EXPECT_GE(trashed, 2);
    EXPECT_GE(inTwo, 2);
    EXPECT_GE(videos, 3);
    EXPECT_EQ(clashes, 1); // IMG_0001.HEIC in 100APPLE and 101APPLE
    for (const char* type : {"public.heic", "public.jpeg", "public.png", "com.apple.quicktime-movie"}) {
        bool found = false;
        for (const auto& item : library.items)
            found = found || item.uniformTypeIdentifier == QLatin1String(type);
        EXPECT_TRUE(found) << type;
    }
}

TEST_F(LibraryGeneratorTest, MediaFilesAreRealAndCarryExif) {
    device.generateLibrary();
    const QString heicPath = device.mediaPath("/DCIM/100APPLE/IMG_0001.HEIC");
    heif_context* context = heif_context_alloc();
    ASSERT_EQ(heif_context_read_from_file(context, QFile::encodeName(heicPath).constData(), nullptr).code,
              heif_error_Ok);
    heif_image_handle* handle = nullptr;
    ASSERT_EQ(heif_context_get_primary_image_handle(context, &handle).code, heif_error_Ok);
    EXPECT_EQ(heif_image_handle_get_width(handle), 64);
    EXPECT_EQ(heif_image_handle_get_height(handle), 48);
    heif_item_id exifId = 0;
    // Room for one id is enough, as the photo carries a single EXIF block.
    ASSERT_EQ(heif_image_handle_get_list_of_metadata_block_IDs(handle, "Exif", &exifId, 1), 1);
    QByteArray exif(static_cast<int>(heif_image_handle_get_metadata_size(handle, exifId)), 0);
    ASSERT_EQ(heif_image_handle_get_metadata(handle, exifId, exif.data()).code, heif_error_Ok);
    heif_image* image = nullptr;
    EXPECT_EQ(
        heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr).code,
        heif_error_Ok);
    heif_image_release(image);
    heif_image_handle_release(handle);
    heif_context_free(context);
    EXPECT_TRUE(exif.contains("MM\0*"));
    // The texts are searched for rather than read at fixed positions, since HEIF stores a
    // four-byte offset ahead of the TIFF structure.
    EXPECT_TRUE(exif.contains("Apple"));
    EXPECT_TRUE(exif.contains("iPhone"));
    EXPECT_TRUE(exif.contains("2023:"));

    // A file that cannot be opened gives an empty array, so the comparisons with expected bytes
    // below fail instead of stopping the test.
    auto head = [&](const QString& devicePath, int n) {
        QFile file(device.mediaPath(devicePath));
        return file.open(QIODevice::ReadOnly) ? file.read(n) : QByteArray();
    };
    const QByteArray jpeg = head("/DCIM/100APPLE/IMG_0003.JPG", 12);
    EXPECT_EQ(jpeg.left(4), QByteArray("\xff\xd8\xff\xe1")); // EXIF right after the start marker
    // Six bytes precede the prefix: start marker, APP1 marker and segment length, two each.
    // Reading 12 bytes leaves exactly the six compared here, and the explicit size keeps the two
    // zeros in the expected value.
    EXPECT_EQ(jpeg.mid(6), QByteArray("Exif\0\0", 6));
    EXPECT_EQ(head("/DCIM/100APPLE/IMG_0004.PNG", 8), QByteArray("\x89PNG\r\n\x1a\n"));
    // The first four bytes are the box size, so the comparison starts at the type.
    EXPECT_EQ(head("/DCIM/100APPLE/IMG_0005.MOV", 12).mid(4), QByteArray("ftypqt  "));
    // The two files called IMG_0001.HEIC are different pictures.
    EXPECT_NE(head("/DCIM/100APPLE/IMG_0001.HEIC", 4096), head("/DCIM/101APPLE/IMG_0001.HEIC", 4096));
}

TEST_F(LibraryGeneratorTest, OddValuesAreStoredWithTheirOwnTypes) {
    LibraryOptions options;
    options.oddValues = true;
    const GeneratedLibrary library = device.generateLibrary(options);
    const Copy copy(device, dir.filePath("odd"), allFiles);
    // typeof() reports how SQLite stored the value, which the text from rows() cannot show: 12
    // looks the same as integer and as text.
    EXPECT_EQ(copy.rows("SELECT Z_PK, typeof(Z_PK) FROM ZASSET WHERE typeof(Z_PK) <> 'integer'"),
              QStringList{"12|text"});
    EXPECT_EQ(copy.rows("SELECT ZFILENAME, typeof(ZKIND) FROM ZASSET WHERE typeof(ZKIND) <> 'integer'"),
              QStringList{"IMG_0012.MOV|real"});
    EXPECT_EQ(copy.rows("SELECT ZTITLE FROM ZGENERICALBUM WHERE ZCACHEDCOUNT IS NULL"),
              QStringList{"Familia"});
    EXPECT_EQ(copy.rows("SELECT ZDIRECTORY FROM ZASSET WHERE ZFILENAME IS NULL"),
              QStringList{"DCIM/101APPLE"});
    // Asserted rather than expected, because the next line dereferences the pointer.
    ASSERT_NE(library.item(12), nullptr);
    EXPECT_TRUE(library.item(12)->pkStoredAsText);
    int flagged = 0;
    for (const auto& item : library.items)
        flagged += item.kindStoredAsReal + item.filenameMissing;
    // One item with a real kind and one without a file name. The text key is left out of the sum,
    // as it was checked just above.
    EXPECT_EQ(flagged, 2);
}

TEST_F(LibraryGeneratorTest, LargeLibrariesHaveUniqueSmallFiles) {
    LibraryOptions options;
    options.itemCount = 2500;
    const GeneratedLibrary library = device.generateLibrary(options);
    ASSERT_EQ(library.items.size(), 2500);
    QSet<QByteArray> hashes;
    qint64 largest = 0, largestCount = 0;
    for (const auto& album : library.albums)
        if (album.count > largestCount) {
            largest = album.id;
            largestCount = album.count;
        }
    EXPECT_EQ(library.album(largest)->title, QStringLiteral("Favoritas"));
    EXPECT_GE(largestCount, 1200);
    // Reading every seventh file keeps the test quick while still spreading over the whole
    // library.
    for (int i = 0; i < library.items.size(); i += 7) {
        QFile file(device.mediaPath(library.items[i].remotePath()));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << library.items[i].remotePath().toStdString();
        const QByteArray content = file.readAll();
        EXPECT_LT(content.size(), 16 * 1024);
        hashes << QCryptographicHash::hash(content, QCryptographicHash::Sha1);
    }
    // Rounds up the number of files read: the indices 0, 7, ... 2499 are 358, and (2500 + 6) / 7
    // is 358 too. Fewer hashes would mean that two of the files have the same content.
    EXPECT_EQ(hashes.size(), (library.items.size() + 6) / 7);
    const Copy copy(device, dir.filePath("large"), allFiles);
    EXPECT_EQ(copy.rows("SELECT COUNT(*) FROM ZASSET"), QStringList{"2500"});
    // The stored count has to agree with the rows of the join table, also for the largest album.
    EXPECT_EQ(
        copy.rows("SELECT COUNT(*) FROM " + library.joinTable + " WHERE " + library.albumColumn + " = ?",
                  largest),
        QStringList{QString::number(largestCount)});
}

// Calls the generator directly and needs no device, so it does without the fixture.
TEST(LibraryGeneratorLayouts, UnknownLayoutIsRefused) {
    EXPECT_THROW(library_generator::albumEntityFor("13"), std::runtime_error);
    EXPECT_EQ(library_generator::iosVersions().size(), 6u);
}

} // namespace

// The library with Live Photos and iCloud items holds edits made on the device where the device
// keeps them: a Live Photo's picture and motion, a photo's and a video's, each its own file.
TEST_F(LibraryGeneratorTest, EditsLieAmongTheMutationsOfTheirItems) {
    LibraryOptions options;
    options.liveAndCloud = true;
    device.generateLibrary(options);
    const QString mutations = QStringLiteral("/PhotoData/Mutations/DCIM/");
    // IMG_0020 appears twice because an edited Live Photo has a rendered picture and a rendered
    // motion, told apart only by their extension.
    const QStringList renders{QStringLiteral("100APPLE/IMG_0020/Adjustments/FullSizeRender.HEIC"),
                              QStringLiteral("100APPLE/IMG_0020/Adjustments/FullSizeRender.MOV"),
                              QStringLiteral("102APPLE/IMG_0034/Adjustments/FullSizeRender.jpg"),
                              QStringLiteral("100APPLE/IMG_0005/Adjustments/FullSizeRender.MOV")};
    QSet<QByteArray> contents;
    for (const QString& render : renders) {
        QFile file(device.mediaPath(mutations + render));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << render.toStdString();
        contents << file.readAll();
    }
    // Equal contents would merge in the set, so equal sizes show that no two renders are the same
    // file copied.
    EXPECT_EQ(contents.size(), renders.size());
    // Unedited items have none.
    EXPECT_FALSE(QFileInfo::exists(device.mediaPath(mutations + QStringLiteral("100APPLE/IMG_0021"))));
}
