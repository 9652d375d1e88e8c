// A "Форма1" card made from a row of an inventory act's list of R&D results: the road from the
// list's tool bar to the new card, its access row, the result's mark and the re-read window;
// the runs that cannot make a card, the card's fields in the cases that decide them, and the
// second act's own rules.
#include <memory>

#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

#include "accesstestsupport.h"
#include "baseitemdialog.h"
#include "messagerecorder.h"
#include "modalwidgetcloser.h"
#include "objectinfoproperty.h"
#include "objectwidget.h"
#include "objectwidgetproperty.h"
#include "parttableframe.h"
#include "tablewidget.h"
#include "testsupport.h"

using namespace AccessTest;

namespace {
// act1 and act2 are the two procedure names under test. The data-driven tests loop over both, and
// listOf maps each one to the list table from which the procedure reads its selected row.
const QString act1 = QStringLiteral("act1Form1Create");
const QString act2 = QStringLiteral("act2Form1Create");
const QString acts = QStringLiteral("ИнвентаризацияПрав");
const QString cards = QStringLiteral("Форма1");
const QString results = QStringLiteral("РезультатыНиокр");
const QString contracts = QStringLiteral("ДоговорныеДокументы");
const QString recordAccess = QStringLiteral("ДоступОрганизацийКЗаписям");
// resultField links a Форма1 card back to the result it was made from. cardsOf filters on it, and
// failedInsertMarksNothing keys the insert refusal on this field and the result's id.
const QString resultField = QStringLiteral("НаименованиеРезультатаНиокрДляФормы1");
// markField is the boolean on a result row that marked() reads. A run that makes a card sets it,
// and every path checked here that makes no card must leave it false.
const QString markField = QStringLiteral("СозданаФорма1");
// These texts are compared verbatim with what the recorder or the box closer captured, so a change
// of wording in the procedures must be mirrored here. success arrives as a recorded Info message,
// and the others as information boxes.
const QString success = QStringLiteral("Форма №1 для выбранного вами результата успешно создана");
const QString notSaved = QStringLiteral("Объект инвентаризации не сохранен! Невозможно выполнить создание формы 1!");
const QString noResult = QStringLiteral("Объект ниокр не выбран! Невозможно выполнить создание формы 1!");
const QString noContract = QStringLiteral("У объекта ниокр не найден контракт! Невозможно выполнить создание формы 1!");
const QString noHeadContract = QStringLiteral("У объекта ниокр не найден госконтракт! Невозможно выполнить создание формы 1!");
const QString hiddenResult = QStringLiteral("Объект ниокр вам недоступен! Невозможно выполнить создание формы 1!");
const QString hiddenAct = QStringLiteral("Акт инвентаризации вам недоступен! Невозможно выполнить создание формы 1!");

// Any name other than act1 maps to the second act's list, so a misspelt procedure name selects
// that list rather than failing.
QString listOf(const QString &procedure)
{
    return procedure == act1 ? QStringLiteral("ПереченьРидДляАкта1") : QStringLiteral("ПереченьРидДляАкта2");
}
}

// Each test adds its own results, list rows and contracts to one fixture loaded by setUp, so rows
// pile up across tests. The checks therefore count before and after, or filter by the new result's
// id, rather than relying on totals.
class Form1CreationTest : public QObject
{
    Q_OBJECT
private:
    PluginTestBed bed;

