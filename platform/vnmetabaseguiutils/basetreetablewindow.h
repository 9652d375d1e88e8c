// The table window of a dictionary kept as a tree (records with a parent record). Beside the
// table, the records the user may see form a tree under the whole table's item; the item
// chosen there is the group the window works in: the table shows that record and everything
// below it, however much (the whole table at the top), and a new record is made under it.
// Records also move to another group.
#ifndef BASETREETABLEWINDOW_H
#define BASETREETABLEWINDOW_H

#include <QHash>
#include <QList>
#include <QSet>

#include "basetablewindow.h"
#include "grouptreewidget.h"

class ObjectDataUnit;

class BaseTreeTableWindow : public BaseTableWindow
{
    Q_OBJECT
public:
    BaseTreeTableWindow(const ObjectHelper::ObjectInfo &objectInfo,
                        const ObjectHelper::ObjectInfo &parentObjectInfo, const QString &widgetName,
                        const QList<ObjectProperty *> &properties, QWidget *parentWidget = nullptr);

    // The field that links a record to its group; empty when the table is no tree.
    QString getTreeField() const;
    // The records chosen in the table, in table order.
    QList<quint64> selectedRecordIds() const;
    // Puts the records under the group (0: the top level), all or none. Refused, with the
    // reason in error, when the group is one of the records or lies below one of them, or is
    // no record of the table.
    bool moveRecordsToGroup(const QList<quint64> &ids, quint64 groupId, QString &error);

    GroupTreeWidget *getGroupTree() const { return groupTree; }
    // The group chosen in the tree: the parent of new records; 0 for the top level.
    quint64 currentGroupId() const { return groupTree->selectedGroup(); }
    // Chooses the group in the tree and shows its records; false when the tree has no such
    // record.
    bool selectGroup(quint64 id);

    void build(const ObjectWidgetTemplate &widgetTemplate) override;

public slots:
    // Re-reads the tree (the chosen group kept while it is still there) and the records. A tree
    // that cannot be read now (the connection lost) keeps the groups it shows.
    void initWidget() override;
    // The "moveToGroupAction": asks for the group of the chosen records and moves them.
    void moveToGroup();

protected:
    // A new record goes under the chosen group; a copy under the copied record's group.
    QList<ObjectProperty *> newRecordProperties(const QMap<QString, QVariant> &startValues) const override;
    // Asks the user for the new group of the records (0: the top level); false when the user
    // cancelled. The records and everything below them are not offered.
    virtual bool chooseGroup(const QList<quint64> &ids, quint64 &groupId);

private:
    // The records the user may see (every record when pastAccessRules), each with its group and
    // caption. False with the reason in error.
    bool readGroupRecords(bool pastAccessRules, QList<GroupTreeWidget::Group> &groups, QString &error) const;
    // The records of a set of the table as groups, by record id.
    QList<GroupTreeWidget::Group> groupsOf(const ObjectDataUnit *unit) const;
    void refreshTree();
    // Puts the groups in the tree and chooses the group again, without telling anyone.
    void showGroups(const QList<GroupTreeWidget::Group> &groups, quint64 chosen);
    // Narrows the table to the chosen group and everything below it.
    void applyGroupScope();
    void onGroupSelected();

    // The group of every record of the table, read past the access rules: a move is checked
    // against the whole chain, seen or not. False with the reason in error.
    bool readGroups(QHash<quint64, quint64> &groups, QString &error) const;
    // The records and every record below them.
    static QSet<quint64> withDescendants(const QList<quint64> &ids, const QHash<quint64, quint64> &groups);

    GroupTreeWidget *groupTree;
};

#endif
