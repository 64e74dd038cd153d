#pragma once
// The local snapshot of the device's photo database, kept fresh and repaired when needed, and the
// queries that list albums and items from it.

#include "iphone_service.h"
#include "photo_album.h"
#include "photo_asset.h"

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

class PhotoLibraryService {
public:
    // cacheFolder: the folder that holds the snapshot's cache folder; empty means the per-user
    // cache folder of this system. Tests pass one of their own.
    explicit PhotoLibraryService(IphoneService iphoneService = IphoneService(), QString cacheFolder = {});
    ~PhotoLibraryService();
    PhotoLibraryService(const PhotoLibraryService&) = delete;
    PhotoLibraryService& operator=(const PhotoLibraryService&) = delete;

    // True when the snapshot was replaced by a fresh copy and reopened.
    QCoro::Task<bool> refreshIfChanged(QString udid);
    QCoro::Task<> close();

    QCoro::Task<QList<PhotoAlbum>> getAlbums(QString udid);
    QCoro::Task<QList<PhotoAsset>> getAssetsForAlbum(QString udid, qint64 albumId);
    QCoro::Task<QList<PhotoAsset>> getAllAssets(QString udid);

    // The remaining members are filled in with the snapshot lifecycle.
};
