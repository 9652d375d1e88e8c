// What a test needs to know of its surroundings: the database it runs against (SQLite or
// the throw-away PostgreSQL cluster that the test command starts) and where files live.
#ifndef TESTSUPPORT_H
#define TESTSUPPORT_H

#include <QProcessEnvironment>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QTest>

namespace TestSupport {

// Connection of the PostgreSQL cluster the test command exported.
struct PostgresServer {
    QString host;
    int port = 0;
    QString adminUser;      // trusted administrator role
    QString demoUser;       // login role named like the demo account
    QString demoPassword;   // its password (scram-sha-256)
    bool isValid() const { return port > 0 && !host.isEmpty(); }
};

// "QSQLITE" or "QPSQL": the driver this run of the test is registered for.
QString databaseDriver();
bool isPostgresRun();
// Set under CI: a missing PostgreSQL cluster is then a failure, not a skip.
bool isCi();
PostgresServer postgresServer();

// Creates a fresh, empty database on the cluster (dropping one of that name first) and
// returns its name; empty on failure with the reason in *error.
QString createPostgresDatabase(const QString &baseName, QString *error);
// Drops a database made by createPostgresDatabase.
void dropPostgresDatabase(const QString &name);

// Reading a PostgreSQL table stops at one row while the reading session asks for it (its
// vn.hold_read setting is 'on'): a row-level policy of the table calls pg_sleep there, after the
// rows before it were sent. The rows after it come on a session without the setting. Run on the
// given connection, by the table's owner; releaseRowHold takes the policy off again.
bool holdReadAtRow(const QSqlDatabase &db, const QString &qualifiedTable, const QString &keyColumn, qint64 key,
                   QString *error);
void releaseRowHold(const QSqlDatabase &db, const QString &qualifiedTable);
// Four thousand roles more in «Роли», enough that the rows before a held one reach the reader,
// removed again (with any hold of the table) when this goes. hold() holds a read of the table
// in order of «Код» at its 3001st row.
class ManyRoles
{
public:
    explicit ManyRoles(const QSqlDatabase &db);
    ~ManyRoles();
    ManyRoles(const ManyRoles &) = delete;
    ManyRoles &operator=(const ManyRoles &) = delete;
    // Whether the rows were stored; the count of the table's rows with them.
    bool isStored() const { return total > 0; }
    int count() const { return total; }
    bool hold(QString *error);

private:
    QSqlDatabase db;
    int total = 0;
    qint64 held = 0;
};
// The server process of a connection.
int backendPid(const QSqlDatabase &db);
// Runs one statement with its values bound in order on the connection; false, with the
// statement's start and the database's reason in the test's log, when it fails.
bool execute(const QSqlDatabase &db, const QString &sql, const QVariantList &binds = QVariantList());
// Takes away the rules by which the database keeps the links between records (the foreign keys
// and triggers the schema builder names "vn_lk_…"), as a database of an earlier release had
// none: rows naming a record that is not stored may be written then. The next schema build makes
// them again over what was written. False, with the reason in the test's log, when one stays.
bool dropLinkRules(const QSqlDatabase &db);
// The rows a query has yet to give, each as its values, sorted.
QList<QStringList> sortedRows(QSqlQuery &query);
// The same rows, each as its values joined by "|", sorted as text.
QStringList joinedRows(QSqlQuery &query);

// PostgreSQL: the next read of the table (qualified name; inside a transaction only: a statement
// after its first) ends the session that runs it, once, as a server restarted would end it.
// The session of db arms it (a row rule on the table, which binds its owner too); false, with the
// reason in the test's log, when that failed.
// Given a pattern (LIKE), only a statement whose text matches it is cut: the whole text sent
// ("PREPARE name AS …; EXECUTE name (…)" for a kept statement's first run), or the prepared
// statement an "EXECUTE name (…)" runs; given times, so many
// reads in a row (a read outside a transaction is run again once on the session opened anew).
bool cutSessionAtRead(const QSqlDatabase &db, const QString &table, bool insideTransaction,
                      const QString &statementLike = QString(), int times = 1);
// Takes that cut away; whether it ended a session.
bool sessionWasCut(const QSqlDatabase &db, const QString &table);

// Ends, as the cluster's administrator, the client sessions of pg_stat_activity that the
// condition picks (e.g. "pid = 123", "datname = 'x' AND pid <> 45"), and waits until the server
// has let them go; how many it ended.
int endSessions(const QString &condition);

// Ends a session of the cluster (pg_terminate_backend, as the administrator) from a thread of its
// own once that session waits in pg_sleep: a read held by holdReadAtRow ends in its middle.
class SessionEnder
{
public:
    explicit SessionEnder(int backendPid);
    ~SessionEnder();
    // Waits for the thread; whether it ended the session.
    bool wait();

private:
    class Private;
    Private *d;
};

// A PostgreSQL cluster of the test's own (initdb, a free port, the demo role as the test
// command's), for what the shared cluster must not undergo (a restart). Empty server when none
// could be started.
class OwnCluster
{
public:
    OwnCluster();
    ~OwnCluster();
    PostgresServer server() const { return m_server; }
    QString errorString() const { return m_error; }
    // Runs a statement as the administrator (psql); false on failure.
    bool adminExec(const QString &sql);
    // pg_ctl restart: every session ends.
    bool restart();
    // pg_ctl stop (fast: every session ends) and a start again with the options it had.
    bool stop();
    bool start();

private:
    bool shell(const QString &script, QString *output = nullptr);
    PostgresServer m_server;
    QString m_dir, m_binDir, m_error;
};

QString sourceDir();
QString dataDir();
// A path the build gave relative to the folder of the running program (vn_path_definitions),
// made absolute.
QString buildPath(const char *relative);

// A loopback port on which nothing listens (it was free a moment ago).
int freePort();
// The environment of a program run as a user whose home is the given folder: its settings,
// data, cache, runtime and temporary folders are made there, and it runs offscreen.
QProcessEnvironment userEnvironment(const QString &home);
// Removes the shared-memory segments whose key files lie in the given temporary folder and
// that nobody is attached to any more: what a program killed by a test, or a controller the
// test never deleted, leaves behind on the machine.
void removeLeftoverSegments(const QString &tempFolder);

} // namespace TestSupport

// Use at the top of a test function (or initTestCase) that needs the PostgreSQL cluster in a
// PostgreSQL run: skips outside CI when the cluster is missing, fails under CI.
#define VN_REQUIRE_POSTGRES()                                                                      \
    do {                                                                                           \
        if (!TestSupport::postgresServer().isValid()) {                                            \
            if (TestSupport::isCi())                                                               \
                QFAIL("PostgreSQL cluster missing: the test command must start it under CI");      \
            QSKIP("PostgreSQL cluster not started (run the tests through scripts/test.sh)");       \
        }                                                                                          \
    } while (0)

#endif
