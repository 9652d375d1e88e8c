// The client program: a first start in an empty home folder makes the demo database and its
// settings, logs the demo account in and keeps running until it is told to end; a start that
// cannot log in ends with code 1 and never runs the event loop.
#include <QTimer>
#include <QTest>

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLocale>
#include <QMenuBar>
#include <QPushButton>
#include <QMessageBox>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeWidget>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <csignal>
#include <sys/stat.h>

#include "applicationconstants.h"
#include "clientstartup.h"
#include "programsettings.h"
#include "systemutils.h"
#include "dbutils.h"
#include "dbviewermainwindow.h"
#include "messagerecorder.h"
#include "modalwidgetcloser.h"
#include "testsupport.h"
#include "vesperakrtcontroller.h"

namespace {

const QString contentName = QStringLiteral("s_content_meta");

// A client controller that notes which of the start-up calls it got.
class CountingController : public VesperaKrtController
{
public:
    CountingController()
        : VesperaKrtController(ApplicationConstants::version, ApplicationConstants::secondVersion,
                               ApplicationConstants::organizationName, ApplicationConstants::applicationName,
                               contentName)
    {
    }
    bool createGui() override
    {
        ++createGuiCalls;
        return guiWorks && VesperaKrtController::createGui();
    }
    bool destroy() override
    {
        ++destroyCalls;
        return VesperaKrtController::destroy();
    }
    int createGuiCalls = 0;
    int destroyCalls = 0;
    bool guiWorks = true;
};

} // namespace

class ClientTest : public QObject
{
    Q_OBJECT
private slots:
    void firstStartMakesDemoDatabaseAndRunsUntilTerminated();
    void demoAccountLogsInAndMainWindowShows();
    void translatorConsoleWorksAfterTheLogin_data();
    void translatorConsoleWorksAfterTheLogin();
    void failedStartRunsNoEventLoop_data();
    void failedStartRunsNoEventLoop();
    void qtOwnDialogsSpeakRussian();
};

void ClientTest::firstStartMakesDemoDatabaseAndRunsUntilTerminated()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString org = ApplicationConstants::organizationName;
    const QString app = ApplicationConstants::applicationName;
    const QString settingsFile = home.filePath(QStringLiteral(".config/%1/%2.conf").arg(org, app));
    const QString passwordFile = home.filePath(QStringLiteral(".config/%1/%2.password").arg(org, app));
    const QString database = home.filePath(QStringLiteral(".local/share/%1/%2/vespera.sqlite").arg(org, app));

    QProcess client;
    client.setProcessEnvironment(TestSupport::userEnvironment(home.path()));
    client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    client.start(TestSupport::buildPath(VN_CLIENT_PROGRAM), QStringList());
    QVERIFY2(client.waitForStarted(5000), qPrintable(client.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(passwordFile) || client.state() == QProcess::NotRunning, 20000);
    // The login and the windows come after the settings; the program must then wait for the user.
    QTest::qWait(1500);
    QCOMPARE(client.state(), QProcess::Running);

    QVERIFY(QFile::exists(database));
    ProgramSettings settings(settingsFile);
    QVERIFY(!settings.allKeys().isEmpty());
    const QString written = QString::fromUtf8([&] {
        QFile file(settingsFile);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }());
    QVERIFY2(written.contains(QStringLiteral("QSQLITE")), qPrintable(written));
    QVERIFY2(written.contains(database), qPrintable(written));
    QVERIFY2(!written.contains(QStringLiteral("password=demo"), Qt::CaseInsensitive), qPrintable(written));
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(passwordFile).constData(), &info), 0);
    QCOMPARE(int(info.st_mode & 0777), 0600);

    // The demo data is there: the demo account is one of the users.
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("probe"));
        db.setDatabaseName(QString(database).replace(QStringLiteral(".sqlite"), QStringLiteral(".s_content.sqlite")));
        QVERIFY(db.open());
        QSqlQuery query(QStringLiteral("SELECT count(*) FROM \"Пользователи\""), db);
        QVERIFY2(query.next(), qPrintable(query.lastError().text()));
        QVERIFY(query.value(0).toInt() > 1);
        query.clear();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("probe"));

    ::kill(pid_t(client.processId()), SIGTERM);
    QVERIFY(client.waitForFinished(10000));
    TestSupport::removeLeftoverSegments(home.filePath(QStringLiteral("tmp")));
}

