#include "rawsql.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <memory>

#include <pg_query.h>
#include <sqlite3.h>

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

// The names of a list of String nodes ({"String": {"sval": …}}).
QStringList stringList(const QJsonValue &list)
{
    QStringList names;
    for (const QJsonValue &item : list.toArray())
        names << item.toObject().value(QStringLiteral("String")).toObject().value(QStringLiteral("sval")).toString();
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

// Walks the parse tree of one PostgreSQL statement (libpg_query's JSON: a node is an object of
// one key, its type, whose value holds its fields; a field of a fixed node type holds the fields
// alone) and notes everything a raw read may not do. Every node is walked, whatever clause holds
// it, so a call, a relation, a cast or an operator counts wherever the grammar puts it.
class TreeCheck
{
public:
    explicit TreeCheck(const RawSql::Tables &tables) : tables(tables) {}

    QList<Refusal> refusals;

    // A SELECT, with the WITH queries whose names are visible where it stands.
    void select(const QJsonObject &stmt, const QStringList &scope)
    {
        if (stmt.contains(QStringLiteral("intoClause")))
            refuse(RawSql::Verdict::DeniedClause, QStringLiteral("SELECT … INTO"),
                   stmt.value(QStringLiteral("intoClause")).toObject().value(QStringLiteral("rel")).toObject());
        QStringList inner = scope;
        const QJsonObject with = stmt.value(QStringLiteral("withClause")).toObject();
        if (!with.isEmpty()) {
            // A WITH query sees those before it, or with RECURSIVE all of its list; the rest of
            // the statement sees them all.
            const bool recursive = with.value(QStringLiteral("recursive")).toBool();
            const QJsonArray ctes = with.value(QStringLiteral("ctes")).toArray();
            QStringList names;
            for (const QJsonValue &cte : ctes)
                names << cte.toObject().value(QStringLiteral("CommonTableExpr")).toObject().value(QStringLiteral("ctename")).toString();
            for (int i = 0; i < ctes.size(); ++i) {
                const QJsonObject cte = ctes.at(i).toObject().value(QStringLiteral("CommonTableExpr")).toObject();
                const QStringList seen = scope + (recursive ? names : names.mid(0, i));
                for (auto it = cte.begin(); it != cte.end(); ++it)
                    if (it.key() != QLatin1String("ctename") && it.key() != QLatin1String("aliascolnames"))
                        walk(it.value(), seen);
            }
            inner += names;
        }
        for (auto it = stmt.begin(); it != stmt.end(); ++it) {
            const QString key = it.key();
            if (key == QLatin1String("withClause") || key == QLatin1String("intoClause"))
                continue;
            // The two sides of UNION, INTERSECT and EXCEPT are SELECTs of their own.
            if (key == QLatin1String("larg") || key == QLatin1String("rarg"))
                select(it.value().toObject(), inner);
            else
                walk(it.value(), inner);
        }
    }

private:
    void refuse(RawSql::Verdict verdict, const QString &name, const QJsonObject &at)
    {
        refusals.append({verdict, name, at.value(QStringLiteral("location")).toInt(-1)});
    }

    void walk(const QJsonValue &value, const QStringList &scope)
    {
        if (value.isArray()) {
            for (const QJsonValue &item : value.toArray())
                walk(item, scope);
            return;
        }
        if (!value.isObject())
            return;
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            const QString key = it.key();
            if (!key.isEmpty() && key.at(0).isUpper())
                node(key, it.value().toObject(), scope);
            else if (key == QLatin1String("typeName"))
                type(it.value().toObject());
            else
                walk(it.value(), scope);
        }
    }

    // The fields of a node but those named.
    void fields(const QJsonObject &object, const QStringList &scope, std::initializer_list<const char *> skipped)
    {
        for (auto it = object.begin(); it != object.end(); ++it) {
            bool skip = false;
            for (const char *name : skipped)
                skip = skip || it.key() == QLatin1String(name);
            if (skip)
                continue;
            if (it.key() == QLatin1String("typeName"))
                type(it.value().toObject());
            else
                walk(it.value(), scope);
        }
    }

    void node(const QString &kind, const QJsonObject &object, const QStringList &scope)
    {
        if (kind == QLatin1String("SelectStmt")) {
            select(object, scope);
        } else if (kind.endsWith(QLatin1String("Stmt"))) {
            // A statement inside a read: INSERT, UPDATE, DELETE or MERGE in a WITH.
            QString verb = kind.chopped(4).toUpper();
            refuse(RawSql::Verdict::DeniedClause, verb, object.value(QStringLiteral("relation")).toObject());
        } else if (kind == QLatin1String("FuncCall")) {
            function(object);
            fields(object, scope, {"funcname"});
        } else if (kind == QLatin1String("RangeVar")) {
            relation(object, scope);
        } else if (kind == QLatin1String("TypeName")) {
            type(object);
        } else if (kind == QLatin1String("A_Expr")) {
            operatorName(object.value(QStringLiteral("name")), object);
            fields(object, scope, {"name"});
        } else if (kind == QLatin1String("SortBy")) {
            operatorName(object.value(QStringLiteral("useOp")), object);
            fields(object, scope, {"useOp"});
        } else if (kind == QLatin1String("SubLink")) {
            operatorName(object.value(QStringLiteral("operName")), object);
            fields(object, scope, {"operName"});
        } else if (kind == QLatin1String("RangeTableSample")) {
            QString name, shown;
            if (!ownOrUnqualified(stringList(object.value(QStringLiteral("method"))), &name, &shown)
                || !listed(name, postgresSampleMethods))
                refuse(RawSql::Verdict::DeniedCall, shown, object);
            fields(object, scope, {"method"});
        } else if (kind == QLatin1String("LockingClause")) {
            static const QMap<QString, QString> clauses{{QStringLiteral("LCS_FORKEYSHARE"), QStringLiteral("FOR KEY SHARE")},
                                                        {QStringLiteral("LCS_FORSHARE"), QStringLiteral("FOR SHARE")},
                                                        {QStringLiteral("LCS_FORNOKEYUPDATE"), QStringLiteral("FOR NO KEY UPDATE")},
                                                        {QStringLiteral("LCS_FORUPDATE"), QStringLiteral("FOR UPDATE")}};
            refuse(RawSql::Verdict::DeniedClause,
                   clauses.value(object.value(QStringLiteral("strength")).toString(), QStringLiteral("FOR UPDATE")), object);
        } else {
            walk(object, scope);
        }
    }

    void function(const QJsonObject &call)
    {
        QString name, shown;
        if (!ownOrUnqualified(stringList(call.value(QStringLiteral("funcname"))), &name, &shown)
            || !listed(name, postgresAllowed))
            refuse(RawSql::Verdict::DeniedCall, shown, call);
    }

    // A relation read: a WITH query in scope (unqualified), or a table of the system's. An
    // unqualified name is found on the read's search path (RawSql::searchPath): PostgreSQL's own
    // schema comes first, whose relations all begin with "pg_", then the system's schemas.
    void relation(const QJsonObject &range, const QStringList &scope)
    {
        const QString catalog = range.value(QStringLiteral("catalogname")).toString();
        const QString schema = range.value(QStringLiteral("schemaname")).toString();
        const QString name = range.value(QStringLiteral("relname")).toString();
        QStringList parts{catalog, schema, name};
        parts.removeAll(QString());
        bool allowed = false;
        if (catalog.isEmpty() && schema.isEmpty())
            allowed = scope.contains(name)
                || (!name.startsWith(QLatin1String("pg_")) && !tables.schemaOf(name).isEmpty());
        else if (catalog.isEmpty())
            allowed = tables.contains(schema, name);
        if (!allowed)
            refuse(RawSql::Verdict::DeniedRelation, parts.join(QLatin1Char('.')), range);
    }

    void type(const QJsonObject &typeName)
    {
        QString name, shown;
        bool allowed = !typeName.contains(QStringLiteral("pct_type"))
            && ownOrUnqualified(stringList(typeName.value(QStringLiteral("names"))), &name, &shown);
        // An array type's own name begins with "_".
        if (allowed)
            allowed = listed(name.startsWith(QLatin1Char('_')) ? name.mid(1) : name, postgresAllowedTypes);
        if (!allowed)
            refuse(RawSql::Verdict::DeniedType, shown, typeName);
        for (const QJsonValue &modifier : typeName.value(QStringLiteral("typmods")).toArray())
            walk(modifier, {});
    }

    // Only PostgreSQL's own operators: an unqualified one is found in its schema first.
    void operatorName(const QJsonValue &names, const QJsonObject &at)
    {
        const QStringList parts = stringList(names);
        QString name, shown;
        if (!parts.isEmpty() && !ownOrUnqualified(parts, &name, &shown))
            refuse(RawSql::Verdict::DeniedOperator, QStringLiteral("OPERATOR(%1)").arg(shown), at);
    }

    const RawSql::Tables &tables;
};

