#include "objectdataunit.h"

#include <algorithm>
#include <limits>

#include <QDebug>
#include <QSet>
#include <QSqlQuery>
#include <QSqlRecord>

#include "metabaseconstants.h"
#include "metadatacache.h"
#include "metaobject.h"
#include "preparedstatements.h"
#include "objectdatahelper.h"
#include "queryexecutor.h"
#include "queryparser.h"
#include "recordaccesspolicy.h"
#include "storednames.h"

namespace {

int kindOf(const QString &type)
{
    return RecordColumns::kindOf(type);
}

const int linkKind = RecordColumns::Link;
const int textKind = RecordColumns::Text;

} // namespace

int ObjectDataUnit::valueKind(const QString &fieldType) { return kindOf(fieldType); }

bool ObjectDataUnit::isLinkKind(int kind) { return kind == linkKind; }

QVariant ObjectDataUnit::typedValue(const QVariant &raw, int kind) { return RecordColumns::typed(raw, kind); }

bool ObjectDataUnit::sameStoredValue(const QVariant &a, const QVariant &b, const QString &fieldType)
{
    const int kind = kindOf(fieldType);
    auto stored = [kind](const QVariant &value) {
        const QVariant typed = RecordColumns::typed(value, kind);
        if (!typed.isValid() || typed.isNull() || (kind == linkKind && typed.toULongLong() == 0)
            || (typed.type() == QVariant::String && typed.toString().isEmpty()))
            return QVariant();
        return typed;
    };
    const QVariant x = stored(a);
    const QVariant y = stored(b);
    if (!x.isValid() || !y.isValid())
        return x.isValid() == y.isValid();
    return x == y;
}

bool ObjectDataUnit::linkTextJoin(ObjectHelper *meta, const MetaField &link, const QString &ownerRef, const QString &joinAlias,
                                  RecordAccessPolicy *policy, bool privileged, QString &joins, QList<QVariant> &binds,
                                  LinkText *shown, bool administratorInStatement)
{
    const MetaObject *target = meta ? meta->metaObjectByAlias(link.linkTarget) : nullptr;
    if (!target || !target->isTable())
        return false;
    const MetaField *shownField = target->field(!link.displayField.isEmpty() ? link.displayField : target->displayField);
    const MetaField *targetKey = target->field(target->keyField());
    if (!shownField || !targetKey)
        return false;
    QString access;
    if (!privileged && policy)
        access = administratorInStatement ? policy->visibleCondition(*target, joinAlias, binds)
                                          : policy->restriction(*target, joinAlias, binds);
    QList<const MetaField *> secrets;
    if (policy && !access.isEmpty() && policy->hasSecrets(*target) && !policy->isAdministrator())
        for (const MetaField &f : target->fields)
            if (policy->isSecret(*target, f))
                secrets << &f;
    joins += QStringLiteral(" LEFT JOIN %1 ON %2.%3 = %4.%5")
                 .arg(QueryParser::tableSource(StoredNames::qualified(target->schema, target->storedName), joinAlias,
                                               access, target, secrets),
                      joinAlias, StoredNames::quoted(targetKey->storedName), ownerRef,
                      StoredNames::quoted(link.storedName));
    // A password digest or salt is no link's text for anyone but an administrator, privileged
    // read or not.
    const bool hidden = policy && policy->isSecret(*target, *shownField) && !policy->isAdministrator();
    shown->column = hidden ? QStringLiteral("NULL")
                           : joinAlias + QLatin1Char('.') + StoredNames::quoted(shownField->storedName);
    shown->kind = kindOf(shownField->type) == linkKind ? textKind : kindOf(shownField->type);
    return true;
}

ObjectDataUnit::ObjectDataUnit(ObjectDataHelper *helper, const MetaObject *table,
                               const ObjectHelper::ObjectInfo &object, const ObjectHelper::ObjectInfo &parent,
                               const ObjectHelper::ObjectInfo &key, quint64 recordId)
    : QObject(helper), m_helper(helper), m_table(table), m_object(object), m_parent(parent), m_key(key),
      m_recordId(recordId)
{
    m_info.tableName = table->alias;
    m_info.keyFieldName = table->keyField();
    m_info.schemaName = table->schema;
    m_info.uuidFieldName = table->uuidField();
    m_info.storedTableName = table->storedName;
    m_info.objectType = table->type;
    m_info.objectId = table->id;
    m_info.purpose = helper->purposeOf(table);
}

ObjectDataUnit::ObjectDataUnit(ObjectDataHelper *helper, const QString &queryText,
                               const QMap<QString, QString> &aliases)
    : QObject(helper), m_helper(helper), m_queryText(queryText.isNull() ? QStringLiteral("") : queryText),
      m_queryAliases(aliases)
{
}

ObjectDataUnit::~ObjectDataUnit() = default;

