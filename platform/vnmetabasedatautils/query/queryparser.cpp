#include "queryparser.h"

#include <QScopeGuard>

#include "fieldconstants.h"
#include "metabaseconstants.h"
#include "querysyntax.h"
#include "recordaccesspolicy.h"
#include "storednames.h"

#include <QDate>
#include <QDateTime>
#include <QDebug>
#include <QSet>
#include <QSqlDriver>

#include <sqlite3.h>

#include "sqliteboundedformat.h"
#include "sqlitelongfunctions.h"
#include "sqliteunicodelower.h"

using namespace QuerySyntax;

namespace {

const QueryAccessPolicy *g_defaultPolicy = nullptr;

bool isIntegerType(const QString &t)
{
    return t == FieldConstants::fieldTypeInteger || t == FieldConstants::fieldTypeLink
        || t == FieldConstants::fieldTypeLinkcombo || t == FieldConstants::fieldTypeFile;
}

bool isFloatType(const QString &t)
{
    return t == FieldConstants::fieldTypeFloat || t == FieldConstants::fieldTypeRub;
}

bool isTextType(const QString &t)
{
    return !isIntegerType(t) && !isFloatType(t) && t != FieldConstants::fieldTypeBool
        && t != FieldConstants::fieldTypeDate && t != FieldConstants::fieldTypeTimestamp;
}

// A table the statement reads: its alias in the meta-query, its metadata and its SQL reference.
struct Scope
{
    QString alias;
    const MetaObject *object = nullptr;
    QString sqlRef;
};

// A resolved path: the SQL of the column and the field it reads.
struct Column
{
    QString sql;
    const MetaField *field = nullptr;
    const MetaObject *object = nullptr;
    QString objectAlias;
};

// The translation of one statement or filter: resolves names, types values, collects binds.
class Translator
{
public:
    Translator(ObjectHelper *helper, bool postgres, const QList<DBUtils::QueryBindValue> &binds)
        : helper(helper), postgres(postgres)
    {
        for (const DBUtils::QueryBindValue &b : binds) {
            QString name = b.placeholder;
            if (name.startsWith(QLatin1Char(':')))
                name.remove(0, 1);
            if (!bindValues.contains(name))
                bindValues.insert(name, b.value);
        }
    }

    ObjectHelper *helper;
    bool postgres;
    // The rules every table read is limited by; null when none apply (privileged).
    const QueryAccessPolicy *policy = nullptr;
    // The rules that say which fields are secret; secretsOpen: they read as stored (the login
    // check's privileged query).
    const QueryAccessPolicy *secrets = nullptr;
    bool secretsOpen = false;
    // Whether the user holds the administrator role: asked once per translation, when needed.
    int administrator = -1;
    QHash<QString, QVariant> bindValues;
    QList<Scope> scopes;
    // Tables joined for link paths: key "sqlRef\ncolumn" -> SQL alias, with their join SQL and
    // the values their rules bind, in the order of the joins.
    QHash<QString, QString> linkAliases;
    QStringList linkJoins;
    QList<QVariant> linkBinds;
    QString error;
    bool usesLower = false;
    // SQLite, within a sub-query: the rows a table is read as under its rules go to the
    // statement's WITH clause, each as a query of its own, and the sub-query reads them by name.
    // SQLite parses a text nested past a fixed depth as too complex, and the rule of a table
    // whose rows follow records of many tables (reminders) takes most of it where it stands;
    // a sub-query, a sub-query of that, a join's condition put it deeper each. Named so, it
    // stands at the same depth however deep the sub-query is. Read once, such a query is read as
    // the derived table it replaces. A filter hands them to the statement it goes into, for that
    // statement's WITH clause: one at the top of the condition would stand as deep as the
    // condition is.
    QStringList *namedRows = nullptr;
    QList<QVariant> *namedRowsBinds = nullptr;
    bool subQuery = false;

    bool fail(const QString &message)
    {
        if (error.isEmpty())
            error = message;
        return false;
    }

    const Scope *scope(const QString &alias) const
    {
        for (const Scope &s : scopes)
            if (s.alias == alias)
                return &s;
        return nullptr;
    }

    const MetaObject *resolveObject(const QString &name)
    {
        const ObjectHelper::ObjectInfo info = helper->getObjectByFullName(name);
        const MetaObject *object = info.id ? helper->metaObjectById(info.id) : nullptr;
        if (!object || !object->isTable() || object->storedName.isEmpty()) {
            fail(QStringLiteral("Неизвестный объект метабазы: %1").arg(name));
            return nullptr;
        }
        return object;
    }

    QString tableSql(const MetaObject *object) const
    {
        return StoredNames::qualified(object->schema, object->storedName);
    }

    bool isAdministrator(const QueryAccessPolicy *rules)
    {
        if (administrator < 0)
            administrator = rules->isAdministrator() ? 1 : 0;
        return administrator == 1;
    }

