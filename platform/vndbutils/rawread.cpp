#include "rawread.h"

#include <QDebug>
#include <QMap>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlResult>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <memory>

#include "connectionstate.h"
#include "fetchedrows.h"
#include "lockholders.h"
#include "sqlitefetchedrows.h"
#include "sqlitereadguard.h"
#include "sqlitereadlimits.h"

namespace {

// The prepared statement a read runs as on PostgreSQL.
const char preparedName[] = "vn_native_read";
// The memory a sort or hash of a raw read takes on the server before it goes to temporary files
// (PostgreSQL's own default, whatever the server's setting).
const char readWorkMemory[] = "4MB";

bool runControl(QSqlQuery &query, const QString &statement)
{
    if (query.exec(statement))
        return true;
    qWarning().noquote() << "RawRead:" << statement << "failed:" << query.lastError().text();
    return false;
}

// PostgreSQL: why a step of the read failed, as the user is told it. On a database set up for
// shared use a user's role may not read the secret columns, and the server refuses the statement
// for lack of rights on their table: such a refusal says what the check would have said, naming
// the secret column the text names (the first of them for a whole row). Other refusals of the
// server by their SQLSTATE; a table another session holds past the lock limit named with its
// holder; any other error in the words RawSql::databaseReason gives it.
QString serverFailure(const QSqlDatabase &db, const FetchedRows &rows, const RawSql::Tables &tables, const QString &text)
{
    const QString error = rows.error().databaseText().trimmed();
    const QString code = rows.error().nativeErrorCode();
    const QString held = LockHolders::isLockNotAvailable(code) ? LockHolders::waitRefusal(db, error, text) : QString();
    if (!held.isEmpty())
        return held;
    const QString refusal = ConnectionState::serverRefusalText(error, code);
    if (refusal.isEmpty())
        return RawSql::databaseReason(error, code, rows.errorPosition());
    if (code == QLatin1String("42501")) {
        const QString message = error.section(QLatin1Char('\n'), 0, 0);
        const auto named = [](const QString &name) {
            return QRegularExpression(QStringLiteral("(^|[^\\w])%1([^\\w]|$)").arg(QRegularExpression::escape(name)),
                                      QRegularExpression::UseUnicodePropertiesOption);
        };
        RawSql::ReadCheck secret;
        secret.verdict = RawSql::Verdict::DeniedSecret;
        for (const RawSql::Tables::Column &c : tables.secrets())
            if (named(c.table).match(message).hasMatch()) {
                if (secret.name.isEmpty())
                    secret.name = c.column;
                if (named(c.column).match(text).hasMatch()) {
                    secret.name = c.column;
                    break;
                }
            }
        if (!secret.name.isEmpty())
            return secret.reason();
    }
    return refusal;
}

// PostgreSQL: the read's transaction (or savepoint within the caller's), read-only, with the
// statement's time limit, the search path its names were decided by and the server's bounds of a
// raw read, begun in one statement.
class PostgresGuard
{
public:
    PostgresGuard(QSqlQuery &control, PGconn *connection, const RawSql::Tables &tables, int timeMs)
        : control(control), outer(PQtransactionStatus(connection) == PQTRANS_IDLE)
    {
        const QString settings = QStringLiteral("SET LOCAL statement_timeout = %1; SET LOCAL search_path = %2; "
                                                "SET LOCAL work_mem = '%3'")
                                     .arg(timeMs)
                                     .arg(RawSql::searchPath(tables), QString::fromLatin1(readWorkMemory));
        begun = runControl(control, (outer ? QStringLiteral("BEGIN READ ONLY; ")
                                    : QStringLiteral("SAVEPOINT vn_native; SET LOCAL transaction_read_only = on; "))
                                 + settings);
        if (!begun)
            end();
    }
    ~PostgresGuard()
    {
        if (begun)
            end();
    }
    PostgresGuard(const PostgresGuard &) = delete;
    PostgresGuard &operator=(const PostgresGuard &) = delete;

    bool isBegun() const { return begun; }
    // A prepared statement outlives the transaction it was made in: it goes with the end.
    void prepared() { deallocate = true; }

private:
    void end()
    {
        QString ending = outer ? QStringLiteral("ROLLBACK")
                               : QStringLiteral("ROLLBACK TO SAVEPOINT vn_native; RELEASE SAVEPOINT vn_native");
        if (deallocate)
            ending += QStringLiteral("; DEALLOCATE ") + QString::fromLatin1(preparedName);
        runControl(control, ending);
    }

