// The R&D-result table through its GUI logic: the additional filter by right holder narrows the
// table to the results holding a matching holder; opened from a rights-contract card's field
// it lists only "КРТ" results; opened any other way it starts without its stored filter.
#include <QLineEdit>
#include <QMenu>
#include <QToolBar>
#include <QTest>

#include "additionalfiltertest.h"
#include "baseguilogic.h"
#include "baseguilogiccreator.h"
#include "messagerecorder.h"
#include "objectqobjectproperty.h"
#include "pluginloader.h"
#include "tablewindowtest.h"
#include "testsupport.h"

using namespace TableWindowTest;
using namespace AdditionalFilterTest;

namespace {
// The alias of the R&D-result table that every test opens.
const QString results = QStringLiteral("РезультатыНиокр");
// The caption by which the additional-filter action is found on the tool bar and counted.
const QString filterCaption = QStringLiteral("Выбор дополнительного фильтра");
// The holder field, used both as the filter row's field and as a column of the holders table.
const QString holder = QStringLiteral("Правообладатель");

// Opens the table as a link field of a card of that table opens it to pick a record.
BaseTableWindow *openFromField(QLineEdit *lineEdit)
{
    // The line edit goes in as the lineEdit property, which is how the logic is told that a field
    // opened the table; the property list is owned here and deleted after the call.
    QList<ObjectProperty *> properties{new ObjectQObjectProperty(ObjectWidgetNames::lineEdit, lineEdit)};
    objectGuiHelper->executeOperation(PluginTestBed::table(results), tables(), MetabaseConstants::operationGET,
                                      properties);
    qDeleteAll(properties);
    // Returns the window that GET left open, or null when none is open.
    return openWindow(results);
}
} // namespace

class NiokrDictTableGuiLogicTest : public QObject
{
    Q_OBJECT
private:
    PluginTestBed bed;

    // Runs the additional filter with the user's rows; false when no dialog came up.
    bool filter(BaseTableWindow *window, const QList<Row> &rows, bool accept = true)
    {
        // Without the action nothing is triggered and false is returned.
        QAction *action = actionByText(window->getMainToolBar()->actions(), filterCaption);
        if (!action)
            return false;
        bool seen = false;
        // The answer is prepared before the trigger so the dialog is answered while trigger runs;
        // seen records whether the dialog came up.
        answerFilterDialog(rows, accept, &seen);
        action->trigger();
        return seen;
    }

private slots:
    void initTestCase()
    {
        if (TestSupport::isPostgresRun())
            VN_REQUIRE_POSTGRES();
        QVERIFY2(bed.setUp(QStringLiteral("niokrdicttableguilogic")), qPrintable(bed.errorString()));
        BaseGuiLogicCreator *creator = bed.loader->guiLogicCreator(MetabaseConstants::dictTable, results);
        QVERIFY(creator);
        QCOMPARE(QLatin1String(creator->metaObject()->className()), QLatin1String("NiokrDictTableGuiLogicCreator"));
        // Result 2 names "КБ Орион" in two rows.
        QVERIFY(PluginTestBed::insert(QStringLiteral("ПравообладательРезультатыНИОКР"),
                                      {{QStringLiteral("Ссылка"), 2}, {holder, 3}}));
    }
    void cleanupTestCase() { bed.tearDown(); }
    void cleanup()
    {
        objectGuiHelper->clearWindows();
        PluginTestBed::closeAllWindows();
        bed.recorder->clear();
    }

    void actionStandsBeforeTheFilter()
    {
        BaseTableWindow *window = open(results);
        QVERIFY(window);
        const QStringList bar = visibleCaptions(window->getMainToolBar()->actions());
        QVERIFY(bar.contains(filterCaption));
        // The filter action must stand directly before "Отбор" among the visible actions.
        QCOMPARE(bar.at(bar.indexOf(filterCaption) + 1), QStringLiteral("Отбор"));
        if (!TestSupport::isPostgresRun())
            QVERIFY(!render(window, QStringLiteral("niokr-table.png")).isEmpty());
    }

