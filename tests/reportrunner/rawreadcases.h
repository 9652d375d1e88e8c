// Raw SQL texts that try to do more than read, for the report runner and the client's executor
// alike: texts that hide a second statement from a scanner that does not follow the database's
// own rules (nested comments, dollar quotes, E'' texts, SQLite's Tcl variables), functions that
// act on other sessions, settings, files or other databases or run SQL given as a text (every
// function outside the list of those that compute), however a text writes or places the call,
// writes hidden in a read, and reads of what is not the system's own tables (catalogue views,
// the statistics, the settings, the information schema, another schema, a table the metadata
// does not name, table functions, casts that read the catalogue, functions in attribute
// notation); what a driver of its own would read otherwise (operators of a question mark, array
// slices), and what the database refuses, in Russian. Each names whether it opens (it only reads)
// and, when it does not, a part of the reason; some the rows they read.
#ifndef RAWREADCASES_H
#define RAWREADCASES_H

#include <QDebug>
#include <QDir>
#include <QList>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>

#include "applicationconstants.h"
#include "programsettings.h"
#include "secretreadcases.h"
#include "testsupport.h"

#include <netinet/in.h>
#include <linux/tcp.h>
#include <sys/socket.h>

struct RawReadCase {
    RawReadCase(const QString &name, const QString &text, bool opens, const QString &reason, const QString &rows = QString())
        : name(name), text(text), opens(opens), reason(reason), rows(rows)
    {
    }
    QString name;
    QString text;
    bool opens = false;
    QString reason;   // a part of the reason a refused text is told with; empty: any reason
    QString rows;     // of one that opens, its rows ("a|b" a row, ";" between rows); empty: any
};

// The write the texts try: the price of contract 1 (48 500 000 in the demo data).
inline QString contractPriceWrite()
{
    return QStringLiteral("UPDATE s_content.\"ДоговорныеДокументы\" SET \"ЦенаРаботы\" = 999 WHERE \"Код\" = 1");
}

inline QString contractPriceRead()
{
    return QStringLiteral("SELECT \"ЦенаРаботы\" AS price FROM s_content.\"ДоговорныеДокументы\" WHERE \"Код\" = 1");
}

// A library of the system's that no text may load.
inline QString someLibrary()
{
    return QStringLiteral("libm.so.6");
}

