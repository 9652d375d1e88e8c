// What the load-journal procedures share: the selected row of a journal record's loaded-entity
// table, and which dictionary the entity of that row lives in.
#ifndef JOURNALENTITY_H
#define JOURNALENTITY_H

#include <QString>

#include "fieldconstants.h"
#include "logicplugin.h"
#include "metabaseconstants.h"
#include "objectdatahelper.h"
#include "objectdataunit.h"
#include "objecthelper.h"

namespace JournalEntity {

// One kind of loaded entity: the journal's kind text, the dictionary, and the index of its
// texts in the procedures' message tables.
struct Kind
{
    const char *name;
    const char *dictionary;
};

// In the order in which a row's kind is tested.
const Kind kinds[] = {
    {"Программа", "ПереченьФцп"},
    {"Контракт", "ДоговорныеДокументы"},
    {"Организация", "Организации"},
    {"Этап", "Этапы"},
};
const int kindCount = 4;

// The field that carries an entity's identifier in the outside register, in both the journal
// row and the entity's dictionary.
inline QString uuidField()
{
    return LogicPlugin::text("Ууидгезо");
}

struct Row
{
    bool found = false;
    int kind = -1; // index into kinds; -1 when the row's kind is none of them
    QString uuid;
};

// Reads the loaded-entity rows afresh and picks the one of that record id. The kind must equal
// one of the kinds exactly.
inline Row selectedRow(quint64 rowId)
{
    Row row;
    if (!objectHelper || !objectDataHelper || rowId == 0)
        return row;
    using ObjectInfo = ObjectHelper::ObjectInfo;
    const ObjectInfo part = objectHelper->getObjectByAlias(LogicPlugin::text("ИнформацияПоЗагруженнымСущностям"),
                                                           ObjectInfo(MetabaseConstants::partTable, 0),
                                                           ObjectInfo(MetabaseConstants::partTables, 0));
    ObjectDataUnit *unit = objectDataHelper->getContentDataUnit(part, ObjectInfo(), ObjectInfo());
    if (!unit)
        return row;
    unit->refresh(QStringList(), QStringList(), FieldConstants::fieldViews);
    const int count = unit->getDataItemsCount();
    for (int i = 0; i < count; ++i) {
        const ObjectDataUnit::DataItem item = unit->getObjectDataItem(i, count);
        if (item.id != rowId)
            continue;
        row.found = true;
        const QString kind = item.values.value(LogicPlugin::text("Сущность")).value.toString();
        row.uuid = item.values.value(uuidField()).value.toString();
        for (int k = 0; k < kindCount; ++k)
            if (kind == LogicPlugin::text(kinds[k].name)) {
                row.kind = k;
                break;
            }
        break;
    }
    return row;
}

// The descriptor of the kind's dictionary.
inline ObjectHelper::ObjectInfo dictionaryOf(int kind)
{
    using ObjectInfo = ObjectHelper::ObjectInfo;
    return objectHelper->getObjectByAlias(LogicPlugin::text(kinds[kind].dictionary),
                                          ObjectInfo(MetabaseConstants::dictTable, 0),
                                          ObjectInfo(MetabaseConstants::dictTables, 0));
}

} // namespace JournalEntity

#endif
