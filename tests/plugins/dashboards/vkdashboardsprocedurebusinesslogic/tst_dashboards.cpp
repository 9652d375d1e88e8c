// The statistics window on the demo database: the procedure that opens it, the six dashboards
// with their charts drawn by the chart page and their tables, the view types, the filters and
// the settings dialog; the filling of the chart scripts on its own.
#include <functional>

#include <QApplication>
#include <QAxObject>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFrame>
#include <QJsonArray>
#include <QJsonDocument>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollArea>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>

#include "basebusinesslogic.h"
#include "basebusinesslogiccreator.h"
#include "dashboardconstants.h"
#include "dashboardscript.h"
#include "dashboardsettingsdialog.h"
#include "dashboardwindow.h"
#include "dbutils.h"
#include "fieldinfo.h"
#include "fieldshelper.h"
#include "objectdatahelper.h"
#include "objectdataunit.h"
#include "guihelper.h"
#include "heldunit.h"
#include "holderofmany.h"
#include "logicplugin.h"
#include "metaobject.h"
#include "messagerecorder.h"
#include "metabaseconstants.h"
#include "objecthelper.h"
#include "pluginloader.h"
#include "querysyntax.h"
#include "plugintestbed.h"
#include "recordaccesspolicy.h"
#include "selectfilterdialog.h"
#include "systemutils.h"
#include "testsupport.h"
#include "waitdialog.h"

using ObjectInfo = ObjectHelper::ObjectInfo;

namespace {

// The six dashboards in the order the window stacks them. Cases rely on that order: the first
// three are the results dashboards that carry an additional filter button.
const QStringList sixDashBoards = {
    QStringLiteral("receivedAndOnBalanceRids"), QStringLiteral("patentedRids"),
    QStringLiteral("patentedRidsFromTotal"),    QStringLiteral("contractsByTypeAndWorkType"),
    QStringLiteral("startedAndFinishedContracts"), QStringLiteral("startedAndFinishedStages"),
};

// Copies the cell texts row by row, with an empty string for a cell that has no item. Every row
// keeps the full column count, so whole tables compare with ==.
QList<QStringList> tableRows(const QTableWidget *table)
{
    QList<QStringList> rows;
    for (int r = 0; r < table->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < table->columnCount(); ++c)
            cells << (table->item(r, c) ? table->item(r, c)->text() : QString());
        rows << cells;
    }
    return rows;
}

QStringList tableHeaders(const QTableWidget *table)
{
    // Requires a header item on every column, since the text is read from it directly.
    QStringList headers;
    for (int c = 0; c < table->columnCount(); ++c)
        headers << table->horizontalHeaderItem(c)->text();
    return headers;
}

// The points the chart on the page drew per series ("3,3"); empty while nothing is drawn.
QString drawnPoints(QWebView *view)
{
    // The typeof guard keeps the call from throwing while the page or its script is still loading.
    // Until then the result is an empty string, which waitForChart waits past.
    return view->page()->mainFrame()->evaluateJavaScript(QStringLiteral("typeof dashBoardPointCounts == 'function' ? "
                                                                         "dashBoardPointCounts() : ''"))
        .toString();
}

// The points the chart of a dashboard must draw, as its table gives them.
QString expectedPoints(const QString &dashName, const QTableWidget *table)
{
    // Builds the point counts per series that the chart script is expected to draw from the table.
    const int rows = table->rowCount();
    QStringList counts;
    auto repeat = [&counts](int series, int points) {
        for (int i = 0; i < series; ++i)
            counts << QString::number(points);
    };
    // Worked example: a stages table of 3 rows gives two series of 3 points, "3,3". A
    // contracts-by-type table of 4 rows and 5 columns gives one series per row with 4 points each,
    // "4,4,4,4".
    if (dashName == QLatin1String("receivedAndOnBalanceRids") || dashName == QLatin1String("startedAndFinishedStages"))
        repeat(2, rows);
    else if (dashName == QLatin1String("startedAndFinishedContracts"))
        repeat(4, rows);
    else if (dashName == QLatin1String("patentedRids"))
        repeat(1, rows - 1);  // the total row is no point
    else if (dashName == QLatin1String("patentedRidsFromTotal"))
        repeat(1, rows);
    else if (dashName == QLatin1String("contractsByTypeAndWorkType"))
        repeat(rows, table->columnCount() - 1);
    // An unknown name adds nothing and gives an empty string, which a drawn chart's non-empty
    // counts cannot equal.
    return counts.join(QLatin1Char(','));
}

// Pixels of the chart library's first two series colours: bars, lines and slices drawn.
int seriesPixels(const QImage &image)
{
    // Only exact colour matches are counted, so anti-aliased edges in mixed shades are left out
    // and the count falls below what the series actually cover.
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (p == qRgb(0x7c, 0xb5, 0xec) || p == qRgb(0x43, 0x43, 0x48))
                ++count;
        }
    return count;
}

// Runs act on the next modal dialog of class T as soon as it is up.
template<class T>
void onModal(const std::function<void(T *)> &act)
{
    // The timer has no parent: it polls every 20 ms until a matching dialog is up, then stops and
    // deletes itself. onModal must be called before the action that opens the dialog, because that
    // action blocks in the dialog's event loop and the polls run inside that loop.
    auto *timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        // qobject_cast gives null for any other modal widget; that widget is left alone and the
        // polling goes on.
        if (T *dialog = qobject_cast<T *>(QApplication::activeModalWidget())) {
            // The timer is stopped before act runs, so a poll falling during act, which may spin
            // events itself, cannot call act a second time for the same dialog.
            timer->stop();
            timer->deleteLater();
            act(dialog);
        }
    });
    timer->start(20);
}

QList<QWidget *> dashBoardWindows()
{
    // Windows are matched by object name among the top-level widgets. Hidden ones are left out, so
    // a closed window that still exists is not counted.
    QList<QWidget *> windows;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("DashBoardWindow") && w->isVisible())
            windows << w;
    return windows;
}

// The captions of the dashboards of a window as they stand from top to bottom.
QStringList captionsOnScreen(QWidget *window)
{
    // Without a contents widget the loop does not run and the list stays empty.
    auto *contents = window->findChild<QWidget *>(QStringLiteral("mainAreaContents"));
    QStringList captions;
    // Layout items that are not a QFrame, and frames with no QLabel as a direct child, are
    // skipped. A frame's first direct QLabel is taken as its caption.
    for (int i = 0; contents && i < contents->layout()->count(); ++i)
        if (auto *frame = qobject_cast<QFrame *>(contents->layout()->itemAt(i)->widget()))
            if (auto *label = frame->findChild<QLabel *>(QString(), Qt::FindDirectChildrenOnly))
                captions << label->text();
    return captions;
}

} // namespace

// The cases run in declaration order against one database. Rows a case stores and does not change
// back are seen by every later case, and so is the user it connects until its guard reconnects the
// first one.
class DashBoardsTest : public QObject
{
    Q_OBJECT
private:
    // Set up in initTestCase and torn down last. Its loader gives the procedure's creator, and its
    // recorder collects the messages shown to the user.
    PluginTestBed bed;
    // The window most cases look at, made once: every set-up of the six dashboards loads the
    // chart page six times. A case that changes filters or visibility sets the window up anew
    // at its end.
    DashBoardWindow *shared = nullptr;

    static void waitForChart(const DashFrame *frame)
    {
        // Polls for up to 20 s until the page answers with point counts. A failure here returns
        // from the helper only, so the caller's next check fails in turn.
        QTRY_VERIFY_WITH_TIMEOUT(!drawnPoints(frame->chartView).isEmpty(), 20000);
    }

    void saveRender(const QImage &image, const QString &name)
    {
        // The folder comes from VN_RENDER_DIR at build time and is made if missing. The pictures
        // are for a look by eye, and nothing reads them back.
        QVERIFY(QDir().mkpath(TestSupport::buildPath(VN_RENDER_DIR)));
        QVERIFY(image.save(TestSupport::buildPath(VN_RENDER_DIR "/") + name));
    }

private slots:
    void initTestCase()
    {
        // VN_REQUIRE_POSTGRES is reached only on a Postgres run; other runs go straight to the
        // bed.
        if (TestSupport::isPostgresRun())
            VN_REQUIRE_POSTGRES();
        QVERIFY2(bed.setUp(QStringLiteral("dashboards")), qPrintable(bed.errorString()));
        // The shared window is made once the bed is ready. Its set-up builds the six dashboards
        // that the later cases read.
        shared = new DashBoardWindow;
        shared->setupDashBoards();
    }
    void cleanupTestCase()
    {
        // The window is deleted before tearDown, while the bed it was built on still exists.
        delete shared;
        bed.tearDown();
    }
    // Runs after every case; cases that need the shared window on screen call show() themselves.
    void cleanup() { PluginTestBed::closeAllWindows(); }

