/*
 * Builds the statistics window: a scrolling column of six dashboards, each a header frame plus a
 * body frame. Each body holds filter buttons, a view type box, save buttons, a filter line, a web
 * chart view and a table. setupDashBoards clears the old frames and creates each dashboard from
 * the static table under a cancellable wait dialog. createDashBoard stores the frame in dashFrames
 * under its name and calls refreshDashBoard, which fills the table, fills the chart script from
 * the dashboard's template and loads the chart page. Once the page has loaded, the stored script
 * runs in it, and each control carries its dashboard's name so the shared slots can find their
 * frame.
 */
#include "dashboardwindow.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QHeaderView>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpacerItem>
#include <QStatusBar>
#include <QTableWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>
#include <QtDebug>

#include "dashboardconstants.h"
#include "dashboardscript.h"
#include "dashboardsettingsdialog.h"
#include "fieldshelper.h"
#include "guihelper.h"
#include "logicplugin.h"
#include "metabaseconstants.h"
#include "objectguihelper.h"
#include "systemutils.h"
#include "waitdialog.h"

using ObjectInfo = ObjectHelper::ObjectInfo;

namespace Ui {

// Widgets built in code. connectSlotsByName at the end wires the on_..._clicked slots through the
// object names set here, so those names must not change.
class DashBoardWindow
{
public:
    QWidget *centralWidget = nullptr;
    QVBoxLayout *centralWidgetLayout = nullptr;
    QFrame *topFrame = nullptr;
    QHBoxLayout *topFrameLayout = nullptr;
    QToolButton *settingsToolButton = nullptr;
    QToolButton *helpButton = nullptr;
    QToolButton *showAllButton = nullptr;
    QScrollArea *mainArea = nullptr;
    QWidget *mainAreaContents = nullptr;
    QVBoxLayout *mainAreaContentsLayout = nullptr;
    QMenuBar *menubar = nullptr;
    QStatusBar *statusbar = nullptr;

    void setupUi(QMainWindow *window)
    {
        if (window->objectName().isEmpty())
            window->setObjectName(QStringLiteral("DashBoardWindow"));
        window->resize(1024, 768);
        window->setWindowTitle(QString::fromUtf8("Статистика"));

        centralWidget = new QWidget(window);
        centralWidget->setObjectName(QStringLiteral("centralWidget"));
        centralWidgetLayout = new QVBoxLayout(centralWidget);
        centralWidgetLayout->setObjectName(QStringLiteral("centralWidgetLayout"));
        centralWidgetLayout->setSpacing(0);
        centralWidgetLayout->setContentsMargins(0, 0, 0, 0);

        topFrame = new QFrame(centralWidget);
        topFrame->setObjectName(QStringLiteral("topFrame"));
        topFrame->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        topFrame->setFrameShape(QFrame::StyledPanel);
        topFrame->setFrameShadow(QFrame::Raised);
        topFrameLayout = new QHBoxLayout(topFrame);
        topFrameLayout->setObjectName(QStringLiteral("topFrameLayout"));
        // -1 keeps the style's own margin at the sides.
        const QMargins styleMargins = topFrameLayout->contentsMargins();
        topFrameLayout->setContentsMargins(styleMargins.left(), 3, styleMargins.right(), 3);

        settingsToolButton = new QToolButton(topFrame);
        settingsToolButton->setObjectName(QStringLiteral("settingsToolButton"));
        settingsToolButton->setText(QString::fromUtf8("Настройки"));
        QIcon settingsIcon;
        settingsIcon.addFile(QStringLiteral(":/icons/icons/auto_off.png"), QSize(), QIcon::Normal, QIcon::Off);
        settingsIcon.addFile(QStringLiteral(":/icons/icons/auto.png"), QSize(), QIcon::Active, QIcon::Off);
        settingsToolButton->setIcon(settingsIcon);
        settingsToolButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        settingsToolButton->setAutoRaise(true);
        topFrameLayout->addWidget(settingsToolButton);

        topFrameLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));

