// The records of a tree table as a tree under one top item (the top level, id 0): used where
// a group is chosen, in the tree table window and in the dialog of moving records.
#ifndef GROUPTREEWIDGET_H
#define GROUPTREEWIDGET_H

#include <QList>
#include <QString>
#include <QTreeView>

#include "grouptreemodel.h"

class GroupTreeWidget : public QTreeView
{
    Q_OBJECT
public:
    using Group = GroupTreeModel::Group;

    explicit GroupTreeWidget(QWidget *parent = nullptr);

    // Replaces the tree, every item expanded and the top item chosen. Records whose parent
    // links run in a circle hang at the top level.
    void setGroups(const QString &topCaption, const QList<Group> &groups);
    // The item of a group (the top item for 0); invalid when the tree has no such group. Its
    // Qt::UserRole is the group's id.
    QModelIndex indexOfGroup(quint64 id) const { return groups->indexOfGroup(id); }
    // The chosen group; 0 for the top level (or nothing chosen).
    quint64 selectedGroup() const;
    // False when the group is not in the tree.
    bool selectGroup(quint64 id);
    bool containsGroup(quint64 id) const { return id == 0 || indexOfGroup(id).isValid(); }
    // The group and every group below it, as the tree shows them.
    QList<quint64> groupWithDescendants(quint64 id) const { return groups->groupWithDescendants(id); }

signals:
    // The chosen group changed (0: the top level).
    void groupSelected(quint64 id);

private:
    GroupTreeModel *groups;
};

#endif
