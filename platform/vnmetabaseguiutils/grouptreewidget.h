// The records of a tree table as a tree under one top item (the top level, id 0): used where
// a group is chosen, in the tree table window and in the dialog of moving records.
#ifndef GROUPTREEWIDGET_H
#define GROUPTREEWIDGET_H

#include <QHash>
#include <QList>
#include <QString>
#include <QTreeWidget>

class GroupTreeWidget : public QTreeWidget
{
    Q_OBJECT
public:
    struct Group {
        quint64 id = 0;
        quint64 parentId = 0;   // 0, or a record not given: shown at the top level
        QString caption;
    };

    explicit GroupTreeWidget(QWidget *parent = nullptr);

    // Replaces the tree. Records whose parent links run in a circle hang at the top level.
    void setGroups(const QString &topCaption, const QList<Group> &groups);
    QTreeWidgetItem *getTopItem() const { return topItem; }
    // The chosen group; 0 for the top level (or nothing chosen).
    quint64 selectedGroup() const;
    // False when the group is not in the tree.
    bool selectGroup(quint64 id);
    bool containsGroup(quint64 id) const { return id == 0 || items.contains(id); }
    // The group and every group below it, as the tree shows them.
    QList<quint64> groupWithDescendants(quint64 id) const;

signals:
    // The chosen group changed (0: the top level).
    void groupSelected(quint64 id);

private:
    QTreeWidgetItem *topItem = nullptr;
    QHash<quint64, QTreeWidgetItem *> items;
};

#endif
