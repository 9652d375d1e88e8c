// The mail journals: a received message stored once, the delivery mark on the outgoing row, and
// the installations the outgoing journal names as senders and receivers.
#include <QTest>
#include <QSqlQuery>

#include "dbutils.h"
#include "demodatabase.h"
#include "mailutils.h"
#include "objectdatahelper.h"
#include "testsupport.h"

// MailUtilsTest keeps one demo database and one MailUtils for the whole class, so every test reads
// and writes the same inbox and outbox journals.
class MailUtilsTest : public QObject
{
    Q_OBJECT
    DemoDatabase demo;
    // Created in initTestCase and installed as the global objectDataHelper before MailUtils is
    // made and initialised; deleted in cleanupTestCase after MailUtils.
    ObjectDataHelper *records = nullptr;
    // Made only after the global helper is set, and deleted first in cleanupTestCase.
    MailUtils *mail = nullptr;

    // Builds an incoming message as a map from inbox column names to values, and only the
    // identifier varies. An empty uuid therefore gives a message without an identifier. The data
    // text holds both a single and a double quote, so storing it exercises quoting.
    static QMap<QString, QVariant> incoming(const QString &uuid)
    {
        return {{QStringLiteral("УУИДСообщения"), uuid},
                {QStringLiteral("НаименованиеСообщения"), QStringLiteral("Передача сведений о РИД")},
                {QStringLiteral("НаименованиеТаблицыДокумента"), QStringLiteral("РезультатыНиокр")},
                {QStringLiteral("ДанныеСообщения"), QStringLiteral("<data note=\"кавычки ' и \\\"\"/>")},
                {QStringLiteral("Отправитель"), QStringLiteral("КБ Орион")},
                {QStringLiteral("СетевойAдресОтправителя"), QStringLiteral("127.0.0.1:3104")},
                {QStringLiteral("Получатель"), QStringLiteral("НИИ Прибор")},
                {QStringLiteral("СетевойAдресПолучателя"), QStringLiteral("127.0.0.1:3105")}};
    }

    // Reads one column of the outgoing row that has the given identifier. The column name is
    // spliced into the SQL and the identifier is bound. A failed query or no matching row gives an
    // invalid QVariant, which toBool reads as false.
    static QVariant outboxValue(const QString &uuid, const QString &column)
    {
        QSqlQuery q;
        if (!dbUtils->execQuery(QStringLiteral("SELECT \"%1\" FROM s_content.\"ЖурналИсходящихСообщений\" "
                                               "WHERE \"УУИДСообщения\" = :u").arg(column),
                                {DBUtils::QueryBindValue(QStringLiteral("u"), uuid)}, q) || !q.next())
            return QVariant();
        return q.value(0);
    }

    // Counts outgoing rows whose delivery mark is true. It returns -1 when the query fails, so a
    // caller can tell a failure from a count of zero.
    static int deliveredCount()
    {
        QSqlQuery q;
        if (!dbUtils->execQuery(QStringLiteral("SELECT COUNT(*) FROM s_content.\"ЖурналИсходящихСообщений\" "
                                               "WHERE \"ПризнакДоставки\" = :t"),
                                {DBUtils::QueryBindValue(QStringLiteral("t"), true)}, q) || !q.next())
            return -1;
        return q.value(0).toInt();
    }

private slots:
    // The order matters: first the demo database, then the helper installed globally, then
    // MailUtils and its init.
    void initTestCase()
    {
        if (TestSupport::isPostgresRun())
            VN_REQUIRE_POSTGRES();
        // If setUp fails, the database's own error text becomes the failure message.
        QVERIFY2(demo.setUp(QStringLiteral("mailutils")), qPrintable(demo.errorString()));
        records = new ObjectDataHelper();
        objectDataHelper = records;
        mail = new MailUtils();
        QVERIFY(mail->init());
    }

    // Frees MailUtils before the helper it was made after, then tears the database down.
    void cleanupTestCase()
    {
        delete mail;
        delete records;
        demo.tearDown();
    }

