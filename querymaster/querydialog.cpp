/*
 * Edits one saved query through trees: chosen objects, their fields, joins, selection conditions
 * and shown aliases. openDialog makes one dialog per query id and registers it with guiHelper.
 * refreshData fills the trees from the QueryUnit through QueryTreesText::showText, and the result
 * kept in shown lets buildText later turn the trees back into query text. Both save() and the
 * preview first run prepareQuery, which writes the name, text and aliases into the unit. save()
 * then stores the unit and, when the stored state differs from what was built, shows it again;
 * edits in any tree mark the checker changed.
 */
#include "querydialog.h"

#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QMimeData>
#include <QScrollArea>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "aliasestreewidget.h"
#include "changeschecker.h"
#include "guihelper.h"
#include "joinstreewidget.h"
#include "metabaseconstants.h"
#include "objectdatahelper.h"
#include "objecthelper.h"
#include "queryframe.h"
#include "queryparser.h"
#include "querytext.h"
#include "querytreestext.h"
#include "queryunit.h"
#include "queryunitconstants.h"
#include "selectedfieldstreewidget.h"
#include "systemutils.h"
#include "wherestreewidget.h"

// Widgets built by setupForm; all are owned through their Qt parents, and the struct only names
// them.
struct QueryDialog::Form {
    QVBoxLayout *mainLayout;
    QFrame *topFrame;
    QHBoxLayout *topFrameLayout;
    QToolButton *saveButton;
    QToolButton *execQueryToolButton;
    QScrollArea *mainArea;
    QWidget *mainAreaContents;
    QVBoxLayout *mainAreaContentsLayout;
    QLabel *captionLabel1;
    QFrame *mainFrame;
    QGridLayout *mainFrameLayout;
    QFrame *queryFrame;
    QVBoxLayout *queryFrameLayout;
    QLabel *queryNameLabel;
    QLineEdit *queryNameLineEdit;
    QTabWidget *tabWidget;
    ObjectsTreeWidget *objectsTreeWidget;
    SelectedObjectsTreeWidget *selectedObjectsTreeWidget;
    SelectedFieldsTreeWidget *selectedFieldsTreeWidget;
    QComboBox *mainTableNameComboBox;
    JoinsTreeWidget *joinsTreeWidget;
    WheresTreeWidget *wheresTreeWidget;
    AliasesTreeWidget *aliasesTreeWidget;
};

