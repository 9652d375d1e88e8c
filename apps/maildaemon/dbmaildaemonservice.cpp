#include "dbmaildaemonservice.h"

#include <QDebug>

#include "applicationconstants.h"
#include "dbmaildaemonbasecontroller.h"
#include "programsettings.h"
#include "systemutils.h"

DBMailDaemonService::DBMailDaemonService(int argc, char **argv)
    : QtService<QCoreApplication>(argc, argv, QStringLiteral("Vespera-KRT mail daemon"))
{
    setServiceDescription(QStringLiteral("Почтовый демон ПК учета ИС \"Веспера-КРТ\", версия ")
                          + ApplicationConstants::version);
    setServiceFlags(1);
    setStartupType(0);
}

void DBMailDaemonService::start()
{
    ProgramSettings settings(QSettings::SystemScope);
    settings.beginGroup(QStringLiteral("System"));
    const QString logPath = settings.value(QStringLiteral("mailDaemonLogPath")).toString();
    settings.endGroup();
    if (!logPath.isEmpty()) {
        setLogLevel(3);
        setLogFileName(logPath, 5, 1000000);
    }
    if (logLevel > 2)
        qDebug() << logLinePrefix(3) << "DBMailDaemonService::starting...";

    controller = new DBMailDaemonBaseController(ApplicationConstants::version, ApplicationConstants::secondVersion,
                                                ApplicationConstants::organizationName,
                                                ApplicationConstants::applicationName,
                                                QStringLiteral("s_content_meta"));
    // A daemon that cannot log in moves no mail: it ends with an error, so that the service
    // manager sees the failure.
    if (!controller->init()) {
        if (logLevel > 0)
            qDebug() << logLinePrefix(1) << "DBMailDaemonService::start failed: the mail daemon is not running";
        // Nothing of it runs; going leaves no shared-memory segment behind either.
        delete controller;
        controller = nullptr;
        QCoreApplication::exit(1);
        return;
    }
    running = true;
    if (logLevel > 2)
        qDebug() << logLinePrefix(3) << "DBMailDaemonService::started";
}

void DBMailDaemonService::stop(bool &stopped)
{
    stopped = true;
    if (logLevel > 2)
        qDebug() << logLinePrefix(3) << "DBMailDaemonService::stopping...";
    // A controller whose start failed is not destroyed: nothing of it runs.
    if (controller && running)
        controller->destroy();
    running = false;
    if (logLevel > 2)
        qDebug() << logLinePrefix(3) << "DBMailDaemonService::stopped";
}