bool ObjectDataUnit::fail(const QString &message)
{
    m_error = message;
    qWarning().noquote() << "ObjectDataUnit:" << message;
    return false;
}

bool ObjectDataUnit::refresh(const QStringList &conditions, const QStringList &orderTerms, const QStringList &views)
{
    m_error.clear();
    if (isQueryUnit())
        return refreshQuery();
    const bool card = m_object.alias == MetabaseConstants::dictItem || m_object.alias == MetabaseConstants::partItem
        || m_object.alias == MetabaseConstants::registerItem || m_object.alias == MetabaseConstants::functionItem;
    ObjectHelper *meta = m_helper->getObjectHelper();
    const QString ref = QStringLiteral("vn_t");
    const MetaField *keyField = m_table->field(m_table->keyField());
    const MetaField *uuidField = m_table->field(m_table->uuidField());
    const MetaField *ownerField = m_table->type == MetabaseConstants::partTable
        ? m_table->field(QStringLiteral("Ссылка")) : nullptr;
    if (!keyField)
        return fail(QStringLiteral("table %1 has no key field").arg(m_table->alias));
    // A card's own set keeps the rules of a table's set, for its record and for the texts of its
    // links. They go into its statement with the administrator's exemption, so that opening and
    // saving a card asks the database nothing more; a table's set asks once whether the user is
    // an administrator. Privilege mode reads past them.
    RecordAccessPolicy *policy = m_helper->getAccessPolicy();
    const RecordAccessPolicy::StatementScope statement(policy);
    int administrator = -1;
    auto isAdministrator = [&]() {
        if (administrator < 0)
            administrator = policy->isAdministrator() ? 1 : 0;
        return administrator == 1;
    };
    const bool rulesInStatement = card && !m_privilege && policy;
    const bool privileged = m_privilege || !policy || (!card && isAdministrator());
    // Password digests and salts read as NULL for anyone but an administrator, privileged or not.
    const bool hideSecrets = policy && policy->hasSecrets(*m_table) && !isAdministrator();
    QStringList conds = conditions;
    conds.removeAll(QString());
    const MetaField *subtreeLink = m_subtreeRoot && !card ? m_table->field(m_table->treeField) : nullptr;
    if (m_subtreeRoot && !card && !subtreeLink)
        return fail(QStringLiteral("table %1 is not kept as a tree").arg(m_table->alias));
    // Every record of the table the user may see is read: a link to another record of the
    // table shows that record's text when it is among the rows, and no text when it is not
    // (the user may not see it, or it does not exist), as the join would.
    const bool wholeTable = conds.isEmpty() && !card && !subtreeLink;

    // The columns and the joins of the shown texts. Without access rules to apply they depend
    // on the table, the views, the fields read, whether the whole table is read and whether
    // secrets are hidden, and are made once.
    struct OwnLinkText {
        int link = 0;      // the column of the link
        int shown = 0;     // the column its text goes to
        int source = 0;    // the column of the linked record's shown field
    };
    struct SelectPart {
        QString list;
        QString joins;
        QVector<Column> columns;
        QVector<RecordColumns::Plan> plans;
        QVector<OwnLinkText> ownLinkTexts;
        QStringList selected;   // the list's columns one by one
    };
    // Kept for the metadata they were made from. The views asked for are few; many different
    // ones start the keeping afresh.
    static MetadataCache<QString, SelectPart> privilegedParts(1024);
    const QString partKey = privileged
        ? QStringLiteral("%1/%2/%3/%4/%5/%6")
              .arg(quintptr(m_table))
              .arg(wholeTable)
              .arg(hideSecrets)
              .arg(views.size())
              .arg(views.join(QChar(0x1f)), m_readFields.join(QChar(0x1f)))
        : QString();
    QString joins, where, orderBy, with;
    QList<QVariant> binds, withBinds;
    if (!conds.isEmpty() || !orderTerms.isEmpty() || (!privileged && !rulesInStatement && !subtreeLink)) {
        QString error;
        // A card's conditions come from the program; its own rule follows below. Every record
        // a walk below a record finds meets the table's rule already (see below). The table's
        // rule is asked before its links' texts: on PostgreSQL its question of which tables the
        // rows name carries the register's questions of them all, in one round trip.
        if (!m_helper->translateFilter(m_table, ref, privileged || rulesInStatement, conds, orderTerms, joins, where,
                                       orderBy, binds, with, withBinds, error, !subtreeLink)) {
            m_cells.clearRows();
            m_refreshed = true;
            return fail(error);
        }
    }
    SelectPart part;
    QList<QVariant> selectBinds, displayBinds;
    const SelectPart *made = privileged ? privilegedParts.find(partKey) : nullptr;
    if (made) {
        part = *made;
    } else {
        QStringList select;
        QString displayJoins;
        QVector<Column> columns;
        QVector<RecordColumns::Plan> plans;
        // A link showing a secret of another table shows it to an administrator only: such a
        // part is made for its reader and not kept.
        bool keep = true;
        auto addCell = [&](const QString &sql, RecordColumns::Storage storage, int kind, int link = -1) {
            plans << RecordColumns::Plan{storage, kind, int(select.size()), link};
            select << sql;
            return plans.size() - 1;
        };
        // The record id, its UUID and a part-table row's owner, which their fields share.
        addCell(ref + QLatin1Char('.') + StoredNames::quoted(keyField->storedName), RecordColumns::Typed,
                RecordColumns::Integer);
        addCell(uuidField ? ref + QLatin1Char('.') + StoredNames::quoted(uuidField->storedName) : QStringLiteral("NULL"),
                RecordColumns::Typed, RecordColumns::Text);
        addCell(ownerField ? ref + QLatin1Char('.') + StoredNames::quoted(ownerField->storedName) : QStringLiteral("NULL"),
                RecordColumns::Typed, RecordColumns::Link);
        for (const MetaField &f : m_table->fields) {
            if (!views.isEmpty() && !views.contains(f.view) && !(f.view.isEmpty() && views.contains(QString()))
                && !f.system)
                continue;
            if (!m_readFields.isEmpty() && !m_readFields.contains(f.alias) && &f != keyField && &f != uuidField
                && &f != ownerField)
                continue;
            const bool secret = policy && policy->isSecret(*m_table, f);
            Column c{f.alias, kindOf(f.type), -1, -1, textKind};
            if (secret)
                c.valueIndex = addCell(hideSecrets ? QStringLiteral("NULL")
                                                   : ref + QLatin1Char('.') + StoredNames::quoted(f.storedName),
                                       RecordColumns::Typed, c.kind);
            else if (&f == keyField && c.kind == RecordColumns::Integer)
                c.valueIndex = 0;
            else if (&f == uuidField && c.kind == textKind)
                c.valueIndex = 1;
            else if (&f == ownerField && c.kind == linkKind)
                c.valueIndex = 2;
            else
                c.valueIndex = addCell(ref + QLatin1Char('.') + StoredNames::quoted(f.storedName), RecordColumns::Typed,
                                       c.kind);
            columns << c;
        }
        int joinNo = 0;
        for (Column &c : columns) {
            if (c.kind != linkKind)
                continue;
            const MetaField &f = *m_table->field(c.alias);
            const MetaObject *target = meta ? meta->metaObjectByAlias(f.linkTarget) : nullptr;
            const MetaField *shownField =
                target ? target->field(!f.displayField.isEmpty() ? f.displayField : target->displayField) : nullptr;
            const bool shownSecret = policy && target && shownField && policy->isSecret(*target, *shownField);
            if (shownSecret)
                keep = false;
            // A link to another record of the table takes that record's text from the rows read,
            // which are the records the reader may see. Never a secret's: the join below shows it
            // to an administrator alone.
            if (wholeTable && target == m_table && shownField && !shownSecret && target->field(target->keyField())
                && kindOf(shownField->type) != linkKind) {
                const auto shownColumn = std::find_if(columns.cbegin(), columns.cend(),
                                                      [shownField](const Column &o) { return o.alias == shownField->alias; });
                if (shownColumn != columns.cend()) {
                    plans << RecordColumns::Plan{RecordColumns::LinkText, kindOf(shownField->type), -1, c.valueIndex};
                    c.displayIndex = plans.size() - 1;
                    c.displayKind = kindOf(shownField->type);
                    part.ownLinkTexts << OwnLinkText{c.valueIndex, c.displayIndex, shownColumn->valueIndex};
                    continue;
                }
            }
            // Below a chosen record every row but the chosen one has its superior among the
            // records of the walk, each of which the reader may see: the superior's text is
            // joined without the rule, which is asked of the chosen record's superior alone.
            const bool superiorInWalk = subtreeLink && &f == subtreeLink && target == m_table && !privileged;
            const QString joinAlias = QStringLiteral("vn_d%1").arg(joinNo + 1);
            LinkText shown;
            if (linkTextJoin(meta, f, ref, joinAlias, policy, privileged || superiorInWalk, displayJoins, displayBinds,
                             &shown, rulesInStatement)) {
                ++joinNo;
                if (superiorInWalk) {
                    QList<QVariant> ruleBinds;
                    const QString seen = policy->restriction(*m_table, joinAlias, ruleBinds);
                    if (!seen.isEmpty()) {
                        shown.column = QStringLiteral("CASE WHEN %1.%2 <> ? OR %3 THEN %4 END")
                                           .arg(ref, StoredNames::quoted(keyField->storedName), seen, shown.column);
                        selectBinds << QVariant(qulonglong(m_subtreeRoot)) << ruleBinds;
                    }
                }
                c.displayIndex = addCell(shown.column, RecordColumns::LinkText, shown.kind, c.valueIndex);
                c.displayKind = shown.kind;
            }
        }
        part.list = select.join(QStringLiteral(", "));
        part.selected = select;
        part.joins = displayJoins;
        part.columns = columns;
        part.plans = plans;
        if (privileged && keep)
            privilegedParts.insert(partKey, part);
    }

    // The rule of a record that follows another by its UUID (a reminder) is asked of the tables
    // that record's chain names: the card's statement differs with them, recurs seldom, and
    // PostgreSQL plans it nearly each time, at a cost that grows with the text. The texts of its
    // links, with the rules of the linked records, are read by a statement of their own, the
    // same for every record of the table, whose plan the server keeps.
    const MetaField *followed = card && rulesInStatement && !part.joins.isEmpty() && m_helper->getDbUtils()
            && !m_helper->getDbUtils()->isSqlite()
        ? policy->followedLink(*m_table) : nullptr;
    const bool textsApart = followed && !followed->isLink();
    // Read apart: each text's plan and column, and the links the joins take, once each.
    struct ApartText {
        int plan = 0;
        QString column;
        int kind = 0;
    };
    QVector<ApartText> apartTexts;
    QVector<int> apartLinks;
    QStringList apartLinkColumns;
    if (textsApart) {
        for (int i = 0; i < part.plans.size(); ++i) {
            RecordColumns::Plan &plan = part.plans[i];
            if (plan.storage != RecordColumns::LinkText || plan.source < 0)
                continue;
            const auto owner = std::find_if(part.columns.cbegin(), part.columns.cend(),
                                            [&plan](const Column &c) { return c.valueIndex == plan.link; });
            const MetaField *link = owner != part.columns.cend() ? m_table->field(owner->alias) : nullptr;
            if (!link)
                return fail(QStringLiteral("table %1 has no link in column %2").arg(m_table->alias).arg(plan.link));
            if (!apartLinks.contains(plan.link)) {
                apartLinks << plan.link;
                apartLinkColumns << QStringLiteral("CAST(? AS BIGINT) AS ") + StoredNames::quoted(link->storedName);
            }
            apartTexts << ApartText{i, part.selected.at(plan.source), plan.kind};
            part.selected[plan.source] = QStringLiteral("NULL");
            plan.source = -1;
        }
        part.list = part.selected.join(QStringLiteral(", "));
    }
    const QString tableSql = StoredNames::qualified(m_table->schema, m_table->storedName);
    QString from = tableSql + QLatin1Char(' ') + ref;
    QList<QVariant> fromBinds;
    if (subtreeLink) {
        // The records below the root, found by the database whatever their number, lead the
        // statement: the table's rows and their joins are looked up for them alone. The walk
        // starts at a root the reader may see and goes down through such records only, as the
        // tree beside a table shows them: where a record hidden from her lies tells nothing, and
        // the rows need the table's rule no more. UNION keeps each record once, so a chain of
        // parents that runs in a circle in the stored data ends where it comes round.
        const QString key = StoredNames::quoted(keyField->storedName);
        fromBinds << QVariant(qulonglong(m_subtreeRoot));
        QString rootSeen, stepSeen;
        if (!privileged) {
            rootSeen = policy->restriction(*m_table, QStringLiteral("vn_r"), fromBinds);
            stepSeen = policy->restriction(*m_table, QStringLiteral("vn_c"), fromBinds);
        }
        from = QStringLiteral("(WITH RECURSIVE vn_below(id) AS ("
                              "SELECT vn_r.%2 FROM %3 vn_r WHERE vn_r.%2 = ?%5 UNION "
                              "SELECT vn_c.%2 FROM %3 vn_c JOIN vn_below ON vn_c.%4 = vn_below.id%6) "
                              "SELECT id FROM vn_below) vn_s JOIN %3 %1 ON %1.%2 = vn_s.id")
                   .arg(ref, key, tableSql, StoredNames::quoted(subtreeLink->storedName),
                        rootSeen.isEmpty() ? QString() : QStringLiteral(" AND ") + rootSeen,
                        stepSeen.isEmpty() ? QString() : QStringLiteral(" WHERE ") + stepSeen);
    }
    QString sql = QStringLiteral("SELECT %1 FROM %2%3%4")
        .arg(part.list, from, textsApart ? QString() : part.joins, joins.isEmpty() ? QString() : QLatin1Char(' ') + joins);
    // The rows the filter's sub-queries read lead the statement; the display joins stand before
    // the filter's joins and conditions.
    if (!with.isEmpty())
        sql.prepend(QStringLiteral("WITH ") + with + QLatin1Char(' '));
    binds = withBinds + selectBinds + fromBinds + (textsApart ? QList<QVariant>() : displayBinds) + binds;
    QStringList whereParts;
    if (!where.isEmpty())
        whereParts << QLatin1Char('(') + where + QLatin1Char(')');
    if (card) {
        whereParts << ref + QLatin1Char('.') + StoredNames::quoted(keyField->storedName) + QStringLiteral(" = ?");
        binds << QVariant(qulonglong(m_recordId));
    }
    // The statement with the record's rule, if any, last among its conditions.
    auto withRule = [&](const QString &rule) {
        QStringList parts = whereParts;
        if (!rule.isEmpty())
            parts << rule;
        QString text = sql;
        if (!parts.isEmpty())
            text += QStringLiteral(" WHERE ") + parts.join(QStringLiteral(" AND "));
        return text + QStringLiteral(" ORDER BY ") + (orderBy.isEmpty() ? QString() : orderBy + QStringLiteral(", "))
            + ref + QLatin1Char('.') + StoredNames::quoted(keyField->storedName);
    };

    // The rows read before go first (a card's own set may have to keep its record).
    if (!card)
        m_cells.clearRows();
    RecordColumns rows;
    bool fits = true;
    PreparedStatements::RunResult run;
    auto readRows = [&](const QString &text, const QList<QVariant> &values) {
        m_lastSql = text;
        rows.reset(part.plans);
        fits = true;
        return PreparedStatements::executeRows(
            text, values.toVector(),
            [&rows, &fits](const PreparedStatements::Row &row) {
                if (fits)
                    fits = rows.append(row);
            },
            &run);
    };
    // On PostgreSQL the rule of a record that follows another by its UUID differs with the tables
    // its chain names, and the server plans it anew at nearly every opening. A record its readers
    // or the administrator's role settle is read first by a statement the same for every record,
    // whose plan the server keeps; only one they do not settle is read by the whole rule, in a
    // statement of its own, so that what both decide is as current as the read.
    bool read = false;
    bool settled = false;
    if (card && rulesInStatement && m_helper->getDbUtils() && !m_helper->getDbUtils()->isSqlite()) {
        QList<QVariant> settledBinds = binds;
        const QString readers = policy->settledByReaders(*m_table, ref, settledBinds);
        if (!readers.isEmpty()) {
            read = readRows(withRule(readers), settledBinds);
            settled = !read || !fits || rows.rowCount() > 0;
        }
    }
    if (!settled) {
        QList<QVariant> ruleBinds = binds;
        const QString visible =
            card && rulesInStatement ? policy->visibleCondition(*m_table, ref, ruleBinds, m_recordId) : QString();
        read = readRows(withRule(visible), ruleBinds);
    }
    if (!read || !fits) {
        m_cells.clearRows();
        m_refreshed = true;
        // The reason as the user reads it (a lost connection says so in Russian); the table goes
        // to the log.
        qWarning().noquote() << "ObjectDataUnit: refresh of" << m_table->alias << "failed";
        return fail(read ? rows.error() : run.error);
    }
    if (!apartTexts.isEmpty() && rows.rowCount() == 1) {
        // The joins take the record's links from a row of their values, named as its columns.
        QStringList shown;
        for (const ApartText &t : qAsConst(apartTexts))
            shown << t.column;
        QList<QVariant> textBinds;
        for (int link : qAsConst(apartLinks))
            textBinds << (rows.word(0, link) ? QVariant(rows.word(0, link)) : QVariant(QVariant::ULongLong));
        const bool textsRead = PreparedStatements::executeRows(
            QStringLiteral("SELECT %1 FROM (SELECT %2) %3%4")
                .arg(shown.join(QStringLiteral(", ")), apartLinkColumns.join(QStringLiteral(", ")), ref, part.joins),
            (textBinds + displayBinds).toVector(),
            [&](const PreparedStatements::Row &row) {
                for (int i = 0; i < apartTexts.size(); ++i) {
                    const int link = part.plans.at(apartTexts.at(i).plan).link;
                    if (rows.word(0, link))
                        rows.setLinkText(apartTexts.at(i).plan, rows.word(0, link),
                                         RecordColumns::typed(row.value(i), apartTexts.at(i).kind));
                }
            },
            &run);
        if (!textsRead) {
            m_cells.clearRows();
            m_refreshed = true;
            qWarning().noquote() << "ObjectDataUnit: the link texts of" << m_table->alias << "could not be read";
            return fail(run.error);
        }
    }
    // A deleted card keeps showing the record it held: the logic that deleted it still reads it.
    // Another user who may not see the record is shown nothing of it.
    const quint64 user = m_helper->getDbUtils() ? m_helper->getDbUtils()->currentUser().id : 0;
    if (card && rows.rowCount() == 0 && m_cells.rowCount() == 1 && itemId(0) == m_recordId && m_recordId != 0
        && m_rowsUser == user)
        return m_refreshed = true;
    m_rowsUser = user;
    if (!part.ownLinkTexts.isEmpty()) {
        // The rows come by record id unless sorted otherwise.
        QHash<quint64, int> rowOfId;
        bool byId = true;
        for (int r = 1; r < rows.rowCount() && byId; ++r)
            byId = rows.word(r - 1, 0) < rows.word(r, 0);
        if (!byId) {
            rowOfId.reserve(rows.rowCount());
            for (int r = 0; r < rows.rowCount(); ++r)
                rowOfId.insert(rows.word(r, 0), r);
        }
        auto rowOf = [&](quint64 id) {
            if (!byId)
                return rowOfId.value(id, -1);
            int low = 0, high = rows.rowCount() - 1;
            while (low <= high) {
                const int middle = low + (high - low) / 2;
                const quint64 at = rows.word(middle, 0);
                if (at == id)
                    return middle;
                if (at < id)
                    low = middle + 1;
                else
                    high = middle - 1;
            }
            return -1;
        };
        for (const OwnLinkText &own : qAsConst(part.ownLinkTexts)) {
            for (int r = 0; r < rows.rowCount(); ++r) {
                const QVariant link = rows.value(r, own.link);
                if (link.isNull())
                    continue;
                const quint64 linked = link.toULongLong();
                const int at = rowOf(linked);
                if (at >= 0)
                    rows.setLinkText(own.shown, linked, rows.value(at, own.source));
            }
        }
    }
    m_columns = part.columns;
    m_columnIndex.clear();
    for (int i = 0; i < m_columns.size(); ++i)
        m_columnIndex.insert(m_columns.at(i).alias, i);
    m_cells = std::move(rows);
    m_queryRows = 0;
    m_refreshed = true;
    return true;
}

