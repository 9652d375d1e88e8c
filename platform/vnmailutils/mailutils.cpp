/*
 * Looks up the incoming and outgoing message journals by alias and finds their rows by the message
 * identifier field through a bound SQL query. init must succeed first: until it does, both journal
 * pointers stay null and each public call returns false. The inbox check reports separately
 * whether the read worked at all. The inbox insert refuses any attribute the journal lacks, and
 * the outbox update writes the other attributes to every row carrying the identifier inside one
 * transaction.
 */
#include "mailutils.h"

#include <QDebug>
#include <QSqlQuery>

#include "dbutils.h"
#include "fieldinfo.h"
#include "metaobject.h"
#include "objectdatahelper.h"
#include "objecthelper.h"
#include "objectoperationresult.h"
#include "storednames.h"

MailUtils *mailUtils = nullptr;

const QString MailUtils::inboxAlias = QStringLiteral("ЖурналВходящихСообщений");
const QString MailUtils::outboxAlias = QStringLiteral("ЖурналИсходящихСообщений");
const QString MailUtils::messageIdField = QStringLiteral("УУИДСообщения");

MailUtils::MailUtils(QObject *parent) : QObject(parent)
{
    // Only the first instance registers itself; the destructor clears the pointer only when it
    // names this instance.
    if (!mailUtils)
        mailUtils = this;
}

MailUtils::~MailUtils()
{
    if (mailUtils == this)
        mailUtils = nullptr;
}

bool MailUtils::init()
{
    inbox = objectHelper ? objectHelper->metaObjectByAlias(inboxAlias) : nullptr;
    outbox = objectHelper ? objectHelper->metaObjectByAlias(outboxAlias) : nullptr;
    // Both journals need the identifier field, since every lookup matches on it; on failure both
    // pointers are reset so that a half-found pair is never used.
    if (!inbox || !outbox || !inbox->field(messageIdField) || !outbox->field(messageIdField)) {
        qWarning() << "MailUtils::The metadata has no mail journals" << inboxAlias << outboxAlias;
        inbox = outbox = nullptr;
        return false;
    }
    return true;
}

QString MailUtils::purposeOf(const MetaObject *journal) const
{
    return objectDataHelper ? objectDataHelper->purposeOf(journal) : QString();
}

QList<quint64> MailUtils::findMessages(const MetaObject *journal, const QString &uuid, bool *ok) const
{
    // ok is written before any check, so it must point somewhere; it stays false on each early
    // return, which lets callers tell a failed read from an empty result.
    QList<quint64> ids;
    *ok = false;
    if (!journal || !dbUtils)
        return ids;
    const MetaField *idField = journal->field(messageIdField);
    const MetaField *keyField = journal->field(journal->keyField());
    if (!idField || !keyField)
        return ids;
    // Table and column names come from the metadata and are quoted; the identifier goes in only as
    // a bound value.
    const QString sql = QStringLiteral("SELECT %1 FROM %2 WHERE %3 = :uuid")
                            .arg(StoredNames::quoted(keyField->storedName),
                                 StoredNames::qualified(journal->schema, journal->storedName),
                                 StoredNames::quoted(idField->storedName));
    QSqlQuery query;
    if (!dbUtils->execQuery(sql, {DBUtils::QueryBindValue(QStringLiteral("uuid"), uuid)}, query))
        return ids;
    while (query.next())
        ids.append(query.value(0).toULongLong());
    *ok = true;
    return ids;
}

bool MailUtils::haveMessageInMailInbox(const QMap<QString, QVariant> &attributes, bool *read)
{
    bool ok = false;
    const QString uuid = attributes.value(messageIdField).toString();
    // A missing inbox or an empty identifier skips the query and leaves ok false, so read then
    // reports no answer.
    const QList<quint64> ids = inbox && !uuid.isEmpty() ? findMessages(inbox, uuid, &ok) : QList<quint64>();
    if (read)
        *read = ok;
    return ok && !ids.isEmpty();
}

bool MailUtils::putMessageToMailInbox(const QMap<QString, QVariant> &attributes)
{
    if (!inbox || !objectDataHelper || attributes.value(messageIdField).toString().isEmpty())
        return false;
    QList<FieldInfo> fields;
    for (auto it = attributes.cbegin(); it != attributes.cend(); ++it) {
        // Every key, the identifier included, must be a field of the incoming journal; one unknown
        // key stores nothing.
        if (!inbox->field(it.key())) {
            qWarning() << "MailUtils::Incoming message has an unknown field" << it.key();
            return false;
        }
        fields.append(FieldInfo(it.key(), it.value(), it.key(), QString()));
    }
    quint64 newId = 0;
    const ObjectOperationResult result = objectDataHelper->insertObject(purposeOf(inbox), newId, fields);
    if (!result.isSuccess()) {
        qWarning() << "MailUtils::Incoming message not stored" << result.value(1) << result.value(2);
        return false;
    }
    // A successful insert that yields id 0 still counts as not stored.
    return newId != 0;
}

bool MailUtils::setMailOutboxMessageAttributes(const QMap<QString, QVariant> &attributes)
{
    const QString uuid = attributes.value(messageIdField).toString();
    if (!outbox || !objectDataHelper || uuid.isEmpty())
        return false;
    QList<FieldInfo> fields;
    for (auto it = attributes.cbegin(); it != attributes.cend(); ++it) {
        // The identifier only selects the rows; it is not written back.
        if (it.key() == messageIdField)
            continue;
        if (!outbox->field(it.key())) {
            qWarning() << "MailUtils::Outgoing message has no field" << it.key();
            return false;
        }
        fields.append(FieldInfo(it.key(), it.value(), it.key(), QString()));
    }
    bool ok = false;
    const QList<quint64> ids = findMessages(outbox, uuid, &ok);
    if (!ok || ids.isEmpty())
        return false;
    // A set holding nothing but the identifier changes nothing, yet succeeds once a row was found.
    if (fields.isEmpty())
        return true;
    // One identifier names one message; should it stand on several rows, all of them change.
    if (!dbUtils->beginTransaction())
        return false;
    // A failed update rolls back the rows already updated before it.
    for (quint64 id : ids) {
        const ObjectOperationResult result = objectDataHelper->updateObject(purposeOf(outbox), id, fields);
        if (!result.isSuccess()) {
            qWarning() << "MailUtils::Outgoing message not updated" << result.value(1) << result.value(2);
            dbUtils->rollbackTransaction();
            return false;
        }
    }
    return dbUtils->commitTransaction();
}

#include "moc_mailutils.cpp"
