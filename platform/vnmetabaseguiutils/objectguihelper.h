// Builds and keeps the windows of metabase objects: windows from templates (cards, table
// windows, graph windows, frames), field editors by field type or by a plugin's "type.alias"
// key, the registry of open windows, and running operations of objects through the logic
// runner that the plugin loader registers.
#ifndef OBJECTGUIHELPER_H
#define OBJECTGUIHELPER_H

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "fieldinfo.h"
#include "objecthelper.h"
#include "objectwidgettemplate.h"

class ChangesChecker;
class FieldEdit;
class FieldEditCreator;
class ObjectLogicRunner;
class ObjectProperty;
class ObjectWidget;
class ObjectWidgetCreator;
class QWidget;

class ObjectGuiHelper : public QObject
{
    Q_OBJECT
public:
    explicit ObjectGuiHelper(QObject *parent = nullptr);
    ~ObjectGuiHelper() override;

    // The open window of that object, type and template name (any name when empty), or null.
    // A table window opened from a link field's picker picks for that field and closes: it is
    // that field's own, never taken for the table's window, nor the table's window for it.
    // The line edit a request to open a table picks for (its "lineEdit" property), or null.
    static QObject *pickedFor(const QList<ObjectProperty *> &properties);
    // The line edit a window picks for; null for a plain table window or another window.
    static QObject *picksFor(const ObjectWidget *window);
    // The open table window (plain or tree) of that table that picks for pickFor, or that is a
    // plain one when pickFor is null; the newest first.
    ObjectWidget *findTableWindow(const ObjectHelper::ObjectInfo &objectInfo,
                                  const ObjectHelper::ObjectInfo &parentObjectInfo, const QObject *pickFor) const;
    ObjectWidget *findObjectWidget(const ObjectHelper::ObjectInfo &objectInfo,
                                   const ObjectHelper::ObjectInfo &parentObjectInfo,
                                   const QString &widgetType, const QString &name = QString()) const;
    // The window of the object built from the template. When registering and the object's
    // window of that type is open already, existed becomes true and that window is returned
    // (raised). Null, with a log line, when the template's type is unknown.
    ObjectWidget *createObjectWidget(const ObjectHelper::ObjectInfo &objectInfo,
                                     const ObjectHelper::ObjectInfo &parentObjectInfo,
                                     const ObjectWidgetTemplate &widgetTemplate,
                                     const QList<ObjectProperty *> &properties, bool &existed,
                                     ObjectWidget *parentObjectWidget = nullptr, QWidget *parentWidget = nullptr,
                                     bool registerWidget = true);
    // The standard template of an object's window: a record's card ("dict_item" with its table
    // as parent), a table's window ("dict_table"), a procedure's dialog; from the metadata's
    // window templates where they describe the object.
    ObjectWidgetTemplate getDefaultTemplate(const ObjectHelper::ObjectInfo &objectInfo,
                                            const ObjectHelper::ObjectInfo &parentObjectInfo) const;
    // Whether the current user may see a record whose card is asked for; when not, says so in a
    // message box. A record that is not there (a new record's card) may be shown.
    bool mayShowRecord(const ObjectHelper::ObjectInfo &objectInfo, const ObjectHelper::ObjectInfo &parentObjectInfo);
    // Whether the current user may add, change and delete records of a table (a table's or a
    // record's descriptors): the tables that decide rights are the administrator's alone, and
    // their windows offer anybody else nothing the record services would refuse.
    static bool mayChangeRecords(const ObjectHelper::ObjectInfo &objectInfo,
                                 const ObjectHelper::ObjectInfo &parentObjectInfo);
    // Opens the object's window from its standard template and shows it: what "SHOW" does
    // when no GUI logic takes it. A card of a record the user may not see does not open.
    ObjectWidget *openObjectWidget(const ObjectHelper::ObjectInfo &objectInfo,
                                   const ObjectHelper::ObjectInfo &parentObjectInfo,
                                   const QList<ObjectProperty *> &properties);

