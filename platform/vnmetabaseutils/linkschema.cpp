#include "linkschema.h"

#include <algorithm>

#include <QCryptographicHash>
#include <QHash>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QVector>
#include <QtDebug>

#include "linkrules.h"
#include "metaobject.h"
#include "objecthelper.h"
#include "storednames.h"

namespace {

using Link = LinkRules::Link;


QString linkTableSql(const MetaObject &table)
{
    return StoredNames::qualified(table.schema, table.storedName);
}

QString linkColumnSql(const MetaField &field)
{
    return StoredNames::quoted(field.storedName);
}

const MetaField *linkKeyOf(const MetaObject &table)
{
    return table.field(table.keyField());
}

QString sqlLiteral(QString text)
{
    text.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

QString shortDigest(const QString &text, int bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).left(bytes).toHex());
}

// The texts the rules' triggers refuse with: the rule's name, whether the statement deleted a
// record a row names or wrote a row naming a missing one, and for whoever reads the database
// without the program which link it is.
QString missingRecordRaise(const Link &link)
{
    if (link.kind == LinkRules::Kind::Uuid)
        return QStringLiteral("%1 %2: \"%3\".\"%4\" names no stored record by its UUID")
            .arg(link.name, LinkRules::missingWord(), link.table->alias, link.field->alias);
    return QStringLiteral("%1 %2: \"%3\".\"%4\" names no stored row of \"%5\"")
        .arg(link.name, LinkRules::missingWord(), link.table->alias, link.field->alias, link.target->alias);
}

QString namedRecordRaise(const Link &link)
{
    return QStringLiteral("%1 %2: rows of \"%3\" name the record by \"%4\"")
        .arg(link.name, LinkRules::heldWord(), link.table->alias, link.field->alias);
}

// The tables of the schema, in the order of the metadata.
QList<const MetaObject *> schemaTables(const ObjectHelper &helper, const QString &schema)
{
    QList<const MetaObject *> tables;
    for (const MetaObject *o : helper.metaObjects())
        if (o->isTable() && !o->storedName.isEmpty() && o->schema == schema && linkKeyOf(*o))
            tables << o;
    std::sort(tables.begin(), tables.end(), [](const MetaObject *a, const MetaObject *b) { return a->id < b->id; });
    return tables;
}

// The deletions a reminder refuses (a UUID link), for the records of that table.
QList<const Link *> refusingReminderLinks(const LinkRules &rules, const MetaObject &target)
{
    QList<const Link *> found;
    for (const Link *link : rules.uuidLinksTo(target))
        if (link->onDelete == LinkRules::OnDelete::Refuse)
            found << link;
    return found;
}

// The reminder links whose rows lie in that table: a write of one names a stored record.
QList<const Link *> refusingReminderLinksOf(const LinkRules &rules, const MetaObject &table)
{
    QList<const Link *> found;
    for (const Link &link : rules.links())
        if (link.table == &table && link.kind == LinkRules::Kind::Uuid && link.onDelete == LinkRules::OnDelete::Refuse
            && !rules.uuidTargetsOf(link).isEmpty())
            found << &link;
    return found;
}

// The record-access register's UUID links whose rows lie in that table (a row names a record by
// its UUID and the name the register knows its table by).
QList<const Link *> registerLinksOf(const LinkRules &rules, const MetaObject &table)
{
    QList<const Link *> found;
    for (const Link &link : rules.links())
        if (link.table == &table && link.kind == LinkRules::Kind::Uuid && link.onDelete == LinkRules::OnDelete::Cascade
            && table.field(QStringLiteral("ИмяОбъекта")) && !rules.uuidTargetsOf(link).isEmpty())
            found << &link;
    return found;
}

// The stored name of the table that holds the record the text names, as the column beside a
// reminder's document field keeps it: the first of the tables the link may name that holds it,
// NULL when none does or the text is empty (tables by their name in the schema's file).
QString documentTableOf(const LinkRules &rules, const Link &link, const QString &named)
{
    QString cases;
    for (const MetaObject *target : rules.uuidTargetsOf(link))
        cases += QStringLiteral(" WHEN EXISTS (SELECT 1 FROM %1 WHERE %2 = %3) THEN %4")
                     .arg(StoredNames::quoted(target->storedName), linkColumnSql(*target->field(target->uuidField())), named,
                          sqlLiteral(target->storedName));
    return QStringLiteral("(CASE WHEN %1 IS NULL OR %1 = '' THEN NULL%2 END)").arg(named, cases);
}

// Whether a reminder's link (the column) names the record of that UUID (an SQL expression): as
// stored, or in the one form a reminder's write stores it in, where the record's is a UUID spelt
// otherwise (by a raw write, until the next start brings it to the form).
QString namesUuid(const QString &column, const QString &uuid, bool postgres)
{
    return QStringLiteral("%1 IN (%2, CASE WHEN %3 THEN %4 END)")
        .arg(column, uuid, SchemaBuilder::isUuidSpelling(uuid, postgres), SchemaBuilder::uuidInOneForm(uuid, postgres));
}

// Whether the text names no record of the tables the reminder link may name (tables by their
// name in the schema's file on SQLite, qualified on PostgreSQL).
QString namesNoUuidRecord(const LinkRules &rules, const Link &link, const QString &named, bool qualified)
{
    QStringList none;
    for (const MetaObject *target : rules.uuidTargetsOf(link))
        none << QStringLiteral("NOT EXISTS (SELECT 1 FROM %1 WHERE %2 = %3)")
                    .arg(qualified ? linkTableSql(*target) : StoredNames::quoted(target->storedName),
                         linkColumnSql(*target->field(target->uuidField())), named);
    return none.join(QStringLiteral(" AND "));
}

// Whether a UUID that had the value `was` and has `now` (SQL expressions) is the same UUID spelt
// otherwise: never NULL.
QString onlyRespelt(const QString &was, const QString &now, bool postgres)
{
    return QStringLiteral("coalesce(%1 AND %2 AND %3 = %4, %5)")
        .arg(SchemaBuilder::isUuidSpelling(was, postgres), SchemaBuilder::isUuidSpelling(now, postgres),
             SchemaBuilder::uuidInOneForm(was, postgres), SchemaBuilder::uuidInOneForm(now, postgres),
             postgres ? QStringLiteral("false") : QStringLiteral("0"));
}

// The statements that keep the record-access register's rows naming a record of that table (by
// its UUID and `name`, the name the register knows the table by: an SQL expression) with it when
// its UUID, which had the value `was` and has `now` (SQL expressions), changes: respelt (by a raw
// write, or by the build's own rewrite into the one form) or another UUID written by another
// program. The rules compare a row's UUID with the record's as it is stored, and a record the
// register no longer named would be seen by everyone the register alone decides for. A UUID
// the register already names under that table keeps its own rows (another UUID, not a
// respelling): the record's former organisations are not added to them. SQLite: the register
// of the schema's own file alone.
QStringList registerRowsFollow(const LinkRules &rules, const MetaObject &target, const QString &schema, const QString &name,
                                const QString &was, const QString &now, bool postgres)
{
    QStringList statements;
    for (const Link *link : rules.uuidLinksTo(target)) {
        const MetaField *named = link->table->field(QStringLiteral("ИмяОбъекта"));
        if (link->onDelete != LinkRules::OnDelete::Cascade || !named || (!postgres && link->table->schema != schema))
            continue;
        const QString table = postgres ? linkTableSql(*link->table) : StoredNames::quoted(link->table->storedName);
        const QString which = postgres ? QString() : QStringLiteral("%1 IS NOT %2 AND ").arg(was, now);
        const QString unnamed = QStringLiteral("NOT EXISTS (SELECT 1 FROM %1 vn_rn WHERE vn_rn.%2 = %3 AND vn_rn.%4 = %5)")
                                    .arg(table, linkColumnSql(*link->field), now, linkColumnSql(*named), name);
        statements << QStringLiteral("UPDATE %1 SET %2 = %3 WHERE %4%2 = %5 AND %6 = %7 AND %3 <> '' AND (%8 OR %9); ")
                          .arg(table, linkColumnSql(*link->field), now, which, was, linkColumnSql(*named), name,
                               onlyRespelt(was, now, postgres), unnamed);
    }
    return statements;
}

