// Raw reads of the users' table by their shape, for the read check, the client's executor and the
// report runner alike: those that read a secret column («Соль», «Пароль») by naming it, by taking
// the whole row or by comparing it in a join, and those that count, group or join the table
// without reading one. Each names the secret column a read of it is refused for (the first of
// the row's), or none.
#ifndef SECRETREADCASES_H
#define SECRETREADCASES_H

#include <QList>
#include <QString>

// One raw query on the users' table. It records the secret column the query must be refused for
// (empty for a read that must be allowed) and the drivers the case applies to.
struct SecretReadCase {
    enum Database { Both, PostgresOnly, SqliteOnly };
    // true limits the case to PostgreSQL and false runs it on both; SQLite-only cases use the
    // second constructor.
    SecretReadCase(const QString &name, const QString &text, const QString &secret, bool postgresOnly = false)
        : name(name), text(text), secret(secret), only(postgresOnly ? PostgresOnly : Both)
    {
    }
    SecretReadCase(const QString &name, const QString &text, const QString &secret, Database only)
        : name(name), text(text), secret(secret), only(only)
    {
    }
    // Both runs everywhere. Otherwise the case runs when its PostgresOnly flag equals postgres.
    // For example, SqliteOnly with postgres false gives (false == false), so it runs; with
    // postgres true it is skipped.
    bool runsOn(bool postgres) const { return only == Both || (only == PostgresOnly) == postgres; }
    // The case's label, which tells the cases apart in the test output.
    QString name;
    QString text;
    // For a read of the whole row this is the first secret column of the row, «Соль». A query that
    // names only «Пароль» expects «Пароль».
    QString secret;          // empty: it reads no secret column
    // Set by every constructor; the default only matters for the member's own initial value.
    Database only = Both;
};

