/*
 * The record card window. It builds a tool bar, frames of field editors, part-table frames and
 * panels from a window template, or from the table's metadata when the template has no frames.
 * reread() reads the record through readRecord() and hands it to showValues(), which fills the
 * editors and records the shown values and the read item as the baseline for the next save. save()
 * collects the changed fields, adds what the panels wrote and opens a WriteUnit. It holds the
 * stored rows, refuses when others changed the same fields, then writes the record and its rows,
 * runs the POST/PUT logics and commits. Any failure rolls back, and undoStore() puts the card back
 * in its unsaved state. ChangesChecker drives the title's asterisk and the question asked on
 * closing.
 */
#include "baseitemdialog.h"

#include <algorithm>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDebug>
#include <QEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QScopeGuard>
#include <QScrollArea>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "baseframe.h"
#include "basefieldframe.h"
#include "changeschecker.h"
#include "dbutils.h"
#include "fielddicttextedit.h"
#include "fieldedit.h"
#include "guihelper.h"
#include "heldrows.h"
#include "metabaseconstants.h"
#include "objectdatahelper.h"
#include "objectdataunit.h"
#include "objectfieldinfoproperty.h"
#include "objectguihelper.h"
#include "objectinfoproperty.h"
#include "objectqobjectproperty.h"
#include "objectqvariantproperty.h"
#include "objectwidgetcreator.h"
#include "objectwidgetnames.h"
#include "objectwidgetproperty.h"
#include "parttableframe.h"
#include "recordcaptionprovider.h"
#include "systemutils.h"
#include "tablewidget.h"
#include "writeunit.h"

namespace {
// The caption width, in pixels, given to every field frame the card makes, so captions within a
// frame line up.
const int fieldLabelWidth = 190;

// Who changed a record last, and when: the framework's system fields.
const QString changedAtField = QStringLiteral("ДатаИзмененияДокумента");
const QString changedByField = QStringLiteral("ИзмененПользователь");

// Two values of one field as one set read them: both empty, or equal.
bool sameValue(const QVariant &a, const QVariant &b)
{
    // A null value equals only another null, whatever their types; a null and a non-null value
    // always differ.
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull();
    return a == b;
}

bool storeAlike(const QVariant &a, const QVariant &b, const FieldInfo &field)
{
    // Equality as the stored field's type sees it; it decides whether an editor still holds the
    // value the card showed.
    return ObjectDataUnit::sameStoredValue(a, b, field.type.getName());
}

// "1", "1, 2": row numbers as the card showed them.
QString numbers(const QList<int> &rows)
{
    // Example: rows 2 and 5 give "2, 5".
    QStringList texts;
    for (int row : rows)
        texts << QString::number(row);
    return texts.join(QStringLiteral(", "));
}
}

// The stored record and the stored rows a save changes, held in its unit from their reading to
// its end, and what the card read of them.
struct BaseItemDialog::HeldForSave {
    // Holds the card's own record row; rows has one entry per part-table frame, in the order the
    // frames were held.
    HeldRows record;
    struct Rows {
        // A frame deleted while the save runs reads as null here, and every loop over these
        // entries skips it.
        QPointer<PartTableFrame> frame;
        QList<PartTableFrame::StoredRowChange> changes;
        HeldRows held;
    };
    QList<Rows> rows;
};

BaseItemDialog::BaseItemDialog(const ObjectHelper::ObjectInfo &object, const ObjectHelper::ObjectInfo &parentObject,
                               const QString &name, const QList<ObjectProperty *> &props, QWidget *parent)
    : ObjectWidget(object, parentObject, ObjectWidgetNames::baseItemDialog, name, props, parent),
      checker(new ChangesChecker(this))
{
    // The card is its own top-level window, distinct from the object widget; getWidget() returns
    // it.
    window = new QWidget(parent, Qt::Window);
    window->setObjectName(ObjectWidgetNames::baseItemDialog);
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(4, 4, 4, 4);
    topToolBar = new QToolBar(window);
    topToolBar->setObjectName(QStringLiteral("topFrame"));
    topToolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    layout->addWidget(topToolBar);
    auto *area = new QScrollArea(window);
    framesContainer = new QWidget(area);
    framesContainer->setObjectName(QStringLiteral("framesContainer"));
    framesLayout = new QVBoxLayout(framesContainer);
    framesLayout->setContentsMargins(2, 2, 2, 2);
    GuiHelper().initMainArea(area, framesContainer);
    layout->addWidget(area, 1);
    // The card filters the window's events to catch Ctrl+S and the close request.
    window->installEventFilter(this);
    window->resize(820, 640);
    // Each change the checker reports refreshes the title, so the asterisk follows the editing.
    connect(checker, &ChangesChecker::changed, this, &BaseItemDialog::refreshTitle);
    // The card is its own root, so the frames it makes point their editors at the card.
    setRootWidget(this);
    setWidget(window, true);
}

BaseItemDialog::~BaseItemDialog()
{
    // The data units came from objectDataHelper and go back through it; the panel unit is released
    // as well.
    if (objectDataHelper) {
        objectDataHelper->deleteObjectDataUnit(unit);
        objectDataHelper->deleteObjectDataUnit(tableUnit);
    }
    releasePanelUnit();
}

bool BaseItemDialog::isRecordCard() const
{
    // Only these two aliases read and write a stored record; for any other card, reading, frames
    // built from metadata and the database write are skipped.
    return objectInfo.alias == MetabaseConstants::dictItem || objectInfo.alias == MetabaseConstants::functionItem;
}

const MetaObject *BaseItemDialog::table() const
{
    return objectHelper && isRecordCard() ? objectHelper->metaObject(objectInfo, parentObjectInfo) : nullptr;
}

ObjectDataUnit *BaseItemDialog::getTableUnit()
{
    // The unit is made once, for the table (parentObjectInfo). It supplies field descriptions and
    // the data purpose, not the record's values.
    if (!tableUnit && objectDataHelper && objectGuiHelper && table())
        tableUnit = objectDataHelper->getContentDataUnit(parentObjectInfo, ObjectHelper::ObjectInfo(),
                                                         objectGuiHelper->newDataUnitKey(QStringLiteral("cardTable")));
    return tableUnit;
}

ObjectDataUnit *BaseItemDialog::getDataUnit()
{
    // A new record (id 0) has no unit, and readRecord then answers Done with an empty item.
    if (!isRecordCard() || objectInfo.id == 0)
        return nullptr;
    // After a new record is first stored the id changes: the unit made for the old id is dropped
    // and one for the new id is made.
    if (unit && unit->recordId() != objectInfo.id) {
        objectDataHelper->deleteObjectDataUnit(unit);
        unit = nullptr;
    }
    if (!unit && objectDataHelper && objectGuiHelper)
        unit = objectDataHelper->getContentDataUnit(objectInfo, parentObjectInfo,
                                                    objectGuiHelper->newDataUnitKey(QStringLiteral("card")));
    return unit;
}

QAbstractButton *BaseItemDialog::getTopFrameButton(const QString &name) const
{
    if (name.isEmpty())
        return nullptr;
    return topToolBar->findChild<QAbstractButton *>(name);
}

QList<PartTableFrame *> BaseItemDialog::getPartTableFrames() const
{
    return findChildren<PartTableFrame *>();
}

PartTableFrame *BaseItemDialog::getCurrentPartTableFrame() const
{
    // The current frame is the last one whose items changed or whose table took focus; otherwise
    // it is the first frame, or null when the card has none.
    if (currentPartFrame)
        return currentPartFrame;
    const QList<PartTableFrame *> frames = getPartTableFrames();
    return frames.isEmpty() ? nullptr : frames.first();
}

