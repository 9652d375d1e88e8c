// The viewer controller whose login dialog answers from a list, noting what each dialog offered
// as the login and said about the attempt before it. With the list used up it answers a cancel,
// or shows the real dialog when realDialog is set.
#ifndef SCRIPTEDLOGINCONTROLLER_H
#define SCRIPTEDLOGINCONTROLLER_H

#include <QList>
#include <QStringList>

#include "dbviewerbasecontroller.h"

class ScriptedLoginController : public DBViewerBaseController
{
public:
    using DBViewerBaseController::DBViewerBaseController;
    DBUtils::UserInfo getNewUser(bool dbMode, const QStringList &logins) override
    {
        ++asked;
        offered << loginToOffer();
        told << getLoginMessage();
        if (!answers.isEmpty())
            return answers.takeFirst();
        return realDialog ? BaseGuiController::getNewUser(dbMode, logins) : DBUtils::UserInfo();
    }
    static DBUtils::UserInfo login(const QString &name, const QString &password)
    {
        DBUtils::UserInfo user;
        user.userName = name;
        user.login = name;
        user.password = password;
        return user;
    }
    static DBUtils::UserInfo cancel() { return DBUtils::UserInfo(); }

    QList<DBUtils::UserInfo> answers;
    bool realDialog = false;
    int asked = 0;
    QStringList offered;
    QStringList told;
};

#endif
