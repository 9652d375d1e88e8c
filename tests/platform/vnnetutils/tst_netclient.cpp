// The client's life: waiting for the connection and for answers without keeping the processor
// busy, late answers never taken for a newer request, giving up, reconnecting and restarting.
#include "testsupport.h"
#include "netclient.h"
#include "nettesthelpers.h"
#include "netwaiter.h"

#include <QSignalSpy>
#include <QTest>

#include <sys/resource.h>

#include <memory>

namespace {

// Processor time this process has used, in milliseconds.
qint64 cpuMilliseconds()
{
    // RUSAGE_SELF gives the user and system time of this process. For example, 1 s 250000 µs of
    // user time and 0 s 500000 µs of system time give 1000 + 750 = 1750 ms.
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return qint64(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
}

} // namespace

class TestNetClient : public QObject
{
    Q_OBJECT
private slots:
    void waitingDoesNotSpin();
    void waiterSeesConditionFromEvents();
    void unreachableServerEndsTheClient();
    void lateAnswerIsNotTakenForNewerRequest();
    void customAcceptDecidesTheAnswer();
    void reconnectsAfterServerRestart();
    void startsAgainAfterExit();

private:
    // Gives null when the server cannot start; with port 0 the tests read the real port back from
    // ServerPort.
    std::unique_ptr<NetServer> startServer(int port = 0);
};

std::unique_ptr<NetServer> TestNetClient::startServer(int port)
{
    auto server = std::make_unique<NetServer>(QStringLiteral("S"), port);
    server->SetTlsSettings(loopbackSettings());
    if (!server->Start())
        return nullptr;
    return server;
}

void TestNetClient::waitingDoesNotSpin()
{
    // Nothing listens: the client keeps trying every 200 ms while we wait.
    NetClient client(QStringLiteral("c"), QStringLiteral("127.0.0.1"), TestSupport::freePort(), -1, 200, 1);
    client.SetTlsSettings(loopbackSettings());
    client.Start();
    const qint64 cpuBefore = cpuMilliseconds();
    QElapsedTimer elapsed;
    elapsed.start();
    // WaitConnection must block for the whole 600 ms and return false; the 550 ms lower bound
    // allows for timer slack.
    QVERIFY(!client.WaitConnection(600));
    QVERIFY(elapsed.elapsed() >= 550);
    // A condition that never holds must also give false, after 400 ms, so the process waits about
    // a second in all.
    QVERIFY(!NetWaiter::waitUntil([]() { return false; }, 400));
    // A busy loop would have burnt about a second of processor time.
    QVERIFY2(cpuMilliseconds() - cpuBefore < 250,
             qPrintable(QStringLiteral("%1 ms of CPU").arg(cpuMilliseconds() - cpuBefore)));
    client.Exit();
}

void TestNetClient::waiterSeesConditionFromEvents()
{
    // Only a timer sets the flag, so waitUntil must run the event loop while it waits; a wait that
    // only slept would never see the flag change.
    bool flag = false;
    QTimer::singleShot(50, [&flag]() { flag = true; });
    QElapsedTimer elapsed;
    elapsed.start();
    QVERIFY(NetWaiter::waitUntil([&flag]() { return flag; }, 10000));
    QVERIFY(elapsed.elapsed() < 5000);
    // With a zero timeout, a condition that already holds is still reported as true.
    QVERIFY(NetWaiter::waitUntil([]() { return true; }, 0));
}

void TestNetClient::unreachableServerEndsTheClient()
{
    // The 2 here is the number that the "2 attempt" in the error string must report once the
    // client gives up on a port where nothing listens.
    NetClient client(QStringLiteral("c"), QStringLiteral("127.0.0.1"), TestSupport::freePort(), 2, 20, 1);
    client.SetTlsSettings(loopbackSettings());
    QSignalSpy exited(&client, &NetClient::Exited);
    QVERIFY(client.Start());
    QVERIFY(!client.WaitConnection(5000));
    QTRY_COMPARE(exited.count(), 1);
    QVERIFY(!client.IsRunning());
    QVERIFY(client.ErrorString().contains(QStringLiteral("2 attempt")));
    // After the client has exited, SendCommand refuses to send.
    QVERIFY(!client.SendCommand(Command(QStringLiteral("c"), QStringLiteral("S"),
                                        QStringLiteral("0"), NetConstants::typeMSG,
                                        QStringLiteral("GetUsers"))));
}

void TestNetClient::lateAnswerIsNotTakenForNewerRequest()
{
    auto server = startServer();
    QVERIFY(server);
    // Answers after the delay the request asks for.
    connect(server.get(), &NetServer::ProcessCommandFromNetServer, server.get(),
            [&server](const Command &command) {
                // Each request says how long its answer is held back; the answer is captured by
                // value, so the timer still has it after the handler returns.
                const int delay = command.GetArgument(QStringLiteral("delay")).Value().toInt();
                const Command answer = echoOf(command);
                QTimer::singleShot(delay, server.get(), [&server, answer]() {
                    server->SendCommand(answer, answer.Receiver());
                });
            });
    NetClient client(QStringLiteral("c"), QStringLiteral("127.0.0.1"), int(server->ServerPort()),
                     3, 50, 1);
    client.SetTlsSettings(loopbackSettings());
    client.Start();
    QVERIFY(client.WaitConnection(5000));

    Command first(client.Name(), QStringLiteral("S"), client.NextIndex(), NetConstants::typeMSG,
                  QStringLiteral("CheckUser"));
    first.AddArgument(QStringLiteral("AppName"), QStringLiteral("первый"));
    first.AddArgument(QStringLiteral("delay"), QStringLiteral("300"));
    Command answer;
    // The first request asks for 300 ms but waits only 100, so it fails, and its answer is still
    // on its way.
    QVERIFY(!client.SendCommandAndWait(first, 100, &answer));

    // The first answer arrives while the second request waits; it must not be taken.
    Command second(client.Name(), QStringLiteral("S"), client.NextIndex(), NetConstants::typeMSG,
                   QStringLiteral("CheckUser"));
    second.AddArgument(QStringLiteral("AppName"), QStringLiteral("второй"));
    second.AddArgument(QStringLiteral("delay"), QStringLiteral("600"));
    QSignalSpy all(&client, &NetClient::ProcessCommand);
    // The second answer comes about 600 ms later, and the first arrives while it waits; only the
    // one whose Index matches the second request may be taken.
    QVERIFY(client.SendCommandAndWait(second, 5000, &answer));
    QCOMPARE(answer.Index(), second.Index());
    QCOMPARE(answer.GetArgument(QStringLiteral("AppName")).Value(), QStringLiteral("второй"));
    // ProcessCommand still delivers both answers, the late first one ahead of the second.
    QCOMPARE(all.count(), 2);
    QCOMPARE(all.at(0).at(0).value<Command>().Index(), first.Index());
}

void TestNetClient::customAcceptDecidesTheAnswer()
{
    auto server = startServer();
    QVERIFY(server);
    makeEcho(server.get());
    NetClient client(QStringLiteral("c"), QStringLiteral("127.0.0.1"), int(server->ServerPort()),
                     3, 50, 1);
    client.SetTlsSettings(loopbackSettings());
    client.Start();
    QVERIFY(client.WaitConnection(5000));

    // A protocol whose index is always "0" tells answers apart by their content.
    Command request(client.Name(), QStringLiteral("S"), QStringLiteral("0"), NetConstants::typeMSG,
                    QStringLiteral("CheckUser"));
    request.AddArgument(QStringLiteral("AppName"), QStringLiteral("иванов"));
    Command answer;
    const auto forOtherLogin = [](const Command &command) {
        return command.GetArgument(QStringLiteral("AppName")).Value() == QStringLiteral("петров");
    };
    // The echo carries AppName иванов, so this filter never accepts it and the wait ends false
    // after 300 ms.
    QVERIFY(!client.SendCommandAndWait(request, 300, &answer, forOtherLogin));
    const auto forThisLogin = [](const Command &command) {
        return command.Cmd() == QStringLiteral("CheckUser_R")
            && command.GetArgument(QStringLiteral("AppName")).Value() == QStringLiteral("иванов");
    };
    QVERIFY(client.SendCommandAndWait(request, 5000, &answer, forThisLogin));
    QCOMPARE(answer.Cmd(), QStringLiteral("CheckUser_R"));
}

void TestNetClient::reconnectsAfterServerRestart()
{
    auto server = startServer();
    QVERIFY(server);
    const int port = server->ServerPort();
    NetClient client(QStringLiteral("c"), QStringLiteral("127.0.0.1"), port, -1, 50, 1);
    client.SetTlsSettings(loopbackSettings());
    QSignalSpy connected(&client, &NetClient::Connected);
    QSignalSpy disconnected(&client, &NetClient::Disconnected);
    client.Start();
    QVERIFY(client.WaitConnection(5000));

    // Destroying the server drops the connection. The client keeps retrying every 50 ms, so a new
    // server on the same port brings a second Connected.
    server.reset();
    QTRY_COMPARE(disconnected.count(), 1);
    QVERIFY(!client.HaveConnection());
    server = startServer(port);
    QVERIFY(server);
    makeEcho(server.get());
    QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 2, 5000);
    QVERIFY(client.HaveConnection());
    Command answer;
    QVERIFY(client.SendCommandAndWait(Command(client.Name(), QStringLiteral("S"), client.NextIndex(),
                                              NetConstants::typeMSG, QStringLiteral("Ping")),
                                      5000, &answer));
}

