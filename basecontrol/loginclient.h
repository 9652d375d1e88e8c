// The client side of the login protocol: asks the login server for the list of logins and
// for the check of a login and password, and waits for each answer on the event loop.
#ifndef LOGINCLIENT_H
#define LOGINCLIENT_H

#include "command.h"
#include "dbutils.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class NetClient;

class LoginClient : public QObject
{
    Q_OBJECT
public:
    explicit LoginClient(QObject *parent = nullptr);
    ~LoginClient() override;

    // Reads the names and the port (options first, then the address "host[:port]", then 3103)
    // and starts connecting.
    bool init(const QString &serverAddr);
    // False, with a message, when no connection came within the limit, or as soon as the server
    // refused it because it holds as many connections as it takes («Сервер аутентификации занят»).
    bool waitConnection();
    // The logins; empty, with a message, on time-out or when the server sent none.
    QStringList getUsers();
    // The checked user; id 0, with a message, on time-out or refusal. The password is not sent
    // to a server on another machine without TLS: id 0 then, with a message naming the setting.
    DBUtils::UserInfo checkUser(const DBUtils::UserInfo &info, const QString &mode);
    // Stops the network client; a later request connects again.
    bool destroy();

    // The limit of every wait in whole seconds (30); a wait gives up once more than this
    // many seconds have passed.
    int getTimeoutSeconds() const { return timeoutSeconds; }
    void setTimeoutSeconds(int seconds) { timeoutSeconds = seconds; }
    QString getServerName() const { return serverName; }
    QString getHost() const { return host; }
    int getPort() const { return port; }
    // The network name of the current connection; empty before init().
    QString getClientName() const;

public slots:
    void processCommandFromNetClient(Command recvCmd);

private:
    enum class Awaiting { Nothing, Users, CheckResult };

    void createNetClient();
    // False, with a message, when the connection would carry the password in the clear.
    bool mayTellPassword() const;
    bool waitFor(const std::function<bool()> &condition);
    void retireNetClient();
    Command request(const QString &commandName) const;
    QString serverText() const;

    NetClient *netClient = nullptr;
    int timeoutSeconds = 30;
    QString serverName;
    bool usersReceived = false;
    QStringList users;
    bool checkReceived = false;
    DBUtils::UserInfo checkResult;

    QString clientBaseName;
    QString host;
    int port = 0;
    bool initialised = false;
    // What answer the running wait expects; any other answer, or one that comes when no wait
    // runs, is dropped, so that a late answer is never taken for a newer request.
    Awaiting awaiting = Awaiting::Nothing;
    QString checkedLogin;
};

#endif
