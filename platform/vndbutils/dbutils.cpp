#include "dbutils.h"
#include "connectionstate.h"
#include "lockholders.h"
#include "preparedstatements.h"
#include "rawsql.h"

#include <programsettings.h>
#include <systemutils.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QSaveFile>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <sqlite3.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

DBUtils *dbUtils = nullptr;

namespace {

const QString sqliteDriver = QStringLiteral("QSQLITE");
const QString postgresDriver = QStringLiteral("QPSQL");
const QString contentSchema = QStringLiteral("s_content");
const QString metaSchema = QStringLiteral("s_meta");
// How long a write waits for a lock another connection holds, by default: then it says the
// record is busy.
const int defaultLockTimeLimit = 10;
// A bound that is no bound is not offered: at most a day.
const int longestLockTimeLimit = 86400;
// The pages SQLite keeps of each schema's file, in KiB (its default is 2 MiB). A long load hits
// the pages of indexes spread over a whole table (the record-access register's, by record UUID):
// with the default it read them back from the file the more often the larger the table grew. The
// cache takes memory only as it fills.
const int pageCacheKiB = 65536;

const QString connectionError = QStringLiteral("Не удалось открыть базу данных: %1");
const QString wrongUserError = QStringLiteral("Неверное имя пользователя или пароль");

QString placeholderName(const QString &placeholder)
{
    return placeholder.startsWith(QLatin1Char(':')) ? placeholder : QLatin1Char(':') + placeholder;
}

void logError(const char *event, const QString &statement, const QString &error)
{
    if (logLevel > 0)
        qDebug() << logLinePrefix(1) << event << statement << error;
}

// No statement loads a library into the process, whatever SQLite was built with; a failure's
// code says which rule refused it (a value another row holds apart from a missing one).
bool setUpSqliteConnection(const QSqlDatabase &db)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return false;
    sqlite3 *connection = *static_cast<sqlite3 *const *>(handle.data());
    return connection && sqlite3_enable_load_extension(connection, 0) == SQLITE_OK
        && sqlite3_extended_result_codes(connection, 1) == SQLITE_OK;
}

} // namespace

// The client's statements read and write a few thousand rows at most, but a record set's SELECT
// has a join for the shown text of every link and the access rules' sub-selects: the planner's
// estimate of such a plan passes the server's threshold for compiling it to machine code, and
// the compiling then takes seconds where running it takes milliseconds. The session goes
// without it. A server without the setting (before version 11) refuses it, which changes nothing.
// Raw reads are checked by the rules of standard texts, in which a backslash escapes nothing: the
// session reads texts so whatever the server's configuration says.
void DBUtils::applyPostgresSessionSettings(const QSqlDatabase &db)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SET jit = off")) && logLevel > 2)
        qDebug() << logLinePrefix(3) << "DBUtils::The server keeps its own setting of jit:" << q.lastError().text();
    if (!q.exec(QStringLiteral("SET standard_conforming_strings = on")))
        qWarning() << logLinePrefix(1) << "DBUtils::Texts are not read by the standard rules:" << q.lastError().text();
}

QString DBUtils::postgresSessionOptions(int lockTimeLimit, const QStringList &leftOut)
{
    // The program's name in the server's list of sessions: a refusal that names who holds a lock
    // says which program it is.
    const QString program = LockHolders::programName();
    QStringList settings{QStringLiteral("jit=off"), QStringLiteral("standard_conforming_strings=on")};
    if (lockTimeLimit > 0)
        settings << QStringLiteral("lock_timeout=%1").arg(qint64(lockTimeLimit) * 1000);
    // The programs stay connected while their users do other things; the bound that a set-up gives
    // a user's role on an idle session is for the sessions people leave open by hand.
    settings << QStringLiteral("idle_session_timeout=0");
    if (!program.isEmpty())
        settings << QStringLiteral("application_name=") + program;
    QString own;
    for (const QString &setting : qAsConst(settings))
        if (!leftOut.contains(setting.left(setting.indexOf(QLatin1Char('=')))))
            own += (own.isEmpty() ? QString() : QStringLiteral(" ")) + QStringLiteral("-c ") + setting;
    // The client library reads PGOPTIONS only for a connection that names no options of its own:
    // what it asks for is kept, ours after it so that ours hold.
    QString all = QString::fromLocal8Bit(qgetenv("PGOPTIONS")).trimmed();
    all = all.isEmpty() ? own : all + QLatin1Char(' ') + own;
    all.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QStringLiteral("options='%1'").arg(all);
}

bool DBUtils::openPostgres(QSqlDatabase &db, int lockTimeLimit, const QString &moreOptions, const QString &user,
                           const QString &password)
{
    // A server older than a setting (jit before version 11, idle_session_timeout before 14)
    // refuses the whole connection naming it, in quotes in any language of its messages: the
    // connection is opened again without it.
    static const QStringList optional{QStringLiteral("jit"), QStringLiteral("idle_session_timeout")};
    // Kept with the connection, as its options are: a connection made like it (to read who holds
    // a lock it waited for, or opened again after a lost session) logs in as it did.
    if (!user.isNull()) {
        db.setUserName(user);
        db.setPassword(password);
    }
    QStringList leftOut;
    for (;;) {
        db.setConnectOptions(postgresSessionOptions(lockTimeLimit, leftOut) + moreOptions);
        if (db.open())
            return true;
        const QString error = db.lastError().text();
        const auto named = std::find_if(optional.cbegin(), optional.cend(), [&](const QString &name) {
            return !leftOut.contains(name) && error.contains(QLatin1Char('"') + name + QLatin1Char('"'));
        });
        if (named == optional.cend())
            return false;
        leftOut << *named;
    }
}

