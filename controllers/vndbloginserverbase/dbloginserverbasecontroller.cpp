#include "dbloginserverbasecontroller.h"

#include <QDebug>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

#include "loginserver.h"
#include "metaobject.h"
#include "objecthelper.h"
#include "programsettings.h"
#include "recordaccesspolicy.h"
#include "serverrolerights.h"
#include "storednames.h"
#include "systemutils.h"

namespace {

const QString groupName = QStringLiteral("LoginServer");
const QString adminRoleOption = QStringLiteral("УУИДРолиАдминистратора");
const QString checkConnection = QStringLiteral("vn_login_client_account_check");

// A table or a column of the metadata as the database names it; empty when the metadata has none.
QString tableRef(const QString &alias)
{
    const MetaObject *o = objectHelper->metaObjectByAlias(alias);
    return o ? StoredNames::qualified(o->schema, o->storedName) : QString();
}

QString column(const QString &tableAlias, const QString &fieldAlias)
{
    const MetaObject *o = objectHelper->metaObjectByAlias(tableAlias);
    const MetaField *f = o ? o->field(fieldAlias) : nullptr;
    return f ? StoredNames::quoted(f->storedName) : QString();
}

QString quotedName(const QString &name) { return QLatin1Char('"') + name + QLatin1Char('"'); }

} // namespace

const QString DBLoginServerBaseController::keyClientUserName = QStringLiteral("clientUserName");

QString DBLoginServerBaseController::clientPasswordFilePath(const QString &organization, const QString &application)
{
    return QFileInfo(DBUtils::passwordFilePath(organization, application)).absolutePath() + QLatin1Char('/')
           + application + QStringLiteral(".client.password");
}

DBLoginServerBaseController::DBLoginServerBaseController(const QString &version, const QString &secondVersion,
                                                         const QString &organizationName,
                                                         const QString &applicationName,
                                                         const QString &contentName, QObject *parent)
    : BaseController(version, secondVersion, organizationName, applicationName, contentName, parent)
{
}

DBLoginServerBaseController::~DBLoginServerBaseController() = default;

bool DBLoginServerBaseController::init()
{
    if (!BaseController::init())
        return false;
    loadSettings();
    dbUtils->loadCmdArgs();
    if (!checkSettings()) {
        if (logLevel > 0)
            qDebug() << logLinePrefix(1) << "DBLoginServerBaseController::No database settings";
        return false;
    }
    // A service has nobody to ask: only the account of the settings logs in.
    if (!hasServiceAccount("DBLoginServerBaseController"))
        return false;
    if (!openDB()) {
        if (logLevel > 0)
            qDebug() << logLinePrefix(1) << "DBLoginServerBaseController::Database login failed";
        return false;
    }
    if (!objectHelper->init()) {
        if (logLevel > 0)
            qDebug() << logLinePrefix(1) << "DBLoginServerBaseController::Metadata not loaded:"
                     << objectHelper->errorString();
        return false;
    }
    selectUser();
    DBUtils::UserInfo clientAccount;
    QString reason;
    if (!readClientAccount(&clientAccount, &reason)) {
        if (logLevel > 0) {
            // A trace line whose reason reads as written, names in quotes.
            QDebug line = qDebug();
            line << logLinePrefix(1) << "DBLoginServerBaseController::Client account refused:";
            line.noquote() << reason;
        }
        return false;
    }
    if (!loginServer) {
        loginServer = new LoginServer(this);
        loginServer->setClientAccount(clientAccount.login, clientAccount.password);
        if (!loginServer->init()) {
            if (logLevel > 0)
                qDebug() << logLinePrefix(1) << "DBLoginServerBaseController::Login server not started";
            return false;
        }
    }
    return true;
}

bool DBLoginServerBaseController::destroy()
{
    if (loginServer)
        loginServer->destroy();
    if (dbUtils)
        dbUtils->closeDB();
    return BaseController::destroy();
}

bool DBLoginServerBaseController::administratorLogins(QStringList *logins) const
{
    const QString role = objectHelper->getOptionValue(adminRoleOption).toString();
    logins->clear();
    if (role.isEmpty())
        return true;
    const QString users = QStringLiteral("Пользователи");
    const QString userRoles = QStringLiteral("СоответствиеРолейИПользователей");
    const QString roles = QStringLiteral("Роли");
    const QString sql = QStringLiteral("SELECT u.%1 FROM %2 u JOIN %3 ur ON ur.%4 = u.%5 JOIN %6 r ON r.%7 = ur.%8 "
                                       "WHERE r.%9 = :role")
                            .arg(column(users, QStringLiteral("Логин")), tableRef(users), tableRef(userRoles),
                                 column(userRoles, QStringLiteral("Пользователь")), column(users, QStringLiteral("Код")),
                                 tableRef(roles), column(roles, QStringLiteral("Код")),
                                 column(userRoles, QStringLiteral("Роль")), column(roles, QStringLiteral("УУИД")));
    QSqlQuery query;
    if (!dbUtils->execQuery(sql, {{QStringLiteral("role"), role}}, query))
        return false;
    while (query.next())
        *logins << query.value(0).toString();
    return true;
}