        helpButton = new QToolButton(topFrame);
        helpButton->setObjectName(QStringLiteral("helpButton"));
        helpButton->setText(QString::fromUtf8("Справка"));
        QIcon helpIcon;
        helpIcon.addFile(QStringLiteral(":/icons/icons/help-disabled.png"), QSize(), QIcon::Normal, QIcon::Off);
        helpIcon.addFile(QStringLiteral(":/icons/icons/help.png"), QSize(), QIcon::Active, QIcon::Off);
        helpButton->setIcon(helpIcon);
        helpButton->setIconSize(QSize(24, 24));
        helpButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        helpButton->setAutoRaise(true);
        topFrameLayout->addWidget(helpButton);

        showAllButton = new QToolButton(topFrame);
        showAllButton->setObjectName(QStringLiteral("showAllButton"));
        showAllButton->setText(QString::fromUtf8("Развернуть всё"));
        showAllButton->setIcon(QIcon(QStringLiteral(":/icons/icons/down.png")));
        showAllButton->setIconSize(QSize(16, 26));
        showAllButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        showAllButton->setAutoRaise(true);
        topFrameLayout->addWidget(showAllButton);
        centralWidgetLayout->addWidget(topFrame);

        mainArea = new QScrollArea(centralWidget);
        mainArea->setObjectName(QStringLiteral("mainArea"));
        mainArea->setWidgetResizable(true);
        mainAreaContents = new QWidget();
        mainAreaContents->setObjectName(QStringLiteral("mainAreaContents"));
        mainAreaContents->setGeometry(QRect(0, 0, 1021, 684));
        mainAreaContentsLayout = new QVBoxLayout(mainAreaContents);
        mainAreaContentsLayout->setObjectName(QStringLiteral("mainAreaContentsLayout"));
        mainAreaContentsLayout->setSpacing(0);
        // The closing spacer keeps the dashboards at the top. createDashBoard always inserts new
        // frames just before it, so it must remain the layout's last item.
        mainAreaContentsLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
        mainArea->setWidget(mainAreaContents);
        centralWidgetLayout->addWidget(mainArea);
        window->setCentralWidget(centralWidget);

        menubar = new QMenuBar(window);
        menubar->setObjectName(QStringLiteral("menubar"));
        menubar->setGeometry(QRect(0, 0, 1023, 20));
        window->setMenuBar(menubar);
        statusbar = new QStatusBar(window);
        statusbar->setObjectName(QStringLiteral("statusbar"));
        window->setStatusBar(statusbar);

        QMetaObject::connectSlotsByName(window);
    }
};

} // namespace Ui

