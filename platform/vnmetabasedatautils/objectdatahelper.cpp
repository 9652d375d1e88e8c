#include "objectdatahelper.h"
#include "tablechangenotifier.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>
#include <QSet>
#include <QUuid>
#include <QPair>
#include <QVector>

#include <algorithm>
#include <cerrno>
#include <sys/random.h>

#include "connectionstate.h"
#include "lockholders.h"
#include "fieldconstants.h"
#include "linkrules.h"
#include "metabaseconstants.h"
#include "metaobject.h"
#include "preparedstatements.h"
#include "queryexecutor.h"
#include "recordaccesspolicy.h"
#include "recorddeletion.h"
#include "storednames.h"
#include "writeunit.h"

#include "queryparser.h"

ObjectDataHelper *objectDataHelper = nullptr;

namespace {
const QString createdAt = QStringLiteral("ДатаСозданияДокумента");
const QString createdBy = QStringLiteral("СозданПользователь");
const QString changedAt = QStringLiteral("ДатаИзмененияДокумента");
const QString changedBy = QStringLiteral("ИзмененПользователь");
const QString optionsTable = QStringLiteral("options");
const QString savedQueries = QStringLiteral("query");
const QString author = QStringLiteral("Автор");
// How close to the write a creation time named by an update must be to count as "now".
const int restampWindowSecs = 60;

// A record's UUID, a random one (version 4) from the system's random source, as QUuid makes
// them. The bytes are taken a few kilobytes at a time: QUuid asks the processor's random
// instruction for every UUID, which a load of thousands of records waits on several times a row.
QString newRecordUuid()
{
    struct Pool {
        uchar bytes[4096];
        int next = sizeof(bytes);
    };
    thread_local Pool pool;
    if (pool.next + 16 > int(sizeof(pool.bytes))) {
        ssize_t filled = 0;
        while (filled < ssize_t(sizeof(pool.bytes))) {
            const ssize_t got = getrandom(pool.bytes + filled, sizeof(pool.bytes) - size_t(filled), 0);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            filled += got;
        }
        if (filled < ssize_t(sizeof(pool.bytes)))
            return QUuid::createUuid().toString(QUuid::WithoutBraces);
        pool.next = 0;
    }
    uchar *bytes = pool.bytes + pool.next;
    pool.next += 16;
    bytes[6] = uchar((bytes[6] & 0x0f) | 0x40); // version 4
    bytes[8] = uchar((bytes[8] & 0x3f) | 0x80); // the RFC 4122 variant
    return QUuid::fromRfc4122(QByteArray::fromRawData(reinterpret_cast<const char *>(bytes), 16))
        .toString(QUuid::WithoutBraces);
}

bool isItemKind(const QString &alias)
{
    return alias == MetabaseConstants::dictItem || alias == MetabaseConstants::partItem
        || alias == MetabaseConstants::registerItem || alias == MetabaseConstants::functionItem;
}
} // namespace

// What a write of one table with one list of field names does, apart from the values: which
// given field goes to which column, the system fields added, and the statement's text. The same
// names give the same plan while the metadata stays the same.
struct ObjectDataHelper::WritePlan {
    enum Native : quint8 { NotNative, QueryText, StoredRequest };
    enum System : quint8 { CreatedAt, CreatedBy, ChangedAt, ChangedBy };
    struct Given {
        const MetaField *field = nullptr; // null: not written (the key, the UUID, a repeated name)
        Native native = NotNative;
        bool author = false;              // a saved query's author
    };

    const MetaObject *table = nullptr;
    bool insert = false;
    bool postgres = false;
    QVector<QString> names;
    QVector<Given> given;
    // The first name the table lacks, by its place in names; -1 when every name is known.
    int missing = -1;
    QVector<QPair<const MetaField *, System>> system;
    // An update that names the creation time (at this place of the list): it moves to now on a
    // record the current user made, when the list says now (two values: the user, the time).
    int restampCreated = -1;
    bool uuid = false;
    int columns = 0;
    // The places in names of the links to tables with a rule: a write sets them only to records
    // the user may see.
    QVector<int> checkedLinks;
    // The places in names of the fields that hold a record's UUID: written in its one form.
    QVector<int> recordUuids;
    QString sql;
};

bool ObjectDataHelper::UnitKey::operator==(const UnitKey &o) const
{
    return object == o.object && objectId == o.objectId && parent == o.parent && parentId == o.parentId
        && key == o.key && keyId == o.keyId;
}

ObjectDataHelper::ObjectDataHelper(QObject *parent)
    : ObjectDataHelper(objectHelper, dbUtils, parent)
{
}

ObjectDataHelper::ObjectDataHelper(ObjectHelper *helper, DBUtils *db, QObject *parent)
    : QObject(parent), m_helper(helper), m_db(db)
{
    init();
}

ObjectDataHelper::~ObjectDataHelper()
{
    if (objectDataHelper == this)
        objectDataHelper = nullptr;
    QueryParser::setDefaultAccessPolicy(nullptr);
    delete m_parser;
    m_parser = nullptr;
    delete m_policy;
}

void ObjectDataHelper::init()
{
    m_executor = new QueryExecutor(this);
    m_policy = new RecordAccessPolicy(m_helper, m_db);
    m_parser = new QueryParser(m_helper, this);
    m_parser->setAccessPolicy(m_policy);
    // Translated queries of other parsers (the translator's) follow the same rules.
    QueryParser::setDefaultAccessPolicy(m_policy);
    m_executor->setParser(m_parser);
    m_executor->setAccessPolicy(m_policy, m_helper);
    m_parser->setDataUnitGenerator([this](const ObjectHelper::ObjectInfo &, const QString &name,
                                          const QString &text, const QMap<QString, QString> &aliases) {
        return generateQueryUnit(name, text, aliases);
    });
    if (m_db) {
        connect(m_db, &DBUtils::currentUserChanged, this, &ObjectDataHelper::onCurrentUserChanged);
        if (m_db->isOpen() && m_helper)
            applyOptionsValues(m_db->currentUser().id);
    }
}

QString ObjectDataHelper::purposeOf(const MetaObject *table) const
{
    if (!table)
        return QString();
    const ObjectHelper::ObjectInfo info(table->type, table->id);
    return m_helper->fillObjectFullName(info);
}

void ObjectDataHelper::dropStaleWritePlans() const
{
    if (!ObjectHelper::metadataChanged(&m_writePlansGeneration))
        return;
    m_writePlans.clear();
    m_failedPlan.reset();
    m_purposeTables.clear();
}

bool ObjectDataHelper::loadDataUnitsFromFile(const QString &name)
{
    QString path = name;
    if (!QFileInfo(path).isAbsolute())
        path = ObjectHelper::metabaseDir() + QLatin1Char('/') + name;
    if (!path.endsWith(QLatin1String(".json")))
        path += QStringLiteral(".json");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << "ObjectDataHelper: data units" << path << "not read:" << file.errorString();
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        qWarning().noquote() << "ObjectDataHelper: data units" << path << "is not valid JSON:" << parseError.errorString();
        return false;
    }
    // Every entry is checked before any is taken, so a faulty file changes nothing.
    QHash<QString, QPair<QString, QString>> units;
    const QJsonArray entries = doc.object().value(QStringLiteral("dataUnits")).toArray();
    for (int i = 0; i < entries.size(); ++i) {
        const QJsonObject o = entries.at(i).toObject();
        const QString purpose = o.value(QStringLiteral("purpose")).toString();
        const QString object = o.value(QStringLiteral("object")).toString();
        const QString type = o.value(QStringLiteral("objectType")).toString();
        const MetaObject *table = m_helper ? m_helper->metaObjectByAlias(object, type) : nullptr;
        if (purpose.isEmpty() || !table || !table->isTable()) {
            qWarning().noquote() << "ObjectDataHelper: data units" << path << QStringLiteral("dataUnits[%1]").arg(i)
                                 << "names no table:" << purpose << type << object;
            return false;
        }
        units.insert(purpose, qMakePair(object, type));
    }
    for (auto it = units.cbegin(); it != units.cend(); ++it)
        m_dataUnits.insert(it.key(), it.value());
    m_purposeTables.clear();
    return true;
}

const MetaObject *ObjectDataHelper::tableOfPurpose(const QString &purpose) const
{
    // Every write names its table by purpose: the answer stays the same while the metadata does.
    dropStaleWritePlans();
    const auto kept = m_purposeTables.constFind(purpose);
    if (kept != m_purposeTables.constEnd())
        return kept.value();
    const auto unit = m_dataUnits.constFind(purpose);
    if (unit != m_dataUnits.constEnd()) {
        const MetaObject *table = m_helper->metaObjectByAlias(unit.value().first, unit.value().second);
        m_purposeTables.insert(purpose, table && table->isTable() ? table : nullptr);
        return m_purposeTables.value(purpose);
    }
    const ObjectHelper::ObjectInfo info = m_helper->getObjectByFullName(purpose);
    const MetaObject *o = info.id ? m_helper->metaObjectById(info.id) : nullptr;
    const MetaObject *table = o && o->isTable() ? o : nullptr;
    if (m_purposeTables.size() >= 1024)
        m_purposeTables.clear();
    m_purposeTables.insert(purpose, table);
    return table;
}

