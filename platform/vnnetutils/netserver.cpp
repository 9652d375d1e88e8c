/*
 * Accepts TCP connections, using TLS when a certificate and key could be loaded, and admits each
 * one against a per-address limit and a total limit before wrapping it in a NetConnection. Each
 * connection is then tracked in several parallel tables: the connection list, its peer key, its
 * name once registered, the name-to-connection map, per-address counts and one deadline timer. A
 * connection's first command must register a unique name, and later commands are passed on through
 * ProcessCommandFromNetServer only when their sender matches that name. Single removals go through
 * dropConnection, which clears every table together so the counts stay consistent, while Stop
 * empties them all at once. Start must run before connections arrive, because it sets tlsActive
 * and the shared frame budget that each new connection is given.
 */
#include "netserver.h"

#include "netconnection.h"
#include "netconstants.h"
#include "netframebudget.h"

#include <QDateTime>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>

namespace {

// One key per machine: an IPv4 peer seen through an IPv6 socket counts as itself.
QString peerKey(const QHostAddress &address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4).toString() : address.toString();
}

} // namespace

// Makes the socket of each accepted connection itself, so that TLS connections start their
// handshake before anything is read from them.
class NetTcpServer : public QTcpServer
{
public:
    // Parented to the NetServer, so it is deleted with it.
    NetTcpServer(NetServer *owner) : QTcpServer(owner), owner(owner) {}

protected:
    void incomingConnection(qintptr descriptor) override
    {
        // A null socket means the descriptor could not be taken; nothing is queued for it, so
        // acceptConnections finds no socket to handle.
        if (QTcpSocket *socket = owner->createSocket(descriptor))
            addPendingConnection(socket);
    }

private:
    NetServer *owner;
};

NetServer::NetServer(const QString &name, int port, QObject *parent)
    : QObject(parent), name(name), port(port), tls(NetTlsSettings::fromSettings())
{
    // Registering Command by name lets it travel through queued signal connections.
    qRegisterMetaType<Command>("Command");
}

NetServer::~NetServer()
{
    Stop();
}

bool NetServer::Start()
{
    // A second Start while listening keeps the current socket, TLS state and frame budget
    // unchanged.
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
    // Each Start makes a fresh shared budget, so byte counts of an earlier run do not carry over;
    // every connection accepted afterwards receives this pointer in acceptConnections.
    frameBudget = QSharedPointer<NetFrameBudget>::create(tls.unfinishedFramesBudget);
    // The server object is made once and reused across Stop and Start, so the newConnection signal
    // is connected only once.
    if (!tcpServer) {
        tcpServer = new NetTcpServer(this);
        connect(tcpServer, &QTcpServer::newConnection, this, &NetServer::acceptConnections);
    }
    // The range check comes first so quint16(port) never wraps: 70000 would otherwise become 70000
    // - 65536 = 4464 and listen there.
    if (port < 0 || port > 65535 || !tcpServer->listen(tls.listenAddress, quint16(port))) {
        errorText = port < 0 || port > 65535 ? QStringLiteral("port %1 is out of range").arg(port)
                                             : tcpServer->errorString();
        qWarning("NetServer %s: cannot listen on %s:%d: %s", qPrintable(name),
                 qPrintable(tls.listenAddress.toString()), port, qPrintable(errorText));
        return false;
    }
    // serverPort() shows the real port, which differs from port when port is 0.
    qInfo("NetServer %s: listening on %s:%u%s", qPrintable(name),
          qPrintable(tls.listenAddress.toString()), unsigned(tcpServer->serverPort()),
          tlsActive ? " with TLS" : "");
    return true;
}

void NetServer::Stop()
{
    if (tcpServer)
        tcpServer->close();
    // The list is copied and every table emptied before any connection is aborted, and each
    // connection's signals to this server are cut before its abort, so a closed signal raised by
    // abort cannot call back into handleClosed while the loop runs.
    const QList<NetConnection *> open = connections;
    connections.clear();
    names.clear();
    clients.clear();
    peers.clear();
    connectionsPerPeer.clear();
    // The deadline timers are children of their connections and go with them when those are
    // deleted.
    deadlines.clear();
    for (NetConnection *connection : open) {
        connection->disconnect(this);
        connection->abort();
        connection->deleteLater();
    }
}

qint64 NetServer::UnfinishedFrameBytes() const
{
    // 0 before the first Start, when no budget exists yet.
    return frameBudget ? frameBudget->used() : 0;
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
    // The socket is parented to this server, so it is deleted with it even if it is never taken
    // from the pending queue.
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
    // Only the server proves itself: peers are not asked for certificates, and protocols older
    // than TLS 1.2 are refused.
    QSslConfiguration configuration = socket->sslConfiguration();
    configuration.setLocalCertificateChain(tlsChain);
    configuration.setPrivateKey(tlsKey);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    socket->setSslConfiguration(configuration);
    // The handler only logs each error with the peer's address; using the socket as the context
    // object removes the connection when the socket is deleted.
    connect(socket, QOverload<const QList<QSslError> &>::of(&QSslSocket::sslErrors), socket,
            [this, socket](const QList<QSslError> &errors) {
                for (const QSslError &error : errors)
                    qWarning("NetServer %s: TLS error with %s: %s", qPrintable(name),
                             qPrintable(socket->peerAddress().toString()),
                             qPrintable(error.errorString()));
            });
    // The handshake starts here, before the socket is queued, so NetConnection receives a socket
    // already negotiating.
    socket->startServerEncryption();
    return socket;
}

