/*
 * Implements the in-memory workbook: equality and hashing of cell styles so the workbook can keep
 * each distinct style once and let cells refer to it by index, range geometry, a sheet's sparse
 * cell table with a running bounding box, merges kept with an index of merged cells, and
 * conversion of addresses and date serials. Cells come into being only through cellRef, which also
 * grows the box usedRange reports. merge calls unmerge first, and both keep m_mergedCells and
 * m_unindexedMerges in step with m_merges through indexMerge.
 */
#include "spreadsheetmodel.h"

#include <algorithm>

// Compares every field. qHash below mixes the same fields, so equal styles always land in one
// bucket of the workbook's style index.
bool SpreadsheetCellStyle::operator==(const SpreadsheetCellStyle &other) const
{
    return numberFormat == other.numberFormat && fontSize == other.fontSize && bold == other.bold
        && horizontalAlignment == other.horizontalAlignment
        && verticalAlignment == other.verticalAlignment && wrapText == other.wrapText
        && borderLineStyle == other.borderLineStyle;
}

uint qHash(const SpreadsheetCellStyle &style, uint seed)
{
    // Each field gets its own shift or multiplier so that styles differing in one flag hash apart:
    // bold alone contributes 2 and wrapText alone contributes 4. Only the format string takes the
    // seed.
    return qHash(style.numberFormat, seed) ^ qHash(style.fontSize) ^ (uint(style.bold) << 1)
        ^ (uint(style.horizontalAlignment) * 31u) ^ (uint(style.verticalAlignment) * 131u)
        ^ (uint(style.wrapText) << 2) ^ (uint(style.borderLineStyle) * 1031u);
}

bool SpreadsheetRange::isValid() const
{
    // Ranges are 1-based, ordered and inside the sheet limits. The default range of zeros is
    // invalid, which is how usedRange and parse report that there is nothing.
    return top >= 1 && left >= 1 && bottom >= top && right >= left
        && bottom <= SpreadsheetConstants::maxRows && right <= SpreadsheetConstants::maxColumns;
}

bool SpreadsheetRange::contains(int row, int column) const
{
    return row >= top && row <= bottom && column >= left && column <= right;
}

bool SpreadsheetRange::intersects(const SpreadsheetRange &other) const
{
    // Two rectangles overlap unless one lies wholly to one side of the other. Edges that touch
    // count because bounds are inclusive: {1,1,2,2} and {2,2,3,3} share the cell at row 2, column
    // 2.
    return !(other.left > right || other.right < left || other.top > bottom || other.bottom < top);
}

bool SpreadsheetRange::operator==(const SpreadsheetRange &other) const
{
    return top == other.top && left == other.left && bottom == other.bottom && right == other.right;
}

// QHash::value gives a default cell (invalid value, style 0) for a key never written, and does not
// insert it.
SpreadsheetCell SpreadsheetSheet::cell(int row, int column) const
{
    return m_cells.value(key(row, column));
}

// Cells are added only here, so the bounding box grows on every call, even when the cell already
// exists. No method here removes a cell, so the box never shrinks.
SpreadsheetCell &SpreadsheetSheet::cellRef(int row, int column)
{
    // The first cell sets the box to itself. Otherwise the zero bounds would keep top and left at
    // 0.
    if (m_cells.isEmpty()) {
        m_top = m_bottom = row;
        m_left = m_right = column;
    } else {
        m_top = std::min(m_top, row);
        m_bottom = std::max(m_bottom, row);
        m_left = std::min(m_left, column);
        m_right = std::max(m_right, column);
    }
    return m_cells[key(row, column)];
}

SpreadsheetRange SpreadsheetSheet::usedRange() const
{
    if (m_cells.isEmpty())
        return {};
    SpreadsheetRange box{m_top, m_left, m_bottom, m_right};
    // A declared dimension that covers every cell is what the producer meant; one that leaves
    // cells out is wrong and the cells win.
    if (m_dimension.isValid() && m_dimension.top <= box.top && m_dimension.left <= box.left
        && m_dimension.bottom >= box.bottom && m_dimension.right >= box.right)
        return m_dimension;
    return box;
}

