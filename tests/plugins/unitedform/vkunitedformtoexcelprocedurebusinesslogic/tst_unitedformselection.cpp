// The united-form export run on cards of the demo data as different users: which contracts of
// the period make the form and in which order, what is loaded for each (stages, agreements,
// results, executor contracts and the rows each takes), and what happens to the workbook file
// when it cannot be written or stored. The workbook writer is replaced by one that notes what it
// is handed and saves a small real workbook, so the store and the read-back are real.
#include <QAxObject>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "baseitemdialog.h"
#include "changeschecker.h"
#include "fieldedit.h"
#include "messagerecorder.h"
#include "modalwidgetcloser.h"
#include "objectproperty.h"
#include "unitedformtestsupport.h"
#include "unitedformtoexcelprocedurebusinesslogic.h"
#include "waitdialog.h"

using namespace UnitedFormTest;

namespace {

// Alias of the contract-documents table. `contract()` inserts into this table and the later
// queries read from it.
const QString contracts = QStringLiteral("ДоговорныеДокументы");

// What the writer was handed, run by run.
struct Written {
    // One entry per call to `write`, in call order. `begin` and `end` are overwritten on every
    // call, so they hold the period of the last call.
    QList<QList<ContractStruct>> runs;
    QDate begin;
    QDate end;
};

// Stands in for the workbook writer and is handed to the logic through `setWorkbook`. Every call
// is noted first, then `outcome` picks what the call returns and whether a file is saved.
class NotingWorkbook : public UnitedFormWorkbook
{
public:
    // Saves writes a real one-cell workbook. FailsLeavingTheFile returns false with the error
    // "disk full". ClaimsSuccessWithoutSaving returns true but writes nothing, leaving whatever
    // file is already at the path. CancelledByUser presses cancel in the progress window and
    // returns false without an error text.
    enum Outcome { Saves, FailsLeavingTheFile, ClaimsSuccessWithoutSaving, CancelledByUser };

    NotingWorkbook(Written *written, Outcome outcome = Saves) : written(written), outcome(outcome) {}

    bool write(const QList<ContractStruct> &list, const QDate &begin, const QDate &end, const QString &path,
               QObject *owner, QString *error) override
    {
        // Noted before the outcome is chosen, so every outcome counts as a run. The failure tests
        // expect exactly one run.
        written->runs << list;
        written->begin = begin;
        written->end = end;
        switch (outcome) {
        case FailsLeavingTheFile:
            *error = QStringLiteral("disk full");
            return false;
        case ClaimsSuccessWithoutSaving:
            return true;
        case CancelledByUser:
            // Leaves the error text unset; the test for this case expects no error message.
            WaitDialog::cancel();
            return false;
        case Saves:
            break;
        }
        // Parented to `owner` through QObject, so it is deleted together with the owner.
        auto *excel = new QAxObject(QStringLiteral("Excel.Application"), owner);
        QAxObject *book = excel->querySubObject("Workbooks")->querySubObject("Add()");
        QAxObject *sheet = book->querySubObject("Sheets")->querySubObject("Item(1)");
        // Cell A1 holds the number of contracts handed over, as text. The result is whatever
        // SaveAs returns.
        sheet->querySubObject("cells(int, int)", 1, 1)->setProperty("Value", QString::number(list.size()));
        return book->dynamicCall("SaveAs(const QString&)", path).toBool();
    }

private:
    Written *written;
    Outcome outcome;
};

QString number(const ObjectDataUnit::DataItem &item)
{
    // The contract number of a contract or of an executor contract's block, read from the item's
    // values.
    return item.values.value(QStringLiteral("НомерКонтракта")).value.toString();
}

// "К-2023/3() ГК-14.101.21.0007(Д-2021/45)": the contracts of the form in order, each with its
// executor contracts in order.
QString describe(const QList<ContractStruct> &list)
{
    // Own blocks are skipped, so a contract without executor contracts reads, for example,
    // "К-2023/3()". An empty list gives "", which the case of contracts finished before the period
    // expects.
    QStringList parts;
    for (const ContractStruct &c : list) {
        QStringList children;
        for (const SubcontractStruct &block : c.subcontracts)
            if (!block.isOwnBlock)
                children << number(block);
        parts << QStringLiteral("%1(%2)").arg(number(c), children.join(QLatin1Char(',')));
    }
    return parts.join(QLatin1Char(' '));
}

quint64 registerRow(const QString &alias, const QVariantMap &values)
{
    // Finds the register table by its alias among the register tables, fills a fresh field list by
    // field name and inserts one row.
    const ObjectInfo table = objectHelper->getObjectByAlias(alias, ObjectInfo(MetabaseConstants::registerTable, 0),
                                                            ObjectInfo(MetabaseConstants::registerTables, 0));
    ObjectDataUnit *set = objectDataHelper->getContentDataUnit(table, ObjectInfo(), ObjectInfo(QStringLiteral("TEST"), 0));
    QList<FieldInfo> fields = set->getObjectFields();
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        ObjectDataHelper::setObjectFieldValue(fields, it.key(), it.value());
    quint64 newId = 0;
    // `newId` starts at 0. The callers' QVERIFY therefore fails when the insert sets no id.
    objectDataHelper->insertObject(set->getDataPurpose(), newId, fields);
    // The data unit is only needed to get the fields and the purpose, so it is deleted after the
    // insert.
    objectDataHelper->deleteObjectDataUnit(set);
    return newId;
}

// The ids of data items in list order, which the order tests compare with the ids they inserted.
QList<quint64> ids(const QList<ObjectDataUnit::DataItem> &items)
{
    QList<quint64> list;
    for (const auto &item : items)
        list << item.id;
    return list;
}

// The same for any struct with an `id` member, such as contracts, blocks or results.
template<class T>
QList<quint64> idsOf(const QList<T> &items)
{
    QList<quint64> list;
    for (const T &item : items)
        list << item.id;
    return list;
}

} // namespace

