// The joins of the query: kind, the object and field a join starts from, the comparison, and
// the object and field it joins, each chosen in a combo box.
#ifndef JOINSTREEWIDGET_H
#define JOINSTREEWIDGET_H

#include <QList>
#include <QModelIndex>
#include <QString>
#include <QTreeWidget>

#include "objectstreewidget.h"

class TreeComboDelegate;

class JoinsTreeWidget : public QTreeWidget
{
    Q_OBJECT
public:
    explicit JoinsTreeWidget(QWidget *parent = nullptr);

    bool findJoin(const QString &type, const QString &parentObject, const QString &parentObjectField,
                  const QString &operation, const QString &childObject, const QString &childObjectField) const;
    QTreeWidgetItem *addJoin(const QString &type, const QString &parentObject, const QString &parentObjectField,
                             const QString &operation, const QString &childObject, const QString &childObjectField);
    void resizeColumns();
    TreeComboDelegate *delegate(int column) const { return delegates.value(column); }

    // The aliases of the children of the object recorded in the cell (user data: identifier,
    // user + 1: type alias). The conditions tree fills its field column the same way.
    static QStringList childAliases(QTreeWidgetItem *item, int column);

public slots:
    void onAddJoin(QString type, QString parentObject, QString parentObjectField, QString operation,
                   QString childObject, QString childObjectField);
    void onSelectedObjectsChanged(QList<SelectedObject> _selectedObjects);
    void onItemChanged(QTreeWidgetItem *joinItem, int column);
    void onRefreshItems(QModelIndex index);

private:
    QList<TreeComboDelegate *> delegates;
    QList<SelectedObject> selectedObjects;
};

#endif
