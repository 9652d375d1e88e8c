// The data-exchange function table opens its window once and hands a new exchange to its
// children; the report editor's table and items behave as the framework's own.
#include <QTest>

#include "basebusinesslogic.h"
#include "basebusinesslogiccreator.h"
#include "baseitemdialog.h"
#include "metabaseconstants.h"
#include "objectdatahelper.h"
#include "objectdataunit.h"
#include "objectguihelper.h"
#include "objectlogicrunner.h"
#include "objectqvariantproperty.h"
#include "objectwidget.h"
#include "pluginloader.h"
#include "plugintestbed.h"
#include "testsupport.h"

using ObjectInfo = ObjectHelper::ObjectInfo;

namespace {
// Stands in for the loader while a logic runs, recording what the logic asks the framework to run.
class RecordingRunner : public ObjectLogicRunner
{
public:
    // One entry per call, in call order, as "op" or "child", then operation, alias and id; the
    // test joins them with ';' and compares the result with a single expected string, so an empty
    // list means the logic asked the framework to run nothing.
    QStringList calls;
    // Only the properties of the most recent call are kept, so the test can check that the list
    // handed to the logic was passed on unchanged.
    QList<ObjectProperty *> lastProperties;
    // The parent object is ignored; only the target and the operation are recorded, and nothing is
    // actually run.
    void executeOperation(const ObjectInfo &object, const ObjectInfo &, const QString &operation,
                          const QList<ObjectProperty *> &properties) override
    {
        calls << QStringLiteral("op %1 %2 %3").arg(operation, object.alias).arg(object.id);
        lastProperties = properties;
    }
    // The "child" prefix tells an operation sent to the object's children apart from one sent to
    // the object itself.
    void executeChildOperation(const ObjectInfo &object, const ObjectInfo &, const QString &operation,
                               const QList<ObjectProperty *> &properties) override
    {
        calls << QStringLiteral("child %1 %2 %3").arg(operation, object.alias).arg(object.id);
        lastProperties = properties;
    }
};
}

class FunctionLogicsTest : public QObject
{
    Q_OBJECT
private:
    PluginTestBed bed;
    // Looked up once in initTestCase and shared by every test; an id of 0 means the lookup failed,
    // and initTestCase checks for that.
    ObjectInfo exchange;

    // Finds a function table by its alias under the function-tables container, both given with id
    // 0.
    static ObjectInfo functionTable(const QString &alias)
    {
        return objectHelper->getObjectByAlias(alias, ObjectInfo(MetabaseConstants::functionTable, 0),
                                              ObjectInfo(MetabaseConstants::functionTables, 0));
    }
    // Resolves the logic creator through the loader by type alias and object alias, and returns
    // nullptr when none is registered; the tests hold the result in a QScopedPointer.
    BaseBusinessLogic *createLogic(const QString &typeKey, const QString &alias, const ObjectInfo &object,
                                   const ObjectInfo &parent)
    {
        BaseBusinessLogicCreator *creator =
            bed.loader->businessLogicCreator(objectHelper->getObjectTypeAlias(typeKey), alias);
        return creator ? creator->create(object, parent) : nullptr;
    }
    // Counts visible top-level widgets; tests compare the count before and after an operation to
    // detect any window it showed.
    static int visibleWindows()
    {
        int n = 0;
        for (QWidget *w : QApplication::topLevelWidgets())
            n += w->isVisible() ? 1 : 0;
        return n;
    }

private slots:
    void initTestCase()
    {
        if (TestSupport::isPostgresRun())
            VN_REQUIRE_POSTGRES();
        QVERIFY2(bed.setUp(QStringLiteral("functionlogics")), qPrintable(bed.errorString()));
        exchange = functionTable(QStringLiteral("ОбменДанными"));
        QVERIFY(exchange.id != 0);
    }
    void cleanupTestCase() { bed.tearDown(); }
    // Runs after each test, so a window found or counted in one test never carries over to the
    // next.
    void cleanup() { PluginTestBed::closeAllWindows(); }

    void readingTheExchangeTableOpensItsWindowOnce()
    {
        QScopedPointer<BaseBusinessLogic> logic(createLogic(MetabaseConstants::functionTable,
                                                            QStringLiteral("ОбменДанными"), exchange,
                                                            ObjectInfo(MetabaseConstants::functionTables, 0)));
        QVERIFY(logic);
        logic->executeOperation(MetabaseConstants::operationGET, {});
        ObjectWidget *window = objectGuiHelper->findObjectWidget(exchange, ObjectInfo(MetabaseConstants::functionTables, 0),
                                                                 QString());
        QVERIFY(window);
        QVERIFY(window->getWidget()->isVisible());

        // The window is open already: the framework's window comes back and is not shown again.
        window->getWidget()->hide();
        // The window is now hidden: if this GET built or showed a window again, the identity check
        // or the visibility check below would fail.
        logic->executeOperation(MetabaseConstants::operationGET, {});
        QCOMPARE(objectGuiHelper->findObjectWidget(exchange, ObjectInfo(MetabaseConstants::functionTables, 0),
                                                   QString()), window);
        QVERIFY(!window->getWidget()->isVisible());
    }

