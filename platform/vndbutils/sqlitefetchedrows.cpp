/*
 * Reads an SQLite statement's rows into memory within a byte bound, for a query that then walks
 * them as Qt's SQLite driver would give them. The statement is either compiled here from text and
 * bound by name, or borrowed from another query (statementOf) and bound by position. readWithin
 * then steps it and weighs each row from SQLite's sizes before copying it. It keeps the values in
 * flat per-cell arrays: a type, a number (an integer, a double's bits, or an offset into one byte
 * buffer) and a length. The statement is released as soon as the read ends, so data and isNull
 * read only the kept arrays.
 */
#include "sqlitefetchedrows.h"

#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlResult>

#include <sqlite3.h>

#include <cstring>

#include "preparedstatements.h"
#include "readlimits.h"
#include "sqlitereadlimits.h"

namespace {

// The type Qt's driver gives a column of that declared type.
QVariant::Type declaredType(const char *declared)
{
    // Matched whole and in lower case, as Qt's driver does: "INTEGER" gives Int and
    // "NUMERIC(10,2)" gives Double, while "bigint" or "varchar(20)" fall to String.
    const QString type = QString::fromUtf8(declared).toLower();
    if (type == QLatin1String("integer") || type == QLatin1String("int"))
        return QVariant::Int;
    if (type == QLatin1String("double") || type == QLatin1String("float") || type == QLatin1String("real")
        || type.startsWith(QLatin1String("numeric")))
        return QVariant::Double;
    if (type == QLatin1String("blob"))
        return QVariant::ByteArray;
    if (type == QLatin1String("boolean") || type == QLatin1String("bool"))
        return QVariant::Bool;
    return QVariant::String;
}

// The type Qt's driver gives a column without a declared type, by its first value.
QVariant::Type storedType(int type)
{
    switch (type) {
    case SQLITE_INTEGER:
        return QVariant::Int;
    case SQLITE_FLOAT:
        return QVariant::Double;
    case SQLITE_BLOB:
        return QVariant::ByteArray;
    case SQLITE_TEXT:
        return QVariant::String;
    // NULL, and the -1 passed when no row was stepped, give an invalid type.
    default:
        return QVariant::Invalid;
    }
}

} // namespace

SqliteFetchedRows::SqliteFetchedRows(const QSqlDatabase &db)
    : KeptRows(db.driver()), m_connection(SqliteReadLimits::connectionOf(db))
{
    // The value arrays are taken here. The destructor empties them with clear() before giving them
    // back.
    KeptMemory<Values>::take(m_values);
}

SqliteFetchedRows::~SqliteFetchedRows()
{
    // The statement is let go first: an owned one is finalized, a borrowed one is reset so its
    // other holder finds it at its start.
    release();
    clear();
    KeptMemory<Values>::giveBack(m_values);
}

void SqliteFetchedRows::release()
{
    if (m_borrowed) {
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
    } else {
        sqlite3_finalize(m_statement);
    }
    m_statement = nullptr;
    m_borrowed = false;
}

bool SqliteFetchedRows::compile(const QString &text)
{
    // A statement and rows left from an earlier compile or read are let go before the new one.
    release();
    clear();
    m_errorPosition = 0;
    if (!m_connection) {
        setLastError(QSqlError(QStringLiteral("The statement could not be compiled"), QStringLiteral("no SQLite connection"),
                               QSqlError::ConnectionError));
        return false;
    }
    // The UTF-8 text is kept for fail, which turns SQLite's byte offset of an error into a
    // character position.
    m_text = text.toUtf8();
    const int rc = sqlite3_prepare_v2(m_connection, m_text.constData(), m_text.size(), &m_statement, nullptr);
    // Text with no statement in it, such as a comment alone, compiles with SQLITE_OK and a null
    // statement; it is reported as misuse.
    if (rc != SQLITE_OK || !m_statement) {
        release();
        fail(rc == SQLITE_OK ? SQLITE_MISUSE : rc, sqlite3_error_offset(m_connection));
        return false;
    }
    return true;
}

void SqliteFetchedRows::bind(const QString &name, const QVariant &value)
{
    // "id" and ":id" name the same parameter.
    const QByteArray parameter = (name.startsWith(QLatin1Char(':')) ? name : QLatin1Char(':') + name).toUtf8();
    const int index = m_statement ? sqlite3_bind_parameter_index(m_statement, parameter.constData()) : 0;
    // A name the statement lacks, or no statement at all, gives index 0, and the value is dropped
    // without an error.
    if (index > 0)
        PreparedStatements::bindSqliteValue(m_statement, index, value);
}

