/*
 * Prepares a PostgreSQL database for the system in two phases. run() first checks the options,
 * password files and metadata and inspects the server through an administrator connection to the
 * postgres database, changing nothing; then it creates the database, builds its tables, adds demo
 * data or the first administrator, sets roles, rights and trigger guards in one transaction,
 * writes the ODBC data source and makes the SdRidRegister. Each step reports failure through
 * fail(), and the first one ends the chain. The inspection's plans (m_users, m_passwords,
 * m_logins, the database marks) steer the changing steps, which use dbUtils's connection to the
 * target database.
 */
#include "postgressetup.h"

#include "dbutils.h"
#include "demodataloader.h"
#include "lockholders.h"
#include "metaobject.h"
#include "objectdatahelper.h"
#include "objecthelper.h"
#include "recordaccesspolicy.h"
#include "rightschanges.h"
#include "schemabuilder.h"
#include "sdridregister.h"
#include "serverrolerights.h"
#include "storednames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>

#include <libpq-fe.h>

#include <algorithm>
#include <cerrno>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The administrator's connection to the server's postgres database: openServer opens it,
// serverQuery, createDatabase and planLogins read or act through it, and the destructor closes it.
const QString serverConnection = QStringLiteral("pgsetup-server");
// A short-lived administrator connection to the target database itself, made to look inside an
// existing database before anything changes; inspectDatabase and readDictionary remove it after
// each use, so the name can be added anew.
const QString lookConnection = QStringLiteral("pgsetup-look");
// Aliases under which the metadata knows the dictionary tables; readMetadata looks each one up and
// refuses to go on when one is missing.
const QString usersTable = QStringLiteral("Пользователи");
const QString rolesTable = QStringLiteral("Роли");
const QString userRolesTable = QStringLiteral("СоответствиеРолейИПользователей");
const QString optionsTable = QStringLiteral("options");
const QString savedQueriesTable = QStringLiteral("query");
// The option key whose value is the UUID of the dictionary's administrator role:
// makeFirstAdministrator takes the system's row (user 0), else the default, and the server
// function below looks at the user's own row before those two.
const QString adminRoleOption = QStringLiteral("УУИДРолиАдминистратора");
// The option key whose value is the path makeSdRidRegister reads.
const QString sdRidOption = QStringLiteral("ПутьКСдРид");
// The ODBC driver of the Debian package odbc-postgresql.
const QString odbcDriver = QStringLiteral("PostgreSQL Unicode");
// The schemas grantRights gives USAGE and sequence rights on; its catalogue query names the same
// two schemas in its own text, so a change here belongs there as well.
const QStringList schemas = {QStringLiteral("s_content"), QStringLiteral("s_meta")};
// The temporary files a user's session may write on the server (a sort or hash past its memory,
// the rows of a function), whatever her statements do: a raw read that makes endless rows stops
// there. Only a superuser may set it, for each user's role in the database.
const QString userTempFileLimit = QStringLiteral("2GB");
// How long a user's session may stand idle inside a transaction (it then ends, and its locks
// with it): the programs wait for a lock no longer than their LockTimeLimit (10 s by default)
// and then say who holds it, and whatever a session left open by hand holds goes within a
// minute. The programs' own transactions never wait for the user.
const QString userIdleInTransactionLimit = QStringLiteral("1min");
// How long a session may stand idle outside a transaction (servers from version 14): what a
// session holds beyond its transactions (the lock of loads, say) goes with a psql left open. The
// programs' own sessions stay (they turn it off for themselves).
const QString userIdleSessionLimit = QStringLiteral("30min");
// What the comments on the database and on its group roles say: the marks by which the command
// knows what it made.
const QString databaseMark = QStringLiteral("Vespera KRT: база данных системы");
// The guards' refusal of a role that is no user's of the dictionary; %s is the role.
const QString noUserOfTheDictionary = QStringLiteral(
    "Роль сервера «%s» не принадлежит ни одному пользователю справочника пользователей, и база данных не знает, чьи "
    "это параметры и сохраненные запросы: в режиме входа «app» все клиенты работают под одной такой ролью. Свои "
    "параметры и сохраненные запросы пользователь сохраняет, войдя в режиме «db» под своим логином.");
// %1 is the database name. databasesServed fills it with an empty text to get the common prefix
// and reads what follows as the database: with prefix P, a comment P + "krt" gives "krt".
const QString usersGroupMark = QStringLiteral("Vespera KRT: роли пользователей базы данных %1");
const QString administratorsGroupMark = QStringLiteral("Vespera KRT: роли администраторов базы данных %1");
// Tables of an earlier version of the command, which marked nothing: a database that holds
// them was made by it.
const QStringList earlierTables = {QStringLiteral("s_content.vn_rights_changes"), QStringLiteral("s_meta.t_options")};

// A role's password as the server keeps it (SCRAM-SHA-256), made on this side as psql's
// \password does: the password itself never reaches the server's statement text or its log.
QString passwordVerifier(const QSqlDatabase &db, const QString &role, const QString &password)
{
    // The QPSQL driver exposes its libpq connection as a QVariant whose type name is "PGconn*";
    // with any other driver, or no handle, the result is empty and makeRoles refuses to set the
    // password.
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "PGconn*") != 0)
        return QString();
    PGconn *connection = *static_cast<PGconn *const *>(handle.constData());
    // libpq computes the SCRAM-SHA-256 verifier from the password and the role name; it returns
    // null when it cannot, which also gives an empty result.
    char *made = PQencryptPasswordConn(connection, password.toUtf8().constData(), role.toUtf8().constData(),
                                       "scram-sha-256");
    if (!made)
        return QString();
    // The text belongs to libpq, so it is copied first and then freed with PQfreemem, not with
    // free or delete.
    const QString verifier = QString::fromLatin1(made);
    PQfreemem(made);
    // What goes between the quotes of the statement: base64, "$", ":" and the name of the method.
    static const QRegularExpression shape(QStringLiteral("^SCRAM-SHA-256\\$[0-9]+:[A-Za-z0-9+/=]+\\$[A-Za-z0-9+/=]+:[A-Za-z0-9+/=]+$"));
    // The verifier goes between single quotes of a CREATE or ALTER ROLE statement, so only text of
    // the expected shape, which holds no quote, is returned; anything else gives an empty result.
    return shape.match(verifier).hasMatch() ? verifier : QString();
}

// A line is a section header when, blanks trimmed, it starts with "[" and ends with "]"; the name
// is what lies between, trimmed: "  [ krt ] " gives "krt", while "[a]b" is no header.
bool isSectionHeader(const QString &line, QString *name)
{
    const QString t = line.trimmed();
    if (!t.startsWith(QLatin1Char('[')) || !t.endsWith(QLatin1Char(']')))
        return false;
    *name = t.mid(1, t.size() - 2).trimmed();
    return true;
}

// A text as an SQL string literal (standard_conforming_strings is on).
QString literal(const QString &text)
{
    // Each quote is doubled: it's becomes 'it''s'. Backslashes stay as they are, which holds only
    // because standard_conforming_strings is on.
    return QLatin1Char('\'') + QString(text).replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
}

// A field's stored name, quoted; empty when the table or the field is missing.
QString column(const MetaObject *table, const QString &alias)
{
    // An empty result stands for "missing"; readMetadata and readDictionary test for it rather
    // than for null.
    const MetaField *f = table ? table->field(alias) : nullptr;
    return f ? StoredNames::quoted(f->storedName) : QString();
}

QString keyColumn(const MetaObject *table)
{
    // The key field is looked up by the alias the table names as its key, so a table whose key
    // alias has no field gives an empty text too.
    return table ? column(table, table->keyField()) : QString();
}

QString tableName(const MetaObject *table)
{
    // Precondition: table is not null; callers pass tables readMetadata has already found.
    return StoredNames::qualified(table->schema, table->storedName);
}

QString groupMark(const QString &role, const QString &database)
{
    // Any role other than the database's users' group gets the administrators' mark, so only the
    // two group names should reach it.
    return (role == PostgresSetup::usersRole(database) ? usersGroupMark : administratorsGroupMark).arg(database);
}

// Whether the file is one only its owner, this account, may read; the reason when not.
bool isOwnerOnly(const QString &path, const QString &what, QString *error)
{
    // stat follows symbolic links, so the checks below apply to the file a link points at.
    struct stat st;
    // The errno cases separate a missing file (or a path through something that is no folder), a
    // folder the account may not enter, and anything else, which is named by its number.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        *error = errno == ENOENT || errno == ENOTDIR
                     ? QStringLiteral("%1 %2 не найден").arg(what, path)
                     : errno == EACCES ? QStringLiteral("%1 %2 недоступен: нет прав на папку, где он лежит").arg(what, path)
                                       : QStringLiteral("%1 %2 недоступен (ошибка %3)").arg(what, path).arg(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        *error = QStringLiteral("%1 %2 — не обычный файл").arg(what, path);
        return false;
    }
    // The owner must be the account the process runs as, its real user id.
    if (st.st_uid != ::getuid()) {
        *error = QStringLiteral("%1 %2 принадлежит другой учётной записи: нужен файл той, что запускает команду")
                     .arg(what, path);
        return false;
    }
    // Any permission bit for group or others refuses the file: mode 0640 has 040 set and is
    // refused, 0600 passes.
    if ((st.st_mode & 077) != 0) {
        *error = QStringLiteral("%1 %2 доступен не только владельцу; выполните: chmod 600 %2").arg(what, path);
        return false;
    }
    return true;
}

bool readAll(const QString &path, const QString &what, QByteArray *bytes, QString *error)
{
    // Checked before opening; a file that passes may still fail to open, which gets its own
    // message.
    if (!isOwnerOnly(path, what, error))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1 %2 не прочитан: нет прав на чтение").arg(what, path);
        return false;
    }
    *bytes = file.readAll();
    return true;
}

} // namespace

PostgresSetup::PostgresSetup(const Options &options, QTextStream &out)
    : m_options(options), m_out(out)
{
}

PostgresSetup::~PostgresSetup()
{
    // Both named connections are closed and removed if they were ever added; database(name, false)
    // takes the handle without opening a closed one.
    for (const QString &name : {serverConnection, lookConnection}) {
        if (!QSqlDatabase::contains(name))
            continue;
        QSqlDatabase::database(name, false).close();
        QSqlDatabase::removeDatabase(name);
    }
}

QString PostgresSetup::usersRole(const QString &database)
{
    // "krt" gives "krt_users"; groupMark compares with this name to choose the users' mark.
    return database + QStringLiteral("_users");
}

QString PostgresSetup::administratorsRole(const QString &database)
{
    // "krt" gives "krt_administrators".
    return database + QStringLiteral("_administrators");
}

bool PostgresSetup::isUsableDatabaseName(const QString &name)
{
    // One to 32 characters: the first a Latin letter, digit or "_", the rest may also be "." or
    // "-". "krt-2" passes; "-krt", "крт" and a 33-character name do not.
    static const QRegularExpression shape(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9_.-]{0,31}$"));
    return shape.match(name).hasMatch();
}

QString PostgresSetup::roleNameProblem(const QString &login)
{
    // Bytes, not characters, are counted: a Cyrillic letter takes two bytes in UTF-8, so a login
    // of Cyrillic letters reaches the limit at half as many letters as a Latin one.
    const int bytes = login.toUtf8().size();
    if (bytes > StoredNames::maxBytes)
        return QStringLiteral("длиннее %1 байт (%2 байт): сервер хранит имя роли не длиннее %1 байт и обрезал бы его, "
                              "так что логины, одинаковые в первых %1 байтах, получили бы одну роль")
            .arg(StoredNames::maxBytes).arg(bytes);
    if (login.startsWith(QLatin1String("pg_")) || login == QLatin1String("public") || login == QLatin1String("none"))
        return QStringLiteral("такое имя роли сервер оставляет себе");
    if (login.contains(QChar(0)))
        return QStringLiteral("содержит нулевой символ");
    return QString();
}

