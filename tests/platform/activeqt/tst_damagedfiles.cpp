// Reading workbooks part by part: every kind of cell a producer writes, and files that are
// damaged, cut short or hostile, which must be refused or read in part, never crash.
#include <ActiveQt>

#include "spreadsheetmodel.h"
#include "xlsxfilereader.h"
#include "workbookparts.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QLoggingCategory>
#include <QTest>

#include <malloc.h>


using namespace WorkbookParts;

Q_DECLARE_METATYPE(XlsxFileReader::Limits)

class DamagedFilesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Every archive made below costs zlib a few hundred kilobytes; once the widget test has
        // started Qt's threads, handing that memory back to the system on every free makes
        // the run slow for no gain.
        mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
        mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
        // The damaged files below make the reader log each refusal; keep the run readable.
        QLoggingCategory::setFilterRules(QStringLiteral("vn.activeqt.warning=false"));
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
            if (type == QtFatalMsg || type == QtCriticalMsg || type == QtInfoMsg)
                fprintf(stderr, "%s\n", qPrintable(message));
        });
    }

    void readsEveryKindOfCell_data()
    {
        QTest::addColumn<bool>("date1904");
        QTest::newRow("dates from 1900") << false;
        QTest::newRow("dates from 1904") << true;
    }

    void readsEveryKindOfCell()
    {
        QFETCH(bool, date1904);
        QString error;
        const auto book = readBytes(zipped(baseParts(date1904)), &error);
        QVERIFY2(book, qPrintable(error));
        QCOMPARE(book->sheets.size(), 1);
        const SpreadsheetSheet &s = *book->sheets.first();
        QCOMPARE(s.name(), QStringLiteral("Контракт"));
        QCOMPARE(s.value(1, 1), QVariant(QStringLiteral("ИД")));
        QCOMPARE(s.value(1, 2), QVariant(QStringLiteral("Дата окончания ")));   // runs joined, phonetics left out
        QCOMPARE(s.value(1, 3), QVariant(QStringLiteral("Сумма")));
        QCOMPARE(s.value(1, 4), QVariant(QStringLiteral("Расчёт")));
        QCOMPARE(s.value(1, 5), QVariant(QStringLiteral("ИД")));     // a formula's cached text
        QCOMPARE(s.value(1, 6), QVariant(QStringLiteral("#N/A")));   // an error reads as its text
        QCOMPARE(s.value(2, 1), QVariant(123.0));
        const QDate base = date1904 ? QDate(1904, 1, 1) : QDate(1899, 12, 30);
        QCOMPARE(s.value(2, 2), QVariant(QDateTime(base.addDays(42434), QTime(0, 0))));
        QCOMPARE(s.value(2, 3), QVariant(QDateTime(base.addDays(42434), QTime(12, 0))));
        QCOMPARE(s.value(2, 4), QVariant(1500000.5));                // "#,##0.00" is no date
        QCOMPARE(s.value(2, 5), QVariant(true));
        QCOMPARE(s.value(2, 6), QVariant(2.5));                      // quoted letters are no date
        QCOMPARE(s.value(3, 1), QVariant(false));                    // cells without addresses follow on
        QVERIFY(!s.value(3, 2).isValid());
        QCOMPARE(s.value(3, 3), QVariant(1e10));
        QCOMPARE(s.value(3, 3).toString(), QStringLiteral("1e+10"));   // as the application's value converts
        QVERIFY(!s.value(4, 1).isValid() || s.value(4, 1).toString().isEmpty());
        if (!date1904) {
            QCOMPARE(s.value(4, 2).toDate(), QDate(1900, 2, 28));   // the application's 29.02.1900
            QCOMPARE(s.value(4, 3).toDateTime().time(), QTime(18, 0));
        }
        QCOMPARE(s.usedRange(), (SpreadsheetRange{1, 1, 4, 6}));
    }

    void serialsRoundTrip_data()
    {
        QTest::addColumn<QDateTime>("dateTime");
        QTest::addColumn<double>("serial");
        QTest::newRow("first day") << QDateTime(QDate(1900, 1, 1), QTime(0, 0)) << 1.0;
        QTest::newRow("before the leap day") << QDateTime(QDate(1900, 2, 28), QTime(0, 0)) << 59.0;
        QTest::newRow("after the leap day") << QDateTime(QDate(1900, 3, 1), QTime(0, 0)) << 61.0;
        QTest::newRow("a day in 2016 at noon") << QDateTime(QDate(2016, 3, 5), QTime(12, 0)) << 42434.5;
        QTest::newRow("last day") << QDateTime(QDate(9999, 12, 31), QTime(0, 0)) << 2958465.0;
    }

    void serialsRoundTrip()
    {
        QFETCH(QDateTime, dateTime);
        QFETCH(double, serial);
        QCOMPARE(SpreadsheetDates::toSerial(dateTime), serial);
        QCOMPARE(SpreadsheetDates::fromSerial(serial), dateTime);
    }

    void filesThatAreNoWorkbookAreRefused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty file") << QByteArray();
        QTest::newRow("text file") << QByteArray("ИД;Наименование\n1;Программа\n");
        Parts noWorkbook = baseParts();
        noWorkbook.remove(2);
        QTest::newRow("zip without a workbook") << zipped(noWorkbook);
        Parts doctype = baseParts();
        doctype[6].second = R"(<?xml version="1.0"?><!DOCTYPE lol [<!ENTITY a "aaaaaaaaaa">]><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>&a;</t></is></c></row></sheetData></worksheet>)";
        QTest::newRow("document type declaration") << zipped(doctype);
        Parts truncated = baseParts();
        truncated[6].second.chop(40);
        QTest::newRow("sheet cut short") << zipped(truncated);
        Parts noSheet = baseParts();
        noSheet[6].first = QStringLiteral("xl/worksheets/other.xml");
        QTest::newRow("sheet part missing") << zipped(noSheet);
    }

    void filesThatAreNoWorkbookAreRefused()
    {
        QFETCH(QByteArray, bytes);
        QString error;
        QVERIFY(!readBytes(bytes, &error));
        QVERIFY(!error.isEmpty());

        // Through the container: reported, null, and every call gives nothing.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("broken.xlsx"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        QAxWidget container;
        QSignalSpy errors(&container, &QAxWidget::exception);
        QVERIFY(!container.setControl(path));
        QCOMPARE(errors.count(), 1);
        QVERIFY(container.isNull());
        QVERIFY(!container.querySubObject("Application()"));
    }

    void hugeSharedStringIndexesReadAsEmpty()
    {
        Parts parts = baseParts();
        parts[6].second = R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData><row r="1"><c r="A1" t="s"><v>4294967296</v></c><c r="B1" t="s"><v>99999999999999999999999</v></c><c r="C1" t="s"><v>-1</v></c><c r="D1" t="s"><v>2147483647</v></c><c r="E1" t="s"><v>1</v></c><c r="XFD1048577" t="s"><v>0</v></c></row></sheetData></worksheet>)";
        QString error;
        const auto book = readBytes(zipped(parts), &error);
        QVERIFY2(book, qPrintable(error));
        const SpreadsheetSheet &s = *book->sheets.first();
        for (int column = 1; column <= 4; ++column)
            QVERIFY(!s.value(1, column).isValid());
        QCOMPARE(s.value(1, 5), QVariant(QStringLiteral("Дата окончания ")));
        QCOMPARE(s.usedRange(), (SpreadsheetRange{1, 5, 1, 5}));
    }

    // Files that unpack far beyond their size: each is refused with the budget it passed, in
    // the user's language, or read whole when it stays within the budgets.
    void workbooksAgainstTheBudgets_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<XlsxFileReader::Limits>("limits");
        QTest::addColumn<QString>("refusal");   // a part of the refusal; empty: read
        QTest::addColumn<int>("sheets");
        QTest::addColumn<int>("rows");          // of each sheet, read
        const XlsxFileReader::Limits defaults;

        // Each part is read once however many sheets name it (1,000 reads of 4 MB would pass
        // the byte budget); past the cell budget it is refused once.
        QTest::newRow("1,000 sheets naming one part") << zipped(sheetsNamingOnePart(1000, 150000)) << defaults
                                                      << QString() << 1000 << 150000;
        XlsxFileReader::Limits fewCells;
        fewCells.cells = 100000;
        QTest::newRow("1,000 sheets naming one part past the cell budget")
            << zipped(sheetsNamingOnePart(1000, 150000)) << fewCells << QStringLiteral("более 100000 ячеек") << 0 << 0;
        QTest::newRow("1,001 sheets") << zipped(sheetsNamingOnePart(1001, 1)) << defaults
                                      << QStringLiteral("более 1000 листов") << 0 << 0;

        QTest::newRow("huge shared styles") << zipped(hugeStyles(defaults.styles + 1)) << defaults
                                            << QStringLiteral("более 65536 стилей") << 0 << 0;
        QTest::newRow("styles up to the limit") << zipped(hugeStyles(defaults.styles)) << defaults << QString() << 1 << 4;

        XlsxFileReader::Limits fewBytes;
        fewBytes.unpackedBytes = 8 * 1024 * 1024;
        QTest::newRow("zip bomb past the byte budget")
            << zipped(withSheet(repeatedPart(QString(), sheetHead(), "<row/>", 2 * 1024 * 1024, sheetTail())))
            << fewBytes << QStringLiteral("более 8 МБ") << 0 << 0;
        QTest::newRow("zip bomb of shared strings past the cell budget")
            << zipped([] {
                   QVector<StreamedPart> parts = withSheet(wholePart(QString(), sheet1));
                   for (StreamedPart &p : parts)
                       if (p.name == QLatin1String("xl/sharedStrings.xml"))
                           p = repeatedPart(p.name, "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">",
                                            "<si><t>x</t></si>", 200000, "</sst>");
                   return parts;
               }())
            << fewCells << QStringLiteral("более 100000 ячеек") << 0 << 0;
        QTest::newRow("cells past the cell budget")
            << zipped(withSheet(repeatedPart(QString(), sheetHead(), "<row><c><v>1</v></c><c s=\"1\"/></row>", 60000, sheetTail())))
            << fewCells << QStringLiteral("более 100000 ячеек") << 0 << 0;
        QTest::newRow("a value of 5 MB without markup")
            << zipped(withSheet(repeatedPart(QString(), sheetHead() + "<row><c><v>", "1234567890", 512 * 1024,
                                             "</v></c></row>" + sheetTail())))
            << defaults << QStringLiteral("текст без разметки длиннее 4 МБ") << 0 << 0;

        // A large sheet as an application writes it reads whole within the budgets.
        QTest::newRow("large sheet") << zipped(withSheet(largeSheet(100001)), 1) << defaults << QString() << 1 << 100001;
    }

    void workbooksAgainstTheBudgets()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(XlsxFileReader::Limits, limits);
        QFETCH(QString, refusal);
        QFETCH(int, sheets);
        QFETCH(int, rows);
        const bool largeSheet = QTest::currentDataTag() == QByteArray("large sheet");
        QVERIFY(!bytes.isEmpty());
        // The hostile files are small: they unpack to a hundred times their size and more.
        if (!largeSheet)
            QVERIFY2(bytes.size() < 1024 * 1024, qPrintable(QString::number(bytes.size())));

        QString error;
        const auto book = readBytes(bytes, &error, limits);
        if (!refusal.isEmpty()) {
            QVERIFY(!book);
            QVERIFY2(error.contains(refusal), qPrintable(error));
            return;
        }
        QVERIFY2(book, qPrintable(error));
        QCOMPARE(book->sheets.size(), sheets);
        for (const auto &sheet : book->sheets)
            QCOMPARE(sheet->usedRange().bottom, rows);
        const SpreadsheetSheet &first = *book->sheets.first();
        const SpreadsheetSheet &last = *book->sheets.last();
        QCOMPARE(last.value(rows, 1), first.value(rows, 1));
        if (sheets > 1) {
            // Sheets that share a part keep their own names, and a write to one changes no other.
            QCOMPARE(last.name(), QStringLiteral("S%1").arg(sheets));
            book->sheets.last()->cellRef(1, 1).value = QStringLiteral("changed");
            QCOMPARE(first.value(1, 1), QVariant(7.0));
        }
        if (largeSheet) {
            QCOMPARE(first.usedRange(), (SpreadsheetRange{1, 1, rows, 4}));
            QCOMPARE(first.value(rows, 1), QVariant(double(rows)));
            QCOMPARE(first.value(rows, 2), QVariant(rows % 2 ? QStringLiteral("Дата окончания ") : QStringLiteral("ИД")));
            QCOMPARE(first.value(rows, 3).toDateTime().date(), QDate(1899, 12, 30).addDays(42000 + rows % 1000));
            QCOMPARE(first.value(rows, 4), QVariant(QStringLiteral("Строка %1").arg(rows)));
        }
    }

    // Thousands of damaged variants of a good file, made the same way on every run.
    void damagedVariantsNeverCrash()
    {
        QRandomGenerator random(20161231);
        const QByteArray good = zipped(baseParts());
        QVERIFY(readBytes(good, nullptr));
        int refused = 0, read = 0;
        auto attempt = [&](const QByteArray &bytes) {
            QString error;
            const auto book = readBytes(bytes, &error);
            if (book) {
                ++read;
                // Whatever was read can be walked like any workbook.
                for (const auto &sheet : book->sheets)
                    sheet->usedRange();
            } else {
                ++refused;
                QVERIFY(!error.isEmpty());
            }
        };

        // Bytes of the archive changed anywhere: headers, names, compressed data.
        for (int i = 0; i < 1500; ++i) {
            QByteArray bytes = good;
            const int changes = 1 + int(random.bounded(8));
            for (int c = 0; c < changes; ++c)
                bytes[int(random.bounded(bytes.size()))] = char(random.bounded(256));
            attempt(bytes);
        }
        // The archive cut short.
        for (int i = 0; i < 300; ++i)
            attempt(good.left(int(random.bounded(good.size()))));
        // One part cut short, or with bytes changed, in a sound archive.
        const Parts parts = baseParts();
        for (int i = 0; i < 1000; ++i) {
            Parts damaged = parts;
            QByteArray &xml = damaged[int(random.bounded(damaged.size()))].second;
            if (i % 2 == 0) {
                xml.truncate(int(random.bounded(xml.size())));
            } else {
                const int changes = 1 + int(random.bounded(6));
                for (int c = 0; c < changes; ++c)
                    xml[int(random.bounded(xml.size()))] = "<>/\"=&;0123456789AZ:-. x"[random.bounded(25)];
            }
            attempt(zipped(damaged));
        }
        // Numbers and addresses pushed past every limit.
        const QList<QByteArray> extremes{"4294967296", "-2147483649", "1e308", "1e999", "NaN", "-0",
                                         "99999999999999999999", "", " ", "0x10", "XFD1048576",
                                         "XFE1", "A0", "A1048577", "ZZZZ1", "$A$1"};
        for (const QByteArray &a : extremes) {
            for (const QByteArray &b : extremes) {
                Parts damaged = parts;
                damaged[6].second = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                                    "<dimension ref=\"" + a + ":" + b + "\"/><sheetData><row r=\"" + a
                    + "\"><c r=\"" + b + "\" t=\"s\"><v>" + a + "</v></c><c s=\"" + a + "\"><v>" + b
                    + "</v></c><c s=\"1\"><v>" + a + "</v></c></row></sheetData></worksheet>";
                attempt(zipped(damaged));
            }
        }
        QVERIFY(refused > 0);
        QVERIFY(read > 0);
        qInfo("%d damaged files read in part, %d refused", read, refused);
    }
};

QTEST_MAIN(DamagedFilesTest)
#include "tst_damagedfiles.moc"
