/*
 * Binds one named record set to a tree or table widget and builds the conditions and order it is
 * read with. The set is resolved lazily: the name is looked up as a metadata table first, and
 * anything else is taken as a query unit's name. The shown columns are either given, or every
 * field that is neither system nor hidden. A refresh reloads the set with the fixed conditions,
 * stored filter, custom condition, additional selection and scope, then refills whichever widget
 * is still alive. Conditions and sort terms are qualified with the table alias, so a query unit,
 * which has no alias, gets no ORDER term.
 */
#include "fieldshelper.h"

#include <QDebug>
#include <QHeaderView>
#include <QTableWidget>
#include <QTreeWidget>

#include "fieldconstants.h"
#include "guihelper.h"
#include "objectdatahelper.h"
#include "objectdataunit.h"
#include "selectfilterdialog.h"
#include "systemutils.h"

namespace {
// Gives each helper its own unit key, so two helpers over the same table get separate record sets.
quint64 helperCounter = 0;
// The widest a list's column opens for its values; its caption may make it wider.
const int widestFittedColumn = 400;

// Columns shown when none are chosen: not system, not hidden, and not viewed as hidden or system.
bool isShownByDefault(const FieldInfo &f)
{
    return !f.isSystem && !f.hidden && f.fieldView != FieldConstants::fieldViewHidden
           && f.fieldView != FieldConstants::fieldViewSystem;
}
} // namespace

FieldsHelper::FieldsHelper(const QString &name, QObject *parent) : QObject(parent), dataUnitName(name)
{
    // The default stored-filter key; fillFieldsHelper replaces it with a purpose-specific one when
    // a purpose is given.
    filtersSetting = dataUnitName + QStringLiteral(".filter");
    if (objectHelper) {
        // A name without a metadata object leaves tableInfo empty, which makes bindUnit treat the
        // name as a query unit.
        tableInfo = objectHelper->getObjectByFullName(dataUnitName);
        if (const MetaObject *table = objectHelper->metaObject(tableInfo))
            tableAlias = table->alias;
        else
            tableInfo = ObjectHelper::ObjectInfo();
    }
    // Pre-increment, so the first helper's key number is 1.
    unitKey = ObjectHelper::ObjectInfo(QStringLiteral("fieldsHelper"), ++helperCounter);
}

FieldsHelper::~FieldsHelper()
{
    // Only a content unit (tableInfo set) is released here; a query unit is left to the record
    // services.
    if (unit && objectDataHelper && !tableInfo.isEmpty())
        objectDataHelper->deleteObjectDataUnit(unit);
}

FieldsHelper *FieldsHelper::fillFieldsHelper(const QString &key, QTreeWidget *tree, QTableWidget *table,
                                             const QString &purpose, const QString &additional,
                                             const QList<FieldInfo> &shownFields, bool, bool readOnly)
{
    // The tree wins when both are given; with neither, the helper has no parent and the caller
    // owns it.
    QObject *owner = tree ? static_cast<QObject *>(tree) : static_cast<QObject *>(table);
    auto *helper = new FieldsHelper(key, owner);
    helper->tree = tree;
    helper->table = table;
    // The true marker means no additional selection at all.
    helper->additionalSelection = additional == FieldConstants::trueText ? QString() : additional;
    // Each purpose gets its own stored filter: key "X" with purpose "Pick" gives "XPick.filter".
    if (!purpose.isEmpty())
        helper->filtersSetting = key + purpose + QStringLiteral(".filter");
    // Columns are set before the first refresh, so the first fill already shows them.
    if (!shownFields.isEmpty())
        helper->setFields(shownFields);
    // Read-only only disables table editing; the tree is left as it is.
    if (table && readOnly)
        table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // With no widget nothing is loaded; the caller must call refresh().
    if (tree || table)
        helper->refresh();
    return helper;
}

void FieldsHelper::resizeAllColumnsToContents(QTableWidget *table, bool toHeaders, int maxWidth)
{
    if (!table)
        return;
    for (int c = 0; c < table->columnCount(); ++c) {
        // The width is fitted to contents, capped by maxWidth, then raised to the caption's hint.
        // For example, contents 600, max 400 and caption 450 give 450.
        table->resizeColumnToContents(c);
        int width = table->columnWidth(c);
        if (maxWidth > 0)
            width = qMin(width, maxWidth);
        if (toHeaders)
            width = qMax(width, table->horizontalHeader()->sectionSizeHint(c));
        table->setColumnWidth(c, width);
    }
}

