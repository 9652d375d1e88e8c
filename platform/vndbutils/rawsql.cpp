#include "rawsql.h"

#include <QRegularExpression>

#include <pg_query/pg_query.pb-c.h>
#include <sqlite3.h>

#include <cstring>

#include <libintl.h>
#include <libpq-fe.h>

#include "connectionstate.h"
#include "pgparsetree.h"
#include "sqlitereadguard.h"

namespace {

using Dialect = RawSql::Dialect;

struct Token {
    enum Kind { Word, QuotedName, Text, Number, Parameter, Symbol };
    Kind kind = Symbol;
    int start = 0;
    int end = 0;
};

bool isLatinLetter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Both databases take every character beyond ASCII as a letter of a name.
bool startsName(QChar c)
{
    return isLatinLetter(c) || c == QLatin1Char('_') || c.unicode() >= 0x80;
}

bool continuesName(QChar c)
{
    return startsName(c) || isDigit(c) || c == QLatin1Char('$');
}

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r')
        || c == QLatin1Char('\f') || c == QLatin1Char('\v');
}

// Splits a text into tokens as the database's own scanner does; blanks and comments make none.
class Scanner
{
public:
    Scanner(const QString &text, Dialect dialect) : s(text), n(text.size()), postgres(dialect == Dialect::PostgreSql) {}

    // False when the text leaves a text, name, comment or dollar quote open, or holds a token the
    // database refuses in a way that could hide a separator.
    bool run(QList<Token> *tokens)
    {
        int i = 0;
        while (i < n) {
            const QChar c = s.at(i);
            if (isBlank(c)) {
                ++i;
            } else if (c == QLatin1Char('-') && at(i + 1) == QLatin1Char('-')) {
                // PostgreSQL ends the comment at either line break, SQLite at a line feed only.
                while (i < n && s.at(i) != QLatin1Char('\n') && !(postgres && s.at(i) == QLatin1Char('\r')))
                    ++i;
            } else if (c == QLatin1Char('/') && at(i + 1) == QLatin1Char('*')) {
                if (!skipBlockComment(&i))
                    return false;
            } else {
                Token t;
                t.start = i;
                if (!scanToken(&i, &t))
                    return false;
                t.end = i;
                tokens->append(t);
            }
        }
        return true;
    }

private:
    QChar at(int i) const { return i < n ? s.at(i) : QChar(); }

    // PostgreSQL's comments nest and must end; SQLite's end at the first "*/" or with the text.
    bool skipBlockComment(int *i)
    {
        int depth = 1;
        int k = *i + 2;
        while (k < n && depth > 0) {
            if (s.at(k) == QLatin1Char('*') && at(k + 1) == QLatin1Char('/')) {
                --depth;
                k += 2;
            } else if (postgres && s.at(k) == QLatin1Char('/') && at(k + 1) == QLatin1Char('*')) {
                ++depth;
                k += 2;
            } else {
                ++k;
            }
        }
        *i = k;
        return depth == 0 || !postgres;
    }

    // From the opening quote at *i: the quoted run with the quote doubled inside, and with
    // backslash escapes when asked (PostgreSQL's E'').
    bool skipQuoted(int *i, QChar quote, bool backslashEscapes)
    {
        int k = *i + 1;
        while (k < n) {
            const QChar c = s.at(k);
            if (backslashEscapes && c == QLatin1Char('\\')) {
                k += 2;
            } else if (c == quote) {
                if (at(k + 1) != quote) {
                    *i = k + 1;
                    return true;
                }
                k += 2;
            } else {
                ++k;
            }
        }
        return false;
    }

    bool scanToken(int *i, Token *t)
    {
        const QChar c = s.at(*i);
        const QChar next = at(*i + 1);
        if (c == QLatin1Char('\'')) {
            t->kind = Token::Text;
            return skipQuoted(i, c, false);
        }
        if (c == QLatin1Char('"') || (!postgres && c == QLatin1Char('`'))) {
            t->kind = Token::QuotedName;
            return skipQuoted(i, c, false);
        }
        if (!postgres && c == QLatin1Char('[')) {
            t->kind = Token::QuotedName;
            const int close = s.indexOf(QLatin1Char(']'), *i + 1);
            if (close < 0)
                return false;
            *i = close + 1;
            return true;
        }
        if (postgres) {
            if ((c == QLatin1Char('e') || c == QLatin1Char('E')) && next == QLatin1Char('\'')) {
                t->kind = Token::Text;
                ++*i;
                return skipQuoted(i, next, true);
            }
            if ((c == QLatin1Char('u') || c == QLatin1Char('U')) && next == QLatin1Char('&')
                && (at(*i + 2) == QLatin1Char('\'') || at(*i + 2) == QLatin1Char('"'))) {
                const QChar quote = at(*i + 2);
                t->kind = quote == QLatin1Char('"') ? Token::QuotedName : Token::Text;
                *i += 2;
                return skipQuoted(i, quote, false);
            }
            if (QStringLiteral("bBxXnN").contains(c) && next == QLatin1Char('\'')) {
                t->kind = Token::Text;
                ++*i;
                return skipQuoted(i, next, false);
            }
            if (c == QLatin1Char('$'))
                return scanDollar(i, t);
        } else {
            if ((c == QLatin1Char('x') || c == QLatin1Char('X')) && next == QLatin1Char('\'')) {
                t->kind = Token::Text;
                ++*i;
                return skipQuoted(i, next, false);
            }
            if (c == QLatin1Char('$') || c == QLatin1Char('@') || c == QLatin1Char(':') || c == QLatin1Char('#'))
                return scanSqliteVariable(i, t);
            if (c == QLatin1Char('?')) {
                t->kind = Token::Parameter;
                for (++*i; *i < n && isDigit(s.at(*i)); ++*i) {}
                return true;
            }
        }
        if (isDigit(c) || (c == QLatin1Char('.') && isDigit(next))) {
            t->kind = Token::Number;
            scanNumber(i);
            return true;
        }
        if (startsName(c)) {
            t->kind = Token::Word;
            for (++*i; *i < n && continuesName(s.at(*i)); ++*i) {}
            return true;
        }
        t->kind = Token::Symbol;
        ++*i;
        return true;
    }

    // Digits, a fraction, an exponent when digits follow its sign; a letter after it begins the
    // next token (PostgreSQL reads "1e'x'" as 1 and an E'' text).
    void scanNumber(int *i)
    {
        int k = *i;
        while (k < n && isDigit(s.at(k)))
            ++k;
        if (at(k) == QLatin1Char('.')) {
            ++k;
            while (k < n && isDigit(s.at(k)))
                ++k;
        }
        if (at(k) == QLatin1Char('e') || at(k) == QLatin1Char('E')) {
            int e = k + 1;
            if (at(e) == QLatin1Char('+') || at(e) == QLatin1Char('-'))
                ++e;
            if (isDigit(at(e))) {
                k = e;
                while (k < n && isDigit(s.at(k)))
                    ++k;
            }
        }
        *i = k;
    }

    // PostgreSQL at a "$": a parameter "$1", a dollar quote "$tag$ … $tag$" (the tag a name
    // without "$" that does not begin with a digit, or none), else the character alone.
    bool scanDollar(int *i, Token *t)
    {
        int k = *i + 1;
        if (isDigit(at(k))) {
            t->kind = Token::Parameter;
            while (k < n && isDigit(s.at(k)))
                ++k;
            *i = k;
            return true;
        }
        if (startsName(at(k)))
            while (k < n && (startsName(s.at(k)) || isDigit(s.at(k))))
                ++k;
        if (at(k) != QLatin1Char('$')) {
            t->kind = Token::Symbol;
            ++*i;
            return true;
        }
        const QString tag = s.mid(*i, k + 1 - *i);
        const int close = s.indexOf(tag, k + 1);
        if (close < 0)
            return false;
        t->kind = Token::Text;
        *i = close + tag.size();
        return true;
    }

    // SQLite's named variables ":name", "@name", "$name", "#name", with the Tcl forms "$a::b" and
    // "$a(…)": the parentheses run to ")" or a blank, whatever lies between (a ";" or a quote
    // included), and a variable whose parentheses do not close is refused.
    bool scanSqliteVariable(int *i, Token *t)
    {
        t->kind = Token::Parameter;
        int k = *i + 1;
        int letters = 0;
        while (k < n) {
            const QChar c = s.at(k);
            if (continuesName(c)) {
                ++letters;
                ++k;
            } else if (c == QLatin1Char('(') && letters > 0) {
                do {
                    ++k;
                } while (k < n && !isBlank(s.at(k)) && s.at(k) != QLatin1Char(')'));
                if (at(k) != QLatin1Char(')'))
                    return false;
                ++k;
                break;
            } else if (c == QLatin1Char(':') && at(k + 1) == QLatin1Char(':')) {
                k += 2;
            } else {
                break;
            }
        }
        if (letters == 0)
            t->kind = Token::Symbol;
        *i = letters == 0 ? *i + 1 : k;
        return true;
    }

    const QString &s;
    const int n;
    const bool postgres;
};


bool isSymbol(const QString &sql, const Token &t, QChar c)
{
    return t.kind == Token::Symbol && sql.at(t.start) == c;
}

