#include "recordaccesspolicy.h"

#include <QDebug>

#include "metabaseconstants.h"
#include "metaobject.h"
#include "preparedstatements.h"
#include "objecthelper.h"
#include "rightschanges.h"
#include "storednames.h"
#include "tablechangenotifier.h"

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

// The tables whose rows belong to a contract, each with the link that names it: a stage and an
// additional agreement by their contract, an R&D result by the contract document it was made
// under.
struct Belonging {
    QString table;
    QString link;
};
const Belonging belongings[] = {{QStringLiteral("Этапы"), QStringLiteral("НомерКонтракта")},
                                {QStringLiteral("ДополнительныеСоглашения"), QStringLiteral("НомерКонтракта")},
                                {QStringLiteral("РезультатыНиокр"), QStringLiteral("НомерДоговора")}};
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
    const MetaObject *table = m_helper->metaObjectByAlias(options);
    const MetaField *userField = table ? table->field(QStringLiteral("Пользователь")) : nullptr;
    const MetaField *keyField = table ? table->field(QStringLiteral("Ключ")) : nullptr;
    const MetaField *valueField = table ? table->field(QStringLiteral("Значение")) : nullptr;
    if (!userField || !keyField || !valueField)
        return;
    const QString sql = QStringLiteral("SELECT %1, %2 FROM %3 WHERE %4 = ? AND %1 IN (0, ?)")
                            .arg(StoredNames::quoted(userField->storedName), StoredNames::quoted(valueField->storedName),
                                 StoredNames::qualified(table->schema, table->storedName),
                                 StoredNames::quoted(keyField->storedName));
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
    // As the options are applied at a login: the user's own value, else the system's, else the default.
    const QVariant value = own.isValid() ? own : system.isValid() ? system : m_helper->getOption(adminRoleOption).defaultValue;
    if (value.toString() != m_helper->getOptionValue(adminRoleOption).toString())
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
    const QString sql = QStringLiteral("SELECT 1 FROM %1 ur JOIN %2 r ON r.%3 = ur.%4 WHERE ur.%5 = ? AND r.%6 = ?")
        .arg(tableRef(userRoles), tableRef(roles), column(roles, QStringLiteral("Код")),
             column(userRoles, QStringLiteral("Роль")), column(userRoles, QStringLiteral("Пользователь")),
             column(roles, QStringLiteral("УУИД")));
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
    return table.alias == users && (field.alias == QStringLiteral("Пароль") || field.alias == QStringLiteral("Соль"));
}

bool RecordAccessPolicy::hasSecrets(const MetaObject &table) const
{
    return table.alias == users;
}

QList<QPair<const MetaObject *, const MetaField *>> RecordAccessPolicy::secretFields() const
{
    QList<QPair<const MetaObject *, const MetaField *>> secrets;
    if (const MetaObject *table = m_helper->metaObjectByAlias(users))
        for (const MetaField &f : table->fields)
            if (isSecret(*table, f))
                secrets << qMakePair(table, &f);
    return secrets;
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
    ruleValues(table, binds);
    return text;
}

void RecordAccessPolicy::ruleValues(const MetaObject &table, QList<QVariant> &binds) const
{
    // In the order rule() puts its marks.
    const quint64 user = m_db->currentUser().id;
    if (table.alias == contracts) {
        binds << user << user;
        return;
    }
    if (const MetaObject *owner = contractBoundOwner(table)) {
        ruleValues(*owner, binds);
        return;
    }
    if (contractLink(table))
        binds << user << user;
    const QString name = objectName(table);
    binds << name << name << user;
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
    return restrictionOf(table, sqlTableRef, binds, false);
}

QString RecordAccessPolicy::scanRestriction(const MetaObject &table, const QString &sqlTableRef,
                                            QList<QVariant> &binds) const
{
    return restrictionOf(table, sqlTableRef, binds, true);
}

QString RecordAccessPolicy::restrictionOf(const MetaObject &table, const QString &sqlTableRef,
                                          QList<QVariant> &binds, bool scan) const
{
    // A record is restricted only when the record-access register names it; a table the
    // register never names needs no condition, which keeps large plain tables fast. A row that
    // belongs to a contract then follows its contract alone; a part row follows its record.
    const MetaField *ownerLink = nullptr;
    if (const MetaObject *owner = contractBoundOwner(table, &ownerLink)) {
        QList<QVariant> ownerBinds;
        const QString ownerVisible = restrictionOf(*owner, QStringLiteral("vn_own"), ownerBinds, scan);
        if (ownerVisible.isEmpty())
            return QString();
        binds << ownerBinds;
        return ownerCondition(*owner, *ownerLink, sqlTableRef, ownerVisible, scan);
    }
    if (!hasRule(table) || table.alias == contracts || namedInRecordRegister(table))
        return rule(table, sqlTableRef, binds, scan);
    const MetaField *link = contractLink(table);
    if (!link)
        return QString();
    const QString contract = sqlTableRef + QLatin1Char('.') + StoredNames::quoted(link->storedName);
    return QStringLiteral("(%1 IS NULL OR %1 = 0 OR %2)").arg(contract, seenContract(contract, binds, scan));
}

