#include "querytext.h"

#include <QRegularExpression>
#include <QSet>

namespace QueryText {

namespace {

// Notes of which object a SELECT item, a join line or a condition belongs to.
using Notes = QSet<QString>;

// Skips blanks and line breaks from pos.
int skipSpace(const QString &s, int pos)
{
    while (pos < s.size() && s.at(pos).isSpace())
        ++pos;
    return pos;
}

// Reads one literal from pos; the position after it, or -1 when none stands there.
int readLiteral(const QString &s, int pos)
{
    if (pos >= s.size())
        return -1;
    const QChar c = s.at(pos);
    if (c == QLatin1Char('\'')) {
        int i = pos + 1;
        while (i < s.size()) {
            if (s.at(i) == QLatin1Char('\'')) {
                if (i + 1 < s.size() && s.at(i + 1) == QLatin1Char('\'')) {
                    i += 2;
                    continue;
                }
                return i + 1;
            }
            ++i;
        }
        return -1;  // unclosed
    }
    static const QRegularExpression number(QStringLiteral("\\G-?\\d+(\\.\\d+)?(?![\\w.])"),
                                           QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression word(QStringLiteral("\\G(TRUE|FALSE|NULL)(?!\\w)"),
                                         QRegularExpression::CaseInsensitiveOption
                                             | QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression bind(QStringLiteral("\\G:[^\\W\\d]\\w*(?!\\w)"),
                                         QRegularExpression::UseUnicodePropertiesOption);
    for (const QRegularExpression *re : {&number, &word, &bind}) {
        const QRegularExpressionMatch m = re->match(s, pos);
        if (m.hasMatch() && m.capturedStart() == pos)
            return m.capturedEnd();
    }
    return -1;
}

} // namespace

QString findObjectAlias(const Trees &trees, const QString &fullName)
{
    QString alias;
    for (const FieldRow &row : trees.fields)
        if (row.objectFullName == fullName)
            alias = row.objectAlias;
    for (const ObjectRow &row : trees.objectRows)
        if (row.fullName == fullName)
            alias = row.objectAlias;
    return alias;
}

QString findObjectName(const Trees &trees, const QString &alias)
{
    QString name;
    for (const FieldRow &row : trees.fields)
        if (row.objectAlias == alias)
            name = row.objectFullName;
    for (const ObjectRow &row : trees.objectRows)
        if (row.objectAlias == alias)
            name = row.fullName;
    return name;
}

bool isSafeName(const QString &name, int parts)
{
    static const QRegularExpression part(QStringLiteral("^[^\\W\\d]\\w*$"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    const QStringList pieces = name.split(QLatin1Char('.'));
    if (parts > 0 && pieces.size() != parts)
        return false;
    for (const QString &piece : pieces)
        if (!part.match(piece).hasMatch())
            return false;
    return true;
}

bool isSafeValue(const QString &compare, const QString &value)
{
    const QString op = compare.trimmed().toUpper();
    if (op == QLatin1String("IS NULL") || op == QLatin1String("IS NOT NULL"))
        return value.trimmed().isEmpty();
    int pos = skipSpace(value, 0);
    if (op == QLatin1String("IN") || op == QLatin1String("NOT IN")) {
        if (pos >= value.size() || value.at(pos) != QLatin1Char('('))
            return false;
        pos = skipSpace(value, pos + 1);
        for (;;) {
            pos = readLiteral(value, pos);
            if (pos < 0)
                return false;
            pos = skipSpace(value, pos);
            if (pos < value.size() && value.at(pos) == QLatin1Char(',')) {
                pos = skipSpace(value, pos + 1);
                continue;
            }
            if (pos < value.size() && value.at(pos) == QLatin1Char(')'))
                return skipSpace(value, pos + 1) == value.size();
            return false;
        }
    }
    pos = readLiteral(value, pos);
    return pos >= 0 && skipSpace(value, pos) == value.size();
}

Built build(const Trees &trees)
{
    Built built;
    if (trees.fields.isEmpty())
        return built;

    auto refuse = [&built](const QString &what, const QString &text) {
        built.error = QStringLiteral("%1 не может войти в текст запроса: %2").arg(what, text);
        return built;
    };

    // SELECT list, in the order of the aliases tree.
    QStringList items;
    QStringList expressions;
    Notes noted;
    for (const AliasRow &alias : trees.aliases) {
        if (!built.showAliases.contains(alias.fieldAlias))
            built.showAliases.insert(alias.fieldAlias, alias.shownAlias);
        for (const FieldRow &field : trees.fields) {
            if (field.fieldAlias != alias.fieldAlias)
                continue;
            if (!isSafeName(field.fieldAlias))
                return refuse(QStringLiteral("Псевдоним поля"), field.fieldAlias);
            if (!isSafeName(field.expression, 2))
                return refuse(QStringLiteral("Поле"), field.expression);
            if (!expressions.contains(field.expression)) {
                expressions << field.expression;
                items << QStringLiteral("%1 AS %2").arg(field.expression, field.fieldAlias);
            }
            noted.insert(field.objectFullName);
            break;
        }
    }

    // Join lines: only the first join of an object.
    QStringList joins;
    Notes joined;
    for (const JoinRow &join : trees.joins) {
        const QStringList cells = {join.joinType, join.parentObject, join.parentField,
                                   join.compare, join.childObject, join.childField};
        bool empty = false;
        for (const QString &cell : cells)
            empty = empty || cell.isEmpty();
        if (empty)
            continue;
        if (!joined.contains(join.childObject)) {
            const QString childAlias = findObjectAlias(trees, join.childObject);
            const QString parentAlias = findObjectAlias(trees, join.parentObject);
            if (!QueryParser::joinTypes().contains(join.joinType))
                return refuse(QStringLiteral("Вид связи"), join.joinType);
            if (!QueryParser::whereDelimeters().contains(join.compare))
                return refuse(QStringLiteral("Операция связи"), join.compare);
            for (const QString &name : {join.childObject, join.parentObject})
                if (!isSafeName(name, 0))
                    return refuse(QStringLiteral("Объект"), name);
            for (const QString &name : {childAlias, parentAlias, join.childField, join.parentField})
                if (!name.isEmpty() && !isSafeName(name))
                    return refuse(QStringLiteral("Имя"), name);
            joins << QStringLiteral("%1 %2 AS %3 ON %3.%4 %5 %6.%7")
                         .arg(join.joinType, join.childObject, childAlias, join.childField, join.compare,
                              parentAlias, join.parentField);
        }
        joined.insert(join.childObject);
    }

    // Conditions joined by AND, each once.
    QStringList conditions;
    for (const ConditionRow &condition : trees.conditions) {
        if (condition.object.isEmpty() || condition.field.isEmpty())
            continue;
        const QString alias = findObjectAlias(trees, condition.object);
        if (!alias.isEmpty() && !isSafeName(alias))
            return refuse(QStringLiteral("Имя"), alias);
        if (!isSafeName(condition.field))
            return refuse(QStringLiteral("Поле"), condition.field);
        if (!QueryParser::whereDelimeters().contains(condition.compare))
            return refuse(QStringLiteral("Операция"), condition.compare);
        if (!isSafeValue(condition.compare, condition.value))
            return refuse(QStringLiteral("Значение"), condition.value);
        const QString text = QStringLiteral("%1.%2 %3 %4").arg(alias, condition.field, condition.compare,
                                                                 condition.value);
        if (!conditions.contains(text))
            conditions << text;
        noted.insert(condition.object);
    }

    // Cross joins of the used objects without a join of their own, before all other joins.
    for (const ObjectRow &object : trees.selectedObjects) {
        if (object.objectAlias == trees.mainTableAlias || joined.contains(object.fullName))
            continue;
        if (!noted.contains(object.fullName))
            continue;
        if (!isSafeName(object.fullName, 0) || (!object.objectAlias.isEmpty() && !isSafeName(object.objectAlias)))
            return refuse(QStringLiteral("Объект"), object.fullName + QLatin1Char(' ') + object.objectAlias);
        joins.prepend(QStringLiteral("CROSS JOIN %1 AS %2").arg(object.fullName, object.objectAlias));
        joined.insert(object.fullName);
    }

    for (const QString &name : {trees.mainTableName, trees.mainTableAlias})
        if (!name.isEmpty() && !isSafeName(name, 0))
            return refuse(QStringLiteral("Объект"), name);

    QString text = QStringLiteral("SELECT\n %1\nFROM\n %2 AS %3")
                       .arg(items.join(QStringLiteral(",\n ")), trees.mainTableName, trees.mainTableAlias);
    if (!joins.isEmpty())
        text += QLatin1Char('\n') + joins.join(QLatin1Char('\n'));
    if (!conditions.isEmpty())
        text += QStringLiteral("\nWHERE\n ") + conditions.join(QStringLiteral("\n AND "));
    text += QLatin1Char(';');
    built.text = text;
    built.ok = true;
    return built;
}

bool isEditableJoin(const QString &joinType)
{
    return QueryParser::joinTypes().contains(joinType);
}

bool isCrossJoin(const QString &joinType)
{
    return joinType == QLatin1String("CROSS JOIN");
}

Read read(const QueryParser &parser, const QString &text, const QMap<QString, QString> &showAliases)
{
    const QueryParser::QueryParsed parsed = parser.parseQuery(text, showAliases);
    Read result;
    result.mainFullName = parsed.mainFullName;
    result.mainAlias = parsed.mainAlias;
    // The trees name a field by its kind in the object tree ("table_field" …), not by its data type.
    for (QueryParser::QueryParsed::Field field : parsed.fields) {
        if (objectHelper) {
            const ObjectHelper::ObjectInfo owner(field.objectTypeAlias, field.objectId);
            for (const ObjectHelper::ObjectInfo &child : objectHelper->getObjectChilds(owner))
                if (child.id == field.fieldId)
                    field.fieldTypeAlias = child.alias;
        }
        result.fields << field;
    }
    for (const QueryParser::QueryParsed::Join &join : parsed.joins) {
        if (isEditableJoin(join.joinType))
            result.joins << join;
        else if (isCrossJoin(join.joinType))
            result.crossJoins << join;
    }
    result.conditions = parsed.conditions;
    result.objects = parsed.objects;
    result.showAliases = showAliases;
    return result;
}

Trees treesFromRead(const Read &read)
{
    Trees trees;
    QMap<QString, QString> names;  // alias -> full name, of every object the text names
    for (const QueryParser::QueryParsed::Object &object : read.objects)
        names.insert(object.alias, object.fullName);
    auto addObject = [&](const QString &alias) {
        for (const ObjectRow &row : trees.objectRows)
            if (row.objectAlias == alias)
                return;
        const ObjectRow row{alias, names.value(alias)};
        trees.objectRows << row;
        trees.selectedObjects << row;
    };
    // The builder puts each cross join in front of the others: the last line read is the first
    // selected object.
    for (int i = read.crossJoins.size() - 1; i >= 0; --i)
        addObject(read.crossJoins.at(i).childAlias);
    for (const QueryParser::QueryParsed::Field &field : read.fields) {
        trees.fields << FieldRow{field.objectAlias, names.value(field.objectAlias), field.fieldAlias,
                                 field.expression};
        trees.aliases << AliasRow{field.fieldAlias, read.showAliases.value(field.fieldAlias, field.fieldAlias)};
        addObject(field.objectAlias);
    }
    for (const QueryParser::QueryParsed::Join &join : read.joins) {
        addObject(join.parentAlias);
        addObject(join.childAlias);
        trees.joins << JoinRow{join.joinType, findObjectName(trees, join.parentAlias), join.parentField,
                               join.compare, findObjectName(trees, join.childAlias), join.childField};
    }
    for (const QueryParser::QueryParsed::Condition &condition : read.conditions)
        trees.conditions << ConditionRow{findObjectName(trees, condition.objectAlias), condition.fieldAlias,
                                         condition.compare, condition.value};
    trees.mainTableName = read.mainFullName;
    trees.mainTableAlias = read.mainAlias;
    return trees;
}

} // namespace QueryText
