/*
 * Each run opens a new maintenance window for the stored report requests, whatever the operation
 * and properties; the logic keeps a guarded pointer to the latest window only.
 */
#include "requesteditprocedurelogic.h"

#include "requesteditwidget.h"

RequestEditProcedureLogic::RequestEditProcedureLogic(const ObjectHelper::ObjectInfo &objectInfo,
                                                     const ObjectHelper::ObjectInfo &parentObjectInfo)
    : ProcedureBusinessLogic(objectInfo, parentObjectInfo)
{
    setObjectName(QStringLiteral("RequestEditProcedureLogic"));
}

void RequestEditProcedureLogic::executeOperation(const QString &operation, const QList<ObjectProperty *> &properties)
{
    Q_UNUSED(operation)
    Q_UNUSED(properties)
    widget = new RequestEditWidget();
    widget->show();
}

#include "moc_requesteditprocedurelogic.cpp"
