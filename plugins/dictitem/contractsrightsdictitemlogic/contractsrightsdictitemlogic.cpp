/*
 * Drives the card of a rights-disposal contract. The base handles each operation first. A read
 * then adapts the open item dialog: it locks the rights dates when the contract has agreements
 * with a rights end date, and hides the licence-end field's frame when that field has no valid
 * date. A create or update runs updateResultHolders inside writeInUnit, so the holder rows change
 * with the save. When holders moved, an open card of the result is initialised again.
 */
#include "contractsrightsdictitemlogic.h"

#include <QDate>
#include <QDebug>
#include <QSet>
#include <QWidget>

#include "basefieldframe.h"
#include "baseitemdialog.h"
#include "fieldedit.h"
#include "heldrows.h"
#include "heldunit.h"
#include "logicplugin.h"
#include "metabaseconstants.h"
#include "objectguihelper.h"
#include "objectwidgetconstants.h"
#include "systemutils.h"

using ObjectInfo = ObjectHelper::ObjectInfo;

namespace {

// The licence-end field is locked together with the rights dates, and its frame is hidden while it
// is empty.
const QString licenceEndField = QStringLiteral("ДатаОкончанияДействияПравПоУсловиямЛицензионногоДоговора");

// Field frames sit inside the card's frames, so the search goes down the whole tree of frames.
BaseFieldFrame *firstFieldFrame(ObjectWidget *widget, const QString &alias)
{
    // The search is depth-first in child order: each child is tested before its descendants, so
    // the first match in card order wins.
    for (ObjectWidget *child : widget->getObjectWidgets()) {
        if (auto *frame = qobject_cast<BaseFieldFrame *>(child))
            if (frame->getFieldMetaAlias() == alias)
                return frame;
        if (BaseFieldFrame *frame = firstFieldFrame(child, alias))
            return frame;
    }
    return nullptr;
}

} // namespace

ContractsRightsDictItemLogic::ContractsRightsDictItemLogic(const ObjectHelper::ObjectInfo &objectInfo,
                                                           const ObjectHelper::ObjectInfo &parentObjectInfo)
    : DictItemBusinessLogic(objectInfo, parentObjectInfo)
{
    setObjectName(QStringLiteral("ContractsRightsDictItemLogic"));
}

void ContractsRightsDictItemLogic::executeOperation(const QString &operation,
                                                    const QList<ObjectProperty *> &properties)
{
    DictItemBusinessLogic::executeOperation(operation, properties);
    if (operation == MetabaseConstants::operationGET)
        adaptCard();
    else if (operation == MetabaseConstants::operationPOST || operation == MetabaseConstants::operationPUT) {
        quint64 result = 0;
        // The lambda reports the moved result through result. The result's card is refreshed only
        // when writeInUnit returns true and a result actually moved.
        if (writeInUnit(operation, properties, [&] { return updateResultHolders(result); }) && result != 0)
            refreshResultCard(result);
    }
}

void ContractsRightsDictItemLogic::adaptCard()
{
    dialog = LogicPlugin::itemDialog(this);
    // Without an open item dialog there is nothing to adapt.
    if (!dialog)
        return;
    // Rights dates that an additional agreement has already moved are the agreement's.
    HeldUnit agreements(HeldUnit::ofTable(QStringLiteral("ДополнительныеСоглашенияПоДоговорамОРаспоряженииПравом"),
                                          MetabaseConstants::dictTable, MetabaseConstants::dictTables));
    // If the agreements table cannot be resolved, the locking is skipped but the hiding below
    // still runs.
    if (agreements) {
        agreements.loadOnce();
        const QString table = agreements.table();
        agreements.load({QStringLiteral("%1.%2 IS NOT NULL").arg(table, QStringLiteral("ДатаОкончанияДействияПрав")),
                         QStringLiteral("%1.%2=%3").arg(table, QStringLiteral("НомерКонтрактаОРаспоряженииПравом"))
                             .arg(objectInfo.id)});
        // Only this contract's agreements that carry a rights end date count. One of them is
        // enough to make all three date edits read-only.
        if (agreements.count() > 0) {
            const QStringList locked{QStringLiteral("ДатаНачалаДействияПрав"), QStringLiteral("ДатаОкончанияДействияПрав"),
                                     licenceEndField};
            for (FieldEdit *edit : dialog->getFieldEdits())
                if (locked.contains(edit->getFieldMetaAlias()))
                    edit->setReadOnly(true);
        }
    }
    // Only the first licence-end edit decides. Its frame's widget is visible only while the value
    // converts to a valid QDateTime, so an empty field hides the whole frame.
    for (FieldEdit *edit : dialog->getFieldEdits()) {
        if (edit->getFieldMetaAlias() != licenceEndField)
            continue;
        BaseFieldFrame *frame = firstFieldFrame(dialog, licenceEndField);
        if (frame && frame->getWidget())
            frame->getWidget()->setVisible(edit->getValue().toDateTime().isValid());
        break;
    }
}

