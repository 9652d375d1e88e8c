// The object trees and the aliases tree of the query master over the demo metadata: filling,
// the drag data, drops from one tree to the other, the list of selected objects, and the aliases
// that follow the selected fields and fix the SELECT order. The trees are also rendered to PNG
// (in the test's runtime folder) for a look.
#include <QDataStream>
#include <QDir>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QToolButton>
#include <QDropEvent>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>

#include "aliasestreewidget.h"
#include "demodatabase.h"
#include "fielddicttextedit.h"
#include "objectdatahelper.h"
#include "objectguihelper.h"
#include "objecthelper.h"
#include "objectstreewidget.h"
#include "joinstreewidget.h"
#include "modalwidgetcloser.h"
#include "querytext.h"
#include "querytreestext.h"
#include "treecombodelegate.h"
#include "wherestreewidget.h"
#include "selectedfieldstreewidget.h"
#include "windowinput.h"

// Checks the query master's tree widgets against the demo database that initTestCase loads once,
// together with the global object, data and GUI helpers that the widgets read. Each test builds
// its widgets on the stack and drives them through their slots, through encoded drag data or
// through simulated drag events. It then reads the results back from item columns under
// Qt::UserRole and from signals caught by QSignalSpy. The later tests join all five trees through
// QueryTreeSet and QueryTreesText, fill them from query text, and compare the text rebuilt from
// them with the stored text. ModalWidgetCloser and TestSupport::whenModalShows answer the
// questions and dialogs the widgets open, so no user is needed.
Q_DECLARE_METATYPE(QTreeWidgetItem *)
Q_DECLARE_METATYPE(const QMimeData *)
using StringMap = QMap<QString, QString>;
Q_DECLARE_METATYPE(StringMap)

namespace {

// Matches the exact text at every level of the tree and returns the first hit, or nullptr when
// nothing matches. When one text appears in several places, only the first hit is returned, so a
// test that needs a particular child searches that object's own children instead (see
// newFieldsGoToTheRowTheyWereTakenFrom).
QTreeWidgetItem *findByText(QTreeWidget *tree, const QString &text)
{
    const QList<QTreeWidgetItem *> hits = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    return hits.isEmpty() ? nullptr : hits.first();
}

// Drops the data on the tree's viewport the way a drag from another window ends.
bool dropOn(QTreeWidget *tree, QMimeData *data, Qt::DropAction action = Qt::CopyAction)
{
    // The viewport centre only has to be a point inside the view; no test depends on which item
    // lies under it.
    const QPoint pos = tree->viewport()->rect().center();
    QDragEnterEvent enter(pos, action, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree->viewport(), &enter);
    QDragMoveEvent move(pos, action, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree->viewport(), &move);
    // The view accepts or refuses the data in its move handler. A refused real drag ends without a
    // drop, so no drop event is sent here and the call reports false.
    if (!move.isAccepted())
        return false;
    QDropEvent drop(pos, action, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree->viewport(), &drop);
    // True only when the view accepted the drop itself, not just the drag move before it.
    return drop.isAccepted();
}

// Returns the first argument of the spy's latest emission, which is the whole current list. If the
// signal never fired, it returns an empty list instead of indexing into an empty spy.
QList<SelectedObject> lastList(const QSignalSpy &spy)
{
    return spy.isEmpty() ? QList<SelectedObject>() : spy.last().at(0).value<QList<SelectedObject>>();
}

// A selected-fields row as the aliases tree reads it: its text and its field alias.
QTreeWidgetItem *fieldRow(const QString &text, const QString &fieldAlias)
{
    auto *item = new QTreeWidgetItem({text});
    // Column 12 under Qt::UserRole is where a SelectedFieldsTreeWidget row keeps its field alias
    // (see droppedTableBringsItsFieldsOnce). The item belongs to no tree, so the caller owns and
    // frees it.
    item->setData(12, Qt::UserRole, fieldAlias);
    return item;
}

// The height is fixed at 360 and only the width varies per tree. A failing QVERIFY returns from
// this helper only: the failure is still recorded, and the calling test goes on with its next
// picture.
void savePicture(QWidget *widget, const QString &name, int width = 420)
{
    widget->resize(width, 360);
    widget->show();
    // Lets the pending layout and show events run before grab(), so the picture holds the
    // laid-out, shown widget.
    QCoreApplication::processEvents();
    const QString path = QDir::current().absoluteFilePath(name);
    QVERIFY(widget->grab().save(path));
    qInfo("picture: %s", qPrintable(path));
}

} // namespace

// QtTest runs the private slots in their declaration order, between initTestCase and
// cleanupTestCase, and calls cleanup after each one. A slot ending in _data supplies the rows for
// the slot of the same name without the suffix.
class TestQueryTrees : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    // foreignOrEmptyDragDataAddsNothing switches the drag MIME type. Restoring it after every test
    // keeps later drags encoded under the type that the trees accept.
    void cleanup() { ObjectDrag::setMimeType(QStringLiteral("mime_objects_of_querymaster")); }

    void objectsTreeIsFilledFromTheRoot();
    void dragDataHoldsTheItemAndItsTableOwner();
    void dropBetweenTreesAddsOwnersOnce();
    void foreignOrEmptyDragDataAddsNothing();
    void addedFieldBringsItsObject();
    void removingObjectsSendsTheNewList();

    void droppedTableBringsItsFieldsOnce();
    void fieldRowsFeedTheOtherTreesAndTheText();
    void aliasesFollowTheSelectedFields();
    void emptyAliasEditKeepsTheStoredAlias();
    void storedAliasesApplyToMatchingRowsOnly();
    void movedAliasRowChangesTheSelectOrder();

    void equalJoinsAreRefusedAndProposalsConfirmed();
    void chosenObjectOffersItsFields();

    void conditionRowFollowsObjectFieldAndComparison();
    void comparisonSwitchConvertsTheValue_data();
    void comparisonSwitchConvertsTheValue();
    void typedValueIsStoredAsAQuotedLiteral();
    void valueDialogFreesItsEditor_data();
    void valueDialogFreesItsEditor();
    void linkValueIsPickedInAWindowOverTheValueDialog();

    void textReadsBackThroughTheTrees_data();
    void textReadsBackThroughTheTrees();
    void handWrittenTextComesBackThroughTheTreesUnchanged_data();
    void handWrittenTextComesBackThroughTheTreesUnchanged();
    void newFieldsGoToTheRowTheyWereTakenFrom();
    void textTheTreesCannotShowLocksThemAndStaysAsStored();

    void treesArePainted();

private:
    // Set up in initTestCase and torn down in cleanupTestCase, so all tests share one demo
    // database.
    DemoDatabase database;
};

void TestQueryTrees::initTestCase()
{
    // QSignalSpy keeps signal arguments as QVariant, so every argument type of a spied signal must
    // be registered. The names given as strings match how the signals spell those types.
    qRegisterMetaType<QList<SelectedObject>>();
    qRegisterMetaType<QList<QTreeWidgetItem *>>();
    qRegisterMetaType<const QMimeData *>("const QMimeData*");
    qRegisterMetaType<DataHelper::TaskPurpose>("DataHelper::TaskPurpose");
    qRegisterMetaType<DBSerial>("DBSerial");
    // A failure in initTestCase stops the run before any test, because every test needs the
    // database and the loaded object units.
    QVERIFY2(database.setUp(QStringLiteral("querytrees")), qPrintable(database.errorString()));
    QVERIFY(objectHelper->loadObjectUnitsFromFile(QStringLiteral("querymaster_objects")));
    // The widgets reach these helpers through the global pointers, so the pointers must be set
    // before any tree is built.
    objectDataHelper = new ObjectDataHelper();
    objectGuiHelper = new ObjectGuiHelper();
}

void TestQueryTrees::cleanupTestCase()
{
    delete objectGuiHelper;
    objectGuiHelper = nullptr;
    // Delivers the deferred deletions queued so far, so that objects scheduled with deleteLater go
    // before the data helper is deleted.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete objectDataHelper;
    objectDataHelper = nullptr;
    database.tearDown();
}

void TestQueryTrees::objectsTreeIsFilledFromTheRoot()
{
    ObjectsTreeWidget tree;
    // An alias that names no object gives nullptr and adds nothing: after the next call the tree
    // holds exactly one top-level item.
    QCOMPARE(tree.fillObjects(QStringLiteral("nothing"), 0, nullptr), static_cast<QTreeWidgetItem *>(nullptr));
    QTreeWidgetItem *root = tree.fillObjects(QStringLiteral("root"), 0, nullptr);
    QVERIFY(root);
    QCOMPARE(tree.topLevelItemCount(), 1);
    QCOMPARE(root->childCount(), 3);  // dictionaries, function tables, register tables
    QTreeWidgetItem *dictionaries = root->child(0);
    // Column 1 under Qt::UserRole holds an item's type alias, and column 0 holds its id.
    QCOMPARE(dictionaries->data(1, Qt::UserRole).toString(), QStringLiteral("dict_tables"));
    // 0x20 is Qt::ItemIsEnabled on its own.
    QCOMPARE(int(dictionaries->flags()), 0x20);        // a grouping node is neither picked nor dragged
    QVERIFY(dictionaries->childCount() > 0);

    QTreeWidgetItem *organisations = findByText(&tree, QStringLiteral("Организации"));
    QVERIFY(organisations);
    QCOMPARE(organisations->data(1, Qt::UserRole).toString(), QStringLiteral("dict_table"));
    // 0x25 is ItemIsSelectable (0x1), ItemIsDragEnabled (0x4) and ItemIsEnabled (0x20): a table
    // can be picked and dragged, but it can neither be edited nor take a drop.
    QCOMPARE(int(organisations->flags()), 0x25);
    QVERIFY(organisations->data(4, Qt::UserRole).toBool());
    QVERIFY(organisations->data(0, Qt::UserRole).toULongLong() > 0);
    QVERIFY(!organisations->icon(0).isNull());
    QVERIFY(organisations->childCount() > 0);          // its fields
    // findObjectItem goes up from a field to its table. A grouping node and nullptr both give
    // nullptr.
    QCOMPARE(tree.findObjectItem(organisations->child(0)), organisations);
    QCOMPARE(tree.findObjectItem(dictionaries), static_cast<QTreeWidgetItem *>(nullptr));
    QCOMPARE(tree.findObjectItem(nullptr), static_cast<QTreeWidgetItem *>(nullptr));
}

