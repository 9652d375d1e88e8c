// Creates a reminder about the record in front of the user: a whole card, or one row of a part
// table of the card. The logic keeps one reminder dialog for its whole life and shows it on
// every run; the dialog stays open after the run has returned.
#ifndef ADDNOTIFICATIONPROCEDURELOGIC_H
#define ADDNOTIFICATIONPROCEDURELOGIC_H

#include <QPointer>

#include "procedurebusinesslogic.h"

class CreateNotificationForm;

class AddNotificationProcedureLogic : public ProcedureBusinessLogic
{
    Q_OBJECT
public:
    AddNotificationProcedureLogic(const ObjectHelper::ObjectInfo &objectInfo,
                                  const ObjectHelper::ObjectInfo &parentObjectInfo);
    // The dialog lives on while it is open and goes once it is closed.
    ~AddNotificationProcedureLogic() override;

    CreateNotificationForm *form() const { return dialog; }

public slots:
    void executeOperation(const QString &operation, const QList<ObjectProperty *> &properties) override;

private:
    QPointer<CreateNotificationForm> dialog;
};

#endif
