#include "loginserver.h"

#include "dbutils.h"
#include "logfilesink.h"
#include "messagerecorder.h"
#include "netserver.h"
#include "nettlssettings.h"
#include "objecthelper.h"
#include "programsettings.h"
#include "systemutils.h"
#include "usershelper.h"

#include <applicationconstants.h>
#include <loginconstants.h>

#include <QDebug>
#include <QTimer>
#include <QVector>

#include <algorithm>

namespace {

// A login is kept for its record by at most this many characters.
const int maxLoginKeyLength = 256;

// The failed checks of logins the users dictionary holds are few (each login waits longer after
// every failure) and each may be an attack on that user: the log keeps every one of them, and
// every request of such a login refused while failures wait, also while a flood of made-up
// logins is summed up. Their lines start with the word the log keeps itemised.
const char userFailureLine[] = "LoginServer::User login failed";
const char userRefusalLine[] = "LoginServer::User login refused while failures wait";
const char otherRefusalLine[] = "LoginServer::Login refused while failures wait";
const QByteArray userFailureSource = QByteArrayLiteral("LoginServer::User");

QString peerKey(const QHostAddress &address)
{
    if (address.isNull())
        return QString();
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4).toString() : address.toString();
}

} // namespace

const QString LoginBackoff::groupName = QStringLiteral("LoginServer");
const QString LoginBackoff::keyLoginFailuresBeforeDelay = QStringLiteral("loginFailuresBeforeDelay");
const QString LoginBackoff::keyPeerFailuresBeforeDelay = QStringLiteral("peerFailuresBeforeDelay");
const QString LoginBackoff::keyFirstDelay = QStringLiteral("firstDelayMs");
const QString LoginBackoff::keyMaxDelay = QStringLiteral("maxDelayMs");
const QString LoginBackoff::keyMaxAnswerDelay = QStringLiteral("maxAnswerDelayMs");
const QString LoginBackoff::keyForgetAfter = QStringLiteral("forgetFailuresAfterMs");
const QString LoginBackoff::keyMaxRecords = QStringLiteral("maxFailureRecords");

LoginBackoff LoginBackoff::fromSettings()
{
    LoginBackoff result;
    ProgramSettings settings;
    settings.beginGroup(groupName);
    NetTlsSettings::readLimit(settings, keyLoginFailuresBeforeDelay, 0, &result.loginFailuresBeforeDelay, "LoginBackoff");
    NetTlsSettings::readLimit(settings, keyPeerFailuresBeforeDelay, 0, &result.peerFailuresBeforeDelay, "LoginBackoff");
    NetTlsSettings::readLimit(settings, keyFirstDelay, 1, &result.firstDelayMs, "LoginBackoff");
    NetTlsSettings::readLimit(settings, keyMaxDelay, 1, &result.maxDelayMs, "LoginBackoff");
    NetTlsSettings::readLimit(settings, keyMaxAnswerDelay, 0, &result.maxAnswerDelayMs, "LoginBackoff");
    NetTlsSettings::readLimit(settings, keyForgetAfter, 1, &result.forgetAfterMs, "LoginBackoff");
    NetTlsSettings::readLimit(settings, keyMaxRecords, 1, &result.maxRecords, "LoginBackoff");
    settings.endGroup();
    return result;
}

int LoginBackoff::delayAfter(int failures, int free) const
{
    if (failures <= free)
        return 0;
    const int doublings = qMin(failures - free - 1, 30);
    return int(qMin<qint64>(qint64(firstDelayMs) << doublings, maxDelayMs));
}

LoginServer::LoginServer(QObject *parent) : QObject(parent), limits(LoginBackoff::fromSettings())
{
    clock.start();
    LogFileSink::keepItemised(userFailureSource);
}

LoginServer::~LoginServer() = default;

