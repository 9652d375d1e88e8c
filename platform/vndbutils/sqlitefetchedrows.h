// The rows of an SQLite raw read that the client holds for its caller. The statement is compiled
// and stepped through SQLite's own calls on the connection of Qt's driver, and each row is weighed
// against the read's byte bound from the sizes SQLite gives before any value of it is copied: a
// row that takes the read past the bound stops it there, so the process never holds much more
// than the bound (the driver would have made two copies of a text of every column in another
// encoding before the row could be weighed). The rows that pass are kept as SQLite gave them, a
// text as its UTF-8 bytes, in one block. The caller reads them through a QSqlQuery over this
// result as it would from Qt's driver: the same columns, names, types and NULLs, in their order,
// as often as it likes; each value is made when it is asked for.
#ifndef SQLITEFETCHEDROWS_H
#define SQLITEFETCHEDROWS_H

#include <QList>
#include <QSqlError>
#include <QString>
#include <QVariant>

#include "keptrows.h"

#include <vector>

class QSqlDatabase;
class QSqlQuery;
struct sqlite3;
struct sqlite3_stmt;

class SqliteFetchedRows final : public KeptRows
{
public:
    // Rows of a read on db's connection (Qt's SQLite driver).
    explicit SqliteFetchedRows(const QSqlDatabase &db);
    ~SqliteFetchedRows() override;

    // Compiles the text as one statement (with what authorizer the connection has); false with
    // SQLite's error, its code and the place in the text it points at in lastError() and
    // errorPosition().
    bool compile(const QString &text);
    // The compiled statement; null before compile() succeeded.
    sqlite3_stmt *statement() const { return m_statement; }
    // Binds the value to the parameter of that name (":name"), as Qt's driver binds it; a name the
    // statement does not have is passed over.
    void bind(const QString &name, const QVariant &value);
    // Steps through every row, each weighed (a text or blob by its bytes, a number at 8 bytes,
    // NULL at none), and leaves the result before its first row. False when the rows went past
    // the bound (lastError() then says so as ReadLimits::isServerBoundError tells it) or SQLite
    // stopped on an error (its text and code in lastError()); no row is held then.
    bool readWithin(qint64 bound);
    // Reads as readWithin does the rows of a statement compiled and kept by another holder (a
    // statement of PreparedStatements), with the values bound in order as Qt's driver binds them
    // (their count must be the statement's, as the driver wants it). The statement is left reset,
    // its values let go, never finalized here: the holder runs it again.
    bool readKept(sqlite3_stmt *statement, const QList<QVariant> &values, qint64 bound);
    // The statement Qt's SQLite driver compiled for a query; null for another driver's, or once
    // the driver finalized it (its connection closed).
    static sqlite3_stmt *statementOf(const QSqlQuery &query);
    // Fails the read with an error met before its rows (the statement could not be compiled).
    void failWith(const QSqlError &error) { setLastError(error); }
    // Where in the text SQLite's refusal of it points (its characters counted from 1; 0 where it
    // points nowhere).
    int errorPosition() const { return m_errorPosition; }
    QSqlError error() const { return lastError(); }
    // Lets the statement go (readWithin does once it read the rows): one that was only compiled,
    // or another holder's, reset for its next run.
    void release();

protected:
    QVariant data(int column) override;
    bool isNull(int column) override;

private:
    // The columns as Qt's driver describes them, the first row's values being stepped to (none
    // when rowStepped is false).
    void describe(bool rowStepped);
    void fail(int code, int offset = -1);
    void clear();

    sqlite3 *const m_connection;
    sqlite3_stmt *m_statement = nullptr;
    // The statement is another holder's (readKept): reset, never finalized, when let go.
    bool m_borrowed = false;
    QByteArray m_text;
    int m_errorPosition = 0;
    int m_columns = 0;
    // Per value, row after row: SQLite's storage class; a number (an integer, or a real's bits),
    // or where a text's or blob's bytes start in bytes and their length.
    struct Values {
        std::vector<unsigned char> types;
        std::vector<qint64> numbers;
        std::vector<int> lengths;
        std::vector<char> bytes;
        size_t capacity() const
        {
            return types.capacity() + numbers.capacity() * sizeof(qint64) + lengths.capacity() * sizeof(int)
                + bytes.capacity();
        }
    };
    Values m_values;
};

#endif
