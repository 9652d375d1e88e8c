#include "maildaemon.h"

#include <QDateTime>
#include <QDebug>
#include <QList>
#include <QTimer>

#include <functional>

#include "basebusinesslogic.h"
#include "connectionstate.h"
#include "fieldconstants.h"
#include "mailconstants.h"
#include "mailinstallations.h"
#include "mailutils.h"
#include "metabaseconstants.h"
#include "netconstants.h"
#include "netengine.h"
#include "objectdatahelper.h"
#include "objecthelper.h"
#include "objectqvariantproperty.h"
#include "systemutils.h"

const int MailDaemon::outboxCheckIntervalMs = 1000;
const int MailDaemon::defaultConfirmationTimeoutMs = 60 * 1000;
const int MailDaemon::defaultFirstRetryDelayMs = 1000;
const int MailDaemon::defaultLongestRetryDelayMs = 5 * 60 * 1000;
const int MailDaemon::defaultMaxClients = 16;

namespace {

const QString optionMailServerName = QStringLiteral("ИмяСервераПочтовогоДемона");
const QString optionMailServerPort = QStringLiteral("ПортСервераПочтовогоДемона");
const QString optionMailClientName = QStringLiteral("ИмяКлиентаПочтовогоДемона");
const QString deliveredField = QStringLiteral("ПризнакДоставки");
const QString finishedField = QStringLiteral("ПризнакЗавершенияОбработки");
// The eighth letter of the two address fields is the Latin "A".
const QString receiverAddressField = QStringLiteral("СетевойAдресПолучателя");
const QString incomingProcedureAlias = QStringLiteral("ProcessIncomingMessage");

// The message fields of the journals and the "cOM" arguments that carry them, in their order.
struct MessageField {
    QString field;
    QString argument;
};

const QList<MessageField> &messageFields()
{
    static const QList<MessageField> fields = {
        {QStringLiteral("УУИДСообщения"), MailConstants::paramUuid},
        {QStringLiteral("НаименованиеСообщения"), MailConstants::paramMessageName},
        {QStringLiteral("НаименованиеТаблицыДокумента"), MailConstants::paramMessageTableName},
        {QStringLiteral("ДанныеСообщения"), MailConstants::paramMessageData},
        {QStringLiteral("Отправитель"), MailConstants::paramSender},
        {QStringLiteral("СетевойAдресОтправителя"), MailConstants::paramSenderAddress},
        {QStringLiteral("Получатель"), MailConstants::paramReceiver},
        {receiverAddressField, MailConstants::paramReceiverAddress},
    };
    return fields;
}

// A line of the daemon's log: written when the log level exceeds level - 1.
void mailTrace(int level, const char *text, const QStringList &values = QStringList())
{
    if (logLevel < level)
        return;
    QDebug line = qDebug().noquote();
    line << logLinePrefix(level) << text;
    for (const QString &value : values)
        line << value;
}

// Runs a step on the database; when it failed and the session was found lost meanwhile (the
// server restarted or ended it), the log says so and the step runs once more on the session
// opened anew, so that the peer has its answer at once. Whether the step did its work.
bool onceMoreOnANewSession(const char *again, const QString &uuid, const std::function<bool()> &step)
{
    const quint64 reopenings = ConnectionState::instance().reopenings();
    if (step())
        return true;
    if (ConnectionState::instance().reopenings() == reopenings)
        return false;
    mailTrace(1, again, {uuid});
    return step();
}

} // namespace

MailDaemon::MailDaemon(QObject *parent)
    : QObject(parent),
      confirmationTimeoutMs(defaultConfirmationTimeoutMs),
      firstRetryDelayMs(defaultFirstRetryDelayMs),
      longestRetryDelayMs(defaultLongestRetryDelayMs),
      maxClients(defaultMaxClients),
      installations(new MailInstallations(this))
{
}

MailDaemon::~MailDaemon()
{
    // Normally destroy() has released all this; a daemon deleted without it leaves no engine
    // or timer working for nobody.
    delete mailOutboxCheckTimer;
    delete mailServer;
    qDeleteAll(mailClients);
}

void MailDaemon::setRetryDelays(int firstMilliseconds, int longestMilliseconds)
{
    firstRetryDelayMs = qMax(0, firstMilliseconds);
    longestRetryDelayMs = qMax(firstRetryDelayMs, longestMilliseconds);
}

