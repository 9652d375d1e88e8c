// A 10 000-row contract sheet loaded through the import window, as the user loads it (the
// search of every row, the write, the access procedures and the journal's status row), and
// loaded again over what it stored, against two yardsticks of bulk inserts through the record
// services: the same contracts alone, and every row the load stores (the contracts, their
// access rows, the journal and its status rows), copied from a load made beforehand. All run on
// the demo database (SQLite unless VN_TEST_DB says otherwise); the workbook is written once by
// openpyxl. The first load reports its time as a multiple of each yardstick's in the same run
// (x_every_stored_row, x_contracts_alone). The run keeps its settings and files in a home of its
// own: the user's stay as they were.
#include <benchmark/benchmark.h>

#include <chrono>

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QToolButton>

#include "dbutils.h"
#include "linkrules.h"
#include "metabaseconstants.h"
#include "modalwidgetcloser.h"
#include "objectdatahelper.h"
#include "objectdataunit.h"
#include "objectguihelper.h"
#include "objecthelper.h"
#include "benchbed.h"
#include "plugintestbed.h"
#include "runhome.h"
#include "storednames.h"

using ObjectInfo = ObjectHelper::ObjectInfo;

namespace {

// VN_BENCH_ROWS gives another size, for a quick look.
const int rows = qEnvironmentVariableIsEmpty("VN_BENCH_ROWS") ? 10000 : qEnvironmentVariableIntValue("VN_BENCH_ROWS");

PluginTestBed *bed = nullptr;
QTemporaryDir *dir = nullptr;
QString workbook;

// The six sheets with their titles; the contract sheet with `rows` new state contracts of two
// stored organisations.
const char writerScript[] = R"PY(
import sys, openpyxl
rows = int(sys.argv[2])
titles = {
    "Программа": {1: "ИД", 6: "Наименование"},
    "Юридическое лицо": {1: "ИД", 2: "Наименование", 3: "Сокращенное наименование", 4: "Полное имя руководителя",
                         5: "Должность", 6: "ОГРН", 7: "ОКПО", 8: "ИНН", 9: "КПП", 10: "ОКАТО", 11: "ОКФС",
                         12: "ОКОГУ", 13: "Юридический адрес", 14: "Фактический адрес", 15: "Контактный телефон",
                         16: "Факс", 17: "Адрес электронной почты"},
    "Этап контракта": {1: "ИД", 2: "РодительИД", 3: "Контракт", 4: "Наименование"},
    "Контракт": {1: "ИД", 4: "Шифр проекта", 8: "Родительский контракт", 15: "Корневой контракт", 16: "Программа",
                 20: "Исполнитель", 21: "Заказчик", 24: "Сумма", 30: "Дата регистрации", 33: "Описание текстовое",
                 34: "№ контракта", 35: "Дата окончания ", 38: "Наименование", 40: "Сумма собственных работ"},
    "Материальное обязательство": {1: "ИД", 9: "№ этапа", 29: "Сумма", 30: "Дата начала", 31: "Дата окончания"},
    "Шифр проекта": {1: "ИД", 2: "Наименование"},
}
book = openpyxl.Workbook(write_only=True)
for name, columns in titles.items():
    sheet = book.create_sheet(name)
    width = max(columns)
    sheet.append([columns.get(c) for c in range(1, width + 1)])
    if name == "Контракт":
        for r in range(rows):
            cells = [None] * width
            ident = "bench-%d" % r
            cells[0] = ident
            cells[7] = ident
            cells[19] = "bench-exec"
            cells[20] = "bench-cust"
            cells[23] = 1000000 + r
            cells[29] = "01.02.2015"
            cells[33] = "Б-%d" % r
            cells[34] = "31.12.2016"
            cells[37] = "Работа %d" % r
            cells[39] = 1000
            sheet.append(cells)
book.save(sys.argv[1])
)PY";

bool exec(const QString &sql)
{
    QSqlQuery q(dbUtils->getDb());
    if (q.exec(sql))
        return true;
    qWarning("bench_import: %s failed: %s", qPrintable(sql.left(200)), qPrintable(q.lastError().text()));
    return false;
}

// A table a load writes to, with its rows of that load (every field as the load left it).
struct WrittenTable {
    QString alias;
    QString kind;
    QString container;
    ObjectDataUnit *unit = nullptr;
    QString storedTable;
    QString storedKey;
    quint64 before = 0;   // the highest key before any load
    QList<QList<FieldInfo>> rows;
    QList<quint64> keys;  // each row's key in that load
    // The fields that name a record of a table written earlier in the list (its index there):
    // the database keeps the link, so a row names the key its record got in the same round.
    QList<QPair<QString, int>> links;
    QHash<quint64, quint64> roundKeys;  // a key of that load: the key the round gave the row
};
QList<WrittenTable> written;

