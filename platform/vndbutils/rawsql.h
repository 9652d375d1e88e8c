// A raw SQL text as the database that runs it reads it. What decides whether such a text may run
// as a report's or a user's read must see the same separators, quotes, comments and calls as the
// server does, or a text that looks like one read to it is several statements to the server. So
// the text is split into tokens by that database's own rules: PostgreSQL's nested comments,
// dollar quotes, E'' and U&'' texts and U&"" names (standard_conforming_strings on, which the
// connections set); SQLite's `` and [] names, comments that need no end and its named variables.
#ifndef RAWSQL_H
#define RAWSQL_H

#include <QList>
#include <QString>

class RawSql
{
public:
    enum class Dialect { PostgreSql, Sqlite };
    // The dialect of a Qt driver name ("QSQLITE" is SQLite; the others speak PostgreSQL here).
    static Dialect dialectOf(const QString &qtDriver);

    enum class Verdict {
        Read,          // one statement that begins with SELECT or WITH
        NotARead,      // begins with anything else
        Several,       // a separator before its end
        Unfinished,    // a text, name or comment left open, or a zero character
        DeniedCall     // calls a function not known only to compute
    };
    struct ReadCheck {
        Verdict verdict = Verdict::NotARead;
        // The text without the blanks, comments and separators after its last statement.
        QString statement;
        // DeniedCall: the function's name as the database resolves it (with the schema it is
        // named in, when that is not PostgreSQL's own).
        QString function;
        bool reads() const { return verdict == Verdict::Read; }
        // Why the text may not run, in Russian; empty for a read.
        QString reason() const;
    };
    // Whether the text is one statement that only reads and calls only allowed functions. A read
    // may still try to write (a WITH that updates, SELECT … INTO): the connection's read-only
    // state stops those. Every name followed by "(" that the database reads as a call must name
    // an allowed function, however it is quoted, escaped or qualified; words of syntax (IN,
    // EXISTS, CAST, VALUES, COALESCE, …), types after "::" or AS, aliases after AS and a WITH
    // query's column list are no calls.
    static ReadCheck checkRead(const QString &sql, Dialect dialect);

    // The functions a raw read may call: those known only to compute a value from their
    // arguments (operators' functions, aggregates, text, number, date and time, casts,
    // conditional and window functions), by the name the database resolves (PostgreSQL's exact,
    // SQLite's in any case). Everything else is refused, what acts on other sessions, settings,
    // locks, files or other databases and what runs SQL given as a text among it.
    static bool isAllowedFunction(const QString &name, Dialect dialect);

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
