// A card logic for the frame's tests: its card carries the probe panel besides the fields, and
// each operation it gets is recorded.
#ifndef PROBECARDGUILOGIC_H
#define PROBECARDGUILOGIC_H

#include "dictitemguilogic.h"

class ProbeCardGuiLogic : public DictItemGuiLogic
{
    Q_OBJECT
public:
    ProbeCardGuiLogic(const ObjectHelper::ObjectInfo &objectInfo,
                      const ObjectHelper::ObjectInfo &parentObjectInfo);

public slots:
    ObjectWidgetTemplate getObjectWidgetTemplate(const QList<ObjectProperty *> &properties) override;
    void executeOperation(const QString &operation, const QList<ObjectProperty *> &properties) override;
};

#endif