ObjectDataUnit *MailDaemon::openJournal(const QString &alias)
{
    if (!objectHelper || !objectDataHelper)
        return nullptr;
    const ObjectHelper::ObjectInfo journal =
        objectHelper->getObjectByAlias(alias, ObjectHelper::ObjectInfo(MetabaseConstants::dictTable, 0),
                                       ObjectHelper::ObjectInfo(MetabaseConstants::dictTables, 0));
    ObjectDataUnit *unit = journal.id == 0
                               ? nullptr
                               : objectDataHelper->getContentDataUnit(journal, ObjectHelper::ObjectInfo(QString(), 0),
                                                                      ObjectHelper::ObjectInfo(QString(), 0));
    if (!unit) {
        mailTrace(1, "MailDaemon::The metadata has no journal", {alias});
        return nullptr;
    }
    // The daemon carries every message, whoever may see its row.
    unit->setPrivilegeMode(true);
    if (!unit->refresh(QStringList(), QStringList(), FieldConstants::fieldViews))
        mailTrace(1, "MailDaemon::Journal not read", {alias, unit->lastError()});
    return unit;
}

void MailDaemon::releaseJournals()
{
    if (objectDataHelper) {
        objectDataHelper->deleteObjectDataUnit(mailInboxUnit);
        objectDataHelper->deleteObjectDataUnit(mailOutboxUnit);
    }
    mailInboxUnit = nullptr;
    mailOutboxUnit = nullptr;
}

bool MailDaemon::init()
{
    mailTrace(3, "MailDaemon::Init");
    mailInboxUnit = openJournal(MailUtils::inboxAlias);
    mailOutboxUnit = openJournal(MailUtils::outboxAlias);

    mailServer = new NetEngine(NetEngine::ServerMode);
    connect(mailServer, &NetEngine::started, this, &MailDaemon::afterMailServerStarted);
    connect(mailServer, &NetEngine::processCommand, this, &MailDaemon::processCommand);
    connect(mailServer, &NetEngine::processEvent, this, &MailDaemon::processEvent);
    connect(mailServer, &NetEngine::exited, this, &MailDaemon::afterMailServerExited);
    const QMap<QString, QVariant> parameters = {
        {NetEngine::paramServerName, objectHelper ? objectHelper->getOptionValue(optionMailServerName).toString()
                                                  : QString()},
        {NetEngine::paramServerPort, objectHelper ? objectHelper->getOptionValue(optionMailServerPort).toInt() : 0},
    };
    if (!mailServer->init(parameters))
        mailTrace(1, "MailDaemon::Server not started: no messages are received on port",
                  {QString::number(parameters.value(NetEngine::paramServerPort).toInt())});

    mailOutboxCheckTimer = new QTimer();
    connect(mailOutboxCheckTimer, &QTimer::timeout, this, &MailDaemon::mailOutboxCheckTimerTimeout);
    mailOutboxCheckTimer->start(outboxCheckIntervalMs);
    return true;
}

bool MailDaemon::destroy()
{
    mailTrace(3, "MailDaemon::Destroy");
    // The host may call this while its event loop still runs (a service told to stop): nothing
    // of the daemon may work after it.
    delete mailOutboxCheckTimer;
    mailOutboxCheckTimer = nullptr;
    if (mailServer) {
        mailServer->disconnect(this);
        mailServer->exit();
        delete mailServer;
        mailServer = nullptr;
    }
    for (NetEngine *engine : qAsConst(mailClients)) {
        engine->disconnect(this);
        engine->exit();
        delete engine;
    }
    mailClients.clear();
    mailOutboxMessages.clear();
    waitingRows.clear();
    confirmedMessages.clear();
    releaseJournals();
    return true;
}

QString MailDaemon::findMailClientUuid(NetEngine *engine) const
{
    for (auto it = mailClients.cbegin(); it != mailClients.cend(); ++it)
        if (it.value() == engine)
            return it.key();
    return QString();
}

Command MailDaemon::makeOutgoingMessageCmd(NetEngine *engine, const ObjectDataUnit::DataItem &item) const
{
    Command cmd(engine ? engine->getNetClientName() : QString(), engine ? engine->getNetServerName() : QString(),
                QStringLiteral("0"), NetConstants::typeMSG, MailConstants::cmdOutgoingMessage);
    for (const MessageField &f : messageFields())
        cmd.AddArgument(f.argument, item.values.value(f.field).value.toString());
    return cmd;
}

Command MailDaemon::makeOutgoingConfirmationCmd(const Command &cmd) const
{
    Command confirmation(cmd.Receiver(), cmd.Sender(), cmd.Index(), NetConstants::typeMSG,
                         MailConstants::cmdOutgoingConfirmation);
    confirmation.AddArgument(MailConstants::paramUuid, cmd.GetArgument(MailConstants::paramUuid).Value());
    return confirmation;
}

