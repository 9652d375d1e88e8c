/*
 * Reads a meta-query, a lone condition or a lone order term into a syntax tree, and writes
 * conditions of that tree back as query text. Reader first splits the whole text into tokens,
 * once, ending them with an End token, and its recursive-descent methods then walk those tokens
 * through peek, next and accept. A condition descends from OR to AND, then to NOT or brackets,
 * then to a predicate and its operands. m_depth counts NOT, brackets and IN sub-queries against
 * maxNesting, and only the first error is kept, with its position counted from 1. compareText,
 * operandText and exprText turn a parsed predicate or expression back into text the Reader would
 * read the same way.
 */
#include "querysyntax.h"

#include <QSet>

namespace QuerySyntax {

namespace {

// Built once, on first use; tokenize upper-cases a word before looking it up, so "select" and
// "Select" are both the keyword SELECT.
const QSet<QString> &keywords()
{
    static const QSet<QString> words = {
        QStringLiteral("SELECT"), QStringLiteral("DISTINCT"), QStringLiteral("FROM"), QStringLiteral("AS"),
        QStringLiteral("INNER"), QStringLiteral("LEFT"), QStringLiteral("RIGHT"), QStringLiteral("FULL"),
        QStringLiteral("OUTER"), QStringLiteral("CROSS"), QStringLiteral("JOIN"), QStringLiteral("ON"),
        QStringLiteral("WHERE"), QStringLiteral("AND"), QStringLiteral("OR"), QStringLiteral("NOT"),
        QStringLiteral("IS"), QStringLiteral("NULL"), QStringLiteral("IN"), QStringLiteral("LIKE"),
        QStringLiteral("ILIKE"), QStringLiteral("ORDER"), QStringLiteral("BY"), QStringLiteral("ASC"),
        QStringLiteral("DESC"), QStringLiteral("NULLS"), QStringLiteral("FIRST"), QStringLiteral("LAST"),
        QStringLiteral("TRUE"), QStringLiteral("FALSE"),
        // Statements the language refuses: read as keywords so the refusal names them.
        QStringLiteral("INSERT"), QStringLiteral("UPDATE"), QStringLiteral("DELETE"), QStringLiteral("DROP"),
        QStringLiteral("CREATE"), QStringLiteral("ALTER"), QStringLiteral("UNION"), QStringLiteral("WITH")};
    return words;
}

// QChar::isLetter is Unicode-aware, so names may be written in any alphabet; a digit may follow
// the first character of a name but never start it.
bool isNameStart(QChar c) { return c.isLetter() || c == QLatin1Char('_'); }
bool isNameChar(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); }

} // namespace

bool isKeywordWord(const QString &word)
{
    // Case-insensitive, like tokenize: a text may not use such a word as a bare name, though it
    // may as a quoted one.
    return keywords().contains(word.toUpper());
}

Reader::Reader(const QString &text) : m_text(text) {}

// Keeps only the first error, so the failures reported by callers as the recursion unwinds never
// replace the message that names the real place; always returns false, so callers can write
// "return fail(…)".
bool Reader::fail(const QString &what, int pos)
{
    if (m_error.isEmpty())
        m_error = QStringLiteral("Ошибка в тексте запроса (позиция %1): %2").arg(pos + 1).arg(what);
    return false;
}

