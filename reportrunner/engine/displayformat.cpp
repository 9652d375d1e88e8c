/*
 * Turns a value into display text by a format whose kind the constructor fixes from a kind name.
 * The kinds are numeric pictures built from 0 and # places, printf-like forms such as "%12.2n",
 * date and time pictures, pairs of boolean names, and plain text. Numeric pictures are split into
 * at most three sections and parsed into token lists once, at construction, and apply then
 * dispatches by kind. For a picture, formatPicture chooses the section by the number's sign and by
 * whether it rounds to nought, and formatSection places the rounded digits into that section's
 * tokens. All numeric output uses the decimal and thousand separators given at construction.
 */
#include "displayformat.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QTime>

#include <cmath>

namespace {

// A form such as "%2.2n" or "%10.3f руб."; a picture never matches it.
const QRegularExpression &formSpecifier()
{
    // Built once and shared; group 2 holds the precision and group 3 the letter. "%10.3f руб."
    // matches at "%10.3f", and a letter outside nfgedm gives no match.
    static const QRegularExpression spec(QStringLiteral("%(-?\\d*)(?:\\.(\\d+))?([nfgedm])"),
                                         QRegularExpression::CaseInsensitiveOption);
    return spec;
}

// Expects bare digits and places a separator before each digit that starts a group of three
// counted from the right, so "1234567" with a space gives "1 234 567".
QString groupedDigits(const QString &digits, const QString &separator)
{
    QString out;
    for (int i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += separator;
        out += digits.at(i);
    }
    return out;
}

// The text split at the semicolons that stand outside quotes.
QStringList pictureSections(const QString &format)
{
    // Quote characters are kept in the section text, where parseSection reads them, and an
    // unclosed quote carries the rest of the text into one section: "0;'a;b'" gives "0" and
    // "'a;b'".
    QStringList sections;
    QString current;
    QChar quote;
    for (const QChar c : format) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
        } else if (c == QLatin1Char(';')) {
            sections << current;
            current.clear();
            continue;
        }
        current += c;
    }
    sections << current;
    return sections;
}

// A picture needs at least one 0 or # outside quotes: "#,##0.00" is one, "'0' руб." is not.
bool isPicture(const QString &format)
{
    QChar quote;
    for (const QChar c : format) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
        } else if (c == QLatin1Char('0') || c == QLatin1Char('#')) {
            return true;
        }
    }
    return false;
}

const QLocale &russian()
{
    // Built once; the month names, day names and short date come from it, whatever the system
    // locale is.
    static const QLocale locale(QLocale::Russian, QLocale::Russia);
    return locale;
}

QString twoDigits(int n)
{
    // Pads only and never cuts: 5 gives "05", while 123 stays "123".
    return QString::number(n).rightJustified(2, QLatin1Char('0'));
}

} // namespace

QString DisplayFormat::defaultDecimalSeparator()
{
    return QStringLiteral(",");
}

QString DisplayFormat::defaultThousandSeparator()
{
    // The same character toNumber strips when it reads text.
    return QString(QChar(0x00A0));
}

DisplayFormat::DisplayFormat(const QString &kindName, const QString &formatText, const QString &decimal,
                             const QString &thousand)
    : format(formatText), decimalSeparator(decimal), thousandSeparator(thousand)
{
    // An empty kind name gives None and an unknown one gives Plain; apply shows both as the
    // value's plain text.
    if (kindName.isEmpty()) {
        kind = None;
    } else if (kindName == QLatin1String("fkNumeric")) {
        // A form specifier wins over a picture: "%2.2n" is a form and "#,##0.00" a picture. Text
        // with neither, such as "руб.", becomes a form that formatForm cannot match, so the number
        // is shown in general notation.
        if (!formSpecifier().match(format).hasMatch() && isPicture(format)) {
            kind = Numeric;
            const QStringList texts = pictureSections(format);
            // Sections past the third are ignored.
            for (int i = 0; i < texts.size() && i < 3; ++i)
                sections.append(parseSection(texts.at(i)));
        } else {
            kind = NumericForm;
        }
    } else if (kindName == QLatin1String("fkDateTime")) {
        kind = DateTime;
    } else if (kindName == QLatin1String("fkBoolean")) {
        kind = Boolean;
    } else {
        kind = Plain;
    }
}

