// The database connection on SQLite and, in the PostgreSQL run, on the test cluster: login,
// bound queries, users, nested transactions, settings and the saved password.
#include <dbutils.h>
#include <messagerecorder.h>
#include <preparedstatements.h>
#include <programsettings.h>
#include <systemutils.h>
#include <testsupport.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlResult>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QSqlDriver>
#include <QTest>

#include <cmath>
#include <cstring>
#include <thread>

#include <sqlite3.h>

#include <sys/stat.h>

namespace {
const QString org = QStringLiteral("Zetrov");
const QString app = QStringLiteral("VESPERA_KRT");
// Texts that must never reach a log line or the settings file.
const QString wrongPassword = QStringLiteral("Неверный-Пароль-7731");
const QString savedPassword = QStringLiteral("Saved-Pw-5590");
// The test program run as one of several processes that store on one SQLite file.
const char storeChildMode[] = "--store-on-shared-file";
const QString restoredText = QStringLiteral("Соединение с базой данных было потеряно и восстановлено: действие не "
                                            "выполнено, повторите его.");
const QString notRestoredText = QStringLiteral("Соединение с базой данных потеряно, восстановить его не удалось: "
                                               "действие не выполнено.");
const QString busyText = QStringLiteral("Запись занята: её сейчас изменяет другой пользователь. Повторите действие "
                                        "позже.");
const QString uniqueText = QStringLiteral("Такое значение уже есть у другой записи: у каждой записи оно должно быть "
                                          "своим.");
}