// PostgreSQL's functions a raw read may call, as the server resolves their names: those that
// compute a value from their arguments (aggregates; text, number, date and time, array and JSON
// functions; casts written as calls; conditional and window functions; those the grammar calls
// for its own syntax: EXTRACT, POSITION, SUBSTRING, OVERLAY, TRIM, AT TIME ZONE, LIKE … ESCAPE,
// SIMILAR TO, OVERLAPS, NORMALIZE) and a few that read the session's own state. Whatever is not
// here is refused: functions that act on other sessions, settings, locks, files, large objects
// or other databases, and those that run SQL given as a text (ts_rewrite, ts_stat, query_to_xml)
// or read tables past the statement's plan (table_to_xml).
const char *const postgresAllowed[] = {
    // aggregates
    "count", "sum", "avg", "min", "max", "string_agg", "array_agg", "bool_and", "bool_or", "every", "bit_and",
    "bit_or", "json_agg", "jsonb_agg", "json_object_agg", "jsonb_object_agg", "stddev", "stddev_pop",
    "stddev_samp", "variance", "var_pop", "var_samp", "corr", "covar_pop", "covar_samp", "mode",
    "percentile_cont", "percentile_disc",
    // window
    "row_number", "rank", "dense_rank", "percent_rank", "cume_dist", "ntile", "lag", "lead", "first_value",
    "last_value", "nth_value",
    // conditional
    "num_nulls", "num_nonnulls",
    // text
    "length", "char_length", "character_length", "octet_length", "bit_length", "lower", "upper", "initcap", "btrim",
    "ltrim", "rtrim", "lpad", "rpad", "substr", "substring", "position", "overlay", "left", "right", "strpos",
    "replace", "translate", "concat", "concat_ws", "format", "repeat", "reverse", "split_part", "starts_with", "chr",
    "ascii", "md5", "to_hex", "quote_literal", "quote_ident", "quote_nullable", "regexp_replace", "regexp_match",
    "regexp_matches", "regexp_split_to_array", "regexp_split_to_table", "regexp_like", "regexp_count",
    "regexp_instr", "regexp_substr", "string_to_array", "array_to_string", "encode", "decode", "convert_from",
    "convert_to", "to_ascii", "unistr", "normalize", "is_normalized", "like_escape", "similar_to_escape",
    "similar_escape",
    // number
    "abs", "ceil", "ceiling", "floor", "round", "trunc", "sign", "mod", "div", "power", "pow", "sqrt", "cbrt", "exp",
    "ln", "log", "log10", "pi", "degrees", "radians", "random", "width_bucket", "scale", "gcd", "lcm", "factorial",
    "sin", "cos", "tan", "asin", "acos", "atan", "atan2",
    // formatting
    "to_char", "to_number", "to_date", "to_timestamp",
    // date and time
    "now", "clock_timestamp", "statement_timestamp", "transaction_timestamp", "date_part", "extract", "date_trunc",
    "date_bin", "age", "make_date", "make_time", "make_timestamp", "make_timestamptz", "make_interval",
    "justify_days", "justify_hours", "justify_interval", "isfinite", "timezone", "overlaps",
    // casts written as calls
    "text", "int2", "int4", "int8", "float4", "float8", "date", "timestamptz", "bool", "bpchar",
    // arrays and sets of values
    "array_length", "array_upper", "array_lower", "array_ndims", "cardinality", "unnest", "array_position",
    "array_positions", "array_append", "array_prepend", "array_cat", "array_remove", "array_replace",
    "generate_series", "generate_subscripts",
    // JSON
    "to_json", "to_jsonb", "row_to_json", "array_to_json", "json_build_object", "jsonb_build_object",
    "json_build_array", "jsonb_build_array", "json_extract_path", "json_extract_path_text", "jsonb_extract_path",
    "jsonb_extract_path_text", "json_array_length", "jsonb_array_length", "json_typeof", "jsonb_typeof",
    "jsonb_pretty", "json_strip_nulls", "jsonb_strip_nulls",
    // the session's own state
    "current_setting", "current_database", "current_schema", "pg_typeof"};

// The types of PostgreSQL's own schema a raw read may cast to: those of plain values, whose input
// and output only compute. The reg* types, whose values name catalogue objects (and whose input
// looks them up), and every other schema's types are not among them.
const char *const postgresAllowedTypes[] = {
    "bool", "int2", "int4", "int8", "float4", "float8", "numeric", "money", "text", "varchar", "bpchar", "char", "name",
    "bytea", "date", "time", "timetz", "timestamp", "timestamptz", "interval", "uuid", "json", "jsonb", "xml", "bit",
    "varbit", "inet", "cidr", "macaddr", "macaddr8"};

// The sampling methods of TABLESAMPLE that PostgreSQL itself has.
const char *const postgresSampleMethods[] = {"bernoulli", "system"};

template <int N>
bool listed(const QString &word, const char *const (&list)[N])
{
    for (const char *entry : list)
        if (word == QLatin1String(entry))
            return true;
    return false;
}

const QString postgresSchema = QStringLiteral("pg_catalog");

// What the tree refuses, where it stands (the byte offset into the text; -1 where the tree
// gives none, which comes first).
struct Refusal {
    RawSql::Verdict verdict = RawSql::Verdict::NotARead;
    QString name;
    int location = -1;
};

using Message = PgParseTree::Message;

