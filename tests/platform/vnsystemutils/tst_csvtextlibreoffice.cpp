// The ";"-separated text of the exports as LibreOffice imports it: a text that would run as a
// formula arrives as text, a number as a number.
#include <csvtext.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "testsupport.h"

namespace {

// One test cell: the row name, the text written to the CSV, and whether LibreOffice must import it
// as a number (true) or as text (false).
struct Cell {
    const char *name;
    QString text;
    bool number;
};

// initTestCase writes these cells as one CSV row in this order, and the data function refers to
// each one by its index. The JSON array read back must therefore keep the same order.
const QVector<Cell> &cells()
{
    static const QVector<Cell> list = {
        {"hyperlink formula", QStringLiteral("=HYPERLINK(\"http://example.org\";\"Открыть\")"), false},
        {"sum formula", QStringLiteral("=SUM(1;2)"), false},
        {"plus", QStringLiteral("+1+2"), false},
        {"minus", QStringLiteral("-2+3"), false},
        {"at", QStringLiteral("@SUM(1;2)"), false},
        {"tab", QStringLiteral("\t=1+2"), false},
        {"carriage return", QStringLiteral("\r=1+2"), false},
        {"negative integer", QStringLiteral("-5"), true},
        {"positive integer", QStringLiteral("+7"), true},
        {"negative decimal", QStringLiteral("-0.5"), true},
        {"exponent", QStringLiteral("-1.5e3"), true},
        {"plain number", QStringLiteral("42"), true},
    };
    return list;
}

// Waits up to 120 s. On timeout the process is killed and false is returned. Standard output is
// collected before the exit check, so the caller gets it even when the run fails.
bool run(const QString &program, const QStringList &arguments, QByteArray *output = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(120000)) {
        process.kill();
        // Waits once more after the kill so the process has ended before the QProcess object goes
        // away.
        process.waitForFinished();
        return false;
    }
    if (output)
        *output = process.readAllStandardOutput();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning().noquote() << program << "failed:" << process.readAllStandardError();
        return false;
    }
    return true;
}

} // namespace

class CsvTextLibreOfficeTest : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QJsonArray imported;   // [value, type] of each cell of the one row, as openpyxl reads them

private slots:
    // Writes the cells as one CSV line, has LibreOffice convert it to xlsx, then reads the cells
    // back with openpyxl as JSON into imported. Every data row uses this result.
    void initTestCase()
    {
        const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
        const QString python = QStringLiteral("/usr/bin/python3");
        // Both tools must be present: soffice on the PATH, and a python3 that can import openpyxl.
        const bool present = !soffice.isEmpty()
            && QProcess::execute(python, {QStringLiteral("-c"), QStringLiteral("import openpyxl")}) == 0;
        if (!present) {
            // On CI a missing tool is a failure. Elsewhere the whole test case is skipped.
            if (TestSupport::isCi())
                QFAIL("LibreOffice or openpyxl is missing: the setup installs them");
            QSKIP("LibreOffice or openpyxl is not installed");
        }
        QStringList texts;
        for (const Cell &c : cells())
            texts << c.text;
        const QString csv = dir.filePath(QStringLiteral("export.csv"));
        QFile file(csv);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // One line ended by a newline and encoded as UTF-8, to match the import options below.
        file.write((CsvText::line(texts) + QLatin1Char('\n')).toUtf8());
        file.close();

        // LibreOffice's own import of ";"-separated UTF-8 text, with its default of
        // evaluating formulas, in the English locale.
        const QString profile = QUrl::fromLocalFile(dir.filePath(QStringLiteral("profile"))).toString();
        // The output is written to the same folder as export.xlsx, named after the CSV file.
        QVERIFY(run(soffice, {QStringLiteral("-env:UserInstallation=") + profile, QStringLiteral("--headless"),
                              QStringLiteral("--norestore"), QStringLiteral("--infilter=CSV:59,34,76,1,,1033"),
                              QStringLiteral("--convert-to"), QStringLiteral("xlsx"), QStringLiteral("--outdir"),
                              dir.path(), csv}));
        const QString xlsx = dir.filePath(QStringLiteral("export.xlsx"));
        QVERIFY(QFileInfo::exists(xlsx));
        QByteArray json;
        // The script prints one JSON array of [value, type] pairs for the first row of the first
        // sheet. The xlsx path is passed as sys.argv[1].
        QVERIFY(run(python, {QStringLiteral("-c"),
                             QStringLiteral("import json, sys, openpyxl\n"
                                            "ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]\n"
                                            "row = next(ws.iter_rows())\n"
                                            "print(json.dumps([[c.value, c.data_type] for c in row]))\n"),
                             xlsx},
                    &json));
        imported = QJsonDocument::fromJson(json).array();
        // There must be one imported cell per written cell, otherwise the indexes used below would
        // point at the wrong cells.
        QCOMPARE(imported.size(), cells().size());
    }

    // One row per cell, carrying only its index into cells() and imported.
    void cellArrivesAsWritten_data()
    {
        QTest::addColumn<int>("index");
        for (int i = 0; i < cells().size(); ++i)
            QTest::newRow(cells().at(i).name) << i;
    }
    void cellArrivesAsWritten()
    {
        QFETCH(int, index);
        const Cell &cell = cells().at(index);
        const QJsonArray got = imported.at(index).toArray();
        // A number must come back with type "n" and equal the text parsed as a double: "-1.5e3"
        // must read as -1500.
        if (cell.number) {
            QCOMPARE(got.at(1).toString(), QStringLiteral("n"));
            QCOMPARE(got.at(0).toDouble(), cell.text.toDouble());
        } else {
            // Text, with the apostrophe that kept it from running (a line break inside a cell
            // is a line feed to LibreOffice).
            QCOMPARE(got.at(1).toString(), QStringLiteral("s"));
            // "\r=1+2" is expected as "'\n=1+2": the apostrophe written by CsvText stays in the
            // cell value.
            QCOMPARE(got.at(0).toString(), QLatin1Char('\'') + QString(cell.text).replace(QLatin1Char('\r'), QLatin1Char('\n')));
        }
    }
};

// No GUI application is needed, because the work is done by outside processes.
QTEST_GUILESS_MAIN(CsvTextLibreOfficeTest)
#include "tst_csvtextlibreoffice.moc"
