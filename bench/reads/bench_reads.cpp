// Reads through the client's query executor against the database's own client library reading
// the same SQL on the same connection, the two timed alternately in one loop; the ratio of their
// medians is the figure (x_own_loop):
// - nativeRead: a raw SQL text ("NATIVE …") an administrator runs, every value of every row read
//   as its caller reads it (QSqlQuery::value), against that SQL read by the client library:
//   libpq's single-row loop on PostgreSQL (PQsendQuery, PQsetSingleRowMode, PQgetResult), SQLite's
//   sqlite3_prepare_v2 and sqlite3_step, every value of every row read and let go;
// - metaQueryRead: a meta-query of the same columns, against the same loop over the SQL it
//   translates to (its values written into the text).
// - nativeTextRead: the same as nativeRead, of five text columns (Cyrillic, 7 to 55 characters).
// Rows: contracts of five columns (a number, two texts, a date, a price), 100 000 of them and one.
//
//   build/bench/bench_reads                       # SQLite, a temporary file
//   VN_TEST_DB=QPSQL build/bench/bench_reads      # the test cluster (scripts/pgcluster.sh, vn_pg_start)
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include <QCoreApplication>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <libpq-fe.h>
#include <sqlite3.h>

#include "benchdatabase.h"
#include "dbutils.h"
#include "median.h"
#include "objectdatahelper.h"
#include "queryexecutor.h"
#include "queryparser.h"
#include "storednames.h"

namespace {

const int contractCount = 100000;

QString quotedColumn(const char *alias)
{
    return StoredNames::quoted(StoredNames::forAlias(QString::fromUtf8(alias)));
}

QString contractsTable()
{
    const MetaObject *contracts = objectHelper->metaObjectByAlias(QStringLiteral("ДоговорныеДокументы"));
    return StoredNames::qualified(contracts->schema, contracts->storedName);
}

// The contracts, with the texts of a work's cipher, full name and annotation besides those the
// filling gives.
bool setUp()
{
    static bool made = false;
    if (made)
        return true;
    made = BenchDatabase::setUp("bench_reads") && BenchDatabase::fillContracts(contractCount)
        && BenchDatabase::connectAdministrator();
    if (made) {
        QSqlQuery texts(dbUtils->getDb());
        made = texts.exec(QStringLiteral("UPDATE %1 SET %2 = 'Шифр-' || %5, %3 = 'Полное наименование работы номер ' || %5, "
                                         "%4 = 'Аннотация к работе ' || %5 || ': исследование и разработка'")
                              .arg(contractsTable(), quotedColumn("ШифрРаботы"), quotedColumn("ПолноеНаименованиеРаботы"),
                                   quotedColumn("Аннотация"), quotedColumn("Код")));
        if (!made)
            qWarning("bench_reads: %s", qPrintable(texts.lastError().text()));
    }
    if (made)
        QueryParser::prepareConnection(dbUtils->getDb());
    return made;
}

// The columns read of the contracts numbered 1 to rows: five of a contract's kinds (a number,
// two texts, a date, a price), or five texts.
enum class Columns { Kinds, Texts };

QString nativeSql(int rows, Columns kind = Columns::Kinds)
{
    QStringList columns;
    const QList<const char *> aliases = kind == Columns::Kinds
        ? QList<const char *>{"Код", "НомерКонтракта", "ДатаЗаключенияКонтракта", "ЦенаРаботы", "НаименованиеРаботы"}
        : QList<const char *>{"НомерКонтракта", "ШифрРаботы", "НаименованиеРаботы", "ПолноеНаименованиеРаботы", "Аннотация"};
    for (const char *alias : aliases)
        columns << quotedColumn(alias);
    return QStringLiteral("SELECT %1 FROM %2 WHERE %3 <= %4")
        .arg(columns.join(QStringLiteral(", ")), contractsTable(), quotedColumn("Код"))
        .arg(rows);
}

QString metaQuery(int rows)
{
    return QStringLiteral("SELECT Д.Код AS Код, Д.НомерКонтракта AS Номер, Д.ДатаЗаключенияКонтракта AS Дата, "
                          "Д.ЦенаРаботы AS Цена, Д.НаименованиеРаботы AS Работа "
                          "FROM Справочники.ДоговорныеДокументы AS Д WHERE Д.Код <= %1")
        .arg(rows);
}

// The client library's own loop: every value of every row read (the sum of their lengths and
// first bytes, so that none is left unread) and let go. -1 when the SQL failed.
qint64 ownLoop(const QByteArray &sql, int *rows)
{
    const QVariant handle = dbUtils->getDb().driver()->handle();
    qint64 sum = 0;
    *rows = 0;
    if (!BenchDatabase::isPostgres()) {
        sqlite3 *db = *static_cast<sqlite3 *const *>(handle.constData());
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.constData(), sql.size(), &statement, nullptr) != SQLITE_OK)
            return -1;
        sum = BenchDatabase::stepThrough(statement, rows);
        sqlite3_finalize(statement);
        return sum;
    }
    PGconn *connection = *static_cast<PGconn *const *>(handle.constData());
    if (!PQsendQuery(connection, sql.constData()) || !PQsetSingleRowMode(connection))
        return -1;
    bool failed = false;
    while (PGresult *result = PQgetResult(connection)) {
        if (PQresultStatus(result) == PGRES_SINGLE_TUPLE) {
            for (int c = 0, columns = PQnfields(result); c < columns; ++c)
                if (!PQgetisnull(result, 0, c))
                    sum += PQgetlength(result, 0, c) + static_cast<unsigned char>(*PQgetvalue(result, 0, c));
            ++*rows;
        } else if (PQresultStatus(result) != PGRES_TUPLES_OK) {
            failed = true;
        }
        PQclear(result);
    }
    return failed ? -1 : sum;
}