bool RecordAccessPolicy::hasRule(const MetaObject &table) const
{
    // Contracts have their registers; a record of any other table with a UUID may be named in
    // the record-access register, apart from the register's own rows.
    if (table.alias == contracts || contractLink(table) || contractBoundOwner(table))
        return true;
    return table.field(table.uuidField()) && m_helper->metaObjectByAlias(orgAccessToRecords)
        && table.alias != orgAccessToRecords;
}

const MetaObject *RecordAccessPolicy::contractBoundOwner(const MetaObject &table, const MetaField **link) const
{
    if (table.type != MetabaseConstants::partTable || table.ownerId == 0)
        return nullptr;
    const MetaField *ownerLink = table.field(QStringLiteral("Ссылка"));
    const MetaObject *owner = m_helper->metaObjectById(table.ownerId);
    if (!ownerLink || !owner || owner == &table || !owner->field(owner->keyField())
        || !(owner->alias == contracts || contractLink(*owner)))
        return nullptr;
    if (link)
        *link = ownerLink;
    return owner;
}

const MetaField *RecordAccessPolicy::placementLink(const MetaObject &table) const
{
    const MetaField *link = nullptr;
    return contractBoundOwner(table, &link) ? link : contractLink(table);
}

QString RecordAccessPolicy::ownerCondition(const MetaObject &owner, const MetaField &link, const QString &sqlTableRef,
                                           const QString &ownerVisible, bool scan) const
{
    const QString row = sqlTableRef + QLatin1Char('.') + StoredNames::quoted(link.storedName);
    const QString key = StoredNames::quoted(owner.field(owner.keyField())->storedName);
    const QString ownerTable = StoredNames::qualified(owner.schema, owner.storedName);
    // For a whole table the records seen are listed once for the statement.
    if (scan)
        return QStringLiteral("%1 IN (SELECT vn_own.%2 FROM %3 vn_own WHERE %4)").arg(row, key, ownerTable, ownerVisible);
    return QStringLiteral("EXISTS (SELECT 1 FROM %1 vn_own WHERE vn_own.%2 = %3 AND %4)").arg(ownerTable, key, row, ownerVisible);
}

const MetaField *RecordAccessPolicy::contractLink(const MetaObject &table) const
{
    for (const Belonging &b : belongings) {
        if (table.alias != b.table)
            continue;
        const MetaField *link = table.field(b.link);
        const MetaObject *contractTable = m_helper->metaObjectByAlias(contracts);
        return link && link->isLink() && link->linkTarget == contracts && contractTable
                && contractTable->field(contractTable->keyField()) && table.field(table.uuidField())
                && m_helper->metaObjectByAlias(orgAccessToRecords)
            ? link
            : nullptr;
    }
    return nullptr;
}

QString RecordAccessPolicy::placementCondition(const MetaObject &table, const QString &sqlTableRef,
                                               const QVariant &contract, QList<QVariant> &binds) const
{
    const quint64 id = contract.isNull() ? 0 : contract.toULongLong();
    const MetaField *ownerLink = nullptr;
    const MetaObject *owner = id ? contractBoundOwner(table, &ownerLink) : nullptr;
    if (owner) {
        // A part row goes only into a record the user may see, or stays in its own.
        const QString administrator = administratorCondition(binds);
        QString kept;
        if (!sqlTableRef.isEmpty()) {
            kept = QStringLiteral(" OR %1.%2 = ?").arg(sqlTableRef, StoredNames::quoted(ownerLink->storedName));
            binds << QVariant(qulonglong(id));
        }
        binds << QVariant(qulonglong(id));
        const QString ref = QStringLiteral("vn_own");
        const QString seen = rule(*owner, ref, binds);
        return QStringLiteral("(%1%2 OR EXISTS (SELECT 1 FROM %3 %4 WHERE %4.%5 = ? AND %6))")
            .arg(administrator, kept, StoredNames::qualified(owner->schema, owner->storedName), ref,
                 StoredNames::quoted(owner->field(owner->keyField())->storedName), seen);
    }
    const MetaField *link = id ? contractLink(table) : nullptr;
    if (!link)
        return QString();
    // contractLink() saw the contracts' key.
    const MetaObject *contractTable = m_helper->metaObjectByAlias(contracts);
    const MetaField *contractKey = contractTable->field(contractTable->keyField());
    const QString administrator = administratorCondition(binds);
    QString kept;
    if (!sqlTableRef.isEmpty()) {
        kept = QStringLiteral(" OR %1.%2 = ?").arg(sqlTableRef, StoredNames::quoted(link->storedName));
        binds << QVariant(qulonglong(id));
    }
    binds << QVariant(qulonglong(id));
    const QString ref = QStringLiteral("vn_pc");
    const QString seen = contractRule(ref + QLatin1Char('.') + StoredNames::quoted(contractKey->storedName), binds);
    return QStringLiteral("(%1%2 OR EXISTS (SELECT 1 FROM %3 %4 WHERE %4.%5 = ? AND %6))")
        .arg(administrator, kept, tableRef(contracts), ref, StoredNames::quoted(contractKey->storedName), seen);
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
    // The contract, which may come from a query's text, goes in last: no later arg() reads it.
    return QStringLiteral(
               "((NOT EXISTS (SELECT 1 FROM %1 vn_a0 WHERE vn_a0.%3 = %13)"
               " AND NOT EXISTS (SELECT 1 FROM %2 vn_g0 WHERE vn_g0.%5 = %13))"
               " OR EXISTS (SELECT 1 FROM %1 vn_a1 JOIN %7 vn_u1 ON vn_u1.%8 = vn_a1.%4"
               " WHERE vn_a1.%3 = %13 AND vn_u1.%9 = ?)"
               " OR EXISTS (SELECT 1 FROM %2 vn_g1 JOIN %10 vn_p1 ON vn_p1.%12 = vn_g1.%6"
               " WHERE vn_g1.%5 = %13 AND vn_p1.%11 = ?))")
        .arg(oa, ga, oaContract, oaOrg, gaContract, gaGroup, uo, uoOrg, uoUser)
        .arg(gu, guUser, guGroup, contract);
}

