/*
 * Shared helpers for the business-logic plugins: converting plugin texts, looking up operation
 * properties, finding a logic's card, running a procedure by alias, and building condition texts
 * for meta-queries. Record reads go through keptSelect, which builds a SELECT from a table's
 * metadata and caches it in a static cache keyed by table, key flag and field lists. runSelect
 * then binds the values in the order of the compared fields, turning link values into record ids.
 * readProcedureRecord and fieldValues are the two readers built on this pair. ancestors walks a
 * parent chain and stops at cycles.
 */
#include "logicplugin.h"

#include <QDebug>
#include <QLoggingCategory>
#include <QObject>
#include <QHash>
#include <QSet>
#include <QTextCodec>
#include <QVector>

#include "basebusinesslogic.h"
#include "baseitemdialog.h"
#include "dbutils.h"
#include "fieldconstants.h"
#include "metafield.h"
#include "metaobject.h"
#include "metabaseconstants.h"
#include "metadatacache.h"
#include "objectdatahelper.h"
#include "objectdataunit.h"
#include "objectguihelper.h"
#include "objectinfoproperty.h"
#include "objectqvariantproperty.h"
#include "preparedstatements.h"
#include "querysyntax.h"
#include "storednames.h"
#include "systemutils.h"
#include "writeunit.h"

namespace LogicPlugin {

Q_LOGGING_CATEGORY(procedureTrace, "vn.procedures.trace", QtWarningMsg)

QString objectTypeAlias(const QString &key)
{
    // Without an object helper the key comes back unchanged.
    return objectHelper ? objectHelper->getObjectTypeAlias(key) : key;
}

QString text(const char *utf8)
{
    // Falls back to plain UTF-8 when there is no system utils object or it has no codec.
    if (systemUtils && systemUtils->getCodec())
        return systemUtils->getCodec()->toUnicode(utf8);
    return QString::fromUtf8(utf8);
}

ObjectHelper::ObjectInfo objectInfo(const QList<ObjectProperty *> &properties, const QString &name)
{
    // property<T> stops at the first property with this name, so a same-named property of another
    // kind hides any later one of the right kind.
    if (auto *p = property<ObjectInfoProperty>(properties, name))
        return p->getObjectInfo();
    return ObjectHelper::ObjectInfo();
}

QVariant value(const QList<ObjectProperty *> &properties, const QString &name)
{
    if (auto *p = property<ObjectQVariantProperty>(properties, name))
        return p->getValue();
    return QVariant();
}

// The logic's descriptors are protected members; the slots give them to anyone.
BaseItemDialog *itemDialog(const BaseBusinessLogic *logic, const QString &widgetName)
{
    if (!logic || !objectGuiHelper)
        return nullptr;
    auto *l = const_cast<BaseBusinessLogic *>(logic);
    // Looks up a "baseItemDialog" widget for the logic's object and parent; the cast gives null
    // when the widget found is of another class.
    return qobject_cast<BaseItemDialog *>(objectGuiHelper->findObjectWidget(
        l->getObjectInfo(), l->getParentObjectInfo(), QStringLiteral("baseItemDialog"), widgetName));
}

bool runProcedure(const QString &alias, const ObjectHelper::ObjectInfo &objectInfo,
                  const ObjectHelper::ObjectInfo &parentObjectInfo, const QString &container)
{
    if (!objectHelper || !objectGuiHelper)
        return false;
    // The procedure is always looked up among procedure objects under the "procedures" container,
    // whatever container the run itself is given.
    const ObjectHelper::ObjectInfo procedure = objectHelper->getObjectByAlias(
        alias, ObjectHelper::ObjectInfo(MetabaseConstants::procedure, 0),
        ObjectHelper::ObjectInfo(MetabaseConstants::procedures, 0));
    if (procedure.id == 0) {
        qWarning() << logLinePrefix(1) << "no procedure" << alias;
        return false;
    }
    QList<ObjectProperty *> properties;
    // An empty alias counts as no descriptor, so the procedure sees that property as missing
    // rather than empty.
    if (!objectInfo.alias.isEmpty())
        properties << new ObjectInfoProperty(QStringLiteral("objectInfo"), objectInfo, true);
    if (!parentObjectInfo.alias.isEmpty())
        properties << new ObjectInfoProperty(QStringLiteral("parentObjectInfo"), parentObjectInfo, true);
    objectGuiHelper->executeOperation(procedure, ObjectHelper::ObjectInfo(container, 0),
                                      MetabaseConstants::operationGET, properties);
    // The framework takes over the properties of a logic it ran; the rest are ours.
    for (ObjectProperty *p : properties)
        if (!p->parent())
            delete p;
    // True only means the procedure was found and started; the outcome of executeOperation is not
    // passed back.
    return true;
}

namespace {

// A SELECT made from a table's metadata, with the kinds of its parameters: made once for the
// table and the fields asked, and kept until any metadata is read again or let go.
struct KeptSelect {
    QString sql;
    QVector<bool> linkBinds;    // a parameter compared with a link is bound as a record id
    QString error;              // why it cannot be made
};

bool isLink(const MetaField &field)
{
    return field.type == FieldConstants::fieldTypeLink || field.type == FieldConstants::fieldTypeLinkcombo;
}

// What a kept SELECT is made of; looked up for every record a procedure reads.
struct SelectKey {
    const MetaObject *table;
    bool withKey;
    QStringList columns;
    QStringList equal;

