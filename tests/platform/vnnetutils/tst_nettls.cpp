// TLS between a server and a client on loopback, with certificates made by the test: the
// client trusts the server through a CA file or a fingerprint, and refuses any other server.
#include "applicationconstants.h"
#include "netclient.h"
#include "nettesthelpers.h"
#include "programsettings.h"

#include <QProcess>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <memory>

class TestNetTls : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void roundTripOverTls_data();
    void roundTripOverTls();
    void wrongServerIsRefused_data();
    void wrongServerIsRefused();
    void plainClientGetsNoConnectionToTlsServer();
    void unusableCertificateStopsTheServer();
    void tlsClientGetsNoConnectionToPlainServer();
    void settingsAreRead();

private:
    bool makeCertificate(const QString &baseName);
    // Every certificate, key and settings file goes through this into dir, so all of them go away
    // with the temporary directory.
    QString path(const QString &name) const { return dir.filePath(name); }
    QString fingerprintOf(const QString &certificateFile) const;
    // Returns null when Start fails, so callers check the pointer before they use it.
    std::unique_ptr<NetServer> startTlsServer(const QString &baseName);

    // The folder lives as long as the test object, so the files made in initTestCase serve every
    // test, and QTemporaryDir removes it on destruction by default.
    QTemporaryDir dir;
};

bool TestNetTls::makeCertificate(const QString &baseName)
{
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  { QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                    QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                    QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                    QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                    QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                    QStringLiteral("subjectAltName=IP:127.0.0.1"), QStringLiteral("-keyout"),
                    path(baseName + QStringLiteral(".key")), QStringLiteral("-out"),
                    path(baseName + QStringLiteral(".crt")) });
    // A 30 s timeout, a crash or a nonzero exit code each count as failure; a program that never
    // started also makes waitForFinished return false.
    if (!openssl.waitForFinished(30000) || openssl.exitStatus() != QProcess::NormalExit
        || openssl.exitCode() != 0) {
        qWarning("openssl failed: %s", openssl.readAllStandardError().constData());
        return false;
    }
    return true;
}

// Returns the SHA-256 digest of the first certificate in the file as lowercase hex pairs joined by
// colons, so 32 bytes give 95 characters. It returns an empty string when the file holds no
// certificate.
QString TestNetTls::fingerprintOf(const QString &certificateFile) const
{
    const QList<QSslCertificate> certificates = QSslCertificate::fromPath(certificateFile);
    if (certificates.isEmpty())
        return QString();
    return QString::fromLatin1(certificates.first().digest(QCryptographicHash::Sha256).toHex(':'));
}

void TestNetTls::initTestCase()
{
    if (!QSslSocket::supportsSsl())
        QFAIL("Qt has no TLS support on this system");
    // Without openssl no certificates can be made; when CI is set the run fails, and elsewhere the
    // whole test is skipped.
    if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty()) {
        if (qEnvironmentVariableIsSet("CI"))
            QFAIL("openssl is needed to make the test certificates");
        QSKIP("openssl is needed to make the test certificates");
    }
    QVERIFY(dir.isValid());
    // The settings this test writes stay in its own folder.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, path(QStringLiteral("user")));
    QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, path(QStringLiteral("system")));
    QVERIFY(makeCertificate(QStringLiteral("server")));
    QVERIFY(makeCertificate(QStringLiteral("impostor")));
}

std::unique_ptr<NetServer> TestNetTls::startTlsServer(const QString &baseName)
{
    // Port 0 is passed and the real port is read back with ServerPort(), so each test learns it
    // only after Start.
    NetTlsSettings settings = loopbackSettings();
    settings.certificateFile = path(baseName + QStringLiteral(".crt"));
    settings.privateKeyFile = path(baseName + QStringLiteral(".key"));
    auto server = std::make_unique<NetServer>(QStringLiteral("LoginServer"), 0);
    server->SetTlsSettings(settings);
    if (!server->Start())
        return nullptr;
    // The echo is set up only once Start has succeeded.
    makeEcho(server.get());
    return server;
}

void TestNetTls::roundTripOverTls_data()
{
    // Each row picks how the client trusts the server, with server.crt as CA file, its
    // fingerprint, or both, and which host name the client dials.
    QTest::addColumn<bool>("byCa");
    QTest::addColumn<bool>("byFingerprint");
    QTest::addColumn<QString>("host");
    QTest::newRow("CA file") << true << false << "127.0.0.1";
    QTest::newRow("fingerprint") << false << true << "127.0.0.1";
    QTest::newRow("CA file and fingerprint") << true << true << "127.0.0.1";
    // The certificate names 127.0.0.1 only: the fingerprint alone decides.
    QTest::newRow("fingerprint, the certificate names another host") << false << true << "localhost";
}

