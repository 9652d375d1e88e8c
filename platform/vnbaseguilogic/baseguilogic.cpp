/*
 * Implements the default GUI logic of a metabase object. It keeps the object's and its parent's
 * info and asks the global objectGuiHelper for the standard window template. On the show operation
 * it builds a window from that template and shows it. Subclasses override getObjectWidgetTemplate
 * to adjust the template, and executeOperation calls it through the virtual slot, so their changes
 * reach the built window. The logic is made with no Qt parent, so whoever creates it has to delete
 * it.
 */
#include "baseguilogic.h"

#include <QDebug>

#include "metabaseconstants.h"
#include "objectguihelper.h"
#include "objectwidget.h"
#include "systemutils.h"

BaseGuiLogic::BaseGuiLogic(const ObjectHelper::ObjectInfo &objectInfo,
                           const ObjectHelper::ObjectInfo &parentObjectInfo)
    : QObject(nullptr), objectInfo(objectInfo), parentObjectInfo(parentObjectInfo)
{
}

BaseGuiLogic::~BaseGuiLogic() = default;

ObjectHelper::ObjectInfo BaseGuiLogic::getObjectInfo() { return objectInfo; }

ObjectHelper::ObjectInfo BaseGuiLogic::getParentObjectInfo() { return parentObjectInfo; }

// Templates come from the metadata, not from files.
QString BaseGuiLogic::generateObjectWidgetTemplateFileName(int) { return QString(); }

QString BaseGuiLogic::getObjectWidgetTemplateFileName() { return QString(); }

ObjectWidgetTemplate BaseGuiLogic::getObjectWidgetTemplate(const QList<ObjectProperty *> &)
{
    // Without the window helper the template is built invalid, which makes executeOperation stop
    // before creating anything.
    if (!objectGuiHelper)
        return ObjectWidgetTemplate(false);
    return objectGuiHelper->getDefaultTemplate(objectInfo, parentObjectInfo);
}

void BaseGuiLogic::executeOperation(const QString &operation, const QList<ObjectProperty *> &properties)
{
    if (operation != MetabaseConstants::operationShow)
        return;
    if (!objectGuiHelper) {
        if (logLevel > 0)
            qDebug().noquote() << logLinePrefix(1) << "BaseGuiLogic::No window helper to show" << objectInfo.alias
                               << objectInfo.id;
        return;
    }
    const ObjectWidgetTemplate widgetTemplate = getObjectWidgetTemplate(properties);
    if (!widgetTemplate.isValid()) {
        if (logLevel > 0)
            qDebug().noquote() << logLinePrefix(1) << "BaseGuiLogic::No window template for" << objectInfo.alias
                               << objectInfo.id << "of" << parentObjectInfo.alias << parentObjectInfo.id;
        return;
    }
    bool existed = false;
    // The window is held in a QPointer, so getShownObjectWidget turns null by itself once the
    // window is destroyed.
    shownObjectWidget = objectGuiHelper->createObjectWidget(objectInfo, parentObjectInfo, widgetTemplate,
                                                            properties, existed, nullptr, nullptr, true);
    if (shownObjectWidget)
        shownObjectWidget->showWidget();
}

// An empty hook for subclasses; the base logic does nothing after an operation.
void BaseGuiLogic::operationFinished(const QString &, const ObjectOperationResult &,
                                     const QList<ObjectProperty *> &)
{
}

#include "moc_baseguilogic.cpp"
