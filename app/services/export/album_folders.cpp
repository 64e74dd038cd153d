/*
 * Gives the albums of a list folder names that do not repeat even when letter case is ignored,
 * working on a copy sorted by id so the caller's list keeps its order.
 */
#include "album_folders.h"

#include "export_file_naming.h"

#include <QSet>
#include <algorithm>

namespace album_folders {

QString _safeFolderName(const QString& title) {
    QString name = export_naming::cleanedName(title);
    if (name.isEmpty())
        return QStringLiteral("Álbum");
    if (export_naming::isReservedDeviceName(name))
        name.prepend(QLatin1Char('_'));
    // Room for the number of a clash; the folder itself must be a name the file system takes.
    return export_naming::fittedName(name, 8);
}

QHash<qint64, QString> folderNames(const QList<PhotoAlbum>& albums) {
    QList<PhotoAlbum> byId = albums;
    std::stable_sort(byId.begin(), byId.end(),
                     [](const PhotoAlbum& a, const PhotoAlbum& b) { return a.id < b.id; });
    QHash<qint64, QString> folders;
    QSet<QString> taken;
    for (const PhotoAlbum& album : byId) {
        // A repeated id keeps its first name; otherwise the album would clash with itself.
        if (folders.contains(album.id))
            continue;
        const QString safe = _safeFolderName(album.title);
        QString name = safe;
        // With "Playa" (id 3) and "playa" (id 9), the second becomes "playa (2)".
        for (int k = 2; taken.contains(name.toCaseFolded()); ++k)
            name = safe + QStringLiteral(" (") + QString::number(k) + QLatin1Char(')');
        taken.insert(name.toCaseFolded());
        folders.insert(album.id, name);
    }
    return folders;
}

} // namespace album_folders
