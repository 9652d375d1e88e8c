// The plugin loader over plugins built for the test: loading and registries, running a
// procedure by alias with the properties of its launch place, the order of opening ("SHOW"
// then "GET") and of saving and deleting with the card's own record set, and how long logics
// live.
#include <QApplication>
#include <QWidget>
#include <QTest>

#include "baseitemdialog.h"
#include "basetablewindow.h"
#include "demodatabase.h"
#include "fieldedit.h"
#include "guihelper.h"
#include "guilogichelper.h"
#include "messagerecorder.h"
#include "metabaseconstants.h"
#include "objectdatahelper.h"
#include "objectdataunit.h"
#include "objectguihelper.h"
#include "objecthelper.h"
#include "objectinfoproperty.h"
#include "objectqvariantproperty.h"
#include "pluginloader.h"
#include "pluginprobe.h"
#include "testsupport.h"

using ObjectInfo = ObjectHelper::ObjectInfo;

namespace {
// Alias of the dictionary table that every test works on; initTestCase looks it up once into the
// table field.
const QString organisations = QStringLiteral("Организации");
// Field alias of the organisation name, which the save and delete tests set and then read back in
// the probe's events.
const QString nameField = QStringLiteral("Наименование");
}

// One demo database, one loader and one set of global helpers serve every test in turn; init()
// empties the probe before each test, so each test compares events starting from an empty list.
class PluginLoaderTest : public QObject
{
    Q_OBJECT
private:
    DemoDatabase demo;
    // Collects the program's messages; the deletion test requires that it counts no errors.
    MessageRecorder *recorder = nullptr;
    // Created after the helpers and deleted before them in cleanupTestCase.
    PluginLoader *loader = nullptr;
    // The organisations table; every card, data unit and table window below uses it as the parent
    // object.
    ObjectInfo table;

    // Writes an address as a decimal number, the form that the expected "widget:" entries are
    // built with here.
    static QString pointerText(const void *p) { return QString::number(reinterpret_cast<quintptr>(p)); }

    // The id of the first organisation in the database.
    quint64 firstOrganisation(bool last = false)
    {
        // A throwaway data unit over the table's contents; it is released again before the method
        // returns.
        ObjectDataUnit *unit = objectDataHelper->getContentDataUnit(table, ObjectInfo(), ObjectInfo("TEST", 0));
        // Sorts by the code field, descending when last is set: with codes 3, 5 and 9, false
        // yields 3 and true yields 9.
        unit->refresh({}, {QStringLiteral("%1.Код%2").arg(organisations, last ? QStringLiteral(" DESC") : QString())});
        // Reads the code of row 0, which is the lowest or the highest code depending on the sort
        // order.
        const quint64 id = unit->getObjectFieldValue(QStringLiteral("Код"), 0).toULongLong();
        objectDataHelper->deleteObjectDataUnit(unit);
        return id;
    }
    // Opens the record's card with a "GET" run through the GUI helper, then finds it by its widget
    // name; qobject_cast gives null when no card of that type turns up, and a second call for the
    // same id returns the same card.
    BaseItemDialog *openCard(quint64 id)
    {
        objectGuiHelper->executeOperation(ObjectInfo(MetabaseConstants::dictItem, id), table,
                                          MetabaseConstants::operationGET, {});
        return qobject_cast<BaseItemDialog *>(objectGuiHelper->findObjectWidget(
            ObjectInfo(MetabaseConstants::dictItem, id), table, QStringLiteral("baseItemDialog")));
    }
    // Linear search over the card's editors by field alias; null when none matches.
    static FieldEdit *editorOf(ObjectWidget *card, const QString &alias)
    {
        for (FieldEdit *edit : card->getFieldEdits())
            if (edit->getFieldMetaAlias() == alias)
                return edit;
        return nullptr;
    }
    // Closing a window deletes it (deferred); waits until it is gone.
    static bool closeWindow(ObjectWidget *window)
    {
        // The guard becomes null once the widget object is destroyed, which is what the wait below
        // polls.
        QPointer<ObjectWidget> guard(window);
        window->getWidget()->close();
        // QTRY_VERIFY returns without a value on failure, which a function returning bool cannot
        // do, so it runs inside a lambda; a timeout is still recorded as a failure, but
        // closeWindow returns true anyway.
        [&] { QTRY_VERIFY(guard.isNull()); }();
        // Runs any deleteLater calls that the close queued, so the next test does not start with
        // half-deleted objects.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return true;
    }

private slots:
    // The database has to exist before the helpers are created, and the table has to be found
    // before any card is opened; the plugins are loaded last.
    void initTestCase()
    {
        if (TestSupport::isPostgresRun())
            VN_REQUIRE_POSTGRES();
        // Builds a demo database for this test run; on failure its error text becomes the failure
        // message.
        QVERIFY2(demo.setUp(QStringLiteral("pluginloader")), qPrintable(demo.errorString()));
        recorder = new MessageRecorder();
        objectDataHelper = new ObjectDataHelper();
        objectGuiHelper = new ObjectGuiHelper();
        guiHelper = new GuiHelper();
        guiLogicHelper = new GuiLogicHelper();
        loader = new PluginLoader();
        table = objectHelper->getObjectByAlias(organisations, ObjectInfo(MetabaseConstants::dictTable, 0),
                                               ObjectInfo(MetabaseConstants::dictTables, 0));
        // An id of 0 means the lookup by alias found no table.
        QVERIFY(table.id != 0);
        // The probe plugin folder holds exactly four plugin files; the registry test expects the
        // same count.
        QCOMPARE(loader->loadPlugins(TestSupport::buildPath(VN_PROBE_PLUGIN_DIR)), 4);
    }

