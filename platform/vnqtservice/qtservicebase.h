// The host of a long-running service program. On Linux the service runs in the foreground
// (systemd or a terminal starts it) and stops cleanly on SIGTERM and SIGINT: the signal only
// wakes the event loop, which then calls stop().
#ifndef QTSERVICEBASE_H
#define QTSERVICEBASE_H

#include <QFlags>
#include <QString>
#include <QStringList>

class QSocketNotifier;

class QtServiceBase
{
public:
    enum ServiceFlag {
        Default = 0x00,
        CanBeSuspended = 0x01,
        CannotBeStopped = 0x02,
        NeedsStopOnShutdown = 0x04
    };
    Q_DECLARE_FLAGS(ServiceFlags, ServiceFlag)

    enum StartupType { AutoStartup = 0, ManualStartup };

    QtServiceBase(int argc, char **argv, const QString &name);
    virtual ~QtServiceBase();

    QString serviceName() const { return name; }
    QString serviceDescription() const { return description; }
    void setServiceDescription(const QString &text) { description = text; }
    ServiceFlags serviceFlags() const { return flags; }
    void setServiceFlags(ServiceFlags newFlags) { flags = newFlags; }
    void setServiceFlags(int newFlags) { flags = ServiceFlags(newFlags); }
    StartupType startupType() const { return startup; }
    void setStartupType(StartupType type) { startup = type; }
    void setStartupType(int type) { startup = type == 0 ? AutoStartup : ManualStartup; }
    QStringList arguments() const { return args; }

    // Runs the service of this process in the foreground: creates the application, calls
    // start() from the event loop (where QCoreApplication::exit() may end a service that cannot
    // work), runs the loop until SIGTERM or SIGINT and a stop() that agrees, and returns the
    // loop's exit code. A loop that ends otherwise still gets its stop() call.
    // "-h" prints the usage and "-v" the service's name and description; the Windows service
    // controls (install, uninstall, terminate, pause, resume, command) are refused with a
    // hint, since systemd manages the service here.
    static int exec();
    static QtServiceBase *instance();

protected:
    virtual void start() = 0;
    // Asked to stop; set stopped to true to let the event loop end.
    virtual void stop(bool &stopped);
    virtual void pause();
    virtual void resume();
    virtual void processCommand(int code);
    virtual void createApplication(int &argc, char **argv) = 0;
    virtual int executeApplication() = 0;

private:
    int run();
    void installSignalHandlers();
    void removeSignalHandlers();
    void handleSignal();
    void requestStop(const char *reason);

    QString name;
    QString description;
    ServiceFlags flags = Default;
    StartupType startup = ManualStartup;
    int argCount;
    char **argValues;
    QStringList args;
    bool stopCalled = false;
    QSocketNotifier *signalNotifier = nullptr;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(QtServiceBase::ServiceFlags)

#endif
