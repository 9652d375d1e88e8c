// A property that carries a pointer to a Qt object (a line edit, a changes checker …).
#ifndef OBJECTQOBJECTPROPERTY_H
#define OBJECTQOBJECTPROPERTY_H

#include <QPointer>

#include "objectproperty.h"

class ObjectQObjectProperty : public ObjectProperty
{
    Q_OBJECT
public:
    ObjectQObjectProperty(const QString &name, QObject *object, bool flag = true,
                          QObject *parent = nullptr)
        : ObjectProperty(name, flag, parent), m_object(object)
    {
    }

    // Null once the object is gone: a property may outlive the widget it names.
    QObject *getObject() const { return m_object.data(); }

private:
    QPointer<QObject> m_object;
};

#endif
