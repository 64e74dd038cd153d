#pragma once
// The local copy of one iPhone's photo database (the snapshot), kept in a cache folder of its own
// per device, and the rules that keep it a true picture of the phone's library:
// - A whole copy is one moment of the phone: the device's signature (size and time of the main
//   file and of its log) is read before the copy and again after it, over one connection; the
//   copy stands only when the main file held still in between, else it is made again, and a
//   phone that never holds still fails with libraryMovedText(). No copy is used that was not
//   whole: files land under work names and take their final names once both are copied.
// - A signature describes a copy only when read before it and confirmed after it; it is kept
//   beside the snapshot, so that a later start can confirm the snapshot without a copy. Without
//   one none is kept, and the next check copies again.
// - A change on the device: a log that only grew is caught up with by reading its new bytes
//   alone; a changed main file is copied whole once the same change was seen twice in a row, or
//   at once before an export, which never lists from a snapshot the phone did not just confirm.

#include "iphone_service.h"

#include <QElapsedTimer>
#include <QHashFunctions>
#include <QMap>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class SqliteDatabase;

class LibrarySnapshot {
public:
    // cacheFolder: the folder that holds the snapshot's cache folder; empty means the per-user
    // cache folder of this system.
    LibrarySnapshot(IphoneService iphoneService, QString cacheFolder);
    LibrarySnapshot(const LibrarySnapshot&) = delete;
    LibrarySnapshot& operator=(const LibrarySnapshot&) = delete;

    // The open snapshot of the device udid: opened from the cache (with the signature kept beside
    // it, if it still stands for its files), or copied whole when the cache has none.
    QCoro::Task<> prepare(QString udid);
    // Copies the device database again unless the device confirms the open snapshot as current;
    // a grown log alone is caught up with.
    QCoro::Task<> confirm(QString udid);
    // True when the snapshot was brought up to the device's library and reopened (see
    // PhotoLibraryService::refreshIfChanged).
    QCoro::Task<bool> refreshIfChanged(QString udid);
    QCoro::Task<> close();
    // The snapshot's files and its kept signature, each tried whatever became of the one before.
    void deleteLocalFiles();
    // The open database; none while closed.
    std::shared_ptr<SqliteDatabase> database() const { return _database; }

    void setRereadInterval(std::chrono::milliseconds interval) { _rereadInterval = interval; }
    // The pause before a whole copy is made again because the phone wrote its library while it
    // was copied, times the copies made so far; 1 s unless set.
    void setStillPause(std::chrono::milliseconds pause) { _stillPause = pause; }
    // How many whole copies are tried before a phone that never holds still fails the load.
    static constexpr int wholeCopyAttempts = 3;
    // What that failure says.
    static QString libraryMovedText();

    using CopyProgress = std::function<void(qint64 copied, qint64 total)>;
    void setCopyProgress(CopyProgress progress) { _copyProgress = std::move(progress); }
    void abandonDeviceWork();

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

    // The cache folder of the device the snapshot is for, and the folder that holds every device's.
    QString _cacheDirectory() const;
    QString _cacheRoot() const;
    QString _databasePath() const;
    QString _walPath() const;
    QString _shmPath() const;
    // The device signature the snapshot's files were copied at, kept beside them, with the local
    // files' sizes and times, so that it is never taken for files changed since.
    QString _signaturePath() const;
    // Writes _librarySignature there, whole or not at all; nothing when there is none.
    void _saveSignature() const;
    // The kept signature, or none when there is none, it cannot be read or the files moved since.
    std::optional<LibrarySignature> _loadSignature() const;
    // The device tools bound to the snapshot's device. The same service is handed out until the
    // device changes, so the questions and copies of one step share one connection to the iPhone
    // where the tools offer one.
    IphoneService _device();

    QCoro::Task<> _openDatabase();
    // Brings the open snapshot up to `current` by copying the device's log alone: true when done;
    // false when the log shows that the main file changed as well (the log was started again, or
    // the main file's signature moved meanwhile), with the snapshot left as it was.
    QCoro::Task<bool> _catchUpWithLog(LibrarySignature current);
    // Puts the held log, up to its last whole transaction, with the device log's bytes after that
    // into the log's work file: true when done. False, with nothing written, where that is not
    // sound (the device log shrank or was started again, the held one has no valid header) or not
    // cheaper (the device tools copy whole files only), or when a read failed.
    QCoro::Task<bool> _appendToLog(LibrarySignature current);
    // Replaces the snapshot by a whole copy of the device database that is one moment of the phone
    // (see above); the snapshot held so far stays as it was when none stands.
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
    QCoro::Task<std::optional<_RemoteFileSignature>> _getRemoteFileSignature(QString devicePath);
    // after: whether the connection the questions went over is ended once they are answered (so
    // for a change check) or kept for a copy that follows at once.
    enum class SessionAfter { Ended, Kept };
    QCoro::Task<std::optional<LibrarySignature>>
    _readRemoteLibrarySignature(SessionAfter after = SessionAfter::Ended);
    static bool _sameLibrarySignature(const LibrarySignature& a, const LibrarySignature& b);

    IphoneService _iphoneService;
    std::optional<IphoneService> _boundDevice;
    // Shared with the worker that is using it, so that it outlives a task still running there.
    std::shared_ptr<SqliteDatabase> _database;
    std::optional<QString> _udid;
    std::optional<LibrarySignature> _librarySignature;
    std::optional<LibrarySignature> _pendingSignature;
    QString _cacheFolder;
    std::chrono::milliseconds _rereadInterval{10'000};
    std::chrono::milliseconds _stillPause{1'000};
    // Since refreshIfChanged last re-read the device library; invalid before it first did.
    QElapsedTimer _sinceReread;
    CopyProgress _copyProgress;
};
