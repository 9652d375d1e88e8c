#include "loadlock.h"

#include <QFile>
#include <QSqlQuery>
#include <QtDebug>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "connectionstate.h"
#include "dbutils.h"
#include "lockholders.h"
#include "metaobject.h"
#include "storednames.h"
#include "systemutils.h"

LoadLock::LoadLock(const MetaObject &journalTable)
    : schema(journalTable.schema), table(StoredNames::qualified(journalTable.schema, journalTable.storedName))
{
    postgres = dbUtils && !dbUtils->isSqlite();
}

LoadLock::~LoadLock()
{
    unlock();
}

QString LoadLock::sqliteLockFile(const QString &schema)
{
    return DBUtils::schemaFilePath(dbUtils->getDbDatabaseName(), schema) + QStringLiteral(".load.lock");
}

LoadLock::Outcome LoadLock::tryLock()
{
    if (held)
        return Outcome::Taken;
    error.clear();
    holders.clear();
    if (postgres) {
        QSqlQuery query;
        auto ask = [&]() {
            const bool asked = dbUtils->execQuery(
                QStringLiteral("SELECT pg_try_advisory_lock(k), k FROM (SELECT to_regclass(:tableName)::oid::bigint AS k) s"),
                {DBUtils::QueryBindValue(QStringLiteral("tableName"), table)}, query);
            // The session asked, whatever the answer: a load without the lock is told of its loss too.
            session = ConnectionState::postgresSession(dbUtils->getDb().driver());
            return asked;
        };
        const int before = ConnectionState::postgresSession(dbUtils->getDb().driver());
        bool asked = ask();
        // A session that ended while the program stood idle is found lost by the question and
        // opened again: the question goes once more, on the session the load will write on.
        if (!asked && session != 0 && session != before)
            asked = ask();
        if (!asked || !query.next() || query.value(0).isNull()) {
            error = dbUtils->lastError().isEmpty() ? QStringLiteral("no table %1").arg(table) : dbUtils->lastError();
            return Outcome::Failed;
        }
        held = query.value(0).toBool();
        if (!held)
            holders = LockHolders::advisoryHolders(dbUtils->getDb(), query.value(1).toLongLong());
        return held ? Outcome::Taken : Outcome::Busy;
    }
    const QString path = sqliteLockFile(schema);
    const int handle = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (handle < 0) {
        error = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return Outcome::Failed;
    }
    int taken;
    do
        taken = ::flock(handle, LOCK_EX | LOCK_NB);
    while (taken != 0 && errno == EINTR);
    if (taken == 0) {
        fd = handle;
        held = true;
        return Outcome::Taken;
    }
    const int reason = errno;
    ::close(handle);
    if (reason == EWOULDBLOCK)
        return Outcome::Busy;
    error = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(reason)));
    return Outcome::Failed;
}

bool LoadLock::sessionKept() const
{
    if (!postgres)
        return true;
    return dbUtils && session != 0 && ConnectionState::postgresSession(dbUtils->getDb().driver()) == session;
}

void LoadLock::unlock()
{
    if (!held)
        return;
    held = false;
    if (fd >= 0) {
        ::flock(fd, LOCK_UN);
        ::close(fd);
        fd = -1;
        return;
    }
    // A session lost since the lock was taken has let go of it already; another session holds
    // nothing to give back (and may not give back what another load of this program holds).
    QSqlQuery query;
    if (dbUtils && dbUtils->isOpen() && sessionKept()
        && !dbUtils->execQuery(QStringLiteral("SELECT pg_advisory_unlock(to_regclass(:tableName)::oid::bigint)"),
                               {DBUtils::QueryBindValue(QStringLiteral("tableName"), table)}, query, false))
        qWarning().noquote() << logLinePrefix(1) << "LoadLock: the lock of loads was not given back:"
                             << dbUtils->lastError();
}
