/*
 * Holds the journal's overall status texts and marks journals left "in progress" as cut.
 * markStopped reads those journals and passes each id to markOne. markOne holds the record, reads
 * it again, and checks that it is still in progress. It then counts the journal's status rows with
 * storedRows and appends cutLines to the log. Finally it writes the new status and log through
 * fieldsWith and commits, all in one write unit.
 */
#include "loadjournal.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QMap>
#include <QSqlQuery>
#include <QStringList>
#include <QSysInfo>
#include <QtDebug>

#include "dbutils.h"
#include "fieldconstants.h"
#include "logicplugin.h"
#include "metaobject.h"
#include "objectdatahelper.h"
#include "objectdataunit.h"
#include "objectoperationresult.h"
#include "storednames.h"
#include "systemutils.h"
#include "writeunit.h"

namespace LoadJournal {

namespace {

// The same aliases name the status field of the journal and of its status rows, and the log field
// of the journal.
const char statusField[] = "СтатусЗагрузки";
const char logField[] = "ЛогЗагрузки";

QString timeText(const QDateTime &time)
{
    // hh is Qt's 24-hour hour, so an afternoon start reads 14:05:09, not 02:05:09.
    return time.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
}

// What a journal's status rows say was stored, by entity in the order of the load's sheets (any
// other entity after them): the rows loaded, updated and failed. Empty, with *read false, when
// they cannot be counted.
struct Stored {
    int loaded = 0;
    int updated = 0;
    int failed = 0;
};

// The database returns one row per pair of entity and status, with its count. Each row is added to
// the Stored of its entity. Any status other than "Загрузилось" or "Обновилось" counts as failed,
// including an empty one.
QList<QPair<QString, Stored>> storedRows(const MetaObject &statusTable, quint64 journal, bool *read)
{
    QList<QPair<QString, Stored>> rows;
    const MetaField *entity = statusTable.field(LogicPlugin::text("Сущность"));
    const MetaField *status = statusTable.field(LogicPlugin::text(statusField));
    const MetaField *link = statusTable.field(LogicPlugin::text("Ссылка"));
    *read = entity && status && link;
    // A status table lacking any of the three fields gives no query at all, so the caller sees
    // read as false and an empty list.
    if (!*read) {
        qWarning().noquote() << logLinePrefix(1) << "LoadJournal: no entity, status or link field in"
                             << statusTable.alias;
        return rows;
    }
    // Counted by the database: a load of many thousand rows is not read row by row.
    QSqlQuery query;
    *read = dbUtils->execQuery(QStringLiteral("SELECT %2, %3, count(*) FROM %1 WHERE %4 = :journal GROUP BY %2, %3")
                                   .arg(StoredNames::qualified(statusTable.schema, statusTable.storedName),
                                        StoredNames::quoted(entity->storedName), StoredNames::quoted(status->storedName),
                                        StoredNames::quoted(link->storedName)),
                               {DBUtils::QueryBindValue(QStringLiteral("journal"), QVariant::fromValue<qulonglong>(journal))},
                               query);
    if (!*read) {
        qWarning().noquote() << logLinePrefix(1) << "LoadJournal: the status rows of journal" << journal
                             << "are not counted:" << dbUtils->lastError();
        return rows;
    }
    const QStringList order{LogicPlugin::text("Программа"), LogicPlugin::text("Организация"),
                            LogicPlugin::text("Контракт"), LogicPlugin::text("Этап")};
    // Keyed by place, then name, so the QMap's ascending order is the sheet order. An unknown
    // entity gets place order.size(), 4, so "Банк" and "Адрес" both follow "Этап", sorted between
    // themselves by name.
    QMap<QPair<int, QString>, Stored> byEntity;
    while (query.next()) {
        const QString name = query.value(0).toString();
        const int place = order.indexOf(name);
        Stored &counts = byEntity[qMakePair(place < 0 ? order.size() : place, name)];
        const QString outcome = query.value(1).toString();
        const int count = query.value(2).toInt();
        if (outcome == LogicPlugin::text("Загрузилось"))
            counts.loaded += count;
        else if (outcome == LogicPlugin::text("Обновилось"))
            counts.updated += count;
        else
            counts.failed += count;
    }
    for (auto it = byEntity.cbegin(); it != byEntity.cend(); ++it)
        rows << qMakePair(it.key().second, it.value());
    return rows;
}

// The lines the log of a cut journal ends with.
QString cutLines(const QList<QPair<QString, Stored>> &rows, bool counted, bool *anyStored)
{
    // An entity with no counts above zero still gets a line, just with nothing after its colon. An
    // entity with an empty name is shown as "(без сущности)".
    QStringList parts;
    *anyStored = false;
    for (const auto &row : rows) {
        QStringList counts;
        if (row.second.loaded)
            counts << LogicPlugin::text("загрузилось %1").arg(row.second.loaded);
        if (row.second.updated)
            counts << LogicPlugin::text("обновилось %1").arg(row.second.updated);
        if (row.second.failed)
            counts << LogicPlugin::text("с ошибкой %1").arg(row.second.failed);
        parts << QStringLiteral("%1: %2").arg(row.first.isEmpty() ? LogicPlugin::text("(без сущности)") : row.first,
                                              counts.join(QStringLiteral(", ")));
        *anyStored = *anyStored || row.second.loaded > 0 || row.second.updated > 0;
    }
    // Uncounted rows say the count could not be read. No rows at all says "ни одной". Otherwise
    // the lines are joined, e.g. "Организация: загрузилось 3, с ошибкой 1; Этап: обновилось 2".
    // anyStored becomes true only for a loaded or updated count; failures alone leave it false,
    // which later gives notDone.
    const QString stored = !counted ? LogicPlugin::text("сколько их, прочитать не удалось")
                           : parts.isEmpty() ? LogicPlugin::text("ни одной")
                                             : parts.join(QStringLiteral("; "));
    return LogicPlugin::text("Загрузка прервана: журнал не дописан (программу, которая вела загрузку, закрыли "
                             "принудительно, или она не смогла записать окончание журнала, например потеряв соединение "
                             "с базой данных). Записаны только строки книги, о которых говорит таблица «Загруженные "
                             "сущности»: %1. Загрузите книгу снова, чтобы записать остальные: записанные строки не "
                             "будут записаны дважды\n"
                             "Отмечено %2, когда началась следующая загрузка\n")
        .arg(stored, timeText(QDateTime::currentDateTime()));
}

// Marks one journal as cut, unless its own load wrote its end meanwhile; whether it did.
bool markOne(ObjectDataUnit *journals, const MetaObject &journalTable, const MetaObject &statusTable, quint64 id)
{
    // The journal is held from its read to its write: a load that lost its session and writes its
    // own end on the session opened again is waited for, and then its end stays.
    WriteUnit unit(dbUtils, WriteUnit::Action::Load);
    QString error;
    // Without an open unit or the hold, nothing is written and the journal stays in progress for
    // the next load to try.
    if (!unit.isOpen() || !WriteUnit::holdRecord(&journalTable, id, &error)) {
        qWarning().noquote() << logLinePrefix(1) << "LoadJournal: the journal" << id << "of a stopped load is not marked:"
                             << (unit.isOpen() ? error : unit.failure());
        return false;
    }
    const DataUnitInfo description = journals->getDataUnit();
    // The record set is narrowed to this one key. Zero items means the journal is gone or hidden
    // from this user, and it is left alone.
    if (!journals->refresh({QStringLiteral("%1.%2=%3").arg(description.tableName, description.keyFieldName).arg(id)},
                           QStringList(), FieldConstants::fieldViews)
        || journals->getDataItemsCount() != 1)
        return false;
    const ObjectDataUnit::DataItem item = journals->getObjectDataItem(0, 1);
    // A status other than in progress means the journal's own load wrote its end after markStopped
    // read it. Its end is kept and the journal is not counted as marked.
    if (item.id != id || item.values.value(LogicPlugin::text(statusField)).value.toString() != inProgress())
        return false;
    bool counted = false;
    bool anyStored = false;
    // Counted inside the held unit, after the status check, so the counts belong to the same state
    // that is about to be written.
    const QList<QPair<QString, Stored>> stored = storedRows(statusTable, id, &counted);
    const QString log =
        item.values.value(LogicPlugin::text(logField)).value.toString() + cutLines(stored, counted, &anyStored);
    // Only status and log go into the write. The journal's other fields, such as its comment, keep
    // whatever they hold.
    const ObjectOperationResult result = objectDataHelper->updateObject(
        journals->getDataPurpose(), id,
        fieldsWith(journals, {{LogicPlugin::text(statusField), anyStored ? partlyDone() : notDone()},
                              {LogicPlugin::text(logField), log}}));
    // Both the update and the commit must succeed; a failed commit is logged like a failed update.
    if (result.isSuccess() && unit.commit())
        return true;
    qWarning().noquote() << logLinePrefix(1) << "LoadJournal: the journal" << id << "of a stopped load is not marked:"
                         << result.message() << result.further() << unit.failure();
    return false;
}

} // namespace

// markStopped finds journals by comparing the stored status with this exact text. Changing it
// would leave journals stored under the old text unmarked.
QString inProgress()
{
    return LogicPlugin::text("Загрузка выполняется");
}

QString succeeded()
{
    return LogicPlugin::text("Загрузка прошла успешно");
}

QString partlyDone()
{
    return LogicPlugin::text("Загрузка выполнена частично");
}

QString notDone()
{
    return LogicPlugin::text("Загрузка не выполнена");
}

QString startLog()
{
    return LogicPlugin::text("Загрузка начата %1 на компьютере «%2» программой «%3» (процесс %4) и ещё не "
                             "закончена\n")
        .arg(timeText(QDateTime::currentDateTime()), QSysInfo::machineHostName(),
             QFileInfo(QCoreApplication::applicationFilePath()).fileName(),
             QString::number(QCoreApplication::applicationPid()));
}

QList<FieldInfo> fieldsWith(ObjectDataUnit *journals, const QVariantMap &values)
{
    QList<FieldInfo> fields;
    // Each field is a copy from the record set's list, in that list's order. Keys in values that
    // match no field alias are dropped without notice.
    for (FieldInfo field : journals->getObjectFields()) {
        if (!values.contains(field.alias))
            continue;
        field.value = values.value(field.alias);
        fields << field;
    }
    return fields;
}

int markStopped(ObjectDataUnit *journals, const MetaObject &journalTable, const MetaObject &statusTable)
{
    // The status text is placed inside quotes straight into the condition, not bound as a
    // parameter.
    const QString condition = QStringLiteral("%1.%2 = '%3'")
                                  .arg(journals->getDataUnit().tableName, LogicPlugin::text(statusField), inProgress());
    if (!journals->refresh({condition}, QStringList(), FieldConstants::fieldViews)) {
        qWarning().noquote() << logLinePrefix(1) << "LoadJournal: the journals of stopped loads are not read:"
                             << journals->lastError();
        return -1;
    }
    // The ids are gathered first because markOne refreshes the same record set to one journal,
    // which replaces the items this loop reads.
    QList<quint64> ids;
    const int count = journals->getDataItemsCount();
    for (int row = 0; row < count; ++row)
        ids << journals->getObjectDataItem(row, count).id;
    int marked = 0;
    for (quint64 id : qAsConst(ids))
        if (markOne(journals, journalTable, statusTable, id))
            ++marked;
    // Journals found finished meanwhile, or whose marking failed, are left out of the count, so it
    // can be below the number read.
    return marked;
}

} // namespace LoadJournal
