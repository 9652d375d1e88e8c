/*
 * Runs the signature-field procedure of a document card. The procedure looks up the chosen
 * signature variant and inserts one part-table row per signature of that variant, copying
 * employee, position and organisation. The field's name picks the part table through targetOf. The
 * card's part-table frame is then found among the root window's nested widgets. The variant's
 * signatures are read, and all rows are inserted inside one WriteUnit. The frame is then reloaded.
 * The field is emptied only on success, or when the variant has no signatures.
 */
#include "applycomissionprocedurebusinesslogic.h"

#include <QDebug>
#include <QRegularExpression>

#include "baseitemdialog.h"
#include "fieldconstants.h"
#include "fieldedit.h"
#include "metabaseconstants.h"
#include "objectdatahelper.h"
#include "objectdataunit.h"
#include "objectfieldinfoproperty.h"
#include "objectinfoproperty.h"
#include "objectwidget.h"
#include "objectwidgetnames.h"
#include "objectwidgetproperty.h"
#include "parttableframe.h"
#include "systemutils.h"
#include "writeunit.h"
#include "dbutils.h"

using ObjectInfo = ObjectHelper::ObjectInfo;

namespace {

const QString signatureList = QStringLiteral("СписокПодписей");
const QString unsavedDocument =
    QStringLiteral("Невозможно загрузить записи в табличную часть,сначала сохраните документ");

// The descriptor of the document: the first "objectInfo", unless it names a part table (a
// part-table frame's tool bar hands the document as "parentObjectInfo").
ObjectInfo documentOf(const QList<ObjectProperty *> &properties)
{
    auto *first = qobject_cast<ObjectInfoProperty *>(
        objectHelper->findProperty(properties, ObjectWidgetNames::objectInfo));
    // A part-table alias means the first descriptor is the table itself, so the owning document is
    // taken from parentObjectInfo instead. With neither descriptor present, an empty ObjectInfo
    // comes back, and its empty alias later stops executeOperation.
    if (first && first->getObjectInfo().alias == MetabaseConstants::partTable)
        first = qobject_cast<ObjectInfoProperty *>(
            objectHelper->findProperty(properties, ObjectWidgetNames::parentObjectInfo));
    return first ? first->getObjectInfo() : ObjectInfo();
}

// Walks depth-first. A matching frame is checked before its own children are walked. Each match
// overwrites found, so the frame met last in this order is the one returned.
void collectPartTableFrames(ObjectWidget *window, const QString &partTable, PartTableFrame *&found)
{
    for (ObjectWidget *child : window->getObjectWidgets()) {
        if (auto *frame = qobject_cast<PartTableFrame *>(child))
            if (objectHelper->fillObjectAlias(child->getObjectInfo(), child->getParentObjectInfo(), false) == partTable)
                found = frame;
        // Descends into every child, not only frames, because part-table frames can be nested
        // inside other widgets of the card.
        collectPartTableFrames(child, partTable, found);
    }
}

} // namespace

ApplyComissionProcedureBusinessLogic::ApplyComissionProcedureBusinessLogic(const ObjectInfo &objectInfo,
                                                                           const ObjectInfo &parentObjectInfo)
    : ProcedureBusinessLogic(objectInfo, parentObjectInfo)
{
    setObjectName(QStringLiteral("ApplyComissionProcedureBusinessLogic"));
}

// Only these two field names are known. Any other name yields a default Target whose empty
// partTable makes executeOperation return without doing anything.
ApplyComissionProcedureBusinessLogic::Target ApplyComissionProcedureBusinessLogic::targetOf(const QString &signatureField)
{
    if (signatureField == QStringLiteral("Подписьдлязагрузкисостава"))
        return {signatureField, QStringLiteral("СоставИнвентаризационнойКомиссии"),
                QStringLiteral("Состав успешно загружен"), QStringLiteral("Загрузка состава")};
    if (signatureField == QStringLiteral("ПодписьДляЗагрузкиЧленов"))
        return {signatureField, QStringLiteral("ЧленыРабочейГруппы"),
                QStringLiteral("Рабочая группа  успешно загружена"), QStringLiteral("Загрузка членов рабочей группы")};
    return Target();
}