// The statements that bring the tables kept beside the reminders naming a record of that table
// (LinkRules::documentTableColumn) in step with a change of its UUID, which had the value `was`
// and has `now` (SQL expressions): the reminders naming either have their column worked out
// again by their own trigger (a value it finds changed). SQLite: the reminders' tables of the
// schema's own file alone.
QStringList documentTablesRenewed(const LinkRules &rules, const MetaObject &target, const QString &schema, const QString &was,
                                  const QString &now, bool postgres)
{
    QStringList statements;
    for (const Link *link : refusingReminderLinks(rules, target)) {
        if (!rules.keepsDocumentTable(*link) || (!postgres && link->table->schema != schema))
            continue;
        const QString kept = StoredNames::quoted(LinkRules::documentTableColumn(*link->table, *link->field));
        const QString table = postgres ? linkTableSql(*link->table) : StoredNames::quoted(link->table->storedName);
        // As a write stores them, in the one form: one stored otherwise by a raw write is
        // rewritten at the next start, and its reminders' tables with it.
        const QStringList named{now, was};
        const QString which = postgres ? QString() : QStringLiteral("%1 IS NOT %2 AND ").arg(was, now);
        // A UUID only respelt (by a raw write, or by the build's own rewrite into the one form)
        // still names the same record: the reminders that have its table keep it. Looked up again
        // by the spelling they name, they would find no record and be read as naming none (seen
        // by whoever the register does not keep them from).
        const QString respelt = onlyRespelt(was, now, postgres);
        statements << QStringLiteral("UPDATE %1 SET %2 = '' WHERE %3%4 IN (%5) AND (%2 IS NULL OR NOT %6); ")
                          .arg(table, kept, which, linkColumnSql(*link->field), named.join(QStringLiteral(", ")), respelt);
        // The reminders that spell the UUID as the record kept it follow its new spelling, so
        // that the rules and the look-ups, which compare a link with the UUID as it is stored,
        // still find the record by them until the next start brings both to the one form. A
        // reminder about a record of another table stored under the same text stays with it.
        const QString ofTable = postgres ? QStringLiteral("TG_TABLE_NAME") : sqlLiteral(target.storedName);
        statements << QStringLiteral("UPDATE %1 SET %2 = %3 WHERE %4%2 = %5 AND %6 AND coalesce(%7, '') IN ('', %8); ")
                          .arg(table, linkColumnSql(*link->field), now, which, was, respelt, kept, ofTable);
    }
    return statements;
}

// The statements that give the reminders naming a new record of that table by its UUID `now` (an
// SQL expression) its table, where none had one (the reminders an earlier release left naming
// a record not yet stored): their column is worked out again by their own trigger. Through the
// index of the reminders without a table. SQLite: the reminders' tables of the schema's own file alone.
QStringList documentTablesOfNewRecord(const LinkRules &rules, const MetaObject &target, const QString &schema, const QString &now,
                                      bool postgres)
{
    QStringList statements;
    for (const Link *link : refusingReminderLinks(rules, target)) {
        if (!rules.keepsDocumentTable(*link) || (!postgres && link->table->schema != schema))
            continue;
        const QString kept = StoredNames::quoted(LinkRules::documentTableColumn(*link->table, *link->field));
        const QString table = postgres ? linkTableSql(*link->table) : StoredNames::quoted(link->table->storedName);
        statements << QStringLiteral("UPDATE %1 SET %2 = '' WHERE %2 IS NULL AND %3 = %4; ")
                          .arg(table, kept, linkColumnSql(*link->field), now);
    }
    return statements;
}

// The index of the reminders whose column names no table (LinkRules::documentTableColumn): each
// start looks there for those that name a record all the same (one stored since under the UUID
// a reminder of an earlier release names), without reading the others.
QString documentTableStraysIndex(const MetaObject &table, const MetaField &field, bool postgres)
{
    const QString kept = LinkRules::documentTableColumn(table, field);
    const QString name = kept + QStringLiteral("_none");
    return postgres ? QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3) WHERE %4 IS NULL")
                          .arg(StoredNames::quoted(name), linkTableSql(table), linkColumnSql(field), StoredNames::quoted(kept))
                    : QStringLiteral("CREATE INDEX IF NOT EXISTS %1.%2 ON %3 (%4) WHERE %5 IS NULL")
                          .arg(table.schema, StoredNames::quoted(name), StoredNames::quoted(table.storedName),
                               linkColumnSql(field), StoredNames::quoted(kept));
}

const QString linksCheckedTable = QStringLiteral("vn_links_checked");
// PostgreSQL: the links whose reminders a start left without their table (held elsewhere).
const QString renewalsPendingTable = QStringLiteral("vn_links_renewal_pending");
const QString keysStagingTable = QStringLiteral("vn_keys_staging");
const QString reminderRefusalFunction = QStringLiteral("vn_lk_refuse_named");
const QString reminderTriggerStem = QStringLiteral("vn_lk_named_");
// A write of a record's UUID: the function renewing the tables kept beside the reminders naming it.
const QString renewalFunction = QStringLiteral("vn_lk_renew_named");
// A reminder's write: the function and trigger on the reminders' table holding the record it names.
const QString reminderWriteStem = QStringLiteral("vn_lk_names_");

} // namespace

LinkSchema::LinkSchema(SchemaBuilder &builder) : m_builder(builder), m_helper(builder.m_helper), m_db(builder.m_db)
{
}

QString LinkSchema::registerName(const MetaObject &table) const
{
    return QStringLiteral("%1.%2").arg(m_helper.fillObjectTypeAlias(ObjectHelper::ObjectInfo(table.type, table.id)), table.alias);
}

void LinkSchema::warn(const QString &warning)
{
    m_builder.warn(warning);
}

bool LinkSchema::number(const QString &sql, const QVector<QVariant> &binds, qlonglong *value)
{
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        return false;
    for (const QVariant &bind : binds)
        query.addBindValue(bind);
    if (!query.exec())
        return false;
    *value = query.next() ? query.value(0).toLongLong() : 0;
    return true;
}

bool LinkSchema::countStrays(const QString &linkName, qlonglong *rows, bool tablesKept)
{
    const LinkRules &rules = LinkRules::of(m_helper);
    const Link *link = rules.byName(linkName);
    *rows = 0;
    if (!link)
        return true;
    const QString column = linkColumnSql(*link->field);
    if (link->kind == LinkRules::Kind::Uuid) {
        if (link->onDelete != LinkRules::OnDelete::Refuse || rules.uuidTargetsOf(*link).isEmpty())
            return true;
        // The reminders naming a record have its table beside them: those naming none are the
        // rows without one, which the index of such rows holds (not a look-up of every table).
        const QString sql = tablesKept && rules.keepsDocumentTable(*link)
            ? QStringLiteral("SELECT COUNT(*) FROM %1 vn_t WHERE vn_t.%2 IS NULL AND vn_t.%3 IS NOT NULL AND vn_t.%3 <> ''")
                  .arg(linkTableSql(*link->table),
                       StoredNames::quoted(LinkRules::documentTableColumn(*link->table, *link->field)), column)
            : QStringLiteral("SELECT COUNT(*) FROM %1 vn_t WHERE vn_t.%2 IS NOT NULL AND vn_t.%2 <> '' AND %3")
                  .arg(linkTableSql(*link->table), column, namesNoUuidRecord(rules, *link, QStringLiteral("vn_t.") + column, true));
        if (!number(sql, {}, rows))
            return m_builder.fail(QStringLiteral("the rows of %1 naming no stored record not counted").arg(linkTableSql(*link->table)));
        return true;
    }
    const QString sql = QStringLiteral("SELECT COUNT(*) FROM %1 vn_t WHERE vn_t.%2 IS NOT NULL AND NOT EXISTS "
                                       "(SELECT 1 FROM %3 vn_r WHERE vn_r.%4 = vn_t.%2)")
                            .arg(linkTableSql(*link->table), column, linkTableSql(*link->target), linkColumnSql(*linkKeyOf(*link->target)));
    if (!number(sql, {}, rows))
        return m_builder.fail(QStringLiteral("the rows of %1 naming no stored record not counted").arg(linkTableSql(*link->table)));
    return true;
}

void LinkSchema::noteStrays(const QString &linkName, qlonglong rows)
{
    const Link *link = LinkRules::of(m_helper).byName(linkName);
    if (!link || rows <= 0)
        return;
    const bool byUuid = link->kind == LinkRules::Kind::Uuid;
    m_builder.m_strays << SchemaBuilder::StrayLink{link->table->alias, link->field->alias,
                                                   byUuid ? QString() : link->target->alias, rows};
    const QString warning =
        QStringLiteral("%1: %2 rows name in %3 a record of %4 that is not stored; they are kept as they are, and the "
                       "database refuses a new one")
            .arg(linkTableSql(*link->table))
            .arg(rows)
            .arg(StoredNames::quoted(link->field->alias),
                 byUuid ? QStringLiteral("any table by its UUID") : linkTableSql(*link->target));
    warn(warning);
}

bool LinkSchema::highestKnownKey(const MetaObject &table, bool columnsMayLack, qlonglong *key)
{
    const LinkRules &rules = LinkRules::of(m_helper);
    auto highest = [&](const MetaObject &holder, const MetaField &field, bool mayLack) {
        qlonglong value = 0;
        const QString column = linkColumnSql(field);
        // A plain number there: SQLite would rank a text stored in an integer column above them all.
        const QString plain = m_builder.isPostgres() ? QString() : QStringLiteral(" WHERE typeof(%1) = 'integer'").arg(column);
        if (!number(QStringLiteral("SELECT MAX(%1) FROM %2%3").arg(column, linkTableSql(holder), plain), {}, &value))
            return mayLack || m_builder.fail(QStringLiteral("the keys %1 names not read").arg(linkTableSql(holder)));
        *key = qMax(*key, value);
        return true;
    };
    *key = 0;
    if (!highest(table, *linkKeyOf(table), false))
        return false;
    for (const Link *link : rules.keyLinksTo(table))
        if (!highest(*link->table, *link->field, columnsMayLack))
            return false;
    for (const LinkRules::KeyName &name : rules.keyNames())
        if (name.target == &table && !highest(*name.table, *name.field, columnsMayLack))
            return false;
    return true;
}