// libpg_query writes the tree it parsed recursively, one call a level of the tree and without a
// check of its stack, and a chain of binary operators ("1+1+1…") makes a level of every two
// characters: about 130 bytes of stack a level were measured, so 65 a character. The parse runs
// on a thread of its own whose stack holds the deepest tree a text of at most maxParsedBytes can
// make, about twice over; a longer text is not parsed at all. The C library keeps the stacks of
// ended threads up to 40 MB for the next ones, so a stack within that makes a thread cheap.
constexpr int maxParsedBytes = 256 * 1024;
constexpr uint parserStackBytes = 32 * 1024 * 1024;

struct ParserRun {
    bool ran = false;
    QByteArray tree;       // the JSON of the parse tree
    QString error;         // the parser's message; empty when it parsed the text
    int cursor = 0;        // the character it points at, from 1
};

ParserRun parseOnItsOwnStack(const QByteArray &utf8)
{
    ParserRun run;
    // The parser keeps its memory for the thread that calls it (libpg_query is thread-safe):
    // the result is freed here, the rest as the thread ends (libpg_query frees a thread's memory
    // then by itself; pg_query_exit() as well would free it twice).
    std::unique_ptr<QThread> thread(QThread::create([&run, &utf8] {
        PgQueryParseResult parsed = pg_query_parse(utf8.constData());
        if (parsed.error) {
            run.error = QString::fromUtf8(parsed.error->message);
            run.cursor = parsed.error->cursorpos;
        } else {
            run.tree = QByteArray(parsed.parse_tree);
        }
        pg_query_free_parse_result(parsed);
        run.ran = true;
    }));
    thread->setStackSize(parserStackBytes);
    thread->start();
    thread->wait();
    return run;
}