QList<ObjectWidget *> BaseItemDialog::getPanels() const
{
    QList<ObjectWidget *> list;
    // Panels already deleted read as null through their QPointer and are left out.
    for (const QPointer<ObjectWidget> &panel : panels)
        if (panel)
            list << panel;
    return list;
}

void BaseItemDialog::build(const ObjectWidgetTemplate &t)
{
    // Order matters here: buttons and procedures come first, then frames and template widgets
    // (record cards only), then the children's frames. built is set next, then the first read, and
    // the panels come last, since they read the record the card has just loaded.
    ObjectWidget::build(t);
    const WindowTemplate windowTemplate = t.getWindowTemplate();
    // The top frame: the template's buttons, else the save and print buttons.
    QList<WindowTemplate::Action> buttons;
    for (const WindowTemplate::Action &a : windowTemplate.actions)
        if (a.place == QStringLiteral("topFrame"))
            buttons << a;
    // Example: a template with no "topFrame" actions gives a save button, plus a print button on a
    // record card.
    if (buttons.isEmpty()) {
        buttons << WindowTemplate::Action{ObjectWidgetNames::saveButton, QStringLiteral("Записать"), QString(), QString()};
        if (isRecordCard())
            buttons << WindowTemplate::Action{ObjectWidgetNames::printButton, QStringLiteral("Печать"), QString(), QString()};
    }
    for (const WindowTemplate::Action &a : buttons) {
        auto *button = new QToolButton(topToolBar);
        button->setObjectName(a.name);
        button->setText(a.caption.isEmpty() ? a.name : a.caption);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        topToolBar->addWidget(button);
        // Plain connections made now: a logic may disconnect them and connect its own.
        if (a.name == ObjectWidgetNames::saveButton)
            connect(button, &QToolButton::clicked, this, &BaseItemDialog::saveButtonClicked);
        else if (a.name == ObjectWidgetNames::printButton)
            connect(button, &QToolButton::clicked, this, &BaseItemDialog::printButtonClicked);
        else if (a.name == ObjectWidgetNames::showNotificationToolButton)
            connect(button, &QToolButton::clicked, this, [this]() { launchProcedure(QStringLiteral("ShowNotification")); });
    }
    const QList<WindowTemplate::ProcedurePlace> procedures = windowTemplate.proceduresAt(ObjectWidgetNames::placeCard);
    if (!procedures.isEmpty())
        topToolBar->addSeparator();
    for (const WindowTemplate::ProcedurePlace &p : procedures) {
        QAction *action = topToolBar->addAction(p.caption.isEmpty() ? p.procedure : p.caption);
        action->setObjectName(p.procedure);
        const QString alias = p.procedure;
        connect(action, &QAction::triggered, this, [this, alias]() { launchProcedure(alias); });
    }
    if (isRecordCard()) {
        buildFrames(windowTemplate);
        buildTemplateWidgets(windowTemplate);
    }
    buildFieldFrames(t);
    framesLayout->addStretch(1);
    // initWidget() returns without reading while built is false, so the flag must be set before
    // that call.
    built = true;
    initWidget();
    showPanels();
    // A table that decides rights is the administrator's: anybody else reads its cards.
    if (isRecordCard() && !ObjectGuiHelper::mayChangeRecords(objectInfo, parentObjectInfo))
        setReadOnly(true);
}

ObjectWidget *BaseItemDialog::addFieldFrame(ObjectWidget *frame, const FieldInfo &field)
{
    if (!objectGuiHelper)
        return nullptr;
    // The field frame gets a fixed caption width and lets its editor take all spare width.
    ObjectWidgetTemplate t(false);
    t.setObjectWidgetType(ObjectWidgetNames::baseFieldFrame);
    t.setObjectWidgetName(ObjectWidgetNames::baseFieldFrame + QStringLiteral(" for ") + field.name);
    t.addObjectProperty(new ObjectFieldInfoProperty(ObjectWidgetNames::fieldFrameFieldInfo, field));
    t.addObjectProperty(new ObjectQVariantProperty(ObjectWidgetNames::fieldFrameLabelSize, fieldLabelWidth));
    t.addObjectProperty(new ObjectQVariantProperty(ObjectWidgetNames::fieldFrameEditSize, ObjectWidgetNames::allSpace));
    bool existed = false;
    ObjectWidget *fieldFrame = objectGuiHelper->createObjectWidget(objectInfo, parentObjectInfo, t, QList<ObjectProperty *>(),
                                                                   existed, frame, nullptr, false);
    // Only a BaseFrame lays the field frame out; under any other parent it is created but placed
    // nowhere here.
    if (auto *base = qobject_cast<BaseFrame *>(frame))
        base->addFieldFrame(fieldFrame);
    return fieldFrame;
}

void BaseItemDialog::buildFrames(const WindowTemplate &windowTemplate)
{
    ObjectDataUnit *fieldsUnit = getTableUnit();
    const MetaObject *meta = table();
    if (!fieldsUnit || !meta || !objectGuiHelper) {
        qWarning() << logLinePrefix(1) << "BaseItemDialog: no table for" << objectInfo.alias << objectInfo.id;
        return;
    }
    // Copies of the template's lists, so the fallback below can extend them without changing the
    // template.
    QList<WindowTemplate::Frame> frames = windowTemplate.frames;
    QList<WindowTemplate::PartTableFrame> partFrames = windowTemplate.partTableFrames;
    if (frames.isEmpty()) {
        // A table without a card template: one frame with every field the user edits, and
        // below it each of the table's part tables with every field the user edits.
        WindowTemplate::Frame all;
        all.name = QStringLiteral("mainFrame");
        // Only fields that are neither system nor hidden are included, in the order
        // getObjectFields() gives.
        for (const FieldInfo &f : fieldsUnit->getObjectFields())
            if (!f.isSystem && f.fieldView != QStringLiteral("hidden"))
                all.fields << f.name;
        frames << all;
        // Part tables are taken from the metadata only when the template names none either.
        if (partFrames.isEmpty() && objectHelper)
            for (const MetaObject *part : objectHelper->partTablesOf(meta->id)) {
                WindowTemplate::PartTableFrame rows;
                rows.name = part->alias + QStringLiteral("Frame");
                rows.caption = part->caption;
                rows.partTable = part->alias;
                for (const MetaField &f : part->fields)
                    if (!f.system && f.view != QStringLiteral("hidden"))
                        rows.columns << f.alias;
                partFrames << rows;
            }
    }
    // Frames by name, so that a part-table frame naming a parent frame goes into that frame's
    // body.
    QHash<QString, BaseFrame *> byName;
    for (const WindowTemplate::Frame &description : qAsConst(frames)) {
        ObjectWidgetTemplate t(false);
        t.setObjectWidgetType(ObjectWidgetNames::baseFrame);
        t.setObjectWidgetName(description.name);
        bool existed = false;
        auto *frame = qobject_cast<BaseFrame *>(objectGuiHelper->createObjectWidget(
            objectInfo, parentObjectInfo, t, QList<ObjectProperty *>(), existed, this, framesContainer, false));
        if (!frame)
            continue;
        frame->setCaption(description.caption);
        // setColumns() clamps the count to at least 1, so a template giving 0 still gets one
        // column.
        frame->setColumns(description.columns);
        framesLayout->addWidget(frame->getWidget());
        byName.insert(description.name, frame);
        for (const QString &alias : description.fields) {
            const FieldInfo field = fieldsUnit->getObjectField(alias);
            // An alias the table does not know gives an empty name; the field is skipped with a
            // warning.
            if (field.name.isEmpty()) {
                qWarning() << logLinePrefix(1) << "BaseItemDialog: the card of" << meta->alias << "names no field" << alias;
                continue;
            }
            auto *fieldFrame = qobject_cast<BaseFieldFrame *>(addFieldFrame(frame, field));
            if (!fieldFrame)
                continue;
            for (const WindowTemplate::ProcedurePlace &p :
                 windowTemplate.proceduresAt(ObjectWidgetNames::placeFieldFrame, alias)) {
                // The part table the field fills sits in the same frame.
                for (const WindowTemplate::PartTableFrame &pt : windowTemplate.partTableFrames)
                    if (pt.parentFrame == description.name && objectHelper) {
                        const MetaObject *part = objectHelper->metaObjectByAlias(pt.partTable, MetabaseConstants::partTable);
                        if (part)
                            fieldFrame->setFilledPartTable(ObjectHelper::ObjectInfo(part->type, part->id));
                    }
                fieldFrame->addProcedureButton(p.procedure, p.caption);
            }
        }
    }
    for (const WindowTemplate::PartTableFrame &description : qAsConst(partFrames)) {
        // Looked up as a part table first, then under any type.
        const MetaObject *part = objectHelper->metaObjectByAlias(description.partTable, MetabaseConstants::partTable);
        if (!part)
            part = objectHelper->metaObjectByAlias(description.partTable);
        if (!part) {
            qWarning() << logLinePrefix(1) << "BaseItemDialog: unknown part table" << description.partTable;
            continue;
        }
        // An empty or unknown parent frame gives null, and the part-table frame then goes below
        // the card's frames.
        BaseFrame *host = byName.value(description.parentFrame);
        ObjectWidgetTemplate t(false);
        t.setObjectWidgetType(ObjectWidgetNames::partTableFrame);
        t.setObjectWidgetName(description.name);
        bool existed = false;
        // The part table is the object and the card's record its parent, so the frame's rows
        // belong to this record.
        auto *frame = qobject_cast<PartTableFrame *>(objectGuiHelper->createObjectWidget(
            ObjectHelper::ObjectInfo(part->type, part->id), objectInfo, t, QList<ObjectProperty *>(), existed,
            host ? static_cast<ObjectWidget *>(host) : this, host ? host->frame() : framesContainer, false));
        if (!frame)
            continue;
        frame->setup(description, windowTemplate.proceduresAt(ObjectWidgetNames::placePartTableFrame, description.name));
        if (host)
            host->bodyLayout()->addWidget(frame->getWidget(), host->bodyLayout()->rowCount(), 0);
        else
            framesLayout->addWidget(frame->getWidget());
        // FocusIn on the frame's table makes it the current part table (see eventFilter).
        frame->getFieldsWidget()->tableWidget()->installEventFilter(this);
        connect(frame, &PartTableFrame::itemsChanged, this, [this](PartTableFrame *f) { currentPartFrame = f; });
    }
}

