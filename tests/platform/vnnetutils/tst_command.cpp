// Commands and their arguments: order, repeated keys, the XML text and what it refuses. The
// text a command is written as reads back the same, whether this library or a general XML
// reader reads it, and what a general XML writer may write reads as XML says.
#include "command.h"
#include "netconstants.h"

#include <QRandomGenerator>
#include <QTest>

namespace {

// A general XML reader reads the text behind a declaration; this library's own form has none.
QByteArray withDeclaration(const QByteArray &xml)
{
    // The declaration names UTF-8, so only the bytes from ToXmlUtf8 belong behind it; the tests
    // expect the same Command from the text with the declaration as from the bare form.
    return QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") + xml;
}

// The text escaped as the attribute of a double-quoted XML value, written the plain way.
QString escapedPlainly(QString text)
{
    // The ampersand is replaced first: done after the others, it would also turn the ampersand of
    // each new reference, such as &lt;, into &amp;lt;.
    text.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    text.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    text.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    // The apostrophe is left as it is, because inside a double-quoted value it ends nothing.
    text.replace(QLatin1Char('"'), QLatin1String("&quot;"));
    // Tab, line feed and carriage return must be written as character references; the row where
    // line breaks become blanks shows what a reader does with them when they stand literally in a
    // value.
    text.replace(QLatin1Char('\t'), QLatin1String("&#9;"));
    text.replace(QLatin1Char('\n'), QLatin1String("&#10;"));
    text.replace(QLatin1Char('\r'), QLatin1String("&#13;"));
    return text;
}

} // namespace

// QTest runs each private slot as a test function, and a slot ending in _data fills the table that
// its namesake then runs once per row.
class TestCommand : public QObject
{
    Q_OBJECT
private slots:
    void argumentsKeepOrderAndRepeatedKeys();
    void missingArgumentReadsEmpty();
    void xmlRoundTrip_data();
    void xmlRoundTrip();
    void nestedArgumentsRoundTrip();
    void textsAtEveryBoundary();
    void readsWhatOtherXmlWritersWrite_data();
    void readsWhatOtherXmlWritersWrite();
    void malformedXmlIsRefused_data();
    void malformedXmlIsRefused();
    void parseReplacesHeaderAndArguments();
};

// AppName is added three times, with b, a, b, around one Id, so both the order and the duplicates
// can be checked.
void TestCommand::argumentsKeepOrderAndRepeatedKeys()
{
    Command command(QStringLiteral("LoginServer"), QStringLiteral("LoginClient1"),
                    QStringLiteral("0"), NetConstants::typeMSG, QStringLiteral("Users"));
    command.AddArgument(QStringLiteral("AppName"), QStringLiteral("b"));
    command.AddArgument(QStringLiteral("Id"), QStringLiteral("7"));
    command.AddArgument(QStringLiteral("AppName"), QStringLiteral("a"));
    command.AddArgument(QStringLiteral("AppName"), QStringLiteral("b"));

    // The constructor takes the sender first and the receiver second, and typeMSG reads back as
    // "MSG".
    QCOMPARE(command.Sender(), QStringLiteral("LoginServer"));
    QCOMPARE(command.Receiver(), QStringLiteral("LoginClient1"));
    QCOMPARE(command.Index(), QStringLiteral("0"));
    QCOMPARE(command.Type(), QStringLiteral("MSG"));
    QCOMPARE(command.Cmd(), QStringLiteral("Users"));

    const QList<Argument> names = command.GetArgs(QStringLiteral("AppName"));
    QCOMPARE(names.size(), 3);
    QCOMPARE(names.at(0).Value(), QStringLiteral("b"));
    QCOMPARE(names.at(1).Value(), QStringLiteral("a"));
    QCOMPARE(names.at(2).Value(), QStringLiteral("b"));
    // GetArgument on a repeated key gives the first match, "b" at position 0, not the last one
    // added.
    QCOMPARE(command.GetArgument(QStringLiteral("AppName")).Value(), QStringLiteral("b"));
    // Duplicates are not merged: the whole list keeps all four entries in the order they were
    // added, so Id stays at index 1.
    QCOMPARE(command.GetArgs().size(), 4);
    QCOMPARE(command.GetArgs().at(1).Key(), QStringLiteral("Id"));
}

