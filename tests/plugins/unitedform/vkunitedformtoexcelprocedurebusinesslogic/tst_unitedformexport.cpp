// "Выгрузить единую форму в Excel" started from a united reporting form's card as the user starts
// it: the file the user chooses is written, stored in the database and attached to the card,
// and reads back byte for byte; a card that cannot be exported says why, and a cancel in the
// progress window leaves nothing stored.
#include <QAction>
#include <QAxObject>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "baseitemdialog.h"
#include "changeschecker.h"
#include "fieldedit.h"
#include "messagerecorder.h"
#include "modalwidgetcloser.h"
#include "objectwidget.h"
#include "objectwidgetnames.h"
#include "systemutils.h"
#include "unitedformtestsupport.h"
#include "waitdialog.h"

using namespace UnitedFormTest;

namespace {

// Object name of the QAction that the card exposes for the export. `launch` looks the action up by
// this name, so a renamed action makes every launch fail.
const QString procedureAlias = QStringLiteral("UnitedFormCreateToExcel");

// Triggers the card's own action, so the run takes the same path as the user's click. The tests
// check dialogs, messages and the database right after this returns, so the whole run happens
// inside `trigger()`. It returns false when the card has no such action, so the caller's QVERIFY
// fails instead of using a null pointer.
bool launch(BaseItemDialog *card)
{
    auto *action = card->getWidget()->findChild<QAction *>(procedureAlias);
    if (!action)
        return false;
    action->trigger();
    return true;
}

// The rows the card's files frame shows.
int shownFiles(BaseItemDialog *card)
{
    ObjectWidget *frame = card->findChildObjectWidget(QStringLiteral("documentsFrame"));
    // Returns -1 when the card has no such frame. A caller's `>= 0` check then tells a missing
    // frame apart from a frame with zero rows.
    return frame ? frame->getValue(ObjectWidgetNames::itemsCount).toInt() : -1;
}

void screenshot(QWidget *widget, const QString &name)
{
    const QString dir = qEnvironmentVariable("VN_SCREENSHOT_DIR");
    // Pictures are taken only when VN_SCREENSHOT_DIR is set and the widget exists. The file goes
    // into that folder under the given name.
    if (!dir.isEmpty() && widget)
        widget->grab().save(dir + QLatin1Char('/') + name);
}

} // namespace

// All tests share one bed. After each test, `cleanup` closes the windows, empties the message
// recorder and clears the progress window's history, so each test's message count and progress
// texts start from nothing.
class UnitedFormExportTest : public QObject
{
    Q_OBJECT
private:
    PluginTestBed bed;
    QTemporaryDir files;

    // The demo card "Единая форма за 2024 год", unchanged.
    BaseItemDialog *demoCard()
    {
        // Opens record 1 of the form and marks it unchanged. The export test later checks that the
        // card is still not taken for changed after two runs.
        BaseItemDialog *card = PluginTestBed::openCard(form, 1);
        if (card)
            card->getChecker()->setChanged(false);
        return card;
    }

private slots:
    void initTestCase()
    {
        if (TestSupport::isPostgresRun())
            VN_REQUIRE_POSTGRES();
        // The bed's error text becomes the failure message, so a failed setup shows why.
        QVERIFY2(bed.setUp(QStringLiteral("unitedformexport")), qPrintable(bed.errorString()));
        QVERIFY(files.isValid());
    }
    void cleanupTestCase() { bed.tearDown(); }
    void cleanup()
    {
        // Runs after every test, so a card left open or a message left over cannot leak into the
        // next test's counts.
        PluginTestBed::closeAllWindows();
        bed.recorder->clear();
        WaitDialog::clearHistory();
    }

