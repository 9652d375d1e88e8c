// A named command client: connects to a server, registers its name there, and sends and
// receives commands; it connects again after a lost connection when asked to.
#ifndef NETCLIENT_H
#define NETCLIENT_H

#include "command.h"
#include "nettlssettings.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>

class NetConnection;
class QTcpSocket;

class NetClient : public QObject
{
    Q_OBJECT
public:
    // connectAttempts: failed connection attempts before the client gives up (-1: never);
    // retryIntervalMs: pause between attempts; reconnect: 1 to connect again after an
    // established connection is lost, 0 to stop then. TLS comes from the system's settings
    // (NetTlsSettings) unless set before Start().
    NetClient(const QString &name, const QString &host, int port, int connectAttempts = -1,
              int retryIntervalMs = 1000, int reconnect = 1, QObject *parent = nullptr);
    ~NetClient() override;

    // A name no other client uses: the first "*" of the base (or its end) gets a unique token.
    static QString generateName(const QString &base);

    // Starts connecting (again, after Exit()); the result comes later through Connected() or
    // Exited().
    virtual bool Start();
    // Registered with the server and able to send.
    bool HaveConnection() const;
    // Connected over TLS, or to a server on this machine, so that nobody on the network can
    // read what is sent.
    bool ConnectedSecurely() const;
    bool SendCommand(const Command &command);
    // Closes the connection and stops; Exited() follows from the event loop.
    void Exit();

    QString Name() const { return name; }
    QString Host() const { return host; }
    int Port() const { return port; }
    // The name the server registered us with answered under; empty before.
    QString ServerName() const { return serverName; }
    bool IsRunning() const { return running; }
    bool UsesTls() const { return tls.clientUsesTls(); }
    QString ErrorString() const { return errorText; }
    // When the server refused the last attempt because it holds as many connections as it takes:
    // the limit it named (NetConstants::limitAddress or limitServer); empty otherwise.
    QString ServerBusyLimit() const { return refusedForLimit; }
    void SetTlsSettings(const NetTlsSettings &settings) { tls = settings; }
    NetTlsSettings TlsSettings() const { return tls; }

    // A fresh index for a request, so its answer can be told from answers to earlier ones.
    QString NextIndex();

    // Waits on the event loop, without spinning, for the connection; false on time-out or
    // when the client stopped.
    bool WaitConnection(int timeoutMs);
    // Sends a request and waits for its answer: the first command received during this wait
    // that `accept` takes (by default: the same index, from the request's receiver). An
    // answer that comes after the wait ended is never taken for a later request's.
    bool SendCommandAndWait(const Command &request, int timeoutMs, Command *answer,
                            const std::function<bool(const Command &)> &accept = nullptr);

signals:
    void ProcessCommand(Command command);
    void Connected();
    void Disconnected();
    void Exited();

private:
    void connectNow();
    void socketReady();
    void handleCommand(const Command &command);
    void handleClosed();
    void attemptFailed(const QString &reason, const QString &busyLimit = QString());
    void finish(const QString &reason);
    void dropConnection();
    QTcpSocket *createSocket();

    QString name;
    QString host;
    int port;
    int connectAttempts;
    int retryIntervalMs;
    bool reconnect;
    NetTlsSettings tls;

    bool running = false;
    bool registered = false;
    bool everRegistered = false;
    int failedAttempts = 0;
    quint64 generation = 0;
    quint64 indexCounter = 0;
    QString serverName;
    QString errorText;
    QString refusedForLimit;
    NetConnection *connection = nullptr;
    QTimer retryTimer;
    QTimer attemptTimer;
};

#endif
