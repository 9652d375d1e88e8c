// The SQLite extension the runner loads on its connection to an SQLite file:
// - the Unicode-aware lower-case function that meta-queries translated for SQLite call for
//   case-insensitive comparisons (SQLite's own lower() folds ASCII only), the one the client's
//   query parser registers on its own connection, so handed-off SQL gives the same rows;
// - the connection's read-only guard. The ODBC driver turns extension loading on to load this
//   library and leaves it on, and it offers functions of its own that read and write files: the
//   library turns the loading off again and refuses the functions that reach outside the
//   database on SQLite's own parse of every statement; once the runner has attached its schemas
//   it calls vn_read_only(), and from then on a statement may only read.
#include <sqlite3ext.h>
SQLITE_EXTENSION_INIT1

#include "sqlitereadguard.h"
#include "sqliteunicodelower.h"

namespace {

struct Guard {
    bool readOnly = false;
};

int authorize(void *context, int action, const char *first, const char *second, const char *database,
              const char *trigger)
{
    if (static_cast<const Guard *>(context)->readOnly)
        return SqliteReadGuard::authorize(nullptr, action, first, second, database, trigger);
    return action == SQLITE_FUNCTION && SqliteReadGuard::isDeniedFunction(second) ? SQLITE_DENY : SQLITE_OK;
}

// There is no way back: nothing turns the guard off again.
void makeReadOnly(sqlite3_context *context, int, sqlite3_value **)
{
    static_cast<Guard *>(sqlite3_user_data(context))->readOnly = true;
    sqlite3_result_int(context, 1);
}

void releaseGuard(void *guard)
{
    delete static_cast<Guard *>(guard);
}

int registerFunctions(sqlite3 *db, char **errorMessage, const sqlite3_api_routines *api)
{
    SQLITE_EXTENSION_INIT2(api);
    Q_UNUSED(errorMessage)
    int rc = sqlite3_enable_load_extension(db, 0);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function(db, SqliteUnicodeLower::functionName, 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                                     nullptr, SqliteUnicodeLower::call, nullptr, nullptr);
    if (rc != SQLITE_OK)
        return rc;
    // The function owns the guard (SQLite frees it with the connection, or at once when the
    // function cannot be made); the authorizer reads it for as long as the connection lives.
    auto *guard = new Guard;
    rc = sqlite3_create_function_v2(db, "vn_read_only", 0, SQLITE_UTF8, guard, makeReadOnly, nullptr, nullptr,
                                    releaseGuard);
    if (rc != SQLITE_OK)
        return rc;
    return sqlite3_set_authorizer(db, authorize, guard);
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