int MailDaemon::portOfAddress(const QString &address)
{
    const int colon = address.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return 0;
    bool ok = false;
    const int port = address.mid(colon + 1).section(QLatin1Char(':'), 0, 0).toInt(&ok, 10);
    return ok && port > 0 ? port : 0;
}

QMap<QString, QVariant> MailDaemon::clientParameters(const ObjectDataUnit::DataItem &item) const
{
    const QString address = item.values.value(receiverAddressField).value.toString();
    int port = portOfAddress(address);
    if (port == 0 && objectHelper)
        port = objectHelper->getOptionValue(optionMailServerPort).toInt();
    return {
        {NetEngine::paramClientName, objectHelper ? objectHelper->getOptionValue(optionMailClientName).toString()
                                                  : QString()},
        {NetEngine::paramServerName, objectHelper ? objectHelper->getOptionValue(optionMailServerName).toString()
                                                  : QString()},
        {NetEngine::paramServerAddress, address},
        {NetEngine::paramServerPort, port},
    };
}

void MailDaemon::mailOutboxCheckTimerTimeout()
{
    mailTrace(3, "MailDaemon::Check outbox");
    if (!mailOutboxUnit || !mailOutboxCheckTimer)
        return;
    // Rows whose flags were never set count as not finished and not delivered. The delivery
    // condition only spares reading rows that would be skipped anyway.
    const QString table = mailOutboxUnit->getDataUnit().tableName;
    const QStringList conditions = {QStringLiteral("%1.%2 != TRUE").arg(table, finishedField),
                                    QStringLiteral("%1.%2 != TRUE").arg(table, deliveredField)};
    if (!mailOutboxUnit->refresh(conditions, QStringList(), FieldConstants::fieldViews)) {
        mailTrace(1, "MailDaemon::Outbox not read", {mailOutboxUnit->getDataUnit().tableName,
                                                      mailOutboxUnit->lastError()});
        return;
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    waitingRows.clear();
    for (int row = 0; row < mailOutboxUnit->getDataItemsCount(); ++row) {
        const QString uuid = mailOutboxUnit->getObjectFieldValue(MailUtils::messageIdField, row).toString();
        const bool delivered = mailOutboxUnit->getObjectFieldValue(deliveredField, row).toBool();
        if (mailOutboxMessages.contains(uuid) || delivered)
            continue;
        const ObjectDataUnit::DataItem item =
            mailOutboxUnit->getObjectDataItem(row, mailOutboxUnit->getDataItemsCount());
        if (uuid.isEmpty()) {
            // Its confirmation could name nothing: it would be sent for ever.
            if (!reportedRows.contains(item.id)) {
                reportedRows.insert(item.id);
                mailTrace(1, "MailDaemon::Outgoing row without a message identifier is not sent; row",
                          {QString::number(item.id)});
            }
            continue;
        }
        const QString receiverHost =
            MailInstallations::hostOf(item.values.value(receiverAddressField).value.toString());
        if (MailInstallations::isDocumentationAddress(receiverHost)) {
            // Examples and demonstrations name such addresses; no real installation has one.
            if (!reportedRows.contains(item.id)) {
                reportedRows.insert(item.id);
                mailTrace(1, "MailDaemon::Outgoing message to an address reserved for documentation is not sent",
                          {uuid, receiverHost});
            }
            continue;
        }
        const auto retry = retries.constFind(uuid);
        if (retry != retries.constEnd() && retry->notBefore > now)
            continue;
        waitingRows.append(qMakePair(uuid, item));
    }
    startWaitingClients();
}

void MailDaemon::startWaitingClients()
{
    // Rows taken by this check wait for a free client engine; the next check takes them anew.
    while (!waitingRows.isEmpty() && mailClients.size() < maxClients) {
        const QPair<QString, ObjectDataUnit::DataItem> row = waitingRows.takeFirst();
        if (!mailOutboxMessages.contains(row.first))
            startClient(row.first, row.second);
    }
}

void MailDaemon::startClient(const QString &uuid, const ObjectDataUnit::DataItem &item)
{
    mailOutboxMessages.insert(uuid, item);
    auto *engine = new NetEngine(NetEngine::ClientMode);
    mailClients.insert(uuid, engine);
    connect(engine, &NetEngine::started, this, &MailDaemon::afterMailClientStarted);
    connect(engine, &NetEngine::processCommand, this, &MailDaemon::processCommand);
    connect(engine, &NetEngine::processEvent, this, &MailDaemon::processEvent);
    connect(engine, &NetEngine::exited, this, &MailDaemon::afterMailClientExited);
    // A failed start is reported by exited(), which ends the attempt.
    engine->init(clientParameters(item));
}

void MailDaemon::afterMailClientStarted()
{
    mailTrace(3, "MailDaemon::Client started");
    auto *engine = qobject_cast<NetEngine *>(sender());
    const QString uuid = findMailClientUuid(engine);
    if (uuid.isEmpty())
        return;
    mailTrace(3, "MailDaemon::Client send outgoing message", {uuid});
    if (!engine->sendCommand(makeOutgoingMessageCmd(engine, mailOutboxMessages.value(uuid)))) {
        engine->exit();
        return;
    }
    // A peer that took the message but never confirms it (it could not store it) must not
    // hold it for good: the engine ends and the message is sent again later.
    auto *deadline = new QTimer(engine);
    deadline->setObjectName(QStringLiteral("confirmationDeadline"));
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, engine, [engine, uuid, this]() {
        mailTrace(1, "MailDaemon::No confirmation of message; it is sent again later",
                  {uuid, QString::number(confirmationTimeoutMs)});
        engine->exit();
    });
    deadline->start(confirmationTimeoutMs);
}

