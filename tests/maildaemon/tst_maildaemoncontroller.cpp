// The mail daemon's controller in a process without windows: a login that fails stops init()
// before anything of the daemon starts (with its log line only above log level 0), so do options
// it could not read, and a login
// with the account of the settings starts the engine on the options, with the procedure plugin
// it runs for each stored message; destroy() stops the engine and closes the database.
#include <QTest>

#include <QScopeGuard>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include "demodatabase.h"
#include "applicationconstants.h"
#include "dbmaildaemonbasecontroller.h"
#include "dbutils.h"
#include "maildaemon.h"
#include "mailtestsupport.h"
#include "netengine.h"
#include "objecthelper.h"
#include "pluginloader.h"
#include "programsettings.h"
#include "systemutils.h"
#include "testsupport.h"

using namespace MailTestSupport;

// One controller serves every slot, and QtTest runs the slots in the order they are declared, so
// each init() here follows the state the previous slot left; optionsNotReadStopInit calls
// destroy() before the last slot's init().
class MailDaemonControllerTest : public QObject
{
    Q_OBJECT
    DBMailDaemonBaseController *controller = nullptr;
    // Holds the installation's files for the whole run; QTemporaryDir removes them when the test
    // object is destroyed.
    QTemporaryDir dir;
    InstallationDatabase database;
    // Chosen free in initTestCase and stored as the server-port option, so the last slot can
    // compare the running server's port with it and then check that nothing listens there.
    int port = 0;

    // The connection settings of the installation's database in the user scope, with or
    // without its password file.
    void writeSettings(bool withPassword)
    {
        // The process-wide dbUtils takes the installation's connection fields before saveSettings
        // writes them under the organization and application names.
        dbUtils->setDbDriver(database.driver);
        dbUtils->setDbDatabaseName(database.name);
        dbUtils->setDbHost(database.host);
        dbUtils->setDbPort(database.port);
        dbUtils->setDbUserName(database.user);
        dbUtils->setModeAuthorization(QStringLiteral("db"));
        QVERIFY(dbUtils->saveSettings(ApplicationConstants::organizationName, ApplicationConstants::applicationName));
        // An empty password makes the file hold no password, which is the failing-login row's
        // case.
        QVERIFY(DBUtils::saveDbPassword(ApplicationConstants::organizationName, ApplicationConstants::applicationName,
                                        withPassword ? database.password : QString()));
    }

