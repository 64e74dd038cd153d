/*
 * Finds the table that links albums to items by matching the entity numbers in table and column
 * names against those listed in Z_PRIMARYKEY. The table names are read first, then the entity
 * numbers are sorted into album and item sets, and then each Z_<n>ASSETS table has its columns
 * tested against those sets. Both a missing Z_PRIMARYKEY and a search without a match end in the
 * same AppException.
 */
#include "album_assets_table.h"

#include "failure.h"
#include "sqlite_database.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <optional>

namespace {

const QString albumSuffix = QStringLiteral("ALBUMS");
const QString assetSuffix = QStringLiteral("ASSETS");

// The entity number of a "Z_<n>SUFFIX" name, or none.
std::optional<qint64> entityNumber(const QString& name, const QString& suffix) {
    // The slice below relies on this check: it cuts by position, so the name must already be "Z_",
    // digits and suffix. "Z_28ASSETS" has 10 characters, the suffix 6, so 2 characters from
    // position 2 give 28.
    if (!isEntityName(name, suffix))
        return std::nullopt;
    bool ok = false;
    const qint64 number = name.mid(2, name.size() - 2 - suffix.size()).toLongLong(&ok);
    // Digits too many for 64 bits also give none.
    return ok ? std::optional<qint64>(number) : std::nullopt;
}

struct Entities {
    QSet<qint64> albums;
    QSet<qint64> assets;
};

// Reads which entity numbers stand for albums and for items. Albums are the GenericAlbum entity
// with every entity derived from it, and any entity named "...Album"; items are "Asset".
Entities readEntities(SqliteDatabase& database) {
    const SqliteRows rows = database.query(QStringLiteral("SELECT * FROM Z_PRIMARYKEY"));
    QHash<qint64, QString> names;
    QHash<qint64, qint64> parents;
    for (qsizetype r = 0; r < rows.size(); ++r) {
        bool ok = false;
        const qint64 entity = rows.value(r, QStringLiteral("Z_ENT")).toLongLong(&ok);
        if (!ok)
            continue;
        names.insert(entity, rows.value(r, QStringLiteral("Z_NAME")).toString());
        // A null or non-numeric Z_SUPER becomes 0, which the walk below takes as the top of the
        // chain.
        parents.insert(entity, rows.value(r, QStringLiteral("Z_SUPER")).toLongLong());
    }
    Entities entities;
    for (auto it = names.cbegin(); it != names.cend(); ++it) {
        if (it.value() == QStringLiteral("Asset"))
            entities.assets.insert(it.key());
        // GenericAlbum itself is caught here, so the walk only has to look at ancestors.
        if (it.value().endsWith(QStringLiteral("Album"))) {
            entities.albums.insert(it.key());
            continue;
        }
        // Walk up the inheritance chain (bounded, in case the table holds a loop).
        qint64 ancestor = parents.value(it.key());
        // A chain without a loop has fewer ancestors than there are entities, so the bound cuts no
        // real one short. A parent that is not listed yields 0 and ends the walk.
        for (int depth = 0; ancestor != 0 && depth < names.size(); ++depth) {
            if (names.value(ancestor) == QStringLiteral("GenericAlbum")) {
                entities.albums.insert(it.key());
                break;
            }
            ancestor = parents.value(ancestor);
        }
    }
    return entities;
}

QString missingTableMessage() {
    return QStringLiteral("La base de datos de fotos del iPhone no tiene la tabla que relaciona los álbumes "
                          "con sus fotos y videos; no se pueden leer los elementos de los álbumes.");
}

} // namespace

bool isEntityName(const QString& name, const QString& suffix) {
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("Z_[0-9]+([A-Z]+)")));
    const QRegularExpressionMatch match = pattern.match(name);
    return match.hasMatch() && match.captured(1) == suffix;
}

AlbumAssetsTable findAlbumAssetsTable(SqliteDatabase& database) {
    QStringList tables;
    {
        // The order decides which table wins when none is preferred. It is text order: Z_26ASSETS
        // comes before Z_3ASSETS.
        const SqliteRows rows = database.query(
            QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"));
        for (qsizetype r = 0; r < rows.size(); ++r)
            tables << rows.value(r, 0).toString();
    }
    // Checked before readEntities, whose query would otherwise fail with SQLite's own error
    // instead of this message.
    if (!tables.contains(QStringLiteral("Z_PRIMARYKEY")))
        throw AppException(missingTableMessage());
    const Entities entities = readEntities(database);

    std::optional<AlbumAssetsTable> found;
    for (const QString& table : tables) {
        const std::optional<qint64> tableNumber = entityNumber(table, assetSuffix);
        if (!tableNumber)
            continue;
        QVariantList parameters;
        parameters << table;
        const SqliteRows columns =
            database.query(QStringLiteral("SELECT name FROM pragma_table_info(?)"), parameters);
        AlbumAssetsTable candidate{table, {}, {}};
        for (qsizetype r = 0; r < columns.size(); ++r) {
            const QString column = columns.value(r, 0).toString();
            // The digits must follow "Z_" directly, so a column such as Z_FOK_28ASSETS is passed
            // over.
            if (const auto album = entityNumber(column, albumSuffix);
                album && entities.albums.contains(*album))
                candidate.albumColumn = column;
            else if (const auto asset = entityNumber(column, assetSuffix);
                     asset && entities.assets.contains(*asset))
                candidate.assetColumn = column;
        }
        if (candidate.albumColumn.isEmpty() || candidate.assetColumn.isEmpty())
            continue;
        // Core Data numbers the link table after the album entity that owns it; prefer that one.
        if (entityNumber(candidate.albumColumn, albumSuffix) == tableNumber)
            return candidate;
        // Kept as a fallback while later tables may still hold the preferred match; the first one
        // by name stays.
        if (!found)
            found = candidate;
    }
    if (!found)
        throw AppException(missingTableMessage());
    return *found;
}