// Only the newest alienation contract of a result decides the result's right holders: its
// transferring holders leave the result and its acquirers join it.
ObjectOperationResult ContractsRightsDictItemLogic::updateResultHolders(quint64 &movedResult)
{
    // movedResult is cleared first, so every early return reports that nothing moved.
    movedResult = 0;
    // The skipped cases return success, so a missing contract, result or table does not fail the
    // save.
    const ObjectOperationResult nothing = ObjectOperationResult::success();
    const quint64 contract = objectInfo.id;
    if (contract == 0)
        return nothing;
    HeldUnit contracts(HeldUnit::ofMetaAlias(QStringLiteral("Справочник.ДоговорыОРаспоряженииПравом")));
    if (!contracts)
        return nothing;
    // The first load reads only this contract, to find its result.
    contracts.load({QStringLiteral("ДоговорыОРаспоряженииПравом.Код = %1").arg(contract)});
    if (contracts.count() == 0)
        return nothing;
    const quint64 result = contracts->getObjectFieldValue(QStringLiteral("РезультатНиокр"), 0).toULongLong();
    if (result == 0)
        return nothing;
    // The result is held before its contracts and holders are read: another save moving its
    // holders waits for this one and then reads what it stored.
    HeldRows heldResult;
    const MetaObject *resultsTable =
        objectHelper ? objectHelper->metaObjectByAlias(QStringLiteral("РезультатыНиокр"), MetabaseConstants::dictTable) : nullptr;
    // Failing to hold the result fails the save with the hold's error.
    if (!heldResult.hold(resultsTable, {result}))
        return ObjectOperationResult::failure(QStringLiteral("Правообладатели результата не сохранены."), heldResult.error());
    // A result that is not among the held rows is left alone.
    if (!heldResult.has(result))
        return nothing;
    // The same unit is loaded again with the result's contracts of the alienation type, newest
    // conclusion date first. Row 0 is then the contract that decides.
    contracts.load({QStringLiteral("ДоговорыОРаспоряженииПравом.РезультатНиокр = %1").arg(result),
                    QStringLiteral("ДоговорыОРаспоряженииПравом.ТипДоговорногоДокумента.УУИД = '%1'")
                        .arg(QStringLiteral("ДоговорОбОтчужденииИскПрава"))},
                   {QStringLiteral("ДоговорыОРаспоряженииПравом.ДатаЗаключенияКонтракта DESC")});
    if (contracts.count() == 0)
        return nothing;
    // The number and date come from row 0, so the note below names the deciding contract.
    const QString number = contracts->getObjectFieldValue(QStringLiteral("НомерКонтракта"), 0).toString();
    const QString date = contracts->getObjectFieldValue(QStringLiteral("ДатаЗаключенияКонтракта"), 0)
                             .toDate().toString(QStringLiteral("dd.MM.yyyy"));
    // When this contract is not the newest one, another contract decides the holders and nothing
    // changes.
    if (contracts->getObjectDataItem(0, 100).id != contract)
        return nothing;

    HeldUnit resultHolders(HeldUnit::ofMetaAlias(QStringLiteral("Справочник.ПравообладательРезультатыНИОКР")));
    HeldUnit transferring(HeldUnit::ofMetaAlias(QStringLiteral("Справочник.Правообладатель")));
    HeldUnit acquirers(HeldUnit::ofMetaAlias(QStringLiteral("Справочник.Приобретатель")));
    if (!resultHolders || !transferring || !acquirers)
        return nothing;

    // The holders this contract transfers from are collected in leaving.
    transferring.load({QStringLiteral("Правообладатель.Ссылка = %1").arg(contract)});
    QSet<quint64> leaving;
    for (int row = 0; row < transferring.count(); ++row)
        leaving << transferring->getObjectFieldValue(QStringLiteral("Правообладатель"), row).toULongLong();

    resultHolders.load({QStringLiteral("ПравообладательРезультатыНИОКР.Ссылка = %1").arg(result)});
    QList<unsigned long long> deleted;
    QSet<quint64> staying;
    const int holderCount = resultHolders.count();
    // Each holder row of the result is either marked for deletion (its holder is leaving) or
    // remembered in staying. For example, holders {A, B} with leaving {A} delete A's row and keep
    // B.
    for (int row = 0; row < holderCount; ++row) {
        const ObjectDataUnit::DataItem item = resultHolders->getObjectDataItem(row, holderCount);
        const quint64 holder = resultHolders->getObjectFieldValue(QStringLiteral("Правообладатель"), row).toULongLong();
        if (leaving.contains(holder))
            deleted << item.id;
        else
            staying << holder;
    }

    // Deletion comes before insertion. A failed deletion returns at once, so the save fails before
    // any acquirer is added.
    if (!deleted.isEmpty()) {
        const ObjectOperationResult removal = objectDataHelper->deleteObjects(resultHolders->getDataPurpose(), deleted);
        if (!removal.isSuccess())
            return removal;
    }

    acquirers.load({QStringLiteral("Приобретатель.Ссылка = %1").arg(contract)});
    const QString note = QStringLiteral("Заполнен из договора об отчуждении №%1 от %2").arg(number, date);
    const QList<FieldInfo> fields = resultHolders->getObjectFields();
    QList<QList<FieldInfo>> rows;
    for (int row = 0; row < acquirers.count(); ++row) {
        const QVariant acquirer = acquirers->getObjectFieldValue(QStringLiteral("Правоприобретатель"), row);
        // A save of the same contract again finds the acquirers it added last time: a holder
        // the result has already is not added twice.
        if (staying.contains(acquirer.toULongLong()))
            continue;
        // Putting the acquirer into staying also skips the same acquirer listed twice in this
        // contract.
        staying << acquirer.toULongLong();
        QList<FieldInfo> newRow;
        // Each field is a copy. Only the link, holder and note fields go into the new row, each
        // with its value set; every other field is left out.
        for (FieldInfo field : fields) {
            if (field.name == QStringLiteral("Ссылка"))
                field.value = QVariant(qulonglong(result));
            else if (field.name == QStringLiteral("Правообладатель"))
                field.value = acquirer;
            else if (field.name == QStringLiteral("Примечание"))
                field.value = note;
            else
                continue;
            newRow << field;
        }
        rows << newRow;
    }
    if (!rows.isEmpty()) {
        const ObjectOperationResult insertion = objectDataHelper->insertObjects(resultHolders->getDataPurpose(), rows);
        if (!insertion.isSuccess())
            return insertion;
    }
    // movedResult is set only after both writes succeeded.
    movedResult = result;
    return nothing;
}

// An open card of the result shows its holders as they are stored now.
void ContractsRightsDictItemLogic::refreshResultCard(quint64 result)
{
    if (!objectHelper || !objectGuiHelper)
        return;
    const ObjectInfo results = objectHelper->getObjectByAlias(
        QStringLiteral("РезультатыНиокр"), ObjectInfo(MetabaseConstants::dictTable, 0),
        ObjectInfo(MetabaseConstants::dictTables, 0));
    // The result's item dialog is looked up by its id under the results table. An open one is
    // initialised again.
    if (ObjectWidget *card = objectGuiHelper->findObjectWidget(ObjectInfo(MetabaseConstants::dictItem, result), results,
                                                               ObjectWidgetConstants::baseItemDialog, QString()))
        card->initWidget();
}

#include "moc_contractsrightsdictitemlogic.cpp"