void TestQueryTrees::dragDataHoldsTheItemAndItsTableOwner()
{
    ObjectsTreeWidget tree;
    QTreeWidgetItem *root = tree.fillObjects(QStringLiteral("root"), 0, nullptr);
    QTreeWidgetItem *organisations = findByText(&tree, QStringLiteral("Организации"));
    QTreeWidgetItem *field = organisations->child(0);
    // The item keeps its id as an unsigned number; it is converted to the qint64 that the stream
    // holds.
    const qint64 ownerId = qint64(organisations->data(0, Qt::UserRole).toULongLong());

    // One record per item, in the order given: type alias, id, owner type alias, owner id. Here
    // the items are a field, its table and the root.
    const QByteArray bytes = ObjectDrag::encode({field, organisations, root});
    QDataStream stream(bytes);
    QString type, ownerType;
    qint64 id = 0, owner = 0;
    // QDataStream reads big-endian by default, the same order in which the records were written.
    stream >> type >> id >> ownerType >> owner;
    QCOMPARE(type, field->data(1, Qt::UserRole).toString());
    QCOMPARE(id, qint64(field->data(0, Qt::UserRole).toULongLong()));
    QCOMPARE(ownerType, QStringLiteral("dict_table"));
    QCOMPARE(owner, ownerId);
    stream >> type >> id >> ownerType >> owner;
    QCOMPARE(type, QStringLiteral("dict_table"));
    QCOMPARE(owner, ownerId);                           // a table is its own owner
    stream >> type >> id >> ownerType >> owner;
    QCOMPARE(type, QStringLiteral("root"));
    QVERIFY(ownerType.isNull());                       // no owner: a null string and 0
    QCOMPARE(owner, qint64(0));
    QVERIFY(stream.atEnd());
    // No header: a record starts with the byte length of the type alias, big-endian.
    const quint32 length = quint32(field->data(1, Qt::UserRole).toString().size() * 2);
    // The count is turned into hex digits, padded to 8 digits and decoded, giving the 4 bytes
    // expected at the start.
    QCOMPARE(bytes.left(4), QByteArray::fromHex(QByteArray::number(length, 16).rightJustified(8, '0')));
    // The null owner string of the root record is written as all bits set.
    QVERIFY(bytes.contains(QByteArray::fromHex("ffffffff")));
    // decode reads back one entry per record: three here.
    QCOMPARE(ObjectDrag::decode(bytes).size(), 3);
}

void TestQueryTrees::dropBetweenTreesAddsOwnersOnce()
{
    ObjectsTreeWidget source;
    source.fillObjects(QStringLiteral("root"), 0, nullptr);
    source.expandAll();
    SelectedObjectsTreeWidget target;
    QSignalSpy changed(&target, &SelectedObjectsTreeWidget::selectedObjectsChanged);
    QTreeWidgetItem *organisations = findByText(&source, QStringLiteral("Организации"));
    QTreeWidgetItem *users = findByText(&source, QStringLiteral("Пользователи"));
    // The wildcard with MatchRecursive counts every item at every level. This count is the
    // baseline for the check that a drop only copies.
    const int sourceItems = source.findItems(QStringLiteral("*"), Qt::MatchWildcard | Qt::MatchRecursive).size();

    // The table, one of its fields and the table again: one top-level item.
    std::unique_ptr<QMimeData> data(source.mimeData({organisations, organisations->child(1), organisations}));
    // Both the table and its field resolve to the same owner table, so one drop gives one
    // top-level item.
    QVERIFY(dropOn(&target, data.get()));
    QCOMPARE(target.topLevelItemCount(), 1);
    // Dropping the same data a second time finds the table already present and adds nothing.
    QVERIFY(dropOn(&target, data.get()));
    QCOMPARE(target.topLevelItemCount(), 1);
    // A field of another table brings that table with it, as a second top-level item.
    data.reset(source.mimeData({users->child(0)}));
    QVERIFY(dropOn(&target, data.get()));
    QCOMPARE(target.topLevelItemCount(), 2);

    // The drop copies: the source tree keeps every item.
    QCOMPARE(source.findItems(QStringLiteral("*"), Qt::MatchWildcard | Qt::MatchRecursive).size(), sourceItems);

    QTreeWidgetItem *added = target.topLevelItem(0);
    // 0x2d adds ItemIsDropEnabled (0x8) to the selectable, draggable and enabled flags of a
    // metabase table.
    QCOMPARE(int(added->flags()), 0x2d);
    // Columns 10 and 11 under Qt::UserRole hold the object's alias and its full name; the later
    // tests read these two columns into QueryText rows.
    QCOMPARE(added->data(10, Qt::UserRole).toString(), QStringLiteral("Организации"));
    QCOMPARE(added->data(11, Qt::UserRole).toString(), QStringLiteral("Справочники.Организации"));
    // The added object takes over the same number of children as the metabase table it came from.
    QCOMPARE(added->childCount(), organisations->childCount());

    // The last emission lists every object in the tree, in top-level order, and not only the
    // latest one added.
    const QList<SelectedObject> list = lastList(changed);
    QCOMPARE(list.size(), 2);
    QCOMPARE(list.at(0).objectAlias, QStringLiteral("Организации"));
    QCOMPARE(list.at(0).fullName, QStringLiteral("Справочники.Организации"));
    QCOMPARE(list.at(0).objectInfo.alias, QStringLiteral("dict_table"));
    QCOMPARE(list.at(1).fullName, QStringLiteral("Справочники.Пользователи"));
    QCOMPARE(target.getSelectedObjects().size(), 2);

    // From the selected objects on: the same data under the same type.
    target.topLevelItem(1)->setSelected(true);
    // onAddSelectedObjects encodes the selected items and emits addObjectsFromData. The connection
    // lets a second tree take that data exactly as a drop would.
    QSignalSpy sent(&target, &SelectedObjectsTreeWidget::addObjectsFromData);
    SelectedObjectsTreeWidget other;
    connect(&target, &SelectedObjectsTreeWidget::addObjectsFromData, &other,
            &SelectedObjectsTreeWidget::onAddObjectsFromData);
    target.onAddSelectedObjects();
    QCOMPARE(sent.size(), 1);
    QCOMPARE(other.topLevelItemCount(), 1);
    QCOMPARE(other.topLevelItem(0)->data(11, Qt::UserRole).toString(), QStringLiteral("Справочники.Пользователи"));
}

void TestQueryTrees::foreignOrEmptyDragDataAddsNothing()
{
    ObjectsTreeWidget source;
    source.fillObjects(QStringLiteral("root"), 0, nullptr);
    SelectedObjectsTreeWidget target;
    connect(&source, &ObjectsTreeWidget::addObjectsFromData, &target, &SelectedObjectsTreeWidget::onAddObjectsFromData);
    QSignalSpy changed(&target, &SelectedObjectsTreeWidget::selectedObjectsChanged);

    // Nothing selected: data without records.
    QSignalSpy sent(&source, &ObjectsTreeWidget::addObjectsFromData);
    // With nothing selected the signal still fires once. Its data has no records, so the connected
    // target adds nothing.
    source.onAddSelectedObjects();
    QCOMPARE(sent.size(), 1);
    QCOMPARE(target.topLevelItemCount(), 0);

    // A grouping node cannot be selected; if it is dragged anyway it has no owner to add.
    source.resize(400, 300);
    source.show();
    // The view must be exposed before the click, so that visualItemRect gives the item's real
    // place on screen.
    QVERIFY(QTest::qWaitForWindowExposed(&source));
    source.expandItem(source.topLevelItem(0));
    QTreeWidgetItem *group = source.topLevelItem(0)->child(0);
    QTest::mouseClick(source.viewport(), Qt::LeftButton, Qt::NoModifier, source.visualItemRect(group).center());
    // The grouping node has no ItemIsSelectable flag, so the click leaves the selection empty.
    QVERIFY(source.selectedItems().isEmpty());
    // mimeData still encodes an item that is passed in directly. That record has no owner table,
    // so the target finds nothing to add.
    std::unique_ptr<QMimeData> data(source.mimeData({group}));
    target.onAddObjectsFromData(data.get());
    QCOMPARE(target.topLevelItemCount(), 0);

    // Another build of the trees uses another type and refuses this one.
    data.reset(source.mimeData({findByText(&source, QStringLiteral("Организации"))}));
    // The data was encoded under the old type, while the target now expects the new one. Both the
    // drop and the direct slot call must then refuse it.
    ObjectDrag::setMimeType(QStringLiteral("mime_objects_of_queryconstructor"));
    QVERIFY(!dropOn(&target, data.get()));
    target.onAddObjectsFromData(data.get());
    QCOMPARE(target.topLevelItemCount(), 0);
    // No selectedObjectsChanged was emitted at any point in this test, not even for the empty
    // data.
    QCOMPARE(changed.size(), 0);
}

