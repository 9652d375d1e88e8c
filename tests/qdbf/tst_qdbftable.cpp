/*
 * Tests QDbfTable against table and memo files built byte by byte with the DbfFixture helpers,
 * each test in a fresh temporary folder. The sections follow the file layout. First come the
 * header and field bytes with their decoding and encoding, then the record cursor and its caching,
 * then appending, rewriting and deleting records with their error codes. After that come memo
 * blocks, memo file names and code pages, and finally a fixed-seed fuzz run over damaged files.
 * Most tests read the raw file back and compare bytes at offsets computed from header() and
 * recordLength(), so any change to the written layout shows up as a byte mismatch.
 */
#include "dbffixture.h"
#include "qdbftable.h"
#include "systemutils.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QRegularExpression>
#include <QTest>

#include <charconv>
#include <cmath>

using namespace DbfFixture;
using QDbf::QDbfField;
using QDbf::QDbfRecord;
using QDbf::QDbfTable;

// Registered so that these enums can be data-table columns and QFETCH types.
Q_DECLARE_METATYPE(QDbfTable::TableError)
Q_DECLARE_METATYPE(QDbfTable::Codepage)

namespace {

// Encodes expected text the way a table marked or defaulting to Windows-1251 stores it, for byte
// comparisons.
QByteArray cp1251(const QString &text)
{
    return QTextCodec::codecForName("Windows-1251")->fromUnicode(text);
}

// Five fields with a record length of 1 + 10 + 8 + 8 + 1 + 10 = 38 bytes, the first byte being the
// deletion flag. Within a record, NAME starts at 1, SUM at 11, DAY at 19, OK at 27 and NOTE at 28,
// and later tests patch bytes at those offsets.
const QVector<FieldDef> &mixedFields()
{
    static const QVector<FieldDef> fields = {
        {"NAME", 'C', 10, 0}, {"SUM", 'N', 8, 2}, {"DAY", 'D', 8, 0}, {"OK", 'L', 1, 0}, {"NOTE", 'M', 10, 0}};
    return fields;
}

// Record i holds "row<i>", i * 1.5 with two decimals right-justified to 8, a day 1 to 9 of one
// month, T for odd i, and a blank memo. For example, i = 3 gives "row3", "    4.50", "20240104",
// "T".
QByteArray mixedRecord(int i, bool deleted = false)
{
    return record(mixedFields(),
                  {"row" + QByteArray::number(i), QByteArray::number(i * 1.5, 'f', 2).rightJustified(8),
                   "2024010" + QByteArray::number(i % 9 + 1), i % 2 ? "T" : "F", QByteArray()},
                  deleted);
}

// Swallows every message while the fuzz loop runs, so thousands of warnings about damaged files
// stay out of the log.
void quietHandler(QtMsgType, const QMessageLogContext &, const QString &) {}

// Blank memo fields read as block 0 and are written back as a number, not as they were.
bool isBlankMemo(const QByteArray &bytes)
{
    // Covers both stored forms of no memo: spaces or nothing in the decimal form, and four zero
    // bytes in the binary form.
    return bytes.trimmed().isEmpty() || bytes == QByteArray(4, '\0');
}

} // namespace

class TestQDbfTable : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void versionBytes_data();
    void versionBytes();
    void fieldNameSkipsZeroBytes();
    void fieldOffsetsFollowLengths();
    void readField_data();
    void readField();
    void numbersAreReadAsTheStandardParserReadsThem();
    void writeField_data();
    void writeField();
    void numbersAreWrittenInFixedPoint();
    void codepages_data();
    void codepages();
    void setCodepage_data();
    void setCodepage();
    void deletionFlag_data();
    void deletionFlag();

    void cursor_data();
    void cursor();
    void recordIsReadOncePerPosition();
    void valuesHandedOutStayAsTheCursorMoves();
    void emptyTableRecordIsTheTemplate();
    void sharedHandlesShareTheCursor();
    void scanStopsWhereTheFileEnds_data();
    void scanStopsWhereTheFileEnds();
    void movedCursorSeesAnotherWriter();
    void fileCutShorterBehindTheReader();

    void appendWritesRecordMarkerAndCount();
    void appendEmptyRecord();
    void rewriteChangesOneRecord();
    void removeMarksOnlyTheFlag();
    void errorCodes_data();
    void errorCodes();
    void headerShorterThanItsDescriptorsIsRefused_data();
    void headerShorterThanItsDescriptorsIsRefused();

    void memoBlocks_data();
    void memoBlocks();
    void memoAfterPartlyFilledBlock();
    void memoKeepsLargerNextFreeBlock();
    void memoFileName_data();
    void memoFileName();
    void memoText();
    void foxProBinaryMemoField_data();
    void foxProBinaryMemoField();
    void foxProMemoAtBlocksWithSpaceBytes();
    void memoCorruptFiles_data();
    void memoCorruptFiles();
    void local8BitCodecSetting();
    void memoTextsTakeTheTablesCodePage_data();
    void memoTextsTakeTheTablesCodePage();
    void multiByteCodePageCutsWholeCharacters();

    void fuzzedFilesNeverCrash();

private:
    // Resolves a name inside this test's temporary folder.
    QString path(const QString &name) const { return m_dir->filePath(name); }
    // Writes a version 0xF5 table of mixedRecord() rows plus an empty memo file, and returns the
    // table's path.
    QString mixedTable(int records, const QString &name = QStringLiteral("T.DBF"));

    // Replaced for every test function and data row by init().
    QScopedPointer<QTemporaryDir> m_dir;
};

void TestQDbfTable::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
}

QString TestQDbfTable::mixedTable(int records, const QString &name)
{
    QVector<QByteArray> rows;
    for (int i = 0; i < records; ++i)
        rows << mixedRecord(i);
    const QString file = path(name);
    writeTable(file, 0xF5, mixedFields(), rows);
    QString memo = file;
    // The memo name comes from replacing ".DBF", so the table name must carry that upper-case
    // extension. With the default name the memo is T.FPT, which other tests overwrite through
    // path().
    memo.replace(QLatin1String(".DBF"), QLatin1String(".FPT"));
    // A 512-byte memo header with 64-byte blocks and nothing after it, so the first memo written
    // lands in block 8.
    writeFile(memo, memoHeader(64));
    return file;
}

// --- The bytes of the table file -------------------------------------------------------

void TestQDbfTable::versionBytes_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<int>("headerVersion");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<QDbfTable::TableError>("error");
    QTest::addColumn<int>("fieldCount");

    // Each of these first bytes is accepted and yields the three fields.
    for (int v : {0x02, 0x03, 0x04, 0x05, 0x07, 0xF5})
        QTest::addRow("dBASE 0x%02X", v) << v << v << true << QDbfTable::NoError << 3;
    // header() adds a backlink after the terminator for 0x30. That the count still comes out as 3
    // shows those bytes are not read as descriptors.
    QTest::newRow("Visual FoxPro 0x30: backlink not counted") << 0x30 << 0x30 << true << QDbfTable::NoError << 3;
    QTest::newRow("Visual FoxPro 0x31") << 0x31 << 0x31 << true << QDbfTable::NoError << 3;
    // The same 392-byte header read as dBASE: 359 descriptor bytes give 11 fields.
    QTest::newRow("0x03 over a FoxPro header length") << 0x03 << 0x30 << true << QDbfTable::NoError << 11;
    // These first bytes are refused with UnsupportedFormat.
    for (int v : {0x00, 0x83, 0x8B, 0xF6})
        QTest::addRow("refused 0x%02X", v) << v << v << false << QDbfTable::UnsupportedFormat << 0;
}

void TestQDbfTable::versionBytes()
{
    QFETCH(int, version);
    QFETCH(int, headerVersion);
    QFETCH(bool, opens);
    QFETCH(QDbfTable::TableError, error);
    QFETCH(int, fieldCount);

    const QVector<FieldDef> fields = {{"A", 'C', 2, 0}, {"B", 'N', 3, 0}, {"C", 'L', 1, 0}};
    // The header is built for headerVersion, so its length and backlink follow that byte. Only
    // then is the first byte overwritten with the version under test.
    QByteArray bytes = header(uchar(headerVersion), fields, 0);
    bytes[0] = char(version);
    // A header, the end marker and no records: size() must be 0 for every accepted version.
    QVERIFY(writeFile(path("V.DBF"), bytes + char(0x1A)));

    QDbfTable table;
    QCOMPARE(table.open(path("V.DBF")), opens);
    QCOMPARE(table.error(), error);
    // A refused file stays open until closed.
    QVERIFY(table.isOpen());
    // A refused table exposes no fields and reports size -1, although isOpen() still holds.
    QCOMPARE(table.record().count(), fieldCount);
    if (opens) {
        QCOMPARE(table.record().fieldName(0), QStringLiteral("A"));
        QCOMPARE(table.size(), 0);
    } else {
        QCOMPARE(table.size(), -1);
    }
    table.close();
    QVERIFY(!table.isOpen());
}

void TestQDbfTable::fieldNameSkipsZeroBytes()
{
    QByteArray bytes = header(0x03, {{"AB", 'C', 3, 0}}, 0);
    // The name bytes become 'A', 'B', zero, 'C'. The reader skips the zero instead of stopping
    // there, which yields "ABC".
    bytes[32 + 3] = 'C';
    QVERIFY(writeFile(path("N.DBF"), bytes));
    QDbfTable table(path("N.DBF"));
    QVERIFY(table.open());
    QCOMPARE(table.record().fieldName(0), QStringLiteral("ABC"));
}

void TestQDbfTable::fieldOffsetsFollowLengths()
{
    QVERIFY(writeTable(path("O.DBF"), 0x03, {{"A", 'C', 4, 0}, {"B", 'N', 7, 2}, {"C", 'D', 8, 0}}, {}));
    QDbfTable table;
    QVERIFY(table.open(path("O.DBF")));
    const QDbfRecord r = table.getEmptyRecord();
    // Offsets run on from the flag byte: A at 1, B at 1 + 4 = 5, C at 5 + 7 = 12.
    QCOMPARE(r.field(0).offset(), 1);
    QCOMPARE(r.field(1).offset(), 5);
    QCOMPARE(r.field(2).offset(), 12);
    QCOMPARE(r.field(1).length(), 7);
    QCOMPARE(r.field(1).precision(), 2);
    QCOMPARE(r.field(1).dbfType(), QDbfField::Number);
    QCOMPARE(r.field(1).type(), QVariant::Double);
    QCOMPARE(r.field(2).type(), QVariant::Date);
}