    // The table read under the SQL alias, limited to the rows the rules let the user see.
    QString source(const MetaObject *object, const QString &sqlAlias, QList<QVariant> &binds)
    {
        QList<QVariant> accessBinds;
        const QString access =
            policy && !isAdministrator(policy) ? policy->queryRestriction(*object, sqlAlias, accessBinds) : QString();
        QList<const MetaField *> hiddenFields;
        for (const MetaField &f : object->fields)
            if (hidden(object, &f))
                hiddenFields << &f;
        const QString derived = QueryParser::tableSource(tableSql(object), sqlAlias, access, object, hiddenFields);
        const QString named = QStringLiteral(" AS ") + sqlAlias;
        // A table no rule limits is named all the same: a statement that begins with WITH is
        // parsed deeper by a few levels, and a text read by the administrator and by a user
        // stands as deep for both, so that neither reads what the other is refused as too
        // complex. Read once, the named query is read as the table.
        QString rows;
        if (access.isEmpty() && derived == tableSql(object) + named)
            rows = QStringLiteral("(SELECT * FROM %1)").arg(tableSql(object));
        else if (!access.isEmpty() && derived.startsWith(QLatin1Char('(')) && derived.endsWith(named))
            rows = derived.left(derived.size() - named.size());
        if (!namedRows || !subQuery || rows.isEmpty()) {
            binds << accessBinds;
            return derived;
        }
        const QString name = QStringLiteral("vn_rows%1").arg(namedRows->size() + 1);
        *namedRows << name + QStringLiteral(" AS ") + rows;
        *namedRowsBinds << accessBinds;
        return name + named;
    }

    // A secret field reads as NULL for anyone but an administrator: in the result, and in
    // conditions and orderings, which could otherwise give it away a letter at a time.
    bool hidden(const MetaObject *object, const MetaField *field)
    {
        return secrets && !secretsOpen && secrets->isSecret(*object, *field) && !isAdministrator(secrets);
    }

    bool resolvePath(const Operand &operand, Column &column)
    {
        const QStringList &path = operand.path;
        int first = 1;
        const Scope *s = scope(path.first());
        if (!s) {
            // A bare field name reads the only table of a one-table statement.
            if (path.size() == 1 && scopes.size() == 1) {
                s = &scopes.first();
                first = 0;
            } else {
                return fail(QStringLiteral("Неизвестный объект запроса: %1").arg(path.first()));
            }
        }
        if (first >= path.size())
            return fail(QStringLiteral("Не указано поле объекта %1").arg(path.first()));
        const MetaObject *object = s->object;
        QString ref = s->sqlRef;
        QString refName = s->alias;
        for (int i = first; i < path.size(); ++i) {
            const MetaField *field = object->field(path.at(i));
            if (!field)
                return fail(QStringLiteral("Неизвестное поле %1 объекта %2").arg(path.at(i), object->alias));
            if (i == path.size() - 1) {
                column.sql = hidden(object, field) ? QStringLiteral("CAST(NULL AS TEXT)")
                                                   : ref + QLatin1Char('.') + StoredNames::quoted(field->storedName);
                column.field = field;
                column.object = object;
                column.objectAlias = s->alias;
                return true;
            }
            // A link path: join the linked table once per link.
            if (!field->isLink() || field->linkTarget.isEmpty())
                return fail(QStringLiteral("Поле %1 объекта %2 не является ссылкой").arg(field->alias, object->alias));
            const MetaObject *target = helper->metaObjectByAlias(field->linkTarget);
            if (!target || target->storedName.isEmpty())
                return fail(QStringLiteral("Неизвестный объект метабазы: %1").arg(field->linkTarget));
            const MetaField *key = target->field(target->keyField());
            if (!key)
                return fail(QStringLiteral("У объекта %1 нет поля ключа").arg(target->alias));
            const QString linkKey = ref + QLatin1Char('\n') + field->storedName;
            refName += QLatin1Char('.') + field->alias;
            QString alias = linkAliases.value(linkKey);
            if (alias.isEmpty()) {
                alias = StoredNames::quoted(StoredNames::forAlias(refName));
                linkAliases.insert(linkKey, alias);
                // A linked record the user may not see reads as NULL.
                linkJoins << QStringLiteral("LEFT JOIN %1 ON %2.%3 = %4.%5")
                                 .arg(source(target, alias, linkBinds), alias, StoredNames::quoted(key->storedName),
                                      ref, StoredNames::quoted(field->storedName));
            }
            ref = alias;
            object = target;
        }
        return false;
    }

