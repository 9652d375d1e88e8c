// The "Форма1" card keeps the "СозданаФорма1" flag of the R&D results in step with the cards
// that name them, through the framework exactly as the client saves, reopens and deletes cards,
// also when two programs move cards between the same results at the same moment.
#include <iostream>
#include <memory>
#include <string>

#include <QApplication>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include "baseitemdialog.h"
#include "basetablewindow.h"
#include "connectionstate.h"
#include "dbutils.h"
#include "fieldedit.h"
#include "messagerecorder.h"
#include "metaobject.h"
#include "metabaseconstants.h"
#include "objectdatahelper.h"
#include "objectdataunit.h"
#include "objectguihelper.h"
#include "plugintestbed.h"
#include "storednames.h"
#include "testsupport.h"

using ObjectInfo = ObjectHelper::ObjectInfo;

namespace {

const QString cards = QStringLiteral("Форма1");
const QString results = QStringLiteral("РезультатыНиокр");
const QString link = QStringLiteral("НаименованиеРезультатаНиокрДляФормы1");
const QString flag = QStringLiteral("СозданаФорма1");
const quint64 missingResult = 987654;

// The environment variable that makes this program the other user's: the database to attach to.
const char partnerVariable[] = "VN_TEST_FORM1_PARTNER";

// The other user's program. For a line "move <card> <result>" it opens the card, points it at the
// result and says "ready"; for "go" it saves the card, says "saved" or "failed <why>" and closes
// it. It ends with its input.
int runPartner(int argc, char *argv[])
{
    QApplication app(argc, argv);
    PluginTestBed bed;
    if (!bed.attach(qEnvironmentVariable(partnerVariable))) {
        std::cout << "not attached: " << bed.errorString().toStdString() << std::endl;
        return 2;
    }
    BaseItemDialog *card = nullptr;
    std::string line;
    while (std::getline(std::cin, line)) {
        const QStringList words = QString::fromStdString(line).split(QLatin1Char(' '));
        if (words.value(0) == QStringLiteral("move")) {
            card = PluginTestBed::openCard(cards, words.value(1).toULongLong());
            if (!card || !PluginTestBed::editorOf(card, link)) {
                std::cout << "no card" << std::endl;
                continue;
            }
            PluginTestBed::editorOf(card, link)->setValue(QVariant::fromValue<qulonglong>(words.value(2).toULongLong()));
            std::cout << "ready" << std::endl;
        } else if (words.value(0) == QStringLiteral("go") && card) {
            const bool saved = card->save();
            std::cout << (saved ? std::string("saved") : "failed " + card->lastError().toStdString()) << std::endl;
            PluginTestBed::closeWindow(card);
            card = nullptr;
        }
    }
    bed.tearDown();
    return 0;
}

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

