// Loads every plugin of the data folder's plugins/ and keeps one registry per creator
// interface; as the window helper's logic runner it runs the operations of objects through
// their logics and keeps those logics alive as long as their windows (for a procedure, as long
// as a window its run left open).
#ifndef PLUGINLOADER_H
#define PLUGINLOADER_H

#include <functional>

#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include "objecthelper.h"
#include "objectlogicrunner.h"

class BaseBusinessLogic;
class BaseBusinessLogicCreator;
class BaseGuiLogic;
class BaseGuiLogicCreator;
class FieldEditCreator;
class ObjectProperty;
class ObjectWidget;
class ObjectWidgetCreator;
class QPluginLoader;
class QWidget;
class QWindow;

class PluginLoader : public QObject, public ObjectLogicRunner
{
    Q_OBJECT
public:
    explicit PluginLoader(QObject *parent = nullptr);
    ~PluginLoader() override;

    // The data folder's plugins/.
    static QString defaultPluginDir();

    // Loads every plugin file of the folder; a file that is no plugin of ours is reported in
    // the log and in errors(). Returns the number of creators registered.
    int loadPlugins(const QString &dir = defaultPluginDir());
    // Loads one plugin file; false with the reason in errors().
    bool loadPlugin(const QString &filePath);
    QStringList errors() const { return loadErrors; }
    QStringList loadedFiles() const;

    // Registries.
    BaseBusinessLogicCreator *businessLogicCreator(const QString &type, const QString &alias) const;
    BaseGuiLogicCreator *guiLogicCreator(const QString &type, const QString &alias) const;
    FieldEditCreator *fieldEditCreator(const QString &key) const;
    ObjectWidgetCreator *objectWidgetCreator(const QString &widgetType) const;
    QList<FieldEditCreator *> fieldEditCreators() const { return fieldEdits.values(); }
    QList<ObjectWidgetCreator *> objectWidgetCreators() const { return objectWidgets.values(); }

    // The business logic for an object: the plugin's, else the framework's default for its
    // kind (records and function tables have one; procedures and plain tables have none).
    BaseBusinessLogic *createBusinessLogic(const ObjectHelper::ObjectInfo &objectInfo,
                                           const ObjectHelper::ObjectInfo &parentObjectInfo);

    // Runs an operation of an object (see the class comment): "GET" on a procedure runs it,
    // "GET" on a table or a record opens its window ("SHOW" to the GUI logic, then "GET" to
    // the business logic), "POST", "PUT" and "DELETE" go to the record's logic.
    void executeOperation(const ObjectHelper::ObjectInfo &objectInfo,
                          const ObjectHelper::ObjectInfo &parentObjectInfo, const QString &operation,
                          const QList<ObjectProperty *> &properties) override;
    // The object's logic (live or made for the call) gets the child operation.
    void executeChildOperation(const ObjectHelper::ObjectInfo &objectInfo,
                               const ObjectHelper::ObjectInfo &parentObjectInfo, const QString &operation,
                               const QList<ObjectProperty *> &properties) override;
    // Runs the procedure of that alias with "GET"; false when there is no such procedure.
    bool runProcedure(const QString &alias, const QList<ObjectProperty *> &properties);

    // The live business logic of an open card or table, or null.
    BaseBusinessLogic *findBusinessLogic(const ObjectHelper::ObjectInfo &objectInfo,
                                         const ObjectHelper::ObjectInfo &parentObjectInfo) const;
    // How many logics the loader keeps alive now (cards, tables, procedures with windows).
    int liveLogicCount() const;

private slots:
    void onLogicDestroyed(QObject *logic);

private:
    struct LiveLogic {
        ObjectHelper::ObjectInfo objectInfo;
        ObjectHelper::ObjectInfo parentObjectInfo;
        QPointer<BaseBusinessLogic> businessLogic;
        QPointer<BaseGuiLogic> guiLogic;
        QPointer<QObject> window;   // the ObjectWidget whose life the logics share
    };

    void registerCreator(QObject *instance, const QString &filePath);
    void openObject(const ObjectHelper::ObjectInfo &objectInfo, const ObjectHelper::ObjectInfo &parentObjectInfo,
                    const QList<ObjectProperty *> &properties);
    void runProcedureLogic(const ObjectHelper::ObjectInfo &objectInfo,
                           const ObjectHelper::ObjectInfo &parentObjectInfo, const QString &operation,
                           const QList<ObjectProperty *> &properties);
    void runRecordOperation(const ObjectHelper::ObjectInfo &objectInfo,
                            const ObjectHelper::ObjectInfo &parentObjectInfo, const QString &operation,
                            const QList<ObjectProperty *> &properties);
    // The live logics of a record; of a new record just stored, its card's still known under id 0
    // (the window the properties name, or for a save the one unsaved card of the table).
    LiveLogic *findLive(const ObjectHelper::ObjectInfo &objectInfo, const ObjectHelper::ObjectInfo &parentObjectInfo,
                        const QList<ObjectProperty *> &properties = QList<ObjectProperty *>(), bool saving = false);
    // The live logics of a table whose window picks for pickFor (a plain window when null).
    LiveLogic *findLiveTable(const ObjectHelper::ObjectInfo &objectInfo,
                             const ObjectHelper::ObjectInfo &parentObjectInfo, const QObject *pickFor);
    ObjectWidget *findWindow(const ObjectHelper::ObjectInfo &objectInfo,
                             const ObjectHelper::ObjectInfo &parentObjectInfo, const QObject *pickFor) const;
    void bindToWindow(LiveLogic live);
    void keepWhileWindowsOpen(QObject *logic, const QList<QPointer<QWindow>> &before);
    void adoptProperties(QObject *logic, const QList<ObjectProperty *> &properties);
    void dropClosed();

    // What this loader replaced, put back when it goes (a second loader in one process).
    ObjectLogicRunner *previousRunner = nullptr;
    std::function<BaseGuiLogicCreator *(const QString &, const QString &)> previousLookup;
    QList<QPluginLoader *> loaders;
    QStringList loadErrors;
    QHash<QPair<QString, QString>, BaseBusinessLogicCreator *> businessLogics;
    QHash<QPair<QString, QString>, BaseGuiLogicCreator *> guiLogics;
    QHash<QString, FieldEditCreator *> fieldEdits;
    QHash<QString, ObjectWidgetCreator *> objectWidgets;
    QList<LiveLogic> live;
    QSet<QObject *> procedureLogics;
};

#endif
