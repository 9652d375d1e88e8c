/*
 * Builds a filter condition over the reminder table and opens that table's list window with it.
 * executeOperation copies the launch properties into the four ObjectInfo fields. Launched with no
 * record, it filters on the user alone. Otherwise it finds the record's UUID text by loading the
 * parent's data unit restricted to its key, adds linked payment and paperwork records when the
 * parent's caption is "Результаты НИОКР", and hands the UUID list to filterCondition. openList
 * wraps the filters in an "additionalFilters" property and asks the GUI helper for the GET
 * operation.
 */
#include "shownotificationprocedurelogic.h"

#include "notificationlaunch.h"

#include <QDebug>
#include <QUuid>

#include "dbutils.h"
#include "fieldconstants.h"
#include "fieldinfo.h"
#include "heldunit.h"
#include "logicplugin.h"
#include "metabaseconstants.h"
#include "objectfieldsproperty.h"
#include "objectguihelper.h"
#include "objectinfoproperty.h"
#include "systemutils.h"
#include "uuidtext.h"

using ObjectInfo = ObjectHelper::ObjectInfo;
using DataItem = ObjectDataUnit::DataItem;

namespace {

// The sets the procedure borrows are its own, never a window's.
const ObjectInfo listKey(QStringLiteral("ShowNotification"), 0);

QString tr8(const char *utf8)
{
    return LogicPlugin::text(utf8);
}

QString quoted(QString text)
{
    // Doubles every single quote so the text can sit inside a single-quoted SQL literal: O'Neil
    // becomes O''Neil.
    return text.replace(QLatin1Char('\''), QStringLiteral("''"));
}

// The UUID texts of a dictionary's records meeting the condition; none when it cannot be loaded.
QStringList uuidsOf(const char *alias, const QString &condition)
{
    QStringList uuids;
    // The dictionary is found by its alias, and the borrowed set is held under listKey. The
    // condition is its only load filter.
    HeldUnit unit(HeldUnit::ofTable(tr8(alias), MetabaseConstants::dictTable, MetabaseConstants::dictTables,
                                    listKey));
    if (!unit || !unit.load({condition}))
        return uuids;
    // Each loaded row's data item text is taken as that record's UUID text, and the row count is
    // passed along with the row.
    for (int row = 0; row < unit.count(); ++row)
        uuids << unit->getObjectDataItem(row, unit.count()).text;
    return uuids;
}

} // namespace

ShowNotificationProcedureLogic::ShowNotificationProcedureLogic(const ObjectInfo &objectInfo,
                                                               const ObjectInfo &parentObjectInfo)
    : ProcedureBusinessLogic(objectInfo, parentObjectInfo)
{
    setObjectName(QStringLiteral("ShowNotificationProcedureLogic"));
}

QString ShowNotificationProcedureLogic::filterCondition(quint64 userId, const QStringList &documentUuids)
{
    const QString notifications = tr8("Уведомления");
    // The multi-argument arg fills %1 to %4, and %4 appears twice. For user 7 this gives
    // ((Уведомления.АвторУведомления = '7') OR (Уведомления.ПолучательУведомления = '7')), so the
    // id is compared as quoted text.
    const QString user = QStringLiteral("((%1.%2 = '%4') OR (%1.%3 = '%4'))")
                             .arg(notifications, tr8("АвторУведомления"), tr8("ПолучательУведомления"),
                                  QString::number(userId));
    // With no UUIDs only the user clause remains, wrapped in parentheses.
    if (documentUuids.isEmpty())
        return QStringLiteral("(") + user + QStringLiteral(")");
    QStringList terms;
    for (const QString &uuid : documentUuids) {
        terms << QStringLiteral("(%1.%2 = '%3')").arg(notifications, tr8("СсылкаНаДокумент"), quoted(uuid));
        // A record's UUID another program spelt otherwise (until the next start brings it to the
        // one form) names the same record as the reminders' links, kept in the one form. Any
        // other text names only what names it as it is: trimmed, it may be another record's.
        const QString oneForm = UuidText::canonical(uuid);
        // The canonical form is added as a second term only when it differs from the given text
        // and survives a round trip through QUuid unchanged, which means it is a well-formed
        // braceless UUID.
        if (oneForm != uuid && QUuid(oneForm).toString(QUuid::WithoutBraces) == oneForm)
            terms << QStringLiteral("(%1.%2 = '%3')").arg(notifications, tr8("СсылкаНаДокумент"), quoted(oneForm));
    }
    // The result has the shape (user AND (term OR term ...)), so the user clause always applies.
    return QStringLiteral("(") + user + QStringLiteral(" AND ") + QStringLiteral("(")
           + terms.join(QStringLiteral(" OR ")) + QStringLiteral("))");
}

