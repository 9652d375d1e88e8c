// The query master's text: the fixed layout the builder writes, its de-duplication and cross-join
// rules, the refusal of names and values that would change the text, build, read, build giving
// the same text over the demo metadata, texts written by hand read back to the same meaning (or
// named as what the trees cannot show), and what counts as the same meaning.
#include <QTest>

#include "demodatabase.h"
#include "fieldedit.h"
#include "objecthelper.h"
#include "queryparser.h"
#include "querytext.h"
#include "testsupport.h"

using namespace QueryText;
// Lets Trees be a QTest data column: addColumn<Trees> and QFETCH(Trees, ...) below need the type
// registered with the meta-type system, or they do not compile.
Q_DECLARE_METATYPE(QueryText::Trees)

namespace {

// Full object names shared by the helpers and the rows. Rows name an object by its full name, and
// the builder puts its alias into the text.
const QString organisations = QStringLiteral("Справочники.Организации");
const QString users = QStringLiteral("Справочники.Пользователи");
const QString roles = QStringLiteral("Справочники.Роли");

// Builds a FieldRow in member order: object alias, full name, field alias, qualified name. The
// field alias defaults to alias and name joined with no separator. For example, alias
// "Организации" and name "Наименование" give "ОрганизацииНаименование", which appears after AS.
// The qualified name "Организации.Наименование" is what SELECT lists.
FieldRow field(const QString &fullName, const QString &alias, const QString &name, const QString &fieldAlias = QString())
{
    return FieldRow{alias, fullName, fieldAlias.isEmpty() ? alias + name : fieldAlias, alias + QLatin1Char('.') + name};
}

// The trees of the worked example: two objects, a field of each, aliases in the user's order,
// a LEFT JOIN and one condition.
Trees example(bool withJoin = true)
{
    // The alias rows are deliberately in the opposite order to the fields. The builder follows the
    // alias rows, so the Пользователи field comes first in exampleText. The second member of each
    // alias row is the show alias that built.showAliases returns.
    Trees t;
    t.objectRows = {{QStringLiteral("Организации"), organisations}, {QStringLiteral("Пользователи"), users}};
    // Both lists start out equal, but tests change them one at a time. Later rows add to
    // selectedObjects or remove from both.
    t.selectedObjects = t.objectRows;
    t.fields = {field(organisations, QStringLiteral("Организации"), QStringLiteral("Наименование")),
                field(users, QStringLiteral("Пользователи"), QStringLiteral("Логин"))};
    t.aliases = {{QStringLiteral("ПользователиЛогин"), QStringLiteral("Логин")},
                 {QStringLiteral("ОрганизацииНаименование"), QStringLiteral("Организация")}};
    // The join row reads as kind, parent object, parent field, comparison, child object, child
    // field. It is written as "ON Пользователи.Организация = Организации.Код": the child's field
    // is on the left.
    if (withJoin)
        t.joins = {{QStringLiteral("LEFT JOIN"), organisations, QStringLiteral("Код"), QStringLiteral("="), users,
                    QStringLiteral("Организация")}};
    // One condition on the main object. It becomes "WHERE\n Организации.Код = 10".
    t.conditions = {{organisations, QStringLiteral("Код"), QStringLiteral("="), QStringLiteral("10")}};
    // The main table and its alias give the FROM line. The other objects can only enter by a join
    // or a cross join.
    t.mainTableName = organisations;
    t.mainTableAlias = QStringLiteral("Организации");
    return t;
}

// Three objects, the first the main one, with a field of each of the others.
Trees threeObjects()
{
    // There are no joins and no conditions, and the main object has no selected field. Both other
    // objects therefore come in by cross joins, which is what the reverse-order rule and the
    // round-trip rows rely on.
    Trees t;
    t.objectRows = {{QStringLiteral("Организации"), organisations},
                    {QStringLiteral("Пользователи"), users},
                    {QStringLiteral("Роли"), roles}};
    t.selectedObjects = t.objectRows;
    t.fields = {field(users, QStringLiteral("Пользователи"), QStringLiteral("Логин")),
                field(roles, QStringLiteral("Роли"), QStringLiteral("Наименование"))};
    // Each alias row uses the field alias as its show alias too, so every field matches a row and
    // is selected.
    for (const FieldRow &f : t.fields)
        t.aliases << AliasRow{f.fieldAlias, f.fieldAlias};
    t.mainTableName = organisations;
    t.mainTableAlias = QStringLiteral("Организации");
    return t;
}

// The exact text build(example()) must give. Each keyword is on its own line, items are indented
// by one space, commas end the line, a join stays on one line, and a semicolon closes the text.
const QString exampleText = QStringLiteral(
    "SELECT\n"
    " Пользователи.Логин AS ПользователиЛогин,\n"
    " Организации.Наименование AS ОрганизацииНаименование\n"
    "FROM\n"
    " Справочники.Организации AS Организации\n"
    "LEFT JOIN Справочники.Пользователи AS Пользователи ON Пользователи.Организация = Организации.Код\n"
    "WHERE\n"
    " Организации.Код = 10;");

} // namespace

