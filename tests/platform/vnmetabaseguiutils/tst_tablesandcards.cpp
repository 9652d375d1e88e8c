// What a user meets in the lists and cards of the demo data: a table window follows the cards
// and procedures that write its table; the filter reads in the user's words and comes off in
// one step; its dialog shows every field at once; dates and money read as on the cards and the
// column widths are kept; a card shows every part of its template, the lists of its virtual
// part tables included. Renders the windows to PNG files in the build's render folder.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QMainWindow>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QStatusBar>
#include <QTableView>
#include <QTableWidget>
#include <QToolBar>
#include <QTest>

#include "baseitemdialog.h"
#include "basetablewindow.h"
#include "basetreetablewindow.h"
#include "dbutils.h"
#include "fieldconstants.h"
#include "fieldedit.h"
#include "fieldshelper.h"
#include "metabaseconstants.h"
#include "metaobject.h"
#include "recordaccesspolicy.h"
#include "objectdatahelper.h"
#include "objectdataunit.h"
#include "objectguihelper.h"
#include "objectwidgetnames.h"
#include "parttableframe.h"
#include "recordsetmodel.h"
#include "selectfilterdialog.h"
#include "tablewidget.h"
#include "testsupport.h"
#include "virtualparttableframe.h"
#include "windowfit.h"
#include "windowtestfixture.h"

using ObjectInfo = ObjectHelper::ObjectInfo;

// Drives the demo database's table windows, cards, part tables and filter dialog through
// objectGuiHelper and objectDataHelper, then reads back what the widgets and the database hold.
// openTable and openCard open windows, editor, column and cell read values out of them, count asks
// a fresh data unit how many rows a condition selects, and render shows a widget and saves a grab
// of it. initTestCase must run first: it builds the fixture, hands its logic runner to
// objectGuiHelper and makes the render folder. cleanup runs after each test: it closes the
// windows, deletes them and clears the message sink, so every test opens its own windows and
// counts only its own error messages. Several tests change demo records and stored filters, and
// the filter tests remove the filters they stored.
class TestTablesAndCards : public QObject
{
    Q_OBJECT

private slots:
    // Builds the fixture database, routes logic calls into fixture.runner and creates the render
    // folder; every later test depends on all three.
    void initTestCase();
    void cleanupTestCase();
    // Runs after every test function, so each test starts with no open windows and an empty
    // message sink.
    void cleanup();
    void tableFollowsSavedCreatedAndDeletedRecords();
    void actListShowsTheResultsForm1Mark();
    void filterReadsInWordsAndComesOffInOneStep();
    void filterDialogShowsEveryFieldAtOnce();
    void linkFilterKeptByIdReadsAsTheRecordsName();
    void emptyFilterTakesAnEmptyTextForEmpty_data();
    void emptyFilterTakesAnEmptyTextForEmpty();
    void copySavedUntouchedLeavesTheOriginalsOwnValues_data();
    void copySavedUntouchedLeavesTheOriginalsOwnValues();
    void datesAndMoneyReadAsOnCardsAndWidthsAreKept();
    void resultCardShowsEveryPartOfItsTemplate();
    void partTableCaptionsShowWhole();

private:
    // Opens the table's list window; the qobject_cast yields nullptr when the opened widget is not
    // a table window, so callers QVERIFY the result.
    BaseTableWindow *openTable(const QString &alias);
    // Opens the card of record id in the table alias, again nullptr when the widget is not an item
    // dialog.
    BaseItemDialog *openCard(const QString &alias, quint64 id);
    // Returns the card's first field editor bound to the field alias, or nullptr when the card has
    // no editor for it; the copy test relies on that nullptr.
    static FieldEdit *editor(ObjectWidget *card, const QString &alias);
    // Column index of the field alias in the window's model, as the window's fields helper places
    // it.
    static int column(BaseTableWindow *window, const QString &alias);
    // Display text of a record's cell, or "<no row>" when the model does not hold the record, so a
    // failed comparison prints something readable.
    static QString cell(BaseTableWindow *window, quint64 id, const QString &alias);
    // Rows of the table that satisfy an SQL condition, or -1 when no data unit is given or its
    // refresh fails.
    static int count(const QString &tableAlias, const QString &condition);
    // Shows the widget, saves a PNG grab of it in the render folder and returns the path, or an
    // empty string when saving fails.
    QString render(QWidget *widget, const QString &name);

    // Database, logic runner and message sink shared by every test in the class.
    WindowTestFixture fixture;
    // Render folder path, set once in initTestCase.
    QString folder;
};

void TestTablesAndCards::initTestCase()
{
    // Only a Postgres run checks for the Postgres server before the fixture is built.
    if (TestSupport::isPostgresRun())
        VN_REQUIRE_POSTGRES();
    // On failure the fixture's own error text is reported and no test runs.
    QVERIFY2(fixture.setUp(QStringLiteral("tablesandcards")), qPrintable(fixture.errorString()));
    // Set before any window opens, so the calls windows make to the logic are recorded in
    // fixture.runner.
    objectGuiHelper->setLogicRunner(&fixture.runner);
    folder = TestSupport::buildPath(VN_RENDER_DIR);
    // mkpath also succeeds when the folder already exists.
    QVERIFY(QDir().mkpath(folder));
}

void TestTablesAndCards::cleanupTestCase()
{
    fixture.tearDown();
}

