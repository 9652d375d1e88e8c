/*
 * Binds the shared Form1 creation run to the second act's list; a missing contract is only logged,
 * the head executor fields take the contract's executor, the executor's own fields stay empty.
 */
#include "act2form1createprocedurebusinesslogic.h"

#include "logicplugin.h"

Act2Form1CreateProcedureBusinessLogic::Act2Form1CreateProcedureBusinessLogic(
    const ObjectHelper::ObjectInfo &objectInfo, const ObjectHelper::ObjectInfo &parentObjectInfo)
    : Form1CreationBusinessLogic(objectInfo, parentObjectInfo,
                                 Variant{LogicPlugin::text("ПереченьРидДляАкта2"), false, true, false, false})
{
    setObjectName(QStringLiteral("Act2Form1CreateProcedureBusinessLogic"));
}

#include "moc_act2form1createprocedurebusinesslogic.cpp"
