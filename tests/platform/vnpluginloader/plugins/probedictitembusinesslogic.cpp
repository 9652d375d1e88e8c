/*
 * A dictionary-item logic used as a probe by the loader's tests. executeOperation first lets the
 * base class do the work. It then writes one line through PluginProbe that holds the operation,
 * the item id, whether a base item dialog is open for it, and the row count and name read freshly
 * from the database. The line also holds the name in the card's own record set. The creator claims
 * the dictionary-item type under a fixed object alias and builds a new logic per object, and the
 * destructor logs its own end.
 */
#include "probedictitembusinesslogic.h"

#include "metabaseconstants.h"
#include "objectdatahelper.h"
#include "objectdataunit.h"
#include "objectguihelper.h"
#include "objectwidgetconstants.h"
#include "pluginprobe.h"

namespace {
// The field read from both record sets; its value fills name= and own= in the probe line.
const QString nameField = QStringLiteral("Наименование");
}

ProbeDictItemBusinessLogic::ProbeDictItemBusinessLogic(const ObjectHelper::ObjectInfo &objectInfo,
                                                       const ObjectHelper::ObjectInfo &parentObjectInfo)
    : DictItemBusinessLogic(objectInfo, parentObjectInfo)
{
    setObjectName(QStringLiteral("ProbeDictItemBusinessLogic"));
}

ProbeDictItemBusinessLogic::~ProbeDictItemBusinessLogic()
{
    PluginProbe::record(QStringLiteral("business destroyed"));
}

// "<op> id=<id> card=<0|1> stored=<rows in the database> name=<name there> own=<own set's name>"
void ProbeDictItemBusinessLogic::executeOperation(const QString &operation,
                                                  const QList<ObjectProperty *> &properties)
{
    // The base operation runs first, so the line that follows shows the state after it, not
    // before.
    DictItemBusinessLogic::executeOperation(operation, properties);

    // This is true only when a GUI helper exists and it finds a base item dialog for this object
    // and parent; with no helper, card is 0.
    const bool card = objectGuiHelper
                      && objectGuiHelper->findObjectWidget(objectInfo, parentObjectInfo,
                                                           ObjectWidgetConstants::baseItemDialog, QString());
    // A set of the probe's own reads the database afresh.
    int stored = -1;
    QString storedName;
    ObjectDataUnit *check = objectDataHelper->getContentDataUnit(parentObjectInfo, ObjectHelper::ObjectInfo(),
                                                                 ObjectHelper::ObjectInfo(QStringLiteral("PROBE"), 0));
    if (check) {
        const QString table = check->getDataUnit().tableName;
        // The filter is table.key=id, e.g. table T, key field ID and id 7 give "T.ID=7", so the
        // count is 1 when the item is stored and 0 when it is not.
        check->refresh({QStringLiteral("%1.%2=%3").arg(table, check->getDataUnit().keyFieldName).arg(objectInfo.id)});
        stored = check->getDataItemsCount();
        storedName = check->getObjectFieldValue(nameField, 0).toString();
        objectDataHelper->deleteObjectDataUnit(check);
    }
    QString own;
    if (ObjectDataUnit *unit = objectDataHelper->getContentDataUnit(objectInfo, parentObjectInfo)) {
        // A set that is already refreshed is read as it stands, so own= shows what the card holds,
        // which may differ from stored name= before a save.
        if (!unit->isRefreshed())
            unit->refresh();
        own = unit->getObjectFieldValue(nameField, 0).toString();
        objectDataHelper->deleteObjectDataUnit(unit);
    }
    // The two-string arg fills %5 with storedName and %6 with own; each of the two sets is handed
    // back to deleteObjectDataUnit before this line.
    PluginProbe::record(QStringLiteral("%1 id=%2 card=%3 stored=%4 name=%5 own=%6")
                            .arg(operation)
                            .arg(objectInfo.id)
                            .arg(card ? 1 : 0)
                            .arg(stored)
                            .arg(storedName, own));
}

QString ProbeDictItemBusinessLogicCreator::getObjectTypeAlias()
{
    return objectHelper->getObjectTypeAlias(MetabaseConstants::dictItem);
}

QString ProbeDictItemBusinessLogicCreator::getObjectAlias()
{
    return QStringLiteral("Организации");
}

BaseBusinessLogic *ProbeDictItemBusinessLogicCreator::create(const ObjectHelper::ObjectInfo &objectInfo,
                                                             const ObjectHelper::ObjectInfo &parentObjectInfo)
{
    return new ProbeDictItemBusinessLogic(objectInfo, parentObjectInfo);
}

#include "moc_probedictitembusinesslogic.cpp"
