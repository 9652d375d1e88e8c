// Runs a statement on the process's connection: plain SQL, or a meta-query that is translated
// first (a text starting with "NATIVE" is plain SQL after the prefix).
#ifndef QUERYEXECUTOR_H
#define QUERYEXECUTOR_H

#include <QList>
#include <QObject>
#include <QSqlQuery>
#include <QString>

#include <functional>

#include "dbutils.h"

class QueryExecutor : public QObject
{
    Q_OBJECT
public:
    struct Result {
        bool success = false;
        QSqlQuery query;
        QString error;
    };
    // Translates a meta-query into SQL and the positional binds it needs; false with an error.
    using Translator = std::function<bool(const QString &text, QString &sql, QList<QVariant> &binds,
                                          QString &error)>;

    explicit QueryExecutor(QObject *parent = nullptr);

    void setTranslator(Translator translator) { m_translator = std::move(translator); }
    // plainSql true: the statement runs as given with the named binds. False: a meta-query.
    Result execQuery(const QString &statement, bool forwardOnly, bool plainSql,
                     const QList<DBUtils::QueryBindValue> &binds);

private:
    Translator m_translator;
};

#endif
