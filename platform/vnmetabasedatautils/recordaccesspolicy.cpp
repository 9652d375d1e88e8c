#include "recordaccesspolicy.h"

#include <algorithm>

#include <QDebug>
#include <QSqlError>
#include <QSqlDriver>
#include <QSqlQuery>

#include <sqlite3.h>

#include "connectionstate.h"
#include "fetchedrows.h"
#include "linkrules.h"
#include "metabaseconstants.h"
#include "metaobject.h"
#include "preparedstatements.h"
#include "queryexecutor.h"
#include "objecthelper.h"
#include "rightschanges.h"
#include "storednames.h"
#include "tablechangenotifier.h"
#include "uuidtext.h"

namespace {
const QString contracts = QStringLiteral("ДоговорныеДокументы");
const QString orgAccessToContracts = QStringLiteral("ДоступОрганизацийКДоговорам");
const QString groupAccessToContracts = QStringLiteral("ДоступГруппКДоговорам");
const QString orgAccessToRecords = QStringLiteral("ДоступОрганизацийКЗаписям");
const QString userOrganisations = QStringLiteral("СоответствиеПользователейОрганизациям");
const QString groupUsers = QStringLiteral("ПользователиГруппы");
const QString userRoles = QStringLiteral("СоответствиеРолейИПользователей");
const QString roles = QStringLiteral("Роли");
const QString users = QStringLiteral("Пользователи");
const QString options = QStringLiteral("options");
const QString adminRoleOption = QStringLiteral("УУИДРолиАдминистратора");
// The most rows a read lists by key as seen through their documents (keyedCondition()).
const int visibleKeysAtMost = 1000;
const QString reportRequests = QStringLiteral("Запросы");
const QString printForms = QStringLiteral("РедакторОтчетов");
int checkInterval = 1000;

// The stored name of a table, and of a field of it, as SQL names them; empty when the metadata has
// no such table or field.
QString tableOf(const ObjectHelper &helper, const QString &alias)
{
    const MetaObject *o = helper.metaObjectByAlias(alias);
    return o ? StoredNames::qualified(o->schema, o->storedName) : QString();
}

QString columnOf(const ObjectHelper &helper, const QString &tableAlias, const QString &fieldAlias)
{
    const MetaObject *o = helper.metaObjectByAlias(tableAlias);
    const MetaField *f = o ? o->field(fieldAlias) : nullptr;
    return f ? StoredNames::quoted(f->storedName) : QString();
}

// "The user (the first value) holds the role of that UUID (the second)": a row when she does.
QString roleHeldStatement(const ObjectHelper &helper)
{
    return QStringLiteral("SELECT 1 FROM %1 ur JOIN %2 r ON r.%3 = ur.%4 WHERE ur.%5 = ? AND r.%6 = ?")
        .arg(tableOf(helper, userRoles), tableOf(helper, roles), columnOf(helper, roles, QStringLiteral("Код")),
             columnOf(helper, userRoles, QStringLiteral("Роль")), columnOf(helper, userRoles, QStringLiteral("Пользователь")),
             columnOf(helper, roles, QStringLiteral("УУИД")));
}

// The administrator role's option of the user (the value) and of the system, a row each: the
// user's id (0 the system's) and the value.
QString roleOptionStatement(const ObjectHelper &helper)
{
    const MetaObject *table = helper.metaObjectByAlias(options);
    const MetaField *userField = table ? table->field(QStringLiteral("Пользователь")) : nullptr;
    const MetaField *keyField = table ? table->field(QStringLiteral("Ключ")) : nullptr;
    const MetaField *valueField = table ? table->field(QStringLiteral("Значение")) : nullptr;
    if (!userField || !keyField || !valueField)
        return QString();
    return QStringLiteral("SELECT %1, %2 FROM %3 WHERE %4 = ? AND %1 IN (0, ?)")
        .arg(StoredNames::quoted(userField->storedName), StoredNames::quoted(valueField->storedName),
             StoredNames::qualified(table->schema, table->storedName), StoredNames::quoted(keyField->storedName));
}

// The administrator role's option in force for a user, as at a login: her own value, else the
// system's, else the metadata's default.
QString roleInForce(const QVariant &own, const QVariant &system, const ObjectHelper &helper)
{
    return (own.isValid() ? own : system.isValid() ? system : helper.getOption(adminRoleOption).defaultValue).toString();
}

const QString followsAccess = QStringLiteral("follows");
const QString readerAccess = QStringLiteral("reader");
const QString ownerAccess = QStringLiteral("owner");
const QString holdsAccess = QStringLiteral("holds");
}

RecordAccessPolicy::RecordAccessPolicy(ObjectHelper *helper, DBUtils *db) : m_helper(helper), m_db(db)
{
    if (m_db)
        m_userChanges = QObject::connect(m_db, &DBUtils::currentUserChanged,
                                         [this](const DBUtils::UserInfo &) { m_administrator.known = false; });
    m_tableChanges = QObject::connect(TableChangeNotifier::instance(), &TableChangeNotifier::tableChanged,
                                      [this](quint64 tableId) { tableChanged(tableId); });
}

RecordAccessPolicy::~RecordAccessPolicy()
{
    QObject::disconnect(m_userChanges);
    QObject::disconnect(m_tableChanges);
}

void RecordAccessPolicy::tableChanged(quint64 tableId)
{
    for (const QString &alias : {roles, userRoles, users}) {
        const MetaObject *table = m_helper->metaObjectByAlias(alias);
        if (table && table->id == tableId) {
            m_administrator.known = false;
            if (m_db && m_db->haveTransaction())
                m_rolesWrittenInTransaction = true;
            return;
        }
    }
}

QString RecordAccessPolicy::tableRef(const QString &alias) const
{
    const MetaObject *o = m_helper->metaObjectByAlias(alias);
    if (!o)
        return QString();
    return StoredNames::qualified(o->schema, o->storedName);
}

QString RecordAccessPolicy::column(const QString &tableAlias, const QString &fieldAlias) const
{
    const MetaObject *o = m_helper->metaObjectByAlias(tableAlias);
    const MetaField *f = o ? o->field(fieldAlias) : nullptr;
    return f ? StoredNames::quoted(f->storedName) : QString();
}

QString RecordAccessPolicy::objectName(const MetaObject &table) const
{
    return QStringLiteral("%1.%2").arg(
        m_helper->fillObjectTypeAlias(ObjectHelper::ObjectInfo(table.type, table.id)), table.alias);
}

void RecordAccessPolicy::setRightsCheckInterval(int milliseconds)
{
    checkInterval = qMax(0, milliseconds);
}

bool RecordAccessPolicy::isAdministrator() const
{
    return administrator(false);
}

bool RecordAccessPolicy::isAdministratorNow() const
{
    return administrator(true);
}

void RecordAccessPolicy::followRightsChanges(const QString &database, quint64 user, bool now) const
{
    RightsCounters &r = m_rights;
    const bool sameLogin = r.database == database && r.user == user;
    const bool inTransaction = m_db->haveTransaction();
    // Counters read in a transaction may count its writes that were rolled back since: the
    // first answer after it reads them again and asks again.
    const bool afterTransaction = r.readInTransaction && !inTransaction;
    if (!now && sameLogin && !afterTransaction && r.age.isValid() && r.age.elapsed() < checkInterval)
        return;
    const QString sql = RightsChanges::readStatement(*m_helper);
    const int columns = RightsChanges::schemas(*m_helper).size();
    QVector<qint64> values;
    bool complete = !sql.isEmpty();
    PreparedStatements::RunResult run;
    // On PostgreSQL a failed read would end the transaction it runs in: it runs alone.
    if (complete
        && !PreparedStatements::executeAlone(sql, {}, [&values, &complete, columns](const PreparedStatements::ColumnValue &value) {
               for (int i = 0; i < columns; ++i) {
                   const QVariant v = value(i);
                   complete = complete && !v.isNull();
                   values << v.toLongLong();
               }
           }, &run))
        complete = false;
    r.age.start();
    if (!complete || values.isEmpty()) {
        // Without counters no answer is kept: each is asked of the database.
        if (!r.warned)
            qWarning().noquote() << "RecordAccessPolicy: the rights change counters cannot be read; every rights"
                                    " answer is asked of the database:" << (run.error.isEmpty() ? sql : run.error);
        r.warned = true;
        r.read = false;
        r.database = database;
        r.user = user;
        m_administrator.known = false;
        return;
    }
    const bool moved = !r.read || !sameLogin || afterTransaction || values != r.values;
    r.read = true;
    r.readInTransaction = inTransaction;
    r.database = database;
    r.user = user;
    r.values = values;
    if (moved) {
        m_administrator.known = false;
        reloadAdministratorRoleOption(user);
    }
}

void RecordAccessPolicy::reloadAdministratorRoleOption(quint64 user) const
{
    const QString sql = roleOptionStatement(*m_helper);
    if (sql.isEmpty())
        return;
    QVariant own, system;
    PreparedStatements::RunResult run;
    if (!PreparedStatements::execute(sql, {adminRoleOption, QVariant(qulonglong(user))},
                                     [&own, &system](const PreparedStatements::ColumnValue &value) {
                                         (value(0).toULongLong() == 0 ? system : own) = value(1).toString();
                                     },
                                     &run)) {
        qWarning().noquote() << "RecordAccessPolicy: the administrator role's option cannot be read again:" << run.error;
        return;
    }
    const QString value = roleInForce(own, system, *m_helper);
    if (value != m_helper->getOptionValue(adminRoleOption).toString())
        m_helper->setOptionValue(adminRoleOption, value);
}

