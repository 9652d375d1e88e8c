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
            qCDebug(LogicPlugin::procedureTrace) << "WTOATC: bring the organizations in step for contract" << contractId;
            const DataUnitInfo accessDescription = access->getDataUnit();
            const MetaField *contractColumn = objectHelper->metaField(accessDescription.objectInfo(), contractField);
            const MetaField *organisationColumn =
                objectHelper->metaField(accessDescription.objectInfo(), organisationField);
            const MetaField *keyColumn =
                objectHelper->metaField(accessDescription.objectInfo(), accessDescription.keyFieldName);
            // The contract ends with exactly one row per organisation of the list. Rows that are
            // right already stay as they are; the others go and the missing ones come, in one
            // transaction: a failed write leaves the rows as they were.
            bool ok = contractColumn && organisationColumn && keyColumn && dbUtils->beginTransaction();
            if (ok) {
                const QString table =
                    StoredNames::qualified(accessDescription.schemaName, accessDescription.storedTableName);
                const QString key = StoredNames::quoted(keyColumn->storedName);
                // Kept prepared: a load runs them for every contract.
                const QString readSql = QStringLiteral("SELECT %1, %2 FROM %3 WHERE %4 = ? ORDER BY %1")
                                            .arg(key, StoredNames::quoted(organisationColumn->storedName), table,
                                                 StoredNames::quoted(contractColumn->storedName));
                const QString deleteSql = QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(table, key);
                QList<quint64> kept;
                QList<qlonglong> stale;
                PreparedStatements::RunResult run;
                ok = PreparedStatements::execute(
                    readSql, {qlonglong(contractId)},
                    [&](const PreparedStatements::ColumnValue &value) {
                        const quint64 organisation = value(1).toULongLong();
                        if (organisations.contains(organisation) && !kept.contains(organisation))
                            kept << organisation;
                        else
                            stale << value(0).toLongLong();
                    },
                    &run);
                QString failure = run.error;
                for (int i = 0; ok && i < stale.size(); ++i) {
                    ok = PreparedStatements::execute(deleteSql, {stale.at(i)}, nullptr, &run);
                    failure = run.error;
                }
                for (int i = 0; ok && i < organisations.size(); ++i) {
                    if (kept.contains(organisations.at(i)))
                        continue;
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
                           << "not rewritten: no transaction or no field of" << accessAlias;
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
