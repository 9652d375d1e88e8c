/*
 * Chooses and creates the GUI logic of a metabase object. A plugin's creator, found through the
 * lookup function the helper is given, is tried first, and the framework's default for the
 * object's type is the fallback. The plugin path needs both a lookup and an alias from the global
 * objectHelper's metadata. The default path returns null only when objectHelper exists and does
 * not know the object.
 */
#include "guilogichelper.h"

#include <QDebug>

#include "baseguilogic.h"
#include "baseguilogiccreator.h"
#include "dictitemguilogic.h"
#include "dicttableguilogic.h"
#include "metabaseconstants.h"
#include "metaobject.h"
#include "systemutils.h"

GuiLogicHelper *guiLogicHelper = nullptr;

GuiLogicHelper::GuiLogicHelper(QObject *parent) : QObject(parent) {}

GuiLogicHelper::~GuiLogicHelper()
{
    // Clears the global only if it still points here, so destroying a second helper leaves the
    // live one registered.
    if (guiLogicHelper == this)
        guiLogicHelper = nullptr;
}

QString GuiLogicHelper::objectTypeOf(const ObjectHelper::ObjectInfo &objectInfo)
{
    // The type that creators are registered under is the object info's alias itself.
    return objectInfo.alias;
}

QString GuiLogicHelper::objectAliasOf(const ObjectHelper::ObjectInfo &objectInfo,
                                      const ObjectHelper::ObjectInfo &parentObjectInfo)
{
    if (!objectHelper)
        return QString();
    const MetaObject *object = objectHelper->metaObject(objectInfo, parentObjectInfo);
    return object ? object->alias : QString();
}

BaseGuiLogic *GuiLogicHelper::createPluginGuiLogic(const ObjectHelper::ObjectInfo &objectInfo,
                                                   const ObjectHelper::ObjectInfo &parentObjectInfo)
{
    if (!creatorLookup)
        return nullptr;
    const QString alias = objectAliasOf(objectInfo, parentObjectInfo);
    if (alias.isEmpty())
        return nullptr;
    BaseGuiLogicCreator *creator = creatorLookup(objectTypeOf(objectInfo), alias);
    if (!creator)
        return nullptr;
    BaseGuiLogic *logic = creator->create(objectInfo, parentObjectInfo);
    if (!logic && logLevel > 0)
        qDebug().noquote() << logLinePrefix(1) << "GuiLogicHelper::The creator of" << objectInfo.alias << alias
                           << "made no logic";
    return logic;
}

BaseGuiLogic *GuiLogicHelper::createDefaultGuiLogic(const ObjectHelper::ObjectInfo &objectInfo,
                                                    const ObjectHelper::ObjectInfo &parentObjectInfo)
{
    // With no objectHelper the object is not checked, and a default logic is still made.
    if (objectHelper && !objectHelper->metaObject(objectInfo, parentObjectInfo))
        return nullptr;
    const QString type = objectInfo.alias;
    // Records and function items get a card; dictionary, function and register tables get a table
    // window; any other type gets the plain base logic.
    if (type == MetabaseConstants::dictItem || type == MetabaseConstants::functionItem)
        return new DictItemGuiLogic(objectInfo, parentObjectInfo);
    if (type == MetabaseConstants::dictTable || type == MetabaseConstants::functionTable
        || type == MetabaseConstants::registerTable)
        return new DictTableGuiLogic(objectInfo, parentObjectInfo);
    return new BaseGuiLogic(objectInfo, parentObjectInfo);
}

BaseGuiLogic *GuiLogicHelper::createGuiLogic(const ObjectHelper::ObjectInfo &objectInfo,
                                             const ObjectHelper::ObjectInfo &parentObjectInfo)
{
    if (BaseGuiLogic *logic = createPluginGuiLogic(objectInfo, parentObjectInfo))
        return logic;
    return createDefaultGuiLogic(objectInfo, parentObjectInfo);
}

#include "moc_guilogichelper.cpp"