bool Reader::tokenize()
{
    // Runs once per Reader; later calls return whether that first run succeeded, so readSelect,
    // readCondition and readOrderTerm may each call it safely.
    if (m_lexed)
        return m_error.isEmpty();
    m_lexed = true;
    if (m_text.size() > maxTextLength) {
        m_error = QStringLiteral("Текст запроса слишком длинный: %1 знаков, допускается не больше %2")
                      .arg(m_text.size()).arg(maxTextLength);
        return false;
    }
    const QString &s = m_text;
    int i = 0;
    const int n = s.size();
    while (i < n) {
        const QChar c = s.at(i);
        if (c.isSpace()) {
            ++i;
            continue;
        }
        Token t;
        t.pos = i;
        // A double hyphen outside a string or a quoted name is refused outright; a single '-' goes
        // on to become a symbol.
        if (c == QLatin1Char('-') && i + 1 < n && s.at(i + 1) == QLatin1Char('-'))
            return fail(QStringLiteral("комментарии не допускаются"), i);
        if (isNameStart(c)) {
            int j = i;
            while (j < n && isNameChar(s.at(j)))
                ++j;
            t.text = s.mid(i, j - i);
            const QString upper = t.text.toUpper();
            // Keywords are stored upper-cased, so isKeyword and accept compare them against
            // upper-case words only; names keep the case they were written in.
            if (keywords().contains(upper)) {
                t.kind = Token::Keyword;
                t.text = upper;
            } else {
                t.kind = Token::Name;
            }
            i = j;
        } else if (c == QLatin1Char('"')) {
            // A quoted name: the same name, written so that it may hold any letter.
            int j = i + 1;
            QString name;
            for (;;) {
                if (j >= n)
                    return fail(QStringLiteral("не закрыта кавычка имени"), i);
                // A doubled quote inside a quoted name stands for one quote: "a""b" gives the name
                // a"b. A quoted name is always a Name token, even when it spells a keyword.
                if (s.at(j) == QLatin1Char('"')) {
                    if (j + 1 < n && s.at(j + 1) == QLatin1Char('"')) {
                        name += QLatin1Char('"');
                        j += 2;
                        continue;
                    }
                    break;
                }
                name += s.at(j++);
            }
            if (name.isEmpty())
                return fail(QStringLiteral("пустое имя"), i);
            t.kind = Token::Name;
            t.text = name;
            i = j + 1;
        } else if (c.isDigit()) {
            int j = i;
            while (j < n && s.at(j).isDigit())
                ++j;
            // A fraction is taken only when a digit follows the dot: "12.5" is one token, while
            // "12." gives "12" followed by the symbol ".".
            if (j + 1 < n && s.at(j) == QLatin1Char('.') && s.at(j + 1).isDigit()) {
                ++j;
                while (j < n && s.at(j).isDigit())
                    ++j;
            }
            // A letter straight after the digits, as in "12abc", fails rather than splitting into
            // a number and a name.
            if (j < n && isNameStart(s.at(j)))
                return fail(QStringLiteral("неверное число"), i);
            t.kind = Token::Number;
            t.text = s.mid(i, j - i);
            i = j;
        } else if (c == QLatin1Char('\'')) {
            int j = i + 1;
            QString value;
            for (;;) {
                if (j >= n)
                    return fail(QStringLiteral("не закрыта кавычка строки"), i);
                // Doubled apostrophes stand for one: 'it''s' gives the value it's.
                if (s.at(j) == QLatin1Char('\'')) {
                    if (j + 1 < n && s.at(j + 1) == QLatin1Char('\'')) {
                        value += QLatin1Char('\'');
                        j += 2;
                        continue;
                    }
                    break;
                }
                value += s.at(j++);
            }
            t.kind = Token::String;
            // '' is an empty text, never NULL: a null QString binds as NULL and writes as NULL.
            t.text = value.isNull() ? QStringLiteral("") : value;
            i = j + 1;
        } else if (c == QLatin1Char(':') && i + 1 < n && isNameStart(s.at(i + 1))) {
            int j = i + 1;
            while (j < n && isNameChar(s.at(j)))
                ++j;
            t.kind = Token::Bind;
            t.text = s.mid(i + 1, j - i - 1);
            i = j;
        } else {
            // The two-character operators are tried first so that "<=" is not read as "<" followed
            // by "="; "!=" becomes "<>", so later code meets only "<>".
            static const QStringList two = {QStringLiteral("<="), QStringLiteral(">="), QStringLiteral("<>"),
                                            QStringLiteral("!=")};
            const QString pair = s.mid(i, 2);
            if (two.contains(pair)) {
                t.kind = Token::Symbol;
                t.text = pair == QLatin1String("!=") ? QStringLiteral("<>") : pair;
                i += 2;
            } else if (QStringLiteral("=<>(),.;*-").contains(c)) {
                t.kind = Token::Symbol;
                t.text = c;
                ++i;
            } else {
                return fail(QStringLiteral("недопустимый знак «%1»").arg(c), i);
            }
        }
        t.end = i;
        m_tokens.append(t);
    }
    // The End token sits at the text's length and has empty text; peek and next never move past
    // it.
    Token end;
    end.pos = n;
    end.end = n;
    m_tokens.append(end);
    return true;
}

