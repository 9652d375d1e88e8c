// The sheet "Контракт": each row with a register identifier rewrites the stored contract that
// carries the identifier, else the one with the row's number, customer and executor (which then
// takes the identifier), else a new contract is inserted; then the contract's organisations and
// user groups are given access to it. A contract that holds what its row gives already is not
// written. A row whose parent contract, executor or customer is not stored yet, or whose parent
// contract is hidden from the user, writes nothing and leaves the load incomplete. A contract the
// user may no longer see once its access rows are written gets nothing written under it.
#include <QDate>
#include <QHash>
#include <algorithm>

#include "importform.h"
#include "importrun.h"
#include "loadjournalremarks.h"
#include "logicplugin.h"
#include "metabaseconstants.h"
#include "objectdataunit.h"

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
    // A date cell that holds no date: what depends on it is not written.
    bool startUnread = false;
    bool endUnread = false;
    // The cells that could not be read, as the remark and the log name them.
    QStringList unreadCells;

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

// The fields of a contract a row may write, by alias.
const char *const contractRowFields[] = {
    "СчетчикКонтракта", "НомерКонтракта", "Заказчик", "ГоловнойИсполнительСокращенноеНаименование",
    "ПризнакГруппы", "Ууидгезо", "ШифрРаботы", "ФедеральнаяЦелеваяПрограмма", "ИдентификаторРодительскойЗаписи",
    "ЦенаРаботы", "ДатаГосударственнойРегистрации", "ДатаЗаключенияКонтракта", "ДатаНачалаВыполненияРабот",
    "Аннотация", "ДатаОкончанияВыполненияРабот", "ПолноеНаименованиеРаботы",
    "СобственныеИЗаемныеСредстваГоловногоИсполнителя", "ГосударственныйБюджет", "НаименованиеРаботы",
    "ТипДоговорногоДокумента",
};

// The work's name: the kind of work, the project code and the contract's number, those there are.
QString workName(const QString &kindName, const QString &code, const QString &number)
{
    QStringList parts;
    if (!kindName.isEmpty())
        parts << kindName;
    if (!code.isEmpty())
        parts << code;
    parts << field("№") + number;
    return parts.join(QLatin1Char(' '));
}

