/*
 * After the base stores, updates or deletes an additional agreement, runs AgreementTermsRule with
 * the contract-document names on the agreement's own data unit inside writeInUnit. This re-derives
 * the contract's dates as part of the same operation.
 */
#include "additionalagreementsdictitembusinesslogic.h"

#include "agreementtermsrule.h"
#include "metabaseconstants.h"

AdditionalAgreementsDictItemBusinessLogic::AdditionalAgreementsDictItemBusinessLogic(
    const ObjectHelper::ObjectInfo &objectInfo, const ObjectHelper::ObjectInfo &parentObjectInfo)
    : DictItemBusinessLogic(objectInfo, parentObjectInfo)
{
    setObjectName(QStringLiteral("AdditionalAgreementsDictItemBusinessLogic"));
}

void AdditionalAgreementsDictItemBusinessLogic::executeOperation(const QString &operation,
                                                                 const QList<ObjectProperty *> &properties)
{
    // The base stores or deletes the agreement first: the rule reads what is stored.
    DictItemBusinessLogic::executeOperation(operation, properties);
    // A read ("GET") leaves the contract's dates as they are. Deleting an agreement also
    // re-derives them, so the remaining agreements, or the contract's own terms, decide.
    if (operation == MetabaseConstants::operationPOST || operation == MetabaseConstants::operationPUT
        || operation == MetabaseConstants::operationDELETE)
        writeInUnit(operation, properties,
                       [this] { return AgreementTermsRule::apply(AgreementTermsRule::contractNames(), getOwnDataUnit()); });
}

#include "moc_additionalagreementsdictitembusinesslogic.cpp"
