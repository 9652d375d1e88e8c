// The database of a benchmark that fills its own rows: the process-wide helpers, a new database
// with the schema alone (the test demo database's schema-only form: a temporary SQLite file, or
// with VN_TEST_DB=QPSQL a new database on the test cluster, scripts/pgcluster.sh, vn_pg_start)
// and the record services, made once a run; the filling; and the removal of it all at the end.
#ifndef BENCHDATABASE_H
#define BENCHDATABASE_H

#include <functional>

#include <QList>
#include <QVariant>

#include "dbutils.h"
#include "demodatabase.h"
#include "objecthelper.h"

struct sqlite3_stmt;

namespace BenchDatabase {

// True once the database is there; false when it cannot be made (the reason is logged under
// the benchmark's name), then and on every later call. The name tells the benchmarks'
// databases apart on the cluster.
bool setUp(const char *benchmark, DemoDatabase::Driver driver = DemoDatabase::Driver::OfTheRun);
// Closes the connection and removes the database (the temporary folder, or the cluster's
// database); the record services and the helpers are deleted. Call before the program ends,
// after deleting what the benchmark made on top of them.
void tearDown();
bool isPostgres();

// Inserts rows 1 to `rows` into a table of s_content: values gives the bound values of row i, in
// the order of the fields named. False at the first row that is not stored (logged).
bool insertRows(const char *table, const QList<const char *> &fields, int rows,
                const std::function<QVariantList(int)> &values);

// Organisations 1..20, contract types 1..20 and contracts 1..rows (the contracts already there
// are replaced): each names a customer, a head executor and a type, a parent (contract i/2,
// so the contracts form one deep tree), a date, a price and a work name. Every contract has an
// access row of one organisation, every tenth one of a group besides. Written by the database
// itself, so that a million rows take seconds; on PostgreSQL the tables' keys go on from there.
bool fillContracts(int rows);
// The user of the access rows above: no administrator, a member of all twenty organisations
// and of the group, so that the rules let her see every contract.
DBUtils::UserInfo reader();
// An administrator (a user of the role the system's option names): raw SQL runs for her. Made
// the first time it is asked for; false when she cannot be stored (logged).
bool connectAdministrator();

ObjectHelper::ObjectInfo table(const QString &alias);

// SQLite's own loop over a prepared statement's rows, every value of every row read: the sum of
// what it reads (numbers, and the length and first byte of each text), so that nothing is left
// unread; *rows gets their number.
qint64 stepThrough(sqlite3_stmt *statement, int *rows);

// Bytes the heap holds now (small blocks and mapped ones), for the memory a step keeps.
qint64 heapInUse();
// The largest resident size the process has had, in bytes.
qint64 peakResident();

} // namespace BenchDatabase

#endif