bool LoginServer::init()
{
    QString name = objectHelper ? objectHelper->getOptionValue(LoginConstants::optionServerName).toString() : QString();
    if (name.isEmpty())
        name = LoginConstants::defaultServerName;
    int port = objectHelper ? objectHelper->getOptionValue(LoginConstants::optionServerPort).toInt() : 0;
    if (port == 0)
        port = LoginConstants::defaultPort;

    netServer = new NetServer(name, port);
    netServer->SetHostInfoUsed(false);
    connect(netServer, &NetServer::ProcessCommandFromNetServer, this,
            &LoginServer::processCommandFromNetServer, Qt::QueuedConnection);
    if (!netServer->Start()) {
        if (logLevel > 0)
            qDebug() << logLinePrefix(1) << "LoginServer::Can't listen" << name << port
                     << netServer->ErrorString();
        return false;
    }
    return true;
}

bool LoginServer::destroy() { return true; }

void LoginServer::setClientAccount(const QString &login, const QString &password)
{
    clientLogin = login;
    clientPassword = password;
}

void LoginServer::setBackoff(const LoginBackoff &rules)
{
    limits = rules;
    knownLoginFailures.clear();
    otherLoginFailures.clear();
    peerFailures.clear();
}

int LoginServer::failureRecordCount() const
{
    return knownLoginFailures.size() + otherLoginFailures.size() + peerFailures.size();
}

bool LoginServer::isUsersLogin(const QString &login, qint64 now)
{
    if (login.isEmpty())
        return false;
    if (login.size() <= maxLoginKeyLength && knownLoginFailures.contains(login))
        return true;
    if (dictionaryReadAt < 0 || now - dictionaryReadAt >= dictionaryMaxAgeMs) {
        const QStringList logins = usersHelper->getUsers(QString());
        dictionaryLogins = QSet<QString>(logins.cbegin(), logins.cend());
        dictionaryReadAt = now;
    }
    return dictionaryLogins.contains(login);
}

bool LoginServer::isQuiet(const FailureRecord &record, qint64 now) const
{
    return now >= record.blockedUntil && now - record.lastFailure > limits.forgetAfterMs;
}

LoginServer::FailureRecord *LoginServer::liveRecord(FailureRecords &records, const QString &key, qint64 now) const
{
    auto found = records.find(key);
    if (found == records.end())
        return nullptr;
    if (isQuiet(*found, now))
        *found = FailureRecord();
    return &*found;
}

LoginServer::FailureRecord *LoginServer::recordToCount(FailureRecords &records, const QString &key, qint64 now,
                                                       bool bounded)
{
    if (FailureRecord *found = liveRecord(records, key, now))
        return found;
    if (bounded && records.size() >= limits.maxRecords && !makeRoom(records, now))
        return nullptr;
    return &records[key];
}

bool LoginServer::makeRoom(FailureRecords &records, qint64 now)
{
    for (auto it = records.begin(); it != records.end();) {
        if (isQuiet(*it, now))
            it = records.erase(it);
        else
            ++it;
    }
    if (records.size() < limits.maxRecords)
        return true;
    // Still full (a flood of made-up logins or addresses): an eighth of the table goes at once,
    // those with the fewest failures and, among them, the oldest, so that the next failures
    // find room without a search each. A record that makes its login or address wait stays.
    struct Candidate {
        int failures;
        qint64 lastFailure;
        QString key;
    };
    QVector<Candidate> candidates;
    for (auto it = records.cbegin(); it != records.cend(); ++it)
        if (now >= it->blockedUntil)
            candidates.append({it->failures, it->lastFailure, it.key()});
    if (candidates.isEmpty())
        return false;
    const int count = qMin(candidates.size(), qMax(1, limits.maxRecords / 8));
    std::partial_sort(candidates.begin(), candidates.begin() + count, candidates.end(),
                      [](const Candidate &a, const Candidate &b) {
                          return a.failures != b.failures ? a.failures < b.failures : a.lastFailure < b.lastFailure;
                      });
    for (int i = 0; i < count; ++i)
        records.remove(candidates.at(i).key);
    return true;
}

