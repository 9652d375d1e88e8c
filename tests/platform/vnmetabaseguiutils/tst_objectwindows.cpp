// Windows over the demo database: cards open, edit, save through the record services and are
// found again; link editors pick records from table windows; part-table frames, filters,
// sorting and launch properties.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QSignalSpy>
#include <QTableView>
#include <QTableWidget>
#include <QToolBar>
#include <QTest>

#include "baseitemdialog.h"
#include "basefieldframe.h"
#include "basetablewindow.h"
#include "changeschecker.h"
#include "fielddicttextedit.h"
#include "fieldedit.h"
#include "fieldshelper.h"
#include "metabaseconstants.h"
#include "objectdatahelper.h"
#include "objectdataunit.h"
#include "objectguihelper.h"
#include "objectinfoproperty.h"
#include "objectwidgetnames.h"
#include "objectwidgetproperty.h"
#include "parttableframe.h"
#include "recordsetmodel.h"
#include "systemutils.h"
#include "messagerecorder.h"
#include "selectfilterdialog.h"
#include "tablewidget.h"
#include "testsupport.h"
#include "windowtestfixture.h"

class TestObjectWindows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void cardOpensEditsSavesAndIsFound();
    void openingAnOpenCardReportsExisted();
    void newCardIsInsertedAndSendsPost();
    void linkEditorPicksRecordFromTableWindow();
    void partTableFrameGivesRowsAndStoresRemovals();
    void partTableToolBarAddsAndRemovesRows();
    void linkCellOfPartTableOpensThePicker_data();
    void linkCellOfPartTableOpensThePicker();
    void linkCellTakesThePickedRecordAndIsStored();
    void tableWindowFiltersAndSorts();
    void sortArrowShowsTheOrderOfTheRows_data();
    void sortArrowShowsTheOrderOfTheRows();
    void tableWindowToolBarFollowsTheFixedOrder();
    void cardLaunchPropertiesFollowTheTable();
    void closingChangedCardAsksAndKeepsStoredValues_data();
    void closingChangedCardAsksAndKeepsStoredValues();

private:
    // Runs GET on the record under the table, then finds the card that opened. Id 0 opens a new
    // record. The result is null if no card was made.
    BaseItemDialog *openCard(const QString &tableAlias, quint64 id);
    // Searches the card's editors by field alias; null when the card has no editor for it.
    FieldEdit *editor(ObjectWidget *card, const QString &alias);
    // Reads one field of the row whose Код equals id, through a data unit of its own,
    // independently of any open card.
    QVariant storedValue(const QString &tableAlias, quint64 id, const QString &field);
    // One field of the stored rows of a card's part table, in row order.
    QVariantList storedPartValues(const QString &partAlias, quint64 ownerId, const QString &field);
    // The table window open for that table with no parent object; null once the picker has closed.
    BaseTableWindow *pickerWindow(const QString &tableAlias);

    WindowTestFixture fixture;
    // Incremented for each data unit requested, so every read passes a different ("test", n)
    // object info.
    quint64 keys = 0;
};

void TestObjectWindows::initTestCase()
{
    // On a Postgres run, VN_REQUIRE_POSTGRES decides whether the case goes on.
    if (TestSupport::isPostgresRun())
        VN_REQUIRE_POSTGRES();
    QVERIFY2(fixture.setUp(QStringLiteral("objectwindows")), qPrintable(fixture.errorString()));
    // With the fixture's runner in place, every logic call a window makes is recorded in
    // fixture.runner.calls for the tests to check.
    objectGuiHelper->setLogicRunner(&fixture.runner);
}

void TestObjectWindows::cleanupTestCase()
{
    fixture.tearDown();
}

void TestObjectWindows::cleanup()
{
    // After each test, windows are cleared and deferred deletions processed, and the recorded
    // calls and messages are emptied. Later checks such as calls.size() or findObjectWidget
    // returning null then see only their own test.
    objectGuiHelper->clearWindows();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    fixture.runner.calls.clear();
    fixture.messages->clear();
}

BaseItemDialog *TestObjectWindows::openCard(const QString &tableAlias, quint64 id)
{
    const ObjectHelper::ObjectInfo table = WindowTestFixture::table(tableAlias);
    // An empty property list is passed, so the card opens with no launch properties.
    objectGuiHelper->executeOperation(ObjectHelper::ObjectInfo(MetabaseConstants::dictItem, id), table,
                                      QStringLiteral("GET"), QList<ObjectProperty *>());
    return qobject_cast<BaseItemDialog *>(objectGuiHelper->findObjectWidget(
        ObjectHelper::ObjectInfo(MetabaseConstants::dictItem, id), table, ObjectWidgetNames::baseItemDialog, QString()));
}

FieldEdit *TestObjectWindows::editor(ObjectWidget *card, const QString &alias)
{
    for (FieldEdit *edit : card->getFieldEdits())
        if (edit->getFieldMetaAlias() == alias)
            return edit;
    return nullptr;
}

QVariant TestObjectWindows::storedValue(const QString &tableAlias, quint64 id, const QString &field)
{
    ObjectDataUnit *unit = objectDataHelper->getContentDataUnit(WindowTestFixture::table(tableAlias),
                                                                ObjectHelper::ObjectInfo(),
                                                                ObjectHelper::ObjectInfo(QStringLiteral("test"), ++keys));
    // When the unit is missing or refresh fails, the string "<not read>" is returned, so the
    // comparison fails with a readable value instead of reading a missing row.
    if (!unit || !unit->refresh(QStringList() << QStringLiteral("%1.Код = %2").arg(tableAlias).arg(id)))
        return QVariant(QStringLiteral("<not read>"));
    // The filter matches at most one row by key, so row 0 is read.
    const QVariant value = unit->getObjectFieldValue(field, 0);
    objectDataHelper->deleteObjectDataUnit(unit);
    return value;
}

