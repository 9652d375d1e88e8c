/*
 * Exports the contracts that a united-form card selects into an xlsx workbook and attaches the
 * file to the card. executeOperation reads the card's period and organisation filter, and
 * readCardSelection loads the card's document, customer, head-executor and executor lists.
 * selectContracts then walks every contract and keeps those that fall in the period and pass the
 * lists and the parent rule; loadContract builds each one into a ContractStruct with its own
 * block, its executor blocks and their row counts. createFormToExcel has the workbook writer
 * produce the file, and saveFileToBD stores it with an upload record and a card row in one
 * transaction. The id lists, contractStructList, childContractList and the two record sets are
 * member state shared by these steps and are cleared or released at the end of each export.
 */
#include "unitedformtoexcelprocedurebusinesslogic.h"

#include <QDateTime>
#include <QDebug>
#include <QFileDialog>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>

#include <algorithm>

#include "baseframe.h"
#include "baseitemdialog.h"
#include "dbutils.h"
#include "fieldedit.h"
#include "heldunit.h"
#include "logicplugin.h"
#include "metabaseconstants.h"
#include "objectdatahelper.h"
#include "objectguihelper.h"
#include "objectinfoproperty.h"
#include "objectwidget.h"
#include "objectwidgetconstants.h"
#include "objectwidgetproperty.h"
#include "systemutils.h"
#include "waitdialog.h"
#include "writeunit.h"

using DataItem = ObjectDataUnit::DataItem;
using ObjectInfo = ObjectHelper::ObjectInfo;

