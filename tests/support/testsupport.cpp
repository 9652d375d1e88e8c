/*
 * Helpers shared by the test programs. They read the run's settings from the environment (the
 * driver, the CI flag, the PostgreSQL server and its roles) and create and drop per-test
 * PostgreSQL databases through short-lived admin connections, each under a unique name and removed
 * after use. Other helpers steer PostgreSQL sessions with row-level security policies whose
 * functions sleep at a chosen row or terminate the reading backend. OwnCluster runs the shell
 * functions of scripts/pgcluster.sh to start, restart and stop a private cluster. SessionEnder
 * ends a sleeping backend from a thread of its own. The rest compare query results without regard
 * to order, find a free port, remove unattached shared memory and give child programs a home of
 * their own.
 */
#include "testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTcpServer>
#include <QThread>
#include <QUuid>
#include <QProcess>
#include <QElapsedTimer>
#include <algorithm>
#include <atomic>

#include <sys/ipc.h>
#include <sys/shm.h>

namespace TestSupport {

static QString env(const char *name)
{
    // Reads the process environment at each call; an unset variable gives an empty string.
    return QProcessEnvironment::systemEnvironment().value(QString::fromLatin1(name));
}

QString databaseDriver()
{
    const QString driver = env("VN_TEST_DB");
    // An unset or empty VN_TEST_DB means SQLite.
    return driver.isEmpty() ? QStringLiteral("QSQLITE") : driver;
}

bool isPostgresRun() { return databaseDriver() == QLatin1String("QPSQL"); }

bool isCi()
{
    const QString ci = env("CI");
    // Any value other than empty, "0" or "false" in any letter case counts as CI.
    return !ci.isEmpty() && ci != QLatin1String("0") && ci.toLower() != QLatin1String("false");
}

PostgresServer postgresServer()
{
    PostgresServer s;
    s.host = env("VN_TEST_PG_HOST");
    // toInt gives 0 for an unset or non-numeric port.
    s.port = env("VN_TEST_PG_PORT").toInt();
    s.adminUser = env("VN_TEST_PG_ADMIN");
    s.demoUser = env("VN_TEST_PG_DEMO_USER");
    s.demoPassword = env("VN_TEST_PG_DEMO_PASSWORD");
    return s;
}

// Only registers a QPSQL connection to the "postgres" database as the admin role, with no
// password, and does not open it. The uuid makes each name unique across calls and threads. The
// caller must later call removeDatabase(name).
static QString adminConnection(const PostgresServer &s)
{
    const QString name = QStringLiteral("vn_test_admin_%1").arg(QUuid::createUuid().toString(QUuid::Id128));
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
    db.setHostName(s.host);
    db.setPort(s.port);
    db.setUserName(s.adminUser);
    db.setDatabaseName(QStringLiteral("postgres"));
    return name;
}

// Makes reads of qualifiedTable through db sleep 60 s at the row whose keyColumn equals key. The
// policy calls vn_test_hold for each row checked, and it sleeps only while this session has
// vn.hold_read set to 'on'; other sessions read without stopping. FORCE applies the policy to the
// table's owner as well. The key is written into the function as a number. Stops at the first
// failing statement, whose text begins the error.
bool holdReadAtRow(const QSqlDatabase &db, const QString &qualifiedTable, const QString &keyColumn, qint64 key,
                   QString *error)
{
    QSqlQuery q(db);
    const QStringList statements = {
        QStringLiteral("CREATE OR REPLACE FUNCTION public.vn_test_hold(key bigint) RETURNS boolean "
                       "LANGUAGE plpgsql VOLATILE AS $$ BEGIN "
                       "IF key = %1 AND current_setting('vn.hold_read', true) = 'on' THEN PERFORM pg_sleep(60); END IF; "
                       "RETURN true; END $$").arg(key),
        QStringLiteral("DROP POLICY IF EXISTS vn_test_hold ON %1").arg(qualifiedTable),
        QStringLiteral("CREATE POLICY vn_test_hold ON %1 USING (public.vn_test_hold(%2))").arg(qualifiedTable, keyColumn),
        QStringLiteral("ALTER TABLE %1 ENABLE ROW LEVEL SECURITY").arg(qualifiedTable),
        QStringLiteral("ALTER TABLE %1 FORCE ROW LEVEL SECURITY").arg(qualifiedTable),
        // An index scan sends the rows while it reads them; a sort would read them all first.
        QStringLiteral("SET enable_sort = off"),
        QStringLiteral("SET vn.hold_read = 'on'")};
    for (const QString &statement : statements)
        if (!q.exec(statement)) {
            if (error)
                *error = statement + QStringLiteral(": ") + q.lastError().text();
            return false;
        }
    return true;
}

void releaseRowHold(const QSqlDatabase &db, const QString &qualifiedTable)
{
    QSqlQuery q(db);
    // The results are not checked, so every step is tried even when the hold was never fully set
    // up. The function vn_test_hold is left in place.
    q.exec(QStringLiteral("RESET vn.hold_read"));
    q.exec(QStringLiteral("RESET enable_sort"));
    q.exec(QStringLiteral("DROP POLICY IF EXISTS vn_test_hold ON %1").arg(qualifiedTable));
    q.exec(QStringLiteral("ALTER TABLE %1 NO FORCE ROW LEVEL SECURITY").arg(qualifiedTable));
    q.exec(QStringLiteral("ALTER TABLE %1 DISABLE ROW LEVEL SECURITY").arg(qualifiedTable));
}

namespace {
const QString rolesTable = QStringLiteral("s_content.\"Роли\"");
}

// Inserts 4000 roles named 'Роль 1' to 'Роль 4000'. It then stores the row count and the key of
// the 3001st row in key order, deep inside the table. For example, with 5 roles already present,
// total becomes 4005. When the insert fails, total and held are left untouched.
ManyRoles::ManyRoles(const QSqlDatabase &db) : db(db)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("INSERT INTO %1 (\"Наименование\") SELECT 'Роль ' || g FROM generate_series(1, 4000) g")
                    .arg(rolesTable))) {
        qWarning("roles not stored: %s", qPrintable(q.lastError().text()));
        return;
    }
    if (q.exec(QStringLiteral("SELECT count(*), (SELECT \"Код\" FROM %1 ORDER BY \"Код\" OFFSET 3000 LIMIT 1) FROM %1")
                   .arg(rolesTable))
        && q.next()) {
        total = q.value(0).toInt();
        held = q.value(1).toLongLong();
    }
}

