// The description of one metabase object: a table of any kind or a procedure.
#ifndef METAOBJECT_H
#define METAOBJECT_H

#include <QList>
#include <QString>
#include <QStringList>

#include "metafield.h"

struct MetaObject
{
    quint64 id = 0;
    QString type;              // "dict_table", "part_table", "procedure" …
    QString alias;
    QString caption;
    QString description;
    QString schema;            // database schema of a table ("s_content")
    QString storedName;        // table name in the database
    quint64 ownerId = 0;       // the owning table of a part table
    QString displayField;      // field shown for a record (link texts, captions)
    QString treeField;         // link to the parent record in a tree table
    QString image;
    QList<MetaField> fields;   // in table order; the framework's fields first

    bool isValid() const { return id != 0; }
    bool isTable() const;
    const MetaField *field(const QString &alias) const;
    // The stored names of its fields: its table's columns, in table order.
    QStringList storedColumns() const;
    // The field that holds the record id ("Код").
    QString keyField() const;
    QString uuidField() const;
    // Whether the field holds the UUID of a record, which the system keeps in one form (lower
    // case, no braces): the record's own, a text field the record follows, or one marked so.
    bool holdsRecordUuid(const MetaField &field) const;
    // The fields whose value is one record's own: no two records of the table hold the same one
    // (the database keeps a unique index of each, SchemaBuilder), so a copy of a record leaves
    // them out. A dictionary's register identifier, "Ууидгезо", is one, and so is a user's
    // "Логин".
    QList<const MetaField *> ownValueFields() const;
};

#endif