ObjectDataField ObjectDataUnit::field(int row, int column) const
{
    const Column &c = m_columns.at(column);
    const QVariant value = m_cells.value(row, c.valueIndex);
    QVariant shown;
    if (c.displayIndex >= 0) {
        const QVariant d = m_cells.value(row, c.displayIndex);
        shown = d.isNull() ? QVariant() : (d.type() == QVariant::String ? d : QVariant(d.toString()));
    } else {
        shown = value.isNull() ? QVariant() : (value.type() == QVariant::String ? value : QVariant(value.toString()));
    }
    return ObjectDataField(value, shown, shown.toString());
}

bool ObjectDataUnit::refreshQuery()
{
    QueryExecutor *executor = m_helper->getQueryExecutor();
    QueryExecutor::Result result = executor->execQuery(m_queryText, true, false, {});
    m_columns.clear();
    m_columnIndex.clear();
    m_queryFields.clear();
    m_cells.reset({});
    m_queryRows = 0;
    m_refreshed = true;
    if (!result.success)
        return fail(result.error);
    const QSqlRecord record = result.query.record();
    const int count = record.count();
    // A translated text tells what each column reads: its values are typed as the field's, a
    // link shows its record's text, and the column is known by the name the text gives it and
    // headed by the user's shown alias, else the text's own name of it, else the field's
    // caption. Plain SQL columns are texts.
    const bool described = result.columnFields.size() == count && result.columnNames.size() == count
        && result.columnTitles.size() == count;
    // The values in the columns of the result, the texts of its links after them.
    QVector<RecordColumns::Plan> plans;
    QVector<bool> links(count, false);
    for (int i = 0; i < count; ++i) {
        const MetaField *meta = described ? result.columnFields.at(i) : nullptr;
        QString name = described ? result.columnNames.at(i) : record.fieldName(i);
        for (int n = 2; m_columnIndex.contains(name); ++n)
            name = (described ? result.columnNames.at(i) : record.fieldName(i)) + QLatin1Char('_') + QString::number(n);
        Column c{name, textKind, i, -1, textKind};
        FieldInfo info(name, QVariant(), name, name);
        if (meta) {
            c.kind = kindOf(meta->type);
            info.type = FieldType(meta->type);
            info.id = meta->id;
            info.caption = result.columnTitles.at(i).isEmpty() ? meta->caption : result.columnTitles.at(i);
            info.linkObjectAlias = meta->linkTarget;
            info.displayFieldAlias = meta->displayField;
            info.listValues = meta->values;
        }
        plans << RecordColumns::Plan{RecordColumns::Typed, c.kind, i, -1};
        links[i] = c.kind == linkKind;
        const QString shown = m_queryAliases.value(described ? result.columnNames.at(i) : name);
        if (!shown.isEmpty())
            info.caption = shown;
        m_columnIndex.insert(name, m_columns.size());
        m_columns.append(c);
        m_queryFields << info;
    }
    for (Column &c : m_columns) {
        if (c.kind != linkKind)
            continue;
        plans << RecordColumns::Plan{RecordColumns::LinkText, textKind, -1, c.valueIndex};
        c.displayIndex = plans.size() - 1;
    }
    m_cells.reset(plans);
    // The columns as the query gives them, typed by their fields: a link's value is the record
    // number it converts to, as a list takes it.
    class QueryRow final : public PreparedStatements::Row
    {
    public:
        QueryRow(const QSqlQuery &query, const QVector<bool> &links) : query(query), links(links) {}
        Kind kind(int column) const override
        {
            if (query.value(column).isNull())
                return Null;
            return links.at(column) ? Integer : Other;
        }
        qint64 integer(int column) const override { return qint64(query.value(column).toULongLong()); }
        double real(int column) const override { return query.value(column).toDouble(); }
        const char *text(int, int *size) const override
        {
            *size = 0;
            return nullptr;
        }
        QVariant value(int column) const override { return query.value(column); }

    private:
        const QSqlQuery &query;
        const QVector<bool> &links;
    } row(result.query, links);
    bool fits = true;
    QString error;
    // Rows that stop before their end (a lost connection) are no result: nothing of them stays.
    if (!PreparedStatements::readAll(result.query, [&] { return fits = m_cells.append(row); }, &error) || !fits) {
        if (!fits)
            error = m_cells.error();
        m_cells.reset({});
        m_columns.clear();
        m_columnIndex.clear();
        m_queryFields.clear();
        return fail(error);
    }
    m_queryRows = m_cells.rowCount();
    for (int i = 0; i < m_columns.size(); ++i)
        if (m_columns.at(i).displayIndex >= 0)
            fillLinkTexts(i, result.columnFields.at(i));
    return true;
}

