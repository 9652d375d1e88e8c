// The fields of a list or table window over one record set: the columns shown, the stored
// filter and the custom condition, the sort order, and filling a tree or table with the rows.
#ifndef FIELDSHELPER_H
#define FIELDSHELPER_H

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "fieldinfo.h"
#include "objecthelper.h"

class ObjectDataUnit;
class QTableWidget;
class QTreeWidget;

class FieldsHelper : public QObject
{
    Q_OBJECT
public:
    // dataUnitName: a data unit's name (ObjectHelper::getDataUnit, "Справочники.X") or the key
    // of a generated query unit.
    explicit FieldsHelper(const QString &dataUnitName, QObject *parent = nullptr);
    ~FieldsHelper() override;

    // A helper bound to the tree or table (either may be null) that shows the rows of the unit
    // named by key. The fields list chooses the columns (every visible field when empty).
    // The helper belongs to the tree or table it fills, else to the caller.
    static FieldsHelper *fillFieldsHelper(const QString &key, QTreeWidget *tree, QTableWidget *table,
                                          const QString &purpose = QString(),
                                          const QString &additionalSelection = QString(),
                                          const QList<FieldInfo> &fields = QList<FieldInfo>(),
                                          bool showAll = false, bool readOnly = false);
    // Each column as wide as what it shows, up to maxWidth (none when not positive); with
    // toHeaders, never narrower than its caption, whatever maxWidth says, so no caption is cut.
    static void resizeAllColumnsToContents(QTableWidget *table, bool toHeaders = true, int maxWidth = -1);
    static void resizeAllColumnsToContents(QTreeWidget *tree, bool toHeaders = true, int maxWidth = -1);
    // The list form of several values: "(a,\nb)"; and back.
    static QString setFieldsToMultiLine(const QStringList &values);
    static QStringList getFieldsFromMultiLine(const QString &text);

    QString getDataUnitName() const { return dataUnitName; }
    // The record set (owned by the record services, kept under the helper's own key); null when
    // the name names no table.
    ObjectDataUnit *getDataUnit();
    // The table alias that qualifies conditions ("Уведомления").
    QString getTableAlias() const { return tableAlias; }
    // The table ("dict_table", id); empty for a query's unit.
    ObjectHelper::ObjectInfo getTableInfo() const { return tableInfo; }

    // The shown fields, in column order.
    QList<FieldInfo> getFields() const { return fields; }
    void setFields(const QList<FieldInfo> &fields);
    // The field shown in that column; an empty FieldInfo outside the columns.
    FieldInfo getField(int column) const;
    int getFieldColumn(const QString &fieldAlias) const;
    // Every field the filter may use.
    QList<FieldInfo> getFilterFields() const;

    // Filters: the stored filter of the key (SelectFilterDialog), plus one custom condition.
    QString getFiltersSetting() const;
    void setFiltersSetting(const QString &key) { filtersSetting = key; }
    // Takes the condition of a field named "customFilterFieldName" as the custom condition
    // (replacing the previous one); fromAction is true from a filter action, false while the
    // window opens. Other fields are ignored with a log line.
    void addFilter(const FieldInfo &field, bool fromAction);
    void setAdditionalSelection(const QString &condition) { additionalSelection = condition; }
    // A condition the window always applies (its "additionalFilters"); "@filterfield@" in a
    // field's template is filled with that field.
    void addFixedCondition(const QString &condition);
    void addFixedFieldCondition(const QString &fieldAlias, const QString &conditionTemplate);
    void clearFixedConditions() { fixedConditions.clear(); }
    QString additionalSelectionForSelect() const { return additionalSelection; }
    // The part of the table the window shows (a tree window's chosen group); "" for all of it.
    // Kept apart from the filters: changing or removing them leaves it.
    void setScopeCondition(const QString &condition) { scopeCondition = condition; }
    QString getScopeCondition() const { return scopeCondition; }
    // The stored filter as one meta-query condition over the table alias; "" when none.
    QString filterForSelect() const;
    // Every condition the next refresh applies.
    QStringList conditionsForSelect() const;
    // What is filtered in the user's words, one line per field ("Наименование содержит «x»",
    // a link's record by its caption); "" when nothing.
    QString filterForShow() const;
    // True while the stored filter or the custom condition narrows the rows.
    bool hasFilter() const;
    // Opens the filter dialog; true when the user accepted.
    bool setupFilters();
    // Forgets the stored filter and the custom condition; the stored one only when keepCustom.
    void removeFilters(bool keepCustom = false);

    // Sorting: one field, ascending or descending; by the key when none.
    void setSortField(const QString &fieldAlias, Qt::SortOrder order = Qt::AscendingOrder);
    QString getSortField() const { return sortField; }
    Qt::SortOrder getSortOrder() const { return sortOrder; }
    QStringList orderForSelect() const;

    // Reloads the set with the filters and order; fills the bound tree or table. False with the
    // reason in lastError().
    bool refresh();
    QString lastError() const { return error; }

signals:
    void refreshed();
    void filterChanged();

private:
    void bindUnit();
    void fillTree();
    void fillTable();

    QString dataUnitName;
    QString tableAlias;
    QString filtersSetting;
    QString additionalSelection;
    QString customCondition;
    QStringList fixedConditions;
    QString scopeCondition;
    ObjectHelper::ObjectInfo tableInfo;
    ObjectHelper::ObjectInfo unitKey;
    QString sortField;
    Qt::SortOrder sortOrder = Qt::AscendingOrder;
    QList<FieldInfo> fields;
    QList<FieldInfo> allFields;
    bool fieldsChosen = false;   // the shown fields were given, not taken from the set
    ObjectDataUnit *unit = nullptr;
    bool unitResolved = false;
    QPointer<QTreeWidget> tree;
    QPointer<QTableWidget> table;
    QString error;
};

#endif