void TestTablesAndCards::cleanup()
{
    objectGuiHelper->clearWindows();
    // Windows cleared above may be deleted later; the deferred deletes are processed here because
    // no event loop runs between test functions.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Errors from one test must not count against the next test's zero-error checks.
    fixture.messages->clear();
}

BaseTableWindow *TestTablesAndCards::openTable(const QString &alias)
{
    // A table window is opened with an empty object info and no properties.
    return qobject_cast<BaseTableWindow *>(
        objectGuiHelper->openObjectWidget(WindowTestFixture::table(alias), ObjectInfo(), QList<ObjectProperty *>()));
}

BaseItemDialog *TestTablesAndCards::openCard(const QString &alias, quint64 id)
{
    // A card is opened as a dictionary item with the record's id, with the table as its owner.
    return qobject_cast<BaseItemDialog *>(objectGuiHelper->openObjectWidget(
        ObjectInfo(MetabaseConstants::dictItem, id), WindowTestFixture::table(alias), QList<ObjectProperty *>()));
}

FieldEdit *TestTablesAndCards::editor(ObjectWidget *card, const QString &alias)
{
    for (FieldEdit *edit : card->getFieldEdits())
        if (edit->getFieldMetaAlias() == alias)
            return edit;
    return nullptr;
}

int TestTablesAndCards::column(BaseTableWindow *window, const QString &alias)
{
    return window->getFieldsHelper()->getFieldColumn(alias);
}

QString TestTablesAndCards::cell(BaseTableWindow *window, quint64 id, const QString &alias)
{
    // rowOfRecord gives a negative row for a record the model does not hold.
    const int row = window->getModel()->rowOfRecord(id);
    return row < 0 ? QStringLiteral("<no row>") : window->getModel()->index(row, column(window, alias)).data().toString();
}

int TestTablesAndCards::count(const QString &tableAlias, const QString &condition)
{
    // Each call asks for its data unit under a key no earlier call used: ("count", 1), then
    // ("count", 2) and so on through the run.
    static quint64 keys = 0;
    ObjectDataUnit *unit = objectDataHelper->getContentDataUnit(WindowTestFixture::table(tableAlias), ObjectInfo(),
                                                                ObjectInfo(QStringLiteral("count"), ++keys));
    // The unit is refreshed with the one condition; a missing unit or a failed refresh gives -1
    // instead of a count.
    const int n = unit && unit->refresh(QStringList() << condition) ? unit->getDataItemsCount() : -1;
    objectDataHelper->deleteObjectDataUnit(unit);
    return n;
}

QString TestTablesAndCards::render(QWidget *widget, const QString &name)
{
    // Showing the widget and processing events lays it out before the grab.
    widget->show();
    QApplication::processEvents();
    const QString path = folder + QLatin1Char('/') + name;
    return widget->grab().save(path, "PNG") ? path : QString();
}

void TestTablesAndCards::tableFollowsSavedCreatedAndDeletedRecords()
{
    const QString organisations = QStringLiteral("Организации");
    BaseTableWindow *table = openTable(organisations);
    QVERIFY(table);
    // Row count before any insert, used to check that the list grows by one and shrinks back.
    const int rows = table->getModel()->rowCount();
    QCOMPARE(cell(table, 2, QStringLiteral("СокращенноеНаименование")), QStringLiteral("НИИ Прибор"));

    // A card saved: the open list shows the stored value.
    BaseItemDialog *card = openCard(organisations, 2);
    QVERIFY(card);
    FieldEdit *shortName = editor(card, QStringLiteral("СокращенноеНаименование"));
    QVERIFY(shortName);
    shortName->setValue(QStringLiteral("НИИ «Прибор»"));
    QVERIFY(card->save());
    // The list may update after save returns, so QTRY_COMPARE retries until the stored text shows
    // up or the timeout runs out.
    QTRY_COMPARE(cell(table, 2, QStringLiteral("СокращенноеНаименование")), QStringLiteral("НИИ «Прибор»"));
    card->getWidget()->resize(760, 520);
    QVERIFY(!render(card->getWidget(), QStringLiteral("card-saved.png")).isEmpty());
    table->getWidget()->resize(1100, 360);
    // Selecting record 2 shows the changed row highlighted in the render.
    QVERIFY(table->selectRecord(2));
    QVERIFY(!render(table->getWidget(), QStringLiteral("table-after-card-saved.png")).isEmpty());

    // Records written by other code (a procedure, another card) come and go in the list too.
    ObjectDataUnit *unit = table->getFieldsHelper()->getDataUnit();
    QList<FieldInfo> fields;
    FieldInfo name = unit->getObjectField(QStringLiteral("Наименование"));
    name.value = QStringLiteral("АО «Новая организация»");
    fields << name;
    // insertObject fills id with the new record's key; the row and the delete below look it up by
    // that id.
    quint64 id = 0;
    QVERIFY(objectDataHelper->insertObject(unit->getDataPurpose(), id, fields).isSuccess());
    // The insert is made outside the window, so the row count has to follow it without anything on
    // the window being touched.
    QTRY_COMPARE(table->getModel()->rowCount(), rows + 1);
    QVERIFY(table->getModel()->rowOfRecord(id) >= 0);
    QVERIFY(objectDataHelper->deleteObject(unit->getDataPurpose(), id).isSuccess());
    // After the delete the count returns to the starting number.
    QTRY_COMPARE(table->getModel()->rowCount(), rows);

    // Writes to another table leave the list alone.
    bool reloaded = false;
    // Any refresh of the organisations list during the write below sets reloaded.
    const QMetaObject::Connection watch =
        connect(table->getFieldsHelper(), &FieldsHelper::refreshed, this, [&reloaded]() { reloaded = true; });
    ObjectDataUnit *roles = objectDataHelper->getContentDataUnitOnMetaAlias(QStringLiteral("Роли"));
    QVERIFY(roles);
    FieldInfo role = roles->getObjectField(QStringLiteral("Наименование"));
    role.value = QStringLiteral("Проверочная роль");
    // id is reused only as the out-parameter for the new role; the organisations data unit is not
    // involved.
    QVERIFY(objectDataHelper->insertObject(roles->getDataPurpose(), id, {role}).isSuccess());
    // A 50 ms wait lets a queued refresh arrive before the check; a refresh later than that is not
    // seen.
    QTest::qWait(50);
    // The lambda holds a reference to the local reloaded, so the connection must end before the
    // function returns.
    disconnect(watch);
    QVERIFY(!reloaded);
}

