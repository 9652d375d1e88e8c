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

} // namespace

ShowJournalProcedureBusinessLogic::ShowJournalProcedureBusinessLogic(const ObjectInfo &objectInfo,
                                                                     const ObjectInfo &parentObjectInfo)
    : ProcedureBusinessLogic(objectInfo, parentObjectInfo)
{
    setObjectName(QStringLiteral("ShowJournalProcedureBusinessLogic"));
}

QString ShowJournalProcedureBusinessLogic::uuidCondition(const QString &dictionary, const QString &uuid)
{
    QString literal = uuid;
    literal.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QStringLiteral("%1.%2 = '%3'").arg(dictionary, JournalEntity::uuidField(), literal);
}

void ShowJournalProcedureBusinessLogic::executeOperation(const QString &operation,
                                                         const QList<ObjectProperty *> &properties)
{
    Q_UNUSED(operation)
    if (!objectHelper || !objectDataHelper || !objectGuiHelper)
        return;
    const quint64 rowId = LogicPlugin::objectInfo(properties, MetabaseConstants::currentItemObjectInfo).id;
    const JournalEntity::Row row = JournalEntity::selectedRow(rowId);
    if (!row.found || row.kind < 0)
        return;

    const ObjectInfo dictionary = JournalEntity::dictionaryOf(row.kind);
    ObjectDataUnit *unit = objectDataHelper->getContentDataUnit(dictionary, ObjectInfo(), ObjectInfo());
    quint64 entityId = 0;
    if (unit) {
        if (unit->refresh({uuidCondition(LogicPlugin::text(JournalEntity::kinds[row.kind].dictionary), row.uuid)},
                          QStringList(), FieldConstants::fieldViews)
            && unit->getDataItemsCount() > 0)
            entityId = unit->getObjectDataItem(0, 100).id;
        objectDataHelper->deleteObjectDataUnit(unit);
    }
    if (entityId == 0) {
        QMessageBox::information(nullptr, LogicPlugin::text("Внимание"), LogicPlugin::text(notFoundMessages[row.kind]),
                                 QMessageBox::Ok);
        return;
    }
    const QList<ObjectProperty *> list{new ObjectQVariantProperty(QStringLiteral("uniqueParentWidget"),
                                                                  QStringLiteral("baseTableWindow"), true, QVariant())};
    objectGuiHelper->executeOperation(ObjectInfo(MetabaseConstants::dictItem, entityId),
                                      ObjectInfo(MetabaseConstants::dictTable, dictionary.id),
                                      MetabaseConstants::operationGET, list);
    // The framework adopts the properties it keeps; the others are freed here.
    for (ObjectProperty *p : list)
        if (!p->parent())
            delete p;
}

#include "moc_showjournalprocedurebusinesslogic.cpp"
