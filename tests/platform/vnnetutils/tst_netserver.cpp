// A server and its clients on loopback: round trips, frames however the stream cuts them, the
// text a received command keeps while later frames arrive, replies that reach only their client,
// unique names, frames that end only the connection that sent them, and what a peer may hold:
// a small frame and little time before it registers, an idle limit after, the caps on
// connections, the room a full server makes for new addresses, and the memory budget that
// unfinished frames share.
#include "netclient.h"
#include "nettesthelpers.h"

#include <QSignalSpy>
#include <QTimer>
#include <QTest>

#include <memory>
#include <vector>

// Tests NetServer and NetClient together on loopback, plus raw QTcpSocket peers that write frames
// built with rawFrame, lengthPrefix and registration, to reach byte sequences a NetClient never
// sends. startServer gives each server port 0 and settings from loopbackSettings or the caller,
// calls SetHostInfoUsed(false), and returns null if Start fails; connectClient returns a client
// only once WaitConnection succeeds. Most tests install makeEcho on the server and compare what
// comes back with echoOf of the request. The limits under test are NetTlsSettings fields set
// before Start: the frame size passed to loopbackSettings, maxUnregisteredFrameSize,
// registrationTimeoutMs, idleTimeoutMs, maxConnections, maxConnectionsPerPeer and
// unfinishedFramesBudget.
class TestNetServer : public QObject
{
    Q_OBJECT
private slots:
    void roundTrip_data();
    void roundTrip();
    void framesArriveHoweverTheyAreCut_data();
    void framesArriveHoweverTheyAreCut();
    void receivedTextOutlivesTheNextFrame();
    void receiverWaitingInItsHandlerGetsTheNextCommand();
    void replyReachesOnlyItsClient();
    void senderMustBeTheRegisteredName();
    void namesAreUnique();
    void badFrameClosesOnlyThatConnection_data();
    void badFrameClosesOnlyThatConnection();
    void oversizedCommandIsNotSent();
    void portInUseIsReported();
    void smallFramesUntilRegistered();
    void silentConnectionsAreClosed_data();
    void silentConnectionsAreClosed();
    void talkingConnectionStaysOpen();
    void connectionCaps_data();
    void connectionCaps();
    void fullServerMakesRoomForNewAddresses_data();
    void fullServerMakesRoomForNewAddresses();
    void unfinishedFramesShareOneBudget_data();
    void unfinishedFramesShareOneBudget();

private:
    std::unique_ptr<NetServer> startServer(const QString &name, int maxFrameSize =
                                               NetTlsSettings::defaultMaxFrameSize);
    std::unique_ptr<NetServer> startServer(const QString &name, const NetTlsSettings &settings);
    std::unique_ptr<NetClient> connectClient(const NetServer &server, const QString &name);
};

// Port 0 lets the server take any free port, which callers read back through ServerPort().
std::unique_ptr<NetServer> TestNetServer::startServer(const QString &name, int maxFrameSize)
{
    auto server = std::make_unique<NetServer>(name, 0);
    server->SetTlsSettings(loopbackSettings(maxFrameSize));
    server->SetHostInfoUsed(false);
    if (!server->Start())
        return nullptr;
    return server;
}

// This overload is for tests that change settings fields other than the frame size.
std::unique_ptr<NetServer> TestNetServer::startServer(const QString &name, const NetTlsSettings &settings)
{
    auto server = std::make_unique<NetServer>(name, 0);
    server->SetTlsSettings(settings);
    server->SetHostInfoUsed(false);
    if (!server->Start())
        return nullptr;
    return server;
}

std::unique_ptr<NetClient> TestNetServer::connectClient(const NetServer &server, const QString &name)
{
    auto client = std::make_unique<NetClient>(name, QStringLiteral("127.0.0.1"),
                                              int(server.ServerPort()), 3, 50, 1);
    client->SetTlsSettings(loopbackSettings());
    client->Start();
    // Null is returned when the connection is not up within 5 s, so callers QVERIFY the result.
    if (!client->WaitConnection(5000))
        return nullptr;
    return client;
}

void TestNetServer::roundTrip_data()
{
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QStringList>("values");

    // Cyrillic text and "ё" check that multibyte UTF-8 survives the round trip.
    QTest::newRow("cyrillic") << QStringList{ QStringLiteral("AppName"), QStringLiteral("Password") }
                              << QStringList{ QStringLiteral("Иванов И.И."), QStringLiteral("пароль ё") };
    // A repeated key must keep both entries in order. "4294967296" is one above the largest 32-bit
    // unsigned value and must come back as the same text.
    QTest::newRow("duplicate keys")
        << QStringList{ QStringLiteral("AppName"), QStringLiteral("Id"), QStringLiteral("AppName") }
        << QStringList{ QStringLiteral("b"), QStringLiteral("4294967296"), QStringLiteral("a") };
    QTest::newRow("no arguments") << QStringList() << QStringList();
    // 3 << 20 is 3,145,728 characters of U+0439, two bytes each in UTF-8, so one argument is over
    // 6 MiB, and the repeated key comes after it.
    QTest::newRow("large payload")
        << QStringList{ QStringLiteral("pMD"), QStringLiteral("pMD") }
        << QStringList{ QString(3 << 20, QChar(0x0439)), QStringLiteral("tail") };
    // Raw control bytes, including CR LF, must come back unchanged through the XML text.
    QTest::newRow("control characters") << QStringList{ QStringLiteral("raw") }
                                        << QStringList{ QString::fromLatin1("\x01\x02\r\n", 4) };
}

