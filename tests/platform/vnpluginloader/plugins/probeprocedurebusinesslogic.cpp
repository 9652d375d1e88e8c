/*
 * A procedure logic used as a probe by the loader's tests. It logs its creation and destruction
 * under PROBE_ALIAS. For each operation it turns every property into one text entry and logs the
 * operation with the object's alias and id. It stores those entries under "properties" and can
 * open a top-level window on request. The creator registers it for the procedure type under
 * PROBE_ALIAS.
 */
#include "probeprocedurebusinesslogic.h"

#include <QLabel>

#include "metabaseconstants.h"
#include "objectinfoproperty.h"
#include "objectqvariantproperty.h"
#include "objectwidgetproperty.h"
#include "pluginprobe.h"

ProbeProcedureBusinessLogic::ProbeProcedureBusinessLogic(const ObjectHelper::ObjectInfo &objectInfo,
                                                         const ObjectHelper::ObjectInfo &parentObjectInfo)
    : ProcedureBusinessLogic(objectInfo, parentObjectInfo)
{
    setObjectName(QStringLiteral("ProbeProcedureBusinessLogic"));
    PluginProbe::record(QStringLiteral("created %1").arg(PROBE_ALIAS));
}

ProbeProcedureBusinessLogic::~ProbeProcedureBusinessLogic()
{
    PluginProbe::record(QStringLiteral("destroyed %1").arg(PROBE_ALIAS));
}

// Each property as "name=kind:value" in the order given.
void ProbeProcedureBusinessLogic::executeOperation(const QString &operation,
                                                   const QList<ObjectProperty *> &properties)
{
    QStringList seen;
    bool openWindow = false;
    // qobject_cast picks the first kind that matches, in the order info, widget, value; any other
    // class is shown by its class name. For example, an info property "obj" for alias A with id 3
    // gives "obj=info:A,3".
    for (ObjectProperty *p : properties) {
        if (auto *info = qobject_cast<ObjectInfoProperty *>(p)) {
            seen << QStringLiteral("%1=info:%2,%3").arg(p->getName(), info->getObjectInfo().alias)
                        .arg(info->getObjectInfo().id);
        } else if (auto *widget = qobject_cast<ObjectWidgetProperty *>(p)) {
            // The widget is shown as its address, so a test can check that it got the very widget
            // it passed, not just one of the same kind.
            seen << QStringLiteral("%1=widget:%2").arg(p->getName())
                        .arg(reinterpret_cast<quintptr>(widget->getObjectWidget()));
        } else if (auto *value = qobject_cast<ObjectQVariantProperty *>(p)) {
            seen << QStringLiteral("%1=value:%2").arg(p->getName(), value->getValue().toString());
            // When openWindow appears more than once, the last value wins.
            if (p->getName() == QLatin1String("openWindow"))
                openWindow = value->getValue().toBool();
        } else {
            seen << QStringLiteral("%1=%2").arg(p->getName(), QLatin1String(p->metaObject()->className()));
        }
    }
    PluginProbe::record(QStringLiteral("%1 %2 %3,%4").arg(PROBE_ALIAS, operation, objectInfo.alias)
                            .arg(objectInfo.id));
    // The list replaces any earlier one under the same key, so only the latest operation's
    // properties can be read back.
    PluginProbe::setValue(QStringLiteral("properties"), seen);
    if (openWindow) {
        // The label has no parent and the logic keeps no pointer to it; WA_DeleteOnClose makes it
        // free itself when closed, and tests find it by its object name.
        auto *window = new QLabel(QStringLiteral("probe"));
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->setObjectName(QStringLiteral("probeWindow"));
        window->show();
    }
}

QString ProbeProcedureBusinessLogicCreator::getObjectTypeAlias()
{
    return objectHelper->getObjectTypeAlias(MetabaseConstants::procedure);
}

QString ProbeProcedureBusinessLogicCreator::getObjectAlias()
{
    return QStringLiteral(PROBE_ALIAS);
}

BaseBusinessLogic *ProbeProcedureBusinessLogicCreator::create(const ObjectHelper::ObjectInfo &objectInfo,
                                                              const ObjectHelper::ObjectInfo &parentObjectInfo)
{
    return new ProbeProcedureBusinessLogic(objectInfo, parentObjectInfo);
}

#include "moc_probeprocedurebusinesslogic.cpp"
