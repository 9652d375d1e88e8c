#include "translatormetaquery.h"

#include "objecthelper.h"
#include "queryparser.h"

#include <QDebug>
#include <QSqlError>

TranslatorMetaQuery *objectTranslatorMetaQuery = nullptr;

TranslatorMetaQuery::TranslatorMetaQuery(bool traceSql, QObject *parent)
    : QObject(parent), m_traceSql(traceSql), m_parser(new QueryParser(nullptr, this))
{
}

TranslatorMetaQuery::~TranslatorMetaQuery()
{
    if (objectTranslatorMetaQuery == this)
        objectTranslatorMetaQuery = nullptr;
}

TranslatorMetaQuery::Result TranslatorMetaQuery::execQuery(const QString &metaQuery, QMap<QString, QString> &fieldMap,
                                                           const QList<DBUtils::QueryBindValue> &binds,
                                                           bool privileged)
{
    Result result;
    if (!dbUtils || !dbUtils->isOpen()) {
        result.error = QStringLiteral("Нет соединения с базой данных");
        qWarning() << "TranslatorMetaQuery::execQuery: no open database";
        return result;
    }
    const QueryParser::Translation t = m_parser->translate(metaQuery, binds, QueryParser::BoundValues, privileged);
    if (!t.ok) {
        result.error = t.error;
        qWarning().noquote() << "TranslatorMetaQuery::execQuery: the meta-query does not translate:" << t.error;
        return result;
    }
    result.sql = t.sql;
    if (m_traceSql)
        qDebug().noquote() << "TranslatorMetaQuery::execQuery:" << t.sql;
    if (dbUtils->isSqlite())
        QueryParser::prepareConnection(dbUtils->getDb());
    // Not forward-only: on PostgreSQL that reads rows one by one from the server, and a caller
    // running another statement while walking the rows would cut the result short.
    QSqlQuery query(dbUtils->getDb());
    if (!query.prepare(t.sql)) {
        result.error = query.lastError().text();
        qWarning().noquote() << "TranslatorMetaQuery::execQuery: prepare failed:" << result.error << "SQL:" << t.sql;
        return result;
    }
    for (const QVariant &v : t.binds)
        query.addBindValue(v);
    if (!query.exec()) {
        result.error = query.lastError().text();
        qWarning().noquote() << "TranslatorMetaQuery::execQuery: failed:" << result.error << "SQL:" << t.sql;
        return result;
    }
    fieldMap = t.fieldMap;
    result.query = query;
    result.success = true;
    return result;
}

QString TranslatorMetaQuery::translateToText(const QString &metaQuery, const QList<DBUtils::QueryBindValue> &binds,
                                             QString *error)
{
    const QueryParser::Translation t = m_parser->translate(metaQuery, binds, QueryParser::SelfContained);
    if (error)
        *error = t.error;
    return t.ok ? t.sql : QString();
}

QString TranslatorMetaQuery::ConvertQuery(const QString &metaQuery, QMap<QString, QString> &fieldMap,
                                          QString &errorText, bool privilegeMode, bool simpleSql)
{
    const QueryParser::Translation t = m_parser->translate(
        metaQuery, {}, simpleSql ? QueryParser::SelfContained : QueryParser::BoundValues, privilegeMode);
    errorText = t.ok ? QString() : t.error;
    if (!t.ok)
        return QString();
    fieldMap = t.fieldMap;
    return t.sql;
}

#include "moc_translatormetaquery.cpp"
