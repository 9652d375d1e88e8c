// The base controller: the process-wide helpers, the shared-memory segment, the log lines and
// the standard-error handler, and the database login with the account of the settings, in the
// "db" mode and in the "app" mode through a login server running in a second process.
#include "testsupport.h"
#include "basecontroltesthelpers.h"
#include "demodatabase.h"
#include "fakeloginserver.h"
#include "loginserver.h"
#include "messagerecorder.h"
#include "objectdatahelper.h"
#include "objecthelper.h"
#include "scripthelper.h"
#include "systemutils.h"
#include "usershelper.h"
#include "datahelper.h"

#include <loginconstants.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTest>

#include <sys/ipc.h>
#include <sys/shm.h>

namespace {

const QString organization = QStringLiteral("Zetrov");
const QString application = QStringLiteral("VESPERA_KRT");
// Option name for the login server's port: runLoginServer sets it from its command line,
// appModeUnknownUserThenCancel sets it in this process, and other app-mode tests reset it.
const QString portOption = QStringLiteral("ПортСервераАвторизации");
const QString connectionError = QStringLiteral("Ошибка соединения с базой данных");
const QString connectionHint =
    QStringLiteral("Проверьте параметры подключения к базе данных, имя и пароль пользователя");
const QString noUserChosen = QStringLiteral("Имя пользователя не выбрано");
// Start of a log line as a regular expression: a quoted day-and-time stamp with milliseconds, then
// the level in brackets and a space, with %1 filled by the level. For example, linePrefix.arg(3)
// matches a line beginning with "12.03.24 10:15:30.125 [3]" in quotes.
const QString linePrefix = QStringLiteral("^\"\\d\\d\\.\\d\\d\\.\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} \\[%1\\]\" ");

// The login server's own program, started by the test as a second process: logs in with the
// account of the settings and serves the login protocol on the port it is given, handing the
// test database's account to its clients.
int runLoginServer(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Arguments are [0] the program, [1] "--login-server", [2] the port; a missing or non-numeric
    // port reads as 0.
    const int port = app.arguments().value(2).toInt();
    TestController controller;
    controller.init();
    // The exit codes and printed lines are read by startLoginServer: any non-empty first line
    // other than "listening" counts as a failed start.
    if (!controller.loadSettings() || !controller.openDB()) {
        std::printf("login failed\n");
        return 2;
    }
    controller.selectUser();
    // The port from the command line reaches the server only through this option, set after the
    // login and before LoginServer is made and initialised.
    objectHelper->setOptionValue(portOption, port);
    LoginServer server;
    // The account for clients: the test database's own, which the client then opens.
    const DatabaseAccount account = databaseAccount();
    server.setClientAccount(account.login, account.password);
    if (!server.init()) {
        std::printf("listen failed\n");
        return 3;
    }
    // The parent waits for exactly this line to know the port is open.
    std::printf("listening\n");
    // Standard output is a pipe here, so without the flush the line would sit in the buffer and
    // the parent's wait would time out.
    std::fflush(stdout);
    // Runs until cleanupTestCase kills the process.
    return app.exec();
}

// The users helper keeps its login client for the life of the process, bound to the first
// address asked. A test that talks to a server of its own puts a fresh helper in place while it
// runs.
class OwnUsersHelper
{
public:
    // saved is declared before own, so it is set first. The destructor restores the old pointer
    // before own is destroyed, so usersHelper never points at a dead object.
    OwnUsersHelper() : saved(usersHelper) { usersHelper = &own; }
    ~OwnUsersHelper() { usersHelper = saved; }
    UsersHelper *saved;
    UsersHelper own;
};

// The System V key of the program's shared memory comes from its key file's inode number, of
// which only the low 16 bits count: the key files of test programs running side by side (each
// in a temporary folder of its own) can share a key, and this program would then meet another
// one's live segment. Moves the temporary folder until the key file's key is nobody's.
bool ownSegmentKey()
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        // On Unix the native key is the path of the key file, which lies under the current
        // temporary folder.
        const QString keyFile = QSharedMemory(BaseController::sharedMemoryKey).nativeKey();
        QFile file(keyFile);
        // ftok needs an existing file, so a missing key file is created empty.
        if (!file.exists() && !file.open(QIODevice::WriteOnly))
            return false;
        file.close();
        // Same ftok call, with the same project id, as the probe in sharedMemorySegmentAndLogLine.
        const key_t key = ftok(QFile::encodeName(keyFile).constData(), 'Q');
        // With size 0 and read permission, shmget only looks a segment up; a failed lookup is
        // taken as the key being free.
        if (key != -1 && shmget(key, 0, 0400) == -1)
            return true;
        // QDir::tempPath follows TMPDIR, so each round nests a new folder in the previous one, for
        // example k0, then k0/k1, which gives the key file a new inode.
        const QString folder = QDir::tempPath() + QStringLiteral("/k%1").arg(attempt);
        if (!QDir().mkpath(folder))
            return false;
        qputenv("TMPDIR", QFile::encodeName(folder));
    }
    // No free key after 50 rounds; initTestCase then fails.
    return false;
}

} // namespace