    // Fixed values for the three text fields come first, and then the caller's values are laid
    // over them. A caller's key replaces the default of the same name, and every other default
    // stays. These defaults are what fieldsOfTheCard expects in the card, e.g. "Проверочный
    // результат" as its text name.
    static quint64 newResult(const QVariantMap &values)
    {
        QVariantMap all{{QStringLiteral("НаименованиеОбъекта"), QStringLiteral("Проверочный результат")},
                        {QStringLiteral("КраткоеОписаниеРезультата"), QStringLiteral("Описание проверочного результата")},
                        {QStringLiteral("КлючевыеСлова"), QStringLiteral("проверка")}};
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            all.insert(it.key(), it.value());
        return PluginTestBed::insert(results, all);
    }
    // A row of the demo act's list naming the result (0: none).
    static quint64 newListRow(const QString &procedure, quint64 result)
    {
        // Ссылка 1 ties the list row to demo act 1, the act that launchFromList opens in every
        // caller here. The hidden-act case inserts its own row with its own act.
        QVariantMap values{{QStringLiteral("Ссылка"), 1}};
        // With result 0 the link is left out, giving a row that exists but names no result (the
        // "no result" situation).
        if (result)
            values.insert(QStringLiteral("НаименованиеРидАктаИнвентаризаци"), result);
        return PluginTestBed::insert(listOf(procedure), values);
    }
    static quint64 newContract(const QVariantMap &values)
    {
        // A fixed contract number is the default. Callers add the customer, executor, parent or
        // grade fields over it.
        QVariantMap all{{QStringLiteral("НомерКонтракта"), QStringLiteral("Ф-1")}};
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            all.insert(it.key(), it.value());
        return PluginTestBed::insert(contracts, all);
    }
    // Builds a filter such as "Форма1.НаименованиеРезультатаНиокрДляФормы1 = 42" for result 42. An
    // empty list means no card was stored for that result.
    static QList<QVariantMap> cardsOf(quint64 result)
    {
        return rows(PluginTestBed::table(cards), {QStringLiteral("%1.%2 = %3").arg(cards, resultField).arg(result)});
    }
    static bool marked(quint64 result)
    {
        // The mark is read from the stored row, so it shows what the procedure committed, not what
        // a widget holds.
        return PluginTestBed::field(results, result, markField).toBool();
    }
    static PartTableFrame *listFrame(BaseItemDialog *card, const QString &procedure)
    {
        // Yields null for a null card, so a card that failed to open surfaces as a failed check on
        // the frame.
        return card ? qobject_cast<PartTableFrame *>(card->findChildObjectWidget(listOf(procedure))) : nullptr;
    }
    // Opens the act's card, selects the list row (none when 0) and starts the procedure from
    // the list's tool bar, as a user does.
    static void launchFromList(const QString &procedure, quint64 act, quint64 listRow)
    {
        BaseItemDialog *card = PluginTestBed::openCard(acts, act);
        QVERIFY(card);
        PartTableFrame *frame = listFrame(card, procedure);
        QVERIFY(frame);
        QTableWidget *table = frame->getFieldsWidget()->tableWidget();
        // Clearing the current cell first makes listRow 0 mean that no row is selected. The loop
        // then selects only the row whose id matches, and the comparison proves that the frame
        // sees the same row before the launch.
        table->setCurrentCell(-1, -1);
        for (int row = 0; row < table->rowCount(); ++row)
            if (listRow && frame->getFieldsWidget()->rowId(row) == listRow)
                table->setCurrentCell(row, 0);
        QCOMPARE(frame->currentItemId(), listRow);
        // The card is closed after the run, so each later launch opens it again and reads the list
        // afresh.
        frame->launchProcedure(procedure);
        PluginTestBed::closeWindow(card);
    }

private slots:
    void initTestCase()
    {
        // In a PostgreSQL run the test is gated by VN_REQUIRE_POSTGRES. setUp then loads the
        // form1creation fixture and, on failure, its error text becomes the failure message.
        if (TestSupport::isPostgresRun())
            VN_REQUIRE_POSTGRES();
        QVERIFY2(bed.setUp(QStringLiteral("form1creation")), qPrintable(bed.errorString()));
    }
    void cleanupTestCase() { bed.tearDown(); }
    // Messages are cleared before each test, so counts such as one Error refer to that test alone.
    void init() { bed.recorder->clear(); }
    void cleanup()
    {
        // Windows are closed and demo is reconnected after each test, so a login switched inside a
        // test never carries into the next one.
        PluginTestBed::closeAllWindows();
        QVERIFY(bed.demo.connectUser(QStringLiteral("demo")));
    }