const Token &Reader::peek(int ahead) const
{
    // Clamped to the last token, so looking past the end yields End instead of going out of range;
    // tokenize must already have appended that End token.
    const int i = qMin(m_index + ahead, m_tokens.size() - 1);
    return m_tokens.at(i);
}

Token Reader::next()
{
    Token t = peek();
    // Stays on End once it gets there: repeated calls at the end keep returning End.
    if (m_index < m_tokens.size() - 1)
        ++m_index;
    return t;
}

bool Reader::isKeyword(const QString &word, int ahead) const
{
    const Token &t = peek(ahead);
    return t.kind == Token::Keyword && t.text == word;
}

bool Reader::isSymbol(const QString &symbol, int ahead) const
{
    const Token &t = peek(ahead);
    return t.kind == Token::Symbol && t.text == symbol;
}

bool Reader::accept(const QString &word)
{
    // Keywords and symbols are matched by their text, so a keyword must be given upper-case, as
    // tokenize stores it.
    if (isKeyword(word) || isSymbol(word)) {
        next();
        return true;
    }
    return false;
}

bool Reader::expect(const QString &word)
{
    if (accept(word))
        return true;
    return fail(QStringLiteral("ожидается «%1»").arg(word), peek().pos);
}

bool Reader::atEnd() const
{
    return peek().kind == Token::End;
}

int Reader::lastEnd() const
{
    // The end offset of the last token consumed, or 0 before any; expressions and the WHERE range
    // take their ends from it, so trailing spaces are left outside.
    return m_index > 0 ? m_tokens.at(qMin(m_index, m_tokens.size()) - 1).end : 0;
}

bool Reader::readDottedName(QStringList &parts, int &pos)
{
    // pos is set to where the name starts even when reading fails. "A.B.C" gives the parts A, B
    // and C; a dot must be followed by a name, so "A." fails.
    pos = peek().pos;
    if (peek().kind != Token::Name)
        return fail(QStringLiteral("ожидается имя"), peek().pos);
    parts << next().text;
    while (isSymbol(QStringLiteral("."))) {
        next();
        if (peek().kind != Token::Name)
            return fail(QStringLiteral("ожидается имя после точки"), peek().pos);
        parts << next().text;
    }
    return true;
}

bool Reader::readTableRef(TableRef &ref)
{
    QStringList parts;
    if (!readDottedName(parts, ref.pos))
        return false;
    ref.name = parts.join(QLatin1Char('.'));
    // The alias comes from AS and a name, from a bare name that follows, or else from the last
    // part of the dotted name: "X.Y" alone gets the alias Y. Keywords are no Name tokens, so in
    // "FROM T WHERE …" WHERE is never taken as the alias.
    if (accept(QStringLiteral("AS"))) {
        if (peek().kind != Token::Name)
            return fail(QStringLiteral("ожидается псевдоним объекта"), peek().pos);
        ref.alias = next().text;
    } else if (peek().kind == Token::Name) {
        ref.alias = next().text;
    } else {
        ref.alias = parts.last();
    }
    return true;
}

bool Reader::readSelect(Select &select)
{
    if (!tokenize())
        return false;
    // Only a SELECT is read; one trailing ';' is allowed, and anything else that follows is an
    // error.
    if (!isKeyword(QStringLiteral("SELECT")))
        return fail(QStringLiteral("допускается только запрос на выборку (SELECT)"), peek().pos);
    if (!readSelectBody(select, true))
        return false;
    accept(QStringLiteral(";"));
    if (!atEnd())
        return fail(QStringLiteral("лишний текст «%1»").arg(peek().text), peek().pos);
    return true;
}

