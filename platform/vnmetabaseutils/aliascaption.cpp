/*
 * Turns an alias into caption words in two passes. The first cuts the alias at underscores, spaces
 * and case changes. The second replaces known abbreviations with their capital form wherever they
 * stand, and lowers every other word after the first unless it is a run of capitals.
 */
#include "aliascaption.h"

#include <QHash>
#include <QStringList>

QString AliasCaption::fromAlias(const QString &alias)
{
    // The keys are lower case because words are looked up by their lower-case form, so "Инн" and
    // "ИНН" both become the capital form.
    static const QHash<QString, QString> abbreviations = {
        {QStringLiteral("ниокр"), QStringLiteral("НИОКР")}, {QStringLiteral("рид"), QStringLiteral("РИД")},
        {QStringLiteral("сд"), QStringLiteral("СД")},       {QStringLiteral("фцп"), QStringLiteral("ФЦП")},
        {QStringLiteral("лемб"), QStringLiteral("ЛЕМБ")},   {QStringLiteral("инн"), QStringLiteral("ИНН")},
        {QStringLiteral("кпп"), QStringLiteral("КПП")},     {QStringLiteral("огрн"), QStringLiteral("ОГРН")},
        {QStringLiteral("окпо"), QStringLiteral("ОКПО")},   {QStringLiteral("окогу"), QStringLiteral("ОКОГУ")},
        {QStringLiteral("окоф"), QStringLiteral("ОКОФ")},   {QStringLiteral("фио"), QStringLiteral("ФИО")},
        {QStringLiteral("уид"), QStringLiteral("УИД")},     {QStringLiteral("ууид"), QStringLiteral("УУИД")}};
    // A word starts at a capital after a small letter or a digit, and at the last capital of a
    // run of capitals that a small letter follows ("ОПлатежах": "О", "Платежах").
    QStringList words;
    QString word;
    for (int i = 0; i < alias.size(); ++i) {
        const QChar c = alias.at(i);
        // Underscores and spaces only separate words and never reach the result; a run of them
        // gives no empty word.
        if (c == QLatin1Char('_') || c.isSpace()) {
            if (!word.isEmpty())
                words << word;
            word.clear();
            continue;
        }
        if (!word.isEmpty() && c.isUpper()) {
            const QChar previous = alias.at(i - 1);
            // For "ОПлатежах" at "П": the previous "О" is a capital and a small "л" follows, so
            // "О" ends as a word of its own.
            const bool nextSmall = i + 1 < alias.size() && alias.at(i + 1).isLower();
            if (previous.isLower() || previous.isDigit() || (previous.isUpper() && nextSmall)) {
                words << word;
                word.clear();
            }
        }
        word += c;
    }
    if (!word.isEmpty())
        words << word;
    for (int i = 0; i < words.size(); ++i) {
        QString &w = words[i];
        const QString lower = w.toLower();
        // A one-letter word such as "О" does not count as capitals, so as a later word it becomes
        // "о". A word of digits only is neither upper nor lower by this test and comes out
        // unchanged.
        const bool capitals = w.size() > 1 && w == w.toUpper() && w != lower;
        if (abbreviations.contains(lower))
            w = abbreviations.value(lower);
        else if (i > 0 && !capitals)
            w = lower;
    }
    return words.join(QLatin1Char(' '));
}