// The number of a field of libpg_query's message type, by its name (read once).
#define FIELD(type, name) \
    ([] { \
        static const uint32_t id = PgParseTree::field(pg_query__##type##__descriptor, #name); \
        return id; \
    }())
#define IS(message, type) (message).is(pg_query__##type##__descriptor)

// Whether a message type is a statement's (its name ends with "Stmt").
bool isStatement(const ProtobufCMessageDescriptor &type)
{
    const size_t length = std::strlen(type.short_name);
    return length >= 4 && std::memcmp(type.short_name + length - 4, "Stmt", 4) == 0;
}

// A message's field by its name in libpg_query's protocol: a message (invalid when it has none).
Message fieldNamed(const Message &m, const char *name)
{
    const ProtobufCFieldDescriptor *f = m.isValid() ? protobuf_c_message_descriptor_get_field_by_name(m.type(), name) : nullptr;
    return f ? m.message(f->id) : Message();
}

// Where a node stands in the text (a byte offset; -1 where the tree gives none).
int locationOf(const Message &m)
{
    const ProtobufCFieldDescriptor *f = m.isValid() ? protobuf_c_message_descriptor_get_field_by_name(m.type(), "location") : nullptr;
    return f ? int(m.number(f->id)) : -1;
}

// The names of a list of String nodes.
QStringList stringList(const Message &m, uint32_t field)
{
    QStringList names;
    m.forEach(field, [&names](const Message &item) {
        const Message node = item.node();
        if (IS(node, string))
            names << node.string(FIELD(string, sval));
    });
    return names;
}

// A name in PostgreSQL's own schema or unqualified: the name; *shown: how a refusal names it.
bool ownOrUnqualified(const QStringList &parts, QString *name, QString *shown)
{
    *shown = parts.join(QLatin1Char('.'));
    if (parts.size() == 1 || (parts.size() == 2 && parts.first() == postgresSchema)) {
        *name = parts.last();
        if (parts.size() == 2)
            *shown = *name;
        return true;
    }
    return false;
}

// PostgreSQL's system columns, which every table has besides its own.
const QSet<QString> &systemColumns()
{
    static const QSet<QString> columns{QStringLiteral("ctid"), QStringLiteral("xmin"), QStringLiteral("xmax"),
                                       QStringLiteral("cmin"), QStringLiteral("cmax"), QStringLiteral("tableoid")};
    return columns;
}

// The columns of a result as PostgreSQL names them, as far as known here.
struct Columns {
    QStringList names;
    bool known = true;
    void add(const Columns &other)
    {
        names += other.names;
        known = known && other.known;
    }
};

// A relation of a FROM clause, as the names of a statement find it.
struct Item {
    enum Kind { Table, Query, Function, Join };
    Kind kind = Query;
    // How the statement names it: its alias, else its own name (none for a join without one).
    QString refname;
    // A table without an alias: the schema it is named in, or is found in on the read's path.
    QString schema;
    bool aliased = false;
    const RawSql::Tables::Table *table = nullptr;
    Columns columns;
    // A table's columns as its alias renames them: which columns they stand for is not known
    // here, so each may stand for a secret one.
    QStringList renamed;
    // A relation the read may not name: whatever is named of it is not decided here.
    bool refused = false;
    // A join's two sides (indices among the level's items) and the columns USING names.
    QList<int> sides;
};

// The WITH queries a part of a statement sees, with their columns.
struct Cte {
    QString name;
    Columns columns;
};

// One SELECT of a statement: its relations and WITH queries, within those around it (whose
// names its sub-queries see too).
struct Level {
    const Level *outer = nullptr;
    QList<Item> items;
    QList<Cte> ctes;
};

// Walks the parse tree of one PostgreSQL statement and notes everything a raw read may not do.
// Every node is walked, whatever clause holds it, so a call, a relation, a cast or an operator
// counts wherever the grammar puts it. The names of columns are found as PostgreSQL finds them
// (in doubt, so that a secret column counts as read) to decide which are calls in attribute
// notation and which secret columns the statement reads.
class TreeCheck
{
public:
    // A tree deeper than this (in nodes) is not read.
    static constexpr int maxDepth = 1000;

    explicit TreeCheck(const RawSql::Tables &tables) : tables(tables) {}

    QList<Refusal> refusals;
    bool tooDeep = false;

    Columns select(const Message &stmt, const Level *outer)
    {
        // The sides of a set operation are SELECTs within SELECTs, no node between them.
        const Deeper deeper(this);
        if (tooDeep)
            return Columns{{}, false};
        Level level;
        level.outer = outer;
        const Message into = stmt.message(FIELD(select_stmt, into_clause));
        if (into.isValid())
            refuse(RawSql::Verdict::DeniedClause, QStringLiteral("SELECT … INTO"), locationOf(into.message(FIELD(into_clause, rel))));
        const Message with = stmt.message(FIELD(select_stmt, with_clause));
        if (with.isValid())
            declare(with, &level);
        // The two sides of UNION, INTERSECT and EXCEPT are SELECTs of their own; the first names
        // the columns.
        if (stmt.number(FIELD(select_stmt, op)) > PG_QUERY__SET_OPERATION__SETOP_NONE) {
            const Columns columns = select(stmt.message(FIELD(select_stmt, larg)), &level);
            select(stmt.message(FIELD(select_stmt, rarg)), &level);
            visitFields(stmt, &level);
            return columns;
        }
        stmt.forEach(FIELD(select_stmt, from_clause), [&](const Message &item) { fromItem(item.node(), &level); });
        visitFields(stmt, &level);
        return outputs(stmt, level);
    }

private:
    const RawSql::Tables &tables;
    int depth = 0;

    // One level further into the tree while it lives.
    struct Deeper {
        explicit Deeper(TreeCheck *check) : check(check)
        {
            if (++check->depth > maxDepth)
                check->tooDeep = true;
        }
        ~Deeper() { --check->depth; }
        TreeCheck *check;
    };

    void refuse(RawSql::Verdict verdict, const QString &name, int location)
    {
        refusals.append({verdict, name, location});
    }

    // The fields of a SELECT but those select() reads itself.
    void visitFields(const Message &stmt, const Level *level)
    {
        static const QSet<uint32_t> own{FIELD(select_stmt, into_clause), FIELD(select_stmt, with_clause),
                                        FIELD(select_stmt, from_clause), FIELD(select_stmt, larg), FIELD(select_stmt, rarg)};
        stmt.forEachField([&](uint32_t field, const Message &m) {
            if (!own.contains(field))
                visit(m, level);
        });
    }

    // The WITH queries of a SELECT: each sees those before it, or with RECURSIVE all of the
    // list; the rest of the statement sees them all.
    void declare(const Message &with, Level *level)
    {
        const bool recursive = with.number(FIELD(with_clause, recursive)) != 0;
        QList<Message> queries;
        with.forEach(FIELD(with_clause, ctes), [&](const Message &item) { queries << item.node(); });
        const auto named = [](const Message &cte) {
            Columns columns;
            columns.names = stringList(cte, FIELD(common_table_expr, aliascolnames));
            columns.known = !columns.names.isEmpty();
            return Cte{cte.string(FIELD(common_table_expr, ctename)), columns};
        };
        if (recursive)
            for (const Message &cte : qAsConst(queries))
                level->ctes << named(cte);
        for (int i = 0; i < queries.size(); ++i) {
            const Message &cte = queries.at(i);
            Level seen;
            seen.outer = level->outer;
            seen.ctes = recursive ? level->ctes : level->ctes.mid(0, i);
            Cte declared = named(cte);
            const Message query = cte.message(FIELD(common_table_expr, ctequery)).node();
            Columns columns;
            if (IS(query, select_stmt))
                columns = select(query, &seen);
            else
                visit(query, &seen);
            cte.forEachField([&](uint32_t field, const Message &m) {
                if (field != FIELD(common_table_expr, ctequery))
                    visit(m, &seen);
            });
            if (declared.columns.names.isEmpty())
                declared.columns = columns;
            if (recursive)
                level->ctes[i] = declared;
            else
                level->ctes << declared;
        }
    }

    // Reads a relation of a FROM clause into the level; its index there, -1 when it makes none.
    int fromItem(const Message &node, Level *level)
    {
        Item item;
        if (IS(node, range_var)) {
            item = relation(node, level);
        } else if (IS(node, range_table_sample)) {
            QString name, shown;
            if (!ownOrUnqualified(stringList(node, FIELD(range_table_sample, method)), &name, &shown)
                || !listed(name, postgresSampleMethods))
                refuse(RawSql::Verdict::DeniedCall, shown, locationOf(node));
            const int sampled = fromItem(node.message(FIELD(range_table_sample, relation)).node(), level);
            node.forEachField([&](uint32_t field, const Message &m) {
                if (field != FIELD(range_table_sample, relation) && field != FIELD(range_table_sample, method))
                    visit(m, level);
            });
            return sampled;
        } else if (IS(node, range_subselect)) {
            // It sees the relations before it (all it may see with LATERAL, and more without).
            item.columns = select(node.message(FIELD(range_subselect, subquery)).node(), level);
            alias(node.message(FIELD(range_subselect, alias)), &item);
        } else if (IS(node, range_function)) {
            item.kind = Item::Function;
            functions(node, level, &item);
            alias(node.message(FIELD(range_function, alias)), &item);
        } else if (IS(node, join_expr)) {
            return join(node, level);
        } else {
            visit(node, level);
            item.columns.known = false;
            alias(fieldNamed(node, "alias"), &item);
        }
        level->items << item;
        return level->items.size() - 1;
    }

    void alias(const Message &alias, Item *item)
    {
        if (!alias.isValid())
            return;
        item->refname = alias.string(FIELD(alias, aliasname));
        item->aliased = true;
        const QStringList names = stringList(alias, FIELD(alias, colnames));
        if (names.isEmpty())
            return;
        if (item->kind == Item::Table) {
            item->renamed = names;
            item->columns.names += names;
            return;
        }
        // The alias renames the first columns.
        QStringList columns = item->columns.names;
        for (int i = 0; i < names.size(); ++i) {
            if (i < columns.size())
                columns[i] = names.at(i);
            else
                columns << names.at(i);
        }
        item->columns.names = columns;
    }

    // A relation read: a WITH query in scope (unqualified), or a table of the system's. An
    // unqualified name is found on the read's search path (RawSql::searchPath): PostgreSQL's own
    // schema comes first, whose relations all begin with "pg_", then the system's schemas.
    Item relation(const Message &range, const Level *level)
    {
        const QString catalog = range.string(FIELD(range_var, catalogname));
        const QString schema = range.string(FIELD(range_var, schemaname));
        const QString name = range.string(FIELD(range_var, relname));
        Item item;
        item.refname = name;
        item.columns.known = false;
        QStringList parts{catalog, schema, name};
        parts.removeAll(QString());
        bool allowed = false;
        if (catalog.isEmpty() && schema.isEmpty()) {
            if (const Cte *cte = visibleCte(name, level)) {
                item.columns = cte->columns;
                allowed = true;
            } else if (!name.startsWith(QLatin1String("pg_"))) {
                item.schema = tables.schemaOf(name);
                allowed = !item.schema.isEmpty();
            }
        } else if (catalog.isEmpty()) {
            item.schema = schema;
            allowed = tables.contains(schema, name);
        }
        if (!allowed) {
            refuse(RawSql::Verdict::DeniedRelation, parts.join(QLatin1Char('.')), locationOf(range));
            item.refused = true;
        }
        if (!item.schema.isEmpty() && (item.table = tables.table(item.schema, name))) {
            item.kind = Item::Table;
            item.columns.known = true;
            item.columns.names = item.table->columns;
        }
        alias(range.message(FIELD(range_var, alias)), &item);
        return item;
    }

    const Cte *visibleCte(const QString &name, const Level *level) const
    {
        for (const Level *l = level; l; l = l->outer)
            for (const Cte &cte : l->ctes)
                if (cte.name == name)
                    return &cte;
        return nullptr;
    }

    // A function in FROM: each of its calls, and the columns they give: those its alias or
    // column definitions name, else one a call named as the call (or as the alias of one).
    void functions(const Message &range, const Level *level, Item *item)
    {
        int calls = 0;
        range.forEach(FIELD(range_function, functions), [&](const Message &entry) {
            // Each entry is a list: the call and its column definitions.
            const Message list = entry.node();
            list.forEach(FIELD(list, items), [&](const Message &part) {
                const Message node = part.node();
                if (IS(node, func_call)) {
                    ++calls;
                    const QStringList name = stringList(node, FIELD(func_call, funcname));
                    item->refname = name.value(name.size() - 1);
                    item->columns.names << item->refname;
                }
                visit(part, level);
            });
        });
        QStringList defined;
        range.forEach(FIELD(range_function, coldeflist), [&](const Message &def) {
            const Message node = def.node();
            if (IS(node, column_def))
                defined << node.string(FIELD(column_def, colname));
            visit(def, level);
        });
        if (!defined.isEmpty())
            item->columns.names = defined;
        if (range.number(FIELD(range_function, ordinality)) != 0)
            item->columns.names << QStringLiteral("ordinality");
        // The column of a single call takes the alias's name.
        const Message alias = range.message(FIELD(range_function, alias));
        if (calls == 1 && defined.isEmpty() && alias.isValid() && stringList(alias, FIELD(alias, colnames)).isEmpty())
            item->columns.names[0] = alias.string(FIELD(alias, aliasname));
    }

    // A join: its two sides, the columns it compares by name, its condition, and itself as a
    // relation (named by its alias, or by none).
    int join(const Message &node, Level *level)
    {
        const int left = fromItem(node.message(FIELD(join_expr, larg)).node(), level);
        const int right = fromItem(node.message(FIELD(join_expr, rarg)).node(), level);
        Item item;
        item.kind = Item::Join;
        item.sides = {left, right};
        const int at = locationOf(node.message(FIELD(join_expr, rarg)).node());
        const QStringList using_ = stringList(node, FIELD(join_expr, using_clause));
        for (const int side : {left, right}) {
            if (side < 0)
                continue;
            const Item &joined = level->items.at(side);
            item.columns.add(columnsOf(joined, *level));
            // The columns USING names are compared on both sides; NATURAL compares every name
            // the two sides share.
            QStringList compared = using_;
            if (node.number(FIELD(join_expr, is_natural)) != 0) {
                const Columns other = columnsOf(level->items.at(side == left ? right : left), *level);
                for (const QString &secret : secretsOf(joined, *level))
                    if (!other.known || other.names.contains(secret))
                        compared << secret;
            }
            for (const QString &name : qAsConst(compared)) {
                const QString secret = secretColumn(joined, name, *level);
                if (!secret.isEmpty())
                    refuse(RawSql::Verdict::DeniedSecret, secret, at);
            }
        }
        visit(node.message(FIELD(join_expr, quals)), level);
        const Message usingAlias = node.message(FIELD(join_expr, join_using_alias));
        if (usingAlias.isValid()) {
            Item merged;
            merged.kind = Item::Join;
            merged.sides = item.sides;
            merged.refname = usingAlias.string(FIELD(alias, aliasname));
            merged.aliased = true;
            merged.columns.names = using_;
            level->items << merged;
        }
        alias(node.message(FIELD(join_expr, alias)), &item);
        level->items << item;
        return level->items.size() - 1;
    }

    Columns columnsOf(const Item &item, const Level &level) const
    {
        if (item.kind != Item::Join)
            return item.columns;
        Columns columns;
        for (const int side : item.sides)
            if (side >= 0)
                columns.add(columnsOf(level.items.at(side), level));
        return columns;
    }

    bool hasColumn(const Item &item, const QString &name, const Level &level) const
    {
        if (item.refused)
            return true;
        if (item.kind == Item::Table)
            return item.table->columnSet.contains(name) || systemColumns().contains(name) || item.renamed.contains(name);
        return columnsOf(item, level).names.contains(name);
    }

    // The secret column a name reads of a relation, or nothing.
    QString secretColumn(const Item &item, const QString &name, const Level &level) const
    {
        if (item.kind == Item::Join) {
            for (const int side : item.sides) {
                const QString secret = side >= 0 ? secretColumn(level.items.at(side), name, level) : QString();
                if (!secret.isEmpty())
                    return secret;
            }
            return QString();
        }
        if (!item.table || item.table->secrets.isEmpty())
            return QString();
        if (item.table->secrets.contains(name))
            return name;
        return item.renamed.contains(name) ? item.table->secrets.first() : QString();
    }

    QStringList secretsOf(const Item &item, const Level &level) const
    {
        if (item.kind != Item::Join)
            return item.table ? item.table->secrets : QStringList();
        QStringList secrets;
        for (const int side : item.sides)
            if (side >= 0)
                secrets += secretsOf(level.items.at(side), level);
        return secrets;
    }

    // A relation's whole row is read: each of its secret columns with it.
    void wholeRow(const Item &item, const Level &level, int at)
    {
        const QStringList secrets = secretsOf(item, level);
        if (!secrets.isEmpty())
            refuse(RawSql::Verdict::DeniedSecret, secrets.first(), at);
    }

    // The relations a qualified name names, at every level: by the alias or the name of a
    // relation, or a table by its schema and name.
    QList<QPair<const Item *, const Level *>> named(const QStringList &qualifier, const Level *level) const
    {
        QList<QPair<const Item *, const Level *>> found;
        for (const Level *l = level; l; l = l->outer)
            for (const Item &item : l->items) {
                bool match = false;
                if (qualifier.size() == 1)
                    match = !item.refname.isEmpty() && item.refname == qualifier.first();
                else
                    match = item.kind == Item::Table && !item.aliased && item.refname == qualifier.last()
                        && item.schema == qualifier.at(qualifier.size() - 2);
                if (match)
                    found << qMakePair(&item, l);
            }
        return found;
    }

    // A call in attribute notation, or of a field of a value: a call of that name.
    void call(const QString &name, int at)
    {
        if (!listed(name, postgresAllowed))
            refuse(RawSql::Verdict::DeniedCall, name, at);
    }

    // A column named alone: a column of a relation in scope, else the whole row of one so named.
    void columnNamed(const QString &name, const Level *level, int at)
    {
        bool column = false;
        for (const Level *l = level; l; l = l->outer)
            for (const Item &item : l->items) {
                if (item.kind == Item::Join || !hasColumn(item, name, *l))
                    continue;
                column = true;
                const QString secret = secretColumn(item, name, *l);
                if (!secret.isEmpty())
                    refuse(RawSql::Verdict::DeniedSecret, secret, at);
            }
        if (!column)
            for (const auto &found : named({name}, level))
                wholeRow(*found.first, *found.second, at);
    }

    void columnRef(const Message &ref, const Level *level)
    {
        QStringList names;
        bool star = false;
        ref.forEach(FIELD(column_ref, fields), [&](const Message &field) {
            const Message node = field.node();
            if (IS(node, string))
                names << node.string(FIELD(string, sval));
            else if (IS(node, a__star))
                star = true;
        });
        const int at = locationOf(ref);
        if (star && names.isEmpty()) {
            if (level)
                for (const Item &item : level->items)
                    wholeRow(item, *level, at);
            return;
        }
        if (star) {
            for (const auto &found : named(names, level))
                wholeRow(*found.first, *found.second, at);
            return;
        }
        if (names.size() == 1) {
            columnNamed(names.first(), level, at);
            return;
        }
        // A relation's name (schema and table, or alias) and a column of it, or a call with its
        // row in attribute notation; then fields of the column's value.
        for (int k = qMin(3, names.size() - 1); k >= 1; --k) {
            const auto found = named(names.mid(0, k), level);
            if (found.isEmpty())
                continue;
            relationColumn(found, names.at(k), at);
            for (const QString &field : names.mid(k + 1))
                call(field, at);
            return;
        }
        // A column's value and its fields.
        columnNamed(names.first(), level, at);
        for (const QString &field : names.mid(1))
            call(field, at);
    }

    void relationColumn(const QList<QPair<const Item *, const Level *>> &relations, const QString &column, int at)
    {
        for (const auto &found : relations) {
            if (hasColumn(*found.first, column, *found.second)) {
                const QString secret = secretColumn(*found.first, column, *found.second);
                if (!secret.isEmpty())
                    refuse(RawSql::Verdict::DeniedSecret, secret, at);
            } else {
                call(column, at);
                wholeRow(*found.first, *found.second, at);
            }
        }
    }

    // "(x).name": a column of a relation x, else a call with x's value in attribute notation.
    void indirection(const Message &node, const Level *level)
    {
        const Message arg = node.message(FIELD(a__indirection, arg)).node();
        QList<Message> steps;
        node.forEach(FIELD(a__indirection, indirection), [&](const Message &step) { steps << step.node(); });
        int from = 0;
        const int at = locationOf(arg);
        if (IS(arg, column_ref) && !steps.isEmpty() && IS(steps.first(), string)) {
            const QStringList names = stringList(arg, FIELD(column_ref, fields));
            if (names.size() == 1 && !columnInScope(names.first(), level)) {
                const auto found = named(names, level);
                if (!found.isEmpty()) {
                    relationColumn(found, steps.first().string(FIELD(string, sval)), at);
                    from = 1;
                }
            }
        }
        if (from == 0)
            visit(arg, level);
        for (int i = from; i < steps.size(); ++i) {
            if (IS(steps.at(i), string))
                call(steps.at(i).string(FIELD(string, sval)), at);
            else
                visit(steps.at(i), level);
        }
    }

    bool columnInScope(const QString &name, const Level *level) const
    {
        for (const Level *l = level; l; l = l->outer)
            for (const Item &item : l->items)
                if (item.kind != Item::Join && hasColumn(item, name, *l))
                    return true;
        return false;
    }

    // The columns a SELECT gives, as PostgreSQL names them.
    Columns outputs(const Message &stmt, const Level &level) const
    {
        Columns columns;
        int values = 0;
        stmt.forEach(FIELD(select_stmt, values_lists), [&](const Message &row) {
            if (values == 0)
                row.node().forEach(FIELD(list, items), [&](const Message &) { ++values; });
        });
        for (int i = 1; i <= values; ++i)
            columns.names << QStringLiteral("column%1").arg(i);
        stmt.forEach(FIELD(select_stmt, target_list), [&](const Message &target) {
            const Message res = target.node();
            const QString name = res.string(FIELD(res_target, name));
            if (!name.isEmpty()) {
                columns.names << name;
                return;
            }
            const Message value = res.message(FIELD(res_target, val)).node();
            if (IS(value, column_ref)) {
                bool star = false;
                value.forEach(FIELD(column_ref, fields), [&](const Message &f) { star = star || IS(f.node(), a__star); });
                if (star) {
                    const QStringList names = stringList(value, FIELD(column_ref, fields));
                    if (names.isEmpty())
                        for (const Item &item : level.items) {
                            if (item.kind != Item::Join)
                                columns.add(item.kind == Item::Table ? Columns{item.columns.names, true} : item.columns);
                        }
                    else
                        for (const auto &found : named(names, &level))
                            columns.add(columnsOf(*found.first, *found.second));
                    return;
                }
            }
            QString figured;
            if (figure(value, &figured) < 0)
                columns.known = false;
            columns.names << figured;
        });
        return columns;
    }

    // The name PostgreSQL gives a column of a result computed so: how strongly it names it (2 a
    // name of its own, 1 one of a kind, 0 none: "?column?"), or -1 when that is not known here.
    static int figure(const Message &node, QString *name)
    {
        *name = QStringLiteral("?column?");
        if (IS(node, column_ref) || IS(node, func_call)) {
            const QStringList names = stringList(node, IS(node, column_ref) ? FIELD(column_ref, fields) : FIELD(func_call, funcname));
            if (names.isEmpty())
                return -1;
            *name = names.last();
            return 2;
        }
        if (IS(node, a__indirection)) {
            Message last;
            node.forEach(FIELD(a__indirection, indirection), [&](const Message &step) { last = step.node(); });
            if (IS(last, string)) {
                *name = last.string(FIELD(string, sval));
                return 2;
            }
            return IS(last, a__star) ? -1 : figure(node.message(FIELD(a__indirection, arg)).node(), name);
        }
        if (IS(node, type_cast)) {
            const int strength = figure(node.message(FIELD(type_cast, arg)).node(), name);
            if (strength < 0 || strength > 1)
                return strength;
            const QStringList type = stringList(node.message(FIELD(type_cast, type_name)), FIELD(type_name, names));
            if (type.isEmpty())
                return strength;
            *name = type.last();
            return 1;
        }
        if (IS(node, collate_clause))
            return figure(node.message(FIELD(collate_clause, arg)).node(), name);
        if (IS(node, case_expr)) {
            const Message otherwise = node.message(FIELD(case_expr, defresult)).node();
            const int strength = otherwise.isValid() ? figure(otherwise, name) : 0;
            if (strength < 0 || strength > 1)
                return strength;
            *name = QStringLiteral("case");
            return 1;
        }
        if (IS(node, sub_link)) {
            switch (node.number(FIELD(sub_link, sub_link_type))) {
            case PG_QUERY__SUB_LINK_TYPE__EXISTS_SUBLINK:
                *name = QStringLiteral("exists");
                return 2;
            case PG_QUERY__SUB_LINK_TYPE__ARRAY_SUBLINK:
                *name = QStringLiteral("array");
                return 2;
            case PG_QUERY__SUB_LINK_TYPE__EXPR_SUBLINK: {
                Message first;
                node.message(FIELD(sub_link, subselect)).node().forEach(FIELD(select_stmt, target_list), [&](const Message &t) {
                    if (!first.isValid())
                        first = t.node();
                });
                if (!first.isValid())
                    return -1;
                const QString own = first.string(FIELD(res_target, name));
                if (!own.isEmpty()) {
                    *name = own;
                    return 2;
                }
                return figure(first.message(FIELD(res_target, val)).node(), name) == 2 ? 2 : -1;
            }
            default:
                return 0;
            }
        }
        static const QMap<const ProtobufCMessageDescriptor *, QString> kinds{
            {&pg_query__a__array_expr__descriptor, QStringLiteral("array")},
            {&pg_query__row_expr__descriptor, QStringLiteral("row")},
            {&pg_query__coalesce_expr__descriptor, QStringLiteral("coalesce")},
            {&pg_query__grouping_func__descriptor, QStringLiteral("grouping")}};
        if (kinds.contains(node.type())) {
            *name = kinds.value(node.type());
            return 2;
        }
        if (IS(node, min_max_expr)) {
            *name = node.number(FIELD(min_max_expr, op)) == PG_QUERY__MIN_MAX_OP__IS_GREATEST ? QStringLiteral("greatest")
                                                                                                : QStringLiteral("least");
            return 2;
        }
        if (IS(node, a__expr))
            return node.number(FIELD(a__expr, kind)) == PG_QUERY__A__EXPR__KIND__AEXPR_NULLIF
                ? (*name = QStringLiteral("nullif"), 2)
                : 0;
        if (IS(node, a__const) || IS(node, bool_expr) || IS(node, null_test) || IS(node, boolean_test) || IS(node, param_ref))
            return 0;
        return -1;
    }

    // Any node, wherever it stands.
    void visit(const Message &m, const Level *level)
    {
        if (!m.isValid() || tooDeep)
            return;
        if (IS(m, node)) {
            const Deeper deeper(this);
            if (!tooDeep)
                visit(m.node(), level);
            return;
        }
        if (IS(m, select_stmt)) {
            select(m, level);
        } else if (isStatement(*m.type())) {
            // A statement inside a read: INSERT, UPDATE, DELETE or MERGE in a WITH.
            refuse(RawSql::Verdict::DeniedClause, QString::fromLatin1(m.type()->short_name).chopped(4).toUpper(),
                   locationOf(fieldNamed(m, "relation")));
        } else if (IS(m, func_call)) {
            QString name, shown;
            if (!ownOrUnqualified(stringList(m, FIELD(func_call, funcname)), &name, &shown) || !listed(name, postgresAllowed))
                refuse(RawSql::Verdict::DeniedCall, shown, locationOf(m));
            visitExcept(m, FIELD(func_call, funcname), level);
        } else if (IS(m, column_ref)) {
            columnRef(m, level);
        } else if (IS(m, a__indirection)) {
            indirection(m, level);
        } else if (IS(m, range_var)) {
            relation(m, level);
        } else if (IS(m, type_name)) {
            type(m, level);
        } else if (IS(m, a__expr)) {
            operatorName(stringList(m, FIELD(a__expr, name)), locationOf(m));
            visitExcept(m, FIELD(a__expr, name), level);
        } else if (IS(m, sort_by)) {
            operatorName(stringList(m, FIELD(sort_by, use_op)), locationOf(m));
            visitExcept(m, FIELD(sort_by, use_op), level);
        } else if (IS(m, sub_link)) {
            operatorName(stringList(m, FIELD(sub_link, oper_name)), locationOf(m));
            visitExcept(m, FIELD(sub_link, oper_name), level);
        } else if (IS(m, range_subselect) || IS(m, range_function) || IS(m, join_expr) || IS(m, range_table_sample)) {
            // A relation of FROM outside a FROM clause (a join's side is read by join()).
            Level inner;
            inner.outer = level;
            fromItem(m, &inner);
        } else if (IS(m, locking_clause)) {
            static const QMap<qint64, QString> clauses{{PG_QUERY__LOCK_CLAUSE_STRENGTH__LCS_FORKEYSHARE, QStringLiteral("FOR KEY SHARE")},
                                                       {PG_QUERY__LOCK_CLAUSE_STRENGTH__LCS_FORSHARE, QStringLiteral("FOR SHARE")},
                                                       {PG_QUERY__LOCK_CLAUSE_STRENGTH__LCS_FORNOKEYUPDATE, QStringLiteral("FOR NO KEY UPDATE")},
                                                       {PG_QUERY__LOCK_CLAUSE_STRENGTH__LCS_FORUPDATE, QStringLiteral("FOR UPDATE")}};
            refuse(RawSql::Verdict::DeniedClause,
                   clauses.value(m.number(FIELD(locking_clause, strength)), QStringLiteral("FOR UPDATE")), -1);
        } else {
            m.forEachField([&](uint32_t, const Message &sub) { visit(sub, level); });
        }
    }

    void visitExcept(const Message &m, uint32_t skipped, const Level *level)
    {
        m.forEachField([&](uint32_t field, const Message &sub) {
            if (field != skipped)
                visit(sub, level);
        });
    }

    void type(const Message &typeName, const Level *level)
    {
        QString name, shown;
        bool allowed = typeName.number(FIELD(type_name, pct_type)) == 0
            && ownOrUnqualified(stringList(typeName, FIELD(type_name, names)), &name, &shown);
        // An array type's own name begins with "_".
        if (allowed)
            allowed = listed(name.startsWith(QLatin1Char('_')) ? name.mid(1) : name, postgresAllowedTypes);
        if (!allowed)
            refuse(RawSql::Verdict::DeniedType, shown, locationOf(typeName));
        typeName.forEach(FIELD(type_name, typmods), [&](const Message &modifier) { visit(modifier, level); });
    }

    // Only PostgreSQL's own operators: an unqualified one is found in its schema first.
    void operatorName(const QStringList &parts, int at)
    {
        QString name, shown;
        if (!parts.isEmpty() && !ownOrUnqualified(parts, &name, &shown))
            refuse(RawSql::Verdict::DeniedOperator, QStringLiteral("OPERATOR(%1)").arg(shown), at);
    }
};

// The character position (from 1) of a byte offset into a UTF-8 text.
int characterPosition(const QByteArray &utf8, int offset)
{
    return offset < 0 ? 0 : QString::fromUtf8(utf8.left(offset)).size() + 1;
}

// The first word of a statement (its verb), in capitals.
QString firstWord(const QString &sql, Dialect dialect)
{
    QList<Token> tokens;
    Scanner(sql, dialect).run(&tokens);
    for (const Token &t : qAsConst(tokens))
        if (t.kind == Token::Word)
            return sql.mid(t.start, t.end - t.start).toUpper();
        else if (!isSymbol(sql, t, QLatin1Char('(')))
            break;
    return QString();
}

// The shape of a PostgreSQL text from its parse tree; with tables, the whole decision.
RawSql::ReadCheck checkPostgres(const QString &sql, const RawSql::Tables *tables)
{
    using Verdict = RawSql::Verdict;
    RawSql::ReadCheck check;
    check.statement = sql.trimmed();
    // A zero character ends the text for the server's C strings: what follows it would go unseen.
    const int zero = sql.indexOf(QChar(0));
    if (zero >= 0) {
        check.verdict = Verdict::ZeroCharacter;
        check.position = zero + 1;
        return check;
    }
    const QByteArray utf8 = sql.toUtf8();
    if (utf8.size() > PgParseTree::maxBytes) {
        check.verdict = Verdict::TooComplex;
        check.name = QStringLiteral("текст длиннее %1 байт").arg(PgParseTree::maxBytes);
        return check;
    }
    // Where the text's length alone does not tell that the caller's stack holds its parse, its
    // tokens do: the parser's are no more than the scanner's, which takes each character of an
    // operator for one.
    int tokens = -1;
    if (!PgParseTree::runsOnCaller(utf8.size(), -1)) {
        QList<Token> scanned;
        if (Scanner(sql, Dialect::PostgreSql).run(&scanned))
            tokens = scanned.size();
    }
    PgParseTree::runWithStackFor(utf8.size(), tokens, [&] {
        const PgParseTree parsed(utf8);
        if (!parsed.ran()) {
            check.verdict = Verdict::TooComplex;
            check.name = QStringLiteral("разбор текста не запущен");
            return;
        }
        if (!parsed.error().isEmpty()) {
            check.verdict = Verdict::Syntax;
            check.syntaxError = parsed.error();
            check.position = parsed.errorCursor();
            return;
        }
        if (!parsed.read()) {
            check.verdict = Verdict::TooComplex;
            check.name = QStringLiteral("дерево разбора не прочитано");
            return;
        }
        QList<Message> statements;
        parsed.result().forEach(FIELD(parse_result, stmts), [&statements](const Message &raw) { statements << raw; });
        if (statements.size() != 1) {
            check.verdict = statements.isEmpty() ? Verdict::NotARead : Verdict::Several;
            return;
        }
        // The statement's own text: what the separators and blanks after it leave.
        const Message raw = statements.first();
        const int from = int(raw.number(FIELD(raw_stmt, stmt_location)));
        const int length = int(raw.number(FIELD(raw_stmt, stmt_len)));
        check.statement = QString::fromUtf8(length > 0 ? utf8.mid(from, length) : utf8.mid(from)).trimmed();
        const Message stmt = raw.message(FIELD(raw_stmt, stmt)).node();
        if (!IS(stmt, select_stmt)) {
            check.verdict = Verdict::NotARead;
            check.name = firstWord(check.statement, Dialect::PostgreSql);
            return;
        }
        if (!tables) {
            check.verdict = Verdict::Read;
            return;
        }
        TreeCheck tree(*tables);
        tree.select(stmt, nullptr);
        if (tree.tooDeep) {
            check.verdict = Verdict::TooComplex;
            check.name = QStringLiteral("выражения вложены слишком глубоко");
            return;
        }
        // The first refusal in the text is told; a clause without a place first of all.
        const Refusal *first = nullptr;
        for (const Refusal &r : qAsConst(tree.refusals))
            if (!first || r.location < first->location)
                first = &r;
        if (!first) {
            check.verdict = Verdict::Read;
            return;
        }
        check.verdict = first->verdict;
        check.name = first->name;
        check.position = characterPosition(utf8, first->location);
    });
    return check;
}

#undef IS
#undef FIELD

// The shape of an SQLite text by SQLite's rules of texts, names and comments.
RawSql::ReadCheck checkSqlite(const QString &sql)
{
    using Verdict = RawSql::Verdict;
    RawSql::ReadCheck check;
    check.statement = sql.trimmed();
    const int zero = sql.indexOf(QChar(0));
    if (zero >= 0) {
        check.verdict = Verdict::ZeroCharacter;
        check.position = zero + 1;
        return check;
    }
    QList<Token> tokens;
    if (!Scanner(sql, Dialect::Sqlite).run(&tokens)) {
        check.verdict = Verdict::Unfinished;
        return check;
    }
    int count = tokens.size();
    while (count > 0 && isSymbol(sql, tokens.at(count - 1), QLatin1Char(';')))
        --count;
    check.statement = count > 0 ? sql.left(tokens.at(count - 1).end).trimmed() : QString();
    for (int i = 0; i < count; ++i)
        if (isSymbol(sql, tokens.at(i), QLatin1Char(';'))) {
            check.verdict = Verdict::Several;
            return check;
        }
    const QString verb = firstWord(check.statement, Dialect::Sqlite);
    check.verdict = verb == QLatin1String("SELECT") || verb == QLatin1String("WITH") ? Verdict::Read : Verdict::NotARead;
    if (check.verdict == Verdict::NotARead)
        check.name = verb;
    return check;
}

// The place the client library adds to a message as " at character N" when it had no text to
// show the place in, in the words of the process's language as the library's translation gives
// them (" символ N" in Russian): a user's session runs in her language, not in English.
QString withoutLibraryPlace(QString primary)
{
    static const QRegularExpression place(QStringLiteral("(?: at character| символ) [0-9]+$"));
    primary.remove(place);
    const QByteArray domain = "libpq5-" + QByteArray::number(PQlibVersion() / 10000);
    const QString translated = QString::fromLocal8Bit(dgettext(domain.constData(), " at character %s"));
    const int number = translated.indexOf(QLatin1String("%s"));
    if (number >= 0 && translated != QLatin1String(" at character %s")) {
        const QRegularExpression own(QRegularExpression::escape(translated.left(number)) + QStringLiteral("[0-9]+")
                                     + QRegularExpression::escape(translated.mid(number + 2)) + QLatin1Char('$'));
        primary.remove(own);
    }
    return primary;
}

// The primary message of the server's error ("SEVERITY:  message" on its first line), without
// the place the client library adds to it: that place is in the statement the server ran,
// which need not be the user's text.
QString serverPrimary(const QString &error)
{
    QString primary = error.section(QLatin1Char('\n'), 0, 0).trimmed();
    const int mark = primary.indexOf(QLatin1String(":  "));
    if (mark > 0 && !primary.left(mark).contains(QLatin1Char(' ')))
        primary = primary.mid(mark + 3).trimmed();
    return withoutLibraryPlace(primary);
}

// What the message names by the pattern (its first group that matched), shortened: a value can
// be as long as the text that made it; the whole message without a pattern.
QString namedIn(const QString &primary, const char *pattern)
{
    QString name = pattern ? QString() : primary;
    const QRegularExpressionMatch m = QRegularExpression(QString::fromLatin1(pattern ? pattern : "")).match(primary);
    for (int i = 1; pattern && i <= m.lastCapturedIndex() && name.isEmpty(); ++i)
        name = m.captured(i);
    return name.size() > 200 ? name.left(200) + QStringLiteral("…") : name;
}

// The server's message of a column it does not know.
const char undefinedColumnMessage[] = "^column \"?(.+?)\"? does not exist$";

} // namespace