    QSqlQuery &control;
    const bool outer;
    bool begun = false;
    bool deallocate = false;
};

// PostgreSQL: the text is parsed by the server as one prepared statement, described, prepared
// again within the byte bound for the columns it has (FetchedRows::prepareWithin) and run with
// the bound values, its rows to come one by one. planOnly: the text is parsed and analysed by the
// server, not run.
bool startOnPostgres(const QSqlDatabase &db, FetchedRows &rows, const QString &text, const QList<QVariant> &values,
                     const RawSql::Tables &tables, bool planOnly, qint64 bytes, PostgresGuard &guard, QString *error)
{
    const bool prepared = rows.prepareWithin(preparedName, text, values.size(), planOnly ? -1 : bytes);
    if (rows.prepared())
        guard.prepared();
    if (!prepared) {
        *error = serverFailure(db, rows, tables, text);
        return false;
    }
    return planOnly || rows.send(preparedName, values.toVector());
}

// SQLite: the guard of the tables a read may read (and the secret columns it may not), made once
// for them; each thread keeps the one of its last read, so a read costs no more than its own
// statements. Set on the connection for as long as the read runs: a statement SQLite compiles
// again as it steps (the schema having changed) is decided again the same way.
class SqliteGuard
{
public:
    SqliteGuard(sqlite3 *connection, const RawSql::Tables &tables) : connection(connection)
    {
        thread_local RawSql::Tables guarded;
        thread_local SqliteReadGuard::Policy kept;
        if (guarded.isEmpty() || !(guarded == tables)) {
            kept = SqliteReadGuard::Policy();
            kept.allowTables(tables.toLines().toStdString());
            for (const RawSql::Tables::Column &c : tables.secrets())
                kept.denyColumn(c.schema.toStdString(), c.table.toStdString(), c.column.toStdString());
            guarded = tables;
        }
        policy = &kept;
        policy->forget();
        set();
    }
    ~SqliteGuard() { sqlite3_set_authorizer(connection, nullptr, nullptr); }
    SqliteGuard(const SqliteGuard &) = delete;
    SqliteGuard &operator=(const SqliteGuard &) = delete;

    void set() { sqlite3_set_authorizer(connection, SqliteReadGuard::authorize, policy); }
    void unset() { sqlite3_set_authorizer(connection, nullptr, nullptr); }
    SqliteReadGuard::Policy &refusals() { return *policy; }

private:
    sqlite3 *const connection;
    SqliteReadGuard::Policy *policy = nullptr;
};

// SQLite on the client's connection: the statement is compiled under the authorizer, which lets
// it read only the system's tables (no secret column) and call only the functions that compute,
// so what runs is what SQLite itself read. A statement that would still write, or whose program
// reads a secret column all the same, is refused as well. Its values are bound and its rows are
// read later (SqliteFetchedRows::readWithin), within the length the byte bound allows a value.
// planOnly: the statement is compiled, not run.
bool startOnSqlite(SqliteFetchedRows &rows, sqlite3 *connection, const QString &statement, const RawRead::Request &request,
                   SqliteGuard &guard, SqliteReadLimits &limits, qint64 bytes, bool *refused, QString *error)
{
    SqliteReadGuard::Policy &policy = guard.refusals();
    if (!rows.compile(statement)) {
        RawSql::ReadCheck secret;
        secret.verdict = RawSql::Verdict::DeniedSecret;
        secret.name = QString::fromStdString(policy.refusedName);
        if (policy.refusedSecret)
            *error = secret.reason();
        else if (policy.refusedAction != 0)
            *error = RawSql::sqliteRefusal(policy.refusedAction, secret.name, rows.error().databaseText(), statement);
        *refused = !error->isEmpty();
        // SQLite's own refusal of the text, in the words of every program and with its place.
        if (!*refused)
            *error = RawSql::databaseReason(rows.error().databaseText(), rows.error().nativeErrorCode(), rows.errorPosition());
        return false;
    }
    if (!sqlite3_stmt_readonly(rows.statement())) {
        *error = QStringLiteral("запрос может только читать данные");
        *refused = true;
        return false;
    }
    if (request.tables.hasSecrets()) {
        // Compiled again without the authorizer, which has no more to refuse in it.
        guard.unset();
        RawSql::ReadCheck secret;
        secret.verdict = RawSql::Verdict::DeniedSecret;
        secret.name = RawSql::sqliteReadsSecret(connection, statement, request.tables);
        guard.set();
        if (!secret.name.isEmpty()) {
            *error = secret.reason();
            *refused = true;
            return false;
        }
    }
    if (request.planOnly)
        return true;
    for (const DBUtils::QueryBindValue &b : request.binds)
        rows.bind(b.placeholder, b.value);
    limits.boundLengths(bytes);
    return true;
}

} // namespace

QString RawRead::numberedMarks(const QString &statement, const QList<DBUtils::QueryBindValue> &binds, QList<QVariant> *values)
{
    QMap<QString, QVariant> given;
    for (const DBUtils::QueryBindValue &b : binds)
        given.insert(b.placeholder.startsWith(QLatin1Char(':')) ? b.placeholder.mid(1) : b.placeholder, b.value);
    const QList<RawSql::Placeholder> marks = RawSql::placeholders(statement, RawSql::Dialect::PostgreSql);
    QStringList order;
    for (const RawSql::Placeholder &m : marks)
        if (given.contains(m.name) && !order.contains(m.name))
            order << m.name;
    QString text = statement;
    for (int i = marks.size() - 1; i >= 0; --i)
        if (given.contains(marks.at(i).name))
            text.replace(marks.at(i).position, marks.at(i).length,
                         QLatin1Char('$') + QString::number(order.indexOf(marks.at(i).name) + 1));
    for (const QString &name : qAsConst(order))
        values->append(given.value(name));
    return text;
}

