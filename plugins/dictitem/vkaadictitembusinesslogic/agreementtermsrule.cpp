/*
 * Re-derives a contract's end date, terms date and, where the names say so, its start date and day
 * count from its additional agreements. A Names set maps these roles onto the fields of one pair
 * of tables. apply reads the contract link from the agreement, holds the contract row through
 * HeldRows, and takes the current dates from an open card or from the stored row. It then reads
 * the contract's agreements newest first and writes only date values back through the hold. After
 * a successful write, updateCard puts the same dates into an open card and locks or unlocks them.
 */
#include "agreementtermsrule.h"

#include <QDebug>
#include <QWidget>

#include "basefieldframe.h"
#include "baseframe.h"
#include "baseitemdialog.h"
#include "changeschecker.h"
#include "fieldconstants.h"
#include "fieldedit.h"
#include "heldrows.h"
#include "logicplugin.h"
#include "metabaseconstants.h"
#include "objectdatahelper.h"
#include "objectdataunit.h"
#include "objectguihelper.h"
#include "objectwidgetconstants.h"
#include "metaobject.h"
#include "systemutils.h"

using ObjectInfo = ObjectHelper::ObjectInfo;

namespace {

// Looks the alias up among the dictionary tables; apply treats a zero id as no table.
ObjectInfo tableInfo(const QString &alias)
{
    return objectHelper->getObjectByAlias(alias, ObjectInfo(MetabaseConstants::dictTable, 0),
                                          ObjectInfo(MetabaseConstants::dictTables, 0));
}

// Reads the unit with field views. A failure is logged with the table, the conditions and the
// unit's error, and is reported as false.
bool load(ObjectDataUnit *unit, const QStringList &conditions = QStringList(),
          const QStringList &orderTerms = QStringList())
{
    if (unit->refresh(conditions, orderTerms, FieldConstants::fieldViews))
        return true;
    qWarning().noquote() << logLinePrefix(1) << "AgreementTermsRule: cannot read" << unit->getDataUnit().tableName
                         << conditions << unit->lastError();
    return false;
}

// A set that was never read is read whole once before it is narrowed.
bool loadNarrowed(ObjectDataUnit *unit, const QStringList &conditions, const QStringList &orderTerms = QStringList())
{
    if (!unit->isRefreshed() && !load(unit))
        return false;
    return load(unit, conditions, orderTerms);
}

// An invalid date becomes a null QVariant, so the field is cleared rather than given an invalid
// date.
QVariant dateValue(const QDate &date)
{
    return date.isValid() ? QVariant(date) : QVariant();
}

// Debug output for the traces; withValue adds the value after the marker.
void trace(const char *marker, const QVariant &value = QVariant(), bool withValue = false)
{
    if (withValue)
        qDebug().noquote() << marker << value;
    else
        qDebug().noquote() << marker;
}

// Every failure apply returns carries this message, with the reason as its detail.
ObjectOperationResult notStored(const QString &why)
{
    return ObjectOperationResult::failure(QStringLiteral("Сроки договора не записаны"), why);
}

// The card's frames sit inside its named frames, so the search goes through the whole tree in
// the card's order.
template<class T, class Match>
T *findObjectWidget(ObjectWidget *parent, const Match &match)
{
    for (ObjectWidget *child : parent->getObjectWidgets()) {
        if (auto *hit = qobject_cast<T *>(child))
            if (match(hit))
                return hit;
        if (T *deeper = findObjectWidget<T>(child, match))
            return deeper;
    }
    return nullptr;
}

} // namespace

// Names for contract documents: the start date is read and written back, a day count is kept, only
// agreements with an end date count, and traces are on.
AgreementTermsRule::Names AgreementTermsRule::contractNames()
{
    Names n;
    n.contractsTable = LogicPlugin::text("ДоговорныеДокументы");
    n.agreementsTable = LogicPlugin::text("ДополнительныеСоглашения");
    n.contractLink = QStringLiteral("НомерКонтракта");
    n.agreementEnd = QStringLiteral("ДатаОкончанияВыполненияРаботы");
    n.contractEnd = QStringLiteral("ДатаОкончанияВыполненияРабот");
    n.termsDate = QStringLiteral("ДатаОкончанияПоУсловиямКонтракта");
    n.startDate = QStringLiteral("ДатаНачалаВыполненияРабот");
    n.dayCount = QStringLiteral("СчетчикКонтракта");
    n.termsFrame = QStringLiteral("termsFrame");
    n.startDateStored = true;
    n.datedAgreementsOnly = true;
    n.traces = true;
    return n;
}