    bool operator==(const SelectKey &other) const
    {
        return table == other.table && withKey == other.withKey && columns == other.columns && equal == other.equal;
    }
};

// All four parts of the key feed the hash in order, so the same fields in another order make a
// different key, just as they make different SQL.
uint qHash(const SelectKey &key, uint seed = 0)
{
    seed = ::qHash(quintptr(key.table), seed) ^ uint(key.withKey);
    seed = qHashRange(key.columns.begin(), key.columns.end(), seed);
    return qHashRange(key.equal.begin(), key.equal.end(), seed);
}

// columns: the fields read; equal: the fields compared with a parameter each. The key (then
// the UUID, or NULL) comes first when withKey; the rows are in the order of their keys.
KeptSelect keptSelect(const MetaObject *table, bool withKey, const QStringList &columns, const QStringList &equal)
{
    // The texts asked for are few; many different ones start the keeping afresh.
    static MetadataCache<SelectKey, KeptSelect> kept(256);
    // Tables are told apart by MetaObject address, not by alias.
    const SelectKey key{table, withKey, columns, equal};
    if (const KeptSelect *found = kept.find(key))
        return *found;
    KeptSelect made;
    // The key field is required even without withKey, because every SELECT is ordered by it.
    const MetaField *keyField = table->field(table->keyField());
    if (!keyField) {
        // Failures return before insert, so they are not cached and are rebuilt on the next call.
        made.error = QStringLiteral("%1 has no key field").arg(table->alias);
        return made;
    }
    QStringList select;
    // Columns 0 and 1 are always the key and the UUID (or NULL), so the asked fields start at
    // column 2 whatever the table has.
    if (withKey) {
        const MetaField *uuid = table->field(table->uuidField());
        select << StoredNames::quoted(keyField->storedName)
               << (uuid ? StoredNames::quoted(uuid->storedName) : QStringLiteral("NULL"));
    }
    for (const QString &alias : columns) {
        const MetaField *f = table->field(alias);
        if (!f) {
            made.error = QStringLiteral("no field %1 in %2").arg(alias, table->alias);
            return made;
        }
        select << StoredNames::quoted(f->storedName);
    }
    QStringList conditions;
    for (const QString &alias : equal) {
        const MetaField *f = table->field(alias);
        if (!f) {
            made.error = QStringLiteral("no field %1 in %2").arg(alias, table->alias);
            return made;
        }
        // One positional placeholder per compared field, in the order of equal; linkBinds grows in
        // step, so bind i matches placeholder i.
        conditions << StoredNames::quoted(f->storedName) + QStringLiteral(" = ?");
        made.linkBinds << isLink(*f);
    }
    // E.g. withKey, columns {A}, equal {K} gives SELECT key, uuid, A FROM schema.table WHERE K = ?
    // ORDER BY key, with the stored names quoted.
    made.sql = QStringLiteral("SELECT %1 FROM %2").arg(select.join(QStringLiteral(", ")),
                                                       StoredNames::qualified(table->schema, table->storedName));
    if (!conditions.isEmpty())
        made.sql += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
    made.sql += QStringLiteral(" ORDER BY ") + StoredNames::quoted(keyField->storedName);
    kept.insert(key, made);
    return made;
}

// Runs a kept SELECT (prepared once) with the values for its parameters, each row to readRow.
// False, with the reason in *error, when it fails.
bool runSelect(const KeptSelect &select, const QVariantList &values,
               const std::function<void(const PreparedStatements::ColumnValue &)> &readRow, QString *error)
{
    QVector<QVariant> binds;
    binds.reserve(values.size());
    for (int i = 0; i < values.size(); ++i)
        binds << (select.linkBinds.value(i) ? QVariant(qlonglong(values.at(i).toULongLong())) : values.at(i));
    PreparedStatements::RunResult run;
    const bool ok = PreparedStatements::execute(select.sql, binds, readRow, &run);
    // error is written without a null check, so callers must pass a valid pointer; both callers
    // here pass the select's own error.
    if (!ok)
        *error = run.error;
    return ok;
}

} // namespace

bool readProcedureRecord(const QList<ObjectProperty *> &properties, const QString &tag, const QStringList &fields,
                         ProcedureRecord *record, bool hold)
{
    *record = ProcedureRecord();
    if (!objectHelper)
        return false;
    auto *recordProperty = property<ObjectInfoProperty>(properties, MetabaseConstants::objectInfo);
    auto *parentProperty = property<ObjectInfoProperty>(properties, MetabaseConstants::parentObjectInfo);
    if (!recordProperty || !parentProperty)
        return false;
    record->object = recordProperty->getObjectInfo();
    record->parent = parentProperty->getObjectInfo();
    qCDebug(procedureTrace).noquote() << tag << record->object.alias << record->object.id << record->parent.alias
                                      << record->parent.id;
    // An id of 0 is only traced, with no warning.
    if (record->object.id == 0) {
        qCDebug(procedureTrace).noquote() << tag << "no record";
        return false;
    }
    const MetaObject *table = objectHelper->metaObject(record->object, record->parent);
    KeptSelect select;
    if (!table || !table->isTable())
        select.error = QStringLiteral("no table for %1 %2 under %3 %4")
                           .arg(record->object.alias).arg(record->object.id)
                           .arg(record->parent.alias).arg(record->parent.id);
    else
        select = keptSelect(table, true, fields, QStringList{table->keyField()});
    // The hold comes only after a SELECT has been built; an error from holdRecord lands in
    // select.error and stops the read below.
    if (hold && select.error.isEmpty())
        WriteUnit::holdRecord(table, record->object.id, &select.error);
    bool first = true;
    auto readRow = [&](const PreparedStatements::ColumnValue &value) {
        // Only the first row is taken; further rows are ignored.
        if (!first)
            return;
        first = false;
        record->id = value(0).toULongLong();
        record->uuid = value(1).toString();
        for (int i = 0; i < fields.size(); ++i)
            record->values.insert(fields.at(i), value(i + 2));
    };
    // With no error and no row the result is true and record->id stays 0, which is the "no such
    // record" case.
    if (!select.error.isEmpty() || !runSelect(select, {QVariant(qulonglong(record->object.id))}, readRow, &select.error)) {
        record->error = select.error;
        qWarning().noquote() << logLinePrefix(1) << tag << "record" << record->object.id << "not read:"
                             << record->error;
        return false;
    }
    return true;
}

bool refusesHiddenRecord(BaseBusinessLogic *logic, const QString &operation,
                         const QList<ObjectProperty *> &properties, const ProcedureRecord &record,
                         const QString &tag)
{
    // No refusal when there is no helper, no record (id 0), or the user may write access rows for
    // it.
    if (!objectDataHelper || record.id == 0 || objectDataHelper->mayWriteAccessRowsOf(record.object, record.parent))
        return false;
    const MetaObject *table = objectHelper ? objectHelper->metaObject(record.object, record.parent) : nullptr;
    // The log names the table's alias when metadata is found, otherwise the parent's alias.
    const QString tableName = table ? table->alias : record.parent.alias;
    // User 0 appears in the log when there is no DbUtils.
    const quint64 user = objectDataHelper->getDbUtils() ? objectDataHelper->getDbUtils()->currentUser().id : 0;
    qWarning().noquote() << logLinePrefix(1) << tag << "record" << record.id << "of" << tableName << record.uuid
                         << "is hidden from user" << user << "- no access row written";
    // Her rights not read because the session was lost are told as that, not as a record hidden.
    const QString lost = objectDataHelper->rightsReadLost();
    // Without a logic nothing reaches the user, but the record is still refused.
    if (logic)
        logic->operationFail(operation,
                             ObjectOperationResult::failure(
                                 QStringLiteral("Права доступа к записи не записаны"),
                                 !lost.isEmpty()
                                     ? lost
                                     : QStringLiteral("Нет прав на запись с кодом %1 таблицы \"%2\": запись вам недоступна")
                                           .arg(QString::number(record.id),
                                                table && !table->caption.isEmpty() ? table->caption : tableName)),
                             properties);
    return true;
}

bool fieldValues(const ObjectHelper::ObjectInfo &tableInfo, const QString &field,
                 const QList<QPair<QString, QVariant>> &equal, QVariantList *values, QString *error)
{
    // Cleared up front, so a call that fails before the query still leaves no values.
    values->clear();
    const MetaObject *table = objectHelper ? objectHelper->metaObject(tableInfo) : nullptr;
    KeptSelect select;
    QStringList compared;
    QVariantList binds;
    // The order of the pairs sets both the placeholders and the bind values.
    for (const auto &condition : equal) {
        compared << condition.first;
        binds << condition.second;
    }
    if (!table || !table->isTable())
        select.error = QStringLiteral("no such table");
    else
        select = keptSelect(table, false, QStringList{field}, compared);
    auto readRow = [values](const PreparedStatements::ColumnValue &value) { *values << value(0); };
    if (!select.error.isEmpty() || !runSelect(select, binds, readRow, &select.error)) {
        qWarning().noquote() << logLinePrefix(1) << "rows of" << tableInfo.alias << tableInfo.id << "not read:"
                             << select.error;
        // Cleared again because rows may have been appended before the query failed.
        values->clear();
        if (error)
            *error = select.error;
        return false;
    }
    return true;
}

ObjectOperationResult insertRow(ObjectDataUnit *unit, const QList<QPair<QString, QVariant>> &values)
{
    QList<FieldInfo> fields;
    const QList<FieldInfo> all = unit->getObjectFields();
    // Only the fields written are copied: a field's description is large.
    for (const FieldInfo &f : all) {
        for (const auto &value : values) {
            if (f.name == value.first) {
                fields << f;
                fields.last().value = value.second;
                break;
            }
        }
    }
    quint64 newId = 0;
    // Expects a non-null unit and a set objectDataHelper; the new record's id lands in newId and
    // is not passed on.
    return objectDataHelper->insertObject(unit->getDataPurpose(), newId, fields);
}

QString idList(const QList<quint64> &ids)
{
    QStringList texts;
    for (quint64 id : ids)
        texts << QString::number(id);
    // An empty list gives "()".
    return QStringLiteral("(%1)").arg(texts.join(QStringLiteral(", ")));
}

QString codesCondition(const QString &keyPath, const QList<quint64> &codes, const QString &subQuery)
{
    // When there are exactly maxListItems codes, the sub-query is used, not the list.
    if (codes.size() >= QuerySyntax::maxListItems)
        return QStringLiteral("%1 IN (%2)").arg(keyPath, subQuery);
    // Only numbers ever reach the text; no code is 0, which an empty list stands for.
    QStringList texts;
    for (quint64 code : codes)
        texts << QString::number(code);
    // E.g. codes {5, 7} give "key IN (5,7)" with no space after the comma, unlike idList; no codes
    // give "key IN (0)", which matches no record.
    return QStringLiteral("%1 IN (%2)").arg(keyPath, texts.isEmpty() ? QStringLiteral("0") : texts.join(QLatin1Char(',')));
}

QString resultsOfHolders(const QList<quint64> &resultCodes, const QString &holders, const QString &holderCondition)
{
    // E.g. holders "H" and condition "H.X = 1" make the sub-query "SELECT H.Ссылка FROM H WHERE
    // H.X = 1".
    return codesCondition(QStringLiteral("РезультатыНиокр.Код"), resultCodes,
                          QStringLiteral("SELECT %1.Ссылка FROM %1 WHERE %2").arg(holders, holderCondition));
}

QList<quint64> ancestors(quint64 id, const std::function<quint64(quint64)> &parentOf)
{
    QList<quint64> chain;
    // The starting id is marked seen, so a parent that points back to it also stops the walk.
    QSet<quint64> seen{id};
    quint64 current = id;
    // An id of 0 gives an empty chain without calling parentOf.
    while (current != 0) {
        const quint64 parent = parentOf(current);
        if (parent == 0)
            break;
        if (seen.contains(parent)) {
            qWarning() << logLinePrefix(1) << "parent chain of" << id << "loops at" << parent;
            break;
        }
        seen.insert(parent);
        // E.g. 5→3, 3→1, 1→0 gives [3, 1]; 5→3, 3→5 gives [3] and a warning.
        chain << parent;
        current = parent;
    }
    return chain;
}

} // namespace LogicPlugin
