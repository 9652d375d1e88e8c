#include "sqlitereadlimits.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>

#include <sqlite3.h>

#include <climits>
#include <map>
#include <mutex>

namespace {

// The reads that run now in the process. SQLite's memory is the process's: reads of several
// threads share one limit, what SQLite held when the first of them began and what each of them
// may add; the limit the process had before (none, 0) comes back after the last.
struct Running {
    std::mutex lock;
    int reads = 0;
    sqlite3_int64 base = 0;
    sqlite3_int64 added = 0;
    sqlite3_int64 before = 0;
    // The connections of reads that run now, with when their time ends.
    std::map<sqlite3 *, std::chrono::steady_clock::time_point> deadlines;

    void apply()
    {
        const sqlite3_int64 limit = base + added;
        sqlite3_hard_heap_limit64(before > 0 && before < limit ? before : limit);
    }
};

Running &running()
{
    // Never freed: a read may end while the process ends.
    static Running *reads = new Running;
    return *reads;
}

// SQLite holds a row it sorts or sets apart (ORDER BY, DISTINCT, a sub-query's rows) as one
// record under the same length as a value: a row of the bound's weight is such a record with its
// header (up to nine bytes for each column and for the header's own size) and whatever it is
// sorted by besides. Past the bound by that much a read of no more than the bound would be
// stopped as past it; a value that long is still weighed, and stopped, with its row.
constexpr qint64 recordRoom = 64 * 1024;

} // namespace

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
    if (!connection)
        return;
    sqlite3_progress_handler(connection, 1000, &SqliteReadLimits::pastDeadline, this);
    Running &bound = running();
    const std::lock_guard<std::mutex> held(bound.lock);
    bound.deadlines[connection] = deadline;
}

void SqliteReadLimits::boundLengths(qint64 bytes)
{
    if (!connection || length >= 0)
        return;
    length = sqlite3_limit(connection, SQLITE_LIMIT_LENGTH, int(qMin<qint64>(bytes + recordRoom, INT_MAX)));
    Running &bound = running();
    const std::lock_guard<std::mutex> held(bound.lock);
    if (bound.reads++ == 0) {
        bound.before = sqlite3_hard_heap_limit64(-1);
        bound.base = sqlite3_memory_used();
    }
    memory = memoryFor(bytes);
    bound.added += memory;
    bound.apply();
}

SqliteReadLimits::~SqliteReadLimits()
{
    if (!connection)
        return;
    sqlite3_progress_handler(connection, 0, nullptr, nullptr);
    if (length >= 0)
        sqlite3_limit(connection, SQLITE_LIMIT_LENGTH, length);
    Running &bound = running();
    const std::lock_guard<std::mutex> held(bound.lock);
    bound.deadlines.erase(connection);
    if (memory == 0)
        return;
    bound.added -= memory;
    if (--bound.reads == 0)
        sqlite3_hard_heap_limit64(bound.before);
    else
        bound.apply();
}

bool SqliteReadLimits::isPastBound(const QString &error)
{
    return error.contains(QLatin1String("string or blob too big")) || error.trimmed() == QLatin1String("out of memory");
}

bool SqliteReadLimits::isPastTime(sqlite3 *connection)
{
    Running &bound = running();
    const std::lock_guard<std::mutex> held(bound.lock);
    const auto read = bound.deadlines.find(connection);
    return read != bound.deadlines.end() && std::chrono::steady_clock::now() > read->second;
}

int SqliteReadLimits::pastDeadline(void *self)
{
    return std::chrono::steady_clock::now() > static_cast<SqliteReadLimits *>(self)->deadline ? 1 : 0;
}
