/*
 * Embeds the query master's four tabs of trees (fields, joins, conditions, aliases) in a record
 * card. setObjectWidgets reads the record's stored query text and alias map and marks the text as
 * still encoded. showWidget refills the objects tree, and showQuery decodes the text once and lets
 * QueryTreesText fill the editing trees. Edits flow between the trees through the signals joined
 * in the constructor; buttons and combo-box picks update the main table and mark the record
 * changed. On save, prepareQuery rebuilds the text from the trees, and prepareDataForSave writes
 * it back encoded. While the trees are being filled, the showing flag keeps fill-time signals from
 * counting as user changes.
 */
#include "queryconstructorpanel.h"

#include <QComboBox>
#include <QDebug>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpacerItem>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidgetItem>
#include <QVBoxLayout>

#include "aliasestreewidget.h"
#include "changeschecker.h"
#include "joinstreewidget.h"
#include "metabaseconstants.h"
#include "objectdatahelper.h"
#include "objectdataunit.h"
#include "objecthelper.h"
#include "objectqobjectproperty.h"
#include "objectwidgetnames.h"
#include "querytext.h"
#include "querytreestext.h"
#include "queryunit.h"
#include "reportquerytext.h"
#include "selectedfieldstreewidget.h"
#include "systemutils.h"
#include "wherestreewidget.h"

namespace {

// Names of the record's fields that hold the query text and its alias map; both are read and
// written at value index 0.
const QString queryTextField = QStringLiteral("ТекстЗапроса");
const QString queryAliasesField = QStringLiteral("ПсевдонимыПолейЗапроса");
// The drag data of this panel's trees never mixes with the query master's.
const QString panelMimeType = QStringLiteral("mime_objects_of_queryconstructor");
// The object units the objects tree is filled from, when the program has not loaded them.
const QString objectUnitsFile = QStringLiteral("querymaster_objects");

// A styled, raised panel used to hold each group of tool buttons.
QFrame *raisedFrame(const QString &name, QWidget *parent)
{
    auto *f = new QFrame(parent);
    f->setObjectName(name);
    f->setFrameShape(QFrame::StyledPanel);
    f->setFrameShadow(QFrame::Raised);
    return f;
}

QToolButton *toolButton(const QString &name, const QString &text, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(text);
    return b;
}

// Word wrap lets the long column captions fit narrow tree columns.
QLabel *wrappedLabel(const QString &name, const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setWordWrap(true);
    return l;
}

// Applies the common look of the panel's trees. icons sets 24-pixel icons, rootDecorated shows the
// expand markers, and expands lets items open. headers names the columns from the left.
void setUpTree(QTreeWidget *tree, const QString &name, const QStringList &headers, bool icons, bool rootDecorated,
               bool expands)
{
    tree->setObjectName(name);
    tree->setAlternatingRowColors(true);
    tree->setAllColumnsShowFocus(true);
    if (icons)
        tree->setIconSize(QSize(24, 24));
    tree->setRootIsDecorated(rootDecorated);
    tree->setItemsExpandable(expands);
    // The trees keep their model in columns they do not show; only the header's are visible.
    if (tree->columnCount() < headers.size())
        tree->setColumnCount(headers.size());
    QTreeWidgetItem *header = tree->headerItem();
    // For example, the joins tree gets six captions, for columns 0 to 5.
    for (int i = 0; i < headers.size(); ++i)
        header->setText(i, headers.at(i));
}

} // namespace

