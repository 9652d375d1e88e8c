// Opens a maintenance window over the stored report requests.
#ifndef REQUESTEDITPROCEDURELOGIC_H
#define REQUESTEDITPROCEDURELOGIC_H

#include <QPointer>

#include "procedurebusinesslogic.h"

class RequestEditWidget;

class RequestEditProcedureLogic : public ProcedureBusinessLogic
{
    Q_OBJECT
public:
    RequestEditProcedureLogic(const ObjectHelper::ObjectInfo &objectInfo,
                              const ObjectHelper::ObjectInfo &parentObjectInfo);

public slots:
    void executeOperation(const QString &operation, const QList<ObjectProperty *> &properties) override;

private:
    // The last window opened; each run opens another.
    QPointer<RequestEditWidget> widget;
};

#endif
