#include "library_snapshot.h"

#include "device_access.h"
#include "diagnostics.h"
#include "export_files.h"
#include "failure.h"
#include "on_disk_names.h"
#include "platform.h"
#include "sqlite_database.h"
#include "sqlite_worker.h"
#include "write_ahead_log.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QSaveFile>
#include <QScopeGuard>
#include <QTimer>
#include <algorithm>
#include <qcoro/qcorotimer.h>

namespace {

const QString deviceDatabasePath = QStringLiteral("/PhotoData/Photos.sqlite");
const QString deviceWalPath = QStringLiteral("/PhotoData/Photos.sqlite-wal");

// Copies land under this suffix and take their final names only when whole: a database file under
// its final name is always a finished copy, never one still being written.
const QString workSuffix = QStringLiteral(".download");

// A device's folder under the snapshot cache: its identifier where that is a plain name (an iPhone's
// is hex digits and at most one dash), else a digest of it, so that no identifier a tool reports can
// name a folder outside the cache.
QString deviceFolderName(const QString& udid) {
    if (isPlainDeviceId(udid))
        return udid;
    return QStringLiteral("device-") +
           QString::fromLatin1(
               QCryptographicHash::hash(udid.toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
}

} // namespace

LibrarySnapshot::LibrarySnapshot(IphoneService iphoneService, QString cacheFolder)
    : _iphoneService(std::move(iphoneService)), _cacheFolder(std::move(cacheFolder)) {}

// --- Local cache ---------------------------------------------------------------------------------

QString LibrarySnapshot::_cacheRoot() const {
    const QString base =
        _cacheFolder.isEmpty()
            ? platform::perUserCacheFolder(QProcessEnvironment::systemEnvironment(), QDir::tempPath())
            : _cacheFolder;
    return platform::join(base, on_disk_names::libraryCacheFolder());
}

QString LibrarySnapshot::_cacheDirectory() const {
    return platform::join(_cacheRoot(), deviceFolderName(_udid.value_or(QString())));
}

void LibrarySnapshot::_removeSharedSnapshot() {
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const QString path =
            platform::join(_cacheRoot(), QStringLiteral("Photos.sqlite") + QString::fromLatin1(suffix));
        export_files::removeFileQuietly(path);
        export_files::removeFileQuietly(path + workSuffix);
    }
}

QString LibrarySnapshot::_databasePath() const {
    return platform::join(_cacheDirectory(), QStringLiteral("Photos.sqlite"));
}
QString LibrarySnapshot::_walPath() const {
    return platform::join(_cacheDirectory(), QStringLiteral("Photos.sqlite-wal"));
}
QString LibrarySnapshot::_shmPath() const {
    return platform::join(_cacheDirectory(), QStringLiteral("Photos.sqlite-shm"));
}
QString LibrarySnapshot::_signaturePath() const {
    return platform::join(_cacheDirectory(), QStringLiteral("Photos.sqlite.signature.json"));
}

namespace {

QJsonObject signatureObject(qint64 size, qint64 mtime) {
    QJsonObject object;
    object.insert(QStringLiteral("size"), size);
    object.insert(QStringLiteral("mtime"),
                  QString::number(mtime)); // nanoseconds: more digits than a double keeps
    return object;
}

// The local file as it was when the signature was written: a snapshot file changed since (another
// copy, a repair) leaves the signature standing for nothing.
QJsonObject localFileObject(const QString& path) {
    const QFileInfo info(path);
    // An empty log is no log: opening a snapshot copied without one makes an empty one.
    return info.exists() && info.size() > 0
               ? signatureObject(info.size(), info.lastModified().toMSecsSinceEpoch())
               : QJsonObject();
}

} // namespace

void LibrarySnapshot::_saveSignature() const {
    if (!_librarySignature)
        return;
    QJsonObject device;
    for (auto it = _librarySignature->cbegin(); it != _librarySignature->cend(); ++it)
        device.insert(it.key(), signatureObject(it.value().size, it.value().mtime));
    QJsonObject local;
    local.insert(QStringLiteral("db"), localFileObject(_databasePath()));
    local.insert(QStringLiteral("wal"), localFileObject(_walPath()));
    QJsonObject root;
    root.insert(QStringLiteral("device"), device);
    root.insert(QStringLiteral("local"), local);
    // Written whole or not at all: a half-written signature must never stand for the snapshot.
    QSaveFile file(_signaturePath());
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(QJsonDocument(root).toJson(QJsonDocument::Compact)) < 0 || !file.commit())
        qCInfo(kelloraLibrary).noquote()
            << "the snapshot's signature could not be kept:" << file.errorString();
}

