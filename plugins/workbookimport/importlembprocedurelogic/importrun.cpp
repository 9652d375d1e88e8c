#include "importrun.h"

#include <QAxObject>
#include <QDateTime>
#include <QLabel>
#include <QProgressBar>
#include <QToolButton>
#include <QtDebug>

#include <cmath>

#include "connectionstate.h"
#include "dbutils.h"
#include "fieldconstants.h"
#include "guihelper.h"
#include "heldunit.h"
#include "importform.h"
#include "loadjournal.h"
#include "loadjournalremarks.h"
#include "loadlock.h"
#include "logicplugin.h"
#include "metabaseconstants.h"
#include "objectdatahelper.h"
#include "objectdataunit.h"
#include "objectguihelper.h"
#include "objectinfoproperty.h"
#include "objectoperationresult.h"
#include "objectqvariantproperty.h"
#include "objectwidgetconstants.h"
#include "recordaccesspolicy.h"
#include "storednames.h"
#include "systemutils.h"
#include "writeunit.h"

using ObjectInfo = ObjectHelper::ObjectInfo;

namespace {

const char loadFailedStatus[] = "Произошла ошибка";
const char journalAlias[] = "ЖурналЗагрузокИзЛемб";

// Rows committed together: a batch holds as many rows as all the batches before it, at least the
// first and at most the last of these. A crash loses at most the rows of one batch with their
// status rows, and on SQLite others wait at most about a second for a batch to write. Besides the
// rows themselves, a batch writes the pages its rows hit in indexes spread over a whole table (the
// record-access register's, by record UUID); batches of a fixed size wrote more of those per row
// the larger the table grew, batches that grow with the load write each of them once for many
// rows.
const int firstBatchRows = 500;
const int lastBatchRows = 5000;

// The import's own record sets: its refreshes never change what another window shows.
ObjectInfo importUnitKey()
{
    return ObjectInfo(QStringLiteral("importContractsFromLEMB"), 0);
}

// The fields of a table as a write needs them: name, alias and type, no more. Every row copies
// the fields it writes, and a full description is some thirty texts, each copy of which counts
// its references.
QList<FieldInfo> writableFieldsOf(const QList<FieldInfo> &fields)
{
    QList<FieldInfo> kept;
    kept.reserve(fields.size());
    for (const FieldInfo &f : fields) {
        kept << FieldInfo(f.name, QVariant(), f.alias, QString());
        kept.last().type = f.type;
    }
    return kept;
}

void freeParentless(const QList<ObjectProperty *> &properties)
{
    for (ObjectProperty *p : properties)
        if (p && !p->parent())
            delete p;
}

} // namespace

ImportRun::ImportRun(importForm *form) : form(form) {}

ImportRun::~ImportRun()
{
    if (!objectDataHelper)
        return;
    for (ObjectDataUnit *unit : {journalUnit, organisations, contracts, stages, statuses, programmes, contractTypes,
                                 kindsOfWork})
        objectDataHelper->deleteObjectDataUnit(unit);
}

QVariant ImportRun::cellValue(QAxObject *sheet, int row, int column, bool *reached)
{
    if (reached)
        *reached = false;
    if (!sheet)
        return QVariant();
    QAxObject *cell = sheet->querySubObject("Cells(int,int)", row, column);
    if (!cell)
        return QVariant();
    const QVariant value = cell->dynamicCall("Value()");
    delete cell;
    if (reached)
        *reached = true;
    return value;
}

QString ImportRun::textOf(const QVariant &value)
{
    if (value.userType() == QMetaType::Double) {
        const double number = value.toDouble();
        if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) < 1e15)
            return QString::number(qint64(number));
    }
    const QString text = value.toString();
    // An empty cell writes an empty text, never "no value".
    return text.isNull() ? QLatin1String("") : text;
}

QString ImportRun::cellText(QAxObject *sheet, int row, int column)
{
    return textOf(cellValue(sheet, row, column));
}

int ImportRun::countOf(QAxObject *range, const char *collection)
{
    QAxObject *part = range ? range->querySubObject(collection) : nullptr;
    const int count = part ? part->property("Count").toInt() : 0;
    delete part;
    return count;
}

QString ImportRun::quoted(const QString &text)
{
    return QString(text).replace(QLatin1Char('\''), QStringLiteral("''"));
}

QList<FieldInfo> ImportRun::fieldsWith(ObjectDataUnit *unit, const QList<QPair<QString, QVariant>> &values)
{
    auto table = writableFields.find(unit);
    if (table == writableFields.end())
        table = writableFields.insert(unit, writableFieldsOf(unit->getObjectFields()));
    QHash<QString, const QVariant *> given;
    given.reserve(values.size());
    for (const auto &value : values)
        given.insert(value.first, &value.second);
    QList<FieldInfo> fields;
    fields.reserve(given.size());
    for (const FieldInfo &field : qAsConst(*table)) {
        const auto found = given.constFind(field.alias);
        if (found == given.constEnd())
            continue;
        fields << field;
        fields.last().value = *found.value();
    }
    return fields;
}

