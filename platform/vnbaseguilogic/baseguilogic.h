// The GUI logic of one metabase object: builds and shows the object's window when the object
// is opened ("SHOW"). Plugins derive one of its kinds to change the window before it is shown.
#ifndef BASEGUILOGIC_H
#define BASEGUILOGIC_H

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include "objecthelper.h"
#include "objectoperationresult.h"
#include "objectwidgettemplate.h"

class ObjectProperty;
#include "objectwidget.h"

class BaseGuiLogic : public QObject
{
    Q_OBJECT
public:
    BaseGuiLogic(const ObjectHelper::ObjectInfo &objectInfo, const ObjectHelper::ObjectInfo &parentObjectInfo);
    ~BaseGuiLogic() override;

    // The window the base "SHOW" built; null when closed or when a plugin built its own.
    ObjectWidget *getShownObjectWidget() const { return shownObjectWidget; }

public slots:
    virtual ObjectHelper::ObjectInfo getObjectInfo();
    virtual ObjectHelper::ObjectInfo getParentObjectInfo();
    virtual QString generateObjectWidgetTemplateFileName(int kind);
    virtual QString getObjectWidgetTemplateFileName();
    // The object's standard window as the metadata describes it: a procedure's dialog (a
    // card-like window with a save button and an empty field frame).
    virtual ObjectWidgetTemplate getObjectWidgetTemplate(const QList<ObjectProperty *> &properties);
    // "SHOW": builds the window from getObjectWidgetTemplate and shows it.
    virtual void executeOperation(const QString &operation, const QList<ObjectProperty *> &properties);
    virtual void operationFinished(const QString &operation, const ObjectOperationResult &result,
                                   const QList<ObjectProperty *> &properties);

protected:
    ObjectHelper::ObjectInfo objectInfo;
    ObjectHelper::ObjectInfo parentObjectInfo;

private:
    QPointer<ObjectWidget> shownObjectWidget;
};

#endif