DBUtils::DBUtils(QObject *parent) : QObject(parent), lockTimeLimit(defaultLockTimeLimit)
{
    qRegisterMetaType<DBUtils::UserInfo>("DBUtils::UserInfo");
}

DBUtils::~DBUtils()
{
    if (dbUtils == this)
        dbUtils = nullptr;
}

// ---- settings ---------------------------------------------------------------------------

QString DBUtils::passwordFilePath(const QString &organization, const QString &application)
{
    ProgramSettings settings(organization, application, QSettings::UserScope);
    return QFileInfo(settings.fileName()).absolutePath() + QLatin1Char('/') + application
           + QStringLiteral(".password");
}

QString DBUtils::defaultDatabasePath(const QString &organization, const QString &application)
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1Char('/')
           + organization + QLatin1Char('/') + application + QStringLiteral("/vespera.sqlite");
}

QString DBUtils::schemaFilePath(const QString &mainFile, const QString &schema)
{
    QString base = mainFile;
    if (base.endsWith(QStringLiteral(".sqlite")))
        base.chop(7);
    return base + QLatin1Char('.') + schema + QStringLiteral(".sqlite");
}

bool DBUtils::readPasswordFile(const QString &path, QString *result, QString *error)
{
    const auto refuse = [&path, error](const char *event, const QString &reason) {
        if (logLevel > 0)
            qDebug() << logLinePrefix(1) << event << path;
        if (error)
            *error = reason.arg(QDir::toNativeSeparators(path));
        return false;
    };
    const QByteArray p = QFile::encodeName(path);
    struct stat st;
    if (::stat(p.constData(), &st) != 0)
        return refuse("DBUtils::No password file", QStringLiteral("Файл пароля «%1» не найден."));
    if (!S_ISREG(st.st_mode))
        return refuse("DBUtils::Password file refused: it is not a file",
                      QStringLiteral("Файл пароля «%1» не принят: это не обычный файл."));
    if (st.st_uid != ::getuid())
        return refuse("DBUtils::Password file refused: it belongs to another user",
                      QStringLiteral("Файл пароля «%1» не принят: он принадлежит другому пользователю. "
                                     "Храните пароль в своем файле, доступном только вам."));
    if ((st.st_mode & 077) != 0)
        return refuse("DBUtils::Password file refused: others may read or change it",
                      QStringLiteral("Файл пароля «%1» не принят: его могут читать или изменять другие "
                                     "пользователи. Сделайте его доступным только себе: chmod 600 «%1»."));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return refuse("DBUtils::Can't read the password file",
                      QStringLiteral("Файл пароля «%1» не удалось прочитать."));
    QByteArray line = file.readLine();
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    *result = QString::fromUtf8(line);
    if (error)
        error->clear();
    return true;
}

int DBUtils::lockTimeLimitSetting(const QVariant &value)
{
    if (!value.isValid())
        return defaultLockTimeLimit;
    bool number = false;
    const int seconds = value.toString().trimmed().toInt(&number);
    if (number && seconds > 0 && seconds <= longestLockTimeLimit)
        return seconds;
    if (logLevel > 0)
        qDebug() << logLinePrefix(1) << "DBUtils::LockTimeLimit must be a number of seconds from 1 to"
                 << longestLockTimeLimit << "; the default is used:" << defaultLockTimeLimit;
    return defaultLockTimeLimit;
}

QString DBUtils::passwordFileError() const { return passwordFileProblem; }

bool DBUtils::makePrivateDir(const QString &path)
{
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (QFileInfo(clean).isDir())
        return true;
    // The missing folders, outermost first.
    QStringList missing;
    for (QString folder = clean; !QFileInfo::exists(folder); folder = QFileInfo(folder).absolutePath()) {
        missing.prepend(folder);
        if (folder == QFileInfo(folder).absolutePath())
            break;
    }
    for (const QString &folder : qAsConst(missing))
        if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && !QFileInfo(folder).isDir()) {
            if (logLevel > 0)
                qDebug() << logLinePrefix(1) << "DBUtils::Can't create the folder" << folder;
            return false;
        }
    return QFileInfo(clean).isDir();
}

bool DBUtils::createPrivateFile(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    // A file that is there already is kept as it is.
    if (errno == EEXIST && QFileInfo(path).isFile())
        return true;
    if (logLevel > 0)
        qDebug() << logLinePrefix(1) << "DBUtils::Can't create the file" << path;
    return false;
}

