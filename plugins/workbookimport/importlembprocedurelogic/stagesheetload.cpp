// The sheet "Этап контракта": each row with a register identifier rewrites the stored stage that
// carries the identifier, else the one of the same contract, name and dates (which then takes
// the identifier), else a new stage is inserted; then the user's organisation is given access to
// it. A stage's price and dates are gathered from the rows of "Материальное обязательство" that
// name it. A stage whose contract is not stored writes nothing and leaves the load incomplete.
#include <QDate>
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

struct ImportRun::StageRow {
    QString identifier;
    QString contractIdentifier;
    QString name;
    quint64 contract = 0;
    double price = 0;
    QDate start;
    QDate end;
};

namespace {

QString stageText(const char *utf8)
{
    return LogicPlugin::text(utf8);
}

QString stageDateLiteral(const QDate &date)
{
    return date.toString(QStringLiteral("yyyy.MM.dd"));
}

} // namespace

void ImportRun::loadStageSheet()
{
    startSheet("Этап контракта");
    stageSheetComplete = true;
    stagesTable = objectHelper->getObjectByAlias(stageText("Этапы"),
                                                 ObjectHelper::ObjectInfo(MetabaseConstants::dictTable, 0),
                                                 ObjectHelper::ObjectInfo(MetabaseConstants::dictTables, 0));
    forEachRow(form->stageSheet, [this](int row) { loadStageRow(row); });
    commitBatch();
}

void ImportRun::loadStageRow(int row)
{
    QAxObject *sheet = form->stageSheet;
    StageRow s;
    s.identifier = cellText(sheet, row, 1);
    if (s.identifier.isEmpty()) {
        progressStep();
        return;
    }
    openBatch();
    s.contractIdentifier = cellText(sheet, row, 3);
    s.name = cellText(sheet, row, 4);
    StatusRow status = statusHead(stageText("Этап"), s.identifier);

    const QString identifierField = stageText("Ууидгезо");
    if (contracts && !s.contractIdentifier.isEmpty()) {
        const QList<quint64> ids = contractsWithIdentifier(s.contractIdentifier);
        s.contract = ids.isEmpty() ? 0 : ids.last();
    }
    if (!stages) {
        writeStatus(status);
        return;
    }
    collectObligations(s);

    const QString failed = stageText("Произошла ошибка");
    QString missing, missingLine;
    if (s.contract == 0) {
        missing = LoadJournalRemarks::noStageContract;
        missingLine = stageText("Для этапа с  УУИДГЕЗО(%1) не нашелся контракт,загрузка и обновление невозможны\n");
        stageSheetComplete = false;
    } else if (!s.start.isValid()) {
        missing = LoadJournalRemarks::noStageStart;
        missingLine = stageText("Для этапа с УУИДГЕЗО(%1) отсутсвует дата начала.Загрузка и обновление невозможны\n");
    } else if (!s.end.isValid()) {
        missing = LoadJournalRemarks::noStageEnd;
        missingLine = stageText("Для этапа с УУИДГЕЗО(%1) отсутсвует дата окончания.Загрузка и обновление невозможны\n");
    }
    if (!missing.isEmpty()) {
        log(missingLine.arg(s.identifier));
        statusTail(status, failed, missing);
        writeStatus(status);
        return;
    }

    refresh(stages, {stageText("Этапы.Ууидгезо = '%1'").arg(quoted(s.identifier))});
    const quint64 stored = firstMatch(stages, identifierField, s.identifier);
    quint64 found = stored;
    if (!found) {
        const QString contractField = stageText("НомерКонтракта");
        const QString nameField = stageText("НаименованиеЭтапа");
        const QString startField = stageText("ДатаНачала");
        const QString endField = stageText("ДатаОкончания");
        refresh(stages, {stageText("Этапы.НомерКонтракта = '%1'").arg(s.contract),
                         stageText("Этапы.НаименованиеЭтапа = '%1'").arg(quoted(s.name)),
                         stageText("Этапы.ДатаНачала = '%1'").arg(stageDateLiteral(s.start)),
                         stageText("Этапы.ДатаОкончания = '%1'").arg(stageDateLiteral(s.end))});
        const int count = stages->getDataItemsCount();
        for (int r = 0; r < count && !found; ++r) {
            const ObjectDataUnit::DataItem item = stages->getObjectDataItem(r, count);
            if (item.values.value(contractField).value.toULongLong() == s.contract
                && item.values.value(nameField).value.toString() == s.name
                && item.values.value(startField).value.toDate() == s.start
                && item.values.value(endField).value.toDate() == s.end)
                found = item.id;
        }
    }

    beginRow();
    bool written = false;
    QString line, failureLine, remark;
    QString done = stageText("Обновилось");
    quint64 id = found;
    if (stored) {
        written = writeStage(s, stored);
        line = stageText("Обновляю этап с уже существующим УУИДГЕЗО(%1)\n");
        failureLine = stageText("Обновление этапа с уже существующим УУИДГЕЗО(%1) не выполнено,проверьте права\n");
        remark = LoadJournalRemarks::stageNotUpdated;
    } else if (found) {
        written = writeStage(s, found);
        line = stageText("Синхронизирую этап с УУИДГЕЗО(%1)\n");
        failureLine = stageText("Синхронизация этапа с УУИДГЕЗО(%1) не выполнена,проверьте права\n");
        remark = LoadJournalRemarks::stageNotSynchronised;
    } else {
        written = insertStage(s, &id);
        line = stageText("Загружаю этап с УУИДГЕЗО(%1)\n");
        failureLine = stageText("Загрузка этапа с УУИДГЕЗО(%1) не выполнена,проверьте права\n");
        remark = LoadJournalRemarks::stageNotInserted;
        done = stageText("Загрузилось");
    }
    runAccessProcedure(stageText("WriteToOrganizationAccessToRecords"),
                       ObjectHelper::ObjectInfo(MetabaseConstants::dictItem, id), stagesTable);
    if (!written)
        statusTail(status, failed, remark);
    else if (contractHasParent(s.contract))
        statusTail(status, done, LoadJournalRemarks::linkParentStage);
    else
        statusTail(status, done);
    failureLine = failureLine.arg(s.identifier);
    endRow(status, written, written ? line.arg(s.identifier) : failureLine, failureLine);
}

