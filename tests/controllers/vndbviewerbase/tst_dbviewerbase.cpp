// The viewer controller from a first start: the embedded demo database and its settings, the
// login with the saved account, the main window (objects by container, procedures in the main
// menu, opening a table window) and the application-wide actions. Renders the main window to
// screenshots/mainwindow.png in the build folder.
#include <QApplication>
#include <QFileInfo>
#include <QMenu>
#include <QTreeWidget>
#include <QTest>

#include <sys/stat.h>

#include "basetablewindow.h"
#include "datahelper.h"
#include "dbviewerbasecontroller.h"
#include "dbutils.h"
#include "dbviewermainwindow.h"
#include "messagerecorder.h"
#include "metabaseconstants.h"
#include "objectguihelper.h"
#include "objecthelper.h"
#include "objectwidget.h"
#include "pluginloader.h"
#include "pluginprobe.h"
#include "programsettings.h"
#include "scriptedlogincontroller.h"
#include "testsupport.h"

using ObjectInfo = ObjectHelper::ObjectInfo;


// QtTest runs these private slots once each, in the order they are declared. They share one
// controller and one recorder, so each slot starts from the state the slots above it left: the
// logged-in demo user, the open main window and the recorded messages.
class DBViewerBaseTest : public QObject
{
    Q_OBJECT
private:
    // Made once in initTestCase and used by every slot. Its first constructor string is the text
    // the About check at the end looks for in the message.
    ScriptedLoginController *controller = nullptr;
    // Made before init() so that any message raised while initialising is counted; initTestCase
    // expects none. Later slots clear it before counting.
    MessageRecorder *recorder = nullptr;

    // Looks two levels deep only: each top-level container item and its direct children. It
    // matches the tooltip of column 0, not the shown text, and returns the first match, or nullptr
    // when no child carries that alias.
    QTreeWidgetItem *findItem(const QString &alias) const
    {
        QTreeWidget *tree = controller->getMainWindow()->getObjectsTree();
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            for (int j = 0; j < tree->topLevelItem(i)->childCount(); ++j)
                if (tree->topLevelItem(i)->child(j)->toolTip(0) == alias)
                    return tree->topLevelItem(i)->child(j);
        return nullptr;
    }

private slots:
    // The plugin folder must be set before init() runs. createGui() comes last and builds the main
    // window that every later slot reads through getMainWindow().
    void initTestCase()
    {
        controller = new ScriptedLoginController(QStringLiteral("1.1.11.258"), QStringLiteral("1.0.0"),
                                                QStringLiteral("Zetrov"), QStringLiteral("VESPERA_KRT"),
                                                QStringLiteral("s_content_meta"));
        recorder = new MessageRecorder();
        controller->setPluginDir(TestSupport::buildPath(VN_PROBE_PLUGIN_DIR));
        QVERIFY(controller->init());
        QCOMPARE(recorder->count(), 0);
        QVERIFY(controller->createGui());
    }

    // After destroy() the controller must hand out no main window. The recorder is deleted only
    // after the controller is torn down, so messages raised during destroy() still have somewhere
    // to go.
    void cleanupTestCase()
    {
        QVERIFY(controller->destroy());
        QVERIFY(!controller->getMainWindow());
        delete recorder;
    }

    // Three views of the logged-in user must agree: the process-wide dbUtils, the controller, and
    // the settings read back into a fresh DBUtils.
    void firstStartMakesTheDemoDatabaseAndItsSettings()
    {
        QVERIFY(dbUtils->isOpen());
        QCOMPARE(dbUtils->currentUser().userName, QStringLiteral("demo"));
        QVERIFY(dbUtils->currentUser().id != 0);
        QCOMPARE(controller->getCurrentUser().userName, QStringLiteral("demo"));
        // The settings lead the next start to the same database; no password in them.
        ProgramSettings settings;
        // Only key names are searched, joined with spaces and compared without case, so a key such
        // as "dbPassword" anywhere in the settings fails the check.
        const QString all = settings.allKeys().join(QLatin1Char(' '));
        QVERIFY2(!all.contains(QStringLiteral("Password"), Qt::CaseInsensitive), qPrintable(all));
        // A separate DBUtils reads the saved settings under the same two names the controller was
        // given, as the next start would.
        DBUtils check;
        QVERIFY(check.loadSettings(QStringLiteral("Zetrov"), QStringLiteral("VESPERA_KRT")));
        QCOMPARE(check.getDbDriver(), QStringLiteral("QSQLITE"));
        QCOMPARE(check.getDbDatabaseName(), dbUtils->getDbDatabaseName());
        QCOMPARE(check.getDbUserName(), QStringLiteral("demo"));
        // The empty SD RID register, with its memo file, where the option points.
        const QString sdRid = objectHelper->getOptionValue(QStringLiteral("ПутьКСдРид")).toString();
        QVERIFY2(sdRid.endsWith(QLatin1String("/sdrid/SDRID.DBF")), qPrintable(sdRid));
        QVERIFY(QFileInfo::exists(sdRid));
        // Dropping the last three characters keeps the dot. ".../sdrid/SDRID.DBF" becomes
        // ".../sdrid/SDRID." plus "FPT", the memo file beside the table.
        QVERIFY(QFileInfo::exists(sdRid.left(sdRid.size() - 3) + QStringLiteral("FPT")));
    }

