/*
 * Deletes the entity named by the selected row of a load-journal record and reports the outcome.
 * executeOperation resolves the row through JournalEntity, finds the entity by scanning its
 * dictionary for the row's identifier, and deletes it through objectDataHelper. When the journal
 * card is open, it then stamps the card with the change time and the current user. The message
 * tables are indexed by the row's kind and must follow JournalEntity's kind order; for each kind,
 * deleteMessages holds the not-found, deleted and refused texts at indices 0, 1 and 2.
 */
#include "deletejournalprocedurebusinesslogic.h"

#include <QDateTime>
#include <QDebug>
#include <QMessageBox>

#include "baseitemdialog.h"
#include "dbutils.h"
#include "fieldedit.h"
#include "fieldinfo.h"
#include "journalentity.h"
#include "objectguihelper.h"
#include "objectoperationresult.h"
#include "objectwidgetproperty.h"
#include "objectwidgetconstants.h"
#include "systemutils.h"

using ObjectInfo = ObjectHelper::ObjectInfo;

namespace {

// Converts a UTF-8 literal through LogicPlugin::text; the message tables hold raw UTF-8 and are
// converted only when shown.
QString tr8(const char *utf8)
{
    return LogicPlugin::text(utf8);
}

// Not found, deleted, refused: by kind in the order of JournalEntity::kinds.
const char *const deleteMessages[JournalEntity::kindCount][3] = {
    {"Выбранная программа не был импортирована в базу,удаление невозможно", "Выбранная программа успешно удалена",
     "Выбранную программу удалить не удалось"},
    {"Выбранный контракт не был импортирован в базу,удаление невозможно", "Выбранный контракт успешно удален",
     "Выбранный контракт удалить не удалось"},
    {"Выбранная организация не была импортирована в базу,удаление невозможно",
     "Выбранная организация успешно удалена", "Выбранную организацию удалить не удалось"},
    {"Выбранный этап не был импортирован в базу,удаление невозможно", "Выбранный этап успешно удален",
     "Выбранный этап удалить не удалось"},
};

// The entity is there, but the user may not see it: by kind in the order of JournalEntity::kinds.
const char *const hiddenMessages[JournalEntity::kindCount] = {
    "Выбранная программа есть в базе, но у вас нет доступа к ней: удаление невозможно",
    "Выбранный контракт есть в базе, но у вас нет доступа к нему: удаление невозможно",
    "Выбранная организация есть в базе, но у вас нет доступа к ней: удаление невозможно",
    "Выбранный этап есть в базе, но у вас нет доступа к нему: удаление невозможно",
};

void tell(const char *message)
{
    QMessageBox::information(nullptr, tr8("Внимание"), tr8(message), QMessageBox::Ok);
}

// A refusal says why, below the message: the record services name what still links to the
// record.
void tellRefused(const char *message, const ObjectOperationResult &result)
{
    QMessageBox box(QMessageBox::Information, tr8("Внимание"), tr8(message), QMessageBox::Ok);
    // trimmed drops the newline left when either part is empty, so a result with no further text
    // shows just its message.
    box.setInformativeText(QStringList{result.message(), result.further()}.join(QLatin1Char('\n')).trimmed());
    box.exec();
}

// The journal record was changed now, by the current user; the card stores it and reads it back.
void markChanged(BaseItemDialog *card)
{
    const QDateTime now = QDateTime::currentDateTime();
    const quint64 user = dbUtils ? dbUtils->currentUser().id : 0;
    qDebug().noquote() << logLinePrefix(3) << "deleteJournalInfo: marking the journal card" << now << user;
    // Only the two audit fields are touched, and each is made read-only once set; the card is then
    // saved and re-initialised so the stored values show.
    for (FieldEdit *edit : card->getFieldEdits()) {
        if (!edit)
            continue;
        FieldInfo info = edit->getFieldInfo();
        // Field names are compared with converted aliases; a card without these fields gets
        // nothing set but is still saved.
        if (info.name == tr8("ДатаИзмененияДокумента"))
            info.value = now;
        else if (info.name == tr8("ИзмененПользователь"))
            info.value = QVariant::fromValue<quint64>(user);
        else
            continue;
        edit->setField(info);
        edit->setReadOnly(true);
    }
    card->save();
    card->initWidget();
}

} // namespace

DeleteJournalProcedureBusinessLogic::DeleteJournalProcedureBusinessLogic(const ObjectInfo &objectInfo,
                                                                         const ObjectInfo &parentObjectInfo)
    : ProcedureBusinessLogic(objectInfo, parentObjectInfo)
{
    setObjectName(QStringLiteral("DeleteJournalProcedureBusinessLogic"));
}