    // The demo act lists result 1 (contract ГК-14.101.21.0007, customer Минобрнауки, head
    // executor НИИ Прибор) in row 1 of its first list; ivanov works at НИИ Прибор.
    void roadOfOneRequest()
    {
        // The run is made by a user of the head executor's organisation, which is why the access
        // row below must name organisation 2.
        QVERIFY(bed.demo.connectUser(QStringLiteral("ivanov")));
        // Result 1 must start with no mark and no card. QTest runs slots in declaration order, and
        // this is the first test, so nothing earlier has made a card for it.
        QVERIFY(!marked(1));
        QVERIFY(cardsOf(1).isEmpty());
        BaseItemDialog *actCard = PluginTestBed::openCard(acts, 1);
        QVERIFY(actCard);
        PartTableFrame *frame = listFrame(actCard, act1);
        QVERIFY(frame);
        QTableWidget *table = frame->getFieldsWidget()->tableWidget();
        // The selection is done inline instead of through launchFromList because the act's card
        // must stay open while the spy and the checks run. It is closed only after them.
        for (int row = 0; row < table->rowCount(); ++row)
            if (frame->getFieldsWidget()->rowId(row) == 1)
                table->setCurrentCell(row, 0);
        QCOMPARE(frame->currentItemId(), quint64(1));
        // The spy counts the frame's itemsChanged signals, which show that the list was read again
        // after the run.
        QSignalSpy reread(frame, &PartTableFrame::itemsChanged);
        // The closer dismisses and records any modal box the run opens. On the success road none
        // may appear.
        ModalWidgetCloser boxes;

        frame->launchProcedure(act1);

        QCOMPARE(boxes.count(), 0);
        // Exactly one Info message, the success text, is expected, and no Error.
        QCOMPARE(bed.recorder->messages(MessageSink::Info).size(), 1);
        QCOMPARE(bed.recorder->last().message, success);
        QCOMPARE(bed.recorder->count(MessageSink::Error), 0);

        const QList<QVariantMap> made = cardsOf(1);
        QCOMPARE(made.size(), 1);
        const QVariantMap card = made.first();
        // The values are compared as strings, so links appear as ids ("1", "2"), booleans as
        // "false" and dates in ISO form. The rights text joins the customer's and the executor's
        // obligations with a newline.
        const QVariantMap expected{
            {"НаименованиеРезультатаНиокрТекстовое", "Способ многоканального измерения параметров среды"},
            {"ИнициативнаяРазработка", "false"},
            {"ВидРаботы", "2"},
            {"ГрифСекретности", "2"},
            {"ОтчетОПатентныхИсследованиях", "2"},
            {"ДатаГосударственногоКонтракта", "2021-03-01"},
            {"ДатаПатентногоИсследования", "2023-12-10"},
            {"НаименованиеРаботы", "Разработка многоканального измерителя параметров среды"},
            {"ГосударственныйКонтракт", "Разработка многоканального измерителя параметров среды"},
            {"НаименованиеФедеральнойЦелевойПрограммы", "Развитие оборонно-промышленного комплекса на 2021-2027 годы"},
            {"НаименованиеЗаказчика", "1"},
            {"ИннЗаказчика", "7710539135"},
            {"КодОкогуЗаказчика", "1329000"},
            {"ЮридическийАдресЗаказчика", "125009, г. Москва, ул. Тверская, д. 11"},
            {"НаименованиеОрганизацииГоловногоИсполнителя",
             "Акционерное общество «Научно-исследовательский институт Прибор»"},
            {"СокращенноеНаименованиеОрганизацииГоловногоИсполнителя", "2"},
            {"ИннГоловногоИсполнителя", "5260000011"},
            {"НаименованияМинистерстваГоловногоИсполнителя", "Минпромторг России"},
            {"СокращенноеНаименованиеОрганизацииИсполнителя", "2"},
            {"КппИсполнителя", "526001001"},
            {"СведенияОПравахНаРезультатыПоУсловиямГосударственногоКонтрактаЗаказчика",
             "Заказчика: Права на РИД принадлежат Российской Федерации,\n"
             "Исполнителя: Исполнитель обеспечивает правовую охрану РИД"},
            {"СозданПользователь", "2"}};
        // On a mismatch the message gives the field and the stored value, e.g. "ВидРаботы: 1", so
        // one run shows which copied field differs.
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            QVERIFY2(card.value(it.key()).toString() == it.value().toString(),
                     qPrintable(it.key() + QStringLiteral(": ") + card.value(it.key()).toString()));
        // The creation time is the system's, so only its validity is checked, not a value.
        QVERIFY(card.value(QStringLiteral("ДатаСозданияДокумента")).toDateTime().isValid());

        // Its access row, for ivanov's organisation.
        const QList<QVariantMap> access = registerRows(
            recordAccess, {QStringLiteral("%1.UuidОбъекта = '%2'").arg(recordAccess, card.value("УУИД").toString())});
        // The card's UUID selects exactly one access row. It names the runner's organisation 2 and
        // the object name "Справочники.Форма1".
        QCOMPARE(access.size(), 1);
        QCOMPARE(access.first().value("Организация").toULongLong(), quint64(2));
        QCOMPARE(access.first().value("ИмяОбъекта").toString(), QStringLiteral("Справочники.Форма1"));

        QVERIFY(marked(1));
        // At least one re-read is required. More than one is allowed, since the frame may refresh
        // more than once.
        QVERIFY(reread.count() >= 1);
        PluginTestBed::closeWindow(actCard);

        // The card is ivanov's organisation's: petrova, of another one, does not see it.
        const quint64 id = card.value("Код").toULongLong();
        QVERIFY(visibleIds(cards).contains(id));
        QVERIFY(bed.demo.connectUser(QStringLiteral("petrova")));
        // After the reconnect, the same query made as a user of another organisation must leave
        // the card out.
        QVERIFY(!visibleIds(cards).contains(id));
    }

