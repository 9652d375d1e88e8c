#include "queryexecutor.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlResult>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <chrono>

#include "connectionstate.h"
#include "fetchedrows.h"
#include "metabaseconstants.h"
#include "metaobject.h"
#include "objectdatahelper.h"
#include "objecthelper.h"
#include "preparedstatements.h"
#include "queryparser.h"
#include "rawsql.h"
#include "readlimits.h"
#include "recordaccesspolicy.h"
#include "sqlitereadguard.h"
#include "storednames.h"

namespace {
const QString nativePrefix = QStringLiteral("NATIVE");
const QString requestsTable = QStringLiteral("Запросы");
const QString requestTextField = QStringLiteral("ТекстЗапроса");
const QString requestFormField = QStringLiteral("Ссылка");
const QString formsTable = QStringLiteral("РедакторОтчетов");
const QString formObjectField = QStringLiteral("Псевдоним");
// The mark a report's runner replaces by the id of the record printed.
const QString recordMark = QStringLiteral("#Объект.Код");
// The prepared statement a native read runs as on PostgreSQL.
const char preparedName[] = "vn_native_read";

// The columns a user's raw SQL reads as NULL, and the SQLite authorizer that makes it so.
struct SecretColumns {
    struct Column {
        QString schema;
        QString table;
        QString column;
    };
    QList<Column> columns;
    // Refuse the statement instead of reading NULL; *found names the column it would read.
    bool refuse = false;
    QString found;
};

SecretColumns secretColumnsOf(const RecordAccessPolicy *policy)
{
    SecretColumns secrets;
    if (policy)
        for (const auto &secret : policy->secretFields())
            secrets.columns << SecretColumns::Column{secret.first->schema, secret.first->storedName,
                                                     secret.second->storedName};
    return secrets;
}

int readsSecretsAsNull(SecretColumns &secrets, const char *table, const char *column, const char *database)
{
    if (!table || !column)
        return SQLITE_OK;
    const QString tableName = QString::fromUtf8(table);
    const QString columnName = QString::fromUtf8(column);
    const QString databaseName = database ? QString::fromUtf8(database) : QString();
    for (const SecretColumns::Column &c : secrets.columns)
        if (tableName.compare(c.table, Qt::CaseInsensitive) == 0 && columnName.compare(c.column, Qt::CaseInsensitive) == 0
            && (databaseName.isEmpty() || databaseName.compare(c.schema, Qt::CaseInsensitive) == 0)) {
            if (!secrets.refuse)
                return SQLITE_IGNORE;
            secrets.found = c.column;
            return SQLITE_DENY;
        }
    return SQLITE_OK;
}

// The system's own tables as the metadata names them, the only ones a raw read may name, and
// SQLite's guard that lets a statement read them: made once for the metadata, and again when it
// changes (a read costs no more than its own statements).
struct SystemTables {
    RawSql::Tables tables;
    SqliteReadGuard::Policy sqlite;
};

SystemTables &systemTables(const ObjectHelper *helper)
{
    static SystemTables known;
    static const ObjectHelper *madeFor = nullptr;
    static quint64 seen = 0;
    if (ObjectHelper::metadataChanged(&seen) || helper != madeFor) {
        madeFor = helper;
        known = SystemTables();
        if (helper)
            for (const MetaObject *object : helper->metaObjects())
                if (object->isTable())
                    known.tables.add(object->schema, object->storedName);
        known.sqlite.allowTables(known.tables.toLines().toStdString());
    }
    return known;
}

// What a native read on SQLite may touch: the system's tables and the functions that compute
// (SqliteReadGuard), and for a user who is no administrator no secret column.
struct NativeReadGuard {
    SqliteReadGuard::Policy *policy = nullptr;
    SecretColumns *secrets = nullptr;
};

// A native read on SQLite: only reads of the system's tables and the functions that stay inside
// the database, decided on SQLite's own parse; for a user who is no administrator the secret
// columns read as NULL.
int authorizeNativeRead(void *context, int action, const char *first, const char *second, const char *database,
                        const char *trigger)
{
    NativeReadGuard *guard = static_cast<NativeReadGuard *>(context);
    const int verdict = SqliteReadGuard::authorize(guard->policy, action, first, second, database, trigger);
    if (verdict != SQLITE_OK || action != SQLITE_READ || !guard->secrets)
        return verdict;
    return readsSecretsAsNull(*guard->secrets, first, second, database);
}

sqlite3 *sqliteHandle(const QSqlDatabase &db)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0)
        return *static_cast<sqlite3 *const *>(handle.data());
    return nullptr;
}

