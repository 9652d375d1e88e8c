/*
 * Opens the reminders table window on SHOW and hides the add action of its main tool bar before
 * showing the window. The window is kept in tableWindow, and no other operation has any effect.
 */
#include "notificationsdicttableguilogic.h"

#include <QAction>
#include <QToolBar>

#include "basetablewindow.h"
#include "metabaseconstants.h"
#include "objectguihelper.h"
#include "objectwidget.h"
#include "objectwidgetnames.h"

NotificationsDictTableGuiLogic::NotificationsDictTableGuiLogic(const ObjectHelper::ObjectInfo &objectInfo,
                                                               const ObjectHelper::ObjectInfo &parentObjectInfo)
    : DictTableGuiLogic(objectInfo, parentObjectInfo)
{
    setObjectName(QStringLiteral("NotificationsDictTableGuiLogic"));
}

ObjectWidgetTemplate NotificationsDictTableGuiLogic::getObjectWidgetTemplate(const QList<ObjectProperty *> &properties)
{
    return DictTableGuiLogic::getObjectWidgetTemplate(properties);
}

void NotificationsDictTableGuiLogic::executeOperation(const QString &operation,
                                                      const QList<ObjectProperty *> &properties)
{
    if (operation != MetabaseConstants::operationShow || !objectGuiHelper)
        return;
    bool alreadyOpen = false;
    ObjectWidget *window = objectGuiHelper->createObjectWidget(
        objectInfo, parentObjectInfo, getObjectWidgetTemplate(properties), properties, alreadyOpen, nullptr, nullptr, true);
    // A window open already is trimmed and shown again like a new one.
    tableWindow = qobject_cast<BaseTableWindow *>(window);
    // Only the main tool bar is searched. Each action there named addAction is hidden, not
    // removed. A window without a main tool bar is shown unchanged.
    if (tableWindow && tableWindow->getMainToolBar()) {
        for (QAction *action : tableWindow->getMainToolBar()->actions())
            if (action->objectName() == ObjectWidgetNames::addAction)
                action->setVisible(false);
    }
    if (window)
        window->showWidget();
}

#include "moc_notificationsdicttableguilogic.cpp"
