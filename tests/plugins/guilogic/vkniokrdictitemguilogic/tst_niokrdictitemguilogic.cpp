// The R&D-result card with its GUI logic (and the card's business logic), opened as the client
// opens it: the logic alone saves the card, on the button and on Ctrl+S; a result without
// right holders, or with a holder row left empty, is not saved; for holders of the tracked role
// "ОтредактированоЖФ" follows their changes of the protection and registration fields.
#include <QAbstractButton>
#include <QDate>
#include <QDir>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

#include "baseguilogic.h"
#include "baseguilogiccreator.h"
#include "baseitemdialog.h"
#include "fieldedit.h"
#include "messagerecorder.h"
#include "metabaseconstants.h"
#include "objectdatahelper.h"
#include "objectdataunit.h"
#include "objectguihelper.h"
#include "objectwidgetnames.h"
#include "parttableframe.h"
#include "pluginloader.h"
#include "plugintestbed.h"
#include "tablewidget.h"
#include "testsupport.h"

using ObjectInfo = ObjectHelper::ObjectInfo;

namespace {

// The alias of the R&D-result table, used for opening cards, reading stored fields and looking up
// the creator.
const QString results = QStringLiteral("РезультатыНиокр");
// The flag field, checked both in the stored record and in the card's editor after saving.
const QString flagField = QStringLiteral("ОтредактированоЖФ");
const QString applicationNumber = QStringLiteral("НомерЗаявки");
// The option whose value chooses the tracked role; cleanup resets every option after each test.
const QString trackedRoleOption = QStringLiteral("УУИДОтслеживаемойРоли");
// The refusal hints are compared in full with the recorded message hint, so any change to the text
// breaks the tests.
const QString noHolder = QStringLiteral("Сохранение результата без правообладателя невозможно,добавьте правообладателя");
const QString emptyHolder = QStringLiteral("В правообладателях не заполнены обязательные поля,сохранение невозможно");

// The ways a card is saved; CtrlShiftS is expected to behave like CtrlS.
enum SaveBy { Button, CtrlS, CtrlShiftS };
// How saveIsTheLogicsOwn changes the holder rows before saving: AsStored leaves them, NoRows
// removes every row, OneEmptyRow and TwoEmptyRows append unfilled rows, and OneMoreFilledRow
// appends a filled one.
enum Holders { AsStored, NoRows, OneEmptyRow, TwoEmptyRows, OneMoreFilledRow };

// Returns the first part-table frame of the card whose alias is the holders table, or null when
// the card has none.
PartTableFrame *holdersFrame(BaseItemDialog *card)
{
    for (PartTableFrame *frame : card->getPartTableFrames())
        if (frame->getPartTableAlias() == QStringLiteral("ПравообладательРезультатыНИОКР"))
            return frame;
    return nullptr;
}

// Appends a row; when filled, column 0 gets holder id 1 with its display text. An unfilled row
// stays blank, which should trigger the empty-holder refusal.
void addHolder(PartTableFrame *frame, bool filled)
{
    const int row = frame->addItem();
    if (filled)
        frame->getFieldsWidget()->setValue(row, 0, QVariant(qulonglong(1)), QStringLiteral("Минобрнауки России"));
}

// The button path clicks the top-frame save button directly; the key paths go through keyboard
// focus instead.
void saveCard(BaseItemDialog *card, SaveBy by)
{
    if (by == Button) {
        card->getTopFrameButton(ObjectWidgetNames::saveButton)->click();
        return;
    }
    FieldEdit *edit = PluginTestBed::editorOf(card, applicationNumber);
    // The keys go to the focused inner widget of the application-number editor, when there is one,
    // so the shortcut is tested as if typed in a field; otherwise they go to the card widget.
    QWidget *target = edit && edit->focusWidget() ? edit->focusWidget() : card->getWidget();
    QTest::keyClick(target, Qt::Key_S,
                    by == CtrlS ? Qt::ControlModifier : Qt::KeyboardModifiers(Qt::ControlModifier | Qt::ShiftModifier));
}

// Stores the flag of a record directly, as a starting point.
bool storeFlag(quint64 id, bool flag)
{
    // A unit for the table with no owner, used only to write one field of the record.
    ObjectDataUnit *unit = objectDataHelper->getContentDataUnit(PluginTestBed::table(results), ObjectInfo(),
                                                                ObjectInfo(QStringLiteral("flag"), 0));
    // Without a unit nothing is written and false is returned, which fails the caller's QVERIFY.
    if (!unit)
        return false;
    FieldInfo field = unit->getObjectField(flagField);
    field.value = flag;
    // Only the flag field is passed to the update, so the other fields of the record are not
    // touched.
    const bool ok = objectDataHelper->updateObject(unit->getDataPurpose(), id, {field}).isSuccess();
    // The unit is deleted after the update, whatever its result.
    objectDataHelper->deleteObjectDataUnit(unit);
    return ok;
}

} // namespace