ManyRoles::~ManyRoles()
{
    // The hold is released first, so the DELETE's own reads are not stopped by the policy. The
    // DELETE also removes any earlier row whose name starts with 'Роль '.
    releaseRowHold(db, rolesTable);
    QSqlQuery remove(db);
    remove.exec(QStringLiteral("DELETE FROM %1 WHERE \"Наименование\" LIKE 'Роль %'").arg(rolesTable));
}

bool ManyRoles::hold(QString *error)
{
    return holdReadAtRow(db, rolesTable, QStringLiteral("\"Код\""), held, error);
}

// condition is an SQL expression over the pg_stat_activity columns. The count FILTER counts only
// the backends that pg_terminate_backend reported as ended. Returns 0 when the admin connection
// cannot open.
int endSessions(const QString &condition)
{
    const PostgresServer s = postgresServer();
    const QString name = QStringLiteral("session-ender");
    int ended = 0;
    {
        QSqlDatabase admin = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        admin.setHostName(s.host);
        admin.setPort(s.port);
        admin.setUserName(s.adminUser);
        admin.setDatabaseName(QStringLiteral("postgres"));
        QSqlQuery end(admin);
        const QString picked =
            QStringLiteral("FROM pg_stat_activity WHERE backend_type = 'client backend' AND (%1)").arg(condition);
        if (admin.open() && end.exec(QStringLiteral("SELECT count(*) FILTER (WHERE pg_terminate_backend(pid)) ") + picked)
            && end.next())
            ended = end.value(0).toInt();
        QElapsedTimer waited;
        waited.start();
        // Polls every 50 ms, for up to 10 s, until no matching session is left. processEvents
        // keeps the caller's event loop running meanwhile. A failed poll does not end the loop
        // early.
        while (ended > 0 && waited.elapsed() < 10000) {
            if (end.exec(QStringLiteral("SELECT 1 ") + picked) && !end.next())
                break;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            QThread::msleep(50);
        }
    }
    QSqlDatabase::removeDatabase(name);
    return ended;
}

// The values are bound by position in the order of binds. A failed prepare skips exec, and the
// first 300 characters of sql are still logged with the error.
bool execute(const QSqlDatabase &db, const QString &sql, const QVariantList &binds)
{
    QSqlQuery q(db);
    bool done = q.prepare(sql);
    for (const QVariant &v : binds)
        q.addBindValue(v);
    done = done && q.exec();
    if (!done)
        qWarning("%s: %s", qPrintable(sql.left(300)), qPrintable(q.lastError().text()));
    return done;
}

