// The base of every application controller: creates the process-wide helpers, sends log
// output to the standard error stream when no log file is set, creates the shared-memory
// segment, performs the database login and, on a first start, makes the embedded demo database.
#ifndef BASECONTROLLER_H
#define BASECONTROLLER_H

#include "dbutils.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

class QSharedMemory;

class BaseController : public QObject
{
    Q_OBJECT
public:
    BaseController(const QString &version, const QString &secondVersion,
                   const QString &organizationName, const QString &applicationName,
                   const QString &contentName, QObject *parent = nullptr);
    ~BaseController() override;

    virtual bool init();
    virtual bool destroy();
    virtual void execAction(const QString &action, const QString &param, const QVariant &value);
    virtual bool checkSettings();
    virtual bool loadSettings();
    virtual bool enableSecurity();
    virtual bool enableDebugMode();
    virtual bool enableSelectProject();
    virtual bool openDB();
    virtual bool selectUser();
    // The login dialog of GUI controllers; an empty userName means the user cancelled.
    virtual DBUtils::UserInfo getNewUser(bool dbMode, const QStringList &logins);
    virtual DBUtils::UserInfo getCurrentUser();
    virtual void setCurrentUser(const DBUtils::UserInfo &user);

    // Installed by init() when no log file is set: each message and a line feed go to the
    // standard error stream; a fatal message then aborts; informational messages are dropped.
    static void standardErrorMessageHandler(QtMsgType type, const QMessageLogContext &context,
                                            const QString &message);

    static const QString sharedMemoryKey;   // "Vn shared memory"
    static const int sharedMemorySize;      // 1024

public slots:
    void exit();

protected:
    // On a first start (no saved settings, and no database driver given on the command line)
    // the embedded demo database is made; true when there is nothing to make or it was made,
    // false when it could not be (the user has been told why).
    bool setUpDemoDatabaseOnFirstStart(bool haveSettings);
    // A new embedded database with the demo data, and settings that point at it.
    virtual bool createDemoDatabase();
    // A service has nobody to ask for a login: whether the settings and the command line give it
    // a database account with its password. When they do not, a log line that begins with the
    // caller's name says what is missing: which setting in which file, or which password file and
    // what is wrong with it.
    bool hasServiceAccount(const char *caller) const;
    // A service works by the options it read at its login (its port, its mail server, who is an
    // administrator): whether they were read. When they were not, a log line that begins with the
    // caller's name says why, and the service does not start on the defaults (its service manager
    // starts it again).
    bool serviceOptionsRead(const char *caller) const;

    QSharedMemory *sharedMemory = nullptr;
    DBUtils::UserInfo loginInfo;
    DBUtils::UserInfo currentUser;
    QString version;
    QString secondVersion;
    QString organizationName;
    QString applicationName;
    // The first part of the main window's title; empty unless a derived controller sets it.
    QString titleText;
};

#endif