void RawSql::Tables::add(const QString &schema, const QString &table, const QStringList &columns)
{
    Table &added = m_tables[schema][table];
    added.columns = columns;
    added.columnSet = QSet<QString>(columns.cbegin(), columns.cend());
}

void RawSql::Tables::addSecret(const QString &schema, const QString &table, const QString &column)
{
    const auto it = m_tables.find(schema);
    if (it == m_tables.end() || !it->contains(table))
        return;
    Table &t = (*it)[table];
    if (!t.secrets.contains(column))
        t.secrets << column;
    // In the table's order.
    std::sort(t.secrets.begin(), t.secrets.end(),
              [&t](const QString &a, const QString &b) { return t.columns.indexOf(a) < t.columns.indexOf(b); });
    m_secrets = true;
}

bool RawSql::Tables::contains(const QString &schema, const QString &table) const
{
    const auto it = m_tables.constFind(schema);
    return it != m_tables.constEnd() && it->contains(table);
}

const RawSql::Tables::Table *RawSql::Tables::table(const QString &schema, const QString &table) const
{
    const auto it = m_tables.constFind(schema);
    if (it == m_tables.constEnd())
        return nullptr;
    const auto found = it->constFind(table);
    return found == it->constEnd() ? nullptr : &found.value();
}

QList<RawSql::Tables::Column> RawSql::Tables::secrets() const
{
    QList<Column> secrets;
    for (auto it = m_tables.constBegin(); it != m_tables.constEnd(); ++it)
        for (auto t = it->constBegin(); t != it->constEnd(); ++t)
            for (const QString &column : t->secrets)
                secrets << Column{it.key(), t.key(), column};
    return secrets;
}

