// The sheet "Юридическое лицо": each row with a register identifier rewrites the organisation
// that carries the identifier, else the one with the row's taxpayer number (which then takes
// the identifier), else a new organisation is inserted.
#include <QMap>
#include <QtDebug>

#include "importform.h"
#include "importrun.h"
#include "loadjournalremarks.h"
#include "logicplugin.h"
#include "objectdatahelper.h"
#include "objectdataunit.h"
#include "objectoperationresult.h"

namespace {

// The cells of an organisation row and the fields they fill. Update and synchronisation write
// every field here, in this order; an insertion leaves out those marked.
struct OrganisationColumn {
    int column;            // 0: no cell, the value is given below
    const char *field;
    bool inserted;
};

const OrganisationColumn organisationColumns[] = {
    {1, "Ууидгезо", true},
    {8, "ИНН", true},
    {2, "НаименованиеПолное", true},
    {3, "Наименование", true},
    {6, "Огрн", true},
    {7, "Окпо", true},
    {0, "ЮридическийИПочтовыйАдресаСовпадают", false},
    {9, "Кпп", true},
    {10, "Окато1", true},
    {12, "Окогу1", true},
    {13, "УлицаNДома", true},
    {13, "ЮридическийАдрес", false},
    {14, "УлицаNДомаПочтовая", true},
    {14, "ПочтовыйАдрес", false},
    {15, "Телефон", true},
    {16, "Факс", true},
    {17, "ЭлектроннаяПочта", true},
};

// The columns read, in the order they are read.
const int organisationCells[] = {2, 3, 6, 7, 8, 9, 10, 12, 13, 14, 15, 16, 17};

} // namespace

void ImportRun::loadLegalEntitySheet()
{
    startSheet("Юридическое лицо");
    forEachRow(form->legalEntitySheet, [this](int row) { loadLegalEntityRow(row); });
}

void ImportRun::loadLegalEntityRow(int row)
{
    QAxObject *sheet = form->legalEntitySheet;
    const QString identifier = cellText(sheet, row, 1);
    if (identifier.isEmpty()) {
        progressStep();
        return;
    }
    QMap<int, QString> cells{{1, identifier}};
    for (int column : organisationCells)
        cells.insert(column, cellText(sheet, row, column));
    const QString taxpayerNumber = cells.value(8);
    StatusRow status = statusHead(LogicPlugin::text("Организация"), identifier);
    if (!organisations) {
        writeStatus(status);
        return;
    }

    const QString identifierField = LogicPlugin::text("Ууидгезо");
    refresh(organisations, {LogicPlugin::text("Организации.Ууидгезо = '%1'").arg(quoted(identifier))});
    quint64 found = firstMatch(organisations, identifierField, identifier);
    const bool byIdentifier = found != 0;
    if (!byIdentifier && !taxpayerNumber.isEmpty()) {
        refresh(organisations, {LogicPlugin::text("Организации.ИНН = '%1'").arg(quoted(taxpayerNumber))});
        found = firstMatch(organisations, LogicPlugin::text("ИНН"), taxpayerNumber);
    }

    bool written = false;
    if (found != 0) {
        if (refreshToRecord(organisations, found)) {
            for (const OrganisationColumn &c : organisationColumns)
                organisations->setObjectFieldValue(LogicPlugin::text(c.field),
                                                   c.column ? QVariant(cells.value(c.column)) : QVariant(false), 0,
                                                   false);
            written = succeeded(objectDataHelper->updateObject(organisations->getDataPurpose(), found,
                                                               organisations->getObjectFieldsWithValues(0)));
        }
    } else {
        QMap<QString, QString> values;
        for (const OrganisationColumn &c : organisationColumns)
            if (c.inserted)
                values.insert(LogicPlugin::text(c.field), cells.value(c.column));
        QList<FieldInfo> fields;
        for (FieldInfo field : organisations->getObjectFields()) {
            if (!values.contains(field.alias))
                continue;
            field.value = values.value(field.alias);
            fields << field;
        }
        quint64 newId = 0;
        written = succeeded(objectDataHelper->insertObject(organisations->getDataPurpose(), newId, fields));
    }

    const QString failed = LogicPlugin::text("Произошла ошибка");
    if (found != 0 && byIdentifier) {
        if (written) {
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
