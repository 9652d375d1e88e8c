#include "objectdataunit.h"

#include <QDebug>
#include <QSet>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>

#include "fieldconstants.h"
#include "metabaseconstants.h"
#include "metadatacache.h"
#include "metaobject.h"
#include "preparedstatements.h"
#include "objectdatahelper.h"
#include "queryexecutor.h"
#include "queryparser.h"
#include "recordaccesspolicy.h"
#include "storednames.h"

namespace {

enum Kind { Text, Link, Date, Timestamp, Bool, Integer, Real };

int kindOf(const QString &type)
{
    if (type == FieldConstants::fieldTypeLink || type == FieldConstants::fieldTypeLinkcombo)
        return Link;
    if (type == FieldConstants::fieldTypeDate)
        return Date;
    if (type == FieldConstants::fieldTypeTimestamp)
        return Timestamp;
    if (type == FieldConstants::fieldTypeBool)
        return Bool;
    if (type == FieldConstants::fieldTypeInteger)
        return Integer;
    if (type == FieldConstants::fieldTypeFloat || type == FieldConstants::fieldTypeRub)
        return Real;
    return Text;
}

QVariant typed(const QVariant &raw, int kind)
{
    if (raw.isNull())
        return QVariant();
    switch (kind) {
    case Link:
        return QVariant(qulonglong(raw.toULongLong()));
    case Date:
        if (raw.type() == QVariant::Date)
            return raw;
        if (raw.type() == QVariant::DateTime)
            return raw.toDateTime().date();
        return QDate::fromString(raw.toString().left(10), Qt::ISODate);
    case Timestamp:
        if (raw.type() == QVariant::DateTime)
            return raw;
        return QDateTime::fromString(raw.toString(), Qt::ISODate);
    case Bool:
        return raw.toBool();
    case Integer:
        return raw.toLongLong();
    case Real:
        return raw.toDouble();
    case Text:
        return raw.type() == QVariant::String ? raw : QVariant(raw.toString());
    }
    return raw;
}

} // namespace

int ObjectDataUnit::valueKind(const QString &fieldType) { return kindOf(fieldType); }

bool ObjectDataUnit::isLinkKind(int kind) { return kind == Link; }

QVariant ObjectDataUnit::typedValue(const QVariant &raw, int kind) { return typed(raw, kind); }

bool ObjectDataUnit::linkTextJoin(ObjectHelper *meta, const MetaField &link, const QString &ownerRef, const QString &joinAlias,
                                  RecordAccessPolicy *policy, bool privileged, QString &joins, QList<QVariant> &binds,
                                  LinkText *shown, bool administratorInStatement)
{
    const MetaObject *target = meta ? meta->metaObjectByAlias(link.linkTarget) : nullptr;
    if (!target || !target->isTable())
        return false;
    const MetaField *shownField = target->field(!link.displayField.isEmpty() ? link.displayField : target->displayField);
    const MetaField *targetKey = target->field(target->keyField());
    if (!shownField || !targetKey)
        return false;
    QString access;
    if (!privileged && policy)
        access = administratorInStatement ? policy->visibleCondition(*target, joinAlias, binds)
                                          : policy->restriction(*target, joinAlias, binds);
    joins += QStringLiteral(" LEFT JOIN %1 ON %2.%3 = %4.%5")
                 .arg(QueryParser::tableSource(StoredNames::qualified(target->schema, target->storedName), joinAlias,
                                               access),
                      joinAlias, StoredNames::quoted(targetKey->storedName), ownerRef,
                      StoredNames::quoted(link.storedName));
    shown->column = joinAlias + QLatin1Char('.') + StoredNames::quoted(shownField->storedName);
    shown->kind = kindOf(shownField->type) == Link ? Text : kindOf(shownField->type);
    return true;
}

