#include "writeunit.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QPair>
#include <QThread>

#include "connectionstate.h"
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

WriteUnit::LockWaitHandler &lockWaitHandler()
{
    static WriteUnit::LockWaitHandler handler;
    return handler;
}

// What waits while no unit is open yet: the one beginning, or a batch beginning on its own.
WriteUnit::Action &beginningAction()
{
    static WriteUnit::Action action = WriteUnit::Action::Save;
    return action;
}

// How long a unit pauses between tries while another session holds a lock it needs (ms).
const int lockTryPause = 50;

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

WriteUnit::WriteUnit(DBUtils *database, Action action) : db(database ? database : dbUtils), action(action)
{
    if (!db) {
        firstFailure = QStringLiteral("Нет соединения с базой данных");
        ended = true;
        return;
    }
    if (!beginTransaction(db, action)) {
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

bool WriteUnit::beginTransaction(DBUtils *db, Action action)
{
    if (!db->isSqlite() || db->haveTransaction() || !lockWaitHandler())
        return db->beginTransaction();
    // SQLite waits for another program's write inside the call that begins, where no window is
    // painted: the write lock is asked for without waiting, and again while the other holds it.
    auto setBusyTimeout = [](int milliseconds) {
        PreparedStatements::execute(QStringLiteral("PRAGMA busy_timeout=%1").arg(milliseconds), {});
    };
    setBusyTimeout(0);
    const Action before = beginningAction();
    beginningAction() = action;
    const LockTry begun = waitForLock([db] {
        if (db->beginTransaction())
            return LockTry::Done;
        return db->lastError() == ConnectionState::busyText() ? LockTry::Busy : LockTry::Failed;
    });
    beginningAction() = before;
    setBusyTimeout(db->getLockTimeLimit() * 1000);
    return begun == LockTry::Done;
}

WriteUnit::Action WriteUnit::waitingAction()
{
    return openUnits().isEmpty() ? beginningAction() : openUnits().first()->action;
}

bool WriteUnit::isOutermost() const
{
    return open && !ended && !openUnits().isEmpty() && openUnits().first() == this;
}

WriteUnit::LockWaitHandler WriteUnit::setLockWaitHandler(LockWaitHandler handler)
{
    LockWaitHandler before = std::move(lockWaitHandler());
    lockWaitHandler() = std::move(handler);
    return before;
}

WriteUnit::LockTry WriteUnit::waitForLock(const std::function<LockTry()> &attempt)
{
    LockTry answer = attempt();
    if (answer != LockTry::Busy)
        return answer;
    const LockWaitHandler handler = lockWaitHandler();
    const qint64 limit = qint64(dbUtils ? dbUtils->getLockTimeLimit() : 10) * 1000;
    QElapsedTimer waited;
    waited.start();
    while (answer == LockTry::Busy && waited.elapsed() < limit) {
        if (handler)
            handler(true);
        QThread::msleep(ulong(qBound<qint64>(1, limit - waited.elapsed(), lockTryPause)));
        answer = attempt();
    }
    if (handler)
        handler(false);
    return answer;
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

bool WriteUnit::holdRecord(const MetaObject *table, quint64 id, QString *error, Hold hold)
{
    const MetaField *key = table ? table->field(table->keyField()) : nullptr;
    QString failure;
    if (!key || !dbUtils)
        failure = QStringLiteral("Нет таблицы записи");
    else if (!dbUtils->haveTransaction())
        // A row held outside a transaction is let go at once: nothing would keep it.
        failure = QStringLiteral("Запись не удержана: изменения не начаты");
    if (failure.isEmpty() && !dbUtils->isSqlite()) {
        // Never waiting inside the server: the unit waits between tries instead, and says so. A
        // deletion takes the lock a delete takes, which also waits for a write naming the record.
        const QString sql = QStringLiteral("SELECT %2 FROM %1 WHERE %2 = ? FOR %3 NOWAIT")
                                .arg(StoredNames::qualified(table->schema, table->storedName),
                                     StoredNames::quoted(key->storedName),
                                     hold == Hold::Deletion ? QStringLiteral("UPDATE")
                                     : hold == Hold::Naming ? QStringLiteral("KEY SHARE")
                                                            : QStringLiteral("NO KEY UPDATE"));
        PreparedStatements::RunResult run;
        const LockTry held = waitForLock([&] {
            run = PreparedStatements::RunResult();
            if (PreparedStatements::executeAlone(sql, {QVariant(qlonglong(id))}, nullptr, &run))
                return LockTry::Done;
            return run.error == ConnectionState::busyText() ? LockTry::Busy : LockTry::Failed;
        });
        if (held != LockTry::Done)
            failure = run.error;
    }
    if (failure.isEmpty())
        return true;
    qWarning().noquote() << logLinePrefix(1) << "WriteUnit: record" << id << "of" << (table ? table->alias : QString())
                         << "not held:" << failure;
    if (error)
        *error = failure;
    return false;
}

bool WriteUnit::holdNamedRecord(const MetaObject *table, quint64 id, QString *error)
{
    if (!table || !dbUtils || dbUtils->isSqlite() || !dbUtils->haveTransaction())
        return true;
    // The transaction keeps the lock until its end, unless the part that took it is rolled back.
    if (dbUtils->rowHeld(table->id, id))
        return true;
    if (!holdRecord(table, id, error, Hold::Naming))
        return false;
    dbUtils->noteRowHeld(table->id, id);
    return true;
}

void WriteUnit::noteFailure(const QString &what)
{
    const QString text = what.trimmed().isEmpty() ? QStringLiteral("Ошибка записи") : what.trimmed();
    for (WriteUnit *unit : qAsConst(openUnits()))
        if (unit->firstFailure.isEmpty())
            unit->firstFailure = text;
}
