// The syntax tree of a meta-query and its reader: the grammar of the meta-query language, with
// no knowledge of the metadata. QueryParser resolves and translates what it reads.
#ifndef QUERYSYNTAX_H
#define QUERYSYNTAX_H

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace QuerySyntax {

struct Select;

struct Token
{
    enum Kind { End, Name, Keyword, Number, String, Bind, Symbol };
    Kind kind = End;
    QString text;      // keywords upper-case; strings without their quotes
    int pos = 0;
    int end = 0;       // the position just after it
};

struct Operand
{
    enum Kind { None, Path, String, Number, Bool, Null, Bind };
    Kind kind = None;
    QStringList path;  // Path: alias, field[, field of the linked table …]
    QString text;      // String, Number, Bind name; Bool "TRUE"/"FALSE"
    int pos = 0;
};

struct Expr
{
    enum Kind { And, Or, Not, Compare, IsNull, In, Like };
    Kind kind = Compare;
    std::vector<Expr> children;  // And, Or: two or more; Not: one
    Operand left;
    QString op;                  // Compare: "=", "<>", "<" …; Like: "LIKE" or "ILIKE"
    Operand right;
    QList<Operand> list;         // In
    // In: the sub-query whose one column gives the values, in place of a list (null: a list),
    // and its text as written.
    std::shared_ptr<const Select> select;
    QString selectText;
    bool negated = false;        // IS NOT NULL, NOT IN, NOT LIKE
    int pos = 0;
    // Where the expression stands in the text, its brackets included: [start, end).
    int start = 0;
    int end = 0;
};

struct TableRef
{
    QString name;      // full name as written: "Справочники.X", "Справочник.X", "X"
    QString alias;     // the AS name; the last part of the name when none is given
    int pos = 0;
};

struct SelectItem
{
    Operand path;
    QString alias;     // empty when none is given
};

struct Join
{
    QString kind;      // "INNER", "LEFT", "RIGHT", "FULL", "CROSS"
    TableRef table;
    bool hasOn = false;
    Expr on;
};

struct OrderTerm
{
    Operand path;
    bool descending = false;
    QString nulls;     // "", "FIRST", "LAST"
};

struct Select
{
    bool distinct = false;
    QList<SelectItem> items;
    TableRef from;
    QList<Join> joins;
    bool hasWhere = false;
    Expr where;
    // Where the selection stands in the text: from its WHERE to the end of its condition.
    int whereStart = 0;
    int whereEnd = 0;
    QList<OrderTerm> order;
};

// Whether a word is one of the language's keywords, in whatever case it is written.
bool isKeywordWord(const QString &word);

// The limits every text read here keeps, so that no stored query can exhaust the stack (the
// reader, the SQL writer and the tree are recursive) or take minutes to translate. The nesting
// is what SQLite's own parser still reads when every level is a bracket on the right of an AND
// or OR (it gives up at about 30).
const int maxTextLength = 1000000;   // characters of one text
const int maxNesting = 25;           // brackets and NOT inside each other
const int maxListItems = 10000;      // values of one IN list

// Reads the grammar; on failure error() says what was expected where (in Russian, for users).
class Reader
{
public:
    explicit Reader(const QString &text);

    bool readSelect(Select &select);
    // A condition alone (record-set conditions).
    bool readCondition(Expr &expr);
    // An order term alone: a path with DESC/ASC and NULLS FIRST/LAST.
    bool readOrderTerm(OrderTerm &term);
    QString error() const { return m_error; }

private:
    bool tokenize();
    const Token &peek(int ahead = 0) const;
    Token next();
    bool isKeyword(const QString &word, int ahead = 0) const;
    bool isSymbol(const QString &symbol, int ahead = 0) const;
    bool accept(const QString &keywordOrSymbol);
    bool expect(const QString &keywordOrSymbol);
    bool fail(const QString &what, int pos);
    bool readDottedName(QStringList &parts, int &pos);
    bool readTableRef(TableRef &ref);
    // SELECT … FROM … [JOIN …] [WHERE …], and for a statement (not a sub-query) ORDER BY.
    bool readSelectBody(Select &select, bool statement);
    bool readOr(Expr &expr);
    bool readAnd(Expr &expr);
    bool readNot(Expr &expr);
    bool readPredicate(Expr &expr);
    bool readOperand(Operand &operand);
    bool atEnd() const;
    // The position just after the last token read.
    int lastEnd() const;

    QString m_text;
    QList<Token> m_tokens;
    int m_index = 0;
    QString m_error;
    bool m_lexed = false;
    int m_depth = 0;
};

// The compare text of an expression as the query tools show it ("=", "IS NOT NULL", "NOT IN" …).
QString compareText(const Expr &expr);
// An operand written back in meta-query form.
QString operandText(const Operand &operand);
// A condition or ON written back in meta-query form, as the language reads it; a nested one
// within parentheses.
QString exprText(const Expr &expr, bool nested);

} // namespace QuerySyntax

#endif