ImportRun::Write ImportRun::rewrite(ObjectDataUnit *unit, quint64 id, const QList<FieldInfo> &fields,
                                    const QHash<QString, QVariant> &stored)
{
    bool same = !stored.isEmpty();
    for (int i = 0; same && i < fields.size(); ++i)
        same = sameValue(fields.at(i).type, stored.value(fields.at(i).alias), fields.at(i).value);
    if (same)
        return Write::Unchanged;
    // The workbook's values are stored over the record's, whoever changed it since: held first,
    // as every write holds a stored record, a record another user is changing is waited for with
    // the window telling so, not inside the server.
    if (dbUtils && dbUtils->haveTransaction()
        && !WriteUnit::holdRecord(objectDataHelper->tableOfPurpose(unit->getDataPurpose()), id))
        return Write::Failed;
    // A record that has gone, or is hidden from the user, since it was found is not found by
    // the write, which then fails.
    return succeeded(objectDataHelper->updateObject(unit->getDataPurpose(), id, fields)) ? Write::Written
                                                                                          : Write::Failed;
}

bool ImportRun::insert(ObjectDataUnit *unit, const QList<FieldInfo> &fields, quint64 *newId)
{
    return succeeded(objectDataHelper->insertObject(unit->getDataPurpose(), *newId, fields));
}

ImportRun::Write ImportRun::store(ObjectDataUnit *unit, quint64 storedId, const QList<FieldInfo> &fields, quint64 *id)
{
    *id = storedId;
    if (storedId)
        return rewrite(unit, storedId, fields, loadedValues(unit, storedId));
    return insert(unit, fields, id) ? Write::Written : Write::Failed;
}

bool ImportRun::sameValue(const FieldType &type, const QVariant &stored, const QVariant &given)
{
    const QString &name = type.getName();
    if (name == FieldConstants::fieldTypeString || name == FieldConstants::fieldTypeText)
        return stored.toString() == given.toString();
    if (stored.isNull() != given.isNull())
        return false;
    if (type.isLink())
        return stored.toULongLong() == given.toULongLong();
    if (name == FieldConstants::fieldTypeDate)
        return stored.toDate() == given.toDate();
    if (name == FieldConstants::fieldTypeTimestamp)
        return stored.toDateTime() == given.toDateTime();
    if (name == FieldConstants::fieldTypeBool)
        return stored.toBool() == given.toBool();
    if (name == FieldConstants::fieldTypeInteger)
        return stored.toLongLong() == given.toLongLong();
    if (type.isNumber())
        return stored.toDouble() == given.toDouble();
    return stored == given;
}

QString ImportRun::unreadCell(const char *sheet, int row, int column, const char *title, const QVariant &value,
                              const char *outcome)
{
    // One pass: the value found may hold anything, "%1" too.
    // The journal's card knows a cell's line by its start.
    return (LoadJournalRemarks::unreadCellStart
            + LogicPlugin::text("%1», строка %2, столбец %3 «%4»: значение «%5» не прочитано как %6"))
        .arg(LogicPlugin::text(sheet), QString::number(row), QString::number(column), LogicPlugin::text(title),
             textOf(value), LogicPlugin::text(outcome));
}

QString ImportRun::withCells(const QString &remark, const QStringList &cells)
{
    if (cells.isEmpty())
        return remark;
    if (remark.isEmpty())
        return cells.join(QLatin1Char('\n'));
    return remark + (remark.endsWith(QLatin1Char('\n')) ? QString() : QStringLiteral("\n")) + cells.join(QLatin1Char('\n'));
}

QString ImportRun::cellLines(const QStringList &cells)
{
    QString lines;
    for (const QString &cell : cells)
        lines += cell + QLatin1Char('\n');
    return lines;
}

QString ImportRun::unchangedLine(const char *entity)
{
    return LogicPlugin::text("%1 с УУИДГЕЗО(%2) уже совпадает с книгой, не перезаписываю\n")
        .arg(LogicPlugin::text(entity), QStringLiteral("%1"));
}

bool ImportRun::succeeded(const ObjectOperationResult &result)
{
    return result.value(0) == MetabaseConstants::resultSuccess;
}

ImportRun::StatusRow ImportRun::statusHead(const QString &entity, const QString &identifier) const
{
    StatusRow row;
    if (!statuses)
        return row;
    static const QString entityField = LogicPlugin::text("Сущность");
    static const QString identifierField = LogicPlugin::text("Ууидгезо");
    for (const FieldInfo &field : qAsConst(statusFields)) {
        QVariant value;
        if (field.alias == entityField)
            value = entity;
        else if (field.alias == identifierField)
            value = identifier;
        else if (field.type == FieldConstants::fieldTypeLink)
            value = QVariant::fromValue<qulonglong>(journalId);
        else
            continue;
        row << field;
        row.last().value = value;
    }
    return row;
}

bool ImportRun::failedStatus(const StatusRow &row)
{
    static const QString statusField = LogicPlugin::text("СтатусЗагрузки");
    static const QString failed = LogicPlugin::text(loadFailedStatus);
    for (const FieldInfo &field : row)
        if (field.alias == statusField)
            return field.value.toString() == failed;
    return false;
}

