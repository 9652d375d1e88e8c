/*
 * Opens a new test-log window, with no parent, each time the procedure runs. The operation and its
 * properties are ignored.
 */
#include "testprocedurelogic.h"

#include "testviewer.h"

TestProcedureLogic::TestProcedureLogic(const ObjectHelper::ObjectInfo &objectInfo,
                                       const ObjectHelper::ObjectInfo &parentObjectInfo)
    : ProcedureBusinessLogic(objectInfo, parentObjectInfo)
{
    setObjectName(QStringLiteral("TestProcedureLogic"));
}

void TestProcedureLogic::executeOperation(const QString &operation, const QList<ObjectProperty *> &properties)
{
    Q_UNUSED(operation)
    Q_UNUSED(properties)
    (new TestViewer())->show();
}

#include "moc_testprocedurelogic.cpp"
