// The login-server controller: without settings it starts nothing; with the settings of a
// database account it logs in and runs one login server on the port of the options.
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include "testsupport.h"
#include "dbloginserverbasecontroller.h"
#include "dbutils.h"
#include "demodatabase.h"
#include "loginserver.h"
#include "messagerecorder.h"
#include "objectdatahelper.h"
#include "objecthelper.h"

class DBLoginServerBaseControllerTest : public QObject
{
    Q_OBJECT
private:
private slots:
    void startsNothingWithoutSettings()
    {
        MessageRecorder recorder;
        DBLoginServerBaseController controller(QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("ZetrovTest"),
                                               QStringLiteral("NoSettings"), QStringLiteral("s_content_meta"));
        QVERIFY(!controller.init());
        QVERIFY(!controller.getLoginServer());
        QVERIFY(controller.destroy());
    }

    void logsInWithTheSettingsAccountAndListens()
    {
        MessageRecorder recorder;
        const QString org = QStringLiteral("Zetrov");
        const QString app = QStringLiteral("VESPERA_KRT");
        DBLoginServerBaseController controller(QStringLiteral("1"), QStringLiteral("1"), org, app,
                                               QStringLiteral("s_content_meta"));
        // A demo database whose system options put the server on a free port.
        QTemporaryDir dir;
        const int port = TestSupport::freePort();
        QString error;
        QVERIFY2(DemoDatabase::createSqliteFile(dir.filePath(QStringLiteral("vespera.sqlite")), error),
                 qPrintable(error));
        QVERIFY(objectDataHelper->saveOptionsValues(0, {{QStringLiteral("ПортСервераАвторизации"), port}}));
        dbUtils->closeDB();
        QVERIFY(dbUtils->saveSettings(org, app));
        QVERIFY(DBUtils::saveDbPassword(org, app, QStringLiteral("demo")));
        dbUtils->setDbPassword(QString());

        QVERIFY(controller.init());
        QVERIFY(controller.getLoginServer());
        QVERIFY(dbUtils->isOpen());
        QCOMPARE(objectHelper->getOptionValue(QStringLiteral("ПортСервераАвторизации")).toInt(), port);
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, quint16(port));
        QVERIFY(socket.waitForConnected(3000));
        socket.disconnectFromHost();
        QVERIFY(controller.destroy());
        QVERIFY(!dbUtils->isOpen());
        QCOMPARE(recorder.count(MessageSink::Error), 0);
    }
};

QTEST_MAIN(DBLoginServerBaseControllerTest)
#include "tst_dbloginserverbasecontroller.moc"
