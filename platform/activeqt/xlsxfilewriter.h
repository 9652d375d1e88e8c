// Writes an in-memory workbook to an .xlsx file through libxlsxwriter.
#ifndef XLSXFILEWRITER_H
#define XLSXFILEWRITER_H

#include "spreadsheetmodel.h"

class XlsxFileWriter
{
public:
    // Writes beside the target and replaces it only when the whole file is written, so a
    // failed save leaves an existing file as it was. On failure *error says why.
    static bool write(const SpreadsheetWorkbook &workbook, const QString &fileName, QString *error);

    // The file's format code for a code the caller gave in the system locale's notation
    // ("0,00" with a decimal comma is "0.00" in the file).
    static QString fileNumberFormat(const QString &code);
};

#endif
