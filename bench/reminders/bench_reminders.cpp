// A user's reminders read through the access rules, each against the administrator's read of the
// same rows in the same run (vs_demo, her time over demo's), on the demo data with 999 or 20 000
// reminders more, each about a record of another table (a contract, a result, an author, a
// "Форма1" card, a load journal, an act, a united form, a stored file, another reminder …, as
// the demo data holds them), hidden from her or not:
// - calendarRead: the calendar's read of her reminders (hers as addressee or author, within a
//   month), the reminders all addressed to kuznetsova; demo reads the same rows by the same
//   condition;
// - remindersTable: the whole table as its window reads it, every reminder addressed to her;
// - remindersMetaQuery: a meta-query over the table, its fields and its type's name;
// - documentsSeen: the whole table as its window reads it where she is no reader of any
//   reminder, only those about a record she may see shown to her; demo reads those by their keys;
// - openReminderCard: a reminder's card opened and closed, against a card of a reminder type
//   opened the same way (vs_other_card) and demo's opening of the same reminder (vs_demo).
// Runs offscreen on the benchmark's own demo database in a temporary SQLite file, or with
// VN_TEST_DB=QPSQL on a new database of the test cluster (scripts/pgcluster.sh, vn_pg_start),
// removed at the end.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include <QApplication>
#include <QDate>
#include <QPointer>
#include <QSqlError>
#include <QSqlQuery>
#include <QVector>

#include "baseitemdialog.h"
#include "demodatabase.h"
#include "dbutils.h"
#include "guihelper.h"
#include "metabaseconstants.h"
#include "metaobject.h"
#include "objectdatahelper.h"
#include "objectdataunit.h"
#include "objectguihelper.h"
#include "objecthelper.h"
#include "storednames.h"
#include "testsupport.h"
#include "translatormetaquery.h"

