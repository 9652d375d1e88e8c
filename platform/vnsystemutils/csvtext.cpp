#include "csvtext.h"

#include <QRegularExpression>

namespace {

// A signed number as the exports show them: digits, perhaps grouped by threes with a blank, a
// point or a comma before the decimals, an exponent, a percent sign.
bool isSignedNumber(const QString &text)
{
    static const QRegularExpression number(QStringLiteral(
        "^[+-](?:\\d+|\\d{1,3}(?:[ \\x{00A0}\\x{202F}]\\d{3})+)(?:[.,]\\d+)?(?:[eE][+-]?\\d+)?%?$"));
    return number.match(text).hasMatch();
}

bool startsLikeAFormula(const QString &text)
{
    if (text.isEmpty())
        return false;
    switch (text.front().unicode()) {
    case '=':
    case '@':
    case '\t':
    case '\r':
        return true;
    case '+':
    case '-':
        return !isSignedNumber(text);
    default:
        return false;
    }
}

} // namespace

QString CsvText::field(const QString &text)
{
    const bool formula = startsLikeAFormula(text);
    if (!formula && !text.contains(QLatin1Char(';')) && !text.contains(QLatin1Char('"'))
        && !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + (formula ? QStringLiteral("'") : QString()) + quoted + QLatin1Char('"');
}

QString CsvText::line(const QStringList &fields)
{
    QStringList written;
    written.reserve(fields.size());
    for (const QString &f : fields)
        written << field(f);
    return written.join(QLatin1Char(';'));
}
