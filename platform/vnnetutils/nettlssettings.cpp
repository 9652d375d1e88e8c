/*
 * Reads the "Network" group of the program settings into a NetTlsSettings value. Each numeric
 * limit and the listen address are checked, and an unusable stored value keeps the compiled-in
 * default with a warning. It also loads the server's PEM certificate chain and private key and the
 * client's CA file, and turns the configured fingerprint into raw SHA-256 bytes. Each loader
 * reports why it failed through an error string.
 */
#include "nettlssettings.h"

#include "applicationconstants.h"
#include "programsettings.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>

const QString NetTlsSettings::groupName = QStringLiteral("Network");
const QString NetTlsSettings::keyCertificate = QStringLiteral("tlsCertificate");
const QString NetTlsSettings::keyPrivateKey = QStringLiteral("tlsPrivateKey");
const QString NetTlsSettings::keyCaCertificates = QStringLiteral("tlsCaCertificates");
const QString NetTlsSettings::keyServerFingerprint = QStringLiteral("tlsServerFingerprint");
const QString NetTlsSettings::keyListenAddress = QStringLiteral("listenAddress");
const QString NetTlsSettings::keyMaxFrameSize = QStringLiteral("maxFrameSize");
const QString NetTlsSettings::keyMaxUnregisteredFrameSize = QStringLiteral("maxUnregisteredFrameSize");
const QString NetTlsSettings::keyRegistrationTimeout = QStringLiteral("registrationTimeoutMs");
const QString NetTlsSettings::keyIdleTimeout = QStringLiteral("idleTimeoutMs");
const QString NetTlsSettings::keyMaxConnections = QStringLiteral("maxConnections");
const QString NetTlsSettings::keyMaxConnectionsPerPeer = QStringLiteral("maxConnectionsPerPeer");
const QString NetTlsSettings::keyUnfinishedFramesBudget = QStringLiteral("unfinishedFramesBudget");
// 16 × 1024 × 1024 = 16777216 bytes.
const int NetTlsSettings::defaultMaxFrameSize = 16 * 1024 * 1024;

void NetTlsSettings::readLimit(const QSettings &settings, const QString &key, int least, int *value,
                               const char *owner)
{
    if (!settings.contains(key))
        return;
    bool ok = false;
    // toInt fails for text that is not a whole number or does not fit an int, leaving ok false.
    // Example: with least 1, a stored 0 keeps the default; idleTimeoutMs is read with least 0, so
    // a stored 0 is taken and means no idle limit.
    const int number = settings.value(key).toInt(&ok);
    if (ok && number >= least)
        *value = number;
    else
        qWarning("%s: \"%s\" is not a number of at least %d; keeping %d", owner, qPrintable(key), least, *value);
}

NetTlsSettings NetTlsSettings::fromSettings()
{
    NetTlsSettings result;
    // User scope first, then the system scope, as for every other setting of the system.
    ProgramSettings settings;
    settings.beginGroup(groupName);
    result.certificateFile = settings.value(keyCertificate).toString();
    result.privateKeyFile = settings.value(keyPrivateKey).toString();
    result.caCertificatesFile = settings.value(keyCaCertificates).toString();
    result.serverFingerprint = settings.value(keyServerFingerprint).toString();
    // An empty or unreadable address keeps the default LocalHost; "*" or "any" in any letter case
    // selects QHostAddress::Any.
    if (settings.contains(keyListenAddress)) {
        const QString text = settings.value(keyListenAddress).toString().trimmed();
        QHostAddress address;
        if (text == QLatin1String("*") || text.compare(QLatin1String("any"), Qt::CaseInsensitive) == 0)
            result.listenAddress = QHostAddress(QHostAddress::Any);
        else if (address.setAddress(text))
            result.listenAddress = address;
        else
            qWarning("NetTlsSettings: the listen address \"%s\" is not an address; listening on %s",
                     qPrintable(text), qPrintable(result.listenAddress.toString()));
    }
    // The two frame sizes are read independently of each other; NetServer uses the smaller of them
    // for connections that have not registered.
    readLimit(settings, keyMaxFrameSize, 1, &result.maxFrameSize, "NetTlsSettings");
    readLimit(settings, keyMaxUnregisteredFrameSize, 1, &result.maxUnregisteredFrameSize, "NetTlsSettings");
    readLimit(settings, keyRegistrationTimeout, 1, &result.registrationTimeoutMs, "NetTlsSettings");
    readLimit(settings, keyIdleTimeout, 0, &result.idleTimeoutMs, "NetTlsSettings");
    readLimit(settings, keyMaxConnections, 1, &result.maxConnections, "NetTlsSettings");
    readLimit(settings, keyMaxConnectionsPerPeer, 1, &result.maxConnectionsPerPeer, "NetTlsSettings");
    readLimit(settings, keyUnfinishedFramesBudget, 1, &result.unfinishedFramesBudget, "NetTlsSettings");
    settings.endGroup();
    return result;
}

bool NetTlsSettings::loadServerMaterial(QList<QSslCertificate> *chain, QSslKey *key,
                                        QString *error) const
{
    // Either file on its own turns on serverUsesTls, so one without the other is an error rather
    // than a plain-text server.
    if (certificateFile.isEmpty() || privateKeyFile.isEmpty()) {
        *error = QStringLiteral("TLS needs both a certificate and a private key");
        return false;
    }
    *chain = QSslCertificate::fromPath(certificateFile, QSsl::Pem);
    if (chain->isEmpty()) {
        *error = QStringLiteral("no certificate could be read from %1").arg(certificateFile);
        return false;
    }
    QFile keyFile(privateKeyFile);
    if (!keyFile.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("the private key %1 cannot be read: %2")
                     .arg(privateKeyFile, keyFile.errorString());
        return false;
    }
    const QByteArray pem = keyFile.readAll();
    // The key's algorithm is not stored, so each one is tried in turn and the first that parses
    // wins; no passphrase is given to any of them.
    for (QSsl::KeyAlgorithm algorithm : { QSsl::Rsa, QSsl::Ec, QSsl::Dsa }) {
        QSslKey candidate(pem, algorithm, QSsl::Pem, QSsl::PrivateKey);
        if (!candidate.isNull()) {
            *key = candidate;
            return true;
        }
    }
    *error = QStringLiteral("no private key could be read from %1").arg(privateKeyFile);
    return false;
}

bool NetTlsSettings::loadCaCertificates(QList<QSslCertificate> *certificates, QString *error) const
{
    // Having no CA file is not an error: the list is emptied and true is returned.
    if (caCertificatesFile.isEmpty()) {
        certificates->clear();
        return true;
    }
    *certificates = QSslCertificate::fromPath(caCertificatesFile, QSsl::Pem);
    if (certificates->isEmpty()) {
        *error = QStringLiteral("no CA certificate could be read from %1").arg(caCertificatesFile);
        return false;
    }
    return true;
}

QByteArray NetTlsSettings::fingerprintBytes() const
{
    QString hex = serverFingerprint;
    // Example: "AB:cd 01…" becomes "ABcd01…".
    hex.remove(QRegularExpression(QStringLiteral("[\\s:]")));
    const QByteArray bytes = QByteArray::fromHex(hex.toLatin1());
    // fromHex skips characters that are not hex digits, so comparing the round trip through toHex
    // with the lower-cased text rejects any such input. The result must also be 32 bytes, that is
    // 64 hex digits.
    if (bytes.size() != QCryptographicHash::hashLength(QCryptographicHash::Sha256)
        || bytes.toHex() != hex.toLower().toLatin1())
        return QByteArray();
    return bytes;
}