quint64 ApplyComissionProcedureBusinessLogic::variantIdOf(const QString &text)
{
    // The text goes into a condition: only a plain number may, and it is written anew.
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    // The pattern admits digits only, so "42" gives 42, while "4a", "-1" and " 42" all give 0.
    if (!digits.match(text).hasMatch())
        return 0;
    bool ok = false;
    const quint64 id = text.toULongLong(&ok);
    // A digit string too long for quint64, such as twenty-five nines, passes the pattern but fails
    // toULongLong, so ok is false and 0 is returned.
    return ok ? id : 0;
}

PartTableFrame *ApplyComissionProcedureBusinessLogic::partTableFrameOf(ObjectWidget *window, const QString &partTable)
{
    PartTableFrame *found = nullptr;
    if (window && objectHelper)
        collectPartTableFrames(window, partTable, found);
    return found;
}

void ApplyComissionProcedureBusinessLogic::executeOperation(const QString &,
                                                            const QList<ObjectProperty *> &properties)
{
    // Every later step reads or writes records through these two helpers, so without them the
    // method only logs the problem.
    if (!objectHelper || !objectDataHelper) {
        qWarning() << logLinePrefix(1) << "ApplyComissionProcedureBusinessLogic: the record services are not set up";
        return;
    }
    auto *fieldProperty = qobject_cast<ObjectFieldInfoProperty *>(
        objectHelper->findProperty(properties, ObjectWidgetNames::fieldFrameFieldInfo));
    if (!fieldProperty)
        return;
    const Target target = targetOf(fieldProperty->getFieldInfo<FieldInfo>().name);
    if (target.partTable.isEmpty())
        return;

    auto *rootProperty = qobject_cast<ObjectWidgetProperty *>(
        objectHelper->findProperty(properties, ObjectWidgetNames::rootObjectWidget));
    ObjectWidget *root = rootProperty ? rootProperty->getObjectWidget() : nullptr;
    if (!root)
        return;

    FieldEdit *signatureEdit = nullptr;
    quint64 variantId = 0;
    // Field edits are reached only through a BaseItemDialog root. With any other root, variantId
    // stays 0 and the method returns at the frame check below.
    if (auto *dialog = qobject_cast<BaseItemDialog *>(root)) {
        for (FieldEdit *edit : dialog->getFieldEdits()) {
            if (edit->getFieldInfo().name == target.signatureField) {
                signatureEdit = edit;
                break;
            }
        }
        if (signatureEdit) {
            const QString text = signatureEdit->getValue().toString();
            // No variant chosen: nothing is loaded and the field is left as it is. A choice
            // list holds 0 for no choice; no variant has that id.
            if (text.isEmpty() || text == QStringLiteral("0"))
                return;
            // Text that is not a plain number, such as "abc", is logged here. The zero id then
            // stops the method below, leaving the field and the table untouched.
            variantId = variantIdOf(text);
            if (variantId == 0)
                qWarning() << logLinePrefix(2) << "ApplyComissionProcedureBusinessLogic: the field"
                           << target.signatureField << "names no variant:" << text;
        }
    }

    PartTableFrame *frame = partTableFrameOf(root, target.partTable);
    const ObjectInfo document = documentOf(properties);
    // A missing frame, no usable variant or no document alias all end the procedure quietly, with
    // no message to the user.
    if (!frame || variantId == 0 || document.alias.isEmpty())
        return;
    // Rows of an unsaved document would belong to no document at all.
    if (document.id == 0) {
        if (systemUtils)
            systemUtils->showInfoMessage(unsavedDocument, QString(), QString(), QStringLiteral("Внимание"));
        return;
    }

    ObjectDataUnit *signatures = objectDataHelper->getContentDataUnitOnMetaAlias(signatureList);
    if (!signatures)
        return;
    // The condition is built only from QString::number of a validated id, so it holds digits
    // alone, for example "СписокПодписей.Ссылка IN (42)".
    if (!signatures->refresh(QStringList{QStringLiteral("СписокПодписей.Ссылка IN (%1)")
                                             .arg(QStringList{QString::number(variantId)}.join(QLatin1Char(',')))},
                             QStringList(), FieldConstants::fieldViews)) {
        qWarning() << logLinePrefix(1) << "ApplyComissionProcedureBusinessLogic: signatures of variant" << variantId
                   << "not read:" << signatures->lastError();
        if (systemUtils)
            systemUtils->showErrorMessage(QStringLiteral("Не удалось прочитать подписи выбранного варианта."),
                                          signatures->lastError(), QString(), target.heading);
        return;
    }

    ObjectDataUnit *rows = objectDataHelper->getContentDataUnitOnMetaAlias(target.partTable);
    const int signatureCount = signatures->getDataItemsCount();
    // A variant with no signatures still reloads the frame and clears the field, as if it had been
    // applied with zero rows.
    if (!rows || signatureCount == 0) {
        frame->initWidget();
        if (signatureEdit)
            signatureEdit->setValue(QVariant(QString()));
        return;
    }
    // The fields a row is made of, read once: the document's own rows, not the whole table.
    if (!rows->refresh(QStringList{QStringLiteral("%1.Ссылка = %2").arg(target.partTable).arg(document.id)},
                       QStringList(), FieldConstants::fieldViews)) {
        qWarning() << logLinePrefix(1) << "ApplyComissionProcedureBusinessLogic:" << target.partTable
                   << "not read:" << rows->lastError();
        if (systemUtils)
            systemUtils->showErrorMessage(QStringLiteral("Подписи не загружены."), rows->lastError(), QString(),
                                          target.heading);
        return;
    }
    // Each inserted row starts from these field descriptions. Only the four fields named in the
    // loop are kept; every other field is dropped by the continue.
    const QList<FieldInfo> rowFields = rows->getObjectFields();

    // The variant's rows are stored all together or none of them: a row refused partway leaves
    // the document as it was, and the user may try again with the same variant.
    ObjectOperationResult failure = ObjectOperationResult::success();
    {
        // The unit is scoped to this block, so it is closed before the frame reload below. A unit
        // that failed to open sets failure, so the loop never runs.
        WriteUnit unit(dbUtils, WriteUnit::Action::Load);
        if (!unit.isOpen())
            failure = ObjectOperationResult::failure(QStringLiteral("Изменения не начаты"), unit.failure());
        // The loop stops at the first refused insert, and that result becomes the one reported to
        // the user.
        for (int row = 0; row < signatureCount && failure.isSuccess(); ++row) {
            const ObjectDataUnit::DataItem signature = signatures->getObjectDataItem(row, signatureCount);
            QList<FieldInfo> fields;
            // The field is taken by value, so setting its value changes only this row's copy, not
            // rowFields. For example, a signature whose Сотрудник is an employee gives a row whose
            // Фио holds that employee's value, and whose Ссылка holds document.id.
            for (FieldInfo field : rowFields) {
                if (field.name == QStringLiteral("Фио"))
                    field.value = signature.values.value(QStringLiteral("Сотрудник")).value;
                else if (field.name == QStringLiteral("Ссылка"))
                    field.value = QVariant::fromValue<qulonglong>(document.id);
                else if (field.name == QStringLiteral("Должность"))
                    field.value = signature.values.value(QStringLiteral("ДолжностьИменитПадеж")).value;
                else if (field.name == QStringLiteral("Организация"))
                    field.value = signature.values.value(QStringLiteral("Организация")).value;
                else
                    continue;
                fields << field;
            }
            quint64 newId = 0;
            // Rows are inserted with the data purpose of the part-table unit read above, so they
            // land in target.partTable.
            const ObjectOperationResult result = objectDataHelper->insertObject(rows->getDataPurpose(), newId, fields);
            if (!result.isSuccess()) {
                qWarning() << logLinePrefix(1) << "ApplyComissionProcedureBusinessLogic: signature row" << signature.id
                           << "not inserted into" << target.partTable << ":" << result.message() << result.further();
                failure = result;
            }
        }
        // The commit is attempted only when every insert succeeded. A failed commit is reported
        // like a failed insert.
        if (failure.isSuccess() && !unit.commit())
            failure = ObjectOperationResult::failure(QStringLiteral("Изменения не сохранены"), unit.failure());
    }

    // The frame is reloaded on failure as well as on success, so it shows whatever the table now
    // holds.
    frame->initWidget();
    if (!failure.isSuccess()) {
        if (systemUtils)
            systemUtils->showErrorMessage(QStringLiteral("Подписи не загружены."), failure.message(), failure.further(),
                                          target.heading);
        return;
    }
    // The field is cleared only after a successful load. After a failure it keeps the variant, so
    // the same choice can be retried.
    if (signatureEdit)
        signatureEdit->setValue(QVariant(QString()));
    if (systemUtils)
        systemUtils->showInfoMessage(target.successMessage, QString(), QString(), target.heading);
}

#include "moc_applycomissionprocedurebusinesslogic.cpp"
