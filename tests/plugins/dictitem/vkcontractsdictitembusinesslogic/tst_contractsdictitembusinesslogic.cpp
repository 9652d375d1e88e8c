// The contract card's logic on the demo contracts, run through the framework as the client runs
// it: the parent chosen in a tree, the frames of sub-contracts and head contracts, which fields
// stay editable, and a new contract stored with its access rows in one transaction (a user of
// another organisation reading meanwhile on a connection of her own never sees it).
#include <QTest>

#include <QAction>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QToolBar>

#include <functional>

#include "basefieldframe.h"
#include "baseitemdialog.h"
#include "basetreetablewindow.h"
#include "changeschecker.h"
#include "dbutils.h"
#include "fieldedit.h"
#include "messagerecorder.h"
#include "metabaseconstants.h"
#include "basebusinesslogic.h"
#include "objectdatahelper.h"
#include "objectdataunit.h"
#include "objectguihelper.h"
#include "objectlogicrunner.h"
#include "pluginloader.h"
#include "objectqvariantproperty.h"
#include "objectwidgetconstants.h"
#include "plugintestbed.h"
#include "recordaccesspolicy.h"
#include "recordsetmodel.h"
#include "testsupport.h"

using ObjectInfo = ObjectHelper::ObjectInfo;

namespace {

const QString contracts = QStringLiteral("ДоговорныеДокументы");
const QStringList termsFields{QStringLiteral("ДатаНачалаВыполненияРабот"), QStringLiteral("ДатаОкончанияВыполненияРабот"),
                              QStringLiteral("СчетчикКонтракта"), QStringLiteral("ДатаОкончанияПоУсловиямКонтракта")};
const QStringList namingFields{QStringLiteral("НомерКонтракта"), QStringLiteral("ДатаЗаключенияКонтракта"),
                               QStringLiteral("Заказчик"), QStringLiteral("ГоловнойИсполнительСокращенноеНаименование")};

// Searches only the card's direct child widgets by widget name and returns nullptr when none
// matches. Callers call getWidget() on the result straight away, so every frame they name must
// exist on the card.
ObjectWidget *childFrame(ObjectWidget *card, const QString &name)
{
    for (ObjectWidget *w : card->getObjectWidgets())
        if (w->getObjectWidgetName() == name)
            return w;
    return nullptr;
}

// Depth-first: each child is first tested as a field frame with the alias, then searched
// recursively before its next sibling, so the first match in pre-order wins. Frames nested inside
// other frames are found this way, unlike with childFrame.
BaseFieldFrame *fieldFrame(ObjectWidget *widget, const QString &alias)
{
    for (ObjectWidget *child : widget->getObjectWidgets()) {
        if (auto *frame = qobject_cast<BaseFieldFrame *>(child))
            if (frame->getFieldMetaAlias() == alias)
                return frame;
        if (BaseFieldFrame *frame = fieldFrame(child, alias))
            return frame;
    }
    return nullptr;
}

// The aliases among those asked whose editors are read-only, in the order asked.
QStringList readOnly(ObjectWidget *card, const QStringList &aliases)
{
    QStringList locked;
    // An alias without an editor is skipped silently, so it reads as not locked rather than
    // failing the comparison.
    for (const QString &alias : aliases)
        if (FieldEdit *edit = PluginTestBed::editorOf(card, alias))
            if (edit->getReadOnly())
                locked << alias;
    return locked;
}

// One field of the rows of an access register for a contract, every rule aside.
QList<quint64> registerValues(const QString &alias, const QString &field, quint64 contract)
{
    // Finds the register table by its alias among the register tables, then opens a content unit
    // on it to read one field of the rows that match the contract.
    const ObjectInfo table = objectHelper->getObjectByAlias(alias, ObjectInfo(MetabaseConstants::registerTable, 0),
                                                            ObjectInfo(MetabaseConstants::registerTables, 0));
    ObjectDataUnit *unit = objectDataHelper->getContentDataUnit(table, ObjectInfo(), ObjectInfo(QStringLiteral("REACH"), 0));
    QList<quint64> values;
    // Privilege mode is turned on only around the refresh and turned off before the unit is freed,
    // so the current login's rules do not filter the rows that are counted.
    unit->setPrivilegeMode(true);
    // The filter is built as "<alias>.Контракт = <contract>". A failed refresh returns an empty
    // list, which looks the same as a contract with no rows.
    if (unit->refresh({QStringLiteral("%1.Контракт = %2").arg(alias).arg(contract)}))
        for (int row = 0; row < unit->getDataItemsCount(); ++row)
            values << unit->getObjectFieldValue(field, row).toULongLong();
    unit->setPrivilegeMode(false);
    objectDataHelper->deleteObjectDataUnit(unit);
    return values;
}

// The organisations and the groups a contract's access rows name, in order.
QList<quint64> accessOrganisations(quint64 contract)
{
    QList<quint64> organisations = registerValues(QStringLiteral("ДоступОрганизацийКДоговорам"), QStringLiteral("Организация"), contract);
    // Sorted so that comparisons against expected lists do not depend on storage order: rows read
    // as 3 then 2 come back as {2, 3}.
    std::sort(organisations.begin(), organisations.end());
    return organisations;
}

QList<quint64> accessGroups(quint64 contract)
{
    QList<quint64> groups = registerValues(QStringLiteral("ДоступГруппКДоговорам"), QStringLiteral("Группа"), contract);
    // Sorted for the same reason as accessOrganisations, so that a single group compares equal to
    // {1} whatever order the rows were stored in.
    std::sort(groups.begin(), groups.end());
    return groups;
}

// Runs the operations through the plugin loader, and calls a function first when a card sends
// "POST": its record is inserted then, and its logic has not run yet.
class PausingRunner : public ObjectLogicRunner
{
public:
    // Wraps the given runner without owning it, so the inner runner must outlive this one. The
    // tests pass the bed's loader and restore it as the GUI helper's runner afterwards.
    explicit PausingRunner(ObjectLogicRunner *inner) : inner(inner) {}
    void executeOperation(const ObjectInfo &object, const ObjectInfo &parent, const QString &operation,
                          const QList<ObjectProperty *> &properties) override
    {
        // The hook fires only for a POST on a dictionary item, and only when atPost is set. It
        // runs before the inner runner, on the same thread, so anything it reads sees the database
        // in the middle of the save. It receives object.id, the key just inserted.
        if (operation == MetabaseConstants::operationPOST && object.alias == MetabaseConstants::dictItem && atPost)
            atPost(object.id);
        inner->executeOperation(object, parent, operation, properties);
    }
    // Child operations pass straight through; the hook never fires for them.
    void executeChildOperation(const ObjectInfo &object, const ObjectInfo &parent, const QString &operation,
                               const QList<ObjectProperty *> &properties) override
    {
        inner->executeChildOperation(object, parent, operation, properties);
    }
    // Empty by default, which makes the runner a pure pass-through.
    std::function<void(quint64)> atPost;

private:
    ObjectLogicRunner *inner;
};

// Another client on the same database (ContractsWatcher) that also counts access rows.
class Watcher : public ContractsWatcher
{
public:
    // ok stays true only if the base's own check passed and hasRule() also holds.
    Watcher() { ok = ok && hasRule(); }
    // The rows of an access register that name a contract above that key, every rule aside.
    int accessRowsAbove(const QString &registerAlias, quint64 key)
    {
        // The query runs on the watcher's own connection db, not on the application's, so it reads
        // as a separate session would.
        QSqlQuery query(db);
        // The register alias is pasted into the quoted table name, while the key is bound as a
        // parameter. Keys are compared with ">", so with key 12 the count covers rows for
        // contracts 13, 14 and so on.
        query.prepare(QStringLiteral("SELECT count(*) FROM s_content.\"%1\" WHERE \"Контракт\" > ?").arg(registerAlias));
        query.addBindValue(qlonglong(key));
        // Returns -1 when the query fails or yields no row, so a failed count never equals a real
        // one.
        return query.exec() && query.next() ? query.value(0).toInt() : -1;
    }
};

// A new contract's card as ivanov fills it: his own organisation its customer.
BaseItemDialog *newContract(const QString &number)
{
    // Id 0 opens the card of a new record; nullptr is returned if no card opens.
    BaseItemDialog *card = PluginTestBed::openCard(contracts, 0);
    if (!card)
        return nullptr;
    PluginTestBed::editorOf(card, QStringLiteral("НомерКонтракта"))->setValue(number);
    // Customer 2 and head executor 3 are the organisations later expected in the access rows as
    // {2, 3}. The editors are used without a null check, so the card must have all three fields.
    PluginTestBed::editorOf(card, QStringLiteral("Заказчик"))->setValue(QVariant(qulonglong(2)));
    PluginTestBed::editorOf(card, QStringLiteral("ГоловнойИсполнительСокращенноеНаименование"))->setValue(QVariant(qulonglong(3)));
    return card;
}

quint64 lastContract()
{
    const QList<quint64> all = PluginTestBed::ids(contracts);
    // The last key in the list returned by ids(), or 0 for an empty table. Tests take it as a
    // high-water mark before saving and compare it again afterwards.
    return all.isEmpty() ? 0 : all.last();
}

} // namespace

