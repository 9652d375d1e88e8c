// The query master as a person starts it: the program logs in the way the client does and shows
// its window; a first start in an empty home folder makes the client's demo database; a refused project or login ends the start early; on the demo database a saved
// query is listed, run, opened, edited, saved and deleted; and the controller carries out the
// window's actions by their exact names.
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPointer>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <csignal>
#include <sys/types.h>

#include "applicationconstants.h"
#include "clientstartup.h"
#include "demodatabase.h"
#include "messagerecorder.h"
#include "objecthelper.h"
#include "querymasterbasecontroller.h"
#include "testsupport.h"

namespace {

// Full names of the demo database's two saved queries; tiles show the same texts, so one constant
// serves both the widget lookups and the name_full counts in s_meta.t_query.
const QString organisationsQuery = QStringLiteral("Организации");
const QString contractsQuery = QStringLiteral("Договоры по заказчикам");

// Controller of the real start-up with two test hooks: it can refuse the project choice on demand,
// and it counts destroy calls, which shows whether a start reached the point where the program is
// torn down.
class TestController : public QueryMasterBaseController
{
public:
    TestController()
        : QueryMasterBaseController(ApplicationConstants::version, ApplicationConstants::secondVersion,
                                    ApplicationConstants::organizationName, ApplicationConstants::applicationName,
                                    QStringLiteral("s_content_meta"))
    {
    }
    // With projectChosen false the && stops before the base selection runs, so the start-up sees a
    // refused project and the base class does no work for it.
    bool selectProject() override { return projectChosen && QueryMasterBaseController::selectProject(); }
    bool destroy() override
    {
        // Counted before delegating, so every call is counted whatever the base returns;
        // startEndsEarly expects 0 calls and a full run through the window expects exactly 1.
        ++destroyCalls;
        return QueryMasterBaseController::destroy();
    }
    // True by default, so every test except the refused-project row goes through the base
    // selection unchanged.
    bool projectChosen = true;
    int destroyCalls = 0;
};

// The login of the demo account on this run's database.
QString demoLogin()
{
    // A PostgreSQL run logs in as the server's demo user; other runs use the account the demo
    // database defines.
    return TestSupport::isPostgresRun() ? TestSupport::postgresServer().demoUser : DemoDatabase::demoLogin;
}

// Taken from the same source as demoLogin, so the login and its password always match for the run.
QString demoPassword()
{
    return TestSupport::isPostgresRun() ? TestSupport::postgresServer().demoPassword : DemoDatabase::demoPassword;
}

// The user's settings name the demo database made for the test and the demo account with that
// password, as a first start of the client leaves them; the connection is closed.
bool keepSettings(const QString &password)
{
    // Writes the settings as a first start of the client would leave them, so runClient finds
    // database authorisation, the demo login and this password; passing a wrong password here is
    // how the refused-login row is made.
    dbUtils->setModeAuthorization(QStringLiteral("db"));
    dbUtils->setDbUserName(demoLogin());
    dbUtils->setDbPassword(password);
    // Because of the &&, the password is saved only once the settings were; if either save fails,
    // the test stops at its QVERIFY.
    const bool kept = dbUtils->saveSettings(ApplicationConstants::organizationName, ApplicationConstants::applicationName)
                      && DBUtils::saveDbPassword(ApplicationConstants::organizationName,
                                                 ApplicationConstants::applicationName, password);
    // Closed whatever happened, so runClient must open the connection itself from what was just
    // saved instead of finding one already open.
    dbUtils->closeDB();
    return kept;
}

// Only frames flagged with the centralItem property count as tiles, and only those that would show
// when the page shows.
QList<QFrame *> tiles(QWidget *page)
{
    QList<QFrame *> found;
    for (QFrame *frame : page->findChildren<QFrame *>())
        if (frame->property("centralItem").toBool() && frame->isVisibleTo(page))
            found << frame;
    return found;
}

// The name is the text of the first label flagged textLabel; a frame without one gives an empty
// string, which never equals a query name.
QString tileText(QFrame *tile)
{
    for (QLabel *label : tile->findChildren<QLabel *>())
        if (label->property("textLabel").toBool())
            return label->text();
    return QString();
}

QStringList tileTexts(QWidget *page)
{
    QStringList texts;
    for (QFrame *tile : tiles(page))
        texts << tileText(tile);
    return texts;
}

// nullptr when no visible tile carries that text, for instance right after the query was deleted
// or renamed.
QFrame *tileNamed(QWidget *page, const QString &text)
{
    for (QFrame *tile : tiles(page))
        if (tileText(tile) == text)
            return tile;
    return nullptr;
}

// The hover buttons are told apart by their text alone: "Редактировать" opens the edit dialog and
// "X" asks to delete.
QToolButton *buttonOn(QFrame *tile, const QString &text)
{
    for (QToolButton *button : tile->findChildren<QToolButton *>())
        if (button->text() == text)
            return button;
    return nullptr;
}

// Sends a bare event at once; an Enter sent to a tile makes the list put its hover buttons on that
// tile with no real mouse over it.
void sendPlain(QObject *object, QEvent::Type type)
{
    QEvent event(type);
    QApplication::sendEvent(object, &event);
}

void press(QWidget *widget)
{
    // A press at (5, 5) inside the widget with no release; in these tests the tiles and their
    // buttons act on the press alone.
    QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
}

// The largest top-level row count over every tree on the page, so the result list is found
// whatever its name; a page without trees gives 0.
int rowsShown(QWidget *page)
{
    int rows = 0;
    for (QTreeWidget *tree : page->findChildren<QTreeWidget *>())
        rows = qMax(rows, tree->topLevelItemCount());
    return rows;
}

// Matches name_full exactly. A failed statement logs its error and gives -1, which no expected
// count of 0 or 1 equals, so the comparison fails instead of passing by chance.
int savedQueryCount(const QString &name)
{
    QSqlQuery query(dbUtils->getDb());
    query.prepare(QStringLiteral("SELECT COUNT(*) FROM s_meta.t_query WHERE name_full = ?"));
    query.addBindValue(name);
    if (!query.exec() || !query.next()) {
        qWarning() << "saved queries not counted:" << query.lastError().text();
        return -1;
    }
    return query.value(0).toInt();
}

// The first visible top-level widget with that object name, or nullptr; a closed dialog is not
// found even while it still exists.
QWidget *shownDialog(const QString &objectName)
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->objectName() == objectName)
            return widget;
    return nullptr;
}

} // namespace