// Registered as metatypes so the QTest data columns can hold these enums.
Q_DECLARE_METATYPE(SaveBy)
Q_DECLARE_METATYPE(Holders)

class NiokrDictItemGuiLogicTest : public QObject
{
    Q_OBJECT
private:
    PluginTestBed bed;
    quint64 flagged = 0;   // a stored result whose flag is set
    // The counter behind newNumber; it only grows during a run.
    int numbers = 0;

    // The counter is padded to five digits after the prefix, so the first call gives "2023900001"
    // and the second "2023900002". Each save therefore types a number different from the one
    // stored.
    QString newNumber() { return QStringLiteral("20239%1").arg(++numbers, 5, 10, QLatin1Char('0')); }

    // The card of a stored result, or of a new one with a filled holder row.
    BaseItemDialog *openCard(quint64 id)
    {
        // For id 0 a new card opens; it is shown, gets a filled holder row and a name, so the
        // holder check cannot be what stops it from saving.
        BaseItemDialog *card = PluginTestBed::openCard(results, id);
        if (card && id == 0) {
            card->getWidget()->show();
            if (PartTableFrame *frame = holdersFrame(card))
                addHolder(frame, true);
            PluginTestBed::editorOf(card, QStringLiteral("НаименованиеОбъекта"))->setValue(QStringLiteral("Новый результат"));
        }
        // Messages recorded while the card was opening are cleared, so the counts in the tests
        // cover only the save.
        bed.recorder->clear();
        return card;
    }

private slots:
    void initTestCase()
    {
        if (TestSupport::isPostgresRun())
            VN_REQUIRE_POSTGRES();
        QVERIFY2(bed.setUp(QStringLiteral("niokrdictitemguilogic")), qPrintable(bed.errorString()));
        BaseGuiLogicCreator *creator = bed.loader->guiLogicCreator(MetabaseConstants::dictItem, results);
        QVERIFY(creator);
        QCOMPARE(QLatin1String(creator->metaObject()->className()), QLatin1String("NiokrDictItemGuiLogicCreator"));
        // The flagged result starts with its flag set; storeFlag sets it again before each
        // editedFlag row, since earlier rows may save over it.
        flagged = PluginTestBed::insert(results, {{QStringLiteral("НаименованиеОбъекта"), QStringLiteral("Отмеченный результат")},
                                                  {QStringLiteral("НомерДоговора"), 6},
                                                  {applicationNumber, QStringLiteral("2023100000")},
                                                  {flagField, true}});
        QVERIFY(flagged);
        // One holder row lets the flagged card pass the holder check when it is saved.
        QVERIFY(PluginTestBed::insert(QStringLiteral("ПравообладательРезультатыНИОКР"),
                                      {{QStringLiteral("Ссылка"), flagged}, {QStringLiteral("Правообладатель"), 1}}));
    }
    void cleanupTestCase() { bed.tearDown(); }
    // Each test may log in as another user or set the tracked-role option, so cleanup resets the
    // options and logs back in as demo.
    void cleanup()
    {
        objectGuiHelper->clearWindows();
        PluginTestBed::closeAllWindows();
        bed.recorder->clear();
        objectHelper->resetOptionValues();
        QVERIFY(bed.demo.connectUser(QStringLiteral("demo")));
    }

