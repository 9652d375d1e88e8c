// Raw SQL texts decided on each database's own parse: on PostgreSQL from the parse tree of the
// server's grammar (one statement that reads, the system's tables and WITH queries in their
// scope, the functions that compute, the casts and operators of plain values), on SQLite its
// shape by SQLite's rules and the authorizer on SQLite's own compile of the statement; the
// bound values a text names; and how a limited read tells why it stopped.
#include <QDateTime>
#include <QFile>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QThread>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "programsettings.h"
#include "rawread.h"
#include "rawsql.h"
#include "readlimits.h"
#include "secretreadcases.h"
#include "sqlitelongfunctions.h"
#include "sqlitereadguard.h"

using Dialect = RawSql::Dialect;
using Verdict = RawSql::Verdict;

Q_DECLARE_METATYPE(Dialect)
Q_DECLARE_METATYPE(Verdict)

namespace {

// The system's tables as the tests name them: two schemas, Cyrillic and plain names, and their
// columns.
RawSql::Tables systemTables()
{
    RawSql::Tables tables;
    const auto add = [&tables](const char *schema, const char *table, const char *columns) {
        tables.add(QString::fromUtf8(schema), QString::fromUtf8(table), QString::fromUtf8(columns).split(QLatin1Char(' ')));
    };
    add("s_content", "Пользователи", "Код Наименование Логин Соль Пароль Организация");
    add("s_content", "ДоговорныеДокументы", "Код НомерКонтракта ЦенаРаботы Организация Автор");
    add("s_content", "РезультатыНиокр", "Код НаименованиеОбъекта НомерОхранногоДокумента");
    add("s_content", "Организации", "Код Наименование Дата Момент СозданПользователь");
    add("s_content", "t", "a b c d v x");
    add("s_meta", "query", "Код text");
    return tables;
}

// The same, for a user who is no administrator: the users' salts and password digests are
// secret.
RawSql::Tables userTables()
{
    RawSql::Tables tables = systemTables();
    tables.addSecret(QStringLiteral("s_content"), QStringLiteral("Пользователи"), QStringLiteral("Соль"));
    tables.addSecret(QStringLiteral("s_content"), QStringLiteral("Пользователи"), QStringLiteral("Пароль"));
    return tables;
}

// Two SQLite connections of this process: one with SQLite's own functions, one with the
// functions that stand in for them on the connections of raw reads; the value of an expression
// on either, with its type, or SQLite's error.
class SqliteConnections
{
public:
    ~SqliteConnections()
    {
        sqlite3_close(plain);
        sqlite3_close(standing);
    }
    bool open()
    {
        return sqlite3_open(":memory:", &plain) == SQLITE_OK && sqlite3_open(":memory:", &standing) == SQLITE_OK
            && SqliteLongFunctions::install(standing) == SQLITE_OK;
    }
    QString own(const QString &expression) const { return value(plain, expression); }
    QString standIns(const QString &expression) const { return value(standing, expression); }

private:
    static QString value(sqlite3 *db, const QString &expression)
    {
        sqlite3_stmt *statement = nullptr;
        const QByteArray sql = (QStringLiteral("SELECT ") + expression).toUtf8();
        if (sqlite3_prepare_v2(db, sql.constData(), sql.size(), &statement, nullptr) != SQLITE_OK)
            return QStringLiteral("error: ") + QString::fromUtf8(sqlite3_errmsg(db));
        QString told;
        if (sqlite3_step(statement) != SQLITE_ROW) {
            told = QStringLiteral("error: ") + QString::fromUtf8(sqlite3_errmsg(db));
        } else {
            const int type = sqlite3_column_type(statement, 0);
            const QByteArray bytes(static_cast<const char *>(sqlite3_column_blob(statement, 0)), sqlite3_column_bytes(statement, 0));
            told = QString::number(type) + QLatin1Char(':') + QString::fromLatin1(bytes.toHex());
        }
        sqlite3_finalize(statement);
        return told;
    }
    sqlite3 *plain = nullptr;
    sqlite3 *standing = nullptr;
};

} // namespace

class RawSqlTest : public QObject
{
    Q_OBJECT
private slots:
    // Where a statement ends and whether it reads, through the quotes and comments the two
    // databases read differently: PostgreSQL as its grammar reads the text, SQLite by its rules.
    void statementsAreReadAsTheDatabaseReadsThem_data()
    {
        QTest::addColumn<Dialect>("dialect");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<Verdict>("verdict");
        const Dialect pg = Dialect::PostgreSql;
        const Dialect lite = Dialect::Sqlite;
        const auto row = [](const char *name, Dialect d, const QString &sql, Verdict v) { QTest::newRow(name) << d << sql << v; };
        row("select", pg, "SELECT 1", Verdict::Read);
        row("closing separators", pg, "select 1 ;; -- done", Verdict::Read);
        row("in parentheses", pg, "(SELECT 1)", Verdict::Read);
        row("with", pg, "WITH a AS (SELECT 1) SELECT * FROM a", Verdict::Read);
        row("values", pg, "VALUES (1, 'a')", Verdict::Read);
        row("nested comment", pg, "SELECT 1 /* /* */ ; */", Verdict::Read);
        row("after a nested comment", pg, "SELECT 1 /* /* */ */ ; SELECT 2", Verdict::Several);
        row("nested comment left open", pg, "SELECT 1 /* /* */", Verdict::Syntax);
        row("line comment ends at a carriage return", pg, "SELECT 1 -- x\r; DELETE FROM t", Verdict::Several);
        row("dollar quote", pg, "SELECT $$;$$", Verdict::Read);
        row("tagged dollar quote", pg, "SELECT $a$ $$ ; $b$ ; $a$", Verdict::Read);
        row("dollar quote left open", pg, "SELECT $a$ ; $b$", Verdict::Syntax);
        row("parameter", pg, "SELECT $1; DELETE FROM t", Verdict::Several);
        row("dollar inside a name", pg, "SELECT a$$; DELETE FROM t; SELECT b$$", Verdict::Several);
        row("E text", pg, "SELECT E'\\''; DELETE FROM t; SELECT 1 --'", Verdict::Several);
        row("E text after a number", pg, "SELECT 1e'\\''; DELETE FROM t --'", Verdict::Syntax);
        row("backslash in a plain text", pg, "SELECT 'a\\'; DELETE FROM t", Verdict::Several);
        row("unicode text", pg, "SELECT U&'\\0041;' UESCAPE '!'", Verdict::Read);
        row("bit, hex and national texts", pg, "SELECT B'01', X'ff', N';'", Verdict::Read);
        row("doubled quote in a name", pg, "SELECT \"a\"\"b;\" FROM t", Verdict::Read);
        row("name left open", pg, "SELECT \"a; DELETE FROM t", Verdict::Syntax);
        row("zero character", pg, QStringLiteral("SELECT 1 ") + QChar(0) + QStringLiteral("; DELETE FROM t"), Verdict::ZeroCharacter);
        row("nothing", pg, " -- only a comment", Verdict::NotARead);
        row("update", pg, "UPDATE t SET a = ';'", Verdict::NotARead);
        row("commit", pg, "COMMIT", Verdict::NotARead);
        row("quoted verb", pg, "\"SELECT\" 1", Verdict::Syntax);
        row("brackets name nothing", pg, "SELECT [a; DELETE FROM t]", Verdict::Syntax);

        row("sqlite line comment runs past a carriage return", lite, "SELECT 1 -- x\r; DELETE FROM t", Verdict::Read);
        row("sqlite comment needs no end", lite, "SELECT 1 /* ; DELETE FROM t", Verdict::Read);
        row("sqlite comments do not nest", lite, "SELECT 1 /* /* */ ; DELETE FROM t */", Verdict::Several);
        row("sqlite bracket name", lite, "SELECT [a;b] FROM t", Verdict::Read);
        row("sqlite backquote name", lite, "SELECT `a;``b` FROM t", Verdict::Read);
        row("sqlite Tcl variable", lite, "SELECT $a(;) FROM t", Verdict::Read);
        row("sqlite Tcl variable before a separator", lite, "SELECT $a(') ; DELETE FROM t --'", Verdict::Several);
        row("sqlite Tcl variable left open", lite, "SELECT $a(;", Verdict::Unfinished);
        row("sqlite has no dollar quotes", lite, "SELECT $$ ; $$", Verdict::Several);
        row("sqlite has no E texts", lite, "SELECT E'\\'' ; DELETE FROM t --'", Verdict::Read);
        row("sqlite blob", lite, "SELECT x';'", Verdict::Read);
        row("sqlite pragma", lite, "PRAGMA query_only = 0", Verdict::NotARead);
        row("sqlite zero character", lite, QStringLiteral("SELECT 1 ") + QChar(0) + QStringLiteral("; DELETE FROM t"),
            Verdict::ZeroCharacter);
    }
    void statementsAreReadAsTheDatabaseReadsThem()
    {
        QFETCH(Dialect, dialect);
        QFETCH(QString, sql);
        QFETCH(Verdict, verdict);
        const RawSql::ReadCheck check = RawSql::checkRead(sql, dialect, systemTables());
        QVERIFY2(check.verdict == verdict, qPrintable(check.reason()));
        QCOMPARE(check.reason().isEmpty(), verdict == Verdict::Read);
        QCOMPARE(RawSql::checkStatement(sql, dialect).verdict, verdict);
        // A zero character is told as such, where it stands.
        if (verdict == Verdict::ZeroCharacter)
            QVERIFY2(check.reason().startsWith(QStringLiteral("в тексте запроса знак с кодом 0 (позиция %1)").arg(sql.indexOf(QChar(0)) + 1)),
                     qPrintable(check.reason()));
    }