void TestQueryTrees::addedFieldBringsItsObject()
{
    SelectedObjectsTreeWidget target;
    const ObjectHelper::ObjectInfo users = objectHelper->getObjectByFullName(QStringLiteral("Справочники.Пользователи"));
    // A zero id means the full name was not found.
    QVERIFY(users.id);
    // Two different field ids of the same table reach one object. The second call finds the object
    // already present.
    target.onFieldAdded(QStringLiteral("table_field"), 1, users.alias, users.id);
    target.onFieldAdded(QStringLiteral("table_field"), 2, users.alias, users.id);
    QCOMPARE(target.topLevelItemCount(), 1);
    QCOMPARE(target.topLevelItem(0)->data(10, Qt::UserRole).toString(), QStringLiteral("Пользователи"));
    // An unknown type alias gives nullptr, and no row is added for it.
    QCOMPARE(target.addObject(QStringLiteral("no_such_type"), 5, nullptr), static_cast<QTreeWidgetItem *>(nullptr));
}

void TestQueryTrees::removingObjectsSendsTheNewList()
{
    SelectedObjectsTreeWidget target;
    for (const QString &name : {QStringLiteral("Справочники.Организации"), QStringLiteral("Справочники.Пользователи")}) {
        const ObjectHelper::ObjectInfo info = objectHelper->getObjectByFullName(name);
        QVERIFY(target.addObject(info.alias, info.id, nullptr));
    }
    QSignalSpy changed(&target, &SelectedObjectsTreeWidget::selectedObjectsChanged);

    target.topLevelItem(0)->setSelected(true);
    // The selection alone is not enough: without a current item the slot removes nothing and emits
    // nothing.
    target.onDeleteSelectedObjects();                  // no current item: nothing happens
    QCOMPARE(target.topLevelItemCount(), 2);
    QCOMPARE(changed.size(), 0);

    target.setCurrentItem(target.topLevelItem(0));
    // With a current item the whole top-level object goes, even though one of its fields is left
    // unselected.
    target.topLevelItem(0)->child(0)->setSelected(false);
    target.onDeleteSelectedObjects();
    QCOMPARE(target.topLevelItemCount(), 1);
    QCOMPARE(lastList(changed).size(), 1);
    QCOMPARE(lastList(changed).first().objectAlias, QStringLiteral("Пользователи"));

    target.setCurrentItem(target.topLevelItem(0));
    target.topLevelItem(0)->setSelected(true);
    target.onDeleteSelectedObjects();
    QCOMPARE(target.topLevelItemCount(), 0);
    // Each removal emitted once, so there are two emissions, and the last one carries the empty
    // list.
    QCOMPARE(changed.size(), 2);
    QVERIFY(lastList(changed).isEmpty());
}

void TestQueryTrees::droppedTableBringsItsFieldsOnce()
{
    ObjectsTreeWidget source;
    source.fillObjects(QStringLiteral("root"), 0, nullptr);
    QTreeWidgetItem *users = findByText(&source, QStringLiteral("Пользователи"));
    SelectedFieldsTreeWidget fields;
    QSignalSpy added(&fields, &SelectedFieldsTreeWidget::fieldAdded);
    QSignalSpy joins(&fields, &SelectedFieldsTreeWidget::addJoin);
    QSignalSpy changed(&fields, &SelectedFieldsTreeWidget::fieldsChanged);

    std::unique_ptr<QMimeData> data(source.mimeData({users}));
    QVERIFY(dropOn(&fields, data.get()));
    int tableFields = 0;
    for (int i = 0; i < users->childCount(); ++i)
        tableFields += users->child(i)->data(1, Qt::UserRole).toString() == QLatin1String("table_field");
    QVERIFY(tableFields > 0);
    QCOMPARE(fields.topLevelItemCount(), tableFields);
    QCOMPARE(added.size(), tableFields);
    // Each field here belongs to the dropped table itself, so fieldAdded fires once per row and no
    // join is proposed.
    QCOMPARE(joins.size(), 0);                         // fields of the table itself propose no join

    QTreeWidgetItem *login = findByText(&fields, QStringLiteral("Пользователи.Логин"));
    QVERIFY(login);
    const quint64 usersId = users->data(0, Qt::UserRole).toULongLong();
    // The shown alias is the object alias followed by the field name: "Пользователи" + "Логин"
    // gives "ПользователиЛогин".
    QCOMPARE(login->text(1), QStringLiteral("ПользователиЛогин"));
    QCOMPARE(login->data(1, Qt::UserRole).toString(), QStringLiteral("table_field"));
    // Columns 2 to 5 hold the owner object's id and type alias. Columns 10 to 13 hold the object
    // alias, the full name, the field alias and the dotted field text.
    QCOMPARE(login->data(2, Qt::UserRole).toULongLong(), usersId);
    QCOMPARE(login->data(3, Qt::UserRole).toString(), QStringLiteral("dict_table"));
    // Column 4 keeps the id as an int. int(quint32(id)) keeps the low 32 bits, which equal the id
    // itself when it is below 2^31.
    QCOMPARE(login->data(4, Qt::UserRole).toInt(), int(quint32(usersId)));
    QCOMPARE(login->data(5, Qt::UserRole).toString(), QStringLiteral("dict_table"));
    QCOMPARE(login->data(10, Qt::UserRole).toString(), QStringLiteral("Пользователи"));
    QCOMPARE(login->data(11, Qt::UserRole).toString(), QStringLiteral("Справочники.Пользователи"));
    QCOMPARE(login->data(12, Qt::UserRole).toString(), QStringLiteral("ПользователиЛогин"));
    QCOMPARE(login->data(13, Qt::UserRole).toString(), QStringLiteral("Пользователи.Логин"));
    // 0x2f adds ItemIsEditable (0x2) to 0x2d, so the alias cell of a field row can be edited.
    QCOMPARE(int(login->flags()), 0x2f);

    // The same table again: nothing added, nothing sent.
    const int signalsBefore = changed.size();
    QVERIFY(dropOn(&fields, data.get()));
    QCOMPARE(fields.topLevelItemCount(), tableFields);
    QCOMPARE(changed.size(), signalsBefore);

    // An empty alias edit keeps the stored alias and sends nothing.
    login->setText(1, QString());
    QCOMPARE(login->data(12, Qt::UserRole).toString(), QStringLiteral("ПользователиЛогин"));
    QCOMPARE(changed.size(), signalsBefore);
    // A non-empty alias is stored in column 12, and one fieldsChanged follows.
    login->setText(1, QStringLiteral("Вход"));
    QCOMPARE(login->data(12, Qt::UserRole).toString(), QStringLiteral("Вход"));
    QCOMPARE(changed.size(), signalsBefore + 1);

    // Removing: nothing without a current item, else the selected rows.
    login->setSelected(true);
    // As in the objects tree, selection without a current item removes nothing.
    fields.onDeleteSelectedFields();
    QCOMPARE(fields.topLevelItemCount(), tableFields);
    fields.setCurrentItem(login);
    fields.onDeleteSelectedFields();
    QCOMPARE(fields.topLevelItemCount(), tableFields - 1);
    // fieldsChanged carries the rows that remain, and the aliases tree is fed from this list.
    QCOMPARE(changed.last().at(0).value<QList<QTreeWidgetItem *>>().size(), tableFields - 1);
}

void TestQueryTrees::fieldRowsFeedTheOtherTreesAndTheText()
{
    SelectedFieldsTreeWidget fields;
    SelectedObjectsTreeWidget objects;
    AliasesTreeWidget aliases;
    connect(&fields, &SelectedFieldsTreeWidget::fieldAdded, &objects, &SelectedObjectsTreeWidget::onFieldAdded);
    connect(&fields, &SelectedFieldsTreeWidget::fieldsChanged, &aliases, &AliasesTreeWidget::onFieldsChanged);

    // The rows a stored text gives back, the way the reader adds them.
    const QString text = QStringLiteral(
        "SELECT\n Пользователи.Логин AS Вход,\n Организации.Наименование AS ОрганизацииНаименование\n"
        "FROM\n Справочники.Организации AS Организации\n"
        "CROSS JOIN Справочники.Пользователи AS Пользователи;");
    // The map passed in links a field alias to its shown alias. read returns the field rows, the
    // shown aliases and the main table's full name and alias.
    const QueryText::Read read = QueryText::read(text, {{QStringLiteral("Вход"), QStringLiteral("Логин")}});
    QCOMPARE(read.fields.size(), 2);
    for (const auto &field : read.fields) {
        DataHelper::TaskPurpose parent = field.objectTypeAlias;
        // Adding the row emits fieldAdded, and through the connection the objects tree gets each
        // owner object once.
        QTreeWidgetItem *row = fields.addField(field.fieldTypeAlias, field.fieldId, parent, field.objectId, false, nullptr);
        QVERIFY(row);
        // Gives the row the alias from the text ("Вход") in place of the one built from the object
        // and field names.
        fields.setItemAlias(row, field.fieldAlias);
    }
    // setAliases only changes rows whose key already exists, so it must follow the additions that
    // created the alias rows through fieldsChanged.
    aliases.setAliases(read.showAliases);
    // Two objects arrived only through the fieldAdded connection; nothing added them directly.
    QCOMPARE(objects.topLevelItemCount(), 2);
    QCOMPARE(aliases.topLevelItemCount(), 2);
    // Alias rows follow the order of the field rows. Column 0 is the key (the field alias), and
    // column 1 is the shown alias.
    QCOMPARE(aliases.topLevelItem(0)->data(0, Qt::UserRole).toString(), QStringLiteral("Вход"));
    QCOMPARE(aliases.topLevelItem(0)->data(1, Qt::UserRole).toString(), QStringLiteral("Логин"));

    // The builder reads the three trees and writes the text it came from.
    QueryText::Trees trees;
    for (int i = 0; i < fields.topLevelItemCount(); ++i) {
        const QTreeWidgetItem *row = fields.topLevelItem(i);
        // Columns 10 to 13 of each field row fill a FieldRow: object alias, full name, field
        // alias, dotted field text.
        trees.fields << QueryText::FieldRow{row->data(10, Qt::UserRole).toString(), row->data(11, Qt::UserRole).toString(),
                                            row->data(12, Qt::UserRole).toString(), row->data(13, Qt::UserRole).toString()};
    }
    for (int i = 0; i < objects.topLevelItemCount(); ++i)
        trees.objectRows << QueryText::ObjectRow{objects.topLevelItem(i)->data(10, Qt::UserRole).toString(),
                                                 objects.topLevelItem(i)->data(11, Qt::UserRole).toString()};
    // The builder takes both the raw object rows and the list that getSelectedObjects returns.
    for (const SelectedObject &object : objects.getSelectedObjects())
        trees.selectedObjects << QueryText::ObjectRow{object.objectAlias, object.fullName};
    for (int i = 0; i < aliases.topLevelItemCount(); ++i)
        trees.aliases << QueryText::AliasRow{aliases.topLevelItem(i)->data(0, Qt::UserRole).toString(),
                                             aliases.topLevelItem(i)->data(1, Qt::UserRole).toString()};
    // The main table comes from the read text and not from the trees.
    trees.mainTableName = read.mainFullName;
    trees.mainTableAlias = read.mainAlias;
    const QueryText::Built built = QueryText::build(trees);
    QVERIFY2(built.ok, qPrintable(built.error));
    // Exact equality, including the line breaks and the CROSS JOIN order.
    QCOMPARE(built.text, text);
    QCOMPARE(built.showAliases.value(QStringLiteral("Вход")), QStringLiteral("Логин"));
}