PGconn *postgresHandle(const QSqlDatabase &db)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    if (handle.isValid() && qstrcmp(handle.typeName(), "PGconn*") == 0)
        return *static_cast<PGconn *const *>(handle.data());
    return nullptr;
}

QString placeholderName(const QString &name)
{
    return name.startsWith(QLatin1Char(':')) ? name : QLatin1Char(':') + name;
}

bool run(QSqlQuery &query, const QString &statement)
{
    if (query.exec(statement))
        return true;
    qWarning().noquote() << "QueryExecutor:" << statement << "failed:" << query.lastError().text();
    return false;
}

// SQLite: while a read runs, a statement past its time is interrupted and, once it is prepared,
// no text or blob it reads or makes grows past the byte bound (the statement's own text is held
// to that length while it is prepared); the connection's own state comes back after it.
class SqliteReadLimits
{
public:
    SqliteReadLimits(sqlite3 *connection, int ms)
        : connection(connection), deadline(std::chrono::steady_clock::now() + std::chrono::milliseconds(ms))
    {
        if (connection)
            sqlite3_progress_handler(connection, 1000, &SqliteReadLimits::pastDeadline, this);
    }
    void boundLengths(qint64 bytes)
    {
        if (connection && length < 0)
            length = sqlite3_limit(connection, SQLITE_LIMIT_LENGTH, int(qMin<qint64>(bytes, INT_MAX)));
    }
    ~SqliteReadLimits()
    {
        if (!connection)
            return;
        sqlite3_progress_handler(connection, 0, nullptr, nullptr);
        if (length >= 0)
            sqlite3_limit(connection, SQLITE_LIMIT_LENGTH, length);
    }
    SqliteReadLimits(const SqliteReadLimits &) = delete;
    SqliteReadLimits &operator=(const SqliteReadLimits &) = delete;

private:
    static int pastDeadline(void *self)
    {
        return std::chrono::steady_clock::now() > static_cast<SqliteReadLimits *>(self)->deadline ? 1 : 0;
    }
    sqlite3 *connection;
    std::chrono::steady_clock::time_point deadline;
    int length = -1;
};

// Whether PostgreSQL's plan reads a secret column, or whole rows, of the table that holds it:
// each scan of that table lists the columns it outputs and those its conditions read (with the
// table's alias where the plan has several), and "alias.*" for a whole row; what a plan above it
// reads of the table comes through that scan. *column names what it reads.
bool planReadsSecret(const QJsonValue &node, const SecretColumns &secrets, QString *column)
{
    if (node.isArray()) {
        for (const QJsonValue &item : node.toArray())
            if (planReadsSecret(item, secrets, column))
                return true;
        return false;
    }
    if (!node.isObject())
        return false;
    const QJsonObject object = node.toObject();
    const QString relation = object.value(QStringLiteral("Relation Name")).toString();
    const QString schema = object.value(QStringLiteral("Schema")).toString();
    for (const SecretColumns::Column &c : secrets.columns) {
        if (relation != c.table || (!schema.isEmpty() && schema != c.schema))
            continue;
        // Every text of the scan itself, not of the plans under it.
        QStringList texts;
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (it.key() == QLatin1String("Plans"))
                continue;
            if (it.value().isString())
                texts << it.value().toString();
            for (const QJsonValue &item : it.value().toArray())
                texts << item.toString();
        }
        // The column as the plan writes it: quoted where it must be, with or without the alias.
        const QRegularExpression named(QStringLiteral("(^|[^\\w\"])(%1|\"%2\")([^\\w\"]|$)")
                                           .arg(QRegularExpression::escape(c.column),
                                                QRegularExpression::escape(QString(c.column).replace(QLatin1Char('"'), QStringLiteral("\"\"")))),
                                       QRegularExpression::UseUnicodePropertiesOption);
        for (const QString &text : qAsConst(texts))
            if (named.match(text).hasMatch() || text.contains(QStringLiteral(".*"))) {
                *column = c.column;
                return true;
            }
    }
    for (auto it = object.begin(); it != object.end(); ++it)
        if (it.value().isArray() || it.value().isObject())
            if (planReadsSecret(it.value(), secrets, column))
                return true;
    return false;
}