namespace {

// Converts a UTF-8 alias or text through LogicPlugin::text; every field and table alias below goes
// through it.
QString formText(const char *utf8)
{
    return LogicPlugin::text(utf8);
}

// Returns the field under the converted alias, or a default-constructed ObjectDataField when the
// item has none.
ObjectDataField formField(const DataItem &item, const char *alias)
{
    return item.values.value(formText(alias));
}

quint64 formId(const DataItem &item, const char *alias)
{
    return formField(item, alias).value.toULongLong();
}

QDate formDate(const DataItem &item, const char *alias)
{
    return formField(item, alias).value.toDate();
}

// Reads the field's secondValue rather than its value; contract types, stage numbers and parent
// stages are compared through it.
QString formShown(const DataItem &item, const char *alias)
{
    return formField(item, alias).secondValue.toString();
}

QString formValueText(const DataItem &item, const char *alias)
{
    return formField(item, alias).value.toString();
}

// Dates compare by day, a missing or unreadable date lower than every date.
bool formDateBefore(const QDate &first, const QDate &second)
{
    // Worked cases: an invalid date before a valid one is true, invalid before invalid is false,
    // and valid before invalid is false; two valid dates compare by day.
    if (!first.isValid())
        return second.isValid();
    return second.isValid() && first < second;
}

bool formDateNotAfter(const QDate &first, const QDate &second)
{
    // True when first is not after second, which includes equal dates and two invalid ones.
    return !formDateBefore(second, first);
}

// The record set of a table of the form under the key (the empty key: the table's shared set);
// null when there is no such table.
ObjectDataUnit *formUnit(const char *alias, const QString &key = QString())
{
    // Without the helpers, every table reads as missing.
    if (!objectHelper || !objectDataHelper)
        return nullptr;
    const ObjectInfo table = objectHelper->getObjectByAlias(formText(alias),
                                                            ObjectInfo(MetabaseConstants::dictTable, 0),
                                                            ObjectInfo(MetabaseConstants::dictTables, 0));
    if (table.id == 0) {
        qWarning().noquote() << logLinePrefix(1) << "UnitedFormCreateToExcel: no table" << formText(alias);
        return nullptr;
    }
    // The key travels in the alias part of the parent ObjectInfo; callers pass "parentContracts"
    // or "childContracts" to get a keyed record set rather than the shared one.
    return objectDataHelper->getContentDataUnit(table, ObjectInfo(), ObjectInfo(key, 0));
}

QList<DataItem> formRowsOf(HeldUnit &unit, const QString &condition)
{
    QList<DataItem> rows;
    // An empty condition loads the whole table; a null unit or a failed load gives an empty list.
    if (!unit || !unit.load(condition.isEmpty() ? QStringList() : QStringList{condition}))
        return rows;
    const int count = unit.count();
    for (int row = 0; row < count; ++row)
        rows << unit->getObjectDataItem(row, count);
    return rows;
}

// The rows of the table whose field (the key field when none is named) holds the id, as the
// user may read them.
QList<DataItem> formRows(const char *alias, const QString &key, const char *field, quint64 id)
{
    HeldUnit unit(formUnit(alias, key));
    if (!unit)
        return {};
    const DataUnitInfo info = unit->getDataUnit();
    const QString fieldName = field ? formText(field) : info.keyFieldName;
    // The condition takes the form table.field=id; for example, an id of 42 on field Ссылка gives
    // "<table>.Ссылка=42" with the unit's table name.
    return formRowsOf(unit, QStringLiteral("%1.%2=%3").arg(info.tableName, fieldName).arg(id));
}

// The record of a table by its id; a link that names no record finds none.
QList<DataItem> formRecord(const char *alias, quint64 id)
{
    // An id of 0 returns an empty list without opening a record set.
    return id == 0 ? QList<DataItem>() : formRows(alias, QString(), nullptr, id);
}

// The code of the patent-research entry a contract or stage links to; empty without one.
QString researchCode(const DataItem &record)
{
    // Follows the record's link in ИсследованияНеПроводились to a ПроведениеПатентныхИсследований
    // entry and returns that entry's КодСдРид value as text.
    const QList<DataItem> entry = formRecord("ПроведениеПатентныхИсследований",
                                             formId(record, "ИсследованияНеПроводились"));
    return entry.isEmpty() ? QString() : formValueText(entry.first(), "КодСдРид");
}

StageStruct loadStage(const DataItem &row)
{
    StageStruct stage;
    static_cast<DataItem &>(stage) = row;
    stage.number = formShown(row, "Номер");
    // Report details are filled only when the code is "1"; otherwise isUseReserchs stays false and
    // the report fields stay empty.
    if (researchCode(row) == QLatin1String("1")) {
        stage.isUseReserchs = true;
        stage.reportNumber = formValueText(row, "ИнформацияПоОтчетуНомер");
        stage.reportDate = formDate(row, "ИнформацияПоОтчетуДата").toString(QStringLiteral("dd.MM.yyyy"));
        stage.reportStoragePlace = formShown(row, "ИнформацияПоОтчетуМестоХранения");
    }
    return stage;
}

NiokrStruct loadNiokr(const DataItem &row)
{
    NiokrStruct result;
    // The row's own data is copied into the DataItem base before the linked lists are added.
    static_cast<DataItem &>(result) = row;
    const quint64 id = row.id;
    // Loads one linked table and raises rowCount to that list's length; rowCount starts at 1, so a
    // result with no linked rows still takes one row.
    const auto take = [&](QList<DataItem> &list, const char *table, const char *field) {
        list = formRows(table, QString(), field, id);
        result.rowCount = qMax(result.rowCount, list.size());
    };
    take(result.rightHolderList, "ПравообладательРезультатыНИОКР", "Ссылка");
    take(result.paymentList, "СведенияОПлатежахЗаВыдачу", "НаименованиеОбъектаНиокр");
    take(result.foreignPatentList, "ПатентованиеЗаРубежомНИОКР", "Ссылка");
    take(result.productList, "ИнформацияОбИзделиях", "Ссылка");
    take(result.implementationList, "СведенияОВнедренииРид", "Ссылка");

    // An author takes a row per reward, at least one; the result is as high as its authors.
    for (const DataItem &authorRow : formRows("АвторыНиокр", QString(), "РезультатНиокр", id)) {
        AuthorStruct author;
        static_cast<DataItem &>(author) = authorRow;
        author.rewardList = formRows("ВознагражденияАвторов", QString(), "Ссылка", authorRow.id);
        author.rowCount = qMax(1, author.rewardList.size());
        result.authorList << author;
        result.authorRowCount += author.rowCount;
    }
    // Example: authors with 0, 2 and 3 rewards take 1 + 2 + 3 = 6 rows, so a result with 4 right
    // holders ends with a rowCount of 6.
    result.rowCount = qMax(result.rowCount, result.authorRowCount);

    for (const DataItem &disposal : formRows("ДоговорыОРаспоряженииПравом", QString(), "РезультатНиокр", id)) {
        result.disposalContractList << disposal;
        const QList<DataItem> type = formRecord("ТипыДоговоровОРаспоряженииПравом",
                                                formId(disposal, "ТипДоговорногоДокумента"));
        // An empty string keeps the type list aligned with disposalContractList when the type link
        // finds no record.
        result.disposalContractTypeList << (type.isEmpty() ? QString() : formValueText(type.first(), "Аббревиатура"));
    }
    result.rowCount = qMax(result.rowCount, result.disposalContractList.size());

    // These two lists also raise rowCount, so the result's height is the longest of all its lists
    // and its author rows.
    take(result.depreciationList, "АмортизацияИОстаточнаяСтоимость", "Ссылка");
    take(result.storagePlaceList, "МестоХраненияНИОКР", "Ссылка");
    return result;
}

// The results of a contract or executor contract, ordered by their creation date.
QList<NiokrStruct> loadNiokrs(quint64 contractId, int *rowCount)
{
    QList<NiokrStruct> results;
    // rowCount is added to, not reset, so each result's height goes on top of what the caller's
    // block already holds.
    for (const DataItem &row : formRows("РезультатыНиокр", QString(), "НомерДоговора", contractId)) {
        results << loadNiokr(row);
        if (logLevel > 6)
            qDebug().noquote() << logLinePrefix(7) << "####niokrStruct.rowCount" << results.last().rowCount;
        *rowCount += results.last().rowCount;
    }
    // Sorting happens after the summing, so the total does not depend on the order.
    std::stable_sort(results.begin(), results.end(), niokrLessThan);
    return results;
}

QList<quint64> formIds(const QList<DataItem> &rows, const char *field)
{
    QList<quint64> ids;
    for (const DataItem &row : rows)
        ids << formId(row, field);
    return ids;
}

// The file was written by this run: it is there and no older than the run's start (with the
// coarsest file-system clock's slack). An older file of that name is not this run's workbook.
bool writtenSince(const QString &path, const QDateTime &start)
{
    const QFileInfo info(path);
    // Example: a run started at 10:00:10 accepts a file stamped 10:00:08 but not one stamped
    // 10:00:07.
    return info.exists() && info.isFile() && info.lastModified() >= start.addSecs(-2);
}

// The value list of a record: the set's own fields that have a value here, in the set's order.
QList<FieldInfo> formValues(const ObjectDataUnit *unit, const QMap<QString, QVariant> &values)
{
    QList<FieldInfo> list;
    // The loop runs over the set's fields, not over the map, so map names with no matching field
    // are dropped and the list follows the set's field order.
    for (FieldInfo field : unit->getObjectFields()) {
        if (!values.contains(field.name))
            continue;
        field.value = values.value(field.name);
        list << field;
    }
    return list;
}

void showNotExported(const char *message, const QString &hint, const QString &detail = QString())
{
    // Shows an error with the converted message, the hint and the optional detail.
    systemUtils->showErrorMessage(formText(message), hint, detail, QString(), true);
}

} // namespace