void TestNetTls::roundTripOverTls()
{
    QFETCH(bool, byCa);
    QFETCH(bool, byFingerprint);
    QFETCH(QString, host);
    auto server = startTlsServer(QStringLiteral("server"));
    QVERIFY(server);
    QVERIFY(server->UsesTls());

    NetTlsSettings settings = loopbackSettings();
    if (byCa)
        settings.caCertificatesFile = path(QStringLiteral("server.crt"));
    if (byFingerprint)
        settings.serverFingerprint = fingerprintOf(path(QStringLiteral("server.crt")));
    NetClient client(QStringLiteral("Клиент"), host, int(server->ServerPort()), 1, 50, 1);
    client.SetTlsSettings(settings);
    QVERIFY(client.UsesTls());
    // Both spies exist before Start, so no emission is missed; atServer sees what the server
    // received and answers sees what came back.
    QSignalSpy atServer(server.get(), &NetServer::ProcessCommandFromNetServer);
    QSignalSpy answers(&client, &NetClient::ProcessCommand);
    client.Start();
    QVERIFY2(client.WaitConnection(10000), qPrintable(client.ErrorString()));

    Command request(client.Name(), server->Name(), QStringLiteral("0"), NetConstants::typeMSG,
                    QStringLiteral("CheckUser"));
    request.AddArgument(QStringLiteral("AppName"), QStringLiteral("Петров"));
    request.AddArgument(QStringLiteral("Password"), QStringLiteral("секрет"));
    // A second AppName argument checks that a repeated key survives the trip and is echoed as
    // sent, along with the non-Latin values.
    request.AddArgument(QStringLiteral("AppName"), QStringLiteral("второй"));
    QVERIFY(client.SendCommand(request));
    QTRY_COMPARE_WITH_TIMEOUT(answers.count(), 1, 10000);
    QCOMPARE(answers.at(0).at(0).value<Command>(), echoOf(request));
    // ReceivedEncrypted is checked on both ends, so a command that came over plain TCP fails here
    // even when its content matches.
    QVERIFY(answers.at(0).at(0).value<Command>().ReceivedEncrypted());
    // By the time the answer has reached the client, the server has emitted exactly once for the
    // request.
    QCOMPARE(atServer.count(), 1);
    QVERIFY(atServer.at(0).at(0).value<Command>().ReceivedEncrypted());

    // A large command arrives over many reads of the encrypted stream, both ways.
    Command large(client.Name(), server->Name(), QStringLiteral("1"), NetConstants::typeMSG, QStringLiteral("Large"));
    // 1 << 20 gives 1,048,576 copies of one character, about 2 MiB as UTF-16, far more than one
    // TLS record of at most 16 KiB of plaintext.
    large.AddArgument(QStringLiteral("pMD"), QString(1 << 20, QChar(0x0436)));
    QVERIFY(client.SendCommand(large));
    QTRY_COMPARE_WITH_TIMEOUT(answers.count(), 2, 10000);
    QCOMPARE(answers.at(1).at(0).value<Command>(), echoOf(large));
}

void TestNetTls::wrongServerIsRefused_data()
{
    QTest::addColumn<bool>("byCa");
    QTest::addColumn<QString>("certificate");
    QTest::addColumn<QString>("host");
    // Rows 1 and 2 present the impostor certificate, against CA trust and then fingerprint trust.
    // Row 3 presents the right certificate in CA mode but dials localhost, which the certificate
    // does not name, while the fingerprint row with that host passes in roundTripOverTls.
    QTest::newRow("CA file") << true << "impostor" << "127.0.0.1";
    QTest::newRow("fingerprint") << false << "impostor" << "127.0.0.1";
    QTest::newRow("CA file, the certificate names another host") << true << "server" << "localhost";
}

void TestNetTls::wrongServerIsRefused()
{
    QFETCH(bool, byCa);
    QFETCH(QString, certificate);
    QFETCH(QString, host);
    // The server presents a certificate that is not the one the client trusts, or one that
    // does not name the host the client connects to.
    auto server = startTlsServer(certificate);
    QVERIFY(server);
    // ClientConnected must never fire, because the refusal has to come before the server registers
    // the client.
    QSignalSpy registered(server.get(), &NetServer::ClientConnected);

    NetTlsSettings settings = loopbackSettings();
    if (byCa)
        settings.caCertificatesFile = path(QStringLiteral("server.crt"));
    else
        settings.serverFingerprint = fingerprintOf(path(QStringLiteral("server.crt")));
    NetClient client(QStringLiteral("c"), host, int(server->ServerPort()), -1, 50, 1);
    client.SetTlsSettings(settings);
    QSignalSpy exited(&client, &NetClient::Exited);
    client.Start();
    QVERIFY(!client.WaitConnection(10000));
    // The client must emit Exited exactly once after the refusal, within QTRY_COMPARE's default
    // wait.
    QTRY_COMPARE(exited.count(), 1);
    // The error must name the certificate as the cause, which tells a trust refusal apart from a
    // plain connection failure.
    QVERIFY2(client.ErrorString().contains(QStringLiteral("certificate")),
             qPrintable(client.ErrorString()));
    QCOMPARE(registered.count(), 0);
    QVERIFY(server->ClientNames().isEmpty());
}

