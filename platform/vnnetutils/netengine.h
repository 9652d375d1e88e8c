// A network endpoint started from a parameter set: in server mode a NetServer under its own
// name, in client mode a NetClient connected to a named server. Received commands come out
// of processCommand(); what the engine itself notices (a client registered or gone, the
// server lost) comes out of processEvent() as a command of type "EVENT".
#ifndef NETENGINE_H
#define NETENGINE_H

#include "command.h"
#include "nettlssettings.h"

#include <QMap>
#include <QObject>
#include <QVariant>

class NetClient;
class NetServer;

class NetEngine : public QObject
{
    Q_OBJECT
public:
    enum Mode { ClientMode = 0, ServerMode = 1 };

    // Parameter keys.
    static const QString paramServerName;   // "ИмяСервера"
    static const QString paramServerPort;   // "ПортСервера"
    static const QString paramClientName;   // "ИмяКлиента"
    static const QString paramServerAddress; // "АдресСервера": host, optionally ":port..."

    // How often a client engine tries to reach its server before it ends by itself.
    static const int clientConnectAttempts;
    static const int clientRetryIntervalMs;

    explicit NetEngine(int mode, QObject *parent = nullptr);
    ~NetEngine() override;

    // Server: "ИмяСервера", "ПортСервера". Client: "ИмяКлиента", "ИмяСервера", "АдресСервера"
    // (its host part, before the first ":", is connected to) and "ПортСервера". started()
    // follows when the engine is ready; false when it cannot start (exited() follows too).
    bool init(const QMap<QString, QVariant> &parameters);
    // Server: sends to the client named as the command's receiver. Client: to the server.
    bool sendCommand(const Command &command);
    // Ends the engine; exited() follows from the event loop, so a receiver may delete it.
    void exit();

    int mode() const { return engineMode; }
    bool isRunning() const { return running; }
    // The server's own name, or the client's unique name (see NetClient::generateName).
    QString selfName() const;
    QString getNetServerName() const { return serverName; }
    QString getNetClientName() const { return clientName; }
    // The port a server engine listens on (useful when it was started with port 0).
    quint16 serverPort() const;

    // TLS and limits for the next init(); by default those of the system's settings.
    void setTlsSettings(const NetTlsSettings &settings);

signals:
    void started();
    void exited();
    void processCommand(Command command);
    void processEvent(Command command);

private:
    void emitEvent(const QString &event, const QString &connectionName);
    void emitStarted();
    void emitExited();

    int engineMode;
    bool running = false;
    bool tlsSet = false;
    NetTlsSettings tls;
    QString serverName;
    QString clientName;
    NetServer *server = nullptr;
    NetClient *client = nullptr;
    quint64 generation = 0;
};

#endif
