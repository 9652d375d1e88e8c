// The one way a raw SQL text runs as a read, for the client's native texts and the report
// runner's data sets alike, on the connection given:
// - the text is decided first by RawSql::checkRead, with the tables it may read (and, for a user
//   who is no administrator, the secret columns it may not);
// - PostgreSQL (Qt's driver, on its client-library connection): in a read-only transaction of its
//   own, or a read-only savepoint within the caller's, ended before the rows are handed out, with
//   the statement's time limit, the search path the text was decided by and the server-side
//   bounds a role may set (work memory) set with it in one statement. The server parses the text
//   as one prepared statement (its extended protocol takes no second command in it); the
//   statement then runs by name within the byte bound, its bound values as its parameters, and
//   its rows come one by one as the server makes them, each weighed as it comes, into rows the
//   process holds past the transaction (FetchedRows). The text never passes a driver's rewriting
//   of placeholders ("?", ":name"), so it runs as the check read it.
// - SQLite (Qt's driver, through SQLite's own calls on its connection): compiled under the
//   authorizer (SqliteReadGuard, the secret columns among what it refuses), which stays set while
//   it runs, within the read's limits (SqliteReadLimits), the connection query-only meanwhile; a
//   statement SQLite compiled to read a secret column all the same (sqliteReadsSecret: a join's
//   USING or NATURAL columns, whatever the text calls the table) is refused, and one that would
//   still write. Its rows are stepped through and weighed from SQLite's sizes before they are
//   copied (SqliteFetchedRows), so no value the driver would make past the bound is made.
// - A connection of another driver is refused: nothing would keep it to a read.
// The text is trimmed of the blanks around it first: every program counts the position of a
// refusal from its first character. Whatever stopped it is told in Russian, in the same words in
// every program: the check's reason, the byte bound or time limit (ReadLimits::runWithin), the
// database's reason (RawSql::databaseReason).
#ifndef RAWREAD_H
#define RAWREAD_H

#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

#include "dbutils.h"
#include "rawsql.h"
#include "readlimits.h"

class RawRead
{
public:
    struct Request {
        QString sql;
        // Values of the ":name" marks of the text.
        QList<DBUtils::QueryBindValue> binds;
        // What it may read; with the secret columns of a user who is no administrator.
        RawSql::Tables tables;
        // Checked and prepared (compiled), not run.
        bool planOnly = false;
    };
    struct Outcome : ReadLimits::Ending {
        // Refused before it ran: by the check, the authorizer or a secret column read; why
        // says what.
        bool refused = false;
    };

    // Runs the read on db within the limits: its rows kept in query (not forward-only, before its
    // first row; on PostgreSQL query is made a query over FetchedRows) when fetch is empty, else
    // handed to fetch.
    static Outcome run(QSqlDatabase db, const Request &request, const ReadLimits &limits, QSqlQuery &query,
                       const ReadLimits::Fetch &fetch = ReadLimits::Fetch());

    // PostgreSQL: the ":name" marks of the bound values become the server's "$1", "$2" … in the
    // order they first appear; *values receives the values in that order. A mark without a value
    // stays as it is (and the parser refuses it).
    static QString numberedMarks(const QString &statement, const QList<DBUtils::QueryBindValue> &binds,
                                 QList<QVariant> *values);
};

#endif
