/*
 * Runs the card of an R&D result, taking over its save button and Ctrl+S so that checks come
 * before the dialog's save. executeOperation installs this logic as event filter of the card's
 * widget and points the save button at saveButtonClicked. That slot refuses the save when the
 * right holders part table has no row or an empty first cell. For a user holding the role named by
 * the "УУИДОтслеживаемойРоли" option, it then sets the "ОтредактированоЖФ" flag from the tracked
 * fields, and only then calls the dialog's save. rememberedEditedFlag carries the flag's last
 * known value between these steps.
 */
#include "niokrdictitemguilogic.h"

#include "traceline.h"

#include <QAbstractButton>
#include <QDate>
#include <QDebug>
#include <QEvent>
#include <QKeyEvent>
#include <QMap>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTableWidgetItem>

#include "baseitemdialog.h"
#include "dbutils.h"
#include "fieldedit.h"
#include "heldunit.h"
#include "logicplugin.h"
#include "metabaseconstants.h"
#include "objectguihelper.h"
#include "objecthelper.h"
#include "objectwidget.h"
#include "objectwidgetnames.h"
#include "parttableframe.h"
#include "systemutils.h"
#include "tablewidget.h"

using ObjectInfo = ObjectHelper::ObjectInfo;

namespace {

const char *const resultsTable = "РезультатыНиокр";
const char *const holdersTable = "ПравообладательРезультатыНИОКР";
const char *const rolesTable = "Роли";
const char *const userRolesRegister = "СоответствиеРолейИПользователей";
const char *const trackedRoleOption = "УУИДОтслеживаемойРоли";
const char *const editedFlagField = "ОтредактированоЖФ";

// The protection and registration fields whose changes the flag follows, and how a new
// record's card tells that one is filled in.
enum class Filled { AnyValue, Date, Text };
// alias is the field's name before LogicPlugin::text; filled picks the test isFilled applies to a
// new card's editor value.
struct TrackedField {
    const char *alias;
    Filled filled;
};
// Only fields listed here are compared with the stored record or count as filled for a new card;
// trackedField returns the first entry whose alias matches.
const TrackedField trackedFields[] = {
    {"ПравоустанавливающийДокумент", Filled::AnyValue},
    {"Издан", Filled::Date},
    {"НомерОхранногоДокумента", Filled::Text},
    {"ДатаРегистрации", Filled::Date},
    {"НомерЗаявки", Filled::Text},
    {"ДатаСозданияПриоритета", Filled::Date},
    {"СрокДействияИсключительныхПрав", Filled::Date},
    {"ДатаСозданияРезультата", Filled::Date},
    {"РеквизитыЛицензии", Filled::Text},
    {"ДатаПодачиЗаявки", Filled::Date},
    {"КлассМкпМкпо", Filled::Text},
};

// A linear search that converts each alias through LogicPlugin::text; null means the field is not
// tracked.
const TrackedField *trackedField(const QString &alias)
{
    for (const TrackedField &field : trackedFields)
        if (alias == LogicPlugin::text(field.alias))
            return &field;
    return nullptr;
}

// Examples: for AnyValue any valid variant counts, even an empty string; for Date an empty string
// gives an invalid date and does not count; for Text only a non-empty string counts.
bool isFilled(const TrackedField &field, const QVariant &value)
{
    switch (field.filled) {
    case Filled::AnyValue:
        return value.isValid();
    case Filled::Date:
        return value.toDate().isValid();
    case Filled::Text:
        return !value.toString().isEmpty();
    }
    // Reached only for a Filled value the switch does not name.
    return false;
}

// A value as the comparison of what is on screen with what is stored sees it: an empty editor
// and an empty stored field alike, dates as dates (an editor may hold a date and time), other
// values by their text.
QVariant comparable(const QVariant &value)
{
    // Examples: an empty string and a null value both become an invalid QVariant and compare
    // equal. A date-time of a day and the date of that day compare equal. The integer 5 and the
    // text "5" compare equal as text.
    if (!value.isValid() || value.isNull() || value.toString().isEmpty())
        return QVariant();
    if (value.type() == QVariant::Date || value.type() == QVariant::DateTime)
        return value.toDate();
    return value.toString();
}

// Without systemUtils no message is shown, but the callers refuse the save all the same.
void refuseSave(const char *reason)
{
    if (systemUtils)
        systemUtils->showInfoMessage(LogicPlugin::text("Возникла ошибка сохранения"), LogicPlugin::text(reason),
                                     QString(), LogicPlugin::text("Внимание"));
}

template<typename... Values>
void trace(const char *text, const Values &...values)
{
    traceLine("NiokrDictItemGuiLogic:", text, values...);
}

} // namespace