    // In a PostgreSQL run only the card's visibility is checked; the screenshot is taken only
    // otherwise.
    void cardIsRendered()
    {
        BaseItemDialog *card = PluginTestBed::openCard(results, 1);
        QVERIFY(card);
        QVERIFY(card->getWidget()->isVisible());
        if (TestSupport::isPostgresRun())
            return;
        card->getWidget()->resize(860, 1200);
        QApplication::processEvents();
        // The protection frame with the edited flag, and the right holders below it.
        QScrollArea *area = card->getWidget()->findChild<QScrollArea *>();
        FieldEdit *flag = PluginTestBed::editorOf(card, flagField);
        QVERIFY(area && flag && flag->widget());
        // Scrolls so that the flag editor sits 420 pixels below the top of the viewport, which
        // keeps the protection frame above it and the holders below it in the picture.
        area->verticalScrollBar()->setValue(flag->widget()->mapTo(area->widget(), QPoint(0, 0)).y() - 420);
        QApplication::processEvents();
        const QString folder = TestSupport::buildPath(VN_RENDER_DIR);
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(card->getWidget()->grab().save(folder + QStringLiteral("/niokr-card.png"), "PNG"));
    }

    void saveIsTheLogicsOwn_data()
    {
        QTest::addColumn<SaveBy>("by");
        QTest::addColumn<Holders>("holders");
        QTest::addColumn<QString>("refusal");   // empty: the card is saved

        QTest::newRow("button, holders as stored") << Button << AsStored << QString();
        QTest::newRow("Ctrl+S, holders as stored") << CtrlS << AsStored << QString();
        QTest::newRow("Ctrl+Shift+S counts as Ctrl+S") << CtrlShiftS << AsStored << QString();
        QTest::newRow("button, a filled holder added") << Button << OneMoreFilledRow << QString();
        QTest::newRow("button, no holder") << Button << NoRows << noHolder;
        QTest::newRow("Ctrl+S, no holder") << CtrlS << NoRows << noHolder;
        QTest::newRow("button, a holder row left empty") << Button << OneEmptyRow << emptyHolder;
        QTest::newRow("Ctrl+S, two holder rows left empty") << CtrlS << TwoEmptyRows << emptyHolder;
    }
    // Every row works on stored record 2, so the holders it starts with come from the database.
    void saveIsTheLogicsOwn()
    {
        QFETCH(SaveBy, by);
        QFETCH(Holders, holders);
        QFETCH(QString, refusal);

        const quint64 id = 2;
        BaseItemDialog *card = openCard(id);
        QVERIFY(card);
        PartTableFrame *frame = holdersFrame(card);
        QVERIFY(frame);
        const int storedHolders = frame->getFieldsWidget()->rowCount();
        // Record 2 must start with at least one holder; otherwise NoRows would remove nothing and
        // AsStored would be refused.
        QVERIFY(storedHolders > 0);
        if (holders == NoRows) {
            // removeCurrentItem acts on the current row, so the first cell is made current before
            // each removal until no rows remain.
            while (frame->getFieldsWidget()->rowCount() > 0) {
                frame->getFieldsWidget()->tableWidget()->setCurrentCell(0, 0);
                frame->removeCurrentItem();
            }
        } else if (holders == OneEmptyRow || holders == TwoEmptyRows) {
            addHolder(frame, false);
            if (holders == TwoEmptyRows)
                addHolder(frame, false);
        } else if (holders == OneMoreFilledRow) {
            addHolder(frame, true);
        }
        // The stored number is read before the edit, so a refusal can be checked to have left it
        // unchanged.
        const QVariant before = PluginTestBed::field(results, id, applicationNumber);
        const QString typed = newNumber();
        PluginTestBed::editorOf(card, applicationNumber)->setValue(typed);
        // The spy counts completed saves; a refusal must emit none.
        QSignalSpy saves(card, SIGNAL(saveCompleted()));

        saveCard(card, by);

        // One save, or one refusal and nothing stored: the card's own saving is gone and the
        // key goes no further than the logic.
        QCOMPARE(saves.count(), refusal.isEmpty() ? 1 : 0);
        QCOMPARE(PluginTestBed::field(results, id, applicationNumber).toString(),
                 refusal.isEmpty() ? typed : before.toString());
        // A save records no message, and a refusal records exactly one.
        QCOMPARE(bed.recorder->count(), refusal.isEmpty() ? 0 : 1);
        if (!refusal.isEmpty()) {
            const MessageRecorder::Message message = bed.recorder->last();
            QCOMPARE(message.kind, MessageSink::Info);
            QCOMPARE(message.message, QStringLiteral("Возникла ошибка сохранения"));
            QCOMPARE(message.hint, refusal);
            QCOMPARE(message.caption, QStringLiteral("Внимание"));
            // After a refusal the card stays open so the user can correct it.
            QVERIFY(card->getWidget()->isVisible());
        } else if (holders == OneMoreFilledRow) {
            // After saving with one more filled holder, the record's stored holder rows are
            // expected to number one more than before.
            QCOMPARE(PluginTestBed::ids(QStringLiteral("ПравообладательРезультатыНИОКР"),
                                        QStringLiteral("ПравообладательРезультатыНИОКР.Ссылка = %1").arg(id))
                         .size(),
                     storedHolders + 1);
        }
    }

