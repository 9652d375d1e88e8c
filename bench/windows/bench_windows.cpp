// Opening windows until their first rows are painted, each against its yardstick in the same
// run, the bare refresh of the record set the window shows (vs_bare_refresh):
// - the table window of 10k organisations;
// - the contracts' tree window (the tree of the contracts beside the table) at 10k contracts,
//   read as a user whose access rules let her see them all; on SQLite also at 100k and 1M,
//   where the counters give the time per contract (us_per_row, which stays flat while the time
//   grows linearly with the rows), the heap the open window holds (window_MB) and the largest
//   resident size the process has had (peak_resident_MB).
// Each window's closing (until it is deleted) is timed apart from its opening: close_ms, and
// close_us_per_row, which stays flat while the closing grows linearly with the rows.
// - choosing a contract in the tree of the open contracts' window at 100k contracts, until the
//   rows below it are painted: contract 2, below which lie 65 535 of them (the contracts form one
//   binary tree); its cost per row shown (us_per_row) against the window's opening on the whole
//   table of the same size in the same run (vs_whole_table_per_row, from openContractsTreeWindow).
// - fitting the columns of a query's result (1000 rows, 20 columns) to their values, where one
//   column holds texts of 10 000 characters and one is all NULL, against the same result of short
//   texts in the same run (vs_short_texts).
// Runs offscreen on the benchmark's own temporary SQLite database, or with VN_TEST_DB=QPSQL on a
// new database of the test cluster (scripts/pgcluster.sh, vn_pg_start), removed at the end.
#include <benchmark/benchmark.h>

#include <chrono>

#include <QApplication>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QTreeWidget>

#include "basetablewindow.h"
#include "basetreetablewindow.h"
#include "benchdatabase.h"
#include "dbutils.h"
#include "fieldshelper.h"
#include "guihelper.h"
#include "objectdatahelper.h"
#include "objectdataunit.h"
#include "objectguihelper.h"
#include "objecthelper.h"
#include "recordsetmodel.h"
#include "storednames.h"

namespace {

int organisationRows = -1;
int contractRows = -1;
// Seconds of a bare refresh by table and row count.
QHash<QString, double> refreshSeconds;
// Microseconds per row of opening a window, by table and row count.
QHash<QString, double> windowMicrosecondsPerRow;

const QString organisationsAlias = QStringLiteral("Организации");
const QString contractsAlias = QStringLiteral("ДоговорныеДокументы");

bool setUp()
{
    if (!BenchDatabase::setUp("bench_windows"))
        return false;
    if (!objectGuiHelper) {
        objectGuiHelper = new ObjectGuiHelper();
        guiHelper = new GuiHelper();
    }
    return true;
}

bool fillOrganisations(int rows)
{
    if (organisationRows == rows)
        return true;
    QSqlQuery clear(dbUtils->getDb());
    if (!clear.exec(QStringLiteral("DELETE FROM s_content.\"Организации\"")))
        return false;
    dbUtils->beginTransaction();
    const bool stored = BenchDatabase::insertRows(
        "Организации",
        {"Код", "УУИД", "Наименование", "НаименованиеПолное", "ИНН", "ЮридическийАдрес",
         "ЮридическийИПочтовыйАдресаСовпадают"},
        rows, [](int i) {
            return QVariantList{i, QStringLiteral("uuid-%1").arg(i), QStringLiteral("Организация %1").arg(i),
                                QStringLiteral("Акционерное общество «Организация номер %1»").arg(i),
                                QString::number(7700000000LL + i),
                                QStringLiteral("г. Москва, ул. Тверская, д. %1").arg(i % 200), i % 2 == 0};
        });
    if (!stored) {
        dbUtils->rollbackTransaction();
        return false;
    }
    dbUtils->commitTransaction();
    organisationRows = rows;
    return true;
}

bool fillContracts(int rows)
{
    if (contractRows == rows)
        return true;
    if (!BenchDatabase::fillContracts(rows))
        return false;
    contractRows = rows;
    return true;
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

QString sizeKey(const QString &alias, int rows)
{
    return alias + QLatin1Char('/') + QString::number(rows);
}

// The bare refresh of the set the window shows, under a key of its own.
void measureRefresh(benchmark::State &state, const QString &alias)
{
    const int rows = int(state.range(0));
    ObjectDataUnit *unit = objectDataHelper->getContentDataUnit(BenchDatabase::table(alias), ObjectHelper::ObjectInfo(),
                                                                ObjectHelper::ObjectInfo(QStringLiteral("bench"), 1));
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!unit->refresh()) {
            state.SkipWithError("refresh failed");
            break;
        }
        benchmark::DoNotOptimize(unit->getDataItemsCount());
        seconds += secondsSince(start);
    }
    state.counters["rows"] = unit->getDataItemsCount();
    refreshSeconds[sizeKey(alias, rows)] = seconds / double(qMax<benchmark::IterationCount>(1, state.iterations()));
    objectDataHelper->deleteObjectDataUnit(unit);
}

