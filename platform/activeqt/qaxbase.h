// The automation calls the system makes on the spreadsheet application ("Excel.Application")
// and on its workbooks, sheets, cells and ranges, served by an in-memory workbook that is
// written to and read from real .xlsx files. Shared by QAxObject and QAxWidget.
#ifndef QAXBASE_H
#define QAXBASE_H

#include <QList>
#include <QString>
#include <QVariant>

#include <memory>

class QAxObject;
class QDynamicPropertyChangeEvent;
class QObject;
struct AutomationNode;
struct SpreadsheetApplication;
class SpreadsheetWorkbook;
class SpreadsheetSheet;

class QAxBase
{
public:
    virtual ~QAxBase();

    QString control() const;
    // "Excel.Application" starts a hidden application with no workbook; the path of an
    // existing .xlsx file opens it as a workbook of its own application. False on failure,
    // which is also reported through the exception signal.
    bool setControl(const QString &control);
    void clear();
    bool isNull() const;

    // Calls a method or reads or sets a property: "Select()", "Address()", "Value()",
    // "MergeCells" with a value (a set), "SetVisible(bool)". Arguments are literals in the
    // name ("Item(1)") or placeholders ("cells(int, int)") filled from the values in order.
    // An invalid QVariant when the call fails or gives nothing.
    QVariant dynamicCall(const char *function, const QVariant &var1 = QVariant(),
                         const QVariant &var2 = QVariant(), const QVariant &var3 = QVariant(),
                         const QVariant &var4 = QVariant(), const QVariant &var5 = QVariant(),
                         const QVariant &var6 = QVariant(), const QVariant &var7 = QVariant(),
                         const QVariant &var8 = QVariant());
    QVariant dynamicCall(const char *function, QList<QVariant> &vars);

    // The object a call gives ("Workbooks", "Item(1)", "cells(int, int)", "Range(...)"), a
    // Qt child of this one; nullptr when the call fails or gives no object.
    QAxObject *querySubObject(const char *name, const QVariant &var1 = QVariant(),
                              const QVariant &var2 = QVariant(), const QVariant &var3 = QVariant(),
                              const QVariant &var4 = QVariant(), const QVariant &var5 = QVariant(),
                              const QVariant &var6 = QVariant(), const QVariant &var7 = QVariant(),
                              const QVariant &var8 = QVariant());
    QAxObject *querySubObject(const char *name, QList<QVariant> &vars);

    // Inspection of the model behind this object (for the system's tests and checks).
    std::shared_ptr<SpreadsheetApplication> applicationModel() const;
    std::shared_ptr<SpreadsheetWorkbook> workbookModel() const;
    std::shared_ptr<SpreadsheetSheet> sheetModel() const;

protected:
    QAxBase();
    virtual QObject *qObject() const = 0;
    virtual void emitException(int code, const QString &source, const QString &description) = 0;
    // Property sets arrive as dynamic property changes of the Qt object.
    bool handlePropertyChange(QDynamicPropertyChangeEvent *event);

private:
    friend class QAxObject;
    friend class AutomationObject;   // the objects the calls give (qaxobject.cpp)
    struct CallResult;
    CallResult invoke(const char *function, const QVariant *const *values, int count);
    QAxObject *subObject(CallResult &&result);
    void setNode(AutomationNode &&node);
    void fail(const QString &description);

    std::unique_ptr<AutomationNode> d;
    bool m_internalPropertyChange = false;
};

#endif
