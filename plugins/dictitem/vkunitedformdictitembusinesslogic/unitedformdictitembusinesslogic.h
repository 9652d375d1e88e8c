// The united reporting form card: a card without an organisation proposes the organisation of
// the current user.
#ifndef UNITEDFORMDICTITEMBUSINESSLOGIC_H
#define UNITEDFORMDICTITEMBUSINESSLOGIC_H

#include "dictitembusinesslogic.h"

class UnitedFormDictItemBusinessLogic : public DictItemBusinessLogic
{
    Q_OBJECT
public:
    UnitedFormDictItemBusinessLogic(const ObjectHelper::ObjectInfo &objectInfo,
                                    const ObjectHelper::ObjectInfo &parentObjectInfo);

public slots:
    void executeOperation(const QString &operation, const QList<ObjectProperty *> &properties) override;

private:
    void proposeOrganisation();

    quint64 organisationId = 0;
};

#endif
