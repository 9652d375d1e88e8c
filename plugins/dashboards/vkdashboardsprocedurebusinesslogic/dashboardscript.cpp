/*
 * Turns a chart script template into script text. decodeTemplate reads the template bytes,
 * fillTemplate replaces the template's numbered markers with values in one left-to-right pass, and
 * escapeText prepares a text to sit inside a single-quoted script string. fillTemplate uses
 * markerAt both to collect the markers and to replace them, so both passes read a marker the same
 * way.
 */
#include "dashboardscript.h"

#include <QMap>

namespace DashBoardScript {

QString decodeTemplate(const QByteArray &bytes)
{
    const int end = bytes.indexOf('\0');
    return QString::fromUtf8(end < 0 ? bytes : bytes.left(end));
}

namespace {

// The marker number at position i ("%7" or "%12"), with its length; 0 when there is none.
int markerAt(const QString &text, int i, int *length)
{
    if (text.at(i) != QLatin1Char('%') || i + 1 >= text.size())
        return 0;
    int number = 0;
    int digits = 0;
    // At most two digits are read. In "%123" the marker is 12 with length 3, and the "3" stays as
    // plain text. "%05" reads as marker 5 with length 3.
    while (digits < 2 && i + 1 + digits < text.size()) {
        const QChar c = text.at(i + 1 + digits);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            break;
        number = number * 10 + (c.unicode() - '0');
        ++digits;
    }
    // No digits, "%0" and "%00" all give 0, which callers take to mean no marker.
    if (number == 0)
        return 0;
    *length = digits + 1;
    return number;
}

} // namespace

QString fillTemplate(const QString &scriptTemplate, const QStringList &values)
{
    // Which markers the template holds, lowest first: the i-th of them takes the i-th value.
    QMap<int, int> valueOfMarker;
    for (int i = 0; i < scriptTemplate.size(); ++i) {
        int length = 0;
        if (const int number = markerAt(scriptTemplate, i, &length))
            valueOfMarker.insert(number, -1);
    }
    // Values go out in ascending marker order. Example: markers %1 and %3 with values ["350", "a"]
    // map %1 to index 0 and %3 to index 1, so "%3 %1 %3" becomes "a 350 a". With a single value,
    // %3 gets -1 and stays as it is.
    int next = 0;
    for (auto it = valueOfMarker.begin(); it != valueOfMarker.end(); ++it)
        it.value() = next < values.size() ? next++ : -1;

    QString result;
    result.reserve(scriptTemplate.size());
    for (int i = 0; i < scriptTemplate.size();) {
        int length = 0;
        const int number = markerAt(scriptTemplate, i, &length);
        const int value = number ? valueOfMarker.value(number, -1) : -1;
        if (value >= 0) {
            result += values.at(value);
            i += length;
        } else {
            result += scriptTemplate.at(i);
            ++i;
        }
    }
    return result;
}

QString escapeText(const QString &text)
{
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\': result += QStringLiteral("\\\\"); break;
        case '\'': result += QStringLiteral("\\'"); break;
        case '\n': result += QStringLiteral("\\n"); break;
        case '\r': result += QStringLiteral("\\r"); break;
        case 0x2028: result += QStringLiteral("\\u2028"); break;
        case 0x2029: result += QStringLiteral("\\u2029"); break;
        default: result += c;
        }
    }
    return result;
}

} // namespace DashBoardScript
