// One stream of commands over a TCP (or TLS) socket: each command is a frame of a 4-byte
// big-endian length followed by that many bytes of UTF-8 XML. A frame above the size limit,
// one that is not a command, or an unfinished one that does not fit the memory budget shared
// with the server's other connections ends this connection and nothing else.
#ifndef NETCONNECTION_H
#define NETCONNECTION_H

#include "command.h"

#include <QByteArray>
#include <QObject>
#include <QSharedPointer>
#include <QTcpSocket>

class NetFrameBudget;

class NetConnection : public QObject
{
    Q_OBJECT
public:
    static const int prefixSize = 4;
    // At most this much is read from the system at a time.
    static const int readChunkSize = 64 * 1024;
    // Buffers up to these sizes are kept for the next frame: the send buffer of a thread, and
    // the receive buffer of a connection that has no budget (a client's).
    static const int keptSendBuffer = 4 * 1024 * 1024;
    static const int keptReceiveBuffer = 4 * 1024 * 1024;

    // Takes the socket over (it becomes a child of the connection).
    NetConnection(QTcpSocket *socket, int maxFrameSize, QObject *parent = nullptr);
    ~NetConnection() override;

    QTcpSocket *socket() const { return tcpSocket; }
    bool isEncrypted() const;
    bool isOpen() const;
    // "address:port" of the peer, for log lines.
    QString peerText() const;
    int maxFrameSize() const { return frameLimit; }
    // The largest frame taken from the peer; maxFrameSize() until set. A server keeps it small
    // until the peer has registered.
    int receiveLimit() const { return inboundLimit; }
    void setReceiveLimit(int bytes) { inboundLimit = bytes; }
    // A frame larger than `freeBytes` that has not fully arrived holds its room from the
    // budget until it has; when it does not fit, the connection is closed.
    void setFrameBudget(const QSharedPointer<NetFrameBudget> &budget, int freeBytes);

    bool sendCommand(const Command &command);
    // Sends what is written and then closes.
    void closeAfterWriting();
    // Drops the connection at once.
    void abort();

    static QByteArray frame(const QByteArray &payload);

signals:
    void commandReceived(const Command &command);
    // The peer broke the protocol; the connection is closed right after.
    void protocolError(const QString &reason);
    void closed();

private slots:
    void readFrames();
    void socketClosed();

private:
    void fail(const QString &reason);
    // Checks the length of the frame whose prefix has arrived and makes the room for its body;
    // false when the connection was closed for it.
    bool startFrame(quint32 length);
    // Holds the room of the frame being received (the bytes of its buffer) from the budget;
    // false when it does not fit.
    bool reserveFrame(quint32 bytes);
    void releaseBuffer();

    QTcpSocket *tcpSocket;
    int frameLimit;
    int inboundLimit;
    // The length prefix while it arrives, then the body of the frame: read straight from the
    // socket into an array of the frame's size, which the received command keeps as its text.
    // When nobody holds it any more, the next frame reuses it.
    char prefix[prefixSize];
    int prefixRead = 0;
    bool inBody = false;
    QByteArray body;
    int bodyRead = 0;
    QSharedPointer<NetFrameBudget> frameBudget;
    int freeBytes = 0;
    qint64 charged = 0;
    bool failed = false;
    bool closedEmitted = false;
};

#endif
