#include "postgressetup.h"

#include "dbutils.h"
#include "demodataloader.h"
#include "metaobject.h"
#include "objectdatahelper.h"
#include "objecthelper.h"
#include "schemabuilder.h"
#include "sdridregister.h"
#include "storednames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include <libpq-fe.h>

namespace {

const QString serverConnection = QStringLiteral("pgsetup-server");
const QString usersTable = QStringLiteral("Пользователи");
const QString sdRidOption = QStringLiteral("ПутьКСдРид");
// The ODBC driver of the Debian package odbc-postgresql.
const QString odbcDriver = QStringLiteral("PostgreSQL Unicode");
const QStringList schemas = {QStringLiteral("s_content"), QStringLiteral("s_meta")};

// A role's password as the server keeps it (SCRAM-SHA-256), made on this side as psql's
// \password does: the password itself never reaches the server's statement text or its log.
QString passwordVerifier(const QSqlDatabase &db, const QString &role, const QString &password)
{
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "PGconn*") != 0)
        return QString();
    PGconn *connection = *static_cast<PGconn *const *>(handle.constData());
    char *made = PQencryptPasswordConn(connection, password.toUtf8().constData(), role.toUtf8().constData(),
                                       "scram-sha-256");
    if (!made)
        return QString();
    const QString verifier = QString::fromLatin1(made);
    PQfreemem(made);
    // What goes between the quotes of the statement: base64, "$", ":" and the name of the method.
    static const QRegularExpression shape(QStringLiteral("^SCRAM-SHA-256\\$[0-9]+:[A-Za-z0-9+/=]+\\$[A-Za-z0-9+/=]+:[A-Za-z0-9+/=]+$"));
    return shape.match(verifier).hasMatch() ? verifier : QString();
}

bool isSectionHeader(const QString &line, QString *name)
{
    const QString t = line.trimmed();
    if (!t.startsWith(QLatin1Char('[')) || !t.endsWith(QLatin1Char(']')))
        return false;
    *name = t.mid(1, t.size() - 2).trimmed();
    return true;
}

} // namespace

PostgresSetup::PostgresSetup(const Options &options, QTextStream &out)
    : m_options(options), m_out(out)
{
}

QString PostgresSetup::usersRole(const QString &database)
{
    return database + QStringLiteral("_users");
}

bool PostgresSetup::isUsableDatabaseName(const QString &name)
{
    static const QRegularExpression shape(QStringLiteral("^[\\w][\\w.-]*$"),
                                          QRegularExpression::UseUnicodePropertiesOption);
    return shape.match(name).hasMatch() && usersRole(name).toUtf8().size() <= 63;
}

bool PostgresSetup::fail(const QString &message)
{
    m_error = message;
    return false;
}

bool PostgresSetup::exec(const QString &sql)
{
    QSqlQuery q(dbUtils->getDb());
    if (q.exec(sql))
        return true;
    return fail(QStringLiteral("Команда сервера не выполнена: %1").arg(q.lastError().text()));
}

bool PostgresSetup::readPasswords(const QString &path, QMap<QString, QString> *passwords, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = QStringLiteral("Файл паролей %1 не прочитан: %2").arg(path, file.errorString());
        return false;
    }
    if (file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup
                              | QFileDevice::WriteOther)) {
        *error = QStringLiteral("Файл паролей %1 доступен не только владельцу; выполните: chmod 600 %1").arg(path);
        return false;
    }
    int lineNumber = 0;
    while (!file.atEnd()) {
        ++lineNumber;
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const int blank = line.indexOf(QRegularExpression(QStringLiteral("\\s")));
        const QString password = blank < 0 ? QString() : line.mid(blank + 1).trimmed();
        if (password.isEmpty()) {
            *error = QStringLiteral("Файл паролей %1, строка %2: нужны имя пользователя и пароль через пробел")
                         .arg(path).arg(lineNumber);
            return false;
        }
        passwords->insert(line.left(blank), password);
    }
    return true;
}

