// The shared constant texts that modules compare metabase data, operations, properties and
// protocol messages against.
#include <QTest>

#include "applicationconstants.h"
#include "dateformatconstants.h"
#include "fieldconstants.h"
#include "guiconstants.h"
#include "loginconstants.h"
#include "mailconstants.h"
#include "metabaseconstants.h"
#include "netconstants.h"
#include "objectwidgetconstants.h"
#include "sqlconstants.h"
#include "translatorconstants.h"

// Each test reads the constant lists either through group() or straight from their namespaces;
// every slot ending in _data feeds the slot of the same name, which QTest runs once per row.
class SharedConstantsTest : public QObject
{
    Q_OBJECT
private:
    // Looks a group up by name; an unknown name gets the default-constructed empty QStringList
    // from QHash::value, so groupSizes would compare 0 and textsAtPositions would fail its range
    // check instead of reading past the end.
    static QStringList group(const QString &name)
    {
        // Built on the first call and reused by every later call, so each lookup after that is a
        // plain hash read.
        static const QHash<QString, QStringList> groups = {
            {QStringLiteral("Sql"), SqlConstants::allTexts},
            {QStringLiteral("DateFormat"), DateFormatConstants::allTexts},
            {QStringLiteral("Metabase"), MetabaseConstants::allTexts},
            {QStringLiteral("Field"), FieldConstants::allTexts},
            {QStringLiteral("Login"), LoginConstants::allTexts},
            {QStringLiteral("Mail"), MailConstants::allTexts},
            {QStringLiteral("Net"), NetConstants::allTexts},
            {QStringLiteral("Translator"), TranslatorConstants::allTexts},
            {QStringLiteral("Application"), ApplicationConstants::allTexts},
            {QStringLiteral("Gui"), GuiConstants::allTexts},
            {QStringLiteral("ObjectWidget"), ObjectWidgetConstants::allTexts},
        };
        return groups.value(name);
    }

private slots:
    // Expected sizes of each group; adding or removing one constant anywhere in a group changes
    // its count here and shifts every later position checked in textsAtPositions.
    void groupSizes_data()
    {
        QTest::addColumn<QString>("groupName");
        QTest::addColumn<int>("count");
        QTest::newRow("sql") << "Sql" << 21;
        QTest::newRow("date formats") << "DateFormat" << 9;
        QTest::newRow("metabase") << "Metabase" << 131;
        QTest::newRow("fields") << "Field" << 52;
        QTest::newRow("login") << "Login" << 9;
        QTest::newRow("mail") << "Mail" << 10;
        QTest::newRow("network") << "Net" << 176;
        // The 88 includes the concatenated fetch sequence, which is the last entry (position 88 in
        // the next table).
        QTest::newRow("translator texts and the fetch sequence") << "Translator" << 88;
        QTest::newRow("application") << "Application" << 4;
        QTest::newRow("gui") << "Gui" << 1;
        QTest::newRow("object widgets") << "ObjectWidget" << 89;
    }
    void groupSizes()
    {
        QFETCH(QString, groupName);
        QFETCH(int, count);
        // The size of the QStringList is compared directly; an unknown group name gives 0.
        QCOMPARE(group(groupName).size(), count);
    }

