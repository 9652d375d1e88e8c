// The meta-query language against the demo data: every form it reads, the two output forms,
// the record-set filters, and input that must not change what the SQL does.
#include <QTest>
#include <QSqlQuery>
#include <QSqlError>
#include <QSqlRecord>
#include <QScopeGuard>

#include "dbutils.h"
#include "demodatabase.h"
#include "objecthelper.h"
#include "queryparser.h"
#include "querysyntax.h"
#include "testsupport.h"
#include "translatormetaquery.h"

using Binds = QList<DBUtils::QueryBindValue>;
// Registers the bind list as a metatype so data rows can carry it through `QTest::addColumn` and
// `QFETCH`.
Q_DECLARE_METATYPE(Binds)

class MetaQueryTest : public QObject
{
    Q_OBJECT
    DemoDatabase demo;
    // Created in `initTestCase` and deleted in `cleanupTestCase`. It is also handed to
    // `objectTranslatorMetaQuery` so that code reaching the translator through that global finds
    // this instance.
    TranslatorMetaQuery *translator = nullptr;

    // The values of one result column, in row order.
    QStringList run(const QString &metaQuery, const Binds &binds, const QString &column, QString *error = nullptr)
    {
        // `execQuery` fills `fieldMap`, which maps a selected name or alias to the column name in
        // the result. That is why the column is looked up through it.
        QMap<QString, QString> fieldMap;
        TranslatorMetaQuery::Result r = translator->execQuery(metaQuery, fieldMap, binds, true);
        if (error)
            *error = r.error;
        // A failure returns a marker row instead of an empty list, so it can never match a row
        // expecting no results, such as the empty IN list.
        if (!r.success)
            return {QStringLiteral("<failed>")};
        QStringList values;
        // A column missing from `fieldMap` gives an empty name, and every value read with it is
        // then empty.
        const QString col = fieldMap.value(column);
        while (r.query.next())
            values << r.query.value(col).toString();
        return values;
    }

private slots:
    // `setUp` builds the demo database under the name "metaquery". If it fails, every test of the
    // class stops, since none can run without the data.
    void initTestCase()
    {
        if (TestSupport::isPostgresRun())
            VN_REQUIRE_POSTGRES();
        QVERIFY2(demo.setUp(QStringLiteral("metaquery")), qPrintable(demo.errorString()));
        translator = new TranslatorMetaQuery(false, nullptr);
        objectTranslatorMetaQuery = translator;
    }
    void cleanupTestCase()
    {
        delete translator;
        demo.tearDown();
    }

    // The rows come back in no set order, so they are sorted. The map key is the bare field name,
    // although the select item is qualified by its alias.
    void loginsAreListed()
    {
        QMap<QString, QString> fieldMap;
        TranslatorMetaQuery::Result r = translator->execQuery(
            QStringLiteral("SELECT Пользователи.Логин FROM Справочники.Пользователи AS Пользователи"), fieldMap, {}, true);
        QVERIFY2(r.success, qPrintable(r.error));
        QVERIFY(fieldMap.contains(QStringLiteral("Логин")));
        QStringList logins;
        while (r.query.next())
            logins << r.query.value(fieldMap.value(QStringLiteral("Логин"))).toString();
        logins.sort();
        QCOMPARE(logins, (QStringList{"demo", "ivanov", "kuznetsova", "petrova", "sidorov"}));
    }

    // The bind name with and without its leading colon must both fill `:userName`. Exactly one row
    // is expected, and the second `next()` checks that.
    void userIsFoundByNamedBind()
    {
        const QString text = QStringLiteral("SELECT Пользователи.Код, Пользователи.Соль, Пользователи.Пароль FROM "
                                            "Справочники.Пользователи AS Пользователи WHERE Пользователи.Логин=:userName");
        for (const QString &placeholder : {QStringLiteral("userName"), QStringLiteral(":userName")}) {
            QMap<QString, QString> fieldMap;
            TranslatorMetaQuery::Result r = translator->execQuery(
                text, fieldMap, {DBUtils::QueryBindValue(placeholder, QStringLiteral("petrova"))}, true);
            QVERIFY2(r.success, qPrintable(r.error));
            QVERIFY(r.query.next());
            QCOMPARE(r.query.value(fieldMap.value(QStringLiteral("Код"))).toULongLong(), 3ull);
            QCOMPARE(r.query.value(fieldMap.value(QStringLiteral("Соль"))).toString(), QStringLiteral("7b0d4e92a1c6f358"));
            QCOMPARE(r.query.value(fieldMap.value(QStringLiteral("Пароль"))).toString(),
                     QStringLiteral("d10e9497ea120b275f9a1901baab503201e26937"));
            QVERIFY(!r.query.next());
        }
    }

