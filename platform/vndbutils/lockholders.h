// Who holds what a PostgreSQL session could not get: the table a statement waited for past the
// session's lock_timeout, or an advisory lock, with the sessions that hold it (their user, their
// program, their server process), read from the server's own lists of locks and sessions. Any
// role may read those lists. They are read on a connection of their own, made like the one that
// waited: the waiting session may be inside a transaction its failure ended.
#ifndef LOCKHOLDERS_H
#define LOCKHOLDERS_H

#include <QList>
#include <QString>

class QSqlDatabase;

class LockHolders
{
public:
    // Whether the server's error code says a lock was not had in time (55P03: lock_timeout, or
    // NOWAIT).
    static bool isLockNotAvailable(const QString &code);
    // Whether such an error was a wait for a row another session writes (the record is busy),
    // not for a whole table.
    static bool isRowWait(const QString &error);

    // The refusal of a statement of db's session that waited past its lock limit for a table
    // another session holds, in Russian: the table (of those the statement names, the most
    // strongly held first), who holds it and how long it was waited for. Empty when the wait was
    // for a row, or when no other session holds a table of the database now.
    static QString waitRefusal(const QSqlDatabase &db, const QString &error, const QString &statement = QString());
    // A session of the server as the server's lists show it to any role.
    struct Session {
        QString user;     // its role
        QString program;  // its application_name (the file name of a program of the system)
        int pid = 0;      // its server process
        // "сеанс пользователя «…» (программа «…», процесс сервера …)"
        QString text() const;
    };
    // The sessions other than db's that hold the advisory lock of the key (one of 64 bits) in
    // db's database; none when none do, or when they could not be read.
    static QList<Session> advisoryHolders(const QSqlDatabase &db, qint64 key);
    // The file name of this program, as its sessions name it (application_name).
    static QString programName();

    // A wait past a statement's limit kept, not yet looked up.
    struct KeptWait {
        bool kept = false;
        QString error;
        QString statement;
        // waitRefusal of the wait, looked up now for the program's connection, which the
        // statement ran on; empty when none was kept.
        QString refusal() const;
    };
    // While one lives on this thread, a statement's wait past its limit is told as busy at once
    // and kept: a wait of many short tries asks who holds the table once, at its end, instead of
    // over a new connection at each try.
    class OneLookUp
    {
    public:
        explicit OneLookUp(KeptWait &into);
        ~OneLookUp();
        OneLookUp(const OneLookUp &) = delete;
        OneLookUp &operator=(const OneLookUp &) = delete;
        // Where the one living on this thread keeps, if any.
        static KeptWait *current();

    private:
        KeptWait *outer;
    };
};

#endif
