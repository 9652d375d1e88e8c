// The rows of a PostgreSQL read that the client holds for its caller once the read's transaction
// has ended. The statement runs through the client library on the connection of Qt's driver, and
// its rows come one by one as the server sends them (single-row mode): each is weighed against
// the read's byte bound as it comes and kept, as the server wrote it, in one block. A read past
// the bound is stopped at the first row that passes it (the statement cancelled), so the process
// never holds much more than the bound. The caller reads the rows through a QSqlQuery over this
// result as it would from Qt's driver: the same columns, types and NULLs, in their order, as often
// as it likes; each value is made when it is asked for.
#ifndef FETCHEDROWS_H
#define FETCHEDROWS_H

#include <QList>
#include <QSqlError>
#include <QSqlRecord>
#include <QSqlResult>
#include <QString>
#include <QVector>

#include <memory>
#include <vector>

#include "keptrows.h"
#include "readlimits.h"

class QSqlDatabase;
struct pg_conn;
struct pg_result;

class FetchedRows final : public KeptRows
{
public:
    // Rows of a read on db's connection (Qt's PostgreSQL driver).
    explicit FetchedRows(const QSqlDatabase &db);
    // The client library's connection of db; null for a database of another driver.
    static pg_conn *connectionOf(const QSqlDatabase &db);
    ~FetchedRows() override;

    // Prepares the text on the server under that name as one statement (PQprepare: the
    // extended protocol takes no second command in it), with that many values numbered $1, $2 …
    // Unless bound is negative, its result is described and the statement prepared again under
    // the name within the bound for its columns (ReadLimits::guardedOnServer); they are weighed
    // so here too. False with the server's error and SQLSTATE in lastError(); prepared() tells
    // whether the server holds the name now, to be let go once the read's transaction ended.
    bool prepareWithin(const QByteArray &name, const QString &text, int values, qint64 bound);
    bool prepared() const { return m_prepared; }
    // What prepareWithin learnt of its statement: the columns the bound weighs, by the names of
    // the statement's own description, and the types of its parameters. A caller that keeps the
    // statement prepared on the server under its name hands them back to a later read of it
    // (useKept), which sends it without preparing or describing it again.
    struct Description {
        QList<ReadLimits::Column> columns;
        QVector<unsigned> parameterTypes;
    };
    Description description() const { return {m_weights, m_parameterTypes}; }
    // The rows of a statement the server holds already under the name sent next (send), as
    // prepareWithin described it; this read does not hold the name (prepared() stays false).
    void useKept(const Description &kept);
    // Lets go the statements of those names on db's session, and empties the list, only outside
    // a transaction: there a refusal fails nothing, where inside one it would fail the caller's
    // transaction. False, the names still listed, inside one.
    static bool letGo(const QSqlDatabase &db, QList<QByteArray> *names);
    // Whether db's session is outside any transaction, with no statement's rows pending (asked of
    // the client library, without a round trip).
    static bool idle(const QSqlDatabase &db);
    // Whether its PostgreSQL session is in a transaction that no statement failed, none running,
    // and was not ended by the server since its last answer (what it sent since is read, without
    // waiting for more).
    static bool inSoundTransaction(const QSqlDatabase &db);
    // Whether its PostgreSQL session is in a transaction, failed or not, none running (asked of
    // the client library: false for a session known lost).
    static bool inTransaction(const QSqlDatabase &db);
    // Whether db's server lets a transaction choose how a kept statement is planned
    // (plan_cache_mode, PostgreSQL 12 on).
    static bool choosesPlans(const QSqlDatabase &db);
    // Whether the server tells a transaction's snapshot (pg_current_snapshot(), PostgreSQL 13).
    static bool tellsSnapshots(const QSqlDatabase &db);
    // Runs the statement prepared under that name with the values, to be answered row by row;
    // false with the client library's reason in lastError(). The values go as the statement's
    // parameters where the server reads them so as it reads them written by Qt's driver
    // (PreparedStatements::parameterTexts), else written into an EXECUTE.
    bool send(const QByteArray &name, const QVector<QVariant> &values);
    // Brings in every row of the command sent, each weighed as the bound weighs the columns (one
    // of a fixed weight at 8 bytes, any other at the length of the text the server sent), and
    // leaves the result before its first row. False when the rows went past the bound (the
    // statement cancelled; lastError() then says so as ReadLimits::isServerBoundError tells it)
    // or the server's answer was an error (its text and SQLSTATE in lastError()); no row is held
    // then.
    bool readWithin(qint64 bound);
    // Why the last step failed, and where in the text the server's refusal points (its
    // characters counted from 1; 0 where it points nowhere).
    QSqlError error() const { return lastError(); }
    int errorPosition() const { return m_errorPosition; }

protected:
    QVariant data(int column) override;
    bool isNull(int column) override;

private:
    // The columns as Qt's driver describes them, from an answer of the read.
    void describe(const pg_result *answer);
    // The server's refusal (a result of its own, or the connection's last error).
    void fail(const pg_result *refusal);
    void fail(const QString &error, const QString &code);
    void clear();

    pg_conn *const m_connection;
    // What the byte bound weighs, column by column, and the types of the statement's parameters.
    QList<ReadLimits::Column> m_weights;
    QVector<unsigned> m_parameterTypes;
    bool m_prepared = false;
    int m_errorPosition = 0;
    std::vector<unsigned> m_types;
    // Every value's text as the server wrote it, each followed by a zero byte, row after row, in
    // blocks that never move once made (a read of any size is copied once, never again as it
    // grows); per value, row after row, where its text is, and its length in bytes (-1: NULL).
    struct Values {
        struct Block {
            std::unique_ptr<char[]> bytes;
            size_t size = 0;
        };
        std::vector<Block> blocks;
        // The block being filled and the bytes of it in use; the blocks after it are free.
        size_t current = 0;
        size_t used = 0;
        std::vector<const char *> starts;
        std::vector<int> lengths;

        // A copy of the bytes (and the zero byte after them) in the blocks.
        const char *add(const char *text, int length);
        // No value held; the blocks stay for the next read.
        void clear();
        // The memory held; trim lets blocks go from the last until it is within that many bytes,
        // and the index too when that is not enough.
        size_t capacity() const;
        void trim(size_t bytes);
    };
    Values m_values;
};

#endif
