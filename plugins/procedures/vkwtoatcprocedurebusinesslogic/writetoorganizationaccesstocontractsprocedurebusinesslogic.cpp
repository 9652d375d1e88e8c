#include "writetoorganizationaccesstocontractsprocedurebusinesslogic.h"

#include <memory>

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
#include "writeunit.h"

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
    // A contract without the rows of its organisations is open to every user: a run that cannot
    // write them fails, and so does the save it is part of.
    auto fail = [&](const QString &reason) {
        operationFail(operation,
                      ObjectOperationResult::failure(QStringLiteral("Права доступа к договорному документу не записаны"), reason),
                      properties);
    };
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
    // Run from the contract's card on its own, the run is a unit of writes, the contract held
    // from its reading to the rows' write: two runs for one contract wait for each other instead
    // of each adding the rows the other adds. Inside a save or a load the contract is held by it.
    std::unique_ptr<WriteUnit> alone;
    if (dbUtils && !dbUtils->haveTransaction())
        alone.reset(new WriteUnit());
    LogicPlugin::ProcedureRecord own;
    if (!LogicPlugin::readProcedureRecord(properties, key.alias, {customerField, headExecutorField, parentField},
                                          &own, alone != nullptr)) {
        if (!own.error.isEmpty())
            fail(own.error);
        return;
    }
    // A contract that is not there (gone, or lost with its session's transaction) gets no rows.
    if (own.id == 0) {
        fail(QStringLiteral("Договорной документ с кодом %1 не найден").arg(own.object.id));
        return;
    }
    if (LogicPlugin::refusesHiddenRecord(this, operation, properties, own, QStringLiteral("WTOATC:")))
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
        QString walkFailure;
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
            if (!contracts->refresh(QStringList{QStringLiteral("%1.%2 = '%3'")
                                                    .arg(description.tableName, description.keyFieldName)
                                                    .arg(id)},
                                    QStringList(), views)
                && walkFailure.isEmpty())
                walkFailure = contracts->lastError();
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
            const DataUnitInfo accessDescription = access->getDataUnit();
            const ObjectInfo accessTable = accessDescription.objectInfo();
            const MetaField *keyColumn = objectHelper->metaField(accessTable, accessDescription.keyFieldName);
            const MetaField *contractColumn = objectHelper->metaField(accessTable, contractField);
            const MetaField *organisationColumn = objectHelper->metaField(accessTable, organisationField);
            const QString table = StoredNames::qualified(accessDescription.schemaName, accessDescription.storedTableName);
            // A row already right stays as it is, with its id and UUID: of the contract's rows,
            // the first of each organisation of the list is kept, the others go, and every
            // organisation without a row gets one. Kept prepared: a load runs them for every
            // contract.
            QList<quint64> kept;
            QVector<qlonglong> surplus;
            PreparedStatements::RunResult run;
            bool ok = keyColumn && contractColumn && organisationColumn
                      && PreparedStatements::execute(
                          QStringLiteral("SELECT %1, %2 FROM %3 WHERE %4 = ? ORDER BY %1")
                              .arg(StoredNames::quoted(keyColumn->storedName),
                                   StoredNames::quoted(organisationColumn->storedName), table,
                                   StoredNames::quoted(contractColumn->storedName)),
                          {qlonglong(contractId)},
                          [&](const PreparedStatements::ColumnValue &column) {
                              const quint64 organisation = column(1).toULongLong();
                              if (organisations.contains(organisation) && !kept.contains(organisation))
                                  kept << organisation;
                              else
                                  surplus << column(0).toLongLong();
                          },
                          &run);
            QString failure = ok ? QString() : run.error;
            // Rows written for a walk cut short would leave out organisations of the chain.
            if (ok && !walkFailure.isEmpty()) {
                ok = false;
                failure = walkFailure;
            }
            QList<quint64> missing;
            for (quint64 organisation : qAsConst(organisations))
                if (!kept.contains(organisation))
                    missing << organisation;
            qCDebug(LogicPlugin::procedureTrace) << "WTOATC: rows of contract" << contractId << "kept"
                                                 << LogicPlugin::idList(kept) << "deleted" << surplus.size()
                                                 << "added" << LogicPlugin::idList(missing);
            // The rows that go and those that come change in one transaction: a failed insert must
            // not leave the contract with fewer rows than before.
            if (ok && (!surplus.isEmpty() || !missing.isEmpty())) {
                ok = WriteUnit::beginTransaction(dbUtils, WriteUnit::Action::Save);
                if (ok) {
                    const QString remove = QStringLiteral("DELETE FROM %1 WHERE %2 = ?")
                                               .arg(table, StoredNames::quoted(keyColumn->storedName));
                    for (int i = 0; ok && i < surplus.size(); ++i) {
                        ok = PreparedStatements::execute(remove, {surplus.at(i)}, nullptr, &run);
                        if (!ok)
                            failure = run.error;
                    }
                    for (int i = 0; ok && i < missing.size(); ++i) {
                        const ObjectOperationResult result = LogicPlugin::insertRow(
                            access, {{organisationField, QVariant::fromValue<qulonglong>(missing.at(i))},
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
                } else {
                    failure = dbUtils->lastError();
                }
            }
            if (!ok) {
                qWarning() << logLinePrefix(1) << "WTOATC: access rows of contract" << contractId
                           << "left as they were:" << failure;
                fail(failure);
            }
            access->setPrivilegeMode(false);
        } else {
            fail(QStringLiteral("Нет регистра \"%1\"").arg(accessAlias));
        }
        contracts->setPrivilegeMode(false);
    } else {
        fail(QStringLiteral("Нет таблицы \"%1\"").arg(contractsAlias));
    }
    // The framework would keep every set asked for; giving them back keeps a long session lean.
    objectDataHelper->deleteObjectDataUnit(access);
    objectDataHelper->deleteObjectDataUnit(contracts);
    if (alone)
        alone->commit();
}

#include "moc_writetoorganizationaccesstocontractsprocedurebusinesslogic.cpp"
