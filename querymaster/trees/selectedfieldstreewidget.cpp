/*
 * Keeps the query's selected fields as rows of a tree. Each row stores the ids and types of its
 * field, parent and owner in numbered UserRole slots, next to the names the query text writes them
 * under. addField turns a table or table part into all of its fields through addChildFields and
 * fills one row per field. A row's object alias is the given alias, else the one objectAliasLookup
 * returns, else the object's own, so the same field can appear once per alias. Each addition,
 * alias edit or deletion sends fieldsChanged with the current top-level rows.
 */
#include "selectedfieldstreewidget.h"

#include <QIcon>
#include <QMimeData>

#include "fieldshelper.h"
#include "objecthelper.h"
#include "objectstreewidget.h"
#include "objectunit.h"
#include "querytext.h"
#include "systemutils.h"
#include "treelinedelegate.h"

namespace {

// The four field types that live in a table part. addField names such a field through its part and
// the part's owner.
bool isPartField(const QString &type)
{
    return type == QLatin1String("part_table_field") || type == QLatin1String("part_table_field_code")
           || type == QLatin1String("part_table_field_uuid") || type == QLatin1String("part_table_field_link");
}

// The name an object or field goes by in the query text, as ObjectHelper fills it with an empty
// second object.
QString aliasOf(const ObjectHelper::ObjectInfo &info)
{
    return objectHelper->fillObjectAlias(info, ObjectHelper::ObjectInfo(), false);
}

} // namespace

// Column 0 shows the caption through a read-only line delegate, so only the alias in column 1 can
// be edited. DropOnly takes dropped objects in but lets no row be dragged out.
SelectedFieldsTreeWidget::SelectedFieldsTreeWidget(QWidget *parent)
    : QTreeWidget(parent)
{
    setColumnCount(2);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DropOnly);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    auto *shown = new TreeLineDelegate(this);
    shown->setReadOnly(true);
    setItemDelegateForColumn(0, shown);
    setItemDelegateForColumn(1, new TreeLineDelegate(this));
    connect(this, &QTreeWidget::itemChanged, this, &SelectedFieldsTreeWidget::onItemChanged);
}

// Only the object-drag format is accepted, so other drops are refused before dropMimeData is
// reached.
QStringList SelectedFieldsTreeWidget::mimeTypes() const
{
    return {ObjectDrag::mimeType()};
}

// Only top-level rows, in tree order; rows added under a parentItem are not in the list.
QList<QTreeWidgetItem *> SelectedFieldsTreeWidget::rows() const
{
    QList<QTreeWidgetItem *> list;
    for (int i = 0; i < topLevelItemCount(); ++i)
        list << topLevelItem(i);
    return list;
}

// A row matches on the field's id and type (slots 0 and 1), its parent's id and type (slots 2 and
// 3) and, when objectAlias is not empty, the object alias in slot 10. The same field under aliases
// "A" and "B" is two rows; an empty alias finds either.
bool SelectedFieldsTreeWidget::findItem(const DataHelper::TaskPurpose &purpose, DBSerial objectId,
                                        const DataHelper::TaskPurpose &parentPurpose, DBSerial parentObjectId,
                                        const QString &objectAlias) const
{
    for (int i = 0; i < topLevelItemCount(); ++i) {
        const QTreeWidgetItem *row = topLevelItem(i);
        if (row->data(1, Qt::UserRole).toString() == purpose && row->data(0, Qt::UserRole).toULongLong() == objectId
            && row->data(3, Qt::UserRole).toString() == parentPurpose
            && row->data(2, Qt::UserRole).toULongLong() == parentObjectId
            && (objectAlias.isEmpty() || row->data(10, Qt::UserRole).toString() == objectAlias))
            return true;
    }
    return false;
}