void TestNetServer::roundTrip()
{
    QFETCH(QStringList, keys);
    QFETCH(QStringList, values);

    auto server = startServer(QStringLiteral("СерверАвторизации"));
    QVERIFY(server);
    makeEcho(server.get());
    // generateName makes a name unique from this pattern, as namesAreUnique checks.
    auto client = connectClient(*server, NetClient::generateName(QStringLiteral("LoginClient*")));
    QVERIFY(client);
    QCOMPARE(client->ServerName(), QStringLiteral("СерверАвторизации"));

    QSignalSpy received(client.get(), &NetClient::ProcessCommand);
    QSignalSpy atServer(server.get(), &NetServer::ProcessCommandFromNetServer);
    Command request(client->Name(), server->Name(), QStringLiteral("0"), NetConstants::typeMSG,
                    QStringLiteral("CheckUser"));
    for (int i = 0; i < keys.size(); ++i)
        request.AddArgument(keys.at(i), values.at(i));
    QVERIFY(client->SendCommand(request));
    // The longer timeout leaves room for the row with the 6 MiB payload.
    QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, 10000);

    const Command atServerSide = atServer.at(0).at(0).value<Command>();
    QCOMPARE(atServerSide, request);
    // The server's copy keeps the text it was received as in CmdData, besides comparing equal to
    // the request.
    QVERIFY(!atServerSide.CmdData().isEmpty());
    QVERIFY(atServerSide.ReceivedSecurely());   // loopback
    QVERIFY(!atServerSide.ReceivedEncrypted());

    const Command answer = received.at(0).at(0).value<Command>();
    QCOMPARE(answer, echoOf(request));
    // A receiver that parses the text the command came as gets the same command.
    Command copy = answer;
    QVERIFY(copy.ParseXml(copy.CmdData()));
    QCOMPARE(copy, answer);
}

void TestNetServer::framesArriveHoweverTheyAreCut_data()
{
    // Where the stream of three frames (a large one between two small ones) is cut into writes:
    // bytes from the start of the stream, and bytes after the end of the first frame.
    QTest::addColumn<QList<int>>("inFirst");
    QTest::addColumn<QList<int>>("afterFirst");
    // Each number is an absolute byte offset in the stream where one write ends. The rows take the
    // length prefix as four bytes, so offsets 1 and 3 fall inside it and 4 falls right after it.
    QTest::newRow("all in one write") << QList<int>{} << QList<int>{};
    QTest::newRow("inside the first length prefix") << QList<int>{1, 3} << QList<int>{};
    QTest::newRow("between prefix and body") << QList<int>{4} << QList<int>{};
    QTest::newRow("between the frames") << QList<int>{} << QList<int>{0};
    QTest::newRow("inside the second length prefix") << QList<int>{} << QList<int>{1, 2};
    // 30 falls inside the first body. 300 and 70000 bytes past the first frame fall inside the
    // 200000-character second frame.
    QTest::newRow("inside the bodies") << QList<int>{30} << QList<int>{300, 70000};
}

void TestNetServer::framesArriveHoweverTheyAreCut()
{
    QFETCH(QList<int>, inFirst);
    QFETCH(QList<int>, afterFirst);
    auto server = startServer(QStringLiteral("S"));
    QVERIFY(server);
    makeEcho(server.get());
    auto socket = registeredFrom(QStringLiteral("127.0.0.1"), server->ServerPort(), QStringLiteral("raw"));
    QVERIFY(socket);

    QList<Command> commands;
    QByteArray stream;
    // Each index is set to its size, so every echo can be told apart. U+0436 takes two bytes in
    // UTF-8, so the middle frame holds about 400,000 bytes of argument.
    for (int size : {10, 200000, 3}) {
        Command command(QStringLiteral("raw"), QStringLiteral("S"), QString::number(size), NetConstants::typeMSG,
                        QStringLiteral("Cut"));
        command.AddArgument(QStringLiteral("x"), QString(size, QChar(0x0436)));
        commands.append(command);
        stream += rawFrame(command.ToXmlUtf8());
    }
    QList<int> cuts = inFirst;
    // Offsets given relative to the end of the first frame become absolute by adding that frame's
    // full length.
    for (int bytes : afterFirst)
        cuts.append(rawFrame(commands.at(0).ToXmlUtf8()).size() + bytes);
    int from = 0;
    // Each piece is flushed and followed by a short pause, so the server is likely to read it as a
    // separate chunk. The cuts must rise, because each write starts where the last one ended.
    for (int cut : cuts) {
        socket->write(stream.mid(from, cut - from));
        QVERIFY(socket->waitForBytesWritten(5000));
        QTest::qWait(20);
        from = cut;
    }
    socket->write(stream.mid(from));
    // One echo per frame must come back, in the order the frames were sent.
    for (const Command &command : commands) {
        Command echo;
        QVERIFY(readRawFrame(socket.get(), &echo));
        QCOMPARE(echo, echoOf(command));
    }
}