void BaseItemDialog::buildFieldFrames(const ObjectWidgetTemplate &t)
{
    if (!objectGuiHelper)
        return;
    for (const ObjectWidgetTemplate::Child &child : t.getChildren()) {
        bool existed = false;
        // Template children are made and appended in the template's order, after any frames.
        ObjectWidget *w = objectGuiHelper->createObjectWidget(objectInfo, parentObjectInfo, child.widgetTemplate,
                                                              QList<ObjectProperty *>(), existed, this,
                                                              framesContainer, false);
        if (w && w->getWidget())
            framesLayout->addWidget(w->getWidget());
    }
}

// The window parts the template names besides frames: the lists of virtual part tables, and
// the panels that object-widget creators make. They sit in their frame, else below the card's
// frames; a part nobody makes leaves its place empty.
void BaseItemDialog::buildTemplateWidgets(const WindowTemplate &windowTemplate)
{
    if (!objectGuiHelper)
        return;
    for (const WindowTemplate::Widget &description : windowTemplate.widgets) {
        ObjectHelper::ObjectInfo object = objectInfo;
        ObjectHelper::ObjectInfo parent = parentObjectInfo;
        QList<ObjectProperty *> properties;
        const bool virtualPart = description.type == ObjectWidgetNames::virtualPartTableFrame;
        // A virtual part table is shown for the card's record: its object is the virtual table and
        // its parent the record.
        if (virtualPart) {
            const MetaObject *virtualTable =
                objectHelper ? objectHelper->metaObjectByAlias(description.object, MetabaseConstants::virtualPartTable) : nullptr;
            if (!virtualTable) {
                qWarning() << logLinePrefix(1) << "BaseItemDialog: unknown virtual part table" << description.object;
                continue;
            }
            object = ObjectHelper::ObjectInfo(virtualTable->type, virtualTable->id);
            parent = objectInfo;
        } else {
            if (!objectGuiHelper->getObjectWidgetCreator(description.type)) {
                qWarning().noquote() << logLinePrefix(1) << "BaseItemDialog: no object-widget creator for"
                                     << description.type << "is registered; the place" << description.name
                                     << "of the card of" << windowTemplate.objectAlias << "stays empty";
                continue;
            }
            // The panels mark the record changed through the card's checker.
            if (!checkerProperty)
                checkerProperty = new ObjectQObjectProperty(ObjectWidgetNames::changesChecker, checker, true, this);
            properties << checkerProperty;
        }
        BaseFrame *host = nullptr;
        if (!description.parentFrame.isEmpty()) {
            // When several widgets share the name the last one wins; a widget that is not a
            // BaseFrame casts to null and is warned about.
            for (ObjectWidget *w : getObjectWidgets())
                if (w->getObjectWidgetName() == description.parentFrame)
                    host = qobject_cast<BaseFrame *>(w);
            if (!host)
                qWarning().noquote() << logLinePrefix(1) << "BaseItemDialog: the card of" << windowTemplate.objectAlias
                                     << "has no frame" << description.parentFrame << "for"
                                     << description.name + QStringLiteral("; it goes below the frames");
        }
        ObjectWidgetTemplate t(false);
        t.setObjectWidgetType(description.type);
        t.setObjectWidgetName(description.name);
        bool existed = false;
        ObjectWidget *part = objectGuiHelper->createObjectWidget(
            object, parent, t, properties, existed, host ? static_cast<ObjectWidget *>(host) : this,
            host ? host->frame() : framesContainer, false);
        if (!part || !part->getWidget()) {
            qWarning().noquote() << logLinePrefix(1) << "BaseItemDialog: the creator of" << description.type
                                 << "made no window part; the place" << description.name << "stays empty";
            // A part with no window widget is deleted here; deleting null does nothing.
            delete part;
            continue;
        }
        if (host)
            host->bodyLayout()->addWidget(part->getWidget(), host->bodyLayout()->rowCount(), 0);
        else
            framesLayout->addWidget(part->getWidget());
        // Only creator-made parts become panels; virtual part tables get none of the panel
        // handling (load order, shared set, save values).
        if (!virtualPart)
            panels << part;
    }
}

// The panels load the record once the card holds it, then fill themselves (in this order: a
// panel reads its stored data in setObjectWidgets and shows it in showWidget).
void BaseItemDialog::showPanels()
{
    for (ObjectWidget *panel : getPanels()) {
        panel->setObjectWidgets(panel->getObjectWidgets());
        panel->showWidget();
    }
    // From here on, rereads and saves refresh the panels as well.
    panelsShown = true;
}

ObjectDataUnit *BaseItemDialog::getPanelUnit()
{
    // A card without panels never makes the shared set.
    if (panels.isEmpty() || !isRecordCard() || !objectDataHelper)
        return nullptr;
    // A set for another id (the record before a new one was stored) is released first.
    if (panelUnit && panelUnit->recordId() != objectInfo.id)
        releasePanelUnit();
    if (!panelUnit)
        panelUnit = objectDataHelper->getContentDataUnit(objectInfo, parentObjectInfo, ObjectHelper::ObjectInfo());
    return panelUnit;
}

