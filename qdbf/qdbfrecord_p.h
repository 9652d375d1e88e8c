// Internal to the library: not installed with its public headers.
#ifndef QDBFRECORD_P_H
#define QDBFRECORD_P_H

#include "qdbffield.h"

#include <QSharedData>
#include <QVector>

namespace QDbf {

// The data a record's copies share; the table fills the record at its cursor through it.
class QDbfRecordPrivate : public QSharedData
{
public:
    int index = -1;
    bool deleted = false;
    QVector<QDbfField> fields;

    bool contains(int pos) const { return pos >= 0 && pos < fields.size(); }
};

} // namespace QDbf

#endif
