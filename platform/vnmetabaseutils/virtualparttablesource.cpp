/*
 * Keeps the sources in one process-wide table. set fills it, and a second set for an alias
 * replaces the first; of returns a default, invalid source for an unknown alias.
 */
#include "virtualparttablesource.h"

#include <QHash>

namespace {
QHash<QString, VirtualPartTableSource> &virtualSources()
{
    static QHash<QString, VirtualPartTableSource> sources;
    return sources;
}
} // namespace

VirtualPartTableSource VirtualPartTableSource::of(const QString &virtualTableAlias)
{
    return virtualSources().value(virtualTableAlias);
}

void VirtualPartTableSource::set(const QString &virtualTableAlias, const VirtualPartTableSource &source)
{
    virtualSources().insert(virtualTableAlias, source);
}
