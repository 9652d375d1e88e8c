// The query master's windows over the demo database: the main window's title, tabs and actions,
// the saved-query tiles and what pressing them asks for, deleting a query, the view tab running
// its query, and the query dialog opening, editing and saving a query.
#include <memory>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include "basetablewindow.h"
#include "changeschecker.h"
#include "datahelper.h"
#include "demodatabase.h"
#include "fieldshelper.h"
#include "fielddicttextedit.h"
#include "guihelper.h"
#include "metaobject.h"
#include "joinstreewidget.h"
#include "mainwindow.h"
#include "messagerecorder.h"
#include "metabaseconstants.h"
#include "objectdatahelper.h"
#include "objectguihelper.h"
#include "objecthelper.h"
#include "objectstreewidget.h"
#include "querydialog.h"
#include "queryparser.h"
#include "querylistframe.h"
#include "querymainframe.h"
#include "recordsetmodel.h"
#include "queryexecutor.h"
#include "queryframe.h"
#include "queryunit.h"
#include "queryviewframe.h"
#include "savedqueries.h"
#include "selectedfieldstreewidget.h"
#include "connectionstate.h"
#include "storednames.h"
#include "systemutils.h"
#include "testsupport.h"
#include "wherestreewidget.h"
#include "windowfit.h"
#include "windowinput.h"
#include "windowsight.h"

namespace {

// Names of the demo database's two saved queries, shared by the tile lookups and the name_full
// counts.
const QString organisationsQuery = QStringLiteral("Организации");
const QString contractsQuery = QStringLiteral("Договоры по заказчикам");

// A tile's name is the text of its first label flagged textLabel; a tile without such a label
// gives an empty string.
QString tileText(QFrame *tile)
{
    for (QLabel *label : tile->findChildren<QLabel *>())
        if (label->property("textLabel").toBool())
            return label->text();
    return QString();
}

// Tile names in the order QueryListFrame::tiles gives them, which
// listShowsSavedQueriesThenTheFixedTiles relies on: saved queries first, then the add and run
// tiles.
QStringList tileTexts(const QueryListFrame &list)
{
    QStringList texts;
    for (QFrame *tile : list.tiles())
        texts << tileText(tile);
    return texts;
}

// nullptr when no tile has that text, for example after the query was deleted or renamed.
QFrame *tileNamed(const QueryListFrame &list, const QString &text)
{
    for (QFrame *tile : list.tiles())
        if (tileText(tile) == text)
            return tile;
    return nullptr;
}

// A press alone at (5, 5) inside the widget, with no release, is what makes a tile or its button
// act in these tests.
void press(QWidget *widget)
{
    QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
}

// Typing at the end of a line edit (keyClicks takes Latin-1 only).
void typeInto(QLineEdit *edit, const QString &text)
{
    // end(false) moves the cursor to the end without selecting, so insert appends: " 2" after
    // "Договоры по заказчикам" gives "Договоры по заказчикам 2".
    edit->end(false);
    edit->insert(text);
}

// Delivered at once; an Enter or a Leave sent to a tile is what makes the list add or take away
// its hover buttons.
void sendPlain(QObject *object, QEvent::Type type)
{
    QEvent event(type);
    QApplication::sendEvent(object, &event);
}

// A null name counts every saved query. Any other name, even an empty one, counts that exact
// name_full. A failed statement gives -1, which no expected count equals.
int savedQueryCount(const QString &name = QString())
{
    QSqlQuery query(dbUtils->getDb());
    if (name.isNull()) {
        query.prepare(QStringLiteral("SELECT COUNT(*) FROM s_meta.t_query"));
    } else {
        query.prepare(QStringLiteral("SELECT COUNT(*) FROM s_meta.t_query WHERE name_full = ?"));
        query.addBindValue(name);
    }
    if (!query.exec() || !query.next()) {
        qWarning() << "saved queries not counted:" << query.lastError().text();
        return -1;
    }
    return query.value(0).toInt();
}

// 0 when no record has that name or the read fails; the tests' QVERIFY(id) treats 0 as missing.
int savedQueryId(const QString &name)
{
    QSqlQuery query(dbUtils->getDb());
    query.prepare(QStringLiteral("SELECT id FROM s_meta.t_query WHERE name_full = ?"));
    query.addBindValue(name);
    return query.exec() && query.next() ? query.value(0).toInt() : 0;
}

// Runs a statement as written. On failure it logs the statement with the error and gives false, so
// a QVERIFY around it fails with both in the log.
bool exec(const QString &sql)
{
    QSqlQuery query(dbUtils->getDb());
    if (!query.exec(sql)) {
        qWarning() << "statement failed:" << sql << query.lastError().text();
        return false;
    }
    return true;
}

// The top-level windows of that title that are shown.
QList<QWidget *> windowsTitled(const QString &title)
{
    // Hidden windows, such as a closed preview that still exists, are not counted.
    QList<QWidget *> found;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->windowTitle() == title)
            found << widget;
    return found;
}

// findChild searches all descendants by object name; the result is nullptr when none is found or
// the one found is not a T.
template <typename T>
T *part(QWidget *widget, const char *name)
{
    return widget->findChild<T *>(QLatin1String(name));
}

// Shows the widget and lets pending events run, so it is laid out before the grab. A failed save
// fails the test through QVERIFY, which returns from this helper only.
void savePicture(QWidget *widget, const QString &name)
{
    widget->show();
    QCoreApplication::processEvents();
    const QString dir = TestSupport::buildPath(VN_RENDER_DIR);
    QDir().mkpath(dir);
    const QString path = dir + QLatin1Char('/') + name;
    QVERIFY(widget->grab().save(path));
    qInfo("picture: %s", qPrintable(path));
}

// Full name of the contracts table, as the first column of a condition row shows it.
const QString contracts = QStringLiteral("Справочники.ДоговорныеДокументы");
// The screen size the windows are fitted to in initTestCase and checked against in
// everyWindowShowsItsButtonsOnTheUsersScreen.
const QSize usersScreen(1280, 800);

// The item of the objects tree that holds this metabase object (by its type alias and id).
QTreeWidgetItem *objectsTreeItem(QTreeWidget *tree, const QString &typeAlias, quint64 id)
{
    QList<QTreeWidgetItem *> pending;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        pending << tree->topLevelItem(i);
    while (!pending.isEmpty()) {
        QTreeWidgetItem *item = pending.takeFirst();
        if (item->data(0, Qt::UserRole).toULongLong() == id && item->data(1, Qt::UserRole).toString() == typeAlias)
            return item;
        for (int i = 0; i < item->childCount(); ++i)
            pending << item->child(i);
    }
    return nullptr;
}

// Enters a value in a value editor's line as the user would: a link's record is picked (by its
// id), other values are typed.
void enterValue(QLineEdit *line, const QString &text)
{
    if (auto *link = qobject_cast<FieldDictTextEdit *>(line->property("fieldEdit").value<QObject *>()))
        link->pickRecord(text.toULongLong());
    else
        line->setText(text);
}

// Opens the value dialog of a condition row and enters the values: one into the field's editor,
// or each in turn into the list editor's value editor, adding it. Returns whether the dialog came.
bool chooseValues(WheresTreeWidget *wheres, QTreeWidgetItem *row, const QStringList &values,
                  const QString &picture = QString())
{
    // onItemActivated opens the value dialog modally and returns only when it closes. The work is
    // therefore done by a 5 ms timer started beforehand, which fires inside the dialog's own loop.
    // The timer stops at the first tick that finds the dialog, so the values are entered only
    // once; seen stays false if no modal dialog with that title came.
    bool seen = false;
    QTimer timer;
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&]() {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog || dialog->windowTitle() != QStringLiteral("Выбор значения"))
            return;
        timer.stop();
        seen = true;
        auto *line = dialog->findChild<QLineEdit *>();
        auto *add = dialog->findChild<QToolButton *>(QStringLiteral("addValueButton"));
        // With a list editor each value is entered and then added in turn. Without an add button
        // each value overwrites the previous one, so only the last stays.
        for (const QString &value : values) {
            if (line)
                enterValue(line, value);
            if (add)
                add->click();
        }
        if (!picture.isEmpty()) {
            const QString dir = TestSupport::buildPath(VN_RENDER_DIR);
            QDir().mkpath(dir);
            dialog->grab().save(dir + QLatin1Char('/') + picture);
        }
        // Accepting closes the dialog, which lets onItemActivated return.
        dialog->accept();
    });
    timer.start();
    wheres->onItemActivated(row, 3);
    return seen;
}

// The contract numbers that a hand-written condition over the contracts' own table selects.
QStringList contractNumbersByHand(const QString &condition)
{
    // Each {alias} is replaced by the quoted stored name of that field, so "{ЦенаРаботы} =
    // 48500000" becomes the price column's quoted name = 48500000. The selection is thus made over
    // the table's own columns, without the query master.
    const MetaObject *table = objectHelper->metaObjectByAlias(QStringLiteral("ДоговорныеДокументы"));
    QString where = condition;
    for (const MetaField &f : table->fields)
        where.replace(QLatin1Char('{') + f.alias + QLatin1Char('}'), StoredNames::quoted(f.storedName));
    QSqlQuery query(dbUtils->getDb());
    const QString sql = QStringLiteral("SELECT %1 FROM %2 WHERE %3")
                            .arg(StoredNames::quoted(table->field(QStringLiteral("НомерКонтракта"))->storedName),
                                 StoredNames::qualified(table->schema, table->storedName), where);
    QStringList numbers;
    // A failed statement gives the single item "<failed>", so the comparison with the shown
    // numbers fails and shows why.
    if (!query.exec(sql)) {
        qWarning() << "hand query failed:" << sql << query.lastError().text();
        return {QStringLiteral("<failed>")};
    }
    while (query.next())
        numbers << query.value(0).toString();
    // Sorted like columnTexts, so the order of the rows does not matter.
    numbers.sort();
    return numbers;
}

// The rows a text gives through the executor, each as its values joined, sorted; a failure is
// one row that says why.
QStringList rowsOf(const QString &text)
{
    // A failure gives one row holding the executor's error, so a comparison of row counts or rows
    // fails and shows that error.
    QueryExecutor::Result result = objectDataHelper->getQueryExecutor()->execQuery(text, true, false, {});
    if (!result.success)
        return {QStringLiteral("<failed: %1>").arg(result.error)};
    return TestSupport::joinedRows(result.query);
}

// The text stored for a saved query.
QString storedText(int id)
{
    QSqlQuery stored(dbUtils->getDb());
    stored.prepare(QStringLiteral("SELECT query FROM s_meta.t_query WHERE id = ?"));
    stored.addBindValue(id);
    return stored.exec() && stored.next() ? stored.value(0).toString() : QStringLiteral("<none>");
}

// The texts of the column of that header in a result list, sorted.
QStringList columnTexts(QTreeWidget *tree, const QString &header)
{
    // Every column with that header is taken, with all its rows, and the result is sorted; when no
    // column has that header the list is empty.
    QStringList texts;
    for (int c = 0; c < tree->columnCount(); ++c) {
        if (tree->headerItem()->text(c) != header)
            continue;
        for (int r = 0; r < tree->topLevelItemCount(); ++r)
            texts << tree->topLevelItem(r)->text(c);
    }
    texts.sort();
    return texts;
}

} // namespace