QString secretRefusal(const QString &column)
{
    return QStringLiteral("Запрос на языке базы данных (NATIVE) читает поле «%1», которое видит только администратор")
        .arg(column);
}

// PostgreSQL: why a step of a native read failed, as the user is told it. On a database set up
// for shared use a user's role may not read the secret columns, and the server refuses the
// statement before its plan is read: a refusal that names a table holding them says what the
// plan's check would have said, naming the secret column the text names (the first of them for a
// whole row). Other refusals of the server by their SQLSTATE; any other error as given.
QString nativeFailure(const QString &error, const QString &code, const SecretColumns *secrets, const QString &text)
{
    const QString refusal = ConnectionState::serverRefusalText(error, code);
    if (refusal.isEmpty())
        return error;
    if (secrets && code == QLatin1String("42501")) {
        const QString message = error.section(QLatin1Char('\n'), 0, 0);
        const auto named = [](const QString &name) {
            return QRegularExpression(QStringLiteral("(^|[^\\w])%1([^\\w]|$)").arg(QRegularExpression::escape(name)),
                                      QRegularExpression::UseUnicodePropertiesOption);
        };
        QString column;
        for (const SecretColumns::Column &c : secrets->columns)
            if (named(c.table).match(message).hasMatch()) {
                if (column.isEmpty())
                    column = c.column;
                if (named(c.column).match(text).hasMatch()) {
                    column = c.column;
                    break;
                }
            }
        if (!column.isEmpty())
            return secretRefusal(column);
    }
    return refusal;
}
}

QueryExecutor::QueryExecutor(QObject *parent) : QObject(parent) {}

QueryExecutor::Result QueryExecutor::execQuery(const QString &statement, bool forwardOnly, bool plainSql,
                                               const QList<DBUtils::QueryBindValue> &binds)
{
    Result result;
    if (!dbUtils || !dbUtils->isOpen()) {
        result.error = QStringLiteral("Нет соединения с базой данных");
        qWarning() << "QueryExecutor: no open database";
        return result;
    }
    QString text = statement.trimmed();
    const bool native = !plainSql && isNativeText(text);
    if (native) {
        const bool administrator = m_policy && m_policy->isAdministrator();
        if (!administrator && !mayRunAsStoredRequest(text, &result.error)) {
            qWarning().noquote() << "QueryExecutor: native SQL refused:" << result.error;
            return result;
        }
        return execReadOnly(text.mid(nativePrefix.size()).trimmed(), forwardOnly, binds, !administrator, false);
    }
    if (plainSql) {
        result.query = QSqlQuery(dbUtils->getDb());
        result.query.setForwardOnly(forwardOnly);
        result.success = dbUtils->execQuery(text, binds, result.query);
        if (!result.success)
            result.error = result.query.lastError().text();
        return result;
    }
    if (!m_parser) {
        result.error = QStringLiteral("Транслятор метазапросов не подключен");
        qWarning() << "QueryExecutor: no meta-query translator";
        return result;
    }
    const QueryParser::Translation t = m_parser->translate(text, binds);
    if (!t.ok) {
        result.error = t.error;
        qWarning() << "QueryExecutor: meta-query refused:" << result.error;
        return result;
    }
    QueryParser::prepareConnection(dbUtils->getDb());
    result.columnNames = t.columnNames;
    result.columnFields = t.columnFields;
    result.columnTitles = t.columnTitles;
    result.success = runTranslated(t.sql, t.binds, &result.query, &result.error);
    return result;
}

