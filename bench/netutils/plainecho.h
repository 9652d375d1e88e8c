// The yardstick of the round-trip benchmarks: a plain QTcpSocket echo on loopback that sends
// bytes and waits until all of them have come back, with nothing parsed or built on the way.
// A benchmark times it alternately with what it measures, so both meet the same machine load.
#ifndef PLAINECHO_H
#define PLAINECHO_H

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>

#include "../support/median.h"

class PlainEcho
{
public:
    bool start()
    {
        if (!server.listen(QHostAddress(QHostAddress::LocalHost), 0))
            return false;
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this]() {
            peer = server.nextPendingConnection();
            QObject::connect(peer, &QTcpSocket::readyRead, peer, [this]() { peer->write(peer->readAll()); });
        });
        QObject::connect(&client, &QTcpSocket::readyRead, &client, [this]() {
            received += client.readAll().size();
        });
        client.connectToHost(QHostAddress(QHostAddress::LocalHost), server.serverPort());
        if (!client.waitForConnected(5000))
            return false;
        while (!peer)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return true;
    }

    void roundTrip(const QByteArray &bytes)
    {
        received = 0;
        client.write(bytes);
        while (received < bytes.size())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }

private:
    QTcpServer server;
    QTcpSocket client;
    QTcpSocket *peer = nullptr;
    qint64 received = 0;
};

#endif
