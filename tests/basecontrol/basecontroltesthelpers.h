// What the tests of the base control library share: a controller whose login dialog answers
// from a script, the database account of the run, and a capture of the standard error stream.
#ifndef BASECONTROLTESTHELPERS_H
#define BASECONTROLTESTHELPERS_H

#include "basecontroller.h"
#include "dbutils.h"
#include "messagerecorder.h"
#include "testsupport.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QSharedMemory>
#include <QStringList>
#include <QTemporaryFile>

#include <cstdio>
#include <unistd.h>

class TestController : public BaseController
{
public:
    struct DialogCall {
        bool dbMode = false;
        QStringList logins;
    };

    TestController()
        : BaseController(QStringLiteral("1.1.11.258"), QStringLiteral("1.0.0"), QStringLiteral("Zetrov"),
                         QStringLiteral("VESPERA_KRT"), QStringLiteral("s_content_meta"))
    {
    }

    // What the login dialog answers next; with none left the base (cancelling) answer.
    QList<DBUtils::UserInfo> answers;
    QList<DialogCall> calls;

    DBUtils::UserInfo getNewUser(bool dbMode, const QStringList &logins) override
    {
        calls.append(DialogCall{dbMode, logins});
        if (answers.isEmpty())
            return BaseController::getNewUser(dbMode, logins);
        return answers.takeFirst();
    }

    DBUtils::UserInfo chosenLogin() const { return loginInfo; }
    void forgetLogin() { loginInfo = DBUtils::UserInfo(); }
    QSharedMemory *segment() const { return sharedMemory; }
    QString title() const { return titleText; }
    QString organization() const { return organizationName; }
    QString application() const { return applicationName; }
    QString firstVersion() const { return version; }
    QString otherVersion() const { return secondVersion; }
};

inline int countMessages(const MessageRecorder &recorder, const QString &text)
{
    int count = 0;
    const QList<MessageRecorder::Message> messages = recorder.messages();
    for (const MessageRecorder::Message &message : messages)
        count += message.message == text ? 1 : 0;
    return count;
}

struct DatabaseAccount {
    QString login;
    QString password;
};

// The account that opens the test database: the demo account on SQLite, the cluster's login
// role named like it on PostgreSQL.
inline DatabaseAccount databaseAccount()
{
    if (TestSupport::isPostgresRun()) {
        const TestSupport::PostgresServer s = TestSupport::postgresServer();
        return {s.demoUser, s.demoPassword};
    }
    return {QStringLiteral("demo"), QStringLiteral("demo")};
}

inline DBUtils::UserInfo dialogAnswer(const QString &userName, const QString &password,
                                      const QString &login = QString())
{
    DBUtils::UserInfo info;
    info.userName = userName;
    info.login = login;
    info.password = password;
    return info;
}

// Sends what this process writes to the standard error stream into a file while it lives.
class StderrCapture
{
public:
    StderrCapture()
    {
        file.open();
        std::fflush(stderr);
        saved = ::dup(2);
        ::dup2(file.handle(), 2);
    }
    ~StderrCapture() { finish(); }

    QString finish()
    {
        if (saved >= 0) {
            std::fflush(stderr);
            ::dup2(saved, 2);
            ::close(saved);
            saved = -1;
            QFile read(file.fileName());
            read.open(QIODevice::ReadOnly);
            text = QString::fromLocal8Bit(read.readAll());
        }
        return text;
    }

private:
    QTemporaryFile file;
    int saved = -1;
    QString text;
};

#endif
