// SQLite: while a read runs, a statement past its time is interrupted and, once it is prepared,
// no text or blob it reads or makes grows past the byte bound (the statement's own text is held
// to that length while it is prepared); the connection's own state comes back after it.
#ifndef SQLITEREADLIMITS_H
#define SQLITEREADLIMITS_H

#include <QtGlobal>

#include <chrono>

class QSqlDatabase;
struct sqlite3;

class SqliteReadLimits
{
public:
    // A connection of another driver is not limited.
    SqliteReadLimits(const QSqlDatabase &db, int ms);
    // The SQLite connection of Qt's SQLite driver; null for another driver.
    static sqlite3 *connectionOf(const QSqlDatabase &db);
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
