// A stand-in for the procedure "ProcessIncomingMessage", built only for the mail daemon's tests:
// each run appends a mark to the system note of the incoming row it names, so a test can see
// that the procedure ran, for which message and how often.
#ifndef MARKINCOMINGMESSAGEPROCEDURE_H
#define MARKINCOMINGMESSAGEPROCEDURE_H

#include "basebusinesslogiccreator.h"
#include "procedurebusinesslogic.h"

class MarkIncomingMessageProcedure : public ProcedureBusinessLogic
{
    Q_OBJECT
public:
    MarkIncomingMessageProcedure(const ObjectHelper::ObjectInfo &objectInfo,
                                 const ObjectHelper::ObjectInfo &parentObjectInfo);

    // The text appended to "ПримечаниеСистемное" by each run.
    static const QString mark;

public slots:
    void executeOperation(const QString &operation, const QList<ObjectProperty *> &properties) override;
};

class MarkIncomingMessageProcedureCreator : public BaseBusinessLogicCreator
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "Zetrov.VN.MarkIncomingMessageProcedureCreator")
    Q_INTERFACES(BaseBusinessLogicCreator)
public slots:
    QString getObjectTypeAlias() override;
    QString getObjectAlias() override;
    BaseBusinessLogic *create(const ObjectHelper::ObjectInfo &objectInfo,
                              const ObjectHelper::ObjectInfo &parentObjectInfo) override;
};

#endif
