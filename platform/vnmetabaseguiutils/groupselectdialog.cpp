/*
 * Asks the user to choose a target group from a GroupTreeWidget filled under a top-level entry,
 * with buttons to move or cancel. Ok, Cancel and a double click on the tree end the dialog. The
 * choice is then read through selectedGroup.
 */
#include "groupselectdialog.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

GroupSelectDialog::GroupSelectDialog(const QString &title, const QList<Group> &groups, QWidget *parent)
    : QDialog(parent), tree(new GroupTreeWidget(this))
{
    setObjectName(QStringLiteral("groupSelectDialog"));
    setWindowTitle(title);
    tree->setGroups(QStringLiteral("Верхний уровень"), groups);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Переместить"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // A double click accepts at once, just as the move button does.
    connect(tree, &QAbstractItemView::doubleClicked, this, &QDialog::accept);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(tree);
    layout->addWidget(buttons);
    resize(480, 420);
}

#include "moc_groupselectdialog.cpp"
