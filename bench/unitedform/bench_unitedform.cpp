// The united form of 1,000 contracts written by the export's workbook writer, against the same
// cells, looks and merges written straight through libxlsxwriter.
#include "unitedformworkbook.h"
#include "xlsxfilereader.h"
#include "xlsxfilewriter.h"
#include "xlsxwriterlibrary.h"

#include <QApplication>
#include <QDate>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// Each of these contracts becomes one record of the form, and both benchmarks report items
// processed as iterations times this count, so their items-per-second figures compare directly.
constexpr int contractCount = 1000;

using Item = ObjectDataUnit::DataItem;

// A function-local static, so the folder is made on the first call and removed at program exit;
// both benchmarks share it, and the second can reuse the file the first left there.
QTemporaryDir &workDir()
{
    static QTemporaryDir dir;
    return dir;
}

// Every record built here carries id 1 and just the given fields.
Item recordOf(const QMap<QString, ObjectDataField> &values)
{
    Item item;
    item.id = 1;
    item.values = values;
    return item;
}

// Pairs the value with its own toString() text as the field's second argument, e.g. a QDate with
// its default date text.
ObjectDataField plain(const QVariant &value) { return ObjectDataField(value, value.toString()); }

// A contract as the demo data has them: an agreement, its own block with a stage, and one
// executor contract of two stages with a result of two payments, an author with a reward and a
// storage place: five rows.
QList<ContractStruct> contracts()
{
    QList<ContractStruct> list;
    for (int i = 0; i < contractCount; ++i) {
        ContractStruct contract;
        // Assigning through the base reference fills only the record part and leaves the struct's
        // own lists and counts alone; dates cycle through 300 days from 1 January 2024, so
        // contract 301 gets 2 January.
        static_cast<Item &>(contract) = recordOf({{"НомерКонтракта", plain(QStringLiteral("ГК-%1").arg(i))},
                                                  {"НаименованиеРаботы", plain(QStringLiteral("Работа %1").arg(i))},
                                                  {"ДатаЗаключенияКонтракта", plain(QDate(2024, 1, 1).addDays(i % 300))},
                                                  {"ГосударственныйБюджет", plain(QStringLiteral("1234.5"))}});
        contract.agreementList << recordOf({{"Номер", plain(QStringLiteral("ДС-1"))}, {"Дата", plain(QDate(2024, 5, 6))}});
        SubcontractStruct own;
        own.isOwnBlock = true;
        own.stages << QStringLiteral("Этап 1");
        own.rowCount = 1;
        SubcontractStruct executor;
        static_cast<Item &>(executor) = recordOf({{"НаименованиеРаботы", plain(QStringLiteral("Часть %1").arg(i))},
                                                  {"НомерКонтракта", plain(QStringLiteral("Д-%1").arg(i))}});
        executor.stages << QStringLiteral("Этап 1") << QStringLiteral("Этап 2");
        NiokrStruct result;
        static_cast<Item &>(result) = recordOf({{"НаименованиеОбъекта", plain(QStringLiteral("Объект %1").arg(i))},
                                                {"ПервоначальнаяСтоимость", plain(QStringLiteral("99.9"))}});
        result.paymentList << recordOf({{"СуммаОплаты", plain(QStringLiteral("10.5"))}})
                           << recordOf({{"СуммаОплаты", plain(QStringLiteral("20.5"))}});
        AuthorStruct author;
        // Unlike plain(), the value here is 1 and the text is given apart from it.
        static_cast<Item &>(author) = recordOf({{"Фио", ObjectDataField(1, QStringLiteral("Иванов И. И."))}});
        author.rewardList << recordOf({{"СуммаВознаграждения", plain(QStringLiteral("300"))}});
        result.authorList << author;
        result.authorRowCount = 1;
        result.storagePlaceList << recordOf({{"СокращенноеНаименование", ObjectDataField(1, QStringLiteral("Архив"))}});
        result.rowCount = 2;
        executor.niokrs << result;
        executor.rowCount = 3;
        contract.subcontracts << own << executor;
        contract.rowCount = 5;
        list << contract;
    }
    return list;
}

QString exportFile() { return workDir().filePath(QStringLiteral("edin_form.xlsx")); }

bool exportForm(const QList<ContractStruct> &form)
{
    // Lives only for this call, so whatever the writer hangs on it goes when the call returns.
    QObject owner;
    SpreadsheetUnitedFormWorkbook writer;
    QString error;
    // The period spans all of 2024, and every contract date built above falls inside it, the
    // latest being day 299 from 1 January.
    return writer.write(form, QDate(2024, 1, 1), QDate(2024, 12, 31), exportFile(), &owner, &error);
}

void BM_ExportThroughWorkbookWriter(benchmark::State &state)
{
    // Built once, outside the loop, so only the writing is timed.
    const QList<ContractStruct> form = contracts();
    for (auto _ : state) {
        if (!exportForm(form)) {
            state.SkipWithError("the export failed");
            return;
        }
    }
    // Each iteration writes all contracts, so the rate reads as contracts per second.
    state.SetItemsProcessed(state.iterations() * contractCount);
}