class TestQueryMasterWindows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void titleAndTabsFollowTheUser_data();
    void titleAndTabsFollowTheUser();
    void windowRequestsLeaveAsActions_data();
    void windowRequestsLeaveAsActions();
    void closedTabsComeBackThroughTheContextMenu();

    void listShowsSavedQueriesThenTheFixedTiles();
    void tilePressesAskForTheRightThing();
    void hoverButtonsFollowTheMouse();
    void deleteAsksFirstAndRefreshesTheList_data();
    void deleteAsksFirstAndRefreshesTheList();
    void idAboveTheTileRangeIsSkipped();
    void othersQueriesOfferNeitherEditNorDelete();
    void aDeleteWhoseRightsReadIsCutTellsTheLostConnection_data();
    void aDeleteWhoseRightsReadIsCutTellsTheLostConnection();
    void viewTabRunsTheSavedQuery();
    void badLinkValueEmptiesItsOwnCellOnly();

    void newQueryDialogStartsEmptyAndOpensOnce();
    void mainObjectIsTheFirstChosenUntilTheUserChooses();
    void deleteWithoutCurrentRowChangesNothing_data();
    void deleteWithoutCurrentRowChangesNothing();
    void savedQueryIsEditedAndSavedFromItsTile();
    void newQuerySavedTwiceWritesOneRecord();
    void failedWriteKeepsTheDialogUnsaved();
    void twoQueryMastersSaveOneQuery_data();
    void twoQueryMastersSaveOneQuery();
    void previewWithoutFieldsShowsNothing();
    void everyConditionIsBuiltStoredReadBackAndRun_data();
    void everyConditionIsBuiltStoredReadBackAndRun();
    void everyJoinKindIsReopenedAndSavedAgainUnchanged_data();
    void everyJoinKindIsReopenedAndSavedAgainUnchanged();
    void handWrittenQueryIsSavedUnchangedWithItsRows_data();
    void handWrittenQueryIsSavedUnchangedWithItsRows();

    void windowsArePainted();
    void everyWindowShowsItsButtonsOnTheUsersScreen_data();
    void everyWindowShowsItsButtonsOnTheUsersScreen();

private:
    QueryDialog *openedDialog(int id);

    // Set up once in initTestCase and torn down in cleanupTestCase, so whatever one test leaves in
    // the store, the next test sees.
    DemoDatabase database;
    // Made in initTestCase and deleted in cleanupTestCase; tests queue answers on it and count the
    // messages it recorded.
    MessageRecorder *messages = nullptr;
};

void TestQueryMasterWindows::initTestCase()
{
    // QSignalSpy records only arguments of registered types, and the spied DataHelper::showDialog
    // carries a DBSerial as its first argument.
    qRegisterMetaType<DataHelper::TaskPurpose>("DataHelper::TaskPurpose");
    qRegisterMetaType<DBSerial>("DBSerial");
    qRegisterMetaType<const QObject *>("const QObject*");
    qRegisterMetaType<const char *>("const char*");
    if (TestSupport::isPostgresRun())
        VN_REQUIRE_POSTGRES();
    // The demo database comes first, then the objects from querymaster_objects, then the helpers
    // the windows use; cleanupTestCase deletes them in reverse.
    QVERIFY2(database.setUp(QStringLiteral("querymasterwindows")), qPrintable(database.errorString()));
    QVERIFY(objectHelper->loadObjectUnitsFromFile(QStringLiteral("querymaster_objects")));
    objectDataHelper = new ObjectDataHelper();
    objectGuiHelper = new ObjectGuiHelper();
    guiHelper = new GuiHelper();
    messages = new MessageRecorder();
    SavedQueries::install();
    // The users' screen, whatever the test platform's is.
    WindowFit::setArea(QRect(QPoint(0, 0), usersScreen));
}

void TestQueryMasterWindows::cleanupTestCase()
{
    WindowFit::setArea(QRect());
    delete messages;
    messages = nullptr;
    delete guiHelper;
    guiHelper = nullptr;
    delete objectGuiHelper;
    objectGuiHelper = nullptr;
    // Objects queued for deletion are destroyed before objectDataHelper, the last helper left.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete objectDataHelper;
    objectDataHelper = nullptr;
    database.tearDown();
}

void TestQueryMasterWindows::cleanup()
{
    // Dialogs and windows a test left open go, and with them their registration.
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (qobject_cast<QDialog *>(widget))
            widget->deleteLater();
    // Destroyed now rather than in some later loop, so the next test starts with no dialog open
    // and none registered.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The recorder's default answer goes back to 0 for the next test.
    messages->setDefaultAnswer(0);
}

QueryDialog *TestQueryMasterWindows::openedDialog(int id)
{
    // openDialog gives nullptr while a dialog for that id is already open; the wait for exposure
    // happens only when a dialog came.
    QueryDialog *dialog = QueryDialog::openDialog(id);
    if (dialog)
        QTest::qWaitForWindowExposed(dialog);
    return dialog;
}

void TestQueryMasterWindows::titleAndTabsFollowTheUser_data()
{
    QTest::addColumn<QString>("userName");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("tabs");
    // With no user name the title says there is no user, and no list tab is made.
    QTest::newRow("a user") << QStringLiteral("demo")
                            << QStringLiteral("Конструктор метазапросов, пользователь - demo") << 1;
    QTest::newRow("no user name") << QString()
                                  << QStringLiteral("Конструктор метазапросов, пользователь - нет пользователя") << 0;
}

void TestQueryMasterWindows::titleAndTabsFollowTheUser()
{
    QFETCH(QString, userName);
    QFETCH(QString, title);
    QFETCH(int, tabs);
    MainWindow window;
    // Neither the constructor nor setTitle changes the shown title. It changes only once a user is
    // set, to the given title joined with the user's name.
    QCOMPARE(window.windowTitle(), QStringLiteral("MainWindow"));
    window.setTitle(QStringLiteral("Конструктор метазапросов"));
    QCOMPARE(window.windowTitle(), QStringLiteral("MainWindow"));
    DBUtils::UserInfo user;
    user.userName = userName;
    // A second user starts again from one list, never adding to the tabs there were.
    window.setCurrentUser(user);
    window.setCurrentUser(user);
    QCOMPARE(window.windowTitle(), title);
    QTabWidget *pages = window.getMainFrame()->pages();
    QCOMPARE(pages->count(), tabs);
    if (tabs) {
        QCOMPARE(pages->tabText(0), QStringLiteral("Запросы"));
        QVERIFY(qobject_cast<QueryListFrame *>(pages->widget(0)));
    }
}

void TestQueryMasterWindows::windowRequestsLeaveAsActions_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("action");
    QTest::newRow("F1") << QStringLiteral("F1") << QStringLiteral("Help");
    QTest::newRow("F2") << QStringLiteral("F2") << QStringLiteral("ShowMenu");
    QTest::newRow("another key") << QStringLiteral("F3") << QString();
    QTest::newRow("close button of the title bar") << QStringLiteral("close") << QStringLiteral("Close");
    QTest::newRow("exit button of the frame") << QStringLiteral("exitButton") << QStringLiteral("Exit");
    QTest::newRow("menu: exit") << QStringLiteral("exitAction") << QStringLiteral("Exit");
    QTest::newRow("menu: about") << QStringLiteral("aboutAction") << QStringLiteral("About");
    QTest::newRow("menu: hide menu") << QStringLiteral("showMenuAction") << QStringLiteral("ShowMenu");
}

void TestQueryMasterWindows::windowRequestsLeaveAsActions()
{
    QFETCH(QString, request);
    QFETCH(QString, action);
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(!window.menuBar()->isVisible());
    QSignalSpy spy(&window, &MainWindow::execAction);
    if (request.startsWith(QLatin1Char('F'))) {
        // Function keys are consecutive in Qt::Key, so "F2" gives Key_F1 + 2 - 1, which is Key_F2.
        const int key = Qt::Key_F1 + request.midRef(1).toInt() - 1;
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(&window, &event);
    } else if (request == QLatin1String("close")) {
        window.close();
    } else if (request == QLatin1String("exitButton")) {
        part<QToolButton>(&window, "exitButton")->click();
    } else {
        // Menu actions are found by object name, for example "aboutAction".
        part<QAction>(&window, request.toLatin1().constData())->trigger();
    }
    if (action.isEmpty()) {
        QCOMPARE(spy.count(), 0);
        return;
    }
    // Exactly one execAction is emitted, with the action's name, an empty second argument and an
    // invalid QVariant.
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), action);
    QCOMPARE(spy.at(0).at(1).toString(), QString());
    QVERIFY(!spy.at(0).at(2).value<QVariant>().isValid());
    // Asking to close leaves the window open: the controller decides.
    QVERIFY(window.isVisible());
}

void TestQueryMasterWindows::closedTabsComeBackThroughTheContextMenu()
{
    QueryMainFrame frame;
    DBUtils::UserInfo user;
    user.userName = QStringLiteral("demo");
    frame.setCurrentUser(user);
    // Viewing a query adds its tab after the list and makes it current.
    frame.viewQuery(savedQueryId(organisationsQuery), organisationsQuery);
    QTabWidget *pages = frame.pages();
    QCOMPARE(pages->count(), 2);
    QCOMPARE(pages->currentIndex(), 1);
    QCOMPARE(pages->tabText(1), organisationsQuery);
    QPointer<QWidget> view = pages->widget(1);
    // Close requests go from the last tab down, so every emitted index exists. The closed view is
    // destroyed with the deferred deletes.
    while (pages->count() > 0)
        emit pages->tabCloseRequested(pages->count() - 1);
    QCOMPARE(pages->count(), 0);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(view.isNull());

    frame.show();
    // The context menu runs its own loop, so the 50 ms timer does the user's part inside it: it
    // notes every offered action, takes the first and closes the menu. Only the closed list tab is
    // offered, and taking it makes the list the only tab again.
    QStringList offered;
    QTimer::singleShot(50, [&offered]() {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction *action : menu->actions())
            offered << action->text();
        if (!menu->actions().isEmpty())
            menu->actions().first()->trigger();
        menu->close();
    });
    emit pages->customContextMenuRequested(QPoint(10, 10));
    QCOMPARE(offered, QStringList{QStringLiteral("Запросы")});
    QCOMPARE(pages->count(), 1);
    QVERIFY(qobject_cast<QueryListFrame *>(pages->widget(0)));
}

void TestQueryMasterWindows::listShowsSavedQueriesThenTheFixedTiles()
{
    // Saved queries come first, then the add tile (id 0, no name) and the run tile, whose name is
    // exec.
    QueryListFrame list;
    list.refreshQueries();
    QCOMPARE(tileTexts(list), (QStringList{organisationsQuery, contractsQuery, QStringLiteral("Добавить запрос"),
                                           QStringLiteral("Выполнить запрос")}));
    QFrame *first = list.tiles().first();
    QCOMPARE(first->property("query_id").toInt(), savedQueryId(organisationsQuery));
    QCOMPARE(first->property("query_name").toString(), organisationsQuery);
    QCOMPARE(first->size(), QSize(160, 170));
    QCOMPARE(list.tiles().at(2)->property("query_id").toInt(), 0);
    QCOMPARE(list.tiles().at(2)->property("query_name").toString(), QString());
    QCOMPARE(list.tiles().at(3)->property("query_name").toString(), QStringLiteral("exec"));

    // The store is read afresh: with no saved query only the two fixed tiles are left.
    QVERIFY(exec(QStringLiteral("CREATE TABLE s_meta.t_query_kept AS SELECT * FROM s_meta.t_query")));
    QVERIFY(exec(QStringLiteral("DELETE FROM s_meta.t_query")));
    list.refreshQueries();
    QCOMPARE(tileTexts(list), (QStringList{QStringLiteral("Добавить запрос"), QStringLiteral("Выполнить запрос")}));
    QVERIFY(exec(QStringLiteral("INSERT INTO s_meta.t_query SELECT * FROM s_meta.t_query_kept")));
    QVERIFY(exec(QStringLiteral("DROP TABLE s_meta.t_query_kept")));
    list.refreshQueries();
    // Back to the two saved queries and the two fixed tiles.
    QCOMPARE(list.tiles().size(), 4);
}