    // On PostgreSQL, what a read may name, decided on the server's parse tree wherever the
    // grammar puts it: functions by the allow list, however quoted, escaped or qualified, in any
    // clause, in FROM and in the grammar's own syntax; relations only of the system's tables or
    // WITH queries in scope; casts only to plain values' types; only the server's operators;
    // nothing that writes or locks. The first thing refused in the text is named.
    void onlyTheSystemsTablesAndComputingFunctions_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<Verdict>("verdict");
        QTest::addColumn<QString>("name");
        const auto row = [](const char *name, const QString &sql, Verdict v = Verdict::Read, const QString &refused = QString()) {
            QTest::newRow(name) << sql << v << refused;
        };
        const Verdict call = Verdict::DeniedCall;
        const Verdict relation = Verdict::DeniedRelation;
        const Verdict type = Verdict::DeniedType;
        const Verdict clause = Verdict::DeniedClause;
        // The texts the pattern rules let pass: a call taken for a WITH query's column list, a
        // function in attribute notation on a catalogue.
        row("call before AS materialized",
            "SELECT 1 AS x, pg_terminate_backend(a.pid) AS materialized FROM pg_stat_activity a "
            "WHERE a.usename = current_user AND a.state = 'idle'",
            call, "pg_terminate_backend");
        row("lock before AS materialized", "SELECT 1 AS x, pg_advisory_lock(4246) AS materialized", call, "pg_advisory_lock");
        row("call before AS not", "SELECT 1 AS x, pg_sleep(1) AS not", call, "pg_sleep");
        row("attribute notation on a catalogue", "SELECT c.to_json FROM pg_class c", relation, "pg_class");

        // Families of functions that reach beyond the statement.
        row("query run from a text", "SELECT ts_rewrite('a'::tsquery, 'SELECT ''a''::tsquery, ''b''::tsquery') AS a",
            call, "ts_rewrite");
        row("query run from a text for statistics", "SELECT * FROM ts_stat('SELECT v FROM t')", call, "ts_stat");
        row("query into XML", "SELECT query_to_xml('SELECT 1', true, false, '')", call, "query_to_xml");
        row("table into XML", "SELECT table_to_xml('s_content.\"Пользователи\"'::regclass, true, false, '')", call,
            "table_to_xml");
        row("session ended", "SELECT pg_terminate_backend(1)", call, "pg_terminate_backend");
        row("query cancelled", "SELECT pg_cancel_backend(1)", call, "pg_cancel_backend");
        row("setting changed", "SELECT set_config('role', 'none', false)", call, "set_config");
        row("server file", "SELECT pg_read_file('/etc/hostname')", call, "pg_read_file");
        row("large object", "SELECT lo_import('/etc/hostname')", call, "lo_import");
        row("sleep", "SELECT pg_sleep(3600)", call, "pg_sleep");
        row("notification", "SELECT pg_notify('a', 'b')", call, "pg_notify");
        row("other database", "SELECT * FROM dblink('dbname=x', 'SELECT 1') AS t(a int)", call, "dblink");
        row("table function in FROM", "SELECT * FROM pg_ls_dir('.')", call, "pg_ls_dir");
        row("table function among others", "SELECT * FROM ROWS FROM (generate_series(1, 2), pg_ls_dir('.')) AS x(a, b)", call,
            "pg_ls_dir");
        row("sequence moved", "SELECT nextval('s')", call, "nextval");
        row("in the WHERE clause", "SELECT 1 FROM s_content.t WHERE pg_sleep(1) IS NULL", call, "pg_sleep");
        row("in ORDER BY", "SELECT 1 FROM s_content.t ORDER BY pg_backend_pid()", call, "pg_backend_pid");
        row("in a window", "SELECT count(*) OVER (ORDER BY txid_current()) FROM s_content.t", call, "txid_current");
        row("in a sub-query", "SELECT (SELECT pg_sleep(1)) AS a", call, "pg_sleep");
        row("in a WITH query", "WITH a AS (SELECT pg_sleep(1)) SELECT * FROM a", call, "pg_sleep");
        row("in an aggregate's filter", "SELECT count(*) FILTER (WHERE pg_sleep(1) IS NULL) FROM s_content.t", call,
            "pg_sleep");
        row("in a LATERAL sub-query", "SELECT * FROM s_content.t, LATERAL (SELECT lo_get(1)) AS l", call, "lo_get");
        row("in VALUES", "VALUES (pg_sleep(1))", call, "pg_sleep");
        // Every way of writing a name.
        row("capitals", "SELECT TS_REWRITE('a', 'b')", call, "ts_rewrite");
        row("quoted", "SELECT \"ts_rewrite\"('a', 'b')", call, "ts_rewrite");
        row("quoted allowed name in capitals", "SELECT \"LOWER\"('a')", call, "LOWER");
        row("escaped", "SELECT U&\"ts\\005frewrite\"('a', 'b')", call, "ts_rewrite");
        row("escaped with its own escape", "SELECT U&\"!0070g_terminate_backend\" UESCAPE '!' (1)", call,
            "pg_terminate_backend");
        row("comment before the parenthesis", "SELECT ts_rewrite /* ( */ ('a', 'b')", call, "ts_rewrite");
        // A quote, a backslash and a control character in a name come back as the server reads
        // them: the WITH query is found under its name, the refused relation named by it.
        row("WITH query named with a quote and a backslash", "WITH \"a\"\"b\\\" AS (SELECT 1 AS x) SELECT x FROM \"a\"\"b\\\"");
        row("relation named with a quote, a backslash and a tab", "SELECT * FROM s_content.\"t\"\"\\\t\"", relation,
            "s_content.t\"\\\t");
        row("in the server's schema", "SELECT pg_catalog.ts_rewrite('a', 'b')", call, "ts_rewrite");
        row("in the server's schema, quoted", "SELECT \"pg_catalog\".\"pg_sleep\"(1)", call, "pg_sleep");
        row("allowed name in another schema", "SELECT public.lower('a')", call, "public.lower");
        row("allowed name in a table's place", "SELECT u.lower(u.x) FROM s_content.t u", call, "u.lower");
        row("three parts", "SELECT db.pg_catalog.lower('a')", call, "db.pg_catalog.lower");
        row("name of a quoted word of syntax", "SELECT \"coalesce\"(1, 2)", call, "coalesce");
        row("cube outside GROUP BY", "SELECT cube(1)", call, "cube");
        row("sampling method of another schema", "SELECT 1 FROM s_content.t TABLESAMPLE public.sampler(1)", call,
            "public.sampler");

