// A procedure for the loader's tests: records the properties it was started with and, when
// asked by the property "openWindow", leaves a window open.
#ifndef PROBEPROCEDUREBUSINESSLOGIC_H
#define PROBEPROCEDUREBUSINESSLOGIC_H

#include "basebusinesslogiccreator.h"
#include "procedurebusinesslogic.h"

class ProbeProcedureBusinessLogic : public ProcedureBusinessLogic
{
    Q_OBJECT
public:
    ProbeProcedureBusinessLogic(const ObjectHelper::ObjectInfo &objectInfo,
                                const ObjectHelper::ObjectInfo &parentObjectInfo);
    ~ProbeProcedureBusinessLogic() override;

public slots:
    void executeOperation(const QString &operation, const QList<ObjectProperty *> &properties) override;
};

class ProbeProcedureBusinessLogicCreator : public BaseBusinessLogicCreator
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "Zetrov.VN.ProbeProcedureBusinessLogicCreator")
    Q_INTERFACES(BaseBusinessLogicCreator)
public slots:
    QString getObjectTypeAlias() override;
    QString getObjectAlias() override;
    BaseBusinessLogic *create(const ObjectHelper::ObjectInfo &objectInfo,
                              const ObjectHelper::ObjectInfo &parentObjectInfo) override;
};

#endif
