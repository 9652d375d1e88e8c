/*
 * QDbfField keeps its value in the object and its description in implicitly shared private data:
 * name, types, length, precision, offset, default value and read-only flag. Copies of a field
 * share one description. Value changes read it through constData() and leave it shared, while the
 * setters write through d, as setValue's comment notes. Equality checks description identity first
 * and then compares members. detach() and sharesDescriptionWith() let callers split or test the
 * sharing.
 */
#include "qdbffield.h"

#include <QDebug>

namespace QDbf {

class QDbfFieldPrivate : public QSharedData
{
public:
    QDbfFieldPrivate(const QString &fieldName, QVariant::Type fieldType)
        : name(fieldName), type(fieldType)
    {
    }

    bool operator==(const QDbfFieldPrivate &other) const
    {
        return name == other.name && type == other.type && dbfType == other.dbfType
            && readOnly == other.readOnly && length == other.length
            && precision == other.precision && offset == other.offset
            && defaultValue == other.defaultValue;
    }

    QString name;
    QVariant::Type type;
    QDbfField::QDbfType dbfType = QDbfField::UndefinedType;
    bool readOnly = false;
    // -1 marks length and precision as unset, and the debug output leaves them out then.
    int length = -1;
    int precision = -1;
    int offset = 0;
    QVariant defaultValue;
};

QDbfField::QDbfField(const QString &fieldName, QVariant::Type type)
    : d(new QDbfFieldPrivate(fieldName, type))
{
}

QDbfField::QDbfField(const QString &fieldName, const QVariant &value, QVariant::Type type)
    : d(new QDbfFieldPrivate(fieldName, type))
{
    // A new description is never read-only, so the given value is always stored here.
    setValue(value);
}

QDbfField::QDbfField(const QDbfField &other) = default;
QDbfField &QDbfField::operator=(const QDbfField &other) = default;
QDbfField::~QDbfField() = default;

bool QDbfField::operator==(const QDbfField &other) const
{
    // Copies sharing one description skip the member-by-member comparison, and the values are
    // compared either way.
    const bool sameDescription = d.constData() == other.d.constData() || *d == *other.d;
    return sameDescription && m_value == other.m_value;
}

void QDbfField::setValue(const QVariant &value)
{
    // Read through constData(): a value change must keep the shared description.
    if (!d.constData()->readOnly)
        m_value = value;
}

void QDbfField::clear()
{
    // Resets to a null QVariant of the field's type, so isNull() is true afterwards. A read-only
    // field keeps its value, as in setValue.
    if (!d.constData()->readOnly)
        m_value = QVariant(d.constData()->type);
}

bool QDbfField::isNull() const
{
    return m_value.isNull();
}

// These setters use the non-const access that setValue avoids, so a description change does not
// stay shared with copies.
void QDbfField::setName(const QString &name) { d->name = name; }
QString QDbfField::name() const { return d->name; }
void QDbfField::setType(QVariant::Type type) { d->type = type; }
QVariant::Type QDbfField::type() const { return d->type; }
void QDbfField::setQDbfType(QDbfType type) { d->dbfType = type; }
QDbfField::QDbfType QDbfField::dbfType() const { return d->dbfType; }
void QDbfField::setLength(int length) { d->length = length; }
int QDbfField::length() const { return d->length; }
void QDbfField::setPrecision(int precision) { d->precision = precision; }
int QDbfField::precision() const { return d->precision; }
void QDbfField::setOffset(int offset) { d->offset = offset; }
int QDbfField::offset() const { return d->offset; }
void QDbfField::setDefaultValue(const QVariant &value) { d->defaultValue = value; }
QVariant QDbfField::defaultValue() const { return d->defaultValue; }
void QDbfField::setReadOnly(bool readOnly) { d->readOnly = readOnly; }
bool QDbfField::isReadOnly() const { return d->readOnly; }

// Gives this field its own copy of the description, after which sharesDescriptionWith() is false
// for its former copies.
void QDbfField::detach()
{
    d.detach();
}

bool QDbfField::sharesDescriptionWith(const QDbfField &other) const
{
    return d.constData() == other.d.constData();
}

QDebug operator<<(QDebug debug, const QDbfField &field)
{
    QDebugStateSaver saver(debug);
    debug.nospace() << "QDbfField(" << field.name() << ", " << QVariant::typeToName(field.type());
    if (field.length() >= 0)
        debug << ", length: " << field.length();
    if (field.precision() >= 0)
        debug << ", precision: " << field.precision();
    // The default value is printed, labelled as auto-value, only when it is not null.
    if (!field.defaultValue().isNull())
        debug << ", auto-value: \"" << field.defaultValue() << '"';
    debug << ')';
    return debug;
}

} // namespace QDbf
