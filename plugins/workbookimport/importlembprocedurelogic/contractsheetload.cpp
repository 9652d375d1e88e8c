// The sheet "Контракт": each row with a register identifier rewrites the stored contract that
// carries the identifier, else the one with the row's number, customer and executor (which then
// takes the identifier), else a new contract is inserted; then the contract's organisations and
// user groups are given access to it. A row whose parent contract, executor or customer is not
// stored yet writes nothing and leaves the load incomplete.
#include <QDate>
#include <QHash>
#include <QMap>
#include <algorithm>
#include <QtDebug>

#include "dbutils.h"
#include "importform.h"
#include "importrun.h"
#include "loadjournalremarks.h"
#include "logicplugin.h"
#include "metabaseconstants.h"
#include "objectdatahelper.h"
#include "objectdataunit.h"
#include "objectoperationresult.h"

using ObjectInfo = ObjectHelper::ObjectInfo;

struct ImportRun::ContractRow {
    QString identifier;
    QString projectKey;
    QString parentIdentifier;
    QString programmeIdentifier;
    QString rootIdentifier;
    QString executorIdentifier;
    QString customerIdentifier;
    QString annotation;
    QString number;
    QString fullName;
    QDate start;
    QDate end;
    int daysToEnd = -1;
    double price = -1;
    bool priceGiven = false;
    double ownFunds = -1;
    bool ownFundsGiven = false;
    quint64 programme = 0;
    quint64 root = 0;
    quint64 parent = 0;
    quint64 executor = 0;
    quint64 customer = 0;

    bool isStateContract() const { return parentIdentifier == identifier; }
};

namespace {

// The texts of the sheet's rows, made once each: every row asks for the same.
QString field(const char *alias)
{
    static QHash<const char *, QString> texts;
    auto known = texts.constFind(alias);
    if (known == texts.constEnd())
        known = texts.insert(alias, LogicPlugin::text(alias));
    return known.value();
}

QVariant idValue(quint64 id)
{
    return QVariant::fromValue<qulonglong>(id);
}

// The id of the last loaded record whose field, as text, equals the text exactly; 0 if none.
quint64 lastMatchOf(ObjectDataUnit *unit, const QString &fieldAlias, const QString &text)
{
    quint64 found = 0;
    const int count = unit->getDataItemsCount();
    for (int row = 0; row < count; ++row)
        if (unit->getObjectFieldValue(fieldAlias, row).toString() == text)
            found = unit->getObjectDataItem(row, count).id;
    return found;
}

// The contract's fields and values, in the order they are set, for a rewrite of a stored contract
// or for a new one. A field the row gives no value is left out.
QList<QPair<QString, QVariant>> contractValues(const ImportRun::ContractRow &c, bool rewrite, quint64 storedId,
                                               const QString &code, const QString &kindName, quint64 typeId)
{
    QList<QPair<QString, QVariant>> v;
    const bool ends = c.daysToEnd >= 1;
    const QVariant today = QDate::currentDate();
    const QVariant user = idValue(dbUtils->currentUser().id);
    const QVariant start = c.start.isValid() ? QVariant(c.start) : QVariant();
    const QVariant end = ends ? QVariant(c.end) : start;
    auto add = [&v](const char *alias, const QVariant &value) {
        if (value.isValid())
            v << qMakePair(field(alias), value);
    };
    const QVariant counter = ends ? c.daysToEnd : 0;
    const QVariant budget = c.priceGiven && c.ownFundsGiven ? QVariant(c.price - c.ownFunds) : QVariant();
    const QVariant type = typeId ? idValue(typeId) : QVariant();
    if (rewrite) {
        add("СчетчикКонтракта", counter);
        add("НомерКонтракта", c.number);
        add("Заказчик", idValue(c.customer));
        add("ГоловнойИсполнительСокращенноеНаименование", idValue(c.executor));
        add("ПризнакГруппы", true);
        add("Ууидгезо", c.identifier);
        if (!code.isEmpty())
            add("ШифрРаботы", code);
        if (c.programme)
            add("ФедеральнаяЦелеваяПрограмма", idValue(c.programme));
        if (c.root && !c.isStateContract() && c.parent != storedId)
            add("ИдентификаторРодительскойЗаписи", idValue(c.parent));
        add("ЦенаРаботы", c.priceGiven ? QVariant(c.price) : QVariant());
        add("ДатаГосударственнойРегистрации", start);
        add("ДатаЗаключенияКонтракта", start);
        add("ДатаНачалаВыполненияРабот", start);
        add("Аннотация", c.annotation);
        add("ДатаОкончанияВыполненияРабот", end);
        add("ПолноеНаименованиеРаботы", c.fullName);
        add("СобственныеИЗаемныеСредстваГоловногоИсполнителя", c.ownFundsGiven ? QVariant(c.ownFunds) : QVariant());
        add("ГосударственныйБюджет", budget);
        add("ИзмененПользователь", user);
        add("ДатаИзмененияДокумента", today);
        const QString work = code + LogicPlugin::text(" №") + c.number;
        add("НаименованиеРаботы", kindName.isEmpty() ? work : kindName + QLatin1Char(' ') + work);
        add("ТипДоговорногоДокумента", type);
    } else {
        add("Ууидгезо", c.identifier);
        if (c.parent && !c.isStateContract())
            add("ИдентификаторРодительскойЗаписи", idValue(c.parent));
        add("ГоловнойИсполнительСокращенноеНаименование", idValue(c.executor));
        add("Заказчик", idValue(c.customer));
        add("ЦенаРаботы", c.priceGiven ? QVariant(c.price) : QVariant());
        add("ДатаГосударственнойРегистрации", start);
        add("ДатаЗаключенияКонтракта", start);
        add("Аннотация", c.annotation);
        add("ПризнакГруппы", true);
        add("НомерКонтракта", c.number);
        add("ДатаОкончанияВыполненияРабот", end);
        add("ДатаНачалаВыполненияРабот", start);
        add("СчетчикКонтракта", counter);
        add("ПолноеНаименованиеРаботы", c.fullName);
        add("СобственныеИЗаемныеСредстваГоловногоИсполнителя", c.ownFundsGiven ? QVariant(c.ownFunds) : QVariant());
        add("ГосударственныйБюджет", budget);
        add("СозданПользователь", user);
        add("ДатаСозданияДокумента", today);
        add("ШифрРаботы", code);
        add("НаименованиеРаботы", code.isEmpty() ? LogicPlugin::text("№") + c.number : code);
        add("ТипДоговорногоДокумента", type);
    }
    return v;
}

} // namespace

