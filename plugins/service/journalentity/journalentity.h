// What the load-journal procedures share: the selected row of a journal record's loaded-entity
// table, which dictionary the entity of that row lives in, and whether an entity the user does
// not find is there but hidden from her.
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

// The condition that picks the dictionary's records of that identifier; quotes inside the
// identifier are doubled so that it stays one text.
inline QString uuidCondition(int kind, const QString &uuid)
{
    QString literal = uuid;
    literal.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QStringLiteral("%1.%2 = '%3'").arg(LogicPlugin::text(kinds[kind].dictionary), uuidField(), literal);
}

// Whether the dictionary holds a record of that identifier which the user may not see: the
// procedures then say that she has no access to it rather than that it was never loaded. Only
// whether there is one is read; nothing of it is shown.
inline bool hiddenFromUser(int kind, const QString &uuid)
{
    using ObjectInfo = ObjectHelper::ObjectInfo;
    if (uuid.isEmpty() || !objectDataHelper)
        return false;
    ObjectDataUnit *unit = objectDataHelper->getContentDataUnit(dictionaryOf(kind), ObjectInfo(),
                                                                ObjectInfo(QStringLiteral("JournalEntity"), 0));
    if (!unit)
        return false;
    unit->setPrivilegeMode(true);
    bool found = false;
    if (unit->refresh({uuidCondition(kind, uuid)}, QStringList(), FieldConstants::fieldViews)) {
        const int count = unit->getDataItemsCount();
        for (int i = 0; i < count && !found; ++i)
            found = unit->getObjectDataItem(i, count).values.value(uuidField()).value.toString() == uuid;
    }
    unit->setPrivilegeMode(false);
    objectDataHelper->deleteObjectDataUnit(unit);
    return found;
}

} // namespace JournalEntity

#endif