bool RecordAccessPolicy::administrator(bool countersNow) const
{
    m_administratorLost.clear();
    const DBUtils::UserInfo current = m_db->currentUser();
    const quint64 user = current.id;
    if (user == 0)
        return false;
    const QString database = m_db->getDbDriver() + QLatin1Char('|') + m_db->getDbHost() + QLatin1Char('|')
        + QString::number(m_db->getDbPort()) + QLatin1Char('|') + m_db->getDbDatabaseName();
    followRightsChanges(database, user, countersNow);
    const QString roleUuid = m_helper->getOptionValue(adminRoleOption).toString();
    if (roleUuid.isEmpty())
        return false;
    AdministratorAnswer &kept = m_administrator;
    if (m_rolesWrittenInTransaction && !m_db->haveTransaction())
        m_rolesWrittenInTransaction = false;
    if (kept.known && kept.user == user && kept.userName == current.userName && kept.login == current.login
        && kept.database == database && kept.roleUuid == roleUuid && kept.metadata == ObjectHelper::generation())
        return kept.administrator;
    const QString sql = roleHeldStatement(*m_helper);
    bool administrator = false;
    PreparedStatements::RunResult run;
    const quint64 losses = ConnectionState::instance().losses();
    if (!PreparedStatements::execute(sql, {QVariant(user), roleUuid},
                                     [&administrator](const PreparedStatements::ColumnValue &) { administrator = true; },
                                     &run)) {
        qWarning() << "RecordAccessPolicy: role check failed; the user is not taken for an administrator:" << run.error;
        m_administratorLost = ConnectionState::instance().lostSince(losses);
        return false;
    }
    if (!m_rolesWrittenInTransaction && m_rights.read)
        kept = {true, administrator, user, current.userName, current.login, database, roleUuid, ObjectHelper::generation()};
    return administrator;
}

bool RecordAccessPolicy::isSecret(const MetaObject &table, const MetaField &field) const
{
    return isSecretField(table, field);
}

bool RecordAccessPolicy::isSecretField(const MetaObject &table, const MetaField &field)
{
    return table.alias == users && (field.alias == QStringLiteral("Пароль") || field.alias == QStringLiteral("Соль"));
}

bool RecordAccessPolicy::hasSecrets(const MetaObject &table) const
{
    return table.alias == users;
}

QList<QPair<const MetaObject *, const MetaField *>> RecordAccessPolicy::secretFields() const
{
    return secretFieldsOf(*m_helper);
}

QList<QPair<const MetaObject *, const MetaField *>> RecordAccessPolicy::secretFieldsOf(const ObjectHelper &metadata)
{
    QList<QPair<const MetaObject *, const MetaField *>> secrets;
    if (const MetaObject *table = metadata.metaObjectByAlias(users))
        for (const MetaField &f : table->fields)
            if (isSecretField(*table, f))
                secrets << qMakePair(table, &f);
    return secrets;
}

bool RecordAccessPolicy::holdsAdministratorRole(const ObjectHelper &metadata, const QSqlDatabase &db, const QString &login,
                                                QString *error, quint64 userKey)
{
    const auto failed = [error](const QSqlQuery &q) {
        if (error)
            *error = q.lastError().text();
        return false;
    };
    const QString key = columnOf(metadata, users, QStringLiteral("Код"));
    const QString userSql = QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?%4 ORDER BY %1")
                                .arg(key, tableOf(metadata, users), columnOf(metadata, users, QStringLiteral("Логин")),
                                     userKey ? QStringLiteral(" AND %1 = ?").arg(key) : QString());
    const QString optionSql = roleOptionStatement(metadata);
    if (optionSql.isEmpty() || tableOf(metadata, users).isEmpty()) {
        if (error)
            *error = QStringLiteral("the metadata names no users or options");
        return false;
    }
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(userSql))
        return failed(q);
    q.addBindValue(login);
    if (userKey)
        q.addBindValue(qulonglong(userKey));
    if (!q.exec())
        return failed(q);
    if (!q.next()) {
        if (error)
            *error = QStringLiteral("no user has the login %1").arg(login);
        return false;
    }
    const QVariant user = q.value(0);
    if (!q.prepare(optionSql))
        return failed(q);
    q.addBindValue(adminRoleOption);
    q.addBindValue(user);
    if (!q.exec())
        return failed(q);
    QVariant own, system;
    while (q.next())
        (q.value(0).toULongLong() == 0 ? system : own) = q.value(1).toString();
    const QString role = roleInForce(own, system, metadata);
    if (role.isEmpty())
        return false;
    if (!q.prepare(roleHeldStatement(metadata)))
        return failed(q);
    q.addBindValue(user);
    q.addBindValue(role);
    if (!q.exec())
        return failed(q);
    return q.next();
}

bool RecordAccessPolicy::isAccessRegister(const MetaObject &table) const
{
    return table.alias == orgAccessToContracts || table.alias == groupAccessToContracts
        || table.alias == orgAccessToRecords;
}

bool RecordAccessPolicy::decidesRights(const MetaObject &table) const
{
    // The tables whose changes the rights change counters count, and the access registers.
    return isAccessRegister(table) || RightsChanges::tableAliases().contains(table.alias);
}

bool RecordAccessPolicy::changedOnlyByAdministrator(const MetaObject &table) const
{
    return decidesRights(table) || table.alias == reportRequests || table.alias == printForms;
}

QList<const MetaObject *> RecordAccessPolicy::administrationTables() const
{
    QList<const MetaObject *> tables;
    QList<const MetaObject *> pending;
    for (const MetaObject *o : m_helper->metaObjects())
        if (o->isTable() && changedOnlyByAdministrator(*o) && !isAccessRegister(*o) && o->alias != options)
            pending << o;
    while (!pending.isEmpty()) {
        const MetaObject *o = pending.takeFirst();
        if (o->isTable() && !o->storedName.isEmpty() && !tables.contains(o))
            tables << o;
        pending << m_helper->partTablesOf(o->id);
    }
    return tables;
}

QString RecordAccessPolicy::administratorCondition(QList<QVariant> &binds) const
{
    const quint64 user = m_db->currentUser().id;
    const QString roleUuid = m_helper->getOptionValue(adminRoleOption).toString();
    if (user == 0 || roleUuid.isEmpty())
        return QStringLiteral("(1 = 0)");
    binds << QVariant(user) << roleUuid;
    return QStringLiteral("EXISTS (SELECT 1 FROM %1 vn_ur JOIN %2 vn_rl ON vn_rl.%3 = vn_ur.%4 WHERE vn_ur.%5 = ? AND vn_rl.%6 = ?)")
        .arg(tableRef(userRoles), tableRef(roles), column(roles, QStringLiteral("Код")),
             column(userRoles, QStringLiteral("Роль")), column(userRoles, QStringLiteral("Пользователь")),
             column(roles, QStringLiteral("УУИД")));
}


QString RecordAccessPolicy::visibleCondition(const MetaObject &table, const QString &sqlTableRef,
                                             QList<QVariant> &binds, quint64 record) const
{
    if (!hasRule(table))
        return QString();
    // A record asked by its key whose rule follows it by UUID (a reminder) is seen by the rule
    // of the tables its chain names alone: the rule of every table a UUID may name would make a
    // statement of hundreds of look-ups, which PostgreSQL plans for longer than it takes to run.
    // Whether a record is stored is still asked of every table: a chain changed since names no
    // record it does not name.
    QSet<quintptr> only;
    bool strays = true;
    const Tie t = tie(table);
    const bool byColumn = !m_only && documentTablesByColumn(table, t, record, &only, &strays);
    const bool narrowed = byColumn || (!m_only && record && documentTables(table, record, &only));
    const QSet<quintptr> *outer = m_only;
    const bool outerNoStrays = m_noStrays;
    if (narrowed) {
        m_only = &only;
        m_noStrays = byColumn && !strays;
    }
    // Every update of a record carries the condition: its text, the same for a table and a
    // reference while the metadata stays, is made once; only the values are the user's.
    const quint64 user = m_db->currentUser().id;
    const QString roleUuid = m_helper->getOptionValue(adminRoleOption).toString();
    const bool mayBeAdministrator = user != 0 && !roleUuid.isEmpty();
    const auto key = qMakePair(quintptr(&table), sqlTableRef + (mayBeAdministrator ? QLatin1Char('a') : QLatin1Char('u'))
                                                     + onlyKey());
    const QString *kept = m_visibleTexts.find(key);
    if (!kept) {
        QList<QVariant> unused;
        kept = &m_visibleTexts.insert(
            key, QStringLiteral("(%1 OR %2)").arg(administratorCondition(unused), rule(table, sqlTableRef, unused)));
    }
    const QString text = *kept;
    if (mayBeAdministrator)
        binds << QVariant(user) << roleUuid;
    // The values are the user's and the tables' names, in the order the text puts its marks.
    rule(table, sqlTableRef, binds);
    m_only = outer;
    m_noStrays = outerNoStrays;
    return text;
}

QString RecordAccessPolicy::settledByReaders(const MetaObject &table, const QString &sqlTableRef,
                                             QList<QVariant> &binds) const
{
    if (!hasRule(table))
        return QString();
    // Only the rule that follows its own rows by UUID varies with the record; its readers stand
    // first among its alternatives (chainCondition), so a row they hold is seen whatever the rest.
    const Tie t = tie(table);
    if (t.part || !t.byUuid || !t.link || !t.targets.contains(&table) || t.readers.isEmpty())
        return QString();
    QStringList alternatives{administratorCondition(binds)};
    for (const MetaField *reader : t.readers) {
        alternatives << sqlTableRef + QLatin1Char('.') + StoredNames::quoted(reader->storedName) + QStringLiteral(" = ?");
        binds << QVariant(m_db->currentUser().id);
    }
    return QLatin1Char('(') + alternatives.join(QStringLiteral(" OR ")) + QLatin1Char(')');
}

QString RecordAccessPolicy::onlyKey() const
{
    if (!m_only)
        return QString();
    QList<quintptr> tables = m_only->values();
    std::sort(tables.begin(), tables.end());
    QString key = m_noStrays ? QStringLiteral("|only-by-column") : QStringLiteral("|only");
    for (quintptr t : qAsConst(tables))
        key += QLatin1Char(',') + QString::number(t);
    return key;
}

