/*
 * Keeps the registered top-level object windows in openWidgets, oldest first, and finds or creates
 * windows by type. Creation uses the built-in window classes, or creators that plugins registered
 * for other types, and field editors are built the same way by plugin key or by field type.
 * openObjectWidget runs the full chain for one record or table. It checks access, picks the
 * default template, then reuses a matching open window or builds and registers a new one before
 * showing it. Operations go to the logic runner when one is set; without it, only GET is handled
 * here, by opening windows.
 */
#include "objectguihelper.h"

#include <QDebug>
#include <QWidget>

#include "baseframe.h"
#include "basefieldframe.h"
#include "baseitemdialog.h"
#include "basetablewindow.h"
#include "basetreetablewindow.h"
#include "fieldbooledit.h"
#include "fieldconstants.h"
#include "fielddateedit.h"
#include "fielddicttextedit.h"
#include "fieldeditcreator.h"
#include "fieldfilepathedit.h"
#include "fieldlistedit.h"
#include "fieldnumberedit.h"
#include "fieldtextedit.h"
#include "graphdialog.h"
#include "listvaluesfieldedit.h"
#include "metabaseconstants.h"
#include "objectdatahelper.h"
#include "objectinfoproperty.h"
#include "objectlogicrunner.h"
#include "objectqobjectproperty.h"
#include "objectqvariantproperty.h"
#include "objectwidget.h"
#include "objectwidgetcreator.h"
#include "objectwidgetnames.h"
#include "recordaccesspolicy.h"
#include "parttableframe.h"
#include "virtualparttableframe.h"
#include "systemutils.h"

// This global is cleared in the destructor, and only when it still points at the instance being
// destroyed.
ObjectGuiHelper *objectGuiHelper = nullptr;

ObjectGuiHelper::ObjectGuiHelper(QObject *parent) : QObject(parent)
{
}

ObjectGuiHelper::~ObjectGuiHelper()
{
    // Every window still registered is deleted before the helper itself goes.
    clearWindows();
    if (objectGuiHelper == this)
        objectGuiHelper = nullptr;
}

ObjectWidget *ObjectGuiHelper::findObjectWidget(const ObjectHelper::ObjectInfo &objectInfo,
                                                const ObjectHelper::ObjectInfo &parentObjectInfo,
                                                const QString &widgetType, const QString &name) const
{
    // Newest first: of several cards of new records the one just opened is meant.
    for (auto it = openWidgets.crbegin(); it != openWidgets.crend(); ++it) {
        // openWidgets holds QPointers, so a window deleted elsewhere reads as null here and is
        // skipped.
        ObjectWidget *w = *it;
        // objectInfo must match exactly. An empty parentObjectInfo, widgetType or name matches any
        // window.
        if (!w || w->getObjectInfo() != objectInfo)
            continue;
        if (!parentObjectInfo.isEmpty() && w->getParentObjectInfo() != parentObjectInfo)
            continue;
        if (!widgetType.isEmpty() && w->getObjectWidgetType() != widgetType)
            continue;
        // A name asks for that window or a frame of it by template name.
        if (!name.isEmpty() && w->getObjectWidgetName() != name) {
            // If the window's own name differs from the requested one, a child frame with that
            // name is returned first. Failing that, the window still matches when its type equals
            // the name; otherwise the search moves on to older windows.
            if (ObjectWidget *child = w->findChildObjectWidget(name))
                return child;
            if (w->getObjectWidgetType() != name)
                continue;
        }
        return w;
    }
    return nullptr;
}

QObject *ObjectGuiHelper::pickedFor(const QList<ObjectProperty *> &properties)
{
    // Returns the object of the first property named lineEdit that still has one, meaning the line
    // edit a picked record is meant for. If there is none, the result is null.
    for (ObjectProperty *p : properties)
        if (auto *lineEdit = qobject_cast<ObjectQObjectProperty *>(p))
            if (lineEdit->getName() == ObjectWidgetNames::lineEdit && lineEdit->getObject())
                return lineEdit->getObject();
    return nullptr;
}