ObjectDataUnit::ObjectDataUnit(ObjectDataHelper *helper, const MetaObject *table,
                               const ObjectHelper::ObjectInfo &object, const ObjectHelper::ObjectInfo &parent,
                               const ObjectHelper::ObjectInfo &key, quint64 recordId)
    : QObject(helper), m_helper(helper), m_table(table), m_object(object), m_parent(parent), m_key(key),
      m_recordId(recordId)
{
    m_info.tableName = table->alias;
    m_info.keyFieldName = table->keyField();
    m_info.schemaName = table->schema;
    m_info.uuidFieldName = table->uuidField();
    m_info.storedTableName = table->storedName;
    m_info.objectType = table->type;
    m_info.objectId = table->id;
    m_info.purpose = helper->purposeOf(table);
}

ObjectDataUnit::ObjectDataUnit(ObjectDataHelper *helper, const QString &queryText,
                               const QMap<QString, QString> &aliases)
    : QObject(helper), m_helper(helper), m_queryText(queryText.isNull() ? QStringLiteral("") : queryText),
      m_queryAliases(aliases)
{
}

ObjectDataUnit::~ObjectDataUnit() = default;

bool ObjectDataUnit::fail(const QString &message)
{
    m_error = message;
    qWarning().noquote() << "ObjectDataUnit:" << message;
    return false;
}

