// A panel made by a test's object-widget creator: it records the calls the window makes on it,
// reads one field of the record's shared set when it loads, hands a value of that field over
// when the record is saved, and keeps the changes checker it was given.
#ifndef PROBEPANEL_H
#define PROBEPANEL_H

#include <QPointer>
#include <QStringList>
#include <QVariant>

#include "objectwidget.h"
#include "changeschecker.h"
#include "objectwidgetcreator.h"

class ChangesChecker;
class QFrame;

class ProbePanel : public ObjectWidget
{
    Q_OBJECT
public:
    ProbePanel(const ObjectHelper::ObjectInfo &objectInfo, const ObjectHelper::ObjectInfo &parentObjectInfo,
               const QString &widgetType, const QString &widgetName, const QList<ObjectProperty *> &properties,
               QWidget *parentWidget, const QString &field);

    QStringList calls;              // "setObjectWidgets", "showWidget", "initWidget", "prepareDataForSave"
    QVariant loadedValue;           // the field's value in row 0 when setObjectWidgets ran last
    QVariant valueToHandOver;       // written into row 0 on a save when valid
    QPointer<ChangesChecker> checker;

public slots:
    void setProperties(const QList<ObjectProperty *> &properties) override;
    void setObjectWidgets(const QList<ObjectWidget *> &widgets) override;
    QWidget *getWidget() override;
    void showWidget() override;
    void initWidget() override;
    void deleteWidget() override;
    bool prepareDataForSave() override;

private:
    QFrame *frame;
    QString field;
};

class ProbePanelCreator : public ObjectWidgetCreator
{
    Q_OBJECT
public:
    // makesNothing: create() returns null, as a broken plugin might.
    ProbePanelCreator(const QString &type, const QString &field = QString(), bool makesNothing = false)
        : type(type), field(field), makesNothing(makesNothing)
    {
    }
    QList<QPointer<ProbePanel>> made;

public slots:
    QString getObjectWidgetType() override { return type; }
    int getObjectWidgetFlag() override { return 0; }
    ObjectWidget *create(ObjectHelper::ObjectInfo objectInfo, ObjectHelper::ObjectInfo parentObjectInfo,
                         QString widgetType, QString widgetName, QList<ObjectProperty *> properties,
                         QWidget *parentWidget) override;

private:
    QString type;
    QString field;
    bool makesNothing;
};

#endif
