// The login protocol between LoginServer and LoginClient on loopback: the answers and their
// arguments, the account for clients (never the server's own) handed over only to a secure
// peer, the client's names and port, its messages and waits, that an answer is taken only by the
// request it answers, and the waits that failed checks bring on a login and on a peer address.
#include "testsupport.h"
#include "basecontroltesthelpers.h"
#include "dbutils.h"
#include "demodatabase.h"
#include "fakeloginserver.h"
#include "loginclient.h"
#include "loginserver.h"
#include "messagerecorder.h"
#include "netclient.h"
#include "netserver.h"
#include "nettlssettings.h"
#include "netwaiter.h"
#include "objecthelper.h"
#include "programsettings.h"
#include "logfilecapture.h"
#include "systemutils.h"
#include "usershelper.h"

#include <loginconstants.h>

#include <QElapsedTimer>
#include <QNetworkInterface>
#include <QProcess>
#include <QScopeGuard>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTcpServer>
#include <QTest>

namespace {

// The option LoginClient reads for the server's port. Tests point it at serverPort, at a fake
// server's port or at a closed port. clientPort shows it wins over a port in the address unless it
// is unset or 0.
const QString portOption = QStringLiteral("ПортСервераАвторизации");
// The server name the client addresses its requests to. When clientNames sets it empty, the client
// still uses LoginServer.
const QString serverNameOption = QStringLiteral("ИмяСервераАвторизации");
// The pattern for the client's own name, set to end in '*'. clientNames shows the name a client
// takes has no '*' and differs between two clients.
const QString clientNameOption = QStringLiteral("ИмяКлиентаАвторизации");
// Ends a session of the cluster as its administrator and waits until the server has let it go.
bool endSession(int pid)
{
    // Matches sessions by backend pid. The result is true only when exactly one session was ended,
    // so a pid that matches none or several fails the caller's QVERIFY.
    return TestSupport::endSessions(QStringLiteral("pid = %1").arg(pid)) == 1;
}

// The account the server hands its checked clients: never its own (the test database's).
const QString clientLogin = QStringLiteral("vespera_client");
// The password has a non-ASCII part, so every comparison after UsersHelper::decodeString also
// checks that the encoding round-trips such text.
const QString clientPassword = QStringLiteral("Client-Пароль-1");

// Gives the argument keys in the order the command carries them, so comparing with a list checks
// both which arguments an answer has and their order. A refusal, which carries no arguments, gives
// an empty list.
QStringList keys(const Command &command)
{
    QStringList result;
    const QList<Argument> args = command.GetArgs();
    for (const Argument &arg : args)
        result.append(arg.Key());
    return result;
}

// Builds a CheckUser request, always in mode app, as a client named clientName would send it. The
// flood tests pass made-up sender names such as flood-12 that no connected client has, and inject
// the request directly into the server.
Command checkRequest(const QString &clientName, const QString &login, const QString &password)
{
    Command request = loginCommand(clientName, QStringLiteral("LoginServer"), LoginConstants::checkUser);
    request.AddArgument(LoginConstants::appName, login);
    request.AddArgument(LoginConstants::password, password);
    request.AddArgument(LoginConstants::modeAuthorization, QStringLiteral("app"));
    return request;
}

// Sends under the connected client's own name, so the server's answer reaches that client.
Command checkRequest(const NetClient &client, const QString &login, const QString &password)
{
    return checkRequest(client.Name(), login, password);
}

// The lines of the made-up logins' source that the log's flood counts say were left out.
int leftOutLoginLines(const QString &log)
{
    // Sums the dropped-line counts of every flood summary in the log. A log with no summaries
    // gives 0.
    int leftOut = 0;
    // The log's flood limiter writes summaries saying how many lines of the LoginServer::Login
    // source it left out. Written lines plus this sum give the full number of made-up login
    // events, which the flood tests compare with what they sent.
    QRegularExpressionMatchIterator counts =
        QRegularExpression(QStringLiteral("Log flood: (\\d+) lines of \"LoginServer::Login\" left out")).globalMatch(log);
    // globalMatch walks the summaries in log order. A count that fails toInt adds 0.
    while (counts.hasNext())
        leftOut += counts.next().captured(1).toInt();
    return leftOut;
}

// The failure lines of the log (of logins the users dictionary holds and of made-up ones): per
// line the login, the failures of the login and of the peer, and the delay of the answer.
QList<QStringList> failureLines(const QString &log)
{
    static const QRegularExpression line(QStringLiteral(
        "LoginServer::(?:User login|Login) failed \"([^\"]*)\" peer \"127\\.0\\.0\\.1\" failures of the login \"(\\d+)\" "
        "of the peer \"(\\d+)\" answer in ms \"(\\d+)\""));
    QList<QStringList> result;
    QRegularExpressionMatchIterator it = line.globalMatch(log);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        // Each entry holds four strings in this order: login, failures of the login, failures of
        // the peer, answer delay in ms. The list keeps the order the lines have in the log.
        result.append({match.captured(1), match.captured(2), match.captured(3), match.captured(4)});
    }
    return result;
}

// A second connection to the login server under its own generated name, for tests that need a
// client other than raw. Every command it receives is appended to answers in arrival order.
struct ExtraClient {
    NetClient client;
    QList<Command> answers;
    explicit ExtraClient(int port)
        : client(NetClient::generateName(QStringLiteral("extra*")), QStringLiteral("127.0.0.1"), port)
    {
        // The connection has no context object. It lasts as long as client, a member destroyed
        // with the struct, so the captured this stays valid for every call.
        QObject::connect(&client, &NetClient::ProcessCommand, [this](const Command &c) { answers.append(c); });
        // Start begins connecting. Callers still call client.WaitConnection before sending
        // anything.
        client.Start();
    }
    // Exit ends the connection before the member client itself is destroyed.
    ~ExtraClient() { client.Exit(); }
};

} // namespace

// Every test talks to one LoginServer, started once for the whole case on a free port. raw is a
// probe client that sends protocol commands to it directly. init and cleanup put the options, the
// recorder and the backoff rules back, so tests do not see each other's settings or failure
// counts.
class LoginProtocolTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void usersAnswer();
    void checkUserAnswer_data();
    void checkUserAnswer();
    void accountOnlyForSecurePeers();
    void handsTheClientAccountNeverItsOwn();
    void unknownCommandUnanswered();
    void clientOverLoopback();
    void clientRefused();
    void usersHelperThroughServer();
    void clientPort_data();
    void clientPort();
    void addressPortReachesTheServer();
    void clientNames();
    void serverUnreachable();
    void busyServerIsToldAsSuch_data();
    void busyServerIsToldAsSuch();
    void serverNeverAnswers();
    void emptyUsersAnswer();
    void idAbove32Bits();
    void answerWithoutRequestDropped();
    void lateAnswerNotTakenForNewerRequest();
    void protocolTraceLines();
    void failedChecksWaitLonger();
    void waitingLoginIsRefusedWithoutCheck();
    void peerFailuresWait();
    void passwordTravelsOnlyWhereNobodyReadsIt_data();
    void passwordTravelsOnlyWhereNobodyReadsIt();
    void failuresSurviveFloods_data();
    void failuresSurviveFloods();
    void usersFailuresStayItemisedThroughAFlood_data();
    void usersFailuresStayItemisedThroughAFlood();
    void usersRefusalsStayItemisedThroughAFlood_data();
    void usersRefusalsStayItemisedThroughAFlood();
    void backoffRulesFromSettings();
    void answersAtOnceAfterItsSessionIsLost();
    void answersAtOnceAfterTheDatabaseServerRestarts();

private:
    // Sends one CheckUser through raw and waits for its result. Only whether an answer came is
    // reported; the answer itself goes to *answer.
    DBUtils::UserInfo sendCheck(const QString &login, const QString &password, const QString &mode,
                                Command *answer);

    // Made in initTestCase before anything else; its init must succeed before the database or the
    // server is set up.
    TestController *controller = nullptr;
    // The test database named loginprotocol, set up in initTestCase and torn down in
    // cleanupTestCase.
    DemoDatabase demo;
    // Shared by every test. Tests change its client account and backoff rules; scope guards and
    // cleanup put them back.
    LoginServer *loginServer = nullptr;
    // Connected once in initTestCase and used to send raw protocol commands. Answers are picked
    // out by command name in a filter.
    NetClient *raw = nullptr;
    // Made new in each init and deleted in cleanup, so count() is 0 at the start of every test. It
    // collects the message boxes shown in this process by client and server alike.
    MessageRecorder *recorder = nullptr;
    // A free port picked once. init writes it back to the port option because several tests change
    // or reset that option.
    int serverPort = 0;
};

// Order matters: database connection first, then the server on a known port, then the probe client
// that needs the server listening.
void LoginProtocolTest::initTestCase()
{
    if (TestSupport::isPostgresRun())
        VN_REQUIRE_POSTGRES();
    controller = new TestController();
    // Log lines go to the standard error stream, where the tests read them.
    QVERIFY(controller->init());
    // demo.setUp builds the test database; on failure the verification prints demo.errorString().
    QVERIFY2(demo.setUp(QStringLiteral("loginprotocol")), qPrintable(demo.errorString()));
    // The server logs in as the test database's account and hands out the one for clients.
    const DatabaseAccount account = databaseAccount();
    // Opens the process's database connection with the test database account, as user id 0 named
    // demo. handsTheClientAccountNeverItsOwn checks that answers never carry this account, via
    // dbUtils->currentUser().
    dbUtils->connectUser(DBUtils::UserInfo(0, QStringLiteral("demo"), account.login, account.password));

    // The port option is written before the server is made, so the server's init listens on this
    // port, where raw then connects.
    serverPort = TestSupport::freePort();
    objectHelper->setOptionValue(portOption, serverPort);
    loginServer = new LoginServer();
    // Set before any check is answered. With no account set, the server answers without one, as
    // handsTheClientAccountNeverItsOwn shows.
    loginServer->setClientAccount(clientLogin, clientPassword);
    // The case stops here if the server cannot start, for example if the port was taken after
    // freePort picked it.
    QVERIFY(loginServer->init());

    // Built from the probe* pattern. The server addresses its answers to this name, which
    // usersAnswer checks through Receiver().
    raw = new NetClient(NetClient::generateName(QStringLiteral("probe*")), QStringLiteral("127.0.0.1"),
                        serverPort);
    raw->Start();
    // Waits up to 5000 ms. Every test that uses raw relies on this connection being up.
    QVERIFY(raw->WaitConnection(5000));
}

