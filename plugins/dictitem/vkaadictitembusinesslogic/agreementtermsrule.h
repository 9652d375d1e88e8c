// The rule both agreement card logics keep: the latest agreement of a contract decides the
// contract's end date, and a field of the contract keeps the end date of its own terms so that
// it comes back when no agreement is left. An open card of the contract follows the stored dates.
#ifndef AGREEMENTTERMSRULE_H
#define AGREEMENTTERMSRULE_H

#include <QDate>
#include <QString>
#include <QVariant>

#include "objectoperationresult.h"

class BaseItemDialog;
class ObjectDataUnit;

class AgreementTermsRule
{
public:
    // The names of one kind of contract and its agreements, and where the kinds differ.
    struct Names
    {
        QString contractsTable;
        QString agreementsTable;
        QString contractLink;     // the agreement's link to its contract
        QString agreementEnd;     // the end date an agreement sets
        QString contractEnd;      // the contract's end date in force
        QString termsDate;        // the end date by the contract's own terms
        QString startDate;        // the start date: its editor is locked with the others
        QString dayCount;         // the length in days; empty when the contract keeps none
        QString termsFrame;       // the card frame whose caption is redrawn
        bool startDateStored = true;      // the start date is read and written back
        bool datedAgreementsOnly = true;  // only agreements with an end date decide
        bool traces = false;
    };

    static Names contractNames();
    static Names rightsNames();

    // Re-derives the dates of the contract that row 0 of the agreement's own set names, stores
    // those that change (and no other field of the contract, held from its reading to the write,
    // inside the open unit of writes) and brings an open card of the contract in line. A failure
    // when the dates cannot be stored.
    static ObjectOperationResult apply(const Names &names, ObjectDataUnit *agreementUnit);

    // Days from the first date to the second with both ends counted; an empty date counts as
    // no difference, so the count is 1.
    static qint64 dayCount(const QDate &from, const QDate &to);
    // A stored or edited value as a date; empty when it is not one.
    static QDate toDate(const QVariant &value);

private:
    struct Dates
    {
        QDate start;
        QDate end;
        QDate terms;
        QDate latest;
        bool found = false;
    };
    static void updateCard(const Names &names, BaseItemDialog *card, const Dates &dates);
};

#endif
