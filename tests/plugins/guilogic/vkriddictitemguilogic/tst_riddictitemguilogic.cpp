// The card of a contract disposing of rights, opened as the client opens it: an alienation
// contract is saved only with a right holder and an acquirer and no row left empty, the reason
// otherwise shown and nothing stored; other contracts are saved as they are.
#include <QAbstractButton>
#include <QDir>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

#include "baseguilogic.h"
#include "baseguilogiccreator.h"
#include "baseitemdialog.h"
#include "fieldedit.h"
#include "connectionstate.h"
#include "dbutils.h"
#include "messagerecorder.h"
#include "metabaseconstants.h"
#include "objectdatahelper.h"
#include "objectguihelper.h"
#include "objecthelper.h"
#include "objectwidgetnames.h"
#include "parttableframe.h"
#include "pluginloader.h"
#include "storednames.h"
#include "plugintestbed.h"
#include "tablewidget.h"
#include "testsupport.h"

namespace {

const QString contracts = QStringLiteral("ДоговорыОРаспоряженииПравом");
const QString numberField = QStringLiteral("НомерКонтракта");

// Rows of a part table as the test sets them: "" no rows, "f" a filled row, "e" an empty row.
void setRows(BaseItemDialog *card, const QString &part, const QString &rows)
{
    PartTableFrame *frame = nullptr;
    for (PartTableFrame *f : card->getPartTableFrames())
        if (f->getPartTableAlias() == part)
            frame = f;
    QVERIFY2(frame, qPrintable(part));
    while (frame->getFieldsWidget()->rowCount() > 0) {
        frame->getFieldsWidget()->tableWidget()->setCurrentCell(0, 0);
        frame->removeCurrentItem();
    }
    for (const QChar kind : rows) {
        const int row = frame->addItem();
        if (kind == QLatin1Char('f'))
            frame->getFieldsWidget()->setValue(row, 0, QVariant(qulonglong(2)), QStringLiteral("АО «НИИ Прибор»"));
    }
}

} // namespace

class RidDictItemGuiLogicTest : public QObject
{
    Q_OBJECT
private:
    PluginTestBed bed;
    quint64 lowerCaseType = 0;   // a contract whose type reads like alienation but in other letters
    int numbers = 0;

private slots:
    void initTestCase()
    {
        if (TestSupport::isPostgresRun())
            VN_REQUIRE_POSTGRES();
        QVERIFY2(bed.setUp(QStringLiteral("riddictitemguilogic")), qPrintable(bed.errorString()));
        BaseGuiLogicCreator *creator = bed.loader->guiLogicCreator(MetabaseConstants::dictItem, contracts);
        QVERIFY(creator);
        QCOMPARE(QLatin1String(creator->metaObject()->className()), QLatin1String("RidDictItemGuiLogicCreator"));
        const quint64 type = PluginTestBed::insert(
            QStringLiteral("ТипыДоговоровОРаспоряженииПравом"),
            {{QStringLiteral("Наименование"), QStringLiteral("Договор об отчуждении  исключительного права")}});
        QVERIFY(type);
        lowerCaseType = PluginTestBed::insert(contracts, {{numberField, QStringLiteral("ДОИП-2/2024")},
                                                          {QStringLiteral("ТипДоговорногоДокумента"), type}});
        QVERIFY(lowerCaseType);
    }
    void cleanupTestCase() { bed.tearDown(); }
    void cleanup()
    {
        objectGuiHelper->clearWindows();
        PluginTestBed::closeAllWindows();
        bed.recorder->clear();
    }

    void cardIsRendered()
    {
        BaseItemDialog *card = PluginTestBed::openCard(contracts, 1);
        QVERIFY(card);
        QVERIFY(card->getWidget()->isVisible());
        if (TestSupport::isPostgresRun())
            return;
        card->getWidget()->resize(860, 700);
        QApplication::processEvents();
        const QString folder = TestSupport::buildPath(VN_RENDER_DIR);
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(card->getWidget()->grab().save(folder + QStringLiteral("/rid-card.png"), "PNG"));
    }

