/*
 * Runs the viewer's start-up and its change of user. init goes step by step: base start, settings,
 * command-line arguments, the password file, the demo database on a first start, the settings
 * check, the database, the metadata, the schema, then user and project; a failing step that shows
 * a message or returns false ends the start. changeUser closes the object windows, then logs in
 * either through the login server or through a dialog loop that reopens the database with the
 * chosen account and puts back the previous one after a refusal. setCurrentUser keeps the main
 * window's title and user text in step with the current user.
 */
#include "dbviewerbasecontroller.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>

#include "dbviewermainwindow.h"
#include "objectdatahelper.h"
#include "objectguihelper.h"
#include "objecthelper.h"
#include "objectwidget.h"
#include "schemabuilder.h"
#include "systemutils.h"
#include "usershelper.h"

DBViewerBaseController::DBViewerBaseController(const QString &version, const QString &secondVersion,
                                               const QString &organizationName, const QString &applicationName,
                                               const QString &contentName, QObject *parent)
    : BaseGuiController(version, secondVersion, organizationName, applicationName, contentName, parent)
{
}

DBViewerBaseController::~DBViewerBaseController() = default;

DBViewerMainWindow *DBViewerBaseController::getMainWindow() const
{
    // Null when no main window has been made yet or the main widget is of another type, so callers
    // check before use.
    return qobject_cast<DBViewerMainWindow *>(mainWindowWidget.data());
}

bool DBViewerBaseController::init()
{
    if (!BaseController::init())
        return false;
    // The result of loadSettings is kept and handed to setUpDemoDatabaseOnFirstStart, which uses
    // it to judge whether this is a first start.
    const bool haveSettings = loadSettings();
    // A refused argument is only logged; the start goes on with the others.
    if (!dbUtils->loadCmdArgs() && logLevel > 0)
        qDebug().noquote() << logLinePrefix(1) << "DBViewerBaseController::A command-line argument was refused";
    // A password file that was not taken is told as such: a login without its password could
    // only say that the name or the password was wrong.
    if (!dbUtils->passwordFileError().isEmpty()) {
        systemUtils->showErrorMessage(QStringLiteral("Вход невозможен: файл пароля не принят"),
                                      dbUtils->passwordFileError(), QString(), QString(), true);
        return false;
    }
    if (!setUpDemoDatabaseOnFirstStart(haveSettings))
        return false;
    if (!checkSettings()) {
        systemUtils->showErrorMessage(QStringLiteral("Не заданы настройки подключения к базе данных"),
                                      QStringLiteral("Укажите драйвер, базу, сервер и порт в настройках программы"),
                                      QString(), QString(), true);
        return false;
    }
    if (!openDB())
        return false;
    if (!objectHelper->init()) {
        systemUtils->showErrorMessage(QStringLiteral("Не удалось загрузить метаданные"), QString(),
                                      objectHelper->errorString(), QString(), true);
        return false;
    }
    // Tables added to the metadata since the database was made are created now.
    SchemaBuilder builder(*objectHelper, dbUtils->getDb());
    // A schema that could not be brought up to date is only logged; the viewer still starts on the
    // tables that exist.
    if (!builder.build() && logLevel > 0)
        qDebug().noquote() << logLinePrefix(1) << "DBViewerBaseController::Schema not brought up to date:"
                           << builder.errorString();
    // The start waited for a table another session holds: the user learns why it took so long.
    if (builder.heldTable())
        systemUtils->showErrorMessage(QStringLiteral("Проверка таблиц базы данных при запуске не закончена"),
                                      QStringLiteral("Программа работает дальше; проверка будет сделана при следующем "
                                                     "запуске."),
                                      builder.errorString(), QString(), false);
    // The user is chosen before the project; init's result is that of selectProject.
    if (!selectUser())
        return false;
    return selectProject();
}

bool DBViewerBaseController::destroy()
{
    // The windows go before the database closes; dbUtils is checked because an early failed init
    // may leave it unset.
    destroyGui();
    if (dbUtils)
        dbUtils->closeDB();
    return BaseController::destroy();
}

