// "Заполнить состав" started from an inventory act's card as the user starts it: the signature
// variants open for picking into the signature field of that part table, and the picked
// variant lands in the field; an unsaved act and other part tables open nothing.
#include <QAction>
#include <QLineEdit>
#include <QToolBar>
#include <QTest>

#include "basefieldframe.h"
#include "baseitemdialog.h"
#include "basetablewindow.h"
#include "changeschecker.h"
#include "fielddicttextedit.h"
#include "messagerecorder.h"
#include "objectguihelper.h"
#include "parttableframe.h"
#include "plugintestbed.h"
#include "testsupport.h"

using ObjectInfo = ObjectHelper::ObjectInfo;

namespace {
// Each test opens an act card through PluginTestBed, starts the procedure at one of its launch
// places through start, and then checks the signature-variants window found by variantsWindow and
// the message recorder. The pick test follows one variant from the window's pick mode into the
// field's editor. It then checks that the act is marked changed while the other signature field
// still matches what the database stores. The refusal test and the other-table test check that
// nothing opens. cleanup closes every window and empties the recorder, so each test starts with no
// window open and a count of zero.
const QString act = QStringLiteral("ИнвентаризацияПрав");
// Alias of the signature variants table, used both to find its window and to look up variant ids
// by name.
const QString variantsAlias = QStringLiteral("ВариантыПодписей");
}

class FillComissionTest : public QObject
{
    Q_OBJECT
private:
    PluginTestBed bed;

    // The variants table's open window, found among the object widgets by its table and the widget
    // name "baseTableWindow"; it is null while the window is not open, which the tests read as
    // "nothing opened".
    static BaseTableWindow *variantsWindow()
    {
        return qobject_cast<BaseTableWindow *>(objectGuiHelper->findObjectWidget(
            PluginTestBed::table(variantsAlias), ObjectInfo(), QStringLiteral("baseTableWindow")));
    }

    // Starts the procedure from its launch place on the card: the part-table frame's tool bar,
    // or the frame of the part table's signature field.
    static bool start(BaseItemDialog *card, const QString &place, const QString &partTable, const QString &field)
    {
        // Returns false when the launch place is absent, so a missing frame or action fails the
        // caller's QVERIFY instead of passing as "nothing opened"; partTable is read only on this
        // tool-bar path, and field only on the other.
        if (place == QLatin1String("partTableFrame")) {
            auto *frame = qobject_cast<PartTableFrame *>(card->findChildObjectWidget(partTable));
            // The action is looked up by the object name fillComission among the tool bar's
            // children; a frame of another type gives null through qobject_cast, and so does a
            // missing action.
            QAction *action = frame ? frame->getToolBar()->findChild<QAction *>(QStringLiteral("fillComission")) : nullptr;
            if (!action)
                return false;
            action->trigger();
            return true;
        }
        // The signature field's frame is named after its field, e.g. "baseFieldFrame for
        // ПодписьДляЗагрузкиЧленов".
        ObjectWidget *fieldFrame = card->findChildObjectWidget(QStringLiteral("baseFieldFrame for ") + field);
        if (!fieldFrame)
            return false;
        fieldFrame->launchProcedure(QStringLiteral("fillComission"));
        return true;
    }

private slots:
    void initTestCase()
    {
        if (TestSupport::isPostgresRun())
            VN_REQUIRE_POSTGRES();
        QVERIFY2(bed.setUp(QStringLiteral("fillcomission")), qPrintable(bed.errorString()));
    }
    void cleanupTestCase() { bed.tearDown(); }
    void cleanup()
    {
        // Closing every window between tests matters: otherwise variantsWindow would still find a
        // window left by the previous test, and the "nothing opens" checks would fail.
        PluginTestBed::closeAllWindows();
        bed.recorder->clear();
    }

