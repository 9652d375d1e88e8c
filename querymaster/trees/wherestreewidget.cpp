/*
 * Edits the query's conditions, one row each with object, field, comparison and value columns.
 * Combo delegates offer the selected objects' full names, the chosen object's child names and the
 * comparisons. Choosing an object records its id and type on column 1. Choosing a field records
 * the field's id, type and type code on column 3 and clears the value. The value is then picked in
 * the field's own editor inside a dialog. These steps cascade through onItemChanged, so a row is
 * filled from object to value.
 */
#include "wherestreewidget.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <memory>

#include "fieldedit.h"
#include "fieldshelper.h"
#include "joinstreewidget.h"
#include "metafield.h"
#include "metaobject.h"
#include "objectguihelper.h"
#include "objecthelper.h"
#include "queryparser.h"
#include "treecombodelegate.h"

namespace {

// fieldIdRole and fieldTypeRole are the roles recordedIn reads, so recordedIn(item, 3) returns the
// field. The value has its own role, so it never overwrites them.
const int fieldIdRole = Qt::UserRole;
const int fieldTypeRole = Qt::UserRole + 1;
const int typeTextRole = Qt::UserRole + 2;
const int valueRole = Qt::UserRole + 3;

// Builds an object from a cell's data: the id from UserRole and the type alias from the role after
// it. Column 1 holds the condition's object and column 3 its field.
ObjectHelper::ObjectInfo recordedIn(QTreeWidgetItem *item, int column)
{
    return ObjectHelper::ObjectInfo(item->data(column, Qt::UserRole + 1).toString(),
                                    item->data(column, Qt::UserRole).toULongLong());
}

} // namespace

WheresTreeWidget::WheresTreeWidget(QWidget *parent)
    : QTreeWidget(parent)
{
    setColumnCount(4);
    setHeaderLabels({QStringLiteral("Объект"), QStringLiteral("Поле объекта"), QStringLiteral("Условие"),
                     QStringLiteral("Значение поля")});
    setDragEnabled(false);
    setAcceptDrops(false);
    setDragDropMode(QAbstractItemView::NoDragDrop);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // A long object name keeps its end in sight: the alias a query gives the object stands there.
    setTextElideMode(Qt::ElideMiddle);
    // Combo editors for object, field and comparison. The comparisons are fixed here, the objects
    // come from onSelectedObjectsChanged, and the fields are refreshed before each edit.
    for (int column = 0; column < 3; ++column) {
        auto *d = new TreeComboDelegate(this);
        delegates << d;
        setItemDelegateForColumn(column, d);
    }
    delegates[2]->setItems(QueryParser::whereDelimeters());
    connect(delegates[1], &TreeComboDelegate::refreshItems, this, &WheresTreeWidget::onRefreshItems);
    connect(this, &QTreeWidget::itemActivated, this, &WheresTreeWidget::onItemActivated);
    connect(this, &QTreeWidget::itemChanged, this, &WheresTreeWidget::onItemChanged);
}

// Order matters. Setting the object text may record the object and clear the field, and setting
// the field may record it and clear the value. The old comparison is stored before its text so no
// list conversion runs, and the value comes last so the field's reset does not wipe it.
QTreeWidgetItem *WheresTreeWidget::addWhere(const QString &object, const QString &field, const QString &operation,
                                            const QString &value)
{
    auto *row = new QTreeWidgetItem(this);
    row->setFlags(row->flags() | Qt::ItemIsEditable);
    row->setText(0, object);
    row->setText(1, field);
    row->setData(2, Qt::UserRole, operation);
    row->setText(2, operation);
    row->setData(3, valueRole, value);
    row->setText(3, getItemValue(row));
    resizeColumns();
    return row;
}

QString WheresTreeWidget::getItemValue(QTreeWidgetItem *item)
{
    return item ? item->data(3, valueRole).toString() : QString();
}

QString WheresTreeWidget::getItemValueText(QTreeWidgetItem *item)
{
    return getItemValue(item);
}

// A list comparison returns its value as stored. Otherwise the stored value is converted through
// the field's type, rebuilt from the code text on column 3 as one character's number; a row with
// no field chosen gives code 0.
QVariant WheresTreeWidget::valueToText(QTreeWidgetItem *item)
{
    if (!item)
        return QVariant();
    const QString stored = getItemValue(item);
    if (QueryParser::isMultiLineWhere(item->text(2)))
        return stored;
    const int code = item->data(3, typeTextRole).toString().toInt();
    QString shown;
    return FieldInfo::convertFieldValueFromDb(stored, FieldType(QString(QChar(code))), QString(), shown);
}

void WheresTreeWidget::resizeColumns()
{
    FieldsHelper::resizeAllColumnsToContents(this, false, 200);
    resizeColumnToContents(2);
}

// An id of 0 is never looked up. With no field the description is empty, and with no object it
// lacks the object and table names. The caller sets the value.
FieldInfo WheresTreeWidget::fieldDescription(const ObjectHelper::ObjectInfo &field, const ObjectHelper::ObjectInfo &object)
{
    const MetaField *meta = field.id ? objectHelper->metaField(field.id) : nullptr;
    const MetaObject *owner = object.id ? objectHelper->metaObjectById(object.id) : nullptr;
    if (!meta)
        return FieldInfo();
    FieldInfo info(meta->alias, QVariant(), meta->alias, meta->caption);
    if (owner) {
        info.objectAlias = owner->alias;
        info.objectTypeAlias = owner->type;
        info.tableName = owner->storedName;
    }
    info.columnName = meta->storedName;
    info.type = FieldType(meta->type);
    info.id = meta->id;
    info.linkObjectAlias = meta->linkTarget;
    info.displayFieldAlias = meta->displayField;
    info.listValues = meta->values;
    return info;
}

