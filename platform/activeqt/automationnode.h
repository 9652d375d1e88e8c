// What one automation object stands for in the model (internal to the library).
#ifndef AUTOMATIONNODE_H
#define AUTOMATIONNODE_H

#include "spreadsheetmodel.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcActiveQt)

struct AutomationNode {
    enum Kind { Null, Application, Workbooks, Workbook, Sheets, Sheet, Range, Font, Borders };
    // What a range collection counts: its cells, its rows or its columns.
    enum Shape { Cells, Rows, Columns };

    Kind kind = Null;
    Shape shape = Cells;
    QString control;
    std::shared_ptr<SpreadsheetApplication> application;
    std::shared_ptr<SpreadsheetWorkbook> workbook;
    std::shared_ptr<SpreadsheetSheet> sheet;
    SpreadsheetRange range;
};

class QAxObject;
class QObject;
// A new object for what a call gave, a Qt child of parent; its node is set by the caller.
QAxObject *newAutomationObject(QObject *parent);

#endif
