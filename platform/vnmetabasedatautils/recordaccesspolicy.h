// The users' access rules as SQL conditions: contracts through the organisation and group
// access registers (a contract without any access row is open to all), a row that follows
// another record by a link the metadata marks (a stage, an additional agreement or an R&D result
// its contract, an author, a payment or paperwork its result, a reminder its document; at any
// depth) to whoever sees that record, a record that names the organisation it belongs to by a
// link the metadata marks "owner" (an inventory act, a united form) to that organisation's users,
// a part row with its record, a record that rows of another table hold by a link marked "holds"
// (a stored file, held by its united form's row) with those rows, records named in the
// record-access register besides through their organisation rows, everything else open; a
// holder of the administrator role sees everything.
// Also which tables decide rights, which only an administrator changes, which fields are secret,
// and the one form a record's UUID is kept in.
#ifndef RECORDACCESSPOLICY_H
#define RECORDACCESSPOLICY_H

#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPair>
#include <QSet>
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
    QString queryRestriction(const MetaObject &table, const QString &sqlTableRef,
                             QList<QVariant> &binds) const override;
    // The same condition for a statement that reads the whole table: a row that belongs to a
    // contract looks its contract up in the contracts the user may see, found once for the
    // statement, in place of asking the access registers row by row.
    QString scanRestriction(const MetaObject &table, const QString &sqlTableRef, QList<QVariant> &binds) const;
    // The rows the statement a restriction is asked for next reads: its filter's joins and
    // condition on sqlTableRef, with the condition's values. A rule that asks only the tables the
    // rows' records are in (reminders) asks those of these rows alone. Holds for the next
    // restriction of that table and reference, then is dropped.
    // A record set's statement is kept prepared from read to read: on SQLite, where a kept
    // statement costs no more for its size at each read, its rule is not narrowed (a question
    // more at each read would cost more than it saves).
    void setRowsAsked(const MetaObject &table, const QString &sqlTableRef, const QString &joins, const QString &where,
                      const QList<QVariant> &binds) const;
    void clearRowsAsked() const { m_rowsAsked = RowsAsked(); }
    // While one lives, the conditions made for one statement (a table's and those of its links'
    // texts) ask the register about each table once: every answer is as current as the statement
    // it is asked for. A null policy is allowed.
    class StatementScope
    {
    public:
        explicit StatementScope(const RecordAccessPolicy *policy);
        ~StatementScope();
        StatementScope(const StatementScope &) = delete;
        StatementScope &operator=(const StatementScope &) = delete;

    private:
        const RecordAccessPolicy *m_policy;
    };
    // While one lives, the tables a record's chain names (visibleCondition() with the record) are
    // read once for each record and user: the check before a card opens and the card's own read
    // ask them of the same record in turn. Its answers go with the outermost one, so that no
    // opening uses what another read. A null policy is allowed.
    class OpeningScope
    {
    public:
        explicit OpeningScope(const RecordAccessPolicy *policy);
        ~OpeningScope();
        OpeningScope(const OpeningScope &) = delete;
        OpeningScope &operator=(const OpeningScope &) = delete;

    private:
        const RecordAccessPolicy *m_policy;
    };
    // The rows the current user may see, administrator or not, as one condition the database
    // answers (no query of its own, so a statement of one record pays nothing more for it);
    // empty when the table has no rule at all.
    // With the key of the record the condition is asked for (0: any row), the rule of a row
    // that follows a record by its UUID (a reminder) asks only the tables that hold the records
    // its chain names now.
    QString visibleCondition(const MetaObject &table, const QString &sqlTableRef, QList<QVariant> &binds,
                             quint64 record = 0) const;
    // For a table whose rule visibleCondition() asks of the tables a record's chain names (a
    // reminder): the part of that condition its own readers and the administrator's role settle,
    // the same text for every record, so that the server keeps its plan. A row it holds is seen
    // (visibleCondition() holds for it too); one it does not hold is still to be asked by
    // visibleCondition(). Empty for any other table, or one whose rows have no readers.
    QString settledByReaders(const MetaObject &table, const QString &sqlTableRef, QList<QVariant> &binds) const;
    // "The current user holds the administrator role" as an SQL condition.
    QString administratorCondition(QList<QVariant> &binds) const;
    // The link by which a row of the table follows another record: a stage's and an additional
    // agreement's contract, an R&D result's contract document, an author's, a payment's or a
    // rights contract's result, a reminder's document (by its UUID), a part row's record. Read
    // from the metadata (fields marked "follows", and the owner link of a part table whose
    // record follows a rule of its own); null when the rows follow nothing.
    const MetaField *followedLink(const MetaObject &table) const;
    // The record a row of a part table is part of, when that record has a rule (the right holders
    // of an R&D result, the lists of an inventory act, the status rows of a load journal, …): such
    // a row is seen and written only with its record. Null for any other table.
    const MetaObject *partOwner(const MetaObject &table) const;
    // Whether a write that sets the link of a row of the table is checked: the table it names has
    // a rule, or it is the UUID the row follows.
    bool linkChecked(const MetaObject &table, const MetaField &link) const;
    // The condition under which a write may set the link to the record whose key value gives:
    // an administrator may, anyone else only to a record she may see or, for a stored row
    // (referenced as sqlTableRef; empty for a new one), to the record it names already. Empty
    // when the linked table has no rule or the value names no record. The UUID a row follows
    // (a reminder's document) may name a record she may see, of any table with a rule, or none
    // that is stored; it is compared as canonicalUuid() gives it.
    QString linkCondition(const MetaObject &table, const MetaField &link, const QString &sqlTableRef,
                          const QVariant &value, QList<QVariant> &binds) const;
    // The one form the system keeps a UUID in: lower case, without braces or blanks around
    // (QUuid::WithoutBraces), as records get theirs. A write stores every field that holds a
    // record's UUID (MetaObject::holdsRecordUuid) so, and a plain comparison then matches every
    // spelling. A UUID is the 8-4-4-4-12 hexadecimal digits, in braces or not, with any of the
    // blanks UuidText::blanks() names around it (the no-break spaces too); any other text (a UUID
    // with more after it, one brace, no dashes) stays as it is, but for the blanks around it.
    // The schema builder brings stored values to this form by the same rule (UuidText).
    static QString canonicalUuid(const QString &text);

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
    // Why the last answer of either was "no" without the database saying so: the lost
    // connection's text when the read of her roles failed because the session was lost, so that
    // a refusal tells that instead of a right she holds; empty otherwise.
    QString administratorReadLost() const { return m_administratorLost; }
    // The longest time, in milliseconds, between two reads of the counters (1000 unless set);
    // 0 reads them for every answer.
    static void setRightsCheckInterval(int milliseconds);
    // The password digest and the salt of a user.
    bool isSecret(const MetaObject &table, const MetaField &field) const override;
    bool hasSecrets(const MetaObject &table) const;
    // Every secret field with its table.
    QList<QPair<const MetaObject *, const MetaField *>> secretFields() const;
    // The same rule for a program that reads the metadata by itself (the report runner).
    static bool isSecretField(const MetaObject &table, const MetaField &field);
    static QList<QPair<const MetaObject *, const MetaField *>> secretFieldsOf(const ObjectHelper &metadata);
    // Whether the user of that login holds the administrator role, as the database db reaches
    // says now: the role whose UUID her own value of the option "УУИДРолиАдминистратора" gives,
    // else the system's, else the metadata's default, as at a login. False when it cannot tell
    // (no user of that login, a table it may not read), with why in *error, for a log. userKey, when
    // not 0, is the key of the user the login was checked as (users of a database of an earlier
    // release may share a login); else the first user of the login by key.
    static bool holdsAdministratorRole(const ObjectHelper &metadata, const QSqlDatabase &db, const QString &login,
                                       QString *error = nullptr, quint64 userKey = 0);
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
    // The tables whose rows only an administrator's server role writes on a shared server: those
    // only an administrator changes, with their part tables, but the access registers (the
    // procedures write them for a user who made a record) and the options (a user's own rows are
    // hers, as a guard of the server keeps them).
    QList<const MetaObject *> administrationTables() const;
    // The object name the record-access register keeps for a table ("Справочники.Форма1").
    QString objectName(const MetaObject &table) const;

