// The framework's GUI logic of a dictionary table: its table window, built from the
// object's standard template; plugins derive it to change the window before it is shown.
#ifndef DICTTABLEGUILOGIC_H
#define DICTTABLEGUILOGIC_H

#include "baseguilogic.h"

class DictTableGuiLogic : public BaseGuiLogic
{
    Q_OBJECT
public:
    DictTableGuiLogic(const ObjectHelper::ObjectInfo &objectInfo, const ObjectHelper::ObjectInfo &parentObjectInfo);

public slots:
    ObjectWidgetTemplate getObjectWidgetTemplate(const QList<ObjectProperty *> &properties) override;
};

#endif
