#include "preparedstatements.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <cstdlib>
#include <memory>

#include <QDate>
#include <QDateTime>
#include <QDebug>
#include <QHash>
#include <QStringList>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlResult>
#include <QTime>
#include <QVariant>

#include <libpq-fe.h>
#include <sqlite3.h>

#include "connectionstate.h"
#include "lockholders.h"
#include "systemutils.h"

namespace {

// A kept statement, and whether a holder has it now: a nested run of the same text (a record
// set read inside a write) gets one of its own.
struct Entry {
    QSqlQuery query;
    bool taken = false;
    quint64 used = 0;  // when it was taken last (Kept::clock)
};

// PostgreSQL: a text prepared on the server, the name the server knows it by and when it ran last.
struct ServerStatement {
    QString name;
    quint64 used = 0;
};

// The statements kept, and the driver and native connection they were prepared on.
struct Kept {
    QHash<QString, Entry> statements;
    // The characters of the texts kept (each statement's memory grows with its text).
    qint64 keptText = 0;
    // PostgreSQL: the texts the server prepared, and the characters of their texts.
    QHash<QString, ServerStatement> serverNames;
    qint64 serverText = 0;
    // PostgreSQL: names of statements let go that the server still keeps; they are deallocated
    // at a moment that cannot fail a transaction (outside one).
    QStringList toDeallocate;
    int lastServerName = 0;
    // Counts the takes, for letting the statements used least recently go first.
    quint64 clock = 0;
    const QSqlDriver *driver = nullptr;
    const void *connection = nullptr;
    int process = 0;
    bool postgres = false;
    // PostgreSQL: a run's rows are being handed on while the server still sends them; the
    // connection takes no other statement until they are all there.
    bool readingRows = false;
    // PostgreSQL: statements the next run sends ahead of its own in the same round trip
    // (executeOpening), and whether they all ran, the run's own statement too.
    QString lead;
    int leadStatements = 0;
    bool leadRan = false;
};

// Never freed: statements must not outlive the driver plugins at the process's end.
Kept &kept()
{
    static Kept *k = new Kept;
    return *k;
}

// A session's own texts are few, but some are long (a list of thousands of values) and the
// memory of a prepared statement, on the server and in SQLite, grows with its text: the
// statements kept are bounded in number and in the length of their texts together. Past either
// bound the statements used least recently go until a quarter of both is free again; a single
// text longer than the whole bound is kept until the next one comes.
const int keptAtMost = 512;
const qint64 keptTextAtMost = 1 << 20;

bool overBound(int count, qint64 text)
{
    return count > keptAtMost || text > keptTextAtMost;
}

// The texts of the entries in the order they were used, least recently first.
template <typename Hash>
QStringList byLastUse(const Hash &hash)
{
    QVector<QPair<quint64, QString>> order;
    order.reserve(hash.size());
    for (auto it = hash.cbegin(); it != hash.cend(); ++it)
        order << qMakePair(it->used, it.key());
    std::sort(order.begin(), order.end());
    QStringList texts;
    texts.reserve(order.size());
    for (const auto &entry : qAsConst(order))
        texts << entry.second;
    return texts;
}

// Lets the kept SQLite statements used least recently go (none that a holder has now) once the
// kept ones with a new text of that length would pass a bound.
void makeRoomForStatement(int textLength)
{
    Kept &k = kept();
    if (!overBound(k.statements.size() + 1, k.keptText + textLength))
        return;
    for (const QString &text : byLastUse(k.statements)) {
        if (k.statements.size() < keptAtMost * 3 / 4 && k.keptText + textLength <= keptTextAtMost * 3 / 4)
            break;
        const auto it = k.statements.find(text);
        if (it->taken)
            continue;
        k.keptText -= text.size();
        k.statements.erase(it);
    }
}

void forgetStatements()
{
    Kept &k = kept();
    k.statements.clear();
    k.keptText = 0;
    k.serverNames.clear();
    k.serverText = 0;
    k.toDeallocate.clear();
}

// The driver's native connection (sqlite3*, PGconn*): a closed and reopened connection has a
// new one, on which the kept statements do not exist.
const void *nativeConnection(const QSqlDriver *driver)
{
    const QVariant handle = driver ? driver->handle() : QVariant();
    if (!handle.isValid() || !QByteArray(handle.typeName()).endsWith('*'))
        return nullptr;
    return *static_cast<const void *const *>(handle.constData());
}

bool isPostgres(const QSqlDriver *driver)
{
    return driver && driver->dbmsType() == QSqlDriver::PostgreSQL;
}

PGconn *postgresConnection(const QSqlDriver *driver)
{
    return ConnectionState::postgresConnection(driver);
}

// The new native connection may come to the old one's address. PostgreSQL's connection then
// has another server process.
int serverProcess(const QSqlDriver *driver, const void *connection)
{
    if (!connection || !isPostgres(driver))
        return 0;
    return PQbackendPID(static_cast<const PGconn *>(connection));
}

// Statements of a connection opened since by other means are of no use: they are dropped when
// the default connection is another one than they were made on.
void followConnection(const QSqlDatabase &db)
{
    Kept &k = kept();
    const void *connection = db.isOpen() ? nativeConnection(db.driver()) : nullptr;
    const int process = serverProcess(db.driver(), connection);
    if (db.driver() != k.driver || connection != k.connection || process != k.process || !connection) {
        forgetStatements();
        k.driver = db.driver();
        k.connection = connection;
        k.process = process;
        k.postgres = connection && isPostgres(db.driver());
    }
}

// SQLite's statement behind a prepared query; null on another database, and null (with
// *sqlite true) once its connection was closed.
sqlite3_stmt *sqliteStatement(const QSqlQuery &query, bool *sqlite = nullptr)
{
    const QSqlResult *result = query.result();
    const QVariant handle = result ? result->handle() : QVariant();
    const bool isSqlite = handle.isValid() && qstrcmp(handle.typeName(), "sqlite3_stmt*") == 0;
    if (sqlite)
        *sqlite = isSqlite;
    return isSqlite ? *static_cast<sqlite3_stmt *const *>(handle.constData()) : nullptr;
}

// A kept SQLite statement whose connection was closed.
bool finalized(const QSqlQuery &query)
{
    bool sqlite = false;
    return !sqliteStatement(query, &sqlite) && sqlite;
}

int bindText(sqlite3_stmt *statement, int index, const QString &text)
{
    return sqlite3_bind_text16(statement, index, text.utf16(), text.size() * int(sizeof(QChar)), SQLITE_TRANSIENT);
}

} // namespace