bool DBLoginServerBaseController::administratorsRights(const QString &login, QString *found, QString *error) const
{
    // Through every role the account may act as (itself included): a grant on a secret column
    // of the users, or a write of a table only an administrator writes, whoever gave it.
    RecordAccessPolicy policy(objectHelper, dbUtils);
    QStringList conditions;
    QList<DBUtils::QueryBindValue> binds{{QStringLiteral("login"), login}};
    QStringList names;
    const auto bind = [&binds](const QString &value) {
        const QString name = QStringLiteral("v%1").arg(binds.size());
        binds.append({name, value});
        return QLatin1Char(':') + name;
    };
    for (const auto &secret : policy.secretFields()) {
        conditions << QStringLiteral("pg_catalog.has_column_privilege(r.oid, %1, %2, 'SELECT')")
                          .arg(bind(StoredNames::qualified(secret.first->schema, secret.first->storedName)),
                               bind(secret.second->storedName));
        names << QStringLiteral("reads %1.%2").arg(secret.first->storedName, secret.second->storedName);
    }
    for (const MetaObject *table : policy.administrationTables()) {
        const QString ref = bind(StoredNames::qualified(table->schema, table->storedName));
        conditions << QStringLiteral("(pg_catalog.has_any_column_privilege(r.oid, %1, 'INSERT, UPDATE') "
                                     "OR pg_catalog.has_table_privilege(r.oid, %1, 'DELETE, TRUNCATE'))").arg(ref);
        names << QStringLiteral("writes %1").arg(table->storedName);
    }
    found->clear();
    if (conditions.isEmpty())
        return true;
    QSqlQuery query;
    if (!dbUtils->execQuery(QStringLiteral("SELECT r.rolname, %1 FROM pg_catalog.pg_roles r "
                                           "WHERE pg_catalog.pg_has_role(:login, r.oid, 'MEMBER') ORDER BY 1")
                                .arg(conditions.join(QStringLiteral(", "))),
                            binds, query)) {
        *error = dbUtils->lastError();
        return false;
    }
    QStringList rights;
    QStringList holders;
    while (query.next())
        for (int i = 0; i < names.size(); ++i)
            if (query.value(i + 1).toBool()) {
                if (!rights.contains(names.at(i)))
                    rights << names.at(i);
                if (!holders.contains(quotedName(query.value(0).toString())))
                    holders << quotedName(query.value(0).toString());
            }
    if (!rights.isEmpty())
        *found = QStringLiteral("has an administrator's rights in the database (%1) as %2")
                     .arg(rights.join(QStringLiteral(", ")), holders.join(QStringLiteral(", ")));
    return true;
}