QString PostgresSetup::withDataSource(const QString &ini, const QString &name, const QString &host, int port)
{
    const QStringList section = {QLatin1Char('[') + name + QLatin1Char(']'),
                                 QStringLiteral("Description=Vespera KRT"),
                                 QStringLiteral("Driver=") + odbcDriver,
                                 QStringLiteral("Servername=") + host,
                                 QStringLiteral("Port=%1").arg(port),
                                 QStringLiteral("Database=") + name};
    QStringList lines = ini.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    QStringList result;
    bool placed = false;
    bool skipping = false;
    for (const QString &line : qAsConst(lines)) {
        QString header;
        if (isSectionHeader(line, &header)) {
            skipping = header.compare(name, Qt::CaseInsensitive) == 0;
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
    if (!placed) {
        if (!result.isEmpty())
            result << QString();
        result << section;
    }
    return result.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

bool PostgresSetup::run()
{
    m_error.clear();
    if (m_options.host.isEmpty() || m_options.host.contains(QRegularExpression(QStringLiteral("[\\s\\[\\]=;]"))))
        return fail(QStringLiteral("Не задан или непригоден адрес сервера (--host)"));
    if (m_options.port <= 0 || m_options.port > 65535)
        return fail(QStringLiteral("Непригоден порт сервера (--port)"));
    if (m_options.admin.isEmpty())
        return fail(QStringLiteral("Не задана роль администратора сервера (--admin)"));
    if (!isUsableDatabaseName(m_options.database))
        return fail(QStringLiteral("Имя базы данных (--database) должно состоять из букв, цифр, «_», «-» и «.» "
                                   "и быть не длиннее 57 байт: «%1»").arg(m_options.database));
    if (!m_options.passwordsFile.isEmpty()) {
        QString error;
        if (!readPasswords(m_options.passwordsFile, &m_passwords, &error))
            return fail(error);
    }
    // The server's notices ("already exists, skipping") are no news to whoever runs this again.
    const QByteArray serverOptions = qgetenv("PGOPTIONS");
    qputenv("PGOPTIONS", serverOptions + (serverOptions.isEmpty() ? "" : " ") + "-c client_min_messages=warning");
    dbUtils->setDbDriver(QStringLiteral("QPSQL"));
    dbUtils->setDbHost(m_options.host);
    dbUtils->setDbPort(m_options.port);
    dbUtils->setDbDatabaseName(m_options.database);
    if (!m_options.adminPasswordFile.isEmpty()
        && !dbUtils->loadCmdArgs({QStringLiteral("--db-password-file=") + m_options.adminPasswordFile}))
        return fail(QStringLiteral("Файл пароля администратора %1 не прочитан или доступен не только владельцу")
                        .arg(m_options.adminPasswordFile));

    return createDatabase() && buildSchema() && (!m_options.demo || loadDemoData()) && makeRoles()
           && grantRights() && writeDataSource() && makeSdRidRegister();
}

bool PostgresSetup::createDatabase()
{
    bool ok = false;
    {
        QSqlDatabase server = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), serverConnection);
        server.setHostName(m_options.host);
        server.setPort(m_options.port);
        server.setDatabaseName(QStringLiteral("postgres"));
        server.setUserName(m_options.admin);
        server.setPassword(dbUtils->getDbPassword());
        if (!server.open()) {
            fail(QStringLiteral("Не удалось подключиться к серверу: %1").arg(server.lastError().text()));
        } else {
            QSqlQuery q(server);
            q.prepare(QStringLiteral("SELECT 1 FROM pg_database WHERE datname = ?"));
            q.addBindValue(m_options.database);
            if (!q.exec()) {
                fail(QStringLiteral("Список баз данных не прочитан: %1").arg(q.lastError().text()));
            } else if (q.next()) {
                m_out << QStringLiteral("База данных %1 уже есть").arg(m_options.database) << Qt::endl;
                ok = true;
            } else if (!q.exec(QStringLiteral("CREATE DATABASE %1 ENCODING 'UTF8' TEMPLATE template0")
                                   .arg(StoredNames::quoted(m_options.database)))) {
                fail(QStringLiteral("База данных не создана: %1").arg(q.lastError().text()));
            } else {
                m_out << QStringLiteral("База данных %1 создана").arg(m_options.database) << Qt::endl;
                ok = true;
            }
        }
        server.close();
    }
    QSqlDatabase::removeDatabase(serverConnection);
    return ok;
}

bool PostgresSetup::buildSchema()
{
    QString error;
    if (!dbUtils->createDB(m_options.admin, dbUtils->getDbPassword(), error))
        return fail(error);
    if (!objectHelper->init())
        return fail(QStringLiteral("Метаданные не загружены: %1").arg(objectHelper->errorString()));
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
    return true;
}

bool PostgresSetup::loadDemoData()
{
    const MetaObject *users = objectHelper->metaObjectByAlias(usersTable);
    if (!users)
        return fail(QStringLiteral("В метаданных нет таблицы «%1»").arg(usersTable));
    QSqlQuery q(dbUtils->getDb());
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM %1").arg(StoredNames::qualified(users->schema, users->storedName)))
        || !q.next())
        return fail(QStringLiteral("Справочник пользователей не прочитан: %1").arg(q.lastError().text()));
    if (q.value(0).toLongLong() > 0) {
        m_out << QStringLiteral("Демонстрационные данные не загружаются: в базе данных уже есть пользователи") << Qt::endl;
        return true;
    }
    DemoDataLoader loader(*objectHelper, dbUtils->getDb());
    if (!loader.load())
        return fail(QStringLiteral("Демонстрационные данные не загружены: %1").arg(loader.errorString()));
    m_out << QStringLiteral("Демонстрационные данные загружены (строк: %1)").arg(loader.rowsLoaded()) << Qt::endl;
    return true;
}

