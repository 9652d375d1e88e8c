// The description a window is built from: its type and name, its own properties, child
// templates by container, and the metadata's window template it follows. A value type; the
// properties added to it are shared by its copies and live as long as the last one.
#ifndef OBJECTWIDGETTEMPLATE_H
#define OBJECTWIDGETTEMPLATE_H

#include <QList>
#include <QSharedPointer>
#include <QString>

#include "windowtemplate.h"

class ObjectProperty;

class ObjectWidgetTemplate
{
public:
    struct Child;

    explicit ObjectWidgetTemplate(bool fromFile = false);

    void setObjectWidgetType(const QString &type) { widgetType = type; }
    QString getObjectWidgetType() const { return widgetType; }
    void setObjectWidgetName(const QString &name) { widgetName = name; }
    QString getObjectWidgetName() const { return widgetName; }
    bool isFromFile() const { return fromFile; }
    bool isValid() const { return !widgetType.isEmpty(); }

    // The template takes the property (a parentless one is deleted with the last copy).
    void addObjectProperty(ObjectProperty *property, bool replace = false);
    QList<ObjectProperty *> getObjectProperties() const;
    ObjectProperty *findObjectProperty(const QString &name) const;

    // Adds a child template (a field frame, a frame …) to the named container of this template
    // (or of parent when given; parent must be this template or one of its children).
    void addObjectWidgetTemplateToContainer(const ObjectWidgetTemplate &child, const QString &containerName,
                                            const QString &name, bool first = false,
                                            ObjectWidgetTemplate *parent = nullptr);
    QList<Child> getChildren() const;

    // The metadata's window this template follows (frames, part-table frames, actions,
    // procedures); invalid for a template built in code only.
    void setWindowTemplate(const WindowTemplate &window) { windowTemplate = window; }
    WindowTemplate getWindowTemplate() const { return windowTemplate; }

private:
    QString widgetType;
    QString widgetName;
    bool fromFile;
    QList<QSharedPointer<ObjectProperty>> properties;
    QList<Child> children;
    WindowTemplate windowTemplate;
};

struct ObjectWidgetTemplate::Child
{
    QString container;
    QString name;
    ObjectWidgetTemplate widgetTemplate;
};

#endif