void TestQueryMasterWindows::tilePressesAskForTheRightThing()
{
    // A saved query's tile asks the frame to view it: viewQuery carries its id and name, no dialog
    // is asked for, and the view tab opens and becomes current.
    QueryMainFrame frame;
    DBUtils::UserInfo user;
    user.userName = QStringLiteral("demo");
    frame.setCurrentUser(user);
    auto *list = qobject_cast<QueryListFrame *>(frame.pages()->widget(0));
    QVERIFY(list);
    QSignalSpy views(list, &QueryListFrame::viewQuery);
    QSignalSpy dialogs(dataHelper, &DataHelper::showDialog);

    press(tileNamed(*list, organisationsQuery));
    QCOMPARE(views.count(), 1);
    QCOMPARE(views.at(0).at(0).toInt(), savedQueryId(organisationsQuery));
    QCOMPARE(views.at(0).at(1).toString(), organisationsQuery);
    QCOMPARE(dialogs.count(), 0);
    QCOMPARE(frame.pages()->count(), 2);
    QVERIFY(qobject_cast<QueryViewFrame *>(frame.pages()->currentWidget()));

    // The add tile asks dataHelper for a dialog with id 0 and kind "query" and opens no run
    // window. The dialog it asked for is registered under id 0 and is shown.
    press(tileNamed(*list, QStringLiteral("Добавить запрос")));
    QCOMPARE(dialogs.count(), 1);
    QCOMPARE(dialogs.at(0).at(0).value<DBSerial>(), DBSerial(0));
    QCOMPARE(dialogs.at(0).at(3).toString(), QStringLiteral("query"));
    QCOMPARE(dialogs.at(0).at(4).toBool(), false);
    QCOMPARE(windowsTitled(QStringLiteral("Выполнение запроса")).size(), 0);
    auto *dialog = qobject_cast<QueryDialog *>(guiHelper->findTaskDialog(0, 0, QStringLiteral("query")));
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());

    // The run tile opens a window of its own at every press.
    press(tileNamed(*list, QStringLiteral("Выполнить запрос")));
    press(tileNamed(*list, QStringLiteral("Выполнить запрос")));
    // Two presses of the run tile give two run windows, and neither asks for a dialog or a view.
    QCOMPARE(windowsTitled(QStringLiteral("Выполнение запроса")).size(), 2);
    QCOMPARE(dialogs.count(), 1);
    QCOMPARE(views.count(), 1);
}

// An Enter puts the edit and delete buttons on that tile, and the delete button holds the tile's
// query id; a Leave takes both away.
void TestQueryMasterWindows::hoverButtonsFollowTheMouse()
{
    QueryListFrame list;
    list.refreshQueries();
    QFrame *first = tileNamed(list, organisationsQuery);
    QFrame *second = tileNamed(list, contractsQuery);
    sendPlain(first, QEvent::Enter);
    QVERIFY(list.getEditButton() && list.getDeleteButton());
    QCOMPARE(list.getEditButton()->parentWidget(), first);
    QCOMPARE(list.getEditButton()->text(), QStringLiteral("Редактировать"));
    QCOMPARE(list.getDeleteButton()->text(), QStringLiteral("X"));
    QCOMPARE(list.getDeleteButton()->property("query_id").toULongLong(), quint64(savedQueryId(organisationsQuery)));

    sendPlain(first, QEvent::Leave);
    QVERIFY(!list.getEditButton() && !list.getDeleteButton());
    sendPlain(second, QEvent::Enter);
    QCOMPARE(list.getEditButton()->parentWidget(), second);
    QCOMPARE(list.getDeleteButton()->parentWidget(), second);
    QCOMPARE(list.getEditButton()->property("query_id").toULongLong(), quint64(savedQueryId(contractsQuery)));
    // Once the first tile's buttons have gone and the deferred deletes have run, none of its tool
    // buttons is left.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(first->findChildren<QToolButton *>().size(), 0);
    sendPlain(second, QEvent::Leave);

    // The add and run tiles never get hover buttons.
    for (const QString &fixed : {QStringLiteral("Добавить запрос"), QStringLiteral("Выполнить запрос")}) {
        sendPlain(tileNamed(list, fixed), QEvent::Enter);
        QVERIFY(!list.getEditButton() && !list.getDeleteButton());
    }

    // The edit button asks for the dialog of its tile's query.
    QSignalSpy dialogs(dataHelper, &DataHelper::showDialog);
    sendPlain(second, QEvent::Enter);
    press(list.getEditButton());
    QCOMPARE(dialogs.count(), 1);
    QCOMPARE(dialogs.at(0).at(0).value<DBSerial>(), DBSerial(savedQueryId(contractsQuery)));
}

void TestQueryMasterWindows::deleteAsksFirstAndRefreshesTheList_data()
{
    QTest::addColumn<int>("answer");
    QTest::newRow("declined") << 0;
    QTest::newRow("agreed") << 1;
}

void TestQueryMasterWindows::deleteAsksFirstAndRefreshesTheList()
{
    QFETCH(int, answer);
    // Id 40 is this test's own query, so the demo's saved queries stay as they were.
    QVERIFY(exec(QStringLiteral("INSERT INTO s_meta.t_query (id, name_full, query, field_aliases) VALUES "
                                "(40, 'Удаляемый', 'SELECT Роли.Наименование AS Наименование "
                                "FROM Справочники.Роли AS Роли', '')")));
    QueryListFrame list;
    list.show();
    list.refreshQueries();
    QVERIFY(tileTexts(list).contains(QStringLiteral("Удаляемый")));
    QPointer<QFrame> tile = tileNamed(list, QStringLiteral("Удаляемый"));
    sendPlain(tile, QEvent::Enter);
    // The answer is queued before the press that asks for it: 1 agrees to the delete, 0 declines.
    messages->addAnswer(answer);
    const int questions = messages->count(MessageSink::Question);
    // The press is dispatched to the button of the tile the delete takes away.
    press(list.getDeleteButton());
    QCOMPARE(messages->count(MessageSink::Question), questions + 1);
    QCOMPARE(messages->last().message, QStringLiteral("Вы действительно хотите удалить запрос?"));
    // If agreed, the record and tile are gone and the tile's widget is deleted once the deferred
    // deletes run. If declined, both stay, and the record is then removed here.
    QCOMPARE(savedQueryCount(QStringLiteral("Удаляемый")), answer ? 0 : 1);
    QCOMPARE(tileTexts(list).contains(QStringLiteral("Удаляемый")), !answer);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(tile.isNull(), bool(answer));
    QCOMPARE(messages->count(MessageSink::Error), 0);
    if (!answer)
        QVERIFY(exec(QStringLiteral("DELETE FROM s_meta.t_query WHERE id = 40")));
}

void TestQueryMasterWindows::idAboveTheTileRangeIsSkipped()
{
    // 3000000000 is above 2147483647, the largest int. The refresh logs that it does not list this
    // record and shows the same tiles as before.
    QVERIFY(exec(QStringLiteral("INSERT INTO s_meta.t_query (id, name_full, query, field_aliases) VALUES "
                                "(3000000000, 'Слишком большой', 'SELECT Роли.Наименование AS Наименование "
                                "FROM Справочники.Роли AS Роли', '')")));
    const int level = logLevel;
    // The log level is set to 1 for the refresh only. The warning that refresh logs is matched and
    // kept out of the test output.
    setLogLevel(1);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("3000000000.*not listed")));
    QueryListFrame list;
    list.refreshQueries();
    setLogLevel(level);
    QCOMPARE(tileTexts(list), (QStringList{organisationsQuery, contractsQuery, QStringLiteral("Добавить запрос"),
                                           QStringLiteral("Выполнить запрос")}));
    QVERIFY(exec(QStringLiteral("DELETE FROM s_meta.t_query WHERE id = 3000000000")));
    // SQLite's next key went past the one written here by hand, which the store never gave: it
    // goes back, so that the saved queries after this get keys in their range again.
    if (!TestSupport::isPostgresRun())
        QVERIFY(exec(QStringLiteral("UPDATE s_meta.sqlite_sequence SET seq = (SELECT MAX(id) FROM s_meta.t_query) "
                                    "WHERE name = 't_query'")));
}

void TestQueryMasterWindows::aDeleteWhoseRightsReadIsCutTellsTheLostConnection_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("message");
    // The first row cuts the read of the author check, after the query's name was read; the second
    // cuts the first read, so the message cannot name the query.
    QTest::newRow("the read of whether she may delete it")
        << QStringLiteral("%THEN 1 ELSE 0 END%") << QStringLiteral("Запрос \"Организации\" не удален.");
    // Read first, for its name: a query unread is no query gone, and is not asked about.
    QTest::newRow("the read of the query itself") << QString() << QStringLiteral("Запрос не удален.");
}

// The session ends at a read of the deletion's checks (and at its second try): she is told the
// connection was lost, not that only its author may delete it, is not asked, and the query stays.
void TestQueryMasterWindows::aDeleteWhoseRightsReadIsCutTellsTheLostConnection()
{
    QFETCH(QString, statement);
    QFETCH(QString, message);
    if (!TestSupport::isPostgresRun())
        QSKIP("a session is ended on PostgreSQL only");
    QueryListFrame list;
    list.show();
    list.refreshQueries();
    const QString table = QStringLiteral("s_meta.t_query");
    // Its id is read before the cut, which takes the next reads of the table whoever runs them.
    const int id = savedQueryId(organisationsQuery);
    messages->clear();
    // The cut is set up on this connection's reads of s_meta.t_query that match statement.
    QVERIFY(TestSupport::cutSessionAtRead(dbUtils->getDb(), table, false, statement, 2));
    list.deleteQuery(id);
    // deleteQuery is called directly, and the session must have been cut by it. The user is not
    // asked, one error with the lost-connection hint is shown, and the record stays.
    QVERIFY(TestSupport::sessionWasCut(dbUtils->getDb(), table));
    QCOMPARE(messages->count(MessageSink::Question), 0);
    QCOMPARE(messages->count(MessageSink::Error), 1);
    QCOMPARE(messages->last().message, message);
    QCOMPARE(messages->last().hint, ConnectionState::lostText(true));
    QCOMPARE(savedQueryCount(organisationsQuery), 1);
    messages->clear();
}

// The edit and delete buttons are the author's (and the administrator's), as the record services
// judge a change: another user's query shows neither, and is not asked about, while her own is
// offered both.
void TestQueryMasterWindows::othersQueriesOfferNeitherEditNorDelete()
{
    // Logged in as a user of one organisation, who is the author of query 41.
    QVERIFY(database.connectUser(QStringLiteral("kuznetsova")));
    const quint64 kuznetsova = dbUtils->currentUser().id;
    QVERIFY(exec(QStringLiteral("INSERT INTO s_meta.t_query (id, name_full, query, field_aliases, author_id) VALUES "
                                "(41, 'Мой запрос', 'SELECT Роли.Наименование AS Наименование "
                                "FROM Справочники.Роли AS Роли', '', %1)")
                     .arg(kuznetsova)));
    QueryListFrame list;
    list.show();
    list.refreshQueries();
    QVERIFY(tileTexts(list).contains(organisationsQuery));
    QFrame *others = tileNamed(list, organisationsQuery);
    sendPlain(others, QEvent::Enter);
    // The demo's query is not hers, so hovering it shows neither button.
    QVERIFY(!list.getEditButton());
    QVERIFY(!list.getDeleteButton());
    savePicture(&list, QStringLiteral("querymaster-list-others-query.png"));
    sendPlain(others, QEvent::Leave);

    // Asked to delete it anyway, the list says why at once and asks nothing.
    const int questions = messages->count(MessageSink::Question);
    messages->clear();
    // Called directly, the delete answers at once with the author rule as its hint and asks
    // nothing.
    list.deleteQuery(savedQueryId(organisationsQuery));
    QCOMPARE(messages->count(MessageSink::Question), 0);
    QCOMPARE(messages->count(MessageSink::Error), 1);
    QCOMPARE(messages->last().message, QStringLiteral("Запрос \"Организации\" не удален."));
    QCOMPARE(messages->last().hint, QStringLiteral("Сохраненный запрос может удалить только его автор или администратор"));
    QCOMPARE(savedQueryCount(organisationsQuery), 1);
    Q_UNUSED(questions)

    // Her own query has its "X", and goes once she agrees.
    QFrame *own = tileNamed(list, QStringLiteral("Мой запрос"));
    QVERIFY(own);
    sendPlain(own, QEvent::Enter);
    QVERIFY(list.getEditButton());
    QVERIFY(list.getDeleteButton());
    savePicture(&list, QStringLiteral("querymaster-list-own-query.png"));
    // Her yes deletes her own query. The error count stays 1: the one from the refused delete
    // above.
    messages->addAnswer(1);
    press(list.getDeleteButton());
    QCOMPARE(messages->count(MessageSink::Question), 1);
    QCOMPARE(savedQueryCount(QStringLiteral("Мой запрос")), 0);
    QCOMPARE(messages->count(MessageSink::Error), 1);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // The administrator is offered the delete of every query.
    QVERIFY(database.connectUser(QStringLiteral("demo")));
    list.refreshQueries();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    sendPlain(tileNamed(list, organisationsQuery), QEvent::Enter);
    QVERIFY(list.getEditButton());
    QVERIFY(list.getDeleteButton());
    messages->clear();
}

