// The report engine as a template's designer laid it out: number and date pictures with the
// template's separators, SUM, COUNT, AVG, MIN and MAX with one, two or three arguments in
// summaries, data and page footers, each page on its own paper and orientation in the PDF and
// on a printer, and texts in fonts with the widths of the ones the template names.
#include <QDate>
#include <QDir>
#include <QFontInfo>
#include <QImage>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include "reportengine.h"
#include "reportpdftext.h"
#include "reporttemplate.h"
#include "testsupport.h"

namespace {

// No-break space: the group separator the engine puts into prepared texts when a template names
// none, as numbersTakeTheTemplatesSeparators expects. The helpers below swap it for a plain blank
// so expectations can be written with ordinary spaces.
const QChar nbsp(0x00A0);

// Builds one memo element 18 high at the given place and width. The extra attributes and the font
// go in as written, but the text is HTML-escaped because expressions such as <V."N"> hold angle
// brackets and quotes that would otherwise break the attribute.
QString memo(const QString &name, int left, int top, int width, const QString &text, const QString &extra = QString(),
             const QString &font = QStringLiteral("Font.Height=\"-11\" Font.Name=\"Arial\""))
{
    // The three-argument arg() fills %5, %6 and %7 in one pass, so a percent sign inside the font,
    // the extra attributes or the text is not taken for a placeholder by a later call.
    return QStringLiteral("<TfrxMemoView Name=\"%1\" Left=\"%2\" Top=\"%3\" Width=\"%4\" Height=\"18\" Font.Charset=\"1\" "
                          "Font.Color=\"0\" %5 Font.Style=\"0\" %6 Text=\"%7\"/>")
        .arg(name).arg(left).arg(top).arg(width).arg(font, extra, text.toHtmlEscaped());
}

// A right-aligned numeric display format with a decimal comma and no group separator of its own,
// so the engine's default group separator applies. The format is escaped because pictures such as
// the three-section one carry double quotes.
QString picture(const QString &format)
{
    return QStringLiteral("HAlign=\"haRight\" DisplayFormat.DecimalSeparator=\",\" DisplayFormat.FormatStr=\"%1\" "
                          "DisplayFormat.Kind=\"fkNumeric\"")
        .arg(format.toHtmlEscaped());
}

// The page's text items in the order the engine placed them, with lines and other kinds skipped
// and no-break spaces turned into blanks.
QStringList pageTexts(const PreparedReport::Page &page)
{
    QStringList texts;
    for (const PreparedReport::Item &item : page.items)
        if (item.kind == PreparedReport::Item::Text)
            texts << QString(item.text).replace(nbsp, QLatin1Char(' '));
    return texts;
}

// Runs a program and returns its standard output as UTF-8. A failed start, a run longer than 30
// seconds or a nonzero exit each give an empty string, so the later comparisons fail instead of
// the test hanging.
QString run(const QString &program, const QStringList &arguments)
{
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Each page's size in points, as a PDF reader sees it.
QVector<QSizeF> pdfPageSizes(const QString &path)
{
    QVector<QSizeF> sizes;
    // Matches the size line pdfinfo prints for each page, capturing width and height in points;
    // static so it is compiled once.
    static const QRegularExpression line(QStringLiteral("Page\\s+\\d+\\s+size:\\s+([\\d.]+) x ([\\d.]+) pts"));
    // Without a page range pdfinfo prints one size for the whole document. With -f 1 -l 999 it
    // prints a size line for each page, up to page 999.
    auto it = line.globalMatch(run(QStringLiteral("pdfinfo"), {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                                               QStringLiteral("999"), path}));
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        // Sizes come back in page order, which checkSizes compares index by index.
        sizes << QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble());
    }
    return sizes;
}

QSizeF points(double widthMm, double heightMm)
{
    // 72 points to the inch and 25.4 mm to the inch: 297 x 210 mm gives about 841.9 x 595.3
    // points, and 100 x 150 mm about 283.5 x 425.2.
    return QSizeF(widthMm, heightMm) * 72.0 / 25.4;
}

