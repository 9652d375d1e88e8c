/*
 * Opens the "Форма1" table window and, before showing it, hides two of its tool bar actions: the
 * one named printAction and the second action with an empty object name. The window is kept in
 * tableWindow, a QPointer that becomes null when the window is destroyed.
 */
#include "form1dicttableguilogic.h"

#include <QAction>
#include <QToolBar>

#include "basetablewindow.h"
#include "metabaseconstants.h"
#include "objectguihelper.h"
#include "objectwidget.h"
#include "objectwidgetnames.h"

Form1DictTableGuiLogic::Form1DictTableGuiLogic(const ObjectHelper::ObjectInfo &objectInfo,
                                               const ObjectHelper::ObjectInfo &parentObjectInfo)
    : DictTableGuiLogic(objectInfo, parentObjectInfo)
{
    setObjectName(QStringLiteral("Form1DictTableGuiLogic"));
}

ObjectWidgetTemplate Form1DictTableGuiLogic::getObjectWidgetTemplate(const QList<ObjectProperty *> &properties)
{
    return DictTableGuiLogic::getObjectWidgetTemplate(properties);
}

void Form1DictTableGuiLogic::executeOperation(const QString &operation, const QList<ObjectProperty *> &properties)
{
    if (operation != MetabaseConstants::operationShow || !objectGuiHelper)
        return;
    bool alreadyOpen = false;
    ObjectWidget *window = objectGuiHelper->createObjectWidget(
        objectInfo, parentObjectInfo, getObjectWidgetTemplate(properties), properties, alreadyOpen, nullptr, nullptr, true);
    // A window that was open already was trimmed when first opened, so it is neither trimmed again
    // nor re-shown.
    if (alreadyOpen)
        return;
    tableWindow = qobject_cast<BaseTableWindow *>(window);
    if (tableWindow && tableWindow->getMainToolBar()) {
        // Unnamed actions count in the tool bar's order, before and after "printAction" alike.
        int unnamed = 0;
        for (QAction *action : tableWindow->getMainToolBar()->actions()) {
            if (action->objectName() == ObjectWidgetNames::printAction) {
                action->setVisible(false);
            } else if (action->objectName().isEmpty()) {
                // Example: with unnamed actions A, B and C in that order, unnamed is 0 at A and 1
                // at B, so only B is hidden.
                if (unnamed == 1)
                    action->setVisible(false);
                ++unnamed;
            }
        }
    }
    // The window is shown even when it is not a BaseTableWindow and nothing was hidden.
    if (window)
        window->showWidget();
}

#include "moc_form1dicttableguilogic.cpp"