void SpreadsheetSheet::merge(const SpreadsheetRange &range)
{
    // Merging over existing merges replaces them, and keeps only the top-left value, as the
    // application does.
    unmerge(range);
    // A single cell only drops the merges that overlap it and records nothing, so merging one cell
    // is the same as unmerging it.
    if (range.isSingleCell())
        return;
    auto clearIfNotTopLeft = [&](int row, int column, SpreadsheetCell &cell) {
        if (!(row == range.top && column == range.left))
            cell.value = QVariant();
    };
    // Takes the cheaper walk. A 2×10 range on a sheet of 5000 cells probes 20 keys, while a whole
    // column (1048576 cells) on that sheet scans the 5000 held cells. The product is taken in 64
    // bits because a whole sheet's cell count exceeds int.
    if (qint64(range.rowCount()) * range.columnCount() < m_cells.size()) {
        for (int row = range.top; row <= range.bottom; ++row)
            for (int column = range.left; column <= range.right; ++column) {
                auto it = m_cells.find(key(row, column));
                if (it != m_cells.end())
                    clearIfNotTopLeft(row, column, *it);
            }
    } else {
        for (auto it = m_cells.begin(); it != m_cells.end(); ++it) {
            const int row = rowOfKey(it.key()), column = columnOfKey(it.key());
            if (range.contains(row, column))
                clearIfNotTopLeft(row, column, *it);
        }
    }
    // Stored merges never overlap, because unmerge above removed every intersecting one;
    // indexMerge relies on this when it removes keys.
    m_merges.append(range);
    indexMerge(range, true);
}

namespace {
// Merges larger than this (for example 64×64) are counted, not listed cell by cell.
constexpr qint64 maxIndexedMergeCells = 4096;
}

// Adding and removing must be given the same range so that the size test takes the same branch and
// the counter balances. Since merges never overlap, removing one merge's keys never clears a cell
// that another merge covers.
void SpreadsheetSheet::indexMerge(const SpreadsheetRange &range, bool add)
{
    if (qint64(range.rowCount()) * range.columnCount() > maxIndexedMergeCells) {
        m_unindexedMerges += add ? 1 : -1;
        return;
    }
    for (int row = range.top; row <= range.bottom; ++row)
        for (int column = range.left; column <= range.right; ++column) {
            if (add)
                m_mergedCells.insert(key(row, column));
            else
                m_mergedCells.remove(key(row, column));
        }
}

// Errs on the side of yes. It answers false only when no merge can overlap, and true whenever an
// unindexed merge exists or the range is too large to probe. Otherwise it probes each cell of the
// range, at most 4096 lookups.
bool SpreadsheetSheet::mayIntersectMerge(const SpreadsheetRange &range) const
{
    if (m_merges.isEmpty())
        return false;
    if (m_unindexedMerges > 0 || qint64(range.rowCount()) * range.columnCount() > maxIndexedMergeCells)
        return true;
    for (int row = range.top; row <= range.bottom; ++row)
        for (int column = range.left; column <= range.right; ++column)
            if (m_mergedCells.contains(key(row, column)))
                return true;
    return false;
}

void SpreadsheetSheet::unmerge(const SpreadsheetRange &range)
{
    if (!mayIntersectMerge(range))
        return;
    // Moves the merges that do not intersect to the front in their original order. The
    // intersecting tail is unindexed before it is erased, because indexMerge needs their ranges.
    const auto kept = std::stable_partition(m_merges.begin(), m_merges.end(),
                                            [&](const SpreadsheetRange &m) { return !m.intersects(range); });
    for (auto it = kept; it != m_merges.end(); ++it)
        indexMerge(*it, false);
    m_merges.erase(kept, m_merges.end());
}

// Interning the default style first makes it index 0, which a cell's style value of 0 relies on.
SpreadsheetWorkbook::SpreadsheetWorkbook()
{
    internStyle(SpreadsheetCellStyle());
}

// Names match without regard to case. The first match wins; an empty pointer is returned when
// there is none.
std::shared_ptr<SpreadsheetSheet> SpreadsheetWorkbook::sheet(const QString &name) const
{
    for (const auto &s : sheets)
        if (s->name().compare(name, Qt::CaseInsensitive) == 0)
            return s;
    return {};
}

std::shared_ptr<SpreadsheetSheet> SpreadsheetWorkbook::addSheet()
{
    // The name a Russian-language application gives a new sheet.
    int n = sheets.size() + 1;
    // Starts from the count plus one and steps past names already taken: with two sheets whose
    // names end in 1 and 3, n starts at 3, finds it taken and gives 4.
    while (sheet(QStringLiteral("Лист%1").arg(n)))
        ++n;
    auto s = std::make_shared<SpreadsheetSheet>(QStringLiteral("Лист%1").arg(n));
    sheets.append(s);
    return s;
}

// Equal styles share one index, so cells can compare styles as integers. Only this method appends,
// so a style's index always equals its position in m_styles.
int SpreadsheetWorkbook::internStyle(const SpreadsheetCellStyle &style)
{
    auto it = m_styleIndex.constFind(style);
    if (it != m_styleIndex.constEnd())
        return it.value();
    const int index = m_styles.size();
    m_styles.append(style);
    m_styleIndex.insert(style, index);
    return index;
}

