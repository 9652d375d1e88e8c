// The framework's object for one window, dialog or frame of a metabase object: its
// descriptors, type and template name, its properties, its child frames in template order and
// the QWidget it shows. A top-level window deletes its object widget when it closes.
#ifndef OBJECTWIDGET_H
#define OBJECTWIDGET_H

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include "fieldinfo.h"
#include "objecthelper.h"
#include "objectwidgettemplate.h"

class FieldEdit;
class ObjectProperty;


class ObjectWidget : public QObject
{
    Q_OBJECT
public:
    ObjectWidget(const ObjectHelper::ObjectInfo &objectInfo, const ObjectHelper::ObjectInfo &parentObjectInfo,
                 const QString &widgetType, const QString &widgetName,
                 const QList<ObjectProperty *> &properties, QWidget *parentWidget = nullptr);
    ~ObjectWidget() override;

    ObjectHelper::ObjectInfo getObjectInfo() const { return objectInfo; }
    ObjectHelper::ObjectInfo getParentObjectInfo() const { return parentObjectInfo; }
    QString getObjectWidgetType() const { return widgetType; }
    QString getObjectWidgetName() const { return widgetName; }
    QString getParentObjectWidgetType() const;
    QList<ObjectWidget *> getObjectWidgets() const { return objectWidgets; }
    ObjectWidget *getRootWidget() const { return rootWidget; }
    ObjectWidget *getParentObjectWidget() const { return parentObjectWidget; }
    QWidget *getParentWidget() const { return parentWidget; }
    bool isReadOnly() const { return readOnly; }
    ObjectWidgetTemplate getTemplate() const { return widgetTemplate; }
    // The child (at any depth) of that template name, or null.
    ObjectWidget *findChildObjectWidget(const QString &name) const;

    // Builds the window's parts from the template; called once by ObjectGuiHelper before the
    // window is shown. The base keeps the template and its properties.
    virtual void build(const ObjectWidgetTemplate &widgetTemplate);
    // The properties a procedure launched from this place gets (new, parentless: the logic
    // adopts them), in the order of the launch-place table.
    virtual QList<ObjectProperty *> createLaunchProperties() const;
    // Runs a procedure by alias from this place with createLaunchProperties().
    void launchProcedure(const QString &procedureAlias);

public slots:
    virtual QList<ObjectProperty *> getProperties();
    // Own properties, then those of the parents up to the root.
    virtual QList<ObjectProperty *> getAllProperties();
    virtual QVariant getValue(const QString &name, const QString &parameter = QString());
    virtual QString getScript(const QString &name);
    virtual void setObjectInfo(const ObjectHelper::ObjectInfo &info);
    virtual void setParentObjectInfo(const ObjectHelper::ObjectInfo &info);
    virtual void setProperties(const QList<ObjectProperty *> &properties);
    virtual void setValue(const QString &name, const QVariant &value);
    virtual void setObjectWidgets(const QList<ObjectWidget *> &widgets);
    virtual void addChildWidget(ObjectWidget *child);
    virtual void setRootWidget(ObjectWidget *root);
    virtual void setParentWidget(QWidget *parent);
    virtual void setReadOnly(bool readOnly);
    virtual QWidget *getWidget();
    virtual void showWidget();
    virtual void initWidget();
    virtual void refreshWidgetFromDataUnit();
    virtual void deleteWidget();
    // Own editors, then those of the child frames, in the window's order.
    virtual QList<FieldEdit *> getFieldEdits();
    virtual QList<FieldInfo> getSystemFieldInfos();
    virtual bool prepareDataForSave();
    virtual void updateDataAfterSave();
    virtual QStringList getSupportedSignals();
    virtual bool addSignalHandler(const QString &signalName, QObject *receiver, const char *method);

signals:
    // The window's widget is about to go (closed or deleted).
    void widgetClosed(ObjectWidget *objectWidget);

protected:
    // Sets the shown widget; a top-level one is deleted on close and takes this object with it.
    void setWidget(QWidget *widget, bool topLevel);
    // A window (not a frame inside one).
    bool isTopLevel() const { return topLevel; }
    void setParentObjectWidget(ObjectWidget *parent) { parentObjectWidget = parent; }

    ObjectHelper::ObjectInfo objectInfo;
    ObjectHelper::ObjectInfo parentObjectInfo;
    QString widgetType;
    QString widgetName;
    QList<ObjectProperty *> properties;
    QList<ObjectWidget *> objectWidgets;
    QList<FieldEdit *> fieldEdits;
    QPointer<ObjectWidget> rootWidget;
    QPointer<ObjectWidget> parentObjectWidget;
    QPointer<QWidget> parentWidget;
    QPointer<QWidget> widget;
    ObjectWidgetTemplate widgetTemplate;
    bool readOnly = false;
    bool topLevel = false;

private slots:
    void onWidgetDestroyed();
};

Q_DECLARE_METATYPE(ObjectWidget *)

#endif