void DeleteJournalProcedureBusinessLogic::executeOperation(const QString &operation,
                                                           const QList<ObjectProperty *> &properties)
{
    Q_UNUSED(operation)
    if (!objectHelper || !objectDataHelper)
        return;
    // rowId is the selected row of the journal's entity table; journalRecord is the journal record
    // whose card is looked up.
    const quint64 rowId = LogicPlugin::objectInfo(properties, MetabaseConstants::currentItemObjectInfo).id;
    const ObjectInfo journalRecord = LogicPlugin::objectInfo(properties, MetabaseConstants::objectInfo);
    qDebug().noquote() << logLinePrefix(3) << "deleteJournalInfo: journal record" << journalRecord.alias
                       << journalRecord.id << "row" << rowId;

    BaseItemDialog *card = nullptr;
    if (objectGuiHelper) {
        const ObjectInfo journal = objectHelper->getObjectByAlias(tr8("ЖурналЗагрузокИзЛемб"),
                                                                  ObjectInfo(MetabaseConstants::dictTable, 0),
                                                                  ObjectInfo(MetabaseConstants::dictTables, 0));
        // Looks for an open card of this record in the journal table; a null result means no such
        // card is open.
        card = qobject_cast<BaseItemDialog *>(objectGuiHelper->findObjectWidget(
            journalRecord, journal, ObjectWidgetConstants::baseItemDialog, QString()));
        // Run from the card's table of loaded entities, "objectInfo" names that table and the
        // card is the launch's root window.
        auto *root = LogicPlugin::property<ObjectWidgetProperty>(properties, ObjectWidgetConstants::rootObjectWidget);
        auto *rootCard = root ? qobject_cast<BaseItemDialog *>(root->getObjectWidget()) : nullptr;
        // The root card is used only when no card was found and the root card belongs to the
        // journal table itself.
        if (!card && rootCard && rootCard->getParentObjectInfo().id == journal.id)
            card = rootCard;
    }
    qDebug().noquote() << logLinePrefix(3) << "deleteJournalInfo: journal card" << (card ? "found" : "not open");

    const JournalEntity::Row row = JournalEntity::selectedRow(rowId);
    // A missing row or a negative kind ends the call without any message.
    if (!row.found || row.kind < 0)
        return;
    const char *const *messages = deleteMessages[row.kind];

    ObjectDataUnit *unit = objectDataHelper->getContentDataUnit(JournalEntity::dictionaryOf(row.kind), ObjectInfo(),
                                                                ObjectInfo());
    quint64 entityId = 0;
    QString purpose;
    if (unit) {
        // The whole dictionary is loaded without a condition and scanned for the row's identifier
        // in the uuid field; the first match wins.
        unit->refresh(QStringList(), QStringList(), FieldConstants::fieldViews);
        const int count = unit->getDataItemsCount();
        // An empty identifier names no record.
        for (int i = 0; i < count && !row.uuid.isEmpty(); ++i) {
            const ObjectDataUnit::DataItem item = unit->getObjectDataItem(i, count);
            if (item.values.value(JournalEntity::uuidField()).value.toString() == row.uuid) {
                entityId = item.id;
                break;
            }
        }
        // purpose is read before the record set is released, because deleteObject needs it
        // afterwards.
        purpose = unit->getDataPurpose();
        objectDataHelper->deleteObjectDataUnit(unit);
    }
    if (entityId == 0) {
        // An entityId of 0 means no readable record matched; hiddenFromUser then chooses between
        // the no-access text and the not-imported text at deleteMessages index 0.
        tell(JournalEntity::hiddenFromUser(row.kind, row.uuid) ? hiddenMessages[row.kind] : messages[0]);
        return;
    }
    // deleteObject works by the dictionary's purpose and the entity's id; a refusal shows text
    // index 2 with the result's reasons beneath it.
    const ObjectOperationResult result = objectDataHelper->deleteObject(purpose, entityId);
    if (!result.isSuccess()) {
        tellRefused(messages[2], result);
        return;
    }
    // A stage's journal card is stored before the user hears of it; the other kinds after.
    const bool stage = row.kind == 3;
    // Kind 3 is the stage entry of the message tables. For a stage, markChanged runs before the
    // success box; for the other kinds it runs only after the user closes the box.
    if (!stage)
        tell(messages[1]);
    // A card that was not found is left as it is; the deletion stands either way.
    if (card)
        markChanged(card);
    if (stage)
        tell(messages[1]);
}

#include "moc_deletejournalprocedurebusinesslogic.cpp"
