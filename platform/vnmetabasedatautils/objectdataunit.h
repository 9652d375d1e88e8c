// A record set of one metabase table: loads the rows that meet meta-query conditions, typed
// values with their shown texts, and the field descriptions. ObjectDataHelper owns every set.
#ifndef OBJECTDATAUNIT_H
#define OBJECTDATAUNIT_H

#include <QHash>
#include <QList>
#include <QVector>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "dataunitinfo.h"
#include "fieldinfo.h"
#include "objectdatafield.h"
#include "objecthelper.h"
#include "recordcolumns.h"

class ObjectDataHelper;
class RecordAccessPolicy;
struct MetaField;
struct MetaObject;

class ObjectDataUnit : public QObject
{
    Q_OBJECT
public:
    // One loaded row; a row that does not exist reads as the empty item (id 0, no values).
    class DataItem
    {
    public:
        quint64 id = 0;
        quint64 secondId = 0;   // the owner record of a part-table row
        QString text;           // the record's UUID
        QMap<QString, ObjectDataField> values;  // by field alias

        bool isEmpty() const { return id == 0 && values.isEmpty(); }
    };

    ~ObjectDataUnit() override;

    // How a field type's stored values are typed (a kind per type), and a stored value typed as
    // a record set gives it: a link's record id, a date's QDate, a null as an invalid QVariant.
    // For readers that load a few columns themselves and must see what a record set sees.
    static int valueKind(const QString &fieldType);
    static bool isLinkKind(int kind);
    static QVariant typedValue(const QVariant &raw, int kind);
    // Whether two values of a field of that type store alike: typed as the field's, both empty (an
    // empty text and a link to no record are empty too), or equal. What a save compares an
    // edited value, the value read and the value stored now with.
    static bool sameStoredValue(const QVariant &a, const QVariant &b, const QString &fieldType);
    // The join that gives a link field's shown text: the linked table under joinAlias, on the
    // link column of ownerRef, with the access rules of the linked table unless privileged (a
    // linked record the user may not see shows no text). Appended to joins (its binds to binds);
    // the shown column and its kind come back. False, with nothing added, when the link names no
    // table or the table has no field to show. administratorInStatement: the rule carries the
    // administrator's exemption itself (policy's visibleCondition) instead of the caller having
    // asked whether the user is one. A link showing a password digest or salt shows no text to
    // anyone but an administrator.
    struct LinkText {
        QString column;
        int kind = 0;
    };
    static bool linkTextJoin(ObjectHelper *meta, const MetaField &link, const QString &ownerRef, const QString &joinAlias,
                             RecordAccessPolicy *policy, bool privileged, QString &joins, QList<QVariant> &binds,
                             LinkText *shown, bool administratorInStatement = false);

    // Loads the rows meeting every condition (meta-query texts over the table's alias), in the
    // order of the order terms (by "Код" when none), with the fields of the given views (every
    // field when the list is empty). A card's own set loads its record whatever the conditions,
    // when the user may see it (or in privilege mode).
    // False, with the reason in lastError(), when a condition cannot be translated or the query
    // fails; the old rows are dropped then.
    bool refresh(const QStringList &conditions = QStringList(), const QStringList &orderTerms = QStringList(),
                 const QStringList &views = QStringList());
    bool isRefreshed() const { return m_refreshed; }
    QString lastError() const { return m_error; }
    // The SELECT the last refresh ran (positional binds).
    QString lastStatement() const { return m_lastSql; }

    int getDataItemsCount() const { return m_cells.rowCount(); }
    DataItem getObjectDataItem(int row, int count = 100) const;
    // The row's record id as getObjectDataItem gives it, without the rest of the row; 0 past
    // the rows.
    quint64 getItemId(int row) const;
    ObjectDataField getObjectDataField(const QString &fieldName, int row) const;
    QVariant getObjectFieldValue(const QString &fieldName, int row) const;
    // Changes a loaded row only; updateObject stores it.
    void setObjectFieldValue(const QString &fieldName, const QVariant &value, int row, bool flag = false);
    // Appends a row with id 0 and every field empty, and returns its index: the values of a
    // record not stored yet, which the card writes when it inserts the record. The set must
    // have been refreshed, so that it knows its fields.
    int appendEmptyItem();

