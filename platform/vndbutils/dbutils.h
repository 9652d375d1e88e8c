// The database connection of the process (Qt's default connection): settings, login, the
// current user, queries with bound values and nested transactions. SQLite keeps the schemas
// s_content and s_meta in attached files, PostgreSQL in schemas of those names, so
// schema-qualified SQL runs unchanged on both.
#ifndef DBUTILS_H
#define DBUTILS_H

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QPair>
#include <QSet>
#include <QString>
#include <QVector>
#include <QStringList>
#include <QVariant>

class DBUtils : public QObject
{
    Q_OBJECT
public:
    struct UserInfo {
        UserInfo() = default;
        UserInfo(quint64 id, const QString &userName, const QString &login, const QString &password,
                 bool flag = false)
            : id(id), userName(userName), login(login), password(password), flag(flag) {}
        quint64 id = 0;       // "Код" of s_content."Пользователи"; 0 = none
        QString userName;     // the application login ("Логин")
        QString login;        // the database account
        QString password;     // never logged
        bool flag = false;
    };

    // A named placeholder, with or without its colon (":id" and "id" are the same), and its value.
    struct QueryBindValue {
        QueryBindValue() = default;
        QueryBindValue(const QString &placeholder, const QVariant &value)
            : placeholder(placeholder), value(value) {}
        QString placeholder;
        QVariant value;
    };

    explicit DBUtils(QObject *parent = nullptr);
    ~DBUtils() override;

    // Settings of organisation/application (QSettings, user scope over system scope), group
    // "Database": Driver, DatabaseName, Host, Port, UserName, ModeAuthorization,
    // LoginServerAddr, LockTimeLimit (seconds, 10 when not given or not a number from 1 to
    // 86400). The password is read from the owner-only file passwordFilePath()
    // (refused, with a log line and passwordFileError(), when others may read it), or from
    // VN_DB_PASSWORD. False when the settings hold no driver (a first start).
    bool loadSettings(const QString &organization, const QString &application);
    // Overrides from the command line: --db-driver=, --db-name=, --db-host=, --db-port=,
    // --db-user=, --db-password-file=, --mode-authorization=, --login-server=. A password is
    // never taken from the command line itself (other users can read it); --db-password= is
    // refused with a log line. A password file that is not taken leaves no password (not the
    // settings' one, which may be another account's) and says why in passwordFileError().
    // True when no argument was refused.
    bool loadCmdArgs();
    bool loadCmdArgs(const QStringList &arguments);
    // Writes the connection settings (never the password) to the user scope.
    bool saveSettings(const QString &organization, const QString &application) const;
    // Keeps the password in its own file, readable only by its owner (0600); an empty
    // password removes the file.
    static bool saveDbPassword(const QString &organization, const QString &application,
                               const QString &password);
    // The password file beside the user-scope settings file.
    static QString passwordFilePath(const QString &organization, const QString &application);
    // The first line of a password file: a regular file of this user that nobody else may read
    // or write. False, with a log line and the reason for the user (in Russian, naming the file
    // and what to do) in *error, when it is missing or not such a file.
    static bool readPasswordFile(const QString &path, QString *password, QString *error = nullptr);
    // Why the password file of the settings or of --db-password-file= was not taken, for the
    // user; empty when it was, when the settings have none, or when VN_DB_PASSWORD gives the
    // password.
    QString passwordFileError() const;
    // Creates the folder and every missing folder above it for the owner alone (0700);
    // folders that exist are left as they are. True when the folder exists afterwards.
    static bool makePrivateDir(const QString &path);
    // Creates an empty file readable and writable by the owner only (0600); a file that
    // exists is left as it is. False when it can be neither.
    static bool createPrivateFile(const QString &path);
    // The default embedded database: <user data folder>/<organization>/<application>/vespera.sqlite.
    static QString defaultDatabasePath(const QString &organization, const QString &application);
    // The file that holds an attached schema: "<main without .sqlite>.<schema>.sqlite".
    static QString schemaFilePath(const QString &mainFile, const QString &schema);

