#include "dogovordictitemguilogic.h"

#include "traceline.h"

#include <QDebug>
#include <QHash>
#include <QPair>

#include "baseitemdialog.h"
#include "fieldconstants.h"
#include "fieldedit.h"
#include "heldrows.h"
#include "heldunit.h"
#include "logicplugin.h"
#include "metabaseconstants.h"
#include "objectdatahelper.h"
#include "objectguihelper.h"
#include "objectwidget.h"
#include "systemutils.h"

using ObjectInfo = ObjectHelper::ObjectInfo;
using DataItem = ObjectDataUnit::DataItem;

namespace {

const char *const contractsTable = "ДоговорныеДокументы";
const char *const resultsTable = "РезультатыНиокр";
const char *const workKindsTable = "ВидыРабот";

// Fields of a contract.
const char *const parentField = "ИдентификаторРодительскойЗаписи";
const char *const foundationField = "Основание";
const char *const workKindField = "ВидРаботы";
const char *const workCodeField = "ШифрРаботы";
const char *const contractNumberField = "НомерКонтракта";
const char *const contractDateField = "ДатаЗаключенияКонтракта";

// Fields of an R&D result and of a work kind.
const char *const resultContractField = "НомерДоговора";
const char *const workNameField = "НаименованиеРаботыВычислимое";
const char *const headWorkNameField = "НаименованиеРаботыГоловногоКонтрактаНиокр";
const char *const headNumberField = "НомерКонтрактаДляНиокр";
const char *const headDateField = "ДатаКонтракта";
const char *const workKindNameField = "Наименование";

// The record sets of this logic, apart from those of the card and of other logics.
const ObjectInfo cardKey(QStringLiteral("DogovorDictItemGuiLogic.card"), 0);
const ObjectInfo walkKey(QStringLiteral("DogovorDictItemGuiLogic.walk"), 0);
const ObjectInfo foundationKey(QStringLiteral("DogovorDictItemGuiLogic.foundation"), 0);

QString text(const char *utf8)
{
    return LogicPlugin::text(utf8);
}

QVariant fieldValue(const DataItem &item, const char *field)
{
    return item.values.value(text(field)).value;
}

// "<work kind> <work code>", or the kind alone when there is no code.
QString workName(const QString &kindName, const QString &code)
{
    return code.isEmpty() ? kindName : kindName + QLatin1Char(' ') + code;
}

// Writes the fields given of one record and nothing else, so that no other field of it goes
// back to what this logic happened to read, with the save of the contract: a write that fails
// fails the save.
void writeFields(ObjectDataUnit *unit, quint64 id, const QList<QPair<const char *, QVariant>> &values)
{
    QList<QPair<QString, QVariant>> fields;
    for (const auto &value : values)
        if (!unit->getObjectField(text(value.first)).name.isEmpty())
            fields << qMakePair(text(value.first), value.second);
    HeldRows::setFields(objectDataHelper->tableOfPurpose(unit->getDataPurpose()), id, fields);
}

template<typename... Values>
void trace(const char *what, const Values &...values)
{
    traceLine("DogovorDictItemGuiLogic:", what, values...);
}

} // namespace

DogovorDictItemGuiLogic::DogovorDictItemGuiLogic(const ObjectHelper::ObjectInfo &objectInfo,
                                                 const ObjectHelper::ObjectInfo &parentObjectInfo)
    : DictItemGuiLogic(objectInfo, parentObjectInfo)
{
    setObjectName(QStringLiteral("DogovorDictItemGuiLogic"));
}

DogovorDictItemGuiLogic::~DogovorDictItemGuiLogic()
{
    releaseUnit(itemDataUnit);
    releaseUnit(contractsDataUnit);
}

void DogovorDictItemGuiLogic::releaseUnit(ObjectDataUnit *&unit)
{
    if (unit && objectDataHelper)
        objectDataHelper->deleteObjectDataUnit(unit);
    unit = nullptr;
}

ObjectWidgetTemplate DogovorDictItemGuiLogic::getObjectWidgetTemplate(const QList<ObjectProperty *> &properties)
{
    return DictItemGuiLogic::getObjectWidgetTemplate(properties);
}