// One slot per kind modulo 16, so a newer change of the same kind, or of a kind 16 away, replaces
// the older one. Empty slots hold from = -1, which no style index equals, so they never match.
int SpreadsheetWorkbook::changedStyle(int from, int kind, const QVariant &value) const
{
    const StyleChange &change = m_recentChanges[uint(kind) % 16];
    // Only a value of the same type counts: QVariant's own comparison converts between types.
    if (change.from == from && change.kind == kind && change.value.userType() == value.userType()
        && change.value == value)
        return change.to;
    return -1;
}

void SpreadsheetWorkbook::noteChangedStyle(int from, int kind, const QVariant &value, int to)
{
    m_recentChanges[uint(kind) % 16] = {from, kind, value, to};
}

namespace SpreadsheetAddress {

namespace {

// Writes the letters of a column into out (at most three) and returns how many.
int columnLetters(int column, char *out)
{
    // The letters come out least significant first, hence the reversal. Subtracting one before
    // each step maps 26 to 'Z', not to two letters, and gives 28 as "B" then "A", that is "AB".
    char reversed[8];
    int n = 0;
    while (column > 0 && n < 8) {
        reversed[n++] = char('A' + (column - 1) % 26);
        column = (column - 1) / 26;
    }
    for (int i = 0; i < n; ++i)
        out[i] = reversed[n - 1 - i];
    return n;
}

// Writes "$A$1" into out and returns its length.
int cellAddressInto(int row, int column, char *out)
{
    int n = 0;
    out[n++] = '$';
    n += columnLetters(column, out + n);
    out[n++] = '$';
    char digits[12];
    int d = 0;
    unsigned r = unsigned(row);
    // A do-while, so row 0 still writes one digit.
    do {
        digits[d++] = char('0' + r % 10);
        r /= 10;
    } while (r > 0 && d < 12);
    if (row < 0)
        digits[d++] = '-';
    while (d > 0)
        out[n++] = digits[--d];
    return n;
}

} // namespace

// A column of 0 or less gives an empty name, since no letter is written.
QString columnName(int column)
{
    char letters[8];
    return QString::fromLatin1(letters, columnLetters(column, letters));
}

// Reverses columnLetters: "AB" is 1×26+2 = 28. "XFD" is 16384, the last column, so "XFE" and
// anything longer than three letters give 0.
int columnNumber(const QString &letters)
{
    if (letters.isEmpty() || letters.size() > 3)
        return 0;
    int column = 0;
    for (QChar c : letters) {
        const char l = c.toUpper().toLatin1();
        if (l < 'A' || l > 'Z')
            return 0;
        column = column * 26 + (l - 'A' + 1);
    }
    return column <= SpreadsheetConstants::maxColumns ? column : 0;
}

QString cellAddress(int row, int column)
{
    char text[32];
    return QString::fromLatin1(text, cellAddressInto(row, column, text));
}

QString rangeAddress(const SpreadsheetRange &range)
{
    char text[64];
    int n = cellAddressInto(range.top, range.left, text);
    if (!range.isSingleCell()) {
        text[n++] = ':';
        n += cellAddressInto(range.bottom, range.right, text + n);
    }
    return QString::fromLatin1(text, n);
}

static bool parseCell(QStringView text, int *row, int *column)
{
    int i = 0;
    const int n = text.size();
    auto skipDollar = [&] { if (i < n && text[i] == QLatin1Char('$')) ++i; };
    skipDollar();
    // Column letters, at most three of them (an ASCII letter of either case).
    int c = 0, letters = 0;
    for (; i < n; ++i) {
        const ushort u = text[i].unicode();
        const ushort upper = (u >= 'a' && u <= 'z') ? ushort(u - 'a' + 'A') : u;
        if (upper < 'A' || upper > 'Z')
            break;
        // Letters past the third are still consumed so that the scan reaches the digits, but they
        // add nothing. The count later makes the column 0 and the parse fails.
        if (++letters <= 3)
            c = c * 26 + (upper - 'A' + 1);
    }
    skipDollar();
    // Letters with no digits after them, or an empty text, are not a cell.
    if (i >= n)
        return false;
    qint64 r = 0;
    for (; i < n; ++i) {
        const ushort u = text[i].unicode();
        if (u < '0' || u > '9')
            return false;
        r = r * 10 + (u - '0');
        // Stops as soon as the row passes the limit, so a long run of digits cannot overflow.
        if (r > SpreadsheetConstants::maxRows)
            return false;
    }
    *column = letters >= 1 && letters <= 3 && c <= SpreadsheetConstants::maxColumns ? c : 0;
    *row = int(r);
    return *column > 0 && *row > 0;
}

// Only the first colon splits the text. "A1:B2:C3" fails because "B2:C3" meets a non-digit. The
// corners are reordered, so "B2:A1" gives {1,1,2,2}.
SpreadsheetRange parse(const QString &address)
{
    const QStringView text = QStringView(address).trimmed();
    const int colon = text.indexOf(QLatin1Char(':'));
    SpreadsheetRange range;
    if (colon < 0) {
        if (!parseCell(text, &range.top, &range.left))
            return {};
        range.bottom = range.top;
        range.right = range.left;
        return range;
    }
    int r1, c1, r2, c2;
    if (!parseCell(text.left(colon), &r1, &c1) || !parseCell(text.mid(colon + 1), &r2, &c2))
        return {};
    return {std::min(r1, r2), std::min(c1, c2), std::max(r1, r2), std::max(c1, c2)};
}

} // namespace SpreadsheetAddress

