// The record set of the contracts (41 fields, twelve of them links, so twelve display joins) at
// 10k, 100k and 1M rows, each figure against a yardstick of the same run:
// - refreshRecordSet (without access rules) against plainQueryYardstick, the same SELECT run by a
//   plain QSqlQuery into QVariants (10k and 100k), and against rawLoopYardstick (vs_raw_loop), a
//   bare loop of the database's own client library that reads every column of every row and
//   keeps nothing: sqlite3 stepping through the statement, or libpq's PQexec of the same SELECT
//   on the connection the record set reads through; the counter bytes_per_row is the heap the
//   set holds for each row it keeps;
// - ruledRecordSet, the same contracts read as a user whose access rules let her see them all,
//   against refreshRecordSet of the same size (vs_without_rules).
// - the records that belong to a contract, 100k stages and 100k R&D results of 10k contracts
//   (each stage and result names its contract, a result its stage besides, and the record
//   register names an organisation for each, as the import writes them), read without rules,
//   as the reader who may see every contract and as a user of one organisation who sees a
//   twentieth of them (belongingWithoutRules, belongingRecordSet; vs_without_rules).
// Besides, single-record writes through the record layer: an insert and an update of one
// contract each, inside a transaction as an import runs them; and a start's schema pass after
// 100 000 reminders were loaded, against the same pass once their table is vacuumed
// (startAfterBulkLoad, vs_vacuumed).
// The rows live in the benchmark's own temporary SQLite database, or with VN_TEST_DB=QPSQL in a
// new database on the test cluster (scripts/pgcluster.sh, vn_pg_start), with the server's
// default settings; either is removed at the end.
#include <benchmark/benchmark.h>

#include <chrono>

#include <QCoreApplication>
#include <QDate>
#include <QHash>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVector>

#include <libpq-fe.h>
#include <sqlite3.h>

#include "benchdatabase.h"
#include "dbutils.h"
#include "metabaseconstants.h"
#include "objectdatahelper.h"
#include "objectdataunit.h"
#include "objecthelper.h"
#include "schemabuilder.h"
#include "storednames.h"

namespace {

int loadedRows = -1;
// Seconds per run of each yardstick and of the set without rules, by row count.
QHash<int, double> plainSeconds, rawSeconds, unruledSeconds;
int unitNumber = 0;

bool setUp(int rows)
{
    if (!BenchDatabase::setUp("bench_records"))
        return false;
    if (loadedRows != rows) {
        if (!BenchDatabase::fillContracts(rows))
            return false;
        loadedRows = rows;
    }
    return true;
}

// A set of its own over the contracts; without access rules unless `ruled`.
ObjectDataUnit *contracts(bool ruled = false)
{
    ObjectDataUnit *unit = objectDataHelper->getContentDataUnit(
        BenchDatabase::table(QStringLiteral("ДоговорныеДокументы")), {},
        ObjectHelper::ObjectInfo(QStringLiteral("bench%1").arg(++unitNumber), 0));
    unit->setPrivilegeMode(!ruled);
    return unit;
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Refreshes the set once a benchmark iteration; the seconds of one refresh.
double secondsPerRefresh(benchmark::State &state, ObjectDataUnit *unit)
{
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!unit->refresh()) {
            state.SkipWithError("refresh failed");
            break;
        }
        seconds += secondsSince(start);
    }
    return seconds / double(qMax<benchmark::IterationCount>(1, state.iterations()));
}

void plainQueryYardstick(benchmark::State &state)
{
    const int size = int(state.range(0));
    if (!setUp(size)) {
        state.SkipWithError("set-up failed");
        return;
    }
    ObjectDataUnit *unit = contracts();
    unit->refresh();
    const QString sql = unit->lastStatement();   // the very SELECT the record set runs
    objectDataHelper->deleteObjectDataUnit(unit);
    int count = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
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
        seconds += secondsSince(start);
    }
    plainSeconds[size] = seconds / double(state.iterations());
    state.counters["rows"] = count;
}

qint64 libpqLoop(const PGresult *result, int *rows)
{
    const int columns = PQnfields(result);
    *rows = PQntuples(result);
    qint64 sum = 0;
    for (int r = 0; r < *rows; ++r)
        for (int c = 0; c < columns; ++c)
            if (!PQgetisnull(result, r, c))
                sum += PQgetlength(result, r, c) + *PQgetvalue(result, r, c);
    return sum;
}

