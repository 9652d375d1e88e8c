/*
 * Defines the procedure business logic's constructor, which only hands the object's and its
 * parent's info to BaseBusinessLogic.
 */
#include "procedurebusinesslogic.h"

ProcedureBusinessLogic::ProcedureBusinessLogic(const ObjectHelper::ObjectInfo &objectInfo,
                                               const ObjectHelper::ObjectInfo &parentObjectInfo)
    : BaseBusinessLogic(objectInfo, parentObjectInfo)
{
}

#include "moc_procedurebusinesslogic.cpp"