    // The rows pin down how fillTemplate ranks markers. Markers are ranked by their number: the
    // lowest takes the first value, the next the second, and so on. Markers beyond the last value
    // keep their text, and a value that has been put in is not scanned again.
    void scriptFilling_data()
    {
        QTest::addColumn<QString>("scriptTemplate");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QString>("script");

        const QStringList three = {QStringLiteral("350"), QStringLiteral("a"), QStringLiteral("b")};
        QTest::newRow("in order") << "h=%1 c=[%2] s=[%3]" << three << "h=350 c=[a] s=[b]";
        QTest::newRow("a marker used twice") << "%1/%2/%1" << three << "350/a/350";
        QTest::newRow("without %2 the height still lands") << "h=%1" << three << "h=350";
        // Numbers need not follow on: %1 and %3 are the two lowest markers, so they take the first
        // two values.
        QTest::newRow("a gap takes the next value") << "%1 %3" << three << "350 a";
        QTest::newRow("markers out of order") << "%3 %1 %2" << three << "b 350 a";
        // Markers are ranked by number, not read left to right: %9 is lower than %10, so %9 takes
        // 350 and %10 takes "a".
        QTest::newRow("two-digit markers") << "%10 %9" << three << "a 350";
        // A fourth marker with only three values keeps its text.
        QTest::newRow("a marker without value stays") << "%1 %2 %3 %4" << three << "350 a b %4";
        // A percent sign without a digit, and %0, are left as they are.
        QTest::newRow("percent signs that mark nothing") << "50% %a %0 %1" << three << "50% %a %0 350";
        // The second value holds %3 and %2. Once put in, they stay as text and are not filled with
        // the values that follow.
        QTest::newRow("a value holding a marker is not filled again")
            << "h=%1 {name: '%2', data: [%3]}" << QStringList{QStringLiteral("350"), QStringLiteral("Тип %3 и %2"),
                                                       QStringLiteral("1,2")}
            << "h=350 {name: 'Тип %3 и %2', data: [1,2]}";
        // An empty template gives an empty script whatever the values are.
        QTest::newRow("an empty template") << "" << three << "";
    }
    void scriptFilling()
    {
        QFETCH(QString, scriptTemplate);
        QFETCH(QStringList, values);
        QFETCH(QString, script);
        QCOMPARE(DashBoardScript::fillTemplate(scriptTemplate, values), script);
    }

