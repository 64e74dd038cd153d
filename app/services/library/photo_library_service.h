#pragma once
// The local snapshot of the device's photo database, kept fresh and repaired when needed, and the
// queries that list albums and items from it.

#include "iphone_service.h"
#include "photo_album.h"
#include "photo_asset.h"
#include "turn_queue.h"

#include <QElapsedTimer>
#include <QHashFunctions>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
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
    void setRereadInterval(std::chrono::milliseconds interval) { _rereadInterval = interval; }
    // The pause before a whole copy is made again because the phone wrote its library while it
    // was copied, times the copies made so far; 1 s unless set.
    void setStillPause(std::chrono::milliseconds pause) { _stillPause = pause; }
    // How many whole copies are tried before a phone that never holds still fails the load.
    static constexpr int wholeCopyAttempts = 3;
    // What that failure says.
    static QString libraryMovedText();
    QCoro::Task<> close();

    // Told how far a whole copy of the device database has come, on this thread, a few times a
    // second while it runs: the bytes copied so far and the database's size as the device gave it
    // before the copy (0 when unknown); once more with both 0 when the copy ended, however.
    using CopyProgress = std::function<void(qint64 copied, qint64 total)>;
    void setCopyProgress(CopyProgress progress) { _copyProgress = std::move(progress); }
    // For a device that went away: the device work under way (a copy of its database) is ended
    // now rather than when the tools notice, and fails, leaving no partial copy in use.
    void abandonDeviceWork();

    QCoro::Task<QList<PhotoAlbum>> getAlbums(QString udid);
    // The items, with the optional details the database has (Live Photos, capture moments, items
    // kept only in iCloud). Items are what an export copies, so they are read only from a snapshot
    // the device has just confirmed as its current library: one whose signature is unknown (a copy
    // cached by an earlier start without its kept signature) or that the device has changed since
    // is brought up to date first.
    QCoro::Task<QList<PhotoAsset>> getAssetsForAlbum(QString udid, qint64 albumId);
    QCoro::Task<QList<PhotoAsset>> getAllAssets(QString udid);

