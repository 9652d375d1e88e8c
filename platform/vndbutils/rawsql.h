// A raw SQL text as the database that runs it reads it. Whether such a text may run as a report's
// or a user's read is decided on the database's own parse, never on a reading of ours that the
// server could read otherwise:
// - PostgreSQL: the parse tree of the server's own grammar (libpg_query, the parser of the
//   PostgreSQL version the system runs on). The text is one SELECT (WITH, VALUES and TABLE
//   included) that writes nothing, locks no row and makes no table; every function it calls,
//   wherever the tree holds a call, is on the allow list of those that compute (a name written
//   after a relation's name that is no column of it, "o.count", calls that function with the
//   relation's row, and is decided as such a call); every relation it reads is a table of the
//   system's own schemas named in the metadata, or a WITH query of the same text in whose
//   scope the name stands; it casts only to the types of plain values and uses only
//   PostgreSQL's own operators. The read runs with the search path searchPath() gives, so an
//   unqualified name means to the server what it meant here.
// - SQLite: the shape of the text (one statement that begins as a read) by SQLite's rules of
//   texts, names and comments; what it reads and calls is decided by SqliteReadGuard's authorizer
//   as SQLite itself compiles the statement (sqliteRefusal() words what it refused).
//
// Secret columns (those a user who is no administrator may not read) are decided by one rule:
// a statement reads a column when it names it for the relation it belongs to, takes its
// relation's whole row (*, t.*, t, a call in attribute notation) or compares it in a join
// (USING, NATURAL). On PostgreSQL the tree says so, each name found in the relations in scope
// as the server finds it (in doubt, as read); on SQLite the statement SQLite compiled says so
// (sqliteReadsSecret()). A read of one is refused.
#ifndef RAWSQL_H
#define RAWSQL_H

#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

struct sqlite3;

class RawSql
{
public:
    enum class Dialect { PostgreSql, Sqlite };
    // The dialect of a Qt driver name ("QSQLITE" is SQLite; the others speak PostgreSQL here).
    static Dialect dialectOf(const QString &qtDriver);

    // The system's own tables, by schema, under the names the database holds them: the only
    // relations a raw read may name, with their columns, and those a read may not name. The
    // metadata gives them (its tables' schemas, stored names and fields).
    class Tables
    {
    public:
        struct Table {
            // In the table's order.
            QStringList columns;
            QSet<QString> columnSet;
            // The secret columns, in the table's order.
            QStringList secrets;

            bool operator==(const Table &other) const { return columns == other.columns && secrets == other.secrets; }
        };
        struct Column {
            QString schema;
            QString table;
            QString column;
        };
        void add(const QString &schema, const QString &table, const QStringList &columns);
        // A column of a table added before that this read may not read.
        void addSecret(const QString &schema, const QString &table, const QString &column);
        bool contains(const QString &schema, const QString &table) const;
        const Table *table(const QString &schema, const QString &table) const;
        QList<Column> secrets() const;
        bool hasSecrets() const { return m_secrets; }
        // The schema an unqualified name finds its table in on the search path of a read (the
        // first of schemas() that holds it); empty when none does.
        QString schemaOf(const QString &table) const;
        // The schemas, sorted.
        QStringList schemas() const;
        bool isEmpty() const { return m_tables.isEmpty(); }
        // One line "schema<TAB>table" a table, as SQLite's read guard takes them.
        QString toLines() const;
        // The same tables, columns and secrets (at once for a copy of these).
        bool operator==(const Tables &other) const { return m_secrets == other.m_secrets && m_tables == other.m_tables; }

    private:
        QMap<QString, QHash<QString, Table>> m_tables;
        bool m_secrets = false;
    };