bool QueryExecutor::runTranslated(const QString &sql, const QList<QVariant> &binds, QSqlQuery *query, QString *error)
{
    // A read outside the caller's transaction refused from its start by a session found lost (ended by the server
    // or an administrator, the server restarted) runs once more on the session opened anew, as a
    // record set's does: the first read after the loss reads, as it would have on a new login.
    ConnectionState &state = ConnectionState::instance();
    const bool outside = !dbUtils->haveTransaction() && !state.inTransaction() && !dbUtils->isSqlite();
    const quint64 reopenings = state.reopenings();
    bool started = false;
    if (runTranslatedOnce(sql, binds, query, error, &started))
        return true;
    // Only a read the lost session refused from its start: one cut short in its middle fails.
    if (!outside || started || state.reopenings() == reopenings || !dbUtils->isOpen())
        return false;
    qWarning().noquote() << "QueryExecutor: the session with the database was lost; the query is read again on the "
                            "session opened anew";
    return runTranslatedOnce(sql, binds, query, error, &started);
}

bool QueryExecutor::runTranslatedOnce(const QString &sql, const QList<QVariant> &binds, QSqlQuery *query, QString *error,
                                      bool *started)
{
    QSqlDatabase db = dbUtils->getDb();
    const bool sqlite = dbUtils->isSqlite();
    const ReadLimits limits = ReadLimits::fromSettings();
    // PostgreSQL: the time limit holds for this statement only, set in a transaction of its own,
    // or in the caller's with its value there set back after it. The rows all come before the
    // transaction ends, as the server sends them, into rows this process holds, and are weighed
    // against the byte bound; the statement, prepared within the bound (described first, within
    // the time limit as well), is let go after the transaction (under a name of its own: one
    // that a failed statement of the caller's transaction keeps is never met again).
    QSqlQuery control(db);
    FetchedRows *fetched = sqlite ? nullptr : new FetchedRows(db);
    static int reads = 0;
    const QByteArray name = QByteArrayLiteral("vn_translated_read_") + QByteArray::number(++reads);
    const auto deallocate = qScopeGuard([&] {
        // Quietly: a session lost meanwhile took the statement with it.
        if (fetched && fetched->prepared())
            QSqlQuery(db).exec(QStringLiteral("DEALLOCATE ") + QString::fromLatin1(name));
    });
    const bool own = !sqlite && !dbUtils->haveTransaction() && db.transaction();
    *started = own;
    QString previous;
    if (!sqlite && !own && control.exec(QStringLiteral("SHOW statement_timeout")) && control.next())
        previous = control.value(0).toString();
    if (!sqlite)
        run(control, QStringLiteral("SET LOCAL statement_timeout = %1").arg(limits.queryTimeMs));
    const auto restore = qScopeGuard([&] {
        if (own)
            db.commit();
        else if (!sqlite && !previous.isEmpty())
            run(control, QStringLiteral("SET LOCAL statement_timeout = '%1'").arg(QString(previous).remove(QLatin1Char('\''))));
    });
    SqliteReadLimits within(sqlite ? sqliteHandle(db) : nullptr, limits.queryTimeMs);
    *query = fetched ? QSqlQuery(fetched) : QSqlQuery(db);
    PGconn *connection = postgresHandle(db);
    const ReadLimits::Ending ending = limits.runWithin(
        limits.queryTimeMs, *query,
        [&](QString *) {
            if (fetched)
                return fetched->prepareWithin(connection, name, PreparedStatements::numberedParameters(sql), binds.size(),
                                           limits.bytes)
                    && fetched->send(connection, name, binds.toVector());
            if (!query->prepare(sql))
                return false;
            for (const QVariant &v : binds)
                query->addBindValue(v);
            within.boundLengths(limits.bytes);
            return query->exec();
        },
        fetched ? ReadLimits::Fetch([&](QSqlQuery &, const ReadLimits::Weigh &) { return fetched->readWithin(connection, limits.bytes); })
             : ReadLimits::Fetch());
    if (!ending.ok) {
        *error = ending.pastLimit ? ending.why : PreparedStatements::failureText(ending.why, ending.nativeCode);
        qWarning() << "QueryExecutor: query failed:" << *error;
    }
    return ending.ok;
}

