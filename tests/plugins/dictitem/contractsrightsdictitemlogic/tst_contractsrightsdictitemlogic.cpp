// The rights-contract card's logic run through the framework on the demo data and on small
// results made for each case: the rights dates an agreement governs, the licence-term frame,
// and the right holders an R&D result takes from its newest alienation contract.
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include "basefieldframe.h"
#include "baseitemdialog.h"
#include "dbutils.h"
#include "fieldedit.h"
#include "messagerecorder.h"
#include "metabaseconstants.h"
#include "objectdatahelper.h"
#include "objectdataunit.h"
#include "objectguihelper.h"
#include "objectwidgetconstants.h"
#include "parttableframe.h"
#include "plugintestbed.h"
#include "testsupport.h"

using ObjectInfo = ObjectHelper::ObjectInfo;

namespace {

// Table aliases here go to PluginTestBed without a prefix, while insertPart and holdersOf are
// given or build the "Справочник." prefix themselves for content units.
const QString rightsContracts = QStringLiteral("ДоговорыОРаспоряженииПравом");
const QString results = QStringLiteral("РезультатыНиокр");
// The order matters: the card test collects read-only aliases in this order and compares the whole
// list, so its "locked" column must use the same order.
const QStringList rightsDates{QStringLiteral("ДатаНачалаДействияПрав"), QStringLiteral("ДатаОкончанияДействияПрав"),
                              QStringLiteral("ДатаОкончанияДействияПравПоУсловиямЛицензионногоДоговора")};
// This holder table appears three ways: with "Справочник." as the content unit of a result's
// holders, as the qualifier in holdersOf's filter, and as the table given to FailingWrites.
const QString holderTable = QStringLiteral("ПравообладательРезультатыНИОКР");

// Demo organisations used as holders.
constexpr quint64 orgA = 2;   // transfers its rights
constexpr quint64 orgB = 4;   // acquires
constexpr quint64 orgC = 5;   // acquires
constexpr quint64 orgD = 3;   // a holder no contract touches

// Adds one part row owned by owner. It takes a fresh content unit, sets "Ссылка" to the owner and
// then each given value, inserts the row and frees the unit. Returns the new id, or 0 when there
// is no unit or the insert fails. The fixture ignores the result, so a lost row only shows up as a
// wrong holder list.
quint64 insertPart(const QString &metaAlias, quint64 owner, const QVariantMap &values)
{
    ObjectDataUnit *unit = objectDataHelper->getContentDataUnitOnMetaAlias(metaAlias);
    if (!unit)
        return 0;
    QList<FieldInfo> fields = unit->getObjectFields();
    ObjectDataHelper::setObjectFieldValue(fields, QStringLiteral("Ссылка"), QVariant(qulonglong(owner)));
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        ObjectDataHelper::setObjectFieldValue(fields, it.key(), it.value());
    quint64 id = 0;
    const bool ok = objectDataHelper->insertObject(unit->getDataPurpose(), id, fields).isSuccess();
    // The unit is freed whether the insert succeeded or not; only the early return for a missing
    // unit skips this.
    objectDataHelper->deleteObjectDataUnit(unit);
    return ok ? id : 0;
}

// The holders of a result as "holder|note" texts in the order of their rows.
QStringList holdersOf(quint64 result)
{
    QStringList rows;
    ObjectDataUnit *unit = objectDataHelper->getContentDataUnitOnMetaAlias(QStringLiteral("Справочник.") + holderTable);
    // A marker row stands in for an empty list, so a missing unit shows up plainly in a failed
    // comparison.
    if (!unit)
        return {QStringLiteral("<no holder table>")};
    // Only rows whose Ссылка is this result are loaded. For result 7 the filter reads
    // "ПравообладательРезультатыНИОКР.Ссылка = 7".
    unit->refresh({QStringLiteral("%1.Ссылка = %2").arg(holderTable).arg(result)});
    // The holder is printed as a number and the note as text, so a row with no note gives "3|",
    // which is exactly what untouched(orgD) builds.
    for (int row = 0; row < unit->getDataItemsCount(); ++row)
        rows << QStringLiteral("%1|%2").arg(unit->getObjectFieldValue(QStringLiteral("Правообладатель"), row).toULongLong())
                    .arg(unit->getObjectFieldValue(QStringLiteral("Примечание"), row).toString());
    objectDataHelper->deleteObjectDataUnit(unit);
    return rows;
}

// Inserts a contract for result with its number, conclusion date and type. It then adds one
// "Справочник.Правообладатель" part for each transferring org and one "Справочник.Приобретатель"
// part for each acquiring org, all owned by the new id. The fixture passes type 1 for its
// alienation contracts and 2 for its licence.
quint64 rightsContract(quint64 result, const QString &number, const QDate &concluded, quint64 type,
                       const QList<quint64> &transferring, const QList<quint64> &acquiring)
{
    const quint64 id = PluginTestBed::insert(rightsContracts, {{QStringLiteral("НомерКонтракта"), number},
                                                               {QStringLiteral("РезультатНиокр"), result},
                                                               {QStringLiteral("ТипДоговорногоДокумента"), type},
                                                               {QStringLiteral("ДатаЗаключенияКонтракта"), concluded}});
    for (quint64 holder : transferring)
        insertPart(QStringLiteral("Справочник.Правообладатель"), id, {{QStringLiteral("Правообладатель"), holder}});
    for (quint64 acquirer : acquiring)
        insertPart(QStringLiteral("Справочник.Приобретатель"), id, {{QStringLiteral("Правоприобретатель"), acquirer}});
    return id;
}

} // namespace