QString RawSql::Tables::schemaOf(const QString &table) const
{
    for (auto it = m_tables.constBegin(); it != m_tables.constEnd(); ++it)
        if (it->contains(table))
            return it.key();
    return QString();
}

QStringList RawSql::Tables::schemas() const
{
    return m_tables.keys();
}

QString RawSql::Tables::toLines() const
{
    QString lines;
    for (auto it = m_tables.constBegin(); it != m_tables.constEnd(); ++it)
        for (auto t = it->constBegin(); t != it->constEnd(); ++t)
            lines += it.key() + QLatin1Char('\t') + t.key() + QLatin1Char('\n');
    return lines;
}

RawSql::Dialect RawSql::dialectOf(const QString &qtDriver)
{
    return qtDriver == QLatin1String("QSQLITE") ? Dialect::Sqlite : Dialect::PostgreSql;
}

bool RawSql::isAllowedFunction(const QString &name, Dialect dialect)
{
    if (dialect == Dialect::Sqlite)
        return SqliteReadGuard::isAllowedFunction(name.toUtf8().constData());
    return listed(name, postgresAllowed);
}

RawSql::ReadCheck RawSql::checkStatement(const QString &sql, Dialect dialect)
{
    return dialect == Dialect::Sqlite ? checkSqlite(sql) : checkPostgres(sql, nullptr);
}

