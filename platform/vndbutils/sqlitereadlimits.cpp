#include "sqlitereadlimits.h"

#include <sqlite3.h>

#include <climits>

SqliteReadLimits::SqliteReadLimits(sqlite3 *connection, int ms)
    : connection(connection), deadline(std::chrono::steady_clock::now() + std::chrono::milliseconds(ms))
{
    if (connection)
        sqlite3_progress_handler(connection, 1000, &SqliteReadLimits::pastDeadline, this);
}

void SqliteReadLimits::boundLengths(qint64 bytes)
{
    if (connection && length < 0)
        length = sqlite3_limit(connection, SQLITE_LIMIT_LENGTH, int(qMin<qint64>(bytes, INT_MAX)));
}

SqliteReadLimits::~SqliteReadLimits()
{
    if (!connection)
        return;
    sqlite3_progress_handler(connection, 0, nullptr, nullptr);
    if (length >= 0)
        sqlite3_limit(connection, SQLITE_LIMIT_LENGTH, length);
}

int SqliteReadLimits::pastDeadline(void *self)
{
    return std::chrono::steady_clock::now() > static_cast<SqliteReadLimits *>(self)->deadline ? 1 : 0;
}
