// Opens the card of the programme, contract, organisation or stage that the selected row of a
// load-journal record names.
#ifndef SHOWJOURNALPROCEDUREBUSINESSLOGIC_H
#define SHOWJOURNALPROCEDUREBUSINESSLOGIC_H

#include "procedurebusinesslogic.h"

class ShowJournalProcedureBusinessLogic : public ProcedureBusinessLogic
{
    Q_OBJECT
public:
    ShowJournalProcedureBusinessLogic(const ObjectHelper::ObjectInfo &objectInfo,
                                      const ObjectHelper::ObjectInfo &parentObjectInfo);

    // The condition that picks the dictionary's records of that identifier; quotes inside the
    // identifier are doubled so that it stays one text.
    static QString uuidCondition(const QString &dictionary, const QString &uuid);

public slots:
    void executeOperation(const QString &operation, const QList<ObjectProperty *> &properties) override;
};

#endif
