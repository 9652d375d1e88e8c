/*
 * Opens a new translator console on each executeOperation call and ignores the operation and its
 * properties; form keeps only the latest console, and earlier ones stay open.
 */
#include "translatorprocedurelogic.h"

#include "mainform.h"

TranslatorProcedureLogic::TranslatorProcedureLogic(const ObjectHelper::ObjectInfo &objectInfo,
                                                   const ObjectHelper::ObjectInfo &parentObjectInfo)
    : ProcedureBusinessLogic(objectInfo, parentObjectInfo)
{
    setObjectName(QStringLiteral("TranslatorProcedureLogic"));
}

void TranslatorProcedureLogic::executeOperation(const QString &operation, const QList<ObjectProperty *> &properties)
{
    Q_UNUSED(operation)
    Q_UNUSED(properties)
    form = new MainForm();
    form->show();
}

#include "moc_translatorprocedurelogic.cpp"