RawSql::ReadCheck RawSql::checkRead(const QString &sql, Dialect dialect, const Tables &tables)
{
    return dialect == Dialect::Sqlite ? checkSqlite(sql) : checkPostgres(sql, &tables);
}

QString RawSql::searchPath(const Tables &tables)
{
    QStringList path{postgresSchema};
    for (const QString &schema : tables.schemas())
        path << QLatin1Char('"') + QString(schema).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
    path << QStringLiteral("pg_temp");
    return path.join(QStringLiteral(", "));
}

QString RawSql::undefinedColumn(const QString &error, const QString &code)
{
    return code == QLatin1String("42703") ? namedIn(serverPrimary(error), undefinedColumnMessage) : QString();
}

QString RawSql::databaseReason(const QString &error, const QString &code, int position)
{
    // PostgreSQL names its errors by five characters (SQLSTATE), SQLite by numbers of four at most.
    static const QRegularExpression sqlState(QStringLiteral("^[0-9A-Z]{5}$"));
    static const QRegularExpression sqliteCode(QStringLiteral("^[0-9]{1,4}$"));
    if (sqliteCode.match(code).hasMatch())
        return sqliteReason(error, position);
    // Without a code: a reason worded already.
    if (!sqlState.match(code).hasMatch())
        return error;
    // "SEVERITY:  primary message", then its detail, hint and the line it points into. A text
    // of another form is a reason worded already (a step before worded the server's).
    QString primary = error.section(QLatin1Char('\n'), 0, 0).trimmed();
    const int mark = primary.indexOf(QLatin1String(":  "));
    if (mark <= 0 || primary.left(mark).contains(QLatin1Char(' ')))
        return error;
    // Refusals for lack of rights and our own functions' messages, as every path tells them.
    const QString refusal = ConnectionState::serverRefusalText(error, code);
    if (!refusal.isEmpty())
        return refusal;
    primary = serverPrimary(error);
    // What each SQLSTATE says: "%1" (and "%2") what the message names, by the patterns given
    // (their first group that matched), else the whole message.
    struct Told {
        const char *code;
        const char *text;
        const char *first;
        const char *second;
    };
    static const Told told[] = {
        {"42703", "в запросе нет столбца «%1»", undefinedColumnMessage, nullptr},
        {"42P01", "в базе данных нет таблицы «%1»", "\"(.*?)\"", nullptr},
        {"42883", "нет функции или оператора для таких значений: %1",
         "^function (.+) does not exist$|^operator does not exist: (.+)$", nullptr},
        {"42702", "столбец «%1» есть у нескольких таблиц запроса: укажите, какой из них нужен", "\"(.*?)\"", nullptr},
        {"42712", "имя «%1» дано в запросе двум таблицам", "\"(.*?)\"", nullptr},
        {"42803", "столбец «%1» должен входить в GROUP BY или в агрегатную функцию", "\"(.*?)\"", nullptr},
        {"42804", "типы значений не согласуются: %1", nullptr, nullptr},
        {"42846", "типы значений не согласуются: %1", nullptr, nullptr},
        {"42P18", "типы значений не согласуются: %1", nullptr, nullptr},

        {"22012", "деление на ноль", nullptr, nullptr},
        {"22P02", "значение «%1» не может быть значением типа %2", "\"(.*?)\"", "for type ([^:]+):"},
        {"22003", "число вне допустимого для его типа диапазона", nullptr, nullptr},
        {"22007", "неверная дата или время: %1", nullptr, nullptr},
        {"22008", "неверная дата или время: %1", nullptr, nullptr},
        {"2201B", "неверное регулярное выражение: %1", nullptr, nullptr},
        {"21000", "подзапрос в выражении дал больше одной строки", nullptr, nullptr},
        {"25006", "запрос может только читать данные", nullptr, nullptr},
        {"53400", "запрос остановлен: его временные файлы на сервере больше предела, заданного для базы данных", nullptr, nullptr},
        {"53200", "запрос остановлен: серверу базы данных не хватило памяти", nullptr, nullptr},
        {"53100", "запрос остановлен: серверу базы данных не хватило места на диске", nullptr, nullptr},
        // A write the table's own rules refuse.
        {"23502", "не заполнено обязательное поле «%1»", "^null value in column \"(.+?)\"", nullptr},
        {"23514", "значение не проходит проверку «%2» таблицы «%1»", "^new row for relation \"(.+?)\"",
         "check constraint \"(.+?)\""},
        {"25P02", "действие не выполнено: транзакция уже прервана ошибкой одного из прежних действий", nullptr, nullptr},
        // A wait or a run stopped at the limits the server's settings give.
        {"55P03", "запрос остановлен: данные, которые он читает, заняты другим пользователем дольше, чем позволяет "
                  "сервер базы данных", nullptr, nullptr},
        {"57014", "запрос остановлен: он выполнялся дольше, чем позволяет сервер базы данных", "(statement timeout)",
         nullptr},
        {"57014", "запрос отменен", nullptr, nullptr},
        // A session ended by the server or lost with the connection.
        {"57P0", "соединение с базой данных потеряно: сервер базы данных завершил сеанс", nullptr, nullptr},
        {"08", "соединение с базой данных потеряно", nullptr, nullptr},
        // By the class of the code.
        {"54", "запрос слишком сложен для сервера базы данных: %1", nullptr, nullptr},
        {"22", "ошибка в значениях: %1", nullptr, nullptr},
        {"42", "ошибка в запросе: %1", nullptr, nullptr},
        {"", "ошибка сервера базы данных: %1", nullptr, nullptr}};
    // What the message names, shortened: a value can be as long as the text that made it.
    const auto named = [&primary](const char *pattern) { return namedIn(primary, pattern); };
    // The parser's refusals in the words the read check gives them.
    if (code == QLatin1String("42601"))
        return syntaxReason(primary, position) + QStringLiteral(" [%1]").arg(code);
    // A grouping error names a column, but for an aggregate where none may stand.
    if (code == QLatin1String("42803") && !primary.contains(QLatin1Char('"')))
        return QStringLiteral("агрегатная функция стоит там, где она не допускается")
            + (position > 0 ? QStringLiteral(" (позиция %1)").arg(position) : QString()) + QStringLiteral(" [%1]").arg(code);
    QString reason;
    for (const Told &t : told) {
        if (!code.startsWith(QLatin1String(t.code)))
            continue;
        reason = QString::fromUtf8(t.text);
        // A text given patterns holds only for the messages they match: one the server words
        // otherwise (another language of its messages) is told by the next that fits, whole.
        const auto matches = [&primary](const char *pattern) {
            return !pattern || QRegularExpression(QString::fromLatin1(pattern)).match(primary).hasMatch();
        };
        if (!matches(t.first) || !matches(t.second))
            continue;
        // In one pass, so that what the message names is never read as a mark.
        if (reason.contains(QLatin1String("%2")))
            reason = reason.arg(named(t.first), named(t.second));
        else if (reason.contains(QLatin1String("%1")))
            reason = reason.arg(named(t.first));
        break;
    }
    if (position > 0)
        reason += QStringLiteral(" (позиция %1)").arg(position);
    return reason + QStringLiteral(" [%1]").arg(code);
}

