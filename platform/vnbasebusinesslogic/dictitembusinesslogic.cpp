#include "dictitembusinesslogic.h"

#include <QDebug>

#include "baseitemdialog.h"
#include "connectionstate.h"
#include "metabaseconstants.h"
#include "objectdatahelper.h"
#include "objectdataunit.h"
#include "objectguihelper.h"
#include "objectinfoproperty.h"
#include "objectwidget.h"
#include "objectwidgetconstants.h"
#include "systemutils.h"
#include "writeunit.h"

DictItemBusinessLogic::DictItemBusinessLogic(const ObjectHelper::ObjectInfo &objectInfo,
                                             const ObjectHelper::ObjectInfo &parentObjectInfo)
    : BaseBusinessLogic(objectInfo, parentObjectInfo)
{
}

DictItemBusinessLogic::~DictItemBusinessLogic()
{
    releaseOwnDataUnit();
}

ObjectDataUnit *DictItemBusinessLogic::getOwnDataUnit()
{
    if (!objectDataHelper || objectInfo.id == 0)
        return nullptr;
    // The set follows the record: a new card gets its set once the record has an id.
    if (ownDataUnit && ownDataUnitInfo != objectInfo)
        releaseOwnDataUnit();
    if (!ownDataUnit) {
        ownDataUnit = objectDataHelper->getContentDataUnit(objectInfo, parentObjectInfo);
        ownDataUnitInfo = objectInfo;
    }
    return ownDataUnit;
}

void DictItemBusinessLogic::releaseOwnDataUnit()
{
    if (ownDataUnit && objectDataHelper)
        objectDataHelper->deleteObjectDataUnit(ownDataUnit);
    ownDataUnit = nullptr;
    ownDataUnitInfo = ObjectHelper::ObjectInfo();
}

void DictItemBusinessLogic::executeOperation(const QString &operation, const QList<ObjectProperty *> &properties)
{
    if (operation == MetabaseConstants::operationGET) {
        itemDialog = objectGuiHelper ? objectGuiHelper->findObjectWidget(objectInfo, parentObjectInfo,
                                                                         ObjectWidgetConstants::baseItemDialog,
                                                                         QString())
                                     : nullptr;
        if (!itemDialog && logLevel > 2)
            qDebug().noquote() << logLinePrefix(3) << "DictItemBusinessLogic::No open card for"
                               << objectInfo.alias << objectInfo.id << "of" << parentObjectInfo.id;
        if (auto *card = qobject_cast<BaseItemDialog *>(itemDialog.data()))
            connect(card, &BaseItemDialog::saveUndone, this, &DictItemBusinessLogic::cardSaveUndone,
                    Qt::UniqueConnection);
        if (ObjectDataUnit *unit = getOwnDataUnit())
            if (!unit->isRefreshed())
                unit->refresh();
    } else if (operation == MetabaseConstants::operationPOST || operation == MetabaseConstants::operationPUT) {
        // The records are stored by the time the logic hears of them; the own set is read again
        // so that the plugin's code sees the stored values.
        adoptStoredId(properties);
        if (ObjectDataUnit *unit = getOwnDataUnit())
            unit->refresh();
    } else if (operation == MetabaseConstants::operationDELETE) {
        deleteRecord(properties);
    }
}

// A new record's save was undone: the card is again that of an unsaved record, and so is the
// logic, which takes the id of the record the card stores next.
void DictItemBusinessLogic::cardSaveUndone()
{
    if (!itemDialog || itemDialog->getObjectInfo() == objectInfo)
        return;
    releaseOwnDataUnit();
    objectInfo = itemDialog->getObjectInfo();
}

void DictItemBusinessLogic::adoptStoredId(const QList<ObjectProperty *> &properties)
{
    auto *stored = qobject_cast<ObjectInfoProperty *>(
        objectHelper ? objectHelper->findProperty(properties, MetabaseConstants::objectInfo) : nullptr);
    if (!stored)
        return;
    const ObjectHelper::ObjectInfo info = stored->getObjectInfo();
    if (info.alias == objectInfo.alias && info.id != 0 && objectInfo.id == 0)
        objectInfo = info;
}

void DictItemBusinessLogic::deleteRecord(const QList<ObjectProperty *> &properties)
{
    ObjectDataUnit *unit = getOwnDataUnit();
    ObjectOperationResult result;
    const bool deleted = writeInUnit(MetabaseConstants::operationDELETE, properties, [&] {
        if (!unit)
            return ObjectOperationResult::failure(QStringLiteral("Запись не найдена"),
                                                  QStringLiteral("%1 %2").arg(objectInfo.alias).arg(objectInfo.id));
        // Read the row first: the plugin's code after the base call still needs its values.
        ConnectionState &connection = ConnectionState::instance();
        const quint64 losses = connection.losses();
        if (!unit->refresh())
            return ObjectOperationResult::failure(unit->lastError());
        if (unit->getDataItemsCount() == 0) {
            // A record the user may not see reads as none: she is told so, not that it is gone;
            // a read that failed with the session is told as that.
            const bool hidden = objectDataHelper->isRecordHidden(objectInfo, parentObjectInfo);
            const QString lost = connection.lostSince(losses);
            if (!lost.isEmpty())
                return ObjectOperationResult::failure(lost);
            return ObjectOperationResult::failure(hidden ? QStringLiteral("Запись вам недоступна")
                                                         : QStringLiteral("Запись уже удалена"));
        }
        result = objectDataHelper->deleteObject(unit->getDataPurpose(), objectInfo.id);
        return result;
    });
    if (deleted)
        operationFinished(MetabaseConstants::operationDELETE, result, properties);
}

bool DictItemBusinessLogic::writeInUnit(const QString &operation, const QList<ObjectProperty *> &properties,
                                        const std::function<ObjectOperationResult()> &work)
{
    WriteUnit unit(nullptr, operation == MetabaseConstants::operationDELETE ? WriteUnit::Action::Deletion
                                                                           : WriteUnit::Action::Save);
    const bool alone = unit.isOutermost();
    const ObjectOperationResult result =
        unit.isOpen() ? work() : ObjectOperationResult::failure(QStringLiteral("Изменения не сохранены"), unit.failure());
    if (!result.isSuccess())
        WriteUnit::noteFailure(result.further().isEmpty() ? result.message()
                                                          : result.message() + QStringLiteral(": ") + result.further());
    if (unit.commit())
        return true;
    const ObjectOperationResult failed =
        result.isSuccess() ? ObjectOperationResult::failure(QStringLiteral("Изменения не сохранены"), unit.failure()) : result;
    // Alone, the logic tells why once everything is undone; a save around it tells it itself.
    if (alone)
        operationFail(operation, failed, properties);
    else
        BaseBusinessLogic::operationFail(operation, failed, properties);
    return false;
}

void DictItemBusinessLogic::operationFail(const QString &operation, const ObjectOperationResult &result,
                                          const QList<ObjectProperty *> &properties)
{
    QString message = result.message();
    if (operation == MetabaseConstants::operationDELETE)
        message = QStringLiteral("Не удалось удалить запись. %1").arg(message);
    else if (operation == MetabaseConstants::operationPOST || operation == MetabaseConstants::operationPUT)
        message = QStringLiteral("Не удалось сохранить запись. %1").arg(message);
    // Why it failed is what the user reads, not only under the details.
    if (systemUtils)
        systemUtils->showErrorMessage(message.trimmed(), result.further(), QString(), QString(), true);
    BaseBusinessLogic::operationFail(operation, result, properties);
}

#include "moc_dictitembusinesslogic.cpp"
