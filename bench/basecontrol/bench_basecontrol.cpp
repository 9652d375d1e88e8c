// The login server on loopback against the demo database (SQLite): one "CheckUser" round trip
// (request, dictionary read, salted digest, answer) against a plain 64-byte echo plus the
// server's own check, one "GetUsers" round trip, logins per second when 16 clients, each in a
// thread of its own, log in at the same time, and the memory the server's failure records take
// under a flood of failed logins for long made-up names from many addresses, against the memory
// the flood's names and addresses would take if all were kept.
#include "basecontroller.h"
#include "demodatabase.h"
#include "loginclient.h"
#include "loginserver.h"
#include "objecthelper.h"
#include "systemutils.h"
#include "usershelper.h"

#include "../netutils/plainecho.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QThread>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

namespace {

const QString portOption = QStringLiteral("ПортСервераАвторизации");
int serverPort = 0;

DBUtils::UserInfo ivanov()
{
    DBUtils::UserInfo info;
    info.userName = QStringLiteral("ivanov");
    info.password = QStringLiteral("Ivanov-2024");
    return info;
}

QString serverAddress() { return QStringLiteral("127.0.0.1:%1").arg(serverPort); }

// A login round trip, timed alternately with its yardstick: a plain echo of 64 bytes on
// loopback plus the server's own check (the dictionary read and the digest comparison). The
// ratio of the medians is the figure.
void BM_CheckUserRoundTrip(benchmark::State &state)
{
    LoginClient client;
    client.init(serverAddress());
    PlainEcho echo;
    if (!client.waitConnection() || !echo.start()) {
        state.SkipWithError("no connection to the login server or the echo");
        return;
    }
    const QByteArray echoed(64, 'x');
    std::vector<double> loginTimes;
    std::vector<double> echoTimes;
    std::vector<double> checkTimes;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const DBUtils::UserInfo user = client.checkUser(ivanov(), QStringLiteral("app"));
        const auto answered = std::chrono::steady_clock::now();
        echo.roundTrip(echoed);
        const auto echoedBack = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(usersHelper->checkUser(ivanov(), QStringLiteral("app"), QString()).id);
        const auto checked = std::chrono::steady_clock::now();
        if (user.id == 0) {
            state.SkipWithError("check refused");
            break;
        }
        loginTimes.push_back(std::chrono::duration<double>(answered - start).count());
        echoTimes.push_back(std::chrono::duration<double>(echoedBack - answered).count());
        checkTimes.push_back(std::chrono::duration<double>(checked - echoedBack).count());
        state.SetIterationTime(loginTimes.back());
    }
    const double yardstick = median(echoTimes) + median(checkTimes);
    state.counters["echo_64_us"] = median(echoTimes) * 1e6;
    state.counters["server_check_us"] = median(checkTimes) * 1e6;
    state.counters["times_echo_and_check"] = yardstick > 0 ? median(loginTimes) / yardstick : 0;
    state.SetItemsProcessed(state.iterations());
    client.destroy();
}
BENCHMARK(BM_CheckUserRoundTrip)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The server's share of a round trip: the dictionary read and the digest comparison.
void BM_CheckUserDirect(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(usersHelper->checkUser(ivanov(), QStringLiteral("app"), QString()).id);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CheckUserDirect)->Unit(benchmark::kMicrosecond);

// Packing and unpacking of the account that a successful check carries.
void BM_PackAccount(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(UsersHelper::decodeString(UsersHelper::encodeString(QStringLiteral("vespera_login"))));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PackAccount)->Unit(benchmark::kMicrosecond);

void BM_GetUsersRoundTrip(benchmark::State &state)
{
    LoginClient client;
    client.init(serverAddress());
    if (!client.waitConnection()) {
        state.SkipWithError("no connection to the login server");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(client.getUsers().size());
    state.SetItemsProcessed(state.iterations());
    client.destroy();
}
BENCHMARK(BM_GetUsersRoundTrip)->Unit(benchmark::kMicrosecond);

// One client of the concurrent run: connects, waits for the start, then logs in `count` times
// or until the deadline. A login counts when the server took it for ivanov.
class LoginThread : public QThread
{
public:
    LoginThread(int count, qint64 deadlineMs, quint64 expectedId, const std::atomic<bool> &go)
        : count(count), deadlineMs(deadlineMs), expectedId(expectedId), go(go)
    {
    }

    std::atomic<bool> connected{false};
    std::atomic<bool> gaveUp{false};
    std::atomic<int> done{0};
    std::atomic<int> failed{0};

protected:
    void run() override
    {
        LoginClient client;
        client.init(serverAddress());
        if (!client.waitConnection()) {
            failed = count;
            gaveUp = true;
            return;
        }
        connected = true;
        while (!go)
            QThread::usleep(100);
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < count && clock.elapsed() < deadlineMs; ++i) {
            const DBUtils::UserInfo user = client.checkUser(ivanov(), QStringLiteral("app"));
            if (user.id == expectedId && user.userName == ivanov().userName)
                ++done;
            else
                ++failed;
        }
        client.destroy();
    }

private:
    int count;
    qint64 deadlineMs;
    quint64 expectedId;
    const std::atomic<bool> &go;
};

