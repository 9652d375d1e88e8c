/*
 * Implements the defaults that business logics share: the infos given at construction, children
 * read through objectHelper, empty script answers, and operation slots that do nothing until a
 * plugin overrides them. The static executeOperation hands an operation to the logic runner that
 * objectGuiHelper holds. Both outcome slots emit operationCompleted; a failure first logs and
 * notes its reason with WriteUnit, so that an open unit of writes fails with it.
 */
#include "basebusinesslogic.h"

#include <QDebug>

#include "objectguihelper.h"
#include "objectlogicrunner.h"
#include "objectproperty.h"
#include "systemutils.h"
#include "writeunit.h"

// No QObject parent, so the logic's life is up to whoever made it, as the creator's create()
// leaves it to the caller.
BaseBusinessLogic::BaseBusinessLogic(const ObjectHelper::ObjectInfo &objectInfo,
                                     const ObjectHelper::ObjectInfo &parentObjectInfo)
    : QObject(nullptr), objectInfo(objectInfo), parentObjectInfo(parentObjectInfo)
{
}

BaseBusinessLogic::~BaseBusinessLogic() = default;

void BaseBusinessLogic::executeOperation(const ObjectHelper::ObjectInfo &objectInfo,
                                         const ObjectHelper::ObjectInfo &parentObjectInfo, const QString &operation,
                                         const QList<ObjectProperty *> &properties)
{
    // A missing GUI helper and a helper without a runner both take the path below, where the
    // operation is skipped.
    ObjectLogicRunner *runner = objectGuiHelper ? objectGuiHelper->getLogicRunner() : nullptr;
    if (!runner) {
        if (logLevel > 0)
            qDebug().noquote() << logLinePrefix(1) << "BaseBusinessLogic::No plugin loader runs logics here;"
                               << operation << "of" << objectInfo.alias << objectInfo.id << "not run";
        return;
    }
    runner->executeOperation(objectInfo, parentObjectInfo, operation, properties);
}

ObjectHelper::ObjectInfo BaseBusinessLogic::getObjectInfo() { return objectInfo; }

ObjectHelper::ObjectInfo BaseBusinessLogic::getParentObjectInfo() { return parentObjectInfo; }

QList<ObjectHelper::ObjectInfo> BaseBusinessLogic::getChildInfos()
{
    // Without objectHelper the children cannot be read, so the list is empty rather than an error.
    if (!objectHelper)
        return {};
    return objectHelper->getObjectChilds(objectInfo);
}

// Empty by default; a logic whose rows are written under a purpose of their own overrides it.
QString BaseBusinessLogic::getChildPurpose() { return QString(); }

// Logics of this system are compiled plugins; there are no operation scripts.
QString BaseBusinessLogic::generateScriptFileName(int, const QString &) { return QString(); }

QString BaseBusinessLogic::getScriptFileName(const QString &) { return QString(); }

QString BaseBusinessLogic::getScriptText(const QString &) { return QString(); }

void BaseBusinessLogic::executeSubscriptions(const ObjectHelper::ObjectInfo &, const QString &,
                                             const QList<ObjectProperty *> &)
{
}

// These per-object operation slots do nothing here, so a plugin's override can call the base one
// at no cost.
void BaseBusinessLogic::executeOperation(const QString &, const QList<ObjectProperty *> &) {}

void BaseBusinessLogic::executeChildOperation(const QString &, const QList<ObjectProperty *> &) {}

// The reason given to WriteUnit joins message and further with ": ", so message "X" with further
// "Y 7" gives "X: Y 7". An empty further leaves the message alone.
void BaseBusinessLogic::operationFail(const QString &operation, const ObjectOperationResult &result,
                                      const QList<ObjectProperty *> &)
{
    if (logLevel > 0)
        qDebug().noquote() << logLinePrefix(1) << "BaseBusinessLogic::Operation failed:" << operation << objectInfo.alias
                           << objectInfo.id << result.message() << result.further();
    // A logic that failed inside a unit of writes (a card's save and what its logics write)
    // fails the unit: none of it is stored.
    WriteUnit::noteFailure(result.further().isEmpty() ? result.message()
                                                      : result.message() + QStringLiteral(": ") + result.further());
    // Emitted only after the failure is noted, so a listener learns of it after the unit of writes
    // has been told.
    emit operationCompleted(operation, result);
}

// Success only reports the outcome; unlike operationFail it leaves any unit of writes untouched.
void BaseBusinessLogic::operationFinished(const QString &operation, const ObjectOperationResult &result,
                                          const QList<ObjectProperty *> &)
{
    emit operationCompleted(operation, result);
}

#include "moc_basebusinesslogic.cpp"
