// The exchange-workbook import: "GET" opens a new import window, in which the user chooses the
// workbook and starts the load.
#ifndef IMPORTLEMBPROCEDURELOGIC_H
#define IMPORTLEMBPROCEDURELOGIC_H

#include <QPointer>

#include "procedurebusinesslogic.h"

class importForm;

class ImportlembProcedureLogic : public ProcedureBusinessLogic
{
    Q_OBJECT
public:
    ImportlembProcedureLogic(const ObjectHelper::ObjectInfo &objectInfo,
                             const ObjectHelper::ObjectInfo &parentObjectInfo);

public slots:
    void executeOperation(const QString &operation, const QList<ObjectProperty *> &properties) override;

private:
    // The window opened last. Windows are not owned: each deletes itself when it closes or
    // when its run ends, so the pointer clears itself.
    QPointer<importForm> importWindow;
};

#endif