QObject *ObjectGuiHelper::picksFor(const ObjectWidget *window)
{
    // Any window that is not a BaseTableWindow, or one that is not in pick mode, picks for nothing
    // and gives null.
    auto *table = qobject_cast<const BaseTableWindow *>(window);
    return table && table->isPickMode() ? table->getPickLineEdit() : nullptr;
}

ObjectWidget *ObjectGuiHelper::findTableWindow(const ObjectHelper::ObjectInfo &objectInfo,
                                               const ObjectHelper::ObjectInfo &parentObjectInfo,
                                               const QObject *pickFor) const
{
    // A plain table window is preferred, and a tree table window is looked up only when no plain
    // one matches. Both lookups use the same pickFor.
    if (ObjectWidget *w = findOpenWindow(objectInfo, parentObjectInfo, ObjectWidgetNames::baseTableWindow, pickFor))
        return w;
    return findOpenWindow(objectInfo, parentObjectInfo, ObjectWidgetNames::baseTreeTableWindow, pickFor);
}

ObjectWidget *ObjectGuiHelper::findOpenWindow(const ObjectHelper::ObjectInfo &objectInfo,
                                              const ObjectHelper::ObjectInfo &parentObjectInfo,
                                              const QString &widgetType, const QObject *pickFor) const
{
    for (auto it = openWidgets.crbegin(); it != openWidgets.crend(); ++it) {
        ObjectWidget *w = *it;
        if (!w || w->getObjectInfo() != objectInfo || w->getObjectWidgetType() != widgetType)
            continue;
        if (!parentObjectInfo.isEmpty() && w->getParentObjectInfo() != parentObjectInfo)
            continue;
        // pickFor must match exactly. A window browsing a table (null) is not reused for picking
        // into a line edit, and a window picking for one line edit is not reused for another.
        if (picksFor(w) != pickFor)
            continue;
        return w;
    }
    return nullptr;
}

ObjectWidget *ObjectGuiHelper::createObjectWidget(const ObjectHelper::ObjectInfo &objectInfo,
                                                  const ObjectHelper::ObjectInfo &parentObjectInfo,
                                                  const ObjectWidgetTemplate &widgetTemplate,
                                                  const QList<ObjectProperty *> &properties, bool &existed,
                                                  ObjectWidget *parentObjectWidget, QWidget *parentWidget,
                                                  bool registerWidget)
{
    // existed is reset first, so it reads true only when an open window is returned below.
    existed = false;
    const QString type = widgetTemplate.getObjectWidgetType();
    // A new record's card is never "open already": several new cards may be edited at once.
    const bool newRecord = objectInfo.alias == MetabaseConstants::dictItem && objectInfo.id == 0;
    // Only registered top-level windows are ever reused. Frames placed inside a parent object
    // widget, and unregistered windows, are always built anew.
    if (registerWidget && !parentObjectWidget && !newRecord) {
        // The pick target comes from the requested properties, so a pick request reuses only a
        // window that is already picking for that same line edit.
        if (ObjectWidget *open = findOpenWindow(objectInfo, parentObjectInfo, type, pickedFor(properties))) {
            existed = true;
            if (QWidget *w = open->getWidget()) {
                // A minimised window asked for again comes back where the user can see it.
                if (w->isMinimized())
                    w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
                w->raise();
                w->activateWindow();
            }
            // An existing window is returned without being built again or announced; the caller
            // decides whether to initialise it again.
            return open;
        }
    }
    QWidget *hostWidget = parentWidget;
    // The host is the given parent widget, or failing that the parent object widget's own widget.
    if (!hostWidget && parentObjectWidget)
        hostWidget = parentObjectWidget->getWidget();
    // A record picked for a field of a modal dialog (a condition's value) is picked in a window of
    // that dialog and modal to it: while the dialog runs, no other window takes input.
    QWidget *modalOwner = nullptr;
    if (!hostWidget)
        if (auto *pickFor = qobject_cast<QWidget *>(pickedFor(properties)))
            if (pickFor->window()->isModal())
                hostWidget = modalOwner = pickFor->window();
    ObjectWidget *w = makeObjectWidget(objectInfo, parentObjectInfo, widgetTemplate, properties, hostWidget);
    if (!w) {
        qWarning() << logLinePrefix(1) << "ObjectGuiHelper: no window of type" << type << "for"
                   << objectInfo.alias << objectInfo.id;
        return nullptr;
    }
    // Modality is set only when the new widget is a window of its own.
    if (modalOwner && w->getWidget() && w->getWidget()->isWindow())
        w->getWidget()->setWindowModality(Qt::WindowModal);
    // The new widget is added as a child of its parent object widget before build runs on it.
    if (parentObjectWidget)
        parentObjectWidget->addChildWidget(w);
    w->build(widgetTemplate);
    // Frames inside another object widget are never registered, so findOpenWindow and
    // getObjectWidgets never see them.
    if (registerWidget && !parentObjectWidget) {
        openWidgets << w;
        // A closed window is forgotten at once, before its object goes.
        connect(w, &ObjectWidget::widgetClosed, this, [this](ObjectWidget *closed) {
            // Walks the list backwards so that removeAt does not skip entries. Null entries left
            // by deleted windows are swept out along with the closed one.
            for (int i = openWidgets.size() - 1; i >= 0; --i)
                if (!openWidgets.at(i) || openWidgets.at(i) == closed)
                    openWidgets.removeAt(i);
        });
    }
    // Only newly built widgets are announced; a reused window returns earlier, without this
    // signal.
    emit objectWidgetCreated(w);
    return w;
}