// An invoice summary on landscape A4: a page header with the date, the time and a line, column
// titles, eleven columns of rows reaching the right margin, a data footer, a summary, a page
// footer with the page's and the running total; then a receipt on a paper of its own size.
QByteArray invoiceTemplate()
{
    // The data set's name holds a blank, so references quote the field. field("NUM") gives [SQL
    // Mestre."NUM"] for display, and arg("NUM") gives <SQL Mestre."NUM"> for aggregate arguments.
    const QString ds = QStringLiteral("SQL Mestre");
    auto field = [&](const char *name) { return QStringLiteral("[%1.\"%2\"]").arg(ds, QLatin1String(name)); };
    auto arg = [&](const char *name) { return QStringLiteral("<%1.\"%2\">").arg(ds, QLatin1String(name)); };
    const QString money = picture(QStringLiteral("###,###,##0.00"));
    QString t = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TfrxReport Version=\"4.5\">"
                               "<TfrxReportPage Name=\"Page1\" Orientation=\"poLandscape\" PaperWidth=\"297\" PaperHeight=\"210\" "
                               "PaperSize=\"9\" LeftMargin=\"10\" RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"10\">"
                               "<TfrxPageHeader Name=\"PageHeader1\" Height=\"40\" Top=\"18\" Width=\"1046,92913\">");
    // The header's three memos come before its line. The invoice test reads the prepared page's
    // first and third items as the date and the time, because they are the run's own values and
    // cannot be written in advance.
    t += memo("Date", 0, 0, 120, "[Date]");
    t += memo("Title", 300, 0, 440, QStringLiteral("Resumo de faturas"), "HAlign=\"haCenter\"");
    t += memo("Time", 966, 0, 80, "[Time]", "HAlign=\"haRight\" DisplayFormat.Kind=\"fkDateTime\" DisplayFormat.FormatStr=\"hh:nn\"");
    // Not a text item: pageTexts and the text checks skip it.
    t += QStringLiteral("<TfrxLineView Name=\"Line1\" Left=\"0\" Top=\"30\" Width=\"1046\" Height=\"0\"/></TfrxPageHeader>");
    t += QStringLiteral("<TfrxHeader Name=\"Header1\" Height=\"20\" Top=\"80\">");
    // The column title in the smaller font at width 72, the same memo that
    // textsUseFontsOfTheDesignedWidths lays out in each family.
    t += memo("HTotal", 430, 0, 72, QStringLiteral("Total produtos"), QString(), "Font.Height=\"-10\" Font.Name=\"Arial\"");
    t += memo("HSaldo", 926, 0, 120, QStringLiteral("Saldo"), "HAlign=\"haRight\"");
    // DataSet matches the componentName and DataSetName the name that invoiceRows gives its data
    // set.
    t += QStringLiteral("</TfrxHeader><TfrxMasterData Name=\"MasterData1\" Height=\"18\" Top=\"120\" DataSet=\"SQLMestre\" "
                        "DataSetName=\"SQL Mestre\" RowCount=\"0\">");
    t += memo("Num", 0, 0, 50, field("NUM"));
    t += memo("Cliente", 50, 0, 140, field("CLIENTE"));
    t += memo("Data", 190, 0, 90, field("DATA"), "DisplayFormat.Kind=\"fkDateTime\" DisplayFormat.FormatStr=\"dd/mm/yyyy\"");
    t += memo("Qtd", 280, 0, 50, field("QTD"));
    t += memo("Preco", 330, 0, 100, field("PRECO"), money);
    t += memo("Total", 430, 0, 110, field("TOTAL_PRODUTOS"), money);
    // Three sections: positive; negative in parentheses; zero as a dash. invoiceRow's discounts
    // reach each one: row 3 gives (4,50), row 4 the dash and row 5 11,25.
    t += memo("Desconto", 540, 0, 110, field("DESCONTO"), picture(QStringLiteral("#,##0.00;(#,##0.00);\"—\"")));
    // The percent picture multiplies by 100: row 5's PERC is 5 / 200 = 0.025, shown as 2,5%.
    t += memo("Perc", 650, 0, 80, field("PERC"), picture(QStringLiteral("0.0%")));
    // Row 5's FATOR is 5 × 12345.678 = 61728.39, shown as 6,17E+04.
    t += memo("Fator", 730, 0, 110, field("FATOR"), picture(QStringLiteral("0.00E+00")));
    t += memo("Frete", 840, 0, 86, field("FRETE"), money);
    // Left 926 plus width 120 ends at 1046, the right edge of the header's width. The row 5 checks
    // need this last column printed whole.
    t += memo("Saldo", 926, 0, 120, field("SALDO"), money);
    t += QStringLiteral("</TfrxMasterData><TfrxFooter Name=\"Footer1\" Height=\"20\" Top=\"160\">");
    t += memo("FootCount", 0, 0, 280, QStringLiteral("Linhas: [COUNT(MasterData1)]"));
    // QTD cycles 1 to 5, so 60 rows sum to 12 × 15 = 180, the number the text check looks for
    // after "Linhas: 60".
    t += memo("FootQtd", 280, 0, 50, QStringLiteral("[SUM(%1,MasterData1,2)]").arg(arg("QTD")));
    t += QStringLiteral("</TfrxFooter><TfrxReportSummary Name=\"ReportSummary1\" Height=\"40\" Top=\"200\">");
    // The one-argument and three-argument sums over the same column must both give 1234.56 × 180 =
    // 222 220,80.
    t += memo("SumOne", 330, 0, 100, QStringLiteral("[SUM(%1)]").arg(arg("TOTAL_PRODUTOS")), money);
    t += memo("SumThree", 430, 0, 110, QStringLiteral("[SUM(%1,MasterData1,2)]").arg(arg("TOTAL_PRODUTOS")), money);
    t += memo("SumSections", 540, 0, 110, QStringLiteral("[SUM(%1,MasterData1)]").arg(arg("DESCONTO")),
              picture(QStringLiteral("#,##0.00;(#,##0.00);\"—\"")));
    // Second line of the summary. PRECO is 1234.56 in every row, so its average is 1 234,56. Rows
    // with QTD 5 give the greatest total, 6 172,80. Row 60 gives the least discount, -90, shown as
    // (90,00).
    t += memo("Avg", 330, 18, 100, QStringLiteral("[AVG(%1,MasterData1)]").arg(arg("PRECO")), money);
    t += memo("Max", 430, 18, 110, QStringLiteral("[MAX(%1,MasterData1,0)]").arg(arg("TOTAL_PRODUTOS")), money);
    t += memo("Min", 540, 18, 110, QStringLiteral("[MIN(%1,MasterData1)]").arg(arg("DESCONTO")),
              picture(QStringLiteral("#,##0.00;(#,##0.00);\"—\"")));
    t += QStringLiteral("</TfrxReportSummary><TfrxPageFooter Name=\"PageFooter1\" Height=\"20\" Top=\"260\">");
    // The invoice test expects the two-argument sum here to give the rows of the current page, and
    // the three-argument one the total of all rows so far.
    t += memo("PageSum", 430, 0, 110, QStringLiteral("[SUM(%1,MasterData1)]").arg(arg("TOTAL_PRODUTOS")), money);
    t += memo("Running", 540, 0, 110, QStringLiteral("[SUM(%1,MasterData1,2)]").arg(arg("TOTAL_PRODUTOS")), money);
    // Gives "1 / 3" and "2 / 3" on the two invoice pages; the total counts the receipt page too.
    t += memo("Pages", 926, 0, 120, QStringLiteral("[Page#] / [TotalPages#]"), "HAlign=\"haRight\"");
    // A second page definition on a 100 × 150 mm paper, so the prepared report ends with a page
    // whose paper differs from the first two.
    t += QStringLiteral("</TfrxPageFooter></TfrxReportPage>"
                        "<TfrxReportPage Name=\"Page2\" PaperWidth=\"100\" PaperHeight=\"150\" PaperSize=\"256\" "
                        "LeftMargin=\"10\" RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"10\">"
                        "<TfrxReportTitle Name=\"ReportTitle2\" Height=\"40\" Top=\"18\">");
    t += memo("Receipt", 0, 0, 150, QStringLiteral("Recibo"));
    // Left 222 plus width 80 reaches 302, the far side of this page. Finding "borda" in the PDF
    // shows the text is not cut.
    t += memo("ReceiptEdge", 222, 0, 80, QStringLiteral("borda"), "HAlign=\"haRight\"");
    t += QStringLiteral("</TfrxReportTitle></TfrxReportPage></TfrxReport>");
    // UTF-8 bytes, matching the encoding the XML declaration names; loadFromData takes bytes.
    return t.toUtf8();
}

