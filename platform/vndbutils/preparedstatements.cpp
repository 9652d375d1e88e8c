#include "preparedstatements.h"

#include <QDebug>
#include <QHash>
#include <QStringList>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlResult>
#include <QVariant>

#include <dlfcn.h>
#include <type_traits>
#include <sqlite3.h>

#include "systemutils.h"

namespace {

// A kept statement, and whether a holder has it now: a nested run of the same text (a record
// set read inside a write) gets one of its own.
struct Entry {
    QSqlQuery query;
    bool taken = false;
};

// The statements kept, and the driver and native connection they were prepared on.
struct Kept {
    QHash<QString, Entry> statements;
    // PostgreSQL: the names the server knows the texts of lone writes by (see executeAlone).
    QHash<QString, QString> serverNames;
    int lastServerName = 0;
    const QSqlDriver *driver = nullptr;
    const void *connection = nullptr;
    int process = 0;
};

// Never freed: statements must not outlive the driver plugins at the process's end.
Kept &kept()
{
    static Kept *k = new Kept;
    return *k;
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

// The few calls of PostgreSQL's client library made beside Qt's driver, in the library the driver
// loaded. Asked for only once a PostgreSQL connection is open.
struct LibPq {
    int (*backendPid)(const void *) = nullptr;
    int (*transactionStatus)(const void *) = nullptr;
    void *(*getResult)(void *) = nullptr;
    int (*resultStatus)(const void *) = nullptr;
    const char *(*resultErrorMessage)(const void *) = nullptr;
    void (*clear)(void *) = nullptr;
    int (*sendQuery)(void *, const char *) = nullptr;
    const char *(*errorMessage)(const void *) = nullptr;
    int (*ntuples)(const void *) = nullptr;
    int (*nfields)(const void *) = nullptr;
    const char *(*getvalue)(const void *, int, int) = nullptr;
    int (*getlength)(const void *, int, int) = nullptr;
    int (*getisnull)(const void *, int, int) = nullptr;
    unsigned int (*ftype)(const void *, int) = nullptr;
    const char *(*cmdTuples)(void *) = nullptr;
    const char *(*resultErrorField)(const void *, int) = nullptr;

    bool complete() const
    {
        return backendPid && transactionStatus && getResult && resultStatus && resultErrorMessage && clear
            && sendQuery && errorMessage && ntuples && nfields && getvalue && getlength && getisnull && ftype
            && cmdTuples && resultErrorField;
    }
};

// Asked for only with a PostgreSQL connection open, whose driver has loaded the library by then:
// looked up once, and a failed look-up is not repeated (each costs a search of the library path).
const LibPq &libPq()
{
    static const LibPq calls = [] {
        LibPq found;
        void *library = dlopen("libpq.so.5", RTLD_LAZY | RTLD_NOLOAD);
        if (!library)
            return found;
        auto call = [library](auto &f, const char *name) { f = reinterpret_cast<std::decay_t<decltype(f)>>(dlsym(library, name)); };
        call(found.backendPid, "PQbackendPID");
        call(found.transactionStatus, "PQtransactionStatus");
        call(found.getResult, "PQgetResult");
        call(found.resultStatus, "PQresultStatus");
        call(found.resultErrorMessage, "PQresultErrorMessage");
        call(found.clear, "PQclear");
        call(found.sendQuery, "PQsendQuery");
        call(found.errorMessage, "PQerrorMessage");
        call(found.ntuples, "PQntuples");
        call(found.nfields, "PQnfields");
        call(found.getvalue, "PQgetvalue");
        call(found.getlength, "PQgetlength");
        call(found.getisnull, "PQgetisnull");
        call(found.ftype, "PQftype");
        call(found.cmdTuples, "PQcmdTuples");
        call(found.resultErrorField, "PQresultErrorField");
        return found;
    }();
    return calls;
}

// The client library's result states (ExecStatusType) and transaction states
// (PGTransactionStatusType) read here; -1 for a transaction state not known.
enum PqResultState : int { commandOk = 1, tuplesOk = 2, fatalError = 7 };
enum PqTransactionState : int { stateUnknown = -1, idle = 0, inTransaction = 2, inError = 3 };

// The transaction state of a PostgreSQL connection, asked of the client library without a
// round trip.
int transactionState(const void *connection)
{
    if (!connection)
        return stateUnknown;
    const LibPq &pq = libPq();
    return pq.complete() ? pq.transactionStatus(connection) : stateUnknown;
}

bool isPostgres(const QSqlDriver *driver)
{
    return driver && driver->dbmsType() == QSqlDriver::PostgreSQL;
}

// The new native connection may come to the old one's address. PostgreSQL's connection then
// has another server process.
int serverProcess(const QSqlDriver *driver, const void *connection)
{
    if (!connection || !isPostgres(driver))
        return 0;
    const LibPq &pq = libPq();
    return pq.complete() ? pq.backendPid(connection) : 0;
}

// PostgreSQL: a forward-only statement whose rows were all read still holds its connection until
// its closing results are read; until then the session's state is not known. Reads them, and
// keeps an error one of them reports (SQLite's statements report theirs at their last step).
void readClosingResults(const QSqlDriver *driver, PreparedStatements::RunResult &r)
{
    void *connection = isPostgres(driver) ? const_cast<void *>(nativeConnection(driver)) : nullptr;
    if (!connection)
        return;
    const LibPq &pq = libPq();
    if (!pq.complete())
        return;
    while (void *result = pq.getResult(connection)) {
        if (pq.resultStatus(result) == fatalError && r.error.isEmpty())
            r.error = QString::fromUtf8(pq.resultErrorMessage(result)).trimmed();
        pq.clear(result);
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

// A value bound as Qt's SQLite driver binds it, so that a run finds and stores what it would
// there.
int bindLikeQt(sqlite3_stmt *statement, int index, const QVariant &value)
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

// A session's own texts are few; one that makes many new ones starts afresh now and then.
const int keptAtMost = 512;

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
            rc = bindLikeQt(statement, i + 1, values.at(i));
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
            r.error = QString::fromUtf8(sqlite3_errmsg(connection));
            if (r.error.isEmpty())
                r.error = QStringLiteral("SQLite error %1").arg(rc);
        }
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
        return r.error.isEmpty();
    }
    for (const QVariant &v : values)
        query.addBindValue(v);
    if (!query.exec()) {
        r.error = query.lastError().text();
        if (r.error.trimmed().isEmpty())
            r.error = QStringLiteral("the statement failed");
        return false;
    }
    r.rowsAffected = query.numRowsAffected();
    const QueryRow row(query);
    while (query.next())
        if (readRow)
            readRow(row);
    // A failure after some rows ends the rows as their end would.
    if (query.lastError().isValid()) {
        r.error = query.lastError().text();
        return false;
    }
    readClosingResults(query.driver(), r);
    if (!r.error.isEmpty())
        return false;
    // Not asked of the driver here: PostgreSQL's would run a statement of its own, whose failure
    // (no sequence used yet) aborts the transaction. An INSERT there returns its key as a row.
    return true;
}

// Statements of a connection opened since by other means are of no use: they are dropped when
// the default connection is another one than they were made on.
void followConnection(const QSqlDatabase &db)
{
    Kept &k = kept();
    const void *connection = db.isOpen() ? nativeConnection(db.driver()) : nullptr;
    const int process = serverProcess(db.driver(), connection);
    if (db.driver() != k.driver || connection != k.connection || process != k.process || !connection) {
        k.statements.clear();
        k.serverNames.clear();
        k.driver = db.driver();
        k.connection = connection;
        k.process = process;
    }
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

// A column of a lone write's rows: integers and numbers typed, the rest as text.
QVariant columnValue(const LibPq &pq, const void *result, int row, int column)
{
    if (pq.getisnull(result, row, column))
        return QVariant(QVariant::String);
    const char *text = pq.getvalue(result, row, column);
    const QByteArray bytes = QByteArray::fromRawData(text, pq.getlength(result, row, column));
    switch (pq.ftype(result, column)) {
    case 20: // int8
        return bytes.toLongLong();
    case 21: // int2
    case 23: // int4
        return bytes.toInt();
    case 16: // bool
        return bytes == "t";
    case 700: // float4
    case 701: // float8
    case 1700: // numeric
        return bytes.toDouble();
    default:
        return QString::fromUtf8(bytes);
    }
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
    const QSqlDriver *driver = db.driver();
    void *connection = const_cast<void *>(nativeConnection(driver));
    const LibPq &pq = libPq();
    Kept &k = kept();
    QString name = k.serverNames.value(statement);
    const bool prepare = name.isEmpty();
    if (prepare)
        name = QStringLiteral("vn_alone_%1").arg(++k.lastServerName);
    QString text = QStringLiteral("SAVEPOINT vn_alone; ");
    if (prepare)
        text += QStringLiteral("PREPARE %1 AS %2; ").arg(name, numberedParameters(statement));
    text += QStringLiteral("EXECUTE ") + name;
    if (!values.isEmpty()) {
        QStringList literals;
        literals.reserve(values.size());
        for (const QVariant &value : values)
            literals << literal(driver, value);
        text += QStringLiteral(" (") + literals.join(QStringLiteral(", ")) + QLatin1Char(')');
    }
    text += QStringLiteral("; RELEASE SAVEPOINT vn_alone");
    if (!pq.sendQuery(connection, text.toUtf8().constData())) {
        r.error = QString::fromUtf8(pq.errorMessage(connection)).trimmed();
        return false;
    }
    *tried = true;
    const int executeAt = prepare ? 2 : 1;
    int at = 0;
    bool prepared = !prepare;
    QString state;
    // The rows are handed on once the whole text is known to have succeeded.
    QVector<QVector<QVariant>> rows;
    while (void *result = pq.getResult(connection)) {
        const int status = pq.resultStatus(result);
        if (status == fatalError) {
            if (r.error.isEmpty()) {
                r.error = QString::fromUtf8(pq.resultErrorMessage(result)).trimmed();
                state = QString::fromLatin1(pq.resultErrorField(result, 'C'));
            }
        } else if (prepare && at == 1 && status == commandOk) {
            prepared = true;
        } else if (at == executeAt && (status == tuplesOk || status == commandOk)) {
            r.rowsAffected = QByteArray(pq.cmdTuples(result)).toInt();
            const int count = pq.ntuples(result);
            const int columns = pq.nfields(result);
            for (int row = 0; row < count && readRow; ++row) {
                QVector<QVariant> values(columns);
                for (int column = 0; column < columns; ++column)
                    values[column] = columnValue(pq, result, row, column);
                rows << values;
            }
        }
        pq.clear(result);
        ++at;
    }
    // A statement prepared stays prepared for the session, whatever became of the savepoint;
    // one the server no longer knows is prepared again next time.
    const QString invalidStatementName = QStringLiteral("26000");
    if (prepare && prepared)
        k.serverNames.insert(statement, name);
    if (state == invalidStatementName)
        k.serverNames.remove(statement);
    if (r.error.isEmpty()) {
        for (const QVector<QVariant> &row : qAsConst(rows))
            readRow([&row](int column) { return row.value(column); });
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
        query = kept->query;
        return true;
    }
    const QSqlDatabase db = QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false);
    followConnection(db);
    auto found = k.statements.find(statement);
    if (found != k.statements.end() && finalized(found->query)) {
        // SQLite's connection was closed and opened again at the same address.
        k.statements.clear();
        found = k.statements.end();
    }
    if (found != k.statements.end() && !found->taken) {
        found->taken = true;
        query = found->query;
        return true;
    }
    query = QSqlQuery(db);
    query.setForwardOnly(true);
    if (query.prepare(statement)) {
        if (found == k.statements.end()) {
            if (k.statements.size() >= keptAtMost)
                k.statements.clear();
            k.statements.insert(statement, Entry{query, true});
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
    if (query.lastError().isValid() || query.driver() != k.driver || !k.connection)
        k.statements.erase(found);
    else
        found->taken = false;
}

bool postgresTransactionSound(const QSqlDriver *driver)
{
    return transactionState(isPostgres(driver) ? nativeConnection(driver) : nullptr) == inTransaction;
}

void clear()
{
    Kept &k = kept();
    k.statements.clear();
    k.serverNames.clear();
    k.driver = nullptr;
    k.connection = nullptr;
    k.process = 0;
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

bool executeRows(const QString &statement, const QVector<QVariant> &values,
                 const std::function<void(const Row &)> &readRow, RunResult *result)
{
    RunResult own;
    RunResult &r = result ? *result : own;
    r = RunResult();
    // Empty until taken: a query made for the default connection would get a result of its own.
    QSqlQuery query(static_cast<QSqlResult *>(nullptr));
    if (!take(statement, query)) {
        r.error = query.lastError().text();
        if (r.error.trimmed().isEmpty())
            r.error = QStringLiteral("the statement could not be prepared");
        return false;
    }
    const bool ok = runTaken(query, values, readRow, r);
    giveBack(statement, query);
    return ok;
}

bool executeAlone(const QString &statement, const QVector<QVariant> &values,
                  const std::function<void(const ColumnValue &)> &readRow, RunResult *result)
{
    const QSqlDatabase db = QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false);
    const QSqlDriver *driver = db.driver();
    // SQLite undoes a failed statement alone; outside a transaction there is nothing else to undo.
    const void *connection = db.isOpen() && isPostgres(driver) ? nativeConnection(driver) : nullptr;
    if (!connection)
        return execute(statement, values, readRow, result);
    const int before = transactionState(connection);
    // No transaction, or one a failed statement ended already: nothing to keep.
    if (before == idle || before == inError)
        return execute(statement, values, readRow, result);
    RunResult own;
    RunResult &r = result ? *result : own;
    r = RunResult();
    if (before == inTransaction) {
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
        if (transactionState(connection) == idle)
            return execute(statement, values, readRow, result);
        r.error = savepoint.lastError().text();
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
