/*
 * Wraps a GroupTreeModel in a header-less, read-only tree view and turns each change of the
 * current item into groupSelected with that item's Qt::UserRole id, or 0 when no item is current.
 * The lookups and selectGroup all go through the model's indexOfGroup.
 */
#include "grouptreewidget.h"

#include <QItemSelectionModel>

GroupTreeWidget::GroupTreeWidget(QWidget *parent) : QTreeView(parent), groups(new GroupTreeModel(this))
{
    setObjectName(QStringLiteral("groupTree"));
    setHeaderHidden(true);
    // Every item is one line high: the view need not ask each of many records its height.
    setUniformRowHeights(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setModel(groups);
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex &current) {
        emit groupSelected(current.isValid() ? current.data(Qt::UserRole).toULongLong() : 0);
    });
}

void GroupTreeWidget::setGroups(const QString &topCaption, const QList<Group> &list)
{
    // Blocks this widget's own signals, so the model reset and the choice of the top item below
    // emit no groupSelected; callers learn of the new tree from this call.
    const QSignalBlocker blocker(this);
    groups->setGroups(topCaption, list);
    expandAll();
    setCurrentIndex(groups->indexOfGroup(0));
}

quint64 GroupTreeWidget::selectedGroup() const
{
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.data(Qt::UserRole).toULongLong() : 0;
}

bool GroupTreeWidget::selectGroup(quint64 id)
{
    const QModelIndex index = groups->indexOfGroup(id);
    if (!index.isValid())
        return false;
    setCurrentIndex(index);
    return true;
}

#include "moc_grouptreewidget.cpp"
