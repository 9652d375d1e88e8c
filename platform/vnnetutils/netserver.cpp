#include "netserver.h"

#include "netconnection.h"
#include "netconstants.h"

#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>

// Makes the socket of each accepted connection itself, so that TLS connections start their
// handshake before anything is read from them.
class NetTcpServer : public QTcpServer
{
public:
    NetTcpServer(NetServer *owner) : QTcpServer(owner), owner(owner) {}

protected:
    void incomingConnection(qintptr descriptor) override
    {
        if (QTcpSocket *socket = owner->createSocket(descriptor))
            addPendingConnection(socket);
    }

private:
    NetServer *owner;
};

NetServer::NetServer(const QString &name, int port, QObject *parent)
    : QObject(parent), name(name), port(port), tls(NetTlsSettings::fromSettings())
{
    qRegisterMetaType<Command>("Command");
}

NetServer::~NetServer()
{
    Stop();
}

bool NetServer::Start()
{
    if (IsListening())
        return true;
    errorText.clear();
    tlsActive = false;
    if (tls.serverUsesTls()) {
        // A configured but unusable certificate must not fall back to plain text.
        if (!QSslSocket::supportsSsl()) {
            errorText = QStringLiteral("TLS is configured but this system has no TLS library");
        } else if (tls.loadServerMaterial(&tlsChain, &tlsKey, &errorText)) {
            tlsActive = true;
        }
        if (!tlsActive) {
            qWarning("NetServer %s: not started: %s", qPrintable(name), qPrintable(errorText));
            return false;
        }
    }
    if (!tcpServer) {
        tcpServer = new NetTcpServer(this);
        connect(tcpServer, &QTcpServer::newConnection, this, &NetServer::acceptConnections);
    }
    if (port < 0 || port > 65535 || !tcpServer->listen(tls.listenAddress, quint16(port))) {
        errorText = port < 0 || port > 65535 ? QStringLiteral("port %1 is out of range").arg(port)
                                             : tcpServer->errorString();
        qWarning("NetServer %s: cannot listen on %s:%d: %s", qPrintable(name),
                 qPrintable(tls.listenAddress.toString()), port, qPrintable(errorText));
        return false;
    }
    qInfo("NetServer %s: listening on %s:%u%s", qPrintable(name),
          qPrintable(tls.listenAddress.toString()), unsigned(tcpServer->serverPort()),
          tlsActive ? " with TLS" : "");
    return true;
}

void NetServer::Stop()
{
    if (tcpServer)
        tcpServer->close();
    const QList<NetConnection *> open = connections;
    connections.clear();
    names.clear();
    clients.clear();
    for (NetConnection *connection : open) {
        connection->disconnect(this);
        connection->abort();
        connection->deleteLater();
    }
}

quint16 NetServer::ServerPort() const
{
    return tcpServer ? tcpServer->serverPort() : 0;
}

bool NetServer::IsListening() const
{
    return tcpServer && tcpServer->isListening();
}

QTcpSocket *NetServer::createSocket(qintptr descriptor)
{
    if (!tlsActive) {
        auto *socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            qWarning("NetServer %s: cannot take a connection: %s", qPrintable(name),
                     qPrintable(socket->errorString()));
            delete socket;
            return nullptr;
        }
        return socket;
    }
    auto *socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        qWarning("NetServer %s: cannot take a connection: %s", qPrintable(name),
                 qPrintable(socket->errorString()));
        delete socket;
        return nullptr;
    }
    QSslConfiguration configuration = socket->sslConfiguration();
    configuration.setLocalCertificateChain(tlsChain);
    configuration.setPrivateKey(tlsKey);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    socket->setSslConfiguration(configuration);
    connect(socket, QOverload<const QList<QSslError> &>::of(&QSslSocket::sslErrors), socket,
            [this, socket](const QList<QSslError> &errors) {
                for (const QSslError &error : errors)
                    qWarning("NetServer %s: TLS error with %s: %s", qPrintable(name),
                             qPrintable(socket->peerAddress().toString()),
                             qPrintable(error.errorString()));
            });
    socket->startServerEncryption();
    return socket;
}

