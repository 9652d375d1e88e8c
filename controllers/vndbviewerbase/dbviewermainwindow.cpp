/*
 * Shows the metabase objects grouped by container in a tree, a procedures menu built from the
 * main-window templates, and template-made panels in the menu bar's corner. build() empties all
 * three, then refills them from objectHelper; it ends with buildPanels(), which needs
 * objectGuiHelper. Activating a tree row runs openItem(), which either opens the object through
 * objectGuiHelper or folds a container row. The fixed menu actions and closing the window do
 * nothing themselves: each only emits execAction with a name, and the controller carries it out.
 */
#include "dbviewermainwindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QDebug>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>
#include <QTreeWidget>

#include "metabaseconstants.h"
#include "metaobject.h"
#include "objectguihelper.h"
#include "objectwidget.h"
#include "objectwidgetconstants.h"
#include "objectwidgetcreator.h"
#include "objectwidgetproperty.h"
#include "objectwidgettemplate.h"
#include "systemutils.h"
#include "windowtemplate.h"

namespace {

// Every tree row stores its type under typeRole. Only object rows also store an id under idRole,
// so a container row reads back id 0.
const int typeRole = Qt::UserRole;
const int idRole = Qt::UserRole + 1;

// The main window as the framework's object: the launch place of main-menu procedures.
class MainWindowObjectWidget : public ObjectWidget
{
public:
    // Both object infos are empty and there are no properties. The widget stands for the window
    // itself, not for any metabase object.
    explicit MainWindowObjectWidget(QMainWindow *window)
        : ObjectWidget(ObjectHelper::ObjectInfo(), ObjectHelper::ObjectInfo(), QStringLiteral("mainWindow"),
                       QStringLiteral("mainWindow"), QList<ObjectProperty *>(), nullptr),
          window(window)
    {
    }

    QWidget *getWidget() override { return window; }

    // Each call builds a new property that marks this widget as the root object widget. The
    // const_cast is needed only because the override is const.
    QList<ObjectProperty *> createLaunchProperties() const override
    {
        return {new ObjectWidgetProperty(ObjectWidgetConstants::rootObjectWidget,
                                         const_cast<MainWindowObjectWidget *>(this), true)};
    }

private:
    QMainWindow *window;
};

struct Container {
    QString type;
    QString caption;
};

} // namespace

DBViewerMainWindow::DBViewerMainWindow(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("mainWindow"));
    // Parenting it to the window ties its lifetime to the window's.
    objectWidget = new MainWindowObjectWidget(this);
    objectWidget->setParent(this);

    objectsTree = new QTreeWidget(this);
    objectsTree->setObjectName(QStringLiteral("objectsTree"));
    objectsTree->setHeaderLabel(QStringLiteral("Объекты"));
    objectsTree->header()->setVisible(false);
    setCentralWidget(objectsTree);
    // Any activation of a row, not only a selection change, goes to openItem().
    connect(objectsTree, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem *item, int) { openItem(item); });

    QMenu *fileMenu = menuBar()->addMenu(QStringLiteral("Файл"));
    fileMenu->setObjectName(QStringLiteral("fileMenu"));
    QAction *changeUserAction = fileMenu->addAction(QStringLiteral("Сменить пользователя…"));
    changeUserAction->setObjectName(QStringLiteral("changeUserAction"));
    connect(changeUserAction, &QAction::triggered, this,
            [this] { emit execAction(QStringLiteral("ChangeUser"), QString(), QVariant()); });
    fileMenu->addSeparator();
    QAction *exitAction = fileMenu->addAction(QStringLiteral("Выход"));
    exitAction->setObjectName(QStringLiteral("exitAction"));
    connect(exitAction, &QAction::triggered, this, [this] { emit execAction(QStringLiteral("Exit"), QString(), QVariant()); });

    proceduresMenu = menuBar()->addMenu(QStringLiteral("Процедуры"));
    proceduresMenu->setObjectName(QStringLiteral("proceduresMenu"));

    QMenu *windowsMenu = menuBar()->addMenu(QStringLiteral("Окна"));
    windowsMenu->setObjectName(QStringLiteral("windowsMenu"));
    QAction *clearAction = windowsMenu->addAction(QStringLiteral("Закрыть все окна"));
    clearAction->setObjectName(QStringLiteral("clearWindowsAction"));
    connect(clearAction, &QAction::triggered, this,
            [this] { emit execAction(QStringLiteral("ClearWindows"), QString(), QVariant()); });

    QMenu *helpMenu = menuBar()->addMenu(QStringLiteral("Справка"));
    helpMenu->setObjectName(QStringLiteral("helpMenu"));
    QAction *aboutAction = helpMenu->addAction(QStringLiteral("О программе"));
    aboutAction->setObjectName(QStringLiteral("aboutAction"));
    connect(aboutAction, &QAction::triggered, this, [this] { emit execAction(QStringLiteral("About"), QString(), QVariant()); });

    // The panels sit in the menu bar's top-right corner. The area stays hidden until buildPanels()
    // has placed at least one panel.
    panelsArea = new QWidget(menuBar());
    panelsArea->setObjectName(QStringLiteral("panelsArea"));
    auto *panelsLayout = new QHBoxLayout(panelsArea);
    panelsLayout->setContentsMargins(0, 0, 4, 0);
    panelsLayout->setSpacing(6);
    menuBar()->setCornerWidget(panelsArea, Qt::TopRightCorner);
    panelsArea->hide();

    // The label has no name. setUserText() reaches it by taking the first QLabel that findChild
    // returns under the status bar.
    statusBar()->addPermanentWidget(new QLabel(this));
    resize(900, 600);
}