// Takes away what a previous round stored, so that every round stores the same rows; false when
// the database refuses (logged).
bool clearStored()
{
    for (const WrittenTable &t : qAsConst(written))
        if (!exec(QStringLiteral("DELETE FROM %1 WHERE %2 > %3").arg(t.storedTable, t.storedKey).arg(t.before)))
            return false;
    return true;
}
const char notCleared[] = "what the previous round stored could not be taken away";

bool findWrittenTables()
{
    const QList<QStringList> tables{
        {QStringLiteral("ДоговорныеДокументы"), MetabaseConstants::dictTable, MetabaseConstants::dictTables},
        {QStringLiteral("ДоступОрганизацийКЗаписям"), MetabaseConstants::registerTable, MetabaseConstants::registerTables},
        {QStringLiteral("ДоступОрганизацийКДоговорам"), MetabaseConstants::registerTable, MetabaseConstants::registerTables},
        {QStringLiteral("ДоступГруппКДоговорам"), MetabaseConstants::registerTable, MetabaseConstants::registerTables},
        {QStringLiteral("ЖурналЗагрузокИзЛемб"), MetabaseConstants::dictTable, MetabaseConstants::dictTables},
        {QStringLiteral("ИнформацияПоЗагруженнымСущностям"), MetabaseConstants::partTable, MetabaseConstants::partTables},
    };
    for (const QStringList &t : tables) {
        WrittenTable w;
        w.alias = t.at(0);
        w.kind = t.at(1);
        w.container = t.at(2);
        const ObjectInfo table = objectHelper->getObjectByAlias(w.alias, ObjectInfo(w.kind, 0), ObjectInfo(w.container, 0));
        w.unit = objectDataHelper->getContentDataUnit(table, ObjectInfo(), ObjectInfo(QStringLiteral("BENCH"), 0));
        if (!w.unit)
            return false;
        w.unit->setPrivilegeMode(true);
        const DataUnitInfo description = w.unit->getDataUnit();
        const MetaField *key = objectHelper->metaField(table, description.keyFieldName);
        if (!key)
            return false;
        w.storedTable = StoredNames::qualified(description.schemaName, description.storedTableName);
        w.storedKey = StoredNames::quoted(key->storedName);
        QSqlQuery q(dbUtils->getDb());
        if (!q.exec(QStringLiteral("SELECT MAX(%1) FROM %2").arg(w.storedKey, w.storedTable)) || !q.next())
            return false;
        w.before = q.value(0).toULongLong();
        written << w;
    }
    // The tables are listed in link order: a row names records of tables before its own, and of
    // its own table only those stored before the load.
    for (const LinkRules::Link &link : LinkRules::of(*objectHelper).links()) {
        if (link.kind != LinkRules::Kind::Key || !link.target)
            continue;
        int holder = -1, target = -1;
        for (int i = 0; i < written.size(); ++i) {
            if (written.at(i).alias == link.table->alias)
                holder = i;
            if (written.at(i).alias == link.target->alias)
                target = i;
        }
        if (holder < 0 || target < 0)
            continue;
        if (target > holder) {
            qWarning("bench_import: %s names %s, written after it", qPrintable(link.table->alias), qPrintable(link.target->alias));
            return false;
        }
        written[holder].links << qMakePair(link.field->alias, target);
    }
    return true;
}

// The rows the load stored, each with every field the table gives, and their keys. Their links
// name records of that load (the journal, the contracts), whose rows the rounds take away; a
// round has them name the same records as it stored them (rowsOfThisRound): values of the same
// kind go into the same columns and indexes, which is what the insert costs.
bool keepWrittenRows()
{
    for (WrittenTable &w : written) {
        const DataUnitInfo description = w.unit->getDataUnit();
        if (!w.unit->refresh({QStringLiteral("%1.%2 > %3").arg(description.tableName, description.keyFieldName).arg(w.before)}))
            return false;
        const QList<FieldInfo> fields = w.unit->getObjectFields();
        const int count = w.unit->getDataItemsCount();
        for (int row = 0; row < count; ++row) {
            const ObjectDataUnit::DataItem item = w.unit->getObjectDataItem(row, count);
            QList<FieldInfo> record;
            for (FieldInfo f : fields) {
                const auto value = item.values.constFind(f.alias);
                if (value == item.values.constEnd() || !value->value.isValid())
                    continue;
                f.value = value->value;
                record << f;
            }
            w.rows << record;
            w.keys << item.id;
        }
    }
    return true;
}

