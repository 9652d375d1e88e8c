// What keeps a raw read on an SQLite connection a read, decided on SQLite's own parse: an
// authorizer that lets a statement read the system's own tables and call the functions known only
// to compute, and refuses everything else (writes, schema changes, ATTACH and DETACH, PRAGMA and
// its pragma_* tables, sqlite_master and sqlite_schema, temporary tables, transactions and
// savepoints, any other function), wherever the statement names it (quoted, in a view, in a
// sub-query), and the secret columns a read may not read (the client's, for a user who is no
// administrator). It notes what it refused, so that the refusal can be told. A raw read sets it
// on its connection while it runs (RawRead), in the client and in the report runner alike.
// Include it after <sqlite3.h>: it calls no SQLite function and needs nothing but the standard
// library.
#ifndef SQLITEREADGUARD_H
#define SQLITEREADGUARD_H

#include <set>
#include <string>
#include <tuple>
#include <utility>

#include <strings.h>

namespace SqliteReadGuard {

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

inline bool isAllowedFunction(const char *name)
{
    return isListed(name, allowedFunctions, int(sizeof allowedFunctions / sizeof *allowedFunctions));
}

// What a read may touch on one connection, and what it was last refused.
struct Policy {
    // The system's own tables (schema, table; UTF-8, as the database holds their names): the only
    // ones a statement may read. SQLite names the table it reads by its stored name, in the
    // database (attached schema) that holds it.
    std::set<std::pair<std::string, std::string>> tables;
    // The columns a statement may not read (schema, table, column), whatever it calls them.
    std::set<std::tuple<std::string, std::string, std::string>> secrets;
    // The first refusal since the last forget(): SQLite's action code (0: none) and what it
    // named (a function; "schema.table", or of a secret the column; the table a write names;
    // empty for other actions). SQLite goes on compiling a statement past a refusal, and the
    // first one is what the text did first.
    int refusedAction = 0;
    std::string refusedName;
    bool refusedSecret = false;

    void forget()
    {
        refusedAction = 0;
        refusedName.clear();
        refusedSecret = false;
    }

    void denyColumn(const std::string &schema, const std::string &table, const std::string &column)
    {
        secrets.emplace(schema, table, column);
    }
    bool isSecret(const char *database, const char *table, const char *column) const
    {
        for (const auto &secret : secrets)
            if (database && strcasecmp(database, std::get<0>(secret).c_str()) == 0
                && strcasecmp(table, std::get<1>(secret).c_str()) == 0 && strcasecmp(column, std::get<2>(secret).c_str()) == 0)
                return true;
        return false;
    }

    void allowTable(const std::string &schema, const std::string &table) { tables.emplace(schema, table); }
    // Tables given one a line, "schema<TAB>table" (RawSql::Tables::toLines).
    void allowTables(const std::string &lines)
    {
        std::string::size_type from = 0;
        while (from < lines.size()) {
            std::string::size_type end = lines.find('\n', from);
            if (end == std::string::npos)
                end = lines.size();
            const std::string line = lines.substr(from, end - from);
            const std::string::size_type tab = line.find('\t');
            if (tab != std::string::npos && tab > 0 && tab + 1 < line.size())
                allowTable(line.substr(0, tab), line.substr(tab + 1));
            from = end + 1;
        }
    }
    // A column read names the table by its stored name and the database that holds it. A table
    // read for none of its columns (count(*)) is named as the statement wrote it, with the
    // database only when the statement named one, and so is a WITH query read that way: SQLite
    // cannot tell the two apart there. So such a read passes when it names a system table (in
    // any letter case SQLite folds), or unqualified any name but SQLite's own tables
    // (sqlite_master and its kin): at most the number of rows of a table is read.
    bool mayRead(const char *database, const char *table, const char *column) const
    {
        if (!table)
            return false;
        if (column && *column)
            return database && tables.count(std::make_pair(std::string(database), std::string(table))) > 0;
        for (const auto &known : tables)
            if ((!database || strcasecmp(database, known.first.c_str()) == 0) && strcasecmp(table, known.second.c_str()) == 0)
                return true;
        return !database && strncasecmp(table, "sqlite_", 7) != 0;
    }
};

// An authorizer callback for sqlite3_set_authorizer; its context is the connection's Policy.
inline int authorize(void *context, int action, const char *first, const char *second, const char *database,
                     const char *)
{
    Policy *policy = static_cast<Policy *>(context);
    switch (action) {
    case SQLITE_SELECT:
    case SQLITE_RECURSIVE:
        return SQLITE_OK;
    case SQLITE_READ:
        // The table comes first, the column second ("" where none is read, as by count(*)).
        if (policy && policy->mayRead(database, first, second)) {
            if (!second || !*second || !policy->isSecret(database, first, second))
                return SQLITE_OK;
            if (policy->refusedAction == 0) {
                policy->refusedAction = action;
                policy->refusedName = second;
                policy->refusedSecret = true;
            }
            return SQLITE_DENY;
        }
        break;
    case SQLITE_FUNCTION:
        // The function's name comes second.
        if (isAllowedFunction(second))
            return SQLITE_OK;
        break;
    default:
        break;
    }
    if (policy && policy->refusedAction == 0) {
        policy->refusedAction = action;
        if (action == SQLITE_FUNCTION)
            policy->refusedName = second ? second : "";
        else if (action == SQLITE_READ)
            policy->refusedName = std::string(database ? database : "") + (database ? "." : "") + (first ? first : "");
        else if (action == SQLITE_INSERT || action == SQLITE_UPDATE || action == SQLITE_DELETE)
            policy->refusedName = first ? first : "";
        else
            policy->refusedName.clear();
    }
    return SQLITE_DENY;
}

} // namespace SqliteReadGuard

#endif
