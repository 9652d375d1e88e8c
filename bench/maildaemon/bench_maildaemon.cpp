// Messages per second between two mail daemons (the service program, two installations with
// SQLite databases, on loopback): a batch of outgoing rows is written to one installation's
// journal and the time runs until the last of them is marked delivered. The yardstick is the
// network layer's bare command round trip on an open connection; the counter
// "vs_bare_round_trip" is the daemons' rate as a share of it. A message costs more: a connection
// of its own, the registration, the stored incoming row, the confirmation and the delivery mark,
// and it waits for the next check of the outbox (once a second).
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QProcess>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <csignal>
#include <unistd.h>
#include <memory>

#include "applicationconstants.h"
#include "command.h"
#include "dbmaildaemonbasecontroller.h"
#include "mailtestsupport.h"
#include "netclient.h"
#include "netconstants.h"
#include "netserver.h"
#include "nettlssettings.h"
#include "programsettings.h"
#include "testsupport.h"

using namespace MailTestSupport;

namespace {

struct Daemon {
    QString name;
    QString home;
    InstallationDatabase database;
    int port = 0;
    std::unique_ptr<QProcess> process;
    QSqlDatabase db() const { return QSqlDatabase::database(name); }
};

bool freeLoopbackPort(int *port)
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return false;
    *port = probe.serverPort();
    return true;
}

bool startDaemon(Daemon &daemon, const QString &folder, QString *error)
{
    daemon.home = QDir(folder).filePath(daemon.name);
    QDir().mkpath(daemon.home + QStringLiteral("/.config"));
    if (!freeLoopbackPort(&daemon.port)) {
        *error = QStringLiteral("no free port");
        return false;
    }
    if (!makeInstallationDatabase(QStringLiteral("mailbench_") + daemon.name, daemon.home,
                                  {{optionServerPort, daemon.port}}, &daemon.database, error))
        return false;
    openInstallation(daemon.database, daemon.name, error);
    {
        // A daemon takes messages only for itself from installations it knows, by its settings:
        // each is what the messages name as their receiver and knows their sender.
        ProgramSettings settings(daemon.home + QStringLiteral("/.config/%1/%2.conf")
                                             .arg(ApplicationConstants::organizationName,
                                                  ApplicationConstants::applicationName));
        const OutgoingRow sample = message(QString(), QString());
        writeIdentity(settings, sample.fields.value(messageFields.at(6)).toString(),
                      {{sample.fields.value(messageFields.at(4)).toString(),
                        sample.fields.value(messageFields.at(5)).toString()}});
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), daemon.home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), daemon.home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_CONFIG_DIRS"), daemon.home + QStringLiteral("/etc"));
    env.remove(QStringLiteral("VN_DB_PASSWORD"));
    daemon.process.reset(new QProcess);
    daemon.process->setProcessEnvironment(env);
    // Each message without a procedure plugin writes a line; they are not what is measured.
    daemon.process->setStandardErrorFile(QProcess::nullDevice());
    daemon.process->setStandardOutputFile(QProcess::nullDevice());
    daemon.process->start(TestSupport::buildPath(VN_MAILDAEMON_PROGRAM), loginArguments(daemon.database, daemon.home));
    if (!daemon.process->waitForStarted(5000)) {
        *error = daemon.process->errorString();
        return false;
    }
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 30000 && daemon.process->state() == QProcess::Running) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, quint16(daemon.port));
        if (probe.waitForConnected(200))
            return true;
        QThread::msleep(50);
    }
    *error = QStringLiteral("the daemon %1 did not start").arg(daemon.name);
    return false;
}

void stopDaemon(Daemon &daemon)
{
    if (daemon.process && daemon.process->state() == QProcess::Running) {
        ::kill(pid_t(daemon.process->processId()), SIGTERM);
        if (!daemon.process->waitForFinished(15000))
            daemon.process->kill();
    }
    daemon.process.reset();
    QSqlDatabase::database(daemon.name).close();
    QSqlDatabase::removeDatabase(daemon.name);
    dropInstallationDatabase(daemon.database);
}

// Processor time a process has used so far, in milliseconds (Linux).
double processorMs(const QProcess *process)
{
    if (!process)
        return 0;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(process->processId()));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    // The fields after the command name, which is in parentheses: utime and stime are the
    // 12th and 13th of them.
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return (fields.at(11).toDouble() + fields.at(12).toDouble()) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

// The delivered rows of one batch (its rows share the message name).
int deliveredCount(QSqlDatabase db, const QString &batch)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT COUNT(*) FROM s_content.\"ЖурналИсходящихСообщений\" "
                                 "WHERE \"НаименованиеСообщения\" = ? AND \"ПризнакДоставки\" = ?"));
    query.addBindValue(batch);
    query.addBindValue(true);
    return query.exec() && query.next() ? query.value(0).toInt() : -1;
}

