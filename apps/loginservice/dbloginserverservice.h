// The login server run as a service: starts the login-server controller and stops it when the
// service is told to stop.
#ifndef DBLOGINSERVERSERVICE_H
#define DBLOGINSERVERSERVICE_H

#include <QCoreApplication>

#include "qtservice.h"

class DBLoginServerBaseController;

class DBLoginServerService : public QtService<QCoreApplication>
{
public:
    DBLoginServerService(int argc, char **argv);

protected:
    // Opens the log file of the settings, then logs in and starts the login server; when that
    // fails the service ends with code 1.
    void start() override;
    void stop(bool &stopped) override;

private:
    // Kept until the process ends, as the service manager may still ask it to stop.
    DBLoginServerBaseController *controller = nullptr;
};

#endif