    void exportsFromTheCardAndAttachesTheStoredWorkbook()
    {
        BaseItemDialog *card = demoCard();
        QVERIFY(card);
        // The files frame's row count before any run; the end of the test expects exactly two
        // more.
        const int shownBefore = shownFiles(card);
        QVERIFY(shownBefore >= 0);
        // A folder and file name with Cyrillic letters and a space. The checks below compare the
        // path, the hint and the stored name exactly.
        const QString folder = files.filePath(QStringLiteral("выгрузка"));
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/единая форма.xlsx");
        // Set one second back, which gives the upload-date check a margin below the test's start.
        const QDateTime started = QDateTime::currentDateTime().addSecs(-1);

        QList<QByteArray> written;
        // Two runs to the same path. The second proves that the proposed name lies in the folder
        // the first run used, and each run must add its own attachment.
        for (int run = 0; run < 2; ++run) {
            // Answers each save dialog with `path` and records the dialogs it saw. It is built
            // inside the loop, so each run's dialog list starts empty.
            RunAnswerer answerer(path);
            QVERIFY(launch(card));
            QCOMPARE(answerer.dialogs.size(), 1);
            const RunAnswerer::SaveDialog dialog = answerer.dialogs.first();
            QCOMPARE(dialog.caption, QStringLiteral("Выберите путь к файлу"));
            QCOMPARE(dialog.filters, QStringList({"Лист Excel (*.xlsx)", "Все файлы (*.*)"}));
            // The proposed name is "edin_form_" followed by five digit groups in the pattern
            // 2_2_4_2_2, such as edin_form_01_02_2024_10_30.xlsx.
            QVERIFY2(QRegularExpression(QStringLiteral("/edin_form_\\d\\d_\\d\\d_\\d{4}_\\d\\d_\\d\\d\\.xlsx$"))
                         .match(dialog.proposed).hasMatch(),
                     qPrintable(dialog.proposed));
            // On the first run the last folder is whatever was used before, so only the second run
            // can expect this test's folder.
            if (run == 1)
                QVERIFY(dialog.proposed.startsWith(folder + QLatin1Char('/')));   // the folder used last
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            // The second run overwrites the same file, so this is the only moment when the first
            // run's bytes can be kept for comparison with its stored copy.
            written << file.readAll();
            // The user is told that the form is done and where its file went.
            QCOMPARE(bed.recorder->count(), 1);
            QCOMPARE(bed.recorder->last().kind, MessageSink::Info);
            QCOMPARE(bed.recorder->last().message, QStringLiteral("Единая форма выгружена"));
            QCOMPARE(bed.recorder->last().hint,
                     QStringLiteral("Файл сохранен: %1\nОн прикреплен к карточке единой формы.").arg(path));
            // Cleared so that the second run's check again expects exactly one message.
            bed.recorder->clear();
        }
        QVERIFY(!WaitDialog::isShown());
        // The progress text names the count of contracts loaded; the demo card's period has one.
        QVERIFY(WaitDialog::history().contains(QStringLiteral("Загрузка контрактов: 1")));

        // The workbook is the form of the card's period.
        QAxObject saved(path);
        // Reads cell (1, 1) of the first sheet of the saved workbook.
        QAxObject *sheet = saved.querySubObject("Sheets")->querySubObject("Item(1)");
        QVERIFY(sheet);
        QCOMPARE(sheet->querySubObject("cells(1, 1)")->dynamicCall("Value()").toString(),
                 QStringLiteral("Единая форма отчетности за 01.01.2024 - 31.12.2024."));
        // The title spans the first twenty columns and the period's one contract is numbered 1,
        // as an outside reader sees the file.
        QProcess reader;
        // A separate python3 process reads the file with openpyxl and prints whether the merge
        // A1:T1 exists, followed by the value of A5. The expected output is "True 1".
        reader.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-c"),
                      QStringLiteral("import sys, openpyxl; s = openpyxl.load_workbook(sys.argv[1]).active; "
                                     "print('A1:T1' in [str(r) for r in s.merged_cells.ranges], s['A5'].value)"),
                      path});
        // Allows the reader up to 60 seconds before the test fails.
        QVERIFY(reader.waitForFinished(60000));
        QCOMPARE(QString::fromUtf8(reader.readAllStandardOutput()).trimmed(), QStringLiteral("True 1"));

        // Each run attached its own file; each reads back as the file it saved then.
        const QList<QVariantMap> attached = attachmentsOf(1);
        // The rows are taken in run order: index 0 is the first run and index 1 the second.
        QCOMPARE(attached.size(), 2);
        for (int run = 0; run < 2; ++run) {
            const QVariantMap row = attached.at(run);
            QCOMPARE(row.value(QStringLiteral("Наименование")).toString(), QStringLiteral("единая форма.xlsx"));
            const quint64 uploadId = row.value(QStringLiteral("Файл")).toULongLong();
            // Finds the upload record by its Код, which the attachment row names in its Файл
            // field.
            const QList<QVariantMap> upload = rows(uploads, QStringLiteral("%1.Код = %2").arg(uploads).arg(uploadId));
            QCOMPARE(upload.size(), 1);
            const QVariantMap u = upload.first();
            QCOMPARE(u.value(QStringLiteral("Наименование")).toString(), QStringLiteral("единая форма.xlsx"));
            QCOMPARE(u.value(QStringLiteral("ТипФайла")).toString(), QStringLiteral("xlsx"));
            QCOMPARE(u.value(QStringLiteral("Размер")).toLongLong(), qint64(written.at(run).size()));
            // The checksum is expected to equal the size in bytes, as the file-facts test in the
            // selection tests also expects for fileSum.
            QCOMPARE(u.value(QStringLiteral("КонтрольнаяСумма")).toLongLong(), qint64(written.at(run).size()));
            QCOMPARE(u.value(QStringLiteral("ЗагруженоПользователем")).toULongLong(), dbUtils->currentUser().id);
            const QDateTime at = u.value(QStringLiteral("ДатаЗагрузки")).toDateTime();
            QVERIFY2(at >= started && at <= QDateTime::currentDateTime(), qPrintable(at.toString(Qt::ISODate)));
            QString storedName;
            // Reads the stored bytes by the record's ПутьКФайлу and fills in the stored name. Both
            // must match what that run wrote.
            QCOMPARE(dbUtils->readFileFromDB(u.value(QStringLiteral("ПутьКФайлу")).toULongLong(), &storedName),
                     written.at(run));
            QCOMPARE(storedName, QStringLiteral("единая форма.xlsx"));
        }
        // The open card shows both at once, and is not taken for changed.
        QCOMPARE(shownFiles(card), shownBefore + 2);
        // Attaching the file must not leave the card marked as changed.
        QVERIFY(!card->getChecker()->haveChanged());
        QCOMPARE(systemUtils->getLastDir(), folder);
        // The picture is taken of the "filesFrame" widget, while the count above is taken from
        // "documentsFrame".
        screenshot(card->findChildObjectWidget(QStringLiteral("filesFrame"))->getWidget(),
                   QStringLiteral("unitedform-files-after-export.png"));
    }

    // Each case is one reason for refusal, together with the exact warning text the user must see.
    void refusesWhatCannotBeExported_data()
    {
        QTest::addColumn<bool>("newCard");
        QTest::addColumn<QString>("text");
        QTest::newRow("a card never saved") << true
                                            << "Единая форма не сохранен! Невозможно выполнить выгрузку в Excel!";
        QTest::newRow("the filter on without an organisation")
            << false << "Не задана организация для отбора! Невозможно выполнить выгрузку в Excel!";
    }
    void refusesWhatCannotBeExported()
    {
        QFETCH(bool, newCard);
        QFETCH(QString, text);
        // Record 0 opens a card that was never saved. Otherwise the demo card is opened and its
        // organisation is cleared below, which the case name pairs with the filter being on.
        BaseItemDialog *card = newCard ? PluginTestBed::openCard(form, 0) : demoCard();
        QVERIFY(card);
        if (!newCard)
            PluginTestBed::editorOf(card, QStringLiteral("Организация"))->setValue(QVariant());
        // The attachment count over the whole table, so that no row may appear anywhere.
        const int attachedBefore = rows(attachments).size();
        // The closer dismisses the warning box. The answerer is there so that any save dialog the
        // run opened would be recorded, and none must be.
        ModalWidgetCloser closer;
        RunAnswerer answerer(files.filePath(QStringLiteral("refused.xlsx")));
        QVERIFY(launch(card));
        QCOMPARE(closer.count(), 1);
        QCOMPARE(closer.closed().first().className, QStringLiteral("QMessageBox"));
        QCOMPARE(closer.closed().first().title, QStringLiteral("Внимание"));
        QCOMPARE(closer.closed().first().text, text);
        QCOMPARE(answerer.dialogs.size(), 0);
        // An empty history shows that the refusal comes before any progress text is set.
        QCOMPARE(WaitDialog::history(), QStringList());
        QCOMPARE(rows(attachments).size(), attachedBefore);
        // Clears the changed mark left by clearing the organisation, so the card is closed as
        // unchanged.
        card->getChecker()->setChanged(false);
    }

    // "Отмена" in the progress window: while the contracts load nothing is asked or written;
    // once the file is chosen the workbook is not saved. Nothing is stored either way.
    void aCancelLeavesNothingStored_data()
    {
        // The point at which Отмена is pressed, stored as an int for the data table.
        QTest::addColumn<int>("when");
        QTest::newRow("while the contracts load") << int(RunAnswerer::WhileLoading);
        QTest::newRow("while the workbook is written") << int(RunAnswerer::WhileWriting);
    }
    void aCancelLeavesNothingStored()
    {
        QFETCH(int, when);
        BaseItemDialog *card = demoCard();
        QVERIFY(card);
        // The path carries the case number, so a file left by one case cannot satisfy another
        // case's check.
        const QString path = files.filePath(QStringLiteral("cancelled-%1.xlsx").arg(when));
        const int attachedBefore = attachmentsOf(1).size();
        const int uploadsBefore = rows(uploads).size();
        const int filesBefore = storedFileCount();
        // The answerer presses Отмена at the chosen point and records that it did.
        RunAnswerer answerer(path, RunAnswerer::Cancel(when));
        QVERIFY(launch(card));
        QVERIFY(answerer.cancelPressed);
        // A save dialog appears only when the cancel comes after the file is chosen.
        QCOMPARE(answerer.dialogs.size(), when == RunAnswerer::WhileLoading ? 0 : 1);
        QVERIFY(!QFile::exists(path));
        QCOMPARE(attachmentsOf(1).size(), attachedBefore);
        QCOMPARE(rows(uploads).size(), uploadsBefore);
        QCOMPARE(storedFileCount(), filesBefore);
        // A cancel produces no message of any kind.
        QCOMPARE(bed.recorder->count(), 0);
        QVERIFY(!WaitDialog::isShown());
    }

    // What the user sees while the form is made (for the record; nothing is checked here).
    void progressWindowOffersACancel()
    {
        // This test only takes a picture, so it is skipped when no picture folder is set.
        if (qEnvironmentVariableIsEmpty("VN_SCREENSHOT_DIR"))
            QSKIP("pictures only when asked for");
        WaitDialog::createDialog(nullptr, QString());
        WaitDialog::setCancellable(true);
        WaitDialog::showDialog(false);
        WaitDialog::setupProgress(QStringLiteral("Загрузка контрактов: 3"));
        // The progress window is found by its object name among the top-level widgets.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("waitDialog"))
                screenshot(w, QStringLiteral("unitedform-progress.png"));
        WaitDialog::hideDialog();
    }
};

// Creates the application object that the widgets, dialogs and ActiveX objects need, then runs the
// test slots.
QTEST_MAIN(UnitedFormExportTest)
#include "tst_unitedformexport.moc"
