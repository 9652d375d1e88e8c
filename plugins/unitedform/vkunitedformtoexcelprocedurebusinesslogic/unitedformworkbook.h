// How the loaded united form becomes a workbook file. The export hands the ordered contracts,
// the period and the file the user chose to a workbook writer; the writer makes the workbook
// through the spreadsheet application, saves it there and leaves it open for the user.
#ifndef UNITEDFORMWORKBOOK_H
#define UNITEDFORMWORKBOOK_H

#include <QDate>
#include <QList>
#include <QString>

#include "unitedformstructs.h"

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
};

#endif
