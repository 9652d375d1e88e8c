// Raw SQL texts read by each database's own rules: where a statement ends, whether it reads, and
// which functions it calls, through the quotes, comments and names that the two databases read
// differently; and the bound values a text names.
#include <QTest>

#include "rawsql.h"

using Dialect = RawSql::Dialect;
using Verdict = RawSql::Verdict;

Q_DECLARE_METATYPE(Dialect)
Q_DECLARE_METATYPE(Verdict)

class RawSqlTest : public QObject
{
    Q_OBJECT
private slots:
    void textsAreReadAsTheDatabaseReadsThem_data()
    {
        QTest::addColumn<Dialect>("dialect");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<Verdict>("verdict");
        QTest::addColumn<QString>("function");
        const Dialect pg = Dialect::PostgreSql;
        const Dialect lite = Dialect::Sqlite;
        const auto row = [](const char *name, Dialect d, const QString &sql, Verdict v, const QString &f = QString()) {
            QTest::newRow(name) << d << sql << v << f;
        };
        row("select", pg, "SELECT 1", Verdict::Read);
        row("closing separators", pg, "select 1 ;; -- done", Verdict::Read);
        row("in parentheses", pg, "(SELECT 1)", Verdict::Read);
        row("with", pg, "WITH a AS (SELECT 1) SELECT * FROM a", Verdict::Read);
        row("nested comment", pg, "SELECT 1 /* /* */ ; */", Verdict::Read);
        row("after a nested comment", pg, "SELECT 1 /* /* */ */ ; SELECT 2", Verdict::Several);
        row("nested comment left open", pg, "SELECT 1 /* /* */", Verdict::Unfinished);
        row("line comment ends at a carriage return", pg, "SELECT 1 -- x\r; DELETE FROM t", Verdict::Several);
        row("dollar quote", pg, "SELECT $$;$$", Verdict::Read);
        row("tagged dollar quote", pg, "SELECT $a$ $$ ; $b$ ; $a$", Verdict::Read);
        row("dollar quote left open", pg, "SELECT $a$ ; $b$", Verdict::Unfinished);
        row("parameter", pg, "SELECT $1; DELETE FROM t", Verdict::Several);
        row("dollar inside a name", pg, "SELECT a$$; DELETE FROM t; SELECT b$$", Verdict::Several);
        row("E text", pg, "SELECT E'\\''; DELETE FROM t; SELECT 1 --'", Verdict::Several);
        row("E text after a number", pg, "SELECT 1e'\\''; DELETE FROM t --'", Verdict::Several);
        row("backslash in a plain text", pg, "SELECT 'a\\'; DELETE FROM t", Verdict::Several);
        row("unicode text", pg, "SELECT U&'\\0041;' UESCAPE '!'", Verdict::Read);
        row("bit, hex and national texts", pg, "SELECT B'01', X'ff', N';'", Verdict::Read);
        row("doubled quote in a name", pg, "SELECT \"a\"\"b;\" FROM t", Verdict::Read);
        row("name left open", pg, "SELECT \"a; DELETE FROM t", Verdict::Unfinished);
        row("zero character", pg, QStringLiteral("SELECT 1 ") + QChar(0) + QStringLiteral("; DELETE FROM t"), Verdict::Unfinished);
        row("update", pg, "UPDATE t SET a = ';'", Verdict::NotARead);
        row("quoted verb", pg, "\"SELECT\" 1", Verdict::NotARead);
        row("brackets name nothing", pg, "SELECT [a; DELETE FROM t]", Verdict::Several);
        row("denied call", pg, "SELECT pg_terminate_backend(1)", Verdict::DeniedCall, "pg_terminate_backend");
        row("denied call in capitals", pg, "SELECT PG_Terminate_Backend /* ( */ (1)", Verdict::DeniedCall, "pg_terminate_backend");
        row("another function of a quoted name", pg, "SELECT \"PG_TERMINATE_BACKEND\"(1)", Verdict::DeniedCall,
            "PG_TERMINATE_BACKEND");
        row("qualified quoted call", pg, "SELECT pg_catalog.\"pg_terminate_backend\"(1)", Verdict::DeniedCall,
            "pg_terminate_backend");
        row("escaped name", pg, "SELECT U&\"pg_\\0074erminate_backend\"(1)", Verdict::DeniedCall, "pg_terminate_backend");
        row("escaped name, long form", pg, "SELECT U&\"\\+000070g_terminate_backend\"(1)", Verdict::DeniedCall,
            "pg_terminate_backend");
        row("escaped name, own escape", pg, "SELECT U&\"!0070g_terminate_backend\" UESCAPE '!' (1)", Verdict::DeniedCall,
            "pg_terminate_backend");
        row("denied by the start of its name", pg, "SELECT lo_get(1)", Verdict::DeniedCall, "lo_get");
        row("other database", pg, "SELECT * FROM dblink_connect('x')", Verdict::DeniedCall, "dblink_connect");
        row("name of a column", pg, "SELECT pg_terminate_backend FROM t", Verdict::Read);
        row("name in a text", pg, "SELECT 'pg_terminate_backend(1)'", Verdict::Read);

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
        row("sqlite denied call", lite, "SELECT load_extension('x')", Verdict::DeniedCall, "load_extension");
        row("sqlite denied call in any case", lite, "SELECT \"Load_Extension\"('x')", Verdict::DeniedCall, "Load_Extension");
        row("sqlite denied call in brackets", lite, "SELECT [writefile]('a', 'b')", Verdict::DeniedCall, "writefile");
    }
    void textsAreReadAsTheDatabaseReadsThem()
    {
        QFETCH(Dialect, dialect);
        QFETCH(QString, sql);
        QFETCH(Verdict, verdict);
        QFETCH(QString, function);
        const RawSql::ReadCheck check = RawSql::checkRead(sql, dialect);
        QCOMPARE(int(check.verdict), int(verdict));
        QCOMPARE(check.function, function);
        QCOMPARE(check.reason().isEmpty(), verdict == Verdict::Read);
        if (verdict == Verdict::DeniedCall)
            QVERIFY(check.reason().contains(function));
    }

