/*
 * Decides whether a received message is taken, from settings that are read again at most once a
 * second. check refuses at once when there is no own name, when the receiver is not one of the own
 * names, or when the sender is not a known name and host pair. Otherwise it puts every host the
 * message depends on into one shared Decision, and resolve answers each host with its addresses.
 * Each answer lowers the Decision's counter, and the last one runs decide, which checks the
 * receiver, a sender naming this installation, and the message's source in that order.
 */
#include "mailinstallations.h"

#include <QHostInfo>
#include <QNetworkInterface>
#include <QSharedPointer>

#include "applicationconstants.h"
#include "mailconstants.h"
#include "programsettings.h"

const QString MailInstallations::settingsGroup = QStringLiteral("MailDaemon");
const QString MailInstallations::keyInstallationName = QStringLiteral("installationName");
const QString MailInstallations::keyInstallationAddresses = QStringLiteral("installationAddresses");
const QString MailInstallations::keyKnownInstallations = QStringLiteral("knownInstallations");
const QString MailInstallations::keyName = QStringLiteral("name");
const QString MailInstallations::keyAddress = QStringLiteral("address");

namespace {

// refresh rebuilds the settings and the shared look-ups only when this many milliseconds have
// passed.
const int refreshAfterMs = 1000;

// One key per machine: an IPv4 address seen through an IPv6 socket counts as itself.
QHostAddress plain(const QHostAddress &address)
{
    // toIPv4Address succeeds for a plain IPv4 address and for an IPv4-mapped IPv6 one, so both
    // become the same QHostAddress and compare equal in contains and ==.
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4) : address;
}

} // namespace

// A message under decision: its texts, and the addresses its hosts stand for once looked up.
struct MailInstallations::Decision {
    QString sender;
    QString senderHost;
    QString receiverHost;
    QHostAddress source;
    bool senderIsThisInstallation = false;
    QList<QHostAddress> senderAddresses;
    QList<QHostAddress> ownAddresses; // of installationAddresses, for a sender naming this one
    QList<QHostAddress> receiverAddresses;
    bool receiverHostIsOurs = false;
    // Answers still owed, plus one that check holds until every look-up is started, so an answer
    // given at once cannot decide early.
    int waiting = 0;
    std::function<void(const QString &)> done;
};

// A host name looked up in this second, and the decisions waiting for it.
struct MailInstallations::Lookup {
    // Set once QHostInfo has answered; later callers in the same second get the addresses at once.
    bool done = false;
    QList<QHostAddress> addresses;
    // Callbacks queued while the look-up is under way.
    QList<std::function<void(const QList<QHostAddress> &)>> waiting;
};

MailInstallations::MailInstallations(QObject *parent) : QObject(parent) {}

QString MailInstallations::hostOf(const QString &address)
{
    // For "peer:2525" this gives "peer"; a text without ":" is returned whole, trimmed.
    return address.section(QLatin1Char(':'), 0, 0).trimmed();
}

bool MailInstallations::isDocumentationAddress(const QString &host)
{
    // Only a written address can be in these ranges; a host name is not looked up and counts as
    // not reserved.
    QHostAddress address;
    if (!address.setAddress(host))
        return false;
    address = plain(address);
    static const QList<QPair<QHostAddress, int>> ranges = {
        QHostAddress::parseSubnet(QStringLiteral("192.0.2.0/24")),
        QHostAddress::parseSubnet(QStringLiteral("198.51.100.0/24")),
        QHostAddress::parseSubnet(QStringLiteral("203.0.113.0/24")),
        QHostAddress::parseSubnet(QStringLiteral("2001:db8::/32"))};
    for (const auto &range : ranges)
        if (address.isInSubnet(range))
            return true;
    return false;
}