QTreeWidgetItem *SelectedFieldsTreeWidget::addField(DataHelper::TaskPurpose purpose, DBSerial objectId,
                                                    DataHelper::TaskPurpose &parentPurpose, DBSerial parentObjectId,
                                                    bool proposeJoin, QTreeWidgetItem *parentItem,
                                                    const QString &givenAlias)
{
    // Both the field's type and its parent's type must be known to ObjectHelper, else nothing is
    // added.
    const ObjectUnit unit = objectHelper->findObjectUnit(purpose);
    if (!unit.isValid() || !objectHelper->findObjectUnit(parentPurpose).isValid())
        return nullptr;
    // A whole table: each of its fields is added with the table itself as parent.
    if (ObjectDrag::isTableType(purpose)) {
        addChildFields(purpose, objectId, purpose, objectId, proposeJoin, givenAlias);
        return nullptr;
    }
    if (purpose == QLatin1String("part_table")) {
        addChildFields(purpose, objectId, parentPurpose, parentObjectId, proposeJoin, givenAlias);
        return nullptr;
    }
    const bool partField = isPartField(purpose);
    // The reference arguments are rewritten here, so the caller's parentPurpose changes as well.
    if (partField && parentPurpose == QLatin1String("part_table")) {
        ObjectHelper::ObjectInfo owner;
        objectHelper->getObjectParent(ObjectHelper::ObjectInfo(parentPurpose, parentObjectId), owner);
        parentPurpose = owner.alias;
        parentObjectId = owner.id;
    }
    // The alias the query names the field's object by: the one given, else that of the object's
    // first selected row, else the object's own.
    ObjectHelper::ObjectInfo object(parentPurpose, parentObjectId);
    // For a part field, the object the query names is the part (the field's parent), not the
    // owner.
    if (partField)
        objectHelper->getObjectParent(ObjectHelper::ObjectInfo(purpose, objectId), object);
    const QString ownObjectAlias = QueryText::ownAlias(object);
    QString queryAlias = givenAlias;
    if (queryAlias.isEmpty() && objectAliasLookup)
        queryAlias = objectAliasLookup(object.alias, object.id);
    if (queryAlias.isEmpty())
        queryAlias = ownObjectAlias;
    // The check uses the resolved alias, so a field can be added again under another alias of its
    // object but not twice under one.
    if (findItem(purpose, objectId, parentPurpose, parentObjectId, queryAlias))
        return nullptr;

    const ObjectHelper::ObjectInfo parent(parentPurpose, parentObjectId);
    const ObjectHelper::ObjectInfo field(purpose, objectId);
    const QString typeText = objectHelper->fillObjectTypeAlias(parent, false);
    const QString parentCaption = objectHelper->fillObjectCaption(parent, false);
    const QString parentAlias = aliasOf(parent);
    const QString fieldCaption = objectHelper->fillObjectCaption(field, false);
    const QString fieldName = aliasOf(field);
    QString ownerType = parentPurpose;
    int ownerNumber = int(quint32(parentObjectId));
    QString objectAlias = parentAlias;
    // With parentAlias "Doc" and fieldName "Sum", a plain field gets objectAlias "Doc", fieldAlias
    // "DocSum" and expression "Doc.Sum".
    QString fullName = QStringLiteral("%1.%2").arg(typeText, parentAlias);
    QString caption = QStringLiteral("%1.%2").arg(parentCaption, fieldCaption);
    int objectCaptionEnd = parentCaption.size();     // where the caption's object part ends
    QString fieldAlias = parentAlias + fieldName;
    QString expression = QStringLiteral("%1.%2").arg(parentAlias, fieldName);
    QString partAlias;
    // The part goes between owner and field: with part "Rows" and field "Qty" under "Doc",
    // objectAlias is "DocRows", fieldAlias "DocRowsQty" and expression "DocRows.Qty".
    if (partField) {
        ObjectHelper::ObjectInfo part;
        objectHelper->getObjectParent(field, part);
        partAlias = aliasOf(part);
        ownerType = part.alias;
        ownerNumber = int(quint32(part.id));
        objectAlias = parentAlias + partAlias;
        fullName = QStringLiteral("%1.%2.%3").arg(typeText, parentAlias, partAlias);
        const QString partCaption = objectHelper->fillObjectCaption(part, false);
        caption = QStringLiteral("%1.%2.%3").arg(parentCaption, partCaption, fieldCaption);
        objectCaptionEnd = parentCaption.size() + 1 + partCaption.size();
        fieldAlias = parentAlias + partAlias + fieldName;
        expression = QStringLiteral("%1%2.%3").arg(parentAlias, partAlias, fieldName);
    }

    // For an object named "D2" in this query, " (D2)" follows the caption's object part, the
    // expression becomes "D2.Sum" and the fieldAlias "D2Sum". For a part field this alias replaces
    // the whole owner-and-part prefix.
    if (queryAlias != ownObjectAlias) {
        // The object goes by an alias of its own in this query: the row names it by that alias.
        caption.insert(objectCaptionEnd, QStringLiteral(" (%1)").arg(queryAlias));
        fullName = QueryText::objectLabel(fullName, queryAlias, ownObjectAlias);
        objectAlias = queryAlias;
        fieldAlias = queryAlias + fieldName;
        expression = QStringLiteral("%1.%2").arg(queryAlias, fieldName);
    }

    // A row put under a parentItem is not in rows() and not in fieldsChanged.
    auto *row = parentItem ? new QTreeWidgetItem(parentItem) : new QTreeWidgetItem(this);
    row->setText(0, caption);
    row->setText(1, fieldAlias);
    row->setIcon(0, QIcon(systemUtils->getImage(unit.image)));
    // Units that cannot be picked give rows that are only enabled, so they can be neither selected
    // nor edited.
    row->setFlags(unit.pick ? Qt::ItemFlags(0x2f) : Qt::ItemIsEnabled);
    // findItem reads slots 0 to 3 and 10. setItemAlias keeps slot 12 in step with column 1.
    row->setData(0, Qt::UserRole, QVariant::fromValue<quint64>(objectId));
    row->setData(1, Qt::UserRole, purpose);
    row->setData(2, Qt::UserRole, QVariant::fromValue<quint64>(parentObjectId));
    row->setData(3, Qt::UserRole, parentPurpose);
    row->setData(4, Qt::UserRole, ownerNumber);
    row->setData(5, Qt::UserRole, ownerType);
    row->setData(10, Qt::UserRole, objectAlias);
    row->setData(11, Qt::UserRole, fullName);
    row->setData(12, Qt::UserRole, fieldAlias);
    row->setData(13, Qt::UserRole, expression);

    emit fieldAdded(purpose, objectId, parentPurpose, parentObjectId, queryAlias);
    emit fieldsChanged(rows());
    // Only a part field proposes a join: the owner's "Код" joined to the part's "Ссылка", with
    // each side labelled as this query names it. fullName already carries any alias the part has.
    if (proposeJoin && partField) {
        // The part joined to its owner, each as this query names it.
        QString ownerAlias = objectAliasLookup ? objectAliasLookup(parentPurpose, parentObjectId) : QString();
        const QString ownerLabel = QueryText::objectLabel(QStringLiteral("%1.%2").arg(typeText, parentAlias),
                                                          ownerAlias, parentAlias);
        emit addJoin(QStringLiteral("LEFT JOIN"), ownerLabel, QStringLiteral("Код"), QStringLiteral("="), fullName,
                     QStringLiteral("Ссылка"));
    }
    FieldsHelper::resizeAllColumnsToContents(this, false, -1);
    return row;
}

