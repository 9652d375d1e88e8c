/*
 * Records its own construction. One line is formatted from the widget type, the widget name and
 * the object and parent aliases with their ids. That line is shown in a styled frame parented to
 * parentWidget, and the same line is logged, so a test can match the log against the screen.
 */
#include "probepanel.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>

#include "pluginprobe.h"

// "panel <type> <name> <object alias>,<id> <parent alias>,<id>"
ProbePanel::ProbePanel(ObjectHelper::ObjectInfo objectInfo, ObjectHelper::ObjectInfo parentObjectInfo,
                       QString widgetType, QString widgetName, QList<ObjectProperty *> properties,
                       QWidget *parentWidget)
    : ObjectWidget(objectInfo, parentObjectInfo, widgetType, widgetName, properties, parentWidget)
{
    setObjectName(QStringLiteral("ProbePanel"));
    // The multi-argument arg fills %1 to %3 at once, and each later arg fills the lowest remaining
    // marker. For example, type "probePanel", name "p", object alias "A" with id 5 and parent
    // alias "B" with id 3 give "panel probePanel p A,5 B,3".
    const QString line = QStringLiteral("panel %1 %2 %3,%4 %5,%6")
                             .arg(widgetType, widgetName, objectInfo.alias)
                             .arg(objectInfo.id)
                             .arg(parentObjectInfo.alias)
                             .arg(parentObjectInfo.id);
    auto *frame = new QFrame(parentWidget);
    frame->setObjectName(QStringLiteral("probePanelFrame"));
    frame->setFrameShape(QFrame::StyledPanel);
    auto *layout = new QHBoxLayout(frame);
    layout->addWidget(new QLabel(line, frame));
    setWidget(frame, false);
    PluginProbe::record(line);
}

#include "moc_probepanel.cpp"
