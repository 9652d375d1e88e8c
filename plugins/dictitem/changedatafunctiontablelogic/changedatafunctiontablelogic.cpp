/*
 * Replaces the function table's own operation handling. A read ("GET") gets a widget template from
 * a GUI logic made for this table, builds the window from it and shows it only when it did not
 * exist before. A new record ("POST") makes the GUI helper run "GET" as a child operation. Other
 * operations, and every operation without a GUI helper, do nothing.
 */
#include "changedatafunctiontablelogic.h"

#include <memory>

#include "baseguilogic.h"
#include "guilogichelper.h"
#include "metabaseconstants.h"
#include "objectguihelper.h"
#include "objectwidget.h"

ChangeDataFunctionTableLogic::ChangeDataFunctionTableLogic(const ObjectHelper::ObjectInfo &objectInfo,
                                                           const ObjectHelper::ObjectInfo &parentObjectInfo)
    : FunctionTableBusinessLogic(objectInfo, parentObjectInfo)
{
    setObjectName(QStringLiteral("ChangeDataFunctionTableLogic"));
}

ChangeDataFunctionTableLogic::~ChangeDataFunctionTableLogic() = default;

// The table's own handling is replaced whole: only "GET" and "POST" do anything here.
void ChangeDataFunctionTableLogic::executeOperation(const QString &operation,
                                                    const QList<ObjectProperty *> &properties)
{
    if (!objectGuiHelper)
        return;
    if (operation == MetabaseConstants::operationGET) {
        if (!guiLogicHelper)
            return;
        // The GUI logic only lends its template; it is released once the template is taken.
        std::unique_ptr<BaseGuiLogic> guiLogic(guiLogicHelper->createGuiLogic(objectInfo, parentObjectInfo));
        // Without a GUI logic there is no template, so no window is built.
        if (!guiLogic)
            return;
        const ObjectWidgetTemplate widgetTemplate = guiLogic->getObjectWidgetTemplate(properties);
        // createObjectWidget sets existed when it hands back a window that was already there; that
        // window is not shown again.
        bool existed = false;
        window = objectGuiHelper->createObjectWidget(objectInfo, parentObjectInfo, widgetTemplate, properties,
                                                     existed, nullptr, nullptr, true);
        if (window && !existed)
            window->showWidget();
    } else if (operation == MetabaseConstants::operationPOST) {
        objectGuiHelper->executeChildOperation(objectInfo, parentObjectInfo, MetabaseConstants::operationGET,
                                               properties);
    }
}

#include "moc_changedatafunctiontablelogic.cpp"
