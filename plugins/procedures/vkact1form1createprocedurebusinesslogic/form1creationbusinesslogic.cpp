/*
 * Builds a Форма1 card from the selected row of an inventory act's list of R&D results.
 * executeOperation works out the act and the row from the passed properties, reads the row's
 * result, then the result's contract, the head contract that getHeaderContract finds, and the
 * linked organisations, and fills a map of card values by field name. The insert, markResult and
 * writeAccessRow share one WriteUnit, whose commit decides the message shown; refreshWindows then
 * re-initialises the act's frames and the root window. Every record set is taken through UnitScope
 * and given back when its scope ends. headerContract is member state: getHeaderContract writes it
 * and executeOperation reads it, so the climb must run before the card's values are filled.
 */
#include "form1creationbusinesslogic.h"

#include <QDateTime>
#include <QDebug>
#include <QHash>
#include <QMessageBox>
#include <QPointer>

#include "baseframe.h"
#include "baseitemdialog.h"
#include "dbutils.h"
#include "fieldconstants.h"
#include "heldrows.h"
#include "logicplugin.h"
#include "metabaseconstants.h"
#include "objectdatahelper.h"
#include "objectguihelper.h"
#include "objectinfoproperty.h"
#include "objectwidget.h"
#include "objectwidgetconstants.h"
#include "objectwidgetproperty.h"
#include "systemutils.h"
#include "writeunit.h"

using ObjectInfo = ObjectHelper::ObjectInfo;
using DataItem = ObjectDataUnit::DataItem;

namespace {

// Shorthand for LogicPlugin::text; every table, field and message name in the run passes through
// it.
QString t(const char *utf8)
{
    return LogicPlugin::text(utf8);
}

// Returns the stored value of the named field; a field the item lacks gives whatever the map's
// default entry holds.
QVariant fieldValue(const DataItem &item, const QString &field)
{
    return item.values.value(field).value;
}

// Text form of a field's value, used for every text field of the card.
QString fieldText(const DataItem &item, const QString &field)
{
    return fieldValue(item, field).toString();
}

// A link counts as set only when valid and not null; a stored 0 still passes here, so parentOf
// tests for 0 on its own.
bool hasValue(const QVariant &value)
{
    return value.isValid() && !value.isNull();
}

// Looks a table up by alias among the dictionary tables; UnitScope::get turns an unresolved one
// (id 0) into a null set.
ObjectInfo tableInfo(const QString &alias)
{
    return objectHelper->getObjectByAlias(alias, ObjectInfo(MetabaseConstants::dictTable, 0),
                                          ObjectInfo(MetabaseConstants::dictTables, 0));
}

// Builds a filter on the unit's key field: for table T with key field ID and value 42 it gives
// "T.ID=42". The value goes in unquoted, and every caller passes an id.
QString keyCondition(const ObjectDataUnit *unit, const QString &value)
{
    const DataUnitInfo d = unit->getDataUnit();
    return QStringLiteral("%1.%2=%3").arg(d.tableName, d.keyFieldName, value);
}

// Every refresh reads the fields of all views.
bool refresh(ObjectDataUnit *unit, const QStringList &conditions = QStringList())
{
    return unit->refresh(conditions, QStringList(), FieldConstants::fieldViews);
}

// The sets a run asks for, given back when it ends.
class UnitScope
{
public:
    // Gives back every set this scope handed out; nothing is given back once objectDataHelper is
    // gone.
    ~UnitScope()
    {
        if (objectDataHelper)
            for (ObjectDataUnit *u : qAsConst(units))
                objectDataHelper->deleteObjectDataUnit(u);
    }
    // An object with id 0 gets no set and yields null, which ends the caller's step; only returned
    // sets are tracked.
    ObjectDataUnit *get(const ObjectInfo &object)
    {
        ObjectDataUnit *u = object.id ? objectDataHelper->getContentDataUnit(object, ObjectInfo(), ObjectInfo()) : nullptr;
        if (u)
            units << u;
        return u;
    }
    // Same tracking as get, but by metadata alias and without the id check.
    ObjectDataUnit *getOnMetaAlias(const QString &alias)
    {
        ObjectDataUnit *u = objectDataHelper->getContentDataUnitOnMetaAlias(alias);
        if (u)
            units << u;
        return u;
    }

private:
    // The sets to give back when the scope ends.
    QList<ObjectDataUnit *> units;
};

} // namespace

