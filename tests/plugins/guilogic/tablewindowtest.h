// What the tests of the table windows' GUI logics share: opening a table through the
// framework, a logic of the plugin's class whose window gets a tool bar of the test's choice,
// and which actions of a tool bar are hidden.
#ifndef TABLEWINDOWTEST_H
#define TABLEWINDOWTEST_H

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QStringList>
#include <QToolBar>
#include <QWidget>

#include "basetablewindow.h"
#include "metabaseconstants.h"
#include "objectguihelper.h"
#include "objectwidgetnames.h"
#include "objectwidgettemplate.h"
#include "plugintestbed.h"
#include "testsupport.h"
#include "windowtemplate.h"

namespace TableWindowTest {

using ObjectInfo = ObjectHelper::ObjectInfo;

inline ObjectInfo tables()
{
    return ObjectInfo(MetabaseConstants::dictTables, 0);
}

// Opens the table's window as the client does ("GET" on the table) and returns it.
inline BaseTableWindow *open(const QString &alias)
{
    const ObjectInfo table = PluginTestBed::table(alias);
    objectGuiHelper->executeOperation(table, tables(), MetabaseConstants::operationGET, {});
    return qobject_cast<BaseTableWindow *>(
        objectGuiHelper->findObjectWidget(table, tables(), ObjectWidgetNames::baseTableWindow));
}

inline BaseTableWindow *openWindow(const QString &alias)
{
    return qobject_cast<BaseTableWindow *>(
        objectGuiHelper->findObjectWidget(PluginTestBed::table(alias), tables(), ObjectWidgetNames::baseTableWindow));
}

// The captions of the tool bar's actions that are hidden, or shown, in the tool bar's order.
inline QStringList captions(const BaseTableWindow *window, bool visible)
{
    QStringList list;
    if (window && window->getMainToolBar())
        for (QAction *action : window->getMainToolBar()->actions())
            if (action->isVisible() == visible)
                list << action->text();
    return list;
}

// A tool bar of actions by object name, an empty name making an unnamed action; each action's
// caption is its place ("1".."n"), so the test can tell the unnamed ones apart.
inline QList<WindowTemplate::Action> toolBar(const QStringList &names)
{
    QList<WindowTemplate::Action> actions;
    for (int i = 0; i < names.size(); ++i)
        actions << WindowTemplate::Action{names.at(i), QString::number(i + 1), QStringLiteral("toolBar"), QString()};
    return actions;
}

// The plugin's logic class with the tool bar of the test's choice in the window it opens.
template<class Logic>
class WithToolBar : public Logic
{
public:
    WithToolBar(const QString &alias, const QStringList &names)
        : Logic(PluginTestBed::table(alias), tables()), names(names)
    {
    }
    ObjectWidgetTemplate getObjectWidgetTemplate(const QList<ObjectProperty *> &properties) override
    {
        ObjectWidgetTemplate widgetTemplate = Logic::getObjectWidgetTemplate(properties);
        WindowTemplate window = widgetTemplate.getWindowTemplate();
        window.actions = toolBar(names);
        widgetTemplate.setWindowTemplate(window);
        return widgetTemplate;
    }

private:
    QStringList names;
};

// Saves a picture of the window in the build's render folder; the path, or empty on failure.
inline QString render(ObjectWidget *window, const QString &name)
{
    QWidget *widget = window ? window->getWidget() : nullptr;
    if (!widget)
        return QString();
    widget->resize(1180, 360);
    widget->show();
    QApplication::processEvents();
    const QString folder = TestSupport::buildPath(VN_RENDER_DIR);
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + name;
    return widget->grab().save(path, "PNG") ? path : QString();
}

} // namespace TableWindowTest

#endif
