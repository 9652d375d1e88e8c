/*
 * Starts a login service on top of a database. init reads the settings, opens the database with
 * the service's own account and loads the metadata and options. Only then does it check the client
 * account it hands to its clients, before it starts the LoginServer. readClientAccount refuses a
 * client account that is the service's own or an administrator of the users dictionary. On
 * PostgreSQL it also refuses a role that holds a stronger role, a right ServerRoleRights::read
 * reports, any right beyond a user's role, or sessions without the two user bounds. Each refusal
 * returns a reason text that init logs.
 */
#include "dbloginserverbasecontroller.h"

#include <QDebug>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

#include "loginserver.h"
#include "metaobject.h"
#include "objecthelper.h"
#include "programsettings.h"
#include "serverrolerights.h"
#include "storednames.h"
#include "systemutils.h"

namespace {

// groupName is the settings group holding keyClientUserName. checkConnection names the short-lived
// connection readClientAccount opens and removes, so it must not clash with any other connection
// name.
const QString groupName = QStringLiteral("LoginServer");
const QString adminRoleOption = QStringLiteral("УУИДРолиАдминистратора");
const QString checkConnection = QStringLiteral("vn_login_client_account_check");

// A table or a column of the metadata as the database names it; empty when the metadata has none.
QString tableRef(const QString &alias)
{
    // For an alias the metadata lacks, both this and column return empty text, which would leave a
    // gap in the SQL they are pasted into.
    const MetaObject *o = objectHelper->metaObjectByAlias(alias);
    return o ? StoredNames::qualified(o->schema, o->storedName) : QString();
}

QString column(const QString &tableAlias, const QString &fieldAlias)
{
    const MetaObject *o = objectHelper->metaObjectByAlias(tableAlias);
    const MetaField *f = o ? o->field(fieldAlias) : nullptr;
    return f ? StoredNames::quoted(f->storedName) : QString();
}

// Wraps a name in double quotes as is, without doubling inner quotes; every use in this file is
// message text, not SQL.
QString quotedName(const QString &name) { return QLatin1Char('"') + name + QLatin1Char('"'); }

} // namespace

// keyClientUserName is read inside the groupName group of the program's settings.
const QString DBLoginServerBaseController::keyClientUserName = QStringLiteral("clientUserName");

QString DBLoginServerBaseController::clientPasswordFilePath(const QString &organization, const QString &application)
{
    // Only the folder of DBUtils::passwordFilePath is kept: for a folder d and an application a,
    // the result is d/a.client.password.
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
    // The command-line arguments are read after the settings file.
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
    // The metadata must load before the client check, because tableRef and column resolve every
    // table and column name through it.
    if (!objectHelper->init()) {
        if (logLevel > 0)
            qDebug() << logLinePrefix(1) << "DBLoginServerBaseController::Metadata not loaded:"
                     << objectHelper->errorString();
        return false;
    }
    selectUser();
    // Its port and who is an administrator are options.
    if (!serviceOptionsRead("DBLoginServerBaseController"))
        return false;
    // readClientAccount needs the options read just above, since administratorLogins takes the
    // administrators' role from them.
    DBUtils::UserInfo clientAccount;
    QString reason;
    // Any refusal stops init before the login server is made.
    if (!readClientAccount(&clientAccount, &reason)) {
        if (logLevel > 0) {
            // A trace line whose reason reads as written, names in quotes.
            QDebug line = qDebug();
            line << logLinePrefix(1) << "DBLoginServerBaseController::Client account refused:";
            // noquote applies to the reason only, so it prints without surrounding quotes and with
            // its own quotes unescaped.
            line.noquote() << reason;
        }
        return false;
    }
    // The server is made only once, and its client account is set before its init runs.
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
    // The login server stops before the database closes, and then the base class tears down the
    // rest.
    if (loginServer)
        loginServer->destroy();
    if (dbUtils)
        dbUtils->closeDB();
    return BaseController::destroy();
}

