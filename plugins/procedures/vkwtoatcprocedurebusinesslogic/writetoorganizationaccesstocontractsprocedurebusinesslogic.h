// Rebuilds the organisation access rows of one contract: every customer and head executor of
// the contract and of the contracts above it, each once. A row already right stays as it is.
#ifndef WRITETOORGANIZATIONACCESSTOCONTRACTSPROCEDUREBUSINESSLOGIC_H
#define WRITETOORGANIZATIONACCESSTOCONTRACTSPROCEDUREBUSINESSLOGIC_H

#include "procedurebusinesslogic.h"

class WriteToOrganizationAccessToContractsProcedureBusinessLogic : public ProcedureBusinessLogic
{
    Q_OBJECT
public:
    WriteToOrganizationAccessToContractsProcedureBusinessLogic(const ObjectHelper::ObjectInfo &objectInfo,
                                                               const ObjectHelper::ObjectInfo &parentObjectInfo);

public slots:
    void executeOperation(const QString &operation, const QList<ObjectProperty *> &properties) override;
};

#endif
