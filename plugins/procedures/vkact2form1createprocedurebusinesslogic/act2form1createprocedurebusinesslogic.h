// Creates a "Форма1" card from the selected row of an inventory act's second list of R&D
// results, where the contract's own executor stands for the head executor.
#ifndef ACT2FORM1CREATEPROCEDUREBUSINESSLOGIC_H
#define ACT2FORM1CREATEPROCEDUREBUSINESSLOGIC_H

#include "../vkact1form1createprocedurebusinesslogic/form1creationbusinesslogic.h"

class Act2Form1CreateProcedureBusinessLogic : public Form1CreationBusinessLogic
{
    Q_OBJECT
public:
    Act2Form1CreateProcedureBusinessLogic(const ObjectHelper::ObjectInfo &objectInfo,
                                          const ObjectHelper::ObjectInfo &parentObjectInfo);
};

#endif