void ShowNotificationProcedureLogic::executeOperation(const QString &operation,
                                                      const QList<ObjectProperty *> &properties)
{
    Q_UNUSED(operation)
    if (!objectHelper || !objectGuiHelper)
        return;
    // The launch properties are read under the "ShowNotification:" prefix and overwrite all four
    // public ObjectInfo fields.
    const NotificationLaunch launch = NotificationLaunch::read(properties, "ShowNotification:");
    objectInfo = launch.objectInfo;
    currentItemObjectInfo = launch.currentItemObjectInfo;
    parentObjectInfo = launch.parentObjectInfo;
    rootObjectInfo = launch.rootObjectInfo;
    const ObjectInfo notificationsTable = objectHelper->getObjectByAlias(
        tr8("Уведомления"), ObjectInfo(MetabaseConstants::dictTable, 0), ObjectInfo(MetabaseConstants::dictTables, 0));
    // Without dbUtils the user id is 0, and the condition then matches only reminders whose author
    // or recipient is '0'.
    const quint64 userId = dbUtils ? dbUtils->currentUser().id : 0;

    // The main window's menu names no document: the user's reminders about every document.
    if (!launch.aboutRecord) {
        FieldInfo custom(FieldConstants::customFilterFieldName, QVariant(), QString(), QString());
        custom.value = filterCondition(userId, QStringList());
        openList(notificationsTable, {custom});
        return;
    }

    // Only a record opened at its root object, where the parent alias equals the root alias, goes
    // on. Anything else returns without a message.
    if (parentObjectInfo.alias != rootObjectInfo.alias)
        return;

    QString documentUuid;
    // The UUID is the text of the row whose id matches the record's id. If more than one row
    // matches, the last one wins.
    if (objectDataHelper && !parentObjectInfo.alias.isEmpty() && objectInfo.id != 0) {
        HeldUnit documents(objectDataHelper->getContentDataUnit(parentObjectInfo, ObjectInfo(), listKey));
        if (documents) {
            const DataUnitInfo info = documents->getDataUnit();
            if (documents.load({QStringLiteral("%1.%2 = %3").arg(info.tableName, info.keyFieldName,
                                                                 QString::number(objectInfo.id))}))
                for (int row = 0; row < documents.count(); ++row) {
                    const DataItem item = documents->getObjectDataItem(row, documents.count());
                    if (item.id == objectInfo.id)
                        documentUuid = item.text;
                }
        }
    }
    // The UUID stays empty when the record has no id, no row matches, or the load fails. Each of
    // these cases ends in the same "save first" message.
    if (documentUuid.isEmpty()) {
        if (systemUtils)
            systemUtils->showErrorMessage(tr8("Текующая запись еще не сохранена"),
                                          tr8("Отображение уведомлений невозможно,сначала сохраните запись"),
                                          QString(), QString(), true);
        return;
    }

    // This unit is built only when the table id is nonzero. It serves only as a check: if it
    // cannot be built, the list opens with no filters at all.
    HeldUnit notifications(notificationsTable.id && objectDataHelper
                               ? objectDataHelper->getContentDataUnit(notificationsTable, ObjectInfo(), listKey)
                               : nullptr);
    // When a current item is set, no list opens.
    if (currentItemObjectInfo.id != 0)
        return;

    QList<FieldInfo> filters;
    if (notifications) {
        QStringList uuids{documentUuid};
        if (objectHelper->fillObjectCaption(parentObjectInfo, false) == tr8("Результаты НИОКР")) {
            const QString id = QString::number(objectInfo.id);
            // The record id goes into both linked-record conditions as a quoted text value.
            uuids << uuidsOf("СведенияОПлатежахЗаВыдачу",
                             tr8("СведенияОПлатежахЗаВыдачу.НаименованиеОбъектаНиокр = '%1'").arg(id));
            uuids << uuidsOf("Делопроизводство", tr8("Делопроизводство.СсылкаНаРезультатНиокр = '%1'").arg(id));
        }
        FieldInfo custom(FieldConstants::customFilterFieldName, QVariant(), QString(), QString());
        custom.value = filterCondition(userId, uuids);
        filters << custom;
    }
    openList(notificationsTable, filters);
}

void ShowNotificationProcedureLogic::openList(const ObjectInfo &notificationsTable, const QList<FieldInfo> &filters)
{
    // The property is allocated here. After the call, it is deleted only if nothing has given it a
    // parent, so a property the GUI helper reparents is left to its new owner.
    const QList<ObjectProperty *> list{new ObjectFieldsProperty(QStringLiteral("additionalFilters"), filters, true)};
    objectGuiHelper->executeOperation(notificationsTable, ObjectInfo(), MetabaseConstants::operationGET, list);
    for (ObjectProperty *p : list)
        if (!p->parent())
            delete p;
}

#include "moc_shownotificationprocedurelogic.cpp"