// Groups of slots: what the builder writes and refuses, number literals, build–read–build round
// trips, hand-written texts, and the sameMeaning relation. Every slot that reads or translates
// text through the parser uses the one created in initTestCase.
class TestQueryText : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void workedExampleIsBuiltByteForByte();
    void textFollowsTheRules_data();
    void textFollowsTheRules();
    void noSelectedFieldBuildsNothing();
    void lastMatchingRowNamesTheObject();
    void namesAndValuesThatWouldChangeTheTextAreRefused_data();
    void namesAndValuesThatWouldChangeTheTextAreRefused();
    void listValuesKeepTheirLineBreaks();
    void numbersOfTheEditorsAreReadAsWritten_data();
    void numbersOfTheEditorsAreReadAsWritten();

    void builtTextReadsBackToTheSameText_data();
    void builtTextReadsBackToTheSameText();
    void offeredJoinKindsComeBackAsRowsAndCrossJoinsAsObjects();
    void conditionOnACrossJoinedObjectIsKept();

    void handWrittenTextsReadBackToTheSameMeaning_data();
    void handWrittenTextsReadBackToTheSameMeaning();
    void textsTheTreesCannotShowSayWhy_data();
    void textsTheTreesCannotShowSayWhy();
    void sameMeaningHoldsOnlyForTheSameRows_data();
    void sameMeaningHoldsOnlyForTheSameRows();
    void keptPartsMustNameObjectsOfTheText();

private:
    // The demo metadata that the parser resolves object and field names against. It is set up once
    // for all slots.
    DemoDatabase database;
    // Owned by the test. Created in initTestCase and deleted in cleanupTestCase, so it is null
    // before and after the run.
    QueryParser *parser = nullptr;
};

// On a Postgres run the VN_REQUIRE_POSTGRES check comes first. A failed database setUp stops the
// whole test case with the database's own error text.
void TestQueryText::initTestCase()
{
    if (TestSupport::isPostgresRun())
        VN_REQUIRE_POSTGRES();
    QVERIFY2(database.setUp(QStringLiteral("querytext")), qPrintable(database.errorString()));
    parser = new QueryParser(objectHelper);
}

void TestQueryText::cleanupTestCase()
{
    // The parser is deleted before the database is torn down, so it is gone before the data it was
    // built over.
    delete parser;
    parser = nullptr;
    database.tearDown();
}

void TestQueryText::workedExampleIsBuiltByteForByte()
{
    const Built built = build(example());
    // The trees are complete, so the build succeeds. The text is then compared character for
    // character, including the closing semicolon.
    QVERIFY(built.ok);
    QCOMPARE(built.text, exampleText);
    // showAliases is a QMap keyed by field alias, so the comparison does not depend on the order
    // of the alias rows.
    const QMap<QString, QString> aliases{{QStringLiteral("ОрганизацииНаименование"), QStringLiteral("Организация")},
                                         {QStringLiteral("ПользователиЛогин"), QStringLiteral("Логин")}};
    QCOMPARE(built.showAliases, aliases);

    // Without the join the joined object comes in by a cross join, since a field of it is selected.
    QString crossText = exampleText;
    // The only change is the join line. The condition and the SELECT list stay as in exampleText.
    crossText.replace(QStringLiteral("LEFT JOIN Справочники.Пользователи AS Пользователи ON Пользователи.Организация = Организации.Код"),
                      QStringLiteral("CROSS JOIN Справочники.Пользователи AS Пользователи"));
    QCOMPARE(build(example(false)).text, crossText);
}