void ImportRun::loadContractSheet()
{
    startSheet("Контракт");
    contractSheetComplete = true;
    contractsTable = objectHelper->getObjectByAlias(field("ДоговорныеДокументы"), ObjectInfo(MetabaseConstants::dictTable, 0),
                                                    ObjectInfo(MetabaseConstants::dictTables, 0));
    // The contract types are looked up once: the load never writes them.
    contractTypes = openUnit(field("ТипыДоговорныхДокументов"), MetabaseConstants::dictTable,
                             MetabaseConstants::dictTables);
    if (contractTypes) {
        const QString condition = field("ТипыДоговорныхДокументов.Наименование = '%1'");
        auto lastLoaded = [this]() {
            const int count = contractTypes->getDataItemsCount();
            return count > 0 ? contractTypes->getObjectDataItem(count - 1, count).id : quint64(0);
        };
        refresh(contractTypes, {condition.arg(quoted(field("Государственный контракт")))});
        stateContractType = lastLoaded();
        refresh(contractTypes, {condition.arg(quoted(field("Договор с исполнителем")))});
        executorContractType = lastLoaded();
    }
    forEachRow(form->contractSheet, [this](int row) { loadContractRow(row); });
    commitBatch();
}

void ImportRun::loadContractRow(int row)
{
    QAxObject *sheet = form->contractSheet;
    ContractRow c;
    c.identifier = cellText(sheet, row, 1);
    if (c.identifier.isEmpty()) {
        progressStep();
        return;
    }
    openBatch();
    c.projectKey = cellText(sheet, row, 4);
    c.parentIdentifier = cellText(sheet, row, 8);
    c.programmeIdentifier = cellText(sheet, row, 16);
    c.rootIdentifier = cellText(sheet, row, 15);
    c.executorIdentifier = cellText(sheet, row, 20);
    c.customerIdentifier = cellText(sheet, row, 21);
    const QVariant priceCell = cellValue(sheet, row, 24);
    const QVariant startCell = cellValue(sheet, row, 30);
    c.annotation = cellText(sheet, row, 33);
    c.number = cellText(sheet, row, 34);
    const QVariant endCell = cellValue(sheet, row, 35);
    c.fullName = cellText(sheet, row, 38);
    const QVariant ownFundsCell = cellValue(sheet, row, 40);

    c.start = dateOf(startCell);
    c.end = dateOf(endCell);
    c.daysToEnd = c.start.isValid() && c.end.isValid() ? int(c.start.daysTo(c.end)) : -1;
    c.price = amountOf(priceCell, &c.priceGiven);
    c.ownFunds = amountOf(ownFundsCell, &c.ownFundsGiven);
    StatusRow status = statusHead(field("Контракт"), c.identifier);

    const QString identifierField = field("Ууидгезо");
    if (programmes && !c.programmeIdentifier.isEmpty()) {
        const auto known = programmeIds.constFind(c.programmeIdentifier);
        if (known != programmeIds.constEnd()) {
            c.programme = known.value();
        } else {
            // A lookup that failed is made again by the next row that names the programme.
            if (refresh(programmes, {field("ПереченьФцп.Ууидгезо = '%1'").arg(quoted(c.programmeIdentifier))})) {
                c.programme = programmeIds[c.programmeIdentifier] = firstMatch(programmes, identifierField,
                                                                                c.programmeIdentifier);
            }
        }
    }
    auto contractOf = [&](const QString &identifier) -> quint64 {
        if (!contracts || identifier.isEmpty())
            return 0;
        const QList<quint64> ids = contractsWithIdentifier(identifier);
        return ids.isEmpty() ? 0 : ids.last();
    };
    auto organisationOf = [&](const QString &identifier) -> quint64 {
        if (!organisations || identifier.isEmpty())
            return 0;
        const auto known = organisationIds.constFind(identifier);
        if (known != organisationIds.constEnd())
            return known.value();
        if (!refresh(organisations, {field("Организации.Ууидгезо = '%1'").arg(quoted(identifier))}))
            return 0;
        return organisationIds[identifier] = lastMatchOf(organisations, identifierField, identifier);
    };
    // A state contract has neither a parent link nor a parent to check: its own parent and root
    // are not looked up.
    if (!c.isStateContract()) {
        c.root = contractOf(c.rootIdentifier);
        c.parent = contractOf(c.parentIdentifier);
    }
    c.executor = organisationOf(c.executorIdentifier);
    c.customer = organisationOf(c.customerIdentifier);

    if (!contracts) {
        writeStatus(status);
        return;
    }

    // The stored contract that carries the identifier; the kind of work comes from the first
    // of those that has one.
    quint64 found = 0;
    quint64 kindId = 0;
    bool noKind = false, noType = false;
    for (quint64 id : contractsWithIdentifier(c.identifier)) {
        const StoredContract &stored = storedContracts[id];
        if (!found) {
            found = id;
            noKind = stored.kind == 0;
            noType = stored.type == 0;
        }
        if (!kindId)
            kindId = stored.kind;
        if (kindId)
            break;
    }
    const bool byIdentifier = found != 0;

    // A row that refers to records not stored writes nothing.
    QString missing, missingLine;
    if (!c.isStateContract() && c.parent == 0) {
        missing = LoadJournalRemarks::noParentContract;
        missingLine = field("Для субконтракта с УУИДГЕЗО(%1) не был найден родительский контракт,добавление и "
                            "обновление невозможно\n");
    } else if (c.executor == 0) {
        missing = LoadJournalRemarks::noExecutor;
        missingLine = field("Для контракта с УУИДГЕЗО(%1) не был найден исполнитель,добавление и обновление невозможно\n");
    } else if (c.customer == 0) {
        missing = LoadJournalRemarks::noCustomer;
        missingLine = field("Для контракта с УУИДГЕЗО(%1) не был найден заказчик,добавление и обновление невозможно\n");
    }
    if (!missing.isEmpty()) {
        contractSheetComplete = false;
        log(missingLine.arg(c.identifier));
        statusTail(status, field("Произошла ошибка"), missing);
        writeStatus(status);
        return;
    }

    if (!byIdentifier && !c.number.isEmpty()) {
        const QList<quint64> ids = contractsWithNumber(c.number, c.customer, c.executor);
        if (!ids.isEmpty()) {
            found = ids.first();
            const StoredContract &stored = storedContracts[found];
            kindId = stored.kind;
            noKind = kindId == 0;
            noType = stored.type == 0;
        }
    }

    const QString failed = field("Произошла ошибка");
    const QString updated = field("Обновилось");
    QString line, failureLine;
    beginRow();
    bool written = false;
    if (found) {
        written = rewriteContract(c, found, kindId);
        runContractAccess({field("WriteToGroupAccessToContracts"), field("WriteToOrganizationAccessToContracts")}, found);
        QString reminders(QLatin1String(""));
        if (noKind)
            reminders += field("Не забудьте заполнить поле \"Вид работы\"\n");
        if (noType)
            reminders += field("Не забудьте заполнить поле \"Тип договорного документа\"\n");
        if (byIdentifier) {
            line = field("Обновляю  контракт с уже существующим УУИДГЕЗО(%1)\n");
            failureLine = field("Обновление контракта с уже существующим УУИДГЕЗО(%1) не удалось,проверьте права\n");
            statusTail(status, written ? updated : failed, written ? reminders : LoadJournalRemarks::contractNotUpdated);
        } else {
            line = field("Cинхронизирую контракт с УУИДГЕЗО(%1)\n");
            failureLine = field("Синхронизация контракта с УУИДГЕЗО(%1) не удалась,проверьте права\n");
            statusTail(status, written ? updated : failed,
                       written ? reminders : LoadJournalRemarks::contractNotSynchronised);
        }
    } else {
        quint64 newId = 0;
        written = insertContract(c, &newId);
        if (written) {
            StoredContract stored;
            stored.type = c.isStateContract() ? stateContractType : executorContractType;
            stored.parent = c.parent && !c.isStateContract() ? c.parent : 0;
            keepContract(newId, c, stored);
        }
        line = field("Загружаю контракт с УУИДГЕЗО(%1)\n");
        failureLine = field("Загрузка контракта с УУИДГЕЗО(%1) не удалась,проверьте права\n");
        runContractAccess({field("WriteToOrganizationAccessToRecords"), field("WriteToOrganizationAccessToContracts"),
                           field("WriteToGroupAccessToContracts")},
                          newId);
        statusTail(status, written ? field("Загрузилось") : failed,
                   written ? field("Не забудьте заполнить поля \"Вид работы\" и \"Тип договорного документа\" ")
                           : LoadJournalRemarks::contractNotInserted);
    }
    failureLine = failureLine.arg(c.identifier);
    endRow(status, written, written ? line.arg(c.identifier) : failureLine, failureLine);
}