bool DBUtils::loadSettings(const QString &organization, const QString &application)
{
    ProgramSettings settings(organization, application);
    settings.beginGroup(QStringLiteral("Database"));
    driver = settings.value(QStringLiteral("Driver")).toString();
    databaseName = settings.value(QStringLiteral("DatabaseName")).toString();
    host = settings.value(QStringLiteral("Host")).toString();
    port = settings.value(QStringLiteral("Port")).toInt();
    userName = settings.value(QStringLiteral("UserName")).toString();
    modeAuthorization = settings.value(QStringLiteral("ModeAuthorization")).toString();
    loginServerAddr = settings.value(QStringLiteral("LoginServerAddr")).toString();
    lockTimeLimit = lockTimeLimitSetting(settings.value(QStringLiteral("LockTimeLimit")));
    // A password in the settings file would be readable by anyone who can read settings.
    if (settings.contains(QStringLiteral("Password")) && logLevel > 0)
        qDebug() << logLinePrefix(1) << "DBUtils::A password in the settings file is ignored; keep it in"
                 << passwordFilePath(organization, application);
    settings.endGroup();

    password.clear();
    passwordFileProblem.clear();
    const QString passwordFile = passwordFilePath(organization, application);
    QString stored;
    // No password file is no fault: the login then asks.
    if (QFileInfo::exists(passwordFile) || QFileInfo(passwordFile).isSymLink()) {
        if (readPasswordFile(passwordFile, &stored, &passwordFileProblem))
            password = stored;
    }
    const QString env = qEnvironmentVariable("VN_DB_PASSWORD");
    if (!env.isEmpty()) {
        password = env;
        passwordFileProblem.clear();
    }

    if (driver == sqliteDriver && !databaseName.isEmpty() && QFileInfo(databaseName).isRelative())
        databaseName = QFileInfo(defaultDatabasePath(organization, application)).absolutePath()
                       + QLatin1Char('/') + databaseName;
    if (logLevel > 2)
        qDebug() << logLinePrefix(3) << "DBUtils::Loaded settings" << driver << databaseName << host
                 << QString::number(port) << userName << modeAuthorization;
    return !driver.isEmpty();
}

bool DBUtils::loadCmdArgs()
{
    return loadCmdArgs(QCoreApplication::arguments());
}

bool DBUtils::loadCmdArgs(const QStringList &arguments)
{
    bool ok = true;
    for (const QString &arg : arguments) {
        if (!arg.startsWith(QStringLiteral("--")))
            continue;
        const int eq = arg.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString key = arg.mid(2, eq - 2);
        const QString value = arg.mid(eq + 1);
        if (key == QLatin1String("db-driver"))
            driver = value;
        else if (key == QLatin1String("db-name"))
            databaseName = value;
        else if (key == QLatin1String("db-host"))
            host = value;
        else if (key == QLatin1String("db-port"))
            port = value.toInt();
        else if (key == QLatin1String("db-user"))
            userName = value;
        else if (key == QLatin1String("mode-authorization"))
            modeAuthorization = value;
        else if (key == QLatin1String("login-server"))
            loginServerAddr = value;
        else if (key == QLatin1String("db-password-file")) {
            QString stored;
            if (readPasswordFile(value, &stored, &passwordFileProblem)) {
                password = stored;
            } else {
                password.clear();
                ok = false;
            }
        } else if (key == QLatin1String("db-password")) {
            if (logLevel > 0)
                qDebug() << logLinePrefix(1)
                         << "DBUtils::A password on the command line is refused; use --db-password-file";
            ok = false;
        }
    }
    return ok;
}

bool DBUtils::saveSettings(const QString &organization, const QString &application) const
{
    ProgramSettings settings(organization, application);
    settings.beginGroup(QStringLiteral("Database"));
    settings.setValue(QStringLiteral("Driver"), driver);
    settings.setValue(QStringLiteral("DatabaseName"), databaseName);
    settings.setValue(QStringLiteral("Host"), host);
    settings.setValue(QStringLiteral("Port"), port);
    settings.setValue(QStringLiteral("UserName"), userName);
    settings.setValue(QStringLiteral("ModeAuthorization"), modeAuthorization);
    settings.setValue(QStringLiteral("LoginServerAddr"), loginServerAddr);
    settings.remove(QStringLiteral("Password"));
    settings.endGroup();
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        if (logLevel > 0)
            qDebug() << logLinePrefix(1) << "DBUtils::Can't write settings" << settings.fileName();
        return false;
    }
    return true;
}

bool DBUtils::saveDbPassword(const QString &organization, const QString &application,
                             const QString &password)
{
    const QString path = passwordFilePath(organization, application);
    if (password.isEmpty())
        return !QFileInfo::exists(path) || QFile::remove(path);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    // The temporary file is closed to others before the secret goes in.
    if (!file.open(QIODevice::WriteOnly)
        || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || file.write(password.toUtf8() + '\n') < 0 || !file.commit()) {
        if (logLevel > 0)
            qDebug() << logLinePrefix(1) << "DBUtils::Can't write the password file" << path;
        return false;
    }
    ::chmod(QFile::encodeName(path).constData(), 0600);
    return true;
}

QString DBUtils::getDbDriver() const { return driver; }
QString DBUtils::getDbDatabaseName() const { return databaseName; }

QString DBUtils::getDbHost() const
{
    if (host.isEmpty() && isSqlite())
        return QStringLiteral("localhost");
    return host;
}

int DBUtils::getDbPort() const
{
    if (port <= 0 && isSqlite())
        return 1;
    return port;
}