void TestQueryText::textFollowsTheRules_data()
{
    QTest::addColumn<Trees>("trees");
    QTest::addColumn<QString>("text");

    // With the alias rows swapped, the Организации field is listed first. With no join row,
    // Пользователи comes in by a CROSS JOIN because its field is selected.
    Trees reordered = example(false);
    reordered.conditions.clear();
    std::swap(reordered.aliases[0], reordered.aliases[1]);
    QTest::newRow("SELECT order follows the aliases tree")
        << reordered
        << QStringLiteral("SELECT\n Организации.Наименование AS ОрганизацииНаименование,\n Пользователи.Логин AS ПользователиЛогин\n"
                          "FROM\n Справочники.Организации AS Организации\nCROSS JOIN Справочники.Пользователи AS Пользователи;");

    // Removing the Пользователи alias row drops its field from SELECT. The join row is still
    // written, because joins do not depend on a field being selected.
    Trees missingAlias = example();
    missingAlias.aliases.removeFirst();
    missingAlias.conditions.clear();
    QTest::newRow("a field without an alias row is not selected")
        << missingAlias
        << QStringLiteral("SELECT\n Организации.Наименование AS ОрганизацииНаименование\nFROM\n Справочники.Организации AS Организации\n"
                          "LEFT JOIN Справочники.Пользователи AS Пользователи ON Пользователи.Организация = Организации.Код;");

    // No field alias matches, so the list after SELECT is empty but the build still succeeds.
    // Пользователи then has no selected field, so it is not cross joined; contrast
    // noSelectedFieldBuildsNothing.
    Trees noMatch = example(false);
    noMatch.aliases = {{QStringLiteral("Другое"), QStringLiteral("Другое")}};
    noMatch.conditions.clear();
    QTest::newRow("no alias row matches: an empty list")
        << noMatch << QStringLiteral("SELECT\n \nFROM\n Справочники.Организации AS Организации;");

    // Both fields now carry "ОрганизацииНаименование" and there are two identical alias rows. Only
    // the first field is written, and only once. The second field is dropped, so its object is not
    // cross joined either.
    Trees sameAlias = example(false);
    sameAlias.conditions.clear();
    sameAlias.fields[1].fieldAlias = sameAlias.fields[0].fieldAlias;
    sameAlias.aliases = {{sameAlias.fields[0].fieldAlias, QString()}, {sameAlias.fields[0].fieldAlias, QString()}};
    QTest::newRow("two fields with one alias: the first, once")
        << sameAlias
        << QStringLiteral("SELECT\n Организации.Наименование AS ОрганизацииНаименование\nFROM\n Справочники.Организации AS Организации;");

    // The prepended LEFT JOIN has an empty parent field, so it is incomplete and skipped. The
    // appended RIGHT JOIN is a second join of the same child, so it is dropped. Only the original
    // LEFT JOIN is written.
    Trees twoJoins = example();
    twoJoins.conditions.clear();
    twoJoins.joins << JoinRow{QStringLiteral("RIGHT JOIN"), organisations, QStringLiteral("Код"), QStringLiteral("<>"),
                              users, QStringLiteral("Код")};
    twoJoins.joins.prepend(JoinRow{QStringLiteral("LEFT JOIN"), organisations, QString(), QStringLiteral("="), users,
                                   QStringLiteral("Код")});
    QTest::newRow("the first complete join of an object only")
        << twoJoins
        << QStringLiteral("SELECT\n Пользователи.Логин AS ПользователиЛогин,\n Организации.Наименование AS ОрганизацииНаименование\n"
                          "FROM\n Справочники.Организации AS Организации\n"
                          "LEFT JOIN Справочники.Пользователи AS Пользователи ON Пользователи.Организация = Организации.Код;");

    // After removing the first alias row only the Организации field is selected, and without joins
    // Пользователи disappears. Of the four conditions, the duplicate of "= 10" is written once, "=
    // 11" follows as " AND" on its own line, and the row with no object is left out.
    Trees twoConditions = example();
    twoConditions.joins.clear();
    twoConditions.aliases.removeFirst();
    twoConditions.conditions << twoConditions.conditions.first()
                             << ConditionRow{organisations, QStringLiteral("Код"), QStringLiteral("="), QStringLiteral("11")}
                             << ConditionRow{QString(), QStringLiteral("Код"), QStringLiteral("="), QStringLiteral("12")};
    QTest::newRow("identical conditions once, incomplete ones left out")
        << twoConditions
        << QStringLiteral("SELECT\n Организации.Наименование AS ОрганизацииНаименование\nFROM\n Справочники.Организации AS Организации\n"
                          "WHERE\n Организации.Код = 10\n AND Организации.Код = 11;");

    // The selected objects run Организации, Пользователи, Роли, but the CROSS JOIN lines come out
    // as Роли, then Пользователи.
    QTest::newRow("cross joins in reverse order of the selected objects")
        << threeObjects()
        << QStringLiteral("SELECT\n Пользователи.Логин AS ПользователиЛогин,\n Роли.Наименование AS РолиНаименование\n"
                          "FROM\n Справочники.Организации AS Организации\n"
                          "CROSS JOIN Справочники.Роли AS Роли\nCROSS JOIN Справочники.Пользователи AS Пользователи;");

    // Роли keeps no field but is named by the condition, so it is still cross joined. Организации2
    // is selected but used by nothing, so it does not appear. The cross joins are again in reverse
    // order.
    Trees conditionOnly = threeObjects();
    conditionOnly.fields.removeLast();
    conditionOnly.aliases.removeLast();
    conditionOnly.conditions = {{roles, QStringLiteral("Наименование"), QStringLiteral("LIKE"), QStringLiteral("'А%'")}};
    conditionOnly.selectedObjects << ObjectRow{QStringLiteral("Организации2"), QStringLiteral("Справочники.Организации2")};
    QTest::newRow("an object used by a condition only is cross joined, an unused one is absent")
        << conditionOnly
        << QStringLiteral("SELECT\n Пользователи.Логин AS ПользователиЛогин\nFROM\n Справочники.Организации AS Организации\n"
                          "CROSS JOIN Справочники.Роли AS Роли\nCROSS JOIN Справочники.Пользователи AS Пользователи\n"
                          "WHERE\n Роли.Наименование LIKE 'А%';");
}

void TestQueryText::textFollowsTheRules()
{
    // Each row compares the whole built text. A failed build reports its error instead of an empty
    // diff.
    QFETCH(Trees, trees);
    QFETCH(QString, text);
    const Built built = build(trees);
    QVERIFY2(built.ok, qPrintable(built.error));
    QCOMPARE(built.text, text);
}

// Unlike the "no alias row matches" row, which still builds, having no field rows at all is
// refused. The result then carries no text and no show aliases.
void TestQueryText::noSelectedFieldBuildsNothing()
{
    Trees t = example();
    t.fields.clear();
    const Built built = build(t);
    QVERIFY(!built.ok);
    QVERIFY(built.text.isEmpty());
    QVERIFY(built.showAliases.isEmpty());
}

void TestQueryText::lastMatchingRowNamesTheObject()
{
    Trees t = example();
    // Adds a second field row for Пользователи under the object alias "ПоПолю", after the original
    // field row.
    t.fields << FieldRow{QStringLiteral("ПоПолю"), users, QStringLiteral("Х"), QStringLiteral("ПоПолю.Код")};
    // The object row for Пользователи is still there, and it takes precedence over any field row.
    QCOMPARE(findObjectAlias(t, users), QStringLiteral("Пользователи"));  // the object row overrides
    t.objectRows.removeLast();
    // After the last object row is removed, two field rows name Пользователи. The one added last
    // wins, so the alias is "ПоПолю", not "Пользователи".
    QCOMPARE(findObjectAlias(t, users), QStringLiteral("ПоПолю"));        // the last field row wins
    // findObjectName goes the other way, from an alias to the full name, through the same rows.
    QCOMPARE(findObjectName(t, QStringLiteral("ПоПолю")), users);
    // An object or alias that no row names gives an empty string, not a failure.
    QCOMPARE(findObjectAlias(t, QStringLiteral("Справочники.Нет")), QString());
    QCOMPARE(findObjectName(t, QStringLiteral("Нет")), QString());
}