bool QueryExecutor::isNativeText(const QString &text)
{
    return text.trimmed().startsWith(nativePrefix, Qt::CaseInsensitive);
}

QString QueryExecutor::decodeStoredRequest(const QVariant &stored)
{
    QByteArray bytes = QByteArray::fromBase64(stored.toByteArray());
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    return QString::fromUtf8(bytes);
}

bool QueryExecutor::mayRunAsStoredRequest(const QString &text, QString *refusal) const
{
    *refusal = QStringLiteral("Запрос на языке базы данных (NATIVE) может выполнять только администратор");
    const MetaObject *requests = m_helper ? m_helper->metaObjectByAlias(requestsTable) : nullptr;
    const MetaField *textField = requests ? requests->field(requestTextField) : nullptr;
    const MetaField *formField = requests ? requests->field(requestFormField) : nullptr;
    const MetaObject *forms = m_helper ? m_helper->metaObjectByAlias(formsTable) : nullptr;
    const MetaField *objectField = forms ? forms->field(formObjectField) : nullptr;
    const MetaField *formKey = forms ? forms->field(forms->keyField()) : nullptr;
    if (!textField || !formField || !objectField || !formKey)
        return false;
    QSqlQuery query(dbUtils->getDb());
    if (!query.exec(QStringLiteral("SELECT r.%1, f.%2 FROM %3 r LEFT JOIN %4 f ON f.%5 = r.%6")
                        .arg(StoredNames::quoted(textField->storedName), StoredNames::quoted(objectField->storedName),
                             StoredNames::qualified(requests->schema, requests->storedName),
                             StoredNames::qualified(forms->schema, forms->storedName),
                             StoredNames::quoted(formKey->storedName), StoredNames::quoted(formField->storedName)))) {
        qWarning().noquote() << "QueryExecutor: the stored report requests cannot be read:" << query.lastError().text();
        return false;
    }
    // The marks a request's runner replaces by record ids ("#Объект.Код", "#Вариант.Код").
    static const QRegularExpression mark(QStringLiteral("#\\w+\\.\\w+"), QRegularExpression::UseUnicodePropertiesOption);
    const QString given = text.trimmed();
    while (query.next()) {
        const QString stored = decodeStoredRequest(query.value(0)).trimmed();
        if (!isNativeText(stored))
            continue;
        if (stored == given)
            return true;
        if (!stored.contains(mark))
            continue;
        QString pattern;
        QStringList marks;
        int from = 0;
        QRegularExpressionMatchIterator it = mark.globalMatch(stored);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            pattern += QRegularExpression::escape(stored.mid(from, m.capturedStart() - from)) + QStringLiteral("([0-9]+)");
            marks << m.captured();
            from = m.capturedEnd();
        }
        pattern += QRegularExpression::escape(stored.mid(from));
        const QRegularExpression same(QStringLiteral("\\A(?:%1)\\z").arg(pattern),
                                      QRegularExpression::UseUnicodePropertiesOption);
        const QRegularExpressionMatch filled = same.match(given);
        if (!filled.hasMatch())
            continue;
        // The record a request prints is one of its print form's object; only one the user may
        // see is printed for her, as only its card opens.
        QString object = query.value(1).toString();
        object = object.mid(object.indexOf(QLatin1Char('.')) + 1);
        const MetaObject *table = object.isEmpty() ? nullptr : m_helper->metaObjectByAlias(object);
        bool allowed = table != nullptr;
        for (int i = 0; allowed && i < marks.size(); ++i) {
            allowed = marks.at(i) == recordMark;
            if (allowed && !isRecordVisible(*table, filled.captured(i + 1).toULongLong())) {
                *refusal = QStringLiteral("Запись недоступна. У вас нет прав на просмотр этой записи.");
                allowed = false;
            }
        }
        if (allowed)
            return true;
    }
    return false;
}

