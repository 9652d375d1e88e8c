/*
 * Holds the join rows, six columns each edited through a combo delegate. The join type and the
 * comparison come from the parser's fixed lists. The two object columns offer the names of the
 * selected objects, set by onSelectedObjectsChanged. The two field columns are refilled on every
 * request with the aliases of the children of the object chosen beside them. Choosing an object
 * stores that object's id and alias in the field cell to its right and clears the field text. Rows
 * are unique by their six texts: addJoin and onAddJoin both skip a row that already exists.
 */
#include "joinstreewidget.h"

#include <QMessageBox>

#include "fieldshelper.h"
#include "objecthelper.h"
#include "queryparser.h"
#include "treecombodelegate.h"

JoinsTreeWidget::JoinsTreeWidget(QWidget *parent)
    : QTreeWidget(parent)
{
    setColumnCount(6);
    setHeaderLabels({QStringLiteral("Тип связи"), QStringLiteral("Основной объект"), QStringLiteral("Поле основного объекта"),
                     QStringLiteral("Условие"), QStringLiteral("Связанный объект"),
                     QStringLiteral("Поле связанного объекта")});
    setDragEnabled(false);
    setAcceptDrops(false);
    setDragDropMode(QAbstractItemView::NoDragDrop);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // A long object name keeps its end in sight: the alias a query gives the object stands there.
    setTextElideMode(Qt::ElideMiddle);
    // The delegate at each index serves the column of that index, and the indexes used below
    // depend on it.
    for (int column = 0; column < 6; ++column) {
        auto *d = new TreeComboDelegate(this);
        delegates << d;
        setItemDelegateForColumn(column, d);
    }
    // Columns 1 and 4 start with no items. Columns 2 and 5 ask for their items each time through
    // refreshItems.
    delegates[0]->setItems(QueryParser::joinTypes());
    delegates[3]->setItems(QueryParser::whereDelimeters());
    connect(delegates[2], &TreeComboDelegate::refreshItems, this, &JoinsTreeWidget::onRefreshItems);
    connect(delegates[5], &TreeComboDelegate::refreshItems, this, &JoinsTreeWidget::onRefreshItems);
    connect(this, &QTreeWidget::itemChanged, this, &JoinsTreeWidget::onItemChanged);
}

bool JoinsTreeWidget::findJoin(const QString &type, const QString &parentObject, const QString &parentObjectField,
                               const QString &operation, const QString &childObject,
                               const QString &childObjectField) const
{
    // Texts are compared exactly, column by column, with no trimming or case folding. So one table
    // under two labels, such as "Справочники.X" and "Справочники.X AS Y", gives two different
    // rows.
    const QStringList texts = {type, parentObject, parentObjectField, operation, childObject, childObjectField};
    for (int i = 0; i < topLevelItemCount(); ++i) {
        const QTreeWidgetItem *row = topLevelItem(i);
        bool same = true;
        for (int column = 0; column < 6 && same; ++column)
            same = row->text(column) == texts.at(column);
        if (same)
            return true;
    }
    return false;
}

QTreeWidgetItem *JoinsTreeWidget::addJoin(const QString &type, const QString &parentObject,
                                          const QString &parentObjectField, const QString &operation,
                                          const QString &childObject, const QString &childObjectField)
{
    // Returns null for a duplicate, so a caller must check the result before using it.
    if (findJoin(type, parentObject, parentObjectField, operation, childObject, childObjectField))
        return nullptr;
    auto *row = new QTreeWidgetItem(this);
    row->setFlags(row->flags() | Qt::ItemIsEditable);
    const QStringList texts = {type, parentObject, parentObjectField, operation, childObject, childObjectField};
    for (int column = 0; column < 6; ++column)
        row->setText(column, texts.at(column));
    resizeColumns();
    return row;
}

void JoinsTreeWidget::resizeColumns()
{
    FieldsHelper::resizeAllColumnsToContents(this, false, 200);
    // After the shared resize, the type and comparison columns are sized again to their own
    // contents.
    resizeColumnToContents(0);
    resizeColumnToContents(3);
}

void JoinsTreeWidget::onAddJoin(QString type, QString parentObject, QString parentObjectField, QString operation,
                                QString childObject, QString childObjectField)
{
    // A duplicate is dropped before the question, so the user is never asked about a join that
    // exists. Answering No adds nothing.
    if (findJoin(type, parentObject, parentObjectField, operation, childObject, childObjectField))
        return;
    const QMessageBox::StandardButton answer = QMessageBox::question(
        this, QStringLiteral("Внимание"),
        QStringLiteral("Добавлено поле табличной части, создать связь с родительским объектом?"),
        QMessageBox::Yes | QMessageBox::No);
    if (answer == QMessageBox::Yes)
        addJoin(type, parentObject, parentObjectField, operation, childObject, childObjectField);
}

void JoinsTreeWidget::onSelectedObjectsChanged(QList<SelectedObject> _selectedObjects)
{
    // The list is kept for onItemChanged. The names are offered in list order, duplicates
    // included.
    selectedObjects = _selectedObjects;
    QStringList names;
    for (const SelectedObject &object : qAsConst(selectedObjects))
        names << object.fullName;
    delegates[1]->setItems(names);
    delegates[4]->setItems(names);
}

void JoinsTreeWidget::onItemChanged(QTreeWidgetItem *joinItem, int column)
{
    // Only the object columns are handled. Column + 1 is the field column beside each, so 1 maps
    // to 2 and 4 maps to 5.
    if (!joinItem || (column != 1 && column != 4))
        return;
    const QString text = joinItem->text(column);
    // The first object with that label wins. A text matching none leaves the field cell's stored
    // object as it was.
    for (const SelectedObject &object : qAsConst(selectedObjects)) {
        if (object.fullName != text)
            continue;
        // childAliases reads the id back from UserRole and the alias from UserRole + 1.
        joinItem->setData(column + 1, Qt::UserRole, QVariant::fromValue<quint64>(object.objectInfo.id));
        joinItem->setData(column + 1, Qt::UserRole + 1, object.objectInfo.alias);
        // This setText fires itemChanged for column 2 or 5, which returns at the column check
        // above.
        joinItem->setText(column + 1, QString());
        return;
    }
}

QStringList JoinsTreeWidget::childAliases(QTreeWidgetItem *item, int column)
{
    QStringList aliases;
    if (!item)
        return aliases;
    // A field cell whose object was never chosen gives an empty alias and id 0.
    const ObjectHelper::ObjectInfo object(item->data(column, Qt::UserRole + 1).toString(),
                                          item->data(column, Qt::UserRole).toULongLong());
    for (const ObjectHelper::ObjectInfo &child : objectHelper->getObjectChilds(object))
        aliases << objectHelper->fillObjectAlias(child, ObjectHelper::ObjectInfo(), false);
    return aliases;
}

void JoinsTreeWidget::onRefreshItems(QModelIndex index)
{
    // The sender is the delegate of column 2 or 5. Its items are rebuilt from the row under edit,
    // so they follow the object currently chosen in that row.
    auto *d = qobject_cast<TreeComboDelegate *>(sender());
    if (!d)
        return;
    d->setItems(childAliases(itemFromIndex(index), index.column()));
}

#include "moc_joinstreewidget.cpp"