class TestQueryMasterProgram : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void programStartsWithTheClientsLogin_data();
    void programStartsWithTheClientsLogin();
    void firstStartInAnEmptyHomeMakesTheDemoDatabase();
    void startEndsEarly_data();
    void startEndsEarly();
    void savedQueryGoesThroughItsWholeLife();
    void userBeforeTheWindowIsOnlyKeptAndDestroyClosesTheDatabase();
    void actionsAreCarriedOutByTheirExactNames_data();
    void actionsAreCarriedOutByTheirExactNames();

private:
    // Runs inside runClient's event loop. Its QVERIFY and QCOMPARE return from this helper only,
    // so the caller checks QTest::currentTestFailed before going on.
    void workThroughTheWindow(TestController &controller, MessageRecorder &recorder);
};

void TestQueryMasterProgram::initTestCase()
{
    if (TestSupport::isPostgresRun())
        VN_REQUIRE_POSTGRES();
}

void TestQueryMasterProgram::programStartsWithTheClientsLogin_data()
{
    QTest::addColumn<bool>("rightPassword");
    QTest::newRow("the demo account") << true;
    QTest::newRow("a wrong password") << false;
}

// The demo database is set up while a TestController exists, then closed before that controller
// goes at the end of the block; only its name is carried out, for the child's --db-name.
void TestQueryMasterProgram::programStartsWithTheClientsLogin()
{
    QFETCH(bool, rightPassword);
    QString databaseName;
    DemoDatabase database;
    {
        TestController maker;
        QVERIFY2(database.setUp(QStringLiteral("querymasterprogram")), qPrintable(database.errorString()));
        databaseName = dbUtils->getDbDatabaseName();
        dbUtils->closeDB();
    }
    QTemporaryDir home;
    const QString passwordFile = home.filePath(QStringLiteral("demo.pass"));
    QFile file(passwordFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The file can be read and written by its owner only; the row decides whether it holds the
    // demo password or a wrong one.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    file.write((rightPassword ? demoPassword() : QStringLiteral("wrong-password")).toUtf8());
    file.close();
    // The loginanswerer plugin loaded into the child writes here what the program shows; the
    // checks read its lines that begin with window:, message: and language:.
    const QString log = home.filePath(QStringLiteral("answers.log"));

    // A home of its own under the temporary folder. VN_DB_PASSWORD is removed so the password can
    // come only from the file, and the two Qt variables load loginanswerer from the build tree as
    // a generic plugin.
    QProcessEnvironment env = TestSupport::userEnvironment(home.filePath(QStringLiteral("user")));
    env.remove(QStringLiteral("VN_DB_PASSWORD"));
    env.insert(QStringLiteral("QT_PLUGIN_PATH"), TestSupport::buildPath(VN_ANSWERER_PLUGIN_PATH));
    env.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("loginanswerer"));
    env.insert(QStringLiteral("VN_ANSWER_LOG"), log);
    QStringList arguments = {QStringLiteral("--db-driver=%1").arg(TestSupport::databaseDriver()),
                             QStringLiteral("--db-name=%1").arg(databaseName),
                             QStringLiteral("--db-user=%1").arg(demoLogin()),
                             QStringLiteral("--db-password-file=%1").arg(passwordFile)};
    // PostgreSQL also needs the server's host and port, besides the name, user and password file.
    if (TestSupport::isPostgresRun())
        arguments << QStringLiteral("--db-host=%1").arg(TestSupport::postgresServer().host)
                  << QStringLiteral("--db-port=%1").arg(TestSupport::postgresServer().port);
    QProcess program;
    program.setProcessEnvironment(env);
    // The child's error output is passed on to the test's own, so its warnings show in the test
    // log.
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(TestSupport::buildPath(VN_QUERYMASTER_PROGRAM), arguments);
    QVERIFY2(program.waitForStarted(5000), qPrintable(program.errorString()));
    // Reads the whole log afresh on each call and gives an empty text while the file does not
    // exist yet, so the QTRY checks below can poll it.
    auto logText = [&log]() {
        QFile f(log);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    if (rightPassword) {
        // Waits up to 20 seconds for the window titled with the demo user's name; after that the
        // program must still be running and must not have shown any message.
        QTRY_VERIFY2_WITH_TIMEOUT(
            logText().contains(QStringLiteral("window: Конструктор метазапросов, пользователь - demo")),
            qPrintable(logText()), 20000);
        QCOMPARE(program.state(), QProcess::Running);
        QVERIFY(!logText().contains(QStringLiteral("message:")));
        // Russian dates and Qt's own dialogs, although the test runs it under the C locale.
        QVERIFY2(logText().contains(QStringLiteral("language: ru_RU, Отмена")), qPrintable(logText()));
        ::kill(pid_t(program.processId()), SIGTERM);
        // The window stays open until it is closed, so the program was sent SIGTERM just above and
        // has 10 seconds to finish.
        QVERIFY(program.waitForFinished(10000));
    } else {
        // A wrong password makes the program end by itself with exit code 1. It must have shown
        // the connection error first and never opened a window.
        QVERIFY(program.waitForFinished(20000));
        QCOMPARE(program.exitCode(), 1);
        QVERIFY2(logText().contains(QStringLiteral("message: Ошибка соединения с базой данных")), qPrintable(logText()));
        QVERIFY(!logText().contains(QStringLiteral("window:")));
    }
    database.tearDown();
}

// The program is started with no arguments in an empty home. What it makes is looked for at the
// paths below, built from the organisation and application names under the home's .local/share and
// .config.
void TestQueryMasterProgram::firstStartInAnEmptyHomeMakesTheDemoDatabase()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString user = home.filePath(QStringLiteral("user"));
    const QString org = ApplicationConstants::organizationName;
    const QString app = ApplicationConstants::applicationName;
    const QString database = user + QStringLiteral("/.local/share/%1/%2/vespera.sqlite").arg(org, app);
    const QString passwordFile = user + QStringLiteral("/.config/%1/%2.password").arg(org, app);
    const QString log = home.filePath(QStringLiteral("answers.log"));

    QProcessEnvironment env = TestSupport::userEnvironment(user);
    env.remove(QStringLiteral("VN_DB_PASSWORD"));
    env.insert(QStringLiteral("QT_PLUGIN_PATH"), TestSupport::buildPath(VN_ANSWERER_PLUGIN_PATH));
    env.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("loginanswerer"));
    env.insert(QStringLiteral("VN_ANSWER_LOG"), log);
    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(TestSupport::buildPath(VN_QUERYMASTER_PROGRAM), QStringList());
    QVERIFY2(program.waitForStarted(5000), qPrintable(program.errorString()));
    auto logText = [&log]() {
        QFile f(log);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    // Waits for either the window or the end of the program, whichever comes first; a program that
    // quits early then fails the next comparison at once instead of after 30 seconds.
    QTRY_VERIFY2_WITH_TIMEOUT(
        logText().contains(QStringLiteral("window: Конструктор метазапросов, пользователь - demo"))
            || program.state() == QProcess::NotRunning,
        qPrintable(logText()), 30000);
    QCOMPARE(program.state(), QProcess::Running);
    QVERIFY2(!logText().contains(QStringLiteral("message:")), qPrintable(logText()));
    // The demo database and the settings that name it are left for the next start, the
    // client's included.
    QVERIFY(QFile::exists(database));
    QVERIFY(QFile::exists(passwordFile));
    ::kill(pid_t(program.processId()), SIGTERM);
    QVERIFY(program.waitForFinished(10000));
    TestSupport::removeLeftoverSegments(user + QStringLiteral("/tmp"));
}