ObjectWidget *ObjectGuiHelper::makeObjectWidget(const ObjectHelper::ObjectInfo &objectInfo,
                                                const ObjectHelper::ObjectInfo &parentObjectInfo,
                                                const ObjectWidgetTemplate &t,
                                                const QList<ObjectProperty *> &properties, QWidget *parentWidget)
{
    const QString type = t.getObjectWidgetType();
    // A template without a name uses its type as the name.
    const QString name = t.getObjectWidgetName().isEmpty() ? type : t.getObjectWidgetName();
    // Windows and dialogs with no parent fall back to the main widget. Frames get only the given
    // parent widget, which may be null.
    QWidget *host = parentWidget ? parentWidget : mainWidget.data();
    if (type == ObjectWidgetNames::baseItemDialog)
        return new BaseItemDialog(objectInfo, parentObjectInfo, name, properties, host);
    if (type == ObjectWidgetNames::baseTableWindow)
        return new BaseTableWindow(objectInfo, parentObjectInfo, name, properties, host);
    if (type == ObjectWidgetNames::baseTreeTableWindow)
        return new BaseTreeTableWindow(objectInfo, parentObjectInfo, name, properties, host);
    if (type == ObjectWidgetNames::graphDialog)
        return new GraphDialog(objectInfo, parentObjectInfo, name, properties, host);
    if (type == ObjectWidgetNames::baseFrame)
        return new BaseFrame(objectInfo, parentObjectInfo, name, properties, parentWidget);
    if (type == ObjectWidgetNames::baseFieldFrame)
        return new BaseFieldFrame(objectInfo, parentObjectInfo, name, properties, parentWidget);
    if (type == ObjectWidgetNames::partTableFrame)
        return new PartTableFrame(objectInfo, parentObjectInfo, name, properties, parentWidget);
    if (type == ObjectWidgetNames::virtualPartTableFrame)
        return new VirtualPartTableFrame(objectInfo, parentObjectInfo, name, properties, parentWidget);
    // Any other type goes to the creator registered for it. With no creator the result is null,
    // and createObjectWidget logs that and returns null.
    if (ObjectWidgetCreator *creator = getObjectWidgetCreator(type))
        return creator->create(objectInfo, parentObjectInfo, type, name, properties, parentWidget);
    return nullptr;
}

