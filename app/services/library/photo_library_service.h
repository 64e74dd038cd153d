#pragma once
// The albums and items of the attached iPhone's photo library, read from the local snapshot of its
// database (see LibrarySnapshot), which is prepared, confirmed and repaired here around each query.

#include "iphone_service.h"
#include "library_snapshot.h"
#include "photo_album.h"
#include "photo_asset.h"
#include "turn_queue.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <chrono>
#include <exception>
#include <functional>
#include <qcoro/qcorotask.h>

class SqliteDatabase;

class PhotoLibraryService {
public:
    // cacheFolder: the folder that holds the snapshot's cache folder; empty means the per-user
    // cache folder of this system. Tests pass one of their own.
    explicit PhotoLibraryService(IphoneService iphoneService = IphoneService(), QString cacheFolder = {});
    ~PhotoLibraryService();
    PhotoLibraryService(const PhotoLibraryService&) = delete;
    PhotoLibraryService& operator=(const PhotoLibraryService&) = delete;

    // Makes SQLite ready for use in this process; repeating it is harmless.
    void initialize();

    // Every operation below waits until those called before it have ended: two loads or a load
    // and a refresh never copy into the cache at the same time.

    // True when the snapshot was brought up to the device's library and reopened. Only the
    // database and its log count as a change (the shared-memory index is rebuilt here from the
    // log); a grown log alone is copied alone, the whole database only when its main file
    // changed. Within the re-read interval after the last re-read made here the device is not
    // even asked.
    // Fails with DeviceAccessRefused when the iPhone refuses the tools (not trusted yet, or
    // locked).
    QCoro::Task<bool> refreshIfChanged(QString udid);
    // How long after a re-read refreshIfChanged answers false without asking the device; 10 s
    // unless set.
    void setRereadInterval(std::chrono::milliseconds interval) { _snapshot.setRereadInterval(interval); }
    // The pause before a whole copy is made again because the phone wrote its library meanwhile.
    void setStillPause(std::chrono::milliseconds pause) { _snapshot.setStillPause(pause); }
    QCoro::Task<> close();

    // Told how far a whole copy of the device database has come, on this thread, a few times a
    // second while it runs: the bytes copied so far and the database's size as the device gave it
    // before the copy (0 when unknown); once more with both 0 when the copy ended, however.
    using CopyProgress = LibrarySnapshot::CopyProgress;
    void setCopyProgress(CopyProgress progress) { _snapshot.setCopyProgress(std::move(progress)); }
    // For a device that went away: the device work under way (a copy of its database) is ended
    // now rather than when the tools notice, and fails, leaving no partial copy in use.
    void abandonDeviceWork() { _snapshot.abandonDeviceWork(); }

    QCoro::Task<QList<PhotoAlbum>> getAlbums(QString udid);
    // The items, with the optional details the database has (Live Photos, capture moments, items
    // kept only in iCloud). Items are what an export copies, so they are read only from a snapshot
    // the device has just confirmed as its current library: one whose signature is unknown (a copy
    // cached by an earlier start without its kept signature) or that the device has changed since
    // is brought up to date first. A phone that writes its library during every copy fails the
    // read with LibrarySnapshot::libraryMovedText().
    QCoro::Task<QList<PhotoAsset>> getAssetsForAlbum(QString udid, qint64 albumId);
    QCoro::Task<QList<PhotoAsset>> getAllAssets(QString udid);

private:
    // A unit of work on the open database; it runs on a worker thread, never on this one.
    template <typename T> using Query = std::function<T(SqliteDatabase&)>;

    QCoro::Task<> _prepareDatabase(QString udid);
    static bool _isMalformedDatabaseError(const std::exception_ptr& failure);
    QCoro::Task<> _recoverMalformedDatabase(QString udid, int attempt);
    enum class Freshness { AsCached, Confirmed };
    template <typename T>
    QCoro::Task<T> _runQueryWithRecovery(QString udid, Query<T> query,
                                         Freshness freshness = Freshness::AsCached);

    // Value conversions of database values; neither ever fails.
    static qint64 _asInt(const QVariant& value);
    static QString _asString(const QVariant& value);

    LibrarySnapshot _snapshot;
    TurnQueue _turns;
};