NiokrDictItemGuiLogic::NiokrDictItemGuiLogic(const ObjectHelper::ObjectInfo &objectInfo,
                                             const ObjectHelper::ObjectInfo &parentObjectInfo)
    : DictItemGuiLogic(objectInfo, parentObjectInfo)
{
    setObjectName(QStringLiteral("NiokrDictItemGuiLogic"));
}

ObjectWidgetTemplate NiokrDictItemGuiLogic::getObjectWidgetTemplate(const QList<ObjectProperty *> &properties)
{
    return DictItemGuiLogic::getObjectWidgetTemplate(properties);
}

// Trimming and lowering let an upper-case or padded UUID match. An empty or malformed option
// yields an empty string, which turns the flag logic off in userHoldsTrackedRole; a warning is
// logged only for a non-empty bad value.
QString NiokrDictItemGuiLogic::trackedRoleUuid()
{
    const QString value = objectHelper
        ? objectHelper->getOptionValue(LogicPlugin::text(trackedRoleOption)).toString().trimmed().toLower()
        : QString();
    // The text goes into a query's condition: only a UUID is taken.
    static const QRegularExpression uuid(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    if (uuid.match(value).hasMatch())
        return value;
    if (!value.isEmpty())
        qWarning().noquote() << logLinePrefix(1) << "NiokrDictItemGuiLogic: the option"
                             << LogicPlugin::text(trackedRoleOption) << "is not a role's UUID:" << value;
    return QString();
}

void NiokrDictItemGuiLogic::executeOperation(const QString &operation, const QList<ObjectProperty *> &properties)
{
    trace("executeOperation", operation, objectInfo.id);
    if (operation != MetabaseConstants::operationShow || !objectGuiHelper)
        return;
    // A card open already is taken over again like a new one.
    bool alreadyOpen = false;
    // alreadyOpen is not checked, so the event filter and button connection below are set up again
    // for an open card.
    objectWidget = objectGuiHelper->createObjectWidget(objectInfo, parentObjectInfo, getObjectWidgetTemplate(properties),
                                                       properties, alreadyOpen, nullptr, nullptr, true);
    itemDialog = qobject_cast<BaseItemDialog *>(objectWidget.data());
    if (itemDialog) {
        if (QWidget *widget = itemDialog->getWidget())
            widget->installEventFilter(this);
        if (QAbstractButton *button = itemDialog->getTopFrameButton(ObjectWidgetNames::saveButton)) {
            // Every earlier connection of clicked() is dropped, including that of an earlier
            // takeover, so one click reaches only saveButtonClicked and saves once.
            QObject::disconnect(button, SIGNAL(clicked()), nullptr, nullptr);
            connect(button, SIGNAL(clicked()), this, SLOT(saveButtonClicked()));
        }
    }
    if (objectWidget)
        objectWidget->showWidget();
}

// Events other than key presses go to the base filter. Other keys return false and reach the
// widget. Ctrl+S (also with Shift, as only the Control bit is tested) is consumed even when
// auto-repeated, so repeats neither save nor reach the widget.
bool NiokrDictItemGuiLogic::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return DictItemGuiLogic::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    if (key->key() != Qt::Key_S || !(key->modifiers() & Qt::ControlModifier))
        return false;
    trace("Ctrl+S");
    // A held key repeats its press: one save per press.
    if (!key->isAutoRepeat())
        saveButtonClicked();
    return true;
}