ObjectWidgetTemplate ObjectGuiHelper::getDefaultTemplate(const ObjectHelper::ObjectInfo &objectInfo,
                                                         const ObjectHelper::ObjectInfo &parentObjectInfo) const
{
    // This template is returned untouched when there is no objectHelper or no window type fits.
    // openObjectWidget rejects any template whose isValid is false.
    ObjectWidgetTemplate t(false);
    if (!objectHelper)
        return t;
    const MetaObject *object = objectHelper->metaObject(objectInfo, parentObjectInfo);
    const QString alias = object ? object->alias : QString();
    QString type;
    // Records, function items and procedures open in an item dialog. A table opens in a table
    // window, or in a tree table window when it has a tree field. Anything else gets no type.
    if (objectInfo.alias == MetabaseConstants::dictItem || objectInfo.alias == MetabaseConstants::functionItem)
        type = ObjectWidgetNames::baseItemDialog;
    else if (objectInfo.alias == MetabaseConstants::procedure)
        type = ObjectWidgetNames::baseItemDialog;
    else if (object && object->isTable())
        type = object->treeField.isEmpty() ? ObjectWidgetNames::baseTableWindow : ObjectWidgetNames::baseTreeTableWindow;
    if (type.isEmpty())
        return t;
    t.setObjectWidgetType(type);
    t.setObjectWidgetName(type);
    WindowTemplate window = objectHelper->getWindowTemplate(alias, type);
    // Lookup order for a tree table is its own tree window template, then its own table window
    // template, then the generic table window template. A plain table tries its own table
    // template, then the generic one. A dialog uses only its own template.
    if (!window.isValid() && type == ObjectWidgetNames::baseTreeTableWindow)
        window = objectHelper->getWindowTemplate(alias, ObjectWidgetNames::baseTableWindow);
    // A table without a window of its own gets the generic table window's tool bar.
    if (!window.isValid() && type != ObjectWidgetNames::baseItemDialog)
        window = objectHelper->getWindowTemplate(QString(), ObjectWidgetNames::baseTableWindow);
    if (window.isValid())
        t.setWindowTemplate(window);
    return t;
}

bool ObjectGuiHelper::mayShowRecord(const ObjectHelper::ObjectInfo &objectInfo,
                                    const ObjectHelper::ObjectInfo &parentObjectInfo)
{
    // Only a record or function item with a nonzero id can be refused here. Everything else, and
    // every case with no data helper or a record that is not hidden, is allowed.
    const bool record = objectInfo.alias == MetabaseConstants::dictItem
        || objectInfo.alias == MetabaseConstants::functionItem;
    if (!record || objectInfo.id == 0 || !objectDataHelper
        || !objectDataHelper->isRecordHidden(objectInfo, parentObjectInfo))
        return true;
    // Rights not read because the session was lost say nothing of the record.
    const QString lost = objectDataHelper->rightsReadLost();
    // A non-empty text means the rights could not be read because the session was lost. The user
    // is shown that text instead of a no-access message, and the record is still not opened.
    if (!lost.isEmpty()) {
        qWarning().noquote() << logLinePrefix(1) << "ObjectGuiHelper: record" << objectInfo.id << "of"
                             << parentObjectInfo.alias << "not opened, the session was lost";
        if (systemUtils)
            systemUtils->showErrorMessage(QStringLiteral("Запись не прочитана из базы данных."), lost, QString(),
                                          QStringLiteral("Доступ к записи"));
        return false;
    }
    qInfo() << logLinePrefix(3) << "ObjectGuiHelper: record" << objectInfo.id << "of" << parentObjectInfo.alias
            << parentObjectInfo.id << "is not shown to the user";
    if (systemUtils)
        systemUtils->showErrorMessage(QStringLiteral("Запись недоступна."),
                                      QStringLiteral("У вас нет прав на просмотр этой записи."), QString(),
                                      QStringLiteral("Доступ к записи"));
    return false;
}

bool ObjectGuiHelper::mayChangeRecords(const ObjectHelper::ObjectInfo &objectInfo,
                                       const ObjectHelper::ObjectInfo &parentObjectInfo)
{
    if (!objectHelper || !objectDataHelper)
        return true;
    const MetaObject *table = objectHelper->metaObject(objectInfo, parentObjectInfo);
    const RecordAccessPolicy *policy = objectDataHelper->getAccessPolicy();
    // Changes are refused only when the table is known, a policy exists, the policy reserves the
    // table for administrators, and the current user is not one.
    return !table || !policy || !policy->changedOnlyByAdministrator(*table) || policy->isAdministrator();
}