QString RawSql::sqliteRefusal(int action, const QString &name, const QString &sqliteError, const QString &statement)
{
    ReadCheck check;
    check.name = name;
    // SQLite makes a table function (json_each, dbstat, a pragma's table) as a change of its
    // schema, and its error names the function.
    static const QRegularExpression made(QStringLiteral("vtable constructor failed: (\\S+)"));
    const QRegularExpressionMatch function = made.match(sqliteError);
    const bool schemaChange = (action == SQLITE_INSERT || action == SQLITE_UPDATE || action == SQLITE_DELETE)
        && name.endsWith(QLatin1String("sqlite_master"), Qt::CaseInsensitive);
    if (action == SQLITE_FUNCTION) {
        check.verdict = Verdict::DeniedCall;
    } else if (action == SQLITE_READ) {
        check.verdict = Verdict::DeniedRelation;
    } else if (schemaChange) {
        // A pragma's table is refused before SQLite names it: the statement does.
        check.verdict = Verdict::DeniedRelation;
        check.name = function.captured(1);
        QList<Token> tokens;
        Scanner(statement, Dialect::Sqlite).run(&tokens);
        for (int i = 0; i < tokens.size() && check.name.isEmpty(); ++i) {
            const QString word = statement.mid(tokens.at(i).start, tokens.at(i).end - tokens.at(i).start);
            if (tokens.at(i).kind == Token::Word && word.startsWith(QLatin1String("pragma_"), Qt::CaseInsensitive))
                check.name = word;
        }
        if (check.name.isEmpty())
            check.name = name;
    } else {
        // What the statement would do, in SQL's words.
        static const QMap<int, QString> verbs{
            {SQLITE_INSERT, QStringLiteral("INSERT")}, {SQLITE_UPDATE, QStringLiteral("UPDATE")},
            {SQLITE_DELETE, QStringLiteral("DELETE")}, {SQLITE_PRAGMA, QStringLiteral("PRAGMA")},
            {SQLITE_ATTACH, QStringLiteral("ATTACH")}, {SQLITE_DETACH, QStringLiteral("DETACH")},
            {SQLITE_TRANSACTION, QStringLiteral("BEGIN, COMMIT и ROLLBACK")}, {SQLITE_SAVEPOINT, QStringLiteral("SAVEPOINT")},
            {SQLITE_ALTER_TABLE, QStringLiteral("ALTER TABLE")}, {SQLITE_REINDEX, QStringLiteral("REINDEX")},
            {SQLITE_ANALYZE, QStringLiteral("ANALYZE")}};
        check.verdict = Verdict::DeniedClause;
        check.name = verbs.value(action, action >= SQLITE_CREATE_INDEX && action <= SQLITE_CREATE_VIEW
                                              ? QStringLiteral("CREATE")
                                              : QStringLiteral("DROP"));
    }
    return check.reason();
}