    // The table's fields in table order, without values; of a query's set, its columns in the
    // order of the text as the last refresh found them (captions: the shown aliases).
    QList<FieldInfo> getObjectFields() const;
    // An empty FieldInfo (empty alias) when there is no such field.
    FieldInfo getObjectField(const QString &fieldName) const;
    QList<FieldInfo> getObjectFieldsWithValues(int row) const;

    QString getDataPurpose() const { return m_info.purpose; }
    DataUnitInfo getDataUnit() const { return m_info; }
    // The parameterised INSERT of this table's fields (positional binds); empty when the set
    // cannot take an insert (a card set, a query set).
    QString getInsertQuery(bool flag = true) const;

    // Limits the fields the next refreshes read to these, besides the key, the UUID and a
    // part-table row's owner; an empty list reads every field of the views asked for.
    void setReadFields(const QStringList &aliases) { m_readFields = aliases; }

    // While on, refreshes ignore the current user's access rules.
    void setPrivilegeMode(bool on) { m_privilege = on; }
    bool privilegeMode() const { return m_privilege; }

    // Limits the next refreshes of a tree table's set to that record and every record below it
    // by the table's tree field, however many (0: no such limit); outside privilege mode only
    // through records the user may see, as the tree of a window shows them. The record's id is a
    // bound value, so the statement is the same whichever record it is. A table's set only.
    void setSubtreeScope(quint64 rootId) { m_subtreeRoot = rootId; }
    quint64 subtreeScope() const { return m_subtreeRoot; }

    // The record of a card's own set (0 for a table's set).
    quint64 recordId() const { return m_recordId; }
    ObjectHelper::ObjectInfo objectInfo() const { return m_object; }
    ObjectHelper::ObjectInfo parentInfo() const { return m_parent; }
    ObjectHelper::ObjectInfo keyInfo() const { return m_key; }

    // A set over a saved query's text (made by the query parser's data-unit generator).
    bool isQueryUnit() const { return !m_queryText.isNull(); }
    QString queryText() const { return m_queryText; }
    QMap<QString, QString> queryAliases() const { return m_queryAliases; }

private:
    friend class ObjectDataHelper;
    ObjectDataUnit(ObjectDataHelper *helper, const MetaObject *table, const ObjectHelper::ObjectInfo &object,
                   const ObjectHelper::ObjectInfo &parent, const ObjectHelper::ObjectInfo &key, quint64 recordId);
    ObjectDataUnit(ObjectDataHelper *helper, const QString &queryText, const QMap<QString, QString> &aliases);
    // A field of the rows: the column of the rows that holds its value, and of the text shown
    // for a link (-1: the value's own text is shown).
    struct Column {
        QString alias;
        int kind = 0;
        int valueIndex = 0;
        int displayIndex = -1;
        int displayKind = 0;
    };
    ObjectDataField field(int row, int column) const;
    quint64 itemId(int row) const;
    bool fail(const QString &message);
    bool refreshQuery();
    // The shown texts of a query's link column: its records' texts, read under the access rules.
    void fillLinkTexts(int column, const MetaField *link);
    FieldInfo fieldInfo(int index) const;

    ObjectDataHelper *m_helper;
    const MetaObject *m_table = nullptr;
    ObjectHelper::ObjectInfo m_object;
    ObjectHelper::ObjectInfo m_parent;
    ObjectHelper::ObjectInfo m_key;
    quint64 m_recordId = 0;
    DataUnitInfo m_info;
    QString m_queryText;
    QMap<QString, QString> m_queryAliases;
    QStringList m_readFields;
    QList<FieldInfo> m_queryFields;   // a query's columns, in its order
    QVector<Column> m_columns;
    QHash<QString, int> m_columnIndex;
    // The rows read: the record id in column 0, the UUID in 1, a part-table row's owner in 2.
    RecordColumns m_cells;
    int m_queryRows = 0;       // a saved query's rows read (numbered from 1)
    quint64 m_rowsUser = 0;    // the user the rows were read for
    bool m_refreshed = false;
    bool m_privilege = false;
    quint64 m_subtreeRoot = 0;
    QString m_error;
    QString m_lastSql;
    int m_holders = 1;
};

#endif