bool ObjectDataUnit::refresh(const QStringList &conditions, const QStringList &orderTerms, const QStringList &views)
{
    m_error.clear();
    if (isQueryUnit())
        return refreshQuery();
    const bool card = m_object.alias == MetabaseConstants::dictItem || m_object.alias == MetabaseConstants::partItem
        || m_object.alias == MetabaseConstants::registerItem || m_object.alias == MetabaseConstants::functionItem;
    ObjectHelper *meta = m_helper->getObjectHelper();
    const QString ref = QStringLiteral("vn_t");
    const MetaField *keyField = m_table->field(m_table->keyField());
    const MetaField *uuidField = m_table->field(m_table->uuidField());
    const MetaField *ownerField = m_table->type == MetabaseConstants::partTable
        ? m_table->field(QStringLiteral("Ссылка")) : nullptr;
    if (!keyField)
        return fail(QStringLiteral("table %1 has no key field").arg(m_table->alias));
    // A card's own set keeps the rules of a table's set, for its record and for the texts of its
    // links. They go into its statement with the administrator's exemption, so that opening and
    // saving a card asks the database nothing more; a table's set asks once whether the user is
    // an administrator. Privilege mode reads past them.
    RecordAccessPolicy *policy = m_helper->getAccessPolicy();
    int administrator = -1;
    auto isAdministrator = [&]() {
        if (administrator < 0)
            administrator = policy->isAdministrator() ? 1 : 0;
        return administrator == 1;
    };
    const bool rulesInStatement = card && !m_privilege && policy;
    const bool privileged = m_privilege || !policy || (!card && isAdministrator());
    // Password digests and salts read as NULL for anyone but an administrator, privileged or not.
    const bool hideSecrets = policy && policy->hasSecrets(*m_table) && !isAdministrator();

    // The columns and the joins of the shown texts. Without access rules to apply they depend
    // on the table and the views alone, and are made once.
    struct SelectPart {
        QString list;
        int cells = 0;
        QString joins;
        QVector<Column> columns;
    };
    // Kept for the metadata they were made from. The views asked for are few; many different
    // ones start the keeping afresh.
    static MetadataCache<QString, SelectPart> privilegedParts(1024);
    const QString partKey = privileged
        ? QStringLiteral("%1/%2/%3/%4").arg(quintptr(m_table)).arg(views.size()).arg(views.join(QChar(0x1f))).arg(hideSecrets)
        : QString();
    SelectPart part;
    QList<QVariant> displayBinds;
    const SelectPart *made = privileged ? privilegedParts.find(partKey) : nullptr;
    if (made) {
        part = *made;
    } else {
        QStringList select;
        QString displayJoins;
        QVector<Column> columns;
        select << ref + QLatin1Char('.') + StoredNames::quoted(keyField->storedName);
        select << (uuidField ? ref + QLatin1Char('.') + StoredNames::quoted(uuidField->storedName) : QStringLiteral("NULL"));
        select << (ownerField ? ref + QLatin1Char('.') + StoredNames::quoted(ownerField->storedName) : QStringLiteral("NULL"));
        int joinNo = 0;
        for (const MetaField &f : m_table->fields) {
            if (!views.isEmpty() && !views.contains(f.view) && !(f.view.isEmpty() && views.contains(QString()))
                && !f.system)
                continue;
            Column c{f.alias, kindOf(f.type), select.size(), -1, Text};
            select << (hideSecrets && policy->isSecret(*m_table, f) ? QStringLiteral("NULL")
                                                                     : ref + QLatin1Char('.') + StoredNames::quoted(f.storedName));
            LinkText shown;
            if (c.kind == Link
                && linkTextJoin(meta, f, ref, QStringLiteral("vn_d%1").arg(joinNo + 1), policy, privileged, displayJoins,
                                displayBinds, &shown, rulesInStatement)) {
                ++joinNo;
                c.displayIndex = select.size();
                c.displayKind = shown.kind;
                select << shown.column;
            }
            columns << c;
        }
        part.list = select.join(QStringLiteral(", "));
        part.cells = select.size();
        part.joins = displayJoins;
        part.columns = columns;
        if (privileged)
            privilegedParts.insert(partKey, part);
    }
    const QVector<Column> &columns = part.columns;

    QStringList conds = conditions;
    conds.removeAll(QString());
    QString joins, where, orderBy;
    QList<QVariant> binds;
    if (!conds.isEmpty() || !orderTerms.isEmpty() || (!privileged && !rulesInStatement)) {
        QString error;
        // A card's conditions come from the program; its own rule follows below.
        if (!m_helper->translateFilter(m_table, ref, privileged || rulesInStatement, conds, orderTerms, joins, where,
                                       orderBy, binds, error)) {
            m_rows.clear();
            m_refreshed = true;
            return fail(error);
        }
    }
    QString sql = QStringLiteral("SELECT %1 FROM %2 %3%4%5")
        .arg(part.list, StoredNames::qualified(m_table->schema, m_table->storedName), ref,
             part.joins, joins.isEmpty() ? QString() : QLatin1Char(' ') + joins);
    // The display joins stand before the filter's joins and conditions.
    binds = displayBinds + binds;
    QStringList whereParts;
    if (!where.isEmpty())
        whereParts << QLatin1Char('(') + where + QLatin1Char(')');
    if (card) {
        whereParts << ref + QLatin1Char('.') + StoredNames::quoted(keyField->storedName) + QStringLiteral(" = ?");
        binds << QVariant(qulonglong(m_recordId));
        if (rulesInStatement) {
            const QString visible = policy->visibleCondition(*m_table, ref, binds);
            if (!visible.isEmpty())
                whereParts << visible;
        }
    }
    if (!whereParts.isEmpty())
        sql += QStringLiteral(" WHERE ") + whereParts.join(QStringLiteral(" AND "));
    sql += QStringLiteral(" ORDER BY ") + (orderBy.isEmpty() ? QString() : orderBy + QStringLiteral(", "))
        + ref + QLatin1Char('.') + StoredNames::quoted(keyField->storedName);
    m_lastSql = sql;

    QVector<Row> rows;
    const int cellCount = part.cells;
    auto readRow = [&](const auto &value) {
        Row row;
        row.id = value(0).toULongLong();
        row.uuid = value(1).toString();
        row.ownerId = value(2).toULongLong();
        row.cells.resize(cellCount);
        for (const Column &c : qAsConst(columns)) {
            row.cells[c.valueIndex] = typed(value(c.valueIndex), c.kind);
            if (c.displayIndex >= 0)
                row.cells[c.displayIndex] = typed(value(c.displayIndex), c.displayKind);
        }
        rows.append(row);
    };
    // Read through SQLite's own calls there: Qt's driver would describe every column again on
    // every run, which costs a wide record set more than reading it.
    PreparedStatements::RunResult run;
    if (!PreparedStatements::execute(sql, binds.toVector(), readRow, &run)) {
        m_rows.clear();
        m_refreshed = true;
        return fail(QStringLiteral("refresh of %1 failed: %2").arg(m_table->alias, run.error));
    }
    // A deleted card keeps showing the record it held: the logic that deleted it still reads it.
    // Another user who may not see the record is shown nothing of it.
    const quint64 user = m_helper->getDbUtils() ? m_helper->getDbUtils()->currentUser().id : 0;
    if (card && rows.isEmpty() && m_rows.size() == 1 && m_rows.first().id == m_recordId && m_recordId != 0
        && m_rowsUser == user)
        return m_refreshed = true;
    m_rowsUser = user;
    m_columns = columns;
    m_columnIndex.clear();
    for (int i = 0; i < columns.size(); ++i)
        m_columnIndex.insert(columns.at(i).alias, i);
    m_rows = rows;
    m_refreshed = true;
    return true;
}