namespace SpreadsheetDates {

static const QDate base1900(1899, 12, 30);
static const QDate base1904(1904, 1, 1);
static constexpr qint64 msecsPerDay = 86400000;

double toSerial(const QDateTime &dateTime, bool date1904)
{
    const QDate date = dateTime.date();
    double days = date1904 ? base1904.daysTo(date) : base1900.daysTo(date);
    // Serials before 01.03.1900 are one less: the application counts a 29.02.1900.
    if (!date1904 && date < QDate(1900, 3, 1))
        days -= 1;
    // Whole days from the base plus the time as a fraction of a day: noon adds 43200000 / 86400000
    // = 0.5.
    return days + dateTime.time().msecsSinceStartOfDay() / double(msecsPerDay);
}

QDateTime fromSerial(double serial, bool date1904)
{
    if (!(serial >= 0) || serial > 2958466)   // also rejects NaN
        return {};
    // Rounds to the nearest millisecond before splitting. Serial 1.5 becomes 129600000 ms, that is
    // day 1 at 43200000 ms, which is noon.
    qint64 msecs = qint64(serial * msecsPerDay + 0.5);
    qint64 days = msecs / msecsPerDay;
    msecs %= msecsPerDay;
    QDate date;
    if (date1904) {
        date = base1904.addDays(days);
    } else if (days < 1) {
        if (days == 0 && msecs == 0)
            return {};
        date = QDate(1899, 12, 31);   // serial 0.x: a bare time of day
    } else if (days < 61) {
        // Serial 60 is the application's 29.02.1900, which never was; it reads as 28.02.
        date = QDate(1899, 12, 31).addDays(std::min<qint64>(days, 59));
    } else {
        // From serial 61 on, the base already absorbs the application's extra leap day.
        date = base1900.addDays(days);
    }
    // The 1904 base can carry the largest accepted serial past year 9999, so the result is checked
    // again here.
    if (!date.isValid() || date.year() > 9999)
        return {};
    return QDateTime(date, QTime::fromMSecsSinceStartOfDay(int(msecs)));
}

bool isDateFormat(const QString &code)
{
    // Date and time letters count only outside quoted text, escapes and colour or condition
    // brackets; elapsed-time brackets such as [h] count.
    bool inQuotes = false;
    for (int i = 0; i < code.size(); ++i) {
        const QChar c = code.at(i);
        if (inQuotes) {
            if (c == QLatin1Char('"'))
                inQuotes = false;
            continue;
        }
        switch (c.unicode()) {
        case '"':
            inQuotes = true;
            continue;
        // These take the next character as it is (an escape, a padding width, a fill), so "\d"
        // shows a letter, not a day.
        case '\\':
        case '_':
        case '*':
            ++i;
            continue;
        // "[h]:mm" is elapsed time and counts as a date or time. "[Red]0" holds letters other than
        // h, m and s, so it is skipped. An unclosed bracket ends the scan with false.
        case '[': {
            const int end = code.indexOf(QLatin1Char(']'), i);
            if (end < 0)
                return false;
            const QString inside = code.mid(i + 1, end - i - 1).toLower();
            if (!inside.isEmpty()
                && inside.count(QLatin1Char('h')) + inside.count(QLatin1Char('m'))
                        + inside.count(QLatin1Char('s')) == inside.size())
                return true;
            i = end;
            continue;
        }
        case ';':
            return false;   // only the first section decides
        default:
            break;
        }
        // Letters outside the cases above decide: "dd.mm.yyyy" is a date at its first 'd', while
        // "General" and "0.00" contain none of these letters and give false.
        switch (c.toLower().unicode()) {
        case 'd': case 'm': case 'y': case 'h': case 's':
            return true;
        default:
            break;
        }
    }
    return false;
}

} // namespace SpreadsheetDates