bool agreementLessThan(const DataItem &first, const DataItem &second)
{
    // Each comparator is strict and treats an undated record as the earliest, which
    // std::stable_sort needs and which keeps records of equal date in the order they were read.
    return formDateBefore(formDate(first, "Дата"), formDate(second, "Дата"));
}

bool contractLessThan(const ContractStruct &first, const ContractStruct &second)
{
    return formDateBefore(formDate(first, "ДатаЗаключенияКонтракта"), formDate(second, "ДатаЗаключенияКонтракта"));
}

bool subcontractLessThan(const SubcontractStruct &first, const SubcontractStruct &second)
{
    return formDateBefore(formDate(first, "ДатаЗаключенияКонтракта"), formDate(second, "ДатаЗаключенияКонтракта"));
}

bool niokrLessThan(const NiokrStruct &first, const NiokrStruct &second)
{
    return formDateBefore(formDate(first, "ДатаСозданияРезультата"), formDate(second, "ДатаСозданияРезультата"));
}

UnitedFormToExcelProcedureBusinessLogic::UnitedFormToExcelProcedureBusinessLogic(
    const ObjectHelper::ObjectInfo &objectInfo, const ObjectHelper::ObjectInfo &parentObjectInfo)
    : ProcedureBusinessLogic(objectInfo, parentObjectInfo)
{
    setObjectName(QStringLiteral("UnitedFormToExcelProcedureBusinessLogic"));
}

UnitedFormToExcelProcedureBusinessLogic::~UnitedFormToExcelProcedureBusinessLogic()
{
    // Releases the two record sets the logic may still hold when it is destroyed.
    releaseUnits();
}

void UnitedFormToExcelProcedureBusinessLogic::setWorkbook(std::unique_ptr<UnitedFormWorkbook> writer)
{
    // A writer set here replaces the default; createFormToExcel creates a
    // SpreadsheetUnitedFormWorkbook only when none has been set.
    workbook = std::move(writer);
}

void UnitedFormToExcelProcedureBusinessLogic::releaseUnits()
{
    // Without objectDataHelper, the pointers are left as they are.
    if (!objectDataHelper)
        return;
    objectDataHelper->deleteObjectDataUnit(filesDataUnit);
    objectDataHelper->deleteObjectDataUnit(uploadsDataUnit);
    filesDataUnit = nullptr;
    uploadsDataUnit = nullptr;
}

