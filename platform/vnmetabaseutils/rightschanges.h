// The change counters of the tables that say who is who: users, roles and their members, groups
// and their members, the user-organisation mapping and the stored options. The database keeps
// them itself: triggers that the schema builder makes raise the counter of a table's schema on
// every insert, update and delete of it, whatever program writes (plain SQL included), and a
// write that is rolled back raises nothing. A login that keeps an answer about rights reads the
// counters now and then and asks again once they moved: one small read, not a query of every
// rights table on every refresh.
//
// On PostgreSQL the counting runs as the counter's owner: the users' roles only read the
// counters, so nothing a user's role writes can move, stop or hold them for others. Of a table
// whose rows users write themselves (the options) only the rows that decide rights count (those
// of the administrator role's option, which no user writes for herself): a user's own write
// neither waits on the counter's row nor holds it.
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
    // The rows of a counted table that count, where not all of them do: the field's alias and the
    // value it holds in them. An empty field: every row counts.
    struct CountedRows {
        QString field;
        QString value;
    };
    static CountedRows countedRows(const QString &alias);
    // The schemas that hold counted tables, sorted.
    static QStringList schemas(const ObjectHelper &helper);
    // One statement that reads every counter: one column per schema, in the order of schemas().
    // A column is NULL when its counter's row is missing.
    static QString readStatement(const ObjectHelper &helper);
};

#endif
