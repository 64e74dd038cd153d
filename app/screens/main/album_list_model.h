#pragma once
// The device's user albums in the library's order, and which of them are ticked. A tick changes one
// row; a new list resets the rows once, keeping the ticks of albums still listed when asked to.

#include "app_export.h"
#include "photo_album.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QSet>
#include <QtQml/qqmlregistration.h>

class KELLORA_APP_EXPORT AlbumListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Held by DetectorScreen")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        AlbumIdRole = Qt::UserRole + 1,
        TitleRole,
        PhotoCountRole,
        VideoCountRole,
        ItemCountRole, // the items an export of the album finds
        SelectedRole,
        // The folder "Conservar álbumes" gives the album, when another listed album has the same
        // title (so the two can be told apart); empty otherwise.
        SharedTitleFolderRole,
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(_albums.size()); }
    const QList<PhotoAlbum>& albums() const { return _albums; }

    // Lists albums, ticking those whose id is in selected; no album ticked by default.
    void show(QList<PhotoAlbum> albums, const QSet<qint64>& selected = {});
    // Takes over the albums of a library read again. The same albums with the same titles in the
    // same order: the list stays as it is and only counts that changed are updated in their rows
    // (ticks, scroll position and focus untouched). Otherwise the list is shown anew, with the
    // albums still listed keeping their ticks.
    void update(QList<PhotoAlbum> albums);
    // No album listed, none ticked.
    void clear();
    // Unticks every album.
    void clearSelection();
    // Ticks or unticks a listed album; false when no album has that id.
    bool toggle(qint64 albumId);

    int selectedCount() const { return int(_selected.size()); }
    const QSet<qint64>& selectedIds() const { return _selected; }
    // The ticked albums, in list order.
    QList<PhotoAlbum> selectedAlbums() const;

signals:
    void countChanged();

private:
    QList<PhotoAlbum> _albums;
    QSet<qint64> _selected;
    QHash<qint64, QString> _sharedTitleFolders;
};