void ObjectDataUnit::fillLinkTexts(int column, const MetaField *link)
{
    const Column &c = m_columns.at(column);
    ObjectHelper *meta = m_helper->getObjectHelper();
    const MetaObject *target = meta ? meta->metaObjectByAlias(link->linkTarget) : nullptr;
    // Every record a row names, record 0 included (a table window shows its text too); a value
    // that can name no record (-1) is left out, so that it empties its own cell only.
    QSet<quint64> wanted;
    const quint64 largestKey = quint64(std::numeric_limits<qint64>::max());
    for (int r = 0; r < m_queryRows; ++r) {
        const quint64 id = m_cells.word(r, c.valueIndex);
        if (id <= largestKey && (id != 0 || m_cells.value(r, c.valueIndex).isValid()))
            wanted.insert(id);
    }
    if (!target || !target->isTable() || wanted.isEmpty())
        return;
    QString shownField = !link->displayField.isEmpty() ? link->displayField : target->displayField;
    if (shownField.isEmpty())
        for (const MetaField &f : target->fields)
            if (!f.system) {
                shownField = f.alias;
                break;
            }
    // The linked records are read as a list reads them: through the user's access rules, so a
    // record the user may not see shows no text.
    static quint64 textKeys = 0;
    ObjectDataUnit *records = m_helper->getContentDataUnit(
        ObjectHelper::ObjectInfo(target->type, target->id), ObjectHelper::ObjectInfo(),
        ObjectHelper::ObjectInfo(QStringLiteral("queryLinkTexts"), ++textKeys));
    if (!records)
        return;
    QList<quint64> ids = wanted.values();
    std::sort(ids.begin(), ids.end());
    const int chunk = 500;
    for (int from = 0; from < ids.size(); from += chunk) {
        QStringList list;
        for (int i = from; i < qMin(from + chunk, ids.size()); ++i)
            list << QString::number(ids.at(i));
        const QString condition =
            QStringLiteral("%1.%2 IN (%3)").arg(target->alias, target->keyField(), list.join(QLatin1Char(',')));
        if (!records->refresh({condition})) {
            qWarning().noquote() << "ObjectDataUnit: link texts of" << link->alias << "not read:" << records->lastError();
            continue;
        }
        for (int r = 0; r < records->getDataItemsCount(); ++r) {
            const DataItem item = records->getObjectDataItem(r, 1);
            m_cells.setLinkText(c.displayIndex, item.id,
                                shownField.isEmpty() ? QVariant(QString::number(item.id))
                                                     : item.values.value(shownField).secondValue);
        }
    }
    m_helper->deleteObjectDataUnit(records);
}