void FieldsHelper::resizeAllColumnsToContents(QTreeWidget *tree, bool toHeaders, int maxWidth)
{
    if (!tree)
        return;
    for (int c = 0; c < tree->columnCount(); ++c) {
        tree->resizeColumnToContents(c);
        int width = tree->columnWidth(c);
        if (maxWidth > 0)
            width = qMin(width, maxWidth);
        if (toHeaders)
            width = qMax(width, tree->header()->sectionSizeHint(c));
        tree->setColumnWidth(c, width);
    }
}

QString FieldsHelper::setFieldsToMultiLine(const QStringList &values)
{
    // ["a","b"] becomes "(a,\nb)".
    return QStringLiteral("(") + values.join(QStringLiteral(",\n")) + QStringLiteral(")");
}

QStringList FieldsHelper::getFieldsFromMultiLine(const QString &text)
{
    QString t = text.trimmed();
    // The outer parentheses are stripped only when both are present.
    if (t.startsWith(QLatin1Char('(')) && t.endsWith(QLatin1Char(')')))
        t = t.mid(1, t.size() - 2);
    if (t.trimmed().isEmpty())
        return QStringList();
    // Commas inside quoted literals belong to the value.
    QStringList values;
    QString current;
    bool quoted = false;
    for (int i = 0; i < t.size(); ++i) {
        const QChar c = t.at(i);
        // A quote toggles quoted mode and is kept in the value, so "'a,b', c" splits into "'a,b'"
        // and "c"; a doubled quote toggles twice.
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (c == QLatin1Char(',') && !quoted) {
            values << current.trimmed();
            current.clear();
        } else {
            current += c;
        }
    }
    // The last piece is always appended, so "a," gives "a" and an empty string.
    values << current.trimmed();
    return values;
}

ObjectDataUnit *FieldsHelper::getDataUnit()
{
    // unitResolved stops any retry, so a unit that was not found stays null for the helper's life.
    if (!unitResolved)
        bindUnit();
    return unit;
}

void FieldsHelper::bindUnit()
{
    unitResolved = true;
    if (!objectDataHelper) {
        qWarning() << logLinePrefix(1) << "FieldsHelper: no record services for" << dataUnitName;
        return;
    }
    // A table gets a content unit under this helper's key; otherwise the name is used as a query
    // unit.
    if (!tableInfo.isEmpty())
        unit = objectDataHelper->getContentDataUnit(tableInfo, ObjectHelper::ObjectInfo(), unitKey);
    else
        unit = objectDataHelper->getQueryDataUnit(dataUnitName);
    if (!unit) {
        qWarning() << logLinePrefix(1) << "FieldsHelper: no record set named" << dataUnitName;
        return;
    }
    allFields = unit->getObjectFields();
    // Default columns are filled only when no columns are chosen yet.
    if (fields.isEmpty()) {
        for (const FieldInfo &f : qAsConst(allFields))
            if (isShownByDefault(f))
                fields << f;
    }
}

void FieldsHelper::setFields(const QList<FieldInfo> &shown)
{
    // Binding first fills allFields, which the loop below completes descriptions from.
    getDataUnit();
    fields.clear();
    // An empty list leaves no columns; only a query unit's refresh refills them, because
    // fieldsChosen is false.
    fieldsChosen = !shown.isEmpty();
    // Complete bare descriptions (a name only) from the table's fields.
    for (const FieldInfo &f : shown) {
        bool found = false;
        for (const FieldInfo &a : qAsConst(allFields))
            if (a.name == f.name) {
                fields << a;
                found = true;
                break;
            }
        // A name the set does not have is kept as given.
        if (!found)
            fields << f;
    }
}

FieldInfo FieldsHelper::getField(int column) const
{
    // Out of range, including -1 from getFieldColumn, gives an empty FieldInfo.
    return column >= 0 && column < fields.size() ? fields.at(column) : FieldInfo();
}

int FieldsHelper::getFieldColumn(const QString &fieldAlias) const
{
    for (int i = 0; i < fields.size(); ++i)
        if (fields.at(i).name == fieldAlias)
            return i;
    return -1;
}

