/*
 * Opens the card of the entity that the selected load-journal row names. executeOperation resolves
 * the row through JournalEntity and queries the entity's dictionary with a uuid condition. It then
 * either asks objectGuiHelper to open the first match as a dictionary item, or shows a message
 * chosen by kind and by whether the user lacks access. Both message tables are indexed by kind and
 * must follow JournalEntity's kind order.
 */
#include "showjournalprocedurebusinesslogic.h"

#include <QMessageBox>

#include "journalentity.h"
#include "objectguihelper.h"
#include "objectqvariantproperty.h"

using ObjectInfo = ObjectHelper::ObjectInfo;

namespace {

// By kind in the order of JournalEntity::kinds.
const char *const notFoundMessages[JournalEntity::kindCount] = {
    "Выбранная программа не был импортирована в базу,показ невозможнен",
    "Выбранный контракт не был импортирован в базу,показ невозможен",
    "Выбранная организация не была импортирована в базу,показ невозможен",
    "Выбранный этап не был импортирован в базу,показ невозможен",
};

// The entity is there, but the user may not see it.
const char *const hiddenMessages[JournalEntity::kindCount] = {
    "Выбранная программа есть в базе, но у вас нет доступа к ней: показ невозможен",
    "Выбранный контракт есть в базе, но у вас нет доступа к нему: показ невозможен",
    "Выбранная организация есть в базе, но у вас нет доступа к ней: показ невозможен",
    "Выбранный этап есть в базе, но у вас нет доступа к нему: показ невозможен",
};

} // namespace

ShowJournalProcedureBusinessLogic::ShowJournalProcedureBusinessLogic(const ObjectInfo &objectInfo,
                                                                     const ObjectInfo &parentObjectInfo)
    : ProcedureBusinessLogic(objectInfo, parentObjectInfo)
{
    setObjectName(QStringLiteral("ShowJournalProcedureBusinessLogic"));
}

void ShowJournalProcedureBusinessLogic::executeOperation(const QString &operation,
                                                         const QList<ObjectProperty *> &properties)
{
    Q_UNUSED(operation)
    if (!objectHelper || !objectDataHelper || !objectGuiHelper)
        return;
    const quint64 rowId = LogicPlugin::objectInfo(properties, MetabaseConstants::currentItemObjectInfo).id;
    const JournalEntity::Row row = JournalEntity::selectedRow(rowId);
    // A missing row or a negative kind returns without a message.
    if (!row.found || row.kind < 0)
        return;

    const ObjectInfo dictionary = JournalEntity::dictionaryOf(row.kind);
    ObjectDataUnit *unit = objectDataHelper->getContentDataUnit(dictionary, ObjectInfo(), ObjectInfo());
    quint64 entityId = 0;
    if (unit) {
        // The record set is filtered in the query itself and only the first matching item's id is
        // used; a failed refresh leaves entityId at 0.
        if (unit->refresh({JournalEntity::uuidCondition(row.kind, row.uuid)}, QStringList(), FieldConstants::fieldViews)
            && unit->getDataItemsCount() > 0)
            entityId = unit->getObjectDataItem(0, 100).id;
        // The record set is released before any message or card opens.
        objectDataHelper->deleteObjectDataUnit(unit);
    }
    if (entityId == 0) {
        // hiddenFromUser tells an entity the user may not read apart from one that was never
        // imported.
        const bool hidden = JournalEntity::hiddenFromUser(row.kind, row.uuid);
        QMessageBox::information(nullptr, LogicPlugin::text("Внимание"),
                                 LogicPlugin::text(hidden ? hiddenMessages[row.kind] : notFoundMessages[row.kind]),
                                 QMessageBox::Ok);
        return;
    }
    // The single property asks for the card with uniqueParentWidget set to baseTableWindow; it is
    // created on the heap so it can be handed to executeOperation.
    const QList<ObjectProperty *> list{new ObjectQVariantProperty(QStringLiteral("uniqueParentWidget"),
                                                                  QStringLiteral("baseTableWindow"), true, QVariant())};
    // A GET on the dictionary item entityId, with the dictionary table as its parent, opens the
    // item's card.
    objectGuiHelper->executeOperation(ObjectInfo(MetabaseConstants::dictItem, entityId),
                                      ObjectInfo(MetabaseConstants::dictTable, dictionary.id),
                                      MetabaseConstants::operationGET, list);
    // The framework adopts the properties it keeps; the others are freed here.
    for (ObjectProperty *p : list)
        if (!p->parent())
            delete p;
}

#include "moc_showjournalprocedurebusinesslogic.cpp"