private:
    // Size and modification time of one device file, exactly as afcclient reports them.
    struct _RemoteFileSignature {
        qint64 size = -1;
        qint64 mtime = -1;
        // A companion file whose attributes could not be read.
        static _RemoteFileSignature missing() { return {}; }
        bool operator==(const _RemoteFileSignature&) const = default;
        friend size_t qHash(const _RemoteFileSignature& signature, size_t seed = 0) noexcept {
            return qHashMulti(seed, signature.size, signature.mtime);
        }
    };
    // "db" and "wal", each mapped to its file's signature.
    using LibrarySignature = QMap<QString, _RemoteFileSignature>;

    // A unit of work on the open database; it runs on a worker thread, never on this one.
    template <typename T> using Query = std::function<T(SqliteDatabase&)>;

    // The cache folder of the device the snapshot is for (each iPhone has a snapshot of its own),
    // and the folder that holds every device's.
    QString _cacheDirectory() const;
    QString _cacheRoot() const;
    QString _databasePath() const;
    QString _walPath() const;
    QString _shmPath() const;
    // The device signature the snapshot's files were copied at, kept beside them so that a later
    // start can still catch up with the log alone; with the local files' sizes and times, so that
    // it is never taken for files changed since.
    QString _signaturePath() const;
    // Writes _librarySignature there, whole or not at all; nothing when there is none.
    void _saveSignature() const;
    // The kept signature, or none when there is none, it cannot be read or the files moved since.
    std::optional<LibrarySignature> _loadSignature() const;
    // The device tools bound to the snapshot's device. The same service is handed out until the
    // device changes, so the snapshot's copy and the reading after it, and the three questions of
    // each change check, share one connection to the iPhone where the tools offer one.
    IphoneService _device();

    QCoro::Task<> _prepareDatabase(QString udid);
    QCoro::Task<> _openDatabase();
    // Copies the device database again unless the device confirms the open snapshot as current.
    QCoro::Task<> _confirmSnapshot(QString udid);
    // Brings the open snapshot up to `current` by copying the device's log alone: true when done;
    // false when the log shows that the main file changed as well (the log was started again, or
    // the main file's signature moved meanwhile), with the snapshot left as it was.
    QCoro::Task<bool> _catchUpWithLog(LibrarySignature current);
    // Puts the held log, up to its last whole transaction, with the device log's bytes after that
    // into the log's work file: true when done. False, with nothing written, where that is not
    // sound (the device log shrank or was started again, the held one has no valid header) or not
    // cheaper (the device tools copy whole files only), or when a read failed.
    QCoro::Task<bool> _appendToLog(LibrarySignature current);
    // Replaces the snapshot by a whole copy of the device database that is one moment of the
    // phone: the device's signature is read before the copy and again after it, over the same
    // connection, and the copy stands only when the main file held still in between. Otherwise it
    // is made again, a few times, after a short pause; a phone that never holds still fails with
    // libraryMovedText() and leaves the snapshot held so far as it was. The signature read before
    // is kept for the copy only when the one after confirms it; without either none is kept.
    QCoro::Task<> _copyWholeDatabase(QString udid);
    // Whether a copy made between these two readings is one state of the library.
    static bool _sameMoment(const LibrarySignature& before, const LibrarySignature& after);
    // The snapshot every device shared before each had its own: never opened again.
    void _removeSharedSnapshot();
    // Copies the database and its log under their work names; answers the device paths of the
    // companion files that could not be copied. databaseSize: the device database's size, for the
    // progress of the copy.
    QCoro::Task<QStringList> _downloadDatabase(qint64 databaseSize = 0);
    // The copies under their work names take the snapshot's place; or they are thrown away.
    void _installDownload(const QStringList& notCopied);
    void _removeDownload();
    // A signature may stand for the snapshot only when every companion the device has was copied.
    static bool _describesCopy(const LibrarySignature& signature, const QStringList& companionsNotCopied);
    QCoro::Task<> _close();
    QCoro::Task<std::optional<_RemoteFileSignature>> _getRemoteFileSignature(QString devicePath);
    // after: whether the connection the questions went over is ended once they are answered (so
    // for a change check) or kept for a copy that follows at once.
    enum class SessionAfter { Ended, Kept };
    QCoro::Task<std::optional<LibrarySignature>>
    _readRemoteLibrarySignature(SessionAfter after = SessionAfter::Ended);
    static bool _sameLibrarySignature(const LibrarySignature& a, const LibrarySignature& b);
    static bool _isMalformedDatabaseError(const std::exception_ptr& failure);
    QCoro::Task<> _recoverMalformedDatabase(QString udid, int attempt);
    void _deleteLocalDatabaseFiles();
    enum class Freshness { AsCached, Confirmed };
    template <typename T>
    QCoro::Task<T> _runQueryWithRecovery(QString udid, Query<T> query,
                                         Freshness freshness = Freshness::AsCached);

    // Value conversions of database values; neither ever fails.
    static qint64 _asInt(const QVariant& value);
    static QString _asString(const QVariant& value);

    IphoneService _iphoneService;
    std::optional<IphoneService> _boundDevice;
    // Shared with the worker that is using it, so that it outlives a task still running there.
    std::shared_ptr<SqliteDatabase> _database;
    std::optional<QString> _udid;
    std::optional<LibrarySignature> _librarySignature;
    std::optional<LibrarySignature> _pendingSignature;
    QString _cacheFolder;
    TurnQueue _turns;
    std::chrono::milliseconds _rereadInterval{10'000};
    std::chrono::milliseconds _stillPause{1'000};
    // Since refreshIfChanged last re-read the device library; invalid before it first did.
    QElapsedTimer _sinceReread;
    CopyProgress _copyProgress;
};