// Tears down in reverse order: raw's connection ends before the controller goes and the demo
// database is torn down.
void LoginProtocolTest::cleanupTestCase()
{
    // raw can be null when initTestCase stopped before creating it.
    if (raw)
        raw->Exit();
    delete controller;
    controller = nullptr;
    demo.tearDown();
}

// Options are rewritten before each test because tests change them. serverUnreachable and the
// fake-server tests point the port elsewhere, clientPort and addressPortReachesTheServer reset
// everything, and clientNames empties both names.
void LoginProtocolTest::init()
{
    // The recorder starts empty, so each test's QCOMPARE on recorder->count() only sees messages
    // from its own steps.
    recorder = new MessageRecorder();
    objectHelper->setOptionValue(portOption, serverPort);
    objectHelper->setOptionValue(serverNameOption, QStringLiteral("LoginServer"));
    objectHelper->setOptionValue(clientNameOption, QStringLiteral("LoginClient*"));
}

// Runs after every test, including failed ones.
void LoginProtocolTest::cleanup()
{
    // Deleted before the next init makes a new one; messages from one test never reach another.
    delete recorder;
    recorder = nullptr;
    // Every test starts with no failures counted, under the default rules.
    loginServer->setBackoff(LoginBackoff());
}

// The return value only says whether an answer came within 5000 ms. It is id 1 with empty strings
// when answered and a default UserInfo otherwise. Callers treat a non-zero id as "answered" and
// read acceptance from the arguments in *answer.
DBUtils::UserInfo LoginProtocolTest::sendCheck(const QString &login, const QString &password,
                                               const QString &mode, Command *answer)
{
    // The request is sent under raw's name, so its answer comes back to raw.
    Command request = loginCommand(raw->Name(), QStringLiteral("LoginServer"), LoginConstants::checkUser);
    request.AddArgument(LoginConstants::appName, login);
    request.AddArgument(LoginConstants::password, password);
    request.AddArgument(LoginConstants::modeAuthorization, mode);
    // Only a CheckUserResult ends the wait. Any other command reaching raw meanwhile is ignored.
    const bool answered = raw->SendCommandAndWait(request, 5000, answer, [](const Command &c) {
        return c.Cmd() == LoginConstants::checkUserResult;
    });
    return answered ? DBUtils::UserInfo(1, QString(), QString(), QString()) : DBUtils::UserInfo();
}

// A GetUsers request sent by hand, checked down to the header fields and every argument of the
// Users answer.
void LoginProtocolTest::usersAnswer()
{
    Command answer;
    // Waits up to 5000 ms for a command named Users; anything else arriving at raw is ignored.
    QVERIFY(raw->SendCommandAndWait(loginCommand(raw->Name(), QStringLiteral("LoginServer"), LoginConstants::getUsers),
                                    5000, &answer,
                                    [](const Command &c) { return c.Cmd() == LoginConstants::users; }));
    QCOMPARE(answer.Sender(), QStringLiteral("LoginServer"));
    QCOMPARE(answer.Receiver(), raw->Name());
    // The answer carries index 0 and type MSG. checkUserAnswer expects index 0 for CheckUserResult
    // as well.
    QCOMPARE(answer.Index(), QStringLiteral("0"));
    QCOMPARE(answer.Type(), QStringLiteral("MSG"));
    QStringList logins;
    const QList<Argument> args = answer.GetArgs();
    // Every argument must use the AppName key with one login as its value. No other key may
    // appear.
    for (const Argument &arg : args) {
        QCOMPARE(arg.Key(), LoginConstants::appName);
        logins.append(arg.Value());
    }
    // The five logins of the demo database, in alphabetical order, so the comparison also fixes
    // the order of the list.
    QCOMPARE(logins, (QStringList{QStringLiteral("demo"), QStringLiteral("ivanov"), QStringLiteral("kuznetsova"),
                                  QStringLiteral("petrova"), QStringLiteral("sidorov")}));
}

// Rows cover both modes for a right and a wrong password, a login nobody has, and an empty login
// with an empty password.
void LoginProtocolTest::checkUserAnswer_data()
{
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("right password") << "ivanov" << "Ivanov-2024" << "app" << true;
    QTest::newRow("right password, mode db") << "petrova" << "Petrova-2024" << "db" << true;
    QTest::newRow("wrong password") << "ivanov" << "Ivanov-2025" << "app" << false;
    QTest::newRow("wrong password, mode db") << "ivanov" << "Ivanov-2025" << "db" << false;
    QTest::newRow("unknown login") << "nobody" << "Ivanov-2024" << "app" << false;
    // An empty login must get a refusal, not a dropped request: sendCheck must still see an
    // answer.
    QTest::newRow("empty login") << "" << "" << "app" << false;
}

// Runs once per row of checkUserAnswer_data. Every row must be answered; accepted rows also check
// the id and the handed-over account.
void LoginProtocolTest::checkUserAnswer()
{
    QFETCH(QString, login);
    QFETCH(QString, password);
    QFETCH(QString, mode);
    QFETCH(bool, accepted);
    Command answer;
    // A non-zero id from sendCheck only means an answer came. Whether it was accepted is judged
    // from the arguments below.
    QVERIFY(sendCheck(login, password, mode, &answer).id != 0);
    QCOMPARE(answer.Cmd(), LoginConstants::checkUserResult);
    QCOMPARE(answer.Index(), QStringLiteral("0"));
    // A refusal carries no arguments at all, whatever the cause: wrong password, unknown login or
    // empty login.
    if (!accepted) {
        QCOMPARE(answer.ArgumentsCount(), 0);
        return;
    }
    // An accepted answer carries exactly these four keys, in this order.
    QCOMPARE(keys(answer), (QStringList{QStringLiteral("Id"), QStringLiteral("AppName"),
                                        QStringLiteral("UserName"), QStringLiteral("Password")}));
    QSqlQuery query;
    // Reads the login's key from the users table. The Id argument must be that key written as an
    // unsigned 64-bit decimal.
    QVERIFY(dbUtils->execQuery(QStringLiteral("SELECT \"Код\" FROM s_content.\"Пользователи\" WHERE \"Логин\" = :l"),
                               {{QStringLiteral("l"), login}}, query)
            && query.next());
    QCOMPARE(answer.GetArgument(LoginConstants::id).Value(), QString::number(query.value(0).toULongLong()));
    QCOMPARE(answer.GetArgument(LoginConstants::appName).Value(), login);
    // UserName and Password carry the account for clients, encoded with UsersHelper, not the
    // login's own password.
    QCOMPARE(UsersHelper::decodeString(answer.GetArgument(LoginConstants::userName).Value()), clientLogin);
    QCOMPARE(UsersHelper::decodeString(answer.GetArgument(LoginConstants::password).Value()), clientPassword);
}

// Hands a request straight to processCommandFromNetServer, marked as received from another address
// without TLS. raw never sends it; the answer still reaches raw because the request names raw as
// its sender.
void LoginProtocolTest::accountOnlyForSecurePeers()
{
    // A request as it would arrive over plain TCP from another machine.
    Command request = loginCommand(raw->Name(), QStringLiteral("LoginServer"), LoginConstants::checkUser);
    request.AddArgument(LoginConstants::appName, QStringLiteral("ivanov"));
    request.AddArgument(LoginConstants::password, QStringLiteral("Ivanov-2024"));
    request.AddArgument(LoginConstants::modeAuthorization, QStringLiteral("app"));
    request.SetReceivedInfo(QHostAddress(QStringLiteral("192.0.2.10")), false);
    QVERIFY(!request.ReceivedSecurely());

    Command answer;
    bool received = false;
    // A connection is used instead of SendCommandAndWait because the request goes straight to the
    // server; raw only receives.
    QMetaObject::Connection watch = connect(raw, &NetClient::ProcessCommand, this, [&](const Command &c) {
        if (c.Cmd() == LoginConstants::checkUserResult) {
            answer = c;
            received = true;
        }
    });
    // Level 1 together with the stderr capture lets the test read the warning and check that no
    // password reaches the log. The old level is put back afterwards.
    const int savedLevel = logLevel;
    setLogLevel(1);
    StderrCapture capture;
    // Runs synchronously into the server. Its answer may still arrive at raw later, hence the wait
    // that follows.
    loginServer->processCommandFromNetServer(request);
    QVERIFY(NetWaiter::waitUntil([&]() { return received; }, 5000));
    // The capture ends after the answer has come, so the lines written while answering are
    // included.
    const QString text = capture.finish();
    setLogLevel(savedLevel);
    disconnect(watch);

    // Only Id and AppName: the login is accepted, but no account goes to a peer without TLS.
    QCOMPARE(keys(answer), (QStringList{QStringLiteral("Id"), QStringLiteral("AppName")}));
    QVERIFY2(text.contains(QStringLiteral("LoginServer::Database account withheld from a peer without TLS")),
             qPrintable(text));
    // Neither the user's password, the server's own database password nor the client account's
    // password appears in the log.
    QVERIFY(!text.contains(QStringLiteral("Ivanov-2024")));
    QVERIFY(!text.contains(databaseAccount().password));
    QVERIFY(!text.contains(clientPassword));

    // Over TLS it goes.
    request.SetReceivedInfo(QHostAddress(QStringLiteral("192.0.2.10")), true);
    // Reset so that the earlier answer cannot satisfy the next wait.
    received = false;
    // A new connection is needed because the first one was disconnected after use.
    watch = connect(raw, &NetClient::ProcessCommand, this, [&](const Command &c) {
        if (c.Cmd() == LoginConstants::checkUserResult) {
            answer = c;
            received = true;
        }
    });
    loginServer->processCommandFromNetServer(request);
    QVERIFY(NetWaiter::waitUntil([&]() { return received; }, 5000));
    disconnect(watch);
    // All four keys: over TLS the account is handed over, even to a peer at another address.
    QCOMPARE(keys(answer).size(), 4);
}