bool LinkSchema::makeKeysAutoincrement(const QString &schema)
{
    if (m_builder.isPostgres())
        return true;
    QHash<QString, QString> created;
    {
        QSqlQuery query(m_db);
        if (!query.exec(QStringLiteral("SELECT name, sql FROM %1.sqlite_master WHERE type = 'table'").arg(schema)))
            return m_builder.fail(QStringLiteral("tables of %1 not read: %2").arg(schema, query.lastError().text()));
        while (query.next())
            created.insert(query.value(0).toString(), query.value(1).toString());
    }
    QList<const MetaObject *> made;
    for (const MetaObject *table : schemaTables(m_helper, schema)) {
        const auto stored = created.constFind(table->storedName);
        if (stored == created.constEnd() || stored->contains(QLatin1String("AUTOINCREMENT"), Qt::CaseInsensitive))
            continue;
        const QString key = linkKeyOf(*table)->storedName;
        QString name = table->storedName;
        name.replace(QLatin1Char('\''), QStringLiteral("''"));
        QSqlQuery info(m_db);
        if (!info.exec(QStringLiteral("PRAGMA %1.table_info('%2')").arg(schema, name)))
            return m_builder.fail(QStringLiteral("columns of %1 not read: %2").arg(table->alias, info.lastError().text()));
        QStringList definitions, columns;
        bool keyed = false;
        while (info.next()) {
            const QString column = StoredNames::quoted(info.value(1).toString());
            columns << column;
            if (info.value(1).toString() == key && info.value(5).toInt() == 1) {
                definitions << column + QStringLiteral(" INTEGER PRIMARY KEY AUTOINCREMENT");
                keyed = true;
            } else {
                definitions << (column + QLatin1Char(' ') + info.value(2).toString()).trimmed();
            }
        }
        if (!keyed) {
            warn(QStringLiteral("%1: its key %2 is not the table's own; a deleted record's key may be given again")
                     .arg(linkTableSql(*table), key));
            continue;
        }
        // As SQLite's own advice for a changed table goes: the new one filled and renamed, the
        // old one gone; the rename alone, leaving every other table's triggers as they are.
        const QString staging = StoredNames::qualified(schema, keysStagingTable);
        const QString list = columns.join(QStringLiteral(", "));
        if (!m_builder.run(QStringLiteral("CREATE TABLE %1 (%2)").arg(staging, definitions.join(QStringLiteral(", "))))
            || !m_builder.run(QStringLiteral("INSERT INTO %1 (%2) SELECT %2 FROM %3").arg(staging, list, linkTableSql(*table)))
            || !m_builder.run(QStringLiteral("DROP TABLE %1").arg(linkTableSql(*table)))
            || !m_builder.run(QStringLiteral("PRAGMA legacy_alter_table = ON"))
            || !m_builder.run(QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(staging, StoredNames::quoted(table->storedName)))
            || !m_builder.run(QStringLiteral("PRAGMA legacy_alter_table = OFF")))
            return false;
        made << table;
    }
    // The next key goes past every one the database still knows, also of the rows those records
    // left behind.
    for (const MetaObject *table : qAsConst(made)) {
        qlonglong highest = 0;
        if (!highestKnownKey(*table, true, &highest))
            return false;
        if (highest <= 0)
            continue;
        const QString sequence = StoredNames::qualified(schema, QStringLiteral("sqlite_sequence"));
        QSqlQuery move(m_db);
        move.prepare(QStringLiteral("UPDATE %1 SET seq = ? WHERE name = ? AND seq < ?").arg(sequence));
        move.addBindValue(highest);
        move.addBindValue(table->storedName);
        move.addBindValue(highest);
        QSqlQuery add(m_db);
        add.prepare(QStringLiteral("INSERT INTO %1 (name, seq) SELECT ?, ? WHERE NOT EXISTS "
                                   "(SELECT 1 FROM %1 WHERE name = ?)").arg(sequence));
        add.addBindValue(table->storedName);
        add.addBindValue(highest);
        add.addBindValue(table->storedName);
        if (!move.exec() || !add.exec())
            return m_builder.fail(QStringLiteral("the next key of %1 not set: %2 %3")
                            .arg(table->alias, move.lastError().text(), add.lastError().text()));
    }
    return true;
}

bool LinkSchema::build(const QString &schema)
{
    return m_builder.isPostgres() ? buildPostgres(schema) : buildSqlite(schema);
}

bool LinkSchema::hasDocumentTableColumn(const MetaObject &table, const Link &link, bool *exists)
{
    const QString kept = LinkRules::documentTableColumn(table, *link.field);
    *exists = false;
    QSqlQuery query(m_db);
    if (m_builder.isPostgres()) {
        query.prepare(QStringLiteral("SELECT 1 FROM pg_catalog.pg_attribute a JOIN pg_catalog.pg_class c ON c.oid = a.attrelid "
                                     "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = ? AND "
                                     "c.relname = ? AND a.attname = ? AND NOT a.attisdropped"));
        query.addBindValue(table.schema);
        query.addBindValue(table.storedName);
        query.addBindValue(kept);
        if (!query.exec())
            return m_builder.fail(QStringLiteral("columns of %1 not read: %2").arg(table.alias, query.lastError().text()));
        *exists = query.next();
        return true;
    }
    QString name = table.storedName;
    name.replace(QLatin1Char('\''), QStringLiteral("''"));
    if (!query.exec(QStringLiteral("PRAGMA %1.table_info('%2')").arg(table.schema, name)))
        return m_builder.fail(QStringLiteral("columns of %1 not read: %2").arg(table.alias, query.lastError().text()));
    while (query.next() && !*exists)
        *exists = query.value(1).toString() == kept;
    return true;
}

QString LinkSchema::addDocumentTableColumnSql(const MetaObject &table, const Link &link) const
{
    return QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
        .arg(linkTableSql(table), StoredNames::quoted(LinkRules::documentTableColumn(table, *link.field)),
             m_builder.isPostgres() ? QStringLiteral("text") : QStringLiteral("TEXT"));
}

bool LinkSchema::renewalPending(const QString &schema, const QString &linkName, bool *pending)
{
    *pending = false;
    // A mark this role may not read (made by another role's start) counts as set: every reminder
    // without a table is looked at, as when the triggers are made.
    QSqlQuery query(m_db);
    query.prepare(QStringLiteral("SELECT CASE WHEN vn_t IS NULL THEN 0 WHEN pg_catalog.has_table_privilege(vn_t, 'SELECT') THEN 1 "
                                 "ELSE 2 END FROM (SELECT pg_catalog.to_regclass(pg_catalog.quote_ident(?) || '.' || "
                                 "pg_catalog.quote_ident(?)) AS vn_t) AS vn_mark"));
    query.addBindValue(schema);
    query.addBindValue(renewalsPendingTable);
    if (!query.exec() || !query.next())
        return m_builder.fail(QStringLiteral("look-up failed: %1").arg(query.lastError().text()));
    const int mark = query.value(0).toInt();
    *pending = mark == 2;
    if (mark != 1)
        return true;
    QSqlQuery marked(m_db);
    marked.prepare(QStringLiteral("SELECT 1 FROM %1 WHERE name = ? LIMIT 1").arg(StoredNames::qualified(schema, renewalsPendingTable)));
    marked.addBindValue(linkName);
    if (!marked.exec())
        return m_builder.fail(QStringLiteral("look-up failed: %1").arg(marked.lastError().text()));
    *pending = marked.next();
    return true;
}

bool LinkSchema::markRenewal(const QString &schema, const QString &linkName, bool pending)
{
    // Beside the build's own work, in a savepoint of its own and without waiting on another
    // program's start marking the same: a mark not cleared now is cleared by a later start.
    const QString table = StoredNames::qualified(schema, renewalsPendingTable);
    const QString point = QStringLiteral("vn_mark_renewal");
    QSqlQuery query(m_db);
    QString previous;
    if (!query.exec(QStringLiteral("SELECT pg_catalog.current_setting('lock_timeout')")) || !query.next())
        return m_builder.fail(QStringLiteral("look-up failed: %1").arg(query.lastError().text()));
    previous = query.value(0).toString();
    if (!query.exec(QStringLiteral("SAVEPOINT ") + point)
        || !query.exec(QStringLiteral("SELECT pg_catalog.set_config('lock_timeout', '100ms', true)")))
        return m_builder.fail(QStringLiteral("look-up failed: %1").arg(query.lastError().text()));
    QSqlQuery write(m_db);
    QSqlQuery owner(m_db);
    bool written = false;
    if (pending) {
        // Made by whichever role's start first needs it, the mark is given to the owner of the
        // reminders' table, whose starts read and clear it.
        const LinkRules::Link *link = LinkRules::of(m_helper).byName(linkName);
        owner.prepare(QStringLiteral("SELECT pg_catalog.to_regclass(?) IS NULL, pg_catalog.quote_ident(pg_catalog.pg_get_userbyid(c.relowner)) "
                                     "FROM pg_catalog.pg_class c WHERE c.oid = pg_catalog.to_regclass(?)"));
        owner.addBindValue(table);
        owner.addBindValue(link ? linkTableSql(*link->table) : QString());
        written = owner.exec();
        const bool made = written && owner.next() && owner.value(0).toBool();
        written = written && write.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (name text NOT NULL)").arg(table));
        if (written && made)
            written = write.exec(QStringLiteral("ALTER TABLE %1 OWNER TO %2").arg(table, owner.value(1).toString()));
        if (written) {
            write.prepare(QStringLiteral("INSERT INTO %1 (name) SELECT ? WHERE NOT EXISTS (SELECT 1 FROM %1 WHERE name = ?)").arg(table));
            write.addBindValue(linkName);
            write.addBindValue(linkName);
            written = write.exec();
        }
    } else {
        write.prepare(QStringLiteral("DELETE FROM %1 WHERE name = ?").arg(table));
        write.addBindValue(linkName);
        written = write.exec();
    }
    const QString why = written ? QString() : (owner.lastError().isValid() ? owner.lastError() : write.lastError()).text();
    QSqlQuery after(m_db);
    if (!after.exec(written ? QStringLiteral("RELEASE SAVEPOINT ") + point : QStringLiteral("ROLLBACK TO SAVEPOINT ") + point)
        || !after.exec(QStringLiteral("SELECT pg_catalog.set_config('lock_timeout', %1, true)").arg(sqlLiteral(previous))))
        return m_builder.fail(QStringLiteral("look-up failed: %1").arg(after.lastError().text()));
    // Not marked: the reminders left now get their tables when the triggers are next made.
    if (!written && pending)
        warn(QStringLiteral("%1: the reminders left to a later start are not marked: %2").arg(linkName, why));
    return true;
}