// The export's own file read back once: the cells, looks and merges to write again directly.
void BM_SameCellsStraightThroughLibxlsxwriter(benchmark::State &state)
{
    const XlsxWriterLibrary *x = XlsxWriterLibrary::instance();
    if (!x) {
        state.SkipWithError("libxlsxwriter cannot be loaded");
        return;
    }
    // When this benchmark runs alone, the export file may not exist yet; it is then made once,
    // untimed, and otherwise the file the first benchmark wrote is reused.
    if (!QFile::exists(exportFile()) && !exportForm(contracts())) {
        state.SkipWithError("the export failed");
        return;
    }
    QString error;
    // Read once, before the loop, so the timed part is only the direct writing.
    const std::shared_ptr<SpreadsheetWorkbook> book = XlsxFileReader::read(exportFile(), &error);
    if (!book) {
        state.SkipWithError("the exported file cannot be read");
        return;
    }
    // Only the first sheet is written again.
    const SpreadsheetSheet &sheet = *book->sheets.first();
    const QByteArray path = QFile::encodeName(workDir().filePath(QStringLiteral("direct.xlsx")));
    for (auto _ : state) {
        // Each iteration builds a new workbook at the same path; workbook_close writes the file
        // and frees the workbook, so nothing carries over between iterations.
        lxw_workbook *workbook = x->workbook_new_opt(path.constData(), nullptr);
        lxw_worksheet *ws = x->workbook_add_worksheet(workbook, "Лист1");
        // Formats belong to one workbook, so the cache is made anew with each one and keyed by the
        // style index.
        QHash<int, lxw_format *> formats;
        auto formatOf = [&](int index) {
            // operator[] inserts a null pointer on the first lookup, so the null test below marks
            // a style not yet turned into a format.
            lxw_format *&format = formats[index];
            if (!format) {
                const SpreadsheetCellStyle &s = book->style(index);
                format = x->workbook_add_format(workbook);
                // Only these properties are carried over, and any nonzero alignment, horizontal or
                // vertical, becomes centring.
                if (s.fontSize > 0)
                    x->format_set_font_size(format, s.fontSize);
                if (s.bold)
                    x->format_set_bold(format);
                if (s.horizontalAlignment)
                    x->format_set_align(format, LXW_ALIGN_CENTER);
                if (s.verticalAlignment)
                    x->format_set_align(format, LXW_ALIGN_VERTICAL_CENTER);
                if (s.wrapText)
                    x->format_set_text_wrap(format);
                if (s.borderLineStyle)
                    x->format_set_border(format, LXW_BORDER_THIN);
                if (!s.numberFormat.isEmpty())
                    x->format_set_num_format(format, XlsxFileWriter::fileNumberFormat(s.numberFormat).toUtf8().constData());
            }
            return format;
        };
        // Columns 1 to 82, all 20 wide, shifted to the library's zero-based numbering.
        for (int column = 1; column <= 82; ++column)
            x->worksheet_set_column(ws, lxw_col_t(column - 1), lxw_col_t(column - 1), 20, nullptr);
        // Merges go first, each with its anchor cell's look and empty text; the cell loop below
        // then writes the anchor's own value over it.
        for (const SpreadsheetRange &m : sheet.merges()) {
            const SpreadsheetCell anchor = sheet.cell(m.top, m.left);
            x->worksheet_merge_range(ws, lxw_row_t(m.top - 1), lxw_col_t(m.left - 1), lxw_row_t(m.bottom - 1),
                                     lxw_col_t(m.right - 1), "", formatOf(anchor.style));
        }
        for (auto it = sheet.cells().constBegin(); it != sheet.cells().constEnd(); ++it) {
            // The cell key is split back into the sheet's one-based row and column.
            const lxw_row_t row = lxw_row_t(SpreadsheetSheet::rowOfKey(it.key()) - 1);
            const lxw_col_t column = lxw_col_t(SpreadsheetSheet::columnOfKey(it.key()) - 1);
            const QString text = it.value().value.toString();
            // An empty cell is still written as a blank so that its look, such as borders,
            // survives.
            if (text.isEmpty())
                x->worksheet_write_blank(ws, row, column, formatOf(it.value().style));
            else
                x->worksheet_write_string(ws, row, column, text.toUtf8().constData(), formatOf(it.value().style));
        }
        x->workbook_close(workbook);
    }
    state.SetItemsProcessed(state.iterations() * contractCount);
}

} // namespace

// Three fixed iterations each; the workbook writer is registered first, so by default its file
// exists when the direct benchmark starts.
BENCHMARK(BM_ExportThroughWorkbookWriter)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SameCellsStraightThroughLibxlsxwriter)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    // Offscreen unless the environment names a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The export's trace lines are many; they are not what is measured.
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // Releases what benchmark::Initialize set up, after every benchmark has run.
    benchmark::Shutdown();
    return 0;
}
