// The saved query: its alias document, loading, saving (insert, then update) and the checks and
// refusals of the store, on the demo database.
#include <QDomDocument>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QTest>

#include "modalwidgetcloser.h"
#include "objectdatahelper.h"
#include "objectdataunit.h"
#include "queryfixture.h"
#include "queryunit.h"
#include "testsupport.h"

using Aliases = QMap<QString, QString>;
// Exercises the saved-query unit against the demo database: the encoding and decoding of its
// field-alias document, loading by id, saving as an insert and then as an update, and the refusals
// the store makes. All slots share one QueryFixture, which holds the database connection and a
// message recorder. cleanup empties that recorder after each slot, so the message counts in every
// slot start from zero. QtTest runs the slots in declaration order, and that order matters:
// idAboveIntRangeIsRefused leaves the store's id sequence above the int range for every slot after
// it. Slots that switch login switch back to the demo login, because later slots expect to act as
// it.
Q_DECLARE_METATYPE(Aliases)

namespace {

// The entries of an alias document in document order, as (tag, queryAlias, showAlias).
QList<QStringList> documentEntries(const QString &text)
{
    // If the text does not parse, the result is an empty list, so a malformed document compares
    // equal to an expected "no entries".
    QList<QStringList> entries;
    QDomDocument document;
    if (!document.setContent(text))
        return entries;
    // Only direct children of the root are visited. An absent attribute reads as an empty QString,
    // so a missing queryAlias or showAlias becomes "" in the entry rather than failing.
    for (QDomElement e = document.documentElement().firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        entries << QStringList{e.tagName(), e.attribute(QStringLiteral("queryAlias")), e.attribute(QStringLiteral("showAlias"))};
    return entries;
}

// This is the stored text of demo query id 1. storedQueryIsLoaded compares against it, and
// twoSavesOfOneSavedQuery reuses it as the starting text of each shared query.
const QString organisationsText = QStringLiteral(
    "SELECT Организации.Наименование, Организации.ИНН FROM Справочники.Организации AS Организации "
    "ORDER BY Организации.Наименование");

} // namespace

// Each private slot is one QtTest case. Every slot reads and writes the same fixture database, so
// a record one slot inserts is still there for the next, and counts are checked relative to a
// "before" value.
class TestQueryUnit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    // Runs after every slot, including a failed one, so recorded messages never leak into the next
    // slot's counts.
    void cleanup();

    void aliasDocumentIsWrittenInKeyOrder_data();
    void aliasDocumentIsWrittenInKeyOrder();
    void aliasDocumentIsReadLeniently_data();
    void aliasDocumentIsReadLeniently();

    void storedQueryIsLoaded();
    void missingOrNegativeIdKeepsTheValues_data();
    void missingOrNegativeIdKeepsTheValues();
    void firstSaveInsertsAndLaterSavesUpdate();
    // Before the test that moves the store's ids past the int range.
    void nativeTextIsAnAdministratorsAndNeverWrites();
    void nameAndTextAreRequired_data();
    void nameAndTextAreRequired();
    void failedWriteIsReported();
    void twoSavesOfOneSavedQuery_data();
    void twoSavesOfOneSavedQuery();
    void idAboveIntRangeIsRefused();
    void preparedQueryRunsItsText();

private:
    // This fixture is alive for the whole run. Its database is logged in as the demo user unless a
    // slot switches, and its messages recorder catches what QueryUnit reports instead of showing
    // it.
    QueryFixture fixture;
};

void TestQueryUnit::initTestCase()
{
    // The Postgres requirement is applied only when the run targets PostgreSQL. If the fixture
    // cannot set up, initTestCase fails, and QtTest then skips every other slot.
    if (TestSupport::isPostgresRun())
        VN_REQUIRE_POSTGRES();
    QVERIFY2(fixture.setUp(QStringLiteral("queryunit")), qPrintable(fixture.errorString()));
}

void TestQueryUnit::cleanupTestCase()
{
    fixture.tearDown();
}

void TestQueryUnit::cleanup()
{
    // The recorder is checked for null before use, so a failed setUp does not crash the cleanup.
    if (fixture.messages)
        fixture.messages->clear();
}