    // The rows are written as C++ literals. In the backslash row the input a\'b becomes a\\\'b:
    // the backslash and the quote each get a backslash of their own.
    void namesEscapedForScript_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("escaped");
        QTest::newRow("plain") << "НИР" << "НИР";
        QTest::newRow("single quote") << "Д'Артаньян" << "Д\\'Артаньян";
        QTest::newRow("backslash before quote") << "a\\'b" << "a\\\\\\'b";
        // U+2028 and U+2029 are line terminators in JavaScript source, like \n and \r, so all four
        // go out as escapes.
        QTest::newRow("line terminators") << QString::fromUtf8("a\nb\rc\u2028d\u2029e")
                                          << "a\\nb\\rc\\u2028d\\u2029e";
    }
    void namesEscapedForScript()
    {
        QFETCH(QString, name);
        QFETCH(QString, escaped);
        QCOMPARE(DashBoardScript::escapeText(name), escaped);
        // The escaped name read back by the page's own script engine is the name again.
        QWebView view;
        const QVariant back = view.page()->mainFrame()->evaluateJavaScript(QStringLiteral("'%1'").arg(escaped));
        QCOMPARE(back.toString(), name);
    }

    // yearFromText takes the last four digits of the text as a number. "2022-03-30" ends in 0330,
    // which gives 330. A text without digits gives 0, and digits of other scripts count, as the
    // Arabic-Indic row shows.
    void yearOfText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("year");
        QTest::newRow("date") << "12.03.2015" << 2015;
        QTest::newRow("year and word") << "2015 г." << 2015;
        QTest::newRow("month and year") << "05.2014" << 2014;
        QTest::newRow("iso text takes its last four digits") << "2022-03-30" << 330;
        QTest::newRow("no digit") << "нет даты" << 0;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("arabic-indic digits") << QString::fromUtf8("\u0662\u0660\u0661\u0669") << 2019;
    }
    void yearOfText()
    {
        QFETCH(QString, text);
        QFETCH(int, year);
        QCOMPARE(yearFromText(text), year);
    }

    void templateReadUpToNul()
    {
        QTemporaryDir data;
        QVERIFY(QDir().mkpath(data.filePath(QStringLiteral("charts"))));
        QFile file(data.filePath(QStringLiteral("charts/patentedRids.js")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The size is given explicitly because a QByteArray built from the literal alone would
        // stop at the embedded NUL. With the size, the bytes after the NUL reach the file.
        file.write(QByteArray("draw(%1, 'Патент');\0garbage", 28));
        file.close();
        // The variable is set back right after the two reads and before any check. A failing check
        // returns at once, and later cases would then be left with the temporary folder.
        const QByteArray before = qgetenv("VN_DATA_DIR");
        qputenv("VN_DATA_DIR", QFile::encodeName(data.path()));
        DashBoardWindow window;
        const QString text = window.loadScriptTemplate(QStringLiteral("patentedRids"));
        // A name with no file behind it gives an empty template.
        const QString missing = window.loadScriptTemplate(QStringLiteral("nothingLikeThis"));
        qputenv("VN_DATA_DIR", before);
        // Only the text before the NUL comes back.
        QCOMPARE(text, QString::fromUtf8("draw(%1, 'Патент');"));
        QVERIFY(missing.isEmpty());
    }

    // Each dashboard drawn by the chart page: the page draws as many points as the table has
    // values, and the picture shows the series.
    void chartsDrawnAndTabled()
    {
        DashBoardWindow &window = *shared;
        window.show();
        auto *showAll = window.findChild<QToolButton *>(QStringLiteral("showAllButton"));
        // Expands every dashboard: bodies start collapsed, and a chart takes its width only once
        // its view is shown.
        showAll->click();
        for (const QString &name : sixDashBoards) {
            const DashFrame *frame = window.dashFrame(name);
            QVERIFY2(frame, qPrintable(name));
            // Every dashboard has rows on the demo data; an empty table would leave nothing to
            // compare the chart with.
            QVERIFY2(frame->tableWidget->rowCount() > 0, qPrintable(name));
            // A %1 left in the script would mean its template was not filled.
            QVERIFY2(!frame->chartScript.contains(QLatin1String("%1")), qPrintable(name));
            waitForChart(frame);
            // The drawn counts must equal those derived from the same frame's table, so the chart
            // and the table come from the same content.
            QCOMPARE(drawnPoints(frame->chartView), expectedPoints(name, frame->tableWidget));
            // The chart follows the width its view got when the dashboard was expanded.
            QTRY_COMPARE(frame->chartView->page()->mainFrame()
                             ->evaluateJavaScript(QStringLiteral("Highcharts.charts[Highcharts.charts.length - 1].chartWidth"))
                             .toInt(),
                         frame->chartView->width());
            // Taken from the visible widget, so the picture shows the chart at the width just
            // checked.
            const QImage chart = frame->chartView->grab().toImage();
            saveRender(chart, QStringLiteral("dashboards-%1.png").arg(name));
            // More than 200 pixels in the series colours shows that bars, lines or slices were
            // actually painted, not only axes and labels.
            QVERIFY2(seriesPixels(chart) > 200, qPrintable(name));
        }
        // The whole column of dashboards as the user scrolls through it.
        QWidget *contents = window.findChild<QWidget *>(QStringLiteral("mainAreaContents"));
        saveRender(contents->grab().toImage(), QStringLiteral("dashboards-all.png"));
        saveRender(window.grab().toImage(), QStringLiteral("dashboards-window.png"));
        // Clicked again to collapse every body, the state showAllToggle expects at its start.
        showAll->click();
    }

    // The tables on the demo data, where the records give an answer to check by hand.
    void tablesOnDemoData()
    {
        DashBoardWindow &window = *shared;
        const QTableWidget *stages = window.dashFrame(QStringLiteral("startedAndFinishedStages"))->tableWidget;
        // The stages table has the year column, then started and finished counts. On the demo data
        // the first year row is 2021, with two started and none finished.
        QCOMPARE(tableHeaders(stages), (QStringList{QStringLiteral("Год"), QStringLiteral("Начатые"),
                                                    QStringLiteral("Завершенные")}));
        QCOMPARE(tableRows(stages).first(), (QStringList{QStringLiteral("2021 год"), QStringLiteral("2"),
                                                         QStringLiteral("0")}));
        // The chart's categories are built from the same year texts, starting with the first
        // row's.
        QVERIFY(window.dashFrame(QStringLiteral("startedAndFinishedStages"))
                    ->chartScript.contains(QStringLiteral("categories: ['2021 год',")));
        const QTableWidget *types = window.dashFrame(QStringLiteral("contractsByTypeAndWorkType"))->tableWidget;
        QCOMPARE(tableHeaders(types).first(), QStringLiteral("Тип договорного документа"));
        // The contracts table ends with a total column and a total row, both marked with the same
        // total text.
        QCOMPARE(tableHeaders(types).last(), DashBoardConstants::totalCountText);
        QCOMPARE(tableRows(types).last().first(), DashBoardConstants::totalCountText);
        const QTableWidget *patents = window.dashFrame(QStringLiteral("patentedRids"))->tableWidget;
        // The last row of the patents table holds the total text with a share of 100%.
        QCOMPARE(tableRows(patents).last().mid(0, 2),
                 (QStringList{DashBoardConstants::totalCountText, QStringLiteral("100%")}));
    }

    void viewTypes_data()
    {
        QTest::addColumn<QString>("viewType");
        // Each view type comes with whether the chart view and the table must be visible.
        QTest::addColumn<bool>("chartShown");
        QTest::addColumn<bool>("tableShown");
        QTest::newRow("table") << DashBoardConstants::viewTypeTable << false << true;
        QTest::newRow("chart") << DashBoardConstants::viewTypeChart << true << false;
        QTest::newRow("combined") << DashBoardConstants::viewTypeCombined << true << true;
    }
    void viewTypes()
    {
        QFETCH(QString, viewType);
        QFETCH(bool, chartShown);
        QFETCH(bool, tableShown);
        DashBoardWindow &window = *shared;
        const DashFrame *frame = window.dashFrame(QStringLiteral("patentedRids"));
        const DashFrame *other = window.dashFrame(QStringLiteral("startedAndFinishedStages"));
        // Every dashboard starts combined, and each row sets its own box back at the end, so this
        // holds from row to row.
        for (const QString &name : sixDashBoards)
            QCOMPARE(window.dashFrame(name)->viewTypeBox->currentText(), DashBoardConstants::viewTypeCombined);
        // Away from the first choice and back, so that every row changes the box.
        frame->viewTypeBox->setCurrentText(viewType == DashBoardConstants::viewTypeTable
                                               ? DashBoardConstants::viewTypeChart
                                               : DashBoardConstants::viewTypeTable);
        // The spy is made after the first switch, so it counts only the loads started by the
        // switch under test.
        QSignalSpy loads(frame->chartView, &QWebView::loadStarted);
        frame->viewTypeBox->setCurrentText(viewType);
        QCOMPARE(!frame->chartView->isHidden(), chartShown);
        QCOMPARE(!frame->tableWidget->isHidden(), tableShown);
        // A switch that shows the chart starts a page load at once; switching to the table alone
        // starts none.
        QCOMPARE(loads.count() > 0, chartShown);
        // The box acts on its own dashboard only; a neighbour stays combined, with both parts
        // shown.
        QVERIFY(!other->chartView->isHidden() && !other->tableWidget->isHidden());
        if (chartShown) {
            waitForChart(frame);
            QCOMPARE(drawnPoints(frame->chartView), expectedPoints(frame->dashName, frame->tableWidget));
        }
        // Back to combined for the next row and for later cases.
        frame->viewTypeBox->setCurrentText(DashBoardConstants::viewTypeCombined);
    }

    // A refresh while only the table shows makes the script but loads nothing; the chart is
    // drawn once the chart is shown again.
    void refreshWhileTableOnly()
    {
        DashBoardWindow &window = *shared;
        const QString name = QStringLiteral("startedAndFinishedStages");
        // dashFrame gives a const frame. The cast lets the case clear chartScript, so the refresh
        // has to build it again.
        DashFrame *frame = const_cast<DashFrame *>(window.dashFrame(name));
        frame->viewTypeBox->setCurrentText(DashBoardConstants::viewTypeTable);
        frame->chartScript.clear();
        QSignalSpy loads(frame->chartView, &QWebView::loadStarted);
        // With only the table shown, the refresh must make the script and still start no page
        // load.
        window.refreshDashBoard(name);
        QVERIFY(!frame->chartScript.isEmpty());
        // 50 ms give a queued load time to start; none may start.
        QTest::qWait(50);
        QCOMPARE(loads.count(), 0);
        frame->viewTypeBox->setCurrentText(DashBoardConstants::viewTypeChart);
        // The load starts during the switch itself, with no wait in between.
        QVERIFY(loads.count() > 0);
        waitForChart(frame);
        QCOMPARE(drawnPoints(frame->chartView), expectedPoints(name, frame->tableWidget));
        frame->viewTypeBox->setCurrentText(DashBoardConstants::viewTypeCombined);
    }

    void unknownDashBoardChangesNothing()
    {
        DashBoardWindow &window = *shared;
        const QString unknown = QStringLiteral("noSuchDashBoard");
        QSignalSpy loads(window.dashFrame(QStringLiteral("patentedRids"))->chartView, &QWebView::loadStarted);
        // Each call that takes a name is given one that no dashboard has. No onModal is armed, so
        // a filter dialog opened here would hold the case up; none may open.
        window.refreshDashBoard(unknown);
        window.loadChart(unknown);
        window.evaluateScript(unknown);
        window.setupFilter(unknown);
        window.setupAdditionalFilter(unknown);
        QVERIFY(!window.dashFrame(unknown));
        QCOMPARE(loads.count(), 0);
        QVERIFY(!QApplication::activeModalWidget());
    }

    void additionalFilterOnlyOnResults()
    {
        DashBoardWindow &window = *shared;
        for (int i = 0; i < sixDashBoards.size(); ++i) {
            const DashFrame *frame = window.dashFrame(sixDashBoards.at(i));
            // Only the first three dashboards show the additional filter button. No dashboard
            // shows a filter line or filter text until a filter is set.
            QCOMPARE(frame->dashSetupAdditionalFilterButton->isHidden(), i >= 3);
            QCOMPARE(frame->filtersFrame->isHidden(), true);
            QVERIFY(frame->filtersLabel->text().isEmpty());
        }
    }

    // A main filter narrows its own dashboard and names itself in the filter line; the other
    // dashboards keep their numbers; a cancelled dialog changes nothing; a new set-up forgets it.
    void mainFilterNarrowsItsDashBoard()
    {
        DashBoardWindow &window = *shared;
        const QString name = QStringLiteral("startedAndFinishedStages");
        const DashFrame *frame = window.dashFrame(name);
        // Snapshots of this table and of the five others, compared after the filter is set.
        const QList<QStringList> unfiltered = tableRows(frame->tableWidget);
        QMap<QString, QList<QStringList>> others;
        for (const QString &other : sixDashBoards)
            if (other != name)
                others.insert(other, tableRows(window.dashFrame(other)->tableWidget));

        // Armed before the click, as onModal requires. The dialog is cancelled, and the table and
        // the filter line must stay as they were.
        onModal<SelectFilterDialog>([](SelectFilterDialog *dialog) { dialog->reject(); });
        frame->dashSetupFilterButton->click();
        QCOMPARE(tableRows(frame->tableWidget), unfiltered);
        QVERIFY(frame->filtersFrame->isHidden());

        // Stages begun in 2022 or later: three in 2022, one in 2023.
        onModal<SelectFilterDialog>([](SelectFilterDialog *dialog) {
            // Fills one condition row by field name, operation and value text, with the date
            // written as day.month.year.
            dialog->setRow(QStringLiteral("ДатаНачала"), SelectFilterDialog::GreaterOrEqual, QStringLiteral("01.01.2022"));
            dialog->accept();
        });
        frame->dashSetupFilterButton->click();
        const QList<QStringList> filtered = tableRows(frame->tableWidget);
        QCOMPARE(filtered.first(), (QStringList{QStringLiteral("2022 год"), QStringLiteral("3"), QStringLiteral("0")}));
        QCOMPARE(filtered.at(1), (QStringList{QStringLiteral("2023 год"), QStringLiteral("1"), QStringLiteral("1")}));
        // The filtered rows must differ from the snapshot.
        QVERIFY(filtered != unfiltered);
        QVERIFY(!frame->filtersFrame->isHidden());
        // The filter line is rich text headed by a bold title. The additional-filters heading is
        // absent, since only a main filter is set.
        QVERIFY(frame->filtersLabel->text().startsWith(QString::fromUtf8("<b>Фильтры:</b><br>")));
        QVERIFY(!frame->filtersLabel->text().contains(QString::fromUtf8("Дополнительные")));
        // The five other dashboards keep their rows exactly.
        for (auto it = others.cbegin(); it != others.cend(); ++it)
            QCOMPARE(tableRows(window.dashFrame(it.key())->tableWidget), it.value());

        window.setupDashBoards();
        // Compared with the snapshot taken before any filter was set.
        QCOMPARE(tableRows(window.dashFrame(name)->tableWidget), unfiltered);
        QVERIFY(window.dashFrame(name)->filtersFrame->isHidden());
    }

    // «пусто» and «не пусто» of a text in a dashboard's filter count the stages SQL counts over
    // stored NULLs and empty texts, as the table windows list them.
    void emptyTextFilterCountsAsSqlDoes_data()
    {
        QTest::addColumn<int>("operation");
        QTest::addColumn<QString>("condition");
        // "Empty" means NULL or ''; "not empty" rules out both.
        const QString empty = QStringLiteral("(\"ИнформацияПоОтчетуНомер\" IS NULL OR \"ИнформацияПоОтчетуНомер\" = '')");
        QTest::newRow("пусто") << int(SelectFilterDialog::IsEmpty) << empty;
        QTest::newRow("не пусто") << int(SelectFilterDialog::IsNotEmpty)
                                  << "\"ИнформацияПоОтчетуНомер\" IS NOT NULL AND \"ИнформацияПоОтчетуНомер\" <> ''";
    }
    void emptyTextFilterCountsAsSqlDoes()
    {
        QFETCH(int, operation);
        QFETCH(QString, condition);
        // Stage 1 has a report number, stage 2 an empty one, the others none.
        QSqlQuery query(dbUtils->getDb());
        // Stage 2 gets an empty text, so both kinds of empty exist among the rows counted.
        QVERIFY(query.exec(QStringLiteral("UPDATE s_content.\"Этапы\" SET \"ИнформацияПоОтчетуНомер\" = '' WHERE \"Код\" = 2")));
        DashBoardWindow &window = *shared;
        const QString name = QStringLiteral("startedAndFinishedStages");
        // operation is captured by value because the lambda runs later, inside the dialog's loop;
        // there the int is turned back into the enum.
        onModal<SelectFilterDialog>([operation](SelectFilterDialog *dialog) {
            dialog->setRow(QStringLiteral("ИнформацияПоОтчетуНомер"), SelectFilterDialog::Operation(operation), QString());
            dialog->accept();
        });
        window.dashFrame(name)->dashSetupFilterButton->click();
        // Summed over the year rows only, so a total row or any other row is left out.
        int started = 0;
        for (const QStringList &row : tableRows(window.dashFrame(name)->tableWidget))
            if (row.first().endsWith(QStringLiteral(" год")))
                started += row.at(1).toInt();
        // Read before the filter is removed, since removing it changes the line.
        const QString words = window.dashFrame(name)->filtersLabel->text();
        // The filter is removed and the dashboard refreshed before the checks, so a failing check
        // still leaves the shared window unfiltered.
        window.dashFrame(name)->fieldsHelper->removeFilters(false);
        window.refreshDashBoard(name);
        // Only stages with a start date appear in the started column, hence the extra condition.
        QVERIFY2(query.exec(QStringLiteral("SELECT COUNT(*) FROM s_content.\"Этапы\" WHERE \"ДатаНачала\" IS NOT NULL AND ")
                                + condition)
                     && query.next(),
                 qPrintable(query.lastError().text()));
        // A count of 0 would also pass on an empty table.
        QVERIFY(query.value(0).toInt() > 0);
        QCOMPARE(started, query.value(0).toInt());
        // The filter line must end with the words of the chosen operation.
        QVERIFY2(words.endsWith(operation == SelectFilterDialog::IsNotEmpty ? QStringLiteral(" не пусто")
                                                                             : QStringLiteral(" пусто")),
                 qPrintable(words));
    }

    // The additional filter over the right holders: only results of a holder that passes count.
    void additionalFilterNarrowsResults()
    {
        DashBoardWindow &window = *shared;
        const DashFrame *frame = window.dashFrame(QStringLiteral("receivedAndOnBalanceRids"));
        // frame is captured by reference, so once frame is set again below, the lambda reads the
        // new frame.
        auto createdTotal = [&frame] {
            int total = 0;
            for (const QStringList &row : tableRows(frame->tableWidget))
                total += row.value(1).toInt();
            return total;
        };
        const int before = createdTotal();
        // ООО «КБ Орион» holds results 2 and 3 in the demo data.
        onModal<SelectFilterDialog>([](SelectFilterDialog *dialog) {
            dialog->setRow(QStringLiteral("Правообладатель"), SelectFilterDialog::Equal, QStringLiteral("ООО «КБ Орион»"));
            dialog->accept();
        });
        frame->dashSetupAdditionalFilterButton->click();
        QVERIFY(createdTotal() < before);
        QVERIFY(createdTotal() <= 2);
        // The line is headed as an additional filter, not a main one.
        QVERIFY(frame->filtersLabel->text().startsWith(QString::fromUtf8("<b>Дополнительные фильтры:</b><br>")));

        // A holder that does not exist: no result takes part.
        onModal<SelectFilterDialog>([](SelectFilterDialog *dialog) {
            dialog->setRow(QStringLiteral("Правообладатель"), SelectFilterDialog::Equal, QStringLiteral("ООО «Никто»"));
            dialog->accept();
        });
        frame->dashSetupAdditionalFilterButton->click();
        // With no result passing, the table has no rows at all, not even a total row.
        QCOMPARE(frame->tableWidget->rowCount(), 0);

        // A new set-up makes new frames, so frame is fetched again before its total is compared
        // with the unfiltered one.
        window.setupDashBoards();
        frame = window.dashFrame(QStringLiteral("receivedAndOnBalanceRids"));
        QCOMPARE(createdTotal(), before);
    }

    // A right holder of more results than one list of a condition takes: the results dashboards
    // count her results, as the results window lists them, and say nothing of a failure.
    void additionalFilterPastTheListLimit()
    {
        const quint64 first = 100000;
        // One more than a single list of a condition takes, so the holder's results cannot fit
        // into one list.
        const quint64 count = QuerySyntax::maxListItems + 1;
        const HolderOfMany many(first, count, false);
        // The results must be in the database before their dates are set.
        QVERIFY(many.isStored());
        const MetaObject *results = objectHelper->metaObjectByAlias(QStringLiteral("РезультатыНиокр"));
        // Every result with a code of first or above gets a creation date in 2024, so all of them
        // land in one year row.
        QVERIFY(TestSupport::execute(dbUtils->getDb(),
                                     QStringLiteral("UPDATE %1 SET %2 = '2024-03-01' WHERE %3 >= ?")
                                         .arg(StoredNames::qualified(results->schema, results->storedName),
                                              StoredNames::quoted(results->field(QStringLiteral("ДатаСозданияРезультата"))->storedName),
                                              StoredNames::quoted(results->field(QStringLiteral("Код"))->storedName)),
                                     {qulonglong(first)}));
        DashBoardWindow &window = *shared;
        // Set up again so the window counts the new rows.
        window.setupDashBoards();
        const DashFrame *frame = window.dashFrame(QStringLiteral("receivedAndOnBalanceRids"));
        // Cleared so that the error count below covers only this filter.
        bed.recorder->clear();
        onModal<SelectFilterDialog>([](SelectFilterDialog *dialog) {
            dialog->setRow(QStringLiteral("Правообладатель"), SelectFilterDialog::Equal,
                           QStringLiteral("Держатель многих прав"));
            dialog->accept();
        });
        frame->dashSetupAdditionalFilterButton->click();
        // Exactly one row is expected: the year, with all of the holder's results created and none
        // registered.
        QCOMPARE(tableRows(frame->tableWidget),
                 (QList<QStringList>{{QStringLiteral("2024 год"), QString::number(count), QStringLiteral("0")}}));
        QCOMPARE(bed.recorder->count(MessageSink::Error), 0);
        // Set up again, leaving the window without the filter.
        window.setupDashBoards();
    }

    // A link field of the filter takes the text the user sees of the linked record: the type's
    // name narrows the contracts to that type, for the administrator and for a user of one
    // organisation alike, and the dialog shows the name back.
    void linkFilterTakesTheShownText_data()
    {
        QTest::addColumn<QString>("login");
        QTest::newRow("administrator") << "demo";
        QTest::newRow("user of one organisation") << "kuznetsova";
    }
    void linkFilterTakesTheShownText()
    {
        QFETCH(QString, login);
        const QString type = QStringLiteral("Договор с исполнителем");
        const DBUtils::UserInfo before = dbUtils->currentUser();
        // The guard reconnects the first user and sets the window up again whenever the case ends,
        // failed checks included.
        const auto restore = qScopeGuard([&] {
            dbUtils->connectUser(before);
            shared->setupDashBoards();
        });
        DBUtils::UserInfo user;
        user.userName = login;
        QVERIFY(dbUtils->connectUser(user));
        int expected = 0;
        // The contracts record set is loaded under the connected user, the same access the window
        // counts with.
        HeldUnit contracts(HeldUnit::ofTable(QStringLiteral("ДоговорныеДокументы"), MetabaseConstants::dictTable,
                                             MetabaseConstants::dictTables));
        QVERIFY(contracts.load());
        // The type is compared with the field's second value, the text of the linked record.
        for (int row = 0; row < contracts.count(); ++row)
            if (contracts->getObjectDataField(QStringLiteral("ТипДоговорногоДокумента"), row).secondValue.toString() == type)
                ++expected;
        if (login == QLatin1String("demo"))
            QVERIFY(expected > 0 && expected < contracts.count());

        // Set up again so the window counts as the connected user.
        shared->setupDashBoards();
        const DashFrame *frame = shared->dashFrame(QStringLiteral("contractsByTypeAndWorkType"));
        QImage dialogPicture;
        onModal<SelectFilterDialog>([type, &dialogPicture](SelectFilterDialog *dialog) {
            dialog->setRow(QStringLiteral("ТипДоговорногоДокумента"), SelectFilterDialog::Equal, type);
            // Grabbed before accept, while the dialog is still on screen.
            dialogPicture = dialog->grab().toImage();
            dialog->accept();
        });
        frame->dashSetupFilterButton->click();
        // No refusal came up: the dialog took the name.
        QVERIFY(!QApplication::activeModalWidget());
        const QList<QStringList> rows = tableRows(frame->tableWidget);
        QStringList types;
        for (const QStringList &row : rows)
            types << row.first();
        // With no contract of the type, only the total row is left.
        const QStringList wanted = expected ? QStringList{type, DashBoardConstants::totalCountText}
                                            : QStringList{DashBoardConstants::totalCountText};
        QCOMPARE(types, wanted);
        // The total row's last cell must equal the count the record set gave.
        QCOMPARE(rows.last().last(), QString::number(expected));
        QVERIFY2(frame->filtersLabel->text().contains(QStringLiteral("Тип договорного документа равно «%1»").arg(type)),
                 qPrintable(frame->filtersLabel->text()));

        QString shownBack;
        onModal<SelectFilterDialog>([&shownBack](SelectFilterDialog *dialog) {
            // The value field is named after the field with a value_ prefix. Reopening the dialog
            // must show the type's name in it.
            shownBack = dialog->findChild<QLineEdit *>(QStringLiteral("value_ТипДоговорногоДокумента"))->text();
            dialog->reject();
        });
        frame->dashSetupFilterButton->click();
        QCOMPARE(shownBack, type);
        // Only the administrator row shows the window and saves pictures.
        if (login == QLatin1String("demo")) {
            saveRender(dialogPicture, QStringLiteral("dashboards-filter-by-type-dialog.png"));
            shared->show();
            // Expanded so that the chart gets a width before it is drawn and grabbed.
            guiHelper->setFrameChildVisible(frame->headerFrame, true);
            waitForChart(frame);
            QTRY_COMPARE(frame->chartView->page()->mainFrame()
                             ->evaluateJavaScript(QStringLiteral("Highcharts.charts[Highcharts.charts.length - 1].chartWidth"))
                             .toInt(),
                         frame->chartView->width());
            saveRender(frame->bodyFrame->grab().toImage(), QStringLiteral("dashboards-filtered-by-type.png"));
            // Collapsed again for the cases after this one.
            guiHelper->setFrameChildVisible(frame->headerFrame, false);
        }
    }

    void settingsDialogShowsAndHides()
    {
        DashBoardWindow &window = *shared;
        window.show();
        auto *settings = window.findChild<QToolButton *>(QStringLiteral("settingsToolButton"));
        const QString hidden = QStringLiteral("patentedRids");
        QStringList listed;

        // Rows in key order, all checked; cancelling after a toggle changes nothing.
        onModal<DashBoardSettingsDialog>([&listed](DashBoardSettingsDialog *dialog) {
            auto *tree = dialog->findChild<QTreeWidget *>(QStringLiteral("dashBoardsTreeWidget"));
            for (int i = 0; i < tree->topLevelItemCount(); ++i) {
                QTreeWidgetItem *item = tree->topLevelItem(i);
                listed << item->data(0, Qt::UserRole).toString() + QLatin1Char('|') + item->text(0)
                              + (item->checkState(1) == Qt::Checked ? QStringLiteral("|on") : QStringLiteral("|off"));
                item->setCheckState(1, Qt::Unchecked);
            }
            dialog->reject();
        });
        settings->click();
        // The expected list is the keys sorted, each with its caption and "on", for example
        // "patentedRids|" followed by its caption and "|on".
        QStringList sorted = sixDashBoards;
        std::sort(sorted.begin(), sorted.end());
        QStringList wanted;
        for (const QString &name : sorted)
            wanted << name + QLatin1Char('|') + DashBoardWindow::dashBoardCaption(name) + QStringLiteral("|on");
        QCOMPARE(listed, wanted);
        // After the cancel every caption row still shows.
        for (const QString &name : sixDashBoards)
            QVERIFY(window.dashFrame(name)->headerFrame->isVisible());

        // Unchecked and accepted: caption row and body hidden.
        const DashFrame *frame = window.dashFrame(hidden);
        // Expanded first so the case can see that hiding takes the body too.
        guiHelper->setFrameChildVisible(frame->headerFrame, true);
        QVERIFY(frame->bodyFrame->isVisible());
        // Arms a dialog that sets the hidden dashboard's row and accepts it; it must be called
        // before each click.
        auto setRow = [hidden](bool shown) {
            onModal<DashBoardSettingsDialog>([hidden, shown](DashBoardSettingsDialog *dialog) {
                auto *tree = dialog->findChild<QTreeWidget *>(QStringLiteral("dashBoardsTreeWidget"));
                for (int i = 0; i < tree->topLevelItemCount(); ++i)
                    if (tree->topLevelItem(i)->data(0, Qt::UserRole).toString() == hidden)
                        tree->topLevelItem(i)->setCheckState(1, shown ? Qt::Checked : Qt::Unchecked);
                dialog->accept();
            });
        };
        setRow(false);
        settings->click();
        QVERIFY(frame->headerFrame->isHidden());
        QVERIFY(frame->bodyFrame->isHidden());
        // The other dashboards are untouched.
        QVERIFY(window.dashFrame(QStringLiteral("patentedRidsFromTotal"))->headerFrame->isVisible());

        // Checked again: the caption row comes back, the body stays collapsed.
        setRow(true);
        settings->click();
        QVERIFY(frame->headerFrame->isVisible());
        QVERIFY(frame->bodyFrame->isHidden());

        // A new set-up shows every dashboard again.
        setRow(false);
        settings->click();
        window.setupDashBoards();
        QVERIFY(window.dashFrame(hidden)->headerFrame->isVisible());
    }

    // A stored name that looks like script or like a place marker reaches the chart as the
    // name it is: the chart draws, and its series carries the name unchanged.
    void storedNamesReachTheChartIntact()
    {
        DashBoardWindow &window = *shared;
        // This unit is taken only for its data purpose and is deleted right after.
        ObjectDataUnit *types = objectDataHelper->getContentDataUnit(PluginTestBed::table(QStringLiteral("ТипыДоговорныхДокументов")),
                                                                     ObjectInfo(), ObjectInfo());
        QVERIFY(types);
        const QString purpose = types->getDataPurpose();
        objectDataHelper->deleteObjectDataUnit(types);
        // The name holds a quote, a backslash, the markers %2 and %3, a line break and a closing
        // script tag. Put in raw or filled as markers, any of these would change the chart script.
        const QString name = QString::fromUtf8("Контракт 'К-%2' \\ %3\n</script>");
        QVERIFY(objectDataHelper->updateObject(purpose, 2, {FieldInfo(QStringLiteral("Наименование"), name, QString(),
                                                                      QString())}).isSuccess());
        const QString dashName = QStringLiteral("contractsByTypeAndWorkType");
        window.refreshDashBoard(dashName);
        const DashFrame *frame = window.dashFrame(dashName);
        // The row is read before the old name goes back and is checked only after, so a failing
        // check does not leave the unusual name stored.
        const bool listed = tableRows(frame->tableWidget).contains(
            QStringList{name, QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("1")});
        QVERIFY(objectDataHelper->updateObject(purpose, 2, {FieldInfo(QStringLiteral("Наименование"),
                                                                      QStringLiteral("Контракт"), QString(), QString())})
                    .isSuccess());
        QVERIFY(listed);
        waitForChart(frame);
        QCOMPARE(drawnPoints(frame->chartView), expectedPoints(dashName, frame->tableWidget));
        // Joins the series names of the last chart with "|". The stored name contains no "|", so
        // the split gives it back whole.
        const QString names = frame->chartView->page()->mainFrame()
                                  ->evaluateJavaScript(QStringLiteral(
                                      "var c = Highcharts.charts[Highcharts.charts.length - 1], n = [];"
                                      "for (var i = 0; i < c.series.length; ++i) n.push(c.series[i].name); n.join('|')"))
                                  .toString();
        QVERIFY2(names.split(QLatin1Char('|')).contains(name), qPrintable(names));
        // Refreshed again under the restored name.
        window.refreshDashBoard(dashName);
    }

    void selectAllToggle()
    {
        DashBoardSettingsDialog dialog;
        for (const QString &name : sixDashBoards)
            dialog.addDashBoard(name, DashBoardWindow::dashBoardCaption(name), name != sixDashBoards.first());
        auto *button = dialog.findChild<QToolButton *>(QStringLiteral("selectAllButton"));
        auto *tree = dialog.findChild<QTreeWidget *>(QStringLiteral("dashBoardsTreeWidget"));
        QVERIFY(!dialog.isDashBoardShown(sixDashBoards.first()));
        // An unchecked row and an unknown name both read as not shown.
        QVERIFY(!dialog.isDashBoardShown(QStringLiteral("noSuchDashBoard")));
        // With one row unchecked, the click checks every row and the button turns to clearing.
        button->click();
        QCOMPARE(button->text(), QStringLiteral("Снять выбор всего"));
        for (const QString &name : sixDashBoards)
            QVERIFY(dialog.isDashBoardShown(name));
        // A row unchecked by hand does not change what the next click does.
        tree->topLevelItem(2)->setCheckState(1, Qt::Unchecked);
        button->click();
        QCOMPARE(button->text(), QStringLiteral("Выбрать всё"));
        for (const QString &name : sixDashBoards)
            QVERIFY(!dialog.isDashBoardShown(name));
        // One row is checked by hand, but the button still offers to select all, so the click
        // checks every row.
        tree->topLevelItem(0)->setCheckState(1, Qt::Checked);
        button->click();
        for (const QString &name : sixDashBoards)
            QVERIFY(dialog.isDashBoardShown(name));
        saveRender(dialog.grab().toImage(), QStringLiteral("dashboards-settings.png"));
    }

    void showAllToggle()
    {
        DashBoardWindow &window = *shared;
        window.show();
        auto *button = window.findChild<QToolButton *>(QStringLiteral("showAllButton"));
        // The bodies start collapsed, as chartsDrawnAndTabled left them.
        QCOMPARE(button->text(), QStringLiteral("Развернуть всё"));
        for (const QString &name : sixDashBoards)
            QVERIFY(window.dashFrame(name)->bodyFrame->isHidden());
        button->click();
        QCOMPARE(button->text(), QStringLiteral("Свернуть всё"));
        for (const QString &name : sixDashBoards)
            QVERIFY(window.dashFrame(name)->bodyFrame->isVisible());
        button->click();
        QCOMPARE(button->text(), QStringLiteral("Развернуть всё"));
        for (const QString &name : sixDashBoards)
            QVERIFY(window.dashFrame(name)->bodyFrame->isHidden());
    }

    // The procedure through the framework: one window titled "Статистика" with the six
    // dashboards in their order; a second run of the same logic rebuilds them in the same
    // window; another operation opens nothing.
    // The numbers of the six dashboards on the demo data against bare SQL counts of the same
    // rows: the sum of a column over the year rows, or the last row's cell.
    void numbersMatchSqlCounts_data()
    {
        QTest::addColumn<QString>("dashName");
        QTest::addColumn<int>("column");
        QTest::addColumn<bool>("lastRow");
        QTest::addColumn<QString>("sql");
        // The column index is the table's own, with the year text in column 0; -1 stands for the
        // last column.
        const QString results = QStringLiteral("SELECT COUNT(*) FROM s_content.\"РезультатыНиокр\" WHERE ");
        // A patent counts only with a patent document, a non-blank number and a registration date.
        const QString patents = results + QStringLiteral(
            "\"ПравоустанавливающийДокумент\" = 'Патент' AND TRIM(COALESCE(\"НомерОхранногоДокумента\", '')) <> ''"
            " AND \"ДатаРегистрации\" IS NOT NULL");
        const QString contracts = QStringLiteral("SELECT COUNT(*) FROM s_content.\"ДоговорныеДокументы\"");
        const QString stages = QStringLiteral("SELECT COUNT(*) FROM s_content.\"Этапы\" WHERE ");
        QTest::newRow("results created") << "receivedAndOnBalanceRids" << 1 << false
                                         << results + "\"ДатаСозданияРезультата\" IS NOT NULL";
        QTest::newRow("results registered") << "receivedAndOnBalanceRids" << 2 << false
                                            << results + "\"ДатаРегистрации\" IS NOT NULL";
        QTest::newRow("patents per year") << "patentedRids" << 2 << false << patents;
        QTest::newRow("patents in total") << "patentedRids" << 2 << true << patents;
        QTest::newRow("patents of created") << "patentedRidsFromTotal" << 2 << false << patents;
        QTest::newRow("created of patents' years") << "patentedRidsFromTotal" << 3 << false
                                                   << results + "\"ДатаСозданияРезультата\" IS NOT NULL";
        QTest::newRow("contracts by type in total") << "contractsByTypeAndWorkType" << -1 << true << contracts;
        QTest::newRow("contracts concluded") << "startedAndFinishedContracts" << 1 << false
                                             << contracts + " WHERE \"ДатаЗаключенияКонтракта\" IS NOT NULL";
        QTest::newRow("contracts started") << "startedAndFinishedContracts" << 2 << false
                                           << contracts + " WHERE \"ДатаНачалаВыполненияРабот\" IS NOT NULL";
        QTest::newRow("contracts finished") << "startedAndFinishedContracts" << 3 << false
                                            << contracts + " WHERE \"ДатаОкончанияВыполненияРабот\" IS NOT NULL";
        // The last row of the contracts dashboard holds the contracts started minus those
        // finished.
        QTest::newRow("contracts in work at the end") << "startedAndFinishedContracts" << 4 << true
            << "SELECT (" + contracts + " WHERE \"ДатаНачалаВыполненияРабот\" IS NOT NULL) - (" + contracts
                   + " WHERE \"ДатаОкончанияВыполненияРабот\" IS NOT NULL)";
        QTest::newRow("stages started") << "startedAndFinishedStages" << 1 << false << stages + "\"ДатаНачала\" IS NOT NULL";
        QTest::newRow("stages finished") << "startedAndFinishedStages" << 2 << false
                                         << stages + "\"ДатаОкончания\" IS NOT NULL";
    }
    void numbersMatchSqlCounts()
    {
        QFETCH(QString, dashName);
        QFETCH(int, column);
        QFETCH(bool, lastRow);
        QFETCH(QString, sql);
        const QTableWidget *table = shared->dashFrame(dashName)->tableWidget;
        const QList<QStringList> rows = tableRows(table);
        QVERIFY(!rows.isEmpty());
        // For example, -1 on a five-column table picks column 4.
        const int c = column < 0 ? table->columnCount() - 1 : column;
        int shown = 0;
        if (lastRow) {
            shown = rows.last().at(c).toInt();
        } else {
            // Only year rows are summed, so a total row or any other row is not added in.
            for (const QStringList &row : rows)
                if (row.first().endsWith(QStringLiteral(" год")))
                    shown += row.at(c).toInt();
        }
        QSqlQuery query(dbUtils->getDb());
        QVERIFY2(query.exec(sql) && query.next(), qPrintable(query.lastError().text()));
        // A count of nothing would match an empty table too.
        QVERIFY(lastRow || query.value(0).toInt() > 0);
        QCOMPARE(shown, query.value(0).toInt());
    }

    // The contracts by type count the rows the user may see, as the contracts' record set loads
    // them: contracts through the access registers, and a type whose record the user may not
    // see counts as not defined.
    void countsFollowTheUsersAccess_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<bool>("allContracts");
        QTest::addColumn<bool>("typeShown");
        // Each login comes with whether it sees every contract and whether the first type's name
        // shows.
        QTest::newRow("administrator") << "demo" << true << true;
        QTest::newRow("every contract, the type not given") << "ivanov" << true << false;
        QTest::newRow("some contracts, the type given") << "petrova" << false << true;
        QTest::newRow("one contract of another type") << "kuznetsova" << false << false;
    }
    void countsFollowTheUsersAccess()
    {
        QFETCH(QString, login);
        QFETCH(bool, allContracts);
        QFETCH(bool, typeShown);
        const QString typeAlias = QStringLiteral("ТипыДоговорныхДокументов");
        // The first type's name, the type given to one organisation below.
        const QString hiddenType = PluginTestBed::field(typeAlias, 1, QStringLiteral("Наименование")).toString();
        QVERIFY(!hiddenType.isEmpty());
        // The first type's record is given to the third organisation only.
        ObjectDataUnit *accessRows = objectDataHelper->getContentDataUnit(
            objectHelper->getObjectByAlias(QStringLiteral("ДоступОрганизацийКЗаписям"),
                                           ObjectInfo(MetabaseConstants::registerTable, 0),
                                           ObjectInfo(MetabaseConstants::registerTables, 0)),
            ObjectInfo(), ObjectInfo(QStringLiteral("DASHBOARDSTEST"), 0));
        QVERIFY(accessRows);
        QList<FieldInfo> fields = accessRows->getObjectFields();
        // The access row gives the record to organisation 3 only.
        ObjectDataHelper::setObjectFieldValue(fields, QStringLiteral("Организация"), 3);
        ObjectDataHelper::setObjectFieldValue(
            fields, QStringLiteral("ИмяОбъекта"),
            objectDataHelper->getAccessPolicy()->objectName(*objectHelper->metaObjectByAlias(typeAlias)));
        ObjectDataHelper::setObjectFieldValue(fields, QStringLiteral("UuidОбъекта"),
                                              PluginTestBed::field(typeAlias, 1, QStringLiteral("УУИД")));
        quint64 accessRow = 0;
        // The row is inserted under the current connection, before the user changes.
        QVERIFY(objectDataHelper->insertObject(accessRows->getDataPurpose(), accessRow, fields).isSuccess());
        const DBUtils::UserInfo before = dbUtils->currentUser();
        // Runs when the case ends, failures included: the first user comes back, then the access
        // row and the unit are removed.
        const auto restore = qScopeGuard([&] {
            dbUtils->connectUser(before);
            objectDataHelper->deleteObject(accessRows->getDataPurpose(), accessRow);
            objectDataHelper->deleteObjectDataUnit(accessRows);
        });
        DBUtils::UserInfo user;
        user.userName = login;
        QVERIFY(dbUtils->connectUser(user));

        QMap<QString, int> expected;
        HeldUnit contracts(HeldUnit::ofTable(QStringLiteral("ДоговорныеДокументы"), MetabaseConstants::dictTable,
                                             MetabaseConstants::dictTables));
        QVERIFY(contracts.load());
        for (int row = 0; row < contracts.count(); ++row) {
            const QString type =
                contracts->getObjectDataField(QStringLiteral("ТипДоговорногоДокумента"), row).secondValue.toString();
            // A type the user may not see reads as empty and is counted as not defined.
            ++expected[type.isEmpty() ? DashBoardConstants::notDefinedText : type];
        }
        QSqlQuery all(dbUtils->getDb());
        QVERIFY(all.exec(QStringLiteral("SELECT COUNT(*) FROM s_content.\"ДоговорныеДокументы\"")) && all.next());
        // The user's record set holds every contract exactly when the row says it should.
        QCOMPARE(contracts.count() == all.value(0).toInt(), allContracts);

        // The content is built straight from the frame, without drawing anything, under the
        // connected user.
        const DashBoardContent content = buildDashBoardContent(*shared->dashFrame(QStringLiteral("contractsByTypeAndWorkType")));
        QMap<QString, int> counted;
        int total = -1;
        // The total row gives the total; each other row's last cell is the count of its type.
        for (const QStringList &row : content.rows) {
            if (row.first() == DashBoardConstants::totalCountText)
                total = row.last().toInt();
            else
                counted.insert(row.first(), row.last().toInt());
        }
        QCOMPARE(counted, expected);
        // The total must equal the number of contracts the user may see.
        QCOMPARE(total, contracts.count());
        QCOMPARE(counted.contains(hiddenType), typeShown);
    }

    // A count whose read the server ends in its middle counts nothing: the dashboard says so in
    // the user's language and keeps what it showed.
    void readCutShortByALostSessionCountsNothing()
    {
        if (!TestSupport::isPostgresRun())
            QSKIP("PostgreSQL only");
        const QString name = QStringLiteral("startedAndFinishedStages");
        const DashFrame *frame = shared->dashFrame(name);
        // Refreshed first so the snapshot is current.
        shared->refreshDashBoard(name);
        const QList<QStringList> before = tableRows(frame->tableWidget);
        QVERIFY(!before.isEmpty());
        const QString stages = QStringLiteral("s_content.\"Этапы\"");
        QSqlQuery q(dbUtils->getDb());
        QVERIFY2(q.exec(QStringLiteral("SELECT 1 FROM %1 LIMIT 1").arg(stages)), qPrintable(q.lastError().text()));
        // Enough rows that those before the held one reach the reader.
        QVERIFY2(q.exec(QStringLiteral("INSERT INTO %1 (\"Номер\") SELECT 'Этап ' || g FROM generate_series(1, 4000) g "
                                       "RETURNING \"Код\"")
                            .arg(stages)),
                 qPrintable(q.lastError().text()));
        // The codes of the added rows, in the order the insert returned them.
        QList<qint64> added;
        while (q.next())
            added << q.value(0).toLongLong();
        // When the case ends, the guard releases the hold and deletes the added rows.
        const auto clean = qScopeGuard([&] {
            TestSupport::releaseRowHold(dbUtils->getDb(), stages);
            QSqlQuery remove(dbUtils->getDb());
            remove.exec(QStringLiteral("DELETE FROM %1 WHERE \"Номер\" LIKE 'Этап %'").arg(stages));
        });
        QString error;
        // The read is held at the 3001st added row.
        QVERIFY2(TestSupport::holdReadAtRow(dbUtils->getDb(), stages, QStringLiteral("\"Код\""), added.at(3000), &error),
                 qPrintable(error));
        bed.recorder->clear();
        // Ends the server session of the current connection while the refresh is held.
        TestSupport::SessionEnder ender(TestSupport::backendPid(dbUtils->getDb()));
        shared->refreshDashBoard(name);
        QVERIFY(ender.wait());
        // Exactly one message is expected, and its hint asks the user to repeat the action.
        QCOMPARE(bed.recorder->count(), 1);
        QCOMPARE(bed.recorder->last().hint, QStringLiteral("Соединение с базой данных было потеряно и восстановлено: "
                                                           "действие не выполнено, повторите его."));
        // The table must keep what it showed before the failed refresh.
        QCOMPARE(tableRows(frame->tableWidget), before);
    }

    // A refresh cancelled in the wait dialog leaves the dashboard as it was shown.
    void cancelledRefreshKeepsTheTable()
    {
        const QString name = QStringLiteral("startedAndFinishedStages");
        const DashFrame *frame = shared->dashFrame(name);
        const QList<QStringList> before = tableRows(frame->tableWidget);
        QVERIFY(!before.isEmpty());
        // Marks a cell so that any refill of the table would show.
        frame->tableWidget->item(0, 1)->setText(QStringLiteral("shown"));
        WaitDialog::createDialog(nullptr, QString());
        WaitDialog::setCancellable(true);
        // The wait is cancelled before the refresh starts, so the refresh finds it cancelled at
        // once and gives up.
        WaitDialog::cancel();
        shared->refreshDashBoard(name);
        WaitDialog::setCancellable(false);
        WaitDialog::hideDialog();
        QCOMPARE(frame->tableWidget->item(0, 1)->text(), QStringLiteral("shown"));
        // With the dialog hidden and no longer cancellable, a refresh fills the table again and
        // overwrites the mark.
        shared->refreshDashBoard(name);
        QCOMPARE(tableRows(frame->tableWidget), before);
    }

    // A cell that a spreadsheet would run as a formula goes out as text, with an apostrophe
    // before it inside the quotes; numbers, negative ones too, stay numbers.
    void csvExportKeepsFormulasAsText()
    {
        const QString name = QStringLiteral("contractsByTypeAndWorkType");
        DashBoardWindow &window = *shared;
        window.show();
        const DashFrame *frame = window.dashFrame(name);
        QTableWidget *table = frame->tableWidget;
        QVERIFY(table->rowCount() > 0 && table->columnCount() > 2);
        // The first three cells get a formula, a negative number and a text starting with @.
        const QString formula = QStringLiteral("=HYPERLINK(\"http://example.org\";\"Открыть\")");
        table->item(0, 0)->setText(formula);
        table->item(0, 1)->setText(QStringLiteral("-7"));
        table->item(0, 2)->setText(QStringLiteral("@SUM(1;2)"));

        QTemporaryDir files;
        QVERIFY(files.isValid());
        // The proposed file lands in the temporary folder, next to the earlier file name.
        systemUtils->setLastFileName(files.filePath(QStringLiteral("earlier.txt")));
        // Accepts the proposed name as it is.
        onModal<QFileDialog>([](QFileDialog *dialog) { static_cast<QDialog *>(dialog)->accept(); });
        frame->dashFrameSaveButtonCSV->click();
        const QStringList saved = QDir(files.path()).entryList({QStringLiteral("*.csv")});
        QCOMPARE(saved.size(), 1);
        QFile file(files.filePath(saved.first()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QTextCodec::codecForName("Windows-1251")->toUnicode(file.readAll());
        // The third line is the first data row, after the caption and the header line.
        const QString line = text.split(QLatin1Char('\n')).value(2);
        // Each data line starts with an empty field. The formula and the @ text are quoted, with a
        // leading apostrophe and doubled inner quotes, while -7 stays a bare number.
        QVERIFY2(line.startsWith(QStringLiteral(";\"'=HYPERLINK(\"\"http://example.org\"\";\"\"Открыть\"\")\";-7;\"'@SUM(1;2)\"")),
                 qPrintable(line));
        // Refreshed to undo the edited cells.
        window.refreshDashBoard(name);
    }

    // Each export run from its button with the proposed file accepted, read back by an outside
    // reader, gives the window's texts: a Cyrillic header, a cell with ";", quotes and a line
    // break, and a cell with markup among them.
    void exportsCarryTheWindowsValues_data()
    {
        QTest::addColumn<QString>("extension");
        QTest::newRow("csv") << QStringLiteral("csv");
        QTest::newRow("html") << QStringLiteral("html");
        QTest::newRow("xlsx") << QStringLiteral("xlsx");
    }
    void exportsCarryTheWindowsValues()
    {
        QFETCH(QString, extension);
        // The xlsx row reads the file through openpyxl, and without openpyxl the row fails instead
        // of being skipped.
        if (extension == QLatin1String("xlsx")
            && QProcess::execute(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import openpyxl")}) != 0)
            QFAIL("openpyxl is missing: the setup installs it");
        const QString name = QStringLiteral("contractsByTypeAndWorkType");
        DashBoardWindow &window = *shared;
        window.show();
        const DashFrame *frame = window.dashFrame(name);
        QTableWidget *table = frame->tableWidget;
        QVERIFY(table->rowCount() > 0 && table->columnCount() > 1);
        // One cell holds a delimiter, quotes, a line break, markup and a marker, each of which
        // could change the export if written raw.
        const QString tricky = QStringLiteral("Работа; \"особая\"\nвторая строка <b>жирно</b> %2");
        table->item(0, 1)->setText(tricky);
        const QList<QStringList> rows = tableRows(table);
        const QStringList headers = tableHeaders(table);

        QTemporaryDir files;
        QVERIFY(files.isValid());
        systemUtils->setLastFileName(files.filePath(QStringLiteral("earlier.txt")));
        onModal<QFileDialog>([](QFileDialog *dialog) { static_cast<QDialog *>(dialog)->accept(); });
        QToolButton *button = extension == QLatin1String("csv") ? frame->dashFrameSaveButtonCSV
                            : extension == QLatin1String("html") ? frame->dashFrameSaveButtonHTML
                                                                  : frame->dashFrameSaveButtonExcel;
        QVERIFY(button->isEnabled());
        button->click();
        // The export has ended by the time the click returns.
        QVERIFY(!window.isExportRunning());
        const QStringList saved = QDir(files.path()).entryList({QStringLiteral("*.") + extension});
        QCOMPARE(saved.size(), 1);
        // The name is "dashboard_", then five groups of digits, then the extension.
        QVERIFY2(QRegularExpression(QStringLiteral("^dashboard_\\d\\d_\\d\\d_\\d{4}_\\d\\d_\\d\\d\\.") + extension + "$")
                     .match(saved.first()).hasMatch(),
                 qPrintable(saved.first()));
        const QString path = files.filePath(saved.first());

        QString caption;
        QStringList readHeaders;
        QList<QStringList> readRows;
        if (extension == QLatin1String("html")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QWebView view;
            view.setHtml(QString::fromUtf8(file.readAll()));
            QWebFrame *page = view.page()->mainFrame();
            caption = page->evaluateJavaScript(QStringLiteral("document.querySelector('h1').textContent")).toString();
            readHeaders = page->evaluateJavaScript(QStringLiteral(
                "Array.prototype.map.call(document.querySelectorAll('th'), function(e) { return e.textContent; })"))
                              .toStringList();
            // Only rows with td cells are kept, so header rows are left out.
            const QVariantList trs = page->evaluateJavaScript(QStringLiteral(
                "Array.prototype.filter.call(document.querySelectorAll('tr'), function(r) { return r.querySelector('td'); })"
                " .map(function(r) {"
                " return Array.prototype.map.call(r.querySelectorAll('td'), function(e) { return e.textContent; }); })"))
                                         .toList();
            for (const QVariant &tr : trs)
                readRows << tr.toStringList();
            // Markup in a text stays text.
            QCOMPARE(page->evaluateJavaScript(QStringLiteral("document.querySelectorAll('td b').length")).toInt(), 0);
            view.resize(1000, 700);
            saveRender(view.grab().toImage(), QStringLiteral("dashboards-export-html.png"));
        } else {
            // The CSV is read as Windows-1251 with ";" as the delimiter. In the xlsx reading,
            // every row after the caption gets an empty first cell, to line up with the CSV's
            // leading empty field.
            const QString script = extension == QLatin1String("csv")
                ? QStringLiteral("import csv, json, sys\n"
                                 "with open(sys.argv[1], encoding='cp1251', newline='') as f:\n"
                                 "    rows = list(csv.reader(f, delimiter=';'))\n"
                                 "sys.stdout.buffer.write(json.dumps(rows).encode())\n")
                : QStringLiteral("import json, sys, openpyxl\n"
                                 "ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]\n"
                                 "rows = [[('' if c is None else str(c)) for c in r] for r in ws.iter_rows(values_only=True)]\n"
                                 "rows[1:] = [[''] + r for r in rows[1:]]\n"
                                 "sys.stdout.buffer.write(json.dumps(rows).encode())\n");
            QProcess python;
            python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, path});
            QVERIFY(python.waitForFinished(30000));
            QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());
            const QVariantList lines = QJsonDocument::fromJson(python.readAllStandardOutput()).array().toVariantList();
            // The file holds a caption line, a header line and one line per table row.
            QCOMPARE(lines.size(), rows.size() + 2);
            caption = lines.first().toStringList().first();
            // mid(1, …) drops the leading empty field and anything past the table's columns.
            readHeaders = lines.at(1).toStringList().mid(1, headers.size());
            for (int i = 2; i < lines.size(); ++i)
                readRows << lines.at(i).toStringList().mid(1, headers.size());
        }
        // The CSV caption has its whitespace collapsed; the other formats keep the caption as it
        // is.
        QCOMPARE(caption, extension == QLatin1String("csv") ? frame->caption.simplified() : frame->caption);
        QCOMPARE(readHeaders, headers);
        QCOMPARE(readRows, rows);
        // Refreshed to undo the edited cell.
        window.refreshDashBoard(name);
    }

    // A cancelled spreadsheet export leaves no workbook and no hidden application behind; a
    // second export asked for while the first waits for its file is refused.
    void cancelledAndOverlappingExports()
    {
        const QString name = QStringLiteral("startedAndFinishedStages");
        DashBoardWindow &window = *shared;
        QTemporaryDir files;
        QVERIFY(files.isValid());
        systemUtils->setLastFileName(files.filePath(QStringLiteral("earlier.txt")));
        // Counts the automation objects before the export; a cancelled export must leave the same
        // number.
        const int automationObjects = window.findChildren<QAxObject *>().size();
        bool running = false;
        int nested = 0;
        // Runs inside the spreadsheet export's file dialog, while that export waits for a file.
        onModal<QFileDialog>([&](QFileDialog *dialog) {
            running = window.isExportRunning();
            // Any dialog the second export opened would be counted and closed.
            QTimer watch;
            // watch fires only while an event loop runs, which here means only if the CSV export
            // opened a dialog and waited in it.
            watch.setInterval(10);
            connect(&watch, &QTimer::timeout, [&nested, dialog] {
                auto *other = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
                if (other && other != dialog) {
                    ++nested;
                    other->reject();
                }
            });
            watch.start();
            // The CSV export is asked for while the first export waits; it must return without
            // opening a dialog.
            window.saveDashBoardToCSV(name);
            // Rejecting the first export's dialog cancels that export.
            dialog->reject();
        });
        // The spreadsheet export starts here and blocks in its file dialog, where the lambda above
        // runs.
        window.saveDashBoardToExcel(name);
        QVERIFY(running);
        QCOMPARE(nested, 0);
        QVERIFY(!window.isExportRunning());
        QVERIFY(QDir(files.path()).entryList(QDir::Files).isEmpty());
        QCOMPARE(window.findChildren<QAxObject *>().size(), automationObjects);
    }

    void procedureOpensOneWindow()
    {
        // The creator is looked up by kind and name, and the procedure's record by its alias.
        BaseBusinessLogicCreator *creator =
            bed.loader->businessLogicCreator(MetabaseConstants::procedure, QStringLiteral("DashBoards"));
        QVERIFY(creator);
        const ObjectInfo procedure = objectHelper->getObjectByAlias(
            QStringLiteral("DashBoards"), ObjectInfo(MetabaseConstants::procedure, 0),
            ObjectInfo(MetabaseConstants::procedures, 0));
        QVERIFY(procedure.id != 0);
        BaseBusinessLogic *logic = creator->create(procedure, ObjectInfo(MetabaseConstants::procedures, 0));
        QVERIFY(logic);
        QCOMPARE(logic->objectName(), QStringLiteral("DashBoardsProcedureBusinessLogic"));

        // An operation named "get" differs from operationGET and opens no window.
        logic->executeOperation(QStringLiteral("get"), {});
        QVERIFY(dashBoardWindows().isEmpty());

        logic->executeOperation(MetabaseConstants::operationGET, {});
        QCOMPARE(dashBoardWindows().size(), 1);
        QWidget *window = dashBoardWindows().first();
        QCOMPARE(window->windowTitle(), QStringLiteral("Статистика"));
        QStringList captions;
        for (const QString &name : sixDashBoards)
            captions << DashBoardWindow::dashBoardCaption(name);
        QCOMPARE(captionsOnScreen(window), captions);

        window->close();
        QVERIFY(dashBoardWindows().isEmpty());
        logic->executeOperation(MetabaseConstants::operationGET, {});
        // The same window comes back, with its dashboards rebuilt under the same captions.
        QCOMPARE(dashBoardWindows(), QList<QWidget *>{window});
        QCOMPARE(captionsOnScreen(window), captions);

        // F1 opens the procedure's help; Escape closes the window.
        bed.recorder->clear();
        // F1 must produce one message captioned "Справка".
        QTest::keyClick(window, Qt::Key_F1);
        QCOMPARE(bed.recorder->count(), 1);
        QCOMPARE(bed.recorder->last().caption, QStringLiteral("Справка"));
        QTest::keyClick(window, Qt::Key_Escape);
        QVERIFY(!window->isVisible());

        // The QPointer turns null once the window is deleted. Deleting the logic removes the
        // window, possibly later, hence QTRY.
        QPointer<QWidget> kept(window);
        delete logic;
        QTRY_VERIFY(kept.isNull());
    }

    // Run as the user runs it: the window goes away with the run once it is closed.
    void runEndsWithTheWindow()
    {
        // runProcedure is the same entry the user goes through.
        QVERIFY(LogicPlugin::runProcedure(QStringLiteral("DashBoards"), ObjectInfo(), ObjectInfo()));
        QCOMPARE(dashBoardWindows().size(), 1);
        QPointer<QWidget> window(dashBoardWindows().first());
        window->close();
        // Closing the window is enough to delete it.
        QTRY_VERIFY(window.isNull());
    }
};

QTEST_MAIN(DashBoardsTest)
#include "tst_dashboards.moc"
