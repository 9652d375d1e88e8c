// The mail daemon engine in this process, without windows: the commands it builds, the port a
// recipient address gives, which outgoing rows it sends, what it stores and confirms, which
// messages it takes (addressed to it, from an installation it knows, from where that one is),
// whose confirmations it takes, and how a message survives a peer that drops it or a journal
// that refuses it. A daemon sends to itself or to peers the test plays; the journals are checked
// with plain SQL.
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>
#include <QTest>

#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include "applicationconstants.h"
#include "command.h"
#include "dbutils.h"
#include "netclient.h"
#include "demodatabase.h"
#include "mailconstants.h"
#include "maildaemon.h"
#include "mailinstallations.h"
#include "mailtestsupport.h"
#include "mailutils.h"
#include "metabaseconstants.h"
#include "netconstants.h"
#include "netengine.h"
#include "netserver.h"
#include "objectdatahelper.h"
#include "objectguihelper.h"
#include "objecthelper.h"
#include "pluginloader.h"
#include "programsettings.h"
#include "systemutils.h"
#include "testsupport.h"

using namespace MailTestSupport;

namespace {

// Shared by the daemons, the peers the test plays and the expected commands: peers register under
// it, and the checks on confirmations compare senders and receivers against it.
const QString serverName = QStringLiteral("MailDaemonServer");

// Loopback host and port in the host:port form of the recipient-address field; port 4100, for
// example, gives the loopback host followed by ":4100".
QString address(int port)
{
    return QStringLiteral("127.0.0.1:%1").arg(port);
}

// A fresh identifier per row keeps rows from different tests and data rows apart in the shared
// journals, because every count and flag check looks rows up by identifier.
QString newUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// A peer the test plays: a server under the daemons' server name that records every command it
// receives and answers only when the test says so.
class Peer : public QObject
{
public:
    // A default-constructed NetTlsSettings is applied and host info is turned off before Start;
    // every command the server passes up is kept in received, whatever its type or sender.
    explicit Peer(int port) : server(serverName, port)
    {
        NetTlsSettings plain;
        server.SetTlsSettings(plain);
        server.SetHostInfoUsed(false);
        connect(&server, &NetServer::ProcessCommandFromNetServer, this,
                [this](const Command &command) { received << command; });
    }
    bool start() { return server.Start(); }
    // Filters received down to outgoing-message commands with a matching identifier, in arrival
    // order, so size() counts how many times that message came and last() is the latest copy.
    QList<Command> messages(const QString &uuid) const
    {
        QList<Command> found;
        for (const Command &command : received)
            if (command.Cmd() == MailConstants::cmdOutgoingMessage
                && command.GetArgument(MailConstants::paramUuid).Value() == uuid)
                found << command;
        return found;
    }
    // Answers over the connection the message with that identifier came on.
    bool confirm(const QString &messageUuid, const QString &confirmedUuid)
    {
        // Nothing received under that identifier leaves no connection to answer on, so the answer
        // is false.
        const QList<Command> found = messages(messageUuid);
        if (found.isEmpty())
            return false;
        // Reuses the sender and index of the latest copy, so the answer goes back over the
        // connection that copy came on; confirmedUuid may differ from messageUuid, which lets a
        // test confirm the wrong message.
        Command confirmation(serverName, found.last().Sender(), found.last().Index(), NetConstants::typeMSG,
                             MailConstants::cmdOutgoingConfirmation);
        confirmation.AddArgument(MailConstants::paramUuid, confirmedUuid);
        return server.SendCommand(confirmation, found.last().Sender());
    }

    NetServer server;
    // Never cleared, so counts include every copy since the Peer was built, across server
    // restarts.
    QList<Command> received;
};

// The log lines of this process, while one lives.
class LogLines
{
public:
    // Installs itself as the process-wide message handler and keeps the one it replaced. If a
    // second LogLines is built while one lives, destroying the second resets current to null and
    // the first stops collecting.
    LogLines()
    {
        current = this;
        previous = qInstallMessageHandler(&LogLines::handle);
    }
    ~LogLines()
    {
        qInstallMessageHandler(previous);
        current = nullptr;
    }
    QStringList lines;

private:
    // Collects the text first, then hands it to the handler that was installed before, when there
    // was one, so the usual log output still happens.
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        if (current)
            current->lines.append(text);
        if (current && current->previous)
            current->previous(type, context, text);
    }
    static LogLines *current;
    QtMessageHandler previous = nullptr;
};
LogLines *LogLines::current = nullptr;

} // namespace

// Runs real daemons in this process against the demo database, which is set up once for the whole
// case; the global helpers are created in initTestCase and deleted in cleanupTestCase.
class MailDaemonTest : public QObject
{
    Q_OBJECT
    DemoDatabase demo;
    // Each helper below is created once and also published through its global pointer, so the
    // daemon code under test reaches the same objects.
    ObjectDataHelper *records = nullptr;
    MailUtils *mail = nullptr;
    ObjectGuiHelper *gui = nullptr;
    PluginLoader *loader = nullptr;

    // The shared database helper's connection, used by every plain SQL check and journal helper in
    // the tests.
    static QSqlDatabase db() { return dbUtils->getDb(); }

    // A daemon listening on a port of its own, with short pauses between attempts.
    static int startDaemon(MailDaemon &daemon)
    {
        // A free port per daemon keeps one test's server away from another's; the option is set
        // before init so the daemon listens on that port.
        const int port = TestSupport::freePort();
        objectHelper->setOptionValue(optionServerPort, port);
        daemon.setRetryDelays(200, 1000);
        daemon.init();
        return port;
    }

    // A row that is missing, or whose flag was never set, reads as not delivered.
    static bool delivered(const QString &uuid)
    {
        return journalValue(db(), outbox, uuid, QStringLiteral("ПризнакДоставки")).toBool();
    }

    // The settings of an installation that sends to itself: it is "НИИ Прибор" and knows
    // "КБ Орион" at this machine's address, as the test's messages name them.
    static void writeInstallationSettings(const QList<QPair<QString, QString>> &known = {{"КБ Орион", "127.0.0.1"}})
    {
        // Writing the identity through ProgramSettings here, and removing the group in cleanup,
        // keeps each test function's identity from carrying over into the next.
        ProgramSettings stored;
        writeIdentity(stored, QStringLiteral("НИИ Прибор"), known);
    }