bool QueryExecutor::isRecordVisible(const MetaObject &table, quint64 id) const
{
    ObjectDataHelper *records = qobject_cast<ObjectDataHelper *>(parent());
    if (!records)
        records = objectDataHelper;
    if (!records)
        return false;
    return !records->isRecordHidden(ObjectHelper::ObjectInfo(MetabaseConstants::dictItem, id),
                                    ObjectHelper::ObjectInfo(table.type, table.id));
}

namespace {

// SQLite: the statement is compiled and started under the authorizer, which lets it read only the
// system's tables and call only the functions that compute, so what runs is what SQLite itself
// read (a statement compiled again when it starts, the schema having changed, is read again the
// same way); a statement that would still write is refused as well. planOnly: the statement is
// compiled, not run.
bool runOnSqlite(QSqlQuery &query, const QSqlDatabase &db, const QString &statement,
                 const QList<DBUtils::QueryBindValue> &binds, NativeReadGuard *guard, bool planOnly,
                 SqliteReadLimits *limits, qint64 bytes, QString *error)
{
    sqlite3 *connection = sqliteHandle(db);
    if (!connection) {
        *error = QStringLiteral("Нет соединения с базой данных SQLite");
        return false;
    }
    guard->policy->forget();
    sqlite3_set_authorizer(connection, authorizeNativeRead, guard);
    const auto unset = qScopeGuard([connection] { sqlite3_set_authorizer(connection, nullptr, nullptr); });
    if (!query.prepare(statement)) {
        if (guard->policy->refusedAction != 0)
            *error = RawSql::sqliteRefusal(guard->policy->refusedAction, QString::fromStdString(guard->policy->refusedName));
        else if (guard->secrets && !guard->secrets->found.isEmpty())
            *error = secretRefusal(guard->secrets->found);
        return false;
    }
    const QVariant handle = query.result() ? query.result()->handle() : QVariant();
    if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3_stmt*") == 0) {
        sqlite3_stmt *compiled = *static_cast<sqlite3_stmt *const *>(handle.data());
        if (compiled && !sqlite3_stmt_readonly(compiled)) {
            *error = QStringLiteral("Запрос на языке базы данных (NATIVE) может только читать данные");
            return false;
        }
    }
    if (planOnly)
        return true;
    for (const DBUtils::QueryBindValue &b : binds)
        query.bindValue(placeholderName(b.placeholder), b.value);
    limits->boundLengths(bytes);
    return query.exec();
}

