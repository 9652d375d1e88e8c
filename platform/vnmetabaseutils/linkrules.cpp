/*
 * Builds, once for a metadata helper, the list of links between stored tables and the database's
 * name for each. A link field whose target is a stored table with a key becomes a key link, and a
 * string field marked as a record UUID or with "follows" access becomes a UUID link with no
 * target. Each link is given a deletion rule. The schema code asks the finished lists which links
 * reach a table. A database error is read back to the link whose name it carries, and from that
 * link comes the text the user reads.
 */
#include "linkrules.h"

#include <algorithm>
#include <memory>

#include <QCryptographicHash>
#include <QRegularExpression>

#include "fieldconstants.h"
#include "metabaseconstants.h"
#include "metadatacache.h"
#include "objecthelper.h"

namespace {

// The register of organisations' access to records: its rows name a record of any table by
// UUID and mean nothing without it, so a deletion takes them along.
const QString accessRegisterAlias = QStringLiteral("ДоступОрганизацийКЗаписям");

// The rows that give organisations and groups access to one contract mean nothing without it: a
// contract's deletion takes them along.
struct FieldName {
    const char *table;
    const char *field;
};
// Pairs are matched by table and field alias exactly; any link listed here is deleted with the
// contract it names instead of refusing that deletion.
const FieldName goWithTheirRecord[] = {{"ДоступОрганизацийКДоговорам", "Контракт"}, {"ДоступГруппКДоговорам", "Контракт"}};

// A user's own option values name her by key in a plain number field.
const FieldName userKeys[] = {{"options", "Пользователь"}};
const QString linkedUsersAlias = QStringLiteral("Пользователи");

bool goesWithRecord(const MetaObject &table, const MetaField &field)
{
    // Every part table's link to its owner cascades, whatever the lists say.
    if (field.kind == MetabaseConstants::partTableFieldLink)
        return true;
    for (const FieldName &f : goWithTheirRecord)
        if (table.alias == QString::fromUtf8(f.table) && field.alias == QString::fromUtf8(f.field))
            return true;
    return false;
}

// A record of the table may be a reminder's document or row.
bool namedByUuid(const MetaObject &table)
{
    // A UUID link can only name records of these tables, so a table without a UUID field is never
    // a target even when it is a dictionary.
    return (table.type == MetabaseConstants::dictTable || table.type == MetabaseConstants::partTable)
        && table.field(table.uuidField());
}

QString captionOf(const MetaObject *table)
{
    // Null gives an empty text, and an empty caption falls back to the alias.
    return !table ? QString() : table->caption.isEmpty() ? table->alias : table->caption;
}

QString captionOf(const MetaField *field)
{
    return !field ? QString() : field->caption.isEmpty() ? field->alias : field->caption;
}

} // namespace

const LinkRules &LinkRules::of(const ObjectHelper &helper)
{
    // Keyed by the helper's address: a later call with the same helper finds the rules already
    // built and returns them without reading the metadata again.
    static MetadataCache<const ObjectHelper *, std::shared_ptr<LinkRules>> kept(8);
    if (const std::shared_ptr<LinkRules> *found = kept.find(&helper))
        return **found;
    return *kept.insert(&helper, std::make_shared<LinkRules>(helper));
}

LinkRules::LinkRules(const ObjectHelper &helper)
{
    QList<const MetaObject *> tables;
    for (const MetaObject *o : helper.metaObjects())
        if (o->isTable() && !o->storedName.isEmpty())
            tables << o;
    // Ordered by id so the links, and thus the first match byName finds, do not depend on the
    // order metaObjects() returns.
    std::sort(tables.begin(), tables.end(), [](const MetaObject *a, const MetaObject *b) { return a->id < b->id; });
    for (const MetaObject *table : qAsConst(tables)) {
        if (namedByUuid(*table))
            m_uuidNamed << table;
        for (const MetaField &f : table->fields) {
            Link link;
            link.table = table;
            link.field = &f;
            link.name = nameOf(*table, f);
            if (f.isLink()) {
                const MetaObject *target = helper.metaObjectByAlias(f.linkTarget);
                // A link whose target is not a stored table with a key gets no Link at all, so no
                // rule is made or named for it.
                if (!target || !target->isTable() || target->storedName.isEmpty() || !target->field(target->keyField()))
                    continue;
                link.target = target;
                link.onDelete = goesWithRecord(*table, f) ? OnDelete::Cascade : OnDelete::Refuse;
                m_links << link;
            } else if (f.type == FieldConstants::fieldTypeString && f.alias != table->uuidField()
                       && (f.recordUuid || f.access == QLatin1String("follows"))) {
                link.kind = Kind::Uuid;
                // Only the access register's rows go with their record; any other reminder refuses
                // the deletion.
                link.onDelete = table->alias == accessRegisterAlias ? OnDelete::Cascade : OnDelete::Refuse;
                m_links << link;
            }
        }
    }
    const MetaObject *users = helper.metaObjectByAlias(linkedUsersAlias);
    for (const FieldName &name : userKeys) {
        const MetaObject *table = helper.metaObjectByAlias(QString::fromUtf8(name.table));
        const MetaField *field = table ? table->field(QString::fromUtf8(name.field)) : nullptr;
        // Nothing is recorded unless both the field and a users table exist.
        if (field && users && users->isTable())
            m_keyNames << KeyName{table, field, users};
    }
}

QList<const LinkRules::Link *> LinkRules::keyLinksTo(const MetaObject &target) const
{
    QList<const Link *> found;
    for (const Link &link : m_links)
        if (link.kind == Kind::Key && link.target == &target)
            found << &link;
    return found;
}

