// The sheet "Этап контракта": each row with a register identifier rewrites the stored stage that
// carries the identifier, else the one of the same contract, name and dates (which then takes
// the identifier), else a new stage is inserted; then the user's organisation is given access to
// it. A stage's price and dates are gathered from the rows of "Материальное обязательство" that
// name it. A stage that holds what its row gives already is not written. A stage whose contract
// is not stored, or is hidden from the user, writes nothing and leaves the load incomplete.
#include <QDate>

#include "importform.h"
#include "importrun.h"
#include "loadjournalremarks.h"
#include "logicplugin.h"
#include "metabaseconstants.h"
#include "objectdatahelper.h"
#include "objectdataunit.h"

struct ImportRun::StageRow {
    QString identifier;
    QString contractIdentifier;
    QString name;
    quint64 contract = 0;
    double price = 0;
    QDate start;
    QDate end;
    // An obligation's sum or date that could not be read: the price is not written, and the
    // stage's dates are not known.
    bool priceUnread = false;
    bool datesUnread = false;
    QStringList unreadCells;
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

// The stage's fields and values, the same for a new stage and a stored one.
QList<QPair<QString, QVariant>> stageValues(const ImportRun::StageRow &s)
{
    QList<QPair<QString, QVariant>> values{
        {stageText("НомерКонтракта"), QVariant::fromValue<qulonglong>(s.contract)},
        {stageText("НаименованиеЭтапа"), s.name},
        {stageText("Номер"), s.name},
        {stageText("ДатаНачала"), s.start},
        {stageText("ДатаОкончания"), s.end},
        {stageText("Ууидгезо"), s.identifier},
        {stageText("КоличествоДнейДоОкончания"), QVariant(qint64(s.start.daysTo(s.end)))},
    };
    if (!s.priceUnread)
        values << qMakePair(stageText("ЦенаЭтапа"), QVariant(s.price));
    return values;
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
    if (!openBatch())
        return;
    s.contractIdentifier = cellText(sheet, row, 3);
    s.name = cellText(sheet, row, 4);
    StatusRow status = statusHead(stageText("Этап"), s.identifier);

    s.contract = contractWithIdentifier(s.contractIdentifier);
    if (!stages) {
        writeStatus(status);
        return;
    }
    collectObligations(s, form->materialObligationSheet);
    unreadCells += s.unreadCells.size();

    const QString failed = stageText("Произошла ошибка");
    // The checks: the first that fails refuses the row.
    QString missing, missingLine;
    bool refused = true;
    const bool contractOutOfSight = s.contract == 0 && contractHidden(s.contractIdentifier);
    if (readsLost())
        return;
    if (contractOutOfSight) {
        // The contract is stored, but not for this user to see: nothing is written under it.
        missing = LoadJournalRemarks::noAccessToStageContract;
        missingLine = stageText("Для этапа с УУИДГЕЗО(%1) у вас нет доступа к контракту(%2): загрузка и обновление "
                                "невозможны\n")
                          .arg(s.identifier, s.contractIdentifier);
        stageSheetComplete = false;
    } else if (s.contract == 0) {
        missing = LoadJournalRemarks::noStageContract;
        missingLine = stageText("Для этапа с  УУИДГЕЗО(%1) не нашелся контракт,загрузка и обновление невозможны\n")
                          .arg(s.identifier);
        stageSheetComplete = false;
    } else if (s.datesUnread) {
        // The remark says so, and names the cells that could not be read after it.
        missing = LoadJournalRemarks::obligationDatesUnread;
        missingLine = stageText("Для этапа с УУИДГЕЗО(%1) не прочитаны даты материальных обязательств. Загрузка и "
                                "обновление невозможны\n").arg(s.identifier);
    } else if (!s.start.isValid()) {
        missing = LoadJournalRemarks::noStageStart;
        missingLine = stageText("Для этапа с УУИДГЕЗО(%1) отсутсвует дата начала.Загрузка и обновление невозможны\n")
                          .arg(s.identifier);
    } else if (!s.end.isValid()) {
        missing = LoadJournalRemarks::noStageEnd;
        missingLine = stageText("Для этапа с УУИДГЕЗО(%1) отсутсвует дата окончания.Загрузка и обновление невозможны\n")
                          .arg(s.identifier);
    } else {
        refused = false;
    }
    if (refused) {
        log(missingLine + cellLines(s.unreadCells));
        statusTail(status, failed, withCells(missing, s.unreadCells));
        writeStatus(status);
        return;
    }

    const quint64 stored = recordWithIdentifier(stages, stageText("Этапы"), s.identifier);
    const bool stageOutOfSight = !stored && hiddenStage(s.identifier);
    if (readsLost())
        return;
    if (stageOutOfSight) {
        // The stage of the identifier is stored where the user may not see it: it is not
        // written, nor given a twin.
        log(stageText("Обновление этапа с уже существующим УУИДГЕЗО(%1) не выполнено,проверьте права\n").arg(s.identifier)
            + cellLines(s.unreadCells));
        statusTail(status, failed, withCells(LoadJournalRemarks::stageNotUpdated, s.unreadCells));
        writeStatus(status);
        return;
    }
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
    quint64 id = 0;
    const Write write = store(stages, found, fieldsWith(stages, stageValues(s)), &id);
    QString line, failureLine, remark;
    QString done = stageText("Обновилось");
    if (stored) {
        line = stageText("Обновляю этап с уже существующим УУИДГЕЗО(%1)\n");
        failureLine = stageText("Обновление этапа с уже существующим УУИДГЕЗО(%1) не выполнено,проверьте права\n");
        remark = LoadJournalRemarks::stageNotUpdated;
    } else if (found) {
        line = stageText("Синхронизирую этап с УУИДГЕЗО(%1)\n");
        failureLine = stageText("Синхронизация этапа с УУИДГЕЗО(%1) не выполнена,проверьте права\n");
        remark = LoadJournalRemarks::stageNotSynchronised;
    } else {
        line = stageText("Загружаю этап с УУИДГЕЗО(%1)\n");
        failureLine = stageText("Загрузка этапа с УУИДГЕЗО(%1) не выполнена,проверьте права\n");
        remark = LoadJournalRemarks::stageNotInserted;
        done = stageText("Загрузилось");
    }
    if (write == Write::Unchanged) {
        // Nothing was written: the stage holds what the row gives, whatever becomes of the row;
        // the log says so.
        line = failureLine = unchangedLine("Этап");
    }
    runAccessProcedure(stageText("WriteToOrganizationAccessToRecords"),
                       ObjectHelper::ObjectInfo(MetabaseConstants::dictItem, id), stagesTable);
    const bool written = write == Write::Written;
    // A new stage, or one found by its contract, name and dates, takes the row's identifier,
    // unless another stage has it by now.
    if (write == Write::Failed && !stored && identifierTaken(stageText("Этапы"), s.identifier, found)) {
        failureLine = takenLine("Этап контракта");
        remark = LoadJournalRemarks::identifierTaken;
    }
    if (write == Write::Failed)
        statusTail(status, failed, withCells(remark, s.unreadCells));
    else if (contractHasParent(s.contract))
        statusTail(status, done, withCells(LoadJournalRemarks::linkParentStage, s.unreadCells));
    else
        statusTail(status, done, withCells(QString(), s.unreadCells));
    const QString cells = cellLines(s.unreadCells);
    failureLine = failureLine.arg(s.identifier) + cells;
    endRow(status, written, written ? line.arg(s.identifier) + cells : failureLine, failureLine,
           stageText("Права доступа к этапу с УУИДГЕЗО(%1) не записаны, этап не записан: %2\n"));
}

void ImportRun::collectObligations(StageRow &s, QAxObject *sheet)
{
    if (!obligationsRead) {
        // Which obligation rows name which stage: the sheet is read once a load.
        obligationsRead = true;
        forEachRow(sheet, [this, sheet](int row) { obligationRows[cellText(sheet, row, 9)] << row; });
    }
    const char sheetName[] = "Материальное обязательство";
    for (int row : obligationRows.value(s.identifier)) {
        bool given = false, unread = false;
        const QVariant amountCell = cellValue(sheet, row, 29);
        const double amount = amountOf(amountCell, &given, &unread);
        if (given)
            s.price += amount;
        if (unread) {
            s.priceUnread = true;
            s.unreadCells << unreadCell(sheetName, row, 29, "Сумма", amountCell, "сумма, цена этапа не записана");
        }
        const QVariant startCell = QVariant(textOf(cellValue(sheet, row, 30)));
        const QDate start = dateOf(startCell, &unread);
        if (start.isValid() && (!s.start.isValid() || start < s.start))
            s.start = start;
        if (unread) {
            s.datesUnread = true;
            s.unreadCells << unreadCell(sheetName, row, 30, "Дата начала", startCell, "дата ДД.ММ.ГГГГ");
        }
        const QVariant endCell = cellValue(sheet, row, 31);
        const QDate end = dateOf(endCell, &unread);
        if (end.isValid() && (!s.end.isValid() || end > s.end))
            s.end = end;
        if (unread) {
            s.datesUnread = true;
            s.unreadCells << unreadCell(sheetName, row, 31, "Дата окончания", endCell, "дата ДД.ММ.ГГГГ");
        }
    }
}

bool ImportRun::hiddenStage(const QString &identifier)
{
    if (userSeesEverything)
        return false;
    return hiddenAsRead(objectDataHelper->hasHiddenRecord(stagesTable, stageText("Ууидгезо"), identifier));
}

bool ImportRun::contractHasParent(quint64 contractId)
{
    if (!contracts || !readStoredContracts())
        return false;
    return storedContracts.value(contractId).parent != 0;
}
