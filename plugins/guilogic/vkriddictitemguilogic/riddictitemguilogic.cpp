/*
 * Takes over the save button of a contract card so that an alienation contract is saved only with
 * filled rows in its holder and acquirer part tables. executeOperation builds or finds the card
 * and rewires its save button to saveButtonClicked. That slot reads the contract's type from the
 * stored record with storedTypeName, and any other type is saved at once. For an alienation
 * contract, each child part table with a matching alias is checked by checkRows, and refusalReason
 * turns the resulting flags into the message that blocks the save.
 */
#include "riddictitemguilogic.h"

#include "traceline.h"

#include <QAbstractButton>
#include <QDebug>
#include <QTableWidget>

#include "baseitemdialog.h"
#include "fieldedit.h"
#include "logicplugin.h"
#include "metabaseconstants.h"
#include "objectguihelper.h"
#include "objecthelper.h"
#include "objectwidget.h"
#include "objectwidgetnames.h"
#include "parttableframe.h"
#include "systemutils.h"
#include "tablewidget.h"

namespace {

const char *const contractTypeField = "ТипДоговорногоДокумента";
const char *const alienationType = "Договор об отчуждении исключительного права";
const char *const holdersPart = "Правообладатель";
const char *const acquirersPart = "Приобретатель";

// The name of the type the editor's link holds, as stored, read past the access rules: which
// checks a save passes rests on the stored record, never on a text a window shows (one masked,
// or left blank by a read that failed). False, with the reason, when it could not be read.
bool storedTypeName(FieldEdit *edit, QString *name, QString *error)
{
    // The name is cleared first, so a successful return for an empty link leaves it empty.
    name->clear();
    const FieldInfo field = edit->getFieldInfo();
    const quint64 id = field.value.toULongLong();
    // A field that is not a link has no record to read, so the editor's shown text is taken as the
    // name.
    if (!field.type.isLink()) {
        *name = edit->getValueForShow();
        return true;
    }
    // An empty link (0) counts as read with an empty name, so the contract is not treated as an
    // alienation contract.
    if (!id)
        return true;
    const MetaObject *types = objectHelper ? objectHelper->metaObjectByAlias(field.linkObjectAlias) : nullptr;
    // The display field comes from the field itself, or else from the linked table. With neither,
    // no lookup is made and false is returned.
    const QString shown = !field.displayFieldAlias.isEmpty() ? field.displayFieldAlias
                          : types                            ? types->displayField
                                                             : QString();
    QVariantList values;
    // The lookup matches the linked table's key field against id, and only the first returned
    // value is used.
    if (!types || shown.isEmpty()
        || !LogicPlugin::fieldValues(ObjectHelper::ObjectInfo(types->type, types->id), shown,
                                     {qMakePair(types->keyField(), QVariant(qulonglong(id)))}, &values, error)) {
        // An error left empty by the lookup is filled in here, so every false return carries a
        // reason.
        if (error->isEmpty())
            *error = QStringLiteral("no table %1").arg(field.linkObjectAlias);
        return false;
    }
    *name = values.value(0).toString();
    return true;
}

template<typename... Values>
void ridTrace(const char *text, const Values &...values)
{
    traceLine("RidDictItemGuiLogic:", text, values...);
}

// Checks one part table: missing when it has no rows, not valid when a row's first column is
// empty.
void checkRows(PartTableFrame *frame, bool &missing, bool &valid)
{
    frame->commitFields();
    QTableWidget *grid = frame->getFieldsWidget() ? frame->getFieldsWidget()->tableWidget() : nullptr;
    // A frame with no grid counts as missing, just like one with no rows. missing and valid are
    // only ever moved away from their starting values, so results from several frames with the
    // same alias add up.
    if (!grid || grid->rowCount() == 0) {
        missing = true;
        return;
    }
    frame->commitFields();
    // Rows are counted by the frame's itemsCount value, and each row is checked at cell "row,0",
    // for example "2,0" for the third row. The first invalid cell ends the check.
    for (int row = 0; row < frame->getValue(ObjectWidgetNames::itemsCount, QString()).toInt(); ++row) {
        if (!frame->getValue(ObjectWidgetNames::itemValue, QString::number(row) + QStringLiteral(",0")).isValid()) {
            valid = false;
            return;
        }
    }
}

} // namespace

RidDictItemGuiLogic::RidDictItemGuiLogic(const ObjectHelper::ObjectInfo &objectInfo,
                                         const ObjectHelper::ObjectInfo &parentObjectInfo)
    : DictItemGuiLogic(objectInfo, parentObjectInfo)
{
    setObjectName(QStringLiteral("RidDictItemGuiLogic"));
}

ObjectWidgetTemplate RidDictItemGuiLogic::getObjectWidgetTemplate(const QList<ObjectProperty *> &properties)
{
    return DictItemGuiLogic::getObjectWidgetTemplate(properties);
}

