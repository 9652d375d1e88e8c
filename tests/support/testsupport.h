// What a test needs to know of its surroundings: the database it runs against (SQLite or
// the throw-away PostgreSQL cluster that the test command starts) and where files live.
#ifndef TESTSUPPORT_H
#define TESTSUPPORT_H

#include <QProcessEnvironment>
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