bool DisplayFormat::toNumber(const QVariant &value, double *number)
{
    bool ok = false;
    // Numeric variants convert directly. Anything else is read as text with a comma taken as the
    // point and ordinary spaces and the default thousand separator removed, so "1 234,5" reads as
    // 1234.5; empty text fails.
    switch (value.type()) {
    case QVariant::Int: case QVariant::UInt: case QVariant::LongLong: case QVariant::ULongLong:
    case QVariant::Double:
        *number = value.toDouble(&ok);
        return ok;
    default: {
        QString text = value.toString().trimmed();
        text.replace(QLatin1Char(','), QLatin1Char('.'));
        text.remove(QLatin1Char(' '));
        text.remove(QChar(0x00A0));
        *number = text.toDouble(&ok);
        return ok && !text.isEmpty();
    }
    }
}

QString DisplayFormat::apply(const QVariant &value) const
{
    switch (kind) {
    case None:
    case Plain:
        return value.toString();
    case Numeric:
    case NumericForm: {
        double number = 0;
        // A value that does not read as a number is shown as its plain text.
        if (!toNumber(value, &number))
            return value.toString();
        return kind == Numeric ? formatPicture(number) : formatForm(number);
    }
    case DateTime:
        return formatDateTime(value);
    case Boolean: {
        // The format lists the false name, then the true name, so "no,yes" shows false as "no";
        // any other count of names falls back to "True" and "False".
        const QStringList names = format.split(QLatin1Char(','));
        const bool truth = value.toBool();
        return names.size() == 2 ? names.at(truth ? 1 : 0) : (truth ? QStringLiteral("True") : QStringLiteral("False"));
    }
    }
    return value.toString();
}

// --- numeric pictures

DisplayFormat::Section DisplayFormat::parseSection(const QString &text)
{
    // The section is read left to right into three token lists: the integer part, the fraction
    // part and what follows the exponent. Literal runs are merged into one token. "#,##0.00" gives
    // four integer places, one of them required, and two required fraction places.
    Section s;
    s.empty = text.isEmpty();
    enum Part { Integer, Fraction, Exponent } part = Integer;
    auto tokens = [&]() -> QVector<Token> & {
        return part == Integer ? s.integerPart : part == Fraction ? s.fractionPart : s.afterExponent;
    };
    auto literal = [&](const QString &t) {
        QVector<Token> &list = tokens();
        if (!list.isEmpty() && list.last().type == Token::Literal)
            list.last().text += t;
        else
            list.append({Token::Literal, t});
    };
    for (int i = 0; i < text.size();) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            // Quoted text becomes a literal without its quotes, and an unclosed quote takes the
            // rest of the section.
            int close = text.indexOf(c, i + 1);
            if (close < 0)
                close = text.size();
            literal(text.mid(i + 1, close - i - 1));
            i = close + 1;
        } else if (part != Exponent && (c == QLatin1Char('0') || c == QLatin1Char('#'))) {
            tokens().append({c == QLatin1Char('0') ? Token::Digit : Token::OptionalDigit, QString()});
            ++i;
        } else if (part != Exponent && c == QLatin1Char('.')) {
            // The first point places the decimal separator; any further one is ignored.
            part = Fraction;
            ++i;
        } else if (part != Exponent && c == QLatin1Char(',')) {
            // Where the commas stand does not matter: one asks for digit groups.
            s.grouping = true;
            ++i;
        } else if (c == QLatin1Char('%')) {
            s.percent = true;
            tokens().append({Token::Percent, QStringLiteral("%")});
            ++i;
        } else if (part != Exponent && (c == QLatin1Char('E') || c == QLatin1Char('e')) && i + 1 < text.size()
                   && (text.at(i + 1) == QLatin1Char('+') || text.at(i + 1) == QLatin1Char('-'))) {
            s.exponent = true;
            s.exponentLetter = c;
            s.exponentSign = text.at(i + 1) == QLatin1Char('+');
            i += 2;
            while (i < text.size() && text.at(i) == QLatin1Char('0') && s.exponentDigits < 4) {
                ++s.exponentDigits;
                ++i;
            }
            part = Exponent;
        } else {
            literal(QString(c));
            ++i;
        }
    }
    // minIntegerDigits counts the required places and integerPlaces all places; the fraction part
    // likewise gives the minimum and maximum digits shown.
    for (const Token &t : qAsConst(s.integerPart)) {
        s.minIntegerDigits += t.type == Token::Digit;
        s.integerPlaces += t.type == Token::Digit || t.type == Token::OptionalDigit;
    }
    for (const Token &t : qAsConst(s.fractionPart)) {
        s.minFractionDigits += t.type == Token::Digit;
        s.maxFractionDigits += t.type == Token::Digit || t.type == Token::OptionalDigit;
    }
    return s;
}

