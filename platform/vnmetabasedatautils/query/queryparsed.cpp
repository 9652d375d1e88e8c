// The parsed form of a meta-query that the query tools edit, and the text written back from it.
#include "queryparser.h"

#include "fieldconstants.h"
#include "querysyntax.h"
#include "storednames.h"

#include <QDate>
#include <QDateTime>
#include <QHash>

using namespace QuerySyntax;

namespace {

// The value of a condition as its field holds it (the tools' editors show it).
QVariant fieldValue(const Operand &o, const QString &type)
{
    // Null, bound and absent operands hold no stored value, so the editor gets an invalid QVariant
    // and shows the condition's value as empty.
    if (o.kind == Operand::Null || o.kind == Operand::Bind || o.kind == Operand::None)
        return QVariant();
    const QString t = o.text;
    if (type == FieldConstants::fieldTypeDate) {
        // A date is tried in the dotted year.month.day form first, then in ISO form; a text that
        // fits neither yields the invalid QDate of the second parse.
        QDate d = QDate::fromString(t, QStringLiteral("yyyy.MM.dd"));
        return d.isValid() ? QVariant(d) : QVariant(QDate::fromString(t, Qt::ISODate));
    }
    // A timestamp is read only in the dotted form with seconds; any other text gives an invalid
    // QDateTime.
    if (type == FieldConstants::fieldTypeTimestamp)
        return QDateTime::fromString(t, QStringLiteral("yyyy.MM.dd hh:mm:ss"));
    // Only "TRUE" in any letter case or "1" reads as true; every other text, such as "yes" or "0",
    // reads as false.
    if (type == FieldConstants::fieldTypeBool)
        return t.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0 || t == QLatin1String("1");
    // Links, link combos and files hold record ids, so they are read as whole numbers; a text like
    // "12a" gives no value rather than 0.
    if (type == FieldConstants::fieldTypeInteger || type == FieldConstants::fieldTypeLink
        || type == FieldConstants::fieldTypeLinkcombo || type == FieldConstants::fieldTypeFile) {
        bool ok = false;
        const qlonglong v = t.toLongLong(&ok);
        return ok ? QVariant(v) : QVariant();
    }
    // Money is read the same way as a float; a text that is not a number gives no value.
    if (type == FieldConstants::fieldTypeFloat || type == FieldConstants::fieldTypeRub) {
        bool ok = false;
        const double v = t.toDouble(&ok);
        return ok ? QVariant(v) : QVariant();
    }
    // Every other field type keeps the operand's text unchanged.
    return t;
}

} // namespace

