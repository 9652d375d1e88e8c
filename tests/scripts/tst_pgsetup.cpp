// scripts/pgsetup.sh against fresh databases of the test cluster, run as the README says: the
// demo database comes up with a role per demo user, kuznetsova logs in with her own password and
// sees what her rules let her see, the runner's data source answers, and a second run changes
// nothing. The cluster is shared: another application's database and group role, the roles of
// another database of the system and logins the server would cut are refused with nothing
// changed on it, and so are a case twin of a database or data source, a group or a role with
// rights over the server to take over. A user's own role reads no password digest and writes
// none of the administrator's tables unless the users dictionary makes her an administrator, at
// once, only her own options and saved queries, and nothing that holds up another's writes; a
// user who leaves the dictionary leaves the database; the digests are read by the roles a run
// names; the client works through each user's role; a database without the demo data gets its
// first administrator.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QUuid>

#include <functional>
#include <memory>

#include "datahelper.h"
#include "dbutils.h"
#include "fieldinfo.h"
#include "linkrules.h"
#include "metabaseconstants.h"
#include "metaobject.h"
#include "objectdatahelper.h"
#include "preparedstatements.h"
#include "programsettings.h"
#include "objectdataunit.h"
#include "queryexecutor.h"
#include "schemabuilder.h"
#include "objecthelper.h"
#include "storednames.h"
#include "systemutils.h"
#include "testsupport.h"

namespace {

const QString kuznetsova = QStringLiteral("kuznetsova");
const QString kuznetsovaPassword = QStringLiteral("Kuznetsova-2024");
const QString ivanovPassword = QStringLiteral("Ivanov-2024");
const QString petrovaPassword = QStringLiteral("Petrova-2024");
const QString boss = QStringLiteral("boss");
const QString bossPassword = QStringLiteral("Boss-2024");
// Two logins alike in their first 63 bytes (the server cuts a role's name there).
const QString longLoginX = QString(31, QChar(0x0436)) + QStringLiteral("xX");
const QString longLoginY = QString(31, QChar(0x0436)) + QStringLiteral("xY");
const QStringList madeRoles = {QStringLiteral("ivanov"), QStringLiteral("petrova"), QStringLiteral("sidorov"), kuznetsova,
                               boss, QStringLiteral("outsider"), QStringLiteral("bob"), QStringLiteral("crewmate"),
                               QStringLiteral("crew"), QStringLiteral("filer"), QStringLiteral("filers"),
                               QStringLiteral("vn_clients"), QStringLiteral("vn_app"), QStringLiteral("crmowner"),
                               QStringLiteral("crmapp"), QStringLiteral("crmowners")};
const QString administratorRoleUuid = QStringLiteral("8f5c2b1e-4a7d-4c3b-9e2f-1d6a0b7c3e51");
// The row of a database named like the test's own but for the case of its letters.
const QString caseTwin = QStringLiteral("CASE");

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

// Every line the command printed speaks Russian: no trace line of a library.
bool allLinesRussian(const QString &text)
{
    static const QRegularExpression cyrillic(QStringLiteral("[\\x{0400}-\\x{04FF}]"));
    for (const QString &line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (!line.contains(cyrillic))
            return false;
    return true;
}

QString tableSql(const QString &alias)
{
    const MetaObject *t = objectHelper->metaObjectByAlias(alias);
    return StoredNames::qualified(t->schema, t->storedName);
}

QString columnSql(const QString &alias, const QString &field)
{
    return StoredNames::quoted(objectHelper->metaObjectByAlias(alias)->field(field)->storedName);
}

// The lines of one state that the other lacks, each marked with the side it is on.
QString stateChanges(const QString &before, const QString &after)
{
    const QStringList a = before.split(QLatin1Char('\n'));
    const QStringList b = after.split(QLatin1Char('\n'));
    QStringList changes;
    for (const QString &line : a)
        if (!b.contains(line))
            changes << QStringLiteral("- ") + line;
    for (const QString &line : b)
        if (!a.contains(line))
            changes << QStringLiteral("+ ") + line;
    return changes.join(QLatin1Char('\n'));
}

QString keySql(const QString &alias)
{
    const MetaObject *t = objectHelper->metaObjectByAlias(alias);
    return StoredNames::quoted(t->field(t->keyField())->storedName);
}

} // namespace

class PgSetupTest : public QObject
{
    Q_OBJECT
    // The whole server is compared before and after a run (every role, every membership): the
    // test sets up on a cluster of its own, where no other test makes or drops roles meanwhile.
    std::unique_ptr<TestSupport::OwnCluster> m_cluster;
    QString m_database;
    // A reminder about a "Форма1" card and a file held by a united form, made once.
    quint64 m_reminder = 0;
    quint64 m_upload = 0;
    QString m_home;
    QString m_odbcIni;

    QString database(const QString &suffix) const { return m_database + suffix; }

    Run runSetup(const QString &databaseName, const QStringList &extra, const QMap<QString, QString> &env = {})
    {
        const TestSupport::PostgresServer s = TestSupport::postgresServer();
        QProcessEnvironment environment = TestSupport::userEnvironment(m_home);
        const QString program = TestSupport::buildPath(VN_PGSETUP_PROGRAM);
        environment.insert(QStringLiteral("VN_BUILD_DIR"), QFileInfo(program).absolutePath() + QStringLiteral("/.."));
        environment.insert(QStringLiteral("VN_SKIP_BUILD"), QStringLiteral("1"));
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        for (auto it = env.cbegin(); it != env.cend(); ++it)
            environment.insert(it.key(), it.value());
        QStringList arguments{TestSupport::sourceDir() + QStringLiteral("/scripts/pgsetup.sh"), QStringLiteral("--host"),
                              s.host, QStringLiteral("--port"), QString::number(s.port), QStringLiteral("--admin"),
                              s.adminUser, QStringLiteral("--database"), databaseName};
        if (!env.contains(QStringLiteral("ODBCINI")))
            arguments << QStringLiteral("--odbc-ini") << m_odbcIni;
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral("bash"), arguments + extra);
        Run run;
        if (!process.waitForFinished(120000))
            return run;
        run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.out = QString::fromUtf8(process.readAllStandardOutput());
        run.err = QString::fromUtf8(process.readAllStandardError());
        return run;
    }

    Run runSetup(const QStringList &extra = {}) { return runSetup(m_database, extra); }

    static QStringList demoArguments()
    {
        // The test cluster has a role "demo" of its own: the demo user takes it over.
        return {QStringLiteral("--demo"), QStringLiteral("--take-over-role"), QStringLiteral("demo")};
    }

    // Runs the work on a connection of the given role (the cluster's administrator by default).
    static void as(const QString &databaseName, const std::function<void(QSqlDatabase &)> &work,
                   const QString &role = QString(), const QString &password = QString())
    {
        const TestSupport::PostgresServer s = TestSupport::postgresServer();
        const QString name = QStringLiteral("pgsetup-as-") + (role.isEmpty() ? s.adminUser : role);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
            db.setHostName(s.host);
            db.setPort(s.port);
            db.setDatabaseName(databaseName);
            db.setUserName(role.isEmpty() ? s.adminUser : role);
            db.setPassword(password);
            if (db.open())
                work(db);
            else
                qWarning().noquote() << "not connected as" << role << db.lastError().text();
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
    // The statement storing a reminder about the document of that UUID, to and by user 1, with a
    // UUID of its own and, given, a value of one more column; it gives the reminder's key.
    static QString reminderInsert(const QString &name, const QString &document, const QString &column = QString(),
                                  const QString &value = QString())
    {
        const QString reminders = QStringLiteral("Уведомления");
        return QStringLiteral("INSERT INTO %1 (%2, %3, %4, %5, %6%7) VALUES ('%8', '%9', 1, 1, gen_random_uuid()::text%10) RETURNING %11")
            .arg(tableSql(reminders), columnSql(reminders, QStringLiteral("Наименование")),
                 columnSql(reminders, QStringLiteral("СсылкаНаДокумент")), columnSql(reminders, QStringLiteral("ПолучательУведомления")),
                 columnSql(reminders, QStringLiteral("АвторУведомления")), columnSql(reminders, QStringLiteral("УУИД")),
                 column.isEmpty() ? QString() : QStringLiteral(", ") + column, name, document)
            .arg(column.isEmpty() ? QString() : QStringLiteral(", '%1'").arg(value), keySql(reminders));
    }
    static void asAdmin(const QString &databaseName, const std::function<void(QSqlDatabase &)> &work)
    {
        as(databaseName, work);
    }

    // The warnings of the schema build a start makes as the role (the build itself must succeed).
    QStringList startWarnings(const QString &role, const QString &password)
    {
        QStringList warnings;
        as(m_database, [&](QSqlDatabase &db) {
            SchemaBuilder builder(*objectHelper, db);
            QVERIFY2(builder.build(), qPrintable(builder.errorString()));
            warnings = builder.warnings();
        }, role, password);
        return warnings;
    }

    qlonglong adminCount(const QString &sql, const QString &databaseName = QString())
    {
        qlonglong count = -1;
        asAdmin(databaseName.isEmpty() ? m_database : databaseName, [&](QSqlDatabase &db) {
            QSqlQuery q(db);
            if (q.exec(sql) && q.next())
                count = q.value(0).toLongLong();
        });
        return count;
    }

    // Whether the server's catalogue holds the name (the statement binds it); ifUnread when the
    // catalogue could not be read, so that a check of either answer cannot pass unread.
    static bool catalogued(const QString &sql, const QString &name, bool ifUnread)
    {
        bool found = ifUnread;
        asAdmin(QStringLiteral("postgres"), [&](QSqlDatabase &db) {
            QSqlQuery q(db);
            q.prepare(sql);
            q.addBindValue(name);
            if (q.exec())
                found = q.next();
        });
        return found;
    }
    static bool databaseExists(const QString &name)
    {
        return catalogued(QStringLiteral("SELECT 1 FROM pg_database WHERE datname = ?"), name, true);
    }
    static bool roleExists(const QString &name)
    {
        return catalogued(QStringLiteral("SELECT 1 FROM pg_roles WHERE rolname = ?"), name, false);
    }

    // What a run may change on the server: every role with its rights, password and comment,
    // every membership, this test's databases with their CONNECT grants and comments, and the
    // grants on the tables of the main database. Empty when either part could not be read: a
    // comparison of two states not read would find nothing changed.
    QString serverState()
    {
        QString state;
        bool read = false;
        asAdmin(QStringLiteral("postgres"), [&](QSqlDatabase &db) {
            QSqlQuery q(db);
            q.prepare(QStringLiteral(
                "SELECT string_agg(x, E'\\n' ORDER BY x) FROM ("
                " SELECT 'role ' || rolname || ' ' || rolsuper || rolcreatedb || rolcreaterole || rolcanlogin || rolinherit"
                "  || ' ' || coalesce(rolpassword, '') || ' ' || coalesce(shobj_description(oid, 'pg_authid'), '') AS x"
                "  FROM pg_authid"
                " UNION ALL SELECT 'member ' || r.rolname || ' of ' || g.rolname FROM pg_auth_members m"
                "  JOIN pg_roles r ON r.oid = m.member JOIN pg_roles g ON g.oid = m.roleid"
                " UNION ALL SELECT 'database ' || datname || ' ' || coalesce((SELECT string_agg(x::text, ',' ORDER BY x::text)"
                "  FROM unnest(datacl) x), '') || ' '"
                "  || coalesce(shobj_description(oid, 'pg_database'), '') FROM pg_database WHERE datname LIKE ?) s"));
            q.addBindValue(m_database + QLatin1Char('%'));
            read = q.exec() && q.next() && !q.value(0).isNull();
            if (read)
                state = q.value(0).toString();
        });
        if (!read)
            return QString();
        read = false;
        asAdmin(m_database, [&](QSqlDatabase &db) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral(
                    "SELECT string_agg(c.oid::regclass::text || ' ' || coalesce("
                    "(SELECT string_agg(x::text, ',' ORDER BY x::text) FROM unnest(c.relacl) x), '') || ' ' || coalesce("
                    "(SELECT string_agg(a.attname || '=' || x::text, ',' ORDER BY a.attnum, x::text) FROM pg_attribute a,"
                    " unnest(a.attacl) x WHERE a.attrelid = c.oid), ''), E'\\n' ORDER BY c.oid::regclass::text)"
                    " FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace"
                    " WHERE n.nspname IN ('s_content', 's_meta') AND c.relkind = 'r'"))
                && q.next() && !q.value(0).isNull()) {
                read = true;
                state += QLatin1Char('\n') + q.value(0).toString();
            }
        });
        return read ? state : QString();
    }

    static bool writeFile(const QString &path, const QByteArray &bytes, QFileDevice::Permissions permissions)
    {
        QFile::remove(path);
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.setPermissions(permissions);
    }
    QString ownerOnlyFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = QDir::current().absoluteFilePath(name);
        return writeFile(path, bytes, QFileDevice::ReadOwner | QFileDevice::WriteOwner) ? path : QString();
    }

    // Logs in as the role, as the client does in the "db" login mode, and makes the user current.
    static bool logIn(const QString &databaseName, const QString &login, const QString &password, QString *error)
    {
        dbUtils->setDbDatabaseName(databaseName);
        if (!dbUtils->openDB(login, password, *error))
            return false;
        DBUtils::UserInfo user;
        user.userName = login;
        user.login = login;
        return dbUtils->connectUser(user);
    }
    bool logIn(const QString &login, const QString &password, QString *error)
    {
        return logIn(m_database, login, password, error);
    }

    // Makes the helper the process-wide record services until what this returns goes; the
    // connection is then closed, as the user's session ends: also when a check fails midway.
    static auto servingRecords(ObjectDataHelper &helper)
    {
        objectDataHelper = &helper;
        return qScopeGuard([] {
            objectDataHelper = nullptr;
            dbUtils->closeDB();
        });
    }

    static ObjectHelper::ObjectInfo tableInfo(const MetaObject &table)
    {
        return objectHelper->getObjectByAlias(table.alias, ObjectHelper::ObjectInfo(table.type, 0),
                                              ObjectHelper::ObjectInfo(ObjectHelper::containerOf(table.type), 0));
    }

    static QList<quint64> contractsSeen()
    {
        ObjectDataHelper helper;
        objectDataHelper = &helper;
        ObjectDataUnit *unit = helper.getContentDataUnit(
            tableInfo(*objectHelper->metaObjectByAlias(QStringLiteral("ДоговорныеДокументы"))), {},
            ObjectHelper::ObjectInfo(QStringLiteral("access"), 0));
        QList<quint64> ids;
        if (!unit || !unit->refresh())
            return ids;
        for (int i = 0; i < unit->getDataItemsCount(); ++i)
            ids << unit->getObjectDataItem(i, unit->getDataItemsCount()).id;
        objectDataHelper = nullptr;
        return ids;
    }

    // The statement's outcome on the connection: empty when it ran, else the server's reason.
    static QString tryStatement(QSqlDatabase &db, const QString &sql)
    {
        QSqlQuery q(db);
        return q.exec(sql) ? QString() : q.lastError().databaseText() + QLatin1Char(' ');
    }

    // The bounds of the role's sessions in the database: its temporary files, its idle time
    // inside a transaction and outside one, as SHOW gives them.
    QString sessionBounds(const QString &role, const QString &password)
    {
        QStringList bounds;
        as(m_database, [&](QSqlDatabase &db) {
            QSqlQuery q(db);
            for (const char *setting : {"temp_file_limit", "idle_in_transaction_session_timeout", "idle_session_timeout"})
                bounds << (q.exec(QStringLiteral("SHOW %1").arg(QLatin1String(setting))) && q.next() ? q.value(0).toString()
                                                                                              : q.lastError().text());
        }, role, password);
        return bounds.join(QLatin1Char(' '));
    }

    void dropAll()
    {
        for (const QString &suffix : {QString(), QStringLiteral("_b"), QStringLiteral("_f"), QStringLiteral("_crm"),
                                      QStringLiteral("_g"), QStringLiteral("_o"), QStringLiteral("_p")})
            TestSupport::dropPostgresDatabase(database(suffix));
        asAdmin(QStringLiteral("postgres"), [this](QSqlDatabase &db) {
            QStringList roles = madeRoles;
            for (const QString &suffix : {QString(), QStringLiteral("_b"), QStringLiteral("_f"), QStringLiteral("_g")})
                roles << database(suffix) + QStringLiteral("_users") << database(suffix) + QStringLiteral("_administrators");
            for (const QString &role : qAsConst(roles))
                QSqlQuery(db).exec(QStringLiteral("DROP ROLE IF EXISTS %1").arg(StoredNames::quoted(role)));
            // The cluster's own demo role stays, as the test command made it.
            QSqlQuery(db).exec(QStringLiteral("COMMENT ON ROLE demo IS NULL"));
        });
    }