ObjectDataField ObjectDataUnit::field(const Row &row, int column) const
{
    const Column &c = m_columns.at(column);
    const QVariant &value = row.cells.at(c.valueIndex);
    QVariant shown;
    if (c.displayIndex >= 0) {
        const QVariant &d = row.cells.at(c.displayIndex);
        shown = d.isNull() ? QVariant() : (d.type() == QVariant::String ? d : QVariant(d.toString()));
    } else {
        shown = value.isNull() ? QVariant() : (value.type() == QVariant::String ? value : QVariant(value.toString()));
    }
    return ObjectDataField(value, shown, shown.toString());
}

bool ObjectDataUnit::refreshQuery()
{
    QueryExecutor *executor = m_helper->getQueryExecutor();
    QueryExecutor::Result result = executor->execQuery(m_queryText, true, false, {});
    m_rows.clear();
    m_columns.clear();
    m_columnIndex.clear();
    m_queryFields.clear();
    m_refreshed = true;
    if (!result.success)
        return fail(result.error);
    const QSqlRecord record = result.query.record();
    const int count = record.count();
    // A translated text tells what each column reads: its values are typed as the field's, a
    // link shows its record's text, and the column is known by the name the text gives it and
    // headed by the user's shown alias (else the field's caption). Plain SQL columns are texts.
    const bool described = result.columnFields.size() == count && result.columnNames.size() == count;
    int cells = count;
    for (int i = 0; i < count; ++i) {
        const MetaField *meta = described ? result.columnFields.at(i) : nullptr;
        QString name = described ? result.columnNames.at(i) : record.fieldName(i);
        for (int n = 2; m_columnIndex.contains(name); ++n)
            name = (described ? result.columnNames.at(i) : record.fieldName(i)) + QLatin1Char('_') + QString::number(n);
        Column c{name, Text, i, -1, Text};
        FieldInfo info(name, QVariant(), name, name);
        if (meta) {
            c.kind = kindOf(meta->type);
            info.type = FieldType(meta->type);
            info.id = meta->id;
            info.caption = meta->caption;
            info.linkObjectAlias = meta->linkTarget;
            info.displayFieldAlias = meta->displayField;
            info.listValues = meta->values;
            if (c.kind == Link)
                c.displayIndex = cells++;
        }
        const QString shown = m_queryAliases.value(described ? result.columnNames.at(i) : name);
        if (!shown.isEmpty())
            info.caption = shown;
        m_columnIndex.insert(name, m_columns.size());
        m_columns.append(c);
        m_queryFields << info;
    }
    quint64 number = 0;
    while (result.query.next()) {
        Row row;
        row.id = ++number;
        row.cells.resize(cells);
        for (const Column &c : qAsConst(m_columns))
            row.cells[c.valueIndex] = typed(result.query.value(c.valueIndex), c.kind);
        m_rows.append(row);
    }
    for (int i = 0; i < m_columns.size(); ++i)
        if (m_columns.at(i).displayIndex >= 0)
            fillLinkTexts(i, result.columnFields.at(i));
    return true;
}

