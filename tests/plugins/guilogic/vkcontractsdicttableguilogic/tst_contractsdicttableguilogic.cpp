// The contracts tree table through its GUI logic: no copying or moving between groups, and an
// additional filter by the right holder of the contracts' R&D results (the contracts those
// results name), by customer or by head executor (either of the two).
#include <QRegularExpression>
#include <QToolBar>
#include <QTest>

#include "additionalfiltertest.h"
#include "baseguilogic.h"
#include "baseguilogiccreator.h"
#include "basetreetablewindow.h"
#include "messagerecorder.h"
#include "pluginloader.h"
#include "tablewindowtest.h"
#include "testsupport.h"

using namespace TableWindowTest;
using namespace AdditionalFilterTest;

namespace {
const QString contracts = QStringLiteral("ДоговорныеДокументы");
const QString filterCaption = QStringLiteral("Выбор дополнительного фильтра");
const QString holder = QStringLiteral("Правообладатель");
const QString customer = QStringLiteral("Заказчик");
const QString headExecutor = QStringLiteral("ГоловнойИсполнительСокращенноеНаименование");

BaseTreeTableWindow *openContracts()
{
    const ObjectInfo table = PluginTestBed::table(contracts);
    objectGuiHelper->executeOperation(table, tables(), MetabaseConstants::operationGET, {});
    return qobject_cast<BaseTreeTableWindow *>(
        objectGuiHelper->findObjectWidget(table, tables(), ObjectWidgetNames::baseTreeTableWindow));
}
} // namespace

Q_DECLARE_METATYPE(QList<Row>)

class ContractsDictTableGuiLogicTest : public QObject
{
    Q_OBJECT
private:
    PluginTestBed bed;

private slots:
    void initTestCase()
    {
        if (TestSupport::isPostgresRun())
            VN_REQUIRE_POSTGRES();
        QVERIFY2(bed.setUp(QStringLiteral("contractsdicttableguilogic")), qPrintable(bed.errorString()));
        BaseGuiLogicCreator *creator = bed.loader->guiLogicCreator(MetabaseConstants::dictTable, contracts);
        QVERIFY(creator);
        QCOMPARE(QLatin1String(creator->metaObject()->className()), QLatin1String("ContractsDictTableGuiLogicCreator"));
    }
    void cleanupTestCase() { bed.tearDown(); }
    void cleanup()
    {
        objectGuiHelper->clearWindows();
        PluginTestBed::closeAllWindows();
        bed.recorder->clear();
    }

    void toolBarIsTrimmed()
    {
        BaseTreeTableWindow *window = openContracts();
        QVERIFY(window);
        const QStringList bar = visibleCaptions(window->getMainToolBar()->actions());
        QVERIFY(!bar.contains(QStringLiteral("Копировать")));
        QVERIFY(!bar.contains(QStringLiteral("Переместить в группу")));
        QVERIFY(bar.contains(filterCaption));
        QCOMPARE(bar.at(bar.indexOf(filterCaption) + 1), QStringLiteral("Отбор"));
        if (!TestSupport::isPostgresRun())
            QVERIFY(!render(window, QStringLiteral("contracts-table.png")).isEmpty());
    }

