// The report editor's function table: the framework's table behaviour, found through a plugin.
#ifndef REPORTFUNCTIONTABLELOGIC_H
#define REPORTFUNCTIONTABLELOGIC_H

#include "functiontablebusinesslogic.h"

class ReportFunctionTableLogic : public FunctionTableBusinessLogic
{
    Q_OBJECT
public:
    ReportFunctionTableLogic(const ObjectHelper::ObjectInfo &objectInfo,
                             const ObjectHelper::ObjectInfo &parentObjectInfo);
};

#endif
