// SQLite's functions whose one call can compute at length: a LIKE or GLOB match, instr(),
// replace() and trim(), ltrim(), rtrim() of a set of characters take time of the length of
// their text times the length of their pattern, and SQLite asks whether a read is past its time
// only between the steps of a statement, never inside a call. These stand in for SQLite's own
// on a connection of raw reads (the client's, and the report runner's): the same algorithms
// with the same results, each call stopped once the read on its connection is past its time
// (SqliteReadLimits), so that the read ends with its time limit's words. Outside a read they
// compute as SQLite's own do, to the end (a write that keeps an index over one of them too).
#ifndef SQLITELONGFUNCTIONS_H
#define SQLITELONGFUNCTIONS_H

struct sqlite3;

namespace SqliteLongFunctions {

// Puts them in place of SQLite's own on the connection; SQLite's result code.
int install(sqlite3 *db);

} // namespace SqliteLongFunctions

#endif
