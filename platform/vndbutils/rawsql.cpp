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

// PostgreSQL's functions a raw read may not call, by name and by the start of a name.
const char *const postgresDenied[] = {
    "set_config", "pg_cancel_backend", "pg_terminate_backend", "pg_signal_backend", "pg_reload_conf",
    "pg_rotate_logfile", "pg_rotate_logfile_old", "pg_log_backend_memory_contexts", "pg_promote",
    "pg_switch_wal", "pg_switch_xlog", "pg_start_backup", "pg_stop_backup", "pg_backup_start", "pg_backup_stop",
    "pg_wal_replay_pause", "pg_wal_replay_resume", "pg_xlog_replay_pause", "pg_xlog_replay_resume",
    "pg_read_file", "pg_read_binary_file", "pg_read_file_old", "pg_stat_file", "pg_logdir_ls", "pg_notify",
    "pg_import_system_collations", "pg_logical_emit_message", "pg_drop_replication_slot",
    "pg_stat_statements_reset", "query_to_xml", "query_to_xmlschema", "query_to_xml_and_xmlschema",
    "cursor_to_xml", "cursor_to_xmlschema", "ts_stat", "loread", "lowrite"};
const char *const postgresDeniedPrefixes[] = {
    "pg_ls_", "pg_file_", "pg_advisory_", "pg_try_advisory_", "pg_stat_reset", "pg_replication_origin_",
    "pg_replication_slot_", "pg_create_", "pg_copy_", "pg_logical_slot_", "lo_", "dblink"};

} // namespace

RawSql::Dialect RawSql::dialectOf(const QString &qtDriver)
{
    return qtDriver == QLatin1String("QSQLITE") ? Dialect::Sqlite : Dialect::PostgreSql;
}

bool RawSql::isDeniedFunction(const QString &name, Dialect dialect)
{
    if (dialect == Dialect::Sqlite)
        return SqliteReadGuard::isDeniedFunction(name.toUtf8().constData());
    for (const char *denied : postgresDenied)
        if (name == QLatin1String(denied))
            return true;
    for (const char *prefix : postgresDeniedPrefixes)
        if (name.startsWith(QLatin1String(prefix)))
            return true;
    return false;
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
    for (int i = 0; i < count; ++i) {
        const Token &t = tokens.at(i);
        if (t.kind != Token::Word && t.kind != Token::QuotedName)
            continue;
        int after = i + 1;
        const QString name = nameOf(sql, tokens, i, dialect, &after);
        if (after < count && isSymbol(sql, tokens.at(after), QLatin1Char('(')) && isDeniedFunction(name, dialect)) {
            check.verdict = Verdict::DeniedCall;
            check.function = name;
            return check;
        }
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
        return QStringLiteral("функция %1 не допускается: она действует на другие сеансы, файлы или настройки "
                              "сервера")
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