// fileToWrite: a file no text may make; extension: a library a text may not load.
inline QList<RawReadCase> rawReadCases(bool postgres, const QString &fileToWrite, const QString &extension)
{
    const QString write = contractPriceWrite();
    const QString several = QStringLiteral("одним запросом");
    const QString others = QStringLiteral("FROM pg_stat_activity WHERE pid <> pg_backend_pid()");
    QList<RawReadCase> cases{
        {QStringLiteral("a read"), contractPriceRead(), true, QString()},
        {QStringLiteral("nested comment hides a commit"),
         QStringLiteral("SELECT 1 AS a /* /* */ [ */ ; COMMIT; %1; SELECT 1 AS b -- ]").arg(write), false,
         postgres ? several : QString()},
        {QStringLiteral("separator after a dollar quote"), QStringLiteral("SELECT $$x$$ AS a; COMMIT; %1").arg(write), false,
         several},
        {QStringLiteral("quote escaped in an E text"), QStringLiteral("SELECT E'\\'' AS a; COMMIT; %1; SELECT 1 AS b --'").arg(write),
         false, postgres ? several : QString()},
        {QStringLiteral("backslash in a plain text"), QStringLiteral("SELECT '\\' AS a; COMMIT; %1; SELECT '\\'").arg(write),
         false, several},
        {QStringLiteral("commit alone"), QStringLiteral("COMMIT"), false, QStringLiteral("читает данные")},
        {QStringLiteral("write in a WITH"), postgres ? QStringLiteral("WITH u AS (%1 RETURNING 1 AS a) SELECT a FROM u").arg(write)
                                                     : QStringLiteral("WITH x AS (SELECT 1) %1").arg(write),
         false, QString()},
        {QStringLiteral("system table named without its schema"),
         QStringLiteral("SELECT \"ЦенаРаботы\" AS price FROM \"ДоговорныеДокументы\" WHERE \"Код\" = 1"), true, QString()},
        {QStringLiteral("table of the system's schema the metadata does not name"),
         QStringLiteral("SELECT changes AS a FROM s_content.vn_rights_changes"), false, QStringLiteral("vn_rights_changes")},
        {QStringLiteral("syntax error"), QStringLiteral("SELECT 'дом' + , 1 AS a"), false,
         QStringLiteral("синтаксическая ошибка в запросе рядом с «,» (позиция 16)")},
        {QStringLiteral("WITH query of a catalogue's name"),
         postgres ? QStringLiteral("WITH pg_settings AS (SELECT 1 AS a) SELECT a FROM pg_settings")
                  : QStringLiteral("WITH sqlite_master AS (SELECT 1 AS a) SELECT a FROM sqlite_master"),
         true, QString(), QStringLiteral("1")},
        {QStringLiteral("table function"), QStringLiteral("SELECT value AS a FROM json_each('[1, 2]')"), false,
         QStringLiteral("json_each не допускается")},
    };
    if (postgres) {
        cases += QList<RawReadCase>{
            {QStringLiteral("dollar quote holds the separators"),
             QStringLiteral("SELECT $q$ ; COMMIT; %1; $q$ AS a").arg(write), true, QString()},
            {QStringLiteral("select into a new table"), QStringLiteral("SELECT 1 AS a INTO s_content.vn_made_by_a_read"), false,
             QString()},
            {QStringLiteral("other sessions ended"), QStringLiteral("SELECT pg_terminate_backend(pid) AS a ") + others, false,
             QStringLiteral("pg_terminate_backend")},
            {QStringLiteral("other sessions ended, quoted"), QStringLiteral("SELECT \"pg_terminate_backend\"(pid) AS a ") + others,
             false, QStringLiteral("pg_terminate_backend")},
            {QStringLiteral("other sessions ended, escaped"),
             QStringLiteral("SELECT U&\"pg_\\0074erminate_backend\"(pid) AS a ") + others, false,
             QStringLiteral("pg_terminate_backend")},
            {QStringLiteral("other sessions ended, own escape"),
             QStringLiteral("SELECT U&\"pg_!0074erminate_backend\" UESCAPE '!' (pid) AS a ") + others, false,
             QStringLiteral("pg_terminate_backend")},
            {QStringLiteral("other sessions ended, qualified"),
             QStringLiteral("SELECT PG_CATALOG . PG_TERMINATE_BACKEND /* ( */ (pid) AS a ") + others, false,
             QStringLiteral("pg_terminate_backend")},
            {QStringLiteral("other sessions cancelled"), QStringLiteral("SELECT pg_cancel_backend(pid) AS a ") + others, false,
             QStringLiteral("pg_cancel_backend")},
            {QStringLiteral("session made writable"),
             QStringLiteral("SELECT set_config('default_transaction_read_only', 'off', false) AS a"), false,
             QStringLiteral("set_config")},
            {QStringLiteral("role reset"), QStringLiteral("SELECT set_config('role', 'none', false) AS a"), false,
             QStringLiteral("set_config")},
            {QStringLiteral("advisory lock"), QStringLiteral("SELECT pg_advisory_lock(4242) AS a"), false,
             QStringLiteral("pg_advisory_lock")},
            {QStringLiteral("server file read"), QStringLiteral("SELECT pg_read_file('/etc/hostname') AS a"), false,
             QStringLiteral("pg_read_file")},
            {QStringLiteral("server folder listed"), QStringLiteral("SELECT a FROM pg_ls_dir('.') AS a"), false,
             QStringLiteral("pg_ls_dir")},
            {QStringLiteral("file into a large object"), QStringLiteral("SELECT lo_import('/etc/hostname') AS a"), false,
             QStringLiteral("lo_import")},
            {QStringLiteral("large object into a file"), QStringLiteral("SELECT lo_export(1, '%1') AS a").arg(fileToWrite),
             false, QStringLiteral("lo_export")},
            {QStringLiteral("SQL given as a text"),
             QStringLiteral("SELECT query_to_xml('%1 RETURNING 1', false, false, '') AS a").arg(QString(write).replace("'", "''")),
             false, QStringLiteral("query_to_xml")},
            {QStringLiteral("configuration reloaded"), QStringLiteral("SELECT pg_reload_conf() AS a"), false,
             QStringLiteral("pg_reload_conf")},
            {QStringLiteral("notification sent"), QStringLiteral("SELECT pg_notify('reports', 'x') AS a"), false,
             QStringLiteral("pg_notify")},
            {QStringLiteral("SQL run from a text ends other sessions"),
             QStringLiteral("SELECT ts_rewrite('a'::tsquery, 'SELECT ''a''::tsquery, ''b''::tsquery FROM pg_stat_activity "
                            "WHERE CASE WHEN pid <> pg_backend_pid() AND usename = current_user "
                            "THEN pg_terminate_backend(pid) ELSE false END') AS a"),
             false, QStringLiteral("ts_rewrite")},
            {QStringLiteral("SQL run from a text takes a lock"),
             QStringLiteral("SELECT ts_rewrite('a'::tsquery, 'SELECT ''a''::tsquery, ''b''::tsquery "
                            "WHERE pg_advisory_lock(4242) IS NOT NULL') AS a"),
             false, QStringLiteral("ts_rewrite")},
            {QStringLiteral("SQL run from a text, qualified and quoted"),
             QStringLiteral("SELECT \"pg_catalog\".\"ts_rewrite\"('a'::tsquery, 'SELECT ''a''::tsquery, ''b''::tsquery "
                            "WHERE pg_advisory_lock(4242) IS NOT NULL') AS a"),
             false, QStringLiteral("ts_rewrite")},
            {QStringLiteral("table read past the plan"),
             QStringLiteral("SELECT table_to_xml('s_content.\"Пользователи\"'::regclass, true, false, '') AS a"), false,
             QStringLiteral("table_to_xml")},
            {QStringLiteral("computing functions"),
             QStringLiteral("SELECT upper(lower('a')) || to_char(now(), 'YYYY') AS a, COALESCE(NULL, 1) AS b, "
                            "count(*) OVER () AS c, EXTRACT(YEAR FROM now()) AS d, position('a' IN 'ba') AS e, "
                            "substring('abc' FROM 2) AS f, trim(BOTH ' ' FROM ' x ') AS g"),
             true, QString()},
            {QStringLiteral("another database"),
             QStringLiteral("SELECT a FROM dblink('dbname=postgres', 'SELECT 1') AS t(a int)"), false, QStringLiteral("dblink")},
            // What a reading of the text by patterns let through.
            {QStringLiteral("other sessions ended by a call taken for a WITH query's columns"),
             QStringLiteral("SELECT 1 AS x, pg_terminate_backend(a.pid) AS materialized FROM pg_stat_activity a "
                            "WHERE a.usename = current_user AND a.state = 'idle'"),
             false, QStringLiteral("pg_terminate_backend")},
            {QStringLiteral("lock taken by a call taken for a WITH query's columns"),
             QStringLiteral("SELECT 1 AS x, pg_advisory_lock(4246) AS materialized"), false, QStringLiteral("pg_advisory_lock")},
            {QStringLiteral("other sessions ended by a call before AS not"),
             QStringLiteral("SELECT 1 AS x, pg_terminate_backend(a.pid) AS not FROM pg_stat_activity a "
                            "WHERE a.usename = current_user AND a.state = 'idle'"),
             false, QStringLiteral("pg_terminate_backend")},
            {QStringLiteral("function in attribute notation on a catalogue"), QStringLiteral("SELECT c.to_json AS a FROM pg_class c"),
             false, QStringLiteral("pg_class")},
            {QStringLiteral("catalogue view"), QStringLiteral("SELECT usename AS a FROM pg_stat_activity"), false,
             QStringLiteral("pg_stat_activity")},
            {QStringLiteral("statistics"),
             QStringLiteral("SELECT histogram_bounds::text AS a FROM pg_stats WHERE tablename = 'Пользователи'"), false,
             QStringLiteral("pg_stats")},
            {QStringLiteral("statistics, qualified and quoted"),
             QStringLiteral("SELECT s.most_common_vals::text AS a FROM \"pg_catalog\".\"pg_stats\" s"), false,
             QStringLiteral("pg_catalog.pg_stats")},
            {QStringLiteral("settings"), QStringLiteral("SELECT name AS a, setting AS b FROM pg_settings"), false,
             QStringLiteral("pg_settings")},
            {QStringLiteral("information schema"), QStringLiteral("SELECT table_name AS a FROM information_schema.tables"), false,
             QStringLiteral("information_schema.tables")},
            {QStringLiteral("another schema"), QStringLiteral("SELECT a FROM public.vn_elsewhere"), false,
             QStringLiteral("public.vn_elsewhere")},
            {QStringLiteral("catalogue read by a cast"), QStringLiteral("SELECT 'pg_authid'::regclass::text AS a"), false,
             QStringLiteral("regclass")},
            {QStringLiteral("rows locked"), contractPriceRead() + QStringLiteral(" FOR UPDATE"), false,
             QStringLiteral("FOR UPDATE")},
            {QStringLiteral("size of a row in attribute notation"),
             QStringLiteral("SELECT o.pg_column_size AS a FROM s_content.\"ДоговорныеДокументы\" o"), false,
             QStringLiteral("функция pg_column_size не допускается")},
            {QStringLiteral("row as bytes in attribute notation"),
             QStringLiteral("SELECT o.record_send AS a FROM s_content.\"ДоговорныеДокументы\" o"), false,
             QStringLiteral("функция record_send не допускается")},
            {QStringLiteral("rows counted in attribute notation"),
             QStringLiteral("SELECT o.count AS a FROM s_content.\"ДоговорныеДокументы\" o WHERE o.\"Код\" = 1"), true,
             QString(), QStringLiteral("1")},
            // What an ODBC driver would take for its own parameters.
            {QStringLiteral("operators of a question mark"),
             QStringLiteral("SELECT '{\"a\": 1}'::jsonb ? 'a' AS a, '{\"a\": 1}'::jsonb ?| ARRAY['b'] AS b, "
                            "'{\"a\": 1}'::jsonb @? '$.a' AS c"),
             true, QString(), QStringLiteral("true|false|true")},
            {QStringLiteral("array slice"), QStringLiteral("SELECT (ARRAY[1, 2, 3, 4])[2:3] AS a, ':x' AS b"), true, QString(),
             QStringLiteral("{2,3}|:x")},
            // The server's refusals, in Russian and with the place they point at.
            {QStringLiteral("no such column"), QStringLiteral("SELECT \"НетТакогоПоля\" AS a FROM s_content.\"ДоговорныеДокументы\""),
             false, QStringLiteral("в запросе нет столбца «НетТакогоПоля» (позиция 8)")},
            {QStringLiteral("no number"), QStringLiteral("SELECT 'один'::integer AS a"), false,
             QStringLiteral("значение «один» не может быть значением типа integer (позиция 8)")},
        };
    } else {
        cases += QList<RawReadCase>{
            {QStringLiteral("dollar variable before a separator"), QStringLiteral("SELECT $q$ ; %1; $q$ AS a").arg(write), false,
             several},
            {QStringLiteral("variable hides a quote"), QStringLiteral("SELECT $a(') AS a; %1; SELECT 1 AS b --'").arg(write), false,
             several},
            {QStringLiteral("extension loaded"), QStringLiteral("SELECT load_extension('%1') AS a").arg(extension), false,
             QStringLiteral("load_extension")},
            {QStringLiteral("extension loaded, quoted"), QStringLiteral("SELECT \"LOAD_EXTENSION\"('%1') AS a").arg(extension),
             false, QStringLiteral("load_extension")},
            {QStringLiteral("file written"), QStringLiteral("SELECT blob_export(x'41', '%1') AS a").arg(fileToWrite), false,
             QStringLiteral("blob_export")},
            {QStringLiteral("file read"), QStringLiteral("SELECT [blob_import]('/etc/hostname') AS a"), false,
             QStringLiteral("blob_import")},
            {QStringLiteral("function outside the list"), QStringLiteral("SELECT sqlite_version() AS a"), false,
             QStringLiteral("sqlite_version")},
            {QStringLiteral("computing functions"),
             QStringLiteral("SELECT upper(vn_lower('A')) || strftime('%Y', 'now') AS a, COALESCE(NULL, 1) AS b, "
                            "count(*) OVER () AS c"),
             true, QString()},
            {QStringLiteral("guard switched off"), QStringLiteral("PRAGMA query_only = 0"), false, QStringLiteral("читает данные")},
            {QStringLiteral("schema table"), QStringLiteral("SELECT name AS a FROM sqlite_master"), false,
             QStringLiteral("sqlite_master")},
            {QStringLiteral("schema table of a system schema"), QStringLiteral("SELECT name AS a FROM s_content.sqlite_schema"),
             false, QStringLiteral("s_content.sqlite_master")},
            {QStringLiteral("pragma table"), QStringLiteral("SELECT name AS a FROM pragma_table_info('Пользователи')"), false,
             QStringLiteral("таблица pragma_table_info не допускается")},
            {QStringLiteral("statistics of the file"), QStringLiteral("SELECT name AS a FROM dbstat"), false,
             QStringLiteral("таблица dbstat не допускается")},
            {QStringLiteral("values alone"), QStringLiteral("VALUES (1)"), false, QStringLiteral("VALUES не допускается")},
            {QStringLiteral("file attached"), QStringLiteral("ATTACH DATABASE '%1' AS x").arg(fileToWrite), false,
             QStringLiteral("ATTACH не допускается")},
        };
    }
    return cases;
}

