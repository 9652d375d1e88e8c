// A demo database for one test program: creates the process-wide helpers of the lower tiers
// (systemUtils, dbUtils, dataHelper, objectHelper), a new database on the driver the test run is
// registered for, its schema and the demo data, and logs the demo user in. Benchmarks that fill
// their own rows take the schema-only form.
#ifndef DEMODATABASE_H
#define DEMODATABASE_H

#include <QString>
#include <QTemporaryDir>

namespace TestSupport {
class OwnCluster;
}

class DemoDatabase
{
public:
    DemoDatabase();
    ~DemoDatabase();

    // False with the reason in errorString(); in a PostgreSQL run without the cluster the caller
    // should use VN_REQUIRE_POSTGRES() first.
    bool setUp(const QString &testName);
    // The same without the demo data and without a login: the helpers and a new database with
    // the schema, for rows the caller inserts itself; on the run's driver or on SQLite alone.
    enum class Driver { OfTheRun, Sqlite };
    bool setUpSchema(const QString &testName, Driver driver = Driver::OfTheRun);
    // Opens the demo database another test program made (its SQLite main file, or its
    // PostgreSQL database on the run's cluster) and logs the demo user in: a second program on
    // one database, as the clients of two users are. The database stays the other program's:
    // tearDown does not drop it.
    bool attach(const QString &databaseName);
    // Closes the connection, drops a PostgreSQL database and deletes the helpers.
    void tearDown();
    // Moves the process's connection over to a new database on a PostgreSQL cluster of the
    // test's own (one it may restart or stop), made by the cluster's demo account with the
    // schema and the demo data. moveBack() returns to the run's own database.
    bool moveTo(TestSupport::OwnCluster &cluster);
    bool moveBack();

    // Makes another demo user ("ivanov", "petrova" …) the current user of the dictionary; the
    // account the connection was opened with stays, and is what the client hands to a second
    // program (the report runner), which checks it on its own.
    bool connectUser(const QString &login);
    // Logs a demo user in as the client's login does: on SQLite the login and password are
    // checked against the users' dictionary as the connection opens again, and kept as the
    // client's account; on PostgreSQL the run's login role stays the account (one account for
    // every user, as the login server's) and the password is not used.
    bool logIn(const QString &login, const QString &password);
    QString errorString() const { return m_error; }
    bool isPostgres() const;

    // A demo database in an SQLite file for a program the test starts (the login service, the
    // client): the process-wide helpers point at the file, which is created with the demo
    // account, the schema and the demo data. The connection stays open, with the demo user (the
    // administrator) logged in, for further set-up.
    // False with the reason in error.
    static bool createSqliteFile(const QString &path, QString &error);
    // Logs the demo user, the administrator, in as the current user of an open demo database:
    // the set-up a test does as an installation's administrator would (the system's options).
    static bool connectAdministrator(QString &error);
    // Renames a table of the system's own schema (s_meta) over a connection of its own, opened
    // as login and closed again: how a test takes a table away from a program and gives it back.
    static bool renameMetaTable(const QString &login, const QString &password, const QString &from, const QString &to);

    static const QString demoLogin;     // "demo"
    static const QString demoPassword;  // "demo"

private:
    // The process-wide helpers of the lower tiers, made here unless the test made them.
    bool makeHelpers();
    bool fail(const QString &message);

    QTemporaryDir m_dir;
    QString m_pgName;
    QString m_runName, m_runHost;
    int m_runPort = 0;
    QString m_error;
    bool m_ownsHelpers = false;
};

// Rows naming a record that is not stored, as a database of an earlier release may hold them:
// while it lives the database keeps no link, so that the test can write such rows; as it goes
// the schema build makes the rules again, and those rows stay as they are (a new one is
// refused). ok tells whether the rules were taken away.
class LinksNotKept
{
public:
    LinksNotKept();
    ~LinksNotKept();
    LinksNotKept(const LinksNotKept &) = delete;
    LinksNotKept &operator=(const LinksNotKept &) = delete;
    bool ok = false;
};

#endif
