// Workbooks written through the automation layer as other programs see them (openpyxl and
// LibreOffice), and workbooks those programs write as the layer reads them back.
#include <ActiveQt>

#include "spreadsheetmodel.h"
#include "testsupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QJsonArray>
#include <QTest>

// initTestCase writes the workbook once and, when soffice is found, has LibreOffice convert it and
// a document of its own; every later slot only reads the paths kept in the members. Each slot
// therefore relies on initTestCase having run first, which QTest guarantees.
class InteropTest : public QObject
{
    Q_OBJECT

private:
    // Holds every file the slots make: the written workbook, LibreOffice's profile and its output
    // folders. All paths below are built from it and stay valid until the test object is
    // destroyed.
    QTemporaryDir m_dir;
    QString m_written;   // the workbook written through the layer
    // Empty when soffice is missing or that conversion failed; the slots that use it check for
    // that first.
    QString m_libreOfficeCopy;      // that workbook as LibreOffice saves it again
    QString m_libreOfficeWritten;   // a workbook LibreOffice made from its own document

    // openpyxl is looked for only under this interpreter; haveOpenpyxl checks that the file exists
    // before it runs anything.
    static QString python() { return QStringLiteral("/usr/bin/python3"); }
    static QString script(const QString &name)
    {
        return TestSupport::sourceDir() + QStringLiteral("/tests/platform/activeqt/") + name;
    }

    // Starts the program, waits up to timeoutMs (two minutes by default), and returns true only on
    // a normal exit with code 0. Standard output is handed back even when the exit then counts as
    // a failure.
    static bool run(const QString &program, const QStringList &arguments, QByteArray *output,
                    int timeoutMs = 120000)
    {
        QProcess process;
        process.start(program, arguments);
        // waitForFinished also returns false when the program could not be started, so a missing
        // program takes this branch too.
        if (!process.waitForFinished(timeoutMs)) {
            qWarning() << program << arguments << "did not finish:" << process.errorString();
            process.kill();
            // The second wait lets the killed process end before the QProcess goes out of scope.
            process.waitForFinished();
            return false;
        }
        if (output)
            *output = process.readAllStandardOutput();
        // A crash and a nonzero exit code are both failures; the child's standard error is logged
        // to show why.
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            qWarning().noquote() << program << arguments.join(' ') << "failed:" << process.readAllStandardError();
            return false;
        }
        return true;
    }

    // Skips outside CI when an oracle is missing; fails under CI.
    static bool haveOpenpyxl()
    {
        // QProcess::execute returns a negative value when Python cannot start or crashes, so only
        // a successful "import openpyxl" gives 0.
        return QFileInfo::exists(python())
            && QProcess::execute(python(), {QStringLiteral("-c"), QStringLiteral("import openpyxl")}) == 0;
    }
    // findExecutable returns an empty string when soffice is not on PATH; every caller treats
    // empty as "not installed".
    static QString soffice() { return QStandardPaths::findExecutable(QStringLiteral("soffice")); }

