// What a PostgreSQL role may do on its server beyond a user's rights in a database, through every
// role it may act as: itself and each role it is a member of at any depth (SET ROLE reaches those
// whether or not it inherits their rights). A role's own flags say too little: a plain login that
// is a member of a superuser role reads what the superuser reads.
#ifndef SERVERROLERIGHTS_H
#define SERVERROLERIGHTS_H

#include <QList>
#include <QString>

class QSqlDatabase;

class ServerRoleRights
{
public:
    struct Held {
        QString role;   // the role that holds the right: the one asked about or one it may act as
        QString right;  // SUPERUSER, CREATEROLE, CREATEDB, REPLICATION, BYPASSRLS, or the name of a
                        // role of the server's own ("pg_…", pg_read_server_files for one)
    };

    // The rights over the server the role holds, its own first; false with the server's reason
    // in *error when they could not be read. The role must exist.
    static bool read(const QSqlDatabase &db, const QString &role, QList<Held> *held, QString *error);
    // The rights for a message: "demo (CREATEDB), pg_read_server_files", the first few of them.
    static QString describe(const QList<Held> &held);
};

#endif
