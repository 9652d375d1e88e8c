// The users' access rules as SQL conditions: contracts through the organisation and group
// access registers (a contract without any access row is open to all), a row that belongs to a
// contract (a stage, an additional agreement, an R&D result) to whoever sees its contract,
// records named in the record-access register besides through their organisation rows,
// everything else open; a holder of the administrator role sees everything. Also which tables
// decide rights, which only an administrator changes, and which fields are secret.
#ifndef RECORDACCESSPOLICY_H
#define RECORDACCESSPOLICY_H

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>
#include <QVector>

#include "dbutils.h"
#include "metadatacache.h"
#include "queryaccesspolicy.h"

class ObjectHelper;
struct MetaObject;

class RecordAccessPolicy : public QueryAccessPolicy
{
public:
    RecordAccessPolicy(ObjectHelper *helper, DBUtils *db);
    ~RecordAccessPolicy() override;
    RecordAccessPolicy(const RecordAccessPolicy &) = delete;
    RecordAccessPolicy &operator=(const RecordAccessPolicy &) = delete;

    // The condition for a user known not to hold the administrator role (no role check). A
    // table the record-access register never names needs none; finding that out costs a query.
    QString restriction(const MetaObject &table, const QString &sqlTableRef, QList<QVariant> &binds) const override;
    // The same condition for a statement that reads the whole table: a row that belongs to a
    // contract looks its contract up in the contracts the user may see, found once for the
    // statement, in place of asking the access registers row by row.
    QString scanRestriction(const MetaObject &table, const QString &sqlTableRef, QList<QVariant> &binds) const;
    // The rows the current user may see, administrator or not, as one condition the database
    // answers (no query of its own, so a statement of one record pays nothing more for it);
    // empty when the table has no rule at all.
    QString visibleCondition(const MetaObject &table, const QString &sqlTableRef, QList<QVariant> &binds) const;
    // "The current user holds the administrator role" as an SQL condition.
    QString administratorCondition(QList<QVariant> &binds) const;
    // The link that ties a row of the table to its contract (the contract of a stage or of an
    // additional agreement, the contract document of an R&D result); null for a table whose
    // rows belong to no contract.
    const MetaField *contractLink(const MetaObject &table) const;
    // The condition under which a write may put a row of the table under the contract a value
    // of its contract link names: an administrator may, anyone else only under a contract she
    // may see or, for a stored row (referenced as sqlTableRef; empty for a new one), under the
    // contract it is under already. Empty when the table's rows belong to no contract or the
    // value names none.
    QString placementCondition(const MetaObject &table, const QString &sqlTableRef, const QVariant &contract,
                               QList<QVariant> &binds) const;
    // The record a row of a part table is part of, when that record belongs to a contract (the
    // right holders of an R&D result, its patents abroad, …): such a row is seen and written
    // only with its record. Null for any other table; link, when given, is set to the row's link
    // to its record.
    const MetaObject *contractBoundOwner(const MetaObject &table, const MetaField **link = nullptr) const;
    // The field a write's placement condition reads: the contract link, or a part row's link to
    // a record that belongs to a contract. Null when neither.
    const MetaField *placementLink(const MetaObject &table) const;