// Answers must carry the account set with setClientAccount, never the database account the server
// itself logged in with, and must follow each change of that account.
void LoginProtocolTest::handsTheClientAccountNeverItsOwn()
{
    // Puts clientLogin back even if a QVERIFY returns early, so later tests still receive it.
    const auto restore = qScopeGuard([this]() { loginServer->setClientAccount(clientLogin, clientPassword); });
    // Checks ivanov with his right password. It returns false only when no answer came; otherwise
    // it fills in the keys and the decoded account.
    const auto handedOver = [this](QStringList *argumentKeys, QString *login, QString *password) {
        Command answer;
        if (sendCheck(QStringLiteral("ivanov"), QStringLiteral("Ivanov-2024"), QStringLiteral("app"), &answer).id == 0)
            return false;
        *argumentKeys = keys(answer);
        *login = UsersHelper::decodeString(answer.GetArgument(LoginConstants::userName).Value());
        *password = UsersHelper::decodeString(answer.GetArgument(LoginConstants::password).Value());
        return true;
    };
    const QStringList full{QStringLiteral("Id"), QStringLiteral("AppName"), QStringLiteral("UserName"),
                           QStringLiteral("Password")};
    QStringList argumentKeys;
    QString login;
    QString password;
    QVERIFY(handedOver(&argumentKeys, &login, &password));
    QCOMPARE(argumentKeys, full);
    QCOMPARE(login, clientLogin);
    QCOMPARE(password, clientPassword);
    // Compared with the process's own database login and the test account's password: the account
    // handed over differs from both.
    QVERIFY(login != dbUtils->currentUser().login && password != databaseAccount().password);

    // Another account for clients: each answer hands over the one set then.
    loginServer->setClientAccount(QStringLiteral("vespera_other"), QStringLiteral("renewed-Пароль"));
    QVERIFY(handedOver(&argumentKeys, &login, &password));
    QCOMPARE(login, QStringLiteral("vespera_other"));
    QCOMPARE(password, QStringLiteral("renewed-Пароль"));

    // None set: the check is answered without any account, the server's own least of all.
    loginServer->setClientAccount(QString(), QString());
    // The log is captured to see the warning the server writes when it has no account to hand
    // over.
    const int savedLevel = logLevel;
    setLogLevel(1);
    StderrCapture capture;
    QVERIFY(handedOver(&argumentKeys, &login, &password));
    const QString text = capture.finish();
    setLogLevel(savedLevel);
    // With both strings empty, the answer keeps the login's Id and AppName and drops UserName and
    // Password.
    QCOMPARE(argumentKeys, (QStringList{QStringLiteral("Id"), QStringLiteral("AppName")}));
    // The warning is written on the answer, and even then the server's own database password stays
    // out of the log.
    QVERIFY2(text.contains(QStringLiteral("LoginServer::No account for clients to hand over")), qPrintable(text));
    QVERIFY(!text.contains(databaseAccount().password));
}

// The server must not answer a command it does not know.
void LoginProtocolTest::unknownCommandUnanswered()
{
    Command answer;
    // The filter accepts any command, so this wait fails only if nothing at all reaches raw within
    // 300 ms.
    QVERIFY(!raw->SendCommandAndWait(loginCommand(raw->Name(), QStringLiteral("LoginServer"), QStringLiteral("Hello")),
                                     300, &answer, [](const Command &) { return true; }));
}

// The same server reached through LoginClient with a host:port address. getUsers and checkUser
// must succeed and no message box may appear.
void LoginProtocolTest::clientOverLoopback()
{
    LoginClient client;
    QVERIFY(client.init(QStringLiteral("127.0.0.1:%1").arg(serverPort)));
    QVERIFY(client.waitConnection());
    QCOMPARE(client.getUsers().size(), 5);
    const DBUtils::UserInfo user =
        client.checkUser(dialogAnswer(QStringLiteral("ivanov"), QStringLiteral("Ivanov-2024")), QStringLiteral("app"));
    QVERIFY(user.id != 0);
    // userName is the login that was checked; login and password are the account for clients.
    QCOMPARE(user.userName, QStringLiteral("ivanov"));
    QCOMPARE(user.login, clientLogin);
    QCOMPARE(user.password, clientPassword);
    // flag stays false for an accepted check.
    QCOMPARE(user.flag, false);
    // An accepted check must not show any message.
    QCOMPARE(recorder->count(), 0);

    // After destroy() the next request connects again.
    QVERIFY(client.destroy());
    // destroy leaves the client able to connect again on the next waitConnection.
    QVERIFY(client.waitConnection());
    QCOMPARE(client.getUsers().size(), 5);
    client.destroy();
}

// A check with a wrong password through LoginClient. The refusal must come back as an answer, not
// by waiting out the timeout.
void LoginProtocolTest::clientRefused()
{
    LoginClient client;
    // Without a port in the address, the port comes from the option, which init set to serverPort.
    client.init(QStringLiteral("127.0.0.1"));
    QVERIFY(client.waitConnection());
    QElapsedTimer timer;
    timer.start();
    const DBUtils::UserInfo user =
        client.checkUser(dialogAnswer(QStringLiteral("ivanov"), QStringLiteral("wrong")), QStringLiteral("app"));
    // Under 5000 ms, so the refusal was answered rather than timed out.
    QVERIFY(timer.elapsed() < 5000);
    QCOMPARE(user.id, quint64(0));
    // A refused check leaves the account empty as well as the id 0.
    QVERIFY(user.login.isEmpty() && user.password.isEmpty());
    // The server in this process has shown its own message about the password.
    QCOMPARE(countMessages(*recorder, QStringLiteral("Ошибка проверки пользователя")), 1);
    const MessageRecorder::Message message = recorder->last();
    QCOMPARE(message.message, QStringLiteral("Ошибка проверки пользователя"));
    QVERIFY(message.hint.isEmpty());
    // The detail has four lines in this order: address, port (taken from the option), server name
    // and the login. The password is not among them.
    QCOMPARE(message.detail, QStringLiteral("Адрес сервера аутентификации: 127.0.0.1\nПорт сервера аутентификации: %1\n"
                                            "Имя сервера аутентификации: LoginServer\nИмя пользователя: ivanov")
                                 .arg(serverPort));
    QVERIFY(message.caption.isEmpty());
    client.destroy();
}

// UsersHelper given the server's address goes through the login server. Its list of users must
// equal what the shared usersHelper returns for an empty address.
void LoginProtocolTest::usersHelperThroughServer()
{
    const QString address = QStringLiteral("127.0.0.1:%1").arg(serverPort);
    UsersHelper helper;
    QCOMPARE(helper.getUsers(address), usersHelper->getUsers(QString()));
    const DBUtils::UserInfo user =
        helper.checkUser(dialogAnswer(QStringLiteral("petrova"), QStringLiteral("Petrova-2024")),
                         QStringLiteral("app"), address);
    // An accepted check gives a non-zero id and the account for clients.
    QVERIFY(user.id != 0);
    QCOMPARE(user.login, clientLogin);
    // Closing the address does not stop the next getUsers for that address from working.
    helper.close(address);
    // The kept client serves a later request.
    QCOMPARE(helper.getUsers(address).size(), 5);
    // A second close of the same address is part of the sequence and must not break anything.
    helper.close(address);
}

void LoginProtocolTest::clientPort_data()
{
    // The option wins when set; otherwise the address's port; otherwise 3103. "Not set" is the
    // option as the metadata gives it before anything is stored.
    QTest::addColumn<QString>("address");
    QTest::addColumn<QVariant>("option");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    // A default QVariant is invalid, and clientPort then leaves the option out entirely.
    const QVariant unset;
    QTest::newRow("option wins over the address") << "server.example:4000" << QVariant(3200) << "server.example" << 3200;
    QTest::newRow("option, address without a port") << "server.example" << QVariant(3200) << "server.example" << 3200;
    QTest::newRow("option not set: the address's port") << "server.example:4000" << unset << "server.example" << 4000;
    // An option of 0 is treated as not set, so the port in the address still wins.
    QTest::newRow("option 0 counts as not set") << "server.example:4000" << QVariant(0) << "server.example" << 4000;
    QTest::newRow("no option, no colon: 3103") << "server.example" << unset << "server.example" << 3103;
    // When the port in the address is not a number and no option is set, the default 3103 is used.
    QTest::newRow("no option, port not a number: 3103") << "server.example:abc" << unset << "server.example" << 3103;
    QTest::newRow("no option, a second colon ends the port") << "10.0.0.5:4100:9" << unset << "10.0.0.5" << 4100;
}

// Checks only host and port as init works them out; nothing connects.
void LoginProtocolTest::clientPort()
{
    QFETCH(QString, address);
    QFETCH(QVariant, option);
    QFETCH(QString, host);
    QFETCH(int, port);
    // Clears the port and names that init wrote, so only the row's option is seen.
    objectHelper->resetOptionValues();
    if (option.isValid())
        objectHelper->setOptionValue(portOption, option);
    LoginClient client;
    // init works out the host and port from the address and the option; getHost and getPort read
    // them back without connecting.
    client.init(address);
    QCOMPARE(client.getHost(), host);
    QCOMPARE(client.getPort(), port);
    client.destroy();
}

// With every option reset, the address alone must reach the real server.
void LoginProtocolTest::addressPortReachesTheServer()
{
    // Nothing sets the option, as in a client before its login: the address alone finds the
    // server.
    objectHelper->resetOptionValues();
    LoginClient client;
    client.init(QStringLiteral("127.0.0.1:%1").arg(serverPort));
    QVERIFY(client.waitConnection());
    QCOMPARE(client.getUsers().size(), 5);
    client.destroy();
    // No message box appears on this path.
    QCOMPARE(recorder->count(), 0);
}

// With both name options empty, the client falls back to default names: the server is LoginServer,
// and each client gets a name of its own.
void LoginProtocolTest::clientNames()
{
    objectHelper->setOptionValue(serverNameOption, QString());
    objectHelper->setOptionValue(clientNameOption, QString());
    LoginClient first;
    first.init(QStringLiteral("127.0.0.1"));
    LoginClient second;
    second.init(QStringLiteral("127.0.0.1"));
    QCOMPARE(first.getServerName(), QStringLiteral("LoginServer"));
    QVERIFY(first.getClientName().startsWith(QStringLiteral("LoginClient")));
    // The '*' of a name pattern never appears in the name a client ends up with.
    QVERIFY(!first.getClientName().contains(QLatin1Char('*')));
    // Two clients made one after the other get different names, so both can be connected to the
    // server at once.
    QVERIFY(first.getClientName() != second.getClientName());
    // Both reach the server under their own names.
    QVERIFY(first.waitConnection());
    QVERIFY(second.waitConnection());
    // Each client receives its own answer of five logins.
    QCOMPARE(first.getUsers().size(), 5);
    QCOMPARE(second.getUsers().size(), 5);
    first.destroy();
    second.destroy();
}