namespace {

// name is the key in dashFrames, part of the filter settings key and the script file name. table
// and additionalTable are aliases looked up through LogicPlugin::text; a null additionalTable
// means no additional filter.
struct DashBoardInfo {
    const char *name;
    const char *caption;
    const char *table;
    const char *additionalTable;
};

// The six dashboards from top to bottom, with the table each counts and, for the R&D results,
// the table of the additional filter (a part table).
const DashBoardInfo dashBoards[] = {
    {"receivedAndOnBalanceRids", "Динамика получения охранных документов", "РезультатыНиокр",
     "ПравообладательРезультатыНИОКР"},
    {"patentedRids", "Количество полученных патентов", "РезультатыНиокр", "ПравообладательРезультатыНИОКР"},
    {"patentedRidsFromTotal", "Количество полученных патентов (в процентах от общего количества за год)",
     "РезультатыНиокр", "ПравообладательРезультатыНИОКР"},
    {"contractsByTypeAndWorkType", "Договорные документы по типам и видам работ",
     "ДоговорныеДокументы", nullptr},
    {"startedAndFinishedContracts", "Контракты (начатые и завершенные)", "ДоговорныеДокументы", nullptr},
    {"startedAndFinishedStages", "Этапы (начатые и завершенные)", "Этапы", nullptr},
};

// Linear search over the six entries; returns null for an unknown name.
const DashBoardInfo *findDashBoard(const QString &dashName)
{
    for (const DashBoardInfo &info : dashBoards)
        if (dashName == QLatin1String(info.name))
            return &info;
    return nullptr;
}

// A fields helper over a table's records with no filter set. Its stored filter is kept under a
// key of the dashboard's own, so that the filter of one dashboard never narrows another.
FieldsHelper *makeFieldsHelper(const ObjectInfo &table, const QString &filterKey)
{
    // Without objectHelper the unit is empty and the helper is built over no table.
    const QString unit = objectHelper ? objectHelper->getDataUnit(table, ObjectInfo()) : QString();
    FieldsHelper *helper = FieldsHelper::fillFieldsHelper(unit, nullptr, nullptr, QString(), QString(),
                                                          QList<FieldInfo>(), false, false);
    helper->setFiltersSetting(filterKey);
    helper->removeFilters(false);
    return helper;
}

// A table as high as its rows, up to a limit: in the scrolling column it would otherwise get
// only the room of two rows.
void fitTableHeight(QTableWidget *table)
{
    const int rows = table->rowCount();
    // Example: a 25 px header, 10 rows of 30 px, a 1 px frame and a 17 px scroll bar give 25 + 300
    // + 2 + 17 = 344. Twenty rows give 644, which is capped at 400. Only the minimum height is
    // set.
    const int height = table->horizontalHeader()->sizeHint().height()
                       + rows * table->verticalHeader()->defaultSectionSize() + 2 * table->frameWidth()
                       + table->horizontalScrollBar()->sizeHint().height();
    table->setMinimumHeight(qMin(height, 400));
}

} // namespace

// allExpanded starts false, matching the show-all button's initial expand text and down icon.
// Without guiHelper, the top frame and main area keep the plain setup from setupUi.
DashBoardWindow::DashBoardWindow(QWidget *parent)
    : QMainWindow(parent), ui(new Ui::DashBoardWindow), allExpanded(false)
{
    ui->setupUi(this);
    if (guiHelper) {
        guiHelper->initTopFrame(ui->topFrame, ui->topFrameLayout);
        guiHelper->initMainArea(ui->mainArea, ui->mainAreaContents);
    }
}

DashBoardWindow::~DashBoardWindow()
{
    // Runs before ui is deleted, because it reaches the frames through their own pointers. The
    // fields helpers and DashFrame structs are not widgets, so only clearDashBoards frees them.
    // Deleting ui frees only the pointer struct.
    clearDashBoards();
    delete ui;
}

// Names come out in the order of the static table.
QStringList DashBoardWindow::dashBoardNames()
{
    QStringList names;
    for (const DashBoardInfo &info : dashBoards)
        names << QLatin1String(info.name);
    return names;
}

// Empty for a name the table lacks.
QString DashBoardWindow::dashBoardCaption(const QString &dashName)
{
    const DashBoardInfo *info = findDashBoard(dashName);
    return info ? QString::fromUtf8(info->caption) : QString();
}

void DashBoardWindow::setupDashBoards()
{
    clearDashBoards();
    WaitDialog::createDialog(nullptr, QString());
    WaitDialog::setCancellable(true);
    WaitDialog::showDialog(false);
    // After a cancel the dashboards not yet counted stay empty until their next refresh.
    const DashBoardCountSharing sharing;
    // Each createDashBoard call runs refreshDashBoard, which sets the wait dialog's progress text
    // to the dashboard being built.
    for (const DashBoardInfo &info : dashBoards)
        createDashBoard(QLatin1String(info.name), QString::fromUtf8(info.caption));
    WaitDialog::setCancellable(false);
    WaitDialog::hideDialog();
}

// Deleting the header and body frames also deletes every widget a DashFrame points to, since all
// of them are their children.
void DashBoardWindow::clearDashBoards()
{
    for (DashFrame *frame : qAsConst(dashFrames)) {
        // freeFrame runs before the frame is deleted, while the header frame still exists.
        if (guiHelper)
            guiHelper->freeFrame(frame->headerFrame);
        delete frame->headerFrame;
        delete frame->bodyFrame;
        delete frame->fieldsHelper;
        delete frame->additionalFieldsHelper;
        delete frame;
    }
    dashFrames.clear();
}