// Names for rights-disposal contracts: the end field has the same name in both tables, the start
// date is neither read nor written, there is no day count, every agreement of the contract counts,
// and there are no traces.
AgreementTermsRule::Names AgreementTermsRule::rightsNames()
{
    Names n;
    n.contractsTable = LogicPlugin::text("ДоговорыОРаспоряженииПравом");
    n.agreementsTable = LogicPlugin::text("ДополнительныеСоглашенияПоДоговорамОРаспоряженииПравом");
    n.contractLink = QStringLiteral("НомерКонтрактаОРаспоряженииПравом");
    n.agreementEnd = QStringLiteral("ДатаОкончанияДействияПрав");
    n.contractEnd = QStringLiteral("ДатаОкончанияДействияПрав");
    n.termsDate = QStringLiteral("ДатаОкончанияДействияПравПоУсловиямЛицензионногоДоговора");
    n.startDate = QStringLiteral("ДатаНачалаДействияПрав");
    n.termsFrame = QStringLiteral("legalValueFrame");
    n.startDateStored = false;
    n.datedAgreementsOnly = false;
    n.traces = false;
    return n;
}

// Counts days inclusively: 1 Mar to 10 Mar gives 9 + 1 = 10. With either date invalid the result
// is 1; a reversed range such as 10 Mar to 1 Mar gives -8.
qint64 AgreementTermsRule::dayCount(const QDate &from, const QDate &to)
{
    const qint64 difference = from.isValid() && to.isValid() ? from.daysTo(to) : 0;
    return difference + 1;
}

// Accepts a date, a datetime (its date part), or text whose first ten characters parse as ISO,
// then yyyy.MM.dd, then dd.MM.yyyy. For example, "2021-03-05T10:00" gives 5 Mar 2021; anything
// else gives an invalid date.
QDate AgreementTermsRule::toDate(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return QDate();
    if (value.type() == QVariant::Date)
        return value.toDate();
    if (value.type() == QVariant::DateTime)
        return value.toDateTime().date();
    const QString text = value.toString().trimmed();
    QDate date = QDate::fromString(text.left(10), Qt::ISODate);
    if (!date.isValid())
        date = QDate::fromString(text.left(10), QStringLiteral("yyyy.MM.dd"));
    if (!date.isValid())
        date = QDate::fromString(text.left(10), QStringLiteral("dd.MM.yyyy"));
    return date;
}

