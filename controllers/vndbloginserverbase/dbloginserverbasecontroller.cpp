#include "dbloginserverbasecontroller.h"

#include <QDebug>

#include "loginserver.h"
#include "objecthelper.h"
#include "systemutils.h"

DBLoginServerBaseController::DBLoginServerBaseController(const QString &version, const QString &secondVersion,
                                                         const QString &organizationName,
                                                         const QString &applicationName,
                                                         const QString &contentName, QObject *parent)
    : BaseController(version, secondVersion, organizationName, applicationName, contentName, parent)
{
}

DBLoginServerBaseController::~DBLoginServerBaseController() = default;

bool DBLoginServerBaseController::init()
{
    if (!BaseController::init())
        return false;
    loadSettings();
    dbUtils->loadCmdArgs();
    if (!checkSettings()) {
        if (logLevel > 0)
            qDebug() << logLinePrefix(1) << "DBLoginServerBaseController::No database settings";
        return false;
    }
    // A service has nobody to ask: only the account of the settings logs in.
    if (dbUtils->getDbUserName().isEmpty() || dbUtils->getDbPassword().isEmpty()) {
        if (logLevel > 0)
            qDebug() << logLinePrefix(1)
                     << "DBLoginServerBaseController::The settings hold no database account";
        return false;
    }
    if (!openDB()) {
        if (logLevel > 0)
            qDebug() << logLinePrefix(1) << "DBLoginServerBaseController::Database login failed";
        return false;
    }
    if (!objectHelper->init()) {
        if (logLevel > 0)
            qDebug() << logLinePrefix(1) << "DBLoginServerBaseController::Metadata not loaded:"
                     << objectHelper->errorString();
        return false;
    }
    selectUser();
    if (!loginServer) {
        loginServer = new LoginServer(this);
        if (!loginServer->init()) {
            if (logLevel > 0)
                qDebug() << logLinePrefix(1) << "DBLoginServerBaseController::Login server not started";
            return false;
        }
    }
    return true;
}

bool DBLoginServerBaseController::destroy()
{
    if (loginServer)
        loginServer->destroy();
    if (dbUtils)
        dbUtils->closeDB();
    return BaseController::destroy();
}

#include "moc_dbloginserverbasecontroller.cpp"