void TestTablesAndCards::actListShowsTheResultsForm1Mark()
{
    // The act's list shows a result's mark as the result holds it now.
    BaseItemDialog *act = openCard(QStringLiteral("ИнвентаризацияПрав"), 1);
    QVERIFY(act);
    // The act's list of results is looked up by its object-widget name and must be a part table
    // frame.
    auto *list = qobject_cast<PartTableFrame *>(act->findChildObjectWidget(QStringLiteral("ПереченьРидДляАкта1")));
    QVERIFY(list);
    QVERIFY(list->getValue(ObjectWidgetNames::itemsCount).toInt() > 0);
    const QList<FieldInfo> columns = list->getFieldsWidget()->getFields();
    int markColumn = -1;
    // The mark column is the last one whose field name ends in ".СозданаФорма1", a field reached
    // through the result link.
    for (int c = 0; c < columns.size(); ++c)
        if (columns.at(c).name.endsWith(QStringLiteral(".СозданаФорма1")))
            markColumn = c;
    QVERIFY(markColumn >= 0);
    // The column is read-only, so the act never edits the mark itself.
    QVERIFY(columns.at(markColumn).readOnly);
    // The first cell of the first row is read as the listed result's id; zero would mean the row
    // holds no result.
    const quint64 result = list->getFieldsWidget()->value(0, 0).toULongLong();
    QVERIFY(result != 0);

    // A data unit of its own, keyed ("mark", 1), reads and writes the result apart from the act's
    // windows.
    ObjectDataUnit *results = objectDataHelper->getContentDataUnit(
        WindowTestFixture::table(QStringLiteral("РезультатыНиокр")), ObjectInfo(), ObjectInfo(QStringLiteral("mark"), 1));
    // Setting the mark true and then false checks that the shown text follows the stored value
    // both ways, not one constant.
    for (bool mark : {true, false}) {
        // Each pass refreshes the unit to the one result, so row 0 is that result.
        QVERIFY(results->refresh(QStringList() << QStringLiteral("РезультатыНиокр.Код = %1").arg(result)));
        results->setObjectFieldValue(QStringLiteral("СозданаФорма1"), mark, 0, false);
        QVERIFY(objectDataHelper->updateObject(results->getDataPurpose(), result, results->getObjectFieldsWithValues(0))
                    .isSuccess());
        // What the Form1 creation does after its write: the act's frames are set up again.
        for (ObjectWidget *w : act->getObjectWidgets())
            if (w->getObjectWidgetName() == QLatin1String("act1Frame"))
                w->initWidget();
        // The mark reads as «Да» or «Нет» in the list.
        QCOMPARE(list->getFieldsWidget()->text(0, markColumn), mark ? QStringLiteral("Да") : QStringLiteral("Нет"));
    }
    objectDataHelper->deleteObjectDataUnit(results);
    // The shown mark is never written back with the act's rows.
    QVERIFY(act->save());
    QCOMPARE(fixture.messages->count(MessageSink::Error), 0);
}

