// "Заполнить организацию" started from a united reporting form's card as the user starts it:
// every "Организация" editor of the card gets the organisation of the user's last register row
// that names one, nothing is stored, and no box is shown.
#include <QAction>
#include <QTest>

#include "basebusinesslogic.h"
#include "basebusinesslogiccreator.h"
#include "baseframe.h"
#include "baseitemdialog.h"
#include "changeschecker.h"
#include "fieldedit.h"
#include "messagerecorder.h"
#include "metabaseconstants.h"
#include "objectdatahelper.h"
#include "objectdataunit.h"
#include "objectfieldinfoproperty.h"
#include "objectguihelper.h"
#include "objectwidgetnames.h"
#include "pluginloader.h"
#include "plugintestbed.h"
#include "testsupport.h"

using ObjectInfo = ObjectHelper::ObjectInfo;

namespace {

// Tests change the register that maps users to organisations through data units of their own.
// addRow and dropRowsOf edit it and record their edits in addedRows and droppedRows. cleanup, run
// as the administrator login, deletes the added rows and inserts the dropped ones again. Each fill
// test opens the form inserted once in initTestCase through openForm, triggers the procedure's
// action, then compares editor value, changed flag, stored field and recorder. Other tests call
// the procedure's business logic directly with each operation name, and check that a card without
// the field leaves the register unread.
const QString form = QStringLiteral("ЕдинаяФормаОтчетности");
const QString organisation = QStringLiteral("Организация");
const QString userOrganisations = QStringLiteral("СоответствиеПользователейОрганизациям");

// Looks the register table up by alias among the register tables; its id is 0 when the table is
// absent, which initTestCase rejects.
ObjectInfo registerTable()
{
    return objectHelper->getObjectByAlias(userOrganisations, ObjectInfo(MetabaseConstants::registerTable, 0),
                                          ObjectInfo(MetabaseConstants::registerTables, 0));
}

// A form of no organisation that the register names for nobody: every user opens it (the demo's
// own form is АО «НИИ Прибор»'s).
quint64 sharedForm = 0;

// The id of the user with that login, or 0 when there is none, because value(0) on an empty list
// gives 0.
quint64 userId(const QString &login)
{
    return PluginTestBed::ids(QStringLiteral("Пользователи"), QStringLiteral("Пользователи.Логин = '%1'").arg(login)).value(0);
}

} // namespace

class FillOrganisationTest : public QObject
{
    Q_OBJECT
private:
    PluginTestBed bed;
    QList<quint64> addedRows;
    QList<QPair<quint64, quint64>> droppedRows;   // (user, organisation)

    // A fresh data unit on the register, used for the test's own edits; every caller frees it
    // through deleteObjectDataUnit after use.
    static ObjectDataUnit *registerSet()
    {
        return objectDataHelper->getContentDataUnit(registerTable(), ObjectInfo(), ObjectInfo(QStringLiteral("TEST"), 0));
    }

    // Fills the unit's field list with the user and the organisation, then inserts one row. An
    // invalid org leaves the row without an organisation, as the "a row without organisation" case
    // needs. The new id is recorded for cleanup; a return of 0 means the insert failed.
    quint64 addRow(quint64 user, const QVariant &org)
    {
        ObjectDataUnit *set = registerSet();
        QList<FieldInfo> fields = set->getObjectFields();
        ObjectDataHelper::setObjectFieldValue(fields, QStringLiteral("Пользователь"), QVariant::fromValue<qulonglong>(user));
        ObjectDataHelper::setObjectFieldValue(fields, organisation, org);
        quint64 id = 0;
        const bool ok = objectDataHelper->insertObject(set->getDataPurpose(), id, fields).isSuccess();
        // The unit is freed before the result is checked, so it is freed on failure too.
        objectDataHelper->deleteObjectDataUnit(set);
        if (ok)
            addedRows << id;
        return ok ? id : 0;
    }

