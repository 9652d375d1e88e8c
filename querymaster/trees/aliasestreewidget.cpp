/*
 * Keeps one row per selected field, synced with the selected-fields tree by the field alias. That
 * alias is stored in column 0's UserRole and is read from column 12 of the fields tree. Column 0
 * shows the field's text through a read-only delegate. Column 1 holds the shown alias, which can
 * be edited, and setItemAlias copies it into column 1's UserRole. Rows can be reordered by
 * internal drag, which sets the order the fields are listed in.
 */
#include "aliasestreewidget.h"

#include "fieldshelper.h"
#include "treelinedelegate.h"

namespace {

// Where the selected-fields tree keeps a row's field alias.
const int fieldAliasColumn = 12;

} // namespace

AliasesTreeWidget::AliasesTreeWidget(QWidget *parent)
    : QTreeWidget(parent)
{
    setColumnCount(2);
    setHeaderLabels({QStringLiteral("Наименование"), QStringLiteral("Псевдоним")});
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::InternalMove);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    auto *shown = new TreeLineDelegate(this);
    shown->setReadOnly(true);
    setItemDelegateForColumn(0, shown);
    setItemDelegateForColumn(1, new TreeLineDelegate(this));
    connect(this, &QTreeWidget::itemChanged, this, &AliasesTreeWidget::onItemChanged);
}

void AliasesTreeWidget::setItemAlias(QTreeWidgetItem *item, const QString &text)
{
    // When the user clears the alias cell, the cell stays empty while the UserRole copy keeps the
    // previous alias.
    if (!item || text.isEmpty())
        return;
    item->setText(1, text);
    item->setData(1, Qt::UserRole, text);
}

QTreeWidgetItem *AliasesTreeWidget::addAlias(const QString &text, const QString &alias, const QString &fieldAlias)
{
    auto *item = new QTreeWidgetItem(this);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsDragEnabled | Qt::ItemIsEnabled);
    item->setText(0, text);
    item->setText(1, alias);
    item->setData(1, Qt::UserRole, alias);
    item->setData(0, Qt::UserRole, fieldAlias);
    FieldsHelper::resizeAllColumnsToContents(this, false, -1);
    return item;
}

void AliasesTreeWidget::setAliases(const QMap<QString, QString> &aliases)
{
    // Every row whose key matches gets that value. A key with no row is ignored, and an empty
    // value changes nothing.
    for (auto it = aliases.cbegin(); it != aliases.cend(); ++it)
        for (int i = 0; i < topLevelItemCount(); ++i)
            if (topLevelItem(i)->data(0, Qt::UserRole).toString() == it.key())
                setItemAlias(topLevelItem(i), it.value());
}

void AliasesTreeWidget::onFieldsChanged(QList<QTreeWidgetItem *> fields)
{
    // Every current row starts as unclaimed. Each field claims the first unclaimed row with its
    // key, so existing rows keep their position and edited alias.
    QList<QTreeWidgetItem *> leftover;
    for (int i = 0; i < topLevelItemCount(); ++i)
        leftover << topLevelItem(i);
    for (QTreeWidgetItem *field : fields) {
        if (!field)
            continue;
        const QString text = field->text(0);
        const QString key = field->data(fieldAliasColumn, Qt::UserRole).toString();
        bool found = false;
        for (int i = 0; i < leftover.size(); ++i) {
            if (leftover.at(i)->data(0, Qt::UserRole).toString() == key) {
                leftover.removeAt(i);
                found = true;
                break;
            }
        }
        // A field with no row gets a new one at the end, aliased by the last dot section of its
        // text. For example, "Справочники.Организации.Наименование" gives "Наименование". Two
        // fields with one key need two rows, so the second gets a new row.
        if (!found)
            addAlias(text, text.section(QLatin1Char('.'), -1), key);
    }
    // Rows left unclaimed belong to fields no longer selected and are deleted.
    qDeleteAll(leftover);
}

void AliasesTreeWidget::onItemChanged(QTreeWidgetItem *objectItem, int column)
{
    // Only edits to the alias column are stored.
    if (column != 1 || !objectItem)
        return;
    setItemAlias(objectItem, objectItem->text(1));
}

#include "moc_aliasestreewidget.cpp"