void NetServer::acceptConnections()
{
    while (QTcpSocket *socket = tcpServer->nextPendingConnection()) {
        auto *connection = new NetConnection(socket, tls.maxFrameSize, this);
        connections.append(connection);
        connect(connection, &NetConnection::commandReceived, this, &NetServer::handleCommand);
        connect(connection, &NetConnection::closed, this, &NetServer::handleClosed);
        if (hostInfoUsed)
            qDebug("NetServer %s: connection from %s", qPrintable(name),
                   qPrintable(connection->peerText()));
        // The peer may have gone before we saw the connection.
        if (socket->state() != QAbstractSocket::ConnectedState)
            dropConnection(connection);
    }
}

QString NetServer::peerText(NetConnection *connection) const
{
    const QString clientName = names.value(connection);
    QString text = clientName.isEmpty() ? QStringLiteral("an unregistered client")
                                        : QStringLiteral("client \"%1\"").arg(clientName);
    if (hostInfoUsed)
        text += QStringLiteral(" at ") + connection->peerText();
    return text;
}

void NetServer::handleCommand(const Command &command)
{
    auto *connection = qobject_cast<NetConnection *>(sender());
    if (!connection || !connections.contains(connection))
        return;

    if (!names.contains(connection)) {
        // The first command of a connection registers its name, and nothing else is accepted
        // before it.
        if (command.Type() != NetConstants::typeREG || command.Cmd() != NetConstants::cmdREG
            || command.Sender().isEmpty()) {
            qWarning("NetServer %s: %s sent \"%s\" before registering; closing it", qPrintable(name),
                     qPrintable(peerText(connection)), qPrintable(command.Cmd()));
            connection->abort();
            return;
        }
        const QString clientName = command.Sender();
        if (clients.contains(clientName)) {
            qWarning("NetServer %s: the name \"%s\" is already in use; refusing %s", qPrintable(name),
                     qPrintable(clientName), qPrintable(peerText(connection)));
            Command refusal(name, clientName, command.Index(), NetConstants::typeRFAULT,
                            NetConstants::cmdREG);
            connection->sendCommand(refusal);
            connection->closeAfterWriting();
            return;
        }
        names.insert(connection, clientName);
        clients.insert(clientName, connection);
        connection->sendCommand(
            Command(name, clientName, command.Index(), NetConstants::typeRSC, NetConstants::cmdREG));
        qDebug("NetServer %s: registered %s", qPrintable(name), qPrintable(peerText(connection)));
        emit ClientConnected(clientName);
        return;
    }

    // A reply goes back by the sender's name, so a client must not speak under another's.
    const QString clientName = names.value(connection);
    if (command.Sender() != clientName) {
        qWarning("NetServer %s: %s sent \"%s\" as \"%s\"; command dropped", qPrintable(name),
                 qPrintable(peerText(connection)), qPrintable(command.Cmd()),
                 qPrintable(command.Sender()));
        return;
    }
    emit ProcessCommandFromNetServer(command);
}

void NetServer::handleClosed()
{
    if (auto *connection = qobject_cast<NetConnection *>(sender()))
        dropConnection(connection);
}

void NetServer::dropConnection(NetConnection *connection)
{
    if (!connections.removeOne(connection))
        return;
    const QString clientName = names.take(connection);
    if (!clientName.isEmpty())
        clients.remove(clientName);
    connection->disconnect(this);
    // We may be inside one of the connection's own signals.
    connection->deleteLater();
    if (!clientName.isEmpty()) {
        qDebug("NetServer %s: client \"%s\" disconnected", qPrintable(name), qPrintable(clientName));
        emit ClientDisconnected(clientName);
    }
}

bool NetServer::SendCommand(const Command &command, const QString &destinationClientName)
{
    NetConnection *connection = clients.value(destinationClientName);
    if (!connection || !connection->isOpen()) {
        qWarning("NetServer %s: no client \"%s\" to send \"%s\" to", qPrintable(name),
                 qPrintable(destinationClientName), qPrintable(command.Cmd()));
        return false;
    }
    return connection->sendCommand(command);
}