bool ImportRun::rewriteContract(const ContractRow &c, quint64 id, quint64 kindId)
{
    const QString code = projectCode(c.projectKey);
    const QString kindName = kindOfWorkName(kindId);
    const quint64 type = c.isStateContract() ? stateContractType : executorContractType;
    // Only the fields the row sets are written; a contract that has gone since it was read
    // is not found by the write, which then fails.
    const QList<FieldInfo> fields = contractFields(contractValues(c, true, id, code, kindName, type));
    if (!succeeded(objectDataHelper->updateObject(contracts->getDataPurpose(), id, fields)))
        return false;
    StoredContract stored = storedContracts.value(id);
    if (type)
        stored.type = type;
    if (c.root && !c.isStateContract() && c.parent != id)
        stored.parent = c.parent;
    keepContract(id, c, stored);
    return true;
}

bool ImportRun::readStoredContracts()
{
    if (storedContractsRead)
        return true;
    storedContracts.clear();
    contractIdsByIdentifier.clear();
    contractIdsByNumber.clear();
    if (!contracts || !refresh(contracts, QStringList()))
        return false;
    storedContractsRead = true;
    const QString identifierField = field("Ууидгезо");
    const QString numberField = field("НомерКонтракта");
    const QString customerField = field("Заказчик");
    const QString executorField = field("ГоловнойИсполнительСокращенноеНаименование");
    const QString kindField = field("ВидРаботы");
    const QString typeField = field("ТипДоговорногоДокумента");
    const QString parentField = field("ИдентификаторРодительскойЗаписи");
    const int count = contracts->getDataItemsCount();
    for (int row = 0; row < count; ++row) {
        const quint64 id = contracts->getObjectDataItem(row, count).id;
        StoredContract stored;
        stored.identifier = contracts->getObjectFieldValue(identifierField, row).toString();
        stored.number = contracts->getObjectFieldValue(numberField, row).toString();
        stored.customer = contracts->getObjectFieldValue(customerField, row).toULongLong();
        stored.executor = contracts->getObjectFieldValue(executorField, row).toULongLong();
        stored.kind = contracts->getObjectFieldValue(kindField, row).toULongLong();
        stored.type = contracts->getObjectFieldValue(typeField, row).toULongLong();
        stored.parent = contracts->getObjectFieldValue(parentField, row).toULongLong();
        storedContracts.insert(id, stored);
        contractIdsByIdentifier[stored.identifier] << id;
        contractIdsByNumber[numberKey(stored.number, stored.customer, stored.executor)] << id;
    }
    return true;
}

