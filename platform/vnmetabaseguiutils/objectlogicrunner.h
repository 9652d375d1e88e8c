// What the window layer asks of the logic layer: run an operation on an object through its
// logics (procedures, opening a window with "SHOW" and "GET", "POST"/"PUT"/"DELETE" after a
// write). The plugin loader registers one with ObjectGuiHelper::setLogicRunner, so no include
// runs upward.
#ifndef OBJECTLOGICRUNNER_H
#define OBJECTLOGICRUNNER_H

#include <QList>
#include <QString>

#include "objecthelper.h"

class ObjectProperty;

class ObjectLogicRunner
{
public:
    virtual ~ObjectLogicRunner();
    virtual void executeOperation(const ObjectHelper::ObjectInfo &object, const ObjectHelper::ObjectInfo &parent,
                                  const QString &operation, const QList<ObjectProperty *> &properties) = 0;
    virtual void executeChildOperation(const ObjectHelper::ObjectInfo &object,
                                       const ObjectHelper::ObjectInfo &parent, const QString &operation,
                                       const QList<ObjectProperty *> &properties) = 0;
};

#endif
