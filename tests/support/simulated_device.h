#pragma once
// An iPhone as the libimobiledevice tools show it, served by the device simulator from a folder of
// its own, for tests and the demo.
//
// Creating one lays out an executable folder whose tools/libimobiledevice/ holds the simulator
// under the names idevice_id and afcclient (and tools/heic/kellora_heic when the converter is
// built), and points the simulator at the device folder through the environment variable
// KELLORA_SIMULATOR_DIR of this process, which child processes inherit.

#include <QByteArray>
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
};

// What the generator built, so tests can check answers against it.
struct GeneratedItem {
    qint64 id = 0;
    QString filename;
    QString directory; // as stored, e.g. "DCIM/100APPLE"
    int kind = 0;
    bool trashed = false;
    QList<qint64> albumIds;
};
struct GeneratedAlbum {
    qint64 id = 0;
    QString title;
    int kind = 2;
    bool trashed = false;
};
struct GeneratedLibrary {
    QList<GeneratedAlbum> albums;
    QList<GeneratedItem> items;
};

class SimulatedDevice {
public:
    // root: an empty folder owned by the caller (a QTemporaryDir); everything lives below it.
    explicit SimulatedDevice(const QString& root);
    ~SimulatedDevice();

    QString executableFolder() const; // hand this to IphoneService, IPhoneDetector, ...
    QString deviceFolder() const;     // the simulator's own folder
    QString mediaFolder() const;      // the device's media area: PhotoData/, DCIM/

    static constexpr const char* defaultUdid = "00008110-000A1B2C3D4E5F60";
    void plug(const QStringList& udids = {QString::fromLatin1(defaultUdid)});
    void unplug();
    // idevice_id cannot reach the device service: its error text, exit 255.
    void setServiceDown(bool down);
    // idevice_id -l answers exactly these bytes with this exit code (for the parsing cases).
    void setDeviceListAnswer(const QByteArray& standardOutput, int exitCode);

    // Faults of afcclient, per device path.
    void failPath(const QString& devicePath, int exitCode, const QString& standardError);
    void zeroByteCopy(const QString& devicePath);
    void truncatedCopy(const QString& devicePath, qint64 bytesKept);
    // After n successful copies the device vanishes (as if unplugged).
    void unplugAfterCopies(int n);
    void delayPerCopy(int milliseconds);
    void clearFaults();

    // Every tool run, oldest first, as "idevice_id -l", "afcclient get <device> <local>",
    // "afcclient info <device>".
    QStringList log() const;
    int countRuns(const QString& prefix) const;
    void clearLog();

    // Builds a library into the media area (replacing any earlier one).
    GeneratedLibrary generateLibrary(const LibraryOptions& options = {});
    // Device files, by device path ("/DCIM/100APPLE/IMG_0001.JPG").
    void writeFile(const QString& devicePath, const QByteArray& content);
    void removeFile(const QString& devicePath);

private:
    QString _root;
};

} // namespace testing_support
