// The client program in "app" mode with the login-server service: both real programs run, the
// service in the foreground on a free loopback port over a test database, the client with
// settings that name the service and no database account of its own. A stand-in user (the
// loginanswerer plugin) answers the client's login dialog; the client logs in with the account
// the service hands out, and a wrong password is refused. A password file that the client does
// not take (others may read it, or it is missing) is told as such, with the file named.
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
#include "messagerecorder.h"
#include "objectdatahelper.h"
#include "objecthelper.h"

namespace {

const QString portOption = QStringLiteral("ПортСервераАвторизации");
const QString appUser = QStringLiteral("ivanov");
const QString appPassword = QStringLiteral("Ivanov-2024");
const QString clientAccount = QStringLiteral("kuznetsova");
const QString clientPassword = QStringLiteral("Kuznetsova-2024");

QStringList readLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringList();
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

int indexOfLine(const QStringList &lines, const QString &start)
{
    for (int i = 0; i < lines.size(); ++i)
        if (lines.at(i).startsWith(start))
            return i;
    return -1;
}

} // namespace

class ClientAppLoginTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void logsInThroughTheLoginService_data();
    void logsInThroughTheLoginService();
    void passwordFileNotTakenIsToldWhy_data();
    void passwordFileNotTakenIsToldWhy();

private:
    // The environment of a client whose home folder holds only settings of the login mode
    // given ("app" names the service, "db" the database account of the settings).
    QProcessEnvironment clientEnvironment(const QString &home, const QString &answers, const QString &log,
                                          const QString &mode = QStringLiteral("app")) const;

    DBLoginServerBaseController *helpers = nullptr;
    QTemporaryDir databaseDir;
    QString databaseName;
    QProcess service;
    int port = 0;
};

void ClientAppLoginTest::initTestCase()
{
    // The controller brings the process-wide helpers that make the database here.
    helpers = new DBLoginServerBaseController(ApplicationConstants::version, ApplicationConstants::secondVersion,
                                              ApplicationConstants::organizationName,
                                              ApplicationConstants::applicationName, QStringLiteral("s_content_meta"));
    MessageRecorder recorder;
    port = TestSupport::freePort();
    QVERIFY(port > 0);
    databaseName = databaseDir.filePath(QStringLiteral("vespera.sqlite"));
    QString error;
    QVERIFY2(DemoDatabase::createSqliteFile(databaseName, error), qPrintable(error));
    QVERIFY(objectDataHelper->saveOptionsValues(0, {{portOption, port}}));
    dbUtils->closeDB();
    // The service runs with this test's own home folder: its settings and password file.
    QVERIFY(dbUtils->saveSettings(ApplicationConstants::organizationName, ApplicationConstants::applicationName));
    QVERIFY(DBUtils::saveDbPassword(ApplicationConstants::organizationName, ApplicationConstants::applicationName,
                                    QStringLiteral("demo")));
    // The account the service hands its clients: a user's (on SQLite one of the dictionary).
    {
        ProgramSettings settings;
        settings.setValue(QStringLiteral("LoginServer/") + DBLoginServerBaseController::keyClientUserName, clientAccount);
    }
    QFile clientPasswordFile(DBLoginServerBaseController::clientPasswordFilePath(ApplicationConstants::organizationName,
                                                                                 ApplicationConstants::applicationName));
    QVERIFY(clientPasswordFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QVERIFY(clientPasswordFile.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    clientPasswordFile.write(clientPassword.toUtf8() + '\n');
    clientPasswordFile.close();

    service.start(TestSupport::buildPath(VN_LOGINSERVICE_PROGRAM), QStringList());
    QVERIFY2(service.waitForStarted(5000), qPrintable(service.errorString()));
    QElapsedTimer timer;
    timer.start();
    bool listening = false;
    while (!listening && timer.elapsed() < 15000 && service.state() == QProcess::Running) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, quint16(port));
        listening = probe.waitForConnected(200);
        if (!listening)
            QTest::qWait(100);
    }
    QVERIFY2(listening, service.readAllStandardError().constData());
}

void ClientAppLoginTest::cleanupTestCase()
{
    if (service.state() == QProcess::Running) {
        ::kill(pid_t(service.processId()), SIGTERM);
        QVERIFY(service.waitForFinished(10000));
        QCOMPARE(service.exitStatus(), QProcess::NormalExit);
        QCOMPARE(service.exitCode(), 0);
    }
    delete helpers;
}