    // Each row gives the typed holder text, the exact condition expected, and the codes then
    // listed. Codes follow the matching holder rows with duplicates kept, as in "IN (2,3,2)"; when
    // nothing matches, "IN (0)" lists no record.
    void holderFilterNarrowsTheTable_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("condition");
        QTest::addColumn<QList<quint64>>("rows");

        QTest::newRow("a holder of two results, one of them twice")
            << "Орион" << "РезультатыНиокр.Код IN (2,3,2)" << QList<quint64>{2, 3};
        QTest::newRow("a holder of one result") << "Прибор" << "РезультатыНиокр.Код IN (1)" << QList<quint64>{1};
        QTest::newRow("no holder matches") << "Нет такого" << "РезультатыНиокр.Код IN (0)" << QList<quint64>();
        // The typed quote is matched as part of the holder text, so no holder matches and the
        // condition is "IN (0)".
        QTest::newRow("a quote in the typed text stays a value")
            << "Орион' OR '1'='1" << "РезультатыНиокр.Код IN (0)" << QList<quint64>();
    }
    void holderFilterNarrowsTheTable()
    {
        QFETCH(QString, typed);
        QFETCH(QString, condition);
        QFETCH(QList<quint64>, rows);

        BaseTableWindow *window = open(results);
        QVERIFY(window);
        // Unfiltered, the table lists results 1 to 3.
        QCOMPARE(listed(window), (QList<quint64>{1, 2, 3}));
        QVERIFY(filter(window, {{holder, SelectFilterDialog::Contains, typed}}));
        QCOMPARE(customCondition(window), condition);
        QCOMPARE(listed(window), rows);
        // A filter run records no message.
        QCOMPARE(bed.recorder->count(), 0);
    }

    // A right holder of more results than a list of codes takes: the database finds them itself
    // and the window lists them all.
    void aHolderOfMoreThanTenThousandResults()
    {
        const quint64 first = 3000001, count = 10050;
        // The stored results run from first to first + count - 1, which is what the first and last
        // listed codes are checked against.
        const HolderOfMany many(first, count, false);
        QVERIFY(many.isStored());

        BaseTableWindow *window = open(results);
        QVERIFY(window);
        QVERIFY(filter(window, {{holder, SelectFilterDialog::Contains, QStringLiteral("Держатель многих")}}));
        // On failure the first 200 characters of the condition are printed.
        QVERIFY2(customCondition(window).startsWith(QStringLiteral("РезультатыНиокр.Код IN (SELECT ")),
                 qPrintable(customCondition(window).left(200)));
        const QList<quint64> shown = listed(window);
        QCOMPARE(quint64(shown.size()), count);
        QCOMPARE(shown.first(), first);
        QCOMPARE(shown.last(), first + count - 1);
        QCOMPARE(bed.recorder->count(), 0);
    }

    void cancelOrNoConditionLeavesAllRows()
    {
        BaseTableWindow *window = open(results);
        QVERIFY(window);
        // Cancelling the dialog leaves no condition and all three rows.
        QVERIFY(filter(window, {{holder, SelectFilterDialog::Contains, QStringLiteral("Орион")}}, false));
        QCOMPARE(customCondition(window), QString());
        QCOMPARE(listed(window), (QList<quint64>{1, 2, 3}));
        // Accepted without a condition: an empty condition, every row.
        QVERIFY(filter(window, {{holder, SelectFilterDialog::Contains, QStringLiteral("Орион")}}));
        QCOMPARE(listed(window), (QList<quint64>{2, 3}));
        // Accepting with no rows clears the earlier holder condition and brings all three rows
        // back.
        QVERIFY(filter(window, {}));
        QCOMPARE(customCondition(window), QString());
        QCOMPARE(listed(window), (QList<quint64>{1, 2, 3}));
    }

    void openedFromAField_data()
    {
        QTest::addColumn<QString>("cardTable");   // empty: a field of no card
        QTest::addColumn<QList<quint64>>("rows");
        QTest::addColumn<bool>("storedFilterKept");
        QTest::newRow("a rights-contract card lists only КРТ")
            << "ДоговорыОРаспоряженииПравом" << QList<quint64>{1, 2} << true;
        QTest::newRow("another card drops the stored filter") << "Форма1" << QList<quint64>{1, 2, 3} << false;
    }
    // A filter is stored for the table's key first, then the table is opened through a field; the
    // data row decides what is listed and whether the stored filter survives.
    void openedFromAField()
    {
        QFETCH(QString, cardTable);
        QFETCH(QList<quint64>, rows);
        QFETCH(bool, storedFilterKept);

        // A filter stored for the window beforehand.
        BaseTableWindow *first = open(results);
        QVERIFY(first);
        // The first window is opened only to read the filter key and the offered fields, and is
        // closed before the field opens the table again.
        const QString key = first->getFieldsHelper()->getFiltersSetting();
        const QList<FieldInfo> offered = first->getFieldsHelper()->getFilterFields();
        PluginTestBed::closeWindow(first);
        objectGuiHelper->clearWindows();
        // The stored condition matches every non-null name, so it narrows nothing but still counts
        // as a stored filter.
        SelectFilterDialog::storeFilter(key, {{QStringLiteral("НаименованиеОбъекта"), QStringLiteral("(@filterfield@ ILIKE '%%')")}});

        QLineEdit lineEdit;
        // The property names the card table that the field belongs to, which decides how the logic
        // opens the table.
        lineEdit.setProperty("tableMetaAlias", cardTable);
        BaseTableWindow *window = openFromField(&lineEdit);
        QVERIFY(window);
        QCOMPARE(listed(window), rows);
        bool stored = false;
        // stored becomes true as soon as any offered field has a valid value in the stored filter.
        for (const FieldInfo &field : SelectFilterDialog::getFilter(key, offered))
            stored = stored || field.value.isValid();
        QCOMPARE(stored, storedFilterKept);
        // The stored filter is removed so later tests start without it.
        SelectFilterDialog::removeFilter(key, false);
    }

    void openingAgainDropsTheFilterWithoutASecondAction()
    {
        BaseTableWindow *window = open(results);
        QVERIFY(window);
        const QString key = window->getFieldsHelper()->getFiltersSetting();
        SelectFilterDialog::storeFilter(key, {{QStringLiteral("ВидОбъекта"), QStringLiteral("(@filterfield@ = 'КРТ')")}});
        window->getFieldsHelper()->refresh();
        // The stored filter keeps only "КРТ" results, so 1 and 2 are listed.
        QCOMPARE(listed(window), (QList<quint64>{1, 2}));
        // "SHOW" reaches a logic while its window is open already.
        BaseGuiLogicCreator *creator = bed.loader->guiLogicCreator(MetabaseConstants::dictTable, results);
        QScopedPointer<BaseGuiLogic> again(creator->create(PluginTestBed::table(results), tables()));
        again->executeOperation(MetabaseConstants::operationShow, {});
        QCOMPARE(openWindow(results), window);
        // A show on the open window drops the stored filter, so all three results are listed
        // again, and the filter action is not added a second time.
        QCOMPARE(listed(window), (QList<quint64>{1, 2, 3}));
        QCOMPARE(visibleCaptions(window->getMainToolBar()->actions()).count(filterCaption), 1);
    }

    void otherOperationsOpenNothing()
    {
        BaseGuiLogicCreator *creator = bed.loader->guiLogicCreator(MetabaseConstants::dictTable, results);
        QScopedPointer<BaseGuiLogic> logic(creator->create(PluginTestBed::table(results), tables()));
        logic->executeOperation(MetabaseConstants::operationGET, {});
        // GET without a field opens no window.
        QVERIFY(!openWindow(results));
    }
};

QTEST_MAIN(NiokrDictTableGuiLogicTest)
#include "tst_niokrdicttableguilogic.moc"