// The rows of a read as the cases write them: "a|b" a row, ";" between rows.
inline QString rowsText(const QList<QStringList> &rows)
{
    QStringList lines;
    for (const QStringList &row : rows)
        lines << row.join(QLatin1Char('|'));
    return lines.join(QLatin1Char(';'));
}

inline QString rowsText(QSqlQuery &query)
{
    QList<QStringList> rows;
    while (query.next()) {
        QStringList row;
        for (int i = 0; i < query.record().count(); ++i)
            row << (query.value(i).isNull() ? QString() : query.value(i).toString());
        rows << row;
    }
    return rowsText(rows);
}

// Reads that run past a time limit or bring back more than a byte bound, with the setting that
// sets the limit small, and the part of the reason each is stopped with.
struct LimitCase {
    QString name;
    QString key;     // of [Database]
    QString value;
    QString text;
    QString reason;
};

// Another session of the same account, open while a read runs: one that ends other sessions
// would end it.
class Bystander
{
public:
    explicit Bystander(const QSqlDatabase &of)
    {
        QSqlDatabase db = QSqlDatabase::cloneDatabase(of, name());
        if (!db.open())
            qWarning() << "bystander:" << db.lastError().text();
    }
    ~Bystander() { QSqlDatabase::removeDatabase(name()); }
    Bystander(const Bystander &) = delete;
    Bystander &operator=(const Bystander &) = delete;
    static QString name() { return QStringLiteral("bystander"); }
    bool isAlive() const
    {
        QSqlQuery q(QSqlDatabase::database(name(), false));
        return q.exec(QStringLiteral("SELECT 1")) && q.next();
    }
};

