// The dashboards procedure: opens the statistics window and rebuilds its dashboards on every
// run.
#ifndef DASHBOARDSPROCEDUREBUSINESSLOGIC_H
#define DASHBOARDSPROCEDUREBUSINESSLOGIC_H

#include <QPointer>

#include "procedurebusinesslogic.h"

class DashBoardWindow;

class DashBoardsProcedureBusinessLogic : public ProcedureBusinessLogic
{
    Q_OBJECT
public:
    DashBoardsProcedureBusinessLogic(const ObjectHelper::ObjectInfo &objectInfo,
                                     const ObjectHelper::ObjectInfo &parentObjectInfo);
    ~DashBoardsProcedureBusinessLogic() override;

    // Null before the first GET run, and null again once the window object has been deleted.
    DashBoardWindow *window() const { return dashBoardWindow; }

public slots:
    void executeOperation(const QString &operation, const QList<ObjectProperty *> &properties) override;

private:
    // A guarded pointer: when the window is deleted it turns null, and the next GET run in
    // executeOperation creates a new window.
    QPointer<DashBoardWindow> dashBoardWindow;
};

#endif
