// Two installations, each with its own database and its own mail daemon (the built service
// program, run as a child process on loopback): messages go both ways and are confirmed, a peer
// that drops the connection in the middle loses nothing, a restarted daemon sends what was left,
// the link is TLS when the settings configure it, a daemon refuses forged messages and holds
// under hostile peers, a daemon that cannot log in ends with an error, and the service unit runs
// as the system account.
#include <QStandardPaths>
#include <QTest>

#include <QDirIterator>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtEndian>

#include <csignal>

#include "applicationconstants.h"
#include "dbmaildaemonbasecontroller.h"
#include "dbutils.h"
#include "mailconstants.h"
#include "mailtestsupport.h"
#include "netclient.h"
#include "nettesthelpers.h"
#include "objecthelper.h"
#include "programsettings.h"
#include "testsupport.h"

using namespace MailTestSupport;

namespace {

QString readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QString newUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// One installation: a database, a home folder with the settings of its daemon, and the daemon.
struct Installation {
    QString name;
    QString label;   // the installation's own name, as its messages carry it
    QString home;
    InstallationDatabase database;
    int port = 0;
    QProcess *daemon = nullptr;

    QString logPath() const { return home + QStringLiteral("/maildaemon.log"); }
    QSqlDatabase db() const { return QSqlDatabase::database(name); }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(port); }
    bool delivered(const QString &uuid) const
    {
        return journalValue(db(), outbox, uuid, QStringLiteral("ПризнакДоставки")).toBool();
    }
};

// A TCP relay between a daemon's client and another daemon's server that counts connections,
// keeps what the client sent, and can break the first connection at a frame of the protocol
// (a 4-byte length, then the command): in the middle of the message, or instead of the answer
// to it.
class Relay : public QObject
{
public:
    enum Mode { PassThrough, CutInsideMessage, CutBeforeConfirmation };

    Relay(int target, Mode mode) : target(target), mode(mode)
    {
        server.listen(QHostAddress::LocalHost, 0);
        connect(&server, &QTcpServer::newConnection, this, [this]() {
            while (QTcpSocket *client = server.nextPendingConnection())
                relay(client);
        });
    }
    int port() const { return server.serverPort(); }

    int connections = 0;
    int cuts = 0;
    QByteArray sentByClient;

private:
    struct Pipe {
        QTcpSocket *from = nullptr;
        QTcpSocket *to = nullptr;
        bool toServer = true;
        QByteArray buffer;
        int frames = 0;
    };

    void relay(QTcpSocket *client)
    {
        ++connections;
        const bool cutThis = connections == 1 && mode != PassThrough;
        auto *upstream = new QTcpSocket(client);
        upstream->connectToHost(QHostAddress::LocalHost, quint16(target));
        auto *up = new Pipe{client, upstream, true, {}, 0};
        auto *down = new Pipe{upstream, client, false, {}, 0};
        auto closeBoth = [client, upstream]() {
            upstream->disconnectFromHost();
            client->disconnectFromHost();
        };
        connect(client, &QObject::destroyed, this, [up, down]() {
            delete up;
            delete down;
        });
        connect(client, &QTcpSocket::disconnected, upstream, [upstream]() { upstream->disconnectFromHost(); });
        connect(upstream, &QTcpSocket::disconnected, client, [client]() { client->disconnectFromHost(); });
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        auto forward = [this, cutThis, closeBoth](Pipe *pipe) {
            const QByteArray bytes = pipe->from->readAll();
            if (pipe->toServer)
                sentByClient += bytes;
            if (!cutThis) {
                pipe->to->write(bytes);
                return;
            }
            pipe->buffer += bytes;
            while (pipe->buffer.size() >= 4) {
                const int length = int(qFromBigEndian<quint32>(pipe->buffer.constData()));
                if (pipe->buffer.size() < 4 + length)
                    return;
                const QByteArray frame = pipe->buffer.left(4 + length);
                pipe->buffer.remove(0, 4 + length);
                // Frame 0 is the registration and its answer; frame 1 the message and its
                // confirmation.
                if (pipe->frames == 1 && ((mode == CutInsideMessage && pipe->toServer)
                                          || (mode == CutBeforeConfirmation && !pipe->toServer))) {
                    if (mode == CutInsideMessage)
                        pipe->to->write(frame.left(4 + length / 2));
                    ++cuts;
                    closeBoth();
                    return;
                }
                pipe->to->write(frame);
                ++pipe->frames;
            }
        };
        // What the client sends before the server is reached waits in the client's socket.
        connect(upstream, &QTcpSocket::connected, client, [client, up, forward]() {
            connect(client, &QTcpSocket::readyRead, client, [up, forward]() { forward(up); });
            forward(up);
        });
        connect(upstream, &QTcpSocket::readyRead, client, [down, forward]() { forward(down); });
    }