DBViewerMainWindow::~DBViewerMainWindow() = default;

ObjectWidget *DBViewerMainWindow::getObjectWidget() const { return objectWidget; }

// A panel deleted elsewhere turns its QPointer null and is skipped, so the result holds live
// panels only.
QList<ObjectWidget *> DBViewerMainWindow::getPanels() const
{
    QList<ObjectWidget *> list;
    for (const QPointer<ObjectWidget> &panel : panels)
        if (panel)
            list << panel;
    return list;
}

// Clearing comes first, so calling build() again replaces the contents instead of adding to them.
// Without objectHelper the window stays empty.
void DBViewerMainWindow::build()
{
    objectsTree->clear();
    proceduresMenu->clear();
    clearPanels();
    if (!objectHelper)
        return;

    const QList<Container> containers = {
        {MetabaseConstants::dictTable, QStringLiteral("Справочники")},
        {MetabaseConstants::functionTable, QStringLiteral("Функциональные задачи")},
        {MetabaseConstants::registerTable, QStringLiteral("Регистры")}};
    for (const Container &container : containers) {
        QList<const MetaObject *> objects = objectHelper->metaObjects(container.type);
        if (objects.isEmpty())
            continue;
        // An object without a caption is both shown and sorted by its alias, so the order matches
        // the text the user reads.
        std::sort(objects.begin(), objects.end(), [](const MetaObject *a, const MetaObject *b) {
            return QString::localeAwareCompare(a->caption.isEmpty() ? a->alias : a->caption,
                                               b->caption.isEmpty() ? b->alias : b->caption) < 0;
        });
        auto *top = new QTreeWidgetItem(objectsTree, QStringList(container.caption));
        // The container row stores the container's type but no id, which makes openItem() fold it
        // rather than open it.
        top->setData(0, typeRole, ObjectHelper::containerOf(container.type));
        for (const MetaObject *object : qAsConst(objects)) {
            auto *item = new QTreeWidgetItem(top, QStringList(object->caption.isEmpty() ? object->alias
                                                                                         : object->caption));
            item->setToolTip(0, object->alias);
            item->setData(0, typeRole, object->type);
            item->setData(0, idRole, object->id);
        }
        top->setExpanded(true);
    }

    // Only templates whose widget type is "mainWindow" count. Every "mainMenu" place becomes its
    // own action, so a procedure listed twice appears twice.
    for (const WindowTemplate &window : objectHelper->windowTemplates()) {
        if (window.widgetType != QLatin1String("mainWindow"))
            continue;
        for (const WindowTemplate::ProcedurePlace &place : window.proceduresAt(QStringLiteral("mainMenu"))) {
            const ObjectHelper::ObjectInfo info = objectHelper->getObjectByAlias(
                place.procedure, ObjectHelper::ObjectInfo(MetabaseConstants::procedure, 0),
                ObjectHelper::ObjectInfo(MetabaseConstants::procedures, 0));
            // The caption falls back in three steps: the place's caption, then the procedure's
            // caption when the metadata has it (non-zero id), then the bare alias. An uncaptioned
            // place naming an unknown procedure therefore shows its alias.
            QString caption = place.caption;
            if (caption.isEmpty() && info.id)
                caption = objectHelper->fillObjectCaption(info);
            if (caption.isEmpty())
                caption = place.procedure;
            QAction *action = proceduresMenu->addAction(caption);
            action->setObjectName(place.procedure);
            const QString alias = place.procedure;
            // The alias is captured by value. The launch goes through objectWidget, which makes
            // the main window the procedure's launch place.
            connect(action, &QAction::triggered, this, [this, alias] { objectWidget->launchProcedure(alias); });
        }
    }
    // An empty menu is hidden rather than left as a bare title.
    proceduresMenu->menuAction()->setVisible(!proceduresMenu->actions().isEmpty());
    buildPanels();
}

