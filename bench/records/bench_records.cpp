// Refresh of a record set of 10k and 100k contracts (nine link fields, so nine display joins)
// against the yardstick: the same SELECT run by a plain QSqlQuery into QVariants. The rows live
// in the benchmark's own temporary SQLite database. Besides, single-record writes through the
// record layer: an insert and an update of one contract each, inside a transaction as an import
// runs them.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDate>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVector>

#include "benchdatabase.h"
#include "datahelper.h"
#include "dbutils.h"
#include "metabaseconstants.h"
#include "objectdatahelper.h"
#include "objecthelper.h"
#include "storednames.h"
#include "systemutils.h"

namespace {

int loadedRows = -1;

bool exec(const QString &sql)
{
    QSqlQuery q(dbUtils->getDb());
    if (!q.exec(sql)) {
        qWarning("bench_records: %s failed: %s", qPrintable(sql), qPrintable(q.lastError().text()));
        return false;
    }
    return true;
}

// Organisations, contract types and `rows` contracts that link to them and to each other.
bool fillRows(int rows)
{
    if (loadedRows == rows)
        return true;
    if (!exec(QStringLiteral("DELETE FROM s_content.\"ДоговорныеДокументы\"")))
        return false;
    if (loadedRows < 0) {
        dbUtils->beginTransaction();
        for (int i = 1; i <= 20; ++i) {
            exec(QStringLiteral("INSERT OR REPLACE INTO s_content.\"Организации\" (\"Код\", \"УУИД\", \"Наименование\") VALUES (%1, 'o%1', 'Организация %1')").arg(i));
            exec(QStringLiteral("INSERT OR REPLACE INTO s_content.\"ТипыДоговорныхДокументов\" (\"Код\", \"УУИД\", \"Наименование\") VALUES (%1, 't%1', 'Тип %1')").arg(i));
        }
        dbUtils->commitTransaction();
    }
    dbUtils->beginTransaction();
    const QDate start(2020, 1, 1);
    const bool stored = BenchDatabase::insertRows(
        "ДоговорныеДокументы",
        {"Код", "УУИД", "НомерКонтракта", "Заказчик", "ГоловнойИсполнительСокращенноеНаименование",
         "ТипДоговорногоДокумента", "ИдентификаторРодительскойЗаписи", "ДатаЗаключенияКонтракта", "ЦенаРаботы",
         "НаименованиеРаботы"},
        rows, [&start](int i) {
            return QVariantList{i, QStringLiteral("uuid-%1").arg(i), QStringLiteral("Д-%1").arg(i), i % 20 + 1,
                                (i * 7) % 20 + 1, i % 3 + 1, i > 1 ? QVariant(i / 2) : QVariant(QVariant::LongLong),
                                start.addDays(i % 1500).toString(Qt::ISODate), 1000.0 + i,
                                QStringLiteral("Работа номер %1").arg(i)};
        });
    if (!stored)
        return false;
    dbUtils->commitTransaction();
    loadedRows = rows;
    return true;
}

bool setUp()
{
    // The rows are numbered here, past what an identity column would give: SQLite only.
    return BenchDatabase::setUp("bench_records", DemoDatabase::Driver::Sqlite);
}

ObjectDataUnit *contracts()
{
    const ObjectHelper::ObjectInfo t = objectHelper->getObjectByAlias(
        QStringLiteral("ДоговорныеДокументы"), ObjectHelper::ObjectInfo(MetabaseConstants::dictTable, 0),
        ObjectHelper::ObjectInfo(MetabaseConstants::dictTables, 0));
    ObjectDataUnit *unit = objectDataHelper->getContentDataUnit(t, {}, ObjectHelper::ObjectInfo(QStringLiteral("bench"), 0));
    unit->setPrivilegeMode(true);
    return unit;
}

void refreshRecordSet(benchmark::State &state)
{
    if (!setUp() || !fillRows(int(state.range(0)))) {
        state.SkipWithError("set-up failed");
        return;
    }
    ObjectDataUnit *unit = contracts();
    for (auto _ : state) {
        if (!unit->refresh()) {
            state.SkipWithError("refresh failed");
            return;
        }
        benchmark::DoNotOptimize(unit->getDataItemsCount());
    }
    state.counters["rows"] = unit->getDataItemsCount();
}

void plainQueryYardstick(benchmark::State &state)
{
    if (!setUp() || !fillRows(int(state.range(0)))) {
        state.SkipWithError("set-up failed");
        return;
    }
    ObjectDataUnit *unit = contracts();
    unit->refresh();
    const QString sql = unit->lastStatement();   // the very SELECT the record set runs
    int count = 0;
    for (auto _ : state) {
        QSqlQuery q(dbUtils->getDb());
        q.setForwardOnly(true);
        q.prepare(sql);
        if (!q.exec()) {
            state.SkipWithError("query failed");
            return;
        }
        const int columns = q.record().count();
        QVector<QVector<QVariant>> rows;
        while (q.next()) {
            QVector<QVariant> row(columns);
            for (int i = 0; i < columns; ++i)
                row[i] = q.value(i);
            rows.append(row);
        }
        count = rows.size();
        benchmark::DoNotOptimize(rows.data());
    }
    state.counters["rows"] = count;
}

void writeOneRecord(benchmark::State &state)
{
    if (!setUp() || !fillRows(100)) {
        state.SkipWithError("set-up failed");
        return;
    }
    ObjectDataUnit *unit = contracts();
    const QString purpose = unit->getDataPurpose();
    auto f = [](const char *name, const QVariant &value) {
        return FieldInfo(QString::fromUtf8(name), value, QString(), QString());
    };
    const QDate start(2020, 1, 1);
    int written = 0;
    for (auto _ : state) {
        dbUtils->beginTransaction();
        for (int i = 0; i < 500; ++i) {
            quint64 id = 0;
            const QList<FieldInfo> fields{
                f("НомерКонтракта", QStringLiteral("Н-%1").arg(i)), f("Заказчик", qulonglong(i % 20 + 1)),
                f("ТипДоговорногоДокумента", qulonglong(i % 3 + 1)), f("ДатаЗаключенияКонтракта", start.addDays(i)),
                f("ЦенаРаботы", 1000.0 + i), f("НаименованиеРаботы", QStringLiteral("Работа %1").arg(i))};
            if (!objectDataHelper->insertObject(purpose, id, fields).isSuccess()
                || !objectDataHelper->updateObject(purpose, id, {f("ЦенаРаботы", 2000.0 + i)}).isSuccess()) {
                dbUtils->rollbackTransaction();
                state.SkipWithError("write failed");
                return;
            }
            ++written;
        }
        dbUtils->rollbackTransaction();
    }
    state.SetItemsProcessed(written);
}

} // namespace

BENCHMARK(refreshRecordSet)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(plainQueryYardstick)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(writeOneRecord)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
