#include "dicttableguilogic.h"

#include "objectguihelper.h"
#include "objectwidgetconstants.h"

DictTableGuiLogic::DictTableGuiLogic(const ObjectHelper::ObjectInfo &objectInfo,
                                     const ObjectHelper::ObjectInfo &parentObjectInfo)
    : BaseGuiLogic(objectInfo, parentObjectInfo)
{
}

ObjectWidgetTemplate DictTableGuiLogic::getObjectWidgetTemplate(const QList<ObjectProperty *> &properties)
{
    ObjectWidgetTemplate widgetTemplate = BaseGuiLogic::getObjectWidgetTemplate(properties);
    // A table is always shown in a table window, whatever else the metadata offers for it.
    if (widgetTemplate.getObjectWidgetType().isEmpty() && objectGuiHelper)
        widgetTemplate.setObjectWidgetType(ObjectWidgetConstants::baseTableWindow);
    return widgetTemplate;
}

#include "moc_dicttableguilogic.cpp"