int PreparedStatements::bindSqliteValue(sqlite3_stmt *statement, int index, const QVariant &value)
{
    if (value.isNull())
        return sqlite3_bind_null(statement, index);
    switch (value.userType()) {
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return sqlite3_bind_blob(statement, index, bytes.constData(), bytes.size(), SQLITE_TRANSIENT);
    }
    case QMetaType::Int:
    case QMetaType::Bool:
        return sqlite3_bind_int(statement, index, value.toInt());
    case QMetaType::Double:
        return sqlite3_bind_double(statement, index, value.toDouble());
    case QMetaType::UInt:
    case QMetaType::LongLong:
        return sqlite3_bind_int64(statement, index, value.toLongLong());
    case QMetaType::QDateTime:
        return bindText(statement, index, value.toDateTime().toString(Qt::ISODateWithMs));
    case QMetaType::QTime:
        return bindText(statement, index, value.toTime().toString(QStringLiteral("hh:mm:ss.zzz")));
    default:
        return bindText(statement, index, value.toString());
    }
}

namespace {

// A column's value as Qt's SQLite driver gives it.
QVariant valueLikeQt(sqlite3_stmt *statement, int column)
{
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
        return qlonglong(sqlite3_column_int64(statement, column));
    case SQLITE_FLOAT:
        return sqlite3_column_double(statement, column);
    case SQLITE_NULL:
        return QVariant(QVariant::String);
    case SQLITE_BLOB: {
        const char *bytes = static_cast<const char *>(sqlite3_column_blob(statement, column));
        return QByteArray(bytes, sqlite3_column_bytes(statement, column));
    }
    default: {
        const auto *text = static_cast<const QChar *>(sqlite3_column_text16(statement, column));
        return QString(text, sqlite3_column_bytes16(statement, column) / int(sizeof(QChar)));
    }
    }
}

// The current row of a statement SQLite steps through: its columns in their storage classes.
class SqliteRow final : public PreparedStatements::Row
{
public:
    explicit SqliteRow(sqlite3_stmt *statement) : statement(statement) {}
    Kind kind(int column) const override
    {
        switch (sqlite3_column_type(statement, column)) {
        case SQLITE_INTEGER:
            return Integer;
        case SQLITE_FLOAT:
            return Real;
        case SQLITE_NULL:
            return Null;
        case SQLITE_TEXT:
            return Text;
        default:
            return Other;
        }
    }
    qint64 integer(int column) const override { return sqlite3_column_int64(statement, column); }
    double real(int column) const override { return sqlite3_column_double(statement, column); }
    const char *text(int column, int *size) const override
    {
        // The bytes first, then their number, as SQLite asks.
        const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
        *size = sqlite3_column_bytes(statement, column);
        return bytes;
    }
    QVariant value(int column) const override { return valueLikeQt(statement, column); }

private:
    sqlite3_stmt *statement;
};

// The current row of a query run by the driver: numbers told apart, the rest as the driver's
// values.
class QueryRow final : public PreparedStatements::Row
{
public:
    explicit QueryRow(const QSqlQuery &query) : query(query) {}
    Kind kind(int column) const override
    {
        const QVariant v = query.value(column);
        if (v.isNull())
            return Null;
        switch (v.userType()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            return Integer;
        case QMetaType::Double:
            return Real;
        default:
            return Other;
        }
    }
    qint64 integer(int column) const override { return query.value(column).toLongLong(); }
    double real(int column) const override { return query.value(column).toDouble(); }
    const char *text(int, int *size) const override
    {
        *size = 0;
        return nullptr;
    }
    QVariant value(int column) const override { return query.value(column); }

private:
    const QSqlQuery &query;
};

// Runs a taken statement with the values bound in order. On SQLite the statement SQLite
// prepared for the query runs through SQLite's own calls: the driver would describe every column
// again and copy each row on every run, which costs a short statement more than its work.
bool runTaken(QSqlQuery &query, const QVector<QVariant> &values,
              const std::function<void(const PreparedStatements::Row &)> &readRow,
              PreparedStatements::RunResult &r)
{
    sqlite3_stmt *statement = sqliteStatement(query);
    if (statement && sqlite3_bind_parameter_count(statement) == values.size()) {
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
        int rc = SQLITE_OK;
        for (int i = 0; i < values.size() && rc == SQLITE_OK; ++i)
            rc = PreparedStatements::bindSqliteValue(statement, i + 1, values.at(i));
        if (rc == SQLITE_OK) {
            const SqliteRow row(statement);
            while ((rc = sqlite3_step(statement)) == SQLITE_ROW)
                if (readRow)
                    readRow(row);
        }
        // The counts are the connection's: a readRow that wrote would leave its own here.
        sqlite3 *connection = sqlite3_db_handle(statement);
        if (rc == SQLITE_DONE) {
            r.lastInsertId = sqlite3_last_insert_rowid(connection);
            r.rowsAffected = sqlite3_changes(connection);
        } else {
            QString error = QString::fromUtf8(sqlite3_errmsg(connection));
            if (error.isEmpty())
                error = QStringLiteral("SQLite error %1").arg(rc);
            r.error = ConnectionState::instance().failureText(error, QString::number(rc));
        }
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
        return r.error.isEmpty();
    }
    for (const QVariant &v : values)
        query.addBindValue(v);
    if (!query.exec()) {
        r.error = PreparedStatements::failureText(query.lastError().text(), query.lastError().nativeErrorCode());
        if (r.error.trimmed().isEmpty())
            r.error = QStringLiteral("the statement failed");
        return false;
    }
    r.rowsAffected = query.numRowsAffected();
    const QueryRow row(query);
    return PreparedStatements::readAll(
        query,
        [&] {
            if (readRow)
                readRow(row);
            return true;
        },
        &r.error);
}

