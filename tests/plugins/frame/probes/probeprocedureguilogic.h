// A procedure's window logic for the frame's tests: records each operation, then shows the
// procedure's standard window.
#ifndef PROBEPROCEDUREGUILOGIC_H
#define PROBEPROCEDUREGUILOGIC_H

#include "baseguilogic.h"

class ProbeProcedureGuiLogic : public BaseGuiLogic
{
    Q_OBJECT
public:
    ProbeProcedureGuiLogic(const ObjectHelper::ObjectInfo &objectInfo,
                           const ObjectHelper::ObjectInfo &parentObjectInfo);

public slots:
    void executeOperation(const QString &operation, const QList<ObjectProperty *> &properties) override;
};

#endif