void LoginServer::sendLater(const Command &answer, qint64 delayMs)
{
    const QString client = answer.Receiver();
    if (delayMs <= 0) {
        if (netServer)
            netServer->SendCommand(answer, client);
        return;
    }
    waitingClients.insert(client);
    QTimer::singleShot(int(delayMs), Qt::PreciseTimer, this, [this, answer, client]() {
        waitingClients.remove(client);
        if (netServer && netServer->HaveClient(client))
            netServer->SendCommand(answer, client);
    });
}

const LoginServer::PackedAccount &LoginServer::packed(const QString &login, const QString &password)
{
    if (packedAccount.packedLogin.isNull() || login != packedAccount.login || password != packedAccount.password) {
        packedAccount.login = login;
        packedAccount.password = password;
        packedAccount.packedLogin = UsersHelper::encodeString(login);
        packedAccount.packedPassword = UsersHelper::encodeString(password);
    }
    return packedAccount;
}

void LoginServer::checkUser(const Command &command)
{
    DBUtils::UserInfo info;
    info.userName = command.GetArgument(LoginConstants::appName).Value();
    info.password = command.GetArgument(LoginConstants::password).Value();
    const QString peer = peerKey(command.ReceivedFrom());
    Command answer(netServer->Name(), command.Sender(), LoginConstants::loginIndex, LoginConstants::loginType, LoginConstants::checkUserResult);

    // A client whose last answer is still held back gets nothing for further requests, so
    // that one connection cannot pile up answers (the login client asks one thing at a time).
    if (waitingClients.contains(command.Sender())) {
        if (logLevel > 0)
            qDebug() << logLinePrefix(1) << "LoginServer::Request dropped while an answer is held back"
                     << info.userName << "peer" << peer;
        return;
    }

    const qint64 now = clock.elapsed();
    const QString loginKey = info.userName.left(maxLoginKeyLength);
    qint64 blockedUntil = 0;
    for (const FailureRecord *found : {liveRecord(knownLoginFailures, loginKey, now),
                                       liveRecord(otherLoginFailures, loginKey, now),
                                       liveRecord(peerFailures, peer, now)})
        if (found)
            blockedUntil = qMax(blockedUntil, found->blockedUntil);
    if (now < blockedUntil) {
        // Refused without a check: guessing gets no further while the wait lasts.
        const qint64 delay = qMin<qint64>(blockedUntil - now, limits.maxAnswerDelayMs);
        if (logLevel > 0)
            qDebug() << logLinePrefix(1) << (isUsersLogin(info.userName, now) ? userRefusalLine : otherRefusalLine)
                     << info.userName << "peer" << peer << "answer in ms" << QString::number(delay);
        sendLater(answer, delay);
        return;
    }

    // The server compares the password whatever mode the client names. The users helper tells a
    // wrong password with an error box and a login it does not hold with a note: the boxes are
    // noted, not shown (the login server has no desktop), and its own log line says what
    // happened (a box's text would have it log «Ошибка соединения с базой данных» for a password
    // that is wrong).
    DBUtils::UserInfo checked;
    bool noSuchLogin = false;
    {
        MessageRecorder boxes;
        checked = usersHelper->checkUser(info, QStringLiteral("app"), QString());
        noSuchLogin = boxes.count(MessageSink::Info) > 0;
    }
    if (checked.id != 0) {
        knownLoginFailures.remove(loginKey);
        otherLoginFailures.remove(loginKey);
        answer.AddArgument(LoginConstants::id, QString::number(checked.id));
        answer.AddArgument(LoginConstants::appName, checked.userName);
        // The database account may only travel where nobody on the network can read it.
        if (command.ReceivedSecurely() && !clientLogin.isEmpty()) {
            const PackedAccount &packedNow = packed(clientLogin, clientPassword);
            answer.AddArgument(LoginConstants::userName, packedNow.packedLogin);
            answer.AddArgument(LoginConstants::password, packedNow.packedPassword);
        } else if (clientLogin.isEmpty()) {
            if (logLevel > 0)
                qDebug() << logLinePrefix(1) << "LoginServer::No account for clients to hand over" << checked.userName;
        } else if (logLevel > 0) {
            qDebug() << logLinePrefix(1) << "LoginServer::Database account withheld from a peer without TLS"
                     << command.ReceivedFrom().toString() << checked.userName;
        }
        netServer->SendCommand(answer, answer.Receiver());
        return;
    }

    // The users helper answers a wrong password with an empty record and an unknown login with
    // the request itself: only the failures of an existing login need keeping whatever comes.
    const bool loginExists = !info.userName.isEmpty() && checked.userName.isEmpty();
    const char *what = loginExists   ? "wrong password"
                       : noSuchLogin ? "no such login"
                                     : "the users dictionary was not read";
    FailureRecord *byLogin = nullptr;
    if (loginExists) {
        byLogin = recordToCount(knownLoginFailures, loginKey, now, false);
        // Counted as made-up before (the login was added since): its failures come along.
        if (FailureRecord *earlier = liveRecord(otherLoginFailures, loginKey, now)) {
            if (earlier->failures > byLogin->failures)
                *byLogin = *earlier;
            otherLoginFailures.remove(loginKey);
        }
    } else {
        byLogin = recordToCount(otherLoginFailures, loginKey, now, true);
    }
    FailureRecord *byPeer = recordToCount(peerFailures, peer, now, true);
    // A table full of waiting records keeps no new one: the failure is not counted there.
    FailureRecord uncountedLogin;
    FailureRecord uncountedPeer;
    if (!byLogin)
        byLogin = &uncountedLogin;
    if (!byPeer)
        byPeer = &uncountedPeer;

    ++byLogin->failures;
    byLogin->lastFailure = now;
    const int loginDelay = limits.delayAfter(byLogin->failures, limits.loginFailuresBeforeDelay);
    if (loginDelay > 0)
        byLogin->blockedUntil = now + loginDelay;
    ++byPeer->failures;
    byPeer->lastFailure = now;
    const int peerDelay = limits.delayAfter(byPeer->failures, limits.peerFailuresBeforeDelay);
    if (peerDelay > 0)
        byPeer->blockedUntil = now + peerDelay;
    const qint64 delay = qMin<qint64>(qMax(loginDelay, peerDelay), limits.maxAnswerDelayMs);
    if (logLevel > 0)
        qDebug() << logLinePrefix(1) << (loginExists ? userFailureLine : "LoginServer::Login failed")
                 << info.userName << "peer" << peer
                 << "failures of the login" << QString::number(byLogin->failures) << "of the peer"
                 << QString::number(byPeer->failures) << "answer in ms" << QString::number(delay) << "-" << what;
    sendLater(answer, delay);
}

void LoginServer::processCommandFromNetServer(const Command &recvCmd)
{
    Command command = recvCmd;
    if (!command.CmdData().isEmpty() && !command.ParseXml(command.CmdData()))
        return;
    if (logLevel > 6)
        qDebug() << logLinePrefix(7) << "LoginServer::Process command" << command.Cmd();
    if (!netServer || !usersHelper)
        return;

    if (command.Cmd() == LoginConstants::getUsers) {
        Command answer(netServer->Name(), command.Sender(), LoginConstants::loginIndex, LoginConstants::loginType, LoginConstants::users);
        const QStringList logins = usersHelper->getUsers(QString());
        for (const QString &login : logins)
            answer.AddArgument(LoginConstants::appName, login);
        netServer->SendCommand(answer, answer.Receiver());
    } else if (command.Cmd() == LoginConstants::checkUser) {
        checkUser(command);
    }
}

#include "moc_loginserver.cpp"
