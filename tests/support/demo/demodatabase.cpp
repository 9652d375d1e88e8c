/*
 * Builds and removes a demo database for one test process. makeHelpers creates the process-wide
 * systemUtils, dbUtils, dataHelper and objectHelper if none exist. setUpSchema points dbUtils at a
 * new PostgreSQL database or at an SQLite file in the temporary folder and builds the schema;
 * setUp then loads the demo data and makes the demo user current. attach opens a database made
 * elsewhere, and moveTo and moveBack switch dbUtils between the run's database and a cluster the
 * test runs itself. tearDown closes the connection, drops only a PostgreSQL database that
 * setUpSchema made, and deletes the helpers only when this object created them.
 */
#include "demodatabase.h"

#include "datahelper.h"
#include "dbutils.h"
#include "demodataloader.h"
#include "objecthelper.h"
#include "schemabuilder.h"
#include "systemutils.h"
#include "testsupport.h"

#include <QSqlQuery>

const QString DemoDatabase::demoLogin = QStringLiteral("demo");
const QString DemoDatabase::demoPassword = QStringLiteral("demo");

DemoDatabase::DemoDatabase() = default;

DemoDatabase::~DemoDatabase() { tearDown(); }

bool DemoDatabase::isPostgres() const { return TestSupport::isPostgresRun(); }

// Returns false so that callers can write "return fail(...)" and still keep the message for
// errorString().
bool DemoDatabase::fail(const QString &message)
{
    m_error = message;
    return false;
}

bool DemoDatabase::setUp(const QString &testName)
{
    if (!setUpSchema(testName))
        return false;
    // The loader writes through the same dbUtils database that setUpSchema created and built the
    // schema on.
    DemoDataLoader loader(*objectHelper, dbUtils->getDb());
    if (!loader.load())
        return fail(QStringLiteral("demo data not loaded: %1").arg(loader.errorString()));
    // Makes "demo" the dictionary's current user. The connection's account stays the login the
    // database was created with, which on PostgreSQL is the cluster's demo role.
    return connectUser(demoLogin);
}

bool DemoDatabase::setUpSchema(const QString &testName, Driver driver)
{
    // The folder is checked on PostgreSQL too, although only the SQLite branch uses it.
    if (!m_dir.isValid())
        return fail(QStringLiteral("no temporary folder"));
    if (!makeHelpers())
        return false;

    QString error;
    QString login = demoLogin;
    QString password = demoPassword;
    // Only a PostgreSQL run with Driver::OfTheRun reaches the cluster. Driver::Sqlite, or any
    // SQLite run, takes the else branch with the "demo"/"demo" account.
    if (driver == Driver::OfTheRun && isPostgres()) {
        const TestSupport::PostgresServer s = TestSupport::postgresServer();
        if (!s.isValid())
            return fail(QStringLiteral("no PostgreSQL cluster"));
        // The name is built from testName and the process id. A non-empty m_pgName is what tells
        // tearDown to drop the database.
        m_pgName = TestSupport::createPostgresDatabase(testName, &error);
        if (m_pgName.isEmpty())
            return fail(error);
        dbUtils->setDbDriver(QStringLiteral("QPSQL"));
        dbUtils->setDbHost(s.host);
        dbUtils->setDbPort(s.port);
        dbUtils->setDbDatabaseName(m_pgName);
        login = s.demoUser;
        password = s.demoPassword;
    } else {
        dbUtils->setDbDriver(QStringLiteral("QSQLITE"));
        // The file lives in the QTemporaryDir and is deleted together with this object.
        dbUtils->setDbDatabaseName(m_dir.filePath(QStringLiteral("vespera.sqlite")));
    }
    if (!dbUtils->createDB(login, password, error))
        return fail(QStringLiteral("database not created: %1").arg(error));
    SchemaBuilder builder(*objectHelper, dbUtils->getDb());
    if (!builder.build())
        return fail(QStringLiteral("schema not built: %1").arg(builder.errorString()));
    return true;
}

