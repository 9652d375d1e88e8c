// What a user of one organisation reads through meta-queries, record sets and raw SQL: every
// table keeps its access rule whatever the join kind, a linked record she may not see reads as
// NULL, and a "NATIVE" text neither bypasses the rules for her nor writes for anybody.
//
// kuznetsova (ФГАОУ ВО «Университет Север») sees one contract, Д-2022/118 (5), which has no access
// row; petrova (ООО «КБ Орион», Патентный отдел) sees 2-6; demo holds the administrator role. The
// record-access register names kuznetsova's organisation for every stage here, so she sees the
// stages, not the contracts they belong to; petrova sees the stages of her contracts.
#include <optional>
#include <tuple>

#include <QScopeGuard>
#include <QSqlError>
#include <QTest>
#include <QSqlQuery>
#include <QSqlRecord>

#include "connectionstate.h"
#include "dbutils.h"
#include "metaobject.h"
#include "demodatabase.h"
#include "fetchedrows.h"
#include "metabaseconstants.h"
#include "objectdatahelper.h"
#include "objectdataunit.h"
#include "objecthelper.h"
#include "plugintestbed.h"
#include "preparedstatements.h"
#include "programsettings.h"
#include "queryexecutor.h"
#include "queryparser.h"
#include "recordaccesspolicy.h"
#include "schemabuilder.h"
#include "storednames.h"
#include "testsupport.h"
#include "translatormetaquery.h"

namespace {

const QString kuznetsova = QStringLiteral("kuznetsova");
const QString petrova = QStringLiteral("petrova");

ObjectHelper::ObjectInfo table(const QString &alias)
{
    return objectHelper->getObjectByAlias(alias, ObjectHelper::ObjectInfo(MetabaseConstants::dictTable, 0),
                                          ObjectHelper::ObjectInfo(MetabaseConstants::dictTables, 0));
}

QVariant stored(const QString &sql)
{
    QSqlQuery q;
    if (!dbUtils->execQuery(sql, q) || !q.next())
        return QVariant(QStringLiteral("<no row>"));
    return q.value(0);
}

// The values of one column of a query's rows (NULL as an empty text, numbers without a
// fraction), sorted.
QStringList columnValues(QSqlQuery &query, const QString &column)
{
    QStringList values;
    while (query.next()) {
        const QString text = query.isNull(column) ? QString() : query.value(column).toString();
        bool number = false;
        const double value = text.toDouble(&number);
        values << (number ? QString::number(value, 'f', 0) : text);
    }
    values.sort();
    return values;
}

// A table's name as SQL names it on either database.
QString storedTable(const QString &alias)
{
    const MetaObject *t = objectHelper->metaObjectByAlias(alias);
    return t ? StoredNames::qualified(t->schema, t->storedName) : alias;
}

// The rows' first column of a translation's read, translated anew and read once more as a
// meta-query's read is when told to (a translation at a state read before holds at that state
// alone); *translations counts the translations anew.
bool readTranslated(QueryParser &parser, const QString &text, QueryParser::Translation &t, QStringList *read,
                    QString *error, int *translations = nullptr)
{
    QSqlQuery q;
    const bool ok =
        QueryExecutor::runTranslated(t.sql, t.binds, &q, error, [&](QString *sql, QList<QVariant> *values, QString *why) {
            if (translations)
                ++*translations;
            t = parser.translate(text, {});
            *why = t.error;
            *sql = t.sql;
            *values = t.binds;
            return t.ok;
        });
    if (ok)
        *read = columnValues(q, t.columnNames.value(0));
    return ok;
}

// A reminder of that name to the user of that login about the contract of that number, as
// another program writes it.
QString reminderAboutContract(const QString &name, const QString &login, const QString &contract)
{
    return QStringLiteral("INSERT INTO %1 (\"Наименование\", \"ПолучательУведомления\", \"СсылкаНаДокумент\") SELECT '%4', "
                          "u.\"Код\", d.\"УУИД\" FROM %2 u, %3 d WHERE u.\"Логин\" = '%5' AND d.\"НомерКонтракта\" = '%6'")
        .arg(storedTable(QStringLiteral("Уведомления")), storedTable(QStringLiteral("Пользователи")),
             storedTable(QStringLiteral("ДоговорныеДокументы")), name, login, contract);
}

QString roleNamed(int id)
{
    return stored(QStringLiteral("SELECT \"Наименование\" FROM %1 WHERE \"Код\" = %2").arg(storedTable(QStringLiteral("Роли"))).arg(id)).toString();
}

QString roleName() { return stored(QStringLiteral("SELECT \"Наименование\" FROM s_content.\"Роли\" WHERE \"Код\" = 1")).toString(); }


} // namespace

class QueryAccessTest : public QObject
{
    Q_OBJECT
    DemoDatabase demo;
    ObjectDataHelper *helper = nullptr;
    TranslatorMetaQuery *translator = nullptr;

    QueryExecutor *executor() const { return helper->getQueryExecutor(); }

    // Stage rows of a record set as "id:shown contract" with the given conditions.
    QStringList stagesWithContracts(const QStringList &conditions, bool privileged = false)
    {
        ObjectDataUnit *unit = helper->getContentDataUnit(table(QStringLiteral("Этапы")), {},
                                                          ObjectHelper::ObjectInfo(QStringLiteral("queryaccess"), 0));
        unit->setPrivilegeMode(privileged);
        QStringList rows;
        if (!unit->refresh(conditions))
            rows << QStringLiteral("<failed: %1>").arg(unit->lastError());
        for (int row = 0; row < unit->getDataItemsCount(); ++row) {
            const ObjectDataField f = unit->getObjectDataField(QStringLiteral("НомерКонтракта"), row);
            rows << QStringLiteral("%1:%2").arg(unit->getObjectDataItem(row, 100).id).arg(f.secondValue.toString());
        }
        unit->setPrivilegeMode(false);
        helper->deleteObjectDataUnit(unit);
        return rows;
    }

    // The contract numbers a meta-query reads for the user connected, sorted; a failure as
    // "<failed: why>".
    QStringList contractNumbers(const QString &text)
    {
        QueryExecutor::Result r = executor()->execQuery(text, false, false, {});
        if (!r.success)
            return {QStringLiteral("<failed: %1>").arg(r.error)};
        return columnValues(r.query, r.columnNames.value(0));
    }

    // A read of the text with the settings' byte bound at that many bytes, the bound taken away
    // after it.
    QueryExecutor::Result readWithinBytes(const QString &text, qint64 bytes)
    {
        {
            // A whole number of bytes is a fraction of a megabyte written exactly in decimals.
            ProgramSettings settings;
            settings.setValue(QStringLiteral("Database/ReadByteLimit"), QString::number(bytes / (1024.0 * 1024.0), 'f', 20));
        }
        const QueryExecutor::Result r = executor()->execQuery(text, false, false, {});
        ProgramSettings settings;
        settings.remove(QStringLiteral("Database/ReadByteLimit"));
        return r;
    }
    QueryExecutor::Result readWithinTwentyBytes(const QString &text) { return readWithinBytes(text, 20); }

private slots:
    void initTestCase()
    {
        if (TestSupport::isPostgresRun())
            VN_REQUIRE_POSTGRES();
        QVERIFY2(demo.setUp(QStringLiteral("queryaccess")), qPrintable(demo.errorString()));
        helper = new ObjectDataHelper();
        objectDataHelper = helper;
        translator = new TranslatorMetaQuery(false, nullptr);
        objectTranslatorMetaQuery = translator;
        // Her organisation's rows for the stages, written by the administrator.
        QVERIFY(demo.connectUser(DemoDatabase::demoLogin));
        ObjectDataUnit *stages = helper->getContentDataUnit(table(QStringLiteral("Этапы")), {},
                                                            ObjectHelper::ObjectInfo(QStringLiteral("queryaccess"), 2));
        ObjectDataUnit *named = helper->getContentDataUnitOnMetaAlias(QStringLiteral("ДоступОрганизацийКЗаписям"));
        QVERIFY(stages && named && stages->refresh());
        QList<QList<FieldInfo>> rows;
        for (int row = 0; row < stages->getDataItemsCount(); ++row)
            rows << QList<FieldInfo>{FieldInfo(QStringLiteral("Организация"), 5, QString(), QString()),
                                     FieldInfo(QStringLiteral("ИмяОбъекта"), QStringLiteral("Справочники.Этапы"), QString(), QString()),
                                     FieldInfo(QStringLiteral("UuidОбъекта"), stages->getObjectDataItem(row, 100).text, QString(), QString())};
        QCOMPARE(rows.size(), 6);
        QVERIFY(helper->insertObjects(named->getDataPurpose(), rows).isSuccess());
        helper->deleteObjectDataUnit(stages);
        helper->deleteObjectDataUnit(named);
    }
    void cleanupTestCase()
    {
        delete translator;
        delete helper;
        demo.tearDown();
    }
    void cleanup()
    {
        QVERIFY(demo.connectUser(DemoDatabase::demoLogin));
    }

    // Each query in both output forms; a NULL reads as an empty text.
    void everyTableKeepsItsRule_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("metaQuery");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QStringList>("expected");
        const QString contractOfRole = QStringLiteral("SELECT Д.НомерКонтракта, Д.ЦенаРаботы FROM Справочники.Роли AS Р "
                                                      "%1 JOIN Справочники.ДоговорныеДокументы AS Д ON Д.Код = Р.Код");
        QTest::newRow("right join from a table without rules")
            << kuznetsova << contractOfRole.arg("RIGHT") << "НомерКонтракта" << QStringList{"Д-2022/118"};
        QTest::newRow("right join: no hidden price")
            << kuznetsova << contractOfRole.arg("RIGHT") << "ЦенаРаботы" << QStringList{"3600000"};
        QTest::newRow("full join: the other side's rows keep NULL")
            << kuznetsova << contractOfRole.arg("FULL") << "НомерКонтракта" << QStringList{"", "", "", "Д-2022/118"};
        QTest::newRow("full join: no hidden price")
            << kuznetsova << contractOfRole.arg("FULL") << "ЦенаРаботы" << QStringList{"", "", "", "3600000"};
        QTest::newRow("left join onto the table with rules")
            << kuznetsova << contractOfRole.arg("LEFT") << "НомерКонтракта" << QStringList{"", "", ""};
        QTest::newRow("inner join")
            << kuznetsova << contractOfRole.arg("INNER") << "НомерКонтракта" << QStringList{};
        QTest::newRow("cross join")
            << kuznetsova
            << "SELECT Д.НомерКонтракта FROM Справочники.Роли AS Р CROSS JOIN Справочники.ДоговорныеДокументы AS Д WHERE Р.Код = 1"
            << "НомерКонтракта" << QStringList{"Д-2022/118"};
        QTest::newRow("right join of a contract to its parent")
            << kuznetsova
            << "SELECT Р.НомерКонтракта FROM Справочники.ДоговорныеДокументы AS Д RIGHT JOIN "
               "Справочники.ДоговорныеДокументы AS Р ON Д.ИдентификаторРодительскойЗаписи = Р.Код"
            << "НомерКонтракта" << QStringList{"Д-2022/118"};
        QTest::newRow("full join of stages and contracts")
            << kuznetsova
            << "SELECT Д.НомерКонтракта FROM Справочники.Этапы AS Э FULL JOIN Справочники.ДоговорныеДокументы AS Д "
               "ON Э.НомерКонтракта = Д.Код"
            << "НомерКонтракта" << QStringList{"", "", "", "", "", "", "Д-2022/118"};
        QTest::newRow("right join, another user's contracts")
            << petrova << contractOfRole.arg("RIGHT") << "НомерКонтракта"
            << QStringList{"ГК-02.512.22.0031", "Д-2021/45", "Д-2022/07", "Д-2022/118", "К-2023/3"};