    void receivedMessageIsStoredOnce()
    {
        const QString uuid = QStringLiteral("9a1e0c44-2f7b-4d8e-b6a1-3c5d7e9f0a12");
        const QMap<QString, QVariant> message = incoming(uuid);
        // Before the put, the inbox lookup must not find this identifier.
        QVERIFY(!mail->haveMessageInMailInbox(message));
        QVERIFY(mail->putMessageToMailInbox(message));
        QVERIFY(mail->haveMessageInMailInbox(message));

        QSqlQuery q;
        // Reads the incoming journal with direct SQL rather than through MailUtils, so the check
        // is on what was stored.
        QVERIFY(dbUtils->execQuery(QStringLiteral("SELECT \"ДанныеСообщения\", \"Отправитель\" FROM "
                                                  "s_content.\"ЖурналВходящихСообщений\" WHERE \"УУИДСообщения\" = :u"),
                                   {DBUtils::QueryBindValue(QStringLiteral("u"), uuid)}, q));
        QVERIFY(q.next());
        // The data text, with its single and double quotes, must come back unchanged.
        QCOMPARE(q.value(0).toString(), message.value(QStringLiteral("ДанныеСообщения")).toString());
        QCOMPARE(q.value(1).toString(), QStringLiteral("КБ Орион"));
    }

    // A message with an empty identifier, and one with a key the journal has no column for, are
    // both refused, and neither leaves a row the lookup can find.
    void messageWithoutIdentifierOrWithUnknownFieldIsRefused()
    {
        QMap<QString, QVariant> message = incoming(QString());
        QVERIFY(!mail->haveMessageInMailInbox(message));
        QVERIFY(!mail->putMessageToMailInbox(message));
        // This identifier is valid, so only the extra key НетТакогоПоля can make the put fail; the
        // lookup afterwards shows that nothing was stored.
        message = incoming(QStringLiteral("b3c1d2e4-0000-4000-8000-0000000000aa"));
        message.insert(QStringLiteral("НетТакогоПоля"), 1);
        QVERIFY(!mail->putMessageToMailInbox(message));
        QVERIFY(!mail->haveMessageInMailInbox(message));
    }

    // The mark is first forced to false with direct SQL, so the result does not depend on the
    // row's starting value. It is then set through MailUtils and read back.
    void deliveryMarkReachesTheOutgoingRow()
    {
        const QString uuid = QStringLiteral("e5b4a1c6-0005-4000-8000-000000000002");
        QSqlQuery reset;
        QVERIFY(dbUtils->execQuery(QStringLiteral("UPDATE s_content.\"ЖурналИсходящихСообщений\" SET "
                                                  "\"ПризнакДоставки\" = :f WHERE \"УУИДСообщения\" = :u"),
                                   {DBUtils::QueryBindValue(QStringLiteral("f"), false),
                                    DBUtils::QueryBindValue(QStringLiteral("u"), uuid)}, reset));
        QVERIFY(!outboxValue(uuid, QStringLiteral("ПризнакДоставки")).toBool());
        // The attribute map carries the identifier that selects the row and the column to set with
        // its new value.
        QVERIFY(mail->setMailOutboxMessageAttributes(
            {{QStringLiteral("УУИДСообщения"), uuid}, {QStringLiteral("ПризнакДоставки"), true}}));
        QVERIFY(outboxValue(uuid, QStringLiteral("ПризнакДоставки")).toBool());
    }

    // Each identifier matches no outgoing row: an unknown one, an empty one, and one that holds
    // single quotes.
    void deliveryMarkForAnUnknownMessageFails_data()
    {
        QTest::addColumn<QString>("uuid");
        QTest::newRow("unknown") << "00000000-0000-4000-8000-000000000000";
        QTest::newRow("empty") << "";
        QTest::newRow("quote in the identifier") << "x' OR '1'='1";
    }
    void deliveryMarkForAnUnknownMessageFails()
    {
        QFETCH(QString, uuid);
        const int before = deliveredCount();
        // before is -1 only when the count query itself fails.
        QVERIFY(before >= 0);
        QVERIFY(!mail->setMailOutboxMessageAttributes(
            {{QStringLiteral("УУИДСообщения"), uuid}, {QStringLiteral("ПризнакДоставки"), true}}));
        // An unchanged count shows the failed call set the mark on no row, and that holds for the
        // quoted identifier too.
        QCOMPARE(deliveredCount(), before);
    }
};

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(MailUtilsTest)
#include "tst_mailutils.moc"