class TestDBUtils : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir scope;
    QString pgDatabase;
    QString login;
    QString password;

    QString logPath() const { return scope.path() + QStringLiteral("/logs/dbutils.log"); }
    bool postgres() const { return TestSupport::isPostgresRun(); }

    void configure(DBUtils &db)
    {
        if (postgres()) {
            const TestSupport::PostgresServer s = TestSupport::postgresServer();
            db.setDbDriver("QPSQL");
            db.setDbDatabaseName(pgDatabase);
            db.setDbHost(s.host);
            db.setDbPort(s.port);
        } else {
            db.setDbDriver("QSQLITE");
            db.setDbDatabaseName(scope.path() + "/db/vespera.sqlite");
        }
    }

    // A connection of the cluster's administrator, beside the test's own; closed with
    // QSqlDatabase::removeDatabase(name).
    QSqlDatabase adminConnection(const QString &name, const QString &database = QStringLiteral("postgres"))
    {
        const TestSupport::PostgresServer s = TestSupport::postgresServer();
        QSqlDatabase admin = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        admin.setHostName(s.host);
        admin.setPort(s.port);
        admin.setUserName(s.adminUser);
        admin.setDatabaseName(database);
        admin.open();
        return admin;
    }

    bool exec(const QString &sql, const QList<DBUtils::QueryBindValue> &binds = {})
    {
        QSqlQuery q;
        const bool ok = dbUtils->execQuery(sql, binds, q);
        if (!ok)
            fprintf(stderr, "query failed: %s: %s\n", qPrintable(sql), qPrintable(dbUtils->lastError()));
        return ok;
    }

    // Ends the session of that server process from the cluster's administrator and waits until
    // the server has let it go.
    bool endSession(int pid)
    {
        QSqlDatabase killer = adminConnection(QStringLiteral("killer"));
        bool ended = false;
        {
            QSqlQuery end(killer);
            ended = end.exec(QStringLiteral("SELECT pg_terminate_backend(%1)").arg(pid));
            for (int i = 0; ended && i < 200; ++i) {
                if (end.exec(QStringLiteral("SELECT 1 FROM pg_stat_activity WHERE pid = %1").arg(pid)) && !end.next())
                    break;
                QTest::qWait(50);
            }
        }
        killer.close();
        killer = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("killer"));
        return ended;
    }

    // The ways a write reaches the connection: a kept statement, one run alone (in a savepoint of
    // its own inside a transaction), DBUtils::execQuery and the driver's own query on getDb().
    enum WritePath { KeptPath, AlonePath, ExecQueryPath, DriverPath };
    bool write(int path, const QString &sql, const QVariantList &values, QString *error)
    {
        PreparedStatements::RunResult run;
        bool ok = false;
        switch (path) {
        case KeptPath:
            ok = PreparedStatements::execute(sql, values.toVector(), nullptr, &run);
            *error = run.error;
            break;
        case AlonePath:
            ok = PreparedStatements::executeAlone(sql, values.toVector(), nullptr, &run);
            *error = run.error;
            break;
        case ExecQueryPath: {
            QString named = sql;
            QList<DBUtils::QueryBindValue> binds;
            for (int i = 0; i < values.size(); ++i) {
                named.replace(named.indexOf(QLatin1Char('?')), 1, QStringLiteral(":v%1").arg(i));
                binds << DBUtils::QueryBindValue(QStringLiteral("v%1").arg(i), values.at(i));
            }
            QSqlQuery q;
            ok = dbUtils->execQuery(named, binds, q, false);
            *error = dbUtils->lastError();
            break;
        }
        default: {
            QSqlQuery q(dbUtils->getDb());
            ok = q.prepare(sql);
            for (const QVariant &v : values)
                q.addBindValue(v);
            ok = ok && q.exec();
            *error = ok ? QString() : PreparedStatements::failureText(q.lastError().text(), q.lastError().nativeErrorCode());
            break;
        }
        }
        return ok;
    }

    // The write in a transaction of its own: begun, written on that path and committed; undone
    // when a step fails, whose reason *error then holds.
    bool writeInTransaction(int path, const QString &sql, const QVariantList &values, QString *error)
    {
        if (!dbUtils->beginTransaction()) {
            *error = dbUtils->lastError();
            return false;
        }
        bool ok = write(path, sql, values, error);
        if (ok && !dbUtils->commitTransaction()) {
            *error = dbUtils->lastError();
            ok = false;
        }
        if (dbUtils->haveTransaction())
            dbUtils->rollbackTransaction();
        return ok;
    }

    // One stage, 50 "Занятая", and the process's connection opened again with a lock limit of a
    // second (on PostgreSQL a wait past the bound must not hang the test either), set back when
    // what this returns goes. *ready false, with the reason in *error, when it could not be done.
    auto oneStageUnderALockLimitOfASecond(bool *ready, QString *error)
    {
        *ready = exec("DELETE FROM s_content.\"Этапы\"") && exec("INSERT INTO s_content.\"Этапы\" VALUES (50, 'Занятая')");
        dbUtils->closeDB();
        dbUtils->setLockTimeLimit(1);
        *ready = *ready && dbUtils->openDB(login, password, *error)
                 && (!postgres() || exec("SET statement_timeout = 30000"));
        return qScopeGuard([] {
            dbUtils->closeDB();
            dbUtils->setLockTimeLimit(0);
        });
    }

    // Another connection of the test's account to its database, not yet open; on PostgreSQL as
    // the program named (its application_name), when one is.
    QSqlDatabase otherConnection(const QString &name, const QString &program = QString())
    {
        if (!postgres()) {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(dbUtils->getDbDatabaseName());
            return db;
        }
        const TestSupport::PostgresServer s = TestSupport::postgresServer();
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(s.host);
        db.setPort(s.port);
        db.setDatabaseName(pgDatabase);
        db.setUserName(login);
        db.setPassword(password);
        if (!program.isEmpty())
            db.setConnectOptions(QStringLiteral("application_name=") + program);
        return db;
    }

    QStringList names(const QString &table)
    {
        QSqlQuery q;
        if (!dbUtils->execQuery(QStringLiteral("SELECT \"Наименование\" FROM s_content.\"%1\" ORDER BY \"Код\"").arg(table), q))
            return {QStringLiteral("<query failed>")};
        QStringList result;
        while (q.next())
            result << q.value(0).toString();
        return result;
    }

    // Whether the SQLite login of the row's login with the typed password opens, as the row says.
    void sqliteLoginOpens()
    {
        if (postgres())
            QSKIP("SQLite only: PostgreSQL checks its own roles");
        QFETCH(QString, login);
        QFETCH(QString, typed);
        QFETCH(bool, opens);
        dbUtils->closeDB();
        QString error;
        QCOMPARE(dbUtils->openDB(login, typed, error), opens);
        QCOMPARE(error.isEmpty(), opens);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(scope.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, scope.path() + "/user");
        QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, scope.path() + "/system");
        systemUtils = new SystemUtils;
        dbUtils = new DBUtils;
        setLogLevel(7);
        setLogFileName(logPath(), 5, 1000000);

        if (postgres()) {
            VN_REQUIRE_POSTGRES();
            QString error;
            pgDatabase = TestSupport::createPostgresDatabase("dbutils", &error);
            QVERIFY2(!pgDatabase.isEmpty(), qPrintable(error));
            login = TestSupport::postgresServer().demoUser;
            password = TestSupport::postgresServer().demoPassword;
        } else {
            login = QStringLiteral("demo");
            password = QStringLiteral("demo");
        }
        configure(*dbUtils);
        QString error;
        QVERIFY2(dbUtils->createDB(login, password, error), qPrintable(error));
        const QString key = postgres() ? "BIGSERIAL PRIMARY KEY" : "INTEGER PRIMARY KEY";
        QVERIFY(exec(QStringLiteral("CREATE TABLE s_content.\"Пользователи\" (\"Код\" %1, \"Логин\" TEXT, "
                                    "\"Соль\" TEXT, \"Пароль\" TEXT, \"Наименование\" TEXT)").arg(key)));
        QVERIFY(exec(QStringLiteral("CREATE TABLE s_content.\"Организации\" (\"Код\" %1, "
                                    "\"Наименование\" TEXT UNIQUE)").arg(key)));
        // The last two digests are made the earlier way, from the Latin-1 bytes.
        const QList<QStringList> users = {{"demo", "a1b2c3", "demo", "Демонстрационный пользователь"},
                                          {"Иванов", "f00d", "пароль", "Иванов И. И."},
                                          {"Петров", "s", "пароль1", "Петров П. П.", "earlier"},
                                          {"Pierre", "s", "Café-1", "Pierre D.", "earlier"},
                                          {"иванов", "beef", "другой", "Иванов А. А."},
                                          // Two users an earlier release let share one login.
                                          {"Сидоров", "01", "первый", "Сидоров С. С."},
                                          {"Сидоров", "02", "второй", "Сидоров Т. Т."}};
        for (const QStringList &u : users)
            QVERIFY(exec("INSERT INTO s_content.\"Пользователи\" (\"Логин\", \"Соль\", \"Пароль\", \"Наименование\") "
                         "VALUES (:login, :salt, :digest, :name)",
                         {{"login", u[0]},
                          {"salt", u[1]},
                          {"digest", u.size() > 4 ? DBUtils::latin1PasswordDigest(u[1], u[2]) : DBUtils::passwordDigest(u[1], u[2])},
                          {"name", u[3]}}));
        dbUtils->closeDB();
    }

    void cleanupTestCase()
    {
        dbUtils->closeDB();
        setLogFileName(QString(), 0, 0);
        if (!pgDatabase.isEmpty())
            TestSupport::dropPostgresDatabase(pgDatabase);
        delete dbUtils;
        delete systemUtils;
    }

    void init()
    {
        QString error;
        if (!dbUtils->isOpen())
            QVERIFY2(dbUtils->openDB(login, password, error), qPrintable(error));
    }

    void passwordDigest_data()
    {
        QTest::addColumn<QString>("salt");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("digest");
        QTest::addColumn<QString>("latin1Digest");
        // SHA-1 of the UTF-8 bytes of salt and password; the Latin-1 digest of earlier
        // installations is the same for ASCII only.
        QTest::newRow("ascii") << "abc" << "demo" << "97b6dd7f4306c6c86dfb33e6746a0d399a363ac5"
                               << "97b6dd7f4306c6c86dfb33e6746a0d399a363ac5";
        QTest::newRow("latin-1 letter") << QStringLiteral("solé") << "p" << "4c8059c793948df86124f0dfbb8a7bec3134090b"
                                        << "8f51beff3c213a67c5558e6c70ba2410c25037a1";
        QTest::newRow("cyrillic") << "s" << QStringLiteral("пароль") << "252427fc3a611e7302daba81d7c8ce75bc9dbba3"
                                  << "f99e80a290ff6295ddcdbe803b6833de65fe108c";  // "s??????"
    }

    void passwordDigest()
    {
        QFETCH(QString, salt);
        QFETCH(QString, password);
        QFETCH(QString, digest);
        QFETCH(QString, latin1Digest);
        QCOMPARE(DBUtils::passwordDigest(salt, password), digest);
        QCOMPARE(DBUtils::latin1PasswordDigest(salt, password), latin1Digest);
        QVERIFY(DBUtils::checkPassword(salt, password, digest));
        QVERIFY(!DBUtils::checkPassword(salt, password, digest.toUpper()));  // upper-case never matches
        QVERIFY(!DBUtils::checkPassword(salt, password + "x", digest));
        QVERIFY(!DBUtils::checkPassword(salt, password, digest.left(39)));
    }

    // A raw text that may only read is one statement: a ";" inside quotes or comments separates
    // nothing, one outside them does, and a quote or comment left open is never taken.
    void readStatementSeesOnlySeparatorsOutsideQuotes_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<int>("shape");
        const int read = int(DBUtils::ReadStatement::Read);
        const int several = int(DBUtils::ReadStatement::Several);
        const int notARead = int(DBUtils::ReadStatement::NotARead);
        QTest::newRow("closing separators") << "SELECT 1;; " << read;
        QTest::newRow("in a text") << "SELECT * FROM t WHERE n = 'a;b'" << read;
        QTest::newRow("doubled quote") << "SELECT 'it''s; fine'" << read;
        QTest::newRow("quoted name") << "SELECT \"a;b\" FROM t" << read;
        QTest::newRow("comments") << "SELECT 1 -- a; b\n/* c; d */ FROM t" << read;
        QTest::newRow("dollar quote") << "SELECT $q$ a;b $q$, $$;$$" << read;
        QTest::newRow("bound parameter") << "SELECT $1; DELETE FROM t" << several;
        QTest::newRow("second statement") << "SELECT 1; DELETE FROM t" << several;
        QTest::newRow("after a text") << "SELECT 'a'; COMMIT; UPDATE t SET x = 1" << several;
        QTest::newRow("backslash in a plain text") << "SELECT '\\'; COMMIT" << several;
        QTest::newRow("escaped quote in an E text") << "SELECT E'\\'; ' ; COMMIT" << several;
        QTest::newRow("escaped quote kept in an E text") << "SELECT E'\\';'" << read;
        QTest::newRow("text left open") << "SELECT 'a; COMMIT" << several;
        QTest::newRow("comment left open") << "SELECT 1 /* ; COMMIT" << several;
        QTest::newRow("a write") << "UPDATE t SET x = ';'" << notARead;
        QTest::newRow("a read after a comment") << "/* x; */ -- y\n WITH a AS (SELECT 1) SELECT * FROM a" << read;
    }

    void readStatementSeesOnlySeparatorsOutsideQuotes()
    {
        QFETCH(QString, sql);
        QFETCH(int, shape);
        QString statement;
        QCOMPARE(int(DBUtils::readStatement(sql, &statement)), shape);
    }

    // The embedded database's own login uses the same check: Cyrillic passwords are told apart.
    void sqliteLoginTellsCyrillicPasswordsApart_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("opens");
        QTest::newRow("the password") << QStringLiteral("пароль") << true;
        QTest::newRow("other cyrillic letters") << QStringLiteral("йцукен") << false;
        QTest::newRow("question marks") << QStringLiteral("??????") << false;
    }

    void sqliteLoginTellsCyrillicPasswordsApart()
    {
        if (postgres())
            QSKIP("SQLite only: PostgreSQL checks its own roles");
        QFETCH(QString, typed);
        QFETCH(bool, opens);
        dbUtils->closeDB();
        QString error;
        QCOMPARE(dbUtils->openDB(QStringLiteral("Иванов"), typed, error), opens);
        QCOMPARE(error.isEmpty(), opens);
    }

    // A login is the one stored letter for letter, as the database's unique index of logins
    // compares them: "иванов" is another user than "Иванов", with a password of his own, and
    // neither opens with the other's.
    void sqliteLoginTakesTheLoginAsStored_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("opens");
        QTest::newRow("Иванов") << QStringLiteral("Иванов") << QStringLiteral("пароль") << true;
        QTest::newRow("иванов") << QStringLiteral("иванов") << QStringLiteral("другой") << true;
        QTest::newRow("Иванов with иванов's password") << QStringLiteral("Иванов") << QStringLiteral("другой") << false;
        QTest::newRow("иванов with Иванов's password") << QStringLiteral("иванов") << QStringLiteral("пароль") << false;
        QTest::newRow("ИВАНОВ") << QStringLiteral("ИВАНОВ") << QStringLiteral("пароль") << false;
    }

    void sqliteLoginTakesTheLoginAsStored() { sqliteLoginOpens(); }

    // Where users share a login (a database of an earlier release), the password tells which of
    // them logs in: each opens with her own and is the user connected, none with another's.
    void sqliteLoginOfASharedLoginIsTheUserOfThePassword_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("user");   // the name of the one connected; empty: refused
        QTest::newRow("the first one's password") << QStringLiteral("первый") << QStringLiteral("Сидоров С. С.");
        QTest::newRow("the second one's password") << QStringLiteral("второй") << QStringLiteral("Сидоров Т. Т.");
        QTest::newRow("neither's") << QStringLiteral("третий") << QString();
    }

    void sqliteLoginOfASharedLoginIsTheUserOfThePassword()
    {
        if (postgres())
            QSKIP("SQLite only: PostgreSQL checks its own roles");
        QFETCH(QString, typed);
        QFETCH(QString, user);
        dbUtils->closeDB();
        QString error;
        QCOMPARE(dbUtils->openDB(QStringLiteral("Сидоров"), typed, error), !user.isEmpty());
        if (user.isEmpty())
            return;
        QVERIFY(dbUtils->connectUser(DBUtils::UserInfo(0, QStringLiteral("Сидоров"), QStringLiteral("Сидоров"), typed), org, app));
        QSqlQuery q;
        QVERIFY(dbUtils->execQuery("SELECT \"Наименование\" FROM s_content.\"Пользователи\" WHERE \"Код\" = :id",
                                   {{"id", dbUtils->currentUser().id}}, q));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), user);
        dbUtils->disconnectUser();
        dbUtils->closeDB();
    }

    // An earlier (Latin-1) digest keeps a Latin-1 password working; made from a password with
    // letters outside Latin-1 it is the digest of question marks, which no typed text matches.
    void sqliteLoginTakesEarlierDigestsOfLatin1PasswordsOnly_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("opens");
        QTest::newRow("latin-1 password") << "Pierre" << QStringLiteral("Café-1") << true;
        QTest::newRow("another latin-1 letter") << "Pierre" << QStringLiteral("Cafè-1") << false;
        QTest::newRow("question mark for the latin-1 letter") << "Pierre" << QStringLiteral("Caf?-1") << false;
        QTest::newRow("cyrillic password") << QStringLiteral("Петров") << QStringLiteral("пароль1") << false;
        QTest::newRow("question marks for its letters") << QStringLiteral("Петров") << "??????1" << false;
    }

    void sqliteLoginTakesEarlierDigestsOfLatin1PasswordsOnly() { sqliteLoginOpens(); }

    void openDB_data()
    {
        QTest::addColumn<bool>("useRightPassword");
        QTest::addColumn<QString>("otherLogin");
        QTest::addColumn<bool>("opens");
        QTest::newRow("right account") << true << QString() << true;
        QTest::newRow("wrong password") << false << QString() << false;
        QTest::newRow("unknown login") << true << QStringLiteral("нет_такого") << false;
    }

    void openDB()
    {
        QFETCH(bool, useRightPassword);
        QFETCH(QString, otherLogin);
        QFETCH(bool, opens);
        dbUtils->closeDB();
        QString error;
        const bool ok = dbUtils->openDB(otherLogin.isEmpty() ? login : otherLogin,
                                        useRightPassword ? password : wrongPassword, error);
        QCOMPARE(ok, opens);
        QCOMPARE(dbUtils->isOpen(), opens);
        QCOMPARE(error.isEmpty(), opens);
        QVERIFY(!error.contains(wrongPassword));
        if (!opens && !postgres())
            QCOMPARE(error, QStringLiteral("Неверное имя пользователя или пароль"));
    }

    // A record set's SELECT with its display joins and access rules passes the server's cost
    // threshold for compiling plans, which then takes seconds: the client's sessions go without.
    void postgresSessionDoesNotCompilePlans()
    {
        if (!postgres())
            QSKIP("PostgreSQL only");
        dbUtils->closeDB();
        QString error;
        QVERIFY2(dbUtils->openDB(login, password, error), qPrintable(error));
        QSqlQuery q;
        QVERIFY(dbUtils->execQuery(QStringLiteral("SHOW jit"), q));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("off"));
    }

    void sqliteOpenNeedsExistingFiles()
    {
        if (postgres())
            QSKIP("SQLite only");
        DBUtils other;
        other.setDbDriver("QSQLITE");
        other.setDbDatabaseName(scope.path() + "/нет/vespera.sqlite");
        QString error;
        QVERIFY(!other.openDB("demo", "demo", error));
        QVERIFY(error.startsWith(QStringLiteral("Файл базы данных не найден")));
        QVERIFY(!QFileInfo::exists(scope.path() + "/нет/vespera.sqlite"));
    }

    void sqliteSchemasAreAttachedFilesInWalMode()
    {
        if (postgres())
            QSKIP("SQLite only");
        const QString main = dbUtils->getDbDatabaseName();
        QCOMPARE(DBUtils::schemaFilePath(main, "s_content"), scope.path() + "/db/vespera.s_content.sqlite");
        for (const QString &schema : {QString("main"), QString("s_content"), QString("s_meta")}) {
            QSqlQuery q;
            QVERIFY(dbUtils->execQuery(QStringLiteral("PRAGMA %1.journal_mode").arg(schema), q));
            QVERIFY(q.next());
            QCOMPARE(q.value(0).toString(), QStringLiteral("wal"));
        }
        QSqlQuery q;
        QVERIFY(dbUtils->execQuery("PRAGMA busy_timeout", q));
        QVERIFY(q.next());
        QVERIFY(q.value(0).toInt() > 0);
        QVERIFY(QFileInfo::exists(scope.path() + "/db/vespera.s_meta.sqlite"));
    }

    // A new embedded database holds the users' salts and digests: its folders and files are
    // for their owner alone, whatever the umask lets through.
    void sqliteNewDatabaseIsTheOwnersOnly()
    {
        if (postgres())
            QSKIP("SQLite only");
        const mode_t savedMask = ::umask(022);
        const QString folder = scope.path() + "/private/a/b";
        DBUtils other;
        other.setDbDriver("QSQLITE");
        other.setDbDatabaseName(folder + "/vespera.sqlite");
        QString error;
        const bool created = other.createDB("demo", "demo", error);
        ::umask(savedMask);
        QVERIFY2(created, qPrintable(error));
        QSqlQuery q;
        for (const QString &schema : {QString("main"), QString("s_content"), QString("s_meta")})
            QVERIFY(other.execQuery(QStringLiteral("CREATE TABLE %1.t (x INTEGER)").arg(schema), q));
        auto mode = [](const QString &path) {
            struct stat st;
            return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
        };
        QCOMPARE(mode(scope.path() + "/private"), 0700);
        QCOMPARE(mode(scope.path() + "/private/a"), 0700);
        QCOMPARE(mode(folder), 0700);
        // The -wal and -shm files exist while the database is open.
        const QStringList files = QDir(folder).entryList(QDir::Files);
        QVERIFY2(files.contains("vespera.s_content.sqlite-wal") && files.contains("vespera.sqlite-shm"),
                 qPrintable(files.join(' ')));
        for (const QString &file : files)
            QVERIFY2(mode(folder + '/' + file) == 0600, qPrintable(file));
        other.closeDB();
        // A folder that is there already is not changed.
        QVERIFY(QDir().mkpath(scope.path() + "/shared"));
        ::chmod(QFile::encodeName(scope.path() + "/shared").constData(), 0755);
        other.setDbDatabaseName(scope.path() + "/shared/vespera.sqlite");
        QVERIFY2(other.createDB("demo", "demo", error), qPrintable(error));
        other.closeDB();
        QCOMPARE(mode(scope.path() + "/shared"), 0755);
        QCOMPARE(mode(scope.path() + "/shared/vespera.sqlite"), 0600);
    }

    void boundQueriesTakeCyrillicValues_data()
    {
        QTest::addColumn<QString>("placeholder");
        QTest::addColumn<QString>("name");
        QTest::newRow("with colon") << ":name" << QStringLiteral("ООО «Ромашка»");
        QTest::newRow("without colon") << "name" << QStringLiteral("АО \"Вектор\"; DROP TABLE x; --");
        QTest::newRow("quote inside") << "name" << QStringLiteral("Д'Артаньян и Ко");
    }

    void boundQueriesTakeCyrillicValues()
    {
        QFETCH(QString, placeholder);
        QFETCH(QString, name);
        QVERIFY(exec("INSERT INTO s_content.\"Организации\" (\"Наименование\") VALUES (:name)", {{placeholder, name}}));
        QSqlQuery q;
        QVERIFY(dbUtils->execQuery("SELECT \"Код\", \"Наименование\" FROM s_content.\"Организации\" "
                                   "WHERE \"Наименование\" = :name",
                                   {{placeholder, name}}, q));
        QVERIFY(q.next());
        QCOMPARE(q.value(1).toString(), name);
        QVERIFY(q.value(0).toULongLong() > 0);
        QVERIFY(!q.next());
    }

    void failedQueryIsReportedAndLogged()
    {
        QSqlQuery q;
        QVERIFY(!dbUtils->execQuery("SELECT * FROM s_content.\"НетТакойТаблицы\"", q));
        QVERIFY(!dbUtils->lastError().isEmpty());
    }

    void connectUserFindsTheIdByLogin()
    {
        QSignalSpy spy(dbUtils, &DBUtils::currentUserChanged);
        DBUtils::UserInfo info(0, QStringLiteral("Иванов"), login, password, true);
        QVERIFY(dbUtils->connectUser(info, org, app));
        QCOMPARE(spy.count(), 1);
        const DBUtils::UserInfo current = dbUtils->currentUser();
        QSqlQuery q;
        QVERIFY(dbUtils->execQuery("SELECT \"Код\" FROM s_content.\"Пользователи\" WHERE \"Логин\" = :l",
                                   {{"l", QStringLiteral("Иванов")}}, q));
        QVERIFY(q.next());
        QCOMPARE(current.id, q.value(0).toULongLong());
        QVERIFY(current.id != 0);
        QCOMPARE(current.userName, QStringLiteral("Иванов"));
        QCOMPARE(current.login, login);
        QVERIFY(current.flag);
        QCOMPARE(spy.at(0).at(0).value<DBUtils::UserInfo>().id, current.id);

        // The same user again changes nothing.
        QVERIFY(dbUtils->connectUser(info, org, app));
        QCOMPARE(spy.count(), 1);
        // An id given is taken as it is.
        QVERIFY(dbUtils->connectUser(DBUtils::UserInfo(77, "demo", login, password), org, app));
        QCOMPARE(dbUtils->currentUser().id, quint64(77));
        QCOMPARE(spy.count(), 2);
        // An unknown login leaves no id.
        QVERIFY(!dbUtils->connectUser(DBUtils::UserInfo(0, "никто", login, password), org, app));
        QCOMPARE(dbUtils->currentUser().id, quint64(0));
        dbUtils->disconnectUser();
        QCOMPARE(dbUtils->currentUser().userName, QString());
        QCOMPARE(spy.count(), 4);
    }

    void failedInnerPartKeepsTheOuterWrites()
    {
        QVERIFY(exec("CREATE TABLE s_content.\"Этапы\" (\"Код\" INTEGER PRIMARY KEY, \"Наименование\" TEXT)"));
        QVERIFY(dbUtils->beginTransaction());
        QVERIFY(exec("INSERT INTO s_content.\"Этапы\" VALUES (1, 'Первый')"));
        QVERIFY(dbUtils->beginTransaction());
        QCOMPARE(dbUtils->transactionDepth(), 2);
        QVERIFY(exec("INSERT INTO s_content.\"Этапы\" VALUES (2, 'Второй')"));
        // A key that exists: PostgreSQL would abort the whole transaction without the savepoint.
        QSqlQuery q;
        QVERIFY(!dbUtils->execQuery("INSERT INTO s_content.\"Этапы\" VALUES (1, 'Дубль')", q, false));
        QVERIFY(dbUtils->rollbackTransaction());
        QVERIFY(exec("INSERT INTO s_content.\"Этапы\" VALUES (3, 'Третий')"));
        QVERIFY(dbUtils->commitTransaction());
        QVERIFY(!dbUtils->haveTransaction());
        QCOMPARE(names("Этапы"), QStringList({"Первый", "Третий"}));
    }

    void nestedPartsCommitWithTheOuterOne()
    {
        QVERIFY(exec("DELETE FROM s_content.\"Этапы\""));
        QVERIFY(dbUtils->beginTransaction());
        QVERIFY(exec("INSERT INTO s_content.\"Этапы\" VALUES (10, 'Внешний')"));
        QVERIFY(dbUtils->beginTransaction());
        QVERIFY(exec("INSERT INTO s_content.\"Этапы\" VALUES (11, 'Внутренний')"));
        QVERIFY(dbUtils->commitTransaction());
        QVERIFY(dbUtils->haveTransaction());
        // The outer part rolled back takes the committed inner part with it.
        QVERIFY(dbUtils->rollbackTransaction());
        QCOMPARE(names("Этапы"), QStringList());
        QVERIFY(!dbUtils->commitTransaction());
        QVERIFY(!dbUtils->rollbackTransaction());
    }

    // An inner part that rewrites some megabytes of stored rows is undone whole, and the outer
    // part's writes stay as they were (SQLite can fail such a part when its journal is made to
    // spill from memory to a file).
    void largeInnerPartIsUndoneWhole()
    {
        QVERIFY(exec("DELETE FROM s_content.\"Этапы\""));
        const QString filler = QString(2000, QChar(u'ж'));
        QVERIFY(dbUtils->beginTransaction());
        for (int i = 1; i <= 1500; ++i)
            QVERIFY(exec("INSERT INTO s_content.\"Этапы\" VALUES (:k, :n)", {{"k", i}, {"n", filler}}));
        QVERIFY(dbUtils->commitTransaction());
        QVERIFY(dbUtils->beginTransaction());
        QVERIFY(exec("UPDATE s_content.\"Этапы\" SET \"Наименование\" = 'до' WHERE \"Код\" = 1"));
        QVERIFY(dbUtils->beginTransaction());
        QVERIFY(exec("UPDATE s_content.\"Этапы\" SET \"Наименование\" = 'после'"));
        QVERIFY(dbUtils->rollbackTransaction());
        QVERIFY(dbUtils->commitTransaction());
        const QStringList stored = names("Этапы");
        QCOMPARE(stored.size(), 1500);
        QCOMPARE(stored.first(), QStringLiteral("до"));
        QCOMPARE(stored.count(filler), 1499);
    }

    // Parts one after another at the same depth: each undoes only itself, one committed before
    // stays, and a part whose statement failed cannot be committed as if it had not.
    void partsInARowKeepTheirOwnWrites()
    {
        QVERIFY(exec("DELETE FROM s_content.\"Этапы\""));
        QSqlQuery q;
        QVERIFY(dbUtils->beginTransaction());
        QVERIFY(dbUtils->beginTransaction());
        QVERIFY(exec("INSERT INTO s_content.\"Этапы\" VALUES (30, 'Принятый')"));
        QVERIFY(dbUtils->commitTransaction());
        QVERIFY(dbUtils->beginTransaction());
        QVERIFY(exec("INSERT INTO s_content.\"Этапы\" VALUES (31, 'Отменённый')"));
        QVERIFY(dbUtils->rollbackTransaction());
        // An inner part committed, then a failure in the part around it: both go.
        QVERIFY(dbUtils->beginTransaction());
        QVERIFY(dbUtils->beginTransaction());
        QVERIFY(exec("INSERT INTO s_content.\"Этапы\" VALUES (32, 'Внутри отменённого')"));
        QVERIFY(dbUtils->commitTransaction());
        QVERIFY(!dbUtils->execQuery("INSERT INTO s_content.\"Этапы\" VALUES (30, 'Дубль')", q, false));
        QVERIFY(dbUtils->rollbackTransaction());
        // A part whose statement failed: its commit fails and undoes it; the rest goes on.
        QVERIFY(dbUtils->beginTransaction());
        QVERIFY(exec("INSERT INTO s_content.\"Этапы\" VALUES (33, 'С ошибкой')"));
        QVERIFY(!dbUtils->execQuery("INSERT INTO s_content.\"Этапы\" VALUES (30, 'Дубль')", q, false));
        QCOMPARE(dbUtils->commitTransaction(), !postgres());
        QVERIFY(exec("INSERT INTO s_content.\"Этапы\" VALUES (34, 'После')"));
        QVERIFY(dbUtils->commitTransaction());
        QVERIFY(!dbUtils->haveTransaction());
        QStringList expected{"Принятый"};
        if (!postgres())
            expected << "С ошибкой"; // SQLite undoes only the failed statement
        expected << "После";
        QCOMPARE(names("Этапы"), expected);
        QVERIFY(exec("DELETE FROM s_content.\"Этапы\""));
    }

    // A write run alone inside a transaction: its rows and counts come back, a failed one undoes
    // only itself (the transaction goes on), and the same text runs again after a failure, also
    // its first run failing and another statement's rows left unread.
    void aloneWriteUndoesOnlyItself()
    {
        QVERIFY(exec("DELETE FROM s_content.\"Этапы\""));
        QVERIFY(exec("INSERT INTO s_content.\"Этапы\" VALUES (39, 'Был')"));
        const QString plain = QStringLiteral("INSERT INTO s_content.\"Этапы\" VALUES (?, ?)");
        QVERIFY(dbUtils->beginTransaction());
        QVERIFY(!PreparedStatements::executeAlone(plain, {39, QStringLiteral("Дубль")}));
        QVERIFY(PreparedStatements::executeAlone(plain, {38, QVariant(QVariant::String)}));
        QVERIFY(PreparedStatements::executeAlone(plain, {37, QStringLiteral("C:\\путь\\")}));
        QVERIFY(dbUtils->commitTransaction());
        QCOMPARE(names("Этапы"), QStringList({"C:\\путь\\", QString(), "Был"}));
        QVERIFY(exec("DELETE FROM s_content.\"Этапы\""));
        const QString insert = postgres()
            ? QStringLiteral("INSERT INTO s_content.\"Этапы\" VALUES (?, ?) RETURNING \"Код\", \"Наименование\"")
            : QStringLiteral("INSERT INTO s_content.\"Этапы\" VALUES (?, ?)");
        const QString rename = QStringLiteral("UPDATE s_content.\"Этапы\" SET \"Наименование\" = ? WHERE \"Код\" >= ?");
        QVERIFY(dbUtils->beginTransaction());
        for (int round = 0; round < 2; ++round) {
            const int key = 40 + round;
            QVariantList returned;
            PreparedStatements::RunResult run;
            QVERIFY2(PreparedStatements::executeAlone(insert, {key, QStringLiteral("Он 'в кавычках' ?")},
                                                      [&](const PreparedStatements::ColumnValue &value) {
                                                          returned << value(0) << value(1);
                                                      }, &run),
                     qPrintable(run.error));
            if (postgres())
                QCOMPARE(returned, QVariantList({qlonglong(key), QStringLiteral("Он 'в кавычках' ?")}));
            QVERIFY(!PreparedStatements::executeAlone(insert, {key, QStringLiteral("Дубль")}, nullptr, &run));
            QVERIFY(!run.error.isEmpty());
        }
        // Another statement's rows left unread.
        QSqlQuery open;
        open.setForwardOnly(true);
        QVERIFY(open.exec("SELECT \"Код\" FROM s_content.\"Этапы\"") && open.next());
        PreparedStatements::RunResult run;
        QVERIFY(!PreparedStatements::executeAlone(insert, {40, QStringLiteral("Дубль")}, nullptr, &run));
        QVERIFY2(PreparedStatements::executeAlone(rename, {QStringLiteral("Новое"), 41}, nullptr, &run),
                 qPrintable(run.error));
        QCOMPARE(run.rowsAffected, 1);
        open.finish();
        QVERIFY(dbUtils->commitTransaction());
        QCOMPARE(names("Этапы"), QStringList({"Он 'в кавычках' ?", "Новое"}));
        // Outside a transaction it is a plain run.
        QVERIFY(!PreparedStatements::executeAlone(insert, {40, QStringLiteral("Дубль")}));
        QVERIFY(PreparedStatements::executeAlone(rename, {QStringLiteral("Снова"), 40}, nullptr, &run));
        QCOMPARE(run.rowsAffected, 2);
        QVERIFY(exec("DELETE FROM s_content.\"Этапы\""));
    }

    // PostgreSQL ends a transaction whose statement failed outside a savepoint with a
    // rollback; the commit must say so.
    void commitOfAnAbortedTransactionFails()
    {
        if (!postgres())
            QSKIP("SQLite keeps a transaction going after a failed statement");
        QVERIFY(dbUtils->beginTransaction());
        QVERIFY(exec("INSERT INTO s_content.\"Этапы\" VALUES (20, 'Потерянный')"));
        QSqlQuery q;
        QVERIFY(!dbUtils->execQuery("INSERT INTO s_content.\"Этапы\" VALUES (20, 'Дубль')", q, false));
        QVERIFY(!dbUtils->commitTransaction());
        QVERIFY(!dbUtils->haveTransaction());
        QCOMPARE(names("Этапы"), QStringList());
    }

    // A value that a unique index keeps to one record, and a key, written for a second record:
    // refused in Russian on every path, the first record kept as it was.
    void aValueAnotherRecordHoldsIsRefusedInRussian_data()
    {
        QTest::addColumn<int>("path");
        QTest::addColumn<bool>("inTransaction");
        QTest::newRow("kept statement") << int(KeptPath) << false;
        QTest::newRow("kept statement alone") << int(AlonePath) << false;
        QTest::newRow("DBUtils::execQuery") << int(ExecQueryPath) << false;
        QTest::newRow("driver's query") << int(DriverPath) << false;
        QTest::newRow("kept statement in a transaction") << int(KeptPath) << true;
    }
    void aValueAnotherRecordHoldsIsRefusedInRussian()
    {
        QFETCH(int, path);
        QFETCH(bool, inTransaction);
        QVERIFY(exec("DELETE FROM s_content.\"Этапы\""));
        QVERIFY(exec(postgres() ? "CREATE UNIQUE INDEX ux_test_name ON s_content.\"Этапы\" (\"Наименование\")"
                                : "CREATE UNIQUE INDEX s_content.ux_test_name ON \"Этапы\" (\"Наименование\")"));
        const auto drop = qScopeGuard([this] {
            exec("DROP INDEX s_content.ux_test_name");
            exec("DELETE FROM s_content.\"Этапы\"");
        });
        const QString insert = QStringLiteral("INSERT INTO s_content.\"Этапы\" VALUES (?, ?)");
        auto act = [&](const QVariantList &values, QString *error) {
            return inTransaction ? writeInTransaction(path, insert, values, error) : write(path, insert, values, error);
        };
        QString error;
        QVERIFY2(act({1, QStringLiteral("Первый")}, &error), qPrintable(error));
        QVERIFY(!act({2, QStringLiteral("Первый")}, &error));
        QCOMPARE(error, uniqueText);
        QVERIFY(!act({1, QStringLiteral("Второй")}, &error));
        QCOMPARE(error, uniqueText);
        QVERIFY(!dbUtils->haveTransaction());
        QCOMPARE(names("Этапы"), QStringList({"Первый"}));
    }

    // The session ends between two writes of a transaction: that write, and every statement of
    // the transaction after it on any path, fails saying so, the commit fails, nothing of the
    // transaction is stored, and the next transaction works on the session opened again.
    void transactionCutBetweenTwoWritesStoresNothing_data()
    {
        QTest::addColumn<int>("path");
        QTest::newRow("kept statement") << int(KeptPath);
        QTest::newRow("kept statement alone") << int(AlonePath);
        QTest::newRow("DBUtils::execQuery") << int(ExecQueryPath);
        QTest::newRow("driver's query") << int(DriverPath);
    }
    void transactionCutBetweenTwoWritesStoresNothing()
    {
        if (!postgres())
            QSKIP("An SQLite connection has no session to lose");
        QFETCH(int, path);
        QVERIFY(exec("DELETE FROM s_content.\"Этапы\""));
        const QString insert = QStringLiteral("INSERT INTO s_content.\"Этапы\" VALUES (?, ?)");
        QString error;
        QVERIFY(dbUtils->beginTransaction());
        QVERIFY2(write(path, insert, {1, QStringLiteral("До обрыва")}, &error), qPrintable(error));
        QVERIFY(endSession(TestSupport::backendPid(QSqlDatabase::database())));
        int key = 2;
        for (int next : {path, int(KeptPath), int(AlonePath), int(ExecQueryPath), int(DriverPath)}) {
            QVERIFY2(!write(next, insert, {key++, QStringLiteral("После обрыва")}, &error), qPrintable(QString::number(next)));
            QCOMPARE(error, restoredText);
        }
        // A part of it begins nothing.
        QVERIFY(!dbUtils->beginTransaction());
        QCOMPARE(dbUtils->lastError(), restoredText);
        QCOMPARE(dbUtils->transactionDepth(), 1);
        QVERIFY(!dbUtils->commitTransaction());
        QCOMPARE(dbUtils->lastError(), restoredText);
        QVERIFY(!dbUtils->haveTransaction());
        QCOMPARE(names("Этапы"), QStringList());

        // The next transaction, and what follows it, run on the session opened again.
        QVERIFY(dbUtils->beginTransaction());
        QVERIFY2(write(path, insert, {20, QStringLiteral("Следующая")}, &error), qPrintable(error));
        QVERIFY(dbUtils->commitTransaction());
        QVERIFY2(write(path, insert, {21, QStringLiteral("Без транзакции")}, &error), qPrintable(error));
        QCOMPARE(names("Этапы"), QStringList({"Следующая", "Без транзакции"}));
        // The rollback of a transaction cut short succeeds: nothing of it is left.
        QVERIFY(dbUtils->beginTransaction());
        QVERIFY2(write(path, insert, {22, QStringLiteral("Отменённая")}, &error), qPrintable(error));
        QVERIFY(endSession(TestSupport::backendPid(QSqlDatabase::database())));
        QVERIFY(!write(path, insert, {23, QStringLiteral("Отменённая")}, &error));
        QVERIFY(dbUtils->rollbackTransaction());
        QCOMPARE(names("Этапы"), QStringList({"Следующая", "Без транзакции"}));
        QVERIFY(exec("DELETE FROM s_content.\"Этапы\""));
    }

    // A connection that cannot be opened again when its session is lost (the server still going
    // down, or refusing connections): the action fails in Russian on every path and the
    // connection is left closed; the same action once connections are taken again opens it and
    // runs, whatever path it takes.
    void connectionClosedByAFailedReopenOpensAtTheNextAction_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("kept statement's read") << "kept read";
        QTest::newRow("kept statement's write") << "kept write";
        QTest::newRow("DBUtils::execQuery") << "execQuery";
        QTest::newRow("transaction") << "transaction";
        QTest::newRow("driver's query on getDb()") << "driver";
    }
    void connectionClosedByAFailedReopenOpensAtTheNextAction()
    {
        if (!postgres())
            QSKIP("An SQLite connection has no server to lose");
        QFETCH(QString, action);
        QVERIFY(exec("DELETE FROM s_content.\"Этапы\""));
        int key = 0;
        auto act = [&](QString *error) {
            const QString insert = QStringLiteral("INSERT INTO s_content.\"Этапы\" VALUES (?, 'Шаг')");
            const QVariantList values = {++key};
            if (action == QLatin1String("kept read")) {
                PreparedStatements::RunResult r;
                int read = -1;
                const bool ok = PreparedStatements::execute(QStringLiteral("SELECT count(*) FROM s_content.\"Этапы\""), {},
                                                            [&](const PreparedStatements::ColumnValue &v) { read = v(0).toInt(); },
                                                            &r);
                *error = r.error;
                return ok && read >= 0;
            }
            if (action == QLatin1String("kept write"))
                return write(KeptPath, insert, values, error);
            if (action == QLatin1String("execQuery"))
                return write(ExecQueryPath, insert, values, error);
            if (action == QLatin1String("driver"))
                return write(DriverPath, insert, values, error);
            return writeInTransaction(KeptPath, insert, values, error);
        };
        QString error;
        QVERIFY2(act(&error), qPrintable(error));

        // The server takes no new session of the database, and ends this one.
        const int session = TestSupport::backendPid(QSqlDatabase::database());
        auto allowConnections = [&](bool allow) {
            QSqlDatabase admin = adminConnection(QStringLiteral("admin"));
            bool ok = false;
            {
                QSqlQuery q(admin);
                ok = q.exec(QStringLiteral("ALTER DATABASE \"%1\" ALLOW_CONNECTIONS %2").arg(pgDatabase, allow ? "true" : "false"))
                     && (allow || (q.exec(QStringLiteral("SELECT pg_terminate_backend(%1, 10000)").arg(session)) && q.next()
                                   && q.value(0).toBool()));
                if (!ok)
                    qWarning() << q.lastError().text();
            }
            admin.close();
            admin = QSqlDatabase();
            QSqlDatabase::removeDatabase(QStringLiteral("admin"));
            return ok;
        };
        bool refusing = true;
        const auto allowAgain = qScopeGuard([&] {
            if (refusing)
                allowConnections(true);
        });
        QVERIFY(allowConnections(false));
        // Tried twice: the first meets the session gone, the second a connection left closed.
        for (int attempt = 0; attempt < 2; ++attempt) {
            QVERIFY(!act(&error));
            QCOMPARE(error, notRestoredText);
        }
        QVERIFY(!dbUtils->haveTransaction());
        QVERIFY(allowConnections(true));
        refusing = false;
        QVERIFY2(act(&error), qPrintable(error));
        QVERIFY(dbUtils->isOpen());
        // The session opened again has the session's settings.
        QSqlQuery q(dbUtils->getDb());
        QVERIFY(q.exec(QStringLiteral("SELECT current_setting('jit'), current_setting('lock_timeout')")) && q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("off"));
        QCOMPARE(q.value(1).toString(), QStringLiteral("10s"));
        QVERIFY(exec("DELETE FROM s_content.\"Этапы\""));
    }

    // A write behind another connection's lock waits as long as the settings say, then fails
    // saying the record is busy, on every write path; a read beside it is not kept waiting; once
    // the lock is let go the write goes through.
    void writeBehindAnotherConnectionsLockStopsAtTheBound_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("kept statement") << "kept";
        QTest::newRow("DBUtils::execQuery") << "execQuery";
        QTest::newRow("in a transaction") << "transaction";
    }
    void writeBehindAnotherConnectionsLockStopsAtTheBound()
    {
        QFETCH(QString, action);
        QString error;
        bool ready = false;
        const auto restore = oneStageUnderALockLimitOfASecond(&ready, &error);
        QVERIFY2(ready, qPrintable(error));

        // Another connection holds the row (PostgreSQL) or the file's write lock (SQLite).
        const QString holderName = QStringLiteral("holder");
        {
            QSqlDatabase holder = otherConnection(holderName);
            QVERIFY2(holder.open(), qPrintable(holder.lastError().text()));
            QSqlQuery hold(holder);
            if (!postgres())
                QVERIFY(hold.exec(QStringLiteral("ATTACH DATABASE '%1' AS s_content")
                                      .arg(DBUtils::schemaFilePath(dbUtils->getDbDatabaseName(), "s_content"))));
            QVERIFY2(hold.exec(postgres() ? "BEGIN" : "BEGIN IMMEDIATE"), qPrintable(hold.lastError().text()));
            QVERIFY2(hold.exec("UPDATE s_content.\"Этапы\" SET \"Наименование\" = 'Другой' WHERE \"Код\" = 50"),
                     qPrintable(hold.lastError().text()));
        }
        const auto release = qScopeGuard([&] {
            {
                QSqlDatabase holder = QSqlDatabase::database(holderName, false);
                QSqlQuery(holder).exec("ROLLBACK");
                holder.close();
            }
            QSqlDatabase::removeDatabase(holderName);
        });

        const QString update = QStringLiteral("UPDATE s_content.\"Этапы\" SET \"Наименование\" = ? WHERE \"Код\" = ?");
        const QVariantList values = {QStringLiteral("Моя"), 50};
        auto act = [&](QString *error) {
            if (action == QLatin1String("kept"))
                return write(KeptPath, update, values, error);
            if (action == QLatin1String("execQuery"))
                return write(ExecQueryPath, update, values, error);
            return writeInTransaction(AlonePath, update, values, error);
        };
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!act(&error));
        const qint64 waited = timer.elapsed();
        QCOMPARE(error, busyText);
        QVERIFY2(waited >= 900 && waited < 8000, qPrintable(QString::number(waited)));
        QVERIFY(!dbUtils->haveTransaction());

        // A read does not wait for the writer.
        timer.restart();
        QCOMPARE(names("Этапы"), QStringList({"Занятая"}));
        QVERIFY2(timer.elapsed() < 800, qPrintable(QString::number(timer.elapsed())));

        {
            QSqlDatabase holder = QSqlDatabase::database(holderName, false);
            QVERIFY(QSqlQuery(holder).exec("ROLLBACK"));
        }
        QVERIFY2(act(&error), qPrintable(error));
        QCOMPARE(names("Этапы"), QStringList({"Моя"}));
        QVERIFY(exec("DELETE FROM s_content.\"Этапы\""));
    }

    // A statement behind a whole table another session holds (a psql's LOCK TABLE) waits as long
    // as the settings say, then names the table and the session that holds it, on every path and
    // for a read as for a write; the session goes on once the table is let go.
    void aStatementBehindAHeldTableNamesTheTableAndItsHolder_data()
    {
        QTest::addColumn<int>("path");
        QTest::addColumn<bool>("transaction");
        QTest::addColumn<QString>("sql");
        const QString update = QStringLiteral("UPDATE s_content.\"Этапы\" SET \"Наименование\" = ? WHERE \"Код\" = ?");
        const QString read = QStringLiteral("SELECT \"Наименование\" FROM s_content.\"Этапы\" WHERE \"Наименование\" <> ? "
                                            "AND \"Код\" = ?");
        QTest::newRow("a kept statement's write") << int(KeptPath) << false << update;
        QTest::newRow("a kept statement's read") << int(KeptPath) << false << read;
        QTest::newRow("DBUtils::execQuery's write") << int(ExecQueryPath) << false << update;
        QTest::newRow("a write alone in a transaction") << int(AlonePath) << true << update;
        QTest::newRow("the driver's own query in a transaction") << int(DriverPath) << true << update;
    }
    void aStatementBehindAHeldTableNamesTheTableAndItsHolder()
    {
        if (!postgres())
            QSKIP("PostgreSQL's table locks");
        QFETCH(int, path);
        QFETCH(bool, transaction);
        QFETCH(QString, sql);
        QString error;
        bool ready = false;
        const auto restore = oneStageUnderALockLimitOfASecond(&ready, &error);
        QVERIFY2(ready, qPrintable(error));

        const QString holderName = QStringLiteral("psql-holder");
        int holderPid = 0;
        {
            QSqlDatabase holder = otherConnection(holderName, QStringLiteral("psql"));
            QVERIFY2(holder.open(), qPrintable(holder.lastError().text()));
            QSqlQuery hold(holder);
            QVERIFY(hold.exec("SELECT pg_backend_pid()") && hold.next());
            holderPid = hold.value(0).toInt();
            QVERIFY(hold.exec("BEGIN"));
            QVERIFY2(hold.exec("LOCK TABLE s_content.\"Этапы\" IN ACCESS EXCLUSIVE MODE"), qPrintable(hold.lastError().text()));
        }
        const auto release = qScopeGuard([&] {
            {
                QSqlDatabase holder = QSqlDatabase::database(holderName, false);
                QSqlQuery(holder).exec("ROLLBACK");
                holder.close();
            }
            QSqlDatabase::removeDatabase(holderName);
        });

        const QVariantList values = {QStringLiteral("Моя"), 50};
        QElapsedTimer timer;
        timer.start();
        QVERIFY(transaction ? !writeInTransaction(path, sql, values, &error) : !write(path, sql, values, &error));
        const qint64 waited = timer.elapsed();
        QCOMPARE(error, QStringLiteral("Таблица «Этапы» занята: её держит сеанс пользователя «%1» (программа «psql», процесс "
                                       "сервера %2), и действие не дождалось её за 1 с. Повторите действие позже; если "
                                       "таблицу не отпускают, администратор базы данных может завершить тот сеанс.")
                            .arg(login)
                            .arg(holderPid));
        QVERIFY2(waited >= 900 && waited < 8000, qPrintable(QString::number(waited)));
        QVERIFY(!dbUtils->haveTransaction());

        {
            QSqlDatabase holder = QSqlDatabase::database(holderName, false);
            QVERIFY(QSqlQuery(holder).exec("ROLLBACK"));
        }
        QVERIFY2(transaction ? writeInTransaction(path, sql, values, &error) : write(path, sql, values, &error),
                 qPrintable(error));
        QVERIFY(exec("DELETE FROM s_content.\"Этапы\""));
    }

    // A read that waited behind a session queued for the whole table (a change of the table
    // waiting for a reader left open in psql) names that table and the sessions in its way, not
    // a table of another session the read never touched.
    void aWaitInTheTablesQueueNamesThatTableNotAnotherHeldOne()
    {
        if (!postgres())
            QSKIP("PostgreSQL's table locks");
        QString error;
        bool ready = false;
        const auto restore = oneStageUnderALockLimitOfASecond(&ready, &error);
        QVERIFY2(ready, qPrintable(error));

        // The reader left open, and another session holding a table the read does not name.
        QList<int> pids;
        for (const QString &name : {QStringLiteral("reader"), QStringLiteral("other")}) {
            QSqlDatabase db = otherConnection(name, QStringLiteral("psql"));
            QVERIFY2(db.open(), qPrintable(db.lastError().text()));
            QSqlQuery q(db);
            QVERIFY(q.exec("SELECT pg_backend_pid()") && q.next());
            pids << q.value(0).toInt();
            QVERIFY(q.exec("BEGIN"));
            QVERIFY2(q.exec(name == QLatin1String("reader") ? "SELECT count(*) FROM s_content.\"Этапы\""
                                                            : "LOCK TABLE s_content.\"Организации\" IN ACCESS EXCLUSIVE MODE"),
                     qPrintable(q.lastError().text()));
        }
        const auto endBoth = [&] {
            for (const QString &name : {QStringLiteral("reader"), QStringLiteral("other")}) {
                {
                    QSqlDatabase db = QSqlDatabase::database(name, false);
                    QSqlQuery(db).exec("ROLLBACK");
                    db.close();
                }
                QSqlDatabase::removeDatabase(name);
            }
        };
        // The change of the table waits, on a thread of its own, for the reader.
        int changer = 0;
        QAtomicInt changerPid;
        std::thread change([&] {
            {
                QSqlDatabase db = otherConnection(QStringLiteral("changer"), QStringLiteral("pgsetup"));
                if (db.open()) {
                    QSqlQuery q(db);
                    if (q.exec("SELECT pg_backend_pid()") && q.next())
                        changerPid.storeRelease(q.value(0).toInt());
                    q.exec("SET lock_timeout = 20000");
                    q.exec("BEGIN");
                    q.exec("LOCK TABLE s_content.\"Этапы\" IN ACCESS EXCLUSIVE MODE");
                    q.exec("ROLLBACK");
                }
                db.close();
            }
            QSqlDatabase::removeDatabase(QStringLiteral("changer"));
        });
        const auto joined = qScopeGuard([&] {
            endBoth();
            change.join();
        });
        QTRY_VERIFY_WITH_TIMEOUT((changer = changerPid.loadAcquire()) != 0, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                QSqlQuery q(QSqlDatabase::database(QStringLiteral("other")));
                return q.exec(QStringLiteral("SELECT count(*) FROM pg_locks WHERE NOT granted AND pid = %1").arg(changer))
                       && q.next() && q.value(0).toInt() == 1;
            }(),
            10000);

        QVERIFY(!write(KeptPath, QStringLiteral("SELECT \"Наименование\" FROM s_content.\"Этапы\" WHERE \"Код\" = ?"),
                       {50}, &error));
        QVERIFY2(error.startsWith(QStringLiteral("Таблица «Этапы» занята: ")), qPrintable(error));
        QVERIFY2(error.contains(QStringLiteral("процесс сервера %1)").arg(pids.first())), qPrintable(error));
        QVERIFY2(error.contains(QStringLiteral("(программа «pgsetup», процесс сервера %1)").arg(changer)), qPrintable(error));
        QVERIFY2(!error.contains(QStringLiteral("процесс сервера %1)").arg(pids.last())), qPrintable(error));
    }

    // Several processes store on one SQLite file at once, each save a transaction that reads
    // before it writes (with a part of it in a savepoint): every save is stored.
    void writersOfOneFileInSeveralProcessesAllStore()
    {
        if (postgres())
            QSKIP("One SQLite file shared by several processes");
        QVERIFY(exec("DELETE FROM s_content.\"Организации\""));
        const int processes = 5;
        const int saves = 40;
        QList<QProcess *> children;
        const auto reap = qScopeGuard([&] { qDeleteAll(children); });
        for (int i = 0; i < processes; ++i) {
            auto *child = new QProcess;
            children << child;
            child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            child->start(QCoreApplication::applicationFilePath(),
                         {QString::fromLatin1(storeChildMode), dbUtils->getDbDatabaseName(), QString::number(i),
                          QString::number(saves)});
        }
        for (QProcess *child : qAsConst(children)) {
            QVERIFY(child->waitForFinished(120000));
            QCOMPARE(child->exitStatus(), QProcess::NormalExit);
            QCOMPARE(child->exitCode(), 0);
        }
        QSqlQuery q;
        QVERIFY(dbUtils->execQuery("SELECT count(*), count(DISTINCT \"Наименование\") FROM s_content.\"Организации\"", q)
                && q.next());
        QCOMPARE(q.value(0).toInt(), processes * saves * 2);
        QCOMPARE(q.value(1).toInt(), processes * saves * 2);
        QVERIFY(exec("DELETE FROM s_content.\"Организации\""));
    }

    // A statement is prepared once per text and reused; a holder's statement is never handed
    // out twice, a failed one is not kept, and a connection opened again prepares afresh.
    void preparedStatementsAreKeptPerConnection()
    {
        QVERIFY(exec("CREATE TABLE s_content.\"Шаги\" (\"Код\" INTEGER PRIMARY KEY, \"Наименование\" TEXT)"));
        const QString insert = QStringLiteral("INSERT INTO s_content.\"Шаги\" VALUES (?, ?)");
        auto run = [&](int id, const QString &name, const QSqlResult **used) {
            QSqlQuery q;
            if (!PreparedStatements::take(insert, q))
                return false;
            *used = q.result();
            q.addBindValue(id);
            q.addBindValue(name);
            const bool ok = q.exec();
            PreparedStatements::giveBack(insert, q);
            return ok;
        };
        const QSqlResult *first = nullptr, *second = nullptr, *third = nullptr;
        QVERIFY(run(1, QStringLiteral("Первый"), &first));
        QVERIFY(run(2, QStringLiteral("Второй"), &second));
        QCOMPARE(second, first);

        QSqlQuery held;
        QVERIFY(PreparedStatements::take(insert, held));
        QSqlQuery other;
        QVERIFY(PreparedStatements::take(insert, other));
        QVERIFY(other.result() != held.result());
        PreparedStatements::giveBack(insert, held);
        PreparedStatements::giveBack(insert, other);

        // A key that exists: the statement fails and is not kept.
        QSqlQuery failed;
        QVERIFY(PreparedStatements::take(insert, failed));
        QCOMPARE(failed.result(), first);
        failed.addBindValue(1);
        failed.addBindValue(QStringLiteral("Дубль"));
        QVERIFY(!failed.exec());
        PreparedStatements::giveBack(insert, failed);
        QVERIFY(run(3, QStringLiteral("Третий"), &second));
        QVERIFY(second != failed.result());
        QCOMPARE(names("Шаги"), QStringList({"Первый", "Второй", "Третий"}));

        // Closed by the connection's owner, or by another hand, and opened again.
        dbUtils->closeDB();
        QString error;
        QVERIFY2(dbUtils->openDB(login, password, error), qPrintable(error));
        QVERIFY(run(4, QStringLiteral("Четвертый"), &third));
        const QString select = QStringLiteral("SELECT ?");
        QSqlQuery q;
        QVERIFY(PreparedStatements::take(select, q));
        PreparedStatements::giveBack(select, q);
        QSqlDatabase db = QSqlDatabase::database();
        db.close();
        QVERIFY(db.open());
        QVERIFY(PreparedStatements::take(select, q));
        q.addBindValue(QStringLiteral("снова"));
        QVERIFY2(q.exec() && q.next(), qPrintable(q.lastError().text()));
        QCOMPARE(q.value(0).toString(), QStringLiteral("снова"));
        PreparedStatements::giveBack(select, q);
        dbUtils->closeDB();
    }

    // A text the server wrote is read as Qt reads UTF-8, whatever its bytes: letters of one, two
    // and three bytes at any place (the eight-byte steps over ASCII included), and what Qt reads
    // its own way (four bytes, a byte order mark first, bytes that are no UTF-8).
    void textsAreReadAsQtReadsUtf8_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray("");
        QTest::newRow("ASCII, past eight bytes") << QByteArray("Contract no. 12345 of the year 2024");
        QTest::newRow("Cyrillic") << QStringLiteral("Полное наименование работы").toUtf8();
        QTest::newRow("mixed, a letter across the eight-byte steps")
            << QStringLiteral("abcdefgЖ1234567ё — «№ 5» € Ω").toUtf8();
        QTest::newRow("two-byte letters at odd places") << QStringLiteral("aЖЖЖbЁ1ЙЙйcdefghijЯ").toUtf8();
        QTest::newRow("four bytes") << QStringLiteral("текст 😀 после").toUtf8();
        QTest::newRow("overlong two bytes among letters") << QByteArray("\xd0\x96\xc1\xbfЖЖ");
        QTest::newRow("byte order mark first") << QByteArray("\xef\xbb\xbfтекст");
        QTest::newRow("byte order mark later") << QByteArray("a\xef\xbb\xbf");
        QTest::newRow("a continuation byte alone") << QByteArray("ab\x80" "cd");
        QTest::newRow("overlong two bytes") << QByteArray("\xc0\x80x");
        QTest::newRow("overlong three bytes") << QByteArray("\xe0\x80\xafx");
        QTest::newRow("a surrogate") << QByteArray("\xed\xa0\x80x");
        QTest::newRow("cut at the end") << QByteArray("дом\xd0");
        QTest::newRow("cut three bytes") << QByteArray("x\xe2\x80");
        QTest::newRow("zero byte") << QByteArray("a\0b", 3);
    }
    void textsAreReadAsQtReadsUtf8()
    {
        QFETCH(QByteArray, bytes);
        const QString read = PreparedStatements::utf8Text(bytes.constData(), bytes.size());
        const QString qt = QString::fromUtf8(bytes.constData(), bytes.size());
        QCOMPARE(read, qt);
        QCOMPARE(read.isNull(), qt.isNull());
    }

    // A kept statement's run reads what the driver reads from the same statement: the same type,
    // NULL and value in every column, the bound values taken as the driver binds them.
    void statementsReadWhatTheDriverReads_data()
    {
        QTest::addColumn<QString>("select");
        QTest::addColumn<QVariantList>("binds");
        QTest::newRow("numbers") << QStringLiteral("SELECT 9223372036854775807, -9223372036854775807 - 1, 0, 42, 1e300, "
                                                   "-0.0, 0.1, 3.25, NULL")
                                 << QVariantList();
        QTest::newRow("texts") << QStringLiteral("SELECT 'текст «Δ€😀»', '', 'a''b', ' ', NULL") << QVariantList();
        if (!postgres())
            return;
        QTest::newRow("whole numbers") << QStringLiteral("SELECT 9223372036854775807::bigint, (-9223372036854775807 - 1)::bigint, "
                                                         "0::bigint, 42::int4, -7::int2, 42::oid, NULL::bigint, NULL::int4")
                                       << QVariantList();
        QTest::newRow("other numbers") << QStringLiteral("SELECT 'NaN'::float8, 'Infinity'::float8, '-Infinity'::float8, "
                                                         "'-0'::float8, 1e-300::float8, 3.25::float4, 12.5000::numeric, "
                                                         "'NaN'::numeric, 'Infinity'::numeric, NULL::float8, NULL::numeric")
                                       << QVariantList();
        QTest::newRow("dates") << QStringLiteral("SELECT '2021-03-01'::date, '0044-03-15 BC'::date, 'infinity'::date, "
                                                 "'-infinity'::date, '10000-01-01'::date, '0001-01-01'::date, NULL::date")
                               << QVariantList();
        QTest::newRow("times") << QStringLiteral("SELECT '2024-02-29 23:59:59.123456'::timestamp, '2024-01-15 09:00'::timestamp, "
                                                 "'infinity'::timestamp, '0044-03-15 10:00 BC'::timestamp, "
                                                 "'2024-01-15 09:00+03'::timestamptz, '12:34:56.789'::time, "
                                                 "'12:00+05'::timetz, NULL::timestamp, NULL::time")
                               << QVariantList();
        QTest::newRow("others") << QStringLiteral("SELECT true, false, NULL::boolean, '\\x00ff41'::bytea, ''::bytea, "
                                                  "'abc'::name, 'b'::char(3), 'a'::varchar(5), '{1,2}'::int[], "
                                                  "'{\"a\": 1}'::json, NULL::text, NULL::bytea")
                                << QVariantList();
        QTest::newRow("bound values")
            << QStringLiteral("SELECT CAST(? AS text), CAST(? AS bigint), CAST(? AS bigint), CAST(? AS date), "
                              "CAST(? AS timestamp), CAST(? AS boolean), CAST(? AS double precision), CAST(? AS text), "
                              "CAST(? AS text)")
            << QVariantList{QStringLiteral("Он 'в кавычках' ? \\ $1"), qulonglong(9000000000000000001ULL), qlonglong(-5),
                            QDate(2021, 3, 1), QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59, 123)), true, 2.5,
                            QVariant(QVariant::String), QStringLiteral("")};
    }
    void statementsReadWhatTheDriverReads()
    {
        QFETCH(QString, select);
        QFETCH(QVariantList, binds);
        QSqlQuery driver;
        QVERIFY(driver.prepare(select));
        for (const QVariant &v : qAsConst(binds))
            driver.addBindValue(v);
        QVERIFY2(driver.exec() && driver.next(), qPrintable(driver.lastError().text()));
        QVariantList expected;
        for (int c = 0; c < driver.record().count(); ++c)
            expected << driver.value(c);
        driver.finish();
        QVariantList read;
        PreparedStatements::RunResult run;
        QVERIFY2(PreparedStatements::execute(select, binds.toVector(),
                                             [&](const PreparedStatements::ColumnValue &value) {
                                                 for (int c = 0; c < expected.size(); ++c)
                                                     read << value(c);
                                             },
                                             &run),
                 qPrintable(run.error));
        QCOMPARE(read.size(), expected.size());
        for (int c = 0; c < expected.size(); ++c) {
            const QVariant &a = read.at(c), &b = expected.at(c);
            const bool sameDouble = a.userType() == QMetaType::Double && b.userType() == QMetaType::Double
                && ((qIsNaN(a.toDouble()) && qIsNaN(b.toDouble()))
                    || (a.toDouble() == b.toDouble() && std::signbit(a.toDouble()) == std::signbit(b.toDouble())));
            const bool same = a.userType() == b.userType() && a.isNull() == b.isNull()
                && (a.userType() == QMetaType::Double ? sameDouble : a == b);
            QVERIFY2(same, qPrintable(QStringLiteral("column %1: %2(%3%4) read, %5(%6%7) from the driver")
                                          .arg(c)
                                          .arg(QString::fromLatin1(a.typeName()), a.toString(),
                                               a.isNull() ? QStringLiteral(", null") : QString(),
                                               QString::fromLatin1(b.typeName()), b.toString(),
                                               b.isNull() ? QStringLiteral(", null") : QString())));
        }
    }

    // PostgreSQL's connection sends one statement's rows at a time: a statement run while
    // another one's rows come is refused, and one run past the kept statements, which takes
    // the rest of them, fails the run whose rows it took. SQLite steps through both at once.
    void statementWhileAnotherOnesRowsComeIsRefused()
    {
        int rows = 0;
        bool innerRead = false;
        PreparedStatements::RunResult run, inner;
        QVERIFY2(PreparedStatements::executeRows(QStringLiteral("SELECT 1 UNION ALL SELECT 2"), {},
                                                 [&](const PreparedStatements::Row &) {
                                                     ++rows;
                                                     innerRead = PreparedStatements::execute(QStringLiteral("SELECT 3"), {},
                                                                                             nullptr, &inner);
                                                 },
                                                 &run),
                 qPrintable(run.error));
        QCOMPARE(rows, 2);
        QCOMPARE(innerRead, !postgres());
        QCOMPARE(inner.error.isEmpty(), !postgres());
        if (!postgres())
            return;
        rows = 0;
        QVERIFY(!PreparedStatements::executeRows(QStringLiteral("SELECT generate_series(1, 3)"), {},
                                                 [&](const PreparedStatements::Row &) {
                                                     ++rows;
                                                     QSqlQuery past;
                                                     past.exec(QStringLiteral("SELECT 4"));
                                                 },
                                                 &run));
        QVERIFY(!run.error.isEmpty());
        QCOMPARE(rows, 1);
        // The connection goes on.
        QVERIFY2(PreparedStatements::execute(QStringLiteral("SELECT 5"), {}, nullptr, &run), qPrintable(run.error));
    }

    // A session that runs many different texts keeps a bounded number of them prepared on the
    // server.
    void serverKeepsABoundedNumberOfStatements()
    {
        if (!postgres())
            QSKIP("PostgreSQL only");
        for (int i = 0; i < 700; ++i)
            QVERIFY(PreparedStatements::execute(QStringLiteral("SELECT %1").arg(i), {}));
        QSqlQuery q;
        QVERIFY(q.exec(QStringLiteral("SELECT count(*) FROM pg_prepared_statements")) && q.next());
        QVERIFY2(q.value(0).toInt() <= 520, qPrintable(q.value(0).toString()));
    }

    // However many different texts a session runs, what it keeps prepared stays within a number
    // and a length of texts together: on SQLite the connection's statements, on PostgreSQL the
    // server's, whose memory stays flat.
    void keptStatementsAreBoundedByTheirTexts()
    {
        // Texts of some 4 000 characters, each another one.
        QStringList values;
        for (int i = 0; i < 700; ++i)
            values << QString::number(100000 + i);
        const QString list = values.join(QLatin1Char(','));
        auto run = [&](int from, int to) {
            for (int i = from; i < to; ++i) {
                PreparedStatements::RunResult r;
                int rows = 0;
                if (!PreparedStatements::executeRows(QStringLiteral("SELECT %1 WHERE %1 NOT IN (%2)").arg(i).arg(list), {},
                                                     [&](const PreparedStatements::Row &) { ++rows; }, &r)
                    || rows != 1) {
                    qWarning() << "statement" << i << "failed:" << r.error;
                    return false;
                }
            }
            return true;
        };
        // The count and the length of the texts kept, and the server's memory.
        struct Kept {
            int count = 0;
            qint64 text = 0;
            qint64 memory = 0;
        };
        auto kept = [&] {
            Kept k;
            QSqlQuery q;
            if (postgres()) {
                if (q.exec(QStringLiteral("SELECT count(*), coalesce(sum(length(statement)), 0) FROM pg_prepared_statements"))
                    && q.next()) {
                    k.count = q.value(0).toInt();
                    k.text = q.value(1).toLongLong();
                }
                if (q.exec(QStringLiteral("SELECT sum(total_bytes)::bigint FROM pg_backend_memory_contexts")) && q.next())
                    k.memory = q.value(0).toLongLong();
                else
                    qWarning() << "the session's memory not read:" << q.lastError().text();
            } else {
                const QVariant handle = QSqlDatabase::database().driver()->handle();
                sqlite3 *connection = *static_cast<sqlite3 *const *>(handle.constData());
                for (sqlite3_stmt *st = sqlite3_next_stmt(connection, nullptr); st; st = sqlite3_next_stmt(connection, st)) {
                    ++k.count;
                    k.text += qstrlen(sqlite3_sql(st));
                }
            }
            return k;
        };
        if (postgres()) {
            // The server tells its superusers alone what a session's memory holds.
            QSqlDatabase admin = adminConnection(QStringLiteral("grant"), pgDatabase);
            QSqlQuery grant(admin);
            const QString role = TestSupport::postgresServer().demoUser;
            QVERIFY2(grant.exec(QStringLiteral("GRANT SELECT ON pg_catalog.pg_backend_memory_contexts TO \"%1\"").arg(role))
                         && grant.exec(QStringLiteral("GRANT EXECUTE ON FUNCTION pg_catalog.pg_get_backend_memory_contexts() "
                                                      "TO \"%1\"").arg(role)),
                     qPrintable(grant.lastError().text()));
            grant = QSqlQuery();
            admin.close();
            admin = QSqlDatabase();
            QSqlDatabase::removeDatabase(QStringLiteral("grant"));
        }
        QVERIFY(run(0, 400));
        const Kept early = kept();
        QVERIFY(run(400, 1000));
        const Kept late = kept();
        qInfo() << "kept after 400 texts:" << early.count << early.text << early.memory << "after 1000:" << late.count
                << late.text << late.memory;
        // 512 statements and 1 Mi characters, with the names PostgreSQL writes before a text.
        for (const Kept &k : {early, late}) {
            QVERIFY2(k.count <= 520, qPrintable(QString::number(k.count)));
            QVERIFY2(k.text <= (1 << 20) + 520 * 40, qPrintable(QString::number(k.text)));
        }
        QVERIFY2(late.count < 400, qPrintable(QString::number(late.count)));
        if (postgres())
            QVERIFY2(late.memory < early.memory + early.memory / 5,
                     qPrintable(QStringLiteral("%1 bytes, then %2").arg(early.memory).arg(late.memory)));
        // The statements kept still run.
        QVERIFY(run(990, 1000));
    }

    // A read whose session ends before its last row is an error, in the user's language, on
    // the kept statements' reader and on the driver's forward-only one; the connection is open
    // again afterwards with the session's settings.
    void readCutShortByALostSessionFails_data()
    {
        QTest::addColumn<bool>("kept");
        QTest::newRow("kept statement") << true;
        QTest::newRow("driver's query") << false;
    }
    void readCutShortByALostSessionFails()
    {
        if (!postgres())
            QSKIP("PostgreSQL only");
        QFETCH(bool, kept);
        QSqlDatabase db = QSqlDatabase::database();
        const int before = TestSupport::backendPid(db);
        QVERIFY(before != 0);
        QSqlDatabase killer = adminConnection(QStringLiteral("killer"));
        QVERIFY2(killer.isOpen(), qPrintable(killer.lastError().text()));
        const auto closeKiller = qScopeGuard([&] {
            killer.close();
            killer = QSqlDatabase();
            QSqlDatabase::removeDatabase(QStringLiteral("killer"));
        });
        // Far more than the sockets' buffers hold: the server still sends when its session ends.
        const int total = 400000;
        int rows = 0;
        // The session ends as the first row comes.
        auto endSession = [&] {
            if (rows++ == 0) {
                QSqlQuery end(killer);
                QVERIFY(end.exec(QStringLiteral("SELECT pg_terminate_backend(%1)").arg(before)));
                // The rest of the rows come once the session is over.
                QTRY_VERIFY_WITH_TIMEOUT(end.exec(QStringLiteral("SELECT 1 FROM pg_stat_activity WHERE pid = %1").arg(before))
                                             && !end.next(),
                                         10000);
            }
        };
        // A scan: the server sees that its session ends between two rows.
        const QString sql = QStringLiteral("SELECT g, repeat('x', 500) FROM generate_series(1, %1) AS g").arg(total);
        bool read = false;
        QString error;
        if (kept) {
            PreparedStatements::RunResult r;
            read = PreparedStatements::executeRows(sql, {}, [&](const PreparedStatements::Row &) { endSession(); }, &r);
            error = r.error;
        } else {
            QSqlQuery q(db);
            q.setForwardOnly(true);
            QVERIFY(q.exec(sql));
            read = PreparedStatements::readAll(q, [&] {
                endSession();
                return true;
            }, &error);
        }
        QVERIFY2(rows > 0 && rows < total, qPrintable(QString::number(rows)));
        QVERIFY(!read);
        QCOMPARE(error, QStringLiteral("Соединение с базой данных было потеряно и восстановлено: действие не выполнено, "
                                       "повторите его."));
        // Opened again, as a login opens it.
        QSqlQuery q;
        QVERIFY(q.exec(QStringLiteral("SELECT pg_backend_pid(), current_setting('jit'), "
                                      "current_setting('standard_conforming_strings')")) && q.next());
        QVERIFY(q.value(0).toInt() != before);
        QCOMPARE(q.value(1).toString(), QStringLiteral("off"));
        QCOMPARE(q.value(2).toString(), QStringLiteral("on"));
        PreparedStatements::RunResult r;
        QVERIFY2(PreparedStatements::execute(QStringLiteral("SELECT 1"), {}, nullptr, &r), qPrintable(r.error));
    }

    // After the server's restart the session comes back whole: the first read through the kept
    // statements reads, and every connection opened again (Qt's own, unasked, too) has the
    // session's settings, whatever the database's defaults say; a statement of the lost session
    // fails with a text that says what happened.
    void sessionComesBackWholeAfterARestart()
    {
        if (!postgres())
            QSKIP("PostgreSQL only");
        VN_REQUIRE_POSTGRES();
        TestSupport::OwnCluster cluster;
        QVERIFY2(cluster.server().isValid(), qPrintable(cluster.errorString()));
        QVERIFY2(cluster.adminExec(QStringLiteral("ALTER DATABASE postgres SET standard_conforming_strings = off")),
                 qPrintable(cluster.errorString()));
        QVERIFY2(cluster.adminExec(QStringLiteral("ALTER DATABASE postgres SET jit = on")), qPrintable(cluster.errorString()));
        DBUtils own;
        own.setDbDriver(QStringLiteral("QPSQL"));
        own.setDbDatabaseName(QStringLiteral("postgres"));
        own.setDbHost(cluster.server().host);
        own.setDbPort(cluster.server().port);
        dbUtils->closeDB();
        QString error;
        QVERIFY2(own.openDB(cluster.server().demoUser, cluster.server().demoPassword, error), qPrintable(error));
        const auto close = qScopeGuard([&] { own.closeDB(); });
        const QString settings = QStringLiteral("SELECT current_setting('jit'), current_setting('standard_conforming_strings')");
        auto session = [&] {
            QSqlQuery q;
            return q.exec(settings) && q.next() ? q.value(0).toString() + QLatin1Char(' ') + q.value(1).toString()
                                                : q.lastError().text();
        };
        QCOMPARE(session(), QStringLiteral("off on"));

        // Through the kept statements' reader.
        auto keptSession = [&] {
            PreparedStatements::RunResult r;
            QString read;
            const bool ok = PreparedStatements::execute(
                settings, {},
                [&](const PreparedStatements::ColumnValue &column) {
                    read = column(0).toString() + QLatin1Char(' ') + column(1).toString();
                },
                &r);
            return ok ? read : r.error;
        };
        // The kept statements' reader: the read is made again on the new session.
        QCOMPARE(keptSession(), QStringLiteral("off on"));
        QVERIFY2(cluster.restart(), qPrintable(cluster.errorString()));
        QCOMPARE(keptSession(), QStringLiteral("off on"));

        // The driver's query: it fails, saying so.
        QVERIFY2(cluster.restart(), qPrintable(cluster.errorString()));
        {
            QSqlQuery lost;
            QVERIFY(!lost.exec(settings));
            QCOMPARE(PreparedStatements::failureText(lost.lastError().text()),
                     QStringLiteral("Соединение с базой данных было потеряно и восстановлено: действие не выполнено, "
                                    "повторите его."));
        }
        QCOMPARE(session(), QStringLiteral("off on"));

        // A lost session that a plain query met and nobody reported: the next read through the
        // kept statements opens it again.
        QVERIFY2(cluster.restart(), qPrintable(cluster.errorString()));
        {
            QSqlQuery lost;
            QVERIFY(!lost.exec(settings));
        }
        QCOMPARE(keptSession(), QStringLiteral("off on"));

        // A transaction the restart ended does not commit on the new session.
        QVERIFY(own.beginTransaction());
        QVERIFY2(cluster.restart(), qPrintable(cluster.errorString()));
        QVERIFY(!own.commitTransaction());
        QVERIFY(!own.haveTransaction());
        QCOMPARE(session(), QStringLiteral("off on"));
    }

    void filesAreStoredInTheDatabase()
    {
        const QString path = scope.path() + "/Форма отчётности.xlsx";
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        const QByteArray bytes("PK\x03\x04 бинарные \0 данные", 30);
        f.write(bytes);
        f.close();
        const quint64 id = dbUtils->addFileToDB(QString(path).replace('/', '\\'));
        QVERIFY(id != 0);
        QString name;
        QCOMPARE(dbUtils->readFileFromDB(id, &name), bytes);
        QCOMPARE(name, QStringLiteral("Форма отчётности.xlsx"));
        const quint64 second = dbUtils->addFileToDB(path);
        QVERIFY(second > id);
        QCOMPARE(dbUtils->addFileToDB(scope.path() + "/нет.xlsx"), quint64(0));

        // Removing one stored file leaves the other.
        QVERIFY(dbUtils->removeFileFromDB(second));
        QCOMPARE(dbUtils->readFileFromDB(second), QByteArray());
        QCOMPARE(dbUtils->readFileFromDB(id), bytes);
    }

    void settingsComeFromTheTemporaryScope()
    {
        {
            ProgramSettings system(org, app, QSettings::SystemScope);
            system.setValue("Database/Driver", "QPSQL");
            system.setValue("Database/Host", "db.example");
            system.setValue("Database/Port", 5432);
            system.setValue("Database/ModeAuthorization", "app");
            system.setValue("Database/LoginServerAddr", "login.example:3103");
            ProgramSettings user(org, app, QSettings::UserScope);
            user.setValue("Database/DatabaseName", "vespera");
            user.setValue("Database/UserName", "Петров");
            QVERIFY(user.fileName().startsWith(scope.path() + "/user"));
        }
        DBUtils db;
        QVERIFY(db.loadSettings(org, app));
        QCOMPARE(db.getDbDriver(), QStringLiteral("QPSQL"));
        QCOMPARE(db.getDbHost(), QStringLiteral("db.example"));
        QCOMPARE(db.getDbPort(), 5432);
        QCOMPARE(db.getDbDatabaseName(), QStringLiteral("vespera"));
        QCOMPARE(db.getDbUserName(), QStringLiteral("Петров"));
        QCOMPARE(db.getModeAuthorization(), QStringLiteral("app"));
        QCOMPARE(db.getLoginServerAddr(), QStringLiteral("login.example:3103"));
        QVERIFY(db.getDbPassword().isEmpty());
        // How long a write waits for a lock: 10 s unless a number of seconds says otherwise.
        QCOMPARE(db.getLockTimeLimit(), 10);
        for (const auto &given : QList<QPair<QString, int>>{{"3", 3}, {"0", 10}, {"-5", 10}, {"полминуты", 10},
                                                             {"100000", 10}}) {
            ProgramSettings(org, app, QSettings::UserScope).setValue("Database/LockTimeLimit", given.first);
            QVERIFY(db.loadSettings(org, app));
            QCOMPARE(db.getLockTimeLimit(), given.second);
        }

        // The command line overrides; a password on it is refused.
        QVERIFY(db.loadCmdArgs({"client", "--db-host=other", "--db-port=6543", "--mode-authorization=db"}));
        QCOMPARE(db.getDbHost(), QStringLiteral("other"));
        QCOMPARE(db.getDbPort(), 6543);
        QCOMPARE(db.getModeAuthorization(), QStringLiteral("db"));
        QVERIFY(!db.loadCmdArgs({"--db-password=" + wrongPassword}));
        QVERIFY(db.getDbPassword().isEmpty());

        ProgramSettings(org, app, QSettings::SystemScope).clear();
        ProgramSettings(org, app, QSettings::UserScope).clear();
        DBUtils empty;
        QVERIFY(!empty.loadSettings(org, app));
    }

    void sqliteSettingsReportANominalHostAndPort()
    {
        DBUtils db;
        db.setDbDriver("QSQLITE");
        QCOMPARE(db.getDbHost(), QStringLiteral("localhost"));
        QVERIFY(db.getDbPort() > 0);
    }

    void savedPasswordLivesInAnOwnerOnlyFile()
    {
        DBUtils db;
        db.setDbDriver("QSQLITE");
        db.setDbDatabaseName("vespera.sqlite");
        db.setDbUserName("demo");
        db.setDbPassword(savedPassword);
        QVERIFY(db.saveSettings(org, app));
        QVERIFY(DBUtils::saveDbPassword(org, app, savedPassword));
        const QString file = DBUtils::passwordFilePath(org, app);
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(file).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0600);

        DBUtils loaded;
        QVERIFY(loaded.loadSettings(org, app));
        QCOMPARE(loaded.getDbPassword(), savedPassword);
        QCOMPARE(loaded.getDbUserName(), QStringLiteral("demo"));
        // A relative SQLite name lives in the user's data folder.
        QCOMPARE(loaded.getDbDatabaseName(), DBUtils::defaultDatabasePath(org, app));

        // Readable by others: refused.
        QVERIFY(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));
        DBUtils refused;
        QVERIFY(refused.loadSettings(org, app));
        QVERIFY(refused.getDbPassword().isEmpty());

        // A password file named on the command line follows the same rule.
        QVERIFY(DBUtils::saveDbPassword(org, app, savedPassword));
        QVERIFY(refused.loadCmdArgs({"--db-password-file=" + file}));
        QCOMPARE(refused.getDbPassword(), savedPassword);

        QVERIFY(DBUtils::saveDbPassword(org, app, QString()));
        QVERIFY(!QFileInfo::exists(file));
    }

    // Runs last: everything above wrote its log lines and settings.
    void zz_noPasswordInLogOrSettings()
    {
        QFile log(logPath());
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString logText = QString::fromUtf8(log.readAll());
        QVERIFY(logText.contains("DBUtils::"));
        QVERIFY(!logText.contains(wrongPassword));
        QVERIFY(!logText.contains(savedPassword));
        QDir settingsDir(scope.path());
        const QStringList files = {ProgramSettings(org, app, QSettings::UserScope).fileName(),
                                   ProgramSettings(org, app, QSettings::SystemScope).fileName()};
        for (const QString &name : files) {
            QFile f(name);
            if (!f.open(QIODevice::ReadOnly))
                continue;
            const QString text = QString::fromUtf8(f.readAll());
            QVERIFY2(!text.contains(savedPassword), qPrintable(name));
            QVERIFY2(!text.contains(wrongPassword), qPrintable(name));
        }
    }
};

