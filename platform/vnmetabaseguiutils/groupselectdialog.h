// The dialog that asks for the group records of a tree table move to: the table's records as
// a tree under the top level, one of them (or the top level) chosen.
#ifndef GROUPSELECTDIALOG_H
#define GROUPSELECTDIALOG_H

#include <QDialog>
#include <QList>
#include <QString>

#include "grouptreewidget.h"

class GroupSelectDialog : public QDialog
{
    Q_OBJECT
public:
    using Group = GroupTreeWidget::Group;

    GroupSelectDialog(const QString &title, const QList<Group> &groups, QWidget *parent = nullptr);

    GroupTreeWidget *getTreeWidget() const { return tree; }
    // The chosen group; 0 for the top level.
    quint64 selectedGroup() const { return tree->selectedGroup(); }
    // False when the group is not offered.
    bool selectGroup(quint64 id) { return tree->selectGroup(id); }

private:
    GroupTreeWidget *tree;
};

#endif