quint64 ObjectDataUnit::itemId(int row) const
{
    // A saved query's rows are numbered as read; a row added afterwards has none.
    if (isQueryUnit())
        return row < m_queryRows ? quint64(row) + 1 : 0;
    return m_cells.word(row, 0);
}

quint64 ObjectDataUnit::getItemId(int row) const
{
    return row >= 0 && row < m_cells.rowCount() ? itemId(row) : 0;
}

ObjectDataUnit::DataItem ObjectDataUnit::getObjectDataItem(int row, int) const
{
    DataItem item;
    if (row < 0 || row >= m_cells.rowCount())
        return item;
    item.id = itemId(row);
    if (!isQueryUnit()) {
        item.secondId = m_cells.word(row, 2);
        item.text = m_cells.text(row, 1);
    }
    for (int i = 0; i < m_columns.size(); ++i)
        item.values.insert(m_columns.at(i).alias, field(row, i));
    return item;
}

ObjectDataField ObjectDataUnit::getObjectDataField(const QString &fieldName, int row) const
{
    const int column = m_columnIndex.value(fieldName, -1);
    if (row < 0 || row >= m_cells.rowCount() || column < 0)
        return ObjectDataField();
    return field(row, column);
}

QVariant ObjectDataUnit::getObjectFieldValue(const QString &fieldName, int row) const
{
    const int column = m_columnIndex.value(fieldName, -1);
    if (row < 0 || row >= m_cells.rowCount() || column < 0)
        return QVariant();
    return m_cells.value(row, m_columns.at(column).valueIndex);
}

