/*
 * Builds two trees of metabase objects: one that offers objects for picking, and one that holds
 * the objects a query uses. Each row keeps its identifier, type alias, pick flag and, in the
 * selected tree, alias, full name and query alias as Qt::UserRole data of fixed columns. A drag or
 * the add action turns the chosen rows into records of the row and its table owner, plus a
 * parallel list of aliases when any row hangs under an object the query names by an alias of its
 * own. The selected tree decodes those records and adds each owner as a top-level row. Every row
 * it adds or deletes rebuilds selectedObjects and emits selectedObjectsChanged, which the joins
 * and conditions trees follow.
 */
#include "objectstreewidget.h"

#include <QDataStream>
#include <QIcon>
#include <QMimeData>

#include "fieldshelper.h"
#include "metabaseconstants.h"
#include "objectunit.h"
#include "querytext.h"
#include "systemutils.h"

namespace {

// Columns of the hidden item data (Qt::UserRole). A row the query names by an alias other than
// the object's own keeps that alias in QueryAliasColumn.
enum Column { IdColumn = 0, TypeColumn = 1, PickColumn = 4, AliasColumn = 10, FullNameColumn = 11, QueryAliasColumn = 12 };

// True for the three table types and for the table part: the only rows that can stand in the query
// as objects and carry a query alias.
bool isObjectType(const QString &typeAlias)
{
    return ObjectDrag::isTableType(typeAlias) || typeAlias == MetabaseConstants::partTable;
}

// The alias the query names the object of a row by, when that is not the object's own: of the
// nearest row of a table or a table part at or above the item.
QString explicitAliasOf(QTreeWidgetItem *item)
{
    // Stops at the nearest object row, even when that row has no query alias, so a row under an
    // unnamed table part yields empty and the search does not go on to the table above it.
    for (; item; item = item->parent())
        if (isObjectType(item->data(TypeColumn, Qt::UserRole).toString()))
            return item->data(QueryAliasColumn, Qt::UserRole).toString();
    return QString();
}

// A function-local static, so setMimeType can replace the type and every later call, including
// aliasesMimeType, sees the new one.
QString &currentMimeType()
{
    static QString type = QStringLiteral("mime_objects_of_querymaster");
    return type;
}

// Only rows whose unit allows picking get these flags; the others are only enabled, so they can be
// neither selected nor dragged.
const Qt::ItemFlags pickableObject = Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsEnabled;

QTreeWidgetItem *newObjectItem(QTreeWidget *tree, QTreeWidgetItem *parentItem, const ObjectUnit &unit,
                               const ObjectHelper::ObjectInfo &info, Qt::ItemFlags pickFlags)
{
    // A null parentItem makes a top-level row. The identifier is stored as quint64 and read back
    // with toULongLong by the searches below.
    auto *item = parentItem ? new QTreeWidgetItem(parentItem) : new QTreeWidgetItem(tree);
    item->setText(0, objectHelper->fillObjectCaption(info, false));
    item->setIcon(0, QIcon(systemUtils->getImage(unit.image)));
    item->setFlags(unit.pick ? pickFlags : Qt::ItemIsEnabled);
    item->setData(IdColumn, Qt::UserRole, QVariant::fromValue<quint64>(info.id));
    item->setData(TypeColumn, Qt::UserRole, info.alias);
    item->setData(PickColumn, Qt::UserRole, unit.pick);
    return item;
}

// The objects below a unit's child entry: one grouping node with the same id, or the children
// the metabase lists.
QList<ObjectHelper::ObjectInfo> childObjects(const ObjectHelper::ObjectInfo &info, const QStringList &entry)
{
    // entry.value returns an empty string past the end, so a one-element entry also counts as a
    // grouping node. Example: a table with id 7 and entry {childType} gets one child of that type
    // with id 7; a second element asks the metabase for the listed children instead.
    const QString childType = entry.value(0);
    if (entry.value(1).isEmpty())
        return {ObjectHelper::ObjectInfo(childType, info.id)};
    return objectHelper->findObjectChilds(info, ObjectHelper::ObjectInfo(childType, 0));
}

QMimeData *dragData(const QList<QTreeWidgetItem *> &items)
{
    // The caller owns the returned object. The aliases payload is added only when at least one row
    // has a query alias; without it decodeAliases pads the list with empty strings.
    auto *data = new QMimeData();
    data->setData(ObjectDrag::mimeType(), ObjectDrag::encode(items));
    bool named = false;
    for (QTreeWidgetItem *item : items)
        named = named || !explicitAliasOf(item).isEmpty();
    if (named)
        data->setData(ObjectDrag::aliasesMimeType(), ObjectDrag::encodeAliases(items));
    return data;
}

} // namespace

