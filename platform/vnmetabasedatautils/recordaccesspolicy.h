// The users' access rules as SQL conditions: contracts through the organisation and group
// access registers (a contract without any access row is open to all), records named in the
// record-access register through their organisation rows, everything else open; a holder of
// the administrator role sees everything. Also which tables decide rights and which fields are
// secret.
#ifndef RECORDACCESSPOLICY_H
#define RECORDACCESSPOLICY_H

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

#include "dbutils.h"
#include "metadatacache.h"
#include "queryaccesspolicy.h"

class ObjectHelper;
struct MetaObject;

class RecordAccessPolicy : public QueryAccessPolicy
{
public:
    RecordAccessPolicy(ObjectHelper *helper, DBUtils *db);

    // The condition for a user known not to hold the administrator role (no role check). A
    // table the record-access register never names needs none; finding that out costs a query.
    QString restriction(const MetaObject &table, const QString &sqlTableRef, QList<QVariant> &binds) const override;
    // The rows the current user may see, administrator or not, as one condition the database
    // answers (no query of its own, so a statement of one record pays nothing more for it);
    // empty when the table has no rule at all.
    QString visibleCondition(const MetaObject &table, const QString &sqlTableRef, QList<QVariant> &binds) const;
    // "The current user holds the administrator role" as an SQL condition.
    QString administratorCondition(QList<QVariant> &binds) const;

    // Whether the current user holds the role whose UUID the option "УУИДРолиАдминистратора" gives.
    bool isAdministrator() const override;
    // The password digest and the salt of a user.
    bool isSecret(const MetaObject &table, const MetaField &field) const override;
    bool hasSecrets(const MetaObject &table) const;
    // Every secret field with its table.
    QList<QPair<const MetaObject *, const MetaField *>> secretFields() const;
    // The tables that decide who may do what: users, roles, groups and their members, the
    // user-organisation and user-role mappings, the access registers and the stored options.
    // Only an administrator changes them.
    bool decidesRights(const MetaObject &table) const;
    // The access registers, which the system's own procedures write on a user's behalf.
    bool isAccessRegister(const MetaObject &table) const;
    // The object name the record-access register keeps for a table ("Справочники.Форма1").
    QString objectName(const MetaObject &table) const;

private:
    QString tableRef(const QString &alias) const;
    QString column(const QString &tableAlias, const QString &fieldAlias) const;
    // The rule of a table, whether the register names it or not; empty for a table without one.
    QString rule(const MetaObject &table, const QString &sqlTableRef, QList<QVariant> &binds) const;
    // The values rule() binds, for a text made before.
    void ruleValues(const MetaObject &table, QList<QVariant> &binds) const;
    bool hasRule(const MetaObject &table) const;
    bool namedInRecordRegister(const MetaObject &table) const;

    ObjectHelper *m_helper;
    DBUtils *m_db;
    // The references are few (a record set's own and its links', a table's name).
    mutable MetadataCache<QPair<quintptr, QString>, QString> m_visibleTexts{4096};
};

#endif
