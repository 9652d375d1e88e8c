/*
 * Loads plugin libraries and files each plugin's creator into one of four registries: business
 * logics and GUI logics keyed by type and alias, field editors and object widgets by a single key.
 * While it lives, it is the object GUI helper's logic runner and the GUI logic helper's creator
 * lookup. executeOperation and executeChildOperation route each call to a procedure's plugin
 * logics, to a window opened through openObject, or to a business logic. Logics bound to a card or
 * table window are kept in `live` until that window is destroyed. Logics of a run that opened new
 * windows stay in procedureLogics while those windows are shown; any other logic is deleted after
 * its call.
 */
#include "pluginloader.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLibrary>
#include <QPluginLoader>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include "basebusinesslogic.h"
#include "basebusinesslogiccreator.h"
#include "baseguilogic.h"
#include "baseguilogiccreator.h"
#include "dictitembusinesslogic.h"
#include "fieldeditcreator.h"
#include "functionitembusinesslogic.h"
#include "functiontablebusinesslogic.h"
#include "guilogichelper.h"
#include "metabaseconstants.h"
#include "metaobject.h"
#include "objectdatahelper.h"
#include "objectguihelper.h"
#include "objectproperty.h"
#include "objectqvariantproperty.h"
#include "objectwidget.h"
#include "objectwidgetconstants.h"
#include "objectwidgetcreator.h"
#include "objectwidgetproperty.h"
#include "recordaccesspolicy.h"
#include "systemutils.h"

namespace {

// The two card types. openObject and findLive treat them as one record with an id, and every other
// type as a table.
bool isRecordType(const QString &type)
{
    return type == MetabaseConstants::dictItem || type == MetabaseConstants::functionItem;
}

// The types that executeOperation opens a window for on GET or Show, alongside the record types.
bool isTableType(const QString &type)
{
    return type == MetabaseConstants::dictTable || type == MetabaseConstants::functionTable
           || type == MetabaseConstants::registerTable;
}

// Log form of an object: alias "x" with id 42 gives "(x, 42)".
QString describe(const ObjectHelper::ObjectInfo &info)
{
    return QStringLiteral("(%1, %2)").arg(info.alias).arg(info.id);
}

// Keeps a procedure's logic while any window its run left open is shown, then deletes it.
class RunKeeper : public QObject
{
public:
    // Parented to the logic, so the keeper dies with it. Each window is watched for hide and close
    // events and for its destruction, and any of these triggers a recheck.
    RunKeeper(QObject *logic, const QList<QWidget *> &windows) : QObject(logic), logic(logic)
    {
        for (QWidget *w : windows) {
            this->windows << w;
            w->installEventFilter(this);
            connect(w, &QObject::destroyed, this, &RunKeeper::scheduleCheck);
        }
    }

protected:
    // The event is passed on unchanged, so the window still hides or closes as usual.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Hide || event->type() == QEvent::Close)
            scheduleCheck();
        return QObject::eventFilter(watched, event);
    }

private:
    // A Close event arrives while the window is still visible, so the test runs on a later turn of
    // the event loop. The logic is kept while any watched window is alive and visible, and deleted
    // otherwise. Several events may queue several checks; each is bound to the keeper, which goes
    // with the logic.
    void scheduleCheck()
    {
        QTimer::singleShot(0, this, [this] {
            for (const QPointer<QWidget> &w : qAsConst(windows))
                if (w && w->isVisible())
                    return;
            if (logic)
                logic->deleteLater();
        });
    }

    // Weak pointers, because the logic or a window may be deleted elsewhere before a check runs.
    QPointer<QObject> logic;
    QList<QPointer<QWidget>> windows;
};

// A process without QApplication (a service) runs business logics only: a window there would
// end the process.
bool haveDesktop()
{
    // qobject_cast yields null for a plain QCoreApplication or QGuiApplication, so only a widget
    // application counts.
    return qobject_cast<QApplication *>(QCoreApplication::instance()) != nullptr;
}