void UnitedFormToExcelProcedureBusinessLogic::executeOperation(const QString &operation,
                                                               const QList<ObjectProperty *> &properties)
{
    // Only the GET operation exports; any other operation is ignored.
    if (operation != MetabaseConstants::operationGET)
        return;
    auto *cardProperty = LogicPlugin::property<ObjectInfoProperty>(properties, MetabaseConstants::objectInfo);
    auto *parentProperty = LogicPlugin::property<ObjectInfoProperty>(properties, MetabaseConstants::parentObjectInfo);
    if (!cardProperty || !parentProperty)
        return;
    const ObjectInfo card = cardProperty->getObjectInfo();
    const ObjectInfo cardParent = parentProperty->getObjectInfo();
    if (logLevel > 2) {
        qDebug().noquote() << logLinePrefix(3) << "###Show united form to excel" << card.alias << card.id;
        qDebug().noquote() << logLinePrefix(3) << "##1#                        " << cardParent.alias << cardParent.id;
    }
    // An unsaved card has id 0 and cannot hold the selection or the file, so the export stops with
    // a message.
    if (card.id == 0) {
        QMessageBox::information(nullptr, formText("Внимание"),
                                 formText("Единая форма не сохранен! Невозможно выполнить выгрузку в Excel!"),
                                 QMessageBox::Ok);
        return;
    }

    // Clears state left from a previous export; actualContractList is only ever appended to in
    // selectContracts.
    executorIdList.clear();
    actualContractList.clear();
    unitedFormId = card.id;
    QDate periodBegin;
    QDate periodEnd;
    bool useFilter = false;
    quint64 organisationId = 0;
    auto *rootProperty = LogicPlugin::property<ObjectWidgetProperty>(properties, ObjectWidgetConstants::rootObjectWidget);
    ObjectWidget *root = rootProperty ? rootProperty->getObjectWidget() : nullptr;
    if (!root)
        return;
    // The card's fields are found by their meta alias; fields the card lacks leave the period
    // dates invalid, the filter off and the organisation at 0.
    for (FieldEdit *edit : root->getFieldEdits()) {
        const QString alias = edit->getFieldMetaAlias();
        if (alias == formText("НачалоПериода"))
            periodBegin = edit->getField().value.toDate();
        else if (alias == formText("ОкончаниеПериода"))
            periodEnd = edit->getValue().toDate();
        else if (alias == formText("ИспользоватьОтбор"))
            useFilter = edit->getValue().toBool();
        else if (alias == formText("Организация"))
            organisationId = edit->getValue().toULongLong();
    }
    // The filter needs an organisation, so without one the export stops before any loading.
    if (useFilter && organisationId == 0) {
        QMessageBox::information(nullptr, formText("Внимание"),
                                 formText("Не задана организация для отбора! Невозможно выполнить выгрузку в Excel!"),
                                 QMessageBox::Ok);
        return;
    }

    // This has to run before selectContracts, which filters by the lists it fills, and it opens
    // the filesDataUnit that saveFileToBD needs.
    readCardSelection();
    WaitDialog::createDialog(nullptr, QString());
    WaitDialog::setCancellable(true);
    WaitDialog::showDialog(false);
    // Returns false when the user cancels the wait dialog; the contracts loaded so far are then
    // discarded at the end of the call.
    const bool loaded = selectContracts(periodBegin, periodEnd, useFilter, organisationId);
    if (loaded)
        std::stable_sort(contractStructList.begin(), contractStructList.end(), contractLessThan);
    if (logLevel > 2)
        qDebug().noquote() << logLinePrefix(3) << "####actualContractList.length" << actualContractList.size();
    WaitDialog::hideDialog();
    // A cancelled load writes nothing: no file, no record.
    if (loaded)
        createFormToExcel(periodBegin, periodEnd);
    else if (logLevel > 2)
        qDebug().noquote() << logLinePrefix(3) << "UnitedFormCreateToExcel: cancelled while loading";

    // Runs whether the export finished, failed or was cancelled, so no contract data or record set
    // outlives the call.
    childContractList.clear();
    contractStructList.clear();
    releaseUnits();
}

void UnitedFormToExcelProcedureBusinessLogic::readCardSelection()
{
    // Reads the ids in field from those rows of a card part whose Ссылка is this card; an empty
    // part gives an empty list, which later means no restriction.
    const auto partIds = [this](const char *part, const char *field) {
        HeldUnit unit(formUnit(part));
        if (!unit)
            return QList<quint64>();
        return formIds(formRowsOf(unit, QStringLiteral("%1.%2=%3")
                                            .arg(unit.table(), formText("Ссылка"))
                                            .arg(unitedFormId)),
                       field);
    };
    documentIdList = partIds("ЕдинаяФормаДоговорныеДокументы", "НомерДоговорногоДокумента");
    customerIdList = partIds("ЕдинаяФормаЗаказчики", "Заказчик");
    headExecutorIdList = partIds("ЕдинаяФормаГоловныеИсполнители", "ГоловнойИсполнитель");
    executorIdList = partIds("ЕдинаяФормаИсполнители", "Исполнитель");
    // Record sets from an earlier run are released before the files set for this card is opened.
    releaseUnits();
    filesDataUnit = formUnit("ДокументыИФайлыФормаЕдинаяФорма");
}

