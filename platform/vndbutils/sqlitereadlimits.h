// SQLite: while a read runs, a statement past its time is interrupted and, once it is prepared,
// no text or blob it reads or makes grows past the byte bound (the statement's own text is held
// to that length while it is prepared); the connection's own state comes back after it.
#ifndef SQLITEREADLIMITS_H
#define SQLITEREADLIMITS_H

#include <QtGlobal>

#include <chrono>

struct sqlite3;

class SqliteReadLimits
{
public:
    // connection may be null: then nothing is limited.
    SqliteReadLimits(sqlite3 *connection, int ms);
    ~SqliteReadLimits();
    SqliteReadLimits(const SqliteReadLimits &) = delete;
    SqliteReadLimits &operator=(const SqliteReadLimits &) = delete;

    // From here on no text or blob grows past that many bytes.
    void boundLengths(qint64 bytes);

private:
    static int pastDeadline(void *self);
    sqlite3 *connection;
    std::chrono::steady_clock::time_point deadline;
    int length = -1;
};

#endif