// The text with each "?" outside quotes numbered as PostgreSQL numbers parameters ($1, $2 ...).
QString numberedParameters(const QString &statement)
{
    QString text;
    text.reserve(statement.size() + 16);
    QChar quote;
    int number = 0;
    for (const QChar c : statement) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
        } else if (c == QLatin1Char('?')) {
            text += QLatin1Char('$') + QString::number(++number);
            continue;
        }
        text += c;
    }
    return text;
}

// A value written into a statement's text exactly as Qt's driver writes it for a prepared
// statement's run (quotes doubled, binary data escaped by the client library).
QString literal(const QSqlDriver *driver, const QVariant &value)
{
    QSqlField field(QString(), value.type());
    if (!value.isNull())
        field.setValue(value);
    return driver->formatValue(field);
}

// ---- PostgreSQL -----------------------------------------------------------------------------

// What Qt's driver makes of a column by the server's type number: the values read here are the
// driver's, to the type and the NULL.
enum class ServerType { Bool, Int8, Int, Double, Date, Time, Timestamp, TimestampZone, Bytes, String };

ServerType serverType(Oid type)
{
    switch (type) {
    case 16:
        return ServerType::Bool;
    case 20:
        return ServerType::Int8;
    // int2 and int4; the driver reads regproc, xid, cid and type 2278 so too.
    case 21:
    case 23:
    case 24:
    case 28:
    case 29:
    case 2278:
        return ServerType::Int;
    case 700:
    case 701:
    case 1700:
        return ServerType::Double;
    case 702:
    case 703:
    case 1082:
        return ServerType::Date;
    case 1083:
    case 1266:
        return ServerType::Time;
    case 1114:
        return ServerType::Timestamp;
    case 1184:
        return ServerType::TimestampZone;
    case 17:
        return ServerType::Bytes;
    default:
        return ServerType::String;
    }
}

QVariant::Type variantType(ServerType type)
{
    switch (type) {
    case ServerType::Bool:
        return QVariant::Bool;
    case ServerType::Int8:
        return QVariant::LongLong;
    case ServerType::Int:
        return QVariant::Int;
    case ServerType::Double:
        return QVariant::Double;
    case ServerType::Date:
        return QVariant::Date;
    case ServerType::Time:
        return QVariant::Time;
    case ServerType::Timestamp:
    case ServerType::TimestampZone:
        return QVariant::DateTime;
    case ServerType::Bytes:
        return QVariant::ByteArray;
    case ServerType::String:
        break;
    }
    return QVariant::String;
}