    void cleanupTestCase()
    {
        // The loader goes first, then the helpers, in the reverse of the order they were created,
        // and the database is torn down last.
        delete loader;
        delete guiLogicHelper;
        delete guiHelper;
        delete objectGuiHelper;
        objectGuiHelper = nullptr;
        delete objectDataHelper;
        objectDataHelper = nullptr;
        delete recorder;
        demo.tearDown();
    }

    // Events and values from earlier tests must not leak into the comparisons of the next one.
    void init() { PluginProbe::clear(); }

    void registriesHoldOneCreatorPerPlugin()
    {
        // Two files share the procedure creator's IID; each registers its own alias.
        QVERIFY(loader->businessLogicCreator(MetabaseConstants::procedure, QStringLiteral("TestLog")));
        QVERIFY(loader->businessLogicCreator(MetabaseConstants::procedure, QStringLiteral("ContractsGraph")));
        // The two procedure aliases have to resolve to different creator objects, not to one
        // creator shared by the IID.
        QVERIFY(loader->businessLogicCreator(MetabaseConstants::procedure, QStringLiteral("TestLog"))
                != loader->businessLogicCreator(MetabaseConstants::procedure, QStringLiteral("ContractsGraph")));
        // The organisations item has both a business creator and a GUI creator.
        QVERIFY(loader->businessLogicCreator(MetabaseConstants::dictItem, organisations));
        QVERIFY(loader->guiLogicCreator(MetabaseConstants::dictItem, organisations));
        // Registries are kept apart: the GUI logic is not a business logic and the reverse.
        QVERIFY(!loader->guiLogicCreator(MetabaseConstants::procedure, QStringLiteral("TestLog")));
        QVERIFY(loader->errors().isEmpty());
        // Loading the folder again adds nothing.
        QCOMPARE(loader->loadPlugins(TestSupport::buildPath(VN_PROBE_PLUGIN_DIR)), 4);
        QCOMPARE(loader->loadedFiles().size(), 4);
    }

    void fileThatIsNoPluginIsReported()
    {
        // The folder and its file are removed when the test ends.
        QTemporaryDir dir;
        // Named like a shared library but holding plain text, so the loader tries to load it and
        // fails.
        QFile junk(dir.filePath(QStringLiteral("libjunk.so")));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("not a library");
        junk.close();
        // A separate loader, so the shared loader's errors and file list stay as the other tests
        // expect.
        PluginLoader other;
        QCOMPARE(other.loadPlugins(dir.path()), 0);
        // Exactly one error, and it names the bad file.
        QCOMPARE(other.errors().size(), 1);
        QVERIFY(other.errors().first().contains(QStringLiteral("libjunk.so")));
        // A folder that does not exist loads nothing.
        QCOMPARE(other.loadPlugins(dir.filePath(QStringLiteral("missing"))), 0);
    }

