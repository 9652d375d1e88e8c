/*
 * Runs either a NetServer or a NetClient, chosen once at construction, and relays its commands and
 * connection events through the engine's own signals. Each init() replaces the previous child with
 * a fresh one and connects its signals anew. started() and exited() are never emitted directly:
 * they are posted to the event loop and tagged with the current generation. exit() stops the child
 * and posts exited() itself.
 */
#include "netengine.h"

#include "netclient.h"
#include "netconstants.h"
#include "netserver.h"

#include <QTimer>

const QString NetEngine::paramServerName = QStringLiteral("ИмяСервера");
const QString NetEngine::paramServerPort = QStringLiteral("ПортСервера");
const QString NetEngine::paramClientName = QStringLiteral("ИмяКлиента");
const QString NetEngine::paramServerAddress = QStringLiteral("АдресСервера");
// With reconnect passed as 0 below, a client engine gives up after three failed attempts 500 ms
// apart, or once an established connection is lost; either way Exited() ends the engine.
const int NetEngine::clientConnectAttempts = 3;
const int NetEngine::clientRetryIntervalMs = 500;

// Any mode other than 1 becomes ClientMode, so mode() only ever returns 0 or 1.
NetEngine::NetEngine(int mode, QObject *parent)
    : QObject(parent), engineMode(mode == ServerMode ? ServerMode : ClientMode)
{
    // Registering the type lets Command travel by value through queued signal connections.
    qRegisterMetaType<Command>("Command");
    if (mode != ClientMode && mode != ServerMode)
        qWarning("NetEngine: unknown mode %d; working as a client", mode);
}

NetEngine::~NetEngine()
{
    // Children go with us; their signals must not reach a half-destroyed engine.
    if (server)
        server->disconnect(this);
    if (client)
        client->disconnect(this);
}

void NetEngine::setTlsSettings(const NetTlsSettings &settings)
{
    tls = settings;
    tlsSet = true;
}

QString NetEngine::selfName() const
{
    return engineMode == ServerMode ? serverName : clientName;
}

quint16 NetEngine::serverPort() const
{
    return server ? server->ServerPort() : 0;
}

bool NetEngine::init(const QMap<QString, QVariant> &parameters)
{
    // A second init() while running keeps the old settings and reports success.
    if (running) {
        qWarning("NetEngine %s: already started", qPrintable(selfName()));
        return true;
    }
    // Bumping the generation makes any started() or exited() still posted from the previous run
    // stale.
    ++generation;
    serverName = parameters.value(paramServerName).toString();
    const int port = parameters.value(paramServerPort).toInt();

    if (engineMode == ServerMode) {
        clientName.clear();
        delete server;
        server = new NetServer(serverName, port, this);
        if (tlsSet)
            server->SetTlsSettings(tls);
        connect(server, &NetServer::ProcessCommandFromNetServer, this, &NetEngine::processCommand);
        connect(server, &NetServer::ClientConnected, this,
                [this](const QString &name) { emitEvent(NetConstants::eventREG, name); });
        connect(server, &NetServer::ClientDisconnected, this,
                [this](const QString &name) { emitEvent(NetConstants::eventDISCON, name); });
        running = true;
        if (!server->Start()) {
            running = false;
            emitExited();
            return false;
        }
        emitStarted();
        return true;
    }

    // Every client engine gets a name of its own, so that an answer addressed to it reaches
    // this engine and no other engine that was started from the same settings.
    clientName = NetClient::generateName(parameters.value(paramClientName).toString());
    const QString address = parameters.value(paramServerAddress).toString();
    const QString host = address.section(QLatin1Char(':'), 0, 0);
    if (client) {
        // Disconnecting first keeps a late Exited() from the old client from ending this new run.
        client->disconnect(this);
        client->deleteLater();
    }
    client = new NetClient(clientName, host, port, clientConnectAttempts, clientRetryIntervalMs, 0,
                           this);
    if (tlsSet)
        client->SetTlsSettings(tls);
    connect(client, &NetClient::ProcessCommand, this, &NetEngine::processCommand);
    connect(client, &NetClient::Connected, this, [this]() { emitStarted(); });
    connect(client, &NetClient::Disconnected, this,
            [this]() { emitEvent(NetConstants::eventDISCON, serverName); });
    connect(client, &NetClient::Exited, this, [this]() {
        if (running) {
            running = false;
            emitExited();
        }
    });
    running = true;
    // A missing host or a port outside 1..65535 still posts exited(), as a failed start does.
    if (host.isEmpty() || port <= 0 || port > 65535) {
        qWarning("NetEngine %s: no usable server address (\"%s\", port %d)", qPrintable(clientName),
                 qPrintable(address), port);
        running = false;
        emitExited();
        return false;
    }
    if (!client->Start()) {
        running = false;
        emitExited();
        return false;
    }
    return true;
}

bool NetEngine::sendCommand(const Command &command)
{
    if (engineMode == ServerMode)
        return server && server->SendCommand(command, command.Receiver());
    return client && client->SendCommand(command);
}

void NetEngine::exit()
{
    if (!running)
        return;
    running = false;
    if (server)
        server->Stop();
    if (client) {
        // Its own Exited() must not announce a second end.
        client->disconnect(this);
        client->Exit();
    }
    emitExited();
}

void NetEngine::emitEvent(const QString &event, const QString &connectionName)
{
    // The engine addresses the event to itself with index "0"; the connection argument names the
    // client, or in client mode the server.
    Command command(selfName(), selfName(), QStringLiteral("0"), NetConstants::cmdEVENT, event);
    command.AddArgument(NetConstants::keyConnection, connectionName);
    emit processEvent(command);
}

void NetEngine::emitStarted()
{
    // If exit() and a new init() run before the event loop does, the exited() posted by exit()
    // carries the old generation and is dropped.
    const quint64 current = generation;
    QTimer::singleShot(0, this, [this, current]() {
        if (generation == current && running)
            emit started();
    });
}

void NetEngine::emitExited()
{
    const quint64 current = generation;
    QTimer::singleShot(0, this, [this, current]() {
        if (generation == current && !running)
            emit exited();
    });
}

#include "moc_netengine.cpp"
