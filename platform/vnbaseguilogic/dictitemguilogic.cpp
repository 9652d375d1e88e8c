#include "dictitemguilogic.h"

#include "objectguihelper.h"
#include "objectwidgetconstants.h"

DictItemGuiLogic::DictItemGuiLogic(const ObjectHelper::ObjectInfo &objectInfo,
                                   const ObjectHelper::ObjectInfo &parentObjectInfo)
    : BaseGuiLogic(objectInfo, parentObjectInfo)
{
}

ObjectWidgetTemplate DictItemGuiLogic::getObjectWidgetTemplate(const QList<ObjectProperty *> &properties)
{
    ObjectWidgetTemplate widgetTemplate = BaseGuiLogic::getObjectWidgetTemplate(properties);
    // A record is always shown in a card, whatever else the metadata offers for its table.
    if (widgetTemplate.getObjectWidgetType().isEmpty() && objectGuiHelper)
        widgetTemplate.setObjectWidgetType(ObjectWidgetConstants::baseItemDialog);
    return widgetTemplate;
}

#include "moc_dictitemguilogic.cpp"
