// The sheet "Юридическое лицо": each row with a register identifier rewrites the organisation
// that carries the identifier, else the one with the row's taxpayer number (which then takes
// the identifier), else a new organisation is inserted. A new organisation and a rewritten one
// get the same fields; one that holds them already is not written.
#include <QMap>
#include <QPair>

#include "importform.h"
#include "importrun.h"
#include "loadjournalremarks.h"
#include "logicplugin.h"
#include "objectdataunit.h"

namespace {

// The cells of an organisation row and the fields they fill, in this order. The short name goes
// to "Сокращенное наименование" as well, which the contracts show for their head executor.
struct OrganisationColumn {
    int column;            // 0: no cell, the flag is false
    const char *field;
};

const OrganisationColumn organisationColumns[] = {
    {1, "Ууидгезо"},
    {8, "ИНН"},
    {2, "НаименованиеПолное"},
    {3, "Наименование"},
    {3, "СокращенноеНаименование"},
    {6, "Огрн"},
    {7, "Окпо"},
    {0, "ЮридическийИПочтовыйАдресаСовпадают"},
    {9, "Кпп"},
    {10, "Окато1"},
    {12, "Окогу1"},
    {13, "УлицаNДома"},
    {13, "ЮридическийАдрес"},
    {14, "УлицаNДомаПочтовая"},
    {14, "ПочтовыйАдрес"},
    {15, "Телефон"},
    {16, "Факс"},
    {17, "ЭлектроннаяПочта"},
};

// The columns read, in the order they are read.
const int organisationCells[] = {2, 3, 6, 7, 8, 9, 10, 12, 13, 14, 15, 16, 17};

} // namespace

void ImportRun::loadLegalEntitySheet()
{
    startSheet("Юридическое лицо");
    forEachRow(form->legalEntitySheet, [this](int row) { loadLegalEntityRow(row); });
    commitBatch();
}

void ImportRun::loadLegalEntityRow(int row)
{
    QAxObject *sheet = form->legalEntitySheet;
    const QString identifier = cellText(sheet, row, 1);
    if (identifier.isEmpty()) {
        progressStep();
        return;
    }
    if (!openBatch())
        return;
    QMap<int, QString> cells{{1, identifier}};
    for (int column : organisationCells)
        cells.insert(column, cellText(sheet, row, column));
    const QString taxpayerNumber = cells.value(8);
    StatusRow status = statusHead(LogicPlugin::text("Организация"), identifier);
    if (!organisations) {
        writeStatus(status);
        return;
    }

    quint64 found = recordWithIdentifier(organisations, LogicPlugin::text("Организации"), identifier);
    const bool byIdentifier = found != 0;
    if (!byIdentifier && !taxpayerNumber.isEmpty()) {
        refresh(organisations, {LogicPlugin::text("Организации.ИНН = '%1'").arg(quoted(taxpayerNumber))});
        found = matchOf(organisations, LogicPlugin::text("ИНН"), taxpayerNumber);
    }

    QList<QPair<QString, QVariant>> values;
    for (const OrganisationColumn &c : organisationColumns)
        values << qMakePair(LogicPlugin::text(c.field), c.column ? QVariant(cells.value(c.column)) : QVariant(false));
    quint64 id = 0;
    const Write write = store(organisations, found, fieldsWith(organisations, values), &id);
    const bool written = write != Write::Failed;
    // A batch not committed takes the row's write with it.
    auto log = [&](const QString &line) {
        logRow(line, notStoredLine("Юридическое лицо").arg(identifier), write == Write::Written);
    };

    const QString failed = LogicPlugin::text("Произошла ошибка");
    // A new organisation, or one found by its taxpayer number, takes the row's identifier,
    // unless another stored meanwhile (by another load or a user) has it.
    if (!written && !byIdentifier && identifierTaken(LogicPlugin::text("Организации"), identifier, found)) {
        log(takenLine("Юридическое лицо").arg(identifier));
        statusTail(status, failed, LoadJournalRemarks::identifierTaken);
    } else if (found != 0 && byIdentifier) {
        if (write == Write::Unchanged) {
            // An organisation that holds the row's values already is not written; the log says so.
            log(unchangedLine("Организация").arg(identifier));
            statusTail(status, LogicPlugin::text("Обновилось"));
        } else if (written) {
            log(LogicPlugin::text("Организация с УУИДГЕЗО(%1) уже существует,обновляю\n").arg(identifier));
            statusTail(status, LogicPlugin::text("Обновилось"));
        } else {
            log(LogicPlugin::text("Организация с УУИДГЕЗО(%1) уже существует,но обновить ее не удалось,проверьте права\n")
                    .arg(identifier));
            statusTail(status, failed,
                       LoadJournalRemarks::organisationNotUpdated);
        }
    } else if (found != 0) {
        if (written) {
            log(LogicPlugin::text("Для организации с УУИДГЕЗО(%1) найдена организация с идентичным ИНН(%2),синхронизирую\n")
                    .arg(identifier, taxpayerNumber));
            statusTail(status, LogicPlugin::text("Обновилось"));
        } else {
            log(LogicPlugin::text("Для организации с УУИДГЕЗО(%1) найдена организация с идентичным ИНН(%2),однако "
                                  "синхронизация не удалась,проверьте права\n")
                    .arg(identifier, taxpayerNumber));
            statusTail(status, failed,
                       LoadJournalRemarks::organisationNotSynchronised);
        }
    } else if (written) {
        log(LogicPlugin::text("Загружаю организацию с УУИДГЕЗО(%1)\n").arg(identifier));
        statusTail(status, LogicPlugin::text("Загрузилось"));
    } else {
        log(LogicPlugin::text("Загрузка организации с УУИДГЕЗО(%1) не выполнена,проверьте права\n").arg(identifier));
        statusTail(status, failed,
                   LoadJournalRemarks::organisationNotInserted);
    }
    writeStatus(status);
}
