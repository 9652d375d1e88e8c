/*
 * Handles only the show operation itself. It builds the window template, asks objectGuiHelper for
 * the window and keeps it in tableWindow when it is a BaseTableWindow. It then logs the window's
 * class, or "none", and existed as 1 or 0, and shows the window. Any other operation is only
 * logged by name.
 */
#include "probetableguilogic.h"

#include "basetablewindow.h"
#include "metabaseconstants.h"
#include "objectguihelper.h"
#include "objectwidget.h"
#include "pluginprobe.h"

ProbeTableGuiLogic::ProbeTableGuiLogic(const ObjectHelper::ObjectInfo &objectInfo,
                                       const ObjectHelper::ObjectInfo &parentObjectInfo)
    : DictTableGuiLogic(objectInfo, parentObjectInfo)
{
    setObjectName(QStringLiteral("ProbeTableGuiLogic"));
}

// "table <operation> window=<class of the window or none> existed=<0|1>"
void ProbeTableGuiLogic::executeOperation(const QString &operation, const QList<ObjectProperty *> &properties)
{
    // Non-show operations return here without reaching DictTableGuiLogic::executeOperation, so
    // they have no effect beyond the log line.
    if (operation != MetabaseConstants::operationShow) {
        PluginProbe::record(QStringLiteral("table %1").arg(operation));
        return;
    }
    const ObjectWidgetTemplate widgetTemplate = getObjectWidgetTemplate(properties);
    bool existed = false;
    ObjectWidget *window = objectGuiHelper->createObjectWidget(objectInfo, parentObjectInfo, widgetTemplate,
                                                               properties, existed, nullptr, nullptr, true);
    tableWindow = qobject_cast<BaseTableWindow *>(window);
    PluginProbe::record(QStringLiteral("table %1 window=%2 existed=%3")
                            .arg(operation,
                                 tableWindow ? QLatin1String(tableWindow->metaObject()->className())
                                             : QStringLiteral("none"))
                            .arg(existed ? 1 : 0));
    // A null window is logged as "none" and is not shown.
    if (window)
        window->showWidget();
}

#include "moc_probetableguilogic.cpp"