ObjectWidget *ObjectGuiHelper::openObjectWidget(const ObjectHelper::ObjectInfo &objectInfo,
                                                const ObjectHelper::ObjectInfo &parentObjectInfo,
                                                const QList<ObjectProperty *> &properties)
{
    // The check and the card's first read ask the rule of the same record in turn.
    const RecordAccessPolicy::OpeningScope opening(objectDataHelper ? objectDataHelper->getAccessPolicy() : nullptr);
    if (!mayShowRecord(objectInfo, parentObjectInfo))
        return nullptr;
    // The access check runs before any window lookup, so a hidden record never brings an open
    // window to the front either.
    const ObjectWidgetTemplate t = getDefaultTemplate(objectInfo, parentObjectInfo);
    if (!t.isValid()) {
        qWarning() << logLinePrefix(1) << "ObjectGuiHelper: no window for" << objectInfo.alias << objectInfo.id;
        return nullptr;
    }
    bool existed = false;
    ObjectWidget *w = createObjectWidget(objectInfo, parentObjectInfo, t, properties, existed);
    // A reused window is initialised again, while a new one was just built. Either way it is
    // shown.
    if (w && existed)
        w->initWidget();
    if (w)
        w->showWidget();
    return w;
}

void ObjectGuiHelper::executeOperation(const ObjectHelper::ObjectInfo &objectInfo,
                                       const ObjectHelper::ObjectInfo &parentObjectInfo, const QString &operation,
                                       const QList<ObjectProperty *> &properties)
{
    // The signal goes out before the operation runs, whether or not a logic runner is set.
    emit operationRequested(objectInfo, parentObjectInfo, operation);
    if (logicRunner) {
        logicRunner->executeOperation(objectInfo, parentObjectInfo, operation, properties);
        return;
    }
    fallbackOperation(objectInfo, parentObjectInfo, operation, properties, false);
}

void ObjectGuiHelper::executeChildOperation(const ObjectHelper::ObjectInfo &objectInfo,
                                            const ObjectHelper::ObjectInfo &parentObjectInfo,
                                            const QString &operation, const QList<ObjectProperty *> &properties)
{
    emit operationRequested(objectInfo, parentObjectInfo, operation);
    if (logicRunner) {
        logicRunner->executeChildOperation(objectInfo, parentObjectInfo, operation, properties);
        return;
    }
    fallbackOperation(objectInfo, parentObjectInfo, operation, properties, true);
}

void ObjectGuiHelper::fallbackOperation(const ObjectHelper::ObjectInfo &objectInfo,
                                        const ObjectHelper::ObjectInfo &parentObjectInfo, const QString &operation,
                                        const QList<ObjectProperty *> &properties, bool child)
{
    // Without a logic runner, only GET does anything. Every other operation is logged and dropped.
    if (operation != QStringLiteral("GET")) {
        qInfo() << logLinePrefix(3) << "ObjectGuiHelper: no logic runner;" << operation << "on"
                << objectInfo.alias << objectInfo.id << "is not run";
        return;
    }
    // A procedure cannot be run here at all without a logic runner, so its GET stops at a warning.
    if (objectInfo.alias == MetabaseConstants::procedure) {
        qWarning() << logLinePrefix(1) << "ObjectGuiHelper: no logic runner to run procedure" << objectInfo.id;
        return;
    }
    // For example, a child GET whose objectId property holds 42 opens the record dictItem 42 with
    // objectInfo, the table, as its parent.
    if (child && objectHelper) {
        // A table's child "GET" opens the record named by "objectId".
        if (auto *p = qobject_cast<ObjectQVariantProperty *>(
                objectHelper->findProperty(properties, ObjectWidgetNames::objectId))) {
            openObjectWidget(ObjectHelper::ObjectInfo(MetabaseConstants::dictItem, p->getValue().toULongLong()),
                             objectInfo, properties);
            return;
        }
    }
    // Any other GET opens the object itself under its own parent.
    openObjectWidget(objectInfo, parentObjectInfo, properties);
}

