/*
 * Looks up a record's caption by reading that one record through a short-lived content data unit
 * filtered on its key. It also answers DataHelper's caption and title requests through one
 * instance, which install registers and uninstall removes. fillDataCaption resolves a data unit
 * name to its table and then reuses recordCaption; fillDataTitle gives the object's metadata
 * caption.
 */
#include "recordcaptionprovider.h"

#include <QDebug>

#include "datahelper.h"
#include "objectdatahelper.h"
#include "objectdataunit.h"
#include "objecthelper.h"
#include "systemutils.h"

namespace {
// The one registered provider; install does nothing while it is set, and uninstall clears it.
RecordCaptionProvider *installed = nullptr;
// Gives each lookup's data unit its own key, so two lookups in a row never ask for the same unit.
quint64 captionKeys = 0;
}

QString RecordCaptionProvider::recordCaption(const QString &tableAlias, quint64 id, const QString &displayField)
{
    // Id 0 names no record, so it has no caption; without either helper nothing can be read.
    if (!id || !objectHelper || !objectDataHelper)
        return QString();
    const MetaObject *table = objectHelper->metaObjectByAlias(tableAlias);
    // The name may be an alias or a full object name; the alias is tried first.
    if (!table)
        table = objectHelper->metaObject(objectHelper->getObjectByFullName(tableAlias));
    if (!table || !table->isTable()) {
        qWarning() << logLinePrefix(2) << "RecordCaptionProvider: no table" << tableAlias;
        return QString();
    }
    QString shown = displayField.isEmpty() ? table->displayField : displayField;
    // A table without a display field (most part tables) is named by its first own field: a
    // right holder's row by the holder, not by its number.
    if (shown.isEmpty())
        for (const MetaField &f : table->fields)
            if (!f.system) {
                shown = f.alias;
                break;
            }
    ObjectDataUnit *unit = objectDataHelper->getContentDataUnit(
        ObjectHelper::ObjectInfo(table->type, table->id), ObjectHelper::ObjectInfo(),
        ObjectHelper::ObjectInfo(QStringLiteral("recordCaption"), ++captionKeys));
    if (!unit)
        return QString();
    QString caption;
    // The condition selects the one record by its key field, e.g. table T, key field K and id 42
    // give "T.K = 42". The item read is checked against the id before its text is taken.
    if (unit->refresh(QStringList() << QStringLiteral("%1.%2 = %3").arg(table->alias, table->keyField()).arg(id))) {
        const ObjectDataUnit::DataItem item = unit->getObjectDataItem(0, 1);
        if (item.id == id) {
            // With no field to show, the id itself is the caption.
            caption = shown.isEmpty() ? QString::number(id) : item.values.value(shown).secondValue.toString();
        }
    } else {
        qWarning() << logLinePrefix(1) << "RecordCaptionProvider: cannot read" << tableAlias << id << unit->lastError();
    }
    // The unit is deleted whether the read succeeded or not.
    objectDataHelper->deleteObjectDataUnit(unit);
    return caption;
}

QString RecordCaptionProvider::fillDataCaption(const QString &dataUnitName, quint64 id, bool)
{
    if (!objectHelper)
        return QString();
    const ObjectHelper::ObjectInfo info = objectHelper->getObjectByFullName(dataUnitName);
    const MetaObject *table = objectHelper->metaObject(info);
    if (!table)
        return QString();
    return recordCaption(table->alias, id);
}

QString RecordCaptionProvider::fillDataTitle(const QString &purpose, bool, bool)
{
    if (!objectHelper)
        return QString();
    const MetaObject *object = objectHelper->metaObject(objectHelper->getObjectByFullName(purpose));
    return object ? object->caption : QString();
}

void RecordCaptionProvider::install()
{
    // Only one provider is ever registered, and none while no dataHelper exists.
    if (installed || !dataHelper)
        return;
    installed = new RecordCaptionProvider;
    dataHelper->addProvider(installed);
}

void RecordCaptionProvider::uninstall()
{
    if (!installed)
        return;
    // The instance is deleted even when dataHelper is already gone.
    if (dataHelper)
        dataHelper->removeProvider(installed);
    delete installed;
    installed = nullptr;
}
