// SQLite's printf() and format() (one function under two names) within the length a connection
// allows its texts: SQLite's own gives NULL for a text that would grow past that length, as if
// the read had computed nothing, where every other function fails with "string or blob too big".
// These stand in for them on a connection of raw reads (the client's, and the report runner's):
// each call makes its text with SQLite's own printf() on a connection of the calling thread's
// with the same length allowed, and fails as too big where that gives NULL for a format that is
// no NULL. Include it after <sqlite3.h>: it calls SQLite only.
#ifndef SQLITEBOUNDEDFORMAT_H
#define SQLITEBOUNDEDFORMAT_H

#include <string>

namespace SqliteBoundedFormat {

constexpr const char *functionNames[] = {"printf", "format"};

// A connection of the thread's own and its statements "SELECT printf(?1, …)" by their number of
// values, kept until the thread ends.
class Maker
{
public:
    ~Maker()
    {
        for (sqlite3_stmt *statement : statements)
            sqlite3_finalize(statement);
        sqlite3_close(db);
    }

    // The statement for that many values, its values unbound; null when it cannot be made.
    sqlite3_stmt *statement(sqlite3 *like, int values)
    {
        if (!db && sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
            return nullptr;
        sqlite3_limit(db, SQLITE_LIMIT_LENGTH, sqlite3_limit(like, SQLITE_LIMIT_LENGTH, -1));
        const bool kept = values < int(sizeof statements / sizeof *statements);
        if (kept && statements[values])
            return statements[values];
        std::string sql = "SELECT printf(";
        for (int i = 1; i <= values; ++i)
            sql += (i > 1 ? ", ?" : "?") + std::to_string(i);
        sql += ")";
        sqlite3_stmt *made = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &made, nullptr) != SQLITE_OK) {
            sqlite3_finalize(made);
            return nullptr;
        }
        if (kept)
            statements[values] = made;
        else
            single = made;
        return made;
    }

    void done(sqlite3_stmt *statement)
    {
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
        if (statement == single) {
            sqlite3_finalize(single);
            single = nullptr;
        }
    }

    const char *error() const { return db ? sqlite3_errmsg(db) : "out of memory"; }

private:
    sqlite3 *db = nullptr;
    sqlite3_stmt *statements[16] = {};
    sqlite3_stmt *single = nullptr;
};

inline void call(sqlite3_context *context, int count, sqlite3_value **values)
{
    if (count < 1 || sqlite3_value_type(values[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    thread_local Maker maker;
    sqlite3_stmt *statement = maker.statement(sqlite3_context_db_handle(context), count);
    if (!statement) {
        sqlite3_result_error(context, maker.error(), -1);
        return;
    }
    for (int i = 0; i < count; ++i)
        sqlite3_bind_value(statement, i + 1, values[i]);
    if (sqlite3_step(statement) != SQLITE_ROW)
        sqlite3_result_error(context, maker.error(), -1);
    else if (sqlite3_column_type(statement, 0) == SQLITE_NULL)
        sqlite3_result_error_toobig(context);
    else
        sqlite3_result_value(context, sqlite3_column_value(statement, 0));
    maker.done(statement);
}

// Puts them in place of SQLite's own on the connection.
inline int install(sqlite3 *db)
{
    for (const char *name : functionNames) {
        const int rc = sqlite3_create_function(db, name, -1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, call, nullptr, nullptr);
        if (rc != SQLITE_OK)
            return rc;
    }
    return SQLITE_OK;
}

} // namespace SqliteBoundedFormat

#endif