// A link value that names no record leaves its own cell empty and no other: the texts of the
// other rows' links are read all the same. A link to record 0 shows that record's text. The
// query master shows what the table window shows.
void TestQueryMasterWindows::badLinkValueEmptiesItsOwnCellOnly()
{
    // Stored names are read from the metabase, so the statements below work whatever the columns
    // are stored as.
    const MetaObject *contractsTable = objectHelper->metaObjectByAlias(QStringLiteral("ДоговорныеДокументы"));
    const MetaObject *organisations = objectHelper->metaObjectByAlias(QStringLiteral("Организации"));
    QVERIFY(contractsTable && organisations);
    const QString contractsSql = StoredNames::qualified(contractsTable->schema, contractsTable->storedName);
    const QString customer = StoredNames::quoted(contractsTable->field(QStringLiteral("Заказчик"))->storedName);
    const QString key = StoredNames::quoted(contractsTable->field(QStringLiteral("Код"))->storedName);
    // Sets the customer link of the contract with that key; value is put into the statement as
    // written.
    auto setCustomer = [&](int contract, const QString &value) {
        return exec(QStringLiteral("UPDATE %1 SET %2 = %3 WHERE %4 = %5").arg(contractsSql, customer, value, key)
                        .arg(contract));
    };
    // An organisation with key 0 is added, so a link to record 0 names an existing record.
    QVERIFY(exec(QStringLiteral("INSERT INTO %1 (%2, %3, %4) VALUES (0, 'организация-0', 'Нулевая организация')")
                     .arg(StoredNames::qualified(organisations->schema, organisations->storedName),
                          StoredNames::quoted(organisations->field(QStringLiteral("Код"))->storedName),
                          StoredNames::quoted(organisations->field(QStringLiteral("УУИД"))->storedName),
                          StoredNames::quoted(organisations->field(QStringLiteral("Наименование"))->storedName))));
    // К-2023/3 names -1, Д-2022/118 a record that is not there, ГК-02.512.22.0031 record 0: links
    // to no stored record only an earlier release could leave.
    {
        // The two links to no record are written only while strays exists; the link to record 0,
        // written after it, names a stored record.
        const LinksNotKept strays;
        QVERIFY(strays.ok);
        QVERIFY(setCustomer(6, QStringLiteral("-1")));
        QVERIFY(setCustomer(5, QStringLiteral("999999")));
    }
    QVERIFY(setCustomer(4, QStringLiteral("0")));
    // Each contract number with the customer text both lists must show; the two bad links show an
    // empty text.
    const QMap<QString, QString> expected = {
        {QStringLiteral("ГК-14.101.21.0007"), QStringLiteral("Минобрнауки России")},
        {QStringLiteral("Д-2021/45"), QStringLiteral("АО «НИИ Прибор»")},
        {QStringLiteral("Д-2022/07"), QStringLiteral("ООО «КБ Орион»")},
        {QStringLiteral("ГК-02.512.22.0031"), QStringLiteral("Нулевая организация")},
        {QStringLiteral("Д-2022/118"), QString()},
        {QStringLiteral("К-2023/3"), QString()}};

    // A query unit that is never saved, shown in a QueryFrame; its shown aliases name its two
    // columns.
    QueryUnit unit;
    unit.setQueryName(QStringLiteral("Заказчики"));
    unit.setQueryStr(QStringLiteral("SELECT Д.НомерКонтракта AS Номер, Д.Заказчик AS Заказчик "
                                    "FROM Справочники.ДоговорныеДокументы AS Д"));
    unit.setQueryShowAliases({{QStringLiteral("Номер"), QStringLiteral("Номер")},
                              {QStringLiteral("Заказчик"), QStringLiteral("Заказчик")}});
    QueryFrame frame(&unit, true);
    frame.resize(700, 360);
    frame.showQuery();
    QList<QTreeWidget *> results = part<QFrame>(&frame, "queryFrame")->findChildren<QTreeWidget *>();
    QVERIFY(!results.isEmpty());
    QTreeWidget *tree = results.first();
    // Columns are found by their header, since their order is not assumed.
    int numberColumn = -1, customerColumn = -1;
    for (int c = 0; c < tree->columnCount(); ++c) {
        if (tree->headerItem()->text(c) == QStringLiteral("Номер"))
            numberColumn = c;
        else if (tree->headerItem()->text(c) == QStringLiteral("Заказчик"))
            customerColumn = c;
    }
    QVERIFY(numberColumn >= 0 && customerColumn >= 0);
    QMap<QString, QString> shown;
    // Keyed by contract number, so two rows with one number would show as one.
    for (int r = 0; r < tree->topLevelItemCount(); ++r)
        shown.insert(tree->topLevelItem(r)->text(numberColumn), tree->topLevelItem(r)->text(customerColumn));
    QCOMPARE(shown, expected);
    part<QCheckBox>(&frame, "queryStrCheckBox")->setChecked(false);
    frame.resize(700, 420);
    savePicture(&frame, QStringLiteral("querymaster-bad-link.png"));

    // The table window of the contracts shows the same.
    auto *window = qobject_cast<BaseTableWindow *>(objectGuiHelper->openObjectWidget(
        objectHelper->getObjectByAlias(QStringLiteral("ДоговорныеДокументы"),
                                       ObjectHelper::ObjectInfo(MetabaseConstants::dictTable, 0),
                                       ObjectHelper::ObjectInfo(MetabaseConstants::dictTables, 0)),
        ObjectHelper::ObjectInfo(), QList<ObjectProperty *>()));
    // The table window's model is read cell by cell, through the columns its fields helper gives
    // for the two fields.
    QVERIFY(window);
    const int numberCell = window->getFieldsHelper()->getFieldColumn(QStringLiteral("НомерКонтракта"));
    const int customerCell = window->getFieldsHelper()->getFieldColumn(QStringLiteral("Заказчик"));
    QMap<QString, QString> listed;
    for (int r = 0; r < window->getModel()->rowCount(); ++r)
        listed.insert(window->getModel()->index(r, numberCell).data().toString(),
                      window->getModel()->index(r, customerCell).data().toString());
    QCOMPARE(listed, expected);
    window->getWidget()->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // The three customers are set to 2, 3 and 1 and record 0 is removed; no error may have been
    // shown at any point.
    QVERIFY(setCustomer(6, QStringLiteral("2")));
    QVERIFY(setCustomer(5, QStringLiteral("3")));
    QVERIFY(setCustomer(4, QStringLiteral("1")));
    QVERIFY(exec(QStringLiteral("DELETE FROM %1 WHERE %2 = 0")
                     .arg(StoredNames::qualified(organisations->schema, organisations->storedName),
                          StoredNames::quoted(organisations->field(QStringLiteral("Код"))->storedName))));
    QCOMPARE(messages->count(MessageSink::Error), 0);
}

void TestQueryMasterWindows::viewTabRunsTheSavedQuery()
{
    // The view runs its saved query as it is made: the result list under queryFrame has rows, and
    // the unit carries the query's name.
    QueryViewFrame view(savedQueryId(organisationsQuery));
    QCOMPARE(view.objectName(), QStringLiteral("QueryViewFrame"));
    QList<QTreeWidget *> results = part<QFrame>(view.getQueryView(), "queryFrame")->findChildren<QTreeWidget *>();
    QVERIFY(!results.isEmpty());
    QVERIFY(results.first()->topLevelItemCount() > 0);
    QCOMPARE(view.getQueryUnit()->getQueryName(), organisationsQuery);

    // A query that is gone still opens, empty.
    QueryViewFrame gone(999);
    QCOMPARE(gone.getQueryUnit()->getQueryName(), QString());
}

void TestQueryMasterWindows::newQueryDialogStartsEmptyAndOpensOnce()
{
    QPointer<QueryDialog> dialog = openedDialog(0);
    QVERIFY(dialog);
    // A new query starts with the name "Новый запрос", can be saved at once, has the objects tree
    // filled and every other tree empty.
    QCOMPARE(part<QLineEdit>(dialog, "queryNameLineEdit")->text(), QStringLiteral("Новый запрос"));
    QVERIFY(part<QAbstractButton>(dialog, "saveButton")->isEnabled());
    QVERIFY(dialog->windowTitle().endsWith(QStringLiteral(": Новый запрос")));
    QVERIFY(part<QTreeWidget>(dialog, "objectsTreeWidget")->topLevelItemCount() > 0);
    for (const char *name : {"selectedObjectsTreeWidget", "selectedFieldsTreeWidget", "joinsTreeWidget",
                             "wheresTreeWidget", "aliasesTreeWidget"})
        QCOMPARE(part<QTreeWidget>(dialog, name)->topLevelItemCount(), 0);

    // While a new-query dialog is open, a second request for one gives nullptr. Once the first is
    // closed and deleted, a new one opens again.
    QCOMPARE(QueryDialog::openDialog(0), static_cast<QueryDialog *>(nullptr));
    dialog->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(dialog.isNull());
    QPointer<QueryDialog> again = openedDialog(0);
    QVERIFY(again);
}

void TestQueryMasterWindows::mainObjectIsTheFirstChosenUntilTheUserChooses()
{
    QueryDialog *dialog = openedDialog(0);
    QVERIFY(dialog);
    auto *objects = part<SelectedObjectsTreeWidget>(dialog, "selectedObjectsTreeWidget");
    auto *combo = part<QComboBox>(dialog, "mainTableNameComboBox");
    const QString organisations = QStringLiteral("Справочники.Организации");
    const QString users = QStringLiteral("Справочники.Пользователи");
    // Added in this order, so Организации is the first object added.
    for (const QString &name : {organisations, users}) {
        const ObjectHelper::ObjectInfo info = objectHelper->getObjectByFullName(name);
        QVERIFY(objects->addObject(info.alias, info.id, nullptr));
        objects->refreshSelectedObjects();
    }
    // Until the user chooses, the first object added is the main one.
    QCOMPARE(combo->count(), 2);
    QCOMPARE(dialog->getMainTableName(), organisations);
    QCOMPARE(dialog->getMainTableAlias(), QStringLiteral("Организации"));
    QCOMPARE(combo->currentText(), organisations);

    // The user's choice holds; taking the main object away does not clear it.
    combo->setCurrentIndex(1);
    // setCurrentIndex does not emit activated, which only a user's choice does, so the signal is
    // sent by hand.
    emit combo->activated(1);
    QCOMPARE(dialog->getMainTableName(), users);
    QCOMPARE(dialog->getMainTableAlias(), QStringLiteral("Пользователи"));
    objects->setCurrentItem(objects->topLevelItem(1));
    objects->topLevelItem(1)->setSelected(true);
    // Removing Пользователи leaves the combo with no current choice, but the main table name stays
    // Пользователи.
    part<QAbstractButton>(dialog, "removeObjectToolButton")->click();
    QCOMPARE(combo->count(), 1);
    QCOMPARE(combo->currentIndex(), -1);
    QCOMPARE(dialog->getMainTableName(), users);
}