    // A text may call only the functions known to compute: each family that acts beyond its
    // result is refused by name, however the name is written; words of syntax, types, aliases and
    // WITH queries are no calls; what the demo's requests, its print form and translated
    // meta-queries call runs.
    void onlyComputingFunctionsAreCalled_data()
    {
        QTest::addColumn<Dialect>("dialect");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("refused");   // the function named in the refusal; empty: it reads
        const Dialect pg = Dialect::PostgreSql;
        const Dialect lite = Dialect::Sqlite;
        const auto row = [](const char *name, Dialect d, const QString &sql, const QString &refused = QString()) {
            QTest::newRow(name) << d << sql << refused;
        };
        // Families that reach beyond the statement.
        row("query run from a text", pg, "SELECT ts_rewrite('a'::tsquery, 'SELECT ''a''::tsquery, ''b''::tsquery') AS a",
            "ts_rewrite");
        row("query run from a text for statistics", pg, "SELECT * FROM ts_stat('SELECT v FROM t')", "ts_stat");
        row("query into XML", pg, "SELECT query_to_xml('SELECT 1', true, false, '')", "query_to_xml");
        row("table into XML", pg, "SELECT table_to_xml('s_content.\"Пользователи\"'::regclass, true, false, '')",
            "table_to_xml");
        row("session ended", pg, "SELECT pg_terminate_backend(1)", "pg_terminate_backend");
        row("query cancelled", pg, "SELECT pg_cancel_backend(1)", "pg_cancel_backend");
        row("advisory lock", pg, "SELECT pg_advisory_lock(4242)", "pg_advisory_lock");
        row("setting changed", pg, "SELECT set_config('role', 'none', false)", "set_config");
        row("server file", pg, "SELECT pg_read_file('/etc/hostname')", "pg_read_file");
        row("large object", pg, "SELECT lo_import('/etc/hostname')", "lo_import");
        row("sleep", pg, "SELECT pg_sleep(3600)", "pg_sleep");
        row("notification", pg, "SELECT pg_notify('a', 'b')", "pg_notify");
        row("other database", pg, "SELECT * FROM dblink('dbname=x', 'SELECT 1') AS t(a int)", "dblink");
        row("function in FROM", pg, "SELECT * FROM pg_ls_dir('.')", "pg_ls_dir");
        row("sequence moved", pg, "SELECT nextval('s')", "nextval");
        // Every way of writing a name.
        row("capitals", pg, "SELECT TS_REWRITE('a', 'b')", "ts_rewrite");
        row("quoted", pg, "SELECT \"ts_rewrite\"('a', 'b')", "ts_rewrite");
        row("quoted allowed name in capitals", pg, "SELECT \"LOWER\"('a')", "LOWER");
        row("escaped", pg, "SELECT U&\"ts\\005frewrite\"('a', 'b')", "ts_rewrite");
        row("comment before the parenthesis", pg, "SELECT ts_rewrite /* x */ ('a', 'b')", "ts_rewrite");
        row("in the system's schema", pg, "SELECT pg_catalog.ts_rewrite('a', 'b')", "ts_rewrite");
        row("in the system's schema, quoted", pg, "SELECT \"pg_catalog\".\"pg_sleep\"(1)", "pg_sleep");
        row("allowed name in another schema", pg, "SELECT public.lower('a')", "public.lower");
        row("allowed name in a table's place", pg, "SELECT u.lower(u.x) FROM t u", "u.lower");
        row("three parts", pg, "SELECT db.pg_catalog.lower('a')", "pg_catalog.lower");
        row("in a sub-query", pg, "SELECT (SELECT pg_sleep(1)) AS a", "pg_sleep");
        row("in a WITH query", pg, "WITH a AS (SELECT pg_sleep(1)) SELECT * FROM a", "pg_sleep");
        row("name of a quoted word of syntax", pg, "SELECT \"coalesce\"(1, 2)", "coalesce");
        row("after DISTINCT ON", pg, "SELECT DISTINCT ON (a) over(1) FROM t", "over");
        row("cube outside GROUP BY", pg, "SELECT cube(1)", "cube");
        row("operator by name", pg, "SELECT 1 OPERATOR(s.+) 2", "operator");
        row("alias with columns without AS", pg, "SELECT * FROM generate_series(1, 2) g(x)", "g");
        // What computes, and what only looks like a call.
        row("demo's request", pg, "SELECT r.\"НаименованиеОбъекта\", r.\"НомерОхранногоДокумента\" FROM "
                                  "s_content.\"РезультатыНиокр\" r WHERE r.\"Код\" = 1");
        row("translated meta-query", pg, "SELECT CAST(\"О\".\"Наименование\" AS text), COALESCE(\"О\".\"Код\", 0) FROM "
                                         "s_content.\"Организации\" AS \"О\" WHERE EXISTS (SELECT 1 FROM s_content.t vn_a "
                                         "WHERE vn_a.x = ?) AND \"О\".\"Код\" IN (1, 2)");
        row("aggregates and window", pg, "SELECT count(*) FILTER (WHERE a > 1) OVER (PARTITION BY b ORDER BY c), "
                                         "string_agg(d, ', ') WITHIN GROUP (ORDER BY d) FILTER (WHERE d <> ''), "
                                         "row_number() OVER w FROM t WINDOW w AS (ORDER BY a)");
        row("text, number and date", pg, "SELECT upper(trim(BOTH ' ' FROM a)), substring(a FROM 2 FOR 3), "
                                         "round(b::numeric(10, 2), 1), to_char(now(), 'DD.MM.YYYY'), "
                                         "EXTRACT(YEAR FROM c), date_trunc('month', c), age(c), position('a' IN a), "
                                         "lpad(a, 5, '0'), concat_ws(' ', a, b), left(a, 2), right(a, 2) FROM t");
        row("casts and conditions", pg, "SELECT CAST(a AS varchar(20)), a::character varying(5), "
                                        "b::timestamp(0) without time zone, NULLIF(a, ''), GREATEST(1, 2), "
                                        "LEAST(1, 2), CASE WHEN (a) IS NULL THEN ROW(1, 2) END, "
                                        "ARRAY(SELECT 1), c AT TIME ZONE ('UTC'), int4(b), "
                                        "CURRENT_TIMESTAMP(0), 'x'::regclass FROM t");
        row("system's schema", pg, "SELECT pg_catalog.lower('A'), pg_catalog.\"upper\"('a')");
        row("with column lists", pg, "WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM r WHERE x < 3), "
                                     "s (y) AS MATERIALIZED (SELECT 2) SELECT * FROM r, s");
        row("alias with columns", pg, "SELECT * FROM unnest(ARRAY[1, 2]) AS u(x) JOIN (VALUES (1)) AS v(y) ON (x = y)");
        row("group by parts", pg, "SELECT a, sum(b) FROM t GROUP BY ROLLUP (a), CUBE (b), GROUPING SETS ((a), ())");
        row("any and all", pg, "SELECT 1 WHERE 1 = ANY (ARRAY[1]) AND 2 <> ALL (SELECT 1) AND NOT (1 = 2)");
        row("session's own settings", pg, "SELECT current_setting('jit')");

        row("sqlite extension", lite, "SELECT load_extension('x')", "load_extension");
        row("sqlite file", lite, "SELECT readfile('/etc/hostname')", "readfile");
        row("sqlite driver's file", lite, "SELECT [blob_export](x'41', '/tmp/a')", "blob_export");
        row("sqlite large value from nothing", lite, "SELECT randomblob(1000000000)", "randomblob");
        row("sqlite its own state", lite, "SELECT sqlite_version(), changes()", "sqlite_version");
        row("sqlite quoted", lite, "SELECT `Load_Extension`('x')", "Load_Extension");
        row("sqlite computes", lite, "SELECT vn_lower(a), LOWER(a), ifnull(a, 0), substr(a, 1, 2), "
                                     "strftime('%Y', b), count(*) OVER (PARTITION BY a), group_concat(a, ',') "
                                     "FROM t WHERE a IN (SELECT 1) AND EXISTS (SELECT 1) AND CAST(a AS VARCHAR(5)) <> ''");
        row("sqlite with column lists", lite, "WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM r) "
                                              "SELECT count(*) FROM r");
    }
    void onlyComputingFunctionsAreCalled()
    {
        QFETCH(Dialect, dialect);
        QFETCH(QString, sql);
        QFETCH(QString, refused);
        const RawSql::ReadCheck check = RawSql::checkRead(sql, dialect);
        QCOMPARE(check.reads(), refused.isEmpty());
        QCOMPARE(check.function, refused);
        if (!refused.isEmpty()) {
            QCOMPARE(int(check.verdict), int(Verdict::DeniedCall));
            QVERIFY2(check.reason().contains(refused), qPrintable(check.reason()));
        }
    }

    void closingSeparatorsAreTakenOff()
    {
        QCOMPARE(RawSql::checkRead(QStringLiteral("  SELECT 1 ; ; -- end\n"), Dialect::PostgreSql).statement,
                 QStringLiteral("SELECT 1"));
        QCOMPARE(RawSql::checkRead(QStringLiteral("/* report */ SELECT ';' ;"), Dialect::Sqlite).statement,
                 QStringLiteral("/* report */ SELECT ';'"));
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