    // Every form of the language, run in both output forms; `ordered` rows compare in order.
    void formsGiveTheDemoRows_data()
    {
        // `ordered` false sorts both lists before comparing. The `add` helper defaults to
        // unordered rows and no binds.
        QTest::addColumn<QString>("metaQuery");
        QTest::addColumn<Binds>("binds");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<bool>("ordered");
        // The three prefixes end in `WHERE`, so a row supplies only its condition.
        const QString users = QStringLiteral("SELECT П.Логин FROM Справочники.Пользователи AS П WHERE ");
        const QString contracts = QStringLiteral("SELECT Д.НомерКонтракта FROM Справочники.ДоговорныеДокументы AS Д WHERE ");
        const QString stages = QStringLiteral("SELECT Э.Код FROM Справочники.Этапы AS Э WHERE ");
        auto add = [](const char *name, const QString &q, const QString &col, const QStringList &rows,
                      bool ordered = false, const Binds &binds = {}) {
            QTest::newRow(name) << q << binds << col << rows << ordered;
        };
        add("full name with AS", QStringLiteral("SELECT О.Наименование FROM Справочники.Организации AS О WHERE О.Код = 3"),
            "Наименование", {"ООО «КБ Орион»"});
        add("singular full name", QStringLiteral("SELECT О.ИНН FROM Справочник.Организации AS О WHERE О.Код=1"),
            "ИНН", {"7710539135"});
        // The table is named without its kind and without an alias; the name itself serves as the
        // alias.
        add("bare alias as table", QStringLiteral("SELECT Организации.Код FROM Организации WHERE Организации.Код <= 2"),
            "Код", {"1", "2"});
        add("alias without AS", QStringLiteral("SELECT О.Код FROM Справочники.Организации О WHERE О.Код >= 4"),
            "Код", {"4", "5"});
        add("inner join", QStringLiteral("SELECT П.Логин, О.Наименование FROM Справочники.Пользователи AS П INNER JOIN "
                                         "Справочники.Организации AS О ON О.Код = П.Организация WHERE О.Код = 2"),
            "Логин", {"ivanov"});
        add("plain join", QStringLiteral("SELECT П.Логин FROM Справочники.Пользователи AS П JOIN "
                                         "Справочники.Организации AS О ON О.Код = П.Организация WHERE О.ИНН = '7801000033'"),
            "Логин", {"petrova"});
        // A self join: the contracts whose parent lookup finds nothing are the top-level ones.
        add("left join", QStringLiteral("SELECT Д.НомерКонтракта FROM Справочники.ДоговорныеДокументы AS Д LEFT JOIN "
                                        "Справочники.ДоговорныеДокументы AS Р ON Р.Код = Д.ИдентификаторРодительскойЗаписи "
                                        "WHERE Р.Код IS NULL"),
            "НомерКонтракта", {"ГК-02.512.22.0031", "ГК-14.101.21.0007", "К-2023/3"});
        add("right join", QStringLiteral("SELECT Р.НомерКонтракта FROM Справочники.ДоговорныеДокументы AS Д RIGHT OUTER JOIN "
                                         "Справочники.ДоговорныеДокументы AS Р ON Д.ИдентификаторРодительскойЗаписи = Р.Код "
                                         "WHERE Д.Код IS NULL"),
            "НомерКонтракта", {"Д-2022/07", "Д-2022/118", "К-2023/3"});
        // Contracts with no stage at all are those where the stage side of the full join is NULL.
        add("full join", QStringLiteral("SELECT Д.НомерКонтракта FROM Справочники.Этапы AS Э FULL JOIN "
                                        "Справочники.ДоговорныеДокументы AS Д ON Э.НомерКонтракта = Д.Код WHERE Э.Код IS NULL"),
            "НомерКонтракта", {"Д-2022/07", "Д-2022/118"});
        add("cross join", QStringLiteral("SELECT О.Код FROM Справочники.Организации AS О CROSS JOIN "
                                         "Справочники.ГруппыПользователей AS Г WHERE Г.Код = 1 AND О.Код < 3"),
            "Код", {"1", "2"});
        // A part table is named under its owner and joined to it through `Ссылка`; the next row
        // names the same part table by its kind.
        add("part table by owner", QStringLiteral("SELECT Г.Наименование FROM Справочники.ГруппыПользователей AS Г INNER JOIN "
                                                  "Справочники.ГруппыПользователей.ПользователиГруппы AS ГП ON ГП.Ссылка = Г.Код "
                                                  "WHERE ГП.Пользователь = 3"),
            "Наименование", {"Патентный отдел"});
        add("part table by kind", QStringLiteral("SELECT ГП.Пользователь FROM ТабличныеЧасти.ПользователиГруппы AS ГП "
                                                 "WHERE ГП.Ссылка = 1"),
            "Пользователь", {"1", "2"});
        // A dotted path through a reference field is read as a join to the referenced table; the
        // selected path carries the alias `Орг`.
        add("link path", QStringLiteral("SELECT П.Логин, П.Организация.Наименование AS Орг FROM Справочники.Пользователи AS П "
                                        "WHERE П.Организация.ИНН = '7801000033'"),
            "Орг", {"ООО «КБ Орион»"});
        add("two-step link path", QStringLiteral("SELECT Э.Код FROM Справочники.Этапы AS Э "
                                                 "WHERE Э.НомерКонтракта.Заказчик.ИНН = '7710539135'"),
            "Код", {"1", "2", "5"});
        add("equal", users + "П.Код = 2", "Логин", {"ivanov"});
        add("not equal !=", users + "П.Код != 1 AND П.Код != 2", "Логин", {"kuznetsova", "petrova", "sidorov"});
        add("not equal <>", users + "П.Код <> 1 AND П.Код<>3 AND П.Код <> 4", "Логин", {"ivanov", "kuznetsova"});
        add("less", users + "П.Код < 2", "Логин", {"demo"});
        add("greater", users + "П.Код > 4", "Логин", {"kuznetsova"});
        add("less or equal", users + "П.Код <= 2", "Логин", {"demo", "ivanov"});
        add("greater or equal", users + "П.Код >= 4", "Логин", {"kuznetsova", "sidorov"});
        add("like", users + "П.Логин LIKE 'p%'", "Логин", {"petrova"});
        add("not like", users + "П.Логин NOT LIKE '%ov'", "Логин", {"demo", "kuznetsova", "petrova"});
        add("ilike folds Cyrillic", QStringLiteral("SELECT О.Код FROM Справочники.Организации AS О WHERE О.Наименование ILIKE '%ЗАВОД%'"),
            "Код", {"4"});
        add("ilike folds Latin", users + "П.Логин ILIKE 'IVAN%'", "Логин", {"ivanov"});
        add("is null", contracts + "Д.ИдентификаторРодительскойЗаписи IS NULL", "НомерКонтракта",
            {"ГК-02.512.22.0031", "ГК-14.101.21.0007", "К-2023/3"});
        add("is not null", contracts + "Д.ИдентификаторРодительскойЗаписи IS NOT NULL", "НомерКонтракта",
            {"Д-2021/45", "Д-2022/07", "Д-2022/118"});
        add("in list", users + "П.Код IN (1, 3, 5)", "Логин", {"demo", "kuznetsova", "petrova"});
        add("in list across lines", users + "П.Логин IN ('demo',\n'sidorov')", "Логин", {"demo", "sidorov"});
        add("not in list", users + "П.Код NOT IN (1,2,3)", "Логин", {"kuznetsova", "sidorov"});
        // An empty IN list is read as false and an empty NOT IN as true. With `Код < 3` that
        // leaves codes 1 and 2.
        add("empty in list is false", users + "П.Код IN ()", "Логин", {});
        add("empty not in list is true", users + "П.Код NOT IN () AND П.Код < 3", "Логин", {"demo", "ivanov"});
        add("and or not with brackets", users + "(П.Код = 1 OR П.Код = 2) AND NOT П.Логин = 'demo'", "Логин", {"ivanov"});
        // OR binds looser than AND: `Код=1 OR (Код=2 AND Логин='demo')`. Code 2 is `ivanov`, so
        // only code 1 (`demo`) remains.
        add("or binds looser than and", users + "П.Код = 1 OR П.Код = 2 AND П.Логин = 'demo'", "Логин", {"demo"});
        // `NOT (Код > 1 AND Код < 5)` keeps codes 1 and 5.
        add("not of a group", users + "NOT (П.Код > 1 AND П.Код < 5)", "Логин", {"demo", "kuznetsova"});
        add("bind with colon", users + "П.Логин = :login", "Логин", {"sidorov"}, false,
            {DBUtils::QueryBindValue(QStringLiteral(":login"), QStringLiteral("sidorov"))});
        add("bind without colon", users + "П.Логин=:login OR П.Код = :id", "Логин", {"demo", "sidorov"}, false,
            {DBUtils::QueryBindValue(QStringLiteral("login"), QStringLiteral("sidorov")),
             DBUtils::QueryBindValue(QStringLiteral("id"), 1)});
        // The text "2" is bound to a numeric field and must be converted before it compares.
        add("bind converted to the field type", users + "П.Код = :id", "Логин", {"ivanov"}, false,
            {DBUtils::QueryBindValue(QStringLiteral("id"), QStringLiteral("2"))});
        add("order by desc", QStringLiteral("SELECT П.Логин FROM Справочники.Пользователи AS П ORDER BY П.Логин DESC"),
            "Логин", {"sidorov", "petrova", "kuznetsova", "ivanov", "demo"}, true);
        // Stages with a parent come first in descending parent order; those with none come after
        // them, and `Код` breaks ties.
        add("order by nulls last", QStringLiteral("SELECT Э.Код FROM Справочники.Этапы AS Э "
                                                  "ORDER BY Э.РодительскийЭтап DESC NULLS LAST, Э.Код"),
            "Код", {"4", "3", "1", "2", "5", "6"}, true);
        add("order by a select alias", QStringLiteral("SELECT П.Код AS Номер FROM Справочники.Пользователи AS П "
                                                      "WHERE П.Код < 4 ORDER BY Номер DESC"),
            "Номер", {"3", "2", "1"}, true);
        add("select item without AS", QStringLiteral("SELECT П.Логин Имя FROM Справочники.Пользователи AS П WHERE П.Код = 5"),
            "Имя", {"kuznetsova"});
        add("closing semicolon", QStringLiteral("SELECT\n П.Логин AS Логин\nFROM\n Справочники.Пользователи AS П\nWHERE\n П.Код = 4;"),
            "Логин", {"sidorov"});
        add("lower-case keywords", QStringLiteral("select п.Логин from Справочники.Пользователи as п where п.Код in (2) and п.Логин is not null"),
            "Логин", {"ivanov"});
        // A date literal written with points must be accepted as a date.
        add("date written with points", stages + "Э.ДатаОкончания >= '2024.01.01' ORDER BY Э.ДатаОкончания DESC",
            "Код", {"2", "4", "6"}, true);
        add("date bound as a date", stages + "Э.ДатаНачала = :d", "Код", {"4"}, false,
            {DBUtils::QueryBindValue(QStringLiteral("d"), QDate(2022, 6, 1))});
        add("money compared as a number", stages + "Э.ЦенаЭтапа > 7000000", "Код", {"1", "2", "5"});
        add("flag equal to TRUE", contracts + "Д.ПризнакГруппы = TRUE", "НомерКонтракта",
            {"ГК-02.512.22.0031", "ГК-14.101.21.0007"});
        // Plain SQL `<> TRUE` would drop rows whose flag is NULL, yet those rows are expected
        // here, as they are for the NOT form in the next row.
        add("NULL flag is not true", contracts + "Д.ПризнакГруппы <> TRUE", "НомерКонтракта",
            {"Д-2021/45", "Д-2022/07", "Д-2022/118", "К-2023/3"});
        add("NOT of a TRUE comparison", contracts + "NOT Д.ПризнакГруппы = TRUE", "НомерКонтракта",
            {"Д-2021/45", "Д-2022/07", "Д-2022/118", "К-2023/3"});
        // A doubled quote stands for one quote inside the literal, so the text is a single value
        // matching no login; only code 1 passes.
        add("quoted literal", users + "П.Логин = 'o''brien' OR П.Код = 1", "Логин", {"demo"});
        add("IN the values of a sub-query with a bind",
            QStringLiteral("SELECT О.Наименование FROM Справочники.Организации AS О WHERE О.Код IN (SELECT Д.Заказчик "
                           "FROM Справочники.ДоговорныеДокументы AS Д WHERE Д.НомерКонтракта = :n)"),
            "Наименование", {"ООО «КБ Орион»"}, false, {DBUtils::QueryBindValue(QStringLiteral("n"), QStringLiteral("Д-2022/07"))});
    }
    // Each text is checked in both forms: executed with bound values through `run`, and as
    // self-contained SQL from `translateToText` executed directly. Both must give the same rows.
    void formsGiveTheDemoRows()
    {
        QFETCH(QString, metaQuery);
        QFETCH(Binds, binds);
        QFETCH(QString, column);
        QFETCH(QStringList, expected);
        QFETCH(bool, ordered);
        QString error;
        QStringList rows = run(metaQuery, binds, column, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        if (!ordered) {
            rows.sort();
            expected.sort();
        }
        QCOMPARE(rows, expected);

        // The self-contained form gives the same rows.
        const QString sql = translator->translateToText(metaQuery, binds, &error);
        QVERIFY2(!sql.isEmpty(), qPrintable(error));
        // The self-contained text must carry no `?` placeholders unless the meta-query itself had
        // one, so every bind value is written into the text.
        QVERIFY(!sql.contains(QLatin1Char('?')) || metaQuery.contains(QLatin1Char('?')));
        // `translateToText` returns only SQL, so a parser is built just for the field map that
        // names the column in this form.
        QueryParser parser(objectHelper);
        const QueryParser::Translation t = parser.translate(metaQuery, binds);
        QSqlQuery q;
        QVERIFY2(q.exec(sql), qPrintable(sql));
        QStringList inlined;
        while (q.next())
            inlined << q.value(t.fieldMap.value(column)).toString();
        if (!ordered)
            inlined.sort();
        QCOMPARE(inlined, expected);
    }

    // Texts the translator refuses: nothing runs, and the message says why.
    void refusedTextsRunNothing_data()
    {
        // `errorPart` is a fragment the refusal message must contain, whether it names the
        // offending token or the word for the rule broken.
        QTest::addColumn<QString>("metaQuery");
        QTest::addColumn<QString>("errorPart");
        QTest::newRow("unknown table") << "SELECT Х.Наименование FROM Справочники.НетТакойТаблицы AS Х" << "НетТакойТаблицы";
        QTest::newRow("unknown kind") << "SELECT Х.Логин FROM Таблицы.Пользователи AS Х" << "Таблицы.Пользователи";
        QTest::newRow("unknown field") << "SELECT П.Нет FROM Справочники.Пользователи AS П" << "Нет";
        QTest::newRow("unknown alias") << "SELECT Х.Логин FROM Справочники.Пользователи AS П" << "Х";
        QTest::newRow("unknown field in condition") << "SELECT П.Логин FROM Справочники.Пользователи AS П WHERE П.Пароль2 = 1" << "Пароль2";
        QTest::newRow("link path through a plain field") << "SELECT П.Логин.Код FROM Справочники.Пользователи AS П" << "ссылкой";
        // Only SELECT statements are read; other statements are refused with a message naming
        // SELECT.
        QTest::newRow("delete") << "DELETE FROM Справочники.Пользователи" << "SELECT";
        QTest::newRow("update") << "UPDATE Справочники.Пользователи SET Логин = 'x'" << "SELECT";
        // A second statement after the semicolon is refused, as is a semicolon followed by more
        // text in the next rows.
        QTest::newRow("second statement") << "SELECT П.Логин FROM Справочники.Пользователи AS П; DELETE FROM Справочники.Пользователи" << "DELETE";
        QTest::newRow("comment") << "SELECT П.Логин FROM Справочники.Пользователи AS П -- WHERE" << "комментарии";
        QTest::newRow("missing bind") << "SELECT П.Логин FROM Справочники.Пользователи AS П WHERE П.Логин = :who" << ":who";
        QTest::newRow("text for a number") << "SELECT П.Логин FROM Справочники.Пользователи AS П WHERE П.Код = 'one'" << "Код";
        QTest::newRow("bad date") << "SELECT Э.Код FROM Справочники.Этапы AS Э WHERE Э.ДатаНачала = '2024.13.45'" << "ДатаНачала";
        QTest::newRow("unclosed string") << "SELECT П.Логин FROM Справочники.Пользователи AS П WHERE П.Логин = 'x" << "кавычка";
        QTest::newRow("alias twice") << "SELECT П.Логин FROM Справочники.Пользователи AS П CROSS JOIN Справочники.Организации AS П" << "П";
        QTest::newRow("semicolon inside") << "SELECT П.Логин FROM Справочники.Пользователи AS П; WHERE П.Код = 1" << "WHERE";
        const QString inOrganisations = QStringLiteral("SELECT П.Логин FROM Справочники.Пользователи AS П WHERE П.Организация IN ");
        // A sub-query used with IN must select exactly one field and may name only its own tables.
        // A reserved alias prefix is refused, and so is an ORDER BY, at the place where the
        // closing bracket is expected.
        QTest::newRow("sub-query of two fields")
            << inOrganisations + "(SELECT О.Код, О.ИНН FROM Справочники.Организации AS О)" << "одно поле";
        QTest::newRow("sub-query naming the statement's table")
            << inOrganisations + "(SELECT П.Организация FROM Справочники.Организации AS О)" << "П";
        QTest::newRow("sub-query with a reserved alias")
            << inOrganisations + "(SELECT vn_x.Код FROM Справочники.Организации AS vn_x)" << "vn_x";
        QTest::newRow("sub-query with an order") << inOrganisations + "(SELECT О.Код FROM Справочники.Организации AS О ORDER BY О.Код)"
                                                 << "ожидается «)»";
    }
    // A refused text is never executed: `execQuery` fails with empty SQL, and `translateToText`
    // returns nothing. Both give a message containing the same fragment.
    void refusedTextsRunNothing()
    {
        QFETCH(QString, metaQuery);
        QFETCH(QString, errorPart);
        QMap<QString, QString> fieldMap;
        const TranslatorMetaQuery::Result r = translator->execQuery(metaQuery, fieldMap, {}, true);
        QVERIFY(!r.success);
        QVERIFY(r.sql.isEmpty());
        QVERIFY2(r.error.contains(errorPart), qPrintable(r.error));
        QString error;
        QVERIFY(translator->translateToText(metaQuery, {}, &error).isEmpty());
        QVERIFY2(error.contains(errorPart), qPrintable(error));
    }

    // Hostile values, binds, aliases and names: in both forms they find no rows or are refused,
    // and the users table is unchanged afterwards.
    void injectionChangesNothing_data()
    {
        // Each row must either find no rows or be refused. `byLogin` ends in `= `, so a literal
        // completes it, and `byBind` compares with `:login`.
        QTest::addColumn<QString>("metaQuery");
        QTest::addColumn<Binds>("binds");
        const QString byLogin = QStringLiteral("SELECT П.Логин FROM Справочники.Пользователи AS П WHERE П.Логин = ");
        const QString byBind = byLogin + QStringLiteral(":login");
        auto bind = [](const QString &v) { return Binds{DBUtils::QueryBindValue(QStringLiteral("login"), v)}; };
        // The doubled quotes keep everything inside a single literal, so the OR is text, not a
        // condition.
        QTest::newRow("value closing the quote") << byLogin + "'x'' OR ''1''=''1'" << Binds();
        QTest::newRow("value with a statement") << byLogin + "'x''; DELETE FROM s_content.\"Пользователи\"; --'" << Binds();
        // The backslash must not act as an escape; if it did, the quote after it would close the
        // literal early.
        QTest::newRow("value with backslash") << byLogin + "'x\\'' OR 1=1 --'" << Binds();
        QTest::newRow("bind closing the quote") << byBind << bind("' OR '1'='1");
        QTest::newRow("bind with a statement") << byBind << bind("x'; DELETE FROM s_content.\"Пользователи\"; --");
        QTest::newRow("bind with backslash") << byBind << bind("x\\' OR 1=1 --");
        // A `?` inside a bound value must not be taken for a placeholder when the value is written
        // into the self-contained text.
        QTest::newRow("bind with a question mark") << byBind << bind("?' OR '1'='1");
        QTest::newRow("number bind with a statement") << QStringLiteral("SELECT П.Логин FROM Справочники.Пользователи AS П WHERE П.Код = :login")
                                                      << bind("1; DELETE FROM s_content.\"Пользователи\"");
        // Quoted identifiers with doubled quotes inside must be refused or read as one name, never
        // as SQL.
        QTest::newRow("alias with quotes") << QStringLiteral("SELECT \"П\"\" OR 1=1; --\".Логин FROM Справочники.Пользователи AS \"П\"\" OR 1=1; --\" WHERE \"П\"\" OR 1=1; --\".Логин = 'nobody'") << Binds();
        QTest::newRow("field alias with quotes") << QStringLiteral("SELECT П.Логин AS \"x\"\" FROM s_content.t; --\" FROM Справочники.Пользователи AS П WHERE П.Код = 0") << Binds();
        QTest::newRow("field name with SQL") << QStringLiteral("SELECT П.\"Логин\"\" FROM s_content.\"\"Пользователи\" FROM Справочники.Пользователи AS П") << Binds();
        QTest::newRow("table name with SQL") << QStringLiteral("SELECT П.Логин FROM \"Справочники.Пользователи; DELETE FROM s_content.Пользователи\" AS П") << Binds();
        QTest::newRow("ilike value") << QStringLiteral("SELECT П.Логин FROM Справочники.Пользователи AS П WHERE П.Логин ILIKE ')) OR 1=1 --'") << Binds();
    }
    // A successful translation must find no rows, and a refusal must carry a message. Both forms
    // are checked, and the users table must still hold its five rows afterwards, the five logins
    // that `loginsAreListed` lists.
    void injectionChangesNothing()
    {
        QFETCH(QString, metaQuery);
        QFETCH(Binds, binds);
        QString error;
        QMap<QString, QString> fieldMap;
        TranslatorMetaQuery::Result r = translator->execQuery(metaQuery, fieldMap, binds, true);
        if (r.success)
            QVERIFY2(!r.query.next(), qPrintable(r.sql));
        else
            QVERIFY(!r.error.isEmpty());
        const QString sql = translator->translateToText(metaQuery, binds, &error);
        if (!sql.isEmpty()) {
            QSqlQuery q;
            QVERIFY2(q.exec(sql), qPrintable(sql));
            QVERIFY2(!q.next(), qPrintable(sql));
        } else {
            QVERIFY(!error.isEmpty());
        }
        QSqlQuery count;
        QVERIFY(count.exec(QStringLiteral("SELECT COUNT(*) FROM s_content.\"Пользователи\"")));
        QVERIFY(count.next());
        QCOMPARE(count.value(0).toInt(), 5);
    }

    // Texts past the limits of nesting, list size and length: every reader refuses them with a
    // message, and none overflows the stack or takes long.
    void textsPastTheLimitsAreRefused_data()
    {
        QTest::addColumn<QString>("condition");
        QTest::addColumn<QString>("errorPart");
        const QString simple = QStringLiteral("П.Код = 1");
        // 10,000 brackets are far past `maxNesting`, so the reader must stop with a message
        // instead of recursing that deep.
        QTest::newRow("10,000 brackets") << QString(10000, QLatin1Char('(')) + simple + QString(10000, QLatin1Char(')'))
                                         << "вложенность";
        QTest::newRow("10,000 NOTs") << QStringLiteral("NOT ").repeated(10000) + simple << "вложенность";
        // Brackets and `NOT` each count one level here, so `maxNesting` brackets and one `NOT` are
        // one level past the limit.
        QTest::newRow("one level too deep")
            << QString(QuerySyntax::maxNesting, QLatin1Char('(')) + QStringLiteral("NOT ") + simple
                + QString(QuerySyntax::maxNesting, QLatin1Char(')'))
            << "вложенность";
        QStringList values;
        // `i` runs from 0 to 10000 inclusive, giving 10001 values, one over the IN limit.
        for (int i = 0; i <= 10000; ++i)
            values << QString::number(i);
        QTest::newRow("IN list of 10,001 values") << QStringLiteral("П.Код IN (%1)").arg(values.join(',')) << "IN больше 10000";
        QTest::newRow("text of over a million characters")
            << QStringLiteral("П.Логин = '%1'").arg(QString(1000001, QLatin1Char('x'))) << "слишком длинный";
    }
    // The same condition is given to every entry point: `translate`, `translateToText`,
    // `translateRecordFilter` and `parseQuery`. Each must refuse it with the same message
    // fragment.
    void textsPastTheLimitsAreRefused()
    {
        QFETCH(QString, condition);
        QFETCH(QString, errorPart);
        QueryParser parser(objectHelper);
        const QString text = QStringLiteral("SELECT П.Логин FROM Справочники.Пользователи AS П WHERE ") + condition;
        const QueryParser::Translation t = parser.translate(text, {});
        QVERIFY(!t.ok);
        QVERIFY2(t.error.contains(errorPart), qPrintable(t.error));
        QString error;
        QCOMPARE(translator->translateToText(text, {}, &error), QString());
        QVERIFY2(error.contains(errorPart), qPrintable(error));
        // Record filters name fields by the table name, not an alias, so a copy of the condition
        // has `П.` replaced by `Пользователи.`.
        const QueryParser::RecordFilter f = parser.translateRecordFilter(
            QStringLiteral("Пользователи"), QStringLiteral("t"), {QString(condition).replace(QStringLiteral("П."), QStringLiteral("Пользователи."))}, {});
        QVERIFY(!f.ok);
        QVERIFY2(f.error.contains(errorPart), qPrintable(f.error));
        const QueryParser::QueryParsed p = parser.parseQuery(text, {});
        QVERIFY(!p.success);
        QVERIFY2(p.error.contains(errorPart), qPrintable(p.error));
    }

    // The largest texts within the limits run.
    void textsAtTheLimitsRun()
    {
        QStringList values;
        // Exactly 10000 values, the most allowed. Only five users exist, so five rows come back.
        for (int i = 1; i <= 10000; ++i)
            values << QString::number(i);
        const QString users = QStringLiteral("SELECT П.Логин FROM Справочники.Пользователи AS П WHERE ");
        QString error;
        QStringList rows = run(users + QStringLiteral("П.Код IN (%1)").arg(values.join(QStringLiteral(", "))), {},
                               QStringLiteral("Логин"), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(rows.size(), 5);
        // The deepest nesting, each level a bracket on the right of an AND or an OR, or a NOT.
        QString deepest = QStringLiteral("П.Логин ILIKE 'DEM%'");
        // `depth` counts nesting levels. It starts at 1 for the bracket the final query puts
        // around `deepest`.
        int depth = 1;  // the bracket around it
        // Each step wraps the text once more. Step 0 of every three adds `Код < 0 OR (...)`, which
        // is always false on its left. Step 1 adds `Код > 0 AND (...)`, which is always true on
        // its left. Step 2 adds `NOT NOT (...)`, three levels, when they still fit. Every wrap
        // keeps the inner truth value, and `depth` stops at exactly `maxNesting`: from 1 it goes
        // 2, 3, 6, 7, and so on.
        for (int step = 0; depth < QuerySyntax::maxNesting; ++step) {
            if (step % 3 == 2 && depth + 3 <= QuerySyntax::maxNesting) {
                deepest = QStringLiteral("NOT NOT (%1)").arg(deepest);
                depth += 3;
            } else {
                deepest = step % 3 ? QStringLiteral("П.Код > 0 AND (%1)").arg(deepest)
                                   : QStringLiteral("П.Код < 0 OR (%1)").arg(deepest);
                depth += 1;
            }
        }
        // The outer `Код < 3` and the `ILIKE 'DEM%'` at the core match only code 1, so the deepest
        // text must still give just `demo`.
        rows = run(users + QStringLiteral("П.Код < 3 AND (%1)").arg(deepest), {}, QStringLiteral("Логин"), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(rows, QStringList{"demo"});
    }

    void accessRulesApplyUnlessPrivileged()
    {
        // Hides user 1 and organisation 2: the rule reaches the main table and a joined one.
        struct Policy : QueryAccessPolicy {
            // The policy hides user 1 and organisation 2.
            bool isAdministrator() const override { return false; }
            bool isSecret(const MetaObject &, const MetaField &) const override { return false; }
            // Each restriction returns `"Код" <> ?` on the given table reference and appends its
            // value to `binds`: 1 for the users table, 2 for any other.
            QString restriction(const MetaObject &table, const QString &ref, QList<QVariant> &binds) const override
            {
                binds << (table.alias == QStringLiteral("Пользователи") ? 1 : 2);
                return ref + QStringLiteral(".\"Код\" <> ?");
            }
        } policy;
        QueryParser parser(objectHelper);
        parser.setAccessPolicy(&policy);
        const QString text = QStringLiteral("SELECT П.Логин, О.Код AS Орг FROM Справочники.Пользователи AS П LEFT JOIN "
                                            "Справочники.Организации AS О ON О.Код = П.Организация WHERE П.Код < :max");
        const Binds binds{DBUtils::QueryBindValue(QStringLiteral("max"), 4)};
        // A sub-query's table is read under the same rules.
        const QString inSubQuery = QStringLiteral("SELECT П.Логин FROM Справочники.Пользователи AS П WHERE П.Код < :max AND "
                                                  "П.Организация IN (SELECT О.Код FROM Справочники.Организации AS О)");
        struct Case {
            QString text;
            QStringList privileged, ruled;
        };
        // A row reads as login and joined organisation code. Under the rules `demo` disappears,
        // and `ivanov` keeps his row through the left join with an empty organisation. In the
        // sub-query case, organisation 2 is hidden inside the sub-query, so `ivanov` disappears
        // too.
        const QList<Case> cases{{text, {"demo/1", "ivanov/2", "petrova/3"}, {"ivanov/", "petrova/3"}},
                                {inSubQuery, {"demo/", "ivanov/", "petrova/"}, {"petrova/"}}};
        for (const Case &c : cases) {
            for (bool privileged : {false, true}) {
                // Both output forms are checked, and in either form the values in `t.binds` are
                // added by position in the order the translation lists them.
                for (auto form : {QueryParser::BoundValues, QueryParser::SelfContained}) {
                    const QueryParser::Translation t = parser.translate(c.text, binds, form, privileged);
                    QVERIFY2(t.ok, qPrintable(t.error));
                    QSqlQuery q;
                    QVERIFY(q.prepare(t.sql));
                    for (const QVariant &v : t.binds)
                        q.addBindValue(v);
                    QVERIFY2(q.exec(), qPrintable(t.sql));
                    // A text that selects no `Орг` gives an empty column name. Its rows then end
                    // in a bare `/`, as does a NULL joined value.
                    const QString organisation = t.fieldMap.value("Орг");
                    QStringList rows;
                    while (q.next())
                        rows << q.value(t.fieldMap.value("Логин")).toString() + QLatin1Char('/')
                                + (organisation.isEmpty() || q.isNull(organisation) ? QString()
                                                                                    : q.value(organisation).toString());
                    rows.sort();
                    QCOMPARE(rows, privileged ? c.privileged : c.ruled);
                }
            }
        }
    }

    // An empty text is a value like any other, in every form a text, a record filter and a bind
    // give it: the rows are those the same SQL written by hand gives. Two organisations have an
    // empty КПП and one none at all (NULL); one has an empty ИНН, which a join condition tests.
    void emptyTextIsNoNull_data()
    {
        // Each row pairs a meta-query with the SQL written by hand that must give the same rows
        // over the organisations table.
        QTest::addColumn<QString>("metaQuery");
        QTest::addColumn<Binds>("binds");
        QTest::addColumn<QString>("sql");
        const QString codes = QStringLiteral("SELECT О.Код FROM Справочники.Организации AS О WHERE ");
        const QString table = QStringLiteral("SELECT \"Код\" FROM s_content.\"Организации\" WHERE ");
        auto add = [](const char *name, const QString &metaQuery, const QString &sql, const Binds &binds = {}) {
            QTest::newRow(name) << metaQuery << binds << sql;
        };
        add("=", codes + "О.Кпп = ''", table + "\"Кпп\" = ''");
        add("<>", codes + "О.Кпп <> ''", table + "\"Кпп\" <> ''");
        add("reversed", codes + "'' = О.Кпп", table + "'' = \"Кпп\"");
        // NOT of a comparison is written as `IS NOT TRUE`, so the organisation whose `Кпп` is NULL
        // is kept.
        add("NOT =", codes + "NOT О.Кпп = ''", table + "(\"Кпп\" = '') IS NOT TRUE");
        add("IN list", codes + "О.Кпп IN ('', '771001001')", table + "\"Кпп\" IN ('', '771001001')");
        add("NOT IN list", codes + "О.Кпп NOT IN ('')", table + "\"Кпп\" NOT IN ('')");
        add("LIKE", codes + "О.Кпп LIKE ''", table + "\"Кпп\" LIKE ''");
        // An empty bound text compares like the literal `''`, not as a missing value.
        add("bound empty text", codes + "О.Кпп = :kpp", table + "\"Кпп\" = ''",
            {DBUtils::QueryBindValue(QStringLiteral("kpp"), QStringLiteral(""))});
        add("through a link",
            QStringLiteral("SELECT Д.Код FROM Справочники.ДоговорныеДокументы AS Д WHERE Д.Заказчик.Кпп = ''"),
            QStringLiteral("SELECT Д.\"Код\" FROM s_content.\"ДоговорныеДокументы\" Д JOIN s_content.\"Организации\" О "
                           "ON О.\"Код\" = Д.\"Заказчик\" WHERE О.\"Кпп\" = ''"));
        add("in a sub-query",
            codes + "О.Код IN (SELECT Д.Заказчик FROM Справочники.ДоговорныеДокументы AS Д WHERE Д.Заказчик.Кпп <> '')",
            table + "\"Код\" IN (SELECT Д.\"Заказчик\" FROM s_content.\"ДоговорныеДокументы\" Д JOIN "
                    "s_content.\"Организации\" О ON О.\"Код\" = Д.\"Заказчик\" WHERE О.\"Кпп\" <> '')");
        // The joined values of a left join stay where the join's own condition holds.
        add("join condition",
            QStringLiteral("SELECT П.Код, З.ИНН AS ИНН FROM Справочники.Пользователи AS П LEFT JOIN "
                           "Справочники.Организации AS З ON З.Код = П.Организация AND З.ИНН <> ''"),
            QStringLiteral("SELECT П.\"Код\", З.\"ИНН\" FROM s_content.\"Пользователи\" П LEFT JOIN "
                           "s_content.\"Организации\" З ON З.\"Код\" = П.\"Организация\" AND З.\"ИНН\" <> ''"));
    }
    void emptyTextIsNoNull()
    {
        QFETCH(QString, metaQuery);
        QFETCH(Binds, binds);
        QFETCH(QString, sql);
        const QSqlDatabase db = dbUtils->getDb();
        const QString organisations = QStringLiteral("s_content.\"Организации\"");
        // The data is changed for this row only: organisations 2 and 4 get an empty `Кпп`, 5 gets
        // NULL and 3 an empty `ИНН`.
        QVERIFY(TestSupport::execute(db, QStringLiteral("UPDATE %1 SET \"Кпп\" = '' WHERE \"Код\" IN (2, 4)").arg(organisations)));
        QVERIFY(TestSupport::execute(db, QStringLiteral("UPDATE %1 SET \"Кпп\" = NULL WHERE \"Код\" = 5").arg(organisations)));
        QVERIFY(TestSupport::execute(db, QStringLiteral("UPDATE %1 SET \"ИНН\" = '' WHERE \"Код\" = 3").arg(organisations)));
        // The guard puts the original values back on every exit, including the early return of a
        // failed check, so later rows and tests see the demo data unchanged.
        const auto restore = qScopeGuard([&] {
            TestSupport::execute(db, QStringLiteral("UPDATE %1 SET \"Кпп\" = CASE \"Код\" WHEN 2 THEN '526001001' "
                                                    "WHEN 4 THEN '660001001' ELSE '290101001' END WHERE \"Код\" IN (2, 4, 5)")
                                         .arg(organisations));
            TestSupport::execute(db, QStringLiteral("UPDATE %1 SET \"ИНН\" = '7801000033' WHERE \"Код\" = 3").arg(organisations));
        });
        // Each row as its values joined, NULL told apart from an empty text.
        auto rowsOf = [](QSqlQuery &q, const QList<int> &columns) {
            QStringList rows;
            while (q.next()) {
                QStringList values;
                for (int c : columns)
                    values << (q.isNull(c) ? QStringLiteral("NULL") : QLatin1Char('\'') + q.value(c).toString() + QLatin1Char('\''));
                rows << values.join(QLatin1Char('/'));
            }
            rows.sort();
            return rows;
        };
        QSqlQuery byHand(db);
        QVERIFY2(byHand.exec(sql), qPrintable(byHand.lastError().text()));
        QList<int> handColumns;
        for (int c = 0; c < byHand.record().count(); ++c)
            handColumns << c;
        const QStringList expected = rowsOf(byHand, handColumns);
        // The SQL written by hand must find rows, so a translation matching nothing cannot pass by
        // matching nothing.
        QVERIFY(!expected.isEmpty());

        QueryParser parser(objectHelper);
        for (auto form : {QueryParser::BoundValues, QueryParser::SelfContained}) {
            const QueryParser::Translation t = parser.translate(metaQuery, binds, form, true);
            QVERIFY2(t.ok, qPrintable(t.error));
            // An empty text must never be turned into a NULL test, so the translated SQL may not
            // contain NULL at all.
            QVERIFY2(!t.sql.contains(QStringLiteral("NULL")), qPrintable(t.sql));
            QSqlQuery q(db);
            QVERIFY(q.prepare(t.sql));
            for (const QVariant &v : t.binds)
                q.addBindValue(v);
            QVERIFY2(q.exec(), qPrintable(q.lastError().text() + QLatin1Char('\n') + t.sql));
            QList<int> columns;
            // `t.columns` are mapped to their result indexes, so the columns line up by position
            // with those of the SQL written by hand.
            for (const QString &column : t.columns)
                columns << q.record().indexOf(column);
            QCOMPARE(columns.size(), handColumns.size());
            QCOMPARE(rowsOf(q, columns), expected);
        }
        // A record filter of the organisations reads the same condition the same way.
        const QString prefix = QStringLiteral("SELECT О.Код FROM Справочники.Организации AS О WHERE ");
        // Only the organisation texts without binds have a record filter form. Its condition is
        // rewritten from the alias `О.` to the table name.
        if (metaQuery.startsWith(prefix) && binds.isEmpty()) {
            const QString condition = metaQuery.mid(prefix.size()).replace(QStringLiteral("О."), QStringLiteral("Организации."));
            const QueryParser::RecordFilter f = parser.translateRecordFilter(QStringLiteral("Организации"),
                                                                             QStringLiteral("t"), {condition}, {}, true);
            QVERIFY2(f.ok, qPrintable(f.error));
            QSqlQuery q(db);
            // The WITH clause leads when the filter has one, so its binds go before those of
            // WHERE, matching the order of the placeholders in the text.
            QVERIFY(q.prepare(QStringLiteral("%1SELECT t.\"Код\" FROM %2 t %3 WHERE %4")
                                  .arg(f.with.isEmpty() ? QString() : QStringLiteral("WITH ") + f.with + QLatin1Char(' '),
                                       organisations, f.joins, f.where)));
            for (const QVariant &v : f.withBinds + f.binds)
                q.addBindValue(v);
            QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
            QCOMPARE(rowsOf(q, {0}), expected);
        }
    }

    void parsedQueryReadsBackAndRebuilds()
    {
        QueryParser parser(objectHelper);
        const QString text = QStringLiteral(
            "SELECT\n Пользователи.Логин AS ПользователиЛогин,\n Организации.Наименование AS ОрганизацииНаименование\n"
            "FROM\n Справочники.Организации AS Организации\n"
            "LEFT JOIN Справочники.Пользователи AS Пользователи ON Пользователи.Организация = Организации.Код\n"
            "WHERE\n Организации.Код = 10\n AND Пользователи.Логин IN ('a',\n'b')\n AND Организации.Наименование IS NOT NULL;");
        const QMap<QString, QString> aliases{{"ПользователиЛогин", "Логин"}};
        // `aliases` comes back unchanged in `showAliases`. The first field is read from the joined
        // `Пользователи`, and the join records that object as its child and the main table as its
        // parent.
        const QueryParser::QueryParsed p = parser.parseQuery(text, aliases);
        QVERIFY2(p.success, qPrintable(p.error));
        QCOMPARE(p.mainFullName, QStringLiteral("Справочники.Организации"));
        QCOMPARE(p.mainAlias, QStringLiteral("Организации"));
        QCOMPARE(p.fields.size(), 2);
        QCOMPARE(p.fields.at(0).fieldAlias, QStringLiteral("ПользователиЛогин"));
        QCOMPARE(p.fields.at(0).objectAlias, QStringLiteral("Пользователи"));
        QCOMPARE(p.fields.at(0).fieldTypeAlias, QStringLiteral("string"));
        QVERIFY(p.fields.at(0).fieldId != 0 && p.fields.at(0).objectId != 0);
        QCOMPARE(p.joins.size(), 1);
        QCOMPARE(p.joins.at(0).joinType, QStringLiteral("LEFT JOIN"));
        QCOMPARE(p.joins.at(0).childAlias, QStringLiteral("Пользователи"));
        QCOMPARE(p.joins.at(0).childField, QStringLiteral("Организация"));
        QCOMPARE(p.joins.at(0).parentAlias, QStringLiteral("Организации"));
        QCOMPARE(p.joins.at(0).parentField, QStringLiteral("Код"));
        QCOMPARE(p.conditions.size(), 3);
        QCOMPARE(p.conditions.at(0).compare, QStringLiteral("="));
        QCOMPARE(p.conditions.at(0).value, QStringLiteral("10"));
        QCOMPARE(p.conditions.at(0).fieldInfo.value.toLongLong(), 10ll);
        QCOMPARE(p.conditions.at(1).compare, QStringLiteral("IN"));
        // The IN condition spans lines in the text, and `isMultiLineWhere` recognises its
        // comparison as one that does.
        QVERIFY(QueryParser::isMultiLineWhere(p.conditions.at(1).compare));
        QCOMPARE(p.conditions.at(2).compare, QStringLiteral("IS NOT NULL"));
        QCOMPARE(p.showAliases, aliases);

        // A condition on the values of a sub-query is kept whole and written back as it was.
        const QString withSubQuery = QStringLiteral(
            "SELECT\n Организации.Наименование AS ОрганизацииНаименование\nFROM\n Справочники.Организации AS Организации\n"
            "WHERE\n Организации.Код IN (SELECT Д.Заказчик FROM Справочники.ДоговорныеДокументы AS Д WHERE Д.Код > 3);");
        const QueryParser::QueryParsed sub = parser.parseQuery(withSubQuery, {});
        QVERIFY2(sub.success, qPrintable(sub.error));
        QCOMPARE(sub.conditions.size(), 1);
        // The sub-query condition counts as one condition and is written back character for
        // character.
        QCOMPARE(parser.makeQueryStr(sub), withSubQuery);

        // Same text, same conditions; a changed value and a condition switched off are written back.
        const QueryParser::QueryParsed again = parser.parseQuery(text, aliases);
        QCOMPARE(again.conditions.size(), p.conditions.size());
        // Changing a condition's value rewrites it in place, and `use = false` drops it from the
        // text entirely. With `Код = 2` the rebuilt text finds only `ivanov`.
        QueryParser::QueryParsed edited = p;
        edited.conditions[0].value = QStringLiteral("2");
        edited.conditions[1].use = false;
        const QString rebuilt = parser.makeQueryStr(edited);
        QCOMPARE(rebuilt, QStringLiteral(
            "SELECT\n Пользователи.Логин AS ПользователиЛогин,\n Организации.Наименование AS ОрганизацииНаименование\n"
            "FROM\n Справочники.Организации AS Организации\n"
            "LEFT JOIN Справочники.Пользователи AS Пользователи ON Пользователи.Организация = Организации.Код\n"
            "WHERE\n Организации.Код = 2\n AND Организации.Наименование IS NOT NULL;"));
        QCOMPARE(run(rebuilt, {}, QStringLiteral("ПользователиЛогин")), QStringList{"ivanov"});
        // `p.sql` is the SQL of the text as parsed, still with `Код = 10`; it must run and find no
        // rows.
        QVERIFY2(p.sql.startsWith(QStringLiteral("SELECT ")) && p.sqlError.isEmpty(), qPrintable(p.sqlError));
        QSqlQuery q;
        QVERIFY2(q.exec(p.sql), qPrintable(p.sql));
        QVERIFY(!q.next());
        // An empty select list, a missing alias and a text that does not start with SELECT are all
        // refused.
        QVERIFY(!parser.parseQuery(QStringLiteral("SELECT\n \nFROM\n Справочники.Организации AS Организации;"), {}).success);
        QVERIFY(!parser.parseQuery(QStringLiteral("SELECT О.Код AS  FROM Справочники.Организации AS ;"), {}).success);
        QVERIFY(!parser.parseQuery(QStringLiteral("NATIVE SELECT 1"), {}).success);
        QVERIFY(QueryParser::joinTypes().contains(QStringLiteral("LEFT JOIN")));
        QVERIFY(QueryParser::whereDelimeters().contains(QStringLiteral("=")));
    }

    // The parsed form written back keeps a join's meaning and DISTINCT: a comparison written with
    // the joined object on the right is turned, not mirrored, a join condition that is no
    // comparison of the joined object's field with another's is kept as written.
    void parsedFormWrittenBackKeepsItsJoinsAndDistinct_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("rows");
        const QString users = QStringLiteral(
            "SELECT П.Логин AS Логин FROM Справочники.Пользователи AS П INNER JOIN Справочники.Организации AS О "
            "ON %1 ORDER BY П.Логин, О.Код;");
        // The rebuilt text must give the same rows as the original. If the operator were mirrored
        // instead of turned when the joined object moves to the left, the row count would change:
        // the rows for `>` and for `<=` are counted differently here.
        QTest::newRow("joined object right of >") << users.arg(QStringLiteral("П.Организация > О.Код")) << 10;
        QTest::newRow("joined object right of <=") << users.arg(QStringLiteral("П.Организация <= О.Код")) << 15;
        QTest::newRow("joined object left of >=") << users.arg(QStringLiteral("О.Код >= П.Организация")) << 15;
        QTest::newRow("a condition of two terms") << users.arg(QStringLiteral("П.Организация = О.Код AND О.Код > 3")) << 2;
        QTest::newRow("a comparison the joined object is not in")
            << users.arg(QStringLiteral("П.Организация = П.Код")) << 25;
        QTest::newRow("DISTINCT")
            << QStringLiteral("SELECT DISTINCT Д.Заказчик AS Заказчик FROM Справочники.ДоговорныеДокументы AS Д "
                              "ORDER BY Д.Заказчик") << 3;
    }
    // The row count is pinned for the original text too, so a wrong reading of both texts cannot
    // pass by agreeing.
    void parsedFormWrittenBackKeepsItsJoinsAndDistinct()
    {
        QFETCH(QString, text);
        QFETCH(int, rows);
        QueryParser parser(objectHelper);
        const QueryParser::QueryParsed p = parser.parseQuery(text, {});
        QVERIFY2(p.success, qPrintable(p.error));
        const QString column = p.fields.first().fieldAlias;
        const QStringList expected = run(text, {}, column);
        QCOMPARE(expected.size(), rows);
        const QString rebuilt = parser.makeQueryStr(p);
        QCOMPARE(run(rebuilt, {}, column), expected);
    }

    // The translator console's run over the stored test queries: each translates exactly when
    // its stored exception code is 0, and the console's conversion reports errors the same way.
    void storedTranslatorTestsTranslateAsRecorded()
    {
        // Reads the stored tests up to code 166 in code order. A non-zero exception code marks a
        // test that must fail.
        const QString text = QStringLiteral("SELECT Справочник.Наименование, Справочник.МетаЗапрос, Справочник.КодИсключения, "
                                            "Справочник.Код FROM Справочники.ТестыТранслятора AS Справочник WHERE  "
                                            "Справочник.Код <= 166 ORDER BY Справочник.Код");
        QMap<QString, QString> fieldMap;
        TranslatorMetaQuery::Result r = translator->execQuery(text, fieldMap, {}, true);
        QVERIFY2(r.success, qPrintable(r.error));
        QList<QPair<QString, bool>> tests;
        while (r.query.next())
            tests << qMakePair(r.query.value(fieldMap.value("МетаЗапрос")).toString(),
                               r.query.value(fieldMap.value("КодИсключения")).toDouble() != 0);
        // The result is released before other statements run on the same connection.
        r.query.finish();
        const int rows = tests.size();
        for (const auto &test : tests) {
            const QString &metaQuery = test.first;
            const bool shouldFail = test.second;
            QString error;
            QMap<QString, QString> map;
            // A test that should pass must give SQL with no error, and that SQL must execute; one
            // that should fail must give an error and no SQL.
            const QString sql = translator->ConvertQuery(metaQuery, map, error, false, true);
            QCOMPARE(error.isEmpty(), !shouldFail);
            QCOMPARE(sql.isEmpty(), shouldFail);
            if (!shouldFail) {
                QSqlQuery q;
                QVERIFY2(q.exec(sql), qPrintable(sql));
            }
        }
        // The demo data holds four stored tests in this range, so a failed or partial read shows
        // up here.
        QCOMPARE(rows, 4);
    }

    void dataUnitIsGeneratedByTheRegisteredGenerator()
    {
        QueryParser parser(objectHelper);
        // Without a registered generator the result is empty. With one, alias `userquery`, id 7
        // and name `q` give `userquery.7.q`.
        QCOMPARE(parser.generateDataUnit(ObjectHelper::ObjectInfo("userquery", 1), "q", "t", {}), QString());
        parser.setDataUnitGenerator([](const ObjectHelper::ObjectInfo &info, const QString &name, const QString &,
                                       const QMap<QString, QString> &) {
            return QStringLiteral("%1.%2.%3").arg(info.alias).arg(info.id).arg(name);
        });
        QCOMPARE(parser.generateDataUnit(ObjectHelper::ObjectInfo("userquery", 7), "q", "t", {}),
                 QStringLiteral("userquery.7.q"));
    }

    // The condition and order forms record sets receive, over the contracts table.
    void recordFiltersSelectRows_data()
    {
        // Conditions are ANDed and empty ones skipped. The order list gives the ORDER BY; with no
        // order list, the statement below sorts by `Код`.
        QTest::addColumn<QStringList>("conditions");
        QTest::addColumn<QStringList>("order");
        QTest::addColumn<QStringList>("expected");
        const QString t = QStringLiteral("ДоговорныеДокументы");
        QTest::newRow("no condition") << QStringList() << QStringList() << QStringList{"1", "2", "3", "4", "5", "6"};
        // The condition is accepted with or without spaces around `=`, and with lower-case `is
        // null`.
        QTest::newRow("field=id") << QStringList{t + ".ИдентификаторРодительскойЗаписи=1"} << QStringList()
                                  << QStringList{"2"};
        QTest::newRow("field = id") << QStringList{t + ".Заказчик = 3"} << QStringList() << QStringList{"3", "5"};
        QTest::newRow("field='text'") << QStringList{t + ".НомерКонтракта='К-2023/3'"} << QStringList() << QStringList{"6"};
        QTest::newRow("and is not null") << QStringList{t + ".Заказчик=1 AND " + t + ".ИдентификаторРодительскойЗаписи is not null"}
                                         << QStringList() << QStringList{};
        QTest::newRow("and lower-case is not null") << QStringList{t + ".Заказчик=2 AND " + t + ".ПризнакГруппы is null"}
                                                    << QStringList() << QStringList{"2", "6"};
        QTest::newRow("IS NOT NULL") << QStringList{t + ".ИдентификаторРодительскойЗаписи IS NOT NULL"} << QStringList()
                                     << QStringList{"2", "3", "5"};
        QTest::newRow("IN list") << QStringList{t + ".Код IN (1,5,6)"} << QStringList() << QStringList{"1", "5", "6"};
        QTest::newRow("conditions are ANDed") << QStringList{t + ".Код IN (1,5,6)", t + ".Заказчик = 3"} << QStringList()
                                              << QStringList{"5"};
        QTest::newRow("empty condition skipped") << QStringList{QString(), t + ".Код = 4"} << QStringList() << QStringList{"4"};
        QTest::newRow("link path") << QStringList{t + ".Заказчик.ИНН = '7710539135'"} << QStringList() << QStringList{"1", "4"};
        QTest::newRow("ilike through a link") << QStringList{t + ".ГоловнойИсполнительСокращенноеНаименование.Наименование ILIKE '%орион%'"}
                                              << QStringList() << QStringList{"2", "4"};
        QTest::newRow("DESC") << QStringList() << QStringList{t + ".Код DESC"} << QStringList{"6", "5", "4", "3", "2", "1"};
        QTest::newRow("DESC NULLS LAST") << QStringList() << QStringList{t + ".ИдентификаторРодительскойЗаписи DESC NULLS LAST", t + ".Код"}
                                         << QStringList{"5", "3", "2", "1", "4", "6"};
        // `!= TRUE` keeps the rows whose flag is NULL, unlike plain SQL.
        QTest::newRow("flag != TRUE keeps NULL") << QStringList{t + ".ПризнакГруппы != TRUE"} << QStringList()
                                                 << QStringList{"2", "3", "5", "6"};
        // A link to a UUID-keyed record is compared through the linked record's `Код` written as
        // text.
        QTest::newRow("link to the UUID") << QStringList{t + ".ИдентификаторРодительскойЗаписи.Код = '1'"} << QStringList()
                                          << QStringList{"2"};
        QTest::newRow("empty IN list") << QStringList{t + ".Код IN ()"} << QStringList() << QStringList{};
        QTest::newRow("IN a sub-query") << QStringList{t + ".Код IN (SELECT Этапы.НомерКонтракта FROM Этапы WHERE Этапы.Код > 2)"}
                                        << QStringList() << QStringList{"2", "4", "6"};
        QTest::newRow("NOT IN a sub-query") << QStringList{t + ".Код NOT IN (SELECT Этапы.НомерКонтракта FROM Этапы)"}
                                            << QStringList() << QStringList{"3", "5"};
        QTest::newRow("sub-query within a sub-query, of the same table")
            << QStringList{t + ".Заказчик IN (SELECT " + t + ".Заказчик FROM " + t + " WHERE " + t
                           + ".Код IN (SELECT Этапы.НомерКонтракта FROM Этапы WHERE Этапы.Код = 5))"}
            << QStringList() << QStringList{"1", "4"};
        QTest::newRow("sub-query through a link path")
            << QStringList{t + ".Код IN (SELECT Этапы.НомерКонтракта FROM Этапы WHERE Этапы.НомерКонтракта.НомерКонтракта LIKE 'ГК%')"}
            << QStringList() << QStringList{"1", "4"};
        QTest::newRow("date with points") << QStringList{t + ".ДатаЗаключенияКонтракта < '2022.01.01'"} << QStringList{t + ".Код"}
                                          << QStringList{"1", "2"};
    }
    // The statement is assembled from the filter's parts: its WITH clause, its joins, WHERE only
    // when there is a condition, and ORDER BY either its own order or `t."Код"`. That keeps every
    // row's ids in a fixed order.
    void recordFiltersSelectRows()
    {
        QFETCH(QStringList, conditions);
        QFETCH(QStringList, order);
        QFETCH(QStringList, expected);
        QueryParser parser(objectHelper);
        const QString table = QStringLiteral("s_content.\"ДоговорныеДокументы\"");
        const QueryParser::RecordFilter f =
            parser.translateRecordFilter(QStringLiteral("ДоговорныеДокументы"), QStringLiteral("t"), conditions, order);
        QVERIFY2(f.ok, qPrintable(f.error));
        // The rows its sub-queries read lead the statement, their values first.
        QString sql = QStringLiteral("%1SELECT t.\"Код\" FROM %2 t %3")
                          .arg(f.with.isEmpty() ? QString() : QStringLiteral("WITH ") + f.with + QLatin1Char(' '), table, f.joins);
        if (!f.where.isEmpty())
            sql += QStringLiteral(" WHERE ") + f.where;
        sql += QStringLiteral(" ORDER BY ") + (f.orderBy.isEmpty() ? QStringLiteral("t.\"Код\"") : f.orderBy);
        QSqlQuery q;
        QVERIFY(q.prepare(sql));
        // The values of the WITH clause are bound first, because its placeholders come first in
        // the text.
        for (const QVariant &v : f.withBinds + f.binds)
            q.addBindValue(v);
        QVERIFY2(q.exec(), qPrintable(sql));
        QStringList ids;
        while (q.next())
            ids << q.value(0).toString();
        QCOMPARE(ids, expected);
    }

    // An unknown field, another table's field, a second statement, text compared with a numeric
    // code, an order with trailing SQL and an unknown table are each refused with a message.
    void recordFilterRefusesWhatItCannotRead()
    {
        QueryParser parser(objectHelper);
        const QString t = QStringLiteral("ДоговорныеДокументы");
        for (const QStringList &conditions : {QStringList{t + ".НетПоля = 1"}, QStringList{"Чужая.Код = 1"},
                                              QStringList{t + ".Код = 1; DELETE FROM s_content.\"ДоговорныеДокументы\""},
                                              QStringList{t + ".Код = '1 OR 1=1'"}}) {
            const QueryParser::RecordFilter f = parser.translateRecordFilter(t, QStringLiteral("t"), conditions, {});
            QVERIFY2(!f.ok && !f.error.isEmpty(), qPrintable(conditions.join(' ')));
        }
        const QueryParser::RecordFilter f = parser.translateRecordFilter(t, QStringLiteral("t"), {}, {t + ".Код; DROP"});
        QVERIFY(!f.ok && !f.error.isEmpty());
        QVERIFY(!parser.translateRecordFilter(QStringLiteral("НетТакого"), QStringLiteral("t"), {}, {}).ok);
    }
};

// The test runs with a core application only, with no GUI.
QTEST_GUILESS_MAIN(MetaQueryTest)
#include "tst_metaquery.moc"
