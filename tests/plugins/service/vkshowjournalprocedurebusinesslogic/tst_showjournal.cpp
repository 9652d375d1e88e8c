// Opening the entity behind a load-journal row through the framework on the demo database:
// the card of each kind's record opens; an identifier no record carries tells so; rows that
// name nothing, and identifiers with quotes, open nothing.
#include <QTest>

#include "baseitemdialog.h"
#include "journaltestsupport.h"
#include "testsupport.h"

using namespace AccessTest;
using namespace JournalTest;

namespace {

// The procedure name that every test below passes to runProcedure, with a load-journal row as its
// run.
const QString procedure = QStringLiteral("showJournalInfo");

// The open cards, by table alias and record id.
QStringList openCards()
{
    QStringList cards;
    // Only BaseItemDialog widgets with a visible widget count. Each entry is the caption of the
    // card's parent object (fillObjectCaption with false) followed by the record id, for example
    // "<caption> 2". The tests build their expected entries the same way from the dictionary
    // table.
    for (ObjectWidget *w : objectGuiHelper->getObjectWidgets())
        if (auto *card = qobject_cast<BaseItemDialog *>(w))
            if (card->getWidget() && card->getWidget()->isVisible())
                cards << QStringLiteral("%1 %2").arg(objectHelper->fillObjectCaption(card->getParentObjectInfo(), false))
                             .arg(card->getObjectInfo().id);
    return cards;
}

} // namespace

// Each test adds journal rows of one kind, runs the procedure on one of them, and checks the
// message boxes a BoxWatcher saw and the cards left open.
class ShowJournalTest : public QObject
{
    Q_OBJECT
private:
    // Set up once in initTestCase and torn down in cleanupTestCase, so every test shares one demo
    // database.
    PluginTestBed bed;

private slots:
    void initTestCase()
    {
        // Only a PostgreSQL run goes through VN_REQUIRE_POSTGRES, and it does so before the bed is
        // set up.
        if (TestSupport::isPostgresRun())
            VN_REQUIRE_POSTGRES();
        QVERIFY2(bed.setUp(QStringLiteral("showjournal")), qPrintable(bed.errorString()));
        // The demo's journal 1 is its loader's organisation's; kuznetsova work with it too.
        QVERIFY(bed.demo.connectUser(QStringLiteral("demo")));
        // This must succeed while the demo user is connected, before any test adds its rows.
        QVERIFY(journalNamedFor({5}));
    }
    void cleanupTestCase() { bed.tearDown(); }
    // Each test starts as the demo user. One test switches to the second demo user, and she would
    // otherwise stay connected for the next test.
    void init() { QVERIFY(bed.demo.connectUser(QStringLiteral("demo"))); }
    void cleanup()
    {
        // Deferred deletes are flushed after the close, so the next test's openCards finds no card
        // left over from this one.
        PluginTestBed::closeAllWindows();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The demo journal's own rows for a programme and a contract, and loaded records of the
    // other kinds.
    void theEntitysCardOpens_data()
    {
        // kind is the journal row's kind text and dictionary is the table whose card is expected.
        // demoRow and demoEntity are the demo's own row and record; 0 means the test makes its
        // own.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("dictionary");
        QTest::addColumn<quint64>("demoRow");
        QTest::addColumn<quint64>("demoEntity");
        QTest::newRow("programme of the demo journal") << "Программа" << "ПереченьФцп" << quint64(1) << quint64(2);
        QTest::newRow("contract of the demo journal") << "Контракт" << "ДоговорныеДокументы" << quint64(3) << quint64(1);
        QTest::newRow("organisation") << "Организация" << "Организации" << quint64(0) << quint64(0);
        QTest::newRow("stage") << "Этап" << "Этапы" << quint64(0) << quint64(0);
    }
    void theEntitysCardOpens()
    {
        QFETCH(QString, kind);
        QFETCH(QString, dictionary);
        QFETCH(quint64, demoRow);
        QFETCH(quint64, demoEntity);
        quint64 row = demoRow;
        quint64 entity = demoEntity;
        // With demoRow 0 (the organisation and stage rows), a fresh uuid is loaded into the
        // dictionary and a journal row of that kind is made for it.
        if (!row) {
            const QString uuid = newUuid();
            entity = loadedEntity(dictionary, uuid);
            // A second record is loaded with the same uuid. The expected card stays the first
            // record's id, kept in entity.
            loadedEntity(dictionary, uuid);
            row = journalRow(kind, uuid);
            QVERIFY(entity && row);
        }
        // Created before the run so that it sees every box the procedure shows; none may appear
        // when a card opens.
        BoxWatcher watcher;
        // This run passes the operation text "OPEN", where the other tests pass operationGET.
        runProcedure(procedure, QStringLiteral("OPEN"), journalRun(row));
        QCOMPARE(watcher.seen.size(), 0);
        const QString caption = objectHelper->fillObjectCaption(PluginTestBed::table(dictionary), false);
        // Exactly one card may be open. For the programme row that is the dictionary caption
        // followed by " 2".
        QCOMPARE(openCards(), QStringList{QStringLiteral("%1 %2").arg(caption).arg(entity)});
    }

    void anIdentifierOfNoRecordOpensNothing_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("uuid");
        QTest::addColumn<QString>("message");
        // Each row's identifier is carried by no record, so one warning box with that kind's text
        // is expected.
        QTest::newRow("contract of the demo journal") << "Контракт" << "c3f2e9a4-0003-4000-8000-000000000099"
                                                      << "Выбранный контракт не был импортирован в базу,показ невозможен";
        QTest::newRow("programme") << "Программа" << newUuid()
                                   << "Выбранная программа не был импортирована в базу,показ невозможнен";
        QTest::newRow("organisation") << "Организация" << newUuid()
                                      << "Выбранная организация не была импортирована в базу,показ невозможен";
        QTest::newRow("stage") << "Этап" << newUuid() << "Выбранный этап не был импортирован в базу,показ невозможен";
        // A quote cannot end the text early: the whole identifier is compared.
        QTest::newRow("identifier with a quote") << "Контракт"
                                                 << "c3f2e9a4-0003-4000-8000-000000000001' OR '1'='1"
                                                 << "Выбранный контракт не был импортирован в базу,показ невозможен";
    }
    void anIdentifierOfNoRecordOpensNothing()
    {
        QFETCH(QString, kind);
        QFETCH(QString, uuid);
        QFETCH(QString, message);
        // The journal row carries the identifier exactly as given, quote included.
        const quint64 row = journalRow(kind, uuid);
        QVERIFY(row);
        BoxWatcher watcher;
        runProcedure(procedure, MetabaseConstants::operationGET, journalRun(row));
        // The procedure must show exactly one box, titled "Внимание", with the kind's message and
        // no card behind it.
        QCOMPARE(watcher.seen.size(), 1);
        QCOMPARE(watcher.seen.first().title, QStringLiteral("Внимание"));
        QCOMPARE(watcher.seen.first().text, message);
        QCOMPARE(openCards(), QStringList());
    }

