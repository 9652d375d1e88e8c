// Opens the test-log window, from which the recorded test script is stored.
#ifndef TESTPROCEDURELOGIC_H
#define TESTPROCEDURELOGIC_H

#include "procedurebusinesslogic.h"

class TestProcedureLogic : public ProcedureBusinessLogic
{
    Q_OBJECT
public:
    TestProcedureLogic(const ObjectHelper::ObjectInfo &objectInfo, const ObjectHelper::ObjectInfo &parentObjectInfo);

public slots:
    void executeOperation(const QString &operation, const QList<ObjectProperty *> &properties) override;
};

#endif
