// The life of the process's connection to the database (Qt's default connection): open, lost
// (and when), opened again, and the program's transaction that went with a lost session. Every
// path that runs SQL on the connection (kept statements, DBUtils's queries and transactions, the
// driver's queries made on DBUtils's connection, the record sets and the windows over them) asks
// it before it runs and hands it the error of a statement that failed, so that what a lost
// session allows is decided in one place for every path:
// - a connection found closed (an earlier attempt to open it again failed) or dead is opened
//   again at the next action, as a login opens it, with the session's settings;
// - once the session is lost inside the program's transaction, every statement of that
//   transaction is refused, whichever path runs it, until its rollback or failed commit: nothing
//   of it is stored. The session opened again meanwhile starts in a transaction that is already
//   failed, so that even a statement sent past these checks is refused by the server.
#ifndef CONNECTIONSTATE_H
#define CONNECTIONSTATE_H

#include <QString>

class QSqlDatabase;
class QSqlDriver;
struct pg_conn;

class ConnectionState
{
public:
    // The state of the default connection, for the whole process.
    static ConnectionState &instance();

    // Asked before a statement of the connection runs: true when it may run. A connection that
    // is closed or whose session is gone is opened again first. False, with the reason in
    // Russian in *error, when no connection is set up, it cannot be opened, or the program's
    // transaction lost its session.
    bool beforeStatement(QString *error);
    // The same without refusing a lost transaction's statements: opens a closed or dead
    // connection again; whether it is open now.
    bool ensureOpen();

    // The reason a statement failed, as the user is told it. A session lost (the server
    // restarted or ended it, the network failed) is noted and the connection opened again; the
    // text says so and whether that worked. A wait for a table another session holds, stopped at
    // PostgreSQL's lock_timeout, names the table and who holds it (LockHolders::waitRefusal, of
    // the tables the statement names when given); a wait for a row stopped so (or at SQLite's
    // busy timeout), and a transaction PostgreSQL failed because another wrote the same rows at
    // the same time (a deadlock, a serialization failure), say the record is busy; a value that a
    // unique index or the key keeps to one record, written for another, says so. The server's
    // refusals as serverRefusalText words them. Any other error of PostgreSQL (one with its
    // SQLSTATE) as RawSql::databaseReason tells it, in Russian and without the place in the
    // statement; SQLite's and one worded already as given.
    // code: PostgreSQL's SQLSTATE or SQLite's result code, when known.
    QString failureText(const QString &error, const QString &code = QString(), const QString &statement = QString());
    // The server's refusal worded by its SQLSTATE, without the connection's state: a refusal for
    // lack of rights (42501) says so in Russian and names the table, column or other object the
    // server names; a message of our own functions (raised by RAISE in PL/pgSQL, or P0001) is
    // passed as it stands. Empty for any other error, and for a text that is not the server's
    // "SEVERITY:  message" (one worded already).
    static QString serverRefusalText(const QString &error, const QString &code);
    // PostgreSQL: whether the session is gone: the client library found the connection dead, or
    // the server's error (code) says it ends the session.
    bool sessionLost(const QString &code = QString()) const;
    // The same of any PostgreSQL connection (a connection of its own, as the report runner's).
    static bool sessionLost(const pg_conn *connection, const QString &code);
    // Notes that the session was lost and opens the connection again; whether it is open.
    bool recover();

    // The program's own transaction (DBUtils's outer one) began on the session open now.
    void transactionBegun();
    // Its commit or rollback ended it, whatever became of its session.
    void transactionEnded();
    bool inTransaction() const { return transaction; }
    // Whether the program's transaction lost the session it began on (the connection was
    // opened again since, by whatever path): its statements are refused then.
    bool transactionLost();

    // A login opened the connection; the program closed it.
    void opened();
    void closed();

    // How many times the connection was opened again after its session was lost or it was found
    // closed: a read that failed while this changed ran on a session that is gone.
    quint64 reopenings() const { return reopened; }
    // How many connections were opened, by a login or again, and closed: another value means
    // another connection, whose native handle may still sit at the address of the one before.
    quint64 openings() const { return opening; }
    // How many times a session was found lost, for lostSince().
    quint64 losses() const { return lost; }
    // A read whose failure is taken as an answer (no rights, no such record) asks this first:
    // the lost connection's text when a session was lost since losses() gave `since`, or the
    // program's transaction lost its session; empty when the failure was the read's own.
    QString lostSince(quint64 since);

    // PostgreSQL: the client library's connection behind the driver; null on another database
    // or before it opened.
    static pg_conn *postgresConnection(const QSqlDriver *driver);
    // PostgreSQL: the server process of the driver's session, another one once the connection
    // was opened again; 0 on another database or when closed.
    static int postgresSession(const QSqlDriver *driver);
    // PostgreSQL: whether the connection's transaction still runs statements (none failed in it
    // since its last savepoint was undone). Asked of the client library, without a round trip;
    // false on another database or outside a transaction.
    static bool postgresTransactionSound(const QSqlDriver *driver);

    // What the user is told of a session lost: that the connection was restored, or could not be.
    static QString lostText(bool restored);
    // What the user is told of a write that waited for a lock as long as the settings allow.
    static QString busyText();
    // What the user is told of a value another record holds where each record must hold its own.
    static QString uniqueText();
    // What the user is told when no connection is set up (never opened, or closed).
    static QString noConnectionText();

private:
    ConnectionState() = default;
    // Opens again a connection that is closed, or whose session is gone. Whether it is open.
    bool openAgainIfNeeded(QSqlDatabase &db);
    void noteLost();
    bool reopen(QSqlDatabase &db);

    // The program's transaction is open, and the server process it began on (PostgreSQL).
    bool transaction = false;
    int transactionSession = 0;
    // The session of the program's transaction was lost: its statements are refused.
    bool lostTransaction = false;
    quint64 lost = 0;
    quint64 reopened = 0;
    quint64 opening = 0;
};

#endif
