// The automation calls the exports and the import make, checked against the workbook model.
#include <ActiveQt>

#include "spreadsheetmodel.h"
#include "xlsxfilereader.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QTest>

// Each slot starts its own "Excel.Application" object and drives it only through QAxObject calls,
// as a client would. It then checks what those calls left in the workbook model (sheetModel,
// workbookModel, applicationModel), in the returned values and signals, or in a saved file.
class AutomationTest : public QObject
{
    Q_OBJECT

private:
    // The united form's cell writer: every step, in its order.
    static void writeCell(QAxObject *sheet, const QString &value, int rowLeft, int columnLeft,
                          int rowRight, int columnRight, bool bold, const QString &numberFormat)
    {
        // Font, alignment, format and value go on the top-left cell only, before the merge. For a
        // merge over several cells, such as A2:A4, the style is read back from (2,1). NumberFormat
        // is set before Value because the format decides how the text is stored (see
        // valuesKeepTheirTypes).
        QAxObject *first = sheet->querySubObject("cells(int, int)", rowLeft, columnLeft);
        QAxObject *font = first->querySubObject("Font");
        font->setProperty("Size", 12);
        font->setProperty("Bold", bold);
        first->setProperty("HorizontalAlignment", -4108);
        first->setProperty("VerticalAlignment", -4108);
        first->setProperty("NumberFormat", numberFormat);
        first->setProperty("Value", value);
        // Only the left column gets width 20, so in the test columns 1 and 82 read 20 while column
        // 3 stays 0.
        sheet->querySubObject("Columns(int)", columnLeft)->setProperty("ColumnWidth", 20);
        QAxObject *far = sheet->querySubObject("cells(int, int)", rowRight, columnRight);
        QAxObject *range = sheet->querySubObject("Range(const QVariant&, const QVariant&)",
                                                 first->dynamicCall("Address()"), far->dynamicCall("Address()"));
        range->dynamicCall("Select()");
        range->dynamicCall("MergeCells", true);
    }

