// The mail daemon run as a service: starts the mail-daemon controller and stops it when the
// service is told to stop.
#ifndef DBMAILDAEMONSERVICE_H
#define DBMAILDAEMONSERVICE_H

#include <QCoreApplication>

#include "qtservice.h"

class DBMailDaemonBaseController;

class DBMailDaemonService : public QtService<QCoreApplication>
{
public:
    DBMailDaemonService(int argc, char **argv);

protected:
    // Opens the log file of the settings, then logs in and starts the daemon; when that fails
    // the service ends with code 1.
    void start() override;
    void stop(bool &stopped) override;

private:
    // Kept until the process ends, as the service manager may still ask it to stop.
    DBMailDaemonBaseController *controller = nullptr;
    bool running = false;
};

#endif