void TestQDbfTable::readField_data()
{
    QTest::addColumn<char>("type");
    QTest::addColumn<int>("length");
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QVariant>("expected");

    // record() pads a short stored value with spaces to the field length. Character fields keep
    // those spaces, so "ab" in 6 bytes reads as "ab" plus four spaces.
    QTest::newRow("C keeps trailing spaces") << 'C' << 6 << QByteArray("ab") << QVariant(QStringLiteral("ab    "));
    QTest::newRow("C Cyrillic in 1251") << 'C' << 3 << cp1251(QStringLiteral("Дом")) << QVariant(QStringLiteral("Дом"));
    QTest::newRow("D date") << 'D' << 8 << QByteArray("20240229") << QVariant(QDate(2024, 2, 29));
    // Dates that are blank, impossible or non-numeric read as a null QDate, with no error code.
    QTest::newRow("D blanks") << 'D' << 8 << QByteArray() << QVariant(QDate());
    QTest::newRow("D no such day") << 'D' << 8 << QByteArray("20230230") << QVariant(QDate());
    QTest::newRow("D letters") << 'D' << 8 << QByteArray("2024ab01") << QVariant(QDate());
    // 1900 is not a leap year and 2000 is, so only the second 29 February is a valid date.
    QTest::newRow("D century not leap") << 'D' << 8 << QByteArray("19000229") << QVariant(QDate());
    QTest::newRow("D century leap") << 'D' << 8 << QByteArray("20000229") << QVariant(QDate(2000, 2, 29));
    QTest::newRow("D first day") << 'D' << 8 << QByteArray("00010101") << QVariant(QDate(1, 1, 1));
    QTest::newRow("D last day") << 'D' << 8 << QByteArray("99991231") << QVariant(QDate(9999, 12, 31));
    QTest::newRow("D year 0") << 'D' << 8 << QByteArray("00000615") << QVariant(QDate());
    QTest::newRow("D month 13") << 'D' << 8 << QByteArray("20241301") << QVariant(QDate());
    QTest::newRow("D day 0") << 'D' << 8 << QByteArray("20240100") << QVariant(QDate());
    // Spaces among the digits count as zeros, so "2024 1 5" reads as 5 January 2024.
    QTest::newRow("D spaces inside") << 'D' << 8 << QByteArray("2024 1 5") << QVariant(QDate(2024, 1, 5));
    QTest::newRow("N leading spaces") << 'N' << 8 << QByteArray("  123.45") << QVariant(123.45);
    QTest::newRow("N negative") << 'N' << 4 << QByteArray("  -5") << QVariant(-5.0);
    // Text that is not a number reads as 0.0 instead of failing. This covers letters, a comma, an
    // inner space, a lone point or sign, and two points.
    QTest::newRow("N not a number") << 'N' << 4 << QByteArray("abc") << QVariant(0.0);
    QTest::newRow("N blank") << 'N' << 4 << QByteArray() << QVariant(0.0);
    QTest::newRow("N plus sign") << 'N' << 4 << QByteArray("  +5") << QVariant(5.0);
    QTest::newRow("N comma is no point") << 'N' << 4 << QByteArray(" 1,5") << QVariant(0.0);
    QTest::newRow("N inner space") << 'N' << 4 << QByteArray("1 5") << QVariant(0.0);
    QTest::newRow("N point first") << 'N' << 4 << QByteArray("  .5") << QVariant(0.5);
    QTest::newRow("N point last") << 'N' << 4 << QByteArray("  5.") << QVariant(5.0);
    QTest::newRow("N point alone") << 'N' << 4 << QByteArray("   .") << QVariant(0.0);
    QTest::newRow("N two points") << 'N' << 5 << QByteArray("1.2.3") << QVariant(0.0);
    QTest::newRow("N minus alone") << 'N' << 4 << QByteArray("   -") << QVariant(0.0);
    // An exponent is accepted, so " 1e3" is 1000.
    QTest::newRow("N exponent") << 'N' << 4 << QByteArray(" 1e3") << QVariant(1000.0);
    // The read must give the double nearest to 0.1, checked to the bit by readField().
    QTest::newRow("N nearest to a tenth") << 'N' << 4 << QByteArray(" 0.1") << QVariant(0.1);
    QTest::newRow("N fifteen digits") << 'N' << 16 << QByteArray("1234567.89012345") << QVariant(1234567.89012345);
    // Eighteen significant digits are more than a double holds, so the reader must round as the
    // standard parser does.
    QTest::newRow("N eighteen digits") << 'N' << 19 << QByteArray("1234567890.12345678") << QVariant(1234567890.12345678);
    QTest::newRow("F") << 'F' << 6 << QByteArray("  3.50") << QVariant(3.5);
    // Only T, t, Y and y are true. Every other byte, a space included, is false.
    for (const char *t : {"T", "t", "Y", "y"})
        QTest::addRow("L %s true", t) << 'L' << 1 << QByteArray(t) << QVariant(true);
    for (const char *f : {"N", "F", "?", " "})
        QTest::addRow("L '%s' false", f) << 'L' << 1 << QByteArray(f) << QVariant(false);
    // Reading stops at a zero byte, so the 't' before it decides the value.
    QTest::newRow("L up to a zero byte") << 'L' << 2 << QByteArray("t\0", 2) << QVariant(true);
    // Decimal memo block numbers read as unsigned. A blank or non-numeric value is block 0.
    QTest::newRow("M block") << 'M' << 10 << QByteArray("        12") << QVariant(12u);
    QTest::newRow("M blank") << 'M' << 10 << QByteArray() << QVariant(0u);
    QTest::newRow("M zero") << 'M' << 10 << QByteArray("         0") << QVariant(0u);
    QTest::newRow("M garbage") << 'M' << 10 << QByteArray("abc") << QVariant(0u);
    // One past the largest 32-bit value does not fit, so it reads as block 0 and not as a wrapped
    // number.
    QTest::newRow("M past 32 bits") << 'M' << 10 << QByteArray("4294967296") << QVariant(0u);
    QTest::newRow("M largest") << 'M' << 10 << QByteArray("4294967295") << QVariant(4294967295u);
    // An unknown type letter yields an invalid QVariant.
    QTest::newRow("unknown letter") << 'Z' << 3 << QByteArray("xyz") << QVariant();
}

void TestQDbfTable::readField()
{
    QFETCH(char, type);
    QFETCH(int, length);
    QFETCH(QByteArray, stored);
    QFETCH(QVariant, expected);

    // Every row uses two decimals, and only the N and F types take note of them.
    const QVector<FieldDef> fields = {{"F", type, length, 2}};
    QVERIFY(writeTable(path("R.DBF"), 0x03, fields, {record(fields, {stored})}));
    QDbfTable table(path("R.DBF"));
    QVERIFY(table.open());
    QVERIFY(table.next());
    const QVariant value = table.value(0);
    QCOMPARE(table.error(), QDbfTable::NoError);
    // Types are compared separately because QVariant equality converts between types, so 12u would
    // equal 12.0.
    QCOMPARE(value.type(), expected.type());
    QCOMPARE(value, expected);
    // Numbers to the last bit, which the comparisons above leave out.
    if (expected.type() == QVariant::Double)
        QVERIFY2(value.toDouble() == expected.toDouble(), qPrintable(QString::number(value.toDouble(), 'g', 17)));
}

void TestQDbfTable::numbersAreReadAsTheStandardParserReadsThem()
{
    // Random numbers of every width and decimal count a number field holds, signs and blanks
    // included, each read from the file and parsed by the standard library.
    QRandomGenerator random(20261215);
    const QVector<FieldDef> fields = {{"N", 'N', 20, 0}};
    QVector<QByteArray> rows;
    QVector<double> expected;
    for (int i = 0; i < 2000; ++i) {
        // Between 1 and 19 digits, with 0 up to all of them after the point. When every digit is a
        // decimal the point comes first, as in ".123".
        const int digits = 1 + int(random.bounded(19));
        QByteArray text;
        for (int d = 0; d < digits; ++d)
            text += char('0' + random.bounded(10));
        const int decimals = int(random.bounded(digits + 1));
        if (decimals > 0)
            text.insert(digits - decimals, '.');
        // A minus sign is added in about a third of the rows.
        if (random.bounded(3) == 0)
            text.prepend('-');
        double value = 0;
        // std::from_chars gives the reference value that the table's reading must match exactly.
        std::from_chars(text.constData(), text.constData() + text.size(), value);
        // Right-justified into the 20-byte field, as number fields are stored.
        rows << record(fields, {text.rightJustified(20)});
        expected << value;
    }
    QVERIFY(writeTable(path("N.DBF"), 0x03, fields, rows));
    QDbfTable table(path("N.DBF"));
    QVERIFY(table.open());
    for (int i = 0; i < rows.size(); ++i) {
        QVERIFY(table.next());
        const double value = table.value(0).toDouble();
        QVERIFY2(value == expected.at(i), rows.at(i).constData());
    }
}

void TestQDbfTable::writeField_data()
{
    QTest::addColumn<char>("type");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("warns");

    // "123456.78" is nine characters for an 8-byte field. The left eight are kept and a warning is
    // logged.
    QTest::newRow("N too wide keeps the left") << 'N' << 8 << 2 << QVariant(123456.78) << QByteArray("123456.7") << true;
    QTest::newRow("N integer too wide") << 'N' << 5 << 0 << QVariant(1234567) << QByteArray("12345") << true;
    QTest::newRow("N right-justified") << 'N' << 6 << 2 << QVariant(3.5) << QByteArray("  3.50") << false;
    // A null number is written as 0 with the field's decimals.
    QTest::newRow("N null is 0") << 'N' << 5 << 0 << QVariant() << QByteArray("    0") << false;
    QTest::newRow("N rounds") << 'N' << 6 << 1 << QVariant(2.26) << QByteArray("   2.3") << false;
    QTest::newRow("F negative") << 'F' << 10 << 3 << QVariant(-1.5) << QByteArray("    -1.500") << false;
    // 0.125 is exact in binary, so this is a true half and rounds away from zero to 0.13. Likewise
    // -2.5 becomes -3.
    QTest::newRow("N half rounds away from zero") << 'N' << 6 << 2 << QVariant(0.125) << QByteArray("  0.13") << false;
    QTest::newRow("N negative half") << 'N' << 6 << 0 << QVariant(-2.5) << QByteArray("    -3") << false;
    // Negative zero loses its sign. A value that rounds to zero from below keeps the minus sign.
    QTest::newRow("N minus zero") << 'N' << 5 << 2 << QVariant(-0.0) << QByteArray(" 0.00") << false;
    QTest::newRow("N small negative keeps its sign") << 'N' << 6 << 2 << QVariant(-0.001) << QByteArray(" -0.00") << false;
    // Twenty decimals expose the binary value behind 0.1, which shows the text is not cut short at
    // 17 significant digits.
    QTest::newRow("N many decimals") << 'N' << 22 << 20 << QVariant(0.1) << QByteArray("0.10000000000000000555") << false;
    // 1e19 written with no decimals is exactly 20 digits and fills the field without a warning.
    QTest::newRow("N huge") << 'N' << 20 << 0 << QVariant(1e19) << QByteArray("10000000000000000000") << false;
    // Years below 1000 are zero-padded to four digits.
    QTest::newRow("D year before 1000") << 'D' << 8 << 0 << QVariant(QDate(5, 3, 7)) << QByteArray("00050307") << false;
    // A date cut to 6 bytes keeps the year and month. A memo block cut to 3 keeps its left digits.
    // Neither logs a warning.
    QTest::newRow("D cut") << 'D' << 6 << 0 << QVariant(QDate(2024, 1, 5)) << QByteArray("202401") << false;
    QTest::newRow("M block cut keeps the left") << 'M' << 3 << 0 << QVariant(12345u) << QByteArray("123") << false;
    QTest::newRow("D date") << 'D' << 8 << 0 << QVariant(QDate(2024, 1, 5)) << QByteArray("20240105") << false;
    // Invalid and null dates are written as eight spaces.
    QTest::newRow("D invalid") << 'D' << 8 << 0 << QVariant(QDate()) << QByteArray(8, ' ') << false;
    QTest::newRow("D null") << 'D' << 8 << 0 << QVariant() << QByteArray(8, ' ') << false;
    QTest::newRow("L true") << 'L' << 1 << 0 << QVariant(true) << QByteArray("T") << false;
    QTest::newRow("L false padded") << 'L' << 3 << 0 << QVariant(false) << QByteArray("F  ") << false;
    // A null logical is written as F.
    QTest::newRow("L null") << 'L' << 1 << 0 << QVariant() << QByteArray("F") << false;
    QTest::newRow("M block") << 'M' << 10 << 0 << QVariant(12u) << QByteArray("        12") << false;
    QTest::newRow("M null") << 'M' << 10 << 0 << QVariant() << QByteArray(10, ' ') << false;
    QTest::newRow("C padded") << 'C' << 5 << 0 << QVariant(QStringLiteral("ab")) << QByteArray("ab   ") << false;
    QTest::newRow("C cut") << 'C' << 5 << 0 << QVariant(QStringLiteral("abcdefg")) << QByteArray("abcde") << false;
    QTest::newRow("C Cyrillic one byte each") << 'C' << 5 << 0 << QVariant(QStringLiteral("Дом"))
                                              << cp1251(QStringLiteral("Дом  ")) << false;
    // In Windows-1251 each letter is one byte, so a 2-byte field holds the first two letters.
    QTest::newRow("C Cyrillic cut in bytes") << 'C' << 2 << 0 << QVariant(QStringLiteral("Дом"))
                                             << cp1251(QStringLiteral("До")) << false;
    // A character the code page lacks becomes '?'. A character outside the BMP, stored as two
    // UTF-16 units, becomes a single '?'.
    QTest::newRow("C character the code page lacks") << 'C' << 3 << 0 << QVariant(QStringLiteral("a日b"))
                                                     << QByteArray("a?b") << false;
    QTest::newRow("C character outside the BMP is one ?") << 'C' << 3 << 0
        << QVariant(QString::fromUtf8("a\xF0\x9F\x98\x80" "b")) << QByteArray("a?b") << false;
    // A field of unknown type is filled with spaces, whatever its value.
    QTest::newRow("unknown letter is spaces") << 'Z' << 3 << 0 << QVariant(QStringLiteral("xyz")) << QByteArray("   ") << false;
}

