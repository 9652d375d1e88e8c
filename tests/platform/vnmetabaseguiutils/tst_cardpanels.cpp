// The panels of a card's template ("queryConstructorPanel" on the "Запросы" card): the panel
// its type's creator makes sits in the frame the template names, loads the card's record before
// it shows, and what it hands over on a save is stored with the record, a new record's
// included; a type nobody makes leaves its place empty with a log line. Renders the card with
// a probe panel to the build's render folder.
#include <QApplication>
#include <QDir>
#include <QFrame>
#include <QGridLayout>
#include <QRegularExpression>
#include <QTest>

#include "baseframe.h"
#include "baseitemdialog.h"
#include "changeschecker.h"
#include "fieldedit.h"
#include "metabaseconstants.h"
#include "objectdatahelper.h"
#include "objectdataunit.h"
#include "objectguihelper.h"
#include "probepanel.h"
#include "testsupport.h"
#include "windowtestfixture.h"

using ObjectInfo = ObjectHelper::ObjectInfo;

namespace {
const QString panelType = QStringLiteral("queryConstructorPanel");
const QString queryText = QStringLiteral("ТекстЗапроса");
const QString queryAliases = QStringLiteral("ПсевдонимыПолейЗапроса");
const QString queryName = QStringLiteral("Наименование");
}

class TestCardPanels : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void panelSitsInItsFrameAndLoadsTheRecord();
    void saveStoresWhatThePanelHandsOver_data();
    void saveStoresWhatThePanelHandsOver();
    void newRecordStoresItsPanelsValues();
    void placeWithoutAPanelStaysEmpty_data();
    void placeWithoutAPanelStaysEmpty();

private:
    BaseItemDialog *openQuery(quint64 id);
    static ProbePanel *panelOf(BaseItemDialog *card);
    static BaseFrame *queryFrame(BaseItemDialog *card);
    static FieldEdit *editor(ObjectWidget *card, const QString &alias);
    static QVariant stored(quint64 id, const QString &field);
    static int queryCount();

    WindowTestFixture fixture;
};

void TestCardPanels::initTestCase()
{
    if (TestSupport::isPostgresRun())
        VN_REQUIRE_POSTGRES();
    QVERIFY2(fixture.setUp(QStringLiteral("cardpanels")), qPrintable(fixture.errorString()));
    objectGuiHelper->setLogicRunner(&fixture.runner);
}

void TestCardPanels::cleanupTestCase()
{
    fixture.tearDown();
}

void TestCardPanels::cleanup()
{
    objectGuiHelper->clearWindows();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    fixture.messages->clear();
}

BaseItemDialog *TestCardPanels::openQuery(quint64 id)
{
    return qobject_cast<BaseItemDialog *>(objectGuiHelper->openObjectWidget(
        ObjectInfo(MetabaseConstants::dictItem, id), WindowTestFixture::table(QStringLiteral("Запросы")),
        QList<ObjectProperty *>()));
}

ProbePanel *TestCardPanels::panelOf(BaseItemDialog *card)
{
    const QList<ObjectWidget *> panels = card->getPanels();
    return panels.size() == 1 ? qobject_cast<ProbePanel *>(panels.first()) : nullptr;
}

BaseFrame *TestCardPanels::queryFrame(BaseItemDialog *card)
{
    return qobject_cast<BaseFrame *>(card->findChildObjectWidget(QStringLiteral("queryFrame")));
}

FieldEdit *TestCardPanels::editor(ObjectWidget *card, const QString &alias)
{
    for (FieldEdit *edit : card->getFieldEdits())
        if (edit->getFieldMetaAlias() == alias)
            return edit;
    return nullptr;
}

QVariant TestCardPanels::stored(quint64 id, const QString &field)
{
    static quint64 keys = 0;
    ObjectDataUnit *unit = objectDataHelper->getContentDataUnit(
        WindowTestFixture::table(QStringLiteral("Запросы")), ObjectInfo(), ObjectInfo(QStringLiteral("read"), ++keys));
    QVariant value;
    if (unit && unit->refresh(QStringList() << QStringLiteral("Запросы.Код=%1").arg(id)) && unit->getDataItemsCount() == 1)
        value = unit->getObjectFieldValue(field, 0);
    objectDataHelper->deleteObjectDataUnit(unit);
    return value;
}

int TestCardPanels::queryCount()
{
    static quint64 keys = 0;
    ObjectDataUnit *unit = objectDataHelper->getContentDataUnit(
        WindowTestFixture::table(QStringLiteral("Запросы")), ObjectInfo(), ObjectInfo(QStringLiteral("count"), ++keys));
    const int n = unit && unit->refresh() ? unit->getDataItemsCount() : -1;
    objectDataHelper->deleteObjectDataUnit(unit);
    return n;
}

