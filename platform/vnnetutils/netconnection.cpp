#include "netconnection.h"

#include "netframebudget.h"

#include <QPointer>
#include <QSslSocket>
#include <QtEndian>

NetConnection::NetConnection(QTcpSocket *socket, int maxFrameSize, QObject *parent)
    : QObject(parent), tcpSocket(socket), frameLimit(maxFrameSize), inboundLimit(maxFrameSize)
{
    tcpSocket->setParent(this);
    // The socket keeps no more than this of what the peer sent before it is read here.
    tcpSocket->setReadBufferSize(readChunkSize);
    connect(tcpSocket, &QTcpSocket::readyRead, this, &NetConnection::readFrames);
    connect(tcpSocket, &QTcpSocket::disconnected, this, &NetConnection::socketClosed);
    // A failed TLS handshake or a reset may end the socket without disconnected().
    connect(tcpSocket, &QAbstractSocket::errorOccurred, this, [this]() {
        if (tcpSocket->state() == QAbstractSocket::UnconnectedState)
            socketClosed();
    });
}

NetConnection::~NetConnection()
{
    // The socket goes with us; its disconnected() must not reach a half-destroyed object.
    tcpSocket->disconnect(this);
    releaseBuffer();
}

void NetConnection::setFrameBudget(const QSharedPointer<NetFrameBudget> &budget, int bytes)
{
    releaseBuffer();
    frameBudget = budget;
    freeBytes = qMax(0, bytes);
}

bool NetConnection::reserveFrame(quint32 bytes)
{
    if (!frameBudget || charged > 0)
        return true;
    const qint64 wanted = qint64(bytes) + prefixSize - freeBytes;
    if (wanted <= 0)
        return true;
    if (!frameBudget->take(wanted))
        return false;
    charged = wanted;
    return true;
}

void NetConnection::releaseBuffer()
{
    if (frameBudget && charged > 0)
        frameBudget->give(charged);
    charged = 0;
}

bool NetConnection::isEncrypted() const
{
    const QSslSocket *ssl = qobject_cast<const QSslSocket *>(tcpSocket);
    return ssl && ssl->isEncrypted();
}

bool NetConnection::isOpen() const
{
    return !failed && tcpSocket->state() == QAbstractSocket::ConnectedState;
}

QString NetConnection::peerText() const
{
    return QStringLiteral("%1:%2").arg(tcpSocket->peerAddress().toString()).arg(tcpSocket->peerPort());
}

QByteArray NetConnection::frame(const QByteArray &payload)
{
    QByteArray bytes(prefixSize, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(payload.size()), bytes.data());
    bytes.append(payload);
    return bytes;
}

bool NetConnection::sendCommand(const Command &command)
{
    if (!isOpen())
        return false;
    // The text is written after the room of the prefix into a buffer that the frames sent from
    // this thread share: the socket copies what it is given, so the buffer is free again at once.
    static thread_local QByteArray frameBuffer;
    frameBuffer.resize(prefixSize);
    command.AppendXmlUtf8(frameBuffer);
    const int payloadSize = frameBuffer.size() - prefixSize;
    bool written = false;
    if (payloadSize > frameLimit) {
        qWarning("NetConnection: command \"%s\" to %s not sent: %d bytes exceed the frame limit of %d",
                 qPrintable(command.Cmd()), qPrintable(peerText()), payloadSize, frameLimit);
    } else {
        qToBigEndian<quint32>(quint32(payloadSize), frameBuffer.data());
        const qint64 frameSize = frameBuffer.size();
        written = tcpSocket->write(frameBuffer.constData(), frameSize) == frameSize;
    }
    if (frameBuffer.capacity() > keptSendBuffer)
        frameBuffer = QByteArray();
    else
        frameBuffer.reserve(frameBuffer.capacity());
    return written;
}

void NetConnection::closeAfterWriting()
{
    tcpSocket->disconnectFromHost();
}

void NetConnection::abort()
{
    failed = true;
    tcpSocket->abort();
    socketClosed();
}

void NetConnection::fail(const QString &reason)
{
    failed = true;
    body = QByteArray();
    inBody = false;
    releaseBuffer();
    qWarning("NetConnection: closing the connection with %s: %s", qPrintable(peerText()),
             qPrintable(reason));
    QPointer<NetConnection> self(this);
    emit protocolError(reason);
    if (!self)
        return;
    tcpSocket->abort();
    socketClosed();
}

bool NetConnection::startFrame(quint32 length)
{
    // Refused at the prefix, before any of an oversized body is kept.
    if (length == 0 || length > quint32(inboundLimit)) {
        fail(length == 0 ? QStringLiteral("empty frame")
                         : QStringLiteral("frame of %1 bytes exceeds the limit of %2").arg(length).arg(inboundLimit));
        return false;
    }
    if (frameBudget && qint64(length) + prefixSize - freeBytes > frameBudget->limit()) {
        fail(QStringLiteral("frame of %1 bytes exceeds the memory budget of %2 bytes for unfinished frames")
                 .arg(length).arg(frameBudget->limit()));
        return false;
    }
    // A body still held by a received command stays with it.
    if (body.isDetached() && body.capacity() >= int(length)) {
        body.resize(int(length));
    } else {
        body = QByteArray(int(length), Qt::Uninitialized);
        // Kept at its size when a smaller frame reuses it.
        body.reserve(int(length));
    }
    bodyRead = 0;
    inBody = true;
    return true;
}

void NetConnection::readFrames()
{
    if (failed)
        return;
    QPointer<NetConnection> self(this);
    for (;;) {
        if (!inBody) {
            const qint64 got = tcpSocket->read(prefix + prefixRead, prefixSize - prefixRead);
            if (got <= 0)
                return;
            prefixRead += int(got);
            if (prefixRead < prefixSize)
                return;
            prefixRead = 0;
            if (!startFrame(qFromBigEndian<quint32>(prefix)))
                return;
        }
        const qint64 got = tcpSocket->read(body.data() + bodyRead, body.size() - bodyRead);
        if (got > 0)
            bodyRead += int(got);
        if (bodyRead < body.size()) {
            // The rest is still to come: the room of the buffer, a reused one whole, is held
            // from the budget until then.
            if (!reserveFrame(quint32(body.capacity()))) {
                fail(QStringLiteral("frame of %1 bytes does not fit the memory budget for unfinished frames "
                                    "(%2 of %3 bytes held by other connections)")
                         .arg(body.size()).arg(frameBudget->used()).arg(frameBudget->limit()));
            }
            return;
        }
        inBody = false;
        releaseBuffer();

        Command command;
        QString error;
        if (!command.ParseXml(body, &error)) {
            fail(QStringLiteral("malformed command: %1").arg(error));
            return;
        }
        command.SetCmdData(body);
        command.SetReceivedInfo(tcpSocket->peerAddress(), isEncrypted());
        // What a server connection keeps between frames stays within the room it may always
        // hold, outside the budget.
        if (frameBudget && body.capacity() > freeBytes)
            body = QByteArray();
        else if (body.capacity() > keptReceiveBuffer)
            body = QByteArray();
        emit commandReceived(command);
        // A receiver may close or delete the connection while handling the command.
        if (!self || failed)
            return;
    }
}

void NetConnection::socketClosed()
{
    if (closedEmitted)
        return;
    closedEmitted = true;
    emit closed();
}

#include "moc_netconnection.cpp"