QString DBUtils::getDbUserName() const { return userName; }
QString DBUtils::getDbPassword() const { return password; }
QString DBUtils::getModeAuthorization() const { return modeAuthorization; }
QString DBUtils::getLoginServerAddr() const { return loginServerAddr; }
void DBUtils::setDbDriver(const QString &value) { driver = value; }
void DBUtils::setDbDatabaseName(const QString &value) { databaseName = value; }
void DBUtils::setDbHost(const QString &value) { host = value; }
void DBUtils::setDbPort(int value) { port = value; }
void DBUtils::setDbUserName(const QString &value) { userName = value; }
void DBUtils::setDbPassword(const QString &value) { password = value; }
void DBUtils::setModeAuthorization(const QString &value) { modeAuthorization = value; }
void DBUtils::setLoginServerAddr(const QString &value) { loginServerAddr = value; }
int DBUtils::getLockTimeLimit() const { return lockTimeLimit; }
void DBUtils::setLockTimeLimit(int seconds)
{
    lockTimeLimit = seconds > 0 ? qMin(seconds, longestLockTimeLimit) : defaultLockTimeLimit;
}
bool DBUtils::isSqlite() const { return driver == sqliteDriver; }

// ---- connection -------------------------------------------------------------------------

bool DBUtils::openDB(const QString &login, const QString &password, QString &errorText)
{
    return openConnection(login, password, false, errorText);
}

bool DBUtils::createDB(const QString &login, const QString &password, QString &errorText)
{
    return openConnection(login, password, true, errorText);
}

namespace {

// SQLite: the login the open of the default connection checked and the key of the user whose
// password it was (one connection a process, as ConnectionState keeps it).
struct CheckedSqliteUser {
    QString login;
    quint64 id = 0;
};

CheckedSqliteUser &checkedSqliteUser()
{
    static CheckedSqliteUser checked;
    return checked;
}

// Where a database of an earlier release lets users share a login, the password tells which of
// them logs in; *id is that user's key.
bool sqliteUserOfPassword(const QSqlDatabase &db, const QString &login, const QString &password, QString &errorText,
                          quint64 *id)
{
    QSqlQuery q(db);
    const bool prepared = q.prepare(QStringLiteral(
        "SELECT \"Соль\", \"Пароль\", \"Код\" FROM s_content.\"Пользователи\" WHERE \"Логин\" = :login ORDER BY \"Код\""));
    q.bindValue(QStringLiteral(":login"), login);
    if (!prepared || !q.exec()) {
        errorText = QStringLiteral("Не найден справочник пользователей");
        return false;
    }
    while (q.next())
        if (DBUtils::checkPassword(q.value(0).toString(), password, q.value(1).toString())) {
            *id = q.value(2).toULongLong();
            return true;
        }
    errorText = wrongUserError;
    return false;
}

} // namespace