void ObjectDataUnit::fillLinkTexts(int column, const MetaField *link)
{
    const Column &c = m_columns.at(column);
    ObjectHelper *meta = m_helper->getObjectHelper();
    const MetaObject *target = meta ? meta->metaObjectByAlias(link->linkTarget) : nullptr;
    QSet<quint64> wanted;
    for (const Row &row : qAsConst(m_rows))
        if (const quint64 id = row.cells.at(c.valueIndex).toULongLong())
            wanted.insert(id);
    if (!target || !target->isTable() || wanted.isEmpty())
        return;
    QString shownField = !link->displayField.isEmpty() ? link->displayField : target->displayField;
    if (shownField.isEmpty())
        for (const MetaField &f : target->fields)
            if (!f.system) {
                shownField = f.alias;
                break;
            }
    // The linked records are read as a list reads them: through the user's access rules, so a
    // record the user may not see shows no text.
    static quint64 textKeys = 0;
    ObjectDataUnit *records = m_helper->getContentDataUnit(
        ObjectHelper::ObjectInfo(target->type, target->id), ObjectHelper::ObjectInfo(),
        ObjectHelper::ObjectInfo(QStringLiteral("queryLinkTexts"), ++textKeys));
    if (!records)
        return;
    QHash<quint64, QVariant> texts;
    QList<quint64> ids = wanted.values();
    std::sort(ids.begin(), ids.end());
    const int chunk = 500;
    for (int from = 0; from < ids.size(); from += chunk) {
        QStringList list;
        for (int i = from; i < qMin(from + chunk, ids.size()); ++i)
            list << QString::number(ids.at(i));
        const QString condition =
            QStringLiteral("%1.%2 IN (%3)").arg(target->alias, target->keyField(), list.join(QLatin1Char(',')));
        if (!records->refresh({condition})) {
            qWarning().noquote() << "ObjectDataUnit: link texts of" << link->alias << "not read:" << records->lastError();
            break;
        }
        for (int r = 0; r < records->getDataItemsCount(); ++r) {
            const DataItem item = records->getObjectDataItem(r, 1);
            texts.insert(item.id, shownField.isEmpty() ? QVariant(QString::number(item.id))
                                                       : item.values.value(shownField).secondValue);
        }
    }
    m_helper->deleteObjectDataUnit(records);
    for (Row &row : m_rows)
        row.cells[c.displayIndex] = texts.value(row.cells.at(c.valueIndex).toULongLong());
}

ObjectDataUnit::DataItem ObjectDataUnit::getObjectDataItem(int row, int) const
{
    DataItem item;
    if (row < 0 || row >= m_rows.size())
        return item;
    const Row &r = m_rows.at(row);
    item.id = r.id;
    item.secondId = r.ownerId;
    item.text = r.uuid;
    for (int i = 0; i < m_columns.size(); ++i)
        item.values.insert(m_columns.at(i).alias, field(r, i));
    return item;
}

ObjectDataField ObjectDataUnit::getObjectDataField(const QString &fieldName, int row) const
{
    const int column = m_columnIndex.value(fieldName, -1);
    if (row < 0 || row >= m_rows.size() || column < 0)
        return ObjectDataField();
    return field(m_rows.at(row), column);
}

QVariant ObjectDataUnit::getObjectFieldValue(const QString &fieldName, int row) const
{
    return getObjectDataField(fieldName, row).value;
}

void ObjectDataUnit::setObjectFieldValue(const QString &fieldName, const QVariant &value, int row, bool)
{
    const int column = m_columnIndex.value(fieldName, -1);
    if (row < 0 || row >= m_rows.size() || column < 0) {
        qWarning().noquote() << "ObjectDataUnit: no row" << row << "or field" << fieldName << "to set";
        return;
    }
    // A link keeps its shown text until the next refresh; other fields show the new value.
    m_rows[row].cells[m_columns.at(column).valueIndex] = value;
}

