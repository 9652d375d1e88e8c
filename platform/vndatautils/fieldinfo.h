// The description of one field of a metabase object, with a value: what records, editors and
// filters pass around. A value type; callers copy it, set its value and hand the copy on.
#ifndef FIELDINFO_H
#define FIELDINFO_H

#include "fieldquery.h"
#include "fieldtype.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>

class FieldsHelper;

class FieldInfo
{
public:
    FieldInfo() = default;
    // Field-and-value entries: (name, value, alias, caption); the alias is the name when empty.
    FieldInfo(const QString &name, const QVariant &value, const QString &alias, const QString &caption);
    // The full description, every member in the order of the member list below.
    FieldInfo(const QString &name, const QString &alias, const QString &objectAlias,
              const QString &objectTypeAlias, const QString &tableName, const QString &columnName,
              const QString &caption, const QString &description, const FieldType &type,
              const FieldQuery &query, const QList<FieldInfo> &children, const QStringList &listValues,
              const QStringList &filters, bool visible, bool editable, const QVariant &value,
              const QVariant &secondValue, const QString &inputRule, bool required, bool unique,
              const QString &fieldView, const QString &defaultText, const QString &groupAlias,
              quint64 id, bool isKey, bool isSystem, bool multiLine, int size,
              const QString &linkObjectAlias, const QString &linkObjectTypeAlias,
              const QString &displayFieldAlias, bool readOnly, const QString &format, bool hidden,
              bool useDataUtils, bool sortable, bool customFilter, int precision);

    QString getName() const { return name; }
    QString getAlias() const { return alias; }
    bool isEmpty() const { return name.isEmpty() && alias.isEmpty(); }
    // "<object alias>.<field alias>" when the owner is known, else the alias.
    QString getMetaAlias() const;

    // Binds the field to a table window's fields helper (owned by that window).
    void setUseDataUtilsClasses(bool use, FieldsHelper *helper);
    FieldsHelper *getFieldsHelper() const { return fieldsHelper; }

    // The display value of a value written in meta-query form: 'text' with doubled quotes,
    // numbers, TRUE/FALSE, dates 'yyyy.MM.dd' and times 'yyyy.MM.dd hh:mm:ss', a link's id.
    // text receives the shown text. An empty or unreadable text gives an invalid value.
    static QVariant convertFieldValueFromDb(const QString &dbText, const FieldType &type,
                                            const QString &objectAlias, QString &text);

    // Members, in the order of the full constructor.
    QString name;              // 1  the field's name (its alias in the metadata)
    QString alias;             // 2  the field's alias
    QString objectAlias;       // 3  alias of the object the field belongs to
    QString objectTypeAlias;   // 4  that object's type ("dict_table" ...)
    QString tableName;         // 5  stored table name
    QString columnName;        // 6  stored column name; with 3 it names the field
    QString caption;           // 7
    QString description;       // 8
    FieldType type;            // 9
    FieldQuery query;          // 10
    QList<FieldInfo> children; // 11 fields of a complex field
    QStringList listValues;    // 12 the choices of a list field
    QStringList filters;       // 13 condition templates with "@filterfield@"
    bool visible = true;       // 14
    bool editable = true;      // 15
    QVariant value;            // 16 the stored value; a link's record id
    QVariant secondValue;      // 17 the shown text
    QString inputRule;         // 18 one of FieldConstants' input rules
    bool required = false;     // 19
    bool unique = false;       // 20
    QString fieldView;         // 21 one of FieldConstants' field views
    QString defaultText;       // 22 default value as text
    QString groupAlias;        // 23 the field group
    quint64 id = 0;            // 24 the field's metabase id
    bool isKey = false;        // 25
    bool isSystem = false;     // 26
    bool multiLine = false;    // 27
    int size = 0;              // 28 length of a text
    QString linkObjectAlias;   // 29 a link's target object
    QString linkObjectTypeAlias; // 30
    QString displayFieldAlias; // 31 the target's shown field
    bool readOnly = false;     // 32
    QString format;            // 33 display format
    bool hidden = false;       // 34
    bool useDataUtils = false; // 35 see setUseDataUtilsClasses
    bool sortable = false;     // 36
    bool customFilter = false; // 37 a "customFilterFieldName" condition
    int precision = 0;         // 38 decimals of a number

private:
    FieldsHelper *fieldsHelper = nullptr;
};

Q_DECLARE_METATYPE(FieldInfo)

#endif
