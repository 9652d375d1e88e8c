#include "loginserver.h"

#include "dbutils.h"
#include "netserver.h"
#include "objecthelper.h"
#include "systemutils.h"
#include "usershelper.h"

#include <loginconstants.h>

#include <QDebug>

namespace {

const QString optionServerName = QStringLiteral("ИмяСервераАвторизации");
const QString optionServerPort = QStringLiteral("ПортСервераАвторизации");
const QString defaultServerName = QStringLiteral("LoginServer");
const int defaultPort = 3103;
const QString loginIndex = QStringLiteral("0");
const QString loginType = QStringLiteral("MSG");

} // namespace

LoginServer::LoginServer(QObject *parent) : QObject(parent) {}

LoginServer::~LoginServer() = default;

bool LoginServer::init()
{
    QString name = objectHelper ? objectHelper->getOptionValue(optionServerName).toString() : QString();
    if (name.isEmpty())
        name = defaultServerName;
    int port = objectHelper ? objectHelper->getOptionValue(optionServerPort).toInt() : 0;
    if (port == 0)
        port = defaultPort;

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
        Command answer(netServer->Name(), command.Sender(), loginIndex, loginType, LoginConstants::users);
        const QStringList logins = usersHelper->getUsers(QString());
        for (const QString &login : logins)
            answer.AddArgument(LoginConstants::appName, login);
        netServer->SendCommand(answer, answer.Receiver());
    } else if (command.Cmd() == LoginConstants::checkUser) {
        DBUtils::UserInfo info;
        info.userName = command.GetArgument(LoginConstants::appName).Value();
        info.password = command.GetArgument(LoginConstants::password).Value();
        // The server compares the password whatever mode the client names.
        const DBUtils::UserInfo checked =
            usersHelper->checkUser(info, QStringLiteral("app"), QString());
        Command answer(netServer->Name(), command.Sender(), loginIndex, loginType,
                       LoginConstants::checkUserResult);
        if (checked.id != 0) {
            answer.AddArgument(LoginConstants::id, QString::number(checked.id));
            answer.AddArgument(LoginConstants::appName, checked.userName);
            // The database account may only travel where nobody on the network can read it.
            if (command.ReceivedSecurely()) {
                const DBUtils::UserInfo account = dbUtils ? dbUtils->currentUser() : DBUtils::UserInfo();
                answer.AddArgument(LoginConstants::userName, UsersHelper::encodeString(account.login));
                answer.AddArgument(LoginConstants::password, UsersHelper::encodeString(account.password));
            } else if (logLevel > 0) {
                qDebug() << logLinePrefix(1)
                         << "LoginServer::Database account withheld from a peer without TLS"
                         << command.ReceivedFrom().toString() << checked.userName;
            }
        }
        netServer->SendCommand(answer, answer.Receiver());
    }
}