bool loadOnce();

// The yardsticks' seconds a round in this run, for the load's ratios; 0 when not run.
double everyRowSeconds = 0;
double contractsSeconds = 0;

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool setUp()
{
    if (bed)
        return true;
    bed = setUpBenchmarkBed("bench_import");
    if (!bed)
        return false;
    for (const char *party : {"bench-exec", "bench-cust"})
        PluginTestBed::insert(QStringLiteral("Организации"), {{QStringLiteral("Ууидгезо"), QString::fromLatin1(party)},
                                                               {QStringLiteral("Наименование"), QString::fromLatin1(party)}});
    dir = new QTemporaryDir();
    workbook = dir->filePath(QStringLiteral("contracts.xlsx"));
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QString::fromUtf8(writerScript), workbook, QString::number(rows)});
    if (!python.waitForFinished(300000) || python.exitCode() != 0 || !findWrittenTables())
        return false;
    // One load beforehand gives the rows of the second yardstick.
    return loadOnce() && keepWrittenRows() && clearStored();
}

// The import window with the workbook chosen and checked, as the main menu opens it.
QWidget *checkedWindow()
{
    const QWidgetList before = QApplication::topLevelWidgets();
    const ObjectInfo procedure = objectHelper->getObjectByAlias(
        QStringLiteral("importContractsFromLEMB"), ObjectInfo(MetabaseConstants::procedure, 0),
        ObjectInfo(MetabaseConstants::procedures, 0));
    objectGuiHelper->executeOperation(procedure, ObjectInfo(MetabaseConstants::procedures, 0),
                                      MetabaseConstants::operationGET, {});
    QWidget *window = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (!before.contains(w) && w->objectName() == QLatin1String("importForm"))
            window = w;
    if (!window)
        return nullptr;
    ModalWidgetCloser closer;
    closer.addFileAnswer(workbook);
    window->findChild<QToolButton *>(QStringLiteral("fileButton"))->click();
    return window;
}

// The window checked and ready to load, or null.
QToolButton *loadButton()
{
    PluginTestBed::closeAllWindows();
    QWidget *window = checkedWindow();
    QToolButton *load = window ? window->findChild<QToolButton *>(QStringLiteral("downloadButton")) : nullptr;
    return load && load->isVisibleTo(window) ? load : nullptr;
}

bool loadOnce()
{
    QToolButton *load = loadButton();
    if (!load)
        return false;
    load->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return true;
}

void BM_LoadContractSheet(benchmark::State &state)
{
    if (!setUp()) {
        state.SkipWithError("the demo database or the workbook could not be made");
        return;
    }
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (!clearStored()) {
            state.SkipWithError(notCleared);
            return;
        }
        QToolButton *load = loadButton();
        if (!load) {
            state.SkipWithError("the workbook did not pass its check");
            return;
        }
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        load->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        seconds += secondsSince(start);
    }
    state.SetItemsProcessed(state.iterations() * rows);
    // How many times the yardsticks' time the load takes (1 is as fast as the bulk insert).
    const double round = seconds / double(state.iterations());
    if (everyRowSeconds > 0)
        state.counters["x_every_stored_row"] = round / everyRowSeconds;
    if (contractsSeconds > 0)
        state.counters["x_contracts_alone"] = round / contractsSeconds;
}

