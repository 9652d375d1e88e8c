#include "xlsxfilewriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMultiMap>
#include <QTemporaryFile>

#include "xlsxwriterlibrary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>
#include <sys/stat.h>

namespace {

constexpr int maxStringLength = 32767;   // the longest text a cell can hold
constexpr double defaultFontSize = 11;   // the workbook's default font, in a row of 15 points

uint8_t horizontalAlignment(int value)
{
    switch (value) {
    case SpreadsheetConstants::alignCenter: return LXW_ALIGN_CENTER;
    case SpreadsheetConstants::alignLeft: return LXW_ALIGN_LEFT;
    case SpreadsheetConstants::alignRight: return LXW_ALIGN_RIGHT;
    default: return LXW_ALIGN_NONE;
    }
}

uint8_t verticalAlignment(int value)
{
    switch (value) {
    case SpreadsheetConstants::alignCenter: return LXW_ALIGN_VERTICAL_CENTER;
    case SpreadsheetConstants::alignTop: return LXW_ALIGN_VERTICAL_TOP;
    case SpreadsheetConstants::alignBottom: return LXW_ALIGN_VERTICAL_BOTTOM;
    default: return LXW_ALIGN_NONE;
    }
}

uint8_t borderStyle(int lineStyle)
{
    switch (lineStyle) {
    case 0:
    case SpreadsheetConstants::lineNone: return LXW_BORDER_NONE;
    case SpreadsheetConstants::lineDash: return LXW_BORDER_DASHED;
    case SpreadsheetConstants::lineDot: return LXW_BORDER_DOTTED;
    case SpreadsheetConstants::lineDouble: return LXW_BORDER_DOUBLE;
    default: return LXW_BORDER_THIN;
    }
}

// The height the application gives a row whose largest font has that size, in points: the
// line of its default font (11 points in a row of 15) grown with the font, in its steps of
// 0.75 points.
double rowHeightForFont(double size)
{
    return std::ceil(size * 15.0 / 11.0 / 0.75) * 0.75;
}

bool isDateValue(const QVariant &value)
{
    const int type = value.userType();
    return type == QMetaType::QDateTime || type == QMetaType::QDate;
}

// Makes the libxlsxwriter formats of one save, one per style and date need.
class FormatCache
{
public:
    FormatCache(const XlsxWriterLibrary *library, lxw_workbook *book, const SpreadsheetWorkbook &model)
        : x(library), m_book(book), m_model(model) {}