QString DisplayFormat::formatSection(const Section &s, double magnitude, bool *nonZero) const
{
    // magnitude is already non-negative; the caller adds any sign.
    double value = s.percent ? magnitude * 100 : magnitude;
    int exponent = 0;
    if (s.exponent && value != 0) {
        // The mantissa gets as many integer digits as the picture has places (none: below 1).
        const int places = s.integerPlaces;
        // With "0.00E+00" and 12345, one place gives exponent 4 and mantissa 1.2345, shown as
        // "1,23E+04". If rounding pushes the mantissa past its places, as 9.999 rounding to
        // "10.00", the exponent goes up by one and the mantissa is recomputed.
        exponent = int(std::floor(std::log10(value))) - (places > 0 ? places - 1 : -1);
        double mantissa = value / std::pow(10.0, exponent);
        const QString rounded = QString::number(mantissa, 'f', s.maxFractionDigits);
        const int point = rounded.indexOf(QLatin1Char('.'));
        const QString whole = point < 0 ? rounded : rounded.left(point);
        if ((places > 0 && whole.size() > places) || (places == 0 && whole != QLatin1String("0"))) {
            ++exponent;
            mantissa = value / std::pow(10.0, exponent);
        }
        value = mantissa;
    }
    // The value is rounded once, to the most fraction places; nonZero tells whether any digit
    // survived, so 0.004 under "0.00" gives "0.00" and false, which formatPicture treats as
    // nought.
    const QString digits = QString::number(value, 'f', s.maxFractionDigits);
    const int point = digits.indexOf(QLatin1Char('.'));
    QString whole = point < 0 ? digits : digits.left(point);
    QString fraction = point < 0 ? QString() : digits.mid(point + 1);
    *nonZero = QString(whole + fraction).count(QLatin1Char('0')) != whole.size() + fraction.size();
    // A lone nought is dropped so optional places show nothing, and required places pad it back:
    // 0.5 shows as ",5" under "#.##" and as "0,5" under "0.##".
    if (whole == QLatin1String("0"))
        whole.clear();
    if (whole.size() < s.minIntegerDigits)
        whole = QString(s.minIntegerDigits - whole.size(), QLatin1Char('0')) + whole;
    // Trailing zeros past the required fraction places are dropped, so 1.50 under "0.##" shows
    // "1,5".
    while (fraction.size() > s.minFractionDigits && fraction.endsWith(QLatin1Char('0')))
        fraction.chop(1);

    // A section without places or exponent, such as a zero section holding only quoted text, shows
    // no digits at all, only its literals.
    const bool noDigits = s.integerPlaces == 0 && s.maxFractionDigits == 0 && !s.exponent;
    // The integer part from right to left: each place takes the next digit, the leftmost place
    // takes every digit left over; texts stay where they stand.
    QString integerText;
    int left = noDigits ? 0 : whole.size();
    auto prependDigit = [&](int index) {
        // The separator goes after each digit whose count from the right is a multiple of three,
        // never after the last one: "1234" gives "1 234". It counts the number's digits only, so
        // literals do not shift it.
        if (s.grouping && index < whole.size() - 1 && (whole.size() - 1 - index) % 3 == 0)
            integerText.prepend(thousandSeparator);
        integerText.prepend(whole.at(index));
    };
    int leftmostPlace = -1;
    for (int i = 0; i < s.integerPart.size() && leftmostPlace < 0; ++i)
        if (s.integerPart.at(i).type == Token::Digit || s.integerPart.at(i).type == Token::OptionalDigit)
            leftmostPlace = i;
    // With no integer places the digits are placed first, so the integer part's literals end up to
    // their left.
    if (leftmostPlace < 0)
        while (left > 0)
            prependDigit(--left);
    // Example: "00-00" with 12345. The two right places take 5 and 4, the literal comes next, the
    // following place takes 3, and the leftmost place takes 1 and 2, giving "123-45".
    for (int i = s.integerPart.size() - 1; i >= 0; --i) {
        const Token &t = s.integerPart.at(i);
        if (t.type == Token::Literal || t.type == Token::Percent) {
            integerText.prepend(t.text);
        } else if (i == leftmostPlace) {
            while (left > 0)
                prependDigit(--left);
        } else if (left > 0) {
            prependDigit(--left);
        }
    }

    // Fraction places take digits left to right, and places beyond the trimmed fraction add
    // nothing, while literals are always kept.
    QString fractionText;
    int next = 0;
    for (const Token &t : s.fractionPart) {
        if (t.type == Token::Literal || t.type == Token::Percent)
            fractionText += t.text;
        else if (next < fraction.size())
            fractionText += fraction.at(next++);
    }
    QString out = integerText;
    // The decimal separator appears only with fraction digits, so 3 under "0.##" shows "3".
    if (!fraction.isEmpty())
        out += decimalSeparator;
    out += fractionText;
    if (s.exponent) {
        out += s.exponentLetter;
        // A minus is shown for every negative exponent, a plus only when the picture said E+, and
        // the digits are padded to the count of zeros after the sign.
        if (exponent < 0)
            out += QLatin1Char('-');
        else if (s.exponentSign)
            out += QLatin1Char('+');
        out += QString::number(std::abs(exponent)).rightJustified(s.exponentDigits, QLatin1Char('0'));
        for (const Token &t : s.afterExponent)
            out += t.text;
    }
    return out;
}