void TestQueryTrees::aliasesFollowTheSelectedFields()
{
    AliasesTreeWidget tree;
    // The rows belong to no tree, so the scoped pointers free them. The aliases tree only reads
    // their text and column 12.
    QScopedPointer<QTreeWidgetItem> name(fieldRow(QStringLiteral("Организации.Наименование"), QStringLiteral("ОрганизацииНаименование")));
    QScopedPointer<QTreeWidgetItem> inn(fieldRow(QStringLiteral("Организации.ИНН"), QStringLiteral("ОрганизацииИНН")));
    QScopedPointer<QTreeWidgetItem> login(fieldRow(QStringLiteral("Пользователи.Логин"), QStringLiteral("ПользователиЛогин")));

    // Each field row gives an alias row keyed by its field alias in column 0.
    tree.onFieldsChanged({name.data(), inn.data()});
    QCOMPARE(tree.topLevelItemCount(), 2);
    QCOMPARE(tree.topLevelItem(1)->text(1), QStringLiteral("ИНН"));   // the caption by default
    QCOMPARE(tree.topLevelItem(1)->data(0, Qt::UserRole).toString(), QStringLiteral("ОрганизацииИНН"));
    // The static setter changes the stored alias of the first row, so that the next step can check
    // it is kept.
    AliasesTreeWidget::setItemAlias(tree.topLevelItem(0), QStringLiteral("Организация"));

    // Existing rows keep place and alias, new ones come last, gone ones leave.
    tree.onFieldsChanged({login.data(), name.data()});
    QCOMPARE(tree.topLevelItemCount(), 2);
    QCOMPARE(tree.topLevelItem(0)->data(0, Qt::UserRole).toString(), QStringLiteral("ОрганизацииНаименование"));
    QCOMPARE(tree.topLevelItem(0)->data(1, Qt::UserRole).toString(), QStringLiteral("Организация"));
    QCOMPARE(tree.topLevelItem(1)->data(0, Qt::UserRole).toString(), QStringLiteral("ПользователиЛогин"));

    // Removed, then added again: a new row at the end with the default alias.
    tree.onFieldsChanged({login.data()});
    tree.onFieldsChanged({login.data(), name.data()});
    // Added again, it gets the default caption, so the earlier edit is not remembered.
    QCOMPARE(tree.topLevelItem(1)->data(1, Qt::UserRole).toString(), QStringLiteral("Наименование"));

    // Two fields with one field alias: two rows with the same key.
    QScopedPointer<QTreeWidgetItem> twin(fieldRow(QStringLiteral("Пользователи.Наименование"), QStringLiteral("ПользователиЛогин")));
    tree.onFieldsChanged({login.data(), name.data(), twin.data()});
    QCOMPARE(tree.topLevelItemCount(), 3);
    QCOMPARE(tree.topLevelItem(2)->data(0, Qt::UserRole).toString(), QStringLiteral("ПользователиЛогин"));
}

void TestQueryTrees::emptyAliasEditKeepsTheStoredAlias()
{
    AliasesTreeWidget tree;
    // addAlias takes the field text, the shown alias and the key. The key goes to column 0 under
    // Qt::UserRole and the alias to column 1.
    QTreeWidgetItem *row = tree.addAlias(QStringLiteral("Организации.ИНН"), QStringLiteral("ИНН"), QStringLiteral("ОрганизацииИНН"));
    row->setText(1, QStringLiteral("Номер"));          // an edit: itemChanged stores it
    QCOMPARE(row->data(1, Qt::UserRole).toString(), QStringLiteral("Номер"));
    // The cell shows the empty text, while the stored alias keeps its last non-empty value.
    row->setText(1, QString());
    QCOMPARE(row->text(1), QString());
    QCOMPARE(row->data(1, Qt::UserRole).toString(), QStringLiteral("Номер"));

    // What the builder gets from it: the stored alias, and a quote in it never reaches the text.
    row->setText(1, QStringLiteral("Н'; DROP"));
    QueryText::Trees trees;
    trees.fields = {{QStringLiteral("Организации"), QStringLiteral("Справочники.Организации"), QStringLiteral("ОрганизацииИНН"),
                     QStringLiteral("Организации.ИНН")}};
    trees.aliases = {{row->data(0, Qt::UserRole).toString(), row->data(1, Qt::UserRole).toString()}};
    trees.mainTableName = QStringLiteral("Справочники.Организации");
    trees.mainTableAlias = QStringLiteral("Организации");
    const QueryText::Built built = QueryText::build(trees);
    QVERIFY(built.ok);
    QVERIFY(!built.text.contains(QStringLiteral("DROP")));
    QCOMPARE(built.showAliases.value(QStringLiteral("ОрганизацииИНН")), QStringLiteral("Н'; DROP"));
}

void TestQueryTrees::storedAliasesApplyToMatchingRowsOnly()
{
    AliasesTreeWidget tree;
    tree.addAlias(QStringLiteral("Организации.ИНН"), QStringLiteral("ИНН"), QStringLiteral("ОрганизацииИНН"));
    tree.addAlias(QStringLiteral("Организации.Код"), QStringLiteral("Код"), QStringLiteral("ОрганизацииКод"));
    // Three cases: a matching key with a value, a matching key with an empty value, and a key
    // without a row.
    tree.setAliases({{QStringLiteral("ОрганизацииИНН"), QStringLiteral("Налоговый номер")},
                     {QStringLiteral("ОрганизацииКод"), QString()},
                     {QStringLiteral("Нет"), QStringLiteral("Ничего")}});
    QCOMPARE(tree.topLevelItem(0)->data(1, Qt::UserRole).toString(), QStringLiteral("Налоговый номер"));
    QCOMPARE(tree.topLevelItem(0)->text(1), QStringLiteral("Налоговый номер"));
    // An empty stored alias leaves the default caption in place.
    QCOMPARE(tree.topLevelItem(1)->data(1, Qt::UserRole).toString(), QStringLiteral("Код"));
    // A key with no row adds nothing.
    QCOMPARE(tree.topLevelItemCount(), 2);
}