class ContractsDictItemBusinessLogicTest : public QObject
{
    Q_OBJECT
private:
    // Set up in initTestCase and torn down in cleanupTestCase; it gives access to the loader, the
    // message recorder and the demo database's logins.
    PluginTestBed bed;
    // Keys of the contracts inserted by initTestCase, each 0 until then. Data rows refer to them
    // with 0 or -1, because the ids are known only after the inserts.
    quint64 withoutTermsDate = 0;
    quint64 withUndatedAgreement = 0;
    quint64 superiorWithoutParty = 0;
    quint64 loopA = 0;
    quint64 loopB = 0;

    // Opens a contract's card as the tree window does, with the parent chosen there when
    // parent is not negative.
    BaseItemDialog *openUnder(quint64 id, qint64 parent)
    {
        QList<ObjectProperty *> properties;
        // Parent 0 still adds the property, with value 0, which differs from -1, which adds none.
        // The "parent 0" and "no parent property" rows depend on that difference.
        if (parent >= 0)
            properties << new ObjectQVariantProperty(ObjectWidgetConstants::treeItemParentObjectId,
                                                     QVariant(qulonglong(parent)), true);
        const ObjectInfo table = PluginTestBed::table(contracts);
        // A GET on the item opens its card, with id 0 meaning a new record. The dialog is then
        // looked up by item and table, and qobject_cast yields nullptr if the widget found is not
        // a BaseItemDialog.
        objectGuiHelper->executeOperation(PluginTestBed::item(id), table, MetabaseConstants::operationGET, properties);
        return qobject_cast<BaseItemDialog *>(objectGuiHelper->findObjectWidget(
            PluginTestBed::item(id), table, ObjectWidgetConstants::baseItemDialog, QString()));
    }

private slots:
    void initTestCase()
    {
        if (TestSupport::isPostgresRun())
            VN_REQUIRE_POSTGRES();
        // Every insert below needs the bed, so a failed setUp stops the test case here and reports
        // errorString().
        QVERIFY2(bed.setUp(QStringLiteral("contractsdictitembusinesslogic")), qPrintable(bed.errorString()));
        // Inserted with a number only, so none of its dates is set; the date-frame test expects
        // its frame to be hidden.
        withoutTermsDate = PluginTestBed::insert(contracts, {{QStringLiteral("НомерКонтракта"), QStringLiteral("Т-1")}});
        withUndatedAgreement = PluginTestBed::insert(contracts, {{QStringLiteral("НомерКонтракта"), QStringLiteral("Т-2")}});
        // The agreement is linked to the contract with only its number given, so it has no end
        // date, and the terms test expects nothing to be locked for that contract.
        QVERIFY(PluginTestBed::insert(QStringLiteral("ДополнительныеСоглашения"),
                                      {{QStringLiteral("Номер"), QStringLiteral("ДС-9")},
                                       {QStringLiteral("НомерКонтракта"), withUndatedAgreement}}));
        // A contract with the superior field set to 1 and customer 2. The superior test expects
        // its customer editor to be empty yet locked.
        superiorWithoutParty = PluginTestBed::insert(
            contracts, {{QStringLiteral("НомерКонтракта"), QStringLiteral("Т-3")},
                        {QStringLiteral("НаименованиеРаботыДоговорногоДокументаВышестоящего"), 1},
                        {QStringLiteral("Заказчик"), 2}});
        // Two contracts stored as each other's parent: a loop already in the data.
        loopA = PluginTestBed::insert(contracts, {{QStringLiteral("НомерКонтракта"), QStringLiteral("Т-4")}});
        loopB = PluginTestBed::insert(contracts, {{QStringLiteral("НомерКонтракта"), QStringLiteral("Т-5")},
                                                  {QStringLiteral("ИдентификаторРодительскойЗаписи"), loopA}});
        // insert() yields 0 when it fails, so this single check catches any failed insert above.
        QVERIFY(withoutTermsDate && withUndatedAgreement && superiorWithoutParty && loopA && loopB);
        // The fields are taken from loopA's own content unit, so they carry the unit's field
        // metadata when only the parent is changed.
        ObjectDataUnit *unit = objectDataHelper->getContentDataUnit(PluginTestBed::item(loopA),
                                                                    PluginTestBed::table(contracts));
        QVERIFY(unit);
        QList<FieldInfo> fields = unit->getObjectFields();
        ObjectDataHelper::setObjectFieldValue(fields, QStringLiteral("ИдентификаторРодительскойЗаписи"),
                                              QVariant(qulonglong(loopB)));
        // Only the parent field is passed to updateObject, so loopA's other stored fields are not
        // written back. Pointing loopA at loopB closes the loop.
        QList<FieldInfo> parentOnly;
        for (const FieldInfo &f : fields)
            if (f.name == QStringLiteral("ИдентификаторРодительскойЗаписи"))
                parentOnly << f;
        QVERIFY(objectDataHelper->updateObject(unit->getDataPurpose(), loopA, parentOnly).isSuccess());
        objectDataHelper->deleteObjectDataUnit(unit);
    }
    void cleanupTestCase() { bed.tearDown(); }
    // Runs after each test function: windows are closed, recorded messages are cleared so that
    // message counts start at 0, and the connection goes back to demo, since several tests switch
    // logins.
    void cleanup()
    {
        PluginTestBed::closeAllWindows();
        bed.recorder->clear();
        QVERIFY(bed.demo.connectUser(QStringLiteral("demo")));
    }