DashFrame *DashBoardWindow::createDashBoard(const QString &dashName, const QString &caption)
{
    auto *frame = new DashFrame;
    frame->dashName = dashName;
    frame->caption = caption;
    // The same name goes into the "dashName" property of every control that has a slot, so
    // senderDashName can map a signal back to its frame.
    const QVariant name(dashName);

    frame->headerFrame = new QFrame(ui->mainAreaContents);
    frame->headerLayout = new QHBoxLayout(frame->headerFrame);
    frame->captionLabel = new QLabel(caption, frame->headerFrame);
    frame->headerLayout->addWidget(frame->captionLabel);
    frame->headerLayout->addStretch();

    frame->bodyFrame = new QFrame(ui->mainAreaContents);
    frame->bodyLayout = new QVBoxLayout(frame->bodyFrame);

    frame->toolsFrame = new QFrame(frame->bodyFrame);
    frame->toolsFrame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    frame->toolsLayout = new QHBoxLayout(frame->toolsFrame);
    frame->toolsLayout->setContentsMargins(0, 0, 0, 0);

    frame->dashSetupFilterButton = new QToolButton(frame->toolsFrame);
    frame->dashSetupFilterButton->setProperty("dashName", name);
    frame->dashSetupFilterButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    frame->dashSetupFilterButton->setText(QString::fromUtf8("Выбор фильтра"));
    frame->dashSetupFilterButton->setIcon(QIcon(QStringLiteral(":/icons/icons/filter.png")));
    connect(frame->dashSetupFilterButton, &QToolButton::clicked, this, &DashBoardWindow::dashSetupFilterButtonClicked);

    frame->dashSetupAdditionalFilterButton = new QToolButton(frame->toolsFrame);
    frame->dashSetupAdditionalFilterButton->setProperty("dashName", name);
    frame->dashSetupAdditionalFilterButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    frame->dashSetupAdditionalFilterButton->setText(QString::fromUtf8("Выбор дополнительного фильтра"));
    frame->dashSetupAdditionalFilterButton->setIcon(QIcon(QStringLiteral(":/icons/icons/filter.png")));
    connect(frame->dashSetupAdditionalFilterButton, &QToolButton::clicked, this,
            &DashBoardWindow::dashSetupAdditionalFilterButtonClicked);

    frame->viewTypeBox = new QComboBox(frame->toolsFrame);
    frame->viewTypeBox->setProperty("dashName", name);
    frame->viewTypeBox->addItems({DashBoardConstants::viewTypeTable, DashBoardConstants::viewTypeChart,
                                  DashBoardConstants::viewTypeCombined});
    // The combined view is chosen first, so a new dashboard shows both its chart and its table.
    frame->viewTypeBox->setCurrentIndex(frame->viewTypeBox->findText(DashBoardConstants::viewTypeCombined,
                                                                     Qt::MatchExactly));
    // Connected only now, so that the first choice does not reload the chart.
    connect(frame->viewTypeBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &DashBoardWindow::viewTypeBoxCurrentIndexChanged);

    frame->dashFrameSaveButtonHTML = new QToolButton(frame->toolsFrame);
    frame->dashFrameSaveButtonHTML->setText(QString::fromUtf8("Сохранить в HTML"));
    frame->dashFrameSaveButtonExcel = new QToolButton(frame->toolsFrame);
    frame->dashFrameSaveButtonExcel->setText(QString::fromUtf8("Сохранить в Excel"));
    frame->dashFrameSaveButtonCSV = new QToolButton(frame->toolsFrame);
    frame->dashFrameSaveButtonCSV->setText(QString::fromUtf8("Сохранить в CSV"));
    for (QToolButton *save : {frame->dashFrameSaveButtonHTML, frame->dashFrameSaveButtonExcel,
                              frame->dashFrameSaveButtonCSV}) {
        save->setProperty("dashName", name);
    }
    connect(frame->dashFrameSaveButtonHTML, &QToolButton::clicked, this, &DashBoardWindow::dashFrameSaveButtonHTMLClicked);
    connect(frame->dashFrameSaveButtonExcel, &QToolButton::clicked, this,
            &DashBoardWindow::dashFrameSaveButtonExcelClicked);
    connect(frame->dashFrameSaveButtonCSV, &QToolButton::clicked, this, &DashBoardWindow::dashFrameSaveButtonCSVClicked);

    frame->toolsLayout->addWidget(frame->dashSetupFilterButton);
    frame->toolsLayout->addWidget(frame->dashSetupAdditionalFilterButton);
    frame->toolsLayout->addWidget(frame->viewTypeBox);
    frame->toolsLayout->addWidget(frame->dashFrameSaveButtonHTML);
    frame->toolsLayout->addWidget(frame->dashFrameSaveButtonExcel);
    frame->toolsLayout->addWidget(frame->dashFrameSaveButtonCSV);

    frame->filtersFrame = new QFrame(frame->bodyFrame);
    frame->filtersFrame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    frame->filtersLayout = new QHBoxLayout(frame->filtersFrame);
    frame->filtersLayout->setContentsMargins(0, 0, 0, 0);
    frame->filtersLabel = new QLabel(frame->filtersFrame);
    frame->filtersLayout->addWidget(frame->filtersLabel);

    frame->chartView = new QWebView(frame->bodyFrame);
    frame->chartView->setProperty("dashName", name);
    // The chart is drawn chartHeight (350) high, the first template value, inside this fixed
    // 380-pixel view.
    frame->chartView->setMinimumHeight(380);
    frame->chartView->setMaximumHeight(380);
    frame->chartView->page()->mainFrame()->setScrollBarPolicy(Qt::Vertical, Qt::ScrollBarAlwaysOff);
    frame->chartView->page()->mainFrame()->setScrollBarPolicy(Qt::Horizontal, Qt::ScrollBarAlwaysOff);
    // loadChart only starts the page load. The script runs here, in chartViewLoadFinished, once
    // the page is ready.
    connect(frame->chartView, &QWebView::loadFinished, this, &DashBoardWindow::chartViewLoadFinished);

    frame->tableWidget = new QTableWidget(frame->bodyFrame);
    frame->tableWidget->setProperty("dashName", name);
    if (guiHelper)
        guiHelper->initTableWidget(frame->tableWidget);
    // fillTable places cells by row and column index. With sorting on, rows could move while they
    // are being filled.
    frame->tableWidget->setSortingEnabled(false);

    frame->bodyLayout->addWidget(frame->toolsFrame);
    frame->bodyLayout->addWidget(frame->filtersFrame);
    frame->bodyLayout->addWidget(frame->chartView);
    frame->bodyLayout->addWidget(frame->tableWidget);

    // Below the dashboards made before, above the closing spacer.
    const int spacer = ui->mainAreaContentsLayout->count() - 1;
    // Example: the first dashboard sees count 1, so spacer is 0; its header goes to 0 and its body
    // to 1. The second sees count 3, so its frames go to 2 and 3, always ahead of the spacer.
    ui->mainAreaContentsLayout->insertWidget(spacer, frame->headerFrame);
    ui->mainAreaContentsLayout->insertWidget(spacer + 1, frame->bodyFrame, 0);
    if (guiHelper)
        guiHelper->initFrame(frame->headerFrame, frame->captionLabel, frame->headerLayout, frame->bodyFrame, true);

    // For a name missing from the table, objectInfo and additionalObjectInfo are left unassigned.
    if (const DashBoardInfo *info = findDashBoard(dashName)) {
        if (objectHelper) {
            frame->objectInfo = objectHelper->getObjectByAlias(
                LogicPlugin::text(info->table), ObjectInfo(MetabaseConstants::dictTable, 0),
                ObjectInfo(MetabaseConstants::dictTables, 0));
            if (info->additionalTable)
                frame->additionalObjectInfo = objectHelper->getObjectByAlias(
                    LogicPlugin::text(info->additionalTable), ObjectInfo(MetabaseConstants::partTable, 0),
                    ObjectInfo(MetabaseConstants::partTables, 0));
        }
    }
    // "DashBoards.<name>" for the main filter and "DashBoards.<name>.additional" for the
    // additional one keep every stored filter separate.
    const QString filterKey = QStringLiteral("DashBoards.") + dashName;
    frame->fieldsHelper = makeFieldsHelper(frame->objectInfo, filterKey);
    frame->additionalFieldsHelper = makeFieldsHelper(frame->additionalObjectInfo, filterKey + QStringLiteral(".additional"));
    // The additional filter button shows only when a part table was found for this dashboard.
    frame->dashSetupAdditionalFilterButton->setVisible(!frame->additionalObjectInfo.alias.isEmpty());

    // Keeps one frame per name: a frame already stored under this name is removed, and its widgets
    // and helpers are deleted.
    if (DashFrame *old = dashFrames.take(dashName)) {
        delete old->headerFrame;
        delete old->bodyFrame;
        delete old->fieldsHelper;
        delete old->additionalFieldsHelper;
        delete old;
    }
    // The frame must be in dashFrames before refreshDashBoard, which looks it up by name and
    // otherwise returns at once.
    dashFrames.insert(dashName, frame);
    refreshDashBoard(dashName);
    return frame;
}

