// The organisation access rows of a contract: brought in step with the customers and head
// executors of the contract and every contract above it, each organisation once; rows that are
// right already stay as they are, and a failed write leaves every row as it was.
#include <algorithm>

#include <memory>

#include <QTest>

#include "accesstestsupport.h"
#include "objectinfoproperty.h"
#include "testsupport.h"

using namespace AccessTest;

namespace {
// Run with GET on one contract; its rows in accessRegister follow the customer and head executor
// of the contract and of every contract above it.
const QString procedure = QStringLiteral("WriteToOrganizationAccessToContracts");
const QString accessRegister = QStringLiteral("ДоступОрганизацийКДоговорам");
const QString contracts = QStringLiteral("ДоговорныеДокументы");
const QString parentField = QStringLiteral("ИдентификаторРодительскойЗаписи");
}

class OrganisationAccessToContractsTest : public QObject
{
    Q_OBJECT
private:
    PluginTestBed bed;

    // Always passes the contract as objectInfo and the contracts table as parentObjectInfo.
    static void run(quint64 contract, const QString &operation = MetabaseConstants::operationGET)
    {
        runProcedure(procedure, operation,
                     {new ObjectInfoProperty(MetabaseConstants::objectInfo, PluginTestBed::item(contract)),
                      new ObjectInfoProperty(MetabaseConstants::parentObjectInfo, PluginTestBed::table(contracts))});
    }
    // Register order, as the rows come back; callers that compare sets sort them first.
    static QList<quint64> organisationsOf(quint64 contract)
    {
        return registerNumbers(accessRegister, QStringLiteral("Организация"),
                               {QStringLiteral("%1.Контракт = %2").arg(accessRegister).arg(contract)});
    }
    // The contract's rows: the key of each organisation's row.
    static QMap<quint64, quint64> rowKeys(quint64 contract)
    {
        // Maps each organisation to its row's Код; two rows for one organisation would collapse
        // into one key here, which is why the second run also compares the row count with the map
        // size.
        QMap<quint64, quint64> keys;
        for (const QVariantMap &row : registerRows(accessRegister, {QStringLiteral("%1.Контракт = %2")
                                                                        .arg(accessRegister)
                                                                        .arg(contract)}))
            keys.insert(row.value(QStringLiteral("Организация")).toULongLong(), row.value(QStringLiteral("Код")).toULongLong());
        return keys;
    }
    // Sorts a copy, so the caller's list keeps its order.
    static QString sorted(QList<quint64> ids)
    {
        std::sort(ids.begin(), ids.end());
        return joined(ids);
    }
    // A customer or executor of 0 leaves that field unset; the number text carries both, e.g. 5
    // and 4 give "Т-5-4".
    static quint64 newContract(quint64 customer, quint64 executor)
    {
        QVariantMap values{{QStringLiteral("НомерКонтракта"), QStringLiteral("Т-%1-%2").arg(customer).arg(executor)}};
        if (customer)
            values.insert(QStringLiteral("Заказчик"), customer);
        if (executor)
            values.insert(QStringLiteral("ГоловнойИсполнительСокращенноеНаименование"), executor);
        return PluginTestBed::insert(contracts, values);
    }
    // A failing QVERIFY here returns from this helper only; the test is marked failed but the
    // caller carries on.
    static void addRows(quint64 contract, const QList<quint64> &organisations)
    {
        for (quint64 organisation : organisations)
            QVERIFY(insertRow(registerTable(accessRegister),
                              {{QStringLiteral("Контракт"), contract}, {QStringLiteral("Организация"), organisation}}));
    }
    // Every row of the register that is not the contract's, as (contract, organisation) texts.
    static QStringList otherRows(quint64 contract)
    {
        // Compared before and after each run to show that no other contract's row is added,
        // removed or changed.
        QStringList texts;
        for (const QVariantMap &row : registerRows(accessRegister))
            if (row.value(QStringLiteral("Контракт")).toULongLong() != contract)
                texts << QStringLiteral("%1:%2").arg(row.value(QStringLiteral("Контракт")).toULongLong())
                                               .arg(row.value(QStringLiteral("Организация")).toULongLong());
        return texts;
    }

private slots:
    void initTestCase()
    {
        if (TestSupport::isPostgresRun())
            VN_REQUIRE_POSTGRES();
        QVERIFY2(bed.setUp(QStringLiteral("organisationaccesstocontracts")), qPrintable(bed.errorString()));
    }
    void cleanupTestCase() { bed.tearDown(); }