// Closes the window as the user does and deletes it; never inlined, so that a profiler can
// collect the closing alone (valgrind --toggle-collect='*closeWindow*').
Q_NEVER_INLINE void closeWindow(BaseTableWindow *window)
{
    window->getWidget()->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Opens the table's window as the user does and waits for its first rows on screen.
void measureWindow(benchmark::State &state, const QString &alias)
{
    const int size = int(state.range(0));
    int rows = 0;
    double seconds = 0, closeSeconds = 0;
    qint64 held = 0;
    for (auto _ : state) {
        const qint64 before = BenchDatabase::heapInUse();
        const auto start = std::chrono::steady_clock::now();
        auto *window = qobject_cast<BaseTableWindow *>(
            objectGuiHelper->openObjectWidget(BenchDatabase::table(alias), ObjectHelper::ObjectInfo(), QList<ObjectProperty *>()));
        if (!window) {
            state.SkipWithError("no table window");
            return;
        }
        // The first rows are on screen once the view has painted.
        window->getTableView()->viewport()->repaint();
        QApplication::processEvents();
        seconds += secondsSince(start);
        held = BenchDatabase::heapInUse() - before;
        rows = window->getModel()->rowCount();
        state.PauseTiming();
        const auto closing = std::chrono::steady_clock::now();
        closeWindow(window);
        closeSeconds += secondsSince(closing);
        state.ResumeTiming();
    }
    const double perRun = seconds / double(qMax<benchmark::IterationCount>(1, state.iterations()));
    const double closePerRun = closeSeconds / double(qMax<benchmark::IterationCount>(1, state.iterations()));
    state.counters["rows"] = rows;
    state.counters["us_per_row"] = rows ? perRun * 1e6 / rows : 0;
    state.counters["close_ms"] = closePerRun * 1e3;
    state.counters["close_us_per_row"] = rows ? closePerRun * 1e6 / rows : 0;
    state.counters["window_MB"] = double(held) / (1024 * 1024);
    state.counters["peak_resident_MB"] = double(BenchDatabase::peakResident()) / (1024 * 1024);
    const double refresh = refreshSeconds.value(sizeKey(alias, size));
    if (refresh > 0)
        state.counters["vs_bare_refresh"] = perRun / refresh;
    if (rows)
        windowMicrosecondsPerRow[sizeKey(alias, size)] = perRun * 1e6 / rows;
}

void bareRecordSetRefresh(benchmark::State &state)
{
    if (!setUp() || !fillOrganisations(int(state.range(0)))) {
        state.SkipWithError("set-up failed");
        return;
    }
    measureRefresh(state, organisationsAlias);
}

void openTableWindow(benchmark::State &state)
{
    if (!setUp() || !fillOrganisations(int(state.range(0)))) {
        state.SkipWithError("set-up failed");
        return;
    }
    measureWindow(state, organisationsAlias);
}

void bareContractsRefresh(benchmark::State &state)
{
    if (!setUp() || !fillContracts(int(state.range(0)))) {
        state.SkipWithError("set-up failed");
        return;
    }
    dbUtils->connectUser(BenchDatabase::reader());
    measureRefresh(state, contractsAlias);
    dbUtils->disconnectUser();
}

void openContractsTreeWindow(benchmark::State &state)
{
    if (!setUp() || !fillContracts(int(state.range(0)))) {
        state.SkipWithError("set-up failed");
        return;
    }
    dbUtils->connectUser(BenchDatabase::reader());
    measureWindow(state, contractsAlias);
    dbUtils->disconnectUser();
}

// Chooses the contract in the tree of the open window, as the user does, until the rows below
// it are painted; between the runs, untimed, the whole table again.
void chooseContractsSubtree(benchmark::State &state)
{
    const int size = int(state.range(0));
    const quint64 group = 2;
    if (!setUp() || !fillContracts(size)) {
        state.SkipWithError("set-up failed");
        return;
    }
    dbUtils->connectUser(BenchDatabase::reader());
    auto *window = qobject_cast<BaseTreeTableWindow *>(
        objectGuiHelper->openObjectWidget(BenchDatabase::table(contractsAlias), ObjectHelper::ObjectInfo(), QList<ObjectProperty *>()));
    if (!window) {
        state.SkipWithError("no tree window");
        dbUtils->disconnectUser();
        return;
    }
    int rows = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!window->selectGroup(group)) {
            state.SkipWithError("no such contract in the tree");
            break;
        }
        window->getTableView()->viewport()->repaint();
        QApplication::processEvents();
        seconds += secondsSince(start);
        rows = window->getModel()->rowCount();
        state.PauseTiming();
        window->selectGroup(0);
        state.ResumeTiming();
    }
    const double perRun = seconds / double(qMax<benchmark::IterationCount>(1, state.iterations()));
    state.counters["rows"] = rows;
    state.counters["us_per_row"] = rows ? perRun * 1e6 / rows : 0;
    const double whole = windowMicrosecondsPerRow.value(sizeKey(contractsAlias, size));
    if (rows && whole > 0)
        state.counters["vs_whole_table_per_row"] = perRun * 1e6 / rows / whole;
    closeWindow(window);
    dbUtils->disconnectUser();
}

