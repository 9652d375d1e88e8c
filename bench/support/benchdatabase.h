// The database of a benchmark program: a temporary SQLite file, or with VN_TEST_DB=QPSQL a new
// database on the test cluster (scripts/pgcluster.sh, vn_pg_start); the process-wide helpers of
// the lower tiers, the schema, and the benchmark's rows. close() takes everything away again:
// the temporary folder, or the cluster's database.
#ifndef BENCHDATABASE_H
#define BENCHDATABASE_H

#include <QString>

#include "dbutils.h"
#include "objecthelper.h"

namespace BenchDatabase {

// Creates the helpers, the database and its schema once; later calls only say whether that
// worked. The name tells the benchmark's databases apart on the cluster.
bool open(const QString &name);
// Closes the connection and removes the database: the temporary folder or the cluster's one.
// Call before the program ends; the helpers are deleted.
void close();
bool isPostgres();

// Organisations 1..20, contract types 1..20 and contracts 1..rows (the rows already there
// are replaced): each names a customer, a head executor and a type, a parent (contract i/2,
// so the contracts form one deep tree), a date, a price and a work name. Every contract has an
// access row of one organisation, every tenth one of a group besides. Written by the database
// itself, so that a million rows take seconds.
bool fillContracts(int rows);
// The user of the access rows above: no administrator, a member of all twenty organisations
// and of the group, so that the rules let her see every contract.
DBUtils::UserInfo reader();

ObjectHelper::ObjectInfo table(const QString &alias);

// Bytes the heap holds now (small blocks and mapped ones), for the memory a step keeps.
qint64 heapInUse();
// The largest resident size the process has had, in bytes.
qint64 peakResident();

} // namespace BenchDatabase

#endif