QList<const LinkRules::Link *> LinkRules::uuidLinksTo(const MetaObject &target) const
{
    QList<const Link *> found;
    // A table without a stored UUID field is never named by UUID, so no UUID link reaches it.
    if (!namedByUuid(target))
        return found;
    for (const Link &link : m_links)
        if (link.kind == Kind::Uuid && link.table != &target && link.table->schema == target.schema)
            found << &link;
    return found;
}

QList<const MetaObject *> LinkRules::uuidTargetsOf(const Link &link) const
{
    QList<const MetaObject *> found;
    if (link.kind != Kind::Uuid)
        return found;
    // A reminder may be about another reminder (its deletion leaves such a link).
    for (const MetaObject *table : m_uuidNamed)
        if (table->schema == link.table->schema)
            found << table;
    return found;
}

const LinkRules::Link *LinkRules::byName(const QString &name) const
{
    for (const Link &link : m_links)
        if (link.name == name)
            return &link;
    return nullptr;
}

bool LinkRules::keepsDocumentTable(const Link &link) const
{
    // All four must hold: a UUID link, refusing deletion, on a "follows" field, with at least one
    // table it may name.
    return link.kind == Kind::Uuid && link.onDelete == OnDelete::Refuse && link.field->access == QLatin1String("follows")
        && !uuidTargetsOf(link).isEmpty();
}

QString LinkRules::documentTableColumn(const MetaObject &table, const MetaField &field)
{
    return nameOf(table, field) + QStringLiteral("_table");
}

bool LinkRules::keptByDatabase(const Link &link, bool sqlite)
{
    // UUID links short-circuit before link.target is read, which matters because their target is
    // null.
    return !sqlite || link.kind == Kind::Uuid || link.table->schema == link.target->schema;
}

QString LinkRules::namePrefix()
{
    return QStringLiteral("vn_lk_");
}

QString LinkRules::nameOf(const MetaObject &table, const MetaField &field)
{
    // Built from stored names, so renaming a table or column gives the rule another name. SHA-1 of
    // "schema.table.field", first 6 bytes as hex: "vn_lk_" plus 12 digits, 18 characters.
    const QByteArray digest = QCryptographicHash::hash(
        (table.schema + QLatin1Char('.') + table.storedName + QLatin1Char('.') + field.storedName).toUtf8(),
        QCryptographicHash::Sha1);
    return namePrefix() + QString::fromLatin1(digest.left(6).toHex());
}

QString LinkRules::missingWord()
{
    return QStringLiteral("missing");
}

QString LinkRules::heldWord()
{
    return QStringLiteral("held");
}

LinkRules::Refusal LinkRules::refusal(const QString &error) const
{
    Refusal r;
    static const QRegularExpression ruleName(QStringLiteral("vn_lk_[0-9a-f]{12}"));
    const QRegularExpressionMatch named = ruleName.match(error);
    // Neither a rule name in the text nor a known link: the Refusal comes back with a null link,
    // deleting false and key 0.
    if (!named.hasMatch() || !(r.link = byName(named.captured())))
        return r;
    // Trigger texts put the word right after the name, e.g. "vn_lk_<12 hex> missing: ..." gives
    // deleting false.
    const QString after = error.mid(named.capturedEnd()).trimmed();
    if (after.startsWith(missingWord())) {
        r.deleting = false;
    } else if (after.startsWith(heldWord())) {
        r.deleting = true;
    } else {
        // A foreign key's error: its first line names the table the statement wrote and the
        // constraint, and, when the statement deleted a record others name, the table whose rows
        // name it (whatever the language of the server's messages).
        static const QRegularExpression quotedName(QStringLiteral("\"[^\"]*\""));
        int quoted = 0;
        auto names = quotedName.globalMatch(error.section(QLatin1Char('\n'), 0, 0));
        while (names.hasNext()) {
            names.next();
            ++quoted;
        }
        // A refused insert quotes two names (table and constraint) and is read as a write. A
        // refused delete also quotes the table holding the rows, three names, and is read as a
        // deletion.
        r.deleting = quoted >= 3;
    }
    static const QRegularExpression keyValue(QStringLiteral("\\)=\\((\\d+)\\)"));
    const QRegularExpressionMatch key = keyValue.match(error);
    // Only digits match: a detail such as "(Контракт)=(42)" gives 42, while a UUID or text key
    // leaves 0.
    if (key.hasMatch())
        r.key = key.captured(1).toULongLong();
    return r;
}

QString LinkRules::missingText(const Link &link, quint64 key)
{
    // A reminder names its record by UUID, in whichever table: the field and its table say which.
    if (link.kind == Kind::Uuid)
        return QStringLiteral("Нет записи, которую называет поле \"%1\" таблицы \"%2\": её удалили. Выберите другую "
                              "запись.")
            .arg(captionOf(link.field), captionOf(link.table));
    const QString table = captionOf(link.target);
    // A part table's row belongs to its record, so there is no other record to pick and the text
    // asks for none.
    if (link.field->kind == MetabaseConstants::partTableFieldLink)
        return key ? QStringLiteral("Нет записи с кодом %1 таблицы \"%2\": её удалили.").arg(key).arg(table)
                   : QStringLiteral("Нет записи таблицы \"%1\", к которой относится строка: её удалили.").arg(table);
    // Key 0 is taken as unknown, so the text names the table and field without a code.
    return key ? QStringLiteral("Нет записи с кодом %1 таблицы \"%2\" (поле \"%3\"): её удалили. Выберите другую запись.")
                     .arg(key)
                     .arg(table, captionOf(link.field))
               : QStringLiteral("Нет записи таблицы \"%1\", которую называет поле \"%2\": её удалили. Выберите другую "
                                "запись.")
                     .arg(table, captionOf(link.field));
}