    // The value of a literal or bind converted to the field's type, in the form the driver binds.
    bool typedValue(const Operand &operand, const MetaField *field, bool forText, QVariant &out)
    {
        QVariant raw;
        QString shown;
        switch (operand.kind) {
        case Operand::Bind: {
            auto it = bindValues.constFind(operand.text);
            if (it == bindValues.constEnd())
                return fail(QStringLiteral("Не задано значение параметра :%1").arg(operand.text));
            raw = it.value();
            shown = QLatin1Char(':') + operand.text;
            break;
        }
        case Operand::Null:
            out = QVariant();
            return true;
        case Operand::Bool:
            raw = operand.text == QLatin1String("TRUE");
            shown = operand.text;
            break;
        default:
            raw = operand.text;
            shown = operandText(operand);
            break;
        }
        if (raw.isNull() && operand.kind == Operand::Bind) {
            out = QVariant();
            return true;
        }
        const QString type = field && !forText ? field->type : FieldConstants::fieldTypeString;
        const QString fieldName = field ? field->alias : QString();
        auto bad = [&]() {
            return fail(QStringLiteral("Значение %1 не подходит к типу поля %2").arg(shown, fieldName));
        };
        if (isIntegerType(type)) {
            bool ok = false;
            qlonglong v = 0;
            if (raw.type() == QVariant::Bool)
                v = raw.toBool() ? 1 : 0, ok = true;
            else
                v = raw.toString().trimmed().toLongLong(&ok);
            if (!ok) {
                const qulonglong u = raw.toString().trimmed().toULongLong(&ok);
                if (!ok || u > qulonglong(std::numeric_limits<qlonglong>::max()))
                    return bad();
                v = qlonglong(u);
            }
            out = v;
            return true;
        }
        if (isFloatType(type)) {
            bool ok = false;
            const double v = raw.toString().trimmed().toDouble(&ok);
            if (!ok)
                return bad();
            out = v;
            return true;
        }
        if (type == FieldConstants::fieldTypeBool) {
            bool v = false;
            if (raw.type() == QVariant::Bool) {
                v = raw.toBool();
            } else {
                const QString t = raw.toString().trimmed().toLower();
                if (t == QLatin1String("true") || t == QLatin1String("1"))
                    v = true;
                else if (t == QLatin1String("false") || t == QLatin1String("0"))
                    v = false;
                else
                    return bad();
            }
            out = postgres ? QVariant(v) : QVariant(v ? 1 : 0);
            return true;
        }
        if (type == FieldConstants::fieldTypeDate) {
            QDate d;
            if (raw.type() == QVariant::Date || raw.type() == QVariant::DateTime) {
                d = raw.toDate();
            } else {
                const QString t = raw.toString().trimmed();
                d = QDate::fromString(t, QStringLiteral("yyyy.MM.dd"));
                if (!d.isValid())
                    d = QDate::fromString(t, Qt::ISODate);
            }
            if (!d.isValid())
                return bad();
            out = postgres ? QVariant(d) : QVariant(d.toString(Qt::ISODate));
            return true;
        }
        if (type == FieldConstants::fieldTypeTimestamp) {
            QDateTime dt;
            if (raw.type() == QVariant::Date || raw.type() == QVariant::DateTime) {
                dt = raw.toDateTime();
            } else {
                const QString t = raw.toString().trimmed();
                dt = QDateTime::fromString(t, QStringLiteral("yyyy.MM.dd hh:mm:ss"));
                if (!dt.isValid())
                    dt = QDateTime(QDate::fromString(t, QStringLiteral("yyyy.MM.dd")), QTime(0, 0));
                if (!dt.isValid())
                    dt = QDateTime::fromString(t, Qt::ISODate);
            }
            if (!dt.isValid())
                return bad();
            out = postgres ? QVariant(dt) : QVariant(dt.toString(Qt::ISODate));
            return true;
        }
        if (raw.type() == QVariant::Date)
            out = raw.toDate().toString(QStringLiteral("yyyy.MM.dd"));
        else if (raw.type() == QVariant::DateTime)
            out = raw.toDateTime().toString(QStringLiteral("yyyy.MM.dd hh:mm:ss"));
        else
            out = raw.toString();
        return true;
    }

    // The SQL of a value operand: a '?' whose value goes to binds, or NULL.
    bool valueSql(const Operand &operand, const MetaField *field, bool forText, QString &sql,
                  QList<QVariant> &binds)
    {
        if (operand.kind == Operand::Null) {
            sql = QStringLiteral("NULL");
            return true;
        }
        QVariant v;
        if (!typedValue(operand, field, forText, v))
            return false;
        sql = QStringLiteral("?");
        binds << v;
        return true;
    }

    bool operandSql(const Operand &operand, const MetaField *otherField, QString &sql,
                    QList<QVariant> &binds, const MetaField **field = nullptr)
    {
        if (operand.kind == Operand::Path) {
            Column c;
            if (!resolvePath(operand, c))
                return false;
            sql = c.sql;
            if (field)
                *field = c.field;
            return true;
        }
        return valueSql(operand, otherField, false, sql, binds);
    }

    QString lower(const QString &sql)
    {
        usesLower = true;
        return QStringLiteral("%1(%2)").arg(QLatin1String(QueryParser::lowerFunctionName()), sql);
    }

