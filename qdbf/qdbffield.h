/*
 * Declares a DBF table field whose description (name, value type, DBF type, length, precision,
 * offset, default value, read-only flag) sits behind a shared pointer, while its value is a plain
 * member of each copy. The table, as a friend, reads and writes that value member directly when it
 * decodes and encodes records. Before adding or updating a record, it checks with
 * sharesDescriptionWith that the record's fields still share its template's descriptions.
 */
#ifndef QDBFFIELD_H
#define QDBFFIELD_H

#include "qdbfglobal.h"

#include <QSharedDataPointer>
#include <QString>
#include <QVariant>

QT_BEGIN_NAMESPACE
class QDebug;
QT_END_NAMESPACE

namespace QDbf {

class QDbfFieldPrivate;

// One field of a DBF table: a description shared between copies (copy-on-write) and a value
// of its own. Sharing the description with the table's field is what lets a record be written.
class QDBF_EXPORT QDbfField
{
public:
    // The table maps descriptor letters C, D, F, L, M and N to these values in order; any other
    // letter gives UndefinedType.
    enum QDbfType {
        UndefinedType = -1,
        Character = 0,
        Date = 1,
        FloatingPoint = 2,
        Logical = 3,
        Memo = 4,
        Number = 5
    };

    explicit QDbfField(const QString &fieldName = QString(), QVariant::Type type = QVariant::Invalid);
    QDbfField(const QString &fieldName, const QVariant &value, QVariant::Type type);
    QDbfField(const QDbfField &other);
    QDbfField &operator=(const QDbfField &other);
    ~QDbfField();

    bool operator==(const QDbfField &other) const;
    bool operator!=(const QDbfField &other) const { return !operator==(other); }

    void setValue(const QVariant &value);
    inline QVariant value() const { return m_value; }
    void clear();
    bool isNull() const;

    void setName(const QString &name);
    QString name() const;
    void setType(QVariant::Type type);
    QVariant::Type type() const;
    void setQDbfType(QDbfType type);
    QDbfType dbfType() const;
    void setLength(int length);
    int length() const;
    void setPrecision(int precision);
    int precision() const;
    void setOffset(int offset);
    int offset() const;
    void setDefaultValue(const QVariant &value);
    QVariant defaultValue() const;
    void setReadOnly(bool readOnly);
    bool isReadOnly() const;

    void detach();

private:
    friend class QDbfTablePrivate;
    // True when both fields point at one description; any change that gives a field a description
    // of its own makes a record holding it unwritable to the table.
    bool sharesDescriptionWith(const QDbfField &other) const;

    QSharedDataPointer<QDbfFieldPrivate> d;
    // Outside the shared description, so records sharing the template's descriptions still hold
    // values of their own.
    QVariant m_value;
};

QDBF_EXPORT QDebug operator<<(QDebug debug, const QDbfField &field);

} // namespace QDbf

Q_DECLARE_TYPEINFO(QDbf::QDbfField, Q_MOVABLE_TYPE);

#endif