void ClientTest::demoAccountLogsInAndMainWindowShows()
{
    // The test's own home folder is emptied before every run: this is a first start too.
    MessageRecorder recorder;
    CountingController controller;
    QVERIFY(controller.init());
    QCOMPARE(dbUtils->currentUser().login, QStringLiteral("demo"));
    QVERIFY(dbUtils->currentUser().id != 0);
    QVERIFY(controller.createGui());
    DBViewerMainWindow *window = controller.getMainWindow();
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QVERIFY2(window->windowTitle().contains(QStringLiteral("demo")), qPrintable(window->windowTitle()));
    QCOMPARE(recorder.count(MessageSink::Error), 0);

    const QString shot = qEnvironmentVariable("VN_CLIENT_SCREENSHOT");
    if (!shot.isEmpty())
        window->grab().save(shot);
    QVERIFY(controller.destroy());
}

void ClientTest::failedStartRunsNoEventLoop_data()
{
    QTest::addColumn<bool>("missingDatabase");
    // The windows first: the second row spoils the settings the first start wrote.
    QTest::newRow("windows cannot be built") << false;
    QTest::newRow("settings name a missing database") << true;
}

void ClientTest::failedStartRunsNoEventLoop()
{
    QFETCH(bool, missingDatabase);
    MessageRecorder recorder;
    QTemporaryDir dir;
    CountingController controller;
    const QString org = ApplicationConstants::organizationName;
    const QString app = ApplicationConstants::applicationName;
    QString databaseName;
    if (missingDatabase) {
        // Settings of an embedded database whose file is gone.
        QVERIFY(dbUtils->loadSettings(org, app));
        databaseName = dir.filePath(QStringLiteral("gone/vespera.sqlite"));
        dbUtils->setDbDatabaseName(databaseName);
        QVERIFY(dbUtils->saveSettings(org, app));
    } else {
        controller.guiWorks = false;
    }

    // A loop that runs fires this timer and ends at once with 0.
    bool loopRan = false;
    QObject guard;
    QTimer::singleShot(0, &guard, [&loopRan]() {
        loopRan = true;
        QCoreApplication::exit(0);
    });
    const int code = runClient(controller);
    QCOMPARE(code, 1);
    QVERIFY(!loopRan);
    QCOMPARE(controller.destroyCalls, 0);
    if (missingDatabase) {
        QCOMPARE(controller.createGuiCalls, 0);
        QVERIFY(!controller.getMainWindow());
        QVERIFY(recorder.count(MessageSink::Error) > 0);
        QVERIFY(!QFile::exists(databaseName));
    } else {
        QCOMPARE(controller.createGuiCalls, 1);
    }
}

// Qt's standard buttons and the details button of a message box, as the client's question and
// error boxes show them, its file dialog and the names of months and days, after the start-up
// set the Russian language; the test runs under the C locale, as the system may.
void ClientTest::qtOwnDialogsSpeakRussian()
{
    const QStringList loaded = SystemUtils::installRussianLanguage();
    QVERIFY2(!loaded.isEmpty(), "Qt's Russian translations are missing (package qttranslations5-l10n)");
    QCOMPARE(QLocale().language(), QLocale::Russian);
    QCOMPARE(QLocale().toString(QDate(2026, 12, 16), QStringLiteral("d MMMM, dddd")),
             QStringLiteral("16 декабря, среда"));
    QMessageBox box(QMessageBox::Question, QStringLiteral("Вопрос"),
                    QStringLiteral("Запись изменена. Сохранить изменения перед закрытием?"),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    box.setDetailedText(QStringLiteral("Карточка: Договорные документы: ГК-14.101.21.0007"));
    box.show();
    QApplication::processEvents();
    // The texts carry their keyboard mnemonics ("&Да").
    const auto caption = [&box](QMessageBox::StandardButton b) { return box.button(b)->text().remove(QLatin1Char('&')); };
    QCOMPARE(caption(QMessageBox::Yes), QStringLiteral("Да"));
    QCOMPARE(caption(QMessageBox::No), QStringLiteral("Нет"));
    QCOMPARE(caption(QMessageBox::Cancel), QStringLiteral("Отмена"));
    QStringList texts;
    for (QAbstractButton *b : box.buttons())
        texts << b->text();
    for (const QString &text : qAsConst(texts))
        QVERIFY2(!text.contains(QStringLiteral("Show")) && !text.contains(QStringLiteral("Details")),
                 qPrintable(texts.join(QStringLiteral(", "))));
    QVERIFY(QDir().mkpath(TestSupport::buildPath(VN_RENDER_DIR)));
    QVERIFY(box.grab().save(TestSupport::buildPath(VN_RENDER_DIR "/question-box-ru.png")));

    // The file dialog of the path fields and exports.
    QFileDialog dialog(nullptr, QStringLiteral("Выберите файл"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.show();
    QApplication::processEvents();
    QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("lookInLabel"))->text(), QStringLiteral("Перейти к:"));
    QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("fileNameLabel"))->text().remove(QLatin1Char('&')),
             QStringLiteral("Имя файла:"));
    const QString save = dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Save)->text();
    QCOMPARE(QString(save).remove(QLatin1Char('&')), QStringLiteral("Сохранить"));
    QVERIFY(dialog.grab().save(TestSupport::buildPath(VN_RENDER_DIR "/file-dialog-ru.png")));
}

