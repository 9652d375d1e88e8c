/*
 * Talks to the authentication server through one NetClient connection. init reads the client's
 * base name, the server's name and its port from the options, falling back to the address and to
 * defaults, and then creates and starts the connection. getUsers and checkUser each send one
 * request, record in awaiting which answer they expect, and wait in the event loop through waitFor
 * until processCommandFromNetClient sets the matching received flag. When a request is not
 * answered, the connection is retired, so a late answer cannot be taken for the answer to the next
 * request. checkUser sends a password only when mayTellPassword allows it.
 */
#include "loginclient.h"

#include "netclient.h"
#include "netwaiter.h"
#include "objecthelper.h"
#include "programsettings.h"
#include "systemutils.h"
#include "usershelper.h"

#include <applicationconstants.h>
#include <loginconstants.h>
#include <netconstants.h>
#include <nettlssettings.h>

#include <QDebug>
#include <QElapsedTimer>

namespace {

const QString optionClientName = QStringLiteral("ИмяКлиентаАвторизации");
const QString defaultClientName = QStringLiteral("LoginClient*");

QVariant option(const QString &key)
{
    // Without objectHelper this gives an invalid QVariant: toString() returns an empty string and
    // toInt() returns 0, so each caller falls back to its default.
    return objectHelper ? objectHelper->getOptionValue(key) : QVariant();
}

void showError(const QString &message, const QString &detail)
{
    if (systemUtils)
        systemUtils->showErrorMessage(message, QString(), detail, QString(), true);
    else
        qWarning().noquote() << "LoginClient:" << message << detail;
}

// The server answered, and said that it holds as many connections as it takes (a limit of
// NetConstants): the user is told so and what to do.
void showBusy(const QString &limit, const QString &detail)
{
    const QString message = QStringLiteral("Сервер аутентификации занят");
    const QString hint =
        limit == NetConstants::limitAddress
            ? QStringLiteral("С вашего адреса к нему открыто столько соединений, сколько он принимает. Закройте "
                             "лишние программы, вошедшие через этот сервер, или повторите вход позже.")
            : QStringLiteral("К нему открыто столько соединений, сколько он принимает. Повторите вход позже.");
    if (systemUtils)
        systemUtils->showErrorMessage(message, hint, detail, QString(), true);
    else
        qWarning().noquote() << "LoginClient:" << message << hint << detail;
}

} // namespace

LoginClient::LoginClient(QObject *parent) : QObject(parent) {}

LoginClient::~LoginClient() = default;

bool LoginClient::init(const QString &serverAddr)
{
    clientBaseName = option(optionClientName).toString();
    if (clientBaseName.isEmpty())
        clientBaseName = defaultClientName;
    serverName = option(LoginConstants::optionServerName).toString();
    if (serverName.isEmpty())
        serverName = LoginConstants::defaultServerName;

    const QStringList parts = serverAddr.split(QLatin1Char(':'));
    host = parts.value(0);
    // The port comes from the option first, then from the part after ":" in the address, then from
    // defaultPort. With the option unset, "host:7000" gives 7000, while "host" gives 0 from the
    // missing part and so ends at defaultPort.
    port = option(LoginConstants::optionServerPort).toInt();
    if (port == 0)
        port = parts.value(1).toInt();
    if (port == 0)
        port = LoginConstants::defaultPort;

    initialised = true;
    createNetClient();
    return true;
}

void LoginClient::createNetClient()
{
    netClient = new NetClient(NetClient::generateName(clientBaseName), host, port, -1, 1000, 1);
    // The connection is queued, so answers reach the handler from the event loop, which is where
    // waitFor waits for them.
    connect(netClient, &NetClient::ProcessCommand, this, &LoginClient::processCommandFromNetClient,
            Qt::QueuedConnection);
    netClient->Start();
}

void LoginClient::retireNetClient()
{
    // The server answers every request once and in order; an answer still owed on this
    // connection must not meet a later request. A new connection under a new name cannot
    // receive it.
    if (!netClient)
        return;
    // Disconnecting first stops anything still on its way from this client from reaching the
    // handler. deleteLater leaves the deletion to the event loop.
    disconnect(netClient, nullptr, this, nullptr);
    netClient->Exit();
    netClient->deleteLater();
    netClient = nullptr;
}

