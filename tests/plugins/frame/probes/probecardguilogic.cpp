/*
 * Extends a dictionary item's card logic in two ways. The window template that the base builds
 * gets one more widget, named and typed "probePanel", appended after the base's widgets. Each
 * operation is logged to PluginProbe before the base logic runs it.
 */
#include "probecardguilogic.h"

#include "pluginprobe.h"
#include "windowtemplate.h"

ProbeCardGuiLogic::ProbeCardGuiLogic(const ObjectHelper::ObjectInfo &objectInfo,
                                     const ObjectHelper::ObjectInfo &parentObjectInfo)
    : DictItemGuiLogic(objectInfo, parentObjectInfo)
{
    setObjectName(QStringLiteral("ProbeCardGuiLogic"));
}

ObjectWidgetTemplate ProbeCardGuiLogic::getObjectWidgetTemplate(const QList<ObjectProperty *> &properties)
{
    ObjectWidgetTemplate widgetTemplate = DictItemGuiLogic::getObjectWidgetTemplate(properties);
    WindowTemplate window = widgetTemplate.getWindowTemplate();
    WindowTemplate::Widget panel;
    panel.name = QStringLiteral("probePanel");
    panel.type = QStringLiteral("probePanel");
    window.widgets << panel;
    widgetTemplate.setWindowTemplate(window);
    return widgetTemplate;
}

// "card <operation> id=<record id>"
void ProbeCardGuiLogic::executeOperation(const QString &operation, const QList<ObjectProperty *> &properties)
{
    // Recording first means the line is logged before anything the base operation does.
    PluginProbe::record(QStringLiteral("card %1 id=%2").arg(operation).arg(objectInfo.id));
    DictItemGuiLogic::executeOperation(operation, properties);
}

#include "moc_probecardguilogic.cpp"
