#include "dbloginserverservice.h"

#include <QDebug>

#include "applicationconstants.h"
#include "dbloginserverbasecontroller.h"
#include "programsettings.h"
#include "systemutils.h"

DBLoginServerService::DBLoginServerService(int argc, char **argv)
    : QtService<QCoreApplication>(argc, argv, QStringLiteral("Vespera-KRT login server"))
{
    setServiceDescription(QStringLiteral("Сервер авторизации пользователей ПК учета ИС \"Веспера-КРТ\", версия ")
                          + ApplicationConstants::version);
    setServiceFlags(1);
    setStartupType(0);
}

void DBLoginServerService::start()
{
    ProgramSettings settings(QSettings::SystemScope);
    settings.beginGroup(QStringLiteral("System"));
    const QString logPath = settings.value(QStringLiteral("loginServerLogPath")).toString();
    settings.endGroup();
    if (!logPath.isEmpty()) {
        setLogLevel(3);
        setLogFileName(logPath, 5, 1000000);
    }
    if (logLevel > 2)
        qDebug() << logLinePrefix(3) << "DBLoginServerService::starting...";

    controller = new DBLoginServerBaseController(ApplicationConstants::version, ApplicationConstants::secondVersion,
                                                 ApplicationConstants::organizationName,
                                                 ApplicationConstants::applicationName,
                                                 QStringLiteral("s_content_meta"));
    // A service that cannot log in or listen serves nobody: it ends with an error so that
    // the service manager sees the failure, instead of running on as if it had started.
    if (!controller->init()) {
        if (logLevel > 0)
            qDebug() << logLinePrefix(1)
                     << "DBLoginServerService::start failed: the login server is not running";
        // Nothing of it runs; going leaves no shared-memory segment behind either.
        delete controller;
        controller = nullptr;
        QCoreApplication::exit(1);
        return;
    }
    if (logLevel > 2)
        qDebug() << logLinePrefix(3) << "DBLoginServerService::started";
}

void DBLoginServerService::stop(bool &stopped)
{
    stopped = true;
    if (logLevel > 2)
        qDebug() << logLinePrefix(3) << "DBLoginServerService::stopping...";
    if (controller)
        controller->destroy();
    if (logLevel > 2)
        qDebug() << logLinePrefix(3) << "DBLoginServerService::stopped";
}
