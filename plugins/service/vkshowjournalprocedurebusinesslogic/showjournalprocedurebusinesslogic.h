// Opens the card of the programme, contract, organisation or stage that the selected row of a
// load-journal record names, or says that it was not loaded or that the user may not see it.
#ifndef SHOWJOURNALPROCEDUREBUSINESSLOGIC_H
#define SHOWJOURNALPROCEDUREBUSINESSLOGIC_H

#include "procedurebusinesslogic.h"

class ShowJournalProcedureBusinessLogic : public ProcedureBusinessLogic
{
    Q_OBJECT
public:
    ShowJournalProcedureBusinessLogic(const ObjectHelper::ObjectInfo &objectInfo,
                                      const ObjectHelper::ObjectInfo &parentObjectInfo);

public slots:
    void executeOperation(const QString &operation, const QList<ObjectProperty *> &properties) override;
};

#endif