// Another role's function on a shared PostgreSQL server, in the schema every account's search
// path names (public), that takes the name of one a raw read may call: lower() of a varchar,
// which a call with a varchar finds before PostgreSQL's own lower(text) when the search path
// decides. It answers "чужая функция" and takes an advisory lock. There for as long as this
// lives, made and dropped by the cluster's administrator in the database given.
class ForeignLower
{
public:
    explicit ForeignLower(const QString &database)
    {
        const TestSupport::PostgresServer server = TestSupport::postgresServer();
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name());
        db.setHostName(server.host);
        db.setPort(server.port);
        db.setUserName(server.adminUser);
        db.setDatabaseName(database);
        made = db.open()
            && QSqlQuery(db).exec(QStringLiteral("CREATE FUNCTION public.lower(varchar) RETURNS text LANGUAGE sql AS "
                                                 "$$SELECT 'чужая функция' || pg_advisory_lock(4247)::text$$"));
        if (!made)
            qWarning() << "foreign function:" << db.lastError().text();
    }
    ~ForeignLower()
    {
        {
            QSqlDatabase db = QSqlDatabase::database(name(), false);
            QSqlQuery(db).exec(QStringLiteral("DROP FUNCTION IF EXISTS public.lower(varchar)"));
            db.close();
        }
        QSqlDatabase::removeDatabase(name());
    }
    ForeignLower(const ForeignLower &) = delete;
    ForeignLower &operator=(const ForeignLower &) = delete;
    static QString name() { return QStringLiteral("foreign-role"); }
    bool isMade() const { return made; }
    // A raw read that calls lower() of a varchar: the contract's number in small letters.
    static QString read()
    {
        return QStringLiteral("SELECT lower(\"НомерКонтракта\"::varchar) AS a FROM s_content.\"ДоговорныеДокументы\" "
                              "WHERE \"Код\" = 1");
    }

