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
    // The result's holder rows are changed with the save, the result held from the reading of
    // its rows to their writing (two saves of its contracts at once do not add one holder twice);
    // a failure fails the save. The result it moved the holders of, 0 when none.
    ObjectOperationResult updateResultHolders(quint64 &movedResult);
    void refreshResultCard(quint64 result);

    QPointer<BaseItemDialog> dialog;
};

#endif