void TestNetServer::receivedTextOutlivesTheNextFrame()
{
    auto server = startServer(QStringLiteral("S"));
    QVERIFY(server);
    makeEcho(server.get());
    auto client = connectClient(*server, QStringLiteral("c"));
    QVERIFY(client);

    // The answers go from large to small and back, and each is kept while the next arrives.
    QList<Command> kept;
    // The handler stores the whole Command. The loop at the end reparses each stored CmdData, so
    // that text must stay intact after later frames of other sizes have been read.
    QObject::connect(client.get(), &NetClient::ProcessCommand, client.get(),
                     [&kept](const Command &command) { kept.append(command); });
    QList<Command> requests;
    // The sizes swing from large to small and back. The fill letter varies with the size: 300000 %
    // 26 is 12, so that request is filled with 'm'.
    for (int size : {300000, 5000, 40, 200000}) {
        Command request(QStringLiteral("c"), QStringLiteral("S"), QString::number(size), NetConstants::typeMSG,
                        QStringLiteral("Keep"));
        request.AddArgument(QStringLiteral("x"), QString(size, QLatin1Char('a' + size % 26)));
        requests.append(request);
        QVERIFY(client->SendCommand(request));
        // Each answer is awaited before the next request, so every stored answer sees the
        // following frames arrive.
        QTRY_COMPARE(kept.size(), requests.size());
    }
    // And some that nobody keeps, from the same buffers.
    for (int i = 0; i < 3; ++i) {
        // The sizes 3000, 2000 and 1000 shrink, reusing space that earlier, larger frames used.
        Command request(QStringLiteral("c"), QStringLiteral("S"), QString::number(i), NetConstants::typeMSG,
                        QStringLiteral("Drop"));
        request.AddArgument(QStringLiteral("x"), QString(1000 * (3 - i), QLatin1Char('z')));
        Command answer;
        QVERIFY(client->SendCommandAndWait(request, 5000, &answer));
        QCOMPARE(answer, echoOf(request));
    }
    // The check runs only after every later frame has been received.
    for (int i = 0; i < requests.size(); ++i) {
        QCOMPARE(kept.at(i), echoOf(requests.at(i)));
        Command again;
        QVERIFY(again.ParseXml(kept.at(i).CmdData()));
        QCOMPARE(again, echoOf(requests.at(i)));
    }
}

