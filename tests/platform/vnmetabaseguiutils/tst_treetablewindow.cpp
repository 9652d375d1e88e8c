// The tree window over a tree table (the contract documents of the demo data: 1 > 2 > 3, 4 > 5,
// and 6): the tree of groups beside the table and the part of the table a chosen group shows;
// new records opened under the chosen group; moving records to another group, stored through
// the record services, never under the records themselves or anything below them, and asked
// for with a dialog that offers only the groups a move may go to; a server that goes down under
// the window and comes back.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QScopeGuard>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSignalSpy>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <QTest>

#include "baseitemdialog.h"
#include "basetreetablewindow.h"
#include "dbutils.h"
#include "fieldconstants.h"
#include "fieldedit.h"
#include "fieldshelper.h"
#include "groupselectdialog.h"
#include "lockwaitlook.h"
#include "metabaseconstants.h"
#include "objectdatahelper.h"
#include "objectdataunit.h"
#include "objectguihelper.h"
#include "objectwidgetnames.h"
#include "recordsetmodel.h"
#include "storednames.h"
#include "testsupport.h"
#include "windowtestfixture.h"

#include <malloc.h>
#include <sqlite3.h>

using ParentOf = QMap<quint64, quint64>;

namespace {
const QString contracts = QStringLiteral("ДоговорныеДокументы");
const QString parentField = QStringLiteral("ИдентификаторРодительскойЗаписи");

// Every item of a tree, each before the items below it.
QList<QModelIndex> allItems(const QTreeView *tree, const QModelIndex &parent = QModelIndex())
{
    QList<QModelIndex> items;
    const QAbstractItemModel *model = tree->model();
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        items << index << allItems(tree, index);
    }
    return items;
}
}

class TestTreeTableWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void moveThatMakesACircleIsRefused_data();
    void moveThatMakesACircleIsRefused();
    void recordsMoveUnderAnotherGroupOrTheTop();
    void moveActionOffersOnlyAllowedGroups();

    void treeHangsTheRecordsUnderTheWholeTable();
    void treeHangsEachRecordUnderItsParent_data();
    void treeHangsEachRecordUnderItsParent();
    void treeHoldsWhatTheUserMaySeeWhateverTheTableShows_data();
    void treeHoldsWhatTheUserMaySeeWhateverTheTableShows();
    void chosenGroupShowsItselfAndWhatIsBelow_data();
    void chosenGroupShowsItselfAndWhatIsBelow();
    void chosenGroupIsKeptOnRefreshUntilItIsGone();
    void newRecordIsOpenedUnderTheChosenGroup_data();
    void newRecordIsOpenedUnderTheChosenGroup();
    void storedNewRecordShowsInItsGroup();

    void groupBelowWhichLieFiftyThousandShowsThemAll();
    void groupShowsWhatTheTreeHangsBelowItForEachUser_data();
    void groupShowsWhatTheTreeHangsBelowItForEachUser();
    void circleOfStoredParentsEndsTheWalk();
    void thousandGroupChoicesKeepStatementsAndMemoryFlat();

    void refreshAndGroupChoiceWorkOnceTheServerIsBack();
    void moveBehindAnotherConnectionsLockSaysTheRecordIsBusy_data();
    void moveBehindAnotherConnectionsLockSaysTheRecordIsBusy();
    void movesOfTwoUsersAtOnceCloseNoCircle_data();
    void movesOfTwoUsersAtOnceCloseNoCircle();

private:
    BaseTreeTableWindow *openWindow();
    // Record id -> its group (0 at the top level), as stored.
    QMap<quint64, quint64> storedGroups();
    static QList<quint64> shownIds(BaseTreeTableWindow *window);
    static QAction *toolBarAction(BaseTreeTableWindow *window, const QString &name);
    static FieldEdit *editorOf(ObjectWidget *card, const QString &alias);
    // A contract stored under the group; 0 on failure.
    quint64 insertContract(const QString &number, quint64 group);
    // Contracts stored straight in the table, each {id, parent (0: none), organisation given
    // access (0: none)}, in one statement and one transaction.
    static bool storeContracts(const QList<QList<quint64>> &rows);
    // Contracts first..last, each under the parent the SQL expression of i gives, in one
    // statement and one transaction.
    static bool storeNumberedContracts(quint64 first, quint64 last, const QString &parentOfI);
    // Removes the contracts from `first` on and their access rows.
    static void removeContractsFrom(quint64 first);
    // The statements the connection holds prepared: SQLite's own count of them, or the
    // server's list on PostgreSQL; -1 when unknown.
    static int preparedStatementCount();
    // Bytes this session's server process holds (PostgreSQL), or this process's heap.
    static qint64 sessionMemory();
    void chooseInTree(BaseTreeTableWindow *window, quint64 group);
    // The superior of each record read, by record: its id and the text shown for it, read in
    // privilege mode or as the connected user; the records below the group, or the whole table (0).
    struct Superior {
        quint64 id = 0;
        QString text;
    };
    QMap<quint64, Superior> superiors(quint64 group, bool privileged);

    WindowTestFixture fixture;
    quint64 keys = 0;
};

void TestTreeTableWindow::initTestCase()
{
    if (TestSupport::isPostgresRun())
        VN_REQUIRE_POSTGRES();
    QVERIFY2(fixture.setUp(QStringLiteral("treetablewindow")), qPrintable(fixture.errorString()));
    objectGuiHelper->setLogicRunner(&fixture.runner);
}

void TestTreeTableWindow::cleanupTestCase()
{
    fixture.tearDown();
}

void TestTreeTableWindow::cleanup()
{
    objectGuiHelper->clearWindows();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    fixture.messages->clear();
}

BaseTreeTableWindow *TestTreeTableWindow::openWindow()
{
    const ObjectHelper::ObjectInfo table = WindowTestFixture::table(contracts);
    objectGuiHelper->executeOperation(table, ObjectHelper::ObjectInfo(), QStringLiteral("GET"), QList<ObjectProperty *>());
    return qobject_cast<BaseTreeTableWindow *>(
        objectGuiHelper->findObjectWidget(table, ObjectHelper::ObjectInfo(), ObjectWidgetNames::baseTreeTableWindow));
}

QMap<quint64, quint64> TestTreeTableWindow::storedGroups()
{
    QMap<quint64, quint64> groups;
    const QMap<quint64, Superior> stored = superiors(0, true);
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        groups.insert(it.key(), it->id);
    return groups;
}