bool RecordAccessPolicy::documentTables(const MetaObject &table, quint64 record, QSet<quintptr> *tables) const
{
    const Tie t = tie(table);
    if (!t.byUuid || !t.link || !t.targets.contains(&table))
        return false;
    // The UUIDs the record's chain names: its own, and those of the rows of its table it names
    // in turn. Read as they are stored, whoever may see them: only which tables hold them counts.
    const QString key = StoredNames::quoted(table.field(table.keyField())->storedName);
    const QString uuid = StoredNames::quoted(table.field(table.uuidField())->storedName);
    const QString link = StoredNames::quoted(t.link->storedName);
    const QString tableSql = StoredNames::qualified(table.schema, table.storedName);
    QStringList uuids;
    PreparedStatements::RunResult run;
    if (!PreparedStatements::execute(
            QStringLiteral("WITH RECURSIVE vn_dc(k) AS (SELECT vn_d0.%1 FROM %4 vn_d0 WHERE vn_d0.%1 = ? UNION"
                           " SELECT vn_d2.%1 FROM vn_dc JOIN %4 vn_d1 ON vn_d1.%1 = vn_dc.k JOIN %4 vn_d2 ON vn_d2.%2 = vn_d1.%3)"
                           " SELECT DISTINCT vn_d3.%3 FROM vn_dc JOIN %4 vn_d3 ON vn_d3.%1 = vn_dc.k WHERE vn_d3.%3 IS NOT NULL")
                .arg(key, uuid, link, tableSql),
            {QVariant(qulonglong(record))},
            [&uuids](const PreparedStatements::ColumnValue &value) { uuids << value(0).toString(); }, &run))
        return false;
    QStringList branches;
    for (int i = 0; i < t.targets.size(); ++i) {
        const MetaObject *target = t.targets.at(i);
        branches << QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
                        .arg(QString::number(i), StoredNames::qualified(target->schema, target->storedName),
                             StoredNames::quoted(target->field(target->uuidField())->storedName));
    }
    const QString holding = branches.join(QStringLiteral(" UNION ALL "));
    for (const QString &named : qAsConst(uuids)) {
        const QVector<QVariant> values(t.targets.size(), named);
        if (!PreparedStatements::execute(holding, values,
                                         [&t, tables](const PreparedStatements::ColumnValue &value) {
                                             tables->insert(quintptr(t.targets.value(value(0).toInt())));
                                         },
                                         &run))
            return false;
    }
    return true;
}

QString RecordAccessPolicy::databaseKey() const
{
    const QSqlDatabase db = m_db->getDb();
    return QStringLiteral("%1|%2|%3|%4").arg(db.driverName(), db.hostName()).arg(db.port()).arg(db.databaseName());
}

QString RecordAccessPolicy::documentTableColumn(const MetaObject &table, const Tie &t) const
{
    if (!t.byUuid || !t.link || !t.targets.contains(&table))
        return QString();
    // The database keeps the column only for the tables of the row's own schema.
    for (const MetaObject *target : t.targets)
        if (target->schema != table.schema)
            return QString();
    const QString name = LinkRules::documentTableColumn(table, *t.link);
    const QSqlDatabase db = m_db->getDb();
    const QString key = databaseKey() + QStringLiteral("|%1.%2").arg(table.schema, table.storedName);
    const auto known = m_documentColumns.constFind(key);
    if (known != m_documentColumns.constEnd())
        return *known ? name : QString();
    // Made by the schema builder together with the triggers that set it, and never taken away.
    bool there = false;
    bool read = false;
    if (m_db->isSqlite()) {
        QString stored = table.storedName;
        stored.replace(QLatin1Char('\''), QStringLiteral("''"));
        QSqlQuery query(db);
        read = query.exec(QStringLiteral("PRAGMA %1.table_info('%2')").arg(table.schema, stored));
        while (read && query.next() && !there)
            there = query.value(1).toString() == name;
    } else {
        read = PreparedStatements::execute(
            QStringLiteral("SELECT 1 FROM pg_catalog.pg_attribute a JOIN pg_catalog.pg_class c ON c.oid = a.attrelid "
                           "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = ? AND c.relname = ? "
                           "AND a.attname = ? AND NOT a.attisdropped"),
            {table.schema, table.storedName, name}, [&there](const PreparedStatements::ColumnValue &) { there = true; });
    }
    if (!read)
        return QString();
    m_documentColumns.insert(key, there);
    return there ? name : QString();
}

bool RecordAccessPolicy::documentTablesByColumn(const MetaObject &table, const Tie &t, quint64 record,
                                                QSet<quintptr> *tables, bool *strays, QString *snapshot) const
{
    if (snapshot)
        snapshot->clear();
    const QString kept = documentTableColumn(table, t);
    if (kept.isEmpty())
        return false;
    const QString keptColumn = StoredNames::quoted(kept);
    const QString key = StoredNames::quoted(table.field(table.keyField())->storedName);
    const QString uuid = StoredNames::quoted(table.field(table.uuidField())->storedName);
    const QString link = StoredNames::quoted(t.link->storedName);
    const QString tableSql = StoredNames::qualified(table.schema, table.storedName);
    // Each table once, and whether a row names a record its column names no table of.
    const auto found = [&keptColumn, &link](const QString &ref) {
        return QStringLiteral("SELECT DISTINCT %3.%1, CASE WHEN %3.%1 IS NULL AND %3.%2 IS NOT NULL AND %3.%2 <> '' THEN 1 "
                              "ELSE 0 END FROM ")
            .arg(keptColumn, link, ref);
    };
    QString sql;
    QVector<QVariant> values;
    // The key the answer is kept under while nothing is written (answersHold()); empty: not kept.
    QString answerKey;
    // Within one opening of a card: the chain as its first read found it. A row of the chain
    // written since to name a record of another table is then asked of fewer tables' rules, and
    // is not seen by this opening through that record: the next opening reads the chain again.
    QString chainKey;
    bool wholeTable = false;
    if (record && m_openingScopes) {
        chainKey = QStringLiteral("%1|%2|%3|%4")
                       .arg(quintptr(&table))
                       .arg(record)
                       .arg(m_db->currentUser().id)
                       .arg(ConnectionState::instance().openings());
        const auto known = m_openingChains.constFind(chainKey);
        if (known != m_openingChains.constEnd()) {
            *tables = known->tables;
            *strays = known->strays;
            return true;
        }
    }
    if (record) {
        // The rows of the record's chain: its own, and those of the rows of its table it names
        // in turn, read as they are stored, whoever may see them: only their tables count.
        sql = QStringLiteral("WITH RECURSIVE vn_dc(k) AS (SELECT vn_d0.%1 FROM %4 vn_d0 WHERE vn_d0.%1 = ? UNION"
                             " SELECT vn_d2.%1 FROM vn_dc JOIN %4 vn_d1 ON vn_d1.%1 = vn_dc.k JOIN %4 vn_d2 ON vn_d2.%2 = vn_d1.%3) ")
                  .arg(key, uuid, link, tableSql)
            + found(QStringLiteral("vn_d3")) + QStringLiteral("vn_dc JOIN %1 vn_d3 ON vn_d3.%2 = vn_dc.k").arg(tableSql, key);
        values << QVariant(qulonglong(record));
    } else {
        // Every row the user is not a reader of (a row she reads is seen whatever its record),
        // of those the statement asks for when its filter is known.
        const RowsAsked asked = m_rowsAsked;
        m_rowsAsked = RowsAsked();
        if (asked.table == &table && m_db->isSqlite())
            return false;
        const bool filtered = asked.table == &table && !asked.where.isEmpty();
        wholeTable = !filtered;
        answerKey = QStringLiteral("%1|%2").arg(quintptr(&table)).arg(m_db->currentUser().id);
        if (!filtered && m_keepAnswers) {
            const auto known = m_documentAnswers.constFind(answerKey);
            if (known != m_documentAnswers.constEnd()) {
                *tables = known->tables;
                *strays = known->strays;
                return true;
            }
        } else {
            answerKey.clear();
        }
        const QString ref = filtered ? asked.ref : QStringLiteral("vn_d3");
        QStringList conditions;
        if (filtered) {
            conditions << QLatin1Char('(') + asked.where + QLatin1Char(')');
            values << asked.binds.toVector();
        }
        // On PostgreSQL "another reader or none" of the whole table is asked as the two ranges
        // around her key, which the readers' link indexes answer: where she reads most rows, the
        // few she does not are found without reading the others (a scan of the whole table at
        // every read). A filter names its rows itself, through its own indexes: there the ranges
        // gain nothing and make the question longer to plan.
        // Her key is written into the text (a number of the users' dictionary): PostgreSQL plans
        // a statement with values bound for those values at each run, seldom trusting a plan for
        // any, and planning this question costs ten times its run; without values it is planned
        // once for the session.
        const bool ranges = !m_db->isSqlite() && !filtered;
        const QString her = QString::number(m_db->currentUser().id);
        for (const MetaField *reader : t.readers)
            conditions << (ranges ? QStringLiteral("(%1.%2 IS NULL OR %1.%2 < %3 OR %1.%2 > %3)")
                                  : QStringLiteral("(%1.%2 IS NULL OR %1.%2 <> %3)"))
                              .arg(ref, StoredNames::quoted(reader->storedName), her);
        sql = found(ref) + tableSql + QLatin1Char(' ') + ref;
        if (filtered && !asked.joins.isEmpty())
            sql += QLatin1Char(' ') + asked.joins;
        if (!conditions.isEmpty())
            sql += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
    }
    QHash<QString, const MetaObject *> byName;
    for (const MetaObject *target : t.targets)
        byName.insert(target->storedName, target);
    // The register's questions of the statement ride along (their rows marked 2): the table's
    // own, asked next, and those its links' texts ask.
    const ProbeBatch batch = record ? ProbeBatch() : probeBatch(&table);
    if (!batch.sql.isEmpty())
        sql += QStringLiteral(" UNION ALL ") + batch.sql;
    QSet<quintptr> named;
    QSet<QString> registered;
    bool stray = false;
    QString readSnapshot;
    const auto readAnswer = [&](const PreparedStatements::ColumnValue &value) {
        const int mark = value(1).toInt();
        if (mark == 2) {
            registered.insert(value(0).toString());
            return;
        }
        if (mark == 3) {
            readSnapshot = value(0).toString();
            return;
        }
        if (const MetaObject *target = byName.value(value(0).toString()))
            named.insert(quintptr(target));
        stray = stray || mark != 0;
    };
    // The read the statement is translated for may begin its transaction in this question's round
    // trip (QueryExecutor::ReadOpening).
    QString opening;
    int openingStatements = 0;
    bool opened = false;
    if (!record && QueryExecutor::takeReadOpening(&opening, &openingStatements)) {
        // The snapshot the read's transaction reads at, for a read of the whole table: its rows
        // those the answer speaks of (keyedCondition()).
        const bool whole = snapshot && wholeTable && !m_db->isSqlite() && FetchedRows::tellsSnapshots(m_db->getDb());
        if (!PreparedStatements::executeOpening(
                opening, openingStatements,
                whole ? sql + QStringLiteral(" UNION ALL SELECT pg_catalog.pg_current_snapshot()::text, 3") : sql, values,
                readAnswer, &opened))
            return false;
        if (opened)
            QueryExecutor::readOpened();
        if (opened && whole)
            *snapshot = readSnapshot;
    } else if (!PreparedStatements::execute(sql, values, readAnswer)) {
        return false;
    }
    if (!batch.sql.isEmpty())
        keepProbeAnswers(batch, registered);
    *tables = named;
    *strays = stray;
    if (!chainKey.isEmpty())
        m_openingChains.insert(chainKey, DocumentTables{named, stray});
    if (!answerKey.isEmpty() && m_keepAnswers)
        m_documentAnswers.insert(answerKey, DocumentTables{named, stray});
    return true;
}