    bool exprSql(const Expr &e, QString &sql, QList<QVariant> &binds)
    {
        switch (e.kind) {
        case Expr::And:
        case Expr::Or: {
            QStringList parts;
            for (const Expr &c : e.children) {
                QString part;
                if (!exprSql(c, part, binds))
                    return false;
                parts << part;
            }
            sql = QLatin1Char('(') + parts.join(e.kind == Expr::And ? QStringLiteral(" AND ") : QStringLiteral(" OR "))
                + QLatin1Char(')');
            return true;
        }
        case Expr::Not: {
            QString inner;
            if (!exprSql(e.children.front(), inner, binds))
                return false;
            // NULL counts as "not true", so NOT of an unknown comparison holds. (IS NOT TRUE
            // nests deeper in SQLite's parser than NOT COALESCE(…).)
            sql = QStringLiteral("(%1 IS NOT TRUE)").arg(inner);
            return true;
        }
        case Expr::IsNull: {
            QString left;
            if (!operandSql(e.left, nullptr, left, binds))
                return false;
            sql = QStringLiteral("(%1 IS %2NULL)").arg(left, e.negated ? QStringLiteral("NOT ") : QString());
            return true;
        }
        case Expr::In: {
            const MetaField *field = nullptr;
            QString left;
            if (!operandSql(e.left, nullptr, left, binds, &field))
                return false;
            if (e.select) {
                QString values;
                if (!subquerySql(*e.select, values, binds))
                    return false;
                sql = QStringLiteral("(%1 %2IN (%3))").arg(left, e.negated ? QStringLiteral("NOT ") : QString(), values);
                return true;
            }
            if (e.list.isEmpty()) {
                // An empty list matches nothing (and NOT IN of it everything).
                sql = e.negated ? QStringLiteral("(1 = 1)") : QStringLiteral("(1 = 0)");
                return true;
            }
            // The values stand in the SQL as typed literals: SQLite looks its parameters up one
            // by one in a list, which makes thousands of bound values take seconds.
            QStringList items;
            const QString driverName = postgres ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE");
            for (const Operand &o : e.list) {
                QVariant v;
                if (!typedValue(o, field, false, v))
                    return false;
                const QString item = QueryParser::sqlLiteral(v, driverName);
                if (item.isNull())
                    return fail(QStringLiteral("Значение %1 нельзя записать в текст запроса").arg(operandText(o)));
                items << item;
            }
            sql = QStringLiteral("(%1 %2IN (%3))").arg(left, e.negated ? QStringLiteral("NOT ") : QString(),
                                                       items.join(QStringLiteral(", ")));
            return true;
        }
        case Expr::Like: {
            const MetaField *field = nullptr;
            QString left;
            if (!operandSql(e.left, nullptr, left, binds, &field))
                return false;
            if (field && !isTextType(field->type))
                left = QStringLiteral("CAST(%1 AS %2)").arg(left, postgres ? QStringLiteral("text") : QStringLiteral("TEXT"));
            QString right;
            if (e.right.kind == Operand::Path) {
                if (!operandSql(e.right, nullptr, right, binds))
                    return false;
            } else if (!valueSql(e.right, nullptr, true, right, binds)) {
                return false;
            }
            const QString notText = e.negated ? QStringLiteral("NOT ") : QString();
            if (e.op == QLatin1String("ILIKE")) {
                if (postgres)
                    sql = QStringLiteral("(%1 %2ILIKE %3)").arg(left, notText, right);
                else
                    sql = QStringLiteral("(%1 %2LIKE %3)").arg(lower(left), notText, lower(right));
            } else {
                sql = QStringLiteral("(%1 %2LIKE %3)").arg(left, notText, right);
            }
            return true;
        }
        case Expr::Compare: {
            const MetaField *leftField = nullptr;
            const MetaField *rightField = nullptr;
            QString left;
            QString right;
            // The path side gives the type the value side is converted to.
            if (e.left.kind == Operand::Path) {
                if (!operandSql(e.left, nullptr, left, binds, &leftField))
                    return false;
                if (!operandSql(e.right, leftField, right, binds, &rightField))
                    return false;
            } else {
                QList<QVariant> rightBinds;
                if (e.right.kind == Operand::Path && !operandSql(e.right, nullptr, right, rightBinds, &rightField))
                    return false;
                if (!operandSql(e.left, rightField, left, binds))
                    return false;
                if (e.right.kind != Operand::Path && !operandSql(e.right, nullptr, right, binds))
                    return false;
                binds << rightBinds;
            }
            if (e.left.kind == Operand::Null || e.right.kind == Operand::Null) {
                // "= NULL" means "IS NULL" in a meta-query.
                if (e.op != QLatin1String("=") && e.op != QLatin1String("<>"))
                    return fail(QStringLiteral("Сравнение с NULL допускается только через = или <>"));
                const QString side = e.left.kind == Operand::Null ? right : left;
                sql = QStringLiteral("(%1 IS %2NULL)").arg(side, e.op == QLatin1String("<>") ? QStringLiteral("NOT ") : QString());
                return true;
            }
            // A flag compared with a value: NULL is read as not true.
            const bool leftValue = e.left.kind != Operand::Path;
            const bool rightValue = e.right.kind != Operand::Path;
            const QString falseSql = postgres ? QStringLiteral("FALSE") : QStringLiteral("0");
            if (leftField && leftField->type == FieldConstants::fieldTypeBool && rightValue)
                left = QStringLiteral("COALESCE(%1, %2)").arg(left, falseSql);
            if (rightField && rightField->type == FieldConstants::fieldTypeBool && leftValue)
                right = QStringLiteral("COALESCE(%1, %2)").arg(right, falseSql);
            sql = QStringLiteral("(%1 %2 %3)").arg(left, e.op, right);
            return true;
        }
        }
        return false;
    }