void TestTablesAndCards::filterReadsInWordsAndComesOffInOneStep()
{
    auto *contracts = qobject_cast<BaseTreeTableWindow *>(openTable(QStringLiteral("ДоговорныеДокументы")));
    QVERIFY(contracts);
    contracts->getWidget()->resize(1200, 520);
    const int all = contracts->getModel()->rowCount();
    QVERIFY(all > 1);
    FieldsHelper *helper = contracts->getFieldsHelper();
    // The remove-filter action is found by object name and must sit on the main toolbar, disabled
    // while no filter is set.
    QAction *remove = contracts->getWidget()->findChild<QAction *>(QStringLiteral("removeFilterAction"));
    QVERIFY(remove);
    QVERIFY(contracts->getMainToolBar()->actions().contains(remove));
    QVERIFY(!remove->isEnabled());

    const FieldInfo number = helper->getDataUnit()->getObjectField(QStringLiteral("НомерКонтракта"));
    const FieldInfo customer = helper->getDataUnit()->getObjectField(QStringLiteral("Заказчик"));
    // Two conditions are stored in the window's filter setting, a substring match on the number
    // and an equality on the customer link, as the dialog would store them.
    SelectFilterDialog::storeFilter(
        helper->getFiltersSetting(),
        {{number.name, SelectFilterDialog::makeCondition(number, SelectFilterDialog::Contains, QStringLiteral("Д-202"))},
         {customer.name, SelectFilterDialog::makeCondition(customer, SelectFilterDialog::Equal, QStringLiteral("АО «НИИ Прибор»"))}});
    // initWidget reads the stored filter again and reloads the rows.
    contracts->initWidget();
    const int filtered = contracts->getModel()->rowCount();
    // The filter must narrow the list without emptying it.
    QVERIFY(filtered > 0 && filtered < all);
    const QString status = contracts->getWidget()->findChild<QStatusBar *>()->currentMessage();
    QVERIFY2(status.contains(QStringLiteral("Номер контракта содержит «Д-202»")), qPrintable(status));
    // A link's record by its name, as the card shows it.
    QVERIFY2(status.contains(QStringLiteral("Заказчик равно «АО «НИИ Прибор»»")), qPrintable(status));
    // No SQL keyword, placeholder or bracket may leak into the status text.
    for (const QString &sql : {QStringLiteral("ILIKE"), QStringLiteral("@filterfield@"), QStringLiteral("(")})
        QVERIFY2(!status.contains(sql), qPrintable(status));
    QVERIFY(remove->isEnabled());
    QVERIFY(!render(contracts->getWidget(), QStringLiteral("contracts-filtered.png")).isEmpty());

    // One step takes off the stored filter and a logic's additional one alike.
    helper->addFilter(FieldInfo(QStringLiteral("customFilterFieldName"), QStringLiteral("ДоговорныеДокументы.Код IN (1,2)"),
                                QString(), QString()),
                      true);
    contracts->initWidget();
    QVERIFY(contracts->getWidget()->findChild<QStatusBar *>()->currentMessage().contains(QStringLiteral("дополнительный отбор")));
    // One trigger must remove both filters, bringing back every row and disabling the action
    // again.
    remove->trigger();
    QCOMPARE(contracts->getModel()->rowCount(), all);
    QVERIFY(!contracts->getWidget()->findChild<QStatusBar *>()->currentMessage().contains(QStringLiteral("отбор")));
    QVERIFY(!remove->isEnabled());
    QVERIFY(!render(contracts->getWidget(), QStringLiteral("contracts-unfiltered.png")).isEmpty());
}

void TestTablesAndCards::filterDialogShowsEveryFieldAtOnce()
{
    BaseTableWindow *contracts = openTable(QStringLiteral("ДоговорныеДокументы"));
    QVERIFY(contracts);
    FieldsHelper *helper = contracts->getFieldsHelper();
    const QList<FieldInfo> offered = helper->getFilterFields();
    // Over 30 filter fields makes a dialog whose rows would need scrolling unless it fits them.
    QVERIFY(offered.size() > 30);
    const FieldInfo date = helper->getDataUnit()->getObjectField(QStringLiteral("ДатаЗаключенияКонтракта"));
    SelectFilterDialog::storeFilter(helper->getFiltersSetting(),
                                    {{date.name, SelectFilterDialog::makeCondition(date, SelectFilterDialog::GreaterOrEqual,
                                                                                   QStringLiteral("01.01.2022"))}});
    // The dialog reads the stored condition from the filter setting and offers every filter field.
    SelectFilterDialog dialog(helper->getFiltersSetting(), offered, QList<FieldInfo>());
    // A common desktop screen.
    dialog.fitTo(QSize(1600, 1000));
    // The window area is set only while the dialog is shown, then reset to an empty rectangle so
    // later windows are not held to it.
    WindowFit::setArea(QRect(0, 0, 1600, 1000));
    dialog.show();
    WindowFit::setArea(QRect());
    QApplication::processEvents();
    QScrollArea *area = dialog.getRowsArea();
    // A scroll bar maximum of 0 means the rows area has nothing to scroll either way.
    QCOMPARE(area->verticalScrollBar()->maximum(), 0);
    QCOMPARE(area->horizontalScrollBar()->maximum(), 0);
    for (const FieldInfo &f : offered)
        for (const QString &prefix : {QStringLiteral("operation_"), QStringLiteral("value_")}) {
            auto *w = dialog.findChild<QWidget *>(prefix + f.name);
            QVERIFY2(w && w->isVisible(), qPrintable(f.name));
            // The visible part of each operation and value widget must equal its whole size, so
            // nothing is clipped.
            QVERIFY2(w->visibleRegion().boundingRect().size() == w->size(), qPrintable(prefix + f.name));
        }
    // The stored condition comes back as the user wrote it.
    QCOMPARE(dialog.findChild<QComboBox *>(QStringLiteral("operation_ДатаЗаключенияКонтракта"))->currentText(),
             QStringLiteral("не меньше"));
    QCOMPARE(dialog.findChild<QLineEdit *>(QStringLiteral("value_ДатаЗаключенияКонтракта"))->text(),
             QStringLiteral("01.01.2022"));
    QVERIFY(!render(&dialog, QStringLiteral("filter-dialog.png")).isEmpty());
    // Clearing every row and accepting removes the filter.
    dialog.clearRows();
    dialog.accept();
    QVERIFY(helper->filterForSelect().isEmpty());
    QVERIFY(!helper->hasFilter());
}