    void saveRule_data()
    {
        QTest::addColumn<QString>("record");      // "alienation", "licence", "spacing"
        QTest::addColumn<QString>("holders");
        QTest::addColumn<QString>("acquirers");
        QTest::addColumn<QString>("reason");      // empty: the card is saved

        QTest::newRow("alienation, both filled") << "alienation" << "f" << "ff" << QString();
        QTest::newRow("alienation, both missing") << "alienation" << "" << ""
            << "Сохранение договора без правообладателя и приобретателя невозможно,добавьте записи в обе табличные части";
        QTest::newRow("alienation, no holder") << "alienation" << "" << "f"
            << "Сохранение договора без правообладателя невозможно,добавьте правообладателя";
        QTest::newRow("alienation, no acquirer") << "alienation" << "f" << ""
            << "Сохранение договора без приобретателя невозможно,добавьте приобретателя";
        QTest::newRow("alienation, both with an empty row") << "alienation" << "fe" << "e"
            << "В правообладателях и приобретателях есть записи с незаполненым обязательными полями,сохранение невозможно";
        QTest::newRow("alienation, the only holder row empty") << "alienation" << "e" << "ff"
            << "В правообладателях есть записи с незаполненым обязательными полями,сохранение невозможно";
        QTest::newRow("alienation, an acquirer row empty") << "alienation" << "f" << "fe"
            << "В приобретателях есть записи с незаполненым обязательными полями,сохранение невозможно";
        QTest::newRow("missing holders come before an empty acquirer row") << "alienation" << "" << "e"
            << "Сохранение договора без правообладателя невозможно,добавьте правообладателя";
        QTest::newRow("a licence is saved without rows") << "licence" << "" << "" << QString();
        QTest::newRow("another spacing of the type is no alienation") << "spacing" << "" << "" << QString();
    }
    void saveRule()
    {
        QFETCH(QString, record);
        QFETCH(QString, holders);
        QFETCH(QString, acquirers);
        QFETCH(QString, reason);

        const quint64 id = record == QLatin1String("alienation") ? 1 : record == QLatin1String("licence") ? 2 : lowerCaseType;
        BaseItemDialog *card = PluginTestBed::openCard(contracts, id);
        QVERIFY(card);
        setRows(card, QStringLiteral("Правообладатель"), holders);
        setRows(card, QStringLiteral("Приобретатель"), acquirers);
        const QString before = PluginTestBed::field(contracts, id, numberField).toString();
        const QString typed = QStringLiteral("ДОИП-%1").arg(++numbers);
        PluginTestBed::editorOf(card, numberField)->setValue(typed);
        bed.recorder->clear();
        QSignalSpy saves(card, SIGNAL(saveCompleted()));

        card->getTopFrameButton(ObjectWidgetNames::saveButton)->click();

        QCOMPARE(saves.count(), reason.isEmpty() ? 1 : 0);
        QCOMPARE(PluginTestBed::field(contracts, id, numberField).toString(), reason.isEmpty() ? typed : before);
        QCOMPARE(bed.recorder->count(), reason.isEmpty() ? 0 : 1);
        if (!reason.isEmpty()) {
            const MessageRecorder::Message message = bed.recorder->last();
            QCOMPARE(message.kind, MessageSink::Info);
            QCOMPARE(message.message, QStringLiteral("Возникла ошибка сохранения"));
            QCOMPARE(message.hint, reason);
            QCOMPARE(message.caption, QStringLiteral("Внимание"));
            QVERIFY(card->getWidget()->isVisible());
        }
    }

    // Whether the card is an alienation contract is read from the stored type when it is saved:
    // a read of the type that fails (the session ended at it) leaves the card unsaved with the
    // reason, never saved past the checks of an alienation contract.
    void aTypeNotReadLeavesTheCardUnsaved()
    {
        if (!TestSupport::isPostgresRun())
            QSKIP("a session is ended on PostgreSQL only");
        BaseItemDialog *card = PluginTestBed::openCard(contracts, 1);
        QVERIFY(card);
        setRows(card, QStringLiteral("Правообладатель"), QString());
        setRows(card, QStringLiteral("Приобретатель"), QString());
        const QString before = PluginTestBed::field(contracts, 1, numberField).toString();
        PluginTestBed::editorOf(card, numberField)->setValue(QStringLiteral("ДОИП-%1").arg(++numbers));
        bed.recorder->clear();
        QSignalSpy saves(card, SIGNAL(saveCompleted()));
        const MetaObject *types = objectHelper->metaObjectByAlias(QStringLiteral("ТипыДоговоровОРаспоряженииПравом"));
        QVERIFY(types);
        const QString typesTable = StoredNames::qualified(types->schema, types->storedName);
        // The save's read of the type, the first of the table once the card is open, and its run
        // again on the session opened anew.
        QVERIFY(TestSupport::cutSessionAtRead(dbUtils->getDb(), typesTable, false, QString(), 2));
        card->getTopFrameButton(ObjectWidgetNames::saveButton)->click();
        QVERIFY(TestSupport::sessionWasCut(dbUtils->getDb(), typesTable));
        QCOMPARE(saves.count(), 0);
        QCOMPARE(PluginTestBed::field(contracts, 1, numberField).toString(), before);
        QCOMPARE(bed.recorder->count(MessageSink::Error), 1);
        QCOMPARE(bed.recorder->last().message, QStringLiteral("Возникла ошибка сохранения"));
        QCOMPARE(bed.recorder->last().detail, ConnectionState::lostText(true));
        QVERIFY(card->getWidget()->isVisible());
        // The next save, on the session opened anew, reads the type and runs the alienation
        // checks: without holders and acquirers it is refused for them, not for the connection.
        bed.recorder->clear();
        card->getTopFrameButton(ObjectWidgetNames::saveButton)->click();
        QCOMPARE(saves.count(), 0);
        QCOMPARE(PluginTestBed::field(contracts, 1, numberField).toString(), before);
        QCOMPARE(bed.recorder->count(MessageSink::Error), 0);
        QCOMPARE(bed.recorder->count(MessageSink::Info), 1);
        QVERIFY(bed.recorder->last().message != ConnectionState::lostText(true));
        QVERIFY(card->getWidget()->isVisible());
    }

    void openingTwiceSavesOnce()
    {
        BaseItemDialog *card = PluginTestBed::openCard(contracts, 2);
        QVERIFY(card);
        // "SHOW" reaches a new logic while the card is open already: it takes the button over.
        BaseGuiLogicCreator *creator = bed.loader->guiLogicCreator(MetabaseConstants::dictItem, contracts);
        QScopedPointer<BaseGuiLogic> again(creator->create(card->getObjectInfo(), card->getParentObjectInfo()));
        again->executeOperation(MetabaseConstants::operationShow, {});
        QSignalSpy saves(card, SIGNAL(saveCompleted()));
        PluginTestBed::editorOf(card, numberField)->setValue(QStringLiteral("ЛД-8/2024"));
        card->getTopFrameButton(ObjectWidgetNames::saveButton)->click();
        QCOMPARE(saves.count(), 1);
        QCOMPARE(PluginTestBed::field(contracts, 2, numberField).toString(), QStringLiteral("ЛД-8/2024"));
    }
};

QTEST_MAIN(RidDictItemGuiLogicTest)
#include "tst_riddictitemguilogic.moc"