// Connecting to a port nobody listens on fails after a wait and shows exactly one message.
void LoginProtocolTest::serverUnreachable()
{
    // freePort gives a port with no listener, so the connection is refused.
    const int closedPort = TestSupport::freePort();
    objectHelper->setOptionValue(portOption, closedPort);
    LoginClient client;
    // Even with timeout 0, the client tries for at least a second before giving up, as the timer
    // check below requires.
    client.setTimeoutSeconds(0);
    client.init(QStringLiteral("127.0.0.1"));
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!client.waitConnection());
    QVERIFY(timer.elapsed() >= 1000);
    // The connection error's detail lists only address and port; the request errors below add the
    // server name.
    QCOMPARE(recorder->count(), 1);
    QCOMPARE(recorder->last().message, QStringLiteral("Ошибка соединения с сервером аутентификации"));
    QCOMPARE(recorder->last().detail,
             QStringLiteral("Адрес сервера аутентификации: 127.0.0.1\nПорт сервера аутентификации: %1").arg(closedPort));
    client.destroy();
}

// A server that holds as many connections as it takes says so, and the user is told at once that
// the server is busy and what to do, not that it cannot be reached.
void LoginProtocolTest::busyServerIsToldAsSuch_data()
{
    // fromOneAddress makes the per-peer limit 1, otherwise the total limit. The hint differs
    // between the two cases.
    QTest::addColumn<bool>("fromOneAddress");
    QTest::addColumn<QString>("hint");
    QTest::newRow("connections from one address")
        << true
        << QStringLiteral("С вашего адреса к нему открыто столько соединений, сколько он принимает. Закройте лишние "
                          "программы, вошедшие через этот сервер, или повторите вход позже.");
    QTest::newRow("connections in all")
        << false << QStringLiteral("К нему открыто столько соединений, сколько он принимает. Повторите вход позже.");
}

void LoginProtocolTest::busyServerIsToldAsSuch()
{
    QFETCH(bool, fromOneAddress);
    QFETCH(QString, hint);
    // FakeServer is a bare NetServer: it answers only what a test's handler tells it to.
    FakeServer fake;
    NetTlsSettings limits;
    (fromOneAddress ? limits.maxConnectionsPerPeer : limits.maxConnections) = 1;
    // The limits must be set before start for the server to enforce them.
    fake.server.SetTlsSettings(limits);
    QVERIFY(fake.start());
    objectHelper->setOptionValue(portOption, fake.port());
    LoginClient first;
    // first only needs to connect, so the length of its timeout plays no part here.
    first.setTimeoutSeconds(0);
    first.init(QStringLiteral("127.0.0.1"));
    QVERIFY(first.waitConnection());
    // The refusal itself tells her, not the end of her wait, which keeps its usual limit.
    LoginClient second;
    second.init(QStringLiteral("127.0.0.1"));
    QElapsedTimer waited;
    waited.start();
    QVERIFY(!second.waitConnection());
    // Faster than second's own timeout, so the refusal ended the wait, not the timeout.
    QVERIFY(waited.elapsed() < second.getTimeoutSeconds() * 1000);
    QCOMPARE(recorder->count(), 1);
    QCOMPARE(recorder->last().message, QStringLiteral("Сервер аутентификации занят"));
    // The hint depends on which limit was hit, as set out in the data rows.
    QCOMPARE(recorder->last().hint, hint);
    QCOMPARE(recorder->last().detail,
             QStringLiteral("Адрес сервера аутентификации: 127.0.0.1\nПорт сервера аутентификации: %1").arg(fake.port()));
    // The client that got in is served as before.
    QCOMPARE(fake.server.ClientNames(), QStringList{first.getClientName()});
    // Once there is room, her next try gets in.
    first.destroy();
    // Polls until the fake server has let go of first's connection. Before that, second would be
    // refused again.
    QTRY_COMPARE(fake.server.ConnectionCount(), 0);
    QVERIFY(second.waitConnection());
    // Still one message: second's successful retry shows nothing more.
    QCOMPARE(recorder->count(), 1);
    second.destroy();
}

// A fake server that never answers: each request ends after the client's wait and shows its own
// message.
void LoginProtocolTest::serverNeverAnswers()
{
    FakeServer fake;
    QVERIFY(fake.start());
    objectHelper->setOptionValue(portOption, fake.port());
    LoginClient client;
    // With timeout 0 the wait for an answer is still at least a second, as the bounds checked
    // below show.
    client.setTimeoutSeconds(0);
    client.init(QStringLiteral("127.0.0.1"));
    QVERIFY(client.waitConnection());
    QElapsedTimer timer;
    timer.start();
    QVERIFY(client.getUsers().isEmpty());
    // The time getUsers took before giving up.
    const qint64 usersWait = timer.elapsed();
    // Each request follows its own wait for the connection, as the users helper does.
    QVERIFY(client.waitConnection());
    timer.restart();
    QCOMPARE(client.checkUser(dialogAnswer(QStringLiteral("ivanov"), QStringLiteral("x")), QStringLiteral("app")).id,
             quint64(0));
    const qint64 checkWait = timer.elapsed();
    // Each wait lasts between 1000 and 4000 ms, so timeout 0 still gives a bounded wait of more
    // than a second.
    QVERIFY2(usersWait >= 1000 && usersWait < 4000, qPrintable(QString::number(usersWait)));
    QVERIFY2(checkWait >= 1000 && checkWait < 4000, qPrintable(QString::number(checkWait)));
    // Exactly two messages, in order: the users error, then the check error.
    QCOMPARE(recorder->count(), 2);
    QCOMPARE(recorder->messages().at(0).message, QStringLiteral("Ошибка получения списка пользователей"));
    // The users error's detail ends with the server's name, unlike the connection error's detail
    // in serverUnreachable.
    QCOMPARE(recorder->messages().at(0).detail,
             QStringLiteral("Адрес сервера аутентификации: 127.0.0.1\nПорт сервера аутентификации: %1\n"
                            "Имя сервера аутентификации: LoginServer")
                 .arg(fake.port()));
    QCOMPARE(recorder->messages().at(1).message, QStringLiteral("Ошибка проверки пользователя"));
    client.destroy();
}

// A Users answer with no logins counts as a failure: the list is empty and a message is shown,
// without waiting out the timeout.
void LoginProtocolTest::emptyUsersAnswer()
{
    FakeServer fake;
    QVERIFY(fake.start());
    objectHelper->setOptionValue(portOption, fake.port());
    LoginClient client;
    client.init(QStringLiteral("127.0.0.1"));
    QVERIFY(client.waitConnection());
    // The handler is connected only after the connection is up, and it answers every request with
    // a bare Users.
    connect(&fake.server, &NetServer::ProcessCommandFromNetServer, this,
            [&](const Command &request) { fake.answer(request, LoginConstants::users); });
    QElapsedTimer timer;
    timer.start();
    QVERIFY(client.getUsers().isEmpty());
    // Under 5000 ms, so the empty answer was taken as it came, not timed out.
    QVERIFY(timer.elapsed() < 5000);
    QCOMPARE(recorder->count(), 1);
    QCOMPARE(recorder->last().message, QStringLiteral("Ошибка получения списка пользователей"));
    client.destroy();
}

// 4294967296 is 2 to the 32nd, one past the largest 32-bit unsigned value. The id survives only if
// the client reads it into 64 bits.
void LoginProtocolTest::idAbove32Bits()
{
    FakeServer fake;
    QVERIFY(fake.start());
    objectHelper->setOptionValue(portOption, fake.port());
    LoginClient client;
    client.init(QStringLiteral("127.0.0.1"));
    QVERIFY(client.waitConnection());
    // Whatever is asked, the answer is an accepted CheckUserResult with the big id and an encoded
    // account.
    connect(&fake.server, &NetServer::ProcessCommandFromNetServer, this, [&](const Command &request) {
        fake.answer(request, LoginConstants::checkUserResult,
                    {Argument(LoginConstants::id, QStringLiteral("4294967296")),
                     Argument(LoginConstants::appName, request.GetArgument(LoginConstants::appName).Value()),
                     Argument(LoginConstants::userName, UsersHelper::encodeString(QStringLiteral("acc"))),
                     Argument(LoginConstants::password, UsersHelper::encodeString(QStringLiteral("пароль")))});
    });
    const DBUtils::UserInfo user =
        client.checkUser(dialogAnswer(QStringLiteral("ivanov"), QStringLiteral("x")), QStringLiteral("app"));
    QCOMPARE(user.id, quint64(4294967296ULL));
    QCOMPARE(user.login, QStringLiteral("acc"));
    QCOMPARE(user.password, QStringLiteral("пароль"));
    // A well-formed acceptance shows no message.
    QCOMPARE(recorder->count(), 0);
    client.destroy();
}

// Answers that match no waiting request are dropped, whether they come before any request or while
// a different one waits.
void LoginProtocolTest::answerWithoutRequestDropped()
{
    FakeServer fake;
    QVERIFY(fake.start());
    objectHelper->setOptionValue(portOption, fake.port());
    LoginClient client;
    client.init(QStringLiteral("127.0.0.1"));
    QVERIFY(client.waitConnection());

    // Answers nobody asked for, delivered while no request waits.
    const QString clientName = client.getClientName();
    // A Users answer nobody asked for, with the login intruder. The getUsers below must not return
    // it.
    Command stray = loginCommand(fake.server.Name(), clientName, LoginConstants::users);
    stray.AddArgument(LoginConstants::appName, QStringLiteral("intruder"));
    QVERIFY(fake.server.SendCommand(stray, clientName));
    Command strayCheck = loginCommand(fake.server.Name(), clientName, LoginConstants::checkUserResult);
    // A CheckUserResult with id 9 for ivanov, also sent before any check was made.
    strayCheck.AddArgument(LoginConstants::id, QStringLiteral("9"));
    strayCheck.AddArgument(LoginConstants::appName, QStringLiteral("ivanov"));
    QVERIFY(fake.server.SendCommand(strayCheck, clientName));
    // Gives both strays time to arrive and be dropped before the first request.
    QTest::qWait(200);

    // While a check of ivanov waits: an answer for another login, then the refusal.
    connect(&fake.server, &NetServer::ProcessCommandFromNetServer, this, [&](const Command &request) {
        if (request.Cmd() == LoginConstants::getUsers) {
            fake.answer(request, LoginConstants::users, {Argument(LoginConstants::appName, QStringLiteral("x"))});
            return;
        }
        fake.answer(request, LoginConstants::checkUserResult,
                    {Argument(LoginConstants::id, QStringLiteral("5")),
                     Argument(LoginConstants::appName, QStringLiteral("petrova"))});
        fake.answer(request, LoginConstants::checkUserResult);
    });
    // Only x: intruder was not kept for later.
    QCOMPARE(client.getUsers(), QStringList{QStringLiteral("x")});
    const DBUtils::UserInfo user =
        client.checkUser(dialogAnswer(QStringLiteral("ivanov"), QStringLiteral("x")), QStringLiteral("app"));
    // id 0: neither the stray id 9 nor the answer for petrova is taken for ivanov's check; the
    // refusal is.
    QCOMPARE(user.id, quint64(0));
    // Exactly one message: the refusal of ivanov's check.
    QCOMPARE(recorder->count(), 1);
    QCOMPARE(recorder->last().message, QStringLiteral("Ошибка проверки пользователя"));
    client.destroy();
}

