/*
 * Opens a SQLite connection, runs statements on it and copies their results into Qt values that
 * outlive both statement and connection. A query is prepared, bound, stepped and finalized within
 * one call, so it leaves no statement open behind it. Failures become a SystemError worded by
 * errorText; PhotoLibraryService searches that text for "code 11" before it repairs the snapshot,
 * so the wording matters. After close() the null handle makes query and execute throw.
 */
#include "sqlite_database.h"

#include "failure.h"

#include <sqlite3.h>

namespace {

// With a connection, message and number come from its latest error and the code argument is
// ignored; without one, both come from the argument. Call it before another SQLite call on the
// handle replaces that error.
QString errorText(sqlite3* handle, int code) {
    const QString message =
        handle ? QString::fromUtf8(sqlite3_errmsg(handle)) : QString::fromUtf8(sqlite3_errstr(code));
    const int resultCode = handle ? sqlite3_errcode(handle) : code;
    return message + QStringLiteral(" (code ") + QString::number(resultCode) + QLatin1Char(')');
}

struct StatementDeleter {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

QVariant columnValue(sqlite3_stmt* statement, int column) {
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
        return QVariant::fromValue<qint64>(sqlite3_column_int64(statement, column));
    case SQLITE_FLOAT:
        return QVariant::fromValue(sqlite3_column_double(statement, column));
    case SQLITE_TEXT: {
        // The text is fetched before its length, since this call may convert it to UTF-8 and
        // change the byte count. Passing the length keeps what follows an embedded NUL.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
        return QString::fromUtf8(text, sqlite3_column_bytes(statement, column));
    }
    case SQLITE_BLOB: {
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, column));
        return QByteArray(bytes, sqlite3_column_bytes(statement, column));
    }
    default:
        return {};
    }
}

} // namespace

SqliteRows::SqliteRows(QStringList columns, QVariantList values)
    : _columns(std::move(columns)), _values(std::move(values)) {}

QVariant SqliteRows::value(qsizetype row, const QString& name) const {
    return value(row, column(name));
}

QVariant SqliteRows::value(qsizetype row, qsizetype column) const {
    // Rows lie flat: with 3 columns, row 2 and column 1 give value 2 * 3 + 1 = 7. column() answers
    // -1 for an unknown name, which has to read as null here.
    if (row < 0 || row >= size() || column < 0 || column >= _columns.size())
        return {};
    return _values[row * _columns.size() + column];
}

void SqliteDatabase::initializeLibrary() {
    if (const int code = sqlite3_initialize(); code != SQLITE_OK)
        throw SystemError(errorText(nullptr, code));
}

std::unique_ptr<SqliteDatabase> SqliteDatabase::open(const QString& path, Mode mode) {
    initializeLibrary();
    int flags = SQLITE_OPEN_READONLY;
    if (mode == Mode::ReadWrite)
        flags = SQLITE_OPEN_READWRITE;
    else if (mode == Mode::Create)
        flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    // One thread at a time uses a connection, so SQLite need not lock it on every call.
    flags |= SQLITE_OPEN_NOMUTEX;
    sqlite3* handle = nullptr;
    const int code = sqlite3_open_v2(path.toUtf8().constData(), &handle, flags, nullptr);
    if (code != SQLITE_OK) {
        // A failed open can still leave a handle, which holds the message and must be closed, so
        // the text is taken first.
        const QString text = errorText(handle, code);
        sqlite3_close_v2(handle);
        throw SystemError(text + QStringLiteral(": ") + path);
    }
    return std::unique_ptr<SqliteDatabase>(new SqliteDatabase(handle));
}

SqliteDatabase::~SqliteDatabase() {
    close();
}

void SqliteDatabase::close() {
    if (_handle)
        sqlite3_close_v2(_handle);
    _handle = nullptr;
}

void SqliteDatabase::fail() const {
    throw SystemError(errorText(_handle, SQLITE_MISUSE));
}

SqliteRows SqliteDatabase::query(const QString& sql, const QVariantList& parameters) {
    if (!_handle)
        throw SystemError(errorText(nullptr, SQLITE_MISUSE));
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(_handle, text.constData(), static_cast<int>(text.size()), &raw, nullptr) !=
        SQLITE_OK)
        fail();
    // Owns the statement from here on, so it is finalized on every exit, a throw from fail()
    // included.
    const Statement statement(raw);
    if (!statement) // nothing but white space or a comment
        return {};

    // SQLite counts placeholders from 1, the list from 0. A parameter too many fails the bind; a
    // placeholder left without one reads as NULL.
    for (int i = 0; i < parameters.size(); ++i) {
        const QVariant& parameter = parameters[i];
        int code = SQLITE_OK;
        switch (parameter.typeId()) {
        case QMetaType::UnknownType:
            code = sqlite3_bind_null(raw, i + 1);
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            code = sqlite3_bind_double(raw, i + 1, parameter.toDouble());
            break;
        case QMetaType::QString: {
            const QByteArray value = parameter.toString().toUtf8();
            // SQLITE_TRANSIENT makes SQLite copy the bytes, as value is gone before the statement
            // steps.
            code =
                sqlite3_bind_text64(raw, i + 1, value.constData(), static_cast<sqlite3_uint64>(value.size()),
                                    SQLITE_TRANSIENT, SQLITE_UTF8);
            break;
        }
        case QMetaType::QByteArray: {
            const QByteArray value = parameter.toByteArray();
            code = sqlite3_bind_blob64(raw, i + 1, value.constData(),
                                       static_cast<sqlite3_uint64>(value.size()), SQLITE_TRANSIENT);
            break;
        }
        default:
            code = sqlite3_bind_int64(raw, i + 1, parameter.toLongLong());
        }
        if (code != SQLITE_OK)
            fail();
    }

    const int columnCount = sqlite3_column_count(raw);
    QStringList columns;
    columns.reserve(columnCount);
    for (int c = 0; c < columnCount; ++c)
        columns << QString::fromUtf8(sqlite3_column_name(raw, c));

    QVariantList values;
    while (true) {
        const int code = sqlite3_step(raw);
        if (code == SQLITE_DONE)
            break;
        // An error partway drops the rows already read, so no caller sees a partial result.
        if (code != SQLITE_ROW)
            fail();
        for (int c = 0; c < columnCount; ++c)
            values << columnValue(raw, c);
    }
    return SqliteRows(std::move(columns), std::move(values));
}

void SqliteDatabase::execute(const QString& sql) {
    if (!_handle)
        throw SystemError(errorText(nullptr, SQLITE_MISUSE));
    // Runs the statements of the text in turn until one fails, whereas query compiles just the
    // first.
    if (sqlite3_exec(_handle, sql.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
        fail();
}