void MailDaemon::afterMailServerStarted()
{
    mailTrace(3, "MailDaemon::Server started");
}

void MailDaemon::afterMailServerExited()
{
    mailTrace(3, "MailDaemon::Server exited");
}

void MailDaemon::afterMailClientExited()
{
    mailTrace(3, "MailDaemon::Client exited");
    auto *engine = qobject_cast<NetEngine *>(sender());
    const QString uuid = findMailClientUuid(engine);
    if (uuid.isEmpty())
        return;
    mailClients.remove(uuid);
    // Deleted from the event loop: this runs inside one of the engine's own signals.
    engine->deleteLater();
    // A delivered row is not read again; an undelivered one is taken again after a pause.
    mailOutboxMessages.remove(uuid);
    if (confirmedMessages.remove(uuid))
        retries.remove(uuid);
    else
        scheduleRetry(uuid);
    startWaitingClients();
}

void MailDaemon::scheduleRetry(const QString &uuid)
{
    Retry &retry = retries[uuid];
    ++retry.failures;
    qint64 delay = firstRetryDelayMs;
    for (int i = 1; i < retry.failures && delay < longestRetryDelayMs; ++i)
        delay *= 2;
    delay = qMin<qint64>(delay, longestRetryDelayMs);
    retry.notBefore = QDateTime::currentMSecsSinceEpoch() + delay;
    mailTrace(3, "MailDaemon::Message not delivered; next attempt after ms",
              {uuid, QString::number(delay)});
}

void MailDaemon::processCommand(Command cmd)
{
    mailTrace(7, "MailDaemon::Process command", {cmd.Cmd()});
    auto *engine = qobject_cast<NetEngine *>(sender());
    if (mailServer && cmd.Receiver() == mailServer->selfName()) {
        if (cmd.Cmd() != MailConstants::cmdOutgoingMessage)
            return;
        // A message is taken only from a peer that connected to our server, and the
        // confirmation goes back the same way.
        if (engine != mailServer) {
            mailTrace(1, "MailDaemon::Message that did not come through the server is ignored",
                      {cmd.GetArgument(MailConstants::paramUuid).Value()});
            return;
        }
        receiveMessage(cmd);
        return;
    }
    if (cmd.Cmd() == MailConstants::cmdOutgoingConfirmation)
        receiveConfirmation(cmd, engine);
}

void MailDaemon::receiveMessage(const Command &cmd)
{
    const QString uuid = cmd.GetArgument(MailConstants::paramUuid).Value();
    mailTrace(7, "MailDaemon::Server received incoming message", {uuid});
    if (uuid.isEmpty()) {
        // Nothing could match it again or confirm it.
        mailTrace(1, "MailDaemon::Incoming message without an identifier is ignored; sender", {cmd.Sender()});
        return;
    }
    installations->check(cmd, [this, cmd, uuid](const QString &refusal) {
        if (!refusal.isEmpty()) {
            mailTrace(1, "MailDaemon::Message refused, neither stored nor confirmed:", {uuid, refusal});
            return;
        }
        // The daemon may have been stopped while a host name was looked up.
        if (mailServer)
            storeMessage(cmd);
    });
}

