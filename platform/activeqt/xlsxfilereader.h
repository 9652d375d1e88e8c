// Reads an .xlsx file into an in-memory workbook: values with the types the spreadsheet
// application gives (numbers as double, dates as date-times, booleans, texts, empty cells empty).
#ifndef XLSXFILEREADER_H
#define XLSXFILEREADER_H

#include "spreadsheetmodel.h"

class QIODevice;

class XlsxFileReader
{
public:
    // What one read may take, so that a hostile or broken file is refused in bounded time and
    // memory. A workbook past any of them is refused with a message saying which.
    struct Limits {
        // Bytes of all parts read, as unpacked: a small archive can unpack to gigabytes. Enough
        // for as many cells as the cell budget allows, at some forty bytes of XML each; the time
        // of a read grows with it.
        qint64 unpackedBytes = 512ll * 1024 * 1024;
        // Cells held, of all sheets together (a part named by several sheets counts once), and
        // shared strings: the memory of a read grows with them, some 75 bytes each.
        qint64 cells = 10'000'000;
        // Text or a tag running this long without markup holds no value a workbook keeps; the
        // XML reader would hold all of it at once.
        qint64 textRun = 4 * 1024 * 1024;
        // Entries of the archive, sheets of the workbook, relationships of a part, cell styles
        // and number formats: far beyond what the spreadsheet application itself allows.
        int entries = 10000;
        int sheets = 1000;
        int styles = 65536;
    };

    // Null on a file that is not a readable workbook, with the reason in *error.
    static std::shared_ptr<SpreadsheetWorkbook> read(const QString &fileName, QString *error);
    static std::shared_ptr<SpreadsheetWorkbook> read(QIODevice *device, QString *error);
    static std::shared_ptr<SpreadsheetWorkbook> read(const QString &fileName, QString *error,
                                                     const Limits &limits);
    static std::shared_ptr<SpreadsheetWorkbook> read(QIODevice *device, QString *error, const Limits &limits);
};

#endif