bool digits(const char *text, int count)
{
    for (int i = 0; i < count; ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    return true;
}

int digitsValue(const char *text, int count)
{
    int value = 0;
    for (int i = 0; i < count; ++i)
        value = value * 10 + (text[i] - '0');
    return value;
}

// A whole number as the server writes it (an optional sign, then digits).
qint64 wholeNumber(const char *text)
{
    const bool negative = *text == '-';
    if (negative || *text == '+')
        ++text;
    quint64 value = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
        value = value * 10 + quint64(*text - '0');
    return negative ? qint64(0 - value) : qint64(value);
}

// A number as the driver reads it (float or numeric): NaN, Infinity and -Infinity as such; false
// when the text is none, which the driver reads as NULL.
bool floatNumber(const char *text, int size, double *value)
{
    return std::from_chars(text, text + size, *value).ec == std::errc();
}

// A value the server wrote (not NULL; the text ends with a zero byte after size bytes) as Qt's
// driver reads it.
QVariant driverValue(ServerType type, const char *text, int size)
{
    switch (type) {
    case ServerType::Bool:
        return text[0] == 't';
    case ServerType::Int8: {
        const qint64 number = wholeNumber(text);
        return text[0] == '-' ? QVariant(qlonglong(number)) : QVariant(qulonglong(number));
    }
    case ServerType::Int:
        return int(std::atoi(text));
    case ServerType::Double: {
        double number = 0;
        return floatNumber(text, size, &number) ? QVariant(number) : QVariant();
    }
    case ServerType::Date: {
        bool plain = false;
        const QDate date = PreparedStatements::isoDate(text, size, &plain);
        if (plain)
            return date;
        return size == 0 ? QDate() : QDate::fromString(QString::fromLatin1(text, size), Qt::ISODate);
    }
    case ServerType::Time:
        return size == 0 ? QTime() : QTime::fromString(QString::fromLatin1(text, size), Qt::ISODate);
    case ServerType::Timestamp:
    case ServerType::TimestampZone: {
        if (size < 10)
            return QDateTime();
        QString time = QString::fromLatin1(text, size);
        if (text[size - 3] == '-' || text[size - 3] == '+')
            time += QLatin1String(":00");
        return QDateTime::fromString(time, Qt::ISODate).toLocalTime();
    }
    case ServerType::Bytes: {
        size_t length = 0;
        unsigned char *bytes = PQunescapeBytea(reinterpret_cast<const unsigned char *>(text), &length);
        const QByteArray value(reinterpret_cast<const char *>(bytes), int(length));
        PQfreemem(bytes);
        return value;
    }
    case ServerType::String:
        break;
    }
    return PreparedStatements::utf8Text(text, size);
}

// A row of the server's answer, read in place.
class ServerRow final : public PreparedStatements::Row
{
public:
    explicit ServerRow(const PGresult *result) : m_result(result)
    {
        const int columns = PQnfields(result);
        m_types.reserve(columns);
        for (int c = 0; c < columns; ++c)
            m_types << serverType(PQftype(result, c));
    }
    void setRow(int row) { m_row = row; }
    // Single-row mode: each row comes in an answer of its own, with the same columns.
    void setResult(const PGresult *result)
    {
        m_result = result;
        m_row = 0;
    }

    Kind kind(int column) const override
    {
        if (PQgetisnull(m_result, m_row, column))
            return Null;
        switch (m_types.at(column)) {
        case ServerType::Int8:
        case ServerType::Int:
            return Integer;
        case ServerType::Double: {
            double number = 0;
            const bool read = floatNumber(PQgetvalue(m_result, m_row, column), PQgetlength(m_result, m_row, column), &number);
            return read ? Real : Null;
        }
        case ServerType::String:
            return Text;
        case ServerType::Bool:
            return Other;
        case ServerType::Date: {
            // The plain form reads as the same date in place; any other one as the driver reads it.
            bool plain = false;
            const QDate date = PreparedStatements::isoDate(PQgetvalue(m_result, m_row, column),
                                                           PQgetlength(m_result, m_row, column), &plain);
            if (plain && date.isValid())
                return Text;
            break;
        }
        case ServerType::Timestamp: {
            // The driver reads a text with a zone otherwise (and the server writes none here).
            const int size = PQgetlength(m_result, m_row, column);
            const char *text = PQgetvalue(m_result, m_row, column);
            if (size < 10)
                return Null;
            if (text[size - 3] != '-' && text[size - 3] != '+')
                return Time;
            break;
        }
        default:
            break;
        }
        return value(column).isNull() ? Null : Other;
    }

    qint64 integer(int column) const override { return wholeNumber(PQgetvalue(m_result, m_row, column)); }

    double real(int column) const override
    {
        double number = 0;
        floatNumber(PQgetvalue(m_result, m_row, column), PQgetlength(m_result, m_row, column), &number);
        return number;
    }

    const char *text(int column, int *size) const override
    {
        *size = PQgetlength(m_result, m_row, column);
        return PQgetvalue(m_result, m_row, column);
    }

    // The value as Qt's driver gives it.
    QVariant value(int column) const override
    {
        const ServerType type = m_types.at(column);
        if (PQgetisnull(m_result, m_row, column))
            return QVariant(variantType(type));
        return driverValue(type, PQgetvalue(m_result, m_row, column), PQgetlength(m_result, m_row, column));
    }

private:
    const PGresult *m_result;
    QVector<ServerType> m_types;
    int m_row = 0;
};

QString rowsBeingRead()
{
    return QStringLiteral("a statement cannot run while another one's rows are being read on the same connection");
}

// The results of a statement the driver sent and whose rows were not all read: the driver drops
// them itself before its next statement.
void discardResults(PGconn *connection)
{
    if (PQtransactionStatus(connection) != PQTRANS_ACTIVE)
        return;
    while (PGresult *result = PQgetResult(connection))
        PQclear(result);
}

// The name the server knows the text by; *prepare when it is to be prepared under it first.
// A session that has prepared many texts lets them go at a moment that cannot fail a
// transaction: outside one.
QString serverName(PGconn *connection, const QString &statement, bool *prepare)
{
    Kept &k = kept();
    const auto found = k.serverNames.find(statement);
    *prepare = found == k.serverNames.end();
    if (!*prepare) {
        found->used = ++k.clock;
        return found->name;
    }
    if (overBound(k.serverNames.size() + 1, k.serverText + statement.size())) {
        for (const QString &text : byLastUse(k.serverNames)) {
            if (k.serverNames.size() < keptAtMost * 3 / 4 && k.serverText + statement.size() <= keptTextAtMost * 3 / 4)
                break;
            k.toDeallocate << k.serverNames.take(text).name;
            k.serverText -= text.size();
        }
    }
    if (!k.toDeallocate.isEmpty() && PQtransactionStatus(connection) == PQTRANS_IDLE) {
        QString deallocate;
        for (const QString &name : qAsConst(k.toDeallocate))
            deallocate += QStringLiteral("DEALLOCATE %1; ").arg(name);
        PQclear(PQexec(connection, deallocate.toUtf8().constData()));
        k.toDeallocate.clear();
    }
    return QStringLiteral("vn_stmt_%1").arg(++k.lastServerName);
}

// "EXECUTE name (values)" with the values written as Qt's driver writes them for its own
// prepared statements, so that the server reads them as it would from the driver.
QString executeText(const QSqlDriver *driver, const QString &name, const QVector<QVariant> &values)
{
    QString text = QStringLiteral("EXECUTE ") + name;
    if (!values.isEmpty()) {
        QStringList literals;
        literals.reserve(values.size());
        for (const QVariant &value : values)
            literals << literal(driver, value);
        text += QStringLiteral(" (") + literals.join(QStringLiteral(", ")) + QLatin1Char(')');
    }
    return text;
}

// What one round trip of statements gave: the result of the one that ran the statement, the
// first error and its state.
struct Trip {
    PGresult *rows = nullptr;
    QString error;
    QString state;
    bool prepared = false;

    ~Trip() { PQclear(rows); }
};

// Sends the text and reads every result: the executeAt-th (from 0) is the statement's, the one
// before it, when prepare, the PREPARE's. The connection takes the next statement afterwards.
bool roundTrip(PGconn *connection, const QString &text, bool prepare, int executeAt, Trip &trip)
{
    if (!PQsendQuery(connection, text.toUtf8().constData())) {
        trip.error = QString::fromUtf8(PQerrorMessage(connection)).trimmed();
        return false;
    }
    int at = 0;
    while (PGresult *result = PQgetResult(connection)) {
        const ExecStatusType status = PQresultStatus(result);
        if (status == PGRES_FATAL_ERROR) {
            if (trip.error.isEmpty()) {
                trip.error = QString::fromUtf8(PQresultErrorMessage(result)).trimmed();
                trip.state = QString::fromLatin1(PQresultErrorField(result, PG_DIAG_SQLSTATE));
            }
        } else if (prepare && at == executeAt - 1 && status == PGRES_COMMAND_OK) {
            trip.prepared = true;
        } else if (at == executeAt && (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) && !trip.rows) {
            trip.rows = result;
            ++at;
            continue;
        }
        PQclear(result);
        ++at;
    }
    return true;
}

// A statement prepared stays prepared for the session, whatever became of its transaction; one
// the server no longer knows, or that the schema changed under (PreparedStatements::keptStale), is
// prepared again next time. True when a kept statement was so let go: its run failed before it
// began, and may be tried again prepared anew.
bool notePrepared(const QString &statement, const QString &name, bool prepare, const Trip &trip)
{
    Kept &k = kept();
    if (prepare && trip.prepared) {
        k.serverNames.insert(statement, ServerStatement{name, ++k.clock});
        k.serverText += statement.size();
    }
    if (prepare || !PreparedStatements::keptStale(trip.state))
        return false;
    const auto found = k.serverNames.find(statement);
    if (found == k.serverNames.end() || found->name != name)
        return false;
    if (trip.state != QLatin1String("26000"))
        k.toDeallocate << found->name;
    k.serverNames.erase(found);
    k.serverText -= statement.size();
    return true;
}

// PostgreSQL: the statement prepared on the server the first time (in the same round trip) and
// run there; its rows read one by one as the server sends them, each from its answer in place,
// so that the client holds one row of the answer at a time and works while the server does.
bool runOnServerOnce(const QSqlDriver *driver, PGconn *connection, const QString &statement,
                     const QVector<QVariant> &values,
                     const std::function<void(const PreparedStatements::Row &)> &readRow,
                     PreparedStatements::RunResult &r, bool *handedOn, QString *code, bool *stale)
{
    Kept &k = kept();
    *stale = false;
    if (k.readingRows) {
        r.error = rowsBeingRead();
        return false;
    }
    discardResults(connection);
    bool prepare = false;
    const QString name = serverName(connection, statement, &prepare);
    // The statements sent ahead are sent once: a run tried again runs without them.
    const QString lead = k.lead;
    const int leadStatements = lead.isEmpty() ? 0 : k.leadStatements;
    k.lead.clear();
    k.leadStatements = 0;
    QString text = lead;
    if (prepare)
        text += QStringLiteral("PREPARE %1 AS %2; ").arg(name, numberedParameters(statement));
    text += executeText(driver, name, values);
    if (!PQsendQuery(connection, text.toUtf8().constData())) {
        r.error = QString::fromUtf8(PQerrorMessage(connection)).trimmed();
        return false;
    }
    PQsetSingleRowMode(connection);
    Trip trip;
    // The columns' types, the same in every row, are read from the first.
    std::unique_ptr<ServerRow> row;
    const int executeAt = leadStatements + (prepare ? 1 : 0);
    bool ended = false;
    int at = 0;
    k.readingRows = true;
    while (PGresult *result = PQgetResult(connection)) {
        const ExecStatusType status = PQresultStatus(result);
        if (status == PGRES_SINGLE_TUPLE) {
            if (!row)
                row.reset(new ServerRow(result));
            row->setResult(result);
            if (readRow && trip.error.isEmpty()) {
                *handedOn = true;
                readRow(*row);
            }
            PQclear(result);
            continue;
        }
        if (status == PGRES_FATAL_ERROR) {
            if (trip.error.isEmpty()) {
                trip.error = QString::fromUtf8(PQresultErrorMessage(result)).trimmed();
                trip.state = QString::fromLatin1(PQresultErrorField(result, PG_DIAG_SQLSTATE));
            }
        } else if (prepare && at == executeAt - 1 && status == PGRES_COMMAND_OK) {
            trip.prepared = true;
        } else if (at == executeAt && (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK)) {
            r.rowsAffected = std::atoi(PQcmdTuples(result));
            ended = true;
        }
        PQclear(result);
        ++at;
    }
    k.readingRows = false;
    *stale = notePrepared(statement, name, prepare, trip) && !*handedOn;
    r.error = trip.error;
    *code = trip.state;
    // A statement run past these functions while the rows came (the driver's own) has taken the
    // rest of them.
    if (r.error.isEmpty() && !ended)
        r.error = QStringLiteral("the rows were not all read: another statement ran on the connection meanwhile");
    if (leadStatements > 0) {
        // What the statements sent ahead began is undone with a failure of any of them: the run
        // is then as it would have been without them, outside a transaction.
        k.leadRan = r.error.isEmpty();
        if (!k.leadRan && PQtransactionStatus(connection) != PQTRANS_IDLE
            && PQtransactionStatus(connection) != PQTRANS_UNKNOWN)
            PQclear(PQexec(connection, "ROLLBACK"));
    }
    return r.error.isEmpty();
}

// As runOnServerOnce. A run whose session was lost fails with a text that says so, the
// connection opened again; a read outside a transaction that handed no row on yet runs again on
// the new one (the first read after the server's restart reads, as it would have on a new login).
bool runOnServer(const QSqlDriver *driver, PGconn *connection, const QString &statement,
                 const QVector<QVariant> &values, const std::function<void(const PreparedStatements::Row &)> &readRow,
                 PreparedStatements::RunResult &r)
{
    ConnectionState &state = ConnectionState::instance();
    const bool outside = PQtransactionStatus(connection) == PQTRANS_IDLE && !state.inTransaction();
    bool handedOn = false, stale = false;
    QString code;
    if (runOnServerOnce(driver, connection, statement, values, readRow, r, &handedOn, &code, &stale))
        return true;
    // A kept statement the schema changed under failed before it ran: outside a transaction,
    // where its failure failed nothing else, it runs once more prepared anew.
    if (stale && outside) {
        r = PreparedStatements::RunResult();
        if (runOnServerOnce(driver, connection, statement, values, readRow, r, &handedOn, &code, &stale))
            return true;
    }
    if (!state.sessionLost(code)) {
        r.error = state.failureText(r.error, code, statement);
        r.lockNotGranted = LockHolders::isLockNotAvailable(code);
        return false;
    }
    bool restored = state.recover();
    const bool read = statement.trimmed().startsWith(QLatin1String("SELECT"), Qt::CaseInsensitive);
    if (restored && outside && !handedOn && read) {
        const QSqlDatabase db = QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false);
        followConnection(db);
        r = PreparedStatements::RunResult();
        if (runOnServerOnce(db.driver(), postgresConnection(db.driver()), statement, values, readRow, r, &handedOn, &code,
                            &stale))
            return true;
        if (!state.sessionLost(code)) {
            r.error = state.failureText(r.error, code, statement);
            r.lockNotGranted = LockHolders::isLockNotAvailable(code);
            return false;
        }
        restored = state.recover();
    }
    if (logLevel > 0)
        qDebug() << logLinePrefix(1) << "PreparedStatements: run failed with the connection lost:" << r.error;
    r.error = ConnectionState::lostText(restored);
    return false;
}

