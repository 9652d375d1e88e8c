#include "groupselectdialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QSet>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
const int idRole = Qt::UserRole;
}

GroupSelectDialog::GroupSelectDialog(const QString &title, const QList<Group> &groups, QWidget *parent)
    : QDialog(parent), tree(new QTreeWidget(this))
{
    setObjectName(QStringLiteral("groupSelectDialog"));
    setWindowTitle(title);
    tree->setObjectName(QStringLiteral("groupTree"));
    tree->setHeaderHidden(true);
    topItem = new QTreeWidgetItem(tree, QStringList() << QStringLiteral("Верхний уровень"));
    topItem->setData(0, idRole, QVariant::fromValue<qulonglong>(0));

    QHash<quint64, quint64> parents;
    for (const Group &g : groups) {
        auto *item = new QTreeWidgetItem(QStringList() << (g.caption.isEmpty() ? QString::number(g.id) : g.caption));
        item->setData(0, idRole, QVariant::fromValue<qulonglong>(g.id));
        items.insert(g.id, item);
        parents.insert(g.id, g.parentId);
    }
    for (const Group &g : groups) {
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
        parentItem->addChild(items.value(g.id));
    }
    tree->expandAll();
    tree->setCurrentItem(topItem);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Переместить"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(tree, &QTreeWidget::itemDoubleClicked, this, &QDialog::accept);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(tree);
    layout->addWidget(buttons);
    resize(480, 420);
}

quint64 GroupSelectDialog::selectedGroup() const
{
    QTreeWidgetItem *item = tree->currentItem();
    return item ? item->data(0, idRole).toULongLong() : 0;
}

bool GroupSelectDialog::selectGroup(quint64 id)
{
    QTreeWidgetItem *item = id ? items.value(id) : topItem;
    if (!item)
        return false;
    tree->setCurrentItem(item);
    return true;
}