void LoginProtocolTest::lateAnswerNotTakenForNewerRequest()
{
    FakeServer fake;
    QVERIFY(fake.start());
    objectHelper->setOptionValue(portOption, fake.port());
    LoginClient client;
    // Timeout 0 makes the first check give up after the short wait seen in serverNeverAnswers.
    client.setTimeoutSeconds(0);
    client.init(QStringLiteral("127.0.0.1"));
    QVERIFY(client.waitConnection());

    // The first check gets no answer within its wait.
    QCOMPARE(client.checkUser(dialogAnswer(QStringLiteral("ivanov"), QStringLiteral("right")), QStringLiteral("app")).id,
             quint64(0));
    // The fake server received exactly that first check, which is kept so it can be answered late.
    QCOMPARE(fake.received.size(), 1);
    const Command first = fake.received.first();

    // The second check (a wrong password) is answered late for the first and then refused.
    connect(&fake.server, &NetServer::ProcessCommandFromNetServer, this, [&](const Command &request) {
        const QList<Argument> success{Argument(LoginConstants::id, QStringLiteral("5")),
                                      Argument(LoginConstants::appName, QStringLiteral("ivanov")),
                                      Argument(LoginConstants::userName, UsersHelper::encodeString(QStringLiteral("acc"))),
                                      Argument(LoginConstants::password, UsersHelper::encodeString(QStringLiteral("pw")))};
        // This acceptance is addressed as the answer to the first, already abandoned request.
        fake.answer(first, LoginConstants::checkUserResult, success);
        QTest::qWait(100);
        fake.answer(request, LoginConstants::checkUserResult);
    });
    QVERIFY(client.waitConnection());
    const DBUtils::UserInfo second =
        client.checkUser(dialogAnswer(QStringLiteral("ivanov"), QStringLiteral("wrong")), QStringLiteral("app"));
    // The late acceptance of the first check is not taken for the second one.
    QCOMPARE(second.id, quint64(0));
    QVERIFY(second.login.isEmpty());
    // The two checks went out under different senders, so the late answer to the first cannot pass
    // for the second's.
    QVERIFY(fake.received.last().Sender() != first.Sender());
    client.destroy();
}

// At trace level 7, both the server's handling of CheckUser and the client's handling of
// CheckUserResult are logged, and the password never is.
void LoginProtocolTest::protocolTraceLines()
{
    const int savedLevel = logLevel;
    setLogLevel(7);
    StderrCapture capture;
    {
        LoginClient client;
        client.init(QStringLiteral("127.0.0.1"));
        QVERIFY(client.waitConnection());
        QVERIFY(client.checkUser(dialogAnswer(QStringLiteral("ivanov"), QStringLiteral("Ivanov-2024")),
                                 QStringLiteral("app"))
                    .id
                != 0);
        client.destroy();
    }
    const QString text = capture.finish();
    setLogLevel(savedLevel);
    // Each trace line starts with a quoted timestamp in two-digit date parts, a time with
    // milliseconds and the level [7]. MultilineOption lets ^ and $ match at every line.
    const QString prefix = QStringLiteral("^\"\\d\\d\\.\\d\\d\\.\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} \\[7\\]\" ");
    QVERIFY2(QRegularExpression(prefix + QStringLiteral("LoginServer::Process command \"CheckUser\"$"),
                                QRegularExpression::MultilineOption)
                 .match(text)
                 .hasMatch(),
             qPrintable(text));
    QVERIFY2(QRegularExpression(prefix + QStringLiteral("LoginClient::Process command \"CheckUserResult\"$"),
                                QRegularExpression::MultilineOption)
                 .match(text)
                 .hasMatch(),
             qPrintable(text));
    // The password never appears in a trace line.
    QVERIFY(!text.contains(QStringLiteral("Ivanov-2024")));
}

// Two free failures per login, then a wait of 100 ms that doubles up to 400. The peer's limit of
// 100 keeps the address out of play.
void LoginProtocolTest::failedChecksWaitLonger()
{
    LoginBackoff rules;
    rules.loginFailuresBeforeDelay = 2;
    rules.peerFailuresBeforeDelay = 100;
    rules.firstDelayMs = 100;
    rules.maxDelayMs = 400;
    loginServer->setBackoff(rules);
    const int savedLevel = logLevel;
    setLogLevel(1);
    StderrCapture capture;

    // One guess after the other, each sent when the last was answered.
    QList<qint64> waits;
    Command answer;
    // Six wrong guesses, each sent only after the previous one was answered, so the waits add up
    // one after the other.
    for (int i = 0; i < 6; ++i) {
        QElapsedTimer clock;
        clock.start();
        // Each guess must be answered within sendCheck's 5000 ms; the longest wait here is 400.
        QVERIFY(sendCheck(QStringLiteral("petrova"), QStringLiteral("Guess-%1").arg(i), QStringLiteral("app"), &answer).id);
        waits.append(clock.elapsed());
        QCOMPARE(answer.ArgumentsCount(), 0);
    }
    // The right password after the last wait: taken, and the login's count starts again.
    QVERIFY(sendCheck(QStringLiteral("petrova"), QStringLiteral("Petrova-2024"), QStringLiteral("app"), &answer).id);
    // The right password is accepted even after the waits.
    QCOMPARE(answer.ArgumentsCount(), 4);
    // A wrong guess right after the accepted one starts the login's count again from 1.
    QVERIFY(sendCheck(QStringLiteral("petrova"), QStringLiteral("Guess-again"), QStringLiteral("app"), &answer).id);
    QCOMPARE(answer.ArgumentsCount(), 0);
    const QString text = capture.finish();
    setLogLevel(savedLevel);

    // Free failures, then doubling waits up to the limit; each failure is logged with the
    // login and the peer, never the password.
    const QList<QStringList> lines = failureLines(text);
    QStringList seen;
    for (const QStringList &line : lines)
        seen.append(line.at(0) + QLatin1Char(' ') + line.at(1) + QLatin1Char(' ') + line.at(3));
    QCOMPARE(seen, (QStringList{"petrova 1 0", "petrova 2 0", "petrova 3 100", "petrova 4 200", "petrova 5 400",
                                "petrova 6 400", "petrova 1 0"}));
    QVERIFY2(!text.contains(QStringLiteral("Guess-")) && !text.contains(QStringLiteral("Petrova-2024")),
             qPrintable(text));
    // The answers really came that late.
    QVERIFY2(waits.at(2) >= 95 && waits.at(4) >= 395, qPrintable(QString::number(waits.at(4))));
}

// With no free failures, the first wrong guess starts a 1500 ms wait. Another client's right
// password is refused without a check, a second request from the waiting client is dropped, and
// everyone else is still served.
void LoginProtocolTest::waitingLoginIsRefusedWithoutCheck()
{
    LoginBackoff rules;
    rules.loginFailuresBeforeDelay = 0;
    rules.peerFailuresBeforeDelay = 100;
    rules.firstDelayMs = 1500;
    rules.maxDelayMs = 1500;
    loginServer->setBackoff(rules);
    // Two extra connections: second sends the right password and third asks for users.
    ExtraClient second(serverPort);
    ExtraClient third(serverPort);
    QVERIFY(second.client.WaitConnection(5000) && third.client.WaitConnection(5000));
    const int savedLevel = logLevel;
    setLogLevel(1);
    StderrCapture capture;

    // Collects everything raw receives, to count the answers to its two guesses.
    QList<Command> atRaw;
    const QMetaObject::Connection watch =
        connect(raw, &NetClient::ProcessCommand, this, [&](const Command &c) { atRaw.append(c); });
    // A wrong password: its answer is held back while the login waits.
    QVERIFY(raw->SendCommand(checkRequest(*raw, QStringLiteral("petrova"), QStringLiteral("Guess"))));
    // The server has checked it when it keeps the failure.
    QVERIFY(NetWaiter::waitUntil([&]() { return loginServer->failureRecordCount() > 0; }, 5000));
    // The right password from another client meanwhile: refused without a check.
    QVERIFY(second.client.SendCommand(
        checkRequest(second.client, QStringLiteral("petrova"), QStringLiteral("Petrova-2024"))));
    // The server goes on serving everybody else while the answers are held back.
    Command users;
    // third is served at once while the other two answers are held back.
    QVERIFY(third.client.SendCommandAndWait(
        loginCommand(third.client.Name(), QStringLiteral("LoginServer"), LoginConstants::getUsers), 5000, &users,
        [](const Command &c) { return c.Cmd() == LoginConstants::users; }));
    // Five arguments: the full users list.
    QCOMPARE(users.ArgumentsCount(), 5);
    // Neither raw's answer nor second's refusal has come by then; both are held back.
    QVERIFY(atRaw.isEmpty() && second.answers.isEmpty());
    // A client whose answer is held back cannot pile up more requests.
    QVERIFY(raw->SendCommand(checkRequest(*raw, QStringLiteral("petrova"), QStringLiteral("Guess-2"))));

    // Both answers come within 5000 ms. The extra 200 ms catches any answer to raw's second guess.
    QVERIFY(NetWaiter::waitUntil([&]() { return atRaw.size() == 1 && second.answers.size() == 1; }, 5000));
    QTest::qWait(200);
    disconnect(watch);
    const QString text = capture.finish();
    setLogLevel(savedLevel);
    // Only one answer reached raw: the second guess was dropped, not answered.
    QCOMPARE(atRaw.size(), 1);
    QCOMPARE(atRaw.first().Cmd(), LoginConstants::checkUserResult);
    // raw's answer is a refusal with no arguments.
    QCOMPARE(atRaw.first().ArgumentsCount(), 0);
    QCOMPARE(second.answers.first().Cmd(), LoginConstants::checkUserResult);
    // second's right password was also refused with no arguments.
    QCOMPARE(second.answers.first().ArgumentsCount(), 0);
    // Only the first guess was checked: one failure line, saying that the password was wrong;
    // the server shows no box.
    QCOMPARE(failureLines(text).size(), 1);
    // The one failure line gives the full 1500 ms, since no failure was free, and names its cause.
    QVERIFY2(text.contains(QStringLiteral("answer in ms \"1500\" - wrong password")), qPrintable(text));
    QCOMPARE(recorder->count(), 0);
    // second's request is logged as refused, with its login and the peer.
    QVERIFY2(text.contains(QStringLiteral("LoginServer::User login refused while failures wait \"petrova\" peer \"127.0.0.1\"")),
             qPrintable(text));
    // raw's second guess is logged as dropped.
    QVERIFY2(text.contains(QStringLiteral("LoginServer::Request dropped while an answer is held back \"petrova\"")),
             qPrintable(text));
    // No password reaches the log, neither a guess nor the right one.
    QVERIFY(!text.contains(QStringLiteral("Guess")) && !text.contains(QStringLiteral("Petrova-2024")));
}

