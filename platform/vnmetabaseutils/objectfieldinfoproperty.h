// A property that carries one field description ("fieldFrameFieldInfo").
#ifndef OBJECTFIELDINFOPROPERTY_H
#define OBJECTFIELDINFOPROPERTY_H

#include <QVariant>

#include "objectproperty.h"

// The field description type lives in the field-types library; the payload is kept as a
// QVariant so this library does not depend on its layout (the type must be a declared metatype).
class ObjectFieldInfoProperty : public ObjectProperty
{
    Q_OBJECT
public:
    template <typename FieldDescription>
    ObjectFieldInfoProperty(const QString &name, const FieldDescription &fieldInfo, bool flag = true,
                            QObject *parent = nullptr)
        : ObjectProperty(name, flag, parent), m_fieldInfo(QVariant::fromValue(fieldInfo))
    {
    }

    template <typename FieldDescription>
    FieldDescription getFieldInfo() const { return m_fieldInfo.value<FieldDescription>(); }
    QVariant getFieldInfoVariant() const { return m_fieldInfo; }

private:
    QVariant m_fieldInfo;
};

#endif