    // situation: what the selected row leads to; login: who runs it; box: the information box
    // expected (empty: none). Nothing is made and nothing is marked.
    void runsThatMakeNoCard_data()
    {
        // Each row names the procedure, the situation to build, the login to run as, and the box
        // text expected (an empty text means no box).
        QTest::addColumn<QString>("procedure");
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("box");
        // Every situation is added once for each procedure, and each row name is prefixed with the
        // procedure so the names stay unique across the two passes.
        for (const QString &procedure : {act1, act2}) {
            const bool first = procedure == act1;
            // The lambda starts a row and streams the procedure as its first column. The caller
            // appends the other three columns to the returned QTestData.
            auto row = [&](const char *name) -> QTestData & {
                return QTest::newRow(qPrintable(procedure + ": " + name)) << procedure;
            };
            row("unsaved act") << "unsaved act" << "demo" << notSaved;
            row("no row selected") << "no row" << "demo" << noResult;
            row("row names no result") << "no result" << "demo" << noResult;
            // For act2 the contract cases expect no box. The second act still makes no card and
            // sets no mark, as the test function checks for every row.
            row("no contract, no initiative") << "no contract" << "demo" << (first ? noContract : QString());
            row("contract the user may not see") << "hidden contract" << "kuznetsova" << (first ? noContract : QString());
            // The hidden-result and hidden-act cases show their own boxes for both acts, unlike
            // the contract cases.
            row("result the user may not see") << "hidden result" << "kuznetsova" << hiddenResult;
            row("row of an act the user may not see") << "hidden act" << "kuznetsova" << hiddenAct;
            row("parent contract missing") << "missing parent" << "demo" << (first ? noHeadContract : QString());
            row("parent chain comes back on itself") << "cycle" << "demo" << (first ? noHeadContract : QString());
        }
    }
    void runsThatMakeNoCard()
    {
        QFETCH(QString, procedure);
        QFETCH(QString, situation);
        QFETCH(QString, login);
        QFETCH(QString, box);
        quint64 result = 0;
        quint64 listRow = 0;
        quint64 act = 1;
        // The situation text alone decides the setup. act 0 stands for an act card that has not
        // been saved.
        if (situation == "unsaved act") {
            act = 0;
        } else if (situation == "hidden act") {
            // A row of an act of АО «НИИ Прибор», launched on as from a card of the act she kept
            // open after the register stopped naming her organisation for it.
            act = PluginTestBed::insert(acts, {{"Номер", "ИНВ-ЧУЖОЙ"}, {"Организация", 2}});
            result = newResult({{"НомерДоговора", 5}});
            listRow = PluginTestBed::insert(listOf(procedure), {{"Ссылка", act}, {"НаименованиеРидАктаИнвентаризаци", result}});
            QVERIFY(act && result && listRow);
        } else if (situation == "no result") {
            listRow = newListRow(procedure, 0);
        } else if (situation != "no row") {
            quint64 contract = 0;
            if (situation == "hidden contract" || situation == "hidden result") {
                // Both hidden cases point the result at demo contract 6. In the hidden-result case
                // the result itself is also left unnamed for her organisation.
                contract = 6;
            } else if (situation == "missing parent") {
                // A parent that is not stored only an earlier release could leave.
                const LinksNotKept strays;
                QVERIFY(strays.ok);
                contract = newContract({{"Заказчик", 1}, {"ИдентификаторРодительскойЗаписи", 999999}});
            } else if (situation == "cycle") {
                // a is stored first, b names a as parent, and then a is updated to name b. Walking
                // parents from a comes back to a, and the first act must stop and report that no
                // head contract was found.
                const quint64 a = newContract({{"Заказчик", 1}});
                const quint64 b = newContract({{"Заказчик", 2}, {"ИдентификаторРодительскойЗаписи", a}});
                QVERIFY(updateRow(PluginTestBed::table(contracts), a, {{"ИдентификаторРодительскойЗаписи", b}}));
                contract = a;
            }
            // A non-initiative result is used, so the contract checks apply instead of the
            // initiative road.
            QVariantMap values{{"ИнициативнаяРазработка", false}};
            if (contract)
                values.insert("НомерДоговора", contract);
            result = newResult(values);
            listRow = newListRow(procedure, result);
            // The demo act is another organisation's: the register names hers for it besides.
            const QString actUuid = PluginTestBed::field(acts, 1, QStringLiteral("УУИД")).toString();
            if (login == QLatin1String("kuznetsova")
                && registerRows(recordAccess, {QStringLiteral("%1.UuidОбъекта = '%2'").arg(recordAccess, actUuid)}).isEmpty())
                QVERIFY(nameForOrganisation(acts, 1, 5));
            // The register names her organisation for the result: she sees it, not its contract.
            if (situation == "hidden contract")
                QVERIFY(nameForOrganisation(results, result, 5));
        }
        // The counts are taken while still connected as demo, so they include every row, whatever
        // the test user may see.
        const int cardsBefore = rows(PluginTestBed::table(cards)).size();
        const int accessBefore = registerRows(recordAccess).size();
        QVERIFY(bed.demo.connectUser(login));
        ModalWidgetCloser boxes;

        // The hidden act cannot be opened as a card by this user. The run is therefore given the
        // act, the act table and the selected list row directly, as a card left open would pass
        // them.
        if (situation == "hidden act")
            runProcedure(procedure, MetabaseConstants::operationGET,
                         {new ObjectInfoProperty(MetabaseConstants::objectInfo, PluginTestBed::item(act)),
                          new ObjectInfoProperty(MetabaseConstants::parentObjectInfo, PluginTestBed::table(acts)),
                          new ObjectInfoProperty(MetabaseConstants::currentItemObjectInfo,
                                                 ObjectInfo(MetabaseConstants::partItem, listRow))});
        else
            launchFromList(procedure, act, listRow);

        // The texts of all closed boxes are gathered, so a second, unexpected box also fails the
        // comparison, not only a wrong text.
        QStringList shown;
        for (const ModalWidgetCloser::Closed &c : boxes.closed())
            shown << c.text;
        QCOMPARE(shown, box.isEmpty() ? QStringList() : QStringList{box});
        if (!box.isEmpty())
            QCOMPARE(boxes.closed().first().title, QStringLiteral("Внимание!"));
        // In none of these cases is anything written to the recorder. The user learns only through
        // the box.
        QCOMPARE(bed.recorder->count(), 0);
        QCOMPARE(rows(PluginTestBed::table(cards)).size(), cardsBefore);
        QCOMPARE(registerRows(recordAccess).size(), accessBefore);
        // The mark is checked only when a result was created. The unsaved, no-row and no-result
        // cases have none.
        if (result)
            QVERIFY(!marked(result));
    }