bool NetServer::admit(QTcpSocket *socket, const QString &peer)
{
    QString reason;
    QString limit;
    // The per-address limit is checked first and is never relieved by makeRoomFor; only the total
    // limit can be. Example: with maxConnectionsPerPeer 16 and 16 open from one address, a 17th
    // from it is refused with limitAddress even when the server has room.
    if (connectionsPerPeer.value(peer) >= tls.maxConnectionsPerPeer) {
        reason = QStringLiteral("%1 connections from that address are open, the limit")
                     .arg(connectionsPerPeer.value(peer));
        limit = NetConstants::limitAddress;
    } else if (connections.size() >= tls.maxConnections && !makeRoomFor(peer)) {
        reason = QStringLiteral("%1 connections are open, the limit").arg(connections.size());
        limit = NetConstants::limitServer;
    }
    if (reason.isEmpty())
        return true;
    logRefusal(peer, reason);
    refuse(socket, limit);
    return false;
}

void NetServer::refuse(QTcpSocket *socket, const QString &limit)
{
    // A flood is refused as it comes, without a word: a refused connection must not hold what
    // the limits keep for the connections taken.
    if (refusing >= maxRefusing) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    // The count drops when the socket is destroyed, whichever of the three paths below deletes it.
    ++refusing;
    connect(socket, &QObject::destroyed, this, [this]() { --refusing; });
    connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    // Written or not, it goes once its peer has had the time a registration has.
    QTimer::singleShot(qMax(1, qMin(tls.registrationTimeoutMs, refusalMs)), socket, [socket]() {
        socket->abort();
        socket->deleteLater();
    });
    Command busy(name, QString(), QString(), NetConstants::typeRFAULT, NetConstants::cmdBUSY);
    // The reply names which limit was met under keyLimit and is framed as NetConnection frames its
    // commands, so the peer can parse it as any other reply.
    busy.AddArgument(NetConstants::keyLimit, limit);
    const QByteArray frame = NetConnection::frame(busy.ToXmlUtf8());
    auto tell = [socket, frame]() {
        socket->write(frame);
        socket->disconnectFromHost();
    };
    // Over TLS the frame goes once the peer has finished its handshake.
    auto *secure = qobject_cast<QSslSocket *>(socket);
    // A plain socket, or one whose handshake has already finished, is told at once; otherwise tell
    // waits for encrypted and, bound to the socket as context, is dropped if the socket goes
    // first.
    if (secure && !secure->isEncrypted())
        connect(secure, &QSslSocket::encrypted, socket, tell);
    else
        tell();
}

bool NetServer::makeRoomFor(const QString &peer)
{
    QString fullest;
    int most = 0;
    // On a tie between addresses, the first one met in hash order is taken as fullest.
    for (auto it = connectionsPerPeer.cbegin(); it != connectionsPerPeer.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            fullest = it.key();
        }
    // A few addresses must not keep everybody else out; between equals nobody is pushed out.
    if (most < connectionsPerPeer.value(peer) + 2)
        return false;
    // The oldest of its connections that has not registered, else its oldest.
    NetConnection *victim = nullptr;
    // connections is kept in order of acceptance, so the first match is the oldest; the loop stops
    // at the first unregistered one.
    for (NetConnection *connection : qAsConst(connections)) {
        if (peers.value(connection) != fullest)
            continue;
        if (!victim)
            victim = connection;
        if (!names.contains(connection)) {
            victim = connection;
            break;
        }
    }
    if (!victim)
        return false;
    qWarning("NetServer %s: %d connections are open; closing %s, one of %d from its address, for a "
             "connection from %s",
             qPrintable(name), connections.size(), qPrintable(peerText(victim)), most, qPrintable(peer));
    victim->abort();
    // Dropped directly so that connections.size() has already shrunk when the caller appends the
    // new connection; if abort already led here through closed, this call finds the connection
    // gone and returns.
    dropConnection(victim);
    return true;
}

void NetServer::logRefusal(const QString &peer, const QString &reason)
{
    // A flood of refusals makes one line a second, not one line each.
    ++refusedSinceLog;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // lastRefusalLog starts at -1 so the first refusal is logged at once. Example: that line
    // reports 1; if 299 more refusals follow within the second, the next line, written after the
    // second has passed, reports 300.
    if (lastRefusalLog < 0 || now - lastRefusalLog >= 1000) {
        qWarning("NetServer %s: refused a connection from %s: %s (%d refused since the last such line)",
                 qPrintable(name), qPrintable(peer), qPrintable(reason), refusedSinceLog);
        refusedSinceLog = 0;
        lastRefusalLog = now;
    }
}