    void pickedVariantLandsInTheSignatureField_data()
    {
        QTest::addColumn<QString>("place");
        QTest::addColumn<QString>("partTable");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("variant");
        // Each row names the launch place, the part table, the signature field that belongs to it
        // and a variant to pick; the last two rows reach the same field from its two launch
        // places.
        QTest::newRow("commission from its tool bar") << "partTableFrame" << "СоставИнвентаризационнойКомиссии"
                                                      << "Подписьдлязагрузкисостава" << "Рабочая группа патентного отдела";
        QTest::newRow("working group from its tool bar") << "partTableFrame" << "ЧленыРабочейГруппы"
                                                         << "ПодписьДляЗагрузкиЧленов" << "Комиссия НИИ Прибор";
        QTest::newRow("working group from its signature field") << "fieldFrame" << "ЧленыРабочейГруппы"
                                                                << "ПодписьДляЗагрузкиЧленов" << "Комиссия НИИ Прибор";
    }
    void pickedVariantLandsInTheSignatureField()
    {
        QFETCH(QString, place);
        QFETCH(QString, partTable);
        QFETCH(QString, field);
        QFETCH(QString, variant);
        // The variant is found by its name and must be unique, so the id the field should hold
        // afterwards is known.
        const QList<quint64> variantIds =
            PluginTestBed::ids(variantsAlias, QStringLiteral("ВариантыПодписей.Наименование = '%1'").arg(variant));
        QCOMPARE(variantIds.size(), 1);

        // The first stored act is opened, which gives a saved act, as the procedure needs.
        BaseItemDialog *card = PluginTestBed::openCard(act, PluginTestBed::ids(act).value(0));
        QVERIFY(card);
        auto *signature = qobject_cast<FieldDictTextEdit *>(PluginTestBed::editorOf(card, field));
        QVERIFY(signature);
        // Preconditions: the field does not hold the variant yet and no variants window is open;
        // otherwise the checks after the pick would pass without the procedure doing anything.
        QVERIFY(signature->getValue().toULongLong() != variantIds.first());
        QVERIFY(!variantsWindow());

        QVERIFY(start(card, place, partTable, field));
        BaseTableWindow *window = variantsWindow();
        QVERIFY2(window, "the signature variants did not open");
        QVERIFY(window->isPickMode());
        // The window picks into the very line edit of the signature editor, and this link is what
        // carries the picked record into the field; no message is shown on the way.
        QCOMPARE(window->getPickLineEdit(), signature->getLineEdit());
        QCOMPARE(bed.recorder->count(), 0);

        // The user picks the variant: the field holds it, the act is changed, the window goes.
        QVERIFY(window->selectRecord(variantIds.first()));
        // selectRecord makes the row current before pickRecord delivers it, as a user's selection
        // would.
        QVERIFY(window->pickRecord(variantIds.first()));
        QCOMPARE(signature->getValue().toULongLong(), variantIds.first());
        QCOMPARE(signature->getLineEdit()->text(), variant);
        QVERIFY(card->getChecker()->haveChanged());
        // The test waits for the window to close, since it may go only once events are processed.
        QTRY_VERIFY(!variantsWindow());
        // The other signature field is not touched.
        const QString other = field == QStringLiteral("ПодписьДляЗагрузкиЧленов") ? QStringLiteral("Подписьдлязагрузкисостава")
                                                                                 : QStringLiteral("ПодписьДляЗагрузкиЧленов");
        // That field's editor must still show the value stored for this act in the database, read
        // by the card's id.
        QCOMPARE(PluginTestBed::editorOf(card, other)->getValue().toULongLong(),
                 PluginTestBed::field(act, card->getObjectInfo().id, other).toULongLong());
    }

    void unsavedActIsRefused_data()
    {
        QTest::addColumn<QString>("place");
        QTest::newRow("from the tool bar") << "partTableFrame";
        QTest::newRow("from the signature field") << "fieldFrame";
    }
    void unsavedActIsRefused()
    {
        QFETCH(QString, place);
        // Id 0 opens a new act that has never been saved.
        BaseItemDialog *card = PluginTestBed::openCard(act, 0);
        QVERIFY(card);
        // Both launch places exist on an unsaved card, so start returns true; the refusal comes
        // from the procedure itself.
        QVERIFY(start(card, place, QStringLiteral("ЧленыРабочейГруппы"), QStringLiteral("ПодписьДляЗагрузкиЧленов")));
        // Exactly one Info message is expected, with no hint or detail, and the variants window
        // must not open.
        QCOMPARE(bed.recorder->count(), 1);
        const MessageRecorder::Message m = bed.recorder->last();
        QCOMPARE(m.kind, MessageSink::Info);
        QCOMPARE(m.message, QStringLiteral("Невозможно загрузить записи в табличную часть,сначала сохраните документ"));
        QVERIFY(m.hint.isEmpty() && m.detail.isEmpty());
        QCOMPARE(m.caption, QStringLiteral("Внимание"));
        QVERIFY(!variantsWindow());
    }

    void otherPartTableOpensNothing()
    {
        BaseItemDialog *card = PluginTestBed::openCard(act, PluginTestBed::ids(act).value(0));
        QVERIFY(card);
        // A part table of the act that the procedure does not serve.
        ObjectWidget *frame = card->findChildObjectWidget(QStringLiteral("ПереченьРидДляАкта1"));
        QVERIFY(frame);
        // The procedure is launched on the frame directly, the same way start does it for field
        // frames.
        frame->launchProcedure(QStringLiteral("fillComission"));
        QVERIFY(!variantsWindow());
        // No message, no window and an unchanged card: the procedure ignores this launch place
        // silently.
        QCOMPARE(bed.recorder->count(), 0);
        QVERIFY(!card->getChecker()->haveChanged());
    }
};

QTEST_MAIN(FillComissionTest)
#include "tst_fillcomission.moc"