    // contract: the new contract of the result ("none": the result has none; "demo N": a demo
    // contract); expected: fields of the card, an empty text standing for no value.
    void fieldsOfTheCard_data()
    {
        // contractValues fills a contract made for the row. expected lists only the card fields
        // that the row decides, compared as strings.
        QTest::addColumn<QString>("procedure");
        QTest::addColumn<bool>("initiative");
        QTest::addColumn<QString>("contract");
        QTest::addColumn<QVariantMap>("contractValues");
        QTest::addColumn<QVariantMap>("expected");
        // With an initiative result and no contract, the grade and patent-report links fall back
        // to "1". The customer, the kind of work and the rights text stay empty. The keywords also
        // stay empty here, while they are copied in the next row.
        QTest::newRow("initiative result without a contract")
            << act1 << true << "none" << QVariantMap()
            << QVariantMap{{"НаименованиеРезультатаНиокрТекстовое", "Проверочный результат"},
                           {"КраткоеОписаниеРезультата", "Описание проверочного результата"},
                           {"ИнициативнаяРазработка", "true"},
                           {"ГрифСекретности", "1"},
                           {"ОтчетОПатентныхИсследованиях", "1"},
                           {"КлючевыеСлова", ""},
                           {"ВидРаботы", ""},
                           {"НаименованиеЗаказчика", ""},
                           {"СведенияОПравахНаРезультатыПоУсловиямГосударственногоКонтрактаЗаказчика", ""},
                           {"СозданПользователь", "1"}};
        // Demo contract 3 is linked to a head contract through its parents. The customer, the
        // programme and the head executor come from the top one, while the executor's own fields
        // come from contract 3.
        QTest::newRow("three contracts: the head is the top one")
            << act1 << false << "demo 3" << QVariantMap()
            << QVariantMap{{"НаименованиеЗаказчика", "3"},
                           {"ИннЗаказчика", "7801000033"},
                           {"КлючевыеСлова", "проверка"},
                           {"НаименованиеРаботы", "Изготовление опытных образцов блока обработки сигналов"},
                           {"СокращенноеНаименованиеОрганизацииГоловногоИсполнителя", "2"},
                           {"ИннГоловногоИсполнителя", "5260000011"},
                           {"НаименованиеФедеральнойЦелевойПрограммы",
                            "Развитие оборонно-промышленного комплекса на 2021-2027 годы"},
                           {"СокращенноеНаименованиеОрганизацииИсполнителя", "4"},
                           {"ИннИсполнителя", "6600000044"},
                           {"СведенияОПравахНаРезультатыПоУсловиямГосударственногоКонтрактаЗаказчика",
                            "Заказчика: ,\nИсполнителя: Исполнитель обеспечивает правовую охрану РИД"}};
        // With the same contract 3, the second act puts the executor's data (organisation 4) into
        // the head executor fields and leaves the executor fields empty.
        QTest::newRow("second act: the executor stands for the head executor")
            << act2 << false << "demo 3" << QVariantMap()
            << QVariantMap{{"СокращенноеНаименованиеОрганизацииГоловногоИсполнителя", "4"},
                           {"ИннГоловногоИсполнителя", "6600000044"},
                           {"НаименованиеОрганизацииГоловногоИсполнителя", "Акционерное общество «Завод Луч»"},
                           {"СокращенноеНаименованиеОрганизацииИсполнителя", ""},
                           {"ИннИсполнителя", ""},
                           {"НаименованиеОрганизацииИсполнителя", ""}};
        // "new" builds a contract from contractValues. Without a grade, both the grade and the
        // patent-report field get the row with id 1.
        QTest::newRow("no secrecy grade: the undefined row")
            << act1 << false << "new" << QVariantMap{{"Заказчик", 1}}
            << QVariantMap{{"ГрифСекретности", "1"}, {"ОтчетОПатентныхИсследованиях", "1"}};
        QTest::newRow("a secrecy grade is copied")
            << act1 << false << "new" << QVariantMap{{"Заказчик", 1}, {"ГрифыСекретности", 3}, {"ИсследованияНеПроводились", 3}}
            << QVariantMap{{"ГрифСекретности", "3"}, {"ОтчетОПатентныхИсследованиях", "3"}};
        // Customer 999999 names no organisation. The expected map is empty because the test
        // function returns after checking the message.
        QTest::newRow("customer link names no organisation: no card, the user is told")
            << act1 << false << "new" << QVariantMap{{"Заказчик", 999999}} << QVariantMap();
        // With no customer, the customer name stays empty. Head executor 4 supplies the INN to
        // both the head executor and the executor fields.
        QTest::newRow("contract without a customer")
            << act1 << false << "new" << QVariantMap{{"ГоловнойИсполнительСокращенноеНаименование", 4}}
            << QVariantMap{{"НаименованиеЗаказчика", ""}, {"СозданПользователь", "1"},
                           {"ИннГоловногоИсполнителя", "6600000044"}, {"ИннИсполнителя", "6600000044"}};
        // When both obligations are empty, their labels stay in the rights text with nothing after
        // them.
        QTest::newRow("both obligations empty")
            << act1 << false << "new" << QVariantMap{{"Заказчик", 1}}
            << QVariantMap{{"СведенияОПравахНаРезультатыПоУсловиямГосударственногоКонтрактаЗаказчика",
                            "Заказчика: ,\nИсполнителя: "}};
    }
    void fieldsOfTheCard()
    {
        QFETCH(QString, procedure);
        QFETCH(bool, initiative);
        QFETCH(QString, contract);
        QFETCH(QVariantMap, contractValues);
        QFETCH(QVariantMap, expected);
        QVariantMap values{{"ИнициативнаяРазработка", initiative}};
        // "demo 3" is cut after its five-character prefix, so mid(5) gives "3" and the result
        // links contract 3.
        if (contract.startsWith("demo "))
            values.insert("НомерДоговора", contract.mid(5).toULongLong());
        else if (contract == "new") {
            // A customer that is not stored only an earlier release could leave.
            std::unique_ptr<LinksNotKept> strays(contractValues.value("Заказчик") == 999999 ? new LinksNotKept : nullptr);
            values.insert("НомерДоговора", newContract(contractValues));
        }
        const quint64 result = newResult(values);
        const quint64 listRow = newListRow(procedure, result);
        ModalWidgetCloser boxes;

        // Every row is launched from demo act 1 through the list, as a user would.
        launchFromList(procedure, 1, listRow);

        QCOMPARE(boxes.count(), 0);
        // A customer that is gone is no link the database stores in the card: nothing is made,
        // and the user reads which record the contract names.
        if (contractValues.value("Заказчик") == 999999) {
            // The message and the hint are joined, so the check passes whichever of them names the
            // missing record.
            const QString told = bed.recorder->last().message + QLatin1Char('\n') + bed.recorder->last().hint;
            QVERIFY2(told.contains(QStringLiteral("Нет записи с кодом 999999 таблицы \"Организации\"")), qPrintable(told));
            QVERIFY(cardsOf(result).isEmpty());
            QVERIFY(!marked(result));
            return;
        }
        QCOMPARE(bed.recorder->last().message, success);
        const QList<QVariantMap> made = cardsOf(result);
        QCOMPARE(made.size(), 1);
        // Only the fields listed for the row are checked, and any others are left free.
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            QVERIFY2(made.first().value(it.key()).toString() == it.value().toString(),
                     qPrintable(it.key() + QStringLiteral(": ") + made.first().value(it.key()).toString()));
        // Who made the card and when is the system's, with a customer or without.
        QVERIFY(made.first().value(QStringLiteral("ДатаСозданияДокумента")).toDateTime().isValid());
        QVERIFY(marked(result));
    }

