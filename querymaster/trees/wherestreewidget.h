// The selection conditions of the query: object, field, comparison and a value chosen in the
// field's own editor and kept in the form the query text takes.
#ifndef WHERESTREEWIDGET_H
#define WHERESTREEWIDGET_H

#include <QList>
#include <QModelIndex>
#include <QString>
#include <QTreeWidget>
#include <QVariant>

#include "fieldinfo.h"
#include "objectstreewidget.h"

class TreeComboDelegate;

class WheresTreeWidget : public QTreeWidget
{
    Q_OBJECT
public:
    explicit WheresTreeWidget(QWidget *parent = nullptr);

    QTreeWidgetItem *addWhere(const QString &object, const QString &field, const QString &operation,
                              const QString &value);
    static QString getItemValue(QTreeWidgetItem *item);
    static QString getItemValueText(QTreeWidgetItem *item);
    static QVariant valueToText(QTreeWidgetItem *item);
    void resizeColumns();
    // A read-only tree opens no value dialog.
    void setReadOnly(bool readOnly) { valuesReadOnly = readOnly; }
    TreeComboDelegate *delegate(int column) const { return delegates.value(column); }

    // The description of a field of an object, as its editor takes it.
    static FieldInfo fieldDescription(const ObjectHelper::ObjectInfo &field, const ObjectHelper::ObjectInfo &object);

public slots:
    void onSelectedObjectsChanged(QList<SelectedObject> _selectedObjects);
    void onItemChanged(QTreeWidgetItem *wheresItem, int column);
    void onItemActivated(QTreeWidgetItem *wheresItem, int column);
    void onRefreshItems(QModelIndex index);

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    QList<TreeComboDelegate *> delegates;
    QList<SelectedObject> selectedObjects;
    bool valuesReadOnly = false;
};

#endif