bool DBUtils::openConnection(const QString &login, const QString &password, bool create,
                             QString &errorText)
{
    closeDB();
    errorText.clear();
    if (driver.isEmpty()) {
        errorText = QStringLiteral("Не задан драйвер базы данных");
        return false;
    }
    if (!QSqlDatabase::isDriverAvailable(driver)) {
        errorText = QStringLiteral("Драйвер базы данных %1 недоступен").arg(driver);
        return false;
    }
    if (databaseName.isEmpty()) {
        errorText = QStringLiteral("Не задано имя базы данных");
        return false;
    }
    const QStringList schemas = {contentSchema, metaSchema};
    if (isSqlite()) {
        QStringList files = {databaseName};
        for (const QString &schema : schemas)
            files.append(schemaFilePath(databaseName, schema));
        if (create) {
            // The files hold the users' salts and digests: the folder and the files of a new
            // database are for their owner alone (SQLite gives its -wal and -shm files the
            // main file's mode).
            const QString folder = QFileInfo(databaseName).absolutePath();
            if (!makePrivateDir(folder)) {
                errorText = QStringLiteral("Не удалось создать папку базы данных: %1").arg(folder);
                return false;
            }
            for (const QString &file : files)
                if (!createPrivateFile(file)) {
                    errorText = QStringLiteral("Не удалось создать файл базы данных: %1").arg(file);
                    return false;
                }
        } else {
            for (const QString &file : files)
                if (!QFileInfo(file).isFile()) {
                    errorText = QStringLiteral("Файл базы данных не найден: %1").arg(file);
                    return false;
                }
        }
    }

    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(driver);
        db.setDatabaseName(databaseName);
        if (isSqlite()) {
            // SQLite keeps statistics of its memory under a lock taken on every allocation; they
            // are never read here. Set once, before the library's first use (later it refuses).
            static const int noStatistics = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
            Q_UNUSED(noStatistics)
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(lockTimeLimit * 1000));
        } else {
            db.setHostName(host);
            if (port > 0)
                db.setPort(port);
            db.setUserName(login);
            db.setPassword(password);
        }
        // The session's settings go with the connection itself: a connection opened again after
        // the server lost it starts with them as this one does. A statement waits for a lock as
        // long as the settings say, then fails saying what is held.
        const bool opened = isSqlite() ? db.open() : openPostgres(db, lockTimeLimit);
        if (!opened) {
            errorText = connectionError.arg(db.lastError().text());
        } else if (isSqlite()) {
            QSqlQuery q(db);
            ok = q.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
            for (const QString &schema : schemas) {
                if (!ok)
                    break;
                ok = q.prepare(QStringLiteral("ATTACH DATABASE :file AS %1").arg(schema));
                q.bindValue(QStringLiteral(":file"), schemaFilePath(databaseName, schema));
                ok = ok && q.exec() && q.exec(QStringLiteral("PRAGMA %1.journal_mode=WAL").arg(schema))
                     && q.exec(QStringLiteral("PRAGMA %1.cache_size=-%2").arg(schema).arg(pageCacheKiB));
            }
            if (ok)
                ok = q.exec(QStringLiteral("PRAGMA busy_timeout=%1").arg(lockTimeLimit * 1000));
            // The journals of savepoints stay in memory: a long load sets one per row, and on disk
            // each would be written out page by page for the whole transaction. (Keeping them in
            // larger blocks through SQLITE_CONFIG_STMTJRNL_SPILL is no way out: SQLite 3.40 then
            // fails a savepoint that outgrows a block of more than 128 KiB, "disk is full".)
            if (ok)
                ok = q.exec(QStringLiteral("PRAGMA temp_store=MEMORY"));
            if (ok)
                ok = setUpSqliteConnection(db);
            if (!ok)
                errorText = connectionError.arg(q.lastError().text());
            else if (!create)
                ok = sqliteUserOfPassword(QSqlDatabase::database(), login, password, errorText,
                                          &checkedSqliteUser().id);
            if (ok && !create)
                checkedSqliteUser().login = login;
        } else {
            ok = true;
            applyPostgresSessionSettings(db);
            if (create) {
                QSqlQuery q(db);
                for (const QString &schema : schemas)
                    if (ok && !q.exec(QStringLiteral("CREATE SCHEMA IF NOT EXISTS %1").arg(schema))) {
                        errorText = connectionError.arg(q.lastError().text());
                        ok = false;
                    }
            }
        }
    }
    if (!ok) {
        closeDB();
        if (logLevel > 0)
            qDebug() << logLinePrefix(1) << "DBUtils::Can't open database" << driver << databaseName
                     << login << errorText;
        return false;
    }
    ConnectionState::instance().opened();
    if (logLevel > 2)
        qDebug() << logLinePrefix(3) << "DBUtils::Opened database" << driver << databaseName << login;
    return true;
}

bool DBUtils::checkSqliteUser(const QSqlDatabase &db, const QString &login, const QString &password, QString &errorText,
                              quint64 *id)
{
    quint64 user = 0;
    const bool known = sqliteUserOfPassword(db, login, password, errorText, &user);
    if (id)
        *id = user;
    return known;
}

void DBUtils::closeDB()
{
    checkedSqliteUser() = CheckedSqliteUser();
    depth = 0;
    releasePending = 0;
    ConnectionState::instance().closed();
    PreparedStatements::clear();
    const QString name = QLatin1String(QSqlDatabase::defaultConnection);
    if (!QSqlDatabase::contains(name))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

bool DBUtils::isOpen() const
{
    return QSqlDatabase::contains() && ConnectionState::instance().ensureOpen();
}

QSqlDatabase DBUtils::getDb() const
{
    // Whoever asks for the connection is about to use it: one closed or lost is opened again.
    // Never opened here otherwise (Qt would open a closed one by its own means, past the state
    // of a transaction that lost its session).
    if (QSqlDatabase::contains())
        ConnectionState::instance().ensureOpen();
    return QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false);
}

// ---- queries ----------------------------------------------------------------------------

bool DBUtils::execQuery(const QString &statement, QSqlQuery &query, bool logError)
{
    return execQuery(statement, QList<QueryBindValue>(), query, logError);
}

bool DBUtils::execQuery(const QString &statement, const QList<QueryBindValue> &binds, QSqlQuery &query,
                        bool logErrors)
{
    ConnectionState &state = ConnectionState::instance();
    QString refusal;
    if (!state.beforeStatement(&refusal)) {
        query = QSqlQuery(QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false));
        error = refusal;
        if (logErrors)
            logError("DBUtils::Query refused", statement, refusal);
        return false;
    }
    query = QSqlQuery(QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false));
    bool ok;
    if (binds.isEmpty()) {
        // PostgreSQL cannot prepare every statement (DDL among them); without values there
        // is nothing to prepare for.
        ok = query.exec(statement);
    } else {
        ok = query.prepare(statement);
        if (ok) {
            for (const QueryBindValue &bind : binds)
                query.bindValue(placeholderName(bind.placeholder), bind.value);
            ok = query.exec();
        }
    }
    if (!ok) {
        const QSqlError failure = query.lastError();
        if (logErrors)
            logError("DBUtils::Query failed", statement, failure.text());
        error = state.failureText(failure.text(), failure.nativeErrorCode(), statement);
    } else {
        error.clear();
        if (logLevel > 6)
            qDebug() << logLinePrefix(7) << "DBUtils::Query" << statement;
    }
    return ok;
}

QString DBUtils::lastError() const { return error; }