    void twoUndefinedGradesLeaveTheGradeOut()
    {
        // A second grade named as undefined is added, so two such rows exist during the run. It is
        // deleted right after the launch, so later tests see the fixture as it was.
        const quint64 second = PluginTestBed::insert(QStringLiteral("ГрифыСекретности"),
                                                     {{QStringLiteral("Наименование"), QStringLiteral("Не определено")}});
        QVERIFY(second);
        const quint64 result = newResult({{"НомерДоговора", newContract({{"Заказчик", 1}})}});
        launchFromList(act1, 1, newListRow(act1, result));
        QVERIFY(deleteRow(PluginTestBed::table(QStringLiteral("ГрифыСекретности")), second));
        const QList<QVariantMap> made = cardsOf(result);
        QCOMPARE(made.size(), 1);
        // With two undefined grades, the card's grade stays null, while the patent-report field
        // still gets row 1.
        QVERIFY(!made.first().value(QStringLiteral("ГрифСекретности")).isValid());
        QCOMPARE(made.first().value(QStringLiteral("ОтчетОПатентныхИсследованиях")).toULongLong(), quint64(1));
    }

    void failedInsertMarksNothing()
    {
        // The result links demo contract 1, so the run would succeed if the insert went through.
        const quint64 result = newResult({{"НомерДоговора", 1}});
        const quint64 listRow = newListRow(act1, result);
        const int accessBefore = registerRows(recordAccess).size();
        {
            // The refusal lasts only for this block. It rejects Форма1 rows whose result link
            // equals this result, and it must report ok before the launch.
            FailingInserts refused(PluginTestBed::table(cards), resultField, result);
            QVERIFY(refused.ok);
            launchFromList(act1, 1, listRow);
        }
        QVERIFY(cardsOf(result).isEmpty());
        QVERIFY(!marked(result));
        // The user gets one Error and no Info, and the register keeps its row count, so no access
        // row is left behind for a card that was never stored.
        QCOMPARE(bed.recorder->count(MessageSink::Info), 0);
        QCOMPARE(bed.recorder->count(MessageSink::Error), 1);
        QCOMPARE(registerRows(recordAccess).size(), accessBefore);
    }