void TestQueryUnit::aliasDocumentIsWrittenInKeyOrder_data()
{
    QTest::addColumn<Aliases>("aliases");
    QTest::addColumn<QList<QStringList>>("entries");

    // The map is written with B before A, but QMap iterates in key order. The document must
    // therefore list A first, which is the order the test's name refers to.
    QTest::newRow("two entries, the smaller key first")
        << Aliases{{QStringLiteral("B"), QStringLiteral("y")}, {QStringLiteral("A"), QStringLiteral("x")}}
        << QList<QStringList>{{QStringLiteral("Field"), QStringLiteral("A"), QStringLiteral("x")},
                              {QStringLiteral("Field"), QStringLiteral("B"), QStringLiteral("y")}};
    // An empty map still produces the doctype and root lines, but no Field elements.
    QTest::newRow("empty map") << Aliases() << QList<QStringList>();
    // Quotes, angle brackets and ampersands have to be escaped in the attribute and restored on
    // reading. An empty showAlias must still appear as an attribute that reads back as empty.
    QTest::newRow("Cyrillic and markup characters survive")
        << Aliases{{QStringLiteral("ОрганизацииНаименование"), QStringLiteral("Организация \"<&>\"")},
                   {QStringLiteral("ПользователиЛогин"), QString()}}
        << QList<QStringList>{
               {QStringLiteral("Field"), QStringLiteral("ОрганизацииНаименование"), QStringLiteral("Организация \"<&>\"")},
               {QStringLiteral("Field"), QStringLiteral("ПользователиЛогин"), QString()}};
}

void TestQueryUnit::aliasDocumentIsWrittenInKeyOrder()
{
    QFETCH(Aliases, aliases);
    QFETCH(QList<QStringList>, entries);

    const QString text = QueryUnit::encodeQueryShowAliases(aliases);
    QVERIFY2(text.startsWith(QStringLiteral("<!DOCTYPE QueryFields>\n")), qPrintable(text));
    // The encoder writes no XML declaration, so the text starts directly with the doctype line.
    QVERIFY(!text.contains(QStringLiteral("<?xml")));
    QDomDocument document;
    QVERIFY(document.setContent(text));
    QCOMPARE(document.doctype().name(), QStringLiteral("QueryFields"));
    QCOMPARE(document.documentElement().tagName(), QStringLiteral("FieldsList"));
    QCOMPARE(documentEntries(text), entries);
    // One element a line, indented by one blank.
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // With entries the layout is the doctype line, the root open tag, one line per entry and the
    // closing tag, so two entries give 5 lines. With an empty map only the doctype line and a
    // single empty root element remain, which gives 2 lines.
    QCOMPARE(lines.size(), entries.isEmpty() ? 2 : entries.size() + 3);
    // Entries start at index 2, after the doctype and the root's opening tag.
    for (int i = 0; i < entries.size(); ++i)
        QVERIFY2(lines.at(i + 2).startsWith(QStringLiteral(" <Field ")), qPrintable(lines.at(i + 2)));
    // Decoding the encoder's own output must give back exactly the map that was written.
    QCOMPARE(QueryUnit::decodeQueryShowAliases(text), aliases);
}

void TestQueryUnit::aliasDocumentIsReadLeniently_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<Aliases>("aliases");

    // Decoding inserts into a map, so a repeated queryAlias keeps only the last showAlias read.
    QTest::newRow("the later of two equal query aliases wins")
        << QStringLiteral("<!DOCTYPE QueryFields>\n<FieldsList>\n <Field queryAlias=\"A\" showAlias=\"first\"/>\n"
                          " <Field queryAlias=\"A\" showAlias=\"second\"/>\n</FieldsList>\n")
        << Aliases{{QStringLiteral("A"), QStringLiteral("second")}};
    // The decoder takes every direct child of whatever root is present. Neither the tag name, the
    // doctype nor the order of the attributes matters.
    QTest::newRow("any tag name, any root, no document type")
        << QStringLiteral("<Other><Item showAlias=\"x\" queryAlias=\"A\"/><Field queryAlias=\"B\" showAlias=\"y\"/></Other>")
        << Aliases{{QStringLiteral("A"), QStringLiteral("x")}, {QStringLiteral("B"), QStringLiteral("y")}};
    QTest::newRow("missing attributes read as empty texts")
        << QStringLiteral("<FieldsList><Field showAlias=\"x\"/><Field queryAlias=\"B\"/></FieldsList>")
        << Aliases{{QString(), QStringLiteral("x")}, {QStringLiteral("B"), QString()}};
    // Only the Group element, the direct child, contributes. Its nested Field is never read.
    QTest::newRow("elements nested deeper are ignored")
        << QStringLiteral("<FieldsList><Group queryAlias=\"G\" showAlias=\"g\"><Field queryAlias=\"A\" showAlias=\"x\"/>"
                          "</Group></FieldsList>")
        << Aliases{{QStringLiteral("G"), QStringLiteral("g")}};
    // A parse failure yields an empty map rather than the entries read before the error.
    QTest::newRow("not well-formed") << QStringLiteral("<FieldsList><Field queryAlias=\"A\"></FieldsList>") << Aliases();
    QTest::newRow("empty text") << QString() << Aliases();
}

