// The contract card with its GUI logic (and the card's business logic), opened as the client
// opens it: after each save, by the button or Ctrl+S, a head contract's "Основание" goes down
// its whole tree, and the card's R&D results get the work names and the head contract's number
// and date from what the save stored.
#include <QAbstractButton>
#include <QDate>
#include <QDir>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>

#include "baseguilogic.h"
#include "baseguilogiccreator.h"
#include "baseitemdialog.h"
#include "fieldedit.h"
#include "messagerecorder.h"
#include "metabaseconstants.h"
#include "objectdatahelper.h"
#include "objectdataunit.h"
#include "objectguihelper.h"
#include "objectwidgetnames.h"
#include "pluginloader.h"
#include "plugintestbed.h"
#include "testsupport.h"

using ObjectInfo = ObjectHelper::ObjectInfo;

namespace {

// Aliases of the two tables the logic works on.
const QString contracts = QStringLiteral("ДоговорныеДокументы");
const QString results = QStringLiteral("РезультатыНиокр");
const QString foundation = QStringLiteral("Основание");
const QString parentField = QStringLiteral("ИдентификаторРодительскойЗаписи");
// Kept in the order of the expected values: work name, the head contract's work name, number,
// date.
const QStringList resultFields{QStringLiteral("НаименованиеРаботыВычислимое"),
                               QStringLiteral("НаименованиеРаботыГоловногоКонтрактаНиокр"),
                               QStringLiteral("НомерКонтрактаДляНиокр"), QStringLiteral("ДатаКонтракта")};

enum SaveBy { Button, CtrlS, CtrlShiftS };

// Button clicks the card's top-frame save button; the other two send the key to the card.
void saveCard(BaseItemDialog *card, SaveBy by)
{
    if (by == Button) {
        card->getTopFrameButton(ObjectWidgetNames::saveButton)->click();
        return;
    }
    // The key goes to the ШифрРаботы editor's focus widget so the shortcut reaches a widget inside
    // the card; without one it goes to the card's widget.
    FieldEdit *edit = PluginTestBed::editorOf(card, QStringLiteral("ШифрРаботы"));
    QWidget *target = edit && edit->focusWidget() ? edit->focusWidget() : card->getWidget();
    QTest::keyClick(target, Qt::Key_S,
                    by == CtrlS ? Qt::ControlModifier : Qt::KeyboardModifiers(Qt::ControlModifier | Qt::ShiftModifier));
}

// The four fields the logic writes into an R&D result, as texts (dates as yyyy-MM-dd).
QStringList resultValues(quint64 id)
{
    QStringList values;
    for (const QString &field : resultFields) {
        // Dates become yyyy-MM-dd, such as "2021-03-01", and a null value becomes "", as the loop
        // case expects.
        const QVariant value = PluginTestBed::field(results, id, field);
        values << (value.type() == QVariant::Date ? value.toDate().toString(Qt::ISODate) : value.toString());
    }
    return values;
}

QString storedFoundation(quint64 id)
{
    return PluginTestBed::field(contracts, id, foundation).toString();
}

// Writes the parent straight through the data layer, without a card or its logic, so two contracts
// can be made each other's parent.
bool storeParent(quint64 id, quint64 parent)
{
    ObjectDataUnit *unit = objectDataHelper->getContentDataUnit(PluginTestBed::table(contracts), ObjectInfo(),
                                                                ObjectInfo(QStringLiteral("parent"), 0));
    if (!unit)
        return false;
    // The field comes from the unit's own description, with only its value replaced.
    FieldInfo field = unit->getObjectField(parentField);
    field.value = QVariant(qulonglong(parent));
    const bool ok = objectDataHelper->updateObject(unit->getDataPurpose(), id, {field}).isSuccess();
    // The unit is deleted whether or not the update succeeded.
    objectDataHelper->deleteObjectDataUnit(unit);
    return ok;
}

} // namespace

// Needed so SaveBy can serve as a QTest data column.
Q_DECLARE_METATYPE(SaveBy)