QString RecordAccessPolicy::seenContract(const QString &contract, QList<QVariant> &binds, bool scan) const
{
    if (!scan)
        return contractRule(contract, binds);
    // Not correlated with the row: the database makes the list once for the statement.
    const MetaObject *contractTable = m_helper->metaObjectByAlias(contracts);
    const QString key = StoredNames::quoted(contractTable->field(contractTable->keyField())->storedName);
    const QString seen = contractRule(QStringLiteral("vn_vc.") + key, binds);
    return QStringLiteral("%1 IN (SELECT vn_vc.%2 FROM %3 vn_vc WHERE %4)").arg(contract, key, tableRef(contracts), seen);
}

QString RecordAccessPolicy::rule(const MetaObject &table, const QString &sqlTableRef, QList<QVariant> &binds,
                                 bool scan) const
{
    const QString key = StoredNames::quoted(table.field(table.keyField()) ? table.field(table.keyField())->storedName
                                                                          : QStringLiteral("Код"));
    if (table.alias == contracts)
        return contractRule(sqlTableRef + QLatin1Char('.') + key, binds);
    const MetaField *ownerLink = nullptr;
    if (const MetaObject *owner = contractBoundOwner(table, &ownerLink))
        return ownerCondition(*owner, *ownerLink, sqlTableRef, rule(*owner, QStringLiteral("vn_own"), binds, scan), scan);
    if (!hasRule(table))
        return QString();
    const quint64 user = m_db->currentUser().id;
    const MetaField *uuid = table.field(table.uuidField());
    const QString name = objectName(table);
    const QString ra = tableRef(orgAccessToRecords);
    const QString raName = column(orgAccessToRecords, QStringLiteral("ИмяОбъекта"));
    const QString raUuid = column(orgAccessToRecords, QStringLiteral("UuidОбъекта"));
    const QString raOrg = column(orgAccessToRecords, QStringLiteral("Организация"));
    const QString uo = tableRef(userOrganisations);
    const QString uoUser = column(userOrganisations, QStringLiteral("Пользователь"));
    const QString uoOrg = column(userOrganisations, QStringLiteral("Организация"));
    const QString recordUuid = sqlTableRef + QLatin1Char('.') + StoredNames::quoted(uuid->storedName);
    // Seen through the organisations the register names for the record.
    const QString named = QStringLiteral("EXISTS (SELECT 1 FROM %1 vn_r1 JOIN %5 vn_u2 ON vn_u2.%6 = vn_r1.%7"
                                         " WHERE vn_r1.%2 = ? AND vn_r1.%3 = %4 AND vn_u2.%8 = ?)")
                              .arg(ra, raName, raUuid, recordUuid, uo, uoOrg, raOrg, uoUser);
    const QString unnamed =
        QStringLiteral("NOT EXISTS (SELECT 1 FROM %1 vn_r0 WHERE vn_r0.%2 = ? AND vn_r0.%3 = %4)").arg(ra, raName, raUuid, recordUuid);
    if (const MetaField *link = contractLink(table)) {
        // A row under a contract is seen by whoever sees the contract; one without a contract
        // follows the register alone. Both are seen by the organisations the register names.
        const QString contract = sqlTableRef + QLatin1Char('.') + StoredNames::quoted(link->storedName);
        const QString byContract = seenContract(contract, binds, scan);
        binds << name << name << user;
        return QStringLiteral("((%1 IS NOT NULL AND %1 <> 0 AND %2) OR ((%1 IS NULL OR %1 = 0) AND %3) OR %4)")
            .arg(contract, byContract, unnamed, named);
    }
    binds << name << name << user;
    return QStringLiteral("(%1 OR %2)").arg(unnamed, named);
}