    // Runs an operation of an object through the logic runner; without one, "GET" opens the
    // object's window (a record's card, a table's window) and other operations are logged.
    void executeOperation(const ObjectHelper::ObjectInfo &objectInfo,
                          const ObjectHelper::ObjectInfo &parentObjectInfo, const QString &operation,
                          const QList<ObjectProperty *> &properties);
    // The same for the object's child operation; without a runner, "GET" with "objectId" on a
    // table opens that record's card.
    void executeChildOperation(const ObjectHelper::ObjectInfo &objectInfo,
                               const ObjectHelper::ObjectInfo &parentObjectInfo, const QString &operation,
                               const QList<ObjectProperty *> &properties);
    // Runs a procedure by alias with "GET" and the given properties.
    void runProcedure(const QString &procedureAlias, const QList<ObjectProperty *> &properties);
    // Starts the printing of a record (the print-forms procedure).
    void showReport(const ObjectHelper::ObjectInfo &objectInfo, const ObjectHelper::ObjectInfo &parentObjectInfo);
    void showHelp(const ObjectHelper::ObjectInfo &objectInfo,
                  const ObjectHelper::ObjectInfo &parentObjectInfo = ObjectHelper::ObjectInfo());

    void setLogicRunner(ObjectLogicRunner *runner) { logicRunner = runner; }
    ObjectLogicRunner *getLogicRunner() const { return logicRunner; }

    // The editor of a field: a plugin's when one serves "type.alias", else the stock kind of
    // the field type; null for a type no editor shows. With multiLine, the editor of a list of
    // the field's values (a condition IN or NOT IN). The caller owns it.
    FieldEdit *createFieldEdit(const FieldInfo &field, ChangesChecker *checker, QWidget *parent,
                               bool multiLine = false);
    static QString fieldEditKey(const FieldInfo &field);
    // Registries the plugin loader fills; later registrations of a key or type replace earlier
    // ones (with a log line). Creators are not owned.
    void registerFieldEditCreator(FieldEditCreator *creator);
    void registerObjectWidgetCreator(ObjectWidgetCreator *creator);
    FieldEditCreator *getFieldEditCreator(const QString &key) const;
    ObjectWidgetCreator *getObjectWidgetCreator(const QString &widgetType) const;

    // Where new top-level windows go: the main window, when set, parents them (as windows).
    void setMainWidget(QWidget *widget) { mainWidget = widget; }
    QWidget *getMainWidget() const { return mainWidget; }
    // Every open registered window, oldest first.
    QList<ObjectWidget *> getObjectWidgets() const;
    // Closes every open window (asking nothing); for logging out and tests.
    void clearWindows();
    // The registry's key of a record set a window keeps for itself (decision: windows never
    // share a set with plugins).
    ObjectHelper::ObjectInfo newDataUnitKey(const QString &kind);

signals:
    void objectWidgetCreated(ObjectWidget *objectWidget);
    void operationRequested(const ObjectHelper::ObjectInfo &objectInfo,
                            const ObjectHelper::ObjectInfo &parentObjectInfo, const QString &operation);

private:
    ObjectWidget *makeObjectWidget(const ObjectHelper::ObjectInfo &objectInfo,
                                   const ObjectHelper::ObjectInfo &parentObjectInfo,
                                   const ObjectWidgetTemplate &widgetTemplate,
                                   const QList<ObjectProperty *> &properties, QWidget *parentWidget);
    void fallbackOperation(const ObjectHelper::ObjectInfo &objectInfo,
                           const ObjectHelper::ObjectInfo &parentObjectInfo, const QString &operation,
                           const QList<ObjectProperty *> &properties, bool child);
    // The open window of that object and type that a new request may take over: a picker
    // window only for its own field (pickFor), a plain one only for a plain request.
    ObjectWidget *findOpenWindow(const ObjectHelper::ObjectInfo &objectInfo,
                                 const ObjectHelper::ObjectInfo &parentObjectInfo, const QString &widgetType,
                                 const QObject *pickFor) const;

    ObjectLogicRunner *logicRunner = nullptr;
    QHash<QString, QPointer<FieldEditCreator>> fieldEditCreators;
    QHash<QString, QPointer<ObjectWidgetCreator>> objectWidgetCreators;
    QList<QPointer<ObjectWidget>> openWidgets;
    QPointer<QWidget> mainWidget;
    quint64 unitKeyCounter = 0;
};

// The process-wide window helper, set up by the GUI controller.
extern ObjectGuiHelper *objectGuiHelper;

#endif
