#include "testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QUuid>

#include <sys/ipc.h>
#include <sys/shm.h>

namespace TestSupport {

static QString env(const char *name)
{
    return QProcessEnvironment::systemEnvironment().value(QString::fromLatin1(name));
}

QString databaseDriver()
{
    const QString driver = env("VN_TEST_DB");
    return driver.isEmpty() ? QStringLiteral("QSQLITE") : driver;
}

bool isPostgresRun() { return databaseDriver() == QLatin1String("QPSQL"); }

bool isCi()
{
    const QString ci = env("CI");
    return !ci.isEmpty() && ci != QLatin1String("0") && ci.toLower() != QLatin1String("false");
}

PostgresServer postgresServer()
{
    PostgresServer s;
    s.host = env("VN_TEST_PG_HOST");
    s.port = env("VN_TEST_PG_PORT").toInt();
    s.adminUser = env("VN_TEST_PG_ADMIN");
    s.demoUser = env("VN_TEST_PG_DEMO_USER");
    s.demoPassword = env("VN_TEST_PG_DEMO_PASSWORD");
    return s;
}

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

QString createPostgresDatabase(const QString &baseName, QString *error)
{
    const PostgresServer s = postgresServer();
    if (!s.isValid()) {
        if (error)
            *error = QStringLiteral("no PostgreSQL cluster");
        return QString();
    }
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
            q.exec(QStringLiteral("DROP DATABASE IF EXISTS \"%1\"").arg(name));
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

QString sourceDir() { return env("VN_SOURCE_DIR"); }
QString dataDir() { return env("VN_DATA_DIR"); }

QString buildPath(const char *relative)
{
    // The kernel's link to the running program works before the application object exists.
    static const QString folder = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
    const QString path = QString::fromUtf8(relative);
    QString absolute = QDir::cleanPath(folder + QLatin1Char('/') + path);
    if (path.endsWith(QLatin1Char('/')))
        absolute += QLatin1Char('/');
    return absolute;
}

int freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

void removeLeftoverSegments(const QString &tempFolder)
{
    const QDir folder(tempFolder);
    const QStringList keyFiles = folder.entryList({QStringLiteral("qipc_sharedmemory_*")}, QDir::Files);
    for (const QString &name : keyFiles) {
        const QString path = folder.filePath(name);
        // The key Qt derives from a key file for its segments.
        const key_t key = ftok(QFile::encodeName(path).constData(), 'Q');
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
    QFile::setPermissions(home + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
    environment.insert(QStringLiteral("TMPDIR"), home + QStringLiteral("/tmp"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return environment;
}

} // namespace TestSupport
