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
    // An SQL predicate limiting the rows of `table` (referenced in SQL as sqlTableRef) to what the
    // current user may see, with its positional values appended to binds; empty = no limit.
    virtual QString accessCondition(const MetaObject &table, const QString &sqlTableRef,
                                    QList<QVariant> &binds) const = 0;
};

#endif