void ImportRun::statusTail(StatusRow &row, const QString &status, const QString &remark)
{
    if (status == LogicPlugin::text(loadFailedStatus))
        ++failedWrites;
    if (!statuses)
        return;
    static const QString statusField = LogicPlugin::text("СтатусЗагрузки");
    static const QString remarkField = LogicPlugin::text("Комметарий");
    for (const FieldInfo &field : qAsConst(statusFields)) {
        const bool isStatus = field.alias == statusField;
        if (!isStatus && (field.alias != remarkField || remark.isNull()))
            continue;
        row << field;
        row.last().value = isStatus ? status : remark;
    }
}

bool ImportRun::writeStatus(const StatusRow &row)
{
    progressStep();
    if (!statuses)
        return true;
    quint64 id = 0;
    const ObjectOperationResult result = objectDataHelper->insertObject(statuses->getDataPurpose(), id, row);
    if (succeeded(result))
        return true;
    qWarning().noquote() << logLinePrefix(1) << "ImportRun: a status row of journal" << journalId
                         << "was not stored:" << result.message() << result.further();
    return false;
}

bool ImportRun::openBatch()
{
    if (stopped)
        return false;
    // A session lost inside the batch took the batch with it: no row after it is loaded.
    if (batchDepth > 0 && !sessionKept()) {
        stopForLostSession();
        return false;
    }
    if (batchDepth > 0 && batchRows >= qBound(firstBatchRows, committedRows, lastBatchRows))
        commitBatch();
    if (stopped)
        return false;
    if (batchDepth == 0) {
        // On SQLite another program's write of the file is waited for with the window telling so.
        const bool begun = WriteUnit::beginTransaction(dbUtils, WriteUnit::Action::Load);
        if (begun)
            batchDepth = dbUtils->transactionDepth();
        // Asked once the transaction has begun, on the session it began on: the batch is written
        // on the session that holds the lock of loads, or not at all. One that is lost later
        // takes the whole batch with it.
        if (!sessionKept()) {
            // Begun on a session opened again: it holds nothing yet and ends here.
            if (begun)
                dbUtils->rollbackTransaction();
            batchDepth = 0;
            stopForLostSession();
            return false;
        }
        if (!begun)
            qWarning().noquote() << logLinePrefix(1) << "ImportRun: rows are written without a transaction:"
                                 << dbUtils->lastError();
    }
    ++batchRows;
    return true;
}

bool ImportRun::sessionKept()
{
    if (loadLock && !loadLock->sessionKept())
        return false;
    return batchDepth == 0 || !ConnectionState::instance().transactionLost();
}

void ImportRun::stopForLostSession()
{
    if (stopped)
        return;
    stopped = true;
    qWarning().noquote() << logLinePrefix(1) << "ImportRun: the session of load" << journalId
                         << "was lost: the load stops";
    commitBatch();
    runLog += LogicPlugin::text("Соединение с базой данных было потеряно: загрузка остановлена. Записаны только строки, "
                                "о которых выше сказано, что они загружены или обновлены; остальные строки книги не "
                                "загружены. Загрузите книгу снова: записанные строки не будут записаны дважды\n");
}

void ImportRun::beginRow()
{
    rowContractChanges.clear();
    rowHiddenIdentifiers.clear();
    rowUnit.reset(new WriteUnit(dbUtils, WriteUnit::Action::Load));
    if (!rowUnit->isOpen()) {
        qWarning().noquote() << logLinePrefix(1) << "ImportRun: a row is written without a transaction:"
                             << rowUnit->failure();
        rowUnit.reset();
    }
}