    // Sends a message as a peer on this machine and tells what the daemon did: "confirmed", or
    // the log line of its refusal when no confirmation follows it.
    QString sendAsPeer(int port, const OutgoingRow &row)
    {
        // A bare client that connects straight to the daemon's port; it takes no identity from the
        // installation settings.
        NetClient peer(NetClient::generateName(QStringLiteral("Peer*")), QStringLiteral("127.0.0.1"), port, 3, 100, 0);
        peer.SetTlsSettings(NetTlsSettings());
        peer.Start();
        if (!peer.WaitConnection(5000))
            return QStringLiteral("<no connection>");
        Command cmd(peer.Name(), serverName, QStringLiteral("0"), NetConstants::typeMSG, MailConstants::cmdOutgoingMessage);
        // The keys are in the same order as messageFields: the i-th key carries the i-th field, so
        // both lists must stay aligned.
        const QStringList keys = {"pUuid", "pMN", "pMTN", "pMD", "pS", "pSA", "pR", "pRA"};
        for (int i = 0; i < keys.size(); ++i)
            cmd.AddArgument(keys.at(i), row.fields.value(messageFields.at(i)).toString());
        const QString uuid = row.fields.value(messageFields.at(0)).toString();
        // The log is captured only from here on, so refusals logged for earlier sends are not
        // seen.
        LogLines log;
        QList<Command> answers;
        connect(&peer, &NetClient::ProcessCommand, this, [&answers](const Command &c) { answers << c; });
        if (!peer.SendCommand(cmd))
            return QStringLiteral("<not sent>");
        QString outcome;
        QElapsedTimer clock;
        clock.start();
        // Polls for up to 10 s. A matching confirmation ends the wait as "confirmed"; otherwise
        // the first refusal line ends it, after 200 ms more in which any answer at all turns the
        // outcome into the after-refusal text. If neither comes, the empty string is returned.
        while (outcome.isEmpty() && clock.elapsed() < 10000) {
            QTest::qWait(20);
            for (const Command &answer : qAsConst(answers))
                if (answer.Cmd() == MailConstants::cmdOutgoingConfirmation
                    && answer.GetArgument(MailConstants::paramUuid).Value() == uuid)
                    outcome = QStringLiteral("confirmed");
            // A substring filter, so every logged refusal counts, not only one for this message.
            const QStringList refused = log.lines.filter(QStringLiteral("MailDaemon::Message refused"));
            if (outcome.isEmpty() && !refused.isEmpty()) {
                QTest::qWait(200);
                outcome = answers.isEmpty() ? refused.first() : QStringLiteral("confirmed after its refusal");
            }
        }
        // The client is stopped on every path that got this far, whatever the outcome.
        peer.Exit();
        return outcome;
    }

private slots:
    void initTestCase()
    {
        if (TestSupport::isPostgresRun())
            VN_REQUIRE_POSTGRES();
        QVERIFY2(demo.setUp(QStringLiteral("maildaemon")), qPrintable(demo.errorString()));
        // Checked before any daemon starts, as every daemon in these tests reads the shared
        // outbox.
        QVERIFY(settleOutbox(db()));
        records = new ObjectDataHelper();
        objectDataHelper = records;
        mail = new MailUtils();
        mailUtils = mail;
        QVERIFY(mail->init());
        gui = new ObjectGuiHelper();
        objectGuiHelper = gui;
        loader = new PluginLoader();
        // Loads the test plugin for ProcessIncomingMessage, which is what lets processedCount see
        // processing; the test that runs without plugins expects 0. Load errors are shown in the
        // failure message.
        QVERIFY2(loader->loadPlugin(TestSupport::buildPath(VN_MAIL_TEST_PLUGIN)), qPrintable(loader->errors().join('\n')));
        // Set once for the whole case; clientParameters is expected to return these values under
        // ИмяСервера and ИмяКлиента.
        objectHelper->setOptionValue(optionServerName, serverName);
        objectHelper->setOptionValue(optionClientName, QStringLiteral("MailDaemonClient*"));
    }

    // Every test function starts with this installation's default identity and one known peer on
    // loopback; tests that need other settings write over it, and cleanup removes the whole group.
    void init() { writeInstallationSettings(); }
    void cleanup()
    {
        ProgramSettings()
            .remove(QStringLiteral("MailDaemon"));
    }

    void cleanupTestCase()
    {
        // Deleted in the reverse order of their creation; the demo database is torn down last.
        delete loader;
        delete gui;
        delete mail;
        delete records;
        demo.tearDown();
    }

    void messageCarriesTheRowAndConfirmationAnswersIt_data()
    {
        // Each data row leaves one field out of the item; the command must still carry all eight
        // arguments, with the one left out as an empty string.
        QTest::addColumn<QString>("missingField");
        QTest::newRow("every field") << QString();
        QTest::newRow("no message data") << QStringLiteral("ДанныеСообщения");
        QTest::newRow("no recipient address") << QStringLiteral("СетевойAдресПолучателя");
    }
    void messageCarriesTheRowAndConfirmationAnswersIt()
    {
        QFETCH(QString, missingField);
        MailDaemon daemon;
        // The engine only gives the command its sender name; its port is a free one because
        // nothing is delivered here.
        NetEngine engine(NetEngine::ClientMode);
        engine.init({{NetEngine::paramClientName, QStringLiteral("MailDaemonClient*")},
                     {NetEngine::paramServerName, serverName},
                     {NetEngine::paramServerAddress, QStringLiteral("127.0.0.1")},
                     {NetEngine::paramServerPort, TestSupport::freePort()}});
        ObjectDataUnit::DataItem item;
        // The command is only built, never sent, so the recipient host is never dialled.
        const OutgoingRow row = message(QStringLiteral("5d1c-01"), QStringLiteral("192.0.2.7:4100"));
        // Copies every field except the one being tested, so a missing field is absent from the
        // item rather than present with an empty value.
        for (auto it = row.fields.cbegin(); it != row.fields.cend(); ++it)
            if (it.key() != missingField)
                item.values.insert(it.key(), ObjectDataField(it.value(), it.value()));

        const Command cmd = daemon.makeOutgoingMessageCmd(&engine, item);
        // The client name is generated from the MailDaemonClient* pattern, so only its prefix is
        // fixed.
        QVERIFY(engine.getNetClientName().startsWith(QStringLiteral("MailDaemonClient")));
        QCOMPARE(cmd.Sender(), engine.getNetClientName());
        QCOMPARE(cmd.Receiver(), serverName);
        QCOMPARE(cmd.Index(), QStringLiteral("0"));
        QCOMPARE(cmd.Type(), QStringLiteral("MSG"));
        QCOMPARE(cmd.Cmd(), QStringLiteral("cOM"));
        const QStringList keys = {"pUuid", "pMN", "pMTN", "pMD", "pS", "pSA", "pR", "pRA"};
        // Argument order is part of the format: the key at each position is checked, not just that
        // it is present.
        QCOMPARE(cmd.GetArgs().size(), keys.size());
        for (int i = 0; i < keys.size(); ++i) {
            QCOMPARE(cmd.GetArgs().at(i).Key(), keys.at(i));
            const QString field = messageFields.at(i);
            QCOMPARE(cmd.GetArgs().at(i).Value(), field == missingField ? QString() : row.fields.value(field).toString());
        }
        engine.exit();

        // The confirmation must echo the received command's index, so the index is set to 17 to
        // show it is copied rather than fixed at 0; sender and receiver swap places.
        Command received = cmd;
        received.SetIndex(QStringLiteral("17"));
        const Command confirmation = daemon.makeOutgoingConfirmationCmd(received);
        QCOMPARE(confirmation.Sender(), cmd.Receiver());
        QCOMPARE(confirmation.Receiver(), cmd.Sender());
        QCOMPARE(confirmation.Index(), QStringLiteral("17"));
        QCOMPARE(confirmation.Type(), QStringLiteral("MSG"));
        QCOMPARE(confirmation.Cmd(), QStringLiteral("cOC"));
        // A confirmation carries only the identifier, never the message fields.
        QCOMPARE(confirmation.GetArgs().size(), 1);
        QCOMPARE(confirmation.GetArgument(QStringLiteral("pUuid")).Value(), QStringLiteral("5d1c-01"));
    }

