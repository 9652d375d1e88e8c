#include "writetoorganizationaccesstorecordsprocedurebusinesslogic.h"

#include <QDebug>
#include <QLoggingCategory>

#include "dbutils.h"
#include "fieldconstants.h"
#include "logicplugin.h"
#include "metabaseconstants.h"
#include "objectdatahelper.h"
#include "objectdataunit.h"
#include "systemutils.h"

using ObjectInfo = ObjectHelper::ObjectInfo;

WriteToOrganizationAccessToRecordsProcedureBusinessLogic::WriteToOrganizationAccessToRecordsProcedureBusinessLogic(
    const ObjectHelper::ObjectInfo &objectInfo, const ObjectHelper::ObjectInfo &parentObjectInfo)
    : ProcedureBusinessLogic(objectInfo, parentObjectInfo)
{
    setObjectName(QStringLiteral("WriteToOrganizationAccessToRecordsProcedureBusinessLogic"));
}

void WriteToOrganizationAccessToRecordsProcedureBusinessLogic::executeOperation(
    const QString &operation, const QList<ObjectProperty *> &properties)
{
    if (operation != MetabaseConstants::operationGET || !objectHelper || !objectDataHelper)
        return;
    const ObjectInfo key(QStringLiteral("WTOATR"), 0);
    // The row ties the record to the user's own organisation: written for any user.
    const AccessRowWrites onBehalf(objectDataHelper);
    // A row that should be there and is not leaves the record open to every user: the run
    // fails, and so does the save it is part of.
    auto fail = [&](const QString &reason) {
        operationFail(operation, ObjectOperationResult::failure(QStringLiteral("Права доступа к записи не записаны"), reason),
                      properties);
    };
    // Only the record's UUID is read: the rows name the record by it.
    LogicPlugin::ProcedureRecord own;
    const bool readable = LogicPlugin::readProcedureRecord(properties, key.alias, QStringList(), &own);
    if (!readable && own.error.isEmpty())
        return;
    const ObjectInfo record = own.object;
    const ObjectInfo parent = own.parent;
    const QString uuid = own.uuid;

    const ObjectInfo registerKind(MetabaseConstants::registerTable, 0);
    const ObjectInfo registerContainer(MetabaseConstants::registerTables, 0);
    // The texts are the same for every record: made once.
    static const QString mappingAlias = LogicPlugin::text("СоответствиеПользователейОрганизациям");
    static const QString accessAlias = LogicPlugin::text("ДоступОрганизацийКЗаписям");
    static const QString userField = LogicPlugin::text("Пользователь");
    static const QString organisationField = LogicPlugin::text("Организация");
    static const QString objectNameField = LogicPlugin::text("ИмяОбъекта");
    static const QString uuidField = LogicPlugin::text("UuidОбъекта");

    // A record that cannot be read has no UUID; a row naming no record would be junk.
    if (uuid.isEmpty()) {
        qWarning() << logLinePrefix(1) << "WTOATR: record" << record.id << "of" << parent.alias << parent.id
                   << "not read, no access row written:" << own.error;
        fail(own.error.isEmpty() ? QStringLiteral("Запись с кодом %1 не найдена").arg(record.id) : own.error);
        return;
    }
    if (LogicPlugin::refusesHiddenRecord(this, operation, properties, own, QStringLiteral("WTOATR:")))
        return;
    const ObjectInfo mappingTable = objectHelper->getObjectByAlias(mappingAlias, registerKind, registerContainer);
    if (mappingTable.id == 0) {
        fail(QStringLiteral("Нет регистра \"%1\"").arg(mappingAlias));
        return;
    }
    // Only the first mapping counts: one row per record, for the user's first organisation.
    const quint64 user = dbUtils ? dbUtils->currentUser().id : 0;
    QVariantList mapped;
    QString mappingError;
    if (!LogicPlugin::fieldValues(mappingTable, organisationField, {{userField, user}}, &mapped, &mappingError)) {
        fail(mappingError);
        return;
    }
    const quint64 organisation = mapped.value(0).toULongLong();
    const QString objectName = QStringLiteral("%1.%2").arg(objectHelper->fillObjectTypeAlias(parent, false),
                                                           objectHelper->fillObjectAlias(record, parent, false));
    qCDebug(LogicPlugin::procedureTrace) << "WTOATR: write values to register" << objectName << uuid << organisation;
    if (organisation == 0)
        return;
    const ObjectInfo accessTable = objectHelper->getObjectByAlias(accessAlias, registerKind, registerContainer);
    ObjectDataUnit *access = objectDataHelper->getContentDataUnit(accessTable, ObjectInfo(), key);
    if (!access) {
        fail(QStringLiteral("Нет регистра \"%1\"").arg(accessAlias));
        return;
    }
    // The record's rows are found by its name and UUID (the register's index on the UUID then
    // serves: every row of an organisation would match the organisation alone).
    QVariantList holders;
    QString error;
    const bool read = LogicPlugin::fieldValues(accessTable, organisationField,
                                               {{objectNameField, objectName}, {uuidField, uuid}}, &holders, &error);
    bool held = false;
    for (const QVariant &holder : qAsConst(holders))
        held = held || holder.toULongLong() == organisation;
    if (!read) {
        // Without the check a second row could be added; better none than a duplicate.
        qWarning() << logLinePrefix(1) << "WTOATR: access rows not read:" << error;
        fail(error);
    } else if (!held) {
        const ObjectOperationResult result =
            LogicPlugin::insertRow(access, {{organisationField, QVariant::fromValue<qulonglong>(organisation)},
                                            {objectNameField, objectName},
                                            {uuidField, uuid}});
        if (!result.isSuccess()) {
            qWarning() << logLinePrefix(1) << "WTOATR: access row of" << objectName << uuid
                       << "not written:" << result.message() << result.further();
            fail(result.further().isEmpty() ? result.message() : result.further());
        }
    }
    // The framework would keep every set asked for; giving it back keeps a long session lean.
    objectDataHelper->deleteObjectDataUnit(access);
}

#include "moc_writetoorganizationaccesstorecordsprocedurebusinesslogic.cpp"
