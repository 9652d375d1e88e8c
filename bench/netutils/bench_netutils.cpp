// Command round trips on loopback (client to server and back, with the server's answer built
// from the request) against a plain QTcpSocket echo of the same framed bytes timed in the same
// loop, and the cost of the XML text alone. And the memory of a server (a child process with the
// production limits) that 128 connections each send 16 MiB of an unfinished frame, against
// the 2 GiB they send and the server's budget for unfinished frames.
#include "command.h"
#include "netclient.h"
#include "netconnection.h"
#include "netconstants.h"
#include "netserver.h"
#include "nettlssettings.h"
#include "plainecho.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSocketNotifier>
#include <QThread>
#include <QtEndian>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace {

// Default TLS settings with only the listening address set to IPv4 loopback; both the server and
// the client of CommandLoop use them.
NetTlsSettings loopback()
{
    NetTlsSettings settings;
    settings.listenAddress = QHostAddress(QHostAddress::LocalHost);
    return settings;
}

// The command is addressed to LoginServer, the name CommandLoop's server has, and pMD carries
// payloadBytes of text: for 4096 it is 2048 copies of U+0436, 4096 bytes in UTF-8; an odd count
// gives one byte less, and a negative one an empty argument.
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

// Runs the event loop, blocking for each batch of events, until a slot sets the flag; it has no
// timeout of its own.
void waitFor(const bool &flag)
{
    while (!flag)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

double seconds(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// Minor page faults of the whole process; the server and client of CommandLoop run in this
// process, so their faults are counted too.
long minorFaults()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// A registered client and a server that answers each request with its arguments.
class CommandLoop
{
public:
    // The server starts first because the client needs its port; the server's answer handler is
    // connected before any client exists, the client's handler only once the connection is up.
    bool start()
    {
        server.SetTlsSettings(loopback());
        server.SetHostInfoUsed(false);
        if (!server.Start())
            return false;
        // The answer goes back to the sender with the request's index and type and a copy of every
        // request argument, so it is about as large as the request.
        QObject::connect(&server, &NetServer::ProcessCommandFromNetServer, &server, [this](const Command &request) {
            Command answer(request.Receiver(), request.Sender(), request.Index(), request.Type(),
                           QStringLiteral("CheckUserResult"));
            for (const Argument &argument : request.GetArgs())
                answer.AddArgument(argument);
            server.SendCommand(answer, request.Sender());
        });
        client = std::make_unique<NetClient>(QStringLiteral("bench"), QStringLiteral("127.0.0.1"),
                                             server.ServerPort(), 1, 100, 0);
        client->SetTlsSettings(loopback());
        client->Start();
        if (!client->WaitConnection(5000))
            return false;
        QObject::connect(client.get(), &NetClient::ProcessCommand, client.get(),
                         [this](const Command &) { answered = true; });
        return true;
    }

    QString clientName() const { return client->Name(); }

    void roundTrip(const Command &request)
    {
        // The flag is cleared before sending, so waitFor returns only on the answer to this
        // request.
        answered = false;
        client->SendCommand(request);
        waitFor(answered);
    }

private:
    NetServer server {QStringLiteral("LoginServer"), 0};
    std::unique_ptr<NetClient> client;
    bool answered = false;
};

// A command round trip, timed alternately with a plain echo of the same frame's bytes: the
// ratio of their medians is the figure, and the page faults of the command round trips show
// how much memory each one takes afresh.
void BM_CommandRoundTrip(benchmark::State &state)
{
    CommandLoop commands;
    PlainEcho echo;
    if (!commands.start() || !echo.start()) {
        state.SkipWithError("the servers did not start");
        return;
    }
    // The request and its framed bytes are built once; the echo is given exactly the bytes the
    // command connection carries.
    const Command request = sampleCommand(commands.clientName(), int(state.range(0)));
    const QByteArray frame = NetConnection::frame(request.ToXmlUtf8());
    std::vector<double> commandTimes;
    std::vector<double> echoTimes;
    long faults = 0;
    for (auto _ : state) {
        // Faults are sampled around the command round trip alone, so the echo's allocations are
        // not counted.
        const long faultsBefore = minorFaults();
        const auto start = std::chrono::steady_clock::now();
        commands.roundTrip(request);
        const auto answered = std::chrono::steady_clock::now();
        faults += minorFaults() - faultsBefore;
        echo.roundTrip(frame);
        const auto echoed = std::chrono::steady_clock::now();
        commandTimes.push_back(seconds(start, answered));
        echoTimes.push_back(seconds(answered, echoed));
        // With UseManualTime only the command round trip is reported as the iteration time; the
        // echo times are kept for the ratio of medians.
        state.SetIterationTime(commandTimes.back());
    }
    state.counters["plain_echo_us"] = median(echoTimes) * 1e6;
    state.counters["times_plain_echo"] = median(commandTimes) / median(echoTimes);
    state.counters["page_faults"] = double(faults) / double(state.iterations());
    state.SetItemsProcessed(state.iterations());
    // Times two because the answer copies every argument back, so each round trip moves about
    // twice the request's bytes.
    state.SetBytesProcessed(state.iterations() * frame.size() * 2);
}

void BM_PlainEchoRoundTrip(benchmark::State &state)
{
    PlainEcho echo;
    if (!echo.start()) {
        state.SkipWithError("server did not start");
        return;
    }
    // The sender here is bench rather than a registered client name; the echo only returns the
    // bytes it gets.
    const QByteArray bytes =
        NetConnection::frame(sampleCommand(QStringLiteral("bench"), int(state.range(0))).ToXmlUtf8());
    for (auto _ : state)
        echo.roundTrip(bytes);
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * bytes.size() * 2);
}

void BM_CommandXml(benchmark::State &state)
{
    // Each iteration serializes the command and parses the XML back into a fresh Command: the text
    // work of a round trip without a socket.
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
    // A status line reads like "VmRSS:    20480 kB": the text after the colon is trimmed, its
    // first word taken as kB and divided by 1024, giving 20 MiB; a missing file or key gives -1.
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
        // MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising
        // SIGPIPE, so the loop can return false.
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
    // Each connection announces a frame exactly as large as the default limit, so it is not
    // refused for its size, yet it is never completed.
    const qint64 frameBytes = NetTlsSettings::defaultMaxFrameSize;
    for (auto _ : state) {
        QProcess server;
        // The server is this same program started with --frame-server, which main routes to
        // runFrameServer; the first line it writes is its port.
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
            // The four-byte big-endian length sent after the registration frame announces
            // frameBytes of body, of which one byte is never sent.
            qToBigEndian<quint32>(quint32(frameBytes), prefix.data());
            bool open = sendAll(fd, NetConnection::frame(registration.ToXmlUtf8()) + prefix);
            // All of the frame but its last byte.
            for (qint64 left = frameBytes - 1; open && left > 0; left -= chunk.size())
                open = sendAll(fd, left >= chunk.size() ? chunk : chunk.left(int(left)));
            // kept counts the connections that took the whole partial frame without the server
            // closing them.
            kept += open ? 1 : 0;
        }
        // Gives the server half a second to read what was sent before its memory is read.
        QThread::msleep(500);
        state.counters["server_rss_before_MiB"] = before;
        state.counters["server_rss_after_MiB"] = processMemoryMiB(server.processId(), "VmRSS");
        state.counters["server_peak_MiB"] = processMemoryMiB(server.processId(), "VmHWM");
        state.counters["budget_MiB"] = NetTlsSettings().unfinishedFramesBudget / 1048576.0;
        state.counters["sent_MiB"] = double(connections) * frameBytes / 1048576.0;
        // Peak growth over the bytes sent: 0.5 would mean the server's peak grew by half of
        // everything the connections sent.
        state.counters["peak_growth_vs_sent"] =
            (state.counters["server_peak_MiB"] - before) / (double(connections) * frameBytes / 1048576.0);
        state.counters["frames_kept"] = kept;
        for (int fd : sockets)
            ::close(fd);
        // Closing the child's standard input ends its event loop; it is killed if it has not
        // exited within five seconds.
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
    // The port goes to standard output and is flushed at once, because the parent waits for this
    // line before it connects.
    std::printf("%u\n", unsigned(server.ServerPort()));
    std::fflush(stdout);
    // The notifier fires when standard input is readable; a read of zero bytes or an error means
    // the parent closed it, so the notifier is disabled against further firing and the event loop
    // quits.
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
// Payloads of 64 bytes, 4 KiB and 1 MiB; manual time keeps the interleaved echo out of the command
// round trip's reported time.
BENCHMARK(BM_CommandRoundTrip)->Arg(64)->Arg(4096)->Arg(1 << 20)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainEchoRoundTrip)->Arg(64)->Arg(4096)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CommandXml)->Arg(64)->Arg(4096)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    // The server mode is checked before benchmark::Initialize, since ReportUnrecognizedArguments
    // would report --frame-server and the program would return 1.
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