// Milliseconds of fitting the short texts' columns, the yardstick of the long ones.
double shortTextsFitMilliseconds = 0;

// A result of rows x 20 columns as the query master shows it, fitted to its values as it opens.
void fitResultColumns(benchmark::State &state, bool longTexts)
{
    const int rows = int(state.range(0));
    const int columns = 20;
    const QString longText(10000, QChar(0x0416));
    QTreeWidget tree;
    tree.setColumnCount(columns);
    QStringList captions;
    for (int c = 0; c < columns; ++c)
        captions << QStringLiteral("Поле %1").arg(c);
    tree.setHeaderLabels(captions);
    QList<QTreeWidgetItem *> items;
    for (int row = 0; row < rows; ++row) {
        auto *item = new QTreeWidgetItem;
        for (int c = 0; c < columns; ++c)
            if (c != 2)
                item->setText(c, longTexts && c == 1 ? longText : QStringLiteral("Значение %1").arg(row));
        items << item;
    }
    tree.addTopLevelItems(items);
    tree.resize(1200, 600);
    tree.show();
    QApplication::processEvents();
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        FieldsHelper::resizeAllColumnsToContents(&tree, true, 400);
        seconds += secondsSince(start);
    }
    const double ms = seconds * 1000 / double(qMax<benchmark::IterationCount>(1, state.iterations()));
    if (!longTexts)
        shortTextsFitMilliseconds = ms;
    else if (shortTextsFitMilliseconds > 0)
        state.counters["vs_short_texts"] = ms / shortTextsFitMilliseconds;
}

void fitShortTextColumns(benchmark::State &state) { fitResultColumns(state, false); }
void fitLongTextColumns(benchmark::State &state) { fitResultColumns(state, true); }

// The offscreen platform the benchmark runs on writes a warning each time a window is shown
// (it neither passes size hints on nor raises windows); a user's screen writes nothing, so
// those lines are no part of what opening a window costs a user.
QtMessageHandler defaultMessageHandler = nullptr;

void dropOffscreenPlatformWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg && message.startsWith(QLatin1String("This plugin does not support ")))
        return;
    defaultMessageHandler(type, context, message);
}

} // namespace

BENCHMARK(bareRecordSetRefresh)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(openTableWindow)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(bareContractsRefresh)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(openContractsTreeWindow)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(fitShortTextColumns)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(fitLongTextColumns)->Arg(1000)->Unit(benchmark::kMillisecond);
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    defaultMessageHandler = qInstallMessageHandler(dropOffscreenPlatformWarnings);
    QApplication app(argc, argv);
    // The larger sizes on SQLite only, but for the big subtree's yardstick: the test cluster is
    // for the 10k figures.
    for (const int rows : {100000, 1000000}) {
        if (BenchDatabase::isPostgres() && rows > 100000)
            break;
        benchmark::RegisterBenchmark("bareContractsRefresh", bareContractsRefresh)
            ->Arg(rows)->Unit(benchmark::kMillisecond)->Iterations(1);
        benchmark::RegisterBenchmark("openContractsTreeWindow", openContractsTreeWindow)
            ->Arg(rows)->Unit(benchmark::kMillisecond)->Iterations(1);
        if (rows == 100000)
            benchmark::RegisterBenchmark("chooseContractsSubtree", chooseContractsSubtree)
                ->Arg(rows)->Unit(benchmark::kMillisecond)->Iterations(3);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    delete guiHelper;
    guiHelper = nullptr;
    delete objectGuiHelper;
    objectGuiHelper = nullptr;
    BenchDatabase::tearDown();
    return 0;
}
