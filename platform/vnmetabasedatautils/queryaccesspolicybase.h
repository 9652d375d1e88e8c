// The base of the record access rules until the query parser's own interface is merged.
#ifndef QUERYACCESSPOLICYBASE_H
#define QUERYACCESSPOLICYBASE_H

#include <QList>
#include <QString>
#include <QVariant>

struct MetaObject;

#if __has_include("queryparser.h")
#include "queryparser.h"
using QueryAccessPolicyBase = QueryAccessPolicy;
#else
class QueryAccessPolicyBase
{
public:
    virtual ~QueryAccessPolicyBase() = default;
    virtual QString accessCondition(const MetaObject &table, const QString &sqlTableRef,
                                    QList<QVariant> &binds) const = 0;
};
#endif

#endif