bool Reader::readSelectBody(Select &select, bool statement)
{
    // Consumes the SELECT that the caller has already checked for.
    next();
    select.distinct = accept(QStringLiteral("DISTINCT"));
    do {
        SelectItem item;
        if (!readOperand(item.path))
            return false;
        // Select items must be object fields: a literal or a bind in the list fails here.
        if (item.path.kind != Operand::Path)
            return fail(QStringLiteral("ожидается поле объекта"), item.path.pos);
        if (accept(QStringLiteral("AS"))) {
            if (peek().kind != Token::Name)
                return fail(QStringLiteral("ожидается псевдоним поля"), peek().pos);
            item.alias = next().text;
        } else if (peek().kind == Token::Name) {
            item.alias = next().text;
        }
        select.items << item;
    } while (accept(QStringLiteral(",")));
    if (!expect(QStringLiteral("FROM")) || !readTableRef(select.from))
        return false;
    for (;;) {
        Join join;
        if (accept(QStringLiteral("CROSS"))) {
            join.kind = QStringLiteral("CROSS");
        } else if (accept(QStringLiteral("INNER"))) {
            join.kind = QStringLiteral("INNER");
        } else if (isKeyword(QStringLiteral("LEFT")) || isKeyword(QStringLiteral("RIGHT"))
                   || isKeyword(QStringLiteral("FULL"))) {
            join.kind = next().text;
            accept(QStringLiteral("OUTER"));
        } else if (isKeyword(QStringLiteral("JOIN"))) {
            join.kind = QStringLiteral("INNER");
        } else {
            break;
        }
        if (!expect(QStringLiteral("JOIN")) || !readTableRef(join.table))
            return false;
        // CROSS joins take no ON; every other kind must have one.
        if (join.kind != QLatin1String("CROSS")) {
            if (!expect(QStringLiteral("ON")) || !readOr(join.on))
                return false;
            join.hasOn = true;
        }
        select.joins << join;
    }
    if (isKeyword(QStringLiteral("WHERE"))) {
        // whereStart is the position of the WHERE keyword itself and whereEnd the end of the
        // condition's last token, so [whereStart, whereEnd) covers "WHERE …" exactly.
        select.whereStart = next().pos;
        if (!readOr(select.where))
            return false;
        select.whereEnd = lastEnd();
        select.hasWhere = true;
    }
    // A sub-query (statement false) reads no ORDER BY; an ORDER there is left to the caller, which
    // then expects the closing bracket and fails on it.
    if (statement && accept(QStringLiteral("ORDER"))) {
        if (!expect(QStringLiteral("BY")))
            return false;
        do {
            OrderTerm term;
            if (!readOrderTerm(term))
                return false;
            select.order << term;
        } while (accept(QStringLiteral(",")));
    }
    return true;
}

bool Reader::readCondition(Expr &expr)
{
    // A condition standing alone as the whole text: the text must end where the condition ends.
    if (!tokenize() || !readOr(expr))
        return false;
    if (!atEnd())
        return fail(QStringLiteral("лишний текст «%1»").arg(peek().text), peek().pos);
    return true;
}

bool Reader::readOrderTerm(OrderTerm &term)
{
    if (!tokenize())
        return false;
    // At index 0 the term is the whole text and must end where the term ends; inside
    // readSelectBody the index is further on, and whatever follows is left to the caller.
    const bool alone = m_index == 0;
    if (!readOperand(term.path))
        return false;
    if (term.path.kind != Operand::Path)
        return fail(QStringLiteral("ожидается поле объекта"), term.path.pos);
    if (accept(QStringLiteral("DESC")))
        term.descending = true;
    else
        accept(QStringLiteral("ASC"));
    if (accept(QStringLiteral("NULLS"))) {
        if (accept(QStringLiteral("FIRST")))
            term.nulls = QStringLiteral("FIRST");
        else if (accept(QStringLiteral("LAST")))
            term.nulls = QStringLiteral("LAST");
        else
            return fail(QStringLiteral("ожидается FIRST или LAST"), peek().pos);
    }
    if (alone && !atEnd())
        return fail(QStringLiteral("лишний текст «%1»").arg(peek().text), peek().pos);
    return true;
}