void TestNetClient::startsAgainAfterExit()
{
    auto server = startServer();
    QVERIFY(server);
    makeEcho(server.get());
    NetClient client(QStringLiteral("c"), QStringLiteral("127.0.0.1"), int(server->ServerPort()),
                     -1, 50, 1);
    client.SetTlsSettings(loopbackSettings());
    QSignalSpy exited(&client, &NetClient::Exited);
    client.Start();
    QVERIFY(client.WaitConnection(5000));
    client.Exit();
    QVERIFY(!client.HaveConnection());
    QTRY_COMPARE(exited.count(), 1);
    // Exit must also end the connection on the server side, which shows as an empty client list.
    QTRY_VERIFY(server->ClientNames().isEmpty());

    QVERIFY(client.Start());
    QVERIFY(client.WaitConnection(5000));
    Command answer;
    QVERIFY(client.SendCommandAndWait(Command(client.Name(), QStringLiteral("S"), client.NextIndex(),
                                              NetConstants::typeMSG, QStringLiteral("Ping")),
                                      5000, &answer));
    QCOMPARE(answer.Cmd(), QStringLiteral("Ping_R"));
    // Starting again after Exit does not emit Exited a second time.
    QCOMPARE(exited.count(), 1);
}

QTEST_GUILESS_MAIN(TestNetClient)
#include "tst_netclient.moc"