    // A record the user may not see is there: she is told that she has no access to it, not
    // that it was never loaded, and nothing of it opens.
    void aRecordHiddenFromTheUserIsSaidToBeOutOfReach_data()
    {
        QTest::addColumn<QString>("uuid");
        QTest::addColumn<QString>("message");
        QTest::newRow("contract of other organisations")
            << QStringLiteral("c3f2e9a4-0003-4000-8000-000000000001")
            << QStringLiteral("Выбранный контракт есть в базе, но у вас нет доступа к нему: показ невозможен");
        QTest::newRow("no such contract") << newUuid()
                                          << QStringLiteral("Выбранный контракт не был импортирован в базу,показ невозможен");
    }
    void aRecordHiddenFromTheUserIsSaidToBeOutOfReach()
    {
        QFETCH(QString, uuid);
        QFETCH(QString, message);
        // The row is made as the demo user. The second demo user connects only after that, so her
        // access decides what the procedure says.
        const quint64 row = journalRow(QStringLiteral("Контракт"), uuid);
        QVERIFY(row);
        QVERIFY(bed.demo.connectUser(QStringLiteral("kuznetsova")));
        BoxWatcher watcher;
        runProcedure(procedure, MetabaseConstants::operationGET, journalRun(row));
        QCOMPARE(watcher.seen.size(), 1);
        QCOMPARE(watcher.seen.first().text, message);
        QCOMPARE(openCards(), QStringList());
    }

    // An identifier that carries a quote is found when a record carries exactly that text.
    void anIdentifierWithAQuoteIsComparedWhole()
    {
        // The "o'" prefix puts a quote at the start of the identifier, and the record is loaded
        // with exactly that text. A match therefore needs the whole string compared.
        const QString uuid = QStringLiteral("o'") + newUuid();
        const quint64 entity = loadedEntity(QStringLiteral("Организации"), uuid);
        const quint64 row = journalRow(QStringLiteral("Организация"), uuid);
        QVERIFY(entity && row);
        runProcedure(procedure, MetabaseConstants::operationGET, journalRun(row));
        // One card opens, and its entry ends with a blank followed by the loaded record's id.
        QCOMPARE(openCards().size(), 1);
        QVERIFY(openCards().first().endsWith(QStringLiteral(" %1").arg(entity)));
    }

    void aRowOfNoKnownKindOpensNothing_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<quint64>("rowId");
        // rowId 1 stands for the row the test makes. 0 and 999999 are run as given.
        QTest::newRow("no row selected") << "Контракт" << quint64(0);
        QTest::newRow("row that does not exist") << "Контракт" << quint64(999999);
        // These rows are made with an altered kind text. The test expects no box and no card for
        // them.
        QTest::newRow("kind in small letters") << "контракт" << quint64(1);
        QTest::newRow("kind with a trailing blank") << "Контракт " << quint64(1);
    }
    void aRowOfNoKnownKindOpensNothing()
    {
        QFETCH(QString, kind);
        QFETCH(quint64, rowId);
        const quint64 row = journalRow(kind, QStringLiteral("c3f2e9a4-0003-4000-8000-000000000001"));
        QVERIFY(row);
        BoxWatcher watcher;
        // For rowId 1 the id of the row just made is used instead, so the altered kinds run on a
        // real row. The other ids pass straight through.
        runProcedure(procedure, MetabaseConstants::operationGET, journalRun(rowId == 1 ? row : rowId));
        QCOMPARE(watcher.seen.size(), 0);
        QCOMPARE(openCards(), QStringList());
    }
};

QTEST_MAIN(ShowJournalTest)
#include "tst_showjournal.moc"