    void agreementWithEndDateLocksTheTerms_data()
    {
        QTest::addColumn<quint64>("contract");
        QTest::addColumn<QStringList>("locked");
        // Contract keys refer to the demo data; 0 stands for withUndatedAgreement and is resolved
        // in the test.
        QTest::newRow("one agreement with an end date") << quint64(1) << termsFields;
        QTest::newRow("one agreement of two has an end date") << quint64(2) << termsFields;
        QTest::newRow("no agreements") << quint64(3) << QStringList();
        QTest::newRow("agreement without end date") << quint64(0) << QStringList();
    }
    void agreementWithEndDateLocksTheTerms()
    {
        QFETCH(quint64, contract);
        QFETCH(QStringList, locked);
        BaseItemDialog *card = openUnder(contract ? contract : withUndatedAgreement, -1);
        QVERIFY(card);
        // readOnly returns the aliases in termsFields order, so a full lock equals termsFields
        // exactly and no lock equals an empty list.
        QCOMPARE(readOnly(card, termsFields), locked);
    }

    void parentChosenInTheTreeFillsTheCardAndPicksTheFrames_data()
    {
        QTest::addColumn<qint64>("parent");          // -1: no property
        QTest::addColumn<QVariant>("parentValue");
        QTest::addColumn<bool>("parentFrameHidden");
        QTest::addColumn<bool>("headFramesHidden");
        QTest::newRow("sub-contract under 2") << qint64(2) << QVariant(qulonglong(2)) << false << true;
        // Parent 0 leaves the parent editor empty, hides the parent frame and shows the
        // head-contract frames.
        QTest::newRow("parent 0") << qint64(0) << QVariant() << true << false;
        QTest::newRow("no parent property") << qint64(-1) << QVariant() << false << false;
    }
    void parentChosenInTheTreeFillsTheCardAndPicksTheFrames()
    {
        QFETCH(qint64, parent);
        QFETCH(QVariant, parentValue);
        QFETCH(bool, parentFrameHidden);
        QFETCH(bool, headFramesHidden);
        BaseItemDialog *card = openUnder(0, parent);
        QVERIFY(card);
        FieldEdit *parentEdit = PluginTestBed::editorOf(card, QStringLiteral("ИдентификаторРодительскойЗаписи"));
        QVERIFY(parentEdit);
        // Both the value and its validity are compared, because an empty value converts to 0 just
        // like a stored 0; validity tells the two apart.
        QCOMPARE(parentEdit->getValue().toULongLong(), parentValue.toULongLong());
        QCOMPARE(parentEdit->getValue().isValid(), parentValue.isValid());
        QCOMPARE(childFrame(card, QStringLiteral("parentContractFrame"))->getWidget()->isHidden(), parentFrameHidden);
        QCOMPARE(childFrame(card, QStringLiteral("protocolFrame"))->getWidget()->isHidden(), headFramesHidden);
        QCOMPARE(childFrame(card, QStringLiteral("regFrame"))->getWidget()->isHidden(), headFramesHidden);
        // The terms frame is expected to stay visible in every row.
        QCOMPARE(childFrame(card, QStringLiteral("termsFrame"))->getWidget()->isHidden(), false);
    }

    // The tree window of the contracts: "add" with a contract chosen in the tree opens the new
    // card through the logic under that contract, whatever row the table has selected; saved,
    // the record is stored there and the window shows it.
    void newContractFromTheTreeWindowGoesUnderTheChosenContract_data()
    {
        QTest::addColumn<quint64>("group");
        QTest::addColumn<bool>("parentFrameHidden");
        QTest::addColumn<bool>("headFramesHidden");
        QTest::newRow("under a head contract") << quint64(1) << false << true;
        QTest::newRow("under a sub-contract") << quint64(2) << false << true;
        // Group 0 is the top level: the new card has no parent frame but does show the
        // head-contract frames.
        QTest::newRow("at the top level") << quint64(0) << true << false;
    }
    void newContractFromTheTreeWindowGoesUnderTheChosenContract()
    {
        QFETCH(quint64, group);
        QFETCH(bool, parentFrameHidden);
        QFETCH(bool, headFramesHidden);
        const ObjectInfo table = PluginTestBed::table(contracts);
        // A GET on the table with no parent opens its tree-table window.
        objectGuiHelper->executeOperation(table, ObjectInfo(), MetabaseConstants::operationGET, {});
        auto *window = qobject_cast<BaseTreeTableWindow *>(
            objectGuiHelper->findObjectWidget(table, ObjectInfo(), ObjectWidgetConstants::baseTreeTableWindow, QString()));
        QVERIFY(window);
        // Chosen as the user does: a click on the contract's item in the tree.
        GroupTreeWidget *tree = window->getGroupTree();
        // Breadth-first walk that starts at the first top-level item and matches each item's
        // UserRole id against group. If two items match, the last one wins, and only that item's
        // subtree is searched, so the group must lie within it.
        QModelIndex item;
        QList<QModelIndex> pending{tree->model()->index(0, 0)};
        while (!pending.isEmpty()) {
            const QModelIndex index = pending.takeFirst();
            if (index.data(Qt::UserRole).toULongLong() == group)
                item = index;
            for (int row = 0; row < tree->model()->rowCount(index); ++row)
                pending << tree->model()->index(row, 0, index);
        }
        QVERIFY(item.isValid());
        // The window is sized and shown so that the item has an on-screen rectangle for the click
        // to land on.
        window->getWidget()->resize(900, 500);
        window->getWidget()->show();
        // Scrolled into view so that the center of its visual rectangle lies inside the viewport
        // when the mouse click is sent.
        tree->scrollTo(item);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, tree->visualRect(item).center());
        QCOMPARE(window->currentGroupId(), group);
        // Another row of the table selected does not change where the new contract goes.
        const quint64 other = group == 2 ? 3 : 2;
        if (window->getModel()->rowOfRecord(other) >= 0)
            QVERIFY(window->selectRecord(other));
        QAction *add = nullptr;
        // The add action is found by its objectName among the actions of the main toolbar.
        for (QAction *a : window->getMainToolBar()->actions())
            if (a->objectName() == QStringLiteral("addAction"))
                add = a;
        QVERIFY(add);
        add->trigger();