bool UnitedFormToExcelProcedureBusinessLogic::selectContracts(const QDate &periodBegin, const QDate &periodEnd,
                                                              bool useFilter, quint64 organisationId)
{
    contractStructList.clear();
    childContractList.clear();
    HeldUnit contracts(formUnit("ДоговорныеДокументы"));
    const QList<DataItem> rows = formRowsOf(contracts, QString());
    // With the filter on, every contract type is considered and the organisation decides; without
    // it, only "Государственный контракт" and "Контракт" rows pass.
    const bool organisationFilter = useFilter && organisationId != 0;
    // An empty selection list accepts any id.
    const auto listed = [](const QList<quint64> &list, quint64 id) { return list.isEmpty() || list.contains(id); };

    for (const DataItem &contract : rows) {
        // Cancellation is checked once per contract, before that contract is loaded.
        if (WaitDialog::wasCancelled())
            return false;
        const QString type = formShown(contract, "ТипДоговорногоДокумента");
        if (!organisationFilter && type != formText("Государственный контракт") && type != formText("Контракт"))
            continue;
        const QDate concluded = formDate(contract, "ДатаЗаключенияКонтракта");
        QDate finished = formDate(contract, "ДатаОкончанияВыполненияРабот");
        // A contract without an end date counts as finished on its conclusion date.
        if (!finished.isValid())
            finished = concluded;
        const quint64 customer = formId(contract, "Заказчик");
        const quint64 headExecutor = formId(contract, "ГоловнойИсполнительСокращенноеНаименование");
        if (!documentIdList.isEmpty() && !documentIdList.contains(contract.id))
            continue;
        // A contract is in the period when it was concluded in it, finished in it, or concluded
        // before it and finished after it. An unset beginning accepts any date on that side,
        // because an invalid date is lower than every date.
        const bool inPeriod =
            (formDateNotAfter(periodBegin, concluded) && formDateNotAfter(concluded, periodEnd))
            || (formDateNotAfter(periodBegin, finished) && formDateNotAfter(finished, periodEnd))
            || (formDateBefore(concluded, periodBegin) && formDateBefore(periodEnd, finished));
        if (!inPeriod)
            continue;

        const quint64 parent = formId(contract, "ИдентификаторРодительскойЗаписи");
        bool accepted = false;
        // There are three cases. Without the filter, the lists and the parent rule decide. With
        // the filter, a contract where the organisation is the customer also needs the parent
        // rule, one where it is the head executor needs only the lists, and any other contract is
        // dropped.
        if (!organisationFilter) {
            accepted = listed(customerIdList, customer) && listed(headExecutorIdList, headExecutor)
                && parentAccepts(parent, false, 0);
        } else if (customer == organisationId) {
            accepted = listed(customerIdList, customer) && listed(headExecutorIdList, headExecutor)
                && parentAccepts(parent, true, organisationId);
        } else if (headExecutor == organisationId) {
            // The organisation's own work is taken wherever it sits in a chain of contracts.
            accepted = listed(customerIdList, customer) && listed(headExecutorIdList, organisationId);
        }
        if (!accepted)
            continue;

        actualContractList << contract;
        // The progress text shows how many contracts have been taken so far.
        WaitDialog::setupProgress(formText("Загрузка контрактов: %1").arg(actualContractList.size()));
        loadContract(contract);
    }
    // Checked again so that a cancel during the last contract's load also counts.
    return !WaitDialog::wasCancelled();
}

// A contract under another contract belongs to that one's block, unless the user may not read
// the parent; under the organisation filter a contract of the organisation as customer stays
// on top when its parent is the organisation's own work and the card chose the organisation
// as customer.
bool UnitedFormToExcelProcedureBusinessLogic::parentAccepts(quint64 parentId, bool organisationClause,
                                                            quint64 organisationId) const
{
    // A contract with no parent passes this rule.
    if (parentId == 0)
        return true;
    HeldUnit parents(formUnit("ДоговорныеДокументы", QStringLiteral("parentContracts")));
    if (!parents)
        return false;
    const QList<DataItem> found = formRowsOf(
        parents, QStringLiteral("%1.%2=%3").arg(parents.table(), parents->getDataUnit().keyFieldName).arg(parentId));
    // When no readable parent row is found, the contract is treated as top-level.
    if (found.isEmpty())
        return true;
    // Otherwise the contract is taken at the top only under the filter, when the parent's head
    // executor is the organisation and the card's customer list names it; without the filter, it
    // is reached only through its parent's executor blocks.
    return organisationClause
        && formId(found.first(), "ГоловнойИсполнительСокращенноеНаименование") == organisationId
        && customerIdList.contains(organisationId);
}

