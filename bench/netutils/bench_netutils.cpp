// Command round trips per second on loopback (client to server and back, with the server's
// answer built from the request), against a plain QTcpSocket echo of the same framed bytes,
// and the cost of the XML text alone. And the memory of a server (a child process with the
// production limits) that 128 connections each send 16 MiB of an unfinished frame, against
// the 2 GiB they send and the server's budget for unfinished frames.
#include "command.h"
#include "netclient.h"
#include "netconnection.h"
#include "netconstants.h"
#include "netserver.h"
#include "nettlssettings.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QtEndian>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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

// A figure of /proc/<pid>/status in MiB ("VmRSS", "VmHWM").
double processMemoryMiB(qint64 pid, const QByteArray &key)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(key + ':'))
            return line.mid(key.size() + 1).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

// Sends all of it on a blocking socket; false once the peer has closed the connection.
bool sendAll(int fd, const QByteArray &bytes)
{
    qint64 sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

void BM_UnfinishedFramesMemory(benchmark::State &state)
{
    const int connections = int(state.range(0));
    const qint64 frameBytes = NetTlsSettings::defaultMaxFrameSize;
    for (auto _ : state) {
        QProcess server;
        server.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--frame-server")});
        if (!server.waitForStarted(5000) || !server.waitForReadyRead(5000)) {
            state.SkipWithError("the server did not start");
            return;
        }
        const quint16 port = quint16(server.readLine().trimmed().toUInt());
        const double before = processMemoryMiB(server.processId(), "VmRSS");
        int kept = 0;
        std::vector<int> sockets;
        const QByteArray chunk(1024 * 1024, 'x');
        for (int i = 0; i < connections; ++i) {
            // Sixteen connections per address, the production limit.
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in local {};
            local.sin_family = AF_INET;
            local.sin_addr.s_addr = htonl((127u << 24) | (4u << 16) | quint32(1 + i / 16));
            ::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local);
            sockaddr_in remote {};
            remote.sin_family = AF_INET;
            remote.sin_port = htons(port);
            remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(fd, reinterpret_cast<sockaddr *>(&remote), sizeof remote) != 0) {
                ::close(fd);
                continue;
            }
            sockets.push_back(fd);
            const Command registration(QStringLiteral("hog%1").arg(i), QString(), QStringLiteral("1"),
                                       NetConstants::typeREG, NetConstants::cmdREG);
            QByteArray prefix(4, Qt::Uninitialized);
            qToBigEndian<quint32>(quint32(frameBytes), prefix.data());
            bool open = sendAll(fd, NetConnection::frame(registration.ToXmlUtf8()) + prefix);
            // All of the frame but its last byte.
            for (qint64 left = frameBytes - 1; open && left > 0; left -= chunk.size())
                open = sendAll(fd, left >= chunk.size() ? chunk : chunk.left(int(left)));
            kept += open ? 1 : 0;
        }
        QThread::msleep(500);
        state.counters["server_rss_before_MiB"] = before;
        state.counters["server_rss_after_MiB"] = processMemoryMiB(server.processId(), "VmRSS");
        state.counters["server_peak_MiB"] = processMemoryMiB(server.processId(), "VmHWM");
        state.counters["budget_MiB"] = NetTlsSettings().unfinishedFramesBudget / 1048576.0;
        state.counters["sent_MiB"] = double(connections) * frameBytes / 1048576.0;
        state.counters["peak_growth_vs_sent"] =
            (state.counters["server_peak_MiB"] - before) / (double(connections) * frameBytes / 1048576.0);
        state.counters["frames_kept"] = kept;
        for (int fd : sockets)
            ::close(fd);
        server.closeWriteChannel();
        if (!server.waitForFinished(5000))
            server.kill();
    }
}

// The server of BM_UnfinishedFramesMemory: production limits on a free loopback port, until
// its standard input closes.
int runFrameServer()
{
    NetServer server(QStringLiteral("FrameServer"), 0);
    NetTlsSettings settings;
    settings.listenAddress = QHostAddress(QHostAddress::LocalHost);
    server.SetTlsSettings(settings);
    server.SetHostInfoUsed(false);
    if (!server.Start())
        return 1;
    std::printf("%u\n", unsigned(server.ServerPort()));
    std::fflush(stdout);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&input]() {
        char byte;
        if (::read(STDIN_FILENO, &byte, 1) <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
        }
    });
    return QCoreApplication::exec();
}

} // namespace

BENCHMARK(BM_UnfinishedFramesMemory)->Arg(128)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CommandRoundTrip)->Arg(64)->Arg(4096)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainEchoRoundTrip)->Arg(64)->Arg(4096)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CommandXml)->Arg(64)->Arg(4096)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "--frame-server") == 0) {
        // Its refusals and closings go to the standard error stream, not to the figures.
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
        return runFrameServer();
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
