#include "dashboardsprocedurebusinesslogic.h"

#include "dashboardwindow.h"
#include "metabaseconstants.h"

DashBoardsProcedureBusinessLogic::DashBoardsProcedureBusinessLogic(const ObjectHelper::ObjectInfo &objectInfo,
                                                                   const ObjectHelper::ObjectInfo &parentObjectInfo)
    : ProcedureBusinessLogic(objectInfo, parentObjectInfo)
{
    setObjectName(QStringLiteral("DashBoardsProcedureBusinessLogic"));
}

DashBoardsProcedureBusinessLogic::~DashBoardsProcedureBusinessLogic()
{
    // The window lives as long as the run that opened it: the framework ends the run once the
    // window is closed.
    if (dashBoardWindow)
        dashBoardWindow->deleteLater();
}

void DashBoardsProcedureBusinessLogic::executeOperation(const QString &operation, const QList<ObjectProperty *> &)
{
    if (operation != MetabaseConstants::operationGET)
        return;
    if (!dashBoardWindow)
        dashBoardWindow = new DashBoardWindow();
    dashBoardWindow->setObjectInfo(objectInfo);
    dashBoardWindow->setupDashBoards();
    dashBoardWindow->show();
    dashBoardWindow->raise();
}

#include "moc_dashboardsprocedurebusinesslogic.cpp"