void BaseItemDialog::releasePanelUnit()
{
    if (panelUnit && objectDataHelper)
        objectDataHelper->deleteObjectDataUnit(panelUnit);
    panelUnit = nullptr;
    panelValues.clear();
}

void BaseItemDialog::reloadPanelUnit()
{
    // panelValues is cleared even when the read fails; addPanelValues then treats every value the
    // set holds as changed.
    panelValues.clear();
    ObjectDataUnit *set = getPanelUnit();
    if (!set)
        return;
    if (!set->refresh()) {
        qWarning() << logLinePrefix(1) << "BaseItemDialog: record" << objectInfo.id << "not read for the panels:"
                   << set->lastError();
        return;
    }
    // A new record gets one empty row, so that the panels have a row to write into.
    if (objectInfo.id == 0 && set->getDataItemsCount() == 0)
        set->appendEmptyItem();
    // The snapshot of the row as read is the baseline addPanelValues compares with.
    const ObjectDataUnit::DataItem item = set->getObjectDataItem(0, 1);
    for (auto it = item.values.cbegin(); it != item.values.cend(); ++it)
        panelValues.insert(it.key(), it.value().value);
}

// The fields a panel changed in the shared set since it was loaded; such a value replaces an
// editor's value of the same field (the panel wrote it during this save).
void BaseItemDialog::addPanelValues(QList<FieldInfo> &fields)
{
    // panelUnit is used as it stands, so nothing is created here when no set exists.
    ObjectDataUnit *set = panelUnit;
    ObjectDataUnit *fieldsUnit = getTableUnit();
    if (!set || !fieldsUnit || set->getDataItemsCount() == 0)
        return;
    const ObjectDataUnit::DataItem item = set->getObjectDataItem(0, 1);
    for (auto it = item.values.cbegin(); it != item.values.cend(); ++it) {
        const QVariant value = it.value().value;
        // Example: a panel that set field X from A to B gives X = B, which replaces the editor's X
        // in fields or is appended when no editor has X.
        if (panelValues.contains(it.key()) && sameValue(panelValues.value(it.key()), value))
            continue;
        FieldInfo field = fieldsUnit->getObjectField(it.key());
        // Keys, system fields and names the table does not know are never taken from a panel.
        if (field.name.isEmpty() || field.isKey || field.isSystem)
            continue;
        field.value = value;
        bool replaced = false;
        for (FieldInfo &f : fields)
            if (f.name == field.name) {
                f.value = value;
                replaced = true;
            }
        if (!replaced)
            fields << field;
    }
}

void BaseItemDialog::initWidget()
{
    // Before build() there are no editors or frames to fill, so nothing is read.
    if (!built)
        return;
    reread(true);
}

void BaseItemDialog::reread(bool keepInput)
{
    // Editors the card has not shown a value in yet (before its first read) hold nothing typed.
    QList<FieldEdit *> typed;
    // Only editors that had a value shown count as typed into; editors never filled are
    // overwritten by the read.
    if (keepInput)
        for (FieldEdit *edit : changedEditors())
            if (shownValues.contains(edit))
                typed << edit;
    // Any unsaved input counts: a changed checker, a typed editor or a part table with changed
    // rows.
    bool input = keepInput && (checker->haveChanged() || !typed.isEmpty());
    for (PartTableFrame *frame : getPartTableFrames())
        input = input || (keepInput && frame->haveChangedItems());
    ObjectDataUnit::DataItem item;
    const Read read = readRecord(item);
    // Failed comes only from a failed refresh of the data unit, so getDataUnit() is not null for
    // the error text.
    if (read == Read::Failed) {
        // Nothing is read: the card stays as it was, what she typed with it.
        if (systemUtils)
            systemUtils->showErrorMessage(QStringLiteral("Запись не прочитана из базы данных."),
                                          input ? QStringLiteral("Карточка осталась такой, какой была, ваши изменения в ней "
                                                                 "сохранились.")
                                                : QStringLiteral("Карточка осталась такой, какой была."),
                                          getDataUnit()->lastError(), QStringLiteral("Ошибка чтения"));
        return;
    }
    if (read == Read::Missing && input && systemUtils) {
        // Her input has no record to go to: she decides whether it goes.
        const MetaObject *meta = table();
        const QString record = recordCaption();
        const QString what = record.isEmpty()
            ? QStringLiteral("Запись с кодом %1 таблицы \"%2\"").arg(QString::number(objectInfo.id), meta ? meta->caption : QString())
            : QStringLiteral("Запись \"%1\" таблицы \"%2\"").arg(record, meta ? meta->caption : QString());
        enum { Keep, Drop };
        const int answer = systemUtils->showQuestion(
            QStringLiteral("%1 удалена или стала вам недоступна: перечитать её нельзя.\n\nВ карточке остались ваши "
                           "несохранённые изменения. Оставьте карточку как есть, чтобы перенести их, или очистите "
                           "её (изменения пропадут).")
                .arg(what),
            {QStringLiteral("Оставить карточку как есть"), QStringLiteral("Очистить карточку")});
        // Any answer other than the second button keeps the card as it is, with its input.
        if (answer != Drop)
            return;
        // Clearing shows the empty item without keeping input and marks the card unchanged.
        showValues(item, false, {});
        checker->setChanged(false);
    } else {
        // A missing record without input also ends here, and the card shows an empty item.
        showValues(item, keepInput, typed);
        // A card that holds her input counts as changed until it is stored.
        if (input)
            checker->setChanged(true);
    }
    // Panels are refreshed only once showPanels() has run, so the first read in build() leaves
    // them to it.
    if (panelsShown)
        for (ObjectWidget *panel : getPanels())
            panel->initWidget();
    refreshTitle();
}

BaseItemDialog::Read BaseItemDialog::readRecord(ObjectDataUnit::DataItem &item)
{
    // The item is reset first, so every answer that is not Done leaves it empty.
    item = ObjectDataUnit::DataItem();
    ObjectDataUnit *own = getDataUnit();
    if (!own)
        return Read::Done;
    if (!own->refresh()) {
        qWarning() << logLinePrefix(1) << "BaseItemDialog: record" << objectInfo.id << "not read:" << own->lastError();
        return Read::Failed;
    }
    item = own->getObjectDataItem(0, 1);
    // A refresh that finds no row (the record deleted, or out of the user's reach) yields id 0:
    // Missing.
    return item.id == 0 ? Read::Missing : Read::Done;
}

bool BaseItemDialog::loadStored()
{
    ObjectDataUnit::DataItem item;
    // Missing and Failed leave the editors as they were and return false; save() relies on this to
    // keep a record shown that the logics moved out of reach.
    if (readRecord(item) != Read::Done)
        return false;
    showValues(item, false, {});
    return true;
}

