// A window part for the frame's tests: a frame with one line naming what it was made for.
#ifndef PROBEPANEL_H
#define PROBEPANEL_H

#include "objectwidget.h"

class QFrame;

class ProbePanel : public ObjectWidget
{
    Q_OBJECT
public:
    ProbePanel(ObjectHelper::ObjectInfo objectInfo, ObjectHelper::ObjectInfo parentObjectInfo, QString widgetType,
               QString widgetName, QList<ObjectProperty *> properties, QWidget *parentWidget);
};

#endif
