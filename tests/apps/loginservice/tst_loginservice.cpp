// The login-server service in the foreground: it answers a login client on loopback with and
// without a log file of the system settings, handing out its account for clients, stops cleanly
// on SIGTERM, ends with an error instead of reporting a start when it cannot log in or would hand
// out its own account, and holds under hostile peers: floods of failed logins from many
// addresses, many connections, unfinished huge frames. Installed under a prefix, the units of the
// services start the programs of that install.
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <QTcpServer>
#include <QTcpSocket>

#include <csignal>

#include "programsettings.h"
#include "testsupport.h"
#include "applicationconstants.h"
#include "dbloginserverbasecontroller.h"
#include "dbutils.h"
#include "demodatabase.h"
#include "loginclient.h"
#include "messagerecorder.h"
#include "nettesthelpers.h"
#include "objectdatahelper.h"
#include "objecthelper.h"

namespace {

const QString portOption = QStringLiteral("ПортСервераАвторизации");
const QString clientAccount = QStringLiteral("kuznetsova");
const QString clientPassword = QStringLiteral("Kuznetsova-2024");

// The service's environment with its system-scope settings in a folder of the test (the
// first folder of XDG_CONFIG_DIRS), naming the given log file.
QProcessEnvironment systemSettingsEnvironment(const QTemporaryDir &dir, const QString &logPath)
{
    ProgramSettings system(dir.filePath(QStringLiteral("etc/%1/%2.conf")
                                      .arg(ApplicationConstants::organizationName,
                                           ApplicationConstants::applicationName)));
    system.setValue(QStringLiteral("System/loginServerLogPath"), logPath);
    system.sync();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_DIRS"), dir.filePath(QStringLiteral("etc")));
    return env;
}

// What a user typed into the login dialog.
DBUtils::UserInfo typed(const QString &login, const QString &password)
{
    DBUtils::UserInfo info;
    info.userName = login;
    info.password = password;
    return info;
}

// The account for clients in the settings the service reads, with its password file.
void writeClientAccount()
{
    ProgramSettings settings;
    settings.setValue(QStringLiteral("LoginServer/") + DBLoginServerBaseController::keyClientUserName, clientAccount);
    settings.sync();
    QFile file(DBLoginServerBaseController::clientPasswordFilePath(ApplicationConstants::organizationName,
                                                                   ApplicationConstants::applicationName));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    file.write(clientPassword.toUtf8() + '\n');
}

QString readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

} // namespace

class LoginServiceTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void answersLoginClientAndStopsOnTerm_data();
    void answersLoginClientAndStopsOnTerm();
    void failedLoginEndsTheService_data();
    void failedLoginEndsTheService();
    void holdsUnderHostileInput_data();
    void holdsUnderHostileInput();
    void unitRunsAsTheAccountTheSystemUserFileMakes();
    void installedUnitsStartTheProgramsOfTheirInstall();

private:
    bool waitListening(QProcess &service) const;

    DBLoginServerBaseController *helpers = nullptr;
    QTemporaryDir databaseDir;
    int port = 0;
};

void LoginServiceTest::initTestCase()
{
    // The controller brings the process-wide helpers that make the database here.
    helpers = new DBLoginServerBaseController(ApplicationConstants::version, ApplicationConstants::secondVersion,
                                              ApplicationConstants::organizationName,
                                              ApplicationConstants::applicationName, QStringLiteral("s_content_meta"));
    MessageRecorder recorder;
    port = TestSupport::freePort();
    QString error;
    QVERIFY2(DemoDatabase::createSqliteFile(databaseDir.filePath(QStringLiteral("vespera.sqlite")), error),
             qPrintable(error));
    QVERIFY(objectDataHelper->saveOptionsValues(0, {{portOption, port}}));
    dbUtils->closeDB();
    // The service reads the same user settings as this test: it runs with its environment.
    QVERIFY(dbUtils->saveSettings(ApplicationConstants::organizationName, ApplicationConstants::applicationName));
    QVERIFY(DBUtils::saveDbPassword(ApplicationConstants::organizationName, ApplicationConstants::applicationName,
                                    QStringLiteral("demo")));
    // The account the service hands its checked clients: a user's, never its own.
    writeClientAccount();
    objectHelper->setOptionValue(portOption, port);
}