void ImportRun::endRow(StatusRow status, bool wrote, const QString &line, const QString &failureLine,
                       const QString &accessFailureLine)
{
    const std::unique_ptr<WriteUnit> unit = std::move(rowUnit);
    if (unit && unit->hasFailed()) {
        // A procedure of the row failed: its record is not kept without the access rows it
        // should have (it would be open to everyone), nor is anything else of the row.
        const QString reason = unit->failure();
        unit->rollback();
        undoRowContractChanges();
        qWarning().noquote() << logLinePrefix(1) << "ImportRun: a row of journal" << journalId
                             << "was undone: a procedure failed:" << reason;
        if (failedStatus(status)) {
            // The row failed already; its remark says why.
            if (!writeStatus(status))
                qWarning().noquote() << logLinePrefix(1) << "ImportRun: a row of journal" << journalId
                                     << "has no status row";
            log(failureLine);
            return;
        }
        // The cells the row could not read stay named after the new remark.
        static const QString remarkField = LogicPlugin::text("Комметарий");
        static const QString statusField = LogicPlugin::text("СтатусЗагрузки");
        QStringList cells;
        StatusRow failed;
        for (const FieldInfo &field : qAsConst(status)) {
            if (field.alias == remarkField) {
                const QStringList lines = field.value.toString().split(QLatin1Char('\n'));
                for (const QString &l : lines)
                    if (l.startsWith(LoadJournalRemarks::unreadCellStart))
                        cells << l;
            } else if (field.alias != statusField) {
                failed << field;
            }
        }
        statusTail(failed, LogicPlugin::text(loadFailedStatus), withCells(LoadJournalRemarks::accessNotWritten, cells));
        writeStatus(failed);
        QString identifier;
        static const QString identifierField = LogicPlugin::text("Ууидгезо");
        for (const FieldInfo &field : qAsConst(status))
            if (field.alias == identifierField)
                identifier = field.value.toString();
        // One line of the log, whatever lines the server's text has; in one pass, so that an
        // identifier or a reason that holds "%2" is logged as it stands.
        log(accessFailureLine.arg(identifier, reason.simplified()) + cellLines(cells));
        return;
    }
    const bool inRow = unit != nullptr;
    if (writeStatus(status) && (!inRow || unit->commit())) {
        logRow(line, failureLine, wrote);
        return;
    }
    // A row the journal cannot tell of counts as failed, unless its status said so already.
    if (!failedStatus(status))
        ++failedWrites;
    if (!inRow) {
        // The row has no part of its own to undo: what it wrote stays, and so do the contracts
        // it put in the load's table, or a later row of the same identifier would insert a twin.
        logRow(line, failureLine, wrote);
        qWarning().noquote() << logLinePrefix(1) << "ImportRun: a row of journal" << journalId
                             << "was written without its status row";
        return;
    }
    // A record the journal cannot tell of is not kept: the row is undone as a whole.
    unit->rollback();
    undoRowContractChanges();
    log(failureLine);
    qWarning().noquote() << logLinePrefix(1) << "ImportRun: a row of journal" << journalId
                         << "was undone: its status row could not be stored";
}

void ImportRun::logRow(const QString &line, const QString &failureLine, bool wrote)
{
    if (batchDepth > 0)
        batchLines << PendingLine{line, failureLine, wrote};
    else
        runLog += line;
}

QString ImportRun::notStoredLine(const char *sheet)
{
    return LogicPlugin::text("Строка листа «%1» с УУИДГЕЗО(%2) не записана: транзакция не завершена\n")
        .arg(LogicPlugin::text(sheet), QStringLiteral("%1"));
}

void ImportRun::commitBatch()
{
    // A row left open (it never reached its end) is undone.
    rowUnit.reset();
    if (batchDepth == 0)
        return;
    while (dbUtils->transactionDepth() > batchDepth)
        dbUtils->rollbackTransaction();
    const bool committed = dbUtils->transactionDepth() == batchDepth && dbUtils->commitTransaction();
    if (committed)
        committedRows += batchRows;
    batchDepth = 0;
    batchRows = 0;
    const QList<PendingLine> lines = batchLines;
    batchLines.clear();
    for (const PendingLine &pending : lines) {
        runLog += committed ? pending.line : pending.failureLine;
        if (!committed && pending.wrote)
            ++failedWrites;
    }
    if (committed)
        return;
    // What the batch wrote is gone: the records are looked up again.
    storedContractsRead = false;
    organisationIds.clear();
    programmeIds.clear();
    qWarning().noquote() << logLinePrefix(1) << "ImportRun: a batch of" << lines.size() << "lines of journal"
                         << journalId << "was not committed:" << dbUtils->lastError();
    // A batch that went with its session: the lock of loads went too, and the load stops.
    if (!stopped && loadLock && !loadLock->sessionKept())
        stopForLostSession();
}

QDate ImportRun::dateOf(const QVariant &cell, bool *unreadable)
{
    const QDate date = cell.toDate();
    if (unreadable)
        *unreadable = false;
    if (date.isValid())
        return date;
    // A text too short to hold a date gives none and is no fault; a longer one that gives none
    // could not be read, unless it is blank.
    const QString text = textOf(cell);
    if (text.size() < 10)
        return QDate();
    const QDate read = dateOfText(text);
    if (unreadable && !read.isValid() && !text.trimmed().isEmpty())
        *unreadable = true;
    return read;
}

QDate ImportRun::dateOfText(const QString &text)
{
    // The usual form read by hand (the format parser costs more than the rest of a row's
    // values); anything else goes to the parser.
    static const int digitAt[] = {0, 1, 3, 4, 6, 7, 8, 9};
    bool plain = text.at(2) == QLatin1Char('.') && text.at(5) == QLatin1Char('.');
    for (int i : digitAt)
        plain = plain && text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9');
    auto number = [&text](int from, int length) {
        int n = 0;
        for (int i = from; i < from + length; ++i)
            n = n * 10 + (text.at(i).unicode() - '0');
        return n;
    };
    if (plain && number(6, 4) > 0)
        return QDate(number(6, 4), number(3, 2), number(0, 2));
    return QDate::fromString(text.left(10), QStringLiteral("dd.MM.yyyy"));
}

