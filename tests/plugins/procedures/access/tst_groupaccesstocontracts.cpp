// The group access rows of a contract: a head contract gets the groups of the user who writes
// it, a contract under another one its parent's groups; only missing rows are added.
#include <QTest>

#include "accesstestsupport.h"
#include "objectinfoproperty.h"
#include "testsupport.h"

using namespace AccessTest;

namespace {
// The procedure every case runs, through runProcedure with objectInfo (the contract) and
// parentObjectInfo (the contracts table).
const QString procedure = QStringLiteral("WriteToGroupAccessToContracts");
const QString accessRegister = QStringLiteral("ДоступГруппКДоговорам");
const QString contracts = QStringLiteral("ДоговорныеДокументы");
const QString members = QStringLiteral("ПользователиГруппы");
}

// All cases share the one bed built in initTestCase, so each case must leave the demo groups as it
// found them; addedMembers holds the membership rows the current data row inserted, for cleanup to
// delete.
class GroupAccessToContractsTest : public QObject
{
    Q_OBJECT
private:
    PluginTestBed bed;
    QList<quint64> addedMembers;

    // Both properties are always passed here; nothingHappens builds the list by hand so it can
    // drop one of them or change the operation.
    static void run(quint64 contract, const QString &operation = MetabaseConstants::operationGET)
    {
        runProcedure(procedure, operation,
                     {new ObjectInfoProperty(MetabaseConstants::objectInfo, PluginTestBed::item(contract)),
                      new ObjectInfoProperty(MetabaseConstants::parentObjectInfo, PluginTestBed::table(contracts))});
    }
    // The Группа values of the register rows whose Контракт is the given id. Callers compare them
    // joined and unsorted, so the expectations fix order too: in "rows added by hand stay" the row
    // written by hand (2) comes before the one the run adds (1).
    static QList<quint64> groupsOf(quint64 contract)
    {
        return registerNumbers(accessRegister, QStringLiteral("Группа"),
                               {QStringLiteral("%1.Контракт = %2").arg(accessRegister).arg(contract)});
    }
    // A parent of 0 leaves the parent field out, which makes a head contract; the number text
    // carries the parent, e.g. parent 6 gives "Г-6".
    static quint64 newContract(quint64 parent)
    {
        QVariantMap values{{QStringLiteral("НомерКонтракта"), QStringLiteral("Г-%1").arg(parent)}};
        if (parent)
            values.insert(QStringLiteral("ИдентификаторРодительскойЗаписи"), parent);
        return PluginTestBed::insert(contracts, values);
    }

private slots:
    void initTestCase()
    {
        if (TestSupport::isPostgresRun())
            VN_REQUIRE_POSTGRES();
        // The setup name picks this test's database; on failure its errorString is printed.
        QVERIFY2(bed.setUp(QStringLiteral("groupaccesstocontracts")), qPrintable(bed.errorString()));
    }
    void cleanupTestCase() { bed.tearDown(); }
    // Runs after every data row, so membership rows from one case never change the groups of the
    // next.
    void cleanup()
    {
        // Group members are the administrator's to change.
        QVERIFY(bed.demo.connectUser(QStringLiteral("demo")));
        for (quint64 id : qAsConst(addedMembers))
            deleteRow(PluginTestBed::table(members), id);
        // Cleared so that the next case does not try to delete the same rows again.
        addedMembers.clear();
    }