int ObjectDataUnit::appendEmptyItem()
{
    int cells = 0;
    for (const Column &c : qAsConst(m_columns))
        cells = qMax(cells, qMax(c.valueIndex, c.displayIndex) + 1);
    Row row;
    row.cells.resize(cells);
    m_rows.append(row);
    return m_rows.size() - 1;
}

FieldInfo ObjectDataUnit::fieldInfo(int index) const
{
    const MetaField &f = m_table->fields.at(index);
    FieldInfo info;
    info.name = f.alias;
    info.alias = f.alias;
    info.objectAlias = m_table->alias;
    info.objectTypeAlias = m_table->type;
    info.tableName = m_table->storedName;
    info.columnName = f.storedName;
    info.caption = f.caption;
    info.description = f.description;
    info.type = FieldType(f.type);
    info.listValues = f.values;
    info.fieldView = f.view;
    info.id = f.id;
    info.isKey = f.alias == m_table->keyField();
    info.isSystem = f.system;
    info.linkObjectAlias = f.linkTarget;
    info.linkObjectTypeAlias = f.linkTarget.isEmpty() ? QString() : MetabaseConstants::dictTable;
    if (const MetaObject *target = m_helper->getObjectHelper()->metaObjectByAlias(f.linkTarget)) {
        info.linkObjectTypeAlias = target->type;
        info.displayFieldAlias = f.displayField.isEmpty() ? target->displayField : f.displayField;
    }
    info.defaultText = f.defaultValue.toString();
    info.required = f.required;
    info.readOnly = info.isKey || f.alias == m_table->uuidField();
    info.editable = !info.readOnly;
    return info;
}

QList<FieldInfo> ObjectDataUnit::getObjectFields() const
{
    if (!m_table)
        return m_queryFields;
    // Callers ask for the same list for every record they write, often through a set made for
    // that record: the list is made once per table and kept for the metadata it was made from.
    static MetadataCache<const MetaObject *, QList<FieldInfo>> keptFields;
    if (const QList<FieldInfo> *kept = keptFields.find(m_table))
        return *kept;
    QList<FieldInfo> list;
    list.reserve(m_table->fields.size());
    for (int i = 0; i < m_table->fields.size(); ++i)
        list << fieldInfo(i);
    keptFields.insert(m_table, list);
    return list;
}

FieldInfo ObjectDataUnit::getObjectField(const QString &fieldName) const
{
    if (m_table) {
        for (int i = 0; i < m_table->fields.size(); ++i)
            if (m_table->fields.at(i).alias == fieldName)
                return fieldInfo(i);
    } else {
        for (const FieldInfo &f : m_queryFields)
            if (f.name == fieldName)
                return f;
    }
    return FieldInfo();
}

QList<FieldInfo> ObjectDataUnit::getObjectFieldsWithValues(int row) const
{
    QList<FieldInfo> list = getObjectFields();
    const DataItem item = getObjectDataItem(row);
    for (FieldInfo &f : list) {
        if (f.isKey) {
            f.value = item.id ? QVariant(qulonglong(item.id)) : QVariant();
            f.secondValue = item.id ? QVariant(QString::number(item.id)) : QVariant();
        } else if (f.name == m_info.uuidFieldName) {
            f.value = item.text.isEmpty() ? QVariant() : QVariant(item.text);
            f.secondValue = f.value;
        } else {
            const ObjectDataField d = item.values.value(f.name);
            f.value = d.value;
            f.secondValue = d.secondValue;
        }
    }
    return list;
}

QString ObjectDataUnit::getInsertQuery(bool) const
{
    if (!m_table || m_recordId != 0 || isQueryUnit())
        return QString();
    QStringList columns, marks;
    for (const MetaField &f : m_table->fields) {
        if (f.alias == m_table->keyField())
            continue;
        columns << StoredNames::quoted(f.storedName);
        marks << QStringLiteral("?");
    }
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
        .arg(StoredNames::qualified(m_table->schema, m_table->storedName), columns.join(QStringLiteral(", ")),
             marks.join(QStringLiteral(", ")));
}

#include "moc_objectdataunit.cpp"