double ImportRun::amountOf(const QVariant &cell, bool *given, bool *unreadable)
{
    if (unreadable)
        *unreadable = false;
    switch (cell.userType()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        *given = true;
        return cell.toDouble();
    default:
        break;
    }
    const QString text = textOf(cell).trimmed();
    *given = false;
    if (text.isEmpty())
        return -1;
    // Sums as people type them, read as the cards read them.
    const QString plain = GuiHelper::plainNumber(text);
    if (plain.isEmpty()) {
        if (unreadable)
            *unreadable = true;
        return -1;
    }
    *given = true;
    return plain.toDouble();
}

void ImportRun::progressStep()
{
    // The bar is drawn anew on every change it shows: on a long sheet it moves in steps of a
    // five-hundredth of the whole, which no eye tells apart from single rows.
    ++progressDone;
    QProgressBar *progress = form->ui->downloadProgress;
    const int stride = qMax(1, progress->maximum() / 500);
    if (progressDone - progress->value() >= stride || progressDone >= progress->maximum())
        progress->setValue(progressDone);
}

void ImportRun::showProgress()
{
    form->ui->downloadProgress->setValue(progressDone);
}

void ImportRun::log(const QString &line)
{
    if (batchDepth > 0)
        batchLines << PendingLine{line, line, false};
    else
        runLog += line;
}

void ImportRun::forEachRow(QAxObject *sheet, const std::function<void(int)> &loadRow)
{
    if (!sheet)
        return;
    QAxObject *usedRange = sheet->querySubObject("UsedRange");
    if (!usedRange)
        return;
    const int rowCount = countOf(usedRange, "Rows");
    if (logLevel > 6)
        qDebug().noquote() << logLinePrefix(7) << "ImportRun: rows" << rowCount << "columns"
                           << countOf(usedRange, "Columns");
    delete usedRange;
    for (int row = 2; row <= rowCount && !stopped; ++row)
        loadRow(row);
}

bool ImportRun::refresh(ObjectDataUnit *unit, const QStringList &conditions)
{
    if (unit->refresh(conditions, QStringList(), FieldConstants::fieldViews))
        return true;
    qWarning().noquote() << logLinePrefix(1) << "ImportRun: records of" << unit->getDataUnit().tableName
                         << "not loaded:" << unit->lastError();
    return false;
}

quint64 ImportRun::matchOf(ObjectDataUnit *unit, const QString &fieldAlias, const QString &text, Match which)
{
    quint64 found = 0;
    const int count = unit->getDataItemsCount();
    for (int row = 0; row < count; ++row) {
        const ObjectDataUnit::DataItem item = unit->getObjectDataItem(row, count);
        if (item.values.value(fieldAlias).value.toString() == text) {
            found = item.id;
            if (which == Match::First)
                break;
        }
    }
    return found;
}

quint64 ImportRun::recordWithIdentifier(ObjectDataUnit *unit, const QString &tableAlias, const QString &identifier,
                                        Match which, bool *read)
{
    const QString identifierField = LogicPlugin::text("Ууидгезо");
    const bool loaded =
        refresh(unit, {QStringLiteral("%1.%2 = '%3'").arg(tableAlias, identifierField, quoted(identifier))});
    if (read)
        *read = loaded;
    return matchOf(unit, identifierField, identifier, which);
}

void ImportRun::runAccessProcedure(const QString &alias, const ObjectInfo &record, const ObjectInfo &table)
{
    const ObjectInfo procedure = objectHelper->getObjectByAlias(
        alias, ObjectInfo(MetabaseConstants::procedure, 0), ObjectInfo(MetabaseConstants::procedures, 0));
    if (procedure.id == 0) {
        qWarning().noquote() << logLinePrefix(1) << "ImportRun: no procedure" << alias;
        return;
    }
    QList<ObjectProperty *> properties;
    if (record.id != 0)
        properties << new ObjectInfoProperty(MetabaseConstants::objectInfo, record, true)
                   << new ObjectInfoProperty(MetabaseConstants::parentObjectInfo, table, true);
    objectGuiHelper->executeOperation(procedure, ObjectInfo(MetabaseConstants::dictTables, 0), form->operationName,
                                      properties);
    freeParentless(properties);
}

ObjectDataUnit *ImportRun::openUnit(const QString &alias, const QString &kind, const QString &container)
{
    return HeldUnit::ofTable(alias, kind, container, importUnitKey());
}

void ImportRun::startSheet(const char *name)
{
    showProgress();
    form->showActivity(LogicPlugin::text("Загружается лист «%1»").arg(LogicPlugin::text(name)));
}

bool ImportRun::openJournals()
{
    if (journalUnit)
        return true;
    journalTable = objectHelper->getObjectByAlias(LogicPlugin::text(journalAlias),
                                                  ObjectInfo(MetabaseConstants::dictTable, 0),
                                                  ObjectInfo(MetabaseConstants::dictTables, 0));
    journalUnit = openUnit(LogicPlugin::text(journalAlias), MetabaseConstants::dictTable,
                           MetabaseConstants::dictTables);
    return journalUnit != nullptr;
}

QString ImportRun::commentText() const
{
    const QString comment = form->ui->commentLineEdit->text();
    return comment.isEmpty() ? LogicPlugin::text("Вы не указали никаких комментариев") : comment;
}

