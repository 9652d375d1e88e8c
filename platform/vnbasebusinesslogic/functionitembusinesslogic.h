// The business logic of one row of a function table: a card like a dictionary record's.
#ifndef FUNCTIONITEMBUSINESSLOGIC_H
#define FUNCTIONITEMBUSINESSLOGIC_H

#include "dictitembusinesslogic.h"

class FunctionItemBusinessLogic : public DictItemBusinessLogic
{
    Q_OBJECT
public:
    FunctionItemBusinessLogic(const ObjectHelper::ObjectInfo &objectInfo,
                              const ObjectHelper::ObjectInfo &parentObjectInfo);
};

#endif
