// A named command server: clients connect, register under a unique name, and send commands;
// a reply goes only to the connection registered under the name it is addressed to. What a
// peer may hold is bounded (NetTlsSettings): connections in all and per address, a small frame
// and a time limit until it has registered, an idle limit afterwards, and a memory budget for
// unfinished frames that all connections share. A connection that a limit keeps out is told so
// before it is closed (NetConstants::cmdBUSY).
#ifndef NETSERVER_H
#define NETSERVER_H

#include "command.h"
#include "nettlssettings.h"

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSharedPointer>
#include <QSslKey>
#include <QStringList>

class NetConnection;
class NetFrameBudget;
class QTcpServer;
class QTcpSocket;
class QTimer;

class NetServer : public QObject
{
    Q_OBJECT
public:
    // Port 0 listens on a free port (see ServerPort()). TLS, the listen address and the frame
    // limit come from the system's settings (NetTlsSettings) unless set before Start().
    NetServer(const QString &name, int port, QObject *parent = nullptr);
    ~NetServer() override;

    // Starts listening; false with a log line and ErrorString() when it cannot.
    virtual bool Start();
    virtual void Stop();

    // Whether log lines name the peer's address and port.
    void SetHostInfoUsed(bool used) { hostInfoUsed = used; }
    bool HostInfoUsed() const { return hostInfoUsed; }
    void SetTlsSettings(const NetTlsSettings &settings) { tls = settings; }
    NetTlsSettings TlsSettings() const { return tls; }

    QString Name() const { return name; }
    int Port() const { return port; }
    quint16 ServerPort() const;
    bool IsListening() const;
    bool UsesTls() const { return tlsActive; }
    QString ErrorString() const { return errorText; }

    QStringList ClientNames() const { return clients.keys(); }
    int ConnectionCount() const { return connections.size(); }
    // Bytes of unfinished frames the connections hold beyond their free allowance.
    qint64 UnfinishedFrameBytes() const;
    bool HaveClient(const QString &clientName) const { return clients.contains(clientName); }

    // Sends to the client registered under that name; false (and a log line) when there is
    // no such client or the command cannot be sent.
    bool SendCommand(const Command &command, const QString &destinationClientName);

signals:
    void ProcessCommandFromNetServer(const Command &command);
    void ClientConnected(const QString &clientName);
    void ClientDisconnected(const QString &clientName);

private slots:
    void acceptConnections();
    void handleCommand(const Command &command);
    void handleClosed();

private:
    friend class NetTcpServer;
    QTcpSocket *createSocket(qintptr descriptor);
    QString peerText(NetConnection *connection) const;
    void dropConnection(NetConnection *connection);
    bool admit(QTcpSocket *socket, const QString &peer);
    // Tells the peer of a connection that is not taken which limit it met (NetConstants::cmdBUSY)
    // and closes it: at once when too many refused connections wait to be closed already.
    void refuse(QTcpSocket *socket, const QString &limit);
    // Closes a connection of the address that holds the most, when it holds at least two more
    // than `peer`; false when there is none such.
    bool makeRoomFor(const QString &peer);
    void logRefusal(const QString &peer, const QString &reason);
    void restartDeadline(NetConnection *connection);
    void deadlinePassed(NetConnection *connection);

    QString name;
    int port;
    bool hostInfoUsed = true;
    NetTlsSettings tls;
    bool tlsActive = false;
    QList<QSslCertificate> tlsChain;
    QSslKey tlsKey;
    QTcpServer *tcpServer = nullptr;
    QString errorText;
    QHash<NetConnection *, QString> names;      // registered connections and their names
    QHash<QString, NetConnection *> clients;    // the same, by name
    QList<NetConnection *> connections;         // every open connection
    QHash<NetConnection *, QString> peers;      // the peer address of each
    QHash<QString, int> connectionsPerPeer;
    QHash<NetConnection *, QTimer *> deadlines; // registration, then idle limit
    QSharedPointer<NetFrameBudget> frameBudget;
    // Refused connections whose refusal is still being written, up to maxRefusing at a time, each
    // for refusalMs at the most.
    static const int maxRefusing = 64;
    static const int refusalMs = 2000;
    int refusing = 0;
    int refusedSinceLog = 0;
    qint64 lastRefusalLog = -1;
};

#endif
