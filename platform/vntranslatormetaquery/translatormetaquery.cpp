/*
 * Turns meta-query text into SQL through the one QueryParser this object owns and, in execQuery,
 * runs that SQL on the open database of dbUtils. execQuery translates with bound values, logs the
 * SQL when tracing is on, and hands the statement to QueryExecutor::runTranslated, which may call
 * back to translate the same text again. translateToText and ConvertQuery only translate and never
 * touch the database. objectTranslatorMetaQuery is the process-wide instance, and it is cleared
 * when that instance is destroyed.
 */
#include "translatormetaquery.h"

#include "objecthelper.h"
#include "queryexecutor.h"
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
    // Cleared only when it points at this object, so destroying some other instance leaves the
    // registered one in place.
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
    // Held until execQuery returns, so it covers the translation, the run and the fetching of the
    // rows.
    const QueryExecutor::ReadOpening opening;
    QueryParser::Translation t = m_parser->translate(metaQuery, binds, QueryParser::BoundValues, privileged);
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
    // Under the time limit and byte bound of a meta-query, every row fetched before it returns, so
    // that a caller may run other statements while it walks them.
    bool untranslated = false;
    // The callback translates the same text again and overwrites both t and result.sql, so the SQL
    // returned is the one last run. A failed retranslation sets untranslated, and that is checked
    // before read so the failure is reported as a translation error.
    const bool read = QueryExecutor::runTranslated(
        t.sql, t.binds, &result.query, &result.error, [&](QString *sql, QList<QVariant> *values, QString *why) {
            // Translated for the transaction begun ahead, which the read could not run in.
            t = m_parser->translate(metaQuery, binds, QueryParser::BoundValues, privileged);
            untranslated = !t.ok;
            *why = t.error;
            *sql = result.sql = t.sql;
            *values = t.binds;
            return t.ok;
        });
    if (untranslated) {
        qWarning().noquote() << "TranslatorMetaQuery::execQuery: the meta-query does not translate:" << result.error;
        return result;
    }
    if (!read) {
        // Builds the error text from the executor's message, the query's last error, the trimmed
        // meta-query and the translation's column fields.
        result.error = QueryExecutor::placedInText(result.error, result.query.lastError(), metaQuery.trimmed(), t.columnFields);
        qWarning().noquote() << "TranslatorMetaQuery::execQuery: failed:" << result.error << "SQL:" << t.sql;
        return result;
    }
    // fieldMap is written only here, so every failure path leaves the caller's map as it was.
    fieldMap = t.fieldMap;
    result.success = true;
    return result;
}

QString TranslatorMetaQuery::translateToText(const QString &metaQuery, const QList<DBUtils::QueryBindValue> &binds,
                                             QString *error)
{
    // The self-contained form with no privileged flag passed; the error is reported even when the
    // translation succeeds, so it may be empty.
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
    // errorText is cleared on success, and fieldMap keeps its old contents on failure.
    errorText = t.ok ? QString() : t.error;
    if (!t.ok)
        return QString();
    fieldMap = t.fieldMap;
    return t.sql;
}

#include "moc_translatormetaquery.cpp"
