// The description of one field of a metabase object, as the metadata file gives it.
#ifndef METAFIELD_H
#define METAFIELD_H

#include <QString>
#include <QStringList>
#include <QVariant>

struct MetaField
{
    quint64 id = 0;            // metabase id of the field itself
    quint64 objectId = 0;      // the object that owns the field
    QString kind;              // "table_field", "table_field_code", "part_table_field_link" …
    QString alias;
    QString caption;
    QString description;
    QString type;              // a field type text of FieldConstants ("string", "link" …)
    QString linkTarget;        // alias of the linked table, for link types
    QString displayField;      // field of the linked table shown for a link
    QString storedName;        // column name in the database
    QString view;              // a field view of FieldConstants
    QStringList values;        // the choices of a "list" field
    QVariant defaultValue;
    bool system = false;       // filled by the framework (key, UUID, owner link, audit fields)
    bool required = false;     // a card is not saved while it is empty
    // What the field means for who sees the record: "follows" (the record is seen with the
    // record this field names: by its key for a link, by its UUID for a text field), "owner" (a
    // link to the organisation the record belongs to), "holds" (a link to a record that belongs
    // to this one, as a stored file to the row of its united form: that record is seen with the
    // rows that hold it), "reader" (a link to a user who sees the record besides); empty for
    // anything else.
    QString access;
    // The field holds the UUID of a record as text (a reminder's row, the record the
    // record-access register names): kept in one form, as MetaObject::holdsRecordUuid() says.
    bool recordUuid = false;

    bool isValid() const { return id != 0; }
    bool isLink() const;
};

#endif