namespace {

template <typename T>
T *named(T *widget, const char *name)
{
    // Object names matter here: connectSlotsByName finds the on_..._clicked and combo-box slots by
    // them.
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QToolButton *toolButton(QWidget *parent, const char *name, const QString &text)
{
    auto *button = named(new QToolButton(parent), name);
    button->setText(text);
    return button;
}

// A frame holding two tool buttons, stacked or side by side.
QFrame *buttonsFrame(QWidget *parent, const char *name, QToolButton *&first, const char *firstName,
                     const QString &firstText, QToolButton *&second, const char *secondName, const QString &secondText,
                     bool vertical)
{
    auto *frame = named(new QFrame(parent), name);
    QBoxLayout *layout = vertical ? static_cast<QBoxLayout *>(new QVBoxLayout(frame))
                                  : static_cast<QBoxLayout *>(new QHBoxLayout(frame));
    layout->setContentsMargins(2, 2, 2, 2);
    // The two buttons are handed back to the caller through the reference parameters.
    first = toolButton(frame, firstName, firstText);
    second = toolButton(frame, secondName, secondText);
    // Stacked buttons get stretch on both sides and sit centered; side-by-side buttons get it only
    // after them, so they stay at the left.
    if (vertical)
        layout->addStretch();
    layout->addWidget(first);
    layout->addWidget(second);
    layout->addStretch();
    return frame;
}

void styleTree(QTreeWidget *tree)
{
    tree->setAlternatingRowColors(true);
    tree->setIconSize(QSize(24, 24));
}

} // namespace

QueryDialog *QueryDialog::openDialog(int id)
{
    // A dialog already open for this query id wins: the call returns nullptr and opens no second
    // one.
    if (guiHelper
        && qobject_cast<QueryDialog *>(guiHelper->findTaskDialog(DBSerial(qint64(id)), 0, QueryUnitConstants::queryPurpose)))
        return nullptr;
    auto *dialog = new QueryDialog(id);
    if (guiHelper)
        guiHelper->addTaskDialog(dialog, QueryUnitConstants::queryPurpose);
    if (guiHelper && objectHelper)
        guiHelper->setTextToLineEdit(
            dialog->ui->queryNameLineEdit,
            objectHelper->fillObjectCaption(ObjectHelper::ObjectInfo(QueryUnitConstants::queryObject, quint64(qint64(id)))));
    // Only a new query, id 0, starts in the save state.
    dialog->setSaveState(id == 0);
    dialog->refreshAndShow();
    // The title is built after the refresh, so it shows the name the line edit then holds.
    dialog->refreshTitle();
    return dialog;
}

QueryDialog::QueryDialog(int id, QWidget *parent)
    : DataInputDialog(QueryUnitConstants::queryPurpose, false, parent), ui(new Form)
{
    // setupForm must run first, because it sets every ui pointer used below.
    setupForm();
    setParams(ui->saveButton);
    queryId = quint64(qint64(id));
    if (guiHelper) {
        guiHelper->initFrame(ui->mainFrame, nullptr, ui->mainFrameLayout, nullptr, false);
        guiHelper->initTopFrame(ui->topFrame, ui->topFrameLayout);
        guiHelper->initCaptionLabel(ui->captionLabel1);
        guiHelper->initMainArea(ui->mainArea, ui->mainAreaContents);
    }
    checker->addLineEdit(ui->queryNameLineEdit, QStringLiteral("s_meta.t_query"), QStringLiteral("name_full"));
    if (readOnly)
        ui->queryNameLineEdit->setReadOnly(true);
    // The unit belongs to the dialog and is deleted in its destructor, after any open previews are
    // gone.
    queryUnit = new QueryUnit();

    // The trees are wired to one another through a snapshot whose main table name and alias are
    // still empty at this point.
    QueryTreesText::connectTrees(treeSet());
    connect(ui->objectsTreeWidget, &ObjectsTreeWidget::addObjectsFromData, ui->selectedObjectsTreeWidget,
            &SelectedObjectsTreeWidget::onAddObjectsFromData);
    connect(ui->selectedObjectsTreeWidget, &SelectedObjectsTreeWidget::selectedObjectsChanged, this,
            &QueryDialog::onSelectedObjectsChanged);
    // Edits of the objects, fields, aliases and the main object count as changes too, so that
    // they can be saved and are not dropped silently on closing (the refresh does not count).
    auto markChanged = [this]() { checker->setChanged(true); };
    // The lambda has this as its context, so these connections end with the dialog.
    connect(ui->selectedObjectsTreeWidget, &SelectedObjectsTreeWidget::selectedObjectsChanged, this, markChanged);
    connect(ui->selectedFieldsTreeWidget, &SelectedFieldsTreeWidget::fieldsChanged, this, markChanged);
    connect(ui->aliasesTreeWidget, &QTreeWidget::itemChanged, this, markChanged);
    connect(ui->joinsTreeWidget, &QTreeWidget::itemChanged, this, markChanged);
    connect(ui->wheresTreeWidget, &QTreeWidget::itemChanged, this, markChanged);
    // Only a choice by the user (activated) counts as a change; a programmatic change of the
    // current index does not.
    connect(ui->mainTableNameComboBox, QOverload<int>::of(&QComboBox::activated), this, markChanged);
}

QueryDialog::~QueryDialog()
{
    // Open previews show the unit: they go first. The trees go silently: nothing of this dialog
    // answers them any more.
    qDeleteAll(findChildren<QueryFrame *>());
    for (QTreeWidget *tree : findChildren<QTreeWidget *>())
        tree->disconnect(this);
    // The frame is freed while ui still names it; ui itself is deleted last.
    if (guiHelper)
        guiHelper->freeFrame(ui->mainFrame);
    delete queryUnit;
    delete ui;
}

void QueryDialog::setupForm()
{
    setObjectName(QStringLiteral("QueryDialog"));
    resize(986, 638);
    setWindowTitle(QStringLiteral("Dialog"));
    ui->mainLayout = named(new QVBoxLayout(this), "mainLayout");
    ui->mainLayout->setSpacing(0);
    ui->mainLayout->setContentsMargins(0, 0, 0, 0);

    ui->topFrame = named(new QFrame(this), "topFrame");
    ui->topFrameLayout = named(new QHBoxLayout(ui->topFrame), "topFrameLayout");
    // Only the top and bottom margins shrink to 3; left and right keep the layout's default.
    ui->topFrameLayout->setContentsMargins(ui->topFrameLayout->contentsMargins().left(), 3,
                                           ui->topFrameLayout->contentsMargins().right(), 3);
    ui->saveButton = toolButton(ui->topFrame, "saveButton", QStringLiteral("Сохранить"));
    QIcon saveIcon;
    saveIcon.addFile(QStringLiteral(":/icons/icons/save.png"), QSize(), QIcon::Normal);
    saveIcon.addFile(QStringLiteral(":/icons/icons/save_off.png"), QSize(), QIcon::Disabled);
    ui->saveButton->setIcon(saveIcon);
    ui->saveButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    ui->saveButton->setAutoRaise(true);
    ui->execQueryToolButton = toolButton(ui->topFrame, "execQueryToolButton", QStringLiteral("Предварительный просмотр"));
    ui->execQueryToolButton->setIcon(QIcon(QStringLiteral(":/icons/icons/auto.png")));
    ui->execQueryToolButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    ui->execQueryToolButton->setAutoRaise(true);
    ui->topFrameLayout->addWidget(ui->saveButton);
    ui->topFrameLayout->addWidget(ui->execQueryToolButton);
    ui->topFrameLayout->addStretch();
    ui->mainLayout->addWidget(ui->topFrame);

    ui->mainArea = named(new QScrollArea(this), "mainArea");
    ui->mainArea->setWidgetResizable(true);
    // Created without a parent; setWidget below takes it into the scroll area.
    ui->mainAreaContents = named(new QWidget(), "mainAreaContents");
    ui->mainAreaContentsLayout = named(new QVBoxLayout(ui->mainAreaContents), "mainAreaContentsLayout");
    ui->captionLabel1 = named(new QLabel(QStringLiteral("Описание"), ui->mainAreaContents), "captionLabel1");
    ui->mainAreaContentsLayout->addWidget(ui->captionLabel1);
    ui->mainFrame = named(new QFrame(ui->mainAreaContents), "mainFrame");
    ui->mainFrameLayout = named(new QGridLayout(ui->mainFrame), "mainFrameLayout");
    ui->mainFrameLayout->setContentsMargins(0, 0, 0, 0);
    ui->mainAreaContentsLayout->addWidget(ui->mainFrame);
    ui->mainArea->setWidget(ui->mainAreaContents);
    ui->mainLayout->addWidget(ui->mainArea);

    ui->queryFrame = named(new QFrame(ui->mainFrame), "queryFrame");
    ui->queryFrameLayout = named(new QVBoxLayout(ui->queryFrame), "queryFrameLayout");
    ui->queryNameLabel = named(new QLabel(QStringLiteral("Наименование запроса:"), ui->queryFrame), "queryNameLabel");
    ui->queryNameLineEdit = named(new QLineEdit(ui->queryFrame), "queryNameLineEdit");
    ui->queryFrameLayout->addWidget(ui->queryNameLabel);
    ui->queryFrameLayout->addWidget(ui->queryNameLineEdit);
    // What the trees do not show of a stored text.
    ui->queryFrameLayout->addWidget(QueryTreesText::newNoticeLabel(ui->queryFrame));
    // The name and the notice span both grid columns in row 1, and the tabs fill row 2.
    ui->mainFrameLayout->addWidget(ui->queryFrame, 1, 0, 1, 2);

    ui->tabWidget = named(new QTabWidget(ui->mainFrame), "tabWidget");
    ui->mainFrameLayout->addWidget(ui->tabWidget, 2, 0, 1, 2);

    // Fields: the metabase's objects, the chosen objects and the chosen fields.
    auto *fieldsTab = named(new QWidget(), "fieldsTab");
    // Grid columns alternate trees and button frames: 0 metabase objects, 1 add or remove an
    // object, 2 chosen objects, 3 add or remove a field, 4 chosen fields; row 0 holds the labels
    // and row 2 the trees.
    auto *fieldsTabLayout = named(new QGridLayout(fieldsTab), "fieldsTabLayout");
    fieldsTabLayout->setHorizontalSpacing(0);
    fieldsTabLayout->addWidget(named(new QLabel(QStringLiteral("Объекты метабазы"), fieldsTab), "objectsLabel"), 0, 0);
    fieldsTabLayout->addWidget(
        named(new QLabel(QStringLiteral("Выбранные объекты метабазы"), fieldsTab), "selectedObjectsLabel"), 0, 2);
    fieldsTabLayout->addWidget(
        named(new QLabel(QStringLiteral("Выбранные поля объектов"), fieldsTab), "selectedFieldsLabel"), 0, 4);
    ui->objectsTreeWidget = named(new ObjectsTreeWidget(fieldsTab), "objectsTreeWidget");
    ui->objectsTreeWidget->setHeaderLabels({QStringLiteral("Наименование")});
    // These pointers are only filled in by buttonsFrame; clicks reach the slots by object name,
    // not through these variables.
    QToolButton *addObject = nullptr;
    QToolButton *removeObject = nullptr;
    QToolButton *addField = nullptr;
    QToolButton *removeField = nullptr;
    fieldsTabLayout->addWidget(ui->objectsTreeWidget, 2, 0);
    fieldsTabLayout->addWidget(buttonsFrame(fieldsTab, "objectsFrame", addObject, "addObjectToolButton",
                                            QStringLiteral("->"), removeObject, "removeObjectToolButton",
                                            QStringLiteral("<-"), true),
                               2, 1);
    ui->selectedObjectsTreeWidget = named(new SelectedObjectsTreeWidget(fieldsTab), "selectedObjectsTreeWidget");
    ui->selectedObjectsTreeWidget->setHeaderLabels({QStringLiteral("Наименование")});
    fieldsTabLayout->addWidget(ui->selectedObjectsTreeWidget, 2, 2);
    fieldsTabLayout->addWidget(buttonsFrame(fieldsTab, "fieldsFrame", addField, "addFieldToolButton",
                                            QStringLiteral("->"), removeField, "removeFieldToolButton",
                                            QStringLiteral("<-"), true),
                               2, 3);
    ui->selectedFieldsTreeWidget = named(new SelectedFieldsTreeWidget(fieldsTab), "selectedFieldsTreeWidget");
    ui->selectedFieldsTreeWidget->setHeaderLabels({QStringLiteral("Наименование"), QStringLiteral("Псевдоним")});
    ui->selectedFieldsTreeWidget->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ui->selectedFieldsTreeWidget->setRootIsDecorated(false);
    ui->selectedFieldsTreeWidget->setItemsExpandable(false);
    fieldsTabLayout->addWidget(ui->selectedFieldsTreeWidget, 2, 4);
    ui->tabWidget->addTab(fieldsTab, QStringLiteral("Выбор полей"));

    // Joins: the main object and the joins of the others.
    auto *joinsTab = named(new QWidget(), "joinsTab");
    auto *joinsTabLayout = named(new QGridLayout(joinsTab), "joinsTabLayout");
    joinsTabLayout->setSpacing(0);
    auto *mainTableFrame = named(new QFrame(joinsTab), "mainTableFrame");
    auto *mainTableLayout = new QHBoxLayout(mainTableFrame);
    mainTableLayout->addWidget(
        named(new QLabel(QStringLiteral("Основной объект запроса:"), mainTableFrame), "mainTableNameLabel"));
    ui->mainTableNameComboBox = named(new QComboBox(mainTableFrame), "mainTableNameComboBox");
    ui->mainTableNameComboBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    mainTableLayout->addWidget(ui->mainTableNameComboBox);
    mainTableLayout->addStretch();
    joinsTabLayout->addWidget(mainTableFrame, 0, 0);
    QToolButton *addJoin = nullptr;
    QToolButton *deleteJoin = nullptr;
    joinsTabLayout->addWidget(buttonsFrame(joinsTab, "joinsButtonsFrame", addJoin, "addJoinToolButton",
                                           QStringLiteral("+"), deleteJoin, "deleteJoinToolButton",
                                           QStringLiteral("-"), false),
                              1, 0);
    ui->joinsTreeWidget = named(new JoinsTreeWidget(joinsTab), "joinsTreeWidget");
    joinsTabLayout->addWidget(ui->joinsTreeWidget, 2, 0);
    ui->tabWidget->addTab(joinsTab, QStringLiteral("Связи"));

    // Selection conditions.
    auto *wheresTab = named(new QWidget(), "wheresTab");
    auto *wheresTabLayout = named(new QVBoxLayout(wheresTab), "wheresTabLayout");
    QToolButton *addWhere = nullptr;
    QToolButton *deleteWhere = nullptr;
    wheresTabLayout->addWidget(buttonsFrame(wheresTab, "wheresButtonsFrame", addWhere, "addWhereToolButton",
                                            QStringLiteral("+"), deleteWhere, "deleteWhereToolButton",
                                            QStringLiteral("-"), false));
    ui->wheresTreeWidget = named(new WheresTreeWidget(wheresTab), "wheresTreeWidget");
    wheresTabLayout->addWidget(ui->wheresTreeWidget);
    ui->tabWidget->addTab(wheresTab, QStringLiteral("Условия отбора"));

    // Shown aliases and the order of the fields.
    auto *aliasesTab = named(new QWidget(), "aliasesTab");
    auto *aliasesTabLayout = named(new QVBoxLayout(aliasesTab), "aliasesTabLayout");
    ui->aliasesTreeWidget = named(new AliasesTreeWidget(aliasesTab), "aliasesTreeWidget");
    ui->aliasesTreeWidget->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ui->aliasesTreeWidget->setRootIsDecorated(false);
    ui->aliasesTreeWidget->setItemsExpandable(false);
    aliasesTabLayout->addWidget(ui->aliasesTreeWidget);
    ui->tabWidget->addTab(aliasesTab, QStringLiteral("Выбор псеводонимов и порядка следования полей"));
    // The dialog opens on the fields tab.
    ui->tabWidget->setCurrentIndex(0);

    for (QTreeWidget *tree : {static_cast<QTreeWidget *>(ui->objectsTreeWidget),
                              static_cast<QTreeWidget *>(ui->selectedObjectsTreeWidget),
                              static_cast<QTreeWidget *>(ui->selectedFieldsTreeWidget),
                              static_cast<QTreeWidget *>(ui->joinsTreeWidget),
                              static_cast<QTreeWidget *>(ui->wheresTreeWidget),
                              static_cast<QTreeWidget *>(ui->aliasesTreeWidget)})
        styleTree(tree);

    // Must follow the creation of every named button and of the combo box, since the on_... slots
    // are bound to them by object name here; renaming one silently loses its slot.
    QMetaObject::connectSlotsByName(this);
}

QueryTreeSet QueryDialog::treeSet() const
{
    // Trees go in as pointers, but the main table name and alias are copies taken now; after
    // either changes, a fresh treeSet is needed.
    QueryTreeSet set;
    set.objects = ui->selectedObjectsTreeWidget;
    set.fields = ui->selectedFieldsTreeWidget;
    set.joins = ui->joinsTreeWidget;
    set.wheres = ui->wheresTreeWidget;
    set.aliases = ui->aliasesTreeWidget;
    set.mainTableName = mainTableName;
    set.mainTableAlias = mainTableAlias;
    return set;
}

bool QueryDialog::isDataInputDialogFor(DBSerial id, DBSerial)
{
    // Only the query id decides; the second serial is ignored.
    return id == queryId;
}

void QueryDialog::refreshData()
{
    // Only these three trees are cleared here; showQuery then shows the stored text in the trees.
    ui->objectsTreeWidget->clear();
    ui->selectedObjectsTreeWidget->clear();
    ui->selectedFieldsTreeWidget->clear();
    // The metabase objects are read from the root down; the root item opens expanded when there is
    // one.
    if (QTreeWidgetItem *root = ui->objectsTreeWidget->fillObjects(MetabaseConstants::root, 0, nullptr))
        root->setExpanded(true);
    // The unit loads by id before showQuery reads its name, text and aliases.
    queryUnit->setQueryId(int(qint64(queryId)));
    showQuery();
}

void QueryDialog::refreshTitle()
{
    QString title = dataHelper ? dataHelper->fillDataTitle(QueryUnitConstants::queryPurpose, true, false) : QString();
    title += QStringLiteral(": ");
    // The name goes through guiHelper->getShortText with a placeholder and a limit of 100; without
    // guiHelper it is used as it stands.
    title += guiHelper ? guiHelper->getShortText(ui->queryNameLineEdit->text(), QStringLiteral("Новый*"), 100)
                       : ui->queryNameLineEdit->text();
    if (readOnly)
        title += QStringLiteral(" [только просмотр]");
    setWindowTitle(title);
}

bool QueryDialog::save()
{
    if (!prepareQuery())
        return false;
    // The text and aliases as built are kept to compare with what the store holds after saving.
    const QString built = queryUnit->getQueryStr();
    const QMap<QString, QString> builtAliases = queryUnit->getQueryShowAliases();
    if (!queryUnit->saveQuery()) {
        // Another user stored the query meanwhile and she asked to read it again: the dialog
        // shows what is stored now.
        if (queryUnit->rereadOnLastSave()) {
            showStored();
            setSaveState(false);
            refreshTitle();
        }
        // A failed save returns false whether or not the stored state was shown again.
        return false;
    }
    // A new query has its id once it is stored: the dialog is then the one of that query.
    queryId = quint64(qint64(queryUnit->getQueryId()));
    // What others stored meanwhile in what she left alone is shown with what she stored.
    if (queryUnit->getQueryStr() != built || queryUnit->getQueryShowAliases() != builtAliases)
        showStored();
    else if (queryUnit->getQueryName() != ui->queryNameLineEdit->text())
        ui->queryNameLineEdit->setText(queryUnit->getQueryName());
    // Each successful save ends out of the save state with a fresh title, and saveComplete comes
    // last.
    setSaveState(false);
    refreshTitle();
    saveComplete();
    return true;
}

void QueryDialog::showStored()
{
    // Shown anew as stored, not changed by her.
    checker->setBlocked(true);
    refreshData();
    checker->setBlocked(false);
    // While the checker is blocked, the tree edits refreshData makes do not count;
    // setChanged(false) then clears any mark left from before.
    checker->setChanged(false);
}

void QueryDialog::saveButton_clicked()
{
    save();
}

QString QueryDialog::findObjectAlias(const QString &fullName) const
{
    // Both lookups read the trees afresh on each call, so they reflect unsaved edits.
    return QueryText::findObjectAlias(QueryTreesText::readTrees(treeSet()), fullName);
}

QString QueryDialog::findObjectName(const QString &alias) const
{
    return QueryText::findObjectName(QueryTreesText::readTrees(treeSet()), alias);
}

// Builds the query from the trees into queryUnit. It returns false and leaves the unit untouched
// when a text not kept whole has no fields, with no message, or when buildText refuses, with a
// message if an error is named. save() and the preview both rely on the unit being filled here.
bool QueryDialog::prepareQuery()
{
    // A text the trees cannot show is stored again as it stands; so is one they build alike.
    if (!shown.keptWhole() && ui->selectedFieldsTreeWidget->topLevelItemCount() == 0)
        return false;
    const QueryText::Built built = QueryTreesText::buildText(treeSet(), shown);
    if (!built.ok) {
        // A name or value that would change the text is refused; the user is told which.
        if (!built.error.isEmpty() && systemUtils)
            systemUtils->showErrorMessage(QStringLiteral("Запрос не составлен"), QString(), built.error, QString(),
                                          true);
        return false;
    }
    queryUnit->setQueryName(ui->queryNameLineEdit->text());
    queryUnit->setQueryStr(built.text);
    queryUnit->setQueryShowAliases(built.showAliases);
    return true;
}

void QueryDialog::showQuery()
{
    // Id 0 is a new query: a placeholder name and an empty Shown, with no text to show in the
    // trees.
    if (queryId == 0) {
        ui->queryNameLineEdit->setText(QStringLiteral("Новый запрос"));
        shown = QueryTreesText::Shown();
        showNotice();
        return;
    }
    ui->queryNameLineEdit->setText(queryUnit->getQueryName());
    QueryTreeSet set = treeSet();
    // showText fills the trees and writes the main table name and alias into set, and both are
    // copied back below.
    shown = QueryTreesText::showText(set, queryUnit->getQueryStr(), queryUnit->getQueryShowAliases());
    mainTableAlias = set.mainTableAlias;
    mainTableName = set.mainTableName;
    // findText gives -1 when the name is not in the combo, which leaves no current item.
    ui->mainTableNameComboBox->setCurrentIndex(ui->mainTableNameComboBox->findText(mainTableName, Qt::MatchExactly | Qt::MatchCaseSensitive));
    showNotice();
}

void QueryDialog::showNotice()
{
    QueryTreesText::showNotice(this, treeSet(), shown);
}

void QueryDialog::onSelectedObjectsChanged(QList<SelectedObject> _selectedObjects)
{
    selectedObjects = _selectedObjects;
    // Clearing and refilling emits currentIndexChanged, and while no main object is set the slot
    // below adopts the first object added. Example: with mainTableName empty, adding object A
    // makes index 0 current, mainTableName becomes A, and findText then keeps A selected.
    ui->mainTableNameComboBox->clear();
    // Each item shows the full name and carries the object alias as its data.
    for (const SelectedObject &object : qAsConst(selectedObjects))
        ui->mainTableNameComboBox->addItem(object.fullName, object.objectAlias);
    ui->mainTableNameComboBox->setCurrentIndex(
        ui->mainTableNameComboBox->findText(mainTableName, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

void QueryDialog::on_mainTableNameComboBox_activated(int index)
{
    // Only this slot, reached by user activation or from the one below, sets the main object name
    // and alias.
    mainTableName = ui->mainTableNameComboBox->itemText(index);
    mainTableAlias = ui->mainTableNameComboBox->itemData(index).toString();
}

void QueryDialog::on_mainTableNameComboBox_currentIndexChanged(int index)
{
    // Fires on programmatic changes too, but takes the item only while no main object is chosen.
    if (mainTableName.isEmpty())
        on_mainTableNameComboBox_activated(index);
}

void QueryDialog::on_addObjectToolButton_clicked()
{
    ui->objectsTreeWidget->onAddSelectedObjects();
}

void QueryDialog::on_removeObjectToolButton_clicked()
{
    ui->selectedObjectsTreeWidget->onDeleteSelectedObjects();
}

void QueryDialog::on_addFieldToolButton_clicked()
{
    ui->selectedObjectsTreeWidget->onAddSelectedObjects();
}

void QueryDialog::on_removeFieldToolButton_clicked()
{
    ui->selectedFieldsTreeWidget->onDeleteSelectedFields();
}

void QueryDialog::on_addJoinToolButton_clicked()
{
    // A new join starts as a LEFT JOIN with an equals sign and empty names, and the change mark is
    // set directly.
    ui->joinsTreeWidget->addJoin(QStringLiteral("LEFT JOIN"), QString(), QString(), QStringLiteral("="), QString(),
                                 QString());
    checker->setChanged(true);
}

void QueryDialog::on_deleteJoinToolButton_clicked()
{
    // Without a current item nothing is deleted and nothing is marked changed.
    if (QTreeWidgetItem *item = ui->joinsTreeWidget->currentItem()) {
        delete item;
        checker->setChanged(true);
    }
}

void QueryDialog::on_addWhereToolButton_clicked()
{
    // A new condition starts with an equals sign and empty parts.
    ui->wheresTreeWidget->addWhere(QString(), QString(), QStringLiteral("="), QString());
    checker->setChanged(true);
}

void QueryDialog::on_deleteWhereToolButton_clicked()
{
    if (QTreeWidgetItem *item = ui->wheresTreeWidget->currentItem()) {
        delete item;
        checker->setChanged(true);
    }
}

void QueryDialog::on_execQueryToolButton_clicked()
{
    // The preview uses the unit as prepareQuery just filled it, from the trees as they stand,
    // whether saved or not.
    if (!prepareQuery())
        return;
    auto *preview = new QDialog(this);
    // The preview deletes itself on close; one still open is deleted together with this dialog.
    preview->setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QHBoxLayout(preview);
    // The preview shows what the dialog holds now; nothing is written.
    auto *frame = new QueryFrame(queryUnit, true, preview);
    layout->addWidget(frame);
    frame->showQuery();
    preview->setWindowTitle(QStringLiteral("Предварительный просмотр"));
    preview->resize(800, 600);
    // show() is not modal, so several previews can be open while the dialog stays usable.
    preview->show();
}

#include "moc_querydialog.cpp"