class DogovorDictItemGuiLogicTest : public QObject
{
    Q_OBJECT
private:
    PluginTestBed bed;
    // Beside the demo tree 1 → 2 → 3: a second branch 1 → 7 → 8 with a foundation of its own.
    quint64 branch = 0;
    // All ids stay 0 until initTestCase stores the rows; QTest calls the data function after
    // initTestCase, so the rows see them.
    quint64 branchChild = 0;
    // Contracts stored as each other's parent.
    quint64 loopA = 0;
    quint64 loopB = 0;
    // R&D results of the stage two levels below contract 1, of contract 6 and of loopA.
    quint64 stageResult = 0;
    quint64 ownResult = 0;
    quint64 loopResult = 0;

private slots:
    void initTestCase()
    {
        if (TestSupport::isPostgresRun())
            VN_REQUIRE_POSTGRES();
        QVERIFY2(bed.setUp(QStringLiteral("dogovordictitemguilogic")), qPrintable(bed.errorString()));
        BaseGuiLogicCreator *creator = bed.loader->guiLogicCreator(MetabaseConstants::dictItem, contracts);
        QVERIFY(creator);
        QCOMPARE(QLatin1String(creator->metaObject()->className()), QLatin1String("DogovorDictItemGuiLogicCreator"));

        const QString number = QStringLiteral("НомерКонтракта");
        // The parties a card needs before it is saved.
        const QVariantMap parties{{QStringLiteral("Заказчик"), 2},
                                  {QStringLiteral("ГоловнойИсполнительСокращенноеНаименование"), 3}};
        // Every inserted contract gets both parties; a zero id from a failed insert fails the
        // check below.
        auto withParties = [&](QVariantMap values) {
            values.insert(parties);
            return PluginTestBed::insert(contracts, values);
        };
        // The branch sits under contract 1 and starts with a foundation of its own.
        branch = withParties({{number, QStringLiteral("Д-2023/01")}, {parentField, 1},
                           {foundation, QStringLiteral("Своё основание")}});
        branchChild = withParties({{number, QStringLiteral("Д-2023/02")}, {parentField, branch}});
        loopA = withParties({{number, QStringLiteral("П-1")}, {QStringLiteral("ВидРаботы"), 1},
                          {QStringLiteral("ШифрРаботы"), QStringLiteral("Петля")}});
        // loopB is inserted under loopA; loopA gets loopB as parent only afterwards, once loopB
        // has an id.
        loopB = withParties({{number, QStringLiteral("П-2")}, {parentField, loopA}});
        QVERIFY(branch && branchChild && loopA && loopB);
        QVERIFY(storeParent(loopA, loopB));

        const QString name = QStringLiteral("НаименованиеОбъекта");
        const QString contract = QStringLiteral("НомерДоговора");
        // Contract 3 is two levels under contract 1 (1 → 2 → 3).
        stageResult = PluginTestBed::insert(results, {{name, QStringLiteral("Результат этапа")}, {contract, 3}});
        ownResult = PluginTestBed::insert(results, {{name, QStringLiteral("Результат стенда")}, {contract, 6}});
        // "старый" is set in advance so the loop case can show that a result keeps what it holds.
        loopResult = PluginTestBed::insert(results, {{name, QStringLiteral("Результат петли")}, {contract, loopA},
                                                     {QStringLiteral("НомерКонтрактаДляНиокр"), QStringLiteral("старый")}});
        QVERIFY(stageResult && ownResult && loopResult);
    }
    void cleanupTestCase() { bed.tearDown(); }
    void cleanup()
    {
        objectGuiHelper->clearWindows();
        PluginTestBed::closeAllWindows();
        bed.recorder->clear();
    }

