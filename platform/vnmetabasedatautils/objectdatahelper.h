// Owns every record set, writes records (insert, update, delete) with the framework's system
// fields, applies the access rules through the query parser, and keeps the option values per
// user in s_meta.
#ifndef OBJECTDATAHELPER_H
#define OBJECTDATAHELPER_H

#include <QHash>
#include <QList>
#include <QMap>
#include <QElapsedTimer>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <memory>
#include <vector>

#include "dbutils.h"
#include "fieldinfo.h"
#include "objectdataunit.h"
#include "objecthelper.h"
#include "objectoperationresult.h"

class QueryExecutor;
class QueryParser;
class RecordAccessPolicy;

class ObjectDataHelper : public QObject
{
    Q_OBJECT
public:
    // Uses the process-wide objectHelper and dbUtils (or the given ones).
    explicit ObjectDataHelper(QObject *parent = nullptr);
    ObjectDataHelper(ObjectHelper *helper, DBUtils *db, QObject *parent = nullptr);
    ~ObjectDataHelper() override;

    // The set of (object, parent, key): the same pointer for the same three. A table
    // descriptor with an empty parent gives a set over the table; ("dict_item", id) with its
    // table as parent gives the record's own set. Null when the object is unknown.
    ObjectDataUnit *getContentDataUnit(const ObjectHelper::ObjectInfo &object,
                                       const ObjectHelper::ObjectInfo &parent,
                                       const ObjectHelper::ObjectInfo &key = ObjectHelper::ObjectInfo());
    // "Справочник.X", "Справочники.X", a part table's alias or the bare alias; null when unknown.
    ObjectDataUnit *getContentDataUnitOnMetaAlias(const QString &metaAlias);
    // Gives a set back: freed when its last holder gives it back; null is accepted.
    void deleteObjectDataUnit(ObjectDataUnit *unit);
    // The set over a saved query that the data-unit generator keeps under that key, or null.
    ObjectDataUnit *getQueryDataUnit(const QString &key) const;

    // Writes. The purpose is a set's getDataPurpose(): the table's full name. Whatever calls
    // them, a user who is no administrator changes no table that decides rights (apart from the
    // access rows the system's procedures write for her, AccessRowWrites), stores no "NATIVE"
    // text, updates and deletes only records she may see and only her own saved queries, and puts
    // no row under a contract she may not see.
    ObjectOperationResult insertObject(const QString &purpose, quint64 &newId, const QList<FieldInfo> &fields);
    ObjectOperationResult insertObjects(const QString &purpose, const QList<QList<FieldInfo>> &rows,
                                        QList<quint64> *newIds = nullptr);
    ObjectOperationResult updateObject(const QString &purpose, quint64 id, const QList<FieldInfo> &fields);
    ObjectOperationResult deleteObject(const QString &purpose, quint64 id);
    ObjectOperationResult deleteObjects(const QString &purpose, const QList<unsigned long long> &ids);

    // Sets one field's value in a field list (the first field of that name).
    static void setObjectFieldValue(QList<FieldInfo> &fields, const QString &fieldName, const QVariant &value);

    // Whether a record exists that the current user may not see: its card does not open. One
    // query, none for a table without access rules; false for a record that is not there, true
    // when the rights cannot be read (no connection open among them: rightsReadLost says so).
    bool isRecordHidden(const ObjectHelper::ObjectInfo &record, const ObjectHelper::ObjectInfo &parent);
    // Whether a stored record of the table (a table descriptor) is hidden from the current user;
    // given a field alias, one whose field holds the value. One query, none for a table without
    // access rules; true when the rights cannot be read (no connection open among them).
    bool hasHiddenRecord(const ObjectHelper::ObjectInfo &table, const QString &fieldAlias = QString(),
                         const QVariant &value = QVariant());
    // Whether the current user may update and delete that stored record, by the rules the writes
    // apply (see above): one query. False for a record that is not there or whose rights cannot
    // be read.
    bool mayChangeRecord(const QString &purpose, quint64 id) const;
    // Whether the current user may write the table at all (its rows' own rules aside): not when
    // only an administrator changes it and she is none.
    bool mayWriteTable(const MetaObject *table) const;
    // Whether the system's procedures may write access rows for the record on the current
    // user's behalf: she may see it, or she wrote it herself through these services moments ago
    // in this login (the rows that the procedures of one save write one after another may take
    // it out of her reach in between). Else the rows could hand her a record hidden from her.
    bool mayWriteAccessRowsOf(const ObjectHelper::ObjectInfo &record, const ObjectHelper::ObjectInfo &parent);
    // After one of the four above answered "hidden" or "may not": the lost connection's text when
    // its read failed because the session was lost (it answered nothing then, and the user is
    // told so, not that the record is not hers); else empty.
    QString rightsReadLost() const { return m_rightsLost; }

