/*
 * Shared helpers of the field editors: opening a dictionary set under a key the caller names,
 * reading one record of it by id, picking a field's stored value or shown text, and walking a
 * contract's parent links to its head contract. read narrows the set with a refresh on its key
 * field and returns row 0. headContract combines openTable, read and LogicPlugin::ancestors,
 * caching every row it meets by id so each contract is read at most once per walk. PrivilegeScope
 * ties the set's privilege mode to the walk's lifetime.
 */
#include "fieldeditrecords.h"

#include <QDebug>
#include <QHash>
#include <QList>

#include "fieldconstants.h"
#include "fieldedit.h"
#include "fieldinfo.h"
#include "heldunit.h"
#include "logicplugin.h"
#include "metabaseconstants.h"
#include "objectdatahelper.h"
#include "objecthelper.h"
#include "systemutils.h"

namespace FieldEditRecords {

namespace {

const QString contractsTable = QStringLiteral("ДоговорныеДокументы");
const QString parentField = QStringLiteral("ИдентификаторРодительскойЗаписи");

// Switches a set's privilege mode on for one walk and off again, whatever way the walk ends.
class PrivilegeScope
{
public:
    // With on false the scope holds null and never touches the set, so an unprivileged walk leaves
    // the set's mode as it was.
    PrivilegeScope(ObjectDataUnit *unit, bool on) : unit(on ? unit : nullptr)
    {
        if (this->unit)
            this->unit->setPrivilegeMode(true);
    }
    ~PrivilegeScope()
    {
        if (unit)
            unit->setPrivilegeMode(false);
    }
    // Copying is deleted so that exactly one destructor switches the mode off.
    PrivilegeScope(const PrivilegeScope &) = delete;
    PrivilegeScope &operator=(const PrivilegeScope &) = delete;

private:
    ObjectDataUnit *unit;
};

} // namespace

ObjectDataUnit *openTable(const QString &alias, const QString &key)
{
    return HeldUnit::ofTable(alias, MetabaseConstants::dictTable, MetabaseConstants::dictTables,
                             ObjectHelper::ObjectInfo(key, 0));
}

DataItem read(ObjectDataUnit *unit, const QVariant &id)
{
    const quint64 wanted = id.toULongLong();
    // Null, invalid and zero ids give the empty row without refreshing the set; a text such as
    // "abc" converts to 0 and is treated the same way.
    if (!unit || id.isNull() || !id.isValid() || wanted == 0)
        return DataItem();
    const DataUnitInfo info = unit->getDataUnit();
    // For table "Т" with key field "id" and id 42 the condition reads "Т.id=42".
    const QString condition = QStringLiteral("%1.%2=%3").arg(info.tableName, info.keyFieldName).arg(wanted);
    if (!unit->refresh({condition}, {}, FieldConstants::fieldViews)) {
        qWarning().noquote() << logLinePrefix(1) << "record" << wanted << "of" << info.tableName
                             << "not read:" << unit->lastError();
        return DataItem();
    }
    // The key condition leaves at most one row, so row 0 is the record; with none the set yields
    // whatever it gives for an empty row.
    return unit->getObjectDataItem(0, unit->getDataItemsCount());
}

DataItem read(const QString &alias, const QString &key, const QVariant &id)
{
    // Checked before opening, so an empty id opens no set at all.
    if (id.isNull() || !id.isValid())
        return DataItem();
    HeldUnit unit(openTable(alias, key));
    return read(unit.get(), id);
}

QVariant value(const DataItem &row, const QString &field)
{
    // A field the row lacks gives a default entry, so an invalid QVariant.
    return row.values.value(field).value;
}

QVariant shown(const DataItem &row, const QString &field)
{
    return row.values.value(field).secondValue;
}

quint64 linkId(const QVariant &value)
{
    return value.isValid() && !value.isNull() ? value.toULongLong() : 0;
}

bool headContract(const DataItem &contract, bool privileged, const QString &key, DataItem &head)
{
    HeldUnit contracts(openTable(contractsTable, key));
    if (!contracts)
        return false;
    PrivilegeScope privilege(contracts.get(), privileged);
    // Every row met on the way up, by id; the first is the one given and is not read again.
    QHash<quint64, DataItem> rows;
    rows.insert(contract.id, contract);
    const auto hasParent = [](const DataItem &row) {
        const QVariant parent = value(row, parentField);
        return parent.isValid() && !parent.isNull();
    };
    // The callback maps an id to its parent's id. An id not yet met is read once and cached; an
    // unreadable one caches the empty row, whose empty parent link gives 0.
    const QList<quint64> chain = LogicPlugin::ancestors(contract.id, [&](quint64 id) -> quint64 {
        auto found = rows.constFind(id);
        if (found == rows.constEnd())
            found = rows.insert(id, read(contracts.get(), id));
        return linkId(value(*found, parentField));
    });
    // chain.last() is taken as the top; an empty chain leaves the given contract as its own top.
    const DataItem top = chain.isEmpty() ? contract : rows.value(chain.last());
    // A top that still names a parent stands in a loop, or names a parent that does not exist:
    // there is no head contract then.
    head = hasParent(top) ? DataItem() : top;
    // True whenever the contracts opened, also when head was set to the empty row.
    return true;
}

FieldInfo withValue(FieldEdit *edit, const QVariant &value, const QVariant &shownText)
{
    FieldInfo field = edit->getFieldInfo();
    // Every other member of the editor's description is kept from the copy.
    field.value = value;
    field.secondValue = shownText;
    return field;
}

} // namespace FieldEditRecords
