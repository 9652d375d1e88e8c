// A united-form-sized sheet (82 columns, 10 000 rows of text cells) written cell by cell
// through the automation layer against the same cells written straight through libxlsxwriter,
// and read back through the layer against openpyxl. Then the reader's time and peak memory on a
// sheet of a million rows and on small hostile files that unpack far beyond their size (peak
// memory as the counter peak_MB, the resident high-water mark of the reading alone):
//
//   build/bench/bench_activeqt --benchmark_filter='Million|Hostile'
#include <ActiveQt>

#include "workbookparts.h"
#include "xlsxfilereader.h"
#include "xlsxwriterlibrary.h"

#include <QApplication>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtDebug>

#include <benchmark/benchmark.h>

namespace {

constexpr int columns = 82;
constexpr int rows = 10000;

QTemporaryDir &workDir()
{
    static QTemporaryDir dir;
    return dir;
}

QString layerFile() { return workDir().filePath(QStringLiteral("layer.xlsx")); }
QString directFile() { return workDir().filePath(QStringLiteral("direct.xlsx")); }

QString cellText(int row, int column)
{
    return QStringLiteral("Договор %1/%2").arg(row).arg(column);
}

// As the dashboard export writes its table: a cell, its text format, its value.
void writeThroughLayer(const QString &path, bool save = true)
{
    QAxObject application(QStringLiteral("Excel.Application"));
    QAxObject *workbook = application.querySubObject("Workbooks")->querySubObject("Add()");
    QAxObject *sheet = workbook->querySubObject("Sheets")->querySubObject("Item(1)");
    for (int row = 1; row <= rows; ++row) {
        for (int column = 1; column <= columns; ++column) {
            QAxObject *cell = sheet->querySubObject("cells(int, int)", row, column);
            cell->setProperty("NumberFormat", "@");
            cell->setProperty("Value", cellText(row, column));
            delete cell;
        }
    }
    if (save)
        workbook->dynamicCall("SaveAs(const QString&)", path);
}

void BM_WriteThroughLayer(benchmark::State &state)
{
    for (auto _ : state)
        writeThroughLayer(layerFile());
    state.SetItemsProcessed(state.iterations() * rows * columns);
}

// The filling alone, without the save: what the layer itself costs.
void BM_FillThroughLayer(benchmark::State &state)
{
    for (auto _ : state)
        writeThroughLayer(QString(), false);
    state.SetItemsProcessed(state.iterations() * rows * columns);
}

void BM_WriteStraightThroughLibxlsxwriter(benchmark::State &state)
{
    const XlsxWriterLibrary *x = XlsxWriterLibrary::instance();
    if (!x) {
        state.SkipWithError("libxlsxwriter cannot be loaded");
        return;
    }
    const QByteArray path = QFile::encodeName(directFile());
    for (auto _ : state) {
        lxw_workbook *book = x->workbook_new_opt(path.constData(), nullptr);
        lxw_worksheet *sheet = x->workbook_add_worksheet(book, "Лист1");
        lxw_format *text = x->workbook_add_format(book);
        x->format_set_num_format(text, "@");
        for (int row = 1; row <= rows; ++row)
            for (int column = 1; column <= columns; ++column)
                x->worksheet_write_string(sheet, lxw_row_t(row - 1), lxw_col_t(column - 1),
                                          cellText(row, column).toUtf8().constData(), text);
        x->workbook_close(book);
    }
    state.SetItemsProcessed(state.iterations() * rows * columns);
}

// As the import reads a sheet: the used range's counts, then every cell by its address.
void BM_ReadThroughLayer(benchmark::State &state)
{
    if (!QFileInfo::exists(layerFile()))
        writeThroughLayer(layerFile());
    for (auto _ : state) {
        QAxWidget container;
        container.setControl(layerFile());
        QAxObject *application = container.querySubObject("Application()");
        QAxObject *sheet = application->querySubObject("Workbooks")->querySubObject("Item(1)")
                               ->querySubObject("Sheets")->querySubObject("Item(1)");
        QAxObject *used = sheet->querySubObject("UsedRange");
        const int rowCount = used->querySubObject("Rows")->property("Count").toInt();
        const int columnCount = used->querySubObject("Columns")->property("Count").toInt();
        qint64 characters = 0;
        for (int row = 1; row <= rowCount; ++row)
            for (int column = 1; column <= columnCount; ++column) {
                QAxObject *cell = sheet->querySubObject("Cells(int,int)", row, column);
                characters += cell->dynamicCall("Value()").toString().size();
                delete cell;
            }
        benchmark::DoNotOptimize(characters);
    }
    state.SetItemsProcessed(state.iterations() * rows * columns);
}

void BM_ReadWithOpenpyxl(benchmark::State &state)
{
    if (!QFileInfo::exists(layerFile()))
        writeThroughLayer(layerFile());
    const QString script = QStringLiteral(
        "import sys, openpyxl\n"
        "sheet = openpyxl.load_workbook(sys.argv[1]).worksheets[0]\n"
        "n = 0\n"
        "for row in sheet.iter_rows(values_only=True):\n"
        "    for value in row:\n"
        "        n += len(str(value))\n");
    for (auto _ : state) {
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, layerFile()});
        if (!python.waitForFinished(600000) || python.exitCode() != 0) {
            state.SkipWithError("/usr/bin/python3 with openpyxl is not available");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * rows * columns);
}

