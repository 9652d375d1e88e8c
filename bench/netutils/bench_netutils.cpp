// Command round trips per second on loopback (client to server and back, with the server's
// answer built from the request), against a plain QTcpSocket echo of the same framed bytes,
// and the cost of the XML text alone.
#include "command.h"
#include "netclient.h"
#include "netconnection.h"
#include "netconstants.h"
#include "netserver.h"
#include "nettlssettings.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

NetTlsSettings loopback()
{
    NetTlsSettings settings;
    settings.listenAddress = QHostAddress(QHostAddress::LocalHost);
    return settings;
}

Command sampleCommand(const QString &sender, int payloadBytes)
{
    Command command(sender, QStringLiteral("LoginServer"), QStringLiteral("0"),
                    NetConstants::typeMSG, QStringLiteral("CheckUser"));
    command.AddArgument(QStringLiteral("AppName"), QStringLiteral("Иванов"));
    command.AddArgument(QStringLiteral("ModeAuthorization"), QStringLiteral("app"));
    // Cyrillic letters take two bytes in UTF-8.
    command.AddArgument(QStringLiteral("pMD"), QString(qMax(0, payloadBytes / 2), QChar(0x0436)));
    return command;
}

void waitFor(const bool &flag)
{
    while (!flag)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void BM_CommandRoundTrip(benchmark::State &state)
{
    NetServer server(QStringLiteral("LoginServer"), 0);
    server.SetTlsSettings(loopback());
    server.SetHostInfoUsed(false);
    if (!server.Start()) {
        state.SkipWithError("server did not start");
        return;
    }
    QObject::connect(&server, &NetServer::ProcessCommandFromNetServer, &server,
                     [&server](const Command &request) {
                         Command answer(request.Receiver(), request.Sender(), request.Index(),
                                        request.Type(), QStringLiteral("CheckUserResult"));
                         for (const Argument &argument : request.GetArgs())
                             answer.AddArgument(argument);
                         server.SendCommand(answer, request.Sender());
                     });
    NetClient client(QStringLiteral("bench"), QStringLiteral("127.0.0.1"), server.ServerPort(), 1,
                     100, 0);
    client.SetTlsSettings(loopback());
    client.Start();
    if (!client.WaitConnection(5000)) {
        state.SkipWithError("client did not connect");
        return;
    }
    bool answered = false;
    QObject::connect(&client, &NetClient::ProcessCommand, &client,
                     [&answered](const Command &) { answered = true; });
    const Command request = sampleCommand(client.Name(), int(state.range(0)));
    const qint64 frameBytes = request.ToXmlUtf8().size() + NetConnection::prefixSize;
    for (auto _ : state) {
        answered = false;
        client.SendCommand(request);
        waitFor(answered);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * frameBytes * 2);
}

void BM_PlainEchoRoundTrip(benchmark::State &state)
{
    QTcpServer server;
    if (!server.listen(QHostAddress(QHostAddress::LocalHost), 0)) {
        state.SkipWithError("server did not start");
        return;
    }
    QTcpSocket *peer = nullptr;
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&server, &peer]() {
        peer = server.nextPendingConnection();
        QObject::connect(peer, &QTcpSocket::readyRead, peer, [&peer]() { peer->write(peer->readAll()); });
    });
    QTcpSocket client;
    client.connectToHost(QHostAddress(QHostAddress::LocalHost), server.serverPort());
    bool connected = false;
    QObject::connect(&client, &QTcpSocket::connected, &client, [&connected]() { connected = true; });
    waitFor(connected);
    bool peerReady = false;
    while (!peer)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    peerReady = true;
    (void)peerReady;

    const QByteArray bytes =
        NetConnection::frame(sampleCommand(QStringLiteral("bench"), int(state.range(0))).ToXmlUtf8());
    qint64 received = 0;
    bool answered = false;
    QObject::connect(&client, &QTcpSocket::readyRead, &client, [&]() {
        received += client.readAll().size();
        if (received >= bytes.size())
            answered = true;
    });
    for (auto _ : state) {
        received = 0;
        answered = false;
        client.write(bytes);
        waitFor(answered);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * bytes.size() * 2);
}

void BM_CommandXml(benchmark::State &state)
{
    const Command command = sampleCommand(QStringLiteral("bench"), int(state.range(0)));
    for (auto _ : state) {
        const QByteArray xml = command.ToXmlUtf8();
        Command parsed;
        benchmark::DoNotOptimize(parsed.ParseXml(xml));
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_CommandRoundTrip)->Arg(64)->Arg(4096)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainEchoRoundTrip)->Arg(64)->Arg(4096)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CommandXml)->Arg(64)->Arg(4096)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
