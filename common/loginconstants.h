// Commands and argument keys of the login protocol.
#ifndef LOGINCONSTANTS_H
#define LOGINCONSTANTS_H

#include <QString>
#include <QStringList>

namespace LoginConstants {

const QString getUsers = QStringLiteral("GetUsers");
const QString users = QStringLiteral("Users");
const QString id = QStringLiteral("Id");
const QString appName = QStringLiteral("AppName");
const QString userName = QStringLiteral("UserName");
const QString password = QStringLiteral("Password");
const QString checkUser = QStringLiteral("CheckUser");
const QString checkUserResult = QStringLiteral("CheckUserResult");
const QString modeAuthorization = QStringLiteral("ModeAuthorization");

// Every text of the group, in its fixed order.
const QStringList allTexts = {
    getUsers, users, id, appName,
    userName, password, checkUser, checkUserResult,
    modeAuthorization
};

// Where both ends find each other: the option names of the server's name and port, their
// defaults, and the index and type of the protocol's messages.
const QString optionServerName = QStringLiteral("ИмяСервераАвторизации");
const QString optionServerPort = QStringLiteral("ПортСервераАвторизации");
const QString defaultServerName = QStringLiteral("LoginServer");
const int defaultPort = 3103;
const QString loginIndex = QStringLiteral("0");
const QString loginType = QStringLiteral("MSG");

} // namespace LoginConstants

#endif