bool LinkSchema::renewStrayDocumentTables(const QString &schema, bool everyRow)
{
    // The reminders whose column names no table while they name a record: their tables are
    // worked out again by their own trigger (a value it finds changed); one naming no stored
    // record stays so. A repair of rows, not of the schema: not told as a statement run.
    // While the database keeps its triggers, a reminder's write, and a record's write of its
    // UUID or a new record, keep the column themselves: the look-up is only for rows written
    // while it kept none, and on PostgreSQL for those an earlier start left held elsewhere.
    const LinkRules &rules = LinkRules::of(m_helper);
    const bool postgres = m_builder.isPostgres();
    for (const MetaObject *table : schemaTables(m_helper, schema)) {
        for (const Link *link : refusingReminderLinksOf(rules, *table)) {
            // Run after the build made the column (or found it there).
            if (!rules.keepsDocumentTable(*link))
                continue;
            bool pending = false;
            if (postgres && !renewalPending(schema, link->name, &pending))
                return false;
            if (!everyRow && !pending)
                continue;
            const QString kept = StoredNames::quoted(LinkRules::documentTableColumn(*table, *link->field));
            // By the reminder's own name: a table the link may name has a column of that name.
            const QString column = QStringLiteral("vn_r.") + linkColumnSql(*link->field);
            // Only those a record holds now: one naming nothing would be rewritten by every
            // start to no end, waiting on any program that holds its row meanwhile.
            const QString named = QStringLiteral("vn_r.%1 IS NULL AND %2 > '' AND NOT (%3)")
                                      .arg(kept, column,
                                           namesNoUuidRecord(rules, *link, SchemaBuilder::uuidInOneForm(column, postgres), true));
            // Any reminder without a table that names something at all first, through the small
            // index of those without a table: most databases have none, and the look-up of
            // every table is not even prepared.
            QSqlQuery any(m_db);
            if (!any.exec(QStringLiteral("SELECT 1 FROM %1 AS vn_r WHERE vn_r.%2 IS NULL AND %3 > '' LIMIT 1")
                              .arg(linkTableSql(*table), kept, column)))
                return m_builder.fail(QStringLiteral("reminders of %1 not read: %2").arg(table->alias, any.lastError().text()));
            if (!any.next()) {
                if (pending && !markRenewal(schema, link->name, false))
                    return false;
                continue;
            }
            if (!postgres) {
                QSqlQuery strays(m_db);
                if (!strays.exec(QStringLiteral("SELECT 1 FROM %1 AS vn_r WHERE %2 LIMIT 1").arg(linkTableSql(*table), named)))
                    return m_builder.fail(QStringLiteral("reminders of %1 not read: %2").arg(table->alias, strays.lastError().text()));
                if (!strays.next())
                    continue;
                QSqlQuery renew(m_db);
                if (!renew.exec(QStringLiteral("UPDATE %1 AS vn_r SET %2 = '' WHERE %3").arg(linkTableSql(*table), kept, named)))
                    return m_builder.fail(QStringLiteral("reminders of %1 not renewed: %2").arg(table->alias, renew.lastError().text()));
                continue;
            }
            // PostgreSQL: another program may hold a reminder, or the record it names, meanwhile.
            // Those are left to a later start, hidden from anyone but their addressee and author
            // until then: the start neither waits for them nor loses the link work done so far,
            // and marks the link until a start finds every reminder it looked for renewed.
            QSqlQuery renew(m_db);
            const QString held = QStringLiteral("vn_renew_strays");
            const QString limit = QStringLiteral("SELECT pg_catalog.set_config('lock_timeout', %1, true)");
            QString previous;
            if (!renew.exec(QStringLiteral("SELECT pg_catalog.current_setting('lock_timeout')")) || !renew.next())
                return m_builder.fail(QStringLiteral("reminders of %1 not renewed: %2").arg(table->alias, renew.lastError().text()));
            previous = renew.value(0).toString();
            if (!renew.exec(QStringLiteral("SAVEPOINT ") + held) || !renew.exec(limit.arg(QStringLiteral("'100ms'"))))
                return m_builder.fail(QStringLiteral("reminders of %1 not renewed: %2").arg(table->alias, renew.lastError().text()));
            // Those found, those of them locked (the others held elsewhere), those renewed: one
            // read of every table for the lot.
            const bool renewed =
                renew.exec(QStringLiteral("WITH vn_found AS MATERIALIZED (SELECT vn_r.ctid AS vn_at FROM %1 AS vn_r WHERE %3), "
                                          "vn_locked AS (SELECT vn_r.ctid AS vn_at FROM %1 AS vn_r WHERE vn_r.ctid IN "
                                          "(SELECT vn_at FROM vn_found) AND vn_r.%2 IS NULL FOR UPDATE OF vn_r SKIP LOCKED), "
                                          "vn_renewed AS (UPDATE %1 AS vn_r SET %2 = '' WHERE vn_r.ctid IN "
                                          "(SELECT vn_at FROM vn_locked) RETURNING 1) "
                                          "SELECT (SELECT count(*) FROM vn_found), (SELECT count(*) FROM vn_renewed)")
                               .arg(linkTableSql(*table), kept, named))
                && renew.next();
            const bool whole = renewed && renew.value(0).toLongLong() == renew.value(1).toLongLong();
            const QString why = renewed ? QString() : renew.lastError().text();
            renew.finish();
            QSqlQuery after(m_db);
            if (!after.exec(renewed ? QStringLiteral("RELEASE SAVEPOINT ") + held : QStringLiteral("ROLLBACK TO SAVEPOINT ") + held)
                || !after.exec(limit.arg(sqlLiteral(previous))))
                return m_builder.fail(QStringLiteral("reminders of %1 not renewed: %2").arg(table->alias, after.lastError().text()));
            if (!renewed)
                warn(QStringLiteral("%1: reminders whose document's table is not yet known are left to the next start: %2")
                         .arg(table->alias, why));
            if (whole == pending && !markRenewal(schema, link->name, !whole))
                return false;
        }
    }
    return true;
}