bool DBUtils::ensureFilesTable()
{
    QSqlQuery q;
    // PostgreSQL checks the right to create in the schema before it sees that the table exists.
    if (!isSqlite()) {
        if (!execQuery(QStringLiteral("SELECT to_regclass('s_meta.t_files') IS NOT NULL"), q))
            return false;
        if (q.next() && q.value(0).toBool())
            return true;
    }
    const QString sql = isSqlite()
        ? QStringLiteral("CREATE TABLE IF NOT EXISTS s_meta.t_files (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                         "file_name TEXT NOT NULL, data BLOB, file_size INTEGER, created TEXT, user_id INTEGER)")
        : QStringLiteral("CREATE TABLE IF NOT EXISTS s_meta.t_files (id BIGSERIAL PRIMARY KEY, "
                         "file_name TEXT NOT NULL, data BYTEA, file_size BIGINT, created TEXT, user_id BIGINT)");
    return execQuery(sql, q);
}

quint64 DBUtils::addFileToDB(const QString &path)
{
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    QFile file(p);
    if (!file.open(QIODevice::ReadOnly)) {
        if (logLevel > 0)
            qDebug() << logLinePrefix(1) << "DBUtils::Can't read file to store" << path << file.errorString();
        return 0;
    }
    const QByteArray data = file.readAll();
    if (!ensureFilesTable())
        return 0;
    QSqlQuery q;
    const QString returning = isSqlite() ? QString() : QStringLiteral(" RETURNING id");
    const bool ok = execQuery(QStringLiteral("INSERT INTO s_meta.t_files (file_name, data, file_size, created, user_id) "
                                             "VALUES (:name, :data, :size, :created, :user)") + returning,
                              {{QStringLiteral("name"), QFileInfo(p).fileName()},
                               {QStringLiteral("data"), data},
                               {QStringLiteral("size"), qint64(data.size())},
                               {QStringLiteral("created"), QDateTime::currentDateTime().toString(QStringLiteral("yyyy.MM.dd hh:mm:ss"))},
                               {QStringLiteral("user"), qint64(user.id)}},
                              q);
    if (!ok)
        return 0;
    if (isSqlite())
        return q.lastInsertId().toULongLong();
    return q.next() ? q.value(0).toULongLong() : 0;
}

QByteArray DBUtils::readFileFromDB(quint64 id, QString *fileName)
{
    QSqlQuery q;
    if (!execQuery(QStringLiteral("SELECT file_name, data FROM s_meta.t_files WHERE id = :id"),
                   {{QStringLiteral("id"), qint64(id)}}, q)
        || !q.next())
        return QByteArray();
    if (fileName)
        *fileName = q.value(0).toString();
    return q.value(1).toByteArray();
}

bool DBUtils::removeFileFromDB(quint64 id)
{
    QSqlQuery q;
    return id != 0
        && execQuery(QStringLiteral("DELETE FROM s_meta.t_files WHERE id = :id"), {{QStringLiteral("id"), qint64(id)}}, q);
}

// ---- transactions -----------------------------------------------------------------------

namespace {

// A savepoint's statement. SQLite keeps it prepared (a load writes thousands of rows, each in
// savepoints); PostgreSQL cannot prepare it. False with the reason in *error.
bool runSavepointStatement(DBUtils *db, const QString &statement, QString *error)
{
    if (!db->isSqlite()) {
        QSqlQuery q;
        const bool ok = db->execQuery(statement, q);
        if (!ok)
            *error = db->lastError();
        return ok;
    }
    PreparedStatements::RunResult run;
    const bool ok = PreparedStatements::execute(statement, {}, nullptr, &run);
    if (!ok) {
        logError("DBUtils::Query failed", statement, run.error);
        *error = run.error;
    }
    return ok;
}

} // namespace

bool DBUtils::startTransaction()
{
    ConnectionState &state = ConnectionState::instance();
    QString refusal;
    if (!state.beforeStatement(&refusal)) {
        error = refusal;
        logError("DBUtils::Can't begin transaction", QString(), refusal);
        return false;
    }
    if (isSqlite()) {
        // A write transaction starts as a writer: it waits for the other connections of the file
        // (other processes) as the busy timeout says. Begun as a reader, its first write would
        // fail at once wherever another connection wrote since its first read.
        PreparedStatements::RunResult run;
        if (!PreparedStatements::execute(QStringLiteral("BEGIN IMMEDIATE"), {}, nullptr, &run)) {
            error = run.error;
            logError("DBUtils::Can't begin transaction", QString(), run.error);
            return false;
        }
        state.transactionBegun();
        return true;
    }
    QSqlDatabase db = getDb();
    bool ok = db.transaction();
    QSqlError failure = db.lastError();
    // A session found gone as the transaction begins took nothing of it: it begins on the
    // connection opened again.
    if (!ok && state.sessionLost(failure.nativeErrorCode())) {
        if (!state.recover()) {
            error = ConnectionState::lostText(false);
            logError("DBUtils::Can't begin transaction", QString(), failure.text());
            return false;
        }
        db = getDb();
        ok = db.transaction();
        failure = db.lastError();
    }
    if (!ok) {
        logError("DBUtils::Can't begin transaction", QString(), failure.text());
        error = state.failureText(failure.text(), failure.nativeErrorCode());
        return false;
    }
    state.transactionBegun();
    return true;
}

