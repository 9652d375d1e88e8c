// Engines as the mail daemon uses them: one server engine, client engines started from the
// same settings, confirmations that reach only the engine that sent the message, and engines
// deleted from their own exited() handler.
#include "netengine.h"
#include "nettesthelpers.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// Runs NetEngine in server and client modes over loopback, with TLS settings from loopbackSettings
// and parameter maps from serverParameters and clientParameters. Most tests start the server
// through startServer, which waits for started() and installs a handler that answers each "cOM"
// addressed to the server with a "cOC". Each test calls init, waits for started(), and only then
// sends. The engines are watched through QSignalSpy on processCommand, processEvent, started and
// exited, and the tests cover routing of confirmations, registration and disconnect events,
// deletion from inside exited(), and starts that fail.
const QString serverName = QStringLiteral("ПочтовыйСервер");
const QString clientBase = QStringLiteral("ПочтовыйКлиент");

QMap<QString, QVariant> serverParameters(int port)
{
    return { { NetEngine::paramServerName, serverName }, { NetEngine::paramServerPort, port } };
}

// The client name is only a base: the engine's own name starts with it and differs between two
// engines built from the same map. An empty address makes init fail.
QMap<QString, QVariant> clientParameters(const QString &address, int port)
{
    return { { NetEngine::paramClientName, clientBase },
             { NetEngine::paramServerName, serverName },
             { NetEngine::paramServerAddress, address },
             { NetEngine::paramServerPort, port } };
}

} // namespace

class TestNetEngine : public QObject
{
    Q_OBJECT
private slots:
    void confirmationReachesOnlyItsEngine();
    void serverReportsClientsAsEvents();
    void engineMayBeDeletedWhenItExits();
    void clientWithoutServerEndsByItself();
    void serverOnBusyPortDoesNotStart();

private:
    std::unique_ptr<NetEngine> startServer();
};

std::unique_ptr<NetEngine> TestNetEngine::startServer()
{
    auto server = std::make_unique<NetEngine>(NetEngine::ServerMode);
    server->setTlsSettings(loopbackSettings());
    QSignalSpy started(server.get(), &NetEngine::started);
    // A false init or no started() within 5 s yields null, so each caller's QVERIFY(server) stops
    // the test before anything is dereferenced.
    if (!server->init(serverParameters(0)) || !started.wait(5000))
        return nullptr;
    // The daemon's answer: "cOC" with sender and receiver swapped and the index echoed.
    NetEngine *engine = server.get();
    // The engine itself is the context object, so the handler goes away with the engine. Commands
    // not addressed to the server's own name, or not "cOM", get no answer.
    connect(engine, &NetEngine::processCommand, engine, [engine](const Command &command) {
        if (command.Receiver() != engine->selfName() || command.Cmd() != QStringLiteral("cOM"))
            return;
        Command confirmation(command.Receiver(), command.Sender(), command.Index(),
                             NetConstants::typeMSG, QStringLiteral("cOC"));
        // Echoing pUuid lets each client match the confirmation to its own message.
        confirmation.AddArgument(QStringLiteral("pUuid"),
                                 command.GetArgument(QStringLiteral("pUuid")).Value());
        engine->sendCommand(confirmation);
    });
    return server;
}

void TestNetEngine::confirmationReachesOnlyItsEngine()
{
    auto server = startServer();
    QVERIFY(server);
    QCOMPARE(server->selfName(), serverName);
    QCOMPARE(server->getNetServerName(), serverName);
    QVERIFY(server->serverPort() > 0);

    // The port part of the address is the caller's to read; the engine takes "ПортСервера".
    const QString address = QStringLiteral("127.0.0.1:9");
    // Both clients share the base name and settings, yet must end with different selfName values,
    // because the server tells them apart by name.
    NetEngine first(NetEngine::ClientMode);
    NetEngine second(NetEngine::ClientMode);
    QList<NetEngine *> clients = { &first, &second };
    for (NetEngine *client : clients) {
        client->setTlsSettings(loopbackSettings());
        QSignalSpy started(client, &NetEngine::started);
        // The address carries ":9" but the client still reaches the server's real port, so the
        // port comes only from the port parameter.
        QVERIFY(client->init(clientParameters(address, server->serverPort())));
        QVERIFY(started.wait(5000));
        QCOMPARE(client->getNetServerName(), serverName);
        QVERIFY(client->getNetClientName().startsWith(clientBase));
        QCOMPARE(client->selfName(), client->getNetClientName());
    }
    QVERIFY(first.selfName() != second.selfName());

    QSignalSpy atFirst(&first, &NetEngine::processCommand);
    QSignalSpy atSecond(&second, &NetEngine::processCommand);
    const QStringList uuids = { QStringLiteral("uuid-1"), QStringLiteral("uuid-2") };
    // Each client sends one "cOM" with its own pUuid, and the server's handler replies to that
    // sender.
    for (int i = 0; i < 2; ++i) {
        Command message(clients[i]->getNetClientName(), clients[i]->getNetServerName(),
                        QStringLiteral("0"), NetConstants::typeMSG, QStringLiteral("cOM"));
        message.AddArgument(QStringLiteral("pUuid"), uuids[i]);
        message.AddArgument(QStringLiteral("pMD"), QStringLiteral("Данные сообщения"));
        QVERIFY(clients[i]->sendCommand(message));
    }
    QTRY_COMPARE(atFirst.count(), 1);
    QTRY_COMPARE(atSecond.count(), 1);
    // The pause gives a misrouted or duplicate confirmation time to arrive before the counts are
    // checked again.
    QTest::qWait(50);
    QCOMPARE(atFirst.count(), 1);
    QCOMPARE(atSecond.count(), 1);
    // The spy's first signal argument is the received Command.
    const Command toFirst = atFirst.at(0).at(0).value<Command>();
    QCOMPARE(toFirst.Cmd(), QStringLiteral("cOC"));
    QCOMPARE(toFirst.Sender(), serverName);
    QCOMPARE(toFirst.Receiver(), first.selfName());
    QCOMPARE(toFirst.Index(), QStringLiteral("0"));
    QCOMPARE(toFirst.GetArgument(QStringLiteral("pUuid")).Value(), uuids[0]);
    QCOMPARE(atSecond.at(0).at(0).value<Command>().GetArgument(QStringLiteral("pUuid")).Value(),
             uuids[1]);
}