QMap<quint64, TestTreeTableWindow::Superior> TestTreeTableWindow::superiors(quint64 group, bool privileged)
{
    QMap<quint64, Superior> found;
    ObjectDataUnit *unit = objectDataHelper->getContentDataUnit(WindowTestFixture::table(contracts),
                                                                ObjectHelper::ObjectInfo(),
                                                                ObjectHelper::ObjectInfo(QStringLiteral("test"), ++keys));
    if (!unit)
        return found;
    unit->setPrivilegeMode(privileged);
    unit->setSubtreeScope(group);
    if (unit->refresh())
        for (int row = 0; row < unit->getDataItemsCount(); ++row) {
            const ObjectDataField superior = unit->getObjectDataField(parentField, row);
            found.insert(unit->getItemId(row), Superior{superior.value.toULongLong(), superior.secondValue.toString()});
        }
    objectDataHelper->deleteObjectDataUnit(unit);
    return found;
}

QList<quint64> TestTreeTableWindow::shownIds(BaseTreeTableWindow *window)
{
    QList<quint64> ids;
    for (int row = 0; row < window->getModel()->rowCount(); ++row)
        ids << window->getModel()->recordId(row);
    std::sort(ids.begin(), ids.end());
    return ids;
}

QAction *TestTreeTableWindow::toolBarAction(BaseTreeTableWindow *window, const QString &name)
{
    for (QAction *a : window->getMainToolBar()->actions())
        if (a->objectName() == name)
            return a;
    return nullptr;
}

FieldEdit *TestTreeTableWindow::editorOf(ObjectWidget *card, const QString &alias)
{
    for (FieldEdit *edit : card->getFieldEdits())
        if (edit->getFieldMetaAlias() == alias)
            return edit;
    return nullptr;
}

quint64 TestTreeTableWindow::insertContract(const QString &number, quint64 group)
{
    ObjectDataUnit *unit = objectDataHelper->getContentDataUnit(WindowTestFixture::table(contracts),
                                                                ObjectHelper::ObjectInfo(),
                                                                ObjectHelper::ObjectInfo(QStringLiteral("test"), ++keys));
    if (!unit)
        return 0;
    QList<FieldInfo> fields;
    for (FieldInfo f : unit->getObjectFields()) {
        if (f.name == QStringLiteral("НомерКонтракта"))
            f.value = number;
        else if (f.name == parentField && group)
            f.value = QVariant::fromValue<qulonglong>(group);
        else
            continue;
        fields << f;
    }
    quint64 id = 0;
    const bool stored = objectDataHelper->insertObject(unit->getDataPurpose(), id, fields).isSuccess();
    objectDataHelper->deleteObjectDataUnit(unit);
    return stored ? id : 0;
}

namespace {

QString contractsTable()
{
    const MetaObject *o = objectHelper->metaObjectByAlias(contracts);
    return StoredNames::qualified(o->schema, o->storedName);
}

QString column(const char *alias)
{
    return StoredNames::quoted(StoredNames::forAlias(QString::fromUtf8(alias)));
}

bool run(const QString &sql, const QVariantList &binds = QVariantList())
{
    return TestSupport::execute(dbUtils->getDb(), sql, binds);
}

QString accessTable()
{
    const MetaObject *o = objectHelper->metaObjectByAlias(QStringLiteral("ДоступОрганизацийКДоговорам"));
    return StoredNames::qualified(o->schema, o->storedName);
}

// The contracts below which the tests hang their own.
const quint64 firstOwnContract = 100001;

} // namespace

bool TestTreeTableWindow::storeContracts(const QList<QList<quint64>> &rows)
{
    QStringList contractValues, accessValues;
    QVariantList contractBinds, accessBinds;
    for (const QList<quint64> &r : rows) {
        contractValues << QStringLiteral("(?, ?, ?, ?)");
        contractBinds << qulonglong(r.at(0)) << QStringLiteral("tree-%1").arg(r.at(0)) << QStringLiteral("Д-%1").arg(r.at(0))
                      << (r.at(1) ? QVariant(qulonglong(r.at(1))) : QVariant(QVariant::LongLong));
        if (r.at(2)) {
            accessValues << QStringLiteral("(?, ?, ?)");
            accessBinds << QStringLiteral("tree-access-%1").arg(r.at(0)) << qulonglong(r.at(0)) << qulonglong(r.at(2));
        }
    }
    if (!dbUtils->beginTransaction())
        return false;
    const bool stored =
        run(QStringLiteral("INSERT INTO %1 (%2, %3, %4, %5) VALUES %6")
                .arg(contractsTable(), column("Код"), column("УУИД"), column("НомерКонтракта"),
                     column("ИдентификаторРодительскойЗаписи"), contractValues.join(QStringLiteral(", "))),
            contractBinds)
        && (accessValues.isEmpty()
            || run(QStringLiteral("INSERT INTO %1 (%2, %3, %4) VALUES %5")
                       .arg(accessTable(), column("УУИД"), column("Контракт"), column("Организация"),
                            accessValues.join(QStringLiteral(", "))),
                   accessBinds));
    if (!stored) {
        dbUtils->rollbackTransaction();
        return false;
    }
    return dbUtils->commitTransaction();
}

bool TestTreeTableWindow::storeNumberedContracts(quint64 first, quint64 last, const QString &parentOfI)
{
    if (!dbUtils->beginTransaction())
        return false;
    const bool stored = run(
        QStringLiteral("WITH RECURSIVE seq(i) AS (SELECT %1 UNION ALL SELECT i + 1 FROM seq WHERE i < %2) "
                       "INSERT INTO %3 (%4, %5, %6, %7) SELECT i, 'tree-' || i, 'Д-' || i, %8 FROM seq")
            .arg(first)
            .arg(last)
            .arg(contractsTable(), column("Код"), column("УУИД"), column("НомерКонтракта"),
                 column("ИдентификаторРодительскойЗаписи"), parentOfI));
    if (!stored) {
        dbUtils->rollbackTransaction();
        return false;
    }
    return dbUtils->commitTransaction();
}

void TestTreeTableWindow::removeContractsFrom(quint64 first)
{
    QVERIFY(run(QStringLiteral("DELETE FROM %1 WHERE %2 >= ?").arg(accessTable(), column("Контракт")), {qulonglong(first)}));
    // The tree undone first: the database refuses to delete a contract others hang under, row by
    // row on SQLite.
    QVERIFY(run(QStringLiteral("UPDATE %1 SET %2 = NULL WHERE %3 >= ?")
                    .arg(contractsTable(), column("ИдентификаторРодительскойЗаписи"), column("Код")),
                {qulonglong(first)}));
    QVERIFY(run(QStringLiteral("DELETE FROM %1 WHERE %2 >= ?").arg(contractsTable(), column("Код")), {qulonglong(first)}));
}

