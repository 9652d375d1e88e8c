// A property that carries a list of field descriptions ("additionalFilters").
#ifndef OBJECTFIELDSPROPERTY_H
#define OBJECTFIELDSPROPERTY_H

#include <QList>
#include <QVariant>

#include "objectproperty.h"

// Like ObjectFieldInfoProperty, the list is kept as a QVariant of QList<FieldDescription>.
class ObjectFieldsProperty : public ObjectProperty
{
    Q_OBJECT
public:
    template <typename FieldDescription>
    ObjectFieldsProperty(const QString &name, const QList<FieldDescription> &fields, bool flag = true,
                         QObject *parent = nullptr)
        : ObjectProperty(name, flag, parent), m_fields(QVariant::fromValue(fields)), m_count(fields.size())
    {
    }

    template <typename FieldDescription>
    QList<FieldDescription> getFields() const { return m_fields.value<QList<FieldDescription>>(); }
    int getFieldsCount() const { return m_count; }

private:
    QVariant m_fields;
    int m_count;
};

#endif
