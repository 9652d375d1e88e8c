/*
 * A card GUI logic used as a probe by the loader's tests. It writes "gui <op> id=<id>" before
 * handing each operation to the base class, so its line precedes anything the base does. It writes
 * "gui destroyed" on destruction. Its creator claims the same type and object alias as the
 * business probe, so both attach to the same card.
 */
#include "probedictitemguilogic.h"

#include "metabaseconstants.h"
#include "pluginprobe.h"

ProbeDictItemGuiLogic::ProbeDictItemGuiLogic(const ObjectHelper::ObjectInfo &objectInfo,
                                             const ObjectHelper::ObjectInfo &parentObjectInfo)
    : DictItemGuiLogic(objectInfo, parentObjectInfo)
{
    setObjectName(QStringLiteral("ProbeDictItemGuiLogic"));
}

ProbeDictItemGuiLogic::~ProbeDictItemGuiLogic()
{
    PluginProbe::record(QStringLiteral("gui destroyed"));
}

void ProbeDictItemGuiLogic::executeOperation(const QString &operation, const QList<ObjectProperty *> &properties)
{
    // Written before the base call, unlike the business probe, so an operation that fails or
    // closes the card is still logged.
    PluginProbe::record(QStringLiteral("gui %1 id=%2").arg(operation).arg(objectInfo.id));
    DictItemGuiLogic::executeOperation(operation, properties);
}

QString ProbeDictItemGuiLogicCreator::getObjectTypeAlias()
{
    return objectHelper->getObjectTypeAlias(MetabaseConstants::dictItem);
}

QString ProbeDictItemGuiLogicCreator::getObjectAlias()
{
    return QStringLiteral("Организации");
}

BaseGuiLogic *ProbeDictItemGuiLogicCreator::create(const ObjectHelper::ObjectInfo &objectInfo,
                                                   const ObjectHelper::ObjectInfo &parentObjectInfo)
{
    return new ProbeDictItemGuiLogic(objectInfo, parentObjectInfo);
}

#include "moc_probedictitemguilogic.cpp"