std::optional<LibrarySnapshot::LibrarySignature> LibrarySnapshot::_loadSignature() const {
    QFile file(_signaturePath());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonObject root = QJsonDocument::fromJson(file.read(64 * 1024)).object();
    const QJsonObject local = root.value(QStringLiteral("local")).toObject();
    if (local.value(QStringLiteral("db")).toObject() != localFileObject(_databasePath()) ||
        local.value(QStringLiteral("wal")).toObject() != localFileObject(_walPath()))
        return std::nullopt;
    const QJsonObject device = root.value(QStringLiteral("device")).toObject();
    LibrarySignature signature;
    for (const char* key : {"db", "wal"}) {
        const QString name = QString::fromLatin1(key);
        if (!device.contains(name))
            return std::nullopt;
        const QJsonObject entry = device.value(name).toObject();
        bool timeRead = false;
        const qint64 mtime = entry.value(QStringLiteral("mtime")).toString().toLongLong(&timeRead);
        const QJsonValue size = entry.value(QStringLiteral("size"));
        if (!timeRead || !size.isDouble())
            return std::nullopt;
        signature.insert(name, _RemoteFileSignature{size.toInteger(-1), mtime});
    }
    // The main file's signature is always a real one.
    if (signature.value(QStringLiteral("db")).size < 0 || signature.value(QStringLiteral("db")).mtime < 0)
        return std::nullopt;
    return signature;
}

IphoneService LibrarySnapshot::_device() {
    const QString udid = _udid.value_or(QString());
    if (!_boundDevice || _boundDevice->deviceId() != udid)
        _boundDevice = _iphoneService.forDevice(udid);
    return *_boundDevice;
}

// --- Copies and change checks ---------------------------------------------------------------------

QCoro::Task<> LibrarySnapshot::prepare(QString udid) {
    SqliteDatabase::initializeLibrary();
    if (_database && _udid == udid) {
        if (!QFileInfo(_cacheDirectory()).isDir())
            export_files::createFolder(_cacheDirectory());
        co_return;
    }
    co_await close();
    _udid = udid;
    _removeSharedSnapshot();
    const QString cacheDirectory = _cacheDirectory();
    if (!QFileInfo(cacheDirectory).isDir())
        export_files::createFolder(cacheDirectory);
    _librarySignature.reset();
    _pendingSignature.reset();
    if (!QFileInfo::exists(_databasePath())) {
        co_await _copyWholeDatabase(udid);
        co_return;
    }
    // A snapshot kept from an earlier start: the signature kept beside it, where it still stands
    // for its files, lets the device confirm it, or bring it up to date with the log alone, as if
    // it had been copied in this run.
    _librarySignature = _loadSignature();
    co_await _openDatabase();
}

QCoro::Task<> LibrarySnapshot::confirm(QString udid) {
    const std::optional<LibrarySignature> current = co_await _readRemoteLibrarySignature();
    if (current && _librarySignature && _sameLibrarySignature(*current, *_librarySignature))
        co_return;
    // Changed on the device since: where only the log grew, the log is enough.
    if (current && _librarySignature &&
        current->value(QStringLiteral("db")) == _librarySignature->value(QStringLiteral("db"))) {
        const bool caughtUp = co_await _catchUpWithLog(*current);
        if (caughtUp)
            co_return;
    }
    // Not confirmed since it was opened, or its main file changed on the device since: an export
    // must not start from it. A device that cannot be asked fails the copy, loudly, rather than
    // being answered from a snapshot it never confirmed.
    co_await _copyWholeDatabase(udid);
}