// Two free failures per address. The login limit of 100 stays out of reach, so only the address's
// count can start a wait.
void LoginProtocolTest::peerFailuresWait()
{
    LoginBackoff rules;
    rules.loginFailuresBeforeDelay = 100;
    rules.peerFailuresBeforeDelay = 2;
    rules.firstDelayMs = 1500;
    rules.maxDelayMs = 1500;
    loginServer->setBackoff(rules);
    ExtraClient second(serverPort);
    QVERIFY(second.client.WaitConnection(5000));
    const int savedLevel = logLevel;
    setLogLevel(1);
    StderrCapture capture;

    // Guesses spread over logins still count for the address they come from.
    Command answer;
    // The first two failures are at different logins, counted 1 and 2 for the same address. Both
    // are free.
    QVERIFY(sendCheck(QStringLiteral("petrova"), QStringLiteral("Guess-1"), QStringLiteral("app"), &answer).id);
    // These two are answered at once, before the address waits.
    QVERIFY(sendCheck(QStringLiteral("sidorov"), QStringLiteral("Guess-2"), QStringLiteral("app"), &answer).id);
    QList<Command> atRaw;
    const QMetaObject::Connection watch =
        connect(raw, &NetClient::ProcessCommand, this, [&](const Command &c) { atRaw.append(c); });
    // The count of records grows when the server has checked the unknown login's request, since
    // that login had no record yet.
    const int recordsBefore = loginServer->failureRecordCount();
    // The third failure from the address starts its 1500 ms wait.
    QVERIFY(raw->SendCommand(checkRequest(*raw, QStringLiteral("никто"), QStringLiteral("Guess-3"))));
    // Checked once the server keeps the failure of the unknown login.
    QVERIFY(NetWaiter::waitUntil([&]() { return loginServer->failureRecordCount() > recordsBefore; }, 5000));
    // While the address waits, even a right password from it is refused.
    QVERIFY(second.client.SendCommand(
        checkRequest(second.client, QStringLiteral("ivanov"), QStringLiteral("Ivanov-2024"))));
    // Both answers arrive once the 1500 ms is over.
    QVERIFY(NetWaiter::waitUntil([&]() { return !second.answers.isEmpty() && !atRaw.isEmpty(); }, 5000));
    disconnect(watch);
    // second's right password, sent while its address waited, is refused with no arguments.
    QCOMPARE(second.answers.first().ArgumentsCount(), 0);
    QCOMPARE(atRaw.first().ArgumentsCount(), 0);
    // A failure held back shows no message box on the server side.
    QCOMPARE(recorder->count(), 0);
    // Once the wait is over the right password is taken again.
    Command accepted;
    // The 5000 ms allowed covers the end of the 1500 ms wait.
    QVERIFY(second.client.SendCommandAndWait(
        checkRequest(second.client, QStringLiteral("ivanov"), QStringLiteral("Ivanov-2024")), 5000, &accepted,
        [](const Command &c) { return c.Cmd() == LoginConstants::checkUserResult; }));
    // Accepted again: four arguments.
    QCOMPARE(accepted.ArgumentsCount(), 4);
    const QString text = capture.finish();
    setLogLevel(savedLevel);

    // Three failure lines. The third is the unknown login's first failure, the address's third,
    // with the full 1500 ms.
    const QList<QStringList> lines = failureLines(text);
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines.at(2), (QStringList{QStringLiteral("никто"), "1", "3", "1500"}));
    // Each line says what happened: a password that is wrong, a login nobody has.
    QVERIFY2(QRegularExpression(QStringLiteral("User login failed \"petrova\" [^\n]* - wrong password\n")).match(text).hasMatch(),
             qPrintable(text));
    // An unknown login is logged as "Login failed" with the cause "no such login".
    QVERIFY2(QRegularExpression(QStringLiteral("Login failed \"никто\" [^\n]* - no such login\n")).match(text).hasMatch(),
             qPrintable(text));
}

// A plain connection to loopback and a TLS connection carry the password. A plain connection to
// another address does not.
void LoginProtocolTest::passwordTravelsOnlyWhereNobodyReadsIt_data()
{
    QTest::addColumn<bool>("onLoopback");
    QTest::addColumn<bool>("tls");
    QTest::addColumn<bool>("sent");
    QTest::newRow("server on this machine's loopback, plain") << true << false << true;
    QTest::newRow("server at another address, plain") << false << false << false;
    QTest::newRow("server at another address, TLS") << false << true << true;
}

// Each row decides where the server is reached and whether TLS is used, then counts whether a
// CheckUser left the client.
void LoginProtocolTest::passwordTravelsOnlyWhereNobodyReadsIt()
{
    QFETCH(bool, onLoopback);
    QFETCH(bool, tls);
    QFETCH(bool, sent);
    // An address of this machine that is not loopback stands for a server elsewhere: the
    // connection leaves through the network stack as it would to another machine.
    QString host = QStringLiteral("127.0.0.1");
    // Picks the first IPv4 address that is not loopback. The test skips when there is none.
    if (!onLoopback) {
        host.clear();
        for (const QHostAddress &address : QNetworkInterface::allAddresses())
            if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback()) {
                host = address.toString();
                break;
            }
        if (host.isEmpty())
            QSKIP("this machine has no address but loopback");
    }
    // Holds the certificate and key and removes them when the test ends.
    QTemporaryDir dir;
    NetTlsSettings serverTls;
    // Listens on every IPv4 address, so both loopback and the non-loopback address reach it.
    serverTls.listenAddress = QHostAddress(QHostAddress::AnyIPv4);
    if (tls) {
        // A CI run fails here instead of skipping.
        if (!QSslSocket::supportsSsl() || QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty()) {
            if (TestSupport::isCi())
                QFAIL("TLS and openssl are needed to make the test certificate");
            QSKIP("TLS and openssl are needed to make the test certificate");
        }
        serverTls.certificateFile = dir.filePath(QStringLiteral("server.crt"));
        serverTls.privateKeyFile = dir.filePath(QStringLiteral("server.key"));
        // Makes a self-signed EC P-256 certificate valid for two days, with subject CN=login and
        // an unencrypted key (-nodes).
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                       QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                       QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=login"),
                       QStringLiteral("-keyout"), serverTls.privateKeyFile, QStringLiteral("-out"), serverTls.certificateFile});
        // Waits up to 30 s; a non-zero exit fails the test.
        QVERIFY(openssl.waitForFinished(30000));
        QCOMPARE(openssl.exitCode(), 0);
        // The client knows the server by its certificate's fingerprint.
        const QSslCertificate certificate = QSslCertificate::fromPath(serverTls.certificateFile).value(0);
        ProgramSettings settings;
        settings.setValue(QStringLiteral("Network/tlsServerFingerprint"),
                          QString::fromLatin1(certificate.digest(QCryptographicHash::Sha256).toHex(':')));
    }
    FakeServer fake;
    fake.server.SetTlsSettings(serverTls);
    QVERIFY(fake.start());
    // Answers every CheckUser with an accepted result carrying id 7 and an encoded account.
    QObject::connect(&fake.server, &NetServer::ProcessCommandFromNetServer, [&fake](const Command &request) {
        if (request.Cmd() == LoginConstants::checkUser)
            fake.answer(request, LoginConstants::checkUserResult,
                        {Argument(LoginConstants::id, QStringLiteral("7")),
                         Argument(LoginConstants::appName, request.GetArgument(LoginConstants::appName).Value()),
                         Argument(LoginConstants::userName, UsersHelper::encodeString(QStringLiteral("vespera"))),
                         Argument(LoginConstants::password, UsersHelper::encodeString(QStringLiteral("secret")))});
    });

    // A port option of 0 counts as not set, so the port in the address is used.
    objectHelper->setOptionValue(portOption, 0);
    LoginClient client;
    client.setTimeoutSeconds(5);
    // The address is host:port, so the client reaches the fake server at the row's host.
    QVERIFY(client.init(QStringLiteral("%1:%2").arg(host).arg(fake.port())));
    // Removed after init and before connecting. The TLS row can pass only if the client took the
    // fingerprint by then. It also leaves no setting behind for later tests.
    ProgramSettings().remove(QStringLiteral("Network"));
    QVERIFY(client.waitConnection());
    const DBUtils::UserInfo user =
        client.checkUser(dialogAnswer(QStringLiteral("ivanov"), QStringLiteral("Ivanov-2024")), QStringLiteral("app"));
    client.destroy();

    // Counts CheckUser requests the fake server received. 0 means the client never sent the
    // password.
    int checks = 0;
    for (const Command &request : qAsConst(fake.received))
        checks += request.Cmd() == LoginConstants::checkUser ? 1 : 0;
    QCOMPARE(checks, sent ? 1 : 0);
    // Without the request, the check gives id 0.
    QCOMPARE(user.id, sent ? quint64(7) : quint64(0));
    if (sent) {
        QCOMPARE(user.login, QStringLiteral("vespera"));
        // Sending the password shows no message.
        QCOMPARE(recorder->count(), 0);
        return;
    }
    // The user is told why, and which setting lets the password go.
    QCOMPARE(recorder->count(), 1);
    const MessageRecorder::Message message = recorder->last();
    QCOMPARE(message.message, QStringLiteral("Пароль не отправлен: соединение с сервером аутентификации не защищено"));
    // The hint names the address, the [Network] group, both settings that allow sending and the
    // configuration file.
    QVERIFY2(message.hint.contains(QStringLiteral("%1:%2").arg(host).arg(fake.port()))
                 && message.hint.contains(QStringLiteral("[Network]"))
                 && message.hint.contains(QStringLiteral("tlsCaCertificates"))
                 && message.hint.contains(QStringLiteral("tlsServerFingerprint"))
                 && message.hint.contains(QStringLiteral("VESPERA_KRT.conf")),
             qPrintable(message.hint));
}

