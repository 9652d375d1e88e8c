// The record-access row of a written record: one row for the first organisation of the user
// who wrote it, never two, and the row is what limits who sees the record.
#include <QTest>

#include "accesstestsupport.h"
#include "objectinfoproperty.h"
#include "testsupport.h"

using namespace AccessTest;

namespace {
// Run with GET on one card; it writes at most one row of accessRegister for the card's UUID.
const QString procedure = QStringLiteral("WriteToOrganizationAccessToRecords");
const QString accessRegister = QStringLiteral("ДоступОрганизацийКЗаписям");
// The table whose records the cases write and read.
const QString cards = QStringLiteral("Форма1");
}

class OrganisationAccessToRecordsTest : public QObject
{
    Q_OBJECT
private:
    PluginTestBed bed;

    static void run(quint64 record, const QString &operation = MetabaseConstants::operationGET)
    {
        runProcedure(procedure, operation,
                     {new ObjectInfoProperty(MetabaseConstants::objectInfo, PluginTestBed::item(record)),
                      new ObjectInfoProperty(MetabaseConstants::parentObjectInfo, PluginTestBed::table(cards))});
    }
    static quint64 newCard()
    {
        return PluginTestBed::insert(cards, {{QStringLiteral("НаименованиеРезультатаНиокрТекстовое"),
                                              QStringLiteral("Результат для проверки доступа")}});
    }
    // The card's УУИД from its first stored row; an empty string when no row matches.
    static QString uuidOf(quint64 card)
    {
        return rows(PluginTestBed::table(cards), {QStringLiteral("%1.Код = %2").arg(cards).arg(card)})
            .value(0).value(QStringLiteral("УУИД")).toString();
    }
    // The register names records by ИмяОбъекта and UUID, not by key, so rows are looked up through
    // the card's UUID.
    static QList<QVariantMap> rowsOf(quint64 card)
    {
        return registerRows(accessRegister,
                            {QStringLiteral("%1.UuidОбъекта = '%2'").arg(accessRegister, uuidOf(card))});
    }

private slots:
    void initTestCase()
    {
        if (TestSupport::isPostgresRun())
            VN_REQUIRE_POSTGRES();
        // This user has no organisation mapping, for the case where no row is written.
        QVERIFY2(bed.setUp(QStringLiteral("organisationaccesstorecords")), qPrintable(bed.errorString()));
        // A user with no organisation at all.
        QVERIFY(PluginTestBed::insert(QStringLiteral("Пользователи"), {{QStringLiteral("Логин"), QStringLiteral("nomapping")},
                                                                       {QStringLiteral("Наименование"), QStringLiteral("Без организации")}}));
    }
    void cleanupTestCase() { bed.tearDown(); }
    // Cases switch users; each must end as demo, since demo creates the cards of the next case.
    void cleanup() { QVERIFY(bed.demo.connectUser(QStringLiteral("demo"))); }

    void oneRowForTheFirstOrganisation_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<int>("runs");
        QTest::addColumn<quint64>("organisation");   // 0: no row
        QTest::newRow("user of one organisation") << "ivanov" << 1 << quint64(2);
        QTest::newRow("run twice: still one row") << "ivanov" << 2 << quint64(2);
        // demo is mapped to two organisations; the row names the first mapping's, 1.
        QTest::newRow("user of two organisations: the first mapping") << "demo" << 1 << quint64(1);
        QTest::newRow("user without a mapping") << "nomapping" << 1 << quint64(0);
    }
    void oneRowForTheFirstOrganisation()
    {
        QFETCH(QString, login);
        QFETCH(int, runs);
        QFETCH(quint64, organisation);
        // Created while demo is connected, before the session switches to login.
        const quint64 card = newCard();
        QVERIFY(card);
        QVERIFY(bed.demo.connectUser(login));
        for (int i = 0; i < runs; ++i)
            run(card);
        const QList<QVariantMap> written = rowsOf(card);
        // Exactly one row after one or two runs, or none when the user has no organisation.
        QCOMPARE(written.size(), organisation ? 1 : 0);
        if (organisation) {
            QCOMPARE(written.first().value(QStringLiteral("Организация")).toULongLong(), organisation);
            // The record's type prefix and table alias, as the register names records.
            QCOMPARE(written.first().value(QStringLiteral("ИмяОбъекта")).toString(), QStringLiteral("Справочники.Форма1"));
        }
        QCOMPARE(bed.recorder->count(), 0);
    }

    void eachRecordOfATableGetsItsOwnRow()
    {
        const quint64 first = newCard();
        const quint64 second = newCard();
        QVERIFY(bed.demo.connectUser(QStringLiteral("ivanov")));
        run(first);
        run(second);
        QCOMPARE(rowsOf(first).size(), 1);
        QCOMPARE(rowsOf(second).size(), 1);
    }

    // A card without a row is seen by petrova; once ivanov's run writes the row for his
    // organisation, the row hides it from her.
    void theRowDecidesWhoSeesTheRecord()
    {
        const quint64 card = newCard();
        QVERIFY(bed.demo.connectUser(QStringLiteral("petrova")));
        QVERIFY(visibleIds(cards).contains(card));
        QVERIFY(bed.demo.connectUser(QStringLiteral("ivanov")));
        run(card);
        QVERIFY(visibleIds(cards).contains(card));
        QVERIFY(bed.demo.connectUser(QStringLiteral("petrova")));
        QVERIFY(!visibleIds(cards).contains(card));
    }

    void nothingIsWritten_data()
    {
        addRunsThatWriteNothing();
    }
    void nothingIsWritten()
    {
        QFETCH(QString, operation);
        QFETCH(bool, withObject);
        QFETCH(bool, withParent);
        QFETCH(bool, unsaved);
        const quint64 card = newCard();
        // Counts the whole register, since the unsaved case passes item 0 rather than the card.
        const int before = registerRows(accessRegister).size();
        QVERIFY(bed.demo.connectUser(QStringLiteral("ivanov")));
        QList<ObjectProperty *> properties;
        if (withObject)
            properties << new ObjectInfoProperty(MetabaseConstants::objectInfo, PluginTestBed::item(unsaved ? 0 : card));
        if (withParent)
            properties << new ObjectInfoProperty(MetabaseConstants::parentObjectInfo, PluginTestBed::table(cards));
        runProcedure(procedure, operation, properties);
        QCOMPARE(registerRows(accessRegister).size(), before);
        QCOMPARE(bed.recorder->count(), 0);
    }
};

QTEST_MAIN(OrganisationAccessToRecordsTest)
#include "tst_organisationaccesstorecords.moc"