// A read through the executor, every value of every row read as its caller reads it. -1 when it
// failed.
qint64 executorRead(const QString &text, int *rows)
{
    QueryExecutor::Result result = objectDataHelper->getQueryExecutor()->execQuery(text, true, false, {});
    *rows = 0;
    if (!result.success) {
        qWarning("bench_reads: %s", qPrintable(result.error));
        return -1;
    }
    const int columns = result.query.record().count();
    qint64 nulls = 0;
    while (result.query.next()) {
        for (int c = 0; c < columns; ++c) {
            const QVariant value = result.query.value(c);
            benchmark::DoNotOptimize(value);
            nulls += value.isNull();
        }
        ++*rows;
    }
    return nulls;
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void readAgainstOwnLoop(benchmark::State &state, bool meta, Columns kind = Columns::Kinds)
{
    const int rows = int(state.range(0));
    if (!setUp()) {
        state.SkipWithError("set-up failed");
        return;
    }
    QString text = QStringLiteral("NATIVE ") + nativeSql(rows, kind);
    QString sql = nativeSql(rows, kind);
    if (meta) {
        text = metaQuery(rows);
        // The values the executor binds written into the text.
        const QueryParser::Translation t =
            objectDataHelper->getQueryParser()->translate(text, {}, QueryParser::SelfContained);
        if (!t.ok) {
            state.SkipWithError(qPrintable(t.error));
            return;
        }
        sql = t.sql;
    }
    const QByteArray ownSql = sql.toUtf8();
    std::vector<double> ours, own;
    for (auto _ : state) {
        int ownRows = 0, ourRows = 0;
        const auto start = std::chrono::steady_clock::now();
        const qint64 sum = ownLoop(ownSql, &ownRows);
        const auto between = std::chrono::steady_clock::now();
        const qint64 nulls = executorRead(text, &ourRows);
        own.push_back(std::chrono::duration<double>(between - start).count());
        ours.push_back(secondsSince(between));
        benchmark::DoNotOptimize(sum + nulls);
        if (sum < 0 || nulls < 0 || ownRows != rows || ourRows != rows) {
            state.SkipWithError("a read failed or missed rows");
            return;
        }
        state.SetIterationTime(ours.back());
    }
    state.counters["rows"] = rows;
    state.counters["own_loop_us"] = median(own) * 1e6;
    state.counters["x_own_loop"] = median(ours) / median(own);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    for (const int rows : {contractCount, 1}) {
        const auto unit = rows > 1 ? benchmark::kMillisecond : benchmark::kMicrosecond;
        // Ten rounds at least of the big read, for a median that holds on a shared machine.
        const double seconds = rows > 1 ? 2.0 : 0.5;
        benchmark::RegisterBenchmark("nativeRead", [](benchmark::State &s) { readAgainstOwnLoop(s, false); })
            ->Arg(rows)->UseManualTime()->MinTime(seconds)->Unit(unit);
        benchmark::RegisterBenchmark("metaQueryRead", [](benchmark::State &s) { readAgainstOwnLoop(s, true); })
            ->Arg(rows)->UseManualTime()->MinTime(seconds)->Unit(unit);
        if (rows > 1)
            benchmark::RegisterBenchmark("nativeTextRead", [](benchmark::State &s) { readAgainstOwnLoop(s, false, Columns::Texts); })
                ->Arg(rows)->UseManualTime()->MinTime(seconds)->Unit(unit);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    BenchDatabase::tearDown();
    return 0;
}
