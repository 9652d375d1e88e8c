/*
 * Serves a record set held by a fields helper's data unit to Qt views, reading a cell's text,
 * tooltip, stored value or record id from the unit only when a view asks. The row count is cached
 * in rows and changes only in reload(), which refreshes the helper inside a model reset, while
 * columns follow the helper's field list on every call. The helper is held through a QPointer, so
 * once it is gone every query answers empty, zero or -1. sort() hands the order to the helper and
 * then reloads.
 */
#include "recordsetmodel.h"

#include "fieldshelper.h"
#include "guihelper.h"
#include "objectdataunit.h"

RecordSetModel::RecordSetModel(FieldsHelper *fieldsHelper, QObject *parent)
    : QAbstractTableModel(parent), helper(fieldsHelper)
{
}

FieldsHelper *RecordSetModel::fieldsHelper() const
{
    return helper.data();
}

int RecordSetModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : rows;
}

int RecordSetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() || !helper ? 0 : helper->getFields().size();
}

QVariant RecordSetModel::data(const QModelIndex &index, int role) const
{
    // A view asks every cell it paints for a dozen roles, most of which it has no answer to.
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole && role != IdRole && role != ValueRole
        && role != Qt::TextAlignmentRole)
        return QVariant();
    // rows is the count cached at the last reload, so a row the unit gained since then is not
    // served until the next reload.
    if (!helper || !index.isValid() || index.row() >= rows)
        return QVariant();
    ObjectDataUnit *unit = helper->getDataUnit();
    if (!unit)
        return QVariant();
    // The id is answered before the column check, so any column of a row gives the same id.
    if (role == IdRole)
        return QVariant::fromValue<qulonglong>(unit->getItemId(index.row()));
    // The list is shared, not copied.
    const QList<FieldInfo> fields = helper->getFields();
    if (index.column() >= fields.size())
        return QVariant();
    const FieldInfo &field = fields.at(index.column());
    switch (role) {
    case Qt::DisplayRole:
        return displayText(unit, field, index.row());
    case Qt::ToolTipRole:
        return unit->getObjectDataField(field.name, index.row()).secondValue;
    case ValueRole:
        return unit->getObjectFieldValue(field.name, index.row());
    default:
        // Only the alignment role reaches here, after the filter at the top: number fields align
        // right, all others left.
        return field.type.isNumber() ? int(Qt::AlignRight | Qt::AlignVCenter) : int(Qt::AlignLeft | Qt::AlignVCenter);
    }
}

QString RecordSetModel::displayText(ObjectDataUnit *unit, const FieldInfo &field, int row)
{
    const ObjectDataField value = unit->getObjectDataField(field.name, row);
    // The shown text is built from both the value and its second value, so a link can show its
    // caption rather than its id.
    return GuiHelper::displayText(field, value.value, value.secondValue);
}

QString RecordSetModel::text(int row, int column) const
{
    ObjectDataUnit *unit = helper ? helper->getDataUnit() : nullptr;
    if (!unit || row < 0 || row >= rows)
        return QString();
    const QList<FieldInfo> fields = helper->getFields();
    return column >= 0 && column < fields.size() ? displayText(unit, fields.at(column), row) : QString();
}

QVariant RecordSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || !helper)
        return QVariant();
    if (orientation == Qt::Vertical)
        return section + 1;
    const FieldInfo field = helper->getField(section);
    return field.caption.isEmpty() ? field.name : field.caption;
}

void RecordSetModel::sort(int column, Qt::SortOrder order)
{
    if (!helper)
        return;
    const FieldInfo field = helper->getField(column);
    // A column the helper names no field for leaves the order and the rows untouched.
    if (field.name.isEmpty())
        return;
    helper->setSortField(field.name, order);
    // The reset invalidates the indexes and selections that views hold.
    reload();
}

quint64 RecordSetModel::recordId(int row) const
{
    // 0 is what every missing row or helper answers.
    if (!helper || row < 0 || row >= rows)
        return 0;
    ObjectDataUnit *unit = helper->getDataUnit();
    return unit ? unit->getItemId(row) : 0;
}

int RecordSetModel::rowOfRecord(quint64 id) const
{
    ObjectDataUnit *unit = helper ? helper->getDataUnit() : nullptr;
    if (!unit)
        return -1;
    // A linear scan over the loaded rows; a record loaded twice gives its first row.
    for (int row = 0; row < rows; ++row)
        if (unit->getItemId(row) == id)
            return row;
    return -1;
}

bool RecordSetModel::reload()
{
    beginResetModel();
    bool ok = false;
    // The count is zeroed inside the reset, so with no helper the model ends empty and reload
    // returns false.
    rows = 0;
    if (helper) {
        ok = helper->refresh();
        // The count is taken from the unit even when the refresh fails, so the rows it still holds
        // stay shown.
        if (ObjectDataUnit *unit = helper->getDataUnit())
            rows = unit->getDataItemsCount();
    }
    endResetModel();
    return ok;
}

#include "moc_recordsetmodel.cpp"