QVariantList TestObjectWindows::storedPartValues(const QString &partAlias, quint64 ownerId, const QString &field)
{
    // A part table is looked up by alias under the partTable and partTables kinds, with id 0.
    const ObjectHelper::ObjectInfo part =
        objectHelper->getObjectByAlias(partAlias, ObjectHelper::ObjectInfo(MetabaseConstants::partTable, 0),
                                       ObjectHelper::ObjectInfo(MetabaseConstants::partTables, 0));
    ObjectDataUnit *unit = objectDataHelper->getContentDataUnit(part, ObjectHelper::ObjectInfo(),
                                                                ObjectHelper::ObjectInfo(QStringLiteral("test"), ++keys));
    QVariantList values;
    if (!unit || !unit->refresh(QStringList() << QStringLiteral("%1.Ссылка = %2").arg(partAlias).arg(ownerId)))
        return QVariantList() << QStringLiteral("<not read>");
    // One value per stored row, in the order the unit returns them.
    for (int row = 0; row < unit->getDataItemsCount(); ++row)
        values << unit->getObjectFieldValue(field, row);
    objectDataHelper->deleteObjectDataUnit(unit);
    return values;
}

BaseTableWindow *TestObjectWindows::pickerWindow(const QString &tableAlias)
{
    return qobject_cast<BaseTableWindow *>(objectGuiHelper->findObjectWidget(
        WindowTestFixture::table(tableAlias), ObjectHelper::ObjectInfo(), ObjectWidgetNames::baseTableWindow));
}

void TestObjectWindows::cardOpensEditsSavesAndIsFound()
{
    // Record 1 of this table is opened; its contract number is "ДОИП-1/2024" and its
    // РезультатНиокр link is 1.
    BaseItemDialog *card = openCard(QStringLiteral("ДоговорыОРаспоряженииПравом"), 1);
    QVERIFY(card);
    QVERIFY(card->getWidget()->isVisible());
    FieldEdit *number = editor(card, QStringLiteral("НомерКонтракта"));
    QVERIFY(number);
    QCOMPARE(number->getValue().toString(), QStringLiteral("ДОИП-1/2024"));
    // Loading the record into the editors must not mark the card changed.
    QVERIFY(!card->getChecker()->haveChanged());
    // Frames come in template order, the field frames in them by field.
    QCOMPARE(card->getObjectWidgets().first()->getObjectWidgetName(), QStringLiteral("mainFrame"));
    QVERIFY(qobject_cast<BaseFieldFrame *>(card->getObjectWidgets().first()->getObjectWidgets().first()));

    number->setValue(QStringLiteral("ДОИП-1/2024-изм"));
    FieldEdit *sum = editor(card, QStringLiteral("СуммаДоговора"));
    sum->setValue(2500000.5);
    QVERIFY(card->getChecker()->haveChanged());
    // save() must emit saveCompleted once and reset the checker.
    QSignalSpy saved(card, &BaseItemDialog::saveCompleted);
    QVERIFY2(card->save(), qPrintable(card->lastError()));
    QCOMPARE(saved.count(), 1);
    QVERIFY(!card->getChecker()->haveChanged());
    // The stored values are read through a separate data unit, so they show what reached the
    // database, not what the card holds.
    QCOMPARE(storedValue(QStringLiteral("ДоговорыОРаспоряженииПравом"), 1, QStringLiteral("НомерКонтракта")).toString(),
             QStringLiteral("ДОИП-1/2024-изм"));
    QCOMPARE(storedValue(QStringLiteral("ДоговорыОРаспоряженииПравом"), 1, QStringLiteral("СуммаДоговора")).toDouble(),
             2500000.5);
    // Untouched fields keep their values.
    QCOMPARE(storedValue(QStringLiteral("ДоговорыОРаспоряженииПравом"), 1, QStringLiteral("РезультатНиокр")).toULongLong(),
             1ULL);
    // The logics hear "PUT" on the stored record.
    QCOMPARE(fixture.runner.calls.last().operation, QStringLiteral("PUT"));
    // The record passed to the logic is the card's own object info.
    QCOMPARE(fixture.runner.calls.last().object, card->getObjectInfo());

    const ObjectHelper::ObjectInfo table = WindowTestFixture::table(QStringLiteral("ДоговорыОРаспоряженииПравом"));
    // The open card is found by record, table and window type; record 2, which is not open, is not
    // found.
    QCOMPARE(objectGuiHelper->findObjectWidget(ObjectHelper::ObjectInfo(MetabaseConstants::dictItem, 1), table,
                                               ObjectWidgetNames::baseItemDialog, QString()),
             card);
    QVERIFY(!objectGuiHelper->findObjectWidget(ObjectHelper::ObjectInfo(MetabaseConstants::dictItem, 2), table,
                                               ObjectWidgetNames::baseItemDialog, QString()));
    // A frame is found by its template name too.
    QVERIFY(objectGuiHelper->findObjectWidget(ObjectHelper::ObjectInfo(MetabaseConstants::dictItem, 1), table,
                                              ObjectWidgetNames::baseItemDialog, QStringLiteral("legalValueFrame")));

    // Closing the window forgets it.
    card->getWidget()->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Deferred deletions are processed before this lookup, which must then return null.
    QVERIFY(!objectGuiHelper->findObjectWidget(ObjectHelper::ObjectInfo(MetabaseConstants::dictItem, 1), table,
                                               ObjectWidgetNames::baseItemDialog, QString()));
}