// Every slot shares one TestController and one demo database, made once. init and cleanup give
// each test a new recorder, an empty dialog script and a closed database.
class BaseControllerTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void helpersAndTexts();
    void sharedMemorySegmentAndLogLine();
    void secondProgramStillStarts();
    void standardErrorHandler();
    void noHandlerWithLogFile();
    void execActionLogLine();
    void settingsAccountWithoutDialog();
    void dbModeDialog();
    void dbModeCancelled();
    void wrongAccountPassword();
    void otherModesChooseNobody_data();
    void otherModesChooseNobody();
    void appModeThroughLoginServer();
    void appModeUnknownUserThenCancel();
    void appModeWithoutLoginsShowsNoDialog();
    void appModeEndsTheServerUseOnceAfterTheAcceptedCheck();
    void optionsNotReadAreToldAtTheLogin_data();
    void optionsNotReadAreToldAtTheLogin();

private:
    void useSettings(const QString &mode, bool withAccount, const QString &loginServerAddr = QString());
    bool startLoginServer();

    // Made once in initTestCase, after ownSegmentKey, and kept across tests. Its loginInfo
    // therefore carries over unless forgetLogin is called.
    TestController *controller = nullptr;
    DemoDatabase demo;
    MessageRecorder *recorder = nullptr;
    // The second process running runLoginServer. It is started on first use and reused by every
    // app-mode test.
    QProcess server;
    // Grows with the login server's standard error over the whole run, so later tests also see
    // earlier tests' lines.
    QByteArray serverLog;
    int serverPort = 0;
    // Database parameters read right after the demo database is set up. useSettings writes them
    // back before every test.
    QString driver;
    QString databaseName;
    QString host;
    int port = 0;
};

void BaseControllerTest::initTestCase()
{
    if (TestSupport::isPostgresRun())
        VN_REQUIRE_POSTGRES();
    // Must run before the controller is made, so that every key file path is taken from the final
    // temporary folder.
    QVERIFY(ownSegmentKey());
    controller = new TestController();
    QVERIFY2(demo.setUp(QStringLiteral("basecontroller")), qPrintable(demo.errorString()));
    driver = dbUtils->getDbDriver();
    databaseName = dbUtils->getDbDatabaseName();
    host = dbUtils->getDbHost();
    port = dbUtils->getDbPort();
    // The demo setup leaves the database open; closing it lets each test open it through openDB.
    dbUtils->closeDB();
}

void BaseControllerTest::cleanupTestCase()
{
    // Only a login server that some test started is stopped; waitForFinished reaps the killed
    // process.
    if (server.state() != QProcess::NotRunning) {
        server.kill();
        server.waitForFinished(5000);
    }
    delete controller;
    controller = nullptr;
    // Runs on the temporary path as ownSegmentKey left it, which may be one of its nested folders.
    TestSupport::removeLeftoverSegments(QDir::tempPath());
    demo.tearDown();
}

void BaseControllerTest::init()
{
    // Each test's recorder counts start from a fresh object, so earlier tests' messages are never
    // counted.
    recorder = new MessageRecorder();
    // Answers a test queued but did not use would otherwise reach the next test's dialog.
    controller->answers.clear();
    controller->calls.clear();
}

void BaseControllerTest::cleanup()
{
    delete recorder;
    recorder = nullptr;
    // Every test starts with the database closed, even when it failed midway.
    dbUtils->closeDB();
}

// Writes the settings the controller reads: the test database, the mode and, when asked, the
// database account with its password file.
void BaseControllerTest::useSettings(const QString &mode, bool withAccount, const QString &loginServerAddr)
{
    const DatabaseAccount account = databaseAccount();
    dbUtils->setDbDriver(driver);
    dbUtils->setDbDatabaseName(databaseName);
    dbUtils->setDbHost(host);
    dbUtils->setDbPort(port);
    // An empty user name is what makes openDB ask the dialog. With an account,
    // settingsAccountWithoutDialog shows that no dialog is called.
    dbUtils->setDbUserName(withAccount ? account.login : QString());
    dbUtils->setModeAuthorization(mode);
    dbUtils->setLoginServerAddr(loginServerAddr);
    // QVERIFY here only returns from this helper; the calling test goes on.
    QVERIFY(dbUtils->saveSettings(organization, application));
    // The password is saved apart from the other settings; it is empty when there is no account.
    QVERIFY(DBUtils::saveDbPassword(organization, application, withAccount ? account.password : QString()));
    // Reloads what was just saved, so the controller and the login server process read the same
    // values.
    QVERIFY(controller->loadSettings());
    // The password must come back empty exactly when no account was written.
    QCOMPARE(dbUtils->getDbPassword().isEmpty(), !withAccount);
}

