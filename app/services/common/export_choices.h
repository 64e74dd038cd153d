#pragma once
// The choices of the main screen that shape every export ("Incluir ediciones"), kept in a small
// file of the per-user data folder so they stay as the person left them from one start to the
// next ("Carpetas por fecha" too). A file that cannot be read gives the defaults; one that cannot be written
// keeps the choice for this start only.

#include <QString>

struct ExportChoices {
    bool includeEdits = false; // each item edited on the device gets its rendered edit beside it
    // The whole collection, and each album's folder when keeping albums, kept in "AAAA/MM"
    // subfolders by capture moment.
    bool dateFolders = false;

    bool operator==(const ExportChoices&) const = default;
};

namespace export_choices {

// The file of the choices under the per-user data folder.
QString choicesFile(const QString& perUserDataFolder);
// The file of this user's data folder.
QString defaultFile();

ExportChoices load(const QString& file);
void save(const QString& file, const ExportChoices& choices);

} // namespace export_choices
