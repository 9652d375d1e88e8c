#include "logicplugin.h"

#include <QDebug>
#include <QLoggingCategory>
#include <QObject>
#include <QSet>
#include <QTextCodec>

#include "basebusinesslogic.h"
#include "baseitemdialog.h"
#include "fieldconstants.h"
#include "metabaseconstants.h"
#include "objectdatahelper.h"
#include "objectdataunit.h"
#include "objectguihelper.h"
#include "objectinfoproperty.h"
#include "objectqvariantproperty.h"
#include "systemutils.h"

namespace {
// What the record-keeping procedures do, record by record: off unless asked for
// (QT_LOGGING_RULES="vn.procedures.trace.debug=true").
Q_LOGGING_CATEGORY(procedureTrace, "vn.procedures.trace", QtWarningMsg)
} // namespace

namespace LogicPlugin {

QString objectTypeAlias(const QString &key)
{
    return objectHelper ? objectHelper->getObjectTypeAlias(key) : key;
}

QString text(const char *utf8)
{
    if (systemUtils && systemUtils->getCodec())
        return systemUtils->getCodec()->toUnicode(utf8);
    return QString::fromUtf8(utf8);
}

ObjectHelper::ObjectInfo objectInfo(const QList<ObjectProperty *> &properties, const QString &name)
{
    if (auto *p = property<ObjectInfoProperty>(properties, name))
        return p->getObjectInfo();
    return ObjectHelper::ObjectInfo();
}

QVariant value(const QList<ObjectProperty *> &properties, const QString &name)
{
    if (auto *p = property<ObjectQVariantProperty>(properties, name))
        return p->getValue();
    return QVariant();
}

// The logic's descriptors are protected members; the slots give them to anyone.
BaseItemDialog *itemDialog(const BaseBusinessLogic *logic, const QString &widgetName)
{
    if (!logic || !objectGuiHelper)
        return nullptr;
    auto *l = const_cast<BaseBusinessLogic *>(logic);
    return qobject_cast<BaseItemDialog *>(objectGuiHelper->findObjectWidget(
        l->getObjectInfo(), l->getParentObjectInfo(), QStringLiteral("baseItemDialog"), widgetName));
}

bool runProcedure(const QString &alias, const ObjectHelper::ObjectInfo &objectInfo,
                  const ObjectHelper::ObjectInfo &parentObjectInfo, const QString &container)
{
    if (!objectHelper || !objectGuiHelper)
        return false;
    const ObjectHelper::ObjectInfo procedure = objectHelper->getObjectByAlias(
        alias, ObjectHelper::ObjectInfo(MetabaseConstants::procedure, 0),
        ObjectHelper::ObjectInfo(MetabaseConstants::procedures, 0));
    if (procedure.id == 0) {
        qWarning() << logLinePrefix(1) << "no procedure" << alias;
        return false;
    }
    QList<ObjectProperty *> properties;
    if (!objectInfo.alias.isEmpty())
        properties << new ObjectInfoProperty(QStringLiteral("objectInfo"), objectInfo, true);
    if (!parentObjectInfo.alias.isEmpty())
        properties << new ObjectInfoProperty(QStringLiteral("parentObjectInfo"), parentObjectInfo, true);
    objectGuiHelper->executeOperation(procedure, ObjectHelper::ObjectInfo(container, 0),
                                      MetabaseConstants::operationGET, properties);
    // The framework takes over the properties of a logic it ran; the rest are ours.
    for (ObjectProperty *p : properties)
        if (!p->parent())
            delete p;
    return true;
}

ObjectDataUnit *openProcedureRecord(const QList<ObjectProperty *> &properties, const QString &tag,
                                    ObjectHelper::ObjectInfo *object, ObjectHelper::ObjectInfo *parent)
{
    if (!objectDataHelper)
        return nullptr;
    auto *recordProperty = property<ObjectInfoProperty>(properties, MetabaseConstants::objectInfo);
    auto *parentProperty = property<ObjectInfoProperty>(properties, MetabaseConstants::parentObjectInfo);
    if (!recordProperty || !parentProperty)
        return nullptr;
    const ObjectHelper::ObjectInfo record = recordProperty->getObjectInfo();
    const ObjectHelper::ObjectInfo table = parentProperty->getObjectInfo();
    qCDebug(procedureTrace).noquote() << tag << record.alias << record.id << table.alias << table.id;
    if (record.id == 0) {
        qCDebug(procedureTrace).noquote() << tag << "no record";
        return nullptr;
    }
    if (object)
        *object = record;
    if (parent)
        *parent = table;
    ObjectDataUnit *own = objectDataHelper->getContentDataUnit(record, table, ObjectHelper::ObjectInfo(tag, 0));
    if (!own)
        return nullptr;
    own->setPrivilegeMode(true);
    own->refresh(QStringList(), QStringList(), FieldConstants::fieldViews);
    return own;
}

QString idList(const QList<quint64> &ids)
{
    QStringList texts;
    for (quint64 id : ids)
        texts << QString::number(id);
    return QStringLiteral("(%1)").arg(texts.join(QStringLiteral(", ")));
}

QList<quint64> ancestors(quint64 id, const std::function<quint64(quint64)> &parentOf)
{
    QList<quint64> chain;
    QSet<quint64> seen{id};
    quint64 current = id;
    while (current != 0) {
        const quint64 parent = parentOf(current);
        if (parent == 0)
            break;
        if (seen.contains(parent)) {
            qWarning() << logLinePrefix(1) << "parent chain of" << id << "loops at" << parent;
            break;
        }
        seen.insert(parent);
        chain << parent;
        current = parent;
    }
    return chain;
}

} // namespace LogicPlugin