    void procedureRunsByAliasAndIsDeletedAfterTheCall()
    {
        // A parentless property; after the call it is destroyed together with the logic.
        auto *record = new ObjectInfoProperty(MetabaseConstants::objectInfo, ObjectInfo(MetabaseConstants::dictItem, 7));
        // True only when a procedure with this alias is registered; see the unknown alias at the
        // end of this test.
        QVERIFY(loader->runProcedure(QStringLiteral("TestLog"), {record}));
        const ObjectInfo procedure = objectHelper->getObjectByAlias(
            QStringLiteral("TestLog"), ObjectInfo(MetabaseConstants::procedure, 0),
            ObjectInfo(MetabaseConstants::procedures, 0));
        // The procedure logic is created first and then receives "GET" on its own object info,
        // which is the procedure type plus the id found by alias.
        QCOMPARE(PluginProbe::events(),
                 QStringList({QStringLiteral("created TestLog"),
                              QStringLiteral("TestLog GET procedure,%1").arg(procedure.id)}));
        // The probe lists the properties as "name=value"; only the one passed in is listed.
        QCOMPARE(PluginProbe::value(QStringLiteral("properties")).toStringList(),
                 QStringList(QStringLiteral("objectInfo=info:dict_item,7")));
        // Nothing stays open: the logic goes, with the parentless property it adopted.
        QPointer<ObjectInfoProperty> guard(record);
        // The logic is deleted through the deferred-delete queue, so nothing is destroyed until
        // the queue is flushed here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(PluginProbe::events().last(), QStringLiteral("destroyed TestLog"));
        QVERIFY(guard.isNull());

        // Through the window helper, as plugins run procedures.
        PluginProbe::clear();
        // Running "GET" on the procedure under the procedures list also starts it, as a plugin
        // would.
        objectGuiHelper->executeOperation(procedure, ObjectInfo(MetabaseConstants::procedures, 0),
                                          MetabaseConstants::operationGET, {});
        QVERIFY(PluginProbe::events().contains(QStringLiteral("TestLog GET procedure,%1").arg(procedure.id)));
        // An unknown alias returns false.
        QVERIFY(!loader->runProcedure(QStringLiteral("NoSuchProcedure"), {}));
    }

    void procedureLivesWhileItsWindowIsOpen()
    {
        // With "openWindow" set, the probe procedure leaves a window open after the call.
        QVERIFY(loader->runProcedure(QStringLiteral("ContractsGraph"),
                                     {new ObjectQVariantProperty(QStringLiteral("openWindow"), true)}));
        // Even after the queue is flushed, the logic must still be alive while its window is open.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!PluginProbe::events().contains(QStringLiteral("destroyed ContractsGraph")));
        QWidget *window = nullptr;
        // Looks for the window by object name among the top-level widgets; if several match, the
        // last one wins.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("probeWindow"))
                window = w;
        QVERIFY(window);
        window->close();
        // Closing the window ends the logic, but deletion is deferred, so the check waits for the
        // event.
        QTRY_VERIFY(PluginProbe::events().contains(QStringLiteral("destroyed ContractsGraph")));
    }

    void procedureGetsTheLaunchPropertiesOfItsPlace()
    {
        const quint64 id = firstOrganisation();
        // Object infos are printed as "info:<type>,<id>".
        const QString record = QStringLiteral("info:dict_item,%1").arg(id);
        const QString tableText = QStringLiteral("info:dict_table,%1").arg(table.id);

        // A card's menu or tool bar.
        BaseItemDialog *card = openCard(id);
        QVERIFY(card);
        PluginProbe::clear();
        card->launchProcedure(QStringLiteral("TestLog"));
        QStringList seen = PluginProbe::value(QStringLiteral("properties")).toStringList();
        // From a card there are exactly six properties in a fixed order: the record, the table as
        // parent, the table as root, the card as root widget, a current item and an object widget.
        QCOMPARE(seen.size(), 6);
        QCOMPARE(seen.at(0), QStringLiteral("objectInfo=") + record);
        QCOMPARE(seen.at(1), QStringLiteral("parentObjectInfo=") + tableText);
        QCOMPARE(seen.at(2), QStringLiteral("rootObjectInfo=") + tableText);
        QCOMPARE(seen.at(3), QStringLiteral("rootObjectWidget=widget:") + pointerText(card));
        // The current item may be of any type, but its id must be 0.
        QVERIFY2(seen.at(4).startsWith(QStringLiteral("currentItemObjectInfo=info:")) && seen.at(4).endsWith(",0"),
                 qPrintable(seen.at(4)));
        QVERIFY2(seen.at(5).startsWith(QStringLiteral("objectWidget=widget:")), qPrintable(seen.at(5)));
        // The card is closed before the table window is opened, so only one window offers the
        // procedure.
        closeWindow(card);

        // A table window with a selected record.
        objectGuiHelper->executeOperation(table, ObjectInfo(MetabaseConstants::dictTables, 0),
                                          MetabaseConstants::operationGET, {});
        auto *window = qobject_cast<BaseTableWindow *>(
            objectGuiHelper->findObjectWidget(table, ObjectInfo(MetabaseConstants::dictTables, 0),
                                              QStringLiteral("baseTableWindow")));
        QVERIFY(window);
        // The record has to be selected, or the window would pass another record as objectInfo.
        QVERIFY(window->selectRecord(id));
        PluginProbe::clear();
        window->launchProcedure(QStringLiteral("TestLog"));
        seen = PluginProbe::value(QStringLiteral("properties")).toStringList();
        // A table window passes only three properties: the selected record, the table and the
        // window itself as root widget.
        QCOMPARE(seen, QStringList({QStringLiteral("objectInfo=") + record,
                                    QStringLiteral("parentObjectInfo=") + tableText,
                                    QStringLiteral("rootObjectWidget=widget:") + pointerText(window)}));
        closeWindow(window);
    }

