// The payment-information card, opened as the client opens it: its print button saves the card
// and opens the print forms of the saved record when "Подписи" is chosen, asks for "Подписи"
// otherwise, and does neither when the save is refused.
#include <QAbstractButton>
#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include "baseguilogic.h"
#include "baseguilogiccreator.h"
#include "baseitemdialog.h"
#include "fieldedit.h"
#include "objectinfoproperty.h"
#include "messagerecorder.h"
#include "metabaseconstants.h"
#include "modalwidgetcloser.h"
#include "objectguihelper.h"
#include "objectlogicrunner.h"
#include "objectwidgetnames.h"
#include "pluginloader.h"
#include "plugintestbed.h"
#include "testsupport.h"

using ObjectInfo = ObjectHelper::ObjectInfo;

namespace {

// The dictionary alias that selects the logic's creator in initTestCase and names every card
// opened below.
const QString payments = QStringLiteral("СведенияОПлатежахЗаВыдачу");
const QString signatures = QStringLiteral("Подписи");
const QString orderNumber = QStringLiteral("НомерПлатежногоПоручения");

// Notes the records whose print forms are asked for, and passes every other operation on.
class ReportRecorder : public ObjectLogicRunner
{
public:
    // next is the runner that was installed before this one; it is not deleted here, and
    // cleanupTestCase hands it back to the helper before deleting the recorder.
    explicit ReportRecorder(ObjectLogicRunner *next) : next(next) {}
    void executeOperation(const ObjectInfo &object, const ObjectInfo &parent, const QString &operation,
                          const QList<ObjectProperty *> &properties) override
    {
        // A print is a procedure operation whose alias objectHelper resolves to ReportExecuter2;
        // without objectHelper nothing is resolved and the call goes on to next like any other.
        if (object.alias == MetabaseConstants::procedure && objectHelper
            && objectHelper->fillObjectAlias(object, parent, false) == QLatin1String("ReportExecuter2")) {
            // The printed record comes from the ObjectInfoProperty named objectInfo; with several,
            // the last wins, and with none an empty ObjectInfo is noted, which fails the test's id
            // comparison.
            ObjectInfo record;
            for (ObjectProperty *p : properties)
                if (auto *info = qobject_cast<ObjectInfoProperty *>(p))
                    if (info->getName() == ObjectWidgetNames::objectInfo)
                        record = info->getObjectInfo();
            printed << record;
            // The print is noted and not passed on, so no report is run during the test.
            return;
        }
        if (next)
            next->executeOperation(object, parent, operation, properties);
    }
    void executeChildOperation(const ObjectInfo &object, const ObjectInfo &parent, const QString &operation,
                               const QList<ObjectProperty *> &properties) override
    {
        // Child operations are never prints here; they all go straight to next.
        if (next)
            next->executeChildOperation(object, parent, operation, properties);
    }
    ObjectLogicRunner *next;
    // Emptied in cleanup, so each test counts only its own prints.
    QList<ObjectInfo> printed;
};

} // namespace

// Cards are opened through PluginTestBed; cleanup closes all windows and clears both recorders, so
// every count in a test starts from zero.
class PaidsInfoDictItemGuiLogicTest : public QObject
{
    Q_OBJECT
private:
    PluginTestBed bed;
    // Installed in initTestCase in front of the helper's own runner, so the logic's print calls
    // reach it first.
    ReportRecorder *reports = nullptr;

private slots:
    void initTestCase()
    {
        if (TestSupport::isPostgresRun())
            VN_REQUIRE_POSTGRES();
        QVERIFY2(bed.setUp(QStringLiteral("paidsinfodictitemguilogic")), qPrintable(bed.errorString()));
        BaseGuiLogicCreator *creator = bed.loader->guiLogicCreator(MetabaseConstants::dictItem, payments);
        QVERIFY(creator);
        // Checks that the loader maps the payments dictionary item to
        // PaidsInfoDictItemGuiLogicCreator before any card is opened.
        QCOMPARE(QLatin1String(creator->metaObject()->className()), QLatin1String("PaidsInfoDictItemGuiLogicCreator"));
        reports = new ReportRecorder(objectGuiHelper->getLogicRunner());
        // From here on, operations the helper runs pass through the recorder until cleanupTestCase
        // restores next.
        objectGuiHelper->setLogicRunner(reports);
    }
    void cleanupTestCase()
    {
        // The helper is given its old runner back before the recorder is deleted, so it never
        // holds the freed pointer.
        if (reports && objectGuiHelper)
            objectGuiHelper->setLogicRunner(reports->next);
        delete reports;
        bed.tearDown();
    }
    void cleanup()
    {
        objectGuiHelper->clearWindows();
        PluginTestBed::closeAllWindows();
        bed.recorder->clear();
        reports->printed.clear();
    }

    void cardIsRendered()
    {
        BaseItemDialog *card = PluginTestBed::openCard(payments, 1);
        QVERIFY(card);
        // On PostgreSQL only the opening is checked; the image is saved on the other backend
        // alone.
        if (TestSupport::isPostgresRun())
            return;
        card->getWidget()->resize(760, 420);
        QApplication::processEvents();
        const QString folder = TestSupport::buildPath(VN_RENDER_DIR);
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(card->getWidget()->grab().save(folder + QStringLiteral("/paidsinfo-card.png"), "PNG"));
    }