bool ImportRun::markStoppedLoads()
{
    // Only while this load holds the lock of loads: a load that goes on without it (the lock
    // could not be had at all) cannot tell a stopped load from one that runs.
    if (!loadLock || !loadLock->isHeld() || !openJournals())
        return true;
    const MetaObject *journal = objectHelper->metaObjectByAlias(LogicPlugin::text(journalAlias),
                                                                MetabaseConstants::dictTable);
    const MetaObject *statusTable = objectHelper->metaObjectByAlias(
        LogicPlugin::text("ИнформацияПоЗагруженнымСущностям"), MetabaseConstants::partTable);
    if (!journal || !statusTable)
        return true;
    form->showActivity(LogicPlugin::text("Проверяются журналы прежних загрузок"));
    const int marked = LoadJournal::markStopped(journalUnit, *journal, *statusTable);
    if (marked < 0) {
        journalError = journalUnit->lastError();
        return false;
    }
    if (marked > 0)
        qWarning().noquote() << logLinePrefix(1) << "ImportRun:" << marked
                             << "journal(s) of loads that stopped before their end marked as cut";
    return true;
}

bool ImportRun::createJournal()
{
    if (!openJournals()) {
        journalError = LogicPlugin::text("Нет справочника ЖурналЗагрузокИзЛемб");
        return false;
    }
    // The journal and its access row are stored together or not at all: a journal without it
    // would be open to every organisation. It is begun in progress, with the comment and where
    // the load runs: a load that never writes its end leaves a journal that says so, which the
    // next load marks as cut.
    WriteUnit unit(dbUtils, WriteUnit::Action::Load);
    if (!unit.isOpen()) {
        journalError = unit.failure();
        return false;
    }
    const QVariantMap values{
        {LogicPlugin::text("ДатаСозданияДокумента"), QDateTime::currentDateTime()},
        {LogicPlugin::text("СозданПользователь"), QVariant::fromValue<qulonglong>(dbUtils->currentUser().id)},
        {LogicPlugin::text("СтатусЗагрузки"), LoadJournal::inProgress()},
        {LogicPlugin::text("Комментарий"), commentText()},
        {LogicPlugin::text("ЛогЗагрузки"), LoadJournal::startLog()},
    };
    const QList<FieldInfo> fields = LoadJournal::fieldsWith(journalUnit, values);
    const ObjectOperationResult result = objectDataHelper->insertObject(journalUnit->getDataPurpose(), journalId,
                                                                        fields);
    if (!succeeded(result) || journalId == 0) {
        journalId = 0;
        journalError = QStringList{result.message(), result.further()}.join(QLatin1Char('\n')).trimmed();
        return false;
    }
    runAccessProcedure(LogicPlugin::text("WriteToOrganizationAccessToRecords"),
                       ObjectInfo(MetabaseConstants::dictItem, journalId), journalTable);
    if (unit.commit())
        return true;
    journalId = 0;
    journalError = unit.failure();
    return false;
}

bool ImportRun::finishJournal()
{
    // Success is what every row of the workbook says: a row that failed or a cell that could not
    // be read leaves the load partly done.
    const bool everythingLoaded = failedWrites == 0 && unreadCells == 0;
    if (stopped)
        journalStatus = committedRows > 0 ? LoadJournal::partlyDone() : LoadJournal::notDone();
    else if (contractSheetComplete && stageSheetComplete && everythingLoaded)
        journalStatus = LoadJournal::succeeded();
    else if (!contractSheetComplete && !stageSheetComplete)
        journalStatus = LoadJournal::notDone();
    else
        journalStatus = LoadJournal::partlyDone();
    const QList<FieldInfo> fields = LoadJournal::fieldsWith(journalUnit, {
        {LogicPlugin::text("СтатусЗагрузки"), journalStatus},
        {LogicPlugin::text("ДатаСозданияДокумента"), QDateTime::currentDateTime()},
        {LogicPlugin::text("СозданПользователь"), QVariant::fromValue<qulonglong>(dbUtils->currentUser().id)},
        {LogicPlugin::text("Комментарий"), commentText()},
        {LogicPlugin::text("ЛогЗагрузки"), runLog},
    });
    const DataUnitInfo description = journalUnit->getDataUnit();
    const QString byId = QStringLiteral("%1.%2=%3").arg(description.tableName, description.keyFieldName).arg(journalId);
    auto write = [&]() {
        if (!refresh(journalUnit, {byId})) {
            journalError = journalUnit->lastError();
            return false;
        }
        if (firstMatchOfId(journalUnit, journalId) < 0) {
            // Deleted meanwhile: there is nothing left to write the end into.
            qWarning().noquote() << logLinePrefix(1) << "ImportRun: journal record" << journalId
                                 << "not found at the end of the load";
            return true;
        }
        const ObjectOperationResult result =
            objectDataHelper->updateObject(journalUnit->getDataPurpose(), journalId, fields);
        if (succeeded(result))
            return true;
        journalError = QStringList{result.message(), result.further()}.join(QLatin1Char('\n')).trimmed();
        return false;
    };
    // A session lost at this very write (or at the read before it) is found so by it, and the
    // connection opened again: the end goes once more, on the session opened anew. A load stopped
    // for a lost session writes it there too, over the mark of a load that found it in progress
    // meanwhile: this end tells more.
    const quint64 reopenings = ConnectionState::instance().reopenings();
    if (write() || (ConnectionState::instance().reopenings() != reopenings && write()))
        return true;
    qWarning().noquote() << logLinePrefix(1) << "ImportRun: journal record" << journalId
                         << "not updated:" << journalError;
    return false;
}