// The widgets of the panel, set up on its frame.
class QueryConstructorPanelForm
{
public:
    QVBoxLayout *queryConstructorPanelLayout = nullptr;
    // Tabs are added in this order: fields at 0, joins at 1, conditions at 2, aliases at 3.
    QTabWidget *tabWidget = nullptr;
    QWidget *fieldsTab = nullptr;
    QGridLayout *fieldsTabLayout = nullptr;
    QLabel *objectsLabel = nullptr;
    QLabel *selectedObjectsLabel = nullptr;
    QLabel *selectedFieldsLabel = nullptr;
    ObjectsTreeWidget *objectsTreeWidget = nullptr;
    QFrame *objectsFrame = nullptr;
    QToolButton *addObjectToolButton = nullptr;
    QToolButton *removeObjectToolButton = nullptr;
    SelectedObjectsTreeWidget *selectedObjectsTreeWidget = nullptr;
    QFrame *fieldsFrame = nullptr;
    QToolButton *addFieldToolButton = nullptr;
    QToolButton *removeFieldToolButton = nullptr;
    SelectedFieldsTreeWidget *selectedFieldsTreeWidget = nullptr;
    QWidget *joinsTab = nullptr;
    QFrame *mainTableFrame = nullptr;
    QLabel *mainTableNameLabel = nullptr;
    // Each item's text is a selected object's full name, and its data is that object's alias.
    QComboBox *mainTableNameComboBox = nullptr;
    QFrame *joinsButtonsFrame = nullptr;
    QToolButton *addJoinToolButton = nullptr;
    QToolButton *deleteJoinToolButton = nullptr;
    JoinsTreeWidget *joinsTreeWidget = nullptr;
    QWidget *wheresTab = nullptr;
    QFrame *wheresButtonsFrame = nullptr;
    QToolButton *addWhereToolButton = nullptr;
    QToolButton *deleteWhereToolButton = nullptr;
    WheresTreeWidget *wheresTreeWidget = nullptr;
    QWidget *aliasesTab = nullptr;
    AliasesTreeWidget *aliasesTreeWidget = nullptr;

