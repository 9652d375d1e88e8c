#include "recorddeletion.h"

#include <QVariant>
#include <QVector>

#include "metabaseconstants.h"
#include "metaobject.h"
#include "objecthelper.h"
#include "preparedstatements.h"
#include "storednames.h"

namespace {

const QString contractsAlias = QStringLiteral("ДоговорныеДокументы");
const QString recordAccessAlias = QStringLiteral("ДоступОрганизацийКЗаписям");
const QString recordAccessNameField = QStringLiteral("ИмяОбъекта");
const QString recordAccessUuidField = QStringLiteral("UuidОбъекта");

// Rows that give organisations and groups access to one contract: they mean nothing without it.
struct LinkedField {
    QString table;
    QString field;
};
const LinkedField contractAccessLinks[] = {{QStringLiteral("ДоступОрганизацийКДоговорам"), QStringLiteral("Контракт")},
                                   {QStringLiteral("ДоступГруппКДоговорам"), QStringLiteral("Контракт")}};

// Fields that name a record by its UUID text rather than by its id: a reminder's document and
// part-table row.
const LinkedField uuidTextLinks[] = {{QStringLiteral("Уведомления"), QStringLiteral("СсылкаНаДокумент")},
                              {QStringLiteral("Уведомления"), QStringLiteral("СсылкаНаЗапись")}};

QString bindMarks(int countRows)
{
    QStringList marks;
    marks.reserve(countRows);
    for (int i = 0; i < countRows; ++i)
        marks << QStringLiteral("?");
    return marks.join(QStringLiteral(", "));
}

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

QString deletedColumnSql(const MetaObject &table, const QString &fieldAlias)
{
    const MetaField *f = table.field(fieldAlias);
    return f ? StoredNames::quoted(f->storedName) : QString();
}

const MetaField *ownerLinkOf(const MetaObject &part)
{
    for (const MetaField &f : part.fields)
        if (f.kind == MetabaseConstants::partTableFieldLink)
            return &f;
    return nullptr;
}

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

QString linkLineOf(const MetaObject &table, const MetaField &field, qlonglong rows)
{
    return QStringLiteral("«%1», поле «%2»: %3")
        .arg(table.caption.isEmpty() ? table.alias : table.caption,
             field.caption.isEmpty() ? field.alias : field.caption)
        .arg(rows);
}

} // namespace

RecordDeletion::RecordDeletion(ObjectHelper *helper) : m_helper(helper) {}

QString RecordDeletion::refusalMessage(int recordCount)
{
    return recordCount > 1 ? QStringLiteral("На удаляемые записи ссылаются другие записи")
                           : QStringLiteral("На запись ссылаются другие записи");
}

QString RecordDeletion::refusalDetails(const QStringList &links)
{
    return QStringLiteral("Удалите эти ссылки или измените их и повторите удаление.\n") + links.join(QLatin1Char('\n'));
}

QString RecordDeletion::objectName(const MetaObject &table) const
{
    return QStringLiteral("%1.%2").arg(
        m_helper->fillObjectTypeAlias(ObjectHelper::ObjectInfo(table.type, table.id)), table.alias);
}

