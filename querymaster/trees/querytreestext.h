// The query text of a set of query trees: what the builder reads from them, and a read text
// applied to them. The query dialog and the query constructor panel each hold one such set.
#ifndef QUERYTREESTEXT_H
#define QUERYTREESTEXT_H

#include <QList>
#include <QString>

#include "objectstreewidget.h"
#include "querytext.h"

class AliasesTreeWidget;
class JoinsTreeWidget;
class SelectedFieldsTreeWidget;
class WheresTreeWidget;

struct QueryTreeSet
{
    SelectedObjectsTreeWidget *objects = nullptr;
    SelectedFieldsTreeWidget *fields = nullptr;
    JoinsTreeWidget *joins = nullptr;
    WheresTreeWidget *wheres = nullptr;
    AliasesTreeWidget *aliases = nullptr;
    QString mainTableName;
    QString mainTableAlias;
};

namespace QueryTreesText {

// The connections between the trees: a new field brings its object, the field rows drive the
// aliases, the selected objects feed the choices of joins and conditions, and the join proposal
// of a table-part field reaches the joins.
void connectTrees(const QueryTreeSet &set);
// The rows the builder reads (top-level rows only) and the selected objects in their order.
QueryText::Trees readTrees(const QueryTreeSet &set);
// Adds the fields, editable joins, conditions and shown aliases of a read text to the trees
// (which it does not clear) and takes its main object.
void applyRead(QueryTreeSet &set, const QueryText::Read &read);

} // namespace QueryTreesText

#endif
