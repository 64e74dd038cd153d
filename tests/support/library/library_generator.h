#pragma once
// Builds a realistic iPhone photo library into a device media area: PhotoData/Photos.sqlite in WAL
// mode (its -wal holding the last transaction, its -shm beside it) with the tables the app reads
// and the ones around them, and the media files under DCIM/1xxAPPLE/ (HEIC with EXIF, JPG, PNG,
// MOV). Plain C++ so that both the test support and the command-line tool can use it.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace library_generator {

struct Options {
    // Photo database layout of this iOS release: "14", "15", "16", "17.6", "18" or "26".
    std::string iosVersion = "26";
    // 0: the standard small library. N > 0: that plus generated items up to N in all.
    int itemCount = 0;
    // Adds stored values of unexpected types: one item's Z_PK stored as text, one video's ZKIND
    // stored as the real 1.0, one album's ZCACHEDCOUNT missing, one album item without a file name.
    bool oddValues = false;
    // Adds what a real library holds beyond plain files, with an album "Momentos" of its own: Live
    // Photos (ZKINDSUBTYPE 2) with their videos beside them under the same stem (one whose video
    // is missing, two of the same name in different folders), items kept only in iCloud (no file
    // on the device; the original marked not available in ZINTERNALRESOURCE, but one not), and
    // capture dates spread over the years 2015 to 2025; in an album "Descargadas" of their own,
    // items the device stores under an identifier (PhotoData/CPLAssets/groupNNN/<UUID>.ext) with
    // their original names in ZADDITIONALASSETATTRIBUTES (one stored under another extension than
    // its original name's, a Live Photo with its video beside it, one without an original name);
    // and edits made on the device (a photo's, a video's, and a Live Photo's with its edited
    // motion) as the device keeps them:
    // PhotoData/Mutations/<folder>/<stem>/Adjustments/FullSizeRender.<extension>.
    bool liveAndCloud = false;
};

struct Item {
    std::int64_t id = 0;
    std::string filename; // empty when filenameMissing
    std::string directory;
    std::string uniformTypeIdentifier;
    std::string uuid;
    int kind = 0; // 0 photo, 1 video, as meant (see kindStoredAsReal)
    bool trashed = false;
    std::vector<std::int64_t> albumIds;
    bool filenameMissing = false;
    bool pkStoredAsText = false;
    bool kindStoredAsReal = false;
    int kindSubtype = 0;              // ZKINDSUBTYPE: 2 for a Live Photo
    std::string liveVideoFile;        // a Live Photo's video file name, in the same folder; else empty
    bool liveVideoMissing = false;    // a Live Photo whose video is not on the device
    bool onlyInCloud = false;         // no file on the device (nor its video)
    bool markedOnlyInCloud = false;   // its original is marked not available on the device
    std::int64_t dateCreatedUnix = 0; // ZDATECREATED as Unix time (whole seconds)
    // ZADDITIONALASSETATTRIBUTES.ZORIGINALFILENAME: the file name itself unless set; NULL when
    // originalFilenameMissing.
    std::string originalFilename;
    bool originalFilenameMissing = false;
    // The rendered edits the device keeps for the item ("FullSizeRender.HEIC", ...); else empty.
    std::vector<std::string> editRenders;
};

struct Album {
    std::int64_t id = 0;
    std::string title; // empty when titleMissing
    bool titleMissing = false;
    int kind = 2;
    bool trashed = false;
    int count = 0; // as stored in ZCACHEDCOUNT (unless countMissing)
    int photoCount = 0;
    int videoCount = 0;
    bool countMissing = false;
};

struct Library {
    std::vector<Album> albums;
    std::vector<Item> items;
    int albumEntity = 0;   // Core Data entity number of albums (n in Z_<n>ASSETS)
    std::string joinTable; // e.g. "Z_33ASSETS"
    std::string albumColumn;
    std::string assetColumn;
};

// The iOS layouts known, oldest first.
const std::vector<std::string>& iosVersions();
// n of the album-to-item table Z_<n>ASSETS for a layout; throws for an unknown one.
int albumEntityFor(const std::string& iosVersion);

// Builds the library into mediaFolder (creating it), replacing PhotoData/ and DCIM/ there.
// Throws std::runtime_error on failure.
Library generate(const std::filesystem::path& mediaFolder, const Options& options = {});

// Runs SQL on a device database and closes it without a checkpoint, so the change stays in the
// -wal file as a device would leave it.
void runSql(const std::filesystem::path& databasePath, const std::string& sql);

} // namespace library_generator
