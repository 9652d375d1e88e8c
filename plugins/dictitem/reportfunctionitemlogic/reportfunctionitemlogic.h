// An item of the report editor: it behaves exactly as a plain dictionary record.
#ifndef REPORTFUNCTIONITEMLOGIC_H
#define REPORTFUNCTIONITEMLOGIC_H

#include "functionitembusinesslogic.h"

class ReportFunctionItemLogic : public FunctionItemBusinessLogic
{
    Q_OBJECT
public:
    ReportFunctionItemLogic(const ObjectHelper::ObjectInfo &objectInfo,
                            const ObjectHelper::ObjectInfo &parentObjectInfo);

public slots:
    void executeOperation(const QString &operation, const QList<ObjectProperty *> &properties) override;
};

#endif
