/*
 * Binds the shared Form1 creation run to the first act's list of results, with boxes for a missing
 * contract, separate head executor and executor fields, and tracesFully on.
 */
#include "act1form1createprocedurebusinesslogic.h"

#include "logicplugin.h"

Act1Form1CreateProcedureBusinessLogic::Act1Form1CreateProcedureBusinessLogic(
    const ObjectHelper::ObjectInfo &objectInfo, const ObjectHelper::ObjectInfo &parentObjectInfo)
    : Form1CreationBusinessLogic(objectInfo, parentObjectInfo,
                                 Variant{LogicPlugin::text("ПереченьРидДляАкта1"), true, false, true, true})
{
    setObjectName(QStringLiteral("Act1Form1CreateProcedureBusinessLogic"));
}

#include "moc_act1form1createprocedurebusinesslogic.cpp"