void MailInstallations::refresh()
{
    // age is invalid until the first call, so the first check always reads the settings.
    if (age.isValid() && age.elapsed() < refreshAfterMs)
        return;
    age.start();
    ownNames.clear();
    ownHosts.clear();
    knownPeers.clear();
    machineAddresses.clear();
    // Names are looked up afresh; a look-up still under way serves those that wait for it.
    lookups.clear();
    for (const QHostAddress &address : QNetworkInterface::allAddresses())
        machineAddresses.append(plain(address));

    ProgramSettings settings;
    settings.beginGroup(settingsGroup);
    // A blank or whitespace-only name is dropped, so it can never match a receiver.
    for (const QString &name : settings.value(keyInstallationName).toStringList())
        if (!name.trimmed().isEmpty())
            ownNames.append(name.trimmed());
    // Only the host part is kept, lower-cased, so a port or a difference in case never matters.
    for (const QString &address : settings.value(keyInstallationAddresses).toStringList())
        if (!hostOf(address).isEmpty())
            ownHosts.insert(hostOf(address).toLower());
    const int count = settings.beginReadArray(keyKnownInstallations);
    for (int i = 0; i < count; ++i) {
        settings.setArrayIndex(i);
        const QString name = settings.value(keyName).toString().trimmed();
        const QString host = hostOf(settings.value(keyAddress).toString()).toLower();
        // An entry that lacks a name or a host is skipped, so it can never match a sender.
        if (!name.isEmpty() && !host.isEmpty())
            knownPeers.insert(qMakePair(name, host));
    }
    settings.endArray();
    settings.endGroup();
}

bool MailInstallations::isThisMachine(const QHostAddress &address) const
{
    const QHostAddress key = plain(address);
    return !key.isNull() && (key.isLoopback() || machineAddresses.contains(key));
}

void MailInstallations::check(const Command &message, const std::function<void(const QString &refusal)> &done)
{
    refresh();
    const QString sender = message.GetArgument(MailConstants::paramSender).Value();
    const QString senderAddress = message.GetArgument(MailConstants::paramSenderAddress).Value();
    const QString receiver = message.GetArgument(MailConstants::paramReceiver).Value();
    const QString receiverAddress = message.GetArgument(MailConstants::paramReceiverAddress).Value();
    if (ownNames.isEmpty()) {
        done(QStringLiteral("this installation has no name yet: set [%1] %2 in the settings")
                 .arg(settingsGroup, keyInstallationName));
        return;
    }
    // Receiver names are compared exactly, case included, against the trimmed own names.
    if (!ownNames.contains(receiver)) {
        done(QStringLiteral("it is addressed to \"%1\", not to this installation (%2)")
                 .arg(receiver, ownNames.join(QStringLiteral(", "))));
        return;
    }

    // The callbacks share this, so it lives until the last of them has run, even after check
    // returns.
    auto decision = QSharedPointer<Decision>::create();
    decision->sender = sender;
    decision->senderHost = hostOf(senderAddress);
    decision->receiverHost = hostOf(receiverAddress);
    decision->source = plain(message.ReceivedFrom());
    decision->done = done;
    // A sender naming this installation needs no knownInstallations entry; decide checks where it
    // came from instead.
    decision->senderIsThisInstallation = ownNames.contains(sender);
    if (!decision->senderIsThisInstallation
        && !knownPeers.contains(qMakePair(sender, decision->senderHost.toLower()))) {
        done(QStringLiteral("its sender \"%1\" at \"%2\" is no installation this one knows: add it to [%3] %4 "
                            "in the settings")
                 .arg(sender, senderAddress, settingsGroup, keyKnownInstallations));
        return;
    }
    // A configured receiver host needs no look-up; any other host must resolve to an address of
    // this machine.
    decision->receiverHostIsOurs = ownHosts.contains(decision->receiverHost.toLower());

    // Decided once every host it names stands for its addresses; that may be at once.
    decision->waiting = 1;
    auto oneLess = [this, decision]() {
        if (--decision->waiting == 0)
            decide(decision);
    };
    // An empty sender host is not looked up, so senderAddresses stays empty and decide refuses the
    // message.
    if (!decision->senderHost.isEmpty()) {
        ++decision->waiting;
        resolve(decision->senderHost, [decision, oneLess](const QList<QHostAddress> &addresses) {
            decision->senderAddresses = addresses;
            oneLess();
        });
    }
    if (!decision->receiverHostIsOurs && !decision->receiverHost.isEmpty()) {
        ++decision->waiting;
        resolve(decision->receiverHost, [decision, oneLess](const QList<QHostAddress> &addresses) {
            decision->receiverAddresses = addresses;
            oneLess();
        });
    }
    // A message that names this installation as its sender comes from this machine or from one
    // of the installation's own addresses, whatever address it gives for itself.
    if (decision->senderIsThisInstallation && !isThisMachine(decision->source)) {
        for (const QString &host : qAsConst(ownHosts)) {
            ++decision->waiting;
            resolve(host, [decision, oneLess](const QList<QHostAddress> &addresses) {
                decision->ownAddresses.append(addresses);
                oneLess();
            });
        }
    }
    // This releases the hold of 1. With written addresses only, each resolve raises and lowers
    // waiting at once, so this call takes it to 0 and decides before check returns.
    oneLess();
}