    QTcpServer server;
    int target;
    Mode mode;
};

// A message from one installation to another, sent to the address given (the receiver's own
// when empty).
OutgoingRow between(const QString &uuid, const Installation &from, const Installation &to,
                    const QString &toAddress = QString(), const QString &data = QString())
{
    OutgoingRow row = message(uuid, toAddress.isEmpty() ? to.address() : toAddress, data);
    row.fields.insert(QStringLiteral("Отправитель"), from.label);
    row.fields.insert(QStringLiteral("СетевойAдресОтправителя"), from.address());
    row.fields.insert(QStringLiteral("Получатель"), to.label);
    return row;
}

} // namespace

class MailDaemonExchangeTest : public QObject
{
    Q_OBJECT
    DBMailDaemonBaseController *helpers = nullptr;
    QTemporaryDir dir;
    QString dataDir;
    Installation first;
    Installation second;

    bool makeInstallation(Installation &installation, const QString &name, const QString &label)
    {
        installation.name = name;
        installation.label = label;
        installation.home = dir.filePath(name);
        installation.port = TestSupport::freePort();
        QDir().mkpath(installation.home);
        QString error;
        if (!makeInstallationDatabase(QStringLiteral("mailexchange_") + name, installation.home,
                                      {{optionServerPort, installation.port}}, &installation.database, &error)) {
            qWarning("%s", qPrintable(error));
            return false;
        }
        QSqlDatabase db = openInstallation(installation.database, name, &error);
        if (!db.isOpen() || !error.isEmpty()) {
            qWarning("%s", qPrintable(error));
            return false;
        }
        // The daemon logs its steps to a file named in the system settings.
        ProgramSettings system(installation.home + QStringLiteral("/etc/%1/%2.conf").arg(ApplicationConstants::organizationName,
                                                                                  ApplicationConstants::applicationName));
        system.setValue(QStringLiteral("System/mailDaemonLogPath"), installation.logPath());
        system.sync();
        return true;
    }

    QProcessEnvironment environment(const Installation &installation) const
    {
        QProcessEnvironment env = TestSupport::userEnvironment(installation.home);
        env.insert(QStringLiteral("XDG_CONFIG_DIRS"), installation.home + QStringLiteral("/etc"));
        env.insert(QStringLiteral("VN_DATA_DIR"), dataDir);
        env.remove(QStringLiteral("VN_DB_PASSWORD"));
        return env;
    }

    // Who an installation is and the installations it knows, by name and address, in its
    // daemon's settings: written by hand in UTF-8, as an administrator writes them in an editor
    // (the names are Cyrillic, as the demo data's peers are).
    static void setIdentity(const Installation &installation, const QList<QPair<QString, QString>> &known)
    {
        const QString path = installation.home + QStringLiteral("/.config/%1/%2.conf")
                                                     .arg(ApplicationConstants::organizationName,
                                                          ApplicationConstants::applicationName);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QString text = QStringLiteral("[MailDaemon]\ninstallationName=%1\n").arg(installation.label);
        for (int i = 0; i < known.size(); ++i)
            text += QStringLiteral("knownInstallations\\%1\\name=%2\nknownInstallations\\%1\\address=%3\n")
                        .arg(i + 1)
                        .arg(known.at(i).first, known.at(i).second);
        text += QStringLiteral("knownInstallations\\size=%1\n").arg(known.size());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QVERIFY(file.write(text.toUtf8()) > 0);
    }