void LoginServiceTest::cleanupTestCase()
{
    delete helpers;
}

bool LoginServiceTest::waitListening(QProcess &service) const
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 15000 && service.state() == QProcess::Running) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, quint16(port));
        if (probe.waitForConnected(200)) {
            probe.disconnectFromHost();
            return true;
        }
        QTest::qWait(100);
    }
    return false;
}

void LoginServiceTest::answersLoginClientAndStopsOnTerm_data()
{
    QTest::addColumn<bool>("withLogFile");
    QTest::newRow("no log file") << false;
    QTest::newRow("log file of the system settings") << true;
}

void LoginServiceTest::answersLoginClientAndStopsOnTerm()
{
    QFETCH(bool, withLogFile);
    QTemporaryDir dir;
    const QString logPath = dir.filePath(QStringLiteral("loginservice.log"));
    QProcess service;
    if (withLogFile)
        service.setProcessEnvironment(systemSettingsEnvironment(dir, logPath));
    service.start(TestSupport::buildPath(VN_LOGINSERVICE_PROGRAM), QStringList());
    QVERIFY2(service.waitForStarted(5000), qPrintable(service.errorString()));
    QVERIFY2(waitListening(service), service.readAllStandardError().constData());

    {
        MessageRecorder recorder;
        LoginClient client;
        client.setTimeoutSeconds(5);
        QVERIFY(client.init(QStringLiteral("127.0.0.1:%1").arg(port)));
        QVERIFY(client.waitConnection());
        const QStringList users = client.getUsers();
        QVERIFY2(users.contains(QStringLiteral("ivanov")), qPrintable(users.join(QLatin1Char(','))));
        DBUtils::UserInfo asked;
        asked.userName = QStringLiteral("ivanov");
        asked.password = QStringLiteral("Ivanov-2024");
        const DBUtils::UserInfo user = client.checkUser(asked, QStringLiteral("app"));
        QVERIFY(user.id != 0);
        QCOMPARE(user.userName, QStringLiteral("ivanov"));
        QCOMPARE(user.login, clientAccount);
        QCOMPARE(user.password, clientPassword);
        asked.password = QStringLiteral("wrong");
        QCOMPARE(client.checkUser(asked, QStringLiteral("app")).id, quint64(0));
        client.destroy();
    }

    ::kill(pid_t(service.processId()), SIGTERM);
    QVERIFY(service.waitForFinished(10000));
    QCOMPARE(service.exitStatus(), QProcess::NormalExit);
    QCOMPARE(service.exitCode(), 0);

    const QString errors = QString::fromUtf8(service.readAllStandardError());
    if (withLogFile) {
        QVERIFY(QFile::exists(logPath));
        const QString log = readFile(logPath);
        // Whole lines in the trace format of every program: the quoted time and level, then
        // the event.
        const QStringList events = {QStringLiteral("DBLoginServerService::starting..."),
                                    QStringLiteral("DBLoginServerService::started"),
                                    QStringLiteral("DBLoginServerService::stopping..."),
                                    QStringLiteral("DBLoginServerService::stopped")};
        int at = 0;
        for (const QString &event : events) {
            const QRegularExpression line(
                QStringLiteral("^\"\\d\\d\\.\\d\\d\\.\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} \\[3\\]\" %1$")
                    .arg(QRegularExpression::escape(event)),
                QRegularExpression::MultilineOption);
            const QRegularExpressionMatch found = line.match(log, at);
            QVERIFY2(found.hasMatch(),
                     qPrintable(event + QStringLiteral(" missing, out of order or not a trace line in:\n") + log));
            at = found.capturedEnd();
        }
    } else {
        // The default level writes no trace lines and no file.
        QVERIFY2(!errors.contains(QStringLiteral("DBLoginServerService::")), qPrintable(errors));
        QVERIFY(!QFile::exists(logPath));
    }
}

void LoginServiceTest::holdsUnderHostileInput_data()
{
    QTest::addColumn<QString>("attack");
    QTest::addColumn<int>("taken");
    QTest::newRow("failed logins of made-up names from many addresses") << "failures" << 70;
    QTest::newRow("many connections from one address") << "one address" << 16;
    QTest::newRow("connections from many addresses fill the server") << "many addresses" << 64;
    QTest::newRow("unfinished huge frames") << "frames" << 2;
}