void TestObjectWindows::openingAnOpenCardReportsExisted()
{
    BaseItemDialog *card = openCard(QStringLiteral("ДоговорыОРаспоряженииПравом"), 2);
    QVERIFY(card);
    const ObjectHelper::ObjectInfo table = WindowTestFixture::table(QStringLiteral("ДоговорыОРаспоряженииПравом"));
    const ObjectHelper::ObjectInfo record(MetabaseConstants::dictItem, 2);
    bool existed = false;
    // Asking to create a window for a record whose card is already open returns that card, sets
    // existed, and leaves one window open.
    ObjectWidget *again = objectGuiHelper->createObjectWidget(record, table, objectGuiHelper->getDefaultTemplate(record, table),
                                                              QList<ObjectProperty *>(), existed);
    QVERIFY(existed);
    QCOMPARE(again, card);
    QCOMPARE(objectGuiHelper->getObjectWidgets().size(), 1);
    // A different kind of window of the same object is a new one.
    ObjectWidgetTemplate graph(false);
    graph.setObjectWidgetType(ObjectWidgetNames::graphDialog);
    // A window of another type for the same record is created anew, and existed is false.
    ObjectWidget *graphWindow = objectGuiHelper->createObjectWidget(record, table, graph, QList<ObjectProperty *>(), existed);
    QVERIFY(graphWindow);
    QVERIFY(!existed);
}

void TestObjectWindows::newCardIsInsertedAndSendsPost()
{
    // Id 0 opens a card for a record not yet stored.
    BaseItemDialog *card = openCard(QStringLiteral("ДоговорыОРаспоряженииПравом"), 0);
    QVERIFY(card);
    QVERIFY(card->isNewRecord());
    editor(card, QStringLiteral("НомерКонтракта"))->setValue(QStringLiteral("НОВ-1"));
    editor(card, QStringLiteral("ДатаЗаключенияКонтракта"))->setValue(QDate(2025, 2, 3));
    // Calls are cleared after opening, so the save must make exactly one call.
    fixture.runner.calls.clear();
    QVERIFY2(card->save(), qPrintable(card->lastError()));
    const quint64 id = card->getObjectInfo().id;
    // The new record gets an id greater than 2, above the ids used for the two contracts read in
    // these tests.
    QVERIFY(id > 2);
    QCOMPARE(storedValue(QStringLiteral("ДоговорыОРаспоряженииПравом"), id, QStringLiteral("НомерКонтракта")).toString(),
             QStringLiteral("НОВ-1"));
    QCOMPARE(storedValue(QStringLiteral("ДоговорыОРаспоряженииПравом"), id, QStringLiteral("ДатаЗаключенияКонтракта")).toDate(),
             QDate(2025, 2, 3));
    QCOMPARE(fixture.runner.calls.size(), 1);
    // A first save of a new record sends POST, with the id it has just been given.
    QCOMPARE(fixture.runner.calls.first().operation, QStringLiteral("POST"));
    QCOMPARE(fixture.runner.calls.first().object, ObjectHelper::ObjectInfo(MetabaseConstants::dictItem, id));
    // The saved card is found under its new id, and a second save updates.
    QCOMPARE(objectGuiHelper->findObjectWidget(card->getObjectInfo(), card->getParentObjectInfo(),
                                               ObjectWidgetNames::baseItemDialog),
             card);
    editor(card, QStringLiteral("НомерДоговора"))->setValue(QStringLiteral("НОВ-1/Д"));
    QVERIFY(card->save());
    // A second save keeps the id and sends PUT.
    QCOMPARE(card->getObjectInfo().id, id);
    QCOMPARE(fixture.runner.calls.last().operation, QStringLiteral("PUT"));
}

