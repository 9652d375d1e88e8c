/*
 * Checks that tables written by QDbfTable are read the same way by the Python dbf and dbfread
 * libraries. It also checks that tables those libraries create and extend can be read and extended
 * by QDbfTable without loss. Before each test, a Python script is written to a fresh temporary
 * folder and run through /usr/bin/python3 in one of several modes. Rows travel between the two
 * sides as JSON arrays: row() builds the expected ones, readRows() produces them from QDbfTable,
 * and the script produces them from the Python libraries. Every check compares all readers against
 * one expected array, so any difference in encoding, rounding or memo handling shows as a row
 * mismatch.
 */
#include "dbffixture.h"
#include "qdbftable.h"
#include "testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace DbfFixture;
using QDbf::QDbfField;
using QDbf::QDbfRecord;
using QDbf::QDbfTable;

namespace {

// Reads and writes tables with the two Python libraries, as rows of
// [NAME, SUM, RATE, DAY, OK, NOTE] in JSON. Character fields lose their trailing spaces (the
// two readers differ there), memos stay exact.
const char pythonScript[] = R"PY(
import sys, json, datetime
mode, path = sys.argv[1], sys.argv[2]

def norm(name, v):
    if name.upper() == 'NOTE':
        return v or ''
    if v is None or isinstance(v, bool):
        return v
    if isinstance(v, (int, float)):
        return float(v)
    if isinstance(v, datetime.date):
        return v.isoformat()
    if isinstance(v, str):
        return v.rstrip()
    return str(v)

def unjson(row):
    name, total, rate, day, ok, note = row
    return (name, total, rate, datetime.date.fromisoformat(day) if day else None, ok, note)

if mode == 'dbfread':
    import dbfread
    table = dbfread.DBF(path)
    rows = [[norm(k, v) for k, v in r.items()] for r in table]
    print(json.dumps(rows))
elif mode == 'dbf-read':
    import dbf
    table = dbf.Table(path)
    table.open(dbf.READ_ONLY)
    rows = [[norm(f, r[f]) for f in table.field_names] for r in table]
    table.close()
    print(json.dumps(rows))
elif mode in ('dbf-create-fp', 'dbf-create-vfp', 'dbf-append'):
    import dbf
    if mode.startswith('dbf-create'):
        table = dbf.Table(path, 'NAME C(20); SUM N(10,2); RATE F(12,4); DAY D; OK L; NOTE M',
                          dbf_type=mode.split('-')[2], codepage='cp1251', memo_size=64)
    else:
        table = dbf.Table(path)
    table.open(dbf.READ_WRITE)
    for row in json.loads(sys.argv[3]):
        table.append(unjson(row))
    table.close()
    print('[]')
)PY";

// The schema the script declares for the tables it creates, in DbfFixture form: NAME C(20), SUM
// N(10,2), RATE F(12,4), DAY D, OK L, and NOTE as a 10-byte memo. The static vector is built once
// and then returned by reference to every caller.
const QVector<FieldDef> &fields()
{
    static const QVector<FieldDef> f = {{"NAME", 'C', 20, 0}, {"SUM", 'N', 10, 2}, {"RATE", 'F', 12, 4},
                                         {"DAY", 'D', 8, 0}, {"OK", 'L', 1, 0}, {"NOTE", 'M', 10, 0}};
    return f;
}

// Builds one expected row in the order that the script's unjson() unpacks. A null day becomes a
// JSON null, which is also what readRows() emits and what the script maps to None for a blank
// date.
QJsonArray row(const QString &name, double sum, double rate, const char *day, bool ok, const QString &note)
{
    return QJsonArray{name, sum, rate, day ? QJsonValue(QString::fromLatin1(day)) : QJsonValue(), ok, note};
}

// Six CRLF-terminated lines with Cyrillic letters, the numero sign, an em dash and guillemets. In
// all it is more than 300 bytes in the table's code page, so a single memo spans several 64-byte
// blocks and its line ends must survive byte for byte, since the script leaves memo text
// unstripped.
QString longMemo()
{
    QString text;
    for (int i = 0; i < 6; ++i)
        text += QStringLiteral("Результат интеллектуальной деятельности №%1 — «ёлка»;\r\n").arg(i);
    return text;
}

} // namespace