void BaseItemDialog::showValues(const ObjectDataUnit::DataItem &item, bool keepInput, const QList<FieldEdit *> &typed)
{
    ObjectDataUnit *fieldsUnit = getTableUnit();
    // The checker is blocked while editors are filled, so filling does not count as the user's
    // change.
    checker->setBlocked(true);
    systemFields.clear();
    // Her values stay in the editors, compared with what she changed them from, and so do the
    // record's stamps: a save tells her when another stored the same field since she read it.
    const ObjectDataUnit::DataItem readBefore = readItem;
    // The earlier read and shown values are kept so that typed editors can carry their old
    // baseline over.
    const QHash<const FieldEdit *, QVariant> shownBefore = shownValues;
    shownValues.clear();
    readItem = item;
    // With typed input kept, the stamps also stay those of the earlier read, so staleReason judges
    // her changes against what she started from.
    if (!typed.isEmpty())
        for (const QString &stamp : {changedAtField, changedByField})
            readItem.values[stamp] = readBefore.values.value(stamp);
    for (FieldEdit *edit : getFieldEdits()) {
        // A card that is not a record card leaves its editors untouched.
        if (!isRecordCard())
            break;
        // The description comes from the table by the editor's alias; an alias unknown to the
        // table falls back to the editor's own description.
        FieldInfo f = fieldsUnit ? fieldsUnit->getObjectField(edit->getFieldMetaAlias()) : edit->getField();
        if (f.name.isEmpty())
            f = edit->getField();
        // A typed editor keeps its value, its shown value and its read value, so changedEditors()
        // still sees it as changed.
        if (typed.contains(edit)) {
            shownValues.insert(edit, shownBefore.value(edit));
            readItem.values[f.name] = readBefore.values.value(f.name);
            continue;
        }
        // A stored record shows its read values; a new record shows startValues (copied values) or
        // nothing.
        if (objectInfo.id) {
            const ObjectDataField value = item.values.value(f.name);
            f.value = value.value;
            f.secondValue = value.secondValue;
        } else {
            const bool copied = startValues.contains(f.name);
            f.value = copied ? startValues.value(f.name) : QVariant();
            f.secondValue = QVariant();
        }
        edit->setField(f);
        // The value is taken back from the editor after setField(), and it is the baseline
        // changedEditors() compares with.
        shownValues.insert(edit, edit->getField().value);
    }
    // System fields are rebuilt from the item for recordCaption() and getSystemFieldInfos().
    if (fieldsUnit && isRecordCard())
        for (FieldInfo f : fieldsUnit->getObjectFields())
            if (f.isSystem) {
                f.value = item.values.value(f.name).value;
                f.secondValue = item.values.value(f.name).secondValue;
                systemFields << f;
            }
    // Part tables are pointed at the current record and reread with the same keepInput.
    for (PartTableFrame *frame : getPartTableFrames()) {
        frame->setParentObjectInfo(objectInfo);
        frame->reread(keepInput);
    }
    reloadPanelUnit();
    checker->setBlocked(false);
    // A new record started from copied values counts as changed; any other read leaves the card
    // unchanged, and reread() may set it changed afterwards.
    checker->setChanged(objectInfo.id == 0 && !startValues.isEmpty());
}

QList<FieldEdit *> BaseItemDialog::changedEditors() const
{
    QList<FieldEdit *> edits;
    for (FieldEdit *edit : const_cast<BaseItemDialog *>(this)->getFieldEdits()) {
        const FieldInfo f = edit->getField();
        // Keys, system fields and nameless editors are never written.
        if (f.isKey || f.isSystem || f.name.isEmpty())
            continue;
        const auto shown = shownValues.constFind(edit);
        // An editor with no shown value counts as changed. Example: shown 5 and still 5 is
        // skipped; shown 5 and now 6 is included.
        if (shown != shownValues.constEnd() && storeAlike(shown.value(), f.value, f))
            continue;
        edits << edit;
    }
    return edits;
}

QList<FieldInfo> BaseItemDialog::changedFields() const
{
    QList<FieldInfo> fields;
    // Only what changed since the read, for an update of a stored record.
    for (FieldEdit *edit : changedEditors())
        fields << edit->getField();
    return fields;
}

QList<FieldInfo> BaseItemDialog::collectFields() const
{
    QList<FieldInfo> fields;
    // Every writable editor's field, for the insert of a new record.
    for (FieldEdit *edit : const_cast<BaseItemDialog *>(this)->getFieldEdits()) {
        const FieldInfo f = edit->getField();
        if (f.isKey || f.isSystem || f.name.isEmpty())
            continue;
        fields << f;
    }
    return fields;
}

// Stops at the first problem, editors before part tables: error is set, a box is shown and, for an
// editor, focus moves to it.
bool BaseItemDialog::checkInput()
{
    for (FieldEdit *edit : getFieldEdits()) {
        const QString problem = edit->inputProblem();
        if (problem.isEmpty())
            continue;
        error = QStringLiteral("Поле \"%1\": %2").arg(edit->getCaption(), problem);
        systemUtils->showErrorMessage(QStringLiteral("Поле \"%1\" заполнено неверно.").arg(edit->getCaption()),
                                      problem + QStringLiteral(". Исправьте значение и запишите снова."), QString(),
                                      QStringLiteral("Запись не сохранена"));
        edit->setFocus();
        return false;
    }
    for (PartTableFrame *frame : getPartTableFrames()) {
        const QString problem = frame->inputProblem();
        if (problem.isEmpty())
            continue;
        error = problem;
        systemUtils->showErrorMessage(QStringLiteral("Табличная часть заполнена неверно."),
                                      problem + QStringLiteral(". Исправьте значение и запишите снова."), QString(),
                                      QStringLiteral("Запись не сохранена"));
        return false;
    }
    return true;
}

// Resolved in order: the table's display field among system fields, then an editor with that
// alias, then up to three link editors' texts; the result is shortened to 100 characters.
QString BaseItemDialog::recordCaption()
{
    if (!isRecordCard() || objectInfo.id == 0)
        return QString();
    const MetaObject *meta = table();
    QString record;
    if (meta && !meta->displayField.isEmpty()) {
        // A system field (a load journal is known by its time) is shown as its column shows it.
        for (const FieldInfo &f : qAsConst(systemFields))
            if (f.name == meta->displayField)
                record = GuiHelper::displayText(f, f.value, f.secondValue);
        if (record.isEmpty())
            for (FieldEdit *edit : getFieldEdits())
                if (edit->getFieldMetaAlias() == meta->displayField)
                    record = edit->getValueForShow();
    }
    // A row of a register is known by what it links: the user and the role, the organisation
    // and the contract.
    if (record.isEmpty()) {
        QStringList linked;
        for (FieldEdit *edit : getFieldEdits())
            if (auto *link = qobject_cast<FieldDictTextEdit *>(edit))
                if (link->getValue().isValid() && !link->getLineEdit()->text().trimmed().isEmpty())
                    linked << link->getLineEdit()->text().trimmed();
        record = linked.mid(0, 3).join(QStringLiteral(", "));
    }
    return GuiHelper().getShortText(record, QString(), 100);
}

// The headline names a new record, a record by id when it has no caption, or a record by its
// caption; reason and detail fill the rest of the box.
void BaseItemDialog::showSaveFailure(const QString &reason, const QString &detail, bool isNew)
{
    const MetaObject *meta = table();
    const QString tableCaption = meta ? meta->caption : QString();
    const QString record = recordCaption();
    QString message;
    if (isNew)
        message = QStringLiteral("Новая запись таблицы \"%1\" не сохранена.").arg(tableCaption);
    else if (record.isEmpty())
        message = QStringLiteral("Запись с кодом %1 таблицы \"%2\" не сохранена.")
                      .arg(QString::number(objectInfo.id), tableCaption);
    else
        message = QStringLiteral("Запись \"%1\" таблицы \"%2\" не сохранена.").arg(record, tableCaption);
    systemUtils->showErrorMessage(message, reason, detail, QStringLiteral("Ошибка сохранения"));
}

