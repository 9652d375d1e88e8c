// What keeps a raw read on an SQLite connection a read, decided on SQLite's own parse: an
// authorizer that lets a statement read tables and call functions, and refuses everything else
// (writes, schema changes, ATTACH and DETACH, PRAGMA, transactions and savepoints) and the
// functions that load extensions or read and write files, wherever the statement names them
// (quoted, in a view, in a sub-query). The client sets it while a raw text is prepared; the
// report runner's extension keeps it on the runner's connection. Include it after <sqlite3.h>,
// or in an extension after <sqlite3ext.h>: it calls no SQLite function.
#ifndef SQLITEREADGUARD_H
#define SQLITEREADGUARD_H

#include <strings.h>

namespace SqliteReadGuard {

// The functions of SQLite, its shell's extensions and the SQLite ODBC driver that reach outside
// the database: extensions, files, the full-text tokenizer's pointers.
constexpr const char *deniedFunctions[] = {
    "load_extension", "readfile", "writefile", "edit", "fsdir", "lsmode", "fts3_tokenizer",
    "blob_import", "blob_export", "zipfile", "zipfile_cds", "sqlar_compress", "sqlar_uncompress"};

// SQLite resolves function names in any case.
inline bool isDeniedFunction(const char *name)
{
    if (!name)
        return false;
    for (const char *denied : deniedFunctions)
        if (strcasecmp(name, denied) == 0)
            return true;
    return false;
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
        return isDeniedFunction(second) ? SQLITE_DENY : SQLITE_OK;
    default:
        return SQLITE_DENY;
    }
}

} // namespace SqliteReadGuard

#endif
