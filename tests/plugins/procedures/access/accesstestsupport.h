// What the tests of the access and "Форма1" procedures share: reading the access registers,
// what the current user may see, running a procedure through the framework as the client
// does, and making one kind of write fail on purpose.
#ifndef ACCESSTESTSUPPORT_H
#define ACCESSTESTSUPPORT_H

#include <QList>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QTest>

#include "dbutils.h"
#include "messagerecorder.h"
#include "metabaseconstants.h"
#include "objectdatahelper.h"
#include "objectdataunit.h"
#include "objectguihelper.h"
#include "objecthelper.h"
#include "objectproperty.h"
#include "plugintestbed.h"
#include "storednames.h"

namespace AccessTest {

using ObjectInfo = ObjectHelper::ObjectInfo;

inline ObjectInfo registerTable(const QString &alias)
{
    return objectHelper->getObjectByAlias(alias, ObjectInfo(MetabaseConstants::registerTable, 0),
                                          ObjectInfo(MetabaseConstants::registerTables, 0));
}

// The rows of a table that meet the conditions, every rule aside, each as its fields' values
// (with "Код"), in the order of "Код".
inline QList<QVariantMap> rows(const ObjectInfo &table, const QStringList &conditions = QStringList())
{
    QList<QVariantMap> result;
    ObjectDataUnit *unit = objectDataHelper->getContentDataUnit(table, ObjectInfo(), ObjectInfo(QStringLiteral("ACCESSTEST"), 0));
    if (!unit)
        return result;
    unit->setPrivilegeMode(true);
    if (unit->refresh(conditions))
        for (int row = 0; row < unit->getDataItemsCount(); ++row) {
            const ObjectDataUnit::DataItem item = unit->getObjectDataItem(row, unit->getDataItemsCount());
            QVariantMap values;
            for (auto it = item.values.cbegin(); it != item.values.cend(); ++it)
                values.insert(it.key(), it.value().value);
            values.insert(QStringLiteral("Код"), item.id);
            values.insert(QStringLiteral("УУИД"), item.text);
            result << values;
        }
    objectDataHelper->deleteObjectDataUnit(unit);
    return result;
}

inline QList<QVariantMap> registerRows(const QString &alias, const QStringList &conditions = QStringList())
{
    return rows(registerTable(alias), conditions);
}

// One field of the register's rows that meet the conditions, as numbers, in the order of "Код".
inline QList<quint64> registerNumbers(const QString &alias, const QString &field,
                                      const QStringList &conditions = QStringList())
{
    QList<quint64> numbers;
    for (const QVariantMap &row : registerRows(alias, conditions))
        numbers << row.value(field).toULongLong();
    return numbers;
}

// The ids of a dictionary's records the current user may see.
inline QList<quint64> visibleIds(const QString &tableAlias)
{
    QList<quint64> ids;
    ObjectDataUnit *unit = objectDataHelper->getContentDataUnit(PluginTestBed::table(tableAlias), ObjectInfo(),
                                                                ObjectInfo(QStringLiteral("ACCESSTESTVISIBLE"), 0));
    if (!unit)
        return ids;
    if (unit->refresh())
        for (int row = 0; row < unit->getDataItemsCount(); ++row)
            ids << unit->getObjectDataItem(row, unit->getDataItemsCount()).id;
    objectDataHelper->deleteObjectDataUnit(unit);
    return ids;
}

// Runs a procedure by alias through the window helper, as a menu or tool bar of the client
// does. The framework's logic adopts the properties that have no parent.
inline void runProcedure(const QString &alias, const QString &operation, const QList<ObjectProperty *> &properties)
{
    const ObjectInfo procedure = objectHelper->getObjectByAlias(alias, ObjectInfo(MetabaseConstants::procedure, 0),
                                                                ObjectInfo(MetabaseConstants::procedures, 0));
    objectGuiHelper->executeOperation(procedure, ObjectInfo(MetabaseConstants::procedures, 0), operation, properties);
    for (ObjectProperty *p : properties)
        if (!p->parent())
            delete p;
}

// Inserts a row of any table through the record services; 0 on failure.
inline quint64 insertRow(const ObjectInfo &table, const QVariantMap &values)
{
    ObjectDataUnit *unit = objectDataHelper->getContentDataUnit(table, ObjectInfo(), ObjectInfo(QStringLiteral("ACCESSTEST"), 0));
    if (!unit)
        return 0;
    QList<FieldInfo> fields;
    for (FieldInfo f : unit->getObjectFields())
        if (values.contains(f.name)) {
            f.value = values.value(f.name);
            fields << f;
        }
    quint64 newId = 0;
    const ObjectOperationResult result = objectDataHelper->insertObject(unit->getDataPurpose(), newId, fields);
    objectDataHelper->deleteObjectDataUnit(unit);
    return result.isSuccess() ? newId : 0;
}

// The record-access register's row that names an organisation for a record of a dictionary:
// that organisation's users see the record besides.
inline bool nameForOrganisation(const QString &table, quint64 id, quint64 organisation)
{
    return insertRow(registerTable(QStringLiteral("ДоступОрганизацийКЗаписям")),
                     {{QStringLiteral("Организация"), organisation},
                      {QStringLiteral("ИмяОбъекта"), QStringLiteral("Справочники.") + table},
                      {QStringLiteral("UuidОбъекта"), PluginTestBed::field(table, id, QStringLiteral("УУИД"))}});
}

// Stores the given fields of one row; false on failure.
inline bool updateRow(const ObjectInfo &table, quint64 id, const QVariantMap &values)
{
    ObjectDataUnit *unit = objectDataHelper->getContentDataUnit(table, ObjectInfo(), ObjectInfo(QStringLiteral("ACCESSTEST"), 0));
    if (!unit)
        return false;
    QList<FieldInfo> fields;
    for (FieldInfo f : unit->getObjectFields())
        if (values.contains(f.name)) {
            f.value = values.value(f.name);
            fields << f;
        }
    const ObjectOperationResult result = objectDataHelper->updateObject(unit->getDataPurpose(), id, fields);
    objectDataHelper->deleteObjectDataUnit(unit);
    return result.isSuccess();
}

inline bool deleteRow(const ObjectInfo &table, quint64 id)
{
    ObjectDataUnit *unit = objectDataHelper->getContentDataUnit(table, ObjectInfo(), ObjectInfo(QStringLiteral("ACCESSTEST"), 0));
    if (!unit)
        return false;
    const ObjectOperationResult result = objectDataHelper->deleteObject(unit->getDataPurpose(), id);
    objectDataHelper->deleteObjectDataUnit(unit);
    return result.isSuccess();
}

inline QString joined(const QList<quint64> &ids)
{
    QStringList texts;
    for (quint64 id : ids)
        texts << QString::number(id);
    return texts.join(QLatin1Char(','));
}

// The numbers of a comma-separated text ("5,4"): the other way of joined().
inline QList<quint64> numbers(const QString &text)
{
    QList<quint64> list;
    for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts))
        list << part.toULongLong();
    return list;
}