        // The new card is registered under item 0, the key of a record that is not yet stored.
        auto *card = qobject_cast<BaseItemDialog *>(objectGuiHelper->findObjectWidget(
            PluginTestBed::item(0), table, ObjectWidgetConstants::baseItemDialog, QString()));
        QVERIFY(card);
        // Confirms that business logic is attached to the new card, so the parent value checked
        // next was set through that logic.
        QVERIFY(bed.loader->findBusinessLogic(PluginTestBed::item(0), table));
        FieldEdit *parentEdit = PluginTestBed::editorOf(card, QStringLiteral("ИдентификаторРодительскойЗаписи"));
        QVERIFY(parentEdit);
        QCOMPARE(parentEdit->getValue().toULongLong(), group);
        QCOMPARE(childFrame(card, QStringLiteral("parentContractFrame"))->getWidget()->isHidden(), parentFrameHidden);
        QCOMPARE(childFrame(card, QStringLiteral("protocolFrame"))->getWidget()->isHidden(), headFramesHidden);
        QCOMPARE(childFrame(card, QStringLiteral("regFrame"))->getWidget()->isHidden(), headFramesHidden);

        PluginTestBed::editorOf(card, QStringLiteral("НомерКонтракта"))->setValue(QStringLiteral("Д-дерево"));
        QVERIFY2(card->save(), qPrintable(card->lastError()));
        // After a successful save, the card's object info carries the key of the new row.
        const quint64 id = card->getObjectInfo().id;
        QVERIFY(id != 0);
        QCOMPARE(PluginTestBed::field(contracts, id, QStringLiteral("ИдентификаторРодительскойЗаписи")).toULongLong(),
                 group);
        QVERIFY(window->getModel()->rowOfRecord(id) >= 0);
        QCOMPARE(window->currentGroupId(), group);
        QCOMPARE(bed.recorder->count(MessageSink::Error), 0);

