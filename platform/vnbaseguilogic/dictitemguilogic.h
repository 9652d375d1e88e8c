// The framework's GUI logic of a dictionary record: its card, built from the
// object's standard template; plugins derive it to change the window before it is shown.
#ifndef DICTITEMGUILOGIC_H
#define DICTITEMGUILOGIC_H

#include "baseguilogic.h"

class DictItemGuiLogic : public BaseGuiLogic
{
    Q_OBJECT
public:
    DictItemGuiLogic(const ObjectHelper::ObjectInfo &objectInfo, const ObjectHelper::ObjectInfo &parentObjectInfo);

public slots:
    ObjectWidgetTemplate getObjectWidgetTemplate(const QList<ObjectProperty *> &properties) override;
};

#endif