    // Builds every widget on the given frame, so the frame owns them and the form only points at
    // them.
    void setupUi(QFrame *frame)
    {
        if (frame->objectName().isEmpty())
            frame->setObjectName(QStringLiteral("QueryConstructorPanel"));
        frame->resize(864, 597);
        frame->setWindowTitle(QStringLiteral("Form"));
        queryConstructorPanelLayout = new QVBoxLayout(frame);
        queryConstructorPanelLayout->setObjectName(QStringLiteral("QueryConstructorPanelLayout"));
        queryConstructorPanelLayout->setSpacing(0);
        // Leaves a 9-pixel top gap and no other margins.
        queryConstructorPanelLayout->setContentsMargins(0, 9, 0, 0);
        // What the trees do not show of the stored text.
        queryConstructorPanelLayout->addWidget(QueryTreesText::newNoticeLabel(frame));
        tabWidget = new QTabWidget(frame);
        tabWidget->setObjectName(QStringLiteral("tabWidget"));
        queryConstructorPanelLayout->addWidget(tabWidget);

        // Fields.
        fieldsTab = new QWidget();
        fieldsTab->setObjectName(QStringLiteral("fieldsTab"));
        fieldsTabLayout = new QGridLayout(fieldsTab);
        fieldsTabLayout->setObjectName(QStringLiteral("fieldsTabLayout"));
        fieldsTabLayout->setHorizontalSpacing(0);
        objectsLabel = wrappedLabel(QStringLiteral("objectsLabel"), QStringLiteral("Объекты метабазы"), fieldsTab);
        selectedObjectsLabel = wrappedLabel(QStringLiteral("selectedObjectsLabel"),
                                            QStringLiteral("Выбранные объекты метабазы"), fieldsTab);
        selectedFieldsLabel = wrappedLabel(QStringLiteral("selectedFieldsLabel"),
                                           QStringLiteral("Выбранные поля объектов"), fieldsTab);
        // The captions sit in grid columns 0, 2 and 4 above their trees in row 2. Columns 1 and 3
        // hold the arrow-button frames between the trees.
        fieldsTabLayout->addWidget(objectsLabel, 0, 0);
        fieldsTabLayout->addWidget(selectedObjectsLabel, 0, 2);
        fieldsTabLayout->addWidget(selectedFieldsLabel, 0, 4);

        objectsTreeWidget = new ObjectsTreeWidget(fieldsTab);
        setUpTree(objectsTreeWidget, QStringLiteral("objectsTreeWidget"), {QStringLiteral("Наименование")}, true,
                  true, true);
        fieldsTabLayout->addWidget(objectsTreeWidget, 2, 0);

        objectsFrame = raisedFrame(QStringLiteral("objectsFrame"), fieldsTab);
        auto *objectsFrameLayout = new QVBoxLayout(objectsFrame);
        objectsFrameLayout->setObjectName(QStringLiteral("objectsFrameLayout"));
        // The arrows move a selection one tree to the right ("->") or take it back ("<-").
        addObjectToolButton = toolButton(QStringLiteral("addObjectToolButton"), QStringLiteral("->"), objectsFrame);
        removeObjectToolButton = toolButton(QStringLiteral("removeObjectToolButton"), QStringLiteral("<-"), objectsFrame);
        objectsFrameLayout->addWidget(addObjectToolButton);
        objectsFrameLayout->addWidget(removeObjectToolButton);
        // The expanding spacer keeps the buttons at the top of their column.
        objectsFrameLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
        fieldsTabLayout->addWidget(objectsFrame, 2, 1);

        selectedObjectsTreeWidget = new SelectedObjectsTreeWidget(fieldsTab);
        setUpTree(selectedObjectsTreeWidget, QStringLiteral("selectedObjectsTreeWidget"), {QStringLiteral("Наименование")},
                  true, true, true);
        fieldsTabLayout->addWidget(selectedObjectsTreeWidget, 2, 2);

        fieldsFrame = raisedFrame(QStringLiteral("fieldsFrame"), fieldsTab);
        auto *fieldsFrameLayout = new QVBoxLayout(fieldsFrame);
        fieldsFrameLayout->setObjectName(QStringLiteral("fieldsFrameLayout"));
        addFieldToolButton = toolButton(QStringLiteral("addFieldToolButton"), QStringLiteral("->"), fieldsFrame);
        removeFieldToolButton = toolButton(QStringLiteral("removeFieldToolButton"), QStringLiteral("<-"), fieldsFrame);
        fieldsFrameLayout->addWidget(addFieldToolButton);
        fieldsFrameLayout->addWidget(removeFieldToolButton);
        fieldsFrameLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
        fieldsTabLayout->addWidget(fieldsFrame, 2, 3);

        selectedFieldsTreeWidget = new SelectedFieldsTreeWidget(fieldsTab);
        setUpTree(selectedFieldsTreeWidget, QStringLiteral("selectedFieldsTreeWidget"),
                  {QStringLiteral("Наименование"), QStringLiteral("Псевдоним")}, true, false, false);
        // Extended selection lets several fields be removed with one click.
        selectedFieldsTreeWidget->setSelectionMode(QAbstractItemView::ExtendedSelection);
        fieldsTabLayout->addWidget(selectedFieldsTreeWidget, 2, 4);
        tabWidget->addTab(fieldsTab, QStringLiteral("Выбор полей"));

        // Joins.
        joinsTab = new QWidget();
        joinsTab->setObjectName(QStringLiteral("joinsTab"));
        auto *joinsTabLayout = new QGridLayout(joinsTab);
        joinsTabLayout->setObjectName(QStringLiteral("joinsTabLayout"));
        joinsTabLayout->setSpacing(0);
        mainTableFrame = raisedFrame(QStringLiteral("mainTableFrame"), joinsTab);
        auto *mainTableFrameLayout = new QHBoxLayout(mainTableFrame);
        mainTableFrameLayout->setObjectName(QStringLiteral("mainTableFrameLayout"));
        mainTableNameLabel = new QLabel(QStringLiteral("Основной объект запроса:"), mainTableFrame);
        mainTableNameLabel->setObjectName(QStringLiteral("mainTableNameLabel"));
        mainTableNameComboBox = new QComboBox(mainTableFrame);
        mainTableNameComboBox->setObjectName(QStringLiteral("mainTableNameComboBox"));
        mainTableNameComboBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        mainTableFrameLayout->addWidget(mainTableNameLabel);
        // Stretch factor 1 gives the combo box the width the label does not need.
        mainTableFrameLayout->addWidget(mainTableNameComboBox, 1);
        joinsTabLayout->addWidget(mainTableFrame, 0, 0);
        joinsButtonsFrame = raisedFrame(QStringLiteral("joinsButtonsFrame"), joinsTab);
        auto *joinsButtonsFrameLayout = new QHBoxLayout(joinsButtonsFrame);
        joinsButtonsFrameLayout->setObjectName(QStringLiteral("joinsButtonsFrameLayout"));
        addJoinToolButton = toolButton(QStringLiteral("addJoinToolButton"), QStringLiteral("+"), joinsButtonsFrame);
        deleteJoinToolButton = toolButton(QStringLiteral("deleteJoinToolButton"), QStringLiteral("-"), joinsButtonsFrame);
        joinsButtonsFrameLayout->addWidget(addJoinToolButton);
        joinsButtonsFrameLayout->addWidget(deleteJoinToolButton);
        // The spacer keeps the plus and minus buttons at the left edge.
        joinsButtonsFrameLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        joinsTabLayout->addWidget(joinsButtonsFrame, 1, 0);
        joinsTreeWidget = new JoinsTreeWidget(joinsTab);
        setUpTree(joinsTreeWidget, QStringLiteral("joinsTreeWidget"),
                  {QStringLiteral("Тип связи"), QStringLiteral("Основной объект"), QStringLiteral("Поле основного объекта"),
                   QStringLiteral("Условие"), QStringLiteral("Связанный объект"), QStringLiteral("Поле связанного объекта")},
                  true, false, true);
        joinsTabLayout->addWidget(joinsTreeWidget, 2, 0);
        tabWidget->addTab(joinsTab, QStringLiteral("Связи"));

        // Conditions.
        wheresTab = new QWidget();
        wheresTab->setObjectName(QStringLiteral("wheresTab"));
        auto *wheresTabLayout = new QVBoxLayout(wheresTab);
        wheresTabLayout->setObjectName(QStringLiteral("wheresTabLayout"));
        wheresButtonsFrame = raisedFrame(QStringLiteral("wheresButtonsFrame"), wheresTab);
        auto *wheresButtonsFrameLayout = new QHBoxLayout(wheresButtonsFrame);
        wheresButtonsFrameLayout->setObjectName(QStringLiteral("wheresButtonsFrameLayout"));
        addWhereToolButton = toolButton(QStringLiteral("addWhereToolButton"), QStringLiteral("+"), wheresButtonsFrame);
        deleteWhereToolButton = toolButton(QStringLiteral("deleteWhereToolButton"), QStringLiteral("-"), wheresButtonsFrame);
        wheresButtonsFrameLayout->addWidget(addWhereToolButton);
        wheresButtonsFrameLayout->addWidget(deleteWhereToolButton);
        wheresButtonsFrameLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        wheresTabLayout->addWidget(wheresButtonsFrame);
        wheresTreeWidget = new WheresTreeWidget(wheresTab);
        setUpTree(wheresTreeWidget, QStringLiteral("wheresTreeWidget"),
                  {QStringLiteral("Объект"), QStringLiteral("Поле объекта"), QStringLiteral("Условие"),
                   QStringLiteral("Значение поля")},
                  false, false, true);
        wheresTabLayout->addWidget(wheresTreeWidget);
        tabWidget->addTab(wheresTab, QStringLiteral("Условия отбора"));

        // Shown aliases and the order of the fields.
        aliasesTab = new QWidget();
        aliasesTab->setObjectName(QStringLiteral("aliasesTab"));
        auto *aliasesTabLayout = new QVBoxLayout(aliasesTab);
        aliasesTabLayout->setObjectName(QStringLiteral("aliasesTabLayout"));
        aliasesTreeWidget = new AliasesTreeWidget(aliasesTab);
        setUpTree(aliasesTreeWidget, QStringLiteral("aliasesTreeWidget"),
                  {QStringLiteral("Наименование"), QStringLiteral("Псевдоним")}, false, false, false);
        aliasesTreeWidget->setSelectionMode(QAbstractItemView::ExtendedSelection);
        aliasesTabLayout->addWidget(aliasesTreeWidget);
        tabWidget->addTab(aliasesTab, QStringLiteral("Выбор псеводонимов и порядка следования полей"));

        // The panel always opens on the fields tab.
        tabWidget->setCurrentIndex(0);
    }