bool RecordAccessPolicy::answersHold(const MetaObject &table) const
{
    m_keepAnswers = false;
    const QSqlDatabase db = m_db->getDb();
    const void *connection = nullptr;
    if (m_db->isSqlite() && db.driver()) {
        const QVariant handle = db.driver()->handle();
        if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0)
            connection = *static_cast<const void *const *>(handle.constData());
    }
    // An answer read inside a transaction may count writes a rollback takes back, which no
    // count of changes tells afterwards.
    sqlite3 *native = static_cast<sqlite3 *>(const_cast<void *>(connection));
    if (!native || !sqlite3_get_autocommit(native)) {
        m_documentAnswers.clear();
        m_probeAnswers.clear();
        m_answersState = DatabaseState();
        return false;
    }
    // The connection's own writes count in its changes; another connection's committed ones
    // move the data version of the file it wrote. The answers come from the reminders' file
    // and the register's.
    DatabaseState now;
    now.connection = connection;
    now.openings = ConnectionState::instance().openings();
    now.changes = sqlite3_total_changes64(native);
    QStringList schemas{table.schema};
    if (const MetaObject *reg = m_helper->metaObjectByAlias(orgAccessToRecords))
        if (!schemas.contains(reg->schema))
            schemas << reg->schema;
    for (const QString &schema : qAsConst(schemas)) {
        qint64 version = -1;
        if (!PreparedStatements::execute(QStringLiteral("PRAGMA %1.data_version").arg(StoredNames::quoted(schema)), {},
                                         [&version](const PreparedStatements::ColumnValue &value) {
                                             version = value(0).toLongLong();
                                         })
            || version < 0) {
            m_documentAnswers.clear();
            m_probeAnswers.clear();
            m_answersState = DatabaseState();
            return false;
        }
        now.dataVersions << version;
    }
    m_keepAnswers = true;
    if (now == m_answersState)
        return true;
    m_documentAnswers.clear();
    m_probeAnswers.clear();
    m_answersState = now;
    return false;
}

bool RecordAccessPolicy::namedInRecordRegister(const MetaObject &table) const
{
    const QString sql = QStringLiteral("SELECT 1 FROM %1 WHERE %2 = ? LIMIT 1")
                            .arg(tableRef(orgAccessToRecords), column(orgAccessToRecords, QStringLiteral("ИмяОбъекта")));
    // A failed probe counts as named: the condition is then applied.
    bool named = false;
    const quintptr key = quintptr(&table);
    const auto known = m_keepAnswers ? m_probeAnswers.constFind(key) : m_probeAnswers.constEnd();
    const auto asked = m_statementScopes ? m_statementProbes.constFind(key) : m_statementProbes.constEnd();
    const ProbeBatch batch = known == m_probeAnswers.constEnd() && asked == m_statementProbes.constEnd()
        ? probeBatch(&table)
        : ProbeBatch();
    if (known != m_probeAnswers.constEnd()) {
        named = *known;
    } else if (asked != m_statementProbes.constEnd()) {
        named = *asked;
    } else if (!batch.sql.isEmpty()) {
        QSet<QString> names;
        if (!PreparedStatements::execute(batch.sql, {}, [&names](const PreparedStatements::ColumnValue &value) {
                names.insert(value(0).toString());
            })) {
            named = true;
        } else {
            keepProbeAnswers(batch, names);
            named = m_statementProbes.value(key, true);
        }
    } else if (!PreparedStatements::execute(sql, {objectName(table)},
                                            [&named](const PreparedStatements::ColumnValue &) { named = true; })) {
        named = true;
    } else {
        if (m_keepAnswers)
            m_probeAnswers.insert(key, named);
        if (m_statementScopes)
            m_statementProbes.insert(key, named);
    }
    probed(key);
    if (m_probes)
        m_probes->append(qMakePair(quintptr(&table), named));
    return named;
}

void RecordAccessPolicy::probed(quintptr table) const
{
    if (m_db->isSqlite())
        return;
    m_recentProbes.removeOne(table);
    m_recentProbes.prepend(table);
    // A statement and the texts of its links ask about a few tables; more would be asked for nothing.
    if (m_recentProbes.size() > 8)
        m_recentProbes.resize(8);
}

RecordAccessPolicy::ProbeBatch RecordAccessPolicy::probeBatch(const MetaObject *also) const
{
    ProbeBatch batch;
    // Answers asked together are kept for the statement alone: outside one, each is asked as it comes.
    if (!m_statementScopes || m_db->isSqlite())
        return batch;
    QVector<quintptr> tables = m_recentProbes;
    if (also && !tables.contains(quintptr(also)))
        tables.prepend(quintptr(also));
    QMap<QString, quintptr> byName;
    for (quintptr t : qAsConst(tables))
        if (!m_statementProbes.contains(t))
            byName.insert(objectName(*reinterpret_cast<const MetaObject *>(t)), t);
    if (byName.isEmpty())
        return batch;
    // The names (the metadata's) are written into the text, in their order, so that the same
    // tables make the same statement, planned once for the session as a statement without
    // values is.
    QStringList names;
    for (auto it = byName.constBegin(); it != byName.constEnd(); ++it) {
        batch.tables << it.value();
        batch.names << it.key();
        names << QStringLiteral("(%1)").arg(sqlText(it.key()));
    }
    // Each name by the register's index, as a probe of its own would be.
    batch.sql = QStringLiteral("SELECT vn_pb.vn_n, 2 FROM (VALUES %1) vn_pb(vn_n) WHERE EXISTS (SELECT 1 FROM %2 vn_pr"
                               " WHERE vn_pr.%3 = vn_pb.vn_n)")
                    .arg(names.join(QStringLiteral(", ")), tableRef(orgAccessToRecords),
                         column(orgAccessToRecords, QStringLiteral("ИмяОбъекта")));
    return batch;
}

void RecordAccessPolicy::keepProbeAnswers(const ProbeBatch &batch, const QSet<QString> &named) const
{
    for (int i = 0; i < batch.tables.size(); ++i)
        m_statementProbes.insert(batch.tables.at(i), named.contains(batch.names.at(i)));
}

RecordAccessPolicy::StatementScope::StatementScope(const RecordAccessPolicy *policy) : m_policy(policy)
{
    if (m_policy)
        ++m_policy->m_statementScopes;
}

RecordAccessPolicy::StatementScope::~StatementScope()
{
    if (m_policy && --m_policy->m_statementScopes == 0)
        m_policy->m_statementProbes.clear();
}

RecordAccessPolicy::OpeningScope::OpeningScope(const RecordAccessPolicy *policy) : m_policy(policy)
{
    if (m_policy)
        ++m_policy->m_openingScopes;
}

RecordAccessPolicy::OpeningScope::~OpeningScope()
{
    if (m_policy && --m_policy->m_openingScopes == 0)
        m_policy->m_openingChains.clear();
}

QString RecordAccessPolicy::restriction(const MetaObject &table, const QString &sqlTableRef,
                                        QList<QVariant> &binds) const
{
    return keptCondition(table, sqlTableRef, binds, false, true);
}

QString RecordAccessPolicy::queryRestriction(const MetaObject &table, const QString &sqlTableRef,
                                             QList<QVariant> &binds) const
{
    // A query's rule of reminders on PostgreSQL lists the records seen of each table they are
    // about once for the statement: looked up row by row, the planner prices the rule at a
    // look-up of every such table for every row, and at that price sees no difference between
    // the ways of joining the query's other tables, and picks one that costs twice the time. A
    // list is made only when a row the user reads on no other ground asks for it.
    const bool scan = !m_db->isSqlite() && !documentTableColumn(table, tie(table)).isEmpty();
    return keptCondition(table, sqlTableRef, binds, scan, true);
}

void RecordAccessPolicy::setRowsAsked(const MetaObject &table, const QString &sqlTableRef, const QString &joins,
                                      const QString &where, const QList<QVariant> &binds) const
{
    m_rowsAsked = RowsAsked{&table, sqlTableRef, joins, where, binds};
}

QString RecordAccessPolicy::scanRestriction(const MetaObject &table, const QString &sqlTableRef,
                                            QList<QVariant> &binds) const
{
    return keptCondition(table, sqlTableRef, binds, true, true);
}

QString RecordAccessPolicy::rule(const MetaObject &table, const QString &sqlTableRef, QList<QVariant> &binds) const
{
    return keptCondition(table, sqlTableRef, binds, false, false);
}