// The clients stay within the server's limit of connections from one address (16, as
// `maxConnectionsPerPeer` sets it): a client over it would be refused and connect again a second
// later, and the figure would measure that pause instead of logins. The clock starts once every
// client is connected.
void BM_ConcurrentLogins(benchmark::State &state)
{
    const int clients = int(state.range(0));
    const int loginsPerClient = int(state.range(1));
    const quint64 expectedId = usersHelper->checkUser(ivanov(), QStringLiteral("app"), QString()).id;
    if (expectedId == 0) {
        state.SkipWithError("ivanov's password is not taken");
        return;
    }
    qint64 logins = 0;
    double seconds = 0;
    for (auto _ : state) {
        std::atomic<bool> go{false};
        std::vector<std::unique_ptr<LoginThread>> threads;
        for (int i = 0; i < clients; ++i)
            threads.push_back(std::make_unique<LoginThread>(loginsPerClient, 30000, expectedId, go));
        for (auto &thread : threads)
            thread->start();
        // The server answers on this thread's event loop, the connections too.
        for (;;) {
            bool waiting = false;
            for (auto &thread : threads)
                waiting = waiting || (!thread->connected && !thread->gaveUp);
            if (!waiting)
                break;
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        }
        QElapsedTimer clock;
        clock.start();
        go = true;
        for (;;) {
            bool running = false;
            for (auto &thread : threads)
                running = running || thread->isRunning();
            if (!running)
                break;
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        }
        const double elapsed = clock.nsecsElapsed() / 1e9;
        state.SetIterationTime(elapsed);
        for (auto &thread : threads) {
            thread->wait();
            logins += thread->done;
            if (thread->failed > 0 || thread->done != loginsPerClient)
                state.SkipWithError("a login failed or was not made");
        }
        seconds += elapsed;
    }
    state.counters["logins_per_second"] = seconds > 0 ? double(logins) / seconds : 0;
    state.counters["logins"] = double(logins);
}
BENCHMARK(BM_ConcurrentLogins)
    ->Args({16, 10})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

double residentMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

LoginServer *floodedServer = nullptr;

void BM_FailureFloodMemory(benchmark::State &state)
{
    const int failures = int(state.range(0));
    const QString padding(240, QLatin1Char('z'));
    for (auto _ : state) {
        floodedServer->setBackoff(LoginBackoff());
        // The answers go to clients that do not exist: their warnings are not the figure.
        const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
        const double before = residentMiB();
        for (int i = 0; i < failures; ++i) {
            Command request(QStringLiteral("flood%1").arg(i), QStringLiteral("LoginServer"), QStringLiteral("0"),
                            QStringLiteral("MSG"), QStringLiteral("CheckUser"));
            request.AddArgument(QStringLiteral("AppName"), padding + QString::number(i));
            request.AddArgument(QStringLiteral("Password"), QStringLiteral("x"));
            request.AddArgument(QStringLiteral("ModeAuthorization"), QStringLiteral("app"));
            // Nine failures per address, under its limit.
            const quint32 address = (127u << 24) | quint32(1 + i / 9);
            request.SetReceivedInfo(QHostAddress(address), false);
            floodedServer->processCommandFromNetServer(request);
        }
        QCoreApplication::processEvents();
        const double growth = residentMiB() - before;
        qInstallMessageHandler(previous);
        state.counters["records"] = floodedServer->failureRecordCount();
        state.counters["rss_growth_MiB"] = growth;
        // A record per name and per address, if every one were kept.
        const double everyOne = (double(failures) * (sizeof(QChar) * (padding.size() + 6) + 64)
                                 + double(failures / 9) * (sizeof(QChar) * 12 + 64)) / 1048576.0;
        state.counters["all_kept_MiB"] = everyOne;
        state.counters["growth_vs_all_kept"] = everyOne > 0 ? growth / everyOne : 0;
    }
    floodedServer->setBackoff(LoginBackoff());
}
BENCHMARK(BM_FailureFloodMemory)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    setLogLevel(0);
    auto *controller = new BaseController(QStringLiteral("1.1.11.258"), QStringLiteral("1.0.0"),
                                          QStringLiteral("Zetrov"), QStringLiteral("VESPERA_KRT"),
                                          QStringLiteral("s_content_meta"));
    DemoDatabase demo;
    if (!demo.setUp(QStringLiteral("bench_basecontrol"))) {
        std::fprintf(stderr, "demo database: %s\n", qPrintable(demo.errorString()));
        return 1;
    }
    dbUtils->connectUser(DBUtils::UserInfo(0, QStringLiteral("demo"), QStringLiteral("demo"), QStringLiteral("demo")));
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        serverPort = probe.serverPort();
    }
    objectHelper->setOptionValue(portOption, serverPort);
    LoginServer server;
    // The account the server hands to a checked client.
    server.setClientAccount(QStringLiteral("kuznetsova"), QStringLiteral("Kuznetsova-2024"));
    floodedServer = &server;
    if (!server.init()) {
        std::fprintf(stderr, "login server did not start\n");
        return 1;
    }

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    demo.tearDown();
    delete controller;
    return 0;
}
