#include "preparedstatements.h"

#include <QDebug>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlResult>
#include <QVariant>

#include <dlfcn.h>

#include "systemutils.h"

namespace {

// The statements kept, and the driver and native connection they were prepared on.
struct Kept {
    QHash<QString, QSqlQuery> statements;
    const QSqlDriver *driver = nullptr;
    const void *connection = nullptr;
    int process = 0;
};

// Never freed: statements must not outlive the driver plugins at the process's end.
Kept &kept()
{
    static Kept *k = new Kept;
    return *k;
}

// The driver's native connection (sqlite3*, PGconn*): a closed and reopened connection has a
// new one, on which the kept statements do not exist.
const void *nativeConnection(const QSqlDriver *driver)
{
    const QVariant handle = driver ? driver->handle() : QVariant();
    if (!handle.isValid() || !QByteArray(handle.typeName()).endsWith('*'))
        return nullptr;
    return *static_cast<const void *const *>(handle.constData());
}

// The new native connection may come to the old one's address. PostgreSQL's connection then
// has another server process; its client library is loaded with Qt's driver.
int serverProcess(const QSqlDriver *driver, const void *connection)
{
    if (!connection || !driver || driver->dbmsType() != QSqlDriver::PostgreSQL)
        return 0;
    using BackendPid = int (*)(const void *);
    static const auto backendPid = [] {
        void *library = dlopen("libpq.so.5", RTLD_LAZY | RTLD_NOLOAD);
        return reinterpret_cast<BackendPid>(library ? dlsym(library, "PQbackendPID") : nullptr);
    }();
    return backendPid ? backendPid(connection) : 0;
}

// SQLite's statement behind a kept query: null once its connection was closed.
bool finalized(const QSqlQuery &query)
{
    const QVariant handle = query.result() ? query.result()->handle() : QVariant();
    return handle.isValid() && qstrcmp(handle.typeName(), "sqlite3_stmt*") == 0
        && !*static_cast<void *const *>(handle.constData());
}

// A session's own texts are few; one that makes many new ones starts afresh now and then.
const int keptAtMost = 512;

} // namespace

namespace PreparedStatements {

bool take(const QString &statement, QSqlQuery &query)
{
    Kept &k = kept();
    const QSqlDatabase db = QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false);
    // Statements of a connection opened since by other means are of no use.
    const void *connection = db.isOpen() ? nativeConnection(db.driver()) : nullptr;
    const int process = serverProcess(db.driver(), connection);
    if (db.driver() != k.driver || connection != k.connection || process != k.process || !connection) {
        k.statements.clear();
        k.driver = db.driver();
        k.connection = connection;
        k.process = process;
    }
    auto found = k.statements.find(statement);
    if (found != k.statements.end() && finalized(found.value())) {
        // SQLite's connection was closed and opened again at the same address.
        k.statements.clear();
        found = k.statements.end();
    }
    if (found != k.statements.end()) {
        query = found.value();
        k.statements.erase(found);
        return true;
    }
    query = QSqlQuery(db);
    query.setForwardOnly(true);
    if (query.prepare(statement))
        return true;
    if (logLevel > 0)
        qDebug() << logLinePrefix(1) << "PreparedStatements: prepare failed" << statement << query.lastError().text();
    return false;
}

void giveBack(const QString &statement, QSqlQuery &query)
{
    Kept &k = kept();
    if (query.lastError().isValid() || query.driver() != k.driver || !k.connection)
        return;
    // SQLite holds a read lock while a statement has rows left to step through.
    query.finish();
    if (k.statements.size() >= keptAtMost)
        k.statements.clear();
    if (!k.statements.contains(statement))
        k.statements.insert(statement, query);
}

void clear()
{
    Kept &k = kept();
    k.statements.clear();
    k.driver = nullptr;
    k.connection = nullptr;
    k.process = 0;
}

} // namespace PreparedStatements