    // The card, its access row and the result's mark are stored together: when the access row
    // cannot be written there is no card (it would be open to every user), no mark and no word
    // of success, only why; the next run makes the card once.
    void failedAccessRowKeepsNoCard()
    {
        QVERIFY(bed.demo.connectUser(QStringLiteral("ivanov")));
        const quint64 result = newResult({{"НомерДоговора", 1}});
        const quint64 listRow = newListRow(act1, result);
        const int accessBefore = registerRows(recordAccess).size();
        {
            // The refusal targets register rows naming organisation 2, the organisation of the
            // user who runs the procedure, so the card insert succeeds and the access row then
            // fails.
            FailingInserts refused(registerTable(recordAccess), QStringLiteral("Организация"), 2);
            QVERIFY(refused.ok);
            launchFromList(act1, 1, listRow);
        }
        // No open transaction may remain once the run has failed. The card, access row and mark
        // must have been undone together.
        QVERIFY(!dbUtils->haveTransaction());
        QVERIFY(cardsOf(result).isEmpty());
        QVERIFY(!marked(result));
        QCOMPARE(bed.recorder->count(MessageSink::Info), 0);
        QCOMPARE(bed.recorder->count(MessageSink::Error), 1);
        QCOMPARE(bed.recorder->last().message, QStringLiteral("Форма №1 для выбранного вами результата не создана"));
        QVERIFY2(bed.recorder->last().hint.contains(QStringLiteral("refused by the test")),
                 qPrintable(bed.recorder->last().hint));
        QCOMPARE(registerRows(recordAccess).size(), accessBefore);

        // Without the refusal, the same row now yields exactly one card, one mark, one Info
        // message and one more access row.
        bed.recorder->clear();
        launchFromList(act1, 1, listRow);
        QCOMPARE(cardsOf(result).size(), 1);
        QVERIFY(marked(result));
        QCOMPARE(bed.recorder->count(MessageSink::Info), 1);
        QCOMPARE(registerRows(recordAccess).size(), accessBefore + 1);
    }