bool DBLoginServerBaseController::administratorLogins(QStringList *logins) const
{
    const QString role = objectHelper->getOptionValue(adminRoleOption).toString();
    // The list is cleared first, so an empty option yields an empty list and success: no
    // administrators.
    logins->clear();
    if (role.isEmpty())
        return true;
    const QString users = QStringLiteral("Пользователи");
    const QString userRoles = QStringLiteral("СоответствиеРолейИПользователей");
    const QString roles = QStringLiteral("Роли");
    // The query walks from users to the user-role mapping to roles and keeps the logins whose role
    // matches the option. The role value is bound; only metadata names are pasted in.
    const QString sql = QStringLiteral("SELECT u.%1 FROM %2 u JOIN %3 ur ON ur.%4 = u.%5 JOIN %6 r ON r.%7 = ur.%8 "
                                       "WHERE r.%9 = :role")
                            .arg(column(users, QStringLiteral("Логин")), tableRef(users), tableRef(userRoles),
                                 column(userRoles, QStringLiteral("Пользователь")), column(users, QStringLiteral("Код")),
                                 tableRef(roles), column(roles, QStringLiteral("Код")),
                                 column(userRoles, QStringLiteral("Роль")), column(roles, QStringLiteral("УУИД")));
    QSqlQuery query;
    // A failed query returns false, which readClientAccount turns into a refusal.
    if (!dbUtils->execQuery(sql, {{QStringLiteral("role"), role}}, query))
        return false;
    while (query.next())
        *logins << query.value(0).toString();
    return true;
}