bool BaseControllerTest::startLoginServer()
{
    // A running server is reused, because its port and logins stay valid for the whole run.
    if (server.state() == QProcess::Running)
        return true;
    // The child runs loadSettings and openDB, so the db-mode settings with the account must be
    // saved before it starts.
    useSettings(QStringLiteral("db"), true);
    serverPort = TestSupport::freePort();
    connect(&server, &QProcess::readyReadStandardError, this,
            [this]() { serverLog += server.readAllStandardError(); });
    // Starts this same program; main sends the "--login-server" argument to runLoginServer.
    server.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--login-server"), QString::number(serverPort)});
    if (!server.waitForStarted(10000))
        return false;
    // Waits up to 15000 ms for each chunk. Empty lines are skipped, and the first non-empty line
    // decides.
    while (server.waitForReadyRead(15000)) {
        const QByteArray line = server.readLine().trimmed();
        if (line == "listening")
            return true;
        if (!line.isEmpty()) {
            qWarning("login server: %s", line.constData());
            return false;
        }
    }
    // The child closed its output or stayed silent for the whole wait.
    return false;
}

void BaseControllerTest::helpersAndTexts()
{
    QVERIFY(systemUtils);
    QVERIFY(scriptHelper);
    QVERIFY(dbUtils);
    QVERIFY(dataHelper);
    QVERIFY(objectHelper);
    QVERIFY(objectDataHelper);
    QVERIFY(usersHelper);
    QCOMPARE(objectHelper->contentName(), QStringLiteral("s_content_meta"));
    QCOMPARE(controller->firstVersion(), QStringLiteral("1.1.11.258"));
    QCOMPARE(controller->otherVersion(), QStringLiteral("1.0.0"));
    QCOMPARE(controller->organization(), organization);
    QCOMPARE(controller->application(), application);
    QVERIFY(controller->title().isEmpty());
    QCOMPARE(controller->chosenLogin().id, quint64(0));
    QVERIFY(!controller->enableSecurity());
    QVERIFY(!controller->enableDebugMode());
    QVERIFY(controller->enableSelectProject());

    // The id 4294967296 is 2^32, one past the 32-bit range, so the round trip shows the id keeps
    // all 64 bits.
    DBUtils::UserInfo user(4294967296ULL, QStringLiteral("ivanov"), QStringLiteral("acc"),
                           QStringLiteral("secret"), true);
    controller->setCurrentUser(user);
    const DBUtils::UserInfo back = controller->getCurrentUser();
    QCOMPARE(back.id, user.id);
    QCOMPARE(back.userName, user.userName);
    QCOMPARE(back.login, user.login);
    QCOMPARE(back.password, user.password);
    QCOMPARE(back.flag, true);
}