namespace ObjectDrag {

QString mimeType()
{
    return currentMimeType();
}

void setMimeType(const QString &type)
{
    currentMimeType() = type;
}

// The table part is not a table type here, so findOwner passes over a part and returns the table
// above it.
bool isTableType(const QString &typeAlias)
{
    return typeAlias == QLatin1String("dict_table") || typeAlias == QLatin1String("function_table")
           || typeAlias == QLatin1String("register_table");
}

QTreeWidgetItem *findOwner(QTreeWidgetItem *item)
{
    // Checks the item itself first, so a table row is its own owner.
    for (; item; item = item->parent())
        if (isTableType(item->data(TypeColumn, Qt::UserRole).toString()))
            return item;
    return nullptr;
}

// Writes four values per item: type, identifier as qint64, owner type (a null string when there is
// no table owner) and owner identifier (0 then). Null items are skipped, so the record count can
// be lower than items.size(); encodeAliases skips the same ones so both lists stay aligned.
QByteArray encode(const QList<QTreeWidgetItem *> &items)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    for (QTreeWidgetItem *item : items) {
        if (!item)
            continue;
        QTreeWidgetItem *owner = findOwner(item);
        stream << item->data(TypeColumn, Qt::UserRole).toString()
               << qint64(item->data(IdColumn, Qt::UserRole).toULongLong())
               << (owner ? owner->data(TypeColumn, Qt::UserRole).toString() : QString())
               << qint64(owner ? owner->data(IdColumn, Qt::UserRole).toULongLong() : 0);
    }
    return bytes;
}

QString aliasesMimeType()
{
    // Derived from mimeType, so a type set by setMimeType moves both payloads together.
    return mimeType() + QStringLiteral(".aliases");
}

QByteArray encodeAliases(const QList<QTreeWidgetItem *> &items)
{
    // One string per non-null item, in the order encode writes the records, empty for an object
    // under its own alias.
    QStringList aliases;
    for (QTreeWidgetItem *item : items)
        if (item)
            aliases << explicitAliasOf(item);
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << aliases;
    return bytes;
}

QStringList decodeAliases(const QMimeData *data, int records)
{
    QStringList aliases;
    if (data && data->hasFormat(aliasesMimeType())) {
        QDataStream stream(data->data(aliasesMimeType()));
        stream >> aliases;
        // A payload that cannot be read or whose count differs from the records is dropped whole.
        // Example: three records and a two-string payload give three empty strings, never a
        // shifted list.
        if (stream.status() != QDataStream::Ok || aliases.size() != records)
            aliases.clear();
    }
    while (aliases.size() < records)
        aliases << QString();
    return aliases;
}

QList<Record> decode(const QByteArray &data)
{
    QList<Record> records;
    QDataStream stream(data);
    // The status check after a full record means a trailing partial record ends the reading; the
    // records read before it are kept.
    while (!stream.atEnd()) {
        Record r;
        stream >> r.typeAlias >> r.id >> r.ownerTypeAlias >> r.ownerId;
        if (stream.status() != QDataStream::Ok)
            break;  // a cut record is not read
        records << r;
    }
    return records;
}

} // namespace ObjectDrag

// ---------------------------------------------------------------------------------------------

ObjectsTreeWidget::ObjectsTreeWidget(QWidget *parent)
    : QTreeWidget(parent)
{
    // The picking tree is a drag source only; it never accepts drops.
    setDragEnabled(true);
    setAcceptDrops(false);
    setDragDropMode(QAbstractItemView::DragOnly);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
}

QTreeWidgetItem *ObjectsTreeWidget::fillObjects(const QString &typeAlias, DBSerial id, QTreeWidgetItem *parentItem)
{
    const ObjectUnit unit = objectHelper->findObjectUnit(typeAlias);
    if (!unit.isValid())
        return nullptr;
    const ObjectHelper::ObjectInfo info(typeAlias, id);
    QTreeWidgetItem *item = newObjectItem(this, parentItem, unit, info, pickableObject);
    for (const QStringList &entry : unit.children)
        for (const ObjectHelper::ObjectInfo &child : childObjects(info, entry))
            fillObjects(child.alias, child.id, item);
    FieldsHelper::resizeAllColumnsToContents(this, false, -1);
    return item;
}

