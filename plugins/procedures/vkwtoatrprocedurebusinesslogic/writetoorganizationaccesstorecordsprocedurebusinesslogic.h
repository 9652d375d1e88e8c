// Ties a record that was just written to the organisation of the user who wrote it: one row of
// the record-access register (organisation, object name, record UUID), added unless it is there.
#ifndef WRITETOORGANIZATIONACCESSTORECORDSPROCEDUREBUSINESSLOGIC_H
#define WRITETOORGANIZATIONACCESSTORECORDSPROCEDUREBUSINESSLOGIC_H

#include "procedurebusinesslogic.h"

class WriteToOrganizationAccessToRecordsProcedureBusinessLogic : public ProcedureBusinessLogic
{
    Q_OBJECT
public:
    WriteToOrganizationAccessToRecordsProcedureBusinessLogic(const ObjectHelper::ObjectInfo &objectInfo,
                                                             const ObjectHelper::ObjectInfo &parentObjectInfo);

public slots:
    void executeOperation(const QString &operation, const QList<ObjectProperty *> &properties) override;
};

#endif
