// The contracts tree table through its GUI logic: no copying or moving between groups, and an
// additional filter by the right holder of the contracts' R&D results (the contracts those
// results name), by customer or by head executor (either of the two).
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QToolBar>
#include <QTest>

#include "additionalfiltertest.h"
#include "baseguilogic.h"
#include "baseguilogiccreator.h"
#include "basetreetablewindow.h"
#include "messagerecorder.h"
#include "metaobject.h"
#include "objectdatahelper.h"
#include "objectdataunit.h"
#include "objecthelper.h"
#include "pluginloader.h"
#include "storednames.h"
#include "tablewindowtest.h"
#include "testsupport.h"

using namespace TableWindowTest;
using namespace AdditionalFilterTest;

namespace {
// The table's alias, used to open the window and to find the plugin's creator; the expected
// conditions also begin with it as the table's name.
const QString contracts = QStringLiteral("ДоговорныеДокументы");
// The tests find the filter action by this caption, so a changed caption leaves actionByText with
// nothing to find.
const QString filterCaption = QStringLiteral("Выбор дополнительного фильтра");
// The field names here and below go into the dialog answers as the field of each Row; the head
// executor's name also shows up in the expected condition.
const QString holder = QStringLiteral("Правообладатель");
const QString customer = QStringLiteral("Заказчик");
const QString headExecutor = QStringLiteral("ГоловнойИсполнительСокращенноеНаименование");

// Like TableWindowTest::open, but the window is looked up under the tree table window's name, and
// the result is cast to BaseTreeTableWindow.
BaseTreeTableWindow *openContracts()
{
    const ObjectInfo table = PluginTestBed::table(contracts);
    // A "GET" on the table opens the window, as the client does; if nothing is registered under
    // that name, the cast below gives null.
    objectGuiHelper->executeOperation(table, tables(), MetabaseConstants::operationGET, {});
    return qobject_cast<BaseTreeTableWindow *>(
        objectGuiHelper->findObjectWidget(table, tables(), ObjectWidgetNames::baseTreeTableWindow));
}

// The window's condition for a right holder whose name contains the text, where its contracts
// are more than a list of codes takes.
QString holderPattern(const QString &text)
{
    // Dots and parentheses are escaped for QRegularExpression, and \S+ accepts whatever field of
    // the right holder the window compares. The text goes in unescaped, so it must hold no regex
    // characters. In "'%%1%'" only %1 is replaced: "Орион" gives '%Орион%'.
    return QStringLiteral("ДоговорныеДокументы\\.Код IN \\(SELECT РезультатыНиокр\\.НомерДоговора FROM РезультатыНиокр "
                          "WHERE РезультатыНиокр\\.Код IN \\(SELECT ПравообладательРезультатыНИОКР\\.Ссылка FROM "
                          "ПравообладательРезультатыНИОКР WHERE \\(ПравообладательРезультатыНИОКР\\.Правообладатель\\.\\S+ "
                          "ILIKE '%%1%'\\)\\)\\)")
        .arg(text);
}

// The rows of a table the connected user may see, each with the values of the fields.
QList<QVariantList> visibleRows(const QString &alias, const QString &type, const QString &types,
                                const QStringList &fields, const QString &condition = QString())
{
    // Stays empty when no data unit can be had or the refresh fails.
    QList<QVariantList> rows;
    const ObjectInfo table = objectHelper->getObjectByAlias(alias, ObjectInfo(type, 0), ObjectInfo(types, 0));
    // A content unit over the table with no parent object. Its rows come from the refresh below,
    // so they are the rows the connected user sees.
    ObjectDataUnit *unit = objectDataHelper->getContentDataUnit(table, ObjectInfo(), ObjectInfo(QStringLiteral("test"), 0));
    if (!unit)
        return rows;
    // The condition is the only filter passed, and an empty one becomes an empty list. If the
    // refresh fails, no rows are read.
    if (unit->refresh(condition.isEmpty() ? QStringList() : QStringList{condition}))
        for (int row = 0; row < unit->getDataItemsCount(); ++row) {
            // One list per row, with values in the order of fields.
            QVariantList values;
            for (const QString &f : fields)
                values << unit->getObjectFieldValue(f, row);
            rows << values;
        }
    // The unit is deleted whether or not the refresh succeeded; only a null unit returns earlier.
    objectDataHelper->deleteObjectDataUnit(unit);
    return rows;
}

// The contracts the results name whose right holder's name contains the text, found record set
// by record set as the connected user sees each: the matching right-holder rows, their results,
// the contracts those name.
QList<quint64> contractsOfHolder(const QString &text)
{
    // The codes of the R&D results whose right-holder rows match. A set, so a result with several
    // matching holders counts once.
    QSet<quint64> results;
    // The same "ILIKE '%text%'" shape as the window's condition, here on the holder's
    // Наименование.
    for (const QVariantList &r : visibleRows(QStringLiteral("ПравообладательРезультатыНИОКР"), MetabaseConstants::partTable,
                                             MetabaseConstants::partTables, {QStringLiteral("Ссылка")},
                                             QStringLiteral("ПравообладательРезультатыНИОКР.Правообладатель.Наименование "
                                                            "ILIKE '%%1%'").arg(text)))
        results.insert(r.at(0).toULongLong());
    // The contract codes those results name. A result with a null contract is skipped, which keeps
    // code 0 out of the set.
    QSet<quint64> named;
    // Every result the user sees is read, then filtered in memory against the first set.
    for (const QVariantList &r : visibleRows(QStringLiteral("РезультатыНиокр"), MetabaseConstants::dictTable,
                                             MetabaseConstants::dictTables,
                                             {QStringLiteral("Код"), QStringLiteral("НомерДоговора")}))
        if (results.contains(r.at(0).toULongLong()) && !r.at(1).isNull())
            named.insert(r.at(1).toULongLong());
    // Only contracts the user sees are kept, so a result naming a contract hidden from this user
    // adds nothing to the expected list.
    QList<quint64> shown;
    for (const QVariantList &r : visibleRows(contracts, MetabaseConstants::dictTable, MetabaseConstants::dictTables,
                                             {QStringLiteral("Код")}))
        if (named.contains(r.at(0).toULongLong()))
            shown << r.at(0).toULongLong();
    // Sorted ascending so the list can be compared element by element with the window's.
    std::sort(shown.begin(), shown.end());
    return shown;
}

// Filters the open window by the right holder's name, as the user does.
bool filterByHolder(BaseTreeTableWindow *window, const QString &text)
{
    // False when the tool bar has no action with the filter's caption.
    QAction *action = actionByText(window->getMainToolBar()->actions(), filterCaption);
    if (!action)
        return false;
    bool seen = false;
    // The answer is queued before the trigger because the dialog comes up during it; seen records
    // that it did.
    answerFilterDialog({{holder, SelectFilterDialog::Contains, text}}, true, &seen);
    action->trigger();
    // Tells only that the dialog appeared, not what the window listed afterwards.
    return seen;
}
} // namespace

