// Translations per second of meta-queries: a typical report query with joins, a link path and
// conditions, in both output forms and for both databases, and a record-set filter. No database
// is opened: translation alone is measured.
#include "objecthelper.h"
#include "queryparser.h"
#include "querysyntax.h"

#include <QCoreApplication>
#include <QDate>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Builds the metadata helper from the s_content_meta description on the first call and hands the
// same instance to every later call, so its loading is paid once per process and never inside a
// timed loop; a failed init ends the program through qFatal.
ObjectHelper *metadata()
{
    static std::unique_ptr<ObjectHelper> helper;
    if (!helper) {
        helper.reset(new ObjectHelper(QStringLiteral("s_content_meta"),
                                      ObjectHelper::metabaseDir() + QStringLiteral("/s_content_meta.json")));
        if (!helper->init())
            qFatal("metadata: %s", qPrintable(helper->errorString()));
    }
    return helper.get();
}

// One translation of this text passes through an inner join, two left joins, a link path through a
// reference (Д.ТипДоговорногоДокумента.Наименование), a date literal, the named parameter
// :customer, an IN list, IS NULL and ORDER BY with NULLS LAST.
const QString typicalQuery = QStringLiteral(
    "SELECT\n Д.НомерКонтракта AS Номер,\n Д.ДатаЗаключенияКонтракта AS Дата,\n Заказчик.Наименование AS Заказчик,\n"
    " Исполнитель.Наименование AS Исполнитель,\n Э.НаименованиеЭтапа AS Этап,\n Э.ЦенаЭтапа AS Цена,\n"
    " Д.ТипДоговорногоДокумента.Наименование AS Тип\n"
    "FROM\n Справочники.ДоговорныеДокументы AS Д\n"
    "INNER JOIN Справочники.Организации AS Заказчик ON Заказчик.Код = Д.Заказчик\n"
    "LEFT JOIN Справочники.Организации AS Исполнитель ON Исполнитель.Код = Д.ГоловнойИсполнительСокращенноеНаименование\n"
    "LEFT JOIN Справочники.Этапы AS Э ON Э.НомерКонтракта = Д.Код\n"
    "WHERE\n Д.ДатаЗаключенияКонтракта >= '2021.01.01'\n AND Заказчик.Наименование ILIKE :customer\n"
    " AND (Э.ЦенаЭтапа > 1000000 OR Э.Код IS NULL)\n AND Д.Код NOT IN (100, 200, 300)\n"
    "ORDER BY Д.ДатаЗаключенияКонтракта DESC NULLS LAST, Э.Код;");

// The parser and its bind list are made before the loop, so each iteration times only translate();
// the bind list supplies the value for :customer in the typical query.
void translateTypical(benchmark::State &state, const char *driver, QueryParser::OutputForm form)
{
    QueryParser parser(metadata());
    parser.setDriver(QString::fromLatin1(driver));
    const QList<DBUtils::QueryBindValue> binds{DBUtils::QueryBindValue(QStringLiteral("customer"), QStringLiteral("%мин%"))};
    for (auto _ : state) {
        const QueryParser::Translation t = parser.translate(typicalQuery, binds, form);
        if (!t.ok)
            state.SkipWithError(qPrintable(t.error));
        // Handing the text's data to DoNotOptimize keeps the compiler from dropping the
        // translation as unused.
        benchmark::DoNotOptimize(t.sql.constData());
    }
    // One item per translation, so the reported items per second are translations per second.
    state.SetItemsProcessed(state.iterations());
}

// The driver strings are Qt's SQL driver names: the same query is translated with bound values for
// SQLite and for PostgreSQL, and for PostgreSQL once more in the self-contained form.
void BM_TranslateBoundSqlite(benchmark::State &state) { translateTypical(state, "QSQLITE", QueryParser::BoundValues); }
void BM_TranslateBoundPostgres(benchmark::State &state) { translateTypical(state, "QPSQL", QueryParser::BoundValues); }
void BM_TranslateSelfContainedPostgres(benchmark::State &state)
{
    translateTypical(state, "QPSQL", QueryParser::SelfContained);
}