// The character position (from 1) of a byte offset into a UTF-8 text.
int characterPosition(const QByteArray &utf8, int offset)
{
    return offset < 0 ? 0 : QString::fromUtf8(utf8.left(offset)).size() + 1;
}

// The shape of a PostgreSQL text from its parse tree; with tables, the whole decision.
RawSql::ReadCheck checkPostgres(const QString &sql, const RawSql::Tables *tables)
{
    using Verdict = RawSql::Verdict;
    RawSql::ReadCheck check;
    check.statement = sql.trimmed();
    // A zero character ends the text for the server's C strings: what follows it would go unseen.
    if (sql.contains(QChar(0))) {
        check.verdict = Verdict::Unfinished;
        return check;
    }
    const QByteArray utf8 = sql.toUtf8();
    if (utf8.size() > maxParsedBytes) {
        check.verdict = Verdict::TooComplex;
        check.name = QStringLiteral("текст длиннее %1 байт").arg(maxParsedBytes);
        return check;
    }
    const ParserRun parsed = parseOnItsOwnStack(utf8);
    if (!parsed.ran) {
        check.verdict = Verdict::TooComplex;
        check.name = QStringLiteral("разбор текста не запущен");
        return check;
    }
    if (!parsed.error.isEmpty()) {
        check.verdict = Verdict::Syntax;
        check.syntaxError = parsed.error;
        check.position = parsed.cursor;
        return check;
    }
    QJsonParseError jsonError;
    const QJsonDocument document = QJsonDocument::fromJson(parsed.tree, &jsonError);
    if (jsonError.error != QJsonParseError::NoError) {
        check.verdict = Verdict::TooComplex;
        check.name = jsonError.error == QJsonParseError::DeepNesting ? QStringLiteral("выражения вложены слишком глубоко")
                                                                      : jsonError.errorString();
        return check;
    }
    const QJsonArray statements = document.object().value(QStringLiteral("stmts")).toArray();
    if (statements.size() > 1) {
        check.verdict = Verdict::Several;
        return check;
    }
    if (statements.isEmpty()) {
        check.verdict = Verdict::NotARead;
        return check;
    }
    // The statement's own text: what the separators and blanks after it leave.
    const QJsonObject raw = statements.first().toObject();
    const int from = raw.value(QStringLiteral("stmt_location")).toInt();
    const int length = raw.value(QStringLiteral("stmt_len")).toInt();
    check.statement = QString::fromUtf8(length > 0 ? utf8.mid(from, length) : utf8.mid(from)).trimmed();
    const QJsonObject stmt = raw.value(QStringLiteral("stmt")).toObject();
    if (!stmt.contains(QStringLiteral("SelectStmt"))) {
        check.verdict = Verdict::NotARead;
        return check;
    }
    if (!tables) {
        check.verdict = Verdict::Read;
        return check;
    }
    TreeCheck tree(*tables);
    tree.select(stmt.value(QStringLiteral("SelectStmt")).toObject(), {});
    // The first refusal in the text is told; a clause without a place first of all.
    const Refusal *first = nullptr;
    for (const Refusal &r : qAsConst(tree.refusals))
        if (!first || r.location < first->location)
            first = &r;
    if (!first) {
        check.verdict = Verdict::Read;
        return check;
    }
    check.verdict = first->verdict;
    check.name = first->name;
    check.position = characterPosition(utf8, first->location);
    return check;
}

