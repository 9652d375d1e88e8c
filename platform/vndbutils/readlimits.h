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

class QSqlDatabase;
class QSqlQuery;
class QSqlRecord;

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
    // Runs the read's statement on the query: false when it failed, with why in *error (left
    // empty, the query's own error tells it).
    using Start = std::function<bool(QString *error)>;
    // Brings in the rows of the started query, each weighed as it comes; false when a row was
    // past the bound (weigh said no) or the rows stopped on an error.
    using Fetch = std::function<bool(QSqlQuery &query, const Weigh &weigh)>;
    // The one way a read runs within its limits and says why it stopped, for the client's raw
    // texts and meta-queries and the report runner's data sets alike. The time limit itself is
    // the caller's to set on its connection (the statement's timeout, SQLite's progress handler)
    // before it calls; the time counts from here. start runs the statement; fetch then brings its
    // rows in, or without one the query keeps them all (it is made to, a forward-only query
    // included) and is left before the first (PostgreSQL's rows are weighed in its result, which
    // holds them all already). A read that
    // failed is told by what stopped it: the byte bound when its rows went past it (weighed here,
    // or the server's or SQLite's own stop at the bound), else the time limit when the read ran
    // for all of it, else the database's reason.
    Ending runWithin(int timeMs, QSqlQuery &query, const Start &start, const Fetch &fetch = Fetch()) const;

    // PostgreSQL hands every row to its client whole, and a driver that reads the whole result
    // before handing out its first row (Qt's, psqlODBC's) would hold all of a read before it could
    // be weighed. So on PostgreSQL the server weighs the rows: the read's text goes inside one
    // that sums the lengths of its values as the rows are made and stops with an error (see
    // isServerBoundError) at the first row that takes the sum past the bound, before that row is
    // sent. The rows keep their order, names and types.
    //
    // What a column's values weigh there: 8 bytes for a type whose text is short and bounded
    // (numbers of a fixed width, truth values, dates, times, UUIDs), the length of the stored
    // text or bytes for text and byte types (which the server knows without reading the value),
    // the length of the text sent for every other type.
    enum class Weight { Fixed, Length, Binary, AsText };
    static Weight weightOfType(unsigned postgresType);
    struct Column {
        QString name;
        Weight weight = Weight::AsText;
    };
    // The columns a described result has (a record of Qt's PostgreSQL driver names each type;
    // any other driver is weighed by the kind of value it gives).
    static QList<Column> columnsOf(const QSqlRecord &record, bool postgresDriver);
    // The statement (one read, as RawSql::checkRead gives it) within the bound, for the columns
    // its result has.
    static QString boundOnServer(const QString &statement, const QList<Column> &columns, qint64 bytes);
    // A text that, run with the statement's bound values, describes its result without making a
    // row of it.
    static QString describing(const QString &statement);
    // Rewrites *statement to keep the bound, its result described on db with the bound values
    // given in order; false with *error when the description failed.
    static bool boundOnServer(QSqlDatabase db, QString *statement, const QList<QVariant> &binds, qint64 bytes,
                              QString *error);
    // Whether a read's error is the server's stop at the bound.
    static bool isServerBoundError(const QString &error);
};

#endif