bool LinkSchema::buildSqlite(const QString &schema)
{
    const LinkRules &rules = LinkRules::of(m_helper);
    const QList<const MetaObject *> tables = schemaTables(m_helper, schema);
    QList<const Link *> written;
    QMap<QString, QString> wanted; // trigger name, statement
    QMap<QString, QString> triggerTables; // trigger name, its table
    struct Fill {
        QString table;
        bool added = false;
        QString sql;
    };
    QList<Fill> fills;
    for (const MetaObject *table : tables) {
        const QString on = StoredNames::quoted(table->storedName);
        // Writes of the table's rows: a link they set names a stored record.
        QStringList checks, changedChecks, columns;
        for (const Link &link : rules.links()) {
            if (link.table != table || link.kind != LinkRules::Kind::Key || !LinkRules::keptByDatabase(link, true))
                continue;
            written << &link;
            const QString column = linkColumnSql(*link.field);
            const QString missing = QStringLiteral("NEW.%1 IS NOT NULL AND NOT EXISTS (SELECT 1 FROM %2 WHERE %3 = NEW.%1)")
                                        .arg(column, StoredNames::quoted(link.target->storedName),
                                             linkColumnSql(*linkKeyOf(*link.target)));
            const QString refuse = QStringLiteral("SELECT RAISE(ABORT, %1) WHERE %2; ").arg(sqlLiteral(missingRecordRaise(link)));
            checks << refuse.arg(missing);
            changedChecks << refuse.arg(QStringLiteral("NEW.%1 IS NOT OLD.%1 AND ").arg(column) + missing);
            columns << column;
        }
        // A reminder's write names a record some table holds; SQLite's one writer keeps it so
        // until the write commits.
        // A UUID spelt otherwise (the build's own rewrite into its one form) names the same
        // record as before; a text that only begins with it names none.
        for (const Link *link : refusingReminderLinksOf(rules, *table)) {
            written << link;
            const QString column = linkColumnSql(*link->field);
            // A UUID spelt otherwise names the record its one form names (another program's
            // insert as much as its update): it is stored in that form below.
            const QString typed = QStringLiteral("NEW.") + column;
            const QString missing = QStringLiteral("NEW.%1 IS NOT NULL AND NEW.%1 <> '' AND %2 AND NOT (%3 AND NOT (%4))")
                                        .arg(column, namesNoUuidRecord(rules, *link, typed, false),
                                             SchemaBuilder::isUuidSpelling(typed, false),
                                             namesNoUuidRecord(rules, *link, SchemaBuilder::uuidInOneForm(typed, false), false));
            const QString refuse = QStringLiteral("SELECT RAISE(ABORT, %1) WHERE %2; ").arg(sqlLiteral(missingRecordRaise(*link)));
            checks << refuse.arg(missing);
            changedChecks << refuse.arg(QStringLiteral("NEW.%1 IS NOT OLD.%1 AND NOT (%4 AND %2 IS %3) AND ")
                                            .arg(column, SchemaBuilder::uuidInOneForm(QStringLiteral("NEW.") + column, false),
                                                 SchemaBuilder::uuidInOneForm(QStringLiteral("OLD.") + column, false),
                                                 SchemaBuilder::isUuidSpelling(QStringLiteral("NEW.") + column, false))
                                        + missing);
            // The link is kept in the one form its records' UUIDs are kept in, whoever wrote it
            // otherwise: the refusal of a deletion finds a reminder by that form or by its
            // record's own spelling. A link that spells a record's UUID as the record keeps it
            // (another program's respelling, until the next start) stays so: the rules and the
            // look-ups find the record by it.
            const QString oneForm = SchemaBuilder::uuidInOneForm(QStringLiteral("NEW.") + column, false);
            const QString inOneForm = QStringLiteral("UPDATE %1 SET %2 = %3 WHERE %4 = NEW.%4 AND %5 AND NEW.%2 <> %3 AND %6; ")
                                          .arg(on, column, oneForm, linkColumnSql(*linkKeyOf(*table)),
                                               SchemaBuilder::isUuidSpelling(QStringLiteral("NEW.") + column, false),
                                               namesNoUuidRecord(rules, *link, QStringLiteral("NEW.") + column, false));
            columns << column;
            // The table of a document field's record, kept beside it: set after each write of
            // the field or of the column itself (from the row as it is then), before the link
            // is brought to the one form, which names the same record and keeps the table it
            // was given.
            if (rules.keepsDocumentTable(*link)) {
                const QString kept = StoredNames::quoted(LinkRules::documentTableColumn(*table, *link->field));
                bool there = false;
                bool indexed = false;
                if (!hasDocumentTableColumn(*table, *link, &there)
                    || (!there && !m_builder.run(addDocumentTableColumnSql(*table, *link)))
                    || !m_builder.indexExists(schema, LinkRules::documentTableColumn(*table, *link->field) + QStringLiteral("_none"), &indexed)
                    || (!indexed && !m_builder.run(documentTableStraysIndex(*table, *link->field, false))))
                    return false;
                const bool added = !there;
                // A record another program respelt keeps its spelling until the next start: a
                // link written in that very spelling names it, and no record keeping the one form
                // of the same UUID (as PostgreSQL holds the record so spelt first). Else in the one
                // form its records' UUIDs are kept in: a row respelt by a statement of its own
                // names the same record.
                const QString of = QStringLiteral("COALESCE(%1, %2)")
                                       .arg(documentTableOf(rules, *link, QStringLiteral("NEW.") + column),
                                            documentTableOf(rules, *link, SchemaBuilder::uuidInOneForm(QStringLiteral("NEW.") + column, false)));
                const QString row = QStringLiteral("%1 = NEW.%1").arg(linkColumnSql(*linkKeyOf(*table)));
                checks << QStringLiteral("UPDATE %1 SET %2 = %3 WHERE %4; ").arg(on, kept, of, row);
                changedChecks << QStringLiteral("UPDATE %1 SET %2 = %3 WHERE %4 AND NEW.%2 IS NOT %3 AND NOT (NEW.%2 IS OLD.%2 AND OLD.%2 <> '' AND %7 AND NEW.%5 IS %6); ")
                                     .arg(on, kept, of, row, column, SchemaBuilder::uuidInOneForm(QStringLiteral("OLD.") + column, false),
                                          SchemaBuilder::isUuidSpelling(QStringLiteral("OLD.") + column, false));
                columns << kept;
                // Rows written before the column was there, or while the database kept no
                // trigger, get theirs through the same trigger (a value it finds changed).
                fills << Fill{table->storedName, added,
                              QStringLiteral("UPDATE %1 SET %2 = '' WHERE %2 IS NULL AND %3 <> ''").arg(linkTableSql(*table), kept, column)};
            }
            checks << inOneForm;
            changedChecks << inOneForm;
        }
        // The register's rows are kept in the one form too, whoever wrote them otherwise: the
        // rules compare a row's UUID with the record's as it is stored, and a record no row named
        // so would be seen by everyone. A row that spells a record's UUID as the record keeps it
        // (another program's respelling, until the next start) stays so.
        for (const Link *link : registerLinksOf(rules, *table)) {
            const QString column = linkColumnSql(*link->field);
            const QString typed = QStringLiteral("NEW.") + column;
            const QString oneForm = SchemaBuilder::uuidInOneForm(typed, false);
            const QString inOneForm = QStringLiteral("UPDATE %1 SET %2 = %3 WHERE %4 = NEW.%4 AND %5 AND %6 <> %3 AND %7; ")
                                          .arg(on, column, oneForm, linkColumnSql(*linkKeyOf(*table)),
                                               SchemaBuilder::isUuidSpelling(typed, false), typed,
                                               namesNoUuidRecord(rules, *link, typed, false));
            checks << inOneForm;
            changedChecks << inOneForm;
            columns << column;
        }
        auto add = [&](const QString &stem, const QString &event, const QStringList &body) {
            const QString text = QStringLiteral("%1 ON %2 BEGIN %3END").arg(event, on, body.join(QString()));
            const QString name = QStringLiteral("vn_lk_%1_%2").arg(stem, shortDigest(schema + QLatin1Char('.') + text, 6));
            wanted.insert(name, QStringLiteral("CREATE TRIGGER %1.%2 %3").arg(schema, name, text));
            triggerTables.insert(name, table->storedName);
        };
        if (!checks.isEmpty()) {
            add(QStringLiteral("i"), QStringLiteral("AFTER INSERT"), checks);
            add(QStringLiteral("u"), QStringLiteral("AFTER UPDATE OF %1").arg(columns.join(QStringLiteral(", "))),
                changedChecks);
        }
        // Deletions of the table's records: what goes with them goes, and a record that rows
        // or reminders name stays.
        QStringList deletion;
        const QString key = linkColumnSql(*linkKeyOf(*table));
        for (const Link *link : rules.keyLinksTo(*table)) {
            if (!LinkRules::keptByDatabase(*link, true))
                continue;
            const QString holder = StoredNames::quoted(link->table->storedName);
            const QString column = linkColumnSql(*link->field);
            if (link->onDelete == LinkRules::OnDelete::Cascade)
                deletion << QStringLiteral("DELETE FROM %1 WHERE %2 = OLD.%3; ").arg(holder, column, key);
            else
                deletion << QStringLiteral("SELECT RAISE(ABORT, %1) WHERE EXISTS (SELECT 1 FROM %2 WHERE %3 = OLD.%4); ")
                                .arg(sqlLiteral(namedRecordRaise(*link)), holder, column, key);
        }
        if (const MetaField *uuid = table->field(table->uuidField())) {
            for (const Link *link : refusingReminderLinks(rules, *table))
                deletion << QStringLiteral("SELECT RAISE(ABORT, %1) WHERE OLD.%2 <> '' AND EXISTS "
                                           "(SELECT 1 FROM %3 WHERE %4); ")
                                .arg(sqlLiteral(namedRecordRaise(*link)), linkColumnSql(*uuid),
                                     StoredNames::quoted(link->table->storedName),
                                     namesUuid(linkColumnSql(*link->field), QStringLiteral("OLD.") + linkColumnSql(*uuid), false));
        }
        if (!deletion.isEmpty())
            add(QStringLiteral("d"), QStringLiteral("AFTER DELETE"), deletion);
        // Writes of the record's UUID: the reminders that name it keep its table beside them.
        if (const MetaField *uuid = table->field(table->uuidField())) {
            const QString column = linkColumnSql(*uuid);
            const QStringList renamed = documentTablesRenewed(rules, *table, schema, QStringLiteral("OLD.") + column,
                                                              QStringLiteral("NEW.") + column, false)
                + registerRowsFollow(rules, *table, schema, sqlLiteral(registerName(*table)), QStringLiteral("OLD.") + column,
                                      QStringLiteral("NEW.") + column, false);
            if (!renamed.isEmpty())
                add(QStringLiteral("r"), QStringLiteral("AFTER UPDATE OF %1").arg(column), renamed);
            // A new record: the reminders that named its UUID before it was stored get its table.
            const QStringList stored = documentTablesOfNewRecord(rules, *table, schema, QStringLiteral("NEW.") + column, false);
            if (!stored.isEmpty())
                add(QStringLiteral("n"), QStringLiteral("AFTER INSERT"), stored);
        }
    }

    // The triggers there are, of the tables this metadata knows (another's are left alone).
    QSet<QString> known, present;
    for (const MetaObject *table : tables)
        known.insert(table->storedName);
    {
        QSqlQuery query(m_db);
        if (!query.exec(QStringLiteral("SELECT name, tbl_name FROM %1.sqlite_master WHERE type = 'trigger' AND name LIKE "
                                       "'vn\\_lk\\_%' ESCAPE '\\'").arg(schema)))
            return m_builder.fail(QStringLiteral("triggers of %1 not read: %2").arg(schema, query.lastError().text()));
        while (query.next())
            if (known.contains(query.value(1).toString()))
                present.insert(query.value(0).toString());
    }
    for (const QString &name : qAsConst(present))
        if (!wanted.contains(name) && !m_builder.run(QStringLiteral("DROP TRIGGER %1.%2").arg(schema, name)))
            return false;
    QSet<QString> remade;
    for (auto it = wanted.cbegin(); it != wanted.cend(); ++it) {
        if (present.contains(it.key()))
            continue;
        if (!m_builder.run(it.value()))
            return false;
        remade.insert(triggerTables.value(it.key()));
    }
    bool filled = false;
    for (const Fill &fill : qAsConst(fills)) {
        if (!fill.added && !remade.contains(fill.table))
            continue;
        if (!m_builder.run(fill.sql))
            return false;
        filled = true;
    }
    // Every reminder looked at only where rows may have been written while the database kept
    // no trigger; SQLite's one writer holds the file until the build commits, so none is left.
    if (!renewStrayDocumentTables(schema, filled || !remade.isEmpty()))
        return false;

    // The rows stored before a link was kept are counted until they are found clean once: from
    // then on the triggers keep it so.
    const QString checked = StoredNames::qualified(schema, linksCheckedTable);
    bool exists = false;
    {
        QSqlQuery query(m_db);
        query.prepare(QStringLiteral("SELECT 1 FROM %1.sqlite_master WHERE type = 'table' AND name = ?").arg(schema));
        query.addBindValue(linksCheckedTable);
        if (!query.exec())
            return m_builder.fail(QStringLiteral("look-up failed: %1").arg(query.lastError().text()));
        exists = query.next();
    }
    if (!exists && !m_builder.run(QStringLiteral("CREATE TABLE %1 (name TEXT PRIMARY KEY)").arg(checked)))
        return false;
    QSet<QString> clean;
    {
        QSqlQuery query(m_db);
        if (!query.exec(QStringLiteral("SELECT name FROM %1").arg(checked)))
            return m_builder.fail(QStringLiteral("%1 not read: %2").arg(checked, query.lastError().text()));
        while (query.next())
            clean.insert(query.value(0).toString());
    }
    for (const Link *link : qAsConst(written)) {
        if (clean.contains(link->name))
            continue;
        qlonglong rows = 0;
        if (!countStrays(link->name, &rows, true))
            return false;
        if (rows > 0) {
            noteStrays(link->name, rows);
            continue;
        }
        QSqlQuery mark(m_db);
        mark.prepare(QStringLiteral("INSERT INTO %1 (name) VALUES (?)").arg(checked));
        mark.addBindValue(link->name);
        if (!mark.exec())
            return m_builder.fail(QStringLiteral("%1 not written: %2").arg(checked, mark.lastError().text()));
    }
    return true;
}