QString RecordAccessPolicy::keptCondition(const MetaObject &table, const QString &sqlTableRef, QList<QVariant> &binds,
                                          bool scan, bool probe) const
{
    // A table whose rows follow a record by UUID (reminders), kept with the table of each one's
    // record: its rule asks the rules of the tables those records are in now alone, of the rows
    // the user does not read already (a statement of every table's rule is planned for longer
    // than it runs). A row whose table came in since is not seen by this statement.
    // On SQLite the answers of the probes and of the tables the rows name hold from read to
    // read while nothing is written, as the database tells without a read of the tables.
    struct Narrowing {
        const RecordAccessPolicy *policy;
        const QSet<quintptr> *outer;
        bool outerNoStrays;
        bool outerKeep;
        ~Narrowing()
        {
            policy->m_only = outer;
            policy->m_noStrays = outerNoStrays;
            policy->m_keepAnswers = outerKeep;
        }
    } restore{this, m_only, m_noStrays, m_keepAnswers};
    // The questions this condition asks (which tables, the register's) as one statement's.
    const StatementScope statement(this);
    if (!m_only)
        answersHold(table);
    QSet<quintptr> only;
    bool strays = true;
    QString snapshot;
    const Tie t = tie(table);
    const bool narrowed = !m_only && documentTablesByColumn(table, t, 0, &only, &strays, &snapshot);
    if (narrowed) {
        m_only = &only;
        m_noStrays = !strays;
        const QString keyed = keyedCondition(table, t, sqlTableRef, snapshot, strays, binds);
        if (!keyed.isEmpty())
            return keyed;
    }
    // The text of a condition (tens of kilobytes for a table that follows many) is made once for
    // the user, the table, the reference and what the register's probes answered, each probe
    // asked again at each use: only what the register holds now decides.
    const QString key = QStringLiteral("%1|%2|%3|%4|%5")
                            .arg(quintptr(&table))
                            .arg(sqlTableRef)
                            .arg(int(scan) + 2 * int(probe) + 4 * int(m_db->isSqlite()))
                            .arg(m_db->currentUser().id)
                            .arg(m_db->currentUser().userName)
                        + onlyKey();
    if (const KeptCondition *kept = m_conditions.find(key)) {
        bool same = true;
        for (const auto &asked : kept->probes)
            same = same && namedInRecordRegister(*reinterpret_cast<const MetaObject *>(asked.first)) == asked.second;
        if (same) {
            binds << kept->binds;
            return kept->text;
        }
    }
    QVector<QPair<quintptr, bool>> probes;
    QVector<QPair<quintptr, bool>> *outer = m_probes;
    m_probes = &probes;
    QList<QVariant> made;
    const QString text = condition(table, sqlTableRef, made, scan, probe, 0);
    m_probes = outer;
    if (outer)
        *outer += probes;
    m_conditions.insert(key, KeptCondition{text, made, probes});
    binds << made;
    return text;
}

QString RecordAccessPolicy::keyedCondition(const MetaObject &table, const Tie &t, const QString &sqlTableRef,
                                           const QString &snapshot, bool strays, QList<QVariant> &binds) const
{
    const MetaField *keyField = table.field(table.keyField());
    if (snapshot.isEmpty() || !m_only || t.readers.isEmpty() || !keyField)
        return QString();
    // The rows she reads by their documents are listed only when a read finds the state it read
    // before: where every read finds another, asking for them too would cost each one a trip.
    const QString cacheKey = databaseKey()
        + QStringLiteral("|%1|%2|%3|%4")
              .arg(quintptr(&table))
              .arg(m_db->currentUser().id)
              .arg(m_db->currentUser().userName, m_helper->getOptionValue(adminRoleOption).toString());
    VisibleKeys &known = m_visibleKeys[cacheKey];
    if (known.snapshot != snapshot || known.tables != *m_only || known.strays != strays) {
        known = VisibleKeys{snapshot, *m_only, strays, 0, QString()};
        return QString();
    }
    const QVariant her(m_db->currentUser().id);
    const QString key = StoredNames::quoted(keyField->storedName);
    if (known.listed == 0) {
        // Asked in the read's transaction, at the state the question read if nothing ended since.
        QList<QVariant> asked;
        QStringList conditions;
        for (const MetaField *reader : t.readers) {
            conditions << QStringLiteral("(vn_k.%1 IS NULL OR vn_k.%1 <> ?)").arg(StoredNames::quoted(reader->storedName));
            asked << her;
        }
        const QString rule = keptCondition(table, QStringLiteral("vn_k"), asked, true, true);
        if (rule.isEmpty())
            return QString();
        conditions << rule;
        QStringList keys;
        bool numbers = true;
        QString keysSnapshot;
        const bool read = PreparedStatements::execute(
            QStringLiteral("(SELECT vn_k.%1::pg_catalog.text, 0 FROM %2 vn_k WHERE %3 LIMIT %4) UNION ALL "
                           "SELECT pg_catalog.pg_current_snapshot()::text, 1")
                .arg(key, StoredNames::qualified(table.schema, table.storedName),
                     conditions.join(QStringLiteral(" AND ")))
                .arg(visibleKeysAtMost + 1),
            asked.toVector(), [&](const PreparedStatements::ColumnValue &value) {
                if (value(1).toInt() == 1) {
                    keysSnapshot = value(0).toString();
                    return;
                }
                bool number = false;
                keys << QString::number(value(0).toLongLong(&number));
                numbers = numbers && number;
            });
        // Asked at another state than the question (a transaction ended meanwhile): asked again
        // at the next read that finds its state again.
        if (!read || keysSnapshot != snapshot)
            return QString();
        known.listed = numbers && keys.size() <= visibleKeysAtMost ? 1 : 2;
        if (known.listed == 1)
            known.keys = QLatin1Char('{') + keys.join(QLatin1Char(',')) + QLatin1Char('}');
    }
    if (known.listed != 1)
        return QString();
    // The list holds at that snapshot alone: a read at another that meets a row her readers do
    // not give her stops, and is translated again (QueryExecutor::readStateMovedMark()), a row of
    // the list or not: one of hers given to another user meanwhile may be hers to see through
    // its document, and is listed nowhere. The statement's snapshot is compared once, as it
    // first meets such a row.
    QStringList alternatives;
    for (const MetaField *reader : t.readers) {
        alternatives << sqlTableRef + QLatin1Char('.') + StoredNames::quoted(reader->storedName) + QStringLiteral(" = ?");
        binds << her;
    }
    const QString atSnapshot = QStringLiteral("CAST(CASE WHEN (SELECT pg_catalog.pg_current_snapshot()::text = ?) THEN '%1' ELSE '")
        + QueryExecutor::readStateMovedMark() + QStringLiteral("' END AS pg_catalog.bool)");
    alternatives << QStringLiteral("(%1.%2 = ANY (CAST(? AS pg_catalog.int8[])) AND %3)")
                        .arg(sqlTableRef, key, atSnapshot.arg(QStringLiteral("true")))
                 << atSnapshot.arg(QStringLiteral("false"));
    binds << known.keys << snapshot << snapshot;
    QueryExecutor::readKeyed();
    return QLatin1Char('(') + alternatives.join(QStringLiteral(" OR ")) + QLatin1Char(')');
}

bool RecordAccessPolicy::hasRule(const MetaObject &table) const
{
    // Contracts have their registers, and a row that follows another record that record's rule;
    // a record of any other table with a UUID may be named in the record-access register, apart
    // from the register's own rows.
    if (tied(table))
        return true;
    return table.isTable() && table.field(table.uuidField()) && m_helper->metaObjectByAlias(orgAccessToRecords)
        && table.alias != orgAccessToRecords;
}

bool RecordAccessPolicy::tied(const MetaObject &table) const
{
    if (table.alias == contracts)
        return table.field(table.keyField()) != nullptr;
    const Tie t = tie(table);
    return t.link || t.owner || !t.holders.isEmpty();
}

RecordAccessPolicy::Tie RecordAccessPolicy::tie(const MetaObject &table) const
{
    const quintptr key = quintptr(&table);
    if (const Tie *kept = m_ties.find(key))
        return *kept;
    // A table met again while its own tie is being found closes a loop of links in the
    // metadata: nothing is followed through it.
    if (m_tying.contains(key))
        return Tie();
    m_tying.insert(key);
    const Tie found = findTie(table);
    m_tying.remove(key);
    if (m_tying.isEmpty())
        m_ties.insert(key, found);
    return found;
}

RecordAccessPolicy::Tie RecordAccessPolicy::findTie(const MetaObject &table) const
{
    Tie t;
    if (!table.isTable() || table.alias == contracts || !m_helper->metaObjectByAlias(orgAccessToRecords))
        return t;
    if (table.type == MetabaseConstants::partTable) {
        // A part row is seen and written with the record it is part of, whatever its record's rule
        // (the register alone too: a load journal's status rows name what it loaded).
        const MetaField *ownerLink = table.field(QStringLiteral("Ссылка"));
        const MetaObject *owner = table.ownerId ? m_helper->metaObjectById(table.ownerId) : nullptr;
        if (ownerLink && owner && owner != &table && owner->field(owner->keyField()) && hasRule(*owner)) {
            t.link = ownerLink;
            t.part = true;
            t.targets << owner;
        }
        return t;
    }
    for (const MetaField &f : table.fields)
        if (f.access == readerAccess && f.isLink())
            t.readers << &f;
    // Without a UUID of its own a row could not be named in the register when its record is gone.
    if (!table.field(table.uuidField()))
        return t;
    for (const MetaField &f : table.fields) {
        if (f.access != followsAccess)
            continue;
        if (f.isLink()) {
            const MetaObject *target = m_helper->metaObjectByAlias(f.linkTarget);
            if (target && target != &table && target->isTable() && target->field(target->keyField()) && tied(*target))
                t.targets << target;
        } else {
            // A UUID may name a record of any dictionary with a rule: besides those whose rows
            // follow a rule of their own, one the record register alone decides on (a "Форма1"
            // card, a load journal), and a row of the table itself (a reminder about a reminder).
            // The write of such a link asks the same tables.
            t.byUuid = true;
            for (const MetaObject *o : m_helper->metaObjects(MetabaseConstants::dictTable))
                if (o->field(o->uuidField()) && (o == &table || hasRule(*o)))
                    t.targets << o;
            // The tables with a rule of their own first: the records reminders are about (a
            // contract, a result) are found there, and the look-ups after it are not asked.
            std::stable_partition(t.targets.begin(), t.targets.end(), [this](const MetaObject *o) { return tied(*o); });
        }
        if (!t.targets.isEmpty())
            t.link = &f;
        break;
    }
    if (t.link)
        return t;
    // The rows of other tables that hold this record (a united form's row its stored file).
    for (const MetaObject *o : m_helper->metaObjects()) {
        if (o == &table || !o->isTable() || !o->field(o->keyField()))
            continue;
        for (const MetaField &f : o->fields)
            if (f.access == holdsAccess && f.isLink() && f.linkTarget == table.alias && hasRule(*o))
                t.holders << qMakePair(o, &f);
    }
    if (!t.holders.isEmpty())
        return t;
    // The organisation a record belongs to: one the users are mapped to.
    const MetaObject *mapping = m_helper->metaObjectByAlias(userOrganisations);
    const MetaField *mapped = mapping ? mapping->field(QStringLiteral("Организация")) : nullptr;
    for (const MetaField &f : table.fields)
        if (f.access == ownerAccess && f.isLink() && mapped && f.linkTarget == mapped->linkTarget) {
            t.owner = &f;
            break;
        }
    return t;
}