// Translates a record-set filter for the table ДоговорныеДокументы under the alias t: two
// conditions, the second reaching through a link path, and one ordering term.
void BM_RecordFilter(benchmark::State &state)
{
    QueryParser parser(metadata());
    parser.setDriver(QStringLiteral("QPSQL"));
    const QStringList conditions{QStringLiteral("ДоговорныеДокументы.Заказчик=12 AND ДоговорныеДокументы.НомерКонтракта is not null"),
                                 QStringLiteral("ДоговорныеДокументы.Заказчик.Наименование ILIKE '%прибор%'")};
    const QStringList order{QStringLiteral("ДоговорныеДокументы.ДатаЗаключенияКонтракта DESC NULLS LAST")};
    for (auto _ : state) {
        const QueryParser::RecordFilter f = parser.translateRecordFilter(
            QStringLiteral("ДоговорныеДокументы"), QStringLiteral("t"), conditions, order);
        if (!f.ok)
            state.SkipWithError(qPrintable(f.error));
        benchmark::DoNotOptimize(f.where.constData());
    }
    state.SetItemsProcessed(state.iterations());
}

// The largest texts the language accepts: an IN list of the most values and the deepest nesting
// of brackets and NOT; both must translate in time linear in their size.
QString longInList()
{
    // The numbers 1 to maxListItems joined by commas, so the list holds exactly as many values as
    // the syntax allows.
    QStringList values;
    for (int i = 0; i < QuerySyntax::maxListItems; ++i)
        values << QString::number(i + 1);
    return QStringLiteral("SELECT Д.НомерКонтракта FROM Справочники.ДоговорныеДокументы AS Д WHERE Д.Код IN (%1)")
        .arg(values.join(QStringLiteral(", ")));
}

QString deepestNesting()
{
    // Integer halving: "NOT (" is repeated half times and as many closing brackets follow, so the
    // brackets balance; an odd maxNesting rounds down, so 7 would give 3 of each.
    const int half = QuerySyntax::maxNesting / 2;
    return QStringLiteral("SELECT Д.НомерКонтракта FROM Справочники.ДоговорныеДокументы AS Д WHERE %1Д.Код = 1%2")
        .arg(QStringLiteral("NOT (").repeated(half), QString(half, QLatin1Char(')')));
}

void translateText(benchmark::State &state, const QString &text, QueryParser::OutputForm form)
{
    QueryParser parser(metadata());
    parser.setDriver(QStringLiteral("QPSQL"));
    // The same timing pattern as translateTypical, but with no bind values and for PostgreSQL
    // only.
    for (auto _ : state) {
        const QueryParser::Translation t = parser.translate(text, {}, form);
        if (!t.ok)
            state.SkipWithError(qPrintable(t.error));
        benchmark::DoNotOptimize(t.sql.constData());
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_LongestInListBound(benchmark::State &state) { translateText(state, longInList(), QueryParser::BoundValues); }
void BM_LongestInListSelfContained(benchmark::State &state)
{
    translateText(state, longInList(), QueryParser::SelfContained);
}
void BM_DeepestNesting(benchmark::State &state) { translateText(state, deepestNesting(), QueryParser::BoundValues); }

// A text past the limits is refused quickly: an IN list ten times too long.
void BM_RefusedInList(benchmark::State &state)
{
    // The over-long text is built before the loop, so only the refusal is timed; this parser gets
    // no driver, and translate runs with its default output form.
    QStringList values;
    for (int i = 0; i < 10 * QuerySyntax::maxListItems; ++i)
        values << QString::number(i + 1);
    const QString text = QStringLiteral("SELECT Д.Код FROM Справочники.ДоговорныеДокументы AS Д WHERE Д.Код IN (%1)")
                             .arg(values.join(QStringLiteral(", ")));
    QueryParser parser(metadata());
    for (auto _ : state) {
        const QueryParser::Translation t = parser.translate(text, {});
        // An accepted text means the limit did not hold, so the run is reported as an error.
        if (t.ok)
            state.SkipWithError("a list past the limit was accepted");
        benchmark::DoNotOptimize(t.error.constData());
    }
}

} // namespace

BENCHMARK(BM_TranslateBoundSqlite);
BENCHMARK(BM_TranslateBoundPostgres);
BENCHMARK(BM_TranslateSelfContainedPostgres);
BENCHMARK(BM_RecordFilter);
// The largest texts are reported in milliseconds, the others in the library's default unit.
BENCHMARK(BM_LongestInListBound)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongestInListSelfContained)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeepestNesting);
BENCHMARK(BM_RefusedInList)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // The QCoreApplication exists before any benchmark runs, for the Qt classes the parser uses.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
