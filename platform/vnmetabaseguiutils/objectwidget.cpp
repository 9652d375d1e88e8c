/*
 * Implements the base object of a window or frame: it keeps the object's descriptors, template and
 * properties, and passes work down its tree of child frames. setObjectWidgets and addChildWidget
 * give each child its parent and root. setRootWidget, setReadOnly, initWidget, getFieldEdits and
 * the save steps then recurse through that tree in template order. Subclasses must call setWidget
 * to give the object something to show. For a top-level widget, closing it deletes the widget, and
 * the widget's destroyed signal then deletes this object.
 */
#include "objectwidget.h"

#include <QDebug>
#include <QMetaMethod>
#include <QWidget>

#include "fieldedit.h"
#include "lockwaitnotice.h"
#include "objectguihelper.h"
#include "objectinfoproperty.h"
#include "objectproperty.h"
#include "objectwidgetnames.h"
#include "objectwidgetproperty.h"
#include "systemutils.h"

ObjectWidget::ObjectWidget(const ObjectHelper::ObjectInfo &object, const ObjectHelper::ObjectInfo &parentObject,
                           const QString &type, const QString &name, const QList<ObjectProperty *> &props,
                           QWidget *parent)
    : objectInfo(object), parentObjectInfo(parentObject), widgetType(type), widgetName(name), properties(props),
      parentWidget(parent)
{
    // The Qt object name falls back to the type: an unnamed "dict_item" window is named
    // "dict_item".
    setObjectName(name.isEmpty() ? type : name);
}

ObjectWidget::~ObjectWidget()
{
    // Emitted first, while the editors and the widget still exist.
    emit widgetClosed(this);
    // The field editors belong to this object and go with it.
    qDeleteAll(fieldEdits);
    fieldEdits.clear();
    // A top-level window goes with its object; frames go with their window's widget tree.
    if (widget && topLevel) {
        // Disconnecting first keeps the widget's destroyed signal from reaching onWidgetDestroyed
        // on an object already being destroyed.
        disconnect(widget, nullptr, this, nullptr);
        delete widget.data();
    }
}

QString ObjectWidget::getParentObjectWidgetType() const
{
    // Empty for a root window, which has no parent window.
    return parentObjectWidget ? parentObjectWidget->getObjectWidgetType() : QString();
}

ObjectWidget *ObjectWidget::findChildObjectWidget(const QString &name) const
{
    // Searches depth-first in template order, so a match inside the first child's subtree wins
    // over a later sibling of the same name.
    for (ObjectWidget *child : objectWidgets) {
        if (child->getObjectWidgetName() == name)
            return child;
        if (ObjectWidget *found = child->findChildObjectWidget(name))
            return found;
    }
    return nullptr;
}

void ObjectWidget::build(const ObjectWidgetTemplate &t)
{
    // The base only keeps the template; subclasses build their parts from it.
    widgetTemplate = t;
}

QList<ObjectProperty *> ObjectWidget::createLaunchProperties() const
{
    QList<ObjectProperty *> list;
    // When no root is set, this object is itself the root.
    list << new ObjectInfoProperty(ObjectWidgetNames::objectInfo, objectInfo)
         << new ObjectInfoProperty(ObjectWidgetNames::parentObjectInfo, parentObjectInfo)
         << new ObjectWidgetProperty(ObjectWidgetNames::rootObjectWidget,
                                     rootWidget ? rootWidget.data() : const_cast<ObjectWidget *>(this));
    return list;
}

void ObjectWidget::launchProcedure(const QString &procedureAlias)
{
    // The global helper is null until the GUI controller sets it up.
    if (!objectGuiHelper) {
        qWarning() << logLinePrefix(1) << "ObjectWidget: no window helper to run" << procedureAlias;
        return;
    }
    // A write of the procedure that waits for another user's says so in the window it was
    // started from.
    QWidget *widget = getWidget();
    // The local object is built with the top-level window of this frame, or null when there is no
    // widget, and it lives through the runProcedure call below.
    const LockWaitNotice::ShownIn waitShown(widget ? widget->window() : nullptr);
    objectGuiHelper->runProcedure(procedureAlias, createLaunchProperties());
}

QList<ObjectProperty *> ObjectWidget::getProperties()
{
    return properties;
}

QList<ObjectProperty *> ObjectWidget::getAllProperties()
{
    QList<ObjectProperty *> all = properties;
    // Walks up the parent chain: a frame in a card yields the frame's properties, then the card's.
    for (ObjectWidget *p = parentObjectWidget; p; p = p->getParentObjectWidget())
        all += p->getProperties();
    return all;
}

QVariant ObjectWidget::getValue(const QString &, const QString &)
{
    // The base holds no values, so it answers with an invalid QVariant.
    return QVariant();
}

QString ObjectWidget::getScript(const QString &)
{
    return QString();
}

void ObjectWidget::setObjectInfo(const ObjectHelper::ObjectInfo &info)
{
    objectInfo = info;
}

void ObjectWidget::setParentObjectInfo(const ObjectHelper::ObjectInfo &info)
{
    parentObjectInfo = info;
}

void ObjectWidget::setProperties(const QList<ObjectProperty *> &props)
{
    properties = props;
}