void DogovorDictItemGuiLogic::executeOperation(const QString &operation, const QList<ObjectProperty *> &properties)
{
    trace("executeOperation", operation, objectInfo.id);
    if (operation != MetabaseConstants::operationShow || !objectGuiHelper)
        return;
    bool alreadyOpen = false;
    objectWidget = objectGuiHelper->createObjectWidget(objectInfo, parentObjectInfo, getObjectWidgetTemplate(properties),
                                                       properties, alreadyOpen, nullptr, nullptr, true);
    // The logic of the open card follows its saves already.
    if (alreadyOpen)
        return;
    itemDialog = qobject_cast<BaseItemDialog *>(objectWidget.data());
    // The card saves on its button and on Ctrl+S (it clicks the button); the work follows the
    // record's write inside the save, and is stored with it or not at all.
    if (itemDialog)
        connect(itemDialog.data(), SIGNAL(storing()), this, SLOT(saveButtonClicked()));
    if (objectWidget)
        objectWidget->showWidget();
}

void DogovorDictItemGuiLogic::saveButtonClicked()
{
    if (!itemDialog || !objectDataHelper)
        return;
    // The card's descriptor carries the record's id also when the card stored a new record.
    const ObjectInfo record = itemDialog->getObjectInfo();
    if (itemDataUnit && itemDataUnit->recordId() != record.id)
        releaseUnit(itemDataUnit);
    if (!itemDataUnit && record.id != 0)
        itemDataUnit = objectDataHelper->getContentDataUnit(record, itemDialog->getParentObjectInfo(), cardKey);
    if (itemDataUnit) {
        if (!itemDataUnit->refresh(QStringList(), QStringList(), FieldConstants::fieldViews))
            qWarning().noquote() << logLinePrefix(1) << "DogovorDictItemGuiLogic: contract" << record.id
                                 << "not read back:" << itemDataUnit->lastError();
        const DataItem contract = itemDataUnit->getObjectDataItem(0, 100);
        getHeaderContract(contract);
        const quint64 parentId = fieldValue(contract, parentField).toULongLong();
        trace("contract", contract.id, "parent", parentId, "head", headerContractItem.id);
        if (contract.id != 0 && parentId == 0) {
            releaseUnit(contractsDataUnit);
            contractsDataUnit = HeldUnit::ofTable(text(contractsTable), MetabaseConstants::dictTable,
                                                  MetabaseConstants::dictTables, foundationKey);
            fillFoundationInchlids(contract.id, fieldValue(contract, foundationField));
        }
    }
    fillNiokr();
}

void DogovorDictItemGuiLogic::getHeaderContract(ObjectDataUnit::DataItem contractItem)
{
    HeldUnit contracts(HeldUnit::ofTable(text(contractsTable), MetabaseConstants::dictTable,
                                         MetabaseConstants::dictTables, walkKey));
    if (!contracts)
        return;
    // The chain is read whole: a parent hidden from this user still belongs to it.
    contracts->setPrivilegeMode(true);
    const QString key = contracts->getDataUnit().keyFieldName;
    QHash<quint64, DataItem> rows;
    rows.insert(contractItem.id, contractItem);
    const QList<quint64> chain = LogicPlugin::ancestors(contractItem.id, [&](quint64 id) {
        auto found = rows.constFind(id);
        if (found == rows.constEnd()) {
            // A parent that cannot be read is the empty item, which has no parent.
            contracts.load({QStringLiteral("%1.%2=%3").arg(contracts.table(), key).arg(id)});
            found = rows.insert(id, contracts->getObjectDataItem(0, contracts.count()));
        }
        return fieldValue(*found, parentField).toULongLong();
    });
    contracts->setPrivilegeMode(false);
    const DataItem top = chain.isEmpty() ? contractItem : rows.value(chain.last());
    // Only a record without a parent heads the chain; a top that still names a parent ends a
    // chain that loops or names no record, which has no head contract.
    headerContractItem = fieldValue(top, parentField).isNull() ? top : DataItem();
}

