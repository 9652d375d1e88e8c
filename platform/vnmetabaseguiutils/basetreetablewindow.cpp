#include "basetreetablewindow.h"

#include "objectwidgetnames.h"

BaseTreeTableWindow::BaseTreeTableWindow(const ObjectHelper::ObjectInfo &object,
                                         const ObjectHelper::ObjectInfo &parentObject, const QString &name,
                                         const QList<ObjectProperty *> &props, QWidget *parent)
    : BaseTableWindow(object, parentObject, name, props, parent, ObjectWidgetNames::baseTreeTableWindow)
{
}
