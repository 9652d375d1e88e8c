#include "recordaccesspolicy.h"

#include <algorithm>

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

#include "metabaseconstants.h"
#include "metaobject.h"
#include "preparedstatements.h"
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
    if (!PreparedStatements::execute(sql, {QVariant(user), roleUuid},
                                     [&administrator](const PreparedStatements::ColumnValue &) { administrator = true; },
                                     &run)) {
        qWarning() << "RecordAccessPolicy: role check failed; the user is not taken for an administrator:" << run.error;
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
                                                QString *error)
{
    const auto failed = [error](const QSqlQuery &q) {
        if (error)
            *error = q.lastError().text();
        return false;
    };
    const QString userSql = QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
                                .arg(columnOf(metadata, users, QStringLiteral("Код")), tableOf(metadata, users),
                                     columnOf(metadata, users, QStringLiteral("Логин")));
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
                                             QList<QVariant> &binds) const
{
    if (!hasRule(table))
        return QString();
    // Every update of a record carries the condition: its text, the same for a table and a
    // reference while the metadata stays, is made once; only the values are the user's.
    const quint64 user = m_db->currentUser().id;
    const QString roleUuid = m_helper->getOptionValue(adminRoleOption).toString();
    const bool mayBeAdministrator = user != 0 && !roleUuid.isEmpty();
    const auto key = qMakePair(quintptr(&table), sqlTableRef + (mayBeAdministrator ? QLatin1Char('a') : QLatin1Char('u')));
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
    return text;
}

bool RecordAccessPolicy::namedInRecordRegister(const MetaObject &table) const
{
    const QString sql = QStringLiteral("SELECT 1 FROM %1 WHERE %2 = ? LIMIT 1")
                            .arg(tableRef(orgAccessToRecords), column(orgAccessToRecords, QStringLiteral("ИмяОбъекта")));
    // A failed probe counts as named: the condition is then applied.
    bool named = false;
    if (!PreparedStatements::execute(sql, {objectName(table)},
                                     [&named](const PreparedStatements::ColumnValue &) { named = true; }))
        named = true;
    return named;
}

QString RecordAccessPolicy::restriction(const MetaObject &table, const QString &sqlTableRef,
                                        QList<QVariant> &binds) const
{
    return condition(table, sqlTableRef, binds, false, true, 0);
}

QString RecordAccessPolicy::scanRestriction(const MetaObject &table, const QString &sqlTableRef,
                                            QList<QVariant> &binds) const
{
    return condition(table, sqlTableRef, binds, true, true, 0);
}