// A filter stored when a link was compared by the record's id still narrows the same rows, and
// the dialog shows it by the record's name; accepted, it compares that name.
void TestTablesAndCards::linkFilterKeptByIdReadsAsTheRecordsName()
{
    BaseTableWindow *contracts = openTable(QStringLiteral("ДоговорныеДокументы"));
    QVERIFY(contracts);
    FieldsHelper *helper = contracts->getFieldsHelper();
    const FieldInfo customer = helper->getDataUnit()->getObjectField(QStringLiteral("Заказчик"));
    // Reads the id of each row the window's data unit holds, in the unit's order.
    auto listed = [helper] {
        QList<quint64> ids;
        for (int row = 0; row < helper->getDataUnit()->getDataItemsCount(); ++row)
            ids << helper->getDataUnit()->getObjectDataItem(row, 1).id;
        return ids;
    };
    // A condition in the older form, comparing the link with record id 2, is stored directly.
    SelectFilterDialog::storeFilter(helper->getFiltersSetting(), {{customer.name, QStringLiteral("(@filterfield@ = 2)")}});
    contracts->initWidget();
    const QList<quint64> byId = listed();
    QVERIFY(!byId.isEmpty());
    // Even read by id, the filter shown to the user names the linked record.
    QVERIFY(helper->filterForShow().contains(QStringLiteral("равно «АО «НИИ Прибор»»")));

    SelectFilterDialog dialog(helper->getFiltersSetting(), helper->getFilterFields(), QList<FieldInfo>());
    QCOMPARE(dialog.findChild<QComboBox *>(QStringLiteral("operation_Заказчик"))->currentText(), QStringLiteral("равно"));
    QCOMPARE(dialog.findChild<QLineEdit *>(QStringLiteral("value_Заказчик"))->text(), QStringLiteral("АО «НИИ Прибор»"));
    // Accepting rewrites the stored condition to compare the linked record's Наименование instead
    // of its id.
    dialog.accept();
    QCOMPARE(SelectFilterDialog::getFilter(helper->getFiltersSetting(), {customer}).first().value.toString(),
             QStringLiteral("(@filterfield@.Наименование = 'АО «НИИ Прибор»')"));
    contracts->initWidget();
    // The rewritten condition must select the same records in the same order.
    QCOMPARE(listed(), byId);
    // The stored filter is removed so later tests open the table unfiltered.
    SelectFilterDialog::removeFilter(helper->getFiltersSetting());
}

// «пусто», «не пусто» and «равно» with nothing typed, set in the «Отбор» dialog, list the rows the
// same condition in SQL selects over stored NULLs and empty texts; of a date, NULL alone is empty.
void TestTablesAndCards::emptyFilterTakesAnEmptyTextForEmpty_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("operation");
    QTest::addColumn<QString>("sql");   // the same condition, %1 the column
    // %1 appears twice; arg fills both with the same column.
    const QString empty = QStringLiteral("%1 IS NULL OR %1 = ''");
    const QString notEmpty = QStringLiteral("%1 IS NOT NULL AND %1 <> ''");
    const QString organisations = QStringLiteral("Организации");
    const QString reminders = QStringLiteral("Уведомления");
    QTest::newRow("ИНН пусто") << organisations << "ИНН" << int(SelectFilterDialog::IsEmpty) << empty;
    QTest::newRow("ИНН не пусто") << organisations << "ИНН" << int(SelectFilterDialog::IsNotEmpty) << notEmpty;
    QTest::newRow("ИНН равно ''") << organisations << "ИНН" << int(SelectFilterDialog::Equal) << empty;
    QTest::newRow("Комментарий пусто") << reminders << "Комментарий" << int(SelectFilterDialog::IsEmpty) << empty;
    QTest::newRow("Комментарий не пусто") << reminders << "Комментарий" << int(SelectFilterDialog::IsNotEmpty) << notEmpty;
    QTest::newRow("Комментарий не равно ''") << reminders << "Комментарий" << int(SelectFilterDialog::NotEqual)
                                             << notEmpty;
    // A date column cannot hold an empty text, so for a date only NULL counts as empty.
    QTest::newRow("date пусто") << reminders << "ДатаУведомления" << int(SelectFilterDialog::IsEmpty)
                                << QStringLiteral("%1 IS NULL");
}

