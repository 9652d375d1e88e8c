// The type of a field: one of the type names of FieldConstants ("string", "link", "date" ...)
// with a numeric code, the code's decimal text being the "type-naming text" a field carries.
#ifndef FIELDTYPE_H
#define FIELDTYPE_H

#include <QMetaType>
#include <QString>
#include <QStringList>

class FieldType
{
public:
    FieldType() = default;
    // A type name ("link"), a number ("14"), or one character whose code is the number.
    // Anything else keeps the text as the name with code 0.
    explicit FieldType(const QString &text);
    explicit FieldType(int code);

    QString getName() const { return name; }
    int getCode() const { return code; }
    // The code in decimal text, as kept in the field description.
    QString getCodeText() const { return QString::number(code); }
    bool isValid() const { return code > 0; }
    // "link", "linkcombo" and "linklist": the value is a record id.
    bool isLink() const;
    bool isNumber() const;

    bool operator==(const FieldType &other) const { return name == other.name; }
    bool operator!=(const FieldType &other) const { return !(*this == other); }
    bool operator==(const QString &typeName) const { return name == typeName; }
    bool operator!=(const QString &typeName) const { return name != typeName; }

    // Every known type name; the code of a name is its place in this list plus 1.
    static const QStringList &typeNames();

private:
    QString name;
    int code = 0;
};

inline bool operator==(const QString &typeName, const FieldType &type) { return type == typeName; }
inline bool operator!=(const QString &typeName, const FieldType &type) { return type != typeName; }

Q_DECLARE_METATYPE(FieldType)

#endif
