// The import window: the choice of the exchange workbook with the check of its column titles,
// the user's comment for the load journal, and the start of the load with its progress.
#ifndef IMPORTFORM_H
#define IMPORTFORM_H

#include <QString>
#include <QStringList>
#include <QWidget>

class QAxObject;
class QAxWidget;
class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QToolButton;
class QVBoxLayout;

// The window's widgets, by object name, in layout order.
class Ui_importForm
{
public:
    QVBoxLayout *verticalLayout = nullptr;
    QFrame *fielframe = nullptr;
    QHBoxLayout *horizontalLayout = nullptr;
    QLabel *fileLabel = nullptr;
    QToolButton *fileButton = nullptr;
    QFrame *commentframe = nullptr;
    QHBoxLayout *horizontalLayout_2 = nullptr;
    QLabel *commentLabel = nullptr;
    QLineEdit *commentLineEdit = nullptr;
    QFrame *downloadFrame = nullptr;
    QHBoxLayout *horizontalLayout_3 = nullptr;
    QToolButton *downloadButton = nullptr;
    QProgressBar *downloadProgress = nullptr;
    // What the load is busy with: the sheet being loaded; shown only during a load.
    QLabel *sheetLabel = nullptr;

    void setupUi(QWidget *importForm);
    void retranslateUi(QWidget *importForm);
};

class importForm : public QWidget
{
    Q_OBJECT
public:
    explicit importForm(QWidget *parent = nullptr);
    ~importForm() override;

    // Opens the workbook and checks that it has its six sheets, each with its title row and the
    // column titles the load reads. When every sheet passes, the workbook stays open for the load
    // and "Загрузить" is shown; otherwise the user is told every sheet and title that is wrong
    // and the workbook is closed, so that nothing is loaded from it.
    void checkWorkbook(const QString &path);
    // Closes the workbook kept for the load (if any) and ends its spreadsheet application.
    void releaseWorkbook();
    // Shows what the load is doing, at once: the run does not return to the event loop.
    void showActivity(const QString &text);

    // The operation the window was opened with; the load runs the access procedures with it.
    QString operationName;
    Ui_importForm *ui = nullptr;

    // What the check keeps for the load: the spreadsheet application, its workbooks, the
    // workbook, its sheets and one worksheet a sheet (null when the workbook has none).
    QAxObject *application = nullptr;
    QAxObject *workbooks = nullptr;
    QAxObject *workbook = nullptr;
    QAxObject *sheets = nullptr;
    QAxObject *programSheet = nullptr;
    QAxObject *legalEntitySheet = nullptr;
    QAxObject *stageSheet = nullptr;
    QAxObject *contractSheet = nullptr;
    QAxObject *materialObligationSheet = nullptr;
    QAxObject *projectCodeSheet = nullptr;

private slots:
    void on_fileButton_clicked();
    void on_downloadButton_clicked();

private:
    // Tells the user that the file could not be opened as a workbook, then closes whatever
    // was reached of it.
    void refuseFile(const QString &path);
    // The names of the workbook's sheets that are none of the six.
    QStringList otherSheetNames() const;

    // The container that opened the workbook file; every object above comes from it.
    QAxWidget *container = nullptr;
    QString automationError;
};

#endif