// All tests share one bed and the contracts added in `initTestCase`. `cleanup` reconnects as
// "demo" after each test, because the selection test switches users.
class UnitedFormSelectionTest : public QObject
{
    Q_OBJECT
private:
    PluginTestBed bed;
    QTemporaryDir files;
    // The contracts the data gets for these tests, by number.
    QMap<QString, quint64> added;

    // Inserts a contract with the given number and extra fields, and notes it in `added` under
    // that number. Callers treat a returned 0 as failure.
    quint64 contract(const QString &number, const QVariantMap &more)
    {
        QVariantMap values = more;
        values.insert(QStringLiteral("НомерКонтракта"), number);
        const quint64 newId = PluginTestBed::insert(contracts, values);
        added.insert(number, newId);
        return newId;
    }

    // Runs the export of a card as the current user, the file going to path.
    QList<ContractStruct> run(quint64 cardId, Written &written, NotingWorkbook::Outcome outcome = NotingWorkbook::Saves,
                              const QString &path = QString())
    {
        // An empty result stands both for a card that does not open and for a run that never
        // reached the writer.
        BaseItemDialog *card = PluginTestBed::openCard(form, cardId);
        if (!card)
            return {};
        // The logic is built directly rather than reached through the card's action, so the writer
        // can be replaced.
        UnitedFormToExcelProcedureBusinessLogic logic(ObjectInfo(MetabaseConstants::procedure, 0), ObjectInfo());
        logic.setWorkbook(std::make_unique<NotingWorkbook>(&written, outcome));
        // The launch properties carry the card's settings into the run. They are deleted here
        // after the run.
        const QList<ObjectProperty *> properties = card->createLaunchProperties();
        {
            // The answerer is scoped to the run, so it stops answering dialogs before the
            // properties are deleted and the card is closed.
            RunAnswerer answerer(path.isEmpty() ? files.filePath(QStringLiteral("form.xlsx")) : path);
            logic.executeOperation(MetabaseConstants::operationGET, properties);
        }
        qDeleteAll(properties);
        // The card proposed an organisation on opening; it is not to be saved.
        card->getChecker()->setChanged(false);
        PluginTestBed::closeWindow(card);
        // The list from the last call to the writer.
        return written.runs.isEmpty() ? QList<ContractStruct>() : written.runs.last();
    }

    QList<ContractStruct> run(const Card &spec)
    {
        // A fresh record per call, so each spec's result stands alone.
        Written written;
        return run(makeCard(spec), written);
    }

private slots:
    void initTestCase()
    {
        if (TestSupport::isPostgresRun())
            VN_REQUIRE_POSTGRES();
        // The bed's error text becomes the failure message, so a failed setup shows why.
        QVERIFY2(bed.setUp(QStringLiteral("unitedformselection")), qPrintable(bed.errorString()));
        QVERIFY(files.isValid());
        // A contract concluded on no date but finished in 2024, one without any date, and an
        // executor contract of ГК-02.512.22.0031 that only organisation 1 may see, concluded
        // before the demo's executor contract.
        QVERIFY(contract(QStringLiteral("К-без-даты"), {{QStringLiteral("ТипДоговорногоДокумента"), 2},
                                                         {QStringLiteral("ДатаОкончанияВыполненияРабот"), QDate(2024, 6, 1)},
                                                         {QStringLiteral("Заказчик"), 5},
                                                         {QStringLiteral("ГоловнойИсполнительСокращенноеНаименование"), 5}}));
        QVERIFY(contract(QStringLiteral("ГК-без-дат"), {{QStringLiteral("ТипДоговорногоДокумента"), 1},
                                                         {QStringLiteral("Заказчик"), 5},
                                                         {QStringLiteral("ГоловнойИсполнительСокращенноеНаименование"), 5}}));
        const quint64 hidden = contract(QStringLiteral("Д-скрытый"),
                                        {{QStringLiteral("ТипДоговорногоДокумента"), 3},
                                         {QStringLiteral("ИдентификаторРодительскойЗаписи"), 4},
                                         {QStringLiteral("ДатаЗаключенияКонтракта"), QDate(2022, 5, 1)},
                                         {QStringLiteral("ДатаОкончанияВыполненияРабот"), QDate(2025, 1, 31)},
                                         {QStringLiteral("Заказчик"), 3},
                                         {QStringLiteral("ГоловнойИсполнительСокращенноеНаименование"), 4}});
        // The hidden contract's id must be nonzero, because its access row refers to it.
        QVERIFY(hidden);
        // The register row grants organisation 1 access to Д-скрытый. The rows for ivanov and
        // petrova expect it to be missing.
        QVERIFY(registerRow(QStringLiteral("ДоступОрганизацийКДоговорам"),
                            {{QStringLiteral("Контракт"), id(hidden)}, {QStringLiteral("Организация"), 1}}));
    }
    void cleanupTestCase() { bed.tearDown(); }
    void cleanup()
    {
        PluginTestBed::closeAllWindows();
        bed.recorder->clear();
        // The selection test connects as other users, so every test starts again as "demo".
        QVERIFY(bed.demo.connectUser(QStringLiteral("demo")));
    }

