// A record set a logic borrows from the record services for one piece of work: found by table
// alias or meta alias, loaded with every field view, and given back when it goes out of scope.
#ifndef HELDUNIT_H
#define HELDUNIT_H

#include <QDebug>
#include <QStringList>

#include "fieldconstants.h"
#include "objectdatahelper.h"
#include "objectdataunit.h"
#include "objecthelper.h"
#include "systemutils.h"

class HeldUnit
{
public:
    explicit HeldUnit(ObjectDataUnit *unit = nullptr) : unit(unit) {}
    ~HeldUnit()
    {
        if (unit && objectDataHelper)
            objectDataHelper->deleteObjectDataUnit(unit);
    }
    HeldUnit(const HeldUnit &) = delete;
    HeldUnit &operator=(const HeldUnit &) = delete;

    // The set over a table of that alias and kind ("dict_table" in "dict_tables",
    // "register_table" in "register_tables" …); empty when there is no such table.
    static ObjectDataUnit *ofTable(const QString &alias, const QString &kind, const QString &container,
                                   const ObjectHelper::ObjectInfo &key = ObjectHelper::ObjectInfo())
    {
        if (!objectHelper || !objectDataHelper)
            return nullptr;
        const ObjectHelper::ObjectInfo table = objectHelper->getObjectByAlias(
            alias, ObjectHelper::ObjectInfo(kind, 0), ObjectHelper::ObjectInfo(container, 0));
        if (table.id == 0) {
            qWarning().noquote() << logLinePrefix(1) << "no table" << alias << "of kind" << kind;
            return nullptr;
        }
        return objectDataHelper->getContentDataUnit(table, ObjectHelper::ObjectInfo(), key);
    }
    // The set named by a meta alias ("Справочник.X"); empty when there is none.
    static ObjectDataUnit *ofMetaAlias(const QString &metaAlias)
    {
        return objectDataHelper ? objectDataHelper->getContentDataUnitOnMetaAlias(metaAlias) : nullptr;
    }

    // Loads the rows meeting the conditions in the order of the order terms, with every field
    // view. A failed load is logged and leaves no rows.
    bool load(const QStringList &conditions = QStringList(), const QStringList &orderTerms = QStringList())
    {
        if (!unit)
            return false;
        if (unit->refresh(conditions, orderTerms, FieldConstants::fieldViews))
            return true;
        qWarning().noquote() << logLinePrefix(1) << "records of" << unit->getDataUnit().tableName
                             << "not loaded:" << unit->lastError();
        return false;
    }
    // Loads the whole table once, unless it was loaded already.
    void loadOnce()
    {
        if (unit && !unit->isRefreshed())
            load();
    }

    ObjectDataUnit *operator->() const { return unit; }
    ObjectDataUnit *get() const { return unit; }
    explicit operator bool() const { return unit != nullptr; }
    // The table name that qualifies the set's conditions.
    QString table() const { return unit ? unit->getDataUnit().tableName : QString(); }
    int count() const { return unit ? unit->getDataItemsCount() : 0; }

private:
    ObjectDataUnit *unit;
};

#endif
