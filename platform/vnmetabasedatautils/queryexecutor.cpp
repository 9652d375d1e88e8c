#include "queryexecutor.h"

#include <QDebug>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlResult>

#include <sqlite3.h>

#include "metaobject.h"
#include "objecthelper.h"
#include "queryparser.h"
#include "recordaccesspolicy.h"
#include "storednames.h"

namespace {
const QString nativePrefix = QStringLiteral("NATIVE");
const QString requestsTable = QStringLiteral("Запросы");
const QString requestTextField = QStringLiteral("ТекстЗапроса");

// The columns a user's raw SQL reads as NULL, and the SQLite authorizer that makes it so.
struct SecretColumns {
    struct Column {
        QString schema;
        QString table;
        QString column;
    };
    QList<Column> columns;
};

int readsSecretsAsNull(void *context, int action, const char *table, const char *column, const char *database,
                       const char *)
{
    if (action != SQLITE_READ || !table || !column)
        return SQLITE_OK;
    const auto *secrets = static_cast<const SecretColumns *>(context);
    const QString tableName = QString::fromUtf8(table);
    const QString columnName = QString::fromUtf8(column);
    const QString databaseName = database ? QString::fromUtf8(database) : QString();
    for (const SecretColumns::Column &c : secrets->columns)
        if (tableName.compare(c.table, Qt::CaseInsensitive) == 0 && columnName.compare(c.column, Qt::CaseInsensitive) == 0
            && (databaseName.isEmpty() || databaseName.compare(c.schema, Qt::CaseInsensitive) == 0))
            return SQLITE_IGNORE;
    return SQLITE_OK;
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
        if (!administrator && !isStoredReportRequest(text)) {
            result.error = QStringLiteral("Запрос на языке базы данных (NATIVE) может выполнять только администратор");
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
        result.error = result.query.lastError().text();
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

bool QueryExecutor::isStoredReportRequest(const QString &text) const
{
    const MetaObject *table = m_helper ? m_helper->metaObjectByAlias(requestsTable) : nullptr;
    const MetaField *field = table ? table->field(requestTextField) : nullptr;
    if (!field)
        return false;
    QSqlQuery query(dbUtils->getDb());
    if (!query.exec(QStringLiteral("SELECT %1 FROM %2")
                        .arg(StoredNames::quoted(field->storedName),
                             StoredNames::qualified(table->schema, table->storedName)))) {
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
        int from = 0;
        QRegularExpressionMatchIterator it = mark.globalMatch(stored);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            pattern += QRegularExpression::escape(stored.mid(from, m.capturedStart() - from)) + QStringLiteral("\\d+");
            from = m.capturedEnd();
        }
        pattern += QRegularExpression::escape(stored.mid(from));
        const QRegularExpression same(QStringLiteral("\\A(?:%1)\\z").arg(pattern),
                                      QRegularExpression::UseUnicodePropertiesOption);
        if (same.match(given).hasMatch())
            return true;
    }
    return false;
}

QueryExecutor::Result QueryExecutor::execReadOnly(const QString &sql, bool forwardOnly,
                                                  const QList<DBUtils::QueryBindValue> &binds, bool hideSecrets)
{
    Result result;
    // One statement: PostgreSQL's driver prepares through a plain "PREPARE … AS <text>", which
    // would run a second statement of the text (a COMMIT that ends the read-only transaction, and
    // a write after it).
    QString statement;
    switch (DBUtils::readStatement(sql, &statement)) {
    case DBUtils::ReadStatement::NotARead:
        result.error = QStringLiteral("Запрос на языке базы данных (NATIVE) может только читать данные: "
                                      "допускается один запрос SELECT");
        break;
    case DBUtils::ReadStatement::Several:
        result.error = QStringLiteral("Запрос на языке базы данных (NATIVE) должен быть одним запросом: "
                                      "знак «;» вне кавычек допускается только в конце");
        break;
    case DBUtils::ReadStatement::Read:
        break;
    }
    if (!result.error.isEmpty()) {
        qWarning().noquote() << "QueryExecutor: native SQL refused:" << result.error;
        return result;
    }
    QSqlDatabase db = dbUtils->getDb();
    const bool sqlite = dbUtils->isSqlite();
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
    result.query.setForwardOnly(sqlite ? forwardOnly : false);
    // SQLite reads the secret columns as NULL for a user who is no administrator: its
    // authorizer sees every column the statement reads, through "*", views and sub-queries.
    SecretColumns secrets;
    sqlite3 *connection = nullptr;
    if (sqlite && hideSecrets && m_policy) {
        const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
        if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0)
            connection = *static_cast<sqlite3 *const *>(handle.data());
        for (const auto &secret : m_policy->secretFields())
            secrets.columns << SecretColumns::Column{secret.first->schema, secret.first->storedName,
                                                     secret.second->storedName};
        if (connection)
            sqlite3_set_authorizer(connection, readsSecretsAsNull, &secrets);
    }
    // Prepared, so that one text holds one statement on both databases.
    bool ok = result.query.prepare(statement);
    if (ok && sqlite) {
        const QVariant handle = result.query.result() ? result.query.result()->handle() : QVariant();
        if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3_stmt*") == 0) {
            sqlite3_stmt *statement = *static_cast<sqlite3_stmt *const *>(handle.data());
            if (statement && !sqlite3_stmt_readonly(statement)) {
                result.error = QStringLiteral("Запрос на языке базы данных (NATIVE) может только читать данные");
                ok = false;
            }
        }
    }
    if (ok) {
        for (const DBUtils::QueryBindValue &b : binds)
            result.query.bindValue(placeholderName(b.placeholder), b.value);
        ok = result.query.exec();
    }
    if (!ok && result.error.isEmpty())
        result.error = result.query.lastError().text();
    if (connection)
        sqlite3_set_authorizer(connection, nullptr, nullptr);

    if (sqlite) {
        run(control, QStringLiteral("PRAGMA query_only = 0"));
    } else if (outer) {
        db.rollback();
    } else {
        run(control, QStringLiteral("ROLLBACK TO SAVEPOINT vn_native"));
        run(control, QStringLiteral("RELEASE SAVEPOINT vn_native"));
    }
    result.success = ok;
    if (!ok) {
        qWarning().noquote() << "QueryExecutor: native SQL failed:" << result.error;
        result.query = QSqlQuery(db);
    }
    return result;
}

#include "moc_queryexecutor.cpp"