void TestQueryTrees::movedAliasRowChangesTheSelectOrder()
{
    AliasesTreeWidget tree;
    tree.addAlias(QStringLiteral("Организации.ИНН"), QStringLiteral("ИНН"), QStringLiteral("ОрганизацииИНН"));
    tree.addAlias(QStringLiteral("Организации.Код"), QStringLiteral("Код"), QStringLiteral("ОрганизацииКод"));
    // Rows can be dragged but cannot take a drop on themselves, so InternalMove moves them between
    // rows and never nests one row in another.
    QVERIFY(tree.topLevelItem(0)->flags().testFlag(Qt::ItemIsDragEnabled));
    QVERIFY(!tree.topLevelItem(0)->flags().testFlag(Qt::ItemIsDropEnabled));
    QCOMPARE(tree.dragDropMode(), QAbstractItemView::InternalMove);

    // The field rows are always given in the order ИНН, Код. Only the order of the alias rows can
    // change the order of the SELECT list.
    auto selectOrder = [&tree]() {
        QueryText::Trees trees;
        for (const QString &name : {QStringLiteral("ИНН"), QStringLiteral("Код")})
            trees.fields << QueryText::FieldRow{QStringLiteral("Организации"), QStringLiteral("Справочники.Организации"),
                                                QStringLiteral("Организации") + name, QStringLiteral("Организации.") + name};
        for (int i = 0; i < tree.topLevelItemCount(); ++i)
            trees.aliases << QueryText::AliasRow{tree.topLevelItem(i)->data(0, Qt::UserRole).toString(),
                                                 tree.topLevelItem(i)->data(1, Qt::UserRole).toString()};
        trees.mainTableName = QStringLiteral("Справочники.Организации");
        trees.mainTableAlias = QStringLiteral("Организации");
        return QueryText::build(trees).text;
    };
    QVERIFY(selectOrder().startsWith(QStringLiteral("SELECT\n Организации.ИНН AS ОрганизацииИНН,\n Организации.Код")));

    // The second row dropped above the first, through the tree's own move of rows.
    tree.resize(400, 300);
    tree.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tree));
    // Encodes both columns of row 1, so that the whole row moves.
    std::unique_ptr<QMimeData> data(tree.model()->mimeData({tree.model()->index(1, 0), tree.model()->index(1, 1)}));
    // dropMimeData only inserts the copy above row 0. With a real drag, the view removes the
    // source row after a move; here the source row is removed by hand.
    QVERIFY(tree.model()->dropMimeData(data.get(), Qt::MoveAction, 0, 0, QModelIndex()));
    // The copy went in at row 0, so the original rows moved down to rows 1 and 2. The one that was
    // dragged now sits at row 2.
    tree.model()->removeRow(2);
    QCOMPARE(tree.topLevelItemCount(), 2);
    QCOMPARE(tree.topLevelItem(0)->data(0, Qt::UserRole).toString(), QStringLiteral("ОрганизацииКод"));
    QCOMPARE(tree.topLevelItem(0)->data(1, Qt::UserRole).toString(), QStringLiteral("Код"));
    QVERIFY(selectOrder().startsWith(QStringLiteral("SELECT\n Организации.Код AS ОрганизацииКод,\n Организации.ИНН")));
}

namespace {

// The alias is the section after the first dot: "Справочники.Организации" gives "Организации".
QList<SelectedObject> organisationsAndUsers()
{
    QList<SelectedObject> list;
    for (const QString &name : {QStringLiteral("Справочники.Организации"), QStringLiteral("Справочники.Пользователи")}) {
        const ObjectHelper::ObjectInfo info = objectHelper->getObjectByFullName(name);
        list << SelectedObject{info, name.section(QLatin1Char('.'), 1), name};
    }
    return list;
}

} // namespace

void TestQueryTrees::equalJoinsAreRefusedAndProposalsConfirmed()
{
    JoinsTreeWidget joins;
    const QString lj = QStringLiteral("LEFT JOIN"), eq = QStringLiteral("=");
    // A blank row is added, and an identical blank row is refused with nullptr.
    QVERIFY(joins.addJoin(lj, QString(), QString(), eq, QString(), QString()));
    QVERIFY(!joins.addJoin(lj, QString(), QString(), eq, QString(), QString()));   // the blank row again
    QCOMPARE(joins.topLevelItemCount(), 1);
    QVERIFY(joins.topLevelItem(0)->flags().testFlag(Qt::ItemIsEditable));

    // The six cells of a join row, in column order: join type, first object, its field,
    // comparison, second object, its field.
    const QStringList proposal = {lj, QStringLiteral("Справочники.Договоры"), QStringLiteral("Код"), eq,
                                  QStringLiteral("Справочники.Договоры.Этапы"), QStringLiteral("Ссылка")};
    auto propose = [&]() {
        joins.onAddJoin(proposal[0], proposal[1], proposal[2], proposal[3], proposal[4], proposal[5]);
    };
    // The closer answers modal questions in queue order and records each box it closed.
    ModalWidgetCloser closer;
    // "No" declines the proposed join, so no row is added.
    closer.addAnswer(QStringLiteral("No"));
    propose();
    QCOMPARE(joins.topLevelItemCount(), 1);
    closer.addAnswer(QStringLiteral("Yes"));
    propose();                                         // asked again, now accepted
    QCOMPARE(joins.topLevelItemCount(), 2);
    propose();                                         // already a row: no question
    // Only two questions were asked, because the third proposal matched an existing row.
    QCOMPARE(closer.count(), 2);
    QCOMPARE(closer.closed().first().title, QStringLiteral("Внимание"));
    QCOMPARE(closer.closed().first().text,
             QStringLiteral("Добавлено поле табличной части, создать связь с родительским объектом?"));
    for (int column = 0; column < 6; ++column)
        QCOMPARE(joins.topLevelItem(1)->text(column), proposal.at(column));
}

void TestQueryTrees::chosenObjectOffersItsFields()
{
    JoinsTreeWidget joins;
    QList<SelectedObject> objects = organisationsAndUsers();
    SelectedObject twin = objects.first();
    // The copy shares the full name but has a different id, so one name now stands for two
    // objects.
    twin.objectInfo.id += 100000;                      // a second object under the same full name
    objects << twin;
    joins.onSelectedObjectsChanged(objects);
    // Column 1 offers every full name in list order, the repeated one included.
    QCOMPARE(joins.delegate(1)->getItems(), (QStringList{objects[0].fullName, objects[1].fullName, twin.fullName}));
    // Column 0 offers the join types that QueryParser knows.
    QCOMPARE(joins.delegate(0)->getItems(), QueryParser::joinTypes());

    // Set by the reader: the objects are recorded and the fields keep the texts passed.
    QTreeWidgetItem *row = joins.addJoin(QStringLiteral("LEFT JOIN"), objects[0].fullName, QStringLiteral("Код"),
                                         QStringLiteral("="), objects[1].fullName, QStringLiteral("Организация"));
    QVERIFY(row);
    QCOMPARE(row->text(2), QStringLiteral("Код"));
    QCOMPARE(row->data(2, Qt::UserRole).toULongLong(), objects[0].objectInfo.id);   // the first of two
    // Column 5 also holds a type alias under Qt::UserRole + 1; the test expects "dict_table"
    // there.
    QCOMPARE(row->data(5, Qt::UserRole + 1).toString(), QStringLiteral("dict_table"));

    // Another object chosen: its field is cleared; an unknown text changes nothing.
    row->setText(4, objects[0].fullName);
    QCOMPARE(row->text(5), QString());
    // The id of the object now chosen in column 4 moves into column 5, just as column 2 holds the
    // id of the object in column 1.
    QCOMPARE(row->data(5, Qt::UserRole).toULongLong(), objects[0].objectInfo.id);
    row->setText(5, QStringLiteral("ИНН"));
    row->setText(4, QStringLiteral("Справочники.Нет"));
    // An object name that matches nothing leaves the field cell as it was.
    QCOMPARE(row->text(5), QStringLiteral("ИНН"));

    // The field editor offers the fields of the recorded object.
    joins.resize(900, 200);
    joins.show();
    QVERIFY(QTest::qWaitForWindowExposed(&joins));
    joins.editItem(row, 2);
    auto *editor = joins.findChild<QComboBox *>();
    QVERIFY(editor);
    QVERIFY(editor->findText(QStringLiteral("Наименование")) >= 0);
    QVERIFY(editor->findText(QStringLiteral("ИНН")) >= 0);
    // The editor opens on the cell's current text instead of on the first field it offers.
    QCOMPARE(editor->currentText(), QStringLiteral("Код"));

    // A row whose objects were never chosen offers nothing.
    QTreeWidgetItem *blank = joins.addJoin(QStringLiteral("LEFT JOIN"), QString(), QString(), QStringLiteral("="),
                                           QString(), QString());
    // Without a chosen object there is no recorded id, so no field names come back for column 5.
    QVERIFY(JoinsTreeWidget::childAliases(blank, 5).isEmpty());
}

void TestQueryTrees::conditionRowFollowsObjectFieldAndComparison()
{
    WheresTreeWidget wheres;
    QVERIFY(wheres.addWhere(QString(), QString(), QStringLiteral("="), QString()));
    QVERIFY(wheres.addWhere(QString(), QString(), QStringLiteral("="), QString()));
    // Unlike join rows, condition rows may repeat.
    QCOMPARE(wheres.topLevelItemCount(), 2);            // equal rows are allowed

    const QList<SelectedObject> objects = organisationsAndUsers();
    // The selected objects must be known before addWhere, so that the full name resolves to an id.
    wheres.onSelectedObjectsChanged(objects);
    QTreeWidgetItem *row = wheres.addWhere(objects[0].fullName, QStringLiteral("ИНН"), QStringLiteral("="),
                                           QStringLiteral("'7700'"));
    // Column 1 under Qt::UserRole holds the chosen object's id. Column 3 holds the field id under
    // Qt::UserRole and its type under Qt::UserRole + 1.
    QCOMPARE(row->data(1, Qt::UserRole).toULongLong(), objects[0].objectInfo.id);
    QVERIFY(row->data(3, Qt::UserRole).toULongLong() > 0);  // the field is recorded
    QCOMPARE(row->data(3, Qt::UserRole + 1).toString(), QStringLiteral("table_field"));
    QCOMPARE(WheresTreeWidget::getItemValueText(row), QStringLiteral("'7700'"));
    QCOMPARE(row->text(3), QStringLiteral("'7700'"));
    // valueToText strips the quotes of the stored literal: '7700' becomes 7700.
    QCOMPARE(WheresTreeWidget::valueToText(row).toString(), QStringLiteral("7700"));

    // Editing the shown value by hand leaves the stored one.
    row->setText(3, QStringLiteral("1; DROP"));
    QCOMPARE(WheresTreeWidget::getItemValueText(row), QStringLiteral("'7700'"));

    // Another field clears the value; another object clears the field.
    row->setText(1, QStringLiteral("Наименование"));
    QCOMPARE(WheresTreeWidget::getItemValueText(row), QString());
    QCOMPARE(row->text(3), QString());
    row->setText(0, objects[1].fullName);
    QCOMPARE(row->text(1), QString());
    QCOMPARE(row->data(1, Qt::UserRole).toULongLong(), objects[1].objectInfo.id);
}