// Each failure returns at once with only the error and the parts filled so far; success is set
// only after every table, field, join and condition has resolved.
QueryParser::QueryParsed QueryParser::parseQuery(const QString &queryStr, const QMap<QString, QString> &showAliases) const
{
    QueryParsed parsed;
    parsed.showAliases = showAliases;
    ObjectHelper *h = helper();
    Select select;
    Reader reader(queryStr);
    // Without loaded metadata no alias can be resolved, so the parse stops before anything else,
    // even before the text is read.
    if (!h) {
        parsed.error = QStringLiteral("Метаданные не загружены");
        return parsed;
    }
    if (!reader.readSelect(select)) {
        parsed.error = reader.error();
        return parsed;
    }
    // Every table of FROM and the joins is resolved first, because select items, join conditions
    // and conditions all look fields up through these aliases; a repeated alias maps to the later
    // table here while objects still lists both.
    QHash<QString, const MetaObject *> objects;
    QList<TableRef> refs;
    refs << select.from;
    for (const Join &j : select.joins)
        refs << j.table;
    for (const TableRef &ref : refs) {
        const ObjectHelper::ObjectInfo info = h->getObjectByFullName(ref.name);
        const MetaObject *object = info.id ? h->metaObjectById(info.id) : nullptr;
        if (!object) {
            parsed.error = QStringLiteral("Неизвестный объект метабазы: %1").arg(ref.name);
            return parsed;
        }
        objects.insert(ref.alias, object);
        parsed.objects << QueryParsed::Object{ref.name, ref.alias};
    }
    parsed.text = queryStr;
    parsed.distinct = select.distinct;
    parsed.mainFullName = select.from.name;
    parsed.mainAlias = select.from.alias;
    // The WHERE span is recorded only when a WHERE exists; withConditions rewrites the text inside
    // this span.
    if (select.hasWhere) {
        parsed.whereStart = select.whereStart;
        parsed.whereEnd = select.whereEnd;
    }

    // The object and field a two-part path names; null when it names none.
    auto fieldOf = [&](const Operand &o, const MetaObject **object) -> const MetaField * {
        // Only an alias.field path names a field; a one-part or three-part path, a literal or a
        // bound value gives null.
        if (o.kind != Operand::Path || o.path.size() != 2)
            return nullptr;
        const MetaObject *obj = objects.value(o.path.first());
        if (object)
            *object = obj;
        return obj ? obj->field(o.path.at(1)) : nullptr;
    };

    for (const SelectItem &item : select.items) {
        const MetaObject *object = nullptr;
        const MetaField *field = fieldOf(item.path, &object);
        // A select item that is not a known field of a known alias fails the whole parse, since
        // the tools can only edit field columns.
        if (!field) {
            parsed.error = QStringLiteral("Неизвестное поле запроса: %1").arg(item.path.path.join(QLatin1Char('.')));
            return parsed;
        }
        QueryParsed::Field f;
        f.expression = item.path.path.join(QLatin1Char('.'));
        f.objectAlias = item.path.path.first();
        f.fieldName = field->alias;
        // Without an AS the column is named by the field's own alias.
        f.fieldAlias = item.alias.isEmpty() ? field->alias : item.alias;
        f.title = ownColumnTitle(item.alias, field->alias, {f.objectAlias, object->alias});
        f.fieldTypeAlias = field->type;
        f.fieldId = field->id;
        f.objectTypeAlias = object->type;
        f.objectId = object->id;
        parsed.fields << f;
    }

    for (const Join &j : select.joins) {
        QueryParsed::Join pj;
        // The join kind text gets " JOIN" appended, so "LEFT" is stored as "LEFT JOIN", the form
        // makeQueryStr writes back.
        pj.joinType = j.kind + QStringLiteral(" JOIN");
        pj.childAlias = j.table.alias;
        pj.childFullName = j.table.name;
        const MetaObject *child = objects.value(j.table.alias);
        // The child cannot be null here: every joined table was resolved in the loop above or the
        // parse already returned.
        pj.childTypeAlias = child->type;
        pj.childId = child->id;
        if (j.hasOn) {
            const Expr &on = j.on;
            // Only a comparison of two alias.field paths can be split into a child field, an
            // operator and a parent field.
            const bool twoFields = on.kind == Expr::Compare && on.left.kind == Operand::Path
                && on.right.kind == Operand::Path && on.left.path.size() == 2 && on.right.path.size() == 2;
            const bool childLeft = twoFields && on.left.path.first() == j.table.alias;
            const bool childRight = twoFields && on.right.path.first() == j.table.alias;
            // Exactly one side must belong to the joined alias; a comparison where both or neither
            // do is kept as free text in the else branch.
            if (childLeft != childRight) {
                // The joined object's field first: a comparison written the other way is turned.
                const Operand &childSide = childLeft ? on.left : on.right;
                const Operand &parentSide = childLeft ? on.right : on.left;
                const MetaObject *parent = nullptr;
                if (!fieldOf(childSide, nullptr) || !fieldOf(parentSide, &parent)) {
                    parsed.error = QStringLiteral("Неизвестное поле в условии соединения с %1").arg(j.table.alias);
                    return parsed;
                }
                // Turning "p.Код < c.Владелец" for child c gives child field Владелец, operator
                // ">" and parent p.Код; "=" and "<>" are absent from the map and stay as written.
                static const QHash<QString, QString> turned{{QStringLiteral("<"), QStringLiteral(">")},
                                                            {QStringLiteral(">"), QStringLiteral("<")},
                                                            {QStringLiteral("<="), QStringLiteral(">=")},
                                                            {QStringLiteral(">="), QStringLiteral("<=")}};
                pj.childField = childSide.path.at(1);
                pj.compare = childLeft ? on.op : turned.value(on.op, on.op);
                pj.parentAlias = parentSide.path.first();
                pj.parentField = parentSide.path.at(1);
                pj.parentTypeAlias = parent->type;
                pj.parentId = parent->id;
            } else {
                // Any other ON clause is copied from the source text by its offsets and written
                // back verbatim.
                pj.condition = queryStr.mid(on.start, on.end - on.start);
            }
        }
        parsed.joins << pj;
    }

    if (select.hasWhere) {
        // A top-level AND is split into its operands, each an editable condition; any other WHERE,
        // including an OR containing ANDs, stays one condition.
        std::vector<const Expr *> terms;
        if (select.where.kind == Expr::And)
            for (const Expr &c : select.where.children)
                terms.push_back(&c);
        else
            terms.push_back(&select.where);
        for (const Expr *e : terms) {
            QueryParsed::Condition c;
            const MetaObject *object = nullptr;
            const MetaField *field = nullptr;
            // A list from a sub-query is kept whole too.
            const bool simple = e->kind == Expr::Compare || e->kind == Expr::IsNull
                || (e->kind == Expr::In && !e->select) || e->kind == Expr::Like;
            if (simple)
                field = fieldOf(e->left, &object);
            // A left side that is an alias.field path naming no field is an error, whereas a left
            // side of another form just makes the condition compound.
            if (simple && e->left.kind == Operand::Path && e->left.path.size() == 2 && !field) {
                parsed.error = QStringLiteral("Неизвестное поле условия: %1").arg(e->left.path.join(QLatin1Char('.')));
                return parsed;
            }
            // The source text of the term is kept so that withConditions can reuse it while the
            // value is unchanged.
            c.written = queryStr.mid(e->start, e->end - e->start);
            if (!field) {
                // A compound condition is kept whole: the tools show and write it back as it is.
                c.value = exprText(*e, true);
                c.writtenValue = c.value;
                parsed.conditions << c;
                continue;
            }
            c.objectAlias = e->left.path.first();
            c.fieldAlias = field->alias;
            c.compare = compareText(*e);
            if (e->kind == Expr::In) {
                QStringList items;
                for (const Operand &o : e->list)
                    items << operandText(o);
                // The list form the query tools' list editor writes, so that a list read back
                // and stored again keeps its text.
                c.value = QLatin1Char('(') + items.join(QStringLiteral(",\n")) + QLatin1Char(')');
            } else if (e->kind != Expr::IsNull) {
                // IS NULL has no right operand, so its value stays empty and the written term ends
                // with the compare text.
                c.value = operandText(e->right);
            }
            // At parse time both values match; an editor changes value only, and withConditions
            // detects the edit by the difference.
            c.writtenValue = c.value;
            FieldInfo info(field->alias, QVariant(), field->alias, field->caption);
            info.objectAlias = object->alias;
            info.objectTypeAlias = object->type;
            info.tableName = object->storedName;
            info.columnName = field->storedName;
            info.type = FieldType(field->type);
            info.id = field->id;
            info.linkObjectAlias = field->linkTarget;
            info.displayFieldAlias = field->displayField;
            info.listValues = field->values;
            // Only comparisons and LIKE give the editor a typed value; IN and IS NULL conditions
            // leave it invalid.
            if (e->kind == Expr::Compare || e->kind == Expr::Like)
                info.value = fieldValue(e->right, field->type);
            c.fieldInfo = info;
            parsed.conditions << c;
        }
    }
    for (const OrderTerm &term : select.order) {
        // Order terms are rebuilt from the parsed paths, so "t.Имя DESC NULLS LAST" keeps its
        // direction and nulls placement.
        QString text = operandText(term.path);
        if (term.descending)
            text += QStringLiteral(" DESC");
        if (!term.nulls.isEmpty())
            text += QStringLiteral(" NULLS ") + term.nulls;
        parsed.orderTerms << text;
    }
    // The text is translated to SQL only for display; a translation error does not fail the parse,
    // it is kept in sqlError while success stays true.
    const Translation t = translate(queryStr, {}, SelfContained);
    parsed.sql = t.sql;
    parsed.sqlError = t.error;
    parsed.success = true;
    return parsed;
}

