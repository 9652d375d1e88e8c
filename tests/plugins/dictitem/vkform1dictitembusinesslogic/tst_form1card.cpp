// The "Форма1" card keeps the "СозданаФорма1" flag of the R&D results in step with the cards
// that name them, through the framework exactly as the client saves, reopens and deletes cards.
#include <QTest>

#include "baseitemdialog.h"
#include "fieldedit.h"
#include "messagerecorder.h"
#include "metabaseconstants.h"
#include "objectdatahelper.h"
#include "objectdataunit.h"
#include "objectguihelper.h"
#include "plugintestbed.h"
#include "testsupport.h"

using ObjectInfo = ObjectHelper::ObjectInfo;

namespace {

const QString cards = QStringLiteral("Форма1");
const QString results = QStringLiteral("РезультатыНиокр");
const QString link = QStringLiteral("НаименованиеРезультатаНиокрДляФормы1");
const QString flag = QStringLiteral("СозданаФорма1");
const quint64 missingResult = 987654;

} // namespace

class Form1CardTest : public QObject
{
    Q_OBJECT
private:
    PluginTestBed bed;
    int resultNumber = 0;

    quint64 newResult(bool created)
    {
        return PluginTestBed::insert(results, {{QStringLiteral("НаименованиеОбъекта"),
                                                QStringLiteral("Результат %1").arg(++resultNumber)},
                                               {flag, created}});
    }
    static quint64 newCard(quint64 resultId)
    {
        QVariantMap values{{QStringLiteral("НаименованиеРезультатаНиокрТекстовое"), QStringLiteral("Карточка")}};
        if (resultId)
            values.insert(link, QVariant::fromValue<qulonglong>(resultId));
        return PluginTestBed::insert(cards, values);
    }
    static bool flagOf(quint64 resultId) { return PluginTestBed::field(results, resultId, flag).toBool(); }
    // Writes the flag behind the logic's back, so that a later write of the logic shows.
    static void setFlag(quint64 resultId, bool created)
    {
        ObjectDataUnit *unit = objectDataHelper->getContentDataUnit(PluginTestBed::item(resultId),
                                                                    PluginTestBed::table(results));
        QVERIFY(unit && unit->refresh() && unit->getDataItemsCount() == 1);
        unit->setObjectFieldValue(flag, created, 0);
        QVERIFY(objectDataHelper->updateObject(unit->getDataPurpose(), resultId, unit->getObjectFieldsWithValues(0))
                    .isSuccess());
        objectDataHelper->deleteObjectDataUnit(unit);
    }
    static void run(const QString &operation, quint64 cardId)
    {
        objectGuiHelper->executeOperation(PluginTestBed::item(cardId), PluginTestBed::table(cards), operation, {});
    }
    // Opens the card, points it at another result (0 clears the link) and saves it.
    static void reopenAndSave(quint64 cardId, quint64 resultId)
    {
        BaseItemDialog *card = PluginTestBed::openCard(cards, cardId);
        QVERIFY(card);
        FieldEdit *edit = PluginTestBed::editorOf(card, link);
        QVERIFY(edit);
        edit->setValue(resultId ? QVariant::fromValue<qulonglong>(resultId) : QVariant());
        QVERIFY2(card->save(), qPrintable(card->lastError()));
        PluginTestBed::closeWindow(card);
    }
    // Whether the current user's access rules let the record through.
    static bool visible(const QString &tableAlias, quint64 id)
    {
        ObjectDataUnit *unit = objectDataHelper->getContentDataUnit(PluginTestBed::table(tableAlias), ObjectInfo(),
                                                                    ObjectInfo(QStringLiteral("FORM1TEST"), 0));
        const bool seen = unit && unit->refresh({QStringLiteral("%1.Код=%2").arg(tableAlias).arg(id)})
                          && unit->getDataItemsCount() == 1;
        objectDataHelper->deleteObjectDataUnit(unit);
        return seen;
    }
    static QMap<quint64, bool> allFlags()
    {
        QMap<quint64, bool> flags;
        for (quint64 id : PluginTestBed::ids(results))
            flags.insert(id, flagOf(id));
        return flags;
    }

private slots:
    void initTestCase()
    {
        if (TestSupport::isPostgresRun())
            VN_REQUIRE_POSTGRES();
        QVERIFY2(bed.setUp(QStringLiteral("form1card")), qPrintable(bed.errorString()));
    }
    void cleanupTestCase() { bed.tearDown(); }
    void cleanup()
    {
        // The card logics show nothing; closing a card with unsaved edits asks, which is not theirs.
        const int shown = bed.recorder->count();
        PluginTestBed::closeAllWindows();
        bed.recorder->clear();
        QCOMPARE(shown, 0);
    }

    void newCardMarksTheResultItNames()
    {
        const quint64 a = newResult(false);
        BaseItemDialog *card = PluginTestBed::openCard(cards, 0);
        QVERIFY(card);
        PluginTestBed::editorOf(card, link)->setValue(QVariant::fromValue<qulonglong>(a));
        QVERIFY2(card->save(), qPrintable(card->lastError()));
        QVERIFY(flagOf(a));
    }