    void openingSendsShowThenGetAndCardLogicsLiveWithTheCard()
    {
        // last = true picks the organisation with the highest code.
        const quint64 id = firstOrganisation(true);
        QVERIFY(id != 0);
        BaseItemDialog *card = openCard(id);
        QVERIFY(card);
        const QStringList events = PluginProbe::events();
        // On failure the events are shown joined by '|'.
        QVERIFY2(events.size() >= 2, qPrintable(events.join('|')));
        // The GUI logic gets "SHOW" before the business logic gets "GET".
        QCOMPARE(events.at(0), QStringLiteral("gui SHOW id=%1").arg(id));
        // The base "GET" found the open card; the own set holds the record.
        QVERIFY2(events.at(1).startsWith(QStringLiteral("GET id=%1 card=1 stored=1").arg(id)), qPrintable(events.at(1)));
        // The business logic for this record stays registered with the loader while the card is
        // open.
        QVERIFY(loader->findBusinessLogic(ObjectInfo(MetabaseConstants::dictItem, id), table));

        // Opening it again brings the same card forward and makes no new logics.
        PluginProbe::clear();
        QCOMPARE(openCard(id), card);
        // No events at all: no "SHOW" or "GET" went out, so no logic was made for the second
        // opening.
        QVERIFY(PluginProbe::events().isEmpty());

        QVERIFY(closeWindow(card));
        // The business logic is deleted later, so the check waits for it; the GUI logic's event
        // must be there by then too.
        QTRY_VERIFY(PluginProbe::events().contains(QStringLiteral("business destroyed")));
        QVERIFY(PluginProbe::events().contains(QStringLiteral("gui destroyed")));
        // Once destroyed, the logic is gone from the loader's lookup.
        QVERIFY(!loader->findBusinessLogic(ObjectInfo(MetabaseConstants::dictItem, id), table));
    }

    void savingSendsPutAfterTheRecordIsStored()
    {
        const quint64 id = firstOrganisation();
        BaseItemDialog *card = openCard(id);
        QVERIFY(card);
        FieldEdit *name = editorOf(card, nameField);
        QVERIFY(name);
        PluginProbe::clear();
        name->setValue(QStringLiteral("Переименованная организация"));
        // save() returns false on failure, and lastError() gives the reason for the message.
        QVERIFY2(card->save(), qPrintable(card->lastError()));
        const QStringList events = PluginProbe::events();
        // "PUT" reaches the logic only after the save: the stored value and the own set both hold
        // the new name.
        QVERIFY2(events.contains(QStringLiteral("PUT id=%1 card=1 stored=1 name=Переименованная организация "
                                                "own=Переименованная организация").arg(id)),
                 qPrintable(events.join('|')));
        closeWindow(card);
    }