// The application's windows (not every widget: a procedure run per record asks this twice),
// held weakly: a window closed meanwhile cannot pass for a new one at its address.
QList<QPointer<QWindow>> topLevelWindows()
{
    // Each window is wrapped in a QPointer, so one destroyed before the comparison turns null
    // instead of matching a new window at the same address.
    QList<QPointer<QWindow>> windows;
    for (QWindow *w : QGuiApplication::topLevelWindows())
        windows << w;
    return windows;
}

} // namespace

// The previous runner and lookup are remembered for the destructor to restore. Either helper may
// be absent, and then its hook is skipped. The installed lookup consults only this loader's GUI
// logic registry.
PluginLoader::PluginLoader(QObject *parent) : QObject(parent)
{
    if (objectGuiHelper) {
        previousRunner = objectGuiHelper->getLogicRunner();
        objectGuiHelper->setLogicRunner(this);
    }
    if (guiLogicHelper)
        previousLookup = guiLogicHelper->getCreatorLookup();
    if (guiLogicHelper)
        guiLogicHelper->setCreatorLookup(
            [this](const QString &type, const QString &alias) { return guiLogicCreator(type, alias); });
}

PluginLoader::~PluginLoader()
{
    // The runner is restored only if it is still this loader; a runner installed by someone else
    // since then stays.
    if (objectGuiHelper && objectGuiHelper->getLogicRunner() == this)
        objectGuiHelper->setLogicRunner(previousRunner);
    if (guiLogicHelper)
        guiLogicHelper->setCreatorLookup(previousLookup);
    // Only window-bound logics are deleted here. A QPointer that has already turned null yields a
    // delete of nullptr, which does nothing. Logics kept by a RunKeeper are left to their windows.
    for (const LiveLogic &l : qAsConst(live)) {
        delete l.businessLogic.data();
        delete l.guiLogic.data();
    }
    // The plugins stay loaded: creators and the code of logics still alive may be in use.
    qDeleteAll(loaders);
}

QString PluginLoader::defaultPluginDir()
{
    // Uses the data dir from systemUtils, asked with argument 0, when that helper exists;
    // otherwise the ObjectHelper data dir.
    const QString dataDir = systemUtils ? systemUtils->getDataDir(0) : ObjectHelper::dataDir();
    return QDir(dataDir).filePath(QStringLiteral("plugins"));
}

// Returns how many library files in the folder are loaded, counting those loaded before. A missing
// folder records an error and returns 0.
int PluginLoader::loadPlugins(const QString &dir)
{
    QDir folder(dir);
    if (!folder.exists()) {
        const QString error = QStringLiteral("plugin folder %1 does not exist").arg(dir);
        loadErrors << error;
        if (logLevel > 0)
            qDebug().noquote() << logLinePrefix(1) << "PluginLoader::" + error;
        return 0;
    }
    int count = 0;
    // Name order decides key clashes: when two plugins claim one key, the first by file name is
    // kept and the later one is rejected.
    const QStringList files = folder.entryList(QDir::Files, QDir::Name);
    for (const QString &name : files) {
        const QString path = folder.absoluteFilePath(name);
        // Files without a library suffix are skipped without an error entry.
        if (!QLibrary::isLibrary(path))
            continue;
        if (loadPlugin(path))
            ++count;
    }
    if (logLevel > 2)
        qDebug().noquote() << logLinePrefix(3) << "PluginLoader::Loaded" << count << "plugins from" << dir;
    return count;
}

bool PluginLoader::loadPlugin(const QString &filePath)
{
    // A file already loaded, compared by absolute path, counts as success without a second load.
    for (QPluginLoader *l : qAsConst(loaders))
        if (l->fileName() == QFileInfo(filePath).absoluteFilePath())
            return true;
    auto *loader = new QPluginLoader(filePath);
    // instance() loads the library and creates its root object. On failure the loader's error text
    // is recorded and the loader is deleted.
    QObject *instance = loader->instance();
    if (!instance) {
        const QString error = QStringLiteral("%1: %2").arg(filePath, loader->errorString());
        loadErrors << error;
        if (logLevel > 0)
            qDebug().noquote() << logLinePrefix(1) << "PluginLoader::Cannot load" << error;
        delete loader;
        return false;
    }
    // The total size of the four registries tells whether registerCreator filed anything. For
    // example, a total of 3 before and 3 after means the key was taken or the interface unknown,
    // so the library is unloaded and the plugin fails.
    const int before = businessLogics.size() + guiLogics.size() + fieldEdits.size() + objectWidgets.size();
    registerCreator(instance, filePath);
    if (businessLogics.size() + guiLogics.size() + fieldEdits.size() + objectWidgets.size() == before) {
        loadErrors << QStringLiteral("%1: no creator of a known interface, or its key is taken").arg(filePath);
        loader->unload();
        delete loader;
        return false;
    }
    // Only loaders that filed a creator are kept, in load order.
    loaders << loader;
    return true;
}