QProcessEnvironment ClientAppLoginTest::clientEnvironment(const QString &home, const QString &answers,
                                                          const QString &log, const QString &mode) const
{
    QProcessEnvironment env = TestSupport::userEnvironment(home);
    env.remove(QStringLiteral("VN_DB_PASSWORD"));
    env.insert(QStringLiteral("QT_PLUGIN_PATH"), TestSupport::buildPath(VN_ANSWERER_PLUGIN_PATH));
    env.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("loginanswerer"));
    env.insert(QStringLiteral("VN_ANSWER_LOGINS"), answers);
    env.insert(QStringLiteral("VN_ANSWER_LOG"), log);

    // The same database as the service, no account and no password: "app" mode asks the service.
    ProgramSettings settings(home + QStringLiteral("/.config/%1/%2.conf")
                                  .arg(ApplicationConstants::organizationName, ApplicationConstants::applicationName));
    settings.beginGroup(QStringLiteral("Database"));
    settings.setValue(QStringLiteral("Driver"), QStringLiteral("QSQLITE"));
    settings.setValue(QStringLiteral("DatabaseName"), databaseName);
    settings.setValue(QStringLiteral("Host"), QStringLiteral("localhost"));
    settings.setValue(QStringLiteral("Port"), 1);
    settings.setValue(QStringLiteral("UserName"), mode == QLatin1String("db") ? QStringLiteral("demo") : QString());
    settings.setValue(QStringLiteral("ModeAuthorization"), mode);
    settings.setValue(QStringLiteral("LoginServerAddr"), QStringLiteral("127.0.0.1:%1").arg(port));
    settings.endGroup();
    settings.sync();
    return env;
}

void ClientAppLoginTest::logsInThroughTheLoginService_data()
{
    QTest::addColumn<QString>("answers");
    QTest::addColumn<bool>("refusedFirst");
    QTest::addColumn<bool>("logsIn");
    const QString right = appUser + QLatin1Char(':') + appPassword;
    const QString wrong = appUser + QStringLiteral(":wrong");
    QTest::newRow("right password") << right << false << true;
    QTest::newRow("wrong password, then the right one") << wrong + QLatin1Char(';') + right << true << true;
    QTest::newRow("wrong password, then cancel") << wrong << true << false;
}

void ClientAppLoginTest::logsInThroughTheLoginService()
{
    QFETCH(QString, answers);
    QFETCH(bool, refusedFirst);
    QFETCH(bool, logsIn);
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString log = home.filePath(QStringLiteral("answers.log"));

    QProcess client;
    client.setProcessEnvironment(clientEnvironment(home.filePath(QStringLiteral("home")), answers, log));
    client.start(TestSupport::buildPath(VN_CLIENT_PROGRAM), QStringList());
    QVERIFY2(client.waitForStarted(5000), qPrintable(client.errorString()));
    if (logsIn) {
        QTRY_VERIFY_WITH_TIMEOUT(indexOfLine(readLines(log), QStringLiteral("window: ")) >= 0
                                     || client.state() == QProcess::NotRunning,
                                 30000);
    } else {
        QVERIFY(client.waitForFinished(30000));
    }
    const QStringList lines = readLines(log);
    const QString seen = lines.join(QLatin1Char('\n')) + QLatin1Char('\n') + QString::fromUtf8(client.readAllStandardError());

    // The dialog offered the logins the service read from the users dictionary.
    const int dialog = indexOfLine(lines, QStringLiteral("login dialog: "));
    QVERIFY2(dialog >= 0, qPrintable(seen));
    QVERIFY2(lines.at(dialog).split(QStringLiteral(": ")).value(1).split(QLatin1Char(',')).contains(appUser),
             qPrintable(seen));
    const int refusal = indexOfLine(lines, QStringLiteral("message: Ошибка проверки пользователя"));
    // The first dialog comes with the first login; after a refusal, with the one the user chose.
    QStringList shown;
    for (const QString &line : lines)
        if (line.startsWith(QStringLiteral("login dialog shows: ")))
            shown << line.mid(20);
    QCOMPARE(shown.value(0), QStringLiteral("demo"));
    if (refusedFirst)
        QCOMPARE(shown.value(1), appUser);
    const int window = indexOfLine(lines, QStringLiteral("window: "));
    QCOMPARE(refusal >= 0, refusedFirst);
    if (logsIn) {
        QVERIFY2(window >= 0, qPrintable(seen));
        QVERIFY2(refusal < window, qPrintable(seen));
        // Russian dates and Qt's own dialogs, although the test runs it under the C locale.
        QVERIFY2(lines.contains(QStringLiteral("language: ru_RU, Отмена")), qPrintable(seen));
        // The main window belongs to the user the service checked.
        QVERIFY2(lines.at(window).endsWith(QStringLiteral(" - ") + appUser), qPrintable(seen));
        QCOMPARE(client.state(), QProcess::Running);
        ::kill(pid_t(client.processId()), SIGTERM);
        QVERIFY(client.waitForFinished(10000));
    } else {
        QVERIFY2(window < 0, qPrintable(seen));
        QVERIFY2(indexOfLine(lines, QStringLiteral("login dialog: cancelled")) > refusal, qPrintable(seen));
        QCOMPARE(client.exitStatus(), QProcess::NormalExit);
        QCOMPARE(client.exitCode(), 1);
    }
    TestSupport::removeLeftoverSegments(home.filePath(QStringLiteral("home/tmp")));
    // Nothing of the service's account reached the client's settings.
    QFile settings(home.filePath(QStringLiteral("home/.config/%1/%2.conf")
                                     .arg(ApplicationConstants::organizationName,
                                          ApplicationConstants::applicationName)));
    QVERIFY(settings.open(QIODevice::ReadOnly));
    QVERIFY(!QString::fromUtf8(settings.readAll()).contains(QStringLiteral("Password"), Qt::CaseInsensitive));
    QVERIFY(service.state() == QProcess::Running);
}