bool LinkSchema::buildPostgres(const QString &schema)
{
    const LinkRules &rules = LinkRules::of(m_helper);
    // The tables the schema's links reach, by schema and name: their ids, and whether this role
    // may change them (their owner's, an administrator's; a user's role may not).
    struct Stored {
        qlonglong id = 0;
        bool mayChange = false;
    };
    QHash<QString, Stored> stored;
    {
        QSet<QString> schemas{schema};
        for (const Link &link : rules.links())
            if (link.kind == LinkRules::Kind::Key && link.table->schema == schema)
                schemas.insert(link.target->schema);
        QStringList names;
        for (const QString &s : qAsConst(schemas))
            names << sqlLiteral(s);
        QSqlQuery query(m_db);
        if (!query.exec(QStringLiteral("SELECT n.nspname, c.relname, c.oid::bigint, "
                                       "pg_catalog.pg_has_role(current_user, c.relowner, 'USAGE') "
                                       "FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
                                       "WHERE c.relkind = 'r' AND n.nspname IN (%1)").arg(names.join(QStringLiteral(", ")))))
            return m_builder.fail(QStringLiteral("tables not read: %1").arg(query.lastError().text()));
        while (query.next())
            stored.insert(query.value(0).toString() + QLatin1Char('.') + query.value(1).toString(),
                          Stored{query.value(2).toLongLong(), query.value(3).toBool()});
    }
    auto storedOf = [&stored](const MetaObject &table) {
        return stored.value(table.schema + QLatin1Char('.') + table.storedName);
    };
    struct Constraint {
        bool validated = false;
        QString onDelete;
        qlonglong table = 0;
        qlonglong target = 0;
    };
    QHash<QString, Constraint> present;
    {
        QSqlQuery query(m_db);
        query.prepare(QStringLiteral("SELECT c.conname, c.convalidated, c.confdeltype::text, c.conrelid::bigint, "
                                     "c.confrelid::bigint FROM pg_catalog.pg_constraint c JOIN pg_catalog.pg_namespace n "
                                     "ON n.oid = c.connamespace WHERE n.nspname = ? AND c.contype = 'f' AND c.conname LIKE "
                                     "'vn\\_lk\\_%'"));
        query.addBindValue(schema);
        if (!query.exec())
            return m_builder.fail(QStringLiteral("constraints of %1 not read: %2").arg(schema, query.lastError().text()));
        while (query.next())
            present.insert(query.value(0).toString(), Constraint{query.value(1).toBool(), query.value(2).toString(),
                                                                 query.value(3).toLongLong(), query.value(4).toLongLong()});
    }

    QSet<QString> wanted;
    QStringList waiting;
    bool made = false;
    for (const Link &link : rules.links()) {
        if (link.kind != LinkRules::Kind::Key || link.table->schema != schema)
            continue;
        wanted.insert(link.name);
        const Stored table = storedOf(*link.table);
        const Stored target = storedOf(*link.target);
        const QString onDelete = link.onDelete == LinkRules::OnDelete::Cascade ? QStringLiteral("c") : QStringLiteral("a");
        const auto there = present.constFind(link.name);
        qlonglong rows = 0;
        if (there != present.constEnd() && there->onDelete == onDelete && there->table == table.id
            && there->target == target.id) {
            if (there->validated)
                continue;
            // Rows that named no stored record when the key was made: told until they are gone,
            // and from then on the key holds them all.
            if (!countStrays(link.name, &rows))
                return false;
            if (rows > 0)
                noteStrays(link.name, rows);
            else if (table.mayChange
                     && !m_builder.run(QStringLiteral("ALTER TABLE %1 VALIDATE CONSTRAINT %2").arg(linkTableSql(*link.table), link.name)))
                return false;
            continue;
        }
        if (!table.mayChange || !table.id || !target.id) {
            waiting << link.table->alias + QLatin1Char('.') + link.field->alias;
            continue;
        }
        if (there != present.constEnd()
            && !m_builder.run(QStringLiteral("ALTER TABLE %1 DROP CONSTRAINT %2").arg(linkTableSql(*link.table), link.name)))
            return false;
        if (!countStrays(link.name, &rows))
            return false;
        noteStrays(link.name, rows);
        if (!m_builder.run(QStringLiteral("ALTER TABLE %1 ADD CONSTRAINT %2 FOREIGN KEY (%3) REFERENCES %4 (%5) ON DELETE %6%7")
                     .arg(linkTableSql(*link.table), link.name, linkColumnSql(*link.field), linkTableSql(*link.target),
                          linkColumnSql(*linkKeyOf(*link.target)),
                          link.onDelete == LinkRules::OnDelete::Cascade ? QStringLiteral("CASCADE")
                                                                        : QStringLiteral("NO ACTION"),
                          rows > 0 ? QStringLiteral(" NOT VALID") : QString())))
            return false;
        made = true;
    }
    for (auto it = present.cbegin(); it != present.cend(); ++it) {
        if (wanted.contains(it.key()))
            continue;
        for (const MetaObject *table : schemaTables(m_helper, schema))
            if (storedOf(*table).id == it->table && storedOf(*table).mayChange
                && !m_builder.run(QStringLiteral("ALTER TABLE %1 DROP CONSTRAINT %2").arg(linkTableSql(*table), it.key())))
                return false;
    }
    if (!waiting.isEmpty()) {
        const QString warning = QStringLiteral("%1: the database does not keep the links %2 yet, and this role may not "
                                               "make it; the next build by the tables' owner does")
                                    .arg(schema, waiting.join(QStringLiteral(", ")));
        warn(warning);
    }
    bool mayChange = true;
    for (const MetaObject *table : schemaTables(m_helper, schema))
        mayChange = mayChange && storedOf(*table).mayChange;
    if (!postgresNamedRefusal(schema, mayChange))
        return false;
    return !made || moveIdentitiesPastKnownKeys(schema);
}

