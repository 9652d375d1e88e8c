/*
 * Runs the windowed side of a controller. createGui makes whichever window helpers are not yet
 * set, installs the record-caption provider and loads plugins once; destroyGui takes it all down
 * again, windows first, deleting only the helpers this class made. getNewUser shows the login
 * dialog and keeps the user's pick in chosenLogin, which loginToOffer hands to the next dialog
 * when no login is under way. The exit and about actions go through systemUtils.
 */
#include "baseguicontroller.h"

#include <QApplication>
#include <QDebug>
#include <QWidget>

#include "guihelper.h"
#include "guilogichelper.h"
#include "logindialog.h"
#include "objectguihelper.h"
#include "pluginloader.h"
#include "recordcaptionprovider.h"
#include "systemutils.h"

BaseGuiController::BaseGuiController(const QString &version, const QString &secondVersion,
                                     const QString &organizationName, const QString &applicationName,
                                     const QString &contentName, QObject *parent)
    : BaseController(version, secondVersion, organizationName, applicationName, contentName, parent)
{
}

BaseGuiController::~BaseGuiController()
{
    // destroyGui can run more than once, because it nulls what it deletes and clears the ownership
    // flags.
    destroyGui();
}

QString BaseGuiController::loginToOffer() const
{
    return loginInfo.userName.isEmpty() ? chosenLogin : loginInfo.userName;
}

DBUtils::UserInfo BaseGuiController::getNewUser(bool dbMode, const QStringList &logins)
{
    // Database mode passes no logins, so the dialog gets a typed login field. The parent is null
    // when no main window is set.
    LoginDialog dialog(dbMode ? QStringList() : logins, mainWindowWidget);
    const QString login = loginToOffer();
    if (!login.isEmpty())
        dialog.setLogin(login);
    dialog.setMessage(loginMessage);
    dialog.exec();
    const DBUtils::UserInfo chosen = dialog.userInfo();
    // A cancelled dialog returns an empty userName, which leaves the last chosen login in place.
    if (!chosen.userName.isEmpty())
        chosenLogin = chosen.userName;
    return chosen;
}

bool BaseGuiController::createGui()
{
    // Each owns* flag marks a helper made here, so destroyGui deletes only these and leaves
    // helpers set elsewhere.
    if (!objectGuiHelper) {
        objectGuiHelper = new ObjectGuiHelper();
        ownsObjectGuiHelper = true;
    }
    if (!guiHelper) {
        guiHelper = new GuiHelper();
        ownsGuiHelper = true;
    }
    if (!guiLogicHelper) {
        guiLogicHelper = new GuiLogicHelper();
        ownsGuiLogicHelper = true;
    }
    // Windows and titles show records by their captions.
    RecordCaptionProvider::install();
    if (!pluginLoader) {
        pluginLoader = new PluginLoader(this);
        pluginLoader->loadPlugins(pluginDir.isEmpty() ? PluginLoader::defaultPluginDir() : pluginDir);
        // Plugin errors are only logged, and only when logLevel is above zero; createGui returns
        // true either way.
        for (const QString &error : pluginLoader->errors())
            if (logLevel > 0)
                qDebug().noquote() << logLinePrefix(1) << "BaseGuiController::Plugin not loaded:" << error;
    }
    return true;
}

void BaseGuiController::clearWindows()
{
    if (objectGuiHelper)
        objectGuiHelper->clearWindows();
}

// This system has one project per installation: nothing to choose.
bool BaseGuiController::selectProject()
{
    return true;
}

bool BaseGuiController::showExitDialog(const QString &text)
{
    const QString question = text.isEmpty() ? QStringLiteral("Завершить работу с программой?") : text;
    // A missing systemUtils counts as a no, and an answer of 0 is read as no; exit runs only after
    // a non-zero answer.
    if (!systemUtils || systemUtils->showQuestion(question) == 0)
        return false;
    exit();
    return true;
}

void BaseGuiController::about()
{
    if (!systemUtils)
        return;
    systemUtils->showInfoMessage(QStringLiteral("%1\nВерсия %2 (%3)").arg(applicationName, version, secondVersion),
                                 QString(), organizationName, QStringLiteral("О программе"));
}

void BaseGuiController::execActionSlot(const QString &action, const QString &param, const QVariant &value)
{
    execAction(action, param, value);
}

void BaseGuiController::destroyGui()
{
    clearWindows();
    // The QPointer reads null once the main window is gone, so the delete then does nothing.
    delete mainWindowWidget.data();
    delete pluginLoader;
    pluginLoader = nullptr;
    RecordCaptionProvider::uninstall();
    // The helpers are deleted in the reverse of their creation order in createGui.
    if (ownsGuiLogicHelper) {
        delete guiLogicHelper;
        guiLogicHelper = nullptr;
        ownsGuiLogicHelper = false;
    }
    if (ownsGuiHelper) {
        delete guiHelper;
        guiHelper = nullptr;
        ownsGuiHelper = false;
    }
    if (ownsObjectGuiHelper) {
        delete objectGuiHelper;
        objectGuiHelper = nullptr;
        ownsObjectGuiHelper = false;
    }
}

#include "moc_baseguicontroller.cpp"
