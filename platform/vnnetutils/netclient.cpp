/*
 * Keeps one client connection to a server. The client connects over TCP or TLS, registers under
 * its name, and then passes each received command on as ProcessCommand. Start begins a run:
 * connectNow makes one attempt with a new NetConnection, socketReady sends the registration, and
 * handleCommand waits for the server's answer while attemptTimer bounds the attempt. attemptFailed
 * and handleClosed schedule retries through retryTimer, limited by connectAttempts; finish ends
 * the run and emits Exited from the event loop. The generation counter tells an Exited queued by
 * one run apart from a later Start.
 */
#include "netclient.h"

#include "netconnection.h"
#include "netconstants.h"

#include <QCryptographicHash>
#include <QEventLoop>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QUuid>

namespace {
// Longest a single attempt may take to connect, finish TLS and register.
const int attemptTimeoutMs = 10000;
}

// retryIntervalMs is clamped to at least 0, and any nonzero reconnect value turns reconnecting on.
NetClient::NetClient(const QString &name, const QString &host, int port, int connectAttempts,
                     int retryIntervalMs, int reconnect, QObject *parent)
    : QObject(parent), name(name), host(host), port(port), connectAttempts(connectAttempts),
      retryIntervalMs(qMax(0, retryIntervalMs)), reconnect(reconnect != 0),
      tls(NetTlsSettings::fromSettings())
{
    // Registers Command so that it can travel through queued signal connections.
    qRegisterMetaType<Command>("Command");
    retryTimer.setSingleShot(true);
    attemptTimer.setSingleShot(true);
    connect(&retryTimer, &QTimer::timeout, this, &NetClient::connectNow);
    // One timer covers connecting, the TLS handshake and registration together; it is stopped once
    // the server accepts the registration.
    connect(&attemptTimer, &QTimer::timeout, this, [this]() {
        attemptFailed(QStringLiteral("no registration within %1 ms").arg(attemptTimeoutMs));
    });
}

NetClient::~NetClient()
{
    // Its signals are cut from this client before deletion, so none of them reaches a client being
    // torn down.
    if (connection) {
        connection->disconnect(this);
        delete connection;
    }
}

QString NetClient::generateName(const QString &base)
{
    // Id128 gives 32 hex digits without braces or dashes. For example, "viewer-*" becomes
    // "viewer-" followed by the digits, and "viewer" gets the digits appended; only the first star
    // is replaced.
    const QString token = QUuid::createUuid().toString(QUuid::Id128);
    QString result = base;
    const int star = result.indexOf(QLatin1Char('*'));
    if (star >= 0)
        result.replace(star, 1, token);
    else
        result += token;
    return result;
}

QString NetClient::NextIndex()
{
    // Pre-increments, so every call gives a new number, the registration index included.
    return QString::number(++indexCounter);
}

bool NetClient::Start()
{
    // A second Start during a run changes nothing.
    if (running)
        return true;
    if (name.isEmpty()) {
        errorText = QStringLiteral("a client needs a name");
        qWarning("NetClient: not started: %s", qPrintable(errorText));
        return false;
    }
    running = true;
    // Raising the generation keeps an Exited still queued by an earlier run from firing after this
    // Start.
    ++generation;
    failedAttempts = 0;
    errorText.clear();
    refusedForLimit.clear();
    connectNow();
    return true;
}

bool NetClient::HaveConnection() const
{
    return running && registered && connection && connection->isOpen();
}

bool NetClient::ConnectedSecurely() const
{
    if (!HaveConnection())
        return false;
    if (connection->isEncrypted())
        return true;
    // Plain TCP to a loopback peer counts as secure, since nothing crosses the network.
    const QHostAddress peer = connection->socket()->peerAddress();
    return !peer.isNull() && peer.isLoopback();
}

QTcpSocket *NetClient::createSocket()
{
    // Without TLS, a plain socket is returned.
    if (!tls.clientUsesTls())
        return new QTcpSocket;
    auto *socket = new QSslSocket;
    QSslConfiguration configuration = socket->sslConfiguration();
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    if (!tls.caCertificatesFile.isEmpty()) {
        QList<QSslCertificate> authorities;
        QString error;
        // The result is not checked here: connectNow has loaded the same file before creating the
        // socket and ends the run on an error.
        tls.loadCaCertificates(&authorities, &error);
        // Only the configured authorities are trusted, not the system's store.
        configuration.setCaCertificates(authorities);
        configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    } else {
        // Trust rests on the fingerprint alone, checked once the handshake is done and before
        // anything is sent.
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    }
    socket->setSslConfiguration(configuration);
    return socket;
}