    void printFlow_data()
    {
        QTest::addColumn<quint64>("record");       // 0: a new card
        QTest::addColumn<quint64>("signature");    // the choice in "Подписи"; 0 for none
        QTest::addColumn<bool>("refused");         // the framework's checks refuse the save
        QTest::addColumn<bool>("printed");
        QTest::addColumn<bool>("asked");           // the "Ошибка печати" box came up

        // A stored card with "Подписи" set: the save succeeds and exactly one print of record 1
        // follows, with no box.
        QTest::newRow("stored card, signatures chosen") << quint64(1) << quint64(2) << false << true << false;
        // Record 0 is a new card, so its id exists only after the save, and the print must carry
        // that new id.
        QTest::newRow("new card, signatures chosen") << quint64(0) << quint64(1) << false << true << false;
        // Signature 0 leaves "Подписи" empty: the card is still saved, but the logic shows its box
        // instead of printing.
        QTest::newRow("signatures not chosen") << quint64(1) << quint64(0) << false << false << true;
        // A refused save stops everything: no saveCompleted, no print, no box, only the
        // framework's message.
        QTest::newRow("save refused") << quint64(1) << quint64(2) << true << false << false;
    }
    void printFlow()
    {
        QFETCH(quint64, record);
        QFETCH(quint64, signature);
        QFETCH(bool, refused);
        QFETCH(bool, printed);
        QFETCH(bool, asked);

        BaseItemDialog *card = PluginTestBed::openCard(payments, record);
        QVERIFY(card);
        // A number unique to the row, for record 1 and signature 2 "ПП-1-2", so the stored value
        // shows this row's save.
        const QString number = QStringLiteral("ПП-%1-%2").arg(record).arg(signature);
        PluginTestBed::editorOf(card, orderNumber)->setValue(number);
        FieldEdit *signaturesEdit = PluginTestBed::editorOf(card, signatures);
        QVERIFY(signaturesEdit);
        signaturesEdit->setValue(QVariant::fromValue<qulonglong>(signature));
        // The order number is made required and empty, so the framework's own checks refuse the
        // save.
        if (refused) {
            // A required field left empty: the framework's checks refuse the save.
            FieldEdit *edit = PluginTestBed::editorOf(card, orderNumber);
            FieldInfo field = edit->getField();
            field.required = true;
            field.value = QVariant();
            edit->setField(field);
        }
        // Cleared after the edits, so only messages from the click are counted.
        bed.recorder->clear();
        QSignalSpy saves(card, SIGNAL(saveCompleted()));
        // Closes any modal box raised during the click and records its title and text.
        ModalWidgetCloser boxes;

        card->getTopFrameButton(ObjectWidgetNames::printButton)->click();
        QApplication::processEvents();

        QCOMPARE(saves.count(), refused ? 0 : 1);
        const quint64 id = card->getObjectInfo().id;
        // A successful save always leaves a non-zero id, also for the new card.
        QVERIFY(id != 0 || refused);
        if (!refused) {
            QCOMPARE(PluginTestBed::field(payments, id, orderNumber).toString(), number);
            QCOMPARE(PluginTestBed::field(payments, id, signatures).toULongLong(), signature);
        }
        QCOMPARE(reports->printed.size(), printed ? 1 : 0);
        if (printed) {
            QCOMPARE(reports->printed.first().id, id);
            QCOMPARE(reports->printed.first().alias, MetabaseConstants::dictItem);
        }
        QCOMPARE(boxes.count(), asked ? 1 : 0);
        if (asked) {
            QCOMPARE(boxes.closed().first().title, QStringLiteral("Ошибка печати"));
            QCOMPARE(boxes.closed().first().text, QStringLiteral("Необходимо заполнить поле \"Подписи\""));
        }
        // A refusal is the framework's own message; the logic adds nothing.
        QCOMPARE(bed.recorder->count(), refused ? 1 : 0);
        QVERIFY(card->getWidget()->isVisible());
    }

    void anOpenCardIsNotRewiredAgain()
    {
        BaseItemDialog *card = PluginTestBed::openCard(payments, 1);
        QVERIFY(card);
        // "SHOW" reaches a new logic while the card is open already: it leaves the button alone.
        BaseGuiLogicCreator *creator = bed.loader->guiLogicCreator(MetabaseConstants::dictItem, payments);
        // A second logic for the object whose card is already open.
        QScopedPointer<BaseGuiLogic> again(creator->create(card->getObjectInfo(), card->getParentObjectInfo()));
        again->executeOperation(MetabaseConstants::operationShow, {});
        again.reset();   // a button rewired to it would now print nothing
        PluginTestBed::editorOf(card, signatures)->setValue(QVariant::fromValue<qulonglong>(1));
        ModalWidgetCloser boxes;
        card->getTopFrameButton(ObjectWidgetNames::printButton)->click();
        // One print and no box show that the click still runs the first logic's handler.
        QCOMPARE(reports->printed.size(), 1);
        QCOMPARE(boxes.count(), 0);
    }
};

QTEST_MAIN(PaidsInfoDictItemGuiLogicTest)
#include "tst_paidsinfodictitemguilogic.moc"
