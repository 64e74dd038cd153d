#pragma once
// A small owner of one SQLite connection: open, run a statement with positional parameters and
// read its rows by column name, close. Every failure is a SystemError carrying SQLite's own
// message followed by its result code, e.g. "database disk image is malformed (code 11)".
//
// A connection may move between threads but must be used by one thread at a time.

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>

struct sqlite3;

// The rows a statement produced. Values: null (an invalid QVariant), qint64, double, QString or
// QByteArray, exactly as SQLite stored them.
class SqliteRows {
public:
    SqliteRows() = default;
    // values: the rows one after the other, each with one value per column.
    SqliteRows(QStringList columns, QVariantList values);

    qsizetype size() const { return _columns.isEmpty() ? 0 : _values.size() / _columns.size(); }
    const QStringList& columns() const { return _columns; }
    // The position of a result column by its name, or -1.
    qsizetype column(const QString& name) const { return _columns.indexOf(name); }
    // The value of one row in the named column; null when there is no such column.
    QVariant value(qsizetype row, const QString& name) const;
    QVariant value(qsizetype row, qsizetype column) const;

private:
    QStringList _columns;
    QVariantList _values;
};

class SqliteDatabase {
public:
    enum class Mode { ReadOnly, ReadWrite, Create };

    // Makes the SQLite library ready in this process; repeating it is harmless.
    static void initializeLibrary();

    static std::unique_ptr<SqliteDatabase> open(const QString& path, Mode mode = Mode::ReadOnly);
    ~SqliteDatabase();
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    // Runs one statement; parameters bind to its "?" placeholders in order. Values are bound as
    // values, never spliced into the text.
    SqliteRows query(const QString& sql, const QVariantList& parameters = {});
    // Runs statements that return no rows (fixtures and tools).
    void execute(const QString& sql);
    // Closes the connection; later calls fail. Closing twice is harmless.
    void close();

private:
    explicit SqliteDatabase(sqlite3* handle) : _handle(handle) {}
    [[noreturn]] void fail() const;

    sqlite3* _handle = nullptr;
};
