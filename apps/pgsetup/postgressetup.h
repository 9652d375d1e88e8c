// Makes a PostgreSQL database ready for the client, the query master, the services and the
// report runner: the database and its schemas (the schema builder's), optionally the demo data
// (the demo loader's) or a first administrator, a server role for each user of the users
// dictionary whose password is given (the "db" login mode logs a user in with her own role), the
// rights of those roles, the runner's ODBC data source and the SD RID register. Running it again
// changes only what is missing or out of step: nothing is loaded twice.
//
// The server is shared: the command changes only what it made. The database and its two group
// roles carry a comment that names them as this system's; a database, group role or login role
// that exists and is not this database's is refused before anything is changed (a login role
// the administrator names with --take-over-role is taken over), and so is a login the server
// cannot hold as a role name. The administrator's part of the data is guarded by the server:
// only the roles of the users the dictionary makes administrators (the group
// "<database>_administrators", kept in step with the dictionary by a trigger) read the password
// digests and salts and write the users, roles, groups, the user-organisation mapping, the
// system options, the report requests and the print forms; any other user's role writes only
// her own options and saved queries, and nothing a user's role writes can hold up another's
// writes. A user who leaves the dictionary leaves the database (her role stays the server's).
#ifndef POSTGRESSETUP_H
#define POSTGRESSETUP_H

#include <QMap>
#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QTextStream>

class MetaObject;
class ObjectHelper;

class PostgresSetup
{
public:
    struct Options {
        QString host;
        int port = 5432;
        QString admin;                  // a server role that may create databases and roles
        QString adminPasswordFile;      // owner-only; without it libpq's PGPASSWORD or ~/.pgpass
        QString database;
        bool demo = false;
        QString passwordsFile;          // "login password" lines, owner-only
        QString odbcIni;                // the odbc.ini that gets the data source; empty: the user's
        QString firstAdmin;             // the first administrator of a dictionary without users
        QString firstAdminPasswordFile; // her password, owner-only
        QStringList takeOver;           // existing server roles to take over as users' roles
        QString loginServerUser;        // the login server's account: reads the digests it checks
    };

    PostgresSetup(const Options &options, QTextStream &out);
    ~PostgresSetup();

    // Does every step; false with the reason in errorString() at the first that fails. A refusal
    // found before the first change leaves the server as it was.
    bool run();
    QString errorString() const { return m_error; }

    // The role whose rights the users' roles receive: "<database>_users".
    static QString usersRole(const QString &database);
    // The role whose members the users dictionary makes administrators: "<database>_administrators".
    static QString administratorsRole(const QString &database);
    // Whether the name may name the database and, the same, the runner's ODBC data source: Latin
    // letters, digits, "_", "-" and "." of at most 32 characters (unixODBC's limit for the name
    // of a data source; it finds none with other letters).
    static bool isUsableDatabaseName(const QString &name);
    // Why the server cannot hold the login as the name of a role (it keeps 63 bytes of a name and
    // cuts the rest; "pg_" names and a few words are its own); empty when it can.
    static QString roleNameProblem(const QString &login);
    // The first line of a file only its owner may read. False with the reason, in Russian, in
    // *error: the file is missing, is no file, is another account's, may be read by others, or
    // cannot be read. what: the file's name in the message ("Файл пароля администратора").
    static bool readOwnerOnlyFile(const QString &path, const QString &what, QString *text, QString *error);
    // Reads "login password" lines (blank lines and lines starting with "#" skipped) from a
    // file only its owner may read. False with the reason in *error.
    static bool readPasswords(const QString &path, QMap<QString, QString> *passwords, QString *error);
    // The odbc.ini text with the section of the data source put in place of one of that name
    // (or added at the end); the other sections are kept as they are.
    static QString withDataSource(const QString &ini, const QString &name, const QString &host, int port);
    // The name of a section of the odbc.ini text that differs from the name only in the case of
    // its letters (the driver manager takes it for the same data source); empty when none does.
    static QString caseTwinSection(const QString &ini, const QString &name);
    // The odbc.ini of this account that unixODBC's driver manager reads: $ODBCINI when set, else
    // ".odbc.ini" in the home folder of the account's password entry (not $HOME).
    static QString userOdbcIni();

private:
    struct User {
        QString login;
        QString salt;
        QString digest;
    };
    // What the run will do to a login's server role.
    enum class RoleWork { None, Create, Ours, TakeOver };
    struct LoginPlan {
        QString login;
        QString password;       // empty: not given
        RoleWork work = RoleWork::None;
        bool serverRights = false;  // the role has rights over the server: it keeps its password
        QStringList otherDatabases; // other databases of the system the role serves
    };