private slots:
    void initTestCase()
    {
        if (!TestSupport::isPostgresRun())
            QSKIP("sets up a PostgreSQL database");
        VN_REQUIRE_POSTGRES();
        m_cluster = std::make_unique<TestSupport::OwnCluster>();
        QVERIFY2(m_cluster->server().isValid(), qPrintable(m_cluster->errorString()));
        // Everything below (the set-up program, the test's own connections) goes to that cluster.
        qputenv("VN_TEST_PG_HOST", m_cluster->server().host.toUtf8());
        qputenv("VN_TEST_PG_PORT", QByteArray::number(m_cluster->server().port));
        qputenv("VN_TEST_PG_ADMIN", m_cluster->server().adminUser.toUtf8());
        // The cluster's demo role may create databases; the demo user takes it over, which a run
        // does only for a role with no rights over the server.
        QVERIFY(m_cluster->adminExec(QStringLiteral("ALTER ROLE demo NOCREATEDB")));
        m_database = QStringLiteral("t_pgsetup_%1").arg(QCoreApplication::applicationPid());
        m_home = QDir::current().absoluteFilePath(QStringLiteral("home"));
        QVERIFY(QDir().mkpath(m_home));
        m_odbcIni = QDir::current().absoluteFilePath(QStringLiteral("odbc.ini"));
        systemUtils = new SystemUtils();
        dbUtils = new DBUtils();
        dataHelper = new DataHelper();
        objectHelper = new ObjectHelper(QStringLiteral("s_content_meta"));
        QVERIFY2(objectHelper->init(), qPrintable(objectHelper->errorString()));
        const TestSupport::PostgresServer s = TestSupport::postgresServer();
        dbUtils->setDbDriver(QStringLiteral("QPSQL"));
        dbUtils->setDbHost(s.host);
        dbUtils->setDbPort(s.port);
        dbUtils->setDbDatabaseName(m_database);
        dbUtils->setModeAuthorization(QStringLiteral("db"));
        // What a run before this one left behind on the cluster.
        dropAll();
    }

    void cleanupTestCase()
    {
        if (dbUtils)
            dbUtils->closeDB();
        if (!m_database.isEmpty())
            dropAll();
        delete objectHelper;
        objectHelper = nullptr;
        delete dataHelper;
        dataHelper = nullptr;
        delete dbUtils;
        dbUtils = nullptr;
        delete systemUtils;
        systemUtils = nullptr;
        m_cluster.reset();
    }

    void demoDatabaseIsReadyForKuznetsova()
    {
        // An odbc.ini with another data source and an old entry of the same name, named by
        // ODBCINI as unixODBC's driver manager reads it; the home folder is another.
        QVERIFY(writeFile(m_odbcIni,
                          QStringLiteral("[other]\nDriver=SQLite3\nDatabase=/srv/other.sqlite\n\n[%1]\nServername=old.example\nPort=1\n")
                              .arg(m_database).toUtf8(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        const Run run = runSetup(m_database, demoArguments() + QStringList{QStringLiteral("--login-server-user"), QStringLiteral("petrova")},
                                 {{QStringLiteral("ODBCINI"), m_odbcIni}});
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        QVERIFY2(run.out.contains(QStringLiteral("Роль сервера «kuznetsova» создана")), qPrintable(run.out));
        QVERIFY2(run.out.contains(QStringLiteral("Роль сервера «demo» взята")), qPrintable(run.out));
        QVERIFY2(run.err.isEmpty() && allLinesRussian(run.out), qPrintable(run.out + run.err));
        // The file the driver manager itself names for this environment.
        QProcess odbcinst;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ODBCINI"), m_odbcIni);
        environment.insert(QStringLiteral("HOME"), m_home);
        odbcinst.setProcessEnvironment(environment);
        odbcinst.start(QStringLiteral("odbcinst"), {QStringLiteral("-j")});
        QVERIFY(odbcinst.waitForFinished(10000));
        const QString userSources = QRegularExpression(QStringLiteral("USER DATA SOURCES\\.*: (\\S+)"))
                                        .match(QString::fromUtf8(odbcinst.readAllStandardOutput())).captured(1);
        QCOMPARE(userSources, m_odbcIni);
        QVERIFY2(run.out.contains(QStringLiteral("записан в %1").arg(userSources)), qPrintable(run.out));

        // Her own role and password, her own rules: the one contract without access rows.
        QString error;
        QVERIFY(!logIn(kuznetsova, QStringLiteral("wrong"), &error));
        QVERIFY2(logIn(kuznetsova, kuznetsovaPassword, &error), qPrintable(error));
        QVERIFY(dbUtils->currentUser().id != 0);
        QCOMPARE(contractsSeen(), QList<quint64>{5});
        // A file stored by a user goes into the table the set-up made.
        const QString stored = QDir::current().absoluteFilePath(QStringLiteral("note.txt"));
        QVERIFY(writeFile(stored, "note", QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QVERIFY(dbUtils->addFileToDB(stored) != 0);
        dbUtils->closeDB();
        // ivanov's password of the demo README, and his rules.
        QVERIFY2(logIn(QStringLiteral("ivanov"), ivanovPassword, &error), qPrintable(error));
        QVERIFY(contractsSeen().size() > 1);
        dbUtils->closeDB();

        // The runner's data source: the entry of this database, the other one kept.
        QFile ini(m_odbcIni);
        QVERIFY(ini.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(ini.readAll());
        QCOMPARE(text.count(QStringLiteral("[%1]").arg(m_database)), 1);
        QVERIFY2(text.contains(QStringLiteral("[other]\nDriver=SQLite3\nDatabase=/srv/other.sqlite\n")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Port=%1\n").arg(TestSupport::postgresServer().port)) && !text.contains(QStringLiteral("old.example")),
                 qPrintable(text));
        qputenv("ODBCINI", QFile::encodeName(m_odbcIni));
        {
            QSqlDatabase odbc = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), QStringLiteral("pgsetup-odbc"));
            odbc.setDatabaseName(m_database);
            QVERIFY2(odbc.open(kuznetsova, kuznetsovaPassword), qPrintable(odbc.lastError().text()));
            QSqlQuery q(odbc);
            QVERIFY2(q.exec(QStringLiteral("SELECT COUNT(*) FROM s_content.\"ДоговорныеДокументы\"")) && q.next(),
                     qPrintable(q.lastError().text()));
            odbc.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("pgsetup-odbc"));

        // The SD RID register where the option points for the one who ran the command.
        const QString registerFolder = m_home + QStringLiteral("/.local/share/Zetrov/VESPERA_KRT/sdrid/");
        QVERIFY(QFileInfo(registerFolder + QStringLiteral("SDRID.DBF")).isFile());
        QVERIFY(QFileInfo(registerFolder + QStringLiteral("SDRID.FPT")).isFile());
    }

    void secondRunChangesNothing()
    {
        const QString counts = QStringLiteral("SELECT (SELECT COUNT(*) FROM s_content.\"Пользователи\") * 1000000"
                                              " + (SELECT COUNT(*) FROM s_content.\"ДоговорныеДокументы\") * 1000"
                                              " + (SELECT COUNT(*) FROM s_meta.t_files)");
        const qlonglong before = adminCount(counts);
        QVERIFY(before > 0);
        const QString state = serverState();
        QVERIFY2(!state.isEmpty(), "the server's state was not read");
        const Run run = runSetup(demoArguments() + QStringList{QStringLiteral("--login-server-user"), QStringLiteral("petrova")});
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        QVERIFY2(run.err.isEmpty(), qPrintable(run.err));
        QVERIFY2(run.out.contains(QStringLiteral("Демонстрационные данные не загружаются")), qPrintable(run.out));
        QCOMPARE(adminCount(counts), before);
        // The roles, their members and grants are as they were (a password set again is made
        // with a new salt, so the role's verifier alone may differ).
        const auto withoutVerifiers = [](QString text) {
            return text.replace(QRegularExpression(QStringLiteral("SCRAM-SHA-256\\S+")), QStringLiteral("SCRAM"));
        };
        const QString changes = stateChanges(withoutVerifiers(state), withoutVerifiers(serverState()));
        QVERIFY2(changes.isEmpty(), qPrintable(changes));
        QString error;
        QVERIFY2(logIn(kuznetsova, kuznetsovaPassword, &error), qPrintable(error));
        QCOMPARE(contractsSeen(), QList<quint64>{5});
        dbUtils->closeDB();
    }

    // Rows a database of an earlier release holds naming a record that is gone (an access row of
    // a contract deleted before the database kept its links) stay; the set-up names where they
    // are, and the database refuses a new one.
    void aRunTellsTheRowsNamingARecordThatIsGone()
    {
        const QString access = tableSql(QStringLiteral("ДоступОрганизацийКДоговорам"));
        const QString contract = columnSql(QStringLiteral("ДоступОрганизацийКДоговорам"), QStringLiteral("Контракт"));
        const QString stray = QStringLiteral("INSERT INTO %1 (%2) VALUES (987654)").arg(access, contract);
        // The fixture's own run, so that the tests after this one find the roles as it left them.
        const QStringList arguments = demoArguments() + QStringList{QStringLiteral("--login-server-user"), QStringLiteral("petrova")};
        asAdmin(m_database, [&](QSqlDatabase &db) {
            QVERIFY(TestSupport::dropLinkRules(db));
            QCOMPARE(tryStatement(db, stray), QString());
        });
        const auto removed = qScopeGuard([&] {
            asAdmin(m_database, [&](QSqlDatabase &db) {
                tryStatement(db, QStringLiteral("DELETE FROM %1 WHERE %2 = 987654").arg(access, contract));
            });
            runSetup(arguments);
        });
        const Run run = runSetup(arguments);
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        QVERIFY2(run.out.contains(QStringLiteral("Таблица «Доступ организаций к договорам», поле «Контракт»: строк со ссылкой "
                                                 "на отсутствующую запись таблицы «Договорные документы»: 1")),
                 qPrintable(run.out));
        QCOMPARE(adminCount(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = 987654").arg(access, contract)), 1);
        asAdmin(m_database, [&](QSqlDatabase &db) { QVERIFY(!tryStatement(db, stray).isEmpty()); });
    }

    // A database of an earlier release where two users share a login (one with a password of
    // his own) keeps both, and the login goes on working with her password; the set-up names the
    // login, and once one of them is gone the run makes the database refuse a second holder.
    void aRunTellsTheLoginsTwoUsersShare()
    {
        const QString users = tableSql(QStringLiteral("Пользователи"));
        const QString key = keySql(QStringLiteral("Пользователи"));
        const QString login = columnSql(QStringLiteral("Пользователи"), QStringLiteral("Логин"));
        const MetaObject *table = objectHelper->metaObjectByAlias(QStringLiteral("Пользователи"));
        const QString index = SchemaBuilder::uniqueIndexName(*table, *table->field(QStringLiteral("Логин")));
        const QString twin = QStringLiteral("INSERT INTO %1 (%2, %3, %4, %5, %6) VALUES (987654, 'kuznetsova', "
                                            "'Двойник', 'beef', '%7')")
                                 .arg(users, key, login, columnSql(QStringLiteral("Пользователи"), QStringLiteral("Наименование")),
                                      columnSql(QStringLiteral("Пользователи"), QStringLiteral("Соль")),
                                      columnSql(QStringLiteral("Пользователи"), QStringLiteral("Пароль")),
                                      DBUtils::passwordDigest(QStringLiteral("beef"), QStringLiteral("Другой-2024")));
        const QStringList arguments = demoArguments() + QStringList{QStringLiteral("--login-server-user"), QStringLiteral("petrova")};
        asAdmin(m_database, [&](QSqlDatabase &db) {
            QCOMPARE(tryStatement(db, QStringLiteral("DROP INDEX s_content.%1").arg(index)), QString());
            QCOMPARE(tryStatement(db, twin), QString());
        });
        const auto removed = qScopeGuard([&] {
            asAdmin(m_database, [&](QSqlDatabase &db) {
                tryStatement(db, QStringLiteral("DELETE FROM %1 WHERE %2 = 987654").arg(users, key));
            });
            runSetup(arguments);
        });
        const Run run = runSetup(arguments);
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        QVERIFY2(run.out.contains(QStringLiteral("Таблица «Пользователи», поле «Логин»: значения, которые есть у "
                                                 "нескольких записей сразу: «kuznetsova» (записей: 2); записи "
                                                 "оставлены как есть")),
                 qPrintable(run.out));
        QCOMPARE(adminCount(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = 'kuznetsova'").arg(users, login)), 2);
        QString error;
        QVERIFY2(logIn(kuznetsova, kuznetsovaPassword, &error), qPrintable(error));
        dbUtils->closeDB();

        asAdmin(m_database, [&](QSqlDatabase &db) {
            QCOMPARE(tryStatement(db, QStringLiteral("DELETE FROM %1 WHERE %2 = 987654").arg(users, key)), QString());
        });
        const Run after = runSetup(arguments);
        QVERIFY2(after.exitCode == 0, qPrintable(after.out + after.err));
        QVERIFY2(!after.out.contains(QStringLiteral("«Логин»")), qPrintable(after.out));
        asAdmin(m_database, [&](QSqlDatabase &db) { QVERIFY(!tryStatement(db, twin).isEmpty()); });
    }

    // A database of the last release has no unique index of the logins yet: a user's start (her
    // role owns no table) works on as before and leaves the index to the set-up's next run, which
    // makes it; her start still does all the rest it may.
    void aUsersStartLeavesTheLoginIndexToTheSetUp()
    {
        const QString users = tableSql(QStringLiteral("Пользователи"));
        const MetaObject *table = objectHelper->metaObjectByAlias(QStringLiteral("Пользователи"));
        const QString index = SchemaBuilder::uniqueIndexName(*table, *table->field(QStringLiteral("Логин")));
        const QString indexExists = QStringLiteral("SELECT COUNT(*) FROM pg_indexes WHERE schemaname = 's_content' AND "
                                                   "indexname = '%1'").arg(index);
        asAdmin(m_database, [&](QSqlDatabase &db) {
            QCOMPARE(tryStatement(db, QStringLiteral("DROP INDEX s_content.%1").arg(index)), QString());
        });
        const QStringList arguments = demoArguments() + QStringList{QStringLiteral("--login-server-user"), QStringLiteral("petrova")};
        const auto remade = qScopeGuard([&] { runSetup(arguments); });
        QStringList warnings = startWarnings(kuznetsova, kuznetsovaPassword);
        QVERIFY(!QTest::currentTestFailed());
        QVERIFY2(warnings.join(QLatin1Char('\n')).contains(users), qPrintable(warnings.join(QLatin1Char('\n'))));
        QCOMPARE(adminCount(indexExists), 0);

        const Run run = runSetup(arguments);
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        QCOMPARE(adminCount(indexExists), 1);
    }

    void refusedPasswordsChangeNoRole_data()
    {
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<int>("permissions");
        QTest::addColumn<QString>("reason");
        const int ownerOnly = int(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QTest::newRow("not the dictionary's password") << QByteArray("kuznetsova Other-2024\n") << ownerOnly
                                                       << QStringLiteral("«kuznetsova»");
        QTest::newRow("readable by others") << QByteArray("kuznetsova Kuznetsova-2024\n")
                                            << int(ownerOnly | QFileDevice::ReadOther) << QStringLiteral("chmod 600");
        QTest::newRow("a login without a password") << QByteArray("kuznetsova\n") << ownerOnly << QStringLiteral("строка 1");
    }
    void refusedPasswordsChangeNoRole()
    {
        QFETCH(QByteArray, lines);
        QFETCH(int, permissions);
        QFETCH(QString, reason);
        const QString file = QDir::current().absoluteFilePath(QStringLiteral("passwords"));
        QVERIFY(writeFile(file, lines, QFileDevice::Permissions(permissions)));
        const QString state = serverState();
        QVERIFY2(!state.isEmpty(), "the server's state was not read");
        const Run run = runSetup({QStringLiteral("--passwords"), file});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(reason), qPrintable(run.err));
        const QString changes = stateChanges(state, serverState());
        QVERIFY2(changes.isEmpty(), qPrintable(changes));
        QString error;
        QVERIFY2(logIn(kuznetsova, kuznetsovaPassword, &error), qPrintable(error));
        dbUtils->closeDB();
    }

    // Only the users' roles connect to the database.
    void otherRolesDoNotConnect()
    {
        bool made = false;
        asAdmin(QStringLiteral("postgres"), [&](QSqlDatabase &db) {
            made = QSqlQuery(db).exec(QStringLiteral("CREATE ROLE outsider LOGIN PASSWORD 'Outsider-2024'"));
        });
        QVERIFY(made);
        const TestSupport::PostgresServer s = TestSupport::postgresServer();
        bool connected = true;
        QString error;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("pgsetup-outsider"));
            db.setHostName(s.host);
            db.setPort(s.port);
            db.setDatabaseName(m_database);
            connected = db.open(QStringLiteral("outsider"), QStringLiteral("Outsider-2024"));
            error = db.lastError().text();
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("pgsetup-outsider"));
        QVERIFY(!connected);
        QVERIFY2(error.contains(QStringLiteral("permission denied")), qPrintable(error));
    }

    // The administrator's part of the data, as the server guards it: kuznetsova's role writes none
    // of it, demo's writes each (in a transaction undone after).
    void onlyAnAdministratorsRoleWritesTheAdministrationTables_data()
    {
        QTest::addColumn<QString>("alias");
        for (const char *alias : {"Пользователи", "Роли", "СоответствиеРолейИПользователей", "ГруппыПользователей",
                                  "ПользователиГруппы", "СоответствиеПользователейОрганизациям", "Запросы", "РедакторОтчетов"})
            QTest::newRow(alias) << QString::fromUtf8(alias);
    }
    void onlyAnAdministratorsRoleWritesTheAdministrationTables()
    {
        QFETCH(QString, alias);
        QVERIFY(objectHelper->metaObjectByAlias(alias));
        const QString table = tableSql(alias);
        const QString key = keySql(alias);
        const QStringList writes = {QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(table),
                                    QStringLiteral("UPDATE %1 SET %2 = %2 WHERE %2 > 0").arg(table, key),
                                    QStringLiteral("DELETE FROM %1 WHERE %2 < 0").arg(table, key)};
        QString refusals;
        as(m_database, [&](QSqlDatabase &db) {
            for (const QString &sql : writes)
                refusals += tryStatement(db, sql).contains(QStringLiteral("permission denied")) ? QStringLiteral("refused ")
                                                                                               : sql + QLatin1Char(' ');
            // What she may: read the table (the users' without their secrets).
            refusals += tryStatement(db, QStringLiteral("SELECT %1 FROM %2").arg(key, table));
        }, kuznetsova, kuznetsovaPassword);
        QCOMPARE(refusals, QStringLiteral("refused refused refused "));
        QString done;
        as(m_database, [&](QSqlDatabase &db) {
            done += tryStatement(db, QStringLiteral("BEGIN"));
            for (const QString &sql : writes)
                done += tryStatement(db, sql);
            done += tryStatement(db, QStringLiteral("ROLLBACK"));
        }, QStringLiteral("demo"), QStringLiteral("demo"));
        QCOMPARE(done, QString());
    }

    // A database written before a UUID was kept in one form, started by a user's own role (the
    // client builds the schema at every start): the tables her role writes get their UUIDs in
    // the form, a table only an administrator writes keeps its spelling, is named in the build's
    // warnings and holds up nothing else; the administrator's next start brings it too.
    void aUsersStartBringsTheUuidsHerRoleMayWrite()
    {
        const QString users = tableSql(QStringLiteral("Пользователи"));
        const QString reminders = tableSql(QStringLiteral("Уведомления"));
        const QString uuid = columnSql(QStringLiteral("Пользователи"), QStringLiteral("УУИД"));
        const QString login = columnSql(QStringLiteral("Пользователи"), QStringLiteral("Логин"));
        const QString document = columnSql(QStringLiteral("Уведомления"), QStringLiteral("СсылкаНаДокумент"));
        const QString reminderKey = keySql(QStringLiteral("Уведомления"));
        const QString ivanov = QStringLiteral("SELECT %1 FROM %2 WHERE %3 = 'ivanov'").arg(uuid, users, login);
        const QString first = QStringLiteral("SELECT %1 FROM %2 WHERE %3 = 1").arg(document, reminders, reminderKey);
        auto value = [&](const QString &sql) {
            QString result;
            asAdmin(m_database, [&](QSqlDatabase &db) {
                QSqlQuery q(db);
                if (q.exec(sql) && q.next())
                    result = q.value(0).toString();
            });
            return result;
        };
        const QString ivanovUuid = value(ivanov);
        const QString firstDocument = value(first);
        QVERIFY(!ivanovUuid.isEmpty() && !firstDocument.isEmpty());
        asAdmin(m_database, [&](QSqlDatabase &db) {
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("UPDATE %1 SET %2 = upper(%2) WHERE %3 = 'ivanov'").arg(users, uuid, login)));
            QVERIFY(q.exec(QStringLiteral("UPDATE %1 SET %2 = '{' || upper(%2) || '}' WHERE %3 = 1")
                               .arg(reminders, document, reminderKey)));
        });
        QCOMPARE(value(ivanov), ivanovUuid.toUpper());

        QStringList warnings = startWarnings(kuznetsova, kuznetsovaPassword);
        QVERIFY(!QTest::currentTestFailed());
        QCOMPARE(value(first), firstDocument);
        QCOMPARE(value(ivanov), ivanovUuid.toUpper());
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings.first().startsWith(users) && warnings.first().contains(QStringLiteral("permission denied")),
                 qPrintable(warnings.first()));

        warnings = startWarnings(QStringLiteral("demo"), QStringLiteral("demo"));
        QVERIFY(!QTest::currentTestFailed());
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
        QCOMPARE(value(ivanov), ivanovUuid);
    }

    // The password digests and salts: read by an administrator's role and the login server's
    // account (petrova here), by no other; a statement that names them, or all columns, fails.
    void onlyAnAdministratorAndTheLoginServerReadTheSecrets()
    {
        const QString users = tableSql(QStringLiteral("Пользователи"));
        const QStringList reads = {QStringLiteral("SELECT %1 FROM %2").arg(columnSql(QStringLiteral("Пользователи"), QStringLiteral("Пароль")), users),
                                   QStringLiteral("SELECT %1 FROM %2").arg(columnSql(QStringLiteral("Пользователи"), QStringLiteral("Соль")), users),
                                   QStringLiteral("SELECT * FROM %1").arg(users)};
        const QList<QPair<QString, QString>> roles = {{kuznetsova, kuznetsovaPassword},
                                                      {QStringLiteral("ivanov"), ivanovPassword},
                                                      {QStringLiteral("petrova"), petrovaPassword},
                                                      {QStringLiteral("demo"), QStringLiteral("demo")}};
        QStringList seen;
        for (const auto &role : roles)
            as(m_database, [&](QSqlDatabase &db) {
                int read = 0;
                for (const QString &sql : reads)
                    read += tryStatement(db, sql).isEmpty() ? 1 : 0;
                seen << QStringLiteral("%1:%2").arg(role.first).arg(read);
            }, role.first, role.second);
        QCOMPARE(seen, QStringList({QStringLiteral("kuznetsova:0"), QStringLiteral("ivanov:0"), QStringLiteral("petrova:3"),
                                    QStringLiteral("demo:3")}));
    }

    // The temporary files a user's session writes on the server are bounded for each user's own
    // role in the database (the set-up runs as the server's superuser here, who alone may set
    // it): a read that makes endless rows stops there. So is how long her session may stand idle,
    // inside a transaction (with what it holds) and outside one.
    void aUsersSessionWritesBoundedTemporaryFiles()
    {
        QStringList limits;
        for (const auto &role : {qMakePair(kuznetsova, kuznetsovaPassword), qMakePair(QStringLiteral("ivanov"), ivanovPassword)})
            limits << sessionBounds(role.first, role.second);
        QCOMPARE(limits, QStringList({QStringLiteral("2GB 1min 30min"), QStringLiteral("2GB 1min 30min")}));
    }

    // The account for clients of the "app" login mode, made as the README says and the set-up
    // run again: its sessions are bounded as a user's, its rights are left as they were, and a
    // user's own options and saved query are refused through it, saying that the database cannot
    // tell whose they are.
    void theAccountForClientsIsBoundedAndToldWhyItSavesNoUsersOwnRows()
    {
        asAdmin(QStringLiteral("postgres"), [&](QSqlDatabase &db) {
            QCOMPARE(tryStatement(db, QStringLiteral("CREATE ROLE vn_app LOGIN PASSWORD 'App-2024' IN ROLE %1")
                                          .arg(m_database + QStringLiteral("_users"))),
                     QString());
        });
        const auto dropAccount = qScopeGuard([&] {
            dbUtils->closeDB();
            asAdmin(QStringLiteral("postgres"), [&](QSqlDatabase &db) { tryStatement(db, QStringLiteral("DROP ROLE vn_app")); });
        });
        QCOMPARE(sessionBounds(QStringLiteral("vn_app"), QStringLiteral("App-2024")), QStringLiteral("-1 0 0"));
        const Run run = runSetup(demoArguments() + QStringList{QStringLiteral("--login-server-user"), QStringLiteral("petrova")});
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        QVERIFY2(run.out.contains(QStringLiteral("Роль сервера «vn_app» входит в %1_users, но пользователем базы данных её "
                                                 "сделала не эта команда (например, это учётная запись клиентов сервера "
                                                 "авторизации): её права не изменены, а её сеансы в базе данных "
                                                 "ограничены, как сеансы пользователей").arg(m_database)),
                 qPrintable(run.out));
        QCOMPARE(sessionBounds(QStringLiteral("vn_app"), QStringLiteral("App-2024")), QStringLiteral("2GB 1min 30min"));

        // The client of the "app" mode: the account's session, petrova the user it checked.
        dbUtils->setDbDatabaseName(m_database);
        QString error;
        QVERIFY2(dbUtils->openDB(QStringLiteral("vn_app"), QStringLiteral("App-2024"), error), qPrintable(error));
        ObjectDataHelper helper;
        const auto loggedOut = servingRecords(helper);
        QVERIFY(dbUtils->connectUser(DBUtils::UserInfo(0, QStringLiteral("petrova"), QStringLiteral("vn_app"), QString())));
        const QString told = QStringLiteral("Роль сервера «vn_app» не принадлежит ни одному пользователю справочника "
                                            "пользователей, и база данных не знает, чьи это параметры и сохраненные "
                                            "запросы: в режиме входа «app» все клиенты работают под одной такой ролью. "
                                            "Свои параметры и сохраненные запросы пользователь сохраняет, войдя в режиме "
                                            "«db» под своим логином.");
        QVERIFY(!helper.saveOptionsValues(dbUtils->currentUser().id, {{QStringLiteral("ПериодОбновленияНапоминаний"), 7}}));
        QCOMPARE(helper.optionsError(), told);
        quint64 id = 0;
        const ObjectOperationResult saved = helper.insertObject(
            helper.purposeOf(objectHelper->metaObjectByAlias(QStringLiteral("query"))), id,
            {FieldInfo(QStringLiteral("Наименование"), QStringLiteral("Запрос Петровой"), QString(), QString()),
             FieldInfo(QStringLiteral("Запрос"), QStringLiteral("SELECT Организации.Наименование FROM Справочники.Организации AS Организации"),
                       QString(), QString())});
        QVERIFY(!saved.isSuccess());
        QVERIFY2(saved.message().contains(told) || saved.further().contains(told), qPrintable(saved.message() + saved.further()));
    }

    // Her own role holds a table she may write, as a psql left open would hold it (LOCK TABLE …
    // IN ACCESS EXCLUSIVE MODE): petrova's start, her save, her print and the set-up each end
    // within the lock limit of their settings (1 s here), and what they had to give up names the
    // table and the session that holds it. Without the bound they would wait for as long as her
    // session lasts.
    void aTableHerRoleHoldsStopsEachProgramWithinItsLimit_data()
    {
        QTest::addColumn<QString>("alias");
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("refused");
        const QStringList tables = {QStringLiteral("ДоговорныеДокументы"), QStringLiteral("options"), QStringLiteral("query")};
        for (const QString &table : tables) {
            // The start looks at the stored UUIDs of every table, and reads the options.
            QTest::newRow(qPrintable(table + QStringLiteral(": the client starts"))) << table << QStringLiteral("start") << true;
            QTest::newRow(qPrintable(table + QStringLiteral(": a save"))) << table << QStringLiteral("save") << true;
            QTest::newRow(qPrintable(table + QStringLiteral(": a print"))) << table << QStringLiteral("print") << true;
            QTest::newRow(qPrintable(table + QStringLiteral(": the set-up"))) << table << QStringLiteral("set-up") << true;
        }
    }
    void aTableHerRoleHoldsStopsEachProgramWithinItsLimit()
    {
        QFETCH(QString, alias);
        QFETCH(QString, action);
        QFETCH(bool, refused);
        const MetaObject *table = objectHelper->metaObjectByAlias(alias);
        QVERIFY(table);
        // Every program of petrova's account (and the set-up run by it) waits a second.
        ProgramSettings settings(m_home + QStringLiteral("/.config/Zetrov/VESPERA_KRT.conf"));
        settings.setValue(QStringLiteral("Database/LockTimeLimit"), 1);
        settings.sync();
        dbUtils->setLockTimeLimit(1);
        const auto restore = qScopeGuard([&] {
            dbUtils->closeDB();
            dbUtils->setLockTimeLimit(0);
            settings.remove(QStringLiteral("Database/LockTimeLimit"));
            settings.sync();
        });

        const QString holderName = QStringLiteral("kuznetsova-psql");
        int holder = 0;
        const auto hold = [&] {
            const TestSupport::PostgresServer s = TestSupport::postgresServer();
            QSqlDatabase psql = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), holderName);
            psql.setHostName(s.host);
            psql.setPort(s.port);
            psql.setDatabaseName(m_database);
            psql.setConnectOptions(QStringLiteral("application_name=psql"));
            QVERIFY2(psql.open(kuznetsova, kuznetsovaPassword), qPrintable(psql.lastError().text()));
            QSqlQuery q(psql);
            QVERIFY(q.exec(QStringLiteral("SELECT pg_backend_pid()")) && q.next());
            holder = q.value(0).toInt();
            QCOMPARE(tryStatement(psql, QStringLiteral("BEGIN")), QString());
            QCOMPARE(tryStatement(psql, QStringLiteral("LOCK TABLE %1 IN ACCESS EXCLUSIVE MODE").arg(tableSql(alias))), QString());
        };
        const auto release = qScopeGuard([&] {
            {
                QSqlDatabase psql = QSqlDatabase::database(holderName, false);
                QSqlQuery(psql).exec(QStringLiteral("ROLLBACK"));
                psql.close();
            }
            QSqlDatabase::removeDatabase(holderName);
        });
        // Bounds far below the test's own time limit, yet above what the work itself takes on a
        // busy machine: without the lock limit each would wait for as long as her session lasts.
        QString said;
        QElapsedTimer timer;
        qint64 bound = action == QLatin1String("start") ? 15000 : 4000;
        if (action == QLatin1String("start") || action == QLatin1String("save")) {
            ObjectDataHelper helper;
            const auto loggedOut = servingRecords(helper);
            dbUtils->disconnectUser();
            // She holds the table from before the start, or from before the save.
            if (action == QLatin1String("start"))
                hold();
            timer.start();
            // As the client starts: the login, the tables brought up to date, the user made current.
            QString error;
            dbUtils->setDbDatabaseName(m_database);
            QVERIFY2(dbUtils->openDB(QStringLiteral("petrova"), petrovaPassword, error), qPrintable(error));
            SchemaBuilder builder(*objectHelper, dbUtils->getDb());
            const bool built = builder.build();
            QCOMPARE(built, !builder.heldTable());
            QVERIFY(dbUtils->connectUser(DBUtils::UserInfo(0, QStringLiteral("petrova"), QStringLiteral("petrova"), QString())));
            said = builder.heldTable() ? builder.errorString() : QString();
            if (!helper.optionsUnread().isEmpty())
                said += QLatin1Char('\n') + helper.optionsUnread();
            if (action == QLatin1String("save")) {
                QCOMPARE(said, QString());
                hold();
                timer.restart();
                if (alias == QLatin1String("options")) {
                    QVERIFY(!helper.saveOptionsValues(dbUtils->currentUser().id, {{QStringLiteral("ПериодОбновленияНапоминаний"), 7}}));
                    said = helper.optionsError();
                } else {
                    quint64 id = alias == QLatin1String("query") ? 0 : 5;
                    const QList<FieldInfo> fields =
                        alias == QLatin1String("query")
                            ? QList<FieldInfo>{FieldInfo(QStringLiteral("Наименование"), QStringLiteral("Запрос Петровой"), QString(), QString()),
                                               FieldInfo(QStringLiteral("Запрос"), QStringLiteral("SELECT Организации.Наименование FROM "
                                                                                                  "Справочники.Организации AS Организации"),
                                                         QString(), QString())}
                            : QList<FieldInfo>{FieldInfo(QStringLiteral("Аннотация"), QStringLiteral("Аннотация Петровой"), QString(), QString())};
                    const ObjectOperationResult result = id ? helper.updateObject(helper.purposeOf(table), id, fields)
                                                            : helper.insertObject(helper.purposeOf(table), id, fields);
                    QVERIFY(!result.isSuccess());
                    said = result.message() + QLatin1Char('\n') + result.further();
                }
            }
        } else {
            bound = 30000;
            hold();
            timer.start();
            Run run;
            if (action == QLatin1String("print")) {
                const QString folder = QDir::current().absoluteFilePath(QStringLiteral("print"));
                QVERIFY(QDir().mkpath(folder));
                QVERIFY(writeFile(folder + QStringLiteral("/Tablora.ini"),
                                  QStringLiteral("#Rows\r\n SELECT COUNT(*) AS n FROM %1\r\n").arg(tableSql(alias)).toUtf8(),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner));
                QVERIFY(writeFile(folder + QStringLiteral("/MaketReport1.FR3"),
                                  "<TfrxReport><TfrxReportPage Name=\"Page1\"><TfrxMasterData Name=\"MasterData1\" Height=\"20\" "
                                  "DataSetName=\"Rows\"><TfrxMemoView Name=\"Memo1\" Width=\"600\" Height=\"20\" "
                                  "Text=\"[Rows.&quot;n&quot;]\"/></TfrxMasterData></TfrxReportPage></TfrxReport>\n",
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner));
                QProcessEnvironment environment = TestSupport::userEnvironment(m_home);
                environment.insert(QStringLiteral("ODBCINI"), m_odbcIni);
                environment.insert(QStringLiteral("VN_TABLORA_PASSWORD"), petrovaPassword);
                QProcess runner;
                runner.setWorkingDirectory(folder);
                runner.setProcessEnvironment(environment);
                runner.start(TestSupport::dataDir() + QStringLiteral("/bin/tablora"),
                             {QStringLiteral("%1/MaketReport1.FR3*0*%2*petrova**2").arg(folder, m_database)});
                QVERIFY(runner.waitForFinished(120000));
                run.exitCode = runner.exitCode();
                run.err = QString::fromUtf8(runner.readAllStandardError());
            } else {
                run = runSetup(demoArguments() + QStringList{QStringLiteral("--login-server-user"), QStringLiteral("petrova")});
            }
            QCOMPARE(run.exitCode, refused ? 1 : 0);
            said = run.err;
        }
        const qint64 took = timer.elapsed();
        QVERIFY2(took < bound, qPrintable(QString::number(took)));
        const QString held = QStringLiteral("Таблица «%1» занята: её держит сеанс пользователя «kuznetsova» (программа "
                                            "«psql», процесс сервера %2), и действие не дождалось её за 1 с.")
                                 .arg(table->storedName)
                                 .arg(holder);
        if (refused)
            QVERIFY2(said.contains(held), qPrintable(said));
        else
            QVERIFY2(said.isEmpty(), qPrintable(said));
    }

    // Her own options are hers to write; the system's, another user's and the administrator role's
    // option are not, whatever statement she writes.
    void aUsersRoleWritesOnlyHerOwnOptions_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("written");
        const QString period = QStringLiteral("ПериодОбновленияНапоминаний");
        const QString adminRole = QStringLiteral("УУИДРолиАдминистратора");
        QTest::newRow("her own option") << kuznetsova << kuznetsovaPassword << kuznetsova << period << true;
        QTest::newRow("the administrator role as her own") << kuznetsova << kuznetsovaPassword << kuznetsova << adminRole << false;
        QTest::newRow("a system option") << kuznetsova << kuznetsovaPassword << QString() << period << false;
        QTest::newRow("ivanov's option") << kuznetsova << kuznetsovaPassword << QStringLiteral("ivanov") << period << false;
        QTest::newRow("demo's system option") << QStringLiteral("demo") << QStringLiteral("demo") << QString() << period << true;
        QTest::newRow("demo's for ivanov") << QStringLiteral("demo") << QStringLiteral("demo") << QStringLiteral("ivanov")
                                           << adminRole << true;
    }
    void aUsersRoleWritesOnlyHerOwnOptions()
    {
        QFETCH(QString, role);
        QFETCH(QString, password);
        QFETCH(QString, user);
        QFETCH(QString, key);
        QFETCH(bool, written);
        const QString users = tableSql(QStringLiteral("Пользователи"));
        const QString login = columnSql(QStringLiteral("Пользователи"), QStringLiteral("Логин"));
        const qlonglong id = user.isEmpty() ? 0
                                            : adminCount(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = '%4'")
                                                             .arg(keySql(QStringLiteral("Пользователи")), users, login, user));
        QVERIFY(id >= 0);
        const QString options = tableSql(QStringLiteral("options"));
        const QString userColumn = columnSql(QStringLiteral("options"), QStringLiteral("Пользователь"));
        const QString keyColumn = columnSql(QStringLiteral("options"), QStringLiteral("Ключ"));
        const QString valueColumn = columnSql(QStringLiteral("options"), QStringLiteral("Значение"));
        // A row of that scope and key already there, for the update and the delete.
        asAdmin(m_database, [&](QSqlDatabase &db) {
            QVERIFY(TestSupport::execute(db, QStringLiteral("INSERT INTO %1 (%2, %3, %4) VALUES (?, ?, 'был')")
                                                 .arg(options, userColumn, keyColumn, valueColumn),
                                         {id, key}));
        });
        const QString where = QStringLiteral("%1 = %2 AND %3 = '%4'").arg(userColumn).arg(id).arg(keyColumn, key);
        QStringList outcomes;
        as(m_database, [&](QSqlDatabase &db) {
            outcomes << tryStatement(db, QStringLiteral("INSERT INTO %1 (%2, %3, %4) VALUES (%5, '%6', 'новый')")
                                             .arg(options, userColumn, keyColumn, valueColumn).arg(id).arg(key))
                     << tryStatement(db, QStringLiteral("UPDATE %1 SET %2 = 'другой' WHERE %3").arg(options, valueColumn, where))
                     << tryStatement(db, QStringLiteral("DELETE FROM %1 WHERE %2").arg(options, where));
        }, role, password);
        for (const QString &outcome : qAsConst(outcomes))
            QVERIFY2(outcome.isEmpty() == written, qPrintable(outcome));
        if (!written)
            QVERIFY2(outcomes.first().contains(QStringLiteral("только администратор")), qPrintable(outcomes.first()));
        asAdmin(m_database, [&](QSqlDatabase &db) {
            QVERIFY(TestSupport::execute(db, QStringLiteral("DELETE FROM %1 WHERE %2").arg(options, where)));
        });
    }

    // A saved query is written by its author and the administrator only: her role neither
    // rewrites another's query nor takes it for hers, whatever statement she writes, and the
    // query stays as its author left it.
    void aUsersRoleWritesOnlyHerOwnSavedQueries_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("author");
        QTest::addColumn<QString>("newAuthor");
        QTest::addColumn<bool>("written");
        QTest::newRow("her own") << kuznetsova << kuznetsovaPassword << kuznetsova << kuznetsova << true;
        QTest::newRow("the administrator's") << kuznetsova << kuznetsovaPassword << QStringLiteral("demo")
                                             << QStringLiteral("demo") << false;
        QTest::newRow("ivanov's, taken for hers") << kuznetsova << kuznetsovaPassword << QStringLiteral("ivanov")
                                                  << kuznetsova << false;
        QTest::newRow("one without an author") << kuznetsova << kuznetsovaPassword << QString() << QString() << false;
        QTest::newRow("the administrator changes hers") << QStringLiteral("demo") << QStringLiteral("demo") << kuznetsova
                                                        << QStringLiteral("ivanov") << true;
    }
    void aUsersRoleWritesOnlyHerOwnSavedQueries()
    {
        QFETCH(QString, role);
        QFETCH(QString, password);
        QFETCH(QString, author);
        QFETCH(QString, newAuthor);
        QFETCH(bool, written);
        const QString queries = tableSql(QStringLiteral("query"));
        const QString key = keySql(QStringLiteral("query"));
        const QString name = columnSql(QStringLiteral("query"), QStringLiteral("Наименование"));
        const QString text = columnSql(QStringLiteral("query"), QStringLiteral("Запрос"));
        const QString authorColumn = columnSql(QStringLiteral("query"), QStringLiteral("Автор"));
        const auto userId = [this](const QString &login) {
            return login.isEmpty() ? QStringLiteral("NULL")
                                   : QString::number(adminCount(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = '%4'")
                                                                    .arg(keySql(QStringLiteral("Пользователи")),
                                                                         tableSql(QStringLiteral("Пользователи")),
                                                                         columnSql(QStringLiteral("Пользователи"), QStringLiteral("Логин")),
                                                                         login)));
        };
        const QString authorId = userId(author);
        const QString newAuthorId = userId(newAuthor);
        const QString stored = QStringLiteral("SELECT Организации.Наименование FROM Справочники.Организации AS Организации");
        qlonglong id = 0;
        asAdmin(m_database, [&](QSqlDatabase &db) {
            QSqlQuery q(db);
            QVERIFY2(q.exec(QStringLiteral("INSERT INTO %1 (%2, %3, %4) VALUES ('Запрос автора', '%5', %6) RETURNING %7")
                                .arg(queries, name, text, authorColumn, stored, authorId, key))
                         && q.next(),
                     qPrintable(q.lastError().text()));
            id = q.value(0).toLongLong();
        });
        const auto removeRows = qScopeGuard([&] {
            asAdmin(m_database, [&](QSqlDatabase &db) {
                TestSupport::execute(db, QStringLiteral("DELETE FROM %1 WHERE %2 IN ('Запрос автора', 'Новый запрос')")
                                             .arg(queries, name));
            });
        });
        QStringList outcomes;
        as(m_database, [&](QSqlDatabase &db) {
            outcomes << tryStatement(db, QStringLiteral("INSERT INTO %1 (%2, %3, %4) VALUES ('Новый запрос', 'SELECT 1', %5)")
                                             .arg(queries, name, text, authorColumn, authorId))
                     << tryStatement(db, QStringLiteral("UPDATE %1 SET %2 = 'NATIVE SELECT 1', %3 = %4 WHERE %5 = %6")
                                             .arg(queries, text, authorColumn, newAuthorId, key)
                                             .arg(id))
                     << tryStatement(db, QStringLiteral("DELETE FROM %1 WHERE %2 = %3").arg(queries, key).arg(id));
        }, role, password);
        for (const QString &outcome : qAsConst(outcomes))
            QVERIFY2(outcome.isEmpty() == written, qPrintable(outcome));
        if (written)
            return;
        QVERIFY2(outcomes.first().contains(QStringLiteral("Сохраненные запросы других пользователей меняет только администратор")),
                 qPrintable(outcomes.first()));
        // The query is as its author left it.
        QCOMPARE(adminCount(QStringLiteral("SELECT count(*) FROM %1 WHERE %2 = %3 AND %4 = '%5' AND %6 IS NOT DISTINCT FROM %7")
                                .arg(queries, key)
                                .arg(id)
                                .arg(text, stored, authorColumn, authorId)),
                 qlonglong(1));
    }

    // Nothing her role may write stops another's writes: she neither moves nor holds the rights
    // change counters, and a write of her own option, its transaction left open, leaves the
    // administrator's changes of roles and of the administrator role's option to go through at
    // once (each moves its counter).
    void nothingHerRoleWritesStopsTheAdministrator_data()
    {
        QTest::addColumn<QString>("statement");
        QTest::addColumn<bool>("refused");
        const QString max = QStringLiteral("UPDATE %1.vn_rights_changes SET changes = 9223372036854775807");
        QTest::newRow("the counter of s_content set to the maximum") << max.arg(QStringLiteral("s_content")) << true;
        QTest::newRow("the counter of s_meta set to the maximum") << max.arg(QStringLiteral("s_meta")) << true;
        QTest::newRow("the counter's row held") << QStringLiteral("SELECT changes FROM s_content.vn_rights_changes FOR UPDATE")
                                                << true;
        QTest::newRow("her own option, the transaction left open") << QString() << false;
    }
    void nothingHerRoleWritesStopsTheAdministrator()
    {
        QFETCH(QString, statement);
        QFETCH(bool, refused);
        const QString options = tableSql(QStringLiteral("options"));
        const QString userColumn = columnSql(QStringLiteral("options"), QStringLiteral("Пользователь"));
        const QString keyColumn = columnSql(QStringLiteral("options"), QStringLiteral("Ключ"));
        const QString valueColumn = columnSql(QStringLiteral("options"), QStringLiteral("Значение"));
        const QString userOf = QStringLiteral("(SELECT %1 FROM %2 WHERE %3 = '%4')")
                                   .arg(keySql(QStringLiteral("Пользователи")), tableSql(QStringLiteral("Пользователи")),
                                        columnSql(QStringLiteral("Пользователи"), QStringLiteral("Логин")));
        if (statement.isEmpty())
            statement = QStringLiteral("INSERT INTO %1 (%2, %3, %4) VALUES (%5, 'ПериодОбновленияНапоминаний', '7')")
                            .arg(options, userColumn, keyColumn, valueColumn, userOf.arg(kuznetsova));
        const QString counters = QStringLiteral("SELECT (SELECT changes FROM s_content.vn_rights_changes) * 1000 "
                                                "+ (SELECT changes FROM s_meta.vn_rights_changes)");
        const qlonglong before = adminCount(counters);
        QString hers;
        QStringList his;
        as(m_database, [&](QSqlDatabase &her) {
            QCOMPARE(tryStatement(her, QStringLiteral("BEGIN")), QString());
            hers = tryStatement(her, statement);
            as(m_database, [&](QSqlDatabase &demo) {
                his << tryStatement(demo, QStringLiteral("SET lock_timeout = '3s'"))
                    << tryStatement(demo, QStringLiteral("UPDATE %1 SET %2 = %2 WHERE %3 > 0")
                                              .arg(tableSql(QStringLiteral("Роли")),
                                                   columnSql(QStringLiteral("Роли"), QStringLiteral("Наименование")),
                                                   keySql(QStringLiteral("Роли"))))
                    << tryStatement(demo, QStringLiteral("INSERT INTO %1 (%2, %3, %4) VALUES (%5, 'УУИДРолиАдминистратора', 'нет')")
                                              .arg(options, userColumn, keyColumn, valueColumn, userOf.arg(QStringLiteral("ivanov"))))
                    << tryStatement(demo, QStringLiteral("DELETE FROM %1 WHERE %2 = %3 AND %4 = 'УУИДРолиАдминистратора'")
                                              .arg(options, userColumn, userOf.arg(QStringLiteral("ivanov")), keyColumn));
            }, QStringLiteral("demo"), QStringLiteral("demo"));
            tryStatement(her, QStringLiteral("ROLLBACK"));
        }, kuznetsova, kuznetsovaPassword);
        QVERIFY2(hers.isEmpty() != refused, qPrintable(hers));
        if (refused)
            QVERIFY2(hers.contains(QStringLiteral("permission denied")), qPrintable(hers));
        QCOMPARE(his.join(QString()), QString());
        // The roles' write moved the counter of s_content once, the option's two of s_meta.
        QCOMPARE(adminCount(counters), before + 1002);
    }

    // The dictionary makes kuznetsova an administrator: her open session reads the secrets and
    // writes the administration tables at once, and stops when the role is taken away again.
    void aUserMadeAdministratorWritesAtOnce()
    {
        const QString userRoles = tableSql(QStringLiteral("СоответствиеРолейИПользователей"));
        const QString userColumn = columnSql(QStringLiteral("СоответствиеРолейИПользователей"), QStringLiteral("Пользователь"));
        const QString roleColumn = columnSql(QStringLiteral("СоответствиеРолейИПользователей"), QStringLiteral("Роль"));
        const QString roleOfAdministrators = QStringLiteral("(SELECT %1 FROM %2 WHERE %3 = '%4')")
                                                 .arg(keySql(QStringLiteral("Роли")), tableSql(QStringLiteral("Роли")),
                                                      columnSql(QStringLiteral("Роли"), QStringLiteral("УУИД")), administratorRoleUuid);
        const QString herself = QStringLiteral("(SELECT %1 FROM %2 WHERE %3 = 'kuznetsova')")
                                    .arg(keySql(QStringLiteral("Пользователи")), tableSql(QStringLiteral("Пользователи")),
                                         columnSql(QStringLiteral("Пользователи"), QStringLiteral("Логин")));
        const QString readSecret = QStringLiteral("SELECT %1 FROM %2")
                                       .arg(columnSql(QStringLiteral("Пользователи"), QStringLiteral("Соль")),
                                            tableSql(QStringLiteral("Пользователи")));
        const QString renameRole = QStringLiteral("UPDATE %1 SET %2 = %2 WHERE %3 > 0")
                                       .arg(tableSql(QStringLiteral("Роли")),
                                            columnSql(QStringLiteral("Роли"), QStringLiteral("Наименование")), keySql(QStringLiteral("Роли")));
        as(m_database, [&](QSqlDatabase &her) {
            QVERIFY(!tryStatement(her, readSecret).isEmpty());
            QVERIFY(!tryStatement(her, renameRole).isEmpty());
            as(m_database, [&](QSqlDatabase &demo) {
                QVERIFY(TestSupport::execute(demo, QStringLiteral("INSERT INTO %1 (%2, %3) VALUES (%4, %5)")
                                                       .arg(userRoles, userColumn, roleColumn, herself, roleOfAdministrators)));
            }, QStringLiteral("demo"), QStringLiteral("demo"));
            QCOMPARE(tryStatement(her, readSecret), QString());
            QCOMPARE(tryStatement(her, renameRole), QString());
            // She takes it away from herself; her next statement is a user's again.
            QCOMPARE(tryStatement(her, QStringLiteral("DELETE FROM %1 WHERE %2 = %3 AND %4 = %5")
                                           .arg(userRoles, userColumn, herself, roleColumn, roleOfAdministrators)),
                     QString());
            QVERIFY(!tryStatement(her, readSecret).isEmpty());
            QVERIFY(!tryStatement(her, renameRole).isEmpty());
        }, kuznetsova, kuznetsovaPassword);
    }

    // A right her role loses between two reads of one text, the statement kept for it, is told as
    // the server's refusal in Russian (prepared anew, the text is refused again, not read on), on
    // the kept statements' path and a meta-query's alike; given back, the text reads again.
    void aRightHerRoleLosesBetweenTwoReadsIsToldAndGivenBackReads()
    {
        const QString roles = tableSql(QStringLiteral("Роли"));
        const QString sql = QStringLiteral("SELECT %1 FROM %2 WHERE %3 > 0")
                                .arg(columnSql(QStringLiteral("Роли"), QStringLiteral("Наименование")), roles, keySql(QStringLiteral("Роли")));
        const QString metaQuery = QStringLiteral("SELECT Р.Наименование FROM Справочники.Роли AS Р");
        const QString group = m_database + QStringLiteral("_users");
        QString error;
        QVERIFY2(logIn(kuznetsova, kuznetsovaPassword, &error), qPrintable(error));
        ObjectDataHelper helper;
        const auto loggedOut = servingRecords(helper);
        // The rows read, or the reason they were not.
        const auto kept = [&] {
            PreparedStatements::RunResult run;
            int rows = 0;
            return PreparedStatements::execute(sql, {}, [&rows](const PreparedStatements::ColumnValue &) { ++rows; }, &run)
                ? QString::number(rows)
                : run.error;
        };
        const auto translated = [&] {
            QueryExecutor::Result r = helper.getQueryExecutor()->execQuery(metaQuery, false, false, {});
            int rows = 0;
            while (r.success && r.query.next())
                ++rows;
            return r.success ? QString::number(rows) : r.error;
        };
        const QString rows = kept();
        QVERIFY2(rows.toInt() > 0, qPrintable(rows));
        QCOMPARE(kept(), rows);
        QCOMPARE(translated(), rows);
        QCOMPARE(translated(), rows);
        asAdmin(m_database, [&](QSqlDatabase &db) { QVERIFY(QSqlQuery(db).exec(QStringLiteral("REVOKE SELECT ON %1 FROM %2").arg(roles, group))); });
        const auto givenBack = qScopeGuard([&] {
            asAdmin(m_database, [&](QSqlDatabase &db) { QSqlQuery(db).exec(QStringLiteral("GRANT SELECT ON %1 TO %2").arg(roles, group)); });
        });
        for (int i = 0; i < 2; ++i) {
            const QString refused = kept();
            QVERIFY2(refused.startsWith(QStringLiteral("Нет прав")), qPrintable(refused));
            const QString metaRefused = translated();
            QVERIFY2(!metaRefused.isEmpty() && metaRefused.toInt() == 0 && metaRefused.contains(QStringLiteral("прав")),
                     qPrintable(metaRefused));
        }
        asAdmin(m_database, [&](QSqlDatabase &db) { QVERIFY(QSqlQuery(db).exec(QStringLiteral("GRANT SELECT ON %1 TO %2").arg(roles, group))); });
        QCOMPARE(kept(), rows);
        QCOMPARE(translated(), rows);
    }

    // What the server refuses her own role reaches her in Russian, through every path the client
    // writes and reads by: a stored raw request that reads a secret column says so as the read's
    // check would, a write of an administration table says she has no right and names the table,
    // and the guard of the options says what it says, word for word.
    void theServersRefusalsReachHerInRussian_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("column");
        QTest::newRow("the digest named") << QStringLiteral("NATIVE SELECT %1, %2 FROM %3") << QStringLiteral("Пароль");
        QTest::newRow("a whole row") << QStringLiteral("NATIVE SELECT * FROM %3 WHERE %1 IS NOT NULL OR %2 IS NULL")
                                     << QString();
    }
    void theServersRefusalsReachHerInRussian()
    {
        QFETCH(QString, request);
        QFETCH(QString, column);
        const QString users = tableSql(QStringLiteral("Пользователи"));
        const QString text = request.arg(columnSql(QStringLiteral("Пользователи"), QStringLiteral("Логин")),
                                         column.isEmpty() ? columnSql(QStringLiteral("Пользователи"), QStringLiteral("Логин"))
                                                          : columnSql(QStringLiteral("Пользователи"), column),
                                         users);
        const QString requests = tableSql(QStringLiteral("Запросы"));
        const QString requestText = columnSql(QStringLiteral("Запросы"), QStringLiteral("ТекстЗапроса"));
        asAdmin(m_database, [&](QSqlDatabase &db) {
            QVERIFY(TestSupport::execute(db, QStringLiteral("INSERT INTO %1 (%2) VALUES (?)").arg(requests, requestText),
                                         {QString::fromLatin1(text.toUtf8().toBase64())}));
        });
        const auto removeRequest = qScopeGuard([&] {
            asAdmin(m_database, [&](QSqlDatabase &db) {
                TestSupport::execute(db, QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(requests, requestText),
                                     {QString::fromLatin1(text.toUtf8().toBase64())});
            });
        });
        QString error;
        QVERIFY2(logIn(kuznetsova, kuznetsovaPassword, &error), qPrintable(error));
        ObjectDataHelper helper;
        const auto loggedOut = servingRecords(helper);

        const QueryExecutor::Result read = helper.getQueryExecutor()->execQuery(text, true, false, {});
        QVERIFY(!read.success);
        const QString secret = QStringLiteral("Запрос на языке базы данных (NATIVE) не выполнен: запрос читает поле «%1», "
                                              "которое видит только администратор");
        if (column.isEmpty())
            QVERIFY2(read.error == secret.arg(QStringLiteral("Соль")) || read.error == secret.arg(QStringLiteral("Пароль")),
                     qPrintable(read.error));
        else
            QCOMPARE(read.error, secret.arg(column));

        // A write of an administration table, by the kept statements and by the driver's query.
        const QString rename = QStringLiteral("UPDATE %1 SET %2 = %2 WHERE %3 > 0")
                                   .arg(tableSql(QStringLiteral("Роли")), columnSql(QStringLiteral("Роли"), QStringLiteral("Наименование")),
                                        keySql(QStringLiteral("Роли")));
        const QString noRights = QStringLiteral("Нет прав: сервер базы данных не дал выполнить действие (таблица «%1»)")
                                     .arg(objectHelper->metaObjectByAlias(QStringLiteral("Роли"))->storedName);
        PreparedStatements::RunResult run;
        QVERIFY(!PreparedStatements::execute(rename, {}, nullptr, &run));
        QCOMPARE(run.error, noRights);
        QSqlQuery query;
        QVERIFY(!dbUtils->execQuery(rename, {}, query));
        QCOMPARE(dbUtils->lastError(), noRights);
        // Through the record services the client's own check says it first.
        quint64 id = 0;
        const ObjectOperationResult inserted = helper.insertObject(
            helper.purposeOf(objectHelper->metaObjectByAlias(QStringLiteral("Роли"))), id,
            {FieldInfo(QStringLiteral("Наименование"), QStringLiteral("Своя роль"), QString(), QString())});
        QVERIFY(!inserted.isSuccess());
        QVERIFY2(inserted.further().contains(QStringLiteral("может изменять только администратор")), qPrintable(inserted.further()));

        // Her own option is stored; one of ivanov's is refused with the guard's own words, in a
        // transaction of the program's as alone.
        QVERIFY(helper.saveOptionsValues(dbUtils->currentUser().id, {{QStringLiteral("ПериодОбновленияНапоминаний"), 45}}));
        const qlonglong ivanov = adminCount(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = 'ivanov'")
                                                .arg(keySql(QStringLiteral("Пользователи")), users,
                                                     columnSql(QStringLiteral("Пользователи"), QStringLiteral("Логин"))));
        const QString othersOption = QStringLiteral("INSERT INTO %1 (%2, %3, %4) VALUES (%5, 'ПериодОбновленияНапоминаний', '5')")
                                         .arg(tableSql(QStringLiteral("options")), columnSql(QStringLiteral("options"), QStringLiteral("Пользователь")),
                                              columnSql(QStringLiteral("options"), QStringLiteral("Ключ")),
                                              columnSql(QStringLiteral("options"), QStringLiteral("Значение")))
                                         .arg(ivanov);
        const QString guard = QStringLiteral("Системные настройки и настройки других пользователей меняет только администратор");
        QVERIFY(!dbUtils->execQuery(othersOption, {}, query));
        QCOMPARE(dbUtils->lastError(), guard);
        QVERIFY(dbUtils->beginTransaction());
        run = PreparedStatements::RunResult();
        QVERIFY(!PreparedStatements::executeAlone(othersOption, {}, nullptr, &run));
        QCOMPARE(run.error, guard);
        QVERIFY(dbUtils->rollbackTransaction());
        QCOMPARE(adminCount(QStringLiteral("SELECT count(*) FROM %1 WHERE %2 = %3 AND %4 = '5'")
                                .arg(tableSql(QStringLiteral("options")), columnSql(QStringLiteral("options"), QStringLiteral("Пользователь")))
                                .arg(ivanov)
                                .arg(columnSql(QStringLiteral("options"), QStringLiteral("Значение")))),
                 qlonglong(0));
    }

    // The client through each user's own role: every table a window shows reads as a record set,
    // and what the client writes for any user is written.
    void theClientWorksThroughEachUsersRole_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("password");
        QTest::newRow("kuznetsova") << kuznetsova << kuznetsovaPassword;
        QTest::newRow("ivanov") << QStringLiteral("ivanov") << ivanovPassword;
        QTest::newRow("demo") << QStringLiteral("demo") << QStringLiteral("demo");
    }
    void theClientWorksThroughEachUsersRole()
    {
        QFETCH(QString, login);
        QFETCH(QString, password);
        QString error;
        QVERIFY2(logIn(login, password, &error), qPrintable(error));
        ObjectDataHelper helper;
        const auto loggedOut = servingRecords(helper);
        QStringList failed;
        int read = 0;
        for (const WindowTemplate &window : objectHelper->windowTemplates()) {
            const MetaObject *table = objectHelper->metaObjectByAlias(window.objectAlias);
            if (!table || !table->isTable() || table->ownerId != 0)
                continue;
            ObjectDataUnit *unit = helper.getContentDataUnit(tableInfo(*table), {}, ObjectHelper::ObjectInfo(QStringLiteral("access"), 0));
            if (!unit || !unit->refresh())
                failed << table->alias;
            else
                ++read;
        }
        QVERIFY2(failed.isEmpty(), qPrintable(failed.join(QStringLiteral(", "))));
        QVERIFY(read > 10);
        // A meta-query of the users with their secret fields (read as NULL for a user who is no
        // administrator), also once the record-access register names the users' table.
        const QString users = QStringLiteral("SELECT Пользователи.Логин, Пользователи.Соль, Пользователи.Пароль "
                                             "FROM Справочники.Пользователи AS Пользователи");
        QueryExecutor::Result result = helper.getQueryExecutor()->execQuery(users, true, false, {});
        QVERIFY2(result.success && result.query.next(), qPrintable(result.error));
        QCOMPARE(result.query.value(1).isNull(), login != QLatin1String("demo"));
        const QString registerRow = QStringLiteral("%1 (%2, %3) VALUES (1, 'Справочники.Пользователи')")
                                        .arg(tableSql(QStringLiteral("ДоступОрганизацийКЗаписям")),
                                             columnSql(QStringLiteral("ДоступОрганизацийКЗаписям"), QStringLiteral("Организация")),
                                             columnSql(QStringLiteral("ДоступОрганизацийКЗаписям"), QStringLiteral("ИмяОбъекта")));
        asAdmin(m_database, [&](QSqlDatabase &db) { QCOMPARE(tryStatement(db, QStringLiteral("INSERT INTO ") + registerRow), QString()); });
        result = helper.getQueryExecutor()->execQuery(users, true, false, {});
        QStringList unread;
        for (const QString &alias : {QStringLiteral("Пользователи"), QStringLiteral("Уведомления")}) {
            ObjectDataUnit *unit = helper.getContentDataUnit(tableInfo(*objectHelper->metaObjectByAlias(alias)), {},
                                                             ObjectHelper::ObjectInfo(QStringLiteral("named"), 0));
            if (!unit || !unit->refresh())
                unread << alias;
        }
        asAdmin(m_database, [&](QSqlDatabase &db) {
            QCOMPARE(tryStatement(db, QStringLiteral("DELETE FROM %1 WHERE %2 = 'Справочники.Пользователи'")
                                          .arg(tableSql(QStringLiteral("ДоступОрганизацийКЗаписям")),
                                               columnSql(QStringLiteral("ДоступОрганизацийКЗаписям"), QStringLiteral("ИмяОбъекта")))),
                     QString());
        });
        QVERIFY2(result.success, qPrintable(result.error));
        QVERIFY2(unread.isEmpty(), qPrintable(unread.join(QStringLiteral(", "))));

        // Her own options, a query of her own, a record and the access row the procedures give it.
        QVERIFY(helper.saveOptionsValues(dbUtils->currentUser().id, {{QStringLiteral("ПериодОбновленияНапоминаний"), 30}}));
        quint64 id = 0;
        ObjectOperationResult r = helper.insertObject(
            helper.purposeOf(objectHelper->metaObjectByAlias(QStringLiteral("query"))), id,
            {FieldInfo(QStringLiteral("Наименование"), QStringLiteral("Мой запрос ") + login, QString(), QString()),
             FieldInfo(QStringLiteral("Запрос"), QStringLiteral("SELECT Организации.Наименование FROM Справочники.Организации AS Организации"),
                       QString(), QString())});
        QVERIFY2(r.isSuccess() && id != 0, qPrintable(r.message() + r.further()));
        r = helper.insertObject(helper.purposeOf(objectHelper->metaObjectByAlias(QStringLiteral("ИнвентаризацияПрав"))), id,
                                {FieldInfo(QStringLiteral("Наименование"), QStringLiteral("Опись ") + login, QString(), QString())});
        QVERIFY2(r.isSuccess() && id != 0, qPrintable(r.message() + r.further()));
        const qlonglong author = adminCount(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = %4")
                                                .arg(columnSql(QStringLiteral("ИнвентаризацияПрав"), QStringLiteral("СозданПользователь")),
                                                     tableSql(QStringLiteral("ИнвентаризацияПрав")), keySql(QStringLiteral("ИнвентаризацияПрав")))
                                                .arg(id));
        QCOMPARE(quint64(author), dbUtils->currentUser().id);
    }

    // Through each user's own role a reminder goes with the record it is about and a stored file
    // with the united form whose row holds it: demo's reminder about the "Форма1" card the
    // register names for ООО «КБ Орион» is read by petrova (of КБ Орион) and demo, the file
    // exported for the united form of АО «НИИ Прибор» by ivanov (of НИИ Прибор) and demo;
    // kuznetsova reads neither, in a record set, a meta-query or a card's check.
    void aReminderAndAStoredFileFollowTheirRecordsThroughEachUsersRole_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("reminderSeen");
        QTest::addColumn<bool>("fileSeen");
        QTest::newRow("kuznetsova") << kuznetsova << kuznetsovaPassword << false << false;
        QTest::newRow("petrova") << QStringLiteral("petrova") << petrovaPassword << true << false;
        QTest::newRow("ivanov") << QStringLiteral("ivanov") << ivanovPassword << false << true;
        QTest::newRow("demo") << QStringLiteral("demo") << QStringLiteral("demo") << true << true;
    }
    void aReminderAndAStoredFileFollowTheirRecordsThroughEachUsersRole()
    {
        QFETCH(QString, login);
        QFETCH(QString, password);
        QFETCH(bool, reminderSeen);
        QFETCH(bool, fileSeen);
        const QString reminders = QStringLiteral("Уведомления"), uploads = QStringLiteral("ЗагрузкиСистемный");
        const QString files = QStringLiteral("ДокументыИФайлыФормаЕдинаяФорма");
        if (!m_reminder) {
            asAdmin(m_database, [&](QSqlDatabase &db) {
                QSqlQuery q(db);
                QVERIFY(q.exec(QStringLiteral("INSERT INTO %1 (%2, %3, %4, %5, %6) SELECT 'Проверить карточку Формы 1 КБ Орион', "
                                              "%7, 1, 1, '0b7a5c1e-87aa-4a01-9c3e-1f2d3c4b5a60' FROM %8 WHERE %9 = 1 RETURNING %10")
                                   .arg(tableSql(reminders), columnSql(reminders, QStringLiteral("Наименование")),
                                        columnSql(reminders, QStringLiteral("СсылкаНаДокумент")),
                                        columnSql(reminders, QStringLiteral("ПолучательУведомления")),
                                        columnSql(reminders, QStringLiteral("АвторУведомления")), columnSql(reminders, QStringLiteral("УУИД")),
                                        columnSql(QStringLiteral("Форма1"), QStringLiteral("УУИД")), tableSql(QStringLiteral("Форма1")),
                                        keySql(QStringLiteral("Форма1")))
                            .arg(keySql(reminders)))
                        && q.next());
                m_reminder = q.value(0).toULongLong();
                QVERIFY(q.exec(QStringLiteral("INSERT INTO %1 (%2, %3) VALUES ('edin_form.xlsx', '0b7a5c1e-87aa-4a01-9c3e-1f2d3c4b5a61') "
                                              "RETURNING %4")
                                   .arg(tableSql(uploads), columnSql(uploads, QStringLiteral("Наименование")),
                                        columnSql(uploads, QStringLiteral("УУИД")), keySql(uploads)))
                        && q.next());
                m_upload = q.value(0).toULongLong();
                QVERIFY(q.exec(QStringLiteral("INSERT INTO %1 (%2, %3, %4) VALUES (1, 'edin_form.xlsx', %5)")
                                   .arg(tableSql(files), columnSql(files, QStringLiteral("Ссылка")),
                                        columnSql(files, QStringLiteral("Наименование")), columnSql(files, QStringLiteral("Файл")))
                                   .arg(m_upload)));
            });
            QVERIFY(m_reminder && m_upload);
        }
        // Her role stores a reminder about a stored record, the record held as the tables' owner
        // holds it; one about no stored record the database refuses, naming its rule.
        QString stored, refused;
        as(m_database, [&](QSqlDatabase &db) {
            QSqlQuery q(db);
            const QString insert = QStringLiteral("INSERT INTO %1 (%2, %3) VALUES ('Напоминание её роли', ?) RETURNING %4")
                                       .arg(tableSql(reminders), columnSql(reminders, QStringLiteral("Наименование")),
                                            columnSql(reminders, QStringLiteral("СсылкаНаДокумент")), keySql(reminders));
            q.prepare(insert);
            q.addBindValue(QStringLiteral("0b7a5c1e-87aa-4a01-9c3e-1f2d3c4b5a61"));
            if (q.exec() && q.next())
                stored = q.value(0).toString();
            else
                stored = q.lastError().text();
            q.prepare(insert);
            q.addBindValue(QStringLiteral("0b7a5c1e-87aa-4a01-9c3e-1f2d3c4b5aff"));
            refused = q.exec() ? QStringLiteral("stored") : q.lastError().text();
        }, login, password);
        QVERIFY2(stored.toULongLong() > 0, qPrintable(stored));
        QVERIFY2(refused.contains(QStringLiteral("vn_lk_")) && refused.contains(QStringLiteral("missing")), qPrintable(refused));
        asAdmin(m_database, [&](QSqlDatabase &db) {
            QVERIFY(QSqlQuery(db).exec(QStringLiteral("DELETE FROM %1 WHERE %2 = %3").arg(tableSql(reminders), keySql(reminders), stored)));
        });
        QString error;
        QVERIFY2(logIn(login, password, &error), qPrintable(error));
        ObjectDataHelper helper;
        const auto loggedOut = servingRecords(helper);
        for (const auto &record : {qMakePair(reminders, qMakePair(m_reminder, reminderSeen)), qMakePair(uploads, qMakePair(m_upload, fileSeen))}) {
            const MetaObject *table = objectHelper->metaObjectByAlias(record.first);
            const quint64 id = record.second.first;
            const bool seen = record.second.second;
            ObjectDataUnit *unit = helper.getContentDataUnit(tableInfo(*table), {}, ObjectHelper::ObjectInfo(QStringLiteral("follows"), 0));
            QVERIFY(unit && unit->refresh());
            bool listed = false;
            for (int i = 0; i < unit->getDataItemsCount(); ++i)
                listed = listed || unit->getObjectDataItem(i, unit->getDataItemsCount()).id == id;
            QCOMPARE(listed, seen);
            QueryExecutor::Result found = helper.getQueryExecutor()->execQuery(
                QStringLiteral("SELECT Т.Код FROM Справочники.%1 AS Т WHERE Т.Код = %2").arg(record.first).arg(id), true, false, {});
            QVERIFY2(found.success, qPrintable(found.error));
            QCOMPARE(found.query.next(), seen);
            QCOMPARE(helper.isRecordHidden(ObjectHelper::ObjectInfo(MetabaseConstants::dictItem, id), tableInfo(*table)), !seen);
        }
    }

    // Through kuznetsova's own role a reminder about a record of any dictionary with a UUID (a
    // reminder too, down a chain of two) is seen exactly when the record is: listed, found by a
    // query, passed by the card's check; and she stores one about it, typed in capitals and in
    // braces, only then. Made by demo for nobody but himself, so the record alone decides.
    // As the database keeps each reminder's table, and in an older database that keeps none
    // (nor any link rule) started by her role first, which may not bring it: her reads are the
    // same, and the owner's start after brings the column with each reminder's table.
    void aReminderGoesWithItsDocumentThroughHerOwnRole_data()
    {
        QTest::addColumn<bool>("older");
        QTest::newRow("as the database keeps each reminder's table") << false;
        QTest::newRow("an older database started by her role first") << true;
    }
    void aReminderGoesWithItsDocumentThroughHerOwnRole()
    {
        QFETCH(bool, older);
        const QString reminders = QStringLiteral("Уведомления");
        const MetaObject *reminderTable = objectHelper->metaObjectByAlias(reminders);
        struct Document {
            const MetaObject *table;
            quint64 id;
            QString uuid;
            quint64 reminder = 0;
        };
        QList<Document> documents;
        QList<quint64> made;
        const auto remind = [&](QSqlDatabase &db, Document &d) {
            QSqlQuery q(db);
            QVERIFY2(q.exec(reminderInsert(QStringLiteral("Проверка правила"), d.uuid)) && q.next(),
                     qPrintable(q.lastError().text()));
            d.reminder = q.value(0).toULongLong();
            made << d.reminder;
        };
        asAdmin(m_database, [&](QSqlDatabase &db) {
            for (const MetaObject *o : objectHelper->metaObjects(MetabaseConstants::dictTable)) {
                const MetaField *uuid = o->field(o->uuidField());
                if (!uuid || o == reminderTable)
                    continue;
                QSqlQuery q(db);
                QVERIFY(q.exec(QStringLiteral("SELECT %1, %2 FROM %3 WHERE %2 IS NOT NULL AND %2 <> '' ORDER BY %1")
                                   .arg(keySql(o->alias), StoredNames::quoted(uuid->storedName), tableSql(o->alias))));
                QList<Document> rows;
                while (q.next())
                    rows << Document{o, q.value(0).toULongLong(), q.value(1).toString()};
                // The first rows and the last: the demo's hidden and seen ones of most tables.
                for (int i = 0; i < rows.size(); ++i)
                    if (i < 3 || i == rows.size() - 1)
                        documents << rows.at(i);
            }
            for (Document &d : documents)
                remind(db, d);
            // A reminder about each of those reminders: a chain of two.
            const int firstLevel = documents.size();
            for (int i = 0; i < firstLevel; ++i) {
                QSqlQuery q(db);
                QVERIFY(q.exec(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = %4")
                                   .arg(columnSql(reminders, QStringLiteral("УУИД")), tableSql(reminders), keySql(reminders))
                                   .arg(documents.at(i).reminder))
                        && q.next());
                Document chained{reminderTable, documents.at(i).reminder, q.value(0).toString()};
                remind(db, chained);
                documents << chained;
            }
        });
        const auto removed = qScopeGuard([&] {
            asAdmin(m_database, [&](QSqlDatabase &db) {
                QSqlQuery q(db);
                q.exec(QStringLiteral("DELETE FROM %1 WHERE %2 = 'Проверка правила' OR %2 = 'Её напоминание'")
                           .arg(tableSql(reminders), columnSql(reminders, QStringLiteral("Наименование"))));
            });
        });
        QVERIFY(documents.size() > 40);
        const QString kept = LinkRules::documentTableColumn(*reminderTable, *reminderTable->field(QStringLiteral("СсылкаНаДокумент")));
        const auto keptColumn = [&] {
            return adminCount(QStringLiteral("SELECT count(*) FROM pg_catalog.pg_attribute WHERE attrelid = '%1'::regclass AND "
                                             "attname = '%2' AND NOT attisdropped")
                                  .arg(tableSql(reminders), kept));
        };
        const auto ownersStart = qScopeGuard([&] {
            if (!older)
                return;
            asAdmin(m_database, [&](QSqlDatabase &db) {
                SchemaBuilder builder(*objectHelper, db);
                QVERIFY2(builder.build(), qPrintable(builder.errorString()));
                QVERIFY2(builder.warnings().isEmpty(), qPrintable(builder.warnings().join(QLatin1Char('\n'))));
            });
            QCOMPARE(keptColumn(), 1);
            QCOMPARE(adminCount(QStringLiteral("SELECT count(*) FROM %1 WHERE %2 = 'Проверка правила' AND %3 IS NULL")
                                    .arg(tableSql(reminders), columnSql(reminders, QStringLiteral("Наименование")),
                                         StoredNames::quoted(kept))),
                     0);
        });
        if (older) {
            asAdmin(m_database, [&](QSqlDatabase &db) {
                QVERIFY(TestSupport::dropLinkRules(db));
                QSqlQuery q(db);
                QVERIFY2(q.exec(QStringLiteral("ALTER TABLE %1 DROP COLUMN %2").arg(tableSql(reminders), StoredNames::quoted(kept))),
                         qPrintable(q.lastError().text()));
            });
            const QStringList warnings = startWarnings(kuznetsova, kuznetsovaPassword);
            QVERIFY(!QTest::currentTestFailed());
            QVERIFY(!warnings.isEmpty());
            QCOMPARE(keptColumn(), 0);
        }
        QString error;
        QVERIFY2(logIn(kuznetsova, kuznetsovaPassword, &error), qPrintable(error));
        ObjectDataHelper helper;
        const auto loggedOut = servingRecords(helper);
        const auto listed = [&](const MetaObject *table) {
            QSet<quint64> ids;
            ObjectDataUnit *unit = helper.getContentDataUnit(tableInfo(*table), {}, ObjectHelper::ObjectInfo(QStringLiteral("rule"), 0));
            if (unit && unit->refresh())
                for (int i = 0; i < unit->getDataItemsCount(); ++i)
                    ids << unit->getObjectDataItem(i, unit->getDataItemsCount()).id;
            return ids;
        };
        // A UUID names its record however it is spelt; an identifier of another shape (the demo's
        // types) only as it is stored.
        const auto spelt = [](const QString &uuid) {
            return QUuid(uuid).isNull() ? uuid : QStringLiteral("{%1}").arg(uuid.toUpper());
        };
        QHash<const MetaObject *, QSet<quint64>> seenRows{{reminderTable, listed(reminderTable)}};
        QStringList differences;
        int hidden = 0;
        for (const Document &d : documents) {
            if (!seenRows.contains(d.table))
                seenRows.insert(d.table, listed(d.table));
            const bool seen = seenRows.value(d.table).contains(d.id);
            hidden += seen ? 0 : 1;
            const QString name = QStringLiteral("%1 %2").arg(d.table->alias).arg(d.id);
            if (helper.isRecordHidden(ObjectHelper::ObjectInfo(MetabaseConstants::dictItem, d.id), tableInfo(*d.table)) == seen)
                differences << name + QStringLiteral(": the card's check and the list differ");
            if (seenRows.value(reminderTable).contains(d.reminder) != seen)
                differences << name + QStringLiteral(": the reminder's list");
            if (helper.isRecordHidden(ObjectHelper::ObjectInfo(MetabaseConstants::dictItem, d.reminder), tableInfo(*reminderTable)) == seen)
                differences << name + QStringLiteral(": the reminder's check");
            QueryExecutor::Result found = helper.getQueryExecutor()->execQuery(
                QStringLiteral("SELECT Т.Код FROM Справочники.%1 AS Т WHERE Т.Код = %2").arg(reminders).arg(d.reminder), true, false, {});
            if (!found.success || found.query.next() != seen)
                differences << name + QStringLiteral(": the reminder's query ") + found.error;
            quint64 hers = 0;
            const ObjectOperationResult written = helper.insertObject(
                helper.purposeOf(reminderTable), hers,
                {FieldInfo(QStringLiteral("Наименование"), QStringLiteral("Её напоминание"), QString(), QString()),
                 FieldInfo(QStringLiteral("СсылкаНаДокумент"), spelt(d.uuid), QString(), QString())});
            if (written.isSuccess() != seen)
                differences << name + QStringLiteral(": her save ") + written.message() + QLatin1Char(' ') + written.further();
        }
        QVERIFY2(differences.isEmpty(), qPrintable(differences.join(QLatin1Char('\n'))));
        QVERIFY(hidden > 10);
        if (older)
            return;
        // Her role's own statements put no table of their choosing beside a reminder, in a new
        // row or an old one, with its document or alone: the database puts the document's own.
        const Document &d = documents.first();
        QVERIFY(d.table != reminderTable);
        const QString keptSql = StoredNames::quoted(kept);
        bool asHer = false;
        as(m_database, [&](QSqlDatabase &db) {
            asHer = true;
            QSqlQuery q(db);
            QVERIFY2(q.exec(reminderInsert(QStringLiteral("Её напоминание"), d.uuid, keptSql, reminderTable->storedName)) && q.next(),
                     qPrintable(q.lastError().text()));
            const quint64 inserted = q.value(0).toULongLong();
            for (const QString &set : {QStringLiteral("%1 = '%2'").arg(keptSql, reminderTable->storedName),
                                       QStringLiteral("%1 = NULL").arg(keptSql),
                                       QStringLiteral("%1 = %2, %3 = '%4'")
                                           .arg(columnSql(reminders, QStringLiteral("СсылкаНаДокумент")), QStringLiteral("'%1'").arg(d.uuid), keptSql,
                                                reminderTable->storedName)})
                QVERIFY2(q.exec(QStringLiteral("UPDATE %1 SET %2 WHERE %3 IN (%4, %5)")
                                    .arg(tableSql(reminders), set, keySql(reminders))
                                    .arg(d.reminder)
                                    .arg(inserted)),
                         qPrintable(set + QLatin1Char(' ') + q.lastError().text()));
            QVERIFY2(q.exec(QStringLiteral("SELECT DISTINCT %1 FROM %2 WHERE %3 IN (%4, %5)")
                                .arg(keptSql, tableSql(reminders), keySql(reminders))
                                .arg(d.reminder)
                                .arg(inserted)),
                     qPrintable(q.lastError().text()));
            QStringList tables;
            while (q.next())
                tables << q.value(0).toString();
            QCOMPARE(tables, QStringList{d.table->storedName});
        }, kuznetsova, kuznetsovaPassword);
        QVERIFY(asHer);
    }

    // The digests are read by the roles a run names and by no other: a run without
    // --login-server-user takes petrova's grant back, and a grant somebody made by hand goes too.
    void theDigestReadersAreTheOnesTheRunNames()
    {
        const QString users = tableSql(QStringLiteral("Пользователи"));
        const QString digest = columnSql(QStringLiteral("Пользователи"), QStringLiteral("Пароль"));
        asAdmin(m_database, [&](QSqlDatabase &db) {
            QCOMPARE(tryStatement(db, QStringLiteral("GRANT SELECT (%1) ON %2 TO ivanov").arg(digest, users)), QString());
        });
        const auto readers = [&]() {
            QStringList read;
            for (const auto &role : QList<QPair<QString, QString>>{{QStringLiteral("ivanov"), ivanovPassword},
                                                                  {QStringLiteral("petrova"), petrovaPassword}})
                as(m_database, [&](QSqlDatabase &db) {
                    if (tryStatement(db, QStringLiteral("SELECT %1 FROM %2").arg(digest, users)).isEmpty())
                        read << role.first;
                }, role.first, role.second);
            return read;
        };
        QCOMPARE(readers(), QStringList({QStringLiteral("ivanov"), QStringLiteral("petrova")}));
        Run run = runSetup(demoArguments());
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        QCOMPARE(readers(), QStringList());
        QVERIFY2(run.out.contains(QStringLiteral("Роль сервера «petrova» больше не читает пароли и соли"))
                     && run.out.contains(QStringLiteral("Роль сервера «ivanov» больше не читает пароли и соли")),
                 qPrintable(run.out));
        run = runSetup(demoArguments() + QStringList{QStringLiteral("--login-server-user"), QStringLiteral("petrova")});
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        QCOMPARE(readers(), QStringList{QStringLiteral("petrova")});
    }

    // A user taken out of the users dictionary leaves the database: at once when the
    // administrator deletes her (her role no longer connects), and by the next run when the
    // dictionary lost her otherwise; her role stays the server's. A role an administrator put in
    // the users' group by hand (the login server's account for clients) stays as it is, named.
    void aUserRemovedFromTheDictionaryLeavesTheDatabase()
    {
        const QString users = tableSql(QStringLiteral("Пользователи"));
        const QString login = columnSql(QStringLiteral("Пользователи"), QStringLiteral("Логин"));
        const QString sidorov = QStringLiteral("sidorov");
        const QString sidorovPassword = QStringLiteral("Sidorov-2024");
        const auto connects = [&](const QString &role, const QString &password) {
            bool opened = false;
            as(m_database, [&](QSqlDatabase &) { opened = true; }, role, password);
            return opened;
        };
        // The rows that name him (his group, roles and organisation): the database refuses to
        // delete a user they name, so they go first, as an administrator takes them away in the
        // client, and come back after him.
        QStringList naming;
        for (const char *alias : {"ПользователиГруппы", "СоответствиеРолейИПользователей", "СоответствиеПользователейОрганизациям"})
            naming << QString::fromUtf8(alias);
        const auto keptRows = [](int i) { return QStringLiteral("public.kept_user_rows_%1").arg(i); };
        const auto ofSidorov = [&](const QString &alias) {
            return QStringLiteral("%1 IN (SELECT \"Код\" FROM %2 WHERE %3 = 'sidorov')")
                .arg(columnSql(alias, QStringLiteral("Пользователь")), users, login);
        };
        asAdmin(m_database, [&](QSqlDatabase &db) {
            QCOMPARE(tryStatement(db, QStringLiteral("CREATE TABLE public.kept_user AS SELECT * FROM %1 WHERE %2 = 'sidorov'")
                                          .arg(users, login)),
                     QString());
            for (int i = 0; i < naming.size(); ++i)
                QCOMPARE(tryStatement(db, QStringLiteral("CREATE TABLE %1 AS SELECT * FROM %2 WHERE %3")
                                              .arg(keptRows(i), tableSql(naming.at(i)), ofSidorov(naming.at(i)))),
                         QString());
        });
        asAdmin(QStringLiteral("postgres"), [&](QSqlDatabase &db) {
            QCOMPARE(tryStatement(db, QStringLiteral("CREATE ROLE vn_clients LOGIN PASSWORD 'Clients-2024' IN ROLE %1")
                                          .arg(m_database + QStringLiteral("_users"))),
                     QString());
        });
        const auto restore = qScopeGuard([&] {
            asAdmin(m_database, [&](QSqlDatabase &db) {
                tryStatement(db, QStringLiteral("INSERT INTO %1 SELECT * FROM public.kept_user WHERE NOT EXISTS "
                                                "(SELECT 1 FROM %1 WHERE %2 = 'sidorov')").arg(users, login));
                tryStatement(db, QStringLiteral("DROP TABLE public.kept_user"));
                for (int i = 0; i < naming.size(); ++i) {
                    tryStatement(db, QStringLiteral("INSERT INTO %1 SELECT * FROM %2 k WHERE NOT EXISTS "
                                                    "(SELECT 1 FROM %1 WHERE \"Код\" = k.\"Код\")")
                                         .arg(tableSql(naming.at(i)), keptRows(i)));
                    tryStatement(db, QStringLiteral("DROP TABLE %1").arg(keptRows(i)));
                }
            });
            asAdmin(QStringLiteral("postgres"), [&](QSqlDatabase &db) { tryStatement(db, QStringLiteral("DROP ROLE vn_clients")); });
        });
        QVERIFY(connects(sidorov, sidorovPassword));

        // The administrator deletes him, as the client does.
        as(m_database, [&](QSqlDatabase &db) {
            for (const QString &alias : qAsConst(naming))
                QCOMPARE(tryStatement(db, QStringLiteral("DELETE FROM %1 WHERE %2").arg(tableSql(alias), ofSidorov(alias))),
                         QString());
            QCOMPARE(tryStatement(db, QStringLiteral("DELETE FROM %1 WHERE %2 = 'sidorov'").arg(users, login)), QString());
        }, QStringLiteral("demo"), QStringLiteral("demo"));
        QVERIFY(!connects(sidorov, sidorovPassword));
        QVERIFY(roleExists(sidorov));

        // Back in the dictionary, a run makes him a user again; then he is lost from it in a way
        // the server's triggers do not see (a dictionary brought back from a copy).
        asAdmin(m_database, [&](QSqlDatabase &db) {
            QCOMPARE(tryStatement(db, QStringLiteral("INSERT INTO %1 SELECT * FROM public.kept_user").arg(users)), QString());
        });
        Run run = runSetup(demoArguments() + QStringList{QStringLiteral("--login-server-user"), QStringLiteral("petrova")});
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        QVERIFY(connects(sidorov, sidorovPassword));
        asAdmin(m_database, [&](QSqlDatabase &db) {
            QCOMPARE(tryStatement(db, QStringLiteral("BEGIN")), QString());
            QCOMPARE(tryStatement(db, QStringLiteral("SET LOCAL session_replication_role = replica")), QString());
            QCOMPARE(tryStatement(db, QStringLiteral("DELETE FROM %1 WHERE %2 = 'sidorov'").arg(users, login)), QString());
            QCOMPARE(tryStatement(db, QStringLiteral("COMMIT")), QString());
        });
        QVERIFY(connects(sidorov, sidorovPassword));
        run = runSetup(demoArguments() + QStringList{QStringLiteral("--login-server-user"), QStringLiteral("petrova")});
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        QVERIFY2(run.out.contains(QStringLiteral("Роль сервера «sidorov» больше не пользователь базы данных")), qPrintable(run.out));
        QVERIFY2(run.out.contains(QStringLiteral("Роль сервера «vn_clients» входит в")), qPrintable(run.out));
        QVERIFY2(allLinesRussian(run.out) && run.err.isEmpty(), qPrintable(run.out + run.err));
        QVERIFY(!connects(sidorov, sidorovPassword));
        QVERIFY(roleExists(sidorov));
        QVERIFY(connects(QStringLiteral("vn_clients"), QStringLiteral("Clients-2024")));

        // Back again: the next run makes him a user once more.
        asAdmin(m_database, [&](QSqlDatabase &db) {
            QCOMPARE(tryStatement(db, QStringLiteral("INSERT INTO %1 SELECT * FROM public.kept_user").arg(users)), QString());
        });
        run = runSetup(demoArguments() + QStringList{QStringLiteral("--login-server-user"), QStringLiteral("petrova")});
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        QVERIFY(connects(sidorov, sidorovPassword));
    }

    // Another application's database and group role, the logins of another database of the
    // system, logins the server would cut: each refused, and the server is as it was.
    void neighboursAreRefusedAndLeftAsTheyWere_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QStringList>("logins");
        QTest::addColumn<QString>("reason");
        QTest::newRow("another application's database")
            << QStringLiteral("_crm") << QStringList() << QStringLiteral("сделала её не эта команда");
        QTest::newRow("another application's group role")
            << QStringLiteral("_g") << QStringList() << QStringLiteral("_g_users» уже есть");
        QTest::newRow("a second database of ours with the same logins")
            << QStringLiteral("_b") << QStringList()
            << QStringLiteral("Роль сервера «kuznetsova» уже служит базе данных %1").arg(m_database);
        QTest::newRow("another database named so but for letter case")
            << caseTwin << QStringList() << QStringLiteral("только заглавными и строчными буквами");
        QTest::newRow("a data source named so but for letter case")
            << QStringLiteral("_i") << QStringList() << QStringLiteral("только заглавными и строчными буквами");
        QTest::newRow("two long logins") << QString() << QStringList{longLoginX, longLoginY}
                                         << QStringLiteral("длиннее 63 байт");
        // Roles a run is told to take over: a group with a member, and a login that holds a right
        // over the server through a group it is in.
        QTest::newRow("a group taken over") << QString() << QStringList{QStringLiteral("crew")}
                                            << QStringLiteral("не учётная запись одного человека");
        QTest::newRow("a login with server rights through a group taken over")
            << QString() << QStringList{QStringLiteral("filer")} << QStringLiteral("pg_read_server_files");
        // The login of another application, which owns its database and a table in it: a new
        // password would shut that application out.
        QTest::newRow("the owner of another application's database taken over")
            << QString() << QStringList{QStringLiteral("crmowner")}
            << QStringLiteral("владеет тем, что лежит вне этой базы данных (база данных «%1_o», объекты в базе данных "
                              "«%1_o»: 1)").arg(m_database);
        // Its login of every day, a member of the group that owns that database.
        QTest::newRow("a member of the group owning another application's database taken over")
            << QString() << QStringList{QStringLiteral("crmapp")}
            << QStringLiteral("владеет тем, что лежит вне этой базы данных (база данных «%1_p» (через роль «crmowners»))")
                   .arg(m_database);
    }
    void neighboursAreRefusedAndLeftAsTheyWere()
    {
        QFETCH(QString, suffix);
        QFETCH(QStringList, logins);
        QFETCH(QString, reason);
        const QString name = suffix == caseTwin ? m_database.toUpper() : database(suffix);
        QStringList extra = demoArguments();
        const QString users = tableSql(QStringLiteral("Пользователи"));
        const QString login = columnSql(QStringLiteral("Пользователи"), QStringLiteral("Логин"));
        QByteArray odbcIni;
        if (suffix == QLatin1String("_crm")) {
            asAdmin(QStringLiteral("postgres"), [&](QSqlDatabase &db) {
                QCOMPARE(tryStatement(db, QStringLiteral("CREATE DATABASE %1").arg(name)), QString());
            });
            asAdmin(name, [&](QSqlDatabase &db) {
                QCOMPARE(tryStatement(db, QStringLiteral("CREATE TABLE clients (id int)")), QString());
            });
        } else if (suffix == QLatin1String("_g")) {
            asAdmin(QStringLiteral("postgres"), [&](QSqlDatabase &db) {
                QCOMPARE(tryStatement(db, QStringLiteral("CREATE ROLE %1_users NOLOGIN").arg(name)), QString());
                QCOMPARE(tryStatement(db, QStringLiteral("GRANT pg_read_server_files TO %1_users").arg(name)), QString());
                QCOMPARE(tryStatement(db, QStringLiteral("CREATE ROLE bob LOGIN PASSWORD 'Bob-2024'")), QString());
                QCOMPARE(tryStatement(db, QStringLiteral("GRANT %1_users TO bob").arg(name)), QString());
            });
        } else if (suffix == QLatin1String("_i")) {
            // The data source of another server's database of that name in other letter case.
            QFile ini(m_odbcIni);
            QVERIFY(ini.open(QIODevice::ReadOnly));
            odbcIni = ini.readAll();
            ini.close();
            QVERIFY(writeFile(m_odbcIni, odbcIni + QStringLiteral("\n[%1]\nServername=elsewhere.example\n").arg(name.toUpper()).toUtf8(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        }
        asAdmin(QStringLiteral("postgres"), [&](QSqlDatabase &db) {
            if (logins.contains(QStringLiteral("crew")))
                for (const char *sql : {"CREATE ROLE crew NOLOGIN", "CREATE ROLE crewmate LOGIN PASSWORD 'Crewmate-2024'",
                                        "GRANT crew TO crewmate"})
                    QCOMPARE(tryStatement(db, QString::fromLatin1(sql)), QString());
            if (logins.contains(QStringLiteral("filer")))
                for (const char *sql : {"CREATE ROLE filers NOLOGIN", "GRANT pg_read_server_files TO filers",
                                        "CREATE ROLE filer LOGIN PASSWORD 'Filer-2024'", "GRANT filers TO filer"})
                    QCOMPARE(tryStatement(db, QString::fromLatin1(sql)), QString());
            if (logins.contains(QStringLiteral("crmapp")))
                for (const QString &sql : {QStringLiteral("CREATE ROLE crmowners NOLOGIN"),
                                           QStringLiteral("CREATE ROLE crmapp LOGIN PASSWORD 'p-2024' IN ROLE crmowners"),
                                           QStringLiteral("CREATE DATABASE %1 OWNER crmowners").arg(database(QStringLiteral("_p")))})
                    QCOMPARE(tryStatement(db, sql), QString());
            if (logins.contains(QStringLiteral("crmowner"))) {
                QCOMPARE(tryStatement(db, QStringLiteral("CREATE ROLE crmowner LOGIN PASSWORD 'r-2024'")), QString());
                QCOMPARE(tryStatement(db, QStringLiteral("CREATE DATABASE %1 OWNER crmowner").arg(database(QStringLiteral("_o")))),
                         QString());
            }
        });
        if (logins.contains(QStringLiteral("crmowner")))
            as(database(QStringLiteral("_o")), [&](QSqlDatabase &db) {
                QCOMPARE(tryStatement(db, QStringLiteral("CREATE TABLE clients (id int)")), QString());
            }, QStringLiteral("crmowner"), QStringLiteral("r-2024"));
        if (!logins.isEmpty()) {
            // Users of the dictionary with those logins, each with a password ("X-2024" for a
            // login ending in X) in the passwords file; those with a role are to be taken over.
            QByteArray passwords;
            asAdmin(m_database, [&](QSqlDatabase &db) {
                for (const QString &l : qAsConst(logins)) {
                    QVERIFY(TestSupport::execute(db, QStringLiteral("INSERT INTO %1 (%2, %3, %4) VALUES (?, 's', ?)")
                                                         .arg(users, login, columnSql(QStringLiteral("Пользователи"), QStringLiteral("Соль")),
                                                              columnSql(QStringLiteral("Пользователи"), QStringLiteral("Пароль"))),
                                                 {l, DBUtils::passwordDigest(QStringLiteral("s"), l.right(1) + QStringLiteral("-2024"))}));
                    passwords += (l + QLatin1Char(' ') + l.right(1) + QStringLiteral("-2024\n")).toUtf8();
                }
            });
            for (const QString &l : qAsConst(logins))
                if (roleExists(l))
                    extra << QStringLiteral("--take-over-role") << l;
            extra << QStringLiteral("--passwords") << ownerOnlyFile(QStringLiteral("more-passwords"), passwords);
        }
        const QString state = serverState();
        QVERIFY2(!state.isEmpty(), "the server's state was not read");
        const Run run = runSetup(name, extra);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(reason), qPrintable(run.err));
        QVERIFY2(allLinesRussian(run.out + run.err), qPrintable(run.out + run.err));
        for (const QString &l : qAsConst(logins))
            QVERIFY2(run.err.contains(l), qPrintable(run.err));
        const QString changes = stateChanges(state, serverState());
        QVERIFY2(changes.isEmpty(), qPrintable(changes));
        if (suffix == QLatin1String("_b") || suffix == caseTwin || suffix == QLatin1String("_i"))
            QVERIFY(!databaseExists(name));
        if (suffix == QLatin1String("_crm"))
            QCOMPARE(adminCount(QStringLiteral("SELECT COUNT(*) FROM pg_namespace WHERE nspname LIKE 's\\_%'"), name), 0);
        if (suffix == QLatin1String("_i")) {
            QFile ini(m_odbcIni);
            QVERIFY(ini.open(QIODevice::ReadOnly));
            QVERIFY(ini.readAll().contains("Servername=elsewhere.example"));
            ini.close();
            QVERIFY(writeFile(m_odbcIni, odbcIni, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        }
        if (!logins.isEmpty())
            asAdmin(m_database, [&](QSqlDatabase &db) {
                QVERIFY(TestSupport::execute(db, QStringLiteral("DELETE FROM %1 WHERE %2 = ANY (?::text[])").arg(users, login),
                                             {QStringLiteral("{%1}").arg(logins.join(QLatin1Char(',')))}));
            });
        // Whoever had a role still logs in with her password.
        QString error;
        QVERIFY2(logIn(kuznetsova, kuznetsovaPassword, &error), qPrintable(error));
        dbUtils->closeDB();
    }

    // Without the demo data the command makes a first administrator, who logs in and is one.
    void aDatabaseWithoutDemoDataGetsItsFirstAdministrator()
    {
        const QString name = database(QStringLiteral("_f"));
        Run run = runSetup(name, {});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(QStringLiteral("--first-admin")), qPrintable(run.err));
        QVERIFY(!databaseExists(name));

        const QString file = ownerOnlyFile(QStringLiteral("boss-password"), bossPassword.toUtf8() + '\n');
        const QStringList first = {QStringLiteral("--first-admin"), boss, QStringLiteral("--first-admin-password-file"), file};
        run = runSetup(name, first);
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        QVERIFY2(run.out.contains(QStringLiteral("Права администратора у ролей сервера: boss")), qPrintable(run.out));
        QString error;
        QVERIFY2(logIn(name, boss, bossPassword, &error), qPrintable(error));
        ObjectDataHelper helper;
        objectDataHelper = &helper;
        helper.applyOptionsValues(dbUtils->currentUser().id);
        // The client takes her for an administrator, and so does the server: she writes a system
        // option and reads the password digests.
        QVERIFY(helper.saveOptionsValues(0, {{QStringLiteral("ПериодОбновленияНапоминаний"), 30}}));
        objectDataHelper = nullptr;
        QSqlQuery q(dbUtils->getDb());
        QVERIFY2(q.exec(QStringLiteral("SELECT %1 FROM %2").arg(columnSql(QStringLiteral("Пользователи"), QStringLiteral("Пароль")),
                                                                tableSql(QStringLiteral("Пользователи"))))
                     && q.next() && !q.value(0).toString().isEmpty(),
                 qPrintable(q.lastError().text()));
        dbUtils->closeDB();
        QCOMPARE(adminCount(QStringLiteral("SELECT COUNT(*) FROM s_content.\"Пользователи\""), name), 1);

        // Again: nothing more; another first administrator of a dictionary with users is refused.
        run = runSetup(name, first);
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        QCOMPARE(adminCount(QStringLiteral("SELECT COUNT(*) FROM s_content.\"Пользователи\""), name), 1);
        run = runSetup(name, {QStringLiteral("--first-admin"), QStringLiteral("second"), QStringLiteral("--first-admin-password-file"), file});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(QStringLiteral("«second» среди них нет")), qPrintable(run.err));
    }

    // Names and files the command cannot use are refused before it makes anything, each with its
    // own reason, in Russian.
    void unusableNamesAndFilesAreRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("option");
        QTest::addColumn<int>("permissions");
        QTest::addColumn<QString>("reason");
        const int ownerOnly = int(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QTest::newRow("a Cyrillic database name") << QStringLiteral("база_%1").arg(QCoreApplication::applicationPid())
                                                  << QString() << 0 << QStringLiteral("латинских букв");
        QTest::newRow("a database name of 33 characters") << QStringLiteral("t%1").arg(QString(32, QLatin1Char('x')))
                                                          << QString() << 0 << QStringLiteral("не длиннее 32 знаков");
        QTest::newRow("a missing admin password file") << QString() << QStringLiteral("--admin-password-file") << 0
                                                       << QStringLiteral("не найден");
        QTest::newRow("an admin password file others read") << QString() << QStringLiteral("--admin-password-file")
                                                            << int(ownerOnly | QFileDevice::ReadOther) << QStringLiteral("chmod 600");
        QTest::newRow("a first administrator without a password file") << QString() << QStringLiteral("--first-admin") << 0
                                                                       << QStringLiteral("вместе с файлом его пароля");
    }
    void unusableNamesAndFilesAreRefused()
    {
        QFETCH(QString, name);
        QFETCH(QString, option);
        QFETCH(int, permissions);
        QFETCH(QString, reason);
        if (name.isEmpty())
            name = database(QStringLiteral("_f2"));
        QStringList extra = demoArguments();
        if (option == QLatin1String("--first-admin")) {
            extra << option << boss;
        } else if (!option.isEmpty()) {
            const QString file = QDir::current().absoluteFilePath(QStringLiteral("admin-password"));
            QFile::remove(file);
            if (permissions)
                QVERIFY(writeFile(file, "secret\n", QFileDevice::Permissions(permissions)));
            extra << option << file;
        }
        const Run run = runSetup(name, extra);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(reason), qPrintable(run.err));
        QVERIFY2(allLinesRussian(run.out + run.err), qPrintable(run.out + run.err));
        QVERIFY(!databaseExists(name));
    }
};

QTEST_GUILESS_MAIN(PgSetupTest)
#include "tst_pgsetup.moc"
