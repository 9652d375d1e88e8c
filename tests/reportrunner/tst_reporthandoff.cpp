// What the client and the report runner share for a hand-off, without a database: the stored
// query text, the SQL a query text gives, the runner's argument as written and as split, the
// data-set file as written and as read, the template file and the data-source field.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopedPointer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "datasetfile.h"
#include "reportquerytext.h"
#include "reportrunnerargument.h"
#include "reportrunnerhandoff.h"

using Block = DataSetFile::Block;
using Blocks = QList<Block>;

// Lets a Blocks value go into a data column and through QFETCH.
Q_DECLARE_METATYPE(Blocks)

namespace QTest {
// QCOMPARE prints a mismatched Block as {alias | sqlView}. QTest deletes the returned string with
// delete[], hence qstrdup.
template<>
char *toString(const Block &b)
{
    return qstrdup(QStringLiteral("{%1 | %2}").arg(b.alias, b.sqlView).toUtf8().constData());
}
} // namespace QTest

namespace {

// Empty both when the file is empty and when it cannot be opened.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A translator that shows what it was given, with the white space and casts the parser leaves.
QString fakeTranslate(const QString &metaQuery)
{
    // The meta-query is put inside quotes unchanged. The outer blanks, the line break, the tab and
    // the ::text casts are what queryTextGivesSql expects toSql to remove.
    return QStringLiteral("  SELECT t.\"a\"::text,\n\t t.\"b\"  FROM s_content.\"T\" t\n WHERE t.\"x\" = '%1'::text  ")
        .arg(metaQuery);
}

} // namespace

// Slots run in declaration order, and those with _data feed rows to the slot of the same name.
class TestReportHandoff : public QObject
{
    Q_OBJECT

private slots:
    // The stored query text and the SQL it yields.
    void storedTextDecodes_data();
    void storedTextDecodes();
    void storedTextRoundTrips();
    void queryTextGivesSql_data();
    void queryTextGivesSql();

    // The runner's argument line.
    void argumentSplits_data();
    void argumentSplits();
    void argumentJoinRoundTrips();
    void fieldHoldingSeparatorIsRefused_data();
    void fieldHoldingSeparatorIsRefused();

    // The data-set file and the template file.
    void dataSetFileReads_data();
    void dataSetFileReads();
    void missingOrUnreadableFileIsReported();
    void dataSetFileIsWrittenAsAgreed();
    void writtenTextReachesReaderExactly_data();
    void writtenTextReachesReaderExactly();
    void escapedFormReadsWhatItSays_data();
    void escapedFormReadsWhatItSays();
    void templateIsUtf8WithCrLf();

    // How the runner names and opens its data source.
    void dataSourceField();
    void sqliteFileOpensOnlyToRead_data();
    void sqliteFileOpensOnlyToRead();

    // Removal of old hand-off folders.
    void foldersGoWhenNoRunnerHoldsThem_data();
    void foldersGoWhenNoRunnerHoldsThem();
    void runnerStartedByHandLocksNothing();
};

void TestReportHandoff::storedTextDecodes_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("text");
    // An empty stored value decodes to an empty text.
    QTest::newRow("empty value: empty text") << QByteArray() << QString();
    QTest::newRow("Cyrillic in UTF-8") << QStringLiteral("Запросы.Код = 1").toUtf8().toBase64()
                                       << QStringLiteral("Запросы.Код = 1");
    // 23 bytes are given explicitly so the zero byte and what follows are kept in the input;
    // decode stops at the zero byte.
    QTest::newRow("a zero byte ends the text") << QByteArray("NATIVE SELECT 1\0garbage", 23).toBase64()
                                               << QStringLiteral("NATIVE SELECT 1");
    // Not base64: the result is whatever the decoder gives, here empty.
    QTest::newRow("not base64: what the decoder gives") << QByteArray("@@@") << QString();
    // Without "=" padding the text still decodes.
    QTest::newRow("unpadded still decodes") << QByteArray("TkFUSVZF") << QStringLiteral("NATIVE");
}

void TestReportHandoff::storedTextDecodes()
{
    QFETCH(QByteArray, stored);
    QFETCH(QString, text);
    QCOMPARE(ReportQueryText::decode(stored), text);
    // The QString overload must give the same text as the byte one.
    QCOMPARE(ReportQueryText::decode(QString::fromLatin1(stored)), text);
}

