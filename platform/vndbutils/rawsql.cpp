#include "rawsql.h"

#include <sqlite3.h>

#include "sqlitereadguard.h"

namespace {

using Dialect = RawSql::Dialect;

struct Token {
    enum Kind { Word, QuotedName, Text, Number, Parameter, Symbol };
    Kind kind = Symbol;
    int start = 0;
    int end = 0;
    bool unicode = false;   // PostgreSQL's U&"…": escapes to decode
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
                t->unicode = true;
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

QString quotedText(const QString &sql, const Token &t)
{
    const int open = t.unicode ? t.start + 2 : t.start;
    const QChar quote = sql.at(open);
    QString inner = sql.mid(open + 1, t.end - open - 2);
    if (quote == QLatin1Char('['))
        return inner;
    return inner.replace(QString(2, quote), QString(quote));
}

// PostgreSQL's U&"…" with its escapes: \XXXX, \+XXXXXX and a doubled escape character.
QString decodeUnicodeName(const QString &text, QChar escape)
{
    QString out;
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i) != escape) {
            out += text.at(i);
            continue;
        }
        if (i + 1 < text.size() && text.at(i + 1) == escape) {
            out += escape;
            ++i;
            continue;
        }
        const bool wide = i + 1 < text.size() && text.at(i + 1) == QLatin1Char('+');
        const int digits = wide ? 6 : 4;
        const int from = wide ? i + 2 : i + 1;
        bool ok = false;
        const uint code = text.mid(from, digits).toUInt(&ok, 16);
        if (!ok || from + digits > text.size()) {
            out += text.at(i);
            continue;
        }
        out += QString::fromUcs4(&code, 1);
        i = from + digits - 1;
    }
    return out;
}

// The name a word or quoted name gives the database; *after* becomes the index of the token
// that follows the name (past a UESCAPE clause).
QString nameOf(const QString &sql, const QList<Token> &tokens, int index, Dialect dialect, int *after)
{
    const Token &t = tokens.at(index);
    *after = index + 1;
    if (t.kind == Token::Word)
        return dialect == Dialect::PostgreSql ? sql.mid(t.start, t.end - t.start).toLower() : sql.mid(t.start, t.end - t.start);
    QString name = quotedText(sql, t);
    if (t.unicode) {
        QChar escape = QLatin1Char('\\');
        if (index + 2 < tokens.size() && tokens.at(index + 1).kind == Token::Word
            && sql.mid(tokens.at(index + 1).start, tokens.at(index + 1).end - tokens.at(index + 1).start)
                       .compare(QLatin1String("uescape"), Qt::CaseInsensitive) == 0
            && tokens.at(index + 2).kind == Token::Text) {
            const QString given = quotedText(sql, tokens.at(index + 2));
            if (!given.isEmpty())
                escape = given.at(0);
            *after = index + 3;
        }
        name = decodeUnicodeName(name, escape);
    }
    return name;
}

// PostgreSQL's functions a raw read may call, as the server resolves their names: those that
// compute a value from their arguments (aggregates; text, number, date and time, array and JSON
// functions; casts written as calls; conditional and window functions) and a few that read the
// session's own state. Whatever is not here is refused: functions that act on other sessions,
// settings, locks, files, large objects or other databases, and those that run SQL given as a
// text (ts_rewrite, ts_stat, query_to_xml) or read tables past the statement's plan
// (table_to_xml).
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
    "ltrim", "rtrim", "lpad", "rpad", "substr", "left", "right", "strpos", "replace", "translate", "concat",
    "concat_ws", "format", "repeat", "reverse", "split_part", "starts_with", "chr", "ascii", "md5", "to_hex",
    "quote_literal", "quote_ident", "quote_nullable", "regexp_replace", "regexp_match", "regexp_matches",
    "regexp_split_to_array", "regexp_split_to_table", "regexp_like", "regexp_count", "regexp_instr",
    "regexp_substr", "string_to_array", "array_to_string", "encode", "decode", "convert_from", "convert_to",
    "to_ascii", "unistr",
    // number
    "abs", "ceil", "ceiling", "floor", "round", "trunc", "sign", "mod", "div", "power", "pow", "sqrt", "cbrt", "exp",
    "ln", "log", "log10", "pi", "degrees", "radians", "random", "width_bucket", "scale", "gcd", "lcm", "factorial",
    "sin", "cos", "tan", "asin", "acos", "atan", "atan2",
    // formatting
    "to_char", "to_number", "to_date", "to_timestamp",
    // date and time
    "now", "clock_timestamp", "statement_timestamp", "transaction_timestamp", "date_part", "date_trunc", "date_bin",
    "age", "make_date", "make_time", "make_timestamp", "make_timestamptz", "make_interval", "justify_days",
    "justify_hours", "justify_interval", "isfinite", "timezone",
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