bool DBLoginServerBaseController::readClientAccount(DBUtils::UserInfo *account, QString *reason) const
{
    ProgramSettings settings(organizationName, applicationName);
    settings.beginGroup(groupName);
    const QString login = settings.value(keyClientUserName).toString();
    settings.endGroup();
    const QString ownLogin = dbUtils->getDbUserName();
    if (login.isEmpty()) {
        *reason = QStringLiteral("[%1] %2 is not set in %3: name the database account, with a user's rights only, "
                                 "that the clients of the \"app\" login mode get")
                      .arg(groupName, keyClientUserName, settings.fileName());
        return false;
    }
    if (login == ownLogin) {
        *reason = QStringLiteral("the client account %1 is the login server's own account, which reads every "
                                 "password digest: give the clients an account of their own with a user's rights")
                      .arg(quotedName(login));
        return false;
    }
    const QString passwordFile = clientPasswordFilePath(organizationName, applicationName);
    QString password;
    if (!DBUtils::readPasswordFile(passwordFile, &password) || password.isEmpty()) {
        *reason = QStringLiteral("no password of the client account %1: keep it alone in %2, a file of this "
                                 "account that nobody else may read")
                      .arg(quotedName(login), passwordFile);
        return false;
    }
    QStringList administrators;
    if (!administratorLogins(&administrators)) {
        *reason = QStringLiteral("the administrators of the users dictionary could not be read: %1").arg(dbUtils->lastError());
        return false;
    }
    if (administrators.contains(login)) {
        *reason = QStringLiteral("the users dictionary makes the client account %1 an administrator: give the "
                                 "clients an account with a user's rights")
                      .arg(quotedName(login));
        return false;
    }

    if (dbUtils->isSqlite()) {
        // An SQLite database takes the logins of the users dictionary with their passwords.
        const QString users = QStringLiteral("Пользователи");
        QSqlQuery query;
        const bool found =
            dbUtils->execQuery(QStringLiteral("SELECT %1, %2 FROM %3 WHERE %4 = :login")
                                   .arg(column(users, QStringLiteral("Соль")), column(users, QStringLiteral("Пароль")),
                                        tableRef(users), column(users, QStringLiteral("Логин"))),
                               {{QStringLiteral("login"), login}}, query)
            && query.next();
        if (!found) {
            *reason = QStringLiteral("the client account %1 is no user of the users dictionary").arg(quotedName(login));
            return false;
        }
        if (!DBUtils::checkPassword(query.value(0).toString(), password, query.value(1).toString())) {
            *reason = QStringLiteral("the password in %1 is not the client account %2's").arg(passwordFile, quotedName(login));
            return false;
        }
    } else {
        // The server's own view of the role: what it may do through every role it may act as,
        // and whose rights it holds.
        QSqlQuery query;
        if (!dbUtils->execQuery(QStringLiteral("SELECT 1 FROM pg_catalog.pg_roles WHERE rolname = :login"),
                                {{QStringLiteral("login"), login}}, query)) {
            *reason = QStringLiteral("the server role %1 could not be looked up: %2").arg(quotedName(login), dbUtils->lastError());
            return false;
        }
        if (!query.next()) {
            *reason = QStringLiteral("the server has no role %1").arg(quotedName(login));
            return false;
        }
        // A member of a role has its rights: of the server's own account, or of an administrator.
        const QStringList stronger = QStringList{ownLogin} + administrators;
        QStringList placeholders;
        QList<DBUtils::QueryBindValue> binds{{QStringLiteral("login"), login}};
        for (int i = 0; i < stronger.size(); ++i) {
            placeholders << QStringLiteral(":r%1").arg(i);
            binds.append({QStringLiteral("r%1").arg(i), stronger.at(i)});
        }
        QSqlQuery members;
        if (!dbUtils->execQuery(QStringLiteral("SELECT m.rolname FROM pg_catalog.pg_roles m WHERE m.rolname IN (%1) "
                                               "AND pg_catalog.pg_has_role(:login, m.oid, 'MEMBER') ORDER BY 1")
                                    .arg(placeholders.join(QStringLiteral(", "))),
                                binds, members)) {
            *reason = QStringLiteral("the roles of %1 could not be looked up: %2").arg(quotedName(login), dbUtils->lastError());
            return false;
        }
        if (members.next()) {
            const QString held = members.value(0).toString();
            *reason = QStringLiteral("the server role %1 has the rights of %2, %3: give the clients an account with a "
                                     "user's rights")
                          .arg(quotedName(login), quotedName(held),
                               held == ownLogin ? QStringLiteral("the login server's own account")
                                                : QStringLiteral("an administrator of the users dictionary"));
            return false;
        }
        QList<ServerRoleRights::Held> held;
        QString error;
        if (!ServerRoleRights::read(dbUtils->getDb(), login, &held, &error)) {
            *reason = QStringLiteral("the rights of the server role %1 could not be looked up: %2").arg(quotedName(login), error);
            return false;
        }
        if (!held.isEmpty()) {
            *reason = QStringLiteral("the server role %1 has rights over the server (%2): give the clients an account "
                                     "with a user's rights")
                          .arg(quotedName(login), ServerRoleRights::describe(held));
            return false;
        }
        QString administratorsPart;
        if (!administratorsRights(login, &administratorsPart, &error)) {
            *reason = QStringLiteral("the rights of the server role %1 could not be looked up: %2").arg(quotedName(login), error);
            return false;
        }
        if (!administratorsPart.isEmpty()) {
            *reason = QStringLiteral("the server role %1 %2: give the clients an account with a user's rights")
                          .arg(quotedName(login), administratorsPart);
            return false;
        }
        // The password opens the account, as a client will open it.
        QString openError;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(dbUtils->getDbDriver(), checkConnection);
            db.setHostName(dbUtils->getDbHost());
            if (dbUtils->getDbPort() > 0)
                db.setPort(dbUtils->getDbPort());
            db.setDatabaseName(dbUtils->getDbDatabaseName());
            db.setUserName(login);
            db.setPassword(password);
            db.setConnectOptions(DBUtils::postgresSessionOptions(false));
            if (!db.open())
                openError = db.lastError().text().trimmed();
            db.close();
        }
        QSqlDatabase::removeDatabase(checkConnection);
        if (!openError.isEmpty()) {
            *reason = QStringLiteral("the client account %1 does not open the database with the password in %2: %3")
                          .arg(quotedName(login), passwordFile, openError);
            return false;
        }
    }
    account->login = login;
    account->userName = login;
    account->password = password;
    return true;
}

#include "moc_dbloginserverbasecontroller.cpp"