QString RecordAccessPolicy::rule(const MetaObject &table, const QString &sqlTableRef, QList<QVariant> &binds) const
{
    return condition(table, sqlTableRef, binds, false, false, 0);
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
            // card, a load journal). The write of such a link asks the same tables.
            t.byUuid = true;
            for (const MetaObject *o : m_helper->metaObjects(MetabaseConstants::dictTable))
                if (o != &table && o->field(o->uuidField()) && hasRule(*o))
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
    const QString key = StoredNames::quoted(keyField ? keyField->storedName : QStringLiteral("Код"));
    if (table.alias == contracts)
        return contractRule(sqlTableRef + QLatin1Char('.') + key, binds);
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
        return QStringLiteral("EXISTS (SELECT 1 FROM %1 %2 WHERE %2.%3 = %4 AND %5)").arg(ownerTable, ownerRef, ownerKey, row, ownerVisible);
    }
    if (!hasRule(table))
        return QString();
    // A table the record register never names needs its register terms not (they would say
    // "not named" of every row); finding that out costs a query.
    const bool registerTerms = !probe || namedInRecordRegister(table);
    if (!tied(table) && !registerTerms)
        return QString();
    const quint64 user = m_db->currentUser().id;
    QStringList alternatives;
    QString notStored;
    // What a row follows: the record its link names (by its key, or by its UUID in any of the
    // tables a UUID may name), or else the rows whose links hold it. Each pair is a table the
    // followed record may be in and its column the row's value must equal.
    QString mine;
    QList<QPair<const MetaObject *, const MetaField *>> followed;
    if (t.link) {
        mine = t.link->storedName;
        for (const MetaObject *target : t.targets)
            followed << qMakePair(target, target->field(t.byUuid ? target->uuidField() : target->keyField()));
    } else if (!t.holders.isEmpty()) {
        mine = keyField ? keyField->storedName : QStringLiteral("Код");
        followed = t.holders;
    }
    if (!followed.isEmpty()) {
        // A row is seen with the record it follows; one whose value names no stored record (none,
        // or one gone; a file no row holds) follows the register alone, in every form of the
        // condition.
        const QString value = sqlTableRef + QLatin1Char('.') + StoredNames::quoted(mine);
        const QString seenRef = QStringLiteral("vn_f%1").arg(depth);
        const QString storedRef = QStringLiteral("vn_s%1").arg(depth);
        QStringList seen, stored;
        for (const auto &pair : qAsConst(followed)) {
            const MetaObject *target = pair.first;
            const QString targetTable = StoredNames::qualified(target->schema, target->storedName);
            const QString named = StoredNames::quoted(pair.second->storedName);
            // A table the register alone decides on is asked row by row through the register's
            // index of UUIDs: probing whether the register names the table at all would read
            // the register through once for each such table a UUID may name.
            const QString visible = condition(*target, seenRef, binds, scan, probe && tied(*target), depth + 1);
            const QString where = visible.isEmpty() ? QString() : QStringLiteral(" AND ") + visible;
            if (scan) {
                // Not correlated with the row: the database makes each list once for the statement.
                seen << QStringLiteral("%1 IN (SELECT %2.%3 FROM %4 %2 WHERE %2.%3 IS NOT NULL%5)")
                            .arg(value, seenRef, named, targetTable, where);
                stored << QStringLiteral("%1 IN (SELECT %2.%3 FROM %4 %2 WHERE %2.%3 IS NOT NULL)")
                              .arg(value, storedRef, named, targetTable);
            } else {
                seen << QStringLiteral("EXISTS (SELECT 1 FROM %1 %2 WHERE %2.%3 = %4%5)")
                            .arg(targetTable, seenRef, named, value, where);
                stored << QStringLiteral("EXISTS (SELECT 1 FROM %1 %2 WHERE %2.%3 = %4)")
                              .arg(targetTable, storedRef, named, value);
            }
        }
        alternatives << QStringLiteral("(%1 IS NOT NULL AND (%2))").arg(value, seen.join(QStringLiteral(" OR ")));
        notStored = QStringLiteral("(%1 IS NULL OR NOT (%2))").arg(value, stored.join(QStringLiteral(" OR ")));
    } else if (t.owner) {
        // A record is seen by the users of the organisation it belongs to (her organisations,
        // listed once for the statement); one that names none follows the register alone.
        const QString owner = sqlTableRef + QLatin1Char('.') + StoredNames::quoted(t.owner->storedName);
        alternatives << QStringLiteral("(%1 IS NOT NULL AND %1 IN (SELECT vn_w%2.%3 FROM %4 vn_w%2 WHERE vn_w%2.%5 = ?))")
                            .arg(owner, QString::number(depth), column(userOrganisations, QStringLiteral("Организация")),
                                 tableRef(userOrganisations), column(userOrganisations, QStringLiteral("Пользователь")));
        binds << user;
        notStored = QStringLiteral("%1 IS NULL").arg(owner);
    }
    if (registerTerms) {
        const QString name = objectName(table);
        const QString ra = tableRef(orgAccessToRecords);
        const QString raName = column(orgAccessToRecords, QStringLiteral("ИмяОбъекта"));
        const QString raUuid = column(orgAccessToRecords, QStringLiteral("UuidОбъекта"));
        const QString raOrg = column(orgAccessToRecords, QStringLiteral("Организация"));
        const QString uo = tableRef(userOrganisations);
        const QString uoUser = column(userOrganisations, QStringLiteral("Пользователь"));
        const QString uoOrg = column(userOrganisations, QStringLiteral("Организация"));
        const QString recordUuid = sqlTableRef + QLatin1Char('.') + StoredNames::quoted(table.field(table.uuidField())->storedName);
        const QString unnamed = QStringLiteral("NOT EXISTS (SELECT 1 FROM %1 vn_r0 WHERE vn_r0.%2 = ? AND vn_r0.%3 = %4)")
                                    .arg(ra, raName, raUuid, recordUuid);
        // Seen through the organisations the register names for the record.
        const QString named = QStringLiteral("EXISTS (SELECT 1 FROM %1 vn_r1 JOIN %5 vn_u2 ON vn_u2.%6 = vn_r1.%7"
                                             " WHERE vn_r1.%2 = ? AND vn_r1.%3 = %4 AND vn_u2.%8 = ?)")
                                  .arg(ra, raName, raUuid, recordUuid, uo, uoOrg, raOrg, uoUser);
        binds << name << name << user;
        alternatives << (notStored.isEmpty() ? unnamed : QStringLiteral("(%1 AND %2)").arg(notStored, unnamed)) << named;
    } else {
        alternatives << notStored;
    }
    for (const MetaField *reader : t.readers) {
        alternatives << sqlTableRef + QLatin1Char('.') + StoredNames::quoted(reader->storedName) + QStringLiteral(" = ?");
        binds << QVariant(user);
    }
    return QLatin1Char('(') + alternatives.join(QStringLiteral(" OR ")) + QLatin1Char(')');
}

