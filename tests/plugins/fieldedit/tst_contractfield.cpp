// The contract field of an additional agreement: the contract named there sets the card's
// "НомерКонтракта" to its head contract, as far as the user may see up the contract tree.
#include <QTest>

#include "baseitemdialog.h"
#include "fielddicttextedit.h"
#include "fieldedittest.h"
#include "messagerecorder.h"
#include "objectguihelper.h"
#include "testsupport.h"

using FieldEditTest::id;
using FieldEditTest::valueText;

namespace {

const QString cards = QStringLiteral("ДополнительныеСоглашения");
const QString contracts = QStringLiteral("ДоговорныеДокументы");
const QString contractField = QStringLiteral("НомерДоговораВычислимый");
const QString headField = QStringLiteral("НомерКонтракта");
const QString parentField = QStringLiteral("ИдентификаторРодительскойЗаписи");
const quint64 missing = 987654;

} // namespace

class ContractFieldTest : public QObject
{
    Q_OBJECT
private:
    PluginTestBed bed;
    BaseItemDialog *card = nullptr;
    int numbers = 0;

    FieldDictTextEdit *contract() const
    {
        return qobject_cast<FieldDictTextEdit *>(PluginTestBed::editorOf(card, contractField));
    }
    FieldDictTextEdit *head() const { return qobject_cast<FieldDictTextEdit *>(PluginTestBed::editorOf(card, headField)); }
    // As the framework gives the editor a field of that value.
    void give(const QVariant &value)
    {
        FieldInfo field = contract()->getFieldInfo();
        field.value = value;
        field.secondValue = QVariant();
        contract()->setField(field);
    }
    quint64 newContract(const QVariantMap &values)
    {
        QVariantMap row = values;
        row.insert(QStringLiteral("НомерКонтракта"), QStringLiteral("П-%1").arg(++numbers));
        return PluginTestBed::insert(contracts, row);
    }

private slots:
    void initTestCase()
    {
        if (TestSupport::isPostgresRun())
            VN_REQUIRE_POSTGRES();
        QVERIFY2(bed.setUp(QStringLiteral("contractfield")), qPrintable(bed.errorString()));
    }
    void cleanupTestCase() { bed.tearDown(); }
    void init()
    {
        card = PluginTestBed::openCard(cards, 0);
        QVERIFY(card);
        QVERIFY(contract() && head());
        QCOMPARE(contract()->objectName(), QStringLiteral("ContractFieldWidget"));
    }
    void cleanup()
    {
        card = nullptr;
        PluginTestBed::closeAllWindows();
        bed.recorder->clear();
        QVERIFY(bed.demo.connectUser(DemoDatabase::demoLogin));
    }

    void headContractBecomesTheContractNumber_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("named");    // a demo contract's id, "loop" or "missing"
        QTest::addColumn<quint64>("expected");
        // Demo contracts: 1 and 4 are head contracts; 2 is below 1, 3 below 2, 5 below 4.
        QTest::newRow("head contract is its own head") << "demo" << "1" << quint64(1);
        QTest::newRow("one level below") << "demo" << "5" << quint64(4);
        QTest::newRow("two levels below") << "demo" << "3" << quint64(1);
        // sidorov sees contracts 3 and 5 but neither 2 nor 4 above them.
        QTest::newRow("parent hidden from the user") << "sidorov" << "3" << quint64(0);
        QTest::newRow("head hidden from the user") << "sidorov" << "5" << quint64(0);
        QTest::newRow("contract that does not exist") << "demo" << "missing" << quint64(0);
        QTest::newRow("parents in a loop") << "demo" << "loop" << quint64(0);
    }
    void headContractBecomesTheContractNumber()
    {
        QFETCH(QString, login);
        QFETCH(QString, named);
        QFETCH(quint64, expected);
        quint64 start = named.toULongLong();
        if (named == QLatin1String("missing")) {
            start = missing;
        } else if (named == QLatin1String("loop")) {
            const quint64 a = newContract({});
            const quint64 b = newContract({{parentField, id(a)}});
            QVERIFY(FieldEditTest::setStored(contracts, a, parentField, id(b)));
            start = b;
        }
        QVERIFY2(bed.demo.connectUser(login), qPrintable(bed.demo.errorString()));
        const QString expectedText = expected ? QString::number(expected) : QString();
        const QString expectedShown =
            expected ? PluginTestBed::field(contracts, expected, QStringLiteral("НомерКонтракта")).toString() : QString();

        // The framework gives the editor its field.
        head()->setValue(id(6));
        give(id(start));
        QCOMPARE(valueText(head()), expectedText);
        QCOMPARE(head()->getLineEdit()->text(), expectedShown);

        // The user picks the contract.
        head()->setValue(id(6));
        contract()->pickRecord(start);
        QCOMPARE(valueText(head()), expectedText);
        QCOMPARE(head()->getLineEdit()->text(), expectedShown);
    }

    // An empty contract field leaves the contract number alone.
    void emptyContractLeavesTheContractNumber()
    {
        head()->setValue(id(4));
        give(QVariant());
        QCOMPARE(valueText(head()), QStringLiteral("4"));
        contract()->pickRecord(5);
        QCOMPARE(valueText(head()), QStringLiteral("4"));
        contract()->clearRecord();
        QCOMPARE(valueText(head()), QStringLiteral("4"));
    }

    // A new agreement stores the head contract of the contract the user picked; the demo
    // agreement names a contract below the head contract it keeps.
    void savedAgreementKeepsTheHeadContract()
    {
        PluginTestBed::editorOf(card, QStringLiteral("Номер"))->setValue(QStringLiteral("ДС-П"));
        contract()->pickRecord(5);
        QVERIFY2(card->save(), qPrintable(card->lastError()));
        const quint64 saved = card->getObjectInfo().id;
        QVERIFY(saved);
        QCOMPARE(PluginTestBed::field(cards, saved, headField).toULongLong(), quint64(4));
        QCOMPARE(PluginTestBed::field(cards, saved, contractField).toULongLong(), quint64(5));
        PluginTestBed::closeWindow(card);

        card = PluginTestBed::openCard(cards, 1);
        QVERIFY(card);
        QCOMPARE(valueText(contract()), QStringLiteral("3"));
        QCOMPARE(valueText(head()), QStringLiteral("1"));
        const QString picture = FieldEditTest::render(card->getWidget(), QStringLiteral("contractfield.png"));
        QVERIFY(!picture.isEmpty());
        qInfo().noquote() << "picture:" << picture;
    }
};

QTEST_MAIN(ContractFieldTest)
#include "tst_contractfield.moc"