void ObjectGuiHelper::runProcedure(const QString &procedureAlias, const QList<ObjectProperty *> &properties)
{
    if (!objectHelper)
        return;
    // The procedure is found by alias among the procedures. An id of 0 means no such procedure.
    const ObjectHelper::ObjectInfo procedure = objectHelper->getObjectByAlias(
        procedureAlias, ObjectHelper::ObjectInfo(MetabaseConstants::procedure, 0),
        ObjectHelper::ObjectInfo(MetabaseConstants::procedures, 0));
    if (procedure.id == 0) {
        qWarning() << logLinePrefix(1) << "ObjectGuiHelper: unknown procedure" << procedureAlias;
        if (systemUtils)
            systemUtils->showErrorMessage(QStringLiteral("Процедура \"%1\" не найдена.").arg(procedureAlias),
                                          QString(), QString(), QStringLiteral("Ошибка"));
        return;
    }
    // The procedure's GET goes through executeOperation, so it emits operationRequested and needs
    // the logic runner.
    executeOperation(procedure, ObjectHelper::ObjectInfo(MetabaseConstants::procedures, 0), QStringLiteral("GET"),
                     properties);
}

void ObjectGuiHelper::showReport(const ObjectHelper::ObjectInfo &objectInfo,
                                 const ObjectHelper::ObjectInfo &parentObjectInfo)
{
    QList<ObjectProperty *> properties;
    // The object and its parent reach the report procedure as properties named objectInfo and
    // parentObjectInfo.
    properties << new ObjectInfoProperty(ObjectWidgetNames::objectInfo, objectInfo)
               << new ObjectInfoProperty(ObjectWidgetNames::parentObjectInfo, parentObjectInfo);
    runProcedure(QStringLiteral("ReportExecuter2"), properties);
}

void ObjectGuiHelper::showHelp(const ObjectHelper::ObjectInfo &objectInfo, const ObjectHelper::ObjectInfo &)
{
    // Only a not-found message is shown, naming the object's caption when one can be filled.
    const QString caption = objectHelper ? objectHelper->fillObjectCaption(objectInfo) : QString();
    if (systemUtils)
        systemUtils->showInfoMessage(caption.isEmpty() ? QStringLiteral("Справка не найдена.")
                                                       : QStringLiteral("Справка по разделу \"%1\" не найдена.").arg(caption),
                                     QString(), QString(), QStringLiteral("Справка"));
}

QString ObjectGuiHelper::fieldEditKey(const FieldInfo &field)
{
    // For a field of type T with alias A the key is "T.A". A field without an alias uses its name
    // instead.
    return field.type.getName() + QLatin1Char('.') + (field.alias.isEmpty() ? field.name : field.alias);
}

