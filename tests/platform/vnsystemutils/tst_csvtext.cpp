// The ";"-separated text of the exports: every field reads back as the text it was, and no
// text a spreadsheet would run as a formula goes out as one.
#include <csvtext.h>

#include <QTest>

// Each row of fieldsAsWritten_data gives a text and the exact string CsvText::field must return
// for it, and lineJoinsTheFields checks the whole row of fields.
class CsvTextTest : public QObject
{
    Q_OBJECT

private slots:
    void fieldsAsWritten_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("written");
        // Shortens each row to one call: the row's name, the text as given and the field as it
        // must be written.
        const auto row = [](const char *name, const QString &text, const QString &written) {
            QTest::newRow(name) << text << written;
        };
        row("empty", QString(), QString());
        row("plain", QStringLiteral("2021 год"), QStringLiteral("2021 год"));
        // A ";" inside the text would split the field in two, so the whole field goes out in
        // double quotes.
        row("separator", QStringLiteral("a;b"), QStringLiteral("\"a;b\""));
        // Each inner quote is doubled and the whole field is then quoted: ООО "Ромашка" becomes
        // "ООО ""Ромашка""".
        row("quote doubled", QStringLiteral("ООО \"Ромашка\""), QStringLiteral("\"ООО \"\"Ромашка\"\"\""));
        row("line feed", QStringLiteral("a\nb"), QStringLiteral("\"a\nb\""));
        row("carriage return inside", QStringLiteral("c\rd"), QStringLiteral("\"c\rd\""));
        // A leading blank is not one of the characters that get the apostrophe, so this field goes
        // out unchanged.
        row("blank before an equals sign", QStringLiteral(" =1+1"), QStringLiteral(" =1+1"));

        // What a spreadsheet would run: an apostrophe inside the quotes keeps it text.
        row("hyperlink formula", QStringLiteral("=HYPERLINK(\"http://example.org\";\"Открыть\")"),
            QStringLiteral("\"'=HYPERLINK(\"\"http://example.org\"\";\"\"Открыть\"\")\""));
        // The apostrophe goes first and the field is then quoted: =1+1 becomes "'=1+1".
        row("equals", QStringLiteral("=1+1"), QStringLiteral("\"'=1+1\""));
        row("plus", QStringLiteral("+A1"), QStringLiteral("\"'+A1\""));
        row("minus sum", QStringLiteral("-2+3"), QStringLiteral("\"'-2+3\""));
        row("at", QStringLiteral("@SUM(A1:A2)"), QStringLiteral("\"'@SUM(A1:A2)\""));
        // A leading tab or carriage return is treated like "=", and the field is quoted because of
        // the control character it holds.
        row("tab", QStringLiteral("\t=1"), QStringLiteral("\"'\t=1\""));
        row("carriage return first", QStringLiteral("\r=1"), QStringLiteral("\"'\r=1\""));
        // A sign that does not start a number is treated as a formula start, whether it stands
        // alone or leads a word.
        row("minus alone", QStringLiteral("-"), QStringLiteral("\"'-\""));
        row("minus word", QStringLiteral("-inf"), QStringLiteral("\"'-inf\""));
        // Parentheses and hyphens keep this from reading as a number, so its leading "+" gets the
        // apostrophe.
        row("phone number", QStringLiteral("+7 (495) 123-45-67"), QStringLiteral("\"'+7 (495) 123-45-67\""));
        row("command", QStringLiteral("-cmd|' /C calc'!A0"), QStringLiteral("\"'-cmd|' /C calc'!A0\""));

        // Numbers stay numbers.
        row("negative integer", QStringLiteral("-5"), QStringLiteral("-5"));
        row("positive integer", QStringLiteral("+7"), QStringLiteral("+7"));
        row("decimal comma", QStringLiteral("-1234,56"), QStringLiteral("-1234,56"));
        row("decimal point", QStringLiteral("-0.5"), QStringLiteral("-0.5"));
        // Groups of three digits split by blanks still count as one number.
        row("grouped by blanks", QStringLiteral("-1 234 567,50"), QStringLiteral("-1 234 567,50"));
        // A no-break space (U+00A0) is accepted as a group separator just like a blank.
        row("grouped by no-break spaces", QStringLiteral("-1\u00A0234,50"), QStringLiteral("-1\u00A0234,50"));
        row("exponent", QStringLiteral("-1.5e3"), QStringLiteral("-1.5e3"));
        row("percent", QStringLiteral("-12%"), QStringLiteral("-12%"));
        row("unsigned", QStringLiteral("42"), QStringLiteral("42"));
        // The group after the blank has two digits rather than three, so the text is not a number
        // and gets the apostrophe.
        row("badly grouped", QStringLiteral("-12 34"), QStringLiteral("\"'-12 34\""));
    }
    void fieldsAsWritten()
    {
        QFETCH(QString, text);
        QFETCH(QString, written);
        QCOMPARE(CsvText::field(text), written);
    }

    void lineJoinsTheFields()
    {
        // Each field goes through the same rules and the fields are joined with ";". The empty
        // first field leaves the line starting with ";", and "-3" stays bare as a number.
        QCOMPARE(CsvText::line({QString(), QStringLiteral("a;b"), QStringLiteral("=1"), QStringLiteral("-3")}),
                 QStringLiteral(";\"a;b\";\"'=1\";-3"));
        // An empty list gives an empty line, not a lone separator.
        QCOMPARE(CsvText::line({}), QString());
    }
};

// No application object is created, since CsvText is called without one.
QTEST_APPLESS_MAIN(CsvTextTest)
#include "tst_csvtext.moc"