QCoro::Task<> LibrarySnapshot::_copyWholeDatabase(QString udid) {
    co_await close();
    _udid = udid;
    // The readings and the copy between them go over one connection, ended once the copy stands.
    const IphoneService device = _device();
    const auto endSession = qScopeGuard([device] { device.endSession(); });
    for (int attempt = 1;; ++attempt) {
        const std::optional<LibrarySignature> before =
            co_await _readRemoteLibrarySignature(SessionAfter::Kept);
        // Named, not inside the co_await: g++ 12 mishandles temporaries with destructors there.
        const qint64 databaseSize = before ? before->value(QStringLiteral("db")).size : 0;
        QCoro::Task<QStringList> copying = _downloadDatabase(databaseSize);
        const QStringList notCopied = co_await std::move(copying);
        std::optional<LibrarySignature> after;
        if (before)
            after = co_await _readRemoteLibrarySignature(SessionAfter::Kept);
        if (before && after && !_sameMoment(*before, *after)) {
            // The phone wrote its main file while it was copied: the copy may pair an old main
            // file with a log that no longer carries what was folded into the new one.
            _removeDownload();
            qCInfo(kelloraLibrary) << "library copy: the device database changed while it was read, copy"
                                   << attempt << "of" << wholeCopyAttempts;
            if (attempt >= wholeCopyAttempts)
                throw AppException(libraryMovedText());
            QTimer pause;
            pause.setSingleShot(true);
            pause.start(attempt * _stillPause);
            co_await qCoro(pause).waitForTimeout();
            continue;
        }
        _installDownload(notCopied);
        // Only a reading made before the copy and confirmed after it describes the copy: one read
        // after it alone could describe files newer than the ones copied. Without it none is kept,
        // so the next check copies again.
        if (before && after && _describesCopy(*before, notCopied))
            _librarySignature = before;
        _pendingSignature.reset();
        co_await _openDatabase();
        _saveSignature();
        co_return;
    }
}

bool LibrarySnapshot::_sameMoment(const LibrarySignature& before, const LibrarySignature& after) {
    // A log is only started again once every frame of it is in the main file, and folding frames
    // in writes the main file: a main file that did not move is the one the copied log continues,
    // however much the log grew meanwhile (a busy phone appends to it all the time; what it
    // appended after the reading is caught up with at the next check).
    return before.value(QStringLiteral("db")) == after.value(QStringLiteral("db"));
}

QString LibrarySnapshot::libraryMovedText() {
    return QStringLiteral(
        "La biblioteca del iPhone cambió mientras se leía. Espera unos segundos y pulsa de nuevo.");
}