    lxw_format *format(int styleIndex, const QVariant &value)
    {
        const bool date = isDateValue(value);
        if (styleIndex == 0 && !date)
            return nullptr;
        const int key = styleIndex * 2 + (date ? 1 : 0);
        auto it = m_formats.constFind(key);
        if (it != m_formats.constEnd())
            return it.value();
        const SpreadsheetCellStyle &style = m_model.style(styleIndex);
        lxw_format *f = x->workbook_add_format(m_book);
        if (style.fontSize > 0)
            x->format_set_font_size(f, style.fontSize);
        if (style.bold)
            x->format_set_bold(f);
        if (const uint8_t a = horizontalAlignment(style.horizontalAlignment))
            x->format_set_align(f, a);
        if (const uint8_t a = verticalAlignment(style.verticalAlignment))
            x->format_set_align(f, a);
        if (style.wrapText)
            x->format_set_text_wrap(f);
        if (const uint8_t b = borderStyle(style.borderLineStyle))
            x->format_set_border(f, b);
        QString code = XlsxFileWriter::fileNumberFormat(style.numberFormat);
        // A date written into a General cell gets a date format, as the application gives it.
        if (date && (code.isEmpty() || !SpreadsheetDates::isDateFormat(code))) {
            const QDateTime dt = value.toDateTime();
            code = dt.time() == QTime(0, 0) ? QStringLiteral("dd.mm.yyyy")
                                            : QStringLiteral("dd.mm.yyyy hh:mm:ss");
        }
        if (!code.isEmpty())
            x->format_set_num_format(f, code.toUtf8().constData());
        m_formats.insert(key, f);
        return f;
    }

private:
    const XlsxWriterLibrary *x;
    lxw_workbook *m_book;
    const SpreadsheetWorkbook &m_model;
    QHash<int, lxw_format *> m_formats;
};

// The cells of a sheet by row and, within a row, by column: counted out into their rows first,
// so that only the cells of one row are sorted together.
std::vector<std::pair<quint64, const SpreadsheetCell *>> cellsInOrder(const SpreadsheetSheet &sheet)
{
    using Entry = std::pair<quint64, const SpreadsheetCell *>;
    const QHash<SpreadsheetCellKey, SpreadsheetCell> &cells = sheet.cells();
    std::vector<Entry> ordered(size_t(cells.size()));
    if (cells.isEmpty())
        return ordered;
    int top = SpreadsheetConstants::maxRows + 1, bottom = 0;
    for (auto it = cells.constBegin(); it != cells.constEnd(); ++it) {
        const int row = SpreadsheetSheet::rowOfKey(it.key());
        top = std::min(top, row);
        bottom = std::max(bottom, row);
    }
    if (top > bottom || top < 0) {   // keys outside the sheet: plain sorting still orders them
        size_t i = 0;
        for (auto it = cells.constBegin(); it != cells.constEnd(); ++it)
            ordered[i++] = {it.key(), &it.value()};
        std::sort(ordered.begin(), ordered.end(), [](const Entry &a, const Entry &b) { return a.first < b.first; });
        return ordered;
    }
    std::vector<size_t> start(size_t(bottom - top) + 2, 0);
    for (auto it = cells.constBegin(); it != cells.constEnd(); ++it)
        ++start[size_t(SpreadsheetSheet::rowOfKey(it.key()) - top) + 1];
    for (size_t r = 1; r < start.size(); ++r)
        start[r] += start[r - 1];
    std::vector<size_t> next(start.begin(), start.end() - 1);
    for (auto it = cells.constBegin(); it != cells.constEnd(); ++it)
        ordered[next[size_t(SpreadsheetSheet::rowOfKey(it.key()) - top)]++] = {it.key(), &it.value()};
    for (size_t r = 0; r + 1 < start.size(); ++r)
        if (start[r + 1] - start[r] > 1)
            std::sort(ordered.begin() + std::ptrdiff_t(start[r]), ordered.begin() + std::ptrdiff_t(start[r + 1]),
                      [](const Entry &a, const Entry &b) { return a.first < b.first; });
    return ordered;
}

QString sheetNameForFile(const QString &name, int index, QSet<QString> *used)
{
    // The file format forbids some characters and longer names; make a usable, unique one.
    QString clean = name;
    for (QChar c : QStringLiteral("[]:*?/\\"))
        clean.replace(c, QLatin1Char('_'));
    clean = clean.left(31);
    if (clean.isEmpty() || clean.startsWith(QLatin1Char('\'')) || clean.endsWith(QLatin1Char('\'')))
        clean = QStringLiteral("Лист%1").arg(index + 1);
    QString candidate = clean;
    for (int n = 2; used->contains(candidate.toLower()); ++n)
        candidate = clean.left(27) + QStringLiteral("(%1)").arg(n);
    used->insert(candidate.toLower());
    return candidate;
}

} // namespace

QString XlsxFileWriter::fileNumberFormat(const QString &code)
{
    if (code.isEmpty() || code == QLatin1String("@")
        || code.compare(QLatin1String("General"), Qt::CaseInsensitive) == 0)
        return code == QLatin1String("@") ? code : QString();
    const QLocale locale = QLocale::system();
    const QChar point = locale.decimalPoint();
    const QChar group = locale.groupSeparator();
    if (point == QLatin1Char('.'))
        return code;
    QString result;
    result.reserve(code.size());
    bool inQuotes = false;
    for (int i = 0; i < code.size(); ++i) {
        QChar c = code.at(i);
        if (c == QLatin1Char('"'))
            inQuotes = !inQuotes;
        else if (!inQuotes && c == QLatin1Char('\\') && i + 1 < code.size()) {
            result += c;
            result += code.at(++i);
            continue;
        } else if (!inQuotes && c == point)
            c = QLatin1Char('.');
        else if (!inQuotes && c == group)
            c = QLatin1Char(',');
        result += c;
    }
    return result;
}