void TestQueryText::namesAndValuesThatWouldChangeTheTextAreRefused_data()
{
    QTest::addColumn<Trees>("trees");

    // The field and its alias row (aliases[1] matches fields[0]) change together, so the field is
    // still selected and its alias reaches the builder.
    Trees quoteAlias = example();
    quoteAlias.fields[0].fieldAlias = QStringLiteral("Имя'");
    quoteAlias.aliases[1].fieldAlias = QStringLiteral("Имя'");
    QTest::newRow("quote in a field alias") << quoteAlias;

    Trees semicolonAlias = example();
    semicolonAlias.fields[0].fieldAlias = QStringLiteral("Имя; DELETE FROM x");
    semicolonAlias.aliases[1].fieldAlias = semicolonAlias.fields[0].fieldAlias;
    QTest::newRow("semicolon in a field alias") << semicolonAlias;

    // Each value becomes its own row, named after it, on the example's condition. A qualified name
    // such as "Организации.Код" is refused as a value as well.
    const QStringList values = {QStringLiteral("10; DELETE FROM x"), QStringLiteral("'a' OR 1 = 1"),
                                QStringLiteral("'unclosed"), QStringLiteral("10 -- comment"),
                                QStringLiteral("Организации.Код")};
    for (const QString &value : values) {
        Trees t = example();
        t.conditions[0].value = value;
        QTest::newRow(qPrintable(QStringLiteral("value ") + value)) << t;
    }
    // The IN list itself is well formed. What is refused is the text after its closing
    // parenthesis.
    Trees list = example();
    list.conditions[0].compare = QStringLiteral("IN");
    list.conditions[0].value = QStringLiteral("(1, 2); DELETE FROM x");
    QTest::newRow("text after a list") << list;

    // The operation must be one of the known comparisons. A string that only contains one is not
    // accepted.
    Trees op = example();
    op.conditions[0].compare = QStringLiteral("= 1 OR 1 =");
    QTest::newRow("operation outside the list") << op;

    // The join kind is checked against the allowed kinds in the same way.
    Trees joinType = example();
    joinType.joins[0].joinType = QStringLiteral("LEFT JOIN x; --");
    QTest::newRow("join kind outside the list") << joinType;
}

void TestQueryText::namesAndValuesThatWouldChangeTheTextAreRefused()
{
    QFETCH(Trees, trees);
    const Built built = build(trees);
    // Each refusal gives ok false, a non-empty error and no text, so no partly built query can be
    // used.
    QVERIFY(!built.ok);
    QVERIFY(!built.error.isEmpty());
    QVERIFY(built.text.isEmpty());
}

// Inside an IN list, a doubled quote, a line break and a semicolon within quotes are all kept
// exactly as typed. IS NULL has an empty value, so its line ends "IS NULL " and the semicolon
// follows that space.
void TestQueryText::listValuesKeepTheirLineBreaks()
{
    Trees t = example(false);
    t.conditions = {{organisations, QStringLiteral("Наименование"), QStringLiteral("IN"),
                     QStringLiteral("('О''Нил',\n'Б; В')")},
                    {organisations, QStringLiteral("ИНН"), QStringLiteral("IS NULL"), QString()}};
    const Built built = build(t);
    QVERIFY2(built.ok, qPrintable(built.error));
    QVERIFY(built.text.endsWith(QStringLiteral("WHERE\n Организации.Наименование IN ('О''Нил',\n'Б; В')\n AND Организации.ИНН IS NULL ;")));
}

void TestQueryText::numbersOfTheEditorsAreReadAsWritten_data()
{
    // Each row gives the editor's value, a field type name for FieldType and the literal expected
    // in the query. An empty literal means the value is not a number.
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("literal");
    // 1e20 must come out as plain digits, with no exponent. The kopecks row checks that the
    // fraction is not rounded away.
    QTest::newRow("large money") << QVariant(1e20) << "rub" << "100000000000000000000";
    QTest::newRow("money with kopecks") << QVariant(48500000.25) << "rub" << "48500000.25";
    QTest::newRow("small fraction") << QVariant(0.000001) << "float" << "0.000001";
    QTest::newRow("negative") << QVariant(-12.5) << "float" << "-12.5";
    QTest::newRow("whole number") << QVariant(qlonglong(42)) << "integer" << "42";
    // A comma typed as the decimal separator becomes a point: "3,75" is written as "3.75".
    QTest::newRow("typed with a comma") << QVariant(QStringLiteral("3,75")) << "rub" << "3.75";
    QTest::newRow("not a number") << QVariant(QStringLiteral("много")) << "rub" << "";
}

void TestQueryText::numbersOfTheEditorsAreReadAsWritten()
{
    QFETCH(QVariant, value);
    QFETCH(QString, type);
    QFETCH(QString, literal);
    // What a value editor writes for the query is what the builder and the parser read back.
    const QString written = FieldEdit::valueToQueryText(value, FieldType(type));
    QCOMPARE(written, literal);
    // A non-number stops after the empty-literal check. There is nothing to test it against or
    // parse.
    if (literal.isEmpty())
        return;
    // The literal must pass isSafeValue both on its own after "=" and inside parentheses after
    // "IN". For example, "42" is checked as "42" and as "(42)".
    for (const QString &compare : {QStringLiteral("="), QStringLiteral("IN")}) {
        const QString shown = compare == QLatin1String("IN") ? QStringLiteral("(%1)").arg(written) : written;
        QVERIFY2(isSafeValue(compare, shown), qPrintable(shown));
    }
    // The literal is put in a real condition on a demo field. The parser must keep its text
    // unchanged and read the same number.
    const QueryParser::QueryParsed parsed = parser->parseQuery(
        QStringLiteral("SELECT Д.НомерКонтракта AS Номер FROM Справочники.ДоговорныеДокументы AS Д "
                       "WHERE Д.ЦенаРаботы > %1;").arg(written), {});
    QVERIFY2(parsed.success, qPrintable(parsed.error));
    QCOMPARE(parsed.conditions.first().value, written);
    // The expected number is the input with any comma made a point. "3,75" gives 3.75, and 1e20
    // gives 1e20.
    QCOMPARE(parsed.conditions.first().fieldInfo.value.toDouble(), value.toString().replace(',', '.').toDouble());
}