bool PostgresSetup::readOwnerOnlyFile(const QString &path, const QString &what, QString *text, QString *error)
{
    QByteArray bytes;
    if (!readAll(path, what, &bytes, error))
        return false;
    // Only the first line counts; with no newline the whole content is that line. Carriage returns
    // at its end are stripped, so "secret\r\n" gives "secret", while blanks are kept as part of
    // the password.
    QByteArray line = bytes.left(bytes.indexOf('\n') < 0 ? bytes.size() : bytes.indexOf('\n'));
    while (line.endsWith('\r'))
        line.chop(1);
    // An empty first line fails even when later lines hold text.
    if (line.isEmpty()) {
        *error = QStringLiteral("%1 %2 пуст: в первой строке нужен пароль").arg(what, path);
        return false;
    }
    *text = QString::fromUtf8(line);
    return true;
}

bool PostgresSetup::readPasswords(const QString &path, QMap<QString, QString> *passwords, QString *error)
{
    QByteArray bytes;
    if (!readAll(path, QStringLiteral("Файл паролей"), &bytes, error))
        return false;
    // Split on "\n" only; trimmed() also removes a "\r" at a line's end. Line numbers in messages
    // count from 1, blank and "#" lines included.
    const QList<QByteArray> lines = bytes.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = QString::fromUtf8(lines.at(i)).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        // The login is everything before the first blank, the password the rest, trimmed at its
        // ends: "user1  two words " gives login "user1" and password "two words"; "user1" alone is
        // refused.
        const int blank = line.indexOf(QRegularExpression(QStringLiteral("\\s")));
        const QString password = blank < 0 ? QString() : line.mid(blank + 1).trimmed();
        if (password.isEmpty()) {
            *error = QStringLiteral("Файл паролей %1, строка %2: нужны имя пользователя и пароль через пробел")
                         .arg(path).arg(i + 1);
            return false;
        }
        // A login given on two lines keeps the password of the later line, as QMap::insert
        // replaces.
        passwords->insert(line.left(blank), password);
    }
    return true;
}

QString PostgresSetup::withDataSource(const QString &ini, const QString &name, const QString &host, int port)
{
    // The section the database gets; Servername and Port come from the options, and the source and
    // the database share the database's name.
    const QStringList section = {QLatin1Char('[') + name + QLatin1Char(']'),
                                 QStringLiteral("Description=Vespera KRT"),
                                 QStringLiteral("Driver=") + odbcDriver,
                                 QStringLiteral("Servername=") + host,
                                 QStringLiteral("Port=%1").arg(port),
                                 QStringLiteral("Database=") + name};
    // A text ending in "\n" splits with an empty last item; dropping it keeps the join below from
    // doubling the final newline.
    QStringList lines = ini.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    QStringList result;
    bool placed = false;
    bool skipping = false;
    // Every section whose name equals the database's exactly is dropped with all its lines up to
    // the next header; the new section takes the place of the first one, followed by a blank line,
    // and lines before any header stay. For krt, "[a]\nx=1\n[krt]\nPort=1\n" keeps [a] and x=1 and
    // puts the new [krt] section where the old one stood.
    for (const QString &line : qAsConst(lines)) {
        QString header;
        if (isSectionHeader(line, &header)) {
            skipping = header == name;
            if (skipping && !placed) {
                result << section << QString();
                placed = true;
            }
        }
        if (!skipping)
            result << line;
    }
    // A blank line left at the end of a replaced section goes with it.
    while (!result.isEmpty() && result.last().trimmed().isEmpty())
        result.removeLast();
    // With no such section the new one is appended, after one blank line unless the text was
    // empty; the result always ends in a single newline.
    if (!placed) {
        if (!result.isEmpty())
            result << QString();
        result << section;
    }
    return result.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QString PostgresSetup::caseTwinSection(const QString &ini, const QString &name)
{
    // Only a header that differs from the name in letter case alone counts: for "krt", "[KRT]"
    // gives "KRT", while "[krt]" itself is no twin, being the section withDataSource replaces.
    for (const QString &line : ini.split(QLatin1Char('\n'))) {
        QString header;
        if (isSectionHeader(line, &header) && header != name && header.compare(name, Qt::CaseInsensitive) == 0)
            return header;
    }
    return QString();
}

QString PostgresSetup::userOdbcIni()
{
    // As unixODBC finds the user's data sources (odbcinst -j names the same file).
    const QString named = qEnvironmentVariable("ODBCINI");
    if (!named.isEmpty())
        return named;
    // The home folder comes from the account database, not from $HOME; QDir::homePath is used only
    // when the account has no entry. writeDataSource tells when the two differ.
    const struct passwd *entry = ::getpwuid(::getuid());
    const QString home = entry && entry->pw_dir ? QFile::decodeName(entry->pw_dir) : QDir::homePath();
    return home + QStringLiteral("/.odbc.ini");
}

// Keeps only the latest message and returns false, so a step can end with "return fail(...)"; run
// clears the message at its start.
bool PostgresSetup::fail(const QString &message)
{
    m_error = message;
    return false;
}

// Runs on dbUtils's connection to the target database, and so inside whatever transaction that
// connection has open, as in grantAndGuard.
bool PostgresSetup::exec(const QString &sql)
{
    QSqlQuery q(dbUtils->getDb());
    if (q.exec(sql))
        return true;
    // When the error code says a lock was not available, LockHolders' text naming its holders
    // replaces the driver's message, unless it comes back empty.
    const QString held = LockHolders::isLockNotAvailable(q.lastError().nativeErrorCode())
                             ? LockHolders::waitRefusal(dbUtils->getDb(), q.lastError().text(), sql)
                             : QString();
    return fail(QStringLiteral("Команда сервера не выполнена: %1").arg(held.isEmpty() ? q.lastError().text() : held));
}

// Runs on the administrator's connection to postgres, binding positional values in order. Rows are
// appended with every column of each row as a QVariant; callers pass an empty list.
bool PostgresSetup::serverQuery(const QString &sql, const QVariantList &binds, QList<QVariantList> *rows)
{
    QSqlQuery q(QSqlDatabase::database(serverConnection, false));
    const bool prepared = q.prepare(sql);
    for (const QVariant &v : binds)
        q.addBindValue(v);
    if (!prepared || !q.exec())
        return fail(QStringLiteral("Сведения сервера не прочитаны: %1").arg(q.lastError().text()));
    while (q.next()) {
        QVariantList row;
        for (int i = 0; i < q.record().count(); ++i)
            row << q.value(i);
        rows->append(row);
    }
    return true;
}

bool PostgresSetup::run()
{
    m_error.clear();
    // The host may not be empty nor hold blanks, square brackets, "=" or ";": "db.local" passes,
    // "db host" is refused. It is later written into the data source's Servername line as it
    // stands.
    if (m_options.host.isEmpty() || m_options.host.contains(QRegularExpression(QStringLiteral("[\\s\\[\\]=;]"))))
        return fail(QStringLiteral("Не задан или непригоден адрес сервера (--host)"));
    // A port main could not read arrives as 0 and is refused here.
    if (m_options.port <= 0 || m_options.port > 65535)
        return fail(QStringLiteral("Непригоден порт сервера (--port)"));
    if (m_options.admin.isEmpty())
        return fail(QStringLiteral("Не задана роль администратора сервера (--admin)"));
    if (!isUsableDatabaseName(m_options.database))
        return fail(QStringLiteral("Имя базы данных (--database) должно состоять из латинских букв, цифр, «_», «-» и «.» "
                                   "и быть не длиннее 32 знаков: под этим именем печать находит источник данных ODBC, "
                                   "а другого имени источника драйвер ODBC не найдёт: «%1»").arg(m_options.database));
    // The password files are read before any connection, since the admin's password is handed to
    // dbUtils just below.
    if (!readInputs())
        return false;
    // The server's notices ("already exists, skipping") are no news to whoever runs this again.
    const QByteArray serverOptions = qgetenv("PGOPTIONS");
    // Appended so that options already in PGOPTIONS stay: "-c a=b" becomes "-c a=b -c
    // client_min_messages=warning". libpq reads the variable when a connection is made, so it is
    // set before the connections below.
    qputenv("PGOPTIONS", serverOptions + (serverOptions.isEmpty() ? "" : " ") + "-c client_min_messages=warning");
    // dbUtils's connection points at the target database with the admin's password; every changing
    // step after createDatabase works through it.
    dbUtils->setDbDriver(QStringLiteral("QPSQL"));
    dbUtils->setDbHost(m_options.host);
    dbUtils->setDbPort(m_options.port);
    dbUtils->setDbDatabaseName(m_options.database);
    dbUtils->setDbPassword(m_adminPassword);
    // The metadata must be loaded before readMetadata resolves the dictionary tables in it.
    if (!objectHelper->init())
        return fail(QStringLiteral("Метаданные не загружены: %1").arg(objectHelper->errorString()));
    if (!readMetadata())
        return false;

    // Everything is looked at before the first change: a refusal leaves the server as it was.
    QString dataSources;
    // Order matters: inspectGroup reads what inspectDatabase found (whether the database exists
    // and is marked), and planLogins walks the users plannedUsers gathered.
    if (!readDataSources(&dataSources) || !openServer() || !inspectDatabase() || !inspectGroup(usersRole(m_options.database))
        || !inspectGroup(administratorsRole(m_options.database)) || !plannedUsers() || !planLogins())
        return false;

    // createDatabase precedes buildSchema, which needs the database; grantAndGuard follows the
    // tables and the first administrator, as it grants on those tables and guards them. The first
    // false leaves every later step undone.
    return createDatabase() && buildSchema() && loadDemoData()
           && (!m_makeFirstAdmin || makeFirstAdministrator()) && grantAndGuard() && writeDataSource()
           && makeSdRidRegister();
}

bool PostgresSetup::readInputs()
{
    QString error;
    // Without a file the admin's password stays empty.
    if (!m_options.adminPasswordFile.isEmpty()
        && !readOwnerOnlyFile(m_options.adminPasswordFile, QStringLiteral("Файл пароля администратора сервера"),
                              &m_adminPassword, &error))
        return fail(error);
    if (!m_options.passwordsFile.isEmpty() && !readPasswords(m_options.passwordsFile, &m_passwords, &error))
        return fail(error);
    // Either both are given or neither, so one without the other is refused.
    if (m_options.firstAdmin.isEmpty() != m_options.firstAdminPasswordFile.isEmpty())
        return fail(QStringLiteral("Первый администратор задаётся вместе с файлом его пароля: --first-admin ЛОГИН "
                                   "--first-admin-password-file ФАЙЛ"));
    if (!m_options.firstAdmin.isEmpty()
        && !readOwnerOnlyFile(m_options.firstAdminPasswordFile, QStringLiteral("Файл пароля первого администратора"),
                              &m_firstAdminPassword, &error))
        return fail(error);
    return true;
}

bool PostgresSetup::readMetadata()
{
    Dictionary &d = m_dictionary;
    d.users = objectHelper->metaObjectByAlias(usersTable);
    d.roles = objectHelper->metaObjectByAlias(rolesTable);
    d.userRoles = objectHelper->metaObjectByAlias(userRolesTable);
    d.options = objectHelper->metaObjectByAlias(optionsTable);
    d.savedQueries = objectHelper->metaObjectByAlias(savedQueriesTable);
    // Any of the five missing ends the run before the server is touched.
    if (!d.users || !d.roles || !d.userRoles || !d.options || !d.savedQueries)
        return fail(QStringLiteral("В метаданных нет таблиц пользователей, ролей, настроек и сохраненных запросов"));
    // The fields the first administrator is made by and the server knows administrators by.
    const QStringList needed = {keyColumn(d.users), column(d.users, QStringLiteral("Логин")), keyColumn(d.roles),
                                column(d.roles, QStringLiteral("УУИД")), keyColumn(d.userRoles),
                                column(d.userRoles, QStringLiteral("Пользователь")),
                                column(d.userRoles, QStringLiteral("Роль")), keyColumn(d.options),
                                column(d.options, QStringLiteral("Пользователь")), column(d.options, QStringLiteral("Ключ")),
                                column(d.options, QStringLiteral("Значение")), keyColumn(d.savedQueries),
                                column(d.savedQueries, QStringLiteral("Автор"))};
    // column() and keyColumn() give an empty text for a missing field, so one empty entry in the
    // list means one of these fields is absent.
    if (needed.contains(QString()))
        return fail(QStringLiteral("В метаданных нет полей пользователей, ролей и настроек, по которым сервер узнаёт "
                                   "администраторов"));
    return true;
}

QSqlDatabase PostgresSetup::connectAsAdmin(const QString &connection, const QString &database) const
{
    // addDatabase replaces a connection of the same name; lookConnection is removed after each
    // use. The connection is returned whether it opened or not: callers check isOpen and read its
    // lastError.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection);
    db.setHostName(m_options.host);
    db.setPort(m_options.port);
    db.setDatabaseName(database);
    db.setUserName(m_options.admin);
    db.setPassword(m_adminPassword);
    // With the programs' session settings: a lock another session holds is waited for no longer
    // than theirs, and then named.
    DBUtils::openPostgres(db, dbUtils->getLockTimeLimit());
    return db;
}

bool PostgresSetup::openServer()
{
    // The postgres database is used, not the target, as the target may not exist yet.
    const QSqlDatabase server = connectAsAdmin(serverConnection, QStringLiteral("postgres"));
    if (!server.isOpen())
        return fail(QStringLiteral("Не удалось подключиться к серверу: %1").arg(server.lastError().text()));
    return true;
}

bool PostgresSetup::inspectDatabase()
{
    QList<QVariantList> rows;
    // A row exists only when the database does; its comment, NULL when there is none, becomes an
    // empty text, so such a database counts as not marked.
    if (!serverQuery(QStringLiteral("SELECT shobj_description(oid, 'pg_database') FROM pg_database WHERE datname = ?"),
                     {m_options.database}, &rows))
        return false;
    m_databaseExists = !rows.isEmpty();
    if (!m_databaseExists) {
        // The driver manager finds a data source by its name without regard to case: a second
        // database named so would take the first one's source, and the first one's prints would
        // read the second.
        QList<QVariantList> twins;
        // Asked only when no database has exactly this name, so any row is a twin: with "KRT" on
        // the server, "krt" is refused. The names compared here are ASCII, as isUsableDatabaseName
        // requires.
        if (!serverQuery(QStringLiteral("SELECT datname FROM pg_database WHERE upper(datname::text COLLATE \"C\") = "
                                        "upper(?::text COLLATE \"C\") ORDER BY 1"),
                         {m_options.database}, &twins))
            return false;
        if (!twins.isEmpty())
            return fail(QStringLiteral("На сервере уже есть база данных «%1», имя которой отличается от «%2» только "
                                       "заглавными и строчными буквами: источники данных ODBC, по которым печать находит "
                                       "базу данных, сравниваются без учёта регистра, и печать одной из них "
                                       "подключалась бы к другой. Ничего не изменено. Выберите другое имя базы данных "
                                       "(--database).").arg(twins.first().value(0).toString(), m_options.database));
        return true;
    }
    // Marked only when the comment equals databaseMark exactly.
    m_databaseMarked = rows.first().value(0).toString() == databaseMark;
    if (m_databaseMarked)
        return true;
    // A database an earlier version of the command made holds the system's tables; any other is
    // another application's.
    bool earlier = false;
    {
        QSqlDatabase look = connectAsAdmin(lookConnection, m_options.database);
        if (look.isOpen()) {
            QSqlQuery q(look);
            QStringList found;
            for (const QString &table : earlierTables)
                found << QStringLiteral("to_regclass(%1) IS NOT NULL").arg(literal(table));
            // Both earlier tables must exist; to_regclass gives NULL for a missing one instead of
            // an error. A database that cannot be opened counts as not made earlier and is
            // refused.
            earlier = q.exec(QStringLiteral("SELECT ") + found.join(QStringLiteral(" AND "))) && q.next() && q.value(0).toBool();
        }
        look.close();
    }
    QSqlDatabase::removeDatabase(lookConnection);
    if (earlier)
        return true;
    return fail(QStringLiteral("База данных «%1» уже есть на сервере, и сделала её не эта команда: в ней нет таблиц "
                               "системы. Она и её роли не изменены. Выберите другое имя базы данных (--database).")
                    .arg(m_options.database));
}

bool PostgresSetup::inspectGroup(const QString &role)
{
    QList<QVariantList> rows;
    // The first column is true when the role has any server attribute or may log in, the second is
    // its comment, the third the roles it belongs to, comma-separated, or NULL when none.
    if (!serverQuery(QStringLiteral(
                         "SELECT r.rolsuper OR r.rolcreatedb OR r.rolcreaterole OR r.rolreplication OR r.rolbypassrls "
                         "OR r.rolcanlogin, shobj_description(r.oid, 'pg_authid'), "
                         "(SELECT string_agg(g.rolname, ', ' ORDER BY g.rolname) FROM pg_auth_members m "
                         "JOIN pg_roles g ON g.oid = m.roleid WHERE m.member = r.oid) "
                         "FROM pg_roles r WHERE r.rolname = ?"),
                     {role}, &rows))
        return false;
    // A missing group passes: makeGroups creates it.
    if (rows.isEmpty())
        return true;
    const QVariantList &row = rows.first();
    const bool marked = row.value(1).toString() == groupMark(role, m_options.database);
    // The users' group of a database an earlier version made carries no mark yet.
    const bool earlier = row.value(1).isNull() && role == usersRole(m_options.database) && m_databaseExists
                         && !m_databaseMarked;
    if (!marked && !earlier)
        return fail(QStringLiteral("Роль сервера «%1» уже есть, и сделала её не эта команда: ни она, ни её члены и права "
                                   "не изменены. Выберите другое имя базы данных (--database) или, если та роль не "
                                   "нужна, удалите её (DROP ROLE).").arg(role));
    // Even a group this command made is refused once it has gained server attributes or
    // memberships, and nothing is changed.
    if (row.value(0).toBool() || !row.value(2).toString().isEmpty())
        return fail(QStringLiteral("Роль сервера «%1» получила права на сервере%2: пользователям системы они не "
                                   "выдаются, и ничего не изменено. Отзовите их (ALTER ROLE, REVOKE … FROM \"%1\") и "
                                   "запустите команду снова.")
                        .arg(role, row.value(2).toString().isEmpty()
                                       ? QString()
                                       : QStringLiteral(" или входит в роли %1").arg(row.value(2).toString())));
    return true;
}

bool PostgresSetup::readDictionary(QList<User> *users, bool *tableFound)
{
    *tableFound = false;
    const MetaObject *table = m_dictionary.users;
    const QString login = column(table, QStringLiteral("Логин"));
    const QString salt = column(table, QStringLiteral("Соль"));
    const QString digest = column(table, QStringLiteral("Пароль"));
    // Salt and digest are needed besides the login, which readMetadata already required.
    if (salt.isEmpty() || digest.isEmpty())
        return fail(QStringLiteral("В метаданных нет таблицы «%1» с логином, солью и паролем").arg(usersTable));
    bool ok = true;
    {
        QSqlDatabase look = connectAsAdmin(lookConnection, m_options.database);
        QSqlQuery q(look);
        const QString name = tableName(table);
        // ok turns false through fail at the first problem and every later step checks it, so the
        // connection is still closed and removed at the end.
        if (!look.isOpen()) {
            ok = fail(QStringLiteral("Не удалось подключиться к базе данных: %1").arg(look.lastError().text()));
        } else if (!q.exec(QStringLiteral("SELECT to_regclass(%1) IS NOT NULL").arg(literal(name))) || !q.next()) {
            ok = fail(QStringLiteral("Справочник пользователей не прочитан: %1").arg(q.lastError().text()));
        } else if (q.value(0).toBool()) {
            *tableFound = true;
            // Rows come ordered by login, so users sharing a login are next to each other.
            if (!q.exec(QStringLiteral("SELECT %1, %2, %3 FROM %4 ORDER BY 1").arg(login, salt, digest, name)))
                ok = fail(QStringLiteral("Справочник пользователей не прочитан: %1").arg(q.lastError().text()));
            while (ok && q.next())
                users->append(User{q.value(0).toString(), q.value(1).toString(), q.value(2).toString()});
            // The roles an earlier run made users of this database.
            bool recorded = false;
            // vn_server_roles exists only once a run of this command has recorded a role; without
            // it m_madeUsers stays empty.
            if (ok && q.exec(QStringLiteral("SELECT to_regclass(%1) IS NOT NULL").arg(literal(serverRolesTable())))
                && q.next())
                recorded = q.value(0).toBool();
            else if (ok)
                ok = fail(QStringLiteral("Справочник пользователей не прочитан: %1").arg(q.lastError().text()));
            if (recorded && !q.exec(QStringLiteral("SELECT login FROM %1").arg(serverRolesTable())))
                ok = fail(QStringLiteral("Справочник пользователей не прочитан: %1").arg(q.lastError().text()));
            while (recorded && ok && q.next())
                m_madeUsers.insert(q.value(0).toString());
        }
        look.close();
    }
    QSqlDatabase::removeDatabase(lookConnection);
    return ok;
}

bool PostgresSetup::readDemoUsers(QList<User> *users)
{
    // The demo file is JSON with a "tables" array; only entries whose "object" is the users table
    // give users, their login, salt and password read by the fields' aliases. Text that does not
    // parse yields an empty array, hence no users.
    QFile file(DemoDataLoader::defaultFile());
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("Файл демонстрационных данных %1 не прочитан").arg(file.fileName()));
    const QJsonArray tables = QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("tables")).toArray();
    for (const QJsonValue &t : tables) {
        if (t.toObject().value(QStringLiteral("object")).toString() != usersTable)
            continue;
        for (const QJsonValue &r : t.toObject().value(QStringLiteral("rows")).toArray()) {
            const QJsonObject row = r.toObject();
            users->append(User{row.value(QStringLiteral("Логин")).toString(), row.value(QStringLiteral("Соль")).toString(),
                               row.value(QStringLiteral("Пароль")).toString()});
        }
    }
    return true;
}

