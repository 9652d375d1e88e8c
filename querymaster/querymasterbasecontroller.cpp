/*
 * Starts the query master in a fixed order and tears it down in reverse. init runs the framework's
 * own start, then project choice, command-line arguments, password-file check, language, demo
 * database, database login, metadata, object and data units and the saved-queries node, with user
 * selection last; any failed step returns false. createGui must follow a successful init, because
 * it gives the new main window the user that login selected. execAction handles the window's menu,
 * exit, about and help actions after the base class has seen them. destroy closes open query
 * dialogs before the user is disconnected and the database closed.
 */
#include "querymasterbasecontroller.h"

#include <QApplication>
#include <QDebug>

#include "guihelper.h"
#include "mainwindow.h"
#include "querydialog.h"
#include "objectdatahelper.h"
#include "objectguihelper.h"
#include "objecthelper.h"
#include "savedqueries.h"
#include "systemutils.h"

QueryMasterBaseController::QueryMasterBaseController(const QString &version, const QString &secondVersion,
                                                     const QString &organizationName, const QString &applicationName,
                                                     const QString &contentName, QObject *parent)
    : BaseGuiController(version, secondVersion, organizationName, applicationName, contentName, parent)
{
    // Kept here and given to the main window as its title once createGui builds it.
    titleText = QStringLiteral("Конструктор метазапросов");
}

QueryMasterBaseController::~QueryMasterBaseController() = default;

// nullptr before createGui and again after destroy, which deletes the window and clears the
// pointer.
QWidget *QueryMasterBaseController::getQueryMainWindow() const
{
    return mainWindow;
}

bool QueryMasterBaseController::init()
{
    BaseController::init();
    // Whether stored settings were found is kept for setUpDemoDatabaseOnFirstStart below, which
    // takes their absence as a first start.
    const bool haveSettings = dbUtils->loadSettings(organizationName, applicationName);
    if (!selectProject())
        return false;
    // A refused argument is only logged, and only when the log level is above zero; start goes on.
    if (!dbUtils->loadCmdArgs() && logLevel > 0)
        qDebug().noquote() << logLinePrefix(1) << "QueryMasterBaseController::A command-line argument was refused";
    // A password-file error ends start after the message, before the database is opened.
    if (!dbUtils->passwordFileError().isEmpty()) {
        systemUtils->showErrorMessage(QStringLiteral("Вход невозможен: файл пароля не принят"),
                                      dbUtils->passwordFileError(), QString(), QString(), true);
        return false;
    }
    // Qt's own dialogs and the names of months and days in Russian, whatever the system's locale.
    SystemUtils::installRussianLanguage();
    // A first start makes the demo database the client would make.
    if (!setUpDemoDatabaseOnFirstStart(haveSettings))
        return false;
    // Each failure below ends init with false; the log lines appear only when the log level is
    // above zero.
    if (!openDB()) {
        if (logLevel > 0)
            qDebug().noquote() << logLinePrefix(1) << "QueryMasterBaseController::Can't login to database, exiting...";
        return false;
    }
    if (!objectHelper->init()) {
        if (logLevel > 0)
            qDebug().noquote() << logLinePrefix(1) << "QueryMasterBaseController::Metadata not loaded, exiting...";
        return false;
    }
    // The results of these unit loads are not checked, so none of them stops the start.
    objectHelper->loadObjectUnitsFromFile(QStringLiteral("querymaster_objects"));
    objectHelper->loadObjectUnitsFromFile(QStringLiteral("queryutils_objects"));
    // The tables that keep the saved queries' data purposes.
    objectDataHelper->loadDataUnitsFromFile(QStringLiteral("queryutils_dataunits"));
    // The saved queries are listed under the metabase's "queries" node from the store itself.
    SavedQueries::install();
    // The user is chosen after all metadata is loaded; the cache is prepared only once a user was
    // selected.
    if (!selectUser())
        return false;
    objectHelper->prepareCache();
    return true;
}

bool QueryMasterBaseController::createGui()
{
    // The base GUI comes first, then the helper, so the style sheet set just below replaces the
    // one the helper sets.
    BaseGuiController::createGui();
    if (guiHelper)
        guiHelper->init();
    // The program's own style sheet, over the one the helper sets.
    if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance()))
        app->setStyleSheet(systemUtils->getStyleSheet(QStringLiteral("querymaster")));
    // The window has no parent; destroy deletes it itself.
    mainWindow = new MainWindow();
    setMainWindowWidget(mainWindow);
    mainWindow->setTitle(titleText);
    connect(mainWindow, &MainWindow::execAction, this, &BaseGuiController::execActionSlot);
    mainWindow->show();
    // Runs after the window exists, so the override passes the logged-in user on to the window as
    // well.
    setCurrentUser(dbUtils->currentUser());
    return true;
}

void QueryMasterBaseController::execAction(const QString &action, const QString &purpose, const QVariant &param)
{
    // The base class sees every action first; only the actions named below get extra handling
    // here.
    BaseController::execAction(action, purpose, param);
    if (action == QLatin1String("ShowMenu")) {
        if (mainWindow)
            mainWindow->toggleMenu();
    } else if (action == QLatin1String("Exit") || action == QLatin1String("Close")) {
        exit();
    } else if (action == QLatin1String("About")) {
        about();
    } else if (action == QLatin1String("Help")) {
        if (objectGuiHelper)
            objectGuiHelper->showHelp(ObjectHelper::ObjectInfo(QString(), 0), ObjectHelper::ObjectInfo(QString(), 0));
    }
}

bool QueryMasterBaseController::destroy()
{
    // Query dialogs still open are closed while the database is: one with unsaved changes asks
    // whether to save them first.
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *dialog = qobject_cast<QueryDialog *>(widget))
            if (dialog->isVisible())
                dialog->close();
    // Base teardown runs first, then the user is disconnected before the database is closed; the
    // window is deleted last and the pointer cleared so later calls find no window.
    BaseController::destroy();
    dbUtils->disconnectUser();
    dbUtils->closeDB();
    clearWindows();
    if (mainWindow) {
        delete mainWindow;
        mainWindow = nullptr;
    }
    return true;
}

void QueryMasterBaseController::setCurrentUser(const DBUtils::UserInfo &user)
{
    // Before createGui there is no window, and only the base class records the user.
    BaseController::setCurrentUser(user);
    if (mainWindow)
        mainWindow->setCurrentUser(user);
}

#include "moc_querymasterbasecontroller.cpp"