// An absent key is not an error: GetArgument yields an argument with an empty value, GetArgs an
// empty list, and HaveArgument false.
void TestCommand::missingArgumentReadsEmpty()
{
    Command command(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("0"),
                    NetConstants::typeMSG, QStringLiteral("CheckUserResult"));
    QVERIFY(command.GetArgument(QStringLiteral("Id")).Value().isEmpty());
    QVERIFY(command.GetArgs(QStringLiteral("Id")).isEmpty());
    QVERIFY(!command.HaveArgument(QStringLiteral("Id")));
}

void TestCommand::xmlRoundTrip_data()
{
    QTest::addColumn<QString>("sender");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QStringList>("values");

    QTest::newRow("cyrillic") << QStringLiteral("Клиент*1")
        << QStringList{ QStringLiteral("СетевойAдресПолучателя"), QStringLiteral("Имя") }
        << QStringList{ QStringLiteral("хост:4100"), QStringLiteral("Ёжик  в тумане") };
    QTest::newRow("duplicate keys") << QStringLiteral("c")
        << QStringList{ QStringLiteral("AppName"), QStringLiteral("AppName"), QStringLiteral("AppName") }
        << QStringList{ QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("b") };
    // The values try to close the element early or end a CDATA section; written and read back,
    // they must stay plain text.
    QTest::newRow("markup and quotes") << QStringLiteral("<a href=\"x\">&amp;</a>")
        << QStringList{ QStringLiteral("k'\""), QStringLiteral("x") }
        << QStringList{ QStringLiteral("</Command><Command>"), QStringLiteral("]]>&lt;") };
    QTest::newRow("line breaks and tabs")
        << QStringLiteral("s")
        << QStringList{ QStringLiteral("text") }
        << QStringList{ QStringLiteral(" first\r\nsecond\n\tthird  ") };
    // The NUL, the other control characters, the lone surrogate and U+FFFF cannot be carried as
    // XML characters, yet the sender, key and values must still come back exactly;
    // textsAtEveryBoundary shows such a text written as Value.b64.
    QTest::newRow("characters XML cannot hold") << QStringLiteral("s\x01")
        << QStringList{ QStringLiteral("bin"), QStringLiteral("lone") }
        << QStringList{ QString::fromLatin1("a\x00\x1f\x7f", 4),
                        QString(QChar(0xD800)) + QStringLiteral("x") + QString(QChar(0xFFFF)) };
    // A null sender, key and values must come back as empty; the comparisons after parsing hold
    // because QString equality treats null and empty as equal.
    QTest::newRow("empty values") << QString()
        << QStringList{ QString(), QStringLiteral("k") } << QStringList{ QString(), QString() };
    // 1 << 20 is 1,048,576 copies of U+0416, each two bytes in UTF-8, so about 2 MiB of value
    // text.
    QTest::newRow("large payload") << QStringLiteral("s")
        << QStringList{ QStringLiteral("ДанныеСообщения") }
        << QStringList{ QString(1 << 20, QChar(0x0416)) };
    // The first value mixes characters of 1, 2, 3 and 4 UTF-8 bytes, nine times over. The second
    // holds the code points on each side of every width limit (U+007F/U+0080, U+07FF/U+0800), both
    // sides of the surrogate range, and the top code point U+10FFFF.
    QTest::newRow("one to four bytes a character") << QStringLiteral("s")
        << QStringList{ QStringLiteral("widths"), QStringLiteral("edges") }
        << QStringList{ QStringLiteral("a\u00e9\u0416\u20ac\U0001F600z").repeated(9),
                        QStringLiteral("\u007f\u0080\u07ff\u0800\ud7ff\ue000\ufffd\U00010000\U0010FFFF") };
    // One line of Cyrillic mixed with quotes, an ampersand, markup, a tab and a line break,
    // repeated 20000 times: over 800,000 characters, many of them escaped.
    QTest::newRow("large payload of mixed text") << QStringLiteral("s")
        << QStringList{ QStringLiteral("text") }
        << QStringList{ QStringLiteral("Договор № 5 \"Ёлка\" & <Ко>\tот 01.02.2024\r\n").repeated(20000) };
    // A single unpaired low surrogate after 5000 ordinary two-byte characters must still make the
    // whole value come back exactly.
    QTest::newRow("a lone surrogate after a large payload") << QStringLiteral("s")
        << QStringList{ QStringLiteral("text") }
        << QStringList{ QString(5000, QChar(0x0436)) + QChar(0xDC00) };
}

