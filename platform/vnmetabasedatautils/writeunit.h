// A unit of writes stored whole or not at all: a card's save with its part-table rows and what
// the record's logics write on "POST" and "PUT" (a new contract's access rows among them), a
// procedure's new record with its access row. It holds one transaction (a savepoint inside
// another) from its start to commit(), so another connection sees none of it before the end.
// A logic that could not do its part says so with noteFailure() (a business logic's
// operationFail does); the unit then fails, and commit() rolls everything back instead. The stored
// rows a unit changes are held in it from their reading to its end (HeldRows), and a unit that
// waits for another's lock says so (setLockWaitHandler), naming what waits: a save, a deletion or
// a load (the outermost unit's action).
//
// While a unit is open, the boxes the program shows through SystemUtils wait for its end: the
// transaction is over before the user reads them, and no lock is held while she does. Questions
// cannot wait and are asked at once.
#ifndef WRITEUNIT_H
#define WRITEUNIT_H

#include <functional>

#include <QList>
#include <QMetaObject>
#include <QSet>
#include <QString>

class DBUtils;
struct MetaObject;

class WriteUnit
{
public:
    // What the user started that writes: the windows name it while a unit waits for a lock.
    enum class Action { Save, Deletion, Load };

    // Opens the unit on the process-wide dbUtils (or the one given); see isOpen().
    explicit WriteUnit(DBUtils *db = nullptr, Action action = Action::Save);
    // Rolls back what was not committed.
    ~WriteUnit();
    WriteUnit(const WriteUnit &) = delete;
    WriteUnit &operator=(const WriteUnit &) = delete;

    // False when its transaction could not begin (failure() says why): nothing may be written then.
    bool isOpen() const { return open; }
    // Whether something failed since the unit began, and the first failure's text.
    bool hasFailed() const { return !firstFailure.isEmpty(); }
    QString failure() const { return firstFailure; }
    // Commits when nothing failed. Else, or when the commit itself fails, everything is rolled
    // back and false is returned with the reason in failure().
    bool commit();
    // Undoes everything; the unit is over.
    void rollback();

    // How a record is held: for a change of its fields (as an update of other fields takes it),
    // or for its deletion (which also waits for a write under way that names it by key).
    // A record a write names by key (a link) is held as the database's own check of the link
    // holds it, so that the write waits for a deletion under way here, saying so, not inside
    // the server.
    enum class Hold { Change, Deletion, Naming };
    // Holds a stored record for the rest of the unit: another session's write of it waits until
    // the unit ends, and this waits for one under way as waitForLock waits (PostgreSQL: a row
    // lock; SQLite: the outermost unit's transaction holds the file's write lock from its
    // start). Only inside an open unit (or a transaction). True also when no such row is stored
    // (the write that follows tells); false, with the reason in error, when it cannot be held.
    // HeldRows holds several and reads them.
    static bool holdRecord(const MetaObject *table, quint64 id, QString *error = nullptr, Hold hold = Hold::Change);

    // Holds a record a write is about to name (Hold::Naming) once a transaction: a load's rows
    // naming one contract ask for it once. A part of the transaction rolled back lets go what it
    // held, and a write after it holds the record again. Nothing to do on SQLite, whose unit
    // holds the file, nor outside a transaction.
    static bool holdNamedRecord(const MetaObject *table, quint64 id, QString *error = nullptr);

    // No unit is open around this one: its owner tells the user how it ended.
    bool isOutermost() const;

    // What a unit does while another session holds what it needs (on PostgreSQL a row, HeldRows;
    // on SQLite the file, as the outermost unit begins): the handler is called with true as the
    // wait begins and then every few hundredths of a second while it lasts, so that the windows
    // say what waits (waitingAction) and stay painted, and with false once it is over. A window
    // program sets one for all its writes (the window helpers do); without one the unit waits
    // all the same, telling nobody. Returns the handler set before.
    using LockWaitHandler = std::function<void(bool waiting)>;
    static LockWaitHandler setLockWaitHandler(LockWaitHandler handler);
    // The action of the outermost unit open (or beginning) now; a save when none is.
    static Action waitingAction();
    // Begins a transaction on db (a savepoint inside one) that is not a unit of its own, such as
    // a load's batch of rows: on SQLite the outermost one waits for another program's write as
    // a unit does, told as the action.
    static bool beginTransaction(DBUtils *db, Action action);
    // How a try at a lock went: taken (or the work done), held by another session, or failed.
    enum class LockTry { Done, Busy, Failed };
    // Tries once, and while the answer is Busy again about every 50 ms, until the lock limit of
    // the settings (DBUtils::getLockTimeLimit) has passed since the first try; the handler hears
    // of the wait. The last answer.
    static LockTry waitForLock(const std::function<LockTry()> &attempt);

    // A failure of the work of the units open now; ignored outside any unit.
    static void noteFailure(const QString &what);

private:
    void end(bool committed);

    DBUtils *db = nullptr;
    Action action = Action::Save;
    bool open = false;
    bool ended = false;
    QString firstFailure;
    // The tables written while the unit was open: their windows read them again after a
    // rollback, since they may have shown rows that are not stored after all.
    QSet<quint64> touchedTables;
    QMetaObject::Connection touchWatch;
};

#endif