    // Spot texts at their 1-based positions, taken from the fixed tables.
    void textsAtPositions_data()
    {
        QTest::addColumn<QString>("groupName");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("text");
        // Positions are 1-based, so "ORDER BY" at position 8 is read from index 7, and position 21
        // is the last entry because the group holds 21 texts.
        QTest::newRow("sql first") << "Sql" << 1 << "SELECT";
        QTest::newRow("sql order by") << "Sql" << 8 << "ORDER BY";
        QTest::newRow("sql last") << "Sql" << 21 << "FULL JOIN";
        QTest::newRow("date time") << "DateFormat" << 1 << "yyyy.MM.dd hh:mm:ss";
        QTest::newRow("date file name") << "DateFormat" << 4 << "dd_MM_yyyy_hh_mm";
        QTest::newRow("date empty time mask") << "DateFormat" << 8 << "00.00.0000 00:00:00";
        QTest::newRow("metabase unlock") << "Metabase" << 6 << "UNLOCK";
        QTest::newRow("metabase show") << "Metabase" << 11 << "SHOW";
        QTest::newRow("metabase objectId") << "Metabase" << 14 << "objectId";
        QTest::newRow("metabase after delete") << "Metabase" << 20 << "event_after_delete";
        QTest::newRow("metabase be") << "Metabase" << 28 << "@be@";
        QTest::newRow("metabase schema") << "Metabase" << 29 << "s_content";
        QTest::newRow("metabase data_types") << "Metabase" << 33 << "data_types";
        QTest::newRow("metabase dict_item") << "Metabase" << 53 << "dict_item";
        QTest::newRow("metabase misspelt dimension fields") << "Metabase" << 81 << "regiser_dimension_fields";
        QTest::newRow("metabase logs") << "Metabase" << 110 << "logs";
        QTest::newRow("metabase dict") << "Metabase" << 111 << "dict";
        QTest::newRow("metabase objectInfo") << "Metabase" << 119 << "objectInfo";
        QTest::newRow("metabase copyFieldValues") << "Metabase" << 125 << "copyFieldValues";
        // Position 131 equals the group size, so this row pins the final metabase entry.
        QTest::newRow("metabase reportParameters") << "Metabase" << 131 << "reportParameters";
        QTest::newRow("field marker") << "Field" << 1 << "@filterfield@";
        QTest::newRow("field date inside") << "Field" << 6 << "yyyy.MM.dd hh:mm:ss";
        QTest::newRow("field time inside") << "Field" << 14 << "hh:mm:ss";
        QTest::newRow("field string") << "Field" << 18 << "string";
        QTest::newRow("field misspelt multiline") << "Field" << 35 << "multyline";
        QTest::newRow("field query") << "Field" << 38 << "query";
        QTest::newRow("field view field") << "Field" << 40 << "field";
        QTest::newRow("field readonlyeditfield") << "Field" << 46 << "readonlyeditfield";
        QTest::newRow("field digits rule") << "Field" << 52 << "digits";
        QTest::newRow("login first") << "Login" << 1 << "GetUsers";
        QTest::newRow("login mode") << "Login" << 9 << "ModeAuthorization";
        QTest::newRow("mail message") << "Mail" << 1 << "cOM";
        QTest::newRow("mail confirmation") << "Mail" << 2 << "cOC";
        QTest::newRow("mail identifier") << "Mail" << 3 << "pUuid";
        QTest::newRow("mail recipient address") << "Mail" << 10 << "pRA";
        QTest::newRow("net msg") << "Net" << 6 << "MSG";
        QTest::newRow("net LoadDisp") << "Net" << 10 << "LoadDisp";
        QTest::newRow("net SessionClosed") << "Net" << 73 << "SessionClosed";
        QTest::newRow("net Parent") << "Net" << 74 << "Parent";
        QTest::newRow("net Event:") << "Net" << 81 << "Event:";
        QTest::newRow("net Sender") << "Net" << 82 << "Sender";
        QTest::newRow("net misspelt OldAddres") << "Net" << 87 << "OldAddres";
        QTest::newRow("net star") << "Net" << 97 << "*";
        QTest::newRow("net proc_name") << "Net" << 113 << "proc_name";
        QTest::newRow("net equals") << "Net" << 138 << "=";
        QTest::newRow("net UniCmd") << "Net" << 139 << "UniCmd";
        QTest::newRow("net DISCON") << "Net" << 159 << "DISCON";
        QTest::newRow("net mac") << "Net" << 176 << "mac";
        QTest::newRow("translator first") << "Translator" << 1 << "SELECT";
        QTest::newRow("translator QUERY_KW") << "Translator" << 8 << "QUERY_KW";
        QTest::newRow("translator ERR_SYS") << "Translator" << 53 << "ERR_SYS";
        QTest::newRow("translator DIGITAL") << "Translator" << 54 << "DIGITAL";
        QTest::newRow("translator NEGATIVE_PN") << "Translator" << 62 << "NEGATIVE_PN";
        QTest::newRow("translator LENGTH_KW") << "Translator" << 87 << "LENGTH_KW";
        // The whole concatenated sequence is one list entry and is compared as a single text.
        QTest::newRow("translator fetch sequence") << "Translator" << 88 << "DIGITALVARFETCH_KWVARDIGITALVARVAR";
        QTest::newRow("application version") << "Application" << 3 << "1.1.11.258";
        QTest::newRow("object widget first") << "ObjectWidget" << 1 << "widget";
        QTest::newRow("object widget table window") << "ObjectWidget" << 20 << "baseTableWindow";
        QTest::newRow("object widget additionalFilters") << "ObjectWidget" << 28 << "additionalFilters";
        QTest::newRow("object widget item dialog") << "ObjectWidget" << 35 << "baseItemDialog";
        QTest::newRow("object widget graph dialog") << "ObjectWidget" << 41 << "graphDialog";
        QTest::newRow("object widget field frame") << "ObjectWidget" << 60 << "baseFieldFrame";
        QTest::newRow("object widget vertical") << "ObjectWidget" << 69 << "vertical";
        QTest::newRow("object widget message box") << "ObjectWidget" << 70 << "baseMessageBox";
        QTest::newRow("object widget linkObjectId") << "ObjectWidget" << 76 << "linkObjectId";
        QTest::newRow("object widget entities") << "ObjectWidget" << 89 << "entities";
    }
    void textsAtPositions()
    {
        QFETCH(QString, groupName);
        QFETCH(int, position);
        QFETCH(QString, text);
        const QStringList texts = group(groupName);
        // A position of 0 or past the end fails here; QVERIFY returns from the test on failure, so
        // the at() below never reads outside the list.
        QVERIFY(position >= 1 && position <= texts.size());
        // Converts the 1-based position to the 0-based index that at() uses.
        QCOMPARE(texts.at(position - 1), text);
    }