namespace {

using ObjectInfo = ObjectHelper::ObjectInfo;

DemoDatabase *demo = nullptr;
int loadedRows = -1;
bool addressedToHer = true;
quint64 herId = 0;
int unitNumber = 0;
// The reminders she may see where she is no reader, by their keys.
QList<quint64> seenByDocument;

const QString reminders = QStringLiteral("Уведомления");
const QString kuznetsova = QStringLiteral("kuznetsova");

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

QString tableName(const QString &alias)
{
    const MetaObject *o = objectHelper->metaObjectByAlias(alias);
    return o ? StoredNames::qualified(o->schema, o->storedName) : QString();
}

QString column(const QString &alias)
{
    return StoredNames::quoted(StoredNames::forAlias(alias));
}

bool exec(const QString &sql)
{
    QSqlQuery q(dbUtils->getDb());
    if (!q.exec(sql)) {
        fprintf(stderr, "bench_reminders: %s failed: %s\n", qPrintable(sql.left(300)), qPrintable(q.lastError().text()));
        return false;
    }
    return true;
}

ObjectInfo table(const QString &alias)
{
    return objectHelper->getObjectByAlias(alias, ObjectInfo(MetabaseConstants::dictTable, 0),
                                          ObjectInfo(MetabaseConstants::dictTables, 0));
}

bool connect(const QString &login)
{
    return demo->connectUser(login);
}

bool setUp()
{
    if (demo)
        return objectDataHelper != nullptr;
    demo = new DemoDatabase();
    if (!demo->setUp(QStringLiteral("bench_reminders"))) {
        fprintf(stderr, "bench_reminders: %s\n", qPrintable(demo->errorString()));
        return false;
    }
    objectDataHelper = new ObjectDataHelper();
    objectTranslatorMetaQuery = new TranslatorMetaQuery(false, nullptr);
    objectGuiHelper = new ObjectGuiHelper();
    guiHelper = new GuiHelper();
    QSqlQuery q(dbUtils->getDb());
    q.exec(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = 'kuznetsova'")
               .arg(column(QStringLiteral("Код")), tableName(QStringLiteral("Пользователи")), column(QStringLiteral("Логин"))));
    herId = q.next() ? q.value(0).toULongLong() : 0;
    if (!herId)
        fprintf(stderr, "bench_reminders: kuznetsova not found: %s\n", qPrintable(q.lastError().text()));
    return herId != 0;
}

// The demo's reminders stay; `rows` more are made, each about a record of the demo data (of any
// table whose records have a UUID, the reminders among them), in turn. Addressed to her, or to
// demo from demo.
bool fillReminders(int rows, bool toHer)
{
    if (loadedRows == rows && addressedToHer == toHer)
        return true;
    const QString stored = tableName(reminders);
    const QString keyColumn = column(QStringLiteral("Код"));
    const QString uuidColumn = column(QStringLiteral("УУИД"));
    if (!exec(QStringLiteral("DELETE FROM %1 WHERE %2 >= 1000000").arg(stored, keyColumn)))
        return false;
    // The documents: every record with a UUID of the dictionaries, in a fixed order.
    QStringList documents;
    for (const MetaObject *o : objectHelper->metaObjects(MetabaseConstants::dictTable)) {
        const MetaField *uuid = o->field(o->uuidField());
        const MetaField *key = o->field(o->keyField());
        if (!uuid || !key || o->storedName.isEmpty())
            continue;
        QSqlQuery q(dbUtils->getDb());
        if (!q.exec(QStringLiteral("SELECT %1 FROM %2 WHERE %1 IS NOT NULL ORDER BY %3 LIMIT 3")
                        .arg(StoredNames::quoted(uuid->storedName), StoredNames::qualified(o->schema, o->storedName),
                             StoredNames::quoted(key->storedName)))) {
            fprintf(stderr, "bench_reminders: %s not read: %s\n", qPrintable(o->alias), qPrintable(q.lastError().text()));
            return false;
        }
        while (q.next())
            documents << q.value(0).toString();
    }
    if (documents.isEmpty())
        return false;
    const bool pg = TestSupport::isPostgresRun();
    QStringList values;
    for (int i = 0; i < documents.size(); ++i)
        values << QStringLiteral("(%1, '%2')").arg(i).arg(documents.at(i));
    const quint64 addressee = toHer ? herId : 1;
    const QString insert =
        QStringLiteral("WITH RECURSIVE seq(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM seq WHERE i < %1), "
                       "docs(n, u) AS (VALUES %2) "
                       "INSERT INTO %3 (%4, %5, %6, %7, %8, %9, %10, %11, %12) "
                       "SELECT 1000000 + i, 'r-' || i, 'Напоминание ' || i, docs.u, '', %13, 1, %14, 'Комментарий' "
                       "FROM seq JOIN docs ON docs.n = i % %15")
            .arg(rows - 1)
            .arg(values.join(QStringLiteral(", ")), stored, keyColumn, uuidColumn, column(QStringLiteral("Наименование")),
                 column(QStringLiteral("СсылкаНаДокумент")), column(QStringLiteral("СсылкаНаЗапись")),
                 column(QStringLiteral("ПолучательУведомления")))
            .arg(column(QStringLiteral("АвторУведомления")), column(QStringLiteral("ДатаУведомления")),
                 column(QStringLiteral("Комментарий")), QString::number(addressee),
                 pg ? QStringLiteral("DATE '2024-01-01' + (i % 28)")
                    : QStringLiteral("date('2024-01-01', '+' || (i % 28) || ' days')"),
                 QString::number(documents.size()));
    if (!exec(insert) || !exec(QStringLiteral("ANALYZE")))
        return false;
    loadedRows = rows;
    addressedToHer = toHer;
    seenByDocument.clear();
    return true;
}

ObjectDataUnit *remindersUnit()
{
    return objectDataHelper->getContentDataUnit(table(reminders), ObjectInfo(),
                                                ObjectInfo(QStringLiteral("bench%1").arg(++unitNumber), 0));
}

// One read of the set as the user logged in now: its seconds, and its rows in *rows.
double readOnce(const QStringList &conditions, int *rows)
{
    ObjectDataUnit *unit = remindersUnit();
    const auto start = std::chrono::steady_clock::now();
    const bool read = unit->refresh(conditions);
    const double seconds = secondsSince(start);
    *rows = read ? unit->getDataItemsCount() : -1;
    objectDataHelper->deleteObjectDataUnit(unit);
    return seconds;
}

double median(QVector<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

// Her read and demo's, alternately each iteration; the counters give her median over demo's.
void compareReads(benchmark::State &state, const std::function<double(int *)> &hers,
                  const std::function<double(int *)> &demos)
{
    QVector<double> her, admin;
    int herRows = 0, demoRows = 0;
    // Each statement is prepared once before the timed reads.
    if (!connect(kuznetsova) || hers(&herRows) < 0 || !connect(DemoDatabase::demoLogin) || demos(&demoRows) < 0) {
        state.SkipWithError("a first read failed");
        return;
    }
    for (auto _ : state) {
        connect(kuznetsova);
        her << hers(&herRows);
        state.PauseTiming();
        connect(DemoDatabase::demoLogin);
        admin << demos(&demoRows);
        state.ResumeTiming();
    }
    if (herRows < 0 || demoRows < 0) {
        state.SkipWithError("a read failed");
        return;
    }
    state.counters["rows"] = herRows;
    state.counters["demo_rows"] = demoRows;
    state.counters["her_ms"] = median(her) * 1e3;
    state.counters["demo_ms"] = median(admin) * 1e3;
    state.counters["vs_demo"] = median(admin) > 0 ? median(her) / median(admin) : 0;
}

QStringList calendarConditions(quint64 user)
{
    // As the calendar panel asks for a month's reminders of its user.
    return {QStringLiteral("(Уведомления.ПолучательУведомления = '%1' OR Уведомления.АвторУведомления = '%1')").arg(user),
            QStringLiteral("((Уведомления.ДатаУведомления >= '2024.01.01' AND Уведомления.ДатаУведомления <= '2024.01.31'))")};
}

void calendarRead(benchmark::State &state)
{
    if (!setUp() || !fillReminders(int(state.range(0)), true)) {
        state.SkipWithError("set-up failed");
        return;
    }
    const QStringList conditions = calendarConditions(herId);
    compareReads(state, [&](int *rows) { return readOnce(conditions, rows); },
                 [&](int *rows) { return readOnce(conditions, rows); });
}

void remindersTable(benchmark::State &state)
{
    if (!setUp() || !fillReminders(int(state.range(0)), true)) {
        state.SkipWithError("set-up failed");
        return;
    }
    compareReads(state, [](int *rows) { return readOnce({}, rows); }, [](int *rows) { return readOnce({}, rows); });
}

double metaQueryOnce(int *rows)
{
    QMap<QString, QString> fieldMap;
    const auto start = std::chrono::steady_clock::now();
    TranslatorMetaQuery::Result r = objectTranslatorMetaQuery->execQuery(
        QStringLiteral("SELECT У.Код, У.Наименование, У.ДатаУведомления, У.СсылкаНаДокумент, Т.Наименование AS Тип "
                       "FROM Справочники.Уведомления AS У LEFT JOIN Справочники.ТипыУведомлений AS Т ON Т.Код = У.ТипУведомления "
                       "WHERE У.ДатаУведомления >= '2024.01.01'"),
        fieldMap, {}, false);
    int count = 0;
    while (r.success && r.query.next())
        ++count;
    const double seconds = secondsSince(start);
    *rows = r.success ? count : -1;
    return seconds;
}

void remindersMetaQuery(benchmark::State &state)
{
    if (!setUp() || !fillReminders(int(state.range(0)), true)) {
        state.SkipWithError("set-up failed");
        return;
    }
    compareReads(state, metaQueryOnce, metaQueryOnce);
}

void documentsSeen(benchmark::State &state)
{
    if (!setUp() || !fillReminders(int(state.range(0)), false)) {
        state.SkipWithError("set-up failed");
        return;
    }
    if (seenByDocument.isEmpty()) {
        connect(kuznetsova);
        ObjectDataUnit *unit = remindersUnit();
        if (unit->refresh())
            for (int i = 0; i < unit->getDataItemsCount(); ++i)
                seenByDocument << unit->getObjectDataItem(i, unit->getDataItemsCount()).id;
        objectDataHelper->deleteObjectDataUnit(unit);
    }
    // demo reads the very rows she sees, by their keys: in lists of at most 10 000 values, the
    // most one list of a condition may hold.
    QStringList lists, keys;
    for (quint64 id : qAsConst(seenByDocument)) {
        keys << QString::number(id);
        if (keys.size() == 10000) {
            lists << QStringLiteral("Уведомления.Код IN (%1)").arg(keys.join(QStringLiteral(", ")));
            keys.clear();
        }
    }
    if (!keys.isEmpty() || lists.isEmpty())
        lists << QStringLiteral("Уведомления.Код IN (%1)").arg(keys.join(QStringLiteral(", ")));
    const QStringList byKeys{QLatin1Char('(') + lists.join(QStringLiteral(" OR ")) + QLatin1Char(')')};
    compareReads(state, [](int *rows) { return readOnce({}, rows); }, [&](int *rows) { return readOnce(byKeys, rows); });
}

// Opens the card of a record and closes it again; its seconds, -1 when it did not open.
double openCard(const QString &alias, quint64 id)
{
    const ObjectInfo t = table(alias);
    const ObjectInfo item(MetabaseConstants::dictItem, id);
    const auto start = std::chrono::steady_clock::now();
    objectGuiHelper->executeOperation(item, t, MetabaseConstants::operationGET, {});
    auto *card = qobject_cast<BaseItemDialog *>(objectGuiHelper->findObjectWidget(item, t, QStringLiteral("baseItemDialog")));
    if (!card)
        return -1;
    QApplication::processEvents();
    const double seconds = secondsSince(start);
    QPointer<QWidget> widget(card->getWidget());
    widget->close();
    for (int i = 0; i < 100 && widget; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    return seconds;
}

void openReminderCard(benchmark::State &state)
{
    if (!setUp() || !fillReminders(999, true)) {
        state.SkipWithError("set-up failed");
        return;
    }
    // Each iteration opens another of her reminders, so a statement prepared for one record's
    // values is not what is measured.
    QVector<double> her, admin, other;
    quint64 next = 1000000;
    for (auto _ : state) {
        state.PauseTiming();
        connect(kuznetsova);
        state.ResumeTiming();
        const double seconds = openCard(reminders, next);
        state.PauseTiming();
        const double type = openCard(QStringLiteral("ТипыУведомлений"), 1 + (next % 2));
        connect(DemoDatabase::demoLogin);
        const double demoSeconds = openCard(reminders, next);
        state.ResumeTiming();
        if (seconds < 0 || type < 0 || demoSeconds < 0) {
            state.SkipWithError("a card did not open");
            return;
        }
        her << seconds;
        other << type;
        admin << demoSeconds;
        ++next;
    }
    state.counters["her_ms"] = median(her) * 1e3;
    state.counters["first_ms"] = her.isEmpty() ? 0 : her.first() * 1e3;
    state.counters["other_card_ms"] = median(other) * 1e3;
    state.counters["vs_other_card"] = median(other) > 0 ? median(her) / median(other) : 0;
    state.counters["vs_demo"] = median(admin) > 0 ? median(her) / median(admin) : 0;
}

QtMessageHandler defaultMessageHandler = nullptr;

// The offscreen platform warns at each window shown; a user's screen does not.
void dropOffscreenPlatformWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg && message.startsWith(QLatin1String("This plugin does not support ")))
        return;
    defaultMessageHandler(type, context, message);
}

} // namespace

BENCHMARK(calendarRead)->Arg(999)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(remindersTable)->Arg(999)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(remindersMetaQuery)->Arg(999)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(documentsSeen)->Arg(999)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(openReminderCard)->Unit(benchmark::kMillisecond)->Iterations(20);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    defaultMessageHandler = qInstallMessageHandler(dropOffscreenPlatformWarnings);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    delete guiHelper;
    guiHelper = nullptr;
    delete objectGuiHelper;
    objectGuiHelper = nullptr;
    delete objectTranslatorMetaQuery;
    objectTranslatorMetaQuery = nullptr;
    delete objectDataHelper;
    objectDataHelper = nullptr;
    delete demo;
    demo = nullptr;
    return 0;
}