void TestObjectWindows::linkEditorPicksRecordFromTableWindow()
{
    BaseItemDialog *card = openCard(QStringLiteral("ДоговорыОРаспоряженииПравом"), 2);
    QVERIFY(card);
    // Record 2 links result 2, and its line edit shows that result's text.
    auto *link = qobject_cast<FieldDictTextEdit *>(editor(card, QStringLiteral("РезультатНиокр")));
    QVERIFY(link);
    QCOMPARE(link->getValue().toULongLong(), 2ULL);
    QVERIFY(!link->getLineEdit()->text().isEmpty());

    // Texts the picker's followers see come after the field is stored.
    QList<quint64> seenInTextChanged;
    connect(link->getLineEdit(), &QLineEdit::textChanged, this,
            [&]() { seenInTextChanged << link->getField().value.toULongLong(); });

    // The picker is a table window of the linked table, opened in pick mode for this line edit.
    // The linked field's table alias is set on the line edit, and the lineEdit property is passed
    // to the logic.
    link->selectRecord();
    const ObjectHelper::ObjectInfo results = WindowTestFixture::table(QStringLiteral("РезультатыНиокр"));
    auto *picker = qobject_cast<BaseTableWindow *>(
        objectGuiHelper->findObjectWidget(results, ObjectHelper::ObjectInfo(), ObjectWidgetNames::baseTableWindow));
    QVERIFY(picker);
    QVERIFY(picker->isPickMode());
    QCOMPARE(picker->getPickLineEdit(), link->getLineEdit());
    QCOMPARE(link->getLineEdit()->property("tableMetaAlias").toString(), QStringLiteral("ДоговорыОРаспоряженииПравом"));
    QVERIFY(fixture.runner.calls.last().propertyNames.contains(ObjectWidgetNames::lineEdit));
    QVERIFY(picker->getModel()->rowCount() >= 2);
    // In pick mode, selecting record 1 and then editRecord hands it to the link editor and closes
    // the picker.
    QVERIFY(picker->selectRecord(1));
    picker->editRecord();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    QCOMPARE(link->getValue().toULongLong(), 1ULL);
    QCOMPARE(link->getLineEdit()->text(), QStringLiteral("Способ многоканального измерения параметров среды"));
    // The last text change already saw id 1 in the field, so the field is updated before the text
    // changes.
    QCOMPARE(seenInTextChanged.last(), 1ULL);
    QVERIFY(card->getChecker()->haveChanged());
    QVERIFY(!objectGuiHelper->findObjectWidget(results, ObjectHelper::ObjectInfo(), ObjectWidgetNames::baseTableWindow));
    // The picked link is saved as id 1.
    QVERIFY(card->save());
    QCOMPARE(storedValue(QStringLiteral("ДоговорыОРаспоряженииПравом"), 2, QStringLiteral("РезультатНиокр")).toULongLong(),
             1ULL);

    // Clearing the link empties it: invalid value, stored as NULL.
    link->clearRecord();
    QVERIFY(!link->getValue().isValid());
    QVERIFY(link->getLineEdit()->text().isEmpty());
    QVERIFY(card->save());
    QVERIFY(storedValue(QStringLiteral("ДоговорыОРаспоряженииПравом"), 2, QStringLiteral("РезультатНиокр")).isNull());
}

void TestObjectWindows::partTableFrameGivesRowsAndStoresRemovals()
{
    BaseItemDialog *card = openCard(QStringLiteral("ДоговорыОРаспоряженииПравом"), 1);
    QVERIFY(card);
    // holdersFrame is a frame of the part table whose parent is the card's record. Record 1 has
    // one row, and its cell "0,0" holds organisation 2.
    auto *holders = qobject_cast<PartTableFrame *>(card->findChildObjectWidget(QStringLiteral("holdersFrame")));
    QVERIFY(holders);
    QCOMPARE(holders->getObjectInfo().alias, MetabaseConstants::partTable);
    QCOMPARE(holders->getParentObjectInfo(), card->getObjectInfo());
    QCOMPARE(holders->getValue(ObjectWidgetNames::itemsCount).toInt(), 1);
    // Cells are addressed as "row,column".
    QCOMPARE(holders->getValue(ObjectWidgetNames::itemValue, QStringLiteral("0,0")).toULongLong(), 2ULL);
    QCOMPARE(holders->getFieldsWidget()->tableWidget()->item(0, 0)->text(), QStringLiteral("АО «НИИ Прибор»"));
    // A row past the end, "5,0", or an address that is not one, "x", gives an invalid value.
    QVERIFY(!holders->getValue(ObjectWidgetNames::itemValue, QStringLiteral("5,0")).isValid());
    QVERIFY(!holders->getValue(ObjectWidgetNames::itemValue, QStringLiteral("x")).isValid());

    QSignalSpy changed(holders, &PartTableFrame::itemsChanged);
    holders->getFieldsWidget()->tableWidget()->setCurrentCell(0, 0);
    holders->removeCurrentItem();
    QCOMPARE(changed.count(), 1);
    // itemsChanged carries the frame itself as its first argument.
    QCOMPARE(changed.first().first().value<PartTableFrame *>(), holders);
    QCOMPARE(holders->getValue(ObjectWidgetNames::itemsCount).toInt(), 0);
    QVERIFY(card->getChecker()->haveChanged());
    QVERIFY2(card->save(), qPrintable(card->lastError()));
    // After saving, initWidget reloads the rows from the database, and the removed row stays gone.
    holders->initWidget();
    QCOMPARE(holders->getValue(ObjectWidgetNames::itemsCount).toInt(), 0);
}

void TestObjectWindows::partTableToolBarAddsAndRemovesRows()
{
    BaseItemDialog *card = openCard(QStringLiteral("ДоговорыОРаспоряженииПравом"), 1);
    QVERIFY(card);
    auto *holders = qobject_cast<PartTableFrame *>(card->findChildObjectWidget(QStringLiteral("holdersFrame")));
    QVERIFY(holders);
    // The part table tool bar shows text only and has exactly two actions, add and remove, in that
    // order.
    QToolBar *bar = holders->getToolBar();
    QCOMPARE(bar->objectName(), QStringLiteral("partTableToolBar"));
    QCOMPARE(bar->toolButtonStyle(), Qt::ToolButtonTextOnly);
    QStringList buttons;
    for (QAction *action : bar->actions())
        buttons << action->objectName() + QLatin1Char('=') + action->text();
    QCOMPARE(buttons, QStringList({QStringLiteral("addItemAction=Добавить строку"),
                                   QStringLiteral("removeItemAction=Удалить строку")}));

    // The starting count is read first, so the check is relative to what earlier tests left
    // stored.
    const int rows = holders->getValue(ObjectWidgetNames::itemsCount).toInt();
    QSignalSpy changed(holders, &PartTableFrame::itemsChanged);
    bar->actions().at(0)->trigger();
    QCOMPARE(holders->getValue(ObjectWidgetNames::itemsCount).toInt(), rows + 1);
    // The added row is the last, at index rows, and is made current so that remove takes it out.
    holders->getFieldsWidget()->tableWidget()->setCurrentCell(rows, 0);
    bar->actions().at(1)->trigger();
    QCOMPARE(holders->getValue(ObjectWidgetNames::itemsCount).toInt(), rows);
    QVERIFY(changed.count() >= 2);
}

