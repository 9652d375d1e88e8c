// DataHelper answers through the providers higher libraries register, and fails clearly
// without them.
#include <datahelper.h>
#include <systemutils.h>

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {
class CaptionProvider : public DataHelperProvider
{
public:
    explicit CaptionProvider(const QString &prefix) : prefix(prefix) {}
    QString fillDataCaption(const QString &unit, quint64 id, bool) override
    {
        return unit == QStringLiteral("Организации") ? QStringLiteral("%1 %2").arg(prefix).arg(id) : QString();
    }
    QString fillQueryStr(const QString &key) override { return QStringLiteral("SELECT 1 /* %1 */").arg(key); }
    QString prefix;
};
} // namespace

class TestDataHelper : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir scope;

private slots:
    void initTestCase()
    {
        dataHelper = new DataHelper;
        setLogLevel(1);
        setLogFileName(scope.path() + "/log", 2, 100000);
    }

    void cleanupTestCase()
    {
        setLogFileName(QString(), 0, 0);
        delete dataHelper;
        QVERIFY(dataHelper == nullptr);
    }

    void withoutProvidersAnswersAreEmptyAndLogged()
    {
        QVERIFY(dataHelper->fillDataCaption("Организации", 5).isEmpty());
        QVERIFY(dataHelper->fillQueryStr("userquery_1").isEmpty());
        QVERIFY(dataHelper->fillDataTitle("query", true, false).isEmpty());
        setLogFileName(QString(), 0, 0);
        QFile log(scope.path() + "/log");
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(log.readAll());
        QVERIFY(text.contains("DataHelper::No provider gives the caption of \"Организации\""));
        QVERIFY(text.contains("\"userquery_1\""));
        setLogFileName(scope.path() + "/log", 2, 100000);
    }

    void newestProviderThatKnowsAnswers()
    {
        CaptionProvider older("старый"), newer("новый");
        dataHelper->addProvider(&older);
        dataHelper->addProvider(&newer);
        QCOMPARE(dataHelper->fillDataCaption("Организации", 7), QStringLiteral("новый 7"));
        QVERIFY(dataHelper->fillDataCaption("Договоры", 7).isEmpty());
        dataHelper->removeProvider(&newer);
        QCOMPARE(dataHelper->fillDataCaption("Организации", 7), QStringLiteral("старый 7"));
        QCOMPARE(dataHelper->fillQueryStr("k"), QStringLiteral("SELECT 1 /* k */"));
        dataHelper->removeProvider(&older);
        QVERIFY(dataHelper->fillDataCaption("Организации", 7).isEmpty());
    }

    void dataDialogRequestReachesTheWindowLayer()
    {
        QVERIFY(!dataHelper->showDataInputDialog(3, 0, 0, "query", false, this, "1refresh()"));
        QSignalSpy spy(dataHelper, &DataHelper::showDialog);
        QVERIFY(dataHelper->showDataInputDialog(3, 1, 2, "query", true, this, "1refresh()"));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).value<DBSerial>(), DBSerial(3));
        QCOMPARE(spy.at(0).at(2).value<DBSerial>(), DBSerial(2));
        QCOMPARE(spy.at(0).at(3).toString(), QStringLiteral("query"));
        QCOMPARE(spy.at(0).at(4).toBool(), true);
    }
};

QTEST_GUILESS_MAIN(TestDataHelper)
#include "tst_datahelper.moc"
