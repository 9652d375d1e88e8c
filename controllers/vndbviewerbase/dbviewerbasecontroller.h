// The controller of the database viewer (the client): settings and login, the metabase, the
// record services, and the main window from which objects and procedures are opened. On a
// first start without settings it makes the embedded demo database.
#ifndef DBVIEWERBASECONTROLLER_H
#define DBVIEWERBASECONTROLLER_H

#include "baseguicontroller.h"

class DBViewerMainWindow;

class DBViewerBaseController : public BaseGuiController
{
    Q_OBJECT
public:
    DBViewerBaseController(const QString &version, const QString &secondVersion, const QString &organizationName,
                           const QString &applicationName, const QString &contentName, QObject *parent = nullptr);
    ~DBViewerBaseController() override;

    bool init() override;
    bool destroy() override;
    void execAction(const QString &action, const QString &param, const QVariant &value) override;
    bool enableSecurity() override;
    bool enableDebugMode() override;
    bool enableSelectProject() override;
    bool selectUser() override;
    void setCurrentUser(const DBUtils::UserInfo &user) override;
    bool createGui() override;
    void clearWindows() override;

    DBViewerMainWindow *getMainWindow() const;
    // Logs in as another user: closes the open windows (a card with changes asks first; a
    // refusal keeps everything as it is), asks for the login through getNewUser and connects
    // that user. A refused login brings the dialog again with the login typed and the reason
    // (getLoginMessage); a cancelled one keeps the previous user, who works on meanwhile. True
    // when the user changed.
    virtual bool changeUser();

private:
    // The same through the login server, whose check says what is wrong with an attempt.
    bool changeUserThroughLoginServer();
};

#endif
