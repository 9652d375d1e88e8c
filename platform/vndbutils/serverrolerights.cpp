/*
 * Reads with one query the server-wide rights of a role and of every role it is a member of,
 * itself included, and words them for a message. read gives one pair of role and right per row,
 * the asked role's rows first, and describe folds the pairs of each role into one entry.
 */
#include "serverrolerights.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

bool ServerRoleRights::read(const QSqlDatabase &db, const QString &role, QList<Held> *held, QString *error)
{
    // Emptied first, so a read that fails leaves no rights behind.
    held->clear();
    // pg_database_owner is the owner of the database at hand, a right in that database alone.
    QSqlQuery q(db);
    // Each role is paired with five flag rows and a row of its own name, held when it is one of
    // the server's pg_ roles other than pg_database_owner. Only held rows of roles the given one
    // is a member of stay. "r.rolname <> ?" is false for the asked role, so its rows sort first.
    const bool prepared = q.prepare(QStringLiteral(
        "SELECT r.rolname, x.what FROM pg_catalog.pg_roles r CROSS JOIN LATERAL (VALUES "
        "('SUPERUSER', r.rolsuper), ('CREATEROLE', r.rolcreaterole), ('CREATEDB', r.rolcreatedb), "
        "('REPLICATION', r.rolreplication), ('BYPASSRLS', r.rolbypassrls), "
        "(r.rolname::text, r.rolname LIKE 'pg\\_%' AND r.rolname <> 'pg_database_owner')) AS x(what, held) "
        "WHERE x.held AND pg_catalog.pg_has_role(?, r.oid, 'MEMBER') "
        "ORDER BY r.rolname <> ?, r.rolname, x.what"));
    // The role is bound twice: once for the membership test and once for the ordering.
    q.addBindValue(role);
    q.addBindValue(role);
    if (!prepared || !q.exec()) {
        *error = q.lastError().text();
        return false;
    }
    while (q.next())
        held->append(Held{q.value(0).toString(), q.value(1).toString()});
    return true;
}

QString ServerRoleRights::describe(const QList<Held> &held)
{
    // At most this many roles are named; the count is of roles, not of rights.
    const int shown = 4;
    QStringList roles;
    QStringList texts;
    for (const Held &h : held) {
        // Example: (demo, CREATEDB), (demo, CREATEROLE), (pg_read_server_files,
        // pg_read_server_files) give "demo (CREATEDB, CREATEROLE), pg_read_server_files".
        int at = roles.indexOf(h.role);
        if (at < 0) {
            roles << h.role;
            texts << (h.right == h.role ? h.role : QStringLiteral("%1 (%2)").arg(h.role, h.right));
        } else if (h.right != h.role) {
            // A later right of a role already listed goes inside its parentheses: the closing one
            // is cut off and put back after the new right.
            texts[at] = texts.at(at).left(texts.at(at).size() - 1) + QStringLiteral(", ") + h.right + QLatin1Char(')');
        }
    }
    const bool more = texts.size() > shown;
    texts = texts.mid(0, shown);
    return texts.join(QStringLiteral(", ")) + (more ? QStringLiteral(", …") : QString());
}
