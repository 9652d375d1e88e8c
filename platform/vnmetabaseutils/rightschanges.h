// The change counters of the tables that say who is who: users, roles and their members, groups
// and their members, the user-organisation mapping and the stored options. The database keeps
// them itself: triggers that the schema builder makes raise the counter of a table's schema on
// every insert, update and delete of it, whatever program writes (plain SQL included), and a
// write that is rolled back raises nothing. A login that keeps an answer about rights reads the
// counters now and then and asks again once they moved: one small read, not a query of every
// rights table on every refresh.
#ifndef RIGHTSCHANGES_H
#define RIGHTSCHANGES_H

#include <QString>
#include <QStringList>

class ObjectHelper;

class RightsChanges
{
public:
    // The counted tables, by alias.
    static const QStringList &tableAliases();
    // The counter's table in each schema that holds counted tables: one row ("id" 1) whose
    // column counterColumn() the triggers raise.
    static QString counterTable();
    static QString counterColumn();
    // The schemas that hold counted tables, sorted.
    static QStringList schemas(const ObjectHelper &helper);
    // One statement that reads every counter: one column per schema, in the order of schemas().
    // A column is NULL when its counter's row is missing.
    static QString readStatement(const ObjectHelper &helper);
};

#endif
