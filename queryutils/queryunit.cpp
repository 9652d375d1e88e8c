#include "queryunit.h"

#include <QDebug>
#include <QDomDocument>
#include <QDomElement>
#include <QMessageBox>

#include <limits>

#include "dbutils.h"
#include "fieldconstants.h"
#include "fieldinfo.h"
#include "heldrows.h"
#include "metabaseconstants.h"
#include "metaobject.h"
#include "objectdatahelper.h"
#include "objectdataunit.h"
#include "objecthelper.h"
#include "objectoperationresult.h"
#include "queryparser.h"
#include "queryunitconstants.h"
#include "systemutils.h"
#include "writeunit.h"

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
    readId = 0;
    readValues.clear();
    ObjectDataUnit *unit = metaDataUnit(queryId);
    if (!unit)
        return;
    queryName = unit->getObjectFieldValue(nameField, 0).toString();
    queryStr = unit->getObjectFieldValue(textField, 0).toString();
    queryShowAliases = decodeQueryShowAliases(unit->getObjectFieldValue(aliasesField, 0).toString());
    // What a save compares with what is stored then.
    readId = queryId;
    for (const QString &field : {nameField, textField, aliasesField})
        readValues.insert(field, unit->getObjectFieldValue(field, 0));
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

    reread = false;
    if (queryId != 0)
        return updateQuery(failText, table, fields);

    // The insert runs inside a unit of its own, so a new id that does not fit the int interface
    // is rolled back instead of leaving a record nobody can address.
    WriteUnit unit(db);
    if (!unit.isOpen()) {
        showStoreFailure(failText, unit.failure());
        return false;
    }
    quint64 newId = 0;
    const ObjectOperationResult result =
        objectDataHelper->insertObject(QueryUnitConstants::queryObject, newId, fields);
    if (!result.isSuccess()) {
        unit.rollback();
        showStoreFailure(failText, reasonOf(result), detailOf(result));
        return false;
    }
    if (newId > largestQueryId) {
        unit.rollback();
        showStoreFailure(failText, QStringLiteral("Код нового запроса %1 больше %2").arg(newId).arg(largestQueryId));
        return false;
    }
    if (!unit.commit()) {
        showStoreFailure(failText, unit.failure());
        return false;
    }
    queryId = newId;
    readId = newId;
    for (const FieldInfo &f : qAsConst(fields))
        readValues.insert(f.name, f.value);
    return true;
}

bool QueryUnit::updateQuery(const QString &failText, const MetaObject *table, const QList<FieldInfo> &fields)
{
    // What the unit changed since it read the query; all of it when it read nothing. The alias
    // names go with the text they name, and so does the text with them.
    const bool compared = readId == queryId;
    auto changedByUnit = [&](const FieldInfo &f) {
        if (!compared)
            return true;
        if (f.name == aliasesField)
            return decodeQueryShowAliases(readValues.value(f.name).toString()) != queryShowAliases;
        return readValues.value(f.name).toString() != f.value.toString();
    };
    QList<FieldInfo> changed;
    bool textOrAliases = false;
    for (const FieldInfo &f : fields)
        if (f.name != nameField && changedByUnit(f))
            textOrAliases = true;
    for (const FieldInfo &f : fields)
        if (f.name == nameField ? changedByUnit(f) : textOrAliases)
            changed << f;

    // Held from its reading to the write, as a card's record: nobody changes it in between, and
    // a save that waits for another's says so.
    WriteUnit unit(objectDataHelper->getDbUtils());
    HeldRows held;
    if (!unit.isOpen() || !held.hold(table, {queryId})) {
        const QString reason = unit.isOpen() ? held.error() : unit.failure();
        unit.rollback();
        showStoreFailure(failText, reason);
        return false;
    }
    if (compared) {
        ObjectDataUnit::DataItem read;
        read.id = readId;
        for (auto it = readValues.cbegin(); it != readValues.cend(); ++it)
            read.values[it.key()].value = it.value();
        const QString refusal = held.staleReason(queryId, changed, read, QStringLiteral("запрос был открыт"));
        if (!refusal.isEmpty()) {
            unit.rollback();
            logError(QStringLiteral("QueryUnit::Saved query %1 not stored: %2").arg(queryId).arg(refusal));
            if (HeldRows::keepMineAfterRefusal(failText + QLatin1Char('.'), refusal, QStringLiteral("в окне запроса"))) {
                // Hers count as read from what is stored now: the next save stores them.
                for (const FieldInfo &f : qAsConst(changed))
                    readValues.insert(f.name, held.value(queryId, f.name));
            } else {
                setQueryId(int(qint64(queryId)));
                reread = true;
            }
            return false;
        }
    }
    // A query gone or out of her reach meanwhile is told by the write.
    if (changed.isEmpty() && !held.has(queryId))
        changed = fields;
    const ObjectOperationResult result = changed.isEmpty()
        ? ObjectOperationResult::success()
        : objectDataHelper->updateObject(QueryUnitConstants::queryObject, queryId, changed);
    if (!result.isSuccess() || !unit.commit()) {
        unit.rollback();
        if (result.isSuccess())
            showStoreFailure(failText, unit.failure());
        else
            showStoreFailure(failText, reasonOf(result), detailOf(result));
        return false;
    }
    // The unit holds the query as stored now: hers, and what others stored in the rest.
    if (held.has(queryId)) {
        readId = queryId;
        for (const QString &field : {nameField, textField, aliasesField})
            readValues.insert(field, held.value(queryId, field));
        for (const FieldInfo &f : qAsConst(changed))
            readValues.insert(f.name, f.value);
        queryName = readValues.value(nameField).toString();
        queryStr = readValues.value(textField).toString();
        if (!textOrAliases)
            queryShowAliases = decodeQueryShowAliases(readValues.value(aliasesField).toString());
    }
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