void ObjectDataUnit::setObjectFieldValue(const QString &fieldName, const QVariant &value, int row, bool)
{
    const int column = m_columnIndex.value(fieldName, -1);
    if (row < 0 || row >= m_cells.rowCount() || column < 0) {
        qWarning().noquote() << "ObjectDataUnit: no row" << row << "or field" << fieldName << "to set";
        return;
    }
    // A link keeps its shown text until the next refresh; other fields show the new value.
    m_cells.setValue(row, m_columns.at(column).valueIndex, value);
}

int ObjectDataUnit::appendEmptyItem()
{
    return m_cells.appendEmpty();
}

FieldInfo ObjectDataUnit::fieldInfo(int index) const
{
    const MetaField &f = m_table->fields.at(index);
    FieldInfo info;
    info.name = f.alias;
    info.alias = f.alias;
    info.objectAlias = m_table->alias;
    info.objectTypeAlias = m_table->type;
    info.tableName = m_table->storedName;
    info.columnName = f.storedName;
    info.caption = f.caption;
    info.description = f.description;
    info.type = FieldType(f.type);
    info.listValues = f.values;
    info.fieldView = f.view;
    info.id = f.id;
    info.isKey = f.alias == m_table->keyField();
    info.isSystem = f.system;
    info.linkObjectAlias = f.linkTarget;
    info.linkObjectTypeAlias = f.linkTarget.isEmpty() ? QString() : MetabaseConstants::dictTable;
    if (const MetaObject *target = m_helper->getObjectHelper()->metaObjectByAlias(f.linkTarget)) {
        info.linkObjectTypeAlias = target->type;
        info.displayFieldAlias = f.displayField.isEmpty() ? target->displayField : f.displayField;
    }
    info.defaultText = f.defaultValue.toString();
    info.required = f.required;
    info.readOnly = info.isKey || f.alias == m_table->uuidField();
    info.editable = !info.readOnly;
    return info;
}

