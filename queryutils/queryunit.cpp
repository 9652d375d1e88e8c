#include "queryunit.h"

#include <QDebug>
#include <QDomDocument>
#include <QDomElement>
#include <QMessageBox>

#include <limits>

#include "dbutils.h"
#include "fieldconstants.h"
#include "fieldinfo.h"
#include "metabaseconstants.h"
#include "metaobject.h"
#include "objectdatahelper.h"
#include "objectdataunit.h"
#include "objecthelper.h"
#include "objectoperationresult.h"
#include "queryparser.h"
#include "queryunitconstants.h"
#include "systemutils.h"

namespace {

const QString documentType = QStringLiteral("QueryFields");
const QString listElement = QStringLiteral("FieldsList");
const QString fieldElement = QStringLiteral("Field");
const QString queryAliasAttribute = QStringLiteral("queryAlias");
const QString showAliasAttribute = QStringLiteral("showAlias");

// Fields of the saved-query record as the set of one query gives them.
const QString nameField = QStringLiteral("Наименование");
const QString textField = QStringLiteral("Запрос");
const QString aliasesField = QStringLiteral("ПсевдонимыПолей");

// The stored columns a save writes, in this order.
const QString nameColumn = QStringLiteral("name_full");
const QString textColumn = QStringLiteral("query");
const QString aliasesColumn = QStringLiteral("field_aliases");

const quint64 largestQueryId = quint64(std::numeric_limits<int>::max());

void logError(const QString &text)
{
    if (logLevel > 0)
        qWarning().noquote() << logLinePrefix(1) << text;
}

const MetaObject *savedQueryTable()
{
    return objectDataHelper ? objectDataHelper->tableOfPurpose(QueryUnitConstants::queryObject) : nullptr;
}

// The record set of one saved query, row 0 being the record; null when there is none. The
// caller gives it back with deleteObjectDataUnit.
ObjectDataUnit *metaDataUnit(quint64 id)
{
    const MetaObject *table = savedQueryTable();
    if (!table) {
        logError(QStringLiteral("QueryUnit::No saved-query table \"%1\" in the metadata").arg(QueryUnitConstants::queryObject));
        return nullptr;
    }
    ObjectDataUnit *unit = objectDataHelper->getContentDataUnit(
        ObjectHelper::ObjectInfo(MetabaseConstants::dictItem, id), ObjectHelper::ObjectInfo(table->type, table->id),
        ObjectHelper::ObjectInfo(MetabaseConstants::allFields, 0));
    if (!unit)
        return nullptr;
    if (!unit->refresh(QStringList(), QStringList(), FieldConstants::fieldViews)) {
        logError(QStringLiteral("QueryUnit::Saved query %1 not read: %2").arg(id).arg(unit->lastError()));
        objectDataHelper->deleteObjectDataUnit(unit);
        return nullptr;
    }
    if (unit->getDataItemsCount() == 0) {
        objectDataHelper->deleteObjectDataUnit(unit);
        return nullptr;
    }
    return unit;
}

// The field the metadata keeps a stored column under: the record services write by field.
QString fieldOfColumn(const MetaObject *table, const QString &column)
{
    for (const MetaField &f : table->fields)
        if (f.storedName == column)
            return f.alias;
    return QString();
}

// The message names the query, its text says why; what failed inside stays in the details.
void showStoreFailure(const QString &message, const QString &reason, const QString &detail = QString())
{
    logError(QStringLiteral("QueryUnit::Saved query not stored: %1 %2 %3").arg(message, reason, detail));
    if (systemUtils)
        systemUtils->showErrorMessage(message, reason, detail, QStringLiteral("Внимание"));
}

// The reason of a refused or failed write; the failed operation when it gives none.
QString reasonOf(const ObjectOperationResult &result)
{
    return result.further().isEmpty() ? result.message() : result.further();
}

QString detailOf(const ObjectOperationResult &result)
{
    return result.further().isEmpty() ? QString() : result.message();
}

} // namespace

QueryUnit::QueryUnit(QObject *parent) : QObject(parent), queryId(0)
{
}

QueryUnit::~QueryUnit() = default;

int QueryUnit::getQueryId()
{
    return int(quint32(queryId & 0xffffffffu));
}

void QueryUnit::setQueryId(int id)
{
    queryId = quint64(qint64(id));
    if (queryId > largestQueryId) {
        // A negative int widens to an id the store never gives out; it would name no record or
        // somebody else's.
        logError(QStringLiteral("QueryUnit::Saved-query id %1 is above %2; nothing loaded").arg(queryId).arg(largestQueryId));
        return;
    }
    if (!objectDataHelper) {
        logError(QStringLiteral("QueryUnit::No record services; saved query %1 not loaded").arg(queryId));
        return;
    }
    ObjectDataUnit *unit = metaDataUnit(queryId);
    if (!unit)
        return;
    queryName = unit->getObjectFieldValue(nameField, 0).toString();
    queryStr = unit->getObjectFieldValue(textField, 0).toString();
    queryShowAliases = decodeQueryShowAliases(unit->getObjectFieldValue(aliasesField, 0).toString());
    objectDataHelper->deleteObjectDataUnit(unit);
}