    void additionalFilter_data()
    {
        QTest::addColumn<QList<Row>>("rows");
        QTest::addColumn<QString>("pattern");   // the window's condition
        QTest::addColumn<QList<quint64>>("listed");

        const auto contains = SelectFilterDialog::Contains;
        const QString customerPart = QStringLiteral("\\(ДоговорныеДокументы\\.Заказчик\\.\\S+ ILIKE '%Минобрнауки%'\\)");
        const QString executorPart =
            QStringLiteral("\\(ДоговорныеДокументы\\.ГоловнойИсполнительСокращенноеНаименование\\.\\S+ ILIKE '%Орион%'\\)");
        // "КБ Орион" holds results 2 and 3, which name contracts 2 and 4.
        QTest::newRow("right holder: the contracts of its results")
            << QList<Row>{{holder, contains, QStringLiteral("Орион")}}
            << QStringLiteral("^ДоговорныеДокументы\\.Код IN \\(2,4\\)$") << QList<quint64>{2, 4};
        QTest::newRow("customer or head executor")
            << QList<Row>{{customer, contains, QStringLiteral("Минобрнауки")},
                          {headExecutor, contains, QStringLiteral("Орион")}}
            << QStringLiteral("^\\(%1 OR %2\\)$").arg(customerPart, executorPart) << QList<quint64>{1, 2, 4};
        QTest::newRow("right holder and customer")
            << QList<Row>{{holder, contains, QStringLiteral("Орион")}, {customer, contains, QStringLiteral("Минобрнауки")}}
            << QStringLiteral("^ДоговорныеДокументы\\.Код IN \\(2,4\\) AND \\(%1\\)$").arg(customerPart)
            << QList<quint64>{4};
        QTest::newRow("a right holder nobody has")
            << QList<Row>{{holder, contains, QStringLiteral("Нет такого")}}
            << QStringLiteral("^ДоговорныеДокументы\\.Код IN \\(0\\)$") << QList<quint64>();
        QTest::newRow("a quote in the typed text stays a value")
            << QList<Row>{{customer, contains, QStringLiteral("x' OR '1'='1")}} << QStringLiteral("^\\(.*\\)$")
            << QList<quint64>();
    }
    void additionalFilter()
    {
        QFETCH(QList<Row>, rows);
        QFETCH(QString, pattern);
        QFETCH(QList<quint64>, listed);

        BaseTreeTableWindow *window = openContracts();
        QVERIFY(window);
        QCOMPARE(AdditionalFilterTest::listed(window), (QList<quint64>{1, 2, 3, 4, 5, 6}));
        QAction *action = actionByText(window->getMainToolBar()->actions(), filterCaption);
        QVERIFY(action);
        bool seen = false;
        answerFilterDialog(rows, true, &seen);
        action->trigger();
        QVERIFY(seen);
        const QString condition = customCondition(window);
        QVERIFY2(QRegularExpression(pattern).match(condition).hasMatch(), qPrintable(condition));
        QCOMPARE(AdditionalFilterTest::listed(window), listed);
        QCOMPARE(bed.recorder->count(), 0);
    }

    void cancelChangesNothing()
    {
        BaseTreeTableWindow *window = openContracts();
        QVERIFY(window);
        bool seen = false;
        answerFilterDialog({{customer, SelectFilterDialog::Contains, QStringLiteral("Минобрнауки")}}, false, &seen);
        actionByText(window->getMainToolBar()->actions(), filterCaption)->trigger();
        QVERIFY(seen);
        QCOMPARE(customCondition(window), QString());
        QCOMPARE(AdditionalFilterTest::listed(window), (QList<quint64>{1, 2, 3, 4, 5, 6}));
    }

    void anOpenWindowIsLeftAlone()
    {
        BaseTreeTableWindow *window = openContracts();
        QVERIFY(window);
        BaseGuiLogicCreator *creator = bed.loader->guiLogicCreator(MetabaseConstants::dictTable, contracts);
        QScopedPointer<BaseGuiLogic> again(creator->create(PluginTestBed::table(contracts), tables()));
        again->executeOperation(MetabaseConstants::operationShow, {});
        QCOMPARE(visibleCaptions(window->getMainToolBar()->actions()).count(filterCaption), 1);
        // Other operations open nothing.
        PluginTestBed::closeWindow(window);
        objectGuiHelper->clearWindows();
        again->executeOperation(MetabaseConstants::operationGET, {});
        QVERIFY(!objectGuiHelper->findObjectWidget(PluginTestBed::table(contracts), tables(),
                                                   ObjectWidgetNames::baseTreeTableWindow));
    }
};

QTEST_MAIN(ContractsDictTableGuiLogicTest)
#include "tst_contractsdicttableguilogic.moc"
