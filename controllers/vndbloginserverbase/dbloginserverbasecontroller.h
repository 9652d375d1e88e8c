// The controller of the login-server program: logs in to the database with the account of the
// settings and runs one login server for the life of the process, which hands the clients it
// has checked the account for clients of the settings.
#ifndef DBLOGINSERVERBASECONTROLLER_H
#define DBLOGINSERVERBASECONTROLLER_H

#include "basecontroller.h"

class LoginServer;

class DBLoginServerBaseController : public BaseController
{
    Q_OBJECT
public:
    // The account for clients: the key in the group "LoginServer" of the settings naming it,
    // and its password file, beside the server's own and as private.
    static const QString keyClientUserName;   // "clientUserName"
    static QString clientPasswordFilePath(const QString &organization, const QString &application);

    DBLoginServerBaseController(const QString &version, const QString &secondVersion,
                                const QString &organizationName, const QString &applicationName,
                                const QString &contentName, QObject *parent = nullptr);
    ~DBLoginServerBaseController() override;

    // Settings, database login with the settings' account, the metadata, the account for
    // clients, then one login server; false, with a log line saying why, when any step fails
    // (the server is then not started).
    bool init() override;
    // Stops the login server and closes the database.
    bool destroy() override;

    LoginServer *getLoginServer() const { return loginServer; }

private:
    // The account for clients with its password. It must have a user's rights only: never the
    // server's own account (which reads every password digest), nor one the users dictionary
    // makes an administrator, nor on PostgreSQL a role that may, itself or through any role it
    // may act as, act as either of them, hold rights over the server, or do on the database more
    // than a user's role; and on PostgreSQL its sessions are bounded as a user's (temporary
    // files, idle time in a transaction). False, with the reason in *reason, when it is not set,
    // its password is not at hand or does not open it, or it may do more than a user.
    bool readClientAccount(DBUtils::UserInfo *account, QString *reason) const;
    // The logins of the users dictionary who hold the administrator role; false when they could
    // not be read.
    bool administratorLogins(QStringList *logins) const;
    // On PostgreSQL, what the role may do, through any role it may act as (itself included), on
    // the system's tables, views, sequences, columns, functions, schemas and database beyond what
    // a user's role may (the users' group of the database), in words for the log; empty when
    // nothing. False, with the server's reason in *error, when that could not be read.
    bool moreThanAUser(const QString &login, QString *found, QString *error) const;

    LoginServer *loginServer = nullptr;
};

#endif
