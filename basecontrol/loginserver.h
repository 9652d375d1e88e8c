// The network end of the login protocol inside the login-server program: lists the logins of
// the users dictionary and checks a login and password, handing a checked client the database
// account to open its own connection with.
#ifndef LOGINSERVER_H
#define LOGINSERVER_H

#include "command.h"

#include <QObject>

class NetServer;

class LoginServer : public QObject
{
    Q_OBJECT
public:
    explicit LoginServer(QObject *parent = nullptr);
    ~LoginServer() override;

    // Listens under the name and port of the options ("LoginServer", 3103 when unset);
    // false, with a log line, when it cannot listen.
    bool init();
    bool destroy();

public slots:
    void processCommandFromNetServer(const Command &recvCmd);

private:
    NetServer *netServer = nullptr;
};

#endif
