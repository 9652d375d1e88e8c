#include "writetogroupaccesstocontractsprocedurebusinesslogic.h"

#include <memory>

#include <QDebug>
#include <QLoggingCategory>

#include "dbutils.h"
#include "fieldconstants.h"
#include "logicplugin.h"
#include "metabaseconstants.h"
#include "objectdatahelper.h"
#include "objectdataunit.h"
#include "systemutils.h"
#include "writeunit.h"

using ObjectInfo = ObjectHelper::ObjectInfo;

WriteToGroupAccessToContractsProcedureBusinessLogic::WriteToGroupAccessToContractsProcedureBusinessLogic(
    const ObjectHelper::ObjectInfo &objectInfo, const ObjectHelper::ObjectInfo &parentObjectInfo)
    : ProcedureBusinessLogic(objectInfo, parentObjectInfo)
{
    setObjectName(QStringLiteral("WriteToGroupAccessToContractsProcedureBusinessLogic"));
}

void WriteToGroupAccessToContractsProcedureBusinessLogic::executeOperation(
    const QString &operation, const QList<ObjectProperty *> &properties)
{
    if (operation != MetabaseConstants::operationGET || !objectHelper || !objectDataHelper)
        return;
    const ObjectInfo key(QStringLiteral("WTGATC"), 0);
    // The rows follow from the contract's parent or the user's own groups: written for any user.
    const AccessRowWrites onBehalf(objectDataHelper);
    // A group row that should be there and is not leaves the contract to the organisations
    // alone: a run that cannot write it fails, and so does the save it is part of.
    auto fail = [&](const QString &reason) {
        operationFail(operation,
                      ObjectOperationResult::failure(QStringLiteral("Права доступа групп к договорному документу не записаны"),
                                                     reason),
                      properties);
    };
    static const QString parentField = LogicPlugin::text("ИдентификаторРодительскойЗаписи");
    // Run from the contract's card on its own, the run is a unit of writes, the contract held
    // from its reading to the rows' write: two runs for one contract wait for each other instead
    // of each adding the rows the other adds. Inside a save or a load the contract is held by it.
    std::unique_ptr<WriteUnit> alone;
    if (dbUtils && !dbUtils->haveTransaction())
        alone.reset(new WriteUnit());
    LogicPlugin::ProcedureRecord own;
    if (!LogicPlugin::readProcedureRecord(properties, key.alias, {parentField}, &own, alone != nullptr)) {
        if (!own.error.isEmpty())
            fail(own.error);
        return;
    }
    // A contract that is not there (gone, or lost with its session's transaction) gets no rows.
    if (own.id == 0) {
        fail(QStringLiteral("Договорной документ с кодом %1 не найден").arg(own.object.id));
        return;
    }
    if (LogicPlugin::refusesHiddenRecord(this, operation, properties, own, QStringLiteral("WTGATC:")))
        return;
    const quint64 contractId = own.id;
    const quint64 parentContractId = own.value(parentField).toULongLong();
    qCDebug(LogicPlugin::procedureTrace) << "WTGATC: parent contract" << parentContractId;

    // The texts are the same for every record: made once.
    static const QString accessAlias = LogicPlugin::text("ДоступГруппКДоговорам");
    static const QString membersAlias = LogicPlugin::text("ПользователиГруппы");
    static const QString groupField = LogicPlugin::text("Группа");
    static const QString contractField = LogicPlugin::text("Контракт");
    static const QString userField = LogicPlugin::text("Пользователь");
    static const QString ownerField = LogicPlugin::text("Ссылка");
    const ObjectInfo accessTable = objectHelper->getObjectByAlias(
        accessAlias, ObjectInfo(MetabaseConstants::registerTable, 0), ObjectInfo(MetabaseConstants::registerTables, 0));
    ObjectDataUnit *access = objectDataHelper->getContentDataUnit(accessTable, ObjectInfo(), key);
    if (access && contractId != 0) {
        // A group 0 is no group: a row without one would be added again on every run.
        QList<quint64> groups;
        QVariantList found;
        QString foundError;
        bool groupsRead = false;
        if (parentContractId != 0) {
            groupsRead = LogicPlugin::fieldValues(accessTable, groupField, {{contractField, parentContractId}}, &found,
                                                  &foundError);
        } else {
            const ObjectInfo membersTable = objectHelper->getObjectByAlias(
                membersAlias, ObjectInfo(MetabaseConstants::partTable, 0), ObjectInfo(MetabaseConstants::partTables, 0));
            const quint64 user = dbUtils ? dbUtils->currentUser().id : 0;
            if (membersTable.id != 0)
                groupsRead = LogicPlugin::fieldValues(membersTable, ownerField, {{userField, user}}, &found, &foundError);
            else
                foundError = QStringLiteral("Нет таблицы \"%1\"").arg(membersAlias);
        }
        if (!groupsRead)
            fail(foundError);
        for (const QVariant &value : qAsConst(found)) {
            const quint64 group = value.toULongLong();
            if (group != 0 && !groups.contains(group))
                groups << group;
        }
        qCDebug(LogicPlugin::procedureTrace) << "WTGATC: write values to register" << contractId << LogicPlugin::idList(groups);

        for (quint64 group : qAsConst(groups)) {
            QVariantList held;
            QString error;
            if (!LogicPlugin::fieldValues(accessTable, groupField, {{groupField, group}, {contractField, contractId}},
                                          &held, &error)) {
                qWarning() << logLinePrefix(1) << "WTGATC: access rows of group" << group << "not read:" << error;
                fail(error);
                continue;
            }
            if (!held.isEmpty())
                continue;
            const ObjectOperationResult result =
                LogicPlugin::insertRow(access, {{groupField, QVariant::fromValue<qulonglong>(group)},
                                                {contractField, QVariant::fromValue<qulonglong>(contractId)}});
            if (!result.isSuccess()) {
                qWarning() << logLinePrefix(1) << "WTGATC: access row of group" << group << "and contract"
                           << contractId << "not written:" << result.message() << result.further();
                fail(result.further().isEmpty() ? result.message() : result.further());
            }
        }
    }
    if (!access)
        fail(QStringLiteral("Нет регистра \"%1\"").arg(accessAlias));
    // The framework would keep every set asked for; giving it back keeps a long session lean.
    objectDataHelper->deleteObjectDataUnit(access);
    if (alone)
        alone->commit();
}

#include "moc_writetogroupaccesstocontractsprocedurebusinesslogic.cpp"