    void firstStartKeepsTheDatabaseToItsOwner()
    {
        // The files hold the users' salts and digests: the folder is the owner's alone, and so
        // is every file in it, the -wal and -shm files of the open database among them.
        auto mode = [](const QString &path) {
            struct stat st;
            // Masks with 07777, so setuid, setgid and sticky bits count too. A failed stat gives
            // -1, so a vanished file fails the 0600 comparison instead of passing.
            return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
        };
        const QString folder = QFileInfo(dbUtils->getDbDatabaseName()).absolutePath();
        QCOMPARE(mode(folder), 0700);
        const QStringList files = QDir(folder).entryList(QDir::Files);
        // Requiring the -wal file proves the loop below also covers the files SQLite creates while
        // the database is open.
        QVERIFY2(files.contains(QStringLiteral("vespera.sqlite-wal")), qPrintable(files.join(' ')));
        for (const QString &file : files)
            QVERIFY2(mode(folder + QLatin1Char('/') + file) == 0600, qPrintable(file));
    }

    void recordsAreShownByTheirCaptions()
    {
        // Window titles (a graph's, a card's) name a record by its display field.
        QCOMPARE(dataHelper->fillDataCaption(QStringLiteral("Организации"), 1), QStringLiteral("Минобрнауки России"));
    }

    // Containers are matched by their shown text and objects by tooltip through findItem.
    // Procedures are matched by the objectName of the menu's actions.
    void mainWindowShowsObjectsByContainerAndMenuProcedures()
    {
        DBViewerMainWindow *window = controller->getMainWindow();
        QVERIFY(window);
        QCOMPARE(controller->getMainWindowWidget(), window);
        QVERIFY(window->isVisible());
        QVERIFY(window->windowTitle().contains(QStringLiteral("demo")));
        QTreeWidget *tree = window->getObjectsTree();
        QStringList containers;
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            containers << tree->topLevelItem(i)->text(0);
        QVERIFY2(containers.contains(QStringLiteral("Справочники")), qPrintable(containers.join(',')));
        QVERIFY(findItem(QStringLiteral("Организации")));
        QVERIFY(findItem(QStringLiteral("РедакторОтчетов")));
        QStringList procedures;
        for (QAction *a : window->getProceduresMenu()->actions())
            procedures << a->objectName();
        QVERIFY2(procedures.contains(QStringLiteral("TestLog")), qPrintable(procedures.join(',')));
        QVERIFY(procedures.contains(QStringLiteral("DashBoards")));

        // The folder is created first, because QPixmap::save does not create missing directories.
        // A file over 1000 bytes rules out an empty or failed grab.
        QDir().mkpath(TestSupport::buildPath(VN_SCREENSHOT_DIR));
        const QString file = TestSupport::buildPath(VN_SCREENSHOT_DIR "/mainwindow.png");
        QVERIFY(window->grab().save(file));
        QVERIFY(QFileInfo(file).size() > 1000);
    }

    void mainMenuProcedureGetsTheMainWindow()
    {
        // Clears earlier probe values, so only what this trigger records is compared.
        PluginProbe::clear();
        DBViewerMainWindow *window = controller->getMainWindow();
        QAction *action = window->getProceduresMenu()->findChild<QAction *>(QStringLiteral("TestLog"));
        // An action added to a menu need not be the menu's child, so when findChild misses, the
        // menu's own action list is scanned by objectName.
        if (!action)
            for (QAction *a : window->getProceduresMenu()->actions())
                if (a->objectName() == QLatin1String("TestLog"))
                    action = a;
        QVERIFY(action);
        action->trigger();
        // The probe must have recorded exactly one property: the main window's object widget,
        // written as "widget:" followed by its address in decimal.
        QCOMPARE(PluginProbe::value(QStringLiteral("properties")).toStringList(),
                 QStringList(QStringLiteral("rootObjectWidget=widget:%1")
                                 .arg(reinterpret_cast<quintptr>(window->getObjectWidget()))));
    }

