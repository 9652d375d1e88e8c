// Runs a statement on the process's connection: plain SQL, or a meta-query that is translated
// first (a text starting with "NATIVE" is plain SQL after the prefix).
#ifndef QUERYEXECUTOR_H
#define QUERYEXECUTOR_H

#include <QList>
#include <QObject>
#include <QSqlQuery>
#include <QString>

#include "dbutils.h"

class QueryParser;

class QueryExecutor : public QObject
{
    Q_OBJECT
public:
    struct Result {
        bool success = false;
        QSqlQuery query;
        QString error;
    };
    explicit QueryExecutor(QObject *parent = nullptr);

    // The parser that translates meta-queries (with the access rules it carries); not owned.
    void setParser(const QueryParser *parser) { m_parser = parser; }
    // plainSql true: the statement runs as given with the named binds. False: a meta-query.
    Result execQuery(const QString &statement, bool forwardOnly, bool plainSql,
                     const QList<DBUtils::QueryBindValue> &binds);

private:
    const QueryParser *m_parser = nullptr;
};

#endif
