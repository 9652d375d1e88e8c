/*
 * Converts between the query designer's trees of rows and the text of a query. build walks the
 * trees, checks every name, operator and value it puts into the text, and writes a SELECT with
 * cross joins, joins, AND-ed conditions and the parts kept whole. read parses a text with
 * QuerySyntax::Reader, resolves each object and field against the metabase, turns what the trees
 * can show into rows, and keeps other conditions and every order term whole, together with the
 * aliases they name. treesFromRead turns a Read back into trees that build can write again.
 * sameMeaning compares two texts through a canonical form, and report marks stand as a bind while
 * any text is parsed.
 */
#include "querytext.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include "metabaseconstants.h"
#include "metafield.h"
#include "metaobject.h"
#include "queryexecutor.h"
#include "querysyntax.h"

namespace QueryText {

namespace {

using QuerySyntax::Expr;
using QuerySyntax::Operand;
using QuerySyntax::Select;

// Notes of which object a SELECT item, a join line or a condition belongs to.
using Notes = QSet<QString>;

// Skips blanks and line breaks from pos.
int skipSpace(const QString &s, int pos)
{
    // Returns s.size() when only blanks remain, so callers test for the end by comparing with the
    // size.
    while (pos < s.size() && s.at(pos).isSpace())
        ++pos;
    return pos;
}

// Reads one literal from pos; the position after it, or -1 when none stands there.
int readLiteral(const QString &s, int pos, bool reportMarks)
{
    if (pos >= s.size())
        return -1;
    // The mark counts only as a whole token: followed by a letter, digit, underscore or dot it is
    // refused, not read as a prefix.
    if (reportMarks && s.midRef(pos).startsWith(reportObjectMark())) {
        const int end = pos + reportObjectMark().size();
        const bool whole = end >= s.size() || !(s.at(end).isLetterOrNumber() || s.at(end) == QLatin1Char('_')
                                                 || s.at(end) == QLatin1Char('.'));
        return whole ? end : -1;
    }
    const QChar c = s.at(pos);
    // A doubled quote stands for one quote inside the string: for 'it''s' the pair is stepped over
    // and the position after the last quote is returned.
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
    // \G ties each match to pos. Example: "12" and "-1.5" read; "12a" and "1.2.3" do not, because
    // the lookahead refuses a following word character or dot, with or without the fraction.
    static const QRegularExpression number(QStringLiteral("\\G-?\\d+(\\.\\d+)?(?![\\w.])"),
                                           QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression word(QStringLiteral("\\G(TRUE|FALSE|NULL)(?!\\w)"),
                                         QRegularExpression::CaseInsensitiveOption
                                             | QRegularExpression::UseUnicodePropertiesOption);
    // A colon, then a letter or underscore (a word character that is not a digit), then word
    // characters: ":p1" reads, ":1p" does not.
    static const QRegularExpression bind(QStringLiteral("\\G:[^\\W\\d]\\w*(?!\\w)"),
                                         QRegularExpression::UseUnicodePropertiesOption);
    // The patterns are tried in this order and the first that matches at pos gives the end.
    for (const QRegularExpression *re : {&number, &word, &bind}) {
        const QRegularExpressionMatch m = re->match(s, pos);
        if (m.hasMatch() && m.capturedStart() == pos)
            return m.capturedEnd();
    }
    return -1;
}

// While a report query's text is read, its mark stands as a bind of this name.
const QString markBind = QStringLiteral("vn_report_object");

// The text with each report mark as a bind the language reads. A text that names that bind
// itself is left as it is (its mark then does not read, and the text is kept whole).
QString protectMarks(const QString &text, bool reportMarks)
{
    if (!reportMarks || text.contains(markBind))
        return text;
    // Every occurrence is replaced, quoted ones included; restoreMarks turns them back in the text
    // written from the parsed form.
    QString protectedText = text;
    return protectedText.replace(reportObjectMark(), QLatin1Char(':') + markBind);
}

QString restoreMarks(const QString &text, bool reportMarks)
{
    if (!reportMarks)
        return text;
    QString restored = text;
    return restored.replace(QLatin1Char(':') + markBind, reportObjectMark());
}

// The terms of a chain of ANDs, brackets around inner chains taken away.
void andTerms(const Expr &e, QList<const Expr *> &terms)
{
    // The pointers point into e, so they stay valid only while e lives. Example: a AND (b AND c)
    // gives a, b and c.
    if (e.kind != Expr::And) {
        terms << &e;
        return;
    }
    for (const Expr &c : e.children)
        andTerms(c, terms);
}

// Turns the operator for swapped sides, so that x < 5 and 5 > x read the same; = and the others
// are unchanged.
QString flippedCompare(const QString &op)
{
    if (op == QLatin1String("<"))
        return QStringLiteral(">");
    if (op == QLatin1String(">"))
        return QStringLiteral("<");
    if (op == QLatin1String("<="))
        return QStringLiteral(">=");
    if (op == QLatin1String(">="))
        return QStringLiteral("<=");
    return op;
}

// Declared ahead because it and exprAliases call each other.
void selectAliases(const Select &select, QStringList &aliases);

// The aliases the paths of a condition start with (a sub-query's own objects left out).
void exprAliases(const Expr &e, QStringList &aliases)
{
    // The first part of a path is taken as an alias; each alias is added once, in the order first
    // met.
    for (const Operand *o : {&e.left, &e.right})
        if (o->kind == Operand::Path && !o->path.isEmpty() && !aliases.contains(o->path.first()))
            aliases << o->path.first();
    for (const Expr &c : e.children)
        exprAliases(c, aliases);
    if (e.select)
        selectAliases(*e.select, aliases);
}

// Names used in the items, ON and WHERE of a sub-query but declared by none of its own tables are
// the outer aliases it reaches. Example: in x.a IN (SELECT y.b FROM T AS y WHERE y.c = x.d), only
// x is reported.
void selectAliases(const Select &select, QStringList &aliases)
{
    QStringList own{select.from.alias};
    for (const QuerySyntax::Join &j : select.joins)
        own << j.table.alias;
    QStringList named;
    for (const QuerySyntax::SelectItem &item : select.items)
        if (!item.path.path.isEmpty())
            named << item.path.path.first();
    for (const QuerySyntax::Join &j : select.joins)
        if (j.hasOn)
            exprAliases(j.on, named);
    if (select.hasWhere)
        exprAliases(select.where, named);
    for (const QString &alias : qAsConst(named))
        if (!own.contains(alias) && !aliases.contains(alias))
            aliases << alias;
}

// The object a written name stands for, as text ("dict_table:12"), so that every spelling of
// one object's name compares equal.
QString objectKey(const QString &name)
{
    const ObjectHelper::ObjectInfo info = objectHelper ? objectHelper->getObjectByFullName(name) : ObjectHelper::ObjectInfo();
    // A zero id means no object was found (or there is no helper); then the name itself, marked
    // with '?', is compared, so unknown names match only when spelled alike.
    return info.id ? QStringLiteral("%1:%2").arg(info.alias).arg(info.id) : QLatin1Char('?') + name;
}

QString canonSelect(const Select &select);

// A condition written one way for every way of writing it that means the same.
QString canonExpr(const Expr &e)
{
    using QuerySyntax::compareText;
    using QuerySyntax::operandText;
    switch (e.kind) {
    case Expr::And:
    case Expr::Or: {
        QStringList parts;
        QList<const Expr *> terms;
        // AND chains are flattened through nesting, while OR takes only its direct children; in
        // both, repeated terms are dropped and the rest sorted, so b AND a AND a gives (a AND b).
        if (e.kind == Expr::And) {
            andTerms(e, terms);
        } else {
            for (const Expr &c : e.children)
                terms << &c;
        }
        for (const Expr *term : qAsConst(terms)) {
            const QString part = canonExpr(*term);
            if (!parts.contains(part))
                parts << part;
        }
        parts.sort();
        return QLatin1Char('(') + parts.join(e.kind == Expr::And ? QStringLiteral(" AND ") : QStringLiteral(" OR "))
               + QLatin1Char(')');
    }
    case Expr::Not:
        return QStringLiteral("NOT ") + canonExpr(e.children.front());
    case Expr::IsNull:
        return operandText(e.left) + QLatin1Char(' ') + compareText(e);
    case Expr::In: {
        QString values;
        // A sub-query compares by its canonical form; a value list keeps its written order, so IN
        // (1, 2) and IN (2, 1) differ.
        if (e.select) {
            values = canonSelect(*e.select);
        } else {
            QStringList items;
            for (const Operand &o : e.list)
                items << operandText(o);
            values = items.join(QStringLiteral(", "));
        }
        return operandText(e.left) + QLatin1Char(' ') + compareText(e) + QStringLiteral(" (") + values + QLatin1Char(')');
    }
    case Expr::Compare: {
        QString left = operandText(e.left);
        QString right = operandText(e.right);
        QString op = e.op;
        // Sides are ordered by their text, and the operator is turned with them. Example: x.a > 5
        // has left "x.a" above right "5", so it becomes 5 < x.a, the same as 5 < x.a written
        // directly.
        if (left > right) {
            std::swap(left, right);
            op = flippedCompare(op);
        }
        return left + QLatin1Char(' ') + op + QLatin1Char(' ') + right;
    }
    default:
        // Other comparisons, such as LIKE, keep their sides as written.
        return operandText(e.left) + QLatin1Char(' ') + compareText(e) + QLatin1Char(' ') + operandText(e.right);
    }
}

QString canonSelect(const Select &select)
{
    QStringList lines;
    lines << (select.distinct ? QStringLiteral("SELECT DISTINCT") : QStringLiteral("SELECT"));
    // An item without an alias compares under the last part of its path, so t.name and t.name AS
    // name are equal.
    for (const QuerySyntax::SelectItem &item : select.items)
        lines << QuerySyntax::operandText(item.path) + QStringLiteral(" AS ")
                     + (item.alias.isEmpty() && !item.path.path.isEmpty() ? item.path.path.last() : item.alias);
    // Objects compare by objectKey, whatever spelling names them, while aliases and join kinds
    // compare as written.
    lines << QStringLiteral("FROM ") + objectKey(select.from.name) + QStringLiteral(" AS ") + select.from.alias;
    for (const QuerySyntax::Join &j : select.joins)
        lines << j.kind + QStringLiteral(" JOIN ") + objectKey(j.table.name) + QStringLiteral(" AS ") + j.table.alias
                     + (j.hasOn ? QStringLiteral(" ON ") + canonExpr(j.on) : QString());
    if (select.hasWhere)
        lines << QStringLiteral("WHERE ") + canonExpr(select.where);
    // Each order term is one line in written order, so reordering them changes the result.
    for (const QuerySyntax::OrderTerm &term : select.order)
        lines << QStringLiteral("ORDER BY ") + QuerySyntax::operandText(term.path)
                     + (term.descending ? QStringLiteral(" DESC") : QString())
                     + (term.nulls.isEmpty() ? QString() : QStringLiteral(" NULLS ") + term.nulls);
    return lines.join(QLatin1Char('\n'));
}

} // namespace

QString reportObjectMark()
{
    return QStringLiteral("#Объект.Код");
}

QString ownAlias(const ObjectHelper::ObjectInfo &object)
{
    // Unknown objects, a zero id or no helper give an empty alias. A part table gets its owner's
    // alias in front of its own; with no owner found, only its own.
    const MetaObject *meta = objectHelper && object.id ? objectHelper->metaObjectById(object.id) : nullptr;
    if (!meta)
        return QString();
    if (meta->type == MetabaseConstants::partTable) {
        const MetaObject *owner = objectHelper->metaObjectById(meta->ownerId);
        return (owner ? owner->alias : QString()) + meta->alias;
    }
    return meta->alias;
}

QString fullNameOf(const ObjectHelper::ObjectInfo &object)
{
    return objectHelper ? objectHelper->fillObjectFullName(object) : QString();
}

// Example: full name X with alias a and own alias b gives "X AS a"; alias b or an empty alias
// gives "X".
QString objectLabel(const QString &fullName, const QString &alias, const QString &ownAlias)
{
    if (alias.isEmpty() || alias == ownAlias)
        return fullName;
    return fullName + QStringLiteral(" AS ") + alias;
}

QString labelName(const QString &label)
{
    // Reverses objectLabel: the text before the first " AS ", or the whole label when there is
    // none.
    const int as = label.indexOf(QStringLiteral(" AS "));
    return as < 0 ? label : label.left(as);
}

// The last match in objectRows wins over any in fields; selectedObjects are searched only when
// both give nothing, and there the first match is returned. Empty when no row names the object.
QString findObjectAlias(const Trees &trees, const QString &fullName)
{
    QString alias;
    for (const FieldRow &row : trees.fields)
        if (row.objectFullName == fullName)
            alias = row.objectAlias;
    for (const ObjectRow &row : trees.objectRows)
        if (row.fullName == fullName)
            alias = row.objectAlias;
    if (alias.isEmpty())
        for (const ObjectRow &object : trees.selectedObjects)
            if (object.fullName == fullName)
                return object.objectAlias;
    return alias;
}

// The same search as findObjectAlias, from alias to full name.
QString findObjectName(const Trees &trees, const QString &alias)
{
    QString name;
    for (const FieldRow &row : trees.fields)
        if (row.objectAlias == alias)
            name = row.objectFullName;
    for (const ObjectRow &row : trees.objectRows)
        if (row.objectAlias == alias)
            name = row.fullName;
    if (name.isEmpty())
        for (const ObjectRow &object : trees.selectedObjects)
            if (object.objectAlias == alias)
                return object.fullName;
    return name;
}

bool isSafeName(const QString &name, int parts)
{
    // Each dot-separated piece must start with a letter or underscore and hold only word
    // characters; parts above zero also fixes the piece count. Example: "t.name" passes with 2,
    // "t.1x" and "a.b.c" do not, and an empty name fails.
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

bool isSafeValue(const QString &compare, const QString &value, bool reportMarks)
{
    // IS NULL and IS NOT NULL take no value; any other text fails.
    const QString op = compare.trimmed().toUpper();
    if (op == QLatin1String("IS NULL") || op == QLatin1String("IS NOT NULL"))
        return value.trimmed().isEmpty();
    int pos = skipSpace(value, 0);
    // Example: "(1, 'a', :p)" passes; "()", "(1,)" and "(1) x" do not, because each item must be a
    // literal and nothing may follow the closing bracket.
    if (op == QLatin1String("IN") || op == QLatin1String("NOT IN")) {
        if (pos >= value.size() || value.at(pos) != QLatin1Char('('))
            return false;
        pos = skipSpace(value, pos + 1);
        for (;;) {
            pos = readLiteral(value, pos, reportMarks);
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
    // Any other operator takes exactly one literal, with only blanks around it.
    pos = readLiteral(value, pos, reportMarks);
    return pos >= 0 && skipSpace(value, pos) == value.size();
}

Built build(const Trees &trees)
{
    Built built;
    // With no fields the result is returned as constructed; no text or error is set here.
    if (trees.fields.isEmpty())
        return built;

    // Sets the error and returns a copy of built; every caller returns it at once, so the first
    // refused value ends the build.
    auto refuse = [&built](const QString &what, const QString &text) {
        built.error = QStringLiteral("%1 не может войти в текст запроса: %2").arg(what, text);
        return built;
    };
    // An object's label names it in the text: its full name and its alias.
    auto checkObject = [](const QString &label, const QString &alias) {
        return isSafeName(labelName(label), 0) && (alias.isEmpty() || isSafeName(alias));
    };

    // SELECT list, in the order of the aliases tree.
    QStringList items;
    QStringList expressions;
    Notes noted;
    // A field alias's first shown alias wins. Only the first field row with the alias becomes an
    // item, and a repeated expression gives no second item. Fields with no alias row are left out.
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
    // Every alias the text declares, in order: the main one, then each joined and each
    // cross-joined object.
    QStringList declared{trees.mainTableAlias};     // the aliases the text gives its objects
    Notes joined;
    for (const JoinRow &join : trees.joins) {
        const QStringList cells = {join.joinType, join.parentObject, join.parentField,
                                   join.compare, join.childObject, join.childField};
        // A join row with any empty cell is skipped without error.
        bool empty = false;
        for (const QString &cell : cells)
            empty = empty || cell.isEmpty();
        if (empty)
            continue;
        // Only the first row joining an object is checked and written; later rows for it are
        // skipped.
        if (!joined.contains(join.childObject)) {
            const QString childAlias = findObjectAlias(trees, join.childObject);
            const QString parentAlias = findObjectAlias(trees, join.parentObject);
            if (!QueryParser::joinTypes().contains(join.joinType))
                return refuse(QStringLiteral("Вид связи"), join.joinType);
            if (!QueryParser::whereDelimeters().contains(join.compare))
                return refuse(QStringLiteral("Операция связи"), join.compare);
            for (const QString &name : {join.childObject, join.parentObject})
                if (!isSafeName(labelName(name), 0))
                    return refuse(QStringLiteral("Объект"), name);
            for (const QString &name : {childAlias, parentAlias, join.childField, join.parentField})
                if (!name.isEmpty() && !isSafeName(name))
                    return refuse(QStringLiteral("Имя"), name);
            // Example: "LEFT JOIN B AS b ON b.ref = a.id", the joined object's field on the left.
            joins << QStringLiteral("%1 %2 AS %3 ON %3.%4 %5 %6.%7")
                         .arg(join.joinType, labelName(join.childObject), childAlias, join.childField, join.compare,
                              parentAlias, join.parentField);
            declared << childAlias;
        }
        joined.insert(join.childObject);
    }

    // Conditions joined by AND, each once; the kept ones after those of the tree.
    QStringList conditions;
    // Rows without an object or field are skipped. Identical condition texts are written once, and
    // the object counts as used for the cross joins below.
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
        if (!isSafeValue(condition.compare, condition.value, trees.reportMarks))
            return refuse(QStringLiteral("Значение"), condition.value);
        const QString text = QStringLiteral("%1.%2 %3 %4").arg(alias, condition.field, condition.compare,
                                                                 condition.value);
        if (!conditions.contains(text))
            conditions << text;
        noted.insert(condition.object);
    }
    // Kept conditions follow the tree's own, each once.
    for (const QString &kept : trees.kept.conditions)
        if (!conditions.contains(kept))
            conditions << kept;

    // Cross joins of the used objects without a join of their own, before all other joins. An
    // object a kept part names is used too.
    for (const ObjectRow &object : trees.selectedObjects) {
        // The main object and objects already joined are skipped. Each prepend puts the later
        // selected object first: A then B gives CROSS JOIN B, then CROSS JOIN A, ahead of every
        // other join.
        if (object.objectAlias == trees.mainTableAlias || joined.contains(object.fullName))
            continue;
        if (!noted.contains(object.fullName) && !trees.kept.aliases.contains(object.objectAlias))
            continue;
        if (!checkObject(object.fullName, object.objectAlias))
            return refuse(QStringLiteral("Объект"), object.fullName + QLatin1Char(' ') + object.objectAlias);
        joins.prepend(QStringLiteral("CROSS JOIN %1 AS %2").arg(labelName(object.fullName), object.objectAlias));
        joined.insert(object.fullName);
        declared << object.objectAlias;
    }

    // The main object is checked after the joins; any piece of its name or its alias may fail
    // here.
    for (const QString &name : {labelName(trees.mainTableName), trees.mainTableAlias})
        if (!name.isEmpty() && !isSafeName(name, 0))
            return refuse(QStringLiteral("Объект"), name);

    // Two objects under one alias, or a kept part naming an object the text no longer holds,
    // would give a text that does not run.
    for (int i = 0; i < declared.size(); ++i)
        if (!declared.at(i).isEmpty() && declared.indexOf(declared.at(i), i + 1) > i) {
            // An alias counts as repeated when it appears again later in the list; empty aliases
            // are not compared.
            built.error = QStringLiteral("Два объекта запроса названы одним псевдонимом «%1»: уберите один из них "
                                         "или выберите другой основной объект.")
                              .arg(declared.at(i));
            return built;
        }
    // Each alias a kept condition or order term names must still be declared by the text.
    for (const QString &alias : trees.kept.aliases)
        if (!declared.contains(alias)) {
            built.error = QStringLiteral("Сортировка или условие, которые конструктор не показывает, называют объект «%1», "
                                         "которого в запросе больше нет: верните его в запрос.")
                              .arg(alias);
            return built;
        }

    // Layout: SELECT [DISTINCT], one item per line, FROM the main object, the join lines, WHERE
    // with conditions joined by AND, ORDER BY, and a closing semicolon.
    QString text = QStringLiteral("SELECT%1\n %2\nFROM\n %3 AS %4")
                       .arg(trees.kept.distinct ? QStringLiteral(" DISTINCT") : QString(),
                            items.join(QStringLiteral(",\n ")), labelName(trees.mainTableName), trees.mainTableAlias);
    if (!joins.isEmpty())
        text += QLatin1Char('\n') + joins.join(QLatin1Char('\n'));
    if (!conditions.isEmpty())
        text += QStringLiteral("\nWHERE\n ") + conditions.join(QStringLiteral("\n AND "));
    if (!trees.kept.orderTerms.isEmpty())
        text += QStringLiteral("\nORDER BY ") + trees.kept.orderTerms.join(QStringLiteral(", "));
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

// The label of the first object with that alias, or empty.
QString Read::labelOf(const QString &alias) const
{
    for (const ReadObject &object : objects)
        if (object.alias == alias)
            return object.label;
    return QString();
}

Read read(const QString &text, const QMap<QString, QString> &showAliases, bool reportMarks)
{
    Read result;
    result.showAliases = showAliases;
    result.reportMarks = reportMarks;
    // An empty or blank text gives a Read with only the shown aliases and the mark setting.
    if (text.trimmed().isEmpty())
        return result;
    // A failure returns a fresh Read with the reason in unshown, so no partly read rows reach the
    // caller.
    auto unreadable = [&](const QString &why) {
        Read failed;
        failed.showAliases = showAliases;
        failed.reportMarks = reportMarks;
        failed.unshown << why;
        return failed;
    };

    Select select;
    QuerySyntax::Reader reader(protectMarks(text, reportMarks));
    // The language is told apart from native SQL on the original text, not the protected one.
    if (!reader.readSelect(select))
        return unreadable(QueryExecutor::isNativeText(text) ? QStringLiteral("это запрос на языке SQL (NATIVE)")
                                                             : reader.error());
    if (!objectHelper)
        return unreadable(QStringLiteral("метаданные не загружены"));

    // The objects, each under the alias the text gives it.
    QHash<QString, const MetaObject *> metas;
    // The FROM object comes first, so objects.first() below is always the main object; each object
    // must be in the metabase and its alias unique.
    QList<QuerySyntax::TableRef> refs{select.from};
    for (const QuerySyntax::Join &j : select.joins)
        refs << j.table;
    for (const QuerySyntax::TableRef &ref : refs) {
        const ObjectHelper::ObjectInfo found = objectHelper->getObjectByFullName(ref.name);
        const MetaObject *meta = found.id ? objectHelper->metaObjectById(found.id) : nullptr;
        if (!meta)
            return unreadable(QStringLiteral("неизвестный объект метабазы «%1»").arg(ref.name));
        if (metas.contains(ref.alias))
            return unreadable(QStringLiteral("два объекта названы одним псевдонимом «%1»").arg(ref.alias));
        metas.insert(ref.alias, meta);
        const ObjectHelper::ObjectInfo info(meta->type, meta->id);
        const QString fullName = fullNameOf(info);
        result.objects << ReadObject{fullName, ref.alias, objectLabel(fullName, ref.alias, ownAlias(info)), meta->type,
                                     meta->id};
    }
    result.mainFullName = result.objects.first().fullName;
    result.mainAlias = result.objects.first().alias;
    result.mainLabel = result.objects.first().label;

    // The field a path of two parts names: an object of the text and one of its fields.
    auto fieldOf = [&metas](const Operand &o) -> const MetaField * {
        if (o.kind != Operand::Path || o.path.size() != 2)
            return nullptr;
        const MetaObject *meta = metas.value(o.path.first());
        return meta ? meta->field(o.path.at(1)) : nullptr;
    };
    // A field's own kind wins; otherwise the alias of the owner's child with the field's id, or
    // empty.
    auto kindOf = [](const MetaField &field, const MetaObject &owner) {
        if (!field.kind.isEmpty())
            return field.kind;
        for (const ObjectHelper::ObjectInfo &child : objectHelper->getObjectChilds(ObjectHelper::ObjectInfo(owner.type, owner.id)))
            if (child.id == field.id)
                return child.alias;
        return QString();
    };

    for (const QuerySyntax::SelectItem &item : select.items) {
        const QString path = item.path.path.join(QLatin1Char('.'));
        const MetaField *field = fieldOf(item.path);
        if (!field) {
            // An item that names no field of the text is not a row; it is reported in unshown
            // instead.
            result.unshown << (item.path.path.size() > 2 ? QStringLiteral("поле по ссылке «%1»").arg(path)
                                                         : QStringLiteral("неизвестное поле «%1»").arg(path));
            continue;
        }
        const MetaObject *owner = metas.value(item.path.path.first());
        QueryParser::QueryParsed::Field f;
        f.expression = path;
        f.objectAlias = item.path.path.first();
        f.fieldName = field->alias;
        // Without an alias the field's own alias names the column.
        f.fieldAlias = item.alias.isEmpty() ? field->alias : item.alias;
        f.title = QueryParser::ownColumnTitle(item.alias, field->alias, {f.objectAlias, owner->alias});
        f.fieldTypeAlias = kindOf(*field, *owner);
        f.fieldId = field->id;
        f.objectTypeAlias = owner->type;
        f.objectId = owner->id;
        // The text's own name of a column heads it, as its result shows it, unless the user
        // gave it a shown alias.
        if (!f.title.isEmpty() && !result.showAliases.contains(f.fieldAlias))
            result.showAliases.insert(f.fieldAlias, f.title);
        result.fields << f;
    }

    // Joins: one comparison of a field of the joined object with one of an object before it is
    // a row; the joined object's side comes first in a row, the comparison turned with it.
    QStringList declared{select.from.alias};
    // A join without ON is a cross join. One with ON becomes a row only when it is a single
    // comparison of two fields with a known operator, one side on the joined object and the other
    // on an object declared before it.
    for (const QuerySyntax::Join &j : select.joins) {
        const MetaObject *child = metas.value(j.table.alias);
        QueryParser::QueryParsed::Join join;
        join.joinType = j.kind + QStringLiteral(" JOIN");
        join.childAlias = j.table.alias;
        join.childFullName = fullNameOf(ObjectHelper::ObjectInfo(child->type, child->id));
        join.childTypeAlias = child->type;
        join.childId = child->id;
        if (!j.hasOn) {
            result.crossJoins << join;
            declared << j.table.alias;
            continue;
        }
        const Expr &on = j.on;
        bool shown = on.kind == Expr::Compare && fieldOf(on.left) && fieldOf(on.right)
                     && QueryParser::whereDelimeters().contains(on.op);
        if (shown) {
            // Both sides are two-part paths here, as fieldOf checked. Example: ON a.x < b.y
            // joining b gives child field y, compare >, parent a.x.
            const bool childLeft = on.left.path.first() == j.table.alias;
            const Operand &childSide = childLeft ? on.left : on.right;
            const Operand &parentSide = childLeft ? on.right : on.left;
            shown = childSide.path.first() == j.table.alias && parentSide.path.first() != j.table.alias
                    && declared.contains(parentSide.path.first());
            if (shown) {
                const MetaObject *parent = metas.value(parentSide.path.first());
                join.childField = childSide.path.at(1);
                join.compare = childLeft ? on.op : flippedCompare(on.op);
                join.parentAlias = parentSide.path.first();
                join.parentField = parentSide.path.at(1);
                join.parentTypeAlias = parent->type;
                join.parentId = parent->id;
                result.joins << join;
            }
        }
        // A join condition that is not a row is reported in unshown, and its object still counts
        // as declared for later joins.
        if (!shown)
            result.unshown << QStringLiteral("условие связи с «%1»: %2")
                                  .arg(j.table.alias, restoreMarks(QuerySyntax::exprText(on, false), reportMarks));
        declared << j.table.alias;
    }

    // Conditions: a field compared with a value is a row; any other condition is kept whole.
    if (select.hasWhere) {
        QList<const Expr *> terms;
        andTerms(select.where, terms);
        // Each AND term is tried as a row: a field of the text compared, matched, tested for NULL
        // or checked against a value list.
        for (const Expr *e : qAsConst(terms)) {
            const MetaField *field = nullptr;
            QueryParser::QueryParsed::Condition c;
            const bool simple = e->kind == Expr::Compare || e->kind == Expr::Like || e->kind == Expr::IsNull
                                || (e->kind == Expr::In && !e->select);
            if (simple)
                field = fieldOf(e->left);
            if (field) {
                // A field or an empty operand gives no value, so a field compared with a field is
                // kept whole; the mark's bind is shown as the mark again.
                auto valueText = [reportMarks](const Operand &o) {
                    if (o.kind == Operand::Path || o.kind == Operand::None)
                        return QString();
                    if (reportMarks && o.kind == Operand::Bind && o.text == markBind)
                        return reportObjectMark();
                    return QuerySyntax::operandText(o);
                };
                c.objectAlias = e->left.path.first();
                c.fieldAlias = field->alias;
                c.compare = QuerySyntax::compareText(*e);
                bool values = true;
                // Every list item must give a value, or the term is kept whole.
                if (e->kind == Expr::In) {
                    QStringList items;
                    for (const Operand &o : e->list) {
                        items << valueText(o);
                        values = values && !items.last().isEmpty();
                    }
                    // The list form the list editor writes.
                    c.value = QLatin1Char('(') + items.join(QStringLiteral(",\n")) + QLatin1Char(')');
                } else if (e->kind != Expr::IsNull) {
                    c.value = valueText(e->right);
                    values = !c.value.isEmpty();
                }
                // Rows pass the same operator and value checks build applies, so each row read can
                // be written again.
                if (values && QueryParser::whereDelimeters().contains(c.compare)
                    && isSafeValue(c.compare, c.value, reportMarks)) {
                    result.conditions << c;
                    continue;
                }
            }
            // Any other term is kept whole, with marks restored and repeats dropped; the outer
            // aliases it names are recorded so build can check they are still declared.
            const QString kept = restoreMarks(QuerySyntax::exprText(*e, true), reportMarks);
            if (!result.kept.conditions.contains(kept))
                result.kept.conditions << kept;
            exprAliases(*e, result.kept.aliases);
        }
    }

    // Order terms are never rows: each is kept whole and its first path part recorded as a named
    // alias.
    for (const QuerySyntax::OrderTerm &term : select.order) {
        QString kept = QuerySyntax::operandText(term.path);
        if (term.descending)
            kept += QStringLiteral(" DESC");
        if (!term.nulls.isEmpty())
            kept += QStringLiteral(" NULLS ") + term.nulls;
        result.kept.orderTerms << restoreMarks(kept, reportMarks);
        if (!term.path.path.isEmpty() && !result.kept.aliases.contains(term.path.path.first()))
            result.kept.aliases << term.path.path.first();
    }
    result.kept.distinct = select.distinct;
    return result;
}

bool sameMeaning(const QString &first, const QString &second, bool reportMarks)
{
    // Equal strings match without parsing; otherwise a text that does not parse makes the two
    // differ.
    if (first == second)
        return true;
    Select a;
    Select b;
    QuerySyntax::Reader readerA(protectMarks(first, reportMarks));
    QuerySyntax::Reader readerB(protectMarks(second, reportMarks));
    if (!readerA.readSelect(a) || !readerB.readSelect(b))
        return false;
    return canonSelect(a) == canonSelect(b);
}

Trees treesFromRead(const Read &read)
{
    Trees trees;
    // Each alias gets one object row, placed in selectedObjects too; an alias met again is
    // skipped.
    auto addObject = [&](const QString &alias) {
        for (const ObjectRow &row : trees.objectRows)
            if (row.objectAlias == alias)
                return;
        const ObjectRow row{alias, read.labelOf(alias)};
        trees.objectRows << row;
        trees.selectedObjects << row;
    };
    // The builder puts each cross join in front of the others: the last line read is the first
    // selected object.
    for (int i = read.crossJoins.size() - 1; i >= 0; --i)
        addObject(read.crossJoins.at(i).childAlias);
    // Then the main object and the joined objects, in text order. The cross joins went first in
    // reverse, so build's prepending gives them back in the order they were read.
    for (const ReadObject &object : read.objects)
        addObject(object.alias);
    // Each field gives a field row and an alias row; its shown alias defaults to the field alias.
    for (const QueryParser::QueryParsed::Field &field : read.fields) {
        trees.fields << FieldRow{field.objectAlias, read.labelOf(field.objectAlias), field.fieldAlias,
                                 field.expression};
        trees.aliases << AliasRow{field.fieldAlias, read.showAliases.value(field.fieldAlias, field.fieldAlias)};
    }
    // Joins and conditions name their objects by label; build turns the labels back into aliases
    // through findObjectAlias.
    for (const QueryParser::QueryParsed::Join &join : read.joins)
        trees.joins << JoinRow{join.joinType, read.labelOf(join.parentAlias), join.parentField,
                               join.compare, read.labelOf(join.childAlias), join.childField};
    for (const QueryParser::QueryParsed::Condition &condition : read.conditions)
        trees.conditions << ConditionRow{read.labelOf(condition.objectAlias), condition.fieldAlias,
                                         condition.compare, condition.value};
    // The main object is stored as its label, such as "X AS a"; build writes only the part before
    // " AS ".
    trees.mainTableName = read.mainLabel;
    trees.mainTableAlias = read.mainAlias;
    trees.kept = read.kept;
    trees.reportMarks = read.reportMarks;
    return trees;
}

} // namespace QueryText