void TestQueryMasterProgram::startEndsEarly_data()
{
    QTest::addColumn<bool>("projectChosen");
    QTest::addColumn<bool>("rightPassword");
    QTest::newRow("project refused") << false << true;
    QTest::newRow("login refused") << true << false;
}

void TestQueryMasterProgram::startEndsEarly()
{
    QFETCH(bool, projectChosen);
    QFETCH(bool, rightPassword);
    MessageRecorder recorder;
    TestController controller;
    controller.projectChosen = projectChosen;
    DemoDatabase database;
    QVERIFY2(database.setUp(QStringLiteral("querymasterprogram")), qPrintable(database.errorString()));
    QVERIFY(keepSettings(rightPassword ? demoPassword() : QStringLiteral("wrong-password")));

    // The zero-delay timer fires only once an event loop runs. A refused start must return from
    // runClient before entering one, so loopRan stays false. The timer's context, guard, is
    // destroyed at the end of this function, which cancels the timer if no loop ever ran.
    bool loopRan = false;
    QObject guard;
    QTimer::singleShot(0, &guard, [&loopRan]() {
        loopRan = true;
        QCoreApplication::exit(0);
    });
    // Both refusals end the start with code 1.
    QCOMPARE(runClient(controller), 1);
    QVERIFY(!loopRan);
    // No destroy call, since the start ended before anything destroy would tear down; the
    // connection is closed all the same.
    QCOMPARE(controller.destroyCalls, 0);
    QVERIFY(!dbUtils->isOpen());
    // Nothing after the login ran: the query master's objects are not loaded.
    QVERIFY(!objectHelper->findObjectUnit(QStringLiteral("root")).isValid());
    QVERIFY(!controller.getQueryMainWindow());
    // A refused login shows exactly one error, the connection error; a refused project shows
    // nothing at all.
    if (projectChosen) {
        QCOMPARE(recorder.count(MessageSink::Error), 1);
        QCOMPARE(recorder.last().message, QStringLiteral("Ошибка соединения с базой данных"));
    } else {
        QCOMPARE(recorder.count(), 0);
    }
    database.tearDown();
}