void TestQueryUnit::aliasDocumentIsReadLeniently()
{
    QFETCH(QString, text);
    QFETCH(Aliases, aliases);
    QCOMPARE(QueryUnit::decodeQueryShowAliases(text), aliases);
}

void TestQueryUnit::storedQueryIsLoaded()
{
    QueryUnit unit;
    // Setting the id loads name, text and aliases from the stored record. Id 1 is the demo data's
    // query over organisations.
    unit.setQueryId(1);
    QCOMPARE(unit.getQueryId(), 1);
    QCOMPARE(unit.getQueryName(), QStringLiteral("Организации"));
    QCOMPARE(unit.getQueryStr(), organisationsText);
    // The aliases are keyed by query alias and sorted by key, so ИНН comes before Наименование.
    QCOMPARE(unit.getQueryShowAliases(),
             (Aliases{{QStringLiteral("ИНН"), QStringLiteral("ИНН")}, {QStringLiteral("Наименование"), QStringLiteral("Организация")}}));
}

void TestQueryUnit::missingOrNegativeIdKeepsTheValues_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<bool>("logged");
    // With no record of that id, the load finds nothing and says nothing. The values set
    // beforehand survive.
    QTest::newRow("no record of that id") << 987654 << false;
    // -2 widened to an unsigned 64-bit id exceeds 2147483647. The unit logs the warning, skips the
    // load, and still keeps its earlier values.
    QTest::newRow("negative id, widened above the int range") << -2 << true;
}

void TestQueryUnit::missingOrNegativeIdKeepsTheValues()
{
    QFETCH(int, id);
    QFETCH(bool, logged);
    QueryUnit unit;
    unit.setQueryName(QStringLiteral("имя"));
    unit.setQueryStr(QStringLiteral("текст"));
    unit.setQueryShowAliases(Aliases{{QStringLiteral("A"), QStringLiteral("a")}});
    if (logged)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("QueryUnit::Saved-query id \\d+ is above 2147483647")));
    unit.setQueryId(id);
    // The id is stored as given even when nothing was loaded for it.
    QCOMPARE(unit.getQueryId(), id);
    QCOMPARE(unit.getQueryName(), QStringLiteral("имя"));
    QCOMPARE(unit.getQueryStr(), QStringLiteral("текст"));
    QCOMPARE(unit.getQueryShowAliases(), (Aliases{{QStringLiteral("A"), QStringLiteral("a")}}));
}

void TestQueryUnit::firstSaveInsertsAndLaterSavesUpdate()
{
    const int before = QueryFixture::savedQueryCount();
    const Aliases aliases{{QStringLiteral("ОрганизацииНаименование"), QStringLiteral("Организация")},
                          {QStringLiteral("ОрганизацииИНН"), QStringLiteral("ИНН организации")}};
    QueryUnit unit;
    unit.setQueryName(QStringLiteral("Сохраняемый запрос"));
    unit.setQueryStr(QStringLiteral("SELECT Организации.Наименование AS ОрганизацииНаименование FROM "
                                    "Справочники.Организации AS Организации"));
    unit.setQueryShowAliases(aliases);
    // A unit without an id inserts on save and takes the new record's positive id.
    QVERIFY(unit.saveQuery());
    const int id = unit.getQueryId();
    QVERIFY(id > 0);
    QCOMPARE(QueryFixture::savedQueryCount(), before + 1);

    unit.setQueryName(QStringLiteral("Переименованный запрос"));
    unit.setQueryShowAliases(Aliases{{QStringLiteral("ОрганизацииНаименование"), QStringLiteral("Название")}});
    // The second save sees an id and updates that record. This is shown by the total count staying
    // at before + 1 and by no record still carrying the first name.
    QVERIFY(unit.saveQuery());
    QCOMPARE(unit.getQueryId(), id);
    QCOMPARE(QueryFixture::savedQueryCount(), before + 1);
    QCOMPARE(QueryFixture::savedQueryCount(QStringLiteral("Сохраняемый запрос")), 0);

    // A fresh unit reloads from the store, so these checks prove that the update reached the
    // database and not only the unit.
    QueryUnit loaded;
    loaded.setQueryId(id);
    QCOMPARE(loaded.getQueryName(), QStringLiteral("Переименованный запрос"));
    QCOMPARE(loaded.getQueryStr(), unit.getQueryStr());
    QCOMPARE(loaded.getQueryShowAliases(), (Aliases{{QStringLiteral("ОрганизацииНаименование"), QStringLiteral("Название")}}));
    // Neither the insert nor the update may report anything to the user.
    QCOMPARE(fixture.messages->count(), 0);
}