// Each test builds its own result through makeResult. After each row, cleanup closes the opened
// cards and empties the recorder, so message counts start at zero.
class ContractsRightsDictItemLogicTest : public QObject
{
    Q_OBJECT
private:
    // Set up once in initTestCase and torn down in cleanupTestCase; its recorder collects the
    // messages each test checks.
    PluginTestBed bed;

    // A result held by A (with a note) and D, with three contracts: the newest alienation
    // contract "12" of 5 March 2015 from A to B and C, an older alienation contract and a newer
    // licence.
    struct Fixture {
        // Zero in any field means that insert failed; savingMovesTheResultsHolders checks all four
        // before going on.
        quint64 result = 0;
        quint64 newest = 0;
        quint64 older = 0;
        quint64 licence = 0;
    };
    // With acquirers false, the newest contract only removes A. Contract "11" is inserted after
    // "12" but concluded earlier, so saving it shows that insertion order does not decide which
    // alienation contract moves holders.
    Fixture makeResult(bool acquirers = true)
    {
        Fixture f;
        f.result = PluginTestBed::insert(results, {{QStringLiteral("НаименованиеОбъекта"), QStringLiteral("Датчик")}});
        // A carries the note "автор" so the expected lists can tell whether A's row was removed or
        // merely kept.
        insertPart(QStringLiteral("Справочник.") + holderTable, f.result,
                   {{QStringLiteral("Правообладатель"), orgA}, {QStringLiteral("Примечание"), QStringLiteral("автор")}});
        insertPart(QStringLiteral("Справочник.") + holderTable, f.result, {{QStringLiteral("Правообладатель"), orgD}});
        f.newest = rightsContract(f.result, QStringLiteral("12"), QDate(2015, 3, 5), 1, {orgA},
                                  acquirers ? QList<quint64>{orgB, orgC} : QList<quint64>());
        f.older = rightsContract(f.result, QStringLiteral("11"), QDate(2014, 1, 10), 1, {orgD}, {orgB});
        f.licence = rightsContract(f.result, QStringLiteral("13"), QDate(2016, 6, 1), 2, {orgA}, {orgC});
        return f;
    }
    // The row a save of contract "12" appends: its number and 05.03.2015 are fixed here, so it
    // fits only the fixture's newest contract.
    static QString moved(quint64 org)
    {
        return QStringLiteral("%1|Заполнен из договора об отчуждении №12 от 05.03.2015").arg(org);
    }
    // A row as the fixture wrote it; with the default empty note, orgD gives "3|".
    static QString untouched(quint64 org, const QString &note = QString())
    {
        return QStringLiteral("%1|%2").arg(org).arg(note);
    }
    // A save as the card makes it: "PUT" for a stored record, through the framework.
    static void saved(quint64 id, const QString &operation = MetabaseConstants::operationPUT)
    {
        objectGuiHelper->executeOperation(PluginTestBed::item(id), PluginTestBed::table(rightsContracts), operation, {});
    }

private slots:
    void initTestCase()
    {
        if (TestSupport::isPostgresRun())
            VN_REQUIRE_POSTGRES();
        // A failed set-up stops the whole test case and prints the bed's error text.
        QVERIFY2(bed.setUp(QStringLiteral("contractsrightsdictitemlogic")), qPrintable(bed.errorString()));
    }
    void cleanupTestCase() { bed.tearDown(); }
    void cleanup()
    {
        PluginTestBed::closeAllWindows();
        bed.recorder->clear();
    }