bool Reader::readOr(Expr &expr)
{
    Expr first;
    if (!readAnd(first))
        return false;
    // A single operand of OR is returned as it stands, with no node of its own. "a OR b OR c"
    // becomes one Or node with three children, and because each child is read by readAnd, AND
    // binds tighter than OR.
    if (!isKeyword(QStringLiteral("OR"))) {
        expr = std::move(first);
        return true;
    }
    expr = Expr();
    expr.kind = Expr::Or;
    expr.pos = first.pos;
    expr.start = first.start;
    expr.children.push_back(std::move(first));
    while (accept(QStringLiteral("OR"))) {
        Expr more;
        if (!readAnd(more))
            return false;
        expr.children.push_back(std::move(more));
    }
    expr.end = lastEnd();
    return true;
}

bool Reader::readAnd(Expr &expr)
{
    Expr first;
    if (!readNot(first))
        return false;
    if (!isKeyword(QStringLiteral("AND"))) {
        expr = std::move(first);
        return true;
    }
    expr = Expr();
    expr.kind = Expr::And;
    expr.pos = first.pos;
    expr.start = first.start;
    expr.children.push_back(std::move(first));
    while (accept(QStringLiteral("AND"))) {
        Expr more;
        if (!readNot(more))
            return false;
        expr.children.push_back(std::move(more));
    }
    expr.end = lastEnd();
    return true;
}

bool Reader::readNot(Expr &expr)
{
    // Only NOT and an opening bracket add a level, and the check comes before the level is
    // counted.
    const bool nests = isKeyword(QStringLiteral("NOT")) || isSymbol(QStringLiteral("("));
    if (nests && m_depth >= maxNesting)
        return fail(QStringLiteral("слишком глубокая вложенность скобок и NOT (допускается не больше %1 уровней)")
                        .arg(maxNesting),
                    peek().pos);
    // Level undoes its increment on every return, the failing ones included, so m_depth stays in
    // step with the recursion.
    struct Level {
        int &depth;
        const bool counted;
        Level(int &d, bool c) : depth(d), counted(c) { depth += c ? 1 : 0; }
        ~Level() { depth -= counted ? 1 : 0; }
    } level(m_depth, nests);
    if (isKeyword(QStringLiteral("NOT"))) {
        const int pos = next().pos;
        Expr inner;
        // NOT applies to another readNot, so "NOT NOT a" and "NOT (a OR b)" both read.
        if (!readNot(inner))
            return false;
        expr = Expr();
        expr.kind = Expr::Not;
        expr.pos = pos;
        expr.start = pos;
        expr.end = lastEnd();
        expr.children.push_back(std::move(inner));
        return true;
    }
    if (isSymbol(QStringLiteral("("))) {
        const int start = next().pos;
        // Brackets add no node of their own; they only widen the inner expression's start and end
        // so that its text span includes them.
        if (!readOr(expr) || !expect(QStringLiteral(")")))
            return false;
        expr.start = start;
        expr.end = lastEnd();
        return true;
    }
    const int start = peek().pos;
    if (!readPredicate(expr))
        return false;
    expr.start = start;
    expr.end = lastEnd();
    return true;
}

