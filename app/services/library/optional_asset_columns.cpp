/*
 * Asks an iPhone photo database which of its optional columns exist and shapes queries to fit. A
 * column lookup feeds both halves: one records the findings as flags, from which the select-list
 * text is later built, and the other uses them to decide whether the cloud query can run at all.
 * Flags describe only the database they were read from, so they must be read before the select
 * list is built.
 */
#include "optional_asset_columns.h"

#include "sqlite_database.h"

namespace {

const QString assetTable = QStringLiteral("ZASSET");
const QString kindSubtypeColumn = QStringLiteral("ZKINDSUBTYPE");
const QString dateCreatedColumn = QStringLiteral("ZDATECREATED");
const QString attributesTable = QStringLiteral("ZADDITIONALASSETATTRIBUTES");
const QString originalFilenameColumn = QStringLiteral("ZORIGINALFILENAME");
const QString resourceTable = QStringLiteral("ZINTERNALRESOURCE");

// Resources of version 0 are the item's original; type 0 is a photo's image, 1 a video's movie.
// Local availability 1 means the device holds the file.
const QString onlyInCloudStatement =
    QStringLiteral("      SELECT ZASSET\n"
                   "      FROM ZINTERNALRESOURCE\n"
                   "      WHERE ZVERSION = 0\n"
                   "  AND ZRESOURCETYPE IN (0, 1)\n"
                   "  AND ZASSET IS NOT NULL\n"
                   "      GROUP BY ZASSET\n"
                   "      HAVING MAX(COALESCE(ZLOCALAVAILABILITY, 0) = 1) = 0\n"
                   "    ");

// Each entry brings its own leading comma, so the caller's list must already hold a column. For
// alias "a" and ZKINDSUBTYPE it gives "a.ZKINDSUBTYPE" or "NULL AS ZKINDSUBTYPE".
QString selectEntry(bool present, const QString& alias, const QString& column) {
    return QStringLiteral(",\n        ") +
           (present ? alias + QLatin1Char('.') + column : QStringLiteral("NULL AS ") + column);
}

} // namespace

QSet<QString> columnsOf(SqliteDatabase& database, const QString& table) {
    QVariantList parameters;
    parameters << table;
    const SqliteRows rows =
        database.query(QStringLiteral("SELECT name FROM pragma_table_info(?)"), parameters);
    QSet<QString> columns;
    for (qsizetype r = 0; r < rows.size(); ++r)
        columns.insert(rows.value(r, 0).toString());
    return columns;
}

OptionalAssetColumns OptionalAssetColumns::of(SqliteDatabase& database) {
    const QSet<QString> columns = columnsOf(database, assetTable);
    OptionalAssetColumns present;
    present.kindSubtype = columns.contains(kindSubtypeColumn);
    present.dateCreated = columns.contains(dateCreatedColumn);
    const QSet<QString> attributes = columnsOf(database, attributesTable);
    // Both columns are needed, because the subquery in selectList matches on ZASSET as well as
    // reading the name.
    present.originalFilename =
        attributes.contains(QStringLiteral("ZASSET")) && attributes.contains(originalFilenameColumn);
    return present;
}

QString OptionalAssetColumns::selectList(const QString& alias) const {
    // A subquery rather than a join: an item with several attributes rows is still listed once,
    // and the smallest name of them is taken so that the same database always gives the same one.
    const QString originalName =
        originalFilename
            ? QStringLiteral(",\n        (SELECT MIN(x.ZORIGINALFILENAME) FROM ZADDITIONALASSETATTRIBUTES x "
                             "WHERE x.ZASSET = ") +
                  alias + QStringLiteral(".Z_PK) AS ZORIGINALFILENAME")
            : QStringLiteral(",\n        NULL AS ZORIGINALFILENAME");
    // The order and number of entries stay the same whatever is missing, so result positions do
    // not shift.
    return selectEntry(kindSubtype, alias, kindSubtypeColumn) +
           selectEntry(dateCreated, alias, dateCreatedColumn) + originalName;
}

// An item with availabilities NULL and 0 gets a MAX of 0 and is listed; with 0 and 1 it gets 1 and
// is not. An item without matching resource rows forms no group, so it is not listed either.
QSet<qint64> assetsOnlyInCloud(SqliteDatabase& database) {
    const QSet<QString> columns = columnsOf(database, resourceTable);
    // The statement names all four columns, and SQLite would reject it if one were missing.
    for (const char* needed : {"ZASSET", "ZVERSION", "ZRESOURCETYPE", "ZLOCALAVAILABILITY"})
        if (!columns.contains(QString::fromLatin1(needed)))
            return {};
    const SqliteRows rows = database.query(onlyInCloudStatement);
    QSet<qint64> assets;
    for (qsizetype r = 0; r < rows.size(); ++r) {
        bool ok = false;
        const qint64 id = rows.value(r, 0).toLongLong(&ok);
        if (ok)
            assets.insert(id);
    }
    return assets;
}
