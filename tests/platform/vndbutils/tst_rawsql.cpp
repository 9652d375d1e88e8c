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
        row("another function of a quoted name", pg, "SELECT \"PG_TERMINATE_BACKEND\"(1)", Verdict::Read);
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