void NiokrDictItemGuiLogic::saveButtonClicked()
{
    // The order matters: a refused holders check leaves the flag untouched, and the flag is set
    // before save() so it is written with the record. A failed save is only traced.
    if (!itemDialog)
        return;
    if (!holdersFilledIn())
        return;
    if (userHoldsTrackedRole())
        keepEditedFlag();
    if (!itemDialog->save())
        trace("card not saved:", itemDialog->lastError());
}

bool NiokrDictItemGuiLogic::holdersFilledIn()
{
    // Without objectHelper no part table can be recognised, so the check passes.
    if (!objectHelper)
        return true;
    const QString holders = LogicPlugin::text(holdersTable);
    for (ObjectWidget *child : itemDialog->getObjectWidgets()) {
        if (objectHelper->fillObjectAlias(child->getObjectInfo(), child->getParentObjectInfo(), false) != holders)
            continue;
        auto *frame = qobject_cast<PartTableFrame *>(child);
        if (!frame)
            continue;
        // Committing first brings an edit still in progress into the grid before its cells are
        // read.
        frame->commitFields();
        QTableWidget *grid = frame->getFieldsWidget() ? frame->getFieldsWidget()->tableWidget() : nullptr;
        if (!grid || grid->rowCount() == 0) {
            refuseSave("Сохранение результата без правообладателя невозможно,добавьте правообладателя");
            return false;
        }
        // Rows are counted by the frame's itemsCount value, and only the first column's display
        // text is checked.
        for (int row = 0; row < frame->getValue(ObjectWidgetNames::itemsCount, QString()).toInt(); ++row) {
            const QTableWidgetItem *cell = grid->item(row, 0);
            if (!cell || cell->data(Qt::DisplayRole).toString().isEmpty()) {
                refuseSave("В правообладателях не заполнены обязательные поля,сохранение невозможно");
                return false;
            }
        }
    }
    return true;
}

bool NiokrDictItemGuiLogic::userHoldsTrackedRole() const
{
    const QString roleUuid = trackedRoleUuid();
    if (roleUuid.isEmpty())
        return false;
    quint64 role = 0;
    {
        HeldUnit roles(HeldUnit::ofTable(LogicPlugin::text(rolesTable), MetabaseConstants::dictTable,
                                         MetabaseConstants::dictTables));
        // The UUID is quoted as text; it comes from trackedRoleUuid and so matches the UUID
        // pattern. Any count other than one matching role leaves role at 0.
        if (roles && roles.load({QStringLiteral("%1.%2='%3'").arg(roles.table(), roles->getDataUnit().uuidFieldName,
                                                                  roleUuid)})
            && roles.count() == 1)
            role = roles->getObjectDataItem(0, 100).id;
    }
    if (role == 0)
        return false;
    // Without dbUtils the user is 0, and the register is read for that id.
    const quint64 user = dbUtils ? dbUtils->currentUser().id : 0;
    HeldUnit userRoles(HeldUnit::ofTable(LogicPlugin::text(userRolesRegister), MetabaseConstants::registerTable,
                                         MetabaseConstants::registerTables));
    if (!userRoles
        || !userRoles.load({QStringLiteral("%1.%2=%3").arg(userRoles.table(), LogicPlugin::text("Пользователь"))
                                .arg(user)}))
        return false;
    const QString roleField = LogicPlugin::text("Роль");
    for (int row = 0; row < userRoles.count(); ++row)
        if (userRoles->getObjectFieldValue(roleField, row).toULongLong() == role) {
            trace("user", user, "holds the tracked role", role);
            return true;
        }
    return false;
}