// Keeps its own copy of the variant; each act's subclass passes its list alias and flags.
Form1CreationBusinessLogic::Form1CreationBusinessLogic(const ObjectHelper::ObjectInfo &objectInfo,
                                                       const ObjectHelper::ObjectInfo &parentObjectInfo,
                                                       const Variant &variant)
    : ProcedureBusinessLogic(objectInfo, parentObjectInfo), variant(variant)
{
}

// Modal box with no parent window and only an OK button; every caller returns right after it.
void Form1CreationBusinessLogic::inform(const QString &text)
{
    QMessageBox::information(nullptr, t("Внимание!"), text, QMessageBox::Ok, QMessageBox::NoButton);
}

// Only the GET operation runs, and only while both helpers exist; a missing object or parent
// descriptor ends the run without a message.
void Form1CreationBusinessLogic::executeOperation(const QString &operation, const QList<ObjectProperty *> &properties)
{
    if (operation != MetabaseConstants::operationGET || !objectHelper || !objectDataHelper)
        return;
    // Finds a descriptor by name; a missing one, or one of another type, gives null.
    auto info = [&](const QString &name) {
        return qobject_cast<ObjectInfoProperty *>(objectHelper->findProperty(properties, name));
    };
    // Same lookup for a widget property, wrapped in a weak pointer.
    auto widget = [&](const QString &name) {
        auto *p = qobject_cast<ObjectWidgetProperty *>(objectHelper->findProperty(properties, name));
        return QPointer<ObjectWidget>(p ? p->getObjectWidget() : nullptr);
    };
    // The current item names the selected row; the root descriptor is only traced.
    ObjectInfoProperty *objectProperty = info(MetabaseConstants::objectInfo);
    ObjectInfoProperty *currentItemProperty = info(MetabaseConstants::currentItemObjectInfo);
    ObjectInfoProperty *parentProperty = info(MetabaseConstants::parentObjectInfo);
    ObjectInfoProperty *rootProperty = info(MetabaseConstants::rootObjectInfo);
    // The windows may close while a box is open: they are held weakly.
    const QPointer<ObjectWidget> frame = widget(ObjectWidgetConstants::objectWidget);
    const QPointer<ObjectWidget> rootWindow = widget(ObjectWidgetConstants::rootObjectWidget);
    if (!parentProperty || !objectProperty)
        return;
    const ObjectInfo object = objectProperty->getObjectInfo();
    const ObjectInfo parent = parentProperty->getObjectInfo();
    qDebug() << "###Show create form 1" << object.alias << object.id;
    qDebug() << "##1#                 " << parent.alias << parent.id;
    if (rootProperty)
        qDebug() << "##2#                 " << rootProperty->getObjectInfo().alias << rootProperty->getObjectInfo().id;

    // Started from the list's own tool bar, the run names the list and, as its parent, the act.
    const bool fromList = object.alias == MetabaseConstants::partTable;
    // Run from the list, the parent is the act; otherwise the object itself is taken as the act.
    // An unsaved act (id 0) stops the run.
    const quint64 actId = fromList ? parent.id : object.id;
    if (actId == 0) {
        inform(t("Объект инвентаризации не сохранен! Невозможно выполнить создание формы 1!"));
        return;
    }
    // The row comes from the current item when the run starts from the list or from a dictionary
    // item, otherwise it is the object itself. Without a current item the row id is 0, the keyed
    // read finds nothing, and the "not chosen" box follows.
    const quint64 rowId = (fromList || object.alias == MetabaseConstants::dictItem)
                              ? (currentItemProperty ? currentItemProperty->getObjectInfo().id : 0)
                              : object.id;

    UnitScope units;
    ObjectDataUnit *list = units.get(tableInfo(variant.partTable));
    if (!list)
        return;
    refresh(list);
    refresh(list, {keyCondition(list, QString::number(rowId))});
    DataItem row;
    quint64 resultId = 0;
    // Should several rows match, the last one wins; with none, row stays empty and resultId stays
    // 0.
    for (int i = 0; i < list->getDataItemsCount(); ++i) {
        row = list->getObjectDataItem(i, list->getDataItemsCount());
        resultId = fieldValue(row, t("НаименованиеРидАктаИнвентаризаци")).toULongLong();
    }
    if (resultId == 0) {
        // The row of an act the user may not see is not read: she is told whose it is, not that
        // she chose nothing.
        const bool actHidden = list->getDataItemsCount() == 0 && rowId != 0
            && objectDataHelper->isRecordHidden(ObjectInfo(MetabaseConstants::partItem, rowId), tableInfo(variant.partTable));
        // A non-empty rights text replaces both fixed messages; the "act not accessible" text is
        // used only when the row was hidden, otherwise the "nothing chosen" one.
        const QString lost = actHidden ? objectDataHelper->rightsReadLost() : QString();
        inform(!lost.isEmpty() ? lost
               : actHidden     ? t("Акт инвентаризации вам недоступен! Невозможно выполнить создание формы 1!")
                               : t("Объект ниокр не выбран! Невозможно выполнить создание формы 1!"));
        return;
    }

    ObjectDataUnit *results = units.get(tableInfo(t("РезультатыНиокр")));
    if (!results)
        return;
    refresh(results);
    refresh(results, {keyCondition(results, QString::number(resultId))});
    // No result row ends the run; a box appears only when the record is hidden, otherwise only the
    // warning is logged.
    if (results->getDataItemsCount() == 0) {
        qWarning() << logLinePrefix(1) << "Form1 creation: R&D result" << resultId << "not found or not visible";
        // A result the list names but the user may not see: she is told why nothing is made.
        if (objectDataHelper->isRecordHidden(ObjectInfo(MetabaseConstants::dictItem, resultId), tableInfo(t("РезультатыНиокр")))) {
            const QString lost = objectDataHelper->rightsReadLost();
            inform(!lost.isEmpty() ? lost : t("Объект ниокр вам недоступен! Невозможно выполнить создание формы 1!"));
        }
        return;
    }

    const QString contractNumberField = t("НомерДоговора");
    const QString customerField = t("Заказчик");
    const QString headExecutorField = t("ГоловнойИсполнительСокращенноеНаименование");
    // These flags are declared outside the loop over result rows.
    bool initiative = false;
    bool contractFound = false;
    bool customerFound = false;
    bool headExecutorFound = false;
    bool executorFound = false;
    // Each result row read goes through the whole creation, with its own insert, commit and window
    // refresh.
    for (int r = 0; r < results->getDataItemsCount(); ++r) {
        const DataItem result = results->getObjectDataItem(r, results->getDataItemsCount());
        if (fieldValue(result, t("ИнициативнаяРазработка")).toBool())
            initiative = true;
        // Left default when the lookups below do not fill them.
        DataItem contract, customer, headExecutor, executor;

        // The user's access rules apply: only a contract the user may see is found.
        bool contractRowFound = false;
        const quint64 contractId = fieldValue(result, contractNumberField).toULongLong();
        if (ObjectDataUnit *contracts = units.get(tableInfo(t("ДоговорныеДокументы")))) {
            refresh(contracts);
            // Scans the whole contract set and stops at the first row whose id equals the result's
            // contract link.
            for (int i = 0; i < contracts->getDataItemsCount() && !contractRowFound; ++i) {
                const DataItem item = contracts->getObjectDataItem(i, contracts->getDataItemsCount());
                if (item.id == contractId) {
                    contract = item;
                    contractRowFound = true;
                }
            }
        }
        if (variant.tracesFully)
            qDebug() << "!@#IS INITIATIVE IN FORM1" << (initiative ? "true" : "false");
        qDebug() << (contractRowFound ? "Contract FOUND" : "Contract not FOUND");

        // Without a contract, an initiative result still gets a card with only its own fields; any
        // other ends the whole run, with a box when reportsMissingContract is set and only a log
        // line otherwise.
        if (!contractRowFound) {
            if (!initiative) {
                if (variant.reportsMissingContract)
                    inform(t("У объекта ниокр не найден контракт! Невозможно выполнить создание формы 1!"));
                else
                    qWarning() << logLinePrefix(1) << "Form1 creation: no contract for R&D result" << resultId;
                // Returns from the run, skipping the later result rows and the window refresh.
                return;
            }
            contractFound = false;
        } else {
            // getHeaderContract leaves its answer in headerContract; id 0 means the chain could
            // not be closed and the run ends.
            getHeaderContract(contract);
            qDebug() << (headerContract.id ? "Header contract FOUND" : "Header contract not FOUND");
            if (headerContract.id == 0) {
                if (variant.reportsMissingContract)
                    inform(t("У объекта ниокр не найден госконтракт! Невозможно выполнить создание формы 1!"));
                else
                    qWarning() << logLinePrefix(1) << "Form1 creation: no head contract for contract" << contract.id;
                return;
            }
            // Each lookUp re-reads this one set by key and copies row 0 into its own item before
            // the next lookup replaces the rows.
            if (ObjectDataUnit *organisations = units.get(tableInfo(t("Организации")))) {
                refresh(organisations);
                // A link that names no organisation still counts as found, with empty values.
                auto lookUp = [&](const DataItem &from, const QString &field, DataItem &into, const char *trace) {
                    const QVariant link = fieldValue(from, field);
                    const bool found = hasValue(link);
                    if (found) {
                        refresh(organisations, {keyCondition(organisations, link.toString())});
                        into = organisations->getObjectDataItem(0, organisations->getDataItemsCount());
                    }
                    qDebug() << trace << (found ? "FOUND" : "not FOUND");
                    return found;
                };
                // The customer comes from the contract's link; both executor lookups follow
                // headExecutorField, once on the head contract and once on the contract itself.
                if (lookUp(contract, customerField, customer, "Header customer"))
                    customerFound = true;
                if (lookUp(headerContract, headExecutorField, headExecutor, "Header executor"))
                    headExecutorFound = true;
                if (lookUp(contract, headExecutorField, executor, "Executor"))
                    executorFound = true;
            }
            // Counts as found whether or not the organisation set could be had.
            contractFound = true;
        }

        // The card's values by field; a field not named keeps what its description gives.
        QHash<QString, QVariant> values;
        // The card links to the result by its id.
        values.insert(t("НаименованиеРезультатаНиокрДляФормы1"), QVariant::fromValue<qulonglong>(resultId));
        values.insert(t("НаименованиеРезультатаНиокрТекстовое"), fieldText(result, t("НаименованиеОбъекта")));
        values.insert(t("КраткоеОписаниеРезультата"), fieldText(result, t("КраткоеОписаниеРезультата")));
        values.insert(t("ИнициативнаяРазработка"), fieldValue(result, t("ИнициативнаяРазработка")));
        // Contract fields are filled only with a contract, so an initiative result without one
        // keeps their descriptions' values.
        if (contractFound) {
            values.insert(t("КлючевыеСлова"), fieldText(result, t("КлючевыеСлова")));
            values.insert(t("ВидРаботы"), fieldText(contract, t("ВидРаботы")));
            values.insert(t("ДатаГосударственногоКонтракта"), fieldText(contract, t("ДатаЗаключенияКонтракта")));
            values.insert(t("НаименованиеРаботы"), fieldText(contract, t("НаименованиеРаботы")));
            values.insert(t("ШифрРаботы"), fieldText(contract, t("ШифрРаботы")));
            values.insert(t("НаименованиеФедеральнойЦелевойПрограммы"),
                          headerContract.values.value(t("ФедеральнаяЦелеваяПрограмма")).secondValue.toString());
            values.insert(t("НаименованиеЗаказчика"), fieldText(contract, customerField));
            values.insert(t("НомерПатентногоИсследования"), fieldText(contract, t("ИнформацияПоОтчетуНомер")));
            values.insert(t("ДатаПатентногоИсследования"), fieldText(contract, t("ИнформацияПоОтчетуДата")));
            values.insert(t("МестоХранения"), fieldText(contract, t("ИнформацияПоОтчетуМестоХранения")));
            // Gets the same work name as НаименованиеРаботы above.
            values.insert(t("ГосударственныйКонтракт"), fieldText(contract, t("НаименованиеРаботы")));
            // Customer obligations come from the contract and head executor obligations from the
            // head contract: with A and B the text is "Заказчика: A,\nИсполнителя: B".
            values.insert(t("СведенияОПравахНаРезультатыПоУсловиямГосударственногоКонтрактаЗаказчика"),
                          t("Заказчика: ")
                              + fieldText(contract, t("ОбязательстваПоПравамНаРидПриВыполненииРаботыЗаказчика"))
                              + t(",\nИсполнителя: ")
                              + fieldText(headerContract,
                                          t("ОбязательстваПоПравамНаРидПриВыполненииРаботыГоловногоИсполнителя")));
        }
        // Creator and creation time are filled only when a customer was found; without dbUtils the
        // creator id is 0.
        if (customerFound) {
            values.insert(t("ЮридическийАдресЗаказчика"), fieldText(customer, t("ЮридическийАдрес")));
            values.insert(t("КодОкогуЗаказчика"), fieldText(customer, t("Окогу1")));
            values.insert(t("КодОкпоЗаказчика"), fieldText(customer, t("Окпо")));
            values.insert(t("ИннЗаказчика"), fieldText(customer, t("ИНН")));
            values.insert(t("КппЗаказчика"), fieldText(customer, t("Кпп")));
            values.insert(t("СозданПользователь"),
                          QVariant::fromValue<qulonglong>(dbUtils ? dbUtils->currentUser().id : 0));
            values.insert(t("ДатаСозданияДокумента"), QDateTime::currentDateTime());
        }
        // The head executor's fields: act 1 takes the head contract's, act 2 the contract's own.
        const bool headFound = variant.executorAsHeadExecutor ? executorFound : headExecutorFound;
        const DataItem &headOrganisation = variant.executorAsHeadExecutor ? executor : headExecutor;
        const DataItem &headSource = variant.executorAsHeadExecutor ? contract : headerContract;
        // The short name comes from the source contract's field, the other values from the
        // organisation row.
        if (headFound) {
            values.insert(t("НаименованиеОрганизацииГоловногоИсполнителя"), fieldText(headOrganisation, t("НаименованиеПолное")));
            values.insert(t("СокращенноеНаименованиеОрганизацииГоловногоИсполнителя"), fieldText(headSource, headExecutorField));
            values.insert(t("ЮридическийАдресГоловногоИсполнителя"), fieldText(headOrganisation, t("ЮридическийАдрес")));
            values.insert(t("КодОкпоГоловногоИсполнителя"), fieldText(headOrganisation, t("Окпо")));
            values.insert(t("ИннГоловногоИсполнителя"), fieldText(headOrganisation, t("ИНН")));
            values.insert(t("КппГоловногоИсполнителя"), fieldText(headOrganisation, t("Кпп")));
            values.insert(t("НаименованияМинистерстваГоловногоИсполнителя"),
                          fieldText(headOrganisation, t("НаименованиеМинистерства")));
        }
        // The executor's own fields are filled only for a variant with fillsExecutor set.
        if (variant.fillsExecutor && executorFound) {
            values.insert(t("НаименованиеОрганизацииИсполнителя"), fieldText(executor, t("НаименованиеПолное")));
            values.insert(t("СокращенноеНаименованиеОрганизацииИсполнителя"), fieldText(contract, headExecutorField));
            values.insert(t("ЮридическийАдресИсполнителя"), fieldText(executor, t("ЮридическийАдрес")));
            values.insert(t("КодОкпоИсполнителя"), fieldText(executor, t("Окпо")));
            values.insert(t("ИннИсполнителя"), fieldText(executor, t("ИНН")));
            values.insert(t("КппИсполнителя"), fieldText(executor, t("Кпп")));
            values.insert(t("НаименованиеМинистерстваИсполнителя"), fieldText(executor, t("НаименованиеМинистерства")));
        }

        // The card set is taken again for each result row, and read only when it has not been read
        // yet.
        const ObjectInfo cardTable = tableInfo(t("Форма1"));
        ObjectDataUnit *cards = units.get(cardTable);
        bool created = false;
        if (cards) {
            if (!cards->isRefreshed())
                refresh(cards);
            const QString gradeField = t("ГрифСекретности");
            const QString researchField = t("ОтчетОПатентныхИсследованиях");
            // Both fields take the contract's non-zero value, else the dictionary's "Не
            // определено" row; when that row cannot be resolved, the field is left out of the
            // insert.
            const QVariant grade = undefinedOrContractValue(t("ГрифыСекретности"), contract, t("ГрифыСекретности"),
                                                            contractFound, false);
            const QVariant research =
                undefinedOrContractValue(t("ПроведениеПатентныхИсследований"), contract,
                                         t("ИсследованияНеПроводились"), contractFound, variant.tracesFully);
            QList<FieldInfo> fields;
            // Every card field is passed in the set's order; a field that is neither in values nor
            // one of the two dictionary fields keeps the value its description carries.
            for (FieldInfo f : cards->getObjectFields()) {
                if (f.name == gradeField || f.name == researchField) {
                    const QVariant &v = f.name == gradeField ? grade : research;
                    if (!v.isValid())
                        continue;
                    f.value = v;
                } else if (values.contains(f.name)) {
                    f.value = values.value(f.name);
                }
                fields << f;
            }
            // The card, its access row and the result's mark are stored together: nobody sees the
            // card before its access row is there, and a failure of any of them stores none.
            WriteUnit unit;
            quint64 cardId = 0;
            // A unit that did not open still gives a failure result with its reason, so the error
            // branch below reports it.
            const ObjectOperationResult inserted =
                unit.isOpen() ? objectDataHelper->insertObject(cards->getDataPurpose(), cardId, fields)
                              : ObjectOperationResult::failure(t("Форма №1 не создана"), unit.failure());
            // Needs both the success code in the result's first entry and a non-zero new id.
            created = inserted.value(0) == MetabaseConstants::resultSuccess && cardId != 0;
            if (created) {
                if (variant.tracesFully)
                    qDebug() << "###WriteToOrganizationAccessToRecords";
                // The result is held and marked before the access row is written: the row's
                // write moves the rights counter, which every unit takes last.
                markResult(results, result.id);
                writeAccessRow(operation, cardId, cardTable, frame);
                // The messages follow the commit's outcome, not the insert's.
                created = unit.commit();
                if (created)
                    systemUtils->showInfoMessage(t("Форма №1 для выбранного вами результата успешно создана"),
                                                 QString(), QString(), QString());
                else
                    systemUtils->showErrorMessage(t("Форма №1 для выбранного вами результата не создана"),
                                                  unit.failure(), QString(), t("Внимание!"), true);
            } else {
                unit.rollback();
                // The result is not marked and no access row is written for a card that is not there.
                systemUtils->showErrorMessage(inserted.message(), inserted.further(), QString(), t("Внимание!"), true);
            }
        } else {
            qWarning() << logLinePrefix(1) << "Form1 creation: no record set of the cards; nothing created";
        }
        // Runs after each result, with or without a card; the early returns above skip it.
        refreshWindows(object, row, rootWindow);
        qDebug() << "QQQ end dialog";
    }
}