    // Ids 2 and 1 are demo contracts and 0 opens a new one. Only the licence expects all three
    // dates read-only with its licence-term frame shown.
    void cardLocksTheDatesAnAgreementGoverns_data()
    {
        QTest::addColumn<quint64>("contract");
        QTest::addColumn<QStringList>("locked");
        QTest::addColumn<bool>("licenceFrameHidden");
        QTest::newRow("licence with an agreement and its term") << quint64(2) << rightsDates << false;
        QTest::newRow("alienation without agreements or term") << quint64(1) << QStringList() << true;
        QTest::newRow("new contract") << quint64(0) << QStringList() << true;
    }
    void cardLocksTheDatesAnAgreementGoverns()
    {
        QFETCH(quint64, contract);
        QFETCH(QStringList, locked);
        QFETCH(bool, licenceFrameHidden);
        BaseItemDialog *card = PluginTestBed::openCard(rightsContracts, contract);
        QVERIFY(card);
        // Collecting every read-only alias and comparing once makes a failure show exactly which
        // dates differ.
        QStringList readOnly;
        for (const QString &alias : rightsDates)
            if (PluginTestBed::editorOf(card, alias)->getReadOnly())
                readOnly << alias;
        QCOMPARE(readOnly, locked);
        // The frame is found by the object name "baseFieldFrame for " plus the alias, and the
        // hidden state checked is that of its inner widget.
        BaseFieldFrame *frame = qobject_cast<BaseFieldFrame *>(card->findChildObjectWidget(
            QStringLiteral("baseFieldFrame for ДатаОкончанияДействияПравПоУсловиямЛицензионногоДоговора")));
        QVERIFY(frame);
        QCOMPARE(frame->getWidget()->isHidden(), licenceFrameHidden);
    }

    // A type 2 contract for demo result 1 with no holders gets one agreement that has a number and
    // no dates. Unlike demo contract 2, its card must leave all three dates editable.
    void agreementWithoutEndDateLocksNothing()
    {
        const quint64 contract = rightsContract(1, QStringLiteral("ЛД-1"), QDate(2020, 1, 1), 2, {}, {});
        // A zero id would mean the agreement was never stored, and the checks below would pass for
        // the wrong reason.
        QVERIFY(PluginTestBed::insert(QStringLiteral("ДополнительныеСоглашенияПоДоговорамОРаспоряженииПравом"),
                                      {{QStringLiteral("Номер"), QStringLiteral("ДС-1")},
                                       {QStringLiteral("НомерКонтрактаОРаспоряженииПравом"), contract}}));
        BaseItemDialog *card = PluginTestBed::openCard(rightsContracts, contract);
        QVERIFY(card);
        for (const QString &alias : rightsDates)
            QVERIFY2(!PluginTestBed::editorOf(card, alias)->getReadOnly(), qPrintable(alias));
    }

