// The table window of reminders ("Уведомления"): reminders are made by their own procedure, so
// the window offers no way to add one.
#ifndef NOTIFICATIONSDICTTABLEGUILOGIC_H
#define NOTIFICATIONSDICTTABLEGUILOGIC_H

#include <QPointer>

#include "dicttableguilogic.h"

class BaseTableWindow;

class NotificationsDictTableGuiLogic : public DictTableGuiLogic
{
    Q_OBJECT
public:
    NotificationsDictTableGuiLogic(const ObjectHelper::ObjectInfo &objectInfo,
                                   const ObjectHelper::ObjectInfo &parentObjectInfo);

    ObjectWidgetTemplate getObjectWidgetTemplate(const QList<ObjectProperty *> &properties) override;
    // "SHOW" opens the window (or takes the one open already) with every "addAction" of its
    // tool bar hidden; other operations do nothing.
    void executeOperation(const QString &operation, const QList<ObjectProperty *> &properties) override;

protected:
    QPointer<BaseTableWindow> tableWindow;
};

#endif