QString DisplayFormat::formatPicture(double number) const
{
    // Without a usable first section, or for infinity and NaN, the number is shown in general
    // notation with the decimal separator.
    if (sections.isEmpty() || sections.first().empty || !std::isfinite(number))
        return QString::number(number, 'g', 15).replace(QLatin1Char('.'), decimalSeparator);
    const bool negative = number < 0;
    const double magnitude = std::abs(number);
    bool nonZero = false;
    // Sections go positive, negative, zero. A non-empty second section formats negatives by their
    // magnitude and carries its own sign marks, so no minus is added: "0.00;(0.00)" shows -5 as
    // "(5,00)".
    const bool ownSign = negative && sections.size() >= 2 && !sections.at(1).empty;
    QString text = formatSection(sections.at(ownSign ? 1 : 0), magnitude, &nonZero);
    // A non-empty third section formats every value that rounds to nought; without one, a
    // negative's own section gives way to the first, so no sign marks appear around nought.
    if (!nonZero) {
        // A value shown as nought is never shown as negative.
        if (sections.size() >= 3 && !sections.at(2).empty)
            return formatSection(sections.at(2), 0, &nonZero);
        if (ownSign)
            text = formatSection(sections.first(), 0, &nonZero);
        return text;
    }
    // With a single section a minus is prefixed: -1234.5 under "#,##0.00" gives "-1 234,50" with
    // the default separators.
    return negative && !ownSign ? QLatin1Char('-') + text : text;
}

QString DisplayFormat::formatForm(double number) const
{
    // Only the first specifier in the format is used, and the text around it is kept: "%10.3f
    // руб." shows 1234.5 as "1234,500 руб.".
    const QRegularExpressionMatch m = formSpecifier().match(format);
    if (!m.hasMatch())
        return QString::number(number, 'g', 15).replace(QLatin1Char('.'), decimalSeparator);
    const QChar letter = m.captured(3).at(0).toLower();
    // The precision defaults to 2 and is held to 0..15, and d always shows no decimals.
    int decimals = m.captured(2).isEmpty() ? 2 : qBound(0, m.captured(2).toInt(), 15);
    if (letter == QLatin1Char('d'))
        decimals = 0;
    // g and e go to QString::number with the given precision, or with 15 when none was given, and
    // keep its own sign and exponent form.
    if (letter == QLatin1Char('g') || letter == QLatin1Char('e'))
        return QString::number(number, letter.toLatin1(), m.captured(2).isEmpty() ? 15 : decimals)
            .replace(QLatin1Char('.'), decimalSeparator);
    const QString plain = QString::number(std::abs(number), 'f', decimals);
    const int point = plain.indexOf(QLatin1Char('.'));
    QString whole = point < 0 ? plain : plain.left(point);
    const QString fraction = point < 0 ? QString() : plain.mid(point + 1);
    // n and m group the integer digits; f and d do not.
    if (letter == QLatin1Char('n') || letter == QLatin1Char('m'))
        whole = groupedDigits(whole, thousandSeparator);
    QString out = whole;
    if (!fraction.isEmpty())
        out += decimalSeparator + fraction;
    // The minus is shown only when a non-zero digit survives rounding: -0.001 under "%.2f" shows
    // "0,00".
    const bool negative = number < 0 && QString(plain).remove(QLatin1Char('0')).remove(QLatin1Char('.')).size() > 0;
    if (!negative)
        return format.left(m.capturedStart()) + out + format.mid(m.capturedEnd());
    return format.left(m.capturedStart()) + QLatin1Char('-') + out + format.mid(m.capturedEnd());
}

