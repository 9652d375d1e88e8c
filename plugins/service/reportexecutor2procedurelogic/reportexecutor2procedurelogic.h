// Prints the record the user works on: picks one of the print forms the report editor keeps for
// the record's object and hands it to the report runner, which fills and shows the report on its
// own: the template and the data-set file go into a new folder of the user's private temporary
// folder, and the runner is started there.
#ifndef REPORTEXECUTOR2PROCEDURELOGIC_H
#define REPORTEXECUTOR2PROCEDURELOGIC_H

#include "procedurebusinesslogic.h"

class ReportExecutor2ProcedureLogic : public ProcedureBusinessLogic
{
    Q_OBJECT
public:
    ReportExecutor2ProcedureLogic(const ObjectHelper::ObjectInfo &objectInfo,
                                  const ObjectHelper::ObjectInfo &parentObjectInfo);

    // One hand-off for the record; error is the first failure met, empty on success and when the
    // user cancels the choice of the form.
    void runReport(const ObjectHelper::ObjectInfo &objectInfo, const ObjectHelper::ObjectInfo &parentObjectInfo,
                   QString &error);

public slots:
    void executeOperation(const QString &operation, const QList<ObjectProperty *> &properties) override;
};

#endif
