// The users' access rules as SQL conditions: contracts through the organisation and group
// access registers (a contract without any access row is open to all), records named in the
// record-access register through their organisation rows, everything else open; a holder of
// the administrator role sees everything.
#ifndef RECORDACCESSPOLICY_H
#define RECORDACCESSPOLICY_H

#include <QList>
#include <QString>
#include <QVariant>

#include "dbutils.h"
#include "queryaccesspolicy.h"

class ObjectHelper;
struct MetaObject;

class RecordAccessPolicy : public QueryAccessPolicy
{
public:
    RecordAccessPolicy(ObjectHelper *helper, DBUtils *db);

    // The condition (without WHERE) that limits rows of table, referenced in SQL as
    // sqlTableRef, to those the current user may see; empty when every row is visible.
    QString accessCondition(const MetaObject &table, const QString &sqlTableRef,
                            QList<QVariant> &binds) const override;
    // The same for a user known not to hold the administrator role (no role check).
    QString restriction(const MetaObject &table, const QString &sqlTableRef, QList<QVariant> &binds) const;

    // Whether the current user holds the role whose UUID the option "УУИДРолиАдминистратора" gives.
    bool isAdministrator() const;
    // The object name the record-access register keeps for a table ("Справочники.Форма1").
    QString objectName(const MetaObject &table) const;

private:
    QString tableRef(const QString &alias) const;
    QString column(const QString &tableAlias, const QString &fieldAlias) const;

    ObjectHelper *m_helper;
    DBUtils *m_db;
};

#endif
