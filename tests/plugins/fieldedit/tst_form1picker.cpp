// Picking an R&D result on a "Форма1" card fills the card from the result, its contract and
// head contract, their organisations and the result's stage; results without a contract or
// head contract are refused with a message.
#include <memory>

#include <QMessageBox>
#include <QTest>

#include "baseitemdialog.h"
#include "fielddicttextedit.h"
#include "fieldeditcreator.h"
#include "fieldedittest.h"
#include "messagerecorder.h"
#include "modalwidgetcloser.h"
#include "objectguihelper.h"
#include "testsupport.h"

using FieldEditTest::id;
using FieldEditTest::valueText;

namespace {

// Table aliases: the card under test, the linked R&D results, the contract tree and the stages.
const QString cards = QStringLiteral("Форма1");
const QString results = QStringLiteral("РезультатыНиокр");
const QString contracts = QStringLiteral("ДоговорныеДокументы");
const QString stages = QStringLiteral("Этапы");
// pickerField is the link field served by the custom picker; nameField holds the text name it
// fills.
const QString pickerField = QStringLiteral("НаименованиеРезультатаНиокрДляФормы1");
const QString nameField = QStringLiteral("НаименованиеРезультатаНиокрТекстовое");
// Text of the message shown when a result has no contract, or names a contract that cannot be
// read.
const QString noContract = QStringLiteral("У объекта ниокр не найден контракт! Невозможно выполнить создание формы 1!");
// Text of the message shown when walking up a contract's parents never reaches a head contract.
const QString noHeadContract =
    QStringLiteral("У объекта ниокр не найден госконтракт! Невозможно выполнить создание формы 1!");
// An id that no demo row uses, so any link set to it points nowhere.
const quint64 missing = 987654;

// Demo data: result 1 of head contract 1 (customer 1, executor 2) and of stage 1, whose
// patent-research kind 2 has the code "1"; result 2 of contract 2 below contract 1, of stage 3
// without a research kind; result 3 is an initiative development.
const quint64 demoResult = 1, subcontractResult = 2, initiativeResult = 3;
// Expected programme name, taken from the head contract both for a direct pick and for a
// subcontract pick.
const QString programme = QStringLiteral("Развитие оборонно-промышленного комплекса на 2021-2027 годы");

} // namespace

// init opens a new card before each test function and data row, and cleanup closes it, so every
// pick starts on an empty Форма1 card.
class Form1PickerTest : public QObject
{
    Q_OBJECT
private:
    PluginTestBed bed;
    BaseItemDialog *card = nullptr;
    // One counter is shared by newResult and newContract, so every inserted row gets a distinct
    // name or number; form1SaveMarksTheResultLastPicked reads its current value to identify the
    // last result.
    int numbers = 0;

    // editor looks the field up on the current card; picker casts it and yields null if the widget
    // is not a FieldDictTextEdit.
    FieldEdit *editor(const QString &alias) const { return PluginTestBed::editorOf(card, alias); }
    FieldDictTextEdit *picker() const { return qobject_cast<FieldDictTextEdit *>(editor(pickerField)); }
    // As the user picks a record in the linked table.
    void pick(quint64 result) { picker()->pickRecord(result); }