        // Windows are closed first, then the row is deleted through the DELETE operation and
        // checked to be gone, so rows added by one data row are not left for the next.
        PluginTestBed::closeAllWindows();
        objectGuiHelper->executeOperation(PluginTestBed::item(id), table, MetabaseConstants::operationDELETE, {});
        QVERIFY(PluginTestBed::ids(contracts, QStringLiteral("ДоговорныеДокументы.Код = %1").arg(id)).isEmpty());
    }

    // Before the first save of a contract whose access rows would not name her organisation or
    // group, the user is asked: going back stores nothing; going on stores the contract with the
    // rows of its organisations, after which her next save is refused and the card no longer
    // opens. A contract that stays hers, and demo, are not asked.
    void contractOutOfReachIsStoredOnlyWhenConfirmed_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<quint64>("customer");
        QTest::addColumn<quint64>("parent");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<int>("answer");   // 0: back to the card, 1: store
        QTest::newRow("kuznetsova: other organisations, goes back") << "kuznetsova" << quint64(2) << quint64(0) << true << 0;
        QTest::newRow("kuznetsova: other organisations, stores") << "kuznetsova" << quint64(2) << quint64(0) << true << 1;
        QTest::newRow("kuznetsova: under a contract whose customer is hers")
            << "kuznetsova" << quint64(2) << quint64(0) << false << 1;
        QTest::newRow("kuznetsova: her organisation as customer") << "kuznetsova" << quint64(5) << quint64(0) << false << 1;
        QTest::newRow("ivanov: a head contract gets his group") << "ivanov" << quint64(3) << quint64(0) << false << 1;
        QTest::newRow("demo: other organisations") << "demo" << quint64(3) << quint64(0) << false << 1;
    }
    void contractOutOfReachIsStoredOnlyWhenConfirmed()
    {
        QFETCH(QString, login);
        QFETCH(quint64, customer);
        QFETCH(quint64, parent);
        QFETCH(bool, asked);
        QFETCH(int, answer);
        // Each data row gets its own contract number taken from its tag; left(60) bounds its
        // length.
        const QString number = QStringLiteral("Д-вне-доступа-%1").arg(QTest::currentDataTag()).left(60);
        const QString headExecutor = QStringLiteral("ГоловнойИсполнительСокращенноеНаименование");
        // This row needs a parent whose customer is organisation 5. It is inserted while still
        // connected as demo, and its key replaces the data's 0.
        if (QByteArray(QTest::currentDataTag()).contains("whose customer is hers"))
            parent = PluginTestBed::insert(contracts, {{QStringLiteral("НомерКонтракта"), QStringLiteral("Д-её")},
                                                       {QStringLiteral("Заказчик"), 5}});
        // Counted as demo before switching logins, so the count covers every contract.
        const int contractsBefore = PluginTestBed::ids(contracts).size();
        QVERIFY(bed.demo.connectUser(login));
        // The queued answer is given to the next question: 0 goes back to the card, 1 stores. In
        // rows where no question is asked it stays unused, and cleanup clears it.
        bed.recorder->addAnswer(answer);
        BaseItemDialog *card = PluginTestBed::openCard(contracts, 0);
        QVERIFY(card);
        PluginTestBed::editorOf(card, QStringLiteral("НомерКонтракта"))->setValue(number);
        PluginTestBed::editorOf(card, QStringLiteral("Заказчик"))->setValue(QVariant(qulonglong(customer)));
        PluginTestBed::editorOf(card, headExecutor)->setValue(QVariant(qulonglong(3)));
        if (parent)
            PluginTestBed::editorOf(card, QStringLiteral("ИдентификаторРодительскойЗаписи"))->setValue(QVariant(qulonglong(parent)));
        const bool saved = card->save();
        const int questions = bed.recorder->count(MessageSink::Question);
        QCOMPARE(questions, asked ? 1 : 0);
        if (asked)
            QVERIFY(bed.recorder->last().message.contains(QStringLiteral("будет вам недоступен")));
        // Read before reconnecting; it is 0 when nothing was stored.
        const quint64 id = card->getObjectInfo().id;
        // The checks that follow run as demo, whose reading the test treats as complete.
        QVERIFY(bed.demo.connectUser(QStringLiteral("demo")));
        if (asked && answer == 0) {
            // Back to the card, nothing stored.
            QVERIFY(!saved);
            QCOMPARE(id, quint64(0));
            QCOMPARE(PluginTestBed::ids(contracts).size(), contractsBefore);
            QVERIFY(PluginTestBed::ids(contracts, QStringLiteral("ДоговорныеДокументы.НомерКонтракта = '%1'").arg(number)).isEmpty());
            QCOMPARE(PluginTestBed::editorOf(card, QStringLiteral("НомерКонтракта"))->getValue().toString(), number);
            return;
        }
        QVERIFY2(saved, qPrintable(card->lastError()));
        QVERIFY(id);
        // The rows its save wrote: the organisations of its chain.
        const QList<quint64> organisations = accessOrganisations(id);
        // Expected organisations are the customer and head executor 3, plus 5 from the parent's
        // customer when a parent is set, sorted and deduplicated. For example, customer 3 gives
        // {3, 3} and then {3}, while the parent row gives {2, 3, 5}.
        QList<quint64> expected{customer, 3};
        if (parent)
            expected << 5;
        std::sort(expected.begin(), expected.end());
        expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
        QCOMPARE(organisations, expected);
        QVERIFY(bed.demo.connectUser(login));
        // Checked as the row's own login. The record must be hidden from her exactly when she was
        // asked.
        const bool hidden = objectDataHelper->isRecordHidden(PluginTestBed::item(id), PluginTestBed::table(contracts));
        QCOMPARE(hidden, asked);
        if (hidden) {
            // Her next save in the open card is refused, and the card does not open again.
            PluginTestBed::editorOf(card, QStringLiteral("НомерКонтракта"))->setValue(number + QStringLiteral("-2"));
            QVERIFY(!card->save());
            QCOMPARE(card->lastError(), QStringLiteral("Нет прав на изменение записи с кодом %1: запись вам недоступна").arg(id));
            PluginTestBed::closeAllWindows();
            // Opening the stored key as this login fails, and the recorder's last message is the
            // refusal.
            QVERIFY(!PluginTestBed::openCard(contracts, id));
            QCOMPARE(bed.recorder->last().message, QStringLiteral("Запись недоступна."));
        }
        QVERIFY(bed.demo.connectUser(QStringLiteral("demo")));
        // Back as demo, the stored number must be the first save's, untouched by the refused
        // second save.
        QCOMPARE(PluginTestBed::field(contracts, id, QStringLiteral("НомерКонтракта")).toString(), number);
    }

    // Putting a contract under itself or under one of its sub-contracts would close a loop.
    void parentThatWouldCloseALoopIsRefused_data()
    {
        // 0 in the contract column stands for loopA and 0 in the parent column for loopB; any
        // other value is a demo contract key.
        QTest::addColumn<int>("contract");   // 0: loopA
        QTest::addColumn<int>("parent");     // 0: loopB
        QTest::addColumn<bool>("refused");
        QTest::newRow("under itself") << 1 << 1 << true;
        QTest::newRow("under its grandchild") << 1 << 3 << true;
        QTest::newRow("under another head contract") << 6 << 4 << false;
        // Contract 6 under loopB is allowed: the chain above loopB loops without passing through
        // 6, so the check is expected to end on that loop and accept the parent.
        QTest::newRow("under a contract whose chain loops") << 6 << 0 << false;
        // loopB is already loopA's stored parent, so the shown value matches in either case; here
        // only the error count shows the refusal.
        QTest::newRow("inside a stored loop") << 0 << 0 << true;
    }
    void parentThatWouldCloseALoopIsRefused()
    {
        QFETCH(int, contract);
        QFETCH(int, parent);
        QFETCH(bool, refused);
        const quint64 id = contract ? quint64(contract) : loopA;
        const quint64 parentId = parent ? quint64(parent) : loopB;
        // The stored parent is read before the card opens, so the refused case can be compared
        // against it.
        const QVariant stored = PluginTestBed::field(contracts, id, QStringLiteral("ИдентификаторРодительскойЗаписи"));
        BaseItemDialog *card = openUnder(id, qint64(parentId));
        QVERIFY(card);
        const QVariant shown = PluginTestBed::editorOf(card, QStringLiteral("ИдентификаторРодительскойЗаписи"))->getValue();
        // When refused, the editor keeps the stored parent and exactly one error is recorded;
        // otherwise it shows the chosen parent and no error is recorded.
        QCOMPARE(shown.toULongLong(), refused ? stored.toULongLong() : parentId);
        QCOMPARE(bed.recorder->count(MessageSink::Error), refused ? 1 : 0);
        // The frames follow the chosen parent either way.
        QVERIFY(!childFrame(card, QStringLiteral("parentContractFrame"))->getWidget()->isHidden());
    }

    void termsDateFrameShownOnlyWithADate_data()
    {
        QTest::addColumn<int>("contract");   // 0: the inserted contract without dates, -1: a new card
        QTest::addColumn<bool>("hidden");
        QTest::newRow("date set") << 1 << false;
        QTest::newRow("stored without the date") << 0 << true;
        QTest::newRow("new contract") << -1 << true;
    }
    void termsDateFrameShownOnlyWithADate()
    {
        QFETCH(int, contract);
        QFETCH(bool, hidden);
        // A positive value is a demo key, 0 maps to withoutTermsDate and -1 to 0, the new card;
        // for example, -1 opens an empty new card.
        const quint64 id = contract > 0 ? quint64(contract) : contract == 0 ? withoutTermsDate : 0;
        BaseItemDialog *card = openUnder(id, -1);
        QVERIFY(card);
        // Searched at any depth, because this field's frame may sit inside another frame.
        BaseFieldFrame *frame = fieldFrame(card, QStringLiteral("ДатаОкончанияПоУсловиямКонтракта"));
        QVERIFY(frame);
        QCOMPARE(frame->getWidget()->isHidden(), hidden);
    }

    void superiorContractGivesTheCustomer_data()
    {
        // 0 stands for superiorWithoutParty.
        QTest::addColumn<int>("contract");   // 0: superior set, its party empty
        QTest::addColumn<QVariant>("customer");
        QTest::addColumn<bool>("locked");
        // The demo's sub-contracts name their superior's head executor, who is their customer.
        QTest::newRow("sub-contract of 1") << 2 << QVariant(qulonglong(2)) << true;
        QTest::newRow("sub-contract of 4") << 5 << QVariant(qulonglong(3)) << true;
        // Even with nothing to copy, the customer editor is expected to stay locked.
        QTest::newRow("party of the superior empty") << 0 << QVariant() << true;
        // A head contract keeps its stored customer 2, and the editor stays editable.
        QTest::newRow("head contract") << 6 << QVariant(qulonglong(2)) << false;
    }
    void superiorContractGivesTheCustomer()
    {
        QFETCH(int, contract);
        QFETCH(QVariant, customer);
        QFETCH(bool, locked);
        BaseItemDialog *card = openUnder(contract ? quint64(contract) : superiorWithoutParty, -1);
        QVERIFY(card);
        FieldEdit *edit = PluginTestBed::editorOf(card, QStringLiteral("Заказчик"));
        QVERIFY(edit);
        // Validity is compared as well as the value, since an empty customer and 0 convert to the
        // same number.
        QCOMPARE(edit->getValue().isValid(), customer.isValid());
        QCOMPARE(edit->getValue().toULongLong(), customer.toULongLong());
        QCOMPARE(edit->getReadOnly(), locked);
    }

    // The locking role is held by petrova (ООО «КБ Орион», organisation 3).
    void roleHolderAtTheHeadExecutorCannotRenameTheContract_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<quint64>("contract");
        QTest::addColumn<QStringList>("locked");
        // Locking needs both the role and the head executor's organisation; the administrator row
        // expects no lock even at the head executor.
        QTest::newRow("role holder, head executor's organisation") << QStringLiteral("petrova") << quint64(4) << namingFields;
        QTest::newRow("role holder, other organisation") << QStringLiteral("petrova") << quint64(6) << QStringList();
        QTest::newRow("no role, head executor's organisation") << QStringLiteral("ivanov") << quint64(1) << QStringList();
        QTest::newRow("administrator at the head executor") << QStringLiteral("demo") << quint64(1) << QStringList();
    }
    void roleHolderAtTheHeadExecutorCannotRenameTheContract()
    {
        QFETCH(QString, login);
        QFETCH(quint64, contract);
        QFETCH(QStringList, locked);
        // Switches to the row's login before the card opens, so its rules apply; errorString()
        // explains a failed connection.
        QVERIFY2(bed.demo.connectUser(login), qPrintable(bed.demo.errorString()));
        BaseItemDialog *card = openUnder(contract, -1);
        QVERIFY(card);
        QCOMPARE(readOnly(card, namingFields), locked);
    }

    // The role is the deployment's option "УУИДОтслеживаемойРоли": another role's holders lock
    // the names and the patent specialists no longer do; a value that is no UUID locks nothing.
    void trackedRoleIsTheOptions_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("login");
        QTest::addColumn<quint64>("contract");
        QTest::addColumn<QStringList>("locked");
        // The option value used as the tracked role's identifier; the rows expect that role's
        // holders to lock the naming fields.
        const QString administrators = QStringLiteral("8f5c2b1e-4a7d-4c3b-9e2f-1d6a0b7c3e51");
        QTest::newRow("administrators: the administrator at the head executor")
            << administrators << QStringLiteral("demo") << quint64(1) << namingFields;
        // The upper-cased form of the same value is expected to lock the same fields.
        QTest::newRow("administrators, in capitals") << administrators.toUpper() << QStringLiteral("demo") << quint64(1)
                                                     << namingFields;
        QTest::newRow("administrators: the patent specialist no longer")
            << administrators << QStringLiteral("petrova") << quint64(4) << QStringList();
        // A value that is not a UUID is stored and read back unchanged, yet locks nothing.
        QTest::newRow("not a UUID") << QStringLiteral("' OR '1'='1") << QStringLiteral("petrova") << quint64(4)
                                    << QStringList();
        // With the option empty, the default role applies, and the role-holder login locks the
        // naming fields again.
        QTest::newRow("empty: the patent specialists") << QString() << QStringLiteral("petrova") << quint64(4)
                                                       << namingFields;
    }
    void trackedRoleIsTheOptions()
    {
        QFETCH(QString, option);
        QFETCH(QString, login);
        QFETCH(quint64, contract);
        QFETCH(QStringList, locked);
        const QString key = QStringLiteral("УУИДОтслеживаемойРоли");
        // Saved while connected as demo, which cleanup leaves current, with 0 as the first
        // argument, as the system options are written here.
        QVERIFY(objectDataHelper->saveOptionsValues(0, {{key, option}}));
        // The connection's result is kept rather than verified at once, so the option is reset
        // below even when connecting fails; the check comes after the reset.
        const bool connected = bed.demo.connectUser(login);
        // Read as a login reads the options (the same user again does not change who is current).
        objectDataHelper->applyOptionsValues(dbUtils->currentUser().id);
        const QString seen = objectHelper->getOptionValue(key).toString();
        BaseItemDialog *card = connected ? openUnder(contract, -1) : nullptr;
        // A card that did not open yields a one-item list that equals no expected list, so the row
        // fails at the comparison.
        const QStringList lockedNow = card ? readOnly(card, namingFields) : QStringList{QStringLiteral("<no card>")};
        // The system's options are the administrator's to store.
        QVERIFY(bed.demo.connectUser(QStringLiteral("demo")));
        // The option is reset before any QCOMPARE, because a failing QCOMPARE returns from the
        // function and would otherwise leave the option set for later tests.
        QVERIFY(objectDataHelper->saveOptionsValues(0, {{key, QVariant()}}));
        QVERIFY2(connected, qPrintable(bed.demo.errorString()));
        QCOMPARE(seen, option);
        QCOMPARE(lockedNow, locked);
    }

    void slotRunsTheRulesAgainAndNeverUnlocks()
    {
        // Contract 1 has an agreement with an end date (see the terms test's first row), so its
        // terms fields start locked.
        BaseItemDialog *card = openUnder(1, -1);
        QVERIFY(card);
        BaseBusinessLogic *logic = bed.loader->findBusinessLogic(PluginTestBed::item(1), PluginTestBed::table(contracts));
        QVERIFY(logic);
        FieldEdit *number = PluginTestBed::editorOf(card, QStringLiteral("НомерКонтракта"));
        // Locked by hand, so the test can show that rerunning the rules does not clear a lock they
        // did not set.
        number->setReadOnly(true);
        // Called by name, so checkFieldEditsStates must be a slot or invokable method of the
        // logic; invokeMethod returns false when it is not found.
        QVERIFY(QMetaObject::invokeMethod(logic, "checkFieldEditsStates"));
        QVERIFY(number->getReadOnly());
        QCOMPARE(readOnly(card, termsFields), termsFields);
    }

    // ivanov stores contracts while kuznetsova (another organisation) reads hers on a connection
    // of her own. Each contract is stored with the access rows of its organisations in one
    // transaction: at the moment the card has inserted it and its logic is about to write the
    // rows, her reading shows no new contract (nor does any reading), and once stored it is not
    // hers to see.
    void contractIsNeverSeenWithoutItsAccessRows()
    {
        // The watcher is created while the other organisation's login is current; the application
        // then reconnects as the login that stores contracts.
        QVERIFY(bed.demo.connectUser(QStringLiteral("kuznetsova")));
        Watcher kuznetsova;
        QVERIFY(kuznetsova.ok);
        QVERIFY(bed.demo.connectUser(QStringLiteral("ivanov")));
        // Her rule as her window reads: Д-2022/118 has no access row, Д-2022/07 is not hers.
        QVERIFY(kuznetsova.contractsAbove(0).contains(5));
        QVERIFY(!kuznetsova.contractsAbove(0).contains(3));
        // High-water mark, so only contracts stored by this test are looked at.
        const quint64 before = lastContract();
        PausingRunner runner(bed.loader);
        QList<quint64> inserted, seenByHer, storedForOthers;
        // At each POST, records the key and then looks twice: once through her filtered reading,
        // and once with the flag set, a reading the test expects to list every contract stored
        // after the mark.
        runner.atPost = [&](quint64 id) {
            inserted << id;
            if (kuznetsova.contractsAbove(before).contains(id))
                seenByHer << id;
            if (kuznetsova.contractsAbove(before, true).contains(id))
                storedForOthers << id;
        };
        // From here the runner must be put back to bed.loader before any return or QFAIL, as at
        // the save failure and after the loop; later tests would otherwise run through a runner
        // whose lambda refers to this function's locals.
        objectGuiHelper->setLogicRunner(&runner);
        QList<quint64> stored;
        for (int i = 1; i <= 3; ++i) {
            BaseItemDialog *card = newContract(QStringLiteral("Д-наблюдаемый-%1").arg(i));
            QVERIFY(card);
            const bool saved = card->save();
            // The key is recorded even when the save failed, and the card is closed before the
            // failure is reported.
            stored << card->getObjectInfo().id;
            PluginTestBed::closeWindow(card);
            if (!saved) {
                objectGuiHelper->setLogicRunner(bed.loader);
                QFAIL(qPrintable(card->lastError()));
            }
        }
        objectGuiHelper->setLogicRunner(bed.loader);
        // Every stored key passed through POST, in the order saved.
        QCOMPARE(inserted, stored);
        QCOMPARE(seenByHer, QList<quint64>());
        QCOMPARE(storedForOthers, QList<quint64>());
        // After the commits, the unrestricted reading lists all three contracts and her reading
        // lists none.
        QCOMPARE(kuznetsova.contractsAbove(before, true), stored);
        QCOMPARE(kuznetsova.contractsAbove(before), QList<quint64>());
        for (quint64 id : qAsConst(stored)) {
            // Each contract has rows for organisations 2 and 3, the customer and head executor set
            // by newContract, and for group 1.
            QCOMPARE(accessOrganisations(id), (QList<quint64>{2, 3}));
            QCOMPARE(accessGroups(id), QList<quint64>{1});
        }
        QCOMPARE(bed.recorder->count(MessageSink::Error), 0);
    }

    // An access row that cannot be written stores nothing of the contract: the card says why,
    // keeps what was typed and stays a new record's card, and its next save stores the contract
    // once, with its rows.
    void failedAccessRowStoresNoContract_data()
    {
        // The access register whose inserts are made to fail in each row.
        QTest::addColumn<QString>("failingTable");
        QTest::newRow("a row of an organisation") << QStringLiteral("ДоступОрганизацийКДоговорам");
        QTest::newRow("a row of a group") << QStringLiteral("ДоступГруппКДоговорам");
    }
    void failedAccessRowStoresNoContract()
    {
        QFETCH(QString, failingTable);
        QVERIFY(bed.demo.connectUser(QStringLiteral("ivanov")));
        const QString number = QStringLiteral("Д-без-доступа-%1").arg(QTest::currentDataTag());
        const quint64 before = lastContract();
        BaseItemDialog *card = newContract(number);
        QVERIFY(card);
        {
            // Scoped to this block, so only the first save meets the failing insert; the second
            // save below runs without it.
            FailingWrites failing(failingTable, QStringLiteral("INSERT"), QString(), QStringLiteral("запись запрещена"));
            QVERIFY(failing.ok);
            QVERIFY(!card->save());
        }
        // Key 0: after the failure the card is again a new record's card.
        QCOMPARE(card->getObjectInfo().id, quint64(0));
        // The failed save leaves no transaction open behind it.
        QVERIFY(!dbUtils->haveTransaction());
        QCOMPARE(bed.recorder->count(MessageSink::Error), 1);
        QCOMPARE(bed.recorder->last().message,
                 QStringLiteral("Новая запись таблицы \"Договорные документы\" не сохранена."));
        QVERIFY2(bed.recorder->last().hint.contains(QStringLiteral("запись запрещена")), qPrintable(bed.recorder->last().hint));
        QCOMPARE(lastContract(), before);
        QVERIFY(PluginTestBed::ids(contracts, QStringLiteral("ДоговорныеДокументы.НомерКонтракта = '%1'").arg(number)).isEmpty());
        QCOMPARE(PluginTestBed::editorOf(card, QStringLiteral("НомерКонтракта"))->getValue().toString(), number);
        // The checker still reports changes, so what was typed counts as unsaved.
        QVERIFY(card->getChecker()->haveChanged());

        // With the failure gone, the same card's save stores the contract exactly once, with both
        // kinds of access rows.
        QVERIFY2(card->save(), qPrintable(card->lastError()));
        const quint64 id = card->getObjectInfo().id;
        QCOMPARE(PluginTestBed::ids(contracts, QStringLiteral("ДоговорныеДокументы.НомерКонтракта = '%1'").arg(number)),
                 QList<quint64>{id});
        QCOMPARE(accessOrganisations(id), (QList<quint64>{2, 3}));
        QCOMPARE(accessGroups(id), QList<quint64>{1});
        // The card and its logic serve the stored contract: the next save changes it.
        PluginTestBed::editorOf(card, QStringLiteral("НомерКонтракта"))->setValue(number + QStringLiteral("-2"));
        QVERIFY2(card->save(), qPrintable(card->lastError()));
        QCOMPARE(card->getObjectInfo().id, id);
        QCOMPARE(PluginTestBed::field(contracts, id, QStringLiteral("НомерКонтракта")).toString(), number + QStringLiteral("-2"));
        // lastContract still equals the stored key, so the failed attempt left no extra contract
        // behind.
        QCOMPARE(lastContract(), id);
    }

    // The server ends the session between the contract's insert and its access rows: the
    // contract goes with the session's transaction, and no access row of it is left either. The
    // card says so and keeps what was typed; its next save stores the contract once, with its rows.
    void sessionLostWhileStoringLeavesNoContract()
    {
        // Only PostgreSQL runs this test, since it ends a server session of the application's
        // connection.
        if (!bed.demo.isPostgres())
            QSKIP("a session of the server is ended");
        QVERIFY(bed.demo.connectUser(QStringLiteral("ivanov")));
        // The watcher has its own connection, which outlives the application's ended session and
        // can still read afterwards.
        Watcher other;
        QVERIFY(other.ok);
        const quint64 before = lastContract();
        // Access-row counts above the mark are taken before saving, so that leftover rows from
        // other tests do not affect the comparison.
        const int organisationRows = other.accessRowsAbove(QStringLiteral("ДоступОрганизацийКДоговорам"), before);
        const int groupRows = other.accessRowsAbove(QStringLiteral("ДоступГруппКДоговорам"), before);
        PausingRunner runner(bed.loader);
        bool ended = false;
        // On the first POST the watcher ends the backend session of the application's connection;
        // the ended flag keeps it from doing so again on the retry's POST.
        runner.atPost = [&](quint64) {
            if (!ended)
                ended = other.endSession(TestSupport::backendPid(dbUtils->getDb()));
        };
        const QString number = QStringLiteral("Д-сеанс-прерван");
        BaseItemDialog *card = newContract(number);
        QVERIFY(card);
        // The runner is installed only around the first save and restored right after it, before
        // any check can return.
        objectGuiHelper->setLogicRunner(&runner);
        const bool saved = card->save();
        objectGuiHelper->setLogicRunner(bed.loader);
        QVERIFY(ended);
        QVERIFY(!saved);
        QVERIFY(!dbUtils->haveTransaction());
        QCOMPARE(card->getObjectInfo().id, quint64(0));
        QCOMPARE(bed.recorder->count(MessageSink::Error), 1);
        QCOMPARE(bed.recorder->last().message,
                 QStringLiteral("Новая запись таблицы \"Договорные документы\" не сохранена."));
        // Nothing from the failed save is left: no contract above the mark in the unrestricted
        // reading, and the access-row counts are unchanged.
        QCOMPARE(other.contractsAbove(before, true), QList<quint64>());
        QCOMPARE(other.accessRowsAbove(QStringLiteral("ДоступОрганизацийКДоговорам"), before), organisationRows);
        QCOMPARE(other.accessRowsAbove(QStringLiteral("ДоступГруппКДоговорам"), before), groupRows);
        QCOMPARE(PluginTestBed::editorOf(card, QStringLiteral("НомерКонтракта"))->getValue().toString(), number);

        QVERIFY2(card->save(), qPrintable(card->lastError()));
        const quint64 id = card->getObjectInfo().id;
        QCOMPARE(other.contractsAbove(before, true), QList<quint64>{id});
        // The retry adds two organisation rows, for customer 2 and head executor 3, and one group
        // row, matching the other save tests.
        QCOMPARE(other.accessRowsAbove(QStringLiteral("ДоступОрганизацийКДоговорам"), before), organisationRows + 2);
        QCOMPARE(other.accessRowsAbove(QStringLiteral("ДоступГруппКДоговорам"), before), groupRows + 1);
    }

    // The card's other operations are the base's: the record is stored or deleted as usual.
    void savingAndDeletingStayTheBases()
    {
        // A new card under contract 4, opened as the tree window opens it.
        BaseItemDialog *card = openUnder(0, 4);
        QVERIFY(card);
        PluginTestBed::editorOf(card, QStringLiteral("НомерКонтракта"))->setValue(QStringLiteral("Д-2024/1"));
        QVERIFY2(card->save(), qPrintable(card->lastError()));
        const quint64 id = card->getObjectInfo().id;
        QVERIFY(id != 0);
        // The first save stores the parent chosen in the tree; the second save changes the same
        // record in place.
        QCOMPARE(PluginTestBed::field(contracts, id, QStringLiteral("ИдентификаторРодительскойЗаписи")).toULongLong(),
                 quint64(4));
        PluginTestBed::editorOf(card, QStringLiteral("НомерКонтракта"))->setValue(QStringLiteral("Д-2024/2"));
        QVERIFY2(card->save(), qPrintable(card->lastError()));
        QCOMPARE(PluginTestBed::field(contracts, id, QStringLiteral("НомерКонтракта")).toString(), QStringLiteral("Д-2024/2"));
        PluginTestBed::closeWindow(card);
        // The card is closed before the DELETE operation runs on its record.
        objectGuiHelper->executeOperation(PluginTestBed::item(id), PluginTestBed::table(contracts),
                                          MetabaseConstants::operationDELETE, {});
        QVERIFY(PluginTestBed::ids(contracts, QStringLiteral("ДоговорныеДокументы.Код = %1").arg(id)).isEmpty());
        QCOMPARE(bed.recorder->count(MessageSink::Error), 0);
    }
};

// Builds the application object and runs the private slots as test functions; the moc include is
// needed because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(ContractsDictItemBusinessLogicTest)
#include "tst_contractsdictitembusinesslogic.moc"
