/*
 * Passes each run's properties to the one dialog built in the constructor, and ignores the
 * operation name; on destruction the dialog is only marked as released.
 */
#include "addnotificationprocedurelogic.h"

#include "createnotificationform.h"

AddNotificationProcedureLogic::AddNotificationProcedureLogic(const ObjectHelper::ObjectInfo &objectInfo,
                                                             const ObjectHelper::ObjectInfo &parentObjectInfo)
    : ProcedureBusinessLogic(objectInfo, parentObjectInfo), dialog(new CreateNotificationForm)
{
    setObjectName(QStringLiteral("AddNotificationProcedureLogic"));
}

AddNotificationProcedureLogic::~AddNotificationProcedureLogic()
{
    // The QPointer is null if the dialog is already gone. Otherwise the dialog deletes itself once
    // it is hidden and no handler of it is running.
    if (dialog)
        dialog->releaseWhenClosed();
}

void AddNotificationProcedureLogic::executeOperation(const QString &operation,
                                                     const QList<ObjectProperty *> &properties)
{
    Q_UNUSED(operation)
    if (dialog)
        dialog->run(properties);
}

#include "moc_addnotificationprocedurelogic.cpp"