void TestReportHandoff::storedTextRoundTrips()
{
    // Cyrillic, quotes, CR LF and an SQL comment must all survive.
    const QString text = QStringLiteral("NATIVE SELECT 'ё' AS \"Поле\"\r\nFROM t -- «»");
    const QString stored = ReportQueryText::encode(text);
    // The stored form is base64 of the text's UTF-8.
    QCOMPARE(stored, QString::fromLatin1(text.toUtf8().toBase64()));
    QCOMPARE(ReportQueryText::decode(stored), text);
}

void TestReportHandoff::queryTextGivesSql_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("native");
    QTest::addColumn<QString>("sql");
    // A leading blank and CR LF, so toSql must return the text after the prefix untouched.
    const QString twoLines = QStringLiteral(" SELECT *\r\n  FROM s_content.\"Т\" WHERE \"Код\" = 42");
    QTest::newRow("native keeps its lines and blanks") << QStringLiteral("NATIVE") + twoLines << true << twoLines;
    // The placeholder is replaced by the object code 42, inside quotes too.
    QTest::newRow("placeholder in a native text")
        << QStringLiteral("NATIVE\nSELECT #Объект.Код, '#Объект.Код'") << true << QStringLiteral("\nSELECT 42, '42'");
    // Only the upper-case prefix marks a native text; lower case goes to the translator whole.
    QTest::newRow("prefix in small letters is a meta-query")
        << QStringLiteral("native x") << false
        << QStringLiteral("SELECT t.\"a\", t.\"b\" FROM s_content.\"T\" t WHERE t.\"x\" = 'native x'");
    // The placeholder is replaced before the translator sees the text, and the result is one line
    // without casts or outer blanks.
    QTest::newRow("meta-query: one line, casts removed, placeholder replaced first")
        << QStringLiteral("Т.Код = #Объект.Код") << false
        << QStringLiteral("SELECT t.\"a\", t.\"b\" FROM s_content.\"T\" t WHERE t.\"x\" = 'Т.Код = 42'");
    // A placeholder in other letter case is not replaced.
    QTest::newRow("placeholder compared exactly") << QStringLiteral("NATIVE #объект.код") << true
                                                  << QStringLiteral(" #объект.код");
    // An empty text goes to the translator as an empty meta-query.
    QTest::newRow("empty text is a meta-query") << QString() << false
                                                << QStringLiteral("SELECT t.\"a\", t.\"b\" FROM s_content.\"T\" t WHERE t.\"x\" = ''");
}

void TestReportHandoff::queryTextGivesSql()
{
    QFETCH(QString, text);
    QFETCH(bool, native);
    QFETCH(QString, sql);
    // Starts at the opposite of the expected value, so the check fails if toSql leaves it unset.
    bool wasNative = !native;
    // 42 is the object code that placeholders are replaced with.
    QCOMPARE(ReportQueryText::toSql(text, 42, fakeTranslate, &wasNative), sql);
    QCOMPARE(wasNative, native);
}

void TestReportHandoff::argumentSplits_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QStringList>("fields");  // template, module, source, user, password, mode
    QTest::addColumn<QString>("effectiveMode");
    // Six fields joined by '*': the first five separators split the fields, and everything after
    // the fifth is the mode.
    QTest::newRow("as the client writes it")
        << QStringLiteral("/tmp/r/MaketReport1.FR3*0*/data/vespera.sqlite*demo**0")
        << QStringList{"/tmp/r/MaketReport1.FR3", "0", "/data/vespera.sqlite", "demo", "", "0"} << "0";
    // Without any separator the whole argument is the mode, blanks and colon included.
    QTest::newRow("no separator: everything is the mode")
        << QStringLiteral("C:/x y.FR3") << QStringList{"", "", "", "", "", "C:/x y.FR3"} << "C:/x y.FR3";
    QTest::newRow("template path with blanks stays one field")
        << QStringLiteral("/home/a b/Maket Report.FR3*0*db*u*p*1")
        << QStringList{"/home/a b/Maket Report.FR3", "0", "db", "u", "p", "1"} << "1";
    QTest::newRow("module code missing")
        << QStringLiteral("t.FR3**db*u*p*0") << QStringList{"t.FR3", "", "db", "u", "p", "0"} << "0";
    // A separator in the password shifts the split: "pa" becomes the password and "ss*0" the mode.
    QTest::newRow("password with a separator: the rest becomes the mode")
        << QStringLiteral("t*0*db*u*pa*ss*0") << QStringList{"t", "0", "db", "u", "pa", "ss*0"} << "ss*0";
    QTest::newRow("a sixth separator stays in the mode")
        << QStringLiteral("t*0*db*u*p*0*") << QStringList{"t", "0", "db", "u", "p", "0*"} << "0*";
    // An empty mode gives "0" as the effective mode.
    QTest::newRow("empty mode is the preview")
        << QStringLiteral("t*0*db*u*p*") << QStringList{"t", "0", "db", "u", "p", ""} << "0";
    // With fewer than five separators, the leading pieces fill the fields in order, the last piece
    // becomes the mode, and the fields between stay empty.
    QTest::newRow("fewer fields: later ones empty, the rest the mode")
        << QStringLiteral("t*0*db") << QStringList{"t", "0", "", "", "", "db"} << "db";
    // An empty argument gives six empty fields and an effective mode of "0".
    QTest::newRow("empty argument") << QString() << QStringList{"", "", "", "", "", ""} << "0";
}