void BaseControllerTest::sharedMemorySegmentAndLogLine()
{
    // A killed program leaves its key file and its segment behind with nobody attached; the
    // next start still makes a segment of its own.
    {
        // Leaves a 512-byte segment with nobody attached under the key the controller will use, as
        // a killed program would.
        QSharedMemory probe(BaseController::sharedMemoryKey);
        const QString keyFile = probe.nativeKey();
        QFile file(keyFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const key_t key = ftok(QFile::encodeName(keyFile).constData(), 'Q');
        QVERIFY(key != -1);
        QVERIFY(shmget(key, 512, 0600 | IPC_CREAT) != -1);
    }
    // Creation lines are written only from level 3 up; the old level is put back right after the
    // capture.
    const int savedLevel = logLevel;
    setLogLevel(3);
    StderrCapture capture;
    QVERIFY(controller->init());
    const QString text = capture.finish();
    setLogLevel(savedLevel);

    QVERIFY(controller->segment());
    // A second handle by name sees the controller's segment, at the 1024 bytes it logged rather
    // than the 512 left behind.
    QSharedMemory other(QStringLiteral("Vn shared memory"));
    QVERIFY2(other.attach(QSharedMemory::ReadOnly), qPrintable(other.errorString()));
    QCOMPARE(other.size(), 1024);
    // Detached, so the attach after destroy shows whether the segment is really gone.
    other.detach();

    const QRegularExpression line(linePrefix.arg(3)
                                  + QStringLiteral("BaseController::Created shared memory \"Vn shared memory\" size 1024$"),
                                  QRegularExpression::MultilineOption);
    QVERIFY2(line.match(text).hasMatch(), qPrintable(text));

    QVERIFY(controller->destroy());
    QVERIFY(!controller->segment());
    QVERIFY(!other.attach());
    // A second destroy with no segment left still returns true.
    QVERIFY(controller->destroy());
}

void BaseControllerTest::secondProgramStillStarts()
{
    QSharedMemory first(QStringLiteral("Vn shared memory"));
    // Stands for a program already running. It stays attached until the end of this test, so init
    // finds the segment existing.
    QVERIFY(first.create(1024));
    const int savedLevel = logLevel;
    setLogLevel(3);
    StderrCapture capture;
    QVERIFY(controller->init());
    const QString text = capture.finish();
    setLogLevel(savedLevel);
    // init still succeeds but logs no creation, because it did not create the segment.
    QVERIFY2(!text.contains(QStringLiteral("Created shared memory")), qPrintable(text));
    QVERIFY(controller->destroy());
}

void BaseControllerTest::standardErrorHandler()
{
    const QMessageLogContext context;
    StderrCapture capture;
    BaseController::standardErrorMessageHandler(QtDebugMsg, context, QStringLiteral("отладка"));
    BaseController::standardErrorMessageHandler(QtWarningMsg, context, QStringLiteral("warning"));
    BaseController::standardErrorMessageHandler(QtInfoMsg, context, QStringLiteral("dropped"));
    BaseController::standardErrorMessageHandler(QtCriticalMsg, context, QStringLiteral("critical"));
    // Debug, warning and critical messages are written one per line, text as given; info messages
    // are dropped.
    QCOMPARE(capture.finish(), QStringLiteral("отладка\nwarning\ncritical\n"));

    // init() with no log file makes it the process's handler.
    QVERIFY(logFileName.isEmpty());
    QVERIFY(controller->init());
    // qInstallMessageHandler returns the previous handler. Installing none and then putting that
    // handler back reads the current handler without changing it.
    QtMessageHandler current = qInstallMessageHandler(nullptr);
    qInstallMessageHandler(current);
    QVERIFY(current == &BaseController::standardErrorMessageHandler);
    controller->destroy();
}

void BaseControllerTest::noHandlerWithLogFile()
{
    QTemporaryDir dir;
    // Reset first, so the handler read below is the one setLogFileName installs.
    qInstallMessageHandler(nullptr);
    setLogFileName(dir.filePath(QStringLiteral("test.log")), 5, 1000000);
    QtMessageHandler fileHandler = qInstallMessageHandler(nullptr);
    qInstallMessageHandler(fileHandler);
    QVERIFY(controller->init());
    QtMessageHandler current = qInstallMessageHandler(nullptr);
    qInstallMessageHandler(current);
    // init keeps the log file's handler instead of installing its own.
    QVERIFY(current == fileHandler);
    QVERIFY(current != &BaseController::standardErrorMessageHandler);
    controller->destroy();
    // Clears the log file, so that logFileName is empty again for later tests.
    setLogFileName(QString(), 5, 1000000);
}

void BaseControllerTest::execActionLogLine()
{
    controller->init();
    const int savedLevel = logLevel;
    setLogLevel(2);
    StderrCapture quiet;
    // At level 2 the action writes nothing.
    controller->execAction(QStringLiteral("open"), QStringLiteral("card"), QVariant(7));
    QVERIFY(quiet.finish().isEmpty());
    setLogLevel(3);
    StderrCapture capture;
    // At level 3 the same call writes one line; QDebug prints the argument as QVariant(int, 7).
    controller->execAction(QStringLiteral("open"), QStringLiteral("card"), QVariant(7));
    const QString text = capture.finish();
    setLogLevel(savedLevel);
    controller->destroy();
    const QRegularExpression line(linePrefix.arg(3)
                                  + QStringLiteral("BaseController::Exec action \"open\" \"card\" QVariant\\(int, 7\\)$"),
                                  QRegularExpression::MultilineOption);
    QVERIFY2(line.match(text).hasMatch(), qPrintable(text));
}

void BaseControllerTest::settingsAccountWithoutDialog()
{
    useSettings(QStringLiteral("db"), true);
    QVERIFY(controller->checkSettings());
    QVERIFY(controller->openDB());
    QVERIFY(controller->calls.isEmpty());
    const DatabaseAccount account = databaseAccount();
    QCOMPARE(controller->chosenLogin().login, account.login);
    QCOMPARE(controller->chosenLogin().userName, account.login);
    QVERIFY(dbUtils->isOpen());
    // Opening with the stored account shows no message.
    QCOMPARE(recorder->count(), 0);

    // The account wins whatever the mode says.
    useSettings(QStringLiteral("app"), true, QStringLiteral("127.0.0.1:1"));
    QVERIFY(controller->openDB());
    QVERIFY(controller->calls.isEmpty());
}

void BaseControllerTest::dbModeDialog()
{
    useSettings(QStringLiteral("db"), false);
    const DatabaseAccount account = databaseAccount();
    // The user name differs from the database login on PostgreSQL. openDB keeps the answer's login
    // and password as the database account, and selectUser finds the user by name.
    controller->answers.append(dialogAnswer(QStringLiteral("demo"), account.password, account.login));
    QVERIFY(controller->openDB());
    QCOMPARE(controller->calls.size(), 1);
    QCOMPARE(controller->calls.first().dbMode, true);
    QVERIFY(controller->calls.first().logins.isEmpty());
    QCOMPARE(dbUtils->getDbUserName(), account.login);
    QCOMPARE(dbUtils->getDbPassword(), account.password);
    QVERIFY(controller->selectUser());
    QCOMPARE(dbUtils->currentUser().userName, QStringLiteral("demo"));
    QVERIFY(dbUtils->currentUser().id != 0);
    QCOMPARE(recorder->count(), 0);
}

void BaseControllerTest::dbModeCancelled()
{
    useSettings(QStringLiteral("db"), false);
    // No answer is queued, so the dialog gives the base answer, which cancels.
    QVERIFY(!controller->openDB());
    QCOMPARE(controller->calls.size(), 1);
    QCOMPARE(recorder->count(), 1);
    const MessageRecorder::Message message = recorder->last();
    QCOMPARE(message.kind, MessageSink::Error);
    QCOMPARE(message.message, connectionError);
    QCOMPARE(message.hint, connectionHint);
    // The detail tells that no user was chosen, unlike a failed connection.
    QCOMPARE(message.detail, noUserChosen);
    QVERIFY(message.caption.isEmpty());
}

void BaseControllerTest::wrongAccountPassword()
{
    useSettings(QStringLiteral("db"), false);
    const DatabaseAccount account = databaseAccount();
    // One extra character makes the password wrong, so the connection fails.
    controller->answers.append(dialogAnswer(account.login, account.password + QStringLiteral("x"), account.login));
    QVERIFY(!controller->openDB());
    QCOMPARE(recorder->count(), 1);
    QCOMPARE(recorder->last().message, connectionError);
    QCOMPARE(recorder->last().hint, connectionHint);
    // The detail is the connection's own error, not the no-user text.
    QVERIFY(!recorder->last().detail.isEmpty());
    QVERIFY(recorder->last().detail != noUserChosen);
    // The stored account is left as it was.
    QVERIFY(dbUtils->getDbUserName().isEmpty());
    QVERIFY(dbUtils->getDbPassword().isEmpty());
}

void BaseControllerTest::otherModesChooseNobody_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("address");
    // None of these rows is a usable mode. The mode is matched with its letter case, so "DB" and
    // "App" do not count, and "app" needs a server address.
    QTest::newRow("app without a login server") << QStringLiteral("app") << QString();
    QTest::newRow("mode in other letter case") << QStringLiteral("DB") << QString();
    QTest::newRow("App with an address") << QStringLiteral("App") << QStringLiteral("127.0.0.1:1");
    QTest::newRow("empty mode") << QString() << QString();
}

