// The records of a tree table as a tree under one top item (the top level, id 0), for a view:
// each record under its parent record; a record whose parent is none of the records, or whose
// chain of parents runs in a circle, at the top level. Kept in flat arrays, so that a table of a
// million records makes a tree of a few dozen megabytes.
#ifndef GROUPTREEMODEL_H
#define GROUPTREEMODEL_H

#include <QAbstractItemModel>
#include <QList>
#include <QString>
#include <QVector>

class GroupTreeModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    struct Group {
        quint64 id = 0;
        quint64 parentId = 0;   // 0, or a record not given: shown at the top level
        QString caption;
    };

    explicit GroupTreeModel(QObject *parent = nullptr);

    // Replaces the tree: the groups in their order under their parents (a group given twice
    // counts once, a group of id 0 not at all). An empty caption shows the id.
    void setGroups(const QString &topCaption, const QList<Group> &groups);
    // The item of a group, the top item for 0; invalid when the tree has no such group.
    QModelIndex indexOfGroup(quint64 id) const;
    // The group and every group below it, as the tree shows them, the group first.
    QList<quint64> groupWithDescendants(quint64 id) const;

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    // The caption, and the group's id (qulonglong) under Qt::UserRole.
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    // Item 0 is the top item; items 1.. the groups in the order the expanded tree shows them.
    // The view keeps a persistent index for each expanded item in hashes ordered by that
    // number: a tree of a million records is then built up and let go in memory order, not at
    // random.
    void numberAsShown();
    int itemOfGroup(quint64 id) const;
    int childCount(int item) const { return m_childStart.at(item + 1) - m_childStart.at(item); }

    QVector<quint64> m_ids;
    QVector<int> m_parents;       // the item each item hangs under (-1 for the top item)
    QVector<int> m_rows;          // its row there
    QVector<int> m_childStart;    // where the children of each item start in m_children (and an end)
    QVector<int> m_children;      // the children of every item, item after item
    QVector<int> m_byId;          // the groups' items in the order of their ids
    QString m_captions;           // every caption, item after item
    QVector<int> m_captionEnds;
};

#endif