    // chain: the new contracts of the row as "customer/executor/parent", where parent is empty,
    // a demo contract's id or "#n" for the n-th new contract; start is where the run starts
    // ("#0" or a demo contract); old are rows the register held for it before.
    void rowsFollowTheChainOfContracts_data()
    {
        // Each entry of chain becomes one new contract; its index is what "#n" refers to.
        QTest::addColumn<QStringList>("chain");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("old");
        QTest::addColumn<QString>("expected");
        QTest::newRow("two levels below the head: contract, parent, head, each once")
            << QStringList() << "3" << "" << "3,4,2,1";
        QTest::newRow("head contract") << QStringList() << "1" << "" << "1,2";
        // Customer and executor are both 2, which gives one row, not two.
        QTest::newRow("customer is also the head executor") << QStringList{"2/2/"} << "#0" << "" << "2";
        // With no customer, no executor and no parent, the rows 5 and 1 held before are all
        // removed.
        QTest::newRow("head contract without organisations loses its rows")
            << QStringList{"0/0/"} << "#0" << "5,1" << "";
        // Row 1 is dropped, row 4 is kept with its key, row 5 is added.
        QTest::newRow("rows not in the list go, missing ones come")
            << QStringList{"5/4/"} << "#0" << "1,4" << "5,4";
        QTest::newRow("parent that names no contract ends the walk") << QStringList{"5/4/999999"} << "#0" << "" << "5,4";
        // 999999 names no contract, so the walk stops after the contract's own 5 and 4.
        QTest::newRow("below a demo chain") << QStringList{"5/5/2"} << "#0" << "" << "5,2,3,1";
        QTest::newRow("own parent") << QStringList{"5/4/#0"} << "#0" << "" << "5,4";
        // #0's parent is #1 and #1's is #0: #0 gives 5,4, #1 adds 3 (its 5 is already there), and
        // the walk ends when it comes back to #0.
        QTest::newRow("cycle of two contracts") << QStringList{"5/4/#1", "3/5/#0"} << "#0" << "" << "5,4,3";
    }
    void rowsFollowTheChainOfContracts()
    {
        QFETCH(QStringList, chain);
        QFETCH(QString, start);
        QFETCH(QString, old);
        QFETCH(QString, expected);
        QList<quint64> created;
        for (const QString &link : chain) {
            const QStringList parts = link.split(QLatin1Char('/'));
            // A missing part reads as an empty string and toULongLong gives 0, so that field is
            // left unset.
            created << newContract(parts.value(0).toULongLong(), parts.value(1).toULongLong());
            QVERIFY(created.last());
        }
        // "#n" looks up the n-th contract made here (0 when out of range); any other text is read
        // as a contract id.
        auto resolve = [&](const QString &ref) {
            return ref.startsWith(QLatin1Char('#')) ? created.value(ref.mid(1).toInt()) : ref.toULongLong();
        };
        // Parents are set once every contract exists, so that a chain can come back on itself. A
        // parent that is not stored only an earlier release could leave.
        std::unique_ptr<LinksNotKept> strays(chain.join(QString()).contains(QStringLiteral("999999")) ? new LinksNotKept
                                                                                                    : nullptr);
        // Parents are written in a second pass, once every contract exists, so "#1" can name a
        // contract made after the one that points to it.
        for (int i = 0; i < chain.size(); ++i) {
            const QString parent = chain.at(i).split(QLatin1Char('/')).value(2);
            if (!parent.isEmpty())
                QVERIFY(updateRow(PluginTestBed::table(contracts), created.at(i), {{parentField, resolve(parent)}}));
        }
        strays.reset();
        const quint64 contract = resolve(start);
        addRows(contract, numbers(old));
        const QStringList others = otherRows(contract);
        // Snapshot after the old rows are added, so kept rows can be checked to keep their keys.
        const QMap<quint64, quint64> before = rowKeys(contract);

        run(contract);
        // One row per organisation; the rows that were right keep their keys, and the missing
        // ones come in the order of the walk.
        QCOMPARE(sorted(organisationsOf(contract)), sorted(numbers(expected)));
        const QMap<quint64, quint64> after = rowKeys(contract);
        QList<quint64> added;
        // Rows that were right must keep their Код; the keys of new rows are collected in the
        // order of expected.
        for (quint64 organisation : numbers(expected)) {
            if (before.contains(organisation))
                QCOMPARE(after.value(organisation), before.value(organisation));
            else
                added << after.value(organisation);
        }
        // New keys rise in walk order, e.g. for "5,4" from nothing the row for 5 gets the smaller
        // key.
        QVERIFY(std::is_sorted(added.cbegin(), added.cend()));
        QCOMPARE(otherRows(contract), others);

        // A second run finds every row right and changes none.
        run(contract);
        // An identical map means the second run neither deleted nor rewrote any row.
        QCOMPARE(rowKeys(contract), after);
        QCOMPARE(organisationsOf(contract).size(), after.size());
        QCOMPARE(otherRows(contract), others);
    }

