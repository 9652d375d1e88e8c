// The look and small helpers shared by every window: framework frames, date editors, short
// texts, and the registry of open data dialogs by task.
#ifndef GUIHELPER_H
#define GUIHELPER_H

#include <QList>
#include <QObject>
#include <QPointer>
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

    // A date editor inside the container; its line edit holds the date as "dd.MM.yyyy".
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