// Data takes two paths. appendRows() pushes expected JSON rows into an open QDbfTable, and the
// script does the same on the Python side. readRows() and the script's read modes turn each table
// back into JSON for comparison.
class TestQDbfInterop : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void ourTableIsReadByBothPythonLibraries();
    void foxProTableFromPythonKeepsEverything_data();
    void foxProTableFromPythonKeepsEverything();

private:
    // Runs the stored script in the given mode on one file and returns the JSON the script prints.
    // Create and append modes print an empty array on success.
    QJsonArray python(const QString &mode, const QString &file, const QJsonArray &rows = QJsonArray());
    // Writes each JSON row as a new record. NOTE goes through the memo file first, and the block
    // number it returns is what the record stores.
    static bool appendRows(QDbfTable &table, const QJsonArray &rows);
    // Reads every record from the first one onward into the same six-column JSON form that the
    // script prints.
    static QJsonArray readRows(QDbfTable &table);

    // Replaced in init() for every test function and data row, so each run starts in an empty
    // folder. The previous folder is deleted along with the old object.
    QScopedPointer<QTemporaryDir> m_dir;
    // Path of the script inside m_dir. It is rewritten together with the folder.
    QString m_script;
};

void TestQDbfInterop::initTestCase()
{
    // Probes the interpreter by importing both modules. A missing interpreter also counts as
    // absent, because waitForFinished() then returns false.
    QProcess probe;
    probe.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import dbf, dbfread")});
    const bool present = probe.waitForFinished(30000) && probe.exitStatus() == QProcess::NormalExit
        && probe.exitCode() == 0;
    if (!present) {
        // On a continuous-integration machine a missing library fails the run instead of silently
        // skipping every interop test.
        if (TestSupport::isCi())
            QFAIL("python3-dbf and python3-dbfread are missing from /usr/bin/python3 (scripts/setup.sh installs them)");
        QSKIP("python3-dbf or python3-dbfread is not installed for /usr/bin/python3");
    }
}

void TestQDbfInterop::init()
{
    // init() runs before every test function and every data row, so the tables of one row never
    // meet another's.
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    m_script = m_dir->filePath(QStringLiteral("oracle.py"));
    QVERIFY(writeFile(m_script, QByteArray(pythonScript)));
}

QJsonArray TestQDbfInterop::python(const QString &mode, const QString &file, const QJsonArray &rows)
{
    QProcess process;
    QStringList args = {m_script, mode, file};
    // The rows go in as one compact JSON argument. With no rows the argument is left out, which
    // suits the read modes. The create and append modes read that argument, so they must always be
    // given rows.
    if (!rows.isEmpty())
        args << QString::fromUtf8(QJsonDocument(rows).toJson(QJsonDocument::Compact));
    process.start(QStringLiteral("/usr/bin/python3"), args);
    // Covers a hang past 60 seconds and any non-zero exit, such as a missing module or a Python
    // exception.
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        qWarning().noquote() << "python" << mode << "failed:" << process.readAllStandardError();
        // A non-empty array that matches no expected value. An empty array would falsely equal the
        // QJsonArray() that the create and append checks expect.
        return QJsonArray{QStringLiteral("python failed")};
    }
    // Output that is not a JSON array comes back as an empty array.
    return QJsonDocument::fromJson(process.readAllStandardOutput()).array();
}

bool TestQDbfInterop::appendRows(QDbfTable &table, const QJsonArray &rows)
{
    for (const QJsonValue &value : rows) {
        const QJsonArray r = value.toArray();
        QDbfRecord record = table.getEmptyRecord();
        record.setValue(QStringLiteral("NAME"), r.at(0).toString());
        record.setValue(QStringLiteral("SUM"), r.at(1).toDouble());
        record.setValue(QStringLiteral("RATE"), r.at(2).toDouble());
        // A JSON null day leaves DAY unset, so the template's null value is written as a blank
        // date.
        if (!r.at(3).isNull())
            record.setValue(QStringLiteral("DAY"), QDate::fromString(r.at(3).toString(), Qt::ISODate));
        record.setValue(QStringLiteral("OK"), r.at(4).toBool());
        // The memo text is written to the memo file before the record, and only its block number
        // is stored in NOTE. An empty note gives a null block, which is written as a blank memo.
        record.setValue(QStringLiteral("NOTE"), table.writeFptFileMemoString(r.at(5).toString()));
        // Stops at the first refused record and reports failure. Records already added stay in the
        // table.
        if (!table.addRecord(record))
            return false;
    }
    return true;
}