    // The TLS settings of an installation's network layer (empty texts remove them).
    static void setTls(const Installation &installation, const QString &certificate, const QString &key,
                       const QString &authorities)
    {
        ProgramSettings user(installation.home + QStringLiteral("/.config/%1/%2.conf")
                                               .arg(ApplicationConstants::organizationName,
                                                    ApplicationConstants::applicationName));
        user.beginGroup(QStringLiteral("Network"));
        user.setValue(QStringLiteral("tlsCertificate"), certificate);
        user.setValue(QStringLiteral("tlsPrivateKey"), key);
        user.setValue(QStringLiteral("tlsCaCertificates"), authorities);
        user.endGroup();
        user.sync();
    }

    bool startDaemon(Installation &installation)
    {
        QFile::remove(installation.logPath());
        installation.daemon = new QProcess(this);
        installation.daemon->setProcessEnvironment(environment(installation));
        installation.daemon->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        installation.daemon->start(TestSupport::buildPath(VN_MAILDAEMON_PROGRAM),
                                   loginArguments(installation.database, installation.home));
        if (!installation.daemon->waitForStarted(5000))
            return false;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 30000 && installation.daemon->state() == QProcess::Running) {
            if (readFile(installation.logPath()).contains(QStringLiteral("DBMailDaemonService::started")))
                return true;
            QTest::qWait(50);
        }
        qWarning("%s did not start:\n%s", qPrintable(installation.name), qPrintable(readFile(installation.logPath())));
        return false;
    }

    bool stopDaemon(Installation &installation)
    {
        if (!installation.daemon)
            return true;
        QProcess *daemon = installation.daemon;
        installation.daemon = nullptr;
        if (daemon->state() == QProcess::Running)
            ::kill(pid_t(daemon->processId()), SIGTERM);
        const bool ended = daemon->waitForFinished(15000);
        const bool clean = ended && daemon->exitStatus() == QProcess::NormalExit && daemon->exitCode() == 0;
        if (!ended)
            daemon->kill();
        daemon->waitForFinished(5000);
        delete daemon;
        TestSupport::removeLeftoverSegments(installation.home + QStringLiteral("/tmp"));
        return clean;
    }

    // The message stored in the receiver's inbox, as the daemon stores one it takes.
    static bool storeIncoming(QSqlDatabase db, const OutgoingRow &row)
    {
        QStringList columns = {QStringLiteral("\"УУИД\"")};
        QStringList marks = {QStringLiteral("?")};
        for (auto it = row.fields.cbegin(); it != row.fields.cend(); ++it) {
            columns << QLatin1Char('"') + it.key() + QLatin1Char('"');
            marks << QStringLiteral("?");
        }
        QSqlQuery stored(db);
        stored.prepare(QStringLiteral("INSERT INTO s_content.\"%1\" (%2) VALUES (%3)")
                           .arg(inbox, columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))));
        stored.addBindValue(newUuid());
        for (const QVariant &value : row.fields)
            stored.addBindValue(value);
        if (!stored.exec())
            qWarning("%s", qPrintable(stored.lastError().text()));
        return !stored.lastError().isValid();
    }

    // Ends every session of the installation's database but the test's own, as the cluster's
    // administrator, and waits until the server has let them go; how many it ended.
    int endDaemonSessions(const Installation &installation)
    {
        return TestSupport::endSessions(QStringLiteral("datname = '%1' AND pid <> %2")
                                            .arg(installation.database.name)
                                            .arg(TestSupport::backendPid(installation.db())));
    }

    void dumpLogs() const
    {
        for (const Installation *installation : {&first, &second})
            qWarning("log of %s:\n%s", qPrintable(installation->name), qPrintable(readFile(installation->logPath())));
    }

