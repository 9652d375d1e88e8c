#include "writetoorganizationaccesstocontractsprocedurebusinesslogic.h"

#include <QDebug>
#include <QLoggingCategory>

#include "dbutils.h"
#include "fieldconstants.h"
#include "logicplugin.h"
#include "metabaseconstants.h"
#include "objectdatahelper.h"
#include "objectdataunit.h"
#include "preparedstatements.h"
#include "storednames.h"
#include "systemutils.h"

using ObjectInfo = ObjectHelper::ObjectInfo;

WriteToOrganizationAccessToContractsProcedureBusinessLogic::WriteToOrganizationAccessToContractsProcedureBusinessLogic(
    const ObjectHelper::ObjectInfo &objectInfo, const ObjectHelper::ObjectInfo &parentObjectInfo)
    : ProcedureBusinessLogic(objectInfo, parentObjectInfo)
{
    setObjectName(QStringLiteral("WriteToOrganizationAccessToContractsProcedureBusinessLogic"));
}

void WriteToOrganizationAccessToContractsProcedureBusinessLogic::executeOperation(
    const QString &operation, const QList<ObjectProperty *> &properties)
{
    if (operation != MetabaseConstants::operationGET || !objectHelper || !objectDataHelper || !dbUtils)
        return;
    // The procedure's own key keeps its sets apart from those of a caller that walks the
    // contracts while it runs this procedure for each of them.
    const ObjectInfo key(QStringLiteral("WTOATC"), 0);
    // The rows follow from the contract's own data: written for any user who saved it.
    const AccessRowWrites onBehalf(objectDataHelper);
    const QStringList views = FieldConstants::fieldViews;
    // The texts are the same for every record: made once.
    static const QString contractsAlias = LogicPlugin::text("ДоговорныеДокументы");
    static const QString accessAlias = LogicPlugin::text("ДоступОрганизацийКДоговорам");
    static const QString customerField = LogicPlugin::text("Заказчик");
    static const QString headExecutorField = LogicPlugin::text("ГоловнойИсполнительСокращенноеНаименование");
    static const QString parentField = LogicPlugin::text("ИдентификаторРодительскойЗаписи");
    static const QString contractField = LogicPlugin::text("Контракт");
    static const QString organisationField = LogicPlugin::text("Организация");

    // The contract's own fields the walk reads; its ancestors are read one by one below.
    LogicPlugin::ProcedureRecord own;
    if (!LogicPlugin::readProcedureRecord(properties, key.alias, {customerField, headExecutorField, parentField},
                                          &own))
        return;
    const quint64 contractId = own.id;

    ObjectDataUnit *contracts = objectDataHelper->getContentDataUnit(
        objectHelper->getObjectByAlias(contractsAlias, ObjectInfo(MetabaseConstants::dictTable, 0),
                                       ObjectInfo(MetabaseConstants::dictTables, 0)),
        ObjectInfo(), key);
    ObjectDataUnit *access = nullptr;
    if (contracts) {
        contracts->setPrivilegeMode(true);
        const DataUnitInfo description = contracts->getDataUnit();
        QList<quint64> organisations;
        // One step of the walk: the organisations of a contract, then its parent (0 at the top).
        // The contract itself is the one read already; its ancestors are read one by one.
        auto take = [&](quint64 organisation) {
            if (organisation != 0 && !organisations.contains(organisation))
                organisations << organisation;
        };
        auto visit = [&](quint64 id) -> quint64 {
            if (id == contractId) {
                take(own.value(customerField).toULongLong());
                take(own.value(headExecutorField).toULongLong());
                return own.value(parentField).toULongLong();
            }
            contracts->refresh(QStringList{QStringLiteral("%1.%2 = '%3'")
                                               .arg(description.tableName, description.keyFieldName)
                                               .arg(id)},
                               QStringList(), views);
            for (int row = 0; row < contracts->getDataItemsCount(); ++row)
                for (const QString &field : {customerField, headExecutorField})
                    take(contracts->getObjectFieldValue(field, row).toULongLong());
            return contracts->getObjectFieldValue(parentField, 0).toULongLong();
        };
        if (contractId != 0)
            LogicPlugin::ancestors(contractId, visit);
        qCDebug(LogicPlugin::procedureTrace) << "WTOATC: write values to register" << contractId << LogicPlugin::idList(organisations);

        access = objectDataHelper->getContentDataUnit(
            objectHelper->getObjectByAlias(accessAlias, ObjectInfo(MetabaseConstants::registerTable, 0),
                                           ObjectInfo(MetabaseConstants::registerTables, 0)),
            ObjectInfo(), key);
        if (access) {
            access->setPrivilegeMode(true);
            qCDebug(LogicPlugin::procedureTrace) << "WTOATC: delete all organizations of contract" << contractId;
            const DataUnitInfo accessDescription = access->getDataUnit();
            const MetaField *contractColumn = objectHelper->metaField(accessDescription.objectInfo(), contractField);
            // The old rows go and the new ones come in one transaction: a failed insert must not
            // leave the contract with fewer rows than before.
            bool ok = contractColumn && dbUtils->beginTransaction();
            if (ok) {
                // Kept prepared: a load runs it for every contract.
                const QString sql = QStringLiteral("DELETE FROM %1 WHERE %2 = ?")
                                        .arg(StoredNames::qualified(accessDescription.schemaName,
                                                                    accessDescription.storedTableName),
                                             StoredNames::quoted(contractColumn->storedName));
                PreparedStatements::RunResult deleted;
                ok = PreparedStatements::execute(sql, {qlonglong(contractId)}, nullptr, &deleted);
                QString failure = deleted.error;
                for (int i = 0; ok && i < organisations.size(); ++i) {
                    const ObjectOperationResult result = LogicPlugin::insertRow(
                        access, {{organisationField, QVariant::fromValue<qulonglong>(organisations.at(i))},
                                 {contractField, QVariant::fromValue<qulonglong>(contractId)}});
                    ok = result.isSuccess();
                    if (!ok)
                        failure = result.message() + QLatin1Char(' ') + result.further();
                }
                if (ok) {
                    ok = dbUtils->commitTransaction();
                    if (!ok)
                        failure = dbUtils->lastError();
                } else {
                    dbUtils->rollbackTransaction();
                }
                if (!ok)
                    qWarning() << logLinePrefix(1) << "WTOATC: access rows of contract" << contractId
                               << "left as they were:" << failure;
            } else {
                qWarning() << logLinePrefix(1) << "WTOATC: access rows of contract" << contractId
                           << "not rewritten: no transaction or no field" << contractField;
            }
            access->setPrivilegeMode(false);
        }
        contracts->setPrivilegeMode(false);
    }
    // The framework would keep every set asked for; giving them back keeps a long session lean.
    objectDataHelper->deleteObjectDataUnit(access);
    objectDataHelper->deleteObjectDataUnit(contracts);
}

#include "moc_writetoorganizationaccesstocontractsprocedurebusinesslogic.cpp"
