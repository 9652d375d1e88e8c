// Creates and extends the database tables that the metadata describes, on SQLite (schemas as
// attached files) and PostgreSQL. Running it again on a built database changes nothing.
#ifndef SCHEMABUILDER_H
#define SCHEMABUILDER_H

#include <QList>
#include <QHash>
#include <QPair>
#include <QSqlDatabase>
#include <QStringList>

class ObjectHelper;
class QSqlQuery;
struct MetaField;
struct MetaObject;

class SchemaBuilder
{
public:
    SchemaBuilder(const ObjectHelper &helper, const QSqlDatabase &db);

    // Creates missing schemas (PostgreSQL), tables, columns, indexes, the rights change counters
    // with their triggers and the rules that keep links and keys (LinkSchema), then brings every
    // stored UUID of a record to the one form the system keeps them in. On SQLite the schemas
    // must be attached already. Stops at the first failing statement, but for the link rules and
    // the UUIDs: a rule that cannot be made now, or a table whose values cannot be rewritten (a
    // role that may not change it), is named in the warnings, and the next build tries again.
    // A table another session holds past the lock limit stops the build at once, whatever the
    // step (each further step would wait as long): errorString() then names the table and who
    // holds it, and heldTable() tells it was so.
    bool build();
    bool heldTable() const { return !m_held.isEmpty(); }
    // The statements the last build ran: empty when the database was already up to date.
    QStringList statements() const { return m_statements; }
    // What the last build left undone while it went on (also logged): a unique index that the
    // stored rows do not allow yet, UUIDs of a table not brought to their form.
    QStringList warnings() const { return m_warnings; }
    // Rows that name a record that is not stored, by link (table, field and the table they
    // name, by alias).
    struct StrayLink {
        QString table;
        QString field;
        QString target;
        qlonglong rows = 0;
    };
    // The rows the last build found naming a record that is not stored (also among the
    // warnings), by link.
    QList<StrayLink> strayLinks() const { return m_strays; }
    // Values of a field whose value is one record's own (MetaObject::ownValueFields) that
    // stored records share, so that the field's unique index waits (by alias): the first few
    // values with how many records hold each, and how many values are shared in all.
    struct SharedValues {
        QString table;
        QString field;
        QList<QPair<QString, qlonglong>> first;
        int values = 0;
    };
    // What the last build found shared (also among the warnings), by field.
    QList<SharedValues> sharedValues() const { return m_shared; }
    QString errorString() const { return m_error; }

    bool isPostgres() const;
    // The column type of a field on this database.
    QString columnType(const MetaField &field, bool key) const;
    // Index name of a column: short, stable and unique per table and column.
    static QString indexName(const MetaObject &object, const MetaField &field);
    // The expression of the one form the build brings a UUID held in the column to (another
    // text gives NULL on PostgreSQL, and no UUID on SQLite).
    static QString uuidInOneForm(const QString &column, bool postgres);
    // Whether the column holds a UUID in some spelling and nothing else (the texts whose one
    // form names the same record as the text itself).
    static QString isUuidSpelling(const QString &column, bool postgres);
    // The unique index of a field whose value is one record's own (MetaObject::ownValueFields).
    static QString uniqueIndexName(const MetaObject &object, const MetaField &field);
    // The partial index of the rows whose field holds a UUID not in its one form yet, named for
    // the condition that picks them on this database.
    QString spellingIndexName(const MetaObject &object, const MetaField &field) const;

private:
    friend class LinkSchema;
    bool run(const QString &sql);
    // Whether the statement failed waiting for a table another session holds; m_held then says
    // so for the user.
    bool heldElsewhere(const QSqlQuery &query, const QString &sql);
    bool fail(const QString &message);
    // Named in the warnings, and logged unless the build is quiet (a try whose failure is not told).
    void warn(const QString &warning);
    // PostgreSQL, first in a transaction: waits for the turn of that work on the schema (two
    // programs starting at once do it one after the other, the second finding what the first
    // made), its statements reading what was committed before each of them. False with the
    // server's reason in *why.
    bool takeTurn(const QString &work, const QString &schema, QString *why);
    bool ensureSchema(const QString &schema);
    bool existingColumns(const MetaObject &object, QStringList *columns);
    bool indexExists(const QString &schema, const QString &name, bool *exists);
    // Whether the look-up gives a row.
    bool found(const QString &sql, const QStringList &values, bool *exists);
    bool buildTable(const MetaObject &object);
    // Runs the statement that makes the index name of the object's table. On PostgreSQL only the
    // table's owner may: a role that is not (a user's start) leaves it to the owner's next build
    // (the set-up), told in the warnings, and the build goes on.
    bool makeIndex(const MetaObject &object, const QString &name, const QString &sql);
    // A unique index of the field where it holds a non-empty text, unless stored records share one
    // (then named in the warnings and sharedValues()).
    bool buildUniqueIdentifier(const MetaObject &object, const MetaField &field);
    // Rewrites the UUIDs of records stored in another spelling (capitals, braces, blanks around)
    // in the one form: lower case, no braces, the blanks UuidText names trimmed, as
    // UuidText::canonical() gives it. A text that is no UUID is left as it is. A table with
    // nothing to rewrite costs a look into an empty index, whatever the table's statistics say.
    bool canonicalUuids(const MetaObject &object);
    // The start of the names of a column's spelling indexes, whatever their condition; the
    // whole name an earlier release gave its one index.
    static QString spellingIndexStem(const MetaObject &object, const MetaField &field);
    // The spelling indexes of the column there are, this condition's and earlier ones' (of the
    // schema's as this build found them).
    bool spellingIndexes(const MetaObject &object, const MetaField &field, QStringList *names);
    static QString spellingIndexName(const MetaObject &object, const MetaField &field, const QString &condition);
    // PostgreSQL: plans the session's statements with indexes alone (sequential scans priced
    // out) or as the planner likes again.
    bool planWithIndexes(bool indexesOnly);
    // The rights change counter of a schema and the triggers that raise it on the counted
    // tables of that schema (RightsChanges).
    bool buildRightsCounter(const QString &schema);
    // PostgreSQL's triggers and the function they run, brought to their present form where the
    // role may (else named in the warnings).
    bool buildPostgresCounting(const QString &schema, const QList<const MetaObject *> &counted);
    static QString rightsTriggerStem(const QString &schema, const MetaObject &table);

    const ObjectHelper &m_helper;
    QSqlDatabase m_db;
    QStringList m_statements;
    QStringList m_warnings;
    QList<StrayLink> m_strays;
    QList<SharedValues> m_shared;
    QString m_error;
    // Why the build stopped at a table another session holds; empty when it did not.
    QString m_held;
    bool m_indexesOnly = false;
    // A failure and warnings not logged: told only once the try is kept (the build in its turn
    // gives its own).
    bool m_quiet = false;
    // By schema, the names of its spelling indexes.
    QHash<QString, QStringList> m_spellingIndexes;
};

#endif
