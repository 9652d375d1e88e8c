// The service host on Linux: the service runs in the foreground, stops cleanly on SIGTERM and
// SIGINT, and the Windows service controls are refused with a hint.
#include <QProcess>
#include <QTest>

#include <csignal>
#include "testsupport.h"

// Each test starts the helper service as its own process and picks its behaviour through
// VN_HELPER_MODE in the environment.
class TestQtService : public QObject
{
    Q_OBJECT
private slots:
    void stopsCleanlyOnSignal_data();
    void stopsCleanlyOnSignal();
    void declinedStopKeepsRunning();
    void startMayEndTheService();
    void commandLineOptions_data();
    void commandLineOptions();

private:
    bool startHelper(QProcess *process, const QByteArray &mode = QByteArray());
};

// True only once the helper has started and written a full line within about five seconds; false
// if it failed to start, ended first or stayed silent.
bool TestQtService::startHelper(QProcess *process, const QByteArray &mode)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Without a mode the variable is set but empty, and the helper then matches neither of its
    // special modes.
    environment.insert(QStringLiteral("VN_HELPER_MODE"), QString::fromLatin1(mode));
    process->setProcessEnvironment(environment);
    process->start(TestSupport::buildPath(VN_SERVICE_HELPER), QStringList());
    if (!process->waitForStarted(5000))
        return false;
    // Signals are sent only once start() has run; the output stays unread for the checks.
    QElapsedTimer timer;
    timer.start();
    // Polls in 100 ms steps; canReadLine consumes nothing, so the first line is still there for
    // the checks that read all the output.
    while (!process->canReadLine() && process->state() == QProcess::Running
           && timer.elapsed() < 5000)
        process->waitForReadyRead(100);
    return process->canReadLine();
}

void TestQtService::stopsCleanlyOnSignal_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<QString>("signalName");
    // The same clean-stop checks run for both signals.
    QTest::newRow("SIGTERM") << int(SIGTERM) << QStringLiteral("SIGTERM");
    QTest::newRow("SIGINT") << int(SIGINT) << QStringLiteral("SIGINT");
}

void TestQtService::stopsCleanlyOnSignal()
{
    QFETCH(int, signalNumber);
    QFETCH(QString, signalName);
    QProcess process;
    QVERIFY(startHelper(&process));
    // The POSIX kill call returns 0 when the signal was delivered.
    QVERIFY(::kill(pid_t(process.processId()), signalNumber) == 0);
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    // A normal exit with code 0, not death by the signal.
    QCOMPARE(process.exitCode(), 0);

    const QString output = QString::fromUtf8(process.readAllStandardOutput());
    QVERIFY2(output.contains(QStringLiteral("service started with flags 1, startup 0, "
                                            "application Vespera test service")),
             qPrintable(output));
    QVERIFY2(output.contains(QStringLiteral("service stopped after 1 request(s)")), qPrintable(output));
    // The start line has to come before the stop line.
    QVERIFY(output.indexOf(QStringLiteral("started")) < output.indexOf(QStringLiteral("stopped")));
    const QString log = QString::fromUtf8(process.readAllStandardError());
    // The helper writes only to standard output, so these lines on standard error come from the
    // service host.
    QVERIFY2(log.contains(QStringLiteral("stopping on ") + signalName), qPrintable(log));
    QVERIFY2(log.contains(QStringLiteral("ended with code 0")), qPrintable(log));
}

void TestQtService::declinedStopKeepsRunning()
{
    QProcess process;
    QVERIFY(startHelper(&process, "refuse-first-stop"));
    QVERIFY(::kill(pid_t(process.processId()), SIGTERM) == 0);
    // After the first, declined stop the process must still be running 500 ms later.
    QVERIFY(!process.waitForFinished(500));
    QCOMPARE(process.state(), QProcess::Running);
    // The second stop request is accepted.
    QVERIFY(::kill(pid_t(process.processId()), SIGTERM) == 0);
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitCode(), 0);
    const QString output = QString::fromUtf8(process.readAllStandardOutput());
    QVERIFY2(output.contains(QStringLiteral("declined stop request 1")), qPrintable(output));
    // The helper counts its requests, so the second one is the one that stops it.
    QVERIFY2(output.contains(QStringLiteral("stopped after 2 request(s)")), qPrintable(output));
}

void TestQtService::startMayEndTheService()
{
    QProcess process;
    // startHelper still succeeds, because start() prints its line before it ends the service.
    QVERIFY(startHelper(&process, "fail-start"));
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    // Exit code 3 is what start() passes in fail-start mode.
    QCOMPARE(process.exitCode(), 3);
    // What the service holds is still released.
    const QString output = QString::fromUtf8(process.readAllStandardOutput());
    // Even a service that ended itself in start() gets stop() called exactly once.
    QVERIFY2(output.contains(QStringLiteral("service stopped after 1 request(s)")), qPrintable(output));
}

void TestQtService::commandLineOptions_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("text");
    // -v prints the service description, -h mentions the signals, and the Windows-only -i and -t
    // fail with code 1 and a hint naming systemd.
    QTest::newRow("version") << QStringLiteral("-v") << 0
                             << QStringLiteral("Служба для проверки, версия 1");
    QTest::newRow("help") << QStringLiteral("-h") << 0 << QStringLiteral("SIGTERM");
    QTest::newRow("install") << QStringLiteral("-i") << 1 << QStringLiteral("systemd");
    QTest::newRow("terminate") << QStringLiteral("-t") << 1 << QStringLiteral("systemd");
}

void TestQtService::commandLineOptions()
{
    QFETCH(QString, option);
    QFETCH(int, exitCode);
    QFETCH(QString, text);
    QProcess process;
    // The option is the only argument, and no mode is set.
    process.start(TestSupport::buildPath(VN_SERVICE_HELPER), { option });
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitCode(), exitCode);
    // Both streams are joined, so the expected text may appear in either of them.
    const QString output = QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
    QVERIFY2(output.contains(text), qPrintable(output));
    // None of these options may start the service.
    QVERIFY(!output.contains(QStringLiteral("service started")));
}

// No GUI is needed, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestQtService)
#include "tst_qtservice.moc"