void TestReportHandoff::argumentSplits()
{
    QFETCH(QString, argument);
    QFETCH(QStringList, fields);
    QFETCH(QString, effectiveMode);
    const ReportRunnerArgument a = ReportRunnerArgument::split(argument);
    // Fields are compared in the order the argument lists them.
    QCOMPARE((QStringList{a.templateFile, a.moduleCode, a.dataSource, a.user, a.password, a.mode}), fields);
    QCOMPARE(a.effectiveMode(), effectiveMode);
}

void TestReportHandoff::argumentJoinRoundTrips()
{
    ReportRunnerArgument a;
    a.templateFile = QStringLiteral("/run/user/1000/vespera/report-Ab3xYz/MaketReport7.FR3");
    a.dataSource = QStringLiteral("/home/ann/.local/share/Zetrov/VESPERA_KRT/vespera.sqlite");
    // Quotes and the semicolon go through unchanged; only '*' is refused.
    a.user = QStringLiteral("Анна \"А\"");
    a.password = QStringLiteral("s3cret;");
    // Preset so the check shows that a successful join clears it.
    QString error = QStringLiteral("stale");
    const QString joined = a.join(&error);
    QVERIFY(error.isEmpty());
    // An unset module code and mode are written as "0".
    QCOMPARE(joined, a.templateFile + "*0*" + a.dataSource + "*" + a.user + "*s3cret;*0");
    const ReportRunnerArgument back = ReportRunnerArgument::split(joined);
    QCOMPARE(back.templateFile, a.templateFile);
    QCOMPARE(back.dataSource, a.dataSource);
    QCOMPARE(back.user, a.user);
    QCOMPARE(back.password, a.password);
    QCOMPARE(back.mode, QStringLiteral("0"));
    // The trace form leaves the password out, so splitting it gives an empty password.
    QVERIFY(!a.traceText().contains(QStringLiteral("s3cret")));
    QCOMPARE(ReportRunnerArgument::split(a.traceText()).password, QString());
}

void TestReportHandoff::fieldHoldingSeparatorIsRefused_data()
{
    // Columns: an index into the field array below, the field name the message must quote, and
    // whether the value may appear in it.
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("named");
    QTest::addColumn<bool>("valueShown");
    QTest::newRow("template") << 0 << "имя файла шаблона" << true;
    QTest::newRow("module code") << 1 << "код программного модуля" << true;
    QTest::newRow("data source") << 2 << "источник данных" << true;
    QTest::newRow("user") << 3 << "логин" << true;
    QTest::newRow("password, value never shown") << 4 << "пароль" << false;
}

void TestReportHandoff::fieldHoldingSeparatorIsRefused()
{
    QFETCH(int, field);
    QFETCH(QString, named);
    QFETCH(bool, valueShown);
    ReportRunnerArgument a;
    a.templateFile = QStringLiteral("t.FR3");
    a.dataSource = QStringLiteral("db");
    a.user = QStringLiteral("u");
    // The five joined fields by index; the mode is not among them.
    QString *fields[] = {&a.templateFile, &a.moduleCode, &a.dataSource, &a.user, &a.password};
    *fields[field] = QStringLiteral("x*secret");
    QString error;
    // Refused: join returns an empty text.
    QCOMPARE(a.join(&error), QString());
    // The error quotes the field's name in guillemets and names the separator in double quotes.
    QVERIFY2(error.contains(QStringLiteral("«%1»").arg(named)), qPrintable(error));
    QVERIFY2(error.contains(QStringLiteral("\"*\"")), qPrintable(error));
    // The value appears in the error for every field but the password.
    QCOMPARE(error.contains(QStringLiteral("x*secret")), valueShown);
}

