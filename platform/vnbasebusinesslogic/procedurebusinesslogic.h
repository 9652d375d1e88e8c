// The business logic of a procedure: made for one run by the framework, given "GET" and the
// properties of the place the procedure was started from.
#ifndef PROCEDUREBUSINESSLOGIC_H
#define PROCEDUREBUSINESSLOGIC_H

#include "basebusinesslogic.h"

class ProcedureBusinessLogic : public BaseBusinessLogic
{
    Q_OBJECT
public:
    ProcedureBusinessLogic(const ObjectHelper::ObjectInfo &objectInfo,
                           const ObjectHelper::ObjectInfo &parentObjectInfo);
};

#endif