ObjectDataUnit *ObjectDataHelper::getContentDataUnit(const ObjectHelper::ObjectInfo &object,
                                                     const ObjectHelper::ObjectInfo &parent,
                                                     const ObjectHelper::ObjectInfo &key)
{
    const UnitKey k{object.alias, object.id, parent.alias, parent.id, key.alias, key.id};
    for (auto &entry : m_units) {
        if (entry.first == k) {
            ++entry.second->m_holders;
            return entry.second;
        }
    }
    const MetaObject *table = nullptr;
    quint64 recordId = 0;
    if (isItemKind(object.alias)) {
        table = m_helper->metaObject(object, parent);
        recordId = object.id;
    } else {
        table = m_helper->metaObject(object, parent);
    }
    if (!table || !table->isTable()) {
        qWarning().noquote() << "ObjectDataHelper: no record set for" << object.alias << object.id << "under"
                             << parent.alias << parent.id;
        return nullptr;
    }
    auto *unit = new ObjectDataUnit(this, table, object, parent, key, recordId);
    m_units.append(qMakePair(k, unit));
    return unit;
}

ObjectDataUnit *ObjectDataHelper::getContentDataUnitOnMetaAlias(const QString &metaAlias)
{
    const ObjectHelper::ObjectInfo info = m_helper->getObjectByFullName(metaAlias);
    const MetaObject *table = info.id ? m_helper->metaObjectById(info.id) : nullptr;
    if (!table || !table->isTable()) {
        qWarning().noquote() << "ObjectDataHelper: no table named" << metaAlias;
        return nullptr;
    }
    return getContentDataUnit(ObjectHelper::ObjectInfo(table->type, table->id), ObjectHelper::ObjectInfo(),
                              ObjectHelper::ObjectInfo());
}

void ObjectDataHelper::deleteObjectDataUnit(ObjectDataUnit *unit)
{
    if (!unit)
        return;
    for (int i = 0; i < m_units.size(); ++i) {
        if (m_units.at(i).second != unit)
            continue;
        if (--unit->m_holders > 0)
            return;
        m_units.removeAt(i);
        delete unit;
        return;
    }
    for (auto it = m_queryUnits.begin(); it != m_queryUnits.end(); ++it) {
        if (it.value() == unit) {
            m_queryUnits.erase(it);
            delete unit;
            return;
        }
    }
    qWarning() << "ObjectDataHelper: a record set that is not ours was given back";
}

ObjectDataUnit *ObjectDataHelper::getQueryDataUnit(const QString &key) const
{
    return m_queryUnits.value(key);
}

QString ObjectDataHelper::generateQueryUnit(const QString &name, const QString &text,
                                            const QMap<QString, QString> &aliases)
{
    // Every call gets a key of its own: several windows may show unsaved queries at once.
    const QString key = QStringLiteral("userquery:%1:%2").arg(++m_queryUnitCounter).arg(name);
    m_queryUnits.insert(key, new ObjectDataUnit(this, text, aliases));
    return key;
}

bool ObjectDataHelper::translateFilter(const MetaObject *table, const QString &sqlRef, bool privileged,
                                       const QStringList &conditions, const QStringList &orderTerms,
                                       QString &joins, QString &where, QString &orderBy, QList<QVariant> &binds,
                                       QString &with, QList<QVariant> &withBinds, QString &error, bool tableRule) const
{
    QStringList whereParts;
    QList<QVariant> filterBinds;
    if (!conditions.isEmpty() || !orderTerms.isEmpty()) {
        QueryParser::prepareConnection(m_db->getDb());
        const QueryParser::RecordFilter filter =
            m_parser->translateRecordFilter(table->alias, sqlRef, conditions, orderTerms, privileged);
        if (!filter.ok) {
            error = filter.error;
            return false;
        }
        joins = filter.joins;
        with = filter.with;
        withBinds = filter.withBinds;
        if (!filter.where.isEmpty())
            whereParts << filter.where;
        orderBy = filter.orderBy;
        binds << filter.binds;
        filterBinds = filter.binds;
    }
    if (tableRule && !privileged && !m_policy->isAdministrator()) {
        // A read of the whole table asks after each contract once, not once a row. A rule
        // narrowed by what the rows name looks at the rows the filter reads.
        m_policy->setRowsAsked(*table, sqlRef, joins, whereParts.join(QStringLiteral(" AND ")), filterBinds);
        const QString access = conditions.isEmpty() ? m_policy->scanRestriction(*table, sqlRef, binds)
                                                    : m_policy->restriction(*table, sqlRef, binds);
        m_policy->clearRowsAsked();
        if (!access.isEmpty())
            whereParts << access;
    }
    where = whereParts.join(QStringLiteral(" AND "));
    return true;
}

void ObjectDataHelper::setObjectFieldValue(QList<FieldInfo> &fields, const QString &fieldName, const QVariant &value)
{
    for (FieldInfo &f : fields) {
        if (f.name == fieldName || f.alias == fieldName) {
            f.value = value;
            return;
        }
    }
    qWarning().noquote() << "ObjectDataHelper: no field" << fieldName << "in the list";
}

namespace {

void putDigits(QChar *&out, int value, int width)
{
    for (int i = width - 1; i >= 0; --i) {
        out[i] = QChar(ushort('0' + value % 10));
        value /= 10;
    }
    out += width;
}

// The text of QDate::toString(Qt::ISODate), made without Qt's general formatter for the
// years written in four digits.
QString storedDateText(const QDate &date)
{
    int year = 0, month = 0, day = 0;
    date.getDate(&year, &month, &day);
    if (!date.isValid() || year < 1 || year > 9999)
        return date.toString(Qt::ISODate);
    QString text(10, Qt::Uninitialized);
    QChar *out = text.data();
    putDigits(out, year, 4);
    *out++ = QLatin1Char('-');
    putDigits(out, month, 2);
    *out++ = QLatin1Char('-');
    putDigits(out, day, 2);
    return text;
}

// The text of QDateTime::toString(Qt::ISODate) for a local time; other times go to Qt, which
// adds their offset.
QString storedDateTimeText(const QDateTime &dateTime)
{
    if (dateTime.timeSpec() != Qt::LocalTime)
        return dateTime.toString(Qt::ISODate);
    const QDate date = dateTime.date();
    const QTime time = dateTime.time();
    if (!date.isValid() || !time.isValid() || date.year() < 1 || date.year() > 9999)
        return dateTime.toString(Qt::ISODate);
    QString text = storedDateText(date);
    text.reserve(19);
    text += QLatin1Char('T');
    QString clock(8, Qt::Uninitialized);
    QChar *out = clock.data();
    putDigits(out, time.hour(), 2);
    *out++ = QLatin1Char(':');
    putDigits(out, time.minute(), 2);
    *out++ = QLatin1Char(':');
    putDigits(out, time.second(), 2);
    return text + clock;
}

QVariant bindValue(const MetaField &field, const QVariant &value, bool postgres)
{
    if (!value.isValid() || value.isNull())
        return QVariant(QVariant::String);
    const QString &t = field.type;
    if (t == FieldConstants::fieldTypeLink || t == FieldConstants::fieldTypeLinkcombo)
        return value.toULongLong() == 0 ? QVariant(QVariant::LongLong) : QVariant(qlonglong(value.toULongLong()));
    if (t == FieldConstants::fieldTypeDate) {
        QDate d = value.toDate();
        if (!d.isValid() && value.type() == QVariant::String)
            d = QDate::fromString(value.toString(), QStringLiteral("yyyy.MM.dd"));
        if (!d.isValid())
            return QVariant(QVariant::String);
        return postgres ? QVariant(d) : QVariant(storedDateText(d));
    }
    if (t == FieldConstants::fieldTypeTimestamp) {
        QDateTime d = value.toDateTime();
        if (!d.isValid() && value.type() == QVariant::String)
            d = QDateTime::fromString(value.toString(), QStringLiteral("yyyy.MM.dd hh:mm:ss"));
        if (!d.isValid())
            return QVariant(QVariant::String);
        return postgres ? QVariant(d) : QVariant(storedDateTimeText(d));
    }
    if (t == FieldConstants::fieldTypeBool)
        return postgres ? QVariant(value.toBool()) : QVariant(value.toBool() ? 1 : 0);
    if (t == FieldConstants::fieldTypeInteger || t == FieldConstants::fieldTypeFile)
        return QVariant(value.toLongLong());
    if (t == FieldConstants::fieldTypeFloat || t == FieldConstants::fieldTypeRub)
        return QVariant(value.toDouble());
    return QVariant(value.toString());
}

} // namespace

namespace {

QString givenName(const FieldInfo &info)
{
    return info.name.isEmpty() ? info.alias : info.name;
}

} // namespace