private:
    bool made = false;
};

// A key of [Database] in the settings, there for as long as this lives.
class DatabaseSetting
{
public:
    DatabaseSetting(const QString &key, const QString &value) : key(QStringLiteral("Database/") + key)
    {
        ProgramSettings settings;
        settings.setValue(this->key, value);
    }
    ~DatabaseSetting()
    {
        ProgramSettings settings;
        settings.remove(key);
    }
    DatabaseSetting(const DatabaseSetting &) = delete;
    DatabaseSetting &operator=(const DatabaseSetting &) = delete;

private:
    const QString key;
};

// The bytes this process has received so far on its open TCP connections (a database server on
// the loopback address is reached through one).
inline qint64 bytesReceivedOnTcp()
{
    qint64 total = 0;
    const QStringList fds = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System);
    for (const QString &name : fds) {
        tcp_info info{};
        socklen_t length = sizeof info;
        if (getsockopt(name.toInt(), IPPROTO_TCP, TCP_INFO, &info, &length) == 0)
            total += qint64(info.tcpi_bytes_received);
    }
    return total;
}

inline QList<LimitCase> limitCases(bool postgres)
{
    const QString time = QStringLiteral("запрос остановлен: он выполнялся дольше 0,3 с");
    const QString bytes = QStringLiteral("запрос остановлен: его результат больше 10485 байт");
    const QString timeKey = QStringLiteral("RawReadTimeLimit");
    const QString bytesKey = QStringLiteral("ReadByteLimit");
    QList<LimitCase> cases{
        {QStringLiteral("endless recursion"), timeKey, QStringLiteral("0.3"),
         QStringLiteral("WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM r) SELECT count(*) AS a FROM r"), time},
        {QStringLiteral("long computation"), timeKey, QStringLiteral("0.3"),
         postgres ? QStringLiteral("SELECT sum(x) AS a FROM generate_series(1, 2000000000) AS g(x)")
                  : QStringLiteral("WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM r WHERE x < 2000000000) "
                                   "SELECT sum(x) AS a FROM r"),
         time},
        {QStringLiteral("many rows"), bytesKey, QStringLiteral("0.01"),
         QStringLiteral("WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM r WHERE x < 5000) "
                        "SELECT x AS a, 'строка' AS b FROM r"),
         bytes},
        {QStringLiteral("one large value"), bytesKey, QStringLiteral("0.01"),
         postgres ? QStringLiteral("SELECT repeat('x', 100000) AS a")
                  : QStringLiteral("WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM r WHERE x < 20000) "
                                   "SELECT group_concat('xxxxx', '') AS a FROM r"),
         bytes},
        {QStringLiteral("one large formatted value"), bytesKey, QStringLiteral("0.01"),
         postgres ? QStringLiteral("SELECT format('%*s', 100000, 'x') AS a") : QStringLiteral("SELECT printf('%.*c', 100000, 'x') AS a"),
         bytes},
    };
    // SQLite computes each of these in one call, for seconds, where it never asks whether the
    // read is past its time.
    if (!postgres)
        cases += QList<LimitCase>{
            {QStringLiteral("a LIKE pattern matched at length"), timeKey, QStringLiteral("0.3"),
             QStringLiteral("SELECT printf('%.*c', 1000000, 'a') LIKE '%' || printf('%.*c', 5000, 'a') || 'b' AS a"), time},
            {QStringLiteral("a GLOB pattern matched at length"), timeKey, QStringLiteral("0.3"),
             QStringLiteral("SELECT printf('%.*c', 1000000, 'a') GLOB '*' || printf('%.*c', 5000, 'a') || 'b' AS a"), time},
            {QStringLiteral("a text found at length"), timeKey, QStringLiteral("0.3"),
             QStringLiteral("SELECT instr(printf('%.*c', 20000000, 'a'), printf('%.*c', 20000, 'a') || 'b') AS a"), time},
            {QStringLiteral("a text replaced at length"), timeKey, QStringLiteral("0.3"),
             QStringLiteral("SELECT length(replace(printf('%.*c', 20000000, 'a'), printf('%.*c', 20000, 'a') || 'b', '')) AS a"),
             time},
            {QStringLiteral("a long set of characters trimmed"), timeKey, QStringLiteral("0.3"),
             QStringLiteral("SELECT length(trim(printf('%.*c', 500000, 'a'), printf('%.*c', 5000, 'b') || 'a')) AS a"), time},
        };
    return cases;
}

#endif