void DBViewerBaseController::execAction(const QString &action, const QString &param, const QVariant &value)
{
    if (action == QLatin1String("Exit")) {
        exit();
    } else if (action == QLatin1String("Close")) {
        showExitDialog(QString());
    } else if (action == QLatin1String("About")) {
        about();
    } else if (action == QLatin1String("ClearWindows")) {
        clearWindows();
    } else if (action == QLatin1String("ChangeUser")) {
        changeUser();
    } else {
        BaseController::execAction(action, param, value);
    }
}

// The viewer always asks for a login, never offers debug mode and never offers a choice of
// project.
bool DBViewerBaseController::enableSecurity() { return true; }

bool DBViewerBaseController::enableDebugMode() { return false; }

bool DBViewerBaseController::enableSelectProject() { return false; }

bool DBViewerBaseController::selectUser()
{
    if (!BaseController::selectUser())
        return false;
    const DBUtils::UserInfo user = dbUtils->currentUser();
    // An id of 0 means no user row was found. With no error text, the message's detail is the
    // login name that was typed.
    if (user.id == 0) {
        // A dictionary that could not be read is not one without the user.
        const QString unread = dbUtils->lastError();
        systemUtils->showErrorMessage(unread.isEmpty() ? QStringLiteral("Пользователь не найден в справочнике пользователей")
                                                       : QStringLiteral("Справочник пользователей не прочитан"),
                                      QString(), unread.isEmpty() ? loginInfo.userName : unread, QString(), true);
        return false;
    }
    setCurrentUser(user);
    return true;
}

void DBViewerBaseController::setCurrentUser(const DBUtils::UserInfo &user)
{
    BaseController::setCurrentUser(user);
    if (DBViewerMainWindow *window = getMainWindow()) {
        // The title falls back to the application name. For example, a title "Viewer" with user
        // "ivanov" gives "Viewer - ivanov"; an empty user name leaves just "Viewer".
        const QString title = titleText.isEmpty() ? applicationName : titleText;
        window->setWindowTitle(user.userName.isEmpty() ? title : QStringLiteral("%1 - %2").arg(title, user.userName));
        window->setUserText(user.userName);
    }
}

bool DBViewerBaseController::createGui()
{
    if (!BaseGuiController::createGui())
        return false;
    // The window is made and connected only once; later calls rebuild and show the same window,
    // whose actions reach execActionSlot.
    if (!getMainWindow()) {
        auto *window = new DBViewerMainWindow();
        connect(window, &DBViewerMainWindow::execAction, this, &BaseGuiController::execActionSlot);
        mainWindowWidget = window;
        objectGuiHelper->setMainWidget(window);
    }
    getMainWindow()->build();
    // The user may have been chosen before the window existed, when setCurrentUser had no window
    // to update, so the title and user text are set here.
    setCurrentUser(currentUser);
    getMainWindow()->show();
    return true;
}

void DBViewerBaseController::clearWindows()
{
    // Nothing is added to the base clearing.
    BaseGuiController::clearWindows();
}

