/*
 * Logs "procedure <operation> id=<procedure id>" to PluginProbe, then leaves the operation to the
 * base logic. Each operation is therefore both recorded and carried out as usual.
 */
#include "probeprocedureguilogic.h"

#include "pluginprobe.h"

ProbeProcedureGuiLogic::ProbeProcedureGuiLogic(const ObjectHelper::ObjectInfo &objectInfo,
                                               const ObjectHelper::ObjectInfo &parentObjectInfo)
    : BaseGuiLogic(objectInfo, parentObjectInfo)
{
    setObjectName(QStringLiteral("ProbeProcedureGuiLogic"));
}

// "procedure <operation> id=<procedure id>"
void ProbeProcedureGuiLogic::executeOperation(const QString &operation, const QList<ObjectProperty *> &properties)
{
    PluginProbe::record(QStringLiteral("procedure %1 id=%2").arg(operation).arg(objectInfo.id));
    BaseGuiLogic::executeOperation(operation, properties);
}

#include "moc_probeprocedureguilogic.cpp"