bool BaseItemDialog::holdStored(HeldForSave &held, QString &failure)
{
    // The record's table first, then its part tables in the order of theirs, each by key: two saves
    // of one record take its rows in the same order and never wait for each other.
    if (objectInfo.id != 0 && !held.record.hold(table(), {objectInfo.id})) {
        failure = held.record.error();
        return false;
    }
    QList<PartTableFrame *> frames = getPartTableFrames();
    std::sort(frames.begin(), frames.end(), [](PartTableFrame *a, PartTableFrame *b) {
        return a->getObjectInfo().id < b->getObjectInfo().id;
    });
    for (PartTableFrame *frame : qAsConst(frames)) {
        HeldForSave::Rows rows;
        rows.frame = frame;
        // Only stored rows she changed or removed are held; rows she added have nothing to hold.
        rows.changes = frame->storedRowChanges();
        QList<quint64> ids;
        for (const PartTableFrame::StoredRowChange &change : qAsConst(rows.changes))
            ids << change.id;
        // A frame with no changed stored rows holds nothing but still joins held.rows, so save()
        // still writes its new rows.
        if (!ids.isEmpty() && !rows.held.hold(frame->partTable(), ids)) {
            failure = rows.held.error();
            return false;
        }
        held.rows << rows;
    }
    return true;
}

// An empty answer lets the save go on; otherwise it is the text shown to the user.
QString BaseItemDialog::staleReason(const QList<FieldInfo> &fields, const HeldForSave &held)
{
    const quint64 id = objectInfo.id;
    ObjectDataUnit *fieldsUnit = getTableUnit();
    auto captionOf = [&](const FieldInfo &f) {
        QString caption = f.caption;
        if (caption.isEmpty() && fieldsUnit)
            caption = fieldsUnit->getObjectField(f.name).caption;
        return QStringLiteral("\"%1\"").arg(caption.isEmpty() ? f.name : caption);
    };
    QStringList changed;
    // A record out of her reach now, or gone: the write itself says so. A card that never read
    // the record (a new one stored, then out of her reach) has nothing to compare with.
    if (held.record.has(id) && readItem.id != 0) {
        // Her changed fields are compared with the values she read them from, not with what she
        // typed.
        QMap<QString, QVariant> read;
        for (const FieldInfo &f : fields)
            read.insert(f.name, readItem.values.value(f.name).value);
        const QStringList names = held.record.changedSince(id, fields, read);
        for (const FieldInfo &f : fields)
            if (names.contains(f.name) && !changed.contains(captionOf(f)))
                changed << captionOf(f);
    }
    QStringList sentences;
    for (const HeldForSave::Rows &rows : held.rows) {
        const QString part = rows.frame ? rows.frame->caption() : QString();
        QList<int> gone, removedButChanged;
        for (const PartTableFrame::StoredRowChange &change : rows.changes) {
            // A stored row that is gone is reported only when she changed it; one she removed
            // herself is not.
            if (!rows.held.has(change.id)) {
                if (!change.removed)
                    gone << change.number;
                continue;
            }
            const QStringList names = rows.held.changedSince(change.id, change.fields, change.read);
            if (names.isEmpty())
                continue;
            // A row she removed but others changed is reported, so her removal does not silently
            // discard their change.
            if (change.removed) {
                removedButChanged << change.number;
                continue;
            }
            for (const FieldInfo &f : change.fields)
                if (names.contains(f.name))
                    changed << QStringLiteral("%1 в строке %2 табличной части \"%3\"")
                                   .arg(captionOf(f), QString::number(change.number), part);
        }
        // "… удалили строку 2 …, которую изменили и вы.", "… строки 2, 3 …, которые …".
        auto rowsSentence = [&](const QList<int> &rows, const char *what, const char *whose, const char *whoseMany) {
            if (!rows.isEmpty())
                sentences << QStringLiteral("Пока карточка была открыта, %1 %2 %3 табличной части \"%4\", %5.")
                                 .arg(QString::fromUtf8(what), rows.size() == 1 ? QStringLiteral("строку") : QStringLiteral("строки"),
                                      numbers(rows), part, QString::fromUtf8(rows.size() == 1 ? whose : whoseMany));
        };
        rowsSentence(gone, "удалили", "которую изменили и вы", "которые изменили и вы");
        rowsSentence(removedButChanged, "изменили", "которую вы удалили", "которые вы удалили");
    }
    // The field sentence goes first, ahead of the row sentences.
    if (!changed.isEmpty())
        sentences.prepend(changed.size() == 1
                              ? QStringLiteral("Пока карточка была открыта, другое значение теперь у поля %1, которое "
                                               "изменили и вы.").arg(changed.first())
                              : QStringLiteral("Пока карточка была открыта, другие значения теперь у полей %1, которые "
                                               "изменили и вы.").arg(changed.join(QStringLiteral(", "))));
    if (sentences.isEmpty())
        return QString();
    // The record keeps who stored it last and when, not who changed which field: that is told as
    // it is known, and only when it moved since the card read the record (a write that stamps
    // nothing, made outside the program, tells no one).
    const ObjectDataUnit::DataItem current = held.record.row(id);
    const ObjectDataField at = current.values.value(changedAtField);
    const ObjectDataField by = current.values.value(changedByField);
    // Example: stamps equal to those of the read give no sentence even when fields differ.
    const bool stamped = !sameValue(at.value, readItem.values.value(changedAtField).value)
                         || !sameValue(by.value, readItem.values.value(changedByField).value);
    const QDateTime when = at.value.toDateTime();
    // The user's name is the display value (secondValue) of the changed-by field; with none, the
    // sentence gives only the time.
    const QString who = by.secondValue.toString().trimmed();
    if (stamped && when.isValid())
        sentences << (who.isEmpty()
                          ? QStringLiteral("Последним запись сохранили %1.")
                                .arg(when.toString(QStringLiteral("dd.MM.yyyy в hh:mm:ss")))
                          : QStringLiteral("Последним запись сохранил пользователь \"%1\" %2.")
                                .arg(who, when.toString(QStringLiteral("dd.MM.yyyy в hh:mm:ss"))));
    return sentences.join(QLatin1Char(' '));
}

void BaseItemDialog::keepChangesOver(const QList<FieldInfo> &fields, const HeldForSave &held)
{
    // The fields she changed count as read from what is stored now, and so does who stored it
    // last: the next save stores hers over the others' values, and a further change of theirs is
    // told again.
    const ObjectDataUnit::DataItem current = held.record.row(objectInfo.id);
    if (current.id != 0) {
        for (const FieldInfo &f : fields)
            readItem.values[f.name] = current.values.value(f.name);
        for (const QString &stamp : {changedAtField, changedByField})
            readItem.values[stamp] = current.values.value(stamp);
    }
    for (const HeldForSave::Rows &rows : held.rows)
        if (rows.frame)
            rows.frame->keepChangesOver(rows.held);
}

