// Hands one saved "Форма1" card over to the SD RID register: appends it as one record of the
// register's DBF table, with its texts in the memo file, unless the register already holds a
// record for the card's R&D result.
#ifndef EXPORTSDRIDPROCEDUREBUSINESSLOGIC_H
#define EXPORTSDRIDPROCEDUREBUSINESSLOGIC_H

#include "procedurebusinesslogic.h"

class ExportSdRidProcedureBusinessLogic : public ProcedureBusinessLogic
{
    Q_OBJECT
public:
    ExportSdRidProcedureBusinessLogic(const ObjectHelper::ObjectInfo &objectInfo,
                                      const ObjectHelper::ObjectInfo &parentObjectInfo);

public slots:
    void executeOperation(const QString &operation, const QList<ObjectProperty *> &properties) override;
};

#endif
