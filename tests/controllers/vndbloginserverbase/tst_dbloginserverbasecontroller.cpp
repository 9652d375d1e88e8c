// The login-server controller: without settings it starts nothing; with the settings of a
// database account it logs in and runs one login server on the port of the options, which hands
// its checked clients the account for clients of the settings. An account for clients that may
// do more than a user (the server's own, an administrator's, on PostgreSQL a superuser, a role
// that creates roles or holds the server's own, and one that may through a role it is a member
// of, or may do on a table what a user's role may not: read the digests, write the rights
// counters, empty the options), whose sessions are not bounded as a user's, or whose password is
// not at hand keeps the server from starting, with a log line that says why; so does a server
// without its own password, naming the file, and one that could not read its options.
#include <QFile>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <unistd.h>

#include "demodatabase.h"
#include "testsupport.h"
#include "dbloginserverbasecontroller.h"
#include "dbutils.h"
#include "demodatabase.h"
#include "loginclient.h"
#include "programsettings.h"
#include "loginserver.h"
#include "messagerecorder.h"
#include "objectdatahelper.h"
#include "objecthelper.h"
#include "logfilecapture.h"
#include "systemutils.h"

namespace {

const QString org = QStringLiteral("Zetrov");
const QString app = QStringLiteral("VESPERA_KRT");
const QString portOption = QStringLiteral("ПортСервераАвторизации");

void writeClientAccount(const QString &login, const QString &password, QFile::Permissions permissions)
{
    ProgramSettings settings(org, app);
    settings.setValue(QStringLiteral("LoginServer/") + DBLoginServerBaseController::keyClientUserName, login);
    settings.sync();
    const QString path = DBLoginServerBaseController::clientPasswordFilePath(org, app);
    QFile::remove(path);
    if (password.isNull())
        return;
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    file.write(password.toUtf8() + '\n');
    file.close();
    QVERIFY(file.setPermissions(permissions));
}

bool listens(int port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    const bool connected = socket.waitForConnected(1000);
    socket.disconnectFromHost();
    return connected;
}

} // namespace

class DBLoginServerBaseControllerTest : public QObject
{
    Q_OBJECT
private:
    DBLoginServerBaseController *helpers = nullptr;
    DemoDatabase demo;
    QString serverLogin;
    QString serverPassword;
    QString userAccount;          // an account with a user's rights
    QString userPassword;
    QString roleSuffix;
    QStringList madeRoles;
    int port = 0;

    // Runs statements as the cluster's administrator.
    static bool asClusterAdministrator(const QStringList &statements, const QString &database = QStringLiteral("postgres"))
    {
        const TestSupport::PostgresServer s = TestSupport::postgresServer();
        bool done = true;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("loginserver-admin"));
            db.setHostName(s.host);
            db.setPort(s.port);
            db.setDatabaseName(database);
            db.setUserName(s.adminUser);
            done = db.open();
            for (const QString &statement : statements)
                done = done && QSqlQuery(db).exec(statement);
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("loginserver-admin"));
        return done;
    }

    QString role(const QString &kind) const { return QStringLiteral("vn_client_%1_%2").arg(kind, roleSuffix); }

    // The log of a start of the test's settings that fails: no login server, nothing listening on
    // its port. Empty when it started.
    QString refusedStartLog() const
    {
        MessageRecorder recorder;
        LogFileCapture capture;
        DBLoginServerBaseController controller(QStringLiteral("1"), QStringLiteral("1"), org, app,
                                               QStringLiteral("s_content_meta"));
        const bool started = controller.init();
        const QString log = capture.finish();
        const bool serves = controller.getLoginServer() || listens(port);
        controller.destroy();
        return started || serves ? QString() : log;
    }