void TestQDbfTable::writeField()
{
    QFETCH(char, type);
    QFETCH(int, length);
    QFETCH(int, decimals);
    QFETCH(QVariant, value);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, warns);

    // A second field after the one under test shows that nothing spills over.
    const QVector<FieldDef> fields = {{"F", type, length, decimals}, {"TAIL", 'C', 2, 0}};
    QVERIFY(writeTable(path("W.DBF"), 0x03, fields, {}));
    QDbfTable table(path("W.DBF"));
    QVERIFY(table.open(QDbfTable::ReadWrite));
    QDbfRecord r = table.getEmptyRecord();
    r.setValue(0, value);
    r.setValue(1, QStringLiteral("zz"));
    // Only rows with warns set expect the overflow warning. QTest fails the test if an ignored
    // message never arrives.
    if (warns)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("does not fit field F"));
    QVERIFY(table.addRecord(r));
    table.close();

    const QByteArray file = readFile(path("W.DBF"));
    // A header built with no record count has the same length, which gives the first record's
    // offset.
    const int start = int(header(0x03, fields, 0).size());
    // A live record starts with a space as its flag byte.
    QCOMPARE(file.mid(start, 1), QByteArray(" "));
    QCOMPARE(file.mid(start + 1, length), bytes);
    QCOMPARE(file.mid(start + 1 + length, 2), QByteArray("zz"));
    // Exactly one record plus the end-of-file marker.
    QCOMPARE(file.size(), start + recordLength(fields) + 1);
}

void TestQDbfTable::numbersAreWrittenInFixedPoint()
{
    // Random numbers of every magnitude and decimal count, exact halves among them, against
    // the fixed-point text of Qt's own formatting, right-justified.
    QRandomGenerator random(20261216);
    QVector<FieldDef> fields;
    // Nineteen fields 40 bytes wide, field f having f decimals, so field f of record i starts at i
    // * recordLength + 1 + 40 * f. Forty bytes hold even the largest values here at 18 decimals,
    // so none is cut.
    for (int decimals = 0; decimals <= 18; ++decimals)
        fields << FieldDef{"N" + QByteArray::number(decimals), 'N', 40, decimals};
    QVERIFY(writeTable(path("N.DBF"), 0x03, fields, {}));
    QDbfTable table(path("N.DBF"));
    QVERIFY(table.open(QDbfTable::ReadWrite));
    QVector<QVector<double>> written;
    for (int i = 0; i < 300; ++i) {
        QDbfRecord r = table.getEmptyRecord();
        QVector<double> values;
        for (int f = 0; f < fields.size(); ++f) {
            double value = 0;
            // Four kinds of value: integers scaled down by up to 10^11, multiples of 1/8 (exact in
            // binary), values ending in .5 at several scales, and arbitrary magnitudes from about
            // 1e-15 to 1e14.
            switch (random.bounded(4)) {
            case 0: value = double(qint64(random.bounded(2000000000)) - 1000000000) / std::pow(10.0, random.bounded(12)); break;
            case 1: value = double(qint64(random.bounded(200000)) - 100000) / 8.0; break;
            case 2: value = (double(random.bounded(100000)) + 0.5) / std::pow(10.0, random.bounded(6)); break;
            default: value = random.generateDouble() * std::pow(10.0, random.bounded(30) - 15); break;
            }
            values << value;
            r.setValue(f, value);
        }
        QVERIFY(table.addRecord(r));
        written << values;
    }
    table.close();
    const QByteArray file = readFile(path("N.DBF"));
    const int start = int(header(0x03, fields, 0).size());
    for (int i = 0; i < written.size(); ++i) {
        for (int f = 0; f < fields.size(); ++f) {
            // The expected text is Qt's fixed-point formatting with the field's decimal count,
            // right-justified.
            const QByteArray expected = QByteArray::number(written.at(i).at(f), 'f', f).rightJustified(40);
            QCOMPARE(file.mid(start + i * recordLength(fields) + 1 + 40 * f, 40), expected);
        }
    }
}

void TestQDbfTable::codepages_data()
{
    QTest::addColumn<int>("byte");
    QTest::addColumn<QDbfTable::Codepage>("codepage");
    QTest::addColumn<QString>("text");

    // The stored character byte is 0xC4: "Д" in Windows-1251, a box line in code page 866.
    QTest::newRow("0x00 not set: 8-bit setting") << 0x00 << QDbfTable::CodepageNotSet << QStringLiteral("Д");
    QTest::newRow("0x26 code page 866") << 0x26 << QDbfTable::IBM866 << QStringLiteral("\u2500");
    QTest::newRow("0x65 code page 866") << 0x65 << QDbfTable::IBM866 << QStringLiteral("\u2500");
    QTest::newRow("0xC9 Windows-1251") << 0xC9 << QDbfTable::Windows1251 << QStringLiteral("Д");
    QTest::newRow("0x57 unsupported: 8-bit setting") << 0x57 << QDbfTable::UnsupportedCodepage << QStringLiteral("Д");
}

void TestQDbfTable::codepages()
{
    QFETCH(int, byte);
    QFETCH(QDbfTable::Codepage, codepage);
    QFETCH(QString, text);

    const QVector<FieldDef> fields = {{"C", 'C', 1, 0}};
    // The last argument is the code-page mark stored in the header.
    QVERIFY(writeTable(path("CP.DBF"), 0x03, fields, {record(fields, {QByteArray(1, char(0xC4))})}, uchar(byte)));
    QDbfTable table(path("CP.DBF"));
    QVERIFY(table.open());
    QCOMPARE(table.codepage(), codepage);
    // first() loads record 0 before value() reads it.
    table.first();
    QCOMPARE(table.value(0).toString(), text);
}

void TestQDbfTable::setCodepage_data()
{
    QTest::addColumn<int>("codepage");
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("byte");

    // CodepageNotSet is stored as 0x65, the same mark as IBM866.
    QTest::newRow("not set writes 0x65") << int(QDbfTable::CodepageNotSet) << true << 0x65;
    QTest::newRow("866 writes 0x65") << int(QDbfTable::IBM866) << true << 0x65;
    QTest::newRow("1251 writes 0xC9") << int(QDbfTable::Windows1251) << true << 0xC9;
    // An unsupported code page is refused, and the original 0x57 mark stays.
    QTest::newRow("unsupported writes nothing") << int(QDbfTable::UnsupportedCodepage) << false << 0x57;
}

void TestQDbfTable::setCodepage()
{
    QFETCH(int, codepage);
    QFETCH(bool, result);
    QFETCH(int, byte);

    const QVector<FieldDef> fields = {{"C", 'C', 1, 0}};
    // The table starts with unknown mark 0x57, so every row changes or keeps an unsupported code
    // page.
    QVERIFY(writeTable(path("SC.DBF"), 0x03, fields, {record(fields, {QByteArray(1, char(0xC4))})}, 0x57));
    const QByteArray before = readFile(path("SC.DBF"));
    QDbfTable table(path("SC.DBF"));
    QVERIFY(table.open(QDbfTable::ReadWrite));
    QCOMPARE(table.setCodepage(QDbfTable::Codepage(codepage)), result);
    // A refused call leaves the table at UnsupportedCodepage. Refusal is reported through the
    // return value, not through error().
    QCOMPARE(table.codepage(), result ? QDbfTable::Codepage(codepage) : QDbfTable::UnsupportedCodepage);
    QCOMPARE(table.error(), QDbfTable::NoError);
    // After the switch, reading record 0 decodes byte 0xC4 as code page 866.
    if (codepage == QDbfTable::IBM866) {
        table.first();
        QCOMPARE(table.value(0).toString(), QStringLiteral("\u2500"));
    }
    table.close();
    QByteArray after = readFile(path("SC.DBF"));
    // Header byte 29 holds the code-page mark.
    QCOMPARE(int(uchar(after.at(29))), byte);
    // The mark is put back before the comparison, so the comparison proves no other byte of the
    // file changed.
    after[29] = before.at(29);
    QCOMPARE(after, before);

    QDbfTable readOnly(path("SC.DBF"));
    QVERIFY(readOnly.open(QDbfTable::ReadOnly));
    // Setting the mark needs a writable table. A read-only one refuses with WriteError.
    QVERIFY(!readOnly.setCodepage(QDbfTable::Windows1251));
    QCOMPARE(readOnly.error(), QDbfTable::WriteError);
}

void TestQDbfTable::deletionFlag_data()
{
    QTest::addColumn<char>("flag");
    QTest::addColumn<bool>("deleted");
    QTest::newRow("star") << '*' << true;
    QTest::newRow("space") << ' ' << false;
    QTest::newRow("anything else") << 'D' << false;
}

void TestQDbfTable::deletionFlag()
{
    QFETCH(char, flag);
    QFETCH(bool, deleted);
    const QVector<FieldDef> fields = {{"C", 'C', 1, 0}};
    QByteArray r = record(fields, {"x"});
    // The first byte of a record is its flag. Only '*' marks a deleted record.
    r[0] = flag;
    QVERIFY(writeTable(path("DF.DBF"), 0x03, fields, {r}));
    QDbfTable table(path("DF.DBF"));
    QVERIFY(table.open());
    table.first();
    QCOMPARE(table.record().isDeleted(), deleted);
    QCOMPARE(table.record().recordIndex(), 0);
}

// --- The cursor --------------------------------------------------------------------------

void TestQDbfTable::cursor_data()
{
    QTest::addColumn<int>("records");
    QTest::addColumn<QStringList>("moves");
    QTest::addColumn<QString>("results");
    QTest::addColumn<int>("at");

    // Splits a space-separated list of moves. "seek:N" carries its target after the colon, and
    // results holds one t or f per move.
    const auto l = [](const char *s) { return QString::fromLatin1(s).split(' '); };
    // On an empty table, first() and last() return true but leave the cursor at -1, while next()
    // and previous() return false.
    QTest::newRow("empty: next") << 0 << l("next") << "f" << -1;
    QTest::newRow("empty: first") << 0 << l("first") << "t" << -1;
    QTest::newRow("empty: last") << 0 << l("last") << "t" << -1;
    QTest::newRow("empty: previous") << 0 << l("previous") << "f" << -1;
    QTest::newRow("next from the start") << 3 << l("next") << "t" << 0;
    // A failed move leaves the cursor where it was, so a next() past the end stays on record 2.
    QTest::newRow("next past the end") << 3 << l("last next") << "tf" << 2;
    QTest::newRow("previous at the start") << 3 << l("first previous") << "tf" << 0;
    QTest::newRow("previous before the start") << 3 << l("previous") << "f" << -1;
    QTest::newRow("previous from the end") << 3 << l("last previous") << "tt" << 1;
    // A seek past the end lands on the last record and succeeds. A negative seek goes before the
    // first record and also succeeds.
    QTest::newRow("seek past the end") << 3 << l("seek:10") << "t" << 2;
    QTest::newRow("seek negative") << 3 << l("seek:1 seek:-5") << "tt" << -1;
    QTest::newRow("walk") << 3 << l("next next next next") << "tttf" << 2;
}

void TestQDbfTable::cursor()
{
    QFETCH(int, records);
    QFETCH(QStringList, moves);
    QFETCH(QString, results);
    QFETCH(int, at);

    const QString file = mixedTable(records);
    QDbfTable table(file);
    QVERIFY(table.open());
    QCOMPARE(table.at(), -1);
    QString got;
    for (const QString &move : moves) {
        bool r = false;
        if (move == QLatin1String("next"))
            r = table.next();
        else if (move == QLatin1String("previous"))
            r = table.previous();
        else if (move == QLatin1String("first"))
            r = table.first();
        else if (move == QLatin1String("last"))
            r = table.last();
        else
            r = table.seek(move.mid(5).toInt());
        got += r ? 't' : 'f';
    }
    QCOMPARE(got, results);
    QCOMPARE(table.at(), at);
    // Wherever the cursor stops on a record, that record must be the one loaded, with its index
    // set.
    if (at >= 0) {
        QCOMPARE(table.record().value(0).toString().trimmed(), QStringLiteral("row%1").arg(at));
        QCOMPARE(table.record().recordIndex(), at);
    }
}