// Gives an empty name when the slot was not called by a signal or the sender is not a T. The slots
// below then do nothing.
template<class T>
QString DashBoardWindow::senderDashName() const
{
    const T *source = qobject_cast<const T *>(sender());
    return source ? source->property("dashName").toString() : QString();
}

void DashBoardWindow::dashSetupFilterButtonClicked()
{
    const QString name = senderDashName<QToolButton>();
    if (!name.isEmpty())
        setupFilter(name);
}

void DashBoardWindow::dashSetupAdditionalFilterButtonClicked()
{
    const QString name = senderDashName<QToolButton>();
    if (!name.isEmpty())
        setupAdditionalFilter(name);
}

void DashBoardWindow::dashFrameSaveButtonHTMLClicked()
{
    const QString name = senderDashName<QToolButton>();
    if (!name.isEmpty())
        saveDashBoardToHTML(name);
}

void DashBoardWindow::dashFrameSaveButtonExcelClicked()
{
    const QString name = senderDashName<QToolButton>();
    if (!name.isEmpty())
        saveDashBoardToExcel(name);
}

void DashBoardWindow::dashFrameSaveButtonCSVClicked()
{
    const QString name = senderDashName<QToolButton>();
    if (!name.isEmpty())
        saveDashBoardToCSV(name);
}