void TestQueryMasterWindows::deleteWithoutCurrentRowChangesNothing_data()
{
    QTest::addColumn<QByteArray>("tree");
    QTest::addColumn<QByteArray>("add");
    QTest::addColumn<QByteArray>("remove");
    QTest::newRow("joins") << QByteArray("joinsTreeWidget") << QByteArray("addJoinToolButton")
                           << QByteArray("deleteJoinToolButton");
    QTest::newRow("conditions") << QByteArray("wheresTreeWidget") << QByteArray("addWhereToolButton")
                                << QByteArray("deleteWhereToolButton");
}

void TestQueryMasterWindows::deleteWithoutCurrentRowChangesNothing()
{
    QFETCH(QByteArray, tree);
    QFETCH(QByteArray, add);
    QFETCH(QByteArray, remove);
    // The saved organisations query has no joins or conditions, and while it is unchanged it
    // cannot be saved.
    QueryDialog *dialog = openedDialog(savedQueryId(organisationsQuery));
    QVERIFY(dialog);
    auto *rows = part<QTreeWidget>(dialog, tree.constData());
    auto *save = part<QAbstractButton>(dialog, "saveButton");
    QVERIFY(!save->isEnabled());
    // Delete with no rows changes nothing and leaves save off.
    part<QAbstractButton>(dialog, remove.constData())->click();
    QVERIFY(!save->isEnabled());

    // A new row is a LEFT JOIN for joins or an = comparison for conditions, and it turns save on.
    part<QAbstractButton>(dialog, add.constData())->click();
    QCOMPARE(rows->topLevelItemCount(), 1);
    QCOMPARE(rows->topLevelItem(0)->text(tree == "joinsTreeWidget" ? 0 : 2),
             tree == "joinsTreeWidget" ? QStringLiteral("LEFT JOIN") : QStringLiteral("="));
    QVERIFY(save->isEnabled());
    // With no current row the delete does nothing, even though a row exists; only the current row
    // can be deleted.
    rows->setCurrentItem(nullptr);
    part<QAbstractButton>(dialog, remove.constData())->click();
    QCOMPARE(rows->topLevelItemCount(), 1);
    rows->setCurrentItem(rows->topLevelItem(0));
    part<QAbstractButton>(dialog, remove.constData())->click();
    QCOMPARE(rows->topLevelItemCount(), 0);
    // Marked unchanged, so the dialog holds no unsaved change when cleanup deletes it.
    dialog->getChecker()->setChanged(false);
}

void TestQueryMasterWindows::savedQueryIsEditedAndSavedFromItsTile()
{
    QueryMainFrame frame;
    DBUtils::UserInfo user;
    user.userName = QStringLiteral("demo");
    frame.setCurrentUser(user);
    auto *list = qobject_cast<QueryListFrame *>(frame.pages()->widget(0));
    const int id = savedQueryId(organisationsQuery);
    // The stored text and aliases are read now, before the edit, so they can be put back at the
    // end.
    QueryUnit original;
    original.setQueryId(id);
    sendPlain(tileNamed(*list, organisationsQuery), QEvent::Enter);
    press(list->getEditButton());
    auto *dialog = qobject_cast<QueryDialog *>(guiHelper->findTaskDialog(DBSerial(id), 0, QStringLiteral("query")));
    QVERIFY(dialog);
    // The stored text is read into the trees.
    auto *fields = part<SelectedFieldsTreeWidget>(dialog, "selectedFieldsTreeWidget");
    // The stored text is read into the trees: two fields, two shown aliases and Организации as the
    // main table.
    QCOMPARE(fields->topLevelItemCount(), 2);
    QCOMPARE(part<QTreeWidget>(dialog, "aliasesTreeWidget")->topLevelItemCount(), 2);
    QCOMPARE(dialog->getMainTableName(), QStringLiteral("Справочники.Организации"));
    QCOMPARE(part<QLineEdit>(dialog, "queryNameLineEdit")->text(), organisationsQuery);
    QVERIFY(dialog->windowTitle().endsWith(QStringLiteral(": ") + organisationsQuery));
    // A second request for the same query opens nothing new.
    QSignalSpy dialogs(dataHelper, &DataHelper::showDialog);
    press(list->getEditButton());
    // The second press asks again, but the registry gives back the same dialog.
    QCOMPARE(dialogs.count(), 1);
    QCOMPARE(guiHelper->findTaskDialog(DBSerial(id), 0, QStringLiteral("query")), dialog);

    // Taking a field away is an edit that can be saved.
    auto *save = part<QAbstractButton>(dialog, "saveButton");
    // Opened unchanged, the query cannot be saved until a field is taken away.
    QVERIFY(!save->isEnabled());
    fields->setCurrentItem(fields->topLevelItem(1));
    part<QAbstractButton>(dialog, "removeFieldToolButton")->click();
    QCOMPARE(fields->topLevelItemCount(), 1);
    QVERIFY(save->isEnabled());
    typeInto(part<QLineEdit>(dialog, "queryNameLineEdit"), QStringLiteral(" по наименованию"));
    const QString newName = organisationsQuery + QStringLiteral(" по наименованию");
    QSignalSpy saved(dialog, &QueryDialog::saveCompleted);
    save->click();
    QCOMPARE(saved.count(), 1);
    QVERIFY(!save->isEnabled());
    QCOMPARE(savedQueryCount(newName), 1);
    // The same record under the new name: the save updated it rather than adding one.
    QCOMPARE(savedQueryId(newName), id);
    QVERIFY(dialog->windowTitle().endsWith(QStringLiteral(": ") + newName));
    // The list that asked for the dialog shows the new name.
    QVERIFY(tileTexts(*list).contains(newName));
    QVERIFY(!tileTexts(*list).contains(organisationsQuery));

    QueryUnit stored;
    stored.setQueryId(id);
    // Read again from the store, the text equals the one the dialog built.
    QCOMPARE(stored.getQueryStr(), dialog->getQueryUnit()->getQueryStr());
    QVERIFY(stored.getQueryStr().startsWith(QStringLiteral("SELECT\n ")));
    QCOMPARE(stored.getQueryStr().count(QStringLiteral(" AS ")), 2);
    // The shown name of the field that stayed is kept.
    QCOMPARE(stored.getQueryShowAliases().value(QStringLiteral("Наименование")), QStringLiteral("Организация"));

    // The record is put back by hand as it was read before the edit, with the aliases encoded the
    // way QueryUnit stores them.
    QSqlQuery restore(dbUtils->getDb());
    restore.prepare(QStringLiteral("UPDATE s_meta.t_query SET name_full = ?, query = ?, field_aliases = ? WHERE id = ?"));
    restore.addBindValue(organisationsQuery);
    restore.addBindValue(original.getQueryStr());
    restore.addBindValue(QueryUnit::encodeQueryShowAliases(original.getQueryShowAliases()));
    restore.addBindValue(id);
    QVERIFY2(restore.exec(), qPrintable(restore.lastError().text()));
}

void TestQueryMasterWindows::newQuerySavedTwiceWritesOneRecord()
{
    // Роли is added to a new query, the selected object's fields are added, and the name becomes
    // Роли.
    QueryDialog *dialog = openedDialog(0);
    QVERIFY(dialog);
    auto *objects = part<SelectedObjectsTreeWidget>(dialog, "selectedObjectsTreeWidget");
    const ObjectHelper::ObjectInfo roles = objectHelper->getObjectByFullName(QStringLiteral("Справочники.Роли"));
    QVERIFY(objects->addObject(roles.alias, roles.id, nullptr));
    objects->refreshSelectedObjects();
    objects->topLevelItem(0)->setSelected(true);
    part<QAbstractButton>(dialog, "addFieldToolButton")->click();
    QVERIFY(part<QTreeWidget>(dialog, "selectedFieldsTreeWidget")->topLevelItemCount() > 0);
    auto *name = part<QLineEdit>(dialog, "queryNameLineEdit");
    name->clear();
    typeInto(name, QStringLiteral("Роли"));
    const int before = savedQueryCount();
    auto *save = part<QAbstractButton>(dialog, "saveButton");
    // The first save inserts a record. The second, after renaming to "Роли (все)", updates that
    // same record, so the count grows by one only.
    save->click();
    QCOMPARE(savedQueryCount(), before + 1);
    typeInto(name, QStringLiteral(" (все)"));
    save->click();
    QCOMPARE(savedQueryCount(), before + 1);
    QCOMPARE(savedQueryCount(QStringLiteral("Роли (все)")), 1);
    // Once stored, the dialog belongs to the new query, not to "a new query" any more.
    QVERIFY(dialog->getQueryId() != 0);
    // The registration follows the id: the dialog is no longer the one for a new query but the one
    // for its record.
    QVERIFY(!dialog->isDataInputDialogFor(0, 0));
    QVERIFY(dialog->isDataInputDialogFor(DBSerial(dialog->getQueryId()), 0));
    QVERIFY(exec(QStringLiteral("DELETE FROM s_meta.t_query WHERE name_full = 'Роли (все)'")));
}

void TestQueryMasterWindows::failedWriteKeepsTheDialogUnsaved()
{
    QueryDialog *dialog = openedDialog(savedQueryId(contractsQuery));
    QVERIFY(dialog);
    typeInto(part<QLineEdit>(dialog, "queryNameLineEdit"), QStringLiteral(" 2"));
    auto *save = part<QAbstractButton>(dialog, "saveButton");
    QVERIFY(save->isEnabled());
    const QString title = dialog->windowTitle();
    QSignalSpy saved(dialog, &QueryDialog::saveCompleted);
    const int errors = messages->count(MessageSink::Error);
    // The table is renamed away only for the click, so the save's write fails; it is renamed back
    // at once.
    QVERIFY(exec(QStringLiteral("ALTER TABLE s_meta.t_query RENAME TO t_query_away")));
    save->click();
    QVERIFY(exec(QStringLiteral("ALTER TABLE s_meta.t_query_away RENAME TO t_query")));
    // A failed write leaves the dialog unsaved: no saveCompleted, save still on, the same title,
    // one more error and nothing stored under the new name.
    QCOMPARE(saved.count(), 0);
    QVERIFY(save->isEnabled());
    QCOMPARE(dialog->windowTitle(), title);
    QCOMPARE(messages->count(MessageSink::Error), errors + 1);
    QCOMPARE(savedQueryCount(contractsQuery + QStringLiteral(" 2")), 0);
    dialog->getChecker()->setChanged(false);
}

void TestQueryMasterWindows::twoQueryMastersSaveOneQuery_data()
{
    QTest::addColumn<int>("answer");   // to the refusal: 0 keep mine, 1 read the query again
    QTest::newRow("she keeps hers") << 0;
    QTest::newRow("she reads the query again") << 1;
}