bool DemoDatabase::attach(const QString &databaseName)
{
    // attach leaves m_pgName empty, so tearDown never drops the attached database.
    if (!makeHelpers())
        return false;
    QString login = demoLogin;
    QString password = demoPassword;
    if (isPostgres()) {
        const TestSupport::PostgresServer s = TestSupport::postgresServer();
        if (!s.isValid())
            return fail(QStringLiteral("no PostgreSQL cluster"));
        dbUtils->setDbDriver(QStringLiteral("QPSQL"));
        dbUtils->setDbHost(s.host);
        dbUtils->setDbPort(s.port);
        login = s.demoUser;
        password = s.demoPassword;
    } else {
        dbUtils->setDbDriver(QStringLiteral("QSQLITE"));
    }
    dbUtils->setDbDatabaseName(databaseName);
    QString error;
    if (!dbUtils->openDB(login, password, error))
        return fail(QStringLiteral("database %1 not opened: %2").arg(databaseName, error));
    // The current user is always "demo", whatever account opened the connection.
    return connectUser(demoLogin);
}

// Static, so it uses the process-wide helpers as they are; they must already exist, because
// makeHelpers is not called. Unlike makeHelpers, which only checks isLoaded, it calls
// objectHelper->init() after the database is created.
bool DemoDatabase::createSqliteFile(const QString &path, QString &error)
{
    dbUtils->setDbDriver(QStringLiteral("QSQLITE"));
    dbUtils->setDbDatabaseName(path);
    dbUtils->setModeAuthorization(QStringLiteral("db"));
    dbUtils->setDbUserName(demoLogin);
    if (!dbUtils->createDB(demoLogin, demoPassword, error))
        return false;
    if (!objectHelper->init()) {
        error = objectHelper->errorString();
        return false;
    }
    SchemaBuilder builder(*objectHelper, dbUtils->getDb());
    if (!builder.build()) {
        error = builder.errorString();
        return false;
    }
    DemoDataLoader loader(*objectHelper, dbUtils->getDb());
    if (!loader.load()) {
        error = loader.errorString();
        return false;
    }
    return connectAdministrator(error);
}

bool DemoDatabase::connectAdministrator(QString &error)
{
    DBUtils::UserInfo user;
    user.userName = demoLogin;
    // login carries the connection's account and userName the dictionary user to make current; the
    // two may differ.
    user.login = dbUtils->getDbUserName();
    if (dbUtils->connectUser(user))
        return true;
    error = QStringLiteral("user %1 not found").arg(demoLogin);
    return false;
}

bool DemoDatabase::renameMetaTable(const QString &login, const QString &password, const QString &from, const QString &to)
{
    QString error;
    QSqlQuery query;
    // The && skips the ALTER when the open fails. The from and to names go into the statement as
    // they are.
    const bool done = dbUtils->openDB(login, password, error)
                      && dbUtils->execQuery(QStringLiteral("ALTER TABLE s_meta.%1 RENAME TO %2").arg(from, to), query);
    // Runs in every case, so the separate connection is always closed again, whether or not the
    // open or the rename worked.
    dbUtils->closeDB();
    return done;
}

bool DemoDatabase::connectUser(const QString &login)
{
    DBUtils::UserInfo user;
    user.userName = login;
    user.login = dbUtils->getDbUserName();
    if (!dbUtils->connectUser(user))
        return fail(QStringLiteral("user %1 not found").arg(login));
    return true;
}

bool DemoDatabase::logIn(const QString &login, const QString &password)
{
    // On PostgreSQL the password is not checked; only the current dictionary user changes.
    if (isPostgres())
        return connectUser(login);
    QString error;
    if (!dbUtils->openDB(login, password, error))
        return fail(QStringLiteral("%1 not logged in: %2").arg(login, error));
    // Stored only after a successful open, so later opens of dbUtils use the account that just
    // logged in.
    dbUtils->setDbUserName(login);
    dbUtils->setDbPassword(password);
    return connectUser(login);
}

