// The demo database that tests of the records layer start from.
#include <QTest>
#include <QSqlQuery>

#include "dbutils.h"
#include "demodatabase.h"
#include "testsupport.h"

class DemoDatabaseTest : public QObject
{
    Q_OBJECT
    DemoDatabase demo;
private slots:
    void initTestCase()
    {
        if (TestSupport::isPostgresRun())
            VN_REQUIRE_POSTGRES();
        QVERIFY2(demo.setUp(QStringLiteral("demodatabase")), qPrintable(demo.errorString()));
    }
    void demoUserIsCurrentWithItsId()
    {
        QVERIFY(dbUtils->currentUser().id != 0);
        QCOMPARE(dbUtils->currentUser().userName, DemoDatabase::demoLogin);
    }
    void anotherUserCanLogIn()
    {
        const quint64 demoId = dbUtils->currentUser().id;
        QVERIFY2(demo.connectUser(QStringLiteral("petrova")), qPrintable(demo.errorString()));
        QVERIFY(dbUtils->currentUser().id != demoId);
        QVERIFY(demo.connectUser(DemoDatabase::demoLogin));
    }
    void contractsAreThere()
    {
        QSqlQuery q;
        QVERIFY(dbUtils->execQuery(QStringLiteral("SELECT COUNT(*) FROM s_content.\"ДоговорныеДокументы\""), q));
        QVERIFY(q.next());
        QVERIFY(q.value(0).toInt() > 3);
    }
    // The schema-only form, which benchmarks fill themselves: the tables are there and empty,
    // nobody is logged in, and the set-up is torn down as the full one is.
    void schemaOnlyHasEmptyTables()
    {
        demo.tearDown();
        DemoDatabase empty;
        QVERIFY2(empty.setUpSchema(QStringLiteral("demodatabase_schema")), qPrintable(empty.errorString()));
        QCOMPARE(dbUtils->currentUser().id, quint64(0));
        QSqlQuery q;
        QVERIFY(dbUtils->execQuery(QStringLiteral("SELECT COUNT(*) FROM s_content.\"ДоговорныеДокументы\""), q));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 0);
        empty.tearDown();
        QVERIFY(!dbUtils);
    }
};

QTEST_GUILESS_MAIN(DemoDatabaseTest)
#include "tst_demodatabase.moc"