// The command is read back four ways: from the QString of ToXml, from the UTF-8 bytes of
// ToXmlUtf8, and from each of these behind a declaration.
void TestCommand::xmlRoundTrip()
{
    QFETCH(QString, sender);
    QFETCH(QStringList, keys);
    QFETCH(QStringList, values);

    Command command(sender, QStringLiteral("Получатель"), QStringLiteral("42"),
                    NetConstants::typeMSG, QStringLiteral("cOM"));
    for (int i = 0; i < keys.size(); ++i)
        command.AddArgument(keys.at(i), values.at(i));

    Command parsed;
    // ParseXml has a QString and a QByteArray overload; this call uses the QString one.
    QVERIFY(parsed.ParseXml(command.ToXml()));
    QCOMPARE(parsed, command);
    QCOMPARE(parsed.Sender(), sender);
    QCOMPARE(parsed.GetArgs().size(), keys.size());
    // When a row fails, these field-by-field checks after the whole-command comparison name the
    // first key or value that differs.
    for (int i = 0; i < keys.size(); ++i) {
        QCOMPARE(parsed.GetArgs().at(i).Key(), keys.at(i));
        QCOMPARE(parsed.GetArgs().at(i).Value(), values.at(i));
    }

    Command fromBytes;
    QVERIFY(fromBytes.ParseXml(command.ToXmlUtf8()));
    QCOMPARE(fromBytes, command);

    // A general XML reader reads the same command from the same text.
    QCOMPARE(command.ToXml(), QString::fromUtf8(command.ToXmlUtf8()));
    Command general;
    QVERIFY(general.ParseXml(withDeclaration(command.ToXmlUtf8())));
    QCOMPARE(general, command);
    Command generalFromText;
    // Decoding to QString first leaves encoding="UTF-8" on text that is no longer bytes, and the
    // parser must accept it there too.
    QVERIFY(generalFromText.ParseXml(QString::fromUtf8(withDeclaration(command.ToXmlUtf8()))));
    QCOMPARE(generalFromText, command);
}

// An Argument can hold arguments of its own. The first Proc carries two pid children under the
// same key, and the second Proc has none.
void TestCommand::nestedArgumentsRoundTrip()
{
    Command command(QStringLiteral("s"), QStringLiteral("r"), QStringLiteral("1"),
                    NetConstants::typeMSG, QStringLiteral("TREE"));
    Argument process(QStringLiteral("Proc"), QStringLiteral("первый"));
    process.AddArgument(QStringLiteral("pid"), QStringLiteral("12"));
    process.AddArgument(QStringLiteral("pid"), QStringLiteral("13"));
    command.AddArgument(process);
    command.AddArgument(QStringLiteral("Proc"), QStringLiteral("второй"));

    Command parsed;
    QVERIFY(parsed.ParseXml(command.ToXml()));
    QCOMPARE(parsed, command);
    // GetArgument gives the first Proc, and both of its pid children must survive.
    QCOMPARE(parsed.GetArgument(QStringLiteral("Proc")).GetArgs(QStringLiteral("pid")).size(), 2);
    // The second Proc must not pick up children from the first.
    QCOMPARE(parsed.GetArgs(QStringLiteral("Proc")).at(1).ArgumentsCount(), 0);
}