QStringList PluginLoader::loadedFiles() const
{
    QStringList files;
    // Paths as the loaders report them, in load order.
    for (QPluginLoader *l : loaders)
        files << l->fileName();
    return files;
}

// The four interfaces are tried in a fixed order and the first match wins. A business or GUI
// creator gets init() before its key is read, even when that key turns out to be taken.
void PluginLoader::registerCreator(QObject *instance, const QString &filePath)
{
    // A plugin holds one creator; its interface decides the registry.
    if (auto *c = qobject_cast<BaseBusinessLogicCreator *>(instance)) {
        c->init();
        const auto key = qMakePair(c->getObjectTypeAlias(), c->getObjectAlias());
        if (businessLogics.contains(key)) {
            if (logLevel > 0)
                qDebug().noquote() << logLinePrefix(1) << "PluginLoader::A business logic for" << key.first
                                   << key.second << "is registered already; skipped" << filePath;
            return;
        }
        businessLogics.insert(key, c);
    } else if (auto *c = qobject_cast<BaseGuiLogicCreator *>(instance)) {
        c->init();
        const auto key = qMakePair(c->getObjectTypeAlias(), c->getObjectAlias());
        if (guiLogics.contains(key)) {
            if (logLevel > 0)
                qDebug().noquote() << logLinePrefix(1) << "PluginLoader::A GUI logic for" << key.first
                                   << key.second << "is registered already; skipped" << filePath;
            return;
        }
        guiLogics.insert(key, c);
    } else if (auto *c = qobject_cast<FieldEditCreator *>(instance)) {
        const QString key = c->getFieldEditKey();
        if (fieldEdits.contains(key)) {
            if (logLevel > 0)
                qDebug().noquote() << logLinePrefix(1) << "PluginLoader::A field editor for" << key
                                   << "is registered already; skipped" << filePath;
            return;
        }
        fieldEdits.insert(key, c);
        // Field editors and object widgets are also handed to the object GUI helper. GUI logics
        // reach it through the lookup installed in the constructor.
        if (objectGuiHelper)
            objectGuiHelper->registerFieldEditCreator(c);
    } else if (auto *c = qobject_cast<ObjectWidgetCreator *>(instance)) {
        const QString key = c->getObjectWidgetType();
        if (objectWidgets.contains(key)) {
            if (logLevel > 0)
                qDebug().noquote() << logLinePrefix(1) << "PluginLoader::An object widget for" << key
                                   << "is registered already; skipped" << filePath;
            return;
        }
        objectWidgets.insert(key, c);
        if (objectGuiHelper)
            objectGuiHelper->registerObjectWidgetCreator(c);
    } else if (logLevel > 0) {
        // An unknown interface is only logged; loadPlugin then sees no growth and rejects the
        // file.
        qDebug().noquote() << logLinePrefix(1) << "PluginLoader::" + filePath
                           << "holds no creator of a known interface:" << instance->metaObject()->className();
    }
}

BaseBusinessLogicCreator *PluginLoader::businessLogicCreator(const QString &type, const QString &alias) const
{
    // Lookups are exact by type and alias: an unknown pair gives null, with no fallback to other
    // creators.
    return businessLogics.value(qMakePair(type, alias));
}

BaseGuiLogicCreator *PluginLoader::guiLogicCreator(const QString &type, const QString &alias) const
{
    return guiLogics.value(qMakePair(type, alias));
}

FieldEditCreator *PluginLoader::fieldEditCreator(const QString &key) const
{
    return fieldEdits.value(key);
}

