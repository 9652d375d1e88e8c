// The network end of the login protocol inside the login-server program: lists the logins of
// the users dictionary and checks a login and password, handing a checked client the database
// account for clients to open its own connection with (never the server's own). Failed checks
// slow further guessing down, per login and per peer address. The log keeps a line for every
// failed or refused check of a login the users dictionary holds, however many made-up logins
// flood it.
#ifndef LOGINSERVER_H
#define LOGINSERVER_H

#include "command.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QSet>

class NetServer;

// How failed password checks are answered. After the free failures of a login (or of a peer
// address) each further failure makes that login (or address) wait: firstDelayMs, doubled with
// every failure up to maxDelayMs. While it waits its requests are refused without a check.
// Every refusal is answered late, when the wait is over, but never later than maxAnswerDelayMs
// (clients give up after 30 seconds); the answer is sent by a timer, so the server goes on
// serving everybody else meanwhile. A login's failures are forgotten on its next successful
// check; any record is forgotten once it has been quiet for forgetAfterMs.
//
// The failures of logins that exist are always kept (there are as many as the users dictionary
// holds). Those of made-up logins and of peer addresses are kept up to maxRecords each; when a
// flood fills them, the quiet records go first, then those with the fewest failures, and a
// record that makes its login or address wait never goes.
struct LoginBackoff {
    // Settings keys, in the group "LoginServer" of the system's settings.
    static const QString groupName;
    static const QString keyLoginFailuresBeforeDelay;
    static const QString keyPeerFailuresBeforeDelay;
    static const QString keyFirstDelay;         // "firstDelayMs"
    static const QString keyMaxDelay;           // "maxDelayMs"
    static const QString keyMaxAnswerDelay;     // "maxAnswerDelayMs"
    static const QString keyForgetAfter;        // "forgetFailuresAfterMs"
    static const QString keyMaxRecords;         // "maxFailureRecords"

    int loginFailuresBeforeDelay = 3;
    int peerFailuresBeforeDelay = 10;
    int firstDelayMs = 1000;
    int maxDelayMs = 5 * 60 * 1000;
    int maxAnswerDelayMs = 20 * 1000;
    int forgetAfterMs = 15 * 60 * 1000;
    int maxRecords = 10000;

    // The values of the system's settings; missing keys keep the defaults above.
    static LoginBackoff fromSettings();
    // The wait after the given number of failures in a row, of which `free` cost nothing.
    int delayAfter(int failures, int free) const;
};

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

    // The database account a checked client gets (the controller's account for clients). None
    // set: a checked client gets its identifier and login, and no account.
    void setClientAccount(const QString &login, const QString &password);

    LoginBackoff backoff() const { return limits; }
    // Replaces the rules; the failures counted so far are forgotten.
    void setBackoff(const LoginBackoff &rules);
    // Failure records held now: of existing logins, of made-up logins and of peer addresses.
    int failureRecordCount() const;

public slots:
    void processCommandFromNetServer(const Command &recvCmd);

private:
    struct FailureRecord {
        int failures = 0;
        qint64 blockedUntil = 0;   // on `clock`
        qint64 lastFailure = 0;
    };

    using FailureRecords = QHash<QString, FailureRecord>;

    void checkUser(const Command &command);
    // The record under the key, started afresh when it has been quiet long enough; null if none.
    FailureRecord *liveRecord(FailureRecords &records, const QString &key, qint64 now) const;
    // The record to count a failure on; in a bounded table null when the table is full of
    // records that make their login or address wait.
    FailureRecord *recordToCount(FailureRecords &records, const QString &key, qint64 now, bool bounded);
    bool makeRoom(FailureRecords &records, qint64 now);
    bool isQuiet(const FailureRecord &record, qint64 now) const;
    // Whether the users dictionary holds the login, asked without a password check: a login
    // with failures kept here does; else the dictionary's logins, read at most once a second.
    bool isUsersLogin(const QString &login, qint64 now);
    void sendLater(const Command &answer, qint64 delayMs);

    // The database account as an answer carries it. Packing starts a compressor, which takes
    // more time and memory than the rest of a check, so it is packed again only when the
    // account changes.
    struct PackedAccount {
        QString login;
        QString password;
        QString packedLogin;
        QString packedPassword;
    };
    const PackedAccount &packed(const QString &login, const QString &password);

    NetServer *netServer = nullptr;
    QString clientLogin;
    QString clientPassword;
    PackedAccount packedAccount;
    LoginBackoff limits;
    QElapsedTimer clock;
    FailureRecords knownLoginFailures;   // logins of the users dictionary
    FailureRecords otherLoginFailures;   // logins it does not hold
    FailureRecords peerFailures;
    static const int dictionaryMaxAgeMs = 1000;
    QSet<QString> dictionaryLogins;
    qint64 dictionaryReadAt = -1;   // on `clock`; never read yet
    // Clients with an answer still to come: one request at a time is taken from each.
    QSet<QString> waitingClients;
};

#endif