// --- date pictures

QString DisplayFormat::formatDateTime(const QVariant &value) const
{
    // Dates, times and date-times are taken as they are. Other values are read as text, first as
    // ISO, then as "dd.MM.yyyy HH:mm:ss", then as a date alone at midnight. A value none of these
    // reads is returned as plain text.
    QDateTime moment;
    switch (value.type()) {
    case QVariant::Date:
        moment = QDateTime(value.toDate(), QTime(0, 0));
        break;
    case QVariant::Time:
        // A time alone stands on the first day of the calendar such values count from.
        moment = QDateTime(QDate(1899, 12, 30), value.toTime());
        break;
    case QVariant::DateTime:
        moment = value.toDateTime();
        break;
    default: {
        const QString text = value.toString().trimmed();
        moment = QDateTime::fromString(text, Qt::ISODate);
        if (!moment.isValid())
            moment = QDateTime::fromString(text, QStringLiteral("dd.MM.yyyy HH:mm:ss"));
        if (!moment.isValid())
            moment = QDateTime(QDate::fromString(text, QStringLiteral("dd.MM.yyyy")), QTime(0, 0));
    }
    }
    if (!moment.isValid())
        return value.toString();

    // An empty format gives day, month and year with points, where "mm" after days means the
    // month.
    const QString picture = format.isEmpty() ? QStringLiteral("dd.mm.yyyy") : format;
    const QDate date = moment.date();
    const QTime time = moment.time();
    // Letters outside quotes: a day in the picture puts the month's name in the form it takes
    // after a day number ("5 января"); "am/pm" turns the hours to a 12-hour clock.
    bool withDay = false, twelveHours = false;
    {
        QChar quote;
        for (int i = 0; i < picture.size(); ++i) {
            const QChar c = picture.at(i);
            if (!quote.isNull()) {
                if (c == quote)
                    quote = QChar();
            } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
                quote = c;
            } else if (c.toLower() == QLatin1Char('d')) {
                withDay = true;
            } else if (picture.midRef(i, 5).compare(QLatin1String("am/pm"), Qt::CaseInsensitive) == 0
                       || picture.midRef(i, 3).compare(QLatin1String("a/p"), Qt::CaseInsensitive) == 0) {
                twelveHours = true;
            }
        }
    }
    // longTime's hour is not padded and always uses the 24-hour clock, as in 9:05:07.
    const QString shortDate = russian().toString(date, QStringLiteral("dd.MM.yyyy"));
    const QString longTime = QStringLiteral("%1:%2:%3").arg(time.hour()).arg(twoDigits(time.minute()), twoDigits(time.second()));
    int hour = time.hour();
    // Example: hour 0 shows as 12, and hour 13 as 1.
    if (twelveHours) {
        hour %= 12;
        if (hour == 0)
            hour = 12;
    }

    QString out;
    bool afterHour = false;
    // The picture is read in runs of one letter, with case ignored, so "dd" and "DD" both give the
    // two-digit day; quoted text is copied without its quotes.
    for (int i = 0; i < picture.size();) {
        const QChar c = picture.at(i);
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            int close = picture.indexOf(c, i + 1);
            if (close < 0)
                close = picture.size();
            out += picture.mid(i + 1, close - i - 1);
            i = close + 1;
            continue;
        }
        const QChar lower = c.toLower();
        int run = 1;
        while (i + run < picture.size() && picture.at(i + run).toLower() == lower)
            ++run;
        // The morning or afternoon text is taken from the picture itself, with its case kept:
        // "AM/PM" at 14:00 gives "PM", and "a/p" at 9:00 gives "a".
        if (lower == QLatin1Char('a')) {
            if (picture.midRef(i, 5).compare(QLatin1String("am/pm"), Qt::CaseInsensitive) == 0) {
                out += time.hour() < 12 ? picture.mid(i, 2) : picture.mid(i + 3, 2);
                i += 5;
            } else if (picture.midRef(i, 3).compare(QLatin1String("a/p"), Qt::CaseInsensitive) == 0) {
                out += time.hour() < 12 ? picture.mid(i, 1) : picture.mid(i + 2, 1);
                i += 3;
            } else if (picture.midRef(i, 4).compare(QLatin1String("ampm"), Qt::CaseInsensitive) == 0) {
                // The Russian settings name no morning and afternoon.
                i += 4;
            } else {
                out += c;
                ++i;
            }
            continue;
        }
        switch (lower.unicode()) {
        case 'c':
            // c gives the short date, plus the long time unless the time is midnight; run is set
            // to one, so each c counts on its own.
            out += shortDate;
            if (time != QTime(0, 0))
                out += QLatin1Char(' ') + longTime;
            run = 1;
            afterHour = false;
            break;
        case 'd':
            // One to four d give the day, the two-digit day, and the short and long weekday names;
            // five give the short date, and six or more the date with the month's name.
            if (run == 1)
                out += QString::number(date.day());
            else if (run == 2)
                out += twoDigits(date.day());
            else if (run == 3)
                out += russian().dayName(date.dayOfWeek(), QLocale::ShortFormat);
            else if (run == 4)
                out += russian().dayName(date.dayOfWeek(), QLocale::LongFormat);
            else if (run == 5)
                out += shortDate;
            else
                out += russian().toString(date, QStringLiteral("d MMMM yyyy 'г.'"));
            afterHour = false;
            break;
        case 'm':
            // m or mm right after an hour means minutes, so "hh:mm" shows minutes and "dd.mm"
            // shows months. Characters copied as they stand, such as the colon, and slashes keep
            // that state; any other field clears it.
            if (afterHour && run <= 2) {
                out += run == 1 ? QString::number(time.minute()) : twoDigits(time.minute());
            } else if (run == 1) {
                out += QString::number(date.month());
            } else if (run == 2) {
                out += twoDigits(date.month());
            } else if (run == 3) {
                out += russian().monthName(date.month(), QLocale::ShortFormat);
            } else {
                out += withDay ? russian().monthName(date.month(), QLocale::LongFormat)
                               : russian().standaloneMonthName(date.month(), QLocale::LongFormat);
            }
            afterHour = false;
            break;
        case 'y':
            // One or two y give the last two digits of the year, and three or more give four
            // digits.
            out += run <= 2 ? twoDigits(date.year() % 100) : QString::number(date.year()).rightJustified(4, QLatin1Char('0'));
            afterHour = false;
            break;
        case 'h':
            out += run == 1 ? QString::number(hour) : twoDigits(hour);
            afterHour = true;
            break;
        case 'n':
            out += run == 1 ? QString::number(time.minute()) : twoDigits(time.minute());
            afterHour = false;
            break;
        case 's':
            out += run == 1 ? QString::number(time.second()) : twoDigits(time.second());
            afterHour = false;
            break;
        case 'z':
            // One or two z give the milliseconds unpadded, and three or more pad them to three
            // digits.
            out += run < 3 ? QString::number(time.msec()) : QString::number(time.msec()).rightJustified(3, QLatin1Char('0'));
            afterHour = false;
            break;
        case 't':
            // t gives hours and minutes, and tt or longer the long time; both ignore the 12-hour
            // clock.
            out += run == 1 ? QStringLiteral("%1:%2").arg(time.hour()).arg(twoDigits(time.minute())) : longTime;
            afterHour = false;
            break;
        case '/':
            // Each slash becomes a point, the date separator used throughout this format.
            out += QString(QLatin1Char('.')).repeated(run);
            break;
        default:
            // Any other run is copied as it stands.
            out += picture.mid(i, run);
            break;
        }
        i += run;
    }
    return out;
}