void NetClient::connectNow()
{
    // A retry that fires after the run stopped does nothing.
    if (!running)
        return;
    // Each attempt starts with a fresh socket; the previous attempt's connection is removed first.
    dropConnection();
    if (tls.clientUsesTls()) {
        QString error;
        QList<QSslCertificate> authorities;
        // A missing TLS library, unreadable authorities or a fingerprint that does not parse ends
        // the whole run, not just this attempt.
        if (!QSslSocket::supportsSsl()) {
            finish(QStringLiteral("TLS is configured but this system has no TLS library"));
            return;
        }
        if (!tls.loadCaCertificates(&authorities, &error)) {
            finish(error);
            return;
        }
        if (!tls.serverFingerprint.isEmpty() && tls.fingerprintBytes().isEmpty()) {
            finish(QStringLiteral("the server fingerprint \"%1\" is not a SHA-256 digest in hex")
                       .arg(tls.serverFingerprint));
            return;
        }
    }
    QTcpSocket *socket = createSocket();
    // Created with this client as parent; the configured frame size is passed to the connection.
    connection = new NetConnection(socket, tls.maxFrameSize, this);
    connect(connection, &NetConnection::commandReceived, this, &NetClient::handleCommand);
    connect(connection, &NetConnection::closed, this, &NetClient::handleClosed);
    attemptTimer.start(attemptTimeoutMs);

    if (auto *ssl = qobject_cast<QSslSocket *>(socket)) {
        connect(ssl, QOverload<const QList<QSslError> &>::of(&QSslSocket::sslErrors), this,
                [this](const QList<QSslError> &errors) {
                    // Known by its fingerprint alone, the server's certificate need not name
                    // the host or come from an authority: the fingerprint decides once the
                    // handshake is done.
                    if (tls.caCertificatesFile.isEmpty())
                        return;
                    QStringList texts;
                    for (const QSslError &error : errors)
                        texts << error.errorString();
                    // Not ignored: the handshake fails and the server is refused.
                    finish(QStringLiteral("the server's certificate is refused: %1")
                               .arg(texts.join(QStringLiteral("; "))));
                });
        connect(ssl, &QSslSocket::encrypted, this, [this, ssl]() {
            const QByteArray expected = tls.fingerprintBytes();
            // With no fingerprint configured, the certificate authority check alone decides; with
            // one, a SHA-256 mismatch ends the run.
            if (!expected.isEmpty()
                && ssl->peerCertificate().digest(QCryptographicHash::Sha256) != expected) {
                finish(QStringLiteral("the server's certificate does not have the configured "
                                      "fingerprint"));
                return;
            }
            socketReady();
        });
        ssl->connectToHostEncrypted(host, quint16(port));
    } else {
        connect(socket, &QTcpSocket::connected, this, &NetClient::socketReady);
        socket->connectToHost(host, quint16(port));
    }
}

void NetClient::socketReady()
{
    // Sends nothing when the attempt's connection has already been dropped.
    if (!connection)
        return;
    // The registration request: this client's name as sender, an empty receiver, a fresh index,
    // and the REG type and command.
    connection->sendCommand(
        Command(name, QString(), NextIndex(), NetConstants::typeREG, NetConstants::cmdREG));
}

void NetClient::handleCommand(const Command &command)
{
    // Before registration, only the server's answer to REG or a BUSY refusal counts; any other
    // command is dropped.
    if (!registered) {
        if (command.Cmd() == NetConstants::cmdREG && command.Type() == NetConstants::typeRSC) {
            attemptTimer.stop();
            refusedForLimit.clear();
            registered = true;
            everRegistered = true;
            // Clearing the failure count lets a later loss of connection start a fresh count.
            failedAttempts = 0;
            serverName = command.Sender();
            qDebug("NetClient %s: registered with \"%s\" at %s:%d", qPrintable(name),
                   qPrintable(serverName), qPrintable(host), port);
            emit Connected();
        } else if (command.Cmd() == NetConstants::cmdREG
                   && command.Type() == NetConstants::typeRFAULT) {
            // A refused name ends the run without any retry.
            finish(QStringLiteral("the server refused the name \"%1\"").arg(name));
        } else if (command.Cmd() == NetConstants::cmdBUSY
                   && command.Type() == NetConstants::typeRFAULT) {
            // The server holds as many connections as it takes: this attempt failed, and the next
            // comes after the pause, as after any other.
            const QString limit = command.GetArgument(NetConstants::keyLimit).Value();
            // Any limit text other than limitAddress is passed on as limitServer.
            attemptFailed(QStringLiteral("the server is busy: it holds as many connections %1 as it takes")
                              .arg(limit == NetConstants::limitAddress ? QStringLiteral("from this address")
                                                                        : QStringLiteral("in all")),
                          limit == NetConstants::limitAddress ? limit : NetConstants::limitServer);
        } else {
            qWarning("NetClient %s: \"%s\" received before registration; dropped", qPrintable(name),
                     qPrintable(command.Cmd()));
        }
        return;
    }
    emit ProcessCommand(command);
}

void NetClient::handleClosed()
{
    if (!running)
        return;
    // Read before dropConnection detaches and aborts the socket.
    const QString reason = connection ? connection->socket()->errorString() : QString();
    if (registered) {
        registered = false;
        qWarning("NetClient %s: connection to %s:%d lost", qPrintable(name), qPrintable(host), port);
        dropConnection();
        emit Disconnected();
        // A receiver of Disconnected may have stopped the client, so running is checked again.
        if (!running)
            return;
        if (!reconnect) {
            finish(QStringLiteral("the connection was lost"));
            return;
        }
        // A lost registered connection starts a new count of attempts, and the first retry comes
        // after retryIntervalMs.
        failedAttempts = 0;
        retryTimer.start(retryIntervalMs);
        return;
    }
    // A close before registration counts as one failed attempt.
    attemptFailed(reason.isEmpty() ? QStringLiteral("connection closed") : reason);
}