    // Bundles the editing trees and the main table's name and alias for QueryTreesText. The
    // objects tree is left out because it is only the source list. showQuery reads the main name
    // and alias back from the set after filling.
    QueryTreeSet treeSet(const QString &mainName, const QString &mainAlias) const
    {
        return QueryTreeSet{selectedObjectsTreeWidget, selectedFieldsTreeWidget, joinsTreeWidget, wheresTreeWidget,
                            aliasesTreeWidget, mainName, mainAlias};
    }
};

QueryConstructorPanel::QueryConstructorPanel(const ObjectHelper::ObjectInfo &object,
                                             const ObjectHelper::ObjectInfo &parentObject, const QString &type,
                                             const QString &name, const QList<ObjectProperty *> &props,
                                             QWidget *parent)
    : ObjectWidget(object, parentObject, type, name, props, parent)
{
    // Set before any tree exists, so every drag this panel starts carries the panel's own MIME
    // type.
    ObjectDrag::setMimeType(panelMimeType);
    form = new QueryConstructorPanelForm;
    // The widgets live on a separate frame under the card's parent, not on the panel object.
    // getWidget returns this frame.
    frame = new QFrame(parent);
    form->setupUi(frame);
    // Room for the trees in a card that lays its parts out at their preferred heights.
    frame->setMinimumHeight(320);
    setWidget(frame, false);

    // Re-runs the property lookup on the properties the base constructor stored, so the change
    // checker is found before any signal is joined.
    setProperties(properties);

    QueryConstructorPanelForm *f = form;
    // Field edits feed the selected-objects, joins and aliases trees, keeping all three in step
    // with the chosen fields.
    connect(f->selectedFieldsTreeWidget, &SelectedFieldsTreeWidget::fieldAdded, f->selectedObjectsTreeWidget,
            &SelectedObjectsTreeWidget::onFieldAdded);
    connect(f->selectedFieldsTreeWidget, &SelectedFieldsTreeWidget::addJoin, f->joinsTreeWidget,
            &JoinsTreeWidget::onAddJoin);
    connect(f->selectedFieldsTreeWidget, &SelectedFieldsTreeWidget::fieldsChanged, f->aliasesTreeWidget,
            &AliasesTreeWidget::onFieldsChanged);
    // Objects dropped or added pass left to right: objects tree, then selected objects, then
    // selected fields.
    connect(f->objectsTreeWidget, &ObjectsTreeWidget::addObjectsFromData, f->selectedObjectsTreeWidget,
            &SelectedObjectsTreeWidget::onAddObjectsFromData);
    connect(f->selectedObjectsTreeWidget, &SelectedObjectsTreeWidget::addObjectsFromData, f->selectedFieldsTreeWidget,
            &SelectedFieldsTreeWidget::onAddObjectsFromData);
    // One change of the selected objects refreshes the main-table combo box, the joins tree and
    // the conditions tree.
    connect(f->selectedObjectsTreeWidget, &SelectedObjectsTreeWidget::selectedObjectsChanged, this,
            &QueryConstructorPanel::onSelectedObjectsChanged);
    connect(f->selectedObjectsTreeWidget, &SelectedObjectsTreeWidget::selectedObjectsChanged, f->joinsTreeWidget,
            &JoinsTreeWidget::onSelectedObjectsChanged);
    connect(f->selectedObjectsTreeWidget, &SelectedObjectsTreeWidget::selectedObjectsChanged, f->wheresTreeWidget,
            &WheresTreeWidget::onSelectedObjectsChanged);

    // The form lives on the frame, not on the panel, so its slots are joined here by hand.
    connect(f->mainTableNameComboBox, QOverload<int>::of(&QComboBox::activated), this,
            &QueryConstructorPanel::on_mainTableNameComboBox_activated);
    // Fires on programmatic index changes too; the slot uses it only while no main table is
    // chosen.
    connect(f->mainTableNameComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &QueryConstructorPanel::on_mainTableNameComboBox_currentIndexChanged);
    connect(f->addObjectToolButton, &QToolButton::clicked, this, &QueryConstructorPanel::on_addObjectToolButton_clicked);
    connect(f->removeObjectToolButton, &QToolButton::clicked, this,
            &QueryConstructorPanel::on_removeObjectToolButton_clicked);
    connect(f->addFieldToolButton, &QToolButton::clicked, this, &QueryConstructorPanel::on_addFieldToolButton_clicked);
    connect(f->removeFieldToolButton, &QToolButton::clicked, this,
            &QueryConstructorPanel::on_removeFieldToolButton_clicked);
    connect(f->addJoinToolButton, &QToolButton::clicked, this, &QueryConstructorPanel::on_addJoinToolButton_clicked);
    connect(f->deleteJoinToolButton, &QToolButton::clicked, this,
            &QueryConstructorPanel::on_deleteJoinToolButton_clicked);
    connect(f->addWhereToolButton, &QToolButton::clicked, this, &QueryConstructorPanel::on_addWhereToolButton_clicked);
    connect(f->deleteWhereToolButton, &QToolButton::clicked, this,
            &QueryConstructorPanel::on_deleteWhereToolButton_clicked);
}

