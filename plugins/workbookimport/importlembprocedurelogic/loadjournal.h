// The load journal's overall states and the journals of loads that stopped before their end.
//
// A load begins its journal "in progress" («Загрузка выполняется», with when, where and which
// program in its log) and writes its end (status, comment, log) last. A load killed outright, or
// one whose database was gone for good when it came to write that end, leaves the journal in
// progress. Only a load that holds the lock of loads writes a journal's end, and that lock goes
// with its process or session: so once the next load holds it, in whatever program, a journal
// still in progress is one whose load stopped. That load marks it as cut, with the rows its status
// rows say were stored (they are committed together with the rows they tell of).
#ifndef LOADJOURNAL_H
#define LOADJOURNAL_H

#include <QList>
#include <QString>
#include <QVariantMap>

#include "fieldinfo.h"

class ObjectDataUnit;
struct MetaObject;

namespace LoadJournal {

// The overall statuses of a journal.
QString inProgress();
QString succeeded();
QString partlyDone();
QString notDone();

// The log of a journal while its load runs: when it began, on which computer, in which program.
QString startLog();

// The fields of the journal's record set that the values name, each with its value: only those,
// since a field in a write's list without a value would be cleared.
QList<FieldInfo> fieldsWith(ObjectDataUnit *journals, const QVariantMap &values);

// With the lock of loads held: marks as cut every journal the user sees that is still in
// progress. journals is a record set of the journal table; statusTable is its part table of
// status rows. How many were marked; -1 when the journals could not be read (journals'
// lastError() says why).
int markStopped(ObjectDataUnit *journals, const MetaObject &journalTable, const MetaObject &statusTable);

} // namespace LoadJournal

#endif