// The same workbook loaded again over what its first load stored: every row finds its contract
// by the register identifier, already as the sheet gives it.
void BM_LoadTheSameContractSheetAgain(benchmark::State &state)
{
    if (!setUp()) {
        state.SkipWithError("the demo database or the workbook could not be made");
        return;
    }
    if (!clearStored()) {
        state.SkipWithError(notCleared);
        return;
    }
    if (!loadOnce()) {
        state.SkipWithError("the workbook did not pass its check");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        QToolButton *load = loadButton();
        if (!load) {
            state.SkipWithError("the workbook did not pass its check");
            return;
        }
        state.ResumeTiming();
        load->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    state.SetItemsProcessed(state.iterations() * rows);
}

// The yardstick: the same contracts, with the fields the import gives them, in one bulk insert.
void BM_BulkInsertOfTheSameContracts(benchmark::State &state)
{
    if (!setUp()) {
        state.SkipWithError("the demo database or the workbook could not be made");
        return;
    }
    double seconds = 0;
    ObjectDataUnit *contracts = objectDataHelper->getContentDataUnit(
        objectHelper->getObjectByAlias(QStringLiteral("ДоговорныеДокументы"), ObjectInfo(MetabaseConstants::dictTable, 0),
                                       ObjectInfo(MetabaseConstants::dictTables, 0)),
        ObjectInfo(), ObjectInfo(QStringLiteral("BENCH"), 0));
    contracts->refresh({QStringLiteral("ДоговорныеДокументы.Код = 0")});
    const QList<FieldInfo> fields = contracts->getObjectFields();
    QList<QList<FieldInfo>> records;
    for (int r = 0; r < rows; ++r) {
        const QString id = QStringLiteral("bench-%1").arg(r);
        const QVariantMap values{
            {QStringLiteral("Ууидгезо"), id}, {QStringLiteral("НомерКонтракта"), QStringLiteral("Б-%1").arg(r)},
            {QStringLiteral("ЦенаРаботы"), 1000000.0 + r}, {QStringLiteral("ДатаНачалаВыполненияРабот"), QDate(2015, 2, 1)},
            {QStringLiteral("ДатаОкончанияВыполненияРабот"), QDate(2016, 12, 31)},
            {QStringLiteral("ПолноеНаименованиеРаботы"), QStringLiteral("Работа %1").arg(r)},
            {QStringLiteral("ПризнакГруппы"), true}, {QStringLiteral("СчетчикКонтракта"), 699}};
        QList<FieldInfo> record;
        for (FieldInfo f : fields)
            if (values.contains(f.alias)) {
                f.value = values.value(f.alias);
                record << f;
            }
        records << record;
    }
    for (auto _ : state) {
        state.PauseTiming();
        if (!clearStored()) {
            state.SkipWithError(notCleared);
            break;
        }
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        if (!objectDataHelper->insertObjects(contracts->getDataPurpose(), records).isSuccess()) {
            state.SkipWithError("the bulk insert failed");
            break;
        }
        seconds += secondsSince(start);
    }
    objectDataHelper->deleteObjectDataUnit(contracts);
    contractsSeconds = seconds / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * rows);
}

// A table's kept rows with their links to records of this round: a record keeps the values of
// that load, but gets a key of its own (keys are never given twice).
QList<QList<FieldInfo>> rowsOfThisRound(const WrittenTable &w)
{
    QList<QList<FieldInfo>> rows = w.rows;
    if (w.links.isEmpty())
        return rows;
    for (QList<FieldInfo> &row : rows)
        for (FieldInfo &f : row)
            for (const QPair<QString, int> &link : w.links)
                if (f.alias == link.first) {
                    const QHash<quint64, quint64> &keys = written.at(link.second).roundKeys;
                    const auto given = keys.constFind(f.value.toULongLong());
                    if (given != keys.constEnd())
                        f.value = *given;
                }
    return rows;
}

// The second yardstick: every row the load stores, table by table (in link order), one bulk
// insert each.
void BM_BulkInsertOfEveryStoredRow(benchmark::State &state)
{
    if (!setUp()) {
        state.SkipWithError("the demo database or the workbook could not be made");
        return;
    }
    int stored = 0;
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (!clearStored()) {
            state.SkipWithError(notCleared);
            return;
        }
        state.ResumeTiming();
        stored = 0;
        for (WrittenTable &w : written)
            w.roundKeys.clear();
        for (WrittenTable &w : written) {
            // Outside the time: the rows name the keys this round gave (a map look-up a row).
            state.PauseTiming();
            const QList<QList<FieldInfo>> rows = rowsOfThisRound(w);
            QList<quint64> ids;
            state.ResumeTiming();
            const auto start = std::chrono::steady_clock::now();
            const bool inserted = objectDataHelper->insertObjects(w.unit->getDataPurpose(), rows, &ids).isSuccess();
            seconds += secondsSince(start);
            if (!inserted || ids.size() != w.keys.size()) {
                state.SkipWithError("the bulk insert failed");
                return;
            }
            for (int i = 0; i < ids.size(); ++i)
                w.roundKeys.insert(w.keys.at(i), ids.at(i));
            stored += rows.size();
        }
    }
    everyRowSeconds = seconds / double(state.iterations());
    state.counters["rows_stored"] = stored;
    state.SetItemsProcessed(state.iterations() * rows);
}

// Rows a second (items_per_second) of the time that passed, the database server's work in it:
// not of this process's processor time alone.
BENCHMARK(BM_BulkInsertOfEveryStoredRow)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_BulkInsertOfTheSameContracts)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_LoadContractSheet)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_LoadTheSameContractSheetAgain)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    // The bed takes its demo database away (its temporary folder, or the cluster's database).
    return runBenchmarksInAHomeOfTheirOwn(argc, argv, "bench_import", [] {
        delete bed;
        bed = nullptr;
        delete dir;
        dir = nullptr;
    });
}