    // Changing the customer from 5 to 3 replaces that row only; the executor's row for 4 keeps its
    // key.
    void formerCustomerLosesItsRow()
    {
        const quint64 contract = newContract(5, 4);
        run(contract);
        QCOMPARE(joined(organisationsOf(contract)), QStringLiteral("5,4"));
        const quint64 executorRow = rowKeys(contract).value(4);
        QVERIFY(updateRow(PluginTestBed::table(contracts), contract, {{QStringLiteral("Заказчик"), 3}}));
        run(contract);
        QCOMPARE(sorted(organisationsOf(contract)), QStringLiteral("3,4"));
        QCOMPARE(rowKeys(contract).value(4), executorRow);
    }

    // The executor changes from 4 to 1 and the insert for organisation 1 is refused: row 4 must
    // not be deleted, and no transaction is left open.
    void failedInsertLeavesTheRowsAsTheyWere()
    {
        const quint64 contract = newContract(5, 4);
        run(contract);
        QCOMPARE(joined(organisationsOf(contract)), QStringLiteral("5,4"));
        QVERIFY(updateRow(PluginTestBed::table(contracts), contract,
                          {{QStringLiteral("ГоловнойИсполнительСокращенноеНаименование"), 1}}));
        {
            // Refuses inserts into the register whose Организация is 1, only while this object is
            // in scope.
            FailingInserts refused(registerTable(accessRegister), QStringLiteral("Организация"), 1);
            QVERIFY(refused.ok);
            run(contract);
        }
        QCOMPARE(joined(organisationsOf(contract)), QStringLiteral("5,4"));
        QVERIFY(!dbUtils->haveTransaction());
        run(contract);
        // With the refusal gone, the same run brings the rows in step: 4 goes and 1 comes.
        QCOMPARE(sorted(organisationsOf(contract)), QStringLiteral("1,5"));
    }

    void nothingHappens_data()
    {
        // The shared rows supply operation, withObject, withParent and unsaved, fetched below.
        addRunsThatWriteNothing();
    }
    void nothingHappens()
    {
        QFETCH(QString, operation);
        QFETCH(bool, withObject);
        QFETCH(bool, withParent);
        QFETCH(bool, unsaved);
        const quint64 contract = newContract(5, 4);
        // A full run would replace row 1 with 5 and 4, so finding just "1" afterwards shows
        // nothing ran.
        addRows(contract, {1});
        QList<ObjectProperty *> properties;
        if (withObject)
            properties << new ObjectInfoProperty(MetabaseConstants::objectInfo,
                                                 PluginTestBed::item(unsaved ? 0 : contract));
        if (withParent)
            properties << new ObjectInfoProperty(MetabaseConstants::parentObjectInfo, PluginTestBed::table(contracts));
        runProcedure(procedure, operation, properties);
        QCOMPARE(joined(organisationsOf(contract)), QStringLiteral("1"));
        QCOMPARE(bed.recorder->count(), 0);
    }
};

QTEST_MAIN(OrganisationAccessToContractsTest)
#include "tst_organisationaccesstocontracts.moc"
