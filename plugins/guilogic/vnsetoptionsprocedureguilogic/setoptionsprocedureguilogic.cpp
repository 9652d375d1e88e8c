/*
 * Shows a dialog of every option the object helper lists, for either the current user's scope or
 * the system's, and stores the edited values back. executeOperation settles the scope, asking only
 * an administrator. It then checks that the stored values can be read, hands the scope to
 * getObjectWidgetTemplate through an extra property, and tags the opened dialog with the scope as
 * a Qt property. When the dialog reports a completed save, optionsSaved reads that tag and
 * collects each field frame's value under its option key. It stores the whole set for that scope
 * and, on success, makes each value current.
 */
#include "setoptionsprocedureguilogic.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMap>
#include <QMessageBox>
#include <QPushButton>
#include <QVariant>

#include "basefieldframe.h"
#include "baseitemdialog.h"
#include "dbutils.h"
#include "fieldinfo.h"
#include "logicplugin.h"
#include "metabaseconstants.h"
#include "metaoption.h"
#include "objectdatahelper.h"
#include "objectfieldinfoproperty.h"
#include "objectguihelper.h"
#include "objecthelper.h"
#include "objectqvariantproperty.h"
#include "objectwidget.h"
#include "objectwidgetnames.h"
#include "recordaccesspolicy.h"
#include "systemutils.h"

namespace {

// One name serves twice: the property that carries the scope into getObjectWidgetTemplate, and the
// dynamic Qt property on the dialog that optionsSaved reads back.
const char *const isUserOptionsName = "isUserOptions";

// Key of a stored option set: the current user's id for user options, 0 for the system's. For
// example, user 42 asking for user options gives 42, and the system options give 0.
quint64 scopeKey(bool userOptions)
{
    return userOptions && dbUtils ? dbUtils->currentUser().id : 0;
}

// The scope question. Escape, or closing the box, answers neither scope: the run is cancelled.
// (A plain box would take Escape for its one rejecting button, the system options.)
class ScopeQuestion : public QMessageBox
{
public:
    using QMessageBox::QMessageBox;

protected:
    // reject() closes the box with no button clicked, so clickedButton() matches neither answer
    // and executeOperation stops. Other keys keep the message box's usual handling.
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->matches(QKeySequence::Cancel)) {
            reject();
            return;
        }
        QMessageBox::keyPressEvent(event);
    }
    // The close goes straight to QDialog, bypassing the message box's own handling, so closing the
    // window also ends with neither answer clicked.
    void closeEvent(QCloseEvent *event) override { QDialog::closeEvent(event); }
};

} // namespace

SetOptionsProcedureGuiLogic::SetOptionsProcedureGuiLogic(const ObjectHelper::ObjectInfo &objectInfo,
                                                         const ObjectHelper::ObjectInfo &parentObjectInfo)
    : BaseGuiLogic(objectInfo, parentObjectInfo)
{
    setObjectName(QStringLiteral("SetOptionsProcedureGuiLogic"));
}

