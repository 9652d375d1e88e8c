// Statements of the process's connection prepared once per text and kept for reuse: a record
// set's SELECT or a table's INSERT is parsed (SQLite) or prepared on the server (PostgreSQL)
// once, not for every record. On PostgreSQL a run goes through the client library on the
// driver's own connection (one connection, one transaction state) and its rows are read from
// the server's answer in place, typed as Qt's driver types them.
#ifndef PREPAREDSTATEMENTS_H
#define PREPAREDSTATEMENTS_H

#include <functional>

#include <QDate>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QVector>

class QSqlDriver;
struct sqlite3_stmt;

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

// PostgreSQL: whether a statement kept prepared failed by that SQLSTATE for being kept, where the
// same text prepared now may run: the session no longer knows its name (26000), the schema
// changed its result's columns (0A000), or, analysed again after the schema changed with the types
// its parameters were given when it was prepared, it met a column of another type now (no
// operator for the types, a type mismatch: class 42). Such a run failed before it began.
bool keptStale(const QString &state);

// The reason a statement of the process's connection failed, as the user is told it:
// ConnectionState's, which decides it for every path.
QString failureText(const QString &error, const QString &state = QString());
// Steps a query that ran through its rows, each handed to readRow, which stops the read by
// returning false. False, with failureText's reason in *error, when the rows stopped before
// their end: PostgreSQL sends a forward-only query's rows while they are read, and a session
// lost meanwhile ends them early as if they were all.
bool readAll(QSqlQuery &query, const std::function<bool()> &readRow, QString *error);

// What a run gives besides its rows.
struct RunResult {
    qlonglong lastInsertId = 0;  // the key SQLite gave the row inserted last (SQLite only)
    int rowsAffected = -1;
    QString error;               // empty when the run succeeded
    // PostgreSQL: the statement failed because a lock (a row's or a whole table's) was not
    // granted within the wait allowed; the error then names what held it, or is busyText.
    bool lockNotGranted = false;
};

// A column of the current row, typed as the driver types it (integers as qlonglong, NULL as a
// null string).
using ColumnValue = std::function<QVariant(int)>;

// The kept statement of that text taken, run with the values bound in order (as the driver
// binds them), each row handed to readRow (which may be empty), and given back. The connection's
// state is asked first (ConnectionState::beforeStatement): a statement of a transaction whose
// session was lost is refused, a connection closed or lost is opened again. On SQLite the
// statement runs through SQLite's own calls, without the driver's work on every run; on
// PostgreSQL through the client library, each row handed on as the server sends it, so that
// readRow runs no statement of its own there (one that tries fails, and so does this run).
// False, with the reason in result->error, when it could not be prepared or its run failed; rows
// handed on before a failure are then of no use.
bool execute(const QString &statement, const QVector<QVariant> &values,
             const std::function<void(const ColumnValue &)> &readRow = nullptr, RunResult *result = nullptr);

// PostgreSQL, outside a transaction: as execute, opening (openingStatements statements, each
// ended by "; ") sent ahead of the statement in the same round trip, to begin the transaction the
// caller reads in next (BEGIN and its settings). *opened when they and the statement all ran and
// that transaction is open: the caller then ends it. When any of them failed, what they began is
// rolled back, and the statement's run is as execute's. Elsewhere it is execute, *opened false.
bool executeOpening(const QString &opening, int openingStatements, const QString &statement,
                    const QVector<QVariant> &values, const std::function<void(const ColumnValue &)> &readRow,
                    bool *opened, RunResult *result = nullptr);

// The current row of a run, read column by column without a QVariant made for each: for
// readers that keep many rows. On SQLite a column's kind is its storage class there. On
// PostgreSQL whole numbers are Integer, other numbers Real, texts (and dates in their plain
// form, yyyy-MM-dd) Text, a timestamp Time, every other value Other, read with value(); NULL
// is Null, and so is a value the driver reads as NULL (a date or number it cannot read).
class Row
{
public:
    // Time: a timestamp's ISO text as the server wrote it (text() gives it), read as the
    // driver reads it when asked; a text that names no valid local time reads as NULL then.
    enum Kind { Null, Integer, Real, Text, Time, Other };
    virtual ~Row() = default;
    virtual Kind kind(int column) const = 0;
    virtual qint64 integer(int column) const = 0;
    virtual double real(int column) const = 0;
    // The UTF-8 bytes of a Text or Time column and their number, valid until the next row.
    virtual const char *text(int column, int *size) const = 0;
    // The column as ColumnValue gives it.
    virtual QVariant value(int column) const = 0;
};

// A date written yyyy-MM-dd at the start of a text, as QDate::fromString(text.left(10),
// Qt::ISODate) reads it, the plain form without a QString made first; *plain, when asked, tells
// whether the text is that form and nothing else. How both databases' date texts are read.
QDate isoDate(const char *text, int size, bool *plain = nullptr);

// A text of UTF-8 bytes as QString::fromUtf8 reads it, made without Qt's work on every
// character past ASCII where the text has none past the first plane (Cyrillic, Greek, the
// typographer's dashes and quotes): how a text the server wrote is read.
QString utf8Text(const char *text, int size);
// PostgreSQL: a value as Qt's driver reads it, by the server's type number: the text the server
// wrote (ending with a zero byte after its size in bytes), or NULL for a null text; the type and
// the NULL as the driver makes them.
QVariant postgresValue(unsigned type, const char *text, int size);
// The type of value Qt's driver makes of that server type.
QVariant::Type postgresVariantType(unsigned type);
// PostgreSQL: "EXECUTE name (values)" with the values written as Qt's driver writes them for its
// own prepared statements, so that the server reads them as it would from the driver.
QString executeText(const QSqlDriver *driver, const QString &name, const QVector<QVariant> &values);
// The text with each "?" outside quotes numbered as PostgreSQL numbers parameters ($1, $2 ...).
QString numberedParameters(const QString &statement);
// PostgreSQL: the values as the texts of a prepared statement's parameters of those types (a
// null text for NULL), which the server reads as it reads the values executeText writes: a
// quoted one by its text, a number or truth value where the parameter's type reads its text as
// that value. False when one of them cannot go so (a time with its zone, which the driver writes
// as a value of a type of its own, or a number for a parameter of another type): executeText is
// the way then.
bool parameterTexts(const QSqlDriver *driver, const QVector<QVariant> &values, const QVector<unsigned> &types,
                    QVector<QByteArray> *texts);

// SQLite: the value bound to the statement's parameter of that number as Qt's driver binds it,
// so that a run finds and stores what it would there; SQLite's result code.
int bindSqliteValue(sqlite3_stmt *statement, int index, const QVariant &value);

// As execute, each row handed to readRow as a Row.
bool executeRows(const QString &statement, const QVector<QVariant> &values,
                 const std::function<void(const Row &)> &readRow, RunResult *result = nullptr);

// As execute, for a write that must undo only itself when it fails. PostgreSQL aborts the
// whole transaction on a failed statement, so inside one the write runs in a savepoint of its
// own: the savepoint, the write and the savepoint's release go to the server together. Elsewhere
// it is execute.
bool executeAlone(const QString &statement, const QVector<QVariant> &values,
                  const std::function<void(const ColumnValue &)> &readRow = nullptr, RunResult *result = nullptr);

} // namespace PreparedStatements

#endif
