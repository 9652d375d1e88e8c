// A property that carries an object descriptor ("objectInfo", "parentObjectInfo" …).
#ifndef OBJECTINFOPROPERTY_H
#define OBJECTINFOPROPERTY_H

#include "objecthelper.h"
#include "objectproperty.h"

// An ObjectProperty whose value is an ObjectInfo, kept by value, so later changes to the caller's
// descriptor do not reach it.
class ObjectInfoProperty : public ObjectProperty
{
    Q_OBJECT
public:
    ObjectInfoProperty(const QString &name, const ObjectHelper::ObjectInfo &info, bool flag = true,
                       QObject *parent = nullptr)
        : ObjectProperty(name, flag, parent), m_info(info)
    {
    }

    ObjectHelper::ObjectInfo getObjectInfo() const { return m_info; }
    // Replaces the stored descriptor; an empty ObjectInfo (no alias, id 0) is kept as given.
    void setObjectInfo(const ObjectHelper::ObjectInfo &info) { m_info = info; }

private:
    ObjectHelper::ObjectInfo m_info;
};

#endif
