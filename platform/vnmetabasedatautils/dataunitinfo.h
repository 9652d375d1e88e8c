// The description of a record set: the table alias (the qualifier of its conditions and the
// table of plain SQL), key and UUID fields, schema, and the object it serves.
#ifndef DATAUNITINFO_H
#define DATAUNITINFO_H

#include <QString>

#include "objecthelper.h"

class DataUnitInfo
{
public:
    QString tableName;        // the object's alias
    QString keyFieldName;     // "Код"
    QString schemaName;       // "s_content"
    QString uuidFieldName;    // "УУИД"
    QString storedTableName;  // the table's name in the database
    QString objectType;       // "dict_table", "part_table" …
    quint64 objectId = 0;     // the object's metabase id
    QString purpose;          // what the writes of this table take

    bool isValid() const { return objectId != 0; }
    ObjectHelper::ObjectInfo objectInfo() const { return ObjectHelper::ObjectInfo(objectType, objectId); }
};

#endif
