#pragma once
// The names Kellora gives to what it keeps on disk. They carry the program's earlier name, Tessarin,
// and stay as they are: manifests, partial files and caches written by earlier versions are then
// still found, so a run continues where an earlier one stopped and nothing half-written is ever
// taken for a finished copy.

#include <QString>

namespace on_disk_names {

// Under the per-user data folder: <this>/manifests holds one manifest per destination folder.
inline QString dataFolder() {
    return QStringLiteral("Tessarin");
}
// The manifest that older versions kept inside the destination folder itself.
inline QString legacyManifestFile() {
    return QStringLiteral(".tessarin_manifest.json");
}
// The end of every work file in a destination folder: a copy under way, or a HEIC original kept
// until its JPG is whole.
inline QString workSuffix() {
    return QStringLiteral(".tessarin.part");
}
inline QString heicSourceWorkSuffix() {
    return QStringLiteral(".heic-source.tessarin.part");
}
// Under the cache folder: the library snapshot.
inline QString libraryCacheFolder() {
    return QStringLiteral("tessarin_photo_library");
}

} // namespace on_disk_names