// Double click, F4 and Enter each open the picker on an editable frame; a read-only frame opens
// none.
void TestObjectWindows::linkCellOfPartTableOpensThePicker_data()
{
    QTest::addColumn<QString>("gesture");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<bool>("opens");
    QTest::newRow("double click") << "double click" << false << true;
    QTest::newRow("F4") << "F4" << false << true;
    QTest::newRow("Enter") << "Enter" << false << true;
    QTest::newRow("double click on a read-only frame") << "double click" << true << false;
    QTest::newRow("F4 on a read-only frame") << "F4" << true << false;
}

void TestObjectWindows::linkCellOfPartTableOpensThePicker()
{
    QFETCH(QString, gesture);
    QFETCH(bool, readOnly);
    QFETCH(bool, opens);
    BaseItemDialog *card = openCard(QStringLiteral("ДоговорыОРаспоряженииПравом"), 2);
    QVERIFY(card);
    auto *holders = qobject_cast<PartTableFrame *>(card->findChildObjectWidget(QStringLiteral("holdersFrame")));
    QVERIFY(holders);
    holders->setReadOnly(readOnly);
    QTableWidget *table = holders->getFieldsWidget()->tableWidget();
    // Record 2 has one holder row, whose cell "0,0" links organisation 3.
    QCOMPARE(table->rowCount(), 1);
    table->setCurrentCell(0, 0);
    if (gesture == QLatin1String("double click")) {
        const QPoint at = table->visualItemRect(table->item(0, 0)).center();
        // The cell gets a single click first, then the double click.
        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseDClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    } else {
        QTest::keyClick(table, gesture == QLatin1String("F4") ? Qt::Key_F4 : Qt::Key_Return);
    }

    BaseTableWindow *picker = pickerWindow(QStringLiteral("Организации"));
    if (!opens) {
        QVERIFY(!picker);
        QVERIFY(!holders->getCellPicker());
        // On a read-only frame there is no picker and no cell picker, and the cell keeps
        // organisation 3.
        QCOMPARE(holders->getValue(ObjectWidgetNames::itemValue, QStringLiteral("0,0")).toULongLong(), 3ULL);
        return;
    }
    // The link editor's own picker: a table window of the linked table picking for it.
    QVERIFY(picker);
    QVERIFY(picker->isPickMode());
    QVERIFY(holders->getCellPicker());
    // The picker picks for the cell picker's own line edit. It opens with a GET whose properties
    // include lineEdit.
    QCOMPARE(picker->getPickLineEdit(), holders->getCellPicker()->getLineEdit());
    QCOMPARE(fixture.runner.calls.last().operation, QStringLiteral("GET"));
    QVERIFY(fixture.runner.calls.last().propertyNames.contains(ObjectWidgetNames::lineEdit));
    // Opening the picker changes nothing yet.
    QVERIFY(!card->getChecker()->haveChanged());
    QCOMPARE(holders->getValue(ObjectWidgetNames::itemValue, QStringLiteral("0,0")).toULongLong(), 3ULL);
}

void TestObjectWindows::linkCellTakesThePickedRecordAndIsStored()
{
    const QString holdersTable = QStringLiteral("Правообладатель");
    // Before the test, record 2 has one stored holder, organisation 3.
    QCOMPARE(storedPartValues(holdersTable, 2, QStringLiteral("Правообладатель")), QVariantList() << 3ULL);
    BaseItemDialog *card = openCard(QStringLiteral("ДоговорыОРаспоряженииПравом"), 2);
    QVERIFY(card);
    auto *holders = qobject_cast<PartTableFrame *>(card->findChildObjectWidget(QStringLiteral("holdersFrame")));
    QVERIFY(holders);
    QTableWidget *table = holders->getFieldsWidget()->tableWidget();

    // The stored row gets another organisation.
    QVERIFY(holders->selectLinkCell(0, 0));
    BaseTableWindow *picker = pickerWindow(QStringLiteral("Организации"));
    QVERIFY(picker);
    QVERIFY(picker->selectRecord(4));
    picker->editRecord();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!pickerWindow(QStringLiteral("Организации")));
    QCOMPARE(holders->getValue(ObjectWidgetNames::itemValue, QStringLiteral("0,0")).toULongLong(), 4ULL);
    QCOMPARE(table->item(0, 0)->text(), QStringLiteral("АО «Завод Луч»"));
    // The new organisation marks both the frame's rows and the card as changed.
    QVERIFY(holders->haveChangedItems());
    QVERIFY(card->getChecker()->haveChanged());

    // A new row is picked for too, through a picker opened while the row was last.
    const int added = holders->addItem();
    QVERIFY(holders->selectLinkCell(added, 0));
    picker = pickerWindow(QStringLiteral("Организации"));
    QVERIFY(picker);
    // pickRecord hands record 5 to the cell directly, with no separate selectRecord and
    // editRecord.
    QVERIFY(picker->pickRecord(5));
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(table->item(added, 0)->text(), QStringLiteral("ФГАОУ ВО «Университет Север»"));

    QVERIFY2(card->save(), qPrintable(card->lastError()));
    // After saving, the stored holders are 4 and 5, in row order.
    QCOMPARE(storedPartValues(holdersTable, 2, QStringLiteral("Правообладатель")), QVariantList() << 4ULL << 5ULL);

    // Delete empties a link cell, as the link editor's clear button does; stored as NULL.
    table->setCurrentCell(added, 0);
    // Delete on a link cell makes its value invalid and clears its text.
    QTest::keyClick(table, Qt::Key_Delete);
    QVERIFY(!holders->getValue(ObjectWidgetNames::itemValue, QStringLiteral("1,0")).isValid());
    QVERIFY(table->item(added, 0)->text().isEmpty());
    QVERIFY(card->save());
    const QVariantList stored = storedPartValues(holdersTable, 2, QStringLiteral("Правообладатель"));
    QCOMPARE(stored.size(), 2);
    QCOMPARE(stored.first().toULongLong(), 4ULL);
    // The emptied row is still stored, two rows in all; its link comes back null or invalid.
    QVERIFY(stored.last().isNull() || !stored.last().isValid());

    // A row removed while its picker is open takes nothing and changes no other row.
    QVERIFY(holders->selectLinkCell(added, 0));
    picker = pickerWindow(QStringLiteral("Организации"));
    QVERIFY(picker);
    table->setCurrentCell(added, 0);
    holders->removeCurrentItem();
    // The row the picker was opened for is removed before the pick, so the pick must leave the
    // remaining row 0 holding 4.
    QVERIFY(picker->pickRecord(1));
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(table->rowCount(), 1);
    QCOMPARE(holders->getValue(ObjectWidgetNames::itemValue, QStringLiteral("0,0")).toULongLong(), 4ULL);
}