// PostgreSQL, a sound transaction: the savepoint, the statement (prepared on the server the
// first time) and the savepoint's release sent as one text, in one round trip. False, with
// *tried false, when the connection cannot take it now (its last statement's results are still
// being read); false with *tried true when the statement failed, its savepoint then undone.
bool runAloneInOneTrip(const QSqlDatabase &db, const QString &statement, const QVector<QVariant> &values,
                       const std::function<void(const PreparedStatements::ColumnValue &)> &readRow,
                       PreparedStatements::RunResult &r, bool *tried)
{
    *tried = false;
    PGconn *connection = postgresConnection(db.driver());
    if (PQtransactionStatus(connection) != PQTRANS_INTRANS)
        return false;
    *tried = true;
    bool prepare = false;
    const QString name = serverName(connection, statement, &prepare);
    QString text = QStringLiteral("SAVEPOINT vn_alone; ");
    if (prepare)
        text += QStringLiteral("PREPARE %1 AS %2; ").arg(name, numberedParameters(statement));
    text += executeText(db.driver(), name, values) + QStringLiteral("; RELEASE SAVEPOINT vn_alone");
    Trip trip;
    const bool sent = roundTrip(connection, text, prepare, prepare ? 2 : 1, trip);
    notePrepared(statement, name, prepare, trip);
    ConnectionState &state = ConnectionState::instance();
    if (state.sessionLost(trip.state)) {
        // The transaction went with the session: nothing is to be carried on or tried again.
        r.error = ConnectionState::lostText(state.recover());
        return false;
    }
    if (!trip.error.isEmpty()) {
        r.error = state.failureText(trip.error, trip.state, statement);
        r.lockNotGranted = LockHolders::isLockNotAvailable(trip.state);
    }
    if (!sent) {
        *tried = false;
        return false;
    }
    if (r.error.isEmpty()) {
        // The rows are handed on once the whole text is known to have succeeded.
        if (trip.rows) {
            r.rowsAffected = std::atoi(PQcmdTuples(trip.rows));
            ServerRow row(trip.rows);
            const PreparedStatements::ColumnValue column = [&row](int c) { return row.value(c); };
            const int count = readRow ? PQntuples(trip.rows) : 0;
            for (int i = 0; i < count; ++i) {
                row.setRow(i);
                readRow(column);
            }
        }
        return true;
    }
    // The statement failed: the transaction goes on from before it.
    QSqlQuery undo(db);
    if (!undo.exec(QStringLiteral("ROLLBACK TO SAVEPOINT vn_alone; RELEASE SAVEPOINT vn_alone")))
        r.error += QStringLiteral(" (and the transaction could not be carried on: %1)").arg(undo.lastError().text());
    return false;
}

} // namespace