void UnitedFormToExcelProcedureBusinessLogic::loadContract(const DataItem &contractRow)
{
    const quint64 id = contractRow.id;
    ContractStruct contract;
    static_cast<DataItem &>(contract) = contractRow;
    // With a document selection every contract takes one row more than its blocks.
    contract.rowCount = documentIdList.isEmpty() ? 0 : 1;

    // Stages and agreements are read through the "parentContracts" record set key; the stages feed
    // both the contract's research list and its own block's stage numbers.
    const QList<DataItem> stageRows = formRows("Этапы", QStringLiteral("parentContracts"), "НомерКонтракта", id);
    for (const DataItem &row : stageRows)
        contract.researchs << loadStage(row);
    contract.agreementList = formRows("ДополнительныеСоглашения", QStringLiteral("parentContracts"), "НомерКонтракта", id);
    std::stable_sort(contract.agreementList.begin(), contract.agreementList.end(), agreementLessThan);

    SubcontractStruct own;
    own.isOwnBlock = true;
    own.niokrs = loadNiokrs(id, &own.rowCount);
    // The stage numbers in plain text order: "10" comes before "9".
    for (const DataItem &row : stageRows)
        own.stages << formShown(row, "Номер");
    std::sort(own.stages.begin(), own.stages.end());
    // Example: two results of heights 3 and 1 give 4 and five stages give 5, so the own block
    // takes 5 rows; a block with neither still takes 1.
    own.rowCount = qMax(qMax(own.rowCount, own.stages.size()), 1);
    contract.subcontracts << own;

    // Fills childContractList with this contract's executor blocks; they are sorted by date only
    // when no document selection is in force.
    getChildContract({contractRow});
    if (documentIdList.isEmpty())
        std::stable_sort(childContractList.begin(), childContractList.end(), subcontractLessThan);
    contract.subcontracts << childContractList;
    for (const SubcontractStruct &block : qAsConst(contract.subcontracts))
        contract.rowCount += block.rowCount;
    // childContractList is emptied so that the next contract starts with no blocks.
    childContractList.clear();
    contractStructList << contract;
}

void UnitedFormToExcelProcedureBusinessLogic::getChildContract(QList<ObjectDataUnit::DataItem> contractItemList)
{
    // No contract, no executor contract.
    if (contractItemList.isEmpty())
        return;
    // Builds the id list for an IN (...) condition on the parent-record field; for example, ids 5
    // and 9 give "IN (5,9)".
    QStringList ids;
    for (const DataItem &contract : contractItemList)
        ids << QString::number(contract.id);
    QList<DataItem> rows;
    {
        // The enclosing braces end this HeldUnit's lifetime before the loop below, which opens
        // further record sets for each row.
        HeldUnit children(formUnit("ДоговорныеДокументы", QStringLiteral("childContracts")));
        if (!children)
            return;
        rows = formRowsOf(children, QStringLiteral("%1.%2 IN (%3)")
                                        .arg(children.table(), formText("ИдентификаторРодительскойЗаписи"),
                                             ids.join(QLatin1Char(','))));
    }

    for (const DataItem &row : qAsConst(rows)) {
        // With an executor selection, only blocks whose head executor appears in it are kept.
        if (!executorIdList.isEmpty()
            && !executorIdList.contains(formId(row, "ГоловнойИсполнительСокращенноеНаименование")))
            continue;
        SubcontractStruct block;
        static_cast<DataItem &>(block) = row;
        // hasReportInfo uses the same code test as loadStage.
        block.hasReportInfo = researchCode(row) == QLatin1String("1");
        block.niokrs = loadNiokrs(row.id, &block.rowCount);
        for (const DataItem &stageRow : formRows("Этапы", QString(), "НомерКонтракта", row.id)) {
            block.researchs << loadStage(stageRow);
            // The stages of the top-level contract this one's stages belong to.
            const QString parentStage = formShown(stageRow, "РодительскийЭтап");
            // Each parent stage name is collected once, so the block's stage list is the set of
            // top-level stages its own stages hang under.
            if (!block.stages.contains(parentStage))
                block.stages << parentStage;
        }
        std::sort(block.stages.begin(), block.stages.end());
        if (logLevel > 6) {
            qDebug().noquote() << logLinePrefix(7) << "####subcontractStruct.rowCount" << block.rowCount;
            qDebug().noquote() << logLinePrefix(7) << "####subcontractStruct.stages.length()" << block.stages.size();
        }
        // As for the own block, the height is the larger of the result rows and the stage count,
        // and at least 1.
        block.rowCount = qMax(qMax(block.rowCount, block.stages.size()), 1);
        childContractList << block;
    }
}