    // "before" is the fixture's A (with note) and D. "after" keeps D, drops A as the transferring
    // holder and appends B and C. "saved twice" expects no duplicates. "no acquirers" still drops
    // A and leaves D alone.
    void savingMovesTheResultsHolders_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("times");
        QTest::addColumn<bool>("acquirers");
        QTest::addColumn<QStringList>("holders");
        const QStringList before{untouched(orgA, QStringLiteral("автор")), untouched(orgD)};
        const QStringList after{untouched(orgD), moved(orgB), moved(orgC)};
        QTest::newRow("newest alienation contract") << "newest" << "PUT" << 1 << true << after;
        QTest::newRow("new newest alienation contract") << "newest" << "POST" << 1 << true << after;
        QTest::newRow("saved twice") << "newest" << "PUT" << 2 << true << after;
        QTest::newRow("older alienation contract") << "older" << "PUT" << 1 << true << before;
        QTest::newRow("newer licence") << "licence" << "PUT" << 1 << true << before;
        QTest::newRow("no acquirers") << "newest" << "PUT" << 1 << false << QStringList{untouched(orgD)};
        QTest::newRow("deleted") << "newest" << "DELETE" << 1 << true << before;
    }
    void savingMovesTheResultsHolders()
    {
        QFETCH(QString, which);
        QFETCH(QString, operation);
        QFETCH(int, times);
        QFETCH(bool, acquirers);
        QFETCH(QStringList, holders);
        // Each row gets a fresh result, so it starts from the fixture's two holders; results left
        // by earlier rows are filtered out by holdersOf.
        const Fixture f = makeResult(acquirers);
        QVERIFY(f.result && f.newest && f.older && f.licence);
        // Any text other than "newest" or "older" selects the licence.
        const quint64 contract = which == QStringLiteral("newest")  ? f.newest
                                 : which == QStringLiteral("older") ? f.older
                                                                    : f.licence;
        for (int i = 0; i < times; ++i)
            saved(contract, operation);
        QCOMPARE(holdersOf(f.result), holders);
        // No message may be recorded, not even by the saves that change nothing.
        QCOMPARE(bed.recorder->count(), 0);
    }

    // An acquirer the result holds already, under any note, is not added again.
    void acquirerAlreadyHoldingIsNotAddedTwice()
    {
        const Fixture f = makeResult();
        // B is added with no note before the save. Afterwards B keeps that row and note instead of
        // getting a moved row, C is appended and A is gone.
        insertPart(QStringLiteral("Справочник.") + holderTable, f.result, {{QStringLiteral("Правообладатель"), orgB}});
        saved(f.newest);
        QCOMPARE(holdersOf(f.result), (QStringList{untouched(orgD), untouched(orgB), moved(orgC)}));
    }

    // The result card is opened first and shows the fixture's 2 holders. Saving the contract from
    // its own card must bring that already open frame to 3 (D, B, C) without reopening it.
    void savedCardUpdatesTheOpenResultCard()
    {
        const Fixture f = makeResult();
        BaseItemDialog *resultCard = PluginTestBed::openCard(results, f.result);
        QVERIFY(resultCard);
        auto *holdersFrame = qobject_cast<PartTableFrame *>(resultCard->findChildObjectWidget(QStringLiteral("holdersFrame")));
        QVERIFY(holdersFrame);
        QCOMPARE(holdersFrame->getValue(QStringLiteral("itemsCount")).toInt(), 2);

        BaseItemDialog *card = PluginTestBed::openCard(rightsContracts, f.newest);
        QVERIFY(card);
        QVERIFY2(card->save(), qPrintable(card->lastError()));
        QCOMPARE(holdersOf(f.result).size(), 3);
        QCOMPARE(holdersFrame->getValue(QStringLiteral("itemsCount")).toInt(), 3);
    }

    // A failed write leaves the result's holders as they were and says why, once. The box comes
    // once the writes are undone: while it waits no transaction is open, and what the user stores
    // meanwhile stays stored. Saved from the card, the contract is not stored either: the holders
    // are part of its save.
    void failedWriteKeepsTheHolders_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<bool>("fromCard");
        QTest::newRow("deletion fails") << QStringLiteral("DELETE") << false;
        QTest::newRow("insertion fails") << QStringLiteral("INSERT") << false;
        QTest::newRow("deletion fails, saved from the card") << QStringLiteral("DELETE") << true;
        QTest::newRow("insertion fails, saved from the card") << QStringLiteral("INSERT") << true;
    }
    void failedWriteKeepsTheHolders()
    {
        QFETCH(QString, event);
        QFETCH(bool, fromCard);
        const Fixture f = makeResult();
        const QStringList before = holdersOf(f.result);
        const QString agreementNumber = QStringLiteral("НомерДоговора");
        const QVariant numberBefore = PluginTestBed::field(rightsContracts, f.newest, agreementNumber);
        // Starts true so that a watcher which never runs fails the transaction check;
        // storedMeanwhile stays 0 and fails its own check too.
        bool transactionWhileShown = true;
        QStringList holdersWhileShown;
        quint64 storedMeanwhile = 0;
        // Runs when the recorder receives a message. It records whether a transaction is open and
        // what the holders are at that moment, then stores a new result.
        bed.recorder->setMessageWatcher([&](const MessageRecorder::Message &) {
            transactionWhileShown = dbUtils->haveTransaction();
            holdersWhileShown = holdersOf(f.result);
            storedMeanwhile = PluginTestBed::insert(results, {{QStringLiteral("НаименованиеОбъекта"),
                                                               QStringLiteral("Записан, пока ждало сообщение")}});
        });
        // In card rows, the agreement number is edited so that finding the stored number unchanged
        // afterwards proves the contract itself was not written.
        BaseItemDialog *card = fromCard ? PluginTestBed::openCard(rightsContracts, f.newest) : nullptr;
        QVERIFY(card || !fromCard);
        if (card)
            PluginTestBed::editorOf(card, agreementNumber)->setValue(QStringLiteral("Не сохранится"));
        {
            // The block limits the failing writes to the first save; they end before the retry
            // below.
            FailingWrites failing(holderTable, event);
            QVERIFY(failing.ok);
            if (card)
                QVERIFY(!card->save());
            else
                saved(f.newest);
        }
        // Cleared so the retry does not rerun the watcher's checks and inserts.
        bed.recorder->setMessageWatcher(nullptr);
        QCOMPARE(bed.recorder->count(MessageSink::Error), 1);
        QVERIFY(!bed.recorder->last().message.isEmpty());
        QVERIFY(!transactionWhileShown);
        QCOMPARE(holdersWhileShown, before);
        QVERIFY(storedMeanwhile != 0);
        // Looks the record up by Код equal to the id the insert returned; finding exactly that id
        // shows the record stored while the message waited stayed stored.
        QCOMPARE(PluginTestBed::ids(results, QStringLiteral("%1.Код = %2").arg(results).arg(storedMeanwhile)),
                 QList<quint64>{storedMeanwhile});
        QCOMPARE(holdersOf(f.result), before);
        QCOMPARE(PluginTestBed::field(rightsContracts, f.newest, agreementNumber), numberBefore);
        // Once writes work again the same save moves the holders.
        bed.recorder->clear();
        if (card)
            QVERIFY2(card->save(), qPrintable(card->lastError()));
        else
            saved(f.newest);
        // The same expectation as a plain save of the newest contract in
        // savingMovesTheResultsHolders.
        QCOMPARE(holdersOf(f.result), (QStringList{untouched(orgD), moved(orgB), moved(orgC)}));
    }

    // The demo's alienation contract ДОИП-1/2024 moves result 1 from НИИ Прибор to Завод Луч.
    void demoAlienationContractMovesItsResult()
    {
        // Demo contract 1 is saved from its card. Holder 1 keeps its row and note, and org 4 is
        // appended with a note naming ДОИП-1/2024. That row is written out in full because moved()
        // fits only contract "12".
        BaseItemDialog *card = PluginTestBed::openCard(rightsContracts, 1);
        QVERIFY(card);
        QVERIFY2(card->save(), qPrintable(card->lastError()));
        QCOMPARE(holdersOf(1), (QStringList{untouched(1, QStringLiteral("Российская Федерация в лице государственного заказчика")),
                                            QStringLiteral("4|Заполнен из договора об отчуждении №ДОИП-1/2024 от 05.03.2024")}));
    }
};

// Generates main to run every private slot in order; the moc include is needed because this
// Q_OBJECT class is declared in the .cpp.
QTEST_MAIN(ContractsRightsDictItemLogicTest)
#include "tst_contractsrightsdictitemlogic.moc"