namespace PreparedStatements {

bool take(const QString &statement, QSqlQuery &query)
{
    Kept &k = kept();
    // A kept SQLite statement not finalized belongs to the connection that is open now: Qt's
    // driver finalizes every statement of a connection it closes, and a connection of the
    // same name opens only after the old one closed. That is the common case, asked cheaply.
    auto kept = k.statements.find(statement);
    if (kept != k.statements.end() && !kept->taken && k.connection && sqliteStatement(kept->query)) {
        kept->taken = true;
        kept->used = ++k.clock;
        query = kept->query;
        return true;
    }
    const QSqlDatabase db = QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false);
    followConnection(db);
    auto found = k.statements.find(statement);
    if (found != k.statements.end() && finalized(found->query)) {
        // SQLite's connection was closed and opened again at the same address.
        forgetStatements();
        found = k.statements.end();
    }
    if (found != k.statements.end() && !found->taken) {
        found->taken = true;
        found->used = ++k.clock;
        query = found->query;
        return true;
    }
    query = QSqlQuery(db);
    query.setForwardOnly(true);
    if (query.prepare(statement)) {
        if (found == k.statements.end()) {
            makeRoomForStatement(statement.size());
            k.statements.insert(statement, Entry{query, true, ++k.clock});
            k.keptText += statement.size();
        }
        return true;
    }
    if (logLevel > 0)
        qDebug() << logLinePrefix(1) << "PreparedStatements: prepare failed" << statement << query.lastError().text();
    return false;
}

void giveBack(const QString &statement, QSqlQuery &query)
{
    Kept &k = kept();
    // SQLite holds a read lock while a statement has rows left to step through.
    query.finish();
    const auto found = k.statements.find(statement);
    // Only the kept statement comes back to its place; one made for a nested run goes.
    if (found == k.statements.end() || !found->taken || found->query.result() != query.result())
        return;
    if (query.lastError().isValid() || query.driver() != k.driver || !k.connection) {
        k.keptText -= statement.size();
        k.statements.erase(found);
    } else
        found->taken = false;
}