void TestQDbfTable::recordIsReadOncePerPosition()
{
    const QString file = mixedTable(6);
    QDbfTable table(file);
    QVERIFY(table.open(QDbfTable::ReadWrite));
    table.seek(4);
    QCOMPARE(table.record().value(0).toString().trimmed(), QStringLiteral("row4"));

    // Change the stored record behind the table's back: an unmoved cursor does not read again.
    QDbfRecord changed = table.record();
    changed.setValue(0, QStringLiteral("changed"));
    // The rewrite reaches the file, but the table's loaded copy of record 4 is not refreshed.
    QVERIFY(table.updateRecordInTable(changed));
    QCOMPARE(table.record().value(0).toString().trimmed(), QStringLiteral("row4"));

    // Moving away and back re-reads record 4 from the file.
    table.previous();
    table.next();
    QCOMPARE(table.record().value(0).toString().trimmed(), QStringLiteral("changed"));
    // The template carries the index of the last record read.
    QCOMPARE(table.getEmptyRecord().recordIndex(), 4);
    QVERIFY(table.getEmptyRecord().isNull(0));
}

void TestQDbfTable::valuesHandedOutStayAsTheCursorMoves()
{
    const QString file = mixedTable(4);
    QByteArray memo = memoHeader(64);
    // The memo header ends at 512, so with 64-byte blocks the memos sit in blocks 8 to 11.
    for (int i = 0; i < 4; ++i)
        memo += memoBlock(64, "memo " + QByteArray::number(i));
    QVERIFY(writeFile(path("T.FPT"), memo));
    QDbfTable table(file);
    QVERIFY(table.open());

    // A record held, a record's text held on its own, a record changed by its holder.
    QVERIFY(table.next());
    // Each record taken out keeps its own values while the cursor reads further.
    const QDbfRecord held = table.record();
    QVERIFY(table.next());
    const QString heldText = table.record().value(0).toString();
    QVERIFY(table.next());
    QDbfRecord changed = table.record();
    changed.setValue(0, QStringLiteral("changed"));
    QVERIFY(table.next());
    QCOMPARE(table.record().value(0).toString().trimmed(), QStringLiteral("row3"));
    QCOMPARE(held.value(0).toString().trimmed(), QStringLiteral("row0"));
    QCOMPARE(held.recordIndex(), 0);
    QCOMPARE(held.value(1).toDouble(), 0.0);
    QCOMPARE(heldText.trimmed(), QStringLiteral("row1"));
    QCOMPARE(changed.value(0).toString(), QStringLiteral("changed"));
    // Record 2 holds 2 * 1.5 = 3.0, which the holder's copy keeps beside its changed name.
    QCOMPARE(changed.value(1).toDouble(), 3.0);
    table.seek(2);
    QCOMPARE(table.record().value(0).toString().trimmed(), QStringLiteral("row2"));
    QVERIFY(table.getEmptyRecord().isNull(0));

    // Memo texts likewise, whether their reader keeps them or not.
    const QString first = table.readFptFileMemoString(8u);
    QCOMPARE(table.readFptFileMemoString(9u), QStringLiteral("memo 1"));
    QCOMPARE(table.readFptFileMemoString(10u), QStringLiteral("memo 2"));
    const QString last = table.readFptFileMemoString(11u);
    // Block 0 means no memo and reads as a null string.
    QCOMPARE(table.readFptFileMemoString(0u), QString());
    QCOMPARE(first, QStringLiteral("memo 0"));
    QCOMPARE(last, QStringLiteral("memo 3"));
}

void TestQDbfTable::emptyTableRecordIsTheTemplate()
{
    const QString file = mixedTable(0);
    QDbfTable table(file);
    QVERIFY(table.open());
    QCOMPARE(table.size(), 0);
    // With no records, record() hands out the field template: five fields, index -1, null values,
    // and no error set.
    const QDbfRecord r = table.record();
    QCOMPARE(r.count(), 5);
    QCOMPARE(r.recordIndex(), -1);
    QVERIFY(r.isNull(0));
    QCOMPARE(table.error(), QDbfTable::NoError);
}

void TestQDbfTable::sharedHandlesShareTheCursor()
{
    const QString file = mixedTable(3);
    QDbfTable a(file);
    QVERIFY(a.open());
    // A copied handle shares its state, so two next() calls through b move a to 1 as well.
    QDbfTable b = a;
    b.next();
    b.next();
    QCOMPARE(a.at(), 1);
    QVERIFY(a == b);
    QCOMPARE(a.record().value(0).toString().trimmed(), QStringLiteral("row1"));
    // Closing through one handle closes the other.
    a.close();
    QVERIFY(!b.isOpen());

    QString text;
    QDebug(&text) << b;
    // The debug text states the size as fields by records, here 5 x 3.
    QVERIFY2(text.contains(QLatin1String("size: 5 x 3")), qPrintable(text));
}

void TestQDbfTable::scanStopsWhereTheFileEnds_data()
{
    QTest::addColumn<quint32>("count");
    QTest::addColumn<int>("chop");
    QTest::addColumn<int>("onFile");

    // Three records and the end-of-file marker on file, whatever the header counts.
    QTest::newRow("2^31 - 1 records") << 0x7FFFFFFFu << 0 << 3;
    QTest::newRow("all ones") << 0xFFFFFFFFu << 0 << 3;
    QTest::newRow("one record too many") << 4u << 0 << 3;
    // Chopping one byte removes only the end marker.
    QTest::newRow("no marker") << 1000000u << 1 << 3;
    // A record cut short is still read; the flag byte alone is not a record.
    QTest::newRow("last record cut short") << 1000000u << 1 + 20 << 3;
    // Chopping 1 + 37 bytes leaves only record 2's flag byte, which is not a record, so two
    // records remain.
    QTest::newRow("only the flag of the last") << 1000000u << 1 + recordLength(mixedFields()) - 1 << 2;
}

void TestQDbfTable::scanStopsWhereTheFileEnds()
{
    QFETCH(quint32, count);
    QFETCH(int, chop);
    QFETCH(int, onFile);

    const QString file = mixedTable(3);
    QByteArray bytes = readFile(file);
    // The record count is stored little-endian in header bytes 4 to 7.
    putLittle(bytes, 4, count, 4);
    bytes.chop(chop);
    QVERIFY(writeFile(file, bytes));

    QDbfTable table(file);
    QVERIFY(table.open(QDbfTable::ReadWrite));
    QCOMPARE(table.size(), int(qMin<quint32>(count, 0x7FFFFFFFu)));
    // Bounded, so a scan that runs on fails here instead of running for minutes.
    QStringList names;
    // At most 100 steps. The three records on file must end the scan, however large the count.
    for (int guard = 0; guard < 100 && table.next(); ++guard) {
        names << table.record().value(0).toString().trimmed();
        QCOMPARE(table.error(), QDbfTable::NoError);
    }
    QCOMPARE(names.size(), onFile);
    QCOMPARE(names.last(), QStringLiteral("row%1").arg(onFile - 1));
    QCOMPARE(table.at(), onFile - 1);
    QVERIFY(!table.next());

    // Backwards from the header's last record: straight to the last one on file.
    QVERIFY(table.last());
    QCOMPARE(table.at(), table.size() - 1);
    QVERIFY(table.previous());
    QCOMPARE(table.at(), onFile - 1);
    QCOMPARE(table.record().value(0).toString().trimmed(), QStringLiteral("row%1").arg(onFile - 1));

    // An append would land far past the end of the file: refused, nothing written.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("more than the file holds"));
    // The new record would go at the header's count times the record length, far beyond the file's
    // end.
    QVERIFY(!table.addRecord(table.getEmptyRecord()));
    QCOMPARE(table.error(), QDbfTable::PositionError);
    table.close();
    // The refused append has left the file exactly as written here.
    QCOMPARE(readFile(file), bytes);
}

void TestQDbfTable::movedCursorSeesAnotherWriter()
{
    const QString file = mixedTable(6);
    QByteArray memo = memoHeader(64);
    for (int i = 0; i < 6; ++i)
        memo += memoBlock(64, "memo " + QByteArray::number(i));
    QVERIFY(writeFile(path("T.FPT"), memo));

    QDbfTable reader(file);
    QVERIFY(reader.open(QDbfTable::ReadOnly));
    // Two tables on one file: a read-only reader and a writer.
    QDbfTable writer(file);
    QVERIFY(writer.open(QDbfTable::ReadWrite));

    QVERIFY(reader.next());
    QCOMPARE(reader.record().value(0).toString().trimmed(), QStringLiteral("row0"));
    QCOMPARE(reader.readFptFileMemoString(8u), QStringLiteral("memo 0"));

    // The writer changes records on both sides of the reader's cursor, and its own memo.
    for (int index : {0, 1, 5}) {
        writer.seek(index);
        QDbfRecord r = writer.record();
        r.setValue(0, QStringLiteral("new %1").arg(index));
        r.setValue(4, writer.writeFptFileMemoString(QStringLiteral("memo of new %1").arg(index)));
        QVERIFY(writer.updateRecordInTable(r));
    }
    // Another program rewrites a memo block in place, as FoxPro does when the new text fits.
    {
        QFile raw(path("T.FPT"));
        QVERIFY(raw.open(QIODevice::ReadWrite));
        // Block 9 starts at 9 * 64 = 576, so "memo 1" is overwritten in place with "memo one".
        QVERIFY(raw.seek(9 * 64));
        QVERIFY(raw.write(memoBlock(64, "memo one")) == 64);
    }

    // An unmoved cursor keeps the record it read; every move reads the file.
    QCOMPARE(reader.record().value(0).toString().trimmed(), QStringLiteral("row0"));
    QVERIFY(reader.next());
    QCOMPARE(reader.record().value(0).toString().trimmed(), QStringLiteral("new 1"));
    QCOMPARE(reader.readFptFileMemoString(reader.record().value(4)), QStringLiteral("memo of new 1"));
    // Memo reads always go to the file, so block 9 shows the in-place rewrite.
    QCOMPARE(reader.readFptFileMemoString(9u), QStringLiteral("memo one"));
    QVERIFY(reader.next());
    // Record 2 was not touched by the writer.
    QCOMPARE(reader.record().value(0).toString().trimmed(), QStringLiteral("row2"));
    reader.seek(5);
    QCOMPARE(reader.record().value(0).toString().trimmed(), QStringLiteral("new 5"));
    // first() re-reads record 0 and picks up the writer's change, although that record was loaded
    // earlier.
    QVERIFY(reader.first());
    QCOMPARE(reader.record().value(0).toString().trimmed(), QStringLiteral("new 0"));
    QCOMPARE(reader.readFptFileMemoString(reader.record().value(4)), QStringLiteral("memo of new 0"));
}

void TestQDbfTable::fileCutShorterBehindTheReader()
{
    // Many pages long, so the records cut away lie on pages the file no longer has.
    const QString file = mixedTable(1000);
    QDbfTable reader(file);
    QVERIFY(reader.open(QDbfTable::ReadOnly));
    QVERIFY(reader.next());
    QCOMPARE(reader.record().value(0).toString().trimmed(), QStringLiteral("row0"));

    const int headerLength = int(header(0xF5, mixedFields(), 0).size());
    const int length = recordLength(mixedFields());
    // Only ten records remain on file, and the header still counts 1000.
    QVERIFY(QFile::resize(file, headerLength + 10 * length));

    // Seeking to a record the header counts but the file lacks gives a record of null values and
    // RecordError.
    reader.seek(500);
    QVERIFY(reader.record().isNull(0));
    QCOMPARE(reader.error(), QDbfTable::RecordError);
    // A later read of a record still on file clears the error.
    reader.seek(9);
    QCOMPARE(reader.record().value(0).toString().trimmed(), QStringLiteral("row9"));
    QCOMPARE(reader.error(), QDbfTable::NoError);
    // Record 10 is beyond the file's end, so next() from record 9 fails.
    QVERIFY(!reader.next());

    // And when it grows again, the new records are read.
    QFile grow(file);
    QVERIFY(grow.open(QIODevice::Append));
    // Appending a raw record grows the file, and the reader's next() finds it without reopening.
    QVERIFY(grow.write(mixedRecord(10)) == length);
    grow.close();
    QVERIFY(reader.next());
    QCOMPARE(reader.record().value(0).toString().trimmed(), QStringLiteral("row10"));
}

// --- Writing -----------------------------------------------------------------------------