// The names become column 0's choices in the same order, and the list is kept so a chosen name can
// be matched back to its object.
void WheresTreeWidget::onSelectedObjectsChanged(QList<SelectedObject> _selectedObjects)
{
    selectedObjects = _selectedObjects;
    QStringList names;
    for (const SelectedObject &object : qAsConst(selectedObjects))
        names << object.fullName;
    delegates[0]->setItems(names);
}

void WheresTreeWidget::onItemChanged(QTreeWidgetItem *wheresItem, int column)
{
    if (!wheresItem)
        return;
    // The first selected object whose full name equals the text is recorded on column 1, and the
    // field text is cleared. A name that matches no object records nothing.
    if (column == 0) {
        for (const SelectedObject &object : qAsConst(selectedObjects)) {
            if (object.fullName != wheresItem->text(0))
                continue;
            wheresItem->setData(1, Qt::UserRole, QVariant::fromValue<quint64>(object.objectInfo.id));
            wheresItem->setData(1, Qt::UserRole + 1, object.objectInfo.alias);
            wheresItem->setText(1, QString());
            return;
        }
    } else if (column == 1) {
        const ObjectHelper::ObjectInfo object = recordedIn(wheresItem, 1);
        for (const ObjectHelper::ObjectInfo &child : objectHelper->getObjectChilds(object)) {
            if (objectHelper->fillObjectAlias(child, ObjectHelper::ObjectInfo(), false) != wheresItem->text(1))
                continue;
            const FieldInfo info = fieldDescription(child, object);
            wheresItem->setData(3, fieldIdRole, QVariant::fromValue<quint64>(child.id));
            wheresItem->setData(3, fieldTypeRole, child.alias);
            wheresItem->setData(3, typeTextRole, info.type.getCodeText());
            wheresItem->setData(3, valueRole, QString());
            wheresItem->setText(3, QString());
            return;
        }
    } else if (column == 2) {
        const QString now = wheresItem->text(2);
        const QString before = wheresItem->data(2, Qt::UserRole).toString();
        const bool list = QueryParser::isMultiLineWhere(now);
        if (list != QueryParser::isMultiLineWhere(before)) {
            const QString value = getItemValue(wheresItem);
            QString converted;
            if (list) {
                converted = FieldsHelper::setFieldsToMultiLine({value});
            } else {
                // An empty list has no first value: the condition is left without one.
                const QStringList values = FieldsHelper::getFieldsFromMultiLine(value);
                converted = values.isEmpty() ? QString() : values.first();
            }
            wheresItem->setData(3, valueRole, converted);
            wheresItem->setText(3, converted);
        }
        wheresItem->setData(2, Qt::UserRole, now);
    }
}

// Runs only on column 3 of an editable tree and returns quietly when there is no GUI helper or no
// editor. Cancel leaves the row as it was.
void WheresTreeWidget::onItemActivated(QTreeWidgetItem *wheresItem, int column)
{
    if (!wheresItem || column != 3 || valuesReadOnly)
        return;
    QDialog dialog(this);
    auto *layout = new QVBoxLayout(&dialog);
    const ObjectHelper::ObjectInfo field = recordedIn(wheresItem, 3);
    const ObjectHelper::ObjectInfo object = recordedIn(wheresItem, 1);
    FieldInfo info = fieldDescription(field, object);
    const bool list = QueryParser::isMultiLineWhere(wheresItem->text(2));
    // The editor is not the dialog's child: it goes with this call.
    const std::unique_ptr<FieldEdit> edit(objectGuiHelper ? objectGuiHelper->createFieldEdit(info, nullptr, &dialog, list)
                                                          : nullptr);
    if (!edit)
        return;
    info.value = valueToText(wheresItem);
    edit->setField(info);
    edit->setValueForQuery(getItemValueText(wheresItem));
    layout->addWidget(edit->widget());
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    dialog.setWindowTitle(QStringLiteral("Выбор значения"));
    dialog.adjustSize();
    dialog.resize(800, dialog.height());
    if (dialog.exec() == QDialog::Accepted) {
        wheresItem->setData(3, valueRole, edit->getValueForQuery());
        wheresItem->setText(3, getItemValue(wheresItem));
    }
}

// Only column 1's delegate is connected. Its choices are replaced just before the editor opens,
// with JoinsTreeWidget::childAliases for the edited row and column.
void WheresTreeWidget::onRefreshItems(QModelIndex index)
{
    auto *d = qobject_cast<TreeComboDelegate *>(sender());
    if (!d)
        return;
    d->setItems(JoinsTreeWidget::childAliases(itemFromIndex(index), index.column()));
}

// A double click on a value cell opens the value dialog and skips the base handler. Elsewhere, or
// when read-only, the base handler runs.
void WheresTreeWidget::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (currentColumn() == 3 && currentItem() && !valuesReadOnly) {
        event->ignore();
        onItemActivated(currentItem(), 3);
        return;
    }
    QTreeWidget::mouseDoubleClickEvent(event);
}

#include "moc_wherestreewidget.cpp"
