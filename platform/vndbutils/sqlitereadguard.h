// What keeps a raw read on an SQLite connection a read, decided on SQLite's own parse: an
// authorizer that lets a statement read tables and call the functions known only to compute, and
// refuses everything else (writes, schema changes, ATTACH and DETACH, PRAGMA, transactions and
// savepoints, any other function), wherever the statement names it (quoted, in a view, in a
// sub-query). The client sets it while a raw text is prepared; the report runner's extension keeps
// it on the runner's connection. Include it after <sqlite3.h>, or in an extension after
// <sqlite3ext.h>: it calls no SQLite function.
#ifndef SQLITEREADGUARD_H
#define SQLITEREADGUARD_H

#include <strings.h>

namespace SqliteReadGuard {

// The functions of SQLite, its shell's extensions and the SQLite ODBC driver that reach outside
// the database: extensions, files, the full-text tokenizer's pointers. Refused on every
// statement of the runner's connection, its own ones included.
constexpr const char *deniedFunctions[] = {
    "load_extension", "readfile", "writefile", "edit", "fsdir", "lsmode", "fts3_tokenizer",
    "blob_import", "blob_export", "zipfile", "zipfile_cds", "sqlar_compress", "sqlar_uncompress"};

// The functions a raw read may call: SQLite's own that compute a value from their arguments
// (operators' functions, aggregates, text, number, date and time, JSON, conditional and window
// functions) and the Unicode lower-case function that translated meta-queries call. Nothing that
// loads, reads or writes outside the statement, nor what builds large values from nothing.
constexpr const char *allowedFunctions[] = {
    // operators' functions
    "like", "glob", "->", "->>",
    // aggregates
    "avg", "count", "group_concat", "string_agg", "max", "min", "sum", "total",
    // text
    "char", "concat", "concat_ws", "format", "printf", "hex", "unhex", "instr", "length", "octet_length", "lower",
    "upper", "ltrim", "rtrim", "trim", "quote", "replace", "substr", "substring", "unicode", "vn_lower",
    // number
    "abs", "round", "sign", "random", "ceil", "ceiling", "floor", "trunc", "ln", "log", "log2", "log10", "exp", "pow",
    "power", "sqrt", "mod", "pi", "sin", "cos", "tan", "asin", "acos", "atan", "atan2", "sinh", "cosh", "tanh",
    "asinh", "acosh", "atanh", "degrees", "radians",
    // date and time
    "date", "time", "datetime", "julianday", "unixepoch", "strftime", "timediff",
    // JSON
    "json", "json_array", "json_object", "json_extract", "json_type", "json_valid", "json_array_length",
    "json_quote", "json_group_array", "json_group_object",
    // conditional, types
    "coalesce", "ifnull", "iif", "nullif", "typeof", "likely", "unlikely", "likelihood",
    // window
    "row_number", "rank", "dense_rank", "percent_rank", "cume_dist", "ntile", "lag", "lead", "first_value",
    "last_value", "nth_value"};

// SQLite resolves function names in any case.
inline bool isListed(const char *name, const char *const *list, int size)
{
    if (!name)
        return false;
    for (int i = 0; i < size; ++i)
        if (strcasecmp(name, list[i]) == 0)
            return true;
    return false;
}

inline bool isDeniedFunction(const char *name)
{
    return isListed(name, deniedFunctions, int(sizeof deniedFunctions / sizeof *deniedFunctions));
}

inline bool isAllowedFunction(const char *name)
{
    return isListed(name, allowedFunctions, int(sizeof allowedFunctions / sizeof *allowedFunctions));
}

// An authorizer callback for sqlite3_set_authorizer (its context is unused).
inline int authorize(void *, int action, const char *first, const char *second, const char *, const char *)
{
    switch (action) {
    case SQLITE_SELECT:
    case SQLITE_READ:
    case SQLITE_RECURSIVE:
        return SQLITE_OK;
    case SQLITE_FUNCTION:
        // The function's name comes second.
        (void)first;
        return isAllowedFunction(second) ? SQLITE_OK : SQLITE_DENY;
    default:
        return SQLITE_DENY;
    }
}

} // namespace SqliteReadGuard

#endif
