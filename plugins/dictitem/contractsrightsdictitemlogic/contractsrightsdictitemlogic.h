// The card of a contract disposing of rights to an R&D result: locks the rights dates that
// additional agreements govern, and on saving the newest alienation contract of a result moves
// the result's right holders from the transferring holders to the acquirers.
#ifndef CONTRACTSRIGHTSDICTITEMLOGIC_H
#define CONTRACTSRIGHTSDICTITEMLOGIC_H

#include <QPointer>

#include "dictitembusinesslogic.h"

class BaseItemDialog;

class ContractsRightsDictItemLogic : public DictItemBusinessLogic
{
    Q_OBJECT
public:
    ContractsRightsDictItemLogic(const ObjectHelper::ObjectInfo &objectInfo,
                                 const ObjectHelper::ObjectInfo &parentObjectInfo);

public slots:
    void executeOperation(const QString &operation, const QList<ObjectProperty *> &properties) override;

signals:
    void saved();

private:
    void adaptCard();
    void updateResultHolders();

    QPointer<BaseItemDialog> dialog;
};

#endif
