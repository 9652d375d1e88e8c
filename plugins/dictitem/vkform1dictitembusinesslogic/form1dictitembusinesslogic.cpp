#include "form1dictitembusinesslogic.h"

#include <QDebug>

#include "fieldconstants.h"
#include "logicplugin.h"
#include "metabaseconstants.h"
#include "objectdatahelper.h"
#include "objectdataunit.h"
#include "systemutils.h"

using ObjectInfo = ObjectHelper::ObjectInfo;

namespace {

const QString resultLinkField = QStringLiteral("НаименованиеРезультатаНиокрДляФормы1");
const QString createdFlagField = QStringLiteral("СозданаФорма1");
const char form1Alias[] = "Форма1";
const char resultsAlias[] = "РезультатыНиокр";

ObjectDataUnit *tableUnit(const char *alias)
{
    if (!objectHelper || !objectDataHelper)
        return nullptr;
    const ObjectInfo table = objectHelper->getObjectByAlias(LogicPlugin::text(alias),
                                                            ObjectInfo(MetabaseConstants::dictTable, 0),
                                                            ObjectInfo(MetabaseConstants::dictTables, 0));
    if (table.id == 0)
        return nullptr;
    return objectDataHelper->getContentDataUnit(table, ObjectInfo(), ObjectInfo());
}

bool load(ObjectDataUnit *unit, const QStringList &conditions)
{
    if (unit->refresh(conditions, QStringList(), FieldConstants::fieldViews))
        return true;
    qWarning().noquote() << logLinePrefix(1) << "Form1DictItemBusinessLogic: cannot read"
                         << unit->getDataUnit().tableName << conditions << unit->lastError();
    return false;
}

QString equalsCondition(const ObjectDataUnit *unit, const QString &field, quint64 id)
{
    return QStringLiteral("%1.%2=%3").arg(unit->getDataUnit().tableName, field, QString::number(id));
}

} // namespace

Form1DictItemBusinessLogic::Form1DictItemBusinessLogic(const ObjectInfo &objectInfo,
                                                       const ObjectInfo &parentObjectInfo)
    : DictItemBusinessLogic(objectInfo, parentObjectInfo)
{
    setObjectName(QStringLiteral("Form1DictItemBusinessLogic"));
}

void Form1DictItemBusinessLogic::executeOperation(const QString &operation,
                                                  const QList<ObjectProperty *> &properties)
{
    if (logLevel > 2)
        qDebug().noquote() << logLinePrefix(3) << "###executeOperation" << operation;
    // The base stores (or deletes) first: what follows reads the stored state.
    DictItemBusinessLogic::executeOperation(operation, properties);

    if (operation == MetabaseConstants::operationGET) {
        quint64 named = 0;
        if (readCardReference(named))
            rememberedResultId = named;
    } else if (operation == MetabaseConstants::operationPOST) {
        quint64 named = 0;
        if (readCardReference(named) && named != 0)
            writeFlag(named, true);
    } else if (operation == MetabaseConstants::operationPUT) {
        quint64 named = 0;
        if (!readCardReference(named))
            return;
        // The new result is marked before the old one is looked at.
        if (named != 0 && writeFlag(named, true) == FlagWrite::NoSuchResult)
            return;
        const quint64 previous = rememberedResultId;
        if (previous == 0 || previous == named)
            return;
        int count = 0;
        if (countCardsNaming(previous, count) && count == 0)
            writeFlag(previous, false);
    } else if (operation == MetabaseConstants::operationDELETE) {
        // The base has deleted the record; its own set still holds the deleted card's values.
        quint64 named = 0;
        if (!readCardReference(named) || named == 0)
            return;
        int count = 0;
        if (countCardsNaming(named, count) && count == 0)
            writeFlag(named, false);
    }
}

bool Form1DictItemBusinessLogic::readCardReference(quint64 &resultId)
{
    resultId = 0;
    ObjectDataUnit *unit = getOwnDataUnit();
    if (!unit)
        return false;
    if (!unit->isRefreshed() && !load(unit, QStringList()))
        return false;
    bool ok = false;
    const quint64 id = unit->getObjectDataField(resultLinkField, 0).value.toULongLong(&ok);
    resultId = ok ? id : 0;
    return true;
}

bool Form1DictItemBusinessLogic::countCardsNaming(quint64 resultId, int &count)
{
    count = 0;
    ObjectDataUnit *unit = tableUnit(form1Alias);
    if (!unit)
        return false;
    // The flag speaks of every card, also those of organisations the user does not see.
    const bool privileged = unit->privilegeMode();
    unit->setPrivilegeMode(true);
    bool ok = load(unit, QStringList());
    // A count that could not be taken must not clear the flag.
    ok = ok && load(unit, QStringList{equalsCondition(unit, resultLinkField, resultId)});
    unit->setPrivilegeMode(privileged);
    if (ok)
        count = unit->getDataItemsCount();
    return ok;
}

Form1DictItemBusinessLogic::FlagWrite Form1DictItemBusinessLogic::writeFlag(quint64 resultId, bool created)
{
    ObjectDataUnit *unit = tableUnit(resultsAlias);
    if (!unit)
        return FlagWrite::NoRecordSet;
    if (!unit->isRefreshed())
        load(unit, QStringList());
    load(unit, QStringList{equalsCondition(unit, unit->getDataUnit().keyFieldName, resultId)});
    const quint64 id = unit->getObjectDataItem(0, unit->getDataItemsCount()).id;
    if (id == 0)
        return FlagWrite::NoSuchResult;
    unit->setObjectFieldValue(createdFlagField, QVariant(created), 0, false);
    const ObjectOperationResult stored =
        objectDataHelper->updateObject(unit->getDataPurpose(), id, unit->getObjectFieldsWithValues(0));
    if (!stored.isSuccess())
        qWarning().noquote() << logLinePrefix(1) << "Form1DictItemBusinessLogic: the flag of result" << id
                             << "was not stored:" << stored.message() << stored.further();
    return FlagWrite::Done;
}

#include "moc_form1dictitembusinesslogic.cpp"