void UnitedFormToExcelProcedureBusinessLogic::createFormToExcel(QDate fieldPeriodBegin, QDate fieldPeriodEnd)
{
    // Proposes edin_form_ followed by the current day, month, year, hour and minute, with the xlsx
    // suffix, in the last used folder; the user may change both name and folder.
    const QString proposed = QStringLiteral("%1/%2_%3.%4")
                                 .arg(systemUtils->getLastDir(), QStringLiteral("edin_form"),
                                      QDateTime::currentDateTime().toString(QStringLiteral("dd_MM_yyyy_hh_mm")),
                                      QStringLiteral("xlsx"));
    const QString path = QFileDialog::getSaveFileName(nullptr, formText("Выберите путь к файлу"), proposed,
                                                      formText("Лист Excel (*.xlsx);;Все файлы (*.*)"));
    // An empty path means the dialog was cancelled, so nothing is written or stored.
    if (path.isEmpty()) {
        if (logLevel > 2)
            qDebug().noquote() << logLinePrefix(3) << "Export end";
        return;
    }
    systemUtils->setLastFileName(path);

    WaitDialog::createDialog(nullptr, QString());
    WaitDialog::setCancellable(true);
    WaitDialog::showDialog(false);
    WaitDialog::setupProgress(formText("Загрузка заголовков таблицы"));
    if (logLevel > 2)
        qDebug().noquote() << logLinePrefix(3) << "contractStructList.length()" << contractStructList.size();
    if (!workbook)
        workbook.reset(new SpreadsheetUnitedFormWorkbook());
    // started is taken just before writing so that writtenSince can tell this run's file from an
    // older one of the same name.
    const QDateTime started = QDateTime::currentDateTime();
    QString error;
    // The writer gets the sorted contracts, the period and this logic, and reports a failure
    // reason through error.
    const bool written = workbook->write(contractStructList, fieldPeriodBegin, fieldPeriodEnd, path, this, &error);
    // Past this point the store runs to its end or leaves nothing.
    const bool cancelled = WaitDialog::wasCancelled();
    // Cancellation is switched off right after the check, because the store that follows cannot be
    // interrupted.
    WaitDialog::setCancellable(false);
    if (cancelled) {
        WaitDialog::hideDialog();
        if (logLevel > 2)
            qDebug().noquote() << logLinePrefix(3) << "UnitedFormCreateToExcel: cancelled while writing";
        return;
    }
    // The file must both be reported as written and carry a modification time from this run;
    // otherwise the user is asked to pick another path.
    if (!written || !writtenSince(path, started)) {
        WaitDialog::hideDialog();
        qWarning().noquote() << logLinePrefix(1) << "UnitedFormCreateToExcel: the workbook was not saved as" << path
                             << error;
        showNotExported("Единая форма не выгружена",
                        formText("Файл %1 не записан. Выберите другой путь к файлу и повторите выгрузку").arg(path),
                        error);
        return;
    }

    if (objectDataHelper) {
        // A fresh uploads record set is opened for each store and replaces any set left from
        // before.
        objectDataHelper->deleteObjectDataUnit(uploadsDataUnit);
        uploadsDataUnit = formUnit("ЗагрузкиСистемный");
    }
    if (logLevel > 2)
        qDebug().noquote() << logLinePrefix(3) << "QQQStart save to db";
    // The path as the user chose it: the store reads the very file that was saved.
    saveFileToBD(path);
    WaitDialog::hideDialog();
    // No spreadsheet window comes up with the finished form here: the user is told where it is.
    // A form that could not be attached has been told of already.
    if (uploadId != 0)
        systemUtils->showInfoMessage(formText("Единая форма выгружена"),
                                     formText("Файл сохранен: %1\nОн прикреплен к карточке единой формы.")
                                         .arg(QDir::toNativeSeparators(path)),
                                     QString(), formText("Выгрузка единой формы"));
    if (logLevel > 2)
        qDebug().noquote() << logLinePrefix(3) << "Export end";
}