FieldEdit *ObjectGuiHelper::createFieldEdit(const FieldInfo &field, ChangesChecker *checker, QWidget *parent,
                                            bool multiLine)
{
    // The list editor wraps a one-value editor, built by calling this method again with multiLine
    // false. That inner editor gets no checker and no values.
    if (multiLine) {
        // A list of values: each entered in the field's own editor.
        FieldInfo single = field;
        single.multiLine = false;
        single.value = QVariant();
        single.secondValue = QVariant();
        return new ListValuesFieldEdit(field, checker, parent, createFieldEdit(single, nullptr, parent, false));
    }
    // A plugin editor registered for the type and field key wins. If it returns null, the stock
    // editor for the type is used.
    if (FieldEditCreator *creator = getFieldEditCreator(fieldEditKey(field))) {
        if (FieldEdit *edit = creator->create(field, checker, parent))
            return edit;
        qWarning() << logLinePrefix(1) << "ObjectGuiHelper: the editor plugin of" << fieldEditKey(field)
                   << "made no editor; the stock one is used";
    }
    // Stock editors are chosen by type name alone. A field with an empty type gets a text editor.
    const QString type = field.type.getName();
    if (type == FieldConstants::fieldTypeLink)
        return new FieldDictTextEdit(field, checker, parent);
    if (type == FieldConstants::fieldTypeLinkcombo || type == FieldConstants::fieldTypeList
        || type == FieldConstants::fieldTypeLinklist)
        return new FieldListEdit(field, checker, parent);
    if (type == FieldConstants::fieldTypeInteger || type == FieldConstants::fieldTypeFloat
        || type == FieldConstants::fieldTypeRub)
        return new FieldNumberEdit(field, checker, parent);
    if (type == FieldConstants::fieldTypeDate || type == FieldConstants::fieldTypeTimestamp)
        return new FieldDateEdit(field, checker, parent);
    if (type == FieldConstants::fieldTypeBool)
        return new FieldBoolEdit(field, checker, parent);
    if (type == FieldConstants::fieldTypeFile)
        return new FieldFilePathEdit(field, checker, parent);
    if (type == FieldConstants::fieldTypeString || type == FieldConstants::fieldTypeText
        || type == FieldConstants::fieldTypeBigtext || type == FieldConstants::fieldTypeMultyline
        || type == FieldConstants::fieldTypeHtml || type == FieldConstants::fieldTypeQuery
        || type == FieldConstants::fieldTypeScript || type.isEmpty())
        return new FieldTextEdit(field, checker, parent);
    // An unknown type with no plugin gives null, and callers must handle that.
    qWarning() << logLinePrefix(2) << "ObjectGuiHelper: no editor for field type" << type << "of" << field.name;
    return nullptr;
}

void ObjectGuiHelper::registerFieldEditCreator(FieldEditCreator *creator)
{
    if (!creator)
        return;
    const QString key = creator->getFieldEditKey();
    // A second creator for the same key replaces the first, with a log line; the last one
    // registered is used.
    if (fieldEditCreators.value(key))
        qInfo() << logLinePrefix(3) << "ObjectGuiHelper: field editor" << key << "replaced by"
                << creator->metaObject()->className();
    fieldEditCreators.insert(key, creator);
}

void ObjectGuiHelper::registerObjectWidgetCreator(ObjectWidgetCreator *creator)
{
    if (!creator)
        return;
    const QString type = creator->getObjectWidgetType();
    // As with field editors, the last creator registered for a widget type replaces any earlier
    // one.
    if (objectWidgetCreators.value(type))
        qInfo() << logLinePrefix(3) << "ObjectGuiHelper: object widget" << type << "replaced by"
                << creator->metaObject()->className();
    objectWidgetCreators.insert(type, creator);
}

FieldEditCreator *ObjectGuiHelper::getFieldEditCreator(const QString &key) const
{
    return fieldEditCreators.value(key);
}

ObjectWidgetCreator *ObjectGuiHelper::getObjectWidgetCreator(const QString &widgetType) const
{
    return objectWidgetCreators.value(widgetType);
}

QList<ObjectWidget *> ObjectGuiHelper::getObjectWidgets() const
{
    QList<ObjectWidget *> list;
    // Null entries for windows deleted elsewhere are left out.
    for (const QPointer<ObjectWidget> &w : openWidgets)
        if (w)
            list << w;
    return list;
}

void ObjectGuiHelper::clearWindows()
{
    // The live windows are copied and the list is emptied before deleting any of them, so anything
    // that reads openWidgets while they close finds it already empty.
    const QList<ObjectWidget *> open = getObjectWidgets();
    openWidgets.clear();
    for (ObjectWidget *w : open)
        delete w;
}

ObjectHelper::ObjectInfo ObjectGuiHelper::newDataUnitKey(const QString &kind)
{
    // Keys are numbered from 1 with a pre-increment. Kind "x" gives ("window.x", 1) first, then
    // ("window.x", 2), with the counter shared by every kind.
    return ObjectHelper::ObjectInfo(QStringLiteral("window.") + kind, ++unitKeyCounter);
}

#include "moc_objectguihelper.cpp"