// Two query masters have one saved query open; the one opened later renames it and takes a field
// away, then the earlier one takes the other field away: her save does not store over his text,
// she is asked, and the name he gave stays.
void TestQueryMasterWindows::twoQueryMastersSaveOneQuery()
{
    QFETCH(int, answer);
    // A query with two fields, Наименование shown as Организация, and ИНН, saved fresh under a
    // name built from the row's tag.
    QueryUnit created;
    created.setQueryName(QStringLiteral("Два мастера: %1").arg(QTest::currentDataTag()));
    created.setQueryStr(QStringLiteral("SELECT Организации.Наименование AS Название, Организации.ИНН AS ИНН FROM "
                                       "Справочники.Организации AS Организации"));
    created.setQueryShowAliases({{QStringLiteral("Название"), QStringLiteral("Организация")}});
    QVERIFY(created.saveQuery());
    const int id = created.getQueryId();
    // Each as its own program shows it: the window registry of one program knows one of them.
    std::unique_ptr<QueryDialog> earlier(new QueryDialog(id));
    earlier->refreshAndShow();
    std::unique_ptr<QueryDialog> later(new QueryDialog(id));
    later->refreshAndShow();
    auto takeField = [](QueryDialog *dialog, int row) {
        auto *fields = part<SelectedFieldsTreeWidget>(dialog, "selectedFieldsTreeWidget");
        fields->setCurrentItem(fields->topLevelItem(row));
        part<QAbstractButton>(dialog, "removeFieldToolButton")->click();
    };
    typeInto(part<QLineEdit>(later.get(), "queryNameLineEdit"), QStringLiteral(" (его)"));
    takeField(later.get(), 1);
    // His save removes ИНН (row 1) and renames the query; his stored text is read back to compare
    // against.
    QVERIFY(later->save());
    QueryUnit his;
    his.setQueryId(id);

    // She removes Наименование (row 0) without knowing of his save. Her click must be refused with
    // one question that names the "Запрос" field changed by both, and the store keeps his text.
    takeField(earlier.get(), 0);
    auto *save = part<QAbstractButton>(earlier.get(), "saveButton");
    QSignalSpy saved(earlier.get(), &QueryDialog::saveCompleted);
    messages->clear();
    messages->addAnswer(answer);
    // The refusal logs a warning with the query's id; it is matched and kept out of the test
    // output.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Saved query %1 not stored").arg(id)));
    save->click();
    QCOMPARE(saved.count(), 0);
    QCOMPARE(messages->count(MessageSink::Question), 1);
    QVERIFY2(messages->last().message.contains(
                 QStringLiteral("Пока запрос был открыт, другое значение теперь у поля \"Запрос\", которое изменили и вы.")),
             qPrintable(messages->last().message));
    QueryUnit stored;
    stored.setQueryId(id);
    QCOMPARE(stored.getQueryStr(), his.getQueryStr());
    auto *fields = part<SelectedFieldsTreeWidget>(earlier.get(), "selectedFieldsTreeWidget");
    if (answer == 1) {
        // The dialog shows his query, with nothing of hers to save.
        QCOMPARE(fields->topLevelItemCount(), 1);
        QCOMPARE(earlier->getQueryUnit()->getQueryStr(), his.getQueryStr());
        QCOMPARE(part<QLineEdit>(earlier.get(), "queryNameLineEdit")->text(), his.getQueryName());
        QVERIFY(!save->isEnabled());
        QVERIFY(!earlier->getChecker()->haveChanged());
        return;
    }
    // Hers stays in the dialog; the next save stores it, and the name he gave stays.
    QVERIFY(save->isEnabled());
    QVERIFY(earlier->getChecker()->haveChanged());
    messages->clear();
    // Her second save goes through without any question. It stores her text, which lacks
    // Наименование, while the name stays his, ending in " (его)".
    save->click();
    QCOMPARE(saved.count(), 1);
    QCOMPARE(messages->count(), 0);
    QueryUnit last;
    last.setQueryId(id);
    QCOMPARE(last.getQueryName(), his.getQueryName());
    QCOMPARE(last.getQueryStr(), earlier->getQueryUnit()->getQueryStr());
    QVERIFY(!last.getQueryStr().contains(QStringLiteral("Наименование")));
    // Her name field now shows his name as well.
    QCOMPARE(part<QLineEdit>(earlier.get(), "queryNameLineEdit")->text(), his.getQueryName());
}

void TestQueryMasterWindows::previewWithoutFieldsShowsNothing()
{
    // A new query has no fields, so the preview button opens no window and shows no error.
    QueryDialog *dialog = openedDialog(0);
    QVERIFY(dialog);
    const int errors = messages->count(MessageSink::Error);
    part<QAbstractButton>(dialog, "execQueryToolButton")->click();
    QCOMPARE(windowsTitled(QStringLiteral("Предварительный просмотр")).size(), 0);
    QCOMPARE(messages->count(MessageSink::Error), errors);
    dialog->close();

    // With fields, the preview runs what the dialog holds and stores nothing.
    QueryDialog *stored = openedDialog(savedQueryId(organisationsQuery));
    QVERIFY(stored);
    const int before = savedQueryCount();
    part<QAbstractButton>(stored, "execQueryToolButton")->click();
    const QList<QWidget *> previews = windowsTitled(QStringLiteral("Предварительный просмотр"));
    QCOMPARE(previews.size(), 1);
    // The preview of a saved query opens at 800 by 600 with a result list and writes no record.
    QCOMPARE(previews.first()->size(), QSize(800, 600));
    QVERIFY(previews.first()->findChildren<QTreeWidget *>().size() > 0);
    QCOMPARE(savedQueryCount(), before);
}

void TestQueryMasterWindows::everyConditionIsBuiltStoredReadBackAndRun_data()
{
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("compare");
    QTest::addColumn<QStringList>("values");     // as the user enters them
    QTest::addColumn<QString>("condition");      // as the stored text holds it
    QTest::addColumn<QString>("byHand");         // the same over the table, {field} for its column

    const QString demo = QStringLiteral("demo");
    const QString number = QStringLiteral("НомерКонтракта");
    const QString price = QStringLiteral("ЦенаРаботы");
    const QString date = QStringLiteral("ДатаЗаключенияКонтракта");
    const QString customer = QStringLiteral("Заказчик");
    // Each stored condition is the field under the table alias, then the comparison, then the
    // value text. For example, "text IN" gives ДоговорныеДокументы.НомерКонтракта IN
    // ('Д-2021/45',\n'Д-2022/07'), with a newline after each comma between list values.
    auto row = [](const char *tag, const QString &login, const QString &field, const char *compare,
                  const QStringList &values, const QString &condition, const QString &byHand) {
        QTest::newRow(tag) << login << field << QString::fromLatin1(compare) << values
                           << QStringLiteral("ДоговорныеДокументы.%1 %2 %3").arg(field, QString::fromLatin1(compare), condition)
                           << byHand;
    };
    row("text =", demo, number, "=", {"Д-2021/45"}, "'Д-2021/45'", "{НомерКонтракта} = 'Д-2021/45'");
    row("text <>", demo, number, "<>", {"Д-2021/45"}, "'Д-2021/45'", "{НомерКонтракта} <> 'Д-2021/45'");
    row("text LIKE", demo, number, "LIKE", {"Д-2022%"}, "'Д-2022%'", "{НомерКонтракта} LIKE 'Д-2022%'");
    row("text IN", demo, number, "IN", {"Д-2021/45", "Д-2022/07"}, "('Д-2021/45',\n'Д-2022/07')",
        "{НомерКонтракта} IN ('Д-2021/45', 'Д-2022/07')");
    row("text NOT IN", demo, number, "NOT IN", {"Д-2021/45", "Д-2022/07"}, "('Д-2021/45',\n'Д-2022/07')",
        "{НомерКонтракта} NOT IN ('Д-2021/45', 'Д-2022/07')");
    // Money is written without quotes; the 21-digit number is stored exactly as entered.
    row("money =", demo, price, "=", {"48500000"}, "48500000", "{ЦенаРаботы} = 48500000");
    row("money <> a number of 21 digits", demo, price, "<>", {"100000000000000000000"}, "100000000000000000000",
        "{ЦенаРаботы} <> 100000000000000000000");
    // "4200000,00" is entered with a comma and stored as 4200000.
    row("money IN", demo, price, "IN", {"48500000", "4200000,00"}, "(48500000,\n4200000)",
        "{ЦенаРаботы} IN (48500000, 4200000)");
    row("money NOT IN", demo, price, "NOT IN", {"12300000"}, "(12300000)", "{ЦенаРаботы} NOT IN (12300000)");
    // Dates are entered day first and stored as year.month.day, so 01.03.2021 becomes
    // '2021.03.01'; the hand-written comparison uses '2021-03-01'.
    row("date =", demo, date, "=", {"01.03.2021"}, "'2021.03.01'", "{ДатаЗаключенияКонтракта} = '2021-03-01'");
    row("date <>", demo, date, "<>", {"01.03.2021"}, "'2021.03.01'", "{ДатаЗаключенияКонтракта} <> '2021-03-01'");
    row("date IN", demo, date, "IN", {"01.03.2021", "01.06.2022"}, "('2021.03.01',\n'2022.06.01')",
        "{ДатаЗаключенияКонтракта} IN ('2021-03-01', '2022-06-01')");
    row("date NOT IN", demo, date, "NOT IN", {"01.03.2021"}, "('2021.03.01')",
        "{ДатаЗаключенияКонтракта} NOT IN ('2021-03-01')");
    // Links are stored as the record id picked in the value dialog.
    row("link =", demo, customer, "=", {"3"}, "3", "{Заказчик} = 3");
    row("link <>", demo, customer, "<>", {"3"}, "3", "{Заказчик} <> 3");
    row("link IN", demo, customer, "IN", {"1", "3"}, "(1,\n3)", "{Заказчик} IN (1, 3)");
    row("link NOT IN", demo, customer, "NOT IN", {"1", "3"}, "(1,\n3)", "{Заказчик} NOT IN (1, 3)");
    // A user of another organisation sees only the contract without access rows among them.
    row("link IN, a user of one organisation", QStringLiteral("kuznetsova"), customer, "IN", {"1", "3"}, "(1,\n3)",
        "{Заказчик} IN (1, 3) AND {НомерКонтракта} = 'Д-2022/118'");
}