void TestNetServer::receiverWaitingInItsHandlerGetsTheNextCommand()
{
    auto server = startServer(QStringLiteral("S"));
    QVERIFY(server);
    // The second answer leaves the server while the receiver of the first is still busy with it.
    QObject::connect(server.get(), &NetServer::ProcessCommandFromNetServer, server.get(),
                     [&server](const Command &command) {
                         // The answer to index "1" leaves at once and the others after 100 ms,
                         // with the server as the timer's context.
                         const Command answer = echoOf(command);
                         QTimer::singleShot(command.Index() == QStringLiteral("1") ? 0 : 100, server.get(),
                                            [&server, answer]() { server->SendCommand(answer, answer.Receiver()); });
                     });
    auto client = connectClient(*server, QStringLiteral("c"));
    QVERIFY(client);

    // The receiver of the first answer runs the event loop for a while before it returns.
    QStringList received;
    // For the first answer the handler runs the event loop for 300 ms, and the second answer
    // arrives at about 100 ms, while the handler is still inside.
    QObject::connect(client.get(), &NetClient::ProcessCommand, client.get(), [&received](const Command &command) {
        received.append(command.Index());
        if (received.size() == 1)
            QTest::qWait(300);
    });
    for (const QString &index : {QStringLiteral("1"), QStringLiteral("2")})
        QVERIFY(client->SendCommand(
            Command(QStringLiteral("c"), QStringLiteral("S"), index, NetConstants::typeMSG, QStringLiteral("Ping"))));
    // Both answers must arrive in order, and the pause that follows shows neither arrives twice.
    QTRY_COMPARE(received, (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
    QTest::qWait(50);
    QCOMPARE(received.size(), 2);
}

void TestNetServer::replyReachesOnlyItsClient()
{
    auto server = startServer(QStringLiteral("S"));
    QVERIFY(server);
    makeEcho(server.get());
    auto first = connectClient(*server, QStringLiteral("first"));
    auto second = connectClient(*server, QStringLiteral("second"));
    QVERIFY(first && second);
    // Both names are registered before any command is sent.
    QCOMPARE(server->ClientNames().size(), 2);

    QSignalSpy atFirst(first.get(), &NetClient::ProcessCommand);
    QSignalSpy atSecond(second.get(), &NetClient::ProcessCommand);
    QVERIFY(first->SendCommand(Command(QStringLiteral("first"), QStringLiteral("S"),
                                       QStringLiteral("0"), NetConstants::typeMSG,
                                       QStringLiteral("GetUsers"))));
    QTRY_COMPARE(atFirst.count(), 1);
    // Give a misrouted copy every chance to arrive.
    QVERIFY(second->SendCommand(Command(QStringLiteral("second"), QStringLiteral("S"),
                                        QStringLiteral("5"), NetConstants::typeMSG,
                                        QStringLiteral("Ping"))));
    QTRY_COMPARE(atSecond.count(), 1);
    // makeEcho answers "Ping" with "Ping_R" to the sender only.
    QCOMPARE(atSecond.at(0).at(0).value<Command>().Cmd(), QStringLiteral("Ping_R"));
    QCOMPARE(atFirst.count(), 1);

    // Sending to a name that no client holds returns false.
    QVERIFY(!server->SendCommand(Command(), QStringLiteral("nobody")));
}

void TestNetServer::senderMustBeTheRegisteredName()
{
    auto server = startServer(QStringLiteral("S"));
    QVERIFY(server);
    makeEcho(server.get());
    auto honest = connectClient(*server, QStringLiteral("honest"));
    auto other = connectClient(*server, QStringLiteral("other"));
    QVERIFY(honest && other);

    QSignalSpy atServer(server.get(), &NetServer::ProcessCommandFromNetServer);
    QSignalSpy atHonest(honest.get(), &NetClient::ProcessCommand);
    QSignalSpy atOther(other.get(), &NetClient::ProcessCommand);
    // "other" asks in the name of "honest": the answer would go to "honest".
    QVERIFY(other->SendCommand(Command(QStringLiteral("honest"), QStringLiteral("S"),
                                       QStringLiteral("0"), NetConstants::typeMSG,
                                       QStringLiteral("CheckUser"))));
    // The marker goes after the forged command on the same connection, so once its answer arrives
    // the forged command has already been handled, and dropped.
    QVERIFY(other->SendCommand(Command(QStringLiteral("other"), QStringLiteral("S"),
                                       QStringLiteral("1"), NetConstants::typeMSG,
                                       QStringLiteral("Marker"))));
    QTRY_COMPARE(atOther.count(), 1);
    QCOMPARE(atServer.count(), 1);
    QCOMPARE(atServer.at(0).at(0).value<Command>().Cmd(), QStringLiteral("Marker"));
    QCOMPARE(atHonest.count(), 0);
    // The forged command is dropped without closing the sender's connection.
    QVERIFY(other->HaveConnection());
}

void TestNetServer::namesAreUnique()
{
    auto server = startServer(QStringLiteral("S"));
    QVERIFY(server);
    makeEcho(server.get());
    auto owner = connectClient(*server, QStringLiteral("taken"));
    QVERIFY(owner);

    // The copycat asks for a name already held and must end by itself.
    NetClient copycat(QStringLiteral("taken"), QStringLiteral("127.0.0.1"),
                      int(server->ServerPort()), -1, 50, 1);
    copycat.SetTlsSettings(loopbackSettings());
    QSignalSpy exited(&copycat, &NetClient::Exited);
    copycat.Start();
    QVERIFY(exited.wait(5000));
    QVERIFY(!copycat.HaveConnection());
    // The refusal text is what tells this failure apart from a network error.
    QVERIFY(copycat.ErrorString().contains(QStringLiteral("refused the name")));

    // The first holder of the name is untouched.
    QSignalSpy answers(owner.get(), &NetClient::ProcessCommand);
    QVERIFY(owner->SendCommand(Command(QStringLiteral("taken"), QStringLiteral("S"),
                                       QStringLiteral("0"), NetConstants::typeMSG,
                                       QStringLiteral("Ping"))));
    QTRY_COMPARE(answers.count(), 1);

    // Two names from the same pattern differ, keep the text before '*' as a prefix, and contain no
    // '*'.
    const QString a = NetClient::generateName(QStringLiteral("LoginClient*"));
    const QString b = NetClient::generateName(QStringLiteral("LoginClient*"));
    QVERIFY(a != b);
    QVERIFY(a.startsWith(QStringLiteral("LoginClient")));
    QVERIFY(!a.contains(QLatin1Char('*')));
    // A base without '*' still keeps its prefix and still yields a different name each time.
    QVERIFY(NetClient::generateName(QStringLiteral("Почта")).startsWith(QStringLiteral("Почта")));
    QVERIFY(NetClient::generateName(QStringLiteral("Почта")) != NetClient::generateName(QStringLiteral("Почта")));
}

void TestNetServer::badFrameClosesOnlyThatConnection_data()
{
    QTest::addColumn<bool>("registerFirst");
    QTest::addColumn<QByteArray>("bytes");

    const int limit = 64 * 1024;
    // One byte over the limit, the largest 32-bit length, four times the limit before registering,
    // and a zero length are all refused at the length prefix alone.
    QTest::newRow("oversized length") << true << lengthPrefix(limit + 1);
    QTest::newRow("huge length") << true << lengthPrefix(0xFFFFFFFFu);
    QTest::newRow("oversized before registering") << false << lengthPrefix(limit * 4);
    QTest::newRow("empty frame") << true << lengthPrefix(0);
    // These frames have valid lengths, but their bodies are not XML, have another root element, or
    // leave an element unclosed.
    QTest::newRow("not xml") << true << rawFrame("this is not a command");
    QTest::newRow("other root") << true << rawFrame("<Other/>");
    QTest::newRow("unclosed") << true << rawFrame("<Command Sender=\"bad\" Cmd=\"x\"><Argument>");
    // A well-formed command is still refused when the connection has not registered yet.
    QTest::newRow("command before registering")
        << false << rawFrame(Command(QStringLiteral("bad"), QStringLiteral("S"), QStringLiteral("0"),
                                     NetConstants::typeMSG, QStringLiteral("GetUsers")).ToXmlUtf8());
}

void TestNetServer::badFrameClosesOnlyThatConnection()
{
    QFETCH(bool, registerFirst);
    QFETCH(QByteArray, bytes);

    auto server = startServer(QStringLiteral("S"), 64 * 1024);
    QVERIFY(server);
    makeEcho(server.get());
    auto good = connectClient(*server, QStringLiteral("good"));
    QVERIFY(good);

    QTcpSocket bad;
    bad.connectToHost(QHostAddress(QHostAddress::LocalHost), server->ServerPort());
    QVERIFY(bad.waitForConnected(5000));
    // A raw registration is answered with a frame of type typeRSC, and the server then lists the
    // name.
    if (registerFirst) {
        bad.write(registration(QStringLiteral("bad")));
        Command accepted;
        QVERIFY(readRawFrame(&bad, &accepted));
        QCOMPARE(accepted.Type(), NetConstants::typeRSC);
        QTRY_VERIFY(server->HaveClient(QStringLiteral("bad")));
    }
    // The spy is attached before the write, so a quick close is still recorded.
    QSignalSpy badClosed(&bad, &QTcpSocket::disconnected);
    bad.write(bytes);
    QVERIFY(badClosed.wait(5000));
    // A closed connection also drops its name from the server's list.
    QTRY_VERIFY(!server->HaveClient(QStringLiteral("bad")));

    // The other client goes on, and the server still takes new ones.
    QVERIFY(good->HaveConnection());
    QSignalSpy answers(good.get(), &NetClient::ProcessCommand);
    Command request(QStringLiteral("good"), QStringLiteral("S"), QStringLiteral("9"),
                    NetConstants::typeMSG, QStringLiteral("Ping"));
    request.AddArgument(QStringLiteral("text"), QStringLiteral("ещё здесь"));
    QVERIFY(good->SendCommand(request));
    QTRY_COMPARE(answers.count(), 1);
    QCOMPARE(answers.at(0).at(0).value<Command>(), echoOf(request));
    // A new client can still register after the failed connection.
    auto late = connectClient(*server, QStringLiteral("late"));
    QVERIFY(late);
}

void TestNetServer::oversizedCommandIsNotSent()
{
    auto server = startServer(QStringLiteral("S"));
    QVERIFY(server);
    auto client = connectClient(*server, QStringLiteral("c"));
    QVERIFY(client);
    // The limited client gets a 1024-byte frame limit, while the server keeps the default.
    NetTlsSettings small = loopbackSettings(1024);
    NetClient limited(QStringLiteral("limited"), QStringLiteral("127.0.0.1"),
                      int(server->ServerPort()), 3, 50, 1);
    limited.SetTlsSettings(small);
    limited.Start();
    QVERIFY(limited.WaitConnection(5000));
    Command big(QStringLiteral("limited"), QStringLiteral("S"), QStringLiteral("0"),
                NetConstants::typeMSG, QStringLiteral("Big"));
    big.AddArgument(QStringLiteral("x"), QString(2048, QLatin1Char('x')));
    // A 2048-character argument exceeds the client's own limit, so SendCommand returns false and
    // the connection stays up.
    QVERIFY(!limited.SendCommand(big));
    QVERIFY(limited.HaveConnection());
}

void TestNetServer::portInUseIsReported()
{
    auto first = startServer(QStringLiteral("first"));
    QVERIFY(first);
    // Reusing the first server's port makes Start fail, leaves an error text, and leaves the
    // server not listening.
    NetServer second(QStringLiteral("second"), int(first->ServerPort()));
    second.SetTlsSettings(loopbackSettings());
    QVERIFY(!second.Start());
    QVERIFY(!second.ErrorString().isEmpty());
    QVERIFY(!second.IsListening());
}

void TestNetServer::smallFramesUntilRegistered()
{
    NetTlsSettings settings = loopbackSettings(64 * 1024);
    // Until a connection registers, frames may hold 256 bytes; after that, 64 KiB.
    settings.maxUnregisteredFrameSize = 256;
    auto server = startServer(QStringLiteral("S"), settings);
    QVERIFY(server);
    makeEcho(server.get());

    // A registration padded beyond the small limit is refused at its length prefix.
    Command padded(QStringLiteral("padded"), QString(), QStringLiteral("1"), NetConstants::typeREG,
                   NetConstants::cmdREG);
    // 300 characters of padding alone push the registration frame over 256 bytes.
    padded.AddArgument(QStringLiteral("pad"), QString(300, QLatin1Char('x')));
    QTcpSocket big;
    big.connectToHost(QHostAddress(QHostAddress::LocalHost), server->ServerPort());
    QVERIFY(big.waitForConnected(5000));
    QSignalSpy bigClosed(&big, &QTcpSocket::disconnected);
    big.write(rawFrame(padded.ToXmlUtf8()));
    QVERIFY(bigClosed.wait(5000));
    QVERIFY(!server->HaveClient(QStringLiteral("padded")));

    // Once registered, the frame limit is the full one.
    QTcpSocket raw;
    raw.connectToHost(QHostAddress(QHostAddress::LocalHost), server->ServerPort());
    QVERIFY(raw.waitForConnected(5000));
    raw.write(registration(QStringLiteral("raw")));
    Command accepted;
    QVERIFY(readRawFrame(&raw, &accepted));
    QCOMPARE(accepted.Type(), NetConstants::typeRSC);
    Command request(QStringLiteral("raw"), QStringLiteral("S"), QStringLiteral("2"), NetConstants::typeMSG,
                    QStringLiteral("Big"));
    // 4096 characters exceed the unregistered limit but fit the full one, so the echo shows the
    // limit changed on registration.
    request.AddArgument(QStringLiteral("x"), QString(4096, QLatin1Char('x')));
    raw.write(rawFrame(request.ToXmlUtf8()));
    Command echo;
    QVERIFY(readRawFrame(&raw, &echo));
    QCOMPARE(echo, echoOf(request));
}

void TestNetServer::silentConnectionsAreClosed_data()
{
    QTest::addColumn<bool>("registerFirst");
    QTest::addColumn<QByteArray>("bytes");
    // The rows cover silence before registration, a length prefix that promises 100 bytes but gets
    // 10, a cut-off registration, and silence after registering.
    QTest::newRow("nothing sent") << false << QByteArray();
    QTest::newRow("half a frame") << false << lengthPrefix(100) + QByteArray(10, 'x');
    QTest::newRow("registration without its end") << false << registration(QStringLiteral("slow")).left(20);
    QTest::newRow("registered, then silent") << true << QByteArray();
}

void TestNetServer::silentConnectionsAreClosed()
{
    QFETCH(bool, registerFirst);
    QFETCH(QByteArray, bytes);
    NetTlsSettings settings = loopbackSettings();
    // Unregistered connections get 200 ms and registered ones 300 ms without traffic.
    settings.registrationTimeoutMs = 200;
    settings.idleTimeoutMs = 300;
    auto server = startServer(QStringLiteral("S"), settings);
    QVERIFY(server);

    QTcpSocket raw;
    raw.connectToHost(QHostAddress(QHostAddress::LocalHost), server->ServerPort());
    QVERIFY(raw.waitForConnected(5000));
    QElapsedTimer clock;
    clock.start();
    if (registerFirst) {
        raw.write(registration(QStringLiteral("quiet")));
        Command accepted;
        QVERIFY(readRawFrame(&raw, &accepted));
        QVERIFY(server->HaveClient(QStringLiteral("quiet")));
        // After registration the clock restarts, so the idle limit is measured from the accepted
        // registration.
        clock.restart();
    }
    QSignalSpy closed(&raw, &QTcpSocket::disconnected);
    if (!bytes.isEmpty())
        raw.write(bytes);
    QVERIFY(closed.wait(5000));
    // Closed by its limit, not at once.
    QVERIFY2(clock.elapsed() >= 150, qPrintable(QString::number(clock.elapsed())));
    QTRY_VERIFY(server->ClientNames().isEmpty());
}

void TestNetServer::talkingConnectionStaysOpen()
{
    NetTlsSettings settings = loopbackSettings();
    settings.idleTimeoutMs = 300;
    auto server = startServer(QStringLiteral("S"), settings);
    QVERIFY(server);
    makeEcho(server.get());
    auto client = connectClient(*server, QStringLiteral("talker"));
    QVERIFY(client);
    QSignalSpy lost(client.get(), &NetClient::Disconnected);
    QSignalSpy answers(client.get(), &NetClient::ProcessCommand);
    // Three times the idle limit, with a command every 100 ms.
    for (int i = 0; i < 9; ++i) {
        QVERIFY(client->SendCommand(Command(QStringLiteral("talker"), QStringLiteral("S"), QString::number(i),
                                            NetConstants::typeMSG, QStringLiteral("Ping"))));
        QTest::qWait(100);
    }
    // With traffic every 100 ms against a 300 ms idle limit, all nine answers arrive and the
    // client never sees Disconnected.
    QTRY_COMPARE(answers.count(), 9);
    QCOMPARE(lost.count(), 0);
    QVERIFY(client->HaveConnection());
}

void TestNetServer::connectionCaps_data()
{
    QTest::addColumn<int>("perPeer");
    QTest::addColumn<int>("inAll");
    QTest::addColumn<int>("accepted");
    QTest::addColumn<QString>("limit");
    QTest::newRow("per address") << 3 << 10 << 3 << NetConstants::limitAddress;
    QTest::newRow("in all") << 10 << 2 << 2 << NetConstants::limitServer;
}

void TestNetServer::connectionCaps()
{
    QFETCH(int, perPeer);
    QFETCH(int, inAll);
    QFETCH(int, accepted);
    QFETCH(QString, limit);
    NetTlsSettings settings = loopbackSettings();
    settings.maxConnectionsPerPeer = perPeer;
    settings.maxConnections = inAll;
    auto server = startServer(QStringLiteral("S"), settings);
    QVERIFY(server);

    std::vector<std::unique_ptr<QTcpSocket>> open;
    // Each socket is kept even when registration fails, so it stays open and still counts toward
    // the caps.
    auto connectRaw = [&](const QString &name) -> bool {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress(QHostAddress::LocalHost), server->ServerPort());
        if (!socket->waitForConnected(5000))
            return false;
        socket->write(registration(name));
        Command answer;
        const bool registered = readRawFrame(socket.get(), &answer) && answer.Type() == NetConstants::typeRSC;
        open.push_back(std::move(socket));
        return registered;
    };
    for (int i = 0; i < accepted; ++i)
        QVERIFY(connectRaw(QStringLiteral("c%1").arg(i)));

    // One more is told which limit it met, in a frame a peer that knows nothing of it drops as
    // one before its registration, and closed before it is heard.
    QTcpSocket refused;
    QSignalSpy refusedClosed(&refused, &QTcpSocket::disconnected);
    refused.connectToHost(QHostAddress(QHostAddress::LocalHost), server->ServerPort());
    Command told;
    // The refused socket sends nothing and still reads one frame: typeRFAULT, cmdBUSY, and the
    // limit met in keyLimit.
    QVERIFY(readRawFrame(&refused, &told));
    QCOMPARE(told.Type(), NetConstants::typeRFAULT);
    QCOMPARE(told.Cmd(), NetConstants::cmdBUSY);
    QCOMPARE(told.GetArgument(NetConstants::keyLimit).Value(), limit);
    // The close may already have happened before the check, hence the count test before the wait.
    QVERIFY(refusedClosed.count() > 0 || refusedClosed.wait(5000));
    QCOMPARE(server->ClientNames().size(), accepted);
    // A client of ours gives up its attempt at once and knows why.
    NetClient late(QStringLiteral("late"), QStringLiteral("127.0.0.1"), int(server->ServerPort()), 1, 50, 1);
    late.SetTlsSettings(loopbackSettings());
    QVERIFY(late.Start());
    QTRY_VERIFY_WITH_TIMEOUT(!late.IsRunning(), 3000);
    QCOMPARE(late.ServerBusyLimit(), limit);
    QCOMPARE(server->ClientNames().size(), accepted);

    // A closed connection makes room again.
    open.front()->abort();
    QTRY_COMPARE(server->ClientNames().size(), accepted - 1);
    QVERIFY(connectRaw(QStringLiteral("again")));
    QVERIFY(server->HaveClient(QStringLiteral("again")));
}

void TestNetServer::fullServerMakesRoomForNewAddresses_data()
{
    // Connections in order, each from 127.0.0.<digit>; six in all, four per address. "+" marks a
    // connection taken; the open ones at the end by address.
    QTest::addColumn<QString>("sources");
    QTest::addColumn<QString>("taken");
    QTest::addColumn<QString>("openAtEnd");
    // First row: 222233 fills the six places, then .4 arrives with none held, and the fullest
    // address .2 holds four, so one .2 connection is closed.
    QTest::newRow("a new address closes one of the fullest") << "2222334" << "+++++++" << "222334";
    // After 222233, the first .4 closes a .2 (4 against 0) and the second closes another (3
    // against 1). The third .4 meets .2 with 2 against its own 2 and is refused.
    QTest::newRow("only while the fullest holds two more") << "222233444" << "++++++++-" << "223344";
    QTest::newRow("between equals nobody is pushed out") << "2233444" << "++++++-" << "223344";
    // Four from one address is its cap even with room left on the server, and on a full server
    // too.
    QTest::newRow("one address stops at its cap") << "22222" << "++++-" << "2222";
    QTest::newRow("its cap holds on a full server") << "2222332" << "++++++-" << "222233";
}

void TestNetServer::fullServerMakesRoomForNewAddresses()
{
    QFETCH(QString, sources);
    QFETCH(QString, taken);
    QFETCH(QString, openAtEnd);
    NetTlsSettings settings = loopbackSettings();
    settings.maxConnections = 6;
    settings.maxConnectionsPerPeer = 4;
    auto server = startServer(QStringLiteral("S"), settings);
    QVERIFY(server);
    makeEcho(server.get());

    struct Open {
        QChar source;
        QString name;
        std::unique_ptr<QTcpSocket> socket;
    };
    std::vector<Open> open;
    QString seen;
    for (int i = 0; i < sources.size(); ++i) {
        const QString name = QStringLiteral("c%1").arg(i);
        // registeredFrom returns null when registration fails, which marks that attempt "-".
        auto socket = registeredFrom(QStringLiteral("127.0.0.") + sources.at(i), server->ServerPort(), name);
        seen += socket ? QLatin1Char('+') : QLatin1Char('-');
        if (socket)
            open.push_back({sources.at(i), name, std::move(socket)});
    }
    QCOMPARE(seen, taken);

    // The connections still open are served; those pushed out were closed by the server.
    QMap<QChar, int> perAddress;
    for (Open &entry : open) {
        // Connections pushed out earlier were closed by the server, so only those still connected
        // and still echoed are counted.
        if (entry.socket->state() == QAbstractSocket::ConnectedState && echoes(entry.socket.get(), entry.name,
                                                                               QStringLiteral("S")))
            ++perAddress[entry.source];
    }
    QString counted;
    // QMap iterates in key order, so counts {'2':3, '3':2, '4':1} give "222334".
    for (auto it = perAddress.cbegin(); it != perAddress.cend(); ++it)
        counted += QString(it.value(), it.key());
    QCOMPARE(counted, openAtEnd);
    QCOMPARE(server->ConnectionCount(), openAtEnd.size());
}

void TestNetServer::unfinishedFramesShareOneBudget_data()
{
    // Kilobytes each connection sends of a frame, and of how large a frame; the budget is 200 KiB,
    // and a frame holds its room beyond 16 KiB from it until it has fully arrived. "+" marks a
    // connection still open after.
    QTest::addColumn<QList<int>>("sent");
    QTest::addColumn<QList<int>>("frames");
    QTest::addColumn<QString>("openAfter");
    // 300 KiB less the 16 KiB free part leaves 284 KiB, more than the whole budget.
    QTest::newRow("a frame above the whole budget is refused at its length")
        << QList<int>{1} << QList<int>{300} << "-";
    // Charges are frame minus 16 KiB: 104 for f0, then f1's 104 would reach 208 and closes it. f2
    // adds 44 (148) and f3 adds 24 (172), then f4's 44 would reach 216 and closes it.
    QTest::newRow("the frames that pass the budget are closed")
        << QList<int>{100, 1, 50, 1, 1} << QList<int>{120, 120, 60, 40, 60} << "+-++-";
    // 92 + 92 is 184 KiB, and a 12 KiB frame is below the free 16 KiB, so it costs nothing.
    QTest::newRow("small frames fit a spent budget") << QList<int>{1, 1, 10} << QList<int>{108, 108, 12} << "+++";
    // Each charge is 44 KiB: four make 176, and a fifth would make 220, so the last three are
    // closed.
    QTest::newRow("huge frames on many connections") << QList<int>{1, 1, 1, 1, 1, 1, 1}
                                                      << QList<int>{60, 60, 60, 60, 60, 60, 60} << "++++---";
}

void TestNetServer::unfinishedFramesShareOneBudget()
{
    QFETCH(QList<int>, sent);
    QFETCH(QList<int>, frames);
    QFETCH(QString, openAfter);
    const int budget = 200 * 1024;
    const int free = 16 * 1024;
    NetTlsSettings settings = loopbackSettings(1024 * 1024);
    settings.unfinishedFramesBudget = budget;
    settings.maxUnregisteredFrameSize = free;
    auto server = startServer(QStringLiteral("S"), settings);
    QVERIFY(server);
    makeEcho(server.get());

    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    std::vector<QByteArray> rest;
    std::vector<Command> commands;
    qint64 held = 0;
    for (int i = 0; i < sent.size(); ++i) {
        const QString name = QStringLiteral("f%1").arg(i);
        // Each connection uses its own source address.
        auto socket = registeredFrom(QStringLiteral("127.0.0.%1").arg(2 + i), server->ServerPort(), name);
        QVERIFY(socket);
        // A command whose frame has the size given.
        Command empty(name, QStringLiteral("S"), QStringLiteral("2"), NetConstants::typeMSG, QStringLiteral("Big"));
        empty.AddArgument(QStringLiteral("x"), QStringLiteral("x"));
        // This is the frame size of a command with a one-character argument, less that character.
        // Padding the argument to frames*1024 minus this overhead, with one-byte 'x' characters,
        // makes the frame exactly frames*1024 bytes.
        const int overhead = empty.ToXmlUtf8().size() - 1 + NetConnection::prefixSize;
        Command big(name, QStringLiteral("S"), QStringLiteral("2"), NetConstants::typeMSG, QStringLiteral("Big"));
        big.AddArgument(QStringLiteral("x"), QString(frames.at(i) * 1024 - overhead, QLatin1Char('x')));
        const QByteArray frame = rawFrame(big.ToXmlUtf8());
        QCOMPARE(frame.size(), frames.at(i) * 1024);
        // A connection may send less than its frame, which leaves the frame unfinished.
        const int part = qMin(frame.size(), sent.at(i) * 1024);
        socket->write(frame.left(part));
        // The server has taken all of it into its budget, or closed the connection, before the
        // next one sends.
        const qint64 charge = part < frame.size() ? qMax(0, frame.size() - free) : 0;
        // The wait ends when the server has either closed this socket or charged exactly the
        // expected total, and held grows only for connections left open.
        QTRY_VERIFY(socket->state() != QAbstractSocket::ConnectedState
                    || server->UnfinishedFrameBytes() == held + charge);
        if (socket->state() == QAbstractSocket::ConnectedState)
            held += charge;
        sockets.push_back(std::move(socket));
        rest.push_back(frame.mid(part));
        commands.push_back(big);
    }
    // The pause lets any late close arrive before the states are read.
    QTest::qWait(50);
    QString open;
    for (auto &socket : sockets)
        open += socket->state() == QAbstractSocket::ConnectedState ? QLatin1Char('+') : QLatin1Char('-');
    QCOMPARE(open, openAfter);
    QVERIFY(server->UnfinishedFrameBytes() <= budget);

    // The frames still open complete and are answered; the budget is whole again.
    for (size_t i = 0; i < sockets.size(); ++i) {
        if (openAfter.at(int(i)) != QLatin1Char('+'))
            continue;
        sockets[i]->write(rest[i]);
        Command echo;
        QVERIFY(readRawFrame(sockets[i].get(), &echo));
        QCOMPARE(echo, echoOf(commands[i]));
    }
    QTRY_COMPARE(server->UnfinishedFrameBytes(), qint64(0));
    // A newcomer is served as ever.
    auto later = registeredFrom(QStringLiteral("127.0.0.99"), server->ServerPort(), QStringLiteral("later"));
    QVERIFY(later);
    QVERIFY(echoes(later.get(), QStringLiteral("later"), QStringLiteral("S")));
}

QTEST_GUILESS_MAIN(TestNetServer)
#include "tst_netserver.moc"
