#pragma once
// Finds the table of a device photo database that links albums to their items. Core Data names it
// after entity numbers, which change between iOS releases (Z_26ASSETS, Z_28ASSETS, Z_33ASSETS, ...),
// so it is looked up in the database itself rather than assumed.

#include <QString>

class SqliteDatabase;

struct AlbumAssetsTable {
    QString table;       // Z_<n>ASSETS
    QString albumColumn; // Z_<n>ALBUMS: the album's key
    QString assetColumn; // Z_<m>ASSETS: the item's key
};

// The link table of this database: the Z_<digits>ASSETS table with a Z_<digits>ALBUMS column of an
// album entity and a Z_<digits>ASSETS column of the Asset entity, the entities being those that
// Z_PRIMARYKEY names. The names come from the database, so each is checked against its pattern
// before anyone builds a statement with it. Fails with an AppException when there is no such
// table, and with SQLite's own error when the database cannot be read.
AlbumAssetsTable findAlbumAssetsTable(SqliteDatabase& database);

// True when the text is "Z_" + digits + suffix and nothing else.
bool isEntityName(const QString& name, const QString& suffix);
