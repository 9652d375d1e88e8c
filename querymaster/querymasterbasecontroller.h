// The controller of the query master, the program in which users build, keep, look at and run
// their queries: starts the framework for it, logs in, builds the main window and carries out
// the window's application-wide actions.
#ifndef QUERYMASTERBASECONTROLLER_H
#define QUERYMASTERBASECONTROLLER_H

#include "baseguicontroller.h"
#include "querymasterglobal.h"

class MainWindow;

class VNQUERYMASTERBASE_EXPORT QueryMasterBaseController : public BaseGuiController
{
    Q_OBJECT
public:
    QueryMasterBaseController(const QString &version, const QString &secondVersion, const QString &organizationName,
                              const QString &applicationName, const QString &contentName, QObject *parent = nullptr);
    ~QueryMasterBaseController() override;

    // Settings, project, look, translation, login and the metadata the query tools need; false
    // when the program cannot go on.
    bool init() override;
    bool destroy() override;
    void execAction(const QString &action, const QString &purpose, const QVariant &param) override;
    void setCurrentUser(const DBUtils::UserInfo &user) override;
    bool createGui() override;

    QWidget *getQueryMainWindow() const;

private:
    MainWindow *mainWindow = nullptr;
};

#endif