    void exchangeOperationsReachOnlyWhatTheyShould_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("expected");
        // The %1 is filled with the exchange table's id at comparison time; an empty expectation
        // means the runner must receive no call at all.
        QTest::newRow("POST goes to the children as GET") << QStringLiteral("POST")
                                                          << QStringLiteral("child GET function_table %1");
        QTest::newRow("PUT does nothing") << QStringLiteral("PUT") << QString();
        QTest::newRow("DELETE does nothing") << QStringLiteral("DELETE") << QString();
        QTest::newRow("COPY does nothing") << QStringLiteral("COPY") << QString();
    }
    void exchangeOperationsReachOnlyWhatTheyShould()
    {
        QFETCH(QString, operation);
        QFETCH(QString, expected);
        QScopedPointer<BaseBusinessLogic> logic(createLogic(MetabaseConstants::functionTable,
                                                            QStringLiteral("ОбменДанными"), exchange,
                                                            ObjectInfo(MetabaseConstants::functionTables, 0)));
        QVERIFY(logic);
        RecordingRunner runner;
        ObjectLogicRunner *previous = objectGuiHelper->getLogicRunner();
        // The recording runner is installed only around the single operation call and is restored
        // before any check, so a failing QCOMPARE cannot leave it in place for later tests.
        objectGuiHelper->setLogicRunner(&runner);
        // The value is arbitrary; the checks below compare by pointer, so the exact same property
        // object must reach the runner.
        ObjectQVariantProperty marker(QStringLiteral("marker"), QVariant(42));
        const int windowsBefore = visibleWindows();
        logic->executeOperation(operation, {&marker});
        objectGuiHelper->setLogicRunner(previous);

        // For example, POST on a table whose id is 7 must give exactly "child GET function_table
        // 7".
        QCOMPARE(runner.calls.join(QLatin1Char(';')), expected.isEmpty() ? QString() : expected.arg(exchange.id));
        if (!expected.isEmpty()) {
            QCOMPARE(runner.lastProperties.size(), 1);
            QCOMPARE(runner.lastProperties.first(), &marker);
        }
        QCOMPARE(visibleWindows(), windowsBefore);
    }

    void reportEditorItemsBehaveAsPlainRecords()
    {
        const ObjectInfo table = functionTable(QStringLiteral("РедакторОтчетов"));
        QVERIFY(table.id != 0);
        // value(0) gives 0 when the table is empty, and that case is caught by the check on the
        // next line.
        const quint64 id = PluginTestBed::ids(table).value(0);
        QVERIFY(id != 0);
        const ObjectInfo item(MetabaseConstants::functionItem, id);
        QScopedPointer<BaseBusinessLogic> logic(createLogic(MetabaseConstants::functionItem,
                                                            QStringLiteral("РедакторОтчетов"), item, table));
        QVERIFY(logic);
        // An operation no logic handles changes nothing and opens nothing.
        const int windowsBefore = visibleWindows();
        logic->executeOperation(MetabaseConstants::operationCOPY, {});
        QCOMPARE(visibleWindows(), windowsBefore);
        // The first record is still the same, so COPY neither removed it nor added one before it.
        QCOMPARE(PluginTestBed::ids(table).value(0), id);
        // Deleting goes through the record's own handling: refused while report requests name
        // the print form, done once they are gone.
        const QString requests = QStringLiteral("Запросы");
        const QString ofForm = QStringLiteral("Запросы.Ссылка = %1").arg(id);
        // Precondition: at least one request refers to the record, otherwise the refusal case
        // would not be exercised.
        QVERIFY(!PluginTestBed::ids(requests, ofForm).isEmpty());
        logic->executeOperation(MetabaseConstants::operationDELETE, {});
        // The first DELETE is refused, so the record is still there.
        QVERIFY(PluginTestBed::ids(table).contains(id));
        ObjectDataUnit *unit = objectDataHelper->getContentDataUnitOnMetaAlias(requests);
        QVERIFY(unit);
        // The requests are removed through a content data unit, which the test deletes itself on
        // the next line.
        QVERIFY(objectDataHelper->deleteObjects(unit->getDataPurpose(), PluginTestBed::ids(requests, ofForm)).isSuccess());
        objectDataHelper->deleteObjectDataUnit(unit);
        // With no request referring to it any more, the same DELETE now removes the record.
        logic->executeOperation(MetabaseConstants::operationDELETE, {});
        QVERIFY(!PluginTestBed::ids(table).contains(id));
    }
};

QTEST_MAIN(FunctionLogicsTest)
#include "tst_functionlogics.moc"