    // A scope for every table of the statement, its FROM and its joins, so that any of its
    // conditions may name any of them.
    bool openScopes(const Select &select)
    {
        QList<TableRef> refs;
        refs << select.from;
        for (const Join &j : select.joins)
            refs << j.table;
        for (const TableRef &ref : refs) {
            const MetaObject *object = resolveObject(ref.name);
            if (!object)
                return false;
            if (scope(ref.alias))
                return fail(QStringLiteral("Псевдоним %1 указан в запросе дважды").arg(ref.alias));
            // The translator names its own sub-queries' tables so; a user's table of that name
            // would stand in for them inside the access rules.
            if (ref.alias.startsWith(QueryParser::reservedAliasPrefix(), Qt::CaseInsensitive))
                return fail(QStringLiteral("Псевдоним %1 недопустим: псевдонимы, начинающиеся с \"%2\", "
                                           "зарезервированы").arg(ref.alias, QueryParser::reservedAliasPrefix()));
            Scope s;
            s.alias = ref.alias;
            s.object = object;
            s.sqlRef = StoredNames::quoted(StoredNames::forAlias(ref.alias));
            scopes << s;
        }
        return true;
    }

    // The tables of the statement whose scopes are open, with their joins, as the FROM clause
    // writes them. Every table is read through its rules before it is joined, so that no join
    // kind (a RIGHT or FULL join keeps every row of its side) brings in rows the user may not see.
    bool sourcesSql(const Select &select, QString &sql, QList<QVariant> &binds)
    {
        sql = source(scopes.first().object, scopes.first().sqlRef, binds);
        for (int i = 0; i < select.joins.size(); ++i) {
            const Join &j = select.joins.at(i);
            const Scope &s = scopes.at(i + 1);
            sql += QLatin1Char(' ') + (j.kind == QLatin1String("INNER") ? QStringLiteral("INNER") : j.kind)
                + QStringLiteral(" JOIN ") + source(s.object, s.sqlRef, binds);
            if (j.hasOn) {
                QString on;
                if (!exprSql(j.on, on, binds))
                    return false;
                sql += QStringLiteral(" ON ") + on;
            }
        }
        return true;
    }

    // A sub-query that gives the values of an IN: its one field of the rows of its tables the
    // user may see, under the same rules, binds and secrets as the statement around it. It
    // names its own tables only.
    bool subquerySql(const Select &select, QString &sql, QList<QVariant> &binds)
    {
        Translator sub(helper, postgres, {});
        sub.bindValues = bindValues;
        sub.policy = policy;
        sub.secrets = secrets;
        sub.secretsOpen = secretsOpen;
        sub.administrator = administrator;
        sub.namedRows = namedRows;
        sub.namedRowsBinds = namedRowsBinds;
        sub.subQuery = true;
        const auto answered = qScopeGuard([&] {
            administrator = sub.administrator;
            usesLower = usesLower || sub.usesLower;
        });
        if (select.items.size() != 1)
            return fail(QStringLiteral("Подзапрос в списке IN должен выбирать одно поле"));
        if (!sub.openScopes(select))
            return fail(sub.error);
        Column item;
        QString from, where;
        QList<QVariant> fromBinds, whereBinds;
        if (!sub.resolvePath(select.items.first().path, item) || !sub.sourcesSql(select, from, fromBinds)
            || (select.hasWhere && !sub.exprSql(select.where, where, whereBinds)))
            return fail(sub.error);
        sql = QStringLiteral("SELECT ") + item.sql + QStringLiteral(" FROM ") + from;
        if (!sub.linkJoins.isEmpty())
            sql += QLatin1Char(' ') + sub.linkJoins.join(QLatin1Char(' '));
        if (!where.isEmpty())
            sql += QStringLiteral(" WHERE ") + where;
        binds << fromBinds << sub.linkBinds << whereBinds;
        return true;
    }

    bool orderSql(const OrderTerm &term, const QMap<QString, QString> &selectColumns, QString &sql)
    {
        QString column;
        if (term.path.path.size() == 1 && selectColumns.contains(term.path.path.first()) && !scope(term.path.path.first())) {
            column = StoredNames::quoted(selectColumns.value(term.path.path.first()));
        } else {
            Column c;
            if (!resolvePath(term.path, c))
                return false;
            column = c.sql;
        }
        sql = column;
        if (term.descending)
            sql += QStringLiteral(" DESC");
        if (!term.nulls.isEmpty())
            sql += QStringLiteral(" NULLS ") + term.nulls;
        return true;
    }
};

// Puts the bound values into the SQL as literals: every '?' outside quotes, in order.
bool inlineBinds(const QString &sql, const QList<QVariant> &binds, const QString &driver, QString &out,
                 QString &error)
{
    out.clear();
    out.reserve(sql.size() + binds.size() * 8);
    int next = 0;
    QChar quote;
    for (const QChar c : sql) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            out += c;
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
            out += c;
            continue;
        }
        if (c == QLatin1Char('?')) {
            if (next >= binds.size()) {
                error = QStringLiteral("Внутренняя ошибка перевода запроса: не хватает значений");
                return false;
            }
            const QString literal = QueryParser::sqlLiteral(binds.at(next++), driver);
            if (literal.isNull()) {
                error = QStringLiteral("Значение запроса нельзя записать в текст SQL");
                return false;
            }
            out += literal;
            continue;
        }
        out += c;
    }
    if (next != binds.size()) {
        error = QStringLiteral("Внутренняя ошибка перевода запроса: лишние значения");
        return false;
    }
    return true;
}