void NetClient::attemptFailed(const QString &reason, const QString &busyLimit)
{
    if (!running)
        return;
    // Empty for every failure other than a BUSY refusal.
    refusedForLimit = busyLimit;
    attemptTimer.stop();
    dropConnection();
    ++failedAttempts;
    errorText = reason;
    // A negative connectAttempts retries without end, and 0 and 1 both allow a single attempt.
    // Example: with 3, failedAttempts reaches 3 on the third failure and the run ends.
    if (connectAttempts >= 0 && failedAttempts >= qMax(1, connectAttempts)) {
        finish(QStringLiteral("cannot connect to %1:%2 after %3 attempt(s): %4")
                   .arg(host).arg(port).arg(failedAttempts).arg(reason));
        return;
    }
    qDebug("NetClient %s: attempt to connect to %s:%d failed: %s", qPrintable(name),
           qPrintable(host), port, qPrintable(reason));
    retryTimer.start(retryIntervalMs);
}

void NetClient::finish(const QString &reason)
{
    if (!running)
        return;
    // Remembered because Disconnected is emitted only for a client that was registered.
    const bool wasRegistered = registered;
    running = false;
    registered = false;
    retryTimer.stop();
    attemptTimer.stop();
    dropConnection();
    // Exit passes an empty reason, which keeps the last errorText.
    if (!reason.isEmpty()) {
        errorText = reason;
        qWarning("NetClient %s: stopped: %s", qPrintable(name), qPrintable(reason));
    }
    if (wasRegistered)
        emit Disconnected();
    // From the event loop, so that a receiver may delete the client.
    const quint64 stoppedGeneration = generation;
    // Queued on the event loop. A Start before the queued call runs raises generation, and the
    // check then drops this Exited.
    QTimer::singleShot(0, this, [this, stoppedGeneration]() {
        if (generation == stoppedGeneration && !running)
            emit Exited();
    });
}

void NetClient::Exit()
{
    finish(QString());
}

void NetClient::dropConnection()
{
    if (!connection)
        return;
    NetConnection *old = connection;
    connection = nullptr;
    // Signals are cut before abort, so nothing the abort emits reaches handleClosed.
    old->disconnect(this);
    // The socket's own signals are cut as well: connected, sslErrors and encrypted are all wired
    // to this client.
    old->socket()->disconnect(this);
    old->abort();
    // We may be inside one of its signals.
    old->deleteLater();
}

bool NetClient::SendCommand(const Command &command)
{
    if (!HaveConnection()) {
        qWarning("NetClient %s: not connected; \"%s\" not sent", qPrintable(name),
                 qPrintable(command.Cmd()));
        return false;
    }
    return connection->sendCommand(command);
}

bool NetClient::WaitConnection(int timeoutMs)
{
    if (HaveConnection())
        return true;
    if (!running)
        return false;
    // A nested event loop: other events, this client's own included, keep being handled during the
    // wait.
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(this, &NetClient::Connected, &loop, &QEventLoop::quit);
    connect(this, &NetClient::Exited, &loop, &QEventLoop::quit);
    deadline.start(qMax(0, timeoutMs));
    loop.exec();
    // The deadline or Exited can also end the loop, so the connection is checked again.
    return HaveConnection();
}

bool NetClient::SendCommandAndWait(const Command &request, int timeoutMs, Command *answer,
                                   const std::function<bool(const Command &)> &accept)
{
    if (!HaveConnection())
        return false;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    bool received = false;
    const QString index = request.Index();
    const QString peer = request.Receiver();
    // The default match is the same index and, when the request names a receiver, a reply sent by
    // that receiver.
    const auto matches = [&](const Command &command) {
        if (accept)
            return accept(command);
        return command.Index() == index && (peer.isEmpty() || command.Sender() == peer);
    };
    // Only commands that arrive while this wait runs can answer it.
    const QMetaObject::Connection watch =
        connect(this, &NetClient::ProcessCommand, &loop, [&](const Command &command) {
            // received stops a second matching command from overwriting the answer before the loop
            // returns.
            if (!received && matches(command)) {
                received = true;
                if (answer)
                    *answer = command;
                loop.quit();
            }
        });
    connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(this, &NetClient::Disconnected, &loop, &QEventLoop::quit);
    connect(this, &NetClient::Exited, &loop, &QEventLoop::quit);
    // The request is sent only once the watch is connected, so a reply cannot arrive unwatched.
    if (!SendCommand(request)) {
        disconnect(watch);
        return false;
    }
    deadline.start(qMax(0, timeoutMs));
    loop.exec();
    // The lambda captures locals by reference, so it is disconnected before they go out of scope.
    disconnect(watch);
    return received;
}

#include "moc_netclient.cpp"