// Only the form is deleted here. The frame, which owns the widgets, goes through deleteWidget or
// with its parent.
QueryConstructorPanel::~QueryConstructorPanel()
{
    delete form;
}

// The base call comes first; the lookup then searches the properties it leaves in place.
void QueryConstructorPanel::setProperties(const QList<ObjectProperty *> &props)
{
    ObjectWidget::setProperties(props);
    if (!objectHelper)
        return;
    // A missing property, holder or checker leaves changesChecker unset, and markChanged then does
    // nothing.
    if (ObjectProperty *p = objectHelper->findProperty(properties, ObjectWidgetNames::changesChecker))
        if (auto *holder = qobject_cast<ObjectQObjectProperty *>(p))
            changesChecker = qobject_cast<ChangesChecker *>(holder->getObject());
}

// Returns a freshly obtained content unit of this record, or null without a data helper. Every
// caller releases it with deleteObjectDataUnit.
ObjectDataUnit *QueryConstructorPanel::recordUnit() const
{
    if (!objectDataHelper)
        return nullptr;
    return objectDataHelper->getContentDataUnit(objectInfo, parentObjectInfo, ObjectHelper::ObjectInfo(QString(), 0));
}

void QueryConstructorPanel::setObjectWidgets(const QList<ObjectWidget *> &widgets)
{
    ObjectWidget::setObjectWidgets(widgets);
    ObjectDataUnit *unit = recordUnit();
    if (!unit)
        return;
    // The text is kept in its stored form here; queryStrStored tells showQuery to decode it once.
    queryStr = unit->getObjectFieldValue(queryTextField, 0).toString();
    queryShowAliases = QueryUnit::decodeQueryShowAliases(unit->getObjectFieldValue(queryAliasesField, 0).toString());
    queryStrStored = true;
    objectDataHelper->deleteObjectDataUnit(unit);
}