namespace {
bool runLogged(const QSqlDatabase &db, const QString &statement)
{
    QSqlQuery query(db);
    // The comma expression logs the statement with its error and then yields false.
    return query.exec(statement) || (qWarning().noquote() << statement << query.lastError().text(), false);
}
} // namespace

// Makes reads of table cut their own session. Each row check calls vn_test_cut, which, when the
// conditions hold, compares the sequence's next value with times and, while it is at most times,
// terminates its own backend and sleeps. For example, with times 1 only the first qualifying check
// cuts. insideTransaction skips a transaction's first statement, where now() equals
// statement_timestamp(). Must be followed by sessionWasCut, which removes what is created here;
// the CREATE statements fail if those objects remain.
bool cutSessionAtRead(const QSqlDatabase &db, const QString &table, bool insideTransaction,
                      const QString &statementLike, int times)
{
    QString when = insideTransaction ? QStringLiteral("now() <> statement_timestamp() AND ") : QString();
    if (!statementLike.isEmpty()) {
        // A kept statement, once prepared, is sent as "EXECUTE name (…)", alone or after the
        // statements that open its read: its text is the session's prepared statement of that name.
        const QString like = QStringLiteral("'%1'").arg(QString(statementLike).replace(QLatin1Char('\''), QStringLiteral("''")));
        when += QStringLiteral("(current_query() LIKE %1 OR EXISTS (SELECT 1 FROM pg_prepared_statements p WHERE "
                               "current_query() ~ ('(^|;)\\s*EXECUTE\\s+' || p.name || '\\M') AND p.statement LIKE %1)) AND ")
                    .arg(like);
    }
    const QStringList cut{
        QStringLiteral("CREATE SEQUENCE public.vn_test_cut"),
        QStringLiteral("CREATE FUNCTION public.vn_test_cut() RETURNS boolean LANGUAGE plpgsql VOLATILE AS $$ BEGIN "
                       "IF %1nextval('public.vn_test_cut') <= %2 THEN "
                       "PERFORM pg_terminate_backend(pg_backend_pid()); PERFORM pg_sleep(10); END IF; "
                       "RETURN true; END $$")
            .arg(when)
            .arg(times),
        QStringLiteral("CREATE POLICY vn_test_cut ON %1 USING (public.vn_test_cut())").arg(table),
        QStringLiteral("ALTER TABLE %1 ENABLE ROW LEVEL SECURITY").arg(table),
        QStringLiteral("ALTER TABLE %1 FORCE ROW LEVEL SECURITY").arg(table)};
    for (const QString &statement : cut)
        if (!runLogged(db, statement))
            return false;
    return true;
}

// Removes the policy and the function first, so the table reads normally again. is_called becomes
// true once the sequence has been drawn from; with times of 1 or more, the first draw always cut a
// session. Returns false if any removal fails.
bool sessionWasCut(const QSqlDatabase &db, const QString &table)
{
    const QStringList uncut{QStringLiteral("ALTER TABLE %1 NO FORCE ROW LEVEL SECURITY").arg(table),
                            QStringLiteral("ALTER TABLE %1 DISABLE ROW LEVEL SECURITY").arg(table),
                            QStringLiteral("DROP POLICY vn_test_cut ON %1").arg(table),
                            QStringLiteral("DROP FUNCTION public.vn_test_cut()")};
    for (const QString &statement : uncut)
        if (!runLogged(db, statement))
            return false;
    QSqlQuery fired(db);
    const bool wasCut =
        fired.exec(QStringLiteral("SELECT is_called FROM public.vn_test_cut")) && fired.next() && fired.value(0).toBool();
    return runLogged(db, QStringLiteral("DROP SEQUENCE public.vn_test_cut")) && wasCut;
}

