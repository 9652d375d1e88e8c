// The creator interface of object-widget plugins (panels placed in windows by widget type).
#ifndef OBJECTWIDGETCREATOR_H
#define OBJECTWIDGETCREATOR_H

#include <QList>
#include <QObject>
#include <QString>

#include "objecthelper.h"

class ObjectProperty;
class ObjectWidget;
class QWidget;

// A plugin implements this to build object windows of one widget type.
class ObjectWidgetCreator : public QObject
{
    Q_OBJECT
public:
    explicit ObjectWidgetCreator(QObject *parent = nullptr) : QObject(parent) {}

public slots:
    virtual QString getObjectWidgetType() = 0;
    virtual int getObjectWidgetFlag() = 0;
    // The arguments are taken by value so that the slot can be invoked through Qt's meta-object
    // system.
    virtual ObjectWidget *create(ObjectHelper::ObjectInfo objectInfo, ObjectHelper::ObjectInfo parentObjectInfo,
                                 QString widgetType, QString widgetName, QList<ObjectProperty *> properties,
                                 QWidget *parentWidget) = 0;
};

// The interface id that plugins declare and qobject_cast matches.
#define ObjectWidgetCreator_iid "Zetrov.VN.ObjectWidgetCreator/1.0"
// Lets a loaded plugin instance be cast to this interface with qobject_cast.
Q_DECLARE_INTERFACE(ObjectWidgetCreator, ObjectWidgetCreator_iid)

#endif