bool PostgresSetup::plannedUsers()
{
    bool tableFound = false;
    // A database that does not exist yet has no dictionary to read.
    if (m_databaseExists && !readDictionary(&m_users, &tableFound))
        return false;
    // Demo data is planned only for an empty dictionary, so its users are the ones checked and
    // given roles below; a dictionary with users keeps them, and loadDemoData says so.
    m_loadDemo = m_options.demo && m_users.isEmpty();
    if (m_loadDemo && !readDemoUsers(&m_users))
        return false;
    const QString first = m_options.firstAdmin;
    if (first.isEmpty()) {
        if (m_users.isEmpty())
            return fail(QStringLiteral("В справочнике пользователей не будет ни одного пользователя, и войти в систему "
                                       "будет некому. Задайте первого администратора: --first-admin ЛОГИН "
                                       "--first-admin-password-file ФАЙЛ (или загрузите демонстрационные данные: --demo)."));
        return true;
    }
    // A login with blanks could never be matched in the password file, whose lines are split at
    // the first blank.
    if (first.trimmed() != first || first.contains(QRegularExpression(QStringLiteral("\\s"))))
        return fail(QStringLiteral("Логин первого администратора не может содержать пробелы: «%1»").arg(first));
    if (m_users.isEmpty()) {
        // A salt of 16 hexadecimal digits, as the dictionary keeps them.
        const QString salt = QStringLiteral("%1").arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
        m_users.append(User{first, salt, DBUtils::passwordDigest(salt, m_firstAdminPassword)});
        // Only here is a first administrator planned; the dictionary then holds just this user,
        // whom makeFirstAdministrator reads as m_users.first().
        m_makeFirstAdmin = true;
    } else if (std::none_of(m_users.cbegin(), m_users.cend(), [&first](const User &u) { return u.login == first; })) {
        return fail(QStringLiteral("В справочнике пользователей уже есть пользователи, а «%1» среди них нет: первого "
                                   "администратора команда делает только в пустом справочнике. Добавьте пользователя в "
                                   "справочнике «Пользователи» или не задавайте --first-admin.").arg(first));
    }
    if (m_passwords.contains(first) && m_passwords.value(first) != m_firstAdminPassword)
        return fail(QStringLiteral("Пароль «%1» в файле паролей не тот, что в файле пароля первого администратора").arg(first));
    // The first administrator's password becomes the password of that login's role, as if it stood
    // in the password file.
    m_passwords.insert(first, m_firstAdminPassword);
    return true;
}