// Removes the link rules. On PostgreSQL these are the vn_lk_* foreign keys, the two named
// functions with their dependent objects, and every vn_lk_names_* function. On SQLite they are the
// vn_lk_* triggers and the vn_links_checked table of both schemas. The statements are collected
// first and run afterwards. When a listing query fails, execute runs it again to log the error and
// return false.
bool dropLinkRules(const QSqlDatabase &db)
{
    QSqlQuery q(db);
    QStringList drops;
    if (db.driverName() == QLatin1String("QPSQL")) {
        if (!q.exec(QStringLiteral("SELECT format('ALTER TABLE %s DROP CONSTRAINT %I', conrelid::regclass, conname) FROM "
                                   "pg_catalog.pg_constraint WHERE contype = 'f' AND conname LIKE 'vn\\_lk\\_%'")))
            return execute(db, q.lastQuery());
        while (q.next())
            drops << q.value(0).toString();
        drops << QStringLiteral("DROP FUNCTION IF EXISTS s_content.vn_lk_refuse_named() CASCADE")
              << QStringLiteral("DROP FUNCTION IF EXISTS s_content.vn_lk_renew_named() CASCADE");
        // The reminders' write checks, with their triggers.
        if (!q.exec(QStringLiteral("SELECT format('DROP FUNCTION %I.%I() CASCADE', n.nspname, p.proname) FROM "
                                   "pg_catalog.pg_proc p JOIN pg_catalog.pg_namespace n ON n.oid = p.pronamespace "
                                   "WHERE p.proname LIKE 'vn\\_lk\\_names\\_%'")))
            return execute(db, q.lastQuery());
        while (q.next())
            drops << q.value(0).toString();
    } else {
        for (const char *schema : {"s_content", "s_meta"}) {
            if (!q.exec(QStringLiteral("SELECT name FROM %1.sqlite_master WHERE type = 'trigger' AND name LIKE "
                                       "'vn\\_lk\\_%' ESCAPE '\\'").arg(QLatin1String(schema))))
                return execute(db, q.lastQuery());
            while (q.next())
                drops << QStringLiteral("DROP TRIGGER %1.%2").arg(QLatin1String(schema), q.value(0).toString());
            // Its links are looked at again, as an earlier release's are at the first start.
            drops << QStringLiteral("DROP TABLE IF EXISTS %1.vn_links_checked").arg(QLatin1String(schema));
        }
    }
    // Statements the server does not prepare: run as they are. On SQLite in one transaction
    // where none is open (SQLite refuses one inside another): one sync of the file instead of
    // one a trigger, which on a busy disk took seconds a test.
    QSqlDatabase handle = db;
    // own is true only on SQLite when transaction() succeeds; on PostgreSQL each drop runs by
    // itself.
    const bool own = db.driverName() == QLatin1String("QSQLITE") && handle.transaction();
    for (const QString &sql : qAsConst(drops)) {
        QSqlQuery drop(db);
        if (!drop.exec(sql)) {
            qWarning("%s: %s", qPrintable(sql), qPrintable(drop.lastError().text()));
            if (own)
                handle.rollback();
            return false;
        }
    }
    // On SQLite the result of the commit decides the return value.
    return !own || handle.commit();
}

