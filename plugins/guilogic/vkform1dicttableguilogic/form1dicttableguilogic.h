// The table window of "Форма1" cards: they are printed from their own cards, so the window's
// print action and its print preview (the second action without a name) are hidden.
#ifndef FORM1DICTTABLEGUILOGIC_H
#define FORM1DICTTABLEGUILOGIC_H

#include <QPointer>

#include "dicttableguilogic.h"

class BaseTableWindow;

class Form1DictTableGuiLogic : public DictTableGuiLogic
{
    Q_OBJECT
public:
    Form1DictTableGuiLogic(const ObjectHelper::ObjectInfo &objectInfo,
                           const ObjectHelper::ObjectInfo &parentObjectInfo);

    ObjectWidgetTemplate getObjectWidgetTemplate(const QList<ObjectProperty *> &properties) override;
    // "SHOW" opens the window trimmed; when the window is open already it does nothing. Other
    // operations do nothing.
    void executeOperation(const QString &operation, const QList<ObjectProperty *> &properties) override;

protected:
    QPointer<BaseTableWindow> tableWindow;
};

#endif