int ImportRun::firstMatchOfId(ObjectDataUnit *unit, quint64 id)
{
    const int count = unit->getDataItemsCount();
    for (int row = 0; row < count; ++row)
        if (unit->getObjectDataItem(row, count).id == id)
            return row;
    return -1;
}

QHash<QString, QVariant> ImportRun::loadedValues(ObjectDataUnit *unit, quint64 id)
{
    QHash<QString, QVariant> values;
    const int row = firstMatchOfId(unit, id);
    if (row < 0)
        return values;
    const ObjectDataUnit::DataItem item = unit->getObjectDataItem(row, unit->getDataItemsCount());
    for (auto it = item.values.cbegin(); it != item.values.cend(); ++it)
        values.insert(it.key(), it.value().value);
    return values;
}

void ImportRun::openJournalCard()
{
    const QList<ObjectProperty *> properties{
        new ObjectQVariantProperty(MetabaseConstants::objectIdKey, QVariant::fromValue<qulonglong>(journalId), true,
                                   QVariant()),
        new ObjectQVariantProperty(ObjectWidgetConstants::uniqueParentWidget, ObjectWidgetConstants::baseTableWindow,
                                   true, QVariant()),
    };
    objectGuiHelper->executeChildOperation(journalTable, ObjectInfo(), MetabaseConstants::operationGET, properties);
    freeParentless(properties);
}

bool ImportRun::takeLoadLock()
{
    const MetaObject *journal = objectHelper->metaObjectByAlias(LogicPlugin::text(journalAlias));
    if (!journal)
        return true;
    loadLock.reset(new LoadLock(*journal));
    switch (loadLock->tryLock()) {
    case LoadLock::Outcome::Taken:
        return true;
    case LoadLock::Outcome::Busy:
        return false;
    case LoadLock::Outcome::Failed:
        break;
    }
    qWarning().noquote() << logLinePrefix(1) << "ImportRun: the load goes on without the lock that keeps loads apart:"
                         << loadLock->errorString();
    return true;
}

bool ImportRun::identifierTaken(const QString &tableAlias, const QString &identifier, quint64 ownId)
{
    const MetaObject *table = objectHelper->metaObjectByAlias(tableAlias);
    const MetaField *field = table ? table->field(LogicPlugin::text("Ууидгезо")) : nullptr;
    const MetaField *key = table ? table->field(table->keyField()) : nullptr;
    if (!field || !key || identifier.isEmpty())
        return false;
    // Every record counts, those hidden from the user too: the database keeps the identifier
    // once whoever may see the record.
    QSqlQuery query;
    return dbUtils->execQuery(QStringLiteral("SELECT 1 FROM %1 WHERE %2 = :identifier AND %3 <> :id")
                                  .arg(StoredNames::qualified(table->schema, table->storedName),
                                       StoredNames::quoted(field->storedName), StoredNames::quoted(key->storedName)),
                              {DBUtils::QueryBindValue(QStringLiteral("identifier"), identifier),
                               DBUtils::QueryBindValue(QStringLiteral("id"), QVariant::fromValue<qulonglong>(ownId))},
                              query)
        && query.next();
}

QString ImportRun::takenLine(const char *sheet)
{
    return LogicPlugin::text("Строка листа «%1» с УУИДГЕЗО(%2) не записана: в базе уже есть другая запись с этим "
                             "УУИДГЕЗО\n")
        .arg(LogicPlugin::text(sheet), QStringLiteral("%1"));
}

