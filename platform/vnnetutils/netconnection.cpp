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

bool NetConnection::reserveFrame(quint32 length)
{
    if (!frameBudget || charged > 0)
        return true;
    const qint64 wanted = qint64(length) + prefixSize - freeBytes;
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
    const QByteArray payload = command.ToXmlUtf8();
    if (payload.size() > frameLimit) {
        qWarning("NetConnection: command \"%s\" to %s not sent: %d bytes exceed the frame limit of %d",
                 qPrintable(command.Cmd()), qPrintable(peerText()), payload.size(), frameLimit);
        return false;
    }
    return tcpSocket->write(frame(payload)) == payload.size() + prefixSize;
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
    buffer.clear();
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

void NetConnection::readFrames()
{
    if (failed)
        return;
    buffer.append(tcpSocket->readAll());
    QPointer<NetConnection> self(this);
    int offset = 0;
    while (buffer.size() - offset >= prefixSize) {
        const quint32 length = qFromBigEndian<quint32>(buffer.constData() + offset);
        // Refuse at the prefix, before any of an oversized body is kept.
        if (length == 0 || length > quint32(inboundLimit)) {
            fail(length == 0 ? QStringLiteral("empty frame")
                             : QStringLiteral("frame of %1 bytes exceeds the limit of %2")
                                   .arg(length).arg(inboundLimit));
            return;
        }
        if (frameBudget && qint64(length) + prefixSize - freeBytes > frameBudget->limit()) {
            fail(QStringLiteral("frame of %1 bytes exceeds the memory budget of %2 bytes for unfinished frames")
                     .arg(length).arg(frameBudget->limit()));
            return;
        }
        if (quint32(buffer.size() - offset - prefixSize) < length) {
            // The rest is still to come: its room is held from the budget until then.
            if (!reserveFrame(length)) {
                fail(QStringLiteral("frame of %1 bytes does not fit the memory budget for unfinished frames "
                                    "(%2 of %3 bytes held by other connections)")
                         .arg(length).arg(frameBudget->used()).arg(frameBudget->limit()));
                return;
            }
            break;
        }
        const QByteArray payload = buffer.mid(offset + prefixSize, int(length));
        offset += prefixSize + int(length);
        releaseBuffer();

        Command command;
        QString error;
        if (!command.ParseXml(payload, &error)) {
            fail(QStringLiteral("malformed command: %1").arg(error));
            return;
        }
        command.SetCmdData(payload);
        command.SetReceivedInfo(tcpSocket->peerAddress(), isEncrypted());
        emit commandReceived(command);
        // A receiver may close or delete the connection while handling the command.
        if (!self || failed)
            return;
    }
    if (offset > 0) {
        buffer.remove(0, offset);
        // A large frame just taken leaves its room behind the start of the next one.
        if (buffer.capacity() > 2 * buffer.size() + readChunkSize)
            buffer.squeeze();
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