QJsonArray TestQDbfInterop::readRows(QDbfTable &table)
{
    QJsonArray rows;
    // seek(-1) moves the cursor before the first record, so the next() loop starts at record 0
    // wherever the cursor was left.
    table.seek(-1);
    while (table.next()) {
        const QDbfRecord r = table.record();
        const QDate day = r.value(QStringLiteral("DAY")).toDate();
        QString name = r.value(QStringLiteral("NAME")).toString();
        // Character fields come back padded to their width. The trailing spaces are chopped to
        // match the script's rstrip(), so "Ёлка" in C(20) compares equal on both sides.
        while (name.endsWith(QLatin1Char(' ')))
            name.chop(1);
        rows.append(QJsonArray{name, r.value(QStringLiteral("SUM")).toDouble(),
                               r.value(QStringLiteral("RATE")).toDouble(),
                               day.isValid() ? QJsonValue(day.toString(Qt::ISODate)) : QJsonValue(),
                               r.value(QStringLiteral("OK")).toBool(),
                               table.readFptFileMemoString(r.value(QStringLiteral("NOTE")))});
    }
    return rows;
}

void TestQDbfInterop::ourTableIsReadByBothPythonLibraries()
{
    const QString file = m_dir->filePath(QStringLiteral("OURS.DBF"));
    // A version 0xF5 table with code-page mark 0xC9, which codepages_data() maps to Windows-1251,
    // and no records yet.
    QVERIFY(writeTable(file, 0xF5, fields(), {}, 0xC9));
    // The memo file must exist before memos can be written. The header gives 64-byte blocks, so
    // the first memo lands in block 8.
    QVERIFY(writeFile(m_dir->filePath(QStringLiteral("OURS.FPT")), memoHeader(64)));

    // The values test the field edges. In RATE F(12,4), 1e6 becomes "1000000.0000", exactly 12
    // bytes. In SUM N(10,2), 99999.99 leaves two leading spaces. The rows also include an empty
    // name, a blank date and an empty memo.
    const QJsonArray rows = {
        row(QStringLiteral("Научный отчёт №1"), 1234.56, 3.1416, "2024-02-29", true, longMemo()),
        row(QStringLiteral("Ёлка"), -0.5, 0.0, nullptr, false, QString()),
        row(QStringLiteral("ABC и Кириллица"), 0.0, -2.5, "1999-12-31", true, QStringLiteral("Кратко")),
        row(QString(), 99999.99, 1e6, "2026-12-14", false, QStringLiteral("x")),
    };
    QDbfTable table(file);
    QVERIFY(table.open(QDbfTable::ReadWrite));
    QVERIFY(appendRows(table, rows));
    // The table is closed before the script opens the file, and reopened read-only afterwards for
    // QDbfTable's own reading.
    table.close();

    QCOMPARE(python(QStringLiteral("dbf-read"), file), rows);
    QCOMPARE(python(QStringLiteral("dbfread"), file), rows);
    QVERIFY(table.open(QDbfTable::ReadOnly));
    // The third reader is QDbfTable itself, so all three agree on the same bytes.
    QCOMPARE(readRows(table), rows);
}

void TestQDbfInterop::foxProTableFromPythonKeepsEverything_data()
{
    // kind picks the script's create mode, version is the first byte the library must write, and
    // memoWidth is the width it gives the NOTE field.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("version");
    QTest::addColumn<int>("memoWidth");
    QTest::addColumn<QString>("tableName");
    QTest::addColumn<QString>("memoName");
    QTest::newRow("FoxPro: memo block as ten digits")
        << QStringLiteral("fp") << 0xF5 << 10 << QStringLiteral("THEIRS.DBF") << QStringLiteral("THEIRS.FPT");
    QTest::newRow("Visual FoxPro: memo block as a 4-byte binary")
        << QStringLiteral("vfp") << 0x30 << 4 << QStringLiteral("THEIRS.DBF") << QStringLiteral("THEIRS.FPT");
    // Lower-case names, in a folder whose name holds ".DBF".
    QTest::newRow("FoxPro: lower-case base.dbf and base.fpt")
        << QStringLiteral("fp") << 0xF5 << 10 << QStringLiteral("reg.DBF/base.dbf") << QStringLiteral("reg.DBF/base.fpt");
    QTest::newRow("Visual FoxPro: lower-case base.dbf and base.fpt")
        << QStringLiteral("vfp") << 0x30 << 4 << QStringLiteral("reg.DBF/base.dbf") << QStringLiteral("reg.DBF/base.fpt");
}