void TestCommand::textsAtEveryBoundary()
{
    // Texts of characters of every width, markup and control characters, in random order and
    // length, so that each kind meets the edges of the groups and blocks the text is written and
    // read in; the seed is fixed, so a failure repeats.
    const QStringList pieces = {
        QStringLiteral("a"), QStringLiteral("Z"), QStringLiteral(" "), QStringLiteral("&"), QStringLiteral("<"),
        QStringLiteral(">"), QStringLiteral("\""), QStringLiteral("'"), QStringLiteral("\t"), QStringLiteral("\n"),
        QStringLiteral("\r"), QStringLiteral("\u007f"), QStringLiteral("\u0080"), QStringLiteral("ж"),
        QStringLiteral("\u07ff"), QStringLiteral("\u0800"), QStringLiteral("€"), QStringLiteral("\ufffd"),
        QStringLiteral("\U0001F600"), QString(QChar(0x01)), QString(QChar(0xD800)), QString(QChar(0xFFFE)),
    };
    QRandomGenerator random(57);
    for (int round = 0; round < 400; ++round) {
        // Rounds 0, 40, 80 and so on draw 4090 to 4101 pieces, around 4096; every other round
        // draws 0 to 69. A piece can be two UTF-16 units, as the emoji is.
        const int length = round % 40 == 0 ? 4090 + int(random.bounded(12)) : int(random.bounded(70));
        // Most texts are of characters XML carries; every fourth may hold one it cannot.
        const int kinds = round % 4 == 0 ? pieces.size() : pieces.size() - 3;
        QString text;
        for (int i = 0; i < length; ++i)
            text += pieces.at(int(random.bounded(kinds)));
        // A long run of one width with the odd other character in it.
        if (round % 10 == 5)
            text = QString(int(random.bounded(40)), QChar(0x0436)) + text + QString(int(random.bounded(40)), QLatin1Char('x'));

        // Only Sender and Cmd are set and the other header fields are null, so the expected text
        // below has just these two attributes.
        Command command(QStringLiteral("s"), QString(), QString(), QString(), QStringLiteral("c"));
        command.AddArgument(QStringLiteral("k"), text);
        const QByteArray xml = command.ToXmlUtf8();
        // fits follows the XML character rule: tab, line feed, carriage return or 0x20 and above,
        // but not U+FFFE. A surrogate fits only as a high half followed by a low half; the ++i
        // inside the condition skips that low half, and since it is always nonzero it keeps fits
        // true.
        bool fits = true;
        for (int i = 0; i < text.size() && fits; ++i) {
            const ushort u = text.at(i).unicode();
            fits = (u >= 0x20 || u == 0x09 || u == 0x0A || u == 0x0D) && u != 0xFFFE
                   && (!QChar::isSurrogate(u) || (QChar::isHighSurrogate(u) && i + 1 < text.size()
                                                  && QChar::isLowSurrogate(text.at(i + 1).unicode()) && ++i));
        }
        // No Value attribute for an empty text; the escaped text when every character fits;
        // otherwise Value.b64, the base64 of the text's UTF-16 units in memory order, two bytes
        // each, as the encoded-text row reads.
        const QString expectedValue = text.isEmpty() ? QString()
            : fits ? QStringLiteral(" Value=\"%1\"").arg(escapedPlainly(text))
                   : QStringLiteral(" Value.b64=\"%1\"").arg(QString::fromLatin1(
                         QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2).toBase64()));
        // The written form is compared byte for byte, so this test fixes the attribute order, the
        // double quotes and the self-closing Argument tag.
        QCOMPARE(xml, (QStringLiteral("<Command Sender=\"s\" Cmd=\"c\"><Argument Key=\"k\"") + expectedValue
                       + QStringLiteral("/></Command>")).toUtf8());

        Command parsed;
        QVERIFY(parsed.ParseXml(xml));
        // value(0) gives a default Argument when parsing produced none, so a lost argument fails
        // the comparison instead of crashing the test.
        QCOMPARE(parsed.GetArgs().value(0).Value(), text);
        Command fromText;
        QVERIFY(fromText.ParseXml(QString::fromUtf8(xml)));
        QCOMPARE(fromText.GetArgs().value(0).Value(), text);
        Command general;
        QVERIFY(general.ParseXml(withDeclaration(xml)));
        QCOMPARE(general.GetArgs().value(0).Value(), text);
    }
}