    // Deletes every register row of the user and records each one as (user, organisation), so
    // cleanup can insert it again. Returns false when the read or the delete fails; the loop reads
    // no rows once ok is false.
    bool dropRowsOf(quint64 user)
    {
        ObjectDataUnit *set = registerSet();
        set->setPrivilegeMode(true);
        bool ok = set->refresh({QStringLiteral("%1.Пользователь = %2").arg(userOrganisations).arg(user)});
        QList<unsigned long long> ids;
        for (int row = 0; ok && row < set->getDataItemsCount(); ++row) {
            ids << set->getObjectDataItem(row, 1).id;
            droppedRows << qMakePair(user, set->getObjectFieldValue(organisation, row).toULongLong());
        }
        ok = ok && objectDataHelper->deleteObjects(set->getDataPurpose(), ids).isSuccess();
        objectDataHelper->deleteObjectDataUnit(set);
        return ok;
    }

    // The card of the form with its "Организация" editor showing start (0: empty) and the
    // card unchanged.
    static BaseItemDialog *openForm(quint64 start)
    {
        BaseItemDialog *card = PluginTestBed::openCard(form, sharedForm);
        if (!card)
            return nullptr;
        if (FieldEdit *edit = PluginTestBed::editorOf(card, organisation))
            edit->setValue(start ? QVariant::fromValue<qulonglong>(start) : QVariant());
        // The card is marked unchanged after the editor is set, so a later haveChanged reports
        // only what the procedure did.
        card->getChecker()->setChanged(false);
        return card;
    }

    // What the user does: the procedure's action on the card's tool bar.
    static bool run(BaseItemDialog *card)
    {
        // The action is found among the card widget's children by the procedure's alias used as
        // object name; false tells the test that the card offers no such action.
        auto *action = card->getWidget()->findChild<QAction *>(QStringLiteral("FillOrganisation"));
        if (!action)
            return false;
        action->trigger();
        return true;
    }

private slots:
    void initTestCase()
    {
        if (TestSupport::isPostgresRun())
            VN_REQUIRE_POSTGRES();
        QVERIFY2(bed.setUp(QStringLiteral("fillorganisation")), qPrintable(bed.errorString()));
        // The register must exist before any test edits it.
        QVERIFY(registerTable().id);
        // The shared form is inserted without an organisation, so its stored field stays 0;
        // fillsTheUsersOrganisation checks this after each run.
        sharedForm = PluginTestBed::insert(form, {{QStringLiteral("Наименование"), QStringLiteral("Форма для всех")}});
        QVERIFY(sharedForm);
    }
    void cleanupTestCase() { bed.tearDown(); }
    void cleanup()
    {
        PluginTestBed::closeAllWindows();
        bed.recorder->clear();
        // The mapping of users to organisations is the administrator's to change.
        QVERIFY(bed.demo.connectUser(QStringLiteral("demo")));
        // Rows added by the test are deleted in one call through a data unit.
        if (!addedRows.isEmpty()) {
            ObjectDataUnit *set = registerSet();
            QList<unsigned long long> ids;
            for (quint64 id : qAsConst(addedRows))
                ids << id;
            QVERIFY(objectDataHelper->deleteObjects(set->getDataPurpose(), ids).isSuccess());
            objectDataHelper->deleteObjectDataUnit(set);
            addedRows.clear();
        }
        // The list is copied and emptied first; then each dropped row is inserted again with the
        // organisation it had.
        const auto dropped = droppedRows;
        droppedRows.clear();
        for (const auto &row : dropped)
            QVERIFY(addRow(row.first, QVariant::fromValue<qulonglong>(row.second)));
        // addRow records the restored rows in addedRows, but they are the register's own rows
        // again; the list is emptied so the next cleanup does not delete them.
        addedRows.clear();
    }

