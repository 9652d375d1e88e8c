/*
 * Wraps a QTableWidget as a grid whose columns come from a field list. Each cell keeps the stored
 * value under valueRole beside its shown text, and the row's record id under idRole. setFields
 * builds the columns and drops the rows; addRow, setValue, setRowId and clearRows write cells with
 * the filling flag raised so that the itemChanged handler ignores those writes. itemsChanged comes
 * only from user edits through that handler, from setValue and from removeRow. Link columns are
 * never typed: double click, Enter or F4 emit linkCellActivated for the owner, and Delete or
 * Backspace clear a link cell that holds a value.
 */
#include "tablewidget.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QTableWidget>
#include <QVBoxLayout>

#include "fieldshelper.h"

namespace {
// Cell data roles for the stored value and the row's record id; idRole is written into every cell
// of a row, and rowId reads it back from column 0.
const int valueRole = Qt::UserRole;
const int idRole = Qt::UserRole + 1;
}

TableWidget::TableWidget(QWidget *parent) : QWidget(parent), table(new QTableWidget(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(table);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->horizontalHeader()->setStretchLastSection(true);
    table->setAlternatingRowColors(true);
    connect(table, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
        // The filling flag separates the user's edits from the class's own writes; setting
        // valueRole inside this handler raises itemChanged again, and the flag swallows that too.
        if (filling || !item)
            return;
        // A typed cell holds its text as value until the frame converts it on save.
        filling = true;
        // Empty text stores an invalid QVariant, so value() reports the cell as empty; typing "12"
        // stores the QString "12", not a number.
        item->setData(valueRole, item->text().isEmpty() ? QVariant() : QVariant(item->text()));
        filling = false;
        emit itemsChanged();
    });
    connect(table, &QTableWidget::cellDoubleClicked, this, [this](int row, int column) {
        // Only editable link columns in an editable grid react; elsewhere the double click does
        // nothing here.
        if (!readOnly && isLinkColumn(column))
            emit linkCellActivated(row, column);
    });
    // Watching the table's key presses lets link cells handle Enter, F4, Delete and Backspace
    // before the table itself sees them.
    table->installEventFilter(this);
}

bool TableWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == table && event->type() == QEvent::KeyPress && !readOnly) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        const int row = table->currentRow();
        const int column = table->currentColumn();
        // Only the current cell of a link column is intercepted; other keys and columns pass on to
        // the table unchanged.
        if (row >= 0 && isLinkColumn(column)) {
            if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_F4) {
                emit linkCellActivated(row, column);
                return true;
            }
            // The link editor's clear button, for a cell.
            if ((key == Qt::Key_Delete || key == Qt::Key_Backspace) && value(row, column).isValid()) {
                setValue(row, column, QVariant(), QString());
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool TableWidget::isLinkColumn(int column) const
{
    // A link field marked readOnly counts as an ordinary read-only column: it is neither picked
    // nor cleared.
    return column >= 0 && column < fields.size() && fields.at(column).type.isLink() && !fields.at(column).readOnly;
}

void TableWidget::setFieldsHelper(FieldsHelper *fieldsHelper)
{
    helper = fieldsHelper;
    // A null helper keeps the current columns.
    if (helper)
        setFields(helper->getFields());
}

void TableWidget::setFields(const QList<FieldInfo> &shown)
{
    fields = shown;
    filling = true;
    // clear() also drops the header items, so the headers are set again after the column count; a
    // field without a caption shows its name.
    table->clear();
    table->setRowCount(0);
    table->setColumnCount(fields.size());
    QStringList headers;
    for (const FieldInfo &f : qAsConst(fields))
        headers << (f.caption.isEmpty() ? f.name : f.caption);
    table->setHorizontalHeaderLabels(headers);
    filling = false;
}

QList<FieldInfo> TableWidget::getFields() const
{
    return fields;
}

int TableWidget::rowCount() const
{
    return table->rowCount();
}

// Each column takes its pair from values by the field's name; a name missing from the map gives an
// empty cell with an invalid value. Nothing is emitted, so loading rows does not mark the grid
// changed.
int TableWidget::addRow(const QMap<QString, QPair<QVariant, QString>> &values, quint64 id)
{
    filling = true;
    const int row = table->rowCount();
    table->insertRow(row);
    for (int c = 0; c < fields.size(); ++c) {
        const QPair<QVariant, QString> v = values.value(fields.at(c).name);
        auto *item = new QTableWidgetItem(v.second);
        item->setData(valueRole, v.first);
        // The id goes into every cell of the row; setRowId rewrites all of them.
        item->setData(idRole, QVariant::fromValue<qulonglong>(id));
        // Links are picked through linkCellActivated, not typed.
        if (fields.at(c).type.isLink() || fields.at(c).readOnly)
            item->setFlags(item->flags() & ~Qt::ItemIsEditable);
        table->setItem(row, c, item);
    }
    filling = false;
    return row;
}

void TableWidget::removeRow(int row)
{
    // Out-of-range rows are ignored without a signal.
    if (row < 0 || row >= table->rowCount())
        return;
    table->removeRow(row);
    emit itemsChanged();
}

void TableWidget::clearRows()
{
    filling = true;
    // Unlike removeRow, this emits no itemsChanged.
    table->setRowCount(0);
    filling = false;
}

quint64 TableWidget::rowId(int row) const
{
    QTableWidgetItem *item = table->item(row, 0);
    // 0 when the row has no item in column 0, the same value as a new record.
    return item ? item->data(idRole).toULongLong() : 0;
}

void TableWidget::setRowId(int row, quint64 id)
{
    filling = true;
    for (int c = 0; c < table->columnCount(); ++c)
        if (QTableWidgetItem *item = table->item(row, c))
            item->setData(idRole, QVariant::fromValue<qulonglong>(id));
    filling = false;
}

QVariant TableWidget::value(int row, int column) const
{
    QTableWidgetItem *item = table->item(row, column);
    if (!item)
        return QVariant();
    const QVariant v = item->data(valueRole);
    // Invalid values, null values and empty strings all come back invalid, so callers test
    // emptiness with isValid alone.
    if (!v.isValid() || v.isNull() || (v.type() == QVariant::String && v.toString().isEmpty()))
        return QVariant();
    return v;
}

QString TableWidget::text(int row, int column) const
{
    QTableWidgetItem *item = table->item(row, column);
    return item ? item->text() : QString();
}

void TableWidget::setValue(int row, int column, const QVariant &v, const QString &shown)
{
    QTableWidgetItem *item = table->item(row, column);
    if (!item)
        return;
    filling = true;
    // Text and value are written under the flag so that the itemChanged handler does not replace
    // the value with the text; a single itemsChanged follows.
    item->setText(shown);
    item->setData(valueRole, v);
    filling = false;
    emit itemsChanged();
}

QList<FieldInfo> TableWidget::rowFields(int row) const
{
    QList<FieldInfo> list;
    for (int c = 0; c < fields.size(); ++c) {
        FieldInfo f = fields.at(c);
        f.value = value(row, c);
        // secondValue carries the shown text beside the stored value.
        f.secondValue = text(row, c);
        list << f;
    }
    return list;
}

int TableWidget::currentRow() const
{
    return table->currentRow();
}

void TableWidget::setReadOnly(bool ro)
{
    readOnly = ro;
    // AnyKeyPressed lets typing start an edit directly; link cells stay untyped through their item
    // flags.
    table->setEditTriggers(readOnly ? QAbstractItemView::NoEditTriggers
                                    : QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                                          | QAbstractItemView::AnyKeyPressed);
}

#include "moc_tablewidget.cpp"