ObjectOperationResult AgreementTermsRule::apply(const Names &n, ObjectDataUnit *agreementUnit)
{
    const ObjectOperationResult nothing = ObjectOperationResult::success();
    if (!agreementUnit || !objectHelper || !objectDataHelper)
        return nothing;
    // An agreement unit that was never read is read whole first. A failed read skips the rule
    // without failing the operation.
    if (!agreementUnit->isRefreshed() && !load(agreementUnit))
        return nothing;
    bool ok = false;
    // Row 0 of the agreement gives the contract. A link that is not a positive number skips the
    // rule.
    quint64 contractId = agreementUnit->getObjectDataField(n.contractLink, 0).value.toULongLong(&ok);
    if (!ok || contractId == 0)
        return nothing;

    const ObjectInfo contractsInfo = tableInfo(n.contractsTable);
    ObjectDataUnit *contracts =
        contractsInfo.id ? objectDataHelper->getContentDataUnit(contractsInfo, ObjectInfo(), ObjectInfo()) : nullptr;
    if (!contracts)
        return nothing;
    // The contract is held before it is read: a save of it by someone else waits for this one,
    // or this reads what that one stored; only the dates are written back.
    HeldRows held;
    // Failing to hold the contract fails the operation with the hold's error.
    if (!held.hold(objectHelper->metaObject(contractsInfo), {contractId})) {
        objectDataHelper->deleteObjectDataUnit(contracts);
        return notStored(held.error());
    }
    QList<QPair<QString, QVariant>> dateValues;
    const DataUnitInfo contractsDescription = contracts->getDataUnit();
    // The condition matches the key field with the id, e.g. "<table>.<key>=42".
    const QString contractCondition = QStringLiteral("%1.%2=%3").arg(
        contractsDescription.tableName, contractsDescription.keyFieldName, QString::number(contractId));
    // Without the contract's row there is nothing to re-derive from, and writing an empty row
    // would blank the contract.
    if (!loadNarrowed(contracts, {contractCondition}) || contracts->getDataItemsCount() == 0) {
        qWarning().noquote() << logLinePrefix(1) << "AgreementTermsRule: contract" << contractId << "of"
                             << n.contractsTable << "cannot be read; its dates are left as they are";
        objectDataHelper->deleteObjectDataUnit(contracts);
        return nothing;
    }

    // An open item dialog of the contract is looked up by its id. Without a GUI helper there is no
    // card.
    auto *card = qobject_cast<BaseItemDialog *>(
        objectGuiHelper ? objectGuiHelper->findObjectWidget(ObjectInfo(MetabaseConstants::dictItem, contractId),
                                                            contractsInfo, ObjectWidgetConstants::baseItemDialog,
                                                            QString())
                        : nullptr);

    // An open card's values count, saved or not.
    Dates dates;
    if (card) {
        for (FieldEdit *edit : card->getFieldEdits()) {
            const QString alias = edit->getFieldMetaAlias();
            // The start date is read only when the names store it; for rights contracts
            // dates.start stays invalid.
            if (n.startDateStored && alias == n.startDate)
                dates.start = toDate(edit->getValue());
            else if (alias == n.contractEnd)
                dates.end = toDate(edit->getValue());
            else if (alias == n.termsDate)
                dates.terms = toDate(edit->getValue());
        }
    } else {
        // Without a card, the values come from the stored row read above.
        const ObjectDataUnit::DataItem row = contracts->getObjectDataItem(0, 100);
        if (n.startDateStored)
            dates.start = toDate(row.values.value(n.startDate).value);
        dates.end = toDate(row.values.value(n.contractEnd).value);
        dates.terms = toDate(row.values.value(n.termsDate).value);
    }

    const ObjectInfo agreementsInfo = tableInfo(n.agreementsTable);
    ObjectDataUnit *agreements =
        agreementsInfo.id ? objectDataHelper->getContentDataUnit(agreementsInfo, ObjectInfo(), ObjectInfo()) : nullptr;
    // Without an agreements table no values are gathered, and the write below gets an empty list.
    if (agreements) {
        const QString table = agreements->getDataUnit().tableName;
        // For contract documents only agreements with an end date count; for rights contracts
        // every agreement of the contract counts.
        const QString condition =
            n.datedAgreementsOnly
                ? QStringLiteral("%1.%2=%3 AND %1.%4 is not null")
                      .arg(table, n.contractLink, QString::number(contractId), n.agreementEnd)
                : QStringLiteral("%1.%2=%3").arg(table, n.contractLink, QString::number(contractId));
        // Newest agreement date first, with undated agreements last, so row 0 is the governing
        // agreement.
        const QString order = QStringLiteral("%1.%2 DESC NULLS LAST").arg(table, QStringLiteral("Дата"));
        // Agreements that could not be read must not be taken for none: that would put the
        // terms date back in force.
        if (!loadNarrowed(agreements, {condition}, {order})) {
            objectDataHelper->deleteObjectDataUnit(agreements);
            objectDataHelper->deleteObjectDataUnit(contracts);
            return notStored(QStringLiteral("Дополнительные соглашения договора не прочитаны"));
        }
        if (agreements->getDataItemsCount() > 0) {
            if (n.traces)
                trace("!@#FOUND");
            dates.latest = toDate(agreements->getObjectDataField(n.agreementEnd, 0).value);
            if (n.traces)
                trace("!@#workFinishDate", dates.latest, true);
            // Values are written only when the newest agreement's end date is valid and differs
            // from the current end. For example, end 30 Jun and agreement end 31 Dec write end 31
            // Dec, the day count from start to 31 Dec, and a terms date that is kept, or set to
            // the old end of 30 Jun if it was empty.
            if (dates.latest.isValid() && dates.latest != dates.end) {
                if (n.traces)
                    trace("!@#SETTING END DATE");
                if (n.startDateStored)
                    dateValues << qMakePair(n.startDate, dateValue(dates.start));
                dateValues << qMakePair(n.contractEnd, QVariant(dates.latest));
                if (!n.dayCount.isEmpty())
                    dateValues << qMakePair(n.dayCount, QVariant(dayCount(dates.start, dates.latest)));
                if (!dates.terms.isValid())
                    dates.terms = dates.end;
                dateValues << qMakePair(n.termsDate, dateValue(dates.terms));
            } else if (n.traces) {
                trace("!@#NO NEED TO SET END DATE");
            }
            // found is set even when nothing was written, so the card still locks its dates.
            dates.found = true;
        } else {
            if (n.traces) {
                trace("!@#NOT FOUND");
                trace("!@#WORK FINISHED DATE", dateValue(dates.latest), true);
                trace("!@#ORIGIN DATE", dateValue(dates.terms), true);
                trace("!@#DATE END", dateValue(dates.end), true);
            }
            // An empty terms date never empties the end date.
            const QDate restored = dates.terms.isValid() ? dates.terms : dates.end;
            if (n.startDateStored)
                dateValues << qMakePair(n.startDate, dateValue(dates.start));
            // For example, terms 30 Jun with end 31 Dec restores the end to 30 Jun; with no terms
            // date the end stays 31 Dec. The terms date is cleared either way.
            dateValues << qMakePair(n.contractEnd, dateValue(restored));
            if (!n.dayCount.isEmpty())
                dateValues << qMakePair(n.dayCount, QVariant(dayCount(dates.start, restored)));
            dateValues << qMakePair(n.termsDate, QVariant());
            dates.found = false;
        }
        objectDataHelper->deleteObjectDataUnit(agreements);
    }

    objectDataHelper->deleteObjectDataUnit(contracts);
    // Only the collected date fields are written, through the hold on the contract row. A failed
    // write returns before the card is touched.
    const ObjectOperationResult stored = held.write(contractId, dateValues);
    if (!stored.isSuccess())
        return stored;
    if (card)
        updateCard(n, card, dates);
    return stored;
}