RawRead::Outcome RawRead::run(QSqlDatabase db, const Request &request, const ReadLimits &limits, QSqlQuery &query,
                              const ReadLimits::Fetch &fetch)
{
    Outcome outcome;
    outcome.ok = false;
    PGconn *postgres = FetchedRows::connectionOf(db);
    sqlite3 *sqlite = postgres ? nullptr : SqliteReadLimits::connectionOf(db);
    if (!postgres && !sqlite) {
        // Only the connections of Qt's own drivers can be kept to a read.
        outcome.why = QStringLiteral("Не удалось запустить запрос только на чтение");
        return outcome;
    }
    // What the text may read and call, decided on the database's own parse: on PostgreSQL here,
    // from the server's grammar (one statement that reads, the system's tables, the functions that
    // compute, no secret column), on SQLite by the authorizer as SQLite compiles it (the shape is
    // checked here: a second statement could switch the connection's guard off). The blanks
    // around the text are no part of it: every program counts a place in it from its first
    // character, whatever it was given.
    QList<QVariant> values;
    const QString sql = request.sql.trimmed();
    const QString text = postgres ? numberedMarks(sql, request.binds, &values) : sql;
    const RawSql::ReadCheck check
        = RawSql::checkRead(text, postgres ? RawSql::Dialect::PostgreSql : RawSql::Dialect::Sqlite, request.tables);
    if (!check.reads()) {
        outcome.refused = true;
        outcome.why = check.reason();
        return outcome;
    }

    QSqlQuery control(db);
    // SQLite: the connection refuses every write while the statement runs (its writes would
    // happen as it steps).
    std::unique_ptr<PostgresGuard> guard;
    bool guarded = true;
    if (postgres) {
        guard.reset(new PostgresGuard(control, postgres, request.tables, limits.rawTimeMs));
        guarded = guard->isBegun();
    } else {
        // Straight to SQLite: a statement through the driver would cost a read more than its own.
        guarded = sqlite3_exec(sqlite, "PRAGMA query_only = 1", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    if (!guarded) {
        outcome.why = QStringLiteral("Не удалось запустить запрос только на чтение");
        return outcome;
    }
    const auto unguard = qScopeGuard([&] {
        if (sqlite)
            sqlite3_exec(sqlite, "PRAGMA query_only = 0", nullptr, nullptr, nullptr);
    });
    std::unique_ptr<SqliteGuard> authorizer(sqlite ? new SqliteGuard(sqlite, request.tables) : nullptr);

    SqliteReadLimits within(db, limits.rawTimeMs);
    // The rows come into rows this process holds (on PostgreSQL past the read's transaction), each
    // weighed as it comes, before it is kept; a caller's fetch then reads them there, weighed
    // already.
    FetchedRows *rows = postgres ? new FetchedRows(db) : nullptr;
    SqliteFetchedRows *sqliteRows = sqlite ? new SqliteFetchedRows(db) : nullptr;
    if (rows)
        query = QSqlQuery(rows);
    else
        query = QSqlQuery(sqliteRows);
    const ReadLimits::Weigh weighed = [](const QVector<QVariant> &) { return true; };
    const ReadLimits::Fetch fetchRows = [&](QSqlQuery &q, const ReadLimits::Weigh &) {
        const bool read = rows ? rows->readWithin(limits.bytes) : sqliteRows->readWithin(limits.bytes);
        return read && (!fetch || fetch(q, weighed));
    };
    bool refused = false;
    const auto start = [&](QString *error) {
        if (rows)
            return startOnPostgres(db, *rows, check.statement, values, request.tables, request.planOnly, limits.bytes,
                                   *guard, error);
        return startOnSqlite(*sqliteRows, sqlite, check.statement, request, *authorizer, within, limits.bytes, &refused,
                             error);
    };
    if (request.planOnly) {
        outcome.ok = start(&outcome.why);
        if (!outcome.ok && outcome.why.isEmpty())
            outcome.why = RawSql::databaseReason(query.lastError().databaseText(), query.lastError().nativeErrorCode());
        if (sqliteRows)
            sqliteRows->release();
    } else {
        static_cast<ReadLimits::Ending &>(outcome) = limits.runWithin(limits.rawTimeMs, query, start, fetchRows);
        // SQLite stops the statement at the limit's deadline, set a moment before the read's own
        // clock started: a stop once it passed is the time limit's, told in its words.
        if (!outcome.ok && !outcome.pastLimit && !refused && sqlite && SqliteReadLimits::isPastTime(sqlite)) {
            outcome.pastLimit = true;
            outcome.why = ReadLimits::timeExceeded(limits.rawTimeMs);
        }
    }
    outcome.refused = refused;
    if (postgres && !outcome.ok && LockHolders::isLockNotAvailable(outcome.nativeCode)) {
        const QString held = LockHolders::waitRefusal(db, outcome.why, check.statement);
        if (!held.isEmpty())
            outcome.why = held;
    }
    return outcome;
}