// The SELECT run by the database's client library itself on the connection the record set
// reads through, every column of every row read and let go: on SQLite the record set's SELECT
// freed of a condition (read from a run of no rows), stepped through by sqlite3; on PostgreSQL
// the very SELECT of the whole table's read, by PQexec.
void rawLoopYardstick(benchmark::State &state)
{
    const int size = int(state.range(0));
    if (!setUp(size)) {
        state.SkipWithError("set-up failed");
        return;
    }
    const bool sqlite = !BenchDatabase::isPostgres();
    ObjectDataUnit *unit = contracts();
    unit->refresh(sqlite ? QStringList{QStringLiteral("ДоговорныеДокументы.Код = 0")} : QStringList());
    QString select = unit->lastStatement();
    objectDataHelper->deleteObjectDataUnit(unit);
    if (sqlite) {
        const int where = select.indexOf(QStringLiteral(" WHERE ")), order = select.indexOf(QStringLiteral(" ORDER BY "));
        if (where < 0 || order < where) {
            state.SkipWithError("the record set's SELECT has another form");
            return;
        }
        select.remove(where, order - where);
    } else if (select.contains(QLatin1Char('?'))) {
        state.SkipWithError("the record set's SELECT binds values");
        return;
    }
    const QByteArray sql = select.toUtf8();
    const QVariant handle = dbUtils->getDb().driver()->handle();
    int count = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        qint64 sum = 0;
        if (sqlite) {
            sqlite3 *db = *static_cast<sqlite3 *const *>(handle.constData());
            sqlite3_stmt *statement = nullptr;
            if (sqlite3_prepare_v2(db, sql.constData(), sql.size(), &statement, nullptr) != SQLITE_OK) {
                state.SkipWithError(sqlite3_errmsg(db));
                return;
            }
            sum = BenchDatabase::stepThrough(statement, &count);
            sqlite3_finalize(statement);
        } else {
            PGconn *connection = *static_cast<PGconn *const *>(handle.constData());
            PGresult *result = PQexec(connection, sql.constData());
            if (PQresultStatus(result) != PGRES_TUPLES_OK) {
                state.SkipWithError(PQresultErrorMessage(result));
                PQclear(result);
                return;
            }
            sum = libpqLoop(result, &count);
            PQclear(result);
        }
        benchmark::DoNotOptimize(sum);
        seconds += secondsSince(start);
    }
    rawSeconds[size] = seconds / double(state.iterations());
    state.counters["rows"] = count;
}

void refreshRecordSet(benchmark::State &state)
{
    const int size = int(state.range(0));
    if (!setUp(size)) {
        state.SkipWithError("set-up failed");
        return;
    }
    double seconds = 0;
    qint64 held = 0;
    int rows = 0;
    for (auto _ : state) {
        const qint64 before = BenchDatabase::heapInUse();
        const auto start = std::chrono::steady_clock::now();
        ObjectDataUnit *unit = contracts();
        if (!unit->refresh()) {
            state.SkipWithError("refresh failed");
            return;
        }
        seconds += secondsSince(start);
        held = BenchDatabase::heapInUse() - before;
        rows = unit->getDataItemsCount();
        state.PauseTiming();
        objectDataHelper->deleteObjectDataUnit(unit);
        state.ResumeTiming();
    }
    const double perRun = seconds / double(state.iterations());
    unruledSeconds[size] = perRun;
    state.counters["rows"] = rows;
    state.counters["bytes_per_row"] = rows ? double(held) / rows : 0;
    state.counters["us_per_row"] = rows ? perRun * 1e6 / rows : 0;
    if (plainSeconds.value(size) > 0)
        state.counters["vs_plain_query"] = perRun / plainSeconds.value(size);
    if (rawSeconds.value(size) > 0)
        state.counters["vs_raw_loop"] = perRun / rawSeconds.value(size);
}