    // The tables by which the programs know their users and which of them administer, from the
    // metadata.
    struct Dictionary {
        const MetaObject *users = nullptr;
        const MetaObject *roles = nullptr;
        const MetaObject *userRoles = nullptr;
        const MetaObject *options = nullptr;
        const MetaObject *savedQueries = nullptr;
    };

    bool fail(const QString &message);
    bool readInputs();
    bool readMetadata();
    bool openServer();
    // A connection of the server's administrator to a database of the server, opened (or not:
    // its lastError says why) under the name given.
    QSqlDatabase connectAsAdmin(const QString &connection, const QString &database) const;
    // The checks before the first change.
    bool inspectDatabase();
    bool inspectGroup(const QString &role);
    bool plannedUsers();
    bool readDictionary(QList<User> *users, bool *tableFound);
    bool readDemoUsers(QList<User> *users);
    bool planLogins();
    // What the role owns outside this database (databases, tablespaces, objects in other
    // databases), in words for the refusal; empty when nothing. False when it could not be read.
    bool ownedElsewhere(const QString &role, QString *owned);
    // The changes.
    bool createDatabase();
    bool buildSchema();
    bool loadDemoData();
    bool makeFirstAdministrator();
    bool grantAndGuard();
    bool makeGroups();
    bool makeRoles();
    // Bounds the sessions of the role in the database as a user's: how long one may stand idle
    // inside a transaction and outside one, and (run by a superuser) its temporary files.
    bool boundSessions(const QString &login);
    bool grantRights();
    bool grantDigestReaders();
    bool guardAdministration();
    // The text of a guard function (a trigger's) of the rows a user writes for herself.
    QString ownRowsGuard(const QString &function, const MetaObject *table, const QString &ownerField,
                         const QString &more, const QString &message) const;
    bool tellAdministrators();
    bool tellOthersInUsersGroup();
    QString odbcIniPath() const;
    // The odbc.ini that gets the data source, as it is (empty when there is none); false when
    // it cannot be read or holds another data source by this name in other letter case.
    bool readDataSources(QString *ini);
    bool writeDataSource();
    bool makeSdRidRegister();

    bool exec(const QString &sql);
    bool serverQuery(const QString &sql, const QVariantList &binds, QList<QVariantList> *rows);
    // The databases of this system whose users' group the role belongs to, this one left out.
    QStringList databasesServed(const QString &role);
    // The logins whose roles this command made users of the database.
    QString serverRolesTable() const;

    Options m_options;
    QTextStream &m_out;
    QString m_adminPassword;
    QString m_firstAdminPassword;
    QMap<QString, QString> m_passwords;
    QString m_error;
    bool m_databaseExists = false;
    bool m_databaseMarked = false;
    bool m_loadDemo = false;
    bool m_makeFirstAdmin = false;
    bool m_superuser = false;   // the command runs as the server's superuser
    int m_serverVersion = 0;    // server_version_num
    QList<User> m_users;
    QList<LoginPlan> m_logins;
    QSet<QString> m_madeUsers;  // the logins whose roles a run made users of this database
    Dictionary m_dictionary;
    QStringList m_pending;      // what the roles' transaction did, told once it commits
};

#endif