void TestNetEngine::serverReportsClientsAsEvents()
{
    auto server = startServer();
    QVERIFY(server);
    // Both spies exist before the client connects, so the registration event cannot be missed.
    QSignalSpy events(server.get(), &NetEngine::processEvent);
    QSignalSpy commands(server.get(), &NetEngine::processCommand);
    {
        // The client lives only in this block, so leaving it destroys the engine and must produce
        // the disconnect event.
        NetEngine client(NetEngine::ClientMode);
        client.setTlsSettings(loopbackSettings());
        QSignalSpy started(&client, &NetEngine::started);
        QVERIFY(client.init(clientParameters(QStringLiteral("127.0.0.1"), server->serverPort())));
        QVERIFY(started.wait(5000));
        // Registration arrives as one event of type cmdEVENT whose keyConnection argument is the
        // client's own name.
        QTRY_COMPARE(events.count(), 1);
        const Command registered = events.at(0).at(0).value<Command>();
        QCOMPARE(registered.Type(), NetConstants::cmdEVENT);
        QCOMPARE(registered.Cmd(), NetConstants::eventREG);
        QCOMPARE(registered.GetArgument(NetConstants::keyConnection).Value(), client.selfName());
    }
    // The second event comes only after the client engine is destroyed at the end of the block.
    QTRY_COMPARE(events.count(), 2);
    QCOMPARE(events.at(1).at(0).value<Command>().Cmd(), NetConstants::eventDISCON);
    // Registration and disconnect reach processEvent only, never processCommand.
    QCOMPARE(commands.count(), 0);
}

void TestNetEngine::engineMayBeDeletedWhenItExits()
{
    auto server = startServer();
    QVERIFY(server);
    // Heap allocation is needed because the engine deletes itself. The QPointer becomes null on
    // deletion, which lets the test see the deletion without touching the freed object.
    auto *client = new NetEngine(NetEngine::ClientMode);
    client->setTlsSettings(loopbackSettings());
    QPointer<NetEngine> watch(client);
    int exits = 0;
    // As the daemon does: told to exit from the handler of a received command, deleted in
    // the handler of its own exited().
    connect(client, &NetEngine::processCommand, client, [client]() { client->exit(); });
    // exits is taken by reference, so the count stays readable after the engine is deleted.
    connect(client, &NetEngine::exited, client, [client, &exits]() {
        ++exits;
        delete client;
    });
    QSignalSpy started(client, &NetEngine::started);
    QVERIFY(client->init(clientParameters(QStringLiteral("127.0.0.1"), server->serverPort())));
    QVERIFY(started.wait(5000));
    Command message(client->selfName(), serverName, QStringLiteral("0"), NetConstants::typeMSG,
                    QStringLiteral("cOM"));
    message.AddArgument(QStringLiteral("pUuid"), QStringLiteral("u"));
    QVERIFY(client->sendCommand(message));
    QTRY_VERIFY(watch.isNull());
    // After the deletion, a further wait lets any second exited() arrive; the count must still be
    // exactly 1.
    QTest::qWait(50);
    QCOMPARE(exits, 1);
    // The server keeps running after a client that vanished from inside its own handler.
    QTRY_VERIFY(server->isRunning());
}

void TestNetEngine::clientWithoutServerEndsByItself()
{
    // The probe takes a free port and closes it, so the client is aimed at a port with no
    // listener.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress(QHostAddress::LocalHost), 0));
    const int port = probe.serverPort();
    probe.close();

    NetEngine client(NetEngine::ClientMode);
    client.setTlsSettings(loopbackSettings());
    QSignalSpy started(&client, &NetEngine::started);
    QSignalSpy exited(&client, &NetEngine::exited);
    QVERIFY(client.init(clientParameters(QStringLiteral("127.0.0.1"), port)));
    // The client never connects: exited() comes within 10 s and started() never fires.
    QVERIFY(exited.wait(10000));
    QCOMPARE(started.count(), 0);
    QVERIFY(!client.isRunning());

    NetEngine noAddress(NetEngine::ClientMode);
    QSignalSpy noAddressExited(&noAddress, &NetEngine::exited);
    // With an empty address init returns false, yet exited() is still emitted, so code waiting on
    // exited() also sees this failure.
    QVERIFY(!noAddress.init(clientParameters(QString(), 0)));
    QVERIFY(noAddressExited.wait(5000));
}

void TestNetEngine::serverOnBusyPortDoesNotStart()
{
    auto first = startServer();
    QVERIFY(first);
    NetEngine second(NetEngine::ServerMode);
    second.setTlsSettings(loopbackSettings());
    QSignalSpy started(&second, &NetEngine::started);
    QSignalSpy exited(&second, &NetEngine::exited);
    // A second server on a port already in use fails in init, emits exited(), and never emits
    // started().
    QVERIFY(!second.init(serverParameters(first->serverPort())));
    QVERIFY(exited.wait(5000));
    QCOMPARE(started.count(), 0);
}

QTEST_GUILESS_MAIN(TestNetEngine)
#include "tst_netengine.moc"