void ClientAppLoginTest::passwordFileNotTakenIsToldWhy_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("permissions");
    QTest::addColumn<QString>("reason");
    const int ownerOnly = int(QFile::ReadOwner | QFile::WriteOwner);
    const int othersRead = ownerOnly | int(QFile::ReadGroup | QFile::ReadOther);
    const QString shared = QStringLiteral("его могут читать или изменять другие пользователи. Сделайте его "
                                          "доступным только себе: chmod 600");
    QTest::newRow("--db-password-file= that others may read") << "petrova.pass" << othersRead << shared;
    QTest::newRow("--db-password-file= that is missing") << "missing.pass" << ownerOnly << "не найден";
    QTest::newRow("the settings' password file that others may read")
        << "" << othersRead << shared;
}

void ClientAppLoginTest::passwordFileNotTakenIsToldWhy()
{
    QFETCH(QString, file);
    QFETCH(int, permissions);
    QFETCH(QString, reason);
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString log = home.filePath(QStringLiteral("answers.log"));
    const QProcessEnvironment env = clientEnvironment(home.filePath(QStringLiteral("home")), QString(), log,
                                                      QStringLiteral("db"));
    // The settings' own password file holds the demo account's password; a file named on the
    // command line, petrova's.
    const QString settingsPassword = home.filePath(QStringLiteral("home/.config/%1/%2.password")
                                                       .arg(ApplicationConstants::organizationName,
                                                            ApplicationConstants::applicationName));
    const auto write = [](const QString &path, const QByteArray &text, int mode) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(text) == text.size() && f.setPermissions(QFile::Permissions(mode));
    };
    QStringList arguments;
    QString named = settingsPassword;
    if (file.isEmpty()) {
        QVERIFY(write(settingsPassword, "demo\n", permissions));
    } else {
        QVERIFY(write(settingsPassword, "demo\n", int(QFile::ReadOwner | QFile::WriteOwner)));
        named = home.filePath(file);
        if (file != QLatin1String("missing.pass"))
            QVERIFY(write(named, "Petrova-2024", permissions));
        arguments << QStringLiteral("--db-user=petrova") << QStringLiteral("--db-password-file=") + named;
    }

    QProcess client;
    client.setProcessEnvironment(env);
    client.start(TestSupport::buildPath(VN_CLIENT_PROGRAM), arguments);
    QVERIFY2(client.waitForStarted(5000), qPrintable(client.errorString()));
    QVERIFY(client.waitForFinished(30000));
    const QStringList lines = readLines(log);
    const QString seen = lines.join(QLatin1Char('\n')) + QLatin1Char('\n') + QString::fromUtf8(client.readAllStandardError());
    TestSupport::removeLeftoverSegments(home.filePath(QStringLiteral("home/tmp")));
    QCOMPARE(client.exitStatus(), QProcess::NormalExit);
    QCOMPARE(client.exitCode(), 1);
    // One message, which names the file and why it was not taken; no login was tried.
    const QStringList messages = lines.filter(QRegularExpression(QStringLiteral("^message: ")));
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages.first().startsWith(QStringLiteral("message: Вход невозможен: файл пароля не принят | Файл пароля «%1» ")
                                             .arg(named)),
             qPrintable(seen));
    QVERIFY2(messages.first().contains(reason), qPrintable(seen));
    QVERIFY2(!seen.contains(QStringLiteral("Неверное имя пользователя или пароль")), qPrintable(seen));
    QCOMPARE(indexOfLine(lines, QStringLiteral("login dialog")), -1);
    QCOMPARE(indexOfLine(lines, QStringLiteral("window: ")), -1);
}

QTEST_MAIN(ClientAppLoginTest)
#include "tst_clientapplogin.moc"