// The numbers of a row that the invoice test recomputes, so totals are checked without reading
// them back from the engine.
struct InvoiceRow {
    int qtd;
    double total, desconto, saldo;
};

InvoiceRow invoiceRow(int i)
{
    InvoiceRow r;
    // Cycles 1, 2, 3, 4, 5, 1, …: row 5 gives 5 and row 6 gives 1.
    r.qtd = (i - 1) % 5 + 1;
    r.total = 1234.56 * r.qtd;
    // Three cases by the row's remainder: row 3 gives -4.5, row 4 gives 0 and row 5 gives 11.25,
    // so every section of the discount picture is used.
    r.desconto = i % 3 == 0 ? -i * 1.5 : i % 3 == 1 ? 0 : i * 2.25;
    // Row 5: 6172.80 - 11.25 = 6161.55, the last value of the row5 list and a text the printed PDF
    // must contain.
    r.saldo = r.total - r.desconto;
    return r;
}

// Each row's values follow the order of fields. The name and componentName are what the template's
// data band refers to.
ReportDataSet invoiceRows(int count)
{
    ReportDataSet ds;
    ds.name = QStringLiteral("SQL Mestre");
    ds.componentName = QStringLiteral("SQLMestre");
    ds.fields = QStringList{"NUM", "CLIENTE", "DATA", "QTD", "PRECO", "TOTAL_PRODUTOS", "DESCONTO", "PERC", "FATOR", "FRETE", "SALDO"};
    ds.open = true;
    for (int i = 1; i <= count; ++i) {
        const InvoiceRow r = invoiceRow(i);
        // PRECO is fixed at 1234.56 and FRETE at 10, so every row's freight prints as 10,00.
        ds.rows.append({i, QStringLiteral("Cliente %1").arg(i), QDate(2024, 1, 1).addDays(i), r.qtd, 1234.56, r.total,
                        r.desconto, i / 200.0, i * 12345.678, 10, r.saldo});
    }
    return ds;
}

// Expected text for a money picture, with plain blanks between groups: 6172.8 → "6172.80" → "6
// 172.80" → "6 172,80". A negative value gets a leading minus.
QString money(double value)
{
    QString whole = QString::number(std::abs(value), 'f', 2);
    // Starts three places left of the point and walks left, so inserting a blank never moves a
    // position still to be visited: 222220.80 → "222 220.80".
    for (int at = whole.indexOf(QLatin1Char('.')) - 3; at > 0; at -= 3)
        whole.insert(at, QLatin1Char(' '));
    return (value < 0 ? QStringLiteral("-") : QString()) + whole.replace(QLatin1Char('.'), QLatin1Char(','));
}

// A test needs the poppler tools that setup installs; CI must have them.
#define REQUIRE_POPPLER()                                                                                   \
    do {                                                                                                    \
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()                           \
            || QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty()) {                       \
            if (TestSupport::isCi())                                                                        \
                QFAIL("pdftotext or pdfinfo missing: scripts/setup.sh installs poppler-utils");             \
            QSKIP("pdftotext or pdfinfo missing (scripts/setup.sh installs poppler-utils)");                \
        }                                                                                                   \
    } while (false)

} // namespace

