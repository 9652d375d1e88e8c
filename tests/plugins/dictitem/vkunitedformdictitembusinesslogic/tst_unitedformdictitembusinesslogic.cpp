// The united reporting form card's logic run through the framework on the demo data: a card
// without an organisation proposes the current user's, and only saving stores it.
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

namespace {
// Table alias used for every card opened and every field read in these tests; organisation is the
// field whose proposed value is checked.
const QString forms = QStringLiteral("ЕдинаяФормаОтчетности");
const QString organisation = QStringLiteral("Организация");
}

// One bed serves all test functions, so a card inserted in initTestCase stays in the database for
// later data rows, and each test function switches users on the shared demo connection.
class UnitedFormDictItemBusinessLogicTest : public QObject
{
    Q_OBJECT
private:
    PluginTestBed bed;
    // Id of the card inserted in initTestCase with only a name, so its organisation is empty; it
    // stays 0 until then, and the data row with card 0 opens this record.
    quint64 withoutOrganisation = 0;

private slots:
    void initTestCase()
    {
        if (TestSupport::isPostgresRun())
            VN_REQUIRE_POSTGRES();
        // The bed must be set up before the insert below, because the insert writes into the
        // database the bed prepares.
        QVERIFY2(bed.setUp(QStringLiteral("unitedformdictitembusinesslogic")), qPrintable(bed.errorString()));
        // Only the name is given, so the stored card has no organisation; a zero id fails the next
        // check and every later row that uses it.
        withoutOrganisation = PluginTestBed::insert(forms, {{QStringLiteral("Наименование"), QStringLiteral("Черновик")}});
        QVERIFY(withoutOrganisation);
    }
    void cleanupTestCase() { bed.tearDown(); }
    // Runs after each test function and each data row: closing the windows makes the next openCard
    // build a new dialog, and reconnecting as demo undoes the login switch the test made.
    void cleanup()
    {
        PluginTestBed::closeAllWindows();
        QVERIFY(bed.demo.connectUser(QStringLiteral("demo")));
    }

    void cardWithoutOrganisationProposesTheUsers_data()
    {
        QTest::addColumn<QString>("login");
        // The test maps card -1 to id 0, which openCard treats as a new card, 0 to
        // withoutOrganisation, and a positive value to that demo id.
        QTest::addColumn<int>("card");          // -1: a new card, 0: the stored card without organisation
        QTest::addColumn<quint64>("shown");
        QTest::newRow("new card, user of one organisation") << QStringLiteral("ivanov") << -1 << quint64(2);
        QTest::newRow("new card, user of two organisations") << QStringLiteral("demo") << -1 << quint64(1);
        QTest::newRow("stored card without organisation") << QStringLiteral("petrova") << 0 << quint64(3);
        // demo's first organisation is 1; the card belongs to 2 (a user of another organisation
        // does not open it).
        QTest::newRow("card with an organisation") << QStringLiteral("demo") << 1 << quint64(2);
    }
    void cardWithoutOrganisationProposesTheUsers()
    {
        QFETCH(QString, login);
        QFETCH(int, card);
        QFETCH(quint64, shown);
        QVERIFY2(bed.demo.connectUser(login), qPrintable(bed.demo.errorString()));
        // For example, card -1 gives id 0, card 0 gives withoutOrganisation, and card 1 gives id
        // 1.
        const quint64 id = card < 0 ? 0 : card == 0 ? withoutOrganisation : quint64(card);
        // The stored value is read before the dialog opens, so the later comparison shows whether
        // opening the card wrote to the record; a new card has no record, so this stays invalid
        // and is not compared.
        const QVariant stored = id ? PluginTestBed::field(forms, id, organisation) : QVariant();
        BaseItemDialog *dialog = PluginTestBed::openCard(forms, id);
        QVERIFY(dialog);
        FieldEdit *edit = PluginTestBed::editorOf(dialog, organisation);
        QVERIFY(edit);
        // shown is the organisation id that the editor offers to this login.
        QCOMPARE(edit->getValue().toULongLong(), shown);
        // Only the editor changed: the record keeps what it had.
        if (id)
            QCOMPARE(PluginTestBed::field(forms, id, organisation), stored);
    }

