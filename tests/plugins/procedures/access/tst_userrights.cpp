// What a user of one organisation meets in the client's own windows: a card of a record she may
// not see does not open, a link to such a record shows no text, the cards she may see save as
// before, and the access procedures still write the rows of her records for her.
//
// kuznetsova (ФГАОУ ВО «Университет Север», organisation 5, no group) sees one contract,
// Д-2022/118 (5), whose parent ГК-02.512.22.0031 (4) she may not see; demo is the administrator.
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTest>

#include "accesstestsupport.h"
#include "baseitemdialog.h"
#include "fieldedit.h"
#include "objectinfoproperty.h"
#include "objectwidgetnames.h"
#include "testsupport.h"

using namespace AccessTest;

namespace {
const QString contracts = QStringLiteral("ДоговорныеДокументы");
const QString kuznetsova = QStringLiteral("kuznetsova");
const QString parentField = QStringLiteral("ИдентификаторРодительскойЗаписи");
const QString priceField = QStringLiteral("ЦенаРаботы");

// The text a link field's editor shows.
QString shownText(BaseItemDialog *card, const QString &field)
{
    const QLineEdit *line = card->getWidget()->findChild<QLineEdit *>(field + QStringLiteral("LineEdit"));
    return line ? line->text() : QStringLiteral("<no editor>");
}
}

class UserRightsTest : public QObject
{
    Q_OBJECT
private:
    PluginTestBed bed;

private slots:
    void initTestCase()
    {
        if (TestSupport::isPostgresRun())
            VN_REQUIRE_POSTGRES();
        QVERIFY2(bed.setUp(QStringLiteral("userrights")), qPrintable(bed.errorString()));
    }
    void cleanupTestCase() { bed.tearDown(); }
    void cleanup()
    {
        PluginTestBed::closeAllWindows();
        bed.recorder->clear();
        QVERIFY(bed.demo.connectUser(QStringLiteral("demo")));
    }

    void aHiddenRecordsCardDoesNotOpen_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<quint64>("contract");
        QTest::addColumn<bool>("opens");
        QTest::newRow("a contract her tables hide") << kuznetsova << quint64(1) << false;
        QTest::newRow("the parent of her contract") << kuznetsova << quint64(4) << false;
        QTest::newRow("her contract") << kuznetsova << quint64(5) << true;
        QTest::newRow("the administrator, any contract") << QStringLiteral("demo") << quint64(1) << true;
    }
    void aHiddenRecordsCardDoesNotOpen()
    {
        QFETCH(QString, login);
        QFETCH(quint64, contract);
        QFETCH(bool, opens);
        QVERIFY(bed.demo.connectUser(login));
        BaseItemDialog *card = PluginTestBed::openCard(contracts, contract);
        QCOMPARE(card != nullptr, opens);
        if (opens) {
            QCOMPARE(bed.recorder->count(), 0);
            QCOMPARE(PluginTestBed::editorOf(card, QStringLiteral("НомерКонтракта"))->getValue().toString(),
                     PluginTestBed::field(contracts, contract, QStringLiteral("НомерКонтракта")).toString());
            return;
        }
        QCOMPARE(bed.recorder->count(), 1);
        QCOMPARE(bed.recorder->last().message, QStringLiteral("Запись недоступна."));
        QCOMPARE(bed.recorder->last().hint, QStringLiteral("У вас нет прав на просмотр этой записи."));
    }

    // Her contract's card: the link to the hidden parent keeps its id and shows no text; what
    // she saves is stored. The administrator sees the parent's number.
    void herCardShowsNoHiddenLinkAndSaves()
    {
        QVERIFY(bed.demo.connectUser(kuznetsova));
        BaseItemDialog *card = PluginTestBed::openCard(contracts, 5);
        QVERIFY(card);
        if (!TestSupport::isPostgresRun()) {
            card->getWidget()->resize(900, 700);
            QApplication::processEvents();
            const QString folder = TestSupport::buildPath(VN_RENDER_DIR);
            QVERIFY(QDir().mkpath(folder));
            QVERIFY(card->getWidget()->grab().save(folder + QStringLiteral("/contract-card-of-a-user.png"), "PNG"));
        }
        FieldEdit *parent = PluginTestBed::editorOf(card, parentField);
        QVERIFY(parent);
        QCOMPARE(parent->getValue().toULongLong(), 4ULL);
        QCOMPARE(shownText(card, parentField), QString());
        const double price = PluginTestBed::field(contracts, 5, priceField).toDouble();
        PluginTestBed::editorOf(card, priceField)->setValue(price + 1);
        QVERIFY(card->save());
        QCOMPARE(PluginTestBed::field(contracts, 5, priceField).toDouble(), price + 1);
        QCOMPARE(PluginTestBed::field(contracts, 5, parentField).toULongLong(), 4ULL);
        PluginTestBed::closeWindow(card);

        QVERIFY(bed.demo.connectUser(QStringLiteral("demo")));
        card = PluginTestBed::openCard(contracts, 5);
        QVERIFY(card);
        QCOMPARE(shownText(card, parentField), QStringLiteral("ГК-02.512.22.0031"));
        PluginTestBed::editorOf(card, priceField)->setValue(price);
        QVERIFY(card->save());
    }

    // The access procedures write the rows of her contract and of her record for her, though she
    // may not write the registers herself.
    void theAccessProceduresWriteForHer()
    {
        QVERIFY(bed.demo.connectUser(kuznetsova));
        QVERIFY(!insertRow(registerTable(QStringLiteral("ДоступОрганизацийКДоговорам")),
                           {{QStringLiteral("Контракт"), 5}, {QStringLiteral("Организация"), 5}}));
        runProcedure(QStringLiteral("WriteToOrganizationAccessToContracts"), MetabaseConstants::operationGET,
                     {new ObjectInfoProperty(MetabaseConstants::objectInfo, PluginTestBed::item(5)),
                      new ObjectInfoProperty(MetabaseConstants::parentObjectInfo, PluginTestBed::table(contracts))});
        // The contract's customer and head executor, then its parent's.
        QCOMPARE(joined(registerNumbers(QStringLiteral("ДоступОрганизацийКДоговорам"), QStringLiteral("Организация"),
                                        {QStringLiteral("ДоступОрганизацийКДоговорам.Контракт = 5")})),
                 QStringLiteral("3,5,1"));
        QVERIFY(visibleIds(contracts).contains(5));

        const quint64 card = PluginTestBed::insert(QStringLiteral("Форма1"), {{QStringLiteral("НаименованиеРезультатаНиокрТекстовое"), QStringLiteral("Её карточка")}});
        QVERIFY(card);
        runProcedure(QStringLiteral("WriteToOrganizationAccessToRecords"), MetabaseConstants::operationGET,
                     {new ObjectInfoProperty(MetabaseConstants::objectInfo, PluginTestBed::item(card)),
                      new ObjectInfoProperty(MetabaseConstants::parentObjectInfo, PluginTestBed::table(QStringLiteral("Форма1")))});
        const QList<QVariantMap> rows = registerRows(QStringLiteral("ДоступОрганизацийКЗаписям"),
                                                     {QStringLiteral("ДоступОрганизацийКЗаписям.UuidОбъекта = '%1'")
                                                          .arg(PluginTestBed::field(QStringLiteral("Форма1"), card, QStringLiteral("УУИД")).toString())});
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().value(QStringLiteral("Организация")).toULongLong(), 5ULL);
        QVERIFY(visibleIds(QStringLiteral("Форма1")).contains(card));
    }
};

QTEST_MAIN(UserRightsTest)
#include "tst_userrights.moc"