    void cardWithoutAnExistingResultWritesNothing_data()
    {
        QTest::addColumn<quint64>("named");
        QTest::newRow("no result") << quint64(0);
        QTest::newRow("no such result") << missingResult;
    }
    void cardWithoutAnExistingResultWritesNothing()
    {
        QFETCH(quint64, named);
        newResult(false);
        const QMap<quint64, bool> before = allFlags();
        const quint64 id = newCard(named);
        run(MetabaseConstants::operationPOST, id);
        run(MetabaseConstants::operationPUT, id);
        run(MetabaseConstants::operationDELETE, id);
        QCOMPARE(allFlags(), before);
    }

    // A card that is saved unchanged marks its result again, whatever the flag was meanwhile.
    void savingUnchangedWritesTheFlagAgain()
    {
        const quint64 a = newResult(true);
        const quint64 id = newCard(a);
        BaseItemDialog *card = PluginTestBed::openCard(cards, id);
        QVERIFY(card);
        setFlag(a, false);
        QVERIFY2(card->save(), qPrintable(card->lastError()));
        QVERIFY(flagOf(a));
    }

    void movingTheCardUpdatesBothResults_data()
    {
        QTest::addColumn<bool>("toAnother");        // else the link is cleared
        QTest::addColumn<bool>("otherCardOnOld");   // another card still names the old result
        QTest::newRow("to another result") << true << false;
        QTest::newRow("to another result, old one still named") << true << true;
        QTest::newRow("cleared") << false << false;
        QTest::newRow("cleared, old one still named") << false << true;
    }
    void movingTheCardUpdatesBothResults()
    {
        QFETCH(bool, toAnother);
        QFETCH(bool, otherCardOnOld);
        const quint64 a = newResult(true);
        const quint64 b = newResult(false);
        const quint64 id = newCard(a);
        if (otherCardOnOld)
            newCard(a);
        reopenAndSave(id, toAnother ? b : 0);
        QCOMPARE(flagOf(b), toAnother);
        QCOMPARE(flagOf(a), otherCardOnOld);
    }

    // The old result is only known from the card as it was opened.
    void savingWithoutOpeningMarksOnlyTheNewResult()
    {
        const quint64 a = newResult(true);
        const quint64 b = newResult(false);
        const quint64 id = newCard(b);
        run(MetabaseConstants::operationPUT, id);
        QVERIFY(flagOf(b));
        QVERIFY(flagOf(a));
    }

    void movingToAMissingResultLeavesTheOldOne()
    {
        const quint64 a = newResult(true);
        const quint64 id = newCard(a);
        const QMap<quint64, bool> before = allFlags();
        reopenAndSave(id, missingResult);
        QCOMPARE(PluginTestBed::field(cards, id, link).toULongLong(), missingResult);
        QCOMPARE(allFlags(), before);
    }

    void deletingACard_data()
    {
        QTest::addColumn<bool>("otherCard");
        QTest::addColumn<bool>("openFirst");
        QTest::newRow("only card") << false << false;
        QTest::newRow("only card, open") << false << true;
        QTest::newRow("one of two cards") << true << false;
    }
    void deletingACard()
    {
        QFETCH(bool, otherCard);
        QFETCH(bool, openFirst);
        const quint64 a = newResult(true);
        const quint64 id = newCard(a);
        if (otherCard)
            newCard(a);
        if (openFirst)
            QVERIFY(PluginTestBed::openCard(cards, id));
        run(MetabaseConstants::operationDELETE, id);
        QVERIFY(PluginTestBed::ids(cards, QStringLiteral("Форма1.Код=%1").arg(id)).isEmpty());
        QCOMPARE(flagOf(a), otherCard);
    }

    // Cards of organisations the user does not see still name the result.
    void cardsHiddenFromTheUserStillCount()
    {
        // The demo card 1 names result 2 and is open only to "КБ Орион".
        const quint64 demoCard = 1, demoResult = 2;
        QCOMPARE(PluginTestBed::field(cards, demoCard, link).toULongLong(), demoResult);
        QVERIFY(flagOf(demoResult));
        QVERIFY2(bed.demo.connectUser(QStringLiteral("ivanov")), qPrintable(bed.demo.errorString()));
        QVERIFY2(!visible(cards, demoCard), "ivanov must not see the demo card");
        const quint64 own = newCard(demoResult);
        QVERIFY(own);
        run(MetabaseConstants::operationDELETE, own);
        const bool stillMarked = flagOf(demoResult);
        QVERIFY(bed.demo.connectUser(DemoDatabase::demoLogin));
        QVERIFY(stillMarked);
    }

    void otherOperationsLeaveTheFlags()
    {
        const quint64 a = newResult(false);
        const quint64 id = newCard(a);
        run(MetabaseConstants::operationCOPY, id);
        run(MetabaseConstants::operationUNLOCK, id);
        QVERIFY(!flagOf(a));
    }
};

QTEST_MAIN(Form1CardTest)
#include "tst_form1card.moc"