// Lists the other databases of this system whose users' group the role is in, judged by each
// group's comment; this database itself is left out. A role in the groups marked for "old" and
// "krt", asked during a run for krt, gives "old".
QStringList PostgresSetup::databasesServed(const QString &role)
{
    QList<QVariantList> rows;
    QStringList databases;
    if (!serverQuery(QStringLiteral("SELECT shobj_description(g.oid, 'pg_authid') FROM pg_auth_members m "
                                    "JOIN pg_roles g ON g.oid = m.roleid JOIN pg_roles u ON u.oid = m.member "
                                    "WHERE u.rolname = ? ORDER BY 1"),
                     {role}, &rows))
        return databases;
    const QString prefix = usersGroupMark.arg(QString());
    for (const QVariantList &row : qAsConst(rows)) {
        const QString mark = row.value(0).toString();
        if (mark.startsWith(prefix) && mark.mid(prefix.size()) != m_options.database)
            databases << mark.mid(prefix.size());
    }
    return databases;
}

// Builds one LoginPlan for each distinct, non-empty dictionary login and gathers every refusal
// before failing, so they are all told at once; nothing on the server changes here.
bool PostgresSetup::planLogins()
{
    QStringList problems;
    QStringList foreign;
    QSet<QString> seen;
    QSet<QString> existingRoles;
    for (const User &user : qAsConst(m_users)) {
        // A login that appears in several dictionary rows is planned once.
        if (user.login.isEmpty() || seen.contains(user.login))
            continue;
        seen.insert(user.login);
        LoginPlan plan;
        plan.login = user.login;
        plan.password = m_passwords.value(user.login);
        const QString problem = roleNameProblem(user.login);
        // A login that cannot be a role name is refused only when a password would make a role for
        // it; without one it is planned as RoleWork::None and makeRoles reports it.
        if (!problem.isEmpty()) {
            if (!plan.password.isEmpty())
                problems << QStringLiteral("Логин «%1» %2.").arg(user.login, problem);
            else
                m_logins << plan;
            continue;
        }
        // A role with another password than the dictionary's would let the same person in with
        // two passwords, one for each login mode. A login an earlier release let two users hold
        // (the run names them) keeps the role of the one whose password it is.
        const auto itsPassword = [&](const User &u) {
            // Any dictionary row with this login whose salt and digest accept the password will
            // do, so a login several rows share matches through the row whose password it is.
            return u.login == user.login && DBUtils::checkPassword(u.salt, plan.password, u.digest);
        };
        if (!plan.password.isEmpty() && std::none_of(m_users.cbegin(), m_users.cend(), itsPassword))
            return fail(QStringLiteral("Пароль пользователя «%1» из файла паролей не совпадает с его паролем в "
                                       "справочнике пользователей; ничего не изменено").arg(user.login));
        QList<QVariantList> rows;
        // Three values: whether the role is already in this database's users' group, whether it
        // may log in, and which roles are members of it. No row means no such role.
        if (!serverQuery(QStringLiteral(
                             "SELECT EXISTS (SELECT 1 FROM pg_auth_members m JOIN pg_roles g ON g.oid = m.roleid "
                             "WHERE m.member = r.oid AND g.rolname = ?), r.rolcanlogin, (SELECT string_agg(u.rolname, ', ' "
                             "ORDER BY u.rolname) FROM pg_auth_members m JOIN pg_roles u ON u.oid = m.member "
                             "WHERE m.roleid = r.oid) FROM pg_roles r WHERE r.rolname = ?"),
                         {usersRole(m_options.database), user.login}, &rows))
            return false;
        if (rows.isEmpty()) {
            // Without a password no role is made, and makeRoles reports the user.
            plan.work = plan.password.isEmpty() ? RoleWork::None : RoleWork::Create;
        } else {
            existingRoles.insert(user.login);
            // A role with rights over the server, through any role it may act as, is its
            // administrator's: it keeps its password.
            QList<ServerRoleRights::Held> held;
            QString error;
            if (!ServerRoleRights::read(QSqlDatabase::database(serverConnection, false), user.login, &held, &error))
                return fail(QStringLiteral("Сведения сервера не прочитаны: %1").arg(error));
            // Recorded for makeRoles, which then leaves the role's password and its session limits
            // alone.
            plan.serverRights = !held.isEmpty();
            // Filled for every existing role, so the messages can name the other databases it
            // serves.
            plan.otherDatabases = databasesServed(user.login);
            const QVariantList &row = rows.first();
            // A role counts as this database's own when it is already in its users' group or an
            // earlier run recorded it in vn_server_roles.
            if (row.value(0).toBool() || m_madeUsers.contains(user.login)) {
                plan.work = RoleWork::Ours;
            } else if (m_options.takeOver.contains(user.login)) {
                // Only one person's own login is taken: not a group, whose members would become
                // users (administrators, even) of this database unnamed, nor a role that may do
                // more on the server than a user.
                plan.work = RoleWork::TakeOver;
                // Refused when the role may not log in or has members of its own.
                if (!row.value(1).toBool() || !row.value(2).toString().isEmpty())
                    problems << QStringLiteral("--take-over-role %1: роль сервера «%1» — не учётная запись одного человека "
                                               "(%2): её члены стали бы пользователями этой базы данных, хотя команде "
                                               "их не называли. Ни она, ни её члены не изменены.")
                                    .arg(user.login, !row.value(1).toBool()
                                                         ? QStringLiteral("она не входит на сервер, NOLOGIN")
                                                         : QStringLiteral("в неё входят роли %1").arg(row.value(2).toString()));
                else if (plan.serverRights)
                    problems << QStringLiteral("--take-over-role %1: роль сервера «%1» имеет права на сервере (%2): "
                                               "пользователям системы они не выдаются, и она не изменена. Отзовите их "
                                               "или выберите пользователю другой логин.")
                                    .arg(user.login, ServerRoleRights::describe(held));
                else {
                    // A role that owns what lies outside this database is another application's
                    // account or its owner's: a new password would shut it out.
                    QString owned;
                    if (!ownedElsewhere(user.login, &owned))
                        return false;
                    if (!owned.isEmpty())
                        problems << QStringLiteral("--take-over-role %1: роль сервера «%1» владеет тем, что лежит вне этой "
                                                   "базы данных (%2): это учётная запись другой программы или её "
                                                   "владельца, и новый пароль закрыл бы ей вход. Она не изменена; "
                                                   "выберите пользователю другой логин.")
                                        .arg(user.login, owned);
                }
            } else {
                // Any other existing role is left alone and refused; its login goes to foreign so
                // that the hint about --take-over-role is added once below.
                foreign << user.login;
                problems << (plan.otherDatabases.isEmpty()
                                 ? QStringLiteral("Роль сервера «%1» уже есть и не принадлежит пользователям этой базы "
                                                  "данных: её пароль, права и членство не изменены.").arg(user.login)
                                 : QStringLiteral("Роль сервера «%1» уже служит базе данных %2 этой системы: её пароль, "
                                                  "права и членство не изменены.")
                                       .arg(user.login, plan.otherDatabases.join(QStringLiteral(", "))));
            }
        }
        m_logins << plan;
    }
    // Each --take-over-role login must name an existing role among the dictionary's logins: the
    // message tells a dictionary login whose role does not exist from a login absent from the
    // dictionary.
    for (const QString &name : qAsConst(m_options.takeOver))
        if (!existingRoles.contains(name))
            problems << QStringLiteral("--take-over-role %1: %2.")
                            .arg(name, seen.contains(name) ? QStringLiteral("такой роли на сервере нет, брать нечего")
                                                           : QStringLiteral("такого логина нет в справочнике пользователей"));
    // The login server's user must be a dictionary login whose plan makes or keeps a role, any
    // work but None.
    if (!m_options.loginServerUser.isEmpty()
        && std::none_of(m_logins.cbegin(), m_logins.cend(), [this](const LoginPlan &p) {
               return p.login == m_options.loginServerUser && p.work != RoleWork::None;
           }))
        problems << QStringLiteral("--login-server-user %1: это должен быть пользователь справочника, у которого есть "
                                   "или будет роль сервера (его пароль в файле паролей).").arg(m_options.loginServerUser);
    if (!problems.isEmpty()) {
        if (!foreign.isEmpty())
            problems << QStringLiteral("Роль сервера общая для всех баз данных сервера. Если это роль того же человека, "
                                       "возьмите её явно: --take-over-role ЛОГИН (пароль из файла паролей, если он там "
                                       "задан, заменит пароль роли); иначе измените логин в справочнике пользователей.");
        // One message: "nothing changed" first, then one problem per line.
        return fail(QStringLiteral("Ничего не изменено.\n") + problems.join(QLatin1Char('\n')));
    }
    // Password-file logins absent from the dictionary only get a line of output; no role is made
    // or changed for them, and the run goes on.
    for (auto it = m_passwords.cbegin(); it != m_passwords.cend(); ++it) {
        if (seen.contains(it.key()))
            continue;
        QList<QVariantList> rows;
        if (!serverQuery(QStringLiteral("SELECT 1 FROM pg_roles WHERE rolname = ?"), {it.key()}, &rows))
            return false;
        m_out << (rows.isEmpty() ? QStringLiteral("Пользователя «%1» нет в справочнике пользователей: роль сервера не создана")
                                 : QStringLiteral("Пользователя «%1» нет в справочнике пользователей: его роль сервера не "
                                                  "пользователь этой базы данных"))
                     .arg(it.key()) << Qt::endl;
    }
    return true;
}

// Gives, as one comma-separated text, what the role owns outside the target database: other
// databases, tablespaces, and counts of objects in other databases; an empty text means nothing.
bool PostgresSetup::ownedElsewhere(const QString &role, QString *owned)
{
    // Databases and tablespaces are the server's; what a role owns inside a database is kept in
    // the server's list of dependencies under that database. What a group it is in owns is its
    // own too: another application's login is often the member of the group that owns it all.
    const QString owners = QStringLiteral("SELECT r.oid, r.rolname, CASE WHEN r.rolname = ? THEN '' ELSE ' (через роль «' "
                                          "|| r.rolname || '»)' END AS via FROM pg_roles r "
                                          "WHERE pg_has_role(?, r.oid, 'MEMBER') AND r.rolname NOT LIKE 'pg\\_%'");
    QList<QVariantList> rows;
    // Values bind in the order their "?" appear: the role twice inside the owners query, then the
    // target database twice.
    if (!serverQuery(QStringLiteral(
                         "WITH owners AS (%1) SELECT x FROM ("
                         " SELECT 1 AS k, 'база данных «' || d.datname || '»' || r.via AS x FROM pg_database d"
                         "  JOIN owners r ON r.oid = d.datdba WHERE d.datname <> ?"
                         " UNION ALL SELECT 2, 'табличное пространство «' || t.spcname || '»' || r.via FROM pg_tablespace t"
                         "  JOIN owners r ON r.oid = t.spcowner"
                         " UNION ALL SELECT 3, 'объекты в базе данных «' || d.datname || '»' || r.via || ': ' || count(*)"
                         "  FROM pg_shdepend s JOIN pg_database d ON d.oid = s.dbid JOIN owners r ON r.oid = s.refobjid"
                         "  WHERE s.refclassid = 'pg_authid'::regclass AND s.deptype = 'o'"
                         "  AND d.datname <> ? GROUP BY d.datname, r.via) o ORDER BY k, x").arg(owners),
                     {role, role, m_options.database, m_options.database}, &rows))
        return false;
    // Rows come by kind, databases, then tablespaces, then objects, and by text within a kind,
    // e.g. "база данных «app» (через роль «app_owner»)".
    QStringList things;
    for (const QVariantList &row : qAsConst(rows))
        things << row.value(0).toString();
    *owned = things.join(QStringLiteral(", "));
    return true;
}