ObjectWidgetCreator *PluginLoader::objectWidgetCreator(const QString &widgetType) const
{
    return objectWidgets.value(widgetType);
}

// A plugin creator comes first. Otherwise built-in logics exist for dict item, function item and
// function table only, and any other type gives null. An empty alias gives null before any lookup,
// even for built-in types. The caller owns the result.
BaseBusinessLogic *PluginLoader::createBusinessLogic(const ObjectHelper::ObjectInfo &objectInfo,
                                                     const ObjectHelper::ObjectInfo &parentObjectInfo)
{
    const QString type = objectInfo.alias;
    const QString alias = GuiLogicHelper::objectAliasOf(objectInfo, parentObjectInfo);
    if (alias.isEmpty())
        return nullptr;
    if (BaseBusinessLogicCreator *creator = businessLogicCreator(type, alias))
        return creator->create(objectInfo, parentObjectInfo);
    if (type == MetabaseConstants::dictItem)
        return new DictItemBusinessLogic(objectInfo, parentObjectInfo);
    if (type == MetabaseConstants::functionItem)
        return new FunctionItemBusinessLogic(objectInfo, parentObjectInfo);
    if (type == MetabaseConstants::functionTable)
        return new FunctionTableBusinessLogic(objectInfo, parentObjectInfo);
    return nullptr;
}

// Procedures go to their plugin logics. GET or Show on a record or table opens a window, on a
// desktop only. Every other operation, including other operations on records and tables, runs on a
// business logic.
void PluginLoader::executeOperation(const ObjectHelper::ObjectInfo &objectInfo,
                                    const ObjectHelper::ObjectInfo &parentObjectInfo, const QString &operation,
                                    const QList<ObjectProperty *> &properties)
{
    if (logLevel > 2)
        qDebug().noquote() << logLinePrefix(3) << "PluginLoader::Execute" << operation << describe(objectInfo)
                           << describe(parentObjectInfo);
    const QString type = objectInfo.alias;
    if (type == MetabaseConstants::procedure) {
        runProcedureLogic(objectInfo, parentObjectInfo, operation, properties);
    } else if ((operation == MetabaseConstants::operationGET || operation == MetabaseConstants::operationShow)
               && (isRecordType(type) || isTableType(type))) {
        if (!haveDesktop()) {
            if (logLevel > 0)
                qDebug().noquote() << logLinePrefix(1) << "PluginLoader::No desktop to open the window of"
                                   << describe(objectInfo);
            return;
        }
        openObject(objectInfo, parentObjectInfo, properties);
    } else {
        runRecordOperation(objectInfo, parentObjectInfo, operation, properties);
    }
}

void PluginLoader::executeChildOperation(const ObjectHelper::ObjectInfo &objectInfo,
                                         const ObjectHelper::ObjectInfo &parentObjectInfo,
                                         const QString &operation, const QList<ObjectProperty *> &properties)
{
    // A business logic already bound to a window of the same object takes the child operation, and
    // it stays bound afterwards.
    if (LiveLogic *l = findLive(objectInfo, parentObjectInfo)) {
        if (l->businessLogic) {
            l->businessLogic->executeChildOperation(operation, properties);
            return;
        }
    }
    BaseBusinessLogic *logic = createBusinessLogic(objectInfo, parentObjectInfo);
    // The fallback below runs only when no logic was built. A built logic always takes the
    // operation itself.
    if (!logic && operation == MetabaseConstants::operationGET
        && (objectInfo.alias == MetabaseConstants::dictTable || objectInfo.alias == MetabaseConstants::functionTable)
        && objectHelper) {
        // A table without a logic of its own: its child "GET" opens the card of the record that
        // "objectId" names, as the window helper does when it runs without a logic runner.
        auto *record = qobject_cast<ObjectQVariantProperty *>(
            objectHelper->findProperty(properties, MetabaseConstants::objectIdKey));
        // A missing property or id 0 opens no card and falls through to the log line below.
        const quint64 id = record ? record->getValue().toULongLong() : 0;
        if (id != 0 && haveDesktop()) {
            const QString recordType = objectInfo.alias == MetabaseConstants::dictTable ? MetabaseConstants::dictItem
                                                                                       : MetabaseConstants::functionItem;
            // The record's card is opened with the table as its parent object.
            openObject(ObjectHelper::ObjectInfo(recordType, id), objectInfo, properties);
            return;
        }
    }
    if (!logic) {
        if (logLevel > 0)
            qDebug().noquote() << logLinePrefix(1) << "PluginLoader::No logic for the child operation" << operation
                               << "of" << describe(objectInfo);
        return;
    }
    // Snapshot of the windows before the run, so that keepWhileWindowsOpen can tell which windows
    // the run opened.
    const QList<QPointer<QWindow>> before = topLevelWindows();
    adoptProperties(logic, properties);
    logic->executeChildOperation(operation, properties);
    keepWhileWindowsOpen(logic, before);
}

