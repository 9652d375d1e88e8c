// Deleting the entity behind a load-journal row through the framework on the demo database:
// each kind's record goes and the open journal card is marked as changed by the user (before the
// message for a stage, after it for the others); rows that name nothing do nothing; an
// identifier no record carries, an empty one included, deletes nothing.
#include <QDateTime>
#include <QSqlQuery>
#include <QTest>

#include "baseitemdialog.h"
#include "journaltestsupport.h"
#include "objectwidgetconstants.h"
#include "objectwidgetproperty.h"
#include "testsupport.h"

using namespace AccessTest;
using namespace JournalTest;

namespace {

const QString procedure = QStringLiteral("deleteJournalInfo");
const QString changedBy = QStringLiteral("ИзмененПользователь");
const QString changedAt = QStringLiteral("ДатаИзмененияДокумента");

// The journal card as the administrator last changed it. Who changed a record is the system's
// to write, so the test sets it in the table itself.
bool journalChangedByAdministrator()
{
    QSqlQuery query;
    return dbUtils->execQuery(QStringLiteral("UPDATE s_content.\"%1\" SET \"%2\" = 1 WHERE \"Код\" = 1").arg(journals, changedBy),
                              query);
}

QVariant journalChangedBy()
{
    return PluginTestBed::field(journals, 1, changedBy);
}

} // namespace

class DeleteJournalTest : public QObject
{
    Q_OBJECT
private:
    PluginTestBed bed;

private slots:
    void initTestCase()
    {
        if (TestSupport::isPostgresRun())
            VN_REQUIRE_POSTGRES();
        QVERIFY2(bed.setUp(QStringLiteral("deletejournal")), qPrintable(bed.errorString()));
        // The demo's journal 1 is its loader's organisation's; petrova and kuznetsova work with it too.
        QVERIFY(bed.demo.connectUser(QStringLiteral("demo")));
        QVERIFY(journalNamedFor({3, 5}));
    }
    void cleanupTestCase() { bed.tearDown(); }
    void init() { QVERIFY(bed.demo.connectUser(QStringLiteral("petrova"))); }
    void cleanup()
    {
        PluginTestBed::closeAllWindows();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void theEntityIsDeletedAndTheJournalCardMarked_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("dictionary");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("cardFirst");
        QTest::newRow("programme") << "Программа" << "ПереченьФцп" << "Выбранная программа успешно удалена" << false;
        QTest::newRow("contract") << "Контракт" << "ДоговорныеДокументы" << "Выбранный контракт успешно удален" << false;
        QTest::newRow("organisation") << "Организация" << "Организации" << "Выбранная организация успешно удалена"
                                      << false;
        QTest::newRow("stage") << "Этап" << "Этапы" << "Выбранный этап успешно удален" << true;
    }
    void theEntityIsDeletedAndTheJournalCardMarked()
    {
        QFETCH(QString, kind);
        QFETCH(QString, dictionary);
        QFETCH(QString, message);
        QFETCH(bool, cardFirst);
        const QString uuid = newUuid();
        // The database keeps a register identifier once: the entity is the one record of it.
        const quint64 entity = loadedEntity(dictionary, uuid);
        QVERIFY(entity);
        QVERIFY(!loadedEntity(dictionary, uuid));
        const quint64 row = journalRow(kind, uuid);
        QVERIFY(row);
        QVERIFY(journalChangedByAdministrator());

        BaseItemDialog *card = PluginTestBed::openCard(journals, 1);
        QVERIFY(card);
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        BoxWatcher watcher(journalChangedBy);
        runProcedure(procedure, QStringLiteral("DELETE"), journalRun(row));

        QCOMPARE(watcher.seen.size(), 1);
        QCOMPARE(watcher.seen.first().title, QStringLiteral("Внимание"));
        QCOMPARE(watcher.seen.first().text, message);
        const quint64 user = dbUtils->currentUser().id;
        QVERIFY(user != 1);
        // The stage's card was stored before the box; the others' after the user closed it.
        QCOMPARE(watcher.seen.first().looked.toULongLong(), cardFirst ? user : quint64(1));

        QVERIFY(!PluginTestBed::field(dictionary, entity, QStringLiteral("Ууидгезо")).isValid());
        QCOMPARE(journalChangedBy().toULongLong(), user);
        const QDateTime stored = PluginTestBed::field(journals, 1, changedAt).toDateTime();
        QVERIFY2(stored >= before && stored <= QDateTime::currentDateTime().addSecs(1), qPrintable(stored.toString()));
        // The journal row itself stays as the load left it.
        QCOMPARE(rows(entityTable(), {QStringLiteral("%1.Код = %2").arg(entities).arg(row)}).value(0).value(
                     QStringLiteral("Ууидгезо")).toString(), uuid);
    }