    void saveBringsTheTreeAndResultsInStep_data()
    {
        QTest::addColumn<quint64>("contract");
        QTest::addColumn<SaveBy>("by");
        QTest::addColumn<QVariantMap>("edits");
        // Ids that must get the card's foundation after the save.
        QTest::addColumn<QList<quint64>>("foundationGoesTo");   // the card's "Основание" reaches these
        QTest::addColumn<QList<quint64>>("foundationStays");    // these keep theirs
        QTest::addColumn<QList<quint64>>("resultIds");
        QTest::addColumn<QList<QStringList>>("resultValues");   // work name, head's work name, number, date

        using Ids = QList<quint64>;
        using Values = QList<QStringList>;
        const QString foundationText = QStringLiteral("Постановление № 1");
        // Contract 1's foundation reaches every descendant, including the branch that had its own;
        // contracts 4 to 6 are outside its tree.
        QTest::newRow("a head contract by its button: the foundation goes down the whole tree")
            << quint64(1) << Button << QVariantMap{{foundation, foundationText}}
            << Ids{2, 3, branch, branchChild} << Ids{4, 5, 6}
            << Ids{1} << Values{{"ОКР Прибор-21", "ОКР Прибор-21", "ГК-14.101.21.0007", "2021-03-01"}};
        // What the save stored is what goes on: the new foundation and the new work kind.
        QTest::newRow("a head contract by Ctrl+S after its work kind changed")
            << quint64(4) << CtrlS << QVariantMap{{foundation, QStringLiteral("Решение № 7")}, {QStringLiteral("ВидРаботы"), 3}}
            << Ids{5} << Ids{1, 2, 3, branch, 6}
            << Ids{3} << Values{{"ОТР Орион-22", "ОТР Орион-22", "ГК-02.512.22.0031", "2022-04-20"}};
        // A stage passes its foundation nowhere and leaves its parents alone. Its result keeps its
        // own work name but takes contract 1's work name, number and date.
        QTest::newRow("a stage two levels down by Ctrl+Shift+S: the head's number and date")
            << quint64(3) << CtrlShiftS << QVariantMap{{foundation, QStringLiteral("Основание этапа")}}
            << Ids{} << Ids{1, 2, branch, branchChild}
            << Ids{stageResult} << Values{{"ОТР Прибор-21-ОО", "ОКР Прибор-21", "ГК-14.101.21.0007", "2021-03-01"}};
        // Because the branch has a parent, its new foundation goes no further down.
        QTest::newRow("a contract with a parent copies no foundation")
            << branch << Button << QVariantMap{{foundation, QStringLiteral("Основание ветви")}}
            << Ids{} << Ids{branchChild, 1, 2} << Ids{} << Values{};
        // With an empty code the work name is the kind's name "ОТР" alone.
        QTest::newRow("an empty work code: the kind's name alone")
            << quint64(6) << Button << QVariantMap{{QStringLiteral("ШифрРаботы"), QString()}}
            << Ids{} << Ids{1, 4} << Ids{ownResult} << Values{{"ОТР", "ОТР", "К-2023/3", "2023-01-16"}};
        // The walk up ends; a chain without a head gives no head contract's values, and the
        // results keep those they hold.
        QTest::newRow("a loop above the card")
            << loopA << Button << QVariantMap{} << Ids{} << Ids{loopB}
            << Ids{loopResult} << Values{{"НИР Петля", "", "старый", ""}};
    }
    void saveBringsTheTreeAndResultsInStep()
    {
        QFETCH(quint64, contract);
        QFETCH(SaveBy, by);
        QFETCH(QVariantMap, edits);
        QFETCH(QList<quint64>, foundationGoesTo);
        QFETCH(QList<quint64>, foundationStays);
        QFETCH(QList<quint64>, resultIds);
        QFETCH(QList<QStringList>, resultValues);

        // Snapshots taken before the card opens, to check afterwards what the save left alone.
        QMap<quint64, QString> before;
        for (quint64 id : foundationStays)
            before.insert(id, storedFoundation(id));
        const QList<quint64> allResults = PluginTestBed::ids(results);
        QMap<quint64, QStringList> resultsBefore;
        for (quint64 id : allResults)
            resultsBefore.insert(id, ::resultValues(id));

        BaseItemDialog *card = PluginTestBed::openCard(contracts, contract);
        QVERIFY(card);
        for (auto it = edits.cbegin(); it != edits.cend(); ++it) {
            FieldEdit *edit = PluginTestBed::editorOf(card, it.key());
            QVERIFY2(edit, qPrintable(it.key()));
            edit->setValue(it.value().type() == QVariant::Int ? QVariant(it.value().toULongLong()) : it.value());
        }
        // The spy is connected before the save so the single saveCompleted is counted.
        QSignalSpy saves(card, SIGNAL(saveCompleted()));

        saveCard(card, by);

        QCOMPARE(saves.count(), 1);
        QCOMPARE(bed.recorder->count(), 0);
        // With no foundation edit, the expected text is read after the save, so only the
        // descendants are really compared with it.
        const QString typed = edits.value(foundation, storedFoundation(contract)).toString();
        QCOMPARE(storedFoundation(contract), typed);
        for (quint64 id : foundationGoesTo)
            QCOMPARE(storedFoundation(id), typed);
        for (quint64 id : foundationStays)
            QCOMPARE(storedFoundation(id), before.value(id));
        for (int i = 0; i < resultIds.size(); ++i)
            QCOMPARE(::resultValues(resultIds.at(i)), resultValues.at(i));
        // Results of other contracts are not touched.
        for (quint64 id : allResults)
            if (!resultIds.contains(id))
                QCOMPARE(::resultValues(id), resultsBefore.value(id));
    }