private:
    QString tableRef(const QString &alias) const;
    QString column(const QString &tableAlias, const QString &fieldAlias) const;
    // The rule of a table, whether the register names it or not; empty for a table without one.
    QString rule(const MetaObject &table, const QString &sqlTableRef, QList<QVariant> &binds) const;
    // The rule of a table as a condition on the row sqlTableRef names. scan: the records a row
    // follows are looked up in lists made once for the statement (for a statement that reads
    // many rows); probe: the register terms are left out for a table the register never names
    // (which costs a query). depth: how deep in the chain of followed records the condition
    // stands, which keeps the references of its levels apart.
    // A followed record is looked up with its own rule first and the comparison of its key (or
    // UUID) after it: the database takes that comparison for its index wherever it stands, and
    // the text nests less deep. SQLite's parser takes a text nested only so deep, and the rule of
    // a row that follows records of many tables, through the records those follow in turn (a
    // reminder's), comes near it.
    QString condition(const MetaObject &table, const QString &sqlTableRef, QList<QVariant> &binds, bool scan,
                      bool probe, int depth) const;
    // The tables holding the records that the chain of the record names by UUID (its own link,
    // and those of the rows of its table it names in turn); false when the table follows no
    // record by UUID or they could not be read.
    bool documentTables(const MetaObject &table, quint64 record, QSet<quintptr> *tables) const;
    // The part of a kept condition's key that says which tables m_only names.
    QString onlyKey() const;
    // condition() at the top, kept for its next use.
    QString keptCondition(const MetaObject &table, const QString &sqlTableRef, QList<QVariant> &binds, bool scan,
                          bool probe) const;
    // "The user may see the contract whose key the SQL expression gives", with its values.
    QString contractRule(const QString &contract, QList<QVariant> &binds) const;
    // What the rows of a table follow, as the metadata says.
    struct Tie {
        const MetaField *link = nullptr;           // the link a row follows; null: none
        const MetaField *owner = nullptr;          // the organisation a record belongs to; null: none
        bool byUuid = false;                       // the link holds the record's UUID, not its key
        bool part = false;                         // a part row: its record's rule alone
        QList<const MetaObject *> targets;         // the tables the followed record may be in
        // The links of other tables' rows that hold a row of this one ("holds": a stored file
        // held by the row of its united form); without a link of its own, a row follows them.
        QList<QPair<const MetaObject *, const MetaField *>> holders;
        QList<const MetaField *> readers;          // links to users who see the row besides
    };
    Tie tie(const MetaObject &table) const;
    // The tables whose rule a condition of that table (one whose rows follow a record by UUID,
    // a reminder) asks, when the database keeps beside each row the table of its record
    // (LinkRules::documentTableColumn): those of the record's chain (record != 0), or of every
    // row its readers alone do not settle for the user (0); *strays: a row names a record while
    // its column names no table (a row stored before the column, or before the database kept the
    // link). False when the table keeps no such column or the tables could not be read.
    // *snapshot (when given): the snapshot of the read's transaction, when the question began it
    // (QueryExecutor::ReadOpening) for a read of the whole table; empty otherwise.
    bool documentTablesByColumn(const MetaObject &table, const Tie &t, quint64 record, QSet<quintptr> *tables,
                                bool *strays, QString *snapshot = nullptr) const;
    // PostgreSQL, a read of the whole table begun in its question's round trip, at the snapshot
    // given: the condition that the user reads the row sqlTableRef names, as the keys of the rows
    // she reads on no other ground than her readers' links (visibleKeys), when they are known at
    // that snapshot; empty when they are not, or are too many to list.
    QString keyedCondition(const MetaObject &table, const Tie &t, const QString &sqlTableRef, const QString &snapshot,
                           bool strays, QList<QVariant> &binds) const;
    // SQLite, outside a transaction: whether nothing was written to the database since the
    // answers kept for the conditions (the tables reminders name, the register's probes) were
    // read, by this connection or any other. Drops them when something was, or when they cannot
    // be kept (PostgreSQL, a transaction open), and says from then on whether answers read now
    // may be kept (m_keepAnswers).
    bool answersHold(const MetaObject &table) const;
    // The column's name when the database has it for the table's followed link; empty otherwise.
    QString documentTableColumn(const MetaObject &table, const Tie &t) const;
    // The database the connection is to (driver, host, port, name), as answers kept for it are
    // told apart.
    QString databaseKey() const;
    // linkCondition() for the UUID a row follows, as its tie gives it.
    QString uuidLinkCondition(const MetaObject &table, const Tie &t, const QString &sqlTableRef, const QString &uuid,
                              QList<QVariant> &binds) const;
    // A part of a condition: its SQL and the values of its marks, in order.
    struct Term {
        QString sql;
        QList<QVariant> binds;
    };
    // What a UUID a row follows is compared with: a column of the row, or else a value bound at
    // each place it stands.
    struct UuidValue {
        QString column;
        QVariant bound;
        // The row's column that keeps the table of the record the UUID names (an SQL
        // expression); empty when there is none.
        QString table;
        QString mark(QList<QVariant> &binds) const;
    };
    // The rule of a row settled by the row alone: its readers, the register, and what it
    // follows (the rows of its own table aside).
    QString ownCondition(const MetaObject &table, const Tie &t, const QString &sqlTableRef, QList<QVariant> &binds,
                         bool scan, bool probe, bool registerTerms, int depth) const;
    // The rule of a table whose rows may follow rows of their own (a reminder about a reminder):
    // a row is seen when a row down its chain is seen alone.
    QString chainCondition(const MetaObject &table, const Tie &t, const QString &sqlTableRef, QList<QVariant> &binds,
                           bool scan, bool probe, bool registerTerms, int depth) const;
    // "A row of the chain that starts at the rows the SELECT gives (their keys) is seen alone".
    QString chainWalk(const MetaObject &table, const Tie &t, const QString &start, QList<QVariant> &binds, bool probe,
                      bool registerTerms, int depth) const;
    // "The record the UUID names is one the user sees", over the tables a UUID may name but the
    // table's own: those of a rule of their own one by one, those the register alone decides on
    // together. Empty when there are none.
    QString uuidSeen(const MetaObject &table, const Tie &t, const UuidValue &value, QList<QVariant> &binds, bool scan,
                     int depth) const;
    // "A record of that UUID is stored", over every table a UUID may name.
    QString uuidStored(const MetaObject &table, const Tie &t, const UuidValue &value, QList<QVariant> &binds, bool scan,
                       int depth) const;
    // A table whose records the register alone decides on.
    bool registerAlone(const MetaObject &table) const;
    // The register's terms for the record of that object name and UUID (SQL expressions): it
    // names the record for no organisation; it names it for one of the user's (one mark, the
    // user, after the two).
    QString unnamedInRegister(const QString &name, const QString &uuid) const;
    QString namedForUser(const QString &name, const QString &uuid) const;
    // A text as an SQL literal.
    static QString sqlText(const QString &text);
    Tie findTie(const MetaObject &table) const;
    // A contract, a table whose rows follow a record (or the rows that hold them), or one whose
    // records name the organisation they belong to: a table with a rule of its own, whatever the
    // register holds.
    bool tied(const MetaObject &table) const;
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
    mutable QString m_administratorLost;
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
    mutable MetadataCache<quintptr, Tie> m_ties;
    // The tables whose tie is being found: one met again closes a loop in the metadata.
    mutable QSet<quintptr> m_tying;
    // The tables whose condition is being made.
    mutable QSet<quintptr> m_conditionTables;
    // While a record's condition is made: the tables its chain of UUIDs names (documentTables).
    mutable const QSet<quintptr> *m_only = nullptr;
    // While m_only is the tables documentTablesByColumn() found and no row there is a stray:
    // whether a row's record is stored is then its column's to say.
    mutable bool m_noStrays = false;
    // Whether a database has the column that keeps a document's table, by database and table.
    mutable QHash<QString, bool> m_documentColumns;
    // setRowsAsked()'s filter, until the restriction it is for.
    struct RowsAsked {
        const MetaObject *table = nullptr;
        QString ref, joins, where;
        QList<QVariant> binds;
    };
    mutable RowsAsked m_rowsAsked;
    // A condition made, with the register's answers it was made for.
    struct KeptCondition {
        QString text;
        QList<QVariant> binds;
        QVector<QPair<quintptr, bool>> probes;
    };
    mutable MetadataCache<QString, KeptCondition> m_conditions{1024};
    // SQLite: what told the database's state when the answers below were read (the connection
    // and which one it was of those opened, its handle's address being no proof, its own changes, the data version of each database file the answers come from), and the
    // answers: documentTablesByColumn()'s of a whole table by table and user, the register's
    // probes by table.
    struct DatabaseState {
        const void *connection = nullptr;
        quint64 openings = 0;
        qint64 changes = -1;
        QVector<qint64> dataVersions;
        bool operator==(const DatabaseState &o) const
        {
            return connection == o.connection && openings == o.openings && changes == o.changes
                && dataVersions == o.dataVersions;
        }
    };
    mutable DatabaseState m_answersState;
    mutable bool m_keepAnswers = false;
    struct DocumentTables {
        QSet<quintptr> tables;
        bool strays = true;
    };
    mutable QHash<QString, DocumentTables> m_documentAnswers;
    // PostgreSQL: by table, user and database, the snapshot of the last read of a whole table
    // begun in its question's round trip, the tables its rows named, and, once a read found the
    // same snapshot again, the keys of the rows the user reads by their documents alone (keys,
    // listed: 1; too many to list: 2; not asked yet: 0). Two reads at one snapshot read one state
    // of every table: no transaction that writes began or ended between them.
    struct VisibleKeys {
        QString snapshot;
        QSet<quintptr> tables;
        bool strays = true;
        int listed = 0;
        QString keys;
    };
    mutable QHash<QString, VisibleKeys> m_visibleKeys;
    // The OpeningScopes alive, and the chains' tables read within them.
    mutable int m_openingScopes = 0;
    mutable QHash<QString, DocumentTables> m_openingChains;
    mutable QHash<quintptr, bool> m_probeAnswers;
    // The StatementScopes alive, and the register's answers given within them.
    mutable int m_statementScopes = 0;
    mutable QHash<quintptr, bool> m_statementProbes;
    // PostgreSQL: the tables the register was last asked about, the latest first. Within a
    // StatementScope the first question asked of the database asks the register about all of
    // them not answered yet, in the same round trip: a statement's reads ask about the same
    // tables from read to read, and each answer is as current as the statement it is given for.
    mutable QVector<quintptr> m_recentProbes;
    // The register's question for those tables (and also, when not null) as one SELECT of the
    // names it names (their rows marked 2): its text (empty when there is nothing to ask, or on
    // SQLite), the tables and their names.
    struct ProbeBatch {
        QString sql;
        QVector<quintptr> tables;
        QStringList names;
    };
    ProbeBatch probeBatch(const MetaObject *also) const;
    // Keeps the batch's answers for the statement: the tables whose names came back are named.
    void keepProbeAnswers(const ProbeBatch &batch, const QSet<QString> &named) const;
    void probed(quintptr table) const;
    // While a condition is made: the register's probes asked, in order.
    mutable QVector<QPair<quintptr, bool>> *m_probes = nullptr;
};

#endif
