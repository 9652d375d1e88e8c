/*
 * Links the five query trees, reads them into QueryText::Trees for building and fills them from a
 * parsed query text. showText parses the text into the trees, builds a text back from what the
 * trees hold and compares meanings; a mismatch or build failure adds a reason to unshown.
 * showNotice then shows the notice and locks or unlocks the trees, buttons and main table box.
 * buildText returns the stored text when it is kept whole, or when the text built from the trees
 * means the same, so a save without changes keeps the stored wording.
 */
#include "querytreestext.h"

#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QToolButton>

#include "aliasestreewidget.h"
#include "joinstreewidget.h"
#include "selectedfieldstreewidget.h"
#include "wherestreewidget.h"

namespace QueryTreesText {

QString Shown::notice() const
{
    // When the text is kept whole, the notice joins every reason with "; ". Otherwise it lists the
    // kept parts: DISTINCT, each kept condition and the kept order terms.
    if (keptWhole())
        return QStringLiteral("Конструктор не может показать этот текст запроса полностью: %1. "
                              "Запрос сохраняется с прежним текстом; изменить его здесь нельзя.")
            .arg(unshown.join(QStringLiteral("; ")));
    QStringList parts;
    if (kept.distinct)
        parts << QStringLiteral("DISTINCT");
    for (const QString &condition : kept.conditions)
        parts << QStringLiteral("условие «%1»").arg(condition);
    if (!kept.orderTerms.isEmpty())
        parts << QStringLiteral("сортировку «ORDER BY %1»").arg(kept.orderTerms.join(QStringLiteral(", ")));
    // Nothing kept gives an empty notice, which hides the label in showNotice.
    if (parts.isEmpty())
        return QString();
    return QStringLiteral("Конструктор не показывает часть текста запроса: %1. Эта часть сохраняется в запросе "
                          "как была.")
        .arg(parts.join(QStringLiteral(", ")));
}

void connectTrees(const QueryTreeSet &set)
{
    // Fields added in the fields tree reach the objects tree; changes to the selected objects
    // reach the joins and conditions trees; objects the selected tree adds from drag data reach
    // the fields tree.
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
    // A guarded pointer, because the lookup lambda can outlive the objects tree; once that tree is
    // gone the lookup returns an empty alias.
    QPointer<SelectedObjectsTreeWidget> objects = set.objects;
    set.fields->setObjectAliasLookup([objects](const QString &typeAlias, DBSerial id) {
        return objects ? objects->firstAlias(typeAlias, id) : QString();
    });
}

QueryText::Trees readTrees(const QueryTreeSet &set)
{
    QueryText::Trees trees;
    for (int i = 0; i < set.fields->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *row = set.fields->topLevelItem(i);
        // Fields, objects and aliases are read from Qt::UserRole data. For object rows columns 10
        // and 11 hold the alias and full name that the selected objects tree writes.
        trees.fields << QueryText::FieldRow{row->data(10, Qt::UserRole).toString(), row->data(11, Qt::UserRole).toString(),
                                            row->data(12, Qt::UserRole).toString(), row->data(13, Qt::UserRole).toString()};
    }
    // Only top-level object rows become objectRows, while selectedObjects also carries nested
    // tables and table parts.
    for (int i = 0; i < set.objects->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *row = set.objects->topLevelItem(i);
        trees.objectRows << QueryText::ObjectRow{row->data(10, Qt::UserRole).toString(),
                                                 row->data(11, Qt::UserRole).toString()};
    }
    for (const SelectedObject &object : set.objects->getSelectedObjects())
        trees.selectedObjects << QueryText::ObjectRow{object.objectAlias, object.fullName};
    for (int i = 0; i < set.joins->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *row = set.joins->topLevelItem(i);
        // Joins and conditions are read from the shown cell text.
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
    // Every object under the alias the text gives it. The builder puts each cross join in front
    // of the others: the last line read is the first selected object.
    QStringList added;
    // The added list keeps an alias from being handled twice; addObjectAs also skips an object
    // that already has a row under that alias.
    auto addObject = [&](const QString &alias) {
        if (added.contains(alias))
            return;
        added << alias;
        for (const QueryText::ReadObject &object : read.objects)
            if (object.alias == alias)
                set.objects->addObjectAs(object.typeAlias, object.id, alias);
    };
    // Example: cross joins read as x then y add y first, then x, then the remaining objects in
    // reading order.
    for (int i = read.crossJoins.size() - 1; i >= 0; --i)
        addObject(read.crossJoins.at(i).childAlias);
    for (const QueryText::ReadObject &object : read.objects)
        addObject(object.alias);
    for (const auto &field : read.fields) {
        DataHelper::TaskPurpose parent = field.objectTypeAlias;
        if (QTreeWidgetItem *row = set.fields->addField(field.fieldTypeAlias, field.fieldId, parent, field.objectId,
                                                        false, nullptr, field.objectAlias))
            set.fields->setItemAlias(row, field.fieldAlias);
    }
    // Joins of a kind isEditableJoin rejects are not placed in the joins tree.
    for (const auto &join : read.joins)
        if (QueryText::isEditableJoin(join.joinType))
            set.joins->addJoin(join.joinType, read.labelOf(join.parentAlias), join.parentField, join.compare,
                               read.labelOf(join.childAlias), join.childField);
    for (const auto &condition : read.conditions)
        set.wheres->addWhere(read.labelOf(condition.objectAlias), condition.fieldAlias, condition.compare,
                             condition.value);
    set.aliases->setAliases(read.showAliases);
    set.mainTableAlias = read.mainAlias;
    set.mainTableName = read.mainLabel;
}

Shown showText(QueryTreeSet &set, const QString &text, const QMap<QString, QString> &showAliases, bool reportMarks)
{
    Shown shown;
    shown.text = text;
    shown.showAliases = showAliases;
    shown.reportMarks = reportMarks;
    // The parsed reasons for anything not shown become the result's kept and unshown before the
    // round trip below.
    const QueryText::Read read = QueryText::read(text, showAliases, reportMarks);
    applyRead(set, read);
    shown.kept = read.kept;
    shown.unshown = read.unshown;
    // An empty text skips the check, so a new query stays editable.
    if (text.trimmed().isEmpty())
        return shown;
    // What the trees build as they stand now must mean what the stored text means; else a save
    // without a change would store another query.
    QueryText::Trees trees = readTrees(set);
    trees.kept = shown.kept;
    trees.reportMarks = reportMarks;
    const QueryText::Built built = QueryText::build(trees);
    // A reason is added only when the parse gave none; a failed build reports its own error, or a
    // general reason when the error is empty.
    if (shown.unshown.isEmpty() && !built.ok)
        shown.unshown << (built.error.isEmpty() ? QStringLiteral("конструктор не составил бы из него запроса")
                                                : built.error);
    else if (shown.unshown.isEmpty() && !QueryText::sameMeaning(built.text, text, reportMarks))
        shown.unshown << QStringLiteral("конструктор составил бы из него другой запрос");
    return shown;
}

QueryText::Built buildText(const QueryTreeSet &set, const Shown &shown)
{
    // A text kept whole is returned as stored, together with the stored aliases, and the trees are
    // not read.
    if (shown.keptWhole()) {
        QueryText::Built kept;
        kept.ok = true;
        kept.text = shown.text;
        kept.showAliases = shown.showAliases;
        return kept;
    }
    QueryText::Trees trees = readTrees(set);
    trees.kept = shown.kept;
    trees.reportMarks = shown.reportMarks;
    QueryText::Built built = QueryText::build(trees);
    // A failed build, or an empty stored text, returns what the trees built.
    if (!built.ok || shown.text.trimmed().isEmpty())
        return built;
    // Keeps the stored wording when the built text means the same; built.showAliases still comes
    // from the build.
    if (QueryText::sameMeaning(built.text, shown.text, shown.reportMarks))
        built.text = shown.text;
    return built;
}

void setTreesEditable(const QueryTreeSet &set, bool editable)
{
    // What a tree allowed before it was locked, given back when it is unlocked.
    const char *triggersKey = "editableTriggers";
    const char *dragKey = "editableDragDropMode";
    for (QTreeWidget *tree : {static_cast<QTreeWidget *>(set.objects), static_cast<QTreeWidget *>(set.fields),
                              static_cast<QTreeWidget *>(set.joins), static_cast<QTreeWidget *>(set.wheres),
                              static_cast<QTreeWidget *>(set.aliases)}) {
        // The saved property marks a locked tree, so a second lock does not overwrite the saved
        // modes with the locked ones, and an unlock without a lock changes nothing.
        const bool locked = tree->property(triggersKey).isValid();
        if (!editable && !locked) {
            tree->setProperty(triggersKey, int(tree->editTriggers()));
            tree->setProperty(dragKey, int(tree->dragDropMode()));
            tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
            tree->setDragDropMode(QAbstractItemView::NoDragDrop);
        } else if (editable && locked) {
            tree->setEditTriggers(QAbstractItemView::EditTriggers(tree->property(triggersKey).toInt()));
            tree->setDragDropMode(QAbstractItemView::DragDropMode(tree->property(dragKey).toInt()));
            // Clearing the properties marks the tree as unlocked again.
            tree->setProperty(triggersKey, QVariant());
            tree->setProperty(dragKey, QVariant());
        }
    }
    // The conditions tree is also switched through its own read-only setting.
    set.wheres->setReadOnly(!editable);
}

QLabel *newNoticeLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    // showNotice finds the label by this object name, so both must stay the same.
    label->setObjectName(QStringLiteral("queryNoticeLabel"));
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setStyleSheet(QStringLiteral("QLabel { background: #fff4ce; border: 1px solid #e0c36a; padding: 4px; }"));
    // Hidden until a non-empty notice is shown.
    label->hide();
    return label;
}

void showNotice(QWidget *window, const QueryTreeSet &set, const Shown &shown)
{
    const QString notice = shown.notice();
    // A window without the label still has its trees and buttons switched.
    if (auto *label = window->findChild<QLabel *>(QStringLiteral("queryNoticeLabel"))) {
        label->setText(notice);
        label->setVisible(!notice.isEmpty());
    }
    // Only a text kept whole locks the trees; kept parts alone leave them editable.
    const bool editable = !shown.keptWhole();
    setTreesEditable(set, editable);
    // Buttons are found by object name, and a name with no button is skipped.
    for (const char *name : {"addObjectToolButton", "removeObjectToolButton", "addFieldToolButton",
                             "removeFieldToolButton", "addJoinToolButton", "deleteJoinToolButton",
                             "addWhereToolButton", "deleteWhereToolButton"})
        if (auto *button = window->findChild<QToolButton *>(QLatin1String(name)))
            button->setEnabled(editable);
    if (auto *mainTable = window->findChild<QComboBox *>(QStringLiteral("mainTableNameComboBox")))
        mainTable->setEnabled(editable);
}

} // namespace QueryTreesText
