// One load of exchange workbooks at a time into a database, whichever program, user or machine
// starts it. Two loads at once would each find a contract missing and each insert it, and two
// loads over the same contracts in opposite order would wait on each other row by row.
//
// PostgreSQL: an advisory lock of the session, keyed by the load journal's table (its object
// id is unique in the database by construction; other databases of the server have locks of
// their own). SQLite: a lock (flock) on a file beside the file that holds the journal, which
// every process on the machine sees. Either goes with the process or its session, so a load
// that crashes leaves no lock behind. A PostgreSQL session lost while the lock is held takes the
// lock with it: sessionKept() tells whether the connection is still on the session that took it.
#ifndef LOADLOCK_H
#define LOADLOCK_H

#include <QList>
#include <QString>

#include "lockholders.h"

struct MetaObject;

class LoadLock
{
public:
    // The lock of loads into the database that holds the journal table.
    explicit LoadLock(const MetaObject &journalTable);
    ~LoadLock();
    LoadLock(const LoadLock &) = delete;
    LoadLock &operator=(const LoadLock &) = delete;

    enum class Outcome { Taken, Busy, Failed };
    // Tries once, without waiting (on PostgreSQL once more when the question finds the session
    // lost and the connection opened again). Busy: another load holds it (on PostgreSQL,
    // busyHolders() names the sessions that hold it). Failed: the lock itself could not be had
    // (errorString() says why).
    Outcome tryLock();
    void unlock();
    bool isHeld() const { return held; }
    // Whether the connection is still on the session tryLock() ran on (PostgreSQL; always on
    // SQLite, whose lock is the process's). Asked of the client library, without a round trip:
    // a session lost but not yet found so by a statement still counts as kept, and the
    // statement that finds it fails.
    bool sessionKept() const;
    QString errorString() const { return error; }
    // PostgreSQL: the sessions that held the lock when tryLock() found it busy. Any role may take
    // an advisory lock of any key; one held by a session that is no load of this program is told
    // as what it is, with its user and program, not as another load.
    QList<LockHolders::Session> busyHolders() const { return holders; }

    // The file SQLite loads lock: "<file of the journal's schema>.load.lock".
    static QString sqliteLockFile(const QString &schema);

private:
    QString schema;
    QString table;
    QString error;
    QList<LockHolders::Session> holders;
    bool held = false;
    bool postgres = false;
    int fd = -1;
    // The server process of the session tryLock() ran on (PostgreSQL).
    int session = 0;
};

#endif
