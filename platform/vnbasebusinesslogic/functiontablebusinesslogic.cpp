#include "functiontablebusinesslogic.h"

#include <QDebug>

#include "metabaseconstants.h"
#include "objectguihelper.h"
#include "objectwidget.h"
#include "objectwidgetconstants.h"
#include "systemutils.h"

FunctionTableBusinessLogic::FunctionTableBusinessLogic(const ObjectHelper::ObjectInfo &objectInfo,
                                                       const ObjectHelper::ObjectInfo &parentObjectInfo)
    : BaseBusinessLogic(objectInfo, parentObjectInfo)
{
}

// The rows of a function table are written under the table's own purpose (its full name).
QString FunctionTableBusinessLogic::getChildPurpose()
{
    return objectHelper ? objectHelper->getDataUnit(objectInfo, parentObjectInfo) : QString();
}

void FunctionTableBusinessLogic::executeOperation(const QString &operation,
                                                  const QList<ObjectProperty *> &)
{
    if (operation != MetabaseConstants::operationGET)
        return;
    // The GUI logic has built the window by now; the logic only remembers it.
    tableWindow = objectGuiHelper ? objectGuiHelper->findObjectWidget(objectInfo, parentObjectInfo,
                                                                      ObjectWidgetConstants::baseTableWindow,
                                                                      QString())
                                  : nullptr;
    if (!tableWindow && logLevel > 2)
        qDebug().noquote() << logLinePrefix(3) << "FunctionTableBusinessLogic::No open table window for"
                           << objectInfo.alias << objectInfo.id;
}

#include "moc_functiontablebusinesslogic.cpp"