// One process of several that store on one SQLite file: arguments the file, the process's
// number and the number of saves. Each save reads, then writes a row through a kept statement
// and another in a savepoint through DBUtils::execQuery. The exit code is the number of saves
// that failed (their reasons on the error output).
static int storeOnSharedFile(const QStringList &arguments)
{
    if (arguments.size() != 5)
        return 100;
    const QString file = arguments.at(2);
    const int number = arguments.at(3).toInt();
    const int saves = arguments.at(4).toInt();
    DBUtils db;
    dbUtils = &db;
    db.setDbDriver(QStringLiteral("QSQLITE"));
    db.setDbDatabaseName(file);
    QString error;
    if (!db.openDB(QStringLiteral("demo"), QStringLiteral("demo"), error)) {
        fprintf(stderr, "process %d: not opened: %s\n", number, qPrintable(error));
        return 100;
    }
    int failed = 0;
    for (int i = 0; i < saves; ++i) {
        const QString name = QStringLiteral("Организация %1-%2").arg(number).arg(i);
        bool ok = db.beginTransaction();
        PreparedStatements::RunResult run;
        int count = -1;
        ok = ok && PreparedStatements::execute(QStringLiteral("SELECT count(*) FROM s_content.\"Организации\""), {},
                                               [&](const PreparedStatements::ColumnValue &v) { count = v(0).toInt(); }, &run);
        ok = ok && count >= 0
            && PreparedStatements::execute(QStringLiteral("INSERT INTO s_content.\"Организации\" (\"Наименование\") VALUES (?)"),
                                           {name}, nullptr, &run);
        ok = ok && db.beginTransaction();
        QSqlQuery q;
        ok = ok && db.execQuery(QStringLiteral("INSERT INTO s_content.\"Организации\" (\"Наименование\") VALUES (:name)"),
                                {{QStringLiteral("name"), name + QStringLiteral(" вторая")}}, q);
        ok = ok && db.commitTransaction() && db.commitTransaction();
        if (!ok) {
            ++failed;
            fprintf(stderr, "process %d, save %d: %s %s\n", number, i, qPrintable(run.error), qPrintable(db.lastError()));
            while (db.haveTransaction())
                db.rollbackTransaction();
        }
    }
    db.closeDB();
    dbUtils = nullptr;
    return failed;
}

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], storeChildMode) == 0) {
        QCoreApplication app(argc, argv);
        return storeOnSharedFile(app.arguments());
    }
    QCoreApplication app(argc, argv);
    TestDBUtils test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_dbutils.moc"