// Words that PostgreSQL reads as syntax where a name and "(" follow each other: reserved words
// and those that cannot name a function (IN, EXISTS, ANY, VALUES, CAST, EXTRACT, COALESCE, …),
// so that no function of theirs is ever called by them unquoted.
const char *const postgresSyntaxWords[] = {
    // reserved
    "all", "analyse", "analyze", "and", "any", "array", "as", "asc", "asymmetric", "both", "case", "cast", "check",
    "collate", "column", "constraint", "create", "current_catalog", "current_date", "current_role", "current_time",
    "current_timestamp", "current_user", "default", "deferrable", "desc", "distinct", "do", "else", "end", "except",
    "false", "fetch", "for", "foreign", "from", "grant", "group", "having", "in", "initially", "intersect", "into",
    "lateral", "leading", "limit", "localtime", "localtimestamp", "not", "null", "offset", "on", "only", "or",
    "order", "placing", "primary", "references", "returning", "select", "session_user", "some", "symmetric",
    "table", "then", "to", "trailing", "true", "union", "unique", "user", "using", "variadic", "when", "where",
    "window", "with",
    // those that cannot name a function or a type
    "between", "bigint", "bit", "boolean", "char", "character", "coalesce", "dec", "decimal", "exists", "extract",
    "float", "greatest", "grouping", "inout", "int", "integer", "interval", "least", "national", "nchar", "none",
    "normalize", "nullif", "numeric", "out", "overlay", "position", "precision", "real", "row", "setof",
    "smallint", "substring", "time", "timestamp", "treat", "trim", "values", "varchar", "xmlattributes",
    "xmlconcat", "xmlelement", "xmlexists", "xmlforest", "xmlnamespaces", "xmlparse", "xmlpi", "xmlroot",
    "xmlserialize", "xmltable",
    // operators and joins no function is named after
    "is", "isnull", "notnull", "like", "ilike", "similar", "overlaps", "join", "cross", "inner", "outer", "full",
    "natural"};

// SQLite's words that stand before "(" as syntax. Its authorizer decides on SQLite's own parse
// which functions a statement calls, so this list only keeps the check's message plain.
const char *const sqliteSyntaxWords[] = {
    "all", "and", "as", "between", "by", "case", "cast", "collate", "cross", "distinct", "else", "end", "escape",
    "except", "exists", "filter", "from", "full", "group", "groups", "having", "in", "inner", "intersect", "is",
    "isnull", "join", "left", "limit", "match", "materialized", "natural", "not", "notnull", "offset", "on", "or",
    "order", "outer", "over", "partition", "range", "recursive", "right", "rows", "select", "then", "union",
    "using", "values", "when", "where", "window", "with"};

template <int N>
bool listed(const QString &word, const char *const (&list)[N])
{
    for (const char *entry : list)
        if (word == QLatin1String(entry))
            return true;
    return false;
}

QString wordAt(const QString &sql, const QList<Token> &tokens, int index)
{
    if (index < 0 || index >= tokens.size() || tokens.at(index).kind != Token::Word)
        return QString();
    const Token &t = tokens.at(index);
    return sql.mid(t.start, t.end - t.start).toLower();
}

// The index of the ")" that closes the "(" at open, or -1.
int closingParenthesis(const QString &sql, const QList<Token> &tokens, int open, int count)
{
    int depth = 0;
    for (int k = open; k < count; ++k) {
        if (isSymbol(sql, tokens.at(k), QLatin1Char('(')))
            ++depth;
        else if (isSymbol(sql, tokens.at(k), QLatin1Char(')')) && --depth == 0)
            return k;
    }
    return -1;
}

