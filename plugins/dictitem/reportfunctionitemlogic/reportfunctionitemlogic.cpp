#include "reportfunctionitemlogic.h"

ReportFunctionItemLogic::ReportFunctionItemLogic(const ObjectHelper::ObjectInfo &objectInfo,
                                                 const ObjectHelper::ObjectInfo &parentObjectInfo)
    : FunctionItemBusinessLogic(objectInfo, parentObjectInfo)
{
    setObjectName(QStringLiteral("ReportFunctionItemLogic"));
}

// Whatever the function-item base would add is skipped: a report item is a plain record.
void ReportFunctionItemLogic::executeOperation(const QString &operation, const QList<ObjectProperty *> &properties)
{
    DictItemBusinessLogic::executeOperation(operation, properties);
}

#include "moc_reportfunctionitemlogic.cpp"
