#include "querytreestext.h"

#include "aliasestreewidget.h"
#include "joinstreewidget.h"
#include "selectedfieldstreewidget.h"
#include "wherestreewidget.h"

namespace QueryTreesText {

void connectTrees(const QueryTreeSet &set)
{
    QObject::connect(set.fields, &SelectedFieldsTreeWidget::fieldAdded, set.objects,
                     &SelectedObjectsTreeWidget::onFieldAdded);
    QObject::connect(set.fields, &SelectedFieldsTreeWidget::fieldsChanged, set.aliases,
                     &AliasesTreeWidget::onFieldsChanged);
    QObject::connect(set.fields, &SelectedFieldsTreeWidget::addJoin, set.joins, &JoinsTreeWidget::onAddJoin);
    QObject::connect(set.objects, &SelectedObjectsTreeWidget::selectedObjectsChanged, set.joins,
                     &JoinsTreeWidget::onSelectedObjectsChanged);
    QObject::connect(set.objects, &SelectedObjectsTreeWidget::selectedObjectsChanged, set.wheres,
                     &WheresTreeWidget::onSelectedObjectsChanged);
    QObject::connect(set.objects, &SelectedObjectsTreeWidget::addObjectsFromData, set.fields,
                     &SelectedFieldsTreeWidget::onAddObjectsFromData);
}

QueryText::Trees readTrees(const QueryTreeSet &set)
{
    QueryText::Trees trees;
    for (int i = 0; i < set.fields->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *row = set.fields->topLevelItem(i);
        trees.fields << QueryText::FieldRow{row->data(10, Qt::UserRole).toString(), row->data(11, Qt::UserRole).toString(),
                                            row->data(12, Qt::UserRole).toString(), row->data(13, Qt::UserRole).toString()};
    }
    for (int i = 0; i < set.objects->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *row = set.objects->topLevelItem(i);
        trees.objectRows << QueryText::ObjectRow{row->data(10, Qt::UserRole).toString(),
                                                 row->data(11, Qt::UserRole).toString()};
    }
    for (const SelectedObject &object : set.objects->getSelectedObjects())
        trees.selectedObjects << QueryText::ObjectRow{object.objectAlias, object.fullName};
    for (int i = 0; i < set.joins->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *row = set.joins->topLevelItem(i);
        trees.joins << QueryText::JoinRow{row->text(0), row->text(1), row->text(2), row->text(3), row->text(4), row->text(5)};
    }
    for (int i = 0; i < set.wheres->topLevelItemCount(); ++i) {
        QTreeWidgetItem *row = set.wheres->topLevelItem(i);
        trees.conditions << QueryText::ConditionRow{row->text(0), row->text(1), row->text(2),
                                                    WheresTreeWidget::getItemValueText(row)};
    }
    for (int i = 0; i < set.aliases->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *row = set.aliases->topLevelItem(i);
        trees.aliases << QueryText::AliasRow{row->data(0, Qt::UserRole).toString(), row->data(1, Qt::UserRole).toString()};
    }
    trees.mainTableName = set.mainTableName;
    trees.mainTableAlias = set.mainTableAlias;
    return trees;
}

void applyRead(QueryTreeSet &set, const QueryText::Read &read)
{
    // The builder puts each cross join in front of the others: the last line read is the first
    // selected object.
    for (int i = read.crossJoins.size() - 1; i >= 0; --i)
        set.objects->addObject(read.crossJoins.at(i).childTypeAlias, read.crossJoins.at(i).childId, nullptr);
    for (const auto &field : read.fields) {
        DataHelper::TaskPurpose parent = field.objectTypeAlias;
        if (QTreeWidgetItem *row = set.fields->addField(field.fieldTypeAlias, field.fieldId, parent, field.objectId,
                                                        false, nullptr))
            set.fields->setItemAlias(row, field.fieldAlias);
    }
    auto hasObject = [&set](const QString &alias) {
        for (int i = 0; i < set.objects->topLevelItemCount(); ++i)
            if (set.objects->topLevelItem(i)->data(10, Qt::UserRole).toString() == alias)
                return true;
        return false;
    };
    for (const auto &join : read.joins) {
        if (!QueryText::isEditableJoin(join.joinType))
            continue;
        if (!hasObject(join.parentAlias))
            set.objects->addObject(join.parentTypeAlias, join.parentId, nullptr);
        if (!hasObject(join.childAlias))
            set.objects->addObject(join.childTypeAlias, join.childId, nullptr);
        const QueryText::Trees trees = readTrees(set);
        set.joins->addJoin(join.joinType, QueryText::findObjectName(trees, join.parentAlias), join.parentField,
                           join.compare, QueryText::findObjectName(trees, join.childAlias), join.childField);
    }
    const QueryText::Trees trees = readTrees(set);
    for (const auto &condition : read.conditions)
        set.wheres->addWhere(QueryText::findObjectName(trees, condition.objectAlias), condition.fieldAlias,
                             condition.compare, condition.value);
    set.aliases->setAliases(read.showAliases);
    set.mainTableAlias = read.mainAlias;
    set.mainTableName = read.mainFullName;
}

} // namespace QueryTreesText