// Each private slot runs as a test, and a slot with the _data suffix feeds rows to the slot of the
// same name.
class ReportEngineTest : public QObject
{
    Q_OBJECT

private slots:
    // Rows run through formatValue with a decimal comma and a plain blank between groups.
    void numberPictures_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("expected");
        QTest::newRow("groups and two decimals") << QVariant(1234.56 * 5) << "###,###,##0.00" << "6 172,80";
        QTest::newRow("a whole number gets its decimals") << QVariant(10) << "###,###,##0.00" << "10,00";
        QTest::newRow("millions") << QVariant(-1234567.891) << "#,##0.00" << "-1 234 567,89";
        // A text value is read with its decimal comma before the picture applies.
        QTest::newRow("a text with a decimal comma") << QVariant("1234,5") << "#,##0.00" << "1 234,50";
        QTest::newRow("nought as nought") << QVariant(0) << "#,##0.00" << "0,00";
        // The minus is dropped once the value rounds to nought at the shown places.
        QTest::newRow("a negative that rounds to nought") << QVariant(-0.004) << "#,##0.00" << "0,00";
        QTest::newRow("optional decimals left out") << QVariant(5) << "0.##" << "5";
        QTest::newRow("optional decimals shown") << QVariant(5.129) << "0.##" << "5,13";
        // "#" before the point prints nothing for a zero integer part, while the next row still
        // shows all of 12,50.
        QTest::newRow("no integer place") << QVariant(0.5) << "#.00" << ",50";
        QTest::newRow("no integer place, a larger number") << QVariant(12.5) << ".00" << "12,50";
        // Zeros force digits, and literal characters such as the dash stay where the picture puts
        // them, so 12 fills the last places as 000-012.
        QTest::newRow("leading noughts and a text between digits") << QVariant(12) << "000-000" << "000-012";
        QTest::newRow("text after") << QVariant(3) << "0.00 \"руб.\"" << "3,00 руб.";
        // Quoted text is copied as it stands, so picture characters inside it do not count as
        // digits.
        QTest::newRow("quoted text with picture letters") << QVariant(1234) << "\"№0#,\" #,##0" << "№0#, 1 234";
        QTest::newRow("negative section") << QVariant(-1234.5) << "#,##0.00;(#,##0.00);\"ноль\"" << "(1 234,50)";
        QTest::newRow("zero section") << QVariant(0) << "#,##0.00;(#,##0.00);\"ноль\"" << "ноль";
        // -0.001 rounds to 0,00 and so takes the zero section, not the negative one.
        QTest::newRow("rounds into the zero section") << QVariant(-0.001) << "#,##0.00;(#,##0.00);\"ноль\"" << "ноль";
        // The semicolon in quotes does not split sections. The second section applies to -2 and
        // adds no minus of its own.
        QTest::newRow("a semicolon inside quotes") << QVariant(-2) << "0\";\";0\"-\"" << "2-";
        // An empty negative section falls back to the positive picture with a minus added.
        QTest::newRow("empty negative section takes the positive") << QVariant(-2) << "0.0;;\"нет\"" << "-2,0";
        QTest::newRow("empty negative section, zero") << QVariant(0) << "0.0;;\"нет\"" << "нет";
        // With only two sections, a negative that rounds to nought prints through the positive
        // picture without a sign.
        QTest::newRow("a negative rounding to nought leaves its section") << QVariant(-0.01) << "0.0;(0.0)" << "0,0";
        QTest::newRow("percent") << QVariant(0.256) << "0.0%" << "25,6%";
        QTest::newRow("percent of a negative") << QVariant(-0.5) << "0%" << "-50%";
        // The mantissa keeps one integer digit: 12345.678 → 1,23E+04. "E+" always writes the
        // exponent's sign, while "E-" and "e-" write only a minus.
        QTest::newRow("exponent with its sign") << QVariant(12345.678) << "0.00E+00" << "1,23E+04";
        QTest::newRow("small exponent") << QVariant(0.00012) << "0.00E-00" << "1,20E-04";
        QTest::newRow("exponent without a plus") << QVariant(1234) << "0.0e-0" << "1,2e3";
        // 9.96 rounds up to 10,0, which shifts the exponent by one: 1,0E+01.
        QTest::newRow("exponent rounding up") << QVariant(9.96) << "0.0E+00" << "1,0E+01";
        QTest::newRow("exponent of nought") << QVariant(0) << "0.00E+00" << "0,00E+00";
        // A picture starting with % is taken in printf form, and %n still uses the given group and
        // decimal separators.
        QTest::newRow("printf form stays") << QVariant(1234567.891) << "%2.2n" << "1 234 567,89";
        QTest::newRow("printf form with text") << QVariant(-5) << "%2.0f шт." << "-5 шт.";
        // A text that is not a number comes back unchanged.
        QTest::newRow("not a number") << QVariant("нет данных") << "#,##0.00" << "нет данных";
        // With no picture, the plain number is given with only the decimal comma.
        QTest::newRow("no format") << QVariant(1234.5) << "" << "1234,5";
    }
    void numberPictures()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, format);
        QFETCH(QString, expected);
        QCOMPARE(ReportEngine::formatValue(value, QStringLiteral("fkNumeric"), format, QStringLiteral(","), QStringLiteral(" ")),
                 expected);
    }

    void numbersTakeTheTemplatesSeparators()
    {
        // Explicit separators: a point for decimals and an apostrophe between groups.
        QCOMPARE(ReportEngine::formatValue(1234567.5, QStringLiteral("fkNumeric"), QStringLiteral("#,##0.00"), QStringLiteral("."),
                                           QStringLiteral("'")),
                 QStringLiteral("1'234'567.50"));
        // A template that names no separators gets the Russian ones.
        ReportTemplate report;
        // The memo names a numeric kind and picture but neither separator.
        QVERIFY(report.loadFromData(("<TfrxReport><TfrxReportPage Name=\"P\"><TfrxReportTitle Name=\"T\" Height=\"20\">"
                                     + memo("N", 0, 0, 200, "[V]", "DisplayFormat.Kind=\"fkNumeric\" DisplayFormat.FormatStr=\"#,##0.00\"")
                                     + "</TfrxReportTitle></TfrxReportPage></TfrxReport>").toUtf8()));
        report.setVariable(QStringLiteral("V"), 1234567.5);
        // With no data sets the report title prints once, so the page's first item is this memo.
        const PreparedReport prepared = ReportEngine::prepare(report, {});
        // The default separators are a decimal comma and a no-break space between groups.
        QCOMPARE(prepared.pages.first().items.first().text, QStringLiteral("1 234 567,50").replace(QLatin1Char(' '), nbsp));
    }

    // Rows run through formatValue as date and time pictures.
    void datePictures_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("expected");
        const QDateTime moment(QDate(2024, 3, 5), QTime(14, 7, 9, 45));
        QTest::newRow("day, month, year") << QVariant(moment) << "dd.mm.yyyy" << "05.03.2024";
        QTest::newRow("capital letters") << QVariant(moment) << "DD.MM.YYYY" << "05.03.2024";
        // Slashes in the picture become the date separator, here a point, and single letters drop
        // leading zeros.
        QTest::newRow("short forms and the date separator") << QVariant(moment) << "d/m/yy" << "5.3.24";
        // mm right after an hour means minutes, not the month.
        QTest::newRow("minutes after the hour") << QVariant(moment) << "hh:mm" << "14:07";
        QTest::newRow("time") << QVariant(moment) << "hh:nn:ss.zzz" << "14:07:09.045";
        // The month name takes a different form after a day number than when it stands alone, as
        // the next row shows.
        QTest::newRow("month name after a day") << QVariant(moment) << "d mmmm yyyy" << "5 марта 2024";
        QTest::newRow("month name alone") << QVariant(moment) << "mmmm yyyy" << "март 2024";
        QTest::newRow("day name") << QVariant(moment) << "dddd, dd.mm" << "вторник, 05.03";
        QTest::newRow("quoted text") << QVariant(moment) << "'Дата: 'dd.mm.yyyy' г.'" << "Дата: 05.03.2024 г.";
        // am/pm switches to a 12-hour clock.
        QTest::newRow("12-hour clock") << QVariant(moment) << "h:nn am/pm" << "2:07 pm";
        // "c" gives the date and the time with seconds.
        QTest::newRow("date and time") << QVariant(moment) << "c" << "05.03.2024 14:07:09";
        QTest::newRow("a date alone") << QVariant(QDate(2024, 12, 31)) << "yyyy-mm-dd" << "2024-12-31";
        // A text in year-month-day order is read as a date before the picture applies.
        QTest::newRow("a date as text") << QVariant("2024-03-05") << "dd.mm.yyyy" << "05.03.2024";
        QTest::newRow("a time alone") << QVariant(QTime(8, 5)) << "hh:nn" << "08:05";
        // A text that is not a date comes back unchanged.
        QTest::newRow("not a date") << QVariant("скоро") << "dd.mm.yyyy" << "скоро";
    }
    void datePictures()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, format);
        QFETCH(QString, expected);
        // The separators are passed but play no part in these rows.
        QCOMPARE(ReportEngine::formatValue(value, QStringLiteral("fkDateTime"), format, QStringLiteral(","), QString(nbsp)), expected);
    }

    // One text in one band of a small report over five rows, with a hidden second data band
    // over the same rows.
    void aggregates_data()
    {
        // Columns: the band kind that holds the tested memo, its text, extra attributes and the
        // expected printed text. The rows below give N as 10, -2.5, 7, empty and the text "4,5".
        QTest::addColumn<QString>("band");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("extra");
        QTest::addColumn<QString>("expected");
        const QString summary = QStringLiteral("TfrxReportSummary");
        const QString footer = QStringLiteral("TfrxFooter");
        const QString pageFooter = QStringLiteral("TfrxPageFooter");
        // 10 - 2.5 + 7 + 4.5 = 19: the empty value adds nothing, and the text is read with its
        // decimal comma.
        QTest::newRow("sum, one argument") << summary << "[SUM(<V.\"N\">)]" << "" << "19";
        QTest::newRow("sum, two arguments") << summary << "[SUM(<V.\"N\">,MasterData1)]" << "" << "19";
        QTest::newRow("sum, three arguments") << summary << "[SUM(<V.\"N\">,MasterData1,2)]" << "" << "19";
        QTest::newRow("sum, three arguments, formatted") << summary << "[SUM(<V.\"N\">,MasterData1,2)]"
                                                         << picture("#,##0.00") << "19,00";
        // Function and band names match without regard to case, and blanks around arguments are
        // allowed.
        QTest::newRow("sum, blanks and small letters") << summary << "[sum( <V.\"N\"> , masterdata1 , 0 )]" << "" << "19";
        // COUNT counts all five rows, including the one with an empty N.
        QTest::newRow("count") << summary << "[COUNT(MasterData1)]" << "" << "5";
        QTest::newRow("count with flags") << summary << "[COUNT(MasterData1,2)]" << "" << "5";
        // 19 / 4 = 4,75: the empty value is left out of the count the average divides by.
        QTest::newRow("average of the numbers") << summary << "[AVG(<V.\"N\">,MasterData1)]" << "" << "4,75";
        QTest::newRow("least") << summary << "[MIN(<V.\"N\">,MasterData1)]" << "" << "-2,5";
        QTest::newRow("greatest, three arguments") << summary << "[MAX(<V.\"N\">,MasterData1,0)]" << "" << "10";
        // The empty text in row 5 is left out, so "a" is the least.
        QTest::newRow("least text") << summary << "[MIN(<V.\"T\">,MasterData1)]" << "" << "a";
        // The row with no date is left out, and the latest date is the one printed.
        QTest::newRow("latest date") << summary << "[MAX(<V.\"D\">,MasterData1)]" << "" << "31.12.2024";
        // MasterData2 is not visible, so without flags its rows add nothing. Flags 1 and 3 in the
        // next rows count them and give 19.
        QTest::newRow("hidden band left out") << summary << "[SUM(<V.\"N\">,MasterData2)]" << "" << "0";
        QTest::newRow("hidden band counted") << summary << "[SUM(<V.\"N\">,MasterData2,1)]" << "" << "19";
        QTest::newRow("hidden band counted, running") << summary << "[SUM(<V.\"N\">,MasterData2,3)]" << "" << "19";
        QTest::newRow("data footer, two arguments") << footer << "[SUM(<V.\"N\">,MasterData1)]" << "" << "19";
        QTest::newRow("data footer, three arguments") << footer << "[SUM(<V.\"N\">,MasterData1,2)]" << "" << "19";
        QTest::newRow("data footer, count") << footer << "[COUNT(MasterData1)] / [MAX(<V.\"N\">,MasterData1,2)]" << "" << "5 / 10";
        QTest::newRow("page footer, two arguments") << pageFooter << "[SUM(<V.\"N\">,MasterData1)]" << "" << "19";
        QTest::newRow("page footer, three arguments") << pageFooter << "[SUM(<V.\"N\">,MasterData1,2)]" << "" << "19";
        QTest::newRow("page footer, average") << pageFooter << "[AVG(<V.\"N\">,MasterData1,2)]" << "" << "4,75";
        // An unknown band gives 0 and a log line naming it, which aggregates() checks.
        QTest::newRow("a band that is not there") << summary << "[SUM(<V.\"N\">,Nowhere)]" << "" << "0";
    }
    void aggregates()
    {
        QFETCH(QString, band);
        QFETCH(QString, text);
        QFETCH(QString, extra);
        QFETCH(QString, expected);
        // The tested memo in its own band named Target, placed below both data bands.
        const QString bandText = QStringLiteral("<%1 Name=\"Target\" Height=\"20\" Top=\"300\">%2</%1>").arg(band, memo("X", 0, 0, 300, text, extra));
        ReportTemplate report;
        // Two data bands over the same data set V; the second one is hidden.
        QVERIFY(report.loadFromData(("<TfrxReport><TfrxReportPage Name=\"P\">"
                                     "<TfrxMasterData Name=\"MasterData1\" Height=\"20\" Top=\"100\" DataSetName=\"V\">"
                                     + memo("Row", 0, 0, 100, "row [V.\"N\"]") + "</TfrxMasterData>"
                                     "<TfrxMasterData Name=\"MasterData2\" Height=\"20\" Top=\"200\" Visible=\"False\" DataSetName=\"V\">"
                                     + memo("Hidden", 0, 0, 100, "hidden [V.\"N\"]") + "</TfrxMasterData>"
                                     + bandText + "</TfrxReportPage></TfrxReport>").toUtf8()));
        ReportDataSet v;
        v.name = QStringLiteral("V");
        v.fields = QStringList{QStringLiteral("N"), QStringLiteral("T"), QStringLiteral("D")};
        // Row 4 has an empty N, row 3 an empty D and row 5 an empty T; N in row 5 is a text.
        v.rows = {{10, "b", QDate(2024, 1, 2)}, {-2.5, "c", QDate(2024, 12, 31)}, {7, "a", QVariant()},
                  {QVariant(), "d", QDate(2023, 5, 1)}, {QStringLiteral("4,5"), QString(), QDate(2024, 2, 1)}};
        QStringList log;
        // The engine writes the problems it meets into log.
        const PreparedReport prepared = ReportEngine::prepare(report, {&v}, &log);
        QCOMPARE(prepared.pages.size(), 1);
        const QStringList texts = pageTexts(prepared.pages.first());
        // Five visible rows are printed, and none from the hidden band.
        QCOMPARE(texts.filter(QRegularExpression(QStringLiteral("^row "))).size(), 5);
        QVERIFY(texts.filter(QStringLiteral("hidden")).isEmpty());
        // The target band's memo is the page's last text item.
        QCOMPARE(texts.last(), expected);
        // Only the missing band's row checks the log, which must name "Nowhere".
        if (QTest::currentDataTag() == QLatin1String("a band that is not there"))
            QVERIFY2(!log.filter(QStringLiteral("Nowhere")).isEmpty(), qPrintable(log.join('\n')));
    }

    // Sixty rows fill two landscape pages of Page1, and the receipt from Page2 adds a third.
    void invoicePrintsAsDesigned()
    {
        ReportTemplate report;
        QVERIFY(report.loadFromData(invoiceTemplate()));
        const ReportDataSet rows = invoiceRows(60);
        QStringList log;
        const PreparedReport prepared = ReportEngine::prepare(report, {&rows}, &log);
        // An empty log means every expression and format in the template was understood.
        QVERIFY2(log.isEmpty(), qPrintable(log.join('\n')));
        QCOMPARE(prepared.pages.size(), 3);
        QCOMPARE(prepared.pages.at(0).paperMm, QSizeF(297, 210));
        QCOMPARE(prepared.pages.at(1).paperMm, QSizeF(297, 210));
        QCOMPARE(prepared.pages.at(2).paperMm, QSizeF(100, 150));
        // Renders the first page at scale 1.0 to an image in the working folder; saving must
        // succeed.
        QVERIFY(ReportEngine::renderPage(prepared.pages.first(), 1.0).save(QStringLiteral("invoice-page1.png")));

        // The page footers: the sum of the rows on the page and the running total.
        double running = 0;
        // Only the first two pages carry the invoice's page footer.
        for (int p = 0; p < 2; ++p) {
            double pageSum = 0;
            // Row numbers are the items left of 60 whose text reads as a positive integer, which
            // is the Num memo at Left 0. The date, "Cliente …" and "Linhas: 60" read as 0 and are
            // skipped.
            for (const PreparedReport::Item &item : prepared.pages.at(p).items)
                if (item.rect.left() < 60 && item.text.toInt() > 0)
                    pageSum += invoiceRow(item.text.toInt()).total;
            // The running total after page p is the sum of the page sums so far.
            running += pageSum;
            const QStringList texts = pageTexts(prepared.pages.at(p));
            QVERIFY(pageSum > 0);
            QString missing;
            // Joined with '|' so inOrder finds the page sum, then the running total, then "p / 3",
            // in the order the page footer lays them out from left to right.
            QVERIFY2(inOrder(texts.join('|'), {money(pageSum), money(running), QStringLiteral("%1 / 3").arg(p + 1)}, &missing),
                     qPrintable(missing + "\n" + texts.join('|')));
        }
        // After both pages the running total is 1234.56 × 180 = 222 220,80.
        QCOMPARE(money(running), QStringLiteral("222 220,80"));

        // Row 5 as the text export gives it: every column, the right-most one included.
        const QString text = ReportEngine::toText(prepared).replace(nbsp, QLatin1Char(' '));
        // Row 5 traced through invoiceRow and the pictures, ending with the Saldo column at the
        // right margin.
        const QStringList row5{"5", "Cliente 5", "06.01.2024", "5", "1 234,56", "6 172,80", "11,25", "2,5%", "6,17E+04", "10,00", "6 161,55"};
        QString missing;
        QVERIFY2(inOrder(text, row5, &missing), qPrintable(missing));
        // Row 3's negative discount shows in parentheses and row 4's zero as the dash.
        QVERIFY2(inOrder(text, {"Cliente 3", "(4,50)", "Cliente 4", "—"}, &missing), qPrintable(missing));
        // The data footer and the summary: one, two and three arguments.
        const double discounts = [] {
            double d = 0;
            for (int i = 1; i <= 60; ++i)
                d += invoiceRow(i).desconto;
            return d;
        }();
        // The footer's row count and QTD sum, then the summary: the one- and three-argument sums,
        // the discount sum, the average, the greatest and the least.
        QVERIFY2(inOrder(text, {"Linhas: 60", "180", "222 220,80", "222 220,80", QString::number(discounts, 'f', 2).replace('.', ','),
                                "1 234,56", "6 172,80", "(90,00)"},
                         &missing),
                 qPrintable(missing + "\n" + text.right(800)));

        // The PDF: each page on its own paper, nothing cut at the right.
        REQUIRE_POPPLER();
        // An absolute path, since pdfinfo and pdftotext are run with it.
        const QString pdf = QDir::current().absoluteFilePath(QStringLiteral("invoice.pdf"));
        QVERIFY(ReportEngine::exportTo(prepared, ReportEngine::Pdf, pdf));
        // Page1's two pages on landscape A4 and the receipt on its own paper.
        const QVector<QSizeF> expectedSizes{points(297, 210), points(297, 210), points(100, 150)};
        // A failing QCOMPARE or QVERIFY2 inside returns from the lambda only, but the failure is
        // still recorded for the test.
        const auto checkSizes = [&](const QString &path) {
            const QVector<QSizeF> sizes = pdfPageSizes(path);
            QCOMPARE(sizes.size(), expectedSizes.size());
            for (int p = 0; p < sizes.size(); ++p) {
                // 1.5 points of slack allow for the rounding of paper sizes in the PDF.
                QVERIFY2(qAbs(sizes.at(p).width() - expectedSizes.at(p).width()) < 1.5
                             && qAbs(sizes.at(p).height() - expectedSizes.at(p).height()) < 1.5,
                         qPrintable(QStringLiteral("page %1: %2 x %3").arg(p + 1).arg(sizes.at(p).width()).arg(sizes.at(p).height())));
            }
        };
        checkSizes(pdf);
        // The text splits into pages at form feeds, and SkipEmptyParts drops the empty part after
        // the last one.
        const QStringList pdfPages = run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")})
                                         .replace(nbsp, QLatin1Char(' '))
                                         // the reader sets a slash between digits without blanks
                                         .replace(QRegularExpression(QStringLiteral("(\\d) */ *(\\d)")), QStringLiteral("\\1 / \\2"))
                                         .split(QLatin1Char('\f'), Qt::SkipEmptyParts);
        QCOMPARE(pdfPages.size(), 3);
        const QString header = prepared.pages.first().items.first().text;   // the date
        const QString time = prepared.pages.first().items.at(2).text;
        // The header and the column titles in reading order on the first PDF page.
        QVERIFY2(inOrder(pdfPages.at(0), {header, "Resumo de faturas", time, "Total produtos", "Saldo"}, &missing),
                 qPrintable(missing + "\n" + pdfPages.at(0)));
        // Row 5's columns, the right-most included, then the page number in the footer.
        QVERIFY2(inOrder(pdfPages.at(0), row5 + QStringList{"1 / 3"}, &missing), qPrintable(missing + "\n" + pdfPages.at(0)));
        // The last row and the summary total land on the second page.
        QVERIFY2(inOrder(pdfPages.at(1), {"Cliente 60", "222 220,80", "2 / 3"}, &missing), qPrintable(missing + "\n" + pdfPages.at(1)));
        // The receipt text and its right-edge text both appear on the third page.
        QVERIFY2(inOrder(pdfPages.at(2), {"Recibo", "borda"}, &missing), qPrintable(missing + "\n" + pdfPages.at(2)));

        // A printer gets the same papers.
        QPrinter printer(QPrinter::HighResolution);
        // A printer that writes PDF, so the papers it used can be read back with pdfinfo.
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QDir::current().absoluteFilePath(QStringLiteral("invoice-printed.pdf")));
        // Full page puts positions from the paper's corner rather than the printable area.
        printer.setFullPage(true);
        // printTo must set each page's paper on the printer, and checkSizes then expects the same
        // three sizes.
        QVERIFY(ReportEngine::printTo(printer, prepared));
        checkSizes(printer.outputFileName());
        // Row 5's Saldo value must appear in the printed text as well.
        QVERIFY(run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), printer.outputFileName(), QStringLiteral("-")})
                    .replace(nbsp, QLatin1Char(' '))
                    .contains(QStringLiteral("6 161,55")));
    }

    // Each family the template may name, with the families a machine may resolve it to that keep
    // its widths.
    void textsUseFontsOfTheDesignedWidths_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<QStringList>("sameWidths");
        QTest::newRow("Arial") << "Arial" << QStringList{"Arial", "Liberation Sans"};
        QTest::newRow("Times New Roman") << "Times New Roman" << QStringList{"Times New Roman", "Liberation Serif"};
        QTest::newRow("Courier New") << "Courier New" << QStringList{"Courier New", "Liberation Mono"};
    }
    void textsUseFontsOfTheDesignedWidths()
    {
        QFETCH(QString, family);
        QFETCH(QStringList, sameWidths);
        ReportTemplate report;
        QVERIFY(report.loadFromData(("<TfrxReport><TfrxReportPage Name=\"P\"><TfrxReportTitle Name=\"T\" Height=\"20\">"
                                     + memo("H", 0, 0, 72, "Total produtos", QString(), QStringLiteral("Font.Height=\"-10\" Font.Name=\"%1\"").arg(family))
                                     + "</TfrxReportTitle></TfrxReportPage></TfrxReport>").toUtf8()));
        // With no data sets the title prints its one memo.
        const PreparedReport prepared = ReportEngine::prepare(report, {});
        const PreparedReport::Item &item = prepared.pages.first().items.first();
        // The item keeps the family the template named.
        QCOMPARE(item.font.family(), family);
        // QFontInfo reports the family actually matched, which must be the named one or one listed
        // beside it.
        QVERIFY2(sameWidths.contains(QFontInfo(item.font).family()), qPrintable(QFontInfo(item.font).family()));
    }
};

// QTEST_MAIN creates the application object that fonts, images and printing need, unlike the
// GUI-less main of the hand-off tests.
QTEST_MAIN(ReportEngineTest)
#include "tst_reportengine.moc"
