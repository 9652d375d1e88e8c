// How a text object shows its values: the display format of the report template format, read
// once per object and applied to every value it shows.
// - "fkNumeric": a picture such as "#,##0.00;(#,##0.00);-" ("0" a digit always shown, "#" a
//   digit shown when there is one, "." the decimal separator's place, "," digit groups, "%" the
//   value in hundredths, "E+00"/"E-00" an exponent, quoted or other characters as they stand,
//   ";" between the sections for positive, negative and zero values), or a form such as "%2.2n"
//   (grouped digits), "%2.2f", "%g", "%e", "%d"; the decimal and thousand separators given.
// - "fkDateTime": a picture such as "dd.mm.yyyy hh:nn:ss" (letters in either case; "m" after an
//   hour is minutes; "/" and ":" the date and time separators; quoted texts as they stand).
// - "fkBoolean": "no text,yes text".
#ifndef DISPLAYFORMAT_H
#define DISPLAYFORMAT_H

#include <QString>
#include <QVariant>
#include <QVector>

class DisplayFormat
{
public:
    DisplayFormat() = default;
    DisplayFormat(const QString &kind, const QString &format, const QString &decimalSeparator,
                  const QString &thousandSeparator);

    bool isEmpty() const { return kind == None; }
    QString apply(const QVariant &value) const;

    // A number from a value: numbers as they are; texts with a decimal comma or point and
    // blanks between digit groups.
    static bool toNumber(const QVariant &value, double *number);

    // The separators of the Russian regional settings, taken when a template names none.
    static QString defaultDecimalSeparator();
    static QString defaultThousandSeparator();

private:
    struct Token {
        enum Type { Digit, OptionalDigit, Literal, Percent };
        Type type;
        QString text;
    };
    struct Section {
        QVector<Token> integerPart;
        QVector<Token> fractionPart;
        QVector<Token> afterExponent;
        bool grouping = false;
        bool percent = false;
        bool exponent = false;
        bool exponentSign = false;   // "E+": the sign of a positive exponent shown as well
        QString exponentLetter;
        int exponentDigits = 0;
        int minIntegerDigits = 0;
        int integerPlaces = 0;
        int minFractionDigits = 0;
        int maxFractionDigits = 0;
        bool empty = true;
    };
    enum Kind { None, Numeric, NumericForm, DateTime, Boolean, Plain };

    static Section parseSection(const QString &text);
    QString formatSection(const Section &section, double magnitude, bool *nonZero) const;
    QString formatPicture(double number) const;
    QString formatForm(double number) const;
    QString formatDateTime(const QVariant &value) const;

    Kind kind = None;
    QString format;
    QString decimalSeparator;
    QString thousandSeparator;
    QVector<Section> sections;
};

#endif