void LoginServiceTest::holdsUnderHostileInput()
{
    QFETCH(QString, attack);
    QFETCH(int, taken);
    // Limits scaled down so that a flood takes a moment: 64 connections (16 per address, as in
    // production), 4 MiB for unfinished frames, 50 failure records of made-up logins.
    {
        ProgramSettings settings;
        settings.setValue(QStringLiteral("Network/maxConnections"), 64);
        settings.setValue(QStringLiteral("Network/unfinishedFramesBudget"), 4 * 1024 * 1024);
        settings.setValue(QStringLiteral("LoginServer/maxFailureRecords"), 50);
        settings.setValue(QStringLiteral("LoginServer/firstDelayMs"), 60000);
        settings.setValue(QStringLiteral("LoginServer/maxDelayMs"), 60000);
        settings.setValue(QStringLiteral("LoginServer/maxAnswerDelayMs"), 100);
    }
    QTemporaryDir dir;
    const QString logPath = dir.filePath(QStringLiteral("loginservice.log"));
    QProcess service;
    service.setProcessEnvironment(systemSettingsEnvironment(dir, logPath));
    service.start(TestSupport::buildPath(VN_LOGINSERVICE_PROGRAM), QStringList());
    QVERIFY2(service.waitForStarted(5000), qPrintable(service.errorString()));
    QVERIFY2(waitListening(service), service.readAllStandardError().constData());
    {
        ProgramSettings settings;
        settings.remove(QStringLiteral("Network"));
        for (const char *key : {"maxFailureRecords", "firstDelayMs", "maxDelayMs", "maxAnswerDelayMs"})
            settings.remove(QStringLiteral("LoginServer/") + QLatin1String(key));
    }

    MessageRecorder recorder;
    if (attack == QLatin1String("failures")) {
        // Guesses at a login that exists: it waits for a minute after the fourth.
        LoginClient guesser;
        guesser.setTimeoutSeconds(5);
        QVERIFY(guesser.init(QStringLiteral("127.0.0.1:%1").arg(port)));
        QVERIFY(guesser.waitConnection());
        for (int i = 0; i < 4; ++i)
            QCOMPARE(guesser.checkUser(typed(QStringLiteral("petrova"), QStringLiteral("Guess-%1").arg(i)),
                                       QStringLiteral("app")).id,
                     quint64(0));
        guesser.destroy();
    }

    // The hostile peers, each from an address of its own range on loopback.
    std::vector<std::unique_ptr<QTcpSocket>> held;
    int accepted = 0;
    if (attack == QLatin1String("failures")) {
        // Nine failures per address, under its limit, each for a login nobody has.
        for (int a = 0; a < 70; ++a) {
            const QString name = QStringLiteral("flood%1").arg(a);
            auto socket = registeredFrom(QStringLiteral("127.1.0.%1").arg(a + 1), quint16(port), name);
            if (!socket)
                continue;
            ++accepted;
            for (int i = 0; i < 9; ++i) {
                Command request(name, QStringLiteral("LoginServer"), QStringLiteral("0"), QStringLiteral("MSG"),
                                QStringLiteral("CheckUser"));
                request.AddArgument(QStringLiteral("AppName"), QStringLiteral("made-up-%1-%2").arg(a).arg(i));
                request.AddArgument(QStringLiteral("Password"), QStringLiteral("x"));
                request.AddArgument(QStringLiteral("ModeAuthorization"), QStringLiteral("app"));
                socket->write(rawFrame(request.ToXmlUtf8()));
            }
            for (int i = 0; i < 9; ++i) {
                Command answer;
                QVERIFY(readRawFrame(socket.get(), &answer));
                QCOMPARE(answer.ArgumentsCount(), 0);
            }
        }
    } else if (attack == QLatin1String("one address") || attack == QLatin1String("many addresses")) {
        const int addresses = attack == QLatin1String("one address") ? 1 : 4;
        for (int a = 0; a < addresses; ++a)
            for (int i = 0; i < 20; ++i)
                if (auto socket = registeredFrom(QStringLiteral("127.2.%1.1").arg(a), quint16(port),
                                                 QStringLiteral("idle%1-%2").arg(a).arg(i))) {
                    ++accepted;
                    held.push_back(std::move(socket));
                }
    } else {
        // Frames of 2 MiB of which 1 MiB comes, and never the rest.
        for (int a = 0; a < 8; ++a) {
            auto socket = registeredFrom(QStringLiteral("127.3.0.%1").arg(a + 1), quint16(port),
                                         QStringLiteral("huge%1").arg(a));
            QVERIFY(socket);
            socket->write(lengthPrefix(2 * 1024 * 1024) + QByteArray(1024 * 1024, 'x'));
            QVERIFY(socket->waitForBytesWritten(5000));
            QTest::qWait(100);
            held.push_back(std::move(socket));
        }
        for (auto &socket : held)
            accepted += socket->state() == QAbstractSocket::ConnectedState ? 1 : 0;
    }
    QCOMPARE(accepted, taken);

    // A user who comes now logs in, a waiting login keeps waiting, the service lives.
    LoginClient client;
    client.setTimeoutSeconds(5);
    QVERIFY(client.init(QStringLiteral("127.0.0.1:%1").arg(port)));
    QVERIFY(client.waitConnection());
    const DBUtils::UserInfo user =
        client.checkUser(typed(QStringLiteral("ivanov"), QStringLiteral("Ivanov-2024")), QStringLiteral("app"));
    QVERIFY(user.id != 0);
    QCOMPARE(user.login, clientAccount);
    // A user of one organisation and the administrator alike.
    for (const auto &login : {qMakePair(QStringLiteral("kuznetsova"), QStringLiteral("Kuznetsova-2024")),
                              qMakePair(QStringLiteral("demo"), QStringLiteral("demo"))})
        QVERIFY(client.checkUser(typed(login.first, login.second), QStringLiteral("app")).id != 0);
    if (attack == QLatin1String("failures"))
        QCOMPARE(client.checkUser(typed(QStringLiteral("petrova"), QStringLiteral("Petrova-2024")),
                                  QStringLiteral("app")).id,
                 quint64(0));
    client.destroy();
    QCOMPARE(service.state(), QProcess::Running);
    held.clear();
    ::kill(pid_t(service.processId()), SIGTERM);
    QVERIFY(service.waitForFinished(10000));
    QCOMPARE(service.exitCode(), 0);

    // The log keeps its history: the start, the summed-up flood, the end.
    const QString log = readFile(logPath);
    QVERIFY(!QFile::exists(logPath + QStringLiteral(".1")));
    QVERIFY2(log.contains(QStringLiteral("DBLoginServerService::started")), qPrintable(log));
    QVERIFY2(log.contains(QStringLiteral("DBLoginServerService::stopped")), qPrintable(log));
    if (attack == QLatin1String("failures")) {
        // Every failure and refusal of a login is a line or counted in one; the failures of the
        // login that exists are lines, each of them, and so is its refusal while it waits.
        const int userFailures = log.count(QStringLiteral("LoginServer::User login failed \"petrova\""));
        QCOMPARE(userFailures, 4);
        // Each says that the password was wrong; no line tells of a database connection, nor
        // a line of each made-up login besides the server's own.
        QCOMPARE(log.count(QRegularExpression(QStringLiteral("User login failed \"petrova\" [^\n]* - wrong password\n"))),
                 4);
        QVERIFY2(!log.contains(QStringLiteral("Ошибка соединения с базой данных"))
                     && !log.contains(QStringLiteral("Не найден пользователь")),
                 qPrintable(log.left(4000)));
        const int userRefusals = log.count(QStringLiteral("LoginServer::User login refused while failures wait \"petrova\""));
        QCOMPARE(userRefusals, 1);
        const int written = userFailures + userRefusals + log.count(QStringLiteral("LoginServer::Login failed"))
                            + log.count(QStringLiteral("LoginServer::Login refused"));
        int leftOut = 0;
        QRegularExpressionMatchIterator counts =
            QRegularExpression(QStringLiteral("Log flood: (\\d+) lines of \"LoginServer::Login\" left out")).globalMatch(log);
        while (counts.hasNext())
            leftOut += counts.next().captured(1).toInt();
        QVERIFY2(written <= 60 && leftOut > 0, qPrintable(log));
        QCOMPARE(written + leftOut, 4 + 70 * 9 + 1);
    }
}

