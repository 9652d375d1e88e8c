// What the object tree knows of one type alias: its image, whether it can be picked, and how
// its children are found.
#ifndef OBJECTUNIT_H
#define OBJECTUNIT_H

#include <QList>
#include <QString>
#include <QStringList>

struct ObjectUnit
{
    QString typeAlias;         // empty: no unit for the type
    QString image;
    bool pick = false;
    // Each entry: [0] child type alias; [1] empty for one grouping node carrying the same id,
    // otherwise the children found by ObjectHelper::findObjectChilds; [2], [3] spare.
    QList<QStringList> children;

    bool isValid() const { return !typeAlias.isEmpty(); }
};

#endif