// The dictionary is checked first, so even a contract with its own value gives an invalid result
// when the dictionary or its single "Не определено" row is missing.
QVariant Form1CreationBusinessLogic::undefinedOrContractValue(const QString &dictionaryAlias, const DataItem &contract,
                                                              const QString &contractField, bool contractFound,
                                                              bool trace)
{
    UnitScope units;
    ObjectDataUnit *dictionary = units.getOnMetaAlias(dictionaryAlias);
    if (!dictionary)
        return QVariant();
    // Unlike keyCondition, this compares the name column with a quoted text.
    refresh(dictionary, {QStringLiteral("%1.%2='%3'").arg(dictionaryAlias, t("Наименование"), t("Не определено"))});
    // No matching row and several matching rows both count as missing.
    if (dictionary->getDataItemsCount() != 1)
        return QVariant();
    const DataItem undefined = dictionary->getObjectDataItem(0, 100);
    if (contractFound) {
        const QVariant own = fieldValue(contract, contractField);
        if (trace)
            qDebug() << "!@#EXPLORATIONS" << own.toULongLong();
        // A zero link counts as unset and falls back to the undefined row.
        if (own.toULongLong() != 0)
            return own;
    }
    return QVariant::fromValue<qulonglong>(undefined.id);
}

// Found by alias among the procedures. Without it, or without the GUI helper, the card gets no
// access row, only a warning, and the caller's commit still goes ahead.
void Form1CreationBusinessLogic::writeAccessRow(const QString &operation, quint64 cardId, const ObjectInfo &cardTable,
                                                ObjectWidget *frame)
{
    const ObjectInfo procedure = objectHelper->getObjectByAlias(
        QStringLiteral("WriteToOrganizationAccessToRecords"), ObjectInfo(MetabaseConstants::procedure, 0),
        ObjectInfo(MetabaseConstants::procedures, 0));
    if (procedure.id == 0 || !objectGuiHelper) {
        qWarning() << logLinePrefix(1) << "Form1 creation: the record-access procedure is missing; card" << cardId
                   << "has no access row";
        return;
    }
    // The card's own descriptors replace any the frame carries: the access procedure reads the
    // first of a name and must act on the new card.
    QList<ObjectProperty *> list;
    QList<ObjectProperty *> lent;
    if (frame)
        for (ObjectProperty *p : frame->getProperties()) {
            if (!p || p->getName() == MetabaseConstants::objectInfo
                || p->getName() == MetabaseConstants::parentObjectInfo)
                continue;
            list << p;
            // Parentless ones are recorded so that an adoption by the run can be undone
            // afterwards.
            if (!p->parent())
                lent << p;
        }
    // Made without a parent; they are deleted afterwards unless the run adopted them.
    auto *cardInfo = new ObjectInfoProperty(MetabaseConstants::objectInfo,
                                            ObjectInfo(MetabaseConstants::dictItem, cardId), true);
    auto *cardTableInfo = new ObjectInfoProperty(MetabaseConstants::parentObjectInfo, cardTable, true);
    list << cardInfo << cardTableInfo;
    // The procedure receives the caller's operation.
    objectGuiHelper->executeOperation(procedure, ObjectInfo(MetabaseConstants::dictTables, 0), operation, list);
    // The run's logic adopts what has no parent; the frame's own properties stay the frame's.
    for (ObjectProperty *p : qAsConst(lent))
        p->setParent(nullptr);
    // Deleted only when nothing took them as children; an adopted one is left to its parent.
    for (ObjectProperty *p : {static_cast<ObjectProperty *>(cardInfo), static_cast<ObjectProperty *>(cardTableInfo)})
        if (!p->parent())
            delete p;
}