// Each row gives a flood of failed made-up logins, with petrova's failures before and after it,
// and whether her right password is then refused.
void LoginProtocolTest::failuresSurviveFloods_data()
{
    QTest::addColumn<int>("names");
    QTest::addColumn<int>("failuresPerName");
    QTest::addColumn<int>("failuresBefore");
    QTest::addColumn<int>("failuresAfter");
    QTest::addColumn<bool>("refused");
    // Free failures: three per login, nine per address; the tables keep 40 records each.
    QTest::newRow("flood alone locks nobody out") << 200 << 1 << 0 << 0 << false;
    // Four failures before the flood put petrova over her three free ones. Her wait must survive
    // 200 new names.
    QTest::newRow("waiting login keeps waiting") << 200 << 1 << 4 << 0 << true;
    // Three free failures before the flood and one after make four, so the free count was kept
    // through the flood.
    QTest::newRow("free failures of a login are not forgotten") << 200 << 1 << 3 << 1 << true;
    // 60 made-up logins with four failures each fill the table with waiting records. Petrova's
    // four later failures must still start her wait.
    QTest::newRow("table full of waiting made-up logins") << 60 << 4 << 0 << 4 << true;
}

void LoginProtocolTest::failuresSurviveFloods()
{
    QFETCH(int, names);
    QFETCH(int, failuresPerName);
    QFETCH(int, failuresBefore);
    QFETCH(int, failuresAfter);
    QFETCH(bool, refused);
    LoginBackoff rules;
    rules.loginFailuresBeforeDelay = 3;
    rules.peerFailuresBeforeDelay = 10;
    // A 60 s wait outlasts the test. maxAnswerDelayMs 50 caps how long an answer is held, so
    // waiting logins are still answered quickly.
    rules.firstDelayMs = 60000;
    rules.maxDelayMs = 60000;
    rules.maxAnswerDelayMs = 50;
    // 40 records per table; the count checked after the flood may not exceed twice that plus one.
    rules.maxRecords = 40;
    loginServer->setBackoff(rules);

    Command answer;
    // Sends count wrong guesses for petrova. Each must be answered, and refused.
    auto guessPetrova = [&](int count) {
        for (int i = 0; i < count; ++i) {
            QVERIFY(sendCheck(QStringLiteral("petrova"), QStringLiteral("Guess-%1").arg(i), QStringLiteral("app"),
                              &answer).id);
            QCOMPARE(answer.ArgumentsCount(), 0);
        }
    };
    guessPetrova(failuresBefore);

    // Made-up logins, each address used for nine failures, as if from as many machines.
    {
        // Only swallows the flood's log lines; nothing is read from it.
        StderrCapture quiet;
        int sent = 0;
        for (int name = 0; name < names; ++name) {
            for (int failure = 0; failure < failuresPerName; ++failure, ++sent) {
                Command request = loginCommand(QStringLiteral("flood-%1").arg(sent), QStringLiteral("LoginServer"),
                                               LoginConstants::checkUser);
                request.AddArgument(LoginConstants::appName, QStringLiteral("made-up-%1").arg(name));
                request.AddArgument(LoginConstants::password, QStringLiteral("x"));
                request.AddArgument(LoginConstants::modeAuthorization, QStringLiteral("app"));
                request.SetReceivedInfo(QHostAddress(QStringLiteral("127.0.%1.%2").arg(1 + sent / 9 / 250).arg(1 + sent / 9 % 250)),
                                        false);
                // Injected straight into the server. The answers go to flood-N senders that no
                // client has.
                loginServer->processCommandFromNetServer(request);
            }
        }
        // Leaves 100 ms for queued answers to go out before petrova is checked.
        QTest::qWait(100);
    }
    // Bounded however many names and addresses came.
    QVERIFY2(loginServer->failureRecordCount() <= 2 * rules.maxRecords + 1,
             qPrintable(QString::number(loginServer->failureRecordCount())));

    // petrova's later failures, if the row has any.
    guessPetrova(failuresAfter);
    QVERIFY(sendCheck(QStringLiteral("petrova"), QStringLiteral("Petrova-2024"), QStringLiteral("app"), &answer).id);
    // refused rows get an answer with no arguments; the others get the four arguments of an
    // accepted check.
    QCOMPARE(answer.ArgumentsCount(), refused ? 0 : 4);
    // Another user is served meanwhile.
    QVERIFY(sendCheck(QStringLiteral("ivanov"), QStringLiteral("Ivanov-2024"), QStringLiteral("app"), &answer).id);
    // ivanov, whom the flood never touched, is accepted.
    QCOMPARE(answer.ArgumentsCount(), 4);
}

// The log sums up a flood of failed made-up logins, but every failure of a login the users
// dictionary holds keeps its line, before, during and after the flood.
void LoginProtocolTest::usersFailuresStayItemisedThroughAFlood_data()
{
    QTest::addColumn<QString>("login");
    QTest::addColumn<bool>("real");
    QTest::newRow("a user of one organisation") << "kuznetsova" << true;
    QTest::newRow("the administrator") << "demo" << true;
    QTest::newRow("a made-up login") << "made-up-probe" << false;
}

// 120 failed made-up logins from many addresses, with a failure of the row's login after every
// second one. A login from the users dictionary must keep all its lines; a made-up one is summed
// up with the flood.
void LoginProtocolTest::usersFailuresStayItemisedThroughAFlood()
{
    QFETCH(QString, login);
    QFETCH(bool, real);
    // Nobody waits here: every request is checked and logged.
    LoginBackoff rules;
    // Neither limit is reached, so no request waits and each is checked and logged.
    rules.loginFailuresBeforeDelay = 1000;
    rules.peerFailuresBeforeDelay = 1000;
    loginServer->setBackoff(rules);
    LogFileCapture capture;
    int sent = 0;
    auto check = [&](const QString &name, const QString &password) {
        Command request = checkRequest(QStringLiteral("flood-%1").arg(sent), name, password);
        // The flood from many addresses, the guesses from this machine's.
        const bool guess = password.startsWith(QLatin1String("Guess"));
        request.SetReceivedInfo(guess ? QHostAddress(QHostAddress::LocalHost)
                                      : QHostAddress(QStringLiteral("127.0.%1.%2").arg(1 + sent / 200).arg(1 + sent % 200)),
                                false);
        ++sent;
        loginServer->processCommandFromNetServer(request);
    };
    // More guesses at the login than the log writes of one source in its interval, between
    // twice as many failures of made-up logins.
    const int guessCount = 60;
    // Made-up logins for i from 0 to 119, with a guess after each odd i: 60 guesses between 120
    // flood failures.
    for (int i = 0; i < 2 * guessCount; ++i) {
        check(QStringLiteral("made-up-%1").arg(i), QStringLiteral("x"));
        if (i % 2)
            check(login, QStringLiteral("Guess-%1").arg(i / 2));
    }
    const QString log = capture.finish();
    QStringList guesses;
    for (const QStringList &line : failureLines(log))
        if (line.at(0) == login)
            guesses << line.at(1);
    // A login from the dictionary has all 60 lines, and its count runs up to 60.
    if (real) {
        QCOMPARE(guesses.size(), guessCount);
        QCOMPARE(guesses.last(), QString::number(guessCount));
    } else {
        // A made-up probe loses some of its lines to the summary but not all of them.
        QVERIFY2(!guesses.isEmpty() && guesses.size() < guessCount, qPrintable(guesses.join(' ')));
    }
    // Counts only made-up login lines, because dictionary logins are written as "User login
    // failed".
    const int madeUpLines = log.count(QStringLiteral("LoginServer::Login failed \""));
    // 50 lines of the made-up source get written in this run; the rest are summed up.
    QCOMPARE(madeUpLines, 50);
    // Written plus left out must equal every made-up event: 120 from the flood, plus the 60
    // guesses when the probe is made-up itself.
    QCOMPARE(madeUpLines + leftOutLoginLines(log), 2 * guessCount + (real ? 0 : guessCount));
    // "LoginServer::User" lines appear only for a login the dictionary holds.
    QVERIFY(!log.contains(QStringLiteral("LoginServer::User")) || real);
    QVERIFY2(!log.contains(QStringLiteral("Guess-")), qPrintable(log));
}

// A request refused without a check while failures wait is a line of its own when the users
// dictionary holds its login, whether the wait is the login's own or that of the address a flood
// comes from; the refusals of made-up logins are summed up with the flood.
void LoginProtocolTest::usersRefusalsStayItemisedThroughAFlood_data()
{
    QTest::addColumn<QString>("login");
    QTest::addColumn<bool>("real");
    QTest::addColumn<bool>("peerWaits");
    QTest::newRow("a user inside her own wait") << "kuznetsova" << true << false;
    QTest::newRow("a user inside the flood's wait") << "kuznetsova" << true << true;
    QTest::newRow("the administrator inside the flood's wait") << "demo" << true << true;
    QTest::newRow("a made-up login inside its own wait") << "made-up-probe" << false << false;
    QTest::newRow("a made-up login inside the flood's wait") << "made-up-probe" << false << true;
}

