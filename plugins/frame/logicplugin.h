// What the business-logic plugins share: texts through the system codec, typed lookup of the
// operation properties, the card a logic customises, running a procedure by its alias, and a
// walk up a parent chain that cannot loop.
#ifndef LOGICPLUGIN_H
#define LOGICPLUGIN_H

#include <functional>

#include <QHash>
#include <QList>
#include <QLoggingCategory>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "objecthelper.h"
#include "objectoperationresult.h"
#include "objectproperty.h"

class BaseBusinessLogic;
class BaseItemDialog;
class ObjectDataUnit;

namespace LogicPlugin {

// What the record-keeping procedures do, record by record: off unless asked for
// (QT_LOGGING_RULES="vn.procedures.trace.debug=true").
Q_DECLARE_LOGGING_CATEGORY(procedureTrace)

// What the object helper calls the object type of that key ("procedure", "dict_item" …).
QString objectTypeAlias(const QString &key);

// A UTF-8 text of the plugin through the system's codec.
QString text(const char *utf8);

// The property of that name when it is of kind T; null when it is missing or of another kind.
template<class T>
T *property(const QList<ObjectProperty *> &properties, const QString &name)
{
    for (ObjectProperty *p : properties)
        if (p && p->getName() == name)
            return qobject_cast<T *>(p);
    return nullptr;
}

// The descriptor an ObjectInfoProperty of that name carries; an empty one when absent.
ObjectHelper::ObjectInfo objectInfo(const QList<ObjectProperty *> &properties, const QString &name);

// The value an ObjectQVariantProperty of that name carries; invalid when absent.
QVariant value(const QList<ObjectProperty *> &properties, const QString &name);

// The open card of the logic's record (the window "GET" opened), or null.
BaseItemDialog *itemDialog(const BaseBusinessLogic *logic, const QString &widgetName = QString());

// Runs the procedure of that alias with "GET". The list carries "objectInfo" and
// "parentObjectInfo" only for the descriptors that name an object type; the container is the
// parent descriptor of the run ("procedures" or "dict_tables", identifier 0). False, with a log
// line, when there is no such procedure. Properties the framework did not take over are freed.
bool runProcedure(const QString &alias, const ObjectHelper::ObjectInfo &objectInfo,
                  const ObjectHelper::ObjectInfo &parentObjectInfo,
                  const QString &container = QStringLiteral("procedures"));

// The fields of a procedure's record that it reads, as readProcedureRecord gives them.
struct ProcedureRecord {
    ObjectHelper::ObjectInfo object;    // the run's "objectInfo"
    ObjectHelper::ObjectInfo parent;    // the run's "parentObjectInfo"
    quint64 id = 0;                     // 0 when the record is not there
    QString uuid;
    QHash<QString, QVariant> values;    // by field alias; a link as its record id
    QString error;                      // why the record could not be read

    QVariant value(const QString &field) const { return values.value(field); }
};

// The record a procedure runs for, as the run's "objectInfo" and "parentObjectInfo" name it,
// after the trace lines procedures write under their tag: its key, its UUID and the fields
// named, read past the access rules through one kept statement, not a record set of every field
// with the texts of its links. False when either property is
// missing or names no record, or when the record cannot be read (the reason in error, logged);
// true with id 0 when there is no such record. With hold, inside an open unit of writes, the
// record is held first, from its reading to the unit's end (WriteUnit::holdRecord): another run
// for it waits until then, told to the user as every wait is.
bool readProcedureRecord(const QList<ObjectProperty *> &properties, const QString &tag, const QStringList &fields,
                         ProcedureRecord *record, bool hold = false);

// Whether a procedure that writes access rows must leave the record of its run alone: the
// current user may not see it (and did not write it herself moments ago,
// ObjectDataHelper::mayWriteAccessRowsOf), so rows written for her could hand it to her. Then a
// log line under the procedure's tag names the record and the logic reports the operation
// failed.
bool refusesHiddenRecord(BaseBusinessLogic *logic, const QString &operation,
                         const QList<ObjectProperty *> &properties, const ProcedureRecord &record,
                         const QString &tag);

// The values of one field in the rows of a table whose fields equal the values given (a link
// by its record id), in the order of the rows' keys: read past the access rules, through a kept
// statement. False, with a log line and the reason in *error, when the table or a field is
// missing or the query fails.
bool fieldValues(const ObjectHelper::ObjectInfo &table, const QString &field,
                 const QList<QPair<QString, QVariant>> &equal, QVariantList *values, QString *error = nullptr);

// Inserts a row into the table of the record set with the values given by field name, in the
// set's field order; a name the set does not have is left out. The insert's result.
ObjectOperationResult insertRow(ObjectDataUnit *unit, const QList<QPair<QString, QVariant>> &values);

// Record ids as a meta-query list: "(1, 2, 3)".
QString idList(const QList<quint64> &ids);

// The condition on a key path ("РезультатыНиокр.Код") that picks the records of those codes:
// the codes listed; where they are as many as one list of a condition takes
// (QuerySyntax::maxListItems) or more, the sub-query of one field that found them, which the
// database runs itself however many they are.
QString codesCondition(const QString &keyPath, const QList<quint64> &codes, const QString &subQuery);

// The R&D results of the right holders that meet a condition: the condition on
// "РезультатыНиокр.Код" (codesCondition) of the results of those right holder rows
// («ПравообладательРезультатыНИОКР», named in the condition by the alias holders), whose
// "Ссылка" the caller read as the user may see them (resultCodes); the sub-query reads them so
// too. Every filter by right holder of results (the tables, the dashboards) takes it.
QString resultsOfHolders(const QList<quint64> &resultCodes, const QString &holders, const QString &holderCondition);

// The chain of ancestors of a record, nearest first, as parentOf gives them (0 = no parent).
// The walk stops before an id it has seen already (a cycle in the data), with a log line.
QList<quint64> ancestors(quint64 id, const std::function<quint64(quint64)> &parentOf);

} // namespace LogicPlugin

#endif