void TestTablesAndCards::emptyFilterTakesAnEmptyTextForEmpty()
{
    QFETCH(QString, table);
    QFETCH(QString, field);
    QFETCH(int, operation);
    QFETCH(QString, sql);
    const MetaObject *meta = objectHelper->metaObjectByAlias(table, MetabaseConstants::dictTable);
    QVERIFY(meta && meta->field(field));
    // Schema and stored table name are quoted for raw SQL, the metadata alias being only the
    // display name.
    const QString qualified = QStringLiteral("%1.\"%2\"").arg(meta->schema, meta->storedName);
    const QString column = QStringLiteral("\"%1\"").arg(meta->field(field)->storedName);
    // One record with an empty text, one with none, one with a value: the demo's «Инвентаризация
    // РИД» reminder has an empty comment.
    QSqlQuery write(dbUtils->getDb());
    // Text fields get one empty text in record 3 and one NULL in record 2; a date field gets only
    // the NULL.
    if (meta->field(field)->type != FieldConstants::fieldTypeDate) {
        QVERIFY(write.exec(QStringLiteral("UPDATE %1 SET %2 = '' WHERE \"Код\" = 3").arg(qualified, column)));
        QVERIFY(write.exec(QStringLiteral("UPDATE %1 SET %2 = NULL WHERE \"Код\" = 2").arg(qualified, column)));
    } else {
        QVERIFY(write.exec(QStringLiteral("UPDATE %1 SET %2 = NULL WHERE \"Код\" = 2").arg(qualified, column)));
    }
    QList<quint64> selected;
    QSqlQuery read(dbUtils->getDb());
    // The same condition written in SQL gives the expected ids, sorted by key.
    QVERIFY2(read.exec(QStringLiteral("SELECT \"Код\" FROM %1 WHERE %2 ORDER BY 1").arg(qualified, sql.arg(column))),
             qPrintable(read.lastError().text()));
    while (read.next())
        selected << read.value(0).toULongLong();
    // An empty expected list would let an empty window pass, so at least one record must match.
    QVERIFY(!selected.isEmpty());

    BaseTableWindow *window = openTable(table);
    QVERIFY(window);
    FieldsHelper *helper = window->getFieldsHelper();
    SelectFilterDialog dialog(helper->getFiltersSetting(), helper->getFilterFields(), QList<FieldInfo>());
    // The row is set with no value typed, as the user would leave it.
    dialog.setRow(field, SelectFilterDialog::Operation(operation), QString());
    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    window->initWidget();
    QList<quint64> listed;
    for (int row = 0; row < helper->getDataUnit()->getDataItemsCount(); ++row)
        listed << helper->getDataUnit()->getObjectDataItem(row, 1).id;
    // Sorted so the order matches the SQL's ORDER BY 1.
    std::sort(listed.begin(), listed.end());
    // The filter is removed before the comparison, so a failing row does not leave it stored for
    // later rows or tests.
    SelectFilterDialog::removeFilter(helper->getFiltersSetting());
    QCOMPARE(listed, selected);
    QCOMPARE(fixture.messages->count(MessageSink::Error), 0);
    // The status bar tells the filter in the user's words.
    const QString status = window->getWidget()->findChild<QStatusBar *>()->currentMessage();
    // Equal with nothing typed reads as «пусто», NotEqual with nothing typed as «не пусто», like
    // the explicit operations.
    const bool empty = operation == SelectFilterDialog::IsEmpty || operation == SelectFilterDialog::Equal;
    QVERIFY2(status.endsWith(empty ? QStringLiteral(" пусто") : QStringLiteral(" не пусто")), qPrintable(status));
}

// «Копировать» and «Записать» with nothing touched store a second record: the values only one
// record may hold (the exchange's identifier, a user's login) stay with the original, the rest
// is copied.
void TestTablesAndCards::copySavedUntouchedLeavesTheOriginalsOwnValues_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("table");
    QTest::addColumn<quint64>("original");
    QTest::addColumn<QString>("copied");   // a field the copy holds as the original does
    QTest::newRow("АО «Завод Луч»") << "demo" << "Организации" << quint64(4) << "НаименованиеПолное";
    QTest::newRow("a stage") << "demo" << "Этапы" << quint64(1) << "НаименованиеЭтапа";
    QTest::newRow("a programme") << "demo" << "ПереченьФцп" << quint64(1) << "Наименование";
    QTest::newRow("kuznetsova: АО «Завод Луч»") << "kuznetsova" << "Организации" << quint64(4) << "НаименованиеПолное";
    QTest::newRow("kuznetsova: a programme") << "kuznetsova" << "ПереченьФцп" << quint64(2) << "Наименование";
    // Values the card shows no editor for: the codes of a «Форма 1» card, the document of a reminder.
    QTest::newRow("a Форма 1 card") << "demo" << "Форма1" << quint64(1) << "НаименованиеРаботы";
    QTest::newRow("a reminder") << "demo" << "Уведомления" << quint64(1) << "Наименование";
    // A user's login and password are hers alone.
    QTest::newRow("a user") << "demo" << "Пользователи" << quint64(1) << "Наименование";
    QTest::newRow("another user") << "demo" << "Пользователи" << quint64(4) << "Наименование";
}

void TestTablesAndCards::copySavedUntouchedLeavesTheOriginalsOwnValues()
{
    QFETCH(QString, user);
    QFETCH(QString, table);
    QFETCH(quint64, original);
    QFETCH(QString, copied);
    const MetaObject *meta = objectHelper->metaObjectByAlias(table, MetabaseConstants::dictTable);
    QVERIFY(meta);
    // The aliases of fields whose values only one record may hold, per the table's metadata.
    QStringList own;
    for (const MetaField *f : meta->ownValueFields())
        own << f->alias;
    QVERIFY(fixture.database.connectUser(user));
    // The scope guard connects as demo again on any exit, a failed QVERIFY's early return
    // included.
    const auto asDemo = qScopeGuard([this] { fixture.database.connectUser(QStringLiteral("demo")); });
    // Every such value must be set on the original, or an empty copy would prove nothing.
    for (const QString &field : qAsConst(own))
        QVERIFY2(!WindowTestFixture::storedValue(table, original, field).toString().isEmpty(), qPrintable(field));
    BaseTableWindow *window = openTable(table);
    QVERIFY(window);
    QVERIFY(window->selectRecord(original));
    auto *copy = window->getWidget()->findChild<QAction *>(ObjectWidgetNames::copyAction);
    QVERIFY(copy && copy->isEnabled());
    // QPointer turns null if the card is deleted, so a stale pointer is never used.
    QPointer<BaseItemDialog> card;
    // The first item dialog created while the copy action runs is caught as the copy's card.
    const QMetaObject::Connection catcher = connect(objectGuiHelper, &ObjectGuiHelper::objectWidgetCreated, this,
                                                    [&card](ObjectWidget *made) {
                                                        if (!card)
                                                            card = qobject_cast<BaseItemDialog *>(made);
                                                    });
    copy->trigger();
    // The action runs synchronously, so the card exists by now and the catcher is no longer
    // needed.
    disconnect(catcher);
    QVERIFY(card && card->isNewRecord());
    for (const QString &field : qAsConst(own))
        QVERIFY2(!editor(card, field) || editor(card, field)->getValue().toString().isEmpty(), qPrintable(field));
    // The field named in the data row is copied as the original holds it.
    QCOMPARE(editor(card, copied)->getValue(), WindowTestFixture::storedValue(table, original, copied));
    card->getWidget()->resize(900, 640);
    QVERIFY(!render(card->getWidget(), QStringLiteral("copy-%1.png").arg(QTest::currentDataTag())).isEmpty());
    QVERIFY2(card->save(), qPrintable(card->lastError()));
    QCOMPARE(fixture.messages->count(MessageSink::Error), 0);
    // Saving gives the copy its own id, different from the original's.
    const quint64 made = card->getObjectInfo().id;
    QVERIFY(made != 0 && made != original);
    for (const QString &field : qAsConst(own))
        QVERIFY2(WindowTestFixture::storedValue(table, made, field).toString().isEmpty(), qPrintable(field));
    // Every other value is the original's, those the card shows no editor for too (a check box
    // shows none as not ticked, and a new record stores that); a secret stays with the original.
    for (const MetaField &f : meta->fields) {
        if (f.system || own.contains(f.alias))
            continue;
        QVariant kept = WindowTestFixture::storedValue(table, made, f.alias);
        QVariant given = WindowTestFixture::storedValue(table, original, f.alias);
        // A secret field may not carry the original's value into the copy: it is empty or
        // different.
        if (RecordAccessPolicy::isSecretField(*meta, f)) {
            QVERIFY2(kept.toString().isEmpty() || kept != given, qPrintable(f.alias));
            continue;
        }
        // NULL and false both read as false, since a check box with no value shows as not ticked
        // and the copy stores false.
        if (f.type == FieldConstants::fieldTypeBool) {
            kept = kept.toBool();
            given = given.toBool();
        }
        QVERIFY2(kept == given, qPrintable(QStringLiteral("%1: \"%2\" for \"%3\"").arg(f.alias, kept.toString(), given.toString())));
    }
}