    // An unreadable or missing log reads as an empty string, so the checks on its text fail
    // instead of erroring out.
    static QString readLog(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private slots:
    void initTestCase()
    {
        if (TestSupport::isPostgresRun())
            VN_REQUIRE_POSTGRES();
        // The failing-login rows expect no password to be found, so none may come from the
        // environment.
        QVERIFY(qEnvironmentVariableIsEmpty("VN_DB_PASSWORD"));
        controller = new DBMailDaemonBaseController(ApplicationConstants::version, ApplicationConstants::secondVersion,
                                                    ApplicationConstants::organizationName,
                                                    ApplicationConstants::applicationName,
                                                    QStringLiteral("s_content_meta"));
        // The loader looks in the folder of the built test plugin, which is where the last slot
        // expects the procedure "ProcessIncomingMessage".
        controller->setPluginDir(QFileInfo(TestSupport::buildPath(VN_MAIL_TEST_PLUGIN)).absolutePath());
        port = TestSupport::freePort();
        QString error;
        // The options carry the free port and the server name that the last slot reads back from
        // the running server.
        QVERIFY2(makeInstallationDatabase(QStringLiteral("maildaemoncontroller"), dir.path(),
                                          {{optionServerPort, port}, {optionServerName, QStringLiteral("ПочтаНИИ")}},
                                          &database, &error),
                 qPrintable(error));
    }

    void cleanupTestCase()
    {
        // Logging goes back to no file at level 1 before the controller is deleted, so nothing is
        // written into a log folder already removed.
        setLogFileName(QString(), 1, 1000000);
        setLogLevel(1);
        delete controller;
        dropInstallationDatabase(database);
    }

    // Row one has no settings at level 0 and expects no controller line at all; row two has an
    // account with no password at level 1 and expects the exact line.
    void failedLoginStopsInit_data()
    {
        QTest::addColumn<bool>("withSettings");
        QTest::addColumn<int>("level");
        QTest::newRow("no settings, log level 0") << false << 0;
        QTest::newRow("account without a password, log level 1") << true << 1;
    }
    void failedLoginStopsInit()
    {
        QFETCH(bool, withSettings);
        QFETCH(int, level);
        if (withSettings)
            writeSettings(false);
        else
            ProgramSettings().clear();
        QTemporaryDir logDir;
        const QString logPath = logDir.filePath(QStringLiteral("daemon.log"));
        setLogFileName(logPath, 1, 1000000);
        setLogLevel(level);
        const bool started = controller->init();
        // Logging is reset right after init(), before any check can return early, because logDir
        // is removed when the slot ends.
        setLogFileName(QString(), 1, 1000000);
        setLogLevel(1);

        QVERIFY(!started);
        // A failed login leaves the daemon without a server, an outbox timer or a plugin loader.
        QVERIFY(!controller->getMailDaemon()->getMailServer());
        QVERIFY(!controller->getMailDaemon()->getOutboxCheckTimer());
        QVERIFY(!controller->getPluginLoader());
        const QString log = readLog(logPath);
        // A daemon has nobody to ask: it names the password file it found none in.
        const QString line = QStringLiteral("DBMailDaemonBaseController::The settings hold no database account: no password "
                                            "of %1: there is no password file %2; keep the password alone in it, a file of "
                                            "this account that nobody else may read")
                                 .arg(database.user, DBUtils::passwordFilePath(ApplicationConstants::organizationName,
                                                                              ApplicationConstants::applicationName));
        if (level == 0) {
            QVERIFY2(!log.contains(QStringLiteral("DBMailDaemonBaseController::")), qPrintable(log));
        } else {
            // The line must stand alone: it opens with a quoted timestamp of dotted digit pairs
            // and a time, then "[1]" and the escaped message, running to the end of the line;
            // MultilineOption lets ^ and $ match at each line.
            const QRegularExpression levelOne(QStringLiteral("^\"\\d\\d\\.\\d\\d\\.\\d\\d [\\d:.]+ \\[1\\]\" %1$")
                                                  .arg(QRegularExpression::escape(line)),
                                              QRegularExpression::MultilineOption);
            QVERIFY2(levelOne.match(log).hasMatch(), qPrintable(log));
        }
    }

    // The mail server and its port are options: options it could not read keep the daemon from
    // starting on their defaults, with a log line that says why.
    void optionsNotReadStopInit()
    {
        // With the password saved, the login succeeds and init() gets as far as reading the
        // options.
        writeSettings(true);
        const auto rename = [this](const char *from, const char *to) {
            return DemoDatabase::renameMetaTable(database.user, database.password, QLatin1String(from), QLatin1String(to));
        };
        QVERIFY(rename("t_options", "t_options_away"));
        // The guard renames the table back on every exit from the slot, including an early return
        // from a failed check, so the last slot can read the options again.
        const auto back = qScopeGuard([&] { QVERIFY(rename("t_options_away", "t_options")); });
        QTemporaryDir logDir;
        const QString logPath = logDir.filePath(QStringLiteral("daemon.log"));
        setLogFileName(logPath, 1, 1000000);
        const bool started = controller->init();
        setLogFileName(QString(), 1, 1000000);
        QVERIFY(!started);
        QVERIFY(!controller->getMailDaemon()->getMailServer());
        QVERIFY(!controller->getMailDaemon()->getOutboxCheckTimer());
        const QString log = readLog(logPath);
        QVERIFY2(log.contains(QStringLiteral("DBMailDaemonBaseController::The options could not be read, and the service "
                                             "does not start on their defaults: ")),
                 qPrintable(log));
        // The log line names the table that could not be read.
        QVERIFY2(log.contains(QStringLiteral("t_options")), qPrintable(log));
        // destroy() still succeeds after an init() that failed on the options.
        QVERIFY(controller->destroy());
    }

    void initStartsTheDaemonOnTheOptions()
    {
        writeSettings(true);
        // It is "НИИ Прибор" and knows "КБ Орион" here, as the message it sends itself says.
        ProgramSettings settings;
        writeIdentity(settings, QStringLiteral("НИИ Прибор"), {{QStringLiteral("КБ Орион"), QStringLiteral("127.0.0.1")}});
        QVERIFY(controller->init());
        MailDaemon *daemon = controller->getMailDaemon();
        QVERIFY(daemon->getOutboxCheckTimer());
        QVERIFY(daemon->getOutboxCheckTimer()->isActive());
        // The outbox is checked every 1000 ms.
        QCOMPARE(daemon->getOutboxCheckTimer()->interval(), 1000);
        QVERIFY(daemon->getMailServer());
        QVERIFY(daemon->getMailServer()->isRunning());
        QCOMPARE(daemon->getMailServer()->selfName(), QStringLiteral("ПочтаНИИ"));
        QCOMPARE(int(daemon->getMailServer()->serverPort()), port);
        QVERIFY(controller->getPluginLoader()->businessLogicCreator(QStringLiteral("procedure"),
                                                                    QStringLiteral("ProcessIncomingMessage")));

        // A message to this installation itself: stored, processed by the plugin, delivered.
        const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        QVERIFY(insertOutgoing(dbUtils->getDb(), message(uuid, QStringLiteral("127.0.0.1"))));
        // The delivery flag on the outgoing row is polled for up to 15 s; once it is set, the row
        // must have reached the inbox exactly once and been processed by the plugin once.
        QTRY_VERIFY_WITH_TIMEOUT(journalValue(dbUtils->getDb(), outbox, uuid, QStringLiteral("ПризнакДоставки")).toBool(),
                                 15000);
        QCOMPARE(journalCount(dbUtils->getDb(), inbox, uuid), 1);
        QCOMPARE(processedCount(dbUtils->getDb(), uuid), 1);

        QVERIFY(controller->destroy());
        // destroy() clears the server and the timer and closes the database.
        QVERIFY(!daemon->getMailServer());
        QVERIFY(!daemon->getOutboxCheckTimer());
        QVERIFY(!dbUtils->isOpen());
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, quint16(port));
        // A connection to the freed port must fail within 1 s, which shows the server stopped
        // listening.
        QVERIFY(!probe.waitForConnected(1000));
    }
};

// Runs under a QCoreApplication, with no windowing system.
QTEST_GUILESS_MAIN(MailDaemonControllerTest)
#include "tst_maildaemoncontroller.moc"