// Each widget entry of the main window's template becomes the panel its type's creator makes;
// an entry nobody makes leaves its place empty.
void DBViewerMainWindow::buildPanels()
{
    // Without objectGuiHelper no panel is made, and the area stays hidden from clearPanels().
    if (!objectGuiHelper)
        return;
    const WindowTemplate window = objectHelper->getWindowTemplate(QString(), QStringLiteral("mainWindow"));
    for (const WindowTemplate::Widget &description : window.widgets) {
        if (!objectGuiHelper->getObjectWidgetCreator(description.type)) {
            qWarning().noquote() << logLinePrefix(1) << "DBViewerMainWindow: no object-widget creator for"
                                 << description.type << "is registered; the place" << description.name
                                 << "of the main window stays empty";
            continue;
        }
        ObjectWidgetTemplate t(false);
        t.setObjectWidgetType(description.type);
        t.setObjectWidgetName(description.name);
        bool existed = false;
        // Each panel hangs under the window's object widget, and its widget goes into panelsArea.
        // The existed flag is not read afterwards.
        ObjectWidget *panel = objectGuiHelper->createObjectWidget(ObjectHelper::ObjectInfo(), ObjectHelper::ObjectInfo(),
                                                                  t, QList<ObjectProperty *>(), existed, objectWidget,
                                                                  panelsArea, false);
        if (!panel || !panel->getWidget()) {
            qWarning().noquote() << logLinePrefix(1) << "DBViewerMainWindow: the creator of" << description.type
                                 << "made no panel; the place" << description.name << "of the main window stays empty";
            // A panel without a widget is deleted here, so it never enters panels.
            delete panel;
            continue;
        }
        panelsArea->layout()->addWidget(panel->getWidget());
        panels << panel;
        // A panel reads its data in setObjectWidgets and shows it in showWidget.
        panel->setObjectWidgets(panel->getObjectWidgets());
        panel->showWidget();
    }
    // The area shows only while at least one panel was placed.
    panelsArea->setVisible(!panels.isEmpty());
}

// The list is emptied and the window's object-widget list reset before any panel is deleted, so
// neither holds a pointer to a deleted panel.
void DBViewerMainWindow::clearPanels()
{
    const QList<ObjectWidget *> old = getPanels();
    panels.clear();
    objectWidget->setObjectWidgets(QList<ObjectWidget *>());
    for (ObjectWidget *panel : old) {
        // The panel gives up its widget its own way; whatever is left goes with the event loop.
        QPointer<QWidget> widget = panel->getWidget();
        if (widget)
            widget->hide();
        panel->deleteWidget();
        delete panel;
        if (widget)
            widget->deleteLater();
    }
    panelsArea->hide();
}

void DBViewerMainWindow::setUserText(const QString &text)
{
    if (auto *label = statusBar()->findChild<QLabel *>())
        label->setText(text);
}

void DBViewerMainWindow::openItem(QTreeWidgetItem *item)
{
    // A null row or a missing objectGuiHelper does nothing.
    if (!item || !objectGuiHelper)
        return;
    const quint64 id = item->data(0, idRole).toULongLong();
    // Id 0 marks a container row: activating it flips its expansion, just as a click on its arrow
    // would.
    if (id == 0) {
        item->setExpanded(!item->isExpanded());
        return;
    }
    const QString type = item->data(0, typeRole).toString();
    // The object is opened by a GET operation, with its type's container, id 0, as the parent
    // info.
    objectGuiHelper->executeOperation(ObjectHelper::ObjectInfo(type, id),
                                      ObjectHelper::ObjectInfo(ObjectHelper::containerOf(type), 0),
                                      MetabaseConstants::operationGET, QList<ObjectProperty *>());
}

// Closing the main window is a request to the controller, which may ask first.
void DBViewerMainWindow::closeEvent(QCloseEvent *event)
{
    // The close is ignored, so the window stays open. Whether it closes is left to the
    // controller's handling of "Close".
    event->ignore();
    emit execAction(QStringLiteral("Close"), QString(), QVariant());
}

#include "moc_dbviewermainwindow.cpp"