// What a contract row gives its contract, in the order it is set. A new contract and a stored
// one rewritten from the row get the same, so that loading a row again changes nothing, but for
// the parent link and an empty project code, which a rewrite leaves as they are. A value the row
// cannot give is left out.
QList<QPair<QString, QVariant>> contractValues(const ImportRun::ContractRow &c, quint64 storedId,
                                               const QString &code, const QString &kindName, quint64 typeId)
{
    QList<QPair<QString, QVariant>> v;
    const bool ends = c.daysToEnd >= 1;
    const QVariant start = c.start.isValid() ? QVariant(c.start) : QVariant();
    const QVariant end = c.endUnread ? QVariant() : ends ? QVariant(c.end) : start;
    auto add = [&v](const char *alias, const QVariant &value) {
        if (value.isValid())
            v << qMakePair(field(alias), value);
    };
    if (!c.startUnread && !c.endUnread)
        add("СчетчикКонтракта", ends ? c.daysToEnd : 0);
    add("НомерКонтракта", c.number);
    add("Заказчик", idValue(c.customer));
    add("ГоловнойИсполнительСокращенноеНаименование", idValue(c.executor));
    add("ПризнакГруппы", true);
    add("Ууидгезо", c.identifier);
    if (!storedId || !code.isEmpty())
        add("ШифрРаботы", code);
    if (c.programme)
        add("ФедеральнаяЦелеваяПрограмма", idValue(c.programme));
    if (c.parent && !c.isStateContract() && (!storedId || (c.root && c.parent != storedId)))
        add("ИдентификаторРодительскойЗаписи", idValue(c.parent));
    add("ЦенаРаботы", c.priceGiven ? QVariant(c.price) : QVariant());
    add("ДатаГосударственнойРегистрации", start);
    add("ДатаЗаключенияКонтракта", start);
    add("ДатаНачалаВыполненияРабот", start);
    add("Аннотация", c.annotation);
    add("ДатаОкончанияВыполненияРабот", end);
    add("ПолноеНаименованиеРаботы", c.fullName);
    add("СобственныеИЗаемныеСредстваГоловногоИсполнителя", c.ownFundsGiven ? QVariant(c.ownFunds) : QVariant());
    add("ГосударственныйБюджет", c.priceGiven && c.ownFundsGiven ? QVariant(c.price - c.ownFunds) : QVariant());
    add("НаименованиеРаботы", workName(kindName, code, c.number));
    add("ТипДоговорногоДокумента", typeId ? idValue(typeId) : QVariant());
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
    if (!openBatch())
        return;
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

    bool priceUnread = false, ownFundsUnread = false;
    c.price = amountOf(priceCell, &c.priceGiven, &priceUnread);
    c.start = dateOf(startCell, &c.startUnread);
    c.end = dateOf(endCell, &c.endUnread);
    c.ownFunds = amountOf(ownFundsCell, &c.ownFundsGiven, &ownFundsUnread);
    c.daysToEnd = c.start.isValid() && c.end.isValid() ? int(c.start.daysTo(c.end)) : -1;
    const char sheetName[] = "Контракт";
    const char notWritten[] = "сумма и не записано";
    const char dateNotWritten[] = "дата ДД.ММ.ГГГГ и не записано";
    if (priceUnread)
        c.unreadCells << unreadCell(sheetName, row, 24, "Сумма", priceCell, notWritten);
    if (c.startUnread)
        c.unreadCells << unreadCell(sheetName, row, 30, "Дата регистрации", startCell, dateNotWritten);
    if (c.endUnread)
        c.unreadCells << unreadCell(sheetName, row, 35, "Дата окончания ", endCell, dateNotWritten);
    if (ownFundsUnread)
        c.unreadCells << unreadCell(sheetName, row, 40, "Сумма собственных работ", ownFundsCell, notWritten);
    unreadCells += c.unreadCells.size();
    StatusRow status = statusHead(field("Контракт"), c.identifier);

    // The programmes and organisations named, each looked up once; a look-up that failed is
    // made again by the next row that names the record.
    auto recordOf = [&](ObjectDataUnit *unit, const char *table, QHash<QString, quint64> &known,
                        const QString &identifier, Match which) -> quint64 {
        if (!unit || identifier.isEmpty())
            return 0;
        const auto kept = known.constFind(identifier);
        if (kept != known.constEnd())
            return kept.value();
        bool read = false;
        const quint64 id = recordWithIdentifier(unit, field(table), identifier, which, &read);
        if (read)
            known.insert(identifier, id);
        return read ? id : 0;
    };
    c.programme = recordOf(programmes, "ПереченьФцп", programmeIds, c.programmeIdentifier, Match::First);
    // A state contract has neither a parent link nor a parent to check: its own parent and root
    // are not looked up.
    if (!c.isStateContract()) {
        c.root = contractWithIdentifier(c.rootIdentifier);
        c.parent = contractWithIdentifier(c.parentIdentifier);
    }
    c.executor = recordOf(organisations, "Организации", organisationIds, c.executorIdentifier, Match::Last);
    c.customer = recordOf(organisations, "Организации", organisationIds, c.customerIdentifier, Match::Last);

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

    // A row that refers to records not stored, or hidden from the user, writes nothing.
    const bool parentHidden = !c.isStateContract() && c.parent == 0 && contractHidden(c.parentIdentifier);
    if (readsLost())
        return;
    QString missing, missingLine;
    if (parentHidden) {
        // The parent is stored, but not for this user to see: nothing is written under it.
        missing = LoadJournalRemarks::noAccessToParentContract;
        missingLine = field("Для субконтракта с УУИДГЕЗО(%1) у вас нет доступа к родительскому контракту(%2): "
                            "добавление и обновление невозможны\n")
                          .arg(c.identifier, c.parentIdentifier);
    } else if (!c.isStateContract() && c.parent == 0) {
        missing = LoadJournalRemarks::noParentContract;
        missingLine = field("Для субконтракта с УУИДГЕЗО(%1) не был найден родительский контракт,добавление и "
                            "обновление невозможно\n").arg(c.identifier);
    } else if (c.executor == 0) {
        missing = LoadJournalRemarks::noExecutor;
        missingLine = field("Для контракта с УУИДГЕЗО(%1) не был найден исполнитель,добавление и обновление невозможно\n")
                          .arg(c.identifier);
    } else if (c.customer == 0) {
        missing = LoadJournalRemarks::noCustomer;
        missingLine = field("Для контракта с УУИДГЕЗО(%1) не был найден заказчик,добавление и обновление невозможно\n")
                          .arg(c.identifier);
    }
    if (!missing.isEmpty()) {
        contractSheetComplete = false;
        log(missingLine + cellLines(c.unreadCells));
        statusTail(status, field("Произошла ошибка"), withCells(missing, c.unreadCells));
        writeStatus(status);
        return;
    }

    const bool hidden = !byIdentifier && contractHidden(c.identifier);
    if (readsLost())
        return;
    if (hidden) {
        // The contract of the identifier is stored where the user may not see it: it is not
        // written, nor given a twin, nor are its access rows touched.
        const QString line =
            field("Обновление контракта с уже существующим УУИДГЕЗО(%1) не удалось,проверьте права\n").arg(c.identifier);
        log(line + cellLines(c.unreadCells));
        statusTail(status, field("Произошла ошибка"), withCells(LoadJournalRemarks::contractNotUpdated, c.unreadCells));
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
    QString line, failureLine;
    beginRow();
    bool written = false;
    quint64 contractId = found;
    if (found) {
        const Write write = rewriteContract(c, found, kindId);
        written = write == Write::Written;
        runContractAccess({field("WriteToGroupAccessToContracts"), field("WriteToOrganizationAccessToContracts")}, found);
        QString reminders(QLatin1String(""));
        if (noKind)
            reminders += field("Не забудьте заполнить поле \"Вид работы\"\n");
        if (noType)
            reminders += field("Не забудьте заполнить поле \"Тип договорного документа\"\n");
        if (write == Write::Unchanged) {
            // Nothing was written: the contract holds what the row gives, whatever becomes of the
            // row; the log says so.
            line = failureLine = unchangedLine("Контракт");
            statusTail(status, field("Обновилось"), withCells(reminders, c.unreadCells));
        } else if (byIdentifier) {
            line = field("Обновляю  контракт с уже существующим УУИДГЕЗО(%1)\n");
            failureLine = field("Обновление контракта с уже существующим УУИДГЕЗО(%1) не удалось,проверьте права\n");
            statusTail(status, written ? field("Обновилось") : failed,
                       withCells(written ? reminders : LoadJournalRemarks::contractNotUpdated, c.unreadCells));
        } else {
            // The contract found by its number takes the row's identifier, unless another has it.
            const bool taken = write == Write::Failed && identifierTaken(field("ДоговорныеДокументы"), c.identifier, found);
            line = field("Cинхронизирую контракт с УУИДГЕЗО(%1)\n");
            failureLine = taken ? takenLine("Контракт")
                                : field("Синхронизация контракта с УУИДГЕЗО(%1) не удалась,проверьте права\n");
            statusTail(status, written ? field("Обновилось") : failed,
                       withCells(written ? reminders
                                         : taken ? LoadJournalRemarks::identifierTaken
                                                 : LoadJournalRemarks::contractNotSynchronised,
                                 c.unreadCells));
        }
    } else {
        quint64 newId = 0;
        written = insertContract(c, &newId);
        // Another load, or a user, may have stored a contract of the identifier since the load
        // read the contracts: the database refuses a second one.
        const bool taken = !written && identifierTaken(field("ДоговорныеДокументы"), c.identifier, 0);
        line = field("Загружаю контракт с УУИДГЕЗО(%1)\n");
        failureLine = taken ? takenLine("Контракт")
                            : field("Загрузка контракта с УУИДГЕЗО(%1) не удалась,проверьте права\n");
        runContractAccess({field("WriteToOrganizationAccessToRecords"), field("WriteToOrganizationAccessToContracts"),
                           field("WriteToGroupAccessToContracts")},
                          newId);
        contractId = newId;
        statusTail(status, written ? field("Загрузилось") : failed,
                   withCells(written ? field("Не забудьте заполнить поля \"Вид работы\" и \"Тип договорного документа\" ")
                                     : taken ? LoadJournalRemarks::identifierTaken
                                             : LoadJournalRemarks::contractNotInserted,
                             c.unreadCells));
    }
    const QString cells = cellLines(c.unreadCells);
    failureLine = failureLine.arg(c.identifier) + cells;
    QString doneLine = written ? line.arg(c.identifier) + cells : failureLine;
    const bool hiddenNow = hideIfHidden(contractId, c.identifier);
    if (rightsLost) {
        // The session went with the batch, this row included: it is undone, and the load stops.
        rowUnit.reset();
        undoRowContractChanges();
        const QString notStored = notStoredLine("Контракт").arg(c.identifier);
        logRow(notStored, notStored, false);
        readsLost();
        return;
    }
    if (hiddenNow)
        doneLine += field("Контракт с УУИДГЕЗО(%1) записан, но у вас нет к нему доступа: его этапы и субконтракты "
                          "не загружаются\n")
                        .arg(c.identifier);
    endRow(status, written, doneLine, failureLine,
           field("Права доступа к контракту с УУИДГЕЗО(%1) не записаны, контракт не записан: %2\n"));
}

bool ImportRun::hideIfHidden(quint64 id, const QString &identifier)
{
    // The access rows the procedures have just written decide who sees the contract; they may
    // leave it to other organisations than the user's.
    if (userSeesEverything || id == 0
        || !hiddenAsRead(objectDataHelper->isRecordHidden(ObjectInfo(MetabaseConstants::dictItem, id), contractsTable)))
        return false;
    if (storedContractsRead) {
        const auto kept = storedContracts.constFind(id);
        if (kept != storedContracts.constEnd()) {
            rowContractChanges << qMakePair(id, std::optional<StoredContract>(*kept));
            placeContract(id, std::nullopt);
        }
    }
    if (!hiddenContractIdentifiers.contains(identifier)) {
        hiddenContractIdentifiers.insert(identifier);
        rowHiddenIdentifiers << identifier;
    }
    return true;
}

ImportRun::Write ImportRun::rewriteContract(const ContractRow &c, quint64 id, quint64 kindId)
{
    const quint64 type = c.isStateContract() ? stateContractType : executorContractType;
    const QList<FieldInfo> fields =
        fieldsWith(contracts, contractValues(c, id, projectCode(c.projectKey), kindOfWorkName(kindId), type));
    const Write write = rewrite(contracts, id, fields, storedContracts.value(id).values);
    if (write != Write::Written)
        return write;
    StoredContract stored = storedContracts.value(id);
    if (type)
        stored.type = type;
    if (c.root && !c.isStateContract() && c.parent != id)
        stored.parent = c.parent;
    keepContract(id, c, stored, fields);
    return write;
}

bool ImportRun::readStoredContracts()
{
    if (storedContractsRead)
        return true;
    storedContracts.clear();
    contractIdsByIdentifier.clear();
    contractIdsByNumber.clear();
    hiddenContractIdentifiers.clear();
    anyContractHidden.reset();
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
    QStringList rowFields;
    for (const char *alias : contractRowFields)
        rowFields << field(alias);
    const int count = contracts->getDataItemsCount();
    for (int row = 0; row < count; ++row) {
        const ObjectDataUnit::DataItem item = contracts->getObjectDataItem(row, count);
        const quint64 id = item.id;
        auto value = [&item](const QString &alias) { return item.values.value(alias).value; };
        StoredContract stored;
        stored.identifier = value(identifierField).toString();
        stored.number = value(numberField).toString();
        stored.customer = value(customerField).toULongLong();
        stored.executor = value(executorField).toULongLong();
        stored.kind = value(kindField).toULongLong();
        stored.type = value(typeField).toULongLong();
        stored.parent = value(parentField).toULongLong();
        stored.values.reserve(rowFields.size());
        for (const QString &alias : qAsConst(rowFields))
            stored.values.insert(alias, value(alias));
        storedContracts.insert(id, stored);
        contractIdsByIdentifier[stored.identifier] << id;
        contractIdsByNumber[numberKey(stored.number, stored.customer, stored.executor)] << id;
    }
    return true;
}

bool ImportRun::contractHidden(const QString &identifier)
{
    if (userSeesEverything)
        return false;
    if (hiddenContractIdentifiers.contains(identifier))
        return true;
    // Most users see every stored contract: then one question serves the whole load.
    if (!anyContractHidden) {
        const bool any = hiddenAsRead(objectDataHelper->hasHiddenRecord(contractsTable));
        if (rightsLost)
            return false;
        anyContractHidden = any;
    }
    return *anyContractHidden && hiddenAsRead(objectDataHelper->hasHiddenRecord(contractsTable, field("Ууидгезо"), identifier));
}

bool ImportRun::hiddenAsRead(bool hidden)
{
    if (!hidden || objectDataHelper->rightsReadLost().isEmpty())
        return hidden;
    rightsLost = true;
    return false;
}

bool ImportRun::readsLost()
{
    if (stopped)
        return true;
    if (!rightsLost && sessionKept())
        return false;
    rightsLost = false;
    stopForLostSession();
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

quint64 ImportRun::contractWithIdentifier(const QString &identifier)
{
    if (!contracts || identifier.isEmpty())
        return 0;
    const QList<quint64> ids = contractsWithIdentifier(identifier);
    return ids.isEmpty() ? 0 : ids.last();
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

void ImportRun::keepContract(quint64 id, const ContractRow &c, StoredContract stored, const QList<FieldInfo> &written)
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
    for (const FieldInfo &f : written)
        stored.values.insert(f.alias, f.value);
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
    for (const QString &identifier : qAsConst(rowHiddenIdentifiers))
        hiddenContractIdentifiers.remove(identifier);
    rowHiddenIdentifiers.clear();
}

bool ImportRun::insertContract(const ContractRow &c, quint64 *newId)
{
    const quint64 type = c.isStateContract() ? stateContractType : executorContractType;
    const QList<FieldInfo> fields = fieldsWith(contracts, contractValues(c, 0, projectCode(c.projectKey), QString(), type));
    if (!insert(contracts, fields, newId))
        return false;
    StoredContract stored;
    stored.type = type;
    stored.parent = c.parent && !c.isStateContract() ? c.parent : 0;
    keepContract(*newId, c, stored, fields);
    return true;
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