// PostgreSQL: the server parses the text as one prepared statement (its extended protocol takes
// no second command in it), and the statement then runs by name, its bound values (numbered
// "$1", "$2" … in the text, named in order) written as literals by the driver. The text never
// passes the driver's own rewriting of placeholders. With secret columns, the statement's plan
// (which runs nothing) is read first, and a plan that reads one of them is refused. What runs is
// the statement within the byte bound (FetchedRows::prepareWithin), its rows then brought in by
// rows.readWithin. planOnly: the statement is prepared and its plan read, not run.
bool runOnPostgres(FetchedRows &rows, const QSqlDatabase &db, const QString &text, const QList<QVariant> &values,
                   const SecretColumns *secrets, bool planOnly, qint64 bytes, QString *error)
{
    PGconn *connection = postgresHandle(db);
    if (!connection) {
        *error = QStringLiteral("Нет соединения с базой данных PostgreSQL");
        return false;
    }
    if (!rows.prepareWithin(connection, preparedName, text, values.size(), planOnly ? -1 : bytes)) {
        *error = nativeFailure(rows.error().databaseText(), rows.error().nativeErrorCode(), secrets, text);
        return false;
    }
    if (secrets && !secrets->columns.isEmpty()) {
        QSqlQuery plan(db);
        const QString execute =
            PreparedStatements::executeText(db.driver(), QString::fromLatin1(preparedName), values.toVector());
        if (!plan.exec(QStringLiteral("EXPLAIN (VERBOSE, FORMAT JSON) ") + execute) || !plan.next()) {
            *error = nativeFailure(plan.lastError().databaseText().trimmed(), plan.lastError().nativeErrorCode(), secrets,
                                   text);
            if (error->isEmpty())
                *error = plan.lastError().text();
            return false;
        }
        QString column;
        if (planReadsSecret(QJsonDocument::fromJson(plan.value(0).toString().toUtf8()).array(), *secrets, &column)) {
            *error = secretRefusal(column);
            return false;
        }
    }
    return planOnly || rows.send(connection, preparedName, values.toVector());
}

// PostgreSQL: the marks ":name" of the values bound become the server's "$1", "$2" … in the
// order they first appear; *values receives the values in that order. A mark without a value
// stays as it is (and the parser refuses it).
QString numberedMarks(const QString &statement, const QList<DBUtils::QueryBindValue> &binds, QList<QVariant> *values)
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

} // namespace