    QString getDbDriver() const;
    // For QSQLITE the path of the main file.
    QString getDbDatabaseName() const;
    // For QSQLITE a nominal "localhost" and port 1 when the settings hold none, so that a
    // settings check requiring host and port holds.
    QString getDbHost() const;
    int getDbPort() const;
    QString getDbUserName() const;
    QString getDbPassword() const;
    QString getModeAuthorization() const;  // "db", "app" or another text
    QString getLoginServerAddr() const;    // "host[:port]"
    void setDbDriver(const QString &driver);
    void setDbDatabaseName(const QString &name);
    void setDbHost(const QString &host);
    void setDbPort(int port);
    void setDbUserName(const QString &userName);
    void setDbPassword(const QString &password);  // memory only
    void setModeAuthorization(const QString &mode);
    void setLoginServerAddr(const QString &addr);
    bool isSqlite() const;
    // How long, in seconds, a statement waits for a lock another connection holds (a record
    // another user changes, on SQLite the file another process writes) before it fails saying
    // the record is busy: PostgreSQL's lock_timeout of the session, SQLite's busy timeout. Takes
    // effect when the connection opens; a value below 1 gives the default.
    int getLockTimeLimit() const;
    void setLockTimeLimit(int seconds);
    // The lock limit a value of LockTimeLimit in the settings gives (the default for none, and,
    // with a log line, for one that is no number of seconds from 1 to 86400).
    static int lockTimeLimitSetting(const QVariant &value);

    // Opens the default connection with the configured driver. SQLite: the main file and
    // both schema files must exist; the login and password are checked against
    // s_content."Пользователи" with checkPassword. PostgreSQL: they are the role's.
    // On failure errorText holds a message for the user and nothing stays open.
    bool openDB(const QString &login, const QString &password, QString &errorText);
    // Makes a new database: SQLite creates the three files, readable and writable by their
    // owner only (0600), and any missing folder on their path for the owner alone (0700);
    // PostgreSQL opens with the account and creates the schemas. No user check (the users
    // table does not exist yet).
    bool createDB(const QString &login, const QString &password, QString &errorText);
    void closeDB();
    // Whether the connection is open; one that was lost (a restart of the server, an attempt to
    // open it again that failed) is opened again first.
    bool isOpen() const;
    // The default connection, not opened by Qt's own means: one lost is opened again here as a
    // login opens it (ConnectionState).
    QSqlDatabase getDb() const;

    // Runs the statement on the default connection into `query` (made afresh). Failures are
    // logged at level 1 with the statement and the error, never with the bound values. The
    // connection's state is asked first (ConnectionState): a statement of a transaction whose
    // session was lost is refused, and lastError() says so in Russian, as it does for a session
    // lost now or a lock waited for past getLockTimeLimit(); other errors are the database's.
    bool execQuery(const QString &statement, QSqlQuery &query, bool logError = true);
    bool execQuery(const QString &statement, const QList<QueryBindValue> &binds, QSqlQuery &query,
                   bool logError = true);
    QString lastError() const;

    // Stores the bytes of the file in s_meta.t_files; the new id, 0 on failure.
    quint64 addFileToDB(const QString &path);
    // The stored bytes (and the original file name); empty when there is no such file.
    QByteArray readFileFromDB(quint64 id, QString *fileName = nullptr);
    // Removes a stored file (one whose record could not be written after it); false on failure.
    bool removeFileFromDB(quint64 id);
    // Makes s_meta.t_files, the table of stored files, when it is missing. On PostgreSQL a table
    // that is there is only looked up, so a role without the right to create tables in s_meta
    // (a user's own role) stores files in the table its administrator made.
    bool ensureFilesTable();

    // Transactions nest: the outer call opens a transaction, inner ones a savepoint. A rolled
    // back inner part undoes only its own writes. Each begin needs its commit or rollback.
    // On SQLite the outer one begins as a writer (BEGIN IMMEDIATE): it waits for another
    // process's write as getLockTimeLimit() says, and then fails with lastError() in Russian.
    // When the session is lost inside a transaction, every statement of it fails until its end,
    // whatever path runs it; its commit fails (nothing of it is stored), its rollback succeeds.
    bool beginTransaction();
    bool commitTransaction();
    bool rollbackTransaction();
    bool haveTransaction() const;
    int transactionDepth() const;
    // Row locks the transaction open now took that last until its end (a table's id and a key),
    // each kept with the part (savepoint) that took it: a part rolled back lets its locks go and
    // they are forgotten with it, a part committed hands them to the part around it, and the end
    // of the transaction forgets them all. Outside a transaction nothing is noted.
    void noteRowHeld(quint64 table, quint64 key);
    bool rowHeld(quint64 table, quint64 key) const;

