/*
 * Keeps the listed albums, the ids of the ticked ones and the folder names that tell equal titles
 * apart, and serves them to the view by role. show() replaces everything in one model reset, while
 * update() falls back to it only when ids, titles or order differ. Ticks are stored by album id
 * rather than by row, which lets them survive a new order.
 */
#include "album_list_model.h"

#include "album_folders.h"

#include <algorithm>

int AlbumListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

QVariant AlbumListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= count())
        return {};
    const PhotoAlbum& album = _albums[index.row()];
    switch (role) {
    case AlbumIdRole:
        return album.id;
    case TitleRole:
        return album.title;
    case PhotoCountRole:
        return album.photoCount;
    case VideoCountRole:
        return album.videoCount;
    case ItemCountRole:
        return album.count;
    case SelectedRole:
        return _selected.contains(album.id);
    case SharedTitleFolderRole:
        return _sharedTitleFolders.value(album.id);
    default:
        return {};
    }
}

QHash<int, QByteArray> AlbumListModel::roleNames() const {
    return {{AlbumIdRole, "albumId"},
            {TitleRole, "title"},
            {PhotoCountRole, "photoCount"},
            {VideoCountRole, "videoCount"},
            {ItemCountRole, "itemCount"},
            {SelectedRole, "selected"},
            {SharedTitleFolderRole, "sharedTitleFolder"}};
}

void AlbumListModel::show(QList<PhotoAlbum> albums, const QSet<qint64>& selected) {
    const int before = count();
    beginResetModel();
    _albums = std::move(albums);
    _selected.clear();
    for (const PhotoAlbum& album : _albums)
        if (selected.contains(album.id))
            _selected.insert(album.id);
    // Titles are compared without outer spaces and without regard to case: "Viaje " and "viaje"
    // count as 2 of the same, so both albums get a folder name, while a title found once gets
    // none.
    QHash<QString, int> titles;
    for (const PhotoAlbum& album : _albums)
        ++titles[album.title.trimmed().toCaseFolded()];
    const QHash<qint64, QString> folders = album_folders::folderNames(_albums);
    _sharedTitleFolders.clear();
    for (const PhotoAlbum& album : _albums)
        if (titles.value(album.title.trimmed().toCaseFolded()) > 1)
            _sharedTitleFolders.insert(album.id, folders.value(album.id));
    endResetModel();
    if (count() != before)
        emit countChanged();
}

void AlbumListModel::update(QList<PhotoAlbum> albums) {
    const bool sameRows =
        albums.size() == _albums.size() && std::equal(albums.cbegin(), albums.cend(), _albums.cbegin(),
                                                      [](const PhotoAlbum& a, const PhotoAlbum& b) {
                                                          return a.id == b.id && a.title == b.title;
                                                      });
    if (!sameRows) {
        // A copy is needed: show() clears _selected before it reads the ids it was given, so
        // passing the member itself would lose the ticks.
        const QSet<qint64> kept = _selected;
        show(std::move(albums), kept);
        return;
    }
    for (int row = 0; row < count(); ++row) {
        PhotoAlbum& shown = _albums[row];
        const PhotoAlbum& read = albums.at(row);
        if (shown.count == read.count && shown.photoCount == read.photoCount &&
            shown.videoCount == read.videoCount)
            continue;
        // The whole album is taken over, but only the count roles are announced, since id and
        // title are known to be equal here.
        shown = read;
        emit dataChanged(index(row), index(row), {PhotoCountRole, VideoCountRole, ItemCountRole});
    }
}

void AlbumListModel::clear() {
    show({});
}

void AlbumListModel::clearSelection() {
    // The set is emptied before any signal goes out, so a view that reads SelectedRole in response
    // already gets false.
    const QSet<qint64> was = std::exchange(_selected, {});
    for (int row = 0; row < count(); ++row)
        if (was.contains(_albums[row].id))
            emit dataChanged(index(row), index(row), {SelectedRole});
}

bool AlbumListModel::toggle(qint64 albumId) {
    for (int row = 0; row < count(); ++row) {
        if (_albums[row].id != albumId)
            continue;
        // remove() returns false when the id was not ticked, and only then is it inserted.
        if (!_selected.remove(albumId))
            _selected.insert(albumId);
        emit dataChanged(index(row), index(row), {SelectedRole});
        return true;
    }
    return false;
}

QList<PhotoAlbum> AlbumListModel::selectedAlbums() const {
    QList<PhotoAlbum> selected;
    // Walks the albums rather than the set, because a QSet has no dependable order.
    for (const PhotoAlbum& album : _albums)
        if (_selected.contains(album.id))
            selected << album;
    return selected;
}