void ObjectWidget::setValue(const QString &name, const QVariant &)
{
    // The base accepts no value and only logs the type and the name.
    qWarning() << logLinePrefix(2) << "ObjectWidget" << widgetType << "takes no value" << name;
}

void ObjectWidget::setObjectWidgets(const QList<ObjectWidget *> &widgets)
{
    // Replaces the list without making this object the children's Qt parent, unlike
    // addChildWidget.
    objectWidgets = widgets;
    for (ObjectWidget *child : widgets) {
        child->setParentObjectWidget(this);
        child->setRootWidget(rootWidget ? rootWidget.data() : this);
    }
}

void ObjectWidget::addChildWidget(ObjectWidget *child)
{
    // A null child and one already listed are ignored.
    if (!child || objectWidgets.contains(child))
        return;
    objectWidgets << child;
    // As the children's Qt parent, this object deletes them along with itself.
    child->setParent(this);
    child->setParentObjectWidget(this);
    child->setRootWidget(rootWidget ? rootWidget.data() : this);
}

void ObjectWidget::setRootWidget(ObjectWidget *root)
{
    rootWidget = root;
    // Recurses so that a new root reaches frames and editors at every depth.
    for (ObjectWidget *child : qAsConst(objectWidgets))
        child->setRootWidget(root);
    for (FieldEdit *edit : qAsConst(fieldEdits))
        edit->setRootWidget(root);
}

void ObjectWidget::setParentWidget(QWidget *parent)
{
    parentWidget = parent;
}

void ObjectWidget::setReadOnly(bool ro)
{
    readOnly = ro;
    // Read-only spreads to every editor and child frame below.
    for (FieldEdit *edit : qAsConst(fieldEdits))
        edit->setReadOnly(ro);
    for (ObjectWidget *child : qAsConst(objectWidgets))
        child->setReadOnly(ro);
}

QWidget *ObjectWidget::getWidget()
{
    return widget;
}

void ObjectWidget::showWidget()
{
    QWidget *w = getWidget();
    // Nothing is shown before setWidget is called.
    if (!w)
        return;
    w->show();
    // Only a window is raised and activated; a frame is just shown inside its window.
    if (w->isWindow()) {
        w->raise();
        w->activateWindow();
    }
}

void ObjectWidget::initWidget()
{
    for (ObjectWidget *child : qAsConst(objectWidgets))
        child->initWidget();
}

void ObjectWidget::refreshWidgetFromDataUnit()
{
    initWidget();
}

void ObjectWidget::deleteWidget()
{
    // Closing a top-level widget deletes it, because of WA_DeleteOnClose, and so this object too.
    if (widget)
        widget->close();
}

QList<FieldEdit *> ObjectWidget::getFieldEdits()
{
    QList<FieldEdit *> all = fieldEdits;
    for (ObjectWidget *child : qAsConst(objectWidgets))
        all += child->getFieldEdits();
    return all;
}

QList<FieldInfo> ObjectWidget::getSystemFieldInfos()
{
    return QList<FieldInfo>();
}

bool ObjectWidget::prepareDataForSave()
{
    // Stops at the first child that refuses, so later children are left unprepared.
    for (ObjectWidget *child : qAsConst(objectWidgets))
        if (!child->prepareDataForSave())
            return false;
    return true;
}

void ObjectWidget::updateDataAfterSave()
{
    for (ObjectWidget *child : qAsConst(objectWidgets))
        child->updateDataAfterSave();
}

QStringList ObjectWidget::getSupportedSignals()
{
    QStringList list;
    const QMetaObject *mo = metaObject();
    // methodOffset skips inherited methods, so only signals of the most-derived class are listed.
    for (int i = mo->methodOffset(); i < mo->methodCount(); ++i)
        if (mo->method(i).methodType() == QMetaMethod::Signal)
            list << QString::fromLatin1(mo->method(i).methodSignature());
    return list;
}

bool ObjectWidget::addSignalHandler(const QString &signalName, QObject *receiver, const char *method)
{
    // The "2" prefix is what Qt's SIGNAL() macro adds, so "changed(QString)" becomes
    // "2changed(QString)" for the string-based connect; method must carry its own prefix.
    const QByteArray signal = QByteArray("2") + QMetaObject::normalizedSignature(signalName.toLatin1().constData());
    if (!receiver || !method || !connect(this, signal.constData(), receiver, method)) {
        qWarning() << logLinePrefix(1) << "ObjectWidget: cannot connect" << signalName << "of" << widgetType;
        return false;
    }
    return true;
}

void ObjectWidget::setWidget(QWidget *w, bool window)
{
    widget = w;
    topLevel = window;
    if (!w)
        return;
    if (window) {
        // Only a top-level widget is deleted on close and takes this object with it; frames live
        // in their window's widget tree.
        w->setAttribute(Qt::WA_DeleteOnClose);
        connect(w, &QObject::destroyed, this, &ObjectWidget::onWidgetDestroyed);
    }
}

void ObjectWidget::onWidgetDestroyed()
{
    emit widgetClosed(this);
    // The deletion is deferred so that the object is not deleted while the destroyed signal is
    // still being delivered.
    deleteLater();
}

#include "moc_objectwidget.cpp"
