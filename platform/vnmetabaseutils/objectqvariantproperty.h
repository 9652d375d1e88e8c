// A property that carries a plain value, with an optional second value.
#ifndef OBJECTQVARIANTPROPERTY_H
#define OBJECTQVARIANTPROPERTY_H

#include <QVariant>

#include "objectproperty.h"

// An ObjectProperty holding two QVariant values; only the first can be replaced after
// construction.
class ObjectQVariantProperty : public ObjectProperty
{
    Q_OBJECT
public:
    // The second value defaults to an invalid QVariant, so getSecondValue() gives an invalid
    // QVariant unless the caller passed one.
    ObjectQVariantProperty(const QString &name, const QVariant &value, bool flag = true,
                           const QVariant &secondValue = QVariant(), QObject *parent = nullptr)
        : ObjectProperty(name, flag, parent), m_value(value), m_secondValue(secondValue)
    {
    }

    QVariant getValue() const { return m_value; }
    QVariant getSecondValue() const { return m_secondValue; }
    void setValue(const QVariant &value) { m_value = value; }

private:
    QVariant m_value;
    QVariant m_secondValue;
};

#endif