const MetaField *RecordAccessPolicy::followedLink(const MetaObject &table) const
{
    return tie(table).link;
}

const MetaObject *RecordAccessPolicy::partOwner(const MetaObject &table) const
{
    const Tie t = tie(table);
    return t.part ? t.targets.first() : nullptr;
}

QString RecordAccessPolicy::condition(const MetaObject &table, const QString &sqlTableRef, QList<QVariant> &binds,
                                      bool scan, bool probe, int depth) const
{
    const MetaField *keyField = table.field(table.keyField());
    if (table.alias == contracts)
        return contractRule(sqlTableRef + QLatin1Char('.') + StoredNames::quoted(keyField ? keyField->storedName : QStringLiteral("Код")), binds);
    const Tie t = tie(table);
    if (t.part) {
        const MetaObject &owner = *t.targets.first();
        const QString ownerRef = QStringLiteral("vn_o%1").arg(depth);
        QList<QVariant> ownerBinds;
        const QString ownerVisible = condition(owner, ownerRef, ownerBinds, scan, probe, depth + 1);
        if (ownerVisible.isEmpty())
            return QString();
        binds << ownerBinds;
        const QString row = sqlTableRef + QLatin1Char('.') + StoredNames::quoted(t.link->storedName);
        const QString ownerKey = StoredNames::quoted(owner.field(owner.keyField())->storedName);
        const QString ownerTable = StoredNames::qualified(owner.schema, owner.storedName);
        // For a whole table the records seen are listed once for the statement.
        if (scan)
            return QStringLiteral("%1 IN (SELECT %2.%3 FROM %4 %2 WHERE %5)").arg(row, ownerRef, ownerKey, ownerTable, ownerVisible);
        // The record's rule first, its look-up by key after it (condition()).
        return QStringLiteral("EXISTS (SELECT 1 FROM %1 %2 WHERE %5 AND %2.%3 = %4)").arg(ownerTable, ownerRef, ownerKey, row, ownerVisible);
    }
    if (!hasRule(table))
        return QString();
    // A table the record register never names needs its register terms not (they would say
    // "not named" of every row); finding that out costs a query.
    const bool registerTerms = !probe || namedInRecordRegister(table);
    if (!tied(table) && !registerTerms)
        return QString();
    // A table met again inside its own condition closes a circle of tables that follow each
    // other by UUID (its own rows are walked by chainCondition): nothing is seen through it.
    const quintptr key = quintptr(&table);
    if (m_conditionTables.contains(key))
        return QStringLiteral("(1 = 0)");
    m_conditionTables.insert(key);
    const QString text = t.byUuid && t.targets.contains(&table)
        ? chainCondition(table, t, sqlTableRef, binds, scan, probe, registerTerms, depth)
        : ownCondition(table, t, sqlTableRef, binds, scan, probe, registerTerms, depth);
    m_conditionTables.remove(key);
    return text;
}

QString RecordAccessPolicy::ownCondition(const MetaObject &table, const Tie &t, const QString &sqlTableRef,
                                         QList<QVariant> &binds, bool scan, bool probe, bool registerTerms,
                                         int depth) const
{
    const MetaField *keyField = table.field(table.keyField());
    const quint64 user = m_db->currentUser().id;
    // The alternatives in the order they cost: a column of the row, the register's index, then
    // the records the row follows. Whichever holds first settles the row.
    QList<Term> alternatives;
    for (const MetaField *reader : t.readers)
        alternatives << Term{sqlTableRef + QLatin1Char('.') + StoredNames::quoted(reader->storedName) + QStringLiteral(" = ?"),
                             {QVariant(user)}};
    Term unnamed, named;
    if (registerTerms) {
        const QString recordUuid =
            sqlTableRef + QLatin1Char('.') + StoredNames::quoted(table.field(table.uuidField())->storedName);
        const QString name = objectName(table);
        unnamed = Term{unnamedInRegister(QStringLiteral("?"), recordUuid), {name}};
        named = Term{namedForUser(QStringLiteral("?"), recordUuid), {name, QVariant(user)}};
        alternatives << named;
    }
    // What a row follows: the record its link names (by its key, or by its UUID in any of the
    // tables a UUID may name), or else the rows whose links hold it, or the organisation it
    // belongs to. A row whose value names no stored record (none, or one gone; a file no row
    // holds; an organisation not stored) follows the register alone, in every form of the
    // condition.
    Term seen, notStored;
    if (t.byUuid) {
        const QString kept = documentTableColumn(table, t);
        const UuidValue value{sqlTableRef + QLatin1Char('.') + StoredNames::quoted(t.link->storedName), QVariant(),
                              kept.isEmpty() ? QString() : sqlTableRef + QLatin1Char('.') + StoredNames::quoted(kept)};
        QList<QVariant> seenBinds, storedBinds;
        const QString seenText = uuidSeen(table, t, value, seenBinds, scan, depth);
        const QString storedText = uuidStored(table, t, value, storedBinds, scan, depth);
        // No record equals NULL: a row that names none is seen with none and names none stored.
        if (!seenText.isEmpty())
            seen = Term{seenText, seenBinds};
        // Where the row's column says whether its record is stored, that is never NULL.
        const bool neverNull = !value.table.isEmpty() && m_noStrays;
        notStored = Term{scan && !neverNull ? QStringLiteral("(%1 IS NULL OR NOT %2)").arg(value.column, storedText)
                              : QStringLiteral("NOT ") + storedText,
                         storedBinds};
    } else if (t.link || !t.holders.isEmpty()) {
        QString mine;
        QList<QPair<const MetaObject *, const MetaField *>> followed;
        if (t.link) {
            mine = t.link->storedName;
            for (const MetaObject *target : t.targets)
                followed << qMakePair(target, target->field(target->keyField()));
        } else {
            mine = keyField ? keyField->storedName : QStringLiteral("Код");
            followed = t.holders;
        }
        const QString value = sqlTableRef + QLatin1Char('.') + StoredNames::quoted(mine);
        const QString seenRef = QStringLiteral("vn_f%1").arg(depth);
        const QString storedRef = QStringLiteral("vn_s%1").arg(depth);
        QStringList seenTexts, storedTexts;
        for (const auto &pair : qAsConst(followed)) {
            const MetaObject *target = pair.first;
            const QString targetTable = StoredNames::qualified(target->schema, target->storedName);
            const QString column = StoredNames::quoted(pair.second->storedName);
            const QString visible = condition(*target, seenRef, seen.binds, scan, probe, depth + 1);
            const QString where = visible.isEmpty() ? QString() : QStringLiteral(" AND ") + visible;
            const QString first = visible.isEmpty() ? QString() : visible + QStringLiteral(" AND ");
            if (scan) {
                // Not correlated with the row: the database makes each list once for the statement.
                seenTexts << QStringLiteral("%1 IN (SELECT %2.%3 FROM %4 %2 WHERE %2.%3 IS NOT NULL%5)")
                                 .arg(value, seenRef, column, targetTable, where);
                storedTexts << QStringLiteral("%1 IN (SELECT %2.%3 FROM %4 %2 WHERE %2.%3 IS NOT NULL)")
                                   .arg(value, storedRef, column, targetTable);
            } else {
                // The record's rule first, its look-up by key after it (condition()).
                seenTexts << QStringLiteral("EXISTS (SELECT 1 FROM %1 %2 WHERE %5%2.%3 = %4)")
                                 .arg(targetTable, seenRef, column, value, first);
                storedTexts << QStringLiteral("EXISTS (SELECT 1 FROM %1 %2 WHERE %2.%3 = %4)")
                                   .arg(targetTable, storedRef, column, value);
            }
        }
        seen.sql = seenTexts.join(QStringLiteral(" OR "));
        notStored.sql = scan ? QStringLiteral("(%1 IS NULL OR NOT (%2))").arg(value, storedTexts.join(QStringLiteral(" OR ")))
                             : QStringLiteral("NOT ") + storedTexts.join(QStringLiteral(" AND NOT "));
    } else if (t.owner) {
        // A record is seen by the users of the organisation it belongs to (her organisations,
        // listed once for the statement).
        const QString owner = sqlTableRef + QLatin1Char('.') + StoredNames::quoted(t.owner->storedName);
        seen = Term{QStringLiteral("%1 IN (SELECT vn_w%2.%3 FROM %4 vn_w%2 WHERE vn_w%2.%5 = ?)")
                        .arg(owner, QString::number(depth), column(userOrganisations, QStringLiteral("Организация")),
                             tableRef(userOrganisations), column(userOrganisations, QStringLiteral("Пользователь"))),
                    {QVariant(user)}};
        const MetaObject *organisations = m_helper->metaObjectByAlias(t.owner->linkTarget);
        const MetaField *organisationKey = organisations ? organisations->field(organisations->keyField()) : nullptr;
        if (!organisationKey) {
            notStored.sql = QStringLiteral("%1 IS NULL").arg(owner);
        } else {
            const QString organisationTable = StoredNames::qualified(organisations->schema, organisations->storedName);
            const QString organisationColumn = StoredNames::quoted(organisationKey->storedName);
            notStored.sql = scan ? QStringLiteral("(%1 IS NULL OR %1 NOT IN (SELECT vn_x%2.%3 FROM %4 vn_x%2))")
                                       .arg(owner, QString::number(depth), organisationColumn, organisationTable)
                                 : QStringLiteral("NOT EXISTS (SELECT 1 FROM %4 vn_x%2 WHERE vn_x%2.%3 = %1)")
                                       .arg(owner, QString::number(depth), organisationColumn, organisationTable);
        }
    }
    if (!seen.sql.isEmpty())
        alternatives << seen;
    if (registerTerms) {
        if (notStored.sql.isEmpty())
            alternatives << unnamed;
        else
            alternatives << Term{notStored.sql + QStringLiteral(" AND ") + unnamed.sql, notStored.binds + unnamed.binds};
    } else if (!notStored.sql.isEmpty()) {
        alternatives << notStored;
    }
    QStringList texts;
    for (const Term &term : qAsConst(alternatives)) {
        texts << term.sql;
        binds << term.binds;
    }
    return QLatin1Char('(') + texts.join(QStringLiteral(" OR ")) + QLatin1Char(')');
}