void TestQueryMasterProgram::savedQueryGoesThroughItsWholeLife()
{
    MessageRecorder recorder;
    TestController controller;
    DemoDatabase database;
    QVERIFY2(database.setUp(QStringLiteral("querymasterprogram")), qPrintable(database.errorString()));
    QVERIFY(keepSettings(demoPassword()));

    // The start-up the program runs; the work is done from inside its event loop, and closing
    // the window ends it.
    QTimer::singleShot(0, &controller, [&]() {
        workThroughTheWindow(controller, recorder);
        if (QWidget *window = controller.getQueryMainWindow())
            window->close();
        else
            QCoreApplication::exit(3);
    });
    // runClient returns once the window is closed; code 0 then means the program ended normally.
    const int code = runClient(controller);
    // If workThroughTheWindow stopped at a failure, the checks below would only add failures that
    // follow from it.
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(code, 0);
    QCOMPARE(controller.destroyCalls, 1);
    QVERIFY(!controller.getQueryMainWindow());
    QVERIFY(!dbUtils->isOpen());
    QCOMPARE(recorder.count(MessageSink::Error), 0);
    // The last message is the question about the dialog left open with a changed name; the answer
    // queued for it in workThroughTheWindow is yes.
    QCOMPARE(recorder.last().message, QStringLiteral("Данные были изменены. Сохранить изменения?"));
    QString error;
    // destroy closed the connection, so it is opened again for the count. A count of 1 under the
    // changed name shows that the yes answer saved that dialog.
    QVERIFY2(dbUtils->openDB(demoLogin(), demoPassword(), error), qPrintable(error));
    QCOMPARE(savedQueryCount(contractsQuery + QStringLiteral(" (не сохранено)")), 1);
    database.tearDown();
}

