// A property that carries a window or frame of the window layer ("rootObjectWidget", "objectWidget").
#ifndef OBJECTWIDGETPROPERTY_H
#define OBJECTWIDGETPROPERTY_H

#include "objectproperty.h"

// Declared by the window layer, which sits above this library.
class ObjectWidget;

class ObjectWidgetProperty : public ObjectProperty
{
    Q_OBJECT
public:
    ObjectWidgetProperty(const QString &name, ObjectWidget *widget, bool flag = true,
                         QObject *parent = nullptr)
        : ObjectProperty(name, flag, parent), m_widget(widget)
    {
    }

    ObjectWidget *getObjectWidget() const { return m_widget; }

private:
    ObjectWidget *m_widget;
};

#endif
