#include "queryexecutor.h"

#include <QDebug>
#include <QSqlError>

#include "queryparser.h"

namespace {
const QString nativePrefix = QStringLiteral("NATIVE");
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
    const bool native = !plainSql && text.startsWith(nativePrefix, Qt::CaseInsensitive);
    if (native)
        text = text.mid(nativePrefix.size()).trimmed();
    if (plainSql || native) {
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