void TestQDbfTable::appendWritesRecordMarkerAndCount()
{
    const QString file = mixedTable(5);
    const QByteArray before = readFile(file);
    const int headerLength = int(header(0xF5, mixedFields(), 0).size());
    const int length = recordLength(mixedFields());

    QDbfTable table(file);
    QVERIFY(table.open(QDbfTable::ReadWrite));
    // The cursor's position has no effect on where a record is appended. It is added at the end,
    // and the cursor stays at 2.
    table.seek(2);
    QDbfRecord r = table.getEmptyRecord();
    r.setValue(0, QStringLiteral("Запись"));
    r.setValue(1, 7.25);
    r.setValue(2, QDate(2026, 12, 14));
    r.setValue(3, true);
    // A memo block number written straight into NOTE, which is stored as decimal text.
    r.setValue(4, 9u);
    QVERIFY(table.addRecord(r));
    QCOMPARE(table.error(), QDbfTable::NoError);
    QCOMPARE(table.size(), 6);
    QCOMPARE(table.at(), 2);
    table.close();

    const QByteArray after = readFile(file);
    // The file holds the header, 6 * 38 bytes of records, and one end marker that has moved behind
    // the new record.
    QCOMPARE(after.size(), headerLength + 6 * length + 1);
    // The count in bytes 4 to 7 has gone from 5 to 6.
    QCOMPARE(little32At(after, 4), 6u);
    // Bytes 1 to 3 are left exactly as they were.
    QCOMPARE(after.mid(1, 3), before.mid(1, 3));
    QCOMPARE(after.left(4).mid(0, 1), before.left(1));
    // The rest of the header, from byte 8 on, is unchanged.
    QCOMPARE(after.mid(8, headerLength - 8), before.mid(8, headerLength - 8));
    QCOMPARE(after.mid(headerLength, 5 * length), before.mid(headerLength, 5 * length));
    QCOMPARE(after.mid(headerLength + 5 * length, length),
             record(mixedFields(), {cp1251(QStringLiteral("Запись")), "    7.25", "20261214", "T", "         9"}));
    QCOMPARE(after.at(after.size() - 1), char(0x1A));
}

void TestQDbfTable::appendEmptyRecord()
{
    const QString file = mixedTable(1);
    QDbfTable table(file);
    QVERIFY(table.open(QDbfTable::ReadWrite));
    table.first();
    QVERIFY(table.addRecord());
    table.close();
    const QByteArray after = readFile(file);
    const int headerLength = int(header(0xF5, mixedFields(), 0).size());
    const int length = recordLength(mixedFields());
    // An appended empty record: flag space, NAME blank, SUM 0 with two decimals, DAY blank, OK F,
    // NOTE blank, 38 bytes in all.
    QCOMPARE(after.mid(headerLength + length, length),
             QByteArray(" ") + QByteArray(10, ' ') + "    0.00" + QByteArray(8, ' ') + "F" + QByteArray(10, ' '));
}

void TestQDbfTable::rewriteChangesOneRecord()
{
    const QString file = mixedTable(3);
    const QByteArray before = readFile(file);
    const int headerLength = int(header(0xF5, mixedFields(), 0).size());
    const int length = recordLength(mixedFields());

    QDbfTable table(file);
    QVERIFY(table.open(QDbfTable::ReadWrite));
    table.seek(1);
    QDbfRecord r = table.record();
    r.setValue(1, 99.5);
    r.setDeleted(true);
    QVERIFY(table.updateRecordInTable(r));
    table.close();

    QByteArray expected = before;
    QByteArray changed = mixedRecord(1, true);
    // SUM sits at offset 11 within the record and takes the new value right-justified.
    changed.replace(11, 8, "   99.50");
    // A blank memo field reads as block 0 and is written back as that number.
    changed.replace(28, 10, "         0");
    expected.replace(headerLength + length, length, changed);
    QCOMPARE(readFile(file).mid(headerLength + length, length), changed);
    // Apart from that one record, the file is byte for byte as before.
    QCOMPARE(readFile(file), expected);
}

void TestQDbfTable::removeMarksOnlyTheFlag()
{
    const QString file = mixedTable(3);
    const QByteArray before = readFile(file);
    const int headerLength = int(header(0xF5, mixedFields(), 0).size());
    const int length = recordLength(mixedFields());

    QDbfTable table(file);
    QVERIFY(table.open(QDbfTable::ReadWrite));
    // Removing only sets the flag byte to '*'. The record stays on file, and size() stays 3.
    QVERIFY(table.removeRecord(2));
    QCOMPARE(table.size(), 3);
    table.last();
    QVERIFY(table.record().isDeleted());
    table.close();

    QByteArray expected = before;
    expected[headerLength + 2 * length] = '*';
    QCOMPARE(readFile(file), expected);
    QCOMPARE(expected.at(expected.size() - 1), char(0x1A));
}

void TestQDbfTable::errorCodes_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QDbfTable::TableError>("error");
    QTest::addColumn<bool>("fileUnchanged");

    // Adds one named scenario. When unchanged is set, the file must end byte for byte as it was
    // before the table opened it.
    const auto row = [](const char *name, bool result, QDbfTable::TableError error, bool unchanged = true) {
        QTest::newRow(name) << QString::fromLatin1(name) << result << error << unchanged;
    };
    row("missing file", false, QDbfTable::OpenError);
    row("missing file read-write is not created", false, QDbfTable::OpenError);
    row("truncated header", false, QDbfTable::HeaderError);
    row("truncated descriptors", false, QDbfTable::HeaderError);
    row("unsupported version", false, QDbfTable::UnsupportedFormat);
    row("read a good record", true, QDbfTable::NoError);
    row("read past the records on file", true, QDbfTable::RecordError);
    row("zero record length", true, QDbfTable::RecordError);
    row("short last record", true, QDbfTable::NoError);
    row("append to a read-only table", false, QDbfTable::WriteError);
    row("append to a closed table", false, QDbfTable::OpenError);
    row("append a record built field by field", false, QDbfTable::RecordError);
    row("append a record with a changed description", false, QDbfTable::RecordError);
    row("append after a failed open", false, QDbfTable::HeaderError, false);
    row("rewrite a template never read", false, QDbfTable::RecordError);
    row("rewrite past the end", false, QDbfTable::RecordError);
    row("rewrite read-only", false, QDbfTable::WriteError);
    row("remove past the end", false, QDbfTable::RecordError);
    row("remove negative", false, QDbfTable::RecordError);
    row("remove a record missing from the file", false, QDbfTable::RecordError);
    // After close(), removeRecord() returns false and logs a warning but keeps the NoError of the
    // successful open. An append on a closed table reports OpenError.
    row("remove on a closed table keeps the error", false, QDbfTable::NoError);
}

void TestQDbfTable::errorCodes()
{
    QFETCH(QString, scenario);
    QFETCH(bool, result);
    QFETCH(QDbfTable::TableError, error);
    QFETCH(bool, fileUnchanged);

    QString file = mixedTable(3);
    const int length = recordLength(mixedFields());
    QByteArray bytes = readFile(file);
    // Twenty bytes is less than the 32-byte fixed header.
    if (scenario == QLatin1String("truncated header"))
        bytes.truncate(20);
    else if (scenario == QLatin1String("truncated descriptors"))
        bytes.truncate(32 + 40);
    else if (scenario == QLatin1String("unsupported version"))
        bytes[0] = char(0x83);
    else if (scenario == QLatin1String("read past the records on file")
             || scenario == QLatin1String("remove a record missing from the file"))
        putLittle(bytes, 4, 10, 4);
    else if (scenario == QLatin1String("zero record length"))
        putLittle(bytes, 10, 0, 2);
    else if (scenario == QLatin1String("short last record"))
        bytes.chop(1 + length / 2);
    else if (scenario.startsWith(QLatin1String("missing file")))
        file = path("NONE.DBF");
    // The missing-file rows write nothing, so the path stays absent.
    if (!scenario.startsWith(QLatin1String("missing file")))
        writeFile(file, bytes);
    const QByteArray before = readFile(file);

    // Only scenarios whose name says read-only open the table that way.
    const bool readWrite = !scenario.contains(QLatin1String("read-only"));
    QDbfTable table(file);
    bool got = table.open(readWrite ? QDbfTable::ReadWrite : QDbfTable::ReadOnly);
    QDbfField foreign(QStringLiteral("NAME"), QVariant::String);

    if (scenario == QLatin1String("read a good record")) {
        table.seek(1);
        // A non-empty record means a record with fields came back, even one whose values are all
        // null.
        got = !table.record().isEmpty();
    } else if (scenario == QLatin1String("read past the records on file") || scenario == QLatin1String("zero record length")) {
        // Record 5 is past the file's records, or cannot be placed with a zero record length.
        // Either way a null record and RecordError come back.
        table.seek(5);
        got = !table.record().isEmpty();
        QVERIFY(table.record().isNull(0));
    } else if (scenario == QLatin1String("short last record")) {
        table.last();
        const QDbfRecord r = table.record();
        got = !r.isEmpty();
        QCOMPARE(r.value(0).toString().trimmed(), QStringLiteral("row2"));
        QCOMPARE(r.value(4), QVariant(0u));
    } else if (scenario == QLatin1String("append to a read-only table")) {
        got = table.addRecord(table.getEmptyRecord());
    } else if (scenario == QLatin1String("append to a closed table")) {
        table.close();
        // Appending to a closed table logs this exact warning and reports OpenError.
        QTest::ignoreMessage(QtWarningMsg, "QDbfTablePrivate::addRecord(): IODevice is not open");
        got = table.addRecord(table.getEmptyRecord());
    } else if (scenario == QLatin1String("append a record built field by field")) {
        // A record assembled from fields with the same names, types and lengths as the table's is
        // refused with RecordError.
        QDbfRecord r;
        const QDbfRecord t = table.getEmptyRecord();
        for (int i = 0; i < t.count(); ++i) {
            QDbfField f(t.fieldName(i), t.field(i).type());
            f.setLength(t.field(i).length());
            r.append(f);
        }
        got = table.addRecord(r);
    } else if (scenario == QLatin1String("append a record with a changed description")) {
        QDbfRecord r = table.getEmptyRecord();
        QDbfField f = r.field(1);
        // One changed precision is enough to have the table's own template refused.
        f.setPrecision(1);
        r.replace(1, f);
        got = table.addRecord(r);
    } else if (scenario == QLatin1String("append after a failed open")) {
        // The file is damaged after a good open, and reopening it fails with HeaderError while
        // isOpen() still holds. The append must then be refused with a warning and write nothing.
        // The file differs from the snapshot taken earlier, so fileUnchanged is false here.
        bytes.truncate(32 + 40);
        writeFile(file, bytes);
        QVERIFY(!table.open(QDbfTable::ReadWrite));
        QVERIFY(table.isOpen());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("refused"));
        got = table.addRecord(table.getEmptyRecord());
        QCOMPARE(readFile(file), bytes);
    } else if (scenario == QLatin1String("rewrite a template never read")) {
        // A template that was never read has no record index to rewrite.
        got = table.updateRecordInTable(table.getEmptyRecord());
    } else if (scenario == QLatin1String("rewrite past the end")) {
        table.last();
        QDbfRecord r = table.record();
        // The copy detaches before its index is changed, so the table's loaded record keeps index
        // 2. Index 3 is one past the last record.
        r.detach();
        r.setDeleted(false);
        r.setRecordIndex(3);
        got = table.updateRecordInTable(r);
    } else if (scenario == QLatin1String("rewrite read-only")) {
        table.first();
        got = table.updateRecordInTable(table.record());
    } else if (scenario == QLatin1String("remove past the end")) {
        got = table.removeRecord(3);
    } else if (scenario == QLatin1String("remove negative")) {
        got = table.removeRecord(-1);
    } else if (scenario == QLatin1String("remove a record missing from the file")) {
        // Record 7 lies within the header's count of 10 but not on file.
        got = table.removeRecord(7);
    } else if (scenario == QLatin1String("remove on a closed table keeps the error")) {
        table.close();
        QTest::ignoreMessage(QtWarningMsg, "QDbfTablePrivate::removeRecord(): IODevice is not open");
        got = table.removeRecord(0);
    }
    QCOMPARE(got, result);
    QCOMPARE(table.error(), error);
    table.close();
    if (fileUnchanged)
        QCOMPARE(readFile(file), before);
    // A read-write open of a missing file fails without creating it.
    if (scenario == QLatin1String("missing file read-write is not created"))
        QVERIFY(!QFile::exists(file));
}

// --- The memo file -----------------------------------------------------------------------