void Form1CreationBusinessLogic::markResult(ObjectDataUnit *results, quint64 resultId)
{
    // Only the mark is written, on the result held from here to the unit's end: what others
    // stored in its other fields meanwhile stays. Unmarked, the result would get a second card:
    // a mark not written fails the unit, and the card is not kept either.
    HeldRows::setFields(objectDataHelper->tableOfPurpose(results->getDataPurpose()), resultId,
                        {{t("СозданаФорма1"), true}});
}

// Started on a dictionary item, only the root window is re-initialised; otherwise the act is found
// again from the row, and its open card's act1Frame and act2Frame frames are re-initialised too.
void Form1CreationBusinessLogic::refreshWindows(const ObjectInfo &object, const DataItem &row, ObjectWidget *rootWindow)
{
    // Held weakly, so a root window closed during the run is skipped.
    const QPointer<ObjectWidget> root(rootWindow);
    if (object.alias != MetabaseConstants::dictItem) {
        const ObjectInfo actTable = tableInfo(t("ИнвентаризацияПрав"));
        UnitScope units;
        quint64 actId = 0;
        if (ObjectDataUnit *acts = units.get(actTable)) {
            // The act is the row's "Ссылка" link, or the row's secondId when that is 0; an empty
            // row gives 0.
            quint64 owner = fieldValue(row, t("Ссылка")).toULongLong();
            if (owner == 0)
                owner = row.secondId;
            refresh(acts);
            refresh(acts, {keyCondition(acts, QString::number(owner))});
            // The last matching act wins; none leaves actId at 0.
            for (int i = 0; i < acts->getDataItemsCount(); ++i)
                actId = acts->getObjectDataItem(i, acts->getDataItemsCount()).id;
        }
        // Looks only for an item dialog already open for that act; none means only the root is
        // refreshed.
        auto *card = objectGuiHelper ? qobject_cast<BaseItemDialog *>(objectGuiHelper->findObjectWidget(
                         ObjectInfo(MetabaseConstants::dictItem, actId), actTable,
                         ObjectWidgetConstants::baseItemDialog, QString()))
                                     : nullptr;
        if (card)
            for (ObjectWidget *w : card->getObjectWidgets())
                if (auto *frame = qobject_cast<BaseFrame *>(w)) {
                    if (!variant.tracesFully)
                        qDebug() << "QQQbaseFrame->getObjectWidgetName()" << frame->getObjectWidgetName();
                    // Only frames with these two widget names are re-initialised.
                    if (frame->getObjectWidgetName() == QLatin1String("act1Frame")
                        || frame->getObjectWidgetName() == QLatin1String("act2Frame"))
                        frame->initWidget();
                }
    }
    if (root)
        root->initWidget();
}

