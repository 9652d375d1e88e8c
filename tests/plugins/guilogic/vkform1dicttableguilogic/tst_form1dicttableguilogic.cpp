// The "Форма1" table window through its GUI logic: the print action and the print preview
// (the second action without a name) are hidden, whatever stands around them; a window open
// already is left alone; other operations open nothing.
#include <QMenu>
#include <QTest>

#include "baseguilogic.h"
#include "baseguilogiccreator.h"
#include "form1dicttableguilogic.h"
#include "pluginloader.h"
#include "tablewindowtest.h"
#include "testsupport.h"

using namespace TableWindowTest;

namespace {
// The table alias that every test here uses to find the plugin's creator and, through openWindow,
// the window that the logic opens.
const QString form1 = QStringLiteral("Форма1");
}

class Form1DictTableGuiLogicTest : public QObject
{
    Q_OBJECT
private:
    // Set up once in initTestCase and torn down once in cleanupTestCase; its loader hands out the
    // plugin creators that the tests look up by alias.
    PluginTestBed bed;

    // Builds a fresh logic from the creator registered for the alias, or returns null when the
    // loader has none; the caller owns the result, so the tests hold it in a QScopedPointer.
    BaseGuiLogic *pluginLogic()
    {
        BaseGuiLogicCreator *creator = bed.loader->guiLogicCreator(MetabaseConstants::dictTable, form1);
        return creator ? creator->create(PluginTestBed::table(form1), tables()) : nullptr;
    }

private slots:
    void initTestCase()
    {
        // VN_REQUIRE_POSTGRES is reached only in a PostgreSQL run; otherwise the bed is set up
        // directly.
        if (TestSupport::isPostgresRun())
            VN_REQUIRE_POSTGRES();
        QVERIFY2(bed.setUp(QStringLiteral("form1dicttableguilogic")), qPrintable(bed.errorString()));
        BaseGuiLogicCreator *creator = bed.loader->guiLogicCreator(MetabaseConstants::dictTable, form1);
        QVERIFY(creator);
        // Comparing the class name shows that the loader gives this alias the plugin's own
        // creator, so the tests below run that plugin's logic.
        QCOMPARE(QLatin1String(creator->metaObject()->className()), QLatin1String("Form1DictTableGuiLogicCreator"));
    }
    void cleanupTestCase() { bed.tearDown(); }
    // Each test closes its windows afterwards, so openWindow in the next test cannot find a window
    // left over from an earlier one.
    void cleanup()
    {
        objectGuiHelper->clearWindows();
        PluginTestBed::closeAllWindows();
    }

    void windowOpensWithoutPrinting()
    {
        BaseTableWindow *window = open(form1);
        QVERIFY(window);
        QVERIFY(window->getWidget()->isVisible());
        // The hidden actions, in tool-bar order: print and the preview, and nothing else.
        QCOMPARE(captions(window, false), (QStringList{QStringLiteral("Печать"), QStringLiteral("Предварительный просмотр")}));
        QCOMPARE(captions(window, true),
                 (QStringList{QStringLiteral("Добавить"), QStringLiteral("Изменить"), QStringLiteral("Копировать"),
                              QStringLiteral("Переместить в группу"), QStringLiteral("Отбор"), QStringLiteral("Снять отбор"),
                              QStringLiteral("Обновить"), QStringLiteral("Удалить")}));
        // The file menu and the records stay as they were.
        QVERIFY(window->getFileMenu() && !window->getFileMenu()->actions().isEmpty());
        // The screenshot is taken only outside PostgreSQL runs; the checks above run either way.
        if (!TestSupport::isPostgresRun())
            QVERIFY(!render(window, QStringLiteral("form1-table.png")).isEmpty());
    }

    // Each row gives the object names of a stubbed tool bar and the places expected hidden. In the
    // first row, print stands at 2 and the unnamed actions at 1, 3 and 4, so 2 and 3 are hidden
    // and 4 stays.
    void printAndTheSecondUnnamedActionAreHidden_data()
    {
        QTest::addColumn<QStringList>("toolBar");
        QTest::addColumn<QStringList>("hidden");   // captions: the places, counted from 1
        const QString print = ObjectWidgetNames::printAction;
        const QString add = ObjectWidgetNames::addAction;
        QTest::newRow("unnamed, print, unnamed, unnamed")
            << QStringList{QString(), print, QString(), QString()} << QStringList{"2", "3"};
        // Print is at 1 and the unnamed actions at 2, 4 and 5; the add action at 3 does not count,
        // so the second unnamed action is place 4.
        QTest::newRow("unnamed actions after print count alike")
            << QStringList{print, QString(), add, QString(), QString()} << QStringList{"1", "4"};
        // With only one unnamed action there is no second one to hide, so only print at 3 goes.
        QTest::newRow("a single unnamed action stays")
            << QStringList{add, QString(), print} << QStringList{"3"};
        QTest::newRow("every print action goes") << QStringList{print, QString(), print} << QStringList{"1", "3"};
        // Neither spelling counts as the print action and no action is unnamed, so the expected
        // hidden list is empty.
        QTest::newRow("names are told apart by case")
            << QStringList{QStringLiteral("PrintAction"), QStringLiteral("printaction"), add} << QStringList();
        QTest::newRow("an empty tool bar") << QStringList() << QStringList();
    }
    // The size check below ensures that each tool-bar action ends up either hidden or visible,
    // with none lost or added.
    void printAndTheSecondUnnamedActionAreHidden()
    {
        QFETCH(QStringList, toolBar);
        QFETCH(QStringList, hidden);
        // The logic gets the row's tool bar before showing, so the window it opens carries exactly
        // those actions.
        WithToolBar<Form1DictTableGuiLogic> logic(form1, toolBar);
        logic.executeOperation(MetabaseConstants::operationShow, {});
        BaseTableWindow *window = openWindow(form1);
        QVERIFY(window);
        QVERIFY(window->getWidget()->isVisible());
        QCOMPARE(captions(window, false), hidden);
        QCOMPARE(captions(window, true).size() + hidden.size(), toolBar.size());
    }

    // The framework reports the window open already: the logic leaves it as it is.
    void showingAnOpenWindowAgainDoesNothing()
    {
        // The window opened by the plugin's own logic is the one that the second show must leave
        // alone.
        BaseTableWindow *window = open(form1);
        QVERIFY(window);
        QAction *print = nullptr;
        for (QAction *action : window->getMainToolBar()->actions())
            if (action->objectName() == ObjectWidgetNames::printAction)
                print = action;
        QVERIFY(print);
        // Making print visible again and hiding the window sets up a state that the logic would
        // change if it acted; the checks below expect both to be unchanged.
        print->setVisible(true);
        window->getWidget()->hide();

        QScopedPointer<BaseGuiLogic> again(pluginLogic());
        QVERIFY(again);
        again->executeOperation(MetabaseConstants::operationShow, {});
        // The same window is expected back; a second logic must not open another one.
        QCOMPARE(openWindow(form1), window);
        QVERIFY(print->isVisible());
        QVERIFY(!window->getWidget()->isVisible());
    }

    // The lower-case spelling is expected not to count as the show operation.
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
        // Neither operation leaves a table window open.
        QVERIFY(!openWindow(form1));
    }
};

QTEST_MAIN(Form1DictTableGuiLogicTest)
#include "tst_form1dicttableguilogic.moc"
