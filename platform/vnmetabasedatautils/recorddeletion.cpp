/*
 * Builds and runs the SQL behind a delete of records. One part counts rows elsewhere that still
 * point at the records, by key or by UUID text. The other deletes the rows that go with the
 * records. Every statement gets one bind mark per value and runs through PreparedStatements. A
 * failure passes its text back through the error parameter and the caller returns at once.
 * findLinks only reads. deleteBelongings reads the UUIDs of the records and of their part rows so
 * it can delete their access rows, then deletes the part rows and the cascading link rows, adding
 * to touched each table that lost rows.
 */
#include "recorddeletion.h"

#include <QVariant>
#include <QVector>

#include "linkrules.h"
#include "metabaseconstants.h"
#include "metaobject.h"
#include "objecthelper.h"
#include "preparedstatements.h"
#include "storednames.h"

namespace {

// The access table and its two fields: a row there names a table by objectName and a record by its
// UUID text. When the table or either field is not found, deleteAccessRows deletes nothing.
const QString recordAccessAlias = QStringLiteral("ДоступОрганизацийКЗаписям");
const QString recordAccessNameField = QStringLiteral("ИмяОбъекта");
const QString recordAccessUuidField = QStringLiteral("UuidОбъекта");

// One "?" per value, joined by commas: 3 gives "?, ?, ?". Callers return before this point when
// there are no values, so no IN list is ever built empty.
QString bindMarks(int countRows)
{
    QStringList marks;
    marks.reserve(countRows);
    for (int i = 0; i < countRows; ++i)
        marks << QStringLiteral("?");
    return marks.join(QStringLiteral(", "));
}

// The ids are bound as qlonglong in list order, so they line up with bindMarks of the same count.
QVector<QVariant> idBinds(const QList<quint64> &ids)
{
    QVector<QVariant> values;
    values.reserve(ids.size());
    for (quint64 id : ids)
        values << QVariant(qlonglong(id));
    return values;
}

QString deletedTableSql(const MetaObject &table)
{
    return StoredNames::qualified(table.schema, table.storedName);
}

// An empty string when the table has no field with this alias; uuidsOf and deleteAccessRows take
// that as nothing to do.
QString deletedColumnSql(const MetaObject &table, const QString &fieldAlias)
{
    const MetaField *f = table.field(fieldAlias);
    return f ? StoredNames::quoted(f->storedName) : QString();
}

// The first field of the part-table-link kind, which holds the owning record's id. Callers that
// need the owner skip a part without one.
const MetaField *ownerLinkOf(const MetaObject &part)
{
    for (const MetaField &f : part.fields)
        if (f.kind == MetabaseConstants::partTableFieldLink)
            return &f;
    return nullptr;
}

// Keeps the first column of the last row read. For COUNT(*) that is the single count, and rows
// starts at 0 in case no row arrives.
bool countRows(const QString &sql, const QVector<QVariant> &values, qlonglong &rows, QString &error)
{
    rows = 0;
    PreparedStatements::RunResult result;
    if (!PreparedStatements::execute(sql, values,
                                     [&rows](const PreparedStatements::ColumnValue &value) { rows = value(0).toLongLong(); },
                                     &result)) {
        error = result.error;
        return false;
    }
    return true;
}

// On failure, affected keeps its earlier value.
bool runDelete(const QString &sql, const QVector<QVariant> &values, int &affected, QString &error)
{
    PreparedStatements::RunResult result;
    if (!PreparedStatements::execute(sql, values, nullptr, &result)) {
        error = result.error;
        return false;
    }
    affected = result.rowsAffected;
    return true;
}

} // namespace

RecordDeletion::RecordDeletion(ObjectHelper *helper) : m_helper(helper) {}

// Any count above one gets the plural wording; 0 and 1 get the singular.
QString RecordDeletion::refusalMessage(int recordCount)
{
    return recordCount > 1 ? QStringLiteral("На удаляемые записи ссылаются другие записи")
                           : QStringLiteral("На запись ссылаются другие записи");
}

// Captions are used, falling back to aliases when they are empty. A negative rows, the default,
// leaves the count off, while 2 appends ": 2".
QString RecordDeletion::linkLine(const MetaObject &table, const MetaField &field, qlonglong rows)
{
    const QString line = QStringLiteral("«%1», поле «%2»")
                             .arg(table.caption.isEmpty() ? table.alias : table.caption,
                                  field.caption.isEmpty() ? field.alias : field.caption);
    return rows < 0 ? line : QStringLiteral("%1: %2").arg(line).arg(rows);
}

