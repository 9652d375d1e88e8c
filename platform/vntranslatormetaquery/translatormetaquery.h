// Runs a meta-query: translates it with the meta-query parser and executes the SQL on the
// database of dbUtils, or gives self-contained SQL for another process and for display.
#ifndef TRANSLATORMETAQUERY_H
#define TRANSLATORMETAQUERY_H

#include <QList>
#include <QMap>
#include <QObject>
#include <QSqlQuery>
#include <QString>

#include "dbutils.h"

class QueryParser;
class QueryAccessPolicy;

class TranslatorMetaQuery : public QObject
{
    Q_OBJECT
public:
    struct Result
    {
        bool success = false;
        QString error;
        QString sql;
        QSqlQuery query;
    };

    // traceSql: log each translated statement (never its values) at debug level.
    TranslatorMetaQuery(bool traceSql, QObject *parent);
    ~TranslatorMetaQuery() override;

    // Translates and runs the meta-query; fieldMap receives field name or alias -> result column.
    // privileged: the current user's access rules are not applied (the login check runs before
    // anyone is logged in). Nothing runs when the text does not translate. It runs under the
    // meta-query time limit and byte bound of the settings, every row fetched before it returns.
    Result execQuery(const QString &metaQuery, QMap<QString, QString> &fieldMap,
                     const QList<DBUtils::QueryBindValue> &binds, bool privileged);
    // Self-contained SQL for hand-off and display; an empty text and *error on failure.
    QString translateToText(const QString &metaQuery, const QList<DBUtils::QueryBindValue> &binds,
                            QString *error);

    // The SQL of a meta-query for the translator console: with simpleSql the self-contained
    // form, else the form with '?' for bound values. errorText is non-empty exactly on failure.
    QString ConvertQuery(const QString &metaQuery, QMap<QString, QString> &fieldMap, QString &errorText,
                         bool privilegeMode, bool simpleSql);

    QueryParser *parser() const { return m_parser; }

private:
    bool m_traceSql;
    QueryParser *m_parser;
};

extern TranslatorMetaQuery *objectTranslatorMetaQuery;

#endif