void TestObjectWindows::tableWindowFiltersAndSorts()
{
    const ObjectHelper::ObjectInfo organisations = WindowTestFixture::table(QStringLiteral("Организации"));
    // A GET on the table itself, with no parent object, opens its table window.
    objectGuiHelper->executeOperation(organisations, ObjectHelper::ObjectInfo(), QStringLiteral("GET"),
                                      QList<ObjectProperty *>());
    auto *window = qobject_cast<BaseTableWindow *>(
        objectGuiHelper->findObjectWidget(organisations, ObjectHelper::ObjectInfo(), ObjectWidgetNames::baseTableWindow));
    QVERIFY(window);
    const int all = window->getModel()->rowCount();
    // At least four organisations are read, so a filter that keeps fewer is visible.
    QVERIFY(all >= 4);
    FieldsHelper *helper = window->getFieldsHelper();
    QVERIFY(helper->getFiltersSetting().contains(QStringLiteral(".filter")));

    FieldInfo name = helper->getDataUnit()->getObjectField(QStringLiteral("Наименование"));
    // A "contains Прибор" condition on the name is stored in the window's filter setting; after
    // initWidget reloads, one row is left.
    SelectFilterDialog::storeFilter(helper->getFiltersSetting(),
                                    {{name.name, SelectFilterDialog::makeCondition(name, SelectFilterDialog::Contains,
                                                                                   QStringLiteral("Прибор"))}});
    window->initWidget();
    QCOMPARE(window->getModel()->rowCount(), 1);
    QVERIFY(!helper->filterForShow().isEmpty());
    // A quote in a value is a value, not SQL.
    SelectFilterDialog::storeFilter(helper->getFiltersSetting(),
                                    {{name.name, SelectFilterDialog::makeCondition(name, SelectFilterDialog::Contains,
                                                                                   QStringLiteral("O'Brien') OR (1=1"))}});
    window->initWidget();
    QCOMPARE(window->getModel()->rowCount(), 0);
    QCOMPARE(fixture.messages->count(MessageSink::Error), 0);
    // Taking the filter off brings back the full count read before any filter.
    window->removeFilter();
    QCOMPARE(window->getModel()->rowCount(), all);

    // The custom condition of a logic filters alongside.
    FieldInfo custom(QStringLiteral("customFilterFieldName"), QStringLiteral("Организации.Код IN (1,2)"), QString(), QString());
    helper->addFilter(custom, true);
    window->initWidget();
    QCOMPARE(window->getModel()->rowCount(), 2);
    helper->removeFilters();
    window->initWidget();

    const int column = helper->getFieldColumn(QStringLiteral("Наименование"));
    QVERIFY(column >= 0);
    // The model is sorted by name descending; only its first row is checked against the greatest
    // name in the same list.
    window->getModel()->sort(column, Qt::DescendingOrder);
    QStringList shown;
    for (int row = 0; row < window->getModel()->rowCount(); ++row)
        shown << window->getModel()->index(row, column).data().toString();
    QStringList sorted = shown;
    std::sort(sorted.begin(), sorted.end(), [](const QString &a, const QString &b) { return a > b; });
    QCOMPARE(shown.first(), sorted.first());
}

void TestObjectWindows::sortArrowShowsTheOrderOfTheRows_data()
{
    QTest::addColumn<QString>("table");
    for (const char *table : {"АвторыНиокр", "Организации", "ДоговорныеДокументы", "РезультатыНиокр"})
        QTest::newRow(table) << QString::fromUtf8(table);
}

