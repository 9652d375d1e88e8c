// The SQLite extension the runner loads on its connection to an SQLite file: the Unicode-aware
// lower-case function that meta-queries translated for SQLite call for case-insensitive
// comparisons (SQLite's own lower() folds ASCII only). The name and the folding are those the
// client's query parser registers on its own connection, so handed-off SQL gives the same rows.
#include <QByteArray>
#include <QString>

#include <sqlite3ext.h>
SQLITE_EXTENSION_INIT1

namespace {

// The name the query parser writes (QueryParser::lowerFunctionName()).
const char lowerFunctionName[] = "vn_lower";

void unicodeLower(sqlite3_context *context, int argc, sqlite3_value **argv)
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

int registerFunctions(sqlite3 *db, char **errorMessage, const sqlite3_api_routines *api)
{
    SQLITE_EXTENSION_INIT2(api);
    Q_UNUSED(errorMessage)
    return sqlite3_create_function(db, lowerFunctionName, 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                   unicodeLower, nullptr, nullptr);
}

} // namespace

// SQLite looks for the entry point named after the file ("vnsqlitelower.so"), and for the
// generic one when a loader names none.
extern "C" __attribute__((visibility("default"))) int
sqlite3_vnsqlitelower_init(sqlite3 *db, char **errorMessage, const sqlite3_api_routines *api)
{
    return registerFunctions(db, errorMessage, api);
}

extern "C" __attribute__((visibility("default"))) int
sqlite3_extension_init(sqlite3 *db, char **errorMessage, const sqlite3_api_routines *api)
{
    return registerFunctions(db, errorMessage, api);
}
