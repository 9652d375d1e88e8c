// An additional agreement of a rights-disposal contract: saving or deleting it re-derives the
// contract's rights end date and its end date by the contract's own terms.
#ifndef ADDITIONALAGREEMENTSDEPOSITIONRIGHTSDICTITEMBUSINESSLOGIC_H
#define ADDITIONALAGREEMENTSDEPOSITIONRIGHTSDICTITEMBUSINESSLOGIC_H

#include "dictitembusinesslogic.h"

class AdditionalAgreementsDepositionRightsDictItemBusinessLogic : public DictItemBusinessLogic
{
    Q_OBJECT
public:
    AdditionalAgreementsDepositionRightsDictItemBusinessLogic(const ObjectHelper::ObjectInfo &objectInfo,
                                                              const ObjectHelper::ObjectInfo &parentObjectInfo);

public slots:
    void executeOperation(const QString &operation, const QList<ObjectProperty *> &properties) override;
};

#endif