bool DBUtils::beginTransaction()
{
    bool ok;
    if (depth == 0) {
        releasePending = 0;
        ok = startTransaction();
    } else {
        QString statement = QStringLiteral("SAVEPOINT vn_sp_%1").arg(depth);
        // The savepoint of this name that was let go last goes in the same round trip.
        const bool both = releasePending == depth;
        if (both)
            statement.prepend(QStringLiteral("RELEASE SAVEPOINT vn_sp_%1; ").arg(depth));
        releasePending = 0;
        ok = runSavepointStatement(this, statement, &error);
        // The driver reports the first statement's outcome; the session's state tells the second's.
        if (ok && both && !ConnectionState::postgresTransactionSound(getDb().driver())) {
            logError("DBUtils::Can't set a savepoint", statement, QString());
            ok = false;
        }
    }
    if (ok) {
        ++depth;
        heldRows.resize(depth);
        heldRows[depth - 1].clear();
    }
    return ok;
}

void DBUtils::endPartHolds(bool kept)
{
    QSet<QPair<quint64, quint64>> ended = heldRows.value(depth);
    heldRows.resize(depth);
    if (kept && depth > 0)
        heldRows[depth - 1].unite(ended);
}

void DBUtils::noteRowHeld(quint64 table, quint64 key)
{
    if (depth > 0 && heldRows.size() >= depth)
        heldRows[depth - 1].insert(qMakePair(table, key));
}

bool DBUtils::rowHeld(quint64 table, quint64 key) const
{
    const QPair<quint64, quint64> row(table, key);
    for (int level = 0; level < depth && level < heldRows.size(); ++level)
        if (heldRows.at(level).contains(row))
            return true;
    return false;
}

bool DBUtils::commitTransaction()
{
    if (depth <= 0) {
        logError("DBUtils::Commit without a transaction", QString(), QString());
        return false;
    }
    ConnectionState &state = ConnectionState::instance();
    --depth;
    // A session lost meanwhile took with it what the transaction wrote before: nothing of it
    // commits, and none of its parts.
    if (state.transactionLost()) {
        endPartHolds(false);
        if (depth == 0)
            releasePending = 0;
        error = ConnectionState::lostText(state.ensureOpen());
        logError("DBUtils::Can't commit transaction", QString(), QStringLiteral("the session was lost inside it"));
        if (depth == 0)
            state.transactionEnded();
        return false;
    }
    QSqlDatabase db = getDb();
    if (depth == 0) {
        endPartHolds(false);
        releasePending = 0;
        if (db.commit()) {
            state.transactionEnded();
            return true;
        }
        const QSqlError failure = db.lastError();
        logError("DBUtils::Can't commit transaction", QString(), failure.text());
        const bool lost = state.sessionLost(failure.nativeErrorCode());
        // Over either way: a session opened again carries nothing of it.
        state.transactionEnded();
        error = state.failureText(failure.text(), failure.nativeErrorCode());
        if (error.trimmed().isEmpty())
            error = QStringLiteral("Транзакция не завершена: изменения не сохранены.");
        if (!lost)
            db.rollback();
        return false;
    }
    // On PostgreSQL every statement is a round trip. A savepoint left unreleased changes
    // nothing for the statements that follow: it is released with the next savepoint of its
    // name, or with the enclosing savepoint or transaction, whichever comes first. Only a sound
    // transaction can be sure of that; an aborted one is told now that its part failed.
    // A part released hands its locks to the part around it.
    if (ConnectionState::postgresTransactionSound(db.driver())) {
        endPartHolds(true);
        releasePending = depth;
        return true;
    }
    releasePending = 0;
    if (runSavepointStatement(this, QStringLiteral("RELEASE SAVEPOINT vn_sp_%1").arg(depth), &error)) {
        endPartHolds(true);
        return true;
    }
    // A savepoint that cannot be released is undone (and ended), so the outer part stays
    // consistent; its locks go with it.
    endPartHolds(false);
    QString ignored;
    runSavepointStatement(this, QStringLiteral("ROLLBACK TO SAVEPOINT vn_sp_%1").arg(depth), &ignored);
    runSavepointStatement(this, QStringLiteral("RELEASE SAVEPOINT vn_sp_%1").arg(depth), &ignored);
    return false;
}

bool DBUtils::rollbackTransaction()
{
    if (depth <= 0) {
        logError("DBUtils::Rollback without a transaction", QString(), QString());
        return false;
    }
    ConnectionState &state = ConnectionState::instance();
    --depth;
    // Undoing to a savepoint lets go the locks taken since, as it undoes (and ends) every
    // savepoint after it.
    endPartHolds(false);
    releasePending = 0;
    // A transaction whose session was lost is undone already, with every part of it.
    if (state.transactionLost()) {
        if (depth == 0)
            state.transactionEnded();
        return true;
    }
    if (depth == 0) {
        QSqlDatabase db = getDb();
        const bool ok = db.rollback();
        const QSqlError failure = db.lastError();
        state.transactionEnded();
        if (ok)
            return true;
        logError("DBUtils::Can't roll back transaction", QString(), failure.text());
        // A session lost took the transaction with it: it is undone, and the connection opens again.
        if (state.sessionLost(failure.nativeErrorCode())) {
            error = state.failureText(failure.text(), failure.nativeErrorCode());
            return true;
        }
        error = failure.text();
        return false;
    }
    return runSavepointStatement(this, QStringLiteral("ROLLBACK TO SAVEPOINT vn_sp_%1").arg(depth), &error)
           && runSavepointStatement(this, QStringLiteral("RELEASE SAVEPOINT vn_sp_%1").arg(depth), &error);
}