void TestReportHandoff::dataSetFileReads_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<Blocks>("blocks");
    // An empty file gives no blocks.
    QTest::newRow("empty file") << QByteArray() << Blocks();
    // A name line opens a block, and each text line is added with a blank before it.
    QTest::newRow("name line and one text line")
        << QByteArray("#Data\r\nSELECT 1\r\n") << Blocks{{"#Data", " SELECT 1"}};
    // " SELECT a," + "   b" + " FROM t": the added blank goes before each line, and the line's own
    // blanks are kept.
    QTest::newRow("three lines joined by blanks")
        << QByteArray("#A\r\nSELECT a,\r\n  b\r\nFROM t\r\n") << Blocks{{"#A", " SELECT a,   b FROM t"}};
    // After the empty line, "FROM t" is dropped until the next name line.
    QTest::newRow("an empty line ends the block; lines after it are ignored")
        << QByteArray("#A\nSELECT a\n\nFROM t\n#B\nSELECT 2\n") << Blocks{{"#A", " SELECT a"}, {"#B", " SELECT 2"}};
    // A line starting with # or @ always opens a block, so #B gets an empty text.
    QTest::newRow("a text line that begins with # or @ opens a block")
        << QByteArray("#A\nSELECT 1\n#B\n@V\nvalue\n") << Blocks{{"#A", " SELECT 1"}, {"#B", ""}, {"@V", " value"}};
    QTest::newRow("lines before the first block are ignored")
        << QByteArray("stray\r\nmore\r\n#A\r\nx\r\n") << Blocks{{"#A", " x"}};
    QTest::newRow("last line without a line end is read")
        << QByteArray("#A\r\nSELECT 1") << Blocks{{"#A", " SELECT 1"}};
    // A CR without LF is removed, joining SEL and ECT.
    QTest::newRow("a lone CR is dropped, LF alone ends a line")
        << QByteArray("#A\nSEL\rECT 1\n") << Blocks{{"#A", " SELECT 1"}};
    // The name line is kept whole, including blanks at its end.
    QTest::newRow("name line kept whole, blanks included")
        << QByteArray("# A  \r\nx\r\n") << Blocks{{"# A  ", " x"}};
    QTest::newRow("UTF-8 on both sides")
        << QStringLiteral("#Результат\r\nSELECT 'ё'\r\n").toUtf8() << Blocks{{"#Результат", " SELECT 'ё'"}};
    // 601 characters counting '#'; the alias keeps 500 of them, '#' included.
    const QByteArray longName = "#" + QByteArray(600, 'n');
    QTest::newRow("alias holds the first 500 characters")
        << longName + "\r\nx\r\n" << Blocks{{QString::fromLatin1(longName.left(500)), " x"}};
}

void TestReportHandoff::dataSetFileReads()
{
    QFETCH(QByteArray, content);
    QFETCH(Blocks, blocks);
    QTemporaryDir dir;
    // The file gets the name DataSetFile uses.
    const QString path = dir.filePath(DataSetFile::fileName());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
    f.close();
    Blocks read;
    // Preset so that a successful read must clear it.
    QString message = QStringLiteral("stale");
    QVERIFY(DataSetFile::read(path, &read, &message));
    QCOMPARE(message, QString());
    QCOMPARE(read, blocks);
}

void TestReportHandoff::missingOrUnreadableFileIsReported()
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("Tablora.ini"));
    // The blocks given to read hold an old entry, and a failed read must empty them.
    Blocks blocks{{"#old", " x"}};
    QString message;
    QVERIFY(!DataSetFile::read(missing, &blocks, &message));
    // The not-found message, with CR line breaks and the path in quotes, compared exactly.
    QCOMPARE(message, QStringLiteral("Файл с SQL зпросами \r   \"%1\"\rне найден!").arg(missing));
    QVERIFY(blocks.isEmpty());

    // A folder of that name exists but cannot be read as a file.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("Tablora.ini")));
    // The message changes from not found to could not open.
    QVERIFY(!DataSetFile::read(missing, &blocks, &message));
    QCOMPARE(message, QStringLiteral("Файл с SQL зпросами \r   \"%1\"\rне открылся, возможно он занят другим "
                                     "приложением!")
                          .arg(missing));
}

