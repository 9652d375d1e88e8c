/*
 * Gives a function table row the same card logic as a dictionary record; the constructor only
 * passes both infos on.
 */
#include "functionitembusinesslogic.h"

FunctionItemBusinessLogic::FunctionItemBusinessLogic(const ObjectHelper::ObjectInfo &objectInfo,
                                                     const ObjectHelper::ObjectInfo &parentObjectInfo)
    : DictItemBusinessLogic(objectInfo, parentObjectInfo)
{
}

#include "moc_functionitembusinesslogic.cpp"