    // Indexes below are 0-based: at(6) and at(18) are positions 7 and 19, both "slot", so two
    // constants with equal text still hold two separate places in the list.
    void equalTextsStaySeparateConstants()
    {
        QCOMPARE(FieldConstants::trueText, FieldConstants::trueValue);
        QCOMPARE(ObjectWidgetConstants::wordSlot, ObjectWidgetConstants::wordSlot2);
        QCOMPARE(ObjectWidgetConstants::allTexts.at(6), QStringLiteral("slot"));
        QCOMPARE(ObjectWidgetConstants::allTexts.at(18), QStringLiteral("slot"));
        const QStringList net = NetConstants::allTexts;
        // Exactly three REG entries, at indexes 2, 42 and 159 (positions 3, 43 and 160); a count
        // of 3 also rules out any further copy.
        QCOMPARE(net.count(QStringLiteral("REG")), 3);
        QCOMPARE(net.at(2), QStringLiteral("REG"));
        QCOMPARE(net.at(42), QStringLiteral("REG"));
        QCOMPARE(net.at(159), QStringLiteral("REG"));
        // Each of these texts must occur exactly twice; if one copy were dropped the count would
        // fall to 1 and every later position in NetConstants would shift by one.
        for (const char *twice : {"TEST", "TESTRESULT", "EVENT", "SendCmd", "LoadError", "*"})
            QCOMPARE(net.count(QString::fromLatin1(twice)), 2);
    }

    // QString() is null and empty, while an empty literal is empty but not null; == treats the two
    // as equal, so isNull is what tells them apart here.
    void nullAndEmptyTextsDiffer()
    {
        QVERIFY(MetabaseConstants::kindNone.isEmpty());
        QVERIFY(!MetabaseConstants::kindNone.isNull());
        QVERIFY(FieldConstants::emptyText.isEmpty());
        QVERIFY(!FieldConstants::emptyText.isNull());
        QVERIFY(FieldConstants::fieldViewNull.isNull());
        // fieldViews holds 8 entries: the first is null and the last is "readonlyeditfield",
        // matching position 46 of the Field texts.
        QCOMPARE(FieldConstants::fieldViews.size(), 8);
        QVERIFY(FieldConstants::fieldViews.first().isNull());
        QCOMPARE(FieldConstants::fieldViews.last(), QStringLiteral("readonlyeditfield"));
        // QStringList comparison is order-sensitive, so the three visible views must appear in
        // exactly this order.
        QCOMPARE(FieldConstants::visibleFieldViews,
                 QStringList({QStringLiteral("field"), QStringLiteral("readonlyfield"), QStringLiteral("viewfield")}));
    }

    void fieldConstantsCarryTheDateFormats()
    {
        // mid(5, 9) takes indexes 5 to 13, i.e. positions 6 to 14, which matches the date and time
        // rows at positions 6 and 14; since DateFormat has 9 entries, the whole list sits inside
        // the Field texts.
        QCOMPARE(FieldConstants::allTexts.mid(5, 9), DateFormatConstants::allTexts);
    }

    // Checks the character sets by size and by membership at their edges rather than listing every
    // character.
    void lexerCharacterSets()
    {
        using namespace TranslatorConstants;
        QCOMPARE(alphabet.size(), 145);
        QCOMPARE(digits.size(), 10);
        QCOMPARE(separators.size(), 18);
        QCOMPARE(operatorChars.size(), 5);
        QVERIFY(alphabet.contains(QChar(0x0401)));  // Ё
        QVERIFY(alphabet.contains(QChar(0x0451)));  // ё
        QVERIFY(alphabet.contains(QChar(0x042F)));  // Я
        QVERIFY(alphabet.contains(QLatin1Char('_')));
        QVERIFY(!alphabet.contains(QLatin1Char('\n')));
        // Underscore belongs to the alphabet but not to the separators, while newline and carriage
        // return are separators but not letters.
        QVERIFY(!separators.contains(QLatin1Char('_')));
        QVERIFY(separators.contains(QLatin1Char('\n')));
        QVERIFY(separators.contains(QLatin1Char('\r')));
        QVERIFY(!alphabet.contains(QChar(0x0400)));  // Ѐ lies outside the ranges
        QCOMPARE(backslashChar, QLatin1Char('\\'));
        QCOMPARE(pointChar, QLatin1Char('.'));
        // Four sequences are expected, but only the content of the last one is checked.
        QCOMPARE(fieldReferenceSequences.size(), 4);
        QCOMPARE(fieldReferenceSequences.at(3), QStringLiteral("VARPOINT_PNVARPOINT_PNVARAS_KWVAR"));
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication; no test in this class creates a
// widget.
QTEST_GUILESS_MAIN(SharedConstantsTest)
#include "tst_sharedconstants.moc"
