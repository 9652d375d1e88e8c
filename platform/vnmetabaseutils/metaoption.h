// The description of one metabase option: key, texts, type and default value.
#ifndef METAOPTION_H
#define METAOPTION_H

#include <QString>
#include <QStringList>
#include <QVariant>

struct MetaOption
{
    QString key;
    QString caption;
    QString description;
    QString type;              // a field type text of FieldConstants
    QStringList values;        // choices of a "list" option
    QString further;           // the further text of the field description (a file filter …)
    QVariant defaultValue;
    bool systemOnly = false;   // left out of the user's own options

    bool isValid() const { return !key.isEmpty(); }
};

#endif