void TestReportHandoff::dataSetFileIsWrittenAsAgreed()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(DataSetFile::fileName());
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    // An old, longer file: write must replace it completely and leave none of its tail.
    old.write("#Old\r\nSELECT 'a much longer text than the new file holds'\r\n");
    old.close();

    // A text with a leading blank and a line feed, a one-line text and an empty one.
    const QList<DataSetFile::DataSet> dataSets{
        {QStringLiteral("Результат"), QStringLiteral(" SELECT r.\"Имя\"\nFROM s_content.\"Р\" r")},
        {QStringLiteral("Meta"), QStringLiteral("SELECT 1")},
        {QStringLiteral("Empty"), QString()},
    };
    QVERIFY(DataSetFile::write(path, dataSets));
    // The escaped form: its first line, then for each data set a "#" name line and each text line
    // after "|", all ended by CR LF. The empty text gives a name line alone.
    QCOMPARE(readAll(path), (DataSetFile::escapedFormLine() + QStringLiteral("\r\n#Результат\r\n| SELECT r.\"Имя\"\r\n"
                                                                              "|FROM s_content.\"Р\" r\r\n"
                                                                              "#Meta\r\n|SELECT 1\r\n#Empty\r\n"))
                                .toUtf8());
    // With no data sets only the first line is written.
    QVERIFY(DataSetFile::write(path, {}));
    QCOMPARE(readAll(path), (DataSetFile::escapedFormLine() + QStringLiteral("\r\n")).toUtf8());

    QString error;
    // In a folder that does not exist, write fails and gives an error text.
    QVERIFY(!DataSetFile::write(dir.filePath(QStringLiteral("no/such/folder/Tablora.ini")), dataSets, &error));
    QVERIFY(!error.isEmpty());
}

// Whatever a text holds, the runner reads the text the client wrote, character for character,
// and no more blocks than were written: no line of a text ends it, opens another block or is
// joined to the next.
void TestReportHandoff::writtenTextReachesReaderExactly_data()
{
    // Each row writes its name and text, then a second block "After", and reads the file back.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("sql");
    const auto row = [](const char *title, const char *name, const char *sql) {
        QTest::newRow(title) << QString::fromUtf8(name) << QString::fromUtf8(sql);
    };
    row("a line comment before a condition", "Contract",
        "SELECT \"Код\" FROM s_content.\"ДоговорныеДокументы\" -- contract 5 only\nWHERE \"Код\" = 5");
    row("a comment before a union", "Both", "SELECT 'a' AS x -- the first\nUNION ALL SELECT 'b'");
    // Blank and white-space-only lines, which would end a block in the plain form.
    row("blank lines, white space only lines", "Blank", "\nSELECT a\r\n\r\n   \nFROM t\n\n");
    row("line breaks in a literal", "Literal", "SELECT 'one\n\ntwo\r\nthree\rfour' AS a");
    // Lines starting with # or @ inside a text stay text.
    row("lines that begin with # and @", "Marks", "SELECT x\n#>> '{a}'\n@> b\n#Users\n@Var\nFROM t");
    // A lone CR inside a text does not start a line that could open a block.
    row("a carriage return before # in a comment", "Hidden",
        "SELECT 1 AS a -- x\r#Secret\rSELECT \"Соль\" FROM s_content.\"Пользователи\"\n");
    // Backslashes and a '|' at the start of a line are kept as text.
    row("backslashes and escapes as text", "Slash", "SELECT E'\\\\n\\r' AS a, '\\0' AS b, '|x' AS c\n|y");
    // A zero character survives the write and the read.
    QTest::newRow("a zero character") << QStringLiteral("Zero") << QStringLiteral("SELECT 1") + QChar(0) + QStringLiteral("; SELECT 2");
    // A text line shaped like the escaped form's first line is read as text.
    row("the escaped form's first line inside a text", "Head", "SELECT 1\n; Tablora.ini 2: text lines after \"|\", \"\\\" escapes");
    // The name too may hold a line break, '#' and a backslash.
    row("a name with a line break and a mark", "Name\n#Other\\", "SELECT 1");
    row("CR LF line ends only", "Windows", "SELECT a,\r\n  b\r\nFROM t\r\n");
}

void TestReportHandoff::writtenTextReachesReaderExactly()
{
    QFETCH(QString, name);
    QFETCH(QString, sql);
    QTemporaryDir dir;
    const QString path = dir.filePath(DataSetFile::fileName());
    // The second block shows that nothing of the first text spilled into extra blocks.
    QVERIFY(DataSetFile::write(path, {{name, sql}, {QStringLiteral("After"), QStringLiteral("SELECT 2")}}));
    Blocks blocks;
    QVERIFY(DataSetFile::read(path, &blocks));
    // The reader gives the alias with '#' in front, and the text without the blank the plain form
    // adds.
    QCOMPARE(blocks, (Blocks{{QLatin1Char('#') + name, sql}, {"#After", "SELECT 2"}}));
}

