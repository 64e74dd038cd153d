#pragma once
// The transfer manifest of a destination folder: which device item was saved there under which
// file name. One JSON object per folder, kept in a per-user folder, named after the folder's
// canonical path.
//
// Two forms of member live side by side. The first manifests knew items by device path alone:
//   "/DCIM/100APPLE/IMG_0001.HEIC": "IMG_0001.JPG"
// Paths repeat from one iPhone to the next and after a reset, so an item with an identity is
// recorded under that identity, with its path and the device file's size beside the name, and the
// size of the file as it was written into the folder ("written": a JPG made from HEIC is not as
// long as its device file):
//   "uuid:6F1A…": {"path": "/DCIM/100APPLE/IMG_0001.HEIC", "name": "IMG_0001 (2).JPG",
//                  "size": 860716, "written": 512210}
// Records made before "written" was kept have "size" alone, which is the device file's size; a
// record is only ever taken as done while the file under its name has the written size. A reader
// that knows only
// the first form leaves the second out (its keys are no device path, so they never answer a lookup
// by path), and both forms are read back here.

#include "platform.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>
#include <vector>

// One member: the saved file name, and for a record made with the item's identity, the item's
// device path and the device file's size.
struct ManifestRecord {
    QString name;
    QString path;        // empty: a record by device path alone, from before identities were kept
    qint64 size = -1;    // the device file's size; -1 when not known
    qint64 written = -1; // the size of the file saved under name; -1 for a record made before it was kept

    bool operator==(const ManifestRecord&) const = default;
};

// A map from record key to record that keeps its members in insertion order:
// overwriting a key keeps its place, a removed key that comes back goes to the end. Lookups do
// not depend on the size, so a run over a large library stays linear.
class ExportManifest {
public:
    // The saved name of key's record.
    std::optional<QString> value(const QString& key) const;
    std::optional<ManifestRecord> record(const QString& key) const;
    // A record by device path alone (the first form).
    void set(const QString& key, const QString& value);
    void set(const QString& key, const ManifestRecord& record);
    void remove(const QString& key);
    qsizetype size() const { return _index.size(); }
    // True when an entry other than the one of `key` records `fileName` (letter case aside): that
    // file belongs to another item.
    bool recordedForAnother(const QString& fileName, const QString& key) const;
    QList<QPair<QString, QString>> entries() const;

    // The JSON object, one member per entry, indented by two spaces.
    QByteArray toJson() const;
    // The members of a JSON object in either form, in order; members of any other shape are left
    // out. Anything that is not a well-formed JSON object gives an empty manifest.
    static ExportManifest fromJson(const QByteArray& text);
    // The same, telling a text that is not a well-formed JSON object apart (none).
    static std::optional<ExportManifest> parse(const QByteArray& text);

private:
    struct Entry {
        QString key;
        ManifestRecord record;
        bool live = true;
    };
    void compact();
    void countName(const QString& value, int change);

    std::vector<Entry> _entries;
    QHash<QString, qsizetype> _index; // key -> position in _entries of its live entry
    QHash<QString, int> _nameUses;    // case-folded recorded name -> how many live entries record it
};

namespace export_manifest {

// The per-user folder of the manifests: dataFolder/Tessarin/manifests with the system's separator.
QString manifestFolder(const QString& perUserDataFolder);

// The destination folder as an absolute path: a relative one is put after currentFolder and the
// separator; nothing else is changed (no trailing separator dropped, no link resolved).
QString absoluteDestination(const QString& destination, const QString& currentFolder);

// The destination folder as the file system knows it: absolute, with symbolic links, ".", ".."
// and a trailing separator resolved (and on Windows the letter case the folder was made with), so
// that every spelling of one folder gives one manifest and one lock. A folder that does not exist
// yet gives its absolute path.
QString canonicalDestination(const QString& destination, const QString& currentFolder);

// The manifest file name of an absolute destination path: the lower-cased path as UTF-8 in
// URL-safe Base64, "=" turned into "_", then ".json". The path is lower-cased only where the file
// system folds letter case (Windows): on Linux "Fotos" and "fotos" are two folders. A name that would pass
// the 255 characters one path component may hold on Windows is "sha256." plus the hex SHA-256 of the same
// bytes, then ".json" (the Base64 alphabet has no ".", so the two forms never meet).
QString manifestFileName(const QString& absoluteDestination, platform::Os os = platform::currentOs());

// The older manifest kept inside the destination folder itself.
QString legacyManifestPath(const QString& destination);

// The temporary file a write goes through.
QString temporaryPath(const QString& manifestFile);

// The manifest file of destination (by its canonical path), with the manifests folder created
// (failures of that reach the caller). When there is none yet, the one kept under the name of the
// path as given (before names were made from canonical paths) is moved there, or else the older
// manifest inside the destination; an older manifest inside the destination is deleted when the
// folder has a manifest. On Linux, a manifest kept under the lower-cased path's name (before letter
// case was kept there) is copied, not moved: "Fotos" and "fotos" may both have written into it;
// the copy holds only the records made with an identity.
// Failures of those moves are ignored.
QString prepareManifestFile(const QString& manifestsFolder, const QString& destination,
                            const QString& currentFolder);

// The manifest in a file; a missing file reads as an empty manifest. A file that is there but
// cannot be read fails with a Spanish message (AppException); a malformed one is moved aside to
// "<file>.malformed-<UTC time>" (numbered when that is taken; the newest few such copies of each
// manifest stay) and reads as empty.
ExportManifest readManifest(const QString& manifestFile);

// Where a malformed manifest is kept aside: a name that is not taken yet.
QString asidePath(const QString& manifestFile, const QDateTime& when);

// Writes the whole manifest through the temporary file, flushed to disk, which then takes the
// manifest's place in one step. Failures reach the caller.
void writeManifest(const QString& manifestFile, const ExportManifest& manifest);

} // namespace export_manifest