// The header's arrow stands where the rows' order is: a window opens with its rows in the
// order of their key, which no column shows, so without an arrow; a click on a column's header
// sorts by it and puts the arrow there, and a refresh keeps both.
void TestObjectWindows::sortArrowShowsTheOrderOfTheRows()
{
    QFETCH(QString, table);
    auto *window = qobject_cast<BaseTableWindow *>(
        objectGuiHelper->openObjectWidget(WindowTestFixture::table(table), ObjectHelper::ObjectInfo(), {}));
    QVERIFY(window);
    window->getWidget()->resize(900, 300);
    FieldsHelper *helper = window->getFieldsHelper();
    QHeaderView *header = window->getTableView()->horizontalHeader();
    // The key field has no column of its own, so getFieldColumn for it gives -1, the same as a
    // header with no sort arrow.
    const QString key = helper->getDataUnit()->getDataUnit().keyFieldName;
    QVERIFY(helper->getSortField().isEmpty());
    QCOMPARE(header->sortIndicatorSection(), helper->getFieldColumn(key));
    QCOMPARE(header->sortIndicatorSection(), -1);

    // The click lands in the middle of column 1, half the header's height down.
    const int column = 1;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                             header->height() / 2));
    QCOMPARE(header->sortIndicatorSection(), column);
    // The click records that column's field and the header's order as the sort for the next read.
    QCOMPARE(helper->getSortField(), helper->getField(column).name);
    QCOMPARE(helper->getSortOrder(), header->sortIndicatorOrder());
    // A refresh rereads the rows and must keep the column and the order.
    window->initWidget();
    QCOMPARE(header->sortIndicatorSection(), column);
    QCOMPARE(helper->getSortOrder(), header->sortIndicatorOrder());
    const QString dir = TestSupport::buildPath(VN_RENDER_DIR);
    QDir().mkpath(dir);
    // A picture of the window is saved under the build tree's render directory, one file per
    // table.
    window->getWidget()->grab().save(dir + QStringLiteral("/table-window-sorted-%1.png").arg(table));
}

void TestObjectWindows::tableWindowToolBarFollowsTheFixedOrder()
{
    const ObjectHelper::ObjectInfo organisations = WindowTestFixture::table(QStringLiteral("Организации"));
    ObjectWidget *w = objectGuiHelper->openObjectWidget(organisations, ObjectHelper::ObjectInfo(), QList<ObjectProperty *>());
    auto *window = qobject_cast<BaseTableWindow *>(w);
    QVERIFY(window);
    QVERIFY(window->getMainToolBar());
    QVERIFY(window->getFileMenu());
    QStringList names;
    for (QAction *a : window->getMainToolBar()->actions())
        names << a->objectName();
    // The template's actions, and the window's own way to take the filter off beside the filter.
    QStringList expected = ObjectWidgetNames::tableToolBarOrder;
    // The window adds removeFilterAction right after setupFilterAction. If setupFilterAction
    // stands at index k, removeFilterAction goes to k + 1 and everything after it moves one place
    // on.
    expected.insert(expected.indexOf(ObjectWidgetNames::setupFilterAction) + 1, QStringLiteral("removeFilterAction"));
    QCOMPARE(names, expected);
    // A card's top frame has the named buttons.
    BaseItemDialog *card = openCard(QStringLiteral("ДоговорыОРаспоряженииПравом"), 1);
    for (const QString &button : ObjectWidgetNames::topFrameButtons)
        QVERIFY2(card->getTopFrameButton(button), qPrintable(button));
    // A name the top frame lacks gives null.
    QVERIFY(!card->getTopFrameButton(QStringLiteral("noSuchButton")));
}

void TestObjectWindows::cardLaunchPropertiesFollowTheTable()
{
    BaseItemDialog *card = openCard(QStringLiteral("ДоговорыОРаспоряженииПравом"), 2);
    QVERIFY(card);
    auto *acquirers = qobject_cast<PartTableFrame *>(card->findChildObjectWidget(QStringLiteral("acquirersFrame")));
    QVERIFY(acquirers);
    acquirers->getFieldsWidget()->tableWidget()->setCurrentCell(0, 0);
    // The card is made the active window and a focus-in event is sent to the acquirers table, so
    // the card takes that frame as the one with focus.
    QApplication::setActiveWindow(card->getWidget());
    acquirers->getFieldsWidget()->tableWidget()->setFocus();
    QFocusEvent focus(QEvent::FocusIn);
    QApplication::sendEvent(acquirers->getFieldsWidget()->tableWidget(), &focus);

    const QList<ObjectProperty *> props = card->createLaunchProperties();
    QStringList names;
    for (ObjectProperty *p : props)
        names << p->getName();
    // The card gives six properties in a fixed order. The fifth is the current row's object info,
    // with id 2, and the sixth is the focused acquirers frame.
    QCOMPARE(names, QStringList({"objectInfo", "parentObjectInfo", "rootObjectInfo", "rootObjectWidget",
                                 "currentItemObjectInfo", "objectWidget"}));
    const ObjectHelper::ObjectInfo table = WindowTestFixture::table(QStringLiteral("ДоговорыОРаспоряженииПравом"));
    QCOMPARE(qobject_cast<ObjectInfoProperty *>(props.at(0))->getObjectInfo(), ObjectHelper::ObjectInfo("dict_item", 2));
    QCOMPARE(qobject_cast<ObjectInfoProperty *>(props.at(1))->getObjectInfo(), table);
    QCOMPARE(qobject_cast<ObjectInfoProperty *>(props.at(2))->getObjectInfo(), table);
    QCOMPARE(qobject_cast<ObjectWidgetProperty *>(props.at(3))->getObjectWidget(), card);
    QCOMPARE(qobject_cast<ObjectInfoProperty *>(props.at(4))->getObjectInfo().id, 2ULL);
    QCOMPARE(qobject_cast<ObjectWidgetProperty *>(props.at(5))->getObjectWidget(), acquirers);
    qDeleteAll(props);

    // A part table frame begins with its own object info, then the card's record, then the table.
    const QList<ObjectProperty *> rowProps = acquirers->createLaunchProperties();
    QCOMPARE(qobject_cast<ObjectInfoProperty *>(rowProps.at(0))->getObjectInfo(), acquirers->getObjectInfo());
    QCOMPARE(qobject_cast<ObjectInfoProperty *>(rowProps.at(1))->getObjectInfo(), ObjectHelper::ObjectInfo("dict_item", 2));
    QCOMPARE(qobject_cast<ObjectInfoProperty *>(rowProps.at(2))->getObjectInfo(), table);
    qDeleteAll(rowProps);

    // A procedure of the card's tool bar runs by alias with the card's list.
    fixture.runner.calls.clear();
    // The procedure is run by its alias. It makes one GET call on the procedure kind, with
    // objectInfo as the first property.
    card->launchProcedure(QStringLiteral("AddNotification"));
    QCOMPARE(fixture.runner.calls.size(), 1);
    QCOMPARE(fixture.runner.calls.first().object.alias, MetabaseConstants::procedure);
    QCOMPARE(fixture.runner.calls.first().operation, QStringLiteral("GET"));
    QCOMPARE(fixture.runner.calls.first().propertyNames.first(), QStringLiteral("objectInfo"));
}

