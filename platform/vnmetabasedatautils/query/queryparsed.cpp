#include "queryparser.h"

QueryParser::QueryParsed QueryParser::parseQuery(const QString &queryStr, const QMap<QString, QString> &showAliases) const
{
    QueryParsed parsed;
    parsed.showAliases = showAliases;
    parsed.error = QStringLiteral("not yet");
    Q_UNUSED(queryStr)
    return parsed;
}

QString QueryParser::makeQueryStr(const QueryParsed &parsed) const
{
    Q_UNUSED(parsed)
    return QString();
}