void ImportRun::collectObligations(StageRow &s)
{
    QAxObject *sheet = form->materialObligationSheet;
    if (!obligationsRead) {
        // Which obligation rows name which stage: the sheet is read once a load.
        obligationsRead = true;
        forEachRow(sheet, [this, sheet](int row) { obligationRows[cellText(sheet, row, 9)] << row; });
    }
    for (int row : obligationRows.value(s.identifier)) {
        bool given = false;
        const double amount = amountOf(cellValue(sheet, row, 29), &given);
        if (given)
            s.price += amount;
        // An obligation date that cannot be read counts for nothing, as an empty one.
        const QDate start = dateOf(QVariant(textOf(cellValue(sheet, row, 30))));
        if (start.isValid() && (!s.start.isValid() || start < s.start))
            s.start = start;
        const QDate end = dateOf(cellValue(sheet, row, 31));
        if (end.isValid() && (!s.end.isValid() || end > s.end))
            s.end = end;
    }
}

namespace {

// The stage's fields and values, in the order they are set, without those of the one who made
// it or changed it.
QList<QPair<QString, QVariant>> stageValues(const ImportRun::StageRow &s)
{
    return {
        {stageText("НомерКонтракта"), QVariant::fromValue<qulonglong>(s.contract)},
        {stageText("НаименованиеЭтапа"), s.name},
        {stageText("Номер"), s.name},
        {stageText("ДатаНачала"), s.start},
        {stageText("ДатаОкончания"), s.end},
        {stageText("Ууидгезо"), s.identifier},
        {stageText("КоличествоДнейДоОкончания"), QVariant(qint64(s.start.daysTo(s.end)))},
        {stageText("ЦенаЭтапа"), s.price},
    };
}

} // namespace

bool ImportRun::writeStage(const StageRow &s, quint64 id)
{
    if (!refreshToRecord(stages, id))
        return false;
    QList<QPair<QString, QVariant>> values = stageValues(s);
    values << qMakePair(stageText("ИзмененПользователь"), QVariant::fromValue<qulonglong>(dbUtils->currentUser().id))
           << qMakePair(stageText("ДатаИзмененияДокумента"), QVariant(QDate::currentDate()));
    for (const auto &value : qAsConst(values))
        stages->setObjectFieldValue(value.first, value.second, 0, false);
    return succeeded(objectDataHelper->updateObject(stages->getDataPurpose(), id, stages->getObjectFieldsWithValues(0)));
}

bool ImportRun::insertStage(const StageRow &s, quint64 *newId)
{
    QMap<QString, QVariant> values;
    for (const auto &value : stageValues(s))
        values.insert(value.first, value.second);
    values.insert(stageText("СозданПользователь"), QVariant::fromValue<qulonglong>(dbUtils->currentUser().id));
    values.insert(stageText("ДатаСозданияДокумента"), QDate::currentDate());
    QList<FieldInfo> fields;
    for (FieldInfo f : stages->getObjectFields()) {
        if (!values.contains(f.alias))
            continue;
        f.value = values.value(f.alias);
        fields << f;
    }
    return succeeded(objectDataHelper->insertObject(stages->getDataPurpose(), *newId, fields));
}

bool ImportRun::contractHasParent(quint64 contractId)
{
    if (!contracts || !readStoredContracts())
        return false;
    return storedContracts.value(contractId).parent != 0;
}
