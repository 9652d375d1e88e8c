// The table window of a dictionary kept as a tree (records with a parent record): the table
// window with moving a record to another group.
#ifndef BASETREETABLEWINDOW_H
#define BASETREETABLEWINDOW_H

#include "basetablewindow.h"

class BaseTreeTableWindow : public BaseTableWindow
{
    Q_OBJECT
public:
    BaseTreeTableWindow(const ObjectHelper::ObjectInfo &objectInfo,
                        const ObjectHelper::ObjectInfo &parentObjectInfo, const QString &widgetName,
                        const QList<ObjectProperty *> &properties, QWidget *parentWidget = nullptr);
};

#endif