void NiokrDictItemGuiLogic::keepEditedFlag()
{
    const QString flagField = LogicPlugin::text(editedFlagField);
    const QList<FieldEdit *> edits = itemDialog->getFieldEdits();
    // The card may carry several editors for the flag; each one is read and set alike.
    QList<FieldEdit *> flagEdits;
    QMap<QString, QVariant> current;
    for (FieldEdit *edit : edits) {
        const QString alias = edit->getFieldMetaAlias();
        if (alias == flagField)
            flagEdits << edit;
        else if (trackedField(alias))
            current.insert(alias, edit->getValue());
    }

    // What is stored of the record; nothing for a new record.
    bool storedFlag = false;
    QMap<QString, QVariant> stored;
    HeldUnit results(HeldUnit::ofTable(LogicPlugin::text(resultsTable), MetabaseConstants::dictTable,
                                       MetabaseConstants::dictTables));
    // The stored record is looked up by its key field equal to objectInfo.id; if several rows come
    // back, the last one's values stand.
    if (results && results.load({QStringLiteral("%1.%2=%3")
                                     .arg(results.table(), results->getDataUnit().keyFieldName)
                                     .arg(objectInfo.id)})) {
        const int count = results.count();
        for (int row = 0; row < count; ++row) {
            const ObjectDataUnit::DataItem item = results->getObjectDataItem(row, count);
            storedFlag = item.values.value(flagField).value.toBool();
            for (const TrackedField &field : trackedFields) {
                const QString alias = LogicPlugin::text(field.alias);
                stored.insert(alias, item.values.value(alias).value);
            }
        }
    }
    // A new record is one whose objectInfo.id is 0.
    const bool newRecord = objectInfo.id == 0;

    // The user set the flag by hand: the user's value stands, nothing is worked out.
    if (newRecord)
        for (FieldEdit *edit : qAsConst(flagEdits))
            if (edit->getValue().toBool() != rememberedEditedFlag) {
                // A new card's hand-set flag is compared with the remembered value, since nothing
                // stored exists; e.g. remembered false and the box ticked keeps true and skips the
                // rest.
                rememberedEditedFlag = edit->getValue().toBool();
                trace("flag of the new card set by hand:", rememberedEditedFlag);
                return;
            }
    for (FieldEdit *edit : qAsConst(flagEdits))
        if (edit->getValue().toBool() != storedFlag) {
            rememberedEditedFlag = edit->getValue().toBool();
            trace("flag set by hand:", rememberedEditedFlag);
            return;
        }

    // For a new card the flag is set to whether any tracked editor is filled; e.g. only
    // "НомерЗаявки" holding "123" sets it true.
    if (newRecord) {
        bool filled = false;
        for (FieldEdit *edit : edits)
            if (const TrackedField *field = trackedField(edit->getFieldMetaAlias()))
                if (isFilled(*field, edit->getValue())) {
                    filled = true;
                    break;
                }
        for (FieldEdit *edit : qAsConst(flagEdits))
            edit->setValue(QVariant(filled));
        rememberedEditedFlag = filled;
        trace("flag of the new card:", filled);
        return;
    }

    // A stored record: a change of a tracked field sets the flag; only the user clears it.
    bool changed = false;
    // Only fields with an editor on the card are compared; the loop stops at the first difference,
    // e.g. a registration date moved by one day.
    for (auto it = current.cbegin(); it != current.cend() && !changed; ++it)
        changed = comparable(it.value()) != comparable(stored.value(it.key()));
    if (!changed)
        return;
    // The flag is only ever set here, never cleared, and rememberedEditedFlag changes only when
    // some editor was still false.
    for (FieldEdit *edit : qAsConst(flagEdits))
        if (!edit->getValue().toBool()) {
            edit->setValue(QVariant(true));
            rememberedEditedFlag = true;
            trace("tracked field changed: flag set");
        }
}

#include "moc_niokrdictitemguilogic.cpp"
