// Gives groups of users access to one contract: a head contract gets the current user's
// groups, a contract under another one the groups its parent contract has. Only missing rows
// are added.
#ifndef WRITETOGROUPACCESSTOCONTRACTSPROCEDUREBUSINESSLOGIC_H
#define WRITETOGROUPACCESSTOCONTRACTSPROCEDUREBUSINESSLOGIC_H

#include "procedurebusinesslogic.h"

class WriteToGroupAccessToContractsProcedureBusinessLogic : public ProcedureBusinessLogic
{
    Q_OBJECT
public:
    WriteToGroupAccessToContractsProcedureBusinessLogic(const ObjectHelper::ObjectInfo &objectInfo,
                                                        const ObjectHelper::ObjectInfo &parentObjectInfo);

public slots:
    void executeOperation(const QString &operation, const QList<ObjectProperty *> &properties) override;
};

#endif
