// The remarks the exchange-workbook import writes into the comment of a load-journal row when
// the row's entity could not be loaded, and which the journal's card marks. Both take them from
// here, so that a remark written is always a remark marked. The texts are the import's own,
// typos and missing blanks included: a comment matches only whole.
#ifndef LOADJOURNALREMARKS_H
#define LOADJOURNALREMARKS_H

#include <QString>
#include <QStringList>

namespace LoadJournalRemarks {

// Programmes.
const QString programmeNotInserted = QStringLiteral("Запрос на добавление ФЦП в базу не выполнен,загрузка записи невозможна");
const QString programmeNotUpdated = QStringLiteral("Запрос на обновление ФЦП не выполнен,обновление записи невозможно");
// Organisations.
const QString organisationNotSynchronised =
    QStringLiteral("Запрос на обновление организации не выполнен,синхронизация записи невозможна");
const QString organisationNotInserted =
    QStringLiteral("Запрос на загрузку организации не выполнен,загрузка записи невозможна");
const QString organisationNotUpdated =
    QStringLiteral("Запрос на обновление организации не выполнен,обновление записи невозможно");
// Contracts.
const QString noParentContract = QStringLiteral("Для данного субконтракта не нашелся родительскйи контракт");
const QString noExecutor = QStringLiteral("Для данного контракта не нашелся исполнитель");
const QString noCustomer = QStringLiteral("Для данного контракта не нашелся заказчик");
const QString contractNotInserted = QStringLiteral("Запрос на добавление контракта в базу не выполнен");
const QString contractNotSynchronised = QStringLiteral("Запрос на обновление контракта не выполнен,синхронизация невозможна");
const QString contractNotUpdated =
    QStringLiteral("Запрос на обновление контракта с уже существующим УУИДГЕЗО не выполнен,обновление невозможно");
const QString fillKindOfWork = QStringLiteral("Не забудьте заполнить поле \"Вид работы\"...");
// Stages.
const QString noStageContract = QStringLiteral("Контракта,к которому относится этап не существует");
const QString noStageStart = QStringLiteral("Отсутсвует дата начала этапа");
const QString noStageEnd = QStringLiteral("Отсутсвует дата окончания этапа");
const QString stageNotInserted = QStringLiteral("Запрос на добавление этапа в базу не выполнен");
const QString stageNotSynchronised = QStringLiteral("Запрос на обновление этапа не выполнен,синхронизация невозможна");
const QString linkParentStage = QStringLiteral("Не забудьте проставить связь с этапом вышестоящего договора");
const QString stageNotUpdated = QStringLiteral("Запрос на обновление этапа не выполнен,обновление невозможно");
const QString obligationDatesUnread = QStringLiteral("Не прочитаны даты материальных обязательств этапа");
// A row not written because another stored record of its table holds its register identifier
// (another load, or a user, stored it meanwhile): the database keeps each identifier once.
const QString identifierTaken = QStringLiteral("В базе уже есть другая запись с этим УУИДГЕЗО, строка не записана");
// A row whose record was written but whose access rows could not be: the record is not kept
// (it would be open to everyone), nor is anything else of the row.
const QString accessNotWritten = QStringLiteral("Права доступа к записи не записаны, строка не записана");
// A row whose contract is stored but hidden from the user: her import writes nothing under it.
const QString noAccessToParentContract = QStringLiteral("У вас нет доступа к родительскому контракту этого субконтракта");
const QString noAccessToStageContract = QStringLiteral("У вас нет доступа к контракту, к которому относится этап");

// Every remark the journal's card marks, in its order of comparison: the import's own failure
// remarks, then those of rows refused for want of access, then that of a register identifier
// another record holds, then that of access rows that could not be written.
const QStringList failureRemarks = {
    programmeNotInserted, programmeNotUpdated, organisationNotSynchronised, organisationNotInserted,
    organisationNotUpdated, noParentContract, noExecutor, noCustomer, contractNotInserted,
    contractNotSynchronised, contractNotUpdated, fillKindOfWork, noStageContract, noStageStart,
    noStageEnd, stageNotInserted, stageNotSynchronised, linkParentStage, stageNotUpdated, obligationDatesUnread,
    noAccessToParentContract, noAccessToStageContract, identifierTaken, accessNotWritten,
};

// How each cell of the row that could not be read begins its line, after the remark.
const QString unreadCellStart = QStringLiteral("Лист «");

// Whether a comment tells of a failure: a failure remark, alone or followed by the lines of the
// cells that could not be read.
inline bool isFailureComment(const QString &comment)
{
    const int lineEnd = comment.indexOf(QLatin1Char('\n'));
    if (!failureRemarks.contains(lineEnd < 0 ? comment : comment.left(lineEnd)))
        return false;
    if (lineEnd < 0)
        return true;
    const QStringList cells = comment.mid(lineEnd + 1).split(QLatin1Char('\n'));
    for (const QString &cell : cells)
        if (!cell.startsWith(unreadCellStart))
            return false;
    return true;
}

} // namespace LoadJournalRemarks

#endif