void TestQueryUnit::nameAndTextAreRequired_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    // The message column is the warning text expected in the box. When it is empty, the save must
    // succeed without a box.
    QTest::addColumn<QString>("message");   // empty: the query is stored

    const QString text = QStringLiteral("SELECT Организации.Код FROM Справочники.Организации AS Организации");
    QTest::newRow("no name") << QString() << text << QStringLiteral("Не задано наименование запроса");
    QTest::newRow("no text") << QStringLiteral("Запрос без текста") << QString() << QStringLiteral("Не задано тело запроса");
    // With both fields missing, only one box appears and it names the query name, so the name is
    // checked before the text.
    QTest::newRow("neither: the name is asked for first") << QString() << QString()
                                                           << QStringLiteral("Не задано наименование запроса");
    // The name is not trimmed, so a single blank counts as present and the query is stored.
    QTest::newRow("a name of one blank is a name") << QStringLiteral(" ") << text << QString();
}

void TestQueryUnit::nameAndTextAreRequired()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QString, message);

    const int before = QueryFixture::savedQueryCount();
    // The closer shuts each modal widget that appears during the save and records its class, title
    // and text, so the warning box cannot block the test.
    ModalWidgetCloser closer;
    QueryUnit unit;
    unit.setQueryName(name);
    unit.setQueryStr(text);
    const bool saved = unit.saveQuery();
    QCOMPARE(saved, message.isEmpty());
    if (message.isEmpty()) {
        QCOMPARE(closer.count(), 0);
        QCOMPARE(QueryFixture::savedQueryCount(), before + 1);
        return;
    }
    QCOMPARE(closer.count(), 1);
    const ModalWidgetCloser::Closed box = closer.closed().first();
    QCOMPARE(box.className, QStringLiteral("QMessageBox"));
    QCOMPARE(box.title, QStringLiteral("Внимание"));
    QCOMPARE(box.text, message);
    // A refused save leaves the unit without an id and inserts no record.
    QCOMPARE(unit.getQueryId(), 0);
    QCOMPARE(QueryFixture::savedQueryCount(), before);
}