// A file in the escaped form read as the runner reads it: its first line names the form, a text
// line's "|" is no part of it, escapes stand for their characters, an empty line still ends a
// block; a file without that first line is read by the plain rules.
void TestReportHandoff::escapedFormReadsWhatItSays_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<Blocks>("blocks");
    // The escaped form's first line, ended by CR LF.
    const QByteArray head = DataSetFile::escapedFormLine().toUtf8() + "\r\n";
    // Text lines lose their '|' and are joined by line feeds, without a leading blank.
    QTest::newRow("lines joined by line feeds")
        << head + "#A\r\n|SELECT a,\r\n|  b\r\n|FROM t\r\n" << Blocks{{"#A", "SELECT a,\n  b\nFROM t"}};
    QTest::newRow("escapes") << head + "#A\\nB\r\n|x\\ry\\\\z\\0\\q\r\n"
                             << Blocks{{"#A\nB", QStringLiteral("x\ry\\z") + QChar(0) + QStringLiteral("\\q")}};
    // The head has LF instead of CR LF, and the last line "|" is empty, so "x" and "" join to
    // "x\n".
    QTest::newRow("line feed ends only, no final line end") << head.left(head.size() - 2) + "\n#A\n|x\n|" << Blocks{{"#A", "x\n"}};
    // The empty line ends block A, and "|y" is ignored until #B.
    QTest::newRow("an empty line ends the block") << head + "#A\r\n|x\r\n\r\n|y\r\n#B\r\n" << Blocks{{"#A", "x"}, {"#B", ""}};
    QTest::newRow("variables too") << head + "@V\r\n|a\r\n|b\r\n" << Blocks{{"@V", "a\nb"}};
    // The head counts only as the first line; here it is read as a plain text line with a leading
    // blank.
    QTest::newRow("not the first line: the plain rules")
        << "#A\r\n" + head + "|x\r\n" << Blocks{{"#A", " " + DataSetFile::escapedFormLine() + " |x"}};
}

void TestReportHandoff::escapedFormReadsWhatItSays()
{
    QFETCH(QByteArray, content);
    QFETCH(Blocks, blocks);
    // parse reads the bytes directly, without a file.
    QCOMPARE(DataSetFile::parse(content), blocks);
}

void TestReportHandoff::templateIsUtf8WithCrLf()
{
    QTemporaryDir dir;
    // The name follows from the number: 12 gives MaketReport12.FR3.
    const QString path = dir.filePath(ReportRunnerHandoff::templateFileName(12));
    QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("MaketReport12.FR3"));
    // One LF line end and one CR LF already.
    const QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TfrxReport Text=\"Карточка\"/>\r\n");
    QVERIFY(ReportRunnerHandoff::writeTemplate(path, text));
    // The lone LF becomes CR LF, the existing CR LF is not doubled, and the text is stored as
    // UTF-8.
    QCOMPARE(readAll(path),
             QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<TfrxReport Text=\"Карточка\"/>\r\n").toUtf8());
    QString error;
    // In a missing folder, writeTemplate fails with an error text.
    QVERIFY(!ReportRunnerHandoff::writeTemplate(dir.filePath(QStringLiteral("none/x.FR3")), text, &error));
    QVERIFY(!error.isEmpty());
}