void TestQueryTrees::comparisonSwitchConvertsTheValue_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("converted");
    // Single to list wraps the value in parentheses, list to single keeps the first element, an
    // empty list or an empty value gives an empty value, and single to single keeps the value.
    QTest::newRow("single to list") << "=" << "10" << "IN" << "(10)";
    QTest::newRow("list to single keeps the first") << "IN" << "(10,\n20)" << "=" << "10";
    QTest::newRow("empty list to single") << "NOT IN" << "()" << "=" << "";
    QTest::newRow("empty value to single") << "IN" << "" << "<>" << "";
    QTest::newRow("single to single") << "=" << "'a'" << "LIKE" << "'a'";
}

void TestQueryTrees::comparisonSwitchConvertsTheValue()
{
    QFETCH(QString, from);
    QFETCH(QString, value);
    QFETCH(QString, to);
    QFETCH(QString, converted);
    WheresTreeWidget wheres;
    // No object or field is needed, because only the value and the comparison take part.
    QTreeWidgetItem *row = wheres.addWhere(QString(), QString(), from, value);
    // Changing the comparison cell converts the stored value, and the shown value follows it.
    row->setText(2, to);
    QCOMPARE(WheresTreeWidget::getItemValueText(row), converted);
    QCOMPARE(row->text(3), converted);
    // Column 2 under Qt::UserRole records the comparison now chosen.
    QCOMPARE(row->data(2, Qt::UserRole).toString(), to);
}

void TestQueryTrees::typedValueIsStoredAsAQuotedLiteral()
{
    WheresTreeWidget wheres;
    const QList<SelectedObject> objects = organisationsAndUsers();
    wheres.onSelectedObjectsChanged(objects);
    QTreeWidgetItem *row = wheres.addWhere(objects[0].fullName, QStringLiteral("Наименование"), QStringLiteral("="),
                                           QString());
    bool seen = false;
    // The handler runs when the value dialog opens inside onItemActivated. It checks the title and
    // the 800 width, types text with quotes and SQL words, and accepts.
    auto answer = TestSupport::whenModalShows([&](QDialog *dialog) {
        seen = dialog->windowTitle() == QStringLiteral("Выбор значения") && dialog->width() == 800;
        if (auto *edit = dialog->findChild<QLineEdit *>())
            edit->setText(QStringLiteral("О'Нил'; DELETE FROM x; --"));
        dialog->accept();
    });
    wheres.onItemActivated(row, 3);
    QVERIFY(seen);
    const QString stored = WheresTreeWidget::getItemValueText(row);
    // Each quote is doubled and the whole text is wrapped in quotes, so О'Нил becomes 'О''Нил'.
    QCOMPARE(stored, QStringLiteral("'О''Нил''; DELETE FROM x; --'"));
    // QueryText::isSafeValue must accept this literal for the "=" comparison.
    QVERIFY(QueryText::isSafeValue(QStringLiteral("="), stored));

    // A cancelled dialog changes nothing.
    answer = TestSupport::whenModalShows([](QDialog *dialog) {
        if (auto *edit = dialog->findChild<QLineEdit *>())
            edit->setText(QStringLiteral("другое"));
        dialog->reject();
    });
    wheres.onItemActivated(row, 3);
    QCOMPARE(WheresTreeWidget::getItemValueText(row), stored);
}

void TestQueryTrees::valueDialogFreesItsEditor_data()
{
    QTest::addColumn<QString>("compare");
    QTest::addColumn<bool>("accept");
    QTest::addColumn<QString>("stored");
    // "=" stores the picked record's code as it is. IN wraps it as a one-element list. A cancelled
    // dialog leaves the row empty.
    QTest::newRow("one record, accepted") << "=" << true << "3";
    QTest::newRow("a list of records, accepted") << "IN" << true << "(3)";
    QTest::newRow("one record, cancelled") << "=" << false << "";
}

void TestQueryTrees::valueDialogFreesItsEditor()
{
    QFETCH(QString, compare);
    QFETCH(bool, accept);
    QFETCH(QString, stored);
    WheresTreeWidget wheres;
    const QList<SelectedObject> objects = organisationsAndUsers();
    wheres.onSelectedObjectsChanged(objects);
    // Организация is a link field of Пользователи, so the dialog edits it with a
    // FieldDictTextEdit.
    QTreeWidgetItem *row = wheres.addWhere(objects[1].fullName, QStringLiteral("Организация"), compare, QString());
    // The link's editor hangs on its line; the editor of a list holds one for its next value.
    QPointer<QObject> editor;
    bool found = false;
    const auto answer = TestSupport::whenModalShows([&](QDialog *dialog) {
        // The link editor is found through the "fieldEdit" property of a line edit. pickRecord(3)
        // chooses record 3, and the add button moves it into the list of an IN comparison.
        for (QLineEdit *line : dialog->findChildren<QLineEdit *>())
            if (auto *link = qobject_cast<FieldDictTextEdit *>(line->property("fieldEdit").value<QObject *>())) {
                editor = link;
                found = true;
                link->pickRecord(3);
                if (auto *add = dialog->findChild<QToolButton *>(QStringLiteral("addValueButton")))
                    add->click();
            }
        accept ? dialog->accept() : dialog->reject();
    });
    wheres.onItemActivated(row, 3);
    QVERIFY(found);
    // The QPointer becomes null when its object is destroyed, so the editor has been freed by the
    // time onItemActivated returns.
    QVERIFY(editor.isNull());
    QCOMPARE(WheresTreeWidget::getItemValueText(row), stored);
}

// A link's value is picked in the table window "..." opens over «Выбор значения», which takes
// the user's input while the dialog waits; the dialog's line shows the record's name, the row
// keeps its code.
void TestQueryTrees::linkValueIsPickedInAWindowOverTheValueDialog()
{
    WheresTreeWidget wheres;
    const QList<SelectedObject> objects = organisationsAndUsers();
    wheres.onSelectedObjectsChanged(objects);
    // The row starts with code 3, so the dialog's line opens showing that record's name.
    QTreeWidgetItem *row = wheres.addWhere(objects[1].fullName, QStringLiteral("Организация"), QStringLiteral("="),
                                           QStringLiteral("3"));
    QString shownBefore;
    QString shownAfter;
    bool picked = false;
    const auto answer = TestSupport::whenModalShows([&](QDialog *dialog) {
        auto *line = dialog->findChild<QLineEdit *>();
        auto *select = dialog->findChild<QToolButton *>(QStringLiteral("selectButton"));
        if (line && select) {
            shownBefore = line->text();
            const QString path = QDir::current().absoluteFilePath(QStringLiteral("querytrees-value-picker.png"));
            // pickThroughButton opens the table window with the select button, picks the record by
            // name and saves a picture of the window to the path.
            picked = TestSupport::pickThroughButton(dialog, select, QStringLiteral("АО «Завод Луч»"), path);
            qInfo("picture: %s", qPrintable(path));
            shownAfter = line->text();
        }
        dialog->accept();
    });
    wheres.onItemActivated(row, 3);
    QCOMPARE(shownBefore, QStringLiteral("ООО «КБ Орион»"));
    QVERIFY(picked);
    QCOMPARE(shownAfter, QStringLiteral("АО «Завод Луч»"));
    // The line showed the picked name, while the row stores that record's code, here 4.
    QCOMPARE(WheresTreeWidget::getItemValueText(row), QStringLiteral("4"));
}

using Aliases = QMap<QString, QString>;

