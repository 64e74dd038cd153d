/*
 * Keeps a short JSON list of folders, newest first. The file may name folders that are missing
 * now, such as those on an unplugged drive: they are filtered out only on the way to the caller,
 * so they show up again once they are back. remember reads the list, changes it and writes it
 * whole.
 */
#include "recent_destinations.h"

#include "export_files.h"
#include "on_disk_names.h"
#include "platform.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

namespace recent_destinations {

namespace {

QStringList read(const QString& file) {
    // Entries that are not text, are empty or repeat an earlier one are skipped; JSON that is
    // broken or not an array gives an empty list.
    QStringList folders;
    try {
        const QJsonDocument document = QJsonDocument::fromJson(export_files::readFile(file));
        for (const QJsonValue& value : document.array())
            if (value.isString() && !value.toString().isEmpty() && !folders.contains(value.toString()))
                folders << value.toString();
    } catch (...) {
        // No list yet, or one that cannot be read: nothing to offer.
    }
    return folders;
}

QStringList existingOnly(const QStringList& folders) {
    // Only folders that exist count towards kept: of 7 listed with the first 2 gone, the other 5
    // are all returned.
    QStringList existing;
    for (const QString& folder : folders)
        if (QFileInfo(folder).isDir() && existing.size() < kept)
            existing << folder;
    return existing;
}

} // namespace

QString listFile(const QString& perUserDataFolder) {
    return platform::join(platform::join(perUserDataFolder, on_disk_names::dataFolder()),
                          QStringLiteral("recent_destinations.json"));
}

QStringList load(const QString& file) {
    return existingOnly(read(file));
}

std::optional<QString> lastUsed(const QString& file) {
    // The unfiltered list is needed here: load would drop a missing first folder and move the
    // second into its place.
    const QStringList folders = read(file);
    if (folders.isEmpty() || !QFileInfo(folders.constFirst()).isDir())
        return std::nullopt;
    return folders.constFirst();
}

QStringList remember(const QString& file, const QString& folder) {
    QStringList folders = read(file);
    // Removed before it is put in front, so C remembered in A B C D E gives C A B D E, while a new
    // F pushes E out. Folders match by exact text.
    folders.removeAll(folder);
    folders.prepend(folder);
    while (folders.size() > kept)
        folders.removeLast();
    try {
        export_files::createFolder(QFileInfo(file).absolutePath());
        // The list is replaced only by the rename, once the new text is whole; an error before
        // that skips the rename.
        const QString work = file + QStringLiteral(".tmp");
        export_files::writeFileFlushed(work, QJsonDocument(QJsonArray::fromStringList(folders)).toJson());
        export_files::renameFile(work, file);
    } catch (...) {
        // Offered for this run only.
    }
    // Taken from memory, not read back, so the new folder is offered even when the write failed.
    return existingOnly(folders);
}

} // namespace recent_destinations