// Walks an object's type tree down to its fields. A table field or part field goes to addField. A
// child entry with no second value is descended with the same object. Any other entry is looked up
// as real child objects of that type, and each one is descended. The parent and alias of the first
// call stay the same all the way down.
void SelectedFieldsTreeWidget::addChildFields(const DataHelper::TaskPurpose &purpose, DBSerial objectId,
                                              const DataHelper::TaskPurpose &parentPurpose, DBSerial parentObjectId,
                                              bool proposeJoin, const QString &objectAlias)
{
    const ObjectUnit unit = objectHelper->findObjectUnit(purpose);
    if (!unit.isValid())
        return;
    if (purpose == QLatin1String("table_field") || purpose == QLatin1String("part_table_field")) {
        DataHelper::TaskPurpose parent = parentPurpose;
        // A copy, because addField may rewrite the parent to a part's owner.
        addField(purpose, objectId, parent, parentObjectId, proposeJoin, nullptr, objectAlias);
        return;
    }
    const ObjectHelper::ObjectInfo info(purpose, objectId);
    for (const QStringList &entry : unit.children) {
        if (entry.value(1).isEmpty()) {
            addChildFields(entry.value(0), objectId, parentPurpose, parentObjectId, proposeJoin, objectAlias);
            continue;
        }
        for (const ObjectHelper::ObjectInfo &child :
             objectHelper->findObjectChilds(info, ObjectHelper::ObjectInfo(entry.value(0), 0)))
            addChildFields(child.alias, child.id, parentPurpose, parentObjectId, proposeJoin, objectAlias);
    }
}

