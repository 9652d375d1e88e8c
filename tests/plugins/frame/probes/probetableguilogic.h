// A table logic for the frame's tests: runs the steps of a table logic's "SHOW" and records
// what the framework gave it.
#ifndef PROBETABLEGUILOGIC_H
#define PROBETABLEGUILOGIC_H

#include "dicttableguilogic.h"

class BaseTableWindow;

class ProbeTableGuiLogic : public DictTableGuiLogic
{
    Q_OBJECT
public:
    ProbeTableGuiLogic(const ObjectHelper::ObjectInfo &objectInfo,
                       const ObjectHelper::ObjectInfo &parentObjectInfo);

public slots:
    void executeOperation(const QString &operation, const QList<ObjectProperty *> &properties) override;

private:
    BaseTableWindow *tableWindow = nullptr;
};

#endif