QDate isoDate(const char *text, int size, bool *plain)
{
    const bool form = size >= 10 && digits(text, 4) && text[4] == '-' && digits(text + 5, 2) && text[7] == '-'
        && digits(text + 8, 2);
    if (plain)
        *plain = form && size == 10;
    // No year 0: such a date is invalid, as Qt reads it.
    if (form)
        return QDate(digitsValue(text, 4), digitsValue(text + 5, 2), digitsValue(text + 8, 2));
    return QDate::fromString(QString::fromUtf8(text, size).left(10), Qt::ISODate);
}

QString utf8Text(const char *text, int size)
{
    // UTF-8 takes no fewer bytes than UTF-16 takes units, so the text fits in as many units as it
    // has bytes, as QString::fromUtf8 makes it.
    if (size <= 0)
        return size == 0 ? QString(QLatin1String("")) : QString();
    const auto *p = reinterpret_cast<const uchar *>(text);
    const uchar *const end = p + size;
    // A byte order mark first is left out by Qt: Qt reads such a text.
    if (size >= 3 && p[0] == 0xef && p[1] == 0xbb && p[2] == 0xbf)
        return QString::fromUtf8(text, size);
    QString made(size, Qt::Uninitialized);
    auto *out = reinterpret_cast<ushort *>(made.data());
    const ushort *const begin = out;
    while (p < end) {
        if (end - p >= 4) {
            quint32 four;
            std::memcpy(&four, p, 4);
            // Four or eight bytes of ASCII.
            if (!(four & 0x80808080U)) {
                quint32 next = 0x80808080U;
                if (end - p >= 8)
                    std::memcpy(&next, p + 4, 4);
                const int ascii = next & 0x80808080U ? 4 : 8;
                for (int i = 0; i < ascii; ++i)
                    out[i] = p[i];
                out += ascii;
                p += ascii;
                continue;
            }
            // Two letters of two bytes each: a lead of 0xc2 to 0xdf, then a continuation byte.
            if ((four & 0xc0e0c0e0U) == 0x80c080c0U && (four & 0x1eU) && (four & 0x1e0000U)) {
                out[0] = ushort(((four & 0x1fU) << 6) | ((four >> 8) & 0x3fU));
                out[1] = ushort(((four >> 10) & 0x7c0U) | ((four >> 24) & 0x3fU));
                out += 2;
                p += 4;
                continue;
            }
        }
        const uchar c = *p;
        if (c < 0x80) {
            *out++ = c;
            ++p;
            continue;
        }
        const uchar second = end - p >= 2 ? p[1] : 0;
        if ((second & 0xc0) != 0x80)
            return QString::fromUtf8(text, size);
        if (c >= 0xc2 && c <= 0xdf) {
            *out++ = ushort(((c & 0x1f) << 6) | (second & 0x3f));
            p += 2;
        } else if (c >= 0xe0 && c <= 0xef && end - p >= 3 && (p[2] & 0xc0) == 0x80 && (c != 0xe0 || second >= 0xa0)
                   && (c != 0xed || second < 0xa0)) {
            *out++ = ushort(((c & 0x0f) << 12) | ((second & 0x3f) << 6) | (p[2] & 0x3f));
            p += 3;
        } else {
            // Four bytes, or bytes that are no UTF-8: as Qt reads them.
            return QString::fromUtf8(text, size);
        }
    }
    made.truncate(int(out - begin));
    return made;
}

QVariant postgresValue(unsigned type, const char *text, int size)
{
    return text ? driverValue(serverType(type), text, size) : QVariant(variantType(serverType(type)));
}

QVariant::Type postgresVariantType(unsigned type)
{
    return variantType(serverType(type));
}

QString executeText(const QSqlDriver *driver, const QString &name, const QVector<QVariant> &values)
{
    return ::executeText(driver, name, values);
}

QString numberedParameters(const QString &statement)
{
    return ::numberedParameters(statement);
}

bool parameterTexts(const QSqlDriver *driver, const QVector<QVariant> &values, const QVector<unsigned> &types,
                    QVector<QByteArray> *texts)
{
    texts->clear();
    // Qt's driver doubles a backslash in a text as well where the server reads one as an escape.
    const PGconn *connection = postgresConnection(driver);
    const char *standard = connection ? PQparameterStatus(connection, "standard_conforming_strings") : nullptr;
    if (!standard || qstrcmp(standard, "on") != 0 || types.size() != values.size())
        return false;
    for (int i = 0; i < values.size(); ++i) {
        const QString written = literal(driver, values.at(i));
        if (written == QLatin1String("NULL")) {
            texts->append(QByteArray());
            continue;
        }
        // A quoted text is read by the parameter's type as a parameter's text is.
        if (written.size() >= 2 && written.startsWith(QLatin1Char('\'')) && written.endsWith(QLatin1Char('\''))) {
            texts->append(written.mid(1, written.size() - 2).replace(QStringLiteral("''"), QStringLiteral("'")).toUtf8());
            continue;
        }
        // A number or a truth value is a value of a type of its own, made the parameter's: the
        // same as its text read by the parameter's type only where that type reads it whole.
        // Anything else (a time with its zone) is not its text: the values go written then.
        bool whole = !written.isEmpty();
        for (int c = 0; c < written.size(); ++c)
            whole = whole && (written.at(c).isDigit() || (c == 0 && written.at(c) == QLatin1Char('-')));
        const bool truth = written == QLatin1String("TRUE") || written == QLatin1String("FALSE");
        switch (types.at(i)) {
        case 700:  // float4
        case 701:  // float8
        case 1700: // numeric
            if (truth)
                return false;
            break;
        case 20:   // int8
        case 21:   // int2
        case 23:   // int4
        case 25:   // text
        case 1043: // varchar
            if (!whole)
                return false;
            break;
        case 16:   // bool
            if (!truth)
                return false;
            break;
        default:
            return false;
        }
        texts->append(written.toLatin1());
    }
    return true;
}

bool keptStale(const QString &state)
{
    return state == QLatin1String("26000") || state == QLatin1String("0A000") || state.startsWith(QLatin1String("42"));
}

QString failureText(const QString &error, const QString &state)
{
    return ConnectionState::instance().failureText(error, state);
}