// The shape of an SQLite text by SQLite's rules of texts, names and comments.
RawSql::ReadCheck checkSqlite(const QString &sql)
{
    using Verdict = RawSql::Verdict;
    RawSql::ReadCheck check;
    check.statement = sql.trimmed();
    QList<Token> tokens;
    if (sql.contains(QChar(0)) || !Scanner(sql, Dialect::Sqlite).run(&tokens)) {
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
    int first = 0;
    while (first < count && isSymbol(sql, tokens.at(first), QLatin1Char('(')))
        ++first;
    const QString verb = first < count && tokens.at(first).kind == Token::Word
        ? sql.mid(tokens.at(first).start, tokens.at(first).end - tokens.at(first).start).toLower()
        : QString();
    check.verdict = verb == QLatin1String("select") || verb == QLatin1String("with") ? Verdict::Read : Verdict::NotARead;
    return check;
}

} // namespace

void RawSql::Tables::add(const QString &schema, const QString &table)
{
    m_tables[schema].insert(table);
}

bool RawSql::Tables::contains(const QString &schema, const QString &table) const
{
    const auto it = m_tables.constFind(schema);
    return it != m_tables.constEnd() && it->contains(table);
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
        for (const QString &table : it.value())
            lines += it.key() + QLatin1Char('\t') + table + QLatin1Char('\n');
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

QString RawSql::databaseReason(const QString &error)
{
    return error.contains(QLatin1String(": syntax error")) ? QStringLiteral("синтаксическая ошибка в запросе: ") + error : error;
}

QString RawSql::sqliteRefusal(int action, const QString &name)
{
    ReadCheck check;
    check.name = name;
    check.verdict = action == SQLITE_FUNCTION ? Verdict::DeniedCall : action == SQLITE_READ ? Verdict::DeniedRelation : Verdict::NotARead;
    return check.reason();
}

QString RawSql::ReadCheck::reason() const
{
    switch (verdict) {
    case Verdict::Read:
        return QString();
    case Verdict::NotARead:
        return QStringLiteral("допускается только запрос, который читает данные (SELECT или WITH … SELECT)");
    case Verdict::Several:
        return QStringLiteral("текст должен быть одним запросом: знак «;» вне кавычек и комментариев допускается "
                              "только в конце");
    case Verdict::Unfinished:
        return QStringLiteral("в тексте запроса не закрыты кавычки, имя или комментарий");
    case Verdict::Syntax:
        return QStringLiteral("синтаксическая ошибка в запросе: %1 (позиция %2)").arg(syntaxError).arg(position);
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