void TestQDbfTable::headerShorterThanItsDescriptorsIsRefused_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<int>("headerLength");
    QTest::addColumn<bool>("opens");

    // Five descriptors and the terminator: 32 + 5 * 32 + 1 = 193 bytes, 456 with the backlink.
    for (int length : {0, 1, 32, 33, 100, 192})
        QTest::addRow("dBASE, %d bytes", length) << 0xF5 << length << false;
    QTest::newRow("dBASE, as written") << 0xF5 << 193 << true;
    // A longer header is accepted, and the records start after the padding.
    QTest::newRow("dBASE, longer than the descriptors") << 0xF5 << 200 << true;
    // With the backlink, even 193 bytes are too short for version 0x30.
    for (int length : {0, 33, 193, 295, 455})
        QTest::addRow("Visual FoxPro, %d bytes", length) << 0x30 << length << false;
    QTest::newRow("Visual FoxPro, as written") << 0x30 << 456 << true;
}

// A header length below what the descriptors take would put every appended record on top of
// them: such a table is refused when it opens, and nothing is ever written to it.
void TestQDbfTable::headerShorterThanItsDescriptorsIsRefused()
{
    QFETCH(int, version);
    QFETCH(int, headerLength);
    QFETCH(bool, opens);

    const QString file = path(QStringLiteral("H.DBF"));
    // A header counting 2 records, followed by those records and the end marker.
    QByteArray bytes = header(uchar(version), mixedFields(), 2);
    bytes += mixedRecord(0) + mixedRecord(1) + char(0x1A);
    const int realHeader = int(header(uchar(version), mixedFields(), 0).size());
    // The padding is zeros between the descriptors and the first record, so the records start at
    // the stated length.
    if (headerLength > realHeader)
        bytes.insert(realHeader, QByteArray(headerLength - realHeader, '\0'));
    // The header length is stored little-endian in bytes 8 and 9.
    putLittle(bytes, 8, quint32(headerLength), 2);
    QVERIFY(writeFile(file, bytes));
    QVERIFY(writeFile(path(QStringLiteral("H.FPT")), memoHeader(64)));

    QDbfTable table;
    QCOMPARE(table.open(file, QDbfTable::ReadWrite), opens);
    QCOMPARE(table.error(), opens ? QDbfTable::NoError : QDbfTable::HeaderError);
    QDbfRecord r = table.getEmptyRecord();
    r.setValue(QStringLiteral("NAME"), QStringLiteral("new"));
    // Both appends, with a record and without one, succeed or fail together, as the header
    // decides.
    QCOMPARE(table.addRecord(r), opens);
    QCOMPARE(table.addRecord(), opens);
    table.close();
    const QByteArray after = readFile(file);
    // A refused table gets no byte written, not even the count.
    if (!opens) {
        QCOMPARE(after, bytes);
        return;
    }
    // Bytes 0 to 3 and the padded rest of the header stay as they were.
    QCOMPARE(after.left(4), bytes.left(4));
    QCOMPARE(after.mid(8, headerLength - 8), bytes.mid(8, headerLength - 8));
    QVERIFY(table.open(file));
    // The 2 records on file plus the 2 appended ones.
    QCOMPARE(table.size(), 4);
    QVERIFY(table.seek(0));
    QCOMPARE(table.value(0).toString().trimmed(), QStringLiteral("row0"));
    QVERIFY(table.seek(2));
    // The first appended record sits at index 2, after the padding, and not on top of the
    // descriptors.
    QCOMPARE(table.value(0).toString().trimmed(), QStringLiteral("new"));
}

void TestQDbfTable::memoBlocks_data()
{
    QTest::addColumn<int>("blockSize");
    QTest::addColumn<int>("dataSize");
    QTest::addColumn<int>("blocks");

    // A block holds an 8-byte header plus the data, so 56 bytes fill one 64-byte block and 57 need
    // two. With 512-byte blocks, 1000 + 8 bytes take 2.
    QTest::newRow("56 bytes fill one 64-byte block") << 64 << 56 << 1;
    QTest::newRow("57 bytes need two") << 64 << 57 << 2;
    // Even empty data writes its 8-byte header, which takes one block.
    QTest::newRow("empty data still takes a block") << 64 << 0 << 1;
    QTest::newRow("512-byte blocks") << 512 << 1000 << 2;
    // With 1-byte blocks, 10 + 8 bytes take 18 blocks.
    QTest::newRow("one-byte blocks") << 1 << 10 << 18;
}

void TestQDbfTable::memoBlocks()
{
    QFETCH(int, blockSize);
    QFETCH(int, dataSize);
    QFETCH(int, blocks);

    const QString file = mixedTable(0);
    const QString memo = path("T.FPT");
    QVERIFY(writeFile(memo, memoHeader(quint32(blockSize))));
    QDbfTable table(file);
    QVERIFY(table.open(QDbfTable::ReadWrite));

    QByteArray data(dataSize, 'x');
    for (int i = 0; i < dataSize; ++i)
        data[i] = char('a' + i % 26);
    // The first free block follows the 512-byte header: 8 for 64-byte blocks, 1 for 512, 512 for
    // 1.
    const quint32 first = 512u / quint32(blockSize);
    const QVariant block = table.writeFptFileMemoData(data);
    QCOMPARE(block.type(), QVariant::UInt);
    QCOMPARE(block.toUInt(), first);
    const QByteArray bytes = readFile(memo);
    QCOMPARE(bytes.size(), 512 + blocks * blockSize);
    // The block header is big-endian: type 1, then the data length.
    QCOMPARE(big32At(bytes, 512), 1u);
    QCOMPARE(big32At(bytes, 516), quint32(dataSize));
    QCOMPARE(bytes.mid(520, dataSize), data);
    // The last block is zero-padded to its end, so the file length is a whole number of blocks.
    QCOMPARE(bytes.mid(520 + dataSize), QByteArray(bytes.size() - 520 - dataSize, '\0'));
    // The header's next free block now lies past the new memo; the block size is untouched.
    QCOMPARE(big32At(bytes, 0), first + quint32(blocks));
    QCOMPARE(big32At(bytes, 4), quint32(blockSize));
    QCOMPARE(table.readFptFileMemoData(block), data);

    // A second memo follows the first.
    const QVariant second = table.writeFptFileMemoData("next");
    // The second memo starts right after the first one's blocks.
    QCOMPARE(second.toUInt(), first + quint32(blocks));
    QCOMPARE(table.readFptFileMemoData(second), QByteArray("next"));
    QCOMPARE(table.readFptFileMemoData(block), data);
}

void TestQDbfTable::memoAfterPartlyFilledBlock()
{
    // Other writers leave the last memo unpadded: the new block must not land inside it.
    const QString file = mixedTable(0);
    QByteArray memo = memoHeader(64);
    QByteArray block(8, '\0');
    putBig(block, 0, 1);
    putBig(block, 4, 10);
    // A memo of 10 bytes in block 8, with no padding, leaving the file at 530 bytes.
    memo += block + "0123456789";
    // The header's next free block says 9.
    putBig(memo, 0, 9);
    QVERIFY(writeFile(path("T.FPT"), memo));

    QDbfTable table(file);
    QVERIFY(table.open(QDbfTable::ReadWrite));
    const QVariant added = table.writeFptFileMemoString(QStringLiteral("новое"));
    // The new memo starts at 9, the first whole block past the 530 bytes, because 530 / 64 rounded
    // up is 9.
    QCOMPARE(added.toUInt(), 9u);
    QCOMPARE(table.readFptFileMemoString(8u), QStringLiteral("0123456789"));
    QCOMPARE(table.readFptFileMemoString(added), QStringLiteral("новое"));
    const QByteArray bytes = readFile(path("T.FPT"));
    // The file grows to 640 bytes, with block 9 padded to its end.
    QCOMPARE(bytes.size(), 10 * 64);
    // One block later, the next free block is 10.
    QCOMPARE(big32At(bytes, 0), 10u);
}

void TestQDbfTable::memoKeepsLargerNextFreeBlock()
{
    const QString file = mixedTable(0);
    QByteArray memo = memoHeader(64);
    // The header claims block 100 is next, though only the header is on file.
    putBig(memo, 0, 100);
    QVERIFY(writeFile(path("T.FPT"), memo));
    QDbfTable table(file);
    QVERIFY(table.open(QDbfTable::ReadWrite));
    // The memo goes at block 8, after the file's actual end.
    QCOMPARE(table.writeFptFileMemoData("abc").toUInt(), 8u);
    // The header's next free block is left at 100 instead of being lowered to 9.
    QCOMPARE(big32At(readFile(path("T.FPT")), 0), 100u);
}

void TestQDbfTable::memoFileName_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QStringList>("memosOnDisk");
    QTest::addColumn<QString>("memo");

    // A memo file named in the table's own case is preferred.
    QTest::newRow("upper-case extension") << "RID.DBF" << QStringList{"RID.FPT", "rid.fpt"} << "RID.FPT";
    QTest::newRow("lower-case extension, as python3-dbf writes")
        << "rid.dbf" << QStringList{"rid.fpt", "RID.FPT"} << "rid.fpt";
    QTest::newRow("mixed-case extension") << "Rid.Dbf" << QStringList{"Rid.Fpt", "rid.fpt"} << "Rid.Fpt";
    // If no memo with the table's own base name is on disk, a memo with that name in another case
    // is taken.
    QTest::newRow("memo in another case than the table") << "rid.dbf" << QStringList{"RID.FPT"} << "RID.FPT";
    // A memo with the table's own base name is taken, whatever the case of its extension.
    QTest::newRow("the table's own base name comes first")
        << "rid.dbf" << QStringList{"RID.fpt", "rid.FPT"} << "rid.FPT";
    // Only the last extension is replaced. Earlier dots are part of the base name.
    QTest::newRow("only the last extension counts")
        << "ARCHIVE.DBF.DBF" << QStringList{"ARCHIVE.FPT.FPT", "ARCHIVE.DBF.FPT"} << "ARCHIVE.DBF.FPT";
    // Only the file name is changed, never the folder, even when the folder is named like a table.
    QTest::newRow("a folder named like a table") << "reg.DBF/SDRID.DBF"
                                                 << QStringList{"reg.DBF/SDRID.FPT", "reg.FPT/SDRID.FPT"}
                                                 << "reg.DBF/SDRID.FPT";
    // With no memo on disk, the name follows the table's own case.
    QTest::newRow("no memo file on disk yet") << "rid.dbf" << QStringList() << "rid.fpt";
    // A table without a .dbf extension, in any case, has no memo file name at all.
    QTest::newRow("another extension has none") << "rid.dat" << QStringList{"rid.fpt", "rid.dat.fpt"} << QString();
    QTest::newRow("no extension has none") << "DBF" << QStringList{"DBF.FPT", "FPT"} << QString();
}

void TestQDbfTable::memoFileName()
{
    QFETCH(QString, table);
    QFETCH(QStringList, memosOnDisk);
    QFETCH(QString, memo);

    // Both folders exist for every row. The folder row needs them, and the memo files it writes go
    // inside them.
    QDir(m_dir->path()).mkpath(QStringLiteral("reg.DBF"));
    QDir(m_dir->path()).mkpath(QStringLiteral("reg.FPT"));
    QVERIFY(writeTable(path(table), 0x03, mixedFields(), {}));
    for (const QString &name : memosOnDisk)
        QVERIFY(writeFile(path(name), memoHeader(64)));
    QCOMPARE(QDbfTable::memoFileName(path(table)), memo.isEmpty() ? QString() : path(memo));

    QDbfTable t;
    // Memos need the name of an opened table, open or not.
    QVERIFY(t.writeFptFileMemoData("x").isNull());
    QCOMPARE(t.memoError(), QDbfTable::OpenError);
    // After an open and a close, the table keeps its name, so memos are still written and read.
    QVERIFY(t.open(path(table), QDbfTable::ReadWrite));
    t.close();
    const QVariant block = t.writeFptFileMemoString(QStringLiteral("memo"));
    const bool written = memosOnDisk.contains(memo);
    // When the resolved memo file is not on disk, the write fails with OpenError and nothing is
    // created.
    QCOMPARE(t.memoError(), written ? QDbfTable::NoError : QDbfTable::OpenError);
    if (written) {
        QCOMPARE(block.toUInt(), 8u);
        QCOMPARE(t.readFptFileMemoString(block), QStringLiteral("memo"));
    } else {
        QVERIFY(block.isNull());
        QVERIFY(t.readFptFileMemoData(8u).isEmpty());
        // No memo file is ever made.
        if (!memo.isEmpty())
            QVERIFY(!QFileInfo::exists(path(memo)));
    }
    // Only the table's own memo file grew.
    for (const QString &name : memosOnDisk)
        QCOMPARE(QFileInfo(path(name)).size(), written && name == memo ? 512 + 64 : 512);
}