// "Процедуры → Консоль метазапросов" as a user of the client finds it: the login made the
// translator the console works with, so a typed meta-query comes back as SQL and "test"
// translates the stored tests (three of the four take part, one is marked to stay out).
void ClientTest::translatorConsoleWorksAfterTheLogin_data()
{
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("password");
    QTest::newRow("demo") << QStringLiteral("demo") << QStringLiteral("demo");
    QTest::newRow("kuznetsova") << QStringLiteral("kuznetsova") << QStringLiteral("Kuznetsova-2024");
}

void ClientTest::translatorConsoleWorksAfterTheLogin()
{
    QFETCH(QString, login);
    QFETCH(QString, password);
    const QString org = ApplicationConstants::organizationName;
    const QString app = ApplicationConstants::applicationName;
    // The account the client logs in with comes from its settings and password file.
    const auto keepAccount = [&org, &app](const QString &user, const QString &secret) {
        return dbUtils->loadSettings(org, app) && (dbUtils->setDbUserName(user), dbUtils->saveSettings(org, app))
               && DBUtils::saveDbPassword(org, app, secret);
    };
    QVERIFY(keepAccount(login, password));
    MessageRecorder recorder;
    CountingController controller;
    const bool started = controller.init();
    QVERIFY(keepAccount(QStringLiteral("demo"), QStringLiteral("demo")));
    QVERIFY(started);
    QCOMPARE(dbUtils->currentUser().login, login);
    QVERIFY(controller.createGui());
    QAction *consoleAction = nullptr;
    for (QAction *menu : controller.getMainWindow()->menuBar()->actions())
        if (menu->menu())
            for (QAction *action : menu->menu()->actions())
                if (action->text() == QStringLiteral("Консоль метазапросов"))
                    consoleAction = action;
    QVERIFY(consoleAction);
    consoleAction->trigger();
    QWidget *console = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("MainForm") && w->isVisible())
            console = w;
    QVERIFY(console);

    console->findChild<QTextEdit *>(QStringLiteral("editMetaQuery"))
        ->setPlainText(QStringLiteral("SELECT О.Наименование FROM Справочники.Организации AS О"));
    console->findChild<QToolButton *>(QStringLiteral("toolButton"))->click();
    const QString output = console->findChild<QTextEdit *>(QStringLiteral("editSQLQuery"))->toPlainText();
    QVERIFY2(output.startsWith(QStringLiteral("SELECT")) && !output.contains(QStringLiteral("err:")),
             qPrintable(output));

    ModalWidgetCloser closer;
    closer.addAnswer(QStringLiteral("OK"));
    console->findChild<QToolButton *>(QStringLiteral("btnTest"))->click();
    QCOMPARE(closer.count(), 1);
    QCOMPARE(closer.closed().first().text, QStringLiteral("all query = 3 (ok = 3, err = 0)"));
    QCOMPARE(console->findChild<QTreeWidget *>(QStringLiteral("treeQueries"))->topLevelItemCount(), 3);
    QCOMPARE(recorder.count(MessageSink::Error), 0);
    delete console;
    QVERIFY(controller.destroy());
}

QTEST_MAIN(ClientTest)
#include "tst_client.moc"