// Any change of view type runs loadChart, which updates which of the chart and table are visible
// and reloads the page unless only the table is shown.
void DashBoardWindow::viewTypeBoxCurrentIndexChanged(int)
{
    const QString name = senderDashName<QComboBox>();
    if (!name.isEmpty())
        loadChart(name);
}

// A failed load leaves the page without the chart script.
void DashBoardWindow::chartViewLoadFinished(bool ok)
{
    const QString name = senderDashName<QWebView>();
    if (ok && !name.isEmpty())
        evaluateScript(name);
}

QString DashBoardWindow::loadScriptTemplate(const QString &dashName) const
{
    if (!systemUtils)
        return QString();
    // Example: dashboard "patentedRids" reads "<data dir 1>/charts/patentedRids.js". The page
    // itself comes from data directory 0.
    const QString path = QStringLiteral("%1/charts/%2.js").arg(systemUtils->getDataDir(1), dashName);
    return DashBoardScript::decodeTemplate(systemUtils->readDataFromFile(path));
}

void DashBoardWindow::loadChart(const QString &dashName)
{
    DashFrame *frame = dashFrames.value(dashName);
    if (!frame)
        return;
    const QString viewType = frame->viewTypeBox->currentText();
    // Table shows only the table, Chart shows only the chart, and Combined shows both.
    frame->chartView->setVisible(viewType != DashBoardConstants::viewTypeTable);
    frame->tableWidget->setVisible(viewType != DashBoardConstants::viewTypeChart);
    if (viewType == DashBoardConstants::viewTypeTable)
        return;
    // defaultDataDir stands in when systemUtils is missing.
    const QString path = (systemUtils ? systemUtils->getDataDir(0) : SystemUtils::defaultDataDir())
                         + QStringLiteral("/charts/highcharts.html");
    qDebug() << "DashBoardWindow::Load chart" << path;
    frame->chartView->load(QUrl::fromLocalFile(path));
    // The page goes on loading by itself. Input waits meanwhile: a click must not clear or
    // rebuild the dashboards while they are being made.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void DashBoardWindow::evaluateScript(const QString &dashName)
{
    DashFrame *frame = dashFrames.value(dashName);
    if (!frame)
        return;
    qDebug() << "DashBoardWindow::Evaluate script" << frame->chartScript;
    // Runs whatever chartScript the frame holds. A frame whose refresh was cancelled or failed
    // keeps its earlier script.
    frame->chartView->page()->mainFrame()->evaluateJavaScript(frame->chartScript);
}

void DashBoardWindow::refreshDashBoard(const QString &dashName)
{
    DashFrame *frame = dashFrames.value(dashName);
    if (!frame)
        return;
    WaitDialog::setupProgress(QString::fromUtf8("Построение графика %1").arg(frame->caption),
                              WaitDialog::unknownMaximum);
    // Checked for a cancel right after the content is built, so a cancelled dashboard keeps its
    // table and script from before.
    const DashBoardContent content = buildDashBoardContent(*frame);
    if (WaitDialog::isCancellable() && WaitDialog::wasCancelled()) {
        qDebug() << "DashBoardWindow::Refresh cancelled" << dashName;
        return;
    }
    // On error the wait dialog is hidden before the message shows, and the frame keeps its earlier
    // table and script.
    if (!content.error.isEmpty()) {
        WaitDialog::hideDialog();
        if (systemUtils)
            systemUtils->showErrorMessage(QString::fromUtf8("Не удалось построить график «%1»").arg(frame->caption),
                                          content.error, QString(), QString::fromUtf8("Ошибка"));
        return;
    }
    fillTable(frame, content);
    // The chart height is always the first value, so the template's lowest marker gets "350". The
    // content's values follow in order, and with an empty template the script is empty.
    frame->chartScript = DashBoardScript::fillTemplate(
        loadScriptTemplate(dashName),
        QStringList{QString::number(DashBoardScript::chartHeight)} + content.scriptValues);
    FieldsHelper::resizeAllColumnsToContents(frame->tableWidget, true, -1);
    fitTableHeight(frame->tableWidget);
    fillFilterLine(frame);
    // Comes last: chartScript must already be set when the page load finishes.
    loadChart(dashName);
}

void DashBoardWindow::fillTable(DashFrame *frame, const DashBoardContent &content)
{
    QTableWidget *table = frame->tableWidget;
    // Clearing the rows first drops any earlier content before the new headers are set.
    table->setRowCount(0);
    table->setColumnCount(content.headers.size());
    for (int c = 0; c < content.headers.size(); ++c)
        table->setHorizontalHeaderItem(c, new QTableWidgetItem(content.headers.at(c)));
    for (const QStringList &cells : content.rows) {
        const int r = table->rowCount();
        table->setRowCount(r + 1);
        // Cells beyond the header count are dropped, and a short row leaves its last cells without
        // items. With 3 headers, the 4th cell of a row is ignored.
        for (int c = 0; c < cells.size() && c < table->columnCount(); ++c)
            table->setItem(r, c, new QTableWidgetItem(cells.at(c)));
    }
}

void DashBoardWindow::fillFilterLine(DashFrame *frame)
{
    QStringList parts;
    const QString main = frame->fieldsHelper ? frame->fieldsHelper->filterForShow() : QString();
    const QString additional = frame->additionalFieldsHelper ? frame->additionalFieldsHelper->filterForShow() : QString();
    const QString lineBreak = QStringLiteral("<br>");
    if (!main.isEmpty())
        parts << QString::fromUtf8("<b>Фильтры:</b><br>%1").arg(main.toHtmlEscaped().replace(QLatin1Char('\n'), lineBreak));
    if (!additional.isEmpty())
        parts << QString::fromUtf8("<b>Дополнительные фильтры:</b><br>%1")
                     .arg(additional.toHtmlEscaped().replace(QLatin1Char('\n'), lineBreak));
    frame->filtersLabel->setText(parts.join(lineBreak));
    // With neither filter set, the filter line is hidden.
    frame->filtersFrame->setVisible(!parts.isEmpty());
}

void DashBoardWindow::setupFilter(const QString &dashName)
{
    DashFrame *frame = dashFrames.value(dashName);
    // When setupFilters returns false, the dashboard is not rebuilt.
    if (!frame || !frame->fieldsHelper->setupFilters())
        return;
    refreshWithWaitDialog(dashName);
}

void DashBoardWindow::setupAdditionalFilter(const QString &dashName)
{
    DashFrame *frame = dashFrames.value(dashName);
    if (!frame || !frame->additionalFieldsHelper->setupFilters())
        return;
    refreshWithWaitDialog(dashName);
}

// Wraps one dashboard's refresh in the same cancellable wait dialog that setupDashBoards uses for
// all of them.
void DashBoardWindow::refreshWithWaitDialog(const QString &dashName)
{
    WaitDialog::createDialog(nullptr, QString());
    WaitDialog::setCancellable(true);
    WaitDialog::showDialog(false);
    refreshDashBoard(dashName);
    WaitDialog::setCancellable(false);
    WaitDialog::hideDialog();
}

void DashBoardWindow::on_settingsToolButton_clicked()
{
    auto *dialog = new DashBoardSettingsDialog();
    // A row is checked when its header frame is not hidden.
    for (const DashFrame *frame : qAsConst(dashFrames))
        dialog->addDashBoard(frame->dashName, frame->caption, !frame->headerFrame->isHidden());
    // On Cancel, no frame's visibility changes.
    if (dialog->exec() == QDialog::Accepted) {
        for (DashFrame *frame : qAsConst(dashFrames)) {
            const bool shown = dialog->isDashBoardShown(frame->dashName);
            frame->headerFrame->setVisible(shown);
            // A collapsed body stays collapsed.
            if (!frame->bodyFrame->isHidden())
                frame->bodyFrame->setVisible(shown);
        }
    }
    delete dialog;
}

void DashBoardWindow::on_helpButton_clicked()
{
    showHelp();
}

void DashBoardWindow::on_showAllButton_clicked()
{
    allExpanded = !allExpanded;
    ui->showAllButton->setText(allExpanded ? QString::fromUtf8("Свернуть всё") : QString::fromUtf8("Развернуть всё"));
    ui->showAllButton->setIcon(QIcon(allExpanded ? QStringLiteral(":/icons/icons/up.png")
                                                 : QStringLiteral(":/icons/icons/down.png")));
    // The button's text and icon flip even without guiHelper, but the frames then stay as they
    // are.
    if (!guiHelper)
        return;
    for (DashFrame *frame : qAsConst(dashFrames))
        guiHelper->setFrameChildVisible(frame->headerFrame, allExpanded);
}

void DashBoardWindow::showHelp()
{
    if (objectGuiHelper)
        objectGuiHelper->showHelp(objectInfo, ObjectInfo());
}

void DashBoardWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_F1)
        showHelp();
    else if (event->key() == Qt::Key_Escape)
        close();
    // Every key, F1 and Escape included, still reaches the base handler.
    QMainWindow::keyPressEvent(event);
}

#include "moc_dashboardwindow.cpp"
