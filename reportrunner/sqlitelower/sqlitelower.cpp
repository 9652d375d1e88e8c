// The SQLite extension the runner loads on its connection to an SQLite file: the Unicode-aware
// lower-case function that meta-queries translated for SQLite call for case-insensitive
// comparisons (SQLite's own lower() folds ASCII only), the one the client's query parser
// registers on its own connection, so handed-off SQL gives the same rows.
#include <sqlite3ext.h>
SQLITE_EXTENSION_INIT1

#include "sqliteunicodelower.h"

namespace {

int registerFunctions(sqlite3 *db, char **errorMessage, const sqlite3_api_routines *api)
{
    SQLITE_EXTENSION_INIT2(api);
    Q_UNUSED(errorMessage)
    return sqlite3_create_function(db, SqliteUnicodeLower::functionName, 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                                   nullptr, SqliteUnicodeLower::call, nullptr, nullptr);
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