        const QString stagePath = QStringLiteral("SELECT Э.Код, Э.НомерКонтракта.НомерКонтракта AS Номер, "
                                                 "Э.НомерКонтракта.ЦенаРаботы AS Цена FROM Справочники.Этапы AS Э");
        QTest::newRow("link path: hidden contract numbers read as NULL")
            << kuznetsova << stagePath << "Номер" << QStringList{"", "", "", "", "", ""};
        QTest::newRow("link path: hidden prices read as NULL")
            << kuznetsova << stagePath << "Цена" << QStringList{"", "", "", "", "", ""};
        QTest::newRow("link path: the linked contracts a user may see")
            << petrova << stagePath << "Номер" << QStringList{"ГК-02.512.22.0031", "Д-2021/45", "Д-2021/45", "К-2023/3"};
        QTest::newRow("link path in a condition reveals nothing")
            << kuznetsova << "SELECT Э.Код FROM Справочники.Этапы AS Э WHERE Э.НомерКонтракта.ЦенаРаботы > 40000000"
            << "Код" << QStringList{};
        QTest::newRow("link path in a condition, a contract she may see")
            << petrova << "SELECT Э.Код FROM Справочники.Этапы AS Э WHERE Э.НомерКонтракта.НомерКонтракта = 'Д-2021/45'"
            << "Код" << QStringList{"3", "4"};
        QTest::newRow("two-step link path")
            << kuznetsova << "SELECT Э.Код, Э.НомерКонтракта.Заказчик.Наименование AS Заказчик FROM Справочники.Этапы AS Э"
            << "Заказчик" << QStringList{"", "", "", "", "", ""};
        QTest::newRow("parent path of a contract")
            << kuznetsova
            << "SELECT Д.Код, Д.ИдентификаторРодительскойЗаписи.НомерКонтракта AS Родитель FROM Справочники.ДоговорныеДокументы AS Д"
            << "Родитель" << QStringList{""};
        // A sub-query's tables under their rules, the values of their rules, of the statement's
        // own rules and of its conditions each where its mark stands.
        const QString stagesOfAContract =
            QStringLiteral("SELECT Э.Код FROM Справочники.Этапы AS Э WHERE Э.Код > 0 AND Э.НомерКонтракта IN "
                           "(SELECT Д.Код FROM Справочники.ДоговорныеДокументы AS Д WHERE Д.НомерКонтракта = 'Д-2021/45')");
        QTest::newRow("sub-query, her stages") << petrova << stagesOfAContract << "Код" << QStringList{"3", "4"};
        QTest::newRow("sub-query, a contract hidden from her") << kuznetsova << stagesOfAContract << "Код" << QStringList{};
        const QString stagesByPath =
            QStringLiteral("SELECT Э.Код FROM Справочники.Этапы AS Э WHERE Э.Код IN (SELECT Э2.Код FROM Справочники.Этапы AS Э2 "
                           "WHERE Э2.Код IN (SELECT Э3.Код FROM Справочники.Этапы AS Э3 "
                           "WHERE Э3.НомерКонтракта.НомерКонтракта = 'Д-2021/45'))");
        QTest::newRow("link path in a sub-query of a sub-query, her stages")
            << petrova << stagesByPath << "Код" << QStringList{"3", "4"};
        QTest::newRow("link path in a sub-query of a sub-query, a contract hidden from her")
            << kuznetsova << stagesByPath << "Код" << QStringList{};
        // Two sub-queries side by side, values between and after them, and one in a join's
        // condition: every value where its mark stands.
        const QString twoSubQueries =
            QStringLiteral("SELECT Э.Код FROM Справочники.Этапы AS Э WHERE Э.Код > 0 AND Э.НомерКонтракта IN "
                           "(SELECT Д.Код FROM Справочники.ДоговорныеДокументы AS Д WHERE Д.НомерКонтракта = 'Д-2021/45' "
                           "AND Д.Код > 1) AND Э.Код < 100 AND Э.Код IN (SELECT Э2.Код FROM Справочники.Этапы AS Э2 "
                           "WHERE Э2.НомерКонтракта.НомерКонтракта = 'Д-2021/45' AND Э2.Код > 2) AND Э.Код <> 1000");
        QTest::newRow("two sub-queries side by side, her stages") << petrova << twoSubQueries << "Код" << QStringList{"3", "4"};
        QTest::newRow("two sub-queries side by side, hidden from her") << kuznetsova << twoSubQueries << "Код" << QStringList{};
        const QString subQueryInAJoin =
            QStringLiteral("SELECT Э.Код, Э.НомерКонтракта.НомерКонтракта AS Номер FROM Справочники.Роли AS Р "
                           "RIGHT JOIN Справочники.Этапы AS Э ON Р.Код = 1 AND Э.НомерКонтракта IN "
                           "(SELECT Д.Код FROM Справочники.ДоговорныеДокументы AS Д WHERE Д.НомерКонтракта = 'Д-2021/45') "
                           "WHERE Э.Код > 0 AND Р.Код = 1");
        QTest::newRow("sub-query in a join's condition, her stages") << petrova << subQueryInAJoin << "Номер"
                                                                   << QStringList{"Д-2021/45", "Д-2021/45"};
        QTest::newRow("sub-query in a join's condition, hidden from her") << kuznetsova << subQueryInAJoin << "Код"
                                                                        << QStringList{};
        const QString sameAlias =
            QStringLiteral("SELECT Д.НомерКонтракта FROM Справочники.ДоговорныеДокументы AS Д WHERE Д.Код IN "
                           "(SELECT Д.Код FROM Справочники.ДоговорныеДокументы AS Д WHERE Д.НомерКонтракта <> 'К-2023/3')");
        QTest::newRow("the same table and name in the sub-query") << petrova << sameAlias << "НомерКонтракта"
            << QStringList{"ГК-02.512.22.0031", "Д-2021/45", "Д-2022/07", "Д-2022/118"};
        QTest::newRow("the same table and name in the sub-query, hers") << kuznetsova << sameAlias << "НомерКонтракта"
            << QStringList{"Д-2022/118"};
        QTest::newRow("link path through a joined table")
            << kuznetsova
            << "SELECT Р.Код, Д.ИдентификаторРодительскойЗаписи.ЦенаРаботы AS Цена FROM Справочники.Роли AS Р "
               "RIGHT JOIN Справочники.ДоговорныеДокументы AS Д ON Д.Код = Р.Код"
            << "Цена" << QStringList{""};
    }
    void everyTableKeepsItsRule()
    {
        QFETCH(QString, login);
        QFETCH(QString, metaQuery);
        QFETCH(QString, column);
        QFETCH(QStringList, expected);
        QVERIFY2(demo.connectUser(login), qPrintable(demo.errorString()));
        QMap<QString, QString> fieldMap;
        TranslatorMetaQuery::Result r = translator->execQuery(metaQuery, fieldMap, {}, false);
        QVERIFY2(r.success, qPrintable(r.error + QLatin1Char(' ') + r.sql));
        QCOMPARE(columnValues(r.query, fieldMap.value(column)), expected);

        QString error;
        const QString sql = translator->translateToText(metaQuery, {}, &error);
        QVERIFY2(!sql.isEmpty(), qPrintable(error));
        QSqlQuery q;
        QVERIFY2(q.exec(sql), qPrintable(sql));
        QCOMPARE(columnValues(q, fieldMap.value(column)), expected);

        // The administrator reads the same query without gaps.
        QVERIFY(demo.connectUser(DemoDatabase::demoLogin));
        r = translator->execQuery(metaQuery, fieldMap, {}, false);
        QVERIFY(r.success);
        const QStringList all = columnValues(r.query, fieldMap.value(column));
        QVERIFY(all.size() >= expected.size());
    }

    // The shown text of a link in a record set, and a link path in its conditions.
    void recordSetsShowNoHiddenLinkedRecord()
    {
        QVERIFY(demo.connectUser(kuznetsova));
        QCOMPARE(stagesWithContracts({}), (QStringList{"1:", "2:", "3:", "4:", "5:", "6:"}));
        QCOMPARE(stagesWithContracts({QStringLiteral("Этапы.НомерКонтракта.ЦенаРаботы > 0")}), QStringList{});
        QCOMPARE(stagesWithContracts({QStringLiteral("Этапы.НомерКонтракта.НомерКонтракта = 'ГК-14.101.21.0007'")}),
                 QStringList{});
        // The link's own value stays: it is a field of the stage.
        ObjectDataUnit *stages = helper->getContentDataUnit(table(QStringLiteral("Этапы")), {},
                                                            ObjectHelper::ObjectInfo(QStringLiteral("queryaccess"), 1));
        QVERIFY(stages->refresh({QStringLiteral("Этапы.Код = 1")}));
        QCOMPARE(stages->getObjectFieldValue(QStringLiteral("НомерКонтракта"), 0).toULongLong(), 1ULL);
        helper->deleteObjectDataUnit(stages);
        // Privilege mode reads everything.
        QCOMPARE(stagesWithContracts({QStringLiteral("Этапы.Код = 1")}, true), QStringList{"1:ГК-14.101.21.0007"});

        // The parent of her one contract is hidden.
        ObjectDataUnit *contracts = helper->getContentDataUnit(table(QStringLiteral("ДоговорныеДокументы")), {},
                                                               ObjectHelper::ObjectInfo(QStringLiteral("queryaccess"), 0));
        QVERIFY(contracts->refresh());
        QCOMPARE(contracts->getDataItemsCount(), 1);
        const ObjectDataField parent = contracts->getObjectDataField(QStringLiteral("ИдентификаторРодительскойЗаписи"), 0);
        QCOMPARE(parent.value.toULongLong(), 4ULL);
        QVERIFY(parent.secondValue.toString().isEmpty());
        helper->deleteObjectDataUnit(contracts);

        QVERIFY(demo.connectUser(petrova));
        QCOMPARE(stagesWithContracts({}), (QStringList{"3:Д-2021/45", "4:Д-2021/45", "5:ГК-02.512.22.0031", "6:К-2023/3"}));
        QCOMPARE(stagesWithContracts({QStringLiteral("Этапы.НомерКонтракта.ЦенаРаботы > 10000000")}),
                 (QStringList{"3:Д-2021/45", "4:Д-2021/45", "5:ГК-02.512.22.0031"}));
        // A link path of the set, a sub-query with its own link path and one within it, values
        // before, inside and after them: each bound where its mark stands.
        QCOMPARE(stagesWithContracts({QStringLiteral("Этапы.НомерКонтракта.ЦенаРаботы > 10000000"),
                                      QStringLiteral("Этапы.Код IN (SELECT Э.Код FROM Справочники.Этапы AS Э "
                                                     "WHERE Э.НомерКонтракта.НомерКонтракта = 'Д-2021/45' AND Э.Код IN "
                                                     "(SELECT Э2.Код FROM Справочники.Этапы AS Э2 WHERE Э2.Код > 3)) "
                                                     "AND Этапы.Код < 100")}),
                 QStringList{"4:Д-2021/45"});
    }

    // A record's own set (its card) keeps the rules: a hidden record is not read, a hidden
    // linked record shows no text (its id stays); privilege mode reads past them.
    void aCardShowsWhatItsUserMaySee()
    {
        QVERIFY(demo.connectUser(kuznetsova));
        ObjectDataUnit *card = helper->getContentDataUnit(ObjectHelper::ObjectInfo(MetabaseConstants::dictItem, 3),
                                                          table(QStringLiteral("Этапы")), {});
        QVERIFY(card->refresh());
        QCOMPARE(card->getDataItemsCount(), 1);
        ObjectDataField contract = card->getObjectDataField(QStringLiteral("НомерКонтракта"), 0);
        QCOMPARE(contract.value.toULongLong(), 2ULL);
        QVERIFY(contract.secondValue.toString().isEmpty());
        card->setPrivilegeMode(true);
        QVERIFY(card->refresh());
        QCOMPARE(card->getObjectDataField(QStringLiteral("НомерКонтракта"), 0).secondValue.toString(),
                 QStringLiteral("Д-2021/45"));
        card->setPrivilegeMode(false);
        helper->deleteObjectDataUnit(card);

        ObjectDataUnit *hidden = helper->getContentDataUnit(ObjectHelper::ObjectInfo(MetabaseConstants::dictItem, 1),
                                                            table(QStringLiteral("ДоговорныеДокументы")), {});
        QVERIFY(hidden->refresh());
        QCOMPARE(hidden->getDataItemsCount(), 0);
        QVERIFY(helper->isRecordHidden(ObjectHelper::ObjectInfo(MetabaseConstants::dictItem, 1),
                                       table(QStringLiteral("ДоговорныеДокументы"))));
        QVERIFY(!helper->isRecordHidden(ObjectHelper::ObjectInfo(MetabaseConstants::dictItem, 5),
                                        table(QStringLiteral("ДоговорныеДокументы"))));
        // A record that is not there is not hidden: there is nothing to show.
        QVERIFY(!helper->isRecordHidden(ObjectHelper::ObjectInfo(MetabaseConstants::dictItem, 999),
                                        table(QStringLiteral("ДоговорныеДокументы"))));

        // The administrator reads both, with every text.
        QVERIFY(demo.connectUser(DemoDatabase::demoLogin));
        QVERIFY(hidden->refresh());
        QCOMPARE(hidden->getDataItemsCount(), 1);
        QVERIFY(!helper->isRecordHidden(ObjectHelper::ObjectInfo(MetabaseConstants::dictItem, 1),
                                        table(QStringLiteral("ДоговорныеДокументы"))));
        helper->deleteObjectDataUnit(hidden);
    }

    // With no connection open her rights cannot be read: what they would decide counts as hidden,
    // and the reason is told as no connection, not as a record that is not hers.
    void rightsUnreadWithoutAConnectionHide()
    {
        QVERIFY(demo.connectUser(kuznetsova));
        const ObjectHelper::ObjectInfo contracts = table(QStringLiteral("ДоговорныеДокументы"));
        QVERIFY(!helper->isRecordHidden(ObjectHelper::ObjectInfo(MetabaseConstants::dictItem, 5), contracts));
        const TestSupport::PostgresServer server = TestSupport::postgresServer();
        const QString account = demo.isPostgres() ? server.demoUser : DemoDatabase::demoLogin;
        const QString password = demo.isPostgres() ? server.demoPassword : DemoDatabase::demoPassword;
        dbUtils->closeDB();
        const auto reopened = qScopeGuard([&] {
            QString error;
            QVERIFY2(dbUtils->openDB(account, password, error), qPrintable(error));
            QVERIFY(demo.connectUser(DemoDatabase::demoLogin));
        });
        QVERIFY(helper->isRecordHidden(ObjectHelper::ObjectInfo(MetabaseConstants::dictItem, 5), contracts));
        QCOMPARE(helper->rightsReadLost(), ConnectionState::noConnectionText());
        QVERIFY(helper->hasHiddenRecord(contracts));
        QCOMPARE(helper->rightsReadLost(), ConnectionState::noConnectionText());
    }

    // The server stops under her: the rights cannot be read and hide what they would decide,
    // told as the session lost that could not be restored, as every other read tells it; once
    // the server is back, the next question is answered as before.
    void rightsUnreadWithTheServerGoneAreToldAsALostSession()
    {
        if (!TestSupport::isPostgresRun())
            QSKIP("A server to stop: PostgreSQL only");
        TestSupport::OwnCluster cluster;
        QVERIFY2(cluster.server().isValid(), qPrintable(cluster.errorString()));
        const auto back = qScopeGuard([this] {
            QVERIFY2(demo.moveBack(), qPrintable(demo.errorString()));
            QVERIFY(demo.connectUser(DemoDatabase::demoLogin));
        });
        QVERIFY2(demo.moveTo(cluster), qPrintable(demo.errorString()));
        QVERIFY(demo.connectUser(kuznetsova));
        const ObjectHelper::ObjectInfo contracts = table(QStringLiteral("ДоговорныеДокументы"));
        const ObjectHelper::ObjectInfo contract(MetabaseConstants::dictItem, 5);
        const bool hidden = helper->isRecordHidden(contract, contracts);
        QCOMPARE(helper->rightsReadLost(), QString());

        QVERIFY2(cluster.stop(), qPrintable(cluster.errorString()));
        QVERIFY(helper->isRecordHidden(contract, contracts));
        QCOMPARE(helper->rightsReadLost(), ConnectionState::lostText(false));
        QVERIFY(helper->hasHiddenRecord(contracts));
        QCOMPARE(helper->rightsReadLost(), ConnectionState::lostText(false));

        QVERIFY2(cluster.start(), qPrintable(cluster.errorString()));
        QCOMPARE(helper->isRecordHidden(contract, contracts), hidden);
        QCOMPARE(helper->rightsReadLost(), QString());
    }

    // Password digests and salts read as NULL for a user who is no administrator, however she
    // reads them through the metadata, and raw SQL that reads one is refused for her; the login
    // check's privileged query and the administrator read them.
    void secretsReadAsNull_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("how");
        QTest::addColumn<QStringList>("expected");
        const QString digest = QStringLiteral("95d00c5c7205e50826d75b74fc073b50ae467e57");
        const QStringList hiddenDigest{QString()};
        for (const QString &how : {QStringLiteral("record set"), QStringLiteral("record set in privilege mode"),
                                   QStringLiteral("meta-query"), QStringLiteral("meta-query by a link"),
                                   QStringLiteral("condition"), QStringLiteral("condition in a sub-query"),
                                   QStringLiteral("saved query")}) {
            const bool condition = how.startsWith(QStringLiteral("condition"));
            QTest::newRow(qPrintable(how + QStringLiteral(" as kuznetsova")))
                << kuznetsova << how << (condition ? QStringList() : hiddenDigest);
            QTest::newRow(qPrintable(how + QStringLiteral(" as demo")))
                << QString(DemoDatabase::demoLogin) << how << QStringList{condition ? QStringLiteral("demo") : digest};
        }
        QTest::newRow("the login check's query as kuznetsova") << kuznetsova << "privileged meta-query" << QStringList{digest};
        // On PostgreSQL raw SQL runs on the shared account, and only an administrator stores it.
        if (!TestSupport::isPostgresRun()) {
            QTest::newRow("stored raw SQL as kuznetsova")
                << kuznetsova << "stored raw SQL"
                << QStringList{QStringLiteral("Запрос на языке базы данных (NATIVE) не выполнен: запрос читает поле «Соль», которое "
                                              "видит только администратор")};
            QTest::newRow("stored raw SQL as demo") << QString(DemoDatabase::demoLogin) << "stored raw SQL" << QStringList{digest};
        }
    }
    void secretsReadAsNull()
    {
        QFETCH(QString, login);
        QFETCH(QString, how);
        QFETCH(QStringList, expected);
        const QString users = QStringLiteral("SELECT П.Пароль AS Значение FROM Справочники.Пользователи AS П WHERE П.Код = 1");
        const QString native = QStringLiteral("NATIVE SELECT \"Соль\", \"Пароль\" AS \"Значение\" FROM s_content.\"Пользователи\" WHERE \"Код\" = 1");
        // An administrator's report request, run as a print would run it.
        ObjectDataUnit *requests = helper->getContentDataUnit(table(QStringLiteral("Запросы")), {}, {});
        const QString requestsPurpose = requests->getDataPurpose();
        helper->deleteObjectDataUnit(requests);
        quint64 request = 0;
        if (how == QStringLiteral("stored raw SQL"))
            QVERIFY(helper->insertObject(requestsPurpose, request,
                                         {FieldInfo(QStringLiteral("ТекстЗапроса"), QString::fromLatin1(native.toUtf8().toBase64()),
                                                    QString(), QString())}).isSuccess());
        QVERIFY2(demo.connectUser(login), qPrintable(demo.errorString()));
        QStringList values;
        QMap<QString, QString> fieldMap;
        if (how.startsWith(QStringLiteral("record set"))) {
            ObjectDataUnit *set = helper->getContentDataUnit(table(QStringLiteral("Пользователи")), {},
                                                             ObjectHelper::ObjectInfo(QStringLiteral("secrets"), 0));
            set->setPrivilegeMode(how.endsWith(QStringLiteral("privilege mode")));
            QVERIFY(set->refresh({QStringLiteral("Пользователи.Код = 1")}));
            for (int row = 0; row < set->getDataItemsCount(); ++row)
                values << set->getObjectFieldValue(QStringLiteral("Пароль"), row).toString();
            set->setPrivilegeMode(false);
            helper->deleteObjectDataUnit(set);
        } else if (how == QStringLiteral("saved query")) {
            const QString key = helper->getQueryParser()->generateDataUnit(
                ObjectHelper::ObjectInfo(QStringLiteral("userquery"), 0), QStringLiteral("q"), users, {});
            ObjectDataUnit *set = helper->getQueryDataUnit(key);
            QVERIFY(set && set->refresh());
            for (int row = 0; row < set->getDataItemsCount(); ++row)
                values << set->getObjectFieldValue(QStringLiteral("Значение"), row).toString();
            helper->deleteObjectDataUnit(set);
        } else if (how == QStringLiteral("stored raw SQL")) {
            QueryExecutor::Result r = executor()->execQuery(native, false, false, {});
            if (!r.success)
                values << r.error;
            while (r.query.next())
                values << r.query.value(1).toString();
        } else {
            QString text = users;
            if (how == QStringLiteral("meta-query by a link"))
                text = QStringLiteral("SELECT Д.СозданПользователь.Пароль AS Значение FROM Справочники.ДоговорныеДокументы AS Д "
                                      "WHERE Д.Код = 5");
            else if (how == QStringLiteral("condition in a sub-query"))
                text = QStringLiteral("SELECT П.Логин AS Значение FROM Справочники.Пользователи AS П WHERE П.Код IN "
                                      "(SELECT П2.Код FROM Справочники.Пользователи AS П2 WHERE П2.Пароль LIKE '95%')");
            else if (how == QStringLiteral("condition"))
                text = QStringLiteral("SELECT П.Логин AS Значение FROM Справочники.Пользователи AS П WHERE П.Пароль LIKE '95%' "
                                      "ORDER BY П.Соль");
            TranslatorMetaQuery::Result r =
                translator->execQuery(text, fieldMap, {}, how == QStringLiteral("privileged meta-query"));
            QVERIFY2(r.success, qPrintable(r.error));
            values = columnValues(r.query, fieldMap.value(QStringLiteral("Значение")));
        }
        if (request) {
            QVERIFY(demo.connectUser(DemoDatabase::demoLogin));
            QVERIFY(helper->deleteObject(requestsPurpose, request).isSuccess());
        }
        QCOMPARE(values, expected);
    }

    // The translator's own aliases inside the access rules cannot be taken by a query's table.
    void theTranslatorsAliasesAreNotAUsers_data()
    {
        QTest::addColumn<QString>("metaQuery");
        QTest::addColumn<bool>("refused");
        QTest::newRow("a record rule's alias") << "SELECT vn_r0.Код FROM Справочники.Форма1 AS vn_r0" << true;
        QTest::newRow("a contract rule's alias")
            << "SELECT vn_a0.НомерКонтракта FROM Справочники.ДоговорныеДокументы AS vn_a0" << true;
        QTest::newRow("in capitals, quoted")
            << "SELECT \"VN_G1\".НомерКонтракта FROM Справочники.ДоговорныеДокументы AS \"VN_G1\"" << true;
        QTest::newRow("a joined table")
            << "SELECT Р.Код FROM Справочники.Роли AS Р LEFT JOIN Справочники.Форма1 AS vn_r1 ON vn_r1.Код = Р.Код" << true;
        QTest::newRow("a name of the user's own") << "SELECT r0.Код FROM Справочники.Форма1 AS r0" << false;
    }
    void theTranslatorsAliasesAreNotAUsers()
    {
        QFETCH(QString, metaQuery);
        QFETCH(bool, refused);
        QVERIFY(demo.connectUser(kuznetsova));
        QMap<QString, QString> fieldMap;
        TranslatorMetaQuery::Result r = translator->execQuery(metaQuery, fieldMap, {}, false);
        if (refused) {
            QVERIFY(!r.success);
            QVERIFY2(r.error.contains(QStringLiteral("зарезервированы")), qPrintable(r.error));
            return;
        }
        QVERIFY2(r.success, qPrintable(r.error));
        // The one "Форма1" card is her organisation's no more than before.
        QVERIFY(!r.query.next());
    }

    // Raw SQL that writes is refused before it runs or by the read-only run; nothing changes.
    void nativeTextNeverWrites_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("inTransaction");
        const QString update = QStringLiteral("UPDATE s_content.\"Роли\" SET \"Наименование\" = 'Взломано' WHERE \"Код\" = 1");
        QTest::newRow("update") << "NATIVE " + update << false;
        QTest::newRow("update inside a transaction") << "NATIVE " + update << true;
        QTest::newRow("lower-case prefix") << "native " + update << false;
        QTest::newRow("update after a comment") << "NATIVE -- отчет\n" + update << false;
        QTest::newRow("select then update") << "NATIVE SELECT 1; " + update << false;
        QTest::newRow("update in a WITH") << "NATIVE WITH x AS (SELECT 1 AS a) " + update << false;
        QTest::newRow("update in a WITH, in a transaction") << "NATIVE WITH x AS (SELECT 1 AS a) " + update << true;
        QTest::newRow("delete") << QStringLiteral("NATIVE DELETE FROM s_content.\"Роли\" WHERE \"Код\" = 1") << false;
        QTest::newRow("drop") << QStringLiteral("NATIVE DROP TABLE s_content.\"Роли\"") << false;
        QTest::newRow("commit then update") << "NATIVE COMMIT; " + update << false;
        QTest::newRow("select, commit, update") << "NATIVE SELECT 1; COMMIT; " + update << false;
        QTest::newRow("select, commit, update in a transaction") << "NATIVE SELECT 1; COMMIT; " + update << true;
        QTest::newRow("select, commit, update after a string")
            << "NATIVE SELECT E'\\''; COMMIT; " + update + "; SELECT '" << false;
    }
    void nativeTextNeverWrites()
    {
        QFETCH(QString, text);
        QFETCH(bool, inTransaction);
        const QString before = roleName();
        if (inTransaction)
            QVERIFY(dbUtils->beginTransaction());
        QueryExecutor::Result r = executor()->execQuery(text, true, false, {});
        QVERIFY(!r.success);
        QVERIFY(!r.error.isEmpty());
        if (inTransaction) {
            // The caller's transaction still writes after the refused text.
            QSqlQuery q;
            QVERIFY2(dbUtils->execQuery(QStringLiteral("UPDATE s_content.\"Роли\" SET \"Наименование\" = 'Внутри' "
                                                       "WHERE \"Код\" = 2"), q),
                     qPrintable(dbUtils->lastError()));
            QVERIFY(dbUtils->rollbackTransaction());
        }
        QCOMPARE(roleName(), before);
        QCOMPARE(stored(QStringLiteral("SELECT COUNT(*) FROM s_content.\"Роли\"")).toInt(), 3);
        // The connection writes again afterwards.
        QSqlQuery q;
        QVERIFY2(dbUtils->execQuery(QStringLiteral("UPDATE s_content.\"Роли\" SET \"Наименование\" = "
                                                   "\"Наименование\" WHERE \"Код\" = 1"), q),
                 qPrintable(dbUtils->lastError()));
    }

    // A NATIVE text reads for the administrator, also inside a transaction that then goes on writing.
    void nativeTextReadsForTheAdministrator()
    {
        for (bool inTransaction : {false, true}) {
            if (inTransaction)
                QVERIFY(dbUtils->beginTransaction());
            QueryExecutor::Result r = executor()->execQuery(
                QStringLiteral("NATIVE\nSELECT \"Наименование\" FROM s_content.\"Роли\"\nWHERE \"Код\" = :id;\n"), true, false,
                {DBUtils::QueryBindValue(QStringLiteral("id"), 2)});
            QVERIFY2(r.success, qPrintable(r.error));
            QVERIFY(r.query.next());
            QCOMPARE(r.query.value(0).toString(), QStringLiteral("Патентовед"));
            r.query.finish();
            if (inTransaction) {
                QSqlQuery q;
                QVERIFY2(dbUtils->execQuery(QStringLiteral("UPDATE s_content.\"Роли\" SET \"Наименование\" = 'Внутри' "
                                                           "WHERE \"Код\" = 3"), q),
                         qPrintable(dbUtils->lastError()));
                QCOMPARE(stored(QStringLiteral("SELECT \"Наименование\" FROM s_content.\"Роли\" WHERE \"Код\" = 3")).toString(),
                         QStringLiteral("Внутри"));
                QVERIFY(dbUtils->rollbackTransaction());
            }
        }
        // Her contract numbers through raw SQL: every row, as the administrator may.
        QueryExecutor::Result r = executor()->execQuery(
            QStringLiteral("NATIVE SELECT COUNT(*) FROM s_content.\"ДоговорныеДокументы\""), false, false, {});
        QVERIFY2(r.success, qPrintable(r.error));
        QVERIFY(r.query.next());
        QCOMPARE(r.query.value(0).toInt(), 6);
    }

    // A user without the administrator role runs only the stored report requests as raw SQL.
    void nativeTextOfAUserIsRefused()
    {
        QVERIFY(demo.connectUser(kuznetsova));
        QueryExecutor::Result r = executor()->execQuery(
            QStringLiteral("NATIVE SELECT \"НомерКонтракта\", \"ЦенаРаботы\" FROM s_content.\"ДоговорныеДокументы\""), false,
            false, {});
        QVERIFY(!r.success);
        QVERIFY2(r.error.contains(QStringLiteral("администратор")), qPrintable(r.error));

        // The stored native report request, with the printed record's id in its mark.
        const QString request = QueryExecutor::decodeStoredRequest(
            stored(QStringLiteral("SELECT request_text FROM s_content.report_requests WHERE id = 1")));
        QVERIFY(request.startsWith(QStringLiteral("NATIVE")));
        QVERIFY(request.contains(QStringLiteral("#Объект.Код")));
        // Result 1 goes with a contract hidden from her: it is not printed for her.
        QString hidden = request;
        hidden.replace(QStringLiteral("#Объект.Код"), QStringLiteral("1"));
        r = executor()->execQuery(hidden, false, false, {});
        QVERIFY(!r.success);
        QVERIFY2(r.error.contains(QStringLiteral("Запись недоступна")), qPrintable(r.error));
        // A result of her own contract Д-2022/118 is.
        QSqlQuery q;
        QVERIFY2(dbUtils->execQuery(QStringLiteral("INSERT INTO s_content.\"РезультатыНиокр\" "
                                                   "(\"НаименованиеОбъекта\", \"НомерДоговора\", \"УУИД\") "
                                                   "VALUES ('Результат для печати', 5, 'print-result-of-her-contract')"),
                                    q),
                 qPrintable(dbUtils->lastError()));
        const QString own = stored(QStringLiteral("SELECT \"Код\" FROM s_content.\"РезультатыНиокр\" "
                                                  "WHERE \"УУИД\" = 'print-result-of-her-contract'"))
                                .toString();
        QVERIFY(!own.isEmpty());
        QString filled = request;
        filled.replace(QStringLiteral("#Объект.Код"), own);
        r = executor()->execQuery(filled, false, false, {});
        QVERIFY2(r.success, qPrintable(r.error));
        QVERIFY(r.query.next());
        QCOMPARE(r.query.value(0).toString(), QStringLiteral("Результат для печати"));
        // The same text changed in any other way is her own.
        for (const QString &changed : {filled + QStringLiteral(" OR 1 = 1"),
                                       QString(filled).replace(QStringLiteral("= ") + own, QStringLiteral("= ") + own + QStringLiteral(" OR 1 = 1"))}) {
            r = executor()->execQuery(changed, false, false, {});
            QVERIFY2(!r.success, qPrintable(changed));
        }
        // Her meta-queries run, with her rules.
        r = executor()->execQuery(QStringLiteral("SELECT Д.НомерКонтракта FROM Справочники.ДоговорныеДокументы AS Д"),
                                  false, false, {});
        QVERIFY2(r.success, qPrintable(r.error));
        QVERIFY(r.query.next());
        QVERIFY(!r.query.next());
    }

    // A raw text whose check ends with the session (the read of the stored report requests she
    // may run, or of the administrator's roles) is told as the lost connection, never as a text
    // only an administrator runs, and runs at the next try.
    void aNativeTextWhoseCheckEndsTheSessionSaysSo_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("read");    // the table whose read ends the session, before and at the second try
        QTest::addColumn<int>("times");
        QTest::addColumn<bool>("storedRequest");   // else a text of her own
        QTest::newRow("her stored request, at the read of the stored requests")
            << kuznetsova << "s_content.report_requests" << 2 << true;
        QTest::newRow("the administrator's own text, at the read of her roles")
            << DemoDatabase::demoLogin << "СоответствиеРолейИПользователей" << 2 << false;
    }
    void aNativeTextWhoseCheckEndsTheSessionSaysSo()
    {
        QFETCH(QString, login);
        QFETCH(QString, read);
        QFETCH(int, times);
        QFETCH(bool, storedRequest);
        if (!TestSupport::isPostgresRun())
            QSKIP("a session is ended on PostgreSQL only");
        // Her stored request for result 2 of her organisation's rows (the administrator may print any).
        QString request = QueryExecutor::decodeStoredRequest(
            stored(QStringLiteral("SELECT request_text FROM s_content.report_requests WHERE id = 1")));
        QVERIFY(request.startsWith(QStringLiteral("NATIVE")));
        const QString own = stored(QStringLiteral("SELECT MAX(\"Код\") FROM s_content.\"РезультатыНиокр\" WHERE \"НомерДоговора\" = 5")).toString();
        QVERIFY(!own.isEmpty());
        request.replace(QStringLiteral("#Объект.Код"), own);
        if (!storedRequest)
            request = QStringLiteral("NATIVE SELECT COUNT(*) FROM s_content.\"ДоговорныеДокументы\"");
        QVERIFY(demo.connectUser(login));
        const MetaObject *t = objectHelper->metaObjectByAlias(read);
        const QString cut = t ? QStringLiteral("%1.\"%2\"").arg(t->schema, t->storedName) : read;
        QVERIFY(TestSupport::cutSessionAtRead(dbUtils->getDb(), cut, false, QString(), times));
        QueryExecutor::Result r = executor()->execQuery(request, false, false, {});
        QVERIFY(TestSupport::sessionWasCut(dbUtils->getDb(), cut));
        QVERIFY(!r.success);
        QCOMPARE(r.error, ConnectionState::lostText(true));
        r = executor()->execQuery(request, false, false, {});
        QVERIFY2(r.success, qPrintable(r.error));
    }

    // A text read again runs the statement kept for it; what it reads stays each user's own, read
    // by one user after another on the same connection, in a sub-query too.
    void aTextReadAgainGivesEachUserHerOwnRows_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("the table") << QStringLiteral("SELECT Д.НомерКонтракта FROM Справочники.ДоговорныеДокументы AS Д");
        QTest::newRow("the table in a sub-query")
            << QStringLiteral("SELECT Д.НомерКонтракта FROM Справочники.ДоговорныеДокументы AS Д WHERE Д.Код IN "
                              "(SELECT Э.НомерКонтракта FROM Справочники.Этапы AS Э WHERE Э.Код > 0) OR Д.Код IN "
                              "(SELECT Д2.Код FROM Справочники.ДоговорныеДокументы AS Д2 WHERE Д2.Код > 0)");
    }
    void aTextReadAgainGivesEachUserHerOwnRows()
    {
        QFETCH(QString, text);
        const QStringList hers{QStringLiteral("Д-2022/118")};
        const QStringList petrovas{QStringLiteral("ГК-02.512.22.0031"), QStringLiteral("Д-2021/45"),
                                   QStringLiteral("Д-2022/07"), QStringLiteral("Д-2022/118"), QStringLiteral("К-2023/3")};
        const QList<QPair<QString, QStringList>> reads{{kuznetsova, hers}, {petrova, petrovas}, {kuznetsova, hers},
                                                       {DemoDatabase::demoLogin, {}}, {kuznetsova, hers},
                                                       {petrova, petrovas}};
        for (const auto &read : reads) {
            QVERIFY(demo.connectUser(read.first));
            const QStringList rows = contractNumbers(text);
            if (read.first == DemoDatabase::demoLogin)
                QVERIFY2(rows.size() > petrovas.size() && !rows.contains(QStringLiteral("<failed")), qPrintable(rows.join(", ")));
            else
                QCOMPARE(rows, read.second);
        }
    }

    // A text of sub-queries in sub-queries, under NOTs or brackets, as deep as SQLite still parses
    // it or just past that: she reads it where the administrator reads it (her rows, those of a
    // plain condition), and is refused where he is refused, in the same words. Her sub-queries'
    // tables read under their rules stand at the top of the statement.
    void aDeepTextReadsForHerAsForTheAdministrator_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<bool>("recordSet");
        QTest::addColumn<int>("subQueries");
        QTest::addColumn<int>("nots");
        QTest::addColumn<int>("brackets");
        const QString reminders = QStringLiteral("Уведомления"), contracts = QStringLiteral("ДоговорныеДокументы");
        QTest::newRow("a filter of eight sub-queries under sixteen NOTs") << reminders << true << 8 << 16 << 0;
        QTest::newRow("a filter of nine sub-queries under seven NOTs") << reminders << true << 9 << 7 << 0;
        QTest::newRow("a filter of ten sub-queries") << contracts << true << 10 << 0 << 0;
        QTest::newRow("a meta-query of ten sub-queries") << contracts << false << 10 << 0 << 0;
        QTest::newRow("a meta-query of six sub-queries in twelve brackets") << contracts << false << 6 << 0 << 12;
    }
    void aDeepTextReadsForHerAsForTheAdministrator()
    {
        QFETCH(QString, table);
        QFETCH(bool, recordSet);
        QFETCH(int, subQueries);
        QFETCH(int, nots);
        QFETCH(int, brackets);
        QString condition = QStringLiteral("Т%1.Код > 0").arg(subQueries);
        for (int level = subQueries; level >= 1; --level)
            condition = QStringLiteral("%1.Код IN (SELECT Т%2.Код FROM Справочники.%3 AS Т%2 WHERE %4)")
                            .arg(level == 1 ? table : QStringLiteral("Т%1").arg(level - 1)).arg(level).arg(table, condition);
        condition = QStringLiteral("NOT ").repeated(nots) + QStringLiteral("%1.Код < 0 OR (").arg(table).repeated(brackets) + condition + QString(brackets, QLatin1Char(')'));
        const bool negated = nots % 2;
        const auto read = [&](const QString &where) {
            QStringList ids;
            if (recordSet) {
                ObjectDataUnit *unit = helper->getContentDataUnit(ObjectHelper::ObjectInfo(MetabaseConstants::dictTable,
                                                                                          objectHelper->metaObjectByAlias(table)->id),
                                                                  {}, ObjectHelper::ObjectInfo(QStringLiteral("queryaccess"), 0));
                if (!unit->refresh({where}))
                    ids << QStringLiteral("<failed: %1>").arg(unit->lastError());
                for (int row = 0; row < unit->getDataItemsCount(); ++row)
                    ids << QString::number(unit->getObjectDataItem(row, unit->getDataItemsCount()).id);
                helper->deleteObjectDataUnit(unit);
            } else {
                QueryExecutor::Result r = executor()->execQuery(
                    QStringLiteral("SELECT %1.Код FROM Справочники.%1 AS %1 WHERE %2").arg(table, where), false, false, {});
                ids = r.success ? columnValues(r.query, r.columnNames.value(0)) : QStringList{QStringLiteral("<failed: %1>").arg(r.error)};
            }
            ids.sort();
            return ids;
        };
        const QString plain = QStringLiteral("%1%2.Код > 0").arg(negated ? QStringLiteral("NOT ") : QString(), table);
        QVERIFY(demo.connectUser(DemoDatabase::demoLogin));
        const QStringList his = read(condition);
        const bool hisRead = his.isEmpty() || !his.first().startsWith(QLatin1String("<failed"));
        QCOMPARE(his, hisRead ? read(plain) : his);
        QVERIFY(demo.connectUser(kuznetsova));
        QCOMPARE(read(condition), hisRead ? read(plain) : his);
    }

    // A read kept on a session that was lost reads on the session opened anew, and is kept there.
    void aTextReadAgainAfterTheSessionWasLostReads()
    {
        if (!demo.isPostgres())
            QSKIP("a session of the server");
        const QString text = QStringLiteral("SELECT Д.НомерКонтракта FROM Справочники.ДоговорныеДокументы AS Д");
        QVERIFY(demo.connectUser(kuznetsova));
        const QStringList hers{QStringLiteral("Д-2022/118")};
        QCOMPARE(contractNumbers(text), hers);
        QCOMPARE(contractNumbers(text), hers);
        const quint64 reopenings = ConnectionState::instance().reopenings();
        QCOMPARE(TestSupport::endSessions(QStringLiteral("pid = %1").arg(TestSupport::backendPid(dbUtils->getDb()))), 1);
        QCOMPARE(contractNumbers(text), hers);
        QVERIFY(ConnectionState::instance().reopenings() > reopenings);
        QCOMPARE(contractNumbers(text), hers);
        // Nor is the name of the lost session's statement met on the new one inside a transaction.
        QVERIFY(dbUtils->beginTransaction());
        QCOMPARE(contractNumbers(text), hers);
        QVERIFY(dbUtils->commitTransaction());
    }

    // A column whose type the schema changed between two reads of a text reads in its new type;
    // the statement kept for the text is prepared anew.
    void aTextReadAgainAfterItsColumnChangedReads()
    {
        if (!demo.isPostgres())
            QSKIP("a statement kept on the server");
        const QString text = QStringLiteral("SELECT Д.НомерКонтракта FROM Справочники.ДоговорныеДокументы AS Д");
        const QString column = QStringLiteral("ALTER TABLE s_content.\"ДоговорныеДокументы\" ALTER COLUMN \"НомерКонтракта\" TYPE %1");
        QVERIFY(demo.connectUser(kuznetsova));
        const QStringList hers{QStringLiteral("Д-2022/118")};
        QCOMPARE(contractNumbers(text), hers);
        QCOMPARE(contractNumbers(text), hers);
        QSqlQuery alter(dbUtils->getDb());
        QVERIFY2(alter.exec(column.arg(QStringLiteral("character varying(200)"))), qPrintable(alter.lastError().text()));
        const auto back = qScopeGuard([&] { alter.exec(column.arg(QStringLiteral("text"))); });
        QCOMPARE(contractNumbers(text), hers);
        QCOMPARE(contractNumbers(text), hers);
    }

    // SQLite: a table put in the place of another between two reads of a text is the one read
    // (the statement kept for the text is compiled again for it), and so is the first once it is
    // back.
    void aTextReadAgainAfterItsTableWasReplacedReadsTheNewOne()
    {
        if (demo.isPostgres())
            QSKIP("SQLite's own statement");
        const QString text = QStringLiteral("SELECT Д.НомерКонтракта FROM Справочники.ДоговорныеДокументы AS Д");
        QVERIFY(demo.connectUser(petrova));
        const QStringList rows = contractNumbers(text);
        QCOMPARE(rows.size(), 5);
        QCOMPARE(contractNumbers(text), rows);
        QVERIFY(dbUtils->beginTransaction());
        auto rollBack = qScopeGuard([] { dbUtils->rollbackTransaction(); });
        QSqlQuery change(dbUtils->getDb());
        for (const QString &statement :
             {QStringLiteral("ALTER TABLE s_content.\"ДоговорныеДокументы\" RENAME TO \"ДоговорныеДокументы_прежние\""),
              QStringLiteral("CREATE TABLE s_content.\"ДоговорныеДокументы\" AS SELECT * FROM s_content.\"ДоговорныеДокументы_прежние\" "
                             "WHERE \"НомерКонтракта\" <> 'К-2023/3'")})
            QVERIFY2(change.exec(statement), qPrintable(change.lastError().text()));
        QCOMPARE(contractNumbers(text), rows.mid(0, 4));
        rollBack.dismiss();
        QVERIFY(dbUtils->rollbackTransaction());
        QCOMPARE(contractNumbers(text), rows);
    }

    // SQLite: the connection closed between two reads of a text closes (no statement kept for
    // the text holds it open), and the text reads on the connection opened anew by a login.
    void aTextReadAgainOnTheConnectionOpenedAnewReads()
    {
        if (demo.isPostgres())
            QSKIP("SQLite's own connection");
        const QString text = QStringLiteral("SELECT Д.НомерКонтракта FROM Справочники.ДоговорныеДокументы AS Д");
        const QStringList hers{QStringLiteral("Д-2022/118")};
        QVERIFY(demo.connectUser(kuznetsova));
        QCOMPARE(contractNumbers(text), hers);
        QCOMPARE(contractNumbers(text), hers);
        {
            QSqlDatabase db = dbUtils->getDb();
            db.close();
            QVERIFY2(!db.lastError().isValid(), qPrintable(db.lastError().text()));
            QVERIFY(!db.isOpen());
        }
        QVERIFY2(demo.logIn(DemoDatabase::demoLogin, DemoDatabase::demoPassword), qPrintable(demo.errorString()));
        QVERIFY(demo.connectUser(kuznetsova));
        QCOMPARE(contractNumbers(text), hers);
        QCOMPARE(contractNumbers(text), hers);
    }

    // What another program writes to the rules' tables between two reads of one text counts at the
    // second read, and taken back, at the third: her rows follow the database, not the statement
    // kept for the text.
    void anotherProgramsRightsCountAtTheNextReadOfAText_data()
    {
        QTest::addColumn<QString>("write");
        QTest::addColumn<QString>("undo");
        QTest::addColumn<QString>("text");
        // Her contracts read from the table, and from a sub-query of it.
        const QString table = QStringLiteral("SELECT Д.НомерКонтракта FROM Справочники.ДоговорныеДокументы AS Д");
        const QString subQuery = QStringLiteral("SELECT Д.НомерКонтракта FROM Справочники.ДоговорныеДокументы AS Д WHERE Д.Код IN "
                                                "(SELECT Д2.Код FROM Справочники.ДоговорныеДокументы AS Д2 WHERE Д2.Код > 0)");
        const QString contractAccess = storedTable(QStringLiteral("ДоступОрганизацийКДоговорам"));
        const QString userOrganisations = storedTable(QStringLiteral("СоответствиеПользователейОрганизациям"));
        QTest::newRow("her contract given to another organisation")
            << QStringLiteral("INSERT INTO %1 (\"Код\", \"Контракт\", \"Организация\") VALUES (900, 5, 3)").arg(contractAccess)
            << QStringLiteral("DELETE FROM %1 WHERE \"Код\" = 900").arg(contractAccess)
            << table;
        QTest::newRow("her contract given to another organisation, a sub-query")
            << QStringLiteral("INSERT INTO %1 (\"Код\", \"Контракт\", \"Организация\") VALUES (900, 5, 3)").arg(contractAccess)
            << QStringLiteral("DELETE FROM %1 WHERE \"Код\" = 900").arg(contractAccess)
            << subQuery;
        QTest::newRow("she joins a second organisation")
            << QStringLiteral("INSERT INTO %1 (\"Код\", \"Пользователь\", \"Организация\") VALUES (900, 5, 3)").arg(userOrganisations)
            << QStringLiteral("DELETE FROM %1 WHERE \"Код\" = 900").arg(userOrganisations)
            << table;
        QTest::newRow("she joins a second organisation, a sub-query")
            << QStringLiteral("INSERT INTO %1 (\"Код\", \"Пользователь\", \"Организация\") VALUES (900, 5, 3)").arg(userOrganisations)
            << QStringLiteral("DELETE FROM %1 WHERE \"Код\" = 900").arg(userOrganisations)
            << subQuery;
        QTest::newRow("she is moved to another organisation")
            << QStringLiteral("UPDATE %1 SET \"Организация\" = 3 WHERE \"Код\" = 6").arg(userOrganisations)
            << QStringLiteral("UPDATE %1 SET \"Организация\" = 5 WHERE \"Код\" = 6").arg(userOrganisations)
            << table;
        QTest::newRow("she is moved to another organisation, a sub-query")
            << QStringLiteral("UPDATE %1 SET \"Организация\" = 3 WHERE \"Код\" = 6").arg(userOrganisations)
            << QStringLiteral("UPDATE %1 SET \"Организация\" = 5 WHERE \"Код\" = 6").arg(userOrganisations)
            << subQuery;
    }
    void anotherProgramsRightsCountAtTheNextReadOfAText()
    {
        QFETCH(QString, write);
        QFETCH(QString, undo);
        QFETCH(QString, text);
        // Another spelling, read for the first time after the write: what the rules give now.
        const QString fresh = text + (text.contains(QStringLiteral(" WHERE ")) ? QStringLiteral(" AND Д.Код > 0")
                                                                           : QStringLiteral(" WHERE Д.Код > 0"));
        const QStringList hers{QStringLiteral("Д-2022/118")};
        OtherProgram program;
        QSqlDatabase &other = program.db;
        QVERIFY2(other.isOpen(), qPrintable(other.lastError().text()));
        QVERIFY(demo.connectUser(kuznetsova));
        QCOMPARE(contractNumbers(text), hers);
        QCOMPARE(contractNumbers(text), hers);
        QVERIFY(TestSupport::execute(other, write));
        const auto back = qScopeGuard([&] { TestSupport::execute(other, undo); });
        const QStringList meanwhile = contractNumbers(fresh);
        QVERIFY2(meanwhile != hers && !meanwhile.join(QString()).contains(QStringLiteral("<failed")),
                 qPrintable(meanwhile.join(", ")));
        QCOMPARE(contractNumbers(text), meanwhile);
        QCOMPARE(contractNumbers(text), meanwhile);
        QVERIFY(TestSupport::execute(other, undo));
        QCOMPARE(contractNumbers(text), hers);
        QCOMPARE(contractNumbers(fresh), hers);
    }

    // More texts than a session keeps: each reads its own rows, the first read again after the
    // others reads as before, and the statements let go leave the session.
    void manyTextsEachReadTheirOwnRows()
    {
        QVERIFY(demo.connectUser(petrova));
        const QString text = QStringLiteral("SELECT Д.НомерКонтракта FROM Справочники.ДоговорныеДокументы AS Д WHERE Д.Код <> %1");
        const QStringList all = contractNumbers(text.arg(0));
        QCOMPARE(all.size(), 5);
        for (int round = 0; round < 2; ++round)
            for (int i = 1; i <= 40; ++i) {
                QStringList rows = contractNumbers(text.arg(i));
                QVERIFY2(!rows.join(QString()).contains(QStringLiteral("<failed")), qPrintable(rows.join(", ")));
                QCOMPARE(rows.size(), i >= 2 && i <= 6 ? 4 : 5);
            }
        QCOMPARE(contractNumbers(text.arg(0)), all);
        if (demo.isPostgres()) {
            const int kept = stored(QStringLiteral("SELECT COUNT(*) FROM pg_prepared_statements WHERE name LIKE 'vn_translated_read_%'"))
                                 .toInt();
            QVERIFY2(kept <= 33, qPrintable(QString::number(kept)));
        }
    }

    // A kept read whose session ends while it runs is told as lost; the next read reads. So is one
    // whose session ended after statements were let go, before they left it.
    void aKeptReadCutInItsMiddleIsToldAsLost()
    {
        if (!demo.isPostgres())
            QSKIP("a session of the server");
        const QString text = QStringLiteral("SELECT Д.НомерКонтракта FROM Справочники.ДоговорныеДокументы AS Д WHERE Д.Код > %1");
        QVERIFY(demo.connectUser(kuznetsova));
        const QStringList hers{QStringLiteral("Д-2022/118")};
        QCOMPARE(contractNumbers(text.arg(0)), hers);
        QCOMPARE(contractNumbers(text.arg(0)), hers);
        const QString contracts = QStringLiteral("s_content.\"ДоговорныеДокументы\"");
        QVERIFY(TestSupport::cutSessionAtRead(dbUtils->getDb(), contracts, false));
        QCOMPARE(contractNumbers(text.arg(0)), QStringList{QStringLiteral("<failed: %1>").arg(ConnectionState::lostText(true))});
        QVERIFY(TestSupport::sessionWasCut(dbUtils->getDb(), contracts));
        QCOMPARE(contractNumbers(text.arg(0)), hers);
        QCOMPARE(contractNumbers(text.arg(0)), hers);
        // Enough texts that some are let go at the next read, whose session is gone by then.
        for (int i = 1; i <= 40; ++i)
            QCOMPARE(contractNumbers(text.arg(-i)), hers);
        QCOMPARE(TestSupport::endSessions(QStringLiteral("pid = %1").arg(TestSupport::backendPid(dbUtils->getDb()))), 1);
        QCOMPARE(contractNumbers(text.arg(0)), hers);
        QCOMPARE(contractNumbers(text.arg(0)), hers);
    }

    // A kept text and a NATIVE text read in turn, outside and inside a transaction, each read
    // their own rows.
    void aKeptTextAndANativeTextReadInTurn()
    {
        const QString text = QStringLiteral("SELECT Р.Наименование FROM Справочники.Роли AS Р WHERE Р.Код = 2");
        const QString native = QStringLiteral("NATIVE SELECT \"Наименование\" FROM %1 WHERE \"Код\" = 3").arg(storedTable(QStringLiteral("Роли")));
        const QString third = roleNamed(3);
        QVERIFY(!third.isEmpty());
        for (bool inTransaction : {false, true, false}) {
            if (inTransaction)
                QVERIFY(dbUtils->beginTransaction());
            for (int i = 0; i < 3; ++i) {
                QCOMPARE(contractNumbers(text), QStringList{QStringLiteral("Патентовед")});
                QueryExecutor::Result r = executor()->execQuery(native, false, false, {});
                QVERIFY2(r.success && r.query.next(), qPrintable(r.error));
                QCOMPARE(r.query.value(0).toString(), third);
            }
            if (inTransaction)
                QVERIFY(dbUtils->commitTransaction());
        }
    }

    // A text too long to keep among the others reads each time, and leaves nothing kept behind.
    void aTextTooLongToKeepReadsEachTime()
    {
        QStringList lists;
        for (int list = 0; list < 5; ++list) {
            QStringList numbers;
            for (int i = 0; i < 9000; ++i)
                numbers << QString::number(100000 + list * 9000 + i);
            lists << QStringLiteral("Д.Код NOT IN (%1)").arg(numbers.join(QStringLiteral(", ")));
        }
        const QString text = QStringLiteral("SELECT Д.НомерКонтракта FROM Справочники.ДоговорныеДокументы AS Д WHERE ")
            + lists.join(QStringLiteral(" AND "));
        QVERIFY(demo.connectUser(kuznetsova));
        const QString count = QStringLiteral("SELECT COUNT(*) FROM pg_prepared_statements WHERE name LIKE 'vn_translated_read_%'");
        const int before = demo.isPostgres() ? stored(count).toInt() : 0;
        for (int i = 0; i < 3; ++i)
            QCOMPARE(contractNumbers(text), QStringList{QStringLiteral("Д-2022/118")});
        if (demo.isPostgres())
            QCOMPARE(stored(count).toInt(), before);
    }

    // A read that fails inside the caller's transaction leaves the same text to read outside it,
    // and a kept text read inside a transaction reads there without failing it.
    void aTextFailedInATransactionReadsOutsideIt()
    {
        const QString text = QStringLiteral("SELECT Д.НомерКонтракта FROM Справочники.ДоговорныеДокументы AS Д");
        QVERIFY(demo.connectUser(petrova));
        const QStringList rows = contractNumbers(text);
        QCOMPARE(rows.size(), 5);
        QVERIFY(dbUtils->beginTransaction());
        QCOMPARE(contractNumbers(text), rows);
        const QueryExecutor::Result past = readWithinTwentyBytes(text);
        QVERIFY(!past.success);
        QVERIFY(dbUtils->rollbackTransaction());
        QCOMPARE(contractNumbers(text), rows);
        QCOMPARE(contractNumbers(text), rows);
    }

    // SQLite: a text read while a record set still steps the statement kept for it (its rows
    // being handed on one by one) reads its own rows, and so does the record set; the statement
    // serves the next read of the text after both.
    void aTextReadWhileItsStatementIsSteppedReadsItsOwnRows()
    {
        if (demo.isPostgres())
            QSKIP("the rows of a PostgreSQL run come whole before a read inside it");
        const QString text = QStringLiteral("SELECT Д.НомерКонтракта FROM Справочники.ДоговорныеДокументы AS Д");
        QVERIFY(demo.connectUser(petrova));
        const QStringList rows = contractNumbers(text);
        QCOMPARE(rows.size(), 5);
        QueryParser parser(objectHelper);
        const QueryParser::Translation t = parser.translate(text, {});
        QVERIFY2(t.ok, qPrintable(t.error));
        const int column = t.columns.indexOf(t.fieldMap.value(QStringLiteral("НомерКонтракта")));
        QStringList stepped;
        QList<QStringList> inside;
        PreparedStatements::RunResult run;
        QVERIFY(PreparedStatements::execute(
            t.sql, t.binds.toVector(),
            [&](const PreparedStatements::ColumnValue &value) {
                stepped << value(qMax(0, column)).toString();
                inside << contractNumbers(text);
            },
            &run));
        QVERIFY2(run.error.isEmpty(), qPrintable(run.error));
        stepped.sort();
        QCOMPARE(stepped, rows);
        QCOMPARE(inside.size(), rows.size());
        for (const QStringList &read : qAsConst(inside))
            QCOMPARE(read, rows);
        QCOMPARE(contractNumbers(text), rows);
    }

    // SQLite: what another program does to the schema between two reads of a text (a column
    // added, one it does not read dropped, one it reads renamed and back, the database vacuumed
    // or its statistics gathered) counts at the next read: the statement kept for the text is
    // compiled again, its rows are the table's as it is now, and a column gone is told.
    void aTextReadAgainAfterAnotherProgramChangedTheSchemaReads_data()
    {
        QTest::addColumn<QStringList>("change");
        QTest::addColumn<QStringList>("undo");
        QTest::addColumn<bool>("reads");
        const QString contracts = QStringLiteral("s_content.\"ДоговорныеДокументы\"");
        QTest::newRow("a column added")
            << QStringList{QStringLiteral("ALTER TABLE %1 ADD COLUMN vn_added TEXT DEFAULT 'x'").arg(contracts)}
            << QStringList{QStringLiteral("ALTER TABLE %1 DROP COLUMN vn_added").arg(contracts)} << true;
        QTest::newRow("a column it does not read dropped")
            << QStringList{QStringLiteral("ALTER TABLE %1 ADD COLUMN vn_added TEXT").arg(contracts),
                           QStringLiteral("UPDATE %1 SET vn_added = 'y'").arg(contracts),
                           QStringLiteral("ALTER TABLE %1 DROP COLUMN vn_added").arg(contracts)}
            << QStringList() << true;
        QTest::newRow("the column it reads renamed")
            << QStringList{QStringLiteral("ALTER TABLE %1 RENAME COLUMN \"НомерКонтракта\" TO vn_renamed").arg(contracts)}
            << QStringList{QStringLiteral("ALTER TABLE %1 RENAME COLUMN vn_renamed TO \"НомерКонтракта\"").arg(contracts)} << false;
        QTest::newRow("the database vacuumed") << QStringList{QStringLiteral("VACUUM s_content")} << QStringList() << true;
        QTest::newRow("its statistics gathered")
            << QStringList{QStringLiteral("ANALYZE s_content")} << QStringList{QStringLiteral("DROP TABLE IF EXISTS s_content.sqlite_stat1")}
            << true;
    }
    void aTextReadAgainAfterAnotherProgramChangedTheSchemaReads()
    {
        if (demo.isPostgres())
            QSKIP("SQLite's own statement");
        QFETCH(QStringList, change);
        QFETCH(QStringList, undo);
        QFETCH(bool, reads);
        const QString text = QStringLiteral("SELECT Д.НомерКонтракта FROM Справочники.ДоговорныеДокументы AS Д");
        OtherProgram program;
        QSqlDatabase &other = program.db;
        QVERIFY2(other.isOpen(), qPrintable(other.lastError().text()));
        QVERIFY(demo.connectUser(petrova));
        const QStringList rows = contractNumbers(text);
        QCOMPARE(rows.size(), 5);
        QCOMPARE(contractNumbers(text), rows);
        for (const QString &statement : qAsConst(change))
            QVERIFY(TestSupport::execute(other, statement));
        auto back = qScopeGuard([&] {
            for (const QString &statement : qAsConst(undo))
                TestSupport::execute(other, statement);
        });
        const QStringList meanwhile = contractNumbers(text);
        if (reads) {
            QCOMPARE(meanwhile, rows);
        } else {
            QCOMPARE(meanwhile.size(), 1);
            QVERIFY2(meanwhile.value(0).startsWith(QStringLiteral("<failed: ")), qPrintable(meanwhile.join(", ")));
        }
        QCOMPARE(contractNumbers(text), meanwhile);
        back.dismiss();
        for (const QString &statement : qAsConst(undo))
            QVERIFY(TestSupport::execute(other, statement));
        QCOMPARE(contractNumbers(text), rows);
        QCOMPARE(contractNumbers(text), rows);
    }

    // A column renamed by another program between two reads fails the read that meets it, and
    // named back, reads again.
    void aTextReadAgainAfterItsColumnWasRenamedAndBackReads()
    {
        if (!demo.isPostgres())
            QSKIP("a statement kept on the server");
        const QString text = QStringLiteral("SELECT Д.НомерКонтракта FROM Справочники.ДоговорныеДокументы AS Д");
        const QString rename = QStringLiteral("ALTER TABLE s_content.\"ДоговорныеДокументы\" RENAME COLUMN \"%1\" TO \"%2\"");
        OtherProgram program;
        QSqlDatabase &other = program.db;
        QVERIFY2(other.isOpen(), qPrintable(other.lastError().text()));
        QVERIFY(demo.connectUser(kuznetsova));
        const QStringList hers{QStringLiteral("Д-2022/118")};
        QCOMPARE(contractNumbers(text), hers);
        QCOMPARE(contractNumbers(text), hers);
        QSqlQuery ddl(other);
        QVERIFY2(ddl.exec(rename.arg(QStringLiteral("НомерКонтракта"), QStringLiteral("vn_renamed"))), qPrintable(ddl.lastError().text()));
        auto back = qScopeGuard([&] { ddl.exec(rename.arg(QStringLiteral("vn_renamed"), QStringLiteral("НомерКонтракта"))); });
        QVERIFY(contractNumbers(text).value(0).startsWith(QStringLiteral("<failed")));
        QVERIFY2(ddl.exec(rename.arg(QStringLiteral("vn_renamed"), QStringLiteral("НомерКонтракта"))), qPrintable(ddl.lastError().text()));
        back.dismiss();
        QCOMPARE(contractNumbers(text), hers);
        QCOMPARE(contractNumbers(text), hers);
        // Renamed and named back with no read between: the kept statement still reads.
        QVERIFY(ddl.exec(rename.arg(QStringLiteral("НомерКонтракта"), QStringLiteral("vn_renamed"))));
        QVERIFY(ddl.exec(rename.arg(QStringLiteral("vn_renamed"), QStringLiteral("НомерКонтракта"))));
        QCOMPARE(contractNumbers(text), hers);
    }

    // A column the schema gave another type between two reads of a text, compared there with a
    // value given, reads as a text read for the first time then does. A session lost while it is
    // read again so is told as lost, and the next read reads on the session opened anew.
    void aTextReadAgainAfterItsComparedColumnChangedTypeReads_data()
    {
        QTest::addColumn<bool>("sessionLost");
        QTest::newRow("read again prepared anew") << false;
        QTest::newRow("the session lost while it is read again") << true;
    }
    void aTextReadAgainAfterItsComparedColumnChangedTypeReads()
    {
        if (!demo.isPostgres())
            QSKIP("a statement kept on the server");
        QFETCH(bool, sessionLost);
        const QString text = QStringLiteral("SELECT Д.НомерКонтракта FROM Справочники.ДоговорныеДокументы AS Д WHERE Д.ЦенаРаботы > :price");
        const QString fresh = text + QStringLiteral(" AND Д.Код > 0");
        const QString column = QStringLiteral("ALTER TABLE %1 ALTER COLUMN \"ЦенаРаботы\" TYPE %2 USING \"ЦенаРаботы\"::%2")
                                   .arg(storedTable(QStringLiteral("ДоговорныеДокументы")));
        const QString type = stored(QStringLiteral("SELECT format_type(atttypid, atttypmod) FROM pg_attribute WHERE attrelid = "
                                                   "'s_content.\"ДоговорныеДокументы\"'::regclass AND attname = 'ЦенаРаботы'")).toString();
        QVERIFY(!type.isEmpty());
        const auto read = [this](const QString &text) {
            QueryExecutor::Result r = executor()->execQuery(text, false, false, {DBUtils::QueryBindValue(QStringLiteral("price"), 0)});
            return r.success ? columnValues(r.query, r.columnNames.value(0)) : QStringList{QStringLiteral("<failed: %1>").arg(r.error)};
        };
        OtherProgram program;
        QSqlDatabase &other = program.db;
        QVERIFY2(other.isOpen(), qPrintable(other.lastError().text()));
        const QStringList before = read(text);
        QVERIFY2(!before.isEmpty() && !before.join(QString()).contains(QStringLiteral("<failed")), qPrintable(before.join(", ")));
        QCOMPARE(read(text), before);
        QSqlQuery ddl(other);
        QVERIFY2(ddl.exec(column.arg(QStringLiteral("text"))), qPrintable(ddl.lastError().text()));
        const auto back = qScopeGuard([&] { ddl.exec(column.arg(type)); });
        if (sessionLost) {
            const QString contracts = storedTable(QStringLiteral("ДоговорныеДокументы"));
            QVERIFY(TestSupport::cutSessionAtRead(other, contracts, false));
            auto uncut = qScopeGuard([&] { TestSupport::sessionWasCut(other, contracts); });
            QCOMPARE(read(text), QStringList{QStringLiteral("<failed: %1>").arg(ConnectionState::lostText(true))});
            uncut.dismiss();
            QVERIFY(TestSupport::sessionWasCut(other, contracts));
        }
        const QStringList now = read(fresh);
        QVERIFY2(!now.join(QString()).contains(QStringLiteral("<failed")), qPrintable(now.join(", ")));
        QCOMPARE(read(text), now);
        QCOMPARE(read(text), now);
    }

    // A byte bound changed in the settings holds at the next read of a text read before, and the
    // read that went past it reads once the bound is back.
    void aChangedByteBoundHoldsAtTheNextRead()
    {
        const QString text = QStringLiteral("SELECT Д.НомерКонтракта FROM Справочники.ДоговорныеДокументы AS Д");
        QVERIFY(demo.connectUser(petrova));
        const QStringList rows = contractNumbers(text);
        QCOMPARE(rows.size(), 5);
        QCOMPARE(contractNumbers(text), rows);
        const QueryExecutor::Result past = readWithinTwentyBytes(text);
        QVERIFY(!past.success);
        QVERIFY2(past.error.startsWith(QStringLiteral("запрос остановлен: его результат больше 20 байт")), qPrintable(past.error));
        QVERIFY(!dbUtils->haveTransaction());
        QCOMPARE(contractNumbers(text), rows);
    }

    // A kept text whose last read took long is planned for its values at its next read, within
    // that read's own transaction: the session's plan choice is as before after it, and a read
    // inside a caller's transaction leaves the caller's choice alone. A time limit changed in the
    // settings between two reads of the text holds at the second, and taken back, the text reads.
    void aLongKeptReadChoosesItsPlanWithinItsOwnRead()
    {
        if (!demo.isPostgres())
            QSKIP("a statement kept on the server");
        const QString contracts = storedTable(QStringLiteral("ДоговорныеДокументы"));
        // Each read of her contract takes a tenth of a second and notes the plan choice in force
        // for the session to tell after it.
        QSqlDatabase db = dbUtils->getDb();
        const auto undo = qScopeGuard([&] {
            for (const QString &statement :
                 {QStringLiteral("DROP POLICY IF EXISTS vn_test_slow ON %1").arg(contracts),
                  QStringLiteral("ALTER TABLE %1 NO FORCE ROW LEVEL SECURITY").arg(contracts),
                  QStringLiteral("ALTER TABLE %1 DISABLE ROW LEVEL SECURITY").arg(contracts),
                  QStringLiteral("DROP FUNCTION IF EXISTS public.vn_test_slow(bigint)")})
                QSqlQuery(db).exec(statement);
            ProgramSettings settings;
            settings.remove(QStringLiteral("Database/QueryTimeLimit"));
        });
        for (const QString &statement :
             {QStringLiteral("CREATE OR REPLACE FUNCTION public.vn_test_slow(key bigint) RETURNS boolean LANGUAGE plpgsql "
                             "VOLATILE AS $$ BEGIN IF key = 5 THEN PERFORM pg_sleep(0.1); PERFORM set_config('vn.plan_seen', "
                             "current_setting('plan_cache_mode'), false); END IF; RETURN true; END $$"),
              QStringLiteral("DROP POLICY IF EXISTS vn_test_slow ON %1").arg(contracts),
              QStringLiteral("CREATE POLICY vn_test_slow ON %1 USING (public.vn_test_slow(\"Код\"))").arg(contracts),
              QStringLiteral("ALTER TABLE %1 ENABLE ROW LEVEL SECURITY").arg(contracts),
              QStringLiteral("ALTER TABLE %1 FORCE ROW LEVEL SECURITY").arg(contracts)}) {
            QSqlQuery q(db);
            QVERIFY2(q.exec(statement), qPrintable(q.lastError().text()));
        }
        const auto setting = [&db](const QString &name) {
            QSqlQuery q(db);
            return q.exec(QStringLiteral("SELECT pg_catalog.current_setting('%1', true)").arg(name)) && q.next()
                ? q.value(0).toString()
                : QStringLiteral("<not read: %1>").arg(q.lastError().text());
        };
        const QString text = QStringLiteral("SELECT Д.НомерКонтракта FROM Справочники.ДоговорныеДокументы AS Д");
        const QStringList hers{QStringLiteral("Д-2022/118")};
        QVERIFY(demo.connectUser(kuznetsova));
        const QString mode = setting(QStringLiteral("plan_cache_mode"));
        const QString timeout = setting(QStringLiteral("statement_timeout"));
        QCOMPARE(mode, QStringLiteral("auto"));
        QCOMPARE(contractNumbers(text), hers);
        QCOMPARE(setting(QStringLiteral("vn.plan_seen")), mode);
        QCOMPARE(contractNumbers(text), hers);
        QCOMPARE(setting(QStringLiteral("vn.plan_seen")), QStringLiteral("force_custom_plan"));
        QCOMPARE(setting(QStringLiteral("plan_cache_mode")), mode);
        QCOMPARE(setting(QStringLiteral("statement_timeout")), timeout);
        QVERIFY(!dbUtils->haveTransaction());

        QVERIFY(dbUtils->beginTransaction());
        QCOMPARE(contractNumbers(text), hers);
        QCOMPARE(setting(QStringLiteral("vn.plan_seen")), mode);
        QCOMPARE(setting(QStringLiteral("plan_cache_mode")), mode);
        QCOMPARE(setting(QStringLiteral("statement_timeout")), timeout);
        QVERIFY(dbUtils->commitTransaction());
        QCOMPARE(contractNumbers(text), hers);
        QCOMPARE(setting(QStringLiteral("plan_cache_mode")), mode);

        {
            ProgramSettings settings;
            settings.setValue(QStringLiteral("Database/QueryTimeLimit"), QStringLiteral("0.05"));
        }
        const QStringList stopped = contractNumbers(text);
        QVERIFY2(stopped.value(0).startsWith(QStringLiteral("<failed")), qPrintable(stopped.join(", ")));
        QVERIFY(!dbUtils->haveTransaction());
        QCOMPARE(setting(QStringLiteral("plan_cache_mode")), mode);
        QCOMPARE(setting(QStringLiteral("statement_timeout")), timeout);
        {
            ProgramSettings settings;
            settings.remove(QStringLiteral("Database/QueryTimeLimit"));
        }
        QCOMPARE(contractNumbers(text), hers);
        QCOMPARE(contractNumbers(text), hers);
    }

    // Her read of reminders, whose rule first asks the server which tables their documents are
    // in, runs within the time limit of the settings and ends its own transaction, the session
    // left as it was; on a session lost before it, it reads on the one opened anew; within the
    // caller's transaction it neither ends nor leaves that transaction.
    void aReadOfRemindersKeepsItsTimeLimitAndItsOwnTransaction()
    {
        if (!demo.isPostgres())
            QSKIP("a transaction and a time limit of the server");
        const QString reminders = storedTable(QStringLiteral("Уведомления"));
        const QString text = QStringLiteral("SELECT У.Код FROM Справочники.Уведомления AS У");
        QSqlDatabase db = dbUtils->getDb();
        const auto setting = [](const QString &name) {
            QSqlQuery q(dbUtils->getDb());
            return q.exec(QStringLiteral("SELECT pg_catalog.current_setting('%1', true)").arg(name)) && q.next()
                ? q.value(0).toString()
                : QStringLiteral("<not read: %1>").arg(q.lastError().text());
        };
        // A reminder to her and one to another user about a contract she may not see.
        const QString users = storedTable(QStringLiteral("Пользователи"));
        for (const QString &statement :
             {QStringLiteral("INSERT INTO %1 (\"Наименование\", \"ПолучательУведомления\", \"АвторУведомления\") SELECT "
                             "'vn_test_seen', \"Код\", NULL FROM %2 WHERE \"Логин\" = 'kuznetsova'").arg(reminders, users),
              reminderAboutContract(QStringLiteral("vn_test_seen"), QStringLiteral("petrova"), QStringLiteral("К-2023/3"))}) {
            QSqlQuery q(db);
            QVERIFY2(q.exec(statement) && q.numRowsAffected() == 1, qPrintable(statement + q.lastError().text()));
        }
        QVERIFY(demo.connectUser(kuznetsova));
        const QStringList hers = contractNumbers(text);
        QVERIFY2(hers.size() == 1 && !hers.value(0).startsWith(QLatin1Char('<')), qPrintable(hers.join(", ")));
        const auto undo = qScopeGuard([&] {
            for (const QString &statement :
                 {QStringLiteral("DELETE FROM %1 WHERE \"Наименование\" = 'vn_test_seen'").arg(reminders),
                  QStringLiteral("DROP POLICY IF EXISTS vn_test_seen ON %1").arg(reminders),
                  QStringLiteral("ALTER TABLE %1 NO FORCE ROW LEVEL SECURITY").arg(reminders),
                  QStringLiteral("ALTER TABLE %1 DISABLE ROW LEVEL SECURITY").arg(reminders),
                  QStringLiteral("DROP FUNCTION IF EXISTS public.vn_test_seen()")})
                QSqlQuery(dbUtils->getDb()).exec(statement);
            ProgramSettings settings;
            settings.remove(QStringLiteral("Database/QueryTimeLimit"));
        });
        // Every row the server reads of the table notes the time limit in force then.
        for (const QString &statement :
             {QStringLiteral("CREATE OR REPLACE FUNCTION public.vn_test_seen() RETURNS boolean LANGUAGE plpgsql VOLATILE "
                             "AS $$ BEGIN PERFORM set_config('vn.limit_seen', current_setting('statement_timeout'), false); "
                             "RETURN true; END $$"),
              QStringLiteral("DROP POLICY IF EXISTS vn_test_seen ON %1").arg(reminders),
              QStringLiteral("CREATE POLICY vn_test_seen ON %1 USING (public.vn_test_seen())").arg(reminders),
              QStringLiteral("ALTER TABLE %1 ENABLE ROW LEVEL SECURITY").arg(reminders),
              QStringLiteral("ALTER TABLE %1 FORCE ROW LEVEL SECURITY").arg(reminders)}) {
            QSqlQuery q(db);
            QVERIFY2(q.exec(statement), qPrintable(q.lastError().text()));
        }
        {
            ProgramSettings settings;
            settings.setValue(QStringLiteral("Database/QueryTimeLimit"), QStringLiteral("7"));
        }
        const QString sessionLimit = setting(QStringLiteral("statement_timeout"));
        QVERIFY(sessionLimit != QLatin1String("7s"));
        for (int read = 0; read < 3; ++read) {
            // The last on a session lost before it, where nothing was noted yet.
            if (read == 2)
                QCOMPARE(TestSupport::endSessions(QStringLiteral("pid = %1").arg(TestSupport::backendPid(dbUtils->getDb()))), 1);
            else
                QSqlQuery(dbUtils->getDb()).exec(QStringLiteral("SELECT pg_catalog.set_config('vn.limit_seen', '', false)"));
            QCOMPARE(contractNumbers(text), hers);
            QCOMPARE(setting(QStringLiteral("vn.limit_seen")), QStringLiteral("7s"));
            QCOMPARE(setting(QStringLiteral("statement_timeout")), sessionLimit);
            QVERIFY(!dbUtils->haveTransaction());
            QVERIFY(FetchedRows::idle(dbUtils->getDb()));
        }

        QVERIFY(dbUtils->beginTransaction());
        QSqlQuery(dbUtils->getDb()).exec(QStringLiteral("SELECT pg_catalog.set_config('vn.caller_mark', 'kept', true)"));
        QCOMPARE(contractNumbers(text), hers);
        QCOMPARE(contractNumbers(text), hers);
        QVERIFY(dbUtils->haveTransaction());
        QCOMPARE(setting(QStringLiteral("vn.caller_mark")), QStringLiteral("kept"));
        QCOMPARE(setting(QStringLiteral("statement_timeout")), sessionLimit);
        QVERIFY(dbUtils->rollbackTransaction());
        QCOMPARE(setting(QStringLiteral("vn.caller_mark")), QString());
    }

    // Her read of reminders whose session the server ends after the question of which tables
    // their documents are in, before the read itself, reads on the session opened anew, as a read
    // whose session ended before it does; the session is left outside any transaction, with its
    // own time limit.
    void aSessionEndedBetweenTheRemindersQuestionAndTheReadReadsAgain()
    {
        if (!demo.isPostgres())
            QSKIP("a session of the server");
        const QString text = QStringLiteral("SELECT У.Код FROM Справочники.Уведомления AS У");
        const QString reminders = storedTable(QStringLiteral("Уведомления"));
        const auto undo = qScopeGuard([&] {
            QSqlQuery(dbUtils->getDb()).exec(QStringLiteral("DELETE FROM %1 WHERE \"Наименование\" = 'vn_test_between'").arg(reminders));
        });
        // A reminder to her, and one to another user about a contract she may not see.
        const QString users = storedTable(QStringLiteral("Пользователи"));
        for (const QString &statement :
             {QStringLiteral("INSERT INTO %1 (\"Наименование\", \"ПолучательУведомления\") SELECT 'vn_test_between', "
                             "\"Код\" FROM %2 WHERE \"Логин\" = 'kuznetsova'").arg(reminders, users),
              reminderAboutContract(QStringLiteral("vn_test_between"), QStringLiteral("petrova"), QStringLiteral("К-2023/3"))}) {
            QSqlQuery q(dbUtils->getDb());
            QVERIFY2(q.exec(statement) && q.numRowsAffected() == 1, qPrintable(statement + q.lastError().text()));
        }
        QVERIFY(demo.connectUser(kuznetsova));
        const QStringList hers = contractNumbers(text);
        QVERIFY2(hers.size() == 1 && !hers.value(0).startsWith(QLatin1Char('<')), qPrintable(hers.join(", ")));
        const auto timeLimit = [] {
            QSqlQuery q(dbUtils->getDb());
            return q.exec(QStringLiteral("SHOW statement_timeout")) && q.next() ? q.value(0).toString() : QString();
        };
        const QString sessionLimit = timeLimit();
        QVERIFY(!sessionLimit.isEmpty());
        QStringList read;
        QString error;
        bool ok = false;
        {
            const QueryExecutor::ReadOpening opening;
            QueryParser parser(objectHelper);
            QueryParser::Translation t = parser.translate(text, {});
            QVERIFY2(t.ok, qPrintable(t.error));
            // The read's transaction was begun in the round trip of the question.
            QVERIFY(FetchedRows::inSoundTransaction(dbUtils->getDb()));
            QCOMPARE(TestSupport::endSessions(QStringLiteral("pid = %1").arg(TestSupport::backendPid(dbUtils->getDb()))), 1);
            QueryParser::prepareConnection(dbUtils->getDb());
            // Translated again when told to, as a meta-query's read is (a translation at a state
            // read before holds at that state alone).
            ok = readTranslated(parser, text, t, &read, &error);
        }
        QVERIFY2(ok, qPrintable(error));
        QCOMPARE(read, hers);
        QVERIFY(!dbUtils->haveTransaction());
        QVERIFY(FetchedRows::idle(dbUtils->getDb()));
        QCOMPARE(timeLimit(), sessionLimit);
        QCOMPARE(contractNumbers(text), hers);
    }

    // Reminders to another user about contracts: one she may see (Д-2022/118), one she may not
    // (К-2023/3). Read again and again at one state of the database, her rows seen through their
    // documents are listed by key; another program's change between two reads counts at the next.
    void remindersReadAgainFollowEveryChangeBetweenReads_data()
    {
        QTest::addColumn<QString>("write");
        QTest::addColumn<QStringList>("meanwhile");
        const QString reminders = storedTable(QStringLiteral("Уведомления"));
        const QString contracts = storedTable(QStringLiteral("ДоговорныеДокументы"));
        const QString contractAccess = storedTable(QStringLiteral("ДоступОрганизацийКДоговорам"));
        const QString users = storedTable(QStringLiteral("Пользователи"));
        QTest::newRow("her reminder's document moved to a contract she may not see")
            << QStringLiteral("UPDATE %1 SET \"СсылкаНаДокумент\" = (SELECT \"УУИД\" FROM %2 WHERE \"НомерКонтракта\" = "
                              "'К-2023/3') WHERE \"Наименование\" = 'vn_keyed_seen'").arg(reminders, contracts)
            << QStringList();
        QTest::newRow("the other contract given to her organisation")
            << QStringLiteral("INSERT INTO %1 (\"Код\", \"Контракт\", \"Организация\") SELECT 900, \"Код\", 5 FROM %2 "
                              "WHERE \"НомерКонтракта\" = 'К-2023/3'").arg(contractAccess, contracts)
            << QStringList{QStringLiteral("vn_keyed_hidden"), QStringLiteral("vn_keyed_seen")};
        QTest::newRow("her contract given to another organisation")
            << QStringLiteral("INSERT INTO %1 (\"Код\", \"Контракт\", \"Организация\") VALUES (900, 5, 3)").arg(contractAccess)
            << QStringList();
        QTest::newRow("a new reminder about her contract")
            << reminderAboutContract(QStringLiteral("vn_keyed_new"), QStringLiteral("petrova"), QStringLiteral("Д-2022/118"))
            << QStringList{QStringLiteral("vn_keyed_new"), QStringLiteral("vn_keyed_seen")};
        QTest::newRow("the reminder she may not see addressed to her")
            << QStringLiteral("UPDATE %1 SET \"ПолучательУведомления\" = (SELECT \"Код\" FROM %2 WHERE \"Логин\" = "
                              "'kuznetsova') WHERE \"Наименование\" = 'vn_keyed_hidden'").arg(reminders, users)
            << QStringList{QStringLiteral("vn_keyed_hidden"), QStringLiteral("vn_keyed_seen")};
    }
    void remindersReadAgainFollowEveryChangeBetweenReads()
    {
        if (!demo.isPostgres())
            QSKIP("the state of the server's database read again");
        QFETCH(QString, write);
        QFETCH(QStringList, meanwhile);
        const QString text = QStringLiteral("SELECT У.Наименование FROM Справочники.Уведомления AS У WHERE У.Наименование LIKE 'vn_keyed%'");
        const QStringList hers{QStringLiteral("vn_keyed_seen")};
        const QString reminders = storedTable(QStringLiteral("Уведомления"));
        OtherProgram program;
        QSqlDatabase &other = program.db;
        QVERIFY2(other.isOpen(), qPrintable(other.lastError().text()));
        const auto undo = qScopeGuard([&] {
            for (const QString &statement :
                 {QStringLiteral("DELETE FROM %1 WHERE \"Наименование\" LIKE 'vn\\_keyed%'").arg(reminders),
                  QStringLiteral("DELETE FROM %1 WHERE \"Код\" = 900").arg(storedTable(QStringLiteral("ДоступОрганизацийКДоговорам")))})
                TestSupport::execute(other, statement);
        });
        for (const auto &reminder : {qMakePair(QStringLiteral("vn_keyed_seen"), QStringLiteral("Д-2022/118")),
                                     qMakePair(QStringLiteral("vn_keyed_hidden"), QStringLiteral("К-2023/3"))})
            QVERIFY(TestSupport::execute(
                other, reminderAboutContract(reminder.first, QStringLiteral("petrova"), reminder.second)));
        QVERIFY(demo.connectUser(kuznetsova));
        const auto listedByKey = [] {
            return stored(QStringLiteral("SELECT count(*) FROM pg_catalog.pg_prepared_statements WHERE statement LIKE "
                                         "'%= ANY (CAST(%pg_current_snapshot()::text = %'")).toInt() > 0;
        };
        // Two reads at one state of the server, which another program's write to any of its
        // databases (other tests run at the same time) moves on: read until two were.
        for (int read = 0; read < 3 || (!listedByKey() && read < 200); ++read)
            QCOMPARE(contractNumbers(text), hers);
        if (!listedByKey())
            qInfo("the cluster was written to between every two reads: no read listed rows by key");
        QVERIFY(TestSupport::execute(other, write));
        for (int read = 0; read < 3; ++read)
            QCOMPARE(contractNumbers(text), meanwhile);
    }

    // Her read translated for the rows she sees through their documents listed by key, whose
    // session the server ended before the read, while another program gave her a contract: read
    // on the session opened anew, it is translated again and gives what the rules give then.
    void aReadListedByKeyWhoseSessionWasLostIsTranslatedAgain()
    {
        if (!demo.isPostgres())
            QSKIP("a session of the server");
        const QString text = QStringLiteral("SELECT У.Наименование FROM Справочники.Уведомления AS У WHERE У.Наименование LIKE 'vn_keyed%'");
        const QString reminders = storedTable(QStringLiteral("Уведомления"));
        const QString contracts = storedTable(QStringLiteral("ДоговорныеДокументы"));
        const QString contractAccess = storedTable(QStringLiteral("ДоступОрганизацийКДоговорам"));
        OtherProgram program;
        QSqlDatabase &other = program.db;
        QVERIFY2(other.isOpen(), qPrintable(other.lastError().text()));
        const auto undo = qScopeGuard([&] {
            TestSupport::execute(other, QStringLiteral("DELETE FROM %1 WHERE \"Наименование\" LIKE 'vn\\_keyed%'").arg(reminders));
            TestSupport::execute(other, QStringLiteral("DELETE FROM %1 WHERE \"Код\" = 900").arg(contractAccess));
        });
        QVERIFY(TestSupport::execute(
            other, reminderAboutContract(QStringLiteral("vn_keyed_hidden"), QStringLiteral("petrova"), QStringLiteral("К-2023/3"))));
        QVERIFY(demo.connectUser(kuznetsova));
        const QStringList given{QStringLiteral("vn_keyed_hidden")};
        for (const bool translatesAgain : {true, false}) {
            QStringList read;
            QString error;
            bool ok = false;
            {
                QueryParser parser(objectHelper);
                std::optional<QueryExecutor::ReadOpening> opening;
                QueryParser::Translation t;
                // Translated at the state of the translation before, which another program's
                // write to any of the server's databases (other tests run at the same time) moves
                // on: translated until one was.
                for (int translation = 0; translation < 200; ++translation) {
                    opening.reset();
                    opening.emplace();
                    t = parser.translate(text, {});
                    if (!t.ok || t.sql.contains(QStringLiteral("pg_current_snapshot()::text = ")))
                        break;
                }
                QVERIFY2(t.ok, qPrintable(t.error));
                QVERIFY2(t.sql.contains(QStringLiteral("pg_current_snapshot()::text = ")), qPrintable(t.sql));
                QCOMPARE(TestSupport::endSessions(QStringLiteral("pid = %1").arg(TestSupport::backendPid(dbUtils->getDb()))), 1);
                QVERIFY(TestSupport::execute(
                    other, translatesAgain
                        ? QStringLiteral("INSERT INTO %1 (\"Код\", \"Контракт\", \"Организация\") SELECT 900, \"Код\", 5 FROM %2 "
                                         "WHERE \"НомерКонтракта\" = 'К-2023/3'").arg(contractAccess, contracts)
                        : QStringLiteral("DELETE FROM %1 WHERE \"Код\" = 900").arg(contractAccess)));
                QueryParser::prepareConnection(dbUtils->getDb());
                if (translatesAgain) {
                    int translations = 0;
                    ok = readTranslated(parser, text, t, &read, &error, &translations);
                    QCOMPARE(translations, 1);
                } else {
                    // A caller that cannot translate again is told to read again, never shown a
                    // row listed for a state gone.
                    QSqlQuery q;
                    ok = QueryExecutor::runTranslated(t.sql, t.binds, &q, &error);
                }
            }
            if (translatesAgain) {
                QVERIFY2(ok, qPrintable(error));
                QCOMPARE(read, given);
            } else {
                QVERIFY(!ok);
                QCOMPARE(error, QStringLiteral("Данные изменились во время чтения: повторите запрос"));
            }
            QVERIFY(!dbUtils->haveTransaction());
            QVERIFY(FetchedRows::idle(dbUtils->getDb()));
        }
    }

    // Users read reminders one after another on one connection at one state of the server (the
    // rows each sees through their documents listed by key for each), and kuznetsova is made the
    // administrator and is no longer: each read gives what the rules give that user then.
    void remindersReadByOneUserAfterAnotherAtOneStateAreEachTheirs()
    {
        if (!demo.isPostgres())
            QSKIP("the state of the server's database read again");
        const QString text = QStringLiteral("SELECT У.Наименование FROM Справочники.Уведомления AS У WHERE У.Наименование LIKE 'vn_keyed%'");
        const QString reminders = storedTable(QStringLiteral("Уведомления"));
        const QString members = storedTable(QStringLiteral("СоответствиеРолейИПользователей"));
        OtherProgram program;
        QSqlDatabase &other = program.db;
        QVERIFY2(other.isOpen(), qPrintable(other.lastError().text()));
        // Her rights as the database holds them at each read.
        RecordAccessPolicy::setRightsCheckInterval(0);
        const auto undo = qScopeGuard([&] {
            TestSupport::execute(other, QStringLiteral("DELETE FROM %1 WHERE \"Наименование\" LIKE 'vn\\_keyed%'").arg(reminders));
            TestSupport::execute(other, QStringLiteral("DELETE FROM %1 WHERE \"Код\" = 901").arg(members));
            RecordAccessPolicy::setRightsCheckInterval(1000);
        });
        for (const auto &reminder : {qMakePair(QStringLiteral("vn_keyed_seen"), QStringLiteral("Д-2022/118")),
                                     qMakePair(QStringLiteral("vn_keyed_hidden"), QStringLiteral("Д-2021/45"))})
            QVERIFY(TestSupport::execute(
                other, reminderAboutContract(reminder.first, QStringLiteral("ivanov"), reminder.second)));
        const QStringList all{QStringLiteral("vn_keyed_hidden"), QStringLiteral("vn_keyed_seen")};
        const QMap<QString, QStringList> theirs{{kuznetsova, {QStringLiteral("vn_keyed_seen")}},
                                                {petrova, all},
                                                {QStringLiteral("ivanov"), all},
                                                {QStringLiteral("demo"), all}};
        for (const QString &login : {kuznetsova, petrova, kuznetsova, QStringLiteral("ivanov"), kuznetsova, QStringLiteral("demo"), kuznetsova}) {
            QVERIFY(demo.connectUser(login));
            for (int read = 0; read < 3; ++read)
                QCOMPARE(contractNumbers(text), theirs.value(login));
        }
        // The administrator's role (1) given to her and taken back.
        for (const bool administrator : {true, false}) {
            QVERIFY(TestSupport::execute(
                other, administrator ? QStringLiteral("INSERT INTO %1 (\"Код\", \"Пользователь\", \"Роль\") SELECT 901, \"Код\", 1 "
                                                      "FROM %2 WHERE \"Логин\" = 'kuznetsova'")
                                           .arg(members, storedTable(QStringLiteral("Пользователи")))
                                     : QStringLiteral("DELETE FROM %1 WHERE \"Код\" = 901").arg(members)));
            for (int read = 0; read < 3; ++read)
                QCOMPARE(contractNumbers(text), administrator ? all : theirs.value(kuznetsova));
        }
    }

    // Another program empties a table her reminders' rule reads and fills it again with the same
    // rows, in one transaction, after her read's question and before its read: the read gives
    // the rows the rules give, whether she read that state before or not.
    void aTableRefilledBetweenTheQuestionAndTheReadKeepsItsRows_data()
    {
        QTest::addColumn<bool>("stateReadBefore");
        QTest::newRow("a read at a state new") << false;
        QTest::newRow("a read at a state read before") << true;
    }
    void aTableRefilledBetweenTheQuestionAndTheReadKeepsItsRows()
    {
        if (!demo.isPostgres())
            QSKIP("another program's write while a read of the server is translated");
        QFETCH(bool, stateReadBefore);
        const QString text = QStringLiteral("SELECT У.Наименование FROM Справочники.Уведомления AS У WHERE У.Наименование LIKE 'vn_keyed%'");
        const QString reminders = storedTable(QStringLiteral("Уведомления"));
        const QString contractAccess = storedTable(QStringLiteral("ДоступОрганизацийКДоговорам"));
        OtherProgram program;
        QSqlDatabase &other = program.db;
        QVERIFY2(other.isOpen(), qPrintable(other.lastError().text()));
        const auto undo = qScopeGuard([&] {
            TestSupport::execute(other, QStringLiteral("DELETE FROM %1 WHERE \"Наименование\" LIKE 'vn\\_keyed%'").arg(reminders));
            TestSupport::execute(other, QStringLiteral("DELETE FROM %1 WHERE \"Код\" = 900").arg(contractAccess));
        });
        const QString contracts = storedTable(QStringLiteral("ДоговорныеДокументы"));
        // Reminders to another user about her contract, about one given to her organisation, and
        // about one given to others only.
        for (const auto &reminder : {qMakePair(QStringLiteral("vn_keyed_seen"), QStringLiteral("Д-2022/118")),
                                     qMakePair(QStringLiteral("vn_keyed_given"), QStringLiteral("К-2023/3")),
                                     qMakePair(QStringLiteral("vn_keyed_hidden"), QStringLiteral("Д-2021/45"))})
            QVERIFY(TestSupport::execute(
                other, reminderAboutContract(reminder.first, QStringLiteral("petrova"), reminder.second)));
        QVERIFY(TestSupport::execute(other, QStringLiteral("INSERT INTO %1 (\"Код\", \"Контракт\", \"Организация\") SELECT 900, "
                                                           "\"Код\", 5 FROM %2 WHERE \"НомерКонтракта\" = 'К-2023/3'")
                                                .arg(contractAccess, contracts)));
        QVERIFY(demo.connectUser(kuznetsova));
        const QStringList hers{QStringLiteral("vn_keyed_given"), QStringLiteral("vn_keyed_seen")};
        for (int read = 0; read < 3; ++read)
            QCOMPARE(contractNumbers(text), hers);
        if (!stateReadBefore)
            QVERIFY(TestSupport::execute(other, QStringLiteral("UPDATE %1 SET \"Наименование\" = \"Наименование\" WHERE "
                                                               "\"Наименование\" = 'vn_keyed_seen'").arg(reminders)));
        QStringList read;
        QString error;
        bool ok = false;
        {
            const QueryExecutor::ReadOpening opening;
            QueryParser parser(objectHelper);
            QueryParser::Translation t = parser.translate(text, {});
            QVERIFY2(t.ok, qPrintable(t.error));
            // Never waits for her read, statement by statement. Where her translation asked the
            // table itself (the keys of a state read before), her transaction holds it until the
            // read ends: no refill can come between, and the read is still checked.
            QSqlQuery refill(other);
            QString refused;
            for (const QString &statement :
                 {QStringLiteral("SET lock_timeout = '2s'"), QStringLiteral("BEGIN"),
                  QStringLiteral("CREATE TEMP TABLE vn_refill ON COMMIT DROP AS SELECT * FROM %1").arg(contractAccess),
                  QStringLiteral("TRUNCATE %1").arg(contractAccess),
                  QStringLiteral("INSERT INTO %1 SELECT * FROM vn_refill").arg(contractAccess), QStringLiteral("COMMIT")})
                if (refused.isEmpty() && !refill.exec(statement))
                    refused = refill.lastError().nativeErrorCode();
            if (!refused.isEmpty())
                QSqlQuery(other).exec(QStringLiteral("ROLLBACK"));
            QVERIFY2(refused.isEmpty() || refused == QLatin1String("55P03"), qPrintable(refill.lastError().text()));
            QueryParser::prepareConnection(dbUtils->getDb());
            ok = readTranslated(parser, text, t, &read, &error);
        }
        QVERIFY2(ok, qPrintable(error));
        QCOMPARE(read, hers);
        QCOMPARE(contractNumbers(text), hers);
    }

    // Another program writes after her read of reminders was translated at a state read before
    // (the rows she sees through their documents listed by key) and before the read: the read
    // gives the rows the rules give when it reads, a row she saw before among them.
    void aWriteBetweenAKeyedTranslationAndItsReadCounts_data()
    {
        QTest::addColumn<QString>("mineAbout");
        QTest::addColumn<QString>("otherAbout");
        QTest::addColumn<QString>("write");
        QTest::addColumn<QStringList>("read");
        const QString reminders = storedTable(QStringLiteral("Уведомления"));
        const QString contracts = storedTable(QStringLiteral("ДоговорныеДокументы"));
        const QString users = storedTable(QStringLiteral("Пользователи"));
        const QString toPetrova = QStringLiteral("UPDATE %1 SET \"ПолучательУведомления\" = (SELECT \"Код\" FROM %2 WHERE "
                                                 "\"Логин\" = 'petrova') WHERE \"Наименование\" = 'vn_keyed_mine'").arg(reminders, users);
        const QStringList mine{QStringLiteral("vn_keyed_mine")};
        // Another user's reminder about a contract she may not see, one she may see.
        const QString hidden = QStringLiteral("Д-2021/45"), seen = QStringLiteral("Д-2022/118");
        QTest::newRow("her reminder given to another user") << seen << hidden << toPetrova << mine;
        QTest::newRow("her reminder given to another user as its contract is given to her organisation")
            << QStringLiteral("К-2023/3") << hidden
            << QStringLiteral("BEGIN; INSERT INTO %1 (\"Код\", \"Контракт\", \"Организация\") SELECT 900, \"Код\", 5 FROM %2 "
                              "WHERE \"НомерКонтракта\" = 'К-2023/3'; %3; COMMIT")
                   .arg(storedTable(QStringLiteral("ДоступОрганизацийКДоговорам")), contracts, toPetrova)
            << mine;
        QTest::newRow("the document of a reminder she sees through it moved to a contract she may not see")
            << seen << seen
            << QStringLiteral("UPDATE %1 SET \"СсылкаНаДокумент\" = (SELECT \"УУИД\" FROM %2 WHERE \"НомерКонтракта\" = "
                              "'К-2023/3') WHERE \"Наименование\" = 'vn_keyed_other'").arg(reminders, contracts)
            << mine;
    }
    void aWriteBetweenAKeyedTranslationAndItsReadCounts()
    {
        if (!demo.isPostgres())
            QSKIP("another program's write while a read of the server is translated");
        QFETCH(QString, mineAbout);
        QFETCH(QString, otherAbout);
        QFETCH(QString, write);
        QFETCH(QStringList, read);
        const QString text = QStringLiteral("SELECT У.Наименование FROM Справочники.Уведомления AS У WHERE У.Наименование LIKE 'vn_keyed%'");
        const QString reminders = storedTable(QStringLiteral("Уведомления"));
        OtherProgram program;
        QSqlDatabase &other = program.db;
        QVERIFY2(other.isOpen(), qPrintable(other.lastError().text()));
        const auto undo = qScopeGuard([&] {
            TestSupport::execute(other, QStringLiteral("DELETE FROM %1 WHERE \"Наименование\" LIKE 'vn\\_keyed%'").arg(reminders));
            TestSupport::execute(other, QStringLiteral("DELETE FROM %1 WHERE \"Код\" = 900")
                                            .arg(storedTable(QStringLiteral("ДоступОрганизацийКДоговорам"))));
        });
        for (const auto &reminder : {std::make_tuple(QStringLiteral("vn_keyed_other"), QStringLiteral("petrova"), otherAbout),
                                     std::make_tuple(QStringLiteral("vn_keyed_mine"), kuznetsova, mineAbout)})
            QVERIFY(TestSupport::execute(
                other, reminderAboutContract(std::get<0>(reminder), std::get<1>(reminder), std::get<2>(reminder))));
        QVERIFY(demo.connectUser(kuznetsova));
        QStringList before{QStringLiteral("vn_keyed_mine")};
        if (otherAbout == mineAbout)
            before << QStringLiteral("vn_keyed_other");
        QCOMPARE(contractNumbers(text), before);
        QStringList rows;
        QString error;
        bool ok = false;
        {
            QueryParser parser(objectHelper);
            std::optional<QueryExecutor::ReadOpening> opening;
            QueryParser::Translation t;
            // Translated at the state of the translation before, which another program's write to
            // any of the server's databases (other tests run at the same time) moves on:
            // translated until one was.
            for (int translation = 0; translation < 200; ++translation) {
                opening.reset();
                opening.emplace();
                t = parser.translate(text, {});
                if (!t.ok || t.sql.contains(QStringLiteral("pg_current_snapshot()::text = ")))
                    break;
            }
            QVERIFY2(t.ok, qPrintable(t.error));
            if (!t.sql.contains(QStringLiteral("pg_current_snapshot()::text = ")))
                QSKIP("the cluster was written to between every two translations");
            QSqlQuery written(other);
            QVERIFY2(written.exec(write), qPrintable(written.lastError().text()));
            QueryParser::prepareConnection(dbUtils->getDb());
            ok = readTranslated(parser, text, t, &rows, &error);
        }
        QVERIFY2(ok, qPrintable(error));
        QCOMPARE(rows, read);
        QCOMPARE(contractNumbers(text), read);
    }

    // Another program's upkeep between two reads of a text (the tables rewritten in full,
    // analysed, reindexed, the schema built again): each user's next reads give the rows the
    // first did, as a meta-query and as a record set, the reminders' rule among them.
    void anotherProgramsUpkeepBetweenTwoReadsChangesNoRows_data()
    {
        QTest::addColumn<QString>("upkeep");
        QTest::newRow("rewritten in full") << "vacuum";
        QTest::newRow("analysed") << "analyze";
        QTest::newRow("reindexed") << "reindex";
        QTest::newRow("the schema built again") << "build";
    }
    void anotherProgramsUpkeepBetweenTwoReadsChangesNoRows()
    {
        QFETCH(QString, upkeep);
        const QStringList tables{QStringLiteral("Уведомления"), QStringLiteral("ДоговорныеДокументы")};
        const auto reads = [&] {
            QStringList rows;
            for (const QString &login : {kuznetsova, petrova}) {
                if (!demo.connectUser(login))
                    return QStringList{QStringLiteral("<%1 not connected>").arg(login)};
                for (const QString &alias : tables) {
                    const QString text = QStringLiteral("SELECT Т.Код FROM Справочники.%1 AS Т").arg(alias);
                    for (int i = 0; i < 2; ++i)
                        rows << login + QLatin1Char(' ') + alias + QStringLiteral(": ") + contractNumbers(text).join(QLatin1Char(','));
                    ObjectDataUnit *unit = helper->getContentDataUnit(table(alias), {}, ObjectHelper::ObjectInfo(QStringLiteral("upkeep"), 0));
                    QStringList ids;
                    if (!unit || !unit->refresh())
                        ids << QStringLiteral("<failed: %1>").arg(unit ? unit->lastError() : QString());
                    for (int row = 0; unit && row < unit->getDataItemsCount(); ++row)
                        ids << QString::number(unit->getObjectDataItem(row, 100).id);
                    if (unit)
                        helper->deleteObjectDataUnit(unit);
                    ids.sort();
                    rows << login + QLatin1Char(' ') + alias + QStringLiteral(" as a record set: ") + ids.join(QLatin1Char(','));
                }
            }
            return rows;
        };
        const QStringList before = reads();
        QVERIFY2(!before.join(QString()).contains(QStringLiteral("<")), qPrintable(before.join(QLatin1Char('\n'))));
        {
            OtherProgram program;
            QSqlDatabase &other = program.db;
            QVERIFY2(other.isOpen(), qPrintable(other.lastError().text()));
            if (upkeep == QLatin1String("build")) {
                SchemaBuilder builder(*objectHelper, other);
                QVERIFY2(builder.build(), qPrintable(builder.errorString()));
            } else {
                for (const QString &alias : tables) {
                    const QString stored = storedTable(alias);
                    const QString statement = upkeep == QLatin1String("vacuum")
                        ? (demo.isPostgres() ? QStringLiteral("VACUUM FULL %1").arg(stored) : QStringLiteral("VACUUM"))
                        : upkeep == QLatin1String("analyze") ? QStringLiteral("ANALYZE %1").arg(stored)
                        : demo.isPostgres() ? QStringLiteral("REINDEX TABLE %1").arg(stored)
                                            : QStringLiteral("REINDEX %1").arg(stored);
                    QSqlQuery q(other);
                    QVERIFY2(q.exec(statement), qPrintable(statement + QStringLiteral(": ") + q.lastError().text()));
                }
            }
        }
        QCOMPARE(reads(), before);
    }

    // A read whose rows weigh exactly the byte bound (a text by its UTF-8 bytes, a number at 8,
    // NULL at none) reads, whether its rows are sorted or not; one byte less and it is stopped,
    // told with the bound's own figure.
    void aReadOfExactlyTheByteBoundReads_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("text");
        const QString numbers = QStringLiteral("SELECT Д.НомерКонтракта FROM Справочники.ДоговорныеДокументы AS Д");
        const QString twoColumns = QStringLiteral("SELECT Д.НомерКонтракта, Д.Код FROM Справочники.ДоговорныеДокументы AS Д");
        QTest::newRow("one Cyrillic row") << kuznetsova << numbers;
        QTest::newRow("one row sorted by itself") << kuznetsova << numbers + QStringLiteral(" ORDER BY Д.НомерКонтракта");
        QTest::newRow("one row of a text and a number, sorted") << kuznetsova << twoColumns + QStringLiteral(" ORDER BY Д.Код");
        QTest::newRow("rows sorted") << petrova << numbers + QStringLiteral(" ORDER BY Д.НомерКонтракта DESC");
        QTest::newRow("distinct rows") << petrova << QStringLiteral("SELECT DISTINCT Д.НомерКонтракта FROM Справочники.ДоговорныеДокументы AS Д");
        QTest::newRow("a text of four-byte characters and a NULL")
            << DemoDatabase::demoLogin
            << QStringLiteral("NATIVE SELECT \"НомерКонтракта\", 'Д😀𝄞' AS z, NULL AS n FROM %1 WHERE \"Код\" + 0 = 5 ORDER BY z")
                   .arg(storedTable(QStringLiteral("ДоговорныеДокументы")));
        QTest::newRow("a raw read of one row, sorted")
            << DemoDatabase::demoLogin
            << QStringLiteral("NATIVE SELECT \"НомерКонтракта\" FROM %1 WHERE \"Код\" + 0 = 5 ORDER BY \"НомерКонтракта\"")
                   .arg(storedTable(QStringLiteral("ДоговорныеДокументы")));
    }
    void aReadOfExactlyTheByteBoundReads()
    {
        QFETCH(QString, login);
        QFETCH(QString, text);
        QVERIFY(demo.connectUser(login));
        QueryExecutor::Result whole = executor()->execQuery(text, false, false, {});
        QVERIFY2(whole.success, qPrintable(whole.error));
        qint64 weight = 0;
        QStringList rows;
        while (whole.query.next()) {
            const QSqlRecord row = whole.query.record();
            for (int c = 0; c < row.count(); ++c) {
                const QVariant value = row.value(c);
                if (value.isNull())
                    continue;
                weight += value.type() == QVariant::String ? value.toString().toUtf8().size() : 8;
            }
            rows << whole.query.value(0).toString();
        }
        QVERIFY(!rows.isEmpty() && weight > 0);
        QueryExecutor::Result at = readWithinBytes(text, weight);
        QVERIFY2(at.success, qPrintable(QStringLiteral("%1 bytes: %2").arg(weight).arg(at.error)));
        QStringList read;
        while (at.query.next())
            read << at.query.value(0).toString();
        QCOMPARE(read, rows);
        const QueryExecutor::Result under = readWithinBytes(text, weight - 1);
        QVERIFY(!under.success);
        QVERIFY2(under.error.startsWith(QStringLiteral("запрос остановлен: его результат больше %1 байт").arg(weight - 1)),
                 qPrintable(under.error));
        QCOMPARE(contractNumbers(text).size(), rows.size());
    }

    // A value SQLite makes past the byte bound stops the read with the bound's own figure, whether
    // it is just past it or past the room SQLite's length leaves a sorted row, and whatever makes
    // it: a blob, a format, a replacement, a concatenation, a group's texts, sorted or set apart.
    void aValueMadePastTheByteBoundStopsTheRead_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("reads");
        const QString group = QStringLiteral("WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM r WHERE x < %1) "
                                             "SELECT group_concat('x', '') AS a FROM r");
        QTest::newRow("a blob a byte past") << QStringLiteral("SELECT CAST(printf('%.*c', 1001, 'x') AS BLOB) AS a") << false;
        QTest::newRow("a format a byte past") << QStringLiteral("SELECT printf('%.*c', 1001, 'x') AS a") << false;
        QTest::newRow("a replacement past") << QStringLiteral("SELECT replace(printf('%.*c', 501, 'x'), 'x', 'yy') AS a") << false;
        QTest::newRow("a concatenation a byte past") << QStringLiteral("SELECT 'x' || printf('%.*c', 1000, 'y') AS a") << false;
        QTest::newRow("a group's texts a byte past") << group.arg(1001) << false;
        QTest::newRow("a group's texts by groups") << group.arg(1001) + QStringLiteral(" GROUP BY x % 1") << false;
        QTest::newRow("sorted a byte past") << QStringLiteral("SELECT printf('%.*c', 1001, 'x') AS a ORDER BY 1") << false;
        QTest::newRow("set apart a byte past") << QStringLiteral("SELECT DISTINCT printf('%.*c', 1001, 'x') AS a") << false;
        QTest::newRow("past the room of a sorted row") << QStringLiteral("SELECT printf('%.*c', 100000, 'x') AS a ORDER BY 1") << false;
        QTest::newRow("a blob past the room") << QStringLiteral("SELECT CAST(printf('%.*c', 100000, 'x') AS BLOB) AS a") << false;
        QTest::newRow("a group's texts past the room") << group.arg(100000) << false;
        QTest::newRow("exactly the bound, sorted") << QStringLiteral("SELECT printf('%.*c', 1000, 'x') AS a ORDER BY 1") << true;
        QTest::newRow("exactly the bound, set apart") << QStringLiteral("SELECT DISTINCT CAST(printf('%.*c', 1000, 'x') AS BLOB) AS a") << true;
    }
    void aValueMadePastTheByteBoundStopsTheRead()
    {
        QFETCH(QString, text);
        QFETCH(bool, reads);
        if (TestSupport::isPostgresRun())
            QSKIP("SQLite's functions and its length of a value");
        QVERIFY(demo.connectUser(DemoDatabase::demoLogin));
        QueryExecutor::Result r = readWithinBytes(QStringLiteral("NATIVE ") + text, 1000);
        if (reads) {
            QVERIFY2(r.success, qPrintable(r.error));
            QVERIFY(r.query.next());
            return;
        }
        QVERIFY(!r.success);
        QVERIFY2(r.error.startsWith(QStringLiteral("запрос остановлен: его результат больше 1000 байт")), qPrintable(r.error));
    }

    // Only an administrator stores a NATIVE text, as a report request or a saved query.
    void nativeTextIsStoredOnlyByTheAdministrator()
    {
        ObjectDataUnit *requests = helper->getContentDataUnit(table(QStringLiteral("Запросы")), {}, {});
        const QString purpose = requests->getDataPurpose();
        helper->deleteObjectDataUnit(requests);
        const QByteArray native = QByteArray("NATIVE SELECT 1").toBase64();
        const QByteArray meta = QStringLiteral("SELECT Р.Наименование FROM Справочники.Роли AS Р").toUtf8().toBase64();
        const QString before = stored(QStringLiteral("SELECT request_text FROM s_content.report_requests WHERE id = 2")).toString();

        QVERIFY(demo.connectUser(kuznetsova));
        ObjectOperationResult result = helper->updateObject(
            purpose, 2, {FieldInfo(QStringLiteral("ТекстЗапроса"), QString::fromLatin1(native), QString(), QString())});
        QVERIFY(!result.isSuccess());
        QVERIFY2(result.further().contains(QStringLiteral("администратор")), qPrintable(result.further()));
        quint64 newId = 0;
        result = helper->insertObject(purpose, newId,
                                      {FieldInfo(QStringLiteral("ТекстЗапроса"), QString::fromLatin1(native), QString(), QString())});
        QVERIFY(!result.isSuccess());
        QCOMPARE(stored(QStringLiteral("SELECT request_text FROM s_content.report_requests WHERE id = 2")).toString(), before);
        QCOMPARE(stored(QStringLiteral("SELECT COUNT(*) FROM s_content.report_requests")).toInt(), 2);
        // Nor a meta-query: every user's print runs the report requests.
        result = helper->updateObject(purpose, 2, {FieldInfo(QStringLiteral("ТекстЗапроса"), QString::fromLatin1(meta),
                                                             QString(), QString())});
        QVERIFY(!result.isSuccess());
        QCOMPARE(stored(QStringLiteral("SELECT request_text FROM s_content.report_requests WHERE id = 2")).toString(), before);

        QVERIFY(demo.connectUser(DemoDatabase::demoLogin));
        result = helper->updateObject(purpose, 2, {FieldInfo(QStringLiteral("ТекстЗапроса"), before, QString(), QString())});
        QVERIFY(result.isSuccess());
    }
};

QTEST_GUILESS_MAIN(QueryAccessTest)
#include "tst_queryaccess.moc"
