// SQL words and signs that query-building code joins into statements.
#ifndef SQLCONSTANTS_H
#define SQLCONSTANTS_H

#include <QString>
#include <QStringList>

namespace SqlConstants {

// Each text is a bare keyword or sign with no blanks around it, so whatever joins them supplies
// its own spaces. sqlSELECT + sqlStar gives "SELECT*", and sqlFROM followed directly by a name
// gives one run-together word.
const QString sqlSELECT = QStringLiteral("SELECT");
const QString sqlINSERT = QStringLiteral("INSERT");
const QString sqlUPDATE = QStringLiteral("UPDATE");
const QString sqlDELETE = QStringLiteral("DELETE");
const QString sqlFROM = QStringLiteral("FROM");
const QString sqlWHERE = QStringLiteral("WHERE");
// GROUP BY, ORDER BY and the four join texts are two words each, with one space inside.
const QString sqlGROUPBY = QStringLiteral("GROUP BY");
const QString sqlORDERBY = QStringLiteral("ORDER BY");
const QString sqlOFFSET = QStringLiteral("OFFSET");
// sqlCOUNT is the bare function name; its brackets come separately, from sqlLeftBracket and
// sqlRightBracket.
const QString sqlCOUNT = QStringLiteral("COUNT");
const QString sqlAS = QStringLiteral("AS");
const QString sqlON = QStringLiteral("ON");
// sqlPoint through sqlRightBracket are one character each.
const QString sqlPoint = QStringLiteral(".");
const QString sqlComma = QStringLiteral(",");
const QString sqlStar = QStringLiteral("*");
const QString sqlLeftBracket = QStringLiteral("(");
const QString sqlRightBracket = QStringLiteral(")");
const QString sqlCROSSJOIN = QStringLiteral("CROSS JOIN");
const QString sqlLEFTJOIN = QStringLiteral("LEFT JOIN");
const QString sqlRIGHTJOIN = QStringLiteral("RIGHT JOIN");
// sqlFULLJOIN is the 21st and last text, in the same place in allTexts.
const QString sqlFULLJOIN = QStringLiteral("FULL JOIN");

// Every text of the group, in its fixed order.
const QStringList allTexts = {
    sqlSELECT, sqlINSERT, sqlUPDATE, sqlDELETE,
    sqlFROM, sqlWHERE, sqlGROUPBY, sqlORDERBY,
    sqlOFFSET, sqlCOUNT, sqlAS, sqlON,
    sqlPoint, sqlComma, sqlStar, sqlLeftBracket,
    sqlRightBracket, sqlCROSSJOIN, sqlLEFTJOIN, sqlRIGHTJOIN,
    sqlFULLJOIN
};

} // namespace SqlConstants

#endif
