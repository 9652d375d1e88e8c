#include "probepanel.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

#include "changeschecker.h"
#include "objectdatahelper.h"
#include "objectdataunit.h"
#include "objectqobjectproperty.h"
#include "objectwidgetnames.h"

ProbePanel::ProbePanel(const ObjectHelper::ObjectInfo &object, const ObjectHelper::ObjectInfo &parentObject,
                       const QString &type, const QString &name, const QList<ObjectProperty *> &props,
                       QWidget *parent, const QString &fieldName)
    : ObjectWidget(object, parentObject, type, name, props, parent), field(fieldName)
{
    // The frame's parent is the passed widget, not the panel; getWidget returns it and
    // deleteWidget schedules its deletion.
    frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("probePanel"));
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setStyleSheet(QStringLiteral("#probePanel { background: #fff3c4; border: 1px solid #c9a400; }"));
    auto *layout = new QHBoxLayout(frame);
    layout->setContentsMargins(6, 2, 6, 2);
    auto *button = new QToolButton(frame);
    button->setText(type);
    button->setAutoRaise(true);
    layout->addWidget(button);
    auto *label = new QLabel(QStringLiteral("(test panel)"), frame);
    label->setObjectName(QStringLiteral("probeLabel"));
    layout->addWidget(label);
    // Uses the `properties` member rather than the `props` argument, so the changes-checker lookup
    // also runs at construction.
    setProperties(properties);
}

void ProbePanel::setProperties(const QList<ObjectProperty *> &props)
{
    ObjectWidget::setProperties(props);
    // `checker` keeps its old value when there is no helper or no matching QObject property.
    if (objectHelper)
        if (auto *p = qobject_cast<ObjectQObjectProperty *>(objectHelper->findProperty(props, ObjectWidgetNames::changesChecker)))
            checker = qobject_cast<ChangesChecker *>(p->getObject());
}

void ProbePanel::setObjectWidgets(const QList<ObjectWidget *> &widgets)
{
    ObjectWidget::setObjectWidgets(widgets);
    calls << QStringLiteral("setObjectWidgets");
    // With no field or no data helper, `loadedValue` keeps whatever it held before.
    if (field.isEmpty() || !objectDataHelper)
        return;
    // A fresh unit is opened for each read and deleted afterwards, so no unit outlives the call.
    if (ObjectDataUnit *unit = objectDataHelper->getContentDataUnit(objectInfo, parentObjectInfo, ObjectHelper::ObjectInfo())) {
        loadedValue = unit->getObjectFieldValue(field, 0);
        objectDataHelper->deleteObjectDataUnit(unit);
    }
}

QWidget *ProbePanel::getWidget()
{
    return frame;
}

void ProbePanel::showWidget()
{
    calls << QStringLiteral("showWidget");
}

void ProbePanel::initWidget()
{
    calls << QStringLiteral("initWidget");
}

void ProbePanel::deleteWidget()
{
    calls << QStringLiteral("deleteWidget");
    frame->deleteLater();
}

bool ProbePanel::prepareDataForSave()
{
    calls << QStringLiteral("prepareDataForSave");
    // A refusal by the base stops the save before any write. An invalid hand-over value writes
    // nothing but still lets the save go on.
    if (!ObjectWidget::prepareDataForSave())
        return false;
    if (field.isEmpty() || !valueToHandOver.isValid() || !objectDataHelper)
        return true;
    if (ObjectDataUnit *unit = objectDataHelper->getContentDataUnit(objectInfo, parentObjectInfo, ObjectHelper::ObjectInfo())) {
        unit->setObjectFieldValue(field, valueToHandOver, 0, false);
        objectDataHelper->deleteObjectDataUnit(unit);
    }
    return true;
}

ObjectWidget *ProbePanelCreator::create(ObjectHelper::ObjectInfo objectInfo, ObjectHelper::ObjectInfo parentObjectInfo,
                                        QString widgetType, QString widgetName, QList<ObjectProperty *> properties,
                                        QWidget *parentWidget)
{
    // Returning null imitates a creator that fails to build its widget.
    if (makesNothing)
        return nullptr;
    auto *panel = new ProbePanel(objectInfo, parentObjectInfo, widgetType, widgetName, properties, parentWidget, field);
    // Entries in `made` turn null once their panel is deleted.
    made << panel;
    return panel;
}

#include "moc_probepanel.cpp"
