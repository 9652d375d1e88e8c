// How the loaded united form becomes a workbook file. The export hands the ordered contracts,
// the period and the file the user chose to a workbook writer; the writer makes the workbook
// through the spreadsheet application, saves it there and leaves it open for the user.
#ifndef UNITEDFORMWORKBOOK_H
#define UNITEDFORMWORKBOOK_H

#include <QDate>
#include <QList>
#include <QSet>
#include <QString>

#include "unitedformstructs.h"

class QAxObject;
class QObject;

class UnitedFormWorkbook
{
public:
    virtual ~UnitedFormWorkbook() = default;

    // Writes the form of the period and saves it as path. The progress dialog is up and offers a
    // cancel: the writer moves it and, when WaitDialog::wasCancelled() turns true, stops before
    // saving and returns false. The application's objects are Qt children of owner. False with
    // the reason in *error when the workbook could not be made or saved.
    virtual bool write(const QList<ContractStruct> &contracts, const QDate &periodBegin, const QDate &periodEnd,
                       const QString &path, QObject *owner, QString *error) = 0;
};

// The writer of the export: the spreadsheet application ("Excel.Application") makes a new
// workbook whose first sheet carries the form, saves it and is shown with it.
class SpreadsheetUnitedFormWorkbook : public UnitedFormWorkbook
{
public:
    bool write(const QList<ContractStruct> &contracts, const QDate &periodBegin, const QDate &periodEnd,
               const QString &path, QObject *owner, QString *error) override;

    // Writes value into the top-left cell (rowLeft, countLeft) with font size 12, the weight,
    // centred both ways and the number format, widens that cell's column to 20 and merges the
    // range up to (rowRight, countRight). The "count" arguments are column numbers; one cell is
    // written by passing it twice.
    void writeCellToExcel(QAxObject *sheet, QString value, int rowLeft, int countLeft, int rowRight,
                          int countRight, bool bold, QString numberFormat);

private:
    void writeHeader(QAxObject *sheet);
    // Writes the block of one contract from firstRow on and returns its height.
    int writeContract(QAxObject *sheet, const ContractStruct &contract, int index, int firstRow);
    void writeResults(QAxObject *sheet, const QList<NiokrStruct> &niokrs, int firstRow, int ownLastRow,
                      bool lastEntry, int blockLastRow);

    QString m_decimalPoint;
    QString m_moneyFormat;
    QSet<int> m_widened;   // the columns given their width in this run
    // The first automation object the application did not give.
    QString m_failure;
};

#endif