    void fillsTheUsersOrganisation_data()
    {
        // Columns are: the login; the organisations of rows added after the user's own rows, with
        // an invalid QVariant for none; whether the user's own rows are dropped first; the
        // editor's value before the run; and the value expected after it. A value of 0 stands for
        // empty.
        QTest::addColumn<QString>("login");
        QTest::addColumn<QVariantList>("extraRows");
        QTest::addColumn<bool>("dropOwnRows");
        QTest::addColumn<qulonglong>("start");
        QTest::addColumn<qulonglong>("expected");
        const QVariant none;
        QTest::newRow("two rows: the second wins") << "demo" << QVariantList() << false << 0ull << 2ull;
        // The login's own rows give 3, but the row added later names 1 and wins, so the choice
        // follows row order and not the smaller id.
        QTest::newRow("a later row wins over a smaller organisation")
            << "petrova" << QVariantList{1ull} << false << 0ull << 1ull;
        QTest::newRow("a row without organisation is skipped")
            << "petrova" << QVariantList{none} << false << 0ull << 3ull;
        // Row 999 names no stored organisation, so it is passed over in favour of the earlier
        // row's 3, which replaces the start value 5.
        QTest::newRow("a row naming no organisation is skipped")
            << "petrova" << QVariantList{999ull} << false << 5ull << 3ull;
        QTest::newRow("a value held is replaced") << "sidorov" << QVariantList() << false << 1ull << 4ull;
        // With every row of the login dropped there is nothing to fill: both the start value 4 and
        // an empty editor stay as they are.
        QTest::newRow("no row keeps the value") << "kuznetsova" << QVariantList() << true << 4ull << 4ull;
        QTest::newRow("no row keeps the field empty") << "kuznetsova" << QVariantList() << true << 0ull << 0ull;
        QTest::newRow("the organisation held already") << "petrova" << QVariantList() << false << 3ull << 3ull;
    }
    void fillsTheUsersOrganisation()
    {
        QFETCH(QString, login);
        QFETCH(QVariantList, extraRows);
        QFETCH(bool, dropOwnRows);
        QFETCH(qulonglong, start);
        QFETCH(qulonglong, expected);
        const quint64 user = userId(login);
        QVERIFY(user);
        if (dropOwnRows)
            QVERIFY(dropRowsOf(user));
        if (!extraRows.isEmpty()) {
            // A row naming an organisation that is not stored only an earlier release could leave.
            const LinksNotKept strays;
            // The strays object must be ready before rows naming unstored organisations are
            // inserted, and it is kept alive for the whole insert loop.
            QVERIFY(strays.ok);
            for (const QVariant &org : qAsConst(extraRows))
                QVERIFY(addRow(user, org));
        }
        // The user under test is connected only after the register is edited, because the edits
        // are made as the administrator login that cleanup connected.
        QVERIFY(bed.demo.connectUser(login));

        BaseItemDialog *card = openForm(start);
        QVERIFY(card);
        FieldEdit *edit = PluginTestBed::editorOf(card, organisation);
        QVERIFY(edit);
        QVERIFY(run(card));

        QCOMPARE(edit->getValue().toULongLong(), expected);
        // The card is changed only when the editor was set; nothing is stored, no box is shown.
        QCOMPARE(card->getChecker()->haveChanged(), expected != start);
        // The stored value is 0 because the shared form was stored with no organisation.
        QCOMPARE(PluginTestBed::field(form, card->getObjectInfo().id, organisation).toULongLong(), 0ull);
        QCOMPARE(bed.recorder->count(), 0);
    }

    void everyOrganisationEditorIsFilled()
    {
        BaseItemDialog *card = openForm(0);
        QVERIFY(card);
        // A second editor of the field, in a frame of its own as the card makes them.
        auto *mainFrame = qobject_cast<BaseFrame *>(card->findChildObjectWidget(QStringLiteral("mainFrame")));
        QVERIFY(mainFrame);
        // The template names a base field frame and carries the first editor's field, so the new
        // frame edits the same field.
        ObjectWidgetTemplate t(false);
        t.setObjectWidgetType(ObjectWidgetNames::baseFieldFrame);
        t.setObjectWidgetName(QStringLiteral("second organisation"));
        t.addObjectProperty(new ObjectFieldInfoProperty(ObjectWidgetNames::fieldFrameFieldInfo,
                                                        PluginTestBed::editorOf(card, organisation)->getField()));
        bool existed = false;
        ObjectWidget *second = objectGuiHelper->createObjectWidget(card->getObjectInfo(), card->getParentObjectInfo(), t,
                                                                   {}, existed, mainFrame, nullptr, false);
        QVERIFY(second);
        mainFrame->addFieldFrame(second);
        QList<FieldEdit *> edits;
        // Both editors of the field are collected in the card's order. The second one starts
        // empty, so the 2 it holds after the run can only come from the procedure.
        for (FieldEdit *edit : card->getFieldEdits())
            if (edit->getFieldMetaAlias() == organisation)
                edits << edit;
        QCOMPARE(edits.size(), 2);
        QVERIFY(!edits.at(1)->getValue().isValid());

        QVERIFY(run(card));
        // 2 is the organisation named by the last row of the demo login, which the previous
        // cleanup connected; the first data row of fillsTheUsersOrganisation shows the same value.
        QCOMPARE(edits.at(0)->getValue().toULongLong(), 2ull);
        QCOMPARE(edits.at(1)->getValue().toULongLong(), 2ull);
    }