void MailDaemon::storeMessage(const Command &cmd)
{
    const QString uuid = cmd.GetArgument(MailConstants::paramUuid).Value();
    QMap<QString, QVariant> attributes;
    for (const MessageField &f : messageFields())
        attributes.insert(f.field, cmd.GetArgument(f.argument).Value());
    if (!mailUtils) {
        mailTrace(1, "MailDaemon::No mail journals; incoming message not stored", {uuid});
        return;
    }
    // Read and stored as one step: a step whose session was lost (in the read, or in the store's
    // transaction, which is undone then) goes once more on the session opened anew, the read
    // first, so that a store whose commit the server made before the loss is not made twice.
    enum class Inbox { Unread, There, Stored, NotStored };
    Inbox outcome = Inbox::Unread;
    onceMoreOnANewSession("MailDaemon::The database session was lost; the inbox is read again",
                          attributes.value(MailUtils::messageIdField).toString(), [this, &attributes, &outcome]() {
                              bool read = false;
                              if (mailUtils->haveMessageInMailInbox(attributes, &read))
                                  outcome = Inbox::There;
                              else if (!read)
                                  outcome = Inbox::Unread;
                              else
                                  outcome = mailUtils->putMessageToMailInbox(attributes) ? Inbox::Stored
                                                                                         : Inbox::NotStored;
                              return outcome == Inbox::There || outcome == Inbox::Stored;
                          });
    switch (outcome) {
    case Inbox::Unread:
        // "Not read" is no "not there": stored now, a message stored before would be stored twice.
        // Unconfirmed, the sender sends it again later.
        mailTrace(1, "MailDaemon::The inbox could not be read; the incoming message is neither stored nor confirmed",
                  {uuid});
        return;
    case Inbox::There:
        mailTrace(7, "MailDaemon::Error, incoming message", {uuid, QStringLiteral("already in inbox")});
        break;
    case Inbox::Stored:
        runIncomingMessageProcedure(uuid);
        break;
    case Inbox::NotStored:
        // Unconfirmed, the sender keeps the message and sends it again later.
        mailTrace(7, "MailDaemon::Error, can't put incoming message", {uuid, QStringLiteral("to inbox")});
        mailTrace(1, "MailDaemon::Incoming message not stored; it stays unconfirmed", {uuid});
        return;
    }
    mailServer->sendCommand(makeOutgoingConfirmationCmd(cmd));
}

void MailDaemon::runIncomingMessageProcedure(const QString &uuid)
{
    if (!objectHelper)
        return;
    const ObjectHelper::ObjectInfo container(MetabaseConstants::procedures, 0);
    const ObjectHelper::ObjectInfo procedure = objectHelper->getObjectByAlias(
        incomingProcedureAlias, ObjectHelper::ObjectInfo(MetabaseConstants::procedure, 0), container);
    if (procedure.id == 0) {
        mailTrace(1, "MailDaemon::The metadata has no procedure; message stored without processing",
                  {incomingProcedureAlias, uuid});
        return;
    }
    const QList<ObjectProperty *> properties = {
        new ObjectQVariantProperty(MailUtils::messageIdField, uuid, true, QVariant())};
    BaseBusinessLogic::executeOperation(procedure, container, MetabaseConstants::operationGET, properties);
    // A logic that ran took the property over; one nobody took is ours to free.
    for (ObjectProperty *property : properties)
        if (!property->parent())
            delete property;
}

void MailDaemon::receiveConfirmation(const Command &cmd, NetEngine *engine)
{
    const QString uuid = cmd.GetArgument(MailConstants::paramUuid).Value();
    mailTrace(7, "MailDaemon::Client received confirmation", {uuid});
    // Only the peer the message went to may confirm it, on the connection that carried it.
    NetEngine *client = mailClients.value(uuid);
    if (uuid.isEmpty() || !client || client != engine) {
        mailTrace(1, "MailDaemon::Confirmation refused: it does not come from the peer the message went to",
                  {uuid, cmd.Sender()});
        return;
    }
    const QMap<QString, QVariant> attributes = {{MailUtils::messageIdField, uuid}, {deliveredField, true}};
    // Written again on a session opened anew, the message need not be sent once more.
    const bool marked = mailUtils
                        && onceMoreOnANewSession(
                            "MailDaemon::The database session was lost; the delivery mark is written again", uuid,
                            [this, &attributes]() { return mailUtils->setMailOutboxMessageAttributes(attributes); });
    if (!marked) {
        mailTrace(1, "MailDaemon::Delivery mark not written; the message is sent again later", {uuid});
        return;
    }
    confirmedMessages.insert(uuid);
    if (auto *deadline = client->findChild<QTimer *>(QStringLiteral("confirmationDeadline")))
        deadline->stop();
    client->exit();
}

void MailDaemon::processEvent(Command cmd)
{
    mailTrace(7, "MailDaemon::Process event", {cmd.Cmd()});
}

#include "moc_maildaemon.cpp"