    void selectsAndOrdersTheContractsOfThePeriod_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QDate>("begin");
        QTest::addColumn<QDate>("end");
        // qulonglong rather than quint64 so the data table's type matches the `0ull` and `2ull`
        // written below.
        QTest::addColumn<qulonglong>("organisation");   // with the filter on; 0: off
        QTest::addColumn<QList<quint64>>("documents");
        QTest::addColumn<QList<quint64>>("customers");
        QTest::addColumn<QList<quint64>>("headExecutors");
        QTest::addColumn<QList<quint64>>("executors");
        QTest::addColumn<QString>("expected");
        const QDate y2024(2024, 1, 1), e2024(2024, 12, 31);
        const QList<quint64> none;
        // К-без-даты has no conclusion date and so comes first. The rest follow by conclusion
        // date, and under ГК-02.512.22.0031 Д-скрытый (concluded 01.05.2022) comes before
        // Д-2022/118.
        QTest::newRow("a year: state contracts and contracts by conclusion date, undated first")
            << "demo" << y2024 << e2024 << 0ull << none << none << none << none
            << "К-без-даты() ГК-14.101.21.0007(Д-2021/45) ГК-02.512.22.0031(Д-скрытый,Д-2022/118) К-2023/3()";
        QTest::newRow("the last day of a contract's work counts")
            << "demo" << QDate(2025, 12, 20) << QDate(2025, 12, 20) << 0ull << none << none << none << none
            << "ГК-14.101.21.0007(Д-2021/45) ГК-02.512.22.0031(Д-скрытый,Д-2022/118)";
        // Starting one day later drops ГК-14.101.21.0007. К-без-даты ended on 01.06.2024, so it is
        // outside this period too.
        QTest::newRow("the day after it does not")
            << "demo" << QDate(2025, 12, 21) << QDate(2026, 12, 31) << 0ull << none << none << none << none
            << "ГК-02.512.22.0031(Д-скрытый,Д-2022/118)";
        QTest::newRow("the first day of a contract counts")
            << "demo" << QDate(2020, 1, 1) << QDate(2021, 3, 1) << 0ull << none << none << none << none
            << "К-без-даты() ГК-14.101.21.0007(Д-2021/45)";
        // К-без-даты ends on 01.06.2024, after this period, and has no conclusion date, so it is
        // still taken.
        QTest::newRow("concluded and finished after the period: not taken; finished after it, concluded on no date: taken")
            << "demo" << QDate(2020, 1, 1) << QDate(2020, 12, 31) << 0ull << none << none << none << none << "К-без-даты()";
        QTest::newRow("contracts finished before the period are not taken")
            << "demo" << QDate(2027, 1, 1) << QDate(2027, 12, 31) << 0ull << none << none << none << none << "";
        // Without a period, only the two contracts that have no conclusion date are taken.
        // ГК-без-дат appears in no other case.
        QTest::newRow("an empty period takes only contracts without a conclusion date")
            << "demo" << QDate() << QDate() << 0ull << none << none << none << none << "К-без-даты() ГК-без-дат()";
        // Compared with the 2024 case, the executor contracts of ГК-02.512.22.0031 appear in the
        // opposite order. With a document selection they keep the order they were read in instead
        // of being sorted by date.
        QTest::newRow("listed documents: another type and one outside the period are left out; blocks as read")
            << "demo" << QDate(2025, 1, 1) << QDate(2025, 12, 31) << 0ull << QList<quint64>{6, 1, 5, 4} << none << none
            << none << "ГК-14.101.21.0007(Д-2021/45) ГК-02.512.22.0031(Д-2022/118,Д-скрытый)";
        QTest::newRow("customers chosen on the card") << "demo" << y2024 << e2024 << 0ull << none
                                                      << QList<quint64>{2} << none << none << "К-2023/3()";
        // Choosing the same customer twice gives the same form as choosing it once.
        QTest::newRow("a customer chosen twice") << "demo" << y2024 << e2024 << 0ull << none << QList<quint64>{2, 2}
                                                 << none << none << "К-2023/3()";
        QTest::newRow("head executors chosen on the card")
            << "demo" << y2024 << e2024 << 0ull << none << none << QList<quint64>{3} << none
            << "ГК-02.512.22.0031(Д-скрытый,Д-2022/118)";
        // The contracts stay, but every executor contract outside the chosen executors is dropped.
        // ГК-02.512.22.0031 is left with empty parentheses.
        QTest::newRow("executors chosen leave out the other executor contracts")
            << "demo" << y2024 << e2024 << 0ull << none << none << none << QList<quint64>{3}
            << "К-без-даты() ГК-14.101.21.0007(Д-2021/45) ГК-02.512.22.0031() К-2023/3()";
        QTest::newRow("organisation: its own work of any type, its contracts as customer only on top")
            << "demo" << y2024 << e2024 << 2ull << none << none << none << none
            << "ГК-14.101.21.0007(Д-2021/45) К-2023/3()";
        // Д-2021/45 appears as a contract of the form in its own right, with its own executor
        // contract Д-2022/07 under it.
        QTest::newRow("organisation chosen as customer: a contract under its own work stays on top")
            << "demo" << y2024 << e2024 << 2ull << none << QList<quint64>{2} << none << none
            << "Д-2021/45(Д-2022/07) К-2023/3()";
        // Only the register row granted in the test body lets petrova's organisation own the card.
        QTest::newRow("a contract whose parent the user may not see is on top")
            << "petrova" << y2024 << e2024 << 2ull << none << none << none << none << "Д-2021/45(Д-2022/07) К-2023/3()";
        QTest::newRow("contracts the user may not see are left out, executor contracts too")
            << "ivanov" << y2024 << e2024 << 0ull << none << none << none << none
            << "К-без-даты() ГК-14.101.21.0007(Д-2021/45) ГК-02.512.22.0031(Д-2022/118) К-2023/3()";
        QTest::newRow("another organisation's user")
            << "petrova" << y2024 << e2024 << 0ull << none << none << none << none
            << "К-без-даты() ГК-02.512.22.0031(Д-2022/118) К-2023/3()";
        QTest::newRow("a user of one contract") << "sidorov" << y2024 << e2024 << 0ull << none << none << none << none
                                                << "К-без-даты() К-2023/3()";
    }
    // Builds the card from the row's spec as "demo", grants access to it where needed, then runs
    // it as the row's user and compares the form's contracts and period.
    void selectsAndOrdersTheContractsOfThePeriod()
    {
        QFETCH(QString, login);
        QFETCH(QDate, begin);
        QFETCH(QDate, end);
        QFETCH(qulonglong, organisation);
        QFETCH(QList<quint64>, documents);
        QFETCH(QList<quint64>, customers);
        QFETCH(QList<quint64>, headExecutors);
        QFETCH(QList<quint64>, executors);
        QFETCH(QString, expected);
        Card spec;
        spec.begin = begin;
        spec.end = end;
        spec.useFilter = organisation != 0;
        spec.organisation = organisation;
        spec.documents = documents;
        spec.customers = customers;
        spec.headExecutors = headExecutors;
        spec.executors = executors;
        const quint64 cardId = makeCard(spec);
        QVERIFY(cardId);
        // A card that belongs to an organisation is another organisation's user's only when the
        // record register names hers for it.
        if (organisation && login != QLatin1String("demo")) {
            const quint64 user = PluginTestBed::ids(QStringLiteral("Пользователи"),
                                                    QStringLiteral("Пользователи.Логин = '%1'").arg(login)).value(0);
            QVERIFY(registerRow(QStringLiteral("ДоступОрганизацийКЗаписям"),
                                {{QStringLiteral("Организация"), PluginTestBed::field(QStringLiteral("Пользователи"), user,
                                                                                      QStringLiteral("Организация"))},
                                 {QStringLiteral("ИмяОбъекта"), QStringLiteral("Справочники.") + form},
                                 {QStringLiteral("UuidОбъекта"), PluginTestBed::field(form, cardId, QStringLiteral("УУИД"))}}));
        }
        // The user is switched only after the card has been made as "demo". `cleanup` switches
        // back.
        QVERIFY(bed.demo.connectUser(login));
        Written written;
        run(cardId, written);
        QCOMPARE(written.runs.size(), 1);
        QCOMPARE(describe(written.runs.first()), expected);
        QCOMPARE(written.begin, begin);
        QCOMPARE(written.end, end);
        // On failure the last recorded message and its detail are printed.
        QVERIFY2(bed.recorder->count(MessageSink::Error) == 0,
                 qPrintable(bed.recorder->last().message + bed.recorder->last().detail));
    }

    // Switching the filter off makes the organisation irrelevant, even an empty one; a second run
    // of the same logic loads the same form again.
    void theFilterOffIgnoresTheOrganisationAndRunsRepeat()
    {
        Card spec;
        spec.begin = QDate(2024, 1, 1);
        spec.end = QDate(2024, 12, 31);
        const quint64 cardId = makeCard(spec);
        BaseItemDialog *card = PluginTestBed::openCard(form, cardId);
        QVERIFY(card);
        // The organisation is cleared on a card whose filter was never turned on.
        PluginTestBed::editorOf(card, QStringLiteral("Организация"))->setValue(QVariant());
        Written written;
        UnitedFormToExcelProcedureBusinessLogic logic(ObjectInfo(MetabaseConstants::procedure, 0), ObjectInfo());
        logic.setWorkbook(std::make_unique<NotingWorkbook>(&written));
        const QList<ObjectProperty *> properties = card->createLaunchProperties();
        {
            RunAnswerer answerer(files.filePath(QStringLiteral("twice.xlsx")));
            // A POST operation never reaches the writer; only GET exports.
            logic.executeOperation(MetabaseConstants::operationPOST, properties);
            QCOMPARE(written.runs.size(), 0);
            // Two GET runs of the same logic object, with the same properties and the same path.
            logic.executeOperation(MetabaseConstants::operationGET, properties);
            logic.executeOperation(MetabaseConstants::operationGET, properties);
        }
        qDeleteAll(properties);
        QCOMPARE(written.runs.size(), 2);
        QCOMPARE(describe(written.runs.at(1)), describe(written.runs.at(0)));
        QCOMPARE(describe(written.runs.at(0)),
                 QStringLiteral("К-без-даты() ГК-14.101.21.0007(Д-2021/45) ГК-02.512.22.0031(Д-скрытый,Д-2022/118) "
                                "К-2023/3()"));
        // The second run gives the first contract the same height as the first run did.
        QCOMPARE(written.runs.at(1).first().rowCount, written.runs.at(0).first().rowCount);
        // The writer saves a real file on each run, so both runs store and attach one file each.
        QCOMPARE(attachmentsOf(cardId).size(), 2);
    }

    // The demo's first state contract as the form holds it: stages with their patent-research
    // reports, the own block with its results and stage numbers, the executor contract's block.
    void loadsTheBlocksOfAContract_data()
    {
        QTest::addColumn<bool>("documentSelection");
        QTest::addColumn<int>("contractRows");
        // Without a document selection, the contract's height is the own block's 2 rows plus the
        // executor block's 2 rows.
        QTest::newRow("without a document selection") << false << 4;
        // A document selection adds one row to the contract, as `resultHeights` also expects with
        // its rows + 1.
        QTest::newRow("with a document selection one row more") << true << 5;
    }
    void loadsTheBlocksOfAContract()
    {
        QFETCH(bool, documentSelection);
        QFETCH(int, contractRows);
        Card spec;
        spec.begin = QDate(2021, 1, 1);
        spec.end = QDate(2021, 12, 31);
        spec.customers = {1};
        if (documentSelection)
            spec.documents = {1};
        const QList<ContractStruct> list = run(spec);
        QCOMPARE(describe(list), QStringLiteral("ГК-14.101.21.0007(Д-2021/45)"));
        const ContractStruct &c = list.first();
        // The demo's first state contract is record 1.
        QCOMPARE(c.id, 1ull);
        QCOMPARE(c.rowCount, contractRows);
        QVERIFY(!c.hasReportInfo);
        // Its one additional agreement is record 1.
        QCOMPARE(ids(c.agreementList), QList<quint64>{1});

        // One research entry per stage of the contract.
        QCOMPARE(c.researchs.size(), 2);
        QCOMPARE(c.researchs.at(0).number, QStringLiteral("1"));
        QVERIFY(c.researchs.at(0).isUseReserchs);
        QCOMPARE(c.researchs.at(0).reportNumber, QStringLiteral("ОТ-2022-004"));
        QCOMPARE(c.researchs.at(0).reportDate, QStringLiteral("05.07.2022"));
        QCOMPARE(c.researchs.at(0).reportStoragePlace, QStringLiteral("Архив НИИ Прибор"));
        QVERIFY(!c.researchs.at(1).isUseReserchs);   // a research entry of code "0"
        QCOMPARE(c.researchs.at(1).reportNumber, QString());

        const SubcontractStruct &own = c.subcontracts.at(0);
        QVERIFY(own.isOwnBlock);
        // The own block carries id 0, which tells it apart from executor-contract blocks.
        QCOMPARE(own.id, 0ull);
        QCOMPARE(own.stages, QStringList({"1", "2"}));
        QCOMPARE(own.niokrs.size(), 1);
        const NiokrStruct &result = own.niokrs.first();
        // Two holders, two authors (one with one reward), two depreciation rows.
        QCOMPARE(result.authorRowCount, 2);
        QCOMPARE(result.rowCount, 2);
        QCOMPARE(result.disposalContractTypeList, QStringList{"DOG"});
        QCOMPARE(result.authorList.first().rewardList.size(), 1);
        QCOMPARE(own.rowCount, 2);

        const SubcontractStruct &executor = c.subcontracts.at(1);
        QVERIFY(!executor.isOwnBlock);
        // The executor block carries the id of its executor contract, record 2.
        QCOMPARE(executor.id, 2ull);
        // Its stages lie under stages "1" and "2" of the contract; its result takes one row.
        QCOMPARE(executor.stages, QStringList({"1", "2"}));
        QCOMPARE(executor.researchs.size(), 2);
        QCOMPARE(executor.niokrs.size(), 1);
        QCOMPARE(executor.niokrs.first().disposalContractTypeList, QStringList{"AGREE"});
        QCOMPARE(executor.rowCount, 2);
    }

    // A result's height: the longest of its lists, its authors counted by their rewards.
    void resultHeights_data()
    {
        QTest::addColumn<int>("holders");
        QTest::addColumn<int>("payments");
        // Rewards for each author, one number per author. An author with none still takes one row.
        QTest::addColumn<QList<int>>("rewards");        // per author
        QTest::addColumn<QList<quint64>>("disposalTypes");   // 0: none
        QTest::addColumn<int>("authorRows");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QStringList>("abbreviations");
        // With nothing related, the result still takes one row, while its author rows stay at 0.
        QTest::newRow("nothing related") << 0 << 0 << QList<int>() << QList<quint64>() << 0 << 1 << QStringList();
        // The authors take 4 + 1 = 5 rows. The height is the largest of 3 holders, 0 payments and
        // 5 author rows, which is 5.
        QTest::newRow("three holders, two authors, one with four rewards")
            << 3 << 0 << QList<int>{4, 0} << QList<quint64>() << 5 << 5 << QStringList();
        // One author with 3 rewards takes 3 rows. The height is the largest of 2 holders, 4
        // payments and 3, which is 4.
        QTest::newRow("two holders, four payments, one author with three rewards")
            << 2 << 4 << QList<int>{3} << QList<quint64>() << 3 << 4 << QStringList();
        // Four disposal contracts give 4 rows. Type 0 leaves an empty text at its index, type 2
        // gives AGREE and type 1 gives DOG.
        QTest::newRow("disposal contracts keep their abbreviations at their index")
            << 0 << 0 << QList<int>() << QList<quint64>{0, 2, 0, 1} << 0 << 4 << QStringList({"", "AGREE", "", "DOG"});
    }
    void resultHeights()
    {
        QFETCH(int, holders);
        QFETCH(int, payments);
        QFETCH(QList<int>, rewards);
        QFETCH(QList<quint64>, disposalTypes);
        QFETCH(int, authorRows);
        QFETCH(int, rows);
        QFETCH(QStringList, abbreviations);
        // The contract number carries the case name, so each case gets its own contract, concluded
        // in 2030 to stay apart from the demo data.
        const quint64 k = contract(QStringLiteral("ГК-высота-%1").arg(QTest::currentDataTag()),
                                   {{QStringLiteral("ТипДоговорногоДокумента"), 1},
                                    {QStringLiteral("ДатаЗаключенияКонтракта"), QDate(2030, 1, 1)}});
        const quint64 r = PluginTestBed::insert(QStringLiteral("РезультатыНиокр"),
                                                {{QStringLiteral("НаименованиеОбъекта"), QStringLiteral("Высота")},
                                                 {QStringLiteral("НомерДоговора"), id(k)}});
        // The contract and its result must both exist before related rows are hung on them.
        QVERIFY(k && r);
        for (int i = 0; i < holders; ++i)
            QVERIFY(PluginTestBed::insert(QStringLiteral("ПравообладательРезультатыНИОКР"),
                                          {{QStringLiteral("Ссылка"), id(r)}, {QStringLiteral("Правообладатель"), 2}}));
        for (int i = 0; i < payments; ++i)
            QVERIFY(PluginTestBed::insert(QStringLiteral("СведенияОПлатежахЗаВыдачу"),
                                          {{QStringLiteral("НаименованиеОбъектаНиокр"), id(r)}}));
        for (int count : rewards) {
            const quint64 a = PluginTestBed::insert(QStringLiteral("АвторыНиокр"),
                                                    {{QStringLiteral("Фио"), QStringLiteral("Автор")},
                                                     {QStringLiteral("РезультатНиокр"), id(r)}});
            QVERIFY(a);
            for (int i = 0; i < count; ++i)
                QVERIFY(PluginTestBed::insert(QStringLiteral("ВознагражденияАвторов"),
                                              {{QStringLiteral("Ссылка"), id(a)},
                                               {QStringLiteral("СуммаВознаграждения"), 100.0}}));
        }
        for (quint64 type : disposalTypes)
            QVERIFY(PluginTestBed::insert(QStringLiteral("ДоговорыОРаспоряженииПравом"),
                                          {{QStringLiteral("РезультатНиокр"), id(r)},
                                           {QStringLiteral("ТипДоговорногоДокумента"), id(type)}}));
        Card spec;
        spec.begin = QDate(2030, 1, 1);
        spec.end = QDate(2030, 12, 31);
        // The card selects just this contract, which is why the contract's height below is one row
        // more than its only block.
        spec.documents = {k};
        const QList<ContractStruct> list = run(spec);
        QCOMPARE(list.size(), 1);
        const SubcontractStruct &own = list.first().subcontracts.first();
        QCOMPARE(own.niokrs.size(), 1);
        QCOMPARE(own.niokrs.first().authorRowCount, authorRows);
        QCOMPARE(own.niokrs.first().rowCount, rows);
        QCOMPARE(own.niokrs.first().disposalContractTypeList, abbreviations);
        QCOMPARE(own.rowCount, rows);
        // The height is the own block's rows plus the one row that a document selection adds.
        QCOMPARE(list.first().rowCount, rows + 1);
    }

    // An executor contract's block: the distinct stages of the contract its stages lie under, in
    // text order, its height the larger of its results' and its stages', and its own patent
    // research told by the exact code "1".
    void executorBlocks_data()
    {
        // Payment rows for each result. Each payment makes that result one row higher.
        QTest::addColumn<QList<int>>("resultHeights");
        QTest::addColumn<QList<int>>("parentStages");   // index among the contract's stages; -1: none
        QTest::addColumn<QString>("researchCode");
        QTest::addColumn<QStringList>("stages");
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("reported");
        // The results take 1 + 2 = 3 rows and the three stages take 3, so the block takes 3. The
        // code "1" is exactly the one that counts as reported.
        QTest::newRow("results of 1 and 2 rows under three stages")
            << QList<int>{1, 2} << QList<int>{0, 1, 2} << "1" << QStringList({"10", "11", "9"}) << 3 << true;
        // The results take 3 rows against five stages, so the block takes 5 rows. The code "2" is
        // not reported.
        QTest::newRow("the same under five stages")
            << QList<int>{1, 2} << QList<int>{0, 1, 2, 3, 4} << "2" << QStringList({"10", "11", "12", "13", "9"}) << 5
            << false;
        // Two stages under stage "10" give one text, and a stage without a parent gives "", which
        // sorts first. Two texts give 2 rows, and "01" is not "1".
        QTest::newRow("stages under one stage give one text, a stage without one an empty text first")
            << QList<int>() << QList<int>{1, 1, -1} << "01" << QStringList({"", "10"}) << 2 << false;
        // With nothing in it, the block still takes one row, and " 1" with its space is not "1".
        QTest::newRow("neither results nor stages") << QList<int>() << QList<int>() << " 1" << QStringList() << 1 << false;
    }
    void executorBlocks()
    {
        QFETCH(QList<int>, resultHeights);
        QFETCH(QList<int>, parentStages);
        QFETCH(QString, researchCode);
        QFETCH(QStringList, stages);
        QFETCH(int, rows);
        QFETCH(bool, reported);
        const QString tag = QString::fromUtf8(QTest::currentDataTag());
        const quint64 k = contract(QStringLiteral("ГК-блок-%1").arg(tag),
                                   {{QStringLiteral("ТипДоговорногоДокумента"), 1},
                                    {QStringLiteral("ДатаЗаключенияКонтракта"), QDate(2031, 1, 1)}});
        QList<quint64> contractStages;
        // The stages are numbered 9 to 13, so text order puts "9" last.
        for (const char *n : {"9", "10", "11", "12", "13"})
            contractStages << PluginTestBed::insert(QStringLiteral("Этапы"), {{QStringLiteral("Номер"), QString::fromUtf8(n)},
                                                                            {QStringLiteral("НомерКонтракта"), id(k)}});
        // A research entry with the case's code, hung on the executor contract through
        // ИсследованияНеПроводились.
        const quint64 research = PluginTestBed::insert(QStringLiteral("ПроведениеПатентныхИсследований"),
                                                       {{QStringLiteral("Наименование"), tag},
                                                        {QStringLiteral("КодСдРид"), researchCode}});
        const quint64 e = contract(QStringLiteral("Д-блок-%1").arg(tag),
                                   {{QStringLiteral("ТипДоговорногоДокумента"), 3},
                                    {QStringLiteral("ИдентификаторРодительскойЗаписи"), id(k)},
                                    {QStringLiteral("ИсследованияНеПроводились"), id(research)}});
        QVERIFY(k && e && research);
        for (int height : resultHeights) {
            const quint64 r = PluginTestBed::insert(QStringLiteral("РезультатыНиокр"),
                                                    {{QStringLiteral("НаименованиеОбъекта"), tag},
                                                     {QStringLiteral("НомерДоговора"), id(e)}});
            for (int i = 0; i < height; ++i)
                QVERIFY(PluginTestBed::insert(QStringLiteral("СведенияОПлатежахЗаВыдачу"),
                                              {{QStringLiteral("НаименованиеОбъектаНиокр"), id(r)}}));
        }
        // Every executor stage is numbered "1". An index of -1 gives the stage no parent stage.
        for (int index : parentStages)
            QVERIFY(PluginTestBed::insert(QStringLiteral("Этапы"),
                                          {{QStringLiteral("Номер"), QStringLiteral("1")},
                                           {QStringLiteral("НомерКонтракта"), id(e)},
                                           {QStringLiteral("РодительскийЭтап"), id(index < 0 ? 0 : contractStages.at(index))}}));
        Card spec;
        spec.begin = QDate(2031, 1, 1);
        spec.end = QDate(2031, 12, 31);
        spec.documents = {k};
        const QList<ContractStruct> list = run(spec);
        QCOMPARE(list.size(), 1);
        const ContractStruct &c = list.first();
        // The contract's own stage numbers are in text order too.
        QCOMPARE(c.subcontracts.first().stages, QStringList({"10", "11", "12", "13", "9"}));
        QCOMPARE(c.subcontracts.size(), 2);
        const SubcontractStruct &block = c.subcontracts.at(1);
        QCOMPARE(block.id, e);
        QCOMPARE(block.stages, stages);
        // One research entry per stage of the executor contract.
        QCOMPARE(block.researchs.size(), parentStages.size());
        QCOMPARE(block.rowCount, rows);
        QCOMPARE(block.hasReportInfo, reported);
        // One row for the document selection, five for the own block's five stages, and the
        // executor block's rows.
        QCOMPARE(c.rowCount, 1 + 5 + rows);
    }

    // Undated agreements, results and executor contracts come first; entries of one date keep
    // the order they were read in, and with a document selection the executor contracts keep it
    // whatever their dates.
    void undatedFirstAndEqualDatesKeepTheirOrder_data()
    {
        QTest::addColumn<bool>("documentSelection");
        QTest::newRow("without a document selection") << false;
        QTest::newRow("with a document selection") << true;
    }
    void undatedFirstAndEqualDatesKeepTheirOrder()
    {
        QFETCH(bool, documentSelection);
        const QString tag = QString::fromUtf8(QTest::currentDataTag());
        const QDate may(2032, 5, 1);
        // An entry with no date comes first, then the one a day earlier, then the two of
        // 01.05.2032 in the order they were inserted. The order of indexes is therefore 1, 2, 0,
        // 3, as `byDate` below builds it.
        const QList<QDate> dates = {may, QDate(), may.addDays(-1), may};
        const quint64 k = contract(QStringLiteral("ГК-порядок-%1").arg(tag), {{QStringLiteral("ТипДоговорногоДокумента"), 1},
                                                                            {QStringLiteral("ДатаЗаключенияКонтракта"), may}});
        // It has the same date as `k` and is inserted after it. Even when the card lists it first,
        // the form is expected to put `k` first.
        const quint64 k2 = contract(QStringLiteral("ГК-порядок-2-%1").arg(tag), {{QStringLiteral("ТипДоговорногоДокумента"), 1},
                                                                               {QStringLiteral("ДатаЗаключенияКонтракта"), may}});
        QList<quint64> agreements, results, executors;
        for (int i = 0; i < dates.size(); ++i) {
            agreements << PluginTestBed::insert(QStringLiteral("ДополнительныеСоглашения"),
                                                {{QStringLiteral("Номер"), QString::number(i)},
                                                 {QStringLiteral("НомерКонтракта"), id(k)},
                                                 {QStringLiteral("Дата"), dates.at(i)}});
            results << PluginTestBed::insert(QStringLiteral("РезультатыНиокр"),
                                             {{QStringLiteral("НаименованиеОбъекта"), QString::number(i)},
                                              {QStringLiteral("НомерДоговора"), id(k)},
                                              {QStringLiteral("ДатаСозданияРезультата"), dates.at(i)}});
            executors << contract(QStringLiteral("Д-порядок-%1-%2").arg(tag).arg(i),
                                  {{QStringLiteral("ТипДоговорногоДокумента"), 3},
                                   {QStringLiteral("ИдентификаторРодительскойЗаписи"), id(k)},
                                   {QStringLiteral("ДатаЗаключенияКонтракта"), dates.at(i)}});
        }
        const auto byDate = [](const QList<quint64> &list) {
            return QList<quint64>{list.at(1), list.at(2), list.at(0), list.at(3)};
        };
        Card spec;
        spec.begin = QDate(2032, 1, 1);
        spec.end = QDate(2032, 12, 31);
        if (documentSelection)
            spec.documents = {k2, k};
        const QList<ContractStruct> list = run(spec);
        QCOMPARE(idsOf(list), (QList<quint64>{k, k2}));
        const ContractStruct &c = list.first();
        QCOMPARE(ids(c.agreementList), byDate(agreements));
        QCOMPARE(idsOf(c.subcontracts.first().niokrs), byDate(results));
        // The executor blocks follow the own block. With a document selection they keep the order
        // they were inserted in.
        QCOMPARE(idsOf(c.subcontracts.mid(1)), documentSelection ? executors : byDate(executors));
    }

    void fileFacts_data()
    {
        // A name starting with "нет" is never created, so it stands for a missing file.
        QTest::addColumn<QString>("file");      // relative to the test folder; "" is the folder itself
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("expected");
        const QString name = QStringLiteral("edin_form_01_02_2024_10_30.xlsx");
        QTest::newRow("exists") << name << "fileExists" << QVariant(true);
        QTest::newRow("a folder does not exist as a file") << "" << "fileExists" << QVariant(false);
        QTest::newRow("a missing file") << "нет.xlsx" << "fileExists" << QVariant(false);
        QTest::newRow("name without the folder") << name << "fileName" << QVariant(name);
        // The file holds the five bytes "12345".
        QTest::newRow("size") << name << "fileSize" << QVariant(qint64(5));
        QTest::newRow("sum is the size") << name << "fileSum" << QVariant(qint64(5));
        QTest::newRow("missing file's size") << "нет.xlsx" << "fileSize" << QVariant(qint64(0));
        QTest::newRow("type") << name << "fileType" << QVariant("xlsx");
        QTest::newRow("type after the last point") << "a.b.xlsx" << "fileType" << QVariant("xlsx");
        QTest::newRow("no point, no type") << "edin_form" << "fileType" << QVariant(QString());
        // The keys are compared exactly, so an unknown key gives an invalid QVariant.
        QTest::newRow("keys are exact") << name << "FileName" << QVariant();
    }
    void fileFacts()
    {
        QFETCH(QString, file);
        QFETCH(QString, key);
        QFETCH(QVariant, expected);
        const QString folder = files.filePath(QStringLiteral("facts"));
        QDir().mkpath(folder);
        const QString path = file.isEmpty() ? folder : folder + QLatin1Char('/') + file;
        if (!file.isEmpty() && !file.startsWith(QStringLiteral("нет"))) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("12345");
        }
        UnitedFormToExcelProcedureBusinessLogic logic(ObjectInfo(MetabaseConstants::procedure, 0), ObjectInfo());
        const QVariant value = logic.getProperty(key, path);
        QCOMPARE(value, expected);
        // For every case, filePath gives the absolute path, whether or not the file exists.
        QCOMPARE(logic.getProperty(QStringLiteral("filePath"), path).toString(), QFileInfo(path).absoluteFilePath());
    }

    // The form stored is the file this run saved: when the save fails, or the file at the path
    // is an older one, or the user cancels, nothing is stored or attached and the older file is
    // left as it was.
    void aFormNotSavedIsNeverStored_data()
    {
        QTest::addColumn<int>("outcome");
        QTest::addColumn<bool>("reported");
        // Both this case and the next one report one error message. A cancel reports none.
        QTest::newRow("the save fails") << int(NotingWorkbook::FailsLeavingTheFile) << true;
        QTest::newRow("the file at the path is an older one") << int(NotingWorkbook::ClaimsSuccessWithoutSaving) << true;
        QTest::newRow("the user cancels while the workbook is written") << int(NotingWorkbook::CancelledByUser) << false;
    }
    void aFormNotSavedIsNeverStored()
    {
        QFETCH(int, outcome);
        QFETCH(bool, reported);
        const QString path = files.filePath(QStringLiteral("older.xlsx"));
        {
            QFile older(path);
            QVERIFY(older.open(QIODevice::WriteOnly));
            older.write("an older form");
            older.close();
            // The file is reopened because setting a file time needs an open file. It is set an
            // hour back so the file is older than the run.
            QVERIFY(older.open(QIODevice::ReadWrite));
            QVERIFY(older.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
        }
        Card spec;
        spec.begin = QDate(2024, 1, 1);
        spec.end = QDate(2024, 12, 31);
        const quint64 cardId = makeCard(spec);
        const int uploadsBefore = rows(uploads).size();
        const int filesBefore = storedFileCount();
        Written written;
        // The run writes to the older file's path with the chosen outcome.
        run(cardId, written, NotingWorkbook::Outcome(outcome), path);
        QCOMPARE(written.runs.size(), 1);
        QCOMPARE(attachmentsOf(cardId).size(), 0);
        QCOMPARE(rows(uploads).size(), uploadsBefore);
        QCOMPARE(storedFileCount(), filesBefore);
        QFile older(path);
        QVERIFY(older.open(QIODevice::ReadOnly));
        // The older content is still there, so nothing of the failed run replaced it.
        QCOMPARE(older.readAll(), QByteArray("an older form"));
        QCOMPARE(bed.recorder->count(MessageSink::Error), reported ? 1 : 0);
        QVERIFY(!WaitDialog::isShown());
    }

    // The file, its upload record and the card's row are one unit: when the row cannot be
    // written, neither the record nor the stored bytes stay.
    void aFailedAttachmentLeavesNothingStored()
    {
        Card spec;
        spec.begin = QDate(2024, 1, 1);
        spec.end = QDate(2024, 12, 31);
        const quint64 cardId = makeCard(spec);
        // The card's files table, named in full in the s_content schema.
        const QString stored = QStringLiteral("s_content.\"%1\"").arg(attachments);
        QSqlQuery q;
        // Renaming the table away makes the writing of the card's file row fail.
        QVERIFY(dbUtils->execQuery(QStringLiteral("ALTER TABLE %1 RENAME TO \"unitedform_away\"").arg(stored), q));
        const int uploadsBefore = rows(uploads).size();
        const int filesBefore = storedFileCount();
        Written written;
        run(cardId, written, NotingWorkbook::Saves, files.filePath(QStringLiteral("unattached.xlsx")));
        // The table is renamed back before any check, since a failed QCOMPARE returns at once and
        // would otherwise leave it missing for later tests.
        QVERIFY(dbUtils->execQuery(QStringLiteral("ALTER TABLE s_content.\"unitedform_away\" RENAME TO \"%1\"")
                                       .arg(attachments), q));
        QCOMPARE(written.runs.size(), 1);
        // The workbook itself is kept on disk; only what was stored in the database is undone.
        QVERIFY(QFile::exists(files.filePath(QStringLiteral("unattached.xlsx"))));
        QCOMPARE(rows(uploads).size(), uploadsBefore);
        QCOMPARE(storedFileCount(), filesBefore);
        QCOMPARE(attachmentsOf(cardId).size(), 0);
        // The card opened without its table of files says that it could not read them, and the run
        // that it could not attach the form.
        const QList<MessageRecorder::Message> errors = bed.recorder->messages(MessageSink::Error);
        QCOMPARE(errors.size(), 2);
        QCOMPARE(errors.first().message, QStringLiteral("Строки табличной части \"Файлы\" не прочитаны из базы данных."));
        QVERIFY2(errors.last().message.contains(QStringLiteral("не прикреплена")), qPrintable(errors.last().message));
        // No transaction is left open after the failed attachment.
        QVERIFY(!dbUtils->haveTransaction());
    }
};

// Creates the application object that the widgets and ActiveX objects need, then runs the test
// slots.
QTEST_MAIN(UnitedFormSelectionTest)
#include "tst_unitedformselection.moc"