// The whole text is rebuilt from the parts, so the original layout and any comments are lost;
// conditions are joined only by AND.
QString QueryParser::makeQueryStr(const QueryParsed &parsed) const
{
    QStringList items;
    for (const QueryParsed::Field &f : parsed.fields)
        items << QStringLiteral("%1 AS %2").arg(f.expression, f.fieldAlias);
    QString text = QStringLiteral("SELECT%1\n %2\nFROM\n %3 AS %4")
                       .arg(parsed.distinct ? QStringLiteral(" DISTINCT") : QString(), items.join(QStringLiteral(",\n ")),
                            parsed.mainFullName, parsed.mainAlias);
    for (const QueryParsed::Join &j : parsed.joins) {
        // A free ON text is written as is; a cross join or a join with neither child field nor
        // condition gets no ON; otherwise it is built from fields, e.g. "LEFT JOIN Орг AS o ON
        // o.Код = d.Орг".
        if (j.joinType != QLatin1String("CROSS JOIN") && j.childField.isEmpty() && !j.condition.isEmpty())
            text += QStringLiteral("\n%1 %2 AS %3 ON %4").arg(j.joinType, j.childFullName, j.childAlias, j.condition);
        else if (j.joinType == QLatin1String("CROSS JOIN") || j.childField.isEmpty())
            text += QStringLiteral("\n%1 %2 AS %3").arg(j.joinType, j.childFullName, j.childAlias);
        else
            text += QStringLiteral("\n%1 %2 AS %3 ON %3.%4 %5 %6.%7")
                        .arg(j.joinType, j.childFullName, j.childAlias, j.childField, j.compare, j.parentAlias,
                             j.parentField);
    }
    // A condition switched off is left out of the text.
    QStringList conditions;
    for (const QueryParsed::Condition &c : parsed.conditions) {
        if (!c.use)
            continue;
        // A compound condition has no object alias and is written as its whole value text.
        if (c.objectAlias.isEmpty()) {
            conditions << c.value;
            continue;
        }
        QString line = QStringLiteral("%1.%2 %3").arg(c.objectAlias, c.fieldAlias, c.compare);
        if (!c.value.isEmpty())
            line += QLatin1Char(' ') + c.value;
        conditions << line;
    }
    if (!conditions.isEmpty())
        text += QStringLiteral("\nWHERE\n ") + conditions.join(QStringLiteral("\n AND "));
    if (!parsed.orderTerms.isEmpty())
        text += QStringLiteral("\nORDER BY ") + parsed.orderTerms.join(QStringLiteral(", "));
    return text + QLatin1Char(';');
}

