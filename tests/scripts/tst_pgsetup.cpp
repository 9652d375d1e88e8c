// scripts/pgsetup.sh against a fresh database of the test cluster, run as the README says: the
// demo database comes up with a role per demo user, kuznetsova logs in with her own password and
// sees what her rules let her see, the runner's data source answers, and a second run changes
// nothing.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include <functional>

#include "datahelper.h"
#include "dbutils.h"
#include "metabaseconstants.h"
#include "objectdatahelper.h"
#include "objecthelper.h"
#include "systemutils.h"
#include "testsupport.h"

namespace {

const QString kuznetsova = QStringLiteral("kuznetsova");
const QString kuznetsovaPassword = QStringLiteral("Kuznetsova-2024");
const QStringList madeRoles = {QStringLiteral("ivanov"), QStringLiteral("petrova"), QStringLiteral("sidorov"), kuznetsova};

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

} // namespace

class PgSetupTest : public QObject
{
    Q_OBJECT
    QString m_database;
    QString m_home;
    QString m_odbcIni;

    Run runSetup(const QStringList &extra = {})
    {
        const TestSupport::PostgresServer s = TestSupport::postgresServer();
        QProcessEnvironment environment = TestSupport::userEnvironment(m_home);
        const QString program = TestSupport::buildPath(VN_PGSETUP_PROGRAM);
        environment.insert(QStringLiteral("VN_BUILD_DIR"), QFileInfo(program).absolutePath() + QStringLiteral("/.."));
        environment.insert(QStringLiteral("VN_SKIP_BUILD"), QStringLiteral("1"));
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral("bash"),
                      QStringList{TestSupport::sourceDir() + QStringLiteral("/scripts/pgsetup.sh"), QStringLiteral("--host"),
                                  s.host, QStringLiteral("--port"), QString::number(s.port), QStringLiteral("--admin"),
                                  s.adminUser, QStringLiteral("--database"), m_database, QStringLiteral("--odbc-ini"),
                                  m_odbcIni}
                          + extra);
        Run run;
        if (!process.waitForFinished(120000))
            return run;
        run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.out = QString::fromUtf8(process.readAllStandardOutput());
        run.err = QString::fromUtf8(process.readAllStandardError());
        return run;
    }

    // Runs the work on a connection of the cluster's administrator to the database.
    static void asAdmin(const QString &database, const std::function<void(QSqlDatabase &)> &work)
    {
        const TestSupport::PostgresServer s = TestSupport::postgresServer();
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("pgsetup-admin"));
            db.setHostName(s.host);
            db.setPort(s.port);
            db.setDatabaseName(database);
            db.setUserName(s.adminUser);
            if (db.open())
                work(db);
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("pgsetup-admin"));
    }

    qlonglong adminCount(const QString &sql)
    {
        qlonglong count = -1;
        asAdmin(m_database, [&](QSqlDatabase &db) {
            QSqlQuery q(db);
            if (q.exec(sql) && q.next())
                count = q.value(0).toLongLong();
        });
        return count;
    }

    static bool writeFile(const QString &path, const QByteArray &bytes, QFileDevice::Permissions permissions)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.setPermissions(permissions);
    }

    // Logs in as the role, as the client does in the "db" login mode, and makes the user current.
    static bool logIn(const QString &login, const QString &password, QString *error)
    {
        if (!dbUtils->openDB(login, password, *error))
            return false;
        DBUtils::UserInfo user;
        user.userName = login;
        user.login = login;
        return dbUtils->connectUser(user);
    }

    static QList<quint64> contractsSeen()
    {
        ObjectDataHelper helper;
        objectDataHelper = &helper;
        const ObjectHelper::ObjectInfo table = objectHelper->getObjectByAlias(
            QStringLiteral("ДоговорныеДокументы"), ObjectHelper::ObjectInfo(MetabaseConstants::dictTable, 0),
            ObjectHelper::ObjectInfo(ObjectHelper::containerOf(MetabaseConstants::dictTable), 0));
        ObjectDataUnit *unit = helper.getContentDataUnit(table, {}, ObjectHelper::ObjectInfo(QStringLiteral("access"), 0));
        QList<quint64> ids;
        if (!unit || !unit->refresh())
            return ids;
        for (int i = 0; i < unit->getDataItemsCount(); ++i)
            ids << unit->getObjectDataItem(i, unit->getDataItemsCount()).id;
        return ids;
    }

    void dropRoles()
    {
        asAdmin(QStringLiteral("postgres"), [this](QSqlDatabase &db) {
            for (const QString &role : madeRoles + QStringList{QStringLiteral("outsider"), m_database + QStringLiteral("_users")})
                QSqlQuery(db).exec(QStringLiteral("DROP ROLE IF EXISTS \"%1\"").arg(role));
        });
    }

private slots:
    void initTestCase()
    {
        if (!TestSupport::isPostgresRun())
            QSKIP("sets up a PostgreSQL database");
        VN_REQUIRE_POSTGRES();
        m_database = QStringLiteral("t_pgsetup_%1").arg(QCoreApplication::applicationPid());
        TestSupport::dropPostgresDatabase(m_database);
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
        // Roles a run before this one left behind on the cluster.
        dropRoles();
    }

    void cleanupTestCase()
    {
        if (dbUtils)
            dbUtils->closeDB();
        if (!m_database.isEmpty()) {
            TestSupport::dropPostgresDatabase(m_database);
            dropRoles();
        }
        delete objectHelper;
        objectHelper = nullptr;
        delete dataHelper;
        dataHelper = nullptr;
        delete dbUtils;
        dbUtils = nullptr;
        delete systemUtils;
        systemUtils = nullptr;
    }

    void demoDatabaseIsReadyForKuznetsova()
    {
        // An odbc.ini with another data source and an old entry of the same name.
        QVERIFY(writeFile(m_odbcIni,
                          QStringLiteral("[other]\nDriver=SQLite3\nDatabase=/srv/other.sqlite\n\n[%1]\nServername=old.example\nPort=1\n")
                              .arg(m_database).toUtf8(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        const Run run = runSetup({QStringLiteral("--demo")});
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        QVERIFY2(run.out.contains(QStringLiteral("Роль сервера «kuznetsova» создана")), qPrintable(run.out));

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
        QVERIFY2(logIn(QStringLiteral("ivanov"), QStringLiteral("Ivanov-2024"), &error), qPrintable(error));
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
        const Run run = runSetup({QStringLiteral("--demo")});
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        QVERIFY2(run.err.isEmpty(), qPrintable(run.err));
        QVERIFY2(run.out.contains(QStringLiteral("Демонстрационные данные не загружаются")), qPrintable(run.out));
        QCOMPARE(adminCount(counts), before);
        QString error;
        QVERIFY2(logIn(kuznetsova, kuznetsovaPassword, &error), qPrintable(error));
        QCOMPARE(contractsSeen(), QList<quint64>{5});
        dbUtils->closeDB();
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
        QFile::remove(file);
        QVERIFY(writeFile(file, lines, QFileDevice::Permissions(permissions)));
        const Run run = runSetup({QStringLiteral("--passwords"), file});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(reason), qPrintable(run.err));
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
};

QTEST_GUILESS_MAIN(PgSetupTest)
#include "tst_pgsetup.moc"