bool readAll(QSqlQuery &query, const std::function<bool()> &readRow, QString *error)
{
    while (query.next())
        if (!readRow())
            return true;
    if (!query.lastError().isValid())
        return true;
    const QString reason = failureText(query.lastError().text(), query.lastError().nativeErrorCode());
    if (error)
        *error = reason.trimmed().isEmpty() ? QStringLiteral("Данные прочитаны не до конца.") : reason;
    return false;
}

void clear()
{
    Kept &k = kept();
    forgetStatements();
    k.driver = nullptr;
    k.connection = nullptr;
    k.process = 0;
    k.postgres = false;
}

bool execute(const QString &statement, const QVector<QVariant> &values,
             const std::function<void(const ColumnValue &)> &readRow, RunResult *result)
{
    if (!readRow)
        return executeRows(statement, values, nullptr, result);
    // One reader of the current row's values for the whole run.
    const Row *current = nullptr;
    const ColumnValue column = [&current](int c) { return current->value(c); };
    return executeRows(
        statement, values,
        [&](const Row &row) {
            current = &row;
            readRow(column);
        },
        result);
}

bool executeOpening(const QString &opening, int openingStatements, const QString &statement,
                    const QVector<QVariant> &values, const std::function<void(const ColumnValue &)> &readRow,
                    bool *opened, RunResult *result)
{
    Kept &k = kept();
    *opened = false;
    const QSqlDatabase db = QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false);
    PGconn *connection = db.isOpen() ? postgresConnection(db.driver()) : nullptr;
    if (!connection || openingStatements <= 0 || PQtransactionStatus(connection) != PQTRANS_IDLE
        || ConnectionState::instance().inTransaction())
        return execute(statement, values, readRow, result);
    k.lead = opening;
    k.leadStatements = openingStatements;
    k.leadRan = false;
    const bool ok = execute(statement, values, readRow, result);
    // Not sent: the run did not reach the server's connection (a connection other than it was).
    k.lead.clear();
    k.leadStatements = 0;
    *opened = ok && k.leadRan && PQtransactionStatus(postgresConnection(db.driver())) == PQTRANS_INTRANS;
    k.leadRan = false;
    return ok;
}

bool executeRows(const QString &statement, const QVector<QVariant> &values,
                 const std::function<void(const Row &)> &readRow, RunResult *result)
{
    RunResult own;
    RunResult &r = result ? *result : own;
    r = RunResult();
    const Kept &k = kept();
    // SQLite's kept statements are found without asking for the connection (take does): its
    // connection is never lost, and closing it forgets them.
    if (k.postgres || !k.connection) {
        if (!ConnectionState::instance().beforeStatement(&r.error))
            return false;
        const QSqlDatabase db = QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false);
        followConnection(db);
        if (k.postgres)
            return runOnServer(db.driver(), postgresConnection(db.driver()), statement, values, readRow, r);
    }
    // Empty until taken: a query made for the default connection would get a result of its own.
    QSqlQuery query(static_cast<QSqlResult *>(nullptr));
    if (!take(statement, query)) {
        r.error = query.lastError().text();
        if (r.error.trimmed().isEmpty())
            r.error = QStringLiteral("the statement could not be prepared");
        return false;
    }
    // The connection was another one than last time, and is PostgreSQL's now.
    if (k.postgres) {
        giveBack(statement, query);
        const QSqlDatabase db = QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false);
        return runOnServer(db.driver(), postgresConnection(db.driver()), statement, values, readRow, r);
    }
    const bool ok = runTaken(query, values, readRow, r);
    giveBack(statement, query);
    return ok;
}

bool executeAlone(const QString &statement, const QVector<QVariant> &values,
                  const std::function<void(const ColumnValue &)> &readRow, RunResult *result)
{
    const QSqlDatabase db = QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false);
    // SQLite undoes a failed statement alone; outside a transaction there is nothing else to undo.
    // A connection lost or closed goes the common way, which opens it again or refuses.
    PGconn *connection = db.isOpen() ? postgresConnection(db.driver()) : nullptr;
    if (!connection || PQstatus(connection) != CONNECTION_OK || kept().readingRows)
        return execute(statement, values, readRow, result);
    RunResult own;
    RunResult &r = result ? *result : own;
    r = RunResult();
    // A transaction whose session was lost refuses it.
    if (!ConnectionState::instance().beforeStatement(&r.error))
        return false;
    const PGTransactionStatusType before = PQtransactionStatus(connection);
    // No transaction, or one a failed statement ended already: nothing to keep.
    if (before == PQTRANS_IDLE || before == PQTRANS_INERROR)
        return execute(statement, values, readRow, result);
    if (before == PQTRANS_INTRANS) {
        followConnection(db);
        bool tried = false;
        if (runAloneInOneTrip(db, statement, values, readRow, r, &tried) || tried)
            return r.error.isEmpty();
        r = RunResult();
    }
    // The driver still reads another statement's rows (or the session's state is not known):
    // the savepoint goes on its own.
    QSqlQuery savepoint(db);
    if (!savepoint.exec(QStringLiteral("SAVEPOINT vn_alone"))) {
        // The statement whose rows were being read was the whole of its transaction.
        if (PQtransactionStatus(connection) == PQTRANS_IDLE)
            return execute(statement, values, readRow, result);
        r.error = failureText(savepoint.lastError().text(), savepoint.lastError().nativeErrorCode());
        return false;
    }
    const bool ok = execute(statement, values, readRow, &r);
    if (ok && savepoint.exec(QStringLiteral("RELEASE SAVEPOINT vn_alone")))
        return true;
    if (ok)
        r.error = savepoint.lastError().text();
    if (!savepoint.exec(QStringLiteral("ROLLBACK TO SAVEPOINT vn_alone; RELEASE SAVEPOINT vn_alone")))
        r.error += QStringLiteral(" (and the transaction could not be carried on: %1)")
                       .arg(savepoint.lastError().text());
    return false;
}

} // namespace PreparedStatements
