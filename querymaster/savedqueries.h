// The saved queries as children of the metabase's "queries" node: listed afresh on every call,
// so a query saved or deleted a moment ago shows on the next refresh.
#ifndef SAVEDQUERIES_H
#define SAVEDQUERIES_H

#include <QtGlobal>

class ObjectDataUnit;

namespace SavedQueries {

// Registers the list and the captions with the object helper (once it is initialised).
void install();
// The record set of one saved query, row 0 the record; null when there is none. Give it back
// with ObjectDataHelper::deleteObjectDataUnit.
ObjectDataUnit *queryDataUnit(quint64 id);

} // namespace SavedQueries

#endif