// Returns false without an object helper, or when the lookup among procedures gives id 0. True
// means the procedure was found, not that a plugin served it.
bool PluginLoader::runProcedure(const QString &alias, const QList<ObjectProperty *> &properties)
{
    if (!objectHelper)
        return false;
    const ObjectHelper::ObjectInfo procedures(MetabaseConstants::procedures, 0);
    const ObjectHelper::ObjectInfo info = objectHelper->getObjectByAlias(
        alias, ObjectHelper::ObjectInfo(MetabaseConstants::procedure, 0), procedures);
    if (info.id == 0) {
        if (logLevel > 0)
            qDebug().noquote() << logLinePrefix(1) << "PluginLoader::No procedure" << alias;
        return false;
    }
    runProcedureLogic(info, procedures, MetabaseConstants::operationGET, properties);
    return true;
}

// With both creators, GET shows the GUI logic's window and then runs GET on the business logic.
// Show runs the GUI logic only. Any other operation, such as POST, runs only the business logic.
void PluginLoader::runProcedureLogic(const ObjectHelper::ObjectInfo &objectInfo,
                                     const ObjectHelper::ObjectInfo &parentObjectInfo, const QString &operation,
                                     const QList<ObjectProperty *> &properties)
{
    const QString alias = GuiLogicHelper::objectAliasOf(objectInfo, parentObjectInfo);
    BaseGuiLogicCreator *guiCreator = guiLogicCreator(MetabaseConstants::procedure, alias);
    BaseBusinessLogicCreator *businessCreator = businessLogicCreator(MetabaseConstants::procedure, alias);
    if (!guiCreator && !businessCreator) {
        if (logLevel > 0)
            qDebug().noquote() << logLinePrefix(1) << "PluginLoader::No plugin serves the procedure" << alias
                               << describe(objectInfo);
        // Without a desktop the log line above is the whole report.
        if (systemUtils && haveDesktop())
            systemUtils->showErrorMessage(QStringLiteral("Процедура \"%1\" недоступна: её модуль не загружен.")
                                              .arg(alias.isEmpty() ? QString::number(objectInfo.id) : alias),
                                          QString(), QString(), QString(), true);
        return;
    }
    // A procedure with a window of its own: its GUI logic shows it first.
    const bool windowAsked = guiCreator && (operation == MetabaseConstants::operationGET
                                            || operation == MetabaseConstants::operationShow);
    // Without a desktop only the window part is skipped; the business logic below still runs.
    if (windowAsked && !haveDesktop()) {
        if (logLevel > 0)
            qDebug().noquote() << logLinePrefix(1) << "PluginLoader::No desktop to show the window of the procedure"
                               << alias;
    } else if (windowAsked) {
        const QList<QPointer<QWindow>> before = topLevelWindows();
        // A creator that returns null shows nothing, and then the properties are not adopted.
        if (BaseGuiLogic *gui = guiCreator->create(objectInfo, parentObjectInfo)) {
            adoptProperties(gui, properties);
            gui->executeOperation(MetabaseConstants::operationShow, properties);
            keepWhileWindowsOpen(gui, before);
        }
    }
    if (businessCreator && operation != MetabaseConstants::operationShow) {
        const QList<QPointer<QWindow>> before = topLevelWindows();
        if (BaseBusinessLogic *logic = businessCreator->create(objectInfo, parentObjectInfo)) {
            adoptProperties(logic, properties);
            logic->executeOperation(operation, properties);
            keepWhileWindowsOpen(logic, before);
        }
    }
}

