// Which messages the mail daemon takes: those addressed to this installation (one of its names,
// at one of its addresses) from an installation it knows, sent from that installation's own
// address.
//
// Trust comes from the installation's settings alone: its names ([MailDaemon] installationName)
// and addresses (installationAddresses, besides the addresses of this machine), and the
// installations it knows ([MailDaemon] knownInstallations, an array of name and address). The
// journals are no source of it: any user may write a row of the outgoing journal, and a row
// naming a receiver must not make that receiver a trusted sender. A message that names this
// installation as its sender is taken only from this machine or from one of installationAddresses.
// Ports are not compared: a message may come through a relay or a forwarded port. A sender that
// is this machine may name any address of this machine.
//
// The settings are read again when a second has passed; a message costs no database look-up,
// and a host name is looked up at most once a second, however many messages name it.
#ifndef MAILINSTALLATIONS_H
#define MAILINSTALLATIONS_H

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include <functional>

#include "command.h"

class MailInstallations : public QObject
{
    Q_OBJECT
public:
    static const QString settingsGroup;              // "MailDaemon"
    static const QString keyInstallationName;        // "installationName"
    static const QString keyInstallationAddresses;   // "installationAddresses"
    static const QString keyKnownInstallations;      // "knownInstallations"
    static const QString keyName;                    // "name", in an entry of knownInstallations
    static const QString keyAddress;                 // "address", in an entry of knownInstallations

    explicit MailInstallations(QObject *parent = nullptr);

    // Decides on a received "cOM": `done` gets the empty text when the message is taken, else the
    // reason it is not. Host names are looked up first, on the event loop; `done` is not called
    // once this object is gone.
    void check(const Command &message, const std::function<void(const QString &refusal)> &done);

    // The host of an address "host[:port]": the text before its first ":", trimmed.
    static QString hostOf(const QString &address);
    // An address reserved for documentation and examples (192.0.2.0/24, 198.51.100.0/24,
    // 203.0.113.0/24, 2001:db8::/32): never a real destination.
    static bool isDocumentationAddress(const QString &host);

    // Host-name look-ups started so far (each name once a second at most).
    int hostLookups() const { return lookupsStarted; }

private:
    struct Decision;
    struct Lookup;

    // Reads the settings again when a second has passed.
    void refresh();
    bool isThisMachine(const QHostAddress &address) const;
    // The addresses a host stands for: a written address at once, a name once it is looked up
    // (a look-up of this second is shared).
    void resolve(const QString &host, const std::function<void(const QList<QHostAddress> &)> &take);
    void decide(const QSharedPointer<Decision> &decision);

    QElapsedTimer age;
    QStringList ownNames;
    QSet<QString> ownHosts;                   // lower case, beside this machine's addresses
    QSet<QPair<QString, QString>> knownPeers; // name and lower-case host
    QList<QHostAddress> machineAddresses;
    QHash<QString, QSharedPointer<Lookup>> lookups; // by lower-case host name, of this second
    int lookupsStarted = 0;
};

#endif
