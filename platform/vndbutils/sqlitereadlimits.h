// SQLite: while a read runs, a statement past its time is interrupted and, once it is prepared,
// no text or blob it reads or makes grows past the byte bound (the statement's own text is held
// to that length while it is prepared), nor does all SQLite holds for it grow past a small
// multiple of the bound (memoryFor): SQLite builds each value of a row whole before the row can
// be weighed, so a row that names one large value many times would otherwise be held many times
// over, and read for as long as that takes. The connection's own state comes back after it.
#ifndef SQLITEREADLIMITS_H
#define SQLITEREADLIMITS_H

#include <QString>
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

    // From here on no text or blob grows past that many bytes (and the room a row of them takes
    // as a record SQLite sorts), and SQLite holds no more than memoryFor(bytes) beyond what it
    // held before.
    void boundLengths(qint64 bytes);
    // What SQLite may hold for a read of that byte bound: a row as large as the bound and a copy
    // of it being made (a text that grows to the bound, doubled as it grows; a row sorted), and
    // room for its caches.
    static qint64 memoryFor(qint64 bytes) { return 2 * bytes + 64 * 1024 * 1024; }
    // Whether SQLite's error says the read was stopped there: a text or blob past its length, or
    // more memory than the read may hold.
    static bool isPastBound(const QString &error);
    // Whether a read on that connection has run past its time (false where none runs): for what
    // computes at length inside one step of a statement, where SQLite never asks.
    static bool isPastTime(sqlite3 *connection);

private:
    static int pastDeadline(void *self);
    sqlite3 *connection;
    std::chrono::steady_clock::time_point deadline;
    int length = -1;
    qint64 memory = 0;
};

#endif