QList<FieldInfo> FieldsHelper::getFilterFields() const
{
    QList<FieldInfo> result;
    for (const FieldInfo &f : qAsConst(allFields))
        if (isShownByDefault(f) || f.isKey)
            result << f;
    if (result.isEmpty())
        result = fields;
    return result;
}

QString FieldsHelper::getFiltersSetting() const
{
    return filtersSetting;
}

void FieldsHelper::addFilter(const FieldInfo &field, bool fromAction)
{
    // Only the custom-condition field is taken; it replaces, not adds to, the previous condition.
    if (field.name != FieldConstants::customFilterFieldName) {
        qWarning() << logLinePrefix(2) << "FieldsHelper::addFilter: not a custom condition:" << field.name;
        return;
    }
    customCondition = field.value.toString();
    // Only a filter action emits filterChanged; setting it while the window opens stays silent.
    if (fromAction)
        emit filterChanged();
}

void FieldsHelper::addFixedCondition(const QString &condition)
{
    if (!condition.trimmed().isEmpty())
        fixedConditions << condition;
}

void FieldsHelper::addFixedFieldCondition(const QString &fieldAlias, const QString &conditionTemplate)
{
    if (conditionTemplate.trimmed().isEmpty())
        return;
    // The template is applied to the qualified field: alias "T" with field "Name" gives "T.Name".
    fixedConditions << SelectFilterDialog::applyCondition(conditionTemplate, tableAlias + QLatin1Char('.') + fieldAlias);
}

QString FieldsHelper::filterForSelect() const
{
    QStringList parts;
    // Each non-empty stored condition is applied to alias.field, and all are joined with AND into
    // one condition.
    const QList<FieldInfo> stored = SelectFilterDialog::getFilter(filtersSetting, getFilterFields());
    for (const FieldInfo &f : stored) {
        const QString condition = f.value.toString();
        if (!condition.isEmpty())
            parts << SelectFilterDialog::applyCondition(condition, tableAlias + QLatin1Char('.') + f.name);
    }
    return parts.join(QStringLiteral(" AND "));
}

QStringList FieldsHelper::conditionsForSelect() const
{
    // Order: fixed, stored filter, custom, additional selection, scope; blank parts are skipped.
    QStringList conditions = fixedConditions;
    const QString stored = filterForSelect();
    if (!stored.isEmpty())
        conditions << stored;
    if (!customCondition.trimmed().isEmpty())
        conditions << customCondition;
    if (!additionalSelection.trimmed().isEmpty())
        conditions << additionalSelection;
    if (!scopeCondition.trimmed().isEmpty())
        conditions << scopeCondition;
    return conditions;
}

QString FieldsHelper::filterForShow() const
{
    QStringList lines;
    const QList<FieldInfo> stored = SelectFilterDialog::getFilter(filtersSetting, getFilterFields());
    for (const FieldInfo &f : stored) {
        const QString condition = f.value.toString();
        if (condition.isEmpty())
            continue;
        const QString caption = f.caption.isEmpty() ? f.name : f.caption;
        lines << caption + QLatin1Char(' ') + SelectFilterDialog::describeCondition(f, condition);
    }
    // The custom condition is shown as a fixed phrase, not as its text.
    if (!customCondition.isEmpty())
        lines << QStringLiteral("дополнительный отбор");
    return lines.join(QLatin1Char('\n'));
}

bool FieldsHelper::hasFilter() const
{
    // Fixed conditions, additional selection and scope do not count as a filter here.
    return !filterForSelect().isEmpty() || !customCondition.trimmed().isEmpty();
}

bool FieldsHelper::setupFilters()
{
    getDataUnit();
    // A cancelled dialog returns false without emitting filterChanged.
    if (!SelectFilterDialog::setupFilter(filtersSetting, getFilterFields()))
        return false;
    emit filterChanged();
    return true;
}

void FieldsHelper::removeFilters(bool keepCustom)
{
    // Scope and fixed conditions are left as they are.
    SelectFilterDialog::removeFilter(filtersSetting, false);
    if (!keepCustom)
        customCondition.clear();
    emit filterChanged();
}

void FieldsHelper::setSortField(const QString &fieldAlias, Qt::SortOrder order)
{
    sortField = fieldAlias;
    sortOrder = order;
}