sqlite3_stmt *SqliteFetchedRows::statementOf(const QSqlQuery &query)
{
    const QSqlResult *result = query.result();
    const QVariant handle = result ? result->handle() : QVariant();
    // Qt's SQLite driver hands its statement as a QVariant of type sqlite3_stmt*. Any other
    // handle, or none, gives null, which readKept reports as misuse.
    return handle.isValid() && qstrcmp(handle.typeName(), "sqlite3_stmt*") == 0
        ? *static_cast<sqlite3_stmt *const *>(handle.constData())
        : nullptr;
}

bool SqliteFetchedRows::readKept(sqlite3_stmt *statement, const QList<QVariant> &values, qint64 bound)
{
    release();
    clear();
    m_errorPosition = 0;
    m_text.clear();
    if (!statement) {
        fail(SQLITE_MISUSE);
        return false;
    }
    m_statement = statement;
    // Marked as borrowed so that release resets the statement rather than finalizing it.
    m_borrowed = true;
    // A run of another holder that stopped midway is left behind first.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    // Values go by position, one for each parameter. A count that differs fails before anything is
    // bound.
    if (sqlite3_bind_parameter_count(statement) != values.size()) {
        release();
        setLastError(QSqlError(QStringLiteral("Parameter count mismatch"), QString(), QSqlError::StatementError));
        return false;
    }
    for (int i = 0; i < values.size(); ++i) {
        const int rc = PreparedStatements::bindSqliteValue(statement, i + 1, values.at(i));
        if (rc != SQLITE_OK) {
            // The error is taken before release, while the connection's message still tells of the
            // failed bind.
            fail(rc);
            release();
            return false;
        }
    }
    return readWithin(bound);
}

bool SqliteFetchedRows::readWithin(qint64 bound)
{
    clear();
    if (!m_statement) {
        fail(SQLITE_MISUSE);
        return false;
    }
    m_columns = sqlite3_column_count(m_statement);
    qint64 total = 0;
    bool described = false, past = false;
    int rc;
    while ((rc = sqlite3_step(m_statement)) == SQLITE_ROW) {
        // The record is made at the first row, so that a column with no declared type takes its
        // type from that row's value, as the driver does.
        if (!described) {
            describe(true);
            described = true;
        }
        // Weighed from the sizes SQLite gives, before a value is copied.
        qint64 weight = 0;
        for (int c = 0; c < m_columns; ++c) {
            const int type = sqlite3_column_type(m_statement, c);
            if (type == SQLITE_TEXT || type == SQLITE_BLOB)
                weight += sqlite3_column_bytes(m_statement, c);
            else if (type != SQLITE_NULL)
                weight += 8;
        }
        // Example: with a bound of 100 and rows each of an integer and a 52-byte text (60 bytes),
        // the first row is kept (total 60) and the read stops at the second (120). No row is kept
        // then, because the failure clears them all.
        total += weight;
        if (total > bound) {
            past = true;
            // The break leaves rc at SQLITE_ROW; a clean end leaves SQLITE_DONE, and an error
            // leaves any other code.
            break;
        }
        for (int c = 0; c < m_columns; ++c) {
            const int type = sqlite3_column_type(m_statement, c);
            // Each cell appends one entry to each array, row after row, so cell c of row r sits at
            // r × columns + c.
            m_values.types.push_back(static_cast<unsigned char>(type));
            qint64 number = 0;
            int length = 0;
            if (type == SQLITE_INTEGER) {
                number = sqlite3_column_int64(m_statement, c);
            } else if (type == SQLITE_FLOAT) {
                const double real = sqlite3_column_double(m_statement, c);
                // A double's bits are held in the number unchanged and copied back out in data.
                std::memcpy(&number, &real, sizeof number);
            } else if (type == SQLITE_TEXT || type == SQLITE_BLOB) {
                const char *bytes = type == SQLITE_TEXT
                    ? reinterpret_cast<const char *>(sqlite3_column_text(m_statement, c))
                    : static_cast<const char *>(sqlite3_column_blob(m_statement, c));
                length = sqlite3_column_bytes(m_statement, c);
                // For text and blobs the number is where the value starts in the byte buffer.
                number = qint64(m_values.bytes.size());
                // An empty text or blob keeps its type with length 0, so data gives an empty value
                // rather than a NULL.
                if (bytes && length > 0)
                    m_values.bytes.insert(m_values.bytes.end(), bytes, bytes + length);
            }
            m_values.numbers.push_back(number);
            m_values.lengths.push_back(length);
        }
        ++m_rows;
    }
    // A result with no rows still gets its columns, typed by their declarations alone.
    if (!described && rc == SQLITE_DONE)
        describe(false);
    const bool ok = !past && rc == SQLITE_DONE;
    if (!ok) {
        // Past the bound there is no SQLite error to report. The code is taken here, before
        // clear().
        const int code = past ? SQLITE_OK : rc;
        clear();
        // The error carries ReadLimits::stoppedAtBound(), which ReadLimits::isServerBoundError
        // recognises, so the caller tells this read apart as stopped at the bound.
        if (past)
            setLastError(QSqlError(QStringLiteral("The rows could not be read"), ReadLimits::stoppedAtBound(),
                                   QSqlError::StatementError));
        else
            fail(code);
    }
    // The statement goes at once: its read ends with it, and the rows are here.
    release();
    if (!ok)
        return false;
    // With the rows in hand, the result acts as an active select standing before its first row,
    // like a query that has just run.
    setActive(true);
    setSelect(true);
    setAt(QSql::BeforeFirstRow);
    return true;
}

