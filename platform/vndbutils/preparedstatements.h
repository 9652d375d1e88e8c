// Statements of the process's connection prepared once per text and kept for reuse: a record
// set's SELECT or a table's INSERT is parsed (SQLite) or prepared on the server (PostgreSQL)
// once, not for every record.
#ifndef PREPAREDSTATEMENTS_H
#define PREPAREDSTATEMENTS_H

#include <QSqlQuery>
#include <QString>

namespace PreparedStatements {

// The prepared statement of that text, forward-only: the kept one, or one prepared now when
// none is kept or another holder has it. False, with the reason in query.lastError(), when it
// cannot be prepared.
bool take(const QString &statement, QSqlQuery &query);
// Keeps a statement taken for that text for the next taker, its rows let go. A statement whose
// last run failed is dropped instead.
void giveBack(const QString &statement, QSqlQuery &query);
// Drops every kept statement; the connection's closing does it.
void clear();

} // namespace PreparedStatements

#endif
