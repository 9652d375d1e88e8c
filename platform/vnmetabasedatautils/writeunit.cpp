#include "writeunit.h"

#include <QDebug>

#include "dbutils.h"
#include "messagesink.h"
#include "metaobject.h"
#include "preparedstatements.h"
#include "storednames.h"
#include "systemutils.h"
#include "tablechangenotifier.h"

namespace {

// The units open now, the innermost last (main thread only, like every write).
QList<WriteUnit *> &openUnits()
{
    static QList<WriteUnit *> units;
    return units;
}

} // namespace

// Holds the boxes shown while the outermost unit is open and shows them once it has ended.
class WriteUnitMessages : public MessageSink
{
public:
    WriteUnitMessages() : previous(SystemUtils::setMessageSink(this)) {}
    ~WriteUnitMessages() override
    {
        if (SystemUtils::messageSink() == this)
            SystemUtils::setMessageSink(previous);
    }

    void showMessage(Kind kind, const QString &message, const QString &hint, const QString &detail,
                     const QString &caption) override
    {
        held << Held{kind, message, hint, detail, caption};
    }
    // An answer is wanted now: the question goes where the boxes went before the unit.
    int showQuestion(const QString &question, const QStringList &answers) override
    {
        MessageSink *self = SystemUtils::setMessageSink(previous);
        const int answer = systemUtils ? systemUtils->showQuestion(question, answers) : 0;
        SystemUtils::setMessageSink(self);
        return answer;
    }

    // Puts the former sink back and shows what waited, in order.
    void release()
    {
        if (SystemUtils::messageSink() == this)
            SystemUtils::setMessageSink(previous);
        const QList<Held> waiting = held;
        held.clear();
        for (const Held &h : waiting) {
            if (!systemUtils) {
                qWarning().noquote() << logLinePrefix(1) << "WriteUnit: a box not shown:" << h.message << h.hint;
                continue;
            }
            if (h.kind == Error)
                systemUtils->showErrorMessage(h.message, h.hint, h.detail, h.caption, true);
            else
                systemUtils->showInfoMessage(h.message, h.hint, h.detail, h.caption);
        }
    }

    static WriteUnitMessages *instance;

private:
    struct Held {
        Kind kind;
        QString message, hint, detail, caption;
    };
    MessageSink *previous = nullptr;
    QList<Held> held;
};

WriteUnitMessages *WriteUnitMessages::instance = nullptr;

WriteUnit::WriteUnit(DBUtils *database) : db(database ? database : dbUtils)
{
    if (!db) {
        firstFailure = QStringLiteral("Нет соединения с базой данных");
        ended = true;
        return;
    }
    if (!db->beginTransaction()) {
        firstFailure = db->lastError().isEmpty() ? QStringLiteral("Транзакция не начата") : db->lastError();
        ended = true;
        return;
    }
    open = true;
    if (openUnits().isEmpty() && !WriteUnitMessages::instance)
        WriteUnitMessages::instance = new WriteUnitMessages();
    openUnits() << this;
    touchWatch = QObject::connect(TableChangeNotifier::instance(), &TableChangeNotifier::tableChanged,
                                  [this](quint64 table) { touchedTables.insert(table); });
}

WriteUnit::~WriteUnit()
{
    if (!ended)
        rollback();
}

bool WriteUnit::commit()
{
    if (ended)
        return false;
    if (hasFailed()) {
        qWarning().noquote() << logLinePrefix(1) << "WriteUnit: rolled back:" << firstFailure;
        rollback();
        return false;
    }
    if (!db->commitTransaction()) {
        firstFailure = db->lastError().isEmpty() ? QStringLiteral("Транзакция не завершена") : db->lastError();
        qWarning().noquote() << logLinePrefix(1) << "WriteUnit: not committed:" << firstFailure;
        // An outer transaction stays open: its part is undone as a rollback would undo it.
        end(false);
        return false;
    }
    end(true);
    return true;
}

void WriteUnit::rollback()
{
    if (ended)
        return;
    db->rollbackTransaction();
    end(false);
}

void WriteUnit::end(bool committed)
{
    ended = true;
    QObject::disconnect(touchWatch);
    openUnits().removeAll(this);
    // The windows of this process read the rows of the unit while it was open; undone, they
    // read their tables again.
    if (!committed)
        for (quint64 table : qAsConst(touchedTables))
            TableChangeNotifier::instance()->notify(table);
    for (WriteUnit *outer : qAsConst(openUnits()))
        outer->touchedTables.unite(touchedTables);
    if (openUnits().isEmpty() && WriteUnitMessages::instance) {
        WriteUnitMessages *messages = WriteUnitMessages::instance;
        WriteUnitMessages::instance = nullptr;
        messages->release();
        delete messages;
    }
}

bool WriteUnit::holdRecord(const MetaObject *table, quint64 id, QString *error)
{
    const MetaField *key = table ? table->field(table->keyField()) : nullptr;
    if (!key || !dbUtils) {
        if (error)
            *error = QStringLiteral("Нет таблицы записи");
        return false;
    }
    const QString tableSql = StoredNames::qualified(table->schema, table->storedName);
    const QString keySql = StoredNames::quoted(key->storedName);
    // PostgreSQL locks the row as an update of it would (other keys' rows that link to it may
    // still be written); SQLite has one writer per file, and a write makes this connection it.
    const QString sql = dbUtils->isSqlite()
        ? QStringLiteral("UPDATE %1 SET %2 = %2 WHERE %2 = ?").arg(tableSql, keySql)
        : QStringLiteral("SELECT %2 FROM %1 WHERE %2 = ? FOR NO KEY UPDATE").arg(tableSql, keySql);
    PreparedStatements::RunResult run;
    if (PreparedStatements::execute(sql, {QVariant(qlonglong(id))}, nullptr, &run))
        return true;
    qWarning().noquote() << logLinePrefix(1) << "WriteUnit: record" << id << "of" << table->alias << "not held:" << run.error;
    if (error)
        *error = run.error;
    return false;
}

void WriteUnit::noteFailure(const QString &what)
{
    const QString text = what.trimmed().isEmpty() ? QStringLiteral("Ошибка записи") : what.trimmed();
    for (WriteUnit *unit : qAsConst(openUnits()))
        if (unit->firstFailure.isEmpty())
            unit->firstFailure = text;
}
