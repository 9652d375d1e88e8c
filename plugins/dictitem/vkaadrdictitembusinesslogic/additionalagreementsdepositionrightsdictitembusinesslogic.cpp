/*
 * Business logic of an additional agreement to a rights-disposal contract. After the base class
 * has stored or deleted the agreement, it re-derives that contract's dates through
 * AgreementTermsRule with the rights names, reading the agreement from this item's own data unit.
 */
#include "additionalagreementsdepositionrightsdictitembusinesslogic.h"

#include "../vkaadictitembusinesslogic/agreementtermsrule.h"
#include "metabaseconstants.h"

AdditionalAgreementsDepositionRightsDictItemBusinessLogic::AdditionalAgreementsDepositionRightsDictItemBusinessLogic(
    const ObjectHelper::ObjectInfo &objectInfo, const ObjectHelper::ObjectInfo &parentObjectInfo)
    : DictItemBusinessLogic(objectInfo, parentObjectInfo)
{
    setObjectName(QStringLiteral("AdditionalAgreementsDepositionRightsDictItemBusinessLogic"));
}

void AdditionalAgreementsDepositionRightsDictItemBusinessLogic::executeOperation(
    const QString &operation, const QList<ObjectProperty *> &properties)
{
    // The base stores or deletes the agreement first: the rule reads what is stored.
    DictItemBusinessLogic::executeOperation(operation, properties);
    // Only the three writing operations can move the contract's dates, so GET and any other
    // operation end after the base. The rule's result, which is a failure when the dates cannot be
    // stored, is returned to writeInUnit along with the same operation and properties.
    if (operation == MetabaseConstants::operationPOST || operation == MetabaseConstants::operationPUT
        || operation == MetabaseConstants::operationDELETE)
        writeInUnit(operation, properties,
                       [this] { return AgreementTermsRule::apply(AgreementTermsRule::rightsNames(), getOwnDataUnit()); });
}

#include "moc_additionalagreementsdepositionrightsdictitembusinesslogic.cpp"