bool Reader::readPredicate(Expr &expr)
{
    expr = Expr();
    expr.pos = peek().pos;
    if (!readOperand(expr.left))
        return false;
    // The left side may be any operand, not only a field.
    if (accept(QStringLiteral("IS"))) {
        expr.kind = Expr::IsNull;
        expr.negated = accept(QStringLiteral("NOT"));
        return expect(QStringLiteral("NULL"));
    }
    bool negated = false;
    // NOT is taken as negation only when IN, LIKE or ILIKE follows it, so "a NOT = 1" fails at the
    // comparison below.
    if (isKeyword(QStringLiteral("NOT"))
        && (isKeyword(QStringLiteral("IN"), 1) || isKeyword(QStringLiteral("LIKE"), 1)
            || isKeyword(QStringLiteral("ILIKE"), 1))) {
        next();
        negated = true;
    }
    expr.negated = negated;
    if (accept(QStringLiteral("IN"))) {
        expr.kind = Expr::In;
        if (!expect(QStringLiteral("(")))
            return false;
        // "IN ()" is accepted, with an empty list.
        if (accept(QStringLiteral(")")))
            return true;
        if (isKeyword(QStringLiteral("SELECT"))) {
            // The values of a sub-query, however many: a level of nesting of its own.
            if (m_depth >= maxNesting)
                return fail(QStringLiteral("слишком глубокая вложенность скобок и NOT (допускается не больше %1 уровней)")
                                .arg(maxNesting),
                            peek().pos);
            ++m_depth;
            const int from = peek().pos;
            auto select = std::make_shared<Select>();
            const bool read = readSelectBody(*select, false);
            // The depth is restored before the closing bracket is checked, and when the body has
            // read well but no ')' follows, expect reports the error.
            --m_depth;
            if (!read || !isSymbol(QStringLiteral(")")))
                return read ? expect(QStringLiteral(")")) : false;
            // The sub-query is kept as its trimmed source text between the brackets, and exprText
            // writes it back from that text rather than from the tree.
            expr.selectText = m_text.mid(from, peek().pos - from).trimmed();
            expr.select = std::move(select);
            return expect(QStringLiteral(")"));
        }
        do {
            Operand item;
            if (!readOperand(item))
                return false;
            // An IN list may hold only values: fields and NULL are refused, and so is any item
            // past maxListItems.
            if (item.kind == Operand::Path || item.kind == Operand::Null)
                return fail(QStringLiteral("в списке IN допускаются только значения"), item.pos);
            if (expr.list.size() >= maxListItems)
                return fail(QStringLiteral("в списке IN больше %1 значений").arg(maxListItems), item.pos);
            expr.list << item;
        } while (accept(QStringLiteral(",")));
        return expect(QStringLiteral(")"));
    }
    if (isKeyword(QStringLiteral("LIKE")) || isKeyword(QStringLiteral("ILIKE"))) {
        expr.kind = Expr::Like;
        expr.op = next().text;
        return readOperand(expr.right);
    }
    static const QStringList compares = {QStringLiteral("="), QStringLiteral("<>"), QStringLiteral("<"),
                                         QStringLiteral(">"), QStringLiteral("<="), QStringLiteral(">=")};
    if (peek().kind == Token::Symbol && compares.contains(peek().text)) {
        expr.kind = Expr::Compare;
        expr.op = next().text;
        return readOperand(expr.right);
    }
    return fail(QStringLiteral("ожидается условие сравнения"), peek().pos);
}

