#pragma once
// What a device photo database may hold about its items beyond the columns every iOS release
// has: the kind subtype (Live Photos), the capture moment, and whether an item's original is on
// the device or only in iCloud. iOS releases differ, so each is read only where the database has
// it; a missing one never fails a query, it only leaves its value unknown.

#include <QSet>
#include <QString>

class SqliteDatabase;

// The column names of a table; empty when there is no such table. The name is bound as a value,
// never spliced into the statement.
QSet<QString> columnsOf(SqliteDatabase& database, const QString& table);

struct OptionalAssetColumns {
    bool kindSubtype = false; // ZASSET.ZKINDSUBTYPE
    bool dateCreated = false; // ZASSET.ZDATECREATED
    // ZADDITIONALASSETATTRIBUTES.ZORIGINALFILENAME, found through that table's ZASSET column.
    bool originalFilename = false;

    static OptionalAssetColumns of(SqliteDatabase& database);

    // The select-list entries that name these columns on the item table `alias`, or NULL under
    // the same name where the database lacks them: ",\n        a.ZKINDSUBTYPE,\n ...". The original
    // name comes as ZORIGINALFILENAME: the smallest of the item's attributes rows.
    QString selectList(const QString& alias) const;
};

// The items whose original the database marks as not on the device (kept only in iCloud, with
// "Optimizar almacenamiento" on): their original resource rows exist and none of them is
// available locally. Empty when the database has no such information.
QSet<qint64> assetsOnlyInCloud(SqliteDatabase& database);