void TestTablesAndCards::datesAndMoneyReadAsOnCardsAndWidthsAreKept()
{
    BaseTableWindow *contracts = openTable(QStringLiteral("ДоговорныеДокументы"));
    QVERIFY(contracts);
    // A date reads as two digits, two digits and four digits, separated by dots.
    const QRegularExpression date(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4}$"));
    // Money reads in groups of three digits split by white space, a comma and two decimals, for
    // example "12 500,00"; the Unicode option lets \s match a no-break space.
    const QRegularExpression money(QStringLiteral("^\\d{1,3}(\\s\\d{3})*,\\d\\d$"), QRegularExpression::UseUnicodePropertiesOption);
    // Counting matches makes the test fail if either column is empty in every row.
    int dates = 0, amounts = 0;
    for (int row = 0; row < contracts->getModel()->rowCount(); ++row) {
        const QString d = contracts->getModel()->index(row, column(contracts, QStringLiteral("ДатаЗаключенияКонтракта"))).data().toString();
        const QString m = contracts->getModel()->index(row, column(contracts, QStringLiteral("ЦенаРаботы"))).data().toString();
        if (!d.isEmpty()) {
            QVERIFY2(date.match(d).hasMatch(), qPrintable(d));
            ++dates;
        }
        if (!m.isEmpty()) {
            QVERIFY2(money.match(m).hasMatch(), qPrintable(m));
            ++amounts;
        }
    }
    QVERIFY(dates > 0 && amounts > 0);

    // Every column is at least as wide as its header; a width the user sets is kept.
    QTableView *view = contracts->getTableView();
    QHeaderView *header = view->horizontalHeader();
    // Every column except the last must be at least as wide as its header's size hint.
    for (int c = 0; c + 1 < contracts->getModel()->columnCount(); ++c)
        QVERIFY2(view->columnWidth(c) >= header->sectionSizeHint(c),
                 qPrintable(contracts->getModel()->headerData(c, Qt::Horizontal).toString()));
    const int number = column(contracts, QStringLiteral("НомерКонтракта"));
    // The number column is interactive, so the user may resize it.
    QCOMPARE(header->sectionResizeMode(number), QHeaderView::Interactive);
    header->resizeSection(number, 333);
    contracts->initWidget();
    // The width survives a reload of the window's rows.
    QCOMPARE(view->columnWidth(number), 333);
    contracts->getWidget()->close();
    // The closed window is deleted before the table opens again, so the new window comes from the
    // stored settings.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    contracts = openTable(QStringLiteral("ДоговорныеДокументы"));
    QVERIFY(contracts);
    // The reopened window keeps the width set by the user.
    QCOMPARE(contracts->getTableView()->columnWidth(number), 333);
}