void LoginServiceTest::failedLoginEndsTheService_data()
{
    QTest::addColumn<bool>("ownAccountForClients");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a home folder without settings: it cannot log in") << false << "No database settings";
    QTest::newRow("its own account for clients")
        << true << "Client account refused: the client account \"demo\" is the login server's own account";
}

void LoginServiceTest::failedLoginEndsTheService()
{
    QFETCH(bool, ownAccountForClients);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString logPath = dir.filePath(QStringLiteral("loginservice.log"));
    QDir(dir.path()).mkpath(QStringLiteral("home/.config"));
    if (ownAccountForClients) {
        // The test's own settings and password files, but the account for clients is the
        // service's own.
        const QString from = QFileInfo(ProgramSettings().fileName()).absolutePath();
        const QString to = dir.filePath(QStringLiteral("home/.config/") + ApplicationConstants::organizationName);
        QVERIFY(QDir().mkpath(to));
        for (const QString &name : QDir(from).entryList(QDir::Files))
            QVERIFY(QFile::copy(from + QLatin1Char('/') + name, to + QLatin1Char('/') + name));
        ProgramSettings copy(to + QLatin1Char('/') + ApplicationConstants::applicationName + QStringLiteral(".conf"));
        copy.setValue(QStringLiteral("LoginServer/") + DBLoginServerBaseController::keyClientUserName,
                      QStringLiteral("demo"));
        copy.sync();
        QFile password(to + QLatin1Char('/') + ApplicationConstants::applicationName + QStringLiteral(".client.password"));
        QVERIFY(password.open(QIODevice::WriteOnly | QIODevice::Truncate));
        password.write("demo\n");
    }
    QProcessEnvironment env = systemSettingsEnvironment(dir, logPath);
    env.insert(QStringLiteral("HOME"), dir.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("home/.config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("home/.local/share")));

    QProcess service;
    service.setProcessEnvironment(env);
    service.start(TestSupport::buildPath(VN_LOGINSERVICE_PROGRAM), QStringList());
    QVERIFY2(service.waitForStarted(5000), qPrintable(service.errorString()));
    QVERIFY(service.waitForFinished(15000));
    QCOMPARE(service.exitStatus(), QProcess::NormalExit);
    QCOMPARE(service.exitCode(), 1);

    const QString log = readFile(logPath);
    QVERIFY2(log.contains(QStringLiteral("DBLoginServerService::starting...")), qPrintable(log));
    // The failures are level-1 trace lines: the controller's reason, then the service's end.
    const QRegularExpression failed(
        QStringLiteral("^\"[^\"]+ \\[1\\]\" DBLoginServerBaseController::.+\n"
                       "\"[^\"]+ \\[1\\]\" DBLoginServerService::start failed: the login server is not running$"),
        QRegularExpression::MultilineOption);
    QVERIFY2(failed.match(log).hasMatch(), qPrintable(log));
    QVERIFY2(log.contains(QStringLiteral("DBLoginServerBaseController::") + reason), qPrintable(log));
    QVERIFY2(!log.contains(QStringLiteral("DBLoginServerService::started")), qPrintable(log));
}

// The services' units as "cmake --install --prefix" installs them into a folder of the test, once
// for the test; the prefix, empty when the install failed.
QString installedPrefix()
{
    static QTemporaryDir dir;
    static bool installed = false;
    const QString prefix = dir.filePath(QStringLiteral("prefix"));
    if (!installed) {
        QProcess install;
        install.setProcessChannelMode(QProcess::MergedChannels);
        install.start(TestSupport::buildPath(VN_CMAKE_PROGRAM),
                      {QStringLiteral("--install"), TestSupport::buildPath(VN_BUILD_ROOT), QStringLiteral("--prefix"), prefix,
                       QStringLiteral("--component"), QStringLiteral("units")});
        installed = install.waitForFinished(60000) && install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0;
        if (!installed)
            qWarning().noquote() << "install failed:" << install.readAll();
    }
    return installed ? prefix : QString();
}

void LoginServiceTest::installedUnitsStartTheProgramsOfTheirInstall()
{
    const QString prefix = installedPrefix();
    QVERIFY(!prefix.isEmpty());
    for (const QString &program : {QStringLiteral("loginservice"), QStringLiteral("maildaemon")}) {
        const QString unit = readFile(prefix + QStringLiteral("/lib/systemd/system/vespera-%1.service").arg(program));
        QVERIFY2(!unit.isEmpty(), qPrintable(program));
        const QRegularExpression start(QStringLiteral("^ExecStart=(.*)$"), QRegularExpression::MultilineOption);
        QCOMPARE(start.match(unit).captured(1), prefix + QStringLiteral("/bin/") + program);
    }
}

void LoginServiceTest::unitRunsAsTheAccountTheSystemUserFileMakes()
{
    const QString prefix = installedPrefix();
    QVERIFY(!prefix.isEmpty());
    const QString unit = readFile(prefix + QStringLiteral("/lib/systemd/system/vespera-loginservice.service"));
    QVERIFY(!unit.isEmpty());
    const QString accounts = readFile(TestSupport::buildPath(VN_LOGINSERVICE_SYSUSERS));
    QVERIFY2(!accounts.isEmpty(), VN_LOGINSERVICE_SYSUSERS);
    const QRegularExpression userLine(QStringLiteral("^User=(\\S+)$"), QRegularExpression::MultilineOption);
    const QRegularExpression groupLine(QStringLiteral("^Group=(\\S+)$"), QRegularExpression::MultilineOption);
    const QString user = userLine.match(unit).captured(1);
    const QString group = groupLine.match(unit).captured(1);
    QVERIFY(!user.isEmpty());
    QVERIFY(!group.isEmpty());
    // A "u" line makes the user and a group of its name.
    QVERIFY2(accounts.contains(QRegularExpression(QStringLiteral("^u %1 ").arg(QRegularExpression::escape(user)),
                                                  QRegularExpression::MultilineOption)),
             qPrintable(accounts));
    QCOMPARE(group, user);

    const QString sysusers = QStandardPaths::findExecutable(QStringLiteral("systemd-sysusers"));
    const QString analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
    if (sysusers.isEmpty() && analyze.isEmpty())
        QSKIP("systemd-sysusers and systemd-analyze are not installed: only the texts were checked");
    QTemporaryDir dir;
    if (!sysusers.isEmpty()) {
        // A dry run on an empty root: the file is read as systemd reads it, nothing is written.
        QDir(dir.path()).mkpath(QStringLiteral("root/etc"));
        QProcess run;
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(sysusers, {QStringLiteral("--dry-run"), QStringLiteral("--root=") + dir.filePath(QStringLiteral("root")),
                             TestSupport::buildPath(VN_LOGINSERVICE_SYSUSERS)});
        QVERIFY(run.waitForFinished(10000));
        const QString out = QString::fromUtf8(run.readAll());
        QVERIFY2(run.exitCode() == 0, qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("Creating user '%1'").arg(user)), qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("Creating group '%1'").arg(group)), qPrintable(out));
        QVERIFY2(!out.contains(QStringLiteral(".conf:")), qPrintable(out));
    }
    if (!analyze.isEmpty()) {
        // The unit as installed, but starting the program of this build: verify checks that
        // the program exists.
        const QString copy = dir.filePath(QStringLiteral("vespera-loginservice.service"));
        QString text = unit;
        text.replace(QRegularExpression(QStringLiteral("^ExecStart=\\S+"), QRegularExpression::MultilineOption),
                     QStringLiteral("ExecStart=") + TestSupport::buildPath(VN_LOGINSERVICE_PROGRAM));
        QFile file(copy);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
        file.close();
        QProcess run;
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(analyze, {QStringLiteral("verify"), copy});
        QVERIFY(run.waitForFinished(20000));
        // Warnings (an unknown key, a bad value) do not change the exit code; they are output.
        const QString out = QString::fromUtf8(run.readAll()).trimmed();
        QVERIFY2(run.exitCode() == 0 && out.isEmpty(), qPrintable(out));
    }
}

QTEST_MAIN(LoginServiceTest)
#include "tst_loginservice.moc"