void BaseControllerTest::otherModesChooseNobody()
{
    QFETCH(QString, mode);
    QFETCH(QString, address);
    useSettings(mode, false, address);
    // Without this, a login chosen in an earlier test could open the database.
    controller->forgetLogin();
    QVERIFY(!controller->openDB());
    // No dialog appears for these modes; openDB only reports that nobody was chosen.
    QVERIFY(controller->calls.isEmpty());
    QCOMPARE(recorder->count(), 1);
    QCOMPARE(recorder->last().message, connectionError);
    QCOMPARE(recorder->last().detail, noUserChosen);
}

void BaseControllerTest::appModeThroughLoginServer()
{
    QVERIFY(startLoginServer());
    useSettings(QStringLiteral("app"), false, QStringLiteral("127.0.0.1:%1").arg(serverPort));
    // Nothing sets the port option: the address names the server's port.
    objectHelper->resetOptionValues();

    // The server refuses the first answer, and the dialog is asked again; the second answer is
    // accepted.
    controller->answers.append(dialogAnswer(QStringLiteral("ivanov"), QStringLiteral("wrong")));
    controller->answers.append(dialogAnswer(QStringLiteral("ivanov"), QStringLiteral("Ivanov-2024")));
    QVERIFY(controller->openDB());

    QCOMPARE(controller->calls.size(), 2);
    QCOMPARE(controller->calls.first().dbMode, false);
    const QStringList logins = controller->calls.first().logins;
    QVERIFY2(logins.contains(QStringLiteral("ivanov")) && logins.contains(QStringLiteral("demo")),
             qPrintable(logins.join(QLatin1Char(','))));
    // The logins offered must come sorted with case counted.
    QStringList sorted = logins;
    sorted.sort(Qt::CaseSensitive);
    QCOMPARE(logins, sorted);

    // The refused check showed its message; the accepted one gave the server's account.
    QCOMPARE(recorder->count(), 1);
    QCOMPARE(recorder->last().message, QStringLiteral("Ошибка проверки пользователя"));
    QVERIFY(recorder->last().detail.endsWith(QStringLiteral("\nИмя пользователя: ivanov")));
    const DatabaseAccount account = databaseAccount();
    const DBUtils::UserInfo chosen = controller->chosenLogin();
    QVERIFY(chosen.id != 0);
    QCOMPARE(chosen.userName, QStringLiteral("ivanov"));
    // The chosen login holds the database account the server handed out, not the name and password
    // typed.
    QCOMPARE(chosen.login, account.login);
    QCOMPARE(chosen.password, account.password);
    QVERIFY(dbUtils->isOpen());
    QCOMPARE(dbUtils->getDbUserName(), account.login);
    QVERIFY(controller->selectUser());
    QCOMPARE(dbUtils->currentUser().id, chosen.id);

    // The server has no desktop: its log says that the password was wrong (no box's text about
    // a database connection), and the password is not in it.
    QTRY_VERIFY2(QRegularExpression(QStringLiteral("User login failed \"ivanov\" [^\n]* - wrong password\n"))
                     .match(QString::fromUtf8(serverLog))
                     .hasMatch(),
                 serverLog.constData());
    QVERIFY2(!QString::fromUtf8(serverLog).contains(QStringLiteral("Ошибка соединения с базой данных"))
                 && !serverLog.contains("SystemUtils::Error message"),
             serverLog.constData());
    // Neither typed password may appear in the server's log.
    QVERIFY(!serverLog.contains("Ivanov-2024"));
    QVERIFY(!serverLog.contains("\"wrong\""));
}