void QueryConstructorPanel::setParentWidget(QWidget *parent)
{
    ObjectWidget::setParentWidget(parent);
    // The frame is not a child of the panel, so it must follow the panel's parent explicitly.
    if (frame)
        frame->setParent(parent);
}

QWidget *QueryConstructorPanel::getWidget()
{
    return frame;
}

// Can run repeatedly; each run rebuilds every tree from the panel's own state.
void QueryConstructorPanel::showWidget()
{
    if (!frame)
        return;
    // A repeated show reads the query again into empty trees, so nothing comes twice.
    form->objectsTreeWidget->clear();
    form->selectedObjectsTreeWidget->clear();
    form->selectedFieldsTreeWidget->clear();
    form->joinsTreeWidget->clear();
    form->wheresTreeWidget->clear();
    // Object units are loaded from the file only when the root unit is absent. A failed load
    // leaves the objects tree empty and is logged only when logLevel is above 0.
    if (objectHelper && !objectHelper->findObjectUnit(MetabaseConstants::root).isValid()
        && !objectHelper->loadObjectUnitsFromFile(objectUnitsFile) && logLevel > 0)
        qWarning().noquote() << logLinePrefix(1) << "QueryConstructorPanel: no object units; the objects tree stays empty";
    // A null root means there was nothing to fill, so nothing is expanded.
    if (QTreeWidgetItem *root = form->objectsTreeWidget->fillObjects(MetabaseConstants::root, 0, nullptr))
        root->setExpanded(true);
    showQuery();
}