QTreeWidgetItem *ObjectsTreeWidget::findObjectItem(QTreeWidgetItem *item) const
{
    return ObjectDrag::findOwner(item);
}

void ObjectsTreeWidget::onAddSelectedObjects()
{
    // The data is deleted when this method returns, so a receiver must use the pointer during the
    // emit and must not keep it.
    QScopedPointer<QMimeData> data(mimeData(selectedItems()));
    emit addObjectsFromData(data.data());
}

QMimeData *ObjectsTreeWidget::mimeData(const QList<QTreeWidgetItem *> items) const
{
    return dragData(items);
}

// ---------------------------------------------------------------------------------------------

SelectedObjectsTreeWidget::SelectedObjectsTreeWidget(QWidget *parent)
    : QTreeWidget(parent)
{
    // Unlike the picking tree, this one both accepts drops and lets its rows be dragged on.
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
}

QTreeWidgetItem *SelectedObjectsTreeWidget::addObject(const QString &typeAlias, DBSerial id, QTreeWidgetItem *parentItem)
{
    // With a null parentItem the whole tree is searched; otherwise only the parentItem subtree,
    // the parent itself included. An existing row of the same type and identifier makes this
    // return null without adding anything.
    if (findItem(typeAlias, id, parentItem))
        return nullptr;
    return newRow(typeAlias, id, parentItem, QString());
}

QTreeWidgetItem *SelectedObjectsTreeWidget::addObjectAs(const QString &typeAlias, DBSerial id, const QString &alias)
{
    const ObjectHelper::ObjectInfo info(typeAlias, id);
    const QString own = QueryText::ownAlias(info);
    // An empty alias and the object's own alias are treated alike: the row is sought by the own
    // alias and made without a query alias. Example: own alias T and alias T2 with only a plain T
    // row present give a new top-level row named T2.
    const bool ownName = alias.isEmpty() || alias == own;
    if (findAliasItem(typeAlias, id, ownName ? own : alias, nullptr))
        return nullptr;
    return newRow(typeAlias, id, nullptr, ownName ? QString() : alias);
}

QTreeWidgetItem *SelectedObjectsTreeWidget::newRow(const QString &typeAlias, DBSerial id, QTreeWidgetItem *parentItem,
                                                   const QString &queryAlias)
{
    // Returns null and adds nothing when the type has no valid unit.
    const ObjectUnit unit = objectHelper->findObjectUnit(typeAlias);
    if (!unit.isValid())
        return nullptr;
    const ObjectHelper::ObjectInfo info(typeAlias, id);
    QString alias = objectHelper->fillObjectAlias(info, ObjectHelper::ObjectInfo(), false);
    QString fullName = QStringLiteral("%1.%2").arg(objectHelper->fillObjectTypeAlias(info, false), alias);
    // Only top-level table rows take the query text's naming; rows nested under another row keep
    // the metabase alias and full name.
    if (!parentItem && isObjectType(typeAlias)) {
        // A row of its own names the object as the query text does.
        alias = QueryText::ownAlias(info);
        fullName = QueryText::fullNameOf(info);
    }
    QTreeWidgetItem *item = newObjectItem(this, parentItem, unit, info,
                                          pickableObject | Qt::ItemIsDropEnabled);
    // A query alias changes the caption to "caption (alias)", stores the alias, wraps the full
    // name into its label and replaces the alias column, so readers of column 10 see the query
    // alias.
    if (!queryAlias.isEmpty()) {
        item->setText(0, QStringLiteral("%1 (%2)").arg(item->text(0), queryAlias));
        item->setData(QueryAliasColumn, Qt::UserRole, queryAlias);
        fullName = QueryText::objectLabel(fullName, queryAlias, alias);
        alias = queryAlias;
    }
    item->setData(AliasColumn, Qt::UserRole, alias);
    item->setData(FullNameColumn, Qt::UserRole, fullName);
    // Children are added through addObject with this row as parent, so a child already present in
    // this subtree is skipped.
    for (const QStringList &entry : unit.children)
        for (const ObjectHelper::ObjectInfo &child : childObjects(info, entry))
            addObject(child.alias, child.id, item);
    FieldsHelper::resizeAllColumnsToContents(this, false, -1);
    // Runs for every row newRow makes, nested ones included, so adding one object can emit
    // selectedObjectsChanged several times.
    refreshSelectedObjects();
    return item;
}

