// The in-memory workbook behind the spreadsheet automation objects: what a workbook holds
// (sheets, cells with their values and styles, merges, column widths) and how it is inspected.
#ifndef SPREADSHEETMODEL_H
#define SPREADSHEETMODEL_H

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QMap>
#include <QString>
#include <QVariant>
#include <QVector>

#include <memory>

// Automation constants the callers pass (the object model's numeric names).
namespace SpreadsheetConstants {
constexpr int alignCenter = -4108;       // centre, both horizontally and vertically
constexpr int alignLeft = -4131;
constexpr int alignRight = -4152;
constexpr int alignTop = -4160;
constexpr int alignBottom = -4107;
constexpr int lineContinuous = 1;
constexpr int lineDash = -4115;
constexpr int lineDot = -4118;
constexpr int lineDouble = -4119;
constexpr int lineNone = -4142;
constexpr int maxRows = 1048576;
constexpr int maxColumns = 16384;
}

// How one cell looks. Zero means "as the application's default".
struct SpreadsheetCellStyle {
    QString numberFormat;      // as the caller set it ("@", "0,00"), empty = General
    double fontSize = 0;
    bool bold = false;
    int horizontalAlignment = 0;
    int verticalAlignment = 0;
    bool wrapText = false;
    int borderLineStyle = 0;   // automation line style on all four edges, 0 = none

    bool operator==(const SpreadsheetCellStyle &other) const;
    bool operator!=(const SpreadsheetCellStyle &other) const { return !(*this == other); }
};
uint qHash(const SpreadsheetCellStyle &style, uint seed = 0);

struct SpreadsheetCell {
    QVariant value;   // invalid = empty; QString, double, bool or QDateTime
    int style = 0;    // index into the workbook's style table, 0 = default
};

// A rectangle of cells, 1-based and inclusive.
struct SpreadsheetRange {
    int top = 0;
    int left = 0;
    int bottom = 0;
    int right = 0;

    bool isValid() const;
    bool isSingleCell() const { return top == bottom && left == right; }
    bool contains(int row, int column) const;
    bool intersects(const SpreadsheetRange &other) const;
    int rowCount() const { return bottom - top + 1; }
    int columnCount() const { return right - left + 1; }
    bool operator==(const SpreadsheetRange &other) const;
};

// Where a cell lies, as the key of a sheet's cell table: row and column in one number, in row
// order. It hashes both parts apart: Qt's hash of a 64-bit number folds a row and a column into
// so few values that a sheet of thousands of rows would fill long chains of equal hashes.
struct SpreadsheetCellKey {
    quint64 value = 0;
    SpreadsheetCellKey() = default;
    SpreadsheetCellKey(quint64 key) : value(key) {}
    operator quint64() const { return value; }
};
inline uint qHash(SpreadsheetCellKey key, uint seed = 0)
{
    return (uint(key.value >> 32) * 16411u + uint(key.value)) ^ seed;
}

class SpreadsheetSheet
{
public:
    explicit SpreadsheetSheet(const QString &name) : m_name(name) {}

    QString name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }

    // An empty cell when nothing was ever written there.
    SpreadsheetCell cell(int row, int column) const;
    QVariant value(int row, int column) const { return cell(row, column).value; }
    SpreadsheetCell &cellRef(int row, int column);
    const QHash<SpreadsheetCellKey, SpreadsheetCell> &cells() const { return m_cells; }
    static quint64 key(int row, int column) { return (quint64(quint32(row)) << 32) | quint32(column); }
    static int rowOfKey(quint64 key) { return int(key >> 32); }
    static int columnOfKey(quint64 key) { return int(key & 0xffffffffu); }
    void reserve(int cellCount) { m_cells.reserve(cellCount); }

    // The bounding box of every cell held (styled empty cells included); invalid when none.
    SpreadsheetRange usedRange() const;
    void setDeclaredDimension(const SpreadsheetRange &range) { m_dimension = range; }

    const QVector<SpreadsheetRange> &merges() const { return m_merges; }
    void merge(const SpreadsheetRange &range);
    void unmerge(const SpreadsheetRange &range);

    const QMap<int, double> &columnWidths() const { return m_columnWidths; }
    double columnWidth(int column) const { return m_columnWidths.value(column, 0); }
    void setColumnWidth(int column, double width) { m_columnWidths.insert(column, width); }