void BaseItemDialog::showLockWait(bool waiting)
{
    // The label is made on the first wait and inserted at index 1, between the tool bar and the
    // scroll area.
    if (waiting && !lockWaitLabel) {
        lockWaitLabel = new QLabel(window);
        lockWaitLabel->setObjectName(QStringLiteral("lockWaitLabel"));
        lockWaitLabel->setWordWrap(true);
        lockWaitLabel->setStyleSheet(QStringLiteral("QLabel { background: #fff4c2; padding: 4px; }"));
        if (auto *layout = qobject_cast<QVBoxLayout *>(window->layout()))
            layout->insertWidget(1, lockWaitLabel);
    }
    if (!lockWaitLabel)
        return;
    // The hidden state pairs each setOverrideCursor with one restoreOverrideCursor, however often
    // the handler is called during one wait.
    if (waiting && lockWaitLabel->isHidden()) {
        // Without dbUtils the limit shows as 0.
        const int limit = dbUtils ? dbUtils->getLockTimeLimit() : 0;
        lockWaitLabel->setText(QStringLiteral("Запись сейчас изменяет другой пользователь: сохранение ждёт, пока он "
                                              "закончит (не дольше %1 с).").arg(limit));
        lockWaitLabel->show();
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else if (!waiting && !lockWaitLabel->isHidden()) {
        lockWaitLabel->hide();
        QApplication::restoreOverrideCursor();
    }
    // The windows are painted (uncovered, resized) while the save waits; what the user types, and
    // the program's timers, wait for its end.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::X11ExcludeTimers);
}

void BaseItemDialog::refuseStaleSave(const QString &reason, const std::function<void()> &keepMine)
{
    const MetaObject *meta = table();
    const QString tableCaption = meta ? meta->caption : QString();
    const QString record = recordCaption();
    const QString title = record.isEmpty()
        ? QStringLiteral("Запись с кодом %1 таблицы \"%2\" не сохранена.").arg(QString::number(objectInfo.id), tableCaption)
        : QStringLiteral("Запись \"%1\" таблицы \"%2\" не сохранена.").arg(record, tableCaption);
    // Esc and closing the box keep her changes as the first answer does.
    enum { Keep, Reload };
    const int answer = systemUtils->showQuestion(
        QStringLiteral("%1\n\n%2\n\nВаши изменения остались в карточке. Перечитайте запись, чтобы увидеть, что в ней "
                       "хранится сейчас (ваши изменения в карточке при этом пропадут), или оставьте свои изменения: "
                       "следующее сохранение запишет их вместо того, что изменили другие.")
            .arg(title, reason),
        {QStringLiteral("Оставить мои изменения"), QStringLiteral("Перечитать запись")});
    // Rereading drops her input and leaves the card unchanged; any other answer runs keepMine,
    // which takes the stored values as her new baseline.
    if (answer == Reload) {
        reread(false);
        checker->setChanged(false);
        refreshTitle();
        return;
    }
    keepMine();
}

void BaseItemDialog::undoStore(bool wasNew, const QList<PartTableFrame *> &writtenFrames,
                               const QMap<QString, QVariant> &startValuesBefore)
{
    // Row saves of frames written so far are undone, including the one that failed.
    for (PartTableFrame *frame : writtenFrames)
        frame->undoSaveItems();
    // A new record whose insert was rolled back goes back to id 0 and its start values, and so do
    // its frames and panels.
    if (wasNew && objectInfo.id != 0) {
        objectInfo.id = 0;
        startValues = startValuesBefore;
        for (PartTableFrame *frame : getPartTableFrames())
            frame->setParentObjectInfo(objectInfo);
        for (ObjectWidget *panel : getPanels())
            panel->setObjectInfo(objectInfo);
    }
    // The card keeps her input and shows it as unsaved.
    checker->setChanged(true);
    refreshTitle();
    emit saveUndone();
}

bool BaseItemDialog::save()
{
    error.clear();
    // A read-only card skips the input check and is refused below.
    if (!readOnly && !checkInput())
        return false;
    // A card with no record writes nothing and reports success at once.
    if (!isRecordCard()) {
        checker->setChanged(false);
        emit saved();
        emit saveCompleted();
        return true;
    }
    if (readOnly) {
        error = QStringLiteral("Запись открыта только для просмотра");
        return false;
    }
    // Part tables commit pending edits first, so their changes count in what follows.
    for (PartTableFrame *frame : getPartTableFrames())
        frame->commitFields();
    // The panels write into a fresh copy of the stored record, so the save stores exactly what
    // they hand over now, whoever else holds the set.
    reloadPanelUnit();
    // A false answer stops the save before anything is written.
    if (!prepareDataForSave()) {
        error = QStringLiteral("Данные не подготовлены к записи");
        return false;
    }
    ObjectDataUnit *fieldsUnit = getTableUnit();
    if (!fieldsUnit || !objectDataHelper) {
        error = QStringLiteral("Нет таблицы записи");
        showSaveFailure(error, QString(), objectInfo.id == 0);
        return false;
    }
    const bool isNew = objectInfo.id == 0;
    quint64 id = objectInfo.id;
    const QString purpose = fieldsUnit->getDataPurpose();
    // A stored record gets only what the user changed: what others stored meanwhile in the
    // fields she left alone stays.
    QList<FieldInfo> fields = isNew ? collectFields() : changedFields();
    addPanelValues(fields);
    // saveCheck may cancel the save before the unit opens.
    if (saveCheck && !saveCheck(fields)) {
        error = QStringLiteral("Запись отменена");
        return false;
    }
    // The record, its rows and what its logics write on "POST" and "PUT" (a new contract's
    // access rows) are stored together: until the end nobody else sees any of it, and a
    // failure anywhere stores nothing. The boxes of the logics wait for the unit's end.
    // While the save waits for another's lock the card says so and stays painted.
    const WriteUnit::LockWaitHandler otherWait =
        WriteUnit::setLockWaitHandler([this](bool waiting) { showLockWait(waiting); });
    const auto waitShown = qScopeGuard([&otherWait] { WriteUnit::setLockWaitHandler(otherWait); });
    WriteUnit unit;
    if (!unit.isOpen()) {
        error = unit.failure();
        showSaveFailure(error, QString(), isNew);
        return false;
    }
    // The stored record and the stored rows she changed are held from here to the commit and
    // read as stored now: nobody changes them between the check and the write.
    HeldForSave held;
    QString failure;
    if (!holdStored(held, failure)) {
        unit.rollback();
        error = failure;
        showSaveFailure(error, QString(), isNew);
        return false;
    }
    // A new record has no earlier read to be stale against.
    const QString refusal = isNew ? QString() : staleReason(fields, held);
    if (!refusal.isEmpty()) {
        unit.rollback();
        error = refusal;
        // The lambda captures fields and held by reference; refuseStaleSave calls it before this
        // return, while both still exist.
        refuseStaleSave(refusal, [&] { keepChangesOver(fields, held); });
        return false;
    }
    // insertObject gives the new record's id in id.
    const ObjectOperationResult result = isNew ? objectDataHelper->insertObject(purpose, id, fields)
                                               : objectDataHelper->updateObject(purpose, id, fields);
    if (!result.isSuccess()) {
        unit.rollback();
        // The record services give what failed and why: the reason is what the user reads,
        // the failed operation stays in the details.
        error = result.further().isEmpty() ? result.message() : result.further();
        showSaveFailure(error, result.further().isEmpty() ? QString() : result.message(), isNew);
        return false;
    }
    const QMap<QString, QVariant> startValuesBefore = startValues;
    // The new id is adopted before the rows are written, so they are stored under it and the
    // logics' launch properties carry it.
    if (isNew) {
        objectInfo.id = id;
        startValues.clear();
        for (PartTableFrame *frame : getPartTableFrames())
            frame->setParentObjectInfo(objectInfo);
        // The panels now belong to the stored record (and its set, from the reload below).
        for (ObjectWidget *panel : getPanels())
            panel->setObjectInfo(objectInfo);
    }
    QList<PartTableFrame *> writtenFrames;
    for (HeldForSave::Rows &rows : held.rows) {
        PartTableFrame *frame = rows.frame;
        if (!frame)
            continue;
        writtenFrames << frame;
        QString rowsError;
        // The rows are written with the held stored rows the change check used.
        if (!frame->saveItems(id, &rows.held, rowsError)) {
            unit.rollback();
            undoStore(isNew, writtenFrames, startValuesBefore);
            error = rowsError;
            systemUtils->showErrorMessage(QStringLiteral("Строки табличной части не сохранены."),
                                          rowsError + QStringLiteral(". Запись не сохранена, ваши изменения остались в карточке."),
                                          QString(), QStringLiteral("Ошибка сохранения"));
            return false;
        }
    }
    // The POST/PUT logics run inside the unit; a failure they note makes commit() roll everything
    // back.
    if (objectGuiHelper)
        objectGuiHelper->executeOperation(objectInfo, parentObjectInfo,
                                          isNew ? QStringLiteral("POST") : QStringLiteral("PUT"),
                                          createLaunchProperties());
    // storing is emitted while the unit is still open, so handlers can write into the same unit.
    emit storing();
    if (!unit.commit()) {
        // The database is already rolled back here; only the card's state is undone.
        undoStore(isNew, writtenFrames, startValuesBefore);
        error = unit.failure();
        showSaveFailure(error, QString(), isNew);
        return false;
    }
    // Cleared before the reload, and again after it: the panels hold the card's checker and
    // refresh after this first reset.
    checker->setChanged(false);
    // The stored record is shown, as the logics left it. One the logics took out of her reach
    // (a contract of other organisations only) reads as nothing now: the card keeps it shown.
    if (loadStored() && panelsShown)
        for (ObjectWidget *panel : getPanels())
            panel->initWidget();
    checker->setChanged(false);
    updateDataAfterSave();
    refreshTitle();
    emit saved();
    emit saveCompleted();
    return true;
}

bool BaseItemDialog::checkAndSave()
{
    for (FieldEdit *edit : getFieldEdits()) {
        const FieldInfo f = edit->getField();
        // Only editors are checked for required values; an invalid value stops the save before
        // anything is written.
        if (f.required && !f.value.isValid()) {
            systemUtils->showErrorMessage(QStringLiteral("Не заполнено обязательное поле \"%1\".").arg(edit->getCaption()),
                                          QStringLiteral("Заполните поле и запишите снова."), QString(),
                                          QStringLiteral("Запись не сохранена"));
            return false;
        }
    }
    return save();
}

void BaseItemDialog::setDefaultWindowTitle(const QString &title)
{
    defaultTitle = title;
    refreshTitle();
}

QWidget *BaseItemDialog::getWidget()
{
    return window;
}

void BaseItemDialog::showWidget()
{
    ObjectWidget::showWidget();
}

void BaseItemDialog::setReadOnly(bool ro)
{
    ObjectWidget::setReadOnly(ro);
    // A card only to be read offers no saving.
    if (QAbstractButton *b = getTopFrameButton(ObjectWidgetNames::saveButton)) {
        // The save button is disabled and its tool-bar action hidden, so read-only cards show no
        // save.
        b->setEnabled(!ro);
        // A tool bar shows and hides its widgets through their actions.
        for (QAction *action : topToolBar->actions())
            if (topToolBar->widgetForAction(action) == b)
                action->setVisible(!ro);
    }
    refreshTitle();
}

QList<FieldInfo> BaseItemDialog::getSystemFieldInfos()
{
    return systemFields;
}

QList<ObjectProperty *> BaseItemDialog::createLaunchProperties() const
{
    PartTableFrame *part = getCurrentPartTableFrame();
    QList<ObjectProperty *> list;
    // rootObjectInfo also carries parentObjectInfo. With no part-table frame the current item id
    // is 0 and the widget property holds null.
    list << new ObjectInfoProperty(ObjectWidgetNames::objectInfo, objectInfo)
         << new ObjectInfoProperty(ObjectWidgetNames::parentObjectInfo, parentObjectInfo)
         << new ObjectInfoProperty(ObjectWidgetNames::rootObjectInfo, parentObjectInfo)
         << new ObjectWidgetProperty(ObjectWidgetNames::rootObjectWidget, const_cast<BaseItemDialog *>(this))
         << new ObjectInfoProperty(ObjectWidgetNames::currentItemObjectInfo,
                                   ObjectHelper::ObjectInfo(MetabaseConstants::partItem, part ? part->currentItemId() : 0))
         << new ObjectWidgetProperty(ObjectWidgetNames::objectWidget, part);
    return list;
}

void BaseItemDialog::saveButtonClicked()
{
    checkAndSave();
}

void BaseItemDialog::printButtonClicked()
{
    // An unsaved record has no id to print.
    if (objectInfo.id == 0) {
        systemUtils->showInfoMessage(QStringLiteral("Запись не сохранена."),
                                     QStringLiteral("Запишите её, чтобы напечатать."), QString(), QStringLiteral("Печать"));
        return;
    }
    if (objectGuiHelper)
        objectGuiHelper->showReport(objectInfo, parentObjectInfo);
}

void BaseItemDialog::refreshTitle()
{
    // A default title replaces the composed one. Example: table "Contracts" with record "No 5",
    // changed, gives "Contracts: No 5 *".
    QString title = defaultTitle;
    if (title.isEmpty()) {
        const MetaObject *meta = table();
        const QString tableCaption = meta ? meta->caption : (objectHelper ? objectHelper->fillObjectCaption(objectInfo) : QString());
        QString record;
        if (isRecordCard())
            record = objectInfo.id ? GuiHelper().getShortText(recordCaption(), QString::number(objectInfo.id), 100)
                                   : QStringLiteral("Новая запись");
        title = record.isEmpty() ? tableCaption : tableCaption + QStringLiteral(": ") + record;
    }
    // The read-only suffix replaces the asterisk.
    if (readOnly)
        title += QStringLiteral(" (только просмотр)");
    else if (checker->haveChanged())
        title += QStringLiteral(" *");
    window->setWindowTitle(title);
}

bool BaseItemDialog::handleSaveKey(QKeyEvent *event)
{
    // Ctrl+S, or the platform's Save key, counts only when the card has a save button.
    const bool saveKey = (event->key() == Qt::Key_S && (event->modifiers() & Qt::ControlModifier))
        || event->matches(QKeySequence::Save);
    QAbstractButton *button = saveKey ? getTopFrameButton(ObjectWidgetNames::saveButton) : nullptr;
    if (!button)
        return false;
    // Clicking runs whatever the button runs now: the card's save, or a logic's in its place.
    // A held key repeats its press; the repeats save nothing.
    if (!event->isAutoRepeat())
        button->click();
    event->accept();
    return true;
}

// A GUI logic that filters the window's events was installed after the card, so it sees a key
// press first and may take Ctrl+S for itself.
bool BaseItemDialog::eventFilter(QObject *watched, QEvent *event)
{
    // A consumed Ctrl+S goes no further.
    if (watched == window && event->type() == QEvent::KeyPress && handleSaveKey(static_cast<QKeyEvent *>(event)))
        return true;
    // The question is asked only for a changed, writable card.
    if (watched == window && event->type() == QEvent::Close && checker->haveChanged() && !readOnly && systemUtils) {
        // Нет closes without saving; Да closes once the card is saved; Отмена (and Esc) leaves
        // the card open with what was typed.
        enum { Discard, Save, Cancel };
        const int answer = systemUtils->showQuestion(
            QStringLiteral("Запись изменена. Сохранить изменения перед закрытием?"),
            {QStringLiteral("Нет"), QStringLiteral("Да"), QStringLiteral("Отмена")});
        // Example: "Нет" closes; "Да" closes only when checkAndSave() succeeds; "Отмена", or a
        // failed save, ignores the close and keeps the card open.
        if (answer != Discard && (answer != Save || !checkAndSave())) {
            event->ignore();
            return true;
        }
    }
    // Part-table widgets were given this filter in buildFrames(), so focus entering one makes that
    // frame current.
    if (event->type() == QEvent::FocusIn) {
        for (PartTableFrame *frame : getPartTableFrames())
            if (frame->getFieldsWidget()->tableWidget() == watched)
                currentPartFrame = frame;
    }
    return ObjectWidget::eventFilter(watched, event);
}

#include "moc_baseitemdialog.cpp"
