// Commands and their arguments: order, repeated keys, the XML text and what it refuses.
#include "command.h"
#include "netconstants.h"

#include <QTest>

class TestCommand : public QObject
{
    Q_OBJECT
private slots:
    void argumentsKeepOrderAndRepeatedKeys();
    void missingArgumentReadsEmpty();
    void xmlRoundTrip_data();
    void xmlRoundTrip();
    void nestedArgumentsRoundTrip();
    void malformedXmlIsRefused_data();
    void malformedXmlIsRefused();
    void parseReplacesHeaderAndArguments();
};

void TestCommand::argumentsKeepOrderAndRepeatedKeys()
{
    Command command(QStringLiteral("LoginServer"), QStringLiteral("LoginClient1"),
                    QStringLiteral("0"), NetConstants::typeMSG, QStringLiteral("Users"));
    command.AddArgument(QStringLiteral("AppName"), QStringLiteral("b"));
    command.AddArgument(QStringLiteral("Id"), QStringLiteral("7"));
    command.AddArgument(QStringLiteral("AppName"), QStringLiteral("a"));
    command.AddArgument(QStringLiteral("AppName"), QStringLiteral("b"));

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
    QCOMPARE(command.GetArgument(QStringLiteral("AppName")).Value(), QStringLiteral("b"));
    QCOMPARE(command.GetArgs().size(), 4);
    QCOMPARE(command.GetArgs().at(1).Key(), QStringLiteral("Id"));
}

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
    QTest::newRow("markup and quotes") << QStringLiteral("<a href=\"x\">&amp;</a>")
        << QStringList{ QStringLiteral("k'\""), QStringLiteral("x") }
        << QStringList{ QStringLiteral("</Command><Command>"), QStringLiteral("]]>&lt;") };
    QTest::newRow("line breaks and tabs")
        << QStringLiteral("s")
        << QStringList{ QStringLiteral("text") }
        << QStringList{ QStringLiteral(" first\r\nsecond\n\tthird  ") };
    QTest::newRow("characters XML cannot hold") << QStringLiteral("s\x01")
        << QStringList{ QStringLiteral("bin"), QStringLiteral("lone") }
        << QStringList{ QString::fromLatin1("a\x00\x1f\x7f", 4),
                        QString(QChar(0xD800)) + QStringLiteral("x") + QString(QChar(0xFFFF)) };
    QTest::newRow("empty values") << QString()
        << QStringList{ QString(), QStringLiteral("k") } << QStringList{ QString(), QString() };
    QTest::newRow("large payload") << QStringLiteral("s")
        << QStringList{ QStringLiteral("ДанныеСообщения") }
        << QStringList{ QString(1 << 20, QChar(0x0416)) };
}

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
    QVERIFY(parsed.ParseXml(command.ToXml()));
    QCOMPARE(parsed, command);
    QCOMPARE(parsed.Sender(), sender);
    QCOMPARE(parsed.GetArgs().size(), keys.size());
    for (int i = 0; i < keys.size(); ++i) {
        QCOMPARE(parsed.GetArgs().at(i).Key(), keys.at(i));
        QCOMPARE(parsed.GetArgs().at(i).Value(), values.at(i));
    }

    Command fromBytes;
    QVERIFY(fromBytes.ParseXml(command.ToXmlUtf8()));
    QCOMPARE(fromBytes, command);
}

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
    QCOMPARE(parsed.GetArgument(QStringLiteral("Proc")).GetArgs(QStringLiteral("pid")).size(), 2);
    QCOMPARE(parsed.GetArgs(QStringLiteral("Proc")).at(1).ArgumentsCount(), 0);
}

void TestCommand::malformedXmlIsRefused_data()
{
    QTest::addColumn<QByteArray>("xml");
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
    QTest::newRow("document type") << QByteArray(
        "<!DOCTYPE Command [<!ENTITY e \"boom\">]><Command Cmd=\"&e;\"/>");
    QTest::newRow("bad encoded text") << QByteArray("<Command Cmd.b64=\"QQ\"/>");
    QTest::newRow("nested too deep")
        << (QStringLiteral("<Command Cmd=\"x\">") + deep + QStringLiteral("</Command>")).toUtf8();
    QTest::newRow("invalid utf-8") << QByteArray("<Command Cmd=\"\xff\xfe\"/>");
}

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
    received.SetCmdData(sent.ToXml());
    Command copy = received;
    QVERIFY(copy.ParseXml(copy.CmdData()));
    QCOMPARE(copy, sent);
    QCOMPARE(copy.CmdData(), received.CmdData());

    Command stale = sent;
    stale.AddArgument(QStringLiteral("Old"), QStringLiteral("x"));
    QVERIFY(stale.ParseXml(sent.ToXml()));
    QVERIFY(!stale.HaveArgument(QStringLiteral("Old")));
}

QTEST_GUILESS_MAIN(TestCommand)
#include "tst_command.moc"