    // The demo groups: 1 ("Договорной отдел": demo, ivanov) and 2 ("Патентный отдел": petrova,
    // sidorov); contract 6 has a row for group 2, contract 2 none. memberships adds
    // "group:user" rows for the case; parent is the new contract's parent (0: a head contract);
    // byHand are rows the register held for it before.
    void rowsForTheUserOrTheParent_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QStringList>("memberships");
        QTest::addColumn<quint64>("parent");
        QTest::addColumn<QString>("byHand");
        QTest::addColumn<QString>("expected");
        // "2:2" puts user 2 into group 2 as well as group 1, so the head contract gets both, group
        // 1 first.
        QTest::newRow("head contract of a user in two groups")
            << "ivanov" << QStringList{"2:2"} << quint64(0) << "" << "1,2";
        // "1:2" enters the user in group 1 a second time; the result is still one row for group 1.
        QTest::newRow("user entered twice in one group") << "ivanov" << QStringList{"1:2"} << quint64(0) << "" << "1";
        QTest::newRow("user in no group") << "kuznetsova" << QStringList() << quint64(0) << "" << "";
        // Contract 6 has a row for group 2 only, so its child gets 2 and not ivanov's group 1.
        QTest::newRow("child takes its parent's groups, not the user's")
            << "ivanov" << QStringList() << quint64(6) << "" << "2";
        QTest::newRow("child of a parent without rows") << "ivanov" << QStringList() << quint64(2) << "" << "";
        QTest::newRow("rows added by hand stay") << "demo" << QStringList() << quint64(0) << "2" << "2,1";
        // The contract's only row is for group 2, which ivanov is not in, so the run adds nothing
        // and the list stays "2".
        QTest::newRow("a contract hidden from the user gets none of her groups")
            << "ivanov" << QStringList() << quint64(0) << "2" << "2";
        QTest::newRow("row already there is not written again") << "ivanov" << QStringList() << quint64(0) << "1" << "1";
    }
    void rowsForTheUserOrTheParent()
    {
        QFETCH(QString, login);
        QFETCH(QStringList, memberships);
        QFETCH(quint64, parent);
        QFETCH(QString, byHand);
        QFETCH(QString, expected);
        // Before the colon is the group (Ссылка), after it the user (Пользователь).
        for (const QString &m : memberships) {
            addedMembers << PluginTestBed::insert(members, {{QStringLiteral("Ссылка"), m.section(':', 0, 0).toULongLong()},
                                                            {QStringLiteral("Пользователь"), m.section(':', 1, 1).toULongLong()}});
            // If this fails, the rows inserted so far are already in addedMembers, so cleanup
            // still removes them.
            QVERIFY(addedMembers.last());
        }
        const quint64 contract = newContract(parent);
        QVERIFY(contract);
        // The rows written by hand go in before the session switches to login.
        for (quint64 group : numbers(byHand))
            QVERIFY(insertRow(registerTable(accessRegister),
                              {{QStringLiteral("Группа"), group}, {QStringLiteral("Контракт"), contract}}));
        // Taken before the runs; the last check shows the procedure never changes the parent's
        // rows. For a head contract this reads rows with Контракт = 0.
        const QString parentRows = joined(groupsOf(parent));
        QVERIFY(bed.demo.connectUser(login));

        run(contract);
        QCOMPARE(joined(groupsOf(contract)), expected);
        // A second run must give the same list: only missing rows are written.
        run(contract);
        QCOMPARE(joined(groupsOf(contract)), expected);
        QCOMPARE(joined(groupsOf(parent)), parentRows);
    }

    // POST and PUT with both properties, and GET with one of the two properties left out; none of
    // these may write.
    void nothingHappens_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("withObject");
        QTest::addColumn<bool>("withParent");
        QTest::newRow("POST") << "POST" << true << true;
        QTest::newRow("PUT") << "PUT" << true << true;
        QTest::newRow("no parentObjectInfo") << "GET" << true << false;
        QTest::newRow("no objectInfo") << "GET" << false << true;
    }
    void nothingHappens()
    {
        QFETCH(QString, operation);
        QFETCH(bool, withObject);
        QFETCH(bool, withParent);
        const quint64 contract = newContract(0);
        QList<ObjectProperty *> properties;
        if (withObject)
            properties << new ObjectInfoProperty(MetabaseConstants::objectInfo, PluginTestBed::item(contract));
        if (withParent)
            properties << new ObjectInfoProperty(MetabaseConstants::parentObjectInfo, PluginTestBed::table(contracts));
        runProcedure(procedure, operation, properties);
        QVERIFY(groupsOf(contract).isEmpty());
        // Beyond writing no row, the run leaves nothing in the bed's recorder.
        QCOMPARE(bed.recorder->count(), 0);
    }
};

QTEST_MAIN(GroupAccessToContractsTest)
#include "tst_groupaccesstocontracts.moc"
