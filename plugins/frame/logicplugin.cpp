#include "logicplugin.h"

#include <QDebug>
#include <QLoggingCategory>
#include <QObject>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextCodec>

#include "basebusinesslogic.h"
#include "baseitemdialog.h"
#include "fieldconstants.h"
#include "metafield.h"
#include "metaobject.h"
#include "metabaseconstants.h"
#include "objectdatahelper.h"
#include "objectdataunit.h"
#include "objectguihelper.h"
#include "objectinfoproperty.h"
#include "objectqvariantproperty.h"
#include "preparedstatements.h"
#include "storednames.h"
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

bool readProcedureRecord(const QList<ObjectProperty *> &properties, const QString &tag, const QStringList &fields,
                         ProcedureRecord *record)
{
    *record = ProcedureRecord();
    if (!objectHelper)
        return false;
    auto *recordProperty = property<ObjectInfoProperty>(properties, MetabaseConstants::objectInfo);
    auto *parentProperty = property<ObjectInfoProperty>(properties, MetabaseConstants::parentObjectInfo);
    if (!recordProperty || !parentProperty)
        return false;
    record->object = recordProperty->getObjectInfo();
    record->parent = parentProperty->getObjectInfo();
    qCDebug(procedureTrace).noquote() << tag << record->object.alias << record->object.id << record->parent.alias
                                      << record->parent.id;
    if (record->object.id == 0) {
        qCDebug(procedureTrace).noquote() << tag << "no record";
        return false;
    }
    const MetaObject *table = objectHelper->metaObject(record->object, record->parent);
    const MetaField *key = table && table->isTable() ? table->field(table->keyField()) : nullptr;
    if (!key) {
        record->error = QStringLiteral("no table for %1 %2 under %3 %4")
                            .arg(record->object.alias).arg(record->object.id)
                            .arg(record->parent.alias).arg(record->parent.id);
        qWarning().noquote() << logLinePrefix(1) << tag << record->error;
        return false;
    }
    const MetaField *uuid = table->field(table->uuidField());
    QStringList columns{StoredNames::quoted(key->storedName),
                        uuid ? StoredNames::quoted(uuid->storedName) : QStringLiteral("NULL")};
    for (const QString &alias : fields) {
        const MetaField *f = table->field(alias);
        if (!f) {
            record->error = QStringLiteral("no field %1 in %2").arg(alias, table->alias);
            qWarning().noquote() << logLinePrefix(1) << tag << record->error;
            return false;
        }
        columns << StoredNames::quoted(f->storedName);
    }
    // Kept prepared: a load runs the procedures for every record it writes.
    const QString sql = QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
                            .arg(columns.join(QStringLiteral(", ")),
                                 StoredNames::qualified(table->schema, table->storedName),
                                 StoredNames::quoted(key->storedName));
    QSqlQuery query;
    bool ok = PreparedStatements::take(sql, query);
    if (ok) {
        query.addBindValue(qulonglong(record->object.id));
        ok = query.exec();
    }
    if (!ok) {
        record->error = query.lastError().text();
        qWarning().noquote() << logLinePrefix(1) << tag << "record" << record->object.id << "of" << table->alias
                             << "not read:" << record->error;
        return false;
    }
    if (query.next()) {
        record->id = query.value(0).toULongLong();
        record->uuid = query.value(1).toString();
        for (int i = 0; i < fields.size(); ++i)
            record->values.insert(fields.at(i), query.value(i + 2));
    }
    PreparedStatements::giveBack(sql, query);
    return true;
}

bool fieldValues(const ObjectHelper::ObjectInfo &tableInfo, const QString &field,
                 const QList<QPair<QString, QVariant>> &equal, QVariantList *values, QString *error)
{
    values->clear();
    auto fail = [&](const QString &why) {
        qWarning().noquote() << logLinePrefix(1) << "rows of" << tableInfo.alias << tableInfo.id << "not read:" << why;
        if (error)
            *error = why;
        return false;
    };
    const MetaObject *table = objectHelper ? objectHelper->metaObject(tableInfo) : nullptr;
    const MetaField *key = table && table->isTable() ? table->field(table->keyField()) : nullptr;
    if (!key)
        return fail(QStringLiteral("no such table"));
    const MetaField *read = table->field(field);
    if (!read)
        return fail(QStringLiteral("no field %1 in %2").arg(field, table->alias));
    QStringList conditions;
    QVariantList binds;
    for (const auto &condition : equal) {
        const MetaField *f = table->field(condition.first);
        if (!f)
            return fail(QStringLiteral("no field %1 in %2").arg(condition.first, table->alias));
        conditions << StoredNames::quoted(f->storedName) + QStringLiteral(" = ?");
        const bool link = f->type == FieldConstants::fieldTypeLink || f->type == FieldConstants::fieldTypeLinkcombo;
        binds << (link ? QVariant(qlonglong(condition.second.toULongLong())) : condition.second);
    }
    // Kept prepared: the procedures ask the same for every record of a load.
    QString sql = QStringLiteral("SELECT %1 FROM %2")
                      .arg(StoredNames::quoted(read->storedName),
                           StoredNames::qualified(table->schema, table->storedName));
    if (!conditions.isEmpty())
        sql += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
    sql += QStringLiteral(" ORDER BY ") + StoredNames::quoted(key->storedName);
    QSqlQuery query;
    bool ok = PreparedStatements::take(sql, query);
    if (ok) {
        for (const QVariant &bind : qAsConst(binds))
            query.addBindValue(bind);
        ok = query.exec();
    }
    if (!ok)
        return fail(query.lastError().text());
    while (query.next())
        *values << query.value(0);
    PreparedStatements::giveBack(sql, query);
    return true;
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