bool PostgresSetup::makeRoles()
{
    const QString group = usersRole(m_options.database);
    QSqlQuery q(dbUtils->getDb());
    q.prepare(QStringLiteral("SELECT 1 FROM pg_roles WHERE rolname = ?"));
    q.addBindValue(group);
    if (!q.exec())
        return fail(QStringLiteral("Роли сервера не прочитаны: %1").arg(q.lastError().text()));
    if (!q.next() && !exec(QStringLiteral("CREATE ROLE %1 NOLOGIN").arg(StoredNames::quoted(group))))
        return false;

    const MetaObject *users = objectHelper->metaObjectByAlias(usersTable);
    const MetaField *login = users ? users->field(QStringLiteral("Логин")) : nullptr;
    const MetaField *salt = users ? users->field(QStringLiteral("Соль")) : nullptr;
    const MetaField *digest = users ? users->field(QStringLiteral("Пароль")) : nullptr;
    if (!login || !salt || !digest)
        return fail(QStringLiteral("В метаданных нет таблицы «%1» с логином, солью и паролем").arg(usersTable));
    if (!q.exec(QStringLiteral("SELECT %1, %2, %3 FROM %4 ORDER BY 1")
                    .arg(StoredNames::quoted(login->storedName), StoredNames::quoted(salt->storedName),
                         StoredNames::quoted(digest->storedName), StoredNames::qualified(users->schema, users->storedName))))
        return fail(QStringLiteral("Справочник пользователей не прочитан: %1").arg(q.lastError().text()));
    struct User { QString login, password; };
    QList<User> found;
    QStringList known;
    while (q.next()) {
        const QString name = q.value(0).toString();
        if (name.isEmpty())
            continue;
        known << name;
        const QString password = m_passwords.value(name);
        // A role with another password than the dictionary's would let the same person in with
        // two passwords, one for each login mode.
        if (!password.isEmpty() && !DBUtils::checkPassword(q.value(1).toString(), password, q.value(2).toString()))
            return fail(QStringLiteral("Пароль пользователя «%1» из файла паролей не совпадает с его паролем в "
                                       "справочнике пользователей; роли сервера не изменены").arg(name));
        found << User{name, password};
    }
    for (auto it = m_passwords.cbegin(); it != m_passwords.cend(); ++it)
        if (!known.contains(it.key()))
            m_out << QStringLiteral("Пользователя «%1» нет в справочнике пользователей: роль сервера не создана")
                         .arg(it.key()) << Qt::endl;
    if (found.isEmpty())
        m_out << QStringLiteral("В справочнике пользователей нет пользователей: роли сервера не созданы") << Qt::endl;
    for (const User &user : qAsConst(found))
        if (!makeRole(user.login, user.password))
            return false;
    return true;
}

