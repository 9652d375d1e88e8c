#include "queryexecutor.h"

#include <QDebug>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlResult>

#include <libpq-fe.h>
#include <sqlite3.h>

#include "metabaseconstants.h"
#include "metaobject.h"
#include "objectdatahelper.h"
#include "objecthelper.h"
#include "preparedstatements.h"
#include "queryparser.h"
#include "rawsql.h"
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
};

int readsSecretsAsNull(const SecretColumns &secrets, const char *table, const char *column, const char *database)
{
    if (!table || !column)
        return SQLITE_OK;
    const QString tableName = QString::fromUtf8(table);
    const QString columnName = QString::fromUtf8(column);
    const QString databaseName = database ? QString::fromUtf8(database) : QString();
    for (const SecretColumns::Column &c : secrets.columns)
        if (tableName.compare(c.table, Qt::CaseInsensitive) == 0 && columnName.compare(c.column, Qt::CaseInsensitive) == 0
            && (databaseName.isEmpty() || databaseName.compare(c.schema, Qt::CaseInsensitive) == 0))
            return SQLITE_IGNORE;
    return SQLITE_OK;
}

// A native read on SQLite: only reads and the functions that stay inside the database, decided on
// SQLite's own parse; for a user who is no administrator the secret columns read as NULL.
int authorizeNativeRead(void *context, int action, const char *first, const char *second, const char *database,
                        const char *trigger)
{
    const int verdict = SqliteReadGuard::authorize(nullptr, action, first, second, database, trigger);
    if (verdict != SQLITE_OK || action != SQLITE_READ || !context)
        return verdict;
    return readsSecretsAsNull(*static_cast<const SecretColumns *>(context), first, second, database);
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
        return execReadOnly(text.mid(nativePrefix.size()).trimmed(), forwardOnly, binds, !administrator);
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
    const QString &sql = t.sql;
    const QList<QVariant> &positional = t.binds;
    result.query = QSqlQuery(dbUtils->getDb());
    result.query.setForwardOnly(forwardOnly);
    if (!result.query.prepare(sql)) {
        result.error = result.query.lastError().text();
        qWarning() << "QueryExecutor: prepare failed:" << result.error;
        return result;
    }
    for (const QVariant &v : qAsConst(positional))
        result.query.addBindValue(v);
    result.success = result.query.exec();
    if (!result.success) {
        result.error = PreparedStatements::failureText(result.query.lastError().text(), result.query.lastError().nativeErrorCode());
        qWarning() << "QueryExecutor: query failed:" << result.error;
    }
    return result;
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

// SQLite: the statement is compiled and started under the authorizer, which refuses all but
// reads, so what runs is what SQLite itself read (a statement compiled again when it starts, the
// schema having changed, is read again the same way); a statement that would still write is
// refused as well.
bool runOnSqlite(QSqlQuery &query, const QSqlDatabase &db, const QString &statement,
                 const QList<DBUtils::QueryBindValue> &binds, const RecordAccessPolicy *secretsOf, QString *error)
{
    SecretColumns secrets;
    if (secretsOf)
        for (const auto &secret : secretsOf->secretFields())
            secrets.columns << SecretColumns::Column{secret.first->schema, secret.first->storedName,
                                                     secret.second->storedName};
    sqlite3 *connection = sqliteHandle(db);
    if (!connection) {
        *error = QStringLiteral("Нет соединения с базой данных SQLite");
        return false;
    }
    sqlite3_set_authorizer(connection, authorizeNativeRead, secretsOf ? &secrets : nullptr);
    const auto unset = qScopeGuard([connection] { sqlite3_set_authorizer(connection, nullptr, nullptr); });
    if (!query.prepare(statement))
        return false;
    const QVariant handle = query.result() ? query.result()->handle() : QVariant();
    if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3_stmt*") == 0) {
        sqlite3_stmt *compiled = *static_cast<sqlite3_stmt *const *>(handle.data());
        if (compiled && !sqlite3_stmt_readonly(compiled)) {
            *error = QStringLiteral("Запрос на языке базы данных (NATIVE) может только читать данные");
            return false;
        }
    }
    for (const DBUtils::QueryBindValue &b : binds)
        query.bindValue(placeholderName(b.placeholder), b.value);
    return query.exec();
}