void TestQueryText::builtTextReadsBackToTheSameText_data()
{
    QTest::addColumn<Trees>("trees");

    QTest::newRow("worked example") << example();
    QTest::newRow("cross join") << example(false);
    QTest::newRow("three objects") << threeObjects();

    Trees conditions = example();
    conditions.conditions << ConditionRow{users, QStringLiteral("Логин"), QStringLiteral("LIKE"), QStringLiteral("'ад%'")}
                          << ConditionRow{organisations, QStringLiteral("ИНН"), QStringLiteral("IS NOT NULL"), QString()}
                          << ConditionRow{organisations, QStringLiteral("Код"), QStringLiteral("IN"), QStringLiteral("(1,\n2,\n3)")};
    QTest::newRow("several conditions") << conditions;

    Trees right = example();
    right.joins[0].joinType = QStringLiteral("FULL JOIN");
    right.aliases.removeLast();
    QTest::newRow("full join, one field") << right;

    // One row for each join kind the parser offers, named after the kind. Every offered kind must
    // survive a round trip.
    for (const QString &kind : QueryParser::joinTypes()) {
        Trees joined = example();
        joined.joins[0].joinType = kind;
        QTest::newRow(qPrintable(kind)) << joined;
    }

    // Roles are used by a condition only, users by a field: both are cross-joined, in either
    // order of the selected objects.
    Trees conditionOnly = threeObjects();
    conditionOnly.fields.removeLast();
    conditionOnly.aliases.removeLast();
    conditionOnly.conditions << ConditionRow{roles, QStringLiteral("Код"), QStringLiteral("="), QStringLiteral("1")};
    QTest::newRow("cross join of an object a condition uses") << conditionOnly;
    // Swapping the rows in both lists puts Роли before Пользователи. The cross joins must still
    // come back in the same order after reading.
    std::swap(conditionOnly.selectedObjects[1], conditionOnly.selectedObjects[2]);
    std::swap(conditionOnly.objectRows[1], conditionOnly.objectRows[2]);
    QTest::newRow("cross join of an object a condition uses, selected first") << conditionOnly;

    // A single object with three fields and no join or condition. Each show alias is the bare
    // field name, for example "Наименование".
    Trees oneObject;
    oneObject.objectRows = {{QStringLiteral("Организации"), organisations}};
    oneObject.selectedObjects = oneObject.objectRows;
    for (const QString &name : {QStringLiteral("Наименование"), QStringLiteral("ИНН"), QStringLiteral("Код")}) {
        oneObject.fields << field(organisations, QStringLiteral("Организации"), name);
        oneObject.aliases << AliasRow{oneObject.fields.last().fieldAlias, name};
    }
    oneObject.mainTableName = organisations;
    oneObject.mainTableAlias = QStringLiteral("Организации");
    QTest::newRow("one object") << oneObject;
}

void TestQueryText::builtTextReadsBackToTheSameText()
{
    QFETCH(Trees, trees);
    // The built text must also be accepted by QueryParser with the same show aliases. A failure
    // prints the text next to the error.
    const Built first = build(trees);
    QVERIFY2(first.ok, qPrintable(first.error));
    const QueryParser::QueryParsed parsed = parser->parseQuery(first.text, first.showAliases);
    QVERIFY2(parsed.success, qPrintable(parsed.error + QLatin1Char('\n') + first.text));
    // The text is read into trees and built again. Both the text and the show aliases must match
    // the first build exactly, so reading loses nothing the builder writes.
    const Built second = build(treesFromRead(read(first.text, first.showAliases)));
    QVERIFY2(second.ok, qPrintable(second.error));
    QCOMPARE(second.text, first.text);
    QCOMPARE(second.showAliases, first.showAliases);
}

void TestQueryText::offeredJoinKindsComeBackAsRowsAndCrossJoinsAsObjects()
{
    const QString text = QStringLiteral(
        "SELECT\n Пользователи.Логин AS Логин\nFROM\n Справочники.Пользователи AS Пользователи\n"
        "CROSS JOIN Справочники.Роли AS Роли\n"
        "INNER JOIN Справочники.Организации AS Организации ON Организации.Код = Пользователи.Организация\n"
        "RIGHT JOIN Справочники.Организации AS О2 ON О2.Код = Пользователи.Организация;");
    // Joins with an ON clause become join rows, in text order. The CROSS JOIN becomes a cross-join
    // entry instead, and the FROM table becomes the main alias and full name.
    const Read r = read(text, {});
    QCOMPARE(r.joins.size(), 2);
    QCOMPARE(r.joins.at(0).joinType, QStringLiteral("INNER JOIN"));
    // The same table appears twice, as Организации and О2, and each alias stays its own join row.
    QCOMPARE(r.joins.at(0).childAlias, QStringLiteral("Организации"));
    QCOMPARE(r.joins.at(1).joinType, QStringLiteral("RIGHT JOIN"));
    QCOMPARE(r.joins.at(1).childAlias, QStringLiteral("О2"));
    // The parent is the other side of the ON comparison, here the FROM object Пользователи.
    QCOMPARE(r.joins.at(1).parentAlias, QStringLiteral("Пользователи"));
    QCOMPARE(r.crossJoins.size(), 1);
    QCOMPARE(r.crossJoins.first().childAlias, QStringLiteral("Роли"));
    QCOMPARE(r.mainAlias, QStringLiteral("Пользователи"));
    QCOMPARE(r.mainFullName, users);
}