void UnitedFormToExcelProcedureBusinessLogic::saveFileToBD(QString filePath)
{
    // fileName is the file's name without its folder; it names both the upload record and the
    // card's row.
    fileName = getProperty(QStringLiteral("fileName"), filePath).toString();
    // The ids are reset first, so a failure anywhere leaves uploadId at 0, which createFormToExcel
    // reads as not attached.
    fileId = 0;
    uploadId = 0;
    const QString notStored = formText("Файл %1 не сохранен в базе данных").arg(fileName);
    if (!uploadsDataUnit || !filesDataUnit || !dbUtils) {
        qWarning().noquote() << logLinePrefix(1) << "UnitedFormCreateToExcel: no record set for the uploads or"
                             << "the card's files";
        showNotExported("Единая форма не прикреплена к карточке", notStored);
        return;
    }
    // The file's bytes are stored first, outside the transaction; an id of 0 means they were not
    // stored.
    fileId = dbUtils->addFileToDB(filePath);
    if (fileId == 0) {
        showNotExported("Единая форма не прикреплена к карточке", notStored, dbUtils->lastError());
        return;
    }

    // The upload record and the card's row go in together: the card either gets the file or
    // keeps nothing of it, and the stored bytes are removed with them.
    const QMap<QString, QVariant> upload = {
        {formText("Наименование"), fileName},
        {formText("ПутьКФайлу"), QVariant::fromValue<qulonglong>(fileId)},
        {formText("Размер"), getProperty(QStringLiteral("fileSize"), filePath)},
        {formText("ТипФайла"), getProperty(QStringLiteral("fileType"), filePath)},
        {formText("КонтрольнаяСумма"), getProperty(QStringLiteral("fileSum"), filePath)},
        {formText("ДатаЗагрузки"), QDateTime::currentDateTime().toString(QStringLiteral("yyyy.MM.dd hh:mm:ss"))},
        {formText("ЗагруженоПользователем"), QVariant::fromValue<qulonglong>(dbUtils->currentUser().id)},
    };
    QString failure;
    // beginTransaction is called with the Save action; if it fails to start, the database's last
    // error is recorded.
    bool ok = WriteUnit::beginTransaction(dbUtils, WriteUnit::Action::Save);
    if (!ok)
        failure = dbUtils->lastError();
    if (ok) {
        const ObjectOperationResult result =
            objectDataHelper->insertObject(uploadsDataUnit->getDataPurpose(), uploadId, formValues(uploadsDataUnit, upload));
        ok = result.isSuccess() && uploadId != 0;
        if (!ok)
            failure = (QStringList{result.message(), result.further()}).join(QLatin1Char(' ')).trimmed();
    }
    if (ok) {
        const QMap<QString, QVariant> attachment = {
            {formText("Наименование"), fileName},
            {formText("Файл"), QVariant::fromValue<qulonglong>(uploadId)},
            {formText("Ссылка"), QVariant::fromValue<qulonglong>(unitedFormId)},
        };
        quint64 rowId = 0;
        const ObjectOperationResult result =
            objectDataHelper->insertObject(filesDataUnit->getDataPurpose(), rowId, formValues(filesDataUnit, attachment));
        ok = result.isSuccess() && rowId != 0;
        if (!ok)
            failure = (QStringList{result.message(), result.further()}).join(QLatin1Char(' ')).trimmed();
    }
    // The transaction is committed only when both inserts succeeded; after any failure, an open
    // transaction is rolled back.
    if (ok) {
        ok = dbUtils->commitTransaction();
        if (!ok)
            failure = dbUtils->lastError();
    } else if (dbUtils->haveTransaction()) {
        dbUtils->rollbackTransaction();
    }
    if (!ok) {
        qWarning().noquote() << logLinePrefix(1) << "UnitedFormCreateToExcel: the workbook was not attached:" << failure;
        // On any failure the stored bytes are removed as well and both ids return to 0; a failed
        // removal is only logged.
        if (!dbUtils->removeFileFromDB(fileId))
            qWarning().noquote() << logLinePrefix(1) << "UnitedFormCreateToExcel: stored file" << fileId
                                 << "left without a record";
        fileId = 0;
        uploadId = 0;
        showNotExported("Единая форма не прикреплена к карточке", notStored, failure);
        return;
    }

    // The open card shows the new file at once.
    if (!objectGuiHelper)
        return;
    // Looks for an open card of this united form; if none is open, nothing more is done.
    const ObjectInfo form = objectHelper->getObjectByAlias(formText("ЕдинаяФормаОтчетности"),
                                                           ObjectInfo(MetabaseConstants::dictTable, 0),
                                                           ObjectInfo(MetabaseConstants::dictTables, 0));
    auto *card = qobject_cast<BaseItemDialog *>(objectGuiHelper->findObjectWidget(
        ObjectInfo(MetabaseConstants::dictItem, unitedFormId), form, ObjectWidgetConstants::baseItemDialog, QString()));
    if (!card)
        return;
    for (ObjectWidget *child : card->getObjectWidgets()) {
        // Only the first BaseFrame named "filesFrame" is re-initialised, so its file list shows
        // the new row.
        if (qobject_cast<BaseFrame *>(child) && child->getObjectWidgetName() == QLatin1String("filesFrame")) {
            child->initWidget();
            break;
        }
    }
}

QVariant UnitedFormToExcelProcedureBusinessLogic::getProperty(QString name, QString filePath)
{
    const QFileInfo info(filePath);
    // Answers one named property of the file at filePath; an unknown name gives an invalid
    // QVariant.
    if (name == QLatin1String("fileExists"))
        return info.exists() && info.isFile();
    if (name == QLatin1String("fileName"))
        return info.fileName();
    if (name == QLatin1String("filePath"))
        return info.absoluteFilePath();
    // Gives the size in bytes, or 0 when the path is not a regular file.
    if (name == QLatin1String("fileSize") || name == QLatin1String("fileSum"))
        return qint64(info.isFile() ? info.size() : 0);
    if (name == QLatin1String("fileType"))
        return info.suffix();
    return QVariant();
}

#include "moc_unitedformtoexcelprocedurebusinesslogic.cpp"
