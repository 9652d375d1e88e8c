// The table window of a dictionary kept as a tree (records with a parent record): the table
// window with moving records to another group.
#ifndef BASETREETABLEWINDOW_H
#define BASETREETABLEWINDOW_H

#include <QHash>
#include <QList>
#include <QSet>

#include "basetablewindow.h"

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

    void build(const ObjectWidgetTemplate &widgetTemplate) override;

public slots:
    // The "moveToGroupAction": asks for the group of the chosen records and moves them.
    void moveToGroup();

protected:
    // Asks the user for the new group of the records (0: the top level); false when the user
    // cancelled. The records and everything below them are not offered.
    virtual bool chooseGroup(const QList<quint64> &ids, quint64 &groupId);

private:
    // The group of every record of the table, read past the access rules: a move is checked
    // against the whole chain, seen or not. False with the reason in error.
    bool readGroups(QHash<quint64, quint64> &groups, QString &error) const;
    // The records and every record below them.
    static QSet<quint64> withDescendants(const QList<quint64> &ids, const QHash<quint64, quint64> &groups);
};

#endif