bool Reader::readOperand(Operand &operand)
{
    // Resets the operand first, so nothing from an earlier use of it is kept.
    operand = Operand();
    const Token &t = peek();
    operand.pos = t.pos;
    switch (t.kind) {
    case Token::Name: {
        int pos = 0;
        operand.kind = Operand::Path;
        return readDottedName(operand.path, pos);
    }
    case Token::Number:
        operand.kind = Operand::Number;
        operand.text = next().text;
        return true;
    case Token::String:
        operand.kind = Operand::String;
        operand.text = next().text;
        return true;
    case Token::Bind:
        operand.kind = Operand::Bind;
        operand.text = next().text;
        return true;
    case Token::Keyword:
        if (t.text == QLatin1String("TRUE") || t.text == QLatin1String("FALSE")) {
            operand.kind = Operand::Bool;
            operand.text = next().text;
            return true;
        }
        if (t.text == QLatin1String("NULL")) {
            next();
            operand.kind = Operand::Null;
            return true;
        }
        break;
    case Token::Symbol:
        // A '-' directly before a number folds into it; since whitespace is skipped, "- 5" is also
        // read as the number "-5".
        if (t.text == QLatin1String("-") && peek(1).kind == Token::Number) {
            next();
            operand.kind = Operand::Number;
            operand.text = QLatin1Char('-') + next().text;
            return true;
        }
        break;
    case Token::End:
        return fail(QStringLiteral("неожиданный конец текста"), t.pos);
    }
    // Refused statement words get the message about SELECT alone; any other keyword in an
    // operand's place gets the general message.
    if (t.kind == Token::Keyword
        && (t.text == QLatin1String("INSERT") || t.text == QLatin1String("UPDATE")
            || t.text == QLatin1String("DELETE") || t.text == QLatin1String("DROP")))
        return fail(QStringLiteral("допускается только запрос на выборку (SELECT)"), t.pos);
    return fail(QStringLiteral("ожидается поле или значение, а не «%1»").arg(t.text), t.pos);
}

// The operator as query text, with the negation put back in: a negated LIKE gives "NOT LIKE", and
// a comparison gives its symbol as stored.
QString compareText(const Expr &expr)
{
    switch (expr.kind) {
    case Expr::IsNull:
        return expr.negated ? QStringLiteral("IS NOT NULL") : QStringLiteral("IS NULL");
    case Expr::In:
        return expr.negated ? QStringLiteral("NOT IN") : QStringLiteral("IN");
    case Expr::Like:
        return expr.negated ? QStringLiteral("NOT ") + expr.op : expr.op;
    default:
        return expr.op;
    }
}

// Strings are escaped again by doubling their apostrophes, so writing a value and reading it back
// yields the same value; numbers and TRUE or FALSE come back as the text that was read.
QString operandText(const Operand &operand)
{
    switch (operand.kind) {
    case Operand::Path:
        return operand.path.join(QLatin1Char('.'));
    case Operand::String: {
        QString s = operand.text;
        s.replace(QLatin1Char('\''), QStringLiteral("''"));
        return QLatin1Char('\'') + s + QLatin1Char('\'');
    }
    case Operand::Bind:
        return QLatin1Char(':') + operand.text;
    case Operand::Null:
        return QStringLiteral("NULL");
    default:
        return operand.text;
    }
}

// The children of AND and OR are written with nested true, so a group inside another gets
// brackets: And(a, Or(b, c)) becomes "a AND (b OR c)", while the top level, called with nested
// false, gets none.
QString exprText(const Expr &e, bool nested)
{
    switch (e.kind) {
    case Expr::And:
    case Expr::Or: {
        QStringList parts;
        for (const Expr &c : e.children)
            parts << exprText(c, true);
        const QString text = parts.join(e.kind == Expr::And ? QStringLiteral(" AND ") : QStringLiteral(" OR "));
        return nested ? QLatin1Char('(') + text + QLatin1Char(')') : text;
    }
    case Expr::Not:
        // The operand of NOT is bracketed when it is a group; a single predicate is written as it
        // is: "NOT a = 1".
        return QStringLiteral("NOT ") + exprText(e.children.front(), true);
    case Expr::IsNull:
        return operandText(e.left) + QLatin1Char(' ') + compareText(e);
    case Expr::In: {
        if (e.select)
            return operandText(e.left) + QLatin1Char(' ') + compareText(e) + QStringLiteral(" (") + e.selectText
                + QLatin1Char(')');
        QStringList items;
        for (const Operand &o : e.list)
            items << operandText(o);
        return operandText(e.left) + QLatin1Char(' ') + compareText(e) + QStringLiteral(" (")
            + items.join(QStringLiteral(", ")) + QLatin1Char(')');
    }
    default:
        return operandText(e.left) + QLatin1Char(' ') + compareText(e) + QLatin1Char(' ') + operandText(e.right);
    }
}

} // namespace QuerySyntax