void NetServer::restartDeadline(NetConnection *connection)
{
    QTimer *timer = deadlines.value(connection);
    // No timer means the connection has already been dropped or the server has stopped.
    if (!timer)
        return;
    // An unregistered connection has its timer started only at acceptance, since handleCommand
    // restarts it only after registration, so traffic never lengthens the registration time. A
    // registered one with idleTimeoutMs 0 has its timer stopped.
    if (!names.contains(connection))
        timer->start(qMax(1, tls.registrationTimeoutMs));
    else if (tls.idleTimeoutMs > 0)
        timer->start(tls.idleTimeoutMs);
    else
        timer->stop();
}

void NetServer::deadlinePassed(NetConnection *connection)
{
    // Guards against a connection that is no longer listed.
    if (!connections.contains(connection))
        return;
    if (names.contains(connection))
        qWarning("NetServer %s: %s sent and was sent nothing for %d ms; closing it", qPrintable(name),
                 qPrintable(peerText(connection)), tls.idleTimeoutMs);
    else
        qWarning("NetServer %s: a connection from %s did not register within %d ms; closing it",
                 qPrintable(name), qPrintable(peers.value(connection)), tls.registrationTimeoutMs);
    // The tables are not changed here.
    connection->abort();
}

void NetServer::acceptConnections()
{
    // One newConnection signal may stand for several pending sockets, so all of them are drained.
    while (QTcpSocket *socket = tcpServer->nextPendingConnection()) {
        const QString peer = peerKey(socket->peerAddress());
        if (!admit(socket, peer))
            continue;
        auto *connection = new NetConnection(socket, tls.maxFrameSize, this);
        // Until it has registered, a peer may send only a small frame.
        connection->setReceiveLimit(qMin(tls.maxUnregisteredFrameSize, tls.maxFrameSize));
        connection->setFrameBudget(frameBudget, tls.maxUnregisteredFrameSize);
        connections.append(connection);
        peers.insert(connection, peer);
        // operator[] starts a new address at 0 before counting it.
        ++connectionsPerPeer[peer];
        // The timer is a child of the connection, so it is deleted together with it.
        auto *deadline = new QTimer(connection);
        deadline->setSingleShot(true);
        connect(deadline, &QTimer::timeout, this, [this, connection]() { deadlinePassed(connection); });
        deadlines.insert(connection, deadline);
        restartDeadline(connection);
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
    // Commands from a connection that is no longer listed are ignored.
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
        // The connection stays unregistered in the tables, and its registration deadline keeps
        // running.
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
        // names must already hold the connection here, because that is what makes restartDeadline
        // switch the timer from the registration limit to the idle limit.
        connection->setReceiveLimit(tls.maxFrameSize);
        restartDeadline(connection);
        connection->sendCommand(
            Command(name, clientName, command.Index(), NetConstants::typeRSC, NetConstants::cmdREG));
        qDebug("NetServer %s: registered %s", qPrintable(name), qPrintable(peerText(connection)));
        emit ClientConnected(clientName);
        return;
    }

    // Every command from a registered client restarts its idle timer, even one dropped below for a
    // wrong sender.
    restartDeadline(connection);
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
    // removeOne failing makes a second call for the same connection do nothing.
    if (!connections.removeOne(connection))
        return;
    const QString clientName = names.take(connection);
    if (!clientName.isEmpty())
        clients.remove(clientName);
    const QString peer = peers.take(connection);
    // An address whose count reaches 0 is removed, so makeRoomFor only ever sees addresses with
    // open connections.
    if (--connectionsPerPeer[peer] <= 0)
        connectionsPerPeer.remove(peer);
    if (QTimer *deadline = deadlines.take(connection))
        deadline->stop();
    connection->disconnect(this);
    // We may be inside one of the connection's own signals.
    connection->deleteLater();
    // Emitted after every table is consistent, so a slot calling HaveClient or SendCommand already
    // sees the client gone.
    if (!clientName.isEmpty()) {
        qDebug("NetServer %s: client \"%s\" disconnected", qPrintable(name), qPrintable(clientName));
        emit ClientDisconnected(clientName);
    }
}

bool NetServer::SendCommand(const Command &command, const QString &destinationClientName)
{
    NetConnection *connection = clients.value(destinationClientName);
    // A registered client whose connection is no longer open counts as missing.
    if (!connection || !connection->isOpen()) {
        qWarning("NetServer %s: no client \"%s\" to send \"%s\" to", qPrintable(name),
                 qPrintable(destinationClientName), qPrintable(command.Cmd()));
        return false;
    }
    // Sending also restarts the idle timer, so a client that is only ever sent to is not closed as
    // idle.
    restartDeadline(connection);
    return connection->sendCommand(command);
}

#include "moc_netserver.cpp"