void TestQueryMasterProgram::workThroughTheWindow(TestController &controller, MessageRecorder &recorder)
{
    // Before the list is used, the window must exist and show with the demo user's title and a
    // single list tab.
    auto *window = qobject_cast<QMainWindow *>(controller.getQueryMainWindow());
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QCOMPARE(window->windowTitle(), QStringLiteral("Конструктор метазапросов, пользователь - demo"));
    auto *pages = window->findChild<QTabWidget *>(QStringLiteral("pagesWidget"));
    QVERIFY(pages);
    QCOMPARE(pages->count(), 1);
    QCOMPARE(pages->tabText(0), QStringLiteral("Запросы"));
    QWidget *list = pages->widget(0);

    // Listed.
    QVERIFY2(tileTexts(list).contains(organisationsQuery), qPrintable(tileTexts(list).join(", ")));
    // A picture of the window with its list, written under the build's render folder and named in
    // the test log.
    const QString shot = TestSupport::buildPath(VN_RENDER_DIR) + QStringLiteral("/querymaster-program.png");
    QDir().mkpath(TestSupport::buildPath(VN_RENDER_DIR));
    QVERIFY(window->grab().save(shot));
    qInfo("picture: %s", qPrintable(shot));

    // Run: its tab shows the rows.
    press(tileNamed(list, organisationsQuery));
    QCOMPARE(pages->count(), 2);
    QCOMPARE(pages->tabText(1), organisationsQuery);
    QVERIFY(rowsShown(pages->widget(1)) > 0);

    // Opened, edited, saved.
    sendPlain(tileNamed(list, organisationsQuery), QEvent::Enter);
    press(buttonOn(tileNamed(list, organisationsQuery), QStringLiteral("Редактировать")));
    QWidget *dialog = shownDialog(QStringLiteral("QueryDialog"));
    QVERIFY(dialog);
    auto *fields = dialog->findChild<QTreeWidget *>(QStringLiteral("selectedFieldsTreeWidget"));
    // The demo query has two fields. The second is taken away and " кратко" appended to the name,
    // giving "Организации кратко".
    QCOMPARE(fields->topLevelItemCount(), 2);
    fields->setCurrentItem(fields->topLevelItem(1));
    dialog->findChild<QAbstractButton *>(QStringLiteral("removeFieldToolButton"))->click();
    auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("queryNameLineEdit"));
    name->end(false);
    name->insert(QStringLiteral(" кратко"));
    const QString newName = organisationsQuery + QStringLiteral(" кратко");
    // Saving writes one record under the new name, and the list shows its tile at once.
    dialog->findChild<QAbstractButton *>(QStringLiteral("saveButton"))->click();
    QCOMPARE(savedQueryCount(newName), 1);
    QVERIFY(tileTexts(list).contains(newName));
    dialog->close();

    // Run again from the saved text.
    press(tileNamed(list, newName));
    QCOMPARE(pages->count(), 3);
    QVERIFY(rowsShown(pages->widget(2)) > 0);
    pages->setCurrentIndex(0);

    // Deleted, once the question is answered yes.
    sendPlain(tileNamed(list, newName), QEvent::Enter);
    // One yes is queued before the press, so the delete question gets answered and both the record
    // and its tile go.
    recorder.addAnswer(1);
    press(buttonOn(tileNamed(list, newName), QStringLiteral("X")));
    QCOMPARE(savedQueryCount(newName), 0);
    QVERIFY(!tileTexts(list).contains(newName));

    // A dialog left open with a changed name is asked about when the program ends.
    QFrame *contracts = tileNamed(list, contractsQuery);
    QVERIFY2(contracts, qPrintable(tileTexts(list).join(QStringLiteral(", "))));
    sendPlain(contracts, QEvent::Enter);
    press(buttonOn(contracts, QStringLiteral("Редактировать")));
    QWidget *left = shownDialog(QStringLiteral("QueryDialog"));
    QVERIFY(left);
    auto *leftName = left->findChild<QLineEdit *>(QStringLiteral("queryNameLineEdit"));
    leftName->end(false);
    leftName->insert(QStringLiteral(" (не сохранено)"));
    recorder.addAnswer(1);

    // F2 shows and hides the menu bar through the controller; "exit" in lower case is no action.
    QKeyEvent f2(QEvent::KeyPress, Qt::Key_F2, Qt::NoModifier);
    QApplication::sendEvent(window, &f2);
    QVERIFY(window->menuBar()->isVisible());
    QApplication::sendEvent(window, &f2);
    QVERIFY(!window->menuBar()->isVisible());
    // A nested loop that only the 100 ms timer should end, with 5. Had execAction("exit") ended
    // the program, this loop would have been told to exit before that timer, with another code.
    QEventLoop loop;
    QTimer::singleShot(0, &loop, [&controller]() { controller.execAction(QStringLiteral("exit"), QString(), QVariant()); });
    QTimer::singleShot(100, &loop, [&loop]() { loop.exit(5); });
    QCOMPARE(loop.exec(), 5);
    QVERIFY(window->isVisible());
}

