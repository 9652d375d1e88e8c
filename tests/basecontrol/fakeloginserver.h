// A stand-in login server whose answers a test writes by hand, for the cases a real server
// never produces (no logins, no answer).
#ifndef FAKELOGINSERVER_H
#define FAKELOGINSERVER_H

#include "command.h"
#include "netserver.h"
#include "netwaiter.h"

#include <QList>
#include <QObject>
#include <QString>

// Lets a test play the login server in the cases a real one never produces. FakeServer starts a
// NetServer made with port 0 and reads the port back through port(). It appends every command it
// receives to received, and lets the test wait until enough have arrived. It answers a request
// with a named command and optional arguments, sent back to the request's sender. loginCommand
// builds every reply with the fixed fields "0" and "MSG".
inline Command loginCommand(const QString &sender, const QString &receiver, const QString &name)
{
    return Command(sender, receiver, QStringLiteral("0"), QStringLiteral("MSG"), name);
}

struct FakeServer {
    NetServer server{QStringLiteral("LoginServer"), 0};
    QList<Command> received;

    bool start()
    {
        QObject::connect(&server, &NetServer::ProcessCommandFromNetServer,
                         [this](const Command &command) { received.append(command); });
        return server.Start();
    }
    int port() const { return server.ServerPort(); }
    bool waitForRequests(int count) const
    {
        return NetWaiter::waitUntil([this, count]() { return received.size() >= count; }, 5000);
    }
    void answer(const Command &request, const QString &name, const QList<Argument> &args = {})
    {
        Command reply = loginCommand(server.Name(), request.Sender(), name);
        for (const Argument &arg : args)
            reply.AddArgument(arg);
        server.SendCommand(reply, request.Sender());
    }
};

#endif
