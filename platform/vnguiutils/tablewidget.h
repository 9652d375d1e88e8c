// A grid of field values with its fields helper: what part-table frames show and edit. Cells
// hold the stored value under Qt::UserRole and the shown text as display text.
#ifndef TABLEWIDGET_H
#define TABLEWIDGET_H

#include <QList>
#include <QVariant>
#include <QWidget>

#include "fieldinfo.h"

class FieldsHelper;
class QTableWidget;

class TableWidget : public QWidget
{
    Q_OBJECT
public:
    explicit TableWidget(QWidget *parent = nullptr);

    QTableWidget *tableWidget() const { return table; }
    FieldsHelper *getFieldsHelper() const { return helper; }
    void setFieldsHelper(FieldsHelper *helper);

    // Sets the columns from the fields helper's fields (or these fields) and clears the rows.
    void setFields(const QList<FieldInfo> &fields);
    QList<FieldInfo> getFields() const;

    int rowCount() const;
    // Appends a row of values by field alias; returns its row. id is the record id (0: new).
    int addRow(const QMap<QString, QPair<QVariant, QString>> &values, quint64 id = 0);
    void removeRow(int row);
    void clearRows();
    quint64 rowId(int row) const;
    void setRowId(int row, quint64 id);
    // A cell's value: invalid when empty.
    QVariant value(int row, int column) const;
    QString text(int row, int column) const;
    void setValue(int row, int column, const QVariant &value, const QString &text);
    // The fields of a row with their values.
    QList<FieldInfo> rowFields(int row) const;
    int currentRow() const;
    void setReadOnly(bool readOnly);
    bool isReadOnly() const { return readOnly; }
    // A column whose field links to a record: its cells are picked, never typed.
    bool isLinkColumn(int column) const;

signals:
    // A cell was edited by the user or a row was added or removed.
    void itemsChanged();
    // The user asked for a record for a link cell (double click, Enter or F4) in an editable
    // grid; whoever owns the grid opens the picker.
    void linkCellActivated(int row, int column);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QTableWidget *table;
    FieldsHelper *helper = nullptr;
    QList<FieldInfo> fields;
    bool filling = false;
    bool readOnly = false;
};

#endif