void MailInstallations::resolve(const QString &host, const std::function<void(const QList<QHostAddress> &)> &take)
{
    QHostAddress literal;
    // A written address needs no look-up and is answered before resolve returns.
    if (literal.setAddress(host)) {
        take({plain(literal)});
        return;
    }
    const QString key = host.toLower();
    // operator[] inserts a null pointer for a new key, which the branches below tell apart from a
    // look-up that has started.
    QSharedPointer<Lookup> &lookup = lookups[key];
    if (lookup && lookup->done) {
        take(lookup->addresses);
        return;
    }
    if (lookup) {
        lookup->waiting.append(take);
        return;
    }
    lookup = QSharedPointer<Lookup>::create();
    lookup->waiting.append(take);
    ++lookupsStarted;
    // The callback keeps its own reference, so the look-up outlives refresh dropping it from
    // lookups.
    const QSharedPointer<Lookup> started = lookup;
    QHostInfo::lookupHost(host, this, [started](const QHostInfo &info) {
        // A failed look-up gives no addresses, and the decisions that wait for it then refuse.
        for (const QHostAddress &address : info.addresses())
            started->addresses.append(plain(address));
        started->done = true;
        // The queue is copied and emptied before the callbacks run, so nothing is appended to a
        // list that is being walked.
        const auto waiting = started->waiting;
        started->waiting.clear();
        for (const auto &take : waiting)
            take(started->addresses);
    });
}

void MailInstallations::decide(const QSharedPointer<Decision> &decision)
{
    // The receiver is here when its host is configured, or when any address it resolves to is
    // loopback or belongs to this machine.
    bool receiverHere = decision->receiverHostIsOurs;
    for (const QHostAddress &address : qAsConst(decision->receiverAddresses))
        receiverHere = receiverHere || isThisMachine(address);
    if (!receiverHere) {
        decision->done(QStringLiteral("its receiver address \"%1\" is no address of this installation: add it to "
                                      "[%2] %3 in the settings if it is one")
                           .arg(decision->receiverHost, settingsGroup, keyInstallationAddresses));
        return;
    }
    if (decision->senderIsThisInstallation && !isThisMachine(decision->source)
        && !decision->ownAddresses.contains(decision->source)) {
        decision->done(QStringLiteral("it names this installation (\"%1\") as its sender but came from %2, which is "
                                      "neither this machine nor one of [%3] %4")
                           .arg(decision->sender, decision->source.toString(), settingsGroup, keyInstallationAddresses));
        return;
    }
    // The message must come from where its sender is; two addresses of this machine are one.
    bool fromSender = false;
    for (const QHostAddress &address : qAsConst(decision->senderAddresses))
        fromSender = fromSender || address == decision->source
                     || (isThisMachine(address) && isThisMachine(decision->source));
    if (!fromSender) {
        decision->done(QStringLiteral("it names \"%1\" at \"%2\" as its sender but came from %3")
                           .arg(decision->sender, decision->senderHost, decision->source.toString()));
        return;
    }
    decision->done(QString());
}

#include "moc_mailinstallations.cpp"
