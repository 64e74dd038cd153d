#include "photo_library_service.h"

#include "album_assets_table.h"
#include "failure.h"
#include "optional_asset_columns.h"
#include "sqlite_database.h"
#include "sqlite_worker.h"

#include <QCollator>
#include <QTimer>
#include <algorithm>
#include <qcoro/qcorotimer.h>

namespace {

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
    : _snapshot(std::move(iphoneService), std::move(cacheFolder)) {}

// The owner closes the snapshot with close(); a connection still open here is closed by its owner
// object once no worker holds it any more.
PhotoLibraryService::~PhotoLibraryService() = default;

void PhotoLibraryService::initialize() {
    SqliteDatabase::initializeLibrary();
}

QCoro::Task<bool> PhotoLibraryService::refreshIfChanged(QString udid) {
    const TurnQueue::Turn turn = co_await _turns.next();
    co_return co_await _snapshot.refreshIfChanged(std::move(udid));
}

QCoro::Task<> PhotoLibraryService::close() {
    const TurnQueue::Turn turn = co_await _turns.next();
    co_await _snapshot.close();
}

// The snapshot makes SQLite ready (initialize()) whenever it prepares.
QCoro::Task<> PhotoLibraryService::_prepareDatabase(QString udid) {
    co_await _snapshot.prepare(std::move(udid));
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

QCoro::Task<> PhotoLibraryService::_recoverMalformedDatabase(QString udid, int attempt) {
    co_await _snapshot.close();
    _snapshot.deleteLocalFiles();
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
        co_await _snapshot.confirm(udid);
    for (int attempt = 0;; ++attempt) {
        std::exception_ptr failure;
        try {
            const std::shared_ptr<SqliteDatabase> database = _snapshot.database();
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
