// The business logic of one metabase object: what happens when the object is read, written or
// deleted, or when a procedure runs. Plugins derive one of its kinds and override executeOperation.
#ifndef BASEBUSINESSLOGIC_H
#define BASEBUSINESSLOGIC_H

#include <QList>
#include <QObject>
#include <QString>

#include "objecthelper.h"
#include "objectoperationresult.h"

class ObjectProperty;

class BaseBusinessLogic : public QObject
{
    Q_OBJECT
public:
    BaseBusinessLogic(const ObjectHelper::ObjectInfo &objectInfo,
                      const ObjectHelper::ObjectInfo &parentObjectInfo);
    ~BaseBusinessLogic() override;

    // Used by the framework when a new record was stored: from then on the logic serves it.
    void setObjectInfo(const ObjectHelper::ObjectInfo &info) { objectInfo = info; }

    // Runs an operation of a metabase object without a window (a procedure's "GET" runs the
    // procedure) through the logic runner that the plugin loader registers. Without a runner
    // nothing runs, and a log line says so.
    static void executeOperation(const ObjectHelper::ObjectInfo &objectInfo,
                                 const ObjectHelper::ObjectInfo &parentObjectInfo, const QString &operation,
                                 const QList<ObjectProperty *> &properties);

public slots:
    virtual ObjectHelper::ObjectInfo getObjectInfo();
    virtual ObjectHelper::ObjectInfo getParentObjectInfo();
    virtual QList<ObjectHelper::ObjectInfo> getChildInfos();
    virtual QString getChildPurpose();
    virtual QString generateScriptFileName(int kind, const QString &operation);
    virtual QString getScriptFileName(const QString &operation);
    virtual QString getScriptText(const QString &operation);
    virtual void executeSubscriptions(const ObjectHelper::ObjectInfo &eventInfo, const QString &operation,
                                      const QList<ObjectProperty *> &properties);
    virtual void executeOperation(const QString &operation, const QList<ObjectProperty *> &properties);
    virtual void executeChildOperation(const QString &operation, const QList<ObjectProperty *> &properties);
    // The operation failed: inside a unit of writes (WriteUnit) the whole unit fails with it.
    virtual void operationFail(const QString &operation, const ObjectOperationResult &result,
                               const QList<ObjectProperty *> &properties);
    virtual void operationFinished(const QString &operation, const ObjectOperationResult &result,
                                   const QList<ObjectProperty *> &properties);

signals:
    // Emitted by the base operationFinished/operationFail so that the framework can follow
    // the outcome of an operation without the plugin's help.
    void operationCompleted(const QString &operation, const ObjectOperationResult &result);

protected:
    ObjectHelper::ObjectInfo objectInfo;
    ObjectHelper::ObjectInfo parentObjectInfo;
};

#endif
