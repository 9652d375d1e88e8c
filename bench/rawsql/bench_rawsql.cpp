// The raw read check against PostgreSQL's parser itself: RawSql::checkRead, with the system's
// tables of the metadata, of three texts (text:0 the demo's data set of about 170 bytes, text:1 a
// print form's data set of about 12 KB whose columns are computed of three joined tables, text:2
// one of about 11 KB whose columns are 31 scalar sub-selects), each round timed beside
// libpg_query's pg_query_parse of the same text in the same process (the parse and its tree
// written out, which is all the parser does). Reported as x_parse: how many times the parse's
// time the check takes (the goal: within 5 for the short text, within 3 for the long ones). The
// check of a user who is no administrator, with the users' secret columns, is the same walk and
// is timed as x_parse_user.
//
//   build/bench/bench_rawsql
//   VN_DATA_DIR=build/share/vespera build/bench/bench_rawsql   # metadata of another data folder

#include "metaobject.h"
#include "objecthelper.h"
#include "rawsql.h"
#include "testsupport.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QStringList>

#include <pg_query.h>

#include <chrono>

namespace {

const RawSql::Tables &tables(bool secrets)
{
    static const auto make = [](bool withSecrets) {
        QString dataDir = qEnvironmentVariable("VN_DATA_DIR");
        if (dataDir.isEmpty())
            dataDir = TestSupport::buildPath(VN_DATA_DIR_DEFAULT);
        const ObjectHelper metadata(QStringLiteral("s_content_meta"),
                                    QDir(dataDir).filePath(QStringLiteral("metabase/s_content_meta.json")));
        RawSql::Tables made;
        for (const MetaObject *object : metadata.metaObjects())
            if (object->isTable()) {
                made.add(object->schema, object->storedName, object->storedColumns());
                if (withSecrets && object->alias == QLatin1String("Пользователи"))
                    for (const char *secret : {"Соль", "Пароль"})
                        made.addSecret(object->schema, object->storedName, QString::fromUtf8(secret));
            }
        return made;
    };
    static const RawSql::Tables administrator = make(false);
    static const RawSql::Tables user = make(true);
    return secrets ? user : administrator;
}

// The demo's own data set of a result's card.
QString shortText()
{
    return QStringLiteral("SELECT r.\"НаименованиеОбъекта\", r.\"НомерОхранногоДокумента\" FROM "
                          "s_content.\"РезультатыНиокр\" r WHERE r.\"Код\" = 1");
}

// A print form's data set of about 10 KB: columns computed of a contract, its organisation and
// author, conditions, a sub-query and an order.
QString printFormText()
{
    QStringList columns;
    const QStringList fields{QStringLiteral("НомерКонтракта"), QStringLiteral("ЦенаРаботы"), QStringLiteral("НаименованиеРаботы"),
                             QStringLiteral("ДатаЗаключенияКонтракта"), QStringLiteral("ШифрРаботы")};
    for (int i = 0; columns.join(QStringLiteral(", ")).size() < 9000; ++i) {
        const QString field = fields.at(i % fields.size());
        columns << QStringLiteral("CASE WHEN d.\"%1\" IS NULL THEN '—' ELSE upper(trim(COALESCE(d.\"%1\"::text, '') || ' ' || "
                                  "o.\"Наименование\")) END AS \"Поле%2\"")
                       .arg(field)
                       .arg(i);
    }
    return QStringLiteral("SELECT %1, a.\"Наименование\" AS author, (SELECT count(*) FROM s_content.\"Этапы\" e "
                          "WHERE e.\"НомерКонтракта\" = d.\"Код\") AS stages FROM s_content.\"ДоговорныеДокументы\" d "
                          "JOIN s_content.\"Организации\" o ON o.\"Код\" = d.\"Заказчик\" LEFT JOIN "
                          "s_content.\"Пользователи\" a ON a.\"Код\" = d.\"СозданПользователь\" WHERE d.\"Код\" = 5 "
                          "AND to_char(d.\"ДатаЗаключенияКонтракта\", 'YYYY') >= '2020' ORDER BY 1")
        .arg(columns.join(QStringLiteral(", ")));
}

// A print form's data set of about 10 KB whose columns are scalar sub-selects, as a form that
// names a contract's customer, executor, stages and results field by field writes it: each one
// a SELECT of its own over another table, correlated with the contract.
QString subSelectsText()
{
    struct Looked {
        const char *table;
        const char *column;
        const char *key;
        const char *link;
    };
    const QList<Looked> looked{
        {"Организации", "Наименование", "Код", "Заказчик"},
        {"Организации", "ИНН", "Код", "Заказчик"},
        {"Организации", "ЮридическийАдрес", "Код", "Заказчик"},
        {"ТипыДоговорныхДокументов", "Наименование", "Код", "ТипДоговорногоДокумента"},
        {"Этапы", "НаименованиеЭтапа", "НомерКонтракта", "Код"},
        {"РезультатыНиокр", "НаименованиеОбъекта", "НомерКонтракта", "Код"},
    };
    QStringList columns;
    for (int i = 0; i < 31; ++i) {
        const Looked &l = looked.at(i % looked.size());
        columns << QStringLiteral("(SELECT COALESCE(max(x%1.\"%2\")::text, '—') FROM s_content.\"%3\" x%1 "
                                  "LEFT JOIN s_content.\"Пользователи\" u%1 ON u%1.\"Код\" = x%1.\"СозданПользователь\" "
                                  "WHERE x%1.\"%4\" = d.\"%5\" AND (u%1.\"Наименование\" IS NULL OR x%1.\"Код\" > %1)) "
                                  "AS \"Поле%1\"")
                       .arg(i)
                       .arg(QString::fromUtf8(l.column), QString::fromUtf8(l.table), QString::fromUtf8(l.key),
                            QString::fromUtf8(l.link));
    }
    return QStringLiteral("SELECT d.\"НомерКонтракта\", d.\"ЦенаРаботы\", %1 FROM s_content.\"ДоговорныеДокументы\" d "
                          "WHERE d.\"Код\" = 5 ORDER BY 1")
        .arg(columns.join(QStringLiteral(", ")));
}

QString benchText(int kind)
{
    return kind == 0 ? shortText() : kind == 1 ? printFormText() : subSelectsText();
}

void BM_RawReadCheck(benchmark::State &state)
{
    const QString text = benchText(int(state.range(0)));
    const bool secrets = state.range(1) != 0;
    const QByteArray utf8 = text.toUtf8();
    const RawSql::Tables &allowed = tables(secrets);
    const RawSql::ReadCheck check = RawSql::checkRead(text, RawSql::Dialect::PostgreSql, allowed);
    if (!check.reads()) {
        state.SkipWithError(qPrintable(check.reason()));
        return;
    }
    double parseSeconds = 0;
    double checkSeconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        PgQueryParseResult parsed = pg_query_parse(utf8.constData());
        benchmark::DoNotOptimize(parsed.parse_tree);
        pg_query_free_parse_result(parsed);
        const auto parsedAt = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(RawSql::checkRead(text, RawSql::Dialect::PostgreSql, allowed).verdict);
        const auto checkedAt = std::chrono::steady_clock::now();
        parseSeconds += std::chrono::duration<double>(parsedAt - start).count();
        const double took = std::chrono::duration<double>(checkedAt - parsedAt).count();
        checkSeconds += took;
        state.SetIterationTime(took);
    }
    state.SetLabel(QStringLiteral("%1 bytes").arg(utf8.size()).toStdString());
    if (parseSeconds > 0)
        state.counters[secrets ? "x_parse_user" : "x_parse"] = checkSeconds / parseSeconds;
}
BENCHMARK(BM_RawReadCheck)->ArgsProduct({{0, 1, 2}, {0, 1}})->ArgNames({"text", "user"})->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