// A null item or an empty alias changes nothing and sends no signal.
void SelectedFieldsTreeWidget::setItemAlias(QTreeWidgetItem *item, const QString &alias)
{
    if (!item || alias.isEmpty())
        return;
    item->setText(1, alias);
    item->setData(12, Qt::UserRole, alias);
    emit fieldsChanged(rows());
}

// Each drop record becomes one addField call, with a join proposed and the alias the drag carried
// at the record's position. A copy of the owner type is passed because addField may rewrite it.
void SelectedFieldsTreeWidget::onAddObjectsFromData(const QMimeData *objectsData)
{
    if (!objectsData || !objectsData->hasFormat(ObjectDrag::mimeType()))
        return;
    const QList<ObjectDrag::Record> records = ObjectDrag::decode(objectsData->data(ObjectDrag::mimeType()));
    const QStringList aliases = ObjectDrag::decodeAliases(objectsData, records.size());
    for (int i = 0; i < records.size(); ++i) {
        const ObjectDrag::Record &record = records.at(i);
        DataHelper::TaskPurpose parent = record.ownerTypeAlias;
        addField(record.typeAlias, DBSerial(record.id), parent, DBSerial(record.ownerId), true, nullptr, aliases.at(i));
    }
}

void SelectedFieldsTreeWidget::onDeleteSelectedFields()
{
    if (!currentItem())
        return;
    // Only selected top-level rows are collected. They are deleted together, so fieldsChanged is
    // sent once with the rows that remain.
    QList<QTreeWidgetItem *> doomed;
    for (QTreeWidgetItem *row : rows())
        if (row->isSelected())
            doomed << row;
    qDeleteAll(doomed);
    emit fieldsChanged(rows());
    FieldsHelper::resizeAllColumnsToContents(this, false, -1);
}

// Only alias edits matter; changes to other columns, such as addField filling a new row, are
// ignored.
void SelectedFieldsTreeWidget::onItemChanged(QTreeWidgetItem *objectItem, int column)
{
    if (column != 1 || !objectItem)
        return;
    setItemAlias(objectItem, objectItem->text(1));
}

// The drop position is ignored: new rows go to the end of the top level, and the drop counts as
// taken whatever was added.
bool SelectedFieldsTreeWidget::dropMimeData(QTreeWidgetItem *, int, const QMimeData *data, Qt::DropAction)
{
    onAddObjectsFromData(data);
    return true;
}

Qt::DropActions SelectedFieldsTreeWidget::supportedDropActions() const
{
    return Qt::CopyAction;
}

#include "moc_selectedfieldstreewidget.cpp"