QString RecordAccessPolicy::linkCondition(const MetaObject &table, const MetaField &link, const QString &sqlTableRef,
                                          const QVariant &value, QList<QVariant> &binds) const
{
    const Tie t = tie(table);
    if (t.byUuid && t.link == &link)
        return uuidLinkCondition(t, sqlTableRef, canonicalUuid(value.toString()), binds);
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

QString RecordAccessPolicy::uuidLinkCondition(const Tie &t, const QString &sqlTableRef, const QString &uuid,
                                              QList<QVariant> &binds) const
{
    if (uuid.isEmpty())
        return QString();
    const QString ref = QStringLiteral("vn_lk");
    QStringList seen, stored;
    QList<QVariant> seenBinds, storedBinds;
    // The tables the read of such a row looks the UUID up in (Tie::targets): one rule of what a
    // row may follow, for the read and the write.
    for (const MetaObject *target : t.targets) {
        const QString targetTable = StoredNames::qualified(target->schema, target->storedName);
        const QString named = StoredNames::quoted(target->field(target->uuidField())->storedName);
        QList<QVariant> ruleBinds;
        const QString visible = rule(*target, ref, ruleBinds);
        seenBinds << uuid << ruleBinds;
        seen << QStringLiteral("EXISTS (SELECT 1 FROM %1 %2 WHERE %2.%3 = ?%4)")
                    .arg(targetTable, ref, named, visible.isEmpty() ? QString() : QStringLiteral(" AND ") + visible);
        storedBinds << uuid;
        stored << QStringLiteral("EXISTS (SELECT 1 FROM %1 %2 WHERE %2.%3 = ?)").arg(targetTable, ref, named);
    }
    if (seen.isEmpty())
        return QString();
    const QString administrator = administratorCondition(binds);
    QString kept;
    if (!sqlTableRef.isEmpty()) {
        kept = QStringLiteral(" OR %1.%2 = ?").arg(sqlTableRef, StoredNames::quoted(t.link->storedName));
        binds << uuid;
    }
    // A UUID that names no stored record shows nothing; one that does must name a record she sees.
    binds << seenBinds << storedBinds;
    return QStringLiteral("(%1%2 OR %3 OR NOT (%4))")
        .arg(administrator, kept, seen.join(QStringLiteral(" OR ")), stored.join(QStringLiteral(" OR ")));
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