private slots:
    void initTestCase()
    {
        if (TestSupport::isPostgresRun())
            VN_REQUIRE_POSTGRES();
        // The controller brings the process-wide helpers that make the database here.
        helpers = new DBLoginServerBaseController(QStringLiteral("1"), QStringLiteral("1"), org, app,
                                                  QStringLiteral("s_content_meta"));
        MessageRecorder recorder;
        QVERIFY2(demo.setUp(QStringLiteral("dbloginserverbase")), qPrintable(demo.errorString()));
        port = TestSupport::freePort();
        QVERIFY(objectDataHelper->saveOptionsValues(0, {{portOption, port}}));
        // ivanov becomes an administrator beside demo.
        QSqlQuery ivanov;
        QVERIFY(dbUtils->execQuery(QStringLiteral("SELECT \"Код\" FROM s_content.\"Пользователи\" WHERE \"Логин\" = 'ivanov'"),
                                   ivanov) && ivanov.next());
        QSqlQuery made;
        QVERIFY(dbUtils->execQuery(QStringLiteral("INSERT INTO s_content.\"СоответствиеРолейИПользователей\" "
                                                  "(\"Код\", \"Пользователь\", \"Роль\") VALUES (901, %1, 1)")
                                       .arg(ivanov.value(0).toLongLong()),
                                   made));
        // The server logs in with the account that made the database.
        serverLogin = demo.isPostgres() ? TestSupport::postgresServer().demoUser : DemoDatabase::demoLogin;
        serverPassword = demo.isPostgres() ? TestSupport::postgresServer().demoPassword : DemoDatabase::demoPassword;
        dbUtils->setDbUserName(serverLogin);
        roleSuffix = QString::number(::getpid());
        if (demo.isPostgres()) {
            // Roles of the server for clients: one with a user's rights and some that may do more.
            userAccount = role(QStringLiteral("user"));
            userPassword = QStringLiteral("Client-2024");
            const QString password = QStringLiteral(" LOGIN PASSWORD 'Client-2024'");
            // And plain logins that may do more through what they are members of, or were given.
            madeRoles = QStringList{role(QStringLiteral("user")), role(QStringLiteral("super")),
                                    role(QStringLiteral("creator")), role(QStringLiteral("member")),
                                    role(QStringLiteral("insuper")), role(QStringLiteral("filer")),
                                    role(QStringLiteral("reader")), role(QStringLiteral("readers")),
                                    role(QStringLiteral("inreaders")), role(QStringLiteral("counter")),
                                    role(QStringLiteral("truncater")), role(QStringLiteral("unbounded")),
                                    role(QStringLiteral("filereader")), role(QStringLiteral("catalogue"))};
            QVERIFY(asClusterAdministrator(
                {QStringLiteral("CREATE ROLE %1%2").arg(role(QStringLiteral("user")), password),
                 QStringLiteral("CREATE ROLE %1 SUPERUSER%2").arg(role(QStringLiteral("super")), password),
                 QStringLiteral("CREATE ROLE %1 CREATEROLE%2").arg(role(QStringLiteral("creator")), password),
                 QStringLiteral("CREATE ROLE %1%2").arg(role(QStringLiteral("member")), password),
                 QStringLiteral("GRANT \"%1\" TO %2").arg(serverLogin, role(QStringLiteral("member"))),
                 QStringLiteral("CREATE ROLE %1%2 IN ROLE %3").arg(role(QStringLiteral("insuper")), password, role(QStringLiteral("super"))),
                 QStringLiteral("CREATE ROLE %1%2 IN ROLE pg_read_server_files").arg(role(QStringLiteral("filer")), password),
                 QStringLiteral("CREATE ROLE %1%2").arg(role(QStringLiteral("reader")), password),
                 QStringLiteral("CREATE ROLE %1 NOLOGIN").arg(role(QStringLiteral("readers"))),
                 QStringLiteral("CREATE ROLE %1 NOINHERIT%2 IN ROLE %3").arg(role(QStringLiteral("inreaders")), password,
                                                                           role(QStringLiteral("readers"))),
                 QStringLiteral("CREATE ROLE %1%2").arg(role(QStringLiteral("counter")), password),
                 QStringLiteral("CREATE ROLE %1%2").arg(role(QStringLiteral("truncater")), password),
                 QStringLiteral("CREATE ROLE %1%2").arg(role(QStringLiteral("unbounded")), password),
                 QStringLiteral("CREATE ROLE %1%2").arg(role(QStringLiteral("filereader")), password),
                 QStringLiteral("CREATE ROLE %1%2").arg(role(QStringLiteral("catalogue")), password),
                 // The account with a user's rights is bounded as the set-up bounds a user's role.
                 QStringLiteral("ALTER ROLE %1 IN DATABASE \"%2\" SET temp_file_limit = '2GB'")
                     .arg(role(QStringLiteral("user")), dbUtils->getDbDatabaseName()),
                 QStringLiteral("ALTER ROLE %1 IN DATABASE \"%2\" SET idle_in_transaction_session_timeout = '1min'")
                     .arg(role(QStringLiteral("user")), dbUtils->getDbDatabaseName())}));
            // A grant on the digests to one of them, and one to a group the other is in (without
            // inheriting its rights: SET ROLE still reaches them).
            QSqlQuery grant;
            QVERIFY(dbUtils->execQuery(QStringLiteral("GRANT SELECT ON s_content.\"Пользователи\" TO %1").arg(role(QStringLiteral("reader"))),
                                       grant));
            QVERIFY(dbUtils->execQuery(QStringLiteral("GRANT SELECT (\"Пароль\") ON s_content.\"Пользователи\" TO %1")
                                           .arg(role(QStringLiteral("readers"))),
                                       grant));
            // Rights no user's role has, given straight to the account: a write of the rights
            // change counters, the emptying of the options.
            QVERIFY(dbUtils->execQuery(QStringLiteral("GRANT UPDATE ON s_content.vn_rights_changes TO %1")
                                           .arg(role(QStringLiteral("counter"))),
                                       grant));
            QVERIFY(dbUtils->execQuery(QStringLiteral("GRANT TRUNCATE ON s_meta.t_options TO %1")
                                           .arg(role(QStringLiteral("truncater"))),
                                       grant));
            // Rights of the server's own catalogue and functions, which only its superuser grants:
            // the files of the server's data directory (the roles' digests among them), the roles'
            // digests themselves.
            QVERIFY(asClusterAdministrator(
                {QStringLiteral("GRANT EXECUTE ON FUNCTION pg_catalog.pg_read_binary_file(text) TO %1")
                     .arg(role(QStringLiteral("filereader"))),
                 QStringLiteral("GRANT SELECT ON pg_catalog.pg_authid TO %1").arg(role(QStringLiteral("catalogue")))},
                dbUtils->getDbDatabaseName()));
        } else {
            userAccount = QStringLiteral("kuznetsova");
            userPassword = QStringLiteral("Kuznetsova-2024");
        }
        dbUtils->closeDB();
        QVERIFY(dbUtils->saveSettings(org, app));
        QVERIFY(DBUtils::saveDbPassword(org, app, serverPassword));
    }

    void cleanupTestCase()
    {
        // Nothing was made when the start was skipped.
        if (!helpers)
            return;
        dbUtils->closeDB();
        // The grants on the server's own catalogue would keep the roles from going.
        if (!madeRoles.isEmpty())
            QVERIFY(asClusterAdministrator(
                {QStringLiteral("REVOKE EXECUTE ON FUNCTION pg_catalog.pg_read_binary_file(text) FROM %1")
                     .arg(role(QStringLiteral("filereader"))),
                 QStringLiteral("REVOKE SELECT ON pg_catalog.pg_authid FROM %1").arg(role(QStringLiteral("catalogue")))},
                dbUtils->getDbDatabaseName()));
        demo.tearDown();
        if (!madeRoles.isEmpty()) {
            QStringList drops;
            for (const QString &made : qAsConst(madeRoles))
                drops << QStringLiteral("DROP ROLE IF EXISTS %1").arg(made);
            QVERIFY(asClusterAdministrator(drops));
        }
    }

    void startsNothingWithoutSettings()
    {
        MessageRecorder recorder;
        DBLoginServerBaseController controller(QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("ZetrovTest"),
                                               QStringLiteral("NoSettings"), QStringLiteral("s_content_meta"));
        QVERIFY(!controller.init());
        QVERIFY(!controller.getLoginServer());
        QVERIFY(controller.destroy());
    }

    // Without its own password the server says which file it looked for, and why one others may
    // read was not taken.
    void namesTheMissingPasswordFile_data()
    {
        QTest::addColumn<int>("permissions");
        QTest::addColumn<QString>("reason");
        const QString file = DBUtils::passwordFilePath(org, app);
        QTest::newRow("no file") << 0 << QStringLiteral("no password of %1: there is no password file %2").arg(serverLogin, file);
        QTest::newRow("one others may read")
            << int(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther)
            << QStringLiteral("Password file refused: others may read or change it \"%1\"").arg(file);
    }
    void namesTheMissingPasswordFile()
    {
        QFETCH(int, permissions);
        QFETCH(QString, reason);
        const QString file = DBUtils::passwordFilePath(org, app);
        const auto restore = qScopeGuard([this] { QVERIFY(DBUtils::saveDbPassword(org, app, serverPassword)); });
        QVERIFY(DBUtils::saveDbPassword(org, app, permissions ? serverPassword : QString()));
        if (permissions)
            QVERIFY(QFile::setPermissions(file, QFile::Permissions(permissions)));
        const QString log = refusedStartLog();
        QVERIFY2(log.contains(QStringLiteral("DBLoginServerBaseController::The settings hold no database account: ")),
                 qPrintable(log));
        QVERIFY2(log.contains(reason), qPrintable(log));
    }

    void refusesAnAccountForClientsThatMayDoMore_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("permissions");
        QTest::addColumn<QString>("reason");
        const int ownerOnly = int(QFile::ReadOwner | QFile::WriteOwner);
        QTest::newRow("none set") << QString() << QString() << ownerOnly << "clientUserName is not set";
        QTest::newRow("the server's own account") << serverLogin << serverPassword << ownerOnly
                                                  << "is the login server's own account";
        QTest::newRow("an administrator of the users dictionary")
            << "ivanov" << "Ivanov-2024" << ownerOnly << "the users dictionary makes the client account \"ivanov\" an administrator";
        QTest::newRow("a password file others may read")
            << userAccount << userPassword << int(ownerOnly | QFile::ReadOther) << "no password of the client account";
        QTest::newRow("no password file") << userAccount << QString() << ownerOnly << "no password of the client account";
        QTest::newRow("a wrong password")
            << userAccount << "wrong" << ownerOnly
            << (demo.isPostgres() ? "does not open the database with the password" : "is not the client account");
        if (demo.isPostgres()) {
            // A superuser may act as any role: as the server's own account, to begin with.
            QTest::newRow("a superuser") << role(QStringLiteral("super")) << userPassword << ownerOnly
                                         << QStringLiteral("has the rights of \"%1\"").arg(serverLogin);
            QTest::newRow("a role that creates roles")
                << role(QStringLiteral("creator")) << userPassword << ownerOnly
                << QStringLiteral("has rights over the server (%1 (CREATEROLE)").arg(role(QStringLiteral("creator")));
            QTest::newRow("a member of a superuser")
                << role(QStringLiteral("insuper")) << userPassword << ownerOnly
                << QStringLiteral("has rights over the server (%1 (SUPERUSER)").arg(role(QStringLiteral("super")));
            QTest::newRow("a member of a role of the server's own")
                << role(QStringLiteral("filer")) << userPassword << ownerOnly
                << "has rights over the server (pg_read_server_files)";
            // The test's database has no group of users' roles: what every role may do is the measure.
            QTest::newRow("a grant on the digests")
                << role(QStringLiteral("reader")) << userPassword << ownerOnly
                << QStringLiteral("may do more than a user's role, \"public\" (the database has no group of users' "
                                  "roles, so what every role may do): SELECT s_content.Пользователи(");
            QTest::newRow("a member of a group that reads the digests, not inheriting")
                << role(QStringLiteral("inreaders")) << userPassword << ownerOnly
                << QStringLiteral("SELECT s_content.Пользователи(Пароль) as \"%1\"").arg(role(QStringLiteral("readers")));
            QTest::newRow("a direct right to write the rights change counters")
                << role(QStringLiteral("counter")) << userPassword << ownerOnly
                << QStringLiteral("UPDATE s_content.vn_rights_changes(id, changes) as \"%1\"").arg(role(QStringLiteral("counter")));
            QTest::newRow("a direct right to empty the options")
                << role(QStringLiteral("truncater")) << userPassword << ownerOnly
                << QStringLiteral("TRUNCATE s_meta.t_options as \"%1\"").arg(role(QStringLiteral("truncater")));
            QTest::newRow("a right to run a function of the server's own")
                << role(QStringLiteral("filereader")) << userPassword << ownerOnly
                << QStringLiteral("EXECUTE pg_catalog.pg_read_binary_file(text) as \"%1\"").arg(role(QStringLiteral("filereader")));
            QTest::newRow("a read of the server's catalogue of roles")
                << role(QStringLiteral("catalogue")) << userPassword << ownerOnly
                << QStringLiteral("SELECT pg_catalog.pg_authid(");
            QTest::newRow("sessions not bounded as a user's")
                << role(QStringLiteral("unbounded")) << userPassword << ownerOnly
                << QStringLiteral("are not bounded as a user's are (temp_file_limit, idle_in_transaction_session_timeout)");
            QTest::newRow("a member of the server's own role")
                << role(QStringLiteral("member")) << userPassword << ownerOnly
                << QStringLiteral("has the rights of \"%1\", the login server's own account").arg(serverLogin);
            QTest::newRow("no such role") << role(QStringLiteral("missing")) << userPassword << ownerOnly
                                          << "the server has no role";
        } else {
            QTest::newRow("no user of the dictionary")
                << "nobody" << userPassword << ownerOnly << "is no user of the users dictionary";
        }
    }

    void refusesAnAccountForClientsThatMayDoMore()
    {
        QFETCH(QString, login);
        QFETCH(QString, password);
        QFETCH(int, permissions);
        QFETCH(QString, reason);
        writeClientAccount(login, password, QFile::Permissions(permissions));
        const QString log = refusedStartLog();
        QVERIFY2(log.contains(QStringLiteral("DBLoginServerBaseController::Client account refused: ")), qPrintable(log));
        QVERIFY2(log.contains(reason), qPrintable(log));
        // No password reaches the log (the demo account's is its login).
        if (!password.isEmpty() && password != login)
            QVERIFY2(!log.contains(password), qPrintable(log));
    }

    // Its port and who is an administrator are options: options it could not read keep it from
    // starting on their defaults, with a log line that says why.
    void optionsNotReadKeepTheServerFromStarting()
    {
        writeClientAccount(userAccount, userPassword, QFile::ReadOwner | QFile::WriteOwner);
        const auto rename = [this](const char *from, const char *to) {
            return DemoDatabase::renameMetaTable(serverLogin, serverPassword, QLatin1String(from), QLatin1String(to));
        };
        QVERIFY(rename("t_options", "t_options_away"));
        const auto back = qScopeGuard([&] { QVERIFY(rename("t_options_away", "t_options")); });
        const QString log = refusedStartLog();
        QVERIFY2(log.contains(QStringLiteral("DBLoginServerBaseController::The options could not be read, and the service "
                                             "does not start on their defaults: ")),
                 qPrintable(log));
        QVERIFY2(log.contains(QStringLiteral("t_options")), qPrintable(log));
    }

    void handsTheAccountForClientsToACheckedClient()
    {
        writeClientAccount(userAccount, userPassword, QFile::ReadOwner | QFile::WriteOwner);
        MessageRecorder recorder;
        DBLoginServerBaseController controller(QStringLiteral("1"), QStringLiteral("1"), org, app,
                                               QStringLiteral("s_content_meta"));
        QVERIFY(controller.init());
        QVERIFY(controller.getLoginServer());
        QVERIFY(dbUtils->isOpen());
        QCOMPARE(dbUtils->getDbUserName(), serverLogin);
        QCOMPARE(objectHelper->getOptionValue(portOption).toInt(), port);

        LoginClient client;
        client.setTimeoutSeconds(5);
        QVERIFY(client.init(QStringLiteral("127.0.0.1:%1").arg(port)));
        QVERIFY(client.waitConnection());
        DBUtils::UserInfo asked;
        asked.userName = QStringLiteral("petrova");
        asked.password = QStringLiteral("Petrova-2024");
        const DBUtils::UserInfo user = client.checkUser(asked, QStringLiteral("app"));
        QVERIFY(user.id != 0);
        QCOMPARE(user.userName, QStringLiteral("petrova"));
        QCOMPARE(user.login, userAccount);
        QCOMPARE(user.password, userPassword);
        client.destroy();

        QVERIFY(controller.destroy());
        QVERIFY(!dbUtils->isOpen());
        QCOMPARE(recorder.count(MessageSink::Error), 0);
    }
};

QTEST_MAIN(DBLoginServerBaseControllerTest)
#include "tst_dbloginserverbasecontroller.moc"
