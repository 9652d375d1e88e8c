// The schema builder's part that makes the database keep the links LinkRules names and give no
// key twice, on PostgreSQL and on SQLite (schemas as attached files).
// - Links: PostgreSQL foreign keys from every link field to its table's key (a deletion takes a
//   part table's rows and a contract's access rows along), and a trigger on every table a reminder
//   may name that refuses the deletion of a record a reminder names, and one on the reminders
//   that refuses a reminder naming a record not stored; SQLite the same as triggers
//   inside each file. Rows that already name a record that is not stored stay as they are and
//   are reported (PostgreSQL keeps such a foreign key "NOT VALID" until they are gone; SQLite
//   counts a link's rows until they are found clean once); new writes are refused all the same.
// - Keys: a key once given is never given again. PostgreSQL's identities only go forward; SQLite
//   gives the key after the highest stored one unless the key is AUTOINCREMENT, so a table of an
//   earlier release is made again with it. Either way, when that happens first, the next key is
//   moved past every key the database still knows: the table's own, and those its links and
//   other rows still name (rows of records deleted since).
#ifndef LINKSCHEMA_H
#define LINKSCHEMA_H

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include "linkrules.h"
#include "schemabuilder.h"

class ObjectHelper;
struct MetaObject;

class LinkSchema
{
public:
    // Runs its statements through the builder, and tells it what it ran, found and left undone.
    explicit LinkSchema(SchemaBuilder &builder);

    // SQLite, inside the schema's transaction before the tables are extended: the tables of an
    // earlier release made again with an AUTOINCREMENT key, their rows, keys and columns kept
    // (their indexes and triggers are made again by the build). False, with the reason in
    // the builder's errorString(), when one cannot be.
    bool makeKeysAutoincrement(const QString &schema);
    // The rules of the links whose rows lie in the schema (and of the records in it that others
    // name), brought to their present form where the role may change them; the rows that name no
    // stored record counted and reported. Run in a transaction of its own after every schema's
    // tables are built. False, with the reason in the builder's errorString(), when a statement failed.
    bool build(const QString &schema);

private:
    // One number the statement gives; false when it failed.
    bool number(const QString &sql, const QVector<QVariant> &binds, qlonglong *value);
    bool buildPostgres(const QString &schema);
    bool buildSqlite(const QString &schema);
    bool postgresNamedRefusal(const QString &schema, bool mayChange);
    // PostgreSQL: the statements that bring the reminders' tables' write checks to their present
    // form, added to the list.
    bool postgresReminderWrites(const QString &schema, QStringList &statements, QStringList &fills);
    // The column beside a reminder's document field that keeps its record's table
    // (LinkRules::documentTableColumn): whether the table has it, and the statement adding it.
    bool hasDocumentTableColumn(const MetaObject &table, const LinkRules::Link &link, bool *exists);
    QString addDocumentTableColumnSql(const MetaObject &table, const LinkRules::Link &link) const;
    // The reminders whose column names no table while they name a record, worked out again:
    // looked for among every reminder without a table when `everyRow` (the build made triggers
    // now, and rows may have been written while the database kept none), or when an earlier
    // start left some to a later one (PostgreSQL); otherwise the triggers keep the column and
    // nothing is read.
    bool renewStrayDocumentTables(const QString &schema, bool everyRow);
    // PostgreSQL: whether an earlier start left reminders of the link whose table is not yet
    // known (the mark stays until a start found none left), and the mark set or cleared.
    bool renewalPending(const QString &schema, const QString &linkName, bool *pending);
    bool markRenewal(const QString &schema, const QString &linkName, bool pending);
    // Whether the schema's function of that name has the body and settings given (SECURITY
    // DEFINER, its search path pinned); false when the look-up failed.
    bool postgresFunctionCurrent(const QString &schema, const QString &function, const QString &body, bool *current);
    // The schema's triggers whose names are LIKE the pattern, with their tables.
    bool postgresTriggers(const QString &schema, const QString &like, QHash<QString, QString> *present);
    // The rows of the link's table that name no stored record. `tablesKept`: the reminders'
    // document tables are known for every row (renewStrayDocumentTables ran), and those naming
    // none are counted through the small index of rows without a table.
    bool countStrays(const QString &linkName, qlonglong *rows, bool tablesKept = false);
    void noteStrays(const QString &linkName, qlonglong rows);
    // The highest key the database knows of the table: its own, and those named by its links'
    // rows and by the other fields that name its records.
    bool highestKnownKey(const MetaObject &table, bool columnsMayLack, qlonglong *key);
    // PostgreSQL: the tables' identities moved past every key the database knows of them.
    bool moveIdentitiesPastKnownKeys(const QString &schema);

    // The builder's warnings, with a log line.
    void warn(const QString &warning);
    // The name the record-access register knows the table by, as the access rules name it.
    QString registerName(const MetaObject &table) const;

    SchemaBuilder &m_builder;
    const ObjectHelper &m_helper;
    QSqlDatabase m_db;
};

#endif