ObjectWidgetTemplate SetOptionsProcedureGuiLogic::getObjectWidgetTemplate(const QList<ObjectProperty *> &properties)
{
    ObjectWidgetTemplate dialogTemplate = BaseGuiLogic::getObjectWidgetTemplate(properties);
    // With no object helper there is no option list, and the base template is returned without
    // frames.
    if (!objectHelper)
        return dialogTemplate;
    // A missing property, or one that is not a QVariant property, means the system scope.
    auto *scope = qobject_cast<ObjectQVariantProperty *>(
        objectHelper->findProperty(properties, QString::fromLatin1(isUserOptionsName)));
    const bool userOptions = scope && scope->getValue().toBool();
    const QMap<QString, QVariant> stored =
        objectDataHelper ? objectDataHelper->loadOptionsValues(scopeKey(userOptions)) : QMap<QString, QVariant>();

    // In the user scope, options marked systemOnly get no frame, so optionsSaved never stores them
    // for a user.
    for (const MetaOption &option : objectHelper->getOptions()) {
        if (userOptions && option.systemOnly)
            continue;
        // A stored key wins even when its value is null; only an absent key falls back to the
        // option's default.
        const QVariant value = stored.contains(option.key) ? stored.value(option.key) : option.defaultValue;
        // Name and alias are both the option key; optionsSaved reads the alias back to know which
        // option a frame edits.
        const FieldInfo field(option.key, option.key, QString(), QString(), QString(), QString(), option.caption,
                              option.description, FieldType(option.type), FieldQuery(), QList<FieldInfo>(),
                              option.values, QStringList(), true, true, value, value.toString(), option.further,
                              false, false, QString(), QString(), QString(), quint64(0), false, false, false, 0,
                              QString(), QString(), QString(), false, QString(), false, false, false, false, 0);
        // Each frame shows "caption:" over the description, with a label 200 wide and an editor
        // that takes the remaining space.
        ObjectWidgetTemplate frame(false);
        frame.setObjectWidgetType(ObjectWidgetNames::baseFieldFrame);
        frame.setObjectWidgetName(QStringLiteral("baseFieldFrame for %1").arg(option.key));
        frame.addObjectProperty(new ObjectQVariantProperty(ObjectWidgetNames::fieldFrameCaption,
                                                           QStringLiteral("%1:").arg(option.caption), true, QVariant()),
                                false);
        frame.addObjectProperty(new ObjectQVariantProperty(ObjectWidgetNames::fieldFrameDescription,
                                                           QStringLiteral("%1").arg(option.description), true,
                                                           QVariant()),
                                false);
        frame.addObjectProperty(new ObjectFieldInfoProperty(ObjectWidgetNames::fieldFrameFieldInfo, field, true), false);
        frame.addObjectProperty(
            new ObjectQVariantProperty(ObjectWidgetNames::fieldFrameLabelSize, 200, true, QVariant()), false);
        frame.addObjectProperty(new ObjectQVariantProperty(ObjectWidgetNames::fieldFrameEditSize,
                                                           QStringLiteral("allSpace"), true, QVariant()),
                                false);
        dialogTemplate.addObjectWidgetTemplateToContainer(frame, field.name, field.alias, false, nullptr);
    }
    return dialogTemplate;
}

