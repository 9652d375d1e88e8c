// Reads an .xlsx file into an in-memory workbook: values with the types the spreadsheet
// application gives (numbers as double, dates as date-times, booleans, texts, empty cells empty).
#ifndef XLSXFILEREADER_H
#define XLSXFILEREADER_H

#include "spreadsheetmodel.h"

class QIODevice;

class XlsxFileReader
{
public:
    // Null on a file that is not a readable workbook, with the reason in *error.
    static std::shared_ptr<SpreadsheetWorkbook> read(const QString &fileName, QString *error);
    static std::shared_ptr<SpreadsheetWorkbook> read(QIODevice *device, QString *error);

    // Limits that keep a hostile or broken file from exhausting memory.
    static constexpr qint64 maxEntrySize = 512ll * 1024 * 1024;
    static constexpr qint64 maxTotalSize = 1024ll * 1024 * 1024;
    static constexpr int maxEntries = 10000;
    static constexpr int maxSheets = 1000;
};

#endif