    // Each row names the user, the kind of card, the fields typed, an optional hand setting of the
    // flag, and the flag expected in the record and in the editor after saving.
    void editedFlag_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("record");        // "new", "stored" (flag clear) or "flagged"
        QTest::addColumn<QVariantMap>("edits");
        QTest::addColumn<QVariant>("flagByHand");   // invalid: left as the card shows it
        QTest::addColumn<bool>("flag");

        // The login that holds the tracked role; the other login does not hold it.
        const QString holder = QStringLiteral("petrova");   // holds the tracked role
        const QString other = QStringLiteral("demo");
        const QVariantMap none;
        const QVariantMap classOnly{{QStringLiteral("КлассМкпМкпо"), QStringLiteral("H04L 9/00")}};
        const QVariantMap dateOnly{{QStringLiteral("Издан"), QDate(2024, 5, 6)}};
        const QVariantMap number{{applicationNumber, QStringLiteral("2024555001")}};
        const QVariantMap untracked{{QStringLiteral("КраткоеОписаниеРезультата"), QStringLiteral("Новое описание")}};
        const QVariantMap filingDate{{QStringLiteral("ДатаПодачиЗаявки"), QDate(2024, 2, 1)}};

        // A new card saved by the holder with no tracked field filled keeps the flag clear;
        // filling only the class or only a date sets it.
        QTest::newRow("holder, new card, nothing tracked filled") << holder << "new" << none << QVariant() << false;
        QTest::newRow("holder, new card, only the class filled") << holder << "new" << classOnly << QVariant() << true;
        QTest::newRow("holder, new card, only a date filled") << holder << "new" << dateOnly << QVariant() << true;
        QTest::newRow("holder, new card, flag ticked by hand") << holder << "new" << none << QVariant(true) << true;
        QTest::newRow("holder, stored card unchanged") << holder << "stored" << none << QVariant() << false;
        QTest::newRow("holder, stored card, untracked field changed") << holder << "stored" << untracked << QVariant() << false;
        // A stored card whose application number the holder changes gets the flag, while a change
        // to the short description alone leaves it clear.
        QTest::newRow("holder, stored card, number changed") << holder << "stored" << number << QVariant() << true;
        QTest::newRow("holder, stored card, empty date filled") << holder << "stored" << filingDate << QVariant() << true;
        QTest::newRow("holder, stored card, flag ticked by hand") << holder << "stored" << none << QVariant(true) << true;
        QTest::newRow("holder, flagged card unchanged") << holder << "flagged" << none << QVariant() << true;
        // A hand setting wins: the holder clears the flag while changing the number, and the flag
        // is stored clear.
        QTest::newRow("holder, flagged card cleared by hand while a number changed")
            << holder << "flagged" << number << QVariant(false) << false;
        // For a user without the role, tracked changes never set the flag; only ticking it by hand
        // does.
        QTest::newRow("other user, stored card, number changed") << other << "stored" << number << QVariant() << false;
        QTest::newRow("other user, new card, the class filled") << other << "new" << classOnly << QVariant() << false;
        QTest::newRow("other user, flag ticked by hand") << other << "stored" << none << QVariant(true) << true;
    }
    void editedFlag()
    {
        QFETCH(QString, user);
        QFETCH(QString, record);
        QFETCH(QVariantMap, edits);
        QFETCH(QVariant, flagByHand);
        QFETCH(bool, flag);

        // Record 2 starts with its flag clear and the flagged record with it set, before every
        // row, so an earlier row's save does not carry over.
        const quint64 stored = 2;
        QVERIFY(storeFlag(stored, false));
        QVERIFY(storeFlag(flagged, true));
        QVERIFY(bed.demo.connectUser(user));
        // Id 0 opens a new card; "stored" means record 2 and "flagged" the record inserted in
        // initTestCase.
        const quint64 id = record == QStringLiteral("new") ? 0 : record == QStringLiteral("stored") ? stored : flagged;
        BaseItemDialog *card = openCard(id);
        QVERIFY(card);
        for (auto it = edits.cbegin(); it != edits.cend(); ++it) {
            FieldEdit *edit = PluginTestBed::editorOf(card, it.key());
            QVERIFY2(edit, qPrintable(it.key()));
            // The application number always gets a fresh value from newNumber instead of the row's
            // value, so the typed number really differs from the stored one.
            edit->setValue(it.key() == applicationNumber ? QVariant(newNumber()) : it.value());
        }
        if (flagByHand.isValid())
            PluginTestBed::editorOf(card, flagField)->setValue(flagByHand);

        saveCard(card, Button);

        QCOMPARE(bed.recorder->count(MessageSink::Error), 0);
        // For a new card the id is set by the save, so the record is read back through the card's
        // own id.
        const quint64 saved = card->getObjectInfo().id;
        QVERIFY(saved != 0);
        // The stored record and the card's editor must both show the expected flag.
        QCOMPARE(PluginTestBed::field(results, saved, flagField).toBool(), flag);
        QCOMPARE(PluginTestBed::editorOf(card, flagField)->getValue().toBool(), flag);
        // The number is skipped here because its typed value was replaced with a fresh one.
        for (auto it = edits.cbegin(); it != edits.cend(); ++it)
            if (it.key() != applicationNumber)
                QCOMPARE(PluginTestBed::field(results, saved, it.key()), it.value());
    }

    void trackedRoleComesFromTheOption_data()
    {
        QTest::addColumn<QVariant>("option");
        QTest::addColumn<bool>("tracked");
        // Without the option the default role is tracked; in each row the holder login changes the
        // number and saves with Ctrl+S, and the flag shows whether the role was tracked.
        QTest::newRow("the default: patent specialists") << QVariant() << true;
        QTest::newRow("written in capitals") << QVariant(QStringLiteral("3B9E7D20-6C41-4F8A-A5D2-7E1C9F0B4A68")) << true;
        QTest::newRow("another role") << QVariant(QStringLiteral("8f5c2b1e-4a7d-4c3b-9e2f-1d6a0b7c3e51")) << false;
        // A value that is not a UUID, or an empty one, is expected to track no role, so the flag
        // stays clear.
        QTest::newRow("no UUID, a condition") << QVariant(QStringLiteral("x' OR '1'='1")) << false;
        QTest::newRow("empty") << QVariant(QString()) << false;
    }
    void trackedRoleComesFromTheOption()
    {
        QFETCH(QVariant, option);
        QFETCH(bool, tracked);
        const quint64 id = 2;
        QVERIFY(storeFlag(id, false));
        QVERIFY(bed.demo.connectUser(QStringLiteral("petrova")));
        // Set after the login, which takes the user's stored options.
        if (option.isValid())
            objectHelper->setOptionValue(trackedRoleOption, option);
        BaseItemDialog *card = openCard(id);
        QVERIFY(card);
        PluginTestBed::editorOf(card, applicationNumber)->setValue(newNumber());
        saveCard(card, CtrlS);
        // The flag is stored set only when the option leaves the holder's role tracked.
        QCOMPARE(PluginTestBed::field(results, id, flagField).toBool(), tracked);
    }
};

QTEST_MAIN(NiokrDictItemGuiLogicTest)
#include "tst_niokrdictitemguilogic.moc"
