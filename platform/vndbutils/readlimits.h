// The limits a read that a user or a stored text decides runs under: raw SQL, a report's data
// sets, a translated meta-query. How long its statement may run and how many bytes its rows may
// bring back, from the settings ([Database] of the client's settings file, read by the report
// runner too), and the reasons a stopped read is told with, in Russian.
#ifndef READLIMITS_H
#define READLIMITS_H

#include <QList>
#include <QString>
#include <QVariant>
#include <QVector>

#include <functional>

class QSqlQuery;

struct ReadLimits
{
    // RawReadTimeLimit, seconds: a raw SQL text and each data set of a print.
    int rawTimeMs = 60000;
    // QueryTimeLimit, seconds: a translated meta-query.
    int queryTimeMs = 300000;
    // ReadByteLimit, megabytes: the values of all the rows one read brings back.
    qint64 bytes = 256LL * 1024 * 1024;

    // The limits the settings give, each at its default where the settings name none or a value
    // that is no positive number.
    static ReadLimits fromSettings();

    // What a value of a row takes: the bytes of a blob or of a text as held (two a character), 8
    // for anything else.
    static qint64 sizeOf(const QVariant &value);

    // Why a read was stopped.
    static QString timeExceeded(int ms);
    static QString bytesExceeded(qint64 bytes);

    // How one read ended.
    struct Ending {
        bool ok = true;
        // Stopped at the time limit or the byte bound; why says which.
        bool pastLimit = false;
        // Not ok: why, in Russian past a limit or where the server refused (its refusals as
        // ConnectionState::serverRefusalText words them), else the database's reason as
        // RawSql::databaseReason tells it (PostgreSQL's in Russian, by its SQLSTATE).
        QString why;
        // The database's code of its error, when it gave one (PostgreSQL's SQLSTATE).
        QString nativeCode;
    };
    // Whether a row, with the rows before it, stays within the bound.
    using Weigh = std::function<bool(const QVector<QVariant> &row)>;
    // Runs the read's statement on the query: false when it failed, with why in *error, in the
    // user's words (left empty, the query's own error and its code tell it).
    using Start = std::function<bool(QString *error)>;
    // Brings in the rows of the started query, each weighed as it comes; false when a row was
    // past the bound (weigh said no) or the rows stopped on an error.
    using Fetch = std::function<bool(QSqlQuery &query, const Weigh &weigh)>;
    // The one way a read runs within its limits and says why it stopped, for the client's raw
    // texts and meta-queries and the report runner's data sets alike. The time limit itself is
    // the caller's to set on its connection (the statement's timeout, SQLite's progress handler)
    // before it calls; the time counts from here. start runs the statement; fetch then brings its
    // rows in, or without one the query keeps them all (it is made to, a forward-only query
    // included), each weighed as it comes, and is left before the first. A read that
    // failed is told by what stopped it: the byte bound when its rows went past it (weighed here,
    // or the server's or SQLite's own stop at the bound), else the time limit when the read ran
    // for all of it, else the database's reason.
    Ending runWithin(int timeMs, QSqlQuery &query, const Start &start, const Fetch &fetch = Fetch()) const;

    // PostgreSQL hands every row to its client whole, so that a row far past the bound would be
    // held before it could be weighed. So on PostgreSQL the server weighs each row as well, as
    // the client does (FetchedRows), and stops the read with an error (see isServerBoundError)
    // at a row that alone passes the bound, before that row is sent.
    //
    // What a column's values weigh: 8 bytes for a type whose text is short and bounded (numbers
    // of a fixed width, truth values, dates, times, UUIDs), the length of the stored text for
    // text types (which the server knows without reading the value), the length of the text
    // sent for every other type (bytes in the escape form Qt's driver asks for).
    enum class Weight { Fixed, Length, AsText };
    static Weight weightOfType(unsigned postgresType);
    struct Column {
        QString name;
        Weight weight = Weight::AsText;
    };
    // The statement (one read, as RawSql::checkRead gives it) with the server's weighing of its
    // rows, for the columns its result has. The rows keep their order and types; the columns are
    // named vn_c1, vn_c2 … (short names the client library copies with every row), and the
    // caller knows them by the names the statement's own description gives.
    static QString guardedOnServer(const QString &statement, const QList<Column> &columns, qint64 bytes);
    // Whether a read's error is a stop at the bound: the server's, or the client's own as it
    // weighed the rows (stoppedAtBound).
    static bool isServerBoundError(const QString &error);
    // The error of a read the client stopped at the bound as it weighed the rows.
    static QString stoppedAtBound();
};

#endif