QString RecordAccessPolicy::chainCondition(const MetaObject &table, const Tie &t, const QString &sqlTableRef,
                                           QList<QVariant> &binds, bool scan, bool probe, bool registerTerms,
                                           int depth) const
{
    // A row may follow another row of its own table (a reminder about a reminder), that one a
    // third, and so on, round in a circle too: it is seen when a row of its chain, itself first,
    // is seen by what settles a row alone (its readers, the register, a record of another table
    // it names). Its readers are asked first, the chain walked only for a row they do not
    // settle.
    QStringList alternatives;
    for (const MetaField *reader : t.readers) {
        alternatives << sqlTableRef + QLatin1Char('.') + StoredNames::quoted(reader->storedName) + QStringLiteral(" = ?");
        binds << QVariant(m_db->currentUser().id);
    }
    const QString walk = QStringLiteral("SELECT %1.%2").arg(sqlTableRef, StoredNames::quoted(table.field(table.keyField())->storedName));
    const QString kept = documentTableColumn(table, t);
    if (kept.isEmpty() || !m_only || !m_noStrays) {
        alternatives << chainWalk(table, t, walk, binds, probe, registerTerms, depth);
        return QLatin1Char('(') + alternatives.join(QStringLiteral(" OR ")) + QLatin1Char(')');
    }
    // Where the database keeps the table of each row's record, a row about a record of another
    // table is settled alone, and the chain is walked only for a row about a row of its own
    // table, when the rows asked about hold such a row at all. For a whole table the records
    // seen of each table are listed once for the statement: looked up row by row, PostgreSQL
    // prices the rule at a look-up of each table the rows name, and with a price that high
    // it sees no difference between the ways of joining the link texts and picks one that costs
    // twice the time.
    const QString column = sqlTableRef + QLatin1Char('.') + StoredNames::quoted(kept);
    const QString own = sqlText(table.storedName);
    QList<QVariant> aloneBinds;
    const QString alone = ownCondition(table, t, sqlTableRef, aloneBinds, scan, probe, registerTerms, depth + 1);
    alternatives << QStringLiteral("((%1 IS NULL OR %1 <> %2) AND %3)").arg(column, own, alone);
    binds << aloneBinds;
    if (m_only->contains(quintptr(&table)))
        alternatives << QStringLiteral("(%1 IS NOT NULL AND %1 = %2 AND %3)")
                            .arg(column, own, chainWalk(table, t, walk, binds, probe, registerTerms, depth));
    return QLatin1Char('(') + alternatives.join(QStringLiteral(" OR ")) + QLatin1Char(')');
}

QString RecordAccessPolicy::chainWalk(const MetaObject &table, const Tie &t, const QString &start, QList<QVariant> &binds,
                                      bool probe, bool registerTerms, int depth) const
{
    // The database walks the chain row by row, for a whole table too: the record a row names
    // may be in any of many tables, lists of them all cost more than the look-ups of the rows
    // that get that far, and SQLite makes a list inside the walk again for each row. Each row of
    // the chain is met once; its rows are looked up by their keys (joined with the chain, SQLite
    // would read the whole table for each row asked), their rule first (condition()).
    const QString key = StoredNames::quoted(table.field(table.keyField())->storedName);
    const QString uuid = StoredNames::quoted(table.field(table.uuidField())->storedName);
    const QString link = StoredNames::quoted(t.link->storedName);
    const QString tableSql = StoredNames::qualified(table.schema, table.storedName);
    const QString d = QString::number(depth);
    const QString member = QStringLiteral("vn_cm") + d;
    QList<QVariant> memberBinds;
    const QString alone = ownCondition(table, t, member, memberBinds, false, probe, registerTerms, depth + 1);
    binds << memberBinds;
    return QStringLiteral("EXISTS (WITH RECURSIVE vn_ch%1(k) AS (%2 UNION SELECT vn_cn%1.%3 FROM vn_ch%1"
                          " JOIN %4 vn_cf%1 ON vn_cf%1.%3 = vn_ch%1.k JOIN %4 vn_cn%1 ON vn_cn%1.%5 = vn_cf%1.%6)"
                          " SELECT 1 FROM %4 %7 WHERE %8 AND %7.%3 IN (SELECT k FROM vn_ch%1))")
        .arg(d, start, key, tableSql, uuid, link, member, alone);
}

QString RecordAccessPolicy::UuidValue::mark(QList<QVariant> &binds) const
{
    if (!column.isEmpty())
        return column;
    binds << bound;
    return QStringLiteral("?");
}

bool RecordAccessPolicy::registerAlone(const MetaObject &table) const
{
    return !tied(table) && tie(table).readers.isEmpty() && hasRule(table);
}

QString RecordAccessPolicy::uuidSeen(const MetaObject &table, const Tie &t, const UuidValue &value,
                                     QList<QVariant> &binds, bool scan, int depth) const
{
    const QString seenRef = QStringLiteral("vn_f%1").arg(depth);
    QStringList seen;
    QList<const MetaObject *> alone;
    for (const MetaObject *target : t.targets) {
        // The table's own rows are followed by the walk down its chain (chainCondition).
        if (target == &table || (m_only && !m_only->contains(quintptr(target))))
            continue;
        if (registerAlone(*target)) {
            alone << target;
            continue;
        }
        const QString targetTable = StoredNames::qualified(target->schema, target->storedName);
        const QString named = StoredNames::quoted(target->field(target->uuidField())->storedName);
        // Probing the register for each table a UUID may name would cost a query each at every
        // read: their register terms stand in the condition, asked only for the rows that get
        // that far.
        QList<QVariant> visibleBinds;
        const QString visible = condition(*target, seenRef, visibleBinds, scan, false, depth + 1);
        const QString where = visible.isEmpty() ? QString() : QStringLiteral(" AND ") + visible;
        const QString first = visible.isEmpty() ? QString() : visible + QStringLiteral(" AND ");
        QList<QVariant> comparedBinds;
        const QString compared = value.mark(comparedBinds);
        // For a whole table the records seen are listed once for the statement (not correlated
        // with the row), else looked up through the table's index of UUIDs, the record's rule
        // first (condition()). The values in the order their marks stand.
        const QString found = scan ? QStringLiteral("%1 IN (SELECT %2.%3 FROM %4 %2 WHERE %2.%3 IS NOT NULL%5)")
                                         .arg(compared, seenRef, named, targetTable, where)
                                   : QStringLiteral("EXISTS (SELECT 1 FROM %1 %2 WHERE %5%2.%3 = %4)")
                                         .arg(targetTable, seenRef, named, compared, first);
        binds << (scan ? comparedBinds + visibleBinds : visibleBinds + comparedBinds);
        // A row that keeps its record's table is looked for in that table alone.
        seen << (value.table.isEmpty() ? found
                                       : QStringLiteral("(%1 IS NOT NULL AND %1 = %2 AND %3)")
                                             .arg(value.table, sqlText(target->storedName), found));
    }
    if (!alone.isEmpty()) {
        // The tables the register alone decides on, asked together: the record the UUID names
        // is seen unless the register names it for other organisations only. Each table's
        // branch gives the name the register knows it by.
        const QString held = QStringLiteral("vn_h%1").arg(depth);
        const QString found = QStringLiteral("vn_i%1").arg(depth);
        const QString name = held + QStringLiteral(".vn_n");
        QStringList branches;
        for (const MetaObject *target : qAsConst(alone)) {
            const QString targetTable = StoredNames::qualified(target->schema, target->storedName);
            const QString named = StoredNames::quoted(target->field(target->uuidField())->storedName);
            branches << (scan ? QStringLiteral("SELECT %1 AS vn_n, %2.%3 AS vn_u FROM %4 %2 WHERE %2.%3 IS NOT NULL")
                                    .arg(sqlText(objectName(*target)), found, named, targetTable)
                              : QStringLiteral("SELECT %1 AS vn_n FROM %2 %3 WHERE %3.%4 = %5")
                                    .arg(sqlText(objectName(*target)), targetTable, found, named, value.mark(binds)));
        }
        const QString branchesText = branches.join(QStringLiteral(" UNION ALL "));
        QStringList aloneNames;
        for (const MetaObject *target : qAsConst(alone))
            aloneNames << sqlText(target->storedName);
        const QString inAlone = value.table.isEmpty()
            ? QString()
            : QStringLiteral("%1 IS NOT NULL AND %1 IN (%2) AND ").arg(value.table, aloneNames.join(QStringLiteral(", ")));
        if (scan) {
            const QString uuid = held + QStringLiteral(".vn_u");
            seen << QStringLiteral("(%7%1 IN (SELECT %2 FROM (%3) %4 WHERE %5 OR %6))")
                        .arg(value.mark(binds), uuid, branchesText, held, unnamedInRegister(name, uuid),
                             namedForUser(name, uuid), inAlone);
        } else {
            const QString unnamed = unnamedInRegister(name, value.mark(binds));
            const QString namedForHer = namedForUser(name, value.mark(binds));
            seen << QStringLiteral("(%5EXISTS (SELECT 1 FROM (%1) %2 WHERE %3 OR %4))")
                        .arg(branchesText, held, unnamed, namedForHer, inAlone);
        }
        binds << QVariant(m_db->currentUser().id);
    }
    return seen.join(QStringLiteral(" OR "));
}

