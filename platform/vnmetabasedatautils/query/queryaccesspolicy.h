// The access rules a translated query applies: the records layer implements them, the query
// translator asks for a predicate per table it reads.
#ifndef QUERYACCESSPOLICY_H
#define QUERYACCESSPOLICY_H

#include <QList>
#include <QString>
#include <QVariant>

#include "metaobject.h"

class QueryAccessPolicy
{
public:
    virtual ~QueryAccessPolicy() = default;
    // Whether the current user reads every row and field (she holds the administrator role).
    virtual bool isAdministrator() const = 0;
    // An SQL predicate limiting the rows of `table` (referenced in SQL as sqlTableRef) to what a
    // user who is no administrator may see, with its positional values appended to binds;
    // empty = no limit.
    virtual QString restriction(const MetaObject &table, const QString &sqlTableRef,
                                QList<QVariant> &binds) const = 0;
    // The same rows for a translated query, which may read the whole table: the predicate may
    // take the form that suits a statement of many rows.
    virtual QString queryRestriction(const MetaObject &table, const QString &sqlTableRef,
                                     QList<QVariant> &binds) const
    {
        return restriction(table, sqlTableRef, binds);
    }
    // Whether a field's values are secret (password digests and salts): they read as NULL for
    // everyone but an administrator and the login check.
    virtual bool isSecret(const MetaObject &table, const MetaField &field) const = 0;

    // The predicate for the current user: none for an administrator, else the restriction.
    QString accessCondition(const MetaObject &table, const QString &sqlTableRef, QList<QVariant> &binds) const
    {
        return isAdministrator() ? QString() : restriction(table, sqlTableRef, binds);
    }
};

#endif