// With a helper or the contract set missing, it returns at once and leaves headerContract as it
// was.
void Form1CreationBusinessLogic::getHeaderContract(DataItem contractItem)
{
    if (!objectHelper || !objectDataHelper)
        return;
    UnitScope units;
    ObjectDataUnit *contracts = units.get(tableInfo(t("ДоговорныеДокументы")));
    if (!contracts)
        return;
    const QString parentField = t("ИдентификаторРодительскойЗаписи");
    // Privilege mode is switched on for the climb only and off again right after it, on this
    // scope's set.
    contracts->setPrivilegeMode(true);
    refresh(contracts);
    QHash<quint64, DataItem> rows;
    // Every contract met, by id, so the top row needs no further read.
    rows.insert(contractItem.id, contractItem);
    quint64 top = contractItem.id;
    quint64 lastParent = 0;
    bool parentMissing = false;
    // One step up: the parent of a contract met so far, 0 at the top or when it is missing.
    auto parentOf = [&](quint64 id) -> quint64 {
        top = id;
        lastParent = 0;
        const QVariant link = fieldValue(rows.value(id), parentField);
        // An unset or zero link ends the climb at this contract.
        if (!hasValue(link) || link.toULongLong() == 0)
            return 0;
        refresh(contracts, {keyCondition(contracts, link.toString())});
        const DataItem parentRow = contracts->getObjectDataItem(0, contracts->getDataItemsCount());
        // A parent read that yields no row (id 0) marks the chain as broken.
        if (parentRow.id == 0) {
            parentMissing = true;
            return 0;
        }
        rows.insert(parentRow.id, parentRow);
        lastParent = parentRow.id;
        return parentRow.id;
    };
    LogicPlugin::ancestors(contractItem.id, parentOf);
    contracts->setPrivilegeMode(false);
    // The walk ended on a contract without a parent unless the parent was missing or the
    // chain came back on itself (then the last step found a parent).
    if (parentMissing || lastParent != 0) {
        // Cleared, so the caller sees id 0.
        headerContract = DataItem();
        return;
    }
    qDebug() << "### Header contract FOUND";
    headerContract = rows.value(top);
}

#include "moc_form1creationbusinesslogic.cpp"
