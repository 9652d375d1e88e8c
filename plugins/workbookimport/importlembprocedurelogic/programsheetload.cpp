// The sheet "Программа": each row with a register identifier updates the programme of
// "ПереченьФцп" that carries the identifier, unless it holds what the row gives already, or
// inserts a new one.
#include "importform.h"
#include "importrun.h"
#include "loadjournalremarks.h"
#include "logicplugin.h"
#include "objectdataunit.h"

void ImportRun::loadProgramSheet()
{
    startSheet("Программа");
    forEachRow(form->programSheet, [this](int row) { loadProgramRow(row); });
    commitBatch();
}

void ImportRun::loadProgramRow(int row)
{
    const QString identifier = cellText(form->programSheet, row, 1);
    if (identifier.isEmpty()) {
        progressStep();
        return;
    }
    if (!openBatch())
        return;
    const QString name = cellText(form->programSheet, row, 6);
    StatusRow status = statusHead(LogicPlugin::text("Программа"), identifier);
    if (programmes) {
        const quint64 stored = recordWithIdentifier(programmes, LogicPlugin::text("ПереченьФцп"), identifier);
        // A new programme and a stored one get the same.
        const QList<FieldInfo> fields = fieldsWith(
            programmes, {{LogicPlugin::text("Ууидгезо"), identifier}, {LogicPlugin::text("Наименование"), name}});
        quint64 id = 0;
        const Write write = store(programmes, stored, fields, &id);
        // A batch not committed takes the row's write with it.
        auto log = [&](const QString &line) {
            logRow(line, notStoredLine("Программа").arg(identifier), write == Write::Written);
        };
        if (stored != 0) {
            if (write != Write::Failed) {
                // A programme that holds the row's values already is not written; the log says so.
                log((write == Write::Unchanged ? unchangedLine("Программа")
                                               : LogicPlugin::text("Обновляю программу с уже существующим УУИДГЕЗО(%1)\n"))
                        .arg(identifier));
                statusTail(status, LogicPlugin::text("Обновилось"),
                           LogicPlugin::text("ФЦП с таким ууидгезо уже существовал,мы его обновили"));
            } else {
                log(LogicPlugin::text("Обновить программу с уже существующим УУИДГЕЗО(%1) не удалось,проверьте права\n")
                        .arg(identifier));
                statusTail(status, LogicPlugin::text("Произошла ошибка"),
                           LoadJournalRemarks::programmeNotUpdated);
            }
        } else {
            if (write == Write::Written) {
                log(LogicPlugin::text("Загружаю программу с новым УУИДГЕЗО (%1)\n").arg(identifier));
                statusTail(status, LogicPlugin::text("Загрузилось"));
            } else if (identifierTaken(LogicPlugin::text("ПереченьФцп"), identifier, 0)) {
                // Stored meanwhile by another load or a user: the database keeps it once.
                log(takenLine("Программа").arg(identifier));
                statusTail(status, LogicPlugin::text("Произошла ошибка"), LoadJournalRemarks::identifierTaken);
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