QString LoginClient::getClientName() const { return netClient ? netClient->Name() : QString(); }

bool LoginClient::waitFor(const std::function<bool()> &condition)
{
    // Gives up once more than timeoutSeconds whole seconds have passed; the thread sleeps
    // in the event loop meanwhile.
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (condition())
            return true;
        // With timeoutSeconds at 5, the loop gives up only once 6000 ms have passed, because 6000
        // / 1000 is 6, which exceeds 5. Each wait lasts at most until that point, never less than
        // 1 ms, and the condition is checked again after it.
        if (clock.elapsed() / 1000 > timeoutSeconds)
            return false;
        const qint64 remaining = (qint64(timeoutSeconds) + 1) * 1000 - clock.elapsed();
        if (NetWaiter::waitUntil(condition, int(qMax<qint64>(remaining, 1))))
            return true;
    }
}

bool LoginClient::waitConnection()
{
    if (!initialised)
        return false;
    if (!netClient)
        createNetClient();
    else if (!netClient->IsRunning())
        netClient->Start();
    // A server that refuses the connection for its limits says so at once: its answer ends the
    // wait, since every attempt before the limit of the wait would be refused the same way.
    if (waitFor([this]() { return netClient->HaveConnection() || !netClient->ServerBusyLimit().isEmpty(); })
        && netClient->HaveConnection())
        return true;
    const QString where = QStringLiteral("Адрес сервера аутентификации: %1\nПорт сервера аутентификации: %2")
                              .arg(netClient->Host())
                              .arg(netClient->Port());
    const QString busyLimit = netClient->ServerBusyLimit();
    if (!busyLimit.isEmpty()) {
        // No more attempts behind the user's back: the next wait starts them anew.
        netClient->Exit();
        showBusy(busyLimit, where);
    } else {
        showError(QStringLiteral("Ошибка соединения с сервером аутентификации"), where);
    }
    return false;
}

Command LoginClient::request(const QString &commandName) const
{
    // Every request goes from this connection's current name to the server's name. Callers must
    // make sure netClient exists before calling this.
    return Command(netClient->Name(), serverName, LoginConstants::loginIndex, LoginConstants::loginType, commandName);
}

QString LoginClient::serverText() const
{
    return QStringLiteral("Адрес сервера аутентификации: %1\nПорт сервера аутентификации: %2\n"
                          "Имя сервера аутентификации: %3")
        .arg(host)
        .arg(port)
        .arg(serverName);
}

QStringList LoginClient::getUsers()
{
    // The list and the flag are reset before sending, so data from an earlier answer is never
    // returned for this request.
    usersReceived = false;
    users.clear();
    if (netClient) {
        awaiting = Awaiting::Users;
        const bool answered = netClient->SendCommand(request(LoginConstants::getUsers))
                              && waitFor([this]() { return usersReceived; });
        awaiting = Awaiting::Nothing;
        // After a failed send or a time-out, the connection is dropped. With no netClient, the
        // list stays empty and the error below is shown.
        if (!answered)
            retireNetClient();
    }
    if (users.isEmpty())
        showError(QStringLiteral("Ошибка получения списка пользователей"), serverText());
    return users;
}

bool LoginClient::mayTellPassword() const
{
    // A secure connection allows the password, and so does having no connection at all, in which
    // case checkUser sends nothing. Only an open connection without encryption blocks it.
    if (!netClient || !netClient->HaveConnection() || netClient->ConnectedSecurely())
        return true;
    // A password goes to a server elsewhere only over TLS, and TLS needs a way to know the server.
    const QString settingsFile =
        ProgramSettings().fileName();
    const QString text =
        QStringLiteral("Сервер аутентификации %1:%2 находится на другом компьютере, а соединение с ним не защищено "
                       "шифрованием. Чтобы входить через него, задайте в файле настроек %3 в группе [%4] "
                       "параметр %5 (файл сертификата центра сертификации, подписавшего сертификат сервера) "
                       "или %6 (отпечаток SHA-256 сертификата сервера).")
            .arg(host)
            .arg(port)
            .arg(settingsFile, NetTlsSettings::groupName, NetTlsSettings::keyCaCertificates,
                 NetTlsSettings::keyServerFingerprint);
    if (systemUtils)
        systemUtils->showErrorMessage(QStringLiteral("Пароль не отправлен: соединение с сервером аутентификации не защищено"),
                                      text, QString(), QString(), true);
    else
        qWarning().noquote() << "LoginClient: password not sent over a connection without TLS:" << text;
    return false;
}