// CREATE DATABASE runs on the postgres connection outside any transaction block, which the server
// requires. template0 lets the new database take UTF8 whatever encoding template1 has.
bool PostgresSetup::createDatabase()
{
    if (m_databaseExists) {
        // An existing database is kept as it is and only announced.
        m_out << QStringLiteral("База данных %1 уже есть").arg(m_options.database) << Qt::endl;
        return true;
    }
    QSqlQuery q(QSqlDatabase::database(serverConnection, false));
    if (!q.exec(QStringLiteral("CREATE DATABASE %1 ENCODING 'UTF8' TEMPLATE template0").arg(StoredNames::quoted(m_options.database))))
        return fail(QStringLiteral("База данных не создана: %1").arg(q.lastError().text()));
    // Marked at once, so that a run after a failure below knows it for its own.
    if (!q.exec(QStringLiteral("COMMENT ON DATABASE %1 IS %2").arg(StoredNames::quoted(m_options.database), literal(databaseMark))))
        return fail(QStringLiteral("База данных не отмечена как база системы: %1").arg(q.lastError().text()));
    m_databaseMarked = true;
    m_out << QStringLiteral("База данных %1 создана").arg(m_options.database) << Qt::endl;
    return true;
}

bool PostgresSetup::buildSchema()
{
    QString error;
    // createDB gets the admin's name and password; its error text becomes the run's.
    if (!dbUtils->createDB(m_options.admin, m_adminPassword, error))
        return fail(error);
    // SchemaBuilder compares the tables with the metadata on the target connection; statements()
    // lists what it ran, so an empty list means nothing changed.
    SchemaBuilder builder(*objectHelper, dbUtils->getDb());
    if (!builder.build())
        return fail(QStringLiteral("Таблицы не созданы: %1").arg(builder.errorString()));
    // Stored files go into a table the users' roles could not create themselves.
    if (!dbUtils->ensureFilesTable())
        return fail(QStringLiteral("Таблица файлов не создана: %1").arg(dbUtils->lastError()));
    if (builder.statements().isEmpty())
        m_out << QStringLiteral("Таблицы уже соответствуют метаданным") << Qt::endl;
    else
        m_out << QStringLiteral("Таблицы созданы или дополнены (команд: %1)").arg(builder.statements().size()) << Qt::endl;
    // Rows an earlier release left naming a record that is gone stay; the administrator is told
    // where they are, and the database refuses new ones.
    const auto captionOf = [](const QString &table, const QString &field = QString()) {
        const MetaObject *o = objectHelper->metaObjectByAlias(table);
        const MetaField *f = o && !field.isEmpty() ? o->field(field) : nullptr;
        const QString caption = f ? f->caption : o ? o->caption : QString();
        return caption.isEmpty() ? (field.isEmpty() ? table : field) : caption;
    };
    // A reminder's link names its record by UUID in whichever table: no table to name then.
    for (const SchemaBuilder::StrayLink &stray : builder.strayLinks())
        m_out << QStringLiteral("Таблица «%1», поле «%2»: строк со ссылкой на отсутствующую запись%3: %4; "
                                "они оставлены как есть, новые такие ссылки база данных не примет")
                     .arg(captionOf(stray.table), captionOf(stray.table, stray.field),
                          stray.target.isEmpty() ? QString() : QStringLiteral(" таблицы «%1»").arg(captionOf(stray.target)))
                     .arg(stray.rows)
              << Qt::endl;
    // Records that share a value only one record may hold (two users with one login) all stay
    // and keep working as they did; the administrator is told which, and the database keeps the
    // value to one record from the first run after they are told apart.
    for (const SchemaBuilder::SharedValues &shared : builder.sharedValues()) {
        QStringList values;
        // Each entry of shared.first pairs a value with the number of records holding it;
        // shared.values counts all such values, so with 5 values and 3 listed the line ends with
        // "и ещё 2".
        for (const auto &value : shared.first)
            values << QStringLiteral("«%1» (записей: %2)").arg(value.first).arg(value.second);
        m_out << QStringLiteral("Таблица «%1», поле «%2»: значения, которые есть у нескольких записей сразу: %3%4; "
                                "записи оставлены как есть. Оставьте каждое значение одной записи и запустите команду "
                                "снова: тогда база данных не примет второй записи с тем же значением")
                     .arg(captionOf(shared.table), captionOf(shared.table, shared.field), values.join(QStringLiteral(", ")),
                          shared.values > shared.first.size()
                              ? QStringLiteral(" и ещё %1").arg(shared.values - shared.first.size())
                              : QString())
              << Qt::endl;
    }
    return true;
}

bool PostgresSetup::loadDemoData()
{
    // Without --demo there is nothing to load and nothing to say.
    if (!m_options.demo)
        return true;
    if (!m_loadDemo) {
        m_out << QStringLiteral("Демонстрационные данные не загружаются: в базе данных уже есть пользователи") << Qt::endl;
        return true;
    }
    // Loads on the target connection after buildSchema, so the tables exist.
    DemoDataLoader loader(*objectHelper, dbUtils->getDb());
    if (!loader.load())
        return fail(QStringLiteral("Демонстрационные данные не загружены: %1").arg(loader.errorString()));
    m_out << QStringLiteral("Демонстрационные данные загружены (строк: %1)").arg(loader.rowsLoaded()) << Qt::endl;
    return true;
}

// Runs only when plannedUsers found the dictionary empty, so m_users holds just the planned
// administrator with salt and digest.
bool PostgresSetup::makeFirstAdministrator()
{
    const Dictionary &d = m_dictionary;
    const User &admin = m_users.first();
    QSqlDatabase db = dbUtils->getDb();
    // Inserts a row of the fields given by alias (those the table has), with a new UUID; its key.
    QString error;
    // Adds a new UUID when the table has a UUID field the values do not give, drops values for
    // fields the table lacks, and writes an invalid QVariant as LOCALTIMESTAMP instead of binding
    // it, so the "?" marks and the bound values stay in step. The new row's key comes back through
    // RETURNING.
    auto insert = [&db, &error](const MetaObject &table, QList<QPair<QString, QVariant>> values, QVariant *key) {
        if (table.field(table.uuidField())
            && std::none_of(values.cbegin(), values.cend(), [&table](const QPair<QString, QVariant> &v) {
                   return v.first == table.uuidField();
               }))
            values << qMakePair(table.uuidField(), QVariant(QUuid::createUuid().toString(QUuid::WithoutBraces)));
        QStringList columns, marks;
        QVariantList binds;
        for (const auto &v : qAsConst(values))
            if (const MetaField *f = table.field(v.first)) {
                columns << StoredNames::quoted(f->storedName);
                marks << (v.second.isValid() ? QStringLiteral("?") : QStringLiteral("LOCALTIMESTAMP"));
                if (v.second.isValid())
                    binds << v.second;
            }
        QSqlQuery q(db);
        const bool prepared = q.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) RETURNING %4")
                                            .arg(tableName(&table), columns.join(QStringLiteral(", ")),
                                                 marks.join(QStringLiteral(", ")), keyColumn(&table)));
        for (const QVariant &b : qAsConst(binds))
            q.addBindValue(b);
        if (!prepared || !q.exec() || !q.next()) {
            error = q.lastError().text();
            return false;
        }
        *key = q.value(0);
        return true;
    };
    // Role, user and their link are written in one transaction: any failure rolls all of them
    // back.
    if (!db.transaction())
        return fail(QStringLiteral("Первый администратор не создан: %1").arg(db.lastError().text()));
    // The administrator role is the one whose UUID the system option gives, else its default.
    QString uuid = objectHelper->getOption(adminRoleOption).defaultValue.toString();
    QSqlQuery q(db);
    // The system's value is the row of user 0; no row, or an empty value, keeps the default.
    bool ok = q.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = 0 AND %4 = ?")
                            .arg(column(d.options, QStringLiteral("Значение")), tableName(d.options),
                                 column(d.options, QStringLiteral("Пользователь")), column(d.options, QStringLiteral("Ключ"))));
    q.addBindValue(adminRoleOption);
    ok = ok && q.exec();
    if (!ok)
        error = q.lastError().text();
    if (ok && q.next() && !q.value(0).toString().isEmpty())
        uuid = q.value(0).toString();
    QVariant role, user, unused;
    if (ok) {
        // The lowest-keyed role with that UUID is used; with none, a role "Администратор" carrying
        // the UUID is inserted, so the link below points at a role with that UUID.
        ok = q.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ? ORDER BY 1 LIMIT 1")
                           .arg(keyColumn(d.roles), tableName(d.roles), column(d.roles, QStringLiteral("УУИД"))));
        q.addBindValue(uuid);
        ok = ok && q.exec();
        if (!ok)
            error = q.lastError().text();
        if (ok && q.next())
            role = q.value(0);
        else if (ok)
            ok = insert(*d.roles, {{QStringLiteral("Наименование"), QStringLiteral("Администратор")}, {QStringLiteral("УУИД"), uuid}},
                        &role);
    }
    // Both dates get LOCALTIMESTAMP through invalid QVariants; the user's key from RETURNING then
    // links user and role.
    ok = ok
         && insert(*d.users,
                   {{QStringLiteral("Наименование"), admin.login},
                    {QStringLiteral("Логин"), admin.login},
                    {QStringLiteral("Соль"), admin.salt},
                    {QStringLiteral("Пароль"), admin.digest},
                    {QStringLiteral("ДатаСозданияДокумента"), QVariant()},
                    {QStringLiteral("ДатаИзмененияДокумента"), QVariant()}},
                   &user)
         && insert(*d.userRoles, {{QStringLiteral("Пользователь"), user}, {QStringLiteral("Роль"), role}}, &unused);
    if (!ok) {
        db.rollback();
        return fail(QStringLiteral("Первый администратор не создан: %1").arg(error));
    }
    // A failed commit is reported like any other failure of this step.
    if (!db.commit())
        return fail(QStringLiteral("Первый администратор не создан: %1").arg(db.lastError().text()));
    m_out << QStringLiteral("Первый администратор «%1» внесён в справочник пользователей").arg(admin.login) << Qt::endl;
    return true;
}

// vn_server_roles lies in the options table's schema, as do the guard functions.
QString PostgresSetup::serverRolesTable() const
{
    return StoredNames::qualified(m_dictionary.options->schema, QStringLiteral("vn_server_roles"));
}

bool PostgresSetup::grantAndGuard()
{
    QSqlDatabase db = dbUtils->getDb();
    if (!db.transaction())
        return fail(QStringLiteral("Роли и права не выданы: %1").arg(db.lastError().text()));
    // One transaction: the roles, their rights and the guards come all together or not at all;
    // what they did is told once they are there.
    if (!makeGroups() || !makeRoles() || !grantRights() || !guardAdministration()) {
        db.rollback();
        // Lines about work that was rolled back are dropped, so nothing is announced that did not
        // happen; role creation, grants and comments are transactional in PostgreSQL, so the
        // rollback undoes them.
        m_pending.clear();
        return false;
    }
    if (!db.commit()) {
        m_pending.clear();
        return fail(QStringLiteral("Роли и права не выданы: %1").arg(db.lastError().text()));
    }
    // Printed only after the commit.
    for (const QString &line : qAsConst(m_pending))
        m_out << line << Qt::endl;
    m_pending.clear();
    return true;
}