// The connections the function is registered on. Registering a function makes SQLite
// re-prepare every statement of the connection, so each connection gets it once; the
// connection's closing forgets it.
QSet<const void *> &lowerRegistered()
{
    static QSet<const void *> connections;
    return connections;
}

void forgetLowerRegistered(void *connection)
{
    lowerRegistered().remove(connection);
}

} // namespace

QueryParser::QueryParser(ObjectHelper *helper, QObject *parent) : QObject(parent), m_helper(helper) {}

QueryParser::~QueryParser() = default;

void QueryParser::setDriver(const QString &driverName)
{
    m_driver = driverName;
}

QString QueryParser::driver() const
{
    if (!m_driver.isEmpty())
        return m_driver;
    if (dbUtils)
        return dbUtils->getDbDriver();
    return QStringLiteral("QSQLITE");
}

void QueryParser::setAccessPolicy(const QueryAccessPolicy *policy)
{
    m_policy = policy;
}

void QueryParser::setDefaultAccessPolicy(const QueryAccessPolicy *policy)
{
    g_defaultPolicy = policy;
}

ObjectHelper *QueryParser::helper() const
{
    return m_helper ? m_helper : objectHelper;
}

QString QueryParser::ownColumnTitle(const QString &asName, const QString &fieldAlias, const QStringList &objectAliases)
{
    if (asName.isEmpty() || asName == fieldAlias)
        return QString();
    for (const QString &objectAlias : objectAliases)
        if (asName == objectAlias + fieldAlias)
            return QString();
    return asName;
}

QString QueryParser::reservedAliasPrefix()
{
    return QStringLiteral("vn_");
}

const char *QueryParser::lowerFunctionName()
{
    return SqliteUnicodeLower::functionName;
}

bool QueryParser::prepareConnection(const QSqlDatabase &db)
{
    if (!db.isValid() || !db.driver() || db.driverName() != QLatin1String("QSQLITE"))
        return true;
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return false;
    sqlite3 *connection = *static_cast<sqlite3 *const *>(handle.data());
    if (!connection)
        return false;
    if (lowerRegistered().contains(connection))
        return true;
    // The Qt driver links the same system SQLite library, so its handle is ours to use.
    if (sqlite3_create_function_v2(connection, lowerFunctionName(), 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, connection,
                                   SqliteUnicodeLower::call, nullptr, nullptr, forgetLowerRegistered)
            != SQLITE_OK
        || SqliteBoundedFormat::install(connection) != SQLITE_OK || SqliteLongFunctions::install(connection) != SQLITE_OK)
        return false;
    lowerRegistered().insert(connection);
    return true;
}

