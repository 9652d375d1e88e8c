// Makes a PostgreSQL database ready for the client, the query master, the services and the
// report runner: the database and its schemas (the schema builder's), optionally the demo data
// (the demo loader's), a server role for each user of the users dictionary whose password is
// given (the "db" login mode logs a user in with her own role), the rights of those roles, the
// runner's ODBC data source and the SD RID register. Running it again changes only what is
// missing or out of step: nothing is loaded twice.
#ifndef POSTGRESSETUP_H
#define POSTGRESSETUP_H

#include <QMap>
#include <QSqlDatabase>
#include <QString>
#include <QTextStream>

class PostgresSetup
{
public:
    struct Options {
        QString host;
        int port = 5432;
        QString admin;              // a server role that may create databases and roles
        QString adminPasswordFile;  // owner-only; without it libpq's PGPASSWORD or ~/.pgpass
        QString database;
        bool demo = false;
        QString passwordsFile;      // "login password" lines, owner-only
        QString odbcIni;            // the odbc.ini that gets the data source
    };

    PostgresSetup(const Options &options, QTextStream &out);

    // Does every step; false with the reason in errorString() at the first that fails.
    bool run();
    QString errorString() const { return m_error; }

    // The role whose rights the users' roles receive: "<database>_users".
    static QString usersRole(const QString &database);
    // Whether the name may name the database (and its data source): letters, digits, "_", "-"
    // and "." of at most 57 bytes, so that its users' role fits the server's 63.
    static bool isUsableDatabaseName(const QString &name);
    // Reads "login password" lines (blank lines and lines starting with "#" skipped) from a
    // file only its owner may read. False with the reason in *error.
    static bool readPasswords(const QString &path, QMap<QString, QString> *passwords, QString *error);
    // The odbc.ini text with the section of the data source put in place of one of that name
    // (or added at the end); the other sections are kept as they are.
    static QString withDataSource(const QString &ini, const QString &name, const QString &host, int port);

private:
    bool fail(const QString &message);
    bool createDatabase();
    bool buildSchema();
    bool loadDemoData();
    bool makeRoles();
    bool makeRole(const QString &login, const QString &password);
    bool grantRights();
    bool makeSdRidRegister();
    bool writeDataSource();
    bool exec(const QString &sql);

    Options m_options;
    QTextStream &m_out;
    QMap<QString, QString> m_passwords;
    QString m_error;
};

#endif
