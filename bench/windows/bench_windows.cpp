// Opening the table window of a dictionary of 10k records until its first rows are painted,
// against the yardstick: the bare refresh of the record set the window shows. Runs offscreen
// on the benchmark's own temporary SQLite database.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>

#include "basetablewindow.h"
#include "datahelper.h"
#include "dbutils.h"
#include "guihelper.h"
#include "metabaseconstants.h"
#include "objectdatahelper.h"
#include "objectdataunit.h"
#include "objectguihelper.h"
#include "objecthelper.h"
#include "recordsetmodel.h"
#include "schemabuilder.h"
#include "storednames.h"
#include "systemutils.h"

namespace {

QTemporaryDir *dir = nullptr;
int loadedRows = -1;

ObjectHelper::ObjectInfo organisations()
{
    return objectHelper->getObjectByAlias(QStringLiteral("Организации"),
                                          ObjectHelper::ObjectInfo(MetabaseConstants::dictTable, 0),
                                          ObjectHelper::ObjectInfo(MetabaseConstants::dictTables, 0));
}

bool fillRows(int rows)
{
    if (loadedRows == rows)
        return true;
    QSqlQuery clear(dbUtils->getDb());
    if (!clear.exec(QStringLiteral("DELETE FROM s_content.\"Организации\"")))
        return false;
    dbUtils->beginTransaction();
    QStringList columns;
    for (const char *alias : {"Код", "УУИД", "Наименование", "НаименованиеПолное", "ИНН", "ЮридическийАдрес",
                              "ЮридическийИПочтовыйАдресаСовпадают"})
        columns << StoredNames::quoted(StoredNames::forAlias(QString::fromUtf8(alias)));
    QSqlQuery q(dbUtils->getDb());
    q.prepare(QStringLiteral("INSERT INTO s_content.\"Организации\" (%1) VALUES (?, ?, ?, ?, ?, ?, ?)")
                  .arg(columns.join(QStringLiteral(", "))));
    for (int i = 1; i <= rows; ++i) {
        q.addBindValue(i);
        q.addBindValue(QStringLiteral("uuid-%1").arg(i));
        q.addBindValue(QStringLiteral("Организация %1").arg(i));
        q.addBindValue(QStringLiteral("Акционерное общество «Организация номер %1»").arg(i));
        q.addBindValue(QString::number(7700000000LL + i));
        q.addBindValue(QStringLiteral("г. Москва, ул. Тверская, д. %1").arg(i % 200));
        q.addBindValue(i % 2 == 0);
        if (!q.exec()) {
            qWarning("bench_windows: organisation %d not stored: %s", i, qPrintable(q.lastError().text()));
            return false;
        }
    }
    dbUtils->commitTransaction();
    loadedRows = rows;
    return true;
}

bool setUp()
{
    if (dir)
        return objectDataHelper != nullptr;
    dir = new QTemporaryDir();
    systemUtils = new SystemUtils();
    dbUtils = new DBUtils();
    dataHelper = new DataHelper();
    objectHelper = new ObjectHelper(QStringLiteral("s_content_meta"));
    if (!objectHelper->isLoaded())
        return false;
    dbUtils->setDbDriver(QStringLiteral("QSQLITE"));
    dbUtils->setDbDatabaseName(dir->filePath(QStringLiteral("bench.sqlite")));
    QString error;
    if (!dbUtils->createDB(QStringLiteral("bench"), QStringLiteral("bench"), error))
        return false;
    SchemaBuilder builder(*objectHelper, dbUtils->getDb());
    if (!builder.build())
        return false;
    objectDataHelper = new ObjectDataHelper();
    objectGuiHelper = new ObjectGuiHelper();
    guiHelper = new GuiHelper();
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