void BaseControllerTest::appModeUnknownUserThenCancel()
{
    QVERIFY(startLoginServer());
    useSettings(QStringLiteral("app"), false, QStringLiteral("127.0.0.1:%1").arg(serverPort));
    // Here the port option names the server's port as well as the address.
    objectHelper->setOptionValue(portOption, serverPort);
    // Only one answer is queued. The second dialog call gets the base answer and cancels, so there
    // are two calls and openDB fails.
    controller->answers.append(dialogAnswer(QStringLiteral("nobody"), QStringLiteral("x")));
    const int savedLevel = logLevel;
    setLogLevel(1);
    StderrCapture capture;
    const bool opened = controller->openDB();
    const QString text = capture.finish();
    setLogLevel(savedLevel);
    QVERIFY(!opened);
    QCOMPARE(controller->calls.size(), 2);
    QCOMPARE(recorder->count(), 1);
    QCOMPARE(recorder->last().message, QStringLiteral("Ошибка проверки пользователя"));
    QVERIFY(recorder->last().detail.endsWith(QStringLiteral("\nИмя пользователя: nobody")));
    const QRegularExpression line(linePrefix.arg(1) + QStringLiteral("BaseController::User cancelled login$"),
                                  QRegularExpression::MultilineOption);
    QVERIFY2(line.match(text).hasMatch(), qPrintable(text));
    // The typed password is not logged.
    QVERIFY(!text.contains(QStringLiteral("\"x\"")));
}

