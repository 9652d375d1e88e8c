// The base of controllers with windows: the login dialog, the window helpers and the plugins
// (createGui), the main window pointer, and the application-wide actions (about, exit,
// closing every window).
#ifndef BASEGUICONTROLLER_H
#define BASEGUICONTROLLER_H

#include <QPointer>
#include <QWidget>

#include "basecontroller.h"

class PluginLoader;


class BaseGuiController : public BaseController
{
    Q_OBJECT
public:
    BaseGuiController(const QString &version, const QString &secondVersion, const QString &organizationName,
                      const QString &applicationName, const QString &contentName, QObject *parent = nullptr);
    ~BaseGuiController() override;

    // The login dialog: a typed login in database mode, a choice of logins otherwise. An empty
    // userName means the user cancelled.
    DBUtils::UserInfo getNewUser(bool dbMode, const QStringList &logins) override;

    virtual bool createGui();
    virtual void clearWindows();
    virtual bool selectProject();
    // Asks whether to quit; on yes the application exits. True when the user agreed.
    virtual bool showExitDialog(const QString &text);
    virtual void about();

    // What the login dialog says about the last attempt when it comes again; empty at first.
    QString getLoginMessage() const { return loginMessage; }
    // The login the dialog offers: the one being logged in, else the one last chosen.
    QString loginToOffer() const;

    QWidget *getMainWindowWidget() const { return mainWindowWidget; }
    void setMainWindowWidget(QWidget *widget) { mainWindowWidget = widget; }
    PluginLoader *getPluginLoader() const { return pluginLoader; }
    // The folder createGui loads plugins from; the data folder's plugins/ unless set.
    void setPluginDir(const QString &dir) { pluginDir = dir; }

public slots:
    // Carries a window's action to the controller's execAction.
    void execActionSlot(const QString &action, const QString &param, const QVariant &value);

protected:
    // Deletes the helpers createGui made (windows first).
    void destroyGui();

    QPointer<QWidget> mainWindowWidget;
    PluginLoader *pluginLoader = nullptr;
    QString pluginDir;
    // Shown by the next login dialog (a refused attempt's reason).
    QString loginMessage;
    // The login last chosen in the login dialog: a refused attempt leaves the login record
    // empty, and the dialog comes again with the user's own choice, not the first login.
    QString chosenLogin;

private:
    bool ownsObjectGuiHelper = false;
    bool ownsGuiHelper = false;
    bool ownsGuiLogicHelper = false;
};

#endif
