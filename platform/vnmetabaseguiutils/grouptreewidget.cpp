#include "grouptreewidget.h"

#include <QSet>

namespace {
const int idRole = Qt::UserRole;
}

GroupTreeWidget::GroupTreeWidget(QWidget *parent) : QTreeWidget(parent)
{
    setObjectName(QStringLiteral("groupTree"));
    setHeaderHidden(true);
    connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *current) {
        emit groupSelected(current ? current->data(0, idRole).toULongLong() : 0);
    });
}

void GroupTreeWidget::setGroups(const QString &topCaption, const QList<Group> &groups)
{
    const QSignalBlocker blocker(this);
    clear();
    items.clear();
    topItem = new QTreeWidgetItem(this, QStringList() << topCaption);
    topItem->setData(0, idRole, QVariant::fromValue<qulonglong>(0));

    QHash<quint64, quint64> parents;
    for (const Group &g : groups) {
        if (!g.id || items.contains(g.id))
            continue;
        auto *item = new QTreeWidgetItem(QStringList() << (g.caption.isEmpty() ? QString::number(g.id) : g.caption));
        item->setData(0, idRole, QVariant::fromValue<qulonglong>(g.id));
        items.insert(g.id, item);
        parents.insert(g.id, g.parentId);
    }
    for (const Group &g : groups) {
        QTreeWidgetItem *item = items.value(g.id);
        if (!item || item->parent())
            continue;
        // Parent links that run in a circle would hang the items nowhere: such a record is
        // put at the top level.
        QSet<quint64> seen{g.id};
        quint64 up = g.parentId;
        bool circle = false;
        while (up && items.contains(up)) {
            if (seen.contains(up)) {
                circle = true;
                break;
            }
            seen.insert(up);
            up = parents.value(up);
        }
        QTreeWidgetItem *parentItem = !circle && items.contains(g.parentId) ? items.value(g.parentId) : topItem;
        parentItem->addChild(item);
    }
    expandAll();
    setCurrentItem(topItem);
}

quint64 GroupTreeWidget::selectedGroup() const
{
    QTreeWidgetItem *item = currentItem();
    return item ? item->data(0, idRole).toULongLong() : 0;
}

bool GroupTreeWidget::selectGroup(quint64 id)
{
    QTreeWidgetItem *item = id ? items.value(id) : topItem;
    if (!item)
        return false;
    setCurrentItem(item);
    return true;
}

QList<quint64> GroupTreeWidget::groupWithDescendants(quint64 id) const
{
    QList<quint64> ids;
    QTreeWidgetItem *start = id ? items.value(id) : topItem;
    if (!start)
        return ids;
    QList<QTreeWidgetItem *> pending{start};
    while (!pending.isEmpty()) {
        QTreeWidgetItem *item = pending.takeFirst();
        if (const quint64 itemId = item->data(0, idRole).toULongLong())
            ids << itemId;
        for (int i = 0; i < item->childCount(); ++i)
            pending << item->child(i);
    }
    return ids;
}

#include "moc_grouptreewidget.cpp"