void TestNetTls::plainClientGetsNoConnectionToTlsServer()
{
    auto server = startTlsServer(QStringLiteral("server"));
    QVERIFY(server);
    NetClient client(QStringLiteral("plain"), QStringLiteral("127.0.0.1"),
                     int(server->ServerPort()), 1, 50, 1);
    // Only loopbackSettings() is given, with no CA file or fingerprint added, for the plain client
    // of the test's name; the server must leave it off its client list.
    client.SetTlsSettings(loopbackSettings());
    QSignalSpy exited(&client, &NetClient::Exited);
    client.Start();
    QVERIFY(!client.WaitConnection(10000));
    QTRY_COMPARE(exited.count(), 1);
    QVERIFY(server->ClientNames().isEmpty());
}

void TestNetTls::unusableCertificateStopsTheServer()
{
    NetTlsSettings settings = loopbackSettings();
    // The key exists but the certificate file does not, so Start must fail, stay off the network
    // and name the missing file in its error.
    settings.certificateFile = path(QStringLiteral("missing.crt"));
    settings.privateKeyFile = path(QStringLiteral("server.key"));
    NetServer server(QStringLiteral("S"), 0);
    server.SetTlsSettings(settings);
    QVERIFY(!server.Start());
    QVERIFY(!server.IsListening());
    QVERIFY(server.ErrorString().contains(QStringLiteral("missing.crt")));

    // The same server object is reused: a valid certificate with an empty key path must also stop
    // Start, so both files are needed.
    settings.certificateFile = path(QStringLiteral("server.crt"));
    settings.privateKeyFile.clear();
    server.SetTlsSettings(settings);
    QVERIFY(!server.Start());
    QVERIFY(!server.IsListening());
}

void TestNetTls::tlsClientGetsNoConnectionToPlainServer()
{
    NetServer server(QStringLiteral("S"), 0);
    // loopbackSettings() with no certificate gives a server whose Start succeeds, the plain server
    // of the test's name, and a client that trusts server.crt must not get through to it.
    server.SetTlsSettings(loopbackSettings());
    QVERIFY(server.Start());
    NetTlsSettings settings = loopbackSettings();
    settings.caCertificatesFile = path(QStringLiteral("server.crt"));
    NetClient client(QStringLiteral("c"), QStringLiteral("127.0.0.1"), int(server.ServerPort()), 1,
                     50, 1);
    client.SetTlsSettings(settings);
    client.Start();
    QVERIFY(!client.WaitConnection(10000));
    QVERIFY(server.ClientNames().isEmpty());
}

void TestNetTls::settingsAreRead()
{
    const QString fingerprint = fingerprintOf(path(QStringLiteral("server.crt")));
    {
        // The block ends the writer's life before fromSettings() reads the values back.
        ProgramSettings settings;
        settings.beginGroup(NetTlsSettings::groupName);
        settings.setValue(NetTlsSettings::keyCertificate, path(QStringLiteral("server.crt")));
        settings.setValue(NetTlsSettings::keyPrivateKey, path(QStringLiteral("server.key")));
        // The fingerprint is written in uppercase, so reading must accept either case;
        // fingerprintBytes below is compared with the raw digest.
        settings.setValue(NetTlsSettings::keyServerFingerprint, fingerprint.toUpper());
        settings.setValue(NetTlsSettings::keyListenAddress, QStringLiteral("not an address"));
        settings.setValue(NetTlsSettings::keyMaxFrameSize, 4096);
        settings.setValue(NetTlsSettings::keyRegistrationTimeout, 2500);
        settings.setValue(NetTlsSettings::keyIdleTimeout, 0);
        settings.setValue(NetTlsSettings::keyMaxConnectionsPerPeer, QStringLiteral("many"));
        settings.setValue(NetTlsSettings::keyMaxConnections, 0);
    }
    NetTlsSettings read = NetTlsSettings::fromSettings();
    QVERIFY(read.serverUsesTls());
    QVERIFY(read.clientUsesTls());
    QCOMPARE(read.maxFrameSize, 4096);
    QCOMPARE(read.registrationTimeoutMs, 2500);
    QCOMPARE(read.idleTimeoutMs, 0);   // no idle limit
    // Values that are no number, or below the least, keep the defaults.
    QCOMPARE(read.maxConnectionsPerPeer, NetTlsSettings().maxConnectionsPerPeer);
    QCOMPARE(read.maxConnections, NetTlsSettings().maxConnections);
    // An address that does not parse keeps the loopback default.
    QCOMPARE(read.listenAddress, QHostAddress(QHostAddress::LocalHost));
    QCOMPARE(read.fingerprintBytes(),
             QSslCertificate::fromPath(path(QStringLiteral("server.crt")))
                 .first().digest(QCryptographicHash::Sha256));

    // A server built without explicit settings takes these.
    NetServer server(QStringLiteral("S"), 0);
    QVERIFY(server.Start());
    QVERIFY(server.UsesTls());
    QCOMPARE(server.TlsSettings().maxFrameSize, 4096);

    NetTlsSettings broken;
    // Two hex bytes, where SHA-256 gives 32, must yield an empty result rather than a partial
    // fingerprint.
    broken.serverFingerprint = QStringLiteral("12:34");
    QVERIFY(broken.fingerprintBytes().isEmpty());
}

QTEST_GUILESS_MAIN(TestNetTls)
#include "tst_nettls.moc"