void PluginLoader::openObject(const ObjectHelper::ObjectInfo &objectInfo,
                              const ObjectHelper::ObjectInfo &parentObjectInfo,
                              const QList<ObjectProperty *> &properties)
{
    // Stale entries are pruned first, so a closed window cannot be raised.
    dropClosed();
    // A table asked for by a link field's picker gets a window that picks for that field.
    const QObject *pickFor = isRecordType(objectInfo.alias) ? nullptr : ObjectGuiHelper::pickedFor(properties);
    // An open window is brought forward; a new record always gets a card of its own.
    if (objectInfo.id != 0 || !isRecordType(objectInfo.alias)) {
        LiveLogic *l = isRecordType(objectInfo.alias) ? findLive(objectInfo, parentObjectInfo)
                                                      : findLiveTable(objectInfo, parentObjectInfo, pickFor);
        if (l) {
            if (auto *window = qobject_cast<ObjectWidget *>(l->window.data())) {
                if (QWidget *w = window->getWidget()) {
                    // Only the minimized bit is cleared, so a maximized state survives.
                    if (w->isMinimized())
                        w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
                    w->show();
                    w->raise();
                    w->activateWindow();
                }
                // An entry whose window is not an ObjectWidget does not return here; a new window
                // is built instead.
                return;
            }
        }
    }
    // A card of a record the user may not see is not built; she is told why. The check and the
    // card's first read ask the rule of the same record in turn.
    const RecordAccessPolicy::OpeningScope opening(objectDataHelper ? objectDataHelper->getAccessPolicy() : nullptr);
    if (objectGuiHelper && !objectGuiHelper->mayShowRecord(objectInfo, parentObjectInfo))
        return;
    BaseGuiLogic *gui = guiLogicHelper ? guiLogicHelper->createGuiLogic(objectInfo, parentObjectInfo) : nullptr;
    if (!gui) {
        if (logLevel > 0)
            qDebug().noquote() << logLinePrefix(1) << "PluginLoader::No GUI logic for" << describe(objectInfo)
                               << describe(parentObjectInfo);
        return;
    }
    adoptProperties(gui, properties);
    gui->executeOperation(MetabaseConstants::operationShow, properties);

    // The window is looked up after Show, since Show is what opens it.
    ObjectWidget *window = findWindow(objectInfo, parentObjectInfo, pickFor);
    // The business logic runs its GET even when no window was found; both logics are then
    // discarded below.
    BaseBusinessLogic *business = createBusinessLogic(objectInfo, parentObjectInfo);
    if (business)
        business->executeOperation(MetabaseConstants::operationGET, properties);

    if (!window) {
        if (logLevel > 2)
            qDebug().noquote() << logLinePrefix(3) << "PluginLoader::No window was opened for"
                               << describe(objectInfo);
        // Both logics are deleted on a later turn of the event loop, not at once.
        gui->deleteLater();
        if (business)
            business->deleteLater();
        return;
    }
    LiveLogic l;
    l.objectInfo = objectInfo;
    l.parentObjectInfo = parentObjectInfo;
    l.businessLogic = business;
    l.guiLogic = gui;
    l.window = window;
    bindToWindow(l);
}

// Each logic is deleted later when the ObjectWidget or its widget is destroyed, whichever comes
// first. The death of each logic then prunes `live` through onLogicDestroyed.
void PluginLoader::bindToWindow(LiveLogic l)
{
    auto *window = qobject_cast<ObjectWidget *>(l.window.data());
    QList<QObject *> watched{window};
    if (window && window->getWidget())
        watched << window->getWidget();
    for (QObject *logic : {static_cast<QObject *>(l.guiLogic.data()), static_cast<QObject *>(l.businessLogic.data())}) {
        if (!logic)
            continue;
        for (QObject *w : watched)
            connect(w, &QObject::destroyed, logic, &QObject::deleteLater);
        connect(logic, &QObject::destroyed, this, &PluginLoader::onLogicDestroyed);
    }
    live << l;
}