void TestQueryUnit::failedWriteIsReported()
{
    // An update of a record that is not there.
    QueryUnit missing;
    // This id has no record, so the save is an update that touches no row. It must be reported as
    // a failure whose hint names the id.
    missing.setQueryId(987655);
    missing.setQueryName(QStringLiteral("Потерянный запрос"));
    missing.setQueryStr(QStringLiteral("SELECT Организации.Код FROM Справочники.Организации AS Организации"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Saved query not stored")));
    QVERIFY(!missing.saveQuery());
    QCOMPARE(fixture.messages->count(MessageSink::Error), 1);
    // The message names the query; its text says why.
    QCOMPARE(fixture.messages->last().message, QStringLiteral("Запрос \"Потерянный запрос\" не сохранен"));
    QVERIFY2(fixture.messages->last().hint.contains(QStringLiteral("987655")), qPrintable(fixture.messages->last().hint));
    QCOMPARE(QueryFixture::savedQueryCount(QStringLiteral("Потерянный запрос")), 0);

    // An insert the database refuses: the table is gone for the moment.
    fixture.messages->clear();
    // Renaming the table makes the insert fail inside the database rather than in the unit's own
    // checks.
    QVERIFY(QueryFixture::exec(QStringLiteral("ALTER TABLE s_meta.t_query RENAME TO t_query_away")));
    QueryUnit fresh;
    fresh.setQueryName(QStringLiteral("Новый запрос"));
    fresh.setQueryStr(QStringLiteral("SELECT Организации.Код FROM Справочники.Организации AS Организации"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Saved query not stored")));
    const bool saved = fresh.saveQuery();
    // The table is renamed back before any check of the result. A failing QVERIFY returns at once,
    // and checking first could leave the table missing for every later slot.
    QVERIFY(QueryFixture::exec(QStringLiteral("ALTER TABLE s_meta.t_query_away RENAME TO t_query")));
    QVERIFY(!saved);
    // After a failed insert the id stays 0, so the next save tries an insert again instead of an
    // update.
    QCOMPARE(fresh.getQueryId(), 0);
    QCOMPARE(fixture.messages->count(MessageSink::Error), 1);

    // The same unit stores once the table is back, as a new record.
    QVERIFY(fresh.saveQuery());
    QVERIFY(fresh.getQueryId() > 0);
    QCOMPARE(QueryFixture::savedQueryCount(QStringLiteral("Новый запрос")), 1);
}

void TestQueryUnit::twoSavesOfOneSavedQuery_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("theirs");   // what the other query master changed and stored first
    QTest::addColumn<QString>("mine");     // what this one changed since both read the query
    QTest::addColumn<int>("answer");       // to the refusal: 0 keep mine, 1 read the query again
    QTest::addColumn<QString>("field");    // the field the refusal names; empty: both are stored

    // In the next three rows both sides change the text. The first row keeps her change, the
    // second rereads, and the third runs as the non-administrator user who owns the query she
    // created.
    QTest::newRow("both change the text, she keeps hers")
        << QStringLiteral("demo") << QStringLiteral("text") << QStringLiteral("text") << 0 << QStringLiteral("Запрос");
    QTest::newRow("both change the text, she reads it again")
        << QStringLiteral("demo") << QStringLiteral("text") << QStringLiteral("text") << 1 << QStringLiteral("Запрос");
    QTest::newRow("her own query, both change the text")
        << QStringLiteral("kuznetsova") << QStringLiteral("text") << QStringLiteral("text") << 0 << QStringLiteral("Запрос");
    QTest::newRow("both rename it") << QStringLiteral("demo") << QStringLiteral("name") << QStringLiteral("name") << 0
                                    << QStringLiteral("Наименование");
    // The change bypasses QueryUnit with a direct UPDATE, so the unit must detect it from the
    // stored record alone.
    QTest::newRow("a statement from outside changed the text")
        << QStringLiteral("demo") << QStringLiteral("outside") << QStringLiteral("text") << 1 << QStringLiteral("Запрос");
    // The alias names belong to the text that names the fields.
    QTest::newRow("they named the fields anew, she changed the text")
        << QStringLiteral("kuznetsova") << QStringLiteral("aliases") << QStringLiteral("text") << 0
        << QStringLiteral("Псевдонимы полей");
    // When the two sides changed different fields, no question is asked. The save merges the two
    // changes and succeeds.
    QTest::newRow("they renamed it, she changed the text: both stay")
        << QStringLiteral("kuznetsova") << QStringLiteral("name") << QStringLiteral("text") << 0 << QString();
    QTest::newRow("they changed the text, she renamed it: both stay")
        << QStringLiteral("demo") << QStringLiteral("text") << QStringLiteral("name") << 0 << QString();
}

// Two query masters have one saved query open; the one opened later stores its change first. The
// other's save stores what it changed over what the first left alone; a part both changed is not
// written over unasked: she reads what changed and keeps hers (her next save stores it) or reads
// the query again.
void TestQueryUnit::twoSavesOfOneSavedQuery()
{
    QFETCH(QString, user);
    QFETCH(QString, theirs);
    QFETCH(QString, mine);
    QFETCH(int, answer);
    QFETCH(QString, field);
    // The query is created under this login, so in each row the same user owns and edits the
    // record.
    QVERIFY(fixture.database.connectUser(user));
    // The guard restores the demo login however the slot ends, including when a QVERIFY returns
    // early.
    const auto back = qScopeGuard([this] { QVERIFY(fixture.database.connectUser(DemoDatabase::demoLogin)); });
    // The data tag makes each row's query name unique, so rows never collide in the store.
    const QString name = QStringLiteral("Общий запрос: %1").arg(QTest::currentDataTag());
    const QString names = QStringLiteral("SELECT Организации.Наименование AS Название FROM Справочники.Организации AS "
                                         "Организации");
    const Aliases aliases{{QStringLiteral("Название"), QStringLiteral("Организация")}};
    QueryUnit created;
    created.setQueryName(name);
    created.setQueryStr(organisationsText);
    created.setQueryShowAliases(aliases);
    QVERIFY(created.saveQuery());
    const int id = created.getQueryId();

    // Both units read the same stored state before either one changes anything.
    QueryUnit earlier, later;
    earlier.setQueryId(id);
    later.setQueryId(id);
    // What each changes: the other's values are told apart from hers.
    auto change = [&](QueryUnit &unit, const QString &what, const QString &whose) {
        if (what == QStringLiteral("name"))
            unit.setQueryName(name + QLatin1Char(' ') + whose);
        else if (what == QStringLiteral("aliases"))
            unit.setQueryShowAliases(Aliases{{QStringLiteral("Название"), whose}});
        else
            unit.setQueryStr(names + QStringLiteral(" WHERE Организации.Наименование <> '%1'").arg(whose));
    };
    // This branch appends ORDER BY 1 to the text directly in the table, without a QueryUnit.
    if (theirs == QStringLiteral("outside")) {
        QVERIFY(QueryFixture::exec(QStringLiteral("UPDATE s_meta.t_query SET query = '%1 ORDER BY 1' WHERE id = %2")
                                       .arg(names).arg(id)));
    } else {
        change(later, theirs, QStringLiteral("его"));
        QVERIFY(later.saveQuery());
    }
    // This reads back what the first writer left in the store. These values are what "theirs"
    // means in every later comparison.
    QueryUnit stored;
    stored.setQueryId(id);
    const QString theirName = stored.getQueryName(), theirText = stored.getQueryStr();
    const Aliases theirAliases = stored.getQueryShowAliases();

    // The earlier unit changes its stale copy, so its save must reconcile against the newer stored
    // record.
    change(earlier, mine, QStringLiteral("её"));
    const QString myName = earlier.getQueryName(), myText = earlier.getQueryStr();
    const Aliases myAliases = earlier.getQueryShowAliases();
    fixture.messages->clear();
    // The queued answer is what the recorder gives to the refusal's question: 0 keeps her changes,
    // 1 rereads the record.
    fixture.messages->addAnswer(answer);
    if (!field.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Saved query %1 not stored").arg(id)));
    const bool saved = earlier.saveQuery();
    QCOMPARE(saved, field.isEmpty());
    QueryUnit now;
    now.setQueryId(id);
    if (field.isEmpty()) {
        // Each stored what they changed; she holds the query as it is stored now.
        QCOMPARE(fixture.messages->count(), 0);
        // After a merge, the name comes from whoever renamed and the text from whoever changed it.
        // For example, when they changed the text and she renamed, the stored name is hers and the
        // stored text is theirs.
        QCOMPARE(now.getQueryName(), mine == QStringLiteral("name") ? myName : theirName);
        QCOMPARE(now.getQueryStr(), mine == QStringLiteral("text") ? myText : theirText);
        QCOMPARE(earlier.getQueryName(), now.getQueryName());
        QCOMPARE(earlier.getQueryStr(), now.getQueryStr());
        return;
    }
    // A conflict produces exactly one question, with both answers offered in this order.
    QCOMPARE(fixture.messages->count(MessageSink::Question), 1);
    const MessageRecorder::Message asked = fixture.messages->messages(MessageSink::Question).first();
    QCOMPARE(asked.answers, (QStringList{QStringLiteral("Оставить мои изменения"), QStringLiteral("Перечитать запись")}));
    QVERIFY2(asked.message.startsWith(QStringLiteral("Запрос \"%1\" не сохранен.\n\n").arg(myName)), qPrintable(asked.message));
    QVERIFY2(asked.message.contains(QStringLiteral("Пока запрос был открыт, другое значение теперь у поля \"%1\", которое "
                                                   "изменили и вы.").arg(field)),
             qPrintable(asked.message));
    // Nothing of hers is stored.
    QCOMPARE(now.getQueryName(), theirName);
    QCOMPARE(now.getQueryStr(), theirText);
    QCOMPARE(now.getQueryShowAliases(), theirAliases);
    if (answer == 1) {
        // She reads what is stored now, hers dropped; a save then stores nothing new.
        QVERIFY(earlier.rereadOnLastSave());
        QCOMPARE(earlier.getQueryName(), theirName);
        QCOMPARE(earlier.getQueryStr(), theirText);
        QVERIFY(earlier.saveQuery());
        return;
    }
    // Kept, hers is in the unit and her next save stores it over theirs.
    QVERIFY(!earlier.rereadOnLastSave());
    QCOMPARE(earlier.getQueryStr(), myText);
    fixture.messages->clear();
    // After she kept her changes, the unit accepts its own values as the latest. The next save
    // overwrites theirs without asking again.
    QVERIFY(earlier.saveQuery());
    QCOMPARE(fixture.messages->count(), 0);
    QueryUnit last;
    last.setQueryId(id);
    // When she renamed, only her name wins and the text and aliases stay theirs. When she changed
    // the text, her text and the aliases she held win, because the aliases follow the text.
    QCOMPARE(last.getQueryName(), mine == QStringLiteral("name") ? myName : theirName);
    QCOMPARE(last.getQueryStr(), mine == QStringLiteral("name") ? theirText : myText);
    QCOMPARE(last.getQueryShowAliases(), mine == QStringLiteral("name") ? theirAliases : myAliases);
}

void TestQueryUnit::idAboveIntRangeIsRefused()
{
    // Make the store's next id 3000000001.
    if (fixture.database.isPostgres())
        QVERIFY(QueryFixture::exec(QStringLiteral(
            "SELECT setval(pg_get_serial_sequence('s_meta.t_query', 'id'), 3000000000)")));
    else
        QVERIFY(QueryFixture::exec(QStringLiteral(
            "INSERT INTO s_meta.t_query (id, uuid, name_full, query) VALUES (3000000000, 'u3e9', 'Большой код', 'x')")));

    const int before = QueryFixture::savedQueryCount();
    QueryUnit unit;
    unit.setQueryName(QStringLiteral("Запрос с большим кодом"));
    unit.setQueryStr(QStringLiteral("SELECT Организации.Код FROM Справочники.Организации AS Организации"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Код нового запроса 3000000001 больше 2147483647")));
    // The unit refuses because 3000000001 cannot be held in an int. Its id stays 0 and the record
    // count is unchanged.
    QVERIFY(!unit.saveQuery());
    QCOMPARE(unit.getQueryId(), 0);
    QCOMPARE(QueryFixture::savedQueryCount(), before);
    QCOMPARE(fixture.messages->count(MessageSink::Error), 1);

    // A unit holding a widened negative id never writes under it.
    QueryUnit negative;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("is above 2147483647; nothing loaded")));
    // Loading with -1 is refused with the warning, and the unit keeps -1 as its id.
    negative.setQueryId(-1);
    negative.setQueryName(QStringLiteral("Отрицательный код"));
    negative.setQueryStr(QStringLiteral("SELECT Организации.Код FROM Справочники.Организации AS Организации"));
    // The id -1 widened to unsigned 64 bits is 18446744073709551615. The save is refused on that
    // value, so no row is written under it.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Код запроса 18446744073709551615 больше")));
    QVERIFY(!negative.saveQuery());
    QCOMPARE(QueryFixture::savedQueryCount(), before);
}

void TestQueryUnit::preparedQueryRunsItsText()
{
    QueryUnit first;
    first.setQueryId(1);
    // Preparing returns a key under which the query's data unit can be fetched. An empty key would
    // mean nothing was prepared.
    const QString key = first.prepareQuery();
    QVERIFY(!key.isEmpty());
    // Every preparation gets a unit of its own, even for the same query.
    QVERIFY(first.prepareQuery() != key);
}

// Raw SQL in a saved query skips every access rule: a user without the administrator role can
// neither store nor run one, and nobody's changes data.
void TestQueryUnit::nativeTextIsAnAdministratorsAndNeverWrites()
{
    const QString update = QStringLiteral("NATIVE UPDATE s_content.\"Роли\" SET \"Наименование\" = 'Взломано' WHERE \"Код\" = 1");
    const QString select = QStringLiteral("NATIVE SELECT \"НомерКонтракта\", \"ЦенаРаботы\" FROM s_content.\"ДоговорныеДокументы\"");
    // The role name is read directly with SQL and bypasses the units, so any write by a NATIVE
    // update would show up here.
    auto roleName = []() {
        QSqlQuery q;
        return q.exec(QStringLiteral("SELECT \"Наименование\" FROM s_content.\"Роли\" WHERE \"Код\" = 1")) && q.next()
            ? q.value(0).toString() : QString();
    };
    // The rows a prepared query gives, or its error.
    auto run = [](QueryUnit &unit, QString *error) {
        ObjectDataUnit *data = objectDataHelper->getQueryDataUnit(unit.prepareQuery());
        if (!data)
            return -1;
        const bool ok = data->refresh();
        *error = data->lastError();
        const int rows = ok ? data->getDataItemsCount() : -1;
        objectDataHelper->deleteObjectDataUnit(data);
        return rows;
    };
    const QString before = roleName();
    QVERIFY(!before.isEmpty());
    const int saved = QueryFixture::savedQueryCount();

    // The administrator stores both; the update still changes nothing when run.
    QueryUnit adminUpdate;
    adminUpdate.setQueryName(QStringLiteral("Изменение ролей"));
    adminUpdate.setQueryStr(update);
    QVERIFY(adminUpdate.saveQuery());
    QueryUnit adminSelect;
    adminSelect.setQueryName(QStringLiteral("Все контракты"));
    adminSelect.setQueryStr(select);
    QVERIFY(adminSelect.saveQuery());
    QString error;
    // Running the NATIVE UPDATE must fail with an error text and must leave the role's name
    // unchanged.
    QCOMPARE(run(adminUpdate, &error), -1);
    QVERIFY(!error.isEmpty());
    QCOMPARE(roleName(), before);
    // The NATIVE SELECT returns the six contract rows of the demo data.
    QCOMPARE(run(adminSelect, &error), 6);

    // kuznetsova can store no raw SQL, and runs none of the administrator's.
    QVERIFY(fixture.database.connectUser(QStringLiteral("kuznetsova")));
    QueryUnit own;
    own.setQueryName(QStringLiteral("Свой запрос"));
    own.setQueryStr(select);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Saved query not stored")));
    // Storing raw SQL is refused with exactly one error, and the hint mentions the administrator.
    QVERIFY(!own.saveQuery());
    QCOMPARE(own.getQueryId(), 0);
    QCOMPARE(fixture.messages->count(MessageSink::Error), 1);
    QCOMPARE(fixture.messages->last().message, QStringLiteral("Запрос \"Свой запрос\" не сохранен"));
    QVERIFY2(fixture.messages->last().hint.contains(QStringLiteral("администратор")),
             qPrintable(fixture.messages->last().hint));
    // Another user's query is hers to read, not to change: she is told so in the message's text.
    fixture.messages->clear();
    QueryUnit others;
    others.setQueryId(1);   // the administrator's "Организации" of the demo data
    QCOMPARE(others.getQueryName(), QStringLiteral("Организации"));
    others.setQueryName(QStringLiteral("Чужой запрос"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Saved query not stored")));
    // Changing another user's query is refused with this exact hint, and no record takes the new
    // name.
    QVERIFY(!others.saveQuery());
    QCOMPARE(fixture.messages->count(MessageSink::Error), 1);
    QCOMPARE(fixture.messages->last().message, QStringLiteral("Запрос \"Чужой запрос\" не сохранен"));
    QCOMPARE(fixture.messages->last().hint,
             QStringLiteral("Сохраненный запрос может изменить только его автор или администратор"));
    QCOMPARE(QueryFixture::savedQueryCount(QStringLiteral("Чужой запрос")), 0);
    // Nor turn a stored meta-query into raw SQL.
    QueryUnit loaded;
    loaded.setQueryId(adminSelect.getQueryId());
    // This stored SELECT query is loaded and its text replaced with the NATIVE UPDATE. The save
    // must be refused.
    loaded.setQueryStr(update);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Saved query not stored")));
    QVERIFY(!loaded.saveQuery());
    // Both administrator queries are still stored unchanged. Running either as this user fails
    // with an error that mentions the administrator.
    for (QueryUnit *unit : {&adminUpdate, &adminSelect}) {
        QueryUnit stored;
        stored.setQueryId(unit->getQueryId());
        QCOMPARE(stored.getQueryStr(), unit->getQueryStr());
        QCOMPARE(run(stored, &error), -1);
        QVERIFY2(error.contains(QStringLiteral("администратор")), qPrintable(error));
    }
    QCOMPARE(roleName(), before);
    // Only the two administrator queries were added; every refused save wrote nothing.
    QCOMPARE(QueryFixture::savedQueryCount(), saved + 2);
    // Switching back to the demo login lets later slots run as the administrator.
    QVERIFY(fixture.database.connectUser(DemoDatabase::demoLogin));
}

// QTEST_MAIN builds the test's main and the application object that the message boxes and the
// modal closer need.
QTEST_MAIN(TestQueryUnit)
#include "tst_queryunit.moc"
