/*
 * Highlights query text. The constructor builds an ordered list of pattern and format pairs, and
 * highlightBlock applies every pair in that order to each text block. Where matches overlap, a
 * later rule overwrites an earlier rule's format.
 */
#include "highlighter.h"

#include <QStringList>

Highlighter::Highlighter(QTextDocument *parent)
    : QSyntaxHighlighter(parent)
{
    const auto rule = [this](const QString &pattern, const QTextCharFormat &format) {
        rules << qMakePair(QRegExp(pattern, Qt::CaseSensitive, QRegExp::RegExp), format);
    };
    QTextCharFormat keyword;
    keyword.setForeground(Qt::darkBlue);
    keyword.setFontWeight(QFont::Bold);
    const QStringList words = {QStringLiteral("OR"), QStringLiteral("AND"), QStringLiteral("RIGHT"),
                               QStringLiteral("LEFT"), QStringLiteral("JOIN"), QStringLiteral("INNER"),
                               QStringLiteral("ON"), QStringLiteral("AS"), QStringLiteral("IN"),
                               QStringLiteral("BY"), QStringLiteral("GROUP"), QStringLiteral("ORDER"),
                               QStringLiteral("WHERE"), QStringLiteral("FROM"), QStringLiteral("SELECT")};
    // Each keyword is matched only in upper and lower case, so a mixed-case word such as "Select"
    // stays plain.
    for (const QString &word : words) {
        rule(QStringLiteral("\\b%1\\b").arg(word), keyword);
        rule(QStringLiteral("\\b%1\\b").arg(word.toLower()), keyword);
    }
    QTextCharFormat reference;
    reference.setForeground(Qt::darkGreen);
    reference.setFontWeight(QFont::Bold);
    // Names that follow # or : are colored as references.
    rule(QStringLiteral("#\\w+\\b"), reference);
    rule(QStringLiteral(":\\w+\\b"), reference);
    QTextCharFormat number;
    number.setForeground(Qt::red);
    number.setFontWeight(QFont::Bold);
    rule(QStringLiteral("\\b(\\d)+\\b"), number);
    QTextCharFormat quoted;
    quoted.setForeground(Qt::darkGreen);
    // The pattern is greedy and spans from the first quote to the last one on a line. In 'a' AND
    // 'b' the whole span turns green, including AND, because this rule runs after the keyword
    // rules.
    rule(QStringLiteral("'.*'"), quoted);
    QTextCharFormat function;
    function.setForeground(Qt::blue);
    function.setFontItalic(true);
    // The lookahead colors only a name followed directly by a parenthesis: "count(" colors count,
    // while "count (" does not match.
    rule(QStringLiteral("\\b[A-Za-z0-9_]+(?=\\()"), function);
}

void Highlighter::highlightBlock(const QString &text)
{
    for (const auto &rule : rules) {
        QRegExp expression(rule.first);
        int index = expression.indexIn(text);
        while (index >= 0) {
            const int length = expression.matchedLength();
            // A zero-length match would never advance the search index, so the loop stops there.
            if (length <= 0)
                break;
            setFormat(index, length, rule.second);
            index = expression.indexIn(text, index + length);
        }
    }
}

#include "moc_highlighter.cpp"