void PluginLoader::onLogicDestroyed(QObject *)
{
    dropClosed();
}

void PluginLoader::dropClosed()
{
    // The loop runs backwards, so removeAt does not skip the entry after a removed one. An entry
    // keeps its place while its window and at least one logic live.
    for (int i = live.size() - 1; i >= 0; --i) {
        const LiveLogic &l = live.at(i);
        if (!l.window || (!l.businessLogic && !l.guiLogic))
            live.removeAt(i);
    }
}

// Three passes are tried in turn. First, an exact match on the object and its parent. Second, a
// window that now carries the object. Third, for a record with an id, a card still known under id
// 0. Example: a new dict item card under id 0 gets a POST for id 42. If its window already carries
// 42, the second pass finds it; otherwise the third does.
PluginLoader::LiveLogic *PluginLoader::findLive(const ObjectHelper::ObjectInfo &objectInfo,
                                                const ObjectHelper::ObjectInfo &parentObjectInfo,
                                                const QList<ObjectProperty *> &properties, bool saving)
{
    dropClosed();
    for (LiveLogic &l : live) {
        // A card whose new record's store was undone shows an unsaved record again.
        auto *window = qobject_cast<ObjectWidget *>(l.window.data());
        // A record entry matches on its own info unless its window now shows another object.
        if (l.objectInfo == objectInfo && l.parentObjectInfo == parentObjectInfo
            && (!window || !isRecordType(objectInfo.alias) || window->getObjectInfo() == objectInfo))
            return &l;
    }
    // A card that stored its new record carries the record's id before its logics hear of it.
    for (LiveLogic &l : live) {
        auto *window = qobject_cast<ObjectWidget *>(l.window.data());
        if (window && window->getObjectInfo() == objectInfo && window->getParentObjectInfo() == parentObjectInfo)
            return &l;
    }
    // Tables and requests for id 0 get no fallback.
    if (objectInfo.id == 0 || !isRecordType(objectInfo.alias))
        return nullptr;
    // A new record's card is still known under id 0: the window that saved it tells which.
    QList<LiveLogic *> unsaved;
    for (LiveLogic &l : live)
        if (l.objectInfo.alias == objectInfo.alias && l.objectInfo.id == 0 && l.parentObjectInfo == parentObjectInfo)
            unsaved << &l;
    // An ObjectWidgetProperty naming the saving window picks that unsaved card among several.
    for (ObjectProperty *p : properties) {
        if (auto *wp = qobject_cast<ObjectWidgetProperty *>(p)) {
            for (LiveLogic *l : qAsConst(unsaved))
                if (l->window && l->window == static_cast<QObject *>(wp->getObjectWidget()))
                    return l;
        }
    }
    // Only a save is the unsaved card's own: another record's deletion or opening is not.
    return saving && unsaved.size() == 1 ? unsaved.first() : nullptr;
}

BaseBusinessLogic *PluginLoader::findBusinessLogic(const ObjectHelper::ObjectInfo &objectInfo,
                                                   const ObjectHelper::ObjectInfo &parentObjectInfo) const
{
    // The first entry with a live window and an exact match wins. Its business logic may already
    // be gone, and then null is returned. There is no id 0 fallback.
    for (const LiveLogic &l : live)
        if (l.window && l.objectInfo == objectInfo && l.parentObjectInfo == parentObjectInfo)
            return l.businessLogic;
    return nullptr;
}

int PluginLoader::liveLogicCount() const
{
    int count = 0;
    // Each entry counts its surviving logics, zero to two, and every kept procedure logic counts
    // once more.
    for (const LiveLogic &l : live)
        count += (l.businessLogic ? 1 : 0) + (l.guiLogic ? 1 : 0);
    return count + procedureLogics.size();
}

