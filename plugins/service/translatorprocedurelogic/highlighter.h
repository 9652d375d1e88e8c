// Colours SQL and meta-query syntax: keywords in all capitals or all small letters, "#" and ":"
// references, numbers, quoted text and function names.
#ifndef HIGHLIGHTER_H
#define HIGHLIGHTER_H

#include <QList>
#include <QPair>
#include <QRegExp>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>

class Highlighter : public QSyntaxHighlighter
{
    Q_OBJECT
public:
    explicit Highlighter(QTextDocument *parent);

protected:
    void highlightBlock(const QString &text) override;

private:
    // Applied in order; a later rule's format wins where matches overlap.
    QList<QPair<QRegExp, QTextCharFormat>> rules;
};

#endif