void TestQueryText::conditionOnACrossJoinedObjectIsKept()
{
    // The condition's object is neither a field's owner nor a join row: its cross join names it.
    const QString text = QStringLiteral(
        "SELECT\n Пользователи.Логин AS Логин\nFROM\n Справочники.Пользователи AS Пользователи\n"
        "CROSS JOIN Справочники.Роли AS Роли\nWHERE\n Роли.Код = 1\n AND Пользователи.Код = 2;");
    // The condition on Р (Роли) gets its full name only from the CROSS JOIN line. Both conditions
    // are kept as rows.
    const Trees trees = treesFromRead(read(text, {}));
    QCOMPARE(trees.conditions.size(), 2);
    QCOMPARE(trees.conditions.first().object, roles);
    const Built built = build(trees);
    QVERIFY2(built.ok, qPrintable(built.error));
    // The input is already in the builder's layout, so rebuilding must reproduce it exactly.
    QCOMPARE(built.text, text);
}

// Texts written by hand, in every form the trees can show: each is read, the trees it gives are
// built again, and the result means what the text meant (and runs).
void TestQueryText::handWrittenTextsReadBackToTheSameMeaning_data()
{
    QTest::addColumn<QString>("text");
    // When true, the report's record mark "#Объект.Код" may be used as a value. When false, it is
    // reported as unshown.
    QTest::addColumn<bool>("reportMarks");
    QTest::addColumn<int>("keptParts");    // DISTINCT, kept conditions and ORDER BY terms

    // No aliases after the fields, no semicolon, and the ON comparison is written parent side
    // first. Reading and rebuilding may change all of this without changing the meaning.
    QTest::newRow("the demo's contracts by customer")
        << QStringLiteral("SELECT Д.НомерКонтракта, З.Наименование FROM Справочники.ДоговорныеДокументы AS Д "
                          "LEFT JOIN Справочники.Организации AS З ON Д.Заказчик = З.Код")
        << false << 0;
    QTest::newRow("inner join with a condition")
        << QStringLiteral("SELECT Д.НомерКонтракта AS Номер, З.ИНН FROM Справочники.ДоговорныеДокументы Д "
                          "INNER JOIN Справочники.Организации З ON З.Код = Д.Заказчик WHERE З.ИНН IS NOT NULL "
                          "AND Д.ЦенаРаботы > 1000;")
        << false << 0;
    QTest::newRow("one table twice under two aliases")
        << QStringLiteral("SELECT Д.НомерКонтракта, З.Наименование AS Заказчик, И.Наименование AS Исполнитель "
                          "FROM Справочники.ДоговорныеДокументы AS Д "
                          "LEFT JOIN Справочники.Организации AS З ON Д.Заказчик = З.Код "
                          "LEFT JOIN Справочники.Организации AS И ON И.Код = Д.ГоловнойИсполнительСокращенноеНаименование")
        << false << 0;
    // The FROM table has no AS alias and uses the spelling "Справочник.". The join compares the
    // main table's own name.
    QTest::newRow("the table's own name and no alias at all")
        << QStringLiteral("SELECT Организации.Наименование, Пользователи.Логин FROM Справочник.Организации "
                          "RIGHT JOIN Справочники.Пользователи AS Пользователи ON Организации.Код = Пользователи.Организация")
        << false << 0;
    QTest::newRow("joins of every kind, the joined side on the right")
        << QStringLiteral("SELECT П.Логин, О.Наименование, Р.Наименование AS Роль FROM Справочники.Пользователи AS П "
                          "JOIN Справочники.Организации AS О ON П.Организация = О.Код "
                          "FULL OUTER JOIN Справочники.Роли AS Р ON П.Код >= Р.Код")
        << false << 0;
    QTest::newRow("a cross join that a condition uses")
        << QStringLiteral("SELECT П.Логин FROM Справочники.Пользователи AS П CROSS JOIN Справочники.Роли AS Р "
                          "WHERE Р.Наименование LIKE 'Адм%' AND П.Код IN (1, 2, 3)")
        << false << 0;
    // With DISTINCT counted as one and two ORDER BY terms, the other four of the seven are the
    // four WHERE parts, none of which a condition row can show.
    QTest::newRow("conditions and order the trees do not show")
        << QStringLiteral("SELECT DISTINCT Д.НомерКонтракта FROM Справочники.ДоговорныеДокументы AS Д "
                          "WHERE (Д.ЦенаРаботы > 100 OR Д.ЦенаРаботы IS NULL) AND Д.Заказчик.Наименование LIKE '%а%' "
                          "AND NOT Д.Код = 3 AND Д.Заказчик IN (SELECT О.Код FROM Справочники.Организации AS О) "
                          "ORDER BY Д.НомерКонтракта DESC NULLS LAST, Д.Код")
        << false << 7;
    QTest::newRow("a part table under a short alias, with the report's record mark")
        << QStringLiteral("SELECT О.Наименование AS Наименование FROM "
                          "Справочники.РезультатыНиокр.ПравообладательРезультатыНИОКР AS П INNER JOIN "
                          "Справочники.Организации AS О ON П.Правообладатель = О.Код WHERE П.Ссылка = #Объект.Код")
        << true << 0;
}