void ruledRecordSet(benchmark::State &state)
{
    const int size = int(state.range(0));
    if (!setUp(size)) {
        state.SkipWithError("set-up failed");
        return;
    }
    dbUtils->connectUser(BenchDatabase::reader());
    ObjectDataUnit *unit = contracts(true);
    const double perRun = secondsPerRefresh(state, unit);
    const int rows = unit->getDataItemsCount();
    objectDataHelper->deleteObjectDataUnit(unit);
    dbUtils->disconnectUser();
    state.counters["rows"] = rows;
    if (rows != size)
        state.SkipWithError("the rules hid contracts the reader may see");
    if (unruledSeconds.value(size) > 0)
        state.counters["vs_without_rules"] = perRun / unruledSeconds.value(size);
}

void writeOneRecord(benchmark::State &state)
{
    if (!setUp(100)) {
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
    objectDataHelper->deleteObjectDataUnit(unit);
    state.SetItemsProcessed(written);
}

// The records that belong to a contract: stages and R&D results, each table at `rows` rows over
// 10k contracts, and a user of one organisation besides the reader (made once).
const int belongingContracts = 10000;
const quint64 oneOrganisationUser = 1001;
int belongingRows = -1;
QHash<QString, double> belongingUnruled;

QString storedTable(const char *alias)
{
    const MetaObject *o = objectHelper->metaObjectByAlias(QString::fromUtf8(alias));
    return o ? StoredNames::qualified(o->schema, o->storedName) : QString();
}

QString storedColumns(const QList<const char *> &aliases)
{
    QStringList list;
    for (const char *alias : aliases)
        list << StoredNames::quoted(StoredNames::forAlias(QString::fromUtf8(alias)));
    return list.join(QStringLiteral(", "));
}

bool run(const QString &sql)
{
    QSqlQuery q(dbUtils->getDb());
    if (q.exec(sql))
        return true;
    qWarning("bench_records: %s failed: %s", qPrintable(sql.left(200)), qPrintable(q.lastError().text()));
    return false;
}

bool setUpBelonging(int rows)
{
    if (!setUp(belongingContracts))
        return false;
    if (belongingRows == rows)
        return true;
    const QString numbers =
        QStringLiteral("WITH RECURSIVE seq(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM seq WHERE i < %1) ").arg(rows);
    const QString stages = storedTable("Этапы"), results = storedTable("РезультатыНиокр");
    const QString named = storedTable("ДоступОрганизацийКЗаписям");
    dbUtils->beginTransaction();
    bool ok = run(QStringLiteral("DELETE FROM %1").arg(results)) && run(QStringLiteral("DELETE FROM %1").arg(stages))
        && run(QStringLiteral("DELETE FROM %1").arg(named))
        && run(numbers
               + QStringLiteral("INSERT INTO %1 (%2) SELECT i, 'st-' || i, '' || (i % 7 + 1), 'Этап работы ' || i,"
                                " i % %3 + 1, 100000.0 + i FROM seq")
                     .arg(stages, storedColumns({"Код", "УУИД", "Номер", "НаименованиеЭтапа", "НомерКонтракта", "ЦенаЭтапа"}))
                     .arg(belongingContracts))
        && run(numbers
               + QStringLiteral("INSERT INTO %1 (%2) SELECT i, 'rs-' || i, 'Результат работы ' || i, i % %3 + 1, i,"
                                " i % %3 + 1 FROM seq")
                     .arg(results, storedColumns({"Код", "УУИД", "НаименованиеОбъекта", "НомерДоговора", "НомерЭтапа",
                                                  "НомерКонтракта"}))
                     .arg(belongingContracts));
    // Another organisation than the contract's: the register lets a few more rows through.
    for (const auto &kind : {qMakePair(QStringLiteral("Этапы"), QStringLiteral("st-")),
                             qMakePair(QStringLiteral("РезультатыНиокр"), QStringLiteral("rs-"))})
        ok = ok
            && run(numbers
                   + QStringLiteral("INSERT INTO %1 (%2) SELECT 'ra-%3' || i, 'Справочники.%4', '%3' || i, (i * 3) % 20 + 1 FROM seq")
                         .arg(named, storedColumns({"УУИД", "ИмяОбъекта", "UuidОбъекта", "Организация"}), kind.second,
                              kind.first));
    if (ok && belongingRows < 0)
        ok = run(QStringLiteral("INSERT INTO %1 (%2) VALUES ('u%3', 'Одна организация', 'one', %3)")
                     .arg(storedTable("Пользователи"), storedColumns({"УУИД", "Наименование", "Логин", "Код"}))
                     .arg(oneOrganisationUser))
            && run(QStringLiteral("INSERT INTO %1 (%2) VALUES ('uo-one', %3, 1)")
                       .arg(storedTable("СоответствиеПользователейОрганизациям"),
                            storedColumns({"УУИД", "Пользователь", "Организация"}))
                       .arg(oneOrganisationUser));
    if (!ok || !dbUtils->commitTransaction()) {
        dbUtils->rollbackTransaction();
        return false;
    }
    if (BenchDatabase::isPostgres() && !run(QStringLiteral("ANALYZE %1, %2, %3").arg(stages, results, named)))
        return false;
    belongingRows = rows;
    return true;
}

// Reads the table as the user (0: without rules) and gives the seconds of one refresh.
void readBelonging(benchmark::State &state, const char *alias, quint64 user)
{
    const int size = int(state.range(0));
    if (!setUpBelonging(size)) {
        state.SkipWithError("set-up failed");
        return;
    }
    if (user == oneOrganisationUser)
        dbUtils->connectUser(DBUtils::UserInfo(user, QStringLiteral("one"), QStringLiteral("one"), QString()));
    else if (user)
        dbUtils->connectUser(BenchDatabase::reader());
    ObjectDataUnit *unit = objectDataHelper->getContentDataUnit(
        BenchDatabase::table(QString::fromUtf8(alias)), {}, ObjectHelper::ObjectInfo(QStringLiteral("bench%1").arg(++unitNumber), 0));
    unit->setPrivilegeMode(user == 0);
    const double perRun = secondsPerRefresh(state, unit);
    state.counters["rows"] = unit->getDataItemsCount();
    objectDataHelper->deleteObjectDataUnit(unit);
    if (user)
        dbUtils->disconnectUser();
    if (user == 0)
        belongingUnruled[QString::fromUtf8(alias)] = perRun;
    else if (belongingUnruled.value(QString::fromUtf8(alias)) > 0)
        state.counters["vs_without_rules"] = perRun / belongingUnruled.value(QString::fromUtf8(alias));
}

void registerBelonging()
{
    for (const char *alias : {"Этапы", "РезультатыНиокр"}) {
        const QString name = QString::fromUtf8(alias);
        benchmark::RegisterBenchmark(qPrintable(QStringLiteral("belongingWithoutRules/") + name),
                                     [alias](benchmark::State &s) { readBelonging(s, alias, 0); })
            ->Arg(100000)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(qPrintable(QStringLiteral("belongingRecordSet/reader/") + name),
                                     [alias](benchmark::State &s) { readBelonging(s, alias, BenchDatabase::reader().id); })
            ->Arg(100000)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(qPrintable(QStringLiteral("belongingRecordSet/oneOrganisation/") + name),
                                     [alias](benchmark::State &s) { readBelonging(s, alias, oneOrganisationUser); })
            ->Arg(100000)->Unit(benchmark::kMillisecond);
    }
}

// A client's start after a bulk load: the schema builder's pass (every start runs it) over a
// database whose reminders got 100 000 rows by a load, analysed since (as autovacuum analyses a
// table loaded long before it vacuums it) but not vacuumed (autovacuum kept off the table),
// against the same pass once the table is vacuumed, measured right after in the same run (the
// yardstick: vacuumed_s, vs_vacuumed). On SQLite the statistics are its ANALYZE's, made for the
// yardstick alone.
void startAfterBulkLoad(benchmark::State &state)
{
    const int rows = int(state.range(0));
    if (!BenchDatabase::setUp("bench_records")) {
        state.SkipWithError("set-up failed");
        return;
    }
    const bool postgres = BenchDatabase::isPostgres();
    const QString reminders = storedTable("Уведомления");
    // Texts in the one form of a UUID, the row's number in the last group.
    const QString uuid = postgres ? QStringLiteral("'%1' || lpad(i::text, 12, '0')")
                                  : QStringLiteral("'%1' || substr('000000000000' || i, -12)");
    // Each reminder is about a stored record (the database refuses one about no record): a
    // contract of the demo.
    const QString document = QStringLiteral("(SELECT %1 FROM %2 ORDER BY 1 LIMIT 1)")
                                 .arg(storedColumns({"УУИД"}), storedTable("ДоговорныеДокументы"));
    auto start = [&state]() {
        SchemaBuilder builder(*objectHelper, dbUtils->getDb());
        const auto began = std::chrono::steady_clock::now();
        if (!builder.build() || !builder.statements().isEmpty())
            state.SkipWithError("the start built something");
        return secondsSince(began);
    };
    // One start before the load, untimed: both measurements find the process as warm. The
    // reminders' recipient and author is a stored user: the database keeps that link.
    const QString users = storedTable("Пользователи");
    bool ok = run(QStringLiteral("DELETE FROM %1").arg(reminders)) && start() > 0
        && run(QStringLiteral("INSERT INTO %1 (%2) SELECT 1, 'u-reminders', 'Получатель', 'recipient' "
                              "WHERE NOT EXISTS (SELECT 1 FROM %1 WHERE %3 = 1)")
                   .arg(users, storedColumns({"Код", "УУИД", "Наименование", "Логин"}), storedColumns({"Код"})))
        && (!postgres || run(QStringLiteral("ALTER TABLE %1 SET (autovacuum_enabled = false)").arg(reminders)))
        && run(QStringLiteral("WITH RECURSIVE seq(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM seq WHERE i < %1) ").arg(rows)
               + QStringLiteral("INSERT INTO %1 (%2) SELECT i, %3, 'Срок ' || i, %4, '', 1, 1 FROM seq")
                     .arg(reminders,
                          storedColumns({"Код", "УУИД", "Наименование", "СсылкаНаДокумент", "СсылкаНаЗапись",
                                         "ПолучательУведомления", "АвторУведомления"}),
                          uuid.arg(QStringLiteral("a1a1a1a1-0000-4000-8000-")), document));
    if (!ok || (postgres && !run(QStringLiteral("ANALYZE %1").arg(reminders)))) {
        state.SkipWithError("the reminders were not loaded");
        return;
    }
    double loaded = 0;
    for (auto _ : state)
        loaded += start();
    const int runs = int(qMax<benchmark::IterationCount>(1, state.iterations()));
    double vacuumed = 0;
    if (run(postgres ? QStringLiteral("VACUUM ANALYZE %1").arg(reminders) : QStringLiteral("ANALYZE")))
        for (int i = 0; i < runs; ++i)
            vacuumed += start();
    if (postgres)
        run(QStringLiteral("ALTER TABLE %1 RESET (autovacuum_enabled)").arg(reminders));
    run(QStringLiteral("DELETE FROM %1").arg(reminders));
    state.counters["loaded_s"] = loaded / runs;
    state.counters["vacuumed_s"] = vacuumed / runs;
    state.counters["vs_vacuumed"] = vacuumed > 0 ? loaded / vacuumed : 0;
}

} // namespace

// Size by size, each yardstick before what is measured against it; on SQLite a million rows
// besides.
void registerBenchmarks()
{
    const bool sqlite = !BenchDatabase::isPostgres();
    for (const int rows : {10000, 100000, 1000000}) {
        if (rows < 1000000)
            benchmark::RegisterBenchmark("plainQueryYardstick", plainQueryYardstick)->Arg(rows)->Unit(benchmark::kMillisecond);
        else if (!sqlite)
            break;
        benchmark::RegisterBenchmark("rawLoopYardstick", rawLoopYardstick)->Arg(rows)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("refreshRecordSet", refreshRecordSet)->Arg(rows)->Unit(benchmark::kMillisecond);
        if (rows == 10000)
            benchmark::RegisterBenchmark("ruledRecordSet", ruledRecordSet)->Arg(rows)->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("writeOneRecord", writeOneRecord)->Unit(benchmark::kMillisecond);
    registerBelonging();
    benchmark::RegisterBenchmark("startAfterBulkLoad", startAfterBulkLoad)->Arg(100000)->Iterations(5)->Unit(benchmark::kMillisecond);
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    registerBenchmarks();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    BenchDatabase::tearDown();
    return 0;
}