    // A save that fails stores nothing, so nothing is brought in step either.
    void failedSaveBringsNothing()
    {
        // Contract 5 is the child of contract 4, whose save must fail.
        const QString old = storedFoundation(5);
        BaseItemDialog *card = PluginTestBed::openCard(contracts, 4);
        QVERIFY(card);
        // A read-only card makes save() return false.
        card->setReadOnly(true);
        PluginTestBed::editorOf(card, foundation)->setValue(QStringLiteral("Не записано"));
        QVERIFY(!card->save());
        // Neither the card's own value nor the child's may change.
        QVERIFY(storedFoundation(4) != QStringLiteral("Не записано"));
        QCOMPARE(storedFoundation(5), old);
    }

    // The framework reports the card open already: the second logic neither shows it again nor
    // follows its saves.
    void showingAnOpenCardAgainDoesNothing()
    {
        BaseItemDialog *card = PluginTestBed::openCard(contracts, 6);
        QVERIFY(card);
        // Hidden first, so a second show would make it visible again.
        card->getWidget()->hide();
        BaseGuiLogicCreator *creator = bed.loader->guiLogicCreator(MetabaseConstants::dictItem, contracts);
        QScopedPointer<BaseGuiLogic> again(creator->create(PluginTestBed::item(6), PluginTestBed::table(contracts)));
        again->executeOperation(MetabaseConstants::operationShow, {});
        QVERIFY(!card->getWidget()->isVisible());
        // disconnect returning false means the second logic never connected to the card's storing
        // signal.
        QVERIFY(!QObject::disconnect(card, SIGNAL(storing()), again.data(), nullptr));
    }

    void otherOperationsOpenNothing()
    {
        BaseGuiLogicCreator *creator = bed.loader->guiLogicCreator(MetabaseConstants::dictItem, contracts);
        QScopedPointer<BaseGuiLogic> logic(creator->create(PluginTestBed::item(2), PluginTestBed::table(contracts)));
        // Only the show operation opens a card.
        logic->executeOperation(MetabaseConstants::operationGET, {});
        QVERIFY(!objectGuiHelper->findObjectWidget(PluginTestBed::item(2), PluginTestBed::table(contracts),
                                                   ObjectWidgetNames::baseItemDialog));
    }

    // A stage under contract 1, after the head contract's foundation came down to it.
    void cardIsRendered()
    {
        // Relies on the first data row of saveBringsTheTreeAndResultsInStep, run earlier in
        // declaration order, having given contract 1 "Постановление № 1" and passed it down to 2.
        BaseItemDialog *card = PluginTestBed::openCard(contracts, 2);
        QVERIFY(card);
        QVERIFY(card->getWidget()->isVisible());
        QCOMPARE(PluginTestBed::editorOf(card, foundation)->getValue().toString(), QStringLiteral("Постановление № 1"));
        // No picture is saved on Postgres runs.
        if (TestSupport::isPostgresRun())
            return;
        card->getWidget()->resize(860, 1100);
        // Lets the resized card lay itself out before it is grabbed.
        QApplication::processEvents();
        const QString folder = TestSupport::buildPath(VN_RENDER_DIR);
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(card->getWidget()->grab().save(folder + QStringLiteral("/dogovor-card.png"), "PNG"));
    }
};

// Creates the application and runs every private slot in declaration order, which cardIsRendered
// depends on.
QTEST_MAIN(DogovorDictItemGuiLogicTest)
#include "tst_dogovordictitemguilogic.moc"