void TestQueryMasterWindows::everyConditionIsBuiltStoredReadBackAndRun()
{
    QFETCH(QString, login);
    QFETCH(QString, field);
    QFETCH(QString, compare);
    QFETCH(QStringList, values);
    QFETCH(QString, condition);
    QFETCH(QString, byHand);
    // Each row runs as its own login; the last step logs demo in again for the next row.
    QVERIFY2(database.connectUser(login), qPrintable(database.errorString()));
    const MetaObject *table = objectHelper->metaObjectByAlias(QStringLiteral("ДоговорныеДокументы"));
    QVERIFY(table);

    // Composed in the trees as the user composes it: the table, its number and the field of
    // the condition dropped on the selected fields, a condition row, its value chosen.
    QPointer<QueryDialog> dialog = openedDialog(0);
    QVERIFY(dialog);
    auto *objects = part<ObjectsTreeWidget>(dialog, "objectsTreeWidget");
    // The contracts table is selected in the objects tree and added with the add button, as the
    // user would.
    QTreeWidgetItem *tableItem = objectsTreeItem(objects, table->type, table->id);
    QVERIFY(tableItem);
    objects->clearSelection();
    tableItem->setSelected(true);
    part<QAbstractButton>(dialog, "addObjectToolButton")->click();
    auto *fields = part<SelectedFieldsTreeWidget>(dialog, "selectedFieldsTreeWidget");
    // The number and the condition's field are added as a drop of the objects tree's own mime
    // data. The set holds НомерКонтракта only once when it is also the condition's field.
    for (const QString &name : QSet<QString>{QStringLiteral("НомерКонтракта"), field}) {
        QTreeWidgetItem *item = objectsTreeItem(objects, QStringLiteral("table_field"), table->field(name)->id);
        QVERIFY(item);
        QScopedPointer<QMimeData> data(objects->mimeData({item}));
        fields->onAddObjectsFromData(data.data());
    }
    // A new condition row is filled in column by column (table, field, comparison), and the values
    // come from the value dialog.
    part<QAbstractButton>(dialog, "addWhereToolButton")->click();
    auto *wheres = part<WheresTreeWidget>(dialog, "wheresTreeWidget");
    QTreeWidgetItem *row = wheres->topLevelItem(0);
    row->setText(0, contracts);
    row->setText(1, field);
    row->setText(2, compare);
    QVERIFY(chooseValues(wheres, row, values));
    const QString name = QStringLiteral("Условие: ") + QString::fromUtf8(QTest::currentDataTag());
    part<QLineEdit>(dialog, "queryNameLineEdit")->setText(name);
    part<QAbstractButton>(dialog, "saveButton")->click();
    const int id = savedQueryId(name);
    QVERIFY(id);
    QueryUnit stored;
    stored.setQueryId(id);
    // The stored text ends with the condition alone after WHERE, then a semicolon.
    QVERIFY2(stored.getQueryStr().endsWith(QStringLiteral("WHERE\n ") + condition + QLatin1Char(';')),
             qPrintable(stored.getQueryStr()));
    dialog->close();
    // The dialog is deleted before the query is opened again, so the second open makes a new
    // dialog from the store.
    dialog->deleteLater();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(dialog.isNull());

    // Read back into the trees: the same condition row, and built again the same text.
    QueryDialog *again = openedDialog(id);
    QVERIFY(again);
    auto *readWheres = part<WheresTreeWidget>(again, "wheresTreeWidget");
    QCOMPARE(readWheres->topLevelItemCount(), 1);
    QTreeWidgetItem *read = readWheres->topLevelItem(0);
    QCOMPARE(read->text(0), contracts);
    QCOMPARE(read->text(1), field);
    QCOMPARE(read->text(2), compare);
    // The value text is what follows the field and the comparison; section starts past the
    // comparison's words. For NOT IN, which has one space, it starts at section 3, giving
    // "(12300000)" from "ДоговорныеДокументы.ЦенаРаботы NOT IN (12300000)".
    QCOMPARE(WheresTreeWidget::getItemValueText(read), condition.section(QLatin1Char(' '), compare.count(' ') + 2));
    // Built again from the trees, the text equals the stored one.
    QVERIFY(again->prepareQuery());
    QCOMPARE(again->getQueryUnit()->getQueryStr(), stored.getQueryStr());

    // Run as the view tab runs it: the same rows as the condition written by hand.
    QueryViewFrame view(id);
    QTreeWidget *result = view.findChild<QTreeWidget *>();
    QVERIFY(result);
    QVERIFY2(view.findChild<QLabel *>(QStringLiteral("errorLabel"))->isHidden(),
             qPrintable(view.findChild<QLabel *>(QStringLiteral("errorLabel"))->text()));
    const QStringList expected = contractNumbersByHand(byHand);
    QVERIFY(!expected.isEmpty());
    QCOMPARE(columnTexts(result, QStringLiteral("Номер контракта")), expected);
    QVERIFY(exec(QStringLiteral("DELETE FROM s_meta.t_query WHERE id = %1").arg(id)));
    QVERIFY(database.connectUser(QStringLiteral("demo")));
}

void TestQueryMasterWindows::everyJoinKindIsReopenedAndSavedAgainUnchanged_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("joinRow");      // the kind of the one join row, empty for none
    const QString head = QStringLiteral(
        "SELECT\n Организации.Наименование AS ОрганизацииНаименование,\n Пользователи.Логин AS ПользователиЛогин\n"
        "FROM\n Справочники.Организации AS Организации\n");
    // Each kind from QueryParser::joinTypes gives one text that joins users to organisations, with
    // one condition.
    for (const QString &kind : QueryParser::joinTypes())
        QTest::newRow(qPrintable(kind))
            << head + kind
                   + QStringLiteral(" Справочники.Пользователи AS Пользователи ON Пользователи.Организация = Организации.Код\n"
                                    "WHERE\n Организации.Код = 1;")
            << kind;
    // Roles are named by the condition only: their cross join keeps the condition.
    QTest::newRow("CROSS JOIN")
        << head + QStringLiteral("CROSS JOIN Справочники.Пользователи AS Пользователи\nCROSS JOIN Справочники.Роли AS Роли\n"
                                 "WHERE\n Роли.Код = 1;")
        << QString();
}

void TestQueryMasterWindows::everyJoinKindIsReopenedAndSavedAgainUnchanged()
{
    QFETCH(QString, text);
    QFETCH(QString, joinRow);
    const QString name = QStringLiteral("Связь: ") + QString::fromUtf8(QTest::currentDataTag());
    QueryUnit unit;
    unit.setQueryName(name);
    unit.setQueryStr(text);
    // The text is saved, then opened: there must be one join row of that kind (none for the cross
    // join) and one condition row. Saved again by the dialog, the stored text must equal the
    // original to the byte.
    QVERIFY(unit.saveQuery());
    const int id = savedQueryId(name);
    QVERIFY(id);

    QPointer<QueryDialog> dialog = openedDialog(id);
    QVERIFY(dialog);
    auto *joins = part<QTreeWidget>(dialog, "joinsTreeWidget");
    QCOMPARE(joins->topLevelItemCount(), joinRow.isEmpty() ? 0 : 1);
    if (!joinRow.isEmpty())
        QCOMPARE(joins->topLevelItem(0)->text(0), joinRow);
    QCOMPARE(part<QTreeWidget>(dialog, "wheresTreeWidget")->topLevelItemCount(), 1);
    QVERIFY(dialog->save());

    QSqlQuery stored(dbUtils->getDb());
    stored.prepare(QStringLiteral("SELECT query FROM s_meta.t_query WHERE id = ?"));
    stored.addBindValue(id);
    QVERIFY2(stored.exec() && stored.next(), qPrintable(stored.lastError().text()));
    QCOMPARE(stored.value(0).toString(), text);
    dialog->close();
    dialog->deleteLater();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(exec(QStringLiteral("DELETE FROM s_meta.t_query WHERE id = %1").arg(id)));
}

void TestQueryMasterWindows::handWrittenQueryIsSavedUnchangedWithItsRows_data()
{
    QTest::addColumn<QString>("name");        // a saved query of the demo, or a new one of the text
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("joinRows");
    QTest::addColumn<int>("rows");            // the rows it gives the demo user
    QTest::addColumn<bool>("keptWhole");      // the trees cannot show it: locked, the text kept
    QTest::addColumn<bool>("notice");
    QTest::addColumn<QString>("login");
    const QString demo = QStringLiteral("demo");

    // The demo's contracts query keeps its stored text; the other rows save theirs fresh under
    // "Вручную: " followed by the tag.
    QTest::newRow("the demo's contracts by customer") << contractsQuery << QString() << 1 << 6 << false << false << demo;
    QTest::newRow("inner join with a condition")
        << QString()
        << QStringLiteral("SELECT Д.НомерКонтракта AS Номер, З.ИНН FROM Справочники.ДоговорныеДокументы Д "
                          "INNER JOIN Справочники.Организации З ON З.Код = Д.Заказчик WHERE Д.Заказчик IN (1, 3)")
        << 1 << 4 << false << false << demo;
    QTest::newRow("one table under two aliases")
        << QString()
        << QStringLiteral("SELECT Д.НомерКонтракта, З.Наименование AS Заказчик, И.Наименование AS Исполнитель "
                          "FROM Справочники.ДоговорныеДокументы AS Д "
                          "LEFT JOIN Справочники.Организации AS З ON Д.Заказчик = З.Код "
                          "LEFT JOIN Справочники.Организации AS И ON И.Код = Д.ГоловнойИсполнительСокращенноеНаименование;")
        << 2 << 6 << false << false << demo;
    // A user of one organisation sees the one contract without access rows, by either alias.
    QTest::newRow("one table under two aliases, a user of one organisation")
        << QString()
        << QStringLiteral("SELECT Д.НомерКонтракта, З.Наименование AS Заказчик, И.Наименование AS Исполнитель "
                          "FROM Справочники.ДоговорныеДокументы AS Д "
                          "LEFT JOIN Справочники.Организации AS З ON Д.Заказчик = З.Код "
                          "LEFT JOIN Справочники.Организации AS И ON И.Код = Д.ГоловнойИсполнительСокращенноеНаименование;")
        << 2 << 1 << false << false << QStringLiteral("kuznetsova");
    QTest::newRow("its own name, a right join")
        << QString()
        << QStringLiteral("SELECT Организации.Наименование, Пользователи.Логин FROM Справочники.Организации "
                          "RIGHT JOIN Справочники.Пользователи ON Пользователи.Организация = Организации.Код")
        << 1 << 5 << false << false << demo;
    QTest::newRow("an order and an OR beside the trees")
        << QString()
        << QStringLiteral("SELECT Д.НомерКонтракта FROM Справочники.ДоговорныеДокументы AS Д CROSS JOIN "
                          "Справочники.Организации AS О WHERE О.Код = Д.Заказчик AND (О.Код = 1 OR О.Код = 2) "
                          "ORDER BY Д.НомерКонтракта DESC")
        << 0 << 4 << false << true << demo;
    QTest::newRow("a field by a link, kept whole")
        << QString()
        << QStringLiteral("SELECT Д.НомерКонтракта, Д.Заказчик.Наименование AS Заказчик FROM Справочники.ДоговорныеДокументы AS Д")
        << 0 << 6 << true << true << demo;
}

void TestQueryMasterWindows::handWrittenQueryIsSavedUnchangedWithItsRows()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(int, joinRows);
    QFETCH(int, rows);
    QFETCH(bool, keptWhole);
    QFETCH(bool, notice);
    QFETCH(QString, login);
    QVERIFY2(database.connectUser(login), qPrintable(database.errorString()));
    int id = 0;
    // A row without a name saves its text as a new query; a row with a name takes the demo's saved
    // query and reads its stored text.
    if (name.isEmpty()) {
        QueryUnit unit;
        unit.setQueryName(QStringLiteral("Вручную: ") + QString::fromUtf8(QTest::currentDataTag()));
        unit.setQueryStr(text);
        QVERIFY(unit.saveQuery());
        id = unit.getQueryId();
    } else {
        id = savedQueryId(name);
        text = storedText(id);
    }
    QVERIFY(id);
    // The rows the text gives this user before the dialog touches it; their count must match the
    // data.
    const QStringList before = rowsOf(text);
    QCOMPARE(before.size(), rows);

    QPointer<QueryDialog> dialog = openedDialog(id);
    QVERIFY(dialog);
    auto *joins = part<QTreeWidget>(dialog, "joinsTreeWidget");
    QCOMPARE(joins->topLevelItemCount(), joinRows);
    // Every join row shows all six columns filled: both objects and their fields.
    for (int i = 0; i < joins->topLevelItemCount(); ++i)
        for (int c = 0; c < 6; ++c)
            QVERIFY2(!joins->topLevelItem(i)->text(c).isEmpty(), "a join row shows both objects and their fields");
    // The notice shows for a text with parts the trees cannot hold; a text kept whole locks adding
    // joins and removing fields.
    QLabel *noticeLabel = part<QLabel>(dialog, "queryNoticeLabel");
    QCOMPARE(!noticeLabel->isHidden(), notice);
    QCOMPARE(part<QAbstractButton>(dialog, "addJoinToolButton")->isEnabled(), !keptWhole);
    QCOMPARE(part<QAbstractButton>(dialog, "removeFieldToolButton")->isEnabled(), !keptWhole);

    // Saved with nothing changed but its name, the query keeps its text to the byte.
    typeInto(part<QLineEdit>(dialog, "queryNameLineEdit"), QStringLiteral(" (сохранён)"));
    QVERIFY(dialog->save());
    // Saving with only the name changed keeps the stored text and its rows exactly as before.
    QCOMPARE(storedText(id), text);
    QCOMPARE(rowsOf(storedText(id)), before);
    dialog->close();
    dialog->deleteLater();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // A fresh query is deleted and the demo's gets its name back; then demo is logged in again.
    if (name.isEmpty())
        QVERIFY(exec(QStringLiteral("DELETE FROM s_meta.t_query WHERE id = %1").arg(id)));
    else
        QVERIFY(exec(QStringLiteral("UPDATE s_meta.t_query SET name_full = '%1' WHERE id = %2").arg(name).arg(id)));
    QVERIFY(database.connectUser(QStringLiteral("demo")));
}