void TestCommand::readsWhatOtherXmlWritersWrite_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("sender");
    QTest::addColumn<QString>("cmd");
    QTest::addColumn<QStringList>("arguments");   // key and value, one after the other

    QTest::newRow("blanks inside the tags")
        << QByteArray("<Command  Sender = \"s\"\tCmd=\"c\" ><Argument Key=\"k\" Value=\"v\" /></Command >")
        << "s" << "c" << QStringList{"k", "v"};
    // The declaration, the comments and the blanks between elements are skipped. The first
    // Argument has no Value, so it reads as an empty one.
    QTest::newRow("blanks and comments between the elements")
        << QByteArray("<?xml version=\"1.0\"?>\n<!-- a command -->\n<Command Cmd=\"c\">\n  <Argument Key=\"k\"/>\n"
                      "  <!-- next -->\n  <Argument Key=\"l\" Value=\"2\"/>\n</Command>\n")
        << "" << "c" << QStringList{"k", "", "l", "2"};
    // EF BB BF is the UTF-8 byte order mark, which comes before the root element.
    QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF<Command Cmd=\"c\"/>") << "" << "c" << QStringList();
    QTest::newRow("single quotes") << QByteArray("<Command Cmd='c\"d&apos;'/>") << "" << "c\"d'" << QStringList();
    // &#x416; and &#1046; name the same character in hex and in decimal; &#x1F600; lies above
    // U+FFFF and must become a surrogate pair.
    QTest::newRow("other references")
        << QByteArray("<Command Cmd=\"&#x416;&#1046;&#x1F600;&apos;\"/>") << "" << "ЖЖ\U0001F600'" << QStringList();
    QTest::newRow("greater-than as it is") << QByteArray("<Command Cmd=\"a>b\"/>") << "" << "a>b" << QStringList();
    // XML attribute-value normalization turns each literal tab and line feed into a space, which
    // is why escapedPlainly writes them as references.
    QTest::newRow("line breaks as they are become blanks")
        << QByteArray("<Command Cmd=\"a\tb\nc\"/>") << "" << "a b c" << QStringList();
    QTest::newRow("empty attribute") << QByteArray("<Command Sender=\"s\" Cmd=\"\"/>") << "s" << "" << QStringList();
    QTest::newRow("unknown attribute") << QByteArray("<Command Cmd=\"c\" Extra=\"e\"/>") << "" << "c" << QStringList();
    // When both forms are present, the plain Cmd wins, even though Cmd.b64 comes first.
    QTest::newRow("plain text before its encoded form")
        << QByteArray("<Command Cmd.b64=\"YQBiAA==\" Cmd=\"c\"/>") << "" << "c" << QStringList();
    QTest::newRow("encoded text") << QByteArray("<Command Cmd.b64=\"YQBiAA==\"/>") << "" << "ab" << QStringList();
}

void TestCommand::readsWhatOtherXmlWritersWrite()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, sender);
    QFETCH(QString, cmd);
    QFETCH(QStringList, arguments);
    // Receiver, Index and Type are null in the expected command, so a row passes only if parsing
    // leaves them empty.
    Command expected(sender, QString(), QString(), QString(), cmd);
    for (int i = 0; i + 1 < arguments.size(); i += 2)
        expected.AddArgument(arguments.at(i), arguments.at(i + 1));

    Command parsed;
    QString error;
    // QVERIFY2 prints the parser's own error message when a row is refused.
    QVERIFY2(parsed.ParseXml(xml, &error), qPrintable(error));
    QCOMPARE(parsed, expected);
    Command fromText;
    QVERIFY(fromText.ParseXml(QString::fromUtf8(xml)));
    QCOMPARE(fromText, expected);
}