// init opens the database without making a window. A user set at that point is only stored and can
// be read back, still no window is made, and destroy closes the connection with no window to
// close.
void TestQueryMasterProgram::userBeforeTheWindowIsOnlyKeptAndDestroyClosesTheDatabase()
{
    MessageRecorder recorder;
    TestController controller;
    DemoDatabase database;
    QVERIFY2(database.setUp(QStringLiteral("querymasterprogram")), qPrintable(database.errorString()));
    QVERIFY(keepSettings(demoPassword()));
    QVERIFY(controller.init());
    QVERIFY(dbUtils->isOpen());
    DBUtils::UserInfo other;
    other.userName = QStringLiteral("ivanov");
    controller.setCurrentUser(other);
    QCOMPARE(controller.getCurrentUser().userName, QStringLiteral("ivanov"));
    QVERIFY(!controller.getQueryMainWindow());
    QVERIFY(controller.destroy());
    QVERIFY(!dbUtils->isOpen());
    QVERIFY(!controller.getQueryMainWindow());
    database.tearDown();
}

// Each action name is matched exactly. "Exit" and "Close" end the program; "exit" in lower case
// and "Print" do nothing; "About" shows one message; "ShowMenu" does nothing when there is no
// window.
void TestQueryMasterProgram::actionsAreCarriedOutByTheirExactNames_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("endsTheProgram");
    QTest::addColumn<int>("messages");
    QTest::newRow("Exit") << QStringLiteral("Exit") << true << 0;
    QTest::newRow("Close") << QStringLiteral("Close") << true << 0;
    QTest::newRow("exit in lower case") << QStringLiteral("exit") << false << 0;
    QTest::newRow("About") << QStringLiteral("About") << false << 1;
    QTest::newRow("ShowMenu without a window") << QStringLiteral("ShowMenu") << false << 0;
    QTest::newRow("unknown") << QStringLiteral("Print") << false << 0;
}

void TestQueryMasterProgram::actionsAreCarriedOutByTheirExactNames()
{
    QFETCH(QString, action);
    QFETCH(bool, endsTheProgram);
    QFETCH(int, messages);
    MessageRecorder recorder;
    TestController controller;
    // The program's own loop: an action that ends the program ends it.
    QObject guard;
    // The action runs inside the program's own loop. If it does not end the loop, the 100 ms timer
    // does, with 5. Both timers belong to guard, so whichever has not fired is dropped when guard
    // goes at the end of the function.
    QTimer::singleShot(0, &guard, [&controller, action]() { controller.execAction(action, QString(), QVariant()); });
    QTimer::singleShot(100, &guard, []() { QCoreApplication::exit(5); });
    QCOMPARE(QCoreApplication::exec(), endsTheProgram ? 0 : 5);
    QCOMPARE(recorder.count(), messages);
}

QTEST_MAIN(TestQueryMasterProgram)
#include "tst_querymasterprogram.moc"