bool XlsxFileWriter::write(const SpreadsheetWorkbook &model, const QString &fileName, QString *error)
{
    auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    QString loadError;
    const XlsxWriterLibrary *x = XlsxWriterLibrary::instance(&loadError);
    if (!x)
        return fail(loadError);
    const QFileInfo target(fileName);
    if (fileName.isEmpty() || target.isDir())
        return fail(QStringLiteral("not a file name: \"%1\"").arg(fileName));
    if (!target.dir().exists())
        return fail(QStringLiteral("folder does not exist: \"%1\"").arg(target.absolutePath()));

    QString partName;
    {
        QTemporaryFile part(target.absolutePath() + QStringLiteral("/.xlsx-part-XXXXXX"));
        part.setAutoRemove(false);
        if (!part.open())
            return fail(QStringLiteral("cannot write in \"%1\": %2")
                            .arg(target.absolutePath(), part.errorString()));
        partName = part.fileName();
    }
    const QByteArray partPath = QFile::encodeName(partName);

    // Rows go straight to a temporary file as they are finished (texts inline, no shared
    // string table): a large sheet is written several times faster and in little memory.
    lxw_workbook_options options = {};
    options.constant_memory = LXW_TRUE;
    options.use_zip64 = LXW_FALSE;
    lxw_workbook *book = x->workbook_new_opt(partPath.constData(), &options);
    if (!book) {
        QFile::remove(partName);
        return fail(QStringLiteral("cannot start the workbook file \"%1\"").arg(partName));
    }

    FormatCache formats(x, book, model);
    QString problem;
    QSet<QString> usedNames;
    QVector<std::shared_ptr<SpreadsheetSheet>> sheets = model.sheets;
    if (sheets.isEmpty())
        sheets.append(std::make_shared<SpreadsheetSheet>(QStringLiteral("Лист1")));
    for (int s = 0; s < sheets.size(); ++s) {
        const SpreadsheetSheet &sheet = *sheets.at(s);
        const QByteArray name = sheetNameForFile(sheet.name(), s, &usedNames).toUtf8();
        lxw_worksheet *ws = x->workbook_add_worksheet(book, name.constData());
        if (!ws) {
            problem = QStringLiteral("cannot add the sheet \"%1\"").arg(sheet.name());
            break;
        }
        for (auto it = sheet.columnWidths().constBegin(); it != sheet.columnWidths().constEnd(); ++it)
            x->worksheet_set_column(ws, lxw_col_t(it.key() - 1), lxw_col_t(it.key() - 1), it.value(), nullptr);

        // Rows are written one after the other and cannot be gone back to, so a merge is
        // declared when its last row starts: libxlsxwriter records it and fills that row's
        // part with blanks, which the cells' own writes then replace. The cells of its
        // earlier rows were written with their own formats already.
        QMultiMap<int, SpreadsheetRange> mergesByLastRow;
        for (const SpreadsheetRange &m : sheet.merges())
            if (!m.isSingleCell() && m.isValid())
                mergesByLastRow.insert(m.bottom, m);
        auto mergeRange = [&](const SpreadsheetRange &m) {
            const SpreadsheetCell topLeft = sheet.cell(m.top, m.left);
            const lxw_error err = x->worksheet_merge_range(
                ws, lxw_row_t(m.top - 1), lxw_col_t(m.left - 1), lxw_row_t(m.bottom - 1),
                lxw_col_t(m.right - 1), "", formats.format(topLeft.style, topLeft.value));
            // Writes into rows already done are refused by libxlsxwriter; the merge itself
            // is kept, which is what counts here.
            if (err != LXW_NO_ERROR && err != LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE)
                qWarning("activeqt: merge of %s on sheet \"%s\" refused: %s",
                         qPrintable(SpreadsheetAddress::rangeAddress(m)), name.constData(),
                         x->lxw_strerror(err));
        };
        // Merges whose last row holds no cell: that row is started with a blank in the
        // merge's format before the merge is declared.
        auto mergesBefore = [&](int row) {
            while (!mergesByLastRow.isEmpty() && mergesByLastRow.firstKey() < row) {
                const SpreadsheetRange m = mergesByLastRow.take(mergesByLastRow.firstKey());
                const SpreadsheetCell topLeft = sheet.cell(m.top, m.left);
                if (lxw_format *format = formats.format(topLeft.style, topLeft.value))
                    x->worksheet_write_blank(ws, lxw_row_t(m.bottom - 1), lxw_col_t(m.right - 1), format);
                mergeRange(m);
            }
        };

        // In row order, as the rows are written out.
        const std::vector<std::pair<quint64, const SpreadsheetCell *>> ordered = cellsInOrder(sheet);
        auto writeCell = [&](const std::pair<quint64, const SpreadsheetCell *> &entry) {
            const lxw_row_t row = lxw_row_t(SpreadsheetSheet::rowOfKey(entry.first) - 1);
            const lxw_col_t column = lxw_col_t(SpreadsheetSheet::columnOfKey(entry.first) - 1);
            const QVariant &value = entry.second->value;
            lxw_format *format = formats.format(entry.second->style, value);
            lxw_error err = LXW_NO_ERROR;
            switch (value.userType()) {
            case QMetaType::UnknownType:
                if (format)
                    err = x->worksheet_write_blank(ws, row, column, format);
                break;
            case QMetaType::Bool:
                err = x->worksheet_write_boolean(ws, row, column, value.toBool(), format);
                break;
            case QMetaType::Double: case QMetaType::Float: case QMetaType::Int: case QMetaType::UInt:
            case QMetaType::LongLong: case QMetaType::ULongLong:
                err = x->worksheet_write_number(ws, row, column, value.toDouble(), format);
                break;
            case QMetaType::QDate: case QMetaType::QDateTime:
                err = x->worksheet_write_number(ws, row, column,
                                             SpreadsheetDates::toSerial(value.toDateTime()), format);
                break;
            default: {
                QString text = value.toString();
                if (text.size() > maxStringLength) {
                    qWarning("activeqt: text of %d characters in %s cut to the %d a cell holds",
                             text.size(), qPrintable(SpreadsheetAddress::cellAddress(int(row) + 1, int(column) + 1)),
                             maxStringLength);
                    text.truncate(maxStringLength);
                }
                err = text.isEmpty() ? (format ? x->worksheet_write_blank(ws, row, column, format) : LXW_NO_ERROR)
                                     : x->worksheet_write_string(ws, row, column, text.toUtf8().constData(), format);
                break;
            }
            }
            if (err != LXW_NO_ERROR && problem.isEmpty())
                problem = QStringLiteral("cell %1 of sheet \"%2\": %3")
                              .arg(SpreadsheetAddress::cellAddress(int(row) + 1, int(column) + 1),
                                   sheet.name(), QString::fromUtf8(x->lxw_strerror(err)));
        };
        for (size_t first = 0; first < ordered.size();) {
            const int row = SpreadsheetSheet::rowOfKey(ordered[first].first);
            size_t end = first;
            while (end < ordered.size() && SpreadsheetSheet::rowOfKey(ordered[end].first) == row)
                ++end;
            mergesBefore(row);
            // A font larger than the default makes the row as high as that font, as in the
            // application; a row of wrapped text is left to fit its text when it is shown.
            double largestFont = 0;
            bool wraps = false;
            for (size_t i = first; i < end; ++i) {
                const SpreadsheetCellStyle &style = model.style(ordered[i].second->style);
                largestFont = std::max(largestFont, style.fontSize);
                wraps = wraps || style.wrapText;
            }
            if (!wraps && largestFont > defaultFontSize)
                x->worksheet_set_row(ws, lxw_row_t(row - 1), rowHeightForFont(largestFont), nullptr);
            for (size_t i = first; i < end; ++i)
                writeCell(ordered[i]);
            // Merges ending here blank their part of this row; its cells are written again.
            const QList<SpreadsheetRange> ending = mergesByLastRow.values(row);
            if (!ending.isEmpty()) {
                mergesByLastRow.remove(row);
                for (const SpreadsheetRange &m : ending)
                    mergeRange(m);
                for (size_t i = first; i < end; ++i) {
                    const int column = SpreadsheetSheet::columnOfKey(ordered[i].first);
                    if (std::any_of(ending.begin(), ending.end(),
                                    [&](const SpreadsheetRange &m) { return m.contains(row, column); }))
                        writeCell(ordered[i]);
                }
            }
            first = end;
        }
        mergesBefore(SpreadsheetConstants::maxRows + 1);
    }

    const lxw_error closed = x->workbook_close(book);
    if (closed != LXW_NO_ERROR && problem.isEmpty())
        problem = QString::fromUtf8(x->lxw_strerror(closed));
    if (!problem.isEmpty()) {
        QFile::remove(partName);
        return fail(problem);
    }
    if (std::rename(partPath.constData(), QFile::encodeName(target.absoluteFilePath()).constData()) != 0) {
        const QString why = QString::fromLocal8Bit(strerror(errno));
        QFile::remove(partName);
        return fail(QStringLiteral("cannot replace \"%1\": %2").arg(target.absoluteFilePath(), why));
    }
    // The part file was made private; the workbook gets the permissions a new file gets.
    const mode_t mask = umask(0);
    umask(mask);
    chmod(QFile::encodeName(target.absoluteFilePath()).constData(), 0666 & ~mask);
    return true;
}