    void treeOpensTheTableWindow()
    {
        QTreeWidgetItem *item = findItem(QStringLiteral("Организации"));
        QVERIFY(item);
        // Emitting itemActivated directly stands in for a double-click or Enter on the item.
        emit controller->getMainWindow()->getObjectsTree()->itemActivated(item, 0);
        const ObjectInfo table = objectHelper->getObjectByAlias(
            QStringLiteral("Организации"), ObjectInfo(MetabaseConstants::dictTable, 0),
            ObjectInfo(MetabaseConstants::dictTables, 0));
        auto *tableWindow = qobject_cast<BaseTableWindow *>(objectGuiHelper->findObjectWidget(
            table, ObjectInfo(MetabaseConstants::dictTables, 0), QStringLiteral("baseTableWindow")));
        QVERIFY(tableWindow);
        QVERIFY(tableWindow->getWidget()->isVisible());
        // ClearWindows must close the table window. The posted deferred deletions are delivered
        // before the lookup, so a window released with deleteLater no longer counts.
        controller->execActionSlot(QStringLiteral("ClearWindows"), QString(), QVariant());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!objectGuiHelper->findObjectWidget(table, ObjectInfo(MetabaseConstants::dictTables, 0),
                                                   QStringLiteral("baseTableWindow")));
    }

    // Another demo user can be tried without leaving the program: the File menu's change of
    // user asks for the login; a wrong password or a cancel keeps the user who was working.
    void fileMenuChangesTheUser()
    {
        QMenu *file = controller->getMainWindow()->findChild<QMenu *>(QStringLiteral("fileMenu"));
        QVERIFY(file);
        QAction *change = controller->getMainWindow()->findChild<QAction *>(QStringLiteral("changeUserAction"));
        QVERIFY(change && file->actions().contains(change));
        const DBUtils::UserInfo demo = controller->getCurrentUser();
        QCOMPARE(demo.userName, QStringLiteral("demo"));
        const ObjectInfo table = objectHelper->getObjectByAlias(QStringLiteral("Организации"),
                                                                ObjectInfo(MetabaseConstants::dictTable, 0),
                                                                ObjectInfo(MetabaseConstants::dictTables, 0));
        // A table window is opened first, so that the user change can be seen closing it
        // (getObjectWidgets() must be empty afterwards).
        QVERIFY(objectGuiHelper->openObjectWidget(table, ObjectInfo(), QList<ObjectProperty *>()));

        recorder->clear();
        // answers holds the scripted replies to the login dialog, and asked counts how often it
        // was shown. One reply must mean one showing.
        controller->answers = {ScriptedLoginController::login(QStringLiteral("petrova"), QStringLiteral("Petrova-2024"))};
        change->trigger();
        QCOMPARE(controller->asked, 1);
        QCOMPARE(controller->getCurrentUser().userName, QStringLiteral("petrova"));
        QVERIFY(controller->getCurrentUser().id != demo.id);
        // The process-wide dbUtils must follow the controller's user, not keep the previous one.
        QCOMPARE(dbUtils->currentUser().id, controller->getCurrentUser().id);
        QVERIFY(controller->getMainWindow()->windowTitle().contains(QStringLiteral("petrova")));
        QVERIFY(objectGuiHelper->getObjectWidgets().isEmpty());
        QCOMPARE(recorder->count(MessageSink::Error), 0);

        // A wrong password: the dialog comes again with the login typed and says what was wrong
        // (here the user then cancels), and petrova goes on working.
        const int asked = controller->asked;
        // Only one reply is scripted. The wrong password makes the dialog appear a second time,
        // which gets no reply, hence asked + 2. offered holds the login prefilled in the dialog,
        // and told holds the message shown.
        controller->answers = {ScriptedLoginController::login(QStringLiteral("ivanov"), QStringLiteral("wrong"))};
        controller->execActionSlot(QStringLiteral("ChangeUser"), QString(), QVariant());
        QCOMPARE(controller->asked, asked + 2);
        QCOMPARE(controller->offered.last(), QStringLiteral("ivanov"));
        QCOMPARE(controller->told.last(), QStringLiteral("Неверное имя пользователя или пароль."));
        QCOMPARE(recorder->count(MessageSink::Error), 0);
        QCOMPARE(controller->getCurrentUser().userName, QStringLiteral("petrova"));
        QCOMPARE(dbUtils->currentUser().userName, QStringLiteral("petrova"));
        // Cancelled: nothing changes either.
        controller->execActionSlot(QStringLiteral("ChangeUser"), QString(), QVariant());
        QCOMPARE(controller->getCurrentUser().userName, QStringLiteral("petrova"));

        // Switches back to the demo user, so the slots below run as the same user as the ones
        // above.
        controller->answers = {ScriptedLoginController::login(QStringLiteral("demo"), QStringLiteral("demo"))};
        controller->execActionSlot(QStringLiteral("ChangeUser"), QString(), QVariant());
        QCOMPARE(controller->getCurrentUser().userName, QStringLiteral("demo"));
        recorder->clear();
    }

    void closingAsksFirstAndAboutShowsTheVersion()
    {
        recorder->clear();
        controller->execActionSlot(QStringLiteral("About"), QString(), QVariant());
        // Exactly one Info message, carrying the version string given to the controller in
        // initTestCase.
        QCOMPARE(recorder->count(MessageSink::Info), 1);
        QVERIFY(recorder->last().message.contains(QStringLiteral("1.1.11.258")));

        // Declined: the window stays.
        recorder->setDefaultAnswer(0);
        controller->getMainWindow()->close();
        QCOMPARE(recorder->count(MessageSink::Question), 1);
        QVERIFY(controller->getMainWindow()->isVisible());
    }
};

QTEST_MAIN(DBViewerBaseTest)
#include "tst_dbviewerbase.moc"