// The built text keeps the shown aliases stored ("aliases"); a column that has none is shown
// under the name the text gives it of its own, else under its field's caption ("shown").
void TestQueryTrees::textReadsBackThroughTheTrees_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<Aliases>("aliases");
    QTest::addColumn<Aliases>("shown");
    QTest::newRow("join and condition")
        << QStringLiteral("SELECT\n Пользователи.Логин AS ПользователиЛогин,\n Организации.Наименование AS ОрганизацииНаименование\n"
                          "FROM\n Справочники.Организации AS Организации\n"
                          "LEFT JOIN Справочники.Пользователи AS Пользователи ON Пользователи.Организация = Организации.Код\n"
                          "WHERE\n Организации.Код = 10;")
        << Aliases{{QStringLiteral("ОрганизацииНаименование"), QStringLiteral("Организация")},
                   {QStringLiteral("ПользователиЛогин"), QStringLiteral("Логин")}}
        << Aliases();
    QTest::newRow("cross joins")
        << QStringLiteral("SELECT\n Пользователи.Логин AS ПользователиЛогин,\n Роли.Наименование AS РолиНаименование\n"
                          "FROM\n Справочники.Организации AS Организации\n"
                          "CROSS JOIN Справочники.Роли AS Роли\nCROSS JOIN Справочники.Пользователи AS Пользователи;")
        << Aliases()
        << Aliases();
    QTest::newRow("conditions of every form")
        << QStringLiteral("SELECT\n Организации.Наименование AS Имя,\n Организации.ИНН AS ОрганизацииИНН\n"
                          "FROM\n Справочники.Организации AS Организации\n"
                          "WHERE\n Организации.Наименование LIKE 'О''%'\n AND Организации.ИНН IS NOT NULL \n"
                          " AND Организации.Код IN (1,\n2)\n AND Организации.Код <> 3;")
        << Aliases{{QStringLiteral("Имя"), QStringLiteral("Организация")}}
        << Aliases();
    QTest::newRow("right and full joins")
        << QStringLiteral("SELECT\n Пользователи.Логин AS ПользователиЛогин\nFROM\n Справочники.Пользователи AS Пользователи\n"
                          "RIGHT JOIN Справочники.Организации AS Организации ON Организации.Код = Пользователи.Организация\n"
                          "FULL JOIN Справочники.Роли AS Роли ON Роли.Код = Пользователи.Код;")
        << Aliases()
        << Aliases();
    QTest::newRow("inner join")
        << QStringLiteral("SELECT\n Пользователи.Логин AS ПользователиЛогин\nFROM\n Справочники.Пользователи AS Пользователи\n"
                          "INNER JOIN Справочники.Организации AS Организации ON Организации.Код = Пользователи.Организация;")
        << Aliases()
        << Aliases();
    // The row holding shown aliases of both kinds: "Заказчик" is the text's own AS name, and
    // ДНомерКонтракта falls back to its field's caption.
    QTest::newRow("one table twice, under names of the text's own")
        << QStringLiteral("SELECT\n Д.НомерКонтракта AS ДНомерКонтракта,\n З.Наименование AS Заказчик,\n"
                          " И.Наименование AS Исполнитель\nFROM\n Справочники.ДоговорныеДокументы AS Д\n"
                          "LEFT JOIN Справочники.Организации AS З ON З.Код = Д.Заказчик\n"
                          "LEFT JOIN Справочники.Организации AS И ON И.Код = Д.ГоловнойИсполнительСокращенноеНаименование;")
        << Aliases{{QStringLiteral("Исполнитель"), QStringLiteral("Головной исполнитель")}}
        << Aliases{{QStringLiteral("Заказчик"), QStringLiteral("Заказчик")},
                   {QStringLiteral("ДНомерКонтракта"), QStringLiteral("Номер контракта")}};
    // Роли is cross joined only so that the WHERE condition can use it.
    QTest::newRow("cross joins of objects a condition uses")
        << QStringLiteral("SELECT\n Пользователи.Логин AS ПользователиЛогин\nFROM\n Справочники.Организации AS Организации\n"
                          "CROSS JOIN Справочники.Пользователи AS Пользователи\nCROSS JOIN Справочники.Роли AS Роли\n"
                          "WHERE\n Роли.Код = 1;")
        << Aliases()
        << Aliases();
}

void TestQueryTrees::textReadsBackThroughTheTrees()
{
    QFETCH(QString, text);
    QFETCH(Aliases, aliases);
    QFETCH(Aliases, shown);
    SelectedObjectsTreeWidget objects;
    SelectedFieldsTreeWidget fields;
    JoinsTreeWidget joins;
    WheresTreeWidget wheres;
    AliasesTreeWidget aliasTree;
    // The two trailing strings start empty; reading a text fills the main table fields (see
    // handWrittenTextComesBackThroughTheTreesUnchanged).
    QueryTreeSet set{&objects, &fields, &joins, &wheres, &aliasTree, QString(), QString()};
    // Wires the trees' signals to each other, as the query dialog wires them.
    QueryTreesText::connectTrees(set);
    ModalWidgetCloser closer;                          // a stored query proposes no join
    QueryTreesText::applyRead(set, QueryText::read(text, aliases));
    // A stored text fills the joins directly, so the closer must have closed nothing.
    QCOMPARE(closer.count(), 0);
    // readTrees turns the five trees back into rows, and building from them must give the stored
    // text exactly.
    const QueryText::Built built = QueryText::build(QueryTreesText::readTrees(set));
    QVERIFY2(built.ok, qPrintable(built.error));
    QCOMPARE(built.text, text);
    // The stored aliases and the derived ones must both come back in showAliases.
    for (const Aliases &expected : {aliases, shown})
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            QCOMPARE(built.showAliases.value(it.key()), it.value());
}

namespace {

// One set of trees, joined as the query dialog joins them.
struct Trees
{
    // Members are built in declaration order, so every widget exists before set takes its address.
    SelectedObjectsTreeWidget objects;
    SelectedFieldsTreeWidget fields;
    JoinsTreeWidget joins;
    WheresTreeWidget wheres;
    AliasesTreeWidget aliases;
    QueryTreeSet set{&objects, &fields, &joins, &wheres, &aliases, QString(), QString()};
    Trees() { QueryTreesText::connectTrees(set); }
    // Collects one column's text from every top-level row, in order, for comparison with a list.
    QStringList column(QTreeWidget *tree, int column) const
    {
        QStringList texts;
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            texts << tree->topLevelItem(i)->text(column);
        return texts;
    }
};

// One line with no semicolon and no AS on the selected columns. The join condition names the main
// table's side first.
const QString contractsByCustomer = QStringLiteral(
    "SELECT Д.НомерКонтракта, З.Наименование FROM Справочники.ДоговорныеДокументы AS Д "
    "LEFT JOIN Справочники.Организации AS З ON Д.Заказчик = З.Код");
// Two joins of one table under З and И, with the second condition written with И's side first.
const QString customerAndContractor = QStringLiteral(
    "SELECT Д.НомерКонтракта, З.Наименование AS Заказчик, И.Наименование AS Исполнитель "
    "FROM Справочники.ДоговорныеДокументы AS Д "
    "LEFT JOIN Справочники.Организации AS З ON Д.Заказчик = З.Код "
    "LEFT JOIN Справочники.Организации AS И ON И.Код = Д.ГоловнойИсполнительСокращенноеНаименование;");

} // namespace

void TestQueryTrees::handWrittenTextComesBackThroughTheTreesUnchanged_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("reportMarks");
    QTest::addColumn<QStringList>("joinedObjects");   // column 4 of the join rows
    QTest::addColumn<QString>("mainObject");

    // Each row gives the text, whether report marks are read, the joined objects as column 4 shows
    // them, and the main object as "full name AS alias".
    QTest::newRow("short aliases, a left join")
        << contractsByCustomer << false << QStringList{QStringLiteral("Справочники.Организации AS З")}
        << QStringLiteral("Справочники.ДоговорныеДокументы AS Д");
    QTest::newRow("one table under two aliases")
        << customerAndContractor << false
        << QStringList{QStringLiteral("Справочники.Организации AS З"), QStringLiteral("Справочники.Организации AS И")}
        << QStringLiteral("Справочники.ДоговорныеДокументы AS Д");
    QTest::newRow("inner join with a condition, its own alias for one object")
        << QStringLiteral("SELECT\n Пользователи.Логин,\n О.Наименование\nFROM\n Справочники.Пользователи\n"
                          "INNER JOIN Справочники.Организации AS О ON О.Код = Пользователи.Организация\n"
                          "WHERE\n О.ИНН IS NOT NULL\n AND Пользователи.Код IN (1,\n2);")
        << false << QStringList{QStringLiteral("Справочники.Организации AS О")} << QStringLiteral("Справочники.Пользователи");
    // ORDER BY and an OR condition have no place in the trees, so showText keeps them beside the
    // trees.
    QTest::newRow("a cross join, an order and an OR kept beside the trees")
        << QStringLiteral("SELECT П.Логин FROM Справочники.Пользователи AS П CROSS JOIN Справочники.Роли AS Р "
                          "WHERE (Р.Код = 1 OR П.Код = 2) ORDER BY П.Логин DESC")
        << false << QStringList() << QStringLiteral("Справочники.Пользователи AS П");
    // The #Объект.Код mark is read only when reportMarks is true.
    QTest::newRow("the rights holders of a result, a report's text")
        << QStringLiteral("SELECT О.Наименование AS Наименование FROM "
                          "Справочники.РезультатыНиокр.ПравообладательРезультатыНИОКР AS П INNER JOIN "
                          "Справочники.Организации AS О ON П.Правообладатель = О.Код WHERE П.Ссылка = #Объект.Код")
        << true << QStringList{QStringLiteral("Справочники.Организации AS О")}
        << QStringLiteral("Справочники.РезультатыНиокр.ПравообладательРезультатыНИОКР AS П");
}

void TestQueryTrees::handWrittenTextComesBackThroughTheTreesUnchanged()
{
    QFETCH(QString, text);
    QFETCH(bool, reportMarks);
    QFETCH(QStringList, joinedObjects);
    QFETCH(QString, mainObject);
    Trees trees;
    ModalWidgetCloser closer;
    // showText fills the trees and returns what it kept. No join question may be asked while it
    // does so.
    const QueryTreesText::Shown shown = QueryTreesText::showText(trees.set, text, {}, reportMarks);
    QCOMPARE(closer.count(), 0);
    // keptWhole false means the trees took the text. The notice says why when they did not.
    QVERIFY2(!shown.keptWhole(), qPrintable(shown.notice()));
    QCOMPARE(trees.set.mainTableName, mainObject);
    QCOMPARE(trees.column(&trees.joins, 4), joinedObjects);
    for (int i = 0; i < trees.joins.topLevelItemCount(); ++i)
        for (int c = 0; c < 6; ++c)
            QVERIFY2(!trees.joins.topLevelItem(i)->text(c).isEmpty(), "a join row shows every cell");
    for (int i = 0; i < trees.wheres.topLevelItemCount(); ++i)
        QVERIFY(!trees.wheres.topLevelItem(i)->text(0).isEmpty());

    // What the trees build means what was stored; unchanged, the stored text is kept as it was.
    QueryText::Trees rows = QueryTreesText::readTrees(trees.set);
    rows.kept = shown.kept;
    rows.reportMarks = reportMarks;
    const QueryText::Built built = QueryText::build(rows);
    QVERIFY2(built.ok, qPrintable(built.error));
    QVERIFY2(QueryText::sameMeaning(built.text, text, reportMarks), qPrintable(built.text));
    // With the trees unchanged, buildText gives back the stored text character for character.
    QCOMPARE(QueryTreesText::buildText(trees.set, shown).text, text);
}