void TestQDbfTable::memoText()
{
    const QString file = mixedTable(0);
    QDbfTable table(file);
    QVERIFY(table.open(QDbfTable::ReadWrite));
    const QByteArray before = readFile(path("T.FPT"));
    // Null and empty text return a null block and leave the memo file untouched.
    QVERIFY(table.writeFptFileMemoString(QString()).isNull());
    QVERIFY(table.writeFptFileMemoString(QStringLiteral("")).isNull());
    QCOMPARE(readFile(path("T.FPT")), before);

    const QVariant block = table.writeFptFileMemoString(QStringLiteral("Результат НИОКР"));
    // The text starts at 520, after the 512-byte header and block 8's 8-byte header, in the
    // table's Windows-1251.
    QCOMPARE(readFile(path("T.FPT")).mid(520, 15), cp1251(QStringLiteral("Результат НИОКР")));
    QCOMPARE(table.readFptFileMemoString(block), QStringLiteral("Результат НИОКР"));

    // Text stops at the first zero byte; the data does not.
    const QVariant withZero = table.writeFptFileMemoData(QByteArray("ab\0cd", 5));
    QCOMPARE(table.readFptFileMemoString(withZero), QStringLiteral("ab"));
    QCOMPARE(table.readFptFileMemoData(withZero).size(), 5);

    // Block 0 is no memo. It reads as empty without setting an error.
    QVERIFY(table.readFptFileMemoData(0u).isEmpty());
    QCOMPARE(table.memoError(), QDbfTable::NoError);
    // A null value and a text value that is not a number both read as no memo.
    QVERIFY(table.readFptFileMemoString(QVariant()).isEmpty());
    QVERIFY(table.readFptFileMemoString(QStringLiteral("  ")).isEmpty());
}

void TestQDbfTable::foxProBinaryMemoField_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<int>("width");
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<uint>("block");
    QTest::addColumn<QVariant>("written");
    QTest::addColumn<QByteArray>("bytes");

    const QByteArray le9("\x09\x00\x00\x00", 4);
    const QByteArray zero(4, '\0');
    // Four binary bytes are little-endian, so 0x2A 0x01 0x00 0x00 is 0x012A = 298. Writing 9
    // stores 0x09 first.
    QTest::newRow("Visual FoxPro 4 bytes: binary") << 0x30 << 4 << QByteArray("\x2A\x01\x00\x00", 4) << 298u
                                                   << QVariant(9u) << le9;
    // 0x00 0x00 0x01 0x00 is 0x00010000 = 65536.
    QTest::newRow("Visual FoxPro 0x31") << 0x31 << 4 << QByteArray("\x00\x00\x01\x00", 4) << 65536u
                                        << QVariant(0x01020304u) << QByteArray("\x04\x03\x02\x01", 4);
    // A zero block means no memo, and a null value writes zero.
    QTest::newRow("Visual FoxPro no memo is zero") << 0x30 << 4 << zero << 0u << QVariant() << zero;
    // Any of the four bytes may be 0x20, a space: still a binary number.
    QTest::newRow("Visual FoxPro block 32") << 0x30 << 4 << QByteArray("\x20\x00\x00\x00", 4) << 32u
                                            << QVariant(32u) << QByteArray("\x20\x00\x00\x00", 4);
    // 0x01 0x20 reads as 0x2001. Writing 0x2020 stores two 0x20 bytes, which must not be taken as
    // blanks.
    QTest::newRow("Visual FoxPro a space in the second byte") << 0x30 << 4 << QByteArray("\x01\x20\x00\x00", 4)
                                                              << 0x2001u << QVariant(0x2020u)
                                                              << QByteArray("\x20\x20\x00\x00", 4);
    // Four spaces read as the number 0x20202020. A null written back becomes four zero bytes.
    QTest::newRow("Visual FoxPro four spaces") << 0x30 << 4 << QByteArray("    ") << 0x20202020u
                                               << QVariant(0u) << zero;
    QTest::newRow("Visual FoxPro largest") << 0x30 << 4 << QByteArray(4, '\xFF') << 0xFFFFFFFFu
                                           << QVariant(0xFFFFFFFFu) << QByteArray(4, '\xFF');
    // Ten bytes wide, or in a table of the dBASE kind: the block number is decimal text.
    QTest::newRow("Visual FoxPro 10 bytes: text") << 0x30 << 10 << QByteArray("        12") << 12u
                                                  << QVariant(9u) << QByteArray("         9");
    // A 4-byte memo in a 0xF5 table is decimal text: "  12" reads as 12, and 9 is written as "
    // 9".
    QTest::newRow("dBASE 4 bytes: text") << 0xF5 << 4 << QByteArray("  12") << 12u << QVariant(9u) << QByteArray("   9");
    QTest::newRow("dBASE 4 bytes null: spaces") << 0xF5 << 4 << QByteArray("    ") << 0u << QVariant() << QByteArray("    ");
}

void TestQDbfTable::foxProBinaryMemoField()
{
    QFETCH(int, version);
    QFETCH(int, width);
    QFETCH(QByteArray, stored);
    QFETCH(uint, block);
    QFETCH(QVariant, written);
    QFETCH(QByteArray, bytes);

    // TAIL follows the memo, so a write wider than the memo field would show up in its bytes.
    const QVector<FieldDef> fields = {{"NAME", 'C', 3, 0}, {"NOTE", 'M', width, 0}, {"TAIL", 'C', 2, 0}};
    QVERIFY(writeTable(path("M.DBF"), uchar(version), fields, {record(fields, {"abc", stored, "zz"})}));
    QDbfTable table(path("M.DBF"));
    QVERIFY(table.open(QDbfTable::ReadWrite));
    QVERIFY(table.next());
    QCOMPARE(table.value(1).type(), QVariant::UInt);
    QCOMPARE(table.value(1).toUInt(), block);
    QCOMPARE(table.value(2).toString(), QStringLiteral("zz"));

    QDbfRecord r = table.getEmptyRecord();
    r.setValue(0, QStringLiteral("new"));
    r.setValue(1, written);
    r.setValue(2, QStringLiteral("yy"));
    QVERIFY(table.addRecord(r));
    // A rewrite of what was read puts back the same bytes.
    QVERIFY(table.updateRecordInTable(table.record()));
    table.close();

    const QByteArray file = readFile(path("M.DBF"));
    const int start = int(header(uchar(version), fields, 0).size());
    const int length = recordLength(fields);
    // The appended record: flag, name, memo bytes, tail.
    QCOMPARE(file.mid(start + length, length), QByteArray(" new") + bytes + "yy");
    const bool binary = (version == 0x30 || version == 0x31) && width == 4;
    // A blank decimal memo reads as 0 and is written back as a number, so the first record's bytes
    // match exactly only for binary or non-blank memos.
    if (binary || !isBlankMemo(stored))
        QCOMPARE(file.mid(start, length), QByteArray(" abc") + stored + "zz");
}

// A Visual FoxPro table whose memos stand in blocks whose numbers hold the byte 0x20.
void TestQDbfTable::foxProMemoAtBlocksWithSpaceBytes()
{
    const QVector<FieldDef> fields = {{"NAME", 'C', 3, 0}, {"NOTE", 'M', 4, 0}};
    QByteArray memo = memoHeader(64);
    // Zero padding up to block 32, at byte 32 * 64 = 2048.
    memo += QByteArray(32 * 64 - memo.size(), '\0');
    memo += memoBlock(64, cp1251(QStringLiteral("блок 32")));
    // Zero padding up to block 0x2020, at byte 8224 * 64.
    memo += QByteArray(0x2020 * 64 - memo.size(), '\0');
    memo += memoBlock(64, cp1251(QStringLiteral("блок 8224")));
    QVERIFY(writeFile(path("V.FPT"), memo));
    QVERIFY(writeTable(path("V.DBF"), 0x30, fields,
                       {record(fields, {"a", QByteArray("\x20\x00\x00\x00", 4)}),
                        record(fields, {"b", QByteArray("\x20\x20\x00\x00", 4)}),
                        record(fields, {"c", QByteArray(4, '\0')})}));

    QDbfTable table(path("V.DBF"));
    QVERIFY(table.open());
    QStringList texts;
    while (table.next())
        texts << table.readFptFileMemoString(table.value(1));
    QCOMPARE(texts, (QStringList{QStringLiteral("блок 32"), QStringLiteral("блок 8224"), QString()}));
}

void TestQDbfTable::memoCorruptFiles_data()
{
    QTest::addColumn<QByteArray>("memo");
    QTest::addColumn<quint32>("block");
    QTest::addColumn<QByteArray>("read");
    QTest::addColumn<QDbfTable::TableError>("readError");
    // A refused memo file is left exactly as it was.
    QTest::addColumn<bool>("writes");
    QTest::addColumn<QDbfTable::TableError>("writeError");

    const QByteArray good = memoHeader(64) + memoBlock(64, "hello");
    QByteArray longClaim = good;
    // Block 8's length field, at 512 + 4, claims a billion bytes.
    putBig(longClaim, 516, 1000000000);
    const auto blockSize = [&good](quint32 size) {
        QByteArray m = good;
        putBig(m, 4, size);
        return m;
    };
    QByteArray wildNextFree = good;
    // The header's next free block is set to all ones.
    putBig(wildNextFree, 0, 0xFFFFFFFFu);

    const QDbfTable::TableError none = QDbfTable::NoError;
    const QDbfTable::TableError header = QDbfTable::HeaderError;
    QTest::newRow("good") << good << 8u << QByteArray("hello") << none << true << none;
    // A block past the file's end, or one whose offset overflows, reads as empty with RecordError.
    // A write to the file still works.
    QTest::newRow("block past the end") << good << 100u << QByteArray() << QDbfTable::RecordError << true << none;
    QTest::newRow("huge block number") << good << 0xFFFFFFFFu << QByteArray() << QDbfTable::RecordError << true << none;
    // Reading stops at the file's end: "hello" and the block's 51 zero bytes, 56 in all.
    QTest::newRow("length past the end") << longClaim << 8u << QByteArray("hello") + QByteArray(51, '\0') << none << true << none;
    // The file ends inside block 8's 8-byte header.
    QTest::newRow("cut inside a block header") << good.left(515) << 8u << QByteArray() << QDbfTable::RecordError << true << none;
    // The next free block is never read; only a smaller one is ever written.
    QTest::newRow("next free block all ones") << wildNextFree << 8u << QByteArray("hello") << none << true << none;
    // Damaged headers: refused when the memo file is opened, before any block is placed.
    QTest::newRow("block size 0") << blockSize(0) << 8u << QByteArray() << header << false << header;
    QTest::newRow("block size all ones") << blockSize(0xFFFFFFFFu) << 8u << QByteArray() << header << false << header;
    QTest::newRow("block size 2^31") << blockSize(0x80000000u) << 8u << QByteArray() << header << false << header;
    QTest::newRow("block size 2^31 - 1") << blockSize(0x7FFFFFFFu) << 1u << QByteArray() << header << false << header;
    QTest::newRow("block size 2^16: wider than two bytes") << blockSize(0x10000u) << 1u << QByteArray() << header << false << header;
    QTest::newRow("shorter than its header") << QByteArray(6, '\0') << 1u << QByteArray() << header << false << header;
    // With no memo file, the error is OpenError, and none is created.
    QTest::newRow("missing") << QByteArray() << 8u << QByteArray() << QDbfTable::OpenError << false << QDbfTable::OpenError;
}