QString QueryUnit::getQueryName()
{
    return queryName;
}

void QueryUnit::setQueryName(const QString &name)
{
    queryName = name;
}

QString QueryUnit::getQueryStr()
{
    return queryStr;
}

void QueryUnit::setQueryStr(const QString &str)
{
    queryStr = str;
}

QMap<QString, QString> QueryUnit::getQueryShowAliases()
{
    return queryShowAliases;
}

void QueryUnit::setQueryShowAliases(const QMap<QString, QString> &aliases)
{
    queryShowAliases = aliases;
}

QString QueryUnit::prepareQuery()
{
    QueryParser *parser = objectDataHelper ? objectDataHelper->getQueryParser() : nullptr;
    if (!parser) {
        logError(QStringLiteral("QueryUnit::No query parser; query \"%1\" not prepared").arg(queryName));
        return QString();
    }
    return parser->generateDataUnit(ObjectHelper::ObjectInfo(QueryUnitConstants::userQuery, queryId), queryName,
                                    queryStr, queryShowAliases);
}

bool QueryUnit::saveQuery()
{
    const QString title = QStringLiteral("Внимание");
    if (queryName.isEmpty()) {
        QMessageBox::information(nullptr, title, QStringLiteral("Не задано наименование запроса"), QMessageBox::Ok);
        return false;
    }
    if (queryStr.isEmpty()) {
        QMessageBox::information(nullptr, title, QStringLiteral("Не задано тело запроса"), QMessageBox::Ok);
        return false;
    }
    const QString failText = QStringLiteral("Запрос \"%1\" не сохранен").arg(queryName);
    if (queryId > largestQueryId) {
        showStoreFailure(failText, QStringLiteral("Код запроса %1 больше %2").arg(queryId).arg(largestQueryId));
        return false;
    }
    const MetaObject *table = savedQueryTable();
    DBUtils *db = objectDataHelper ? objectDataHelper->getDbUtils() : nullptr;
    if (!table || !db) {
        showStoreFailure(failText, QStringLiteral("Нет таблицы сохраненных запросов"));
        return false;
    }
    const QList<QPair<QString, QVariant>> values = {
        {nameColumn, queryName}, {textColumn, queryStr}, {aliasesColumn, encodeQueryShowAliases(queryShowAliases)}};
    QList<FieldInfo> fields;
    for (const auto &value : values) {
        const QString field = fieldOfColumn(table, value.first);
        if (field.isEmpty()) {
            showStoreFailure(failText, QStringLiteral("Нет поля \"%1\" в таблице сохраненных запросов").arg(value.first));
            return false;
        }
        fields << FieldInfo(field, value.second, QString(), QString());
    }

    if (queryId != 0) {
        const ObjectOperationResult result =
            objectDataHelper->updateObject(QueryUnitConstants::queryObject, queryId, fields);
        if (!result.isSuccess()) {
            showStoreFailure(failText, reasonOf(result), detailOf(result));
            return false;
        }
        return true;
    }

    // The insert runs inside a transaction of its own, so a new id that does not fit the int
    // interface is rolled back instead of leaving a record nobody can address.
    if (!db->beginTransaction()) {
        showStoreFailure(failText, db->lastError());
        return false;
    }
    quint64 newId = 0;
    const ObjectOperationResult result =
        objectDataHelper->insertObject(QueryUnitConstants::queryObject, newId, fields);
    if (!result.isSuccess()) {
        db->rollbackTransaction();
        showStoreFailure(failText, reasonOf(result), detailOf(result));
        return false;
    }
    if (newId > largestQueryId) {
        db->rollbackTransaction();
        showStoreFailure(failText, QStringLiteral("Код нового запроса %1 больше %2").arg(newId).arg(largestQueryId));
        return false;
    }
    if (!db->commitTransaction()) {
        showStoreFailure(failText, db->lastError());
        return false;
    }
    queryId = newId;
    return true;
}

QString QueryUnit::encodeQueryShowAliases(QMap<QString, QString> aliases)
{
    QDomDocument document(documentType);
    QDomElement list = document.createElement(listElement);
    document.appendChild(list);
    for (auto it = aliases.cbegin(); it != aliases.cend(); ++it) {
        QDomElement field = document.createElement(fieldElement);
        field.setAttribute(queryAliasAttribute, it.key());
        field.setAttribute(showAliasAttribute, it.value());
        list.appendChild(field);
    }
    return document.toString(1);
}

QMap<QString, QString> QueryUnit::decodeQueryShowAliases(const QString &text)
{
    QMap<QString, QString> aliases;
    QDomDocument document;
    if (!document.setContent(text))
        return aliases;
    const QDomElement list = document.documentElement();
    for (QDomElement e = list.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        aliases.insert(e.attribute(queryAliasAttribute), e.attribute(showAliasAttribute));
    return aliases;
}

#include "moc_queryunit.cpp"