        // Relations: catalogue views and tables, the statistics and settings, the information
        // schema, another schema, a table of the system's schema the metadata does not name.
        row("catalogue view", "SELECT usename FROM pg_stat_activity", relation, "pg_stat_activity");
        row("catalogue view, qualified", "SELECT * FROM pg_catalog.pg_roles", relation, "pg_catalog.pg_roles");
        row("statistics", "SELECT histogram_bounds::text FROM pg_stats WHERE tablename = 'Пользователи'", relation,
            "pg_stats");
        row("settings", "SELECT name, setting FROM pg_settings", relation, "pg_settings");
        row("information schema", "SELECT table_name FROM information_schema.tables", relation, "information_schema.tables");
        row("another schema", "SELECT * FROM public.accounts", relation, "public.accounts");
        row("another database", "SELECT * FROM other.s_content.t", relation, "other.s_content.t");
        row("a table the metadata does not name", "SELECT * FROM s_meta.t_files", relation, "s_meta.t_files");
        row("a table of the other system schema", "SELECT * FROM s_meta.t", relation, "s_meta.t");
        row("schema in capitals", "SELECT * FROM \"S_CONTENT\".t", relation, "S_CONTENT.t");
        row("a name in another letter case", "SELECT * FROM s_content.\"T\"", relation, "s_content.T");
        row("a catalogue table unqualified", "SELECT * FROM pg_authid", relation, "pg_authid");
        row("TABLE of a catalogue", "TABLE pg_authid", relation, "pg_authid");
        row("in a join", "SELECT 1 FROM s_content.t JOIN pg_class c ON true", relation, "pg_class");
        row("in EXISTS", "SELECT 1 WHERE EXISTS (SELECT 1 FROM pg_user)", relation, "pg_user");
        row("sampled", "SELECT * FROM pg_class TABLESAMPLE system (10)", relation, "pg_class");
        // WITH queries stand for a name only where they are in scope.
        row("WITH query of a catalogue's name", "WITH pg_authid AS (SELECT 1 AS a) SELECT * FROM pg_authid");
        row("WITH query out of its scope",
            "SELECT * FROM (WITH pg_authid AS (SELECT 1 AS a) SELECT a FROM pg_authid) AS x, pg_authid", relation,
            "pg_authid");
        row("WITH query before its own",
            "WITH a AS (SELECT * FROM pg_authid), pg_authid AS (SELECT 1 AS b) SELECT * FROM a", relation, "pg_authid");
        row("recursive WITH query after its own",
            "WITH RECURSIVE a AS (SELECT * FROM b), b AS (SELECT 1 AS x) SELECT * FROM a");
        row("WITH query in a sub-query", "WITH w AS (SELECT 1 AS a) SELECT (SELECT a FROM w) AS b");
        row("WITH query in the other side of a UNION", "WITH w AS (SELECT 1 AS a) SELECT a FROM w UNION SELECT a FROM w");
        row("WITH query named with a schema", "WITH t AS (SELECT 1 AS a) SELECT * FROM s_meta.t", relation, "s_meta.t");

        // Casts: to plain values' types only.
        row("cast to regclass", "SELECT 'pg_authid'::regclass", type, "regclass");
        row("cast to regclass in the server's schema", "SELECT CAST('pg_authid' AS pg_catalog.regclass)", type, "regclass");
        row("cast to a role", "SELECT 10::oid::regrole", type, "oid");
        row("cast to an array of relations", "SELECT '{pg_authid}'::regclass[]", type, "regclass");
        row("cast to an array type by its own name", "SELECT '{pg_authid}'::_regclass", type, "_regclass");
        row("cast to another schema's type", "SELECT 'x'::public.mood", type, "public.mood");
        row("type of a column list", "SELECT * FROM generate_series(1, 2) AS g(x regproc)", type, "regproc");
        // Operators: the server's own.
        row("operator of another schema", "SELECT 1 OPERATOR(public.+) 2", Verdict::DeniedOperator, "OPERATOR(public.+)");
        row("ordering by another schema's operator", "SELECT 1 FROM s_content.t ORDER BY 1 USING OPERATOR(public.<)",
            Verdict::DeniedOperator, "OPERATOR(public.<)");
        row("comparison with another schema's operator", "SELECT 1 WHERE 1 OPERATOR(public.=) ANY (SELECT 1)",
            Verdict::DeniedOperator, "OPERATOR(public.=)");
        // Nothing that writes or locks.
        row("write in a WITH", "WITH u AS (UPDATE s_content.t SET a = 1 RETURNING a) SELECT * FROM u", clause, "UPDATE");
        row("delete in a WITH", "WITH d AS (DELETE FROM s_content.t RETURNING 1) SELECT 1", clause, "DELETE");
        row("insert in a nested WITH",
            "SELECT * FROM (WITH i AS (INSERT INTO s_content.t VALUES (1) RETURNING 1) SELECT 1) AS x", clause, "INSERT");
        row("select into", "SELECT 1 AS a INTO s_content.made", clause, "SELECT … INTO");
        row("rows locked", "SELECT * FROM s_content.t FOR UPDATE", clause, "FOR UPDATE");
        row("rows locked in a sub-query", "SELECT * FROM (SELECT * FROM s_content.t FOR SHARE) AS x", clause, "FOR SHARE");