void TestQueryTrees::newFieldsGoToTheRowTheyWereTakenFrom()
{
    Trees trees;
    ModalWidgetCloser closer;
    const QueryTreesText::Shown shown = QueryTreesText::showText(trees.set, customerAndContractor, {});
    QVERIFY(!shown.keptWhole());
    // The contractor's row of the organisations: its INN field, taken from that row.
    QTreeWidgetItem *contractor = findByText(&trees.objects, QStringLiteral("Организации (И)"));
    QVERIFY(contractor);
    QTreeWidgetItem *inn = nullptr;
    for (int i = 0; i < contractor->childCount() && !inn; ++i)
        if (contractor->child(i)->text(0) == QStringLiteral("ИНН"))
            inn = contractor->child(i);
    QVERIFY(inn);
    std::unique_ptr<QMimeData> data(trees.objects.mimeData({inn}));
    // The fields tree takes data straight from the objects tree, as a drop would give it.
    trees.fields.onAddObjectsFromData(data.get());
    // The same field taken from the metabase's own tree goes to the first row of the table.
    ObjectsTreeWidget metabase;
    metabase.fillObjects(QStringLiteral("root"), 0, nullptr);
    QTreeWidgetItem *organisations = findByText(&metabase, QStringLiteral("Организации"));
    QTreeWidgetItem *metabaseInn = nullptr;
    for (int i = 0; i < organisations->childCount() && !metabaseInn; ++i)
        if (organisations->child(i)->text(0) == QStringLiteral("ИНН"))
            metabaseInn = organisations->child(i);
    QVERIFY(metabaseInn);
    data.reset(metabase.mimeData({metabaseInn}));
    trees.fields.onAddObjectsFromData(data.get());

    // Three fields from the text plus the two added ones.
    QCOMPARE(trees.fields.topLevelItemCount(), 5);
    // Д, З and И; the metabase field reused an existing row instead of adding a new table.
    QCOMPARE(trees.objects.topLevelItemCount(), 3);     // no table came twice
    const QueryText::Built built = QueryTreesText::buildText(trees.set, shown);
    QVERIFY2(built.ok, qPrintable(built.error));
    // The field alias is the table alias followed by the field name: "И" + "ИНН" gives "ИИНН".
    QVERIFY2(built.text.contains(QStringLiteral(" И.ИНН AS ИИНН")), qPrintable(built.text));
    QVERIFY2(built.text.contains(QStringLiteral(" З.ИНН AS ЗИНН")), qPrintable(built.text));
    QVERIFY2(built.text.contains(QStringLiteral("LEFT JOIN Справочники.Организации AS И ON И.Код = Д.ГоловнойИсполнительСокращенноеНаименование")),
             qPrintable(built.text));
    // The built text must also translate through QueryParser without error.
    QueryParser parser(objectHelper);
    const QueryParser::Translation sql = parser.translate(built.text, {});
    QVERIFY2(sql.ok, qPrintable(sql.error));
}

void TestQueryTrees::textTheTreesCannotShowLocksThemAndStaysAsStored()
{
    Trees trees;
    // Д.Заказчик.Наименование reaches a field through a link, which is something the trees cannot
    // show.
    const QString text = QStringLiteral("SELECT Д.Заказчик.Наименование AS Заказчик, Д.НомерКонтракта "
                                        "FROM Справочники.ДоговорныеДокументы AS Д");
    const QMap<QString, QString> aliases{{QStringLiteral("Заказчик"), QStringLiteral("Организация-заказчик")}};
    const QueryTreesText::Shown shown = QueryTreesText::showText(trees.set, text, aliases);
    // keptWhole means the stored text is used as it is, and the notice names the part that could
    // not be shown.
    QVERIFY(shown.keptWhole());
    QVERIFY2(shown.notice().contains(QStringLiteral("поле по ссылке «Д.Заказчик.Наименование»")), qPrintable(shown.notice()));
    // What can be shown is shown, and nothing can be changed.
    QCOMPARE(trees.fields.topLevelItemCount(), 1);
    QueryTreesText::setTreesEditable(trees.set, false);
    for (QTreeWidget *tree : {static_cast<QTreeWidget *>(&trees.objects), static_cast<QTreeWidget *>(&trees.fields),
                              static_cast<QTreeWidget *>(&trees.joins), static_cast<QTreeWidget *>(&trees.wheres),
                              static_cast<QTreeWidget *>(&trees.aliases)}) {
        // A locked tree allows neither editing nor dragging, in every one of the five.
        QCOMPARE(tree->editTriggers(), QAbstractItemView::EditTriggers(QAbstractItemView::NoEditTriggers));
        QCOMPARE(tree->dragDropMode(), QAbstractItemView::NoDragDrop);
    }
    // Whatever the trees hold, the stored text and its shown names are what is stored.
    trees.fields.clear();
    const QueryText::Built built = QueryTreesText::buildText(trees.set, shown);
    QVERIFY(built.ok);
    QCOMPARE(built.text, text);
    QCOMPARE(built.showAliases, aliases);
    // Unlocked, the trees allow what they allowed before.
    QueryTreesText::setTreesEditable(trees.set, true);
    // Unlocking puts back each tree's own drag mode: InternalMove for the aliases and DropOnly for
    // the fields.
    QCOMPARE(trees.aliases.dragDropMode(), QAbstractItemView::InternalMove);
    QCOMPARE(trees.fields.dragDropMode(), QAbstractItemView::DropOnly);
    QVERIFY(trees.fields.editTriggers() != QAbstractItemView::NoEditTriggers);
}

void TestQueryTrees::treesArePainted()
{
    ObjectsTreeWidget objects;
    objects.setHeaderLabels({QStringLiteral("Наименование")});
    objects.setIconSize(QSize(24, 24));
    objects.setAlternatingRowColors(true);
    QTreeWidgetItem *root = objects.fillObjects(QStringLiteral("root"), 0, nullptr);
    // Opens the root and its first group, the dictionaries, so that their rows appear in the
    // picture.
    objects.expandItem(root);
    objects.expandItem(root->child(0));
    savePicture(&objects, QStringLiteral("objectstree.png"));

    SelectedObjectsTreeWidget selected;
    selected.setHeaderLabels({QStringLiteral("Наименование")});
    selected.setIconSize(QSize(24, 24));
    selected.setAlternatingRowColors(true);
    for (const QString &name : {QStringLiteral("Справочники.Организации"), QStringLiteral("Справочники.Пользователи")}) {
        const ObjectHelper::ObjectInfo info = objectHelper->getObjectByFullName(name);
        selected.addObject(info.alias, info.id, nullptr);
    }
    selected.expandItem(selected.topLevelItem(1));
    savePicture(&selected, QStringLiteral("selectedobjectstree.png"));

    AliasesTreeWidget aliases;
    aliases.addAlias(QStringLiteral("Пользователи.Логин"), QStringLiteral("Логин"), QStringLiteral("ПользователиЛогин"));
    aliases.addAlias(QStringLiteral("Организации.Наименование"), QStringLiteral("Организация"),
                     QStringLiteral("ОрганизацииНаименование"));
    savePicture(&aliases, QStringLiteral("aliasestree.png"));

    SelectedFieldsTreeWidget fields;
    fields.setHeaderLabels({QStringLiteral("Наименование"), QStringLiteral("Псевдоним")});
    fields.setIconSize(QSize(24, 24));
    fields.setAlternatingRowColors(true);
    const ObjectHelper::ObjectInfo users = objectHelper->getObjectByFullName(QStringLiteral("Справочники.Пользователи"));
    DataHelper::TaskPurpose parent = users.alias;
    // Passes the table's own alias and id in both the field and the object places, with true as
    // the fifth argument.
    fields.addField(users.alias, users.id, parent, users.id, true, nullptr);
    // The wider trees get wider pictures so that all their columns fit.
    savePicture(&fields, QStringLiteral("selectedfieldstree.png"), 640);

    JoinsTreeWidget joins;
    joins.onSelectedObjectsChanged(organisationsAndUsers());
    joins.addJoin(QStringLiteral("LEFT JOIN"), QStringLiteral("Справочники.Организации"), QStringLiteral("Код"),
                  QStringLiteral("="), QStringLiteral("Справочники.Пользователи"), QStringLiteral("Организация"));
    // A blank join row is painted next to a filled one.
    joins.addJoin(QStringLiteral("LEFT JOIN"), QString(), QString(), QStringLiteral("="), QString(), QString());
    savePicture(&joins, QStringLiteral("joinstree.png"), 900);

    WheresTreeWidget wheres;
    wheres.onSelectedObjectsChanged(organisationsAndUsers());
    wheres.addWhere(QStringLiteral("Справочники.Организации"), QStringLiteral("Код"), QStringLiteral("="), QStringLiteral("10"));
    wheres.addWhere(QStringLiteral("Справочники.Пользователи"), QStringLiteral("Логин"), QStringLiteral("IN"),
                    QStringLiteral("('admin',\n'demo')"));
    savePicture(&wheres, QStringLiteral("wherestree.png"), 700);
}

// QTEST_MAIN creates the QApplication that the widgets need. The moc include is needed because
// Q_OBJECT is in this .cpp.
QTEST_MAIN(TestQueryTrees)
#include "tst_querytrees.moc"