private:
    QString m_name;
    QHash<SpreadsheetCellKey, SpreadsheetCell> m_cells;
    QVector<SpreadsheetRange> m_merges;
    // The cells of the merges, so that a merge over cells no merge covers yet (a form written
    // range by range) skips the search through every merge; merges too large to list cell by
    // cell are only counted, and while there are any the search is always made.
    void indexMerge(const SpreadsheetRange &range, bool add);
    bool mayIntersectMerge(const SpreadsheetRange &range) const;
    QSet<SpreadsheetCellKey> m_mergedCells;
    int m_unindexedMerges = 0;
    QMap<int, double> m_columnWidths;
    SpreadsheetRange m_dimension;
    int m_top = 0, m_left = 0, m_bottom = 0, m_right = 0;
};

class SpreadsheetWorkbook
{
public:
    SpreadsheetWorkbook();

    QVector<std::shared_ptr<SpreadsheetSheet>> sheets;
    QString fileName;        // where it was read from or last saved to
    bool date1904 = false;   // serial numbers count from 1904 (read files only)

    std::shared_ptr<SpreadsheetSheet> sheet(const QString &name) const;
    std::shared_ptr<SpreadsheetSheet> addSheet();

    const SpreadsheetCellStyle &style(int index) const { return m_styles.at(index); }
    int styleCount() const { return m_styles.size(); }
    // The index of a style equal to the given one, added when new.
    int internStyle(const SpreadsheetCellStyle &style);
    SpreadsheetCellStyle styleAt(const SpreadsheetSheet &sheet, int row, int column) const
    { return style(sheet.cell(row, column).style); }

    // What a change of one kind (a property) with a value made of a style the last time, -1
    // when not known: a form styled cell by cell makes the same few changes over and over.
    int changedStyle(int from, int kind, const QVariant &value) const;
    void noteChangedStyle(int from, int kind, const QVariant &value, int to);

private:
    QVector<SpreadsheetCellStyle> m_styles;
    QHash<SpreadsheetCellStyle, int> m_styleIndex;
    struct StyleChange {
        int from = -1;
        int kind = -1;
        QVariant value;
        int to = -1;
    };
    StyleChange m_recentChanges[16];
};

// What the application object keeps: its open workbooks and whether it is shown.
struct SpreadsheetApplication {
    QVector<std::shared_ptr<SpreadsheetWorkbook>> workbooks;
    bool visible = false;
    bool quit = false;
};

// Cell addresses in the application's "$A$1" notation.
namespace SpreadsheetAddress {
QString columnName(int column);                 // 1 -> "A", 82 -> "CD"
int columnNumber(const QString &letters);      // 0 when not a column name
QString cellAddress(int row, int column);       // "$A$1"
QString rangeAddress(const SpreadsheetRange &range);   // "$A$1" or "$A$1:$T$1"
// Accepts "A1", "$A$1", "a1" and "A1:B2"; invalid range on anything else.
SpreadsheetRange parse(const QString &address);
}

// Dates as the application stores them: days since the start of 1900 (with the application's
// leap day 29.02.1900 at serial 60) or, in workbooks made so, since 1904.
namespace SpreadsheetDates {
double toSerial(const QDateTime &dateTime, bool date1904 = false);
// Invalid for serials outside the application's range (before 1900 or after 9999).
QDateTime fromSerial(double serial, bool date1904 = false);
// Whether a number format code shows a date or a time (built-in ids are checked by the reader).
bool isDateFormat(const QString &code);
}

#endif