void TestQueryMasterWindows::windowsArePainted()
{
    MainWindow window;
    window.setTitle(QStringLiteral("Конструктор метазапросов"));
    DBUtils::UserInfo user;
    user.userName = QStringLiteral("demo");
    window.setCurrentUser(user);
    auto *list = qobject_cast<QueryListFrame *>(window.getMainFrame()->pages()->widget(0));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The main window is pictured with a hovered tile, then with a view tab.
    sendPlain(tileNamed(*list, organisationsQuery), QEvent::Enter);
    savePicture(&window, QStringLiteral("querymaster-mainwindow.png"));
    window.getMainFrame()->viewQuery(savedQueryId(organisationsQuery), organisationsQuery);
    savePicture(&window, QStringLiteral("querymaster-viewtab.png"));

    QueryDialog *dialog = openedDialog(savedQueryId(organisationsQuery));
    QVERIFY(dialog);
    auto *fields = part<QTreeWidget>(dialog, "selectedFieldsTreeWidget");
    fields->expandAll();
    savePicture(dialog, QStringLiteral("querymaster-querydialog.png"));
    part<QTabWidget>(dialog, "tabWidget")->setCurrentIndex(3);
    savePicture(dialog, QStringLiteral("querymaster-querydialog-aliases.png"));

    // The demo's query of its own aliases, its join as it reads; and one table under two aliases.
    QueryDialog *aliased = openedDialog(savedQueryId(contractsQuery));
    QVERIFY(aliased);
    part<QTabWidget>(aliased, "tabWidget")->setCurrentIndex(1);
    savePicture(aliased, QStringLiteral("querymaster-querydialog-joins-aliases.png"));
    // A query naming one table under two aliases is saved, pictured on its joins tab and on its
    // fields tab, then deleted.
    QueryUnit twice;
    twice.setQueryName(QStringLiteral("Заказчики и исполнители"));
    twice.setQueryStr(QStringLiteral(
        "SELECT Д.НомерКонтракта, З.Наименование AS Заказчик, И.Наименование AS Исполнитель "
        "FROM Справочники.ДоговорныеДокументы AS Д LEFT JOIN Справочники.Организации AS З ON Д.Заказчик = З.Код "
        "LEFT JOIN Справочники.Организации AS И ON И.Код = Д.ГоловнойИсполнительСокращенноеНаименование "
        "WHERE (З.Код = 1 OR И.Код = 1) ORDER BY Д.НомерКонтракта"));
    QVERIFY(twice.saveQuery());
    QueryDialog *twoAliases = openedDialog(twice.getQueryId());
    QVERIFY(twoAliases);
    part<QTabWidget>(twoAliases, "tabWidget")->setCurrentIndex(1);
    savePicture(twoAliases, QStringLiteral("querymaster-querydialog-joins-twice.png"));
    part<QTabWidget>(twoAliases, "tabWidget")->setCurrentIndex(0);
    part<QTreeWidget>(twoAliases, "selectedObjectsTreeWidget")->expandAll();
    savePicture(twoAliases, QStringLiteral("querymaster-querydialog-fields-twice.png"));
    twoAliases->close();
    twoAliases->deleteLater();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(exec(QStringLiteral("DELETE FROM s_meta.t_query WHERE id = %1").arg(twice.getQueryId())));
    // A query that reaches a field through a link is pictured and deleted; its dialog stays open
    // until cleanup.
    QueryUnit linked;
    linked.setQueryName(QStringLiteral("Заказчики по ссылке"));
    linked.setQueryStr(QStringLiteral("SELECT Д.НомерКонтракта, Д.Заказчик.Наименование AS Заказчик "
                                      "FROM Справочники.ДоговорныеДокументы AS Д"));
    QVERIFY(linked.saveQuery());
    QueryDialog *kept = openedDialog(linked.getQueryId());
    QVERIFY(kept);
    savePicture(kept, QStringLiteral("querymaster-querydialog-kept.png"));
    QVERIFY(exec(QStringLiteral("DELETE FROM s_meta.t_query WHERE id = %1").arg(linked.getQueryId())));

    // A condition with a list of values, and the value dialog that took them.
    QueryDialog *composed = openedDialog(0);
    QVERIFY(composed);
    const MetaObject *table = objectHelper->metaObjectByAlias(QStringLiteral("ДоговорныеДокументы"));
    auto *objects = part<SelectedObjectsTreeWidget>(composed, "selectedObjectsTreeWidget");
    QVERIFY(objects->addObject(table->type, table->id, nullptr));
    part<QAbstractButton>(composed, "addWhereToolButton")->click();
    part<QAbstractButton>(composed, "addWhereToolButton")->click();
    auto *wheres = part<WheresTreeWidget>(composed, "wheresTreeWidget");
    QTreeWidgetItem *customers = wheres->topLevelItem(0);
    customers->setText(0, contracts);
    customers->setText(1, QStringLiteral("Заказчик"));
    customers->setText(2, QStringLiteral("IN"));
    composed->resize(986, 638);
    QVERIFY(chooseValues(wheres, customers, {QStringLiteral("1"), QStringLiteral("3")}, QStringLiteral("querymaster-valuedialog-list.png")));
    QTreeWidgetItem *money = wheres->topLevelItem(1);
    money->setText(0, contracts);
    money->setText(1, QStringLiteral("ЦенаРаботы"));
    money->setText(2, QStringLiteral("NOT IN"));
    QVERIFY(chooseValues(wheres, money, {QStringLiteral("48500000"), QStringLiteral("1250,5")}));
    wheres->resizeColumns();
    part<QTabWidget>(composed, "tabWidget")->setCurrentIndex(2);
    savePicture(composed, QStringLiteral("querymaster-conditions.png"));
    // Marked unchanged, so no question comes when cleanup deletes the dialog.
    composed->getChecker()->setChanged(false);

    // The results of a query as the user composed it: her shown aliases and order, money,
    // dates and links as the lists show them.
    QueryUnit results;
    results.setQueryName(QStringLiteral("Договоры с ценой"));
    results.setQueryStr(QStringLiteral(
        "SELECT\n Д.НомерКонтракта AS ДоговорныеДокументыНомерКонтракта,\n Д.Заказчик AS ДоговорныеДокументыЗаказчик,\n"
        " Д.ДатаЗаключенияКонтракта AS ДоговорныеДокументыДатаЗаключенияКонтракта,\n"
        " Д.ЦенаРаботы AS ДоговорныеДокументыЦенаРаботы\nFROM\n Справочники.ДоговорныеДокументы AS Д;"));
    results.setQueryShowAliases({{QStringLiteral("ДоговорныеДокументыНомерКонтракта"), QStringLiteral("Договор")},
                                 {QStringLiteral("ДоговорныеДокументыЦенаРаботы"), QStringLiteral("Цена, руб.")}});
    QVERIFY(results.saveQuery());
    window.getMainFrame()->viewQuery(results.getQueryId(), results.getQueryName());
    window.resize(1000, 700);
    for (QTreeWidget *tree : window.getMainFrame()->pages()->currentWidget()->findChildren<QTreeWidget *>())
        FieldsHelper::resizeAllColumnsToContents(tree);
    savePicture(&window, QStringLiteral("querymaster-results.png"));
    QVERIFY(exec(QStringLiteral("DELETE FROM s_meta.t_query WHERE id = %1").arg(results.getQueryId())));

    // A text that does not run says why above its empty list.
    QueryUnit faulty;
    faulty.setQueryName(QStringLiteral("С ошибкой"));
    faulty.setQueryStr(QStringLiteral("SELECT О.НетТакогоПоля AS П FROM Справочники.Организации AS О;"));
    // A text naming a field the table lacks; the frame is pictured as it shows that failure.
    QueryFrame frame(&faulty, false);
    frame.resize(800, 500);
    frame.showQuery();
    savePicture(&frame, QStringLiteral("querymaster-query-error.png"));
}

void TestQueryMasterWindows::everyWindowShowsItsButtonsOnTheUsersScreen_data()
{
    QTest::addColumn<QString>("login");
    QTest::newRow("demo") << QStringLiteral("demo");
    QTest::newRow("kuznetsova") << QStringLiteral("kuznetsova");
}

// The master's window with its list and a view tab, the query dialog new and of a saved query on
// each of its tabs, the preview and the condition dialog: every button in sight as they open.
void TestQueryMasterWindows::everyWindowShowsItsButtonsOnTheUsersScreen()
{
    QFETCH(QString, login);
    QVERIFY(database.connectUser(login));
    QStringList faults;
    // Faults are collected rather than failing at once, so a single run reports every window.
    // Events run first so the window is laid out before its buttons are checked.
    auto look = [&faults](QWidget *window, const QString &what) {
        QCoreApplication::processEvents();
        for (const QString &fault : TestSupport::buttonsOutOfSight(window, usersScreen))
            faults << what + QStringLiteral(": ") + fault;
    };
    MainWindow window;
    window.setTitle(QStringLiteral("Конструктор метазапросов"));
    DBUtils::UserInfo user;
    user.userName = login;
    window.setCurrentUser(user);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    look(&window, QStringLiteral("the list"));
    window.getMainFrame()->viewQuery(savedQueryId(organisationsQuery), organisationsQuery);
    look(&window, QStringLiteral("a view tab"));

    QueryUnit conditioned;
    conditioned.setQueryName(QStringLiteral("Договоры с 2022 года"));
    conditioned.setQueryStr(QStringLiteral("SELECT Д.НомерКонтракта, Д.ДатаЗаключенияКонтракта FROM "
                                           "Справочники.ДоговорныеДокументы AS Д WHERE Д.ДатаЗаключенияКонтракта >= '2022.01.01'"));
    QVERIFY(conditioned.saveQuery());
    // A new query (id 0) and the saved one are each checked on every tab; only the saved one has
    // fields to preview.
    for (const int id : {0, conditioned.getQueryId()}) {
        QueryDialog *dialog = openedDialog(id);
        QVERIFY(dialog);
        auto *tabs = part<QTabWidget>(dialog, "tabWidget");
        for (int tab = 0; tab < tabs->count(); ++tab) {
            tabs->setCurrentIndex(tab);
            look(dialog, QStringLiteral("query %1, tab %2").arg(id).arg(tabs->tabText(tab)));
        }
        if (id) {
            part<QAbstractButton>(dialog, "execQueryToolButton")->click();
            const QList<QWidget *> previews = windowsTitled(QStringLiteral("Предварительный просмотр"));
            QCOMPARE(previews.size(), 1);
            look(previews.first(), QStringLiteral("the preview"));
            // The condition dialog of the previewed query comes up modal.
            bool asked = false;
            // The handler gets the modal condition dialog, checks it and rejects it; asked shows
            // that it came.
            const auto answer = TestSupport::whenModalShows<QDialog>([&](QDialog *conditions) {
                asked = true;
                look(conditions, QStringLiteral("the conditions"));
                conditions->reject();
            });
            part<QAbstractButton>(previews.first(), "queryWhereButton")->click();
            QVERIFY(asked);
            previews.first()->close();
        }
        // Marked unchanged before closing, so no save question holds up the close.
        dialog->getChecker()->setChanged(false);
        dialog->close();
    }
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Demo is logged in again before the query is deleted, and every fault from every window is
    // reported together.
    QVERIFY(database.connectUser(QStringLiteral("demo")));
    QVERIFY(exec(QStringLiteral("DELETE FROM s_meta.t_query WHERE id = %1").arg(conditioned.getQueryId())));
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

QTEST_MAIN(TestQueryMasterWindows)
#include "tst_querymasterwindows.moc"