void TestQueryText::handWrittenTextsReadBackToTheSameMeaning()
{
    QFETCH(QString, text);
    QFETCH(bool, reportMarks);
    QFETCH(int, keptParts);
    // Nothing may be unshown: each hand-written text must be fully expressible as trees plus kept
    // parts.
    const Read r = read(text, {}, reportMarks);
    QVERIFY2(r.unshown.isEmpty(), qPrintable(r.unshown.join(QLatin1Char('\n'))));
    // DISTINCT counts as 0 or 1 through the bool-to-int cast, then kept conditions and order terms
    // are added.
    QCOMPARE(int(r.kept.distinct) + r.kept.conditions.size() + r.kept.orderTerms.size(), keptParts);
    const Trees trees = treesFromRead(r);
    const Built built = build(trees);
    QVERIFY2(built.ok, qPrintable(built.error));
    // The rebuilt text is compared by meaning, not by characters, with the same permission for
    // record marks as when it was read.
    QVERIFY2(sameMeaning(built.text, text, reportMarks), qPrintable(built.text));
    // What is built runs: every name resolves and the SQL is made.
    QString runnable = built.text;
    // The record mark is not part of the query language, so it is replaced by a number before
    // translating. The result must translate into SQL.
    runnable.replace(reportObjectMark(), QStringLiteral("1"));
    const QueryParser::Translation sql = parser->translate(runnable, {});
    QVERIFY2(sql.ok, qPrintable(sql.error + QLatin1Char('\n') + runnable));
    // The mark itself must survive in the built text, not only in the translated copy.
    if (reportMarks)
        QVERIFY(built.text.contains(QStringLiteral("= #Объект.Код")));
}

void TestQueryText::textsTheTreesCannotShowSayWhy_data()
{
    QTest::addColumn<QString>("text");
    // "why" is a fragment that must appear among the reasons read() gives. The reasons are
    // user-facing Russian text.
    QTest::addColumn<QString>("why");
    QTest::newRow("native SQL")
        << QStringLiteral("NATIVE SELECT 1") << QStringLiteral("NATIVE");
    QTest::newRow("not the language")
        << QStringLiteral("SELECT О.Наименование FROM Справочники.Организации О; DROP TABLE x")
        << QStringLiteral("Ошибка в тексте запроса");
    QTest::newRow("an unknown object")
        << QStringLiteral("SELECT Х.Наименование FROM Справочники.НетТакойТаблицы AS Х")
        << QStringLiteral("неизвестный объект метабазы «Справочники.НетТакойТаблицы»");
    QTest::newRow("a field by a link")
        << QStringLiteral("SELECT Д.Заказчик.Наименование FROM Справочники.ДоговорныеДокументы AS Д")
        << QStringLiteral("поле по ссылке «Д.Заказчик.Наименование»");
    QTest::newRow("a join on two comparisons")
        << QStringLiteral("SELECT П.Логин FROM Справочники.Пользователи AS П LEFT JOIN Справочники.Организации AS О "
                          "ON О.Код = П.Организация AND О.ИНН IS NOT NULL")
        << QStringLiteral("условие связи с «О»");
    // О's join compares with Р, which is only joined after it, so the join cannot be shown.
    QTest::newRow("a join on an object named after it")
        << QStringLiteral("SELECT П.Логин FROM Справочники.Пользователи AS П LEFT JOIN Справочники.Организации AS О "
                          "ON О.Код = Р.Код CROSS JOIN Справочники.Роли AS Р")
        << QStringLiteral("условие связи с «О»");
    // The same record mark accepted above is refused here, because read() is called without
    // reportMarks.
    QTest::newRow("a report's mark in a saved query")
        << QStringLiteral("SELECT О.Наименование FROM Справочники.Организации AS О WHERE О.Код = #Объект.Код")
        << QStringLiteral("недопустимый знак «#»");
}

void TestQueryText::textsTheTreesCannotShowSayWhy()
{
    QFETCH(QString, text);
    QFETCH(QString, why);
    const Read r = read(text, {});
    QVERIFY(!r.unshown.isEmpty());
    // All reasons are joined with spaces before the search, so the fragment may come from any one
    // of them.
    QVERIFY2(r.unshown.join(QLatin1Char(' ')).contains(why), qPrintable(r.unshown.join(QLatin1Char('\n'))));
}