QString QueryParser::sqlLiteral(const QVariant &value, const QString &driverName)
{
    const bool pg = driverName == QLatin1String("QPSQL");
    if (!value.isValid() || value.isNull())
        return QStringLiteral("NULL");
    switch (value.type()) {
    case QVariant::Bool:
        return pg ? (value.toBool() ? QStringLiteral("TRUE") : QStringLiteral("FALSE"))
                  : (value.toBool() ? QStringLiteral("1") : QStringLiteral("0"));
    case QVariant::Int:
    case QVariant::UInt:
    case QVariant::LongLong:
    case QVariant::ULongLong:
        return value.toString();
    case QVariant::Double: {
        const double d = value.toDouble();
        if (!qIsFinite(d))
            return QString();
        return QString::number(d, 'g', 17);
    }
    case QVariant::Date:
        return (pg ? QStringLiteral("DATE '%1'") : QStringLiteral("'%1'")).arg(value.toDate().toString(Qt::ISODate));
    case QVariant::DateTime:
        return (pg ? QStringLiteral("TIMESTAMP '%1'") : QStringLiteral("'%1'"))
            .arg(value.toDateTime().toString(Qt::ISODate));
    default:
        break;
    }
    QString text = value.toString();
    if (text.contains(QChar(0)))
        return QString();
    text.replace(QLatin1Char('\''), QStringLiteral("''"));
    if (pg && text.contains(QLatin1Char('\\'))) {
        // An escape string reads the same whatever standard_conforming_strings says.
        text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
        return QStringLiteral("E'") + text + QLatin1Char('\'');
    }
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

QueryParser::Translation QueryParser::translate(const QString &metaQuery,
                                                const QList<DBUtils::QueryBindValue> &binds,
                                                OutputForm form, bool privileged) const
{
    Translation result;
    ObjectHelper *h = helper();
    if (!h) {
        result.error = QStringLiteral("Метаданные не загружены");
        return result;
    }
    Select select;
    Reader reader(metaQuery);
    if (!reader.readSelect(select)) {
        result.error = reader.error();
        return result;
    }
    const QString drv = driver();
    Translator t(h, drv == QLatin1String("QPSQL"), binds);
    const QueryAccessPolicy *rules = m_policy ? m_policy : g_defaultPolicy;
    t.policy = privileged ? nullptr : rules;
    t.secrets = rules;
    t.secretsOpen = privileged;
    // The statement's own tables stand where they are read; those of its sub-queries, on
    // SQLite, in its WITH clause.
    QStringList namedRows;
    QList<QVariant> namedRowsBinds;
    if (drv == QLatin1String("QSQLITE")) {
        t.namedRows = &namedRows;
        t.namedRowsBinds = &namedRowsBinds;
    }
    // The rules of the statement's tables ask the register about each table once, together.
    const RecordAccessPolicy::StatementScope oneStatement(dynamic_cast<const RecordAccessPolicy *>(t.policy));

    // Every table first, so any condition may name any of them.
    if (!t.openScopes(select)) {
        result.error = t.error;
        return result;
    }

    // SELECT list: each item under a column named after its alias (or field), made unique.
    QStringList items;
    QSet<QString> used;
    QMap<QString, QString> selectColumns;
    for (const SelectItem &item : select.items) {
        Column c;
        if (!t.resolvePath(item.path, c)) {
            result.error = t.error;
            return result;
        }
        const QString name = item.alias.isEmpty() ? c.field->alias : item.alias;
        QString column = StoredNames::forAlias(name);
        for (int n = 2; used.contains(column); ++n)
            column = StoredNames::forAlias(name + QLatin1Char('_') + QString::number(n));
        used.insert(column);
        items << c.sql + QStringLiteral(" AS ") + StoredNames::quoted(column);
        result.columns << column;
        result.columnNames << name;
        result.columnFields << c.field;
        result.columnTitles << (item.path.path.size() <= 2
                                    ? ownColumnTitle(item.alias, c.field->alias, {item.path.path.first(), c.object->alias})
                                    : item.alias);
        const QString expression = item.path.path.join(QLatin1Char('.'));
        for (const QString &key : {name, c.field->alias, expression})
            if (!result.fieldMap.contains(key))
                result.fieldMap.insert(key, column);
        if (!selectColumns.contains(name))
            selectColumns.insert(name, column);
    }

    QString from;
    QList<QVariant> fromBinds;
    if (!t.sourcesSql(select, from, fromBinds)) {
        result.error = t.error;
        return result;
    }

    QStringList where;
    QList<QVariant> whereBinds;
    if (select.hasWhere) {
        QString w;
        if (!t.exprSql(select.where, w, whereBinds)) {
            result.error = t.error;
            return result;
        }
        where << w;
    }
    QStringList order;
    for (const OrderTerm &term : select.order) {
        QString o;
        if (!t.orderSql(term, selectColumns, o)) {
            result.error = t.error;
            return result;
        }
        order << o;
    }

    QString sql = QStringLiteral("SELECT ") + (select.distinct ? QStringLiteral("DISTINCT ") : QString())
        + items.join(QStringLiteral(", ")) + QStringLiteral(" FROM ") + from;
    // Link paths join after the statement's own joins: they may read any of its tables.
    if (!t.linkJoins.isEmpty())
        sql += QLatin1Char(' ') + t.linkJoins.join(QLatin1Char(' '));
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
    if (!order.isEmpty())
        sql += QStringLiteral(" ORDER BY ") + order.join(QStringLiteral(", "));
    if (!namedRows.isEmpty())
        sql = QStringLiteral("WITH ") + namedRows.join(QStringLiteral(", ")) + QLatin1Char(' ') + sql;
    // In the order their marks stand in the SQL: the sub-queries' named rows, the main table,
    // the joins, the link joins, WHERE.
    const QList<QVariant> allBinds = namedRowsBinds + fromBinds + t.linkBinds + whereBinds;

    if (t.usesLower && drv == QLatin1String("QSQLITE") && dbUtils && dbUtils->isOpen())
        prepareConnection(dbUtils->getDb());

    if (form == SelfContained) {
        QString inlined;
        if (!inlineBinds(sql, allBinds, drv, inlined, result.error))
            return result;
        result.sql = inlined;
    } else {
        result.sql = sql;
        result.binds = allBinds;
    }
    result.ok = true;
    return result;
}

QueryParser::RecordFilter QueryParser::translateRecordFilter(const QString &tableAlias, const QString &sqlTableRef,
                                                             const QStringList &conditions,
                                                             const QStringList &orderTerms, bool privileged) const
{
    RecordFilter result;
    ObjectHelper *h = helper();
    const MetaObject *object = h ? h->metaObjectByAlias(tableAlias) : nullptr;
    if (!object) {
        const ObjectHelper::ObjectInfo info = h ? h->getObjectByFullName(tableAlias) : ObjectHelper::ObjectInfo();
        object = info.id ? h->metaObjectById(info.id) : nullptr;
    }
    if (!object) {
        result.error = QStringLiteral("Неизвестный объект метабазы: %1").arg(tableAlias);
        return result;
    }
    const QString drv = driver();
    Translator t(h, drv == QLatin1String("QPSQL"), {});
    const QueryAccessPolicy *rules = m_policy ? m_policy : g_defaultPolicy;
    t.policy = privileged ? nullptr : rules;
    // A record set's own privilege mode opens no secret: only the administrator reads them.
    t.secrets = rules;
    Scope s;
    s.alias = tableAlias;
    s.object = object;
    s.sqlRef = sqlTableRef;
    t.scopes << s;
    // Conditions may also name the table by its own alias when the set is known by another name.
    if (object->alias != tableAlias) {
        Scope own = s;
        own.alias = object->alias;
        t.scopes << own;
    }
    // The tables of its sub-queries, on SQLite, in the WITH clause of the caller's statement.
    QStringList namedRows;
    QList<QVariant> namedRowsBinds;
    if (drv == QLatin1String("QSQLITE")) {
        t.namedRows = &namedRows;
        t.namedRowsBinds = &namedRowsBinds;
    }
    QStringList where;
    QList<QVariant> whereBinds;
    for (const QString &condition : conditions) {
        if (condition.trimmed().isEmpty())
            continue;
        Expr e;
        Reader reader(condition);
        if (!reader.readCondition(e)) {
            result.error = reader.error();
            return result;
        }
        QString sql;
        if (!t.exprSql(e, sql, whereBinds)) {
            result.error = t.error;
            return result;
        }
        where << sql;
    }
    QStringList order;
    for (const QString &termText : orderTerms) {
        if (termText.trimmed().isEmpty())
            continue;
        OrderTerm term;
        Reader reader(termText);
        if (!reader.readOrderTerm(term)) {
            result.error = reader.error();
            return result;
        }
        QString sql;
        if (!t.orderSql(term, {}, sql)) {
            result.error = t.error;
            return result;
        }
        order << sql;
    }
    if (t.usesLower && drv == QLatin1String("QSQLITE") && dbUtils && dbUtils->isOpen())
        prepareConnection(dbUtils->getDb());
    result.joins = t.linkJoins.join(QLatin1Char(' '));
    result.binds = t.linkBinds + whereBinds;
    result.where = where.join(QStringLiteral(" AND "));
    result.orderBy = order.join(QStringLiteral(", "));
    result.with = namedRows.join(QStringLiteral(", "));
    result.withBinds = namedRowsBinds;
    result.ok = true;
    return result;
}

QString QueryParser::tableSource(const QString &tableSql, const QString &sqlAlias, const QString &accessCondition,
                                 const MetaObject *table, const QList<const MetaField *> &hiddenFields)
{
    if (accessCondition.isEmpty())
        return tableSql + QStringLiteral(" AS ") + sqlAlias;
    QString columns = QStringLiteral("*");
    if (table && !hiddenFields.isEmpty()) {
        QStringList list;
        for (const MetaField &f : table->fields)
            list << (hiddenFields.contains(&f) ? QStringLiteral("NULL AS ") : sqlAlias + QLatin1Char('.'))
                        + StoredNames::quoted(f.storedName);
        columns = list.join(QStringLiteral(", "));
    }
    return QStringLiteral("(SELECT %1 FROM %2 AS %3 WHERE %4) AS %3").arg(columns, tableSql, sqlAlias, accessCondition);
}

bool QueryParser::holdsText(const QString &fieldType)
{
    return isTextType(fieldType);
}

QStringList QueryParser::joinTypes()
{
    // CROSS JOIN is not offered: the query builder writes it itself for objects without a join.
    return {QStringLiteral("LEFT JOIN"), QStringLiteral("RIGHT JOIN"), QStringLiteral("FULL JOIN"),
            QStringLiteral("INNER JOIN")};
}

QStringList QueryParser::whereDelimeters()
{
    return {QStringLiteral("="),       QStringLiteral("<>"),     QStringLiteral("<"),
            QStringLiteral(">"),       QStringLiteral("<="),     QStringLiteral(">="),
            QStringLiteral("LIKE"),    QStringLiteral("ILIKE"),  QStringLiteral("IN"),
            QStringLiteral("NOT IN"),  QStringLiteral("IS NULL"), QStringLiteral("IS NOT NULL")};
}

bool QueryParser::isMultiLineWhere(const QString &compare)
{
    const QString c = compare.trimmed().toUpper();
    return c == QLatin1String("IN") || c == QLatin1String("NOT IN");
}

void QueryParser::setDataUnitGenerator(DataUnitGenerator generator)
{
    m_generator = std::move(generator);
}

QString QueryParser::generateDataUnit(const ObjectHelper::ObjectInfo &info, const QString &name,
                                      const QString &text, const QMap<QString, QString> &aliases)
{
    if (!m_generator) {
        qWarning() << "QueryParser::generateDataUnit: no data-unit generator is registered";
        return QString();
    }
    return m_generator(info, name, text, aliases);
}

#include "moc_queryparser.cpp"