    void recipientAddressGivesThePort_data()
    {
        // A port counts only when it is a decimal number above zero right after the first colon;
        // anything else falls back to the server-port option, which this test sets to 3104. For
        // example, ":4100:7" stops at the second colon and gives 4100, while ":abc", ":" and ":0"
        // give 3104.
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("port");
        QTest::newRow("host and port") << "mail.example.org:4100" << 4100;
        QTest::newRow("host alone") << "mail.example.org" << 3104;
        QTest::newRow("letters after the colon") << "mail.example.org:abc" << 3104;
        QTest::newRow("colon and nothing") << "mail.example.org:" << 3104;
        QTest::newRow("port 0") << "mail.example.org:0" << 3104;
        QTest::newRow("a second colon ends the port") << "mail.example.org:4100:7" << 4100;
        QTest::newRow("no address") << "" << 3104;
    }
    void recipientAddressGivesThePort()
    {
        QFETCH(QString, address);
        QFETCH(int, port);
        // Set on the shared options before the daemon is built; every fallback port in the data
        // comes from here.
        objectHelper->setOptionValue(optionServerPort, 3104);
        MailDaemon daemon;
        ObjectDataUnit::DataItem item;
        if (!address.isEmpty())
            item.values.insert(QStringLiteral("СетевойAдресПолучателя"), ObjectDataField(address, address));
        const QMap<QString, QVariant> parameters = daemon.clientParameters(item);
        // The address is passed through whole, port included; only the port is parsed out of it.
        QCOMPARE(parameters.value(QStringLiteral("АдресСервера")).toString(), address);
        QCOMPARE(parameters.value(QStringLiteral("ПортСервера")).toInt(), port);
        QCOMPARE(parameters.value(QStringLiteral("ИмяСервера")).toString(), serverName);
        QCOMPARE(parameters.value(QStringLiteral("ИмяКлиента")).toString(), QStringLiteral("MailDaemonClient*"));
        // The recipient field's name has a Latin "A": with a Cyrillic one it is another field.
        ObjectDataUnit::DataItem misspelt;
        misspelt.values.insert(QStringLiteral("СетевойАдресПолучателя"), ObjectDataField(address, address));
        QCOMPARE(daemon.clientParameters(misspelt).value(QStringLiteral("АдресСервера")).toString(), QString());
    }

    // Flags that were never set count as not set: such a new row is sent like one whose flags
    // are false; a delivered or finished row never is.
    void outgoingRowsAreSentUnlessDeliveredOrFinished()
    {
        // One outbox row per case; an invalid QVariant leaves the flag unset in the row, so null
        // flags are tested as well as false ones.
        struct Case {
            QVariant delivered;
            QVariant finished;
            bool sent;
            QString uuid;
        };
        // Two rows that must be sent, with both flags unset or both false, and four that must be
        // held back because either flag is true.
        QList<Case> cases = {{QVariant(), QVariant(), true, {}},   {false, false, true, {}},
                             {true, QVariant(), false, {}},       {true, false, false, {}},
                             {QVariant(), true, false, {}},       {false, true, false, {}}};
        MailDaemon daemon;
        // The port is picked before the rows are written so their recipient address names it; the
        // daemon is then configured by hand on that port instead of through startDaemon.
        const int port = TestSupport::freePort();
        for (Case &c : cases) {
            c.uuid = newUuid();
            OutgoingRow row = message(c.uuid, address(port));
            row.delivered = c.delivered;
            row.finished = c.finished;
            QString error;
            QVERIFY2(insertOutgoing(db(), row, &error), qPrintable(error));
        }
        objectHelper->setOptionValue(optionServerPort, port);
        daemon.setRetryDelays(200, 1000);
        daemon.init();

        // Only the rows that must be sent are waited for; the later pause is what gives the
        // held-back rows time to be sent wrongly.
        for (const Case &c : cases)
            if (c.sent)
                QTRY_VERIFY_WITH_TIMEOUT(delivered(c.uuid), 15000);
        // Two more checks of the outbox.
        QTest::qWait(2500);
        for (const Case &c : cases) {
            // Exactly one incoming copy of each sent row shows nothing was sent twice during the
            // extra checks; none arrives for the held-back rows.
            QCOMPARE(journalCount(db(), inbox, c.uuid), c.sent ? 1 : 0);
            if (!c.sent)
                continue;
            const QMap<QString, QVariant> stored = incomingFields(db(), c.uuid);
            const OutgoingRow sent = message(c.uuid, address(port));
            for (const QString &field : messageFields)
                QCOMPARE(stored.value(field).toString(), sent.fields.value(field).toString());
            // One mark from the test plugin means processing ran exactly once for the one stored
            // copy.
            QCOMPARE(processedCount(db(), c.uuid), 1);
            // Delivered is not finished: that flag is not the daemon's.
            QCOMPARE(journalValue(db(), outbox, c.uuid, QStringLiteral("ПризнакЗавершенияОбработки")).toBool(),
                     c.finished.toBool());
        }
        daemon.destroy();
    }