// Round trips per second of one command on an open loopback connection.
double bareRoundTripsPerSecond()
{
    NetTlsSettings plain;
    NetServer server(QStringLiteral("MailDaemonServer"), 0);
    server.SetTlsSettings(plain);
    server.SetHostInfoUsed(false);
    if (!server.Start())
        return 0;
    QObject::connect(&server, &NetServer::ProcessCommandFromNetServer, &server, [&server](const Command &request) {
        Command answer(request.Receiver(), request.Sender(), request.Index(), NetConstants::typeMSG,
                       QStringLiteral("cOC"));
        answer.AddArgument(QStringLiteral("pUuid"), request.GetArgument(QStringLiteral("pUuid")).Value());
        server.SendCommand(answer, request.Sender());
    });
    NetClient client(QStringLiteral("bench"), QStringLiteral("127.0.0.1"), server.ServerPort(), 1, 100, 0);
    client.SetTlsSettings(plain);
    client.Start();
    if (!client.WaitConnection(5000))
        return 0;
    bool answered = false;
    QObject::connect(&client, &NetClient::ProcessCommand, &client, [&answered](const Command &) { answered = true; });
    Command request(client.Name(), QStringLiteral("MailDaemonServer"), QStringLiteral("0"), NetConstants::typeMSG,
                    QStringLiteral("cOM"));
    const OutgoingRow row = message(QUuid::createUuid().toString(QUuid::WithoutBraces), QStringLiteral("127.0.0.1"));
    for (const QString &field : messageFields)
        request.AddArgument(field, row.fields.value(field).toString());
    const int rounds = 2000;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < rounds; ++i) {
        answered = false;
        client.SendCommand(request);
        while (!answered)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return rounds * 1000.0 / qMax<qint64>(1, timer.elapsed());
}

void BM_BareCommandRoundTrip(benchmark::State &state)
{
    double rate = 0;
    for (auto _ : state)
        rate = bareRoundTripsPerSecond();
    state.counters["round_trips_per_second"] = rate;
}

void BM_MessagesBetweenDaemons(benchmark::State &state)
{
    QTemporaryDir folder;
    Daemon sender{QStringLiteral("sender")};
    Daemon receiver{QStringLiteral("receiver")};
    QString error;
    if (!startDaemon(receiver, folder.path(), &error) || !startDaemon(sender, folder.path(), &error)) {
        stopDaemon(sender);
        stopDaemon(receiver);
        state.SkipWithError(qPrintable(error));
        return;
    }
    const int batchSize = int(state.range(0));
    const QString address = QStringLiteral("127.0.0.1:%1").arg(receiver.port);
    qint64 deliveringMs = 0;
    qint64 firstToLastMs = 0;
    double daemonsMs = 0;
    for (auto _ : state) {
        const double processorBefore = processorMs(sender.process.get()) + processorMs(receiver.process.get());
        const QString batch = QUuid::createUuid().toString(QUuid::WithoutBraces);
        sender.db().transaction();
        for (int i = 0; i < batchSize; ++i) {
            OutgoingRow row = message(QUuid::createUuid().toString(QUuid::WithoutBraces), address);
            row.fields.insert(messageFields.at(1), batch);
            insertOutgoing(sender.db(), row);
        }
        sender.db().commit();
        QElapsedTimer timer;
        timer.start();
        qint64 firstAt = -1;
        for (int delivered = 0; delivered < batchSize && timer.elapsed() < 120000;) {
            QThread::msleep(5);
            delivered = deliveredCount(sender.db(), batch);
            if (firstAt < 0 && delivered > 0)
                firstAt = timer.elapsed();
        }
        deliveringMs += timer.elapsed();
        firstToLastMs += timer.elapsed() - qMax<qint64>(0, firstAt);
        daemonsMs += processorMs(sender.process.get()) + processorMs(receiver.process.get()) - processorBefore;
        if (deliveredCount(sender.db(), batch) < batchSize) {
            state.SkipWithError("the batch was not delivered within two minutes");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * batchSize);
    stopDaemon(sender);
    stopDaemon(receiver);
    const double bare = bareRoundTripsPerSecond();
    const double rate = double(state.iterations()) * batchSize * 1000.0 / double(qMax<qint64>(1, deliveringMs));
    state.counters["messages_per_second"] = rate;
    // Without the wait for the sender's next look at its outbox (up to a second): from the first
    // delivery mark to the last; and the processor time both daemons spent on a message.
    state.counters["first_to_last_ms"] = double(firstToLastMs) / double(qMax<qint64>(1, state.iterations()));
    state.counters["daemons_cpu_ms_per_message"] =
        daemonsMs / double(qMax<qint64>(1, state.iterations() * batchSize));
    state.counters["bare_round_trips_per_second"] = bare;
    state.counters["vs_bare_round_trip"] = bare > 0 ? rate / bare : 0;
}

} // namespace

BENCHMARK(BM_BareCommandRoundTrip)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MessagesBetweenDaemons)->Arg(1)->Arg(100)->Arg(500)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    // The process-wide helpers that make the installations' databases.
    DBMailDaemonBaseController helpers(ApplicationConstants::version, ApplicationConstants::secondVersion,
                                       ApplicationConstants::organizationName,
                                       ApplicationConstants::applicationName, QStringLiteral("s_content_meta"));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