// The do/while(0) makes the macro act as one statement. QFAIL and QSKIP return from the calling
// test, so the lines after it run only when the oracle is present. The argument what must be a
// string literal, because it is joined to the adjacent literals.
#define REQUIRE_ORACLE(available, what)                                                            \
    do {                                                                                           \
        if (!(available)) {                                                                        \
            if (TestSupport::isCi())                                                               \
                QFAIL(what " is missing: the setup installs it");                                  \
            QSKIP(what " is not installed");                                                       \
        }                                                                                          \
    } while (0)

    // Converts with LibreOffice in one run (its start is the slow part); returns the
    // converted files, empty where a conversion failed.
    QStringList convert(const QStringList &files, const QString &filter, const QString &extension)
    {
        // Passes LibreOffice a user profile inside the temporary folder, as a file URL, so each
        // run starts with a fresh profile of its own.
        const QString profile = QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("lo-profile"))).toString();
        // One output folder per extension, e.g. lo-xlsx or lo-csv. An xlsx input converted to xlsx
        // therefore does not overwrite itself.
        const QString outDir = m_dir.filePath(QStringLiteral("lo-%1").arg(extension));
        QDir().mkpath(outDir);
        QStringList results;
        // All files go to one soffice call. If that call fails, the result has files.size() empty
        // strings, so indexes still match the inputs.
        if (!run(soffice(), QStringList{QStringLiteral("-env:UserInstallation=") + profile, QStringLiteral("--headless"),
                                        QStringLiteral("--norestore"), QStringLiteral("--convert-to"), filter,
                                        QStringLiteral("--outdir"), outDir} + files, nullptr))
            return QStringList(QVector<QString>(files.size()).toList());
        for (const QString &file : files) {
            // LibreOffice names each output after the input's complete base name, e.g.
            // libreoffice.fods becomes lo-xlsx/libreoffice.xlsx.
            const QString result = outDir + QLatin1Char('/') + QFileInfo(file).completeBaseName()
                + QLatin1Char('.') + extension;
            // A missing output leaves an empty string at that file's index rather than shortening
            // the list.
            results << (QFileInfo::exists(result) ? result : QString());
        }
        return results;
    }

    // Runs dump_workbook.py and parses its output as JSON: sheets keyed by name, each with cells,
    // merges, widths and heights. A failed run or unparsable output both give an empty object,
    // which the callers check.
    static QJsonObject dump(const QString &file)
    {
        QByteArray json;
        if (!run(python(), {script(QStringLiteral("dump_workbook.py")), file}, &json))
            return {};
        return QJsonDocument::fromJson(json).object();
    }

    // The format is set before the value so the value is entered under it. With "@", for example,
    // "0012" and "=SUM(1,2)" are later seen as text. An empty format leaves the cell's format
    // untouched.
    static void setCell(QAxObject *sheet, int row, int column, const QVariant &value,
                        const QString &format = QString())
    {
        QAxObject *cell = sheet->querySubObject("cells(int, int)", row, column);
        if (!format.isEmpty())
            cell->setProperty("NumberFormat", format);
        cell->setProperty("Value", value);
    }

    // Builds the range between two corner cells from their Address() results. For example,
    // range(sheet, 1, 1, 1, 6) spans A1:F1.
    static QAxObject *range(QAxObject *sheet, int r1, int c1, int r2, int c2)
    {
        return sheet->querySubObject("Range(const QVariant&, const QVariant&)",
                                     sheet->querySubObject("cells(int, int)", r1, c1)->dynamicCall("Address()"),
                                     sheet->querySubObject("cells(int, int)", r2, c2)->dynamicCall("Address()"));
    }

    // A QAxWidget opened on the file, as the import opens the exchange workbook.
    struct OpenedSheet {
        // Owns the widget. It must outlive sheet, which is a sub-object reached through it, so the
        // struct is returned whole.
        std::unique_ptr<QAxWidget> container;
        QAxObject *sheet = nullptr;
    };
    // Each step can fail: a refused file, a null application, or a sheet name that is not there.
    // Any failure returns early with sheet still null, and callers test opened.sheet.
    static OpenedSheet openSheet(const QString &file, const QString &name)
    {
        OpenedSheet opened;
        opened.container.reset(new QAxWidget);
        if (!opened.container->setControl(file))
            return opened;
        QAxObject *application = opened.container->querySubObject("Application()");
        if (!application || application->isNull())
            return opened;
        QAxObject *workbook = application->querySubObject("Workbooks")->querySubObject("Item(1)");
        // The sheet is looked up by name; readsWhatOpenpyxlWrites expects a name that does not
        // exist to leave sheet null.
        opened.sheet = workbook->querySubObject("Sheets")->querySubObject("Item(const QVariant&)", QVariant(name));
        return opened;
    }

    // Comma-separated lines with double-quoted fields.
    static QList<QStringList> parseCsv(const QString &text)
    {
        QList<QStringList> rows;
        QStringList row;
        QString field;
        bool quoted = false;
        for (int i = 0; i < text.size(); ++i) {
            const QChar c = text.at(i);
            if (quoted) {
                // The bound check comes before the look-ahead, so a quote at the very end of the
                // text just closes the field.
                if (c == QLatin1Char('"') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"'))
                    field += text.at(++i);
                else if (c == QLatin1Char('"'))
                    quoted = false;
                else
                    field += c;
            } else if (c == QLatin1Char('"')) {
                quoted = true;
            } else if (c == QLatin1Char(',')) {
                row << field;
                field.clear();
            } else if (c == QLatin1Char('\n')) {
                // The end of a line closes its last field, which has no comma after it.
                row << field;
                rows << row;
                row.clear();
                field.clear();
            } else if (c != QLatin1Char('\r')) {
                field += c;
            }
        }
        return rows;
    }

    // Deletes the cell object after reading it. A failed lookup gives an invalid QVariant instead
    // of dereferencing null.
    static QVariant valueAt(QAxObject *sheet, int row, int column)
    {
        QAxObject *cell = sheet->querySubObject("Cells(int,int)", row, column);
        const QVariant value = cell ? cell->dynamicCall("Value()") : QVariant();
        delete cell;
        return value;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Builds the reference workbook that the first two checks inspect through openpyxl and
        // LibreOffice.
        QAxObject application(QStringLiteral("Excel.Application"));
        QAxObject *workbook = application.querySubObject("Workbooks")->querySubObject("Add()");
        QAxObject *sheet = workbook->querySubObject("Sheets")->querySubObject("Item(1)");

        QAxObject *title = sheet->querySubObject("cells(1, 1)");
        QAxObject *font = title->querySubObject("Font");
        font->setProperty("Size", 32);
        font->setProperty("Bold", true);
        title->setProperty("Value", QStringLiteral("Единая форма отчетности за 01.01.2016 - 31.12.2016."));
        // Makes the merge A1:F1 that both oracles must report first.
        range(sheet, 1, 1, 1, 6)->dynamicCall("MergeCells", true);

        const QStringList headers{QStringLiteral("Наименование работы"), QStringLiteral("Сумма"),
                                  QStringLiteral("Шифр"), QStringLiteral("Дата"), QStringLiteral("Признак"),
                                  QStringLiteral("Формула")};
        for (int c = 1; c <= headers.size(); ++c) {
            QAxObject *cell = sheet->querySubObject("cells(int, int)", 2, c);
            QAxObject *f = cell->querySubObject("Font");
            f->setProperty("Size", 12);
            f->setProperty("Bold", true);
            // Both alignments are set on every header cell; openpyxl later reports cell A2 as
            // centred both ways.
            cell->setProperty("HorizontalAlignment", -4108);
            cell->setProperty("VerticalAlignment", -4108);
            // The text format comes before the value, so the headers are stored as text.
            cell->setProperty("NumberFormat", "@");
            cell->setProperty("Value", headers.at(c - 1));
            // Column A is 30 wide and the rest 20; openpyxlSeesValuesFormatsAndMerges accepts
            // widths within 1 of these.
            sheet->querySubObject("Columns(int)", c)->setProperty("ColumnWidth", c == 1 ? 30 : 20);
        }
        // Merges A2:A3. A3 has no value of its own but still gets the table's border.
        range(sheet, 2, 1, 3, 1)->dynamicCall("MergeCells", true);
        setCell(sheet, 4, 1, QStringLiteral("Договор № 15/2016 «Ёлка»"), "@");
        // A string under "0.00" is expected to be stored as the number 1500000.5. The CSV shows it
        // as 1500000.50.
        setCell(sheet, 4, 2, QStringLiteral("1500000.50"), "0.00");
        setCell(sheet, 4, 3, QStringLiteral("0012"), "@");
        // Under this format, openpyxl sees a datetime and LibreOffice's CSV shows 05.03.2016.
        setCell(sheet, 4, 4, QDate(2016, 3, 5), "dd.mm.yyyy");
        setCell(sheet, 4, 5, true);
        // Under the text format, both oracles expect the literal text "=SUM(1,2)", not a formula
        // result.
        setCell(sheet, 4, 6, QStringLiteral("=SUM(1,2)"), "@");
        // A merge whose later rows hold nothing at all.
        QAxObject *total = sheet->querySubObject("cells(int, int)", 6, 8);
        total->querySubObject("Font")->setProperty("Bold", true);
        total->setProperty("Value", QStringLiteral("Итого"));
        // Merges H6:I8, whose cells after H6 hold nothing at all.
        range(sheet, 6, 8, 8, 9)->dynamicCall("MergeCells", true);
        // Wrapping and borders cover A2:F4. openpyxl should report every edge there as thin and
        // leave rows 2 to 4 without a fixed height.
        QAxObject *table = range(sheet, 2, 1, 4, 6);
        table->dynamicCall("WrapText", true);
        table->querySubObject("Borders")->setProperty("LineStyle", 1);

        // A Cyrillic file name, which also passes through LibreOffice's output naming.
        m_written = m_dir.filePath(QStringLiteral("форма.xlsx"));
        QVERIFY(workbook->dynamicCall("SaveAs(const QString&)", m_written).toBool());

        // LibreOffice's copy of that workbook, and a workbook of LibreOffice's own.
        if (soffice().isEmpty())
            return;
        // A flat OpenDocument spreadsheet LibreOffice reads directly. It is converted so there is
        // a workbook written by LibreOffice itself.
        const QString source = m_dir.filePath(QStringLiteral("libreoffice.fods"));
        {
            QFile f(source);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Sheet "Этап контракта" holds a row with text, a number, a date under style N1, a
            // boolean, an empty cell and quoted text, then a row with 123.
            // readsWhatLibreOfficeWrites checks each of them.
            f.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
 <office:automatic-styles>
  <number:date-style style:name="N1"><number:day number:style="long"/><number:text>.</number:text><number:month number:style="long"/><number:text>.</number:text><number:year number:style="long"/></number:date-style>
  <style:style style:name="ce1" style:family="table-cell" style:data-style-name="N1"/>
 </office:automatic-styles>
 <office:body><office:spreadsheet>
  <table:table table:name="Этап контракта">
   <table:table-row>
    <table:table-cell office:value-type="string"><text:p>ИД</text:p></table:table-cell>
    <table:table-cell office:value-type="float" office:value="1500000.5"><text:p>1500000.5</text:p></table:table-cell>
    <table:table-cell table:style-name="ce1" office:value-type="date" office:date-value="2016-03-05"><text:p>05.03.2016</text:p></table:table-cell>
    <table:table-cell office:value-type="boolean" office:boolean-value="true"><text:p>TRUE</text:p></table:table-cell>
    <table:table-cell/>
    <table:table-cell office:value-type="string"><text:p>Текст с «кавычками»</text:p></table:table-cell>
   </table:table-row>
   <table:table-row>
    <table:table-cell office:value-type="float" office:value="123"><text:p>123</text:p></table:table-cell>
   </table:table-row>
  </table:table>
 </office:spreadsheet></office:body>
</office:document>
)");
        }
        // One run converts both files: index 0 is the written workbook and index 1 the fods
        // source.
        const QStringList converted = convert({m_written, source}, QStringLiteral("xlsx"), QStringLiteral("xlsx"));
        m_libreOfficeCopy = converted.value(0);
        m_libreOfficeWritten = converted.value(1);
    }

    void openpyxlSeesValuesFormatsAndMerges()
    {
        REQUIRE_ORACLE(haveOpenpyxl(), "/usr/bin/python3 with openpyxl");
        const QJsonObject book = dump(m_written);
        QVERIFY(!book.isEmpty());
        // The dump keys sheets by name; the written workbook's first sheet is expected under
        // "Лист1".
        const QJsonObject sheet = book.value(QStringLiteral("Лист1")).toObject();
        const QJsonObject cells = sheet.value(QStringLiteral("cells")).toObject();
        // cell(ref) gives a cell's properties, such as format, font, alignment and border.
        // value(ref) gives its nested object of type and value.
        auto cell = [&](const char *ref) { return cells.value(QLatin1String(ref)).toObject(); };
        auto value = [&](const char *ref) { return cell(ref).value(QStringLiteral("value")).toObject(); };

        QCOMPARE(value("A1").value("value").toString(), QStringLiteral("Единая форма отчетности за 01.01.2016 - 31.12.2016."));
        QCOMPARE(cell("A1").value("size").toDouble(), 32.0);
        QVERIFY(cell("A1").value("bold").toBool());
        QCOMPARE(cell("A2").value("horizontal").toString(), QStringLiteral("center"));
        QCOMPARE(cell("A2").value("vertical").toString(), QStringLiteral("center"));
        QVERIFY(cell("A2").value("wrap").toBool());
        QCOMPARE(cell("A2").value("format").toString(), QStringLiteral("@"));
        QCOMPARE(value("A4").value("value").toString(), QStringLiteral("Договор № 15/2016 «Ёлка»"));
        QCOMPARE(value("B4").value("type").toString(), QStringLiteral("number"));
        QCOMPARE(value("B4").value("value").toDouble(), 1500000.5);
        QCOMPARE(cell("B4").value("format").toString(), QStringLiteral("0.00"));
        QCOMPARE(value("C4").value("type").toString(), QStringLiteral("text"));
        QCOMPARE(value("C4").value("value").toString(), QStringLiteral("0012"));
        QCOMPARE(value("D4").value("type").toString(), QStringLiteral("datetime"));
        QCOMPARE(value("D4").value("value").toString(), QStringLiteral("2016-03-05T00:00:00"));
        QCOMPARE(value("E4").value("type").toString(), QStringLiteral("bool"));
        QCOMPARE(value("F4").value("value").toString(), QStringLiteral("=SUM(1,2)"));
        QCOMPARE(value("F4").value("type").toString(), QStringLiteral("text"));

        // Every cell of the table is framed; openpyxl shows a merged cell's inner edges as none.
        QCOMPARE(cell("A3").value("border").toArray().at(0).toString(), QStringLiteral("thin"));
        // Corners, merged and plain cells of the A2:F4 table must each have four edges, all thin.
        for (const char *ref : {"A2", "B3", "F2", "C4", "F4"}) {
            const QJsonArray border = cell(ref).value("border").toArray();
            QCOMPARE(border.size(), 4);
            for (const QJsonValue &edge : border)
                QCOMPARE(edge.toString(), QStringLiteral("thin"));
        }
        // A1 lies outside the bordered table, so its first edge is null.
        QVERIFY(cell("A1").value("border").toArray().at(0).isNull());

        const QJsonArray merges = sheet.value(QStringLiteral("merges")).toArray();
        // All three merges, in the order the dump lists them.
        QCOMPARE(merges.toVariantList(), (QVariantList{QStringLiteral("A1:F1"), QStringLiteral("A2:A3"),
                                                       QStringLiteral("H6:I8")}));
        QCOMPARE(value("H6").value("value").toString(), QStringLiteral("Итого"));
        const QJsonObject widths = sheet.value(QStringLiteral("widths")).toObject();
        QVERIFY(qAbs(widths.value("A").toDouble() - 30) < 1);
        QVERIFY(qAbs(widths.value("F").toDouble() - 20) < 1);
        // The 32-point title's row is as high as its font; the wrapped rows are left to fit
        // their text.
        const QJsonObject heights = sheet.value(QStringLiteral("heights")).toObject();
        // At least 32 × 1.3 = 41.6 points, which is tall enough for the 32-point title.
        QVERIFY2(heights.value("1").toDouble() >= 32 * 1.3, qPrintable(QString::number(heights.value("1").toDouble())));
        for (const char *row : {"2", "3", "4"})
            QVERIFY2(!heights.contains(QLatin1String(row)), row);
    }

    void libreOfficeSeesTheSameValuesAndMerges()
    {
        REQUIRE_ORACLE(!soffice().isEmpty(), "LibreOffice (soffice)");
        // UTF-8 (76), comma-separated, texts quoted as needed, as shown on the sheet.
        const QString csv = convert({m_written}, QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76,1"),
                                    QStringLiteral("csv")).value(0);
        // Empty when the conversion failed or produced no file.
        QVERIFY(!csv.isEmpty());
        QFile file(csv);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QStringList> rows = parseCsv(QString::fromUtf8(file.readAll()));
        // CSV rows are sheet rows counted from 0. Row 0 is the title, 1 the headers, 2 the empty
        // rest of the A2:A3 merge, and 3 the data.
        QVERIFY(rows.size() >= 4);
        QCOMPARE(rows.at(0).value(0), QStringLiteral("Единая форма отчетности за 01.01.2016 - 31.12.2016."));
        QCOMPARE(rows.at(1).mid(0, 6), (QStringList{QStringLiteral("Наименование работы"), QStringLiteral("Сумма"),
                                          QStringLiteral("Шифр"), QStringLiteral("Дата"),
                                          QStringLiteral("Признак"), QStringLiteral("Формула")}));
        // These are the values as shown: the number with the two decimals of "0.00", and the date
        // in dd.mm.yyyy.
        QCOMPARE(rows.at(3).mid(0, 6), (QStringList{QStringLiteral("Договор № 15/2016 «Ёлка»"), QStringLiteral("1500000.50"),
                                          QStringLiteral("0012"), QStringLiteral("05.03.2016"),
                                          QStringLiteral("TRUE"), QStringLiteral("=SUM(1,2)")}));
        QVERIFY(rows.size() >= 6);
        // Sheet row 6, column H (field index 7), holds the text of the H6:I8 merge.
        QCOMPARE(rows.at(5).value(7), QStringLiteral("Итого"));

        // The merges survive LibreOffice's own reading and writing.
        REQUIRE_ORACLE(haveOpenpyxl(), "/usr/bin/python3 with openpyxl");
        // Empty if LibreOffice's xlsx conversion in initTestCase failed.
        QVERIFY(!m_libreOfficeCopy.isEmpty());
        const QString copy = m_libreOfficeCopy;
        const QJsonObject sheet = dump(copy).value(QStringLiteral("Лист1")).toObject();
        QCOMPARE(sheet.value(QStringLiteral("merges")).toArray().toVariantList(),
                 (QVariantList{QStringLiteral("A1:F1"), QStringLiteral("A2:A3"), QStringLiteral("H6:I8")}));
        // LibreOffice keeps the title's row as high as its font.
        QVERIFY(sheet.value(QStringLiteral("heights")).toObject().value("1").toDouble() >= 32 * 1.3);
    }

    // openpyxl writes a workbook through make_workbook.py, and the layer opens it through a
    // QAxWidget, as the import does.
    void readsWhatOpenpyxlWrites()
    {
        REQUIRE_ORACLE(haveOpenpyxl(), "/usr/bin/python3 with openpyxl");
        const QString file = m_dir.filePath(QStringLiteral("openpyxl.xlsx"));
        QVERIFY(run(python(), {script(QStringLiteral("make_workbook.py")), file}, nullptr));

        OpenedSheet opened = openSheet(file, QStringLiteral("Контракт"));
        QVERIFY(opened.sheet);
        QAxObject *used = opened.sheet->querySubObject("UsedRange");
        QVERIFY(used);
        // The used range is expected to span 5 rows and 6 columns of what openpyxl wrote.
        QCOMPARE(used->querySubObject("Rows")->property("Count").toInt(), 5);
        QCOMPARE(used->querySubObject("Columns")->property("Count").toInt(), 6);

        QAxObject *sheet = opened.sheet;
        QCOMPARE(valueAt(sheet, 1, 6), QVariant(QStringLiteral("Дата окончания ")));
        QCOMPARE(valueAt(sheet, 2, 1), QVariant(QStringLiteral("123")));
        QCOMPARE(valueAt(sheet, 2, 2), QVariant(1500000.5));
        QCOMPARE(valueAt(sheet, 2, 3), QVariant(QDateTime(QDate(2016, 3, 5), QTime(0, 0))));
        QVERIFY(valueAt(sheet, 2, 3).toDate() == QDate(2016, 3, 5));
        QCOMPARE(valueAt(sheet, 2, 4), QVariant(true));
        // An empty cell reads as an invalid QVariant, and its text is empty.
        QVERIFY(!valueAt(sheet, 2, 5).isValid());
        QCOMPARE(valueAt(sheet, 2, 5).toString(), QString());
        QCOMPARE(valueAt(sheet, 2, 6), QVariant(QDateTime(QDate(2017, 12, 31), QTime(13, 45, 10))));
        QCOMPARE(valueAt(sheet, 3, 1), QVariant(456.0));
        QCOMPARE(valueAt(sheet, 3, 1).toString(), QStringLiteral("456"));
        QCOMPARE(valueAt(sheet, 3, 3), QVariant(QStringLiteral("05.03.2016")));
        QCOMPARE(valueAt(sheet, 3, 4), QVariant(false));
        QCOMPARE(valueAt(sheet, 4, 1), QVariant(1e10));
        QCOMPARE(valueAt(sheet, 4, 2), QVariant(0.1));
        QCOMPARE(valueAt(sheet, 4, 3), QVariant(QDateTime(QDate(2017, 1, 1), QTime(0, 0))));
        QCOMPARE(valueAt(sheet, 4, 4), QVariant(12.0));

        // A sheet that is not there is reported and gives nothing.
        OpenedSheet missing = openSheet(file, QStringLiteral("Программа"));
        // A sheet name the workbook lacks leaves the sheet null.
        QVERIFY(!missing.sheet);
    }

    void readsWhatLibreOfficeWrites()
    {
        REQUIRE_ORACLE(!soffice().isEmpty(), "LibreOffice (soffice)");
        const QString file = m_libreOfficeWritten;
        // Empty if LibreOffice was found in initTestCase but its conversion of the fods file
        // failed.
        QVERIFY(!file.isEmpty());
        OpenedSheet opened = openSheet(file, QStringLiteral("Этап контракта"));
        QVERIFY(opened.sheet);
        QAxObject *sheet = opened.sheet;
        QCOMPARE(valueAt(sheet, 1, 1), QVariant(QStringLiteral("ИД")));
        QCOMPARE(valueAt(sheet, 1, 2), QVariant(1500000.5));
        QCOMPARE(valueAt(sheet, 1, 3), QVariant(QDateTime(QDate(2016, 3, 5), QTime(0, 0))));
        QCOMPARE(valueAt(sheet, 1, 4), QVariant(true));
        QVERIFY(!valueAt(sheet, 1, 5).isValid());
        QCOMPARE(valueAt(sheet, 1, 6), QVariant(QStringLiteral("Текст с «кавычками»")));
        QCOMPARE(valueAt(sheet, 2, 1).toString(), QStringLiteral("123"));
        QAxObject *used = sheet->querySubObject("UsedRange");
        QVERIFY(used);
        // Only the two rows of the source document count as used.
        QCOMPARE(used->querySubObject("Rows")->property("Count").toInt(), 2);
    }
};

// Creates the application and runs the slots in declaration order, with initTestCase first.
QTEST_MAIN(InteropTest)
#include "tst_interop.moc"
