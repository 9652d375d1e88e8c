// The query part of a field description: how a link field reaches the linked records.
#ifndef FIELDQUERY_H
#define FIELDQUERY_H

#include <QString>
#include <QStringList>

class FieldQuery
{
public:
    FieldQuery() = default;
    FieldQuery(const QString &linkObjectAlias, const QString &displayFieldAlias,
               const QString &condition, const QStringList &orders = QStringList())
        : linkObjectAlias(linkObjectAlias), displayFieldAlias(displayFieldAlias),
          condition(condition), orders(orders) {}

    bool isEmpty() const { return linkObjectAlias.isEmpty() && displayFieldAlias.isEmpty() && condition.isEmpty() && orders.isEmpty(); }

    QString linkObjectAlias;    // the linked object ("Организации")
    QString displayFieldAlias;  // the field shown for a linked record ("Наименование")
    QString condition;          // a meta-query condition the linked records must meet
    QStringList orders;         // order items
};

#endif
