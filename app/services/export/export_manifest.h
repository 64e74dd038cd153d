#pragma once
// The transfer manifest of a destination folder: which device item (by device path) was saved
// there under which file name. One JSON object per folder, kept in a per-user folder, named after
// the folder's absolute path.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>
#include <vector>

// A map from device path to saved file name that keeps its members in insertion order:
// overwriting a key keeps its place, a removed key that comes back goes to the end. Lookups do
// not depend on the size, so a run over a large library stays linear.
class ExportManifest {
public:
    std::optional<QString> value(const QString& key) const;
    void set(const QString& key, const QString& value);
    void remove(const QString& key);
    qsizetype size() const { return _index.size(); }
    // True when an entry other than the one of `key` records `fileName` (letter case aside): that
    // file belongs to another item.
    bool recordedForAnother(const QString& fileName, const QString& key) const;
    QList<QPair<QString, QString>> entries() const;

    // The JSON object, one member per entry, indented by two spaces.
    QByteArray toJson() const;
    // The string members of a JSON object, in order; members of any other type are left out.
    // Anything that is not a well-formed JSON object gives an empty manifest.
    static ExportManifest fromJson(const QByteArray& text);

private:
    struct Entry {
        QString key;
        QString value;
        bool live = true;
    };
    void compact();
    void countName(const QString& value, int change);

    std::vector<Entry> _entries;
    QHash<QString, qsizetype> _index; // key -> position in _entries of its live entry
    QHash<QString, int> _nameUses;    // lower-cased recorded name -> how many live entries record it
};

namespace export_manifest {

// The per-user folder of the manifests: dataFolder/Tessarin/manifests with the system's separator.
QString manifestFolder(const QString& perUserDataFolder);

// The destination folder as an absolute path: a relative one is put after currentFolder and the
// separator; nothing else is changed (no trailing separator dropped, no link resolved).
QString absoluteDestination(const QString& destination, const QString& currentFolder);

// The manifest file name of an absolute destination path: the lower-cased path as UTF-8 in
// URL-safe Base64, "=" turned into "_", then ".json". A name that would pass the 255 characters
// one path component may hold on Windows is "sha256." plus the hex SHA-256 of the same bytes,
// then ".json" (the Base64 alphabet has no ".", so the two forms never meet).
QString manifestFileName(const QString& absoluteDestination);

// The older manifest kept inside the destination folder itself.
QString legacyManifestPath(const QString& destination);

// The temporary file a write goes through.
QString temporaryPath(const QString& manifestFile);

// The manifest file of destination, with the manifests folder created (failures of that reach
// the caller). An older manifest inside the destination is moved there when the folder has no
// manifest yet, and deleted when it has one; failures of that move are ignored.
QString prepareManifestFile(const QString& manifestsFolder, const QString& destination,
                            const QString& currentFolder);

// The manifest in a file; a missing, unreadable or malformed file reads as an empty manifest.
ExportManifest readManifest(const QString& manifestFile);

// Writes the whole manifest through the temporary file, flushed to disk, which then takes the
// manifest's place in one step. Failures reach the caller.
void writeManifest(const QString& manifestFile, const ExportManifest& manifest);

} // namespace export_manifest
