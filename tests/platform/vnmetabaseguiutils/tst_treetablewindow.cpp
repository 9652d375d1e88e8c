// Moving records of a tree table (the contract documents of the demo data: 1 > 2 > 3, 4 > 5,
// and 6) to another group: stored through the record services, never under the records
// themselves or anything below them, and asked for with a dialog that offers only the groups
// a move may go to.
#include <QAction>
#include <QApplication>
#include <QItemSelectionModel>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QtTest>

#include "basetreetablewindow.h"
#include "groupselectdialog.h"
#include "metabaseconstants.h"
#include "objectdatahelper.h"
#include "objectdataunit.h"
#include "objectguihelper.h"
#include "objectwidgetnames.h"
#include "recordsetmodel.h"
#include "testsupport.h"
#include "windowtestfixture.h"

namespace {
const QString contracts = QStringLiteral("ДоговорныеДокументы");
const QString parentField = QStringLiteral("ИдентификаторРодительскойЗаписи");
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

private:
    BaseTreeTableWindow *openWindow();
    // Record id -> its group (0 at the top level), as stored.
    QMap<quint64, quint64> storedGroups();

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
    ObjectDataUnit *unit = objectDataHelper->getContentDataUnit(WindowTestFixture::table(contracts),
                                                                ObjectHelper::ObjectInfo(),
                                                                ObjectHelper::ObjectInfo(QStringLiteral("test"), ++keys));
    if (!unit)
        return groups;
    unit->setPrivilegeMode(true);
    if (unit->refresh())
        for (int row = 0; row < unit->getDataItemsCount(); ++row)
            groups.insert(unit->getObjectDataItem(row, 1).id, unit->getObjectFieldValue(parentField, row).toULongLong());
    objectDataHelper->deleteObjectDataUnit(unit);
    return groups;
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
        QTreeWidget *tree = dialog->getTreeWidget();
        topCaption = tree->topLevelItem(0)->text(0);
        // The dialog opens on the group the first record is in: the top level here.
        if (dialog->selectedGroup() != 0)
            offered << 1000;
        for (QTreeWidgetItemIterator it(tree); *it; ++it)
            if (const quint64 id = (*it)->data(0, Qt::UserRole).toULongLong())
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
}

QTEST_MAIN(TestTreeTableWindow)
#include "tst_treetablewindow.moc"