void BaseControllerTest::appModeWithoutLoginsShowsNoDialog()
{
    // A server that knows no logins.
    FakeServer fake;
    QVERIFY(fake.start());
    // Connected after start()'s own handler, which records the request first. The users reply
    // carries no arguments, so the list of logins is empty.
    connect(&fake.server, &NetServer::ProcessCommandFromNetServer, this, [&fake](const Command &request) {
        if (request.Cmd() == LoginConstants::getUsers)
            fake.answer(request, LoginConstants::users);
    });
    useSettings(QStringLiteral("app"), false, QStringLiteral("127.0.0.1:%1").arg(fake.port()));
    objectHelper->resetOptionValues();
    // A fresh helper, so the process-wide login client, possibly bound to an earlier test's
    // address, is not used here.
    OwnUsersHelper helper;
    const int savedLevel = logLevel;
    setLogLevel(1);
    StderrCapture capture;
    const bool opened = controller->openDB();
    const QString text = capture.finish();
    setLogLevel(savedLevel);
    // Closed while the fake server and the helper still exist.
    helper.own.close(dbUtils->getLoginServerAddr());

    QVERIFY(!opened);
    QVERIFY(controller->calls.isEmpty());
    QVERIFY(!dbUtils->isOpen());
    // Only the users request was sent; with no logins no user check follows.
    QCOMPARE(fake.received.size(), 1);
    QCOMPARE(fake.received.first().Cmd(), LoginConstants::getUsers);
    // The login client said why; the controller adds no box of its own, only its log line.
    QCOMPARE(recorder->count(), 1);
    // This message comes from the login client; the controller adds only the log line checked
    // below.
    QCOMPARE(recorder->last().message, QStringLiteral("Ошибка получения списка пользователей"));
    const QRegularExpression line(
        linePrefix.arg(1) + QStringLiteral("BaseController::Can't get users when in authorization mode \"app\"$"),
        QRegularExpression::MultilineOption);
    QVERIFY2(line.match(text).hasMatch(), qPrintable(text));
}

void BaseControllerTest::appModeEndsTheServerUseOnceAfterTheAcceptedCheck()
{
    QVERIFY(startLoginServer());
    useSettings(QStringLiteral("app"), false, QStringLiteral("127.0.0.1:%1").arg(serverPort));
    objectHelper->resetOptionValues();
    OwnUsersHelper helper;
    // Two wrong passwords, then the right one, make three checks against the server.
    controller->answers.append(dialogAnswer(QStringLiteral("ivanov"), QStringLiteral("wrong")));
    controller->answers.append(dialogAnswer(QStringLiteral("ivanov"), QStringLiteral("also wrong")));
    controller->answers.append(dialogAnswer(QStringLiteral("ivanov"), QStringLiteral("Ivanov-2024")));
    const int savedLevel = logLevel;
    // Level 3 makes the users helper write its trace lines.
    setLogLevel(3);
    StderrCapture capture;
    const bool opened = controller->openDB();
    const QString text = capture.finish();
    setLogLevel(savedLevel);

    QVERIFY(opened);
    QCOMPARE(controller->calls.size(), 3);
    QCOMPARE(countMessages(*recorder, QStringLiteral("Ошибка проверки пользователя")), 2);
    // The users helper's trace lines in order: three checks, then one close.
    QStringList steps;
    // Reduces the trace lines to check and close steps, in order. Close comes once, only after the
    // accepted check.
    for (const QString &traceLine : text.split(QLatin1Char('\n'))) {
        if (traceLine.contains(QStringLiteral("UsersHelper::Check user")))
            steps << QStringLiteral("check");
        else if (traceLine.contains(QStringLiteral("UsersHelper::Close")))
            steps << QStringLiteral("close");
    }
    QCOMPARE(steps, (QStringList{QStringLiteral("check"), QStringLiteral("check"), QStringLiteral("check"),
                                 QStringLiteral("close")}));
}