void DemoDatabase::tearDown()
{
    // dbUtils is null when makeHelpers never ran or the helpers were deleted earlier. The fields
    // are cleared below, so tearDown followed by the destructor does the work only once.
    if (dbUtils)
        dbUtils->closeDB();
    if (!m_pgName.isEmpty()) {
        TestSupport::dropPostgresDatabase(m_pgName);
        m_pgName.clear();
    }
    // Helpers the test created itself are left in place for it.
    if (m_ownsHelpers) {
        delete objectHelper;
        objectHelper = nullptr;
        delete dataHelper;
        dataHelper = nullptr;
        delete dbUtils;
        dbUtils = nullptr;
        delete systemUtils;
        systemUtils = nullptr;
        m_ownsHelpers = false;
    }
}

bool DemoDatabase::moveTo(TestSupport::OwnCluster &cluster)
{
    const TestSupport::PostgresServer server = cluster.server();
    const QString name = QStringLiteral("vespera");
    // The database "vespera" is made by the cluster's admin through psql, owned by the cluster's
    // demo role, with UTF8 encoding from template0.
    if (!server.isValid() || !cluster.adminExec(QStringLiteral("CREATE DATABASE %1 OWNER \"%2\" ENCODING 'UTF8' "
                                                               "TEMPLATE template0")
                                                    .arg(name, server.demoUser)))
        return fail(QStringLiteral("the cluster's database not made: ") + cluster.errorString());
    // The run's name, host and port are saved before they are overwritten, so that moveBack can
    // restore them.
    m_runName = dbUtils->getDbDatabaseName();
    m_runHost = dbUtils->getDbHost();
    m_runPort = dbUtils->getDbPort();
    dbUtils->closeDB();
    dbUtils->setDbDatabaseName(name);
    dbUtils->setDbHost(server.host);
    dbUtils->setDbPort(server.port);
    QString error;
    if (!dbUtils->createDB(server.demoUser, server.demoPassword, error))
        return fail(error);
    SchemaBuilder builder(*objectHelper, dbUtils->getDb());
    if (!builder.build())
        return fail(builder.errorString());
    DemoDataLoader loader(*objectHelper, dbUtils->getDb());
    if (!loader.load())
        return fail(loader.errorString());
    return true;
}

bool DemoDatabase::moveBack()
{
    // An empty m_runName means moveTo never succeeded that far, or moveBack already ran; there is
    // nothing to undo.
    if (m_runName.isEmpty())
        return true;
    dbUtils->closeDB();
    dbUtils->setDbDatabaseName(m_runName);
    dbUtils->setDbHost(m_runHost);
    dbUtils->setDbPort(m_runPort);
    const TestSupport::PostgresServer run = TestSupport::postgresServer();
    QString error;
    // Cleared before the open, so after a failed open a second moveBack returns true at once.
    m_runName.clear();
    if (!dbUtils->openDB(run.demoUser, run.demoPassword, error))
        return fail(error);
    return true;
}

bool DemoDatabase::makeHelpers()
{
    // systemUtils serves as the marker for all four helpers, which are created together.
    if (!systemUtils) {
        systemUtils = new SystemUtils();
        dbUtils = new DBUtils();
        dataHelper = new DataHelper();
        objectHelper = new ObjectHelper(QStringLiteral("s_content_meta"));
        m_ownsHelpers = true;
    }
    // fail returns false, so this yields true only when objectHelper has loaded, and otherwise
    // records its error.
    return objectHelper->isLoaded() || fail(objectHelper->errorString());
}

// ok stays false when no dbUtils exists, and then dropLinkRules is not called.
LinksNotKept::LinksNotKept() : ok(dbUtils && TestSupport::dropLinkRules(dbUtils->getDb()))
{
}

LinksNotKept::~LinksNotKept()
{
    // Rebuilding the schema makes the link rules again; this is skipped when the helpers are
    // already gone.
    if (!dbUtils || !objectHelper)
        return;
    SchemaBuilder builder(*objectHelper, dbUtils->getDb());
    if (!builder.build())
        qWarning("the rules of the links not made again: %s", qPrintable(builder.errorString()));
}