QString RecordDeletion::refusalDetails(const QStringList &links)
{
    return QStringLiteral("Удалите эти ссылки или измените их и повторите удаление.\n") + links.join(QLatin1Char('\n'));
}

// The helper's alias for the table's object type, a dot, then the table alias; deleteAccessRows
// matches this against the access rows' name field.
QString RecordDeletion::objectName(const MetaObject &table) const
{
    return QStringLiteral("%1.%2").arg(
        m_helper->fillObjectTypeAlias(ObjectHelper::ObjectInfo(table.type, table.id)), table.alias);
}

// Appends to uuids without clearing it, so records and part rows can be gathered into one list;
// empty texts are dropped. No UUID field, or no ids, adds nothing and succeeds.
bool RecordDeletion::uuidsOf(const MetaObject &table, const MetaField &column, const QList<quint64> &ids,
                             QStringList &uuids, QString &error) const
{
    const QString uuid = deletedColumnSql(table, table.uuidField());
    if (uuid.isEmpty() || ids.isEmpty())
        return true;
    const QString sql = QStringLiteral("SELECT %1 FROM %2 WHERE %3 IN (%4)")
                            .arg(uuid, deletedTableSql(table), StoredNames::quoted(column.storedName), bindMarks(ids.size()));
    PreparedStatements::RunResult result;
    if (!PreparedStatements::execute(sql, idBinds(ids),
                                     [&uuids](const PreparedStatements::ColumnValue &value) {
                                         const QString text = value(0).toString();
                                         if (!text.isEmpty())
                                             uuids << text;
                                     },
                                     &result)) {
        error = result.error;
        return false;
    }
    return true;
}

bool RecordDeletion::findLinks(const MetaObject &table, const QList<quint64> &ids, QStringList &links,
                               QString &error, bool onlyThoseSqliteCannotKeep) const
{
    // Cleared first, so on failure links holds only the lines found before it.
    links.clear();
    if (ids.isEmpty())
        return true;
    const LinkRules &rules = LinkRules::of(*m_helper);
    const QVector<QVariant> values = idBinds(ids);
    const QString marks = bindMarks(ids.size());
    const QString key = deletedColumnSql(table, table.keyField());
    const QList<const MetaObject *> parts = m_helper->partTablesOf(table.id);

    // Links by id, from every table; the rows that go with the records (their part rows, their
    // access rows) and the records' own rows (a tree's parent link among the records deleted
    // together) do not count.
    for (const LinkRules::Link *link : rules.keyLinksTo(table)) {
        // Cascading links never count, since those rows go with the records. In the SQLite-only
        // mode, links that keptByDatabase reports as kept are skipped as well.
        if (link->onDelete == LinkRules::OnDelete::Cascade
            || (onlyThoseSqliteCannotKeep && LinkRules::keptByDatabase(*link, true)))
            continue;
        const MetaObject &other = *link->table;
        QString sql = QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 IN (%3)")
                          .arg(deletedTableSql(other), StoredNames::quoted(link->field->storedName), marks);
        QVector<QVariant> binds = values;
        // Rows of a part table of this table that belong to the deleted records go with them, so
        // they are excluded below.
        const MetaField *owner = parts.contains(&other) ? ownerLinkOf(other) : nullptr;
        // A self link excludes the deleted records' own rows: deleting 5 and 6, row 6 with parent
        // 5 is not counted, but row 7 with parent 5 is. The second IN list is bound to the ids
        // again, after the first.
        if (&other == &table) {
            sql += QStringLiteral(" AND %1 NOT IN (%2)").arg(key, marks);
            binds += values;
        } else if (owner) {
            sql += QStringLiteral(" AND %1 NOT IN (%2)").arg(StoredNames::quoted(owner->storedName), marks);
            binds += values;
        }
        qlonglong rows = 0;
        if (!countRows(sql, binds, rows, error))
            return false;
        if (rows > 0)
            links << linkLine(other, *link->field, rows);
    }
    // This mode never checks links by UUID text.
    if (onlyThoseSqliteCannotKeep)
        return true;

    // Links by UUID text (a reminder's), to the records and to their part rows.
    QList<const LinkRules::Link *> uuidLinks;
    // Only links that refuse the delete are checked by UUID.
    for (const LinkRules::Link *link : rules.uuidLinksTo(table))
        if (link->onDelete == LinkRules::OnDelete::Refuse)
            uuidLinks << link;
    if (uuidLinks.isEmpty())
        return true;
    QStringList uuids;
    if (const MetaField *keyField = table.field(table.keyField()))
        if (!uuidsOf(table, *keyField, ids, uuids, error))
            return false;
    for (const MetaObject *part : parts)
        if (const MetaField *owner = ownerLinkOf(*part))
            if (!uuidsOf(*part, *owner, ids, uuids, error))
                return false;
    // No UUIDs means nothing can link by UUID text.
    if (uuids.isEmpty())
        return true;
    QVector<QVariant> uuidValues;
    for (const QString &uuid : qAsConst(uuids))
        uuidValues << uuid;
    // One IN list of every UUID per link, so a line's count covers the records and their part rows
    // together.
    for (const LinkRules::Link *link : qAsConst(uuidLinks)) {
        const QString sql = QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 IN (%3)")
                                .arg(deletedTableSql(*link->table), StoredNames::quoted(link->field->storedName),
                                     bindMarks(uuids.size()));
        qlonglong rows = 0;
        if (!countRows(sql, uuidValues, rows, error))
            return false;
        if (rows > 0)
            links << linkLine(*link->table, *link->field, rows);
    }
    return true;
}

