// Lists the reminders about the document in front of the user that the user wrote or received,
// in the notification table window; for an R&D result also those about its payment and
// paperwork records. Run from the main window's menu, with no document, it lists all the
// reminders the user wrote or received.
#ifndef SHOWNOTIFICATIONPROCEDURELOGIC_H
#define SHOWNOTIFICATIONPROCEDURELOGIC_H

#include <QStringList>

#include "fieldinfo.h"
#include "procedurebusinesslogic.h"

class ShowNotificationProcedureLogic : public ProcedureBusinessLogic
{
    Q_OBJECT
public:
    ShowNotificationProcedureLogic(const ObjectHelper::ObjectInfo &objectInfo,
                                   const ObjectHelper::ObjectInfo &parentObjectInfo);

    // The condition over "Уведомления": written or received by the user, about one of the
    // documents of these UUID texts; without texts, about any document.
    static QString filterCondition(quint64 userId, const QStringList &documentUuids);

    ObjectHelper::ObjectInfo objectInfo;
    ObjectHelper::ObjectInfo currentItemObjectInfo;
    ObjectHelper::ObjectInfo parentObjectInfo;
    ObjectHelper::ObjectInfo rootObjectInfo;

public slots:
    void executeOperation(const QString &operation, const QList<ObjectProperty *> &properties) override;

private:
    // Opens the notification table window with these filters.
    static void openList(const ObjectHelper::ObjectInfo &notificationsTable, const QList<FieldInfo> &filters);
};

#endif