// Mirrors apply's outcome in an open card. When an agreement was found, the end shows the
// agreement's end (or the old end when that is invalid) and the terms field shows the terms date.
// Otherwise the end shows the terms date, or else the old end, and the terms field is cleared. The
// date fields and the day count are read-only exactly while an agreement governs.
void AgreementTermsRule::updateCard(const Names &n, BaseItemDialog *card, const Dates &dates)
{
    ChangesChecker *checker = card->getChecker();
    // The changed state is taken before any setValue, so it can be put back at the end.
    const bool hadChanges = checker && checker->haveChanged();
    QStringList lockedFields{n.startDate, n.contractEnd, n.termsDate};
    if (!n.dayCount.isEmpty())
        lockedFields << n.dayCount;

    for (FieldEdit *edit : card->getFieldEdits()) {
        const QString alias = edit->getFieldMetaAlias();
        if (dates.found) {
            if (alias == n.contractEnd)
                edit->setValue(dateValue(dates.latest.isValid() ? dates.latest : dates.end));
            else if (alias == n.termsDate)
                edit->setValue(dateValue(dates.terms));
        } else {
            if (n.traces) {
                trace("!@#ORIGIN DAYS", static_cast<int>(dayCount(dates.start, dates.terms)), true);
                trace("!@#ORIGIN DATE END", dateValue(dates.terms), true);
                trace("!@# DATE END", dateValue(dates.end), true);
            }
            if (alias == n.contractEnd)
                edit->setValue(dateValue(dates.terms.isValid() ? dates.terms : dates.end));
            else if (alias == n.termsDate)
                edit->setValue(QVariant());
        }
        if (lockedFields.contains(alias))
            edit->setReadOnly(dates.found);
        // The terms field's frame is shown only while the value just set is a valid date, so
        // clearing the field hides the frame.
        if (alias == n.termsDate) {
            const bool shown = edit->getValue().toDateTime().isValid();
            auto *frame = findObjectWidget<BaseFieldFrame>(
                card, [&n](BaseFieldFrame *f) { return f->getFieldMetaAlias() == n.termsDate; });
            if (frame && frame->getWidget())
                frame->getWidget()->setVisible(shown);
        }
    }
    // The frame named by termsFrame in the names has its caption shown.
    if (auto *frame = findObjectWidget<BaseFrame>(
            card, [&n](BaseFrame *f) { return f->getObjectWidgetName() == n.termsFrame; }))
        frame->showFrameCaption();
    // The card looks changed exactly when it did before the dates were put in.
    if (checker)
        checker->setChanged(hadChanges);
}
