// The card of an R&D result: on opening, fills the work names, the head contract's number and
// date and the contract links from the result's contract document and its head contract, locks
// the derived fields and saves an existing card.
#ifndef NIOKRDICTITEMBUSINESSLOGIC_H
#define NIOKRDICTITEMBUSINESSLOGIC_H

#include "dictitembusinesslogic.h"
#include "objectdataunit.h"

class BaseItemDialog;

class NiokrDictItemBusinessLogic : public DictItemBusinessLogic
{
    Q_OBJECT
public:
    NiokrDictItemBusinessLogic(const ObjectHelper::ObjectInfo &objectInfo,
                               const ObjectHelper::ObjectInfo &parentObjectInfo);

public slots:
    void executeOperation(const QString &operation, const QList<ObjectProperty *> &properties) override;

private:
    // Stores in headerContract the top of contractItem's parent chain: contractItem itself when
    // it has no parent, an empty row when a parent is missing or the chain loops.
    void getHeaderContract(ObjectDataUnit::DataItem contractItem);
    void fillCard(const QList<ObjectProperty *> &properties);
    BaseItemDialog *findCard(bool openedFromLink) const;

    // The head contract found by the latest lookup.
    ObjectDataUnit::DataItem headerContract;
};

#endif
