// A unit of writes stored whole or not at all: a card's save with its part-table rows and what
// the record's logics write on "POST" and "PUT" (a new contract's access rows among them), a
// procedure's new record with its access row. It holds one transaction (a savepoint inside
// another) from its start to commit(), so another connection sees none of it before the end.
// A logic that could not do its part says so with noteFailure() (a business logic's
// operationFail does); the unit then fails, and commit() rolls everything back instead.
//
// While a unit is open, the boxes the program shows through SystemUtils wait for its end: the
// transaction is over before the user reads them, and no lock is held while she does. Questions
// cannot wait and are asked at once.
#ifndef WRITEUNIT_H
#define WRITEUNIT_H

#include <QList>
#include <QMetaObject>
#include <QSet>
#include <QString>

class DBUtils;
class MetaObject;

class WriteUnit
{
public:
    // Opens the unit on the process-wide dbUtils (or the one given); see isOpen().
    explicit WriteUnit(DBUtils *db = nullptr);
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

    // Holds a stored record for the rest of the unit: another session's write of it waits until
    // the unit ends, and this waits for one under way (PostgreSQL: a row lock; SQLite: the
    // file's write lock). Call it first in the unit. True also when no such row is stored (the
    // write that follows tells); false, with the reason in error, when it cannot be held.
    static bool holdRecord(const MetaObject *table, quint64 id, QString *error = nullptr);

    // A failure of the work of the units open now; ignored outside any unit.
    static void noteFailure(const QString &what);

private:
    void end(bool committed);

    DBUtils *db = nullptr;
    bool open = false;
    bool ended = false;
    QString firstFailure;
    // The tables written while the unit was open: their windows read them again after a
    // rollback, since they may have shown rows that are not stored after all.
    QSet<quint64> touchedTables;
    QMetaObject::Connection touchWatch;
};

#endif
