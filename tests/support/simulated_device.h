#pragma once
// An iPhone as the libimobiledevice tools show it, served by the device simulator from a folder of
// its own, for tests and the demo.
//
// Creating one lays out an executable folder whose tools/libimobiledevice/ holds the simulator
// under the names idevice_id, afcclient and afcsession (and tools/heic/kellora_heic when the
// converter is built), and points the simulator at the device folder through the environment variable
// KELLORA_SIMULATOR_DIR of this process, which child processes inherit.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace testing_support {

// What the fixture generator builds on the device.
struct LibraryOptions {
    // iOS layout of the photo database: "14", "15", "16", "17.6", "18" or "26".
    QString iosVersion = QStringLiteral("26");
    // 0: the standard small library (clashing and unsafe album titles, trash, kinds, real HEIC
    // with EXIF, JPG, PNG, MOV, the same file name in two DCIM folders). N > 0: that plus generated
    // items up to N in all, with small files, for large-library runs.
    int itemCount = 0;
    // Adds stored values of unexpected types: the item with id 12 has its Z_PK stored as the text
    // "12", the video IMG_0012.MOV its ZKIND as the real 1.0, the album "Familia" no ZCACHEDCOUNT,
    // and one item of the second "Viajes" album has no file name.
    bool oddValues = false;
    // Adds what a real library holds beyond plain files: Live Photos with their videos beside
    // them (one whose video is missing), items kept only in iCloud (no file on the device, their
    // original marked not available), and capture dates spread over years.
    bool liveAndCloud = false;
};

// What the generator built, so tests can check answers against it.
struct GeneratedItem {
    qint64 id = 0;
    QString filename;
    QString directory; // as stored, e.g. "DCIM/100APPLE"
    int kind = 0;
    bool trashed = false;
    QList<qint64> albumIds;
    QString uniformTypeIdentifier;
    QString uuid;
    int kindSubtype = 0;            // ZKINDSUBTYPE: 2 for a Live Photo
    QString liveVideoPath;          // device path of a Live Photo's video; empty for other items
    bool liveVideoMissing = false;  // a Live Photo whose video is not on the device
    bool onlyInCloud = false;       // no file on the device
    bool markedOnlyInCloud = false; // the library says its original is not on the device
    qint64 dateCreated = 0;         // ZDATECREATED as Unix time, whole seconds
    QString originalFilename;       // ZORIGINALFILENAME where it differs from filename; else empty
    bool filenameMissing = false;   // ZFILENAME is NULL
    bool pkStoredAsText = false;    // Z_PK holds the text form of id
    bool kindStoredAsReal = false;  // ZKIND holds kind as a real number
    QString remotePath() const;     // "/" + directory + "/" + filename
};
struct GeneratedAlbum {
    qint64 id = 0;
    QString title;
    int kind = 2;
    bool trashed = false;
    bool titleMissing = false; // ZTITLE is NULL
    int count = 0;             // ZCACHEDCOUNT as stored (items in the trash included)
    int photoCount = 0;
    int videoCount = 0;
    bool countMissing = false; // ZCACHEDCOUNT is NULL
    // Listed by the album query: kind 2, not in the trash, a title that is not blank.
    bool listed() const;
};
struct GeneratedLibrary {
    QList<GeneratedAlbum> albums;
    QList<GeneratedItem> items;
    QString joinTable;   // "Z_33ASSETS" on iOS 26
    QString albumColumn; // "Z_33ALBUMS"
    QString assetColumn; // "Z_3ASSETS"

    const GeneratedAlbum* album(qint64 id) const;
    const GeneratedItem* item(qint64 id) const;
    // The items of an album that are not in the trash, by id.
    QList<GeneratedItem> itemsOf(qint64 albumId) const;
};

// A new device starts unplugged, with an empty media area and no faults.
class SimulatedDevice {
public:
    // root: an empty folder owned by the caller (a QTemporaryDir); everything lives below it.
    explicit SimulatedDevice(const QString& root);
    ~SimulatedDevice();