bool DBLoginServerBaseController::moreThanAUser(const QString &login, QString *found, QString *error) const
{
    // What a user's role may do is what the users' group of the database gives (every user's
    // role is its member); where the database has no such group, what every role may do. The
    // account may do, through every role it may act as (itself included), nothing more on any
    // table, view, sequence, column or function of the database (the server's own catalogue and
    // functions too: a read of its roles or of its data directory's files is worse than any
    // right on the system's tables), on its schemas or on the database itself, whoever gave it
    // and however: the server's own answers, not a list of rights known to matter.
    QSqlQuery group;
    // The users' group is named after the database: a database "crm" gives "crm_users".
    const QString usersGroup = dbUtils->getDbDatabaseName() + QStringLiteral("_users");
    if (!dbUtils->execQuery(QStringLiteral("SELECT 1 FROM pg_catalog.pg_roles WHERE rolname = :group"),
                            {{QStringLiteral("group"), usersGroup}}, group)) {
        *error = dbUtils->lastError();
        return false;
    }
    // Without that group the reference is "public", the pseudo-role that PostgreSQL's
    // has_*_privilege functions accept for what every role may do.
    const QString reference = group.next() ? usersGroup : QStringLiteral("public");
    // acting holds every role the login is a member of, itself included. spaces drops the toast
    // and temporary schemas, with the underscores escaped so LIKE reads them literally. relations
    // keeps tables, partitioned tables, views, materialised views, foreign tables and sequences.
    // Each UNION branch yields a right that an acting role holds and the reference lacks. Column
    // rights are grouped per relation and right, so UPDATE on columns a and b of s.t is one row
    // "s.t(a, b)".
    const QString sql = QStringLiteral(
        "WITH acting AS (SELECT r.oid, r.rolname FROM pg_catalog.pg_roles r "
        "  WHERE pg_catalog.pg_has_role(:login, r.oid, 'MEMBER')), "
        "spaces AS (SELECT n.oid, n.nspname FROM pg_catalog.pg_namespace n "
        "  WHERE n.nspname NOT LIKE 'pg\\_toast%' AND n.nspname NOT LIKE 'pg\\_temp\\_%'), "
        "relations AS (SELECT c.oid, c.relkind, o.nspname || '.' || c.relname AS name FROM pg_catalog.pg_class c "
        "  JOIN spaces o ON o.oid = c.relnamespace WHERE c.relkind IN ('r', 'p', 'v', 'm', 'f', 'S')), "
        "reference AS (SELECT CAST(:reference AS name) AS role) "
        "SELECT a.rolname, x.what, x.privilege FROM acting a CROSS JOIN reference g CROSS JOIN LATERAL ("
        " SELECT r.name AS what, p.privilege FROM relations r "
        "  CROSS JOIN (VALUES ('DELETE'), ('TRUNCATE'), ('TRIGGER')) p(privilege) WHERE r.relkind <> 'S' "
        "  AND pg_catalog.has_table_privilege(a.oid, r.oid, p.privilege) "
        "  AND NOT pg_catalog.has_table_privilege(g.role, r.oid, p.privilege)"
        " UNION ALL SELECT r.name || '(' || string_agg(t.attname, ', ' ORDER BY t.attnum) || ')', p.privilege "
        "  FROM relations r JOIN pg_catalog.pg_attribute t ON t.attrelid = r.oid AND t.attnum > 0 AND NOT t.attisdropped "
        "  CROSS JOIN (VALUES ('SELECT'), ('INSERT'), ('UPDATE'), ('REFERENCES')) p(privilege) WHERE r.relkind <> 'S' "
        "  AND pg_catalog.has_column_privilege(a.oid, r.oid, t.attnum, p.privilege) "
        "  AND NOT pg_catalog.has_column_privilege(g.role, r.oid, t.attnum, p.privilege) GROUP BY r.name, p.privilege"
        " UNION ALL SELECT r.name, p.privilege FROM relations r "
        "  CROSS JOIN (VALUES ('USAGE'), ('SELECT'), ('UPDATE')) p(privilege) WHERE r.relkind = 'S' "
        "  AND pg_catalog.has_sequence_privilege(a.oid, r.oid, p.privilege) "
        "  AND NOT pg_catalog.has_sequence_privilege(g.role, r.oid, p.privilege)"
        " UNION ALL SELECT o.nspname || '.' || f.proname || '(' || pg_catalog.pg_get_function_identity_arguments(f.oid) "
        "  || ')', 'EXECUTE' FROM pg_catalog.pg_proc f JOIN spaces o ON o.oid = f.pronamespace "
        "  WHERE pg_catalog.has_function_privilege(a.oid, f.oid, 'EXECUTE') "
        "  AND NOT pg_catalog.has_function_privilege(g.role, f.oid, 'EXECUTE')"
        " UNION ALL SELECT 'schema ' || o.nspname, p.privilege FROM spaces o "
        "  CROSS JOIN (VALUES ('USAGE'), ('CREATE')) p(privilege) "
        "  WHERE pg_catalog.has_schema_privilege(a.oid, o.oid, p.privilege) "
        "  AND NOT pg_catalog.has_schema_privilege(g.role, o.oid, p.privilege)"
        " UNION ALL SELECT 'database ' || pg_catalog.current_database(), p.privilege "
        "  FROM (VALUES ('CREATE'), ('TEMPORARY'), ('CONNECT')) p(privilege) "
        "  WHERE pg_catalog.has_database_privilege(a.oid, pg_catalog.current_database(), p.privilege) "
        "  AND NOT pg_catalog.has_database_privilege(g.role, pg_catalog.current_database(), p.privilege)"
        ") x ORDER BY x.what, x.privilege, a.rolname");
    QSqlQuery query;
    // Both the login and the reference are bound, never pasted, into the rights query.
    if (!dbUtils->execQuery(sql, {{QStringLiteral("login"), login}, {QStringLiteral("reference"), reference}}, query)) {
        *error = dbUtils->lastError();
        return false;
    }
    // Only the first six rights, in the query's order of object, right and role, are named; the
    // rest are counted. Nine rows give six names and " and 3 more".
    const int shown = 6;
    QStringList rights;
    int more = 0;
    while (query.next()) {
        const QString right = QStringLiteral("%1 %2 as %3")
                                  .arg(query.value(2).toString(), query.value(1).toString(), quotedName(query.value(0).toString()));
        if (rights.size() < shown)
            rights << right;
        else
            ++more;
    }
    // An empty found with true means nothing beyond a user's role; false means a query failed, and
    // error holds why.
    found->clear();
    if (!rights.isEmpty())
        *found = QStringLiteral("may do more than a user's role, %1 (%2): %3%4")
                     .arg(quotedName(reference),
                          reference == usersGroup ? QStringLiteral("the group of the users' roles")
                                                  : QStringLiteral("the database has no group of users' roles, so "
                                                                   "what every role may do"),
                          rights.join(QStringLiteral(", ")),
                          more ? QStringLiteral(" and %1 more").arg(more) : QString());
    return true;
}