ObjectWidget *PluginLoader::findWindow(const ObjectHelper::ObjectInfo &objectInfo,
                                       const ObjectHelper::ObjectInfo &parentObjectInfo, const QObject *pickFor) const
{
    if (!objectGuiHelper)
        return nullptr;
    // Records are searched among base item dialogs; tables among table windows that pick for the
    // same target.
    if (isRecordType(objectInfo.alias))
        return objectGuiHelper->findObjectWidget(objectInfo, parentObjectInfo, ObjectWidgetConstants::baseItemDialog,
                                                 QString());
    return objectGuiHelper->findTableWindow(objectInfo, parentObjectInfo, pickFor);
}

PluginLoader::LiveLogic *PluginLoader::findLiveTable(const ObjectHelper::ObjectInfo &objectInfo,
                                                     const ObjectHelper::ObjectInfo &parentObjectInfo,
                                                     const QObject *pickFor)
{
    dropClosed();
    for (LiveLogic &l : live) {
        auto *window = qobject_cast<ObjectWidget *>(l.window.data());
        // A null pickFor matches only a window that picks for nothing.
        if (l.objectInfo == objectInfo && l.parentObjectInfo == parentObjectInfo && window
            && ObjectGuiHelper::picksFor(window) == pickFor)
            return &l;
    }
    return nullptr;
}

void PluginLoader::runRecordOperation(const ObjectHelper::ObjectInfo &objectInfo,
                                      const ObjectHelper::ObjectInfo &parentObjectInfo, const QString &operation,
                                      const QList<ObjectProperty *> &properties)
{
    // POST and PUT count as saves, which enables the single-card fallback in findLive.
    LiveLogic *l = findLive(objectInfo, parentObjectInfo, properties,
                            operation == MetabaseConstants::operationPOST || operation == MetabaseConstants::operationPUT);
    if (l && l->businessLogic) {
        // A new record was stored: from now on its card and logics serve the record's id.
        if (operation == MetabaseConstants::operationPOST && objectInfo.id != 0 && l->objectInfo.id != objectInfo.id) {
            l->objectInfo = objectInfo;
            l->businessLogic->setObjectInfo(objectInfo);
        }
        adoptProperties(l->businessLogic, properties);
        l->businessLogic->executeOperation(operation, properties);
        return;
    }
    // Without a live entry, a temporary logic runs the operation and is kept only if it opens
    // windows.
    BaseBusinessLogic *logic = createBusinessLogic(objectInfo, parentObjectInfo);
    if (!logic) {
        if (logLevel > 2)
            qDebug().noquote() << logLinePrefix(3) << "PluginLoader::No business logic for" << operation
                               << describe(objectInfo);
        return;
    }
    const QList<QPointer<QWindow>> before = topLevelWindows();
    adoptProperties(logic, properties);
    logic->executeOperation(operation, properties);
    keepWhileWindowsOpen(logic, before);
}

void PluginLoader::keepWhileWindowsOpen(QObject *logic, const QList<QPointer<QWindow>> &before)
{
    // A window the logic opened is shown and new; only then are its widgets looked for.
    QList<QWindow *> shown;
    // Visible top-level windows missing from the snapshot count as new. A window that existed
    // before and was only raised does not count.
    for (QWindow *w : QGuiApplication::topLevelWindows())
        if (w->isVisible() && !before.contains(QPointer<QWindow>(w)))
            shown << w;
    QList<QWidget *> opened;
    // Only widgets whose native window is among the new ones are kept.
    if (!shown.isEmpty())
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible() && shown.contains(w->windowHandle()))
                opened << w;
    // A run that opened nothing has its logic deleted on a later turn of the event loop.
    if (opened.isEmpty()) {
        logic->deleteLater();
        return;
    }
    // The set holds the logic until it is destroyed. The RunKeeper, parented to the logic, deletes
    // it once its windows are gone.
    procedureLogics.insert(logic);
    connect(logic, &QObject::destroyed, this, [this](QObject *o) { procedureLogics.remove(o); });
    new RunKeeper(logic, opened);
}

void PluginLoader::adoptProperties(QObject *logic, const QList<ObjectProperty *> &properties)
{
    // Null entries and properties that already have a parent are left alone. The first logic
    // handed a property becomes its owner, and later calls leave it there.
    for (ObjectProperty *p : properties)
        if (p && !p->parent())
            p->setParent(logic);
}

#include "moc_pluginloader.cpp"
