// Opening the table window of a dictionary of 10k records until its first rows are painted,
// against the yardstick: the bare refresh of the record set the window shows. Runs offscreen
// on the benchmark's own temporary SQLite database.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>

#include "basetablewindow.h"
#include "benchdatabase.h"
#include "datahelper.h"
#include "dbutils.h"
#include "guihelper.h"
#include "metabaseconstants.h"
#include "objectdatahelper.h"
#include "objectdataunit.h"
#include "objectguihelper.h"
#include "objecthelper.h"
#include "recordsetmodel.h"
#include "storednames.h"
#include "systemutils.h"

namespace {

int loadedRows = -1;

ObjectHelper::ObjectInfo organisations()
{
    return objectHelper->getObjectByAlias(QStringLiteral("Организации"),
                                          ObjectHelper::ObjectInfo(MetabaseConstants::dictTable, 0),
                                          ObjectHelper::ObjectInfo(MetabaseConstants::dictTables, 0));
}

bool setUp()
{
    // SQLite only, as the rows are numbered here.
    if (!BenchDatabase::setUp("bench_windows", DemoDatabase::Driver::Sqlite))
        return false;
    if (!objectGuiHelper) {
        objectGuiHelper = new ObjectGuiHelper();
        guiHelper = new GuiHelper();
    }
    return true;
}

bool fillRows(int rows)
{
    if (loadedRows == rows)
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
    if (!stored)
        return false;
    dbUtils->commitTransaction();
    loadedRows = rows;
    return true;
}

void bareRecordSetRefresh(benchmark::State &state)
{
    if (!setUp() || !fillRows(int(state.range(0)))) {
        state.SkipWithError("set-up failed");
        return;
    }
    ObjectDataUnit *unit = objectDataHelper->getContentDataUnit(organisations(), ObjectHelper::ObjectInfo(),
                                                                ObjectHelper::ObjectInfo(QStringLiteral("bench"), 1));
    for (auto _ : state) {
        if (!unit->refresh()) {
            state.SkipWithError("refresh failed");
            return;
        }
        benchmark::DoNotOptimize(unit->getDataItemsCount());
    }
    state.counters["rows"] = unit->getDataItemsCount();
    objectDataHelper->deleteObjectDataUnit(unit);
}

void openTableWindow(benchmark::State &state)
{
    if (!setUp() || !fillRows(int(state.range(0)))) {
        state.SkipWithError("set-up failed");
        return;
    }
    int rows = 0;
    for (auto _ : state) {
        auto *window = qobject_cast<BaseTableWindow *>(
            objectGuiHelper->openObjectWidget(organisations(), ObjectHelper::ObjectInfo(), QList<ObjectProperty *>()));
        if (!window) {
            state.SkipWithError("no table window");
            return;
        }
        // The first rows are on screen once the view has painted.
        window->getTableView()->viewport()->repaint();
        QApplication::processEvents();
        rows = window->getModel()->rowCount();
        state.PauseTiming();
        window->getWidget()->close();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    state.counters["rows"] = rows;
}

} // namespace

BENCHMARK(bareRecordSetRefresh)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(openTableWindow)->Arg(10000)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
