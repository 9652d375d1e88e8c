// Where the network layer finds its TLS material and limits: a server uses TLS when it has a
// certificate and a key; a client uses TLS when it has a CA or the server's fingerprint to
// verify the server against.
#ifndef NETTLSSETTINGS_H
#define NETTLSSETTINGS_H

#include <QHostAddress>
#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>

class QSettings;

class NetTlsSettings
{
public:
    // Setting keys, in the group "Network" of the system's settings.
    static const QString groupName;
    static const QString keyCertificate;       // server: PEM certificate (chain) file
    static const QString keyPrivateKey;        // server: PEM private key file
    static const QString keyCaCertificates;    // client: PEM file of the CA(s) to trust
    static const QString keyServerFingerprint; // client: SHA-256 of the server's certificate
    static const QString keyListenAddress;     // server: address to listen on
    static const QString keyMaxFrameSize;      // both: largest frame accepted, in bytes
    // Server limits on what a peer may hold before and after it has registered its name.
    static const QString keyMaxUnregisteredFrameSize; // largest frame before registration, bytes
    static const QString keyRegistrationTimeout;      // "registrationTimeoutMs"
    static const QString keyIdleTimeout;              // "idleTimeoutMs"; 0: no limit
    static const QString keyMaxConnections;           // open connections in all
    static const QString keyMaxConnectionsPerPeer;    // open connections from one address
    static const QString keyUnfinishedFramesBudget;   // bytes of unfinished frames, all connections

    static const int defaultMaxFrameSize;

    QString certificateFile;
    QString privateKeyFile;
    QString caCertificatesFile;
    QString serverFingerprint;     // hex digits; colons and blanks are ignored
    QHostAddress listenAddress = QHostAddress(QHostAddress::LocalHost);
    int maxFrameSize = defaultMaxFrameSize;
    // A connection first sends its registration, a small command: until then a frame may not
    // be larger than this, and the connection is closed when it has not registered in time.
    int maxUnregisteredFrameSize = 16 * 1024;
    int registrationTimeoutMs = 15 * 1000;
    // A registered connection that neither sends nor is sent a command for this long is
    // closed (clients connect again when they need to); 0 or less: never.
    int idleTimeoutMs = 15 * 60 * 1000;
    // A server that is full makes room for a new address by closing a connection of the
    // address that holds the most, while that one holds at least two more than the new one.
    int maxConnections = 512;
    int maxConnectionsPerPeer = 16;
    // What all connections of a server may hold of frames not yet complete, beyond the small
    // frame each may always hold (maxUnregisteredFrameSize); a frame that does not fit closes
    // its connection.
    int unfinishedFramesBudget = 64 * 1024 * 1024;

    // The values stored in the system's settings (organisation and application of the system);
    // missing keys keep the defaults above.
    static NetTlsSettings fromSettings();
    // A whole number from the settings, kept when the key is missing; a value that is not a
    // number, or below the least allowed, keeps it too, with a warning naming the owner.
    static void readLimit(const QSettings &settings, const QString &key, int least, int *value,
                          const char *owner);

    bool serverUsesTls() const { return !certificateFile.isEmpty() || !privateKeyFile.isEmpty(); }
    bool clientUsesTls() const { return !caCertificatesFile.isEmpty() || !serverFingerprint.isEmpty(); }

    // Loads the server's certificate chain and key; false with the reason when unusable.
    bool loadServerMaterial(QList<QSslCertificate> *chain, QSslKey *key, QString *error) const;
    // Loads the CA certificates a client trusts; false with the reason when unusable.
    bool loadCaCertificates(QList<QSslCertificate> *certificates, QString *error) const;
    // The configured fingerprint as raw bytes (empty when none or not 32 bytes of hex).
    QByteArray fingerprintBytes() const;
};

#endif