    static QString cardsTable()
    {
        const MetaObject *table = objectHelper->metaObjectByAlias(cards, MetabaseConstants::dictTable);
        return StoredNames::qualified(table->schema, table->storedName);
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
        quint64 id = 0;
        {
            // A card naming a result that is not stored only an earlier release could leave.
            const LinksNotKept strays;
            QVERIFY(strays.ok);
            id = newCard(named);
        }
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

    // A card moved twice without being closed: its second save moves it from the result its
    // first save named, not from the one it was opened with.
    void movedTwiceInOneOpenCard()
    {
        const quint64 a = newResult(true);
        const quint64 b = newResult(false);
        const quint64 c = newResult(false);
        const quint64 id = newCard(a);
        BaseItemDialog *card = PluginTestBed::openCard(cards, id);
        QVERIFY(card);
        for (quint64 to : {b, c}) {
            PluginTestBed::editorOf(card, link)->setValue(QVariant::fromValue<qulonglong>(to));
            QVERIFY2(card->save(), qPrintable(card->lastError()));
        }
        QVERIFY(!flagOf(a));
        QVERIFY(!flagOf(b));
        QVERIFY(flagOf(c));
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

    // A card moved onto a result that is not stored (deleted meanwhile) is not saved: the user
    // reads which record and field, and the old result keeps the card and its mark.
    void movingToAMissingResultIsRefusedAndKeepsTheOldOne()
    {
        const quint64 a = newResult(true);
        const quint64 id = newCard(a);
        const QMap<quint64, bool> before = allFlags();
        BaseItemDialog *card = PluginTestBed::openCard(cards, id);
        QVERIFY(card);
        PluginTestBed::editorOf(card, link)->setValue(QVariant::fromValue<qulonglong>(missingResult));
        QVERIFY(!card->save());
        QVERIFY2(card->lastError().contains(QStringLiteral("Нет записи с кодом %1 таблицы \"Результаты НИОКР\"").arg(missingResult))
                     && card->lastError().contains(QStringLiteral("Наименование результата НИОКР")),
                 qPrintable(card->lastError()));
        // Closed without saving what stays typed.
        bed.recorder->addAnswer(1);
        PluginTestBed::closeWindow(card);
        bed.recorder->clear();
        QCOMPARE(PluginTestBed::field(cards, id, link).toULongLong(), a);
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

    // Deleted from the cards' table window, the card and its result's mark go together: when the
    // mark cannot be written the card is not deleted either, and the window says why, once.
    void deletingFromTheWindow_data()
    {
        QTest::addColumn<bool>("markRefused");
        QTest::newRow("the mark written") << false;
        QTest::newRow("the mark refused") << true;
    }
    void deletingFromTheWindow()
    {
        QFETCH(bool, markRefused);
        const quint64 a = newResult(true);
        const quint64 id = newCard(a);
        auto *window = qobject_cast<BaseTableWindow *>(
            objectGuiHelper->openObjectWidget(PluginTestBed::table(cards), ObjectInfo(), QList<ObjectProperty *>()));
        QVERIFY(window && window->selectRecord(id));
        bed.recorder->addAnswer(1);
        {
            std::unique_ptr<FailingWrites> refused;
            if (markRefused) {
                refused.reset(new FailingWrites(objectHelper->metaObjectByAlias(results, MetabaseConstants::dictTable)->storedName,
                                                QStringLiteral("UPDATE"), QStringLiteral("NEW.\"Код\" = %1").arg(a),
                                                QStringLiteral("отметка запрещена")));
                QVERIFY(refused->ok);
            }
            window->deleteRecord();
        }
        QVERIFY(!dbUtils->haveTransaction());
        QCOMPARE(PluginTestBed::ids(cards, QStringLiteral("Форма1.Код=%1").arg(id)).isEmpty(), !markRefused);
        QCOMPARE(flagOf(a), markRefused);
        QCOMPARE(bed.recorder->count(MessageSink::Error), markRefused ? 1 : 0);
        if (markRefused) {
            QCOMPARE(bed.recorder->last().message, QStringLiteral("Запись не удалена."));
            QVERIFY2(bed.recorder->last().hint.contains(QStringLiteral("отметка запрещена")),
                     qPrintable(bed.recorder->last().hint));
        }
        bed.recorder->clear();
    }

    // The administrator deletes a card from the window and her session ends at the deletion's
    // first read of the card, inside its unit, as a server restarted would end it: she is told
    // the connection was lost, never that the card is not hers or gone, and the card and its
    // result's mark stay.
    void aDeletionWhoseSessionEndsSaysSo()
    {
        if (!TestSupport::isPostgresRun())
            QSKIP("a session is ended on PostgreSQL only");
        const quint64 a = newResult(true);
        const quint64 id = newCard(a);
        auto *window = qobject_cast<BaseTableWindow *>(
            objectGuiHelper->openObjectWidget(PluginTestBed::table(cards), ObjectInfo(), QList<ObjectProperty *>()));
        QVERIFY(window && window->selectRecord(id));
        // Read inside a transaction (a statement after its first), the table ends the session once.
        QVERIFY(TestSupport::cutSessionAtRead(dbUtils->getDb(), cardsTable(), true));
        bed.recorder->addAnswer(1);
        window->deleteRecord();
        QVERIFY(TestSupport::sessionWasCut(dbUtils->getDb(), cardsTable()));
        QVERIFY(!dbUtils->haveTransaction());
        QCOMPARE(bed.recorder->count(MessageSink::Error), 1);
        QCOMPARE(bed.recorder->last().message, QStringLiteral("Запись не удалена."));
        QCOMPARE(bed.recorder->last().hint, ConnectionState::lostText(true));
        QCOMPARE(PluginTestBed::ids(cards, QStringLiteral("Форма1.Код=%1").arg(id)), QList<quint64>{id});
        QVERIFY(flagOf(a));
        bed.recorder->clear();
    }

    // A card opened while the session ends at the read of whether the user may see it, and again
    // at its run on the new session: she is told the connection was lost, never that the card is
    // not hers, and it opens at the next try.
    void aCardWhoseSessionEndsAsItOpensSaysSo()
    {
        if (!TestSupport::isPostgresRun())
            QSKIP("a session is ended on PostgreSQL only");
        const quint64 id = newCard(newResult(true));
        // The read of whether she may see it, and its run again on the session opened anew.
        QVERIFY(TestSupport::cutSessionAtRead(dbUtils->getDb(), cardsTable(), false, QStringLiteral("%THEN 0 ELSE 1 END%"), 2));
        BaseItemDialog *card = PluginTestBed::openCard(cards, id);
        QVERIFY(TestSupport::sessionWasCut(dbUtils->getDb(), cardsTable()));
        QVERIFY(!card);
        QCOMPARE(bed.recorder->count(MessageSink::Error), 1);
        QVERIFY2(bed.recorder->last().message != QStringLiteral("Запись недоступна."), qPrintable(bed.recorder->last().hint));
        QCOMPARE(bed.recorder->last().hint, ConnectionState::lostText(true));
        bed.recorder->clear();
        card = PluginTestBed::openCard(cards, id);
        QVERIFY(card);
        PluginTestBed::closeWindow(card);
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

    // Two users move their cards onto each other's result at the same moment, round after round:
    // each save takes the two results in one order, so neither waits for the other for ever, both
    // are stored, and each result keeps its mark, since a card names it after every round.
    void oppositeMovesAtOnceLeaveEveryFlagRight()
    {
        const quint64 a = newResult(true);
        const quint64 b = newResult(true);
        const quint64 mine = newCard(a);
        const quint64 theirs = newCard(b);
        QProcess partner;
        PluginTestBed::startSecondProgram(partner, partnerVariable, dbUtils->getDbDatabaseName());
        QVERIFY(partner.waitForStarted(10000));
        for (int round = 0; round < 12; ++round) {
            const quint64 mineTo = round % 2 == 0 ? b : a;
            const quint64 theirsTo = round % 2 == 0 ? a : b;
            partner.write(QStringLiteral("move %1 %2\n").arg(theirs).arg(theirsTo).toUtf8());
            QCOMPARE(PluginTestBed::secondProgramSays(partner), QStringLiteral("ready"));
            BaseItemDialog *card = PluginTestBed::openCard(cards, mine);
            QVERIFY(card);
            PluginTestBed::editorOf(card, link)->setValue(QVariant::fromValue<qulonglong>(mineTo));
            partner.write("go\n");
            QVERIFY(partner.waitForBytesWritten(5000));
            const bool saved = card->save();
            const QString error = card->lastError();
            PluginTestBed::closeWindow(card);
            QVERIFY2(saved, qPrintable(QStringLiteral("round %1: %2").arg(round).arg(error)));
            QCOMPARE(PluginTestBed::secondProgramSays(partner), QStringLiteral("saved"));
            QCOMPARE(PluginTestBed::field(cards, mine, link).toULongLong(), mineTo);
            QCOMPARE(PluginTestBed::field(cards, theirs, link).toULongLong(), theirsTo);
            QVERIFY2(flagOf(a) && flagOf(b), qPrintable(QStringLiteral("round %1").arg(round)));
        }
        partner.closeWriteChannel();
        QVERIFY(partner.waitForFinished(30000));
        QCOMPARE(partner.exitCode(), 0);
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

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsSet(partnerVariable))
        return runPartner(argc, argv);
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    Form1CardTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_form1card.moc"