void DogovorDictItemGuiLogic::fillFoundationInchlids(DBSerial _id, QVariant _foundationValue)
{
    QSet<quint64> visited{_id};
    copyFoundation(_id, _foundationValue, visited);
}

void DogovorDictItemGuiLogic::copyFoundation(quint64 id, const QVariant &foundation, QSet<quint64> &visited)
{
    if (!contractsDataUnit)
        return;
    const DataUnitInfo info = contractsDataUnit->getDataUnit();
    if (!contractsDataUnit->refresh({QStringLiteral("%1.%2 = %3").arg(info.tableName, text(parentField)).arg(id)},
                                    QStringList(), FieldConstants::fieldViews)) {
        qWarning().noquote() << logLinePrefix(1) << "DogovorDictItemGuiLogic: contracts below" << id
                             << "not read:" << contractsDataUnit->lastError();
        return;
    }
    // The levels below share the set, so this level's children are taken out first.
    QList<quint64> children;
    const int count = contractsDataUnit->getDataItemsCount();
    for (int row = 0; row < count; ++row)
        children << contractsDataUnit->getObjectDataItem(row, count).id;
    for (quint64 child : qAsConst(children)) {
        if (visited.contains(child)) {
            qWarning().noquote() << logLinePrefix(1) << "DogovorDictItemGuiLogic: the contracts below" << id
                                 << "loop at" << child;
            continue;
        }
        visited.insert(child);
        trace("foundation of", child);
        writeFields(contractsDataUnit, child, {{foundationField, foundation}});
        copyFoundation(child, foundation, visited);
    }
}

void DogovorDictItemGuiLogic::fillNiokr()
{
    if (!objectWidget)
        return;
    quint64 workKind = 0;
    QString workCode;
    for (FieldEdit *edit : objectWidget->getFieldEdits()) {
        const QString alias = edit->getFieldMetaAlias();
        if (alias == text(workKindField))
            workKind = edit->getValue().toULongLong();
        else if (alias == text(workCodeField))
            workCode = edit->getValue().toString();
    }
    const QString contractWorkName = workName(getTypeNameById(workKind), workCode);
    const QString headWorkName = workName(getTypeNameById(fieldValue(headerContractItem, workKindField).toULongLong()),
                                          fieldValue(headerContractItem, workCodeField).toString());
    const QVariant headNumber = fieldValue(headerContractItem, contractNumberField);
    const QVariant headDate = fieldValue(headerContractItem, contractDateField);

    HeldUnit results(HeldUnit::ofMetaAlias(text(resultsTable)));
    if (!results)
        return;
    const quint64 contract = itemDialog ? itemDialog->getObjectInfo().id : objectInfo.id;
    if (!results.load({QStringLiteral("%1.%2 = %3").arg(results.table(), text(resultContractField)).arg(contract)}))
        return;
    trace("R&D results of contract", contract, results.count());
    // Without a head contract (a chain that loops or names a contract that is gone) the results
    // keep the head's values they hold: emptying them would lose what nothing can give back.
    QList<QPair<const char *, QVariant>> values{{workNameField, contractWorkName}};
    if (headerContractItem.id != 0)
        values << qMakePair(headWorkNameField, QVariant(headWorkName)) << qMakePair(headNumberField, headNumber)
               << qMakePair(headDateField, headDate);
    for (int row = 0; row < results.count(); ++row) {
        const quint64 id = results->getObjectDataItem(row, results.count()).id;
        writeFields(results.get(), id, values);
    }
}

QString DogovorDictItemGuiLogic::getTypeNameById(DBSerial typeId)
{
    HeldUnit kinds(HeldUnit::ofTable(text(workKindsTable), MetabaseConstants::dictTable, MetabaseConstants::dictTables));
    if (!kinds || !kinds.load({QStringLiteral("%1.%2=%3").arg(kinds.table(), kinds->getDataUnit().keyFieldName).arg(typeId)}))
        return QString();
    return fieldValue(kinds->getObjectDataItem(0, 100), workKindNameField).toString();
}

#include "moc_dogovordictitemguilogic.cpp"