bool RecordDeletion::goesWithRecord(const MetaObject &owner, const MetaField &field) const
{
    if (field.linkTarget != contractsAlias)
        return false;
    for (const LinkedField &ref : contractAccessLinks)
        if (owner.alias == ref.table && field.alias == ref.field)
            return true;
    return false;
}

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
                               QString &error) const
{
    links.clear();
    if (ids.isEmpty())
        return true;
    const QVector<QVariant> values = idBinds(ids);
    const QString marks = bindMarks(ids.size());
    const QString key = deletedColumnSql(table, table.keyField());
    const QList<const MetaObject *> parts = m_helper->partTablesOf(table.id);

    // Links by id, from every table; the records' own rows (a tree's parent link among the
    // records deleted together, their part rows' owner link) do not countRows.
    for (const MetaObject *other : m_helper->metaObjects()) {
        if (!other->isTable() || other->storedName.isEmpty())
            continue;
        const bool same = other->id == table.id;
        const bool ownPart = parts.contains(other);
        const MetaField *owner = ownPart ? ownerLinkOf(*other) : nullptr;
        for (const MetaField &f : other->fields) {
            if (!f.isLink() || f.linkTarget != table.alias || &f == owner || goesWithRecord(*other, f))
                continue;
            QString sql = QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 IN (%3)")
                              .arg(deletedTableSql(*other), StoredNames::quoted(f.storedName), marks);
            QVector<QVariant> binds = values;
            if (same) {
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
                links << linkLineOf(*other, f, rows);
        }
    }

    // Links by UUID text, to the records and to their part rows.
    QStringList uuids;
    if (const MetaField *keyField = table.field(table.keyField()))
        if (!uuidsOf(table, *keyField, ids, uuids, error))
            return false;
    for (const MetaObject *part : parts)
        if (const MetaField *owner = ownerLinkOf(*part))
            if (!uuidsOf(*part, *owner, ids, uuids, error))
                return false;
    if (uuids.isEmpty())
        return true;
    QVector<QVariant> uuidValues;
    for (const QString &uuid : qAsConst(uuids))
        uuidValues << uuid;
    for (const LinkedField &ref : uuidTextLinks) {
        const MetaObject *other = m_helper->metaObjectByAlias(ref.table);
        const MetaField *f = other ? other->field(ref.field) : nullptr;
        if (!f)
            continue;
        QString sql = QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 IN (%3)")
                          .arg(deletedTableSql(*other), StoredNames::quoted(f->storedName), bindMarks(uuids.size()));
        QVector<QVariant> binds = uuidValues;
        if (other->id == table.id) {
            sql += QStringLiteral(" AND %1 NOT IN (%2)").arg(key, marks);
            binds += values;
        }
        qlonglong rows = 0;
        if (!countRows(sql, binds, rows, error))
            return false;
        if (rows > 0)
            links << linkLineOf(*other, *f, rows);
    }
    return true;
}

bool RecordDeletion::deleteAccessRows(const MetaObject &table, const QStringList &uuids, QSet<quint64> &touched,
                                      QString &error) const
{
    const MetaObject *access = m_helper->metaObjectByAlias(recordAccessAlias);
    // A transaction stays within one schema: a table of another one has no access rows here.
    if (uuids.isEmpty() || !access || access->schema != table.schema)
        return true;
    const QString name = deletedColumnSql(*access, recordAccessNameField);
    const QString uuid = deletedColumnSql(*access, recordAccessUuidField);
    if (name.isEmpty() || uuid.isEmpty())
        return true;
    QVector<QVariant> binds{objectName(table)};
    for (const QString &u : uuids)
        binds << u;
    int affected = 0;
    if (!runDelete(QStringLiteral("DELETE FROM %1 WHERE %2 = ? AND %3 IN (%4)")
                 .arg(deletedTableSql(*access), name, uuid, bindMarks(uuids.size())),
             binds, affected, error))
        return false;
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

    QStringList uuids;
    if (const MetaField *keyField = table.field(table.keyField()))
        if (!uuidsOf(table, *keyField, ids, uuids, error) || !deleteAccessRows(table, uuids, touched, error))
            return false;

    for (const MetaObject *part : m_helper->partTablesOf(table.id)) {
        const MetaField *owner = ownerLinkOf(*part);
        if (!owner || part->schema != table.schema)
            continue;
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

    for (const MetaObject *other : m_helper->metaObjects()) {
        if (!other->isTable() || other->schema != table.schema)
            continue;
        for (const MetaField &f : other->fields) {
            if (!f.isLink() || f.linkTarget != table.alias || !goesWithRecord(*other, f))
                continue;
            int affected = 0;
            if (!runDelete(QStringLiteral("DELETE FROM %1 WHERE %2 IN (%3)")
                         .arg(deletedTableSql(*other), StoredNames::quoted(f.storedName), marks),
                     values, affected, error))
                return false;
            if (affected > 0)
                touched.insert(other->id);
        }
    }
    return true;
}