void TestQueryText::sameMeaningHoldsOnlyForTheSameRows_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<bool>("same");
    // Shared start for the rows. "join" ends at ON, so each row supplies its own comparison.
    const QString head = QStringLiteral("SELECT П.Логин AS Логин FROM Справочники.Пользователи AS П ");
    const QString join = QStringLiteral("LEFT JOIN Справочники.Организации AS О ON ");
    QTest::newRow("layout and case of keywords")
        << head + QStringLiteral("WHERE П.Код = 1")
        << QStringLiteral("select\n П.Логин as Логин\nfrom\n Справочники.Пользователи П\nwhere\n П.Код = 1;") << true;
    QTest::newRow("sides of an equality")
        << head + join + QStringLiteral("О.Код = П.Организация") << head + join + QStringLiteral("П.Организация = О.Код")
        << true;
    // Swapping the sides of an ordering turns the operator: "О.Код < П.Организация" means the same
    // as "П.Организация > О.Код".
    QTest::newRow("sides of an order, turned with them")
        << head + join + QStringLiteral("О.Код < П.Организация") << head + join + QStringLiteral("П.Организация > О.Код")
        << true;
    QTest::newRow("sides of an order, not turned")
        << head + join + QStringLiteral("О.Код < П.Организация") << head + join + QStringLiteral("П.Организация < О.Код")
        << false;
    // AND parts compare as a set. Order, parentheses around ANDs and a repeated part all make no
    // difference.
    QTest::newRow("conditions in another order, one twice")
        << head + QStringLiteral("WHERE П.Код > 1 AND (П.Логин LIKE 'a%' AND П.Код < 9)")
        << head + QStringLiteral("WHERE П.Код < 9 AND П.Логин LIKE 'a%' AND П.Код > 1 AND П.Код < 9") << true;
    QTest::newRow("OR is not AND")
        << head + QStringLiteral("WHERE П.Код > 1 OR П.Код < 9") << head + QStringLiteral("WHERE П.Код > 1 AND П.Код < 9")
        << false;
    QTest::newRow("another spelling of the object's name")
        << head << QStringLiteral("SELECT П.Логин AS Логин FROM Справочник.Пользователи AS П") << true;
    // Without AS, the item goes by its field's name, which is the same as "AS Логин".
    QTest::newRow("an item under its field's name")
        << QStringLiteral("SELECT П.Логин FROM Справочники.Пользователи AS П") << head << true;
    QTest::newRow("an item under another name")
        << QStringLiteral("SELECT П.Логин AS Вход FROM Справочники.Пользователи AS П") << head << false;
    QTest::newRow("another join kind")
        << head + join + QStringLiteral("О.Код = П.Организация")
        << head + QStringLiteral("INNER JOIN Справочники.Организации AS О ON О.Код = П.Организация") << false;
    // With a FULL JOIN in the text, moving the CROSS JOIN ahead of it is treated as a different
    // meaning.
    QTest::newRow("a cross join moved before a full join")
        << head + QStringLiteral("FULL JOIN Справочники.Организации AS О ON О.Код = П.Организация "
                                 "CROSS JOIN Справочники.Роли AS Р WHERE Р.Код = 1")
        << head + QStringLiteral("CROSS JOIN Справочники.Роли AS Р FULL JOIN Справочники.Организации AS О "
                                 "ON О.Код = П.Организация WHERE Р.Код = 1")
        << false;
    QTest::newRow("without its order") << head + QStringLiteral("ORDER BY П.Логин") << head << false;
    QTest::newRow("without DISTINCT")
        << QStringLiteral("SELECT DISTINCT П.Логин AS Логин FROM Справочники.Пользователи AS П") << head << false;
    // A text that does not read is never the same as anything, not even a text it starts with.
    QTest::newRow("a text that does not read") << head + QStringLiteral("WHERE") << head << false;
}

void TestQueryText::sameMeaningHoldsOnlyForTheSameRows()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(bool, same);
    // The relation is checked both ways, so every row also requires that it be symmetric.
    QCOMPARE(sameMeaning(first, second), same);
    QCOMPARE(sameMeaning(second, first), same);
}

void TestQueryText::keptPartsMustNameObjectsOfTheText()
{
    // The order and the condition name an object that only they use: it stays cross joined.
    const QString text = QStringLiteral(
        "SELECT П.Логин AS Логин FROM Справочники.Пользователи AS П CROSS JOIN Справочники.Роли AS Р "
        "WHERE (Р.Код = 1 OR Р.Код = 2) ORDER BY Р.Наименование");
    // The OR group and ORDER BY are kept parts that name Р. Р therefore stays as a CROSS JOIN in
    // the built text, although no field or condition row uses it.
    Trees trees = treesFromRead(read(text, {}));
    Built built = build(trees);
    QVERIFY2(built.ok, qPrintable(built.error));
    QCOMPARE(built.text, QStringLiteral("SELECT\n П.Логин AS Логин\nFROM\n Справочники.Пользователи AS П\n"
                                        "CROSS JOIN Справочники.Роли AS Р\nWHERE\n (Р.Код = 1 OR Р.Код = 2)\n"
                                        "ORDER BY Р.Наименование;"));

    // Without that object the text would not run: nothing is built, and the user is told why.
    auto roles = [](const ObjectRow &row) { return row.objectAlias == QStringLiteral("Р"); };
    // Р is removed from both the selected objects and the object rows, so no row names it and only
    // the kept parts still do.
    trees.selectedObjects.erase(std::remove_if(trees.selectedObjects.begin(), trees.selectedObjects.end(), roles),
                                trees.selectedObjects.end());
    trees.objectRows.erase(std::remove_if(trees.objectRows.begin(), trees.objectRows.end(), roles), trees.objectRows.end());
    built = build(trees);
    // The build is refused rather than writing text that names an object it does not join. The
    // error names the alias in «».
    QVERIFY(!built.ok);
    QVERIFY2(built.error.contains(QStringLiteral("«Р»")), qPrintable(built.error));

    // Nor is a text built in which two objects go by one alias.
    Trees twice = treesFromRead(read(QStringLiteral("SELECT П.Логин AS Логин FROM Справочники.Пользователи AS П "
                                                    "LEFT JOIN Справочники.Организации AS О ON О.Код = П.Организация"),
                                     {}));
    // Giving О the alias П makes two objects share one alias. The build must refuse this, and the
    // error must name «П».
    for (ObjectRow &row : twice.objectRows)
        if (row.objectAlias == QStringLiteral("О"))
            row.objectAlias = QStringLiteral("П");
    built = build(twice);
    QVERIFY(!built.ok);
    QVERIFY2(built.error.contains(QStringLiteral("одним псевдонимом «П»")), qPrintable(built.error));
}

// QTEST_MAIN provides main(). The moc include is needed because the Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(TestQueryText)
#include "tst_querytext.moc"