void SetOptionsProcedureGuiLogic::executeOperation(const QString &operation, const QList<ObjectProperty *> &properties)
{
    // Any operation but SHOW, or having no GUI helper to make windows with, does nothing.
    if (operation != MetabaseConstants::operationShow || !objectGuiHelper)
        return;
    // Only an administrator stores the system's options: a user is not asked, her own open.
    const RecordAccessPolicy *policy = objectDataHelper ? objectDataHelper->getAccessPolicy() : nullptr;
    // With no access policy, or for a non-administrator whose roles were read, the run goes on in
    // the user's own scope.
    bool userOptions = true;
    if (policy && policy->isAdministrator()) {
        // The box starts with no standard buttons, so the two added below are its only answers.
        ScopeQuestion question(QMessageBox::Question, LogicPlugin::text("Внимание"),
                               LogicPlugin::text("Выберите тип параметров"), QMessageBox::NoButton);
        QPushButton *userButton = question.addButton(LogicPlugin::text("Пользовательские"), QMessageBox::AcceptRole);
        QPushButton *systemButton = question.addButton(LogicPlugin::text("Системные"), QMessageBox::RejectRole);
        // Enter therefore picks the user's options.
        question.setDefaultButton(userButton);
        question.exec();
        QAbstractButton *answer = question.clickedButton();
        if (answer != userButton && answer != systemButton)
            return;
        userOptions = answer == userButton;
    } else if (policy && !policy->administratorReadLost().isEmpty()) {
        // Her roles were not read, the session being lost: an administrator is not shown a
        // user's options unasked.
        if (systemUtils)
            systemUtils->showErrorMessage(LogicPlugin::text("Параметры не прочитаны из базы данных."), QString(),
                                          policy->administratorReadLost(), LogicPlugin::text("Настройка параметров"));
        return;
    }

    // Stored values that could not be read would show as the defaults, and a save would put the
    // defaults over them: the dialog opens on what is stored, or not at all.
    QMap<QString, QVariant> stored;
    QString unread;
    // This read is a gate with error detail: a false return stops the run before any window
    // exists, and unread carries the text shown.
    if (objectDataHelper && !objectDataHelper->loadOptionsValues(scopeKey(userOptions), &stored, &unread)) {
        if (systemUtils)
            systemUtils->showErrorMessage(LogicPlugin::text("Параметры не прочитаны из базы данных."), QString(), unread,
                                          LogicPlugin::text("Настройка параметров"));
        return;
    }

    // The scope travels to the template in a property of its own; the property list the
    // window gets stays as received.
    ObjectQVariantProperty scope(QString::fromLatin1(isUserOptionsName), userOptions, true, QVariant());
    QList<ObjectProperty *> extended = properties;
    extended << &scope;
    const ObjectWidgetTemplate dialogTemplate = getObjectWidgetTemplate(extended);

    bool alreadyOpen = false;
    // The window gets the properties as received, without the scope property.
    ObjectWidget *window = objectGuiHelper->createObjectWidget(objectInfo, parentObjectInfo, dialogTemplate, properties,
                                                               alreadyOpen, nullptr, nullptr, true);
    // A dialog that is already open is left as it is: its title, scope tag and single
    // saveCompleted connection stay unchanged.
    if (alreadyOpen)
        return;
    if (auto *dialog = qobject_cast<BaseItemDialog *>(window)) {
        dialog->setDefaultWindowTitle(userOptions ? LogicPlugin::text("Настройка параметров пользователя")
                                                  : LogicPlugin::text("Настройка системных параметров"));
        connect(dialog, SIGNAL(saveCompleted()), this, SLOT(optionsSaved()));
        // The dialog carries its own scope, so optionsSaved stores into the scope it was opened
        // with, even if a later run chose the other.
        dialog->setProperty(isUserOptionsName, userOptions);
    }
    if (window)
        window->showWidget();
}

void SetOptionsProcedureGuiLogic::optionsSaved()
{
    // Only a BaseItemDialog sender has fields to read; a direct call with no sender does nothing.
    auto *dialog = qobject_cast<BaseItemDialog *>(sender());
    if (!dialog)
        return;
    const bool userOptions = dialog->property(isUserOptionsName).toBool();
    QMap<QString, QVariant> values;
    // Only base field frames hold option values; other child widgets are passed over.
    for (ObjectWidget *child : dialog->getObjectWidgets()) {
        if (child->getObjectWidgetType() != ObjectWidgetNames::baseFieldFrame)
            continue;
        auto *frame = qobject_cast<BaseFieldFrame *>(child);
        if (!frame)
            continue;
        // The alias holds the option key set in getObjectWidgetTemplate, so each value lands under
        // its own option.
        const QString key = frame->getFieldInfo().alias;
        values[key] = frame->getFieldFromFieldEdit().value;
    }
    if (!objectDataHelper)
        return;
    // A refused or failed store changes no current value: the program goes on with what is stored.
    if (!objectDataHelper->saveOptionsValues(scopeKey(userOptions), values)) {
        if (systemUtils)
            systemUtils->showErrorMessage(LogicPlugin::text("Параметры не сохранены."), objectDataHelper->optionsError(),
                                          QString(), LogicPlugin::text("Настройка параметров"));
        return;
    }
    // Current values change only after a successful store.
    if (objectHelper)
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            objectHelper->setOptionValue(it.key(), it.value());
}

#include "moc_setoptionsprocedureguilogic.cpp"
