// Money cells under a system locale with a decimal comma, as the united form writes them.
#include <ActiveQt>

#include "xlsxfilereader.h"
#include "xlsxfilewriter.h"

#include <QTemporaryDir>
#include <QTest>

class CommaLocaleTest : public QObject
{
    Q_OBJECT

private slots:
    void moneyFormatWithDecimalComma()
    {
        QCOMPARE(QLocale::system().decimalPoint(), QLatin1Char(','));
        const QString money = QStringLiteral("0%1000").arg(QLocale::system().decimalPoint());
        QCOMPARE(money, QStringLiteral("0,00"));
        // The file keeps format codes in the invariant notation.
        QCOMPARE(XlsxFileWriter::fileNumberFormat(money), QStringLiteral("0.00"));
        QCOMPARE(XlsxFileWriter::fileNumberFormat(QStringLiteral("\"руб, коп\" 0,00")),
                 QStringLiteral("\"руб, коп\" 0.00"));
        QCOMPARE(XlsxFileWriter::fileNumberFormat(QStringLiteral("@")), QStringLiteral("@"));

        QAxObject application(QStringLiteral("Excel.Application"));
        QAxObject *workbook = application.querySubObject("Workbooks")->querySubObject("Add()");
        QAxObject *sheet = workbook->querySubObject("Sheets")->querySubObject("Item(1)");
        QAxObject *cell = sheet->querySubObject("cells(int, int)", 5, 24);
        cell->setProperty("NumberFormat", money);
        cell->setProperty("Value", QStringLiteral("1500000,50"));
        QCOMPARE(cell->dynamicCall("Value()"), QVariant(1500000.5));
        QCOMPARE(cell->dynamicCall("NumberFormat").toString(), money);   // as the caller set it

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("form.xlsx"));
        QVERIFY(workbook->dynamicCall("SaveAs(const QString&)", path).toBool());
        QString error;
        const auto read = XlsxFileReader::read(path, &error);
        QVERIFY2(read, qPrintable(error));
        QCOMPARE(read->sheets.first()->value(5, 24), QVariant(1500000.5));
    }
};

int main(int argc, char **argv)
{
    // The system locale is read once, at its first use.
    qputenv("LC_ALL", "ru_RU.UTF-8");
    qputenv("LANG", "ru_RU.UTF-8");
    QCoreApplication app(argc, argv);
    CommaLocaleTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_commalocale.moc"
