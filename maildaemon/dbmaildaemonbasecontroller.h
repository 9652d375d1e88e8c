// The controller of the mail daemon: brings the platform up, logs in to the database with the
// account of the settings or the command line, loads the daemon's object units, runs logics
// headless through the plugin loader (the procedure "ProcessIncomingMessage") and starts the
// mail journals and the mail daemon engine.
#ifndef DBMAILDAEMONBASECONTROLLER_H
#define DBMAILDAEMONBASECONTROLLER_H

#include "basecontroller.h"

class MailDaemon;
class PluginLoader;

class DBMailDaemonBaseController : public BaseController
{
    Q_OBJECT
public:
    DBMailDaemonBaseController(const QString &version, const QString &secondVersion,
                               const QString &organizationName, const QString &applicationName,
                               const QString &contentName, QObject *parent = nullptr);
    ~DBMailDaemonBaseController() override;

    // Settings and command line, database login, object units, plugins, mail journals, then
    // the engine. False when the login fails (logged at level 1) or the metadata cannot be
    // read; nothing of the daemon runs then.
    bool init() override;
    // Stops the engine, disconnects the database user and closes the connection.
    bool destroy() override;

    MailDaemon *getMailDaemon() const { return mailDaemon; }
    PluginLoader *getPluginLoader() const { return pluginLoader; }
    // The folder init loads plugins from; the data folder's plugins/ unless set.
    void setPluginDir(const QString &dir) { pluginDir = dir; }

private:
    void startLogicRunner();

    MailDaemon *mailDaemon = nullptr;
    PluginLoader *pluginLoader = nullptr;
    QString pluginDir;
};

#endif