void TestCommand::malformedXmlIsRefused_data()
{
    QTest::addColumn<QByteArray>("xml");
    // 100 Argument elements, each inside the one before, make the nesting that the "nested too
    // deep" row expects to be refused.
    QString deep;
    for (int i = 0; i < 100; ++i)
        deep += QStringLiteral("<Argument Key=\"k\">");
    for (int i = 0; i < 100; ++i)
        deep += QStringLiteral("</Argument>");

    QTest::newRow("empty") << QByteArray();
    QTest::newRow("not xml") << QByteArray("hello");
    QTest::newRow("unclosed") << QByteArray("<Command Cmd=\"x\"><Argument Key=\"a\">");
    QTest::newRow("other root") << QByteArray("<Other Cmd=\"x\"/>");
    QTest::newRow("unknown child") << QByteArray("<Command Cmd=\"x\"><Other/></Command>");
    QTest::newRow("second root") << QByteArray("<Command Cmd=\"x\"/><Command Cmd=\"y\"/>");
    QTest::newRow("text after") << QByteArray("<Command Cmd=\"x\"/>junk");
    // The DOCTYPE declares an internal entity used in Cmd; the parser must refuse it rather than
    // expand it.
    QTest::newRow("document type") << QByteArray(
        "<!DOCTYPE Command [<!ENTITY e \"boom\">]><Command Cmd=\"&e;\"/>");
    QTest::newRow("bad encoded text") << QByteArray("<Command Cmd.b64=\"QQ\"/>");
    QTest::newRow("nested too deep")
        << (QStringLiteral("<Command Cmd=\"x\">") + deep + QStringLiteral("</Command>")).toUtf8();
    QTest::newRow("invalid utf-8") << QByteArray("<Command Cmd=\"\xff\xfe\"/>");
    // Close to the form this library writes.
    QTest::newRow("no blank between attributes") << QByteArray("<Command Cmd=\"x\"Sender=\"y\"/>");
    QTest::newRow("an attribute twice") << QByteArray("<Command Cmd=\"a\" Cmd=\"b\"/>");
    QTest::newRow("less-than in a value") << QByteArray("<Command Cmd=\"a<b\"/>");
    QTest::newRow("unknown entity") << QByteArray("<Command Cmd=\"&bogus;\"/>");
    QTest::newRow("unfinished reference") << QByteArray("<Command Cmd=\"a&amp\"/>");
    QTest::newRow("reference to a character XML cannot carry") << QByteArray("<Command Cmd=\"&#1;\"/>");
    QTest::newRow("control character") << QByteArray("<Command Cmd=\"a\x01b\"/>");
    QTest::newRow("overlong utf-8") << QByteArray("<Command Cmd=\"\xC0\x80\"/>");
    QTest::newRow("overlong utf-8 among two-byte characters")
        << QByteArray("<Command Cmd=\"\xD0\xB6\xD0\xB6\xD0\xB6\xD0\xB6\xD0\xB6\xD0\xB6\xD0\xB6\xC1\xBF\xD0\xB6\"/>");
    QTest::newRow("utf-8 of a surrogate") << QByteArray("<Command Cmd=\"\xED\xA0\x80\"/>");
    QTest::newRow("cut utf-8") << QByteArray("<Command Cmd=\"a\xD0\"/>");
    QTest::newRow("U+FFFE") << QByteArray("<Command Cmd=\"\xEF\xBF\xBE\"/>");
    QTest::newRow("crossed end tags")
        << QByteArray("<Command Cmd=\"x\"><Argument Key=\"a\"></Command></Argument>");
    QTest::newRow("unclosed value") << QByteArray("<Command Cmd=\"x/>");
    QTest::newRow("bad encoded text in an argument")
        << QByteArray("<Command Cmd=\"x\"><Argument Key.b64=\"QQ\"/></Command>");
}

// The command is given a header and one argument first, so that any partial overwrite by a refused
// parse shows in the comparison; an error message must be set too.
void TestCommand::malformedXmlIsRefused()
{
    QFETCH(QByteArray, xml);
    Command command(QStringLiteral("keep"), QStringLiteral("r"), QStringLiteral("0"),
                    NetConstants::typeMSG, QStringLiteral("Kept"));
    command.AddArgument(QStringLiteral("a"), QStringLiteral("1"));
    const Command before = command;
    QString error;
    QVERIFY(!command.ParseXml(xml, &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(command, before);
}

void TestCommand::parseReplacesHeaderAndArguments()
{
    Command sent(QStringLiteral("Клиент"), QStringLiteral("LoginServer"), QStringLiteral("0"),
                 NetConstants::typeMSG, QStringLiteral("CheckUser"));
    sent.AddArgument(QStringLiteral("AppName"), QStringLiteral("иванов"));

    // A receiver parses the text the command came as into a copy of it.
    Command received;
    // A parse done in place on a copy, from the copy's own CmdData, must yield the sent command,
    // and CmdData afterwards still equals the text it was parsed from.
    received.SetCmdData(sent.ToXml());
    Command copy = received;
    QVERIFY(copy.ParseXml(copy.CmdData()));
    QCOMPARE(copy, sent);
    QCOMPARE(copy.CmdData(), received.CmdData());

    // ParseXml replaces the argument list rather than adding to it, so the extra Old argument must
    // be gone afterwards.
    Command stale = sent;
    stale.AddArgument(QStringLiteral("Old"), QStringLiteral("x"));
    QVERIFY(stale.ParseXml(sent.ToXml()));
    QVERIFY(!stale.HaveArgument(QStringLiteral("Old")));
}

QTEST_GUILESS_MAIN(TestCommand)
#include "tst_command.moc"