QVariant SqliteFetchedRows::data(int column)
{
    if (at() < 0 || column < 0 || column >= m_columns)
        return QVariant();
    // Example: with 3 columns, column 1 of row 2 is cell 7.
    const size_t cell = size_t(at()) * size_t(m_columns) + size_t(column);
    const qint64 number = m_values.numbers[cell];
    switch (m_values.types[cell]) {
    case SQLITE_INTEGER:
        // Integers come back as qlonglong, whatever the column's declared type.
        return qlonglong(number);
    case SQLITE_FLOAT: {
        double real;
        std::memcpy(&real, &number, sizeof real);
        return real;
    }
    case SQLITE_BLOB:
        return QByteArray(m_values.bytes.data() + number, m_values.lengths[cell]);
    case SQLITE_TEXT:
        return QString::fromUtf8(m_values.bytes.data() + number, m_values.lengths[cell]);
    default:
        // As the driver gives a NULL.
        return QVariant(QVariant::String);
    }
}

bool SqliteFetchedRows::isNull(int column)
{
    // A position out of range reads as NULL here, while data gives an invalid value for it.
    if (at() < 0 || column < 0 || column >= m_columns)
        return true;
    return m_values.types[size_t(at()) * size_t(m_columns) + size_t(column)] == SQLITE_NULL;
}

void SqliteFetchedRows::describe(bool rowStepped)
{
    m_record.clear();
    m_columns = sqlite3_column_count(m_statement);
    for (int c = 0; c < m_columns; ++c) {
        // As the driver names and types them: the name without double quotes, the type by the
        // declared one, else by the first value.
        const QString name = QString::fromUtf8(sqlite3_column_name(m_statement, c)).remove(QLatin1Char('"'));
        const char *table = sqlite3_column_table_name(m_statement, c);
        const char *declared = sqlite3_column_decltype(m_statement, c);
        // -1 when no row was stepped, since there is then no stored value to read a type from.
        const int stored = rowStepped ? sqlite3_column_type(m_statement, c) : -1;
        QSqlField field(name, declared && *declared ? declaredType(declared) : storedType(stored),
                        table ? QString::fromUtf8(table) : QString());
        // The SQL type is SQLite's storage class of the first value, or -1.
        field.setSqlType(stored);
        m_record.append(field);
    }
}

void SqliteFetchedRows::fail(int code, int offset)
{
    // The connection's own message is preferred; without one, SQLite's generic text for the code
    // is used. The code itself becomes the native error code.
    const QString message = m_connection ? QString::fromUtf8(sqlite3_errmsg(m_connection)) : QString();
    setLastError(QSqlError(QStringLiteral("The statement failed"),
                           message.isEmpty() ? QString::fromUtf8(sqlite3_errstr(code)) : message,
                           QSqlError::StatementError, QString::number(code)));
    // The position is 1-based in characters, and 0 when SQLite gives no offset within the text.
    // Example: in "é x" a byte offset of 3 covers "é " (2 characters) and gives 3.
    m_errorPosition = offset >= 0 && offset <= m_text.size() ? QString::fromUtf8(m_text.left(offset)).size() + 1 : 0;
}

void SqliteFetchedRows::clear()
{
    m_values.types.clear();
    m_values.numbers.clear();
    m_values.lengths.clear();
    m_values.bytes.clear();
    // Only the rows go; m_columns and the record stay as they were.
    m_rows = 0;
    setActive(false);
    setAt(QSql::BeforeFirstRow);
}