    void savingANewCardSendsPostWithTheNewId()
    {
        // Id 0 asks for a card for a new record.
        objectGuiHelper->executeOperation(ObjectInfo(MetabaseConstants::dictItem, 0), table,
                                          MetabaseConstants::operationGET, {});
        auto *card = qobject_cast<BaseItemDialog *>(objectGuiHelper->findObjectWidget(
            ObjectInfo(MetabaseConstants::dictItem, 0), table, QStringLiteral("baseItemDialog")));
        QVERIFY(card);
        // value(0) gives an empty string when there are no events, so the check fails instead of
        // reading past the end.
        QVERIFY(PluginProbe::events().value(0).startsWith(QStringLiteral("gui SHOW id=0")));
        PluginProbe::clear();
        editorOf(card, nameField)->setValue(QStringLiteral("Новая организация"));
        QVERIFY2(card->save(), qPrintable(card->lastError()));
        const QStringList events = PluginProbe::events();
        QVERIFY2(!events.isEmpty(), "no POST reached the logic");
        const QString post = events.first();
        QVERIFY2(post.startsWith(QStringLiteral("POST id=")), qPrintable(post));
        // The new record must arrive with a real id, not with the 0 that the card was opened with.
        QVERIFY2(!post.startsWith(QStringLiteral("POST id=0 ")), qPrintable(post));
        QVERIFY2(post.endsWith(QStringLiteral(" stored=1 name=Новая организация own=Новая организация")),
                 qPrintable(post));
        // The card's logic now serves the stored record.
        const quint64 newId = post.section(QLatin1Char(' '), 1, 1).mid(3).toULongLong();
        // Passes if the logic is registered under the new id, or failing that, if the card no
        // longer counts as a new record.
        QVERIFY(loader->findBusinessLogic(ObjectInfo(MetabaseConstants::dictItem, newId), table)
                || !card->isNewRecord());
        closeWindow(card);
    }

    // The deletion reaches the logic of the record deleted, also while a new record's card of the
    // same table is open (that card's logic serves its own save only).
    void deletingRemovesTheRecordButTheOwnSetKeepsIt_data()
    {
        QTest::addColumn<bool>("newCardOpen");
        // Rows with and without an open new-record card, so the deletion is also checked while
        // another logic of the table exists.
        QTest::newRow("no card open") << false;
        QTest::newRow("a new card of the table open") << true;
    }
    void deletingRemovesTheRecordButTheOwnSetKeepsIt()
    {
        QFETCH(bool, newCardOpen);
        BaseItemDialog *newCard = nullptr;
        if (newCardOpen) {
            objectGuiHelper->executeOperation(ObjectInfo(MetabaseConstants::dictItem, 0), table,
                                              MetabaseConstants::operationGET, {});
            newCard = qobject_cast<BaseItemDialog *>(objectGuiHelper->findObjectWidget(
                ObjectInfo(MetabaseConstants::dictItem, 0), table, QStringLiteral("baseItemDialog")));
            QVERIFY(newCard);
        }
        PluginProbe::clear();
        quint64 newId = 0;
        // The record is inserted straight through the data helper, so no card and no card logic
        // exist for it.
        ObjectDataUnit *unit = objectDataHelper->getContentDataUnit(table, ObjectInfo(), ObjectInfo("TEST", 0));
        FieldInfo field;
        QList<FieldInfo> fields;
        // Each field is copied by value, so setting the name does not change the unit's own
        // fields; only the name field is passed.
        for (FieldInfo f : unit->getObjectFields())
            if (f.name == nameField) {
                f.value = QStringLiteral("Удаляемая организация");
                fields << f;
            }
        // On success, insertObject writes the new record's id into newId.
        QVERIFY(objectDataHelper->insertObject(unit->getDataPurpose(), newId, fields).isSuccess());
        objectDataHelper->deleteObjectDataUnit(unit);

        objectGuiHelper->executeOperation(ObjectInfo(MetabaseConstants::dictItem, newId), table,
                                          MetabaseConstants::operationDELETE, {});
        const QStringList events = PluginProbe::events();
        // card=0 because no card was open for the record, stored=0 because it is gone from the
        // database, an empty name for the same reason, while the own set still holds the deleted
        // name.
        QVERIFY2(events.contains(QStringLiteral("DELETE id=%1 card=0 stored=0 name= own=Удаляемая организация")
                                     .arg(newId)),
                 qPrintable(events.join('|')));
        // The deletion must not have reported any error message.
        QCOMPARE(recorder->count(MessageSink::Error), 0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The logic made for the deletion is destroyed once the deferred deletes run.
        QVERIFY(PluginProbe::events().contains(QStringLiteral("business destroyed")));
        if (newCard)
            closeWindow(newCard);
    }
};

// The widgets under test need a QApplication, which QTEST_MAIN creates here.
QTEST_MAIN(PluginLoaderTest)
#include "tst_pluginloader.moc"
