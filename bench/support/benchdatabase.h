// The database of a benchmark that fills its own rows: the process-wide helpers, a new database
// with the schema alone, and the record services, made once a run; and the filling.
#ifndef BENCHDATABASE_H
#define BENCHDATABASE_H

#include <functional>

#include <QList>
#include <QVariant>

#include "demodatabase.h"

namespace BenchDatabase {

// True once the database is there; false when it cannot be made (the reason is logged under
// the benchmark's name), then and on every later call.
bool setUp(const char *benchmark, DemoDatabase::Driver driver = DemoDatabase::Driver::OfTheRun);
// Closes the database and drops one made on the test cluster.
void tearDown();

// Inserts rows 1 to `rows` into a table of s_content: values gives the bound values of row i, in
// the order of the fields named. False at the first row that is not stored (logged).
bool insertRows(const char *table, const QList<const char *> &fields, int rows,
                const std::function<QVariantList(int)> &values);

} // namespace BenchDatabase

#endif