void QueryConstructorPanel::initWidget()
{
}

void QueryConstructorPanel::deleteWidget()
{
    // After deletion the QPointer reads null, so the methods that check frame return early.
    if (frame)
        frame->deleteLater();
}

void QueryConstructorPanel::showQuery()
{
    if (!frame)
        return;
    // Decoding happens at most once: a second show would otherwise decode text that is already
    // plain.
    if (queryStrStored) {
        queryStr = ReportQueryText::decode(queryStr.toUtf8());
        queryStrStored = false;
    }
    // A report query's text: "#Объект.Код" stands for the record the report is printed for.
    // The objects the text names are announced as the trees fill: that is no change of the record.
    QueryTreeSet set = form->treeSet(mainTableName, mainTableAlias);
    // The flag spans the whole fill, so the selectedObjectsChanged signals emitted while the trees
    // fill do not mark the record changed.
    showing = true;
    // shown records what of the text the trees could not show, and whether the text must be kept
    // whole.
    shown = QueryTreesText::showText(set, queryStr, queryShowAliases, true);
    showing = false;
    mainTableAlias = set.mainTableAlias;
    mainTableName = set.mainTableName;
    // The combo box is set to an exact, case-sensitive match of the main table; no match gives
    // index -1, an empty selection.
    form->mainTableNameComboBox->setCurrentIndex(
        form->mainTableNameComboBox->findText(mainTableName, Qt::MatchExactly | Qt::MatchCaseSensitive));
    showNotice();
}

void QueryConstructorPanel::showNotice()
{
    QueryTreesText::showNotice(frame, form->treeSet(mainTableName, mainTableAlias), shown);
}

// Returns false with an empty buildError when there is nothing to write. That happens with no
// frame, with a text kept whole, or with no selected fields. Example: a stored text the trees
// cannot show stays byte for byte as stored.
bool QueryConstructorPanel::prepareQuery()
{
    buildError.clear();
    // A text the trees cannot show is left as it is stored.
    if (!frame || shown.keptWhole() || form->selectedFieldsTreeWidget->topLevelItemCount() == 0)
        return false;
    const QueryText::Built built = QueryTreesText::buildText(form->treeSet(mainTableName, mainTableAlias), shown);
    if (!built.ok) {
        // A name or value that would change the shape of the text is never written.
        buildError = built.error;
        return false;
    }
    // After a successful build, queryStr holds plain text, so it must not be decoded again.
    queryShowAliases = built.showAliases;
    queryStr = built.text;
    queryStrStored = false;
    return true;
}

// The base's check runs first, and its failure stops the save.
bool QueryConstructorPanel::prepareDataForSave()
{
    if (!ObjectWidget::prepareDataForSave())
        return false;
    if (!prepareQuery()) {
        // With nothing built and no error, the save goes on and both query fields are left as they
        // are.
        if (buildError.isEmpty())
            return true;
        // Saving the record without the query the user composed would lose it unseen.
        systemUtils->showErrorMessage(QStringLiteral("Текст запроса не составлен, запись не сохранена."),
                                      QStringLiteral("Исправьте имена и значения запроса и запишите снова."),
                                      buildError, QStringLiteral("Конструктор запроса"));
        return false;
    }
    ObjectDataUnit *unit = recordUnit();
    if (!unit)
        return true;
    // Both fields are written at index 0, the text encoded back into its stored form.
    unit->setObjectFieldValue(queryTextField, ReportQueryText::encode(queryStr), 0, false);
    unit->setObjectFieldValue(queryAliasesField, QueryUnit::encodeQueryShowAliases(queryShowAliases), 0, false);
    objectDataHelper->deleteObjectDataUnit(unit);
    return true;
}

