#pragma once
// The folder each album is kept in under the destination folder. One rule for every export of an
// album, so the same album always lands in the same folder with the same manifest, whichever
// other albums are exported with it and however it is exported.

#include "photo_album.h"

#include <QHash>
#include <QList>
#include <QString>

namespace album_folders {

// An album title made into one folder name that Windows accepts and that stays inside its parent:
// trimmed, the characters <>:"/\|?* and control characters replaced by "_", trailing dots and
// spaces removed, "Álbum" when nothing is left, and "_" put in front of a reserved device name
// ("NUL", "CON.x").
QString _safeFolderName(const QString& title);

// The folder name of every album of the device's album list, by album id. Albums are named in
// id order; an album whose safe name an earlier album already took (letter case aside) gets the
// first free "name (k)", k from 2. So the oldest album keeps the plain name, and neither the
// albums ticked nor an album created later moves an existing album's folder.
QHash<qint64, QString> folderNames(const QList<PhotoAlbum>& albums);

} // namespace album_folders
