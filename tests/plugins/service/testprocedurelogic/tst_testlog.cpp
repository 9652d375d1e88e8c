// The test-log window run through the framework on the demo database: storing the recorded
// script switches the recording off, adds a journal record and removes the script file; closing
// the window touches nothing; a script that could not be stored stays on disk; what a user does
// while the recording is on is what the stored test holds.
#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "accesstestsupport.h"
#include "guihelper.h"
#include "systemutils.h"
#include "testrecorder.h"
#include "testsupport.h"

using namespace AccessTest;

namespace {

// Name of the journal table; PluginTestBed::ids and PluginTestBed::field read it to count the
// records and to check what each stored record holds.
const QString journal = QStringLiteral("ЖурналТестовСистемный");
// Option whose value the tests read and set; setting it to true is shown below to start the test
// recorder, and storing a test sets it back to false.
const QString option = QStringLiteral("ВестиЗаписьТеста");
// Script that init writes to disk; a stored record must hold it unchanged, and after a failed
// store the file on disk must still hold it unchanged.
const QString script = QStringLiteral("click saveButton\nввод «Наименование» = 'тест'\n");

// One fixed file in the framework's temp directory, shared by all tests: init writes it and
// cleanup removes it.
QString scriptPath()
{
    return systemUtils->getTmpDir() + QStringLiteral("/testFile.txt");
}

// Truncate makes the file hold exactly the script, whatever an earlier test left in it.
void writeScript()
{
    QFile file(scriptPath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(script.toUtf8());
}

// Takes the list of top-level widgets before the procedure runs, so the result is a new window.
// This matters because closing a viewer only hides it. Returns nullptr when no new visible widget
// named TestViewer appears.
QMainWindow *openViewer()
{
    const QWidgetList before = QApplication::topLevelWidgets();
    runProcedure(QStringLiteral("TestLog"), MetabaseConstants::operationGET, {});
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("TestViewer") && w->isVisible() && !before.contains(w))
            return qobject_cast<QMainWindow *>(w);
    return nullptr;
}

// Matches the exact button text on the first QDialogButtonBox in the viewer. Gives nullptr when no
// button has that text or the matching button is not a QPushButton.
QPushButton *buttonOf(QMainWindow *viewer, const QString &text)
{
    for (QAbstractButton *b : viewer->findChild<QDialogButtonBox *>()->buttons())
        if (b->text() == text)
            return qobject_cast<QPushButton *>(b);
    return nullptr;
}

// Types the text as a keyboard does, one key with its character at a time (Cyrillic too).
void typeText(QWidget *widget, const QString &text)
{
    // The text travels in the key event, not through setText, so the widget gets it as typed
    // input. The recorded lines expected below hold that input.
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// processEvents handles the queued events first, such as a window closing. DeferredDelete events
// are then sent explicitly, so objects queued with deleteLater are gone and a QPointer to them
// reads null.
void flushDeletes()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

class TestLogTest : public QObject
{
    Q_OBJECT
private:
    // Set up once in initTestCase and torn down in cleanupTestCase; its demo member switches the
    // connected user.
    PluginTestBed bed;

private slots:
    void initTestCase()
    {
        if (TestSupport::isPostgresRun())
            VN_REQUIRE_POSTGRES();
        QVERIFY2(bed.setUp(QStringLiteral("testlog")), qPrintable(bed.errorString()));
        QVERIFY(bed.demo.connectUser(QStringLiteral("demo")));
    }
    void cleanupTestCase() { bed.tearDown(); }
    // Every test starts with the option on and the script file on disk.
    void init()
    {
        objectHelper->setOptionValue(option, true);
        writeScript();
    }
    void cleanup()
    {
        // Hidden viewers left by the closing tests are deleted here too, so every test starts with
        // no TestViewer window.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("TestViewer"))
                delete w;
        QFile::remove(scriptPath());
    }

    // Two windows one after the other: two records of the same name, each with its own script.
    void theRecordedTestIsStored()
    {
        // Counts are compared against this snapshot, so records left by earlier tests do not
        // matter.
        const QList<quint64> before = PluginTestBed::ids(journal);
        QPointer<QMainWindow> viewer = openViewer();
        QVERIFY(viewer);
        QCOMPARE(viewer->windowTitle(), QStringLiteral("Лог теста"));
        QVERIFY(viewer->grab().save(QDir::temp().filePath(QStringLiteral("testlog.png"))));
        QPushButton *save = buttonOf(viewer, QStringLiteral("Сохранить тест"));
        // Storing must be the default button, so pressing Enter in the window stores the test.
        QVERIFY(save && save->isDefault());
        save->click();
        flushDeletes();
        // The QPointer reads null only if storing deleted the window; flushDeletes is needed
        // first.
        QVERIFY(!viewer);
        QCOMPARE(objectHelper->getOptionValue(option).toBool(), false);
        QVERIFY(!QFile::exists(scriptPath()));
        QList<quint64> after = PluginTestBed::ids(journal);
        QCOMPARE(after.size(), before.size() + 1);
        // The last id is taken as the new record, which relies on ids listing records in ascending
        // order.
        const quint64 first = after.last();
        QCOMPARE(PluginTestBed::field(journal, first, QStringLiteral("ПорядковыйНомерТекста")).toString(), QStringLiteral("0"));
        QCOMPARE(PluginTestBed::field(journal, first, QStringLiteral("НаименованиеТеста")).toString(),
                 QStringLiteral("НаименованиеТеста0"));
        QCOMPARE(PluginTestBed::field(journal, first, QStringLiteral("СкриптТестирования")).toString(), script);

        // A second window without a recorded script still stores its record.
        viewer = openViewer();
        QVERIFY(viewer);
        buttonOf(viewer, QStringLiteral("Сохранить тест"))->click();
        flushDeletes();
        after = PluginTestBed::ids(journal);
        QCOMPARE(after.size(), before.size() + 2);
        QCOMPARE(PluginTestBed::field(journal, after.last(), QStringLiteral("НаименованиеТеста")).toString(),
                 QStringLiteral("НаименованиеТеста0"));
        // Its name is the same as the first record's, and its script is empty.
        QCOMPARE(PluginTestBed::field(journal, after.last(), QStringLiteral("СкриптТестирования")).toString(), QString());
    }

    void closingStoresNothing_data()
    {
        // false clicks the Отмена button; true sends Esc to the window.
        QTest::addColumn<bool>("escape");
        QTest::newRow("Отмена") << false;
        QTest::newRow("Esc") << true;
    }
    void closingStoresNothing()
    {
        QFETCH(bool, escape);
        const QList<quint64> before = PluginTestBed::ids(journal);
        QPointer<QMainWindow> viewer = openViewer();
        QVERIFY(viewer);
        if (escape)
            QTest::keyClick(viewer, Qt::Key_Escape);
        else
            buttonOf(viewer, QStringLiteral("Отмена"))->click();
        flushDeletes();
        // Closing only hides the window; the QPointer is still live, and cleanup deletes it.
        QVERIFY(viewer);
        QVERIFY(!viewer->isVisible());
        QCOMPARE(objectHelper->getOptionValue(option).toBool(), true);
        QVERIFY(QFile::exists(scriptPath()));
        QCOMPARE(PluginTestBed::ids(journal), before);
    }

    void whatTheUserDoesIsTheStoredTest_data()
    {
        // Login to connect and the id expected in СозданПользователь for that user's record.
        QTest::addColumn<QString>("login");
        QTest::addColumn<quint64>("userId");
        QTest::newRow("demo") << QStringLiteral("demo") << quint64(1);
        QTest::newRow("kuznetsova") << QStringLiteral("kuznetsova") << quint64(5);
    }
    // The options switch the recording on; the user types into fields (a password among them),
    // chooses a list row, presses a button and Ctrl+S, opens the test log, types a note there and
    // stores the test: the record holds those actions in their order, the password as hidden,
    // and the framework's creation date and author.
    void whatTheUserDoesIsTheStoredTest()
    {
        QFETCH(QString, login);
        QFETCH(quint64, userId);
        // Reconnects as the row's user; the last line of the test reconnects demo for the tests
        // after it.
        QVERIFY(bed.demo.connectUser(login));
        // Option off and file removed first, so the recorder is known to be idle before the option
        // is switched on.
        objectHelper->setOptionValue(option, false);
        QFile::remove(scriptPath());
        QVERIFY(guiHelper && guiHelper->getTestRecorder());
        QVERIFY(!guiHelper->getTestRecorder()->isRecording());
        objectHelper->setOptionValue(option, true);
        QVERIFY(guiHelper->getTestRecorder()->isRecording());

        // The form lives on the stack and owns its child widgets, which are freed when the test
        // returns.
        QWidget form;
        form.setWindowTitle(QStringLiteral("Проба"));
        auto *layout = new QVBoxLayout(&form);
        auto *name = new QLineEdit(&form);
        name->setObjectName(QStringLiteral("Наименование"));
        auto *password = new QLineEdit(&form);
        password->setObjectName(QStringLiteral("Пароль"));
        password->setEchoMode(QLineEdit::Password);
        auto *list = new QListWidget(&form);
        list->setObjectName(QStringLiteral("objects"));
        list->addItems({QStringLiteral("Договорные документы"), QStringLiteral("Результаты НИОКР")});
        // The & marks a mnemonic; the recorded line names the button «Записать», without the
        // ampersand.
        auto *button = new QPushButton(QStringLiteral("&Записать"), &form);
        for (QWidget *w : {static_cast<QWidget *>(name), static_cast<QWidget *>(password),
                           static_cast<QWidget *>(list), static_cast<QWidget *>(button)})
            layout->addWidget(w);
        form.show();
        // Waits until the form is exposed, so the mouse clicks reach real on-screen positions.
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        typeText(name, QStringLiteral("Договор 7"));
        typeText(password, QStringLiteral("Тайна-2024"));
        // Clicks the centre of row 1 in viewport coordinates, which selects «Результаты НИОКР».
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                          list->visualItemRect(list->item(1)).center());
        QTest::mouseClick(button, Qt::LeftButton);
        QTest::keyClick(name, Qt::Key_S, Qt::ControlModifier);

        const QList<quint64> before = PluginTestBed::ids(journal);
        QPointer<QMainWindow> viewer = openViewer();
        QVERIFY(viewer);
        // The viewer's note field; the expected line names it by the path centralWidget/QTextEdit.
        typeText(viewer->findChild<QTextEdit *>(), QStringLiteral("карточка записана"));
        // Clicked with the mouse rather than click(), and the recorded press of «Сохранить тест»
        // is the last expected line.
        QTest::mouseClick(buttonOf(viewer, QStringLiteral("Сохранить тест")), Qt::LeftButton);
        flushDeletes();
        QVERIFY(!viewer);
        QVERIFY(!guiHelper->getTestRecorder()->isRecording());
        QVERIFY(!QFile::exists(scriptPath()));

        const QList<quint64> after = PluginTestBed::ids(journal);
        QCOMPARE(after.size(), before.size() + 1);
        const QString stored = PluginTestBed::field(journal, after.last(), QStringLiteral("СкриптТестирования")).toString();
        // SkipEmptyParts drops the empty piece after the final newline.
        QStringList lines = stored.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Each line starts with the time "hh:mm:ss ".
        for (QString &line : lines) {
            // For "12:03:45 окно …", left(8) gives "12:03:45" to validate, and mid(9) removes that
            // time and the blank after it.
            QVERIFY2(QTime::fromString(line.left(8), QStringLiteral("hh:mm:ss")).isValid(), qPrintable(line));
            line = line.mid(9);
        }
        const QStringList expected{
            QStringLiteral("запись начата %1, пользователь %2")
                .arg(QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")), login),
            QStringLiteral("окно «Проба»: ввод в «Наименование»: «Договор 7»"),
            QStringLiteral("окно «Проба»: ввод в «Пароль»: «(скрыто)»"),
            QStringLiteral("окно «Проба»: выбор в «objects»: «Результаты НИОКР»"),
            QStringLiteral("окно «Проба»: нажатие «Записать»"),
            QStringLiteral("окно «Проба»: клавиши «Ctrl+S»"),
            QStringLiteral("окно «Лог теста»: ввод в «centralWidget/QTextEdit»: «карточка записана»"),
            QStringLiteral("окно «Лог теста»: нажатие «Сохранить тест»")};
        QVERIFY2(lines == expected, qPrintable(lines.join(QLatin1Char('\n'))));
        // The typed password must not appear anywhere in the stored script, not just on its own
        // line.
        QVERIFY(!stored.contains(QStringLiteral("Тайна")));
        QCOMPARE(PluginTestBed::field(journal, after.last(), QStringLiteral("НаименованиеТеста")).toString(),
                 QStringLiteral("НаименованиеТеста0"));
        QCOMPARE(PluginTestBed::field(journal, after.last(), QStringLiteral("СозданПользователь")).toULongLong(), userId);
        QCOMPARE(PluginTestBed::field(journal, after.last(), QStringLiteral("ДатаСозданияДокумента")).toDateTime().date(),
                 QDate::currentDate());
        QVERIFY(bed.demo.connectUser(QStringLiteral("demo")));
    }

    // A journal that refuses the record keeps the script on disk for another try.
    void aScriptThatWasNotStoredStays()
    {
        QSqlQuery query(dbUtils->getDb());
        // Renaming the journal table makes storing the record fail. It is renamed back before any
        // later check, so a failing check does not leave the table renamed for the other tests.
        QVERIFY(dbUtils->execQuery(QStringLiteral("ALTER TABLE s_content.\"%1\" RENAME TO \"%1_away\"").arg(journal), query));
        QPointer<QMainWindow> viewer = openViewer();
        QVERIFY(viewer);
        buttonOf(viewer, QStringLiteral("Сохранить тест"))->click();
        flushDeletes();
        QVERIFY(dbUtils->execQuery(QStringLiteral("ALTER TABLE s_content.\"%1_away\" RENAME TO \"%1\"").arg(journal), query));
        QVERIFY(!viewer);
        // Storing switches the recording off even when the record could not be written.
        QCOMPARE(objectHelper->getOptionValue(option).toBool(), false);
        QVERIFY(QFile::exists(scriptPath()));
        QFile file(scriptPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()), script);
    }
};

QTEST_MAIN(TestLogTest)
#include "tst_testlog.moc"