    // Copies the given values and adds a numbered object name, so callers only pass the links that
    // matter to their case.
    quint64 newResult(const QVariantMap &values)
    {
        QVariantMap row = values;
        row.insert(QStringLiteral("НаименованиеОбъекта"), QStringLiteral("Проверочный результат %1").arg(++numbers));
        return PluginTestBed::insert(results, row);
    }
    // Same as newResult, but the numbered value goes into the contract number.
    quint64 newContract(const QVariantMap &values)
    {
        QVariantMap row = values;
        row.insert(QStringLiteral("НомерКонтракта"), QStringLiteral("П-%1").arg(++numbers));
        return PluginTestBed::insert(contracts, row);
    }
    // Whether the current user's access rules let the contract through.
    static bool visible(quint64 contract)
    {
        // The unit is built as the connected user, so the access rules decide which rows refresh
        // returns.
        ObjectDataUnit *unit = objectDataHelper->getContentDataUnit(PluginTestBed::table(contracts), ObjectInfo(),
                                                                    ObjectInfo(QStringLiteral("PICKERTEST"), 0));
        // True only when exactly one row with this Код comes back; if the unit is null or refresh
        // fails, the result is false without a row count.
        const bool seen = unit && unit->refresh({QStringLiteral("%1.Код=%2").arg(contracts).arg(contract)})
                          && unit->getDataItemsCount() == 1;
        // The unit is released on every path, including after a failed refresh.
        objectDataHelper->deleteObjectDataUnit(unit);
        return seen;
    }
    using ObjectInfo = ObjectHelper::ObjectInfo;

private slots:
    void initTestCase()
    {
        if (TestSupport::isPostgresRun())
            VN_REQUIRE_POSTGRES();
        // Any setup error is reported through errorString in the failure message.
        QVERIFY2(bed.setUp(QStringLiteral("form1picker")), qPrintable(bed.errorString()));
    }
    void cleanupTestCase() { bed.tearDown(); }
    void init()
    {
        // Id 0 opens a new card, so no stored values interfere with the fill.
        card = PluginTestBed::openCard(cards, 0);
        QVERIFY(card);
        QVERIFY(picker());
    }
    void cleanup()
    {
        card = nullptr;
        PluginTestBed::closeAllWindows();
        bed.recorder->clear();
        QVERIFY(bed.demo.connectUser(DemoDatabase::demoLogin));
    }

    // Both plugins of the one editor class are loaded; each serves the field of its own key.
    void bothPickersServeTheirOwnFields()
    {
        // Creators are looked up by the key "link." plus the field alias; the two keys must return
        // distinct creator objects of the same class.
        FieldEditCreator *form1 = objectGuiHelper->getFieldEditCreator(QStringLiteral("link.") + pickerField);
        FieldEditCreator *act =
            objectGuiHelper->getFieldEditCreator(QStringLiteral("link.НаименованиеРидАктаИнвентаризаци"));
        QVERIFY(form1 && act);
        QVERIFY(form1 != act);
        QCOMPARE(QLatin1String(form1->metaObject()->className()), QLatin1String("NiokrFieldWidgetCreator"));
        QCOMPARE(QLatin1String(act->metaObject()->className()), QLatin1String("NiokrFieldWidgetCreator"));
        // The object name shows that the custom widget, not the stock editor, was built for the
        // picker field.
        QCOMPARE(picker()->objectName(), QStringLiteral("NiokrFieldWidget"));
        // The card's other links keep the stock editor.
        QCOMPARE(QLatin1String(editor(QStringLiteral("ГрифСекретности"))->metaObject()->className()),
                 QLatin1String("FieldDictTextEdit"));
    }

