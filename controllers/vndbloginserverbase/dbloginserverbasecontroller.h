// The controller of the login-server program: logs in to the database with the account of the
// settings and runs one login server for the life of the process.
#ifndef DBLOGINSERVERBASECONTROLLER_H
#define DBLOGINSERVERBASECONTROLLER_H

#include "basecontroller.h"

class LoginServer;

class DBLoginServerBaseController : public BaseController
{
    Q_OBJECT
public:
    DBLoginServerBaseController(const QString &version, const QString &secondVersion,
                                const QString &organizationName, const QString &applicationName,
                                const QString &contentName, QObject *parent = nullptr);
    ~DBLoginServerBaseController() override;

    // Settings, database login with the settings' account, the metadata, then one login
    // server; false when any step fails (the server is then not started).
    bool init() override;
    // Stops the login server and closes the database.
    bool destroy() override;

    LoginServer *getLoginServer() const { return loginServer; }

private:
    LoginServer *loginServer = nullptr;
};

#endif
