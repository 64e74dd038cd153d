/*
 * Keeps two yes-or-no choices as a JSON object in one file. load starts from the defaults and
 * overwrites them with what the file holds; save makes the folder, writes a work file and renames
 * it into place. Both swallow the exceptions raised on the way, so a caller is not told that
 * reading or writing failed.
 */
#include "export_choices.h"

#include "export_files.h"
#include "on_disk_names.h"
#include "platform.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>

namespace export_choices {

namespace {

const QString includeEditsKey = QStringLiteral("includeEdits");
const QString dateFoldersKey = QStringLiteral("dateFolders");

} // namespace

QString choicesFile(const QString& perUserDataFolder) {
    return platform::join(platform::join(perUserDataFolder, on_disk_names::dataFolder()),
                          QStringLiteral("export_choices.json"));
}

QString defaultFile() {
    return choicesFile(
        platform::perUserDataFolder(QProcessEnvironment::systemEnvironment(), QDir::currentPath()));
}

ExportChoices load(const QString& file) {
    ExportChoices choices;
    try {
        // Text that does not parse gives an empty object, and a missing or non-boolean value gives
        // false, all without an exception.
        const QJsonObject object = QJsonDocument::fromJson(export_files::readFile(file)).object();
        choices.includeEdits = object.value(includeEditsKey).toBool(false);
        choices.dateFolders = object.value(dateFoldersKey).toBool(false);
    } catch (...) {
        // No file yet, or one that cannot be read: the defaults.
    }
    return choices;
}

void save(const QString& file, const ExportChoices& choices) {
    try {
        export_files::createFolder(QFileInfo(file).absolutePath());
        const QString work = file + QStringLiteral(".tmp");
        QJsonObject object;
        object.insert(includeEditsKey, choices.includeEdits);
        object.insert(dateFoldersKey, choices.dateFolders);
        // Flushed before the rename, so the final name is not given to half-written choices.
        export_files::writeFileFlushed(work, QJsonDocument(object).toJson());
        export_files::renameFile(work, file);
    } catch (...) {
        // Kept for this start only.
    }
}

} // namespace export_choices