QString ImportRun::numberKey(const QString &number, quint64 customer, quint64 executor)
{
    return QStringLiteral("%1\n%2\n%3").arg(customer).arg(executor).arg(number);
}

QList<quint64> ImportRun::contractsWithIdentifier(const QString &identifier)
{
    readStoredContracts();
    return contractIdsByIdentifier.value(identifier);
}

QList<quint64> ImportRun::contractsWithNumber(const QString &number, quint64 customer, quint64 executor)
{
    readStoredContracts();
    return contractIdsByNumber.value(numberKey(number, customer, executor));
}

namespace {

void removeId(QHash<QString, QList<quint64>> &index, const QString &key, quint64 id)
{
    auto it = index.find(key);
    if (it == index.end())
        return;
    it->removeOne(id);
    if (it->isEmpty())
        index.erase(it);
}

void insertId(QList<quint64> &ids, quint64 id)
{
    ids.insert(std::lower_bound(ids.begin(), ids.end(), id), id);
}

} // namespace

void ImportRun::keepContract(quint64 id, const ContractRow &c, StoredContract stored)
{
    if (!storedContractsRead)
        return;
    const auto old = storedContracts.constFind(id);
    rowContractChanges << qMakePair(id, old != storedContracts.constEnd() ? std::optional<StoredContract>(*old)
                                                                          : std::nullopt);
    stored.identifier = c.identifier;
    stored.number = c.number;
    stored.customer = c.customer;
    stored.executor = c.executor;
    placeContract(id, stored);
}