const ObjectDataHelper::WritePlan *ObjectDataHelper::writePlan(const MetaObject *table, const QList<FieldInfo> &fields,
                                                               bool insert, bool postgres)
{
    dropStaleWritePlans();
    for (const auto &kept : m_writePlans) {
        const WritePlan &p = *kept;
        if (p.table != table || p.insert != insert || p.postgres != postgres || p.names.size() != fields.size())
            continue;
        bool same = true;
        for (int i = 0; i < fields.size() && same; ++i)
            same = p.names.at(i) == givenName(fields.at(i));
        if (same)
            return &p;
    }

    auto plan = std::make_unique<WritePlan>();
    plan->table = table;
    plan->insert = insert;
    plan->postgres = postgres;
    const QString keyAlias = table->keyField();
    const QString uuidAlias = table->uuidField();
    QStringList columns;
    QSet<QString> given;
    plan->names.reserve(fields.size());
    plan->given.reserve(fields.size());
    for (const FieldInfo &info : fields)
        plan->names << givenName(info);
    for (int i = 0; i < plan->names.size(); ++i) {
        const QString &name = plan->names.at(i);
        WritePlan::Given entry;
        plan->given << entry;
        // The key and the UUID are the framework's: a copied record's would clash.
        if (name == keyAlias || name == uuidAlias)
            continue;
        const MetaField *f = table->field(name);
        if (!f) {
            plan->missing = i;
            break;
        }
        if (given.contains(name))
            continue;
        // Who made and changed a record, and when, is the system's to say: the current user
        // and the clock, whatever the list holds.
        if (table->type == MetabaseConstants::dictTable
            && (name == createdAt || name == createdBy || name == changedAt || name == changedBy)) {
            if (!insert && name == createdAt)
                plan->restampCreated = i;
            continue;
        }
        given.insert(name);
        WritePlan::Given &g = plan->given.last();
        g.field = f;
        if (table->alias == QLatin1String("query") && f->alias == QStringLiteral("Запрос"))
            g.native = WritePlan::QueryText;
        else if (table->alias == QStringLiteral("Запросы") && f->alias == QStringLiteral("ТекстЗапроса"))
            g.native = WritePlan::StoredRequest;
        g.author = table->alias == savedQueries && f->alias == author;
        if (m_policy->linkChecked(*table, *f))
            plan->checkedLinks << i;
        // The same fields the schema builder brings to the one form at a start.
        if (table->holdsRecordUuid(*f))
            plan->recordUuids << i;
        columns << StoredNames::quoted(f->storedName);
    }
    const WritePlan *result = plan.get();
    // A list with an unknown name fails every time: nothing more is made for it, nor kept.
    if (plan->missing >= 0) {
        m_failedPlan = std::move(plan);
        return result;
    }
    auto addSystem = [&](const QString &alias, WritePlan::System kind) {
        const MetaField *f = table->field(alias);
        if (!f || given.contains(alias))
            return;
        given.insert(alias);
        columns << StoredNames::quoted(f->storedName);
        plan->system << qMakePair(f, kind);
    };
    // A saved query keeps the user who stored it.
    if (insert && table->alias == savedQueries)
        addSystem(author, WritePlan::CreatedBy);
    if (table->type == MetabaseConstants::dictTable) {
        if (insert) {
            addSystem(createdAt, WritePlan::CreatedAt);
            addSystem(createdBy, WritePlan::CreatedBy);
        }
        addSystem(changedAt, WritePlan::ChangedAt);
        addSystem(changedBy, WritePlan::ChangedBy);
    }
    const MetaField *keyField = table->field(keyAlias);
    const QString tableSql = StoredNames::qualified(table->schema, table->storedName);
    if (insert) {
        if (const MetaField *u = table->field(uuidAlias)) {
            columns << StoredNames::quoted(u->storedName);
            plan->uuid = true;
        }
        QStringList marks;
        for (int i = 0; i < columns.size(); ++i)
            marks << QStringLiteral("?");
        plan->sql = columns.isEmpty()
            ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(tableSql)
            : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                  .arg(tableSql, columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
        if (postgres)
            plan->sql += QStringLiteral(" RETURNING ") + StoredNames::quoted(keyField->storedName);
    } else if (!columns.isEmpty()) {
        QStringList sets;
        for (const QString &c : qAsConst(columns))
            sets << c + QStringLiteral(" = ?");
        // A procedure that finishes the record it made in the same run (a load's journal)
        // stamps it made now; on anybody else's record the creation stays.
        const MetaField *at = table->field(createdAt);
        const MetaField *by = table->field(createdBy);
        if (!at || !by)
            plan->restampCreated = -1;
        if (plan->restampCreated >= 0)
            sets << QStringLiteral("%1 = CASE WHEN %2 = ? THEN ? ELSE %1 END")
                        .arg(StoredNames::quoted(at->storedName), StoredNames::quoted(by->storedName));
        plan->sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ?")
                        .arg(tableSql, sets.join(QStringLiteral(", ")), StoredNames::quoted(keyField->storedName));
    }
    plan->columns = columns.size();
    // Callers write a handful of lists per table; an odd caller with ever new lists cannot
    // make the cache grow without end.
    if (m_writePlans.size() >= 256)
        m_writePlans.clear();
    m_writePlans.push_back(std::move(plan));
    return result;
}

namespace {

// How long the server's own wait for a lock lasts at a time while the write cannot hold what it
// names itself (ms).
const int serverWaitSlice = 100;

// Runs a write whose statement may wait inside the server for a lock nobody can take for it
// before (a record named in a table the user's role may not lock): the server waits a moment at
// a time, the statement undone between (write runs it alone), and between the moments the wait
// goes through the one lock-wait loop, told in the windows as any other and bounded by the lock
// limit. The session's own limit is set back afterwards. Whether the last try wrote.
bool writeInShortWaits(const std::function<bool()> &write, PreparedStatements::RunResult &run)
{
    QString before;
    PreparedStatements::RunResult set;
    const bool shortened = PreparedStatements::execute(
        QStringLiteral("SELECT pg_catalog.current_setting('lock_timeout'), pg_catalog.set_config('lock_timeout', ?, false)"),
        {QVariant(QString::number(serverWaitSlice))},
        [&before](const PreparedStatements::ColumnValue &value) { before = value(0).toString(); }, &set);
    if (!shortened) {
        // The session cannot be told (lost, or its transaction failed): the write says why.
        run = set;
        return false;
    }
    bool written = false;
    LockHolders::KeptWait kept;
    const WriteUnit::LockTry last = WriteUnit::waitForLock([&] {
        {
            // Who holds a table is asked once the wait is over, not at each try.
            LockHolders::OneLookUp lookUp(kept);
            written = write();
        }
        if (written)
            return WriteUnit::LockTry::Done;
        // A short wait ended behind a whole table (another session changing it, a psql's LOCK
        // TABLE) as much as behind the named row: either waits on, up to the lock limit.
        return run.lockNotGranted || run.error == ConnectionState::busyText() ? WriteUnit::LockTry::Busy
                                                                               : WriteUnit::LockTry::Failed;
    });
    if (last == WriteUnit::LockTry::Busy && run.lockNotGranted) {
        const QString held = kept.refusal();
        if (!held.isEmpty())
            run.error = held;
    }
    PreparedStatements::RunResult restored;
    if (!PreparedStatements::execute(QStringLiteral("SELECT pg_catalog.set_config('lock_timeout', ?, false)"),
                                     {QVariant(before)}, nullptr, &restored))
        qWarning().noquote() << "ObjectDataHelper: the session's lock limit not set back:"
                             << restored.error;
    return written;
}

} // namespace

ObjectOperationResult ObjectDataHelper::writeRow(const MetaObject *table, quint64 &id, const QList<FieldInfo> &givenFields,
                                                 bool insert, bool alone)
{
    const bool postgres = !m_db->isSqlite();
    const WritePlan &plan = *writePlan(table, givenFields, insert, postgres);
    // A UUID that names a record is checked and stored in the one form records keep theirs in,
    // however it was spelt: every comparison with it is then a plain one.
    QList<FieldInfo> fields = givenFields;
    for (int i : plan.recordUuids) {
        QVariant &value = fields[i].value;
        if (value.isValid() && !value.isNull())
            value = RecordAccessPolicy::canonicalUuid(value.toString());
    }
    QVector<QVariant> values;
    values.reserve(plan.columns + 1);
    const int known = plan.missing >= 0 ? plan.missing : plan.given.size();
    for (int i = 0; i < known; ++i) {
        const WritePlan::Given &g = plan.given.at(i);
        if (!g.field)
            continue;
        const QVariant &value = fields.at(i).value;
        // Raw SQL runs without the access rules: only an administrator may store it.
        if (g.native != WritePlan::NotNative) {
            const bool native = g.native == WritePlan::QueryText
                ? QueryExecutor::isNativeText(value.toString())
                : QueryExecutor::isNativeText(QueryExecutor::decodeStoredRequest(value));
            if (native && !m_policy->isAdministratorNow())
                return ObjectOperationResult::failure(
                    QStringLiteral("Ошибка записи в таблицу \"%1\"").arg(table->alias),
                    administratorOnly(QStringLiteral("Запрос на языке базы данных (NATIVE) может сохранить только администратор")));
        }
        // Only an administrator names another author: a user's new query is her own, and her
        // query stays hers.
        if (g.author && value.toULongLong() != m_db->currentUser().id && !m_policy->isAdministratorNow()) {
            if (!m_policy->administratorReadLost().isEmpty())
                return ObjectOperationResult::failure(QStringLiteral("Ошибка записи в таблицу \"%1\"").arg(table->alias),
                                                      m_policy->administratorReadLost());
            if (!insert)
                return ObjectOperationResult::failure(
                    QStringLiteral("Ошибка записи в таблицу \"%1\"").arg(table->alias),
                    QStringLiteral("Автора сохраненного запроса может изменить только администратор"));
            values << bindValue(*g.field, QVariant(qulonglong(m_db->currentUser().id)), postgres);
            continue;
        }
        values << bindValue(*g.field, value, postgres);
    }
    if (plan.missing >= 0)
        return ObjectOperationResult::failure(QStringLiteral("Ошибка записи в таблицу \"%1\"").arg(table->alias),
                                              QStringLiteral("Нет поля \"%1\"").arg(plan.names.at(plan.missing)));
    if (!plan.system.isEmpty() || plan.restampCreated >= 0) {
        const quint64 user = m_db->currentUser().id;
        const QDateTime now = QDateTime::currentDateTime();
        const QVariant userValue = user ? QVariant(qulonglong(user)) : QVariant();
        for (const auto &s : plan.system) {
            const bool isTime = s.second == WritePlan::CreatedAt || s.second == WritePlan::ChangedAt;
            values << bindValue(*s.first, isTime ? QVariant(now) : userValue, postgres);
        }
        if (plan.restampCreated >= 0) {
            // Only a list that says "made now" moves it: one that hands back the stored time
            // (a whole record read and written again) leaves it.
            const QDateTime said = fields.at(plan.restampCreated).value.toDateTime();
            const bool sayNow = said.isValid() && qAbs(said.secsTo(now)) <= restampWindowSecs;
            values << bindValue(*table->field(createdBy), sayNow ? userValue : QVariant(), postgres)
                   << bindValue(*table->field(createdAt), QVariant(now), postgres);
        }
    }
    auto failText = [&]() {
        return insert ? QStringLiteral("Ошибка добавления записи в таблицу \"%1\"").arg(table->alias)
                      : QStringLiteral("Ошибка изменения записи таблицы \"%1\"").arg(table->alias);
    };
    QString sql = plan.sql;
    // A link goes only to a record the user may see (a row under a contract, a part row into its
    // record, a reference to any record with a rule); an update may keep the one it has.
    QVector<int> links;
    // The access rows the system's procedures write name the record they ran for, which they
    // checked themselves; the first of a contract's rows may already hide it from her.
    const bool accessRows = m_accessRowWrites > 0 && m_policy->isAccessRegister(*table);
    for (int i : plan.checkedLinks) {
        if (accessRows)
            break;
        // A link holds a key (0 names nothing); the UUID a row follows, a text.
        const QVariant &value = fields.at(i).value;
        const bool names = plan.given.at(i).field->isLink() ? value.toULongLong() != 0 : !value.toString().trimmed().isEmpty();
        if (!value.isNull() && names)
            links << i;
    }
    if (insert) {
        if (plan.uuid)
            values << newRecordUuid();
        if (!links.isEmpty() && !m_policy->isAdministrator()) {
            QString unread;
            const int refused = refusedLink(table, fields, links, 0, &unread);
            if (!unread.isEmpty())
                return ObjectOperationResult::failure(failText(), unread);
            if (refused >= 0)
                return linkRefused(table, *plan.given.at(refused).field, fields.at(refused).value, failText());
        }
    } else {
        if (plan.sql.isEmpty())
            return ObjectOperationResult::success();
        values << QVariant(qlonglong(id));
        // Only a record the user may change, and with links to records she may see: the
        // statement itself says so, no query more.
        const QString ref = StoredNames::qualified(table->schema, table->storedName);
        QList<QVariant> guardBinds;
        QStringList guards;
        const QString visible = writeCondition(table, ref, guardBinds, id);
        if (!visible.isEmpty())
            guards << visible;
        for (int i : qAsConst(links)) {
            const QString linked = m_policy->linkCondition(*table, *plan.given.at(i).field, ref, fields.at(i).value, guardBinds);
            if (!linked.isEmpty())
                guards << linked;
        }
        if (!guards.isEmpty()) {
            sql += QStringLiteral(" AND ") + guards.join(QStringLiteral(" AND "));
            for (const QVariant &v : qAsConst(guardBinds))
                values << v;
        }
    }
    // A record the row names that another session is deleting: the write waits for it here,
    // saying so, instead of inside the server's check of the link, and is then refused by it.
    // A table the user may not change is one her role may not lock either (its records are
    // deleted by an administrator alone): there the server's check waits, a moment at a time.
    bool waitsInServer = false;
    if (postgres) {
        for (int i = 0; i < known; ++i) {
            const MetaField *field = plan.given.at(i).field;
            const quint64 named = field && field->isLink() ? fields.at(i).value.toULongLong() : 0;
            const MetaObject *target = named ? m_helper->metaObjectByAlias(field->linkTarget) : nullptr;
            if (!target || !target->isTable() || !target->field(target->keyField()))
                continue;
            if (!mayWriteTable(target)) {
                waitsInServer = true;
                continue;
            }
            QString busy;
            if (!WriteUnit::holdNamedRecord(target, named, &busy))
                return ObjectOperationResult::failure(failText(), busy);
        }
        // A record named by UUID (a reminder's document) is held by the database's own check of
        // the write, in whichever table it lies, which her role may not lock before: that check
        // waits there too.
        if (!waitsInServer) {
            for (const LinkRules::Link &link : LinkRules::of(*m_helper).links()) {
                if (link.table != table || link.kind != LinkRules::Kind::Uuid || link.onDelete != LinkRules::OnDelete::Refuse)
                    continue;
                for (int i = 0; i < known && !waitsInServer; ++i)
                    waitsInServer = plan.given.at(i).field && plan.given.at(i).field->alias == link.field->alias
                                    && !fields.at(i).value.toString().trimmed().isEmpty();
            }
        }
    }
    // PostgreSQL gives the new key as the INSERT's one row; SQLite as its last row id.
    quint64 returned = 0;
    PreparedStatements::RunResult run;
    // SQLite undoes a failed statement alone anyway; a statement tried again must undo itself.
    const auto runWrite = (alone || waitsInServer) && postgres ? PreparedStatements::executeAlone
                                                               : PreparedStatements::execute;
    const auto writeOnce = [&] {
        run = PreparedStatements::RunResult();
        return runWrite(sql, values, [&returned](const PreparedStatements::ColumnValue &value) {
            returned = value(0).toULongLong();
        }, &run);
    };
    if (!(waitsInServer ? writeInShortWaits(writeOnce, run) : writeOnce())) {
        qWarning().noquote() << "ObjectDataHelper: write failed:" << sql << run.error;
        // A link to a record that is not stored (deleted meanwhile) is named as the database
        // refused it.
        const LinkRules::Refusal refusal = LinkRules::of(*m_helper).refusal(run.error);
        if (refusal.link && !refusal.deleting && refusal.link->table == table) {
            quint64 key = refusal.key;
            for (int i = 0; i < fields.size() && !key; ++i)
                if (givenName(fields.at(i)) == refusal.link->field->alias)
                    key = fields.at(i).value.toULongLong();
            return ObjectOperationResult::failure(failText(), LinkRules::missingText(*refusal.link, key));
        }
        return ObjectOperationResult::failure(failText(), run.error);
    }
    bool found = true;
    if (insert)
        id = postgres ? returned : quint64(run.lastInsertId);
    else
        found = run.rowsAffected != 0;
    if (insert && id == 0)
        return ObjectOperationResult::failure(failText(), QStringLiteral("Не получен код новой записи"));
    // A record she may change that met no row was refused for a link. Whether she may is read
    // again: a read that ended with the session says so, not that the record is hidden from her.
    bool exists = false;
    bool hidden = true;
    if (!found && !links.isEmpty()) {
        hidden = isRecordHidden(table, id, &exists);
        if (!m_rightsLost.isEmpty())
            return ObjectOperationResult::failure(failText(), m_rightsLost);
    }
    if (!hidden && exists) {
        QString unread;
        const int refused = refusedLink(table, fields, links, id, &unread);
        if (!unread.isEmpty())
            return ObjectOperationResult::failure(failText(), unread);
        if (refused >= 0)
            return linkRefused(table, *plan.given.at(refused).field, fields.at(refused).value, failText());
    }
    if (!found)
        return refusedOrMissing(table, id, false, failText());
    return ObjectOperationResult::success();
}

int ObjectDataHelper::refusedLink(const MetaObject *table, const QList<FieldInfo> &fields, const QVector<int> &links,
                                  quint64 id, QString *unread) const
{
    // One statement answers for every link, in the order given; for a stored row each may keep
    // the record it names already.
    const QString ref = QStringLiteral("vn_lr");
    const MetaField *keyField = table->field(table->keyField());
    QList<QVariant> binds;
    QStringList answers;
    QVector<int> asked;
    for (int i : links) {
        const MetaField *link = table->field(givenName(fields.at(i)));
        const QString linked = link ? m_policy->linkCondition(*table, *link, id ? ref : QString(), fields.at(i).value, binds)
                                    : QString();
        if (linked.isEmpty())
            continue;
        answers << QStringLiteral("CASE WHEN %1 THEN 1 ELSE 0 END").arg(linked);
        asked << i;
    }
    if (answers.isEmpty() || !keyField)
        return -1;
    QString sql = QStringLiteral("SELECT ") + answers.join(QStringLiteral(", "));
    if (id) {
        sql += QStringLiteral(" FROM %1 %2 WHERE %2.%3 = ?")
                   .arg(StoredNames::qualified(table->schema, table->storedName), ref, StoredNames::quoted(keyField->storedName));
        binds << QVariant(qulonglong(id));
    }
    int refused = -1;
    PreparedStatements::RunResult run;
    if (!PreparedStatements::execute(sql, binds.toVector(),
                                     [&](const PreparedStatements::ColumnValue &value) {
                                         for (int k = 0; k < asked.size() && refused < 0; ++k)
                                             if (value(k).toInt() != 1)
                                                 refused = asked.at(k);
                                     },
                                     &run)) {
        // A link whose record's rights cannot be read is not written, and the user is told why.
        qWarning().noquote() << "ObjectDataHelper: the rights to the records linked from" << table->alias
                             << "cannot be read:" << run.error;
        *unread = run.error.isEmpty() ? QStringLiteral("Права на связанные записи не прочитаны") : run.error;
        return -1;
    }
    return refused;
}

ObjectOperationResult ObjectDataHelper::linkRefused(const MetaObject *table, const MetaField &link, const QVariant &value,
                                                    const QString &failText) const
{
    const QString field = link.caption.isEmpty() ? link.alias : link.caption;
    if (!link.isLink()) {
        qWarning().noquote() << "ObjectDataHelper: user" << m_db->currentUser().id << "may not link" << table->alias
                             << link.alias << "to the record of UUID" << value.toString();
        return ObjectOperationResult::failure(
            failText, QStringLiteral("Нет прав на запись с УУИД %1 (поле \"%2\"): запись вам недоступна")
                          .arg(value.toString().trimmed(), field));
    }
    const quint64 id = value.toULongLong();
    const MetaObject *target = m_helper->metaObjectByAlias(link.linkTarget);
    const QString targetCaption = target && !target->caption.isEmpty() ? target->caption : link.linkTarget;
    // A record that is not stored at all (deleted meanwhile) is named so, not as one she may not see.
    const MetaField *targetKey = target && target->isTable() ? target->field(target->keyField()) : nullptr;
    bool stored = false;
    PreparedStatements::RunResult run;
    if (targetKey
        && PreparedStatements::execute(QStringLiteral("SELECT 1 FROM %1 WHERE %2 = ?")
                                           .arg(StoredNames::qualified(target->schema, target->storedName),
                                                StoredNames::quoted(targetKey->storedName)),
                                       {QVariant(qlonglong(id))},
                                       [&stored](const PreparedStatements::ColumnValue &) { stored = true; }, &run)
        && !stored)
        for (const LinkRules::Link &rule : LinkRules::of(*m_helper).links())
            if (rule.table == table && rule.field == &link)
                return ObjectOperationResult::failure(failText, LinkRules::missingText(rule, id));
    qWarning().noquote() << "ObjectDataHelper: user" << m_db->currentUser().id << "may not link" << table->alias
                         << link.alias << "to" << link.linkTarget << id;
    // A part row's own record is named by its table alone; any other link by its field too.
    if (m_policy->partOwner(*table) && m_policy->followedLink(*table) == &link)
        return ObjectOperationResult::failure(
            failText, QStringLiteral("Нет прав на запись с кодом %1 таблицы \"%2\": запись вам недоступна")
                          .arg(QString::number(id), targetCaption));
    if (target && target->alias == QStringLiteral("ДоговорныеДокументы"))
        return ObjectOperationResult::failure(
            failText, QStringLiteral("Нет прав на договорной документ с кодом %1 (поле \"%2\"): он вам недоступен")
                          .arg(QString::number(id), field));
    return ObjectOperationResult::failure(
        failText, QStringLiteral("Нет прав на запись с кодом %1 таблицы \"%2\" (поле \"%3\"): запись вам недоступна")
                      .arg(QString::number(id), targetCaption, field));
}

ObjectOperationResult ObjectDataHelper::namedUniqueHolder(const ObjectOperationResult &failure, const MetaObject *table,
                                                          const QList<FieldInfo> &fields, quint64 id) const
{
    const QString unique = ConnectionState::uniqueText();
    const MetaField *keyField = table ? table->field(table->keyField()) : nullptr;
    if (failure.isSuccess() || failure.further() != unique || !keyField)
        return failure;
    const bool postgres = !m_db->isSqlite();
    // The database's own list of the table's unique indexes, column by column.
    const QString indexes = postgres
        ? QStringLiteral("SELECT i.indexrelid::bigint, a.attname::text FROM pg_index i JOIN pg_attribute a "
                         "ON a.attrelid = i.indrelid AND a.attnum = ANY (i.indkey) "
                         "WHERE i.indisunique AND i.indrelid = to_regclass(?) ORDER BY 1, a.attnum")
        : QStringLiteral("SELECT l.name, c.name FROM pragma_index_list(?, ?) l, pragma_index_info(l.name, ?) c "
                         "WHERE l.\"unique\" ORDER BY l.seq, c.seqno");
    const QVector<QVariant> indexBinds = postgres
        ? QVector<QVariant>{StoredNames::qualified(table->schema, table->storedName)}
        : QVector<QVariant>{table->storedName, table->schema, table->schema};
    QList<QPair<QString, QStringList>> columns;
    PreparedStatements::RunResult run;
    if (!PreparedStatements::execute(indexes, indexBinds,
                                     [&columns](const PreparedStatements::ColumnValue &value) {
                                         const QString index = value(0).toString();
                                         if (columns.isEmpty() || columns.last().first != index)
                                             columns.append({index, {}});
                                         columns.last().second << value(1).toString();
                                     },
                                     &run)) {
        qWarning().noquote() << "ObjectDataHelper: the unique indexes of" << table->alias << "not read:" << run.error;
        return failure;
    }
    const QString ref = QStringLiteral("vn_u");
    const QString key = StoredNames::quoted(keyField->storedName);
    const MetaField *shown = table->displayField.isEmpty() ? nullptr : table->field(table->displayField);
    for (const auto &index : qAsConst(columns)) {
        // The fields of the index with the values this write gives them; an index the write
        // gives no value of every column (or only empty ones) was not what refused it.
        QList<const MetaField *> given;
        QVector<QVariant> values;
        for (const QString &column : index.second) {
            const MetaField *field = nullptr;
            for (const MetaField &f : table->fields)
                if (f.storedName == column)
                    field = &f;
            const FieldInfo *info = nullptr;
            for (const FieldInfo &f : fields)
                if (field && givenName(f) == field->alias)
                    info = &f;
            if (!info || info->value.isNull() || info->value.toString().isEmpty())
                break;
            given << field;
            values << bindValue(*field, info->value, postgres);
        }
        if (given.size() != index.second.size())
            continue;
        QList<QVariant> binds;
        const QString visible = m_policy->visibleCondition(*table, ref, binds);
        QStringList equal;
        for (const MetaField *field : qAsConst(given))
            equal << QStringLiteral("%1.%2 = ?").arg(ref, StoredNames::quoted(field->storedName));
        QVector<QVariant> all = binds.toVector() + values;
        all << QVariant(qlonglong(id));
        quint64 holder = 0;
        QString holderText;
        bool seen = false;
        const QString sql = QStringLiteral("SELECT %1.%2, %3, CASE WHEN %4 THEN 1 ELSE 0 END FROM %5 %1 WHERE %6 AND "
                                           "%1.%2 <> ? ORDER BY %1.%2 LIMIT 1")
                                .arg(ref, key,
                                     shown ? QStringLiteral("%1.%2").arg(ref, StoredNames::quoted(shown->storedName))
                                           : QStringLiteral("NULL"),
                                     visible.isEmpty() ? QStringLiteral("1 = 1") : visible,
                                     StoredNames::qualified(table->schema, table->storedName),
                                     equal.join(QStringLiteral(" AND ")));
        if (!PreparedStatements::execute(sql, all,
                                         [&](const PreparedStatements::ColumnValue &value) {
                                             holder = value(0).toULongLong();
                                             holderText = value(1).toString();
                                             seen = value(2).toInt() == 1;
                                         },
                                         &run)) {
            qWarning().noquote() << "ObjectDataHelper: the record holding the value of" << table->alias
                                 << "not found:" << run.error;
            return failure;
        }
        if (!holder)
            continue;
        QStringList captions;
        for (const MetaField *field : qAsConst(given))
            captions << QStringLiteral("«%1»").arg(field->caption.isEmpty() ? field->alias : field->caption);
        const QString record = !seen ? QStringLiteral("записи, которая вам недоступна")
            : holderText.isEmpty()   ? QStringLiteral("записи с кодом %1").arg(holder)
                                     : QStringLiteral("записи «%1» (код %2)").arg(holderText).arg(holder);
        return ObjectOperationResult::failure(
            failure.message(), QStringLiteral("%1 %2 %3: это значение есть у %4.")
                                   .arg(unique, captions.size() > 1 ? QStringLiteral("Поля") : QStringLiteral("Поле"),
                                        captions.join(QStringLiteral(", ")), record));
    }
    return failure;
}

ObjectOperationResult ObjectDataHelper::insertObject(const QString &purpose, quint64 &newId, const QList<FieldInfo> &fields)
{
    QList<quint64> ids;
    const ObjectOperationResult r = insertObjects(purpose, {fields}, &ids);
    newId = ids.value(0);
    return r;
}

ObjectOperationResult ObjectDataHelper::insertObjects(const QString &purpose, const QList<QList<FieldInfo>> &rows,
                                                      QList<quint64> *newIds)
{
    if (newIds)
        newIds->clear();
    const MetaObject *table = tableOfPurpose(purpose);
    if (!table)
        return ObjectOperationResult::failure(QStringLiteral("Ошибка добавления записи"),
                                              QStringLiteral("Неизвестное назначение данных \"%1\"").arg(purpose));
    const ObjectOperationResult refused =
        checkRightsWrite(table, QStringLiteral("Ошибка добавления записи в таблицу \"%1\"").arg(table->alias));
    if (!refused.isSuccess())
        return refused;
    // One statement inside a transaction is written alone: a failure undoes only itself
    // (SQLite does that for any statement; PostgreSQL would abort the whole transaction, so
    // there the write brings a savepoint of its own in the same round trip).
    if (rows.size() == 1 && m_db->haveTransaction()) {
        quint64 id = 0;
        const ObjectOperationResult r = writeRow(table, id, rows.first(), true, true);
        if (!r.isSuccess())
            return namedUniqueHolder(r, table, rows.first(), 0);
        if (newIds)
            *newIds = {id};
        noteWritten(table, {id});
        TableChangeNotifier::instance()->notify(table->id);
        return r;
    }
    // A write of its own waits for another program's write as a unit does, and the windows say so.
    if (!WriteUnit::beginTransaction(m_db, WriteUnit::Action::Save))
        return ObjectOperationResult::failure(QStringLiteral("Ошибка добавления записи"), m_db->lastError());
    QList<quint64> ids;
    for (const QList<FieldInfo> &row : rows) {
        quint64 id = 0;
        const ObjectOperationResult r = writeRow(table, id, row, true);
        if (!r.isSuccess()) {
            m_db->rollbackTransaction();
            return namedUniqueHolder(r, table, row, 0);
        }
        ids << id;
    }
    if (!m_db->commitTransaction())
        return ObjectOperationResult::failure(QStringLiteral("Ошибка добавления записи"), m_db->lastError());
    if (newIds)
        *newIds = ids;
    noteWritten(table, ids);
    TableChangeNotifier::instance()->notify(table->id);
    return ObjectOperationResult::success();
}

ObjectOperationResult ObjectDataHelper::updateObject(const QString &purpose, quint64 id, const QList<FieldInfo> &fields)
{
    const MetaObject *table = tableOfPurpose(purpose);
    if (!table)
        return ObjectOperationResult::failure(QStringLiteral("Ошибка изменения записи"),
                                              QStringLiteral("Неизвестное назначение данных \"%1\"").arg(purpose));
    const ObjectOperationResult refused =
        checkRightsWrite(table, QStringLiteral("Ошибка изменения записи таблицы \"%1\"").arg(table->alias));
    if (!refused.isSuccess())
        return refused;
    // As for an insert: one statement inside a transaction is written alone.
    // A write of its own waits, as a unit does, for the record another session is changing,
    // between tries and with the windows saying so, not inside the server.
    const bool own = !m_db->haveTransaction();
    if (own && !WriteUnit::beginTransaction(m_db, WriteUnit::Action::Save))
        return ObjectOperationResult::failure(QStringLiteral("Ошибка изменения записи"), m_db->lastError());
    QString busy;
    if (own && !WriteUnit::holdRecord(table, id, &busy)) {
        m_db->rollbackTransaction();
        return ObjectOperationResult::failure(QStringLiteral("Ошибка изменения записи таблицы \"%1\"").arg(table->alias),
                                              busy);
    }
    const ObjectOperationResult r = writeRow(table, id, fields, false, !own);
    if (!r.isSuccess()) {
        if (own)
            m_db->rollbackTransaction();
        return namedUniqueHolder(r, table, fields, id);
    }
    if (own && !m_db->commitTransaction())
        return ObjectOperationResult::failure(QStringLiteral("Ошибка изменения записи"), m_db->lastError());
    noteWritten(table, {id});
    // The record's own sets show what is stored now.
    for (const auto &entry : qAsConst(m_units)) {
        ObjectDataUnit *unit = entry.second;
        if (unit->m_table == table && unit->m_recordId == id && unit->isRefreshed())
            unit->refresh();
    }
    TableChangeNotifier::instance()->notify(table->id);
    return r;
}

ObjectOperationResult ObjectDataHelper::deleteObject(const QString &purpose, quint64 id)
{
    return deleteObjects(purpose, {id});
}

ObjectOperationResult ObjectDataHelper::deleteObjects(const QString &purpose, const QList<unsigned long long> &ids)
{
    const QString failText = QStringLiteral("Ошибка удаления записи");
    const MetaObject *table = tableOfPurpose(purpose);
    if (!table)
        return ObjectOperationResult::failure(failText, QStringLiteral("Неизвестное назначение данных \"%1\"").arg(purpose));
    ObjectOperationResult refused = checkRightsWrite(table, failText);
    if (refused.isSuccess())
        refused = checkDeletable(table, ids, failText);
    if (!refused.isSuccess())
        return refused;
    const MetaField *keyField = table->field(table->keyField());
    const QString sql = QStringLiteral("DELETE FROM %1 WHERE %2 = ?")
        .arg(StoredNames::qualified(table->schema, table->storedName), StoredNames::quoted(keyField->storedName));
    // A unit of writes of its own (a part of the one open): a deletion that waits for another
    // program's write, or for a write of the records or naming them under way, says so with the
    // windows painted, as every write does. The records are held as a delete holds them before
    // anything of them is read or deleted.
    WriteUnit unit(m_db, WriteUnit::Action::Deletion);
    if (!unit.isOpen())
        return ObjectOperationResult::failure(failText, unit.failure());
    QList<unsigned long long> inOrder = ids;
    std::sort(inOrder.begin(), inOrder.end());
    for (unsigned long long id : qAsConst(inOrder)) {
        QString held;
        if (!WriteUnit::holdRecord(table, id, &held, WriteUnit::Hold::Deletion)) {
            unit.rollback();
            return ObjectOperationResult::failure(failText, held);
        }
    }
    auto failed = [&](const ObjectOperationResult &result) {
        unit.rollback();
        return result;
    };
    // What belongs to the records goes with them in the same transaction (their part-table rows
    // and access rows); a link SQLite's file cannot keep itself (to a table of another file) is
    // asked after here, every other one the database keeps.
    const QList<quint64> records(ids.cbegin(), ids.cend());
    const RecordDeletion deletion(m_helper);
    QSet<quint64> touched;
    QStringList links;
    QString error;
    if (!deletion.deleteBelongings(*table, records, touched, error)
        || (m_db->isSqlite() && !deletion.findLinks(*table, records, links, error, true))) {
        qWarning().noquote() << "ObjectDataHelper: the deletion from" << table->alias << "not prepared:" << error;
        return failed(ObjectOperationResult::failure(failText, error));
    }
    if (!links.isEmpty())
        return failed(ObjectOperationResult::failure(RecordDeletion::refusalMessage(records.size()),
                                                     RecordDeletion::refusalDetails(links)));
    // The database refuses to delete a record that rows of others name, whenever they were
    // written; records deleted together that name one another go in an order it lets through.
    const LinkRules &rules = LinkRules::of(*m_helper);
    QList<quint64> pending = records;
    const LinkRules::Link *named = nullptr;
    for (bool progress = true; progress && !pending.isEmpty();) {
        progress = false;
        for (auto it = pending.begin(); it != pending.end();) {
            PreparedStatements::RunResult run;
            if (PreparedStatements::executeAlone(sql, {qlonglong(*it)}, nullptr, &run)) {
                if (run.rowsAffected == 0) {
                    qWarning().noquote() << "ObjectDataHelper: delete from" << table->alias << "found no record" << *it;
                    return failed(ObjectOperationResult::failure(
                        failText, QStringLiteral("Запись с кодом %1 не найдена").arg(*it)));
                }
                it = pending.erase(it);
                progress = true;
                continue;
            }
            const LinkRules::Refusal refusal = rules.refusal(run.error);
            if (!refusal.link || !refusal.deleting) {
                qWarning().noquote() << "ObjectDataHelper: delete from" << table->alias << "failed:" << run.error;
                return failed(ObjectOperationResult::failure(failText, run.error));
            }
            named = refusal.link;
            ++it;
        }
    }
    if (!pending.isEmpty()) {
        unit.rollback();
        // The refusal names every row that links to them now; the one the database named when
        // they are gone again meanwhile.
        QString unread;
        if (!deletion.findLinks(*table, pending, links, unread) || links.isEmpty())
            links = QStringList{RecordDeletion::linkLine(*named->table, *named->field)};
        return ObjectOperationResult::failure(RecordDeletion::refusalMessage(pending.size()),
                                              RecordDeletion::refusalDetails(links));
    }
    if (!unit.commit())
        return ObjectOperationResult::failure(failText, unit.failure());
    TableChangeNotifier::instance()->notify(table->id);
    for (quint64 other : qAsConst(touched))
        TableChangeNotifier::instance()->notify(other);
    return ObjectOperationResult::success();
}

// Guards ----------------------------------------------------------------------------------------

bool ObjectDataHelper::mayWriteTable(const MetaObject *table) const
{
    return table
        && (!m_policy->changedOnlyByAdministrator(*table) || (m_accessRowWrites > 0 && m_policy->isAccessRegister(*table))
            || m_policy->isAdministratorNow());
}

ObjectOperationResult ObjectDataHelper::checkRightsWrite(const MetaObject *table, const QString &failText) const
{
    if (mayWriteTable(table))
        return ObjectOperationResult::success();
    qWarning().noquote() << "ObjectDataHelper: user" << m_db->currentUser().id << "may not change" << table->alias;
    return ObjectOperationResult::failure(
        failText, administratorOnly(QStringLiteral("Таблицу \"%1\" может изменять только администратор").arg(table->caption)));
}

QString ObjectDataHelper::administratorOnly(const QString &refusal) const
{
    const QString lost = m_policy->administratorReadLost();
    return lost.isEmpty() ? refusal : lost;
}

QString ObjectDataHelper::writeCondition(const MetaObject *table, const QString &ref, QList<QVariant> &binds,
                                         quint64 record) const
{
    const QString visible = m_policy->visibleCondition(*table, ref, binds, record);
    if (table->alias != savedQueries)
        return visible;
    QStringList parts;
    if (!visible.isEmpty())
        parts << visible;
    {
        if (const MetaField *f = table->field(author)) {
            parts << QStringLiteral("(%1 OR %2.%3 = ?)")
                         .arg(m_policy->administratorCondition(binds), ref, StoredNames::quoted(f->storedName));
            binds << QVariant(qulonglong(m_db->currentUser().id));
        }
    }
    return parts.join(QStringLiteral(" AND "));
}

ObjectOperationResult ObjectDataHelper::checkDeletable(const MetaObject *table, const QList<unsigned long long> &ids,
                                                       const QString &failText) const
{
    const QString ref = QStringLiteral("vn_w");
    QList<QVariant> binds;
    const QString condition = writeCondition(table, ref, binds, ids.size() == 1 ? quint64(ids.first()) : 0);
    const MetaField *keyField = table->field(table->keyField());
    if (condition.isEmpty() || ids.isEmpty() || !keyField)
        return ObjectOperationResult::success();
    // The ids are bound: one statement, kept prepared, serves every deletion of as many records.
    QStringList marks;
    QVector<QVariant> values;
    for (unsigned long long id : ids) {
        marks << QStringLiteral("?");
        values << QVariant(qlonglong(id));
    }
    values += binds.toVector();
    const QString key = ref + QLatin1Char('.') + StoredNames::quoted(keyField->storedName);
    const QString sql = QStringLiteral("SELECT %1 FROM %2 %3 WHERE %1 IN (%4) AND NOT COALESCE(%5, FALSE)")
                            .arg(key, StoredNames::qualified(table->schema, table->storedName), ref,
                                 marks.join(QStringLiteral(", ")), condition);
    quint64 refused = 0;
    PreparedStatements::RunResult run;
    if (!PreparedStatements::execute(sql, values,
                                     [&refused](const PreparedStatements::ColumnValue &value) {
                                         if (!refused)
                                             refused = value(0).toULongLong();
                                     },
                                     &run)) {
        qWarning().noquote() << "ObjectDataHelper: the rights to delete from" << table->alias
                             << "cannot be checked:" << run.error;
        return ObjectOperationResult::failure(failText, run.error);
    }
    return refused ? refusedOrMissing(table, refused, true, failText) : ObjectOperationResult::success();
}

ObjectOperationResult ObjectDataHelper::refusedOrMissing(const MetaObject *table, quint64 id, bool deleting,
                                                         const QString &failText) const
{
    const MetaField *keyField = table->field(table->keyField());
    bool exists = false;
    PreparedStatements::RunResult run;
    // A record not found because the look-up failed is told as that failure (a session lost).
    if (keyField
        && !PreparedStatements::execute(QStringLiteral("SELECT 1 FROM %1 WHERE %2 = ?")
                                            .arg(StoredNames::qualified(table->schema, table->storedName),
                                                 StoredNames::quoted(keyField->storedName)),
                                        {QVariant(qlonglong(id))},
                                        [&exists](const PreparedStatements::ColumnValue &) { exists = true; }, &run))
        return ObjectOperationResult::failure(failText, run.error);
    if (!exists)
        return ObjectOperationResult::failure(failText, QStringLiteral("Запись с кодом %1 не найдена").arg(id));
    qWarning().noquote() << "ObjectDataHelper: user" << m_db->currentUser().id << "may not"
                         << (deleting ? "delete" : "change") << table->alias << id;
    const QString further = table->alias == savedQueries
        ? QStringLiteral("Сохраненный запрос может %1 только его автор или администратор")
              .arg(deleting ? QStringLiteral("удалить") : QStringLiteral("изменить"))
        : QStringLiteral("Нет прав на %1 записи с кодом %2: запись вам недоступна")
              .arg(deleting ? QStringLiteral("удаление") : QStringLiteral("изменение"))
              .arg(id);
    return ObjectOperationResult::failure(failText, further);
}

namespace {
// How long a record written counts as just written, and how many are remembered: the
// procedures of a save run right after it.
const qint64 justWrittenMs = 60000;
const int justWrittenKept = 64;
}

void ObjectDataHelper::noteWritten(const MetaObject *table, const QList<quint64> &ids)
{
    for (quint64 id : ids) {
        Written w{table->id, id, QElapsedTimer()};
        w.age.start();
        m_justWritten << w;
    }
    while (m_justWritten.size() > justWrittenKept)
        m_justWritten.removeFirst();
}

bool ObjectDataHelper::mayWriteAccessRowsOf(const ObjectHelper::ObjectInfo &record,
                                            const ObjectHelper::ObjectInfo &parent)
{
    m_rightsLost.clear();
    const MetaObject *table = m_helper->metaObject(record, parent);
    if (!table)
        return false;
    for (const Written &w : qAsConst(m_justWritten))
        if (w.table == table->id && w.id == record.id && w.age.elapsed() < justWrittenMs)
            return true;
    return !isRecordHidden(table, record.id);
}

bool ObjectDataHelper::rightsReadable() const
{
    // A server gone is told as the session lost, not as a connection never set up.
    QString why;
    if (ConnectionState::instance().beforeStatement(&why))
        return true;
    m_rightsLost = why;
    return false;
}

bool ObjectDataHelper::isRecordHidden(const ObjectHelper::ObjectInfo &record, const ObjectHelper::ObjectInfo &parent)
{
    return isRecordHidden(m_helper->metaObject(record, parent), record.id);
}

bool ObjectDataHelper::isRecordHidden(const MetaObject *table, quint64 id, bool *exists) const
{
    m_rightsLost.clear();
    if (exists)
        *exists = false;
    const MetaField *keyField = table && table->isTable() ? table->field(table->keyField()) : nullptr;
    if (!keyField || id == 0)
        return false;
    // Rights that cannot be read hide what they would decide.
    if (!rightsReadable())
        return true;
    const QString ref = QStringLiteral("vn_t");
    const QString tableSql = StoredNames::qualified(table->schema, table->storedName);
    const QString keyRef = ref + QLatin1Char('.') + StoredNames::quoted(keyField->storedName);
    PreparedStatements::RunResult run;
    const quint64 losses = ConnectionState::instance().losses();
    auto unread = [&]() {
        // A record whose rights cannot be read is not shown.
        qWarning().noquote() << "ObjectDataHelper: the rights to" << table->alias << id
                             << "cannot be read:" << run.error;
        m_rightsLost = ConnectionState::instance().lostSince(losses);
        return true;
    };
    // On PostgreSQL a record its readers or the administrator's role settle is found seen by a
    // statement the same for every record, whose plan the server keeps, before its whole rule,
    // which differs with the tables the record's chain names (as its card reads it).
    if (!m_db->isSqlite()) {
        QList<QVariant> settledBinds;
        const QString settled = m_policy->settledByReaders(*table, ref, settledBinds);
        if (!settled.isEmpty()) {
            settledBinds << QVariant(qulonglong(id));
            bool seen = false;
            if (!PreparedStatements::execute(
                    QStringLiteral("SELECT 1 FROM %1 %2 WHERE %3 AND %4 = ?").arg(tableSql, ref, settled, keyRef),
                    settledBinds.toVector(), [&seen](const PreparedStatements::ColumnValue &) { seen = true; }, &run))
                return unread();
            if (seen) {
                if (exists)
                    *exists = true;
                return false;
            }
        }
    }
    QList<QVariant> binds;
    const QString visible = m_policy->visibleCondition(*table, ref, binds, id);
    if (visible.isEmpty() && !exists)
        return false;
    binds << QVariant(qulonglong(id));
    bool hidden = false;
    if (!PreparedStatements::execute(QStringLiteral("SELECT CASE WHEN %1 THEN 0 ELSE 1 END FROM %2 %3 WHERE %4 = ?")
                                         .arg(visible.isEmpty() ? QStringLiteral("1 = 1") : visible, tableSql, ref, keyRef),
                                     binds.toVector(),
                                     [&hidden, exists](const PreparedStatements::ColumnValue &value) {
                                         hidden = value(0).toInt() == 1;
                                         if (exists)
                                             *exists = true;
                                     },
                                     &run))
        return unread();
    return hidden;
}

bool ObjectDataHelper::hasHiddenRecord(const ObjectHelper::ObjectInfo &table, const QString &fieldAlias,
                                       const QVariant &value)
{
    m_rightsLost.clear();
    const MetaObject *object = m_helper->metaObject(table);
    const MetaField *field = object && !fieldAlias.isEmpty() ? object->field(fieldAlias) : nullptr;
    if (!object || !object->isTable() || (!fieldAlias.isEmpty() && !field))
        return false;
    if (!rightsReadable())
        return true;
    const QString ref = QStringLiteral("vn_t");
    QList<QVariant> binds;
    const QString visible = m_policy->visibleCondition(*object, ref, binds);
    if (visible.isEmpty())
        return false;
    QString sql = QStringLiteral("SELECT 1 FROM %1 %2 WHERE NOT COALESCE(%3, FALSE)")
                      .arg(StoredNames::qualified(object->schema, object->storedName), ref, visible);
    if (field) {
        sql += QStringLiteral(" AND %1.%2 = ?").arg(ref, StoredNames::quoted(field->storedName));
        binds << value;
    }
    bool hidden = false;
    PreparedStatements::RunResult run;
    const quint64 losses = ConnectionState::instance().losses();
    if (!PreparedStatements::execute(sql + QStringLiteral(" LIMIT 1"), binds.toVector(),
                                     [&hidden](const PreparedStatements::ColumnValue &) { hidden = true; }, &run)) {
        // Rights that cannot be read hide what they would decide.
        qWarning().noquote() << "ObjectDataHelper: the hidden records of" << object->alias
                             << "cannot be read:" << run.error;
        m_rightsLost = ConnectionState::instance().lostSince(losses);
        return true;
    }
    return hidden;
}

bool ObjectDataHelper::mayChangeRecord(const QString &purpose, quint64 id) const
{
    m_rightsLost.clear();
    const MetaObject *table = tableOfPurpose(purpose);
    const MetaField *keyField = table && table->isTable() ? table->field(table->keyField()) : nullptr;
    if (!keyField || id == 0 || !m_db->isOpen() || !checkRightsWrite(table, QString()).isSuccess())
        return false;
    const QString ref = QStringLiteral("vn_w");
    QList<QVariant> binds;
    const QString condition = writeCondition(table, ref, binds, id);
    binds << QVariant(qulonglong(id));
    bool may = false;
    PreparedStatements::RunResult run;
    const quint64 losses = ConnectionState::instance().losses();
    if (!PreparedStatements::execute(QStringLiteral("SELECT CASE WHEN %1 THEN 1 ELSE 0 END FROM %2 %3 WHERE %3.%4 = ?")
                                         .arg(condition.isEmpty() ? QStringLiteral("1 = 1") : condition,
                                              StoredNames::qualified(table->schema, table->storedName), ref,
                                              StoredNames::quoted(keyField->storedName)),
                                     binds.toVector(),
                                     [&may](const PreparedStatements::ColumnValue &value) { may = value(0).toInt() == 1; },
                                     &run)) {
        qWarning().noquote() << "ObjectDataHelper: the rights to change" << table->alias << id
                             << "cannot be read:" << run.error;
        m_rightsLost = ConnectionState::instance().lostSince(losses);
        return false;
    }
    return may;
}

bool ObjectDataHelper::mayStoreOptions(quint64 userId, const QMap<QString, QVariant> &values) const
{
    // An administrator stores any scope; a user her own values of the options offered to users.
    const quint64 user = m_db->currentUser().id;
    bool own = userId != 0 && userId == user;
    for (auto it = values.cbegin(); own && it != values.cend(); ++it)
        own = !m_helper->getOption(it.key()).systemOnly;
    if (own || m_policy->isAdministratorNow())
        return true;
    qWarning().noquote() << "ObjectDataHelper: user" << user << "may not store the options" << values.keys()
                         << "of scope" << userId;
    return false;
}

AccessRowWrites::AccessRowWrites(ObjectDataHelper *helper) : m_helper(helper)
{
    if (m_helper)
        ++m_helper->m_accessRowWrites;
}

AccessRowWrites::~AccessRowWrites()
{
    if (m_helper)
        --m_helper->m_accessRowWrites;
}

// Options ---------------------------------------------------------------------------------------

namespace {

QString optionText(const QVariant &value)
{
    if (value.type() == QVariant::Bool)
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (value.type() == QVariant::Date)
        return value.toDate().toString(Qt::ISODate);
    if (value.type() == QVariant::DateTime)
        return value.toDateTime().toString(Qt::ISODate);
    return value.toString();
}

QVariant optionValue(const MetaOption &option, const QString &text)
{
    const QString &t = option.type;
    if (t == FieldConstants::fieldTypeBool)
        return text == QLatin1String("true") || text == QLatin1String("1");
    if (t == FieldConstants::fieldTypeInteger) {
        bool ok = false;
        const qlonglong v = text.toLongLong(&ok);
        return ok ? QVariant(v) : QVariant(text);
    }
    if (t == FieldConstants::fieldTypeFloat || t == FieldConstants::fieldTypeRub) {
        bool ok = false;
        const double v = text.toDouble(&ok);
        return ok ? QVariant(v) : QVariant(text);
    }
    return text;
}

} // namespace

QMap<QString, QVariant> ObjectDataHelper::loadOptionsValues(quint64 userId)
{
    QMap<QString, QVariant> values;
    QString error;
    if (!loadOptionsValues(userId, &values, &error))
        qWarning().noquote() << "ObjectDataHelper: options could not be read:" << error;
    return values;
}

bool ObjectDataHelper::loadOptionsValues(quint64 userId, QMap<QString, QVariant> *values, QString *error)
{
    values->clear();
    const MetaObject *table = m_helper->metaObjectByAlias(optionsTable);
    if (!table) {
        *error = QStringLiteral("В метаданных нет таблицы параметров");
        return false;
    }
    if (!m_db->isOpen()) {
        *error = ConnectionState::noConnectionText();
        return false;
    }
    const QString sql = QStringLiteral("SELECT %1, %2 FROM %3 WHERE %4 = :user")
        .arg(StoredNames::quoted(table->field(QStringLiteral("Ключ"))->storedName),
             StoredNames::quoted(table->field(QStringLiteral("Значение"))->storedName),
             StoredNames::qualified(table->schema, table->storedName),
             StoredNames::quoted(table->field(QStringLiteral("Пользователь"))->storedName));
    QSqlQuery query;
    if (!m_db->execQuery(sql, {{QStringLiteral("user"), qlonglong(userId)}}, query)) {
        *error = m_db->lastError();
        return false;
    }
    while (query.next()) {
        const QString key = query.value(0).toString();
        const MetaOption option = m_helper->getOption(key);
        values->insert(key, option.isValid() ? optionValue(option, query.value(1).toString()) : query.value(1));
    }
    if (query.lastError().isValid()) {
        *error = ConnectionState::instance().failureText(query.lastError().text(), query.lastError().nativeErrorCode());
        values->clear();
        return false;
    }
    error->clear();
    return true;
}

bool ObjectDataHelper::saveOptionsValues(quint64 userId, const QMap<QString, QVariant> &values)
{
    m_optionsError.clear();
    const MetaObject *table = m_helper->metaObjectByAlias(optionsTable);
    if (!table || !m_db->isOpen()) {
        m_optionsError = table ? ConnectionState::noConnectionText() : QStringLiteral("В метаданных нет таблицы параметров");
        qWarning().noquote() << "ObjectDataHelper: options not saved:" << m_optionsError;
        return false;
    }
    if (!mayStoreOptions(userId, values)) {
        m_optionsError = !m_policy->administratorReadLost().isEmpty() ? m_policy->administratorReadLost()
            : userId == 0 ? QStringLiteral("Системные параметры может изменять только администратор.")
                                     : QStringLiteral("Параметры других пользователей и системные параметры может "
                                                      "изменять только администратор.");
        return false;
    }
    const QString tableSql = StoredNames::qualified(table->schema, table->storedName);
    const QString user = StoredNames::quoted(table->field(QStringLiteral("Пользователь"))->storedName);
    const QString key = StoredNames::quoted(table->field(QStringLiteral("Ключ"))->storedName);
    const QString value = StoredNames::quoted(table->field(QStringLiteral("Значение"))->storedName);
    const MetaField *uuidField = table->field(table->uuidField());
    const QString remove = QStringLiteral("DELETE FROM %1 WHERE %2 = :user AND %3 = :key").arg(tableSql, user, key);
    const QString insert = uuidField ? QStringLiteral("INSERT INTO %1 (%2, %3, %4, %5) VALUES (:user, :key, :value, :uuid)")
                                           .arg(tableSql, user, key, value, StoredNames::quoted(uuidField->storedName))
                                     : QStringLiteral("INSERT INTO %1 (%2, %3, %4) VALUES (:user, :key, :value)")
                                           .arg(tableSql, user, key, value);
    // The values are stored over what is stored, whoever stored it, all of them together; a
    // store that waits for another program's says so as every write does.
    WriteUnit unit(m_db);
    if (!unit.isOpen()) {
        m_optionsError = unit.failure();
        return false;
    }
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        QList<DBUtils::QueryBindValue> binds{{QStringLiteral("user"), qlonglong(userId)}, {QStringLiteral("key"), it.key()}};
        QSqlQuery query;
        bool ok = m_db->execQuery(remove, binds, query);
        if (ok && it.value().isValid()) {
            binds << DBUtils::QueryBindValue(QStringLiteral("value"), optionText(it.value()));
            if (uuidField)
                binds << DBUtils::QueryBindValue(QStringLiteral("uuid"), newRecordUuid());
            ok = m_db->execQuery(insert, binds, query);
        }
        if (!ok) {
            m_optionsError = m_db->lastError();
            qWarning().noquote() << "ObjectDataHelper: option" << it.key() << "not saved:" << m_optionsError;
            unit.rollback();
            return false;
        }
    }
    if (unit.commit())
        return true;
    m_optionsError = unit.failure();
    return false;
}

void ObjectDataHelper::applyOptionsValues(quint64 userId)
{
    // What could not be read is never taken for "not stored": the program says that its values
    // are the defaults until the next login, and why. The user's own are read only after the
    // system's, from the same table: what kept the first read from it would keep the second.
    QMap<QString, QVariant> system;
    QMap<QString, QVariant> own;
    if (!loadOptionsValues(0, &system, &m_optionsUnread) || (userId && !loadOptionsValues(userId, &own, &m_optionsUnread)))
        qWarning().noquote() << "ObjectDataHelper: options could not be read:" << m_optionsUnread;
    for (const MetaOption &option : m_helper->getOptions()) {
        if (own.contains(option.key))
            m_helper->setOptionValue(option.key, own.value(option.key));
        else if (system.contains(option.key))
            m_helper->setOptionValue(option.key, system.value(option.key));
        else
            m_helper->setOptionValue(option.key, option.defaultValue);
    }
}

void ObjectDataHelper::onCurrentUserChanged(const DBUtils::UserInfo &user)
{
    m_justWritten.clear();
    if (m_db->isOpen())
        applyOptionsValues(user.id);
}

#include "moc_objectdatahelper.cpp"
