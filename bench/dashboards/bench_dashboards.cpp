// The counting of all six dashboards over 10k contracts (20k stages) and 50k R&D results,
// against the yardstick: the same numbers counted by bare SQL (GROUP BY year and type) over the
// same rows. The rows live in the benchmark's own temporary database: SQLite, or with
// VN_TEST_DB=QPSQL a new database on the test cluster (scripts/pgcluster.sh, vn_pg_start).
#include <benchmark/benchmark.h>

#include <functional>

#include <QApplication>
#include <QDate>
#include <QLoggingCategory>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include "benchdatabase.h"
#include "dashboardwindow.h"
#include "datahelper.h"
#include "dbutils.h"
#include "metabaseconstants.h"
#include "objectdatahelper.h"
#include "objecthelper.h"
#include "storednames.h"
#include "systemutils.h"

namespace {

constexpr int contractCount = 10000;
constexpr int stagesPerContract = 2;
// Ten thousand contracts with two stages each give 20 000 stage rows; the results are counted by
// three dashboards and the contracts and stages by the other three.
constexpr int resultCount = 50000;

// Set once the rows are committed, so that the second benchmark's setUp does not insert them a
// second time.
bool filled = false;

// Turns a field alias into its stored column name, quoted for SQL.
QString column(const char *alias)
{
    return StoredNames::quoted(StoredNames::forAlias(QString::fromUtf8(alias)));
}

// A missing date is a null of string type, so the column gets NULL rather than an empty text.
QVariant dateOrNull(const QDate &date, bool present)
{
    return present ? QVariant(date.toString(Qt::ISODate)) : QVariant(QVariant::String);
}

bool fillRows()
{
    // Both benchmarks call setUp, and only the first call does the inserting.
    if (filled)
        return true;
    const QDate start(2015, 1, 1);
    // All inserts go in one transaction; the && chain stops at the first insert that fails.
    dbUtils->beginTransaction();
    bool ok = BenchDatabase::insertRows("ТипыДоговорныхДокументов", {"Код", "УУИД", "Наименование"}, 4,
                         [](int i) { return QVariantList{i, QStringLiteral("t%1").arg(i), QStringLiteral("Тип %1").arg(i)}; })
              && BenchDatabase::insertRows("ВидыРабот", {"Код", "УУИД", "Наименование"}, 3,
                            [](int i) { return QVariantList{i, QStringLiteral("w%1").arg(i), QStringLiteral("Вид %1").arg(i)}; })
              && BenchDatabase::insertRows("ДоговорныеДокументы",
                            {"Код", "УУИД", "НомерКонтракта", "ТипДоговорногоДокумента", "ВидРаботы",
                             "ДатаЗаключенияКонтракта", "ДатаНачалаВыполненияРабот", "ДатаОкончанияВыполненияРабот"},
                            contractCount,
                            [&start](int i) {
                                // Conclusion dates spread over 3000 days from 2015. Every 5th
                                // contract has no type and every 7th no kind of work; otherwise i
                                // % 4 + 1 is 1..4 and i % 3 + 1 is 1..3, the codes of the types
                                // and kinds inserted above. The start date is missing when i % 10
                                // == 0; the end date is present only when i % 3 == 0.
                                const QDate concluded = start.addDays(i % 3000);
                                return QVariantList{i, QStringLiteral("c%1").arg(i), QStringLiteral("Д-%1").arg(i),
                                                    i % 5 == 0 ? QVariant(QVariant::LongLong) : QVariant(i % 4 + 1),
                                                    i % 7 == 0 ? QVariant(QVariant::LongLong) : QVariant(i % 3 + 1),
                                                    dateOrNull(concluded, true), dateOrNull(concluded.addDays(30), i % 10 != 0),
                                                    dateOrNull(concluded.addDays(400), i % 3 == 0)};
                            })
              && BenchDatabase::insertRows("Этапы", {"Код", "УУИД", "НомерКонтракта", "ДатаНачала", "ДатаОкончания"},
                            contractCount * stagesPerContract,
                            [&start](int i) {
                                const QDate begin = start.addDays(i % 3200);
                                // (i - 1) / 2 + 1 puts i = 1 and i = 2 under contract 1 and i = 3
                                // under contract 2. Only even stages have an end date.
                                return QVariantList{i, QStringLiteral("s%1").arg(i), (i - 1) / stagesPerContract + 1,
                                                    dateOrNull(begin, true), dateOrNull(begin.addDays(200), i % 2 == 0)};
                            })
              && BenchDatabase::insertRows("РезультатыНиокр",
                            {"Код", "УУИД", "ДатаСозданияРезультата", "ДатаРегистрации", "ПравоустанавливающийДокумент",
                             "НомерОхранногоДокумента"},
                            resultCount, [&start](int i) {
                                const QDate created = start.addDays(i % 3500);
                                // Every 4th result is a patent with a protection number; the rest
                                // are certificates with a null number. The creation date is
                                // missing for every 20th result, and the registration date is
                                // present only for even ones.
                                const bool patent = i % 4 == 0;
                                return QVariantList{i, QStringLiteral("r%1").arg(i), dateOrNull(created, i % 20 != 0),
                                                    dateOrNull(created.addDays(180), i % 2 == 0),
                                                    patent ? QStringLiteral("Патент") : QStringLiteral("Свидетельство"),
                                                    patent ? QVariant(QStringLiteral("RU%1").arg(i)) : QVariant(QVariant::String)};
                            });
    if (!ok) {
        // A failed fill leaves `filled` false, so the next setUp tries it again.
        dbUtils->rollbackTransaction();
        return false;
    }
    dbUtils->commitTransaction();
    filled = true;
    return true;
}

bool setUp()
{
    return BenchDatabase::setUp("bench_dashboards") && fillRows();
}

// The six dashboards as the window makes them, without filters.
QList<DashFrame> dashFrames()
{
    const struct {
        const char *name;
        const char *table;
    } boards[] = {
        {"receivedAndOnBalanceRids", "РезультатыНиокр"}, {"patentedRids", "РезультатыНиокр"},
        {"patentedRidsFromTotal", "РезультатыНиокр"},   {"contractsByTypeAndWorkType", "ДоговорныеДокументы"},
        {"startedAndFinishedContracts", "ДоговорныеДокументы"}, {"startedAndFinishedStages", "Этапы"},
    };
    QList<DashFrame> frames;
    for (const auto &board : boards) {
        DashFrame frame;
        frame.dashName = QString::fromLatin1(board.name);
        // Each table is looked up as a dictionary table by its alias.
        frame.objectInfo = objectHelper->getObjectByAlias(QString::fromUtf8(board.table),
                                                          ObjectHelper::ObjectInfo(MetabaseConstants::dictTable, 0),
                                                          ObjectHelper::ObjectInfo(MetabaseConstants::dictTables, 0));
        frames << frame;
    }
    return frames;
}

void refreshAllDashBoards(benchmark::State &state)
{
    if (!setUp()) {
        state.SkipWithError("set-up failed");
        return;
    }
    const QList<DashFrame> frames = dashFrames();
    int rows = 0;
    for (auto _ : state) {
        // Reset each iteration, so the counter shows the rows of one refresh and not a running
        // sum.
        rows = 0;
        // As the window refreshes them all at once.
        const DashBoardCountSharing sharing;
        for (const DashFrame &frame : frames)
            rows += buildDashBoardContent(frame).rows.size();
        benchmark::DoNotOptimize(rows);
    }
    // Taken from the last iteration.
    state.counters["tableRows"] = rows;
}

// The same numbers by bare SQL, one query per count and per dashboard as the refresh loads its
// table once per dashboard.
void sameCountsByBareSql(benchmark::State &state)
{
    if (!setUp()) {
        state.SkipWithError("set-up failed");
        return;
    }
    // SQLite keeps a date as its ISO text; PostgreSQL as a date.
    const QString year = dbUtils->isSqlite() ? QStringLiteral("substr(%1, 1, 4)") : QStringLiteral("EXTRACT(YEAR FROM %1)");
    auto yearCounts = [&year](const char *table, const char *dateColumn, const QString &condition = QString()) {
        // %4 is the year expression, %2 the date column, %3 an optional " AND condition". GROUP BY
        // 1 groups by that year expression, and rows with a null date are left out, as the
        // dashboards leave them out.
        return QStringLiteral("SELECT %4, COUNT(*) FROM s_content.%1 WHERE %2 IS NOT NULL%3 GROUP BY 1")
            .arg(StoredNames::quoted(QString::fromUtf8(table)), column(dateColumn),
                 condition.isEmpty() ? QString() : QStringLiteral(" AND ") + condition, year.arg(column(dateColumn)));
    };
    // COALESCE turns a null number into '' before TRIM, so a null number and a blank one both fail
    // the test.
    const QString patent = QStringLiteral("%1 = 'Патент' AND TRIM(COALESCE(%2, '')) <> ''")
                               .arg(column("ПравоустанавливающийДокумент"), column("НомерОхранногоДокумента"));
    const QStringList results = {yearCounts("РезультатыНиокр", "ДатаСозданияРезультата"),
                                 yearCounts("РезультатыНиокр", "ДатаРегистрации"),
                                 yearCounts("РезультатыНиокр", "ДатаРегистрации", patent)};
    QStringList queries;
    // The three result queries go in once for each of the three result dashboards: 9 queries. With
    // the join, three contract dates and two stage dates, that makes 15.
    for (int board = 0; board < 3; ++board)
        queries << results;
    // The LEFT JOINs keep contracts with no type or kind of work, which group under a null name.
    queries << QStringLiteral("SELECT t.%3, w.%3, COUNT(*) FROM s_content.\"ДоговорныеДокументы\" c"
                              " LEFT JOIN s_content.\"ТипыДоговорныхДокументов\" t ON t.%4 = c.%1"
                              " LEFT JOIN s_content.\"ВидыРабот\" w ON w.%4 = c.%2 GROUP BY 1, 2")
                   .arg(column("ТипДоговорногоДокумента"), column("ВидРаботы"), column("Наименование"), column("Код"));
    for (const char *date : {"ДатаЗаключенияКонтракта", "ДатаНачалаВыполненияРабот", "ДатаОкончанияВыполненияРабот"})
        queries << yearCounts("ДоговорныеДокументы", date);
    queries << yearCounts("Этапы", "ДатаНачала") << yearCounts("Этапы", "ДатаОкончания");
    int groups = 0;
    for (auto _ : state) {
        groups = 0;
        for (const QString &sql : queries) {
            QSqlQuery q(dbUtils->getDb());
            // Forward-only, so the driver need not keep the rows already read.
            q.setForwardOnly(true);
            if (!q.exec(sql)) {
                // The database's own error text becomes the skip message.
                state.SkipWithError(qPrintable(q.lastError().text()));
                return;
            }
            while (q.next())
                groups += q.value(q.record().count() - 1).toInt() > 0 ? 1 : 0;
        }
        benchmark::DoNotOptimize(groups);
    }
    state.counters["groups"] = groups;
}

} // namespace

BENCHMARK(refreshAllDashBoards)->Unit(benchmark::kMillisecond);
BENCHMARK(sameCountsByBareSql)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // Lets the QApplication start without a display unless the caller has chosen a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The counting logs every record at debug level.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    // Made before benchmark::Initialize, so Qt takes its own arguments out of argc and argv before
    // the benchmark library reads the rest.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // A database made on the test cluster is dropped.
    BenchDatabase::tearDown();
    // Returns 0 even when a benchmark was skipped with an error.
    return 0;
}