    void sameMessageTwiceIsStoredOnceAndConfirmedTwice()
    {
        MailDaemon daemon;
        const int port = startDaemon(daemon);
        NetEngine client(NetEngine::ClientMode);
        QList<Command> answers;
        connect(&client, &NetEngine::processCommand, this, [&answers](const Command &c) { answers << c; });
        // The spy is attached before init so the started signal cannot be missed.
        QSignalSpy started(&client, &NetEngine::started);
        client.init({{NetEngine::paramClientName, QStringLiteral("Peer*")},
                     {NetEngine::paramServerName, serverName},
                     {NetEngine::paramServerAddress, QStringLiteral("127.0.0.1")},
                     {NetEngine::paramServerPort, port}});
        QVERIFY(started.wait(10000));

        const QString uuid = newUuid();
        const OutgoingRow row = message(uuid, address(port));
        Command cmd(client.getNetClientName(), serverName, QStringLiteral("0"), NetConstants::typeMSG,
                    MailConstants::cmdOutgoingMessage);
        const QStringList keys = {"pUuid", "pMN", "pMTN", "pMD", "pS", "pSA", "pR", "pRA"};
        for (int i = 0; i < keys.size(); ++i)
            cmd.AddArgument(keys.at(i), row.fields.value(messageFields.at(i)).toString());
        QVERIFY(client.sendCommand(cmd));
        // The same message with the same identifier under a new index: each copy must be confirmed
        // by its own index, while the row is stored only once.
        cmd.SetIndex(QStringLiteral("7"));
        QVERIFY(client.sendCommand(cmd));
        // A message without an identifier could never be matched: it is neither stored nor confirmed.
        Command anonymous(client.getNetClientName(), serverName, QStringLiteral("8"), NetConstants::typeMSG,
                          MailConstants::cmdOutgoingMessage);
        anonymous.AddArgument(QStringLiteral("pMN"), QStringLiteral("без идентификатора"));
        QVERIFY(client.sendCommand(anonymous));

        // Waits for two answers, then 500 ms more to show that no third one, for the message
        // without an identifier, follows.
        QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 2, 10000);
        QTest::qWait(500);
        QCOMPARE(answers.size(), 2);
        QStringList indexes;
        for (const Command &answer : answers) {
            QCOMPARE(answer.Cmd(), QStringLiteral("cOC"));
            QCOMPARE(answer.Sender(), serverName);
            QCOMPARE(answer.Receiver(), client.getNetClientName());
            QCOMPARE(answer.GetArgument(QStringLiteral("pUuid")).Value(), uuid);
            indexes << answer.Index();
        }
        // Answers come in send order, each echoing its own index: 0, then 7.
        QCOMPARE(indexes, QStringList({"0", "7"}));
        QCOMPARE(journalCount(db(), inbox, uuid), 1);
        QCOMPARE(processedCount(db(), uuid), 1);
        // No row was stored under an empty identifier.
        QCOMPARE(journalCount(db(), inbox, QString()), 0);
        client.exit();
        daemon.destroy();
    }

    // A message sent again (its confirmation lost) that reaches the daemon as the first thing after
    // the server ended the daemon's database session: answered at once and still stored once.
    void messageSentAgainAfterALostSessionIsStoredOnce()
    {
        if (!TestSupport::isPostgresRun())
            QSKIP("A session to end: PostgreSQL only");
        MailDaemon daemon;
        const int port = startDaemon(daemon);
        const QString uuid = newUuid();
        const OutgoingRow row = message(uuid, address(port));
        // The first send stores the row, so the inbox count is 1 before any session is ended.
        QCOMPARE(sendAsPeer(port, row), QStringLiteral("confirmed"));
        QCOMPARE(journalCount(db(), inbox, uuid), 1);
        // Two rounds: each ends the backend of the shared connection, so the next send is the
        // daemon's first database work on a session that is gone.
        for (int round = 0; round < 2; ++round) {
            // The filter names a single backend pid, so exactly one session must end.
            QCOMPARE(TestSupport::endSessions(QStringLiteral("pid = %1").arg(TestSupport::backendPid(db()))), 1);
            QCOMPARE(sendAsPeer(port, row), QStringLiteral("confirmed"));
        }
        QCOMPARE(journalCount(db(), inbox, uuid), 1);
        QCOMPARE(processedCount(db(), uuid), 1);
        daemon.destroy();
    }

    // The daemon's session ends inside the transaction that stores an incoming message (the
    // transaction is undone): the message is stored on the session opened again and confirmed at
    // once, not left for the sender to send again when its wait for a confirmation runs out.
    void aStoreCutByALostSessionIsMadeAgainAtOnce()
    {
        if (!TestSupport::isPostgresRun())
            QSKIP("A session to end: PostgreSQL only");
        // Schema-qualified, with the Cyrillic table name quoted, as the DDL below needs.
        const QString table = QStringLiteral("s_content.\"%1\"").arg(inbox);
        // Logs a failing statement together with its error and returns false, so the clean-up can
        // try every drop even when one fails.
        auto run = [](const QString &sql) {
            QSqlQuery q(db());
            const bool ok = q.exec(sql);
            if (!ok)
                qWarning().noquote() << sql << q.lastError().text();
            return ok;
        };
        // The first row stored ends the session that stores it, inside its transaction.
        QVERIFY(run(QStringLiteral("CREATE SEQUENCE s_content.vn_test_cut_once")));
        // The sequence counts the trigger's calls: only call 1 terminates its own backend and
        // sleeps, so the insert dies inside its transaction; call 2, the repeat on the new
        // session, passes.
        QVERIFY(run(QStringLiteral("CREATE FUNCTION s_content.vn_test_cut() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                                   "IF nextval('s_content.vn_test_cut_once') = 1 THEN "
                                   "PERFORM pg_terminate_backend(pg_backend_pid()); PERFORM pg_sleep(5); END IF; "
                                   "RETURN NEW; END $$")));
        // A BEFORE INSERT row trigger on the inbox fires on the daemon's own store of the message.
        QVERIFY(run(QStringLiteral("CREATE TRIGGER vn_test_cut BEFORE INSERT ON %1 FOR EACH ROW "
                                   "EXECUTE FUNCTION s_content.vn_test_cut()").arg(table)));
        // Runs on every exit from the test, failing or not; the trigger is dropped first because
        // it depends on the function.
        const auto drop = qScopeGuard([&] {
            run(QStringLiteral("DROP TRIGGER IF EXISTS vn_test_cut ON %1").arg(table));
            run(QStringLiteral("DROP FUNCTION IF EXISTS s_content.vn_test_cut()"));
            run(QStringLiteral("DROP SEQUENCE IF EXISTS s_content.vn_test_cut_once"));
        });
        MailDaemon daemon;
        const int port = startDaemon(daemon);
        const QString uuid = newUuid();
        // "confirmed" within the send's 10 s wait shows the store was repeated at once rather than
        // after a resend.
        QCOMPARE(sendAsPeer(port, message(uuid, address(port))), QStringLiteral("confirmed"));
        QSqlQuery cut(db());
        QVERIFY(cut.exec(QStringLiteral("SELECT last_value, is_called FROM s_content.vn_test_cut_once")) && cut.next());
        // is_called true with last_value 2 means the trigger ran exactly twice: the cut and one
        // repeat.
        QVERIFY2(cut.value(1).toBool() && cut.value(0).toInt() == 2, "the store was not cut and made again");
        QCOMPARE(journalCount(db(), inbox, uuid), 1);
        QCOMPARE(processedCount(db(), uuid), 1);
        daemon.destroy();
    }

    // A confirmation marks a row delivered only when the peer the message went to sends it,
    // for that message and on the connection that carried it.
    void confirmationIsTakenOnlyFromThePeerTheMessageWentTo()
    {
        Peer first(TestSupport::freePort());
        Peer second(TestSupport::freePort());
        QVERIFY(first.start());
        QVERIFY(second.start());
        const QString toFirst = newUuid();
        const QString toSecond = newUuid();
        // Both rows are written before the daemon starts, each naming its peer's port.
        QVERIFY(insertOutgoing(db(), message(toFirst, address(first.server.ServerPort()))));
        QVERIFY(insertOutgoing(db(), message(toSecond, address(second.server.ServerPort()))));
        MailDaemon daemon;
        const int port = startDaemon(daemon);
        // Each peer has received its message once before any confirmation is sent.
        QTRY_COMPARE_WITH_TIMEOUT(first.messages(toFirst).size(), 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(second.messages(toSecond).size(), 1, 10000);

        // A stranger connecting to the daemon's own server.
        NetEngine stranger(NetEngine::ClientMode);
        QSignalSpy started(&stranger, &NetEngine::started);
        stranger.init({{NetEngine::paramClientName, QStringLiteral("Stranger*")},
                       {NetEngine::paramServerName, serverName},
                       {NetEngine::paramServerAddress, QStringLiteral("127.0.0.1")},
                       {NetEngine::paramServerPort, port}});
        QVERIFY(started.wait(10000));
        // The receiver is the name the daemon's client used towards the first peer, so each
        // confirmation names a real client but arrives on the daemon's own server; neither may
        // mark a row.
        for (const QString &uuid : {toFirst, toSecond}) {
            Command forged(stranger.getNetClientName(), first.messages(toFirst).last().Sender(), QStringLiteral("0"),
                           NetConstants::typeMSG, MailConstants::cmdOutgoingConfirmation);
            forged.AddArgument(MailConstants::paramUuid, uuid);
            QVERIFY(stranger.sendCommand(forged));
        }
        // The first peer confirming what went to the second.
        QVERIFY(first.confirm(toFirst, toSecond));
        // Two more checks of the outbox: the taken rows are not taken again meanwhile.
        QTest::qWait(2500);
        // Neither the stranger's confirmations nor the first peer's mismatched one marked
        // anything.
        QVERIFY(!delivered(toFirst));
        QVERIFY(!delivered(toSecond));
        QCOMPARE(first.messages(toFirst).size(), 1);
        QCOMPARE(second.messages(toSecond).size(), 1);
        // Both clients stay open while their rows wait for a confirmation.
        QCOMPARE(daemon.getMailClientIds().size(), 2);

        // Now the first peer confirms its own message on its own connection.
        QVERIFY(first.confirm(toFirst, toFirst));
        QTRY_VERIFY_WITH_TIMEOUT(delivered(toFirst), 10000);
        QVERIFY(!delivered(toSecond));
        QVERIFY(second.confirm(toSecond, toSecond));
        QTRY_VERIFY_WITH_TIMEOUT(delivered(toSecond), 10000);
        // Once both rows are delivered, every client is dropped.
        QTRY_VERIFY_WITH_TIMEOUT(daemon.getMailClientIds().isEmpty(), 10000);
        stranger.exit();
        daemon.destroy();
    }

    // A peer that drops the connection after the message, or never confirms it, gets it again.
    void unconfirmedMessageIsSentAgain_data()
    {
        QTest::addColumn<bool>("dropConnection");
        QTest::newRow("peer drops the connection") << true;
        QTest::newRow("peer stays silent") << false;
    }
    void unconfirmedMessageIsSentAgain()
    {
        QFETCH(bool, dropConnection);
        Peer peer(TestSupport::freePort());
        QVERIFY(peer.start());
        const QString uuid = newUuid();
        // Runs after Peer's own handler, which was connected first in its constructor, so
        // messages() already counts the command just received.
        connect(&peer.server, &NetServer::ProcessCommandFromNetServer, this, [&peer, uuid, dropConnection]() {
            // On the first copy the restart is deferred with a zero timer so the server is not
            // stopped inside its own signal; in the silent case nothing is answered. The second
            // copy is confirmed either way.
            if (peer.messages(uuid).size() == 1 && dropConnection) {
                // Closes every connection; listens again on the same port.
                QTimer::singleShot(0, &peer.server, [&peer]() {
                    peer.server.Stop();
                    peer.server.Start();
                });
            } else if (peer.messages(uuid).size() == 2) {
                peer.confirm(uuid, uuid);
            }
        });
        QVERIFY(insertOutgoing(db(), message(uuid, address(peer.server.ServerPort()))));
        MailDaemon daemon;
        // A short confirmation timeout, so the silent case is sent again well within the 15 s
        // wait.
        daemon.setConfirmationTimeout(1000);
        startDaemon(daemon);
        QTRY_VERIFY_WITH_TIMEOUT(delivered(uuid), 15000);
        // Exactly two copies: the confirmation of the second stops any further sends.
        QCOMPARE(peer.messages(uuid).size(), 2);
        daemon.destroy();
    }

    // A message the journal cannot take is not confirmed, so its sender keeps it; it is stored
    // once the journal takes it again.
    void messageIsConfirmedOnlyOnceStored()
    {
        const QString uuid = newUuid();
        QVERIFY(insertOutgoing(db(), message(uuid, QStringLiteral("127.0.0.1"))));
        // Under the other name the inbox table cannot be found, so every store fails and no
        // confirmation may be sent.
        QVERIFY(renameJournal(db(), inbox, QStringLiteral("ЖурналВходящихСообщенийЗакрыт")));
        MailDaemon daemon;
        daemon.setConfirmationTimeout(800);
        // The address names no port: the daemon's own port from the option.
        startDaemon(daemon);
        // About 3 s with an 800 confirmation timeout leaves room for several unconfirmed attempts,
        // none of which may mark the row.
        QTest::qWait(3000);
        QVERIFY(!delivered(uuid));
        QVERIFY(renameJournal(db(), QStringLiteral("ЖурналВходящихСообщенийЗакрыт"), inbox));
        QTRY_VERIFY_WITH_TIMEOUT(delivered(uuid), 15000);
        // One stored copy, although the message was sent several times.
        QCOMPARE(journalCount(db(), inbox, uuid), 1);
        QCOMPARE(processedCount(db(), uuid), 1);
        daemon.destroy();
    }

    // Who this installation is and whom it knows come from the settings alone.
    void takesOnlyMessagesForItFromInstallationsItKnows_data()
    {
        // settings false keeps the group removed, so the installation has no name. receiverHost is
        // only the host part of the recipient address, whose port is always the daemon's. refusal
        // is text the logged refusal must contain, empty when the message must be stored.
        QTest::addColumn<bool>("settings");
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QString>("senderAddress");
        QTest::addColumn<QString>("receiver");
        QTest::addColumn<QString>("receiverHost");
        QTest::addColumn<QString>("refusal");
        const QString here = QStringLiteral("127.0.0.1");
        QTest::newRow("from a known installation") << true << "КБ Орион" << "127.0.0.1:4100" << "НИИ Прибор" << here << "";
        QTest::newRow("another port of the sender") << true << "КБ Орион" << "127.0.0.1:9999" << "НИИ Прибор" << here << "";
        // Known by a host name: the source is matched against the addresses the name stands for.
        QTest::newRow("sender known by a host name") << true << "Станция" << "localhost:3104" << "НИИ Прибор" << here << "";
        QTest::newRow("receiver named by a host name of this machine")
            << true << "КБ Орион" << "127.0.0.1" << "НИИ Прибор" << "localhost" << "";
        // A message to itself passes as long as it comes from this machine.
        QTest::newRow("to itself") << true << "НИИ Прибор" << "127.0.0.1" << "НИИ Прибор" << here << "";
        QTest::newRow("no name in the settings") << false << "НИИ Прибор" << "127.0.0.1" << "НИИ Прибор" << here
                                                 << "has no name yet";
        // The name is known, but the settings place it elsewhere while the message came over
        // loopback, so the refusal names the actual source.
        QTest::newRow("forged: a known installation elsewhere")
            << true << "ОКБ Дальнее" << "198.51.100.20:3104" << "НИИ Прибор" << here << "came from 127.0.0.1";
        // The name is known, but not at the address the message gives.
        QTest::newRow("forged: a known name at another address")
            << true << "КБ Орион" << "198.51.100.21" << "НИИ Прибор" << here << "no installation this one knows";
        // The demo data's outgoing journal sends as "НИИ Прибор" to "КБ Орион" at 192.0.2.7.
        QTest::newRow("forged: a receiver of the journal, at its address")
            << true << "КБ Орион" << "192.0.2.7" << "НИИ Прибор" << here << "no installation this one knows";
        QTest::newRow("unknown sender") << true << "Чужой" << "127.0.0.1" << "НИИ Прибор" << here
                                        << "no installation this one knows";
        QTest::newRow("addressed to another installation")
            << true << "КБ Орион" << "127.0.0.1:4100" << "КБ Орион" << here << "not to this installation";
        QTest::newRow("addressed to another machine")
            << true << "КБ Орион" << "127.0.0.1:4100" << "НИИ Прибор" << "198.51.100.20" << "no address of this installation";
    }
    void takesOnlyMessagesForItFromInstallationsItKnows()
    {
        QFETCH(bool, settings);
        QFETCH(QString, sender);
        QFETCH(QString, senderAddress);
        QFETCH(QString, receiver);
        QFETCH(QString, receiverHost);
        QFETCH(QString, refusal);
        ProgramSettings stored;
        // Removed and synced before writing, so a case without settings really has none.
        stored.remove(QStringLiteral("MailDaemon"));
        stored.sync();
        if (settings)
            writeInstallationSettings({{"КБ Орион", "127.0.0.1:4100"},
                                       {"ОКБ Дальнее", "198.51.100.20:3104"},
                                       {"Станция", "localhost:3104"}});

        MailDaemon daemon;
        const int port = startDaemon(daemon);
        const QString uuid = newUuid();
        // The host under test with the daemon's own port, so the message reaches this daemon
        // whatever host it names.
        OutgoingRow row = message(uuid, QStringLiteral("%1:%2").arg(receiverHost).arg(port));
        row.fields.insert(QStringLiteral("Отправитель"), sender);
        row.fields.insert(QStringLiteral("СетевойAдресОтправителя"), senderAddress);
        row.fields.insert(QStringLiteral("Получатель"), receiver);
        const QString outcome = sendAsPeer(port, row);
        if (refusal.isEmpty()) {
            QCOMPARE(outcome, QStringLiteral("confirmed"));
            QCOMPARE(journalCount(db(), inbox, uuid), 1);
            QCOMPARE(incomingFields(db(), uuid).value(QStringLiteral("Отправитель")).toString(), sender);
        } else {
            // Logged with the reason, neither stored nor confirmed.
            QVERIFY2(outcome.contains(uuid) && outcome.contains(refusal), qPrintable(outcome));
            QCOMPARE(journalCount(db(), inbox, uuid), 0);
        }
        daemon.destroy();
        // After destroy the daemon no longer holds a server.
        QVERIFY(daemon.getMailServer() == nullptr);
        stored.remove(QStringLiteral("MailDaemon"));
    }

    // A row of the outgoing journal, which any user may write through the record services,
    // trusts nobody: neither its receiver as a sender nor its sender as this installation.
    void outgoingRowsMakeNobodyTrusted_data()
    {
        // writer is the login that writes an outbox row naming an unknown receiver and a made-up
        // sender; the message then tries to use one of those names as an identity.
        QTest::addColumn<QString>("writer");
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QString>("receiver");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("a user's receiver as a sender")
            << "kuznetsova" << "Чужой" << "НИИ Прибор" << "no installation this one knows";
        QTest::newRow("the administrator's receiver as a sender")
            << "demo" << "Чужой" << "НИИ Прибор" << "no installation this one knows";
        QTest::newRow("a user's sender as this installation")
            << "kuznetsova" << "КБ Орион" << "Подставное имя" << "not to this installation";
        QTest::newRow("a known installation to this one") << "kuznetsova" << "КБ Орион" << "НИИ Прибор" << "";
    }
    void outgoingRowsMakeNobodyTrusted()
    {
        QFETCH(QString, writer);
        QFETCH(QString, sender);
        QFETCH(QString, receiver);
        QFETCH(QString, refusal);
        // The row, written as the user would in the journal's card: already delivered, so that
        // nobody dials it.
        QVERIFY(demo.connectUser(writer));
        // Writes through the record services as that login, the same path a user's card takes.
        ObjectDataUnit *journal = records->getContentDataUnit(
            objectHelper->getObjectByAlias(outbox, ObjectHelper::ObjectInfo(MetabaseConstants::dictTable, 0),
                                           ObjectHelper::ObjectInfo(MetabaseConstants::dictTables, 0)),
            {}, {});
        QVERIFY(journal);
        const QString rowUuid = newUuid();
        const QList<FieldInfo> fields = {
            FieldInfo(QStringLiteral("УУИДСообщения"), rowUuid, QString(), QString()),
            FieldInfo(QStringLiteral("Отправитель"), QStringLiteral("Подставное имя"), QString(), QString()),
            FieldInfo(QStringLiteral("СетевойAдресОтправителя"), QStringLiteral("127.0.0.1"), QString(), QString()),
            FieldInfo(QStringLiteral("Получатель"), QStringLiteral("Чужой"), QString(), QString()),
            FieldInfo(QStringLiteral("СетевойAдресПолучателя"), QStringLiteral("127.0.0.1:1"), QString(), QString()),
            FieldInfo(QStringLiteral("ПризнакДоставки"), true, QString(), QString())};
        quint64 id = 0;
        const ObjectOperationResult written = records->insertObject(journal->getDataPurpose(), id, fields);
        // The data unit is released before switching back to the demo login.
        records->deleteObjectDataUnit(journal);
        // Switching back before the check, so a failed write still leaves the demo login connected
        // for the rest of the case.
        QVERIFY(demo.connectUser(DemoDatabase::demoLogin));
        QVERIFY2(written.isSuccess(), qPrintable(written.message() + QLatin1Char(' ') + written.further()));
        // The outbox now holds the unknown name as a receiver; if outbox rows counted as known
        // installations, the first two cases would be accepted.
        QCOMPARE(journalValue(db(), outbox, rowUuid, QStringLiteral("Получатель")).toString(), QStringLiteral("Чужой"));

        MailDaemon daemon;
        const int port = startDaemon(daemon);
        const QString uuid = newUuid();
        OutgoingRow row = message(uuid, address(port));
        row.fields.insert(QStringLiteral("Отправитель"), sender);
        row.fields.insert(QStringLiteral("СетевойAдресОтправителя"), QStringLiteral("127.0.0.1"));
        row.fields.insert(QStringLiteral("Получатель"), receiver);
        const QString outcome = sendAsPeer(port, row);
        if (refusal.isEmpty()) {
            QCOMPARE(outcome, QStringLiteral("confirmed"));
            QCOMPARE(journalCount(db(), inbox, uuid), 1);
        } else {
            QVERIFY2(outcome.contains(uuid) && outcome.contains(refusal), qPrintable(outcome));
            QCOMPARE(journalCount(db(), inbox, uuid), 0);
        }
        daemon.destroy();
        // The written row stays in the outbox, so it is settled again before later tests start
        // daemons.
        QVERIFY(settleOutbox(db()));
    }

    // A burst of messages that name their hosts by name costs one look-up of each name, not one
    // per message; every message is still decided on the addresses the name stands for.
    void hostNamesAreLookedUpOnceForABurst()
    {
        // Only one known installation, and it is given by host name.
        writeInstallationSettings({{"Станция", "localhost:3104"}});
        // Checked without any daemon; each verdict comes back through the callback, empty when the
        // message is taken.
        MailInstallations installations;
        QStringList outcomes;
        const int burst = 20;
        for (int i = 0; i < burst; ++i) {
            Command cmd(QStringLiteral("Peer"), serverName, QStringLiteral("0"), NetConstants::typeMSG,
                        MailConstants::cmdOutgoingMessage);
            cmd.AddArgument(MailConstants::paramUuid, newUuid());
            cmd.AddArgument(MailConstants::paramSender, QStringLiteral("Станция"));
            cmd.AddArgument(MailConstants::paramSenderAddress, QStringLiteral("localhost:3104"));
            cmd.AddArgument(MailConstants::paramReceiver, QStringLiteral("НИИ Прибор"));
            // The host names in the sender and recipient addresses differ only in case, yet the
            // lookup count must stay at 1.
            cmd.AddArgument(MailConstants::paramReceiverAddress, QStringLiteral("LOCALHOST:4100"));
            // Odd i come from loopback and even i from a foreign address: 10 of each.
            cmd.SetReceivedInfo(i % 2 ? QHostAddress(QStringLiteral("127.0.0.1")) : QHostAddress(QStringLiteral("198.51.100.9")),
                                false);
            installations.check(cmd, [&outcomes](const QString &refusal) { outcomes << refusal; });
        }
        // Verdicts may arrive after check returns, so the test waits for all 20.
        QTRY_COMPARE_WITH_TIMEOUT(outcomes.size(), burst, 10000);
        QCOMPARE(installations.hostLookups(), 1);
        // Half came from this machine, where the name points; the others from elsewhere.
        QCOMPARE(outcomes.count(QString()), burst / 2);
        QCOMPARE(outcomes.filter(QStringLiteral("came from 198.51.100.9")).size(), burst / 2);
    }

    // A message that names this installation as its sender is taken only from this machine or
    // from an address the settings give this installation; the address it gives for itself
    // counts for nothing more. Other peers are held to their own address, as before.
    void selfNamedSenderIsTakenOnlyFromHere_data()
    {
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QString>("senderAddress");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("refusal");
        const QString self = QStringLiteral("НИИ Прибор");
        QTest::newRow("itself from a foreign host giving its own address")
            << self << "198.51.100.66" << "198.51.100.66" << "neither this machine nor one of [MailDaemon] installationAddresses";
        QTest::newRow("itself from a foreign host giving a listed address")
            << self << "198.51.100.5:3104" << "198.51.100.66" << "neither this machine nor one of [MailDaemon] installationAddresses";
        QTest::newRow("itself from loopback") << self << "127.0.0.1" << "127.0.0.1" << "";
        // An IPv4-mapped IPv6 source still counts as this machine.
        QTest::newRow("itself from loopback through IPv6") << self << "127.0.0.1:3104" << "::ffff:127.0.0.1" << "";
        QTest::newRow("itself from a listed address") << self << "198.51.100.5:3104" << "198.51.100.5" << "";
        // From a listed address the message still has to match the address it gives for itself.
        QTest::newRow("itself from a listed address giving another one")
            << self << "198.51.100.66" << "198.51.100.5" << "came from 198.51.100.5";
        QTest::newRow("a known peer from its address") << "ОКБ Дальнее" << "198.51.100.20:3104" << "198.51.100.20" << "";
        QTest::newRow("a known peer from elsewhere")
            << "ОКБ Дальнее" << "198.51.100.20:3104" << "198.51.100.66" << "came from 198.51.100.66";
        // A listed address of this installation does not stand in for another peer's own address.
        QTest::newRow("a known peer from a listed address of this installation")
            << "ОКБ Дальнее" << "198.51.100.20:3104" << "198.51.100.5" << "came from 198.51.100.5";
    }
    void selfNamedSenderIsTakenOnlyFromHere()
    {
        QFETCH(QString, sender);
        QFETCH(QString, senderAddress);
        QFETCH(QString, source);
        QFETCH(QString, refusal);
        ProgramSettings stored;
        // The last argument lists the addresses of this installation itself.
        writeIdentity(stored, QStringLiteral("НИИ Прибор"), {{"ОКБ Дальнее", "198.51.100.20:3104"}},
                      {QStringLiteral("198.51.100.5:3104")});
        MailInstallations installations;
        Command cmd(QStringLiteral("Peer"), serverName, QStringLiteral("0"), NetConstants::typeMSG,
                    MailConstants::cmdOutgoingMessage);
        cmd.AddArgument(MailConstants::paramUuid, newUuid());
        cmd.AddArgument(MailConstants::paramSender, sender);
        cmd.AddArgument(MailConstants::paramSenderAddress, senderAddress);
        cmd.AddArgument(MailConstants::paramReceiver, QStringLiteral("НИИ Прибор"));
        cmd.AddArgument(MailConstants::paramReceiverAddress, QStringLiteral("198.51.100.5:3104"));
        cmd.SetReceivedInfo(QHostAddress(source), false);
        QStringList outcomes;
        installations.check(cmd, [&outcomes](const QString &refusal) { outcomes << refusal; });
        QTRY_COMPARE_WITH_TIMEOUT(outcomes.size(), 1, 5000);
        if (refusal.isEmpty())
            QCOMPARE(outcomes.first(), QString());
        else
            QVERIFY2(outcomes.first().contains(refusal), qPrintable(outcomes.first()));
    }

    // A row to an address reserved for documentation (the demo data's) is never dialled.
    void documentationAddressesAreNotDialled()
    {
        const QString uuid = newUuid();
        // An address from the range reserved for documentation, so the row must be skipped rather
        // than dialled.
        QVERIFY(insertOutgoing(db(), message(uuid, QStringLiteral("192.0.2.7:3104"))));
        // Captured before the daemon starts so the skip line is seen.
        LogLines log;
        MailDaemon daemon;
        startDaemon(daemon);
        QTest::qWait(2500);
        // No client was opened for the row during the pause.
        QVERIFY(daemon.getMailClientIds().isEmpty());
        QVERIFY(!delivered(uuid));
        QStringList lines = log.lines.filter(QStringLiteral("reserved for documentation"));
        // Logged exactly once despite the repeated outbox checks, and the line names the row.
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines.first().contains(uuid));
        daemon.destroy();
        QVERIFY(settleOutbox(db()));
    }

    // Without a plugin for "ProcessIncomingMessage" a message is still stored and confirmed,
    // and the log says plainly that nothing processed it.
    void messageWithoutProcedurePluginIsStoredAndLogged()
    {
        QTemporaryDir dir;
        const QString logPath = dir.filePath(QStringLiteral("daemon.log"));
        // The daemon's log goes to a file so the plugin loader's message can be read after the
        // daemon is gone.
        setLogFileName(logPath, 1, 1000000);
        const QString uuid = newUuid();
        {
            // While this loader, with nothing loaded, lives, nothing serves the procedure, as the
            // processedCount of 0 below expects.
            PluginLoader withoutPlugins;
            QVERIFY(insertOutgoing(db(), message(uuid, QStringLiteral("127.0.0.1"))));
            MailDaemon daemon;
            startDaemon(daemon);
            QTRY_VERIFY_WITH_TIMEOUT(delivered(uuid), 15000);
            // Destroyed inside the block, so the daemon has stopped before the empty loader goes
            // away.
            daemon.destroy();
        }
        // Points logging away from the file before it is read.
        setLogFileName(QString(), 1, 1000000);
        QCOMPARE(journalCount(db(), inbox, uuid), 1);
        // Stored and delivered, but not processed: the row has no mark.
        QCOMPARE(processedCount(db(), uuid), 0);
        QFile log(logPath);
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(log.readAll());
        QVERIFY2(text.contains(QStringLiteral("PluginLoader::No plugin serves the procedure ProcessIncomingMessage")),
                 qPrintable(text));
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, whose event loop the network
// engines, timers and waits need.
QTEST_GUILESS_MAIN(MailDaemonTest)
#include "tst_maildaemon.moc"