// PostgreSQL: the server parses the text as one prepared statement (its extended protocol takes
// no second command in it), and the statement then runs by name, its bound values written as
// literals by the driver. The text never passes the driver's own rewriting of placeholders.
bool runOnPostgres(QSqlQuery &query, const QSqlDatabase &db, const QString &statement,
                   const QList<DBUtils::QueryBindValue> &binds, bool *prepared, QString *error)
{
    PGconn *connection = postgresHandle(db);
    if (!connection) {
        *error = QStringLiteral("Нет соединения с базой данных PostgreSQL");
        return false;
    }
    QMap<QString, QVariant> values;
    for (const DBUtils::QueryBindValue &b : binds)
        values.insert(b.placeholder.startsWith(QLatin1Char(':')) ? b.placeholder.mid(1) : b.placeholder, b.value);
    // The marks of bound values become the server's "$1", "$2" … in the order they first appear.
    const QList<RawSql::Placeholder> marks = RawSql::placeholders(statement, RawSql::Dialect::PostgreSql);
    QStringList order;
    for (const RawSql::Placeholder &m : marks)
        if (values.contains(m.name) && !order.contains(m.name))
            order << m.name;
    QString text = statement;
    for (int i = marks.size() - 1; i >= 0; --i)
        if (values.contains(marks.at(i).name))
            text.replace(marks.at(i).position, marks.at(i).length,
                         QLatin1Char('$') + QString::number(order.indexOf(marks.at(i).name) + 1));
    PGresult *parsed = PQprepare(connection, preparedName, text.toUtf8().constData(), order.size(), nullptr);
    *prepared = PQresultStatus(parsed) == PGRES_COMMAND_OK;
    if (!*prepared)
        *error = QString::fromUtf8(PQresultErrorMessage(parsed)).trimmed();
    PQclear(parsed);
    if (!*prepared)
        return false;
    QStringList literals;
    for (const QString &name : qAsConst(order)) {
        QSqlField field(name, values.value(name).type());
        field.setValue(values.value(name));
        literals << db.driver()->formatValue(field);
    }
    QString execute = QString::fromLatin1(preparedName);
    if (!literals.isEmpty())
        execute += QLatin1Char('(') + literals.join(QStringLiteral(", ")) + QLatin1Char(')');
    if (query.exec(QStringLiteral("EXECUTE ") + execute))
        return true;
    *error = query.lastError().text();
    return false;
}

} // namespace

QueryExecutor::Result QueryExecutor::execReadOnly(const QString &sql, bool forwardOnly,
                                                  const QList<DBUtils::QueryBindValue> &binds, bool hideSecrets)
{
    Result result;
    QSqlDatabase db = dbUtils->getDb();
    const bool sqlite = dbUtils->isSqlite();
    // One statement that reads, by the database's own rules: a second one could end the
    // read-only transaction (PostgreSQL) or switch the connection's guard off (SQLite).
    const RawSql::ReadCheck check = RawSql::checkRead(sql, sqlite ? RawSql::Dialect::Sqlite : RawSql::Dialect::PostgreSql);
    if (!check.reads()) {
        result.error = QStringLiteral("Запрос на языке базы данных (NATIVE) не выполнен: ") + check.reason();
        qWarning().noquote() << "QueryExecutor: native SQL refused:" << result.error;
        return result;
    }
    QSqlQuery control(db);
    // SQLite: the connection refuses every write while the statement starts (its writes happen
    // on its first step, inside exec). PostgreSQL: a read-only transaction, or inside the
    // caller's transaction a read-only savepoint, ended before the rows are handed out.
    const bool outer = !dbUtils->haveTransaction();
    bool guarded = false;
    if (sqlite) {
        guarded = run(control, QStringLiteral("PRAGMA query_only = 1"));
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
    if (!guarded) {
        result.error = QStringLiteral("Не удалось запустить запрос только на чтение");
        return result;
    }

    result.query = QSqlQuery(db);
    bool ok = false;
    bool prepared = false;
    if (sqlite) {
        result.query.setForwardOnly(forwardOnly);
        ok = runOnSqlite(result.query, db, check.statement, binds, hideSecrets ? m_policy : nullptr, &result.error);
    } else {
        result.query.setForwardOnly(false);
        ok = runOnPostgres(result.query, db, check.statement, binds, &prepared, &result.error);
    }
    if (!ok && result.error.isEmpty())
        result.error = result.query.lastError().text();

    if (sqlite) {
        run(control, QStringLiteral("PRAGMA query_only = 0"));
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
        result.error = PreparedStatements::failureText(result.error);
        qWarning().noquote() << "QueryExecutor: native SQL failed:" << result.error;
        result.query = QSqlQuery(db);
    }
    return result;
}

#include "moc_queryexecutor.cpp"