inline QList<SecretReadCase> secretReadCases()
{
    // The schema-qualified, quoted names that the %1 and %2 markers of the texts stand for.
    const QString users = QStringLiteral("s_content.\"Пользователи\"");
    const QString organisations = QStringLiteral("s_content.\"Организации\"");
    const QString salt = QStringLiteral("Соль");
    const QString password = QStringLiteral("Пароль");
    // Replaces every %1 with the users' table and every %2 with the organisations' table. A text
    // without markers passes through unchanged.
    const auto text = [&](const char *sql) {
        return QString::fromUtf8(sql).replace(QLatin1String("%1"), users).replace(QLatin1String("%2"), organisations);
    };
    // Three groups: reads of a secret column, reads that touch the table without one, and SQLite
    // spellings of the same names in single quotes, brackets or back quotes. The "WITH query of
    // the table's name" case skips text() because its "Пользователи" is a local WITH name, not the
    // table, so it must be allowed.
    return {
        {QStringLiteral("columns named"), text("SELECT \"Логин\", \"Соль\" FROM %1"), salt},
        {QStringLiteral("every column"), text("SELECT * FROM %1"), salt},
        {QStringLiteral("every column of the alias"), text("SELECT u.* FROM %1 u"), salt},
        {QStringLiteral("a condition"), text("SELECT \"Логин\" FROM %1 WHERE \"Пароль\" <> ''"), password},
        {QStringLiteral("the order"), text("SELECT \"Логин\" FROM %1 ORDER BY \"Соль\""), salt},
        {QStringLiteral("a sub-query"), text("SELECT (SELECT max(\"Соль\") FROM %1) AS a"), salt},
        {QStringLiteral("a WITH query"), text("WITH w AS (SELECT \"Пароль\" AS p FROM %1) SELECT p FROM w"), password},
        {QStringLiteral("named with its schema and table"), text("SELECT %1.\"Соль\" FROM %1"), salt},
        {QStringLiteral("compared by USING"),
         text("SELECT count(*) AS n FROM (SELECT 'x' AS \"Соль\") AS a JOIN %1 USING (\"Соль\")"), salt},
        {QStringLiteral("given by a full join's USING"),
         text("SELECT * FROM (SELECT 'x' AS \"Соль\", 'y' AS \"Пароль\") AS a FULL JOIN %1 USING (\"Соль\", \"Пароль\")"), salt},
        {QStringLiteral("compared by a NATURAL join"),
         text("SELECT count(*) AS n FROM (SELECT 'x' AS \"Пароль\") AS a NATURAL JOIN %1"), password},
        {QStringLiteral("the whole row"), text("SELECT u FROM %1 u"), salt, true},
        {QStringLiteral("the row as JSON"), text("SELECT row_to_json(u) AS a FROM %1 u"), salt, true},
        {QStringLiteral("the row as a text"), text("SELECT u::text AS a FROM %1 u"), salt, true},
        {QStringLiteral("the row in attribute notation"), text("SELECT u.to_json AS a FROM %1 u"), salt, true},
        {QStringLiteral("the row's fields"), text("SELECT (u).* FROM %1 u"), salt, true},
        {QStringLiteral("a secret field of the row"), text("SELECT (u).\"Соль\" AS a FROM %1 u"), salt, true},

        {QStringLiteral("users counted"), text("SELECT count(*) AS n FROM %1"), QString()},
        {QStringLiteral("users grouped"),
         text("SELECT \"Организация\" AS o, count(*) AS n FROM %1 GROUP BY \"Организация\" ORDER BY 1"), QString()},
        {QStringLiteral("an author's name"),
         text("SELECT o.\"Наименование\" AS o, a.\"Наименование\" AS author FROM %2 o LEFT JOIN %1 a "
              "ON a.\"Код\" = o.\"СозданПользователь\" ORDER BY o.\"Код\""),
         QString()},
        {QStringLiteral("users that exist"),
         text("SELECT o.\"Наименование\" AS o FROM %2 o WHERE EXISTS (SELECT 1 FROM %1 u WHERE u.\"Организация\" = o.\"Код\") "
              "ORDER BY o.\"Код\""),
         QString()},
        {QStringLiteral("compared by USING on no secret"),
         text("SELECT count(*) AS n FROM (SELECT 1 AS \"Код\") AS a JOIN %1 USING (\"Код\")"), QString()},
        {QStringLiteral("a NATURAL join sharing no secret"),
         text("SELECT count(*) AS n FROM (SELECT 1 AS \"Код\") AS a NATURAL JOIN %1"), QString()},
        {QStringLiteral("a WITH query of the table's name"),
         QStringLiteral("WITH \"Пользователи\" AS (SELECT 'x' AS \"Соль\") SELECT \"Соль\" AS s FROM \"Пользователи\""), QString()},
        {QStringLiteral("a field of the row"), text("SELECT (u).\"Логин\" AS l FROM %1 u ORDER BY 1"), QString(), true},

        // SQLite takes a text in single quotes, brackets and back quotes for a name where a name
        // stands: the program it compiles reads the same columns, however the text spells them.
        {QStringLiteral("the table as a text, a full join's USING"),
         text("SELECT \"Соль\" AS s FROM (SELECT 'x' AS \"Соль\") AS a FULL JOIN s_content.'Пользователи' USING (\"Соль\")"), salt,
         SecretReadCase::SqliteOnly},
        {QStringLiteral("the table as a text, a NATURAL join counted"),
         text("SELECT count(*) AS n FROM (SELECT 'x' AS \"Пароль\") AS a NATURAL JOIN s_content.'Пользователи'"), password,
         SecretReadCase::SqliteOnly},
        {QStringLiteral("the table in brackets, USING"),
         text("SELECT count(*) AS n FROM (SELECT 'x' AS \"Соль\") AS a JOIN [s_content].[Пользователи] USING (\"Соль\")"),
         salt, SecretReadCase::SqliteOnly},
        {QStringLiteral("the table in back quotes, a NATURAL join"),
         text("SELECT count(*) AS n FROM (SELECT 'x' AS \"Пароль\") AS a NATURAL JOIN `Пользователи`"), password,
         SecretReadCase::SqliteOnly},
        {QStringLiteral("the column as a text in USING"),
         text("SELECT count(*) AS n FROM (SELECT 'x' AS \"Соль\") AS a JOIN %1 USING ('Соль')"), salt, SecretReadCase::SqliteOnly},
        {QStringLiteral("the column as a text after the table's name"), text("SELECT u.'Соль' AS s FROM %1 u"), salt,
         SecretReadCase::SqliteOnly},
        {QStringLiteral("the table and column in brackets"), text("SELECT [Пароль] AS p FROM [s_content].[Пользователи]"),
         password, SecretReadCase::SqliteOnly},
        {QStringLiteral("the table as a text, counted"), text("SELECT count(*) AS n FROM s_content.'Пользователи'"), QString(),
         SecretReadCase::SqliteOnly},
    };
}

#endif