bool PostgresSetup::makeRole(const QString &login, const QString &password)
{
    const QString role = StoredNames::quoted(login);
    QSqlQuery q(dbUtils->getDb());
    q.prepare(QStringLiteral("SELECT rolsuper OR rolcreaterole OR rolcreatedb OR rolreplication OR rolbypassrls "
                             "OR rolname = current_user FROM pg_roles WHERE rolname = ?"));
    q.addBindValue(login);
    if (!q.exec())
        return fail(QStringLiteral("Роли сервера не прочитаны: %1").arg(q.lastError().text()));
    const bool exists = q.next();
    // A role with rights over the server is its administrator's: it keeps its password and only
    // receives the users' rights.
    const bool serverRole = exists && q.value(0).toBool();
    QString said;
    if (serverRole) {
        said = QStringLiteral("Роль сервера «%1» имеет права на сервере: пароль не изменён, права пользователя выданы");
    } else if (!password.isEmpty()) {
        const QString verifier = passwordVerifier(dbUtils->getDb(), login, password);
        if (verifier.isEmpty())
            return fail(QStringLiteral("Пароль роли «%1» не подготовлен").arg(login));
        if (!exec(QStringLiteral("%1 ROLE %2 LOGIN PASSWORD '%3'")
                      .arg(exists ? QStringLiteral("ALTER") : QStringLiteral("CREATE"), role, verifier)))
            return false;
        said = exists ? QStringLiteral("Роль сервера «%1» обновлена") : QStringLiteral("Роль сервера «%1» создана");
    } else if (exists) {
        said = QStringLiteral("Роль сервера «%1»: пароль не задан и не изменён, права пользователя выданы");
    } else {
        m_out << QStringLiteral("Пользователь «%1»: пароль не задан, роль сервера не создана (войти в режиме "
                                "«db» он не сможет)").arg(login) << Qt::endl;
        return true;
    }
    if (!exec(QStringLiteral("GRANT %1 TO %2").arg(StoredNames::quoted(usersRole(m_options.database)), role)))
        return false;
    m_out << said.arg(login) << Qt::endl;
    return true;
}

bool PostgresSetup::grantRights()
{
    const QString group = StoredNames::quoted(usersRole(m_options.database));
    const QString database = StoredNames::quoted(m_options.database);
    // Only the users of this database connect to it.
    QStringList statements = {QStringLiteral("REVOKE CONNECT ON DATABASE %1 FROM PUBLIC").arg(database),
                              QStringLiteral("GRANT CONNECT, TEMPORARY ON DATABASE %1 TO %2").arg(database, group)};
    for (const QString &schema : schemas)
        statements << QStringLiteral("GRANT USAGE ON SCHEMA %1 TO %2").arg(schema, group)
                   << QStringLiteral("GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA %1 TO %2").arg(schema, group)
                   << QStringLiteral("GRANT USAGE, SELECT ON ALL SEQUENCES IN SCHEMA %1 TO %2").arg(schema, group);
    for (const QString &sql : qAsConst(statements))
        if (!exec(sql))
            return false;
    m_out << QStringLiteral("Права роли %1 выданы").arg(usersRole(m_options.database)) << Qt::endl;
    return true;
}

bool PostgresSetup::writeDataSource()
{
    const QString path = m_options.odbcIni.isEmpty() ? QDir::homePath() + QStringLiteral("/.odbc.ini") : m_options.odbcIni;
    QString ini;
    QFile existing(path);
    if (existing.exists()) {
        if (!existing.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("Файл %1 не прочитан: %2").arg(path, existing.errorString()));
        ini = QString::fromUtf8(existing.readAll());
        existing.close();
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)
        || file.write(withDataSource(ini, m_options.database, m_options.host, m_options.port).toUtf8()) < 0
        || !file.commit())
        return fail(QStringLiteral("Файл %1 не записан: %2").arg(path, file.errorString()));
    m_out << QStringLiteral("Источник данных ODBC %1 записан в %2").arg(m_options.database, path) << Qt::endl;
    return true;
}

bool PostgresSetup::makeSdRidRegister()
{
    // The option's value as a user without values of her own has it: the system's or the default.
    ObjectDataHelper options(objectHelper, dbUtils);
    options.applyOptionsValues(0);
    const QString path = QDir::cleanPath(QDir::fromNativeSeparators(objectHelper->getOptionValue(sdRidOption).toString()));
    if (path.isEmpty() || path == QLatin1String(".")) {
        m_out << QStringLiteral("Путь к СД РИД не задан: реестр не создан") << Qt::endl;
        return true;
    }
    const bool existed = QFileInfo::exists(path);
    SdRidRegister::createWhereTheOptionPoints(*objectHelper);
    if (!QFileInfo::exists(path))
        return fail(QStringLiteral("Реестр СД РИД не создан: %1").arg(path));
    m_out << (existed ? QStringLiteral("Реестр СД РИД уже есть: %1") : QStringLiteral("Реестр СД РИД создан: %1")).arg(path)
          << Qt::endl;
    return true;
}
