// The Unicode-aware lower-case function SQLite lacks (its lower() folds ASCII only), which
// meta-queries translated for SQLite call for case-insensitive comparisons. The query parser
// registers it on the client's connections and on the report runner's (QueryParser::
// prepareConnection), so SQL handed off to the runner gives the same rows. Include it after
// <sqlite3.h>.
#ifndef SQLITEUNICODELOWER_H
#define SQLITEUNICODELOWER_H

#include <QByteArray>
#include <QString>

namespace SqliteUnicodeLower {

// The function's name in translated SQL.
constexpr char functionName[] = "vn_lower";

// The function itself: NULL for NULL, else the text in lower case. Each user compiles its own
// copy against the SQLite API it has.
static void call(sqlite3_context *context, int argc, sqlite3_value **argv)
{
    if (argc != 1 || sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const unsigned char *text = sqlite3_value_text(argv[0]);
    const int bytes = sqlite3_value_bytes(argv[0]);
    const QByteArray lowered =
        QString::fromUtf8(reinterpret_cast<const char *>(text), bytes).toLower().toUtf8();
    sqlite3_result_text(context, lowered.constData(), lowered.size(), SQLITE_TRANSIENT);
}

} // namespace SqliteUnicodeLower

#endif