QList<FieldInfo> ObjectDataUnit::getObjectFields() const
{
    if (!m_table)
        return m_queryFields;
    // Callers ask for the same list for every record they write, often through a set made for
    // that record: the list is made once per table and kept for the metadata it was made from.
    static MetadataCache<const MetaObject *, QList<FieldInfo>> keptFields;
    if (const QList<FieldInfo> *kept = keptFields.find(m_table))
        return *kept;
    QList<FieldInfo> list;
    list.reserve(m_table->fields.size());
    for (int i = 0; i < m_table->fields.size(); ++i)
        list << fieldInfo(i);
    keptFields.insert(m_table, list);
    return list;
}

FieldInfo ObjectDataUnit::getObjectField(const QString &fieldName) const
{
    if (m_table) {
        for (int i = 0; i < m_table->fields.size(); ++i)
            if (m_table->fields.at(i).alias == fieldName)
                return fieldInfo(i);
    } else {
        for (const FieldInfo &f : m_queryFields)
            if (f.name == fieldName)
                return f;
    }
    return FieldInfo();
}

QList<FieldInfo> ObjectDataUnit::getObjectFieldsWithValues(int row) const
{
    QList<FieldInfo> list = getObjectFields();
    const DataItem item = getObjectDataItem(row);
    for (FieldInfo &f : list) {
        if (f.isKey) {
            f.value = item.id ? QVariant(qulonglong(item.id)) : QVariant();
            f.secondValue = item.id ? QVariant(QString::number(item.id)) : QVariant();
        } else if (f.name == m_info.uuidFieldName) {
            f.value = item.text.isEmpty() ? QVariant() : QVariant(item.text);
            f.secondValue = f.value;
        } else {
            const ObjectDataField d = item.values.value(f.name);
            f.value = d.value;
            f.secondValue = d.secondValue;
        }
    }
    return list;
}

QString ObjectDataUnit::getInsertQuery(bool) const
{
    if (!m_table || m_recordId != 0 || isQueryUnit())
        return QString();
    QStringList columns, marks;
    for (const MetaField &f : m_table->fields) {
        if (f.alias == m_table->keyField())
            continue;
        columns << StoredNames::quoted(f.storedName);
        marks << QStringLiteral("?");
    }
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
        .arg(StoredNames::qualified(m_table->schema, m_table->storedName), columns.join(QStringLiteral(", ")),
             marks.join(QStringLiteral(", ")));
}

#include "moc_objectdataunit.cpp"