// Unlike makeQueryStr, only the WHERE span is replaced, so the rest of the text keeps its layout,
// joins and order terms exactly as typed.
QString QueryParser::withConditions(const QueryParsed &parsed) const
{
    // When the recorded span does not fit the text, the text comes back unchanged and no condition
    // edit applies.
    if (parsed.whereStart < 0 || parsed.whereEnd < parsed.whereStart || parsed.whereEnd > parsed.text.size())
        return parsed.text;
    QStringList terms;
    for (const QueryParsed::Condition &c : parsed.conditions) {
        if (!c.use)
            continue;
        // A compound or unedited condition keeps its source text; the value is used only when
        // nothing was written.
        if (c.objectAlias.isEmpty() || (c.value == c.writtenValue && !c.written.isEmpty())) {
            terms << (c.written.isEmpty() ? c.value : c.written);
            continue;
        }
        QString term = QStringLiteral("%1.%2 %3").arg(c.objectAlias, c.fieldAlias, c.compare);
        if (!c.value.isEmpty())
            term += QLatin1Char(' ') + c.value;
        terms << term;
    }
    // The span is dropped and a new "WHERE " written in its place, so the span must cover the old
    // keyword too.
    QString head = parsed.text.left(parsed.whereStart);
    const QString rest = parsed.text.mid(parsed.whereEnd);
    if (!terms.isEmpty())
        return head + QStringLiteral("WHERE ") + terms.join(QStringLiteral(" AND ")) + rest;
    // No selection left: the text goes on where the selection ended.
    while (!head.isEmpty() && head.back().isSpace())
        head.chop(1);
    // A space is added only when the rest starts with neither whitespace nor ';', so "t" and
    // "ORDER BY" join as "t ORDER BY".
    if (!rest.isEmpty() && !rest.front().isSpace() && rest.front() != QLatin1Char(';'))
        head += QLatin1Char(' ');
    return head + rest;
}