    // Each row picks demoResult on a new card and checks one field; linked fields compare as ids,
    // dates as yyyy-MM-dd, and flags as true or false.
    void pickedResultFillsTheCard_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("expected");
        // From the result.
        QTest::newRow("name") << nameField << "Способ многоканального измерения параметров среды";
        QTest::newRow("initiative") << "ИнициативнаяРазработка" << "false";
        QTest::newRow("summary") << "КраткоеОписаниеРезультата"
                                 << "Способ одновременного измерения температуры, давления и влажности одним датчиком";
        QTest::newRow("key words") << "КлючевыеСлова" << "измерение, датчик, многоканальный";
        QTest::newRow("secrecy") << "ГрифСекретности" << "2";
        // From the contract and the head contract (here the same).
        QTest::newRow("work kind") << "ВидРаботы" << "2";
        QTest::newRow("contract date") << "ДатаГосударственногоКонтракта" << "2021-03-01";
        QTest::newRow("work name") << "НаименованиеРаботы" << "Разработка многоканального измерителя параметров среды";
        QTest::newRow("work code") << "ШифрРаботы" << "Прибор-21";
        QTest::newRow("state contract") << "ГосударственныйКонтракт"
                                        << "Разработка многоканального измерителя параметров среды";
        QTest::newRow("programme") << "НаименованиеФедеральнойЦелевойПрограммы" << programme;
        QTest::newRow("rights") << "СведенияОПравахНаРезультатыПоУсловиямГосударственногоКонтрактаЗаказчика"
                                << "Заказчика: Права на РИД принадлежат Российской Федерации,\n"
                                   "Исполнителя: Исполнитель обеспечивает правовую охрану РИД";
        // The customer.
        QTest::newRow("customer") << "НаименованиеЗаказчика" << "1";
        QTest::newRow("customer address") << "ЮридическийАдресЗаказчика" << "125009, г. Москва, ул. Тверская, д. 11";
        QTest::newRow("customer OKOGU") << "КодОкогуЗаказчика" << "1329000";
        QTest::newRow("customer OKPO") << "КодОкпоЗаказчика" << "00083204";
        QTest::newRow("customer INN") << "ИннЗаказчика" << "7710539135";
        QTest::newRow("customer KPP") << "КппЗаказчика" << "771001001";
        // The head executor.
        QTest::newRow("executor full name") << "НаименованиеОрганизацииГоловногоИсполнителя"
                                            << "Акционерное общество «Научно-исследовательский институт Прибор»";
        QTest::newRow("executor") << "СокращенноеНаименованиеОрганизацииГоловногоИсполнителя" << "2";
        QTest::newRow("executor address") << "ЮридическийАдресГоловногоИсполнителя"
                                          << "603000, г. Нижний Новгород, ул. Ильинская, д. 5";
        QTest::newRow("executor OKPO") << "КодОкпоГоловногоИсполнителя" << "07512345";
        QTest::newRow("executor INN") << "ИннГоловногоИсполнителя" << "5260000011";
        QTest::newRow("executor KPP") << "КппГоловногоИсполнителя" << "526001001";
        QTest::newRow("executor ministry") << "НаименованиеМинистерстваГоловногоИсполнителя" << "Минпромторг России";
        // The stage's research kind has the code "1": the report data are the stage's.
        QTest::newRow("research") << "ОтчетОПатентныхИсследованиях" << "2";
        QTest::newRow("research number") << "НомерПатентногоИсследования" << "ОТ-2022-004";
        QTest::newRow("research date") << "ДатаПатентногоИсследования" << "2022-07-05";
        QTest::newRow("research storage") << "МестоХранения" << "Архив НИИ Прибор";
        // Fields outside the fill stay as they were.
        QTest::newRow("stage number untouched") << "НомерЭтапа" << "";
        QTest::newRow("customer phone untouched") << "ТелефонЗаказчика" << "";
    }
    void pickedResultFillsTheCard()
    {
        QFETCH(QString, field);
        QFETCH(QString, expected);
        // The closer counts modal windows closed during the pick; zero means no refusal message
        // appeared.
        ModalWidgetCloser closer;
        pick(demoResult);
        QCOMPARE(closer.count(), 0);
        QCOMPARE(valueText(editor(field)), expected);
        // The picture is taken only for the "name" row, so it is written once; the tall size keeps
        // the filled fields inside one grab.
        if (QTest::currentDataTag() == QLatin1String("name")) {
            card->getWidget()->resize(900, 2700);
            const QString picture = FieldEditTest::render(card->getWidget(), QStringLiteral("form1picker-filled.png"));
            QVERIFY(!picture.isEmpty());
            qInfo().noquote() << "picture:" << picture;
        }
    }

    // A contract below the head contract: the programme and the executor's rights come from the
    // head contract, the rest from the contract; a stage without a research kind leaves the
    // report data to the contract.
    void subcontractResultTakesTheHeadContractsPart()
    {
        // Result 2 belongs to contract 2, whose parent is head contract 1.
        pick(subcontractResult);
        QCOMPARE(valueText(editor(QStringLiteral("НаименованиеРаботы"))),
                 PluginTestBed::field(contracts, 2, QStringLiteral("НаименованиеРаботы")).toString());
        // Contract 2 does not carry the programme itself; the expected text is the same as for
        // head contract 1.
        QCOMPARE(valueText(editor(QStringLiteral("НаименованиеФедеральнойЦелевойПрограммы"))), programme);
        QCOMPARE(valueText(editor(QStringLiteral("СведенияОПравахНаРезультатыПоУсловиямГосударственногоКонтрактаЗаказчика"))),
                 QStringLiteral("Заказчика: ,\nИсполнителя: Исполнитель обеспечивает правовую охрану РИД"));
        // This INN equals the head executor's INN in the demoResult rows, not the 7710539135 that
        // contract 1's customer gives, so the customer is read from contract 2.
        QCOMPARE(valueText(editor(QStringLiteral("ИннЗаказчика"))), QStringLiteral("5260000011"));
        // The research kind is filled but the number is empty: stage 3 has no kind, so the report
        // data come from contract 2.
        QCOMPARE(valueText(editor(QStringLiteral("ОтчетОПатентныхИсследованиях"))), QStringLiteral("2"));
        QCOMPARE(valueText(editor(QStringLiteral("НомерПатентногоИсследования"))), QString());
    }

    // After a full fill, an initiative development keeps the result's rows and clears the rest.
    void initiativeDevelopmentIsFilledFromTheResultAlone()
    {
        // A full fill comes first, so the clearing check has values to remove.
        pick(demoResult);
        ModalWidgetCloser closer;
        pick(initiativeResult);
        QCOMPARE(closer.count(), 0);
        QCOMPARE(valueText(editor(nameField)), PluginTestBed::field(results, initiativeResult,
                                                                    QStringLiteral("НаименованиеОбъекта")).toString());
        QCOMPARE(valueText(editor(QStringLiteral("ИнициативнаяРазработка"))), QStringLiteral("true"));
        // The failure message names the field that was left filled.
        for (const char *cleared : {"НаименованиеРаботы", "ГосударственныйКонтракт", "ИннЗаказчика",
                                    "НаименованиеЗаказчика", "ИннГоловногоИсполнителя", "ОтчетОПатентныхИсследованиях",
                                    "НомерПатентногоИсследования",
                                    "СведенияОПравахНаРезультатыПоУсловиямГосударственногоКонтрактаЗаказчика"})
            QVERIFY2(valueText(editor(QString::fromUtf8(cleared))).isEmpty(), cleared);
        // A cleared editor still belongs to its field: the card saves it by name.
        QCOMPARE(editor(QStringLiteral("ИннЗаказчика"))->getFieldInfo().name, QStringLiteral("ИннЗаказчика"));
    }

    void resultWithoutContractOrHeadIsRefused_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("message");
        QTest::newRow("no contract") << "none" << noContract;
        QTest::newRow("contract that does not exist") << "missing" << noContract;
        QTest::newRow("parent that does not exist") << "orphan" << noHeadContract;
        QTest::newRow("parents in a loop") << "loop" << noHeadContract;
    }
    void resultWithoutContractOrHeadIsRefused()
    {
        QFETCH(QString, situation);
        QFETCH(QString, message);
        // The result is not marked as an initiative development, so the contract lookup applies to
        // it.
        QVariantMap result{{QStringLiteral("ИнициативнаяРазработка"), false}};
        // A contract or parent that is not stored only an earlier release could leave.
        std::unique_ptr<LinksNotKept> strays(situation == QLatin1String("missing") || situation == QLatin1String("orphan")
                                                 ? new LinksNotKept
                                                 : nullptr);
        if (situation == QLatin1String("missing")) {
            result.insert(QStringLiteral("НомерДоговора"), id(missing));
        } else if (situation == QLatin1String("orphan")) {
            result.insert(QStringLiteral("НомерДоговора"),
                          id(newContract({{QStringLiteral("ИдентификаторРодительскойЗаписи"), id(missing)}})));
        } else if (situation == QLatin1String("loop")) {
            // Builds a ← b ← c and then makes a's parent c, so going up from c passes c, b, a, c
            // and never reaches a contract without a parent.
            const quint64 a = newContract({});
            const quint64 b = newContract({{QStringLiteral("ИдентификаторРодительскойЗаписи"), id(a)}});
            const quint64 c = newContract({{QStringLiteral("ИдентификаторРодительскойЗаписи"), id(b)}});
            QVERIFY(FieldEditTest::setStored(contracts, a, QStringLiteral("ИдентификаторРодительскойЗаписи"), id(c)));
            result.insert(QStringLiteral("НомерДоговора"), id(c));
        }
        const quint64 refused = newResult(result);
        strays.reset();
        QVERIFY(refused);
        // demoResult is picked first, so the card has values that the refused pick must leave
        // alone.
        pick(demoResult);

        ModalWidgetCloser closer;
        pick(refused);
        // Exactly one modal window must appear, a QMessageBox titled "Внимание!" with the expected
        // text.
        QCOMPARE(closer.count(), 1);
        QCOMPARE(closer.closed().first().className, QStringLiteral("QMessageBox"));
        QCOMPARE(closer.closed().first().title, QStringLiteral("Внимание!"));
        QCOMPARE(closer.closed().first().text, message);
        // The card keeps what the previous fill gave it.
        QCOMPARE(valueText(editor(nameField)), QStringLiteral("Способ многоканального измерения параметров среды"));
        QCOMPARE(valueText(editor(QStringLiteral("ИннЗаказчика"))), QStringLiteral("7710539135"));
    }

    // Only the customer's rows are cleared when the contract names no customer.
    void contractWithoutCustomerClearsOnlyTheCustomer()
    {
        // This contract has no parent, so it is its own head; it names an executor (2) and a work
        // name but no customer.
        const quint64 contract =
            newContract({{QStringLiteral("ГоловнойИсполнительСокращенноеНаименование"), id(2)},
                         {QStringLiteral("НаименованиеРаботы"), QStringLiteral("Работа без заказчика")}});
        const quint64 result = newResult({{QStringLiteral("НомерДоговора"), id(contract)}});
        pick(demoResult);
        pick(result);
        // The customer rows left by demoResult are emptied.
        QCOMPARE(valueText(editor(QStringLiteral("НаименованиеЗаказчика"))), QString());
        QCOMPARE(valueText(editor(QStringLiteral("ИннЗаказчика"))), QString());
        // The executor rows are still filled from organisation 2.
        QCOMPARE(valueText(editor(QStringLiteral("ИннГоловногоИсполнителя"))), QStringLiteral("5260000011"));
        QCOMPARE(valueText(editor(QStringLiteral("НаименованиеРаботы"))), QStringLiteral("Работа без заказчика"));
    }

    void reportDataFollowTheStageOnlyForItsResearchKind_data()
    {
        // An empty stage means the result gets no stage link.
        QTest::addColumn<QString>("stage");        // "" for a result without a stage
        QTest::addColumn<QVariant>("researchKind");
        QTest::addColumn<QString>("number");
        // Only kind 2, the one whose code is "1" in the demo data, makes the stage's number Э-1
        // appear; every other case falls back to the contract's К-1.
        QTest::newRow("kind with code 1") << "stage" << id(2) << "Э-1";
        QTest::newRow("kind with another code") << "stage" << id(3) << "К-1";
        QTest::newRow("kind that does not exist") << "stage" << id(missing) << "К-1";
        QTest::newRow("stage without kind") << "stage" << QVariant() << "К-1";
        QTest::newRow("no stage") << "" << QVariant() << "К-1";
    }
    void reportDataFollowTheStageOnlyForItsResearchKind()
    {
        QFETCH(QString, stage);
        QFETCH(QVariant, researchKind);
        QFETCH(QString, number);
        // The contract carries kind 3 and number К-1, which are the values expected whenever the
        // stage is not used.
        const quint64 contract = newContract({{QStringLiteral("ИсследованияНеПроводились"), id(3)},
                                              {QStringLiteral("ИнформацияПоОтчетуНомер"), QStringLiteral("К-1")}});
        QVariantMap result{{QStringLiteral("НомерДоговора"), id(contract)}};
        if (!stage.isEmpty()) {
            QVariantMap stageRow{{QStringLiteral("Номер"), QStringLiteral("1")},
                                 {QStringLiteral("ИнформацияПоОтчетуНомер"), QStringLiteral("Э-1")}};
            if (researchKind.isValid())
                stageRow.insert(QStringLiteral("ИсследованияНеПроводились"), researchKind);
            // A kind that is not stored only an earlier release could leave.
            std::unique_ptr<LinksNotKept> strays(researchKind == id(missing) ? new LinksNotKept : nullptr);
            result.insert(QStringLiteral("НомерЭтапа"), id(PluginTestBed::insert(stages, stageRow)));
        }
        pick(newResult(result));
        // When the number comes from the stage, the research field must show the stage's kind;
        // otherwise it shows the contract's kind 3.
        const bool fromStage = number == QStringLiteral("Э-1");
        QCOMPARE(valueText(editor(QStringLiteral("ОтчетОПатентныхИсследованиях"))),
                 fromStage ? researchKind.toString() : QStringLiteral("3"));
        QCOMPARE(valueText(editor(QStringLiteral("НомерПатентногоИсследования"))), number);
    }

    // Clearing the picker reads nothing and leaves the card as it is.
    void clearingThePickerChangesNothing()
    {
        pick(demoResult);
        ModalWidgetCloser closer;
        // Clearing must not open a message, must leave the picker empty, and must keep the values
        // demoResult filled.
        picker()->clearRecord();
        QCOMPARE(closer.count(), 0);
        QVERIFY(!picker()->getValue().isValid());
        QCOMPARE(valueText(editor(nameField)), QStringLiteral("Способ многоканального измерения параметров среды"));
        QCOMPARE(valueText(editor(QStringLiteral("ИннЗаказчика"))), QStringLiteral("7710539135"));
    }

    // A contract hidden from the user is no contract; the parents above a contract the user sees
    // are read past the access rules.
    void accessRulesApplyToTheContractNotToItsParents()
    {
        // sidorov sees contract 3, not its parent 2 nor contract 1 above it.
        QVERIFY2(bed.demo.connectUser(QStringLiteral("sidorov")), qPrintable(bed.demo.errorString()));
        // Checks the visibility that the test depends on before anything is picked.
        QVERIFY(visible(3) && !visible(2) && !visible(1));
        // The results and the register row below are inserted as the demo user.
        QVERIFY(bed.demo.connectUser(DemoDatabase::demoLogin));
        // Result of contract 3, which sidorov can see, although he cannot see its parents.
        const quint64 visibleContract = newResult({{QStringLiteral("НомерДоговора"), id(3)}});
        // A result of the hidden contract that the record register names for his organisation
        // (АО «Завод Луч», 4): he sees the result, not its contract.
        const quint64 hiddenContract = newResult({{QStringLiteral("НомерДоговора"), id(2)}});
        // The register row ties organisation 4 to the result by the table name and the result's
        // УУИД.
        ObjectDataUnit *named = objectDataHelper->getContentDataUnitOnMetaAlias(QStringLiteral("ДоступОрганизацийКЗаписям"));
        QVERIFY(named);
        quint64 row = 0;
        QVERIFY(objectDataHelper
                    ->insertObject(named->getDataPurpose(), row,
                                   {FieldInfo(QStringLiteral("Организация"), id(4), QString(), QString()),
                                    FieldInfo(QStringLiteral("ИмяОбъекта"), QStringLiteral("Справочники.РезультатыНиокр"),
                                              QString(), QString()),
                                    FieldInfo(QStringLiteral("UuidОбъекта"),
                                              PluginTestBed::field(results, hiddenContract, QStringLiteral("УУИД")),
                                              QString(), QString())})
                    .isSuccess());
        // The unit is released once the row has been inserted.
        objectDataHelper->deleteObjectDataUnit(named);
        QVERIFY(bed.demo.connectUser(QStringLiteral("sidorov")));

        ModalWidgetCloser closer;
        // The programme is filled even though contracts 2 and 1 above contract 3 are hidden from
        // sidorov.
        pick(visibleContract);
        QCOMPARE(closer.count(), 0);
        QCOMPARE(valueText(editor(QStringLiteral("НаименованиеФедеральнойЦелевойПрограммы"))), programme);
        // The closer keeps counting across both picks, so a count of 1 means only this second pick
        // was refused.
        pick(hiddenContract);
        QCOMPARE(closer.count(), 1);
        QCOMPARE(closer.closed().first().text, noContract);
    }

    // Opening a stored card, or a logic setting the link, is no pick: the card keeps its fields.
    void storedCardKeepsItsFields()
    {
        // Demo card 1 is stored with subcontractResult as its link.
        const quint64 demoCard = 1;
        // The INN is overwritten with "0000" so that any refill on opening or on setValue would
        // show up.
        QVERIFY(FieldEditTest::setStored(cards, demoCard, QStringLiteral("ИннЗаказчика"), QStringLiteral("0000")));
        // The card from init is closed so that the stored card opens in a new dialog and reads the
        // changed INN.
        PluginTestBed::closeAllWindows();
        ModalWidgetCloser closer;
        card = PluginTestBed::openCard(cards, demoCard);
        QVERIFY(card);
        QCOMPARE(valueText(picker()), QString::number(subcontractResult));
        QCOMPARE(valueText(editor(QStringLiteral("ИннЗаказчика"))), QStringLiteral("0000"));
        // setValue changes the link without counting as a pick, so the INN must stay "0000" and no
        // message may appear.
        picker()->setValue(id(demoResult));
        QCOMPARE(valueText(editor(QStringLiteral("ИннЗаказчика"))), QStringLiteral("0000"));
        QCOMPARE(closer.count(), 0);
    }

    // The result last picked is marked as having its card; before any pick nothing is written.
    void form1SaveMarksTheResultLastPicked()
    {
        // The result is linked to contract 1 so that a pick succeeds, and it starts with the flag
        // false.
        const quint64 result = newResult({{QStringLiteral("НомерДоговора"), id(1)},
                                          {QStringLiteral("СозданаФорма1"), false}});
        const QString flag = QStringLiteral("СозданаФорма1");
        // form1Save is called by name through the meta-object; before any pick it must leave the
        // flag false.
        QVERIFY(QMetaObject::invokeMethod(picker(), "form1Save"));
        QCOMPARE(PluginTestBed::field(results, result, flag).toBool(), false);
        pick(result);
        // A pick alone does not write the flag; only form1Save does.
        QCOMPARE(PluginTestBed::field(results, result, flag).toBool(), false);
        QVERIFY(QMetaObject::invokeMethod(picker(), "form1Save"));
        QCOMPARE(PluginTestBed::field(results, result, flag).toBool(), true);
        // numbers was last raised by this newResult, so the name shows that the row marked is the
        // one just inserted.
        QCOMPARE(PluginTestBed::field(results, result, QStringLiteral("НаименованиеОбъекта")).toString(),
                 QStringLiteral("Проверочный результат %1").arg(numbers));
    }
};

// Generates main(); the slots run in declaration order on the shared bed.
QTEST_MAIN(Form1PickerTest)
#include "tst_form1picker.moc"
