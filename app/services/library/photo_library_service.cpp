#include "photo_library_service.h"

#include "album_assets_table.h"
#include "device_access.h"
#include "diagnostics.h"
#include "export_files.h"
#include "failure.h"
#include "on_disk_names.h"
#include "optional_asset_columns.h"
#include "platform.h"
#include "sqlite_database.h"

#include <QCollator>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScopeGuard>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <QtEndian>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

namespace {

const QString deviceDatabasePath = QStringLiteral("/PhotoData/Photos.sqlite");
const QString deviceWalPath = QStringLiteral("/PhotoData/Photos.sqlite-wal");

// Copies land under this suffix and take their final names only when whole: a database file under
// its final name is always a finished copy, never one still being written.
const QString workSuffix = QStringLiteral(".download");

// The user albums. Their counts are those of the items an export of the album finds: the items
// the link table gives the album, outside the trash, counted in one pass over the link table and
// matched to the album by the key its item query is asked with.
const QString albumsStatement = QStringLiteral("      SELECT\n"
                                               "        g.Z_PK,\n"
                                               "        g.ZUUID,\n"
                                               "        g.ZTITLE%1\n"
                                               "      FROM ZGENERICALBUM g%2\n"
                                               "      WHERE g.ZKIND = 2\n"
                                               "  AND g.ZTRASHEDSTATE = 0\n"
                                               "  AND g.ZTITLE IS NOT NULL\n"
                                               "  AND TRIM(g.ZTITLE) <> ''\n"
                                               "      ORDER BY g.ZTITLE COLLATE NOCASE\n"
                                               "    ");

// An item's kind as the item list reads it: an integer, or a text that is one; anything else is 0.
const QString itemKind = QStringLiteral("CASE typeof(a.ZKIND) WHEN 'integer' THEN a.ZKIND "
                                        "WHEN 'text' THEN CASE WHEN CAST(CAST(a.ZKIND AS INTEGER) AS TEXT) = "
                                        "a.ZKIND THEN CAST(a.ZKIND AS INTEGER) ELSE 0 END ELSE 0 END");

// The albums with the counts of their exportable items. Only names that passed isEntityName ever
// reach this text.
QString albumsWithCountsStatement(const AlbumAssetsTable& link) {
    const QString counts = QStringLiteral(",\n"
                                          "        COALESCE(c.ITEMS, 0) AS ITEMS,\n"
                                          "        COALESCE(c.PHOTOS, 0) AS PHOTOS,\n"
                                          "        COALESCE(c.VIDEOS, 0) AS VIDEOS");
    const QString join = QStringLiteral("\n      LEFT JOIN (SELECT r.") + link.albumColumn +
                         QStringLiteral(" AS ALBUM, COUNT(*) AS ITEMS, SUM(") + itemKind +
                         QStringLiteral(" = 0) AS PHOTOS, SUM(") + itemKind +
                         QStringLiteral(" = 1) AS VIDEOS\n        FROM ") + link.table +
                         QStringLiteral(" r INNER JOIN ZASSET a ON a.Z_PK = r.") + link.assetColumn +
                         QStringLiteral("\n        WHERE a.ZTRASHEDSTATE = 0 GROUP BY r.") +
                         link.albumColumn + QStringLiteral(") c ON c.ALBUM = CAST(g.Z_PK AS INTEGER)");
    return albumsStatement.arg(counts, join);
}

// The columns an item is read from, on the item table "a"; the optional ones come in where the
// database has them.
QString assetSelectList(const OptionalAssetColumns& optional) {
    return QStringLiteral("      SELECT\n"
                          "        a.Z_PK,\n"
                          "        a.ZUUID,\n"
                          "        a.ZFILENAME,\n"
                          "        a.ZDIRECTORY,\n"
                          "        a.ZUNIFORMTYPEIDENTIFIER,\n"
                          "        a.ZKIND") +
           optional.selectList(QStringLiteral("a"));
}

// Every item of the library.
QString allAssetsStatement(const OptionalAssetColumns& optional) {
    return assetSelectList(optional) + QStringLiteral("\n"
                                                      "      FROM ZASSET a\n"
                                                      "      WHERE a.ZTRASHEDSTATE = 0\n"
                                                      "  AND a.ZFILENAME IS NOT NULL\n"
                                                      "  AND a.ZDIRECTORY IS NOT NULL\n"
                                                      "      ORDER BY a.Z_PK\n"
                                                      "    ");
}

// The items of one album, with the link table and its two columns as this database names them.
// Only names that passed isEntityName ever reach this text.
QString albumAssetsStatement(const AlbumAssetsTable& link, const OptionalAssetColumns& optional) {
    if (!isEntityName(link.table, QStringLiteral("ASSETS")) ||
        !isEntityName(link.albumColumn, QStringLiteral("ALBUMS")) ||
        !isEntityName(link.assetColumn, QStringLiteral("ASSETS")))
        throw AppException(
            QStringLiteral("La base de datos de fotos del iPhone tiene un nombre de tabla no válido."));
    return assetSelectList(optional) + QStringLiteral("\n      FROM ") + link.table +
           QStringLiteral(" r\n"
                          "      INNER JOIN ZASSET a\n"
                          "        ON a.Z_PK = r.") +
           link.assetColumn +
           QStringLiteral("\n"
                          "      WHERE r.") +
           link.albumColumn +
           QStringLiteral(" = ?\n"
                          "  AND a.ZTRASHEDSTATE = 0\n"
                          "      ORDER BY r.") +
           link.assetColumn + QStringLiteral("\n      ");
}

// The one thread that runs all SQLite work, in the order it was asked for: a connection is never
// used by two threads at once, not even when close() comes while a query still reads (as when the
// main screen goes away during a list load).
struct SqliteWorker : QThreadPool {
    SqliteWorker() { setMaxThreadCount(1); }
};
Q_GLOBAL_STATIC(SqliteWorker, sqliteWorker)

// Runs work on the SQLite worker and hands back its value, or rethrows its failure here.
template <typename T> struct WorkerOutcome {
    std::optional<T> value;
    std::exception_ptr failure;
};

template <typename T> QFuture<WorkerOutcome<T>> startOnWorker(std::function<T()> work) {
    return QtConcurrent::run(static_cast<QThreadPool*>(sqliteWorker()), [work = std::move(work)]() {
        WorkerOutcome<T> result;
        try {
            result.value = work();
        } catch (...) {
            result.failure = std::current_exception();
        }
        return result;
    });
}

// The future is made outside the coroutine and awaited as a named value: g++ 12 mishandles
// temporaries with destructors inside a co_await expression.
template <typename T> QCoro::Task<T> onWorker(std::function<T()> work) {
    QFuture<WorkerOutcome<T>> future = startOnWorker(std::move(work));
    const WorkerOutcome<T> outcome = co_await future;
    if (outcome.failure)
        std::rethrow_exception(outcome.failure);
    co_return *outcome.value;
}

// A device's folder under the snapshot cache: its identifier where that is a plain name (an iPhone's
// is hex digits and at most one dash), else a digest of it, so that no identifier a tool reports can
// name a folder outside the cache.
QString deviceFolderName(const QString& udid) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9-]{0,63}$"));
    if (plain.match(udid).hasMatch())
        return udid;
    return QStringLiteral("device-") +
           QString::fromLatin1(
               QCryptographicHash::hash(udid.toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
}

// The order a Spanish reader looks for a title in: accents and case do not part "Árboles" from
// "arena", numbers by their value. Ties keep the database's order.
void sortForReading(QList<PhotoAlbum>& albums) {
    QCollator collator{QLocale(QLocale::Spanish, QLocale::Spain)};
    collator.setNumericMode(true);
    std::stable_sort(albums.begin(), albums.end(), [&collator](const PhotoAlbum& a, const PhotoAlbum& b) {
        return collator.compare(a.title, b.title) < 0;
    });
}

// A stored time as seconds; none for null, bytes or text that is no number.
std::optional<double> asSeconds(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::LongLong:
        return static_cast<double>(value.toLongLong());
    case QMetaType::Double:
        return value.toDouble();
    case QMetaType::QString: {
        bool ok = false;
        const double seconds = value.toString().toDouble(&ok);
        return ok ? std::optional<double>(seconds) : std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

// The items of a statement's rows, with the marks of the ones kept only in iCloud.
QList<PhotoAsset> readAssets(const SqliteRows& rows, const QSet<qint64>& onlyInCloud, const QString& deviceId,
                             qint64 (*asInt)(const QVariant&), QString (*asString)(const QVariant&)) {
    const qsizetype id = rows.column(QStringLiteral("Z_PK"));
    const qsizetype filename = rows.column(QStringLiteral("ZFILENAME"));
    const qsizetype directory = rows.column(QStringLiteral("ZDIRECTORY"));
    const qsizetype type = rows.column(QStringLiteral("ZUNIFORMTYPEIDENTIFIER"));
    const qsizetype kind = rows.column(QStringLiteral("ZKIND"));
    const qsizetype kindSubtype = rows.column(QStringLiteral("ZKINDSUBTYPE"));
    const qsizetype dateCreated = rows.column(QStringLiteral("ZDATECREATED"));
    const qsizetype uuid = rows.column(QStringLiteral("ZUUID"));
    const qsizetype originalFilename = rows.column(QStringLiteral("ZORIGINALFILENAME"));
    QList<PhotoAsset> assets;
    assets.reserve(rows.size());
    for (qsizetype r = 0; r < rows.size(); ++r) {
        PhotoAsset asset;
        asset.id = asInt(rows.value(r, id));
        asset.filename = asString(rows.value(r, filename));
        asset.directory = asString(rows.value(r, directory));
        asset.uniformTypeIdentifier = asString(rows.value(r, type));
        asset.kind = static_cast<int>(asInt(rows.value(r, kind)));
        asset.kindSubtype = static_cast<int>(asInt(rows.value(r, kindSubtype)));
        if (const std::optional<double> seconds = asSeconds(rows.value(r, dateCreated)))
            asset.capturedAt = PhotoAsset::momentFromCoreDataTime(*seconds);
        asset.onlyInCloud = onlyInCloud.contains(asset.id);
        asset.uuid = asString(rows.value(r, uuid));
        asset.deviceId = deviceId;
        asset.originalFilename = asString(rows.value(r, originalFilename));
        assets << std::move(asset);
    }
    return assets;
}

} // namespace

PhotoLibraryService::PhotoLibraryService(IphoneService iphoneService, QString cacheFolder)
    : _iphoneService(std::move(iphoneService)), _cacheFolder(std::move(cacheFolder)) {}

// The owner closes the snapshot with close(); a connection still open here is closed by its owner
// object once no worker holds it any more.
PhotoLibraryService::~PhotoLibraryService() = default;

void PhotoLibraryService::initialize() {
    SqliteDatabase::initializeLibrary();
}

// --- Local cache ---------------------------------------------------------------------------------

QString PhotoLibraryService::_cacheRoot() const {
    const QString base =
        _cacheFolder.isEmpty()
            ? platform::perUserCacheFolder(QProcessEnvironment::systemEnvironment(), QDir::tempPath())
            : _cacheFolder;
    return platform::join(base, on_disk_names::libraryCacheFolder());
}

QString PhotoLibraryService::_cacheDirectory() const {
    return platform::join(_cacheRoot(), deviceFolderName(_udid.value_or(QString())));
}

void PhotoLibraryService::_removeSharedSnapshot() {
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const QString path =
            platform::join(_cacheRoot(), QStringLiteral("Photos.sqlite") + QString::fromLatin1(suffix));
        export_files::removeFileQuietly(path);
        export_files::removeFileQuietly(path + workSuffix);
    }
}

QString PhotoLibraryService::_databasePath() const {
    return platform::join(_cacheDirectory(), QStringLiteral("Photos.sqlite"));
}
QString PhotoLibraryService::_walPath() const {
    return platform::join(_cacheDirectory(), QStringLiteral("Photos.sqlite-wal"));
}
QString PhotoLibraryService::_shmPath() const {
    return platform::join(_cacheDirectory(), QStringLiteral("Photos.sqlite-shm"));
}
QString PhotoLibraryService::_signaturePath() const {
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

void PhotoLibraryService::_saveSignature() const {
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

std::optional<PhotoLibraryService::LibrarySignature> PhotoLibraryService::_loadSignature() const {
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

IphoneService PhotoLibraryService::_device() {
    const QString udid = _udid.value_or(QString());
    if (!_boundDevice || _boundDevice->deviceId() != udid)
        _boundDevice = _iphoneService.forDevice(udid);
    return *_boundDevice;
}

// --- Snapshot lifecycle --------------------------------------------------------------------------

QCoro::Task<> PhotoLibraryService::_prepareDatabase(QString udid) {
    initialize();
    if (_database && _udid == udid) {
        if (!QFileInfo(_cacheDirectory()).isDir())
            export_files::createFolder(_cacheDirectory());
        co_return;
    }
    co_await _close();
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

QCoro::Task<> PhotoLibraryService::_confirmSnapshot(QString udid) {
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

QCoro::Task<> PhotoLibraryService::_copyWholeDatabase(QString udid) {
    co_await _close();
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

bool PhotoLibraryService::_sameMoment(const LibrarySignature& before, const LibrarySignature& after) {
    // A log is only started again once every frame of it is in the main file, and folding frames
    // in writes the main file: a main file that did not move is the one the copied log continues,
    // however much the log grew meanwhile (a busy phone appends to it all the time; what it
    // appended after the reading is caught up with at the next check).
    return before.value(QStringLiteral("db")) == after.value(QStringLiteral("db"));
}

QString PhotoLibraryService::libraryMovedText() {
    return QStringLiteral(
        "La biblioteca del iPhone cambió mientras se leía. Espera unos segundos y pulsa de nuevo.");
}

namespace {

constexpr qint64 logHeaderSize = 32;
constexpr qint64 frameHeaderSize = 24;

// The part of a log's header that a log started again changes: the checkpoint sequence number
// and both salts (bytes 12 to 23). Empty for a file too short to have a header, or none at all.
QByteArray logGeneration(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray header = file.read(logHeaderSize);
    return header.size() == logHeaderSize ? header.mid(12, 12) : QByteArray();
}

quint32 bigEndianWord(const char* bytes) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    return (quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | quint32(b[3]);
}

// The log's running checksum over `size` bytes (a multiple of 8), its words read in the byte order
// the log's header names.
void addToChecksum(const char* bytes, qint64 size, bool bigEndian, quint32 sum[2]) {
    for (qint64 at = 0; at + 8 <= size; at += 8) {
        quint32 words[2];
        for (int w = 0; w < 2; ++w) {
            const quint32 read = bigEndianWord(bytes + at + 4 * w);
            words[w] = bigEndian ? read : qbswap(read);
        }
        sum[0] += words[0] + sum[1];
        sum[1] += words[1] + sum[0];
    }
}

// What a held log holds: its header, and where its last whole transaction ends (its commit frame
// with every frame before it intact and of this log's generation). committedEnd is 0 when the file
// has no valid header.
struct LogExtent {
    QByteArray header;
    qint64 length = 0;
    qint64 pageSize = 0;
    qint64 committedEnd = 0;
};

// Read frame by frame: a busy phone's log reaches hundreds of megabytes, and only one frame is
// held in memory at a time.
LogExtent logExtent(const QString& path) {
    LogExtent extent;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return extent;
    extent.length = file.size();
    const QByteArray header = file.read(logHeaderSize);
    if (header.size() < logHeaderSize)
        return extent;
    const quint32 magic = bigEndianWord(header.constData());
    const quint32 pageSize = bigEndianWord(header.constData() + 8);
    if ((magic & ~1u) != 0x377f0682u || pageSize < 512 || pageSize > 65536 || (pageSize & (pageSize - 1)))
        return extent;
    const bool bigEndian = (magic & 1u) != 0;
    quint32 sum[2] = {0, 0};
    addToChecksum(header.constData(), 24, bigEndian, sum);
    if (sum[0] != bigEndianWord(header.constData() + 24) || sum[1] != bigEndianWord(header.constData() + 28))
        return extent;
    extent.header = header;
    extent.pageSize = pageSize;
    extent.committedEnd = logHeaderSize;
    const qint64 frameSize = frameHeaderSize + pageSize;
    QByteArray frame(frameSize, Qt::Uninitialized);
    for (qint64 at = logHeaderSize; at + frameSize <= extent.length; at += frameSize) {
        if (file.read(frame.data(), frameSize) != frameSize)
            break;
        // A frame of an earlier generation of the log, left behind it, carries other salts.
        if (std::memcmp(frame.constData() + 8, header.constData() + 16, 8) != 0)
            break;
        addToChecksum(frame.constData(), 8, bigEndian, sum);
        addToChecksum(frame.constData() + frameHeaderSize, pageSize, bigEndian, sum);
        if (sum[0] != bigEndianWord(frame.constData() + 16) ||
            sum[1] != bigEndianWord(frame.constData() + 20))
            break;
        if (bigEndianWord(frame.constData() + 4) != 0)
            extent.committedEnd = at + frameSize;
    }
    return extent;
}

// Copies up to `length` bytes (to the end when negative) from `from` to `to` a chunk at a time;
// true when all of them were written.
bool copyBytes(QFile& from, QFile& to, qint64 length) {
    constexpr qint64 chunk = 1 << 20;
    QByteArray buffer(chunk, Qt::Uninitialized);
    qint64 left = length;
    while (length < 0 || left > 0) {
        const qint64 wanted = length < 0 ? chunk : std::min(chunk, left);
        const qint64 read = from.read(buffer.data(), wanted);
        if (read < 0)
            return false;
        if (read == 0)
            return length < 0;
        if (to.write(buffer.constData(), read) != read)
            return false;
        left -= read;
    }
    return true;
}

// Writes the first `keep` bytes of `held` followed by the whole of `tail` into the new file
// `target`; true only when all of it is there.
bool joinFiles(const QString& held, qint64 keep, const QString& tail, const QString& target) {
    QFile first(held);
    QFile second(tail);
    QFile out(target);
    if (!first.open(QIODevice::ReadOnly) || !second.open(QIODevice::ReadOnly) ||
        !out.open(QIODevice::NewOnly | QIODevice::WriteOnly))
        return false;
    const qint64 rest = second.size();
    const bool written = copyBytes(first, out, keep) && copyBytes(second, out, -1) && out.flush();
    out.close();
    return written && QFileInfo(target).size() == keep + rest;
}

} // namespace

QCoro::Task<bool> PhotoLibraryService::_appendToLog(LibrarySignature current) {
    // Only over a device connection that reads parts of files; else the whole log is the cheaper
    // way (the one-shot tool copies the whole file either way).
    const IphoneService device = _device();
    if (!device.readsParts())
        co_return false;
    // Read off this thread: the held log may be long.
    const QString heldLog = _walPath();
    std::function<LogExtent()> measuring = [heldLog] { return logExtent(heldLog); };
    const LogExtent held = co_await onWorker(std::move(measuring));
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
        QCoro::Task<> header = device.downloadPart(deviceWalPath, headerWork, 0, logHeaderSize);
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
    const QByteArray firstFrame = tailFile.read(frameHeaderSize);
    tailFile.close();
    if (firstFrame.size() == frameHeaderSize && firstFrame.mid(8, 8) != held.header.mid(16, 8))
        co_return false;
    const qint64 keep = held.committedEnd;
    std::function<bool()> joining = [heldLog, keep, tailWork, work] {
        return joinFiles(heldLog, keep, tailWork, work);
    };
    if (!(co_await onWorker(std::move(joining)))) {
        export_files::removeFileQuietly(work);
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> PhotoLibraryService::_catchUpWithLog(LibrarySignature current) {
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
    const QByteArray before = logGeneration(_walPath());
    const QByteArray after = logGeneration(work);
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
    co_await _close();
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

QCoro::Task<> PhotoLibraryService::_openDatabase() {
    const QString path = _databasePath();
    std::function<std::shared_ptr<SqliteDatabase>()> open = [path] {
        return std::shared_ptr<SqliteDatabase>(SqliteDatabase::open(path, SqliteDatabase::Mode::ReadOnly));
    };
    _database = co_await onWorker(std::move(open));
}

void PhotoLibraryService::abandonDeviceWork() {
    if (_boundDevice)
        _boundDevice->endSession();
}

QCoro::Task<QStringList> PhotoLibraryService::_downloadDatabase(qint64 databaseSize) {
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

void PhotoLibraryService::_installDownload(const QStringList& notCopied) {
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

void PhotoLibraryService::_removeDownload() {
    for (const QString& path : {_databasePath(), _walPath(), _shmPath()})
        export_files::removeFileQuietly(path + workSuffix);
}

bool PhotoLibraryService::_describesCopy(const LibrarySignature& signature,
                                         const QStringList& companionsNotCopied) {
    // A companion that the device does have but that did not copy leaves the snapshot without
    // its newest changes (or without any album at all): such a copy must be made again.
    for (const QString& devicePath : companionsNotCopied)
        if (devicePath == deviceWalPath &&
            signature.value(QStringLiteral("wal")) != _RemoteFileSignature::missing())
            return false;
    return true;
}

QCoro::Task<std::optional<PhotoLibraryService::_RemoteFileSignature>>
PhotoLibraryService::_getRemoteFileSignature(QString devicePath) {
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

QCoro::Task<std::optional<PhotoLibraryService::LibrarySignature>>
PhotoLibraryService::_readRemoteLibrarySignature(SessionAfter after) {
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

bool PhotoLibraryService::_sameLibrarySignature(const LibrarySignature& a, const LibrarySignature& b) {
    for (const char* key : {"db", "wal"}) {
        const QString name = QString::fromLatin1(key);
        if (a.value(name) != b.value(name) || a.contains(name) != b.contains(name))
            return false;
    }
    return true;
}

QCoro::Task<bool> PhotoLibraryService::refreshIfChanged(QString udid) {
    const TurnQueue::Turn turn = co_await _turns.next();
    if (!_database || _udid != udid) {
        co_await _prepareDatabase(udid);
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

QCoro::Task<> PhotoLibraryService::close() {
    const TurnQueue::Turn turn = co_await _turns.next();
    co_await _close();
}

QCoro::Task<> PhotoLibraryService::_close() {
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

// --- Queries and repair --------------------------------------------------------------------------

bool PhotoLibraryService::_isMalformedDatabaseError(const std::exception_ptr& failure) {
    QString text;
    try {
        std::rethrow_exception(failure);
    } catch (...) {
        text = currentFailureText().toLower();
    }
    return text.contains(QStringLiteral("database disk image is malformed")) ||
           text.contains(QStringLiteral("code 11"));
}

void PhotoLibraryService::_deleteLocalDatabaseFiles() {
    for (const QString& path : {_signaturePath(), _databasePath(), _walPath(), _shmPath()}) {
        try {
            export_files::removeFile(path);
        } catch (...) {
            // The next file is still tried; a copy that cannot be replaced fails later, loudly.
        }
    }
}

QCoro::Task<> PhotoLibraryService::_recoverMalformedDatabase(QString udid, int attempt) {
    co_await _close();
    _deleteLocalDatabaseFiles();
    // A precise timer: Qt's default coarse one may fire up to 5 % early, and the device is to be
    // given its full pause before the next copy.
    QTimer pause;
    pause.setTimerType(Qt::PreciseTimer);
    pause.setSingleShot(true);
    pause.start(std::chrono::milliseconds((attempt + 1) * 800));
    co_await qCoro(pause).waitForTimeout();
    co_await _prepareDatabase(udid);
}

template <typename T>
QCoro::Task<T> PhotoLibraryService::_runQueryWithRecovery(QString udid, Query<T> query, Freshness freshness) {
    const TurnQueue::Turn turn = co_await _turns.next();
    co_await _prepareDatabase(udid);
    if (freshness == Freshness::Confirmed)
        co_await _confirmSnapshot(udid);
    for (int attempt = 0;; ++attempt) {
        std::exception_ptr failure;
        try {
            const std::shared_ptr<SqliteDatabase> database = _database;
            std::function<T()> work = [database, query] { return query(*database); };
            co_return co_await onWorker(std::move(work));
        } catch (...) {
            failure = std::current_exception();
        }
        if (attempt >= 2 || !_isMalformedDatabaseError(failure))
            std::rethrow_exception(failure);
        co_await _recoverMalformedDatabase(udid, attempt);
    }
}

qint64 PhotoLibraryService::_asInt(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::UnknownType:
        return 0;
    case QMetaType::LongLong:
        return value.toLongLong();
    case QMetaType::QString: {
        bool ok = false;
        const qint64 number = value.toString().toLongLong(&ok);
        return ok ? number : 0;
    }
    default:
        // A real's text form always carries a decimal point or an exponent, and bytes are no
        // number: neither parses as an integer.
        return 0;
    }
}

QString PhotoLibraryService::_asString(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::UnknownType:
        return {};
    case QMetaType::QByteArray:
        return QString::fromUtf8(value.toByteArray());
    default:
        return value.toString();
    }
}

QCoro::Task<QList<PhotoAlbum>> PhotoLibraryService::getAlbums(QString udid) {
    Query<QList<PhotoAlbum>> query = [](SqliteDatabase& database) {
        std::optional<AlbumAssetsTable> link;
        try {
            link = findAlbumAssetsTable(database);
        } catch (const AppException&) {
            // Without the link table no album item can be read: the albums are listed, with nothing
            // to export, and opening one says why.
        }
        const SqliteRows rows = database.query(link ? albumsWithCountsStatement(*link)
                                                    : albumsStatement.arg(QString(), QString()));
        const qsizetype id = rows.column(QStringLiteral("Z_PK"));
        const qsizetype title = rows.column(QStringLiteral("ZTITLE"));
        const qsizetype count = link ? rows.column(QStringLiteral("ITEMS")) : -1;
        const qsizetype photoCount = link ? rows.column(QStringLiteral("PHOTOS")) : -1;
        const qsizetype videoCount = link ? rows.column(QStringLiteral("VIDEOS")) : -1;
        const auto number = [&](qsizetype r, qsizetype column) {
            return column < 0 ? 0 : static_cast<int>(_asInt(rows.value(r, column)));
        };
        QList<PhotoAlbum> albums;
        albums.reserve(rows.size());
        for (qsizetype r = 0; r < rows.size(); ++r) {
            PhotoAlbum album;
            album.id = _asInt(rows.value(r, id));
            album.title = _asString(rows.value(r, title));
            album.count = number(r, count);
            album.photoCount = number(r, photoCount);
            album.videoCount = number(r, videoCount);
            albums << std::move(album);
        }
        sortForReading(albums);
        return albums;
    };
    co_return co_await _runQueryWithRecovery(std::move(udid), std::move(query));
}

QCoro::Task<QList<PhotoAsset>> PhotoLibraryService::getAssetsForAlbum(QString udid, qint64 albumId) {
    Query<QList<PhotoAsset>> query = [albumId, udid](SqliteDatabase& database) {
        const QString statement =
            albumAssetsStatement(findAlbumAssetsTable(database), OptionalAssetColumns::of(database));
        QVariantList parameters;
        parameters << QVariant::fromValue(albumId);
        return readAssets(database.query(statement, parameters), assetsOnlyInCloud(database), udid, &_asInt,
                          &_asString);
    };
    co_return co_await _runQueryWithRecovery(std::move(udid), std::move(query), Freshness::Confirmed);
}

QCoro::Task<QList<PhotoAsset>> PhotoLibraryService::getAllAssets(QString udid) {
    Query<QList<PhotoAsset>> query = [udid](SqliteDatabase& database) {
        const QString statement = allAssetsStatement(OptionalAssetColumns::of(database));
        return readAssets(database.query(statement), assetsOnlyInCloud(database), udid, &_asInt, &_asString);
    };
    co_return co_await _runQueryWithRecovery(std::move(udid), std::move(query), Freshness::Confirmed);
}
