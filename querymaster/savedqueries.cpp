/*
 * Lists the saved queries for the object helper and opens the record of one of them. The
 * saved-query table is looked up by its purpose on every call, never cached. listSavedQueries
 * loads the table's rows into a temporary data unit and turns each row's id into a queryObject
 * info. savedQueryName reads the "Наименование" field of row 0 through queryDataUnit. install
 * hands both functions to the object helper as callbacks, and each unit they obtain is given back
 * with deleteObjectDataUnit.
 */
#include "savedqueries.h"

#include <QDebug>
#include <QList>
#include <QString>
#include <QStringList>

#include "fieldconstants.h"
#include "metabaseconstants.h"
#include "metaobject.h"
#include "objectdatahelper.h"
#include "objectdataunit.h"
#include "objecthelper.h"
#include "queryunitconstants.h"
#include "systemutils.h"

namespace {

const MetaObject *savedQueryTable()
{
    return objectDataHelper ? objectDataHelper->tableOfPurpose(QueryUnitConstants::queryObject) : nullptr;
}

QList<ObjectHelper::ObjectInfo> listSavedQueries()
{
    QList<ObjectHelper::ObjectInfo> children;
    const MetaObject *table = savedQueryTable();
    if (!table)
        return children;
    // The unit is asked for with the table's type and id and an empty second info.
    ObjectDataUnit *unit = objectDataHelper->getContentDataUnit(ObjectHelper::ObjectInfo(table->type, table->id),
                                                                ObjectHelper::ObjectInfo());
    if (!unit)
        return children;
    // When the refresh fails the list comes back empty, and a warning is logged only when logLevel
    // is above zero.
    if (unit->refresh(QStringList(), QStringList(), FieldConstants::fieldViews)) {
        const int count = unit->getDataItemsCount();
        for (int row = 0; row < count; ++row)
            children << ObjectHelper::ObjectInfo(QueryUnitConstants::queryObject, unit->getObjectDataItem(row, count).id);
    } else if (logLevel > 0) {
        qWarning().noquote() << logLinePrefix(1) << "SavedQueries::Saved queries not listed:" << unit->lastError();
    }
    // The unit is given back on success and on failure alike. The early returns above need no
    // release because no unit exists there.
    objectDataHelper->deleteObjectDataUnit(unit);
    return children;
}

QString savedQueryName(quint64 id)
{
    ObjectDataUnit *unit = SavedQueries::queryDataUnit(id);
    if (!unit)
        return QString();
    const QString name = unit->getObjectFieldValue(QStringLiteral("Наименование"), 0).toString();
    objectDataHelper->deleteObjectDataUnit(unit);
    return name;
}

} // namespace

namespace SavedQueries {

void install()
{
    if (objectHelper)
        objectHelper->registerDynamicObjects(QueryUnitConstants::queries, QueryUnitConstants::queryObject,
                                             listSavedQueries, savedQueryName);
}

ObjectDataUnit *queryDataUnit(quint64 id)
{
    const MetaObject *table = savedQueryTable();
    // An id of 0 opens nothing.
    if (!table || id == 0)
        return nullptr;
    ObjectDataUnit *unit = objectDataHelper->getContentDataUnit(
        ObjectHelper::ObjectInfo(MetabaseConstants::dictItem, id), ObjectHelper::ObjectInfo(table->type, table->id),
        ObjectHelper::ObjectInfo(MetabaseConstants::allFields, 0));
    if (!unit)
        return nullptr;
    // A unit that fails to refresh or holds no row is freed here. So any unit returned has a row 0
    // to read, which savedQueryName relies on.
    if (!unit->refresh(QStringList(), QStringList(), FieldConstants::fieldViews) || unit->getDataItemsCount() == 0) {
        objectDataHelper->deleteObjectDataUnit(unit);
        return nullptr;
    }
    return unit;
}

} // namespace SavedQueries