    // A user with no organisation row gets no proposal.
    void userWithoutOrganisationGetsNone()
    {
        // Opens the register that maps users to organisations, so this user's rows can be removed;
        // the check after kuznetsova connects depends on these rows being hers.
        ObjectDataUnit *unit = objectDataHelper->getContentDataUnit(
            objectHelper->getObjectByAlias(QStringLiteral("СоответствиеПользователейОрганизациям"),
                                           ObjectHelper::ObjectInfo(MetabaseConstants::registerTable, 0),
                                           ObjectHelper::ObjectInfo(MetabaseConstants::registerTables, 0)),
            ObjectHelper::ObjectInfo(), ObjectHelper::ObjectInfo(QStringLiteral("test"), 1));
        QVERIFY(unit);
        unit->setPrivilegeMode(true);
        // Only the rows of user 5 are loaded.
        QVERIFY(unit->refresh({QStringLiteral("СоответствиеПользователейОрганизациям.Пользователь = 5")}));
        QList<unsigned long long> rows;
        for (int row = 0; row < unit->getDataItemsCount(); ++row)
            rows << unit->getObjectDataItem(row, unit->getDataItemsCount()).id;
        // There must be rows to delete, or the missing proposal would show only that no data were
        // there, not the effect of the deletion.
        QVERIFY(!rows.isEmpty());
        QVERIFY(objectDataHelper->deleteObjects(unit->getDataPurpose(), rows).isSuccess());
        objectDataHelper->deleteObjectDataUnit(unit);

        QVERIFY(bed.demo.connectUser(QStringLiteral("kuznetsova")));
        BaseItemDialog *dialog = PluginTestBed::openCard(forms, 0);
        QVERIFY(dialog);
        // An invalid value means no organisation was proposed; editorOf is used here without a
        // null check.
        QVERIFY(!PluginTestBed::editorOf(dialog, organisation)->getValue().isValid());
    }

    // Saving is the base's work: the proposal is stored with the new card, and a stored card
    // is deleted as usual.
    void savingStoresTheProposalAndDeletingStaysTheBases()
    {
        // sidorov's proposal is expected to be organisation 4 when the new card is saved.
        QVERIFY(bed.demo.connectUser(QStringLiteral("sidorov")));
        BaseItemDialog *dialog = PluginTestBed::openCard(forms, 0);
        QVERIFY(dialog);
        PluginTestBed::editorOf(dialog, QStringLiteral("Наименование"))->setValue(QStringLiteral("Форма Луча"));
        // If saving fails, lastError gives the reason in the failure message.
        QVERIFY2(dialog->save(), qPrintable(dialog->lastError()));
        const quint64 id = dialog->getObjectInfo().id;
        QVERIFY(id);
        // The organisation was never set by hand, so the stored 4 is the proposal that the save
        // wrote.
        QCOMPARE(PluginTestBed::field(forms, id, organisation).toULongLong(), quint64(4));
        PluginTestBed::closeWindow(dialog);
        // Deletion goes through the ordinary operation path with an empty argument list, not
        // through a direct data call.
        objectGuiHelper->executeOperation(PluginTestBed::item(id), PluginTestBed::table(forms),
                                          MetabaseConstants::operationDELETE, {});
        // No record with the saved card's Код may remain after the delete.
        QVERIFY(PluginTestBed::ids(forms, QStringLiteral("ЕдинаяФормаОтчетности.Код = %1").arg(id)).isEmpty());
        // The recorder counts error messages over the whole run, so this also covers the earlier
        // test functions.
        QCOMPARE(bed.recorder->count(MessageSink::Error), 0);
    }
};

// Generates main(), which runs the slots in declaration order; test functions therefore rely on
// earlier ones, for example the deleted register rows.
QTEST_MAIN(UnitedFormDictItemBusinessLogicTest)
#include "tst_unitedformdictitembusinesslogic.moc"