    // The procedure acts on "GET" only; the framework runs it so, other callers may not.
    void onlyGetFills_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("fills");
        QTest::newRow("GET") << "GET" << true;
        QTest::newRow("POST") << "POST" << false;
        QTest::newRow("PUT") << "PUT" << false;
        QTest::newRow("DELETE") << "DELETE" << false;
        QTest::newRow("SHOW") << "SHOW" << false;
        QTest::newRow("lower-case get") << "get" << false;
    }
    void onlyGetFills()
    {
        QFETCH(QString, operation);
        QFETCH(bool, fills);
        BaseItemDialog *card = openForm(0);
        QVERIFY(card);
        // The procedure's metadata object is looked up by alias among the procedures. Its business
        // logic is then made through the plugin loader's creator for the procedure type.
        const ObjectInfo procedures(MetabaseConstants::procedures, 0);
        const ObjectInfo procedure = objectHelper->getObjectByAlias(
            QStringLiteral("FillOrganisation"), ObjectInfo(MetabaseConstants::procedure, 0), procedures);
        BaseBusinessLogicCreator *creator = bed.loader->businessLogicCreator(
            objectHelper->getObjectTypeAlias(MetabaseConstants::procedure), QStringLiteral("FillOrganisation"));
        QVERIFY(creator);
        // The scoped pointer owns the logic and frees it at the end of the test.
        QScopedPointer<BaseBusinessLogic> logic(creator->create(procedure, procedures));
        QVERIFY(logic);
        const QList<ObjectProperty *> properties = card->createLaunchProperties();
        // Only the exact upper-case "GET" fills the editor; every other name, lower-case "get"
        // included, leaves the editor empty and the card unchanged. qDeleteAll then frees the
        // launch properties the card made.
        logic->executeOperation(operation, properties);
        qDeleteAll(properties);
        QCOMPARE(PluginTestBed::editorOf(card, organisation)->getValue().toULongLong(), fills ? 2ull : 0ull);
        QCOMPARE(card->getChecker()->haveChanged(), fills);
    }

    // A card without the field is left as it is, and the register is not even read.
    void cardWithoutTheFieldIsLeftAlone()
    {
        // A data unit on the register with no purpose. The check assumes the procedure's read of
        // the register goes through this unit and changes its last statement, which the second
        // half of the test confirms.
        ObjectDataUnit *shared = objectDataHelper->getContentDataUnit(registerTable(), ObjectInfo(), ObjectInfo());
        QVERIFY(shared);
        QVERIFY(shared->refresh({QStringLiteral("%1.Организация IS NULL").arg(userOrganisations)}));
        // The statement of a known refresh serves as a marker, because any later read would
        // replace it.
        const QString marker = shared->lastStatement();

        const QString variants = QStringLiteral("ВариантыПодписей");
        // A card of the signature variants table, which has no organisation field.
        BaseItemDialog *card = PluginTestBed::openCard(variants, PluginTestBed::ids(variants).value(0));
        QVERIFY(card);
        QVERIFY(!PluginTestBed::editorOf(card, organisation));
        card->launchProcedure(QStringLiteral("FillOrganisation"));
        QVERIFY(!card->getChecker()->haveChanged());
        // The marker is unchanged, so the register was not read; there is also no message and no
        // change to the card.
        QCOMPARE(shared->lastStatement(), marker);
        QCOMPARE(bed.recorder->count(), 0);

        // The same check sees the read when the card has the field.
        BaseItemDialog *formCard = openForm(0);
        QVERIFY(formCard && run(formCard));
        QVERIFY(shared->lastStatement() != marker);
        objectDataHelper->deleteObjectDataUnit(shared);
    }
};

QTEST_MAIN(FillOrganisationTest)
#include "tst_fillorganisation.moc"