// Python creates a table of each kind. QDbfTable reads it and appends two records. Python then
// appends one more. Finally all three readers must see the same six rows.
void TestQDbfInterop::foxProTableFromPythonKeepsEverything()
{
    QFETCH(QString, kind);
    QFETCH(int, version);
    QFETCH(int, memoWidth);
    QFETCH(QString, tableName);
    QFETCH(QString, memoName);

    // The folder is made in every row but used only by the rows whose names point into it.
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("reg.DBF")));
    const QString file = m_dir->filePath(tableName);
    const QJsonArray theirs = {
        row(QStringLiteral("Договор №7"), 10.25, 0.125, "2020-05-01", true, longMemo()),
        row(QStringLiteral("Пусто"), 0.0, 0.0, nullptr, false, QString()),
        row(QStringLiteral("Последняя"), -7.0, 2.0, "2021-01-31", true, QStringLiteral("конец")),
    };
    // The script creates the table with code page cp1251 and 64-byte memo blocks, then appends the
    // three rows.
    QCOMPARE(python(QStringLiteral("dbf-create-") + kind, file, theirs), QJsonArray());
    QVERIFY(QFile::exists(m_dir->filePath(memoName)));
    // memoFileName() must find the memo under the exact name and case the library used, including
    // the lower-case .fpt inside reg.DBF.
    QCOMPARE(QDbfTable::memoFileName(file), m_dir->filePath(memoName));
    QCOMPARE(int(uchar(readFile(file).at(0))), version);

    QDbfTable table(file);
    QVERIFY(table.open(QDbfTable::ReadWrite));
    // The library's cp1251 choice must show up as the table's code page, or the Cyrillic names
    // below would decode wrongly.
    QCOMPARE(table.codepage(), QDbfTable::Windows1251);
    // A 4 here means the block number is stored as a 4-byte binary value, and a 10 means decimal
    // text. The appends below must write the same form.
    QCOMPARE(table.record().field(QStringLiteral("NOTE")).length(), memoWidth);
    QCOMPARE(readRows(table), theirs);

    // The first memo is longMemo() plus one character, so it has a different length from the copy
    // already stored and needs its own blocks.
    const QJsonArray ours = {
        row(QStringLiteral("Наша запись"), 1.5, 0.5, "2026-12-14", false, longMemo() + QStringLiteral("!")),
        row(QStringLiteral("Вторая"), 2.0, 0.25, nullptr, true, QStringLiteral("короткий мемо")),
    };
    // QDbfTable appends after the library's rows in both the table and the memo file. The memo
    // file's next-free-block value must be left right for the Python append that follows.
    QVERIFY(appendRows(table, ours));
    table.close();

    // Python appends after us: it trusts the memo file's next free block.
    const QJsonArray after = {row(QStringLiteral("После"), 3.0, 0.75, "2027-01-01", true, QStringLiteral("их мемо"))};
    QCOMPARE(python(QStringLiteral("dbf-append"), file, after), QJsonArray());

    // The expected end state: the library's rows, then ours, then the library's last row, in file
    // order.
    QJsonArray all = theirs;
    for (const QJsonValue &v : ours)
        all.append(v);
    all.append(after.at(0));
    QCOMPARE(python(QStringLiteral("dbf-read"), file), all);
    QCOMPARE(python(QStringLiteral("dbfread"), file), all);
    QVERIFY(table.open(QDbfTable::ReadOnly));
    QCOMPARE(readRows(table), all);
    // The folder's name had no part in it.
    QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("reg.FPT"))));
}

QTEST_APPLESS_MAIN(TestQDbfInterop)
#include "tst_qdbfinterop.moc"
