// The dialog that asks for the group records of a tree table move to: the table's records as
// a tree under the top level, one of them (or the top level) chosen.
#ifndef GROUPSELECTDIALOG_H
#define GROUPSELECTDIALOG_H

#include <QDialog>
#include <QHash>
#include <QList>
#include <QString>

class QTreeWidget;
class QTreeWidgetItem;

class GroupSelectDialog : public QDialog
{
    Q_OBJECT
public:
    struct Group {
        quint64 id = 0;
        quint64 parentId = 0;   // 0, or a record not offered: shown at the top level
        QString caption;
    };

    GroupSelectDialog(const QString &title, const QList<Group> &groups, QWidget *parent = nullptr);

    QTreeWidget *getTreeWidget() const { return tree; }
    // The chosen group; 0 for the top level.
    quint64 selectedGroup() const;
    // False when the group is not offered.
    bool selectGroup(quint64 id);

private:
    QTreeWidget *tree;
    QTreeWidgetItem *topItem;
    QHash<quint64, QTreeWidgetItem *> items;
};

#endif