// Only user actions call this; changes made while filling the trees do not.
void QueryConstructorPanel::markChanged()
{
    if (changesChecker)
        changesChecker->setChanged(true);
}

// Rebuilds the main-table choices from the new selection and keeps the current main table if it is
// still among them. Clearing emits currentIndexChanged(-1), which is ignored. Adding the first
// item makes it current. So with no main table yet and objects A and B, A becomes the main table
// with its alias.
void QueryConstructorPanel::onSelectedObjectsChanged(QList<SelectedObject> _selectedObjects)
{
    selectedObjects = _selectedObjects;
    QComboBox *box = form->mainTableNameComboBox;
    box->clear();
    for (const SelectedObject &object : qAsConst(selectedObjects))
        box->addItem(object.fullName, object.objectAlias);
    box->setCurrentIndex(box->findText(mainTableName, Qt::MatchExactly | Qt::MatchCaseSensitive));
    // Fill-time changes are not user changes, so they do not mark the record.
    if (!showing)
        markChanged();
}

// Copies both the name and the alias from the picked item; an index below zero, meaning no item,
// is ignored.
void QueryConstructorPanel::on_mainTableNameComboBox_activated(int index)
{
    if (index < 0)
        return;
    mainTableName = form->mainTableNameComboBox->itemText(index);
    mainTableAlias = form->mainTableNameComboBox->itemData(index).toString();
}

// Only picks a main table when none is chosen yet, so later programmatic index changes never
// replace the user's choice.
void QueryConstructorPanel::on_mainTableNameComboBox_currentIndexChanged(int index)
{
    if (mainTableName.isEmpty())
        on_mainTableNameComboBox_activated(index);
}

// The object and field buttons only delegate to the trees; any change mark comes through the
// signals the trees emit.
void QueryConstructorPanel::on_addObjectToolButton_clicked()
{
    form->objectsTreeWidget->onAddSelectedObjects();
}

void QueryConstructorPanel::on_removeObjectToolButton_clicked()
{
    form->selectedObjectsTreeWidget->onDeleteSelectedObjects();
}

void QueryConstructorPanel::on_addFieldToolButton_clicked()
{
    form->selectedObjectsTreeWidget->onAddSelectedObjects();
}

void QueryConstructorPanel::on_removeFieldToolButton_clicked()
{
    form->selectedFieldsTreeWidget->onDeleteSelectedFields();
}

void QueryConstructorPanel::on_addJoinToolButton_clicked()
{
    // Adds a blank LEFT JOIN row with "=" for the user to fill in. The row is added directly and
    // emits nothing, so the change is marked here.
    form->joinsTreeWidget->addJoin(QStringLiteral("LEFT JOIN"), QString(), QString(), QStringLiteral("="), QString(),
                                   QString());
    markChanged();
}

void QueryConstructorPanel::on_deleteJoinToolButton_clicked()
{
    // With no current row nothing is deleted and the record is not marked. Deleting a
    // QTreeWidgetItem also removes it from its tree.
    if (QTreeWidgetItem *row = form->joinsTreeWidget->currentItem()) {
        delete row;
        markChanged();
    }
}

void QueryConstructorPanel::on_addWhereToolButton_clicked()
{
    // A blank condition row with "="; like a new join, it is marked changed here directly.
    form->wheresTreeWidget->addWhere(QString(), QString(), QStringLiteral("="), QString());
    markChanged();
}

void QueryConstructorPanel::on_deleteWhereToolButton_clicked()
{
    if (QTreeWidgetItem *row = form->wheresTreeWidget->currentItem()) {
        delete row;
        markChanged();
    }
}

#include "moc_queryconstructorpanel.cpp"
