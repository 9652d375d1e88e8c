// The links between stored records that the database keeps itself, as the metadata gives them:
// a row's link field names a record of another table by its key, and a reminder names a record
// of any table by its UUID. Of a write naming a record and that record's deletion, at the same
// moment or one after the other, the database refuses one; this says which link a refusal names.
// - A key link (every link field, the framework's own included): a write of a row whose link
//   names no stored record is refused, and so is the deletion of a record a row names, but for
//   the rows that go with their record (a part table's rows, a contract's access rows), which its
//   deletion deletes. PostgreSQL keeps them as foreign keys, SQLite as triggers inside the file
//   (a link to a table of another file, a saved query's author, is the record layer's to check).
// - A UUID link (a reminder's document and row): the deletion of a record a reminder names is
//   refused, and so is a reminder's write naming a record that no table it may name holds (the
//   named record held until the write commits). Reminders stored earlier that name a record gone
//   stay, and their list says so. The record-access register's rows go with their record instead.
// Rows stored before the database kept a link (a database of an earlier release) stay as they are
// and are reported; the database refuses new ones (see SchemaBuilder).
#ifndef LINKRULES_H
#define LINKRULES_H

#include <QList>
#include <QString>

class ObjectHelper;
struct MetaField;
struct MetaObject;

class LinkRules
{
public:
    enum class Kind { Key, Uuid };
    // What the deletion of the named record does with a row that names it.
    enum class OnDelete { Refuse, Cascade };
    struct Link {
        const MetaObject *table = nullptr;   // the table whose rows name a record
        const MetaField *field = nullptr;
        const MetaObject *target = nullptr;  // a key link's table; null for a UUID link (any table)
        Kind kind = Kind::Key;
        OnDelete onDelete = OnDelete::Refuse;
        QString name;                        // the database's name of the rule
    };

    // The rules of the helper's metadata, made once for it and kept while it stays the same.
    static const LinkRules &of(const ObjectHelper &helper);
    explicit LinkRules(const ObjectHelper &helper);

    const QList<Link> &links() const { return m_links; }
    // The key links that name records of that table.
    QList<const Link *> keyLinksTo(const MetaObject &target) const;
    // The UUID links whose deletion rule holds for the records of that table (a document or a
    // row of one).
    QList<const Link *> uuidLinksTo(const MetaObject &target) const;
    // The tables a UUID link may name a record of, its own among them (none for a key link).
    QList<const MetaObject *> uuidTargetsOf(const Link &link) const;
    const Link *byName(const QString &name) const;
    // A reminder's document field (a UUID link of a "follows" field) has a column beside it in
    // which the database keeps the stored name of the table that holds the record the field
    // names, set at every write of the row, whatever the writer put there: NULL when the field
    // names none or none that is stored. The access rules ask that one table's rule of a row.
    bool keepsDocumentTable(const Link &link) const;
    // That column's name for the field of the table.
    static QString documentTableColumn(const MetaObject &table, const MetaField &field);
    // Whether the database itself keeps the link: SQLite's triggers reach only the tables of
    // their own file.
    static bool keptByDatabase(const Link &link, bool sqlite);
    // The fields outside the links that name a record by its key (a user's own option values):
    // a key they name is not given to a new record either.
    struct KeyName {
        const MetaObject *table = nullptr;
        const MetaField *field = nullptr;
        const MetaObject *target = nullptr;
    };
    const QList<KeyName> &keyNames() const { return m_keyNames; }

    // The rule's name: "vn_lk_" and 12 hex digits of a hash of the table and the field.
    static QString nameOf(const MetaObject &table, const MetaField &field);
    static QString namePrefix();
    // The words the database's own refusals carry after the rule's name (our triggers' texts).
    static QString missingWord();
    static QString heldWord();

    // Which link a database's refusal of a statement names (a foreign key's error, or one of the
    // rules' triggers), and whether the statement deleted the named record (else it wrote a row
    // naming a missing one); the key its text gives, 0 when it gives none. No link when the error
    // is none of these.
    struct Refusal {
        const Link *link = nullptr;
        bool deleting = false;
        quint64 key = 0;
    };
    Refusal refusal(const QString &error) const;
    // What the user reads of a write refused for naming a record that is not stored (key 0: not
    // known).
    static QString missingText(const Link &link, quint64 key);

private:
    QList<Link> m_links;
    QList<KeyName> m_keyNames;
    QList<const MetaObject *> m_uuidNamed;
};

#endif