    // Started from the act's card or with the list's record itself, the run finds its row as
    // well; the access row is the new card's even when the frame carries a record of its own.
    void runFromOtherPlaces_data()
    {
        QTest::addColumn<QString>("place");
        QTest::newRow("the act's card") << "card";
        QTest::newRow("the list's record") << "record";
    }
    void runFromOtherPlaces()
    {
        QFETCH(QString, place);
        const quint64 result = newResult({{"НомерДоговора", 1}});
        const quint64 listRow = newListRow(act1, result);
        // A frame whose own properties name another record (result 1).
        auto *frameRecord = new ObjectInfoProperty(MetabaseConstants::objectInfo, PluginTestBed::item(1));
        auto *frameTable = new ObjectInfoProperty(MetabaseConstants::parentObjectInfo, PluginTestBed::table(results));
        ObjectWidget frame(PluginTestBed::item(1), PluginTestBed::table(results), QStringLiteral("partTableFrame"),
                           listOf(act1), {frameRecord, frameTable});
        // The QPointers become null if the properties are deleted, which lets the end of the test
        // show that they outlived the run.
        const QPointer<ObjectProperty> keptRecord(frameRecord), keptTable(frameTable);
        // Result 1's UUID is taken before the run. Its access row count must stay the same,
        // proving that the run wrote no access row for the frame's record.
        const QString resultUuid = rows(PluginTestBed::table(results), {QStringLiteral("%1.Код = 1").arg(results)})
                                       .value(0).value("УУИД").toString();
        const int resultRows = registerRows(recordAccess, {QStringLiteral("%1.UuidОбъекта = '%2'").arg(recordAccess, resultUuid)}).size();
        QVERIFY(bed.demo.connectUser(QStringLiteral("ivanov")));

        QList<ObjectProperty *> properties;
        // "card" passes the act, the act table and the list row as the current item. "record"
        // passes the list row itself as the object, with the list table as its parent.
        if (place == "card")
            properties << new ObjectInfoProperty(MetabaseConstants::objectInfo, PluginTestBed::item(1))
                       << new ObjectInfoProperty(MetabaseConstants::parentObjectInfo, PluginTestBed::table(acts))
                       << new ObjectInfoProperty(MetabaseConstants::currentItemObjectInfo,
                                                 ObjectInfo(MetabaseConstants::partItem, listRow));
        else
            properties << new ObjectInfoProperty(MetabaseConstants::objectInfo, ObjectInfo(MetabaseConstants::partItem, listRow))
                       << new ObjectInfoProperty(MetabaseConstants::parentObjectInfo, PluginTestBed::table(listOf(act1)));
        // The frame is handed over as objectWidget, so the run sees a frame whose own record
        // differs from the list row.
        properties << new ObjectWidgetProperty(QStringLiteral("objectWidget"), &frame);
        runProcedure(act1, MetabaseConstants::operationGET, properties);

        const QList<QVariantMap> made = cardsOf(result);
        QCOMPARE(made.size(), 1);
        QCOMPARE(registerRows(recordAccess, {QStringLiteral("%1.UuidОбъекта = '%2'")
                                                 .arg(recordAccess, made.first().value("УУИД").toString())}).size(), 1);
        QCOMPARE(registerRows(recordAccess, {QStringLiteral("%1.UuidОбъекта = '%2'").arg(recordAccess, resultUuid)}).size(),
                 resultRows);
        QVERIFY(marked(result));
        // The frame's own properties outlive the run's logic and are nobody else's.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(keptRecord && keptTable);
        // The properties have no parent after the run, so the test deletes them itself. Deleting
        // them before this check would make it meaningless.
        QVERIFY(!keptRecord->parent() && !keptTable->parent());
        delete frameRecord;
        delete frameTable;
    }

    void operationsOtherThanGetDoNothing()
    {
        const quint64 result = newResult({{"НомерДоговора", 1}});
        const quint64 listRow = newListRow(act1, result);
        ModalWidgetCloser boxes;
        // Each of the three operations is run with the same properties as a launch from the card.
        // None of them may open a box, write a message, make a card or set the mark.
        for (const QString &operation : {QStringLiteral("POST"), QStringLiteral("PUT"), QStringLiteral("DELETE")})
            runProcedure(act1, operation,
                         {new ObjectInfoProperty(MetabaseConstants::objectInfo, PluginTestBed::item(1)),
                          new ObjectInfoProperty(MetabaseConstants::parentObjectInfo, PluginTestBed::table(acts)),
                          new ObjectInfoProperty(MetabaseConstants::currentItemObjectInfo,
                                                 ObjectInfo(MetabaseConstants::partItem, listRow))});
        QCOMPARE(boxes.count(), 0);
        QCOMPARE(bed.recorder->count(), 0);
        QVERIFY(cardsOf(result).isEmpty());
        QVERIFY(!marked(result));
    }
};

QTEST_MAIN(Form1CreationTest)
#include "tst_form1creation.moc"