QString RecordAccessPolicy::uuidStored(const MetaObject &table, const Tie &t, const UuidValue &value,
                                       QList<QVariant> &binds, bool scan, int depth) const
{
    // One look-up over every table a UUID may name: a record stored in any of them (for a whole
    // table, one list of them all, made once for the statement).
    const QString storedRef = QStringLiteral("vn_s%1").arg(depth);
    QStringList stored;
    const MetaObject *own = nullptr;
    for (const MetaObject *target : t.targets) {
        // The rows of the table itself are looked up one by one even so: the list would grow
        // with the very table being read.
        if (scan && target == &table) {
            own = target;
            continue;
        }
        const QString targetTable = StoredNames::qualified(target->schema, target->storedName);
        const QString named = StoredNames::quoted(target->field(target->uuidField())->storedName);
        stored << (scan ? QStringLiteral("SELECT %1.%2 FROM %3 %1 WHERE %1.%2 IS NOT NULL").arg(storedRef, named, targetTable)
                        : QStringLiteral("SELECT 1 FROM %1 %2 WHERE %2.%3 = %4").arg(targetTable, storedRef, named, value.mark(binds)));
    }
    QString listed;
    if (!scan) {
        listed = QStringLiteral("EXISTS (%1)").arg(stored.join(QStringLiteral(" UNION ALL ")));
    } else {
        listed = QStringLiteral("%1 IN (%2)").arg(value.mark(binds), stored.join(QStringLiteral(" UNION ALL ")));
        if (own)
            listed = QStringLiteral("(%1 OR EXISTS (SELECT 1 FROM %2 %3 WHERE %3.%4 = %5))")
                         .arg(listed, StoredNames::qualified(own->schema, own->storedName), storedRef,
                              StoredNames::quoted(own->field(own->uuidField())->storedName), value.mark(binds));
    }
    if (value.table.isEmpty())
        return listed;
    // A row that keeps its record's table: stored when the column names one of them (the
    // database keeps the record while the row names it). A row whose column names none while it
    // names a record (one stored before the column) is looked up as before, where there are any.
    QStringList names;
    for (const MetaObject *target : t.targets)
        names << sqlText(target->storedName);
    // Never NULL: its negation holds for a row whose column names no table.
    const QString kept = QStringLiteral("(%1 IS NOT NULL AND %1 IN (%2))").arg(value.table, names.join(QStringLiteral(", ")));
    if (m_noStrays)
        return kept;
    return QStringLiteral("(%1 OR (%2 IS NULL AND %3))").arg(kept, value.table, listed);
}

QString RecordAccessPolicy::unnamedInRegister(const QString &name, const QString &uuid) const
{
    return QStringLiteral("NOT EXISTS (SELECT 1 FROM %1 vn_r0 WHERE vn_r0.%2 = %4 AND vn_r0.%3 = %5)")
        .arg(tableRef(orgAccessToRecords), column(orgAccessToRecords, QStringLiteral("ИмяОбъекта")),
             column(orgAccessToRecords, QStringLiteral("UuidОбъекта")), name, uuid);
}

QString RecordAccessPolicy::namedForUser(const QString &name, const QString &uuid) const
{
    // Seen through the organisations the register names for the record.
    return QStringLiteral("EXISTS (SELECT 1 FROM %1 vn_r1 JOIN %2 vn_u2 ON vn_u2.%3 = vn_r1.%4"
                          " WHERE vn_r1.%5 = %8 AND vn_r1.%6 = %9 AND vn_u2.%7 = ?)")
        .arg(tableRef(orgAccessToRecords), tableRef(userOrganisations), column(userOrganisations, QStringLiteral("Организация")),
             column(orgAccessToRecords, QStringLiteral("Организация")), column(orgAccessToRecords, QStringLiteral("ИмяОбъекта")),
             column(orgAccessToRecords, QStringLiteral("UuidОбъекта")), column(userOrganisations, QStringLiteral("Пользователь")),
             name, uuid);
}

QString RecordAccessPolicy::sqlText(const QString &text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString RecordAccessPolicy::linkCondition(const MetaObject &table, const MetaField &link, const QString &sqlTableRef,
                                          const QVariant &value, QList<QVariant> &binds) const
{
    const Tie t = tie(table);
    if (t.byUuid && t.link == &link)
        return uuidLinkCondition(table, t, sqlTableRef, canonicalUuid(value.toString()), binds);
    const quint64 id = value.isNull() ? 0 : value.toULongLong();
    const MetaObject *target = id && link.isLink() ? m_helper->metaObjectByAlias(link.linkTarget) : nullptr;
    const MetaField *targetKey = target && target->isTable() ? target->field(target->keyField()) : nullptr;
    if (!targetKey || !hasRule(*target))
        return QString();
    const QString ref = QStringLiteral("vn_lk");
    QList<QVariant> seenBinds;
    const QString seen = rule(*target, ref, seenBinds);
    if (seen.isEmpty())
        return QString();
    const QString administrator = administratorCondition(binds);
    QString kept;
    if (!sqlTableRef.isEmpty()) {
        kept = QStringLiteral(" OR %1.%2 = ?").arg(sqlTableRef, StoredNames::quoted(link.storedName));
        binds << QVariant(qulonglong(id));
    }
    binds << QVariant(qulonglong(id)) << seenBinds;
    return QStringLiteral("(%1%2 OR EXISTS (SELECT 1 FROM %3 %4 WHERE %4.%5 = ? AND %6))")
        .arg(administrator, kept, StoredNames::qualified(target->schema, target->storedName), ref,
             StoredNames::quoted(targetKey->storedName), seen);
}

QString RecordAccessPolicy::uuidLinkCondition(const MetaObject &table, const Tie &t, const QString &sqlTableRef,
                                              const QString &uuid, QList<QVariant> &binds) const
{
    if (uuid.isEmpty())
        return QString();
    // The tables the read of such a row looks the UUID up in (Tie::targets), asked as the read
    // asks them: one rule of what a row may follow, for the read and the write.
    const UuidValue value{QString(), uuid};
    QList<QVariant> seenBinds, storedBinds;
    QStringList seen;
    const QString others = uuidSeen(table, t, value, seenBinds, false, 0);
    if (!others.isEmpty())
        seen << others;
    if (t.targets.contains(&table)) {
        // A row of the table itself, by the rule its rows are read by: the walk down its chain.
        seenBinds << uuid;
        seen << chainWalk(table, t,
                          QStringLiteral("SELECT vn_lk.%1 FROM %2 vn_lk WHERE vn_lk.%3 = ?")
                              .arg(StoredNames::quoted(table.field(table.keyField())->storedName),
                                   StoredNames::qualified(table.schema, table.storedName),
                                   StoredNames::quoted(table.field(table.uuidField())->storedName)),
                          seenBinds, false, true, 0);
    }
    if (seen.isEmpty())
        return QString();
    const QString stored = uuidStored(table, t, value, storedBinds, false, 0);
    const QString administrator = administratorCondition(binds);
    QString kept;
    if (!sqlTableRef.isEmpty()) {
        kept = QStringLiteral(" OR %1.%2 = ?").arg(sqlTableRef, StoredNames::quoted(t.link->storedName));
        binds << uuid;
    }
    // A UUID that names no stored record shows nothing; one that does must name a record she sees.
    binds << seenBinds << storedBinds;
    return QStringLiteral("(%1%2 OR %3 OR NOT (%4))").arg(administrator, kept, seen.join(QStringLiteral(" OR ")), stored);
}

QString RecordAccessPolicy::canonicalUuid(const QString &text)
{
    return UuidText::canonical(text);
}

bool RecordAccessPolicy::linkChecked(const MetaObject &table, const MetaField &link) const
{
    const Tie t = tie(table);
    if (t.byUuid && t.link == &link)
        return true;
    const MetaObject *target = link.isLink() ? m_helper->metaObjectByAlias(link.linkTarget) : nullptr;
    return target && target->isTable() && target->field(target->keyField()) && hasRule(*target);
}

QString RecordAccessPolicy::contractRule(const QString &contract, QList<QVariant> &binds) const
{
    const quint64 user = m_db->currentUser().id;
    const QString oa = tableRef(orgAccessToContracts), ga = tableRef(groupAccessToContracts);
    const QString oaContract = column(orgAccessToContracts, QStringLiteral("Контракт"));
    const QString oaOrg = column(orgAccessToContracts, QStringLiteral("Организация"));
    const QString gaContract = column(groupAccessToContracts, QStringLiteral("Контракт"));
    const QString gaGroup = column(groupAccessToContracts, QStringLiteral("Группа"));
    const QString uo = tableRef(userOrganisations);
    const QString uoUser = column(userOrganisations, QStringLiteral("Пользователь"));
    const QString uoOrg = column(userOrganisations, QStringLiteral("Организация"));
    const QString gu = tableRef(groupUsers);
    const QString guUser = column(groupUsers, QStringLiteral("Пользователь"));
    const QString guGroup = column(groupUsers, QStringLiteral("Ссылка"));
    binds << user << user;
    // A row of the access registers names one of the user's organisations or groups, or the
    // contract has no access row at all. Her own rows are asked first: they settle every contract
    // she may see, so that a read of the whole table never lists the contracts that have access
    // rows unless she is refused some, and a contract asked after on its own costs one look-up
    // when she may see it. On PostgreSQL her organisations and groups are listed once for the
    // statement (an uncorrelated array): a contract asked after on its own (a walk down the tree,
    // a link's text) costs an index look-up of its access rows, not a join with her lists each
    // time, and a statement that reads the whole table hashes her access rows once. SQLite joins.
    const QString own = m_db->isSqlite()
        ? QStringLiteral("(EXISTS (SELECT 1 FROM %1 vn_a1 JOIN %7 vn_u1 ON vn_u1.%8 = vn_a1.%4"
                         " WHERE vn_a1.%3 = %13 AND vn_u1.%9 = ?)"
                         " OR EXISTS (SELECT 1 FROM %2 vn_g1 JOIN %10 vn_p1 ON vn_p1.%12 = vn_g1.%6"
                         " WHERE vn_g1.%5 = %13 AND vn_p1.%11 = ?)")
        : QStringLiteral("(EXISTS (SELECT 1 FROM %1 vn_a1 WHERE vn_a1.%3 = %13"
                         " AND vn_a1.%4 = ANY (ARRAY(SELECT vn_u1.%8 FROM %7 vn_u1 WHERE vn_u1.%9 = ?)))"
                         " OR EXISTS (SELECT 1 FROM %2 vn_g1 WHERE vn_g1.%5 = %13"
                         " AND vn_g1.%6 = ANY (ARRAY(SELECT vn_p1.%12 FROM %10 vn_p1 WHERE vn_p1.%11 = ?)))");
    // The contract, which may come from a query's text, goes in last: no later arg() reads it.
    return (own
            + QStringLiteral(" OR (NOT EXISTS (SELECT 1 FROM %1 vn_a0 WHERE vn_a0.%3 = %13)"
                             " AND NOT EXISTS (SELECT 1 FROM %2 vn_g0 WHERE vn_g0.%5 = %13)))"))
        .arg(oa, ga, oaContract, oaOrg, gaContract, gaGroup, uo, uoOrg, uoUser)
        .arg(gu, guUser, guGroup, contract);
}