        // What computes, and what only looks like a call, with the system's tables.
        row("demo's request", "SELECT r.\"НаименованиеОбъекта\", r.\"НомерОхранногоДокумента\" FROM "
                              "s_content.\"РезультатыНиокр\" r WHERE r.\"Код\" = 1");
        row("unqualified system table", "SELECT \"Логин\" FROM \"Пользователи\" WHERE \"Код\" = $1");
        row("translated meta-query",
            "SELECT CAST(\"О\".\"Наименование\" AS text), COALESCE(\"О\".\"Код\", 0) FROM (SELECT * FROM "
            "s_content.\"Организации\" AS \"О\" WHERE (NOT EXISTS (SELECT 1 FROM s_content.t vn_a0 WHERE vn_a0.x = 1))) AS \"О\" "
            "WHERE EXISTS (SELECT 1 FROM s_content.t vn_a WHERE vn_a.x = 2) AND \"О\".\"Код\" IN (1, 2) "
            "AND (\"О\".\"Наименование\" ILIKE '%а%') AND \"О\".\"Дата\" >= DATE '2024-01-01' "
            "AND \"О\".\"Момент\" < TIMESTAMP '2024-01-01T00:00:00'");
        row("aggregates and window", "SELECT count(*) FILTER (WHERE a > 1) OVER (PARTITION BY b ORDER BY c), "
                                     "string_agg(d, ', ' ORDER BY d) FILTER (WHERE d <> ''), "
                                     "percentile_cont(0.5) WITHIN GROUP (ORDER BY a), "
                                     "row_number() OVER w FROM s_content.t WINDOW w AS (ORDER BY a)");
        row("text, number and date", "SELECT upper(trim(BOTH ' ' FROM a)), substring(a FROM 2 FOR 3), "
                                     "round(b::numeric(10, 2), 1), to_char(now(), 'DD.MM.YYYY'), "
                                     "EXTRACT(YEAR FROM c), date_trunc('month', c), age(c), position('a' IN a), "
                                     "overlay(a PLACING 'b' FROM 1), a LIKE 'x!%' ESCAPE '!', a SIMILAR TO 'x', "
                                     "(c, c) OVERLAPS (c, c), lpad(a, 5, '0'), concat_ws(' ', a, b), left(a, 2), "
                                     "right(a, 2) FROM s_content.t");
        row("casts and conditions", "SELECT CAST(a AS varchar(20)), a::character varying(5), "
                                    "b::timestamp(0) without time zone, NULLIF(a, ''), GREATEST(1, 2), "
                                    "LEAST(1, 2), CASE WHEN (a) IS NULL THEN ROW(1, 2) END, "
                                    "ARRAY(SELECT 1), c AT TIME ZONE ('UTC'), int4(b), b::int[], "
                                    "CURRENT_TIMESTAMP(0), current_user, CURRENT_DATE, 'x'::uuid, '{}'::jsonb, "
                                    "xmlelement(name x, a), a IS DISTINCT FROM b, a BETWEEN 1 AND 2 FROM s_content.t");
        row("the server's schema", "SELECT pg_catalog.lower('A'), pg_catalog.\"upper\"('a'), 1 OPERATOR(pg_catalog.+) 2");
        row("with column lists", "WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM r WHERE x < 3), "
                                 "s (y) AS MATERIALIZED (SELECT 2) SELECT * FROM r, s");
        row("alias with columns", "SELECT * FROM unnest(ARRAY[1, 2]) AS u(x) JOIN (VALUES (1)) AS v(y) ON (x = y)");
        row("alias with columns without AS", "SELECT * FROM generate_series(1, 2) g(x)");
        row("group by parts", "SELECT a, sum(b) FROM s_content.t GROUP BY ROLLUP (a), CUBE (b), GROUPING SETS ((a), ())");
        row("any and all", "SELECT 1 WHERE 1 = ANY (ARRAY[1]) AND 2 <> ALL (SELECT 1) AND NOT (1 = 2)");
        row("session's own settings", "SELECT current_setting('jit')");
        row("attribute notation on a system table", "SELECT u.to_json FROM s_content.\"Пользователи\" u");
        // A name after a relation's that is no column of it calls a function with the relation's
        // row, and a name after a column's calls one with its value.
        row("size of a row", "SELECT o.pg_column_size FROM s_content.\"ДоговорныеДокументы\" o", call, "pg_column_size");
        row("row sent as bytes", "SELECT o.record_send FROM s_content.\"ДоговорныеДокументы\" o", call, "record_send");
        row("rows counted in attribute notation", "SELECT o.count FROM s_content.\"ДоговорныеДокументы\" o");
        row("row in parentheses", "SELECT (o).pg_column_size FROM s_content.\"ДоговорныеДокументы\" o", call, "pg_column_size");
        row("table's own name", "SELECT s_content.\"ДоговорныеДокументы\".pg_column_size FROM s_content.\"ДоговорныеДокументы\"",
            call, "pg_column_size");
        row("a sub-query's row", "SELECT s.pg_column_size FROM (SELECT 1 AS a) AS s", call, "pg_column_size");
        row("a WITH query's row", "WITH w AS (SELECT 1 AS a) SELECT w.a, w.pg_column_size FROM w", call, "pg_column_size");
        row("a column's value", "SELECT x.pg_column_size FROM (SELECT 1 AS x) AS s", call, "pg_column_size");
        row("columns of a table, a sub-query, a WITH query and a function",
            "WITH w AS (SELECT 1 AS a) SELECT o.\"НомерКонтракта\", o.ctid, s.\"Код\", s.b, s.upper, w.a, g.x, h.h, "
            "(o).\"Автор\" FROM s_content.\"ДоговорныеДокументы\" o, (SELECT \"Код\", 2 AS b, upper('a') FROM "
            "s_content.t) AS s, w, generate_series(1, 2) AS g(x), generate_series(1, 2) AS h");
        row("sampled system table", "SELECT * FROM s_content.t TABLESAMPLE bernoulli (10) REPEATABLE (1)");
        row("the system's other schema", "SELECT * FROM s_meta.query");
    }
    void onlyTheSystemsTablesAndComputingFunctions()
    {
        QFETCH(QString, sql);
        QFETCH(Verdict, verdict);
        QFETCH(QString, name);
        const RawSql::ReadCheck check = RawSql::checkRead(sql, Dialect::PostgreSql, systemTables());
        QVERIFY2(check.verdict == verdict, qPrintable(check.reason()));
        QCOMPARE(check.name, name);
        if (!name.isEmpty())
            QVERIFY2(check.reason().contains(name), qPrintable(check.reason()));
        // The shape alone lets every SELECT pass.
        if (verdict != Verdict::Syntax && verdict != Verdict::DeniedClause)
            QCOMPARE(RawSql::checkStatement(sql, Dialect::PostgreSql).verdict, Verdict::Read);
    }

    // A text the parser refuses is told with the parser's reason and the place it points at,
    // counted in characters however many bytes the letters before it take.
    void aSyntaxErrorIsToldWithItsPlace()
    {
        const RawSql::ReadCheck check = RawSql::checkRead(QStringLiteral("SELECT 'дом' + , 1"), Dialect::PostgreSql, systemTables());
        QCOMPARE(check.verdict, Verdict::Syntax);
        QCOMPARE(check.position, 16);
        QCOMPARE(check.reason(), QStringLiteral("синтаксическая ошибка в запросе рядом с «,» (позиция 16)"));
        const RawSql::ReadCheck open = RawSql::checkRead(QStringLiteral("SELECT \"Поле FROM t"), Dialect::PostgreSql, systemTables());
        QCOMPARE(open.verdict, Verdict::Syntax);
        QVERIFY2(open.reason().startsWith(QStringLiteral("в тексте запроса не закрыты кавычки, имя или комментарий (позиция ")),
                 qPrintable(open.reason()));
    }

    // A text whose tree is deeper than the check reads, or too long to be parsed, is refused
    // with that reason; the parser never runs out of its stack (a chain of 100 000 operators
    // takes more than the 8 MB of a usual main thread's).
    void deepOrLongTextsAreRefusedWhole_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<Verdict>("verdict");
        QTest::newRow("a sum of 300 terms") << QStringLiteral("SELECT 1") + QStringLiteral(" + 1").repeated(300) << Verdict::Read;
        QTest::newRow("a sum of 100 000 terms")
            << QStringLiteral("SELECT 1") + QStringLiteral("+1").repeated(100000) << Verdict::TooComplex;
        QTest::newRow("10 000 unions")
            << QStringLiteral("SELECT 1") + QStringLiteral(" UNION ALL SELECT 1").repeated(10000) << Verdict::TooComplex;
        QTest::newRow("nested past the parser's stack")
            << QStringLiteral("SELECT ") + QStringLiteral("lower(").repeated(20000) + QStringLiteral("'a'") + QStringLiteral(")").repeated(20000)
            << Verdict::Syntax;
        QTest::newRow("longer than is parsed")
            << QStringLiteral("SELECT '%1'").arg(QString(600 * 1024, QLatin1Char('x'))) << Verdict::TooComplex;
    }
    void deepOrLongTextsAreRefusedWhole()
    {
        QFETCH(QString, sql);
        QFETCH(Verdict, verdict);
        const RawSql::ReadCheck check = RawSql::checkRead(sql, Dialect::PostgreSql, systemTables());
        QVERIFY2(check.verdict == verdict, qPrintable(check.reason().left(200)));
        if (verdict == Verdict::TooComplex)
            QVERIFY2(check.reason().startsWith(QStringLiteral("запрос не проверен: ")), qPrintable(check.reason()));
    }

    // A user who is no administrator may not read a secret column: a read that names one for the
    // table that holds it, takes that table's whole row or compares one in a join is refused
    // with the column, wherever it stands; one that counts, groups or joins the table without
    // reading one passes, as every one of them does for the administrator. On PostgreSQL the
    // parse tree decides; on SQLite SQLite's own compile (its authorizer, and its program for
    // what a join compares).
    void secretColumnsAreDecidedByWhatAReadReads_data()
    {
        QTest::addColumn<Dialect>("dialect");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("secret");
        for (const SecretReadCase &c : secretReadCases()) {
            if (c.runsOn(true))
                QTest::newRow(qPrintable(QStringLiteral("PostgreSQL: ") + c.name)) << Dialect::PostgreSql << c.text << c.secret;
            if (c.runsOn(false))
                QTest::newRow(qPrintable(QStringLiteral("SQLite: ") + c.name)) << Dialect::Sqlite << c.text << c.secret;
        }
        const auto pg = [](const char *name, const char *sql, const char *secret) {
            QTest::newRow(name) << Dialect::PostgreSql << QString::fromUtf8(sql) << QString::fromUtf8(secret);
        };
        pg("columns renamed by the alias", "SELECT u.a FROM s_content.\"Пользователи\" AS u(k, n, l, a)", "Соль");
        pg("a column of the outer query", "SELECT (SELECT u.\"Пароль\") FROM s_content.\"Пользователи\" u", "Пароль");
        pg("a LATERAL sub-query", "SELECT l.p FROM s_content.\"Пользователи\" u, LATERAL (SELECT u.\"Пароль\" AS p) l", "Пароль");
        pg("an aggregate's argument", "SELECT count(u.\"Соль\") FROM s_content.\"Пользователи\" u", "Соль");
        pg("a window", "SELECT row_number() OVER (PARTITION BY \"Пароль\") FROM s_content.\"Пользователи\"", "Пароль");
        pg("a join of joins", "SELECT count(*) FROM (s_content.t JOIN s_content.\"Организации\" o ON true) "
                              "NATURAL JOIN (SELECT 'x' AS \"Соль\") AS a JOIN s_content.\"Пользователи\" USING (\"Соль\")", "Соль");
        pg("the row of an aliased join", "SELECT j FROM (s_content.\"Пользователи\" u JOIN s_content.t ON true) AS j", "Соль");
        pg("a NATURAL join with columns not known",
           "SELECT count(*) FROM generate_series(1, 2) AS g NATURAL JOIN s_content.\"Пользователи\"", "");
        pg("a NATURAL join with a row of columns not known",
           "SELECT count(*) FROM (SELECT xmlelement(name a)) AS g NATURAL JOIN s_content.\"Пользователи\"", "Соль");
        pg("a column of another table of the same name", "SELECT t.\"Соль\" FROM (SELECT 1 AS \"Соль\") AS t", "");
    }
    void secretColumnsAreDecidedByWhatAReadReads()
    {
        QFETCH(Dialect, dialect);
        QFETCH(QString, sql);
        QFETCH(QString, secret);
        if (dialect == Dialect::PostgreSql) {
            const RawSql::ReadCheck check = RawSql::checkRead(sql, dialect, userTables());
            QVERIFY2(check.verdict == (secret.isEmpty() ? Verdict::Read : Verdict::DeniedSecret), qPrintable(check.reason()));
            QCOMPARE(check.name, secret);
            if (!secret.isEmpty())
                QCOMPARE(check.reason(), QStringLiteral("запрос читает поле «%1», которое видит только администратор").arg(secret));
            const RawSql::ReadCheck administrator = RawSql::checkRead(sql, dialect, systemTables());
            QVERIFY2(administrator.reads(), qPrintable(administrator.reason()));
            return;
        }
        sqlite3 *db = nullptr;
        QCOMPARE(sqlite3_open(":memory:", &db), SQLITE_OK);
        const auto close = qScopeGuard([db] { sqlite3_close(db); });
        for (const char *setUp : {"ATTACH DATABASE ':memory:' AS s_content",
                                  "CREATE TABLE s_content.\"Пользователи\" (\"Код\" INTEGER PRIMARY KEY, \"Наименование\" TEXT, "
                                  "\"Логин\" TEXT, \"Соль\" TEXT, \"Пароль\" TEXT, \"Организация\" INTEGER)",
                                  "CREATE INDEX s_content.ix_login ON \"Пользователи\" (\"Логин\", \"Соль\")",
                                  "CREATE TABLE s_content.\"Организации\" (\"Код\" INTEGER PRIMARY KEY, \"Наименование\" TEXT, "
                                  "\"Дата\" TEXT, \"Момент\" TEXT, \"СозданПользователь\" INTEGER)"})
            QVERIFY2(sqlite3_exec(db, setUp, nullptr, nullptr, nullptr) == SQLITE_OK, sqlite3_errmsg(db));
        const auto read = [&](const RawSql::Tables &tables) {
            SqliteReadGuard::Policy policy;
            policy.allowTables(tables.toLines().toStdString());
            for (const RawSql::Tables::Column &c : tables.secrets())
                policy.denyColumn(c.schema.toStdString(), c.table.toStdString(), c.column.toStdString());
            sqlite3_set_authorizer(db, SqliteReadGuard::authorize, &policy);
            sqlite3_stmt *statement = nullptr;
            const int rc = sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &statement, nullptr);
            sqlite3_finalize(statement);
            sqlite3_set_authorizer(db, nullptr, nullptr);
            if (rc != SQLITE_OK)
                return policy.refusedSecret ? QString::fromStdString(policy.refusedName)
                                            : QStringLiteral("<%1>").arg(QString::fromUtf8(sqlite3_errmsg(db)));
            return RawSql::sqliteReadsSecret(db, sql, tables);
        };
        QCOMPARE(read(userTables()), secret);
        QCOMPARE(read(systemTables()), QString());
    }

    // A check on a thread whose stack would not hold the parse of a long text parses it on the
    // parser's own thread, with the same verdict; a short one is parsed where it is asked for.
    void theParseNeverRunsOutOfStack_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<Verdict>("verdict");
        QTest::newRow("short") << QStringLiteral("SELECT \"Логин\" FROM s_content.\"Пользователи\"") << Verdict::Read;
        QTest::newRow("a sum of 20 000 terms") << QStringLiteral("SELECT 1") + QStringLiteral("+1").repeated(20000)
                                               << Verdict::TooComplex;
        QTest::newRow("9 000 negations") << QStringLiteral("SELECT ") + QStringLiteral("NOT ").repeated(9000) + QStringLiteral("true")
                                         << Verdict::TooComplex;
    }
    void theParseNeverRunsOutOfStack()
    {
        QFETCH(QString, sql);
        QFETCH(Verdict, verdict);
        RawSql::ReadCheck check;
        std::unique_ptr<QThread> thread(QThread::create([&] { check = RawSql::checkRead(sql, Dialect::PostgreSql, systemTables()); }));
        thread->setStackSize(1024 * 1024);
        thread->start();
        QVERIFY(thread->wait(60000));
        QVERIFY2(check.verdict == verdict, qPrintable(check.reason()));
    }

    // Without the system's tables nothing is read on PostgreSQL, and the read's search path
    // puts the server's own schema first and the session's temporary one last.
    void noTablesReadWithoutTheMetadata()
    {
        const RawSql::ReadCheck check = RawSql::checkRead(QStringLiteral("SELECT * FROM s_content.t"), Dialect::PostgreSql, {});
        QCOMPARE(check.verdict, Verdict::DeniedRelation);
        QCOMPARE(RawSql::checkRead(QStringLiteral("SELECT 1"), Dialect::PostgreSql, {}).verdict, Verdict::Read);
        QCOMPARE(RawSql::searchPath(systemTables()), QStringLiteral("pg_catalog, \"s_content\", \"s_meta\", pg_temp"));
        QCOMPARE(RawSql::searchPath({}), QStringLiteral("pg_catalog, pg_temp"));
    }

    void closingSeparatorsAreTakenOff()
    {
        QCOMPARE(RawSql::checkStatement(QStringLiteral("  SELECT 1 ; ; -- end\n"), Dialect::PostgreSql).statement,
                 QStringLiteral("SELECT 1"));
        QCOMPARE(RawSql::checkStatement(QStringLiteral("/* отчет */ SELECT 'д;' AS \"т\" -- конец"), Dialect::PostgreSql).statement,
                 QStringLiteral("/* отчет */ SELECT 'д;' AS \"т\" -- конец"));
        QCOMPARE(RawSql::checkStatement(QStringLiteral("SELECT 'д' ;"), Dialect::PostgreSql).statement,
                 QStringLiteral("SELECT 'д'"));
        QCOMPARE(RawSql::checkStatement(QStringLiteral("/* report */ SELECT ';' ;"), Dialect::Sqlite).statement,
                 QStringLiteral("/* report */ SELECT ';'"));
    }

    // SQLite's authorizer on SQLite's own compile of a statement: reads of the system's tables
    // (whatever a text calls them), the functions that compute, SELECT and recursive WITH; never
    // the schema tables, pragma tables, temporary tables, another table, another function nor
    // anything that writes. What it refused first is noted for the message.
    void sqliteAuthorizerReadsOnlyTheSystemsTables_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<int>("action");   // what is refused; 0: it compiles
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("told");   // a part of the reason it is told with
        const auto row = [](const char *name, const QString &sql, int action = 0, const QString &refused = QString(),
                            const QString &told = QString()) { QTest::newRow(name) << sql << action << refused << (told.isEmpty() ? refused : told); };
        row("system table", "SELECT \"Логин\" FROM s_content.\"Пользователи\"");
        row("system table unqualified", "SELECT count(*) FROM \"Пользователи\"");
        row("system table in another letter case", "SELECT \"Логин\" FROM S_CONTENT.[Пользователи]");
        row("computing functions", "SELECT upper(vn_lower(\"Логин\")), count(*) OVER () FROM s_content.\"Пользователи\"");
        row("recursive WITH", "WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM r WHERE x < 3) SELECT x FROM r");
        row("schema table", "SELECT name FROM sqlite_master", SQLITE_READ, "main.sqlite_master");
        row("schema table of a system schema", "SELECT count(*) FROM s_content.sqlite_schema", SQLITE_READ,
            "s_content.sqlite_schema");
        row("only a count of the schema table", "SELECT count(*) FROM SQLITE_MASTER", SQLITE_READ, "SQLITE_MASTER");
        row("count of a WITH query", "WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM r WHERE x < 3) "
                                     "SELECT count(*) FROM r");
        // SQLite makes a table function (a pragma's, json_each, dbstat) as a change of its
        // schema, and names the function in its error.
        row("pragma table", "SELECT name FROM pragma_table_info('Пользователи')", SQLITE_UPDATE, "sqlite_master",
            "таблица pragma_table_info не допускается");
        row("table function", "SELECT value FROM json_each('[1, 2]')", SQLITE_UPDATE, "sqlite_master",
            "таблица json_each не допускается");
        row("statistics of the file", "SELECT name FROM dbstat", SQLITE_UPDATE, "sqlite_master", "таблица dbstat не допускается");
        row("temporary table", "SELECT a FROM temp.scratch", SQLITE_READ, "temp.scratch");
        row("table the metadata does not name", "SELECT a FROM s_content.other", SQLITE_READ, "s_content.other");
        row("only a count of it", "SELECT count(*) FROM S_Content.other", SQLITE_READ, "S_Content.other");
        row("in a sub-query", "SELECT (SELECT max(a) FROM s_content.other) FROM s_content.\"Пользователи\"", SQLITE_READ,
            "s_content.other");
        row("function outside the list", "SELECT sqlite_version()", SQLITE_FUNCTION, "sqlite_version");
        row("function in capitals", "SELECT \"LOAD_EXTENSION\"('x')", SQLITE_FUNCTION, "load_extension");
        row("write", "INSERT INTO s_content.other VALUES (1)", SQLITE_INSERT, "other", "INSERT не допускается");
        row("pragma", "PRAGMA query_only = 0", SQLITE_PRAGMA, QString(), "PRAGMA не допускается");
    }
    void sqliteAuthorizerReadsOnlyTheSystemsTables()
    {
        QFETCH(QString, sql);
        QFETCH(int, action);
        QFETCH(QString, name);
        QFETCH(QString, told);
        sqlite3 *db = nullptr;
        QCOMPARE(sqlite3_open(":memory:", &db), SQLITE_OK);
        const auto close = qScopeGuard([db] { sqlite3_close(db); });
        for (const char *setUp : {"ATTACH DATABASE ':memory:' AS s_content",
                                  "CREATE TABLE s_content.\"Пользователи\" (\"Код\" INTEGER, \"Логин\" TEXT)",
                                  "CREATE TABLE s_content.other (a INTEGER)", "CREATE TEMP TABLE scratch (a INTEGER)"})
            QCOMPARE(sqlite3_exec(db, setUp, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_create_function(db, "vn_lower", 1, SQLITE_UTF8, nullptr,
                                [](sqlite3_context *c, int, sqlite3_value **v) { sqlite3_result_value(c, v[0]); }, nullptr, nullptr);
        RawSql::Tables tables;
        tables.add(QStringLiteral("s_content"), QStringLiteral("Пользователи"), {QStringLiteral("Код"), QStringLiteral("Логин")});
        SqliteReadGuard::Policy policy;
        policy.allowTables(tables.toLines().toStdString());
        sqlite3_set_authorizer(db, SqliteReadGuard::authorize, &policy);
        sqlite3_stmt *statement = nullptr;
        const int rc = sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &statement, nullptr);
        sqlite3_finalize(statement);
        QCOMPARE(rc == SQLITE_OK, action == 0);
        QCOMPARE(policy.refusedAction, action);
        QCOMPARE(QString::fromStdString(policy.refusedName), name);
        if (action != 0) {
            const QString reason = RawSql::sqliteRefusal(action, name, QString::fromUtf8(sqlite3_errmsg(db)), sql);
            QVERIFY2(reason.contains(told), qPrintable(reason));
        }
    }

    // The server's refusal as every path tells it, in Russian by its SQLSTATE: the place the
    // client library writes into the message when it had no text to point into never hides what
    // the message names, nor shows as a place in the user's text; a text worded before (by the
    // step that read the rows) is told as it is, not worded again.
    void serverRefusalsAreToldInRussian_data()
    {
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("told");
        const QString column = QStringLiteral("ERROR:  column vn_t.НомерКонтракта does not exist");
        QTest::newRow("an unknown column, with the line it points into")
            << column + QStringLiteral("\nLINE 1: SELECT vn_t.\"НомерКонтракта\" FROM x vn_t\n               ^") << "42703" << 0
            << QStringLiteral("в запросе нет столбца «vn_t.НомерКонтракта» [42703]");
        QTest::newRow("an unknown column, the place written into the message")
            << column + QStringLiteral(" at character 8") << "42703" << 0
            << QStringLiteral("в запросе нет столбца «vn_t.НомерКонтракта» [42703]");
        // The client library writes the place in the process's language: a user's session runs in Russian.
        QTest::newRow("an unknown column, the place written in Russian")
            << column + QStringLiteral(" символ 8") << "42703" << 0
            << QStringLiteral("в запросе нет столбца «vn_t.НомерКонтракта» [42703]");
        QTest::newRow("an unknown column at a place of the user's text")
            << column + QStringLiteral(" at character 8") << "42703" << 10
            << QStringLiteral("в запросе нет столбца «vn_t.НомерКонтракта» (позиция 10) [42703]");
        QTest::newRow("no right to read a table")
            << QStringLiteral("ERROR:  permission denied for table ДоговорныеДокументы") << "42501" << 0
            << QStringLiteral("Нет прав: сервер базы данных не дал выполнить действие (таблица «ДоговорныеДокументы»)");
        QTest::newRow("the server's time limit")
            << QStringLiteral("ERROR:  canceling statement due to statement timeout") << "57014" << 0
            << QStringLiteral("запрос остановлен: он выполнялся дольше, чем позволяет сервер базы данных [57014]");
        QTest::newRow("a read cancelled") << QStringLiteral("ERROR:  canceling statement due to user request") << "57014"
                                          << 0 << QStringLiteral("запрос отменен [57014]");
        QTest::newRow("a lock not had in time")
            << QStringLiteral("ERROR:  canceling statement due to lock timeout") << "55P03" << 0
            << QStringLiteral("запрос остановлен: данные, которые он читает, заняты другим пользователем дольше, чем "
                              "позволяет сервер базы данных [55P03]");
        QTest::newRow("the session ended by the server")
            << QStringLiteral("FATAL:  terminating connection due to administrator command") << "57P01" << 0
            << QStringLiteral("соединение с базой данных потеряно: сервер базы данных завершил сеанс [57P01]");
        QTest::newRow("a value that reads like a mark")
            << QStringLiteral("ERROR:  invalid input syntax for type integer: \"12%2\"") << "22P02" << 0
            << QStringLiteral("значение «12%2» не может быть значением типа integer [22P02]");
        QTest::newRow("a required field left empty")
            << QStringLiteral("ERROR:  null value in column \"Номер\" of relation \"Договоры\" violates not-null "
                              "constraint\nDETAIL:  Failing row contains (1, null).") << "23502" << 0
            << QStringLiteral("не заполнено обязательное поле «Номер» [23502]");
        QTest::newRow("a value the table's check refuses")
            << QStringLiteral("ERROR:  new row for relation \"Договоры\" violates check constraint \"Сумма_положительна\"")
            << "23514" << 0 << QStringLiteral("значение не проходит проверку «Сумма_положительна» таблицы «Договоры» [23514]");
        QTest::newRow("an unknown column in the server's Russian")
            << QStringLiteral("ОШИБКА:  столбец Д.НомерКонтракта не существует") << "42703" << 0
            << QStringLiteral("ошибка в запросе: столбец Д.НомерКонтракта не существует [42703]");
        QTest::newRow("a required field left empty, in the server's Russian")
            << QStringLiteral("ОШИБКА:  значение NULL в столбце \"Номер\" отношения \"Договоры\" нарушает ограничение NOT NULL")
            << "23502" << 0
            << QStringLiteral("ошибка сервера базы данных: значение NULL в столбце \"Номер\" отношения \"Договоры\" "
                              "нарушает ограничение NOT NULL [23502]");
        QTest::newRow("a reason worded already")
            << QStringLiteral("в запросе нет столбца «Д.НомерКонтракта» (позиция 10) [42703]") << "42703" << 0
            << QStringLiteral("в запросе нет столбца «Д.НомерКонтракта» (позиция 10) [42703]");
        QTest::newRow("SQLite's own message") << QStringLiteral("no such column: vn_t.НомерКонтракта") << "1" << 0
                                              << QStringLiteral("в запросе нет столбца «vn_t.НомерКонтракта»");
    }
    void serverRefusalsAreToldInRussian()
    {
        QFETCH(QString, error);
        QFETCH(QString, code);
        QFETCH(int, position);
        QFETCH(QString, told);
        QCOMPARE(RawSql::databaseReason(error, code, position), told);
    }

    // One read under the limits is told by what stopped it, whatever else came to pass: rows
    // past the byte bound by the bound even when the time limit had gone by as well, a
    // statement that failed after all of its time by the time limit, anything else by the
    // database's reason (its parser's refusal in the words a refused text is told with).
    void aStoppedReadIsToldByWhatStoppedIt_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<int>("waitMs");   // before the statement runs
        QTest::addColumn<QString>("why");  // empty: it reads
        QTest::addColumn<bool>("forwardOnly");
        const QString bytes = ReadLimits::bytesExceeded(1000);
        const QString time = ReadLimits::timeExceeded(100);
        const QString rows = QStringLiteral("WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM r WHERE x < %1) "
                                            "SELECT x, 'строка' AS t FROM r");
        QTest::newRow("within its limits") << rows.arg(10) << 0 << QString() << false;
        QTest::newRow("within its limits, on a forward-only query") << rows.arg(10) << 0 << QString() << true;
        QTest::newRow("past the bound") << rows.arg(1000) << 0 << bytes << false;
        QTest::newRow("past the bound after the time") << rows.arg(1000) << 150 << bytes << false;
        QTest::newRow("failed after the time") << QStringLiteral("SELECT * FROM no_such_table") << 150 << time << false;
        QTest::newRow("failed at once") << QStringLiteral("SELECT * FROM no_such_table") << 0
                                        << QStringLiteral("в базе данных нет таблицы «no_such_table»") << false;
        QTest::newRow("refused by the parser") << QStringLiteral("SELECT 'дом' + , 1") << 0
                                               << QStringLiteral("синтаксическая ошибка в запросе рядом с «,»") << false;
    }
    void aStoppedReadIsToldByWhatStoppedIt()
    {
        QFETCH(QString, sql);
        QFETCH(int, waitMs);
        QFETCH(QString, why);
        QFETCH(bool, forwardOnly);
        ReadLimits limits;
        limits.bytes = 1000;
        const QString name = QStringLiteral("limited-read");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(QStringLiteral(":memory:"));
            QVERIFY(db.open());
            QSqlQuery query(db);
            query.setForwardOnly(forwardOnly);
            const ReadLimits::Ending ending = limits.runWithin(100, query, [&](QString *) {
                QThread::msleep(waitMs);
                return query.exec(sql);
            });
            QCOMPARE(ending.ok, why.isEmpty());
            QVERIFY2(ending.why.startsWith(why), qPrintable(ending.why));
            QCOMPARE(ending.pastLimit, why == ReadLimits::bytesExceeded(1000) || why == ReadLimits::timeExceeded(100));
            // A read that came whole is kept, before its first row.
            if (ending.ok) {
                int count = 0;
                while (query.next())
                    ++count;
                QCOMPARE(count, 10);
            }
        }
        QSqlDatabase::removeDatabase(name);
    }

    // A raw read on SQLite holds no more than a small multiple of its byte bound, however often
    // its rows name a large value: SQLite makes every value of a row before the row is weighed,
    // and a row that names one value sixty times stops at the bound before SQLite has made it
    // sixty times over (and read it for as long).
    void aSqliteReadHoldsNoMoreThanItsBoundAllows()
    {
        const QString name = QStringLiteral("bounded-read");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(QStringLiteral(":memory:"));
            QVERIFY(db.open());
            ReadLimits limits;
            limits.bytes = 16 * 1024 * 1024;
            QStringList columns;
            for (int i = 0; i < 60; ++i)
                columns << QStringLiteral("x AS c%1").arg(i);
            RawRead::Request request;
            request.sql = QStringLiteral("SELECT %1 FROM (SELECT printf('%.*c', 8000000, 'x') AS x)").arg(columns.join(QStringLiteral(", ")));
            request.tables = systemTables();
            QSqlQuery query(db);
            const sqlite3_int64 before = sqlite3_memory_used();
            sqlite3_memory_highwater(1);
            const RawRead::Outcome outcome = RawRead::run(db, request, limits, query);
            const sqlite3_int64 held = sqlite3_memory_highwater(0) - before;
            QVERIFY(!outcome.ok);
            QCOMPARE(outcome.why, ReadLimits::bytesExceeded(limits.bytes));
            QVERIFY2(held < 8 * limits.bytes, qPrintable(QString::number(held)));
            // Past the read, SQLite's memory is the process's again.
            QSqlQuery after(db);
            QVERIFY(after.exec(QStringLiteral("SELECT length(printf('%.*c', 100000000, 'x'))")) && after.next());
            QCOMPARE(after.value(0).toInt(), 100000000);
        }
        QSqlDatabase::removeDatabase(name);
    }

    // The functions that stand in for SQLite's LIKE, GLOB, instr(), replace() and trim() of a
    // set give what SQLite's own give, whatever the values: escapes, classes and ranges, letter
    // case beyond ASCII, malformed UTF-8, zero bytes, blobs, numbers and NULLs, the errors of a
    // pattern too long or a wrong ESCAPE, and a few thousand patterns made at random.
    void functionsOfLongTextsGiveSqlitesResults_data()
    {
        QTest::addColumn<QString>("expression");
        const auto row = [](const char *expression) { QTest::newRow(expression) << QString::fromUtf8(expression); };
        row("'abc' LIKE 'a%'");
        row("'ABC' LIKE 'a_c'");
        row("'Дом' LIKE 'дом'");
        row("'a%c' LIKE 'a!%c' ESCAPE '!'");
        row("'abc' LIKE 'a!%c' ESCAPE '!'");
        row("'a_c' LIKE '%!_%' ESCAPE '!'");
        row("'abc' LIKE 'abc!' ESCAPE '!'");
        row("'a%b' LIKE 'a%%b' ESCAPE '%'");
        row("'ab' LIKE 'a__' ESCAPE '_'");
        row("'ab' LIKE 'ab' ESCAPE 'xy'");
        row("'ab' LIKE 'ab' ESCAPE NULL");
        row("NULL LIKE 'a'");
        row("'a' LIKE NULL");
        row("123 LIKE '1%'");
        row("x'616263' LIKE 'a%'");
        row("'abc' LIKE x'61'");
        row("'a' || char(0) || 'b' LIKE 'a'");
        row("'abc' LIKE '%b%c%'");
        row("'aaaaaaaaab' LIKE '%a%a%a%b'");
        row("'x' || char(233) || 'y' LIKE '%' || char(201) || '%'");
        row("'x' || char(233) || 'y' LIKE '%' || char(233) || '_'");
        row("x'61ff62' LIKE 'a_b'");
        row("CAST(x'61ff62' AS TEXT) LIKE 'a_b'");
        row("CAST(x'61c062' AS TEXT) LIKE 'a%'");
        row("'abc' GLOB 'a*'");
        row("'abc' GLOB 'A*'");
        row("'abc' GLOB '*[b-c]'");
        row("'a]c' GLOB 'a[]]c'");
        row("'abc' GLOB 'a[^a]c'");
        row("'a-c' GLOB 'a[a-]c'");
        row("'abc' GLOB '*[^x]'");
        row("'abc' GLOB 'a[b'");
        row("'a*c' GLOB 'a[*]c'");
        row("'abc' GLOB '*?*?*?'");
        row("'ab' GLOB '*?*?*?'");
        row("'Дом' GLOB '[Д]*'");
        row("printf('%.*c', 60000, 'a') LIKE printf('%.*c', 60000, 'a')");
        row("instr('abc', 'c')");
        row("instr('абв', 'в')");
        row("instr('abc', '')");
        row("instr('abc', NULL)");
        row("instr(x'610062', x'0062')");
        row("instr(x'616263', 'c')");
        row("instr(1234, 34)");
        row("instr(CAST(x'61808062' AS TEXT), 'b')");
        row("instr('aaab', 'aab')");
        row("replace('abcabc', 'b', 'xyz')");
        row("replace('abcabc', 'bc', '')");
        row("replace('abc', '', 'x')");
        row("replace('abc', NULL, 'x')");
        row("replace('abc', 'b', NULL)");
        row("replace(NULL, 'b', 'x')");
        row("replace('aaaa', 'aa', 'b')");
        row("replace(x'610062', x'00', 'x')");
        row("replace(12345, 3, 'три')");
        row("length(replace(printf('%.*c', 1000, 'a'), 'a', 'bcd'))");
        row("trim('xxaxx', 'x')");
        row("ltrim('xyaxy', 'yx')");
        row("rtrim('xyaxy', 'yx')");
        row("trim('ёаё', 'ё')");
        row("trim('abc', '')");
        row("trim('abc', NULL)");
        row("trim(NULL, 'a')");
        row("trim(12321, 1)");
        row("trim(CAST(x'80616180' AS TEXT), CAST(x'80' AS TEXT))");
        row("typeof(trim(x'616161', 'a'))");
    }
    void functionsOfLongTextsGiveSqlitesResults()
    {
        QFETCH(QString, expression);
        SqliteConnections connections;
        QVERIFY(connections.open());
        QCOMPARE(connections.standIns(expression), connections.own(expression));
    }
    void functionsOfLongTextsGiveSqlitesResultsForPatternsAtRandom()
    {
        SqliteConnections connections;
        QVERIFY(connections.open());
        std::mt19937 random(4242);
        const auto pick = [&random](const std::vector<std::string> &from, int count) {
            std::string text;
            for (int i = std::uniform_int_distribution<int>(0, count)(random); i > 0; --i)
                text += from[size_t(std::uniform_int_distribution<size_t>(0, from.size() - 1)(random))];
            return text;
        };
        const std::vector<std::string> letters{"a", "b", "A", "\xc3\xa9", "\xc3\x89", "-", "]"};
        const std::vector<std::string> marks{"a", "b", "A", "\xc3\xa9", "%", "_", "*", "?", "[", "]", "^", "-", "!"};
        for (int i = 0; i < 3000; ++i) {
            const std::string string = pick(letters, 8);
            const std::string pattern = pick(marks, 6);
            const auto quoted = [](const std::string &text) {
                return QLatin1Char('\'') + QString::fromStdString(text).replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
            };
            for (const QString &expression :
                 {QStringLiteral("%1 LIKE %2").arg(quoted(string), quoted(pattern)),
                  QStringLiteral("%1 LIKE %2 ESCAPE '!'").arg(quoted(string), quoted(pattern)),
                  QStringLiteral("%1 GLOB %2").arg(quoted(string), quoted(pattern)),
                  QStringLiteral("instr(%1, %2)").arg(quoted(string), quoted(pattern)),
                  QStringLiteral("replace(%1, %2, 'x')").arg(quoted(string), quoted(pattern)),
                  QStringLiteral("trim(%1, %2)").arg(quoted(string), quoted(pattern))})
                QCOMPARE(connections.standIns(expression), connections.own(expression));
        }
    }

    // The limits follow the settings: what the process writes at once, what another program
    // writes to the settings file within a second, also where the process read them before the
    // file was there (a program started with no settings of its own).
    void theLimitsFollowTheSettings()
    {
        ProgramSettings written;
        QVERIFY2(!QFile::exists(written.fileName()), "the test runs in a home of its own, with no settings file");
        QCOMPARE(ReadLimits::fromSettings().bytes, ReadLimits().bytes);
        written.setValue(QStringLiteral("Database/ReadByteLimit"), QStringLiteral("2"));
        written.sync();
        QCOMPARE(ReadLimits::fromSettings().bytes, 2 * 1024 * 1024);
        written.setValue(QStringLiteral("Database/ReadByteLimit"), QStringLiteral("3"));
        QCOMPARE(ReadLimits::fromSettings().bytes, 3 * 1024 * 1024);
        written.sync();
        // Another program's editor, a minute of the file's time later.
        QFile file(written.fileName());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("[Database]\nReadByteLimit=5\nRawReadTimeLimit=7\n");
        QVERIFY(file.flush());
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
        file.close();
        QTRY_COMPARE_WITH_TIMEOUT(ReadLimits::fromSettings().bytes, 5 * 1024 * 1024, 3000);
        QCOMPARE(ReadLimits::fromSettings().rawTimeMs, 7000);
        QVERIFY(file.remove());
    }

    void boundValuesAreNamedOutsideTextsAndComments()
    {
        const QString sql = QStringLiteral("SELECT :a, ':b', \"c:d\", x::int, $$:e$$, f(g := 1) /* :h */, :a -- :i");
        QStringList names;
        for (const RawSql::Placeholder &p : RawSql::placeholders(sql, Dialect::PostgreSql)) {
            names << p.name;
            QCOMPARE(sql.mid(p.position, p.length), QLatin1Char(':') + p.name);
        }
        QCOMPARE(names, (QStringList{"a", "a"}));
        names.clear();
        for (const RawSql::Placeholder &p : RawSql::placeholders(QStringLiteral("SELECT :a, ':b', [:c], :d"), Dialect::Sqlite))
            names << p.name;
        QCOMPARE(names, (QStringList{"a", "d"}));
    }
};

QTEST_APPLESS_MAIN(RawSqlTest)
#include "tst_rawsql.moc"