// The runs after which a procedure must have written nothing: other operations, a launch
// without the record's descriptors, and a record not stored yet (identifier 0).
inline void addRunsThatWriteNothing()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<bool>("withObject");
    QTest::addColumn<bool>("withParent");
    QTest::addColumn<bool>("unsaved");
    QTest::newRow("POST") << "POST" << true << true << false;
    QTest::newRow("PUT") << "PUT" << true << true << false;
    QTest::newRow("no parentObjectInfo") << "GET" << true << false << false;
    QTest::newRow("no objectInfo") << "GET" << false << true << false;
    QTest::newRow("identifier 0") << "GET" << true << true << true;
}

inline bool exec(const QString &statement)
{
    QSqlQuery query;
    return dbUtils->execQuery(statement, query);
}

// While it lives, inserting into the table a row whose field has that value fails in the
// database, as a broken connection or a constraint would make it fail ("refused by the test").
class FailingInserts : public FailingWrites
{
public:
    FailingInserts(const ObjectInfo &table, const QString &field, quint64 value)
        : FailingWrites(storedName(table), QStringLiteral("INSERT"), valueCondition(table, field, value))
    {
    }

private:
    static QString storedName(const ObjectInfo &table)
    {
        const MetaObject *meta = objectHelper->metaObject(table);
        return meta ? meta->storedName : QString();
    }
    static QString valueCondition(const ObjectInfo &table, const QString &field, quint64 value)
    {
        const MetaField *column = objectHelper->metaField(table, field);
        return QStringLiteral("NEW.%1 = %2").arg(StoredNames::quoted(column ? column->storedName : field)).arg(value);
    }
};

} // namespace AccessTest

#endif