// With a ten-minute wait started either by the login's first failure or by the flood address's
// first, every later request for the login is refused. Refusals of a dictionary login are each
// logged; those of a made-up login are summed up.
void LoginProtocolTest::usersRefusalsStayItemisedThroughAFlood()
{
    QFETCH(QString, login);
    QFETCH(bool, real);
    QFETCH(bool, peerWaits);
    // Either the login waits after its first failure or the flood's address after its first;
    // the waits outlast the test, and refusals are answered at once.
    LoginBackoff rules;
    // peerWaits makes the address's first failure start the wait. Otherwise the login's first
    // failure does.
    rules.loginFailuresBeforeDelay = peerWaits ? 1000 : 0;
    rules.peerFailuresBeforeDelay = peerWaits ? 0 : 1000;
    // Ten minutes outlasts the test. maxAnswerDelayMs 0 sends each refusal at once.
    rules.firstDelayMs = 10 * 60 * 1000;
    rules.maxDelayMs = 10 * 60 * 1000;
    rules.maxAnswerDelayMs = 0;
    loginServer->setBackoff(rules);
    LogFileCapture capture;
    int sent = 0;
    const QHostAddress floodPeer(QStringLiteral("127.0.9.9"));
    // Every request carries the wrong password Guess, from the given address.
    auto check = [&](const QString &name, const QHostAddress &from) {
        Command request = checkRequest(QStringLiteral("flood-%1").arg(sent++), name, QStringLiteral("Guess"));
        request.SetReceivedInfo(from, false);
        loginServer->processCommandFromNetServer(request);
    };
    // The login's own wait starts with its first failure, from this machine; the flood's with
    // its first, and the login's requests then come from the flood's address.
    const QHostAddress guessPeer = peerWaits ? floodPeer : QHostAddress(QHostAddress::LocalHost);
    // The one checked failure that starts the wait.
    if (peerWaits)
        check(QStringLiteral("made-up-first"), floodPeer);
    else
        check(login, guessPeer);
    const int guessCount = 60;
    // 120 made-up logins from the flood's address, with the row's login after each odd i: 60
    // requests for it.
    for (int i = 0; i < 2 * guessCount; ++i) {
        check(QStringLiteral("made-up-%1").arg(i), floodPeer);
        if (i % 2)
            check(login, guessPeer);
    }
    const QString log = capture.finish();
    const QString peerText = guessPeer.toString();
    // Refusals written as a dictionary login's lines, with this login and peer.
    const int userRefusals = log.count(
        QStringLiteral("LoginServer::User login refused while failures wait \"%1\" peer \"%2\"").arg(login, peerText));
    // Refusals written as a made-up login's lines, with this login and peer.
    const int otherRefusals = log.count(
        QStringLiteral("LoginServer::Login refused while failures wait \"%1\" peer \"%2\"").arg(login, peerText));
    if (real) {
        // Every one of the 60 requests is refused with a line of its own.
        QCOMPARE(userRefusals, guessCount);
        QCOMPARE(otherRefusals, 0);
    } else {
        QCOMPARE(userRefusals, 0);
        // A made-up login loses some refusal lines to the summary.
        QVERIFY2(otherRefusals < guessCount, qPrintable(QString::number(otherRefusals)));
        QVERIFY(!log.contains(QStringLiteral("LoginServer::User")));
    }
    // Everything of the made-up logins is written or counted: nothing is lost from the sum.
    const int madeUpLines = log.count(QStringLiteral("LoginServer::Login "));
    // The trailing space matches both "Login failed" and "Login refused" lines; "User login" lines
    // never match. Expected totals: when the flood waits, 1 first failure plus 120 refusals; for a
    // dictionary login in its own wait, 0 plus 120; for a made-up login in its own wait, 1 + 120 +
    // 60.
    QCOMPARE(madeUpLines, 50);
    // The first failure is the flood's or the made-up login's own.
    QCOMPARE(madeUpLines + leftOutLoginLines(log), (peerWaits || !real ? 1 : 0) + 2 * guessCount + (real ? 0 : guessCount));
}

// Reads the rules from the program settings, falling back to the defaults for values that are
// missing or invalid, then checks how delayAfter grows.
void LoginProtocolTest::backoffRulesFromSettings()
{
    {
        ProgramSettings settings;
        settings.beginGroup(LoginBackoff::groupName);
        settings.setValue(LoginBackoff::keyLoginFailuresBeforeDelay, 5);
        settings.setValue(LoginBackoff::keyFirstDelay, 250);
        // A non-numeric maximum delay and a negative answer delay both fall back to the defaults,
        // as the comparisons below show.
        settings.setValue(LoginBackoff::keyMaxDelay, QStringLiteral("long"));
        settings.setValue(LoginBackoff::keyMaxAnswerDelay, -1);
    }
    const LoginBackoff read = LoginBackoff::fromSettings();
    // Made while the settings still hold the values; the group is removed right after.
    const LoginServer unstarted;
    ProgramSettings().remove(LoginBackoff::groupName);
    QCOMPARE(read.loginFailuresBeforeDelay, 5);
    QCOMPARE(read.firstDelayMs, 250);
    // A key not written keeps its default.
    QCOMPARE(read.peerFailuresBeforeDelay, LoginBackoff().peerFailuresBeforeDelay);
    QCOMPARE(read.maxDelayMs, LoginBackoff().maxDelayMs);
    QCOMPARE(read.maxAnswerDelayMs, LoginBackoff().maxAnswerDelayMs);
    // A server takes the rules of the settings.
    QCOMPARE(unstarted.backoff().loginFailuresBeforeDelay, 5);

    // Doubling from the first wait, capped, and nothing for the free failures.
    LoginBackoff rules;
    rules.firstDelayMs = 1000;
    rules.maxDelayMs = 5000;
    // delayAfter(failures, free): 3 of 3 gives 0; 4 gives 1000; 5 would give 2000; 6 gives 4000; 7
    // would give 8000 but is capped at 5000, as is a million failures.
    QCOMPARE(rules.delayAfter(3, 3), 0);
    QCOMPARE(rules.delayAfter(4, 3), 1000);
    QCOMPARE(rules.delayAfter(6, 3), 4000);
    QCOMPARE(rules.delayAfter(7, 3), 5000);
    QCOMPARE(rules.delayAfter(1000000, 3), 5000);
}

// The server's session with the database ended from another connection between two requests:
// the first request after it is answered as if nothing happened (the read runs again on the
// session opened anew), and the log says what happened.
void LoginProtocolTest::answersAtOnceAfterItsSessionIsLost()
{
    // Backend pids and terminating sessions exist only on PostgreSQL.
    if (!TestSupport::isPostgresRun())
        QSKIP("a session of the server's own is PostgreSQL's");
    LogFileCapture log;
    Command answer;
    // A first check before any session is ended.
    QVERIFY(sendCheck(QStringLiteral("ivanov"), QStringLiteral("Ivanov-2024"), QStringLiteral("app"), &answer).id != 0);
    QCOMPARE(answer.GetArgument(LoginConstants::appName).Value(), QStringLiteral("ivanov"));

    // Ends the session of the process's default connection, the one the server reads through.
    QVERIFY(endSession(TestSupport::backendPid(QSqlDatabase::database())));
    // GetUsers right after the loss still returns the full list.
    QVERIFY(raw->SendCommandAndWait(loginCommand(raw->Name(), QStringLiteral("LoginServer"), LoginConstants::getUsers),
                                    5000, &answer,
                                    [](const Command &c) { return c.Cmd() == LoginConstants::users; }));
    QStringList logins;
    for (const Argument &arg : answer.GetArgs())
        logins.append(arg.Value());
    QCOMPARE(logins, (QStringList{QStringLiteral("demo"), QStringLiteral("ivanov"), QStringLiteral("kuznetsova"),
                                  QStringLiteral("petrova"), QStringLiteral("sidorov")}));

    // A second lost session, this time before a CheckUser.
    QVERIFY(endSession(TestSupport::backendPid(QSqlDatabase::database())));
    answer = Command();
    // The check is answered and accepted as usual.
    QVERIFY(sendCheck(QStringLiteral("petrova"), QStringLiteral("Petrova-2024"), QStringLiteral("app"), &answer).id != 0);
    QCOMPARE(answer.GetArgument(LoginConstants::appName).Value(), QStringLiteral("petrova"));
    // The account for clients is handed over as before.
    QCOMPARE(UsersHelper::decodeString(answer.GetArgument(LoginConstants::userName).Value()), clientLogin);
    // Nothing counted against the login or the peer.
    QCOMPARE(loginServer->failureRecordCount(), 0);

    const QString written = log.finish();
    // One such log line for each of the two lost sessions.
    QCOMPARE(written.count(QStringLiteral("the session with the database was lost; the query is read again on the "
                                          "session opened anew")),
             2);
}

// The database server restarts under the login server (every session ends): the first GetUsers and
// CheckUser after each restart answer, nothing counted against the login.
void LoginProtocolTest::answersAtOnceAfterTheDatabaseServerRestarts()
{
    // Restarting a database server is done only on a PostgreSQL run.
    if (!TestSupport::isPostgresRun())
        QSKIP("a server to restart: PostgreSQL only");
    // A cluster of the test's own, which it may restart.
    TestSupport::OwnCluster cluster;
    QVERIFY2(cluster.server().isValid(), qPrintable(cluster.errorString()));
    // The process's connection, the login server's, goes over to the cluster and comes back after.
    const auto back = qScopeGuard([this] { QVERIFY2(demo.moveBack(), qPrintable(demo.errorString())); });
    // From here on the server's queries go to this cluster.
    QVERIFY2(demo.moveTo(cluster), qPrintable(demo.errorString()));

    const QStringList everyone{QStringLiteral("demo"), QStringLiteral("ivanov"), QStringLiteral("kuznetsova"),
                               QStringLiteral("petrova"), QStringLiteral("sidorov")};
    // Sends GetUsers through raw and returns the logins. An empty list means no answer came within
    // 5000 ms.
    const auto users = [this]() {
        Command answer;
        QStringList logins;
        if (raw->SendCommandAndWait(loginCommand(raw->Name(), QStringLiteral("LoginServer"), LoginConstants::getUsers),
                                    5000, &answer, [](const Command &c) { return c.Cmd() == LoginConstants::users; }))
            for (const Argument &arg : answer.GetArgs())
                logins.append(arg.Value());
        return logins;
    };
    QCOMPARE(users(), everyone);
    // Every session ends; the next GetUsers must still list everyone.
    QVERIFY2(cluster.restart(), qPrintable(cluster.errorString()));
    QCOMPARE(users(), everyone);
    // A second restart, this time followed by a CheckUser.
    QVERIFY2(cluster.restart(), qPrintable(cluster.errorString()));
    Command answer;
    QVERIFY(sendCheck(QStringLiteral("petrova"), QStringLiteral("Petrova-2024"), QStringLiteral("app"), &answer).id != 0);
    QCOMPARE(answer.GetArgument(LoginConstants::appName).Value(), QStringLiteral("petrova"));
    // The restarts count as no failure against the login or the peer.
    QCOMPARE(loginServer->failureRecordCount(), 0);
}

// Runs the tests without a GUI application.
QTEST_GUILESS_MAIN(LoginProtocolTest)
#include "tst_loginprotocol.moc"
