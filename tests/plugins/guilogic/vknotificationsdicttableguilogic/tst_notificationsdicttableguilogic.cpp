// The reminders' table window through its GUI logic: every "addAction" of its tool bar is
// hidden and nothing else; showing the open window again trims and shows it again; other
// operations open nothing.
#include <QTest>

#include "baseguilogic.h"
#include "baseguilogiccreator.h"
#include "notificationsdicttableguilogic.h"
#include "pluginloader.h"
#include "recordsetmodel.h"
#include "tablewindowtest.h"
#include "testsupport.h"

using namespace TableWindowTest;

namespace {
// The alias of the reminders' table, used both to find the creator and to find the window that the
// logic opens.
const QString notifications = QStringLiteral("Уведомления");
}

class NotificationsDictTableGuiLogicTest : public QObject
{
    Q_OBJECT
private:
    // Set up once in initTestCase and torn down in cleanupTestCase; its loader supplies the
    // reminders' creator.
    PluginTestBed bed;

    // Builds a fresh logic for the table, or returns null when the loader has no creator; the
    // caller owns the result.
    BaseGuiLogic *pluginLogic()
    {
        BaseGuiLogicCreator *creator = bed.loader->guiLogicCreator(MetabaseConstants::dictTable, notifications);
        return creator ? creator->create(PluginTestBed::table(notifications), tables()) : nullptr;
    }

private slots:
    void initTestCase()
    {
        if (TestSupport::isPostgresRun())
            VN_REQUIRE_POSTGRES();
        QVERIFY2(bed.setUp(QStringLiteral("notificationsdicttableguilogic")), qPrintable(bed.errorString()));
        BaseGuiLogicCreator *creator = bed.loader->guiLogicCreator(MetabaseConstants::dictTable, notifications);
        QVERIFY(creator);
        QCOMPARE(QLatin1String(creator->metaObject()->className()),
                 QLatin1String("NotificationsDictTableGuiLogicCreator"));
    }
    void cleanupTestCase() { bed.tearDown(); }
    // Each test closes its windows, so openWindow in the next one cannot see an earlier window.
    void cleanup()
    {
        objectGuiHelper->clearWindows();
        PluginTestBed::closeAllWindows();
    }

    void windowOpensWithoutAdding()
    {
        BaseTableWindow *window = open(notifications);
        QVERIFY(window);
        QVERIFY(window->getWidget()->isVisible());
        // Only "Добавить" is hidden; print and the preview stay visible on this table.
        QCOMPARE(captions(window, false), QStringList{QStringLiteral("Добавить")});
        QCOMPARE(captions(window, true),
                 (QStringList{QStringLiteral("Изменить"), QStringLiteral("Копировать"), QStringLiteral("Переместить в группу"),
                              QStringLiteral("Отбор"), QStringLiteral("Снять отбор"), QStringLiteral("Печать"),
                              QStringLiteral("Предварительный просмотр"), QStringLiteral("Обновить"),
                              QStringLiteral("Удалить")}));
        // The reminders are listed as before.
        QVERIFY(window->getModel() && window->getModel()->rowCount() > 0);
        if (!TestSupport::isPostgresRun())
            QVERIFY(!render(window, QStringLiteral("notifications-table.png")).isEmpty());
    }

    // Each row gives a stubbed tool bar's object names and the places expected hidden.
    void everyAddActionIsHidden_data()
    {
        QTest::addColumn<QStringList>("toolBar");
        QTest::addColumn<QStringList>("hidden");   // captions: the places, counted from 1
        const QString add = ObjectWidgetNames::addAction;
        // The add actions at 1 and 3 are hidden; "AddAction" at 4 differs from them in case and
        // stays, as does the unnamed action at 2.
        QTest::newRow("two add actions, one named otherwise in case")
            << QStringList{add, QString(), add, QStringLiteral("AddAction")} << QStringList{"1", "3"};
        // With no add action nothing is hidden, neither print nor the unnamed action.
        QTest::newRow("no add action") << QStringList{ObjectWidgetNames::printAction, QString()} << QStringList();
    }
    void everyAddActionIsHidden()
    {
        QFETCH(QStringList, toolBar);
        QFETCH(QStringList, hidden);
        WithToolBar<NotificationsDictTableGuiLogic> logic(notifications, toolBar);
        logic.executeOperation(MetabaseConstants::operationShow, {});
        BaseTableWindow *window = openWindow(notifications);
        QVERIFY(window);
        QVERIFY(window->getWidget()->isVisible());
        QCOMPARE(captions(window, false), hidden);
        // The visible and hidden counts together must equal the tool bar's size, so no action is
        // lost or added.
        QCOMPARE(captions(window, true).size() + hidden.size(), toolBar.size());
    }

    // The framework reports the window open already: it is trimmed and shown again.
    void showingAnOpenWindowAgainTrimsAndShowsIt()
    {
        // Every action is made visible again and the window is hidden, so the second show must
        // redo both steps to pass.
        BaseTableWindow *window = open(notifications);
        QVERIFY(window);
        for (QAction *action : window->getMainToolBar()->actions())
            action->setVisible(true);
        window->getWidget()->hide();

        QScopedPointer<BaseGuiLogic> again(pluginLogic());
        QVERIFY(again);
        again->executeOperation(MetabaseConstants::operationShow, {});
        // The same window comes back; no second window is opened.
        QCOMPARE(openWindow(notifications), window);
        QVERIFY(window->getWidget()->isVisible());
        // Only the add action is hidden again after the second show.
        QCOMPARE(captions(window, false), QStringList{QStringLiteral("Добавить")});
    }

    // The lower-case spelling is expected not to count as the show operation, so it opens nothing.
    void otherOperationsOpenNothing_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::newRow("GET") << MetabaseConstants::operationGET;
        QTest::newRow("show in lower case") << QStringLiteral("show");
    }
    void otherOperationsOpenNothing()
    {
        QFETCH(QString, operation);
        QScopedPointer<BaseGuiLogic> logic(pluginLogic());
        QVERIFY(logic);
        logic->executeOperation(operation, {});
        // Neither operation leaves a reminders' window open.
        QVERIFY(!openWindow(notifications));
    }
};

QTEST_MAIN(NotificationsDictTableGuiLogicTest)
#include "tst_notificationsdicttableguilogic.moc"