private slots:
    void initTestCase()
    {
        if (TestSupport::isPostgresRun())
            VN_REQUIRE_POSTGRES();
        // The controller brings the process-wide helpers that make the databases here.
        helpers = new DBMailDaemonBaseController(ApplicationConstants::version, ApplicationConstants::secondVersion,
                                                 ApplicationConstants::organizationName,
                                                 ApplicationConstants::applicationName,
                                                 QStringLiteral("s_content_meta"));
        // The daemons' data folder: the metadata of the build and every plugin of the build,
        // with the procedure that marks what it processed.
        dataDir = dir.filePath(QStringLiteral("data"));
        QVERIFY(QDir().mkpath(dataDir + QStringLiteral("/plugins")));
        const QString buildData = ObjectHelper::dataDir();
        QVERIFY(QFile::link(buildData + QStringLiteral("/metabase"), dataDir + QStringLiteral("/metabase")));
        QDirIterator plugins(buildData + QStringLiteral("/plugins"), QDir::Files);
        while (plugins.hasNext()) {
            const QString path = plugins.next();
            QVERIFY(QFile::link(path, dataDir + QStringLiteral("/plugins/") + QFileInfo(path).fileName()));
        }
        QVERIFY(QFile::link(TestSupport::buildPath(VN_MAIL_TEST_PLUGIN),
                            dataDir + QStringLiteral("/plugins/") + QFileInfo(TestSupport::buildPath(VN_MAIL_TEST_PLUGIN)).fileName()));

        // The runs of this test on each database may overlap, and a port one run's daemon lets go
        // may be taken by the other run's: names of this run's own keep each run's messages apart.
        const QString run = QString::number(QCoreApplication::applicationPid());
        QVERIFY(makeInstallation(first, QStringLiteral("first"), QStringLiteral("НИИ Прибор ") + run));
        QVERIFY(makeInstallation(second, QStringLiteral("second"), QStringLiteral("КБ Орион ") + run));
        // Each knows the other; the second also knows one installation on another machine.
        setIdentity(first, {{second.label, second.address()}});
        setIdentity(second, {{first.label, first.address()}, {QStringLiteral("ОКБ Дальнее"),
                                                               QStringLiteral("198.51.100.20:3104")}});
    }

    void cleanup()
    {
        if (QTest::currentTestFailed())
            dumpLogs();
        stopDaemon(first);
        stopDaemon(second);
    }

    void cleanupTestCase()
    {
        for (Installation *installation : {&first, &second}) {
            QSqlDatabase::database(installation->name).close();
            QSqlDatabase::removeDatabase(installation->name);
            dropInstallationDatabase(installation->database);
        }
        delete helpers;
    }

    void messagesGoBothWaysAndAreConfirmed()
    {
        QVERIFY(startDaemon(first));
        QVERIFY(startDaemon(second));
        const QStringList toSecond = {newUuid(), newUuid()};
        const QString toFirst = newUuid();
        for (const QString &uuid : toSecond)
            QVERIFY(insertOutgoing(first.db(), between(uuid, first, second)));
        QVERIFY(insertOutgoing(second.db(), between(toFirst, second, first)));

        for (const QString &uuid : toSecond)
            QTRY_VERIFY_WITH_TIMEOUT(first.delivered(uuid), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(second.delivered(toFirst), 20000);

        const QList<QPair<const Installation *, QString>> received = {
            {&second, toSecond.at(0)}, {&second, toSecond.at(1)}, {&first, toFirst}};
        for (const auto &r : received) {
            const Installation &receiver = *r.first;
            const QString &uuid = r.second;
            QCOMPARE(journalCount(receiver.db(), inbox, uuid), 1);
            const QMap<QString, QVariant> stored = incomingFields(receiver.db(), uuid);
            const Installation &sender = &receiver == &second ? first : second;
            const OutgoingRow sent = between(uuid, sender, receiver);
            for (const QString &field : messageFields)
                QCOMPARE(stored.value(field).toString(), sent.fields.value(field).toString());
            QCOMPARE(processedCount(receiver.db(), uuid), 1);
            // The receiver keeps no outgoing row of it, the sender no incoming one.
            QCOMPARE(journalCount(receiver.db(), outbox, uuid), 0);
            QCOMPARE(journalCount(sender.db(), inbox, uuid), 0);
            QVERIFY(journalValue(sender.db(), outbox, uuid, QStringLiteral("ПризнакЗавершенияОбработки")).isNull());
        }
    }

    void brokenConnectionLosesNothing_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("cut in the middle of the message") << int(Relay::CutInsideMessage);
        QTest::newRow("cut before the confirmation") << int(Relay::CutBeforeConfirmation);
    }
    void brokenConnectionLosesNothing()
    {
        QFETCH(int, mode);
        QVERIFY(startDaemon(second));
        Relay relay(second.port, Relay::Mode(mode));
        const QString uuid = newUuid();
        // Long enough that half of it is well inside the message.
        const QString data = QString(20000, QChar(0x0436));
        QVERIFY(insertOutgoing(first.db(), between(uuid, first, second, QStringLiteral("127.0.0.1:%1").arg(relay.port()), data)));
        QVERIFY(startDaemon(first));
        QTRY_VERIFY_WITH_TIMEOUT(first.delivered(uuid), 30000);
        QCOMPARE(relay.cuts, 1);
        QVERIFY(relay.connections >= 2);
        QCOMPARE(journalCount(second.db(), inbox, uuid), 1);
        QCOMPARE(incomingFields(second.db(), uuid).value(QStringLiteral("ДанныеСообщения")).toString(), data);
        QCOMPARE(processedCount(second.db(), uuid), 1);
    }

    void restartedDaemonSendsWhatWasLeft()
    {
        const QString early = newUuid();
        QVERIFY(insertOutgoing(first.db(), between(early, first, second)));
        // The other installation is down: the message stays undelivered.
        QVERIFY(startDaemon(first));
        QTest::qWait(2500);
        QVERIFY(!first.delivered(early));
        QVERIFY(stopDaemon(first));
        const QString late = newUuid();
        QVERIFY(insertOutgoing(first.db(), between(late, first, second)));

        QVERIFY(startDaemon(second));
        QVERIFY(startDaemon(first));
        QTRY_VERIFY_WITH_TIMEOUT(first.delivered(early), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(first.delivered(late), 20000);
        QCOMPARE(journalCount(second.db(), inbox, early), 1);
        QCOMPARE(journalCount(second.db(), inbox, late), 1);
    }

    // The daemons' sessions with their databases ended from another connection between two
    // passes of the outbox's timer: each daemon goes on by itself, every message is delivered, and
    // none is stored twice: not even one stored before whose confirmation was lost, sent again
    // while the receiver's session is gone (the receiver's first read after the loss fails, and
    // "not read" is no "not there").
    void lostDatabaseSessionsLoseAndDoubleNothing()
    {
        if (!TestSupport::isPostgresRun())
            QSKIP("a session of the daemon's own is PostgreSQL's");
        QVERIFY(startDaemon(second));
        QVERIFY(startDaemon(first));
        QStringList toSecond;
        QStringList toFirst;
        QStringList resent;
        for (int round = 0; round < 4; ++round) {
            // Each daemon has read its outbox once at least since the last round: its session is open.
            QTest::qWait(1200);
            // Stored by the second before, its confirmation lost: the first still has it to send.
            resent << newUuid();
            const OutgoingRow again = between(resent.last(), first, second);
            QVERIFY(insertOutgoing(first.db(), again));
            QVERIFY(storeIncoming(second.db(), again));
            toSecond << newUuid();
            toFirst << newUuid();
            QVERIFY(insertOutgoing(first.db(), between(toSecond.last(), first, second)));
            QVERIFY(insertOutgoing(second.db(), between(toFirst.last(), second, first)));
            QVERIFY(endDaemonSessions(first) > 0);
            QVERIFY(endDaemonSessions(second) > 0);
            QTRY_VERIFY_WITH_TIMEOUT(first.delivered(resent.last()) && first.delivered(toSecond.last())
                                         && second.delivered(toFirst.last()),
                                     20000);
        }
        for (const QString &uuid : resent)
            QCOMPARE(journalCount(second.db(), inbox, uuid), 1);
        for (const QString &uuid : toSecond) {
            QCOMPARE(journalCount(second.db(), inbox, uuid), 1);
            QCOMPARE(processedCount(second.db(), uuid), 1);
        }
        for (const QString &uuid : toFirst) {
            QCOMPARE(journalCount(first.db(), inbox, uuid), 1);
            QCOMPARE(processedCount(first.db(), uuid), 1);
        }
        QCOMPARE(first.daemon->state(), QProcess::Running);
        QCOMPARE(second.daemon->state(), QProcess::Running);
    }

    void linkIsTlsWhenConfigured()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty()) {
            if (TestSupport::isCi())
                QFAIL("openssl is needed to make the test certificate");
            QSKIP("openssl is needed to make the test certificate");
        }
        const QString certificate = dir.filePath(QStringLiteral("daemon.crt"));
        const QString key = dir.filePath(QStringLiteral("daemon.key"));
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                       QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                       QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                       QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"), QStringLiteral("-keyout"),
                       key, QStringLiteral("-out"), certificate});
        QVERIFY(openssl.waitForFinished(30000));
        QCOMPARE(openssl.exitCode(), 0);
        // Each installation presents the certificate and trusts it in the other.
        for (const Installation *installation : {&first, &second})
            setTls(*installation, certificate, key, certificate);

        QVERIFY(startDaemon(second));
        QVERIFY(startDaemon(first));
        Relay relay(second.port, Relay::PassThrough);
        const QString uuid = newUuid();
        const QString secret = QStringLiteral("секретные сведения %1").arg(uuid);
        QVERIFY(insertOutgoing(first.db(), between(uuid, first, second, QStringLiteral("127.0.0.1:%1").arg(relay.port()), secret)));
        const QString back = newUuid();
        QVERIFY(insertOutgoing(second.db(), between(back, second, first)));
        QTRY_VERIFY_WITH_TIMEOUT(first.delivered(uuid), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(second.delivered(back), 20000);
        for (const Installation *installation : {&first, &second})
            setTls(*installation, QString(), QString(), QString());

        QCOMPARE(incomingFields(second.db(), uuid).value(QStringLiteral("ДанныеСообщения")).toString(), secret);
        QCOMPARE(journalCount(first.db(), inbox, back), 1);
        // What crossed the wire: a TLS handshake record first, and neither the message nor the
        // command names in the clear.
        QVERIFY(!relay.sentByClient.isEmpty());
        QCOMPARE(int(quint8(relay.sentByClient.at(0))), 0x16);
        QVERIFY(!relay.sentByClient.contains(secret.toUtf8()));
        QVERIFY(!relay.sentByClient.contains(uuid.toUtf8()));
        QVERIFY(!relay.sentByClient.contains("cOM"));
    }

    // The second installation's daemon against peers the test plays: what it is sent ends in a
    // refusal (logged, neither stored nor confirmed) or in a stored and confirmed message, and
    // the daemon goes on taking the first installation's messages.
    void daemonHoldsUnderHostilePeers_data()
    {
        QTest::addColumn<QString>("attack");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("a message of the installation it knows") << "none" << "";
        QTest::newRow("forged sender: a known installation on another machine")
            << "forged sender" << "came from 127.0.0.1";
        QTest::newRow("forged sender: a known name at another address")
            << "forged address" << "no installation this one knows";
        QTest::newRow("addressed to another installation") << "other receiver" << "not to this installation";
        QTest::newRow("many connections from one address") << "connections" << "";
        QTest::newRow("unfinished huge frames") << "frames" << "";
    }
    void daemonHoldsUnderHostilePeers()
    {
        QFETCH(QString, attack);
        QFETCH(QString, refusal);
        QVERIFY(startDaemon(second));
        std::vector<std::unique_ptr<QTcpSocket>> held;
        int taken = 0;
        if (attack == QLatin1String("connections")) {
            for (int i = 0; i < 24; ++i)
                if (auto socket = registeredFrom(QStringLiteral("127.5.0.1"), quint16(second.port),
                                                 QStringLiteral("idle%1").arg(i))) {
                    ++taken;
                    held.push_back(std::move(socket));
                }
            QCOMPARE(taken, 16);
        } else if (attack == QLatin1String("frames")) {
            // Five frames of 16 MiB of which 8 MiB come: the 64 MiB budget holds four of them.
            const QByteArray part(8 * 1024 * 1024, 'x');
            for (int i = 0; i < 5; ++i) {
                auto socket = registeredFrom(QStringLiteral("127.6.0.%1").arg(i + 1), quint16(second.port),
                                             QStringLiteral("huge%1").arg(i));
                QVERIFY(socket);
                socket->write(lengthPrefix(16 * 1024 * 1024 - 8) + part);
                QVERIFY(socket->waitForBytesWritten(10000));
                QTest::qWait(200);
                held.push_back(std::move(socket));
            }
            for (auto &socket : held)
                taken += socket->state() == QAbstractSocket::ConnectedState ? 1 : 0;
            QCOMPARE(taken, 4);
        }

        // Messages as the first installation's daemon sends them, from this machine: the one of
        // the row, then one as it should be.
        NetClient peer(NetClient::generateName(QStringLiteral("MailDaemonClient*")), QStringLiteral("127.0.0.1"),
                       second.port, 3, 100, 0);
        peer.SetTlsSettings(NetTlsSettings());
        peer.Start();
        QVERIFY(peer.WaitConnection(10000));
        auto send = [&peer](const OutgoingRow &row, int timeoutMs) {
            Command cmd(peer.Name(), QStringLiteral("MailDaemonServer"), QStringLiteral("0"), QStringLiteral("MSG"),
                        MailConstants::cmdOutgoingMessage);
            const QStringList keys = {"pUuid", "pMN", "pMTN", "pMD", "pS", "pSA", "pR", "pRA"};
            for (int i = 0; i < keys.size(); ++i)
                cmd.AddArgument(keys.at(i), row.fields.value(messageFields.at(i)).toString());
            Command answer;
            return peer.SendCommandAndWait(cmd, timeoutMs, &answer, [](const Command &c) {
                return c.Cmd() == MailConstants::cmdOutgoingConfirmation;
            });
        };
        const QString uuid = newUuid();
        OutgoingRow row = between(uuid, first, second);
        if (attack == QLatin1String("forged sender")) {
            row.fields.insert(QStringLiteral("Отправитель"), QStringLiteral("ОКБ Дальнее"));
            row.fields.insert(QStringLiteral("СетевойAдресОтправителя"), QStringLiteral("198.51.100.20:3104"));
        } else if (attack == QLatin1String("forged address")) {
            row.fields.insert(QStringLiteral("СетевойAдресОтправителя"), QStringLiteral("198.51.100.21:3104"));
        } else if (attack == QLatin1String("other receiver")) {
            row.fields.insert(QStringLiteral("Получатель"), QStringLiteral("ОКБ Дальнее"));
        }
        QCOMPARE(send(row, refusal.isEmpty() ? 10000 : 1000), refusal.isEmpty());
        QCOMPARE(journalCount(second.db(), inbox, uuid), refusal.isEmpty() ? 1 : 0);
        if (!refusal.isEmpty()) {
            const QStringList lines = readFile(second.logPath()).split(QLatin1Char('\n'))
                                          .filter(QStringLiteral("MailDaemon::Message refused"));
            QCOMPARE(lines.size(), 1);
            QVERIFY2(lines.first().contains(uuid) && lines.first().contains(refusal), qPrintable(lines.first()));
        }
        const QString later = newUuid();
        QVERIFY(send(between(later, first, second), 10000));
        QCOMPARE(journalCount(second.db(), inbox, later), 1);
        peer.Exit();
        QCOMPARE(second.daemon->state(), QProcess::Running);
    }

    void daemonThatCannotLogInEndsWithAnError()
    {
        Installation lost;
        lost.name = QStringLiteral("lost");
        lost.home = dir.filePath(QStringLiteral("lost"));
        ProgramSettings system(lost.home + QStringLiteral("/etc/%1/%2.conf").arg(ApplicationConstants::organizationName,
                                                                          ApplicationConstants::applicationName));
        system.setValue(QStringLiteral("System/mailDaemonLogPath"), lost.logPath());
        system.sync();
        QProcess daemon;
        daemon.setProcessEnvironment(environment(lost));
        daemon.start(TestSupport::buildPath(VN_MAILDAEMON_PROGRAM), QStringList());
        QVERIFY(daemon.waitForStarted(5000));
        QVERIFY(daemon.waitForFinished(20000));
        QCOMPARE(daemon.exitStatus(), QProcess::NormalExit);
        QCOMPARE(daemon.exitCode(), 1);
        const QString log = readFile(lost.logPath());
        const QRegularExpression failed(
            QStringLiteral("^\"[^\"]+ \\[1\\]\" DBMailDaemonBaseController::The settings hold no database account: "
                           "\\[Database\\] UserName is not set in \\S+VESPERA_KRT\\.conf: name the database account the "
                           "service logs in with\n"
                           "\"[^\"]+ \\[1\\]\" DBMailDaemonService::start failed: the mail daemon is not running$"),
            QRegularExpression::MultilineOption);
        QVERIFY2(failed.match(log).hasMatch(), qPrintable(log));
        QVERIFY2(!log.contains(QStringLiteral("MailDaemon::Init")), qPrintable(log));
    }

    void unitRunsAsTheServiceAccount()
    {
        const QString unit = readFile(TestSupport::buildPath(VN_MAILDAEMON_UNIT));
        QVERIFY2(!unit.isEmpty(), VN_MAILDAEMON_UNIT);
        const QString accounts = readFile(TestSupport::buildPath(VN_SERVICES_SYSUSERS));
        const QString user = QRegularExpression(QStringLiteral("^User=(\\S+)$"), QRegularExpression::MultilineOption)
                                 .match(unit).captured(1);
        QVERIFY(!user.isEmpty());
        QVERIFY2(accounts.contains(QRegularExpression(QStringLiteral("^u %1 ").arg(QRegularExpression::escape(user)),
                                                      QRegularExpression::MultilineOption)),
                 qPrintable(accounts));
        QVERIFY(unit.contains(QStringLiteral("\nExecStart=")));
        const QString analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
        if (analyze.isEmpty())
            QSKIP("systemd-analyze is not installed: only the texts were checked");
        // The unit as installed, but starting the program of this build.
        const QString copy = dir.filePath(QStringLiteral("vespera-maildaemon.service"));
        QString text = unit;
        text.replace(QRegularExpression(QStringLiteral("^ExecStart=\\S+"), QRegularExpression::MultilineOption),
                     QStringLiteral("ExecStart=") + TestSupport::buildPath(VN_MAILDAEMON_PROGRAM));
        QFile file(copy);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
        file.close();
        QProcess run;
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(analyze, {QStringLiteral("verify"), copy});
        QVERIFY(run.waitForFinished(20000));
        const QString out = QString::fromUtf8(run.readAll()).trimmed();
        QVERIFY2(run.exitCode() == 0 && out.isEmpty(), qPrintable(out));
    }
};

QTEST_GUILESS_MAIN(MailDaemonExchangeTest)
#include "tst_maildaemonexchange.moc"
