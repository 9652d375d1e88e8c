// Helpers the network tests share: a plain-text configuration on loopback, an echoing
// server and a raw socket that speaks the frame format by hand, from any loopback address.
#ifndef NETTESTHELPERS_H
#define NETTESTHELPERS_H

#include "command.h"
#include "netconnection.h"
#include "netconstants.h"
#include "netserver.h"
#include "nettlssettings.h"

#include <QElapsedTimer>
#include <QtEndian>
#include <QTest>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

inline NetTlsSettings loopbackSettings(int maxFrameSize = NetTlsSettings::defaultMaxFrameSize)
{
    NetTlsSettings settings;
    settings.listenAddress = QHostAddress(QHostAddress::LocalHost);
    settings.maxFrameSize = maxFrameSize;
    return settings;
}

// The answer an echo server gives: headers swapped, "_R" added, the arguments unchanged.
inline Command echoOf(const Command &command)
{
    Command answer(command.Receiver(), command.Sender(), command.Index(), command.Type(),
                   command.Cmd() + QStringLiteral("_R"));
    for (const Argument &argument : command.GetArgs())
        answer.AddArgument(argument);
    return answer;
}

inline void makeEcho(NetServer *server)
{
    QObject::connect(server, &NetServer::ProcessCommandFromNetServer, server,
                     [server](const Command &command) {
                         server->SendCommand(echoOf(command), command.Sender());
                     });
}

inline QByteArray rawFrame(const QByteArray &payload)
{
    return NetConnection::frame(payload);
}

inline QByteArray lengthPrefix(quint32 length)
{
    QByteArray bytes(4, Qt::Uninitialized);
    qToBigEndian<quint32>(length, bytes.data());
    return bytes;
}

inline QByteArray registration(const QString &name)
{
    return rawFrame(Command(name, QString(), QStringLiteral("1"), NetConstants::typeREG,
                            NetConstants::cmdREG).ToXmlUtf8());
}

// Reads one frame from a raw socket while the event loop runs, up to the time given.
inline bool readRawFrame(QTcpSocket *socket, Command *command, int timeoutMs = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (socket->bytesAvailable() < 4 && timer.elapsed() < timeoutMs)
        QTest::qWait(5);
    if (socket->bytesAvailable() < 4)
        return false;
    const QByteArray prefix = socket->peek(4);
    const quint32 length = qFromBigEndian<quint32>(prefix.constData());
    while (socket->bytesAvailable() < qint64(4 + length) && timer.elapsed() < timeoutMs)
        QTest::qWait(5);
    if (socket->bytesAvailable() < qint64(4 + length))
        return false;
    socket->read(4);
    return command->ParseXml(socket->read(length));
}

// Waits until the peer sent something or closed the connection.
inline void waitForAnswerOrClose(QTcpSocket *socket, int timeoutMs = 5000)
{
    QElapsedTimer clock;
    clock.start();
    while (socket->bytesAvailable() == 0 && socket->state() == QAbstractSocket::ConnectedState
           && clock.elapsed() < timeoutMs)
        QTest::qWait(5);
}

// A raw connection from the given loopback address (127.0.0.0/8 is all this machine),
// registered under the name; null when the server did not take it.
inline std::unique_ptr<QTcpSocket> registeredFrom(const QString &address, quint16 port, const QString &name)
{
    auto socket = std::make_unique<QTcpSocket>();
    if (!socket->bind(QHostAddress(address)))
        return nullptr;
    socket->connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    if (!socket->waitForConnected(5000))
        return nullptr;
    socket->write(registration(name));
    // A refused connection is closed by the server without an answer.
    waitForAnswerOrClose(socket.get());
    if (socket->bytesAvailable() == 0)
        return nullptr;
    Command answer;
    if (!readRawFrame(socket.get(), &answer, 2000) || answer.Type() != NetConstants::typeRSC)
        return nullptr;
    return socket;
}

// An echo round trip of a small command over a registered raw connection.
inline bool echoes(QTcpSocket *socket, const QString &name, const QString &server)
{
    const Command ping(name, server, QStringLiteral("9"), NetConstants::typeMSG, QStringLiteral("Ping"));
    socket->write(rawFrame(ping.ToXmlUtf8()));
    waitForAnswerOrClose(socket);
    if (socket->bytesAvailable() == 0)
        return false;
    Command answer;
    return readRawFrame(socket, &answer) && answer == echoOf(ping);
}

#endif
