#include "objectstreewidget.h"

#include <QDataStream>
#include <QIcon>
#include <QMimeData>

#include "fieldshelper.h"
#include "objectunit.h"
#include "systemutils.h"

namespace {

// Columns of the hidden item data (Qt::UserRole).
enum Column { IdColumn = 0, TypeColumn = 1, PickColumn = 4, AliasColumn = 10, FullNameColumn = 11 };

QString &currentMimeType()
{
    static QString type = QStringLiteral("mime_objects_of_querymaster");
    return type;
}

const Qt::ItemFlags pickableObject = Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsEnabled;

QTreeWidgetItem *newObjectItem(QTreeWidget *tree, QTreeWidgetItem *parentItem, const ObjectUnit &unit,
                               const ObjectHelper::ObjectInfo &info, Qt::ItemFlags pickFlags)
{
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
    const QString childType = entry.value(0);
    if (entry.value(1).isEmpty())
        return {ObjectHelper::ObjectInfo(childType, info.id)};
    return objectHelper->findObjectChilds(info, ObjectHelper::ObjectInfo(childType, 0));
}

QMimeData *dragData(const QList<QTreeWidgetItem *> &items)
{
    auto *data = new QMimeData();
    data->setData(ObjectDrag::mimeType(), ObjectDrag::encode(items));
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

bool isTableType(const QString &typeAlias)
{
    return typeAlias == QLatin1String("dict_table") || typeAlias == QLatin1String("function_table")
           || typeAlias == QLatin1String("register_table");
}

QTreeWidgetItem *findOwner(QTreeWidgetItem *item)
{
    for (; item; item = item->parent())
        if (isTableType(item->data(TypeColumn, Qt::UserRole).toString()))
            return item;
    return nullptr;
}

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

QList<Record> decode(const QByteArray &data)
{
    QList<Record> records;
    QDataStream stream(data);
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
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
}

QTreeWidgetItem *SelectedObjectsTreeWidget::addObject(const QString &typeAlias, DBSerial id, QTreeWidgetItem *parentItem)
{
    if (findItem(typeAlias, id, parentItem))
        return nullptr;
    const ObjectUnit unit = objectHelper->findObjectUnit(typeAlias);
    if (!unit.isValid())
        return nullptr;
    const ObjectHelper::ObjectInfo info(typeAlias, id);
    const QString alias = objectHelper->fillObjectAlias(info, ObjectHelper::ObjectInfo(), false);
    const QString fullName = QStringLiteral("%1.%2").arg(objectHelper->fillObjectTypeAlias(info, false), alias);
    QTreeWidgetItem *item = newObjectItem(this, parentItem, unit, info,
                                          pickableObject | Qt::ItemIsDropEnabled);
    item->setData(AliasColumn, Qt::UserRole, alias);
    item->setData(FullNameColumn, Qt::UserRole, fullName);
    for (const QStringList &entry : unit.children)
        for (const ObjectHelper::ObjectInfo &child : childObjects(info, entry))
            addObject(child.alias, child.id, item);
    FieldsHelper::resizeAllColumnsToContents(this, false, -1);
    refreshSelectedObjects();
    return item;
}

QTreeWidgetItem *SelectedObjectsTreeWidget::findItem(const QString &typeAlias, DBSerial id, QTreeWidgetItem *from) const
{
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
    const bool partTable = info.alias == QLatin1String("part_table");
    bool known = false;
    for (const SelectedObject &object : selectedObjects)
        known = known || object.objectInfo == info;
    if ((ObjectDrag::isTableType(info.alias) || partTable) && !known) {
        QString alias = objectHelper->fillObjectAlias(info, ObjectHelper::ObjectInfo(), false);
        QString fullName = QStringLiteral("%1.%2").arg(objectHelper->fillObjectTypeAlias(info, false), alias);
        if (partTable) {
            ObjectHelper::ObjectInfo owner;
            objectHelper->getObjectParent(info, owner);
            const QString ownerAlias = objectHelper->fillObjectAlias(owner, ObjectHelper::ObjectInfo(), false);
            fullName = QStringLiteral("%1.%2").arg(
                QStringLiteral("%1.%2").arg(objectHelper->fillObjectTypeAlias(owner, false), ownerAlias), alias);
            alias = QStringLiteral("%1%2").arg(ownerAlias, alias);
        }
        selectedObjects << SelectedObject{info, alias, fullName};
    }
    for (int i = 0; i < item->childCount(); ++i)
        collectSelectedObjects(item->child(i));
}

void SelectedObjectsTreeWidget::refreshSelectedObjects()
{
    selectedObjects.clear();
    for (int i = 0; i < topLevelItemCount(); ++i)
        collectSelectedObjects(topLevelItem(i));
    emit selectedObjectsChanged(selectedObjects);
}

void SelectedObjectsTreeWidget::onAddObjectsFromData(const QMimeData *objectsData)
{
    if (!objectsData || !objectsData->hasFormat(ObjectDrag::mimeType()))
        return;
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
    if (!currentItem())
        return;
    QList<QTreeWidgetItem *> doomed;
    for (int i = 0; i < topLevelItemCount(); ++i)
        if (topLevelItem(i)->isSelected())
            doomed << topLevelItem(i);
    qDeleteAll(doomed);
    FieldsHelper::resizeAllColumnsToContents(this, false, -1);
    refreshSelectedObjects();
}

void SelectedObjectsTreeWidget::onFieldAdded(DataHelper::TaskPurpose, DBSerial, DataHelper::TaskPurpose parentPurpose,
                                             DBSerial parentObjectId)
{
    addObject(parentPurpose, parentObjectId, nullptr);
}

QStringList SelectedObjectsTreeWidget::mimeTypes() const
{
    return {ObjectDrag::mimeType()};
}

QMimeData *SelectedObjectsTreeWidget::mimeData(const QList<QTreeWidgetItem *> items) const
{
    return dragData(items);
}

bool SelectedObjectsTreeWidget::dropMimeData(QTreeWidgetItem *, int, const QMimeData *data, Qt::DropAction)
{
    onAddObjectsFromData(data);
    return true;
}

Qt::DropActions SelectedObjectsTreeWidget::supportedDropActions() const
{
    return Qt::CopyAction;
}

#include "moc_objectstreewidget.cpp"