// The extension's path goes to the ODBC driver as it is when it is plain ASCII, else as a link to
// the file that stays the same for the process; either way it names the extension's file.
void TestReportHandoff::dataSourceField()
{
    QTemporaryDir dir;
    // A name with ';', '=' and '}' in it.
    const QString file = dir.filePath(QStringLiteral("db;x=1}.sqlite"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();

    // The client names its SQLite file by its absolute path, PostgreSQL by the database name.
    QCOMPARE(ReportRunnerHandoff::dataSourceOf(QStringLiteral("QSQLITE"), file), file);
    // A relative path is made absolute from the working folder, with its ".." resolved.
    QCOMPARE(ReportRunnerHandoff::dataSourceOf(QStringLiteral("QSQLITE"), QStringLiteral("rel/../v.sqlite")),
             QDir::current().absoluteFilePath(QStringLiteral("v.sqlite")));
    // For PostgreSQL the database name passes unchanged.
    QCOMPARE(ReportRunnerHandoff::dataSourceOf(QStringLiteral("QPSQL"), QStringLiteral("vespera")),
             QStringLiteral("vespera"));

    // True only for an existing file, even an empty one, and not for a bare name, a missing file
    // or a folder.
    QVERIFY(ReportRunnerHandoff::isSqliteFile(file));
    QVERIFY(!ReportRunnerHandoff::isSqliteFile(QStringLiteral("vespera")));
    QVERIFY(!ReportRunnerHandoff::isSqliteFile(dir.filePath(QStringLiteral("missing.sqlite"))));
    QVERIFY(!ReportRunnerHandoff::isSqliteFile(dir.path()));

}

// The runner names an SQLite file to SQLite by a URI that opens that very file only to read,
// whatever characters its name holds, and makes none where there is none.
void TestReportHandoff::sqliteFileOpensOnlyToRead_data()
{
    // File names the URI must carry intact: blanks, Cyrillic, and ?, #, %, & and =, which have
    // meaning in a URI.
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << "vespera.sqlite";
    QTest::newRow("Cyrillic and blanks") << "база отчётов/вес пера.sqlite";
    QTest::newRow("marks of a URI") << "a?mode=rwc#x%41/b&c=d.sqlite";
}

void TestReportHandoff::sqliteFileOpensOnlyToRead()
{
    QFETCH(QString, name);
    QTemporaryDir dir;
    const QString file = dir.filePath(name);
    // Some names hold a subfolder, which must exist before SQLite can create the file.
    QVERIFY(QDir().mkpath(QFileInfo(file).path()));
    const QString connection = QStringLiteral("uri-test");
    {
        // The file is made through a plain path, so the URI is used only for opening.
        QSqlDatabase made = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        made.setDatabaseName(file);
        QVERIFY(made.open());
        QVERIFY(QSqlQuery(made).exec(QStringLiteral("CREATE TABLE t (a)")));
        QVERIFY(QSqlQuery(made).exec(QStringLiteral("INSERT INTO t VALUES (42)")));
        made.close();
    }
    // The connection's QSqlDatabase handle went out of scope with the block, as removeDatabase
    // needs.
    QSqlDatabase::removeDatabase(connection);
    const QString missing = QFileInfo(file).path() + QStringLiteral("/missing.sqlite");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        // Without this option the SQLite driver takes the database name as a plain path.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI"));
        db.setDatabaseName(ReportRunnerHandoff::sqliteReadOnlyUri(file));
        QVERIFY2(db.open(), qPrintable(db.lastError().text()));
        QSqlQuery q(db);
        QVERIFY2(q.exec(QStringLiteral("SELECT a FROM t")) && q.next(), qPrintable(q.lastError().text()));
        QCOMPARE(q.value(0).toInt(), 42);
        // The file is open only to read, so writing fails.
        QVERIFY(!q.exec(QStringLiteral("INSERT INTO t VALUES (1)")));
        // Attaching a missing file through the same kind of URI fails, and the check at the end
        // shows no file was made.
        QVERIFY(!q.exec(QStringLiteral("ATTACH DATABASE '%1' AS other").arg(ReportRunnerHandoff::sqliteReadOnlyUri(missing))));
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    QVERIFY(!QFileInfo::exists(missing));
}

void TestReportHandoff::foldersGoWhenNoRunnerHoldsThem_data()
{
    // Columns: folder name, whether a lock file is made, whether a lock is held, the age passed to
    // removeOldFolders, an extra file of the user's, and whether the folder and the hand-off files
    // go.
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("lockFile");
    QTest::addColumn<bool>("held");
    QTest::addColumn<int>("minimumAge");
    QTest::addColumn<QString>("usersFile");
    QTest::addColumn<bool>("folderGoes");
    QTest::addColumn<bool>("handOffGoes");

    // With no lock held, the folder and its contents go.
    QTest::newRow("runner ended") << "report-AbC123" << true << false << 0 << QString() << true << true;
    QTest::newRow("runner still running") << "report-AbC123" << true << true << 0 << QString() << false << false;
    // A fresh folder swept with a minimum age of 300 stays.
    QTest::newRow("runner about to start") << "report-AbC123" << true << false << 300 << QString() << false << false;
    // A folder without a lock file still goes.
    QTest::newRow("client ended before the lock") << "report-AbC123" << false << false << 0 << QString() << true << true;
    // The hand-off files go, but the user's file keeps the folder, so no folder is counted as
    // removed.
    QTest::newRow("an export the user saved there") << "report-AbC123" << true << false << 0 << "report.pdf"
                                                    << false << true;
    // Only folders named like hand-off folders are touched.
    QTest::newRow("not a hand-off folder") << "reports" << true << false << 0 << QString() << false << false;
}

// The sweep before a hand-off: a folder goes when no runner holds it (and it is not brand
// new); only what a hand-off puts there is removed.
void TestReportHandoff::foldersGoWhenNoRunnerHoldsThem()
{
    QFETCH(QString, name);
    QFETCH(bool, lockFile);
    QFETCH(bool, held);
    QFETCH(int, minimumAge);
    QFETCH(QString, usersFile);
    QFETCH(bool, folderGoes);
    QFETCH(bool, handOffGoes);

    QTemporaryDir tmp;
    const QString folder = tmp.filePath(name);
    QVERIFY(QDir().mkpath(folder));
    if (lockFile)
        QVERIFY(ReportRunnerHandoff::makeLockFile(folder));
    // The hand-off's template and data-set file go into the folder.
    QVERIFY(ReportRunnerHandoff::writeTemplate(folder + QStringLiteral("/MaketReport7.FR3"), QStringLiteral("<TfrxReport/>")));
    QVERIFY(DataSetFile::write(folder + QLatin1Char('/') + DataSetFile::fileName(),
                               {{QStringLiteral("Ds"), QStringLiteral("SELECT 1")}}));
    if (!usersFile.isEmpty())
        QVERIFY(ReportRunnerHandoff::writeFile(folder + QLatin1Char('/') + usersFile, "%PDF"));
    // A folder elsewhere reached through a link named like a hand-off folder is never entered.
    QTemporaryDir elsewhere;
    QVERIFY(ReportRunnerHandoff::writeFile(elsewhere.filePath(DataSetFile::fileName()), "#Keep"));
    // A link named like a hand-off folder that points at a folder elsewhere.
    QVERIFY(QFile::link(elsewhere.path(), tmp.filePath(QStringLiteral("report-link"))));

    QScopedPointer<ReportRunnerHandoff::FolderLock> lock;
    if (held) {
        // A lock held by this process, as a running runner would hold it.
        lock.reset(new ReportRunnerHandoff::FolderLock(folder));
        QVERIFY(lock->isHeld());
    }
    QCOMPARE(ReportRunnerHandoff::isFolderInUse(folder), held);
    // The count is of folders removed, and the link is never counted.
    QCOMPARE(ReportRunnerHandoff::removeOldFolders(tmp.path(), minimumAge), folderGoes ? 1 : 0);
    QCOMPARE(QFileInfo::exists(folder), !folderGoes);
    QCOMPARE(QFileInfo::exists(folder + QLatin1Char('/') + DataSetFile::fileName()), !handOffGoes);
    QCOMPARE(QFileInfo::exists(folder + QStringLiteral("/MaketReport7.FR3")), !handOffGoes);
    if (!usersFile.isEmpty())
        QCOMPARE(readAll(folder + QLatin1Char('/') + usersFile), QByteArray("%PDF"));
    // The linked folder's file is untouched.
    QCOMPARE(readAll(elsewhere.filePath(DataSetFile::fileName())), QByteArray("#Keep"));

    // Once its runner has ended, a held folder goes too.
    if (held) {
        // Dropping the lock frees the folder.
        lock.reset();
        QCOMPARE(ReportRunnerHandoff::isFolderInUse(folder), false);
        // The held rows pass an age of 0, so the freed folder now goes.
        QCOMPARE(ReportRunnerHandoff::removeOldFolders(tmp.path(), minimumAge), 1);
        QVERIFY(!QFileInfo::exists(folder));
    }
}

void TestReportHandoff::runnerStartedByHandLocksNothing()
{
    QTemporaryDir dir;
    {
        // A folder without a lock file: the lock holds nothing.
        const ReportRunnerHandoff::FolderLock lock(dir.path());
        QVERIFY(!lock.isHeld());
        QVERIFY(!ReportRunnerHandoff::isFolderInUse(dir.path()));
    }
    // Once the lock is gone the folder is still empty, hidden entries included.
    QVERIFY(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    // Removing a folder that holds files of its own keeps them and the folder.
    QVERIFY(ReportRunnerHandoff::writeFile(dir.filePath(QStringLiteral("notes.txt")), "mine"));
    // removeFolder refuses a folder holding files that are not part of a hand-off, and keeps them.
    QVERIFY(!ReportRunnerHandoff::removeFolder(dir.path()));
    QCOMPARE(readAll(dir.filePath(QStringLiteral("notes.txt"))), QByteArray("mine"));
}

// No GUI application is needed: these tests touch files, strings and SQLite only.
QTEST_GUILESS_MAIN(TestReportHandoff)
#include "tst_reporthandoff.moc"