int TestTreeTableWindow::preparedStatementCount()
{
    if (TestSupport::isPostgresRun()) {
        QSqlQuery q(dbUtils->getDb());
        return q.exec(QStringLiteral("SELECT count(*) FROM pg_prepared_statements")) && q.next() ? q.value(0).toInt() : -1;
    }
    const QVariant handle = dbUtils->getDb().driver()->handle();
    if (qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return -1;
    sqlite3 *db = *static_cast<sqlite3 *const *>(handle.data());
    int count = 0;
    for (sqlite3_stmt *s = sqlite3_next_stmt(db, nullptr); s; s = sqlite3_next_stmt(db, s))
        ++count;
    return count;
}

qint64 TestTreeTableWindow::sessionMemory()
{
    if (TestSupport::isPostgresRun()) {
        QSqlQuery q(dbUtils->getDb());
        return q.exec(QStringLiteral("SELECT sum(total_bytes) FROM pg_backend_memory_contexts")) && q.next()
            ? q.value(0).toLongLong()
            : -1;
    }
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
}

void TestTreeTableWindow::chooseInTree(BaseTreeTableWindow *window, quint64 group)
{
    // As the user does: the item of the group made current in the tree.
    const QModelIndex item = window->getGroupTree()->indexOfGroup(group);
    QVERIFY(item.isValid());
    window->getGroupTree()->setCurrentIndex(item);
    QCOMPARE(window->currentGroupId(), group);
}

void TestTreeTableWindow::moveThatMakesACircleIsRefused_data()
{
    QTest::addColumn<QList<quint64>>("ids");
    QTest::addColumn<quint64>("group");
    QTest::newRow("under itself") << QList<quint64>{2} << quint64(2);
    QTest::newRow("under its own child") << QList<quint64>{1} << quint64(2);
    QTest::newRow("under its grandchild") << QList<quint64>{1} << quint64(3);
    QTest::newRow("one of several under its child") << QList<quint64>{6, 4} << quint64(5);
    QTest::newRow("group that does not exist") << QList<quint64>{6} << quint64(999);
    QTest::newRow("record that does not exist") << QList<quint64>{6, 999} << quint64(1);
}

void TestTreeTableWindow::moveThatMakesACircleIsRefused()
{
    QFETCH(QList<quint64>, ids);
    QFETCH(quint64, group);
    BaseTreeTableWindow *window = openWindow();
    QVERIFY(window);
    QCOMPARE(window->getTreeField(), parentField);
    const QMap<quint64, quint64> before = storedGroups();
    QCOMPARE(before.value(3), 2ULL);
    QString error;
    QVERIFY(!window->moveRecordsToGroup(ids, group, error));
    QVERIFY(!error.isEmpty());
    // Nothing moved, not even the records of the list that could have.
    QCOMPARE(storedGroups(), before);
}

void TestTreeTableWindow::recordsMoveUnderAnotherGroupOrTheTop()
{
    BaseTreeTableWindow *window = openWindow();
    QVERIFY(window);
    QString error;
    // A branch moves whole: 2 takes 3 with it under 4.
    QVERIFY2(window->moveRecordsToGroup({2}, 4, error), qPrintable(error));
    QMap<quint64, quint64> groups = storedGroups();
    QCOMPARE(groups.value(2), 4ULL);
    QCOMPARE(groups.value(3), 2ULL);
    // Several records at once; a move under a sibling's branch is no circle.
    QVERIFY2(window->moveRecordsToGroup({5, 6}, 3, error), qPrintable(error));
    groups = storedGroups();
    QCOMPARE(groups.value(5), 3ULL);
    QCOMPARE(groups.value(6), 3ULL);
    // To the top level: no group at all.
    QVERIFY2(window->moveRecordsToGroup({2}, 0, error), qPrintable(error));
    groups = storedGroups();
    QCOMPARE(groups.value(2), 0ULL);
    // 4 was above 2 before; it is not any more and may now go under 2's branch.
    QVERIFY2(window->moveRecordsToGroup({4}, 6, error), qPrintable(error));
    QCOMPARE(storedGroups().value(4), 6ULL);
    QCOMPARE(fixture.messages->count(MessageSink::Error), 0);

    // Put the demo tree back for the next test.
    QVERIFY(window->moveRecordsToGroup({2}, 1, error));
    QVERIFY(window->moveRecordsToGroup({4, 6}, 0, error));
    QVERIFY(window->moveRecordsToGroup({5}, 4, error));
    const QMap<quint64, quint64> demo{{1, 0}, {2, 1}, {3, 2}, {4, 0}, {5, 4}, {6, 0}};
    QCOMPARE(storedGroups(), demo);
}

void TestTreeTableWindow::moveActionOffersOnlyAllowedGroups()
{
    BaseTreeTableWindow *window = openWindow();
    QVERIFY(window);
    QAction *move = nullptr;
    for (QAction *a : window->getMainToolBar()->actions())
        if (a->objectName() == ObjectWidgetNames::moveToGroupAction)
            move = a;
    QVERIFY(move);
    QVERIFY(move->isEnabled());
    const int shown = window->getModel()->rowCount();
    QVERIFY(shown >= 6);

    // Records 1 and 5 chosen: neither they nor 2 and 3 below 1 may be the group.
    QTableView *view = window->getTableView();
    view->clearSelection();
    for (quint64 id : {1ULL, 5ULL})
        view->selectionModel()->select(window->getModel()->index(window->getModel()->rowOfRecord(id), 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QCOMPARE(window->selectedRecordIds(), (QList<quint64>{1, 5}));

    QList<quint64> offered;
    QString topCaption;
    bool dialogSeen = false;
    QTimer answer;
    answer.setInterval(20);
    connect(&answer, &QTimer::timeout, this, [&]() {
        auto *dialog = qobject_cast<GroupSelectDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        answer.stop();
        dialogSeen = true;
        GroupTreeWidget *tree = dialog->getTreeWidget();
        topCaption = tree->model()->index(0, 0).data().toString();
        // The dialog opens on the group the first record is in: the top level here.
        if (dialog->selectedGroup() != 0)
            offered << 1000;
        for (const QModelIndex &item : allItems(tree))
            if (const quint64 id = item.data(Qt::UserRole).toULongLong())
                offered << id;
        dialog->selectGroup(6) ? dialog->accept() : dialog->reject();
    });
    answer.start();
    move->trigger();
    QVERIFY(dialogSeen);
    QCOMPARE(topCaption, QStringLiteral("Верхний уровень"));
    std::sort(offered.begin(), offered.end());
    QCOMPARE(offered, (QList<quint64>{4, 6}));
    const QMap<quint64, quint64> groups = storedGroups();
    QCOMPARE(groups.value(1), 6ULL);
    QCOMPARE(groups.value(5), 6ULL);
    QCOMPARE(groups.value(2), 1ULL);
    QCOMPARE(fixture.messages->count(MessageSink::Error), 0);
    // The window shows the stored tree.
    QCOMPARE(window->getModel()->rowCount(), shown);

    // Nothing chosen: the user is told so and no dialog comes.
    view->clearSelection();
    view->setCurrentIndex(QModelIndex());
    move->trigger();
    QCOMPARE(fixture.messages->count(MessageSink::Info), 1);

    // Put the demo tree back for the next test.
    QString error;
    QVERIFY(window->moveRecordsToGroup({1}, 0, error));
    QVERIFY(window->moveRecordsToGroup({5}, 4, error));
}

void TestTreeTableWindow::treeHangsTheRecordsUnderTheWholeTable()
{
    BaseTreeTableWindow *window = openWindow();
    QVERIFY(window);
    GroupTreeWidget *tree = window->getGroupTree();
    QCOMPARE(tree->model()->rowCount(), 1);
    const QModelIndex top = tree->model()->index(0, 0);
    QCOMPARE(top.data().toString(), objectHelper->metaObject(WindowTestFixture::table(contracts))->caption);
    QMap<quint64, quint64> shownParents;
    for (const QModelIndex &item : allItems(tree)) {
        if (const quint64 id = item.data(Qt::UserRole).toULongLong()) {
            QVERIFY(tree->isExpanded(item.parent()));
            shownParents.insert(id, item.parent().data(Qt::UserRole).toULongLong());
        }
    }
    const QMap<quint64, quint64> demo{{1, 0}, {2, 1}, {3, 2}, {4, 0}, {5, 4}, {6, 0}};
    for (auto it = demo.cbegin(); it != demo.cend(); ++it)
        QCOMPARE(shownParents.value(it.key(), 999), it.value());
    // The window opens on the whole table.
    QCOMPARE(window->currentGroupId(), 0ULL);
    QCOMPARE(shownIds(window), shownParents.keys());
}

void TestTreeTableWindow::treeHangsEachRecordUnderItsParent_data()
{
    // Each record as {id, parent}; the records under the top item in their order; each shown
    // record's parent in the tree (0: the top item).
    QTest::addColumn<QList<QList<quint64>>>("records");
    QTest::addColumn<QList<quint64>>("topLevel");
    QTest::addColumn<ParentOf>("parents");
    using Map = ParentOf;
    QTest::newRow("chain, given child first") << QList<QList<quint64>>{{3, 2}, {1, 0}, {2, 1}} << QList<quint64>{1}
                                               << Map{{1, 0}, {2, 1}, {3, 2}};
    QTest::newRow("parent that is no record") << QList<QList<quint64>>{{2, 99}, {1, 0}} << QList<quint64>{2, 1}
                                              << Map{{1, 0}, {2, 0}};
    QTest::newRow("own parent") << QList<QList<quint64>>{{5, 5}} << QList<quint64>{5} << Map{{5, 0}};
    QTest::newRow("circle, and a branch hanging from it")
        << QList<QList<quint64>>{{1, 2}, {2, 1}, {3, 1}, {4, 0}, {5, 4}, {6, 3}} << QList<quint64>{1, 2, 3, 4, 6}
        << Map{{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 4}, {6, 0}};
    QTest::newRow("record given twice, and record 0")
        << QList<QList<quint64>>{{1, 0}, {0, 0}, {2, 1}, {1, 2}, {3, 1}} << QList<quint64>{1} << Map{{1, 0}, {2, 1}, {3, 1}};
}

void TestTreeTableWindow::treeHangsEachRecordUnderItsParent()
{
    QFETCH(QList<QList<quint64>>, records);
    QFETCH(QList<quint64>, topLevel);
    QFETCH(ParentOf, parents);
    QList<GroupTreeWidget::Group> groups;
    for (const QList<quint64> &r : qAsConst(records))
        groups << GroupTreeWidget::Group{r.at(0), r.at(1), r.at(0) == 1 ? QString() : QStringLiteral("№ %1").arg(r.at(0))};
    GroupTreeWidget tree;
    QSignalSpy chosen(&tree, &GroupTreeWidget::groupSelected);
    tree.setGroups(QStringLiteral("Все"), groups);
    QCOMPARE(chosen.count(), 0);
    QCOMPARE(tree.selectedGroup(), 0ULL);
    const QModelIndex top = tree.model()->index(0, 0);
    QCOMPARE(top.data().toString(), QStringLiteral("Все"));
    QList<quint64> underTop;
    for (int row = 0; row < tree.model()->rowCount(top); ++row)
        underTop << tree.model()->index(row, 0, top).data(Qt::UserRole).toULongLong();
    QCOMPARE(underTop, topLevel);
    QMap<quint64, quint64> shown;
    for (const QModelIndex &item : allItems(&tree)) {
        const quint64 id = item.data(Qt::UserRole).toULongLong();
        if (!id)
            continue;
        QVERIFY2(!shown.contains(id), "a record is shown once");
        shown.insert(id, item.parent().data(Qt::UserRole).toULongLong());
        QCOMPARE(item.data().toString(), id == 1 ? QStringLiteral("1") : QStringLiteral("№ %1").arg(id));
        QCOMPARE(tree.indexOfGroup(id), item);
        QVERIFY(tree.isExpanded(item.parent()));
    }
    QCOMPARE(shown, parents);
    // Choosing a group tells which; the group comes with everything below it.
    QVERIFY(tree.selectGroup(parents.firstKey()));
    QCOMPARE(chosen.count(), 1);
    QCOMPARE(chosen.first().first().toULongLong(), parents.firstKey());
    QVERIFY(!tree.selectGroup(1000));
    QVERIFY(!tree.containsGroup(1000));
    QVERIFY(tree.containsGroup(0));
    const QList<quint64> all = tree.groupWithDescendants(0);
    QCOMPARE(QSet<quint64>(all.cbegin(), all.cend()), QSet<quint64>(shown.keyBegin(), shown.keyEnd()));
    QCOMPARE(all.size(), shown.size());
}

void TestTreeTableWindow::treeHoldsWhatTheUserMaySeeWhateverTheTableShows_data()
{
    QTest::addColumn<QString>("login");
    QTest::addColumn<ParentOf>("parents");
    // A record whose parent the user may not see hangs at the top level.
    QTest::newRow("demo") << QStringLiteral("demo") << ParentOf{{1, 0}, {2, 1}, {3, 2}, {4, 0}, {5, 4}, {6, 0}};
    QTest::newRow("petrova") << QStringLiteral("petrova") << ParentOf{{2, 0}, {3, 2}, {4, 0}, {5, 4}, {6, 0}};
    QTest::newRow("sidorov") << QStringLiteral("sidorov") << ParentOf{{3, 0}, {5, 0}, {6, 0}};
    QTest::newRow("kuznetsova") << QStringLiteral("kuznetsova") << ParentOf{{5, 0}};
}

void TestTreeTableWindow::treeHoldsWhatTheUserMaySeeWhateverTheTableShows()
{
    QFETCH(QString, login);
    QFETCH(ParentOf, parents);
    QVERIFY2(fixture.database.connectUser(login), qPrintable(fixture.database.errorString()));
    auto treeParents = [](BaseTreeTableWindow *window) {
        ParentOf shown;
        for (const QModelIndex &item : allItems(window->getGroupTree()))
            if (const quint64 id = item.data(Qt::UserRole).toULongLong())
                shown.insert(id, item.parent().data(Qt::UserRole).toULongLong());
        return shown;
    };
    BaseTreeTableWindow *window = openWindow();
    QVERIFY(window);
    QCOMPARE(treeParents(window), parents);
    QCOMPARE(shownIds(window), parents.keys());
    // The table narrowed by a filter: the tree keeps every record the user may see.
    FieldInfo filter(FieldConstants::customFilterFieldName, QVariant(), QString(), QString());
    filter.value = contracts + QStringLiteral(".Код = 5");
    window->getFieldsHelper()->addFilter(filter, true);
    window->initWidget();
    QCOMPARE(treeParents(window), parents);
    QCOMPARE(shownIds(window), QList<quint64>{5});
    window->getFieldsHelper()->removeFilters(false);
    // A group chosen and refreshed, then the whole table again.
    QVERIFY(window->selectGroup(parents.lastKey()));
    window->initWidget();
    QCOMPARE(treeParents(window), parents);
    QCOMPARE(window->currentGroupId(), parents.lastKey());
    QVERIFY(window->selectGroup(0));
    window->initWidget();
    QCOMPARE(treeParents(window), parents);
    QCOMPARE(shownIds(window), parents.keys());
    QCOMPARE(fixture.messages->count(MessageSink::Error), 0);
    QVERIFY(fixture.database.connectUser(QStringLiteral("demo")));
}

void TestTreeTableWindow::chosenGroupShowsItselfAndWhatIsBelow_data()
{
    QTest::addColumn<quint64>("group");
    QTest::addColumn<QList<quint64>>("shown");
    QTest::newRow("head of a branch of three") << quint64(1) << QList<quint64>{1, 2, 3};
    QTest::newRow("middle of the branch") << quint64(2) << QList<quint64>{2, 3};
    QTest::newRow("last of the branch") << quint64(3) << QList<quint64>{3};
    QTest::newRow("head of a branch of two") << quint64(4) << QList<quint64>{4, 5};
    QTest::newRow("record without a branch") << quint64(6) << QList<quint64>{6};
}

void TestTreeTableWindow::chosenGroupShowsItselfAndWhatIsBelow()
{
    QFETCH(quint64, group);
    QFETCH(QList<quint64>, shown);
    BaseTreeTableWindow *window = openWindow();
    QVERIFY(window);
    const QList<quint64> all = shownIds(window);
    // Chosen by the user in the tree.
    QModelIndex item;
    for (const QModelIndex &index : allItems(window->getGroupTree()))
        if (index.data(Qt::UserRole).toULongLong() == group)
            item = index;
    QVERIFY(item.isValid());
    window->getGroupTree()->setCurrentIndex(item);
    QCOMPARE(window->currentGroupId(), group);
    QCOMPARE(shownIds(window), shown);
    // The top of the tree is the whole table again.
    QVERIFY(window->selectGroup(0));
    QCOMPARE(shownIds(window), all);
    QVERIFY(!window->selectGroup(999));
    QCOMPARE(fixture.messages->count(MessageSink::Error), 0);
}

void TestTreeTableWindow::chosenGroupIsKeptOnRefreshUntilItIsGone()
{
    const quint64 added = insertContract(QStringLiteral("Т-врем"), 6);
    QVERIFY(added);
    BaseTreeTableWindow *window = openWindow();
    QVERIFY(window);
    QVERIFY(window->selectGroup(6));
    QCOMPARE(shownIds(window), (QList<quint64>{6, added}));
    QVERIFY(window->selectGroup(added));
    window->initWidget();
    QCOMPARE(window->currentGroupId(), added);
    QCOMPARE(shownIds(window), (QList<quint64>{added}));

    ObjectDataUnit *unit = window->getFieldsHelper()->getDataUnit();
    QVERIFY(unit);
    QVERIFY(objectDataHelper->deleteObject(unit->getDataPurpose(), added).isSuccess());
    window->initWidget();
    QCOMPARE(window->currentGroupId(), 0ULL);
    QVERIFY(shownIds(window).contains(1));
    QVERIFY(!shownIds(window).contains(added));
}

void TestTreeTableWindow::newRecordIsOpenedUnderTheChosenGroup_data()
{
    QTest::addColumn<quint64>("group");
    QTest::addColumn<quint64>("copied");   // 0: a blank record
    QTest::addColumn<quint64>("parent");
    QTest::newRow("blank at the top") << quint64(0) << quint64(0) << quint64(0);
    QTest::newRow("blank under a head contract") << quint64(1) << quint64(0) << quint64(1);
    QTest::newRow("blank under a sub-contract") << quint64(2) << quint64(0) << quint64(2);
    QTest::newRow("copy of a sub-contract") << quint64(4) << quint64(5) << quint64(4);
    QTest::newRow("copy from the top keeps the record's group") << quint64(0) << quint64(3) << quint64(2);
    QTest::newRow("copy of a head contract") << quint64(1) << quint64(1) << quint64(0);
}

void TestTreeTableWindow::newRecordIsOpenedUnderTheChosenGroup()
{
    QFETCH(quint64, group);
    QFETCH(quint64, copied);
    QFETCH(quint64, parent);
    BaseTreeTableWindow *window = openWindow();
    QVERIFY(window);
    QVERIFY(window->selectGroup(group));
    QAction *action = toolBarAction(window, copied ? ObjectWidgetNames::copyAction : ObjectWidgetNames::addAction);
    QVERIFY(action);
    if (copied)
        QVERIFY(window->selectRecord(copied));
    fixture.runner.calls.clear();
    action->trigger();

    // The card is asked for like any other, through the logics.
    const ObjectHelper::ObjectInfo table = WindowTestFixture::table(contracts);
    const ObjectHelper::ObjectInfo record(MetabaseConstants::dictItem, 0);
    QCOMPARE(fixture.runner.calls.size(), 1);
    const RecordingRunner::Call call = fixture.runner.calls.first();
    QCOMPARE(call.operation, QStringLiteral("GET"));
    QCOMPARE(call.object, record);
    QCOMPARE(call.parent, table);
    QCOMPARE(call.values.value(ObjectWidgetNames::uniqueParentWidget).toString(), ObjectWidgetNames::baseTreeTableWindow);
    QVERIFY(call.values.contains(ObjectWidgetConstants::treeItemParentObjectId));
    QCOMPARE(call.values.value(ObjectWidgetConstants::treeItemParentObjectId).toULongLong(), parent);

    auto *card = qobject_cast<BaseItemDialog *>(
        objectGuiHelper->findObjectWidget(record, table, ObjectWidgetNames::baseItemDialog));
    QVERIFY(card);
    if (copied) {
        // A copy carries the copied record's values.
        QCOMPARE(editorOf(card, parentField)->getValue().toULongLong(), parent);
        QCOMPARE(editorOf(card, QStringLiteral("НомерКонтракта"))->getValue(),
                 window->getFieldsHelper()->getDataUnit()->getObjectFieldValue(
                     QStringLiteral("НомерКонтракта"), window->getModel()->rowOfRecord(copied)));
    }
}

void TestTreeTableWindow::storedNewRecordShowsInItsGroup()
{
    BaseTreeTableWindow *window = openWindow();
    QVERIFY(window);
    QVERIFY(window->selectGroup(4));
    QAction *add = toolBarAction(window, ObjectWidgetNames::addAction);
    QVERIFY(add);
    add->trigger();
    const ObjectHelper::ObjectInfo table = WindowTestFixture::table(contracts);
    auto *card = qobject_cast<BaseItemDialog *>(objectGuiHelper->findObjectWidget(
        ObjectHelper::ObjectInfo(MetabaseConstants::dictItem, 0), table, ObjectWidgetNames::baseItemDialog));
    QVERIFY(card);
    // What the record's logic does with the chosen group, done here by hand.
    editorOf(card, parentField)->setValue(QVariant::fromValue<qulonglong>(4));
    editorOf(card, QStringLiteral("НомерКонтракта"))->setValue(QStringLiteral("Т-новый"));
    QVERIFY2(card->save(), qPrintable(card->lastError()));
    const quint64 id = card->getObjectInfo().id;
    QVERIFY(id);
    QCOMPARE(storedGroups().value(id), 4ULL);
    // The window shows it at once, in the table and in the tree, still in the chosen group.
    QCOMPARE(window->currentGroupId(), 4ULL);
    QCOMPARE(shownIds(window), (QList<quint64>{4, 5, id}));
    QVERIFY(window->getGroupTree()->groupWithDescendants(4).contains(id));

    QVERIFY(objectDataHelper->deleteObject(window->getFieldsHelper()->getDataUnit()->getDataPurpose(), id).isSuccess());
}

void TestTreeTableWindow::groupBelowWhichLieFiftyThousandShowsThemAll()
{
    // 50 000 contracts below contract 6: a hundred under it, the rest under those.
    const quint64 last = firstOwnContract + 49999;
    const auto removed = qScopeGuard([] { removeContractsFrom(firstOwnContract); });
    QVERIFY(storeNumberedContracts(firstOwnContract, last,
                                   QStringLiteral("CASE WHEN i < %1 THEN 6 ELSE %2 + i % 100 END")
                                       .arg(firstOwnContract + 100)
                                       .arg(firstOwnContract)));
    BaseTreeTableWindow *window = openWindow();
    QVERIFY(window);
    chooseInTree(window, 6);
    const QList<quint64> shown = shownIds(window);
    QCOMPARE(shown.size(), 50001);
    QCOMPARE(shown.first(), 6ULL);
    QCOMPARE(shown.at(1), firstOwnContract);
    QCOMPARE(shown.last(), last);
    QCOMPARE(window->getFieldsHelper()->lastError(), QString());

    // One of the hundred: itself and the 499 below it.
    chooseInTree(window, firstOwnContract + 7);
    QCOMPARE(shownIds(window).size(), 500);
    QVERIFY(shownIds(window).contains(firstOwnContract + 106));
    chooseInTree(window, 6);
    QCOMPARE(window->getModel()->rowCount(), 50001);
    QCOMPARE(fixture.messages->count(MessageSink::Error), 0);

    const QString folder = TestSupport::buildPath(VN_RENDER_DIR);
    QVERIFY(QDir().mkpath(folder));
    window->getWidget()->resize(1100, 600);
    window->getWidget()->show();
    QApplication::processEvents();
    QVERIFY(window->getWidget()->grab().save(folder + QStringLiteral("/contracts-big-subtree.png"), "PNG"));
}

void TestTreeTableWindow::groupShowsWhatTheTreeHangsBelowItForEachUser_data()
{
    // Below contract 5 (no access rows: every user sees it), each {id, parent, organisation}:
    // a (kuznetsova's organisation) with d (no access rows) and e (petrova's) below it, and
    // b (ivanov's) with c (kuznetsova's) below it.
    QTest::addColumn<QString>("login");
    QTest::addColumn<quint64>("group");
    QTest::addColumn<QList<quint64>>("shown");   // offsets from the first own contract; 5 as it is
    const quint64 a = 0, b = 1, c = 2, d = 3, e = 4;
    QTest::newRow("administrator sees the whole branch") << QStringLiteral("demo") << quint64(5)
                                                         << QList<quint64>{5, a, b, c, d, e};
    QTest::newRow("kuznetsova: not below a record hidden from her")
        << QStringLiteral("kuznetsova") << quint64(5) << QList<quint64>{5, a, d};
    QTest::newRow("kuznetsova: a record under a hidden one is a group of its own")
        << QStringLiteral("kuznetsova") << firstOwnContract + c << QList<quint64>{c};
    QTest::newRow("kuznetsova: a record under one she sees")
        << QStringLiteral("kuznetsova") << firstOwnContract + a << QList<quint64>{a, d};
    QTest::newRow("ivanov: nothing below a record hidden from him")
        << QStringLiteral("ivanov") << quint64(5) << QList<quint64>{5, b};
    QTest::newRow("petrova: records below hidden ones are not in the group")
        << QStringLiteral("petrova") << quint64(5) << QList<quint64>{5};
    QTest::newRow("petrova: a record under a hidden one is a group of its own")
        << QStringLiteral("petrova") << firstOwnContract + e << QList<quint64>{e};
}

void TestTreeTableWindow::groupShowsWhatTheTreeHangsBelowItForEachUser()
{
    QFETCH(QString, login);
    QFETCH(quint64, group);
    QFETCH(QList<quint64>, shown);
    const quint64 a = firstOwnContract, b = a + 1, c = a + 2, d = a + 3, e = a + 4;
    const auto removed = qScopeGuard([this] {
        removeContractsFrom(firstOwnContract);
        QVERIFY(fixture.database.connectUser(QStringLiteral("demo")));
    });
    QVERIFY(storeContracts({{a, 5, 5}, {b, 5, 2}, {c, b, 5}, {d, a, 0}, {e, a, 3}}));
    QVERIFY2(fixture.database.connectUser(login), qPrintable(fixture.database.errorString()));
    BaseTreeTableWindow *window = openWindow();
    QVERIFY(window);
    chooseInTree(window, group);
    QList<quint64> expected;
    for (quint64 id : qAsConst(shown))
        expected << (id == 5 ? 5 : firstOwnContract + id);
    std::sort(expected.begin(), expected.end());
    QCOMPARE(shownIds(window), expected);
    // The table shows what the tree hangs below the group.
    QList<quint64> inTree = window->getGroupTree()->groupWithDescendants(group);
    std::sort(inTree.begin(), inTree.end());
    QCOMPARE(inTree, expected);
    // Each record shows its superior's number as the whole table shows it: when the user may
    // see the superior, the chosen record's own included, and nothing when she may not.
    const QMap<quint64, Superior> whole = superiors(0, false), below = superiors(group, false);
    QCOMPARE(below.keys(), expected);
    for (quint64 id : qAsConst(expected))
        QVERIFY2(below.value(id).text == whole.value(id).text,
                 qPrintable(QStringLiteral("%1: \"%2\", the whole table \"%3\"")
                                .arg(id)
                                .arg(below.value(id).text, whole.value(id).text)));
    QCOMPARE(below.value(group).text.isEmpty(), !whole.contains(below.value(group).id));
    QCOMPARE(fixture.messages->count(MessageSink::Error), 0);
}

void TestTreeTableWindow::circleOfStoredParentsEndsTheWalk()
{
    // p and q name each other as their parent, r hangs below q: the tree shows all three at the
    // top level; the walk down from p ends where the circle comes round.
    const quint64 p = firstOwnContract, q = p + 1, r = p + 2;
    const auto removed = qScopeGuard([] { removeContractsFrom(firstOwnContract); });
    QVERIFY(storeContracts({{p, 0, 0}, {q, p, 0}, {r, q, 0}}));
    QVERIFY(run(QStringLiteral("UPDATE %1 SET %2 = ? WHERE %3 = ?")
                    .arg(contractsTable(), column("ИдентификаторРодительскойЗаписи"), column("Код")),
                {qulonglong(q), qulonglong(p)}));
    BaseTreeTableWindow *window = openWindow();
    QVERIFY(window);
    chooseInTree(window, p);
    QCOMPARE(shownIds(window), (QList<quint64>{p, q, r}));
    chooseInTree(window, r);
    QCOMPARE(shownIds(window), (QList<quint64>{r}));
    QCOMPARE(fixture.messages->count(MessageSink::Error), 0);
}

void TestTreeTableWindow::thousandGroupChoicesKeepStatementsAndMemoryFlat()
{
    // A chain of 100 contracts below contract 6: each group holds another number of records.
    const int chain = 100;
    const auto removed = qScopeGuard([] { removeContractsFrom(firstOwnContract); });
    QVERIFY(storeNumberedContracts(firstOwnContract, firstOwnContract + chain - 1,
                                   QStringLiteral("CASE WHEN i = %1 THEN 6 ELSE i - 1 END").arg(firstOwnContract)));
    QVERIFY(fixture.database.connectUser(QStringLiteral("kuznetsova")));
    const auto asDemo = qScopeGuard([this] { QVERIFY(fixture.database.connectUser(QStringLiteral("demo"))); });
    BaseTreeTableWindow *window = openWindow();
    QVERIFY(window);
    chooseInTree(window, firstOwnContract);
    QCOMPARE(window->getModel()->rowCount(), chain);
    const int statements = preparedStatementCount();
    QVERIFY(statements > 0);
    qint64 memory = 0;
    for (int round = 0; round < 10; ++round) {
        for (int link = chain - 1; link >= 0; --link) {
            chooseInTree(window, firstOwnContract + quint64(link));
            QCOMPARE(window->getModel()->rowCount(), chain - link);
        }
        if (round == 0)
            memory = sessionMemory();
    }
    // A statement or two the session makes now and then (its rights check) may come; one a
    // group would be a hundred.
    QVERIFY2(preparedStatementCount() <= statements + 3,
             qPrintable(QStringLiteral("%1 statements, then %2").arg(statements).arg(preparedStatementCount())));
    const qint64 grown = sessionMemory() - memory;
    QVERIFY2(grown < 1024 * 1024, qPrintable(QStringLiteral("memory grew by %1 bytes over 900 choices").arg(grown)));
    QCOMPARE(fixture.messages->count(MessageSink::Error), 0);
}

// The server goes down under an open contracts window: the window's refresh, a group choice
// (the walk below it) and a record set's refresh each fail saying the connection could not be
// restored, and the tree keeps its groups; once the server is up the same refresh, a group choice
// and the same record set's refresh work.
void TestTreeTableWindow::refreshAndGroupChoiceWorkOnceTheServerIsBack()
{
    if (!TestSupport::isPostgresRun())
        QSKIP("A server to stop: PostgreSQL only");
    TestSupport::OwnCluster cluster;
    QVERIFY2(cluster.server().isValid(), qPrintable(cluster.errorString()));
    // The process's connection goes over to the cluster, with the demo data, and comes back after.
    const auto back = qScopeGuard([this] {
        objectGuiHelper->clearWindows();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY2(fixture.database.moveBack(), qPrintable(fixture.database.errorString()));
        QVERIFY(fixture.database.connectUser(QStringLiteral("demo")));
    });
    QVERIFY2(fixture.database.moveTo(cluster), qPrintable(fixture.database.errorString()));
    QVERIFY(fixture.database.connectUser(QStringLiteral("demo")));

    BaseTreeTableWindow *window = openWindow();
    QVERIFY(window);
    const QList<quint64> all = shownIds(window);
    QVERIFY(all.size() >= 6);
    ObjectDataUnit *records = objectDataHelper->getContentDataUnit(WindowTestFixture::table(contracts),
                                                                   ObjectHelper::ObjectInfo(),
                                                                   ObjectHelper::ObjectInfo(QStringLiteral("test"), ++keys));
    QVERIFY(records);
    const auto dropRecords = qScopeGuard([records] { objectDataHelper->deleteObjectDataUnit(records); });
    QVERIFY2(records->refresh(), qPrintable(records->lastError()));

    const QString notRestored = QStringLiteral("Соединение с базой данных потеряно, восстановить его не удалось: "
                                               "действие не выполнено.");
    QVERIFY2(cluster.stop(), qPrintable(cluster.errorString()));
    fixture.messages->clear();
    window->initWidget();
    QCOMPARE(fixture.messages->count(MessageSink::Error), 1);
    QCOMPARE(fixture.messages->last().hint, notRestored);
    // The tree still offers its groups.
    QVERIFY(window->getGroupTree()->containsGroup(1));
    QVERIFY(window->getGroupTree()->containsGroup(4));
    chooseInTree(window, 1);
    QCOMPARE(fixture.messages->count(MessageSink::Error), 2);
    QCOMPARE(fixture.messages->last().hint, notRestored);
    QVERIFY(!records->refresh());
    QCOMPARE(records->lastError(), notRestored);
    const QString folder = TestSupport::buildPath(VN_RENDER_DIR);
    QVERIFY(QDir().mkpath(folder));
    window->getWidget()->resize(1100, 600);
    window->getWidget()->show();
    QApplication::processEvents();
    QVERIFY(window->getWidget()->grab().save(folder + QStringLiteral("/contracts-server-down.png"), "PNG"));

    QVERIFY2(cluster.start(), qPrintable(cluster.errorString()));
    fixture.messages->clear();
    // The same refresh (of the group chosen last), a group choice, the same set.
    window->initWidget();
    QCOMPARE(shownIds(window), (QList<quint64>{1, 2, 3}));
    chooseInTree(window, 4);
    QCOMPARE(shownIds(window), (QList<quint64>{4, 5}));
    QVERIFY(window->selectGroup(0));
    QCOMPARE(shownIds(window), all);
    QVERIFY2(records->refresh(), qPrintable(records->lastError()));
    QCOMPARE(records->getDataItemsCount(), all.size());
    QCOMPARE(fixture.messages->count(MessageSink::Error), 0);
}

// A move of a record that another connection holds (its row on PostgreSQL, the file's write lock
// on SQLite) waits as long as the settings say, then says the record is busy; nothing moves, and
// the move goes through once the other connection lets go.
void TestTreeTableWindow::moveBehindAnotherConnectionsLockSaysTheRecordIsBusy_data()
{
    QTest::addColumn<QString>("user");
    QTest::newRow("demo") << QStringLiteral("demo");
    QTest::newRow("kuznetsova") << QStringLiteral("kuznetsova");
}

void TestTreeTableWindow::moveBehindAnotherConnectionsLockSaysTheRecordIsBusy()
{
    QFETCH(QString, user);
    QString error;
    const auto restore = qScopeGuard([&] {
        objectGuiHelper->clearWindows();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY2(WindowTestFixture::reopenWithLockTimeLimit(0, error), qPrintable(error));
        QVERIFY(fixture.database.connectUser(QStringLiteral("demo")));
    });
    QVERIFY2(WindowTestFixture::reopenWithLockTimeLimit(1, error), qPrintable(error));
    QVERIFY(fixture.database.connectUser(user));
    BaseTreeTableWindow *window = openWindow();
    QVERIFY(window);

    const MetaObject *table = objectHelper->metaObject(WindowTestFixture::table(contracts));
    QVERIFY(table);
    RecordHolder holder(table, parentField, 5);
    QVERIFY2(holder.isHolding(), qPrintable(holder.errorString()));

    // While it waits the window says so under the wait cursor and is painted meanwhile.
    window->getWidget()->show();
    QApplication::processEvents();
    const QString folder = TestSupport::buildPath(VN_RENDER_DIR);
    QVERIFY(QDir().mkpath(folder));
    LockWaitLook look(window->getWidget(), folder + QStringLiteral("/move-waiting-for-lock-%1.png").arg(user));
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!window->moveRecordsToGroup({5}, 0, error));
    const qint64 waited = timer.elapsed();
    QCOMPARE(look.text, QStringLiteral("Запись сейчас изменяет другой пользователь: сохранение ждёт, пока он закончит "
                                       "(не дольше 1 с)."));
    QVERIFY(look.waitCursor);
    QVERIFY(!look.picture.isEmpty());
    QVERIFY2(look.repaints() > 0, "the window was not painted while the move waited");
    QVERIFY(!QApplication::overrideCursor());
    QVERIFY2(error.endsWith(QStringLiteral("Запись занята: её сейчас изменяет другой пользователь. Повторите действие "
                                           "позже.")),
             qPrintable(error));
    QVERIFY2(waited >= 900 && waited < 8000, qPrintable(QString::number(waited)));
    QVERIFY(!dbUtils->haveTransaction());
    QCOMPARE(storedGroups().value(5), 4ULL);

    QVERIFY(holder.release());
    QVERIFY2(window->moveRecordsToGroup({5}, 0, error), qPrintable(error));
    QCOMPARE(storedGroups().value(5), 0ULL);
    // Back where the demo data has it (under a contract kuznetsova may not see).
    QVERIFY(fixture.database.connectUser(QStringLiteral("demo")));
    QVERIFY2(window->moveRecordsToGroup({5}, 4, error), qPrintable(error));
    QCOMPARE(storedGroups().value(5), 4ULL);
}

// Two users move at the same moment, each move right on its own: another user hangs 6 below 5
// while this one moves 5 below 6. Together they would make a circle; this move waits for the
// other and is then refused, and the tree keeps none.
void TestTreeTableWindow::movesOfTwoUsersAtOnceCloseNoCircle_data()
{
    QTest::addColumn<QString>("user");
    QTest::newRow("demo") << QStringLiteral("demo");
    QTest::newRow("kuznetsova") << QStringLiteral("kuznetsova");
}

void TestTreeTableWindow::movesOfTwoUsersAtOnceCloseNoCircle()
{
    QFETCH(QString, user);
    QString error;
    BaseTreeTableWindow *window = nullptr;
    const auto restore = qScopeGuard([&] {
        QVERIFY(fixture.database.connectUser(QStringLiteral("demo")));
        QVERIFY(window && window->moveRecordsToGroup({6}, 0, error));
    });
    QVERIFY(fixture.database.connectUser(user));
    window = openWindow();
    QVERIFY(window);
    const MetaObject *table = objectHelper->metaObject(WindowTestFixture::table(contracts));
    QVERIFY(table);
    {
        ConcurrentChange other(table, parentField, 6, QVariant::fromValue<qulonglong>(5), 1000);
        QVERIFY2(other.isHolding(), qPrintable(other.errorString()));
        QVERIFY(!window->moveRecordsToGroup({5}, 6, error));
        QVERIFY2(other.committed(), qPrintable(other.errorString()));
    }
    QCOMPARE(error, QStringLiteral("Запись нельзя переместить в саму себя или в подчинённую ей запись"));
    QVERIFY(!dbUtils->haveTransaction());
    const QMap<quint64, quint64> groups = storedGroups();
    QCOMPARE(groups.value(6), 5ULL);
    QCOMPARE(groups.value(5), 4ULL);
}

QTEST_MAIN(TestTreeTableWindow)
#include "tst_treetablewindow.moc"
