// The texts the query libraries name saved queries by.
#ifndef QUERYUNITCONSTANTS_H
#define QUERYUNITCONSTANTS_H

#include <QString>
#include <QStringList>

namespace QueryUnitConstants {

// Object alias of the descriptor a query is made executable under.
const QString userQuery = QStringLiteral("userquery");
// Read by the query master only.
const QString queryPurpose = QStringLiteral("query");
const QString queries = QStringLiteral("queries");
// The metabase object of saved queries: loaded under this alias, stored under this purpose.
const QString queryObject = QStringLiteral("query");

const QStringList all = {userQuery, queryPurpose, queries, queryObject};

} // namespace QueryUnitConstants

#endif
