// One stream of commands over a TCP (or TLS) socket: each command is a frame of a 4-byte
// big-endian length followed by that many bytes of UTF-8 XML. A frame above the size limit
// or one that is not a command ends this connection and nothing else.
#ifndef NETCONNECTION_H
#define NETCONNECTION_H

#include "command.h"

#include <QByteArray>
#include <QObject>
#include <QTcpSocket>

class NetConnection : public QObject
{
    Q_OBJECT
public:
    static const int prefixSize = 4;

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

    QTcpSocket *tcpSocket;
    int frameLimit;
    int inboundLimit;
    QByteArray buffer;
    bool failed = false;
    bool closedEmitted = false;
};

#endif