    // Adds a workbook and returns its first sheet, already selected, so every test that needs a
    // blank sheet starts from the same state.
    static QAxObject *newSheet(QAxObject *application)
    {
        QAxObject *workbook = application->querySubObject("Workbooks")->querySubObject("Add()");
        QAxObject *sheet = workbook->querySubObject("Sheets")->querySubObject("Item(1)");
        sheet->dynamicCall("Select()");
        return sheet;
    }

private slots:
    // Builds a title merged over row 1, columns 1 to 20, then header and data cells through
    // writeCell, then a wrapped, bordered table from A2 to CD5. It checks each of these in the
    // model, then makes the application visible.
    void unitedFormCellsCarryTheirFormatAndMerges()
    {
        QObject owner;
        // The application is parented to owner, so it goes away when owner leaves scope at the end
        // of the slot.
        auto *application = new QAxObject("Excel.Application", &owner);
        QVERIFY(!application->isNull());
        QAxObject *sheet = newSheet(application);

        QAxObject *title = sheet->querySubObject("cells(1, 1)");
        title->dynamicCall("Select()");
        QAxObject *titleFont = title->querySubObject("Font");
        titleFont->setProperty("Size", 32);
        titleFont->setProperty("Bold", true);
        title->setProperty("Value", QStringLiteral("Единая форма отчетности за 01.01.2016 - 31.12.2016."));
        QAxObject *c1 = sheet->querySubObject("cells(int, int)", 1, 1);
        QAxObject *c20 = sheet->querySubObject("cells(int, int)", 1, 20);
        // Column 20 is the letter T, so the title range is $A$1:$T$1.
        QCOMPARE(c20->dynamicCall("Address()").toString(), QStringLiteral("$T$1"));
        QAxObject *titleRange = sheet->querySubObject("Range(const QVariant&, const QVariant&)",
                                                      c1->dynamicCall("Address()"), c20->dynamicCall("Address()"));
        titleRange->dynamicCall("Select()");
        titleRange->dynamicCall("MergeCells", true);

        writeCell(sheet, QStringLiteral("Наименование"), 2, 1, 4, 1, true, "@");
        writeCell(sheet, QStringLiteral("12.50"), 5, 82, 5, 82, false, "0.00");
        writeCell(sheet, QStringLiteral("007"), 5, 2, 5, 2, false, "@");

        QAxObject *last = sheet->querySubObject("cells(int, int)", 5, 82);
        QCOMPARE(last->dynamicCall("Address()").toString(), QStringLiteral("$CD$5"));
        // The table starts at row 2, so borders and wrapping cover rows 2 to 5 and columns 1 to 82
        // but never the title row.
        QAxObject *table = sheet->querySubObject("Range(const QVariant&, const QVariant&)",
                                                 sheet->querySubObject("cells(int, int)", 2, 1)->dynamicCall("Address()"),
                                                 last->dynamicCall("Address()"));
        table->dynamicCall("WrapText", true);
        table->querySubObject("Borders")->setProperty("LineStyle", 1);

        const auto book = sheet->workbookModel();
        const auto model = sheet->sheetModel();
        QCOMPARE(model->value(1, 1).toString(), QStringLiteral("Единая форма отчетности за 01.01.2016 - 31.12.2016."));
        QCOMPARE(book->styleAt(*model, 1, 1).fontSize, 32.0);
        QVERIFY(book->styleAt(*model, 1, 1).bold);
        QCOMPARE(book->styleAt(*model, 1, 1).borderLineStyle, 0);   // the title lies outside the table
        QVERIFY(!book->styleAt(*model, 1, 1).wrapText);

        const SpreadsheetCellStyle header = book->styleAt(*model, 2, 1);
        QCOMPARE(header.fontSize, 12.0);
        QCOMPARE(header.horizontalAlignment, -4108);
        QCOMPARE(header.verticalAlignment, -4108);
        QCOMPARE(header.numberFormat, QStringLiteral("@"));
        QVERIFY(header.wrapText);
        QCOMPARE(header.borderLineStyle, 1);
        // (4,1) is the bottom of the A2:A4 header merge and holds no value, yet it lies inside the
        // table range, so it still carries the border.
        QCOMPARE(book->styleAt(*model, 4, 1).borderLineStyle, 1);   // inside the merge too

        // A text format keeps the text; a number format takes the number.
        QCOMPARE(model->value(5, 2), QVariant(QStringLiteral("007")));
        // "12.50" under format "0.00" is stored as the double 12.5, while "007" under "@" stays
        // the string with its leading zeros.
        QCOMPARE(model->value(5, 82), QVariant(12.5));

        // Only the two merges that span more than one cell are listed, in the order they were
        // made.
        const QVector<SpreadsheetRange> expected{{1, 1, 1, 20}, {2, 1, 4, 1}};
        QCOMPARE(model->merges(), expected);   // the single-cell merges left the sheet as it was
        QCOMPARE(model->columnWidth(1), 20.0);
        QCOMPARE(model->columnWidth(82), 20.0);
        // Column 3 was never given a width, so it reads 0.0.
        QCOMPARE(model->columnWidth(3), 0.0);

        // SetVisible returns no value, so a null variant is expected. The call still sets the
        // visible flag in the application model.
        QVERIFY(application->dynamicCall("SetVisible(bool)", true).isNull());
        QVERIFY(application->applicationModel()->visible);
    }

