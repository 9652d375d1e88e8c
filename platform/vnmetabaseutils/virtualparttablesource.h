// What a virtual part table lists: the records of another table that link to the card's
// record. The metadata loader records it per virtual part table alias.
#ifndef VIRTUALPARTTABLESOURCE_H
#define VIRTUALPARTTABLESOURCE_H

#include <QString>
#include <QStringList>

struct VirtualPartTableSource
{
    QString table;          // the listed table's alias
    QString link;           // its link field to the card's record
    QStringList columns;    // its fields shown, in order

    bool isValid() const { return !table.isEmpty() && !link.isEmpty(); }

    // The source of a virtual part table by alias; invalid when the metadata gives none.
    static VirtualPartTableSource of(const QString &virtualTableAlias);
    static void set(const QString &virtualTableAlias, const VirtualPartTableSource &source);
};

#endif