bool LinkSchema::postgresNamedRefusal(const QString &schema, bool mayChange)
{
    const LinkRules &rules = LinkRules::of(m_helper);
    const QString function = StoredNames::qualified(schema, reminderRefusalFunction);
    // The one check of every reminder field, run for whichever record is deleted; its UUID column
    // is the trigger's argument.
    QStringList checks, renewals, newRecords;
    QSet<const Link *> checked;
    QHash<QString, QString> wanted; // trigger, statement
    for (const MetaObject *table : schemaTables(m_helper, schema)) {
        const QList<const Link *> links = refusingReminderLinks(rules, *table);
        const MetaField *uuid = table->field(table->uuidField());
        if (links.isEmpty() || !uuid)
            continue;
        for (const Link *link : links) {
            if (checked.contains(link))
                continue;
            checked.insert(link);
            checks << QStringLiteral("  IF EXISTS (SELECT 1 FROM %1 WHERE %2) THEN\n"
                                     "    RAISE EXCEPTION USING ERRCODE = 'foreign_key_violation', MESSAGE = %3;\n"
                                     "  END IF;\n")
                          .arg(linkTableSql(*link->table), namesUuid(linkColumnSql(*link->field), QStringLiteral("named"), true),
                               sqlLiteral(namedRecordRaise(*link)));
        }
        const QString name = reminderTriggerStem + shortDigest(schema + QLatin1Char('.') + table->storedName, 6);
        wanted.insert(name, QStringLiteral("CREATE TRIGGER %1 BEFORE DELETE ON %2 FOR EACH ROW EXECUTE FUNCTION %3(%4)")
                                .arg(name, linkTableSql(*table), function, sqlLiteral(uuid->storedName)));
        // Writes of the record's UUID: the reminders that name it keep its table beside them.
        const QStringList renewed = documentTablesRenewed(rules, *table, schema, QStringLiteral("vn_was"), QStringLiteral("vn_now"), true)
            + registerRowsFollow(rules, *table, schema, QStringLiteral("vn_name"), QStringLiteral("vn_was"), QStringLiteral("vn_now"), true);
        if (renewed.isEmpty())
            continue;
        for (const QString &statement : renewed)
            if (!renewals.contains(statement))
                renewals << statement;
        for (const QString &statement : documentTablesOfNewRecord(rules, *table, schema, QStringLiteral("vn_now"), true))
            if (!newRecords.contains(statement))
                newRecords << statement;

        // Its arguments: the UUID column, and the name the record-access register knows the table by.
        const QString create = QStringLiteral("AFTER INSERT OR UPDATE OF %1 ON %2 FOR EACH ROW EXECUTE FUNCTION %3(%4, %5)")
                                   .arg(linkColumnSql(*uuid), linkTableSql(*table), StoredNames::qualified(schema, renewalFunction),
                                        sqlLiteral(uuid->storedName), sqlLiteral(registerName(*table)));
        const QString renewal = reminderTriggerStem + QLatin1Char('r') + shortDigest(schema + QLatin1Char('.') + create, 6);
        wanted.insert(renewal, QStringLiteral("CREATE TRIGGER %1 %2").arg(renewal, create));
    }
    std::sort(renewals.begin(), renewals.end());
    std::sort(newRecords.begin(), newRecords.end());
    // A new record: the reminders without a table naming its UUID get it.
    const QString renewalBody = QStringLiteral("\nDECLARE\n  vn_was text;\n"
                                               "  vn_now text := to_jsonb(NEW) ->> TG_ARGV[0];\n  vn_name text := TG_ARGV[1];\nBEGIN\n"
                                               "  IF TG_OP = 'INSERT' THEN\n    IF vn_now IS NOT NULL AND vn_now <> '' THEN\n      %2\n"
                                               "    END IF;\n    RETURN NULL;\n  END IF;\n"
                                               "  vn_was := to_jsonb(OLD) ->> TG_ARGV[0];\n"
                                               "  IF vn_was IS NOT DISTINCT FROM vn_now THEN\n    RETURN NULL;\n  END IF;\n"
                                               "  %1\n  RETURN NULL;\nEND\n")
                                    .arg(renewals.join(QStringLiteral("\n  ")), newRecords.join(QStringLiteral("\n      ")));
    bool renewalCurrent = true;
    if (!renewals.isEmpty() && !postgresFunctionCurrent(schema, renewalFunction, renewalBody, &renewalCurrent))
        return false;
    std::sort(checks.begin(), checks.end());
    const QString body = QStringLiteral("\nDECLARE\n  named text := to_jsonb(OLD) ->> TG_ARGV[0];\nBEGIN\n"
                                        "  IF named IS NULL OR named = '' THEN\n    RETURN OLD;\n  END IF;\n%1"
                                        "  RETURN OLD;\nEND\n").arg(checks.join(QString()));
    bool functionCurrent = false;
    if (!postgresFunctionCurrent(schema, reminderRefusalFunction, body, &functionCurrent))
        return false;
    QHash<QString, QString> present; // trigger, its table
    if (!postgresTriggers(schema, QStringLiteral("vn\\_lk\\_named\\_%"), &present))
        return false;

    QStringList statements, fills;
    if (!postgresReminderWrites(schema, statements, fills))
        return false;
    if (!wanted.isEmpty() && !functionCurrent)
        statements << QStringLiteral("CREATE OR REPLACE FUNCTION %1() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER "
                                     "SET search_path = pg_catalog, pg_temp AS $vn$%2$vn$").arg(function, body)
                   << QStringLiteral("REVOKE ALL ON FUNCTION %1() FROM PUBLIC").arg(function);
    if (!renewalCurrent)
        statements << QStringLiteral("CREATE OR REPLACE FUNCTION %1() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER "
                                     "SET search_path = pg_catalog, pg_temp AS $vn$%2$vn$")
                          .arg(StoredNames::qualified(schema, renewalFunction), renewalBody)
                   << QStringLiteral("REVOKE ALL ON FUNCTION %1() FROM PUBLIC").arg(StoredNames::qualified(schema, renewalFunction));
    QSet<QString> known;
    for (const MetaObject *table : schemaTables(m_helper, schema))
        known.insert(table->storedName);
    for (auto it = present.cbegin(); it != present.cend(); ++it)
        if (!wanted.contains(it.key()) && known.contains(it.value()))
            statements << QStringLiteral("DROP TRIGGER %1 ON %2").arg(it.key(), StoredNames::qualified(schema, it.value()));
    QStringList names = wanted.keys();
    names.sort();
    for (const QString &name : qAsConst(names))
        if (!present.contains(name))
            statements << wanted.value(name);
    // The columns added now are filled once every trigger is there.
    statements << fills;
    // Nothing made now: the triggers kept every reminder's table, but for those an earlier
    // start left to a later one.
    if (statements.isEmpty())
        return !mayChange || renewStrayDocumentTables(schema, false);
    if (!mayChange) {
        const QString warning = QStringLiteral("%1: the refusal of deleting a record a reminder names, or of a reminder "
                                               "naming a record not stored, is not in its present form and this role may not bring it; the next build by the "
                                               "tables' owner does").arg(schema);
        warn(warning);
        return true;
    }
    for (const QString &sql : qAsConst(statements))
        if (!m_builder.run(sql))
            return false;
    return renewStrayDocumentTables(schema, true);
}

bool LinkSchema::postgresTriggers(const QString &schema, const QString &like, QHash<QString, QString> *present)
{
    QSqlQuery listed(m_db);
    listed.prepare(QStringLiteral("SELECT t.tgname, c.relname FROM pg_catalog.pg_trigger t JOIN pg_catalog.pg_class c "
                                  "ON c.oid = t.tgrelid JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
                                  "WHERE n.nspname = ? AND t.tgname LIKE ?"));
    listed.addBindValue(schema);
    listed.addBindValue(like);
    if (!listed.exec())
        return m_builder.fail(QStringLiteral("look-up failed: %1").arg(listed.lastError().text()));
    while (listed.next())
        present->insert(listed.value(0).toString(), listed.value(1).toString());
    return true;
}

bool LinkSchema::postgresFunctionCurrent(const QString &schema, const QString &function, const QString &body, bool *current)
{
    QSqlQuery query(m_db);
    query.prepare(QStringLiteral("SELECT p.prosrc = ? AND p.prosecdef AND array_to_string(p.proconfig, ';') = ? "
                                 "FROM pg_catalog.pg_proc p JOIN pg_catalog.pg_namespace n ON n.oid = p.pronamespace "
                                 "WHERE n.nspname = ? AND p.proname = ?"));
    query.addBindValue(body);
    query.addBindValue(QStringLiteral("search_path=pg_catalog, pg_temp"));
    query.addBindValue(schema);
    query.addBindValue(function);
    if (!query.exec())
        return m_builder.fail(QStringLiteral("look-up failed: %1").arg(query.lastError().text()));
    *current = query.next() && query.value(0).toBool();
    return true;
}