int main(int argc, char **argv)
{
    // The child started by startLoginServer takes this branch and never runs the tests.
    if (argc > 1 && qstrcmp(argv[1], "--login-server") == 0)
        return runLoginServer(argc, argv);
    QCoreApplication app(argc, argv);
    BaseControllerTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_basecontroller.moc"

// The login reads the options of the user and of the system; options that could not be read are
// told (why, and that the defaults serve until the next login), never taken for options not
// stored. On PostgreSQL another session's hold on the options table stops the read at the lock
// limit, named with its holder.
void BaseControllerTest::optionsNotReadAreToldAtTheLogin_data()
{
    // held chooses how the read fails: false renames the table away, true locks it from a second
    // session.
    QTest::addColumn<bool>("held");
    QTest::newRow("the options table renamed away") << false;
    QTest::newRow("the options table held by another session") << true;
}

void BaseControllerTest::optionsNotReadAreToldAtTheLogin()
{
    QFETCH(bool, held);
    if (held && !TestSupport::isPostgresRun())
        QSKIP("PostgreSQL's table locks");
    const QString period = QStringLiteral("ПериодОбновленияНапоминаний");
    useSettings(QStringLiteral("db"), true);
    // A limit of 1 on lock waits, so the held case ends fast. The guard sets it back to 0 on every
    // exit.
    dbUtils->setLockTimeLimit(1);
    const auto restoreLimit = qScopeGuard([] { dbUtils->setLockTimeLimit(0); });
    QVERIFY(controller->openDB() && controller->selectUser());
    const quint64 user = dbUtils->currentUser().id;
    // A stored value of 77 that differs from the default, so reading the stored value and falling
    // back to the default give different results.
    QVERIFY(objectDataHelper->saveOptionsValues(user, {{period, 77}}));
    const QVariant byDefault = objectHelper->getOption(period).defaultValue;
    QVERIFY(byDefault.toInt() != 77);

    const QString holderName = QStringLiteral("options-holder");
    QSqlQuery away;
    if (held) {
        const DatabaseAccount account = databaseAccount();
        // A separate connection with application_name psql, so the expected detail can name the
        // holder's program.
        QSqlDatabase holder = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), holderName);
        holder.setHostName(host);
        holder.setPort(port);
        holder.setDatabaseName(databaseName);
        holder.setConnectOptions(QStringLiteral("application_name=psql"));
        QVERIFY2(holder.open(account.login, account.password), qPrintable(holder.lastError().text()));
        QSqlQuery hold(holder);
        // The transaction stays open, so the lock holds until letGo rolls it back.
        QVERIFY(hold.exec(QStringLiteral("BEGIN")));
        QVERIFY2(hold.exec(QStringLiteral("LOCK TABLE s_meta.t_options IN ACCESS EXCLUSIVE MODE")),
                 qPrintable(hold.lastError().text()));
    } else {
        // With the table renamed, the login's options read fails outright.
        QVERIFY(dbUtils->execQuery(QStringLiteral("ALTER TABLE s_meta.t_options RENAME TO t_options_away"), away));
    }
    bool released = false;
    // Undoes the hold or the rename exactly once. The released flag lets the explicit call at the
    // end and the scope guard both run it, whatever the order.
    const auto letGo = [&] {
        if (released)
            return;
        released = true;
        if (held) {
            {
                QSqlDatabase holder = QSqlDatabase::database(holderName, false);
                QSqlQuery(holder).exec(QStringLiteral("ROLLBACK"));
                holder.close();
            }
            QSqlDatabase::removeDatabase(holderName);
        } else {
            QSqlQuery back;
            dbUtils->execQuery(QStringLiteral("ALTER TABLE s_meta.t_options_away RENAME TO t_options"), back);
        }
    };
    const auto release = qScopeGuard(letGo);
    // Reopened after the hold or rename, so the failure happens in selectUser's options read.
    QVERIFY(controller->openDB());
    QElapsedTimer timer;
    timer.start();
    // Only messages from the login below are counted.
    recorder->clear();
    QVERIFY(controller->selectUser());
    // The read must stop at the lock limit rather than wait for the holder.
    QVERIFY2(timer.elapsed() < 4000, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(dbUtils->currentUser().id != 0);
    // The login still succeeds, and exactly one error tells that the options were not read.
    QCOMPARE(recorder->count(MessageSink::Error), 1);
    QCOMPARE(recorder->last().message, QStringLiteral("Параметры не прочитаны из базы данных"));
    QCOMPARE(recorder->last().hint, QStringLiteral("До следующего входа программа работает со значениями параметров по "
                                                   "умолчанию, а не с сохраненными."));
    if (held)
        QVERIFY2(recorder->last().detail.startsWith(QStringLiteral("Таблица «t_options» занята: её держит сеанс "
                                                                   "пользователя «%1» (программа «psql»")
                                                        .arg(databaseAccount().login)),
                 qPrintable(recorder->last().detail));
    else
        QVERIFY2(recorder->last().detail.contains(QStringLiteral("t_options")), qPrintable(recorder->last().detail));
    // Until the next login the option keeps its default, not the stored 77.
    QCOMPARE(objectHelper->getOptionValue(period), byDefault);

    // Once they can be read, the next login reads them.
    letGo();
    QVERIFY(controller->openDB());
    recorder->clear();
    QVERIFY(controller->selectUser());
    QCOMPARE(recorder->count(), 0);
    // The stored 77 is read again once the table is back.
    QCOMPARE(objectHelper->getOptionValue(period).toInt(), 77);
    // Saving an empty value clears the stored option without any message.
    QVERIFY(objectDataHelper->saveOptionsValues(user, {{period, QVariant()}}));
    QCOMPARE(recorder->count(), 0);
}