QCoro::Task<bool> LibrarySnapshot::_appendToLog(LibrarySignature current) {
    // Only over a device connection that reads parts of files; else the whole log is the cheaper
    // way (the one-shot tool copies the whole file either way).
    const IphoneService device = _device();
    if (!device.readsParts())
        co_return false;
    // Read off this thread: the held log may be long.
    const QString heldLog = _walPath();
    std::function<write_ahead_log::Extent()> measuring = [heldLog] {
        return write_ahead_log::extentOf(heldLog);
    };
    const write_ahead_log::Extent held = co_await onWorker(std::move(measuring));
    // A log that shrank on the device was started again; one without a valid header here is
    // copied whole.
    if (held.committedEnd == 0 || current.value(QStringLiteral("wal")).size < held.length)
        co_return false;
    const QString work = _walPath() + workSuffix;
    const QString headerWork = work + QStringLiteral(".header");
    const QString tailWork = work + QStringLiteral(".tail");
    const auto removeParts = qScopeGuard([headerWork, tailWork] {
        export_files::removeFileQuietly(headerWork);
        export_files::removeFileQuietly(tailWork);
    });
    for (const QString& path : {work, headerWork, tailWork})
        export_files::removeFile(path);
    try {
        // The header first: the same checkpoint number and salts mean the held frames are still
        // the device's, so only what follows them is new.
        QCoro::Task<> header = device.downloadPart(deviceWalPath, headerWork, 0, write_ahead_log::headerSize);
        co_await std::move(header);
        QFile headerFile(headerWork);
        if (!headerFile.open(QIODevice::ReadOnly) || headerFile.readAll() != held.header)
            co_return false;
        headerFile.close();
        // From the end of the last whole transaction held: frames after it may still have been
        // written over when the held copy was taken.
        QCoro::Task<> tail = device.downloadPart(deviceWalPath, tailWork, held.committedEnd);
        co_await std::move(tail);
    } catch (const DeviceAccessRefused&) {
        throw;
    } catch (...) {
        qCInfo(kelloraLibrary).noquote() << "library log catch-up:" << currentFailureText();
        co_return false;
    }
    // The new frames carry the held header's salts, unless the log was started again meanwhile.
    QFile tailFile(tailWork);
    if (!tailFile.open(QIODevice::ReadOnly))
        co_return false;
    const QByteArray firstFrame = tailFile.read(write_ahead_log::frameHeaderSize);
    tailFile.close();
    if (firstFrame.size() == write_ahead_log::frameHeaderSize &&
        firstFrame.mid(8, 8) != held.header.mid(16, 8))
        co_return false;
    const qint64 keep = held.committedEnd;
    std::function<bool()> joining = [heldLog, keep, tailWork, work] {
        return write_ahead_log::joinFiles(heldLog, keep, tailWork, work);
    };
    if (!(co_await onWorker(std::move(joining)))) {
        export_files::removeFileQuietly(work);
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> LibrarySnapshot::_catchUpWithLog(LibrarySignature current) {
    const QString work = _walPath() + workSuffix;
    const IphoneService device = _device();
    // The held log with the device's new frames after it, where the log only grew; else the whole
    // log.
    QCoro::Task<bool> appending = _appendToLog(current);
    if (!(co_await std::move(appending))) {
        export_files::removeFile(work);
        try {
            // Judged by the database's own checks: a frame still being written when the copy ends
            // has no valid commit after it and is ignored when the log is read.
            QCoro::Task<> copying = device.downloadFile(deviceWalPath, work, SizeCheck::None);
            co_await std::move(copying);
        } catch (const DeviceAccessRefused&) {
            export_files::removeFileQuietly(work);
            throw;
        } catch (...) {
            export_files::removeFileQuietly(work);
            co_return false;
        }
    }
    // A log started again means its frames went into the main file first: the copy of the main
    // file held here is then no longer the one the log continues. So does a main file whose
    // signature moved while the log was copied.
    const QByteArray before = write_ahead_log::generation(_walPath());
    const QByteArray after = write_ahead_log::generation(work);
    bool sameMainFile = before.isEmpty() || after.isEmpty() || before == after;
    if (sameMainFile) {
        const std::optional<_RemoteFileSignature> database =
            co_await _getRemoteFileSignature(deviceDatabasePath);
        sameMainFile = database && *database == current.value(QStringLiteral("db"));
    }
    device.endSession();
    if (!sameMainFile) {
        export_files::removeFileQuietly(work);
        co_return false;
    }
    co_await close();
    // The index of the log is rebuilt from the log itself when the snapshot opens.
    export_files::removeFile(_signaturePath());
    export_files::removeFile(_shmPath());
    export_files::renameFile(work, _walPath());
    co_await _openDatabase();
    _librarySignature = current;
    _pendingSignature.reset();
    _saveSignature();
    co_return true;
}

QCoro::Task<> LibrarySnapshot::_openDatabase() {
    const QString path = _databasePath();
    std::function<std::shared_ptr<SqliteDatabase>()> open = [path] {
        return std::shared_ptr<SqliteDatabase>(SqliteDatabase::open(path, SqliteDatabase::Mode::ReadOnly));
    };
    _database = co_await onWorker(std::move(open));
}

void LibrarySnapshot::abandonDeviceWork() {
    if (_boundDevice)
        _boundDevice->endSession();
}

QCoro::Task<QStringList> LibrarySnapshot::_downloadDatabase(qint64 databaseSize) {
    // Both files are copied under their work names first: a copy that fails, or a device that goes
    // away meanwhile, leaves the snapshot held so far as it was.
    const QString finalPaths[] = {_databasePath(), _walPath(), _shmPath()};
    for (const QString& path : finalPaths)
        export_files::removeFile(path + workSuffix);
    // Judged by the database's own checks: its log grows while it is copied.
    const IphoneService device = _device();

    const QString databaseWork = _databasePath() + workSuffix;
    {
        // The progress is the length of the work file, read here while the tool writes it.
        const CopyProgress progress = _copyProgress;
        QTimer ticker;
        const auto tell = [progress, databaseWork, databaseSize] {
            progress(std::max<qint64>(0, QFileInfo(databaseWork).size()), std::max<qint64>(0, databaseSize));
        };
        const auto ended = qScopeGuard([progress] {
            if (progress)
                progress(0, 0);
        });
        if (progress) {
            QObject::connect(&ticker, &QTimer::timeout, tell);
            ticker.start(250);
            tell();
        }
        try {
            QCoro::Task<> copying = device.downloadFile(deviceDatabasePath, databaseWork, SizeCheck::None);
            co_await std::move(copying);
        } catch (...) {
            export_files::removeFileQuietly(databaseWork);
            throw;
        }
    }
    if (!export_files::status(databaseWork).nonEmptyFile()) {
        // An empty copy opens as an empty database and would answer "no such table" until the
        // device changed; count it as the failed copy it is.
        export_files::removeFileQuietly(databaseWork);
        throw AppException(QStringLiteral("Error descargando ") + deviceDatabasePath +
                           QStringLiteral(": la copia está vacía"));
    }

    // The log, but never the device's shared-memory index of it: an index written for another
    // length of the log could hide its newest frames. Without one, the index is rebuilt from the
    // log when the snapshot opens.
    QStringList notCopied;
    std::exception_ptr walFailure;
    const QString walWork = _walPath() + workSuffix;
    try {
        QCoro::Task<> copying = device.downloadFile(deviceWalPath, walWork, SizeCheck::None);
        co_await std::move(copying);
    } catch (const DeviceFileNotFound&) {
        // The device has no log at this moment: the main file is the whole library.
        export_files::removeFileQuietly(walWork);
        notCopied << deviceWalPath;
    } catch (...) {
        export_files::removeFileQuietly(walWork);
        walFailure = std::current_exception();
    }
    if (walFailure) {
        // A device that went away leaves no copy in use: the next attach copies afresh. One still
        // there opens the snapshot without the log rather than with a partial one; the next check
        // copies both again.
        QCoro::Task<bool> asking = device.isAttached();
        if (!(co_await std::move(asking))) {
            export_files::removeFileQuietly(databaseWork);
            std::rethrow_exception(walFailure);
        }
        notCopied << deviceWalPath;
    }
    co_return notCopied;
}

void LibrarySnapshot::_installDownload(const QStringList& notCopied) {
    // The held snapshot gives way, its signature first, as it must never outlive the files it
    // stood for. The database last: its final name is what marks the set as a usable cached
    // snapshot.
    export_files::removeFile(_signaturePath());
    for (const QString& path : {_databasePath(), _walPath(), _shmPath()})
        export_files::removeFile(path);
    if (!notCopied.contains(deviceWalPath))
        export_files::renameFile(_walPath() + workSuffix, _walPath());
    export_files::renameFile(_databasePath() + workSuffix, _databasePath());
}

void LibrarySnapshot::_removeDownload() {
    for (const QString& path : {_databasePath(), _walPath(), _shmPath()})
        export_files::removeFileQuietly(path + workSuffix);
}

bool LibrarySnapshot::_describesCopy(const LibrarySignature& signature,
                                     const QStringList& companionsNotCopied) {
    // A companion that the device does have but that did not copy leaves the snapshot without
    // its newest changes (or without any album at all): such a copy must be made again.
    for (const QString& devicePath : companionsNotCopied)
        if (devicePath == deviceWalPath &&
            signature.value(QStringLiteral("wal")) != _RemoteFileSignature::missing())
            return false;
    return true;
}

QCoro::Task<std::optional<LibrarySnapshot::_RemoteFileSignature>>
LibrarySnapshot::_getRemoteFileSignature(QString devicePath) {
    const IphoneService device = _device();
    try {
        QCoro::Task<FileSizeAndTime> asking = device.fileAttributes(std::move(devicePath));
        const FileSizeAndTime attributes = co_await std::move(asking);
        if (attributes.mtime < 0)
            co_return std::nullopt; // a signature without a time would miss a change of equal size
        co_return _RemoteFileSignature{attributes.size, attributes.mtime};
    } catch (const DeviceAccessRefused&) {
        // A refusal is the iPhone's state, not a missing file: it goes to the caller.
        throw;
    } catch (const AppException&) {
        qCInfo(kelloraLibrary).noquote() << "library change check:" << currentFailureText();
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<LibrarySnapshot::LibrarySignature>>
LibrarySnapshot::_readRemoteLibrarySignature(SessionAfter after) {
    // The two questions share one connection to the device, ended once they are answered: the
    // checks come every 2 seconds, and a connection kept open between them would keep answering
    // for an iPhone locked or no longer trusting this computer since it was opened.
    const IphoneService device = _device();
    const auto endSession = qScopeGuard([device, after] {
        if (after == SessionAfter::Ended)
            device.endSession();
    });
    try {
        const auto database = co_await _getRemoteFileSignature(deviceDatabasePath);
        if (!database)
            co_return std::nullopt;
        const auto wal = co_await _getRemoteFileSignature(deviceWalPath);
        LibrarySignature signature;
        signature.insert(QStringLiteral("db"), *database);
        signature.insert(QStringLiteral("wal"), wal.value_or(_RemoteFileSignature::missing()));
        co_return signature;
    } catch (const DeviceAccessRefused&) {
        throw;
    } catch (...) {
        co_return std::nullopt;
    }
}

bool LibrarySnapshot::_sameLibrarySignature(const LibrarySignature& a, const LibrarySignature& b) {
    for (const char* key : {"db", "wal"}) {
        const QString name = QString::fromLatin1(key);
        if (a.value(name) != b.value(name) || a.contains(name) != b.contains(name))
            return false;
    }
    return true;
}

QCoro::Task<bool> LibrarySnapshot::refreshIfChanged(QString udid) {
    if (!_database || _udid != udid) {
        co_await prepare(udid);
        co_return false;
    }
    if (_sinceReread.isValid() && _sinceReread.elapsed() < _rereadInterval.count())
        co_return false;
    try {
        const std::optional<LibrarySignature> current = co_await _readRemoteLibrarySignature();
        if (!current) {
            qCInfo(kelloraLibrary)
                << "library change check: the device database's attributes could not be read";
            co_return false;
        }
        const QString db = QStringLiteral("db");
        bool replace = false;
        if (!_librarySignature) {
            replace = true;
        } else if (_sameLibrarySignature(*current, *_librarySignature)) {
            _pendingSignature.reset();
        } else if (current->value(db) == _librarySignature->value(db) &&
                   !(_pendingSignature && _sameLibrarySignature(*_pendingSignature, *current))) {
            // Only the log changed: a frame still being written is ignored when the log is read,
            // so the log is taken over at once, alone. Where the log shows the main file changed
            // after all, the same reading seen again brings the whole copy.
            const bool caughtUp = co_await _catchUpWithLog(*current);
            if (caughtUp) {
                _sinceReread.start();
                co_return true;
            }
            _pendingSignature = current;
        } else if (_pendingSignature && _sameLibrarySignature(*_pendingSignature, *current)) {
            // The main file changed, and held still between two checks.
            replace = true;
        } else {
            _pendingSignature = current;
        }
        if (!replace)
            co_return false;

        co_await _copyWholeDatabase(udid);
        _sinceReread.start();
        co_return true;
    } catch (const DeviceAccessRefused&) {
        throw;
    } catch (...) {
        qCInfo(kelloraLibrary) << "library change check failed:" << currentFailureText();
        co_return false;
    }
}

QCoro::Task<> LibrarySnapshot::close() {
    if (_database) {
        std::shared_ptr<SqliteDatabase> database = _database;
        std::function<bool()> closeIt = [database] {
            database->close();
            return true;
        };
        co_await onWorker(std::move(closeIt));
        _database.reset();
    }
    _librarySignature.reset();
    _pendingSignature.reset();
}

void LibrarySnapshot::deleteLocalFiles() {
    for (const QString& path : {_signaturePath(), _databasePath(), _walPath(), _shmPath()}) {
        try {
            export_files::removeFile(path);
        } catch (...) {
            // The next file is still tried; a copy that cannot be replaced fails later, loudly.
        }
    }
}
