// The sheet "Программа": each row with a register identifier updates the programme of
// "ПереченьФцп" that carries the identifier, or inserts a new one.
#include <QtDebug>

#include "importform.h"
#include "importrun.h"
#include "loadjournalremarks.h"
#include "logicplugin.h"
#include "objectdatahelper.h"
#include "objectdataunit.h"
#include "objectoperationresult.h"

void ImportRun::loadProgramSheet()
{
    startSheet("Программа");
    forEachRow(form->programSheet, [this](int row) { loadProgramRow(row); });
}

void ImportRun::loadProgramRow(int row)
{
    const QString identifier = cellText(form->programSheet, row, 1);
    if (identifier.isEmpty()) {
        progressStep();
        return;
    }
    const QString name = cellText(form->programSheet, row, 6);
    StatusRow status = statusHead(LogicPlugin::text("Программа"), identifier);
    if (programmes) {
        const QString identifierField = LogicPlugin::text("Ууидгезо");
        const QString nameField = LogicPlugin::text("Наименование");
        refresh(programmes, {LogicPlugin::text("ПереченьФцп.Ууидгезо = '%1'").arg(quoted(identifier))});
        const quint64 stored = firstMatch(programmes, identifierField, identifier);
        if (stored != 0) {
            bool written = false;
            if (refreshToRecord(programmes, stored)) {
                programmes->setObjectFieldValue(identifierField, identifier, 0, false);
                programmes->setObjectFieldValue(nameField, name, 0, false);
                written = succeeded(objectDataHelper->updateObject(programmes->getDataPurpose(), stored,
                                                                   programmes->getObjectFieldsWithValues(0)));
            }
            if (written) {
                log(LogicPlugin::text("Обновляю программу с уже существующим УУИДГЕЗО(%1)\n").arg(identifier));
                statusTail(status, LogicPlugin::text("Обновилось"),
                           LogicPlugin::text("ФЦП с таким ууидгезо уже существовал,мы его обновили"));
            } else {
                log(LogicPlugin::text("Обновить программу с уже существующим УУИДГЕЗО(%1) не удалось,проверьте права\n")
                        .arg(identifier));
                statusTail(status, LogicPlugin::text("Произошла ошибка"),
                           LoadJournalRemarks::programmeNotUpdated);
            }
        } else {
            QList<FieldInfo> fields;
            for (FieldInfo field : programmes->getObjectFields()) {
                if (field.alias == identifierField)
                    field.value = identifier;
                else if (field.alias == nameField)
                    field.value = name;
                else
                    continue;
                fields << field;
            }
            quint64 newId = 0;
            if (succeeded(objectDataHelper->insertObject(programmes->getDataPurpose(), newId, fields))) {
                log(LogicPlugin::text("Загружаю программу с новым УУИДГЕЗО (%1)\n").arg(identifier));
                statusTail(status, LogicPlugin::text("Загрузилось"));
            } else {
                log(LogicPlugin::text("Программу с новым УУИДГЕЗО(%1) загрузить не удалось,недостаточно прав\n")
                        .arg(identifier));
                statusTail(status, LogicPlugin::text("Произошла ошибка"),
                           LoadJournalRemarks::programmeNotInserted);
            }
        }
    }
    writeStatus(status);
}