void TestCardPanels::panelSitsInItsFrameAndLoadsTheRecord()
{
    // The creator is a local of this test and is registered before the card opens, so the
    // template's place for panelType is filled by a probe made from it.
    ProbePanelCreator creator(panelType, queryText);
    objectGuiHelper->registerObjectWidgetCreator(&creator);
    BaseItemDialog *card = openQuery(2);
    QVERIFY(card);
    ProbePanel *panel = panelOf(card);
    QVERIFY(panel);
    BaseFrame *host = queryFrame(card);
    QVERIFY(host);
    // The panel's widget must lie inside the inner frame of the frame named queryFrame, not merely
    // somewhere in the card.
    QVERIFY(host->frame()->isAncestorOf(panel->getWidget()));
    // Object info and parent object info are both the card's, so the panel addresses the same
    // record and table as the card.
    QVERIFY(panel->getObjectInfo() == card->getObjectInfo());
    QVERIFY(panel->getParentObjectInfo() == card->getParentObjectInfo());
    // It read the record, then showed it, once each.
    QCOMPARE(panel->calls, QStringList({QStringLiteral("setObjectWidgets"), QStringLiteral("showWidget")}));
    // The expected text is read from the table on its own, so the comparison does not rest on what
    // the card itself loaded.
    const QString text = stored(2, queryText).toString();
    QVERIFY(!text.isEmpty());
    QCOMPARE(panel->loadedValue.toString(), text);
    // The panel holds the card's own ChangesChecker, the very object the card returns, not another
    // one.
    QCOMPARE(panel->checker.data(), card->getChecker());

    // A fixed size keeps the rendered image the same from run to run; processEvents lets the show
    // take effect before visibility is checked and the card is grabbed.
    card->getWidget()->resize(900, 560);
    card->getWidget()->show();
    QApplication::processEvents();
    QVERIFY(panel->getWidget()->isVisible());
    const QString folder = TestSupport::buildPath(VN_RENDER_DIR);
    // mkpath also succeeds when the folder already exists.
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(card->getWidget()->grab().save(folder + QStringLiteral("/card-query-panel.png"), "PNG"));
}

void TestCardPanels::saveStoresWhatThePanelHandsOver_data()
{
    // An empty handedOver leaves the probe's value to hand over untouched, and the stored text
    // must then stay as it was before the save.
    QTest::addColumn<QString>("handedOver");
    QTest::addColumn<bool>("strayValueInTheSet");

    // The handed-over texts are opaque values that are only compared whole against what is stored.
    QTest::newRow("the panel hands its text over") << QStringLiteral("U0VMRUNUIDE7") << false;
    QTest::newRow("the panel hands nothing over") << QString() << false;
    // Another holder of the record's set (a logic) changed a field there without storing it.
    QTest::newRow("a stray value lies in the record's set") << QStringLiteral("U0VMRUNUIDI7") << true;
}

void TestCardPanels::saveStoresWhatThePanelHandsOver()
{
    QFETCH(QString, handedOver);
    QFETCH(bool, strayValueInTheSet);
    ProbePanelCreator creator(panelType, queryText);
    objectGuiHelper->registerObjectWidgetCreator(&creator);
    // Both values are read before the card opens, so the expectations come from the table rather
    // than from the card.
    const QVariant textBefore = stored(1, queryText);
    const QVariant aliasesBefore = stored(1, queryAliases);
    BaseItemDialog *card = openQuery(1);
    QVERIFY(card);
    ProbePanel *panel = panelOf(card);
    QVERIFY(panel);
    if (!handedOver.isEmpty())
        panel->valueToHandOver = handedOver;
    // The data tag makes the name differ in each row, so every row's save really changes a field
    // and stored() can show that it was written.
    const QString name = QStringLiteral("Запрос, записанный %1").arg(QTest::currentDataTag());
    editor(card, queryName)->setValue(name);
    if (strayValueInTheSet) {
        // Asked with the card's own object and parent info and no key, getContentDataUnit gives
        // the set the card works on; the one-row check guards that assumption before a field is
        // changed there without storing it.
        ObjectDataUnit *shared = objectDataHelper->getContentDataUnit(card->getObjectInfo(), card->getParentObjectInfo());
        QVERIFY(shared && shared->getDataItemsCount() == 1);
        shared->setObjectFieldValue(queryAliases, QStringLiteral("<FieldsList/>"), 0);
        objectDataHelper->deleteObjectDataUnit(shared);
    }

    QVERIFY2(card->save(), qPrintable(card->lastError()));
    // The save must have asked the panel for its data through prepareDataForSave.
    QVERIFY(panel->calls.contains(QStringLiteral("prepareDataForSave")));
    QCOMPARE(stored(1, queryName).toString(), name);
    QCOMPARE(stored(1, queryText), handedOver.isEmpty() ? textBefore : QVariant(handedOver));
    // The aliases field keeps its earlier value, so a value changed in the set but never handed
    // over is not stored.
    QCOMPARE(stored(1, queryAliases), aliasesBefore);
}

