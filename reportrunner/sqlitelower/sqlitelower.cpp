// The SQLite extension the runner loads on its connection to an SQLite file:
// - the Unicode-aware lower-case function that meta-queries translated for SQLite call for
//   case-insensitive comparisons (SQLite's own lower() folds ASCII only), the one the client's
//   query parser registers on its own connection, so handed-off SQL gives the same rows;
// - the connection's read-only guard. The ODBC driver turns extension loading on to load this
//   library and leaves it on, and it offers functions of its own that read and write files: the
//   library turns the loading off again and refuses the functions that reach outside the
//   database on SQLite's own parse of every statement; once the runner has attached its schemas
//   it calls vn_read_only(ms, bytes, tables), and from then on a statement may only read the
//   tables given (one "schema<TAB>table" a line: the system's own) and call the functions that
//   compute, as the client's raw reads (SqliteReadGuard). It sets the read's limits as well: a
//   statement that runs longer than ms milliseconds from its start is interrupted, and no text
//   or blob a statement reads or makes may grow past bytes (printf() and format() fail then as
//   the other functions do, SqliteBoundedFormat). vn_read_refusal() then tells what
//   the guard refused first since it was last asked: "<action code><TAB><what it named>", the
//   code 0 when nothing.
#include <sqlite3ext.h>
SQLITE_EXTENSION_INIT1

#include "sqliteboundedformat.h"
#include "sqlitereadguard.h"
#include "sqliteunicodelower.h"

#include <chrono>
#include <climits>
#include <cstring>
#include <string>

namespace {

struct Guard {
    sqlite3 *db = nullptr;
    bool readOnly = false;
    SqliteReadGuard::Policy policy;
    long long limitMs = 0;   // none while 0
    std::chrono::steady_clock::time_point started;
};

// A statement begins to run: its time counts from here.
int statementStarts(unsigned event, void *context, void *, void *)
{
    if (event == SQLITE_TRACE_STMT)
        static_cast<Guard *>(context)->started = std::chrono::steady_clock::now();
    return 0;
}

int pastTimeLimit(void *context)
{
    const Guard *guard = static_cast<const Guard *>(context);
    return guard->limitMs > 0
        && std::chrono::steady_clock::now() - guard->started > std::chrono::milliseconds(guard->limitMs);
}

constexpr char refusalFunction[] = "vn_read_refusal";

int authorize(void *context, int action, const char *first, const char *second, const char *database,
              const char *trigger)
{
    Guard *guard = static_cast<Guard *>(context);
    if (guard->readOnly) {
        // The runner asks what was refused; that reads nothing.
        if (action == SQLITE_FUNCTION && second && std::strcmp(second, refusalFunction) == 0)
            return SQLITE_OK;
        return SqliteReadGuard::authorize(&guard->policy, action, first, second, database, trigger);
    }
    return action == SQLITE_FUNCTION && SqliteReadGuard::isDeniedFunction(second) ? SQLITE_DENY : SQLITE_OK;
}

// There is no way back: nothing turns the guard off again, nor changes its limits or its tables
// (the function is outside what a read may call).
void makeReadOnly(sqlite3_context *context, int, sqlite3_value **values)
{
    Guard *guard = static_cast<Guard *>(sqlite3_user_data(context));
    guard->readOnly = true;
    guard->limitMs = sqlite3_value_int64(values[0]);
    const sqlite3_int64 bytes = sqlite3_value_int64(values[1]);
    if (bytes > 0)
        sqlite3_limit(guard->db, SQLITE_LIMIT_LENGTH, bytes < INT_MAX ? int(bytes) : INT_MAX);
    if (guard->limitMs > 0) {
        guard->started = std::chrono::steady_clock::now();
        sqlite3_trace_v2(guard->db, SQLITE_TRACE_STMT, statementStarts, guard);
        sqlite3_progress_handler(guard->db, 1000, pastTimeLimit, guard);
    }
    const unsigned char *tables = sqlite3_value_text(values[2]);
    if (tables)
        guard->policy.allowTables(reinterpret_cast<const char *>(tables));
    sqlite3_result_int(context, 1);
}

// What the guard refused first since the last question, and forgets it.
void tellRefusal(sqlite3_context *context, int, sqlite3_value **)
{
    SqliteReadGuard::Policy &policy = static_cast<Guard *>(sqlite3_user_data(context))->policy;
    const std::string told = std::to_string(policy.refusedAction) + '\t' + policy.refusedName;
    policy.forget();
    sqlite3_result_text(context, told.c_str(), int(told.size()), SQLITE_TRANSIENT);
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
    if (rc == SQLITE_OK)
        rc = SqliteBoundedFormat::install(db);
    if (rc != SQLITE_OK)
        return rc;
    // The function owns the guard (SQLite frees it with the connection, or at once when the
    // function cannot be made); the authorizer reads it for as long as the connection lives.
    auto *guard = new Guard;
    guard->db = db;
    rc = sqlite3_create_function_v2(db, "vn_read_only", 3, SQLITE_UTF8, guard, makeReadOnly, nullptr, nullptr,
                                    releaseGuard);
    if (rc != SQLITE_OK)
        return rc;
    rc = sqlite3_create_function_v2(db, refusalFunction, 0, SQLITE_UTF8, guard, tellRefusal, nullptr, nullptr, nullptr);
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