bool RecordDeletion::deleteAccessRows(const MetaObject &table, const QStringList &uuids, QSet<quint64> &touched,
                                      QString &error) const
{
    // Access rows are deleted only in the table's own schema.
    const MetaObject *access = m_helper->metaObjectByAlias(recordAccessAlias);
    // A transaction stays within one schema: a table of another one has no access rows here.
    if (uuids.isEmpty() || !access || access->schema != table.schema)
        return true;
    const QString name = deletedColumnSql(*access, recordAccessNameField);
    const QString uuid = deletedColumnSql(*access, recordAccessUuidField);
    if (name.isEmpty() || uuid.isEmpty())
        return true;
    // The first bind is the object name, then the UUIDs in the order of the marks.
    QVector<QVariant> binds{objectName(table)};
    for (const QString &u : uuids)
        binds << u;
    int affected = 0;
    if (!runDelete(QStringLiteral("DELETE FROM %1 WHERE %2 = ? AND %3 IN (%4)")
                 .arg(deletedTableSql(*access), name, uuid, bindMarks(uuids.size())),
             binds, affected, error))
        return false;
    // touched gets the access table only when a row was actually deleted.
    if (affected > 0)
        touched.insert(access->id);
    return true;
}

bool RecordDeletion::deleteBelongings(const MetaObject &table, const QList<quint64> &ids, QSet<quint64> &touched,
                                      QString &error) const
{
    if (ids.isEmpty())
        return true;
    const QVector<QVariant> values = idBinds(ids);
    const QString marks = bindMarks(ids.size());

    // The records' access rows are deleted first, through the records' UUIDs.
    QStringList uuids;
    if (const MetaField *keyField = table.field(table.keyField()))
        if (!uuidsOf(table, *keyField, ids, uuids, error) || !deleteAccessRows(table, uuids, touched, error))
            return false;

    for (const MetaObject *part : m_helper->partTablesOf(table.id)) {
        const MetaField *owner = ownerLinkOf(*part);
        // Parts without an owner link, or in another schema, are left alone, as deleteAccessRows
        // leaves other schemas.
        if (!owner || part->schema != table.schema)
            continue;
        // The part rows' UUIDs are read before those rows are deleted, since afterwards they could
        // not be read.
        QStringList partUuids;
        if (!uuidsOf(*part, *owner, ids, partUuids, error) || !deleteAccessRows(*part, partUuids, touched, error))
            return false;
        int affected = 0;
        if (!runDelete(QStringLiteral("DELETE FROM %1 WHERE %2 IN (%3)")
                     .arg(deletedTableSql(*part), StoredNames::quoted(owner->storedName), marks),
                 values, affected, error))
            return false;
        if (affected > 0)
            touched.insert(part->id);
    }

    // The rows that go with the records by their link (a contract's access rows).
    for (const LinkRules::Link *link : LinkRules::of(*m_helper).keyLinksTo(table)) {
        // Only cascading links from the same schema. Links through a part-table link field are
        // skipped because part rows were handled above.
        if (link->onDelete != LinkRules::OnDelete::Cascade || link->field->kind == MetabaseConstants::partTableFieldLink
            || link->table->schema != table.schema)
            continue;
        int affected = 0;
        if (!runDelete(QStringLiteral("DELETE FROM %1 WHERE %2 IN (%3)")
                     .arg(deletedTableSql(*link->table), StoredNames::quoted(link->field->storedName), marks),
                 values, affected, error))
            return false;
        if (affected > 0)
            touched.insert(link->table->id);
    }
    return true;
}