    // Option values stored for a user (0: the system's), by key; a missing key is not stored.
    // One that could not be read gives an empty map, and a log line.
    QMap<QString, QVariant> loadOptionsValues(quint64 userId);
    // The same, telling a read that failed (false, with the reason as the user is told it in
    // *error) from one that found nothing.
    bool loadOptionsValues(quint64 userId, QMap<QString, QVariant> *values, QString *error);
    // Stores the values (an invalid value removes the stored one); one transaction. A user who
    // is no administrator stores only her own values of the options that are not the system's
    // alone; anything else is refused (false) and nothing is stored. Why not: optionsError().
    bool saveOptionsValues(quint64 userId, const QMap<QString, QVariant> &values);
    QString optionsError() const { return m_optionsError; }
    // Sets the current option values for the user: the user's, else the system's, else the
    // default. When the stored values could not be read, those not read are the defaults and
    // optionsUnread() says why; empty when every one was read.
    void applyOptionsValues(quint64 userId);
    QString optionsUnread() const { return m_optionsUnread; }

    QueryParser *getQueryParser() const { return m_parser; }
    // The current user's access rules that record sets and translated queries apply.
    RecordAccessPolicy *getAccessPolicy() const { return m_policy; }
    QueryExecutor *getQueryExecutor() const { return m_executor; }

    ObjectHelper *getObjectHelper() const { return m_helper; }
    DBUtils *getDbUtils() const { return m_db; }
    // Reads a data-unit file of the metabase folder ("queryutils_dataunits"): the metadata
    // object whose table keeps each data purpose it names. False, taking nothing, when the file
    // cannot be read or names an object that is no table.
    bool loadDataUnitsFromFile(const QString &name);
    // The table a purpose names (through a data-unit file, else as a full name), or null.
    const MetaObject *tableOfPurpose(const QString &purpose) const;
    // The purpose of a table: its full name ("Справочники.X", "ТабличныеЧасти.Owner.X" …).
    QString purposeOf(const MetaObject *table) const;

    // Translates a record set's conditions and order terms over table alias tableAlias
    // (access rules applied unless privileged; the table's own rule left to the caller when not
    // tableRule, who applies it another way); false with the reason in error. A statement with
    // the filter begins with "WITH " and `with` when it is not empty, whose values (withBinds)
    // come before all of its others (QueryParser::RecordFilter).
    bool translateFilter(const MetaObject *table, const QString &sqlRef, bool privileged,
                         const QStringList &conditions, const QStringList &orderTerms,
                         QString &joins, QString &where, QString &orderBy, QList<QVariant> &binds,
                         QString &with, QList<QVariant> &withBinds, QString &error, bool tableRule = true) const;

private slots:
    void onCurrentUserChanged(const DBUtils::UserInfo &user);

private:
    friend class AccessRowWrites;

    struct UnitKey {
        QString object; quint64 objectId; QString parent; quint64 parentId; QString key; quint64 keyId;
        bool operator==(const UnitKey &o) const;
    };

    struct WritePlan;

    void init();
    void dropStaleWritePlans() const;
    const WritePlan *writePlan(const MetaObject *table, const QList<FieldInfo> &fields, bool insert, bool postgres);
    // alone: the write is the caller's only statement inside a transaction, and a failure must
    // undo it alone.
    ObjectOperationResult writeRow(const MetaObject *table, quint64 &id, const QList<FieldInfo> &fields, bool insert,
                                   bool alone = false);
    QString generateQueryUnit(const QString &name, const QString &text, const QMap<QString, QString> &aliases);

