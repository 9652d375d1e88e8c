#include "importlembprocedurelogic.h"

#include "importform.h"
#include "metabaseconstants.h"

ImportlembProcedureLogic::ImportlembProcedureLogic(const ObjectHelper::ObjectInfo &objectInfo,
                                                   const ObjectHelper::ObjectInfo &parentObjectInfo)
    : ProcedureBusinessLogic(objectInfo, parentObjectInfo)
{
    setObjectName(QStringLiteral("ImportlembProcedureLogic"));
}

void ImportlembProcedureLogic::executeOperation(const QString &operation, const QList<ObjectProperty *> &)
{
    if (operation != MetabaseConstants::operationGET)
        return;
    // Each call gives a window of its own; an earlier one stays open with its own workbook.
    importWindow = new importForm();
    importWindow->operationName = operation;
    importWindow->show();
}

#include "moc_importlembprocedurelogic.cpp"