// Needed so QList<Row> can serve as a QTest data column.
Q_DECLARE_METATYPE(QList<Row>)

class ContractsDictTableGuiLogicTest : public QObject
{
    Q_OBJECT
private:
    // Gives the loader, the message recorder and the demo connection used throughout.
    PluginTestBed bed;

private slots:
    void initTestCase()
    {
        if (TestSupport::isPostgresRun())
            VN_REQUIRE_POSTGRES();
        // The test bed is set up under this test's name; on failure its error string is printed.
        QVERIFY2(bed.setUp(QStringLiteral("contractsdicttableguilogic")), qPrintable(bed.errorString()));
        // The loader must hand out the plugin's own creator for the contracts table, checked by
        // class name.
        BaseGuiLogicCreator *creator = bed.loader->guiLogicCreator(MetabaseConstants::dictTable, contracts);
        QVERIFY(creator);
        QCOMPARE(QLatin1String(creator->metaObject()->className()), QLatin1String("ContractsDictTableGuiLogicCreator"));
    }
    void cleanupTestCase() { bed.tearDown(); }
    // Runs after each test: open windows are cleared and closed, and recorded messages are
    // dropped, so each "count() == 0" covers one test only.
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
        // Only visible actions count, since trimmed actions stay in the bar hidden.
        const QStringList bar = visibleCaptions(window->getMainToolBar()->actions());
        QVERIFY(!bar.contains(QStringLiteral("Копировать")));
        QVERIFY(!bar.contains(QStringLiteral("Переместить в группу")));
        QVERIFY(bar.contains(filterCaption));
        // The filter action stands directly before "Отбор" in the visible order.
        QCOMPARE(bar.at(bar.indexOf(filterCaption) + 1), QStringLiteral("Отбор"));
        // A picture is saved only outside Postgres runs.
        if (!TestSupport::isPostgresRun())
            QVERIFY(!render(window, QStringLiteral("contracts-table.png")).isEmpty());
    }

    void additionalFilter_data()
    {
        QTest::addColumn<QList<Row>>("rows");
        QTest::addColumn<QString>("pattern");   // the window's condition
        QTest::addColumn<QList<quint64>>("listed");

        // Every row below compares with Contains.
        const auto contains = SelectFilterDialog::Contains;
        // Parts of the expected condition: each field's comparison in its own parentheses.
        const QString customerPart = QStringLiteral("\\(ДоговорныеДокументы\\.Заказчик\\.\\S+ ILIKE '%Минобрнауки%'\\)");
        const QString executorPart =
            QStringLiteral("\\(ДоговорныеДокументы\\.ГоловнойИсполнительСокращенноеНаименование\\.\\S+ ILIKE '%Орион%'\\)");
        // "КБ Орион" holds results 2 and 3, which name contracts 2 and 4.
        QTest::newRow("right holder: the contracts of its results")
            << QList<Row>{{holder, contains, QStringLiteral("Орион")}}
            << QStringLiteral("^ДоговорныеДокументы\\.Код IN \\(2,4\\)$") << QList<quint64>{2, 4};
        // Two non-holder rows are joined with OR inside one pair of parentheses, so either match
        // lists a contract.
        QTest::newRow("customer or head executor")
            << QList<Row>{{customer, contains, QStringLiteral("Минобрнауки")},
                          {headExecutor, contains, QStringLiteral("Орион")}}
            << QStringLiteral("^\\(%1 OR %2\\)$").arg(customerPart, executorPart) << QList<quint64>{1, 2, 4};
        // The holder part becomes a code list joined by AND to the rest. Of contracts 2 and 4,
        // only 4 matches the customer.
        QTest::newRow("right holder and customer")
            << QList<Row>{{holder, contains, QStringLiteral("Орион")}, {customer, contains, QStringLiteral("Минобрнауки")}}
            << QStringLiteral("^ДоговорныеДокументы\\.Код IN \\(2,4\\) AND \\(%1\\)$").arg(customerPart)
            << QList<quint64>{4};
        // No matching holder gives the list "(0)", which lists no contract.
        QTest::newRow("a right holder nobody has")
            << QList<Row>{{holder, contains, QStringLiteral("Нет такого")}}
            << QStringLiteral("^ДоговорныеДокументы\\.Код IN \\(0\\)$") << QList<quint64>();
        // The condition stays one parenthesised expression and lists nothing, so the quote in the
        // text did not widen the selection.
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
        // Starting from all six contracts shows what the filter removed.
        QCOMPARE(AdditionalFilterTest::listed(window), (QList<quint64>{1, 2, 3, 4, 5, 6}));
        QAction *action = actionByText(window->getMainToolBar()->actions(), filterCaption);
        QVERIFY(action);
        bool seen = false;
        // true accepts the dialog with these rows; cancelChangesNothing passes false.
        answerFilterDialog(rows, true, &seen);
        action->trigger();
        QVERIFY(seen);
        const QString condition = customCondition(window);
        // The pattern is anchored, and the actual condition is printed on failure.
        QVERIFY2(QRegularExpression(pattern).match(condition).hasMatch(), qPrintable(condition));
        QCOMPARE(AdditionalFilterTest::listed(window), listed);
        // No message may have been recorded during the filter.
        QCOMPARE(bed.recorder->count(), 0);
    }

    void rightHolderListsWhatEachUserMaySee_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("text");
        // Two logins times three texts make six rows: a name, a single letter and a text no holder
        // has.
        for (const QString &login : {QStringLiteral("demo"), QStringLiteral("kuznetsova")})
            for (const QString &text : {QStringLiteral("Орион"), QStringLiteral("а"), QStringLiteral("Нет такого")})
                QTest::addRow("%s, \"%s\"", qPrintable(login), qPrintable(text)) << login << text;
    }
    void rightHolderListsWhatEachUserMaySee()
    {
        QFETCH(QString, login);
        QFETCH(QString, text);
        // The guard reconnects "demo" when the test ends, even when a QVERIFY returns early, so
        // later tests run as demo.
        const auto back = qScopeGuard([this] { QVERIFY(bed.demo.connectUser(QStringLiteral("demo"))); });
        QVERIFY2(bed.demo.connectUser(login), qPrintable(bed.demo.errorString()));
        BaseTreeTableWindow *window = openContracts();
        QVERIFY(window);
        QVERIFY(filterByHolder(window, text));
        // The expected list is built under the same login, record set by record set, so the window
        // must agree with what this user may see.
        QCOMPARE(AdditionalFilterTest::listed(window), contractsOfHolder(text));
        QCOMPARE(bed.recorder->count(), 0);
    }

    void rightHolderOfMoreThanTenThousandContracts()
    {
        // A right holder of 10 050 results, each of a contract of its own: more than a list of
        // codes takes, so the database finds them itself, and the window lists them all; another
        // right holder is listed by its codes again.
        const quint64 first = 2000001, count = 10050;
        const AdditionalFilterTest::HolderOfMany holder(first, count, true);
        // Without the stored rows the counts below would mean nothing.
        QVERIFY(holder.isStored());

        BaseTreeTableWindow *window = openContracts();
        QVERIFY(window);
        QVERIFY(filterByHolder(window, QStringLiteral("Держатель многих")));
        const QList<quint64> listed = AdditionalFilterTest::listed(window);
        // All 10 050 contracts are listed, not a truncated part.
        QCOMPARE(quint64(listed.size()), count);
        QCOMPARE(listed.first(), first);
        QCOMPARE(listed.last(), first + count - 1);
        if (!TestSupport::isPostgresRun())
            QVERIFY(!render(window, QStringLiteral("contracts-of-a-right-holder.png")).isEmpty());
        const QString condition = customCondition(window);
        // The whole condition must be the subquery form, not a list of codes; only its first 300
        // characters are printed on failure.
        QVERIFY2(QRegularExpression(QStringLiteral("^%1$").arg(holderPattern(QStringLiteral("Держатель многих"))))
                     .match(condition).hasMatch(),
                 qPrintable(condition.left(300)));
        // Filtering the same window again by a holder of few contracts goes back to a code list,
        // so the subquery form does not stick.
        QVERIFY(filterByHolder(window, QStringLiteral("Орион")));
        QCOMPARE(AdditionalFilterTest::listed(window), (QList<quint64>{2, 4}));
        QCOMPARE(customCondition(window), QStringLiteral("ДоговорныеДокументы.Код IN (2,4)"));
        QCOMPARE(bed.recorder->count(), 0);
    }

    void cancelChangesNothing()
    {
        BaseTreeTableWindow *window = openContracts();
        QVERIFY(window);
        bool seen = false;
        // false cancels the dialog after it has been seen.
        answerFilterDialog({{customer, SelectFilterDialog::Contains, QStringLiteral("Минобрнауки")}}, false, &seen);
        actionByText(window->getMainToolBar()->actions(), filterCaption)->trigger();
        QVERIFY(seen);
        // A cancelled dialog leaves no condition, and all six contracts stay listed.
        QCOMPARE(customCondition(window), QString());
        QCOMPARE(AdditionalFilterTest::listed(window), (QList<quint64>{1, 2, 3, 4, 5, 6}));
    }

    void anOpenWindowIsLeftAlone()
    {
        BaseTreeTableWindow *window = openContracts();
        QVERIFY(window);
        BaseGuiLogicCreator *creator = bed.loader->guiLogicCreator(MetabaseConstants::dictTable, contracts);
        // The scoped pointer deletes the second logic when the test ends.
        QScopedPointer<BaseGuiLogic> again(creator->create(PluginTestBed::table(contracts), tables()));
        again->executeOperation(MetabaseConstants::operationShow, {});
        // Showing again through a second logic must not add a second filter action to the window
        // already open.
        QCOMPARE(visibleCaptions(window->getMainToolBar()->actions()).count(filterCaption), 1);
        // Other operations open nothing.
        PluginTestBed::closeWindow(window);
        // Closing and clearing first, so the lookup below cannot find the window opened above.
        objectGuiHelper->clearWindows();
        again->executeOperation(MetabaseConstants::operationGET, {});
        // Unlike the table window's own "GET", this logic's "GET" opens no window.
        QVERIFY(!objectGuiHelper->findObjectWidget(PluginTestBed::table(contracts), tables(),
                                                   ObjectWidgetNames::baseTreeTableWindow));
    }
};

QTEST_MAIN(ContractsDictTableGuiLogicTest)
#include "tst_contractsdicttableguilogic.moc"
