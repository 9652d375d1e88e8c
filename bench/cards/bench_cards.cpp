// Cards written as the client writes them, on the demo database, each against the bare write of
// a like record through the record services in the same loop (x_bare_write, the ratio of the
// medians; ms is ours):
// - a «Форма1» card deleted from its table window (the question answered; the card's logic
//   clears its result's mark in the same unit of writes; the window reads its rows again),
//   against the bare deletion of a card;
// - a «Форма1» card saved from its card with one field changed (the result it names marked in
//   the same unit), against the bare update of that field.
// As the administrator (Arg 0) and as ivanov (Arg 1), whom the record-access rule of the cards
// applies to. SQLite unless VN_TEST_DB says otherwise (VN_TEST_DB=QPSQL with the test cluster
// running: scripts/pgcluster.sh, vn_pg_start); the run keeps its settings and files in a home of
// its own.
#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <vector>

#include <QApplication>

#include "baseitemdialog.h"
#include "basetablewindow.h"
#include "dbutils.h"
#include "fieldedit.h"
#include "median.h"
#include "messagerecorder.h"
#include "objectdatahelper.h"
#include "objectdataunit.h"
#include "objectguihelper.h"
#include "objecthelper.h"
#include "benchbed.h"
#include "plugintestbed.h"
#include "runhome.h"

using ObjectInfo = ObjectHelper::ObjectInfo;

namespace {

const QString cards = QStringLiteral("Форма1");
const QString results = QStringLiteral("РезультатыНиокр");
const QString resultLink = QStringLiteral("НаименованиеРезультатаНиокрДляФормы1");
const QString changedField = QStringLiteral("КлючевыеСлова");

PluginTestBed *bed = nullptr;
quint64 result = 0;
int made = 0;

bool setUp()
{
    if (bed)
        return true;
    bed = setUpBenchmarkBed("bench_cards");
    if (!bed)
        return false;
    result = PluginTestBed::insert(results, {{QStringLiteral("НаименованиеОбъекта"), QStringLiteral("Результат замера")}});
    return result != 0;
}

bool loginAs(int user)
{
    return bed->demo.connectUser(user == 0 ? DemoDatabase::demoLogin : QStringLiteral("ivanov"));
}

// A card of a result of its own, as each card names the result it reports.
quint64 newCard()
{
    const quint64 own = PluginTestBed::insert(results, {{QStringLiteral("НаименованиеОбъекта"),
                                                         QStringLiteral("Результат %1").arg(made + 1)}});
    return PluginTestBed::insert(cards, {{resultLink, own ? own : result},
                                         {QStringLiteral("НаименованиеРезультатаНиокрТекстовое"),
                                          QStringLiteral("Карточка %1").arg(++made)}});
}

double millisecondsOf(const std::function<bool()> &work, bool *ok)
{
    const auto start = std::chrono::steady_clock::now();
    *ok = work() && *ok;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void report(benchmark::State &state, const std::vector<double> &ours, const std::vector<double> &bare)
{
    state.counters["ms"] = median(ours);
    state.counters["bare_ms"] = median(bare);
    if (median(bare) > 0)
        state.counters["x_bare_write"] = median(ours) / median(bare);
}

void BM_FormOneDeletedFromItsWindow(benchmark::State &state)
{
    if (!setUp() || !loginAs(int(state.range(0)))) {
        state.SkipWithError("the demo database could not be made");
        return;
    }
    auto *window = qobject_cast<BaseTableWindow *>(
        objectGuiHelper->openObjectWidget(PluginTestBed::table(cards), ObjectInfo(), QList<ObjectProperty *>()));
    ObjectDataUnit *bareUnit = objectDataHelper->getContentDataUnit(PluginTestBed::table(cards), ObjectInfo(),
                                                                    ObjectInfo(QStringLiteral("BENCH"), 0));
    if (!window || !bareUnit) {
        state.SkipWithError("the cards' window did not open");
        return;
    }
    const QString purpose = bareUnit->getDataPurpose();
    std::vector<double> ours, bare;
    bool ok = true;
    for (auto _ : state) {
        const quint64 id = newCard();
        window->initWidget();
        ok = id && window->selectRecord(id);
        bed->recorder->addAnswer(1);
        ours.push_back(millisecondsOf([&] {
            window->deleteRecord();
            return true;
        }, &ok));
        ok = ok && PluginTestBed::ids(cards, QStringLiteral("Форма1.Код = %1").arg(id)).isEmpty();
        const quint64 other = newCard();
        bare.push_back(millisecondsOf([&] { return objectDataHelper->deleteObject(purpose, other).isSuccess(); }, &ok));
        if (!ok) {
            state.SkipWithError("a card was not deleted");
            break;
        }
    }
    objectDataHelper->deleteObjectDataUnit(bareUnit);
    PluginTestBed::closeAllWindows();
    report(state, ours, bare);
    loginAs(0);
}

void BM_FormOneCardSaved(benchmark::State &state)
{
    if (!setUp() || !loginAs(int(state.range(0)))) {
        state.SkipWithError("the demo database could not be made");
        return;
    }
    ObjectDataUnit *bareUnit = objectDataHelper->getContentDataUnit(PluginTestBed::table(cards), ObjectInfo(),
                                                                    ObjectInfo(QStringLiteral("BENCH"), 0));
    const quint64 id = newCard();
    const quint64 other = newCard();
    const QString purpose = bareUnit ? bareUnit->getDataPurpose() : QString();
    std::vector<double> ours, bare;
    bool ok = id && other && bareUnit;
    int round = 0;
    for (auto _ : state) {
        BaseItemDialog *card = PluginTestBed::openCard(cards, id);
        FieldEdit *edit = PluginTestBed::editorOf(card, changedField);
        ok = ok && edit;
        if (!ok) {
            state.SkipWithError("the card did not open");
            break;
        }
        edit->setValue(QStringLiteral("слово %1").arg(++round));
        ours.push_back(millisecondsOf([&] { return card->save(); }, &ok));
        PluginTestBed::closeWindow(card);
        const QList<FieldInfo> fields{FieldInfo(changedField, QStringLiteral("другое %1").arg(round), QString(), QString())};
        bare.push_back(millisecondsOf([&] { return objectDataHelper->updateObject(purpose, other, fields).isSuccess(); }, &ok));
        if (!ok) {
            state.SkipWithError("the card was not saved");
            break;
        }
    }
    objectDataHelper->deleteObjectDataUnit(bareUnit);
    report(state, ours, bare);
    loginAs(0);
}

BENCHMARK(BM_FormOneDeletedFromItsWindow)->Arg(0)->Arg(1)->Iterations(40)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FormOneCardSaved)->Arg(0)->Arg(1)->Iterations(40)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    // The bed takes its demo database away (its temporary folder, or the cluster's database).
    return runBenchmarksInAHomeOfTheirOwn(argc, argv, "bench_cards", [] {
        delete bed;
        bed = nullptr;
    });
}
