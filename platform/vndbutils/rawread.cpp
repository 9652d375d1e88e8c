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

QString boundName(const QString &name)
{
    return name.startsWith(QLatin1Char(':')) ? name : QLatin1Char(':') + name;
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

// SQLite on the client's connection: the statement is compiled and started under the authorizer,
// which lets it read only the system's tables (no secret column) and call only the functions
// that compute, so what runs is what SQLite itself read (a statement compiled again when it
// starts, the schema having changed, is read again the same way). A statement that would still
// write, or whose program reads a secret column all the same, is refused as well. planOnly: the
// statement is compiled, not run.
bool startOnSqlite(QSqlQuery &query, sqlite3 *connection, const QString &statement, const RawRead::Request &request,
                   SqliteReadLimits &limits, qint64 bytes, bool *refused, QString *error)
{
    // The guard for the tables a read may read is made once for them, and each thread keeps the
    // one of its last read: a read costs no more than its own statements.
    thread_local RawSql::Tables guarded;
    thread_local SqliteReadGuard::Policy policy;
    if (guarded.isEmpty() || !(guarded == request.tables)) {
        policy = SqliteReadGuard::Policy();
        policy.allowTables(request.tables.toLines().toStdString());
        for (const RawSql::Tables::Column &c : request.tables.secrets())
            policy.denyColumn(c.schema.toStdString(), c.table.toStdString(), c.column.toStdString());
        guarded = request.tables;
    }
    policy.forget();
    sqlite3_set_authorizer(connection, SqliteReadGuard::authorize, &policy);
    const auto unset = qScopeGuard([connection] { sqlite3_set_authorizer(connection, nullptr, nullptr); });
    if (!query.prepare(statement)) {
        RawSql::ReadCheck secret;
        secret.verdict = RawSql::Verdict::DeniedSecret;
        secret.name = QString::fromStdString(policy.refusedName);
        if (policy.refusedSecret)
            *error = secret.reason();
        else if (policy.refusedAction != 0)
            *error = RawSql::sqliteRefusal(policy.refusedAction, secret.name, query.lastError().databaseText(), statement);
        *refused = !error->isEmpty();
        return false;
    }
    const QVariant handle = query.result() ? query.result()->handle() : QVariant();
    if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3_stmt*") == 0) {
        sqlite3_stmt *compiled = *static_cast<sqlite3_stmt *const *>(handle.data());
        if (compiled && !sqlite3_stmt_readonly(compiled)) {
            *error = QStringLiteral("запрос может только читать данные");
            *refused = true;
            return false;
        }
    }
    if (request.tables.hasSecrets()) {
        // Compiled again without the authorizer, which has no more to refuse in it.
        sqlite3_set_authorizer(connection, nullptr, nullptr);
        RawSql::ReadCheck secret;
        secret.verdict = RawSql::Verdict::DeniedSecret;
        secret.name = RawSql::sqliteReadsSecret(connection, statement, request.tables);
        sqlite3_set_authorizer(connection, SqliteReadGuard::authorize, &policy);
        if (!secret.name.isEmpty()) {
            *error = secret.reason();
            *refused = true;
            return false;
        }
    }
    if (request.planOnly)
        return true;
    for (const DBUtils::QueryBindValue &b : request.binds)
        query.bindValue(boundName(b.placeholder), b.value);
    limits.boundLengths(bytes);
    return query.exec();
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
    // What the text may read and call, decided on the database's own parse: on PostgreSQL here,
    // from the server's grammar (one statement that reads, the system's tables, the functions that
    // compute, no secret column), on SQLite by the authorizer as SQLite compiles it (the shape is
    // checked here: a second statement could switch the connection's guard off).
    QList<QVariant> values;
    const QString text = postgres ? numberedMarks(request.sql, request.binds, &values) : request.sql;
    const RawSql::ReadCheck check
        = RawSql::checkRead(text, postgres ? RawSql::Dialect::PostgreSql : RawSql::Dialect::Sqlite, request.tables);
    if (!check.reads()) {
        outcome.refused = true;
        outcome.why = check.reason();
        return outcome;
    }

    QSqlQuery control(db);
    // SQLite: the connection refuses every write while the statement starts (its writes happen on
    // its first step, inside exec); through another driver the connection keeps its own guard,
    // which forgets what it refused before.
    std::unique_ptr<PostgresGuard> guard;
    bool guarded = true;
    if (postgres) {
        guard.reset(new PostgresGuard(control, postgres, request.tables, limits.rawTimeMs));
        guarded = guard->isBegun();
    } else if (sqlite) {
        // Straight to SQLite: a statement through the driver would cost a read more than its own.
        guarded = sqlite3_exec(sqlite, "PRAGMA query_only = 1", nullptr, nullptr, nullptr) == SQLITE_OK;
    } else {
        control.exec(QStringLiteral("SELECT vn_read_refusal()"));
    }
    if (!guarded) {
        outcome.why = QStringLiteral("Не удалось запустить запрос только на чтение");
        return outcome;
    }
    const auto unguard = qScopeGuard([&] {
        if (sqlite)
            sqlite3_exec(sqlite, "PRAGMA query_only = 0", nullptr, nullptr, nullptr);
    });

    SqliteReadLimits within(db, limits.rawTimeMs);
    // PostgreSQL: the rows come as the server sends them, into rows this process holds past the
    // read's transaction, each weighed as it comes; a caller's fetch then reads them there.
    FetchedRows *rows = postgres ? new FetchedRows(db) : nullptr;
    ReadLimits::Fetch fetchRows = fetch;
    if (rows) {
        query = QSqlQuery(rows);
        fetchRows = [&](QSqlQuery &q, const ReadLimits::Weigh &weigh) {
            return rows->readWithin(limits.bytes) && (!fetch || fetch(q, weigh));
        };
    }
    bool refused = false;
    const auto start = [&](QString *error) {
        if (rows)
            return startOnPostgres(db, *rows, check.statement, values, request.tables, request.planOnly, limits.bytes,
                                   *guard, error);
        if (sqlite)
            return startOnSqlite(query, sqlite, check.statement, request, within, limits.bytes, &refused, error);
        return query.exec(check.statement);
    };
    if (request.planOnly) {
        outcome.ok = start(&outcome.why);
        if (!outcome.ok && outcome.why.isEmpty())
            outcome.why = RawSql::databaseReason(query.lastError().databaseText(), query.lastError().nativeErrorCode());
    } else {
        static_cast<ReadLimits::Ending &>(outcome) = limits.runWithin(limits.rawTimeMs, query, start, fetchRows);
    }
    outcome.refused = refused;
    if (postgres && !outcome.ok && LockHolders::isLockNotAvailable(outcome.nativeCode)) {
        const QString held = LockHolders::waitRefusal(db, outcome.why, check.statement);
        if (!held.isEmpty())
            outcome.why = held;
    }
    // What the other driver's guard refused, told as the client tells it.
    if (!outcome.ok && !postgres && !sqlite && !outcome.pastLimit && control.exec(QStringLiteral("SELECT vn_read_refusal()"))
        && control.next()) {
        const QStringList refusal = control.value(0).toString().split(QLatin1Char('\t'));
        if (refusal.size() == 2 && refusal.first().toInt() != 0) {
            outcome.why = RawSql::sqliteRefusal(refusal.first().toInt(), refusal.last(), outcome.why, check.statement);
            outcome.refused = true;
        }
    }
    return outcome;
}
