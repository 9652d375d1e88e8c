// The engine of the mail daemon. It receives the messages of other installations on one server
// engine, stores them in the incoming-message journal, runs "ProcessIncomingMessage" for each and
// confirms it with "cOC"; every second it takes the undelivered rows of the outgoing-message
// journal and sends each one as "cOM" over a client engine of its own, and marks a row delivered
// when the peer it went to confirms it.
//
// A message is taken only when it is addressed to this installation and comes from one it
// knows (MailInstallations); any other is logged and neither stored nor confirmed. A row whose
// receiver address is one reserved for documentation is never sent.
//
// A message whose client engine ends without a confirmation (the peer could not be reached,
// dropped the connection, or did not confirm in time) is taken again after a pause that grows
// with every failed attempt, so nothing is lost; a message that the peer stored but whose
// confirmation was lost is sent again, and the peer, which already holds it, only confirms it.
#ifndef MAILDAEMON_H
#define MAILDAEMON_H

#include <QHash>
#include <QList>
#include <QPair>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "command.h"
#include "objectdataunit.h"

class MailInstallations;
class NetEngine;
class QTimer;

class MailDaemon : public QObject
{
    Q_OBJECT
public:
    explicit MailDaemon(QObject *parent = nullptr);
    ~MailDaemon() override;

    // Opens the journals, starts the server engine and the outbox timer; true.
    bool init();
    // Stops the outbox timer, the server engine and the client engines still running; true.
    bool destroy();

    // The key under which mailClients holds the engine (the first in key order); empty if none.
    QString findMailClientUuid(NetEngine *engine) const;
    // "cOM" of an outgoing row, sent through the given client engine.
    Command makeOutgoingMessageCmd(NetEngine *engine, const ObjectDataUnit::DataItem &item) const;
    // "cOC" answering a received "cOM".
    Command makeOutgoingConfirmationCmd(const Command &cmd) const;

    // The port a recipient address names: the decimal number between its first ":" and the next
    // ":" (or the end); 0 when there is none or it is no port number.
    static int portOfAddress(const QString &address);
    // The parameter set of the client engine that carries an outgoing row.
    QMap<QString, QVariant> clientParameters(const ObjectDataUnit::DataItem &item) const;

    // How long a sent message may wait for its confirmation before its client engine is ended
    // and the message is sent again later.
    void setConfirmationTimeout(int milliseconds) { confirmationTimeoutMs = milliseconds; }
    // The pause before a message is taken again after its first failed attempt; it doubles with
    // each further failure up to the longest pause.
    void setRetryDelays(int firstMilliseconds, int longestMilliseconds);
    // Most client engines running at once; further rows of a check wait for a free one.
    void setMaxClients(int count) { maxClients = qMax(1, count); }

    NetEngine *getMailServer() const { return mailServer; }
    QTimer *getOutboxCheckTimer() const { return mailOutboxCheckTimer; }
    // The messages that have a client engine now.
    QStringList getMailClientIds() const { return mailClients.keys(); }

    static const int outboxCheckIntervalMs;     // 1000
    static const int defaultConfirmationTimeoutMs;
    static const int defaultFirstRetryDelayMs;
    static const int defaultLongestRetryDelayMs;
    static const int defaultMaxClients;

public slots:
    void mailOutboxCheckTimerTimeout();
    void afterMailServerStarted();
    void afterMailClientStarted();
    void afterMailServerExited();
    void afterMailClientExited();
    void processCommand(Command cmd);
    void processEvent(Command cmd);

private:
    struct Retry {
        int failures = 0;
        qint64 notBefore = 0;   // milliseconds since the epoch
    };

    void receiveMessage(const Command &cmd);
    void storeMessage(const Command &cmd);
    void receiveConfirmation(const Command &cmd, NetEngine *engine);
    void runIncomingMessageProcedure(const QString &uuid);
    void startClient(const QString &uuid, const ObjectDataUnit::DataItem &item);
    void scheduleRetry(const QString &uuid);
    void startWaitingClients();
    ObjectDataUnit *openJournal(const QString &alias);
    void releaseJournals();

    NetEngine *mailServer = nullptr;
    QMap<QString, NetEngine *> mailClients;
    QMap<QString, ObjectDataUnit::DataItem> mailOutboxMessages;
    ObjectDataUnit *mailInboxUnit = nullptr;
    ObjectDataUnit *mailOutboxUnit = nullptr;
    QTimer *mailOutboxCheckTimer = nullptr;

    // Messages whose delivery mark this run has written.
    QSet<QString> confirmedMessages;
    QHash<QString, Retry> retries;
    // Outgoing rows that are not sent (no identifier, a documentation address), reported once.
    QSet<quint64> reportedRows;
    MailInstallations *installations = nullptr;
    int confirmationTimeoutMs;
    int firstRetryDelayMs;
    int longestRetryDelayMs;
    int maxClients;
    // Rows of the last outbox check that wait for a free client engine, in journal order.
    QList<QPair<QString, ObjectDataUnit::DataItem>> waitingRows;
};

#endif