    QString executableFolder() const; // hand this to IphoneService, IPhoneDetector, ...
    QString deviceFolder() const;     // the simulator's own folder
    QString mediaFolder() const;      // the device's media area: PhotoData/, DCIM/
    QString sessionToolPath() const;  // the simulated afcsession
    // Only the one-shot tools stay, as the stock libimobiledevice tools ship: one afcclient run
    // per file.
    void removeSessionTool();
    // Only the session stays: whatever still works was served over it.
    void removeOneShotTool();
    // idevice_id, afcclient and afcsession laid out again, as a new device folder has them.
    void installDeviceTools();

    static constexpr const char* defaultUdid = "00008110-000A1B2C3D4E5F60";
    void plug(const QStringList& udids = {QString::fromLatin1(defaultUdid)});
    void unplug();
    // idevice_id cannot reach the device service: its error text, exit 255 (and afcclient finds no
    // device).
    void setServiceDown(bool down);
    // idevice_id -l answers exactly these bytes with this exit code (for the parsing cases).
    void setDeviceListAnswer(const QByteArray& standardOutput, int exitCode);
    // Whether the attached device lets afcclient in. Untrusted: it has not answered "Trust" yet;
    // locked: it is locked with a passcode. Either way idevice_id still lists it, and every
    // afcclient run prints the 1.4 tool's lockdown error on standard error and ends with 1.
    enum class Trust { Trusted, Untrusted, Locked };
    void setTrust(Trust trust);
    // The name the phone gives ("iPhone de Lucía" unless set), as idevice_id UDID prints it.
    void setDeviceName(const QString& name);

    // Faults of afcclient, per device path. failPath: every afcclient command on that path (get and
    // info) prints standardError on standard error and ends with exitCode, as when the tool cannot
    // reach the device's file service. The copy faults act on get only: an empty local file (exit 0,
    // no message), or the first bytesKept bytes with "Error: Failed to read from file '<path>': MUX
    // error (30)" on standard output and exit 0.
    void failPath(const QString& devicePath, int exitCode, const QString& standardError);
    void zeroByteCopy(const QString& devicePath);
    void truncatedCopy(const QString& devicePath, qint64 bytesKept);
    // A get of this path keeps bytesKept bytes and reports nothing, exit 0: the stock tool when its
    // last write fails on a full disk.
    void shortCopy(const QString& devicePath, qint64 bytesKept);
    // afcclient -u of a device that is not attached waits for it, as the stock 1.4 tool does,
    // instead of failing at once.
    void waitForAbsentDevice();
    // afcclient -v answers as Kellora's own afcclient, which checks every copy's size itself.
    void answerAsOwnTool();
    // After n successful copies (any get that printed no error) the device vanishes, as if
    // unplugged; the rule is then spent, so plug() brings the device back for good.
    void unplugAfterCopies(int n);
    // Every get waits this long before it copies.
    void delayPerCopy(int milliseconds);
    // A get of this path waits, under way, until releaseHeldCopies(); the run is logged at once.
    void holdCopy(const QString& devicePath);
    void releaseHeldCopies();
    void clearFaults();
    // Like failPath, for one afcclient command only ("get" or "info").
    void failCommand(const QString& command, const QString& devicePath, int exitCode,
                     const QString& standardError);

    // Every tool run, oldest first, as "idevice_id -l", "afcclient get <device> <local>",
    // "afcclient info <device>": the device option ("-u UDID") left out, and the question which
    // afcclient it is ("afcclient -v", asked once per program) too. rawLog() keeps both.
    QStringList log() const;
    QStringList rawLog() const;
    int countRuns(const QString& prefix) const;
    void clearLog();

    // Builds a library into the media area (replacing any earlier one).
    GeneratedLibrary generateLibrary(const LibraryOptions& options = {});
    // Device files, by device path ("/DCIM/100APPLE/IMG_0001.JPG").
    void writeFile(const QString& devicePath, const QByteArray& content);
    void removeFile(const QString& devicePath);
    // The local file that backs a device path.
    QString mediaPath(const QString& devicePath) const;
    void setModificationTime(const QString& devicePath, const QDateTime& time);
    // Changes the device database as the phone would: the change lands in Photos.sqlite-wal.
    void executeSql(const QString& sql);

    // The simulator program itself (for tools folders laid out elsewhere, e.g. the demo).
    static QString simulatorProgram();

private:
    QString toolsFolder() const; // where the libimobiledevice tools lie
    QString deviceToolPath(const QString& name) const;
    QString _root;
};

} // namespace testing_support
