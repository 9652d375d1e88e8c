/*
 * Looks up the saved query a key names, translates its text into self-contained SQL with the
 * helper's parser, and registers one shared instance with the process-wide dataHelper.
 */
#include "querystrprovider.h"

#include "datahelper.h"
#include "objectdatahelper.h"
#include "objectdataunit.h"
#include "queryparser.h"

QString QueryStrProvider::fillQueryStr(const QString &key)
{
    ObjectDataUnit *unit = objectDataHelper ? objectDataHelper->getQueryDataUnit(key) : nullptr;
    QueryParser *parser = objectDataHelper ? objectDataHelper->getQueryParser() : nullptr;
    if (!unit || !parser)
        return QString();
    const QueryParser::Translation translation =
        parser->translate(unit->queryText(), QList<DBUtils::QueryBindValue>(), QueryParser::SelfContained);
    // A failed translation returns the parser's error text in place of SQL; a missing unit or
    // parser gives an empty string.
    return translation.ok ? translation.sql : translation.error;
}

void QueryStrProvider::install()
{
    // The function-local static lives for the whole process, so the pointer given to addProvider
    // stays valid; each call passes that same pointer.
    static QueryStrProvider provider;
    if (dataHelper)
        dataHelper->addProvider(&provider);
}