QString SelectedObjectsTreeWidget::rowAlias(QTreeWidgetItem *item) const
{
    // Falls back to the alias computed from the stored type and identifier, not to the alias
    // column, so nested rows also answer with the query text's own alias.
    const QString named = item->data(QueryAliasColumn, Qt::UserRole).toString();
    if (!named.isEmpty())
        return named;
    return QueryText::ownAlias(ObjectHelper::ObjectInfo(item->data(TypeColumn, Qt::UserRole).toString(),
                                                        item->data(IdColumn, Qt::UserRole).toULongLong()));
}

QTreeWidgetItem *SelectedObjectsTreeWidget::findAliasItem(const QString &typeAlias, DBSerial id, const QString &alias,
                                                          QTreeWidgetItem *from) const
{
    // A depth-first walk over every top-level row and its children, returning the first row that
    // matches type, identifier and alias.
    if (!from) {
        for (int i = 0; i < topLevelItemCount(); ++i)
            if (QTreeWidgetItem *hit = findAliasItem(typeAlias, id, alias, topLevelItem(i)))
                return hit;
        return nullptr;
    }
    if (from->data(IdColumn, Qt::UserRole).toULongLong() == id
        && from->data(TypeColumn, Qt::UserRole).toString() == typeAlias && rowAlias(from) == alias)
        return from;
    for (int i = 0; i < from->childCount(); ++i)
        if (QTreeWidgetItem *hit = findAliasItem(typeAlias, id, alias, from->child(i)))
            return hit;
    return nullptr;
}

QString SelectedObjectsTreeWidget::firstAlias(const QString &typeAlias, DBSerial id) const
{
    // Searches the whole tree, nested rows included, and takes the first match in depth-first
    // order.
    QTreeWidgetItem *row = findItem(typeAlias, id, nullptr);
    return row ? rowAlias(row) : QString();
}

QTreeWidgetItem *SelectedObjectsTreeWidget::findItem(const QString &typeAlias, DBSerial id, QTreeWidgetItem *from) const
{
    // The same depth-first walk as findAliasItem, but any alias matches.
    if (!from) {
        for (int i = 0; i < topLevelItemCount(); ++i)
            if (QTreeWidgetItem *hit = findItem(typeAlias, id, topLevelItem(i)))
                return hit;
        return nullptr;
    }
    if (from->data(IdColumn, Qt::UserRole).toULongLong() == id
        && from->data(TypeColumn, Qt::UserRole).toString() == typeAlias)
        return from;
    for (int i = 0; i < from->childCount(); ++i)
        if (QTreeWidgetItem *hit = findItem(typeAlias, id, from->child(i)))
            return hit;
    return nullptr;
}

QTreeWidgetItem *SelectedObjectsTreeWidget::findObjectItem(QTreeWidgetItem *item) const
{
    return ObjectDrag::findOwner(item);
}

void SelectedObjectsTreeWidget::collectSelectedObjects(QTreeWidgetItem *item)
{
    if (!item)
        return;
    const ObjectHelper::ObjectInfo info(item->data(TypeColumn, Qt::UserRole).toString(),
                                        item->data(IdColumn, Qt::UserRole).toULongLong());
    // Table rows and table parts are listed; every other row is only walked through to reach its
    // children.
    const bool partTable = info.alias == QLatin1String("part_table");
    if (ObjectDrag::isTableType(info.alias) || partTable) {
        QString alias = objectHelper->fillObjectAlias(info, ObjectHelper::ObjectInfo(), false);
        QString fullName = QStringLiteral("%1.%2").arg(objectHelper->fillObjectTypeAlias(info, false), alias);
        if (partTable) {
            ObjectHelper::ObjectInfo owner;
            objectHelper->getObjectParent(info, owner);
            const QString ownerAlias = objectHelper->fillObjectAlias(owner, ObjectHelper::ObjectInfo(), false);
            fullName = QStringLiteral("%1.%2").arg(
                QStringLiteral("%1.%2").arg(objectHelper->fillObjectTypeAlias(owner, false), ownerAlias), alias);
            // A part's alias is its owner's alias followed directly by its own, with no separator,
            // and its full name puts the owner's type text and alias in front.
            alias = QStringLiteral("%1%2").arg(ownerAlias, alias);
        }
        // A row the query names by an alias of its own: the object once more, under that alias.
        const QString named = item->data(QueryAliasColumn, Qt::UserRole).toString();
        if (!named.isEmpty()) {
            fullName = QueryText::objectLabel(fullName, named, alias);
            alias = named;
        }
        // An entry is skipped only when both object and alias match, so one table under two
        // aliases yields two entries, while the same table found again under the same alias yields
        // one.
        bool known = false;
        for (const SelectedObject &object : selectedObjects)
            known = known || (object.objectInfo == info && object.objectAlias == alias);
        if (!known)
            selectedObjects << SelectedObject{info, alias, fullName};
    }
    for (int i = 0; i < item->childCount(); ++i)
        collectSelectedObjects(item->child(i));
}