bool DBUtils::haveTransaction() const { return depth > 0; }
int DBUtils::transactionDepth() const { return depth; }

// ---- users ------------------------------------------------------------------------------

bool DBUtils::connectUser(const UserInfo &info, const QString &organization, const QString &application)
{
    Q_UNUSED(organization)
    Q_UNUSED(application)
    UserInfo next = info;
    // The user whose password opened the database is the one connected, also where a database
    // of an earlier release lets another user share her login.
    const CheckedSqliteUser &checked = checkedSqliteUser();
    if (next.id == 0 && checked.id != 0 && !next.userName.isEmpty() && next.userName == checked.login)
        next.id = checked.id;
    bool found = next.id != 0;
    QString unread;
    if (!found && !next.userName.isEmpty()) {
        QSqlQuery q;
        if (!execQuery(QStringLiteral("SELECT \"Код\" FROM s_content.\"Пользователи\" WHERE \"Логин\" = :login ORDER BY \"Код\""),
                       {{QStringLiteral("login"), next.userName}}, q))
            unread = error;
        else if (q.next()) {
            next.id = q.value(0).toULongLong();
            found = true;
        }
        if (!found && logLevel > 0)
            qDebug() << logLinePrefix(1) << "DBUtils::User not found" << next.userName << unread;
    }
    const bool changed = next.id != user.id || next.userName != user.userName || next.login != user.login;
    user = next;
    if (logLevel > 2)
        qDebug() << logLinePrefix(3) << "DBUtils::Connected user" << user.userName << QString::number(user.id);
    if (changed)
        emit currentUserChanged(user);
    // What the look-up met, whatever those who heard of the change ran since.
    error = unread;
    return found;
}

void DBUtils::disconnectUser()
{
    const bool changed = user.id != 0 || !user.userName.isEmpty() || !user.login.isEmpty();
    user = UserInfo();
    if (changed)
        emit currentUserChanged(user);
}

DBUtils::UserInfo DBUtils::currentUser() const { return user; }

namespace {

QString sha1Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
}

// Exact and in constant time: a stored digest is lower-case hex, and any other spelling never
// matches.
bool sameDigest(const QString &computed, const QString &stored)
{
    const QByteArray expected = computed.toLatin1();
    const QByteArray given = stored.toUtf8();
    unsigned char diff = expected.size() == given.size() ? 0 : 1;
    for (int i = 0; i < expected.size(); ++i)
        diff |= static_cast<unsigned char>(expected.at(i) ^ (i < given.size() ? given.at(i) : 0));
    return diff == 0;
}

} // namespace

QString DBUtils::passwordDigest(const QString &salt, const QString &password)
{
    return sha1Hex((salt + password).toUtf8());
}

QString DBUtils::latin1PasswordDigest(const QString &salt, const QString &password)
{
    return sha1Hex((salt + password).toLatin1());
}

bool DBUtils::checkPassword(const QString &salt, const QString &password, const QString &digest)
{
    const QString text = salt + password;
    bool latin1 = true;
    bool ascii = true;
    for (const QChar c : text) {
        latin1 = latin1 && c.unicode() <= 0xff;
        ascii = ascii && c.unicode() < 0x80;
    }
    // The earlier digest turned every character outside Latin-1 into '?': a '?' typed in a
    // password may stand for any such letter of the password the digest was made for ("??????1"
    // for "пароль1"). Such a password is taken only by a digest that no Latin-1 conversion can
    // have made: the UTF-8 one of a text with a character beyond ASCII (UTF-8 writes those
    // characters without a '?' byte). In ASCII text both digests are the Latin-1 one.
    const bool questionMark = password.contains(QLatin1Char('?'));
    if (questionMark && ascii)
        return false;
    bool match = sameDigest(passwordDigest(salt, password), digest);
    // Digests stored before UTF-8 stay valid where the Latin-1 bytes were the password itself.
    // For ASCII both digests are the same; a character outside Latin-1 never takes this way.
    if (latin1 && !ascii && !questionMark)
        match = sameDigest(latin1PasswordDigest(salt, password), digest) || match;
    return match;
}

DBUtils::ReadStatement DBUtils::readStatement(const QString &sql, QString *statement)
{
    const RawSql::ReadCheck check = RawSql::checkStatement(sql, RawSql::Dialect::PostgreSql);
    if (statement)
        *statement = check.statement;
    switch (check.verdict) {
    case RawSql::Verdict::Read:
        return ReadStatement::Read;
    case RawSql::Verdict::Several:
    case RawSql::Verdict::Unfinished:
    case RawSql::Verdict::Syntax:
        return ReadStatement::Several;
    default:
        break;
    }
    return ReadStatement::NotARead;
}

#include "moc_dbutils.cpp"