void RidDictItemGuiLogic::executeOperation(const QString &operation, const QList<ObjectProperty *> &properties)
{
    ridTrace("executeOperation", operation, objectInfo.id);
    if (operation != MetabaseConstants::operationShow || !objectGuiHelper)
        return;
    bool alreadyOpen = false;
    objectWidget = objectGuiHelper->createObjectWidget(objectInfo, parentObjectInfo, getObjectWidgetTemplate(properties),
                                                       properties, alreadyOpen, nullptr, nullptr, true);
    // The button is rewired whether the card was just built or found open. Its old receivers are
    // dropped so that only saveButtonClicked runs.
    itemDialog = qobject_cast<BaseItemDialog *>(objectWidget.data());
    if (itemDialog) {
        if (QAbstractButton *button = itemDialog->getTopFrameButton(ObjectWidgetNames::saveButton)) {
            QObject::disconnect(button, SIGNAL(clicked()), nullptr, nullptr);
            connect(button, SIGNAL(clicked()), this, SLOT(saveButtonClicked()));
        }
    }
    if (objectWidget)
        objectWidget->showWidget();
}

QString RidDictItemGuiLogic::refusalReason(bool holdersMissing, bool acquirersMissing, bool holdersValid,
                                           bool acquirersValid)
{
    // Missing rows take priority over empty cells: with holdersMissing true and acquirersValid
    // false, only the missing-holder text is returned. With every flag in its passing state the
    // result is empty, and saveButtonClicked takes that as permission to save.
    const char *reason = nullptr;
    if (holdersMissing && acquirersMissing)
        reason = "Сохранение договора без правообладателя и приобретателя невозможно,добавьте записи в обе табличные части";
    else if (holdersMissing)
        reason = "Сохранение договора без правообладателя невозможно,добавьте правообладателя";
    else if (acquirersMissing)
        reason = "Сохранение договора без приобретателя невозможно,добавьте приобретателя";
    else if (!holdersValid && !acquirersValid)
        reason = "В правообладателях и приобретателях есть записи с незаполненым обязательными полями,сохранение невозможно";
    else if (!holdersValid)
        reason = "В правообладателях есть записи с незаполненым обязательными полями,сохранение невозможно";
    else if (!acquirersValid)
        reason = "В приобретателях есть записи с незаполненым обязательными полями,сохранение невозможно";
    return reason ? LogicPlugin::text(reason) : QString();
}

void RidDictItemGuiLogic::saveButtonClicked()
{
    if (!itemDialog)
        return;
    bool alienation = false;
    const QString typeField = LogicPlugin::text(contractTypeField);
    const QString alienationText = LogicPlugin::text(alienationType);
    // Only the first editor of the type field decides. A card without one is saved as a
    // non-alienation contract.
    for (FieldEdit *edit : itemDialog->getFieldEdits()) {
        if (!edit || edit->getFieldMetaAlias() != typeField)
            continue;
        QString type, error;
        if (!storedTypeName(edit, &type, &error)) {
            // Unread, the type would pass an alienation contract without its checks.
            qWarning().noquote() << "RidDictItemGuiLogic: the contract's type not read:" << error;
            if (systemUtils)
                systemUtils->showErrorMessage(LogicPlugin::text("Возникла ошибка сохранения"),
                                              LogicPlugin::text("Тип договорного документа не прочитан из базы данных"),
                                              error, LogicPlugin::text("Внимание"));
            return;
        }
        // The whole stored name must equal the translated alienation type.
        alienation = type == alienationText;
        break;
    }
    ridTrace("save; alienation contract:", alienation);
    if (!alienation) {
        itemDialog->save();
        return;
    }

    bool holdersMissing = false, acquirersMissing = false;
    bool holdersValid = true, acquirersValid = true;
    const QString holders = LogicPlugin::text(holdersPart);
    const QString acquirers = LogicPlugin::text(acquirersPart);
    // Aliases come from objectHelper. Without it every alias is empty, no part table is checked,
    // and the flags keep their passing values.
    for (ObjectWidget *child : itemDialog->getObjectWidgets()) {
        const QString alias =
            objectHelper ? objectHelper->fillObjectAlias(child->getObjectInfo(), child->getParentObjectInfo(), false)
                         : QString();
        auto *frame = qobject_cast<PartTableFrame *>(child);
        if (!frame)
            continue;
        if (alias == holders)
            checkRows(frame, holdersMissing, holdersValid);
        if (alias == acquirers)
            checkRows(frame, acquirersMissing, acquirersValid);
    }
    const QString reason = refusalReason(holdersMissing, acquirersMissing, holdersValid, acquirersValid);
    ridTrace("check:", holdersMissing, acquirersMissing, holdersValid, acquirersValid);
    // A refusal shows the reason and returns without saving.
    if (!reason.isEmpty()) {
        if (systemUtils)
            systemUtils->showInfoMessage(LogicPlugin::text("Возникла ошибка сохранения"), reason, QString(),
                                         LogicPlugin::text("Внимание"));
        return;
    }
    itemDialog->save();
}

#include "moc_riddictitemguilogic.cpp"