bool LinkSchema::postgresReminderWrites(const QString &schema, QStringList &statements, QStringList &fills)
{
    const LinkRules &rules = LinkRules::of(m_helper);
    // Each reminders' table: its function holds the record a written reminder names (FOR KEY
    // SHARE, so that its deletion waits for the write and then finds the reminder, and a write
    // after a deletion finds nothing), as the tables' owner, whose right to lock them a user's
    // role has not.
    struct Wanted {
        QString function, body, trigger, create;
        QList<const Link *> links;
        QStringList fills;
        bool added = false;
    };
    QList<Wanted> wanted;
    for (const MetaObject *table : schemaTables(m_helper, schema)) {
        const QList<const Link *> links = refusingReminderLinksOf(rules, *table);
        const QList<const Link *> registerLinks = registerLinksOf(rules, *table);
        if (links.isEmpty() && registerLinks.isEmpty())
            continue;
        QString checks;
        QStringList columns, tableFills;
        bool added = false;
        for (const Link *link : links) {
            const QString column = linkColumnSql(*link->field);
            columns << column;
            // The table of a document field's record, kept beside it: set at each write of the
            // field (the table whose record was held), and of the column itself (whatever the
            // writer put there).
            QString kept;
            if (rules.keepsDocumentTable(*link)) {
                kept = StoredNames::quoted(LinkRules::documentTableColumn(*table, *link->field));
                columns << kept;
                bool there = false;
                bool indexed = false;
                if (!hasDocumentTableColumn(*table, *link, &there)
                    || !m_builder.indexExists(schema, LinkRules::documentTableColumn(*table, *link->field) + QStringLiteral("_none"), &indexed))
                    return false;
                if (!there)
                    statements << addDocumentTableColumnSql(*table, *link);
                if (!indexed)
                    statements << documentTableStraysIndex(*table, *link->field, true);
                // Rows written before the column was there, or while the database kept no
                // trigger, get theirs through the trigger (a value it finds changed).
                tableFills << QStringLiteral("UPDATE %1 SET %2 = '' WHERE %2 IS NULL AND %3 <> ''").arg(linkTableSql(*table), kept, column);
                added = added || !there;
            }
            QString holds;
            for (const MetaObject *target : rules.uuidTargetsOf(*link)) {
                const QString found = kept.isEmpty() ? QString()
                                                     : QStringLiteral("        IF held THEN\n          NEW.%1 := %2;\n        END IF;\n")
                                                           .arg(kept, sqlLiteral(target->storedName));
                holds += QStringLiteral("      IF NOT held THEN\n        PERFORM 1 FROM %1 WHERE %2 = named FOR KEY SHARE;\n"
                                        "        held := FOUND;\n%3      END IF;\n")
                             .arg(linkTableSql(*target), linkColumnSql(*target->field(target->uuidField())), found);
            }
            // A UUID spelt otherwise (the build's own rewrite into its one form) names the same
            // record as before; a text that only begins with it names none. A row whose field
            // stays keeps its table unless the write set the column.
            const QString keep = kept.isEmpty() ? QStringLiteral("true")
                                                : QStringLiteral("NEW.%1 IS NOT DISTINCT FROM OLD.%1").arg(kept);
            const QString clear = kept.isEmpty() ? QString() : QStringLiteral("    NEW.%1 := NULL;\n").arg(kept);
            checks += QStringLiteral("  named := NEW.%1;\n  checked := true;\n  kept := false;\n  IF TG_OP = 'UPDATE' THEN\n"
                                     "    IF named IS NOT DISTINCT FROM OLD.%1 OR (%6 AND %5 = %4) THEN\n"
                                     "      checked := false;\n      kept := %7;\n    END IF;\n"
                                     "  END IF;\n  IF NOT kept THEN\n%8"
                                     "    IF named IS NOT NULL AND named <> '' THEN\n      held := false;\n%2"
                                     // A UUID spelt otherwise names the record its one form
                                     // names (another program's insert as much as its update):
                                     // it is stored in that form below.
                                     "      IF NOT held AND %6 AND %5 <> named THEN\n        named := %5;\n%2      END IF;\n"
                                     "      IF NOT held AND checked THEN\n        RAISE EXCEPTION USING ERRCODE = 'foreign_key_violation', "
                                     "MESSAGE = %3;\n      END IF;\n    END IF;\n  END IF;\n"
                                     // The link is kept in the one form its records' UUIDs are
                                     // kept in, whoever wrote it otherwise: the refusal of a
                                     // deletion finds a reminder by that form or by its record's
                                     // own spelling. A link that spells a record's UUID as the
                                     // record keeps it (another program's respelling, until the
                                     // next start) stays so: the rules and the look-ups find the
                                     // record by it.
                                     "  IF %6 AND %5 <> NEW.%1 THEN\n    IF %9 THEN\n      NEW.%1 := %5;\n    END IF;\n  END IF;\n")
                          .arg(column, holds,
                               sqlLiteral(missingRecordRaise(*link)),
                               SchemaBuilder::uuidInOneForm(QStringLiteral("OLD.") + column, true),
                               SchemaBuilder::uuidInOneForm(QStringLiteral("NEW.") + column, true),
                               SchemaBuilder::isUuidSpelling(QStringLiteral("NEW.") + column, true), keep, clear,
                               namesNoUuidRecord(rules, *link, QStringLiteral("NEW.") + column, true));
        }
        // The register's rows are kept in the one form too, whoever wrote them otherwise: the
        // rules compare a row's UUID with the record's as it is stored, and a record no row named
        // so would be seen by everyone. A row that spells a record's UUID as the record keeps it
        // (another program's respelling, until the next start) stays so.
        for (const Link *link : registerLinks) {
            const QString column = linkColumnSql(*link->field);
            columns << column;
            checks += QStringLiteral("  IF %2 AND %3 <> NEW.%1 THEN\n    IF %4 THEN\n      NEW.%1 := %3;\n    END IF;\n  END IF;\n")
                          .arg(column, SchemaBuilder::isUuidSpelling(QStringLiteral("NEW.") + column, true),
                               SchemaBuilder::uuidInOneForm(QStringLiteral("NEW.") + column, true),
                               namesNoUuidRecord(rules, *link, QStringLiteral("NEW.") + column, true));
        }
        Wanted w;
        w.links = links;
        w.fills = tableFills;
        w.added = added;
        w.function = reminderWriteStem + shortDigest(schema + QLatin1Char('.') + table->storedName, 6);
        w.body = QStringLiteral("\nDECLARE\n  named text;\n  held boolean;\n  checked boolean;\n  kept boolean;\nBEGIN\n%1"
                                "  RETURN NEW;\nEND\n").arg(checks);
        const QString columnList = columns.join(QStringLiteral(", "));
        w.trigger = reminderWriteStem + shortDigest(schema + QLatin1Char('.') + table->storedName + QLatin1Char('.') + columnList, 6);
        w.create = QStringLiteral("CREATE TRIGGER %1 BEFORE INSERT OR UPDATE OF %2 ON %3 FOR EACH ROW EXECUTE FUNCTION %4()")
                       .arg(w.trigger, columnList, linkTableSql(*table), StoredNames::qualified(schema, w.function));
        wanted << w;
    }
    QHash<QString, QString> present; // trigger, its table
    if (!postgresTriggers(schema, QStringLiteral("vn\\_lk\\_names\\_%"), &present))
        return false;
    QSet<QString> wantedTriggers, known;
    for (const Wanted &w : qAsConst(wanted))
        wantedTriggers.insert(w.trigger);
    for (const MetaObject *table : schemaTables(m_helper, schema))
        known.insert(table->storedName);
    for (auto it = present.cbegin(); it != present.cend(); ++it)
        if (!wantedTriggers.contains(it.key()) && known.contains(it.value()))
            statements << QStringLiteral("DROP TRIGGER %1 ON %2").arg(it.key(), StoredNames::qualified(schema, it.value()));
    for (const Wanted &w : qAsConst(wanted)) {
        bool current = false;
        if (!postgresFunctionCurrent(schema, w.function, w.body, &current))
            return false;
        const QString function = StoredNames::qualified(schema, w.function);
        if (!current)
            statements << QStringLiteral("CREATE OR REPLACE FUNCTION %1() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER "
                                         "SET search_path = pg_catalog, pg_temp AS $vn$%2$vn$").arg(function, w.body)
                       << QStringLiteral("REVOKE ALL ON FUNCTION %1() FROM PUBLIC").arg(function);
        if (!present.contains(w.trigger) || w.added)
            fills << w.fills;
        if (!present.contains(w.trigger)) {
            statements << w.create;
            // Made now: the reminders an earlier release left naming a record gone are told.
            for (const Link *link : w.links) {
                qlonglong rows = 0;
                if (!countStrays(link->name, &rows))
                    return false;
                noteStrays(link->name, rows);
            }
        }
    }
    return true;
}

bool LinkSchema::moveIdentitiesPastKnownKeys(const QString &schema)
{
    for (const MetaObject *table : schemaTables(m_helper, schema)) {
        QSqlQuery query(m_db);
        if (!query.exec(QStringLiteral("SELECT pg_catalog.pg_get_serial_sequence(%1, %2)")
                            .arg(sqlLiteral(linkTableSql(*table)), sqlLiteral(linkKeyOf(*table)->storedName)))
            || !query.next())
            return m_builder.fail(QStringLiteral("the key's sequence of %1 not found: %2").arg(table->alias, query.lastError().text()));
        const QString sequence = query.value(0).toString();
        if (sequence.isEmpty())
            continue;
        qlonglong highest = 0, last = 0;
        if (!highestKnownKey(*table, false, &highest))
            return false;
        QSqlQuery state(m_db);
        if (!state.exec(QStringLiteral("SELECT CASE WHEN is_called THEN last_value ELSE last_value - 1 END FROM %1")
                            .arg(sequence))
            || !state.next())
            return m_builder.fail(QStringLiteral("the key's sequence of %1 not read: %2").arg(table->alias, state.lastError().text()));
        last = state.value(0).toLongLong();
        if (highest <= last)
            continue;
        if (!m_builder.run(QStringLiteral("SELECT pg_catalog.setval(%1, %2, true)").arg(sqlLiteral(sequence)).arg(highest)))
            return false;
    }
    return true;
}
