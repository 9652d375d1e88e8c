// A raw SQL text as the database that runs it reads it. Whether such a text may run as a report's
// or a user's read is decided on the database's own parse, never on a reading of ours that the
// server could read otherwise:
// - PostgreSQL: the parse tree of the server's own grammar (libpg_query, the parser of the
//   PostgreSQL version the system runs on). The text is one SELECT (WITH, VALUES and TABLE
//   included) that writes nothing, locks no row and makes no table; every function it calls,
//   wherever the tree holds a call, is on the allow list of those that compute; every relation it
//   reads is a table of the system's own schemas named in the metadata, or a WITH query of the
//   same text in whose scope the name stands; it casts only to the types of plain values and
//   uses only PostgreSQL's own operators. The read runs with the search path searchPath() gives,
//   so an unqualified name means to the server what it meant here.
// - SQLite: the shape of the text (one statement that begins as a read) by SQLite's rules of
//   texts, names and comments; what it reads and calls is decided by SqliteReadGuard's authorizer
//   as SQLite itself compiles the statement (sqliteRefusal() words what it refused).
#ifndef RAWSQL_H
#define RAWSQL_H

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

class RawSql
{
public:
    enum class Dialect { PostgreSql, Sqlite };
    // The dialect of a Qt driver name ("QSQLITE" is SQLite; the others speak PostgreSQL here).
    static Dialect dialectOf(const QString &qtDriver);

    // The system's own tables, by schema, under the names the database holds them: the only
    // relations a raw read may name. The metadata gives them (its tables' schemas and stored
    // names).
    class Tables
    {
    public:
        void add(const QString &schema, const QString &table);
        bool contains(const QString &schema, const QString &table) const;
        // The schema an unqualified name finds its table in on the search path of a read (the
        // first of schemas() that holds it); empty when none does.
        QString schemaOf(const QString &table) const;
        // The schemas, sorted.
        QStringList schemas() const;
        bool isEmpty() const { return m_tables.isEmpty(); }
        // One line "schema<TAB>table" a table, for the report runner's SQLite extension.
        QString toLines() const;

    private:
        QMap<QString, QSet<QString>> m_tables;
    };

    enum class Verdict {
        Read,            // one statement that only reads what it may and calls what computes
        NotARead,        // a statement of another kind, or none
        Several,         // more than one statement
        Unfinished,      // a text, name or comment left open (SQLite), or a zero character
        Syntax,          // the database's parser refuses the text (PostgreSQL)
        TooComplex,      // too long or too deeply nested to be parsed and checked (PostgreSQL)
        DeniedClause,    // a part that writes or locks: SELECT … INTO, FOR UPDATE, a write in WITH
        DeniedCall,      // calls a function not known only to compute
        DeniedRelation,  // reads a relation that is no table of the system's, nor a WITH query
        DeniedType,      // casts to a type that is no plain value's (reg* read the catalogue)
        DeniedOperator   // an operator of another schema
    };
    struct ReadCheck {
        Verdict verdict = Verdict::NotARead;
        // The statement without the blanks, comments and separators after it: what runs.
        QString statement;
        // What is refused, as the database reads it: a function (with the schema it is named in,
        // when that is not PostgreSQL's own), a relation as named, a type, an operator, a clause.
        QString name;
        // Syntax: the parser's message, and the position (in characters, from 1) it points at.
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

    // The database's own reason a text failed, as it is told: SQLite's parser refuses a text as
    // the statement is prepared, and its refusal is told in the words of a PostgreSQL text the
    // parser refused here.
    static QString databaseReason(const QString &error);
    // Why SQLite's authorizer refused a statement, in Russian: the action it refused
    // (SQLITE_FUNCTION, SQLITE_READ, …) and what it named (a function; schema.table).
    static QString sqliteRefusal(int action, const QString &name);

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
