// The throw-away PostgreSQL cluster of the test command: a database per test, the demo role
// logging in with its password and refused with a wrong one.
#include <QTest>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include "testsupport.h"

class TestClusterTest : public QObject
{
    Q_OBJECT
private:
    QString m_database;

    // Opens a connection under the fixed name "probe" as user with password. On success it creates
    // a table and inserts one row, so a login counts only if the role can also write in db.
    // Returns whether every step worked. The driver's last error text is written to error in
    // either case, so it can be empty on success.
    static bool connectAs(const QString &db, const QString &user, const QString &password, QString *error)
    {
        const TestSupport::PostgresServer s = TestSupport::postgresServer();
        bool ok;
        {
            QSqlDatabase c = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("probe"));
            c.setHostName(s.host);
            c.setPort(s.port);
            c.setDatabaseName(db);
            c.setUserName(user);
            c.setPassword(password);
            ok = c.open();
            if (ok) {
                QSqlQuery q(c);
                ok = q.exec(QStringLiteral("CREATE TABLE \"Организации\" (\"Наименование\" text)"))
                     && q.exec(QStringLiteral("INSERT INTO \"Организации\" VALUES ('НИИ \"Восход\"')"));
            }
            if (error)
                *error = c.lastError().text();
            c.close();
        }
        // The inner block has already destroyed the handle c, so no copy of "probe" is still in
        // use when the name is removed.
        QSqlDatabase::removeDatabase(QStringLiteral("probe"));
        return ok;
    }

private slots:
    void initTestCase()
    {
        // A SQLite run stops here, before the cluster check and before any database is created.
        if (!TestSupport::isPostgresRun())
            QSKIP("runs against PostgreSQL only");
        VN_REQUIRE_POSTGRES();
        QString error;
        // Returns an empty name on failure, with the reason in error; the next line reports it.
        m_database = TestSupport::createPostgresDatabase(QStringLiteral("testcluster"), &error);
        QVERIFY2(!m_database.isEmpty(), qPrintable(error));
    }
    // Also runs after a skipped initTestCase; dropPostgresDatabase does nothing for an empty name.
    void cleanupTestCase() { TestSupport::dropPostgresDatabase(m_database); }

    void demoRoleLogsInWithItsPassword()
    {
        const auto s = TestSupport::postgresServer();
        QString error;
        QVERIFY2(connectAs(m_database, s.demoUser, s.demoPassword, &error), qPrintable(error));
    }

    void wrongPasswordIsRefused()
    {
        const auto s = TestSupport::postgresServer();
        QString error;
        // Appending "x" always gives a password that differs from the right one. The refusal must
        // come from authentication, so the error text has to mention the password.
        QVERIFY(!connectAs(m_database, s.demoUser, s.demoPassword + QStringLiteral("x"), &error));
        QVERIFY2(error.contains(QStringLiteral("password")), qPrintable(error));
    }
};

QTEST_GUILESS_MAIN(TestClusterTest)
#include "tst_testcluster.moc"