void SelectedObjectsTreeWidget::refreshSelectedObjects()
{
    // Rebuilt from scratch in depth-first order, so the list follows the order of the rows.
    selectedObjects.clear();
    for (int i = 0; i < topLevelItemCount(); ++i)
        collectSelectedObjects(topLevelItem(i));
    emit selectedObjectsChanged(selectedObjects);
}

void SelectedObjectsTreeWidget::onAddObjectsFromData(const QMimeData *objectsData)
{
    // Data without the main type is ignored.
    if (!objectsData || !objectsData->hasFormat(ObjectDrag::mimeType()))
        return;
    // Only each record's table owner is added, as a top-level row; the record's own type and
    // identifier and the aliases payload are not used here.
    for (const ObjectDrag::Record &record : ObjectDrag::decode(objectsData->data(ObjectDrag::mimeType())))
        addObject(record.ownerTypeAlias, DBSerial(record.ownerId), nullptr);
}

void SelectedObjectsTreeWidget::onAddSelectedObjects()
{
    QScopedPointer<QMimeData> data(mimeData(selectedItems()));
    emit addObjectsFromData(data.data());
}

void SelectedObjectsTreeWidget::onDeleteSelectedObjects()
{
    // Does nothing when there is no current item, even if rows are selected.
    if (!currentItem())
        return;
    // Only selected top-level rows are deleted, with their whole subtrees; a selected nested row
    // on its own stays.
    QList<QTreeWidgetItem *> doomed;
    for (int i = 0; i < topLevelItemCount(); ++i)
        if (topLevelItem(i)->isSelected())
            doomed << topLevelItem(i);
    qDeleteAll(doomed);
    FieldsHelper::resizeAllColumnsToContents(this, false, -1);
    refreshSelectedObjects();
}

void SelectedObjectsTreeWidget::onFieldAdded(DataHelper::TaskPurpose purpose, DBSerial objectId,
                                             DataHelper::TaskPurpose parentPurpose, DBSerial parentObjectId,
                                             const QString &objectAlias)
{
    // A field under its own object alias brings its parent object as before, with no alias check.
    if (objectAlias.isEmpty()) {
        addObject(parentPurpose, parentObjectId, nullptr);
        return;
    }
    // The field's own object: a table part's field belongs to the part, whose owner is the parent.
    ObjectHelper::ObjectInfo object(parentPurpose, parentObjectId);
    ObjectHelper::ObjectInfo part;
    if (purpose.startsWith(QLatin1String("part_table_field"))
        && objectHelper->getObjectParent(ObjectHelper::ObjectInfo(purpose, objectId), part) && part.id)
        object = part;
    // Any row of the object that already goes by this alias makes the field need nothing more.
    if (findAliasItem(object.alias, object.id, objectAlias, nullptr))
        return;
    if (objectAlias != QueryText::ownAlias(object)) {
        addObjectAs(object.alias, object.id, objectAlias);
        return;
    }
    // Under its own alias the field brings its table, a part's field the part's owner, as ever;
    // where another row of the table stands already, the object comes as a row of its own.
    addObject(parentPurpose, parentObjectId, nullptr);
    if (!findAliasItem(object.alias, object.id, objectAlias, nullptr))
        newRow(object.alias, object.id, nullptr, QString());
}

QStringList SelectedObjectsTreeWidget::mimeTypes() const
{
    // Drops of data without this type are refused before dropMimeData runs.
    return {ObjectDrag::mimeType()};
}

QMimeData *SelectedObjectsTreeWidget::mimeData(const QList<QTreeWidgetItem *> items) const
{
    return dragData(items);
}

bool SelectedObjectsTreeWidget::dropMimeData(QTreeWidgetItem *, int, const QMimeData *data, Qt::DropAction)
{
    // The drop position and action are ignored, and the drop is reported as accepted even when no
    // row was added.
    onAddObjectsFromData(data);
    return true;
}

Qt::DropActions SelectedObjectsTreeWidget::supportedDropActions() const
{
    // Only copying is offered, so a drag from the picking tree never removes rows there.
    return Qt::CopyAction;
}

#include "moc_objectstreewidget.cpp"