QString RawSql::sqliteReadsSecret(sqlite3 *connection, const QString &statement, const Tables &tables)
{
    if (!connection || !tables.hasSecrets())
        return QString();
    // Every secret column is looked for in the program, however the text names its table (quoted,
    // in brackets, as a text in single quotes, which SQLite takes for a name there) or none.
    const QList<Tables::Column> secrets = tables.secrets();
    const auto rows = [connection](const QString &sql, const QStringList &binds, const std::function<void(sqlite3_stmt *)> &row) {
        sqlite3_stmt *s = nullptr;
        if (sqlite3_prepare_v2(connection, sql.toUtf8().constData(), -1, &s, nullptr) != SQLITE_OK) {
            sqlite3_finalize(s);
            return false;
        }
        for (int i = 0; i < binds.size(); ++i) {
            const QByteArray value = binds.at(i).toUtf8();
            sqlite3_bind_text(s, i + 1, value.constData(), value.size(), SQLITE_TRANSIENT);
        }
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW)
            row(s);
        sqlite3_finalize(s);
        return rc == SQLITE_DONE;
    };
    const auto text = [](sqlite3_stmt *s, int column) {
        return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, column)));
    };
    const auto quoted = [](const QString &name) { return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"'); };

    // Where each secret column lies: (database, root page of the table or an index of it) and
    // the place of the column in its records.
    QMap<QString, int> databases;
    rows(QStringLiteral("PRAGMA database_list"), {}, [&](sqlite3_stmt *s) { databases.insert(text(s, 1), sqlite3_column_int(s, 0)); });
    QHash<QPair<int, int>, QHash<int, QString>> places;
    for (const Tables::Column &secret : secrets) {
        const auto database = databases.constFind(secret.schema);
        if (database == databases.constEnd())
            continue;
        int column = -1;
        rows(QStringLiteral("PRAGMA %1.table_info(%2)").arg(quoted(secret.schema), quoted(secret.table)), {}, [&](sqlite3_stmt *s) {
            if (text(s, 1) == secret.column)
                column = sqlite3_column_int(s, 0);
        });
        if (column < 0)
            continue;
        rows(QStringLiteral("SELECT type, name, rootpage FROM %1.sqlite_master WHERE tbl_name = ? AND type IN ('table', 'index')")
                 .arg(quoted(secret.schema)),
             {secret.table}, [&](sqlite3_stmt *s) {
                 const QPair<int, int> root(*database, sqlite3_column_int(s, 2));
                 if (text(s, 0) == QLatin1String("table")) {
                     places[root].insert(column, secret.column);
                     return;
                 }
                 const QString index = text(s, 1);
                 int place = 0;
                 rows(QStringLiteral("PRAGMA %1.index_xinfo(%2)").arg(quoted(secret.schema), quoted(index)), {}, [&](sqlite3_stmt *x) {
                     if (sqlite3_column_int(x, 1) == column)
                         places[root].insert(place, secret.column);
                     ++place;
                 });
             });
    }
    // The program: each cursor opened on a table or index, each column read through one.
    QHash<int, QPair<int, int>> cursors;
    QString read;
    rows(QStringLiteral("EXPLAIN ") + statement, {}, [&](sqlite3_stmt *s) {
        const QByteArray opcode(reinterpret_cast<const char *>(sqlite3_column_text(s, 1)));
        const int p1 = sqlite3_column_int(s, 2);
        const int p2 = sqlite3_column_int(s, 3);
        if (opcode == "OpenRead" || opcode == "ReopenIdx") {
            cursors.insert(p1, qMakePair(sqlite3_column_int(s, 4), p2));
        } else if (opcode == "Column" && read.isEmpty()) {
            const auto cursor = cursors.constFind(p1);
            if (cursor != cursors.constEnd())
                read = places.value(*cursor).value(p2);
        }
    });
    return read;
}

QString RawSql::ReadCheck::reason() const
{
    switch (verdict) {
    case Verdict::Read:
        return QString();
    case Verdict::NotARead:
        return name.isEmpty() ? QStringLiteral("в тексте нет запроса: допускается только запрос, который читает данные "
                                               "(SELECT или WITH … SELECT)")
                              : QStringLiteral("%1 не допускается: допускается только запрос, который читает данные "
                                               "(SELECT или WITH … SELECT)")
                                    .arg(name);
    case Verdict::Several:
        return QStringLiteral("текст должен быть одним запросом: знак «;» вне кавычек и комментариев допускается "
                              "только в конце");
    case Verdict::Unfinished:
        return QStringLiteral("в тексте запроса не закрыты кавычки, имя или комментарий");
    case Verdict::Syntax:
        return syntaxReason(syntaxError, position);
    case Verdict::TooComplex:
        return QStringLiteral("запрос не проверен: %1").arg(name);
    case Verdict::DeniedClause:
        return QStringLiteral("%1 не допускается: запрос может только читать данные").arg(name);
    case Verdict::DeniedCall:
        return QStringLiteral("функция %1 не допускается: запрос может вызывать только функции, которые вычисляют "
                              "значения")
            .arg(name);
    case Verdict::DeniedRelation:
        return QStringLiteral("таблица %1 не допускается: запрос может читать только таблицы системы и свои запросы WITH")
            .arg(name);
    case Verdict::DeniedType:
        return QStringLiteral("тип %1 не допускается: значения можно приводить только к типам чисел, текстов, дат и "
                              "других значений")
            .arg(name);
    case Verdict::DeniedOperator:
        return QStringLiteral("оператор %1 не допускается: запрос может использовать только операторы PostgreSQL")
            .arg(name);
    case Verdict::ZeroCharacter:
        return QStringLiteral("в тексте запроса знак с кодом 0 (позиция %1): база данных прочла бы текст только до него")
            .arg(position);
    case Verdict::DeniedSecret:
        return QStringLiteral("запрос читает поле «%1», которое видит только администратор").arg(name);
    }
    return QString();
}

QList<RawSql::Placeholder> RawSql::placeholders(const QString &sql, Dialect dialect)
{
    QList<Placeholder> found;
    QList<Token> tokens;
    Scanner(sql, dialect).run(&tokens);
    for (int i = 0; i < tokens.size(); ++i) {
        const Token &t = tokens.at(i);
        if (dialect == Dialect::Sqlite) {
            if (t.kind == Token::Parameter && sql.at(t.start) == QLatin1Char(':'))
                found.append({t.start, t.end - t.start, sql.mid(t.start + 1, t.end - t.start - 1)});
            continue;
        }
        // ":name", but not the second colon of "::" nor a colon apart from its name.
        if (!isSymbol(sql, t, QLatin1Char(':')) || i + 1 >= tokens.size())
            continue;
        const Token &name = tokens.at(i + 1);
        const bool afterColon = i > 0 && isSymbol(sql, tokens.at(i - 1), QLatin1Char(':')) && tokens.at(i - 1).end == t.start;
        if (name.kind == Token::Word && name.start == t.end && !afterColon)
            found.append({t.start, name.end - t.start, sql.mid(name.start, name.end - name.start)});
    }
    return found;
}
