#include "sqlitereadlimits.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>

#include <sqlite3.h>

#include <climits>

sqlite3 *SqliteReadLimits::connectionOf(const QSqlDatabase &db)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0)
        return *static_cast<sqlite3 *const *>(handle.data());
    return nullptr;
}

SqliteReadLimits::SqliteReadLimits(const QSqlDatabase &db, int ms)
    : connection(connectionOf(db)), deadline(std::chrono::steady_clock::now() + std::chrono::milliseconds(ms))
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
