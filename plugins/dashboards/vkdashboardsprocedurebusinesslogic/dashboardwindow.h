// The statistics window: six dashboards over contracts, contract stages and R&D results in one
// scrolling column. Each is a collapsible caption row and a body with its tools (filters, view
// type, saving), the line that describes its filters, its chart and its table.
#ifndef DASHBOARDWINDOW_H
#define DASHBOARDWINDOW_H

#include <QMainWindow>
#include <QMap>
#include <QString>
#include <QStringList>

#include "objecthelper.h"

class FieldsHelper;
class QAxObject;
class QComboBox;
class QFrame;
class QHBoxLayout;
class QKeyEvent;
class QLabel;
class QTableWidget;
class QToolButton;
class QVBoxLayout;
class QWebView;

namespace Ui {
class DashBoardWindow;
}

// One dashboard: its widgets, the tables it counts and their filters, and its chart script.
struct DashFrame {
    QString dashName;
    QString caption;
    QFrame *headerFrame = nullptr;
    QHBoxLayout *headerLayout = nullptr;
    QLabel *captionLabel = nullptr;
    QFrame *bodyFrame = nullptr;
    QVBoxLayout *bodyLayout = nullptr;
    QFrame *toolsFrame = nullptr;
    QHBoxLayout *toolsLayout = nullptr;
    QToolButton *dashSetupFilterButton = nullptr;
    QToolButton *dashSetupAdditionalFilterButton = nullptr;
    QComboBox *viewTypeBox = nullptr;
    QToolButton *dashFrameSaveButtonHTML = nullptr;
    QToolButton *dashFrameSaveButtonExcel = nullptr;
    QToolButton *dashFrameSaveButtonCSV = nullptr;
    QFrame *filtersFrame = nullptr;
    QHBoxLayout *filtersLayout = nullptr;
    QLabel *filtersLabel = nullptr;
    QWebView *chartView = nullptr;
    QTableWidget *tableWidget = nullptr;
    // The table counted and the table of its additional filter (R&D results' right holders).
    ObjectHelper::ObjectInfo objectInfo;
    ObjectHelper::ObjectInfo additionalObjectInfo;
    // The filters of those tables; the dashboard owns them.
    FieldsHelper *fieldsHelper = nullptr;
    FieldsHelper *additionalFieldsHelper = nullptr;
    // The filled chart script the chart page runs; empty until the first refresh.
    QString chartScript;
};

// What a refresh shows of a dashboard: its table and the value texts of its chart script, in
// the order the script template takes them (after the chart height).
struct DashBoardContent {
    QStringList headers;
    QList<QStringList> rows;
    QStringList scriptValues;
    // Why a table the dashboard counts could not be read to its end; the dashboard then keeps
    // what it showed.
    QString error;
};

class DashBoardWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit DashBoardWindow(QWidget *parent = nullptr);
    ~DashBoardWindow() override;

    // The dashboards' names, from top to bottom.
    static QStringList dashBoardNames();
    // The caption of a dashboard; empty for a name outside the six.
    static QString dashBoardCaption(const QString &dashName);

    // The procedure whose help the window opens.
    void setObjectInfo(const ObjectHelper::ObjectInfo &info) { objectInfo = info; }
    ObjectHelper::ObjectInfo getObjectInfo() const { return objectInfo; }

    // Makes the six dashboards anew: no filters, all shown, each filled with its data.
    void setupDashBoards();
    void clearDashBoards();
    DashFrame *createDashBoard(const QString &dashName, const QString &caption);
    // The dashboard of that name; null when there is none.
    const DashFrame *dashFrame(const QString &dashName) const { return dashFrames.value(dashName); }

    // Rebuilds a dashboard's table, chart script and filter line from its records, then
    // reloads its chart.
    // A refresh cancelled in the wait dialog keeps what the dashboard showed.
    void refreshDashBoard(const QString &dashName);

    // The chart: the script template of a dashboard, the view type applied (the page loaded
    // when the chart is shown) and the script run in the loaded page.
    QString loadScriptTemplate(const QString &dashName) const;
    void loadChart(const QString &dashName);
    void evaluateScript(const QString &dashName);

    // The filter dialogs of a dashboard's table and of its additional table.
    void setupFilter(const QString &dashName);
    void setupAdditionalFilter(const QString &dashName);

    void showHelp();

    // The exports of one dashboard as it stands on the screen: its table's texts and the
    // chart as drawn. Each asks for the file; one export runs at a time, and one asked for
    // while another runs is refused.
    void saveDashBoardToHTML(const QString &dashName);
    void saveDashBoardToExcel(const QString &dashName);
    void saveDashBoardToCSV(const QString &dashName);
    bool isExportRunning() const { return exportRunning; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private slots:
    void on_settingsToolButton_clicked();
    void on_helpButton_clicked();
    void on_showAllButton_clicked();

    void dashSetupFilterButtonClicked();
    void dashSetupAdditionalFilterButtonClicked();
    void dashFrameSaveButtonHTMLClicked();
    void dashFrameSaveButtonExcelClicked();
    void dashFrameSaveButtonCSVClicked();
    void viewTypeBoxCurrentIndexChanged(int index);
    void chartViewLoadFinished(bool ok);

private:
    // The dashName of the sender when it is of class T; empty otherwise.
    template<class T>
    QString senderDashName() const;
    void refreshWithWaitDialog(const QString &dashName);
    void fillTable(DashFrame *frame, const DashBoardContent &content);
    void fillFilterLine(DashFrame *frame);
    // The file an export writes, asked for with the proposed name; empty when cancelled.
    QString chooseExportFile(const QString &extension, const QString &filter) const;
    // Writes the filled workbook of the application and shows it; closes it and quits on a
    // cancel or a failure. False when nothing was saved.
    bool fillAndSaveWorkbook(const DashFrame &frame, QAxObject *application);

    Ui::DashBoardWindow *ui;
    bool allExpanded;
    bool exportRunning = false;
    QMap<QString, DashFrame *> dashFrames;
    ObjectHelper::ObjectInfo objectInfo;
};

// The content of a dashboard counted from its records under its filters (empty for a name
// outside the six).
DashBoardContent buildDashBoardContent(const DashFrame &frame);

// While one lives, dashboards that count the same table under the same filters share one load
// of its records (the refresh of all dashboards at once). Outside it every refresh loads anew.
class DashBoardCountSharing
{
public:
    DashBoardCountSharing();
    ~DashBoardCountSharing();
    DashBoardCountSharing(const DashBoardCountSharing &) = delete;
    DashBoardCountSharing &operator=(const DashBoardCountSharing &) = delete;
};

// The texts of a dashboard's table as they are shown: header titles and rows (an empty text
// where a header or a cell holds no item).
QStringList tableHeaderTexts(const QTableWidget *table);
QList<QStringList> tableRowTexts(const QTableWidget *table);

// The year a text ends with: the number its last four digits make, 0 without a digit.
int yearFromText(const QString &text);

#endif
