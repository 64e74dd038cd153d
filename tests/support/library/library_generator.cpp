/*
 * Builds a synthetic photo library on disk, media files plus the SQLite database that describes
 * them, and returns the same content as plain data for tests to compare with. Everything starts as
 * a plan in memory: the add functions append albums and items, whose ids are their position plus
 * one, so the order of those calls decides the ids. The counts are then taken from the finished
 * plan, the files are written, and the database rows follow from the same plan. Writing the items
 * also fills in their identifiers and dates, so the plan is handed over only afterwards. Names,
 * dates and identifiers derive from ids and fixed numbers, without a clock or a random seed, so
 * equal options give equal plans.
 */
#include "library_generator.h"

#include "media_files.h"

#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <sqlite3.h>
#include <stdexcept>

namespace fs = std::filesystem;

namespace library_generator {

namespace {

// Asset's position in entityTable, counted from 1. The same 3 is written out in the schema's
// column names and in the SQL of writeItems and writeAlbums, so they have to change together.
constexpr int assetEntity = 3;

// ---- SQLite, owned ----

struct DatabaseCloser {
    // sqlite3_close refuses to close while a prepared statement is still open. Each Statement here
    // lives inside a writer function, which returns before the Database goes out of scope.
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using Database = std::unique_ptr<sqlite3, DatabaseCloser>;

struct StatementFinalizer {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};

[[noreturn]] void fail(sqlite3* db, const std::string& what) {
    // The handle is null only when SQLite could not allocate one, and then there is no message to
    // ask it for.
    throw std::runtime_error(what + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}

Database openDatabase(const fs::path& path) {
    sqlite3* raw = nullptr;
    const int rc =
        sqlite3_open_v2(path.string().c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // SQLite usually hands out a handle even when opening fails, and that handle must be closed
    // too. It gets its owner before the result is checked, and fail can still read the message
    // from it.
    Database db(raw);
    if (rc != SQLITE_OK)
        fail(raw, "opening " + path.string());
    return db;
}

void exec(sqlite3* db, const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        // The text is copied before SQLite's buffer is freed, because the exception needs it
        // afterwards. The statement is cut to 200 characters, since the schema arrives here as one
        // long string.
        const std::string text = message ? message : sqlite3_errmsg(db);
        sqlite3_free(message);
        throw std::runtime_error("SQL failed: " + text + " in: " + sql.substr(0, 200));
    }
}

// Closing leaves the write-ahead log as it is, as the device leaves it while Photos runs.
void keepLogOnClose(sqlite3* db) {
    // Without this, closing the last connection would copy the log into the database file and
    // delete it.
    if (sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr) != SQLITE_OK)
        fail(db, "keeping the write-ahead log");
    // Switches off the other trigger, the checkpoint that a commit starts once the log has grown
    // long enough. Both settings belong to the connection and not to the file, so each newly
    // opened one needs them again.
    exec(db, "PRAGMA wal_autocheckpoint=0");
}

// A prepared statement bound by position; each value is null, an integer, a real or a text.
class Statement {
public:
    // Values go to the question marks in the order of the calls: _index starts at 0 and is raised
    // before each bind, which gives SQLite's positions counted from 1. A call left out or swapped
    // shifts every value after it into the wrong column.
    Statement(sqlite3* db, const std::string& sql) : _db(db) {
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK)
            fail(db, "preparing " + sql.substr(0, 80));
        _statement.reset(raw);
    }
    Statement& null() {
        sqlite3_bind_null(_statement.get(), ++_index);
        return *this;
    }
    Statement& integer(std::int64_t v) {
        sqlite3_bind_int64(_statement.get(), ++_index, v);
        return *this;
    }
    Statement& real(double v) {
        sqlite3_bind_double(_statement.get(), ++_index, v);
        return *this;
    }
    Statement& text(const std::string& v) {
        // SQLITE_TRANSIENT makes SQLite copy the text at once. Callers pass temporaries, such as
        // the key made with std::to_string in writeItems, that are gone before run is called.
        sqlite3_bind_text(_statement.get(), ++_index, v.c_str(), static_cast<int>(v.size()),
                          SQLITE_TRANSIENT);
        return *this;
    }
    Statement& textOrNull(const std::string& v, bool isNull) { return isNull ? null() : text(v); }
    void run() {
        // SQLITE_DONE is the result of a statement that returns no rows, so this fits inserts and
        // updates but not queries.
        if (sqlite3_step(_statement.get()) != SQLITE_DONE)
            fail(_db, "writing a row");
        sqlite3_reset(_statement.get());
        // A reset alone keeps the old values bound. Clearing them turns a forgotten value into
        // NULL instead of one left over from the previous row.
        sqlite3_clear_bindings(_statement.get());
        _index = 0;
    }

private:
    sqlite3* _db;
    std::unique_ptr<sqlite3_stmt, StatementFinalizer> _statement;
    int _index = 0;
};

// ---- the layout of the photo database ----

struct Entities {
    // The one number that differs between the iOS layouts; the others keep a fixed distance from
    // it. For 26 the generic album is 25, the shared album 27, the folder 29 and the keyword 35.
    // These distances must match the order of the names in entityTable.
    int album = 0; // n: Z_<n>ASSETS, Z_<n>ALBUMS
    int genericAlbum() const { return album - 1; }
    int sharedAlbum() const { return album + 1; }
    int folder() const { return album + 3; }
    int keyword() const { return album + 9; }
};

// Entity names in Core Data's order: the first three and the album family are fixed by the
// layouts, the rest fill the numbers between them.
std::vector<std::pair<std::string, int>> entityTable(const Entities& e) {
    static const char* fillers[] = {"AssetAnalysisState",
                                    "AssetDescription",
                                    "CameraCaptureSettings",
                                    "CharacterRecognitionAttributes",
                                    "CloudFeedEntry",
                                    "CloudFeedAssetsEntry",
                                    "CloudFeedCommentsEntry",
                                    "CloudFeedLikesEntry",
                                    "CloudMaster",
                                    "CloudMasterMediaMetadata",
                                    "CloudResource",
                                    "CloudSharedAlbumInvitationRecord",
                                    "CloudSharedComment",
                                    "ComputeSyncAttributes",
                                    "ComputedAssetAttributes",
                                    "ConversationResponse",
                                    "DeferredRebuildFace",
                                    "DetectedFace",
                                    "DetectedFaceGroup",
                                    "DetectedFaceprint",
                                    "DuplicateMergeCrashRecovery",
                                    "EditedIPTCAttributes",
                                    "ExtendedAttributes",
                                    "FaceCrop",
                                    "FetchingAlbumMembership",
                                    "FileSystemBookmark",
                                    "FileSystemVolume",
                                    "GraphData",
                                    "GraphEdge",
                                    "GraphNode",
                                    "InternalResource",
                                    "LegacyFace"};
    // An entity's number is its place in this list, counted from 1, and the second value is the
    // number of its parent entity, 0 for none. Inserting a name therefore renumbers all that
    // follow.
    std::vector<std::pair<std::string, int>> table{
        {"AdditionalAssetAttributes", 0}, {"AlbumList", 0}, {"Asset", 0}};
    // Fills the numbers from 4 up to the one before GenericAlbum, which takes album - 5 names: 21
    // for album entity 26 and 28 for 33. The 32 fillers reach as far as album entity 37; a higher
    // one needs more names, or the index runs past the array.
    for (int ent = 4, i = 0; ent < e.genericAlbum(); ++ent, ++i)
        table.emplace_back(fillers[i], 0);
    table.emplace_back("GenericAlbum", 0);
    // Album comes directly after GenericAlbum and so gets e.album itself; CloudSharedAlbum and
    // Folder land one and three places further, as Entities computes them.
    for (const char* name : {"Album", "CloudSharedAlbum", "FetchingAlbum", "Folder", "ImportSession",
                             "LegacyFaceAlbum", "PhotoStreamAlbum", "ProjectAlbum"})
        table.emplace_back(name, e.genericAlbum());
    for (const char* name : {"ImageDescription", "Keyword", "Memory", "Moment", "Person"})
        table.emplace_back(name, 0);
    return table;
}

std::string schema(const Entities& e, bool oddValues) {
    // The album and keyword numbers become part of table and column names. With album entity 26
    // the join table is Z_26ASSETS with the columns Z_26ALBUMS and Z_3ASSETS, and the keyword
    // column is Z_35KEYWORDS.
    const std::string n = std::to_string(e.album);
    const std::string k = std::to_string(e.keyword());
    // Stored values of other types need columns without a type: a typed column would convert them.
    const std::string assetKey = oddValues ? "Z_PK PRIMARY KEY" : "Z_PK INTEGER PRIMARY KEY";
    // An INTEGER column would turn a stored 1.0 back into the integer 1; without a type it stays a
    // real. In the same way the untyped key can hold the text '12'.
    const std::string kindColumn = oddValues ? "ZKIND" : "ZKIND INTEGER";
    return "CREATE TABLE Z_PRIMARYKEY (Z_ENT INTEGER PRIMARY KEY, Z_NAME VARCHAR, Z_SUPER INTEGER, Z_MAX "
           "INTEGER);"
           "CREATE TABLE Z_METADATA (Z_VERSION INTEGER PRIMARY KEY, Z_UUID VARCHAR(255), Z_PLIST BLOB);"
           "CREATE TABLE ZASSET ( " +
           assetKey +
           ", Z_ENT INTEGER, Z_OPT INTEGER, ZAVALANCHEKIND INTEGER, ZBUNDLESCOPE INTEGER, "
           "ZCOMPLETE INTEGER, ZFAVORITE INTEGER, ZHIDDEN INTEGER, ZHEIGHT INTEGER, " +
           kindColumn +
           ", ZKINDSUBTYPE INTEGER, ZORIENTATION INTEGER, ZPLAYBACKSTYLE INTEGER, ZSAVEDASSETTYPE INTEGER, "
           "ZTRASHEDSTATE INTEGER, ZVISIBILITYSTATE INTEGER, ZWIDTH INTEGER, ZADDITIONALATTRIBUTES INTEGER, "
           "ZIMPORTSESSION INTEGER, ZADDEDDATE TIMESTAMP, ZDATECREATED TIMESTAMP, ZDURATION FLOAT, "
           "ZLASTSHAREDDATE TIMESTAMP, ZLATITUDE FLOAT, ZLONGITUDE FLOAT, ZMODIFICATIONDATE TIMESTAMP, "
           "ZTRASHEDDATE TIMESTAMP, ZCLOUDASSETGUID VARCHAR, ZDIRECTORY VARCHAR, ZFILENAME VARCHAR, "
           "ZORIGINALCOLORSPACE VARCHAR, ZUNIFORMTYPEIDENTIFIER VARCHAR, ZUUID VARCHAR );"
           "CREATE INDEX ZASSET_ZTRASHEDSTATE_INDEX ON ZASSET (ZTRASHEDSTATE);"
           "CREATE INDEX ZASSET_ZUUID_INDEX ON ZASSET (ZUUID);"
           "CREATE INDEX ZASSET_ZADDITIONALATTRIBUTES_INDEX ON ZASSET (ZADDITIONALATTRIBUTES);"
           "CREATE TABLE ZADDITIONALASSETATTRIBUTES ( Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT "
           "INTEGER, "
           "ZASSET INTEGER, ZORIGINALFILESIZE INTEGER, ZORIGINALHEIGHT INTEGER, ZORIGINALWIDTH INTEGER, "
           "ZTIMEZONEOFFSET INTEGER, ZEXIFTIMESTAMPSTRING VARCHAR, ZORIGINALFILENAME VARCHAR, "
           "ZTIMEZONENAME VARCHAR );"
           "CREATE INDEX ZADDITIONALASSETATTRIBUTES_ZASSET_INDEX ON ZADDITIONALASSETATTRIBUTES (ZASSET);"
           "CREATE TABLE ZINTERNALRESOURCE ( Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, "
           "ZDATASTORESUBTYPE INTEGER, ZLOCALAVAILABILITY INTEGER, ZREMOTEAVAILABILITY INTEGER, "
           "ZRESOURCETYPE INTEGER, ZVERSION INTEGER, ZASSET INTEGER, ZDATALENGTH INTEGER, "
           "ZFINGERPRINT VARCHAR );"
           "CREATE INDEX ZINTERNALRESOURCE_ZASSET_INDEX ON ZINTERNALRESOURCE (ZASSET);"
           "CREATE TABLE ZGENERICALBUM ( Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, "
           "ZCACHEDCOUNT INTEGER, ZCACHEDPHOTOSCOUNT INTEGER, ZCACHEDVIDEOSCOUNT INTEGER, "
           "ZCLOUDLOCALSTATE INTEGER, ZKIND INTEGER, ZPENDINGITEMSCOUNT INTEGER, ZPENDINGITEMSTYPE INTEGER, "
           "ZSYNCEVENTORDERKEY INTEGER, ZTRASHEDSTATE INTEGER, ZKEYASSET INTEGER, ZPARENTFOLDER INTEGER, "
           "ZCREATIONDATE TIMESTAMP, ZENDDATE TIMESTAMP, ZSTARTDATE TIMESTAMP, ZTRASHEDDATE TIMESTAMP, "
           "ZCLOUDGUID VARCHAR, ZIMPORTSESSIONID VARCHAR, ZTITLE VARCHAR, ZUUID VARCHAR );"
           "CREATE INDEX ZGENERICALBUM_ZKIND_INDEX ON ZGENERICALBUM (ZKIND);"
           "CREATE INDEX ZGENERICALBUM_ZPARENTFOLDER_INDEX ON ZGENERICALBUM (ZPARENTFOLDER);"
           "CREATE TABLE Z_" +
           n + "ASSETS ( Z_" + n +
           "ALBUMS INTEGER, Z_3ASSETS INTEGER, Z_FOK_3ASSETS INTEGER, PRIMARY KEY (Z_" + n +
           "ALBUMS, Z_3ASSETS) );"
           "CREATE INDEX Z_" +
           n + "ASSETS_Z_3ASSETS_INDEX ON Z_" + n + "ASSETS (Z_3ASSETS, Z_" + n +
           "ALBUMS);"
           "CREATE TABLE ZALBUMLIST ( Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZIDENTIFIER "
           "INTEGER, "
           "ZNEEDSREORDERINGNUMBER INTEGER, ZUUID VARCHAR );"
           "CREATE TABLE Z_2ALBUMLISTS ( Z_2ALBUMLISTS INTEGER, Z_" +
           n + "ALBUMS INTEGER, Z_FOK_" + n + "ALBUMS INTEGER, PRIMARY KEY (Z_2ALBUMLISTS, Z_" + n +
           "ALBUMS) );"
           "CREATE TABLE ZKEYWORD ( Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZTITLE VARCHAR, "
           "ZUUID VARCHAR );"
           "CREATE TABLE Z_1KEYWORDS ( Z_1ASSETATTRIBUTES INTEGER, Z_" +
           k + "KEYWORDS INTEGER, PRIMARY KEY (Z_1ASSETATTRIBUTES, Z_" + k + "KEYWORDS) );";
}

// ---- the library's content ----

std::string uuidFor(std::uint64_t salt) {
    // The same salt gives the same identifier in every run, as the standard fixes this generator's
    // output. Callers keep their salts apart: items use their id, albums add 0x10000000, and the
    // single rows start from 0x20000000 and above. Item ids must stay below 0x10000000 to keep
    // clear of the albums.
    std::mt19937_64 random(salt * 0x9e3779b97f4a7c15ull + 0x632be59bd9b4e019ull);
    const std::uint64_t a = random(), b = random();
    char text[40];
    // Shapes the bits as a version 4 UUID: the third group begins with 4, and the fourth with 8,
    // 9, A or B because only 14 bits are kept beside the 0x8000. The masks hold each group to its
    // width, so the text is 36 characters long and fits the buffer.
    std::snprintf(text, sizeof text, "%08X-%04X-%04X-%04X-%012llX", static_cast<unsigned>(a >> 32),
                  static_cast<unsigned>((a >> 16) & 0xffff), static_cast<unsigned>(0x4000 | (a & 0x0fff)),
                  static_cast<unsigned>(0x8000 | ((b >> 48) & 0x3fff)),
                  static_cast<unsigned long long>(b & 0xffffffffffffull));
    return text;
}

// The order matters: the extension arrays in addLiveAndCloudItems and addGeneratedItems are
// indexed with these values.
enum class MediaType { Heic, Jpeg, Png, Movie };

const char* typeIdentifier(MediaType type) {
    switch (type) {
    case MediaType::Heic:
        return "public.heic";
    case MediaType::Jpeg:
        return "public.jpeg";
    case MediaType::Png:
        return "public.png";
    case MediaType::Movie:
        return "com.apple.quicktime-movie";
    }
    return "";
}

// When an item was taken: seconds since 2001-01-01 (Core Data's epoch) and the EXIF text.
struct Moment {
    double coreDataTime;
    std::string exif;
};

// The 11323 days from 1970-01-01 to 2001-01-01, times 86400 seconds. Subtract it to get from Unix
// time to Core Data time, add it to get back.
constexpr std::int64_t coreDataEpochInUnixTime = 978307200;

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
std::int64_t daysFromCivil(int year, int month, int day) {
    // Years are counted from March, so January and February belong to the year before and a leap
    // day comes last in its year. For 2023-01-01 the year becomes 2022, the era 5, the year of the
    // era 22 and the day of the year 306.
    year -= month <= 2 ? 1 : 0;
    // Integer division rounds towards zero, so negative years are moved down by 399 first to land
    // in the right era.
    const int era = (year >= 0 ? year : year - 399) / 400;
    const int yearOfEra = year - era * 400;
    // Gives the days before the month in a year that starts in March: 0 for March, 31 for April,
    // 306 for January.
    const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // An era is 400 years or 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
    // For 2023-01-01 this is 5 * 146097 + 8341 - 719468 = 19358.
    return static_cast<std::int64_t>(era) * 146097 + dayOfEra - 719468;
}

// All in 2023, or spread over 2015 to 2025; the EXIF text and the stored time name the same moment
// (taken as UTC).
Moment momentOf(std::int64_t index, bool spreadYears) {
    // Since 7 and 11 share no factor, eleven consecutive indexes fall in eleven different years.
    const int year = spreadYears ? static_cast<int>(2015 + (index * 7) % 11) : 2023;
    // Days stop at 28 so that every month has them. Index 1 within 2023 gives "2023:01:02
    // 09:07:01", stored as 694343221. The sequence repeats after 1680 indexes, or after 18480 when
    // the years are spread, so a large library has items that share a moment.
    const int day = static_cast<int>(index % 28), month = static_cast<int>((index / 28) % 12);
    const int hour = static_cast<int>(8 + index % 12), minute = static_cast<int>((index * 7) % 60);
    const int second = static_cast<int>(index % 60);
    char text[32];
    std::snprintf(text, sizeof text, "%04d:%02d:%02d %02d:%02d:%02d", year, month + 1, day + 1, hour, minute,
                  second);
    const std::int64_t unixTime =
        daysFromCivil(year, month + 1, day + 1) * 86400 + hour * 3600 + minute * 60 + second;
    return {static_cast<double>(unixTime - coreDataEpochInUnixTime), text};
}

struct ItemPlan {
    // The part that generate returns; the fields beside it only steer what is written to the files
    // and rows.
    Item item;
    MediaType type = MediaType::Heic;
    std::int64_t sequence = 0; // picks the picture and the moment
    bool spreadYears = false;
};

struct AlbumPlan {
    Album album;
    // The number written to Z_ENT, which tells plain albums, shared albums and folders apart in
    // their common table.
    int entity = 0;
};

// The plan of the item that comes after the ones planned so far.
ItemPlan nextItem(const std::vector<ItemPlan>& items, const char* directory, const char* filename,
                  MediaType type) {
    ItemPlan plan;
    // The id follows from the number of items planned, so a plan must be appended before the next
    // one is requested, or two items get the same id.
    plan.item.id = static_cast<std::int64_t>(items.size()) + 1;
    plan.item.directory = directory;
    plan.item.filename = filename;
    plan.item.kind = type == MediaType::Movie ? 1 : 0;
    plan.type = type;
    plan.sequence = plan.item.id;
    return plan;
}

// The standard small library: every case the queries and exports must handle, once.
void addStandardLibrary(std::vector<AlbumPlan>& albums, std::vector<ItemPlan>& items, const Entities& e,
                        bool oddValues) {
    // A null title is recorded as missing and becomes NULL in the database, which differs from the
    // blank title of album 6. Ids are given by hand here and must run on from 1 without gaps,
    // because the later functions continue from the size of the list.
    auto album = [&](std::int64_t id, const char* title, int kind, int entity, bool trashed = false) {
        AlbumPlan plan;
        plan.album.id = id;
        plan.album.titleMissing = title == nullptr;
        plan.album.title = title ? title : "";
        plan.album.kind = kind;
        plan.album.trashed = trashed;
        plan.entity = entity;
        albums.push_back(plan);
    };
    album(1, nullptr, 3999, e.folder()); // the root folder
    album(2, nullptr, 3998, e.folder()); // the projects' root
    album(3, "Viajes", 2, e.album);
    // Shares its title with album 3, and each of the two holds an IMG_0001.HEIC from a different
    // folder, so neither the title nor the file name is enough to tell them apart.
    album(4, "Viajes", 2, e.album);
    // The colon and the question mark are not allowed in Windows file names, which matters to
    // whatever names a folder after the album.
    album(5, "Fotos: 2023?", 2, e.album);
    album(6, "   ", 2, e.album);
    album(7, "Papelera", 2, e.album, true);
    album(8, "Compartido", 1505, e.sharedAlbum());
    // No row below refers to this album, so its count stays 0.
    album(9, "Vacío", 2, e.album);
    album(10, "Familia", 2, e.album);
    album(11, "amigos", 2, e.album);
    // Both of its items, 6 and 9, are trashed, so it has a count of 2 and nothing outside the
    // trash.
    album(12, "Borradas", 2, e.album);
    album(13, "Árboles y ríos", 2, e.album);
    album(14, "Mis carpetas", 4000, e.folder());

    struct Row {
        const char* directory;
        const char* filename;
        MediaType type;
        bool trashed;
        std::vector<std::int64_t> albums;
    };
    // The rows receive the ids 1 to 14 in this order. The odd values below pick items by index,
    // addLiveAndCloudItems looks up IMG_0005.MOV by its path, and the keywords are tied to items 1
    // to 3, so add new rows with care. The last row belongs to no album.
    const std::vector<Row> rows{
        {"DCIM/100APPLE", "IMG_0001.HEIC", MediaType::Heic, false, {3, 10}},
        {"DCIM/100APPLE", "IMG_0002.HEIC", MediaType::Heic, false, {3, 13}},
        {"DCIM/100APPLE", "IMG_0003.JPG", MediaType::Jpeg, false, {3, 8}},
        {"DCIM/100APPLE", "IMG_0004.PNG", MediaType::Png, false, {5}},
        {"DCIM/100APPLE", "IMG_0005.MOV", MediaType::Movie, false, {3}},
        {"DCIM/100APPLE", "IMG_0006.HEIC", MediaType::Heic, true, {10, 12}},
        {"DCIM/101APPLE", "IMG_0001.HEIC", MediaType::Heic, false, {4}},
        {"DCIM/101APPLE", "IMG_0007.JPG", MediaType::Jpeg, false, {4, 11}},
        {"DCIM/101APPLE", "IMG_0008.MOV", MediaType::Movie, true, {10, 12}},
        {"DCIM/102APPLE", "IMG_0009.HEIC", MediaType::Heic, false, {5, 11}},
        {"DCIM/102APPLE", "IMG_0010.PNG", MediaType::Png, false, {6, 11}},
        {"DCIM/102APPLE", "IMG_0011.JPG", MediaType::Jpeg, false, {7, 11}},
        {"DCIM/102APPLE", "IMG_0012.MOV", MediaType::Movie, false, {11}},
        {"DCIM/102APPLE", "IMG_0013.HEIC", MediaType::Heic, false, {}},
    };
    for (const auto& row : rows) {
        ItemPlan plan = nextItem(items, row.directory, row.filename, row.type);
        plan.item.trashed = row.trashed;
        plan.item.albumIds = row.albums;
        items.push_back(plan);
    }
    // Only the asset's own key turns into text; the attributes and the join table still refer to
    // item 12 with an integer.
    if (oddValues) {
        items[11].item.pkStoredAsText = true;   // IMG_0011.JPG, id 12
        items[12].item.kindStoredAsReal = true; // IMG_0012.MOV
        albums[9].album.countMissing = true;    // Familia
        // An item without a file name: its row gets NULL names and writeMedia creates no file for
        // it, while album 4 still counts it.
        ItemPlan nameless;
        nameless.item.id = static_cast<std::int64_t>(items.size()) + 1;
        nameless.item.directory = "DCIM/101APPLE";
        nameless.item.filenameMissing = true;
        nameless.item.albumIds = {4};
        nameless.type = MediaType::Jpeg;
        nameless.sequence = nameless.item.id;
        items.push_back(nameless);
    }
}

// A real library's extras: Live Photos, items kept only in iCloud and capture dates over years,
// all in an album "Momentos" of their own.
void addLiveAndCloudItems(std::vector<AlbumPlan>& albums, std::vector<ItemPlan>& items, const Entities& e) {
    AlbumPlan moments;
    moments.entity = e.album;
    // Continues the album ids after the standard ones, giving 15 here and 16 for "Descargadas".
    moments.album.id = static_cast<std::int64_t>(albums.size()) + 1;
    moments.album.title = "Momentos";
    albums.push_back(moments);

    // These cases separate what the database claims from what is on disk. LiveWithoutVideo has its
    // picture but lacks the video, although the row for that video says it is available.
    // InCloudUnmarked has no file at all, and its row says nothing of it.
    enum class Extra { Plain, Live, LiveWithoutVideo, InCloud, LiveInCloud, InCloudUnmarked };
    struct Row {
        const char* directory;
        const char* filename;
        MediaType type;
        Extra extra;
    };
    const std::vector<Row> rows{
        {"DCIM/100APPLE", "IMG_0020.HEIC", MediaType::Heic, Extra::Live},
        {"DCIM/100APPLE", "IMG_0021.JPG", MediaType::Jpeg, Extra::Live},
        {"DCIM/101APPLE", "IMG_0020.HEIC", MediaType::Heic, Extra::Live},
        {"DCIM/100APPLE", "IMG_0022.HEIC", MediaType::Heic, Extra::LiveWithoutVideo},
        {"DCIM/102APPLE", "IMG_0030.HEIC", MediaType::Heic, Extra::InCloud},
        {"DCIM/102APPLE", "IMG_0031.MOV", MediaType::Movie, Extra::InCloud},
        {"DCIM/102APPLE", "IMG_0032.HEIC", MediaType::Heic, Extra::LiveInCloud},
        {"DCIM/102APPLE", "IMG_0033.JPG", MediaType::Jpeg, Extra::InCloudUnmarked},
        {"DCIM/102APPLE", "IMG_0034.JPG", MediaType::Jpeg, Extra::Plain},
    };
    for (const auto& row : rows) {
        ItemPlan plan = nextItem(items, row.directory, row.filename, row.type);
        plan.item.albumIds = {moments.album.id};
        const bool live = row.extra == Extra::Live || row.extra == Extra::LiveWithoutVideo ||
                          row.extra == Extra::LiveInCloud;
        if (live) {
            // Subtype 2 is what makes an item a Live Photo further on: writeItems gives it another
            // playback style and a second resource row for the video.
            plan.item.kindSubtype = 2;
            const std::string name = row.filename;
            // The video shares the picture's name and folder: IMG_0020.HEIC is paired with
            // IMG_0020.MOV.
            plan.item.liveVideoFile = name.substr(0, name.rfind('.')) + ".MOV";
            plan.item.liveVideoMissing = row.extra != Extra::Live;
        }
        plan.item.onlyInCloud = row.extra == Extra::InCloud || row.extra == Extra::LiveInCloud ||
                                row.extra == Extra::InCloudUnmarked;
        // The two flags act in different places. onlyInCloud keeps writeMedia from creating the
        // file, and this one makes writeItems record the original as not available locally.
        plan.item.markedOnlyInCloud = row.extra == Extra::InCloud || row.extra == Extra::LiveInCloud;
        items.push_back(plan);
    }

    // Items that came down from iCloud or were saved from other apps: the device keeps them under
    // their identifier, in an album of their own.
    AlbumPlan downloaded = moments;
    downloaded.album.id = static_cast<std::int64_t>(albums.size()) + 1;
    downloaded.album.title = "Descargadas";
    albums.push_back(downloaded);
    struct Stored {
        const char* group;
        MediaType type;
        const char* original; // nullptr: no original name recorded
        bool live;
    };
    // The second entry is stored as a JPEG while its recorded original name ends in .HEIC, so the
    // original name does not reveal the type of the stored file.
    const std::vector<Stored> stored{
        {"group412", MediaType::Heic, "IMG_4821.HEIC", false},
        {"group412", MediaType::Jpeg, "IMG_4822.HEIC", false},
        {"group077", MediaType::Heic, "IMG_4823.HEIC", true},
        {"group077", MediaType::Png, nullptr, false},
    };
    static constexpr const char* extensions[] = {".HEIC", ".JPG", ".PNG", ".MOV"};
    for (const auto& row : stored) {
        const std::string directory = std::string("PhotoData/CPLAssets/") + row.group;
        ItemPlan plan = nextItem(items, directory.c_str(), "", row.type);
        // Built from the id exactly as writeItems builds the item's identifier, so the file name
        // and ZUUID agree. That is why nextItem first gets an empty name: the id is known only
        // after it returns.
        const std::string stem = uuidFor(static_cast<std::uint64_t>(plan.item.id));
        plan.item.filename = stem + extensions[static_cast<int>(row.type)];
        plan.item.albumIds = {downloaded.album.id};
        if (row.original)
            plan.item.originalFilename = row.original;
        plan.item.originalFilenameMissing = row.original == nullptr;
        if (row.live) {
            plan.item.kindSubtype = 2;
            plan.item.liveVideoFile = stem + ".MOV";
        }
        items.push_back(plan);
    }
    // Edited on the device: a Live Photo (its picture and its motion), a photo and a video.
    for (auto& plan : items) {
        // The whole path is compared because DCIM/101APPLE also has an IMG_0020.HEIC, which stays
        // unedited. The loop covers the standard items too, since the edited video is one of them.
        const std::string place = plan.item.directory + "/" + plan.item.filename;
        if (place == "DCIM/100APPLE/IMG_0020.HEIC")
            plan.item.editRenders = {"FullSizeRender.HEIC", "FullSizeRender.MOV"};
        else if (place == "DCIM/102APPLE/IMG_0034.JPG")
            plan.item.editRenders = {"FullSizeRender.jpg"};
        else if (place == "DCIM/100APPLE/IMG_0005.MOV")
            plan.item.editRenders = {"FullSizeRender.MOV"};
    }
    // The rest of the library, taken over the years as well.
    for (auto& plan : items)
        plan.spreadYears = true;
}

// Generated items up to `total`, 1000 to a DCIM folder from 103APPLE on, with albums of their own:
// "Favoritas" holding every second one (the largest album) and twenty "Viaje NN" slices.
void addGeneratedItems(std::vector<AlbumPlan>& albums, std::vector<ItemPlan>& items, const Entities& e,
                       int total) {
    // The total includes the items already planned. After 14 of them first is 15, so a total of 14
    // or less adds nothing, not even the albums.
    const auto first = static_cast<std::int64_t>(items.size()) + 1;
    if (total < first)
        return;
    const std::int64_t favourites = static_cast<std::int64_t>(albums.size()) + 1;
    // One plan serves for all the albums here; only the id and the title change between the
    // copies.
    AlbumPlan plan;
    plan.entity = e.album;
    plan.album.id = favourites;
    plan.album.title = "Favoritas";
    albums.push_back(plan);
    constexpr int slices = 20;
    for (int s = 1; s <= slices; ++s) {
        char title[16];
        std::snprintf(title, sizeof title, "Viaje %02d", s);
        plan.album.id = favourites + s;
        plan.album.title = title;
        albums.push_back(plan);
    }
    // At least 1 after the check above, so the division that picks a slice has no zero divisor.
    const std::int64_t count = total - first + 1;
    // Each run of ten items has seven HEIC pictures, one JPEG, one PNG and one movie, in this
    // order. The position matters to the conditions below: "Favoritas" takes the even places and
    // thus gets no JPEG and no movie.
    static constexpr MediaType mix[10] = {MediaType::Heic, MediaType::Heic, MediaType::Heic, MediaType::Heic,
                                          MediaType::Heic, MediaType::Heic, MediaType::Heic, MediaType::Jpeg,
                                          MediaType::Png,  MediaType::Movie};
    static constexpr const char* extensions[] = {"HEIC", "JPG", "PNG", "MOV"};
    for (std::int64_t i = 0; i < count; ++i) {
        // spreadYears keeps its default, so generated items are dated in 2023 even when the
        // earlier ones are spread over the years.
        ItemPlan item;
        item.item.id = first + i;
        item.type = mix[i % 10];
        item.sequence = item.item.id;
        char directory[24], filename[24];
        // The folder number grows with every 1000 items: i = 2500 goes to DCIM/105APPLE. The
        // standard items use 100 to 102, so the paths do not meet.
        std::snprintf(directory, sizeof directory, "DCIM/%03dAPPLE", static_cast<int>(103 + i / 1000));
        // Numbers run from 0001 to 9999 and start again: id 9999 is IMG_9999 and id 10000 is
        // IMG_0001. A folder holds only 1000 consecutive ids, so a repeated name falls into
        // another folder.
        std::snprintf(filename, sizeof filename, "IMG_%04d.%s",
                      static_cast<int>((item.item.id - 1) % 9999 + 1),
                      extensions[static_cast<int>(item.type)]);
        item.item.directory = directory;
        item.item.filename = filename;
        item.item.kind = item.type == MediaType::Movie ? 1 : 0;
        // One in a hundred is trashed. Place 99 is also place 9 of the mix, so the trashed items
        // generated here are movies.
        item.item.trashed = i % 100 == 99;
        if (i % 2 == 0)
            item.item.albumIds.push_back(favourites);
        // Cuts the items into twenty consecutive slices. With a count of 100, i = 7 gives 140 /
        // 100 = 1 and so "Viaje 02", and i = 99 gives 19 and "Viaje 20". With fewer than twenty
        // items some slices stay empty.
        item.item.albumIds.push_back(favourites + 1 + i * slices / count);
        items.push_back(item);
    }
}

// Runs after all albums and items are planned, because the map points into the vector and a later
// append could move its elements. Trashed items are counted as well.
void countAlbums(std::vector<AlbumPlan>& albums, const std::vector<ItemPlan>& items) {
    std::map<std::int64_t, Album*> byId;
    for (auto& a : albums)
        byId[a.album.id] = &a.album;
    for (const auto& i : items)
        for (auto id : i.item.albumIds) {
            // Throws if an item names an album that was not planned, rather than leaving a
            // dangling id in the join table.
            Album* album = byId.at(id);
            ++album->count;
            ++(i.item.kind == 1 ? album->videoCount : album->photoCount);
        }
}

// ---- the media files ----

void writeBytes(const fs::path& path, const Bytes& bytes) {
    std::FILE* file = std::fopen(path.string().c_str(), "wb");
    if (!file)
        throw std::runtime_error("cannot create " + path.string());
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // The file is closed even after a failed write, and the result of closing counts too, since
    // buffered bytes may reach the disk only then.
    if (std::fclose(file) != 0 || !ok)
        throw std::runtime_error("cannot write " + path.string());
}

PhotoDescription photoFor(const ItemPlan& plan, int width, int height) {
    PhotoDescription photo;
    photo.width = width;
    photo.height = height;
    photo.seed = static_cast<std::uint32_t>(plan.sequence);
    photo.model = plan.sequence % 3 == 0 ? "iPhone 13 mini" : "iPhone 15 Pro";
    // The same function and sequence produce ZDATECREATED in writeItems, so the date inside an
    // individually encoded picture agrees with its row.
    photo.dateTimeOriginal = momentOf(plan.sequence, plan.spreadYears).exif;
    return photo;
}

// Writes every item's file. The standard items are each encoded on their own; the many generated
// ones are copies of a few encoded pictures, made unique by a marker the decoders skip.
void writeMedia(const fs::path& media, const std::vector<ItemPlan>& items, std::size_t standardCount) {
    // Remembers the folders already created, so that thousands of items do not each go to the file
    // system for the same one.
    std::map<std::string, bool> folders;
    std::vector<Bytes> heicTemplates, jpegTemplates;
    for (std::size_t index = 0; index < items.size(); ++index) {
        const ItemPlan& plan = items[index];
        // Skips the live video and the edits of such an item as well.
        if (plan.item.filenameMissing || plan.item.onlyInCloud)
            continue;
        const fs::path folder = media / plan.item.directory;
        if (!folders[plan.item.directory]) {
            fs::create_directories(folder);
            folders[plan.item.directory] = true;
        }
        // The count is taken before the generated items are added, so the Live Photos and the
        // iCloud items are standard here too.
        const bool standard = index < standardCount;
        const std::string marker = "kellora item " + std::to_string(plan.item.id);
        Bytes bytes;
        switch (plan.type) {
        case MediaType::Heic:
            if (standard) {
                bytes = heicPhoto(photoFor(plan, 64, 48));
            } else {
                // The templates are made when the first generated HEIC needs them, so a small
                // library does not pay for encoding them. Picture and EXIF date come from the
                // sequences 1000 to 1003, not from the item that receives the copy.
                if (heicTemplates.empty())
                    for (int t = 0; t < 4; ++t) {
                        ItemPlan seed = plan;
                        seed.sequence = 1000 + t;
                        heicTemplates.push_back(heicPhoto(photoFor(seed, 64, 48)));
                    }
                // The remainder spreads the items over the four templates: sequence 1002 uses
                // number 2. The marker contains the id and keeps copies of one template from being
                // identical.
                bytes = withHeifMarker(heicTemplates[static_cast<std::size_t>(plan.sequence) % 4], marker);
            }
            break;
        case MediaType::Jpeg:
            if (standard) {
                bytes = jpegPhoto(photoFor(plan, 64, 48));
            } else {
                if (jpegTemplates.empty())
                    for (int t = 0; t < 2; ++t) {
                        ItemPlan seed = plan;
                        seed.sequence = 2000 + t;
                        jpegTemplates.push_back(jpegPhoto(photoFor(seed, 64, 48)));
                    }
                bytes = withJpegMarker(jpegTemplates[static_cast<std::size_t>(plan.sequence) % 2], marker);
            }
            break;
        case MediaType::Png:
            // PNG images are encoded one by one in both cases, with generated ones at 16 by 12 to
            // keep that quick.
            bytes = pngImage(photoFor(plan, standard ? 64 : 16, standard ? 48 : 12), marker);
            break;
        case MediaType::Movie:
            bytes = quickTimeMovie(static_cast<std::uint32_t>(plan.sequence), marker);
            break;
        }
        writeBytes(folder / plan.item.filename, bytes);
        // An absent live video is left out here only; its name stays in the plan and its resource
        // row is still written.
        if (!plan.item.liveVideoFile.empty() && !plan.item.liveVideoMissing)
            writeBytes(folder / plan.item.liveVideoFile,
                       quickTimeMovie(static_cast<std::uint32_t>(plan.sequence), marker + " motion"));
        if (plan.item.editRenders.empty())
            continue;
        const std::string& name = plan.item.filename;
        // Edits lie in a tree that mirrors the original's folder, with the name stripped of its
        // extension: PhotoData/Mutations/DCIM/100APPLE/IMG_0020/Adjustments.
        const fs::path adjustments = media / "PhotoData" / "Mutations" / plan.item.directory /
                                     name.substr(0, name.rfind('.')) / "Adjustments";
        fs::create_directories(adjustments);
        for (const std::string& render : plan.item.editRenders) {
            // The comparison is case-sensitive and takes anything other than "HEIC" and "jpg" for
            // a movie, so a new kind of render needs a branch of its own.
            const std::string extension = render.substr(render.rfind('.') + 1);
            // The edit is its own picture: turned on its side, as a crop or a straightening leaves it.
            const Bytes edited =
                extension == "HEIC" ? heicPhoto(photoFor(plan, 48, 64))
                : extension == "jpg"
                    ? jpegPhoto(photoFor(plan, 48, 64))
                    : quickTimeMovie(static_cast<std::uint32_t>(plan.sequence), marker + " edited");
            writeBytes(adjustments / render, edited);
        }
    }
}

// ---- the database ----

void writeItems(sqlite3* db, std::vector<ItemPlan>& items) {
    // Fixed values stand in the SQL itself, such as entity 3 and the size of 64 by 48. The
    // question marks are filled below in column order, beginning with the key, the favourite mark,
    // the kind and the subtype.
    Statement asset(
        db, "INSERT INTO ZASSET (Z_PK, Z_ENT, Z_OPT, ZAVALANCHEKIND, ZBUNDLESCOPE, ZCOMPLETE, "
            "ZFAVORITE, ZHIDDEN, ZHEIGHT, ZKIND, ZKINDSUBTYPE, ZORIENTATION, ZPLAYBACKSTYLE, "
            "ZSAVEDASSETTYPE, ZTRASHEDSTATE, ZVISIBILITYSTATE, ZWIDTH, ZADDITIONALATTRIBUTES, "
            "ZADDEDDATE, ZDATECREATED, ZDURATION, ZLATITUDE, ZLONGITUDE, ZMODIFICATIONDATE, "
            "ZTRASHEDDATE, ZDIRECTORY, ZFILENAME, ZORIGINALCOLORSPACE, ZUNIFORMTYPEIDENTIFIER, ZUUID) "
            "VALUES (?,3,2,0,0,1,?,0,48,?,?,1,?,3,?,0,64,?,?,?,?,?,?,?,?,?,?,?,?,?)");
    // The row takes the item's id as its own key. ZADDITIONALATTRIBUTES in the asset and ZASSET
    // here therefore hold the same number and point at each other.
    Statement attributes(db, "INSERT INTO ZADDITIONALASSETATTRIBUTES (Z_PK, Z_ENT, Z_OPT, ZASSET, "
                             "ZORIGINALFILESIZE, ZORIGINALHEIGHT, ZORIGINALWIDTH, ZTIMEZONEOFFSET, "
                             "ZEXIFTIMESTAMPSTRING, ZORIGINALFILENAME, ZTIMEZONENAME) "
                             "VALUES (?,1,1,?,?,48,64,7200,?,?,'Europe/Madrid')");
    // The original of each item (version 0; resource type 0 a photo, 1 a video), and a Live
    // Photo's video (type 3), with whether the device holds them.
    Statement resource(db, "INSERT INTO ZINTERNALRESOURCE (Z_ENT, Z_OPT, ZDATASTORESUBTYPE, "
                           "ZLOCALAVAILABILITY, ZREMOTEAVAILABILITY, ZRESOURCETYPE, ZVERSION, ZASSET, "
                           "ZDATALENGTH) VALUES (31,1,1,?,1,?,0,?,0)");
    for (auto& plan : items) {
        Item& item = plan.item;
        // From here to the creation date, the loop completes the plan itself. The returned library
        // gets these values from this place, so they match the rows.
        item.uniformTypeIdentifier = typeIdentifier(plan.type);
        item.uuid = uuidFor(static_cast<std::uint64_t>(item.id));
        const Moment moment = momentOf(plan.sequence, plan.spreadYears);
        item.dateCreatedUnix = static_cast<std::int64_t>(moment.coreDataTime) + coreDataEpochInUnixTime;
        // Relies on the schema having been made with the same odd-values option; a typed key
        // column would convert the text back to an integer.
        if (item.pkStoredAsText)
            asset.text(std::to_string(item.id));
        else
            asset.integer(item.id);
        // Every seventeenth item is a favourite, the first being id 17, so a library with only the
        // 14 standard items has none.
        asset.integer(item.id % 17 == 0 ? 1 : 0);
        if (item.kindStoredAsReal)
            asset.real(item.kind);
        else
            asset.integer(item.kind);
        asset.integer(item.kindSubtype);
        // Playback style 4 is for a video, 3 for a Live Photo and 1 for a still picture. The calls
        // that follow add the trash state, the key of the attributes row and the times: added a
        // minute after the capture, modified two minutes after it.
        asset.integer(item.kind == 1 ? 4 : (item.kindSubtype == 2 ? 3 : 1))
            .integer(item.trashed ? 1 : 0)
            .integer(item.id)
            .real(moment.coreDataTime + 60)
            .real(moment.coreDataTime)
            .real(item.kind == 1 ? 3.0 : 0.0)
            .real(40.4168 + static_cast<double>(item.id % 100) / 1000)
            .real(-3.7038 - static_cast<double>(item.id % 100) / 1000)
            .real(moment.coreDataTime + 120);
        // The trash date, a day after the capture, is set exactly when the trash state is 1, so
        // the two columns agree.
        if (item.trashed)
            asset.real(moment.coreDataTime + 86400);
        else
            asset.null();
        asset.text(item.directory)
            .textOrNull(item.filename, item.filenameMissing)
            .text("sRGB IEC61966-2.1")
            .text(item.uniformTypeIdentifier)
            .text(item.uuid)
            .run();
        // An item without a separate original name repeats its stored one. NULL is written when
        // the file name is missing or when the original name is marked as not recorded.
        attributes.integer(item.id)
            .integer(item.id)
            .integer(0)
            .text(moment.exif)
            .textOrNull(item.originalFilename.empty() ? item.filename : item.originalFilename,
                        item.filenameMissing || item.originalFilenameMissing)
            .run();
        // Follows the mark and not the file: the unmarked iCloud item gets 1 although nothing was
        // written for it.
        const int availability = item.markedOnlyInCloud ? -1 : 1;
        resource.integer(availability).integer(item.kind == 1 ? 1 : 0).integer(item.id).run();
        // A Live Photo has two rows, the picture's with type 0 and the video's with type 3, and
        // both carry the same availability.
        if (item.kindSubtype == 2)
            resource.integer(availability).integer(3).integer(item.id).run();
    }
}

void writeAlbums(sqlite3* db, std::vector<AlbumPlan>& albums, const std::vector<ItemPlan>& items,
                 const Entities& e) {
    Statement album(db,
                    "INSERT INTO ZGENERICALBUM (Z_PK, Z_ENT, Z_OPT, ZCACHEDCOUNT, ZCACHEDPHOTOSCOUNT, "
                    "ZCACHEDVIDEOSCOUNT, ZCLOUDLOCALSTATE, ZKIND, ZPENDINGITEMSCOUNT, ZPENDINGITEMSTYPE, "
                    "ZSYNCEVENTORDERKEY, ZTRASHEDSTATE, ZPARENTFOLDER, ZCREATIONDATE, ZTRASHEDDATE, ZTITLE, "
                    "ZUUID) VALUES (?,?,3,?,?,?,0,?,0,1,?,?,?,?,?,?,?)");
    for (auto& plan : albums) {
        Album& a = plan.album;
        // The base is 2023-01-01 in Core Data time, and each album is created as many days later
        // as its id: album 3 on 2023-01-04.
        const double created = 694224000.0 + static_cast<double>(a.id) * 86400.0;
        album.integer(a.id).integer(plan.entity);
        // Only the total is left out; the photo and video counts are still written, so they remain
        // as a way to tell the size.
        if (a.countMissing)
            album.null();
        else
            album.integer(a.count);
        album.integer(a.photoCount)
            .integer(a.videoCount)
            .integer(a.kind)
            .integer(a.id * 1024)
            .integer(a.trashed ? 1 : 0);
        // Album 1 is the root folder and has no parent; every other row, the second root included,
        // hangs directly below it.
        if (a.id == 1)
            album.null();
        else
            album.integer(1);
        album.real(created);
        if (a.trashed)
            album.real(created + 3600);
        else
            album.null();
        album.textOrNull(a.title, a.titleMissing)
            .text(uuidFor(0x10000000ull + static_cast<std::uint64_t>(a.id)))
            .run();
    }
    const std::string n = std::to_string(e.album);
    Statement member(db, "INSERT INTO Z_" + n + "ASSETS (Z_" + n +
                             "ALBUMS, Z_3ASSETS, Z_FOK_3ASSETS) VALUES (?,?,?)");
    // Counts separately for each album, starting from 0, so an album's members get 1024, 2048 and
    // so on in the order of their ids.
    std::map<std::int64_t, std::int64_t> order;
    for (const auto& plan : items)
        for (auto albumId : plan.item.albumIds)
            member.integer(albumId).integer(plan.item.id).integer(++order[albumId] * 1024).run();
    // The single list gets the key 1, which the statement below repeats as a fixed value.
    exec(db, "INSERT INTO ZALBUMLIST (Z_PK, Z_ENT, Z_OPT, ZIDENTIFIER, ZNEEDSREORDERINGNUMBER, ZUUID) "
             "VALUES (1, 2, 1, 1, 0, '" +
                 uuidFor(0x20000000ull) + "')");
    Statement listed(db, "INSERT INTO Z_2ALBUMLISTS (Z_2ALBUMLISTS, Z_" + n + "ALBUMS, Z_FOK_" + n +
                             "ALBUMS) VALUES (1,?,?)");
    // Folders and the shared album have other kinds and are not listed; the trashed album has kind
    // 2 and is.
    for (const auto& plan : albums)
        if (plan.album.kind == 2)
            listed.integer(plan.album.id).integer(plan.album.id * 1024).run();
    std::int64_t maxAlbum = 0;
    for (const auto& plan : albums)
        maxAlbum = std::max(maxAlbum, plan.album.id);
    // Updates rows that writeCatalogue must have inserted before, since an update that matches no
    // row would pass without an error. The highest album id is kept with the parent entity,
    // GenericAlbum, and not with Album; entity 2 is the album list and has one row.
    Statement maximum(db, "UPDATE Z_PRIMARYKEY SET Z_MAX = ? WHERE Z_ENT = ?");
    maximum.integer(maxAlbum).integer(e.genericAlbum()).run();
    maximum.integer(1).integer(2).run();
}

void writeCatalogue(sqlite3* db, const Entities& e, std::int64_t maxItem) {
    Statement key(db, "INSERT INTO Z_PRIMARYKEY (Z_ENT, Z_NAME, Z_SUPER, Z_MAX) VALUES (?,?,?,?)");
    int ent = 0;
    // The numbers come from counting along the table, which is why its order decides them.
    for (const auto& [name, super] : entityTable(e)) {
        ++ent;
        // Assets and their attributes share their ids and so their maximum, and the two keywords
        // below account for the 2. The albums start at 0 here and are corrected by writeAlbums.
        const std::int64_t max = ent == assetEntity || ent == 1 ? maxItem : (ent == e.keyword() ? 2 : 0);
        key.integer(ent).text(name).integer(super).integer(max).run();
    }
    exec(db, "INSERT INTO Z_METADATA (Z_VERSION, Z_UUID, Z_PLIST) VALUES (1, '" + uuidFor(0x30000000ull) +
                 "', NULL)");
    exec(db, "INSERT INTO ZKEYWORD (Z_PK, Z_ENT, Z_OPT, ZTITLE, ZUUID) VALUES (1, " +
                 std::to_string(e.keyword()) + ", 1, 'playa', '" + uuidFor(0x40000001ull) + "'), (2, " +
                 std::to_string(e.keyword()) + ", 1, 'montaña', '" + uuidFor(0x40000002ull) + "')");
    // Ties items 1 and 3 to 'playa' and item 2 to 'montaña'. The schema declares no foreign keys,
    // so these rows may come before the items they refer to.
    exec(db, "INSERT INTO Z_1KEYWORDS VALUES (1, 1), (2, 2), (3, 1)");
}

} // namespace

const std::vector<std::string>& iosVersions() {
    // The layouts meant for iteration. albumEntityFor also accepts "17", which has the same album
    // entity as "16".
    static const std::vector<std::string> versions{"14", "15", "16", "17.6", "18", "26"};
    return versions;
}

int albumEntityFor(const std::string& iosVersion) {
    static const std::map<std::string, int> entities{{"14", 26},   {"15", 27}, {"16", 28}, {"17", 28},
                                                     {"17.6", 29}, {"18", 30}, {"26", 33}};
    // The text has to match exactly: "17.6" is found, while "17.5" throws instead of falling back
    // to a neighbour.
    const auto found = entities.find(iosVersion);
    if (found == entities.end())
        throw std::runtime_error("unknown iOS layout: " + iosVersion);
    return found->second;
}

Library generate(const fs::path& mediaFolder, const Options& options) {
    // Comes first so that an unknown version throws before anything on disk is deleted.
    const Entities entities{albumEntityFor(options.iosVersion)};
    std::vector<AlbumPlan> albums;
    std::vector<ItemPlan> items;
    addStandardLibrary(albums, items, entities, options.oddValues);
    if (options.liveAndCloud)
        addLiveAndCloudItems(albums, items, entities);
    // Taken between the two steps: items before this point are encoded individually, those after
    // it mostly copied from templates.
    const std::size_t standardCount = items.size();
    addGeneratedItems(albums, items, entities, options.itemCount);
    countAlbums(albums, items);

    std::error_code ec;
    // Removes an earlier database together with its log; otherwise creating the tables would fail
    // because they exist. Other content of the media folder stays.
    fs::remove_all(mediaFolder / "PhotoData", ec);
    fs::remove_all(mediaFolder / "DCIM", ec);
    fs::create_directories(mediaFolder / "PhotoData");
    writeMedia(mediaFolder, items, standardCount);

    const fs::path databasePath = mediaFolder / "PhotoData" / "Photos.sqlite";
    {
        Database db = openDatabase(databasePath);
        // Must precede BEGIN, since the journal mode cannot change inside a transaction. Turning
        // synchronous off spares the waits for the disk, at the price of durability in a power
        // cut.
        exec(db.get(), "PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF;");
        keepLogOnClose(db.get());
        // One transaction for the schema and all items, as a commit for each row would make large
        // libraries slow.
        exec(db.get(), "BEGIN");
        exec(db.get(), schema(entities, options.oddValues));
        // Ids ascend along the list, so the last item has the highest.
        writeCatalogue(db.get(), entities, items.empty() ? 0 : items.back().item.id);
        writeItems(db.get(), items);
        // The checkpoint that follows has to come after this commit, because SQLite does not run
        // one inside an open write transaction.
        exec(db.get(), "COMMIT");
        // The items reach the database file; the albums stay in the write-ahead log, so that a copy
        // without its -wal misses them.
        exec(db.get(), "PRAGMA wal_checkpoint(TRUNCATE)");
        // A second transaction after the checkpoint, so its rows exist only in the log. Moving
        // writeAlbums up into the first one would put the albums in the database file.
        exec(db.get(), "BEGIN");
        writeAlbums(db.get(), albums, items, entities);
        exec(db.get(), "COMMIT");
    }

    // The names a query needs for this layout; version 14 gives Z_26ASSETS, Z_26ALBUMS and
    // Z_3ASSETS.
    Library library;
    library.albumEntity = entities.album;
    library.joinTable = "Z_" + std::to_string(entities.album) + "ASSETS";
    library.albumColumn = "Z_" + std::to_string(entities.album) + "ALBUMS";
    library.assetColumn = "Z_" + std::to_string(assetEntity) + "ASSETS";
    // The contents are moved out, so the plans must not be used after this point; the database
    // block above was their last reader.
    for (auto& a : albums)
        library.albums.push_back(std::move(a.album));
    for (auto& i : items)
        library.items.push_back(std::move(i.item));
    return library;
}

void runSql(const fs::path& databasePath, const std::string& sql) {
    Database db = openDatabase(databasePath);
    // The setting is lost with each connection. Without it, closing this one could move the albums
    // from the log into the database file. The SQL runs without a surrounding transaction, so its
    // statements commit one by one unless it brings its own BEGIN.
    keepLogOnClose(db.get());
    exec(db.get(), sql);
}

} // namespace library_generator