// The resident high-water mark, set back to what is resident now (Linux).
void resetPeakMemory()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

double peakMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    return 0;
}

// Reads the file as the import opens the exchange workbook; reports the peak memory and the
// outcome (1 read, 0 refused) as counters.
void readFileMeasured(benchmark::State &state, const QString &path)
{
    bool read = false;
    double peak = 0;
    QString error;
    for (auto _ : state) {
        resetPeakMemory();
        auto book = XlsxFileReader::read(path, &error);
        read = bool(book);
        book.reset();
        peak = qMax(peak, peakMegabytes());
    }
    if (!read)
        qInfo().noquote() << "refused:" << error;
    state.counters["peak_MB"] = peak;
    state.counters["read"] = read ? 1 : 0;
    state.counters["file_KB"] = double(QFileInfo(path).size()) / 1024;
}

QString madeOnce(const QString &name, const QVector<WorkbookParts::StreamedPart> &parts, int level = 9)
{
    const QString path = workDir().filePath(name);
    if (!QFileInfo::exists(path)) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || !WorkbookParts::zipTo(&file, parts, level))
            qFatal("%s not written", qPrintable(path));
    }
    return path;
}

// A million rows of a number, a shared string, a date and a text each.
void BM_ReadMillionRowSheet(benchmark::State &state)
{
    readFileMeasured(state, madeOnce(QStringLiteral("million.xlsx"),
                                     WorkbookParts::withSheet(WorkbookParts::largeSheet(1000000)), 1));
}

// 0: 1,000 sheets naming one part of 2.9 million rows (read once, shared);
// 1: a styles part of 3 million number formats and styles (refused past the style limit);
// 2: a sheet part unpacking to 1.5 GB of empty rows (refused past the byte budget);
// 3: a sheet part of a million rows of 13 cells (refused past the cell budget).
void BM_ReadHostile(benchmark::State &state)
{
    using namespace WorkbookParts;
    switch (state.range(0)) {
    case 0:
        readFileMeasured(state, madeOnce(QStringLiteral("sheets.xlsx"), sheetsNamingOnePart(1000, 2900000)));
        break;
    case 1:
        readFileMeasured(state, madeOnce(QStringLiteral("styles.xlsx"), hugeStyles(3000000)));
        break;
    case 2:
        readFileMeasured(state, madeOnce(QStringLiteral("bomb.xlsx"),
                                         withSheet(repeatedPart(QString(), sheetHead(), "<row/>",
                                                                qint64(250) * 1024 * 1024, sheetTail()))));
        break;
    default:
        readFileMeasured(state, madeOnce(QStringLiteral("cells.xlsx"),
                                         withSheet(repeatedPart(QString(), sheetHead(),
                                                                "<row>" + QByteArray("<c><v>1</v></c>").repeated(13) + "</row>",
                                                                1000000, sheetTail()))));
        break;
    }
}

} // namespace

BENCHMARK(BM_ReadMillionRowSheet)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ReadHostile)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_WriteThroughLayer)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FillThroughLayer)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WriteStraightThroughLibxlsxwriter)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadThroughLayer)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadWithOpenpyxl)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