QueryExecutor::Result QueryExecutor::execReadOnly(const QString &sql, bool forwardOnly,
                                                  const QList<DBUtils::QueryBindValue> &binds, bool hideSecrets,
                                                  bool planOnly)
{
    Q_UNUSED(forwardOnly)
    Result result;
    QSqlDatabase db = dbUtils->getDb();
    const bool sqlite = dbUtils->isSqlite();
    // What the text may read and call, decided on the database's own parse: on PostgreSQL here,
    // from the server's grammar (one statement that reads, the system's tables, the functions
    // that compute), on SQLite by the authorizer as SQLite compiles it (the shape is checked
    // here: a second statement could switch the connection's guard off).
    SystemTables &system = systemTables(m_helper);
    const RawSql::Tables &tables = system.tables;
    QList<QVariant> values;
    const QString text = sqlite ? sql : numberedMarks(sql, binds, &values);
    const RawSql::ReadCheck check = RawSql::checkRead(text, sqlite ? RawSql::Dialect::Sqlite : RawSql::Dialect::PostgreSql,
                                                      tables);
    if (!check.reads()) {
        result.error = QStringLiteral("Запрос на языке базы данных (NATIVE) не выполнен: ") + check.reason();
        qWarning().noquote() << "QueryExecutor: native SQL refused:" << result.error;
        return result;
    }
    const ReadLimits limits = ReadLimits::fromSettings();
    QSqlQuery control(db);
    // SQLite: the connection refuses every write while the statement starts (its writes happen
    // on its first step, inside exec). PostgreSQL: a read-only transaction, or inside the
    // caller's transaction a read-only savepoint, ended before the rows are handed out; the
    // statement's time limit and the search path its names were decided by are set in it, and go
    // with it.
    const bool outer = !dbUtils->haveTransaction();
    bool guarded = false;
    if (sqlite) {
        guarded = sqlite3_exec(sqliteHandle(db), "PRAGMA query_only = 1", nullptr, nullptr, nullptr) == SQLITE_OK;
    } else if (outer) {
        guarded = db.transaction();
        if (guarded && !run(control, QStringLiteral("SET TRANSACTION READ ONLY"))) {
            db.rollback();
            guarded = false;
        }
    } else {
        guarded = run(control, QStringLiteral("SAVEPOINT vn_native"));
        if (guarded && !run(control, QStringLiteral("SET LOCAL transaction_read_only = on"))) {
            run(control, QStringLiteral("ROLLBACK TO SAVEPOINT vn_native"));
            run(control, QStringLiteral("RELEASE SAVEPOINT vn_native"));
            guarded = false;
        }
    }
    if (guarded && !sqlite)
        guarded = run(control, QStringLiteral("SET LOCAL statement_timeout = %1").arg(limits.rawTimeMs))
            && run(control, QStringLiteral("SET LOCAL search_path = %1").arg(RawSql::searchPath(tables)));
    if (!guarded) {
        if (!sqlite && outer)
            db.rollback();
        result.error = QStringLiteral("Не удалось запустить запрос только на чтение");
        return result;
    }

    SecretColumns secrets = secretColumnsOf(hideSecrets ? m_policy : nullptr);
    secrets.refuse = planOnly;
    NativeReadGuard guard;
    guard.policy = &system.sqlite;
    guard.secrets = hideSecrets ? &secrets : nullptr;
    // Every row is brought in before the read ends, within its limits: on PostgreSQL as the
    // server sends them, into rows this process holds.
    FetchedRows *fetched = sqlite ? nullptr : new FetchedRows(db);
    result.query = fetched ? QSqlQuery(fetched) : QSqlQuery(db);
    SqliteReadLimits within(sqlite ? sqliteHandle(db) : nullptr, limits.rawTimeMs);
    const auto start = [&](QString *error) {
        return sqlite ? runOnSqlite(result.query, db, check.statement, binds, &guard, planOnly, &within, limits.bytes, error)
                      : runOnPostgres(*fetched, db, check.statement, values, hideSecrets ? &secrets : nullptr, planOnly,
                                      limits.bytes, error);
    };
    bool ok = false;
    if (planOnly) {
        ok = start(&result.error);
        if (!ok && result.error.isEmpty())
            result.error = RawSql::databaseReason(result.query.lastError().text());
    } else {
        const ReadLimits::Ending ending = limits.runWithin(
            limits.rawTimeMs, result.query, start,
            fetched ? ReadLimits::Fetch([&](QSqlQuery &, const ReadLimits::Weigh &) {
                return fetched->readWithin(postgresHandle(db), limits.bytes);
            })
                 : ReadLimits::Fetch());
        ok = ending.ok;
        if (!ok)
            result.error = ending.pastLimit ? ending.why : PreparedStatements::failureText(ending.why, ending.nativeCode);
    }
    const bool prepared = fetched && fetched->prepared();

    if (sqlite) {
        sqlite3_exec(sqliteHandle(db), "PRAGMA query_only = 0", nullptr, nullptr, nullptr);
    } else if (outer) {
        db.rollback();
    } else {
        run(control, QStringLiteral("ROLLBACK TO SAVEPOINT vn_native"));
        run(control, QStringLiteral("RELEASE SAVEPOINT vn_native"));
    }
    // A prepared statement outlives the transaction it was made in.
    if (prepared)
        run(control, QStringLiteral("DEALLOCATE ") + QString::fromLatin1(preparedName));
    result.success = ok;
    if (!ok) {
        if (planOnly)
            result.error = PreparedStatements::failureText(result.error);
        qWarning().noquote() << "QueryExecutor: native SQL failed:" << result.error;
        result.query = QSqlQuery(db);
    }
    return result;
}

QString QueryExecutor::checkHandedOffRead(const QString &sql)
{
    if (!dbUtils || !dbUtils->isOpen())
        return QStringLiteral("Нет соединения с базой данных");
    if (m_policy && m_policy->isAdministrator())
        return QString();
    const Result checked = execReadOnly(sql, true, {}, true, true);
    return checked.success ? QString() : checked.error;
}

#include "moc_queryexecutor.cpp"