void ImportRun::execute()
{
    // Asked before anything is written. Another load writes into the database now: beside it
    // the same rows would be stored twice, or each load would wait on the other row by row. This
    // one does not start and writes nothing, not even a journal (on SQLite any write of it could
    // come between the other load's reads and writes); the window stays with the workbook
    // checked, for "Загрузить" once the other load is done.
    if (!takeLoadLock()) {
        // Any session may take the lock (an advisory lock is anybody's): one of another program
        // is told as what it is, never as a load.
        const QList<LockHolders::Session> holders = loadLock ? loadLock->busyHolders() : QList<LockHolders::Session>();
        QStringList sessions;
        bool load = holders.isEmpty();
        for (const LockHolders::Session &holder : holders) {
            sessions << holder.text();
            load = load || holder.program == LockHolders::programName();
        }
        if (load)
            systemUtils->showErrorMessage(
                LogicPlugin::text("Загрузка не начата: в это время в базу загружается другая книга ЛЕМБ"),
                LogicPlugin::text("Дождитесь окончания той загрузки и нажмите «Загрузить» снова"),
                sessions.isEmpty() ? QString() : LogicPlugin::text("Загружает %1.").arg(sessions.join(QStringLiteral(", "))),
                LogicPlugin::text("Внимание"));
        else
            systemUtils->showErrorMessage(
                LogicPlugin::text("Загрузка не начата: блокировку загрузок держит не загрузка книги ЛЕМБ, а %1")
                    .arg(sessions.join(QStringLiteral(", "))),
                LogicPlugin::text("Нажмите «Загрузить» снова, когда тот сеанс закончится; администратор базы данных "
                                  "может завершить его"),
                QString(), LogicPlugin::text("Внимание"));
        return;
    }
    QProgressBar *progress = form->ui->downloadProgress;
    form->ui->downloadButton->hide();
    progress->show();
    const quint64 losses = ConnectionState::instance().losses();
    const bool journalsRead = markStoppedLoads();
    form->showActivity(LogicPlugin::text("Создается запись журнала загрузок"));
    if (!journalsRead || !createJournal()) {
        // A journal not stored because the session was lost is no matter of rights.
        const QString lost = ConnectionState::instance().lostSince(losses);
        // Without a journal record nothing the load writes could be traced: nothing is written.
        qWarning().noquote() << logLinePrefix(1) << "ImportRun: no journal record:" << journalError;
        // Another load may start while the user reads why this one did not.
        if (loadLock)
            loadLock->unlock();
        form->releaseWorkbook();
        progress->hide();
        form->showActivity(QString());
        systemUtils->showErrorMessage(journalsRead ? LogicPlugin::text("Загрузка не выполнена: не удалось создать запись "
                                                                       "журнала загрузок")
                                                   : LogicPlugin::text("Загрузка не выполнена: журналы прежних загрузок не "
                                                                       "прочитаны"),
                                      !lost.isEmpty() ? lost
                                                      : LogicPlugin::text("Проверьте права на журнал загрузок из ЛЕМБ и "
                                                                          "выберите файл заново"),
                                      journalError, LogicPlugin::text("Внимание"));
        return;
    }
    const RecordAccessPolicy *policy = objectDataHelper->getAccessPolicy();
    userSeesEverything = !policy || policy->isAdministrator();
    progressDone = 0;
    progress->setValue(0);

    organisations = openUnit(LogicPlugin::text("Организации"), MetabaseConstants::dictTable, MetabaseConstants::dictTables);
    contracts = openUnit(LogicPlugin::text("ДоговорныеДокументы"), MetabaseConstants::dictTable,
                         MetabaseConstants::dictTables);
    stages = openUnit(LogicPlugin::text("Этапы"), MetabaseConstants::dictTable, MetabaseConstants::dictTables);
    statuses = openUnit(LogicPlugin::text("ИнформацияПоЗагруженнымСущностям"), MetabaseConstants::partTable,
                        MetabaseConstants::partTables);
    if (statuses)
        statusFields = writableFieldsOf(statuses->getObjectFields());
    programmes = openUnit(LogicPlugin::text("ПереченьФцп"), MetabaseConstants::dictTable, MetabaseConstants::dictTables);
    runLog.clear();

    loadProgramSheet();
    loadLegalEntitySheet();
    loadContractSheet();
    loadStageSheet();

    commitBatch();
    showProgress();
    form->showActivity(LogicPlugin::text("Записывается журнал загрузок"));
    // A load stopped for a lost session finishes its own journal on the session opened again:
    // the user learns from it what was stored.
    bool journalWritten = finishJournal();
    // The next load finds the journal of this one whole, or in progress when its end could not be
    // written: then it marks it as cut. It may start while the user reads what became of this one.
    if (loadLock)
        loadLock->unlock();
    form->releaseWorkbook();
    while (!journalWritten && askToWriteJournalAgain())
        journalWritten = finishJournal();
    if (stopped)
        systemUtils->showErrorMessage(
            LogicPlugin::text("Загрузка остановлена: соединение с базой данных было потеряно"),
            journalWritten ? LogicPlugin::text("Записанное до потери соединения сохранено, журнал загрузок говорит, какие "
                                               "строки записаны. Загрузите книгу снова: записанные строки не будут "
                                               "записаны дважды")
                           : LogicPlugin::text("Записанное до потери соединения сохранено, но журнал загрузок не "
                                               "дописан. Когда база данных станет доступна, загрузите книгу снова: "
                                               "записанные строки не будут записаны дважды"),
            QString(), LogicPlugin::text("Внимание"));
    // What went wrong is told by the journal's card, which opens now, not by a box of its own.
    if (journalWritten)
        openJournalCard();
    form->deleteLater();
}

bool ImportRun::askToWriteJournalAgain()
{
    return systemUtils->showQuestion(
               LogicPlugin::text("Журнал загрузок не дописан: %1\n\nИтог загрузки: «%2». Повторить запись журнала? Если не "
                                 "повторять, журнал останется со статусом «%3», пока следующая загрузка не отметит "
                                 "его как прерванную.")
                   .arg(journalError, journalStatus, LoadJournal::inProgress()),
               {LogicPlugin::text("Не повторять"), LogicPlugin::text("Повторить")})
        != 0;
}
