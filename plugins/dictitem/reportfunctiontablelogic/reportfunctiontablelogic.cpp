/*
 * Registers the report editor's function table under its own object name; all behaviour comes
 * unchanged from FunctionTableBusinessLogic.
 */
#include "reportfunctiontablelogic.h"

ReportFunctionTableLogic::ReportFunctionTableLogic(const ObjectHelper::ObjectInfo &objectInfo,
                                                   const ObjectHelper::ObjectInfo &parentObjectInfo)
    : FunctionTableBusinessLogic(objectInfo, parentObjectInfo)
{
    setObjectName(QStringLiteral("ReportFunctionTableLogic"));
}

#include "moc_reportfunctiontablelogic.cpp"
