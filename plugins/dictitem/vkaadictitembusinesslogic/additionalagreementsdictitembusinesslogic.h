// An additional agreement of a contract document: saving or deleting it re-derives the
// contract's end date, its end date by its own terms and its length in days.
#ifndef ADDITIONALAGREEMENTSDICTITEMBUSINESSLOGIC_H
#define ADDITIONALAGREEMENTSDICTITEMBUSINESSLOGIC_H

#include "dictitembusinesslogic.h"

class AdditionalAgreementsDictItemBusinessLogic : public DictItemBusinessLogic
{
    Q_OBJECT
public:
    AdditionalAgreementsDictItemBusinessLogic(const ObjectHelper::ObjectInfo &objectInfo,
                                              const ObjectHelper::ObjectInfo &parentObjectInfo);

public slots:
    void executeOperation(const QString &operation, const QList<ObjectProperty *> &properties) override;
};

#endif