bool DBLoginServerBaseController::readClientAccount(DBUtils::UserInfo *account, QString *reason) const
{
    ProgramSettings settings(organizationName, applicationName);
    settings.beginGroup(groupName);
    const QString login = settings.value(keyClientUserName).toString();
    settings.endGroup();
    const QString ownLogin = dbUtils->getDbUserName();
    // The checks run from the settings and the password file to the database queries, so the first
    // failing one gives the reason.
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
    // A password file that cannot be read and one that is empty both refuse.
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
    // An exact, case-sensitive match against any administrator's login refuses.
    if (administrators.contains(login)) {
        *reason = QStringLiteral("the users dictionary makes the client account %1 an administrator: give the "
                                 "clients an account with a user's rights")
                      .arg(quotedName(login));
        return false;
    }

    // SQLite has no server roles, so the account is checked against the users dictionary instead.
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
        // checkPassword gets the salt column, the file's password, then the stored digest; a
        // mismatch refuses.
        if (!DBUtils::checkPassword(query.value(0).toString(), password, query.value(1).toString())) {
            *reason = QStringLiteral("the password in %1 is not the client account %2's").arg(passwordFile, quotedName(login));
            return false;
        }
    } else {
        // The server's own view of the role: what it may do through every role it may act as,
        // and whose rights it holds.
        QSqlQuery query;
        // The role must exist on the server before its memberships and rights are read.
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
        // stronger always holds ownLogin, so this IN list is never empty. With administrators a
        // and b it becomes ":r0, :r1, :r2", bound to ownLogin, a and b.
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
        // Only the first held role, in name order, is reported.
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
        // ServerRoleRights::read works on the service's own connection and fills held.
        if (!ServerRoleRights::read(dbUtils->getDb(), login, &held, &error)) {
            *reason = QStringLiteral("the rights of the server role %1 could not be looked up: %2").arg(quotedName(login), error);
            return false;
        }
        // Any right that ServerRoleRights::read reports refuses the account.
        if (!held.isEmpty()) {
            *reason = QStringLiteral("the server role %1 has rights over the server (%2): give the clients an account "
                                     "with a user's rights")
                          .arg(quotedName(login), ServerRoleRights::describe(held));
            return false;
        }
        QString excess;
        if (!moreThanAUser(login, &excess, &error)) {
            *reason = QStringLiteral("the rights of the server role %1 could not be looked up: %2").arg(quotedName(login), error);
            return false;
        }
        // excess is empty exactly when moreThanAUser found no right beyond the reference role.
        if (!excess.isEmpty()) {
            *reason = QStringLiteral("the server role %1 %2: give the clients an account with a user's rights")
                          .arg(quotedName(login), excess);
            return false;
        }
        // The password opens the account, as a client will open it, and its sessions are bounded
        // as a user's are: every client of the "app" mode runs its users' texts through it.
        QString openError;
        QStringList unbounded;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(dbUtils->getDbDriver(), checkConnection);
            db.setHostName(dbUtils->getDbHost());
            // A port of zero or less leaves the driver's default.
            if (dbUtils->getDbPort() > 0)
                db.setPort(dbUtils->getDbPort());
            db.setDatabaseName(dbUtils->getDbDatabaseName());
            // The check logs in as the client account with the file's password, not through the
            // service's own connection.
            db.setUserName(login);
            db.setPassword(password);
            // A failed open keeps the driver's error text, trimmed, as the reason.
            if (!DBUtils::openPostgres(db, dbUtils->getLockTimeLimit())) {
                openError = db.lastError().text().trimmed();
            } else {
                QSqlQuery bounds(db);
                // current_setting returns text. A temp_file_limit of "-1" means no limit on
                // temporary files, and an idle_in_transaction_session_timeout of "0" means no
                // timeout, so each true column names a missing bound.
                if (!bounds.exec(QStringLiteral("SELECT pg_catalog.current_setting('temp_file_limit') = '-1', "
                                                "pg_catalog.current_setting('idle_in_transaction_session_timeout') = '0'"))
                    || !bounds.next())
                    openError = bounds.lastError().text().trimmed();
                else {
                    if (bounds.value(0).toBool())
                        unbounded << QStringLiteral("temp_file_limit");
                    if (bounds.value(1).toBool())
                        unbounded << QStringLiteral("idle_in_transaction_session_timeout");
                }
            }
            db.close();
        }
        // removeDatabase runs after the block, once no QSqlDatabase or QSqlQuery copy of the
        // connection remains; otherwise Qt warns that the connection is still in use.
        QSqlDatabase::removeDatabase(checkConnection);
        if (!openError.isEmpty()) {
            *reason = QStringLiteral("the client account %1 does not open the database with the password in %2: %3")
                          .arg(quotedName(login), passwordFile, openError);
            return false;
        }
        if (!unbounded.isEmpty()) {
            *reason = QStringLiteral("the sessions of the client account %1 in the database are not bounded as a user's "
                                     "are (%2): run scripts/pgsetup.sh again as the server's superuser, which bounds every "
                                     "member of the users' group, or set them with ALTER ROLE %1 IN DATABASE ... SET")
                          .arg(quotedName(login), unbounded.join(QStringLiteral(", ")));
            return false;
        }
    }
    // Only an account that passes every check is written out; on any refusal, account stays
    // untouched.
    account->login = login;
    account->userName = login;
    account->password = password;
    return true;
}

#include "moc_dbloginserverbasecontroller.cpp"
