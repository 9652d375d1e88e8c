// One loaded field value of a record: the stored value, the text shown for it and a spare text.
#ifndef OBJECTDATAFIELD_H
#define OBJECTDATAFIELD_H

#include <QString>
#include <QVariant>

class ObjectDataField
{
public:
    ObjectDataField() = default;
    ObjectDataField(const QVariant &value, const QVariant &secondValue, const QString &text = QString())
        : value(value), secondValue(secondValue), text(text) {}

    QVariant value;        // a link's record id (qulonglong); SQL NULL is an invalid QVariant
    QVariant secondValue;  // the shown text: a link's display text, else the value as text
    QString text;
};

#endif