// Finds the first function a statement calls that its dialect does not allow. A name followed by
// "(" is a call unless the database reads it otherwise: a word of syntax (unquoted), a type after
// "::" or AS, an alias after AS, a WITH query's name before its column list, the parts of a call
// (OVER, FILTER, WITHIN GROUP) and of GROUP BY (ROLLUP, CUBE, GROUPING SETS). A qualified call is
// allowed only in PostgreSQL's own schema.
bool findRefusedCall(const QString &sql, const QList<Token> &tokens, int count, Dialect dialect, QString *function)
{
    const bool postgres = dialect == Dialect::PostgreSql;
    // Per open "(": whether it opens a call or a part of one; per depth: the clause it is in.
    QVector<bool> callOpens(count, false);
    QVector<bool> closesCall(count, false);
    QList<bool> opened;
    QStringList clauses{QString()};
    for (int i = 0; i < count; ++i) {
        const Token &t = tokens.at(i);
        if (isSymbol(sql, t, QLatin1Char('('))) {
            opened.append(callOpens.at(i));
            clauses.append(QString());
            continue;
        }
        if (isSymbol(sql, t, QLatin1Char(')'))) {
            closesCall[i] = !opened.isEmpty() && opened.takeLast();
            if (clauses.size() > 1)
                clauses.removeLast();
            continue;
        }
        if (t.kind != Token::Word && t.kind != Token::QuotedName)
            continue;
        const QString word = wordAt(sql, tokens, i);
        if (listed(word, {"select", "from", "where", "group", "having", "order", "window", "limit", "offset",
                          "union", "intersect", "except", "with", "values", "on", "using"}))
            clauses.last() = word;
        int after = i + 1;
        const QString name = nameOf(sql, tokens, i, dialect, &after);
        if (after >= count || !isSymbol(sql, tokens.at(after), QLatin1Char('(')))
            continue;
        const bool qualified = i > 0 && isSymbol(sql, tokens.at(i - 1), QLatin1Char('.'));
        const QString before = qualified ? QString() : wordAt(sql, tokens, i - 1);
        const bool afterCall = i > 0 && closesCall.at(i - 1);
        if (!qualified && !word.isEmpty()) {
            const bool syntax = postgres ? listed(word, postgresSyntaxWords) : listed(word, sqliteSyntaxWords);
            const bool partOfCall = ((word == QLatin1String("over") || word == QLatin1String("filter")) && afterCall)
                || (word == QLatin1String("group") && before == QLatin1String("within"));
            if (partOfCall) {
                callOpens[after] = true;
                continue;
            }
            if (syntax || (word == QLatin1String("sets") && before == QLatin1String("grouping"))
                || ((word == QLatin1String("rollup") || word == QLatin1String("cube")) && clauses.last() == QLatin1String("group"))
                || (word == QLatin1String("materialized") && (before == QLatin1String("as") || before == QLatin1String("not")))
                || (word == QLatin1String("varying") && listed(before, {"character", "char", "bit", "nchar"}))
                || (word == QLatin1String("zone") && before == QLatin1String("time")))
                continue;
        }
        if (!qualified) {
            // After AS: an alias with its columns, or the type of a cast.
            if (before == QLatin1String("as"))
                continue;
            // After "::": a type with its modifiers.
            if (postgres && i > 1 && isSymbol(sql, tokens.at(i - 1), QLatin1Char(':'))
                && isSymbol(sql, tokens.at(i - 2), QLatin1Char(':')))
                continue;
            // WITH name (columns) AS (…)
            if (before == QLatin1String("with") || before == QLatin1String("recursive")
                || (i > 0 && isSymbol(sql, tokens.at(i - 1), QLatin1Char(',')))) {
                const int close = closingParenthesis(sql, tokens, after, count);
                const QString next = wordAt(sql, tokens, close + 1);
                if (close > 0 && next == QLatin1String("as")
                    && (close + 2 < count
                        && (isSymbol(sql, tokens.at(close + 2), QLatin1Char('('))
                            || listed(wordAt(sql, tokens, close + 2), {"materialized", "not"}))))
                    continue;
            }
        }
        callOpens[after] = true;
        bool allowed = postgres ? listed(name, postgresAllowed) : SqliteReadGuard::isAllowedFunction(name.toUtf8().constData());
        QString shown = name;
        if (qualified) {
            // PostgreSQL's own functions may be named in their schema; nothing else is qualified.
            QString qualifier;
            if (i > 1 && (tokens.at(i - 2).kind == Token::Word || tokens.at(i - 2).kind == Token::QuotedName)) {
                int skip = 0;
                qualifier = nameOf(sql, tokens, i - 2, dialect, &skip);
            }
            const bool threeParts = i > 2 && isSymbol(sql, tokens.at(i - 3), QLatin1Char('.'));
            allowed = allowed && postgres && !threeParts && qualifier == QLatin1String("pg_catalog");
            if (!allowed && (threeParts || qualifier != QLatin1String("pg_catalog")))
                shown = qualifier + QLatin1Char('.') + name;
        }
        if (!allowed) {
            *function = shown;
            return true;
        }
    }
    return false;
}

} // namespace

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

RawSql::ReadCheck RawSql::checkRead(const QString &sql, Dialect dialect)
{
    ReadCheck check;
    check.statement = sql.trimmed();
    QList<Token> tokens;
    // A zero character ends the text for the server's C strings: what follows it would go unseen.
    if (sql.contains(QChar(0)) || !Scanner(sql, dialect).run(&tokens)) {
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
    if (verb != QLatin1String("select") && verb != QLatin1String("with")) {
        check.verdict = Verdict::NotARead;
        return check;
    }
    if (findRefusedCall(sql, tokens, count, dialect, &check.function)) {
        check.verdict = Verdict::DeniedCall;
        return check;
    }
    check.verdict = Verdict::Read;
    return check;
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
    case Verdict::DeniedCall:
        return QStringLiteral("функция %1 не допускается: запрос может вызывать только функции, которые вычисляют "
                              "значения")
            .arg(function);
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
