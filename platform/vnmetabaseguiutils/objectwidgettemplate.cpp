/*
 * Keeps the description a window is built from: its type, name, properties and child templates.
 * Properties are held through shared pointers whose deleter deletes only parentless ones, so
 * copies of a template share them. Children are stored by value with their container and name, and
 * can be placed inside a direct child that is found by address.
 */
#include "objectwidgettemplate.h"

#include <QDebug>

#include "objectproperty.h"

namespace {
// A property another object owns is only borrowed.
void releaseProperty(ObjectProperty *property)
{
    if (property && !property->parent())
        property->deleteLater();
}
}

ObjectWidgetTemplate::ObjectWidgetTemplate(bool file) : fromFile(file)
{
}

void ObjectWidgetTemplate::addObjectProperty(ObjectProperty *property, bool replace)
{
    if (!property)
        return;
    if (replace) {
        // Walks backwards so that removeAt does not skip the entry that moves into the freed
        // index; every property with that name goes.
        for (int i = properties.size() - 1; i >= 0; --i)
            if (properties.at(i)->getName() == property->getName())
                properties.removeAt(i);
    }
    // The same pointer is taken only once, because a second shared pointer on it would run the
    // deleter a second time.
    for (const auto &p : qAsConst(properties))
        if (p.data() == property)
            return;
    properties << QSharedPointer<ObjectProperty>(property, releaseProperty);
}

QList<ObjectProperty *> ObjectWidgetTemplate::getObjectProperties() const
{
    QList<ObjectProperty *> list;
    for (const auto &p : properties)
        list << p.data();
    return list;
}

ObjectProperty *ObjectWidgetTemplate::findObjectProperty(const QString &name) const
{
    for (const auto &p : properties)
        if (p->getName() == name)
            return p.data();
    return nullptr;
}

void ObjectWidgetTemplate::addObjectWidgetTemplateToContainer(const ObjectWidgetTemplate &child,
                                                              const QString &containerName, const QString &name,
                                                              bool first, ObjectWidgetTemplate *parent)
{
    // Only direct children are searched, by address; a parent deeper down, or one not found, falls
    // through to this template with a warning.
    if (parent && parent != this) {
        for (Child &c : children)
            if (&c.widgetTemplate == parent) {
                c.widgetTemplate.addObjectWidgetTemplateToContainer(child, containerName, name, first, nullptr);
                return;
            }
        qWarning() << "ObjectWidgetTemplate: the parent template is not part of" << widgetType
                   << "; the child" << name << "is added to the template itself";
    }
    // The child is copied, and its properties stay shared with the caller's template.
    Child c{containerName, name, child};
    if (first)
        children.prepend(c);
    else
        children.append(c);
}

QList<ObjectWidgetTemplate::Child> ObjectWidgetTemplate::getChildren() const
{
    return children;
}