    // Rows that name no entity of a known kind: no box, nothing deleted, the card unchanged.
    void aRowOfNoKnownKindDoesNothing_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("selected");
        QTest::newRow("no row selected") << "Организация" << false;
        QTest::newRow("kind in small letters") << "организация" << true;
        QTest::newRow("kind with a trailing blank") << "Организация " << true;
        QTest::newRow("kind of no dictionary") << "Склад" << true;
    }
    void aRowOfNoKnownKindDoesNothing()
    {
        QFETCH(QString, kind);
        QFETCH(bool, selected);
        const QString uuid = newUuid();
        const quint64 entity = loadedEntity(QStringLiteral("Организации"), uuid);
        const quint64 row = journalRow(kind, uuid);
        QVERIFY(entity && row);
        QVERIFY(journalChangedByAdministrator());
        QVERIFY(PluginTestBed::openCard(journals, 1));
        BoxWatcher watcher;
        runProcedure(procedure, MetabaseConstants::operationGET, journalRun(selected ? row : 0));
        runProcedure(procedure, MetabaseConstants::operationGET, journalRun(selected ? 999999 : 0));
        QCOMPARE(watcher.seen.size(), 0);
        QCOMPARE(PluginTestBed::field(QStringLiteral("Организации"), entity, QStringLiteral("Ууидгезо")).toString(), uuid);
        QCOMPARE(journalChangedBy().toULongLong(), quint64(1));
    }

    // An identifier no record of the kind's dictionary carries: the kind's message, no change.
    void anIdentifierOfNoRecordIsNotFound_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("uuid");
        QTest::addColumn<QString>("message");
        QTest::newRow("programme") << "Программа" << newUuid()
                                   << "Выбранная программа не был импортирована в базу,удаление невозможно";
        QTest::newRow("contract") << "Контракт" << newUuid()
                                  << "Выбранный контракт не был импортирован в базу,удаление невозможно";
        // The demo's organisations carry identifiers of another register only in part.
        QTest::newRow("organisation") << "Организация" << QStringLiteral("a1f0c7e2-0001-4000-8000-000000000009")
                                      << "Выбранная организация не была импортирована в базу,удаление невозможно";
        // Stages made by hand carry no identifier; an empty one still names none of them.
        QTest::newRow("stage, empty identifier") << "Этап" << QString()
                                                 << "Выбранный этап не был импортирован в базу,удаление невозможно";
    }
    void anIdentifierOfNoRecordIsNotFound()
    {
        QFETCH(QString, kind);
        QFETCH(QString, uuid);
        QFETCH(QString, message);
        const quint64 row = journalRow(kind, uuid);
        QVERIFY(row);
        QVERIFY(journalChangedByAdministrator());
        const QList<quint64> stages = PluginTestBed::ids(QStringLiteral("Этапы"));
        QVERIFY(PluginTestBed::openCard(journals, 1));
        BoxWatcher watcher;
        runProcedure(procedure, MetabaseConstants::operationGET, journalRun(row));
        QCOMPARE(watcher.seen.size(), 1);
        QCOMPARE(watcher.seen.first().text, message);
        QCOMPARE(PluginTestBed::ids(QStringLiteral("Этапы")), stages);
        QCOMPARE(journalChangedBy().toULongLong(), quint64(1));
    }

    // Run from the card's own table of loaded entities, whose launch names that table and the
    // journal record and hands over the card: the card is marked and stored too.
    void fromTheCardsTableTheCardIsMarkedToo()
    {
        const QString uuid = newUuid();
        const quint64 entity = loadedEntity(QStringLiteral("Организации"), uuid);
        const quint64 row = journalRow(QStringLiteral("Организация"), uuid);
        QVERIFY(entity && row);
        QVERIFY(updateRow(PluginTestBed::table(journals), 1, {{changedBy, 1}}));
        BaseItemDialog *card = PluginTestBed::openCard(journals, 1);
        QVERIFY(card);
        BoxWatcher watcher;
        runProcedure(procedure, MetabaseConstants::operationGET,
                     {new ObjectInfoProperty(MetabaseConstants::objectInfo, entityTable()),
                      new ObjectInfoProperty(MetabaseConstants::parentObjectInfo, PluginTestBed::item(1)),
                      new ObjectInfoProperty(MetabaseConstants::rootObjectInfo, PluginTestBed::table(journals)),
                      new ObjectInfoProperty(MetabaseConstants::currentItemObjectInfo,
                                             ObjectInfo(MetabaseConstants::partItem, row)),
                      new ObjectWidgetProperty(ObjectWidgetConstants::rootObjectWidget, card)});
        QCOMPARE(watcher.seen.size(), 1);
        QCOMPARE(watcher.seen.first().text, QStringLiteral("Выбранная организация успешно удалена"));
        QVERIFY(!PluginTestBed::field(QStringLiteral("Организации"), entity, QStringLiteral("Ууидгезо")).isValid());
        QCOMPARE(journalChangedBy().toULongLong(), dbUtils->currentUser().id);
    }

    // A record the user may not see is there: she is told that she has no access to it, not
    // that it was never loaded, and nothing is deleted.
    void aRecordHiddenFromTheUserIsNotDeleted_data()
    {
        QTest::addColumn<QString>("uuid");
        QTest::addColumn<QString>("message");
        QTest::newRow("contract of other organisations")
            << QStringLiteral("c3f2e9a4-0003-4000-8000-000000000001")
            << QStringLiteral("Выбранный контракт есть в базе, но у вас нет доступа к нему: удаление невозможно");
        QTest::newRow("no such contract") << newUuid()
                                          << QStringLiteral("Выбранный контракт не был импортирован в базу,удаление невозможно");
    }
    void aRecordHiddenFromTheUserIsNotDeleted()
    {
        QFETCH(QString, uuid);
        QFETCH(QString, message);
        const quint64 row = journalRow(QStringLiteral("Контракт"), uuid);
        QVERIFY(row);
        const QList<quint64> contracts = PluginTestBed::ids(QStringLiteral("ДоговорныеДокументы"));
        QVERIFY(bed.demo.connectUser(QStringLiteral("kuznetsova")));
        BoxWatcher watcher;
        runProcedure(procedure, MetabaseConstants::operationGET, journalRun(row));
        QCOMPARE(watcher.seen.size(), 1);
        QCOMPARE(watcher.seen.first().text, message);
        QCOMPARE(PluginTestBed::ids(QStringLiteral("ДоговорныеДокументы")), contracts);
    }

    // Run from elsewhere than the journal card: the entity still goes, no journal record changes.
    void withoutTheJournalCardOnlyTheEntityGoes()
    {
        const QString uuid = newUuid();
        const quint64 entity = loadedEntity(QStringLiteral("ПереченьФцп"), uuid);
        const quint64 row = journalRow(QStringLiteral("Программа"), uuid);
        QVERIFY(entity && row);
        QVERIFY(journalChangedByAdministrator());
        BoxWatcher watcher;
        runProcedure(procedure, MetabaseConstants::operationGET, journalRun(row));
        QCOMPARE(watcher.seen.size(), 1);
        QCOMPARE(watcher.seen.first().text, QStringLiteral("Выбранная программа успешно удалена"));
        QVERIFY(!PluginTestBed::field(QStringLiteral("ПереченьФцп"), entity, QStringLiteral("Ууидгезо")).isValid());
        QCOMPARE(journalChangedBy().toULongLong(), quint64(1));
    }
};

QTEST_MAIN(DeleteJournalTest)
#include "tst_deletejournal.moc"