DBUtils::UserInfo LoginClient::checkUser(const DBUtils::UserInfo &info, const QString &mode)
{
    checkReceived = false;
    checkResult = DBUtils::UserInfo();
    if (!mayTellPassword())
        return checkResult;
    if (netClient) {
        Command command = request(LoginConstants::checkUser);
        command.AddArgument(LoginConstants::appName, info.userName);
        command.AddArgument(LoginConstants::password, info.password);
        command.AddArgument(LoginConstants::modeAuthorization, mode);
        awaiting = Awaiting::CheckResult;
        // The handler compares a successful answer's login with this value, so an answer meant for
        // another login is dropped.
        checkedLogin = info.userName;
        const bool answered =
            netClient->SendCommand(command) && waitFor([this]() { return checkReceived; });
        awaiting = Awaiting::Nothing;
        checkedLogin.clear();
        if (!answered)
            retireNetClient();
    }
    if (checkResult.id == 0)
        showError(QStringLiteral("Ошибка проверки пользователя"),
                  serverText() + QStringLiteral("\nИмя пользователя: %1").arg(info.userName));
    return checkResult;
}

bool LoginClient::destroy()
{
    if (netClient)
        netClient->Exit();
    return true;
}

void LoginClient::processCommandFromNetClient(Command recvCmd)
{
    // A connection given up after a time-out may still deliver what it had received.
    QObject *from = sender();
    // A null sender, as in a direct call, is accepted. Only signals from a retired client are
    // ignored.
    if (from && from != netClient)
        return;
    Command command = recvCmd;
    // Data that cannot be parsed ends the handling; a command with no data goes on to be handled.
    if (!command.CmdData().isEmpty() && !command.ParseXml(command.CmdData()))
        return;
    if (logLevel > 6)
        qDebug() << logLinePrefix(7) << "LoginClient::Process command" << command.Cmd();

    if (command.Cmd() == LoginConstants::users) {
        // Only the first answer to a pending users request is taken. Any other users answer is
        // logged and dropped.
        if (awaiting != Awaiting::Users || usersReceived) {
            if (logLevel > 0)
                qDebug() << logLinePrefix(1) << "LoginClient::Answer without a request dropped"
                         << command.Cmd();
            return;
        }
        const QList<Argument> logins = command.GetArgs(LoginConstants::appName);
        for (const Argument &login : logins)
            users.append(login.Value());
        usersReceived = true;
    } else if (command.Cmd() == LoginConstants::checkUserResult) {
        // A refusal carries no arguments and therefore no login to compare, so it is accepted
        // whenever a check is awaited.
        const bool refusal = command.ArgumentsCount() == 0;
        if (awaiting != Awaiting::CheckResult || checkReceived
            || (!refusal && command.GetArgument(LoginConstants::appName).Value() != checkedLogin)) {
            if (logLevel > 0)
                qDebug() << logLinePrefix(1) << "LoginClient::Answer without a request dropped"
                         << command.Cmd();
            return;
        }
        bool ok = false;
        const quint64 id = command.GetArgument(LoginConstants::id).Value().toULongLong(&ok, 10);
        // An id that does not parse as a decimal number becomes 0, and checkUser takes 0 as a
        // failed check and shows an error.
        checkResult.id = ok ? id : 0;
        checkResult.userName = command.GetArgument(LoginConstants::appName).Value();
        // Login and password come from the server encoded and are decoded by
        // UsersHelper::decodeString. The user name is taken as it was sent.
        checkResult.login =
            UsersHelper::decodeString(command.GetArgument(LoginConstants::userName).Value());
        checkResult.password =
            UsersHelper::decodeString(command.GetArgument(LoginConstants::password).Value());
        checkResult.flag = false;
        checkReceived = true;
    }
}

#include "moc_loginclient.cpp"