void TestTablesAndCards::resultCardShowsEveryPartOfItsTemplate()
{
    BaseItemDialog *card = openCard(QStringLiteral("РезультатыНиокр"), 1);
    QVERIFY(card);
    // The card's window template lists the frames, part table frames and virtual widgets it must
    // show.
    const WindowTemplate window = objectHelper->getWindowTemplate(QStringLiteral("РезультатыНиокр"),
                                                                   ObjectWidgetNames::baseItemDialog);
    QVERIFY(!window.widgets.isEmpty());
    // Every template frame is found among the card's object widgets.
    for (const WindowTemplate::Frame &f : window.frames)
        QVERIFY2(card->findChildObjectWidget(f.name), qPrintable(f.name));
    for (const WindowTemplate::PartTableFrame &f : window.partTableFrames)
        QVERIFY2(qobject_cast<PartTableFrame *>(card->findChildObjectWidget(f.name)), qPrintable(f.name));
    // The authors, the rights contracts and the paperwork of the result, as the tables hold them.
    const QHash<QString, QString> linkOf = {{QStringLiteral("АвторыНиокр"), QStringLiteral("РезультатНиокр")},
                                            {QStringLiteral("ДоговорыОРаспоряженииПравом"), QStringLiteral("РезультатНиокр")},
                                            {QStringLiteral("Делопроизводство"), QStringLiteral("СсылкаНаРезультатНиокр")}};
    int listed = 0;
    for (const WindowTemplate::Widget &w : window.widgets) {
        // Each template widget is a virtual part table frame visible inside the card.
        auto *frame = qobject_cast<VirtualPartTableFrame *>(card->findChildObjectWidget(w.name));
        QVERIFY2(frame, qPrintable(w.name));
        QVERIFY(frame->getWidget()->isVisibleTo(card->getWidget()));
        const QString source = objectHelper->metaObject(frame->getSourceTableInfo())->alias;
        QCOMPARE(frame->getSourceLink(), linkOf.value(source));
        // The card shows result 1, so the frame must list exactly the source rows whose link
        // equals 1.
        const int expected = count(source, QStringLiteral("%1.%2 = 1").arg(source, frame->getSourceLink()));
        QCOMPARE(frame->getValue(ObjectWidgetNames::itemsCount).toInt(), expected);
        listed += expected;
    }
    // The sum must be positive, or the count checks above would all pass on empty frames.
    QVERIFY(listed > 0);
    // Opening a listed record opens its card, which knows where it came from.
    auto *authors = qobject_cast<VirtualPartTableFrame *>(card->findChildObjectWidget(QStringLiteral("authorsFrame")));
    QVERIFY(authors && authors->getModel()->rowCount() > 0);
    // The first author row is made current so there is a record to open.
    authors->getTableView()->setCurrentIndex(authors->getModel()->index(0, 0));
    fixture.runner.calls.clear();
    authors->openCurrentRecord();
    // Opening asks the logic with GET and passes linkObjectId, so the opened card knows its
    // source.
    QVERIFY(!fixture.runner.calls.isEmpty());
    QCOMPARE(fixture.runner.calls.first().operation, QStringLiteral("GET"));
    QVERIFY(fixture.runner.calls.first().propertyNames.contains(QStringLiteral("linkObjectId")));
    // So does the frame's button, beside the one that adds a record.
    auto *bar = authors->getWidget()->findChild<QToolBar *>(QStringLiteral("virtualPartTableToolBar"));
    QVERIFY(bar);
    QStringList buttons;
    for (QAction *action : bar->actions())
        buttons << action->objectName() + QLatin1Char('=') + action->text();
    // The toolbar holds exactly these two actions, in this order.
    QCOMPARE(buttons, QStringList({QStringLiteral("addItemAction=Добавить"), QStringLiteral("openItemAction=Открыть")}));
    fixture.runner.calls.clear();
    // Action 1 is the open action, as the order just checked proves.
    bar->actions().at(1)->trigger();
    QVERIFY(!fixture.runner.calls.isEmpty());
    QCOMPARE(fixture.runner.calls.first().operation, QStringLiteral("GET"));

    card->getWidget()->resize(1000, 900);
    card->getWidget()->show();
    QApplication::processEvents();
    // The container of the card's frames is rendered on its own as well as the whole card.
    QWidget *frames = card->getWidget()->findChild<QWidget *>(QStringLiteral("framesContainer"));
    QVERIFY(frames);
    QVERIFY(!render(frames, QStringLiteral("niokr-card-parts.png")).isEmpty());
    QVERIFY(!render(card->getWidget(), QStringLiteral("niokr-card.png")).isEmpty());
}

// A part table's column opens as wide as its caption, however long: the act's lists have long
// ones, wider than a column opens for its values.
void TestTablesAndCards::partTableCaptionsShowWhole()
{
    BaseItemDialog *act = openCard(QStringLiteral("ИнвентаризацияПрав"), 1);
    QVERIFY(act);
    // Showing the card and processing events lays out the part tables, so their column widths are
    // final.
    act->getWidget()->show();
    QApplication::processEvents();
    const QList<PartTableFrame *> frames = act->getPartTableFrames();
    QVERIFY(!frames.isEmpty());
    int longCaptions = 0;
    for (PartTableFrame *frame : frames) {
        QTableWidget *table = frame->getFieldsWidget()->tableWidget();
        QHeaderView *header = table->horizontalHeader();
        // Each column of each part table must be at least as wide as its caption's size hint.
        for (int c = 0; c < table->columnCount(); ++c) {
            const QString caption = table->horizontalHeaderItem(c)->text();
            QVERIFY2(table->columnWidth(c) >= header->sectionSizeHint(c),
                     qPrintable(QStringLiteral("%1: %2 px for %3 px").arg(caption).arg(table->columnWidth(c))
                                    .arg(header->sectionSizeHint(c))));
            // A caption needing over 320 px counts as long; at least one is required so the check
            // covers long captions.
            if (header->sectionSizeHint(c) > 320)
                ++longCaptions;
        }
    }
    QVERIFY(longCaptions > 0);
    QVERIFY(!render(act->getWidget(), QStringLiteral("inventory-act-card.png")).isEmpty());
}

QTEST_MAIN(TestTablesAndCards)
#include "tst_tablesandcards.moc"