bool DBViewerBaseController::changeUser()
{
    // Every window closes as the user would close it, so unsaved changes are asked about.
    if (objectGuiHelper)
        for (ObjectWidget *w : objectGuiHelper->getObjectWidgets())
            if (QWidget *window = w ? w->getWidget() : nullptr)
                window->close();
    // Deferred deletions run now so closed windows leave getObjectWidgets; a window that stayed
    // open (the user kept its changes) makes the change stop with false.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (objectGuiHelper && !objectGuiHelper->getObjectWidgets().isEmpty())
        return false;
    const QString mode = dbUtils->getModeAuthorization();
    // In "app" mode with a login server address set, the login server checks the login instead of
    // the database.
    if (mode == QLatin1String("app") && !dbUtils->getLoginServerAddr().isEmpty())
        return changeUserThroughLoginServer();

    // The database checks the login: the dialog comes again, with the login typed and what was
    // wrong, until the database takes one or the user cancels. Meanwhile the user who was
    // working goes on.
    const DBUtils::UserInfo previous = currentUser;
    // The working account and password are kept to reconnect after a refused attempt.
    const QString previousAccount = dbUtils->getDbUserName();
    const QString previousPassword = dbUtils->getDbPassword();
    QString offered = previous.userName;
    loginMessage.clear();
    for (;;) {
        loginInfo = DBUtils::UserInfo();
        chosenLogin = offered;
        // The dialog is prefilled through chosenLogin: the current user's name on the first pass,
        // then the name last typed.
        const DBUtils::UserInfo chosen = getNewUser(true, QStringList());
        // An empty name means the dialog was cancelled; the database is still on the previous
        // account here, since each refused pass restored it.
        if (chosen.userName.isEmpty()) {
            loginMessage.clear();
            loginInfo = previous;
            return false;
        }
        QString error;
        // An empty login skips openDB and is treated as refused.
        bool opened = !chosen.login.isEmpty() && dbUtils->openDB(chosen.login, chosen.password, error);
        if (opened) {
            loginInfo = chosen;
            // Its return value is not used; the id read back decides.
            BaseController::selectUser();
            const DBUtils::UserInfo user = dbUtils->currentUser();
            if (user.id != 0) {
                // The stored account changes only once the user is found in the dictionary.
                dbUtils->setDbUserName(chosen.login);
                dbUtils->setDbPassword(chosen.password);
                UsersHelper::metaQueryTranslator();
                loginMessage.clear();
                setCurrentUser(user);
                if (logLevel > 2)
                    qDebug().noquote() << logLinePrefix(3) << "DBViewerBaseController::User changed to" << user.userName;
                return true;
            }
            // The database took the login but the dictionary has no such user; the loop restores
            // the previous user and asks again with this message.
            loginMessage = QStringLiteral("Пользователь \"%1\" не найден в справочнике пользователей.")
                               .arg(chosen.userName);
        } else {
            // The same database takes the previous account again (below): what it refused is the
            // login or the password.
            if (logLevel > 0)
                qDebug().noquote() << logLinePrefix(1) << "DBViewerBaseController::Login refused for"
                                   << chosen.userName << error;
            loginMessage = QStringLiteral("Неверное имя пользователя или пароль.");
        }
        // The user who was working comes back.
        QString restoreError;
        loginInfo = previous;
        // This is the class's own selectUser, which shows its own message when the user is
        // missing; a failed restore leaves no user to go back to, so the change ends.
        if (!dbUtils->openDB(previousAccount, previousPassword, restoreError) || !selectUser()) {
            loginMessage.clear();
            systemUtils->showErrorMessage(QStringLiteral("Не удалось вернуться к прежнему пользователю"),
                                          restoreError, previous.userName, QString(), true);
            return false;
        }
        dbUtils->setDbUserName(previousAccount);
        dbUtils->setDbPassword(previousPassword);
        // The next dialog shows the name just refused, with loginMessage saying why.
        offered = chosen.userName;
    }
}

bool DBViewerBaseController::changeUserThroughLoginServer()
{
    const QString previousUser = dbUtils->getDbUserName();
    const QString previousPassword = dbUtils->getDbPassword();
    // Without a stored account the login asks who is coming; the login server says what is
    // wrong with a refused attempt, and the dialog comes again.
    dbUtils->setDbUserName(QString());
    dbUtils->setDbPassword(QString());
    const DBUtils::UserInfo previous = currentUser;
    // The cleared account makes openDB ask who is logging in; success keeps the new user.
    if (openDB() && selectUser()) {
        if (logLevel > 2)
            qDebug().noquote() << logLinePrefix(3) << "DBViewerBaseController::User changed to" << currentUser.userName;
        return true;
    }
    // The previous user goes on working.
    dbUtils->setDbUserName(previousUser);
    dbUtils->setDbPassword(previousPassword);
    if (!openDB() || !selectUser()) {
        systemUtils->showErrorMessage(QStringLiteral("Не удалось вернуться к прежнему пользователю"), QString(),
                                      previous.userName, QString(), true);
        return false;
    }
    // False even when the previous user was restored, because the user did not change.
    return false;
}

#include "moc_dbviewerbasecontroller.cpp"