    // Whether the current user holds the role whose UUID the option "УУИДРолиАдминистратора" gives.
    // The answer is kept for the login, the database, the option's value and the metadata while
    // the rights change counters (RightsChanges) stay where they were: they are read again when
    // an answer is wanted and the last read is older than the interval (below), and a move of
    // them, made by any program, drops the answer and reads the option again. So a role taken
    // away in another client counts here within that interval. This process's own writes of
    // roles, role members or users through the record services drop it at once (and none is
    // kept until the transaction of such a write has ended); so does another user's login.
    bool isAdministrator() const override;
    // The same, with the counters read now whatever the interval: for the checks of a write, so
    // that what a user writes after her role was taken away is judged without it.
    bool isAdministratorNow() const;
    // The longest time, in milliseconds, between two reads of the counters (1000 unless set);
    // 0 reads them for every answer.
    static void setRightsCheckInterval(int milliseconds);
    // The password digest and the salt of a user.
    bool isSecret(const MetaObject &table, const MetaField &field) const override;
    bool hasSecrets(const MetaObject &table) const;
    // Every secret field with its table.
    QList<QPair<const MetaObject *, const MetaField *>> secretFields() const;
    // The tables that decide who may do what: users, roles, groups and their members, the
    // user-organisation and user-role mappings, the access registers and the stored options.
    // Only an administrator changes them.
    bool decidesRights(const MetaObject &table) const;
    // The tables only an administrator changes: those that decide rights, and the shared print
    // configuration (the report requests and the print forms with their templates), whose text
    // every user's print runs.
    bool changedOnlyByAdministrator(const MetaObject &table) const;
    // The access registers, which the system's own procedures write on a user's behalf.
    bool isAccessRegister(const MetaObject &table) const;
    // The object name the record-access register keeps for a table ("Справочники.Форма1").
    QString objectName(const MetaObject &table) const;

private:
    QString tableRef(const QString &alias) const;
    QString column(const QString &tableAlias, const QString &fieldAlias) const;
    // The rule of a table, whether the register names it or not; empty for a table without one.
    // scan: the contract of a row is looked up among the contracts the user may see (for a
    // statement that reads many rows; see scanRestriction()).
    QString rule(const MetaObject &table, const QString &sqlTableRef, QList<QVariant> &binds, bool scan = false) const;
    QString restrictionOf(const MetaObject &table, const QString &sqlTableRef, QList<QVariant> &binds, bool scan) const;
    // "The user may see the contract whose key the SQL expression gives", with its values.
    QString contractRule(const QString &contract, QList<QVariant> &binds) const;
    // The same, as a look-up of the contract among the contracts the user may see.
    QString seenContract(const QString &contract, QList<QVariant> &binds, bool scan) const;
    // The values rule() binds, for a text made before.
    void ruleValues(const MetaObject &table, QList<QVariant> &binds) const;
    // "The record the row's link names is one the user may see", given that record's condition
    // made for the reference vn_own.
    QString ownerCondition(const MetaObject &owner, const MetaField &link, const QString &sqlTableRef,
                           const QString &ownerVisible, bool scan) const;
    bool hasRule(const MetaObject &table) const;
    bool namedInRecordRegister(const MetaObject &table) const;

    // Drops the kept administrator answer when a table it depends on was written.
    void tableChanged(quint64 tableId);
    bool administrator(bool countersNow) const;
    // Reads the rights change counters when the last read is too old (or always, when now),
    // and drops the kept answer and reads the administrator role's option again once they moved.
    void followRightsChanges(const QString &database, quint64 user, bool now) const;
    // The option's value for the current user as the options store holds it now: her own, else
    // the system's, else the default.
    void reloadAdministratorRoleOption(quint64 user) const;

    ObjectHelper *m_helper;
    DBUtils *m_db;
    // The last administrator answer and what it was given for.
    struct AdministratorAnswer {
        bool known = false;
        bool administrator = false;
        quint64 user = 0;
        QString userName;
        QString login;
        QString database;
        QString roleUuid;
        quint64 metadata = 0;
    };
    mutable AdministratorAnswer m_administrator;
    // The last read of the rights change counters and what it was made for.
    struct RightsCounters {
        bool read = false;               // the values below hold; no answer is kept otherwise
        bool readInTransaction = false;  // they may count this process's writes rolled back since
        bool warned = false;
        QString database;
        quint64 user = 0;
        QVector<qint64> values;
        QElapsedTimer age;
    };
    mutable RightsCounters m_rights;
    // A table the answer depends on was written in a transaction still open: what the answer
    // would say may be rolled back, so none is kept until the transaction ended.
    mutable bool m_rolesWrittenInTransaction = false;
    QMetaObject::Connection m_userChanges;
    QMetaObject::Connection m_tableChanges;
    // The references are few (a record set's own and its links', a table's name).
    mutable MetadataCache<QPair<quintptr, QString>, QString> m_visibleTexts{4096};
};

#endif