// Reads the remaining rows as strings, a NULL becoming an empty string, and sorts them column by
// column so that results compare regardless of the server's order. For example,
// ("b","1"),("a","2") becomes ("a","2"),("b","1").
QList<QStringList> sortedRows(QSqlQuery &query)
{
    QList<QStringList> rows;
    while (query.next()) {
        QStringList values;
        for (int i = 0; i < query.record().count(); ++i)
            values << query.value(i).toString();
        rows << values;
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

QStringList joinedRows(QSqlQuery &query)
{
    QStringList rows;
    for (const QStringList &values : sortedRows(query))
        rows << values.join(QLatin1Char('|'));
    // Sorted again because joined strings can order differently from the lists. ["a","z"] comes
    // before ["ab","c"], but "ab|c" sorts before "a|z", since 'b' comes before '|'.
    rows.sort();
    return rows;
}

int backendPid(const QSqlDatabase &db)
{
    QSqlQuery q(db);
    // 0 when the query fails.
    return q.exec(QStringLiteral("SELECT pg_backend_pid()")) && q.next() ? q.value(0).toInt() : 0;
}

// Shared by the constructor's thread and wait(); ended is written by that thread and read after it
// finishes.
class SessionEnder::Private
{
public:
    QThread *thread = nullptr;
    std::atomic<bool> ended{false};
};

SessionEnder::SessionEnder(int pid) : d(new Private)
{
    const PostgresServer s = postgresServer();
    // The connection is made inside the thread, because Qt connections belong to the thread that
    // uses them; QSqlDatabase::database opens it. For up to 30 s, the thread ends pid only while
    // that backend waits in pg_sleep. A poll that finds no such session pauses 5 ms before the
    // next one.
    d->thread = QThread::create([this, s, pid] {
        const QString name = adminConnection(s);
        {
            QSqlDatabase db = QSqlDatabase::database(name);
            QSqlQuery q(db);
            QElapsedTimer timer;
            timer.start();
            while (timer.elapsed() < 30000 && !d->ended) {
                if (q.exec(QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                                          "WHERE pid = %1 AND wait_event = 'PgSleep'").arg(pid))
                    && q.next())
                    d->ended = q.value(0).toBool();
                else
                    QThread::msleep(5);
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    });
    d->thread->start();
}

SessionEnder::~SessionEnder()
{
    // Blocks until the thread ends: after a success, or after at most about 30 s.
    wait();
    delete d->thread;
    delete d;
}

bool SessionEnder::wait()
{
    d->thread->wait();
    return d->ended;
}

OwnCluster::OwnCluster()
{
    QString output;
    // vn_pg_start's messages go to stderr, so stdout carries only the three printed lines: the
    // cluster folder, its binaries folder and its port. On failure m_dir stays empty, and the
    // destructor then stops nothing.
    if (!shell(QStringLiteral("vn_pg_start >&2 && printf '%s\\n' \"$VN_PG_DIR\" \"$VN_PG_BINDIR\" \"$VN_TEST_PG_PORT\""),
               &output))
        return;
    const QStringList lines = output.trimmed().split(QLatin1Char('\n'));
    if (lines.size() != 3) {
        m_error = QStringLiteral("unexpected output: ") + output;
        return;
    }
    m_dir = lines.at(0);
    m_binDir = lines.at(1);
    m_server = postgresServer();
    // The demo role and password come from the run's environment; host, port and the "postgres"
    // admin role belong to this cluster.
    m_server.host = QStringLiteral("127.0.0.1");
    m_server.port = lines.at(2).toInt();
    m_server.adminUser = QStringLiteral("postgres");
}

OwnCluster::~OwnCluster()
{
    if (!m_dir.isEmpty())
        shell(QStringLiteral("vn_pg_stop"));
}

bool OwnCluster::adminExec(const QString &sql)
{
    QProcess psql;
    psql.start(QStringLiteral("psql"), {QStringLiteral("-q"), QStringLiteral("-h"), m_server.host, QStringLiteral("-p"),
                                        QString::number(m_server.port), QStringLiteral("-U"), m_server.adminUser,
                                        QStringLiteral("-d"), QStringLiteral("postgres"), QStringLiteral("-v"),
                                        QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-c"), sql});
    // ON_ERROR_STOP makes psql exit non-zero on a failing statement. The limit is 60 s, and stderr
    // becomes m_error.
    const bool ok = psql.waitForFinished(60000) && psql.exitStatus() == QProcess::NormalExit && psql.exitCode() == 0;
    if (!ok)
        m_error = QString::fromLocal8Bit(psql.readAllStandardError());
    return ok;
}

bool OwnCluster::restart()
{
    return shell(QStringLiteral("vn_pg_as_owner \"$VN_PG_BINDIR/pg_ctl\" -D \"$VN_PG_DIR/data\" -w -t 60 restart >/dev/null"));
}

bool OwnCluster::stop()
{
    // Fast mode ends the open sessions instead of waiting for them; -w waits up to 60 s for the
    // stop.
    return shell(QStringLiteral("vn_pg_as_owner \"$VN_PG_BINDIR/pg_ctl\" -D \"$VN_PG_DIR/data\" -m fast -w -t 60 stop >/dev/null"));
}

bool OwnCluster::start()
{
    // A restart of a stopped server starts it with the options of its last start (its port).
    return shell(QStringLiteral("vn_pg_as_owner \"$VN_PG_BINDIR/pg_ctl\" -D \"$VN_PG_DIR/data\" -l \"$VN_PG_DIR/server.log\" "
                                "-w -t 60 restart >/dev/null 2>&1"));
}

bool OwnCluster::shell(const QString &script, QString *output)
{
    QProcess bash;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VN_PG_DIR"), m_dir);
    environment.insert(QStringLiteral("VN_PG_BINDIR"), m_binDir);
    bash.setProcessEnvironment(environment);
    bash.start(QStringLiteral("bash"),
               {QStringLiteral("-c"), QStringLiteral("source \"%1/scripts/pgcluster.sh\" && %2").arg(sourceDir(), script)});
    const bool ok = bash.waitForFinished(120000) && bash.exitStatus() == QProcess::NormalExit && bash.exitCode() == 0;
    if (output)
        *output = QString::fromLocal8Bit(bash.readAllStandardOutput());
    if (!ok)
        m_error = QString::fromLocal8Bit(bash.readAllStandardError());
    return ok;
}

QString createPostgresDatabase(const QString &baseName, QString *error)
{
    const PostgresServer s = postgresServer();
    if (!s.isValid()) {
        if (error)
            *error = QStringLiteral("no PostgreSQL cluster");
        return QString();
    }
    // Lower-cases the base name, turns every character that is not an ASCII letter or digit into
    // '_', and adds a prefix and the process id. For example, "Demo-Base" in process 4242 gives
    // "t_demo_base_4242".
    QString name = baseName.toLower();
    for (QChar &c : name)
        if (!(c.isLetterOrNumber() && c.unicode() < 128))
            c = QLatin1Char('_');
    name = QStringLiteral("t_%1_%2").arg(name).arg(QCoreApplication::applicationPid());
    const QString conn = adminConnection(s);
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::database(conn);
        if (db.open()) {
            QSqlQuery q(db);
            // A database left under the same name is dropped first, so that CREATE does not fail
            // on it.
            q.exec(QStringLiteral("DROP DATABASE IF EXISTS \"%1\"").arg(name));
            // Owned by the demo role, or by the admin role when no demo role is configured.
            ok = q.exec(QStringLiteral("CREATE DATABASE \"%1\" OWNER \"%2\" ENCODING 'UTF8' TEMPLATE template0")
                            .arg(name, s.demoUser.isEmpty() ? s.adminUser : s.demoUser));
            if (!ok && error)
                *error = q.lastError().text();
        } else if (error) {
            *error = db.lastError().text();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(conn);
    return ok ? name : QString();
}

void dropPostgresDatabase(const QString &name)
{
    const PostgresServer s = postgresServer();
    if (!s.isValid() || name.isEmpty())
        return;
    const QString conn = adminConnection(s);
    {
        QSqlDatabase db = QSqlDatabase::database(conn);
        if (db.open())
            QSqlQuery(db).exec(QStringLiteral("DROP DATABASE IF EXISTS \"%1\" WITH (FORCE)").arg(name));
        db.close();
    }
    QSqlDatabase::removeDatabase(conn);
}

// Both are empty when the variable is unset.
QString sourceDir() { return env("VN_SOURCE_DIR"); }
QString dataDir() { return env("VN_DATA_DIR"); }

QString buildPath(const char *relative)
{
    // The kernel's link to the running program works before the application object exists.
    static const QString folder = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
    const QString path = QString::fromUtf8(relative);
    QString absolute = QDir::cleanPath(folder + QLatin1Char('/') + path);
    // cleanPath drops a trailing slash, so it is added back. For example, "../data/" from
    // /build/tests gives "/build/data/".
    if (path.endsWith(QLatin1Char('/')))
        absolute += QLatin1Char('/');
    return absolute;
}

int freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    // Returns the port the system assigned, or 0 when listening failed. The listener closes when
    // probe goes out of scope.
    return probe.serverPort();
}

// For each qipc_sharedmemory_* key file, looks up the System V segment for its key. It removes the
// segment and the file only when no process is attached. Files without a segment, and segments
// still in use, are left alone.
void removeLeftoverSegments(const QString &tempFolder)
{
    const QDir folder(tempFolder);
    const QStringList keyFiles = folder.entryList({QStringLiteral("qipc_sharedmemory_*")}, QDir::Files);
    for (const QString &name : keyFiles) {
        const QString path = folder.filePath(name);
        // The key Qt derives from a key file for its segments.
        const key_t key = ftok(QFile::encodeName(path).constData(), 'Q');
        // Size 0 with no create flag only looks up an existing segment.
        const int id = key == -1 ? -1 : shmget(key, 0, 0400);
        struct shmid_ds state;
        if (id != -1 && shmctl(id, IPC_STAT, &state) == 0 && state.shm_nattch == 0) {
            shmctl(id, IPC_RMID, nullptr);
            QFile::remove(path);
        }
    }
}

QProcessEnvironment userEnvironment(const QString &home)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QStringList folders = {QStringLiteral(".config"), QStringLiteral(".local/share"), QStringLiteral(".cache"),
                                 QStringLiteral("run"), QStringLiteral("tmp")};
    for (const QString &folder : folders)
        QDir(home).mkpath(folder);
    // run is limited to its owner, which Qt expects of XDG_RUNTIME_DIR.
    QFile::setPermissions(home + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
    environment.insert(QStringLiteral("TMPDIR"), home + QStringLiteral("/tmp"));
    // The offscreen platform lets child programs start without a display.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return environment;
}

} // namespace TestSupport