void TestQDbfTable::memoCorruptFiles()
{
    QFETCH(QByteArray, memo);
    QFETCH(quint32, block);
    QFETCH(QByteArray, read);
    QFETCH(QDbfTable::TableError, readError);
    QFETCH(bool, writes);
    QFETCH(QDbfTable::TableError, writeError);

    const QString file = mixedTable(0);
    QFile::remove(path("T.FPT"));
    // Only the "missing" row writes no memo file.
    if (!memo.isEmpty() || QString::fromLatin1(QTest::currentDataTag()) != QLatin1String("missing"))
        QVERIFY(writeFile(path("T.FPT"), memo));
    QDbfTable table(file);
    QVERIFY(table.open(QDbfTable::ReadWrite));
    // Only header-refused rows whose file states a nonzero block size expect the warning naming
    // that size.
    if (readError == QDbfTable::HeaderError && memo.size() >= 8 && big32At(memo, 4) != 0)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("gives a block size of \\d+ bytes; its memos are not used"));
    QCOMPARE(table.readFptFileMemoData(block), read);
    QCOMPARE(table.memoError(), readError);
    // The text form holds the same bytes up to the first zero, so the 56-byte read still compares
    // as "hello".
    QCOMPARE(table.readFptFileMemoString(block), QString::fromLatin1(read.constData()));
    QCOMPARE(table.memoError(), readError);

    const QVariant written = table.writeFptFileMemoData("new");
    QCOMPARE(table.memoError(), writeError);
    QCOMPARE(!written.isNull(), writes);
    if (writes)
        QCOMPARE(table.readFptFileMemoData(written), QByteArray("new"));
    else
        QCOMPARE(readFile(path("T.FPT")), memo);
    // The memo file exists afterwards exactly when the row wrote one.
    QVERIFY(!QFile::exists(path("T.FPT")) == memo.isEmpty());
    // Memo calls keep to their own error code.
    QCOMPARE(table.error(), QDbfTable::NoError);
}

void TestQDbfTable::local8BitCodecSetting()
{
    // The program-wide 8-bit code page defaults to Windows-1251, and an unknown name is refused,
    // leaving it unchanged.
    QCOMPARE(QDbfTable::local8BitCodecName(), QByteArray("Windows-1251"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("unknown 8-bit code page"));
    QVERIFY(!QDbfTable::setLocal8BitCodecName("no-such-codec"));
    QCOMPARE(QDbfTable::local8BitCodecName(), QByteArray("Windows-1251"));

    // One setting for the whole program: the library's name for it and the system's agree.
    QVERIFY(SystemUtils::setFileCodecName(QStringLiteral("IBM 866")));
    QCOMPARE(QDbfTable::local8BitCodecName(), QByteArray("IBM 866"));
    const QString file = mixedTable(1);
    QByteArray bytes = readFile(file);
    // Mark 0 makes the table unmarked, so it follows the 8-bit setting, here IBM 866.
    bytes[29] = 0;
    writeFile(file, bytes);
    QDbfTable table(file);
    QVERIFY(table.open(QDbfTable::ReadWrite));
    const QVariant block = table.writeFptFileMemoString(QStringLiteral("Д"));
    QDbfRecord r = table.getEmptyRecord();
    r.setValue(0, QStringLiteral("Д"));
    QVERIFY(table.addRecord(r));
    table.close();
    QVERIFY(QDbfTable::setLocal8BitCodecName("Windows-1251"));
    QCOMPARE(SystemUtils::getFileCodecName(), QStringLiteral("Windows-1251"));

    // Under code page 866, "Д" is 0x84. It appears at offset 520 in the memo, and at the new
    // record's NAME: the header, one record, then the flag byte.
    QCOMPARE(readFile(path("T.FPT")).at(520), char(0x84));
    const int at = int(header(0xF5, mixedFields(), 0).size()) + recordLength(mixedFields()) + 1;
    QCOMPARE(readFile(file).at(at), char(0x84));
    // The memo is read under Windows-1251 again, where 0x84 is U+201E. An unmarked table is
    // decoded by the setting in force at read time.
    QCOMPARE(table.readFptFileMemoString(block), QStringLiteral("\u201E"));
}

void TestQDbfTable::memoTextsTakeTheTablesCodePage_data()
{
    QTest::addColumn<int>("mark");          // the code-page byte of the table's header
    QTest::addColumn<QString>("setting");   // the program's code page of files
    QTest::addColumn<int>("letter");        // the byte "Д" must be stored as
    // A marked table overrides the setting: Windows-1251 stores "Д" as 0xC4, and code page 866 as
    // 0x84.
    QTest::newRow("Windows-1251 table, IBM 866 setting") << 0xC9 << "IBM 866" << 0xC4;
    QTest::newRow("IBM 866 table, Windows-1251 setting") << 0x65 << "Windows-1251" << 0x84;
    // An unmarked table follows the setting.
    QTest::newRow("unmarked table") << 0x00 << "IBM 866" << 0x84;
}

void TestQDbfTable::memoTextsTakeTheTablesCodePage()
{
    // An outside reader decodes fields and memos alike by the table's mark: a memo in another
    // code page than its table would read as the wrong letters.
    QFETCH(int, mark);
    QFETCH(QString, setting);
    QFETCH(int, letter);
    const QString file = mixedTable(0);
    QByteArray bytes = readFile(file);
    // Byte 29 holds the code-page mark.
    bytes[29] = char(mark);
    QVERIFY(writeFile(file, bytes));
    QVERIFY(SystemUtils::setFileCodecName(setting));
    QDbfTable table(file);
    const bool opened = table.open(QDbfTable::ReadWrite);
    const QVariant block = table.writeFptFileMemoString(QStringLiteral("Д"));
    const QString back = table.readFptFileMemoString(block);
    table.close();
    // The setting is restored before any check, because a failing QVERIFY returns at once and
    // would leave IBM 866 for later tests.
    QVERIFY(SystemUtils::setFileCodecName(QStringLiteral("Windows-1251")));
    QVERIFY(opened);
    // The memo's first data byte is at 520.
    QCOMPARE(readFile(path("T.FPT")).at(520), char(letter));
    QCOMPARE(back, QStringLiteral("Д"));
}

void TestQDbfTable::multiByteCodePageCutsWholeCharacters()
{
    // A table without a code page, and an 8-bit setting that is not 8-bit after all.
    const QVector<FieldDef> fields = {{"C", 'C', 5, 0}, {"TAIL", 'C', 1, 0}};
    QVERIFY(writeTable(path("U.DBF"), 0x03, fields, {}, 0x00));
    // UTF-8 is accepted as the 8-bit setting. Each Cyrillic letter then takes two bytes.
    QVERIFY(QDbfTable::setLocal8BitCodecName("UTF-8"));
    QDbfTable table(path("U.DBF"));
    const bool opened = table.open(QDbfTable::ReadWrite);
    QDbfRecord r = table.getEmptyRecord();
    r.setValue(0, QStringLiteral("Дом"));
    r.setValue(1, QStringLiteral("z"));
    const bool added = table.addRecord(r);
    table.first();
    const QString back = table.value(0).toString();
    table.close();
    // The setting is restored before the checks, so a failure does not carry UTF-8 into later
    // tests.
    QVERIFY(QDbfTable::setLocal8BitCodecName("Windows-1251"));
    QVERIFY(opened);
    QVERIFY(added);
    const QByteArray file = readFile(path("U.DBF"));
    const int start = int(header(0x03, fields, 0).size());
    // "Дом" is 6 bytes, and a 5-byte cut would split "м". Only "До" (4 bytes) is stored, then one
    // padding space, with TAIL untouched.
    QCOMPARE(file.mid(start + 1, 6), QByteArray("До") + " z");
    // Reading back gives the two letters and the padding space.
    QCOMPARE(back, QStringLiteral("До "));
}

// --- Damaged files -----------------------------------------------------------------------

void TestQDbfTable::fuzzedFilesNeverCrash()
{
    // Thousands of damaged headers, records and memo files: every call must return, whatever
    // it returns. The seed is fixed so a failure can be repeated.
    QVector<QByteArray> rows;
    for (int i = 0; i < 6; ++i)
        rows << mixedRecord(i, i == 3);
    QVERIFY(writeTable(path("GOOD.DBF"), 0xF5, mixedFields(), rows));
    QByteArray table = readFile(path("GOOD.DBF"));
    const int headerLength = int(header(0xF5, mixedFields(), 0).size());
    const int length = recordLength(mixedFields());
    for (int i = 0; i < 6; ++i)
        table.replace(headerLength + i * length + 1 + 10 + 8 + 8 + 1, 10, QByteArray::number(8 + i).rightJustified(10));
    QByteArray memo = memoHeader(64);
    for (int i = 0; i < 6; ++i)
        memo += memoBlock(64, "memo " + QByteArray::number(i));

    QRandomGenerator random(20261214);
    // Whole numbers for the header fields: the extremes, and anything at all.
    const auto wild32 = [&random]() -> quint32 {
        // Seven boundary values around the signed and 16-bit limits.
        static const quint32 extremes[] = {0u, 1u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 0x10000u, 0xFFFFu};
        // Picks 0 to 6 return a boundary value (70 %), pick 7 a value below 65536, and picks 8 and
        // 9 any 32-bit value.
        const int pick = random.bounded(10);
        if (pick < 7)
            return extremes[pick];
        return pick < 8 ? random.bounded(0x10000u) : random.generate();
    };
    const QtMessageHandler previous = qInstallMessageHandler(quietHandler);
    int opened = 0;
    for (int round = 0; round < 3000; ++round) {
        QByteArray t = table;
        QByteArray m = memo;
        // Each round applies one to four mutations to fresh copies of the good table and memo.
        const int mutations = 1 + random.bounded(4);
        for (int k = 0; k < mutations; ++k) {
            // Out of 14 outcomes: 5 change a header byte, 3 change any table byte, 1 truncates the
            // table, 1 damages or truncates the memo, 1 sets the record count, 1 sets a length,
            // and 2 set a memo header word.
            const int what = random.bounded(14);
            if (what < 5) {
                t[random.bounded(headerLength)] = char(random.bounded(256));
            } else if (what < 8) {
                t[random.bounded(t.size())] = char(random.bounded(256));
            } else if (what < 9) {
                t.truncate(random.bounded(t.size()));
            } else if (what < 10) {
                const int at = random.bounded(m.size());
                if (random.bounded(2))
                    m[at] = char(random.bounded(256));
                else
                    m.truncate(at);
            } else if (what < 11) {
                putLittle(t, 4, wild32(), 4);              // record count
            } else if (what < 12) {
                // Offset 8 is the header length and offset 10 the record length, two bytes each.
                putLittle(t, 8 + 2 * random.bounded(2), wild32(), 2);  // header or record length
            } else {
                // Offset 0 is the next free block and offset 4 the block size, each big-endian.
                putBig(m, 4 * random.bounded(2), wild32());  // next free block or block size
            }
        }
        // Fresh files each round: rewriting a truncated file makes ext4 wait for the disk.
        QFile::remove(path("F.DBF"));
        QFile::remove(path("F.FPT"));
        QVERIFY(writeFile(path("F.DBF"), t));
        QVERIFY(writeFile(path("F.FPT"), m));

        // Writing is tried on every tenth file only: it is the reading that meets the damage.
        const bool write = round % 10 == 0;
        QDbfTable fuzzed(path("F.DBF"));
        // A failed open is not an error here. Every later call must still return.
        if (fuzzed.open(write ? QDbfTable::ReadWrite : QDbfTable::ReadOnly))
            ++opened;
        // A whole scan, which must end with the file whatever the header counts: a record
        // needs at least two bytes of it.
        int steps = 0;
        while (fuzzed.next()) {
            // Each record needs at least two bytes of the file, so more steps than the file has
            // bytes means the scan ignores the file's end.
            if (++steps > t.size()) {
                // The handler is restored before QFAIL, which returns from the test at once.
                qInstallMessageHandler(previous);
                QFAIL(qPrintable(QStringLiteral("round %1: the scan runs past the end of the file").arg(round)));
            }
            const int i = steps - 1;
            const QDbfRecord r = fuzzed.record();
            for (int f = 0; f < r.count(); ++f) {
                // Each memo field's block number goes to the memo reader, so damaged numbers and
                // damaged memo files meet.
                if (r.field(f).dbfType() == QDbfField::Memo)
                    fuzzed.readFptFileMemoString(r.value(f));
            }
            // On write rounds the second record read is rewritten, while the scan is still
            // running.
            if (write && i == 1)
                fuzzed.updateRecordInTable(r);
        }
        if (write) {
            fuzzed.addRecord();
            fuzzed.writeFptFileMemoString(QStringLiteral("запись"));
            // The index ranges from 0 to 7, so it can also fall beyond the six records or beyond a
            // damaged count.
            fuzzed.removeRecord(random.bounded(8));
        }
        fuzzed.close();
    }
    qInstallMessageHandler(previous);
    // Most mutations leave a table that still opens; the rest must fail cleanly.
    QVERIFY2(opened > 1000, qPrintable(QString::number(opened)));
}

QTEST_APPLESS_MAIN(TestQDbfTable)
#include "tst_qdbftable.moc"