    // Makes the user current. With id 0 the id is looked up by userName ("Логин") in
    // s_content."Пользователи"; false when the user cannot be found (the user still becomes
    // current, with id 0), with lastError() saying why when the look-up itself failed.
    bool connectUser(const UserInfo &user, const QString &organization = QString(),
                     const QString &application = QString());
    void disconnectUser();
    UserInfo currentUser() const;

    // Lower-case hex SHA-1 of the UTF-8 bytes of salt followed by password: the digest kept in
    // "Пароль".
    static QString passwordDigest(const QString &salt, const QString &password);
    // The digest of earlier installations: SHA-1 of the Latin-1 bytes, where every character
    // outside Latin-1 became '?'. The same as passwordDigest for ASCII text.
    static QString latin1PasswordDigest(const QString &salt, const QString &password);
    // True when the digest is that of salt and password: the UTF-8 digest, or the Latin-1 one
    // when every character of both is in Latin-1. A password with a '?' never matches a Latin-1
    // digest (that is what the Latin-1 digest made of every letter outside Latin-1), and so in
    // ASCII text, where both digests are one, it matches none; beside a letter beyond ASCII its
    // UTF-8 digest holds. Exact and in constant time: an upper-case stored digest never matches.
    static bool checkPassword(const QString &salt, const QString &password, const QString &digest);
    // SQLite, which has no logins of its own: whether the users' dictionary of db's file knows the
    // login with that password (checkPassword). False with the words a login is refused with in
    // errorText. *id, when given, is the key of the user whose password it is (where users of a
    // database of an earlier release share the login, the first by key of those it matches).
    static bool checkSqliteUser(const QSqlDatabase &db, const QString &login, const QString &password, QString &errorText,
                                quint64 *id = nullptr);

    // The shape of a raw SQL text that may only read, by PostgreSQL's rules (RawSql::checkRead
    // tells more, for either database): one statement, SELECT or WITH first. A ";" inside a
    // quoted text, a quoted name or a comment separates nothing; closing ones are taken off, and
    // statement receives the text without them. A text left open counts as several.
    enum class ReadStatement { Read, NotARead, Several };
    static ReadStatement readStatement(const QString &sql, QString *statement);

    // The settings every PostgreSQL session of the system runs with, the report runner's too.
    static void applyPostgresSessionSettings(const QSqlDatabase &db);
    // The same settings as the client library's connection options, which the server applies
    // as the session starts, before any statement: every opening of the connection has them,
    // one after a lost session too. A lockTimeLimit in seconds sets lock_timeout; the program's
    // file name is the session's application_name; the session is not ended for standing idle
    // (idle_session_timeout), whatever its role says. The settings named in leftOut are left out
    // (a server before version 11 refuses jit, before 14 idle_session_timeout). The options of
    // the environment's PGOPTIONS come first.
    static QString postgresSessionOptions(int lockTimeLimit = 0, const QStringList &leftOut = QStringList());
    // Opens the PostgreSQL connection with those options and moreOptions (";key=value" of the
    // client library) after them, as the user given, who with her password becomes the
    // connection's own (a null user: the connection's own as set); a setting the server does not
    // know is left out and the connection opened again. Whether it opened; db.lastError() says
    // why not.
    static bool openPostgres(QSqlDatabase &db, int lockTimeLimit, const QString &moreOptions = QString(),
                             const QString &user = QString(), const QString &password = QString());

signals:
    void currentUserChanged(const DBUtils::UserInfo &user);

private:
    bool openConnection(const QString &login, const QString &password, bool create, QString &errorText);
    // The outer transaction's BEGIN.
    bool startTransaction();

    QString driver;
    QString databaseName;
    QString host;
    int port = 0;
    QString userName;
    QString password;
    QString passwordFileProblem;
    QString modeAuthorization;
    QString loginServerAddr;
    int lockTimeLimit;
    UserInfo user;
    int depth = 0;
    // The row locks noted by each open part, the outer transaction first.
    QVector<QSet<QPair<quint64, quint64>>> heldRows;
    // Ends the innermost part's notes of row locks (depth already counts it out): kept, they go
    // to the part around it.
    void endPartHolds(bool kept);
    // PostgreSQL: the depth whose savepoint was committed but not yet released (0: none).
    int releasePending = 0;
    QString error;
};

Q_DECLARE_METATYPE(DBUtils::UserInfo)

extern DBUtils *dbUtils;

#endif