void TestObjectWindows::closingChangedCardAsksAndKeepsStoredValues_data()
{
    // An answer is an index into the question's answers in recorder order: 0 "Нет", 1 "Да", 2
    // "Отмена".
    QTest::addColumn<int>("answer");      // the recorder's answer; -1: the box itself, Esc pressed
    QTest::addColumn<bool>("closes");
    QTest::addColumn<bool>("saves");
    QTest::newRow("Нет closes without saving") << 0 << true << false;
    QTest::newRow("Да saves and closes") << 1 << true << true;
    QTest::newRow("Отмена returns to the card") << 2 << false << false;
    QTest::newRow("Esc returns to the card") << -1 << false << false;
}

void TestObjectWindows::closingChangedCardAsksAndKeepsStoredValues()
{
    QFETCH(int, answer);
    QFETCH(bool, closes);
    QFETCH(bool, saves);
    // Organisation 3 is renamed by appending a suffix, so its card has a change to ask about.
    BaseItemDialog *card = openCard(QStringLiteral("Организации"), 3);
    QVERIFY(card);
    FieldEdit *name = editor(card, QStringLiteral("Наименование"));
    QVERIFY(name);
    const QString before = name->getValue().toString();
    const QString typed = before + QStringLiteral(" (изменено)");
    name->setValue(typed);
    // QPointer turns null if the window is deleted on close, so the later check cannot use a
    // deleted widget.
    QPointer<QWidget> window = card->getWidget();
    QStringList shown;   // the box's buttons from left to right
    if (answer >= 0) {
        // The answer is queued before close, because the question is asked during close().
        fixture.messages->addAnswer(answer);
        QCOMPARE(window->close(), closes);
        QCOMPARE(fixture.messages->count(MessageSink::Question), 1);
        // The recorder lists the answers as "Нет", "Да", "Отмена", which is not the order the real
        // box shows.
        QCOMPARE(fixture.messages->last().answers,
                 (QStringList{QStringLiteral("Нет"), QStringLiteral("Да"), QStringLiteral("Отмена")}));
    } else {
        // The box the user sees: its buttons in the order of the desktop, Esc pressed on it.
        MessageSink *recorder = SystemUtils::setMessageSink(nullptr);
        QTimer::singleShot(0, [&shown]() {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            QList<QAbstractButton *> buttons = box->buttons();
            std::sort(buttons.begin(), buttons.end(),
                      [](QAbstractButton *a, QAbstractButton *b) { return a->mapToGlobal(QPoint()).x() < b->mapToGlobal(QPoint()).x(); });
            for (QAbstractButton *b : buttons)
                shown << b->text();
            const QString dir = TestSupport::buildPath(VN_RENDER_DIR);
            QDir().mkpath(dir);
            box->grab().save(dir + QStringLiteral("/card-close-question.png"));
            QTest::keyClick(box, Qt::Key_Escape);
        });
        const bool closed = window->close();
        // The recorder is put back before any check, so a failing check still leaves it in place
        // for later tests.
        SystemUtils::setMessageSink(recorder);
        QCOMPARE(closed, closes);
        // On screen the box shows "Да", "Нет", "Отмена" from left to right.
        QCOMPARE(shown, (QStringList{QStringLiteral("Да"), QStringLiteral("Нет"), QStringLiteral("Отмена")}));
    }
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // After deferred deletions, the window is gone or hidden exactly when the row expects the card
    // to close.
    QCOMPARE(window.isNull() || !window->isVisible(), closes);
    if (!closes) {
        // Back on the card with what was typed, still to be saved.
        QCOMPARE(name->getValue().toString(), typed);
        QVERIFY(card->getChecker()->haveChanged());
    }
    // Only "Да" stores the typed name; every other answer leaves the stored name as it was.
    QCOMPARE(storedValue(QStringLiteral("Организации"), 3, QStringLiteral("Наименование")).toString(),
             saves ? typed : before);
    if (saves) {
        // After a save, the record's original name is stored again, so the record leaves this row
        // as it came.
        BaseItemDialog *again = openCard(QStringLiteral("Организации"), 3);
        QVERIFY(again);
        editor(again, QStringLiteral("Наименование"))->setValue(before);
        QVERIFY2(again->save(), qPrintable(again->lastError()));
    }
}

QTEST_MAIN(TestObjectWindows)
#include "tst_objectwindows.moc"