    // Each row pairs a 1-based cell position with its absolute address at the edges of the
    // lettering: 26 is Z, 27 wraps to AA, and 16384 = 24·676 + 6·26 + 4 gives X, F, D. Row 1048576
    // is the largest row used.
    void addressesAndRanges_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("address");
        QTest::newRow("first") << 1 << 1 << "$A$1";
        QTest::newRow("last single letter") << 7 << 26 << "$Z$7";
        QTest::newRow("two letters") << 10 << 27 << "$AA$10";
        QTest::newRow("united form width") << 300 << 82 << "$CD$300";
        QTest::newRow("last column") << 1048576 << 16384 << "$XFD$1048576";
    }

    // Three views must agree: the cell's Address(), SpreadsheetAddress::parse of that address back
    // to a one-cell range, and a Range from $A$1. Since that range starts at row 1 and column 1,
    // its Rows and Columns counts equal row and column.
    void addressesAndRanges()
    {
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(QString, address);
        QAxObject application("Excel.Application");
        QAxObject *sheet = newSheet(&application);
        QAxObject *cell = sheet->querySubObject("Cells(int,int)", row, column);
        QVERIFY(cell);
        QCOMPARE(cell->dynamicCall("Address()").toString(), address);
        const SpreadsheetRange parsed = SpreadsheetAddress::parse(address);
        QCOMPARE(parsed, (SpreadsheetRange{row, column, row, column}));
        QAxObject *range = sheet->querySubObject("Range(const QVariant&, const QVariant&)", "$A$1", address);
        QVERIFY(range);
        QCOMPARE(range->querySubObject("Rows")->property("Count").toInt(), row);
        QCOMPARE(range->querySubObject("Columns")->property("Count").toInt(), column);
    }

    // Builds a small captioned table whose middle header is empty and saves it under a backslash
    // path given as local 8-bit bytes. It then reads the file back with XlsxFileReader to check
    // the text as stored on disk.
    void dashboardExportSavesWithByteArrayPath()
    {
        QTemporaryDir dir;
        QAxObject application("Excel.Application");
        QAxObject *workbook = application.querySubObject("Workbooks")->querySubObject("Add()");
        QAxObject *sheet = workbook->querySubObject("Sheets")->querySubObject("Item(1)");
        sheet->dynamicCall("Select()");
        sheet->querySubObject("Columns(int)", 1)->setProperty("ColumnWidth", 30);
        QAxObject *caption = sheet->querySubObject("cells(1, 1)");
        caption->querySubObject("Font")->setProperty("Size", 16);
        caption->setProperty("Value", QStringLiteral("  Договоры  по видам "));
        const QStringList headers{QStringLiteral("Вид"), QString(), QStringLiteral("Число")};
        // c runs from 1 to 3 over headers. For the empty middle header, column 2 gets neither a
        // header nor a row-3 value. Each pass widens column c+1, so columns 1 to 4 all end at 30.
        for (int c = 1; c <= headers.size(); ++c) {
            if (!headers.at(c - 1).isEmpty()) {
                QAxObject *h = sheet->querySubObject("cells(int, int)", 2, c);
                h->querySubObject("Font")->setProperty("Bold", true);
                h->setProperty("VerticalAlignment", -4108);
                h->setProperty("Value", headers.at(c - 1));
            }
            sheet->querySubObject("Columns(int)", c + 1)->setProperty("ColumnWidth", 30);
            if (!headers.at(c - 1).isEmpty()) {
                QAxObject *cell = sheet->querySubObject("cells(int, int)", 3, c);
                cell->setProperty("NumberFormat", "@");
                cell->setProperty("Value", QStringLiteral("15"));
            }
        }
        QAxObject *frame = sheet->querySubObject("Range(const QVariant&, const QVariant&)",
                                                 sheet->querySubObject("cells(int, int)", 2, 1)->dynamicCall("Address()"),
                                                 sheet->querySubObject("cells(int, int)", 3, 3)->dynamicCall("Address()"));
        frame->querySubObject("Borders")->setProperty("LineStyle", 1);

        // The file name is not ASCII. QTemporaryDir gives '/' separators; the save gets the '\\'
        // form, while QFileInfo::exists checks the '/' form of the same file.
        const QString path = dir.filePath(QStringLiteral("панель.xlsx"));
        QString windowsStyle = path;
        windowsStyle.replace(QLatin1Char('/'), QLatin1Char('\\'));
        // The check expects no object back from SaveAs. Whether the save happened is checked by
        // the file existing on the next line.
        QVERIFY(!workbook->querySubObject("SaveAs(const QString&)", QVariant(windowsStyle.toLocal8Bit())));
        QVERIFY(QFileInfo::exists(path));

        QString error;
        const auto read = XlsxFileReader::read(path, &error);
        QVERIFY2(read, qPrintable(error));
        const auto &s = *read->sheets.first();
        // The leading, doubled and trailing spaces must survive both the save and the read.
        QCOMPARE(s.value(1, 1).toString(), QStringLiteral("  Договоры  по видам "));
        QCOMPARE(s.value(3, 3), QVariant(QStringLiteral("15")));   // text stays text
        QVERIFY(!s.value(3, 2).isValid());                          // the untitled column stays empty
    }

    // Every failing call must return a null object or an invalid variant, and must emit exception
    // on the object it was made on. The spies count exactly one signal per failure.
    void failedCallsAreReportedAndGiveNothing()
    {
        QAxObject application("Excel.Application");
        QSignalSpy appErrors(&application, &QAxObject::exception);
        QVERIFY(!application.querySubObject("NoSuchMember"));
        QCOMPARE(appErrors.count(), 1);
        // No count is checked after this dotted call; only its invalid result is.
        QVERIFY(!application.dynamicCall("Workbooks.Frobnicate()").isValid());

        QAxObject *workbook = application.querySubObject("Workbooks")->querySubObject("Add()");
        QAxObject *sheets = workbook->querySubObject("Sheets");
        QSignalSpy sheetErrors(sheets, &QAxObject::exception);
        // QTest also fails the slot if this warning, naming the missing sheet, is never printed.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no sheet \"Программа\""));
        QVERIFY(!sheets->querySubObject("Item(const QVariant&)", QVariant(QStringLiteral("Программа"))));
        // A sheet index past the sheet count fails too, so the two lookups give two signals.
        // Argument 2 of the first signal, its description, must name the missing sheet.
        QVERIFY(!sheets->querySubObject("Item(5)"));
        QCOMPARE(sheetErrors.count(), 2);
        QVERIFY(sheetErrors.first().at(2).toString().contains(QStringLiteral("Программа")));

        QAxObject *sheet = sheets->querySubObject("Item(1)");
        // Rows and columns are 1-based, and 16384 (XFD) is the last column, so row 0 and column
        // 16385 both lie outside the sheet.
        QVERIFY(!sheet->querySubObject("cells(int, int)", 0, 1));
        QVERIFY(!sheet->querySubObject("cells(int, int)", 1, 16385));
        QVERIFY(!sheet->querySubObject("Range(const QVariant&, const QVariant&)", "$A$1", "not an address"));
        // UsedRange gives no object on a sheet with nothing written.
        QVERIFY(!sheet->querySubObject("UsedRange"));   // nothing written yet

        // A save that cannot be done is reported, and an existing file is left alone.
        QTemporaryDir dir;
        // The file first holds plain text that is not a workbook.
        const QString existing = dir.filePath("keep.xlsx");
        {
            QFile f(existing);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("old contents");
        }
        QSignalSpy bookErrors(workbook, &QAxObject::exception);
        // Saving into a folder that does not exist returns false and emits exactly one exception
        // on the workbook.
        QVERIFY(!workbook->dynamicCall("SaveAs(const QString&)", dir.filePath("missing/folder/x.xlsx")).toBool());
        QCOMPARE(bookErrors.count(), 1);
        QVERIFY(workbook->dynamicCall("SaveAs(const QString&)", existing).toBool());
        QFile f(existing);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // After a successful save over the existing path, the file begins with "PK", the zip
        // signature that xlsx files start with.
        QVERIFY(f.readAll().startsWith("PK"));

        // Calls on a null object give nothing and say so.
        QAxObject empty;
        // On the null object, each of the three calls below emits one exception, hence the count
        // of 3.
        QSignalSpy nullErrors(&empty, &QAxObject::exception);
        QVERIFY(empty.isNull());
        QVERIFY(!empty.querySubObject("Workbooks"));
        QVERIFY(!empty.dynamicCall("Quit").isValid());
        empty.setProperty("Visible", true);
        QCOMPARE(nullErrors.count(), 3);
    }

    void applicationCanBeSwitchedOff()
    {
        // The variable is set only while the object is built and is unset at once, so later slots
        // build a working application.
        qputenv("VN_SPREADSHEET_UNAVAILABLE", "1");
        QAxObject application("Excel.Application");
        qunsetenv("VN_SPREADSHEET_UNAVAILABLE");
        QVERIFY(application.isNull());
        QVERIFY(!application.querySubObject("Workbooks"));
        // A name other than "Excel.Application" also yields a null object here.
        QAxObject unknown(QStringLiteral("Word.Application"));
        QVERIFY(unknown.isNull());
    }

    // Each row gives a number format (empty means none is set), the value written and the variant
    // expected back, type included. An int under "@" still becomes the double 7.0, words under
    // "0.00" stay text, "=1+1" is kept as text rather than evaluated, and a date comes back as a
    // QDateTime at midnight.
    void valuesKeepTheirTypes_data()
    {
        QTest::addColumn<QString>("numberFormat");
        QTest::addColumn<QVariant>("given");
        QTest::addColumn<QVariant>("stored");
        QTest::newRow("text format keeps digits as text") << "@" << QVariant("0012") << QVariant("0012");
        QTest::newRow("money format takes a number") << "0.00" << QVariant("1500000.50") << QVariant(1500000.5);
        QTest::newRow("general takes a number") << "" << QVariant("42") << QVariant(42.0);
        QTest::newRow("words stay words") << "0.00" << QVariant("нет данных") << QVariant("нет данных");
        QTest::newRow("empty text empties") << "" << QVariant("") << QVariant();
        QTest::newRow("a formula is kept as text") << "" << QVariant("=1+1") << QVariant("=1+1");
        QTest::newRow("bool") << "" << QVariant(true) << QVariant(true);
        QTest::newRow("int") << "@" << QVariant(7) << QVariant(7.0);
        QTest::newRow("date") << "" << QVariant(QDate(2016, 3, 5))
                              << QVariant(QDateTime(QDate(2016, 3, 5), QTime(0, 0)));
    }

    void valuesKeepTheirTypes()
    {
        QFETCH(QString, numberFormat);
        QFETCH(QVariant, given);
        QFETCH(QVariant, stored);
        QAxObject application("Excel.Application");
        QAxObject *sheet = newSheet(&application);
        QAxObject *cell = sheet->querySubObject("Cells(int,int)", 3, 4);
        if (!numberFormat.isEmpty())
            cell->setProperty("NumberFormat", numberFormat);
        cell->setProperty("Value", given);
        const QVariant read = cell->dynamicCall("Value()");
        // The type is compared first because a QVariant comparison alone may treat values of
        // different types, such as 42 and "42", as equal.
        QCOMPARE(read.userType(), stored.userType());
        QCOMPARE(read, stored);
    }

    // Merging A1:B1 keeps "left", empties B1, and makes B1 report MergeCells as true because it is
    // inside the merge.
    void mergingKeepsTheTopLeftValueOnly()
    {
        QAxObject application("Excel.Application");
        QAxObject *sheet = newSheet(&application);
        sheet->querySubObject("cells(1, 1)")->setProperty("Value", "left");
        sheet->querySubObject("cells(1, 2)")->setProperty("Value", "right");
        sheet->querySubObject("Range(\"A1:B1\")")->dynamicCall("MergeCells", true);
        QCOMPARE(sheet->sheetModel()->value(1, 1).toString(), QStringLiteral("left"));
        QVERIFY(!sheet->sheetModel()->value(1, 2).isValid());
        QVERIFY(sheet->querySubObject("cells(1, 2)")->dynamicCall("MergeCells").toBool());
        // A merge over an earlier one replaces it.
        sheet->querySubObject("Range(const QVariant&, const QVariant&)", "$A$1", "$A$3")->dynamicCall("MergeCells", true);
        QCOMPARE(sheet->sheetModel()->merges(), (QVector<SpreadsheetRange>{{1, 1, 3, 1}}));
    }

    // Merges found again after other merges came and went: beside, over, undone, and a whole
    // column too large to list cell by cell.
    void mergesAreFoundWhereverTheyLie()
    {
        QAxObject application("Excel.Application");
        QAxObject *sheet = newSheet(&application);
        // The model is taken once, before any merge, and the later merges() reads still show every
        // change, so each read sees the current state.
        const std::shared_ptr<SpreadsheetSheet> model = sheet->sheetModel();
        auto range = [sheet](const char *from, const char *to) {
            return sheet->querySubObject("Range(const QVariant&, const QVariant&)", from, to);
        };
        range("$A$1", "$A$3")->dynamicCall("MergeCells", true);
        range("$B$1", "$B$2")->dynamicCall("MergeCells", true);
        range("$C$5", "$D$5")->dynamicCall("MergeCells", true);
        range("$B$2", "$C$2")->dynamicCall("MergeCells", false);   // undoes B1:B2 only
        QCOMPARE(model->merges(), (QVector<SpreadsheetRange>{{1, 1, 3, 1}, {5, 3, 5, 4}}));
        range("$A$3", "$B$3")->dynamicCall("MergeCells", true);    // replaces A1:A3
        // The replaced merge is removed and the new one is appended at the end, so C5:D5 now comes
        // first.
        QCOMPARE(model->merges(), (QVector<SpreadsheetRange>{{5, 3, 5, 4}, {3, 1, 3, 2}}));
        range("$B$1", "$B$2")->dynamicCall("MergeCells", true);    // B1:B2 is free again
        // The three merges are C5:D5, A3:B3 and B1:B2.
        QCOMPARE(model->merges().size(), 3);
        sheet->querySubObject("Columns(int)", 4)->dynamicCall("MergeCells", true);   // replaces C5:D5
        QCOMPARE(model->merges().size(), 3);
        range("$D$9", "$E$9")->dynamicCall("MergeCells", true);    // replaces the column
        // The column merge is gone and D9:E9 is appended after the two that remain.
        QCOMPARE(model->merges(), (QVector<SpreadsheetRange>{{3, 1, 3, 2}, {1, 2, 2, 2}, {9, 4, 9, 5}}));
    }

    // Properties set on the objects the calls give reach the workbook at once and are read back
    // from it; a value refused is still reported by the object it was set on.
    void propertiesOfObjectsReachTheWorkbook()
    {
        QAxObject application("Excel.Application");
        QAxObject *sheet = newSheet(&application);
        QAxObject *cell = sheet->querySubObject("cells(int, int)", 2, 3);
        // The result of querySubObject must really be a QAxObject, not just a QObject.
        QVERIFY(qobject_cast<QAxObject *>(cell));
        cell->setProperty("NumberFormat", "0.00");
        cell->setProperty("Value", "12.5");
        QCOMPARE(sheet->sheetModel()->value(2, 3), QVariant(12.5));
        QCOMPARE(cell->property("Value"), QVariant(12.5));
        QCOMPARE(cell->property("NumberFormat").toString(), QStringLiteral("0.00"));
        // An empty list shows that NumberFormat and Value went through the object's own properties
        // rather than being kept as Qt dynamic properties.
        QVERIFY(cell->dynamicPropertyNames().isEmpty());

        QAxObject *font = cell->querySubObject("Font");
        // The spy uses the string SIGNAL form, which must connect to the same exception signal as
        // the pointer form below.
        QSignalSpy fontErrors(font, SIGNAL(exception(int, QString, QString, QString)));
        QSignalSpy cellErrors(cell, &QAxObject::exception);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("value \"500\" not accepted"));
        font->setProperty("Size", 500);
        QCOMPARE(fontErrors.count(), 1);
        // The refusal is reported only on the font that was set, not on the cell the font came
        // from.
        QCOMPARE(cellErrors.count(), 0);
        QCOMPARE(font->property("Size").toDouble(), 11.0);   // as it was
    }

    // The same change made again gives the style it gave before, but only for the same value:
    // 0 and "abc" compare equal as variants, yet "abc" makes a cell bold.
    void repeatedStyleChangesFollowTheirValues()
    {
        QAxObject application("Excel.Application");
        QAxObject *sheet = newSheet(&application);
        const std::shared_ptr<SpreadsheetWorkbook> book = sheet->workbookModel();
        auto setFont = [sheet](int row, int column, const char *name, const QVariant &value) {
            sheet->querySubObject("cells(int, int)", row, column)->querySubObject("Font")->setProperty(name, value);
        };
        // Bold gets 0, "abc", 0 and Size gets 12, 12.5, 12, so each repeated value follows a
        // different one, per the comment above the slot.
        setFont(1, 1, "Bold", 0);
        setFont(1, 2, "Bold", QStringLiteral("abc"));
        setFont(1, 3, "Bold", 0);
        setFont(2, 1, "Size", 12);
        setFont(2, 2, "Size", 12.5);
        setFont(2, 3, "Size", 12);
        const SpreadsheetSheet &model = *sheet->sheetModel();
        QCOMPARE(book->styleAt(model, 1, 1).bold, false);
        QCOMPARE(book->styleAt(model, 1, 2).bold, true);
        QCOMPARE(book->styleAt(model, 1, 3).bold, false);
        QCOMPARE(book->styleAt(model, 2, 1).fontSize, 12.0);
        QCOMPARE(book->styleAt(model, 2, 2).fontSize, 12.5);
        QCOMPARE(book->styleAt(model, 2, 3).fontSize, 12.0);
        // A cell that already has a style changes from that one.
        setFont(1, 2, "Size", 12);
        QCOMPARE(book->styleAt(model, 1, 2).bold, true);
        QCOMPARE(book->styleAt(model, 1, 2).fontSize, 12.0);
        QCOMPARE(model.cell(1, 2).style == model.cell(2, 1).style, false);
    }

    void quitReleasesTheWorkbooks()
    {
        // The application has no parent here and is deleted by hand at the end.
        auto *application = new QAxObject("Excel.Application");
        QAxObject *workbooks = application->querySubObject("Workbooks");
        QAxObject *workbook = workbooks->querySubObject("Add()");
        QCOMPARE(workbooks->dynamicCall("Count").toInt(), 1);
        QVERIFY(workbook->querySubObject("Sheets"));
        // Close on the collection closes the one open workbook, so Count drops from 1 to 0.
        workbooks->dynamicCall("Close");
        QCOMPARE(workbooks->dynamicCall("Count").toInt(), 0);
        application->dynamicCall("Quit");
        // Quit is recorded as the quit flag in the application model.
        QVERIFY(application->applicationModel()->quit);
        delete application;   // deletes every object obtained from it
    }
};

// QTEST_MAIN runs every private slot, each _data slot feeding its test. The moc include is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(AutomationTest)
#include "tst_automation.moc"