bool PostgresSetup::makeGroups()
{
    const QString database = StoredNames::quoted(m_options.database);
    // A database this run did not create or mark, one an earlier version made, gets its mark
    // inside this transaction.
    if (!m_databaseMarked && !exec(QStringLiteral("COMMENT ON DATABASE %1 IS %2").arg(database, literal(databaseMark))))
        return false;
    for (const QString &group : {usersRole(m_options.database), administratorsRole(m_options.database)}) {
        QSqlQuery q(dbUtils->getDb());
        const bool prepared = q.prepare(QStringLiteral("SELECT 1 FROM pg_roles WHERE rolname = ?"));
        q.addBindValue(group);
        if (!prepared || !q.exec())
            return fail(QStringLiteral("Роли сервера не прочитаны: %1").arg(q.lastError().text()));
        const bool exists = q.next();
        // A new group is NOLOGIN, so nobody logs in as it; an existing one keeps its attributes,
        // which inspectGroup has checked.
        if (!exists && !exec(QStringLiteral("CREATE ROLE %1 NOLOGIN").arg(StoredNames::quoted(group))))
            return false;
        // Every run writes the mark again, which also marks an earlier version's users' group.
        if (!exec(QStringLiteral("COMMENT ON ROLE %1 IS %2")
                      .arg(StoredNames::quoted(group), literal(groupMark(group, m_options.database)))))
            return false;
    }
    // The logins whose roles this command made users of the database; nobody else's to read.
    return exec(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (login text PRIMARY KEY)").arg(serverRolesTable()))
           && exec(QStringLiteral("REVOKE ALL ON %1 FROM PUBLIC").arg(serverRolesTable()));
}

bool PostgresSetup::makeRoles()
{
    const QString group = StoredNames::quoted(usersRole(m_options.database));
    QSqlQuery super(dbUtils->getDb());
    if (!super.exec(QStringLiteral("SELECT rolsuper FROM pg_roles WHERE rolname = current_user")))
        return fail(QStringLiteral("Роли сервера не прочитаны: %1").arg(super.lastError().text()));
    // Whether the running role is a superuser decides in boundSessions whether temp_file_limit is
    // set.
    m_superuser = super.next() && super.value(0).toBool();
    if (!m_superuser)
        m_pending << QStringLiteral("Временные файлы сеансов пользователей на сервере не ограничены: предел "
                                    "(temp_file_limit) задаёт только суперпользователь сервера, запустите команду от его имени");
    if (!super.exec(QStringLiteral("SELECT current_setting('server_version_num')::int")) || !super.next())
        return fail(QStringLiteral("Версия сервера не прочитана: %1").arg(super.lastError().text()));
    // server_version_num is the major version times 10000 plus the minor from version 10 on: 14.5
    // gives 140005, so idle_session_timeout is set from 140000.
    m_serverVersion = super.value(0).toInt();
    for (const LoginPlan &plan : qAsConst(m_logins)) {
        const QString role = StoredNames::quoted(plan.login);
        const QString others = plan.otherDatabases.isEmpty()
                                   ? QString()
                                   : QStringLiteral(" (она служит также базе данных %1)")
                                         .arg(plan.otherDatabases.join(QStringLiteral(", ")));
        QString said;
        // A role with server rights never gets a new password, even when the file gives one.
        bool setPassword = !plan.password.isEmpty() && !plan.serverRights;
        switch (plan.work) {
        case RoleWork::None: {
            const QString problem = roleNameProblem(plan.login);
            m_pending << (problem.isEmpty()
                              ? QStringLiteral("Пользователь «%1»: пароль не задан, роль сервера не создана (войти в "
                                               "режиме «db» он не сможет)").arg(plan.login)
                              : QStringLiteral("Пользователь «%1»: роль сервера не создана: логин %2").arg(plan.login, problem));
            // continue skips the grant and the record below, so such a user gets no role in the
            // database.
            continue;
        }
        case RoleWork::Create:
            said = QStringLiteral("Роль сервера «%1» создана").arg(plan.login);
            break;
        case RoleWork::Ours:
            said = plan.serverRights ? QStringLiteral("Роль сервера «%1» имеет права на сервере: пароль не изменён, права "
                                                      "пользователя выданы").arg(plan.login)
                   : setPassword ? QStringLiteral("Роль сервера «%1»: пароль задан тот, что в справочнике пользователей%2").arg(plan.login, others)
                                 : QStringLiteral("Роль сервера «%1»: пароль не задан и не изменён").arg(plan.login);
            break;
        case RoleWork::TakeOver:
            said = QStringLiteral("Роль сервера «%1» взята для пользователя этой базы данных%2: %3")
                       .arg(plan.login, others,
                            setPassword ? QStringLiteral("её пароль заменён паролем из файла паролей")
                                        : QStringLiteral("её пароль не изменён"));
            break;
        }
        if (setPassword) {
            const QString verifier = passwordVerifier(dbUtils->getDb(), plan.login, plan.password);
            if (verifier.isEmpty())
                return fail(QStringLiteral("Пароль роли «%1» не подготовлен").arg(plan.login));
            // The role of a Create plan comes into being here; ALTER on an existing role also
            // turns LOGIN on. The statement text holds the verifier, never the password.
            if (!exec(QStringLiteral("%1 ROLE %2 LOGIN PASSWORD '%3'")
                          .arg(plan.work == RoleWork::Create ? QStringLiteral("CREATE") : QStringLiteral("ALTER"), role,
                               verifier)))
                return false;
        }
        // Kept as one this command made a user of the database: once the login leaves the users
        // dictionary, the role leaves the database (and only such a role: the group may hold
        // others an administrator put there, the login server's account for clients for one).
        if (!exec(QStringLiteral("GRANT %1 TO %2").arg(group, role))
            || !exec(QStringLiteral("INSERT INTO %1 (login) VALUES (%2) ON CONFLICT DO NOTHING")
                         .arg(serverRolesTable(), literal(plan.login))))
            return false;
        // A role with rights over the server is its own administrator's to bound.
        if (!plan.serverRights && !boundSessions(plan.login))
            return false;
        m_pending << said;
    }
    return true;
}

bool PostgresSetup::boundSessions(const QString &login)
{
    // The first two placeholders are filled now and %3, %4 left for each setting: for "user1" in
    // "krt", ALTER ROLE "user1" IN DATABASE "krt" SET idle_in_transaction_session_timeout =
    // '1min'.
    const QString setting = QStringLiteral("ALTER ROLE %1 IN DATABASE %2 SET %3 = %4")
                                .arg(StoredNames::quoted(login), StoredNames::quoted(m_options.database));
    // The first failure ends the chain; temp_file_limit needs a superuser and idle_session_timeout
    // a server of version 14 or later, and each is skipped otherwise.
    return (!m_superuser || exec(setting.arg(QStringLiteral("temp_file_limit"), literal(userTempFileLimit))))
           && exec(setting.arg(QStringLiteral("idle_in_transaction_session_timeout"), literal(userIdleInTransactionLimit)))
           && (m_serverVersion < 140000
               || exec(setting.arg(QStringLiteral("idle_session_timeout"), literal(userIdleSessionLimit))));
}

bool PostgresSetup::grantRights()
{
    const QString group = StoredNames::quoted(usersRole(m_options.database));
    const QString administrators = StoredNames::quoted(administratorsRole(m_options.database));
    const QString database = StoredNames::quoted(m_options.database);
    // Only the users of this database connect to it.
    QStringList statements = {QStringLiteral("REVOKE CONNECT ON DATABASE %1 FROM PUBLIC").arg(database),
                              QStringLiteral("GRANT CONNECT, TEMPORARY ON DATABASE %1 TO %2").arg(database, group)};
    // USAGE on each schema and USAGE, SELECT on the sequences it holds at this moment; a sequence
    // made later is not covered by this grant.
    for (const QString &schema : schemas)
        statements << QStringLiteral("GRANT USAGE ON SCHEMA %1 TO %2").arg(schema, group)
                   << QStringLiteral("GRANT USAGE, SELECT ON ALL SEQUENCES IN SCHEMA %1 TO %2").arg(schema, group);
    for (const QString &sql : qAsConst(statements))
        if (!exec(sql))
            return false;

    // What each table of the two schemas gives the users' roles, decided table by table: the
    // tables of the metadata by the access rules, the system's own by a list. A table that is in
    // neither gives them nothing.
    enum class Access { None, Read, Write, AdministratorsWrite, Secrets };
    // Later inserts win for the same table: every metadata table starts as Write, administration
    // tables then become AdministratorsWrite, the users dictionary Secrets, t_files Write and the
    // counters Read.
    QMap<QString, Access> access;
    RecordAccessPolicy policy(objectHelper, dbUtils);
    for (const MetaObject *o : objectHelper->metaObjects())
        if (o->isTable() && !o->storedName.isEmpty())
            access.insert(tableName(o), Access::Write);
    for (const MetaObject *o : policy.administrationTables())
        access.insert(tableName(o), Access::AdministratorsWrite);
    access.insert(tableName(m_dictionary.users), Access::Secrets);
    // Stored files are written by any user; the rights change counters are read by every
    // client and moved only by the triggers, as their owner.
    access.insert(StoredNames::qualified(QStringLiteral("s_meta"), QStringLiteral("t_files")), Access::Write);
    for (const QString &schema : RightsChanges::schemas(*objectHelper))
        access.insert(StoredNames::qualified(schema, RightsChanges::counterTable()), Access::Read);
    // secretFields pairs a table with a field; only the users table's secret fields matter here,
    // by their stored names.
    QStringList secrets;
    for (const auto &secret : policy.secretFields())
        if (secret.first == m_dictionary.users)
            secrets << secret.second->storedName;

    QSqlQuery q(dbUtils->getDb());
    // The tables really present in the two schemas, ordinary or partitioned; each gets its rule
    // from the map, and one absent from it gets Access::None.
    if (!q.exec(QStringLiteral("SELECT n.nspname, c.relname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                               "WHERE n.nspname IN ('s_content', 's_meta') AND c.relkind IN ('r', 'p') ORDER BY 1, 2")))
        return fail(QStringLiteral("Таблицы базы данных не прочитаны: %1").arg(q.lastError().text()));
    QStringList tables;
    while (q.next())
        tables << StoredNames::qualified(q.value(0).toString(), q.value(1).toString());
    statements.clear();
    for (const QString &table : qAsConst(tables)) {
        // What an earlier run gave goes first: each run gives what the table's rule says now.
        statements << QStringLiteral("REVOKE ALL ON %1 FROM %2, %3").arg(table, group, administrators);
        switch (access.value(table, Access::None)) {
        case Access::None:
            break;
        case Access::Read:
            statements << QStringLiteral("GRANT SELECT ON %1 TO %2").arg(table, group);
            break;
        case Access::Write:
            statements << QStringLiteral("GRANT SELECT, INSERT, UPDATE, DELETE ON %1 TO %2").arg(table, group);
            break;
        case Access::AdministratorsWrite:
            statements << QStringLiteral("GRANT SELECT ON %1 TO %2").arg(table, group)
                       << QStringLiteral("GRANT SELECT, INSERT, UPDATE, DELETE ON %1 TO %2").arg(table, administrators);
            break;
        case Access::Secrets: {
            QSqlQuery c(dbUtils->getDb());
            // Columns come from the catalogue, dropped ones excluded; every column that is not
            // secret gets a column-level SELECT for the users, while the administrators' group
            // gets the whole table.
            const bool prepared = c.prepare(QStringLiteral("SELECT attname FROM pg_attribute WHERE attrelid = ?::regclass "
                                                           "AND attnum > 0 AND NOT attisdropped ORDER BY attnum"));
            c.addBindValue(table);
            if (!prepared || !c.exec())
                return fail(QStringLiteral("Столбцы таблицы пользователей не прочитаны: %1").arg(c.lastError().text()));
            QStringList open;
            while (c.next())
                if (!secrets.contains(c.value(0).toString()))
                    open << StoredNames::quoted(c.value(0).toString());
            statements << QStringLiteral("GRANT SELECT (%1) ON %2 TO %3").arg(open.join(QStringLiteral(", ")), table, group)
                       << QStringLiteral("GRANT SELECT, INSERT, UPDATE, DELETE ON %1 TO %2").arg(table, administrators);
            break;
        }
        }
    }
    for (const QString &sql : qAsConst(statements))
        if (!exec(sql))
            return false;
    m_pending << QStringLiteral("Права ролей %1 и %2 выданы")
                     .arg(usersRole(m_options.database), administratorsRole(m_options.database));
    // Runs after the grants above, whose result on the users table it then checks.
    return grantDigestReaders();
}

bool PostgresSetup::grantDigestReaders()
{
    // Besides the administrators, the digests are read by the login server's account this run
    // names, and by no other role: a grant an earlier run or anybody else made goes.
    const QString users = tableName(m_dictionary.users);
    QSqlQuery q(dbUtils->getDb());
    // Lists every role holding a grant on the users table or on any of its columns, other than the
    // owner; grantee 0 stands for PUBLIC.
    const bool prepared = q.prepare(QStringLiteral(
        "SELECT DISTINCT CASE WHEN a.grantee = 0 THEN 'PUBLIC' ELSE pg_get_userbyid(a.grantee)::text END FROM ("
        " SELECT (aclexplode(c.relacl)).grantee, c.relowner FROM pg_class c WHERE c.oid = ?::regclass"
        " UNION ALL SELECT (aclexplode(t.attacl)).grantee, c.relowner FROM pg_attribute t"
        "  JOIN pg_class c ON c.oid = t.attrelid WHERE t.attrelid = ?::regclass AND t.attacl IS NOT NULL) a "
        "WHERE a.grantee <> a.relowner ORDER BY 1"));
    q.addBindValue(users);
    q.addBindValue(users);
    if (!prepared || !q.exec())
        return fail(QStringLiteral("Права на таблицу пользователей не прочитаны: %1").arg(q.lastError().text()));
    // Every other grantee loses all it holds, the login server's user included, which regains
    // SELECT below; only the others are announced.
    const QStringList ours = {usersRole(m_options.database), administratorsRole(m_options.database)};
    QStringList readers;
    while (q.next())
        if (!ours.contains(q.value(0).toString()))
            readers << q.value(0).toString();
    for (const QString &reader : qAsConst(readers)) {
        const QString role = reader == QLatin1String("PUBLIC") ? reader : StoredNames::quoted(reader);
        if (!exec(QStringLiteral("REVOKE ALL ON %1 FROM %2").arg(users, role)))
            return false;
        if (reader != m_options.loginServerUser)
            m_pending << (reader == QLatin1String("PUBLIC")
                              ? QStringLiteral("Права на таблицу пользователей, выданные всем ролям сервера (PUBLIC), отозваны")
                              : QStringLiteral("Роль сервера «%1» больше не читает пароли и соли пользователей: этот "
                                               "запуск не назвал её (--login-server-user)").arg(reader));
    }
    if (m_options.loginServerUser.isEmpty())
        return true;
    // The login server's user reads the whole table, secret columns included.
    if (!exec(QStringLiteral("GRANT SELECT ON %1 TO %2").arg(users, StoredNames::quoted(m_options.loginServerUser))))
        return false;
    m_pending << QStringLiteral("Роль сервера «%1» читает пароли и соли пользователей для сервера авторизации")
                     .arg(m_options.loginServerUser);
    return true;
}

// Builds the text of a row trigger function table->schema.function(). Whoever may use the
// administrators' group or the table owner's role passes unchecked. INSERT checks the new row,
// DELETE the old one, UPDATE both, and a NULL condition counts as false through COALESCE.
QString PostgresSetup::ownRowsGuard(const QString &function, const MetaObject *table, const QString &ownerField,
                                    const QString &more, const QString &message) const
{
    // A role that is no administrator's (nor the tables' owner's) writes only rows whose owner
    // field holds her own user, before and after the write; "more" adds a condition on the row
    // ("{row}" stands for OLD or NEW). A role of no user of the dictionary has no rows of her
    // own: the account for clients of the "app" login mode, which every client shares, is told
    // so, since the database cannot tell whose rows its clients write.
    const QString owner = column(table, ownerField);
    const auto rowCondition = [&](const QString &row) {
        // For row "NEW", owner column o and more "{row}.k = 1" this gives NEW."o" = own AND NEW.k
        // = 1, where own is the lowest key of a dictionary user whose login is current_user.
        QString condition = QStringLiteral("%1.%2 = own").arg(row, owner);
        if (!more.isEmpty())
            condition += QStringLiteral(" AND ") + QString(more).replace(QStringLiteral("{row}"), row);
        return condition;
    };
    // The nine values of the first arg() fill %1 to %9; %10 survives it, and the second arg() puts
    // there the refusal whose %s pg format fills with current_user. search_path is pinned to
    // pg_catalog and pg_temp, so every table in the body is schema-qualified.
    return QStringLiteral(
        "CREATE OR REPLACE FUNCTION %1.%2() RETURNS trigger\n"
        "LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $vn$\n"
        "DECLARE\n"
        "  own bigint;\n"
        "BEGIN\n"
        "  IF NOT (pg_catalog.pg_has_role(current_user, %3, 'USAGE')\n"
        "          OR pg_catalog.pg_has_role(current_user,\n"
        "               (SELECT c.relowner FROM pg_catalog.pg_class c WHERE c.oid = TG_RELID), 'USAGE')) THEN\n"
        "    SELECT u.%5 INTO own FROM %4 u WHERE u.%6 = current_user::text ORDER BY u.%5 LIMIT 1;\n"
        "    IF own IS NULL THEN\n"
        "      RAISE EXCEPTION USING ERRCODE = 'insufficient_privilege', MESSAGE = pg_catalog.format(%10, current_user);\n"
        "    END IF;\n"
        "    IF (TG_OP <> 'INSERT' AND NOT COALESCE(%7, false))\n"
        "       OR (TG_OP <> 'DELETE' AND NOT COALESCE(%8, false)) THEN\n"
        "      RAISE EXCEPTION USING ERRCODE = 'insufficient_privilege', MESSAGE = %9;\n"
        "    END IF;\n"
        "  END IF;\n"
        "  IF TG_OP = 'DELETE' THEN\n"
        "    RETURN OLD;\n"
        "  END IF;\n"
        "  RETURN NEW;\n"
        "END\n"
        "$vn$")
        .arg(table->schema, function, literal(administratorsRole(m_options.database)), tableName(m_dictionary.users),
             keyColumn(m_dictionary.users), column(m_dictionary.users, QStringLiteral("Логин")),
             rowCondition(QStringLiteral("OLD")), rowCondition(QStringLiteral("NEW")), literal(message))
        .arg(literal(noUserOfTheDictionary));
}

// Creates the server-side guards: the function keeping server roles in step with the dictionary,
// its statement triggers on four dictionary tables, and the row guards on options and saved
// queries; then runs the in-step function once.
bool PostgresSetup::guardAdministration()
{
    const MetaObject *users = m_dictionary.users;
    const MetaObject *roles = m_dictionary.roles;
    const MetaObject *userRoles = m_dictionary.userRoles;
    const MetaObject *options = m_dictionary.options;
    const MetaObject *queries = m_dictionary.savedQueries;
    const QString usersName = tableName(users);
    const QString rolesName = tableName(roles);
    const QString userRolesName = tableName(userRoles);
    const QString optionsName = tableName(options);
    const QString functions = options->schema;
    // The options a user sets for herself: those the metadata offers to users.
    QStringList ownKeys;
    // The keys offered to users go into an array literal; with none, ARRAY[]::text[] is empty and
    // a non-administrator may write no option row.
    for (const MetaOption &option : objectHelper->getOptions())
        if (!option.systemOnly)
            ownKeys << literal(option.key);

    // The server's roles in step with the users dictionary, run by the function's owner, who may
    // grant the groups; only names from the catalogue and the dictionary reach the statements,
    // as identifiers. First the roles this command made users of the database whose logins left
    // the dictionary: they leave the database (their roles are the server's and stay, and are
    // still known as this database's should the login come back). Then the members of the
    // administrators' group: the roles of this database's users (members of its users' group)
    // whom the dictionary gives the administrator role, as the programs decide it (the role whose
    // UUID the user's own value of the option gives, else the system's, else the default). Each
    // change is one row: the role, and "left", "administrator" or "user".
    const QString inStep = QStringLiteral(
        "CREATE OR REPLACE FUNCTION %1.vn_server_roles_in_step() RETURNS TABLE (vn_role text, vn_change text)\n"
        "LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $vn$\n"
        "DECLARE\n"
        "  change record;\n"
        "BEGIN\n"
        "  FOR change IN\n"
        "    SELECT s.login, EXISTS (SELECT 1 FROM pg_catalog.pg_auth_members a\n"
        "      JOIN pg_catalog.pg_roles g ON g.oid = a.roleid JOIN pg_catalog.pg_roles m ON m.oid = a.member\n"
        "      WHERE g.rolname = %2 AND m.rolname = s.login) AS member\n"
        "    FROM %20 s WHERE NOT EXISTS (SELECT 1 FROM %4 u WHERE u.%5::text = s.login)\n"
        "  LOOP\n"
        "    IF change.member THEN\n"
        "      EXECUTE pg_catalog.format('REVOKE %I FROM %I', %2, change.login);\n"
        "      vn_role := change.login;\n"
        "      vn_change := 'left';\n"
        "      RETURN NEXT;\n"
        "    END IF;\n"
        "  END LOOP;\n"
        "  FOR change IN\n"
        "    WITH members AS (\n"
        "      SELECT m.rolname::text AS login FROM pg_catalog.pg_auth_members a\n"
        "      JOIN pg_catalog.pg_roles g ON g.oid = a.roleid JOIN pg_catalog.pg_roles m ON m.oid = a.member\n"
        "      WHERE g.rolname = %2),\n"
        "    holders AS (\n"
        "      SELECT m.rolname::text AS login FROM pg_catalog.pg_auth_members a\n"
        "      JOIN pg_catalog.pg_roles g ON g.oid = a.roleid JOIN pg_catalog.pg_roles m ON m.oid = a.member\n"
        "      WHERE g.rolname = %3),\n"
        "    wanted AS (\n"
        "      SELECT u.%5::text AS login FROM %4 u\n"
        "      CROSS JOIN LATERAL (SELECT COALESCE(\n"
        "        (SELECT o.%14 FROM %11 o WHERE o.%12 = u.%6 AND o.%13 = %15 ORDER BY o.%16 DESC LIMIT 1),\n"
        "        (SELECT o.%14 FROM %11 o WHERE o.%12 = 0 AND o.%13 = %15 ORDER BY o.%16 DESC LIMIT 1),\n"
        "        %17) AS uuid) chosen\n"
        "      WHERE chosen.uuid <> '' AND EXISTS (\n"
        "        SELECT 1 FROM %9 ur JOIN %7 r ON r.%8 = ur.%18\n"
        "        WHERE ur.%10 = u.%6 AND r.%19 = chosen.uuid)\n"
        "      AND EXISTS (SELECT 1 FROM members m WHERE m.login = u.%5::text))\n"
        "    SELECT w.login, true AS joins FROM wanted w\n"
        "      WHERE NOT EXISTS (SELECT 1 FROM holders h WHERE h.login = w.login)\n"
        "    UNION\n"
        "    SELECT h.login, false FROM holders h\n"
        "      WHERE NOT EXISTS (SELECT 1 FROM wanted w WHERE w.login = h.login)\n"
        "  LOOP\n"
        "    IF change.joins THEN\n"
        "      EXECUTE pg_catalog.format('GRANT %I TO %I', %3, change.login);\n"
        "      vn_change := 'administrator';\n"
        "    ELSE\n"
        "      EXECUTE pg_catalog.format('REVOKE %I FROM %I', %3, change.login);\n"
        "      vn_change := 'user';\n"
        "    END IF;\n"
        "    vn_role := change.login;\n"
        "    RETURN NEXT;\n"
        "  END LOOP;\n"
        "END\n"
        "$vn$")
        .arg(functions, literal(usersRole(m_options.database)), literal(administratorsRole(m_options.database)),
             usersName, column(users, QStringLiteral("Логин")), keyColumn(users), rolesName, keyColumn(roles), userRolesName)
        .arg(column(userRoles, QStringLiteral("Пользователь")), optionsName, column(options, QStringLiteral("Пользователь")),
             column(options, QStringLiteral("Ключ")), column(options, QStringLiteral("Значение")), literal(adminRoleOption),
             keyColumn(options), literal(objectHelper->getOption(adminRoleOption).defaultValue.toString()),
             column(userRoles, QStringLiteral("Роль")))
        .arg(column(roles, QStringLiteral("УУИД")), serverRolesTable());
    // Calls the in-step function and ignores its rows; the return value of an AFTER statement
    // trigger is ignored, so NULL is enough. Both functions are SECURITY DEFINER and run with the
    // rights of the role that owns them, the one running this command.
    const QString keep = QStringLiteral(
        "CREATE OR REPLACE FUNCTION %1.vn_keep_server_roles() RETURNS trigger\n"
        "LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $vn$\n"
        "BEGIN\n"
        "  PERFORM %1.vn_server_roles_in_step();\n"
        "  RETURN NULL;\n"
        "END\n"
        "$vn$").arg(functions);
    // A user who is no administrator writes only her own rows of the options offered to users,
    // and only her own saved queries.
    const QString guardOptions = ownRowsGuard(
        QStringLiteral("vn_guard_options"), options, QStringLiteral("Пользователь"),
        QStringLiteral("{row}.%1 = ANY (ARRAY[%2]::text[])")
            .arg(column(options, QStringLiteral("Ключ")), ownKeys.join(QStringLiteral(", "))),
        QStringLiteral("Системные настройки и настройки других пользователей меняет только администратор"));
    // Saved queries have no condition beyond their author field.
    const QString guardQueries = ownRowsGuard(
        QStringLiteral("vn_guard_saved_queries"), queries, QStringLiteral("Автор"), QString(),
        QStringLiteral("Сохраненные запросы других пользователей меняет только администратор"));
    // The row guards and the tables they watch.
    const QList<QPair<QString, QString>> guards = {{QStringLiteral("vn_guard_options"), optionsName},
                                                   {QStringLiteral("vn_guard_saved_queries"), tableName(queries)}};
    // The texts were built by chained arg() calls (inStep's three fill %1 to %9, %10 to %18 and
    // %19 to %20), so a metadata name holding $vn$ would end the dollar quote early; such a text
    // is refused before anything runs.
    for (const QString &body : {inStep, keep, guardOptions, guardQueries})
        if (body.count(QStringLiteral("$vn$")) != 2)
            return fail(QStringLiteral("Имена метаданных непригодны для текста функции сервера"));
    // What an earlier version named otherwise goes: its triggers first, then their functions.
    QStringList statements = {inStep, keep, guardOptions, guardQueries};
    for (const QString &table : {usersName, rolesName, userRolesName, optionsName})
        statements << QStringLiteral("DROP TRIGGER IF EXISTS vn_keep_administrators ON %1").arg(table);
    statements << QStringLiteral("DROP FUNCTION IF EXISTS %1.vn_keep_administrators()").arg(functions)
               << QStringLiteral("DROP FUNCTION IF EXISTS %1.vn_administrators_in_step()").arg(functions);
    // Functions are executable by PUBLIC unless that is revoked, as it is here for all four.
    for (const QString &function : {QStringLiteral("vn_server_roles_in_step()"), QStringLiteral("vn_keep_server_roles()"),
                                    QStringLiteral("vn_guard_options()"), QStringLiteral("vn_guard_saved_queries()")})
        statements << QStringLiteral("REVOKE ALL ON FUNCTION %1.%2 FROM PUBLIC").arg(functions, function);
    // Each guard is dropped before it is made, since CREATE TRIGGER fails on an existing name; the
    // guards run BEFORE every row change.
    for (const auto &guard : guards)
        statements << QStringLiteral("DROP TRIGGER IF EXISTS %1 ON %2").arg(guard.first, guard.second)
                   << QStringLiteral("CREATE TRIGGER %1 BEFORE INSERT OR UPDATE OR DELETE ON %2 "
                                     "FOR EACH ROW EXECUTE FUNCTION %3.%1()").arg(guard.first, guard.second, functions);
    // One statement trigger per table, TRUNCATE included, so any change to users, roles, their
    // links or options brings the server roles in step.
    for (const QString &table : {usersName, rolesName, userRolesName, optionsName})
        statements << QStringLiteral("DROP TRIGGER IF EXISTS vn_keep_server_roles ON %1").arg(table)
                   << QStringLiteral("CREATE TRIGGER vn_keep_server_roles AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE "
                                     "ON %1 FOR EACH STATEMENT EXECUTE FUNCTION %2.vn_keep_server_roles()")
                          .arg(table, functions);
    for (const QString &sql : qAsConst(statements))
        if (!exec(sql))
            return false;
    QSqlQuery q(dbUtils->getDb());
    // Called once now, so the roles match the dictionary without waiting for a change; only "left"
    // rows are told one by one, while tellAdministrators names the administrators' group as it
    // ends up.
    if (!q.exec(QStringLiteral("SELECT vn_role, vn_change FROM %1.vn_server_roles_in_step() ORDER BY 1").arg(functions)))
        return fail(QStringLiteral("Команда сервера не выполнена: %1").arg(q.lastError().text()));
    while (q.next())
        if (q.value(1).toString() == QLatin1String("left"))
            m_pending << QStringLiteral("Роль сервера «%1» больше не пользователь базы данных: её логина нет в справочнике "
                                        "пользователей, и права базы данных (подключение к ней, её таблицы) у роли "
                                        "отозваны; сама роль оставлена, роли принадлежат всему серверу")
                             .arg(q.value(0).toString());
    return tellAdministrators() && tellOthersInUsersGroup();
}

// string_agg over no members gives NULL, read as an empty text, which means no role has
// administrator rights. A failed query tells nothing and does not fail the run.
bool PostgresSetup::tellAdministrators()
{
    QSqlQuery q(dbUtils->getDb());
    const bool prepared = q.prepare(QStringLiteral("SELECT string_agg(m.rolname, ', ' ORDER BY m.rolname) FROM "
                                                   "pg_auth_members a JOIN pg_roles g ON g.oid = a.roleid "
                                                   "JOIN pg_roles m ON m.oid = a.member WHERE g.rolname = ?"));
    q.addBindValue(administratorsRole(m_options.database));
    if (prepared && q.exec() && q.next())
        m_pending << (q.value(0).toString().isEmpty()
                          ? QStringLiteral("Ни одна роль сервера не получила права администратора: у администраторов "
                                           "справочника нет ролей сервера")
                          : QStringLiteral("Права администратора у ролей сервера: %1").arg(q.value(0).toString()));
    return true;
}

bool PostgresSetup::tellOthersInUsersGroup()
{
    // Members of the users' group this command did not put there (an administrator did: the
    // login server's account for clients, say, or a user's role of a database an earlier
    // version set up) stay as they are, each named once a run.
    QSqlQuery q(dbUtils->getDb());
    // The users' group's members not recorded in vn_server_roles, in name order.
    const bool prepared = q.prepare(QStringLiteral("SELECT m.rolname FROM pg_auth_members a JOIN pg_roles g ON g.oid = a.roleid "
                                                   "JOIN pg_roles m ON m.oid = a.member WHERE g.rolname = ? "
                                                   "AND NOT EXISTS (SELECT 1 FROM %1 s WHERE s.login = m.rolname::text) "
                                                   "ORDER BY 1")
                                        .arg(serverRolesTable()));
    q.addBindValue(usersRole(m_options.database));
    if (!prepared || !q.exec())
        return fail(QStringLiteral("Роли сервера не прочитаны: %1").arg(q.lastError().text()));
    QStringList others;
    while (q.next())
        others << q.value(0).toString();
    for (const QString &other : qAsConst(others)) {
        // Whoever runs users' texts through such a role (every client of the "app" login mode
        // through the account for clients) is bounded as a user is; a role with rights over the
        // server is its own administrator's to bound.
        QList<ServerRoleRights::Held> held;
        QString error;
        if (!ServerRoleRights::read(dbUtils->getDb(), other, &held, &error))
            return fail(QStringLiteral("Роли сервера не прочитаны: %1").arg(error));
        // Only a role with no server rights gets the session limits; the line is printed for every
        // such role either way.
        if (held.isEmpty() && !boundSessions(other))
            return false;
        m_pending << QStringLiteral("Роль сервера «%1» входит в %2, но пользователем базы данных её сделала не эта "
                                    "команда (например, это учётная запись клиентов сервера авторизации): её права не "
                                    "изменены%3. Если это роль пользователя, которого больше нет в справочнике, "
                                    "отзовите их: REVOKE \"%2\" FROM \"%1\";")
                         .arg(other, usersRole(m_options.database),
                              held.isEmpty() ? QStringLiteral(", а её сеансы в базе данных ограничены, как сеансы "
                                                              "пользователей")
                                             : QString());
    }
    return true;
}

QString PostgresSetup::odbcIniPath() const
{
    // --odbc-ini wins; otherwise the file unixODBC reads for the account.
    return m_options.odbcIni.isEmpty() ? userOdbcIni() : m_options.odbcIni;
}

// A missing file reads as an empty text and is no failure; one that exists but cannot be read is.
// A case twin of the database's section fails too.
bool PostgresSetup::readDataSources(QString *ini)
{
    const QString path = odbcIniPath();
    ini->clear();
    QFile existing(path);
    if (existing.exists()) {
        if (!existing.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("Файл %1 не прочитан: нет прав на чтение").arg(path));
        *ini = QString::fromUtf8(existing.readAll());
    }
    const QString twin = caseTwinSection(*ini, m_options.database);
    if (!twin.isEmpty())
        return fail(QStringLiteral("В файле %1 уже есть источник данных ODBC «%2», имя которого отличается от «%3» только "
                                   "заглавными и строчными буквами: драйвер ODBC не различает такие имена, и печать "
                                   "из базы данных %2 подключалась бы к %3. Источник «%2» оставлен как есть. Выберите "
                                   "другое имя базы данных (--database) или файл источников (--odbc-ini).")
                        .arg(path, twin, m_options.database));
    return true;
}

bool PostgresSetup::writeDataSource()
{
    const QString path = odbcIniPath();
    QString ini;
    // Read again just before writing, so the file's present content is kept around the new section
    // and the twin check is repeated.
    if (!readDataSources(&ini))
        return false;
    // The folder is made when missing; QSaveFile writes a temporary file and puts it in place only
    // on commit, so a failure leaves the old file as it was.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)
        || file.write(withDataSource(ini, m_options.database, m_options.host, m_options.port).toUtf8()) < 0
        || !file.commit())
        return fail(QStringLiteral("Файл %1 не записан: нет прав на запись в него или в его папку").arg(path));
    m_out << QStringLiteral("Источник данных ODBC %1 записан в %2").arg(m_options.database, path) << Qt::endl;
    // Said only for the default file with ODBCINI unset, when the home folder from the account
    // database is not $HOME.
    if (m_options.odbcIni.isEmpty() && qEnvironmentVariable("ODBCINI").isEmpty()
        && QFileInfo(path).absolutePath() != QFileInfo(QDir::homePath()).absoluteFilePath())
        m_out << QStringLiteral("Это файл из домашней папки учётной записи (%1), а не из $HOME: его читает диспетчер "
                                "ODBC. Учётная запись с другим файлом задаёт его переменной ODBCINI.")
                     .arg(QFileInfo(path).absolutePath()) << Qt::endl;
    return true;
}

bool PostgresSetup::makeSdRidRegister()
{
    // The option's value as a user without values of her own has it: the system's or the default.
    ObjectDataHelper options(objectHelper, dbUtils);
    // User 0: the values as the system sets them, with no user's own.
    options.applyOptionsValues(0);
    // A path not read is not the default's: the register would be made where nobody looks.
    if (!options.optionsUnread().isEmpty())
        return fail(QStringLiteral("Параметры не прочитаны, реестр СД РИД не создан: %1").arg(options.optionsUnread()));
    // Native separators become "/" and the path is cleaned: "C:\data\x\..\sdrid" gives
    // "C:/data/sdrid". An empty path, or one that cleans to ".", counts as not set.
    const QString path = QDir::cleanPath(QDir::fromNativeSeparators(objectHelper->getOptionValue(sdRidOption).toString()));
    if (path.isEmpty() || path == QLatin1String(".")) {
        m_out << QStringLiteral("Путь к СД РИД не задан: реестр не создан") << Qt::endl;
        return true;
    }
    // Success is judged by the path existing afterwards; the line then says whether it was made
    // now or was there already.
    const bool existed = QFileInfo::exists(path);
    SdRidRegister::createWhereTheOptionPoints(*objectHelper);
    if (!QFileInfo::exists(path))
        return fail(QStringLiteral("Реестр СД РИД не создан: %1").arg(path));
    m_out << (existed ? QStringLiteral("Реестр СД РИД уже есть: %1") : QStringLiteral("Реестр СД РИД создан: %1")).arg(path)
          << Qt::endl;
    return true;
}