void ImportRun::placeContract(quint64 id, const std::optional<StoredContract> &stored)
{
    const auto old = storedContracts.constFind(id);
    if (old != storedContracts.constEnd()) {
        removeId(contractIdsByIdentifier, old->identifier, id);
        removeId(contractIdsByNumber, numberKey(old->number, old->customer, old->executor), id);
        storedContracts.remove(id);
    }
    if (!stored)
        return;
    storedContracts.insert(id, *stored);
    insertId(contractIdsByIdentifier[stored->identifier], id);
    insertId(contractIdsByNumber[numberKey(stored->number, stored->customer, stored->executor)], id);
}

void ImportRun::undoRowContractChanges()
{
    if (storedContractsRead)
        for (int i = rowContractChanges.size() - 1; i >= 0; --i)
            placeContract(rowContractChanges.at(i).first, rowContractChanges.at(i).second);
    rowContractChanges.clear();
}

bool ImportRun::insertContract(const ContractRow &c, quint64 *newId)
{
    const quint64 type = c.isStateContract() ? stateContractType : executorContractType;
    const QList<FieldInfo> fields =
        contractFields(contractValues(c, false, 0, projectCode(c.projectKey), QString(), type));
    return succeeded(objectDataHelper->insertObject(contracts->getDataPurpose(), *newId, fields));
}

QString ImportRun::projectCode(const QString &projectKey)
{
    if (!projectCodesRead) {
        projectCodesRead = true;
        QAxObject *sheet = form->projectCodeSheet;
        forEachRow(sheet, [this, sheet](int row) {
            const QString key = cellText(sheet, row, 1);
            if (!projectCodes.contains(key))
                projectCodes.insert(key, cellText(sheet, row, 2));
        });
    }
    return projectCodes.value(projectKey);
}

QString ImportRun::kindOfWorkName(quint64 kindId)
{
    if (!kindId)
        return QString();
    if (!kindsOfWorkRead) {
        kindsOfWorkRead = true;
        kindsOfWork = openUnit(field("ВидыРабот"), MetabaseConstants::dictTable, MetabaseConstants::dictTables);
        if (kindsOfWork && refresh(kindsOfWork, QStringList())) {
            const QString nameField = field("Наименование");
            const int count = kindsOfWork->getDataItemsCount();
            for (int r = 0; r < count; ++r) {
                const ObjectDataUnit::DataItem item = kindsOfWork->getObjectDataItem(r, count);
                if (!kindOfWorkNames.contains(item.id))
                    kindOfWorkNames.insert(item.id, item.values.value(nameField).value.toString());
            }
        }
    }
    return kindOfWorkNames.value(kindId);
}

void ImportRun::runContractAccess(const QStringList &procedures, quint64 contractId)
{
    for (const QString &alias : procedures)
        runAccessProcedure(alias, ObjectInfo(MetabaseConstants::dictItem, contractId), contractsTable);
}