    enum class Verdict {
        Read,            // one statement that only reads what it may and calls what computes
        NotARead,        // a statement of another kind, or none
        Several,         // more than one statement
        Unfinished,      // a text, name or comment left open (SQLite)
        Syntax,          // the database's parser refuses the text (PostgreSQL)
        TooComplex,      // too long or too deeply nested to be parsed and checked (PostgreSQL)
        DeniedClause,    // a part that writes or locks: SELECT … INTO, FOR UPDATE, a write in WITH
        DeniedCall,      // calls a function not known only to compute
        DeniedRelation,  // reads a relation that is no table of the system's, nor a WITH query
        DeniedType,      // casts to a type that is no plain value's (reg* read the catalogue)
        DeniedOperator,  // an operator of another schema
        ZeroCharacter,   // a character of code 0, where a database would end the text
        DeniedSecret     // reads a secret column (name names it)
    };
    struct ReadCheck {
        Verdict verdict = Verdict::NotARead;
        // The statement without the blanks, comments and separators after it: what runs.
        QString statement;
        // What is refused, as the database reads it: a function (with the schema it is named in,
        // when that is not PostgreSQL's own), a relation as named, a type, an operator, a clause,
        // a secret column; of a statement of another kind its first word.
        QString name;
        // Syntax: the parser's message. The position (in characters, from 1) of what is
        // refused, when the tree gives one.
        QString syntaxError;
        int position = 0;
        bool reads() const { return verdict == Verdict::Read; }
        // Why the text may not run, in Russian; empty for a read.
        QString reason() const;
    };
    // Whether the text is one statement that reads, and nothing more: PostgreSQL decides on its
    // parse tree (the search path, tables and functions aside), SQLite on its rules of texts,
    // names and comments.
    static ReadCheck checkStatement(const QString &sql, Dialect dialect);
    // The whole decision whether a raw text may run as a read (see above): on PostgreSQL from
    // its parse tree, with the system's tables; on SQLite its shape, the authorizer deciding the
    // rest as the statement is compiled.
    static ReadCheck checkRead(const QString &sql, Dialect dialect, const Tables &tables);

    // The search path a PostgreSQL raw read runs with (for SET LOCAL search_path): PostgreSQL's
    // own schema first, so that every unqualified function, operator and type is the server's
    // own, then the system's schemas (an unqualified table name finds the system's table), and
    // the session's temporary schema last, never before them.
    static QString searchPath(const Tables &tables);

    // The functions a raw read may call: those known only to compute a value from their
    // arguments (operators' functions, aggregates, text, number, date and time, casts,
    // conditional and window functions), by the name the database resolves (PostgreSQL's exact,
    // SQLite's in any case). Everything else is refused, what acts on other sessions, settings,
    // locks, files or other databases and what runs SQL given as a text among it.
    static bool isAllowedFunction(const QString &name, Dialect dialect);

    // The database's own reason a text failed, as it is told, the same in every program: an
    // SQLite error (its code a number) as sqliteReason() words it; PostgreSQL's error (its
    // message, its SQLSTATE as code and the place in the statement it points at, in characters
    // from 1, when known) in Russian by its SQLSTATE, with what the message names and the
    // position, the code last; a refusal for lack of rights and our own functions' messages as
    // ConnectionState::serverRefusalText words them. Without a code, or of another form than the
    // server's "SEVERITY:  message", the error is a reason worded already. A message with its place as " at character N" (where the client library had no text to show
    // it in) is told without it: that place is in the statement the server ran, and a caller
    // whose statement is the user's own text gives it as position.
    static QString databaseReason(const QString &error, const QString &code = QString(), int position = 0);
    // The column a PostgreSQL error of a column the server does not know (42703) names, as it
    // names it ("alias.column" for a qualified one); empty for another error.
    static QString undefinedColumn(const QString &error, const QString &code);
    // The same, of SQLite's own message (its position, in characters from 1, when known): a
    // refusal of its parser or of the statement as it ran, in the words of the same refusal on
    // PostgreSQL where there is one; a message it does not know keeps SQLite's text after them.
    static QString sqliteReason(const QString &error, int position = 0);
    // PostgreSQL's parser's refusal of a text (its message, the position it points at), in
    // Russian, in the words sqliteReason() gives SQLite's.
    static QString syntaxReason(const QString &error, int position = 0);
    // Why SQLite's authorizer refused a statement, in Russian: the action it refused
    // (SQLITE_FUNCTION, SQLITE_READ, …), what it named (a function; schema.table; the table a
    // write names), SQLite's own error and the statement (which name the table function it
    // refused to make).
    static QString sqliteRefusal(int action, const QString &name, const QString &sqliteError = QString(),
                                 const QString &statement = QString());
    // SQLite: the secret column (of tables' secrets) that the compiled statement reads, or
    // nothing. The statement is compiled again with EXPLAIN under the authorizer set on the
    // connection, whose refusals hold as they did for the statement, and its program's reads of
    // table and index columns are what it reads: a column of a USING or NATURAL join is read
    // there although SQLite never asks the authorizer about it.
    static QString sqliteReadsSecret(sqlite3 *connection, const QString &statement, const Tables &tables);

    // Where the text names a bound value ":name" (outside texts, names and comments): the
    // offset of the colon, the length with it, and the name without it.
    struct Placeholder {
        int position = 0;
        int length = 0;
        QString name;
    };
    static QList<Placeholder> placeholders(const QString &sql, Dialect dialect);
};

#endif
