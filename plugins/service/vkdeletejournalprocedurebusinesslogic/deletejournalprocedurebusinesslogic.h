// Deletes, from its own dictionary, the programme, contract, organisation or stage that the
// selected row of a load-journal record names, tells the user the outcome, and marks the open
// journal card as changed by the current user now.
#ifndef DELETEJOURNALPROCEDUREBUSINESSLOGIC_H
#define DELETEJOURNALPROCEDUREBUSINESSLOGIC_H

#include "procedurebusinesslogic.h"

class DeleteJournalProcedureBusinessLogic : public ProcedureBusinessLogic
{
    Q_OBJECT
public:
    DeleteJournalProcedureBusinessLogic(const ObjectHelper::ObjectInfo &objectInfo,
                                        const ObjectHelper::ObjectInfo &parentObjectInfo);

public slots:
    void executeOperation(const QString &operation, const QList<ObjectProperty *> &properties) override;
};

#endif
