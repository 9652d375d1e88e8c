// A report of 10,000 rows prepared and written to PDF by the report engine, against the same
// rows written to PDF through a QTextDocument table: the yardstick of a plain Qt PDF. The layout
// alone (prepare) is measured against the same page items built by hand, the least any layout
// of these rows costs; the counter "times_hand_built" is the ratio of the two in one run.
#include <QApplication>
#include <QLocale>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>

#include <benchmark/benchmark.h>

#include <chrono>

#include "reportengine.h"
#include "reporttemplate.h"

namespace {

// The one row count shared by the data set, the QTextDocument table's size and the items every
// benchmark reports, so that all four handle the same rows.
const int rowCount = 10000;

// The data set's name "Rows" is the DataSetName the master band binds to, and its fields are the
// names the memos quote. Row i holds i, a text with i in it and i * 1234.5, so row 2 carries
// 2469.0.
ReportDataSet rows()
{
    ReportDataSet ds;
    ds.name = QStringLiteral("Rows");
    ds.fields = QStringList{QStringLiteral("Code"), QStringLiteral("Name"), QStringLiteral("Amount")};
    for (int i = 1; i <= rowCount; ++i)
        ds.rows.append({i, QStringLiteral("Договор № %1 на выполнение НИОКР").arg(i), i * 1234.5});
    return ds;
}

// Each memo fills five placeholders: the name, the left edge, the width, any extra attributes and
// the text. The two-argument arg fills %4 and %5 in one pass, so the %2.2n placed in the amount's
// attributes is never read as a placeholder.
QByteArray listTemplate()
{
    const QString memo = QStringLiteral("<TfrxMemoView Name=\"%1\" Left=\"%2\" Top=\"0\" Width=\"%3\" Height=\"18\" "
                                        "Font.Name=\"Arial\" Font.Size=\"9\" Frame.Typ=\"15\" %4 Text=\"%5\"/>");
    return (QStringLiteral("<TfrxReport><TfrxReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\" "
                           "LeftMargin=\"10\" RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"10\">"
                           "<TfrxPageHeader Name=\"PageHeader1\" Height=\"20\">")
            + memo.arg("H").arg(0).arg(700).arg(QString(), QStringLiteral("Договоры"))
            + QStringLiteral("</TfrxPageHeader><TfrxMasterData Name=\"MasterData1\" Height=\"18\" Top=\"40\" DataSetName=\"Rows\">")
            + memo.arg("C").arg(0).arg(80).arg(QString(), QStringLiteral("[Rows.&quot;Code&quot;]"))
            + memo.arg("N").arg(80).arg(460).arg(QString(), QStringLiteral("[Rows.&quot;Name&quot;]"))
            + memo.arg("A").arg(540).arg(160)
                  .arg(QStringLiteral("HAlign=\"haRight\" DisplayFormat.Kind=\"fkNumeric\" DisplayFormat.FormatStr=\"%2.2n\""),
                       QStringLiteral("[Rows.&quot;Amount&quot;]"))
            + QStringLiteral("</TfrxMasterData><TfrxPageFooter Name=\"PageFooter1\" Height=\"20\" Top=\"100\">")
            + memo.arg("F").arg(0).arg(700).arg(QStringLiteral("HAlign=\"haRight\""), QStringLiteral("Страница [Page#] из [TotalPages#]"))
            + QStringLiteral("</TfrxPageFooter></TfrxReportPage></TfrxReport>"))
        .toUtf8();
}

// The list with a sum in the page footer and the report summary: what the layout does per row.
QByteArray sumsTemplate()
{
    // Two sum memos are added to the plain list: one to the page footer and one to a new report
    // summary band.
    QByteArray text = listTemplate();
    const QByteArray sum = "<TfrxMemoView Name=\"%1\" Left=\"540\" Top=\"0\" Width=\"160\" Height=\"18\" Font.Name=\"Arial\" "
                           "Font.Size=\"9\" HAlign=\"haRight\" DisplayFormat.Kind=\"fkNumeric\" DisplayFormat.FormatStr=\"%2.2n\" "
                           "Text=\"[SUM(&lt;Rows.&quot;Amount&quot;&gt;,MasterData1)]\"/>";
    // Each use copies sum first, so the %1 is still there for the other name.
    text.replace("</TfrxPageFooter>", QByteArray(sum).replace("%1", "PageSum") + "</TfrxPageFooter>");
    // The summary band goes in just before the page footer's opening tag, after the master data
    // band. The two replacements match different text, so their order does not matter.
    text.replace("<TfrxPageFooter", "<TfrxReportSummary Name=\"ReportSummary1\" Height=\"20\" Top=\"70\">"
                                    + QByteArray(sum).replace("%1", "ReportSum") + "</TfrxReportSummary><TfrxPageFooter");
    return text;
}

// The same page items as the layout gives, made by hand: fixed places, the numbers grouped.
int handBuiltPages(const ReportDataSet &data)
{
    // The top is the 10 mm margin. The bottom is the 287 mm line less the page footer's 20, so
    // rows stop where the footer begins.
    const double ppm = PreparedReport::pixelsPerMm();
    const double top = 10 * ppm, bottom = 287 * ppm - 20;
    PreparedReport report;
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(9);
    QLocale locale(QLocale::Russian);
    // Starting at the bottom makes the first row open the first page. The footer sum is skipped
    // there because no page exists yet.
    double y = bottom, pageSum = 0;
    // Places an item at the current y, shifted by the 10 mm left margin, on the newest page. It is
    // only reached after a page has been appended.
    auto item = [&](double left, double width, const QString &text) {
        PreparedReport::Item i;
        i.rect = QRectF(10 * ppm + left, y, width, 18);
        i.text = text;
        i.font = font;
        i.frame = 15;
        report.pages.last().items.append(i);
    };
    for (const QVector<QVariant> &row : data.rows) {
        // A row that would cross the bottom starts a new page. The page just ended first gets its
        // sum, written at the y where it stopped.
        if (y + 18 > bottom) {
            if (!report.pages.isEmpty())
                item(540, 160, locale.toString(pageSum, 'f', 2));
            // The page size is kept in millimetres, A4, while the item rects are in pixels.
            report.pages.append(PreparedReport::Page{QSizeF(210, 297), {}});
            y = top;
            // The header goes at the top, and the rows start 20 below it, matching the header
            // band's height.
            item(0, 700, QStringLiteral("Договоры"));
            y += 20;
            pageSum = 0;
        }
        item(0, 80, row.at(0).toString());
        item(80, 460, row.at(1).toString());
        // The amount is written with the Russian locale and two decimals, so its thousands are
        // grouped, as the template's %2.2n number format would do.
        item(540, 160, locale.toString(row.at(2).toDouble(), 'f', 2));
        pageSum += row.at(2).toDouble();
        y += 18;
    }
    // The page count is returned so that DoNotOptimize has a result to keep and the loop cannot be
    // dropped.
    return report.pages.size();
}

// The mean wall time of five hand-built layouts, used as the divisor of the ratio.
double handBuiltSeconds(const ReportDataSet &data)
{
    const int runs = 5;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; ++i)
        benchmark::DoNotOptimize(handBuiltPages(data));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / runs;
}

