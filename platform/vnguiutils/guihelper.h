// The look and small helpers shared by every window: framework frames, date editors, short
// texts, and the registry of open data dialogs by task.
#ifndef GUIHELPER_H
#define GUIHELPER_H

#include <QList>
#include <QObject>
#include <QPointer>
#include <QDate>
#include <QDateTime>
#include <QString>

#include <functional>

#include "datahelper.h"
#include "fieldinfo.h"

class DataInputDialog;
class QFrame;
class QLabel;
class QLayout;
class QLineEdit;
class QScrollArea;
class QTableWidget;
class QToolBar;
class QVBoxLayout;
class QWidget;
class TestRecorder;

class GuiHelper : public QObject
{
    Q_OBJECT
public:
    explicit GuiHelper(QObject *parent = nullptr);
    ~GuiHelper() override;

    // Loads the program's style sheet when a QApplication runs; safe to call twice.
    void init();

    // The text cut to at most maxLength characters (an ellipsis marks the cut); emptyText when
    // the text is empty.
    QString getShortText(const QString &text, const QString &emptyText = QString(), int maxLength = 100) const;
    // Gives a widget the framework's look: a window icon and title font, margins, a minimum size.
    void setWidgetProperties(QWidget *widget, bool setFont = true, bool setMargins = true, bool setMinimumSize = true);
    // Sets the text and shows its beginning.
    void setTextToLineEdit(QLineEdit *lineEdit, const QString &text);

    // The text a list or table shows for a field's value, the way the card shows it: dates as
    // "dd.MM.yyyy" (times with "hh:mm:ss"), flags as "Да"/"Нет", money with digit groups and
    // two decimals ("1 250 000,00"), other numbers with digit groups; else the shown text.
    static QString displayText(const FieldInfo &field, const QVariant &value, const QVariant &shownText);

    // A number as people write it ("1 250 000,50", "-12.5", "1250"): digits, or groups of three
    // digits apart by blanks or no-break spaces, with a decimal comma or point and a sign in
    // front. Its plain form ("1250000.50") when it reads so; an empty text when it does not.
    static QString plainNumber(const QString &text);
    // A plain number ("-1250000.5") as people read it: digit groups apart by a no-break space
    // and a decimal comma ("-1 250 000,5"), as the lists show amounts.
    static QString groupedNumber(const QString &plain);
    // A date as people write it: "dd.MM.yyyy" (a one-digit day or month too, "1.2.2026") or
    // its eight digits without points ("01022026"). Invalid when it does not read.
    static QDate readDate(const QString &text);
    // A date as readDate takes it, then optionally a time "hh:mm" or "hh:mm:ss" after a blank.
    static QDateTime readDateTime(const QString &text);
    // Marks a line edit whose text does not read: a tinted background, and the problem as its
    // tooltip. An empty problem takes the mark off.
    static void markUnreadable(QLineEdit *lineEdit, const QString &problem);
    static bool isMarkedUnreadable(const QLineEdit *lineEdit);
    // Why a typed number does not read, in the user's words; empty when it reads or is empty.
    // An integer is wanted whole.
    static QString numberProblem(const QString &text, bool integer);
    // Why a typed date (with a time after it when withTime) does not read; empty when it reads
    // or is empty.
    static QString dateProblem(const QString &text, bool withTime);

    // A date editor inside the container; its line edit holds the date as "dd.MM.yyyy". The
    // user may type it without points ("01022026"): on leaving the editor the text is shown
    // as "dd.MM.yyyy", and a text that reads as no date is marked (markUnreadable).
    QLineEdit *initDateWidget(QWidget *container, bool withTime = false, bool withCalendar = true,
                              bool readOnly = false, bool allowEmpty = true);

    // A collapsible frame: clicking the header shows or hides the body. The body starts
    // collapsed when collapsible is true. label and body may be null.
    void initFrame(QFrame *header, QLabel *label, QLayout *headerLayout, QFrame *body, bool collapsible = true);
    void setFrameChildVisible(QFrame *header, bool visible);
    bool isFrameChildVisible(QFrame *header) const;
    void initTopFrame(QFrame *frame, QLayout *layout);
    void initCaptionLabel(QLabel *label);
    // A card's panel: the frame gets the framework's panel look and a column layout that starts
    // with the caption label in bold; the caller adds the panel's content below it.
    QVBoxLayout *initPanel(QFrame *frame, QLabel *caption);
    // A button of a panel's tool bar: its text, the object name tests and scripts find it by,
    // and what it does.
    struct ToolBarAction {
        QString text;
        QString name;
        std::function<void()> run;
    };
    // A list panel: a panel whose caption label is made in *caption, followed by a tool bar of
    // text buttons named toolBarName; a button runs while the receiver lives. The caller adds
    // the list below them to frame->layout().
    QToolBar *initListPanel(QFrame *frame, QLabel **caption, const QString &toolBarName,
                            const QList<ToolBarAction> &actions, QObject *receiver);
    void initMainArea(QScrollArea *area, QWidget *widget);
    // Deletes the frame's child widgets and its layout.
    void freeFrame(QFrame *frame);
    void initTableWidget(QTableWidget *table);

    // Data dialogs open per task: a closed dialog is forgotten.
    DataInputDialog *findTaskDialog(DBSerial id, DBSerial parentId, const DataHelper::TaskPurpose &purpose);
    void addTaskDialog(DataInputDialog *dialog, const DataHelper::TaskPurpose &purpose);

    // Writes the user's actions to the test script while the option "ВестиЗаписьТеста" is on.
    TestRecorder *getTestRecorder() const { return testRecorder; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct TaskDialog {
        QPointer<DataInputDialog> dialog;
        DataHelper::TaskPurpose purpose;
    };
    QList<TaskDialog> taskDialogs;
    TestRecorder *testRecorder = nullptr;
};

// The process-wide GUI helper, set up by the controller.
extern GuiHelper *guiHelper;

#endif