    // The guards of the writes (see the writes above).
    ObjectOperationResult checkRightsWrite(const MetaObject *table, const QString &failText) const;
    // What a refusal of a write only an administrator makes tells: the refusal given, or the lost
    // connection when her roles could not be read because the session was lost.
    QString administratorOnly(const QString &refusal) const;
    // What a record must meet to be updated or deleted by the current user (table referenced in
    // SQL as ref); empty when every record may be.
    QString writeCondition(const MetaObject *table, const QString &ref, QList<QVariant> &binds, quint64 record = 0) const;
    ObjectOperationResult checkDeletable(const MetaObject *table, const QList<unsigned long long> &ids,
                                         const QString &failText) const;
    // The failure of an update or delete that met no row: the record is not there, or the user
    // may not change it.
    ObjectOperationResult refusedOrMissing(const MetaObject *table, quint64 id, bool deleting,
                                           const QString &failText) const;
    // The place in fields of the first of the links (places in fields) that the current user may
    // not set to the record it names (a stored row, id not 0, may keep the one it names), or -1:
    // one query. When the rights cannot be read (the session lost), -1 with the reason, as the
    // user is told it, in *unread: no refusal is made up of it.
    int refusedLink(const MetaObject *table, const QList<FieldInfo> &fields, const QVector<int> &links,
                    quint64 id, QString *unread) const;
    // The failure of a write that would set a link to a record the user may not see, with the
    // field named.
    ObjectOperationResult linkRefused(const MetaObject *table, const MetaField &link, const QVariant &value,
                                      const QString &failText) const;
    // exists (when given) tells whether the record is there at all.
    bool isRecordHidden(const MetaObject *table, quint64 id, bool *exists = nullptr) const;
    // A failed write of a value another record holds (ConnectionState::uniqueText) told with the
    // field and that record: of the unique indexes the database keeps on the table, the first
    // whose every column the write gives a value names the field, and the record (other than
    // id) that holds those values is named by its display field and code, or, when the user may
    // not see it, as one hidden from her. Any other failure comes back as it is. Run where the
    // session reads (not in a transaction the failure aborted).
    ObjectOperationResult namedUniqueHolder(const ObjectOperationResult &failure, const MetaObject *table,
                                            const QList<FieldInfo> &fields, quint64 id) const;
    bool mayStoreOptions(quint64 userId, const QMap<QString, QVariant> &values) const;

    ObjectHelper *m_helper;
    DBUtils *m_db;
    QueryParser *m_parser = nullptr;
    QueryExecutor *m_executor = nullptr;
    RecordAccessPolicy *m_policy = nullptr;
    QList<QPair<UnitKey, ObjectDataUnit *>> m_units;
    QHash<QString, ObjectDataUnit *> m_queryUnits;
    int m_queryUnitCounter = 0;
    // Made from the metadata of ObjectHelper::generation() m_writePlansGeneration.
    mutable std::vector<std::unique_ptr<WritePlan>> m_writePlans;
    mutable std::unique_ptr<WritePlan> m_failedPlan;
    mutable QHash<QString, const MetaObject *> m_purposeTables;
    QHash<QString, QPair<QString, QString>> m_dataUnits;   // purpose -> object alias and type
    mutable quint64 m_writePlansGeneration = 0;
    int m_accessRowWrites = 0;
    QString m_optionsError;
    QString m_optionsUnread;
    // The records the current login wrote last, newest last.
    struct Written {
        quint64 table;
        quint64 id;
        QElapsedTimer age;
    };
    QList<Written> m_justWritten;
    // Why the last read of a record's rights failed, when the session was lost (rightsReadLost).
    mutable QString m_rightsLost;
    // Before rights are read: whether the connection can run the read (one closed or lost is
    // opened again first); when not, why, in m_rightsLost, worded as any other statement's.
    bool rightsReadable() const;
    void noteWritten(const MetaObject *table, const QList<quint64> &ids);
};

// Opened by the system's procedures that write the access rows of a record on the user's behalf
// (the rows of a contract or record she wrote): while one is open, the access registers take
// those writes from a user who is no administrator. Nests. The procedures run to their end on
// the main thread without an event loop, so no write of the user's own comes in under it.
class AccessRowWrites
{
public:
    explicit AccessRowWrites(ObjectDataHelper *helper);
    ~AccessRowWrites();
    AccessRowWrites(const AccessRowWrites &) = delete;
    AccessRowWrites &operator=(const AccessRowWrites &) = delete;

private:
    QPointer<ObjectDataHelper> m_helper;
};

// The process-wide record services, set up by the controller.
extern ObjectDataHelper *objectDataHelper;

#endif