// Only prepare is timed by the own clock. The hand-built time is taken after the loop, so it is
// not part of the benchmark's measured time.
void BM_ReportEnginePrepare(benchmark::State &state)
{
    ReportTemplate report;
    report.loadFromData(sumsTemplate());
    const ReportDataSet data = rows();
    int pages = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const PreparedReport prepared = ReportEngine::prepare(report, {&data});
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        pages = prepared.pages.size();
    }
    state.counters["pages"] = pages;
    // The mean prepare time over the mean hand-built time: 0.5 s against 0.1 s gives 5.
    state.counters["times_hand_built"] = seconds / state.iterations() / handBuiltSeconds(data);
    // Items are rows, so the reported rate is rows per second.
    state.SetItemsProcessed(state.iterations() * rowCount);
}

void BM_HandBuiltItems(benchmark::State &state)
{
    const ReportDataSet data = rows();
    for (auto _ : state)
        benchmark::DoNotOptimize(handBuiltPages(data));
    state.SetItemsProcessed(state.iterations() * rowCount);
}

// Uses the list without sums, and times prepare and export together. Each run overwrites the same
// file in the temporary folder.
void BM_ReportEngineToPdf(benchmark::State &state)
{
    ReportTemplate report;
    report.loadFromData(listTemplate());
    const ReportDataSet data = rows();
    QTemporaryDir dir;
    int pages = 0;
    for (auto _ : state) {
        const PreparedReport prepared = ReportEngine::prepare(report, {&data});
        pages = prepared.pages.size();
        if (!ReportEngine::exportTo(prepared, ReportEngine::Pdf, dir.filePath(QStringLiteral("report.pdf"))))
            state.SkipWithError("PDF not written");
    }
    state.counters["pages"] = pages;
    state.SetItemsProcessed(state.iterations() * rowCount);
}

// The document is built inside the loop, so the table's construction is timed along with printing.
// The cells take each QVariant's own toString, with no locale grouping.
void BM_QTextDocumentToPdf(benchmark::State &state)
{
    const ReportDataSet data = rows();
    QTemporaryDir dir;
    for (auto _ : state) {
        QTextDocument document;
        QTextCursor cursor(&document);
        cursor.insertText(QStringLiteral("Договоры"));
        QTextTableFormat format;
        format.setCellPadding(2);
        QTextTable *table = cursor.insertTable(rowCount, 3, format);
        for (int r = 0; r < rowCount; ++r)
            for (int c = 0; c < 3; ++c)
                table->cellAt(r, c).firstCursorPosition().insertText(data.rows.at(r).at(c).toString());
        QPdfWriter writer(dir.filePath(QStringLiteral("document.pdf")));
        writer.setPageSize(QPageSize(QPageSize::A4));
        document.print(&writer);
    }
    state.SetItemsProcessed(state.iterations() * rowCount);
}

} // namespace

// Fixed iteration counts keep these multi-second runs short: five for the layouts and three for
// the PDF runs.
BENCHMARK(BM_ReportEnginePrepare)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_HandBuiltItems)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ReportEngineToPdf)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_QTextDocumentToPdf)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    // Without a display the offscreen platform is used, unless the environment names a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication comes first because fonts and QPdfWriter need a GUI application. It also takes
    // Qt's own arguments out before the benchmark library parses the rest.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
