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

} // namespace LoginConstants

#endif
