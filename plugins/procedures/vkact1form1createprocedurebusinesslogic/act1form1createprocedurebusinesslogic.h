// Creates a "Форма1" card from the selected row of an inventory act's first list of R&D results.
#ifndef ACT1FORM1CREATEPROCEDUREBUSINESSLOGIC_H
#define ACT1FORM1CREATEPROCEDUREBUSINESSLOGIC_H

#include "form1creationbusinesslogic.h"

class Act1Form1CreateProcedureBusinessLogic : public Form1CreationBusinessLogic
{
    Q_OBJECT
public:
    Act1Form1CreateProcedureBusinessLogic(const ObjectHelper::ObjectInfo &objectInfo,
                                          const ObjectHelper::ObjectInfo &parentObjectInfo);
};

#endif