QStringList FieldsHelper::orderForSelect() const
{
    // No sort term without a field or without an alias, so a query unit is never ordered here.
    if (sortField.isEmpty() || tableAlias.isEmpty())
        return QStringList();
    QString term = tableAlias + QLatin1Char('.') + sortField;
    if (sortOrder == Qt::DescendingOrder)
        term += QStringLiteral(" DESC");
    return QStringList() << term;
}

bool FieldsHelper::refresh()
{
    // Cleared first, so lastError() describes only this refresh.
    error.clear();
    ObjectDataUnit *set = getDataUnit();
    if (!set) {
        error = QStringLiteral("Нет набора записей \"%1\"").arg(dataUnitName);
        return false;
    }
    const bool ok = set->refresh(conditionsForSelect(), orderForSelect(), QStringList());
    if (!ok) {
        error = set->lastError();
        qWarning() << logLinePrefix(1) << "FieldsHelper: refresh of" << dataUnitName << "failed:" << error;
    }
    // Runs even after a failed refresh, and the widgets are refilled with whatever the set then
    // holds.
    if (set->isQueryUnit()) {
        // A query's columns are known once it has run: in the order of its text, headed by the
        // shown aliases; a text changed since gives new ones.
        allFields = set->getObjectFields();
        if (!fieldsChosen)
            fields = allFields;
    }
    // The QPointer turns null once the widget is destroyed, so a deleted widget is skipped.
    if (tree)
        fillTree();
    if (table)
        fillTable();
    emit refreshed();
    return ok;
}

void FieldsHelper::fillTree()
{
    tree->clear();
    QStringList headers;
    for (const FieldInfo &f : qAsConst(fields))
        headers << (f.caption.isEmpty() ? f.name : f.caption);
    tree->setColumnCount(headers.size());
    tree->setHeaderLabels(headers);
    const int count = unit->getDataItemsCount();
    QList<QTreeWidgetItem *> items;
    for (int row = 0; row < count; ++row) {
        // Values are looked up by field name; a name missing from the row gives an empty value and
        // text.
        const ObjectDataUnit::DataItem item = unit->getObjectDataItem(row, 1);
        auto *treeItem = new QTreeWidgetItem;
        for (int c = 0; c < fields.size(); ++c) {
            const FieldInfo &field = fields.at(c);
            const ObjectDataField value = item.values.value(field.name);
            treeItem->setText(c, GuiHelper::displayText(field, value.value, value.secondValue));
            // In the tree, each column keeps its raw value under UserRole+2, and column 0 alone
            // keeps the row id under UserRole.
            treeItem->setData(c, Qt::UserRole + 2, value.value);
            if (field.type.isNumber())
                treeItem->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
        }
        treeItem->setData(0, Qt::UserRole, QVariant::fromValue<qulonglong>(item.id));
        items << treeItem;
    }
    tree->addTopLevelItems(items);
    // A column shows its values whole, a long text up to a width that leaves room for the others.
    resizeAllColumnsToContents(tree, true, widestFittedColumn);
}

void FieldsHelper::fillTable()
{
    table->clear();
    table->setColumnCount(fields.size());
    QStringList headers;
    for (const FieldInfo &f : qAsConst(fields))
        headers << (f.caption.isEmpty() ? f.name : f.caption);
    table->setHorizontalHeaderLabels(headers);
    const int count = unit->getDataItemsCount();
    // The row count is set before items are placed, since setItem only fills existing rows.
    table->setRowCount(count);
    for (int row = 0; row < count; ++row) {
        const ObjectDataUnit::DataItem item = unit->getObjectDataItem(row, 1);
        for (int c = 0; c < fields.size(); ++c) {
            const FieldInfo &field = fields.at(c);
            const ObjectDataField value = item.values.value(field.name);
            auto *cell = new QTableWidgetItem(GuiHelper::displayText(field, value.value, value.secondValue));
            if (field.type.isNumber())
                cell->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            cell->setData(Qt::UserRole, value.value);
            // In the table, every cell keeps its raw value under UserRole and the row id under
            // UserRole+1, unlike the tree's layout.
            cell->setData(Qt::UserRole + 1, QVariant::fromValue<qulonglong>(item.id));
            table->setItem(row, c, cell);
        }
    }
}

#include "moc_fieldshelper.cpp"
