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
        DeniedCall     // calls a function that acts on other sessions, files or settings
    };
    struct ReadCheck {
        Verdict verdict = Verdict::NotARead;
        // The text without the blanks, comments and separators after its last statement.
        QString statement;
        // DeniedCall: the function's name as the database resolves it.
        QString function;
        bool reads() const { return verdict == Verdict::Read; }
        // Why the text may not run, in Russian; empty for a read.
        QString reason() const;
    };
    // Whether the text is one statement that only reads and calls no denied function. A read
    // may still try to write (a WITH that updates, SELECT … INTO): the connection's read-only
    // state stops those.
    static ReadCheck checkRead(const QString &sql, Dialect dialect);

    // Functions a raw read may not call: on PostgreSQL those that end or signal other sessions,
    // change settings (a role, the read-only mode), hold advisory locks, read or write the
    // server's files and large objects, reach other databases or run SQL given as a text; on
    // SQLite those that load extensions or read and write files. Names as the database resolves
    // them (PostgreSQL's exact, SQLite's in any case).
    static bool isDeniedFunction(const QString &name, Dialect dialect);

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