void TestCardPanels::newRecordStoresItsPanelsValues()
{
    ProbePanelCreator creator(panelType, queryText);
    objectGuiHelper->registerObjectWidgetCreator(&creator);
    // The count is taken first so the two saves below can be shown to add exactly two rows.
    const int before = queryCount();
    // Id 0 opens a card for a record not yet stored; two such cards must be separate windows, each
    // with its own probe.
    BaseItemDialog *first = openQuery(0);
    BaseItemDialog *second = openQuery(0);
    QVERIFY(first && second && first != second);
    ProbePanel *firstPanel = panelOf(first);
    ProbePanel *secondPanel = panelOf(second);
    QVERIFY(firstPanel && secondPanel);
    // A record that does not exist yet has nothing for the panel to load.
    QVERIFY(!firstPanel->loadedValue.isValid());

    editor(first, queryName)->setValue(QStringLiteral("Новый запрос"));
    firstPanel->valueToHandOver = QStringLiteral("U0VMRUNUIDM7");
    QVERIFY2(first->save(), qPrintable(first->lastError()));
    // The first save gives the card the id of the row it inserted.
    const quint64 id = first->getObjectInfo().id;
    QVERIFY(id != 0);
    QCOMPARE(stored(id, queryText).toString(), QStringLiteral("U0VMRUNUIDM7"));
    // The panel now belongs to the stored record: the next save updates it.
    QCOMPARE(firstPanel->getObjectInfo().id, id);
    firstPanel->valueToHandOver = QStringLiteral("U0VMRUNUIDQ7");
    QVERIFY2(first->save(), qPrintable(first->lastError()));
    // The id stays the same after the second save, so that save updated the row instead of
    // inserting another one.
    QCOMPARE(first->getObjectInfo().id, id);
    QCOMPARE(stored(id, queryText).toString(), QStringLiteral("U0VMRUNUIDQ7"));

    // Another new card whose panel hands nothing over stores no text, not the first card's.
    editor(second, queryName)->setValue(QStringLiteral("Ещё один запрос"));
    QVERIFY2(second->save(), qPrintable(second->lastError()));
    QVERIFY(second->getObjectInfo().id != 0 && second->getObjectInfo().id != id);
    // The second probe was given nothing to hand over, so its record stores no text at all, and
    // none of the first probe's values.
    QVERIFY(stored(second->getObjectInfo().id, queryText).isNull());
    // Exactly two new rows: one from each card, none from the first card's second save.
    QCOMPARE(queryCount(), before + 2);
}

void TestCardPanels::placeWithoutAPanelStaysEmpty_data()
{
    QTest::addColumn<bool>("creatorRegistered");
    QTest::addColumn<QString>("logLine");

    QTest::newRow("no creator of the type") << false
        << QStringLiteral("no object-widget creator for queryConstructorPanel is registered; the place "
                          "queryConstructorPanel of the card of Запросы stays empty");
    QTest::newRow("the creator makes nothing") << true
        << QStringLiteral("the creator of queryConstructorPanel made no window part; the place "
                          "queryConstructorPanel stays empty");
}

void TestCardPanels::placeWithoutAPanelStaysEmpty()
{
    QFETCH(bool, creatorRegistered);
    QFETCH(QString, logLine);
    // Built with true as its third argument, this creator is registered only in the row that
    // expects the log line saying the creator made no window part.
    ProbePanelCreator broken(panelType, queryText, true);
    if (creatorRegistered)
        objectGuiHelper->registerObjectWidgetCreator(&broken);
    // The log text is escaped so its punctuation matches literally; QTest fails the test when an
    // ignored message never arrives, so the warning must actually be logged.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(logLine)));
    BaseItemDialog *card = openQuery(2);
    QVERIFY(card);
    QVERIFY(card->getPanels().isEmpty());
    BaseFrame *host = queryFrame(card);
    QVERIFY(host);
    // Nothing is put into the host frame's body in place of the panel.
    QCOMPARE(host->bodyLayout()->count(), 0);
    // The rest of the card works: its fields are saved, the stored text is left alone.
    const QVariant text = stored(2, queryText);
    editor(card, queryName)->setValue(QStringLiteral("Правообладатели (без панели)"));
    QVERIFY2(card->save(), qPrintable(card->lastError()));
    QCOMPARE(stored(2, queryName).toString(), QStringLiteral("Правообладатели (без панели)"));
    QCOMPARE(stored(2, queryText), text);
}

QTEST_MAIN(TestCardPanels)
#include "tst_cardpanels.moc"
