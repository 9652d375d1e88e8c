// Opens the graph window of a contract document, a stage or an R&D result: describes the levels
// of records below it (which table, tied to the level above by which field) and hands them to
// the window, which loads and draws the records.
#ifndef CONTRACTSGRAPHPROCEDUREBUSINESSLOGIC_H
#define CONTRACTSGRAPHPROCEDUREBUSINESSLOGIC_H

#include "procedurebusinesslogic.h"

class ContractsGraphProcedureBusinessLogic : public ProcedureBusinessLogic
{
    Q_OBJECT
public:
    ContractsGraphProcedureBusinessLogic(const ObjectHelper::ObjectInfo &objectInfo,
                                         const ObjectHelper::ObjectInfo &parentObjectInfo);

public slots:
    void executeOperation(const QString &operation, const QList<ObjectProperty *> &properties) override;
};

#endif
