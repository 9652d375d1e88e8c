// Record sets by identity, record writes and their results, access rules and the option store.
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QSqlQuery>
#include <QUuid>

#include "dbutils.h"
#include "demodatabase.h"
#include "metabaseconstants.h"
#include "objectdatahelper.h"
#include "queryexecutor.h"
#include "queryparser.h"
#include "objecthelper.h"
#include "metaobject.h"
#include "recordaccesspolicy.h"
#include "storednames.h"
#include "testsupport.h"

namespace {
// Alias of the contracts table. It is used to look the table up and also as its table name in the
// raw SQL below.
const QString contracts = QStringLiteral("ДоговорныеДокументы");

// Looks up a metadata object by alias under the given kind, with the container of that kind as its
// parent. The kind defaults to a dictionary table, so a register table must pass
// MetabaseConstants::registerTable.
ObjectHelper::ObjectInfo table(const QString &alias, const QString &kind = MetabaseConstants::dictTable)
{
    return objectHelper->getObjectByAlias(alias, ObjectHelper::ObjectInfo(kind, 0),
                                          ObjectHelper::ObjectInfo(ObjectHelper::containerOf(kind), 0));
}

// Lists the ids of the set's rows in the set's own order, so a comparison against an expected list
// checks that order too.
QList<quint64> ids(ObjectDataUnit *unit)
{
    QList<quint64> list;
    for (int i = 0; i < unit->getDataItemsCount(); ++i)
        list << unit->getObjectDataItem(i, unit->getDataItemsCount()).id;
    return list;
}

// Runs raw SQL and returns the first column of the first row. A failed query or an empty result
// gives the text <no row> instead of a null value, so a NULL stored in a column (tested with
// isNull) can be told apart from a missing row.
QVariant stored(const QString &sql)
{
    QSqlQuery q;
    if (!dbUtils->execQuery(sql, q) || !q.next())
        return QVariant(QStringLiteral("<no row>"));
    return q.value(0);
}
} // namespace

// All tests share one demo database and one helper. cleanup reconnects the demo login after every
// test, so a user switched to inside one test does not carry over into the next.
class ObjectDataHelperTest : public QObject
{
    Q_OBJECT
    DemoDatabase demo;
    // Installed as the global objectDataHelper; the free functions above use the global
    // objectHelper and dbUtils.
    ObjectDataHelper *helper = nullptr;

private slots:
    // On a PostgreSQL run the VN_REQUIRE_POSTGRES check comes first. Then the demo database named
    // objectdatahelper is set up, then the helper.
    void initTestCase()
    {
        if (TestSupport::isPostgresRun())
            VN_REQUIRE_POSTGRES();
        QVERIFY2(demo.setUp(QStringLiteral("objectdatahelper")), qPrintable(demo.errorString()));
        helper = new ObjectDataHelper();
        objectDataHelper = helper;
    }
    // The helper is freed before the database is torn down.
    void cleanupTestCase()
    {
        delete helper;
        demo.tearDown();
    }
    // Runs after each test function and after each data row, restoring the demo login that the
    // access, history and option tests change.
    void cleanup()
    {
        QVERIFY(demo.connectUser(DemoDatabase::demoLogin));
    }

    // Equal table, item and key arguments give back the same set object, and every get must be
    // matched by a release. Here a, b and the meta-alias lookup make three holds, so the set
    // survives two releases and is freed by the third.
    void sameTripleGivesSameSetAndReleaseIsCounted()
    {
        const ObjectHelper::ObjectInfo t = table(contracts);
        QVERIFY(t.id != 0);
        ObjectDataUnit *a = helper->getContentDataUnit(t, {}, {});
        ObjectDataUnit *b = helper->getContentDataUnit(t, {}, {});
        // A non-empty third argument, here the key WTOATR, gives a separate set for the same
        // table.
        ObjectDataUnit *own = helper->getContentDataUnit(t, {}, ObjectHelper::ObjectInfo(QStringLiteral("WTOATR"), 0));
        QVERIFY(a);
        QCOMPARE(a, b);
        QVERIFY(own != a);
        // Looking the set up by meta alias returns the same object and counts as a further hold.
        QCOMPARE(helper->getContentDataUnitOnMetaAlias(QStringLiteral("Справочник.") + contracts), a);
        QPointer<ObjectDataUnit> watch(a);
        helper->deleteObjectDataUnit(a);
        helper->deleteObjectDataUnit(b);
        QVERIFY2(watch, "a set still held by a caller was freed");
        helper->deleteObjectDataUnit(a);
        QVERIFY2(!watch, "the last release frees the set");
        // Releasing nullptr must be accepted and must do nothing.
        helper->deleteObjectDataUnit(nullptr);
        helper->deleteObjectDataUnit(own);
        // An unknown table id and an unknown alias both give a null set.
        QVERIFY(!helper->getContentDataUnit(ObjectHelper::ObjectInfo(MetabaseConstants::dictTable, 999999), {}, {}));
        QVERIFY(!helper->getContentDataUnitOnMetaAlias(QStringLiteral("Справочник.НетТакой")));
    }

    void dataUnitFileNamesTheTablesOfPurposes()
    {
        // Without the file "userquery" names nothing; with it, the saved queries' table.
        QVERIFY(!helper->tableOfPurpose(QStringLiteral("userquery")));
        // Loading queryutils_dataunits maps userquery to the table whose alias is query, and that
        // alias also works as a purpose for the same table.
        QVERIFY(helper->loadDataUnitsFromFile(QStringLiteral("queryutils_dataunits")));
        const MetaObject *table = helper->tableOfPurpose(QStringLiteral("userquery"));
        QVERIFY(table);
        QCOMPARE(table->alias, QStringLiteral("query"));
        QCOMPARE(helper->tableOfPurpose(QStringLiteral("query")), table);

        // A file naming an object that is no table, or no file, changes nothing.
        QTemporaryDir dir;
        // The file's first entry names the query table with the type meta_table, and its second
        // names an object that does not exist.
        QFile faulty(dir.filePath(QStringLiteral("faulty.json")));
        QVERIFY(faulty.open(QIODevice::WriteOnly));
        faulty.write(R"({"dataUnits": [{"purpose": "other", "object": "query", "objectType": "meta_table"},
                                       {"purpose": "userquery", "object": "НетТакой", "objectType": "dict_table"}]})");
        faulty.close();
        // A failed load keeps none of its entries, not even the first one, and leaves the earlier
        // userquery mapping in place.
        QVERIFY(!helper->loadDataUnitsFromFile(faulty.fileName()));
        // A path with no file behind it also fails.
        QVERIFY(!helper->loadDataUnitsFromFile(dir.filePath(QStringLiteral("none"))));
        QCOMPARE(helper->tableOfPurpose(QStringLiteral("userquery")), table);
        QVERIFY(!helper->tableOfPurpose(QStringLiteral("other")));
    }

    // A part table found by its meta alias alone. The demo data gives it four rows, and the first
    // row's secondId is 1.
    void partTableByMetaAlias()
    {
        ObjectDataUnit *unit = helper->getContentDataUnitOnMetaAlias(QStringLiteral("ПользователиГруппы"));
        QVERIFY(unit);
        QCOMPARE(unit->getDataUnit().objectType, MetabaseConstants::partTable);
        QVERIFY(unit->refresh());
        QCOMPARE(unit->getDataItemsCount(), 4);
        QCOMPARE(unit->getObjectDataItem(0, 100).secondId, quint64(1));
    }

    // Insert, read back through the set, update as another user, fail on an unknown id, delete,
    // then fail to delete again. Stored values are checked straight in the table.
    void insertUpdateDeleteWithResultsAndNulls()
    {
        ObjectDataUnit *unit = helper->getContentDataUnit(table(contracts), {}, {});
        // Write calls take this purpose key rather than the table's info.
        const QString purpose = unit->getDataPurpose();
        // Every description except the system fields, which the framework fills when they are missing.
        QList<FieldInfo> fields;
        // Leaves out the fields named Дата…Документа and the two user fields, so the framework
        // itself must fill them on insert.
        for (const FieldInfo &f : unit->getObjectFields())
            if (!f.name.startsWith(QStringLiteral("Дата")) || !f.name.endsWith(QStringLiteral("Документа")))
                if (f.name != QStringLiteral("СозданПользователь") && f.name != QStringLiteral("ИзмененПользователь"))
                    fields << f;
        // A copied list carries the key and the UUID of another record: both are ignored.
        ObjectDataHelper::setObjectFieldValue(fields, QStringLiteral("Код"), 1);
        ObjectDataHelper::setObjectFieldValue(fields, QStringLiteral("УУИД"), QStringLiteral("7d3a9c1e-5b20-4f6a-9e84-1c2b3d4e5f60"));
        ObjectDataHelper::setObjectFieldValue(fields, QStringLiteral("НомерКонтракта"), QStringLiteral("Т-1"));
        // Заказчик is a reference field: read back, its value stays the id 3 and its secondValue
        // carries the referenced record's display text.
        ObjectDataHelper::setObjectFieldValue(fields, QStringLiteral("Заказчик"), qulonglong(3));
        // A leap day checks that the date round-trips exactly.
        ObjectDataHelper::setObjectFieldValue(fields, QStringLiteral("ДатаЗаключенияКонтракта"), QDate(2024, 2, 29));
        ObjectDataHelper::setObjectFieldValue(fields, QStringLiteral("ЦенаРаботы"), 1500.5);
        quint64 newId = 0;
        // The result holds three entries: a status constant first, then two texts that the failure
        // checks below read.
        ObjectOperationResult r = helper->insertObject(purpose, newId, fields);
        QCOMPARE(r.size(), 3);
        QCOMPARE(r.at(0), MetabaseConstants::resultSuccess);
        // The new key is above 6, the highest demo contract, which shows the given Код 1 was not
        // used.
        QVERIFY(newId > 6);

        QVERIFY(unit->refresh());
        // indexOf gives -1 if the reloaded set does not hold the new id.
        const int row = ids(unit).indexOf(newId);
        QVERIFY(row >= 0);
        const ObjectDataUnit::DataItem item = unit->getObjectDataItem(row, unit->getDataItemsCount());
        QVERIFY(!item.text.isEmpty());
        QVERIFY(item.text != QLatin1String("7d3a9c1e-5b20-4f6a-9e84-1c2b3d4e5f60"));
        QCOMPARE(item.values.value(QStringLiteral("Заказчик")).value, QVariant(qulonglong(3)));
        QCOMPARE(item.values.value(QStringLiteral("Заказчик")).secondValue.toString(), QStringLiteral("ООО «КБ Орион»"));
        QCOMPARE(item.values.value(QStringLiteral("ДатаЗаключенияКонтракта")).value, QVariant(QDate(2024, 2, 29)));
        // Fields left invalid are stored as NULL and read back as invalid values.
        const QVariant parent = item.values.value(QStringLiteral("ИдентификаторРодительскойЗаписи")).value;
        QVERIFY(!parent.isValid() || parent.isNull());
        QCOMPARE(parent.toULongLong(), 0ULL);
        // The framework filled the system fields.
        QCOMPARE(item.values.value(QStringLiteral("СозданПользователь")).value.toULongLong(), dbUtils->currentUser().id);
        QVERIFY(item.values.value(QStringLiteral("ДатаСозданияДокумента")).value.toDateTime().isValid());

        QList<FieldInfo> change;
        // An invalid QVariant in an update clears Заказчик to NULL. НомерКонтракта, which is not
        // listed, keeps its value.
        change << FieldInfo(QStringLiteral("Заказчик"), QVariant(), QString(), QString())
               << FieldInfo(QStringLiteral("ЦенаРаботы"), 2000.0, QString(), QString());
        // The update runs as another user, so the changer differs from the creator.
        QVERIFY(demo.connectUser(QStringLiteral("petrova")));
        r = helper->updateObject(purpose, newId, change);
        QCOMPARE(r.at(0), MetabaseConstants::resultSuccess);
        // The new id is spliced in as a number, so the same tail serves every check below.
        const QString where = QStringLiteral(" FROM s_content.\"ДоговорныеДокументы\" WHERE \"Код\" = %1").arg(newId);
        QVERIFY(stored(QStringLiteral("SELECT \"Заказчик\"") + where).isNull());
        QCOMPARE(stored(QStringLiteral("SELECT \"ЦенаРаботы\"") + where).toDouble(), 2000.0);
        QCOMPARE(stored(QStringLiteral("SELECT \"НомерКонтракта\"") + where).toString(), QStringLiteral("Т-1"));
        QCOMPARE(stored(QStringLiteral("SELECT \"ИзмененПользователь\"") + where).toULongLong(), dbUtils->currentUser().id);
        // The creator stays the demo user who inserted the record, not the user who updated it.
        QVERIFY(stored(QStringLiteral("SELECT \"СозданПользователь\"") + where).toULongLong() != dbUtils->currentUser().id);

        // An id that no record has fails, and the second entry of the result carries a message.
        r = helper->updateObject(purpose, 987654, change);
        QCOMPARE(r.at(0), MetabaseConstants::resultFail);
        QVERIFY(!r.at(1).isEmpty());

        r = helper->deleteObject(purpose, newId);
        QCOMPARE(r.at(0), MetabaseConstants::resultSuccess);
        QCOMPARE(stored(QStringLiteral("SELECT COUNT(*)") + where).toInt(), 0);
        // Deleting the record a second time fails instead of succeeding with nothing to do.
        r = helper->deleteObject(purpose, newId);
        QCOMPARE(r.at(0), MetabaseConstants::resultFail);
    }

    // A batch insert is all-or-nothing: one bad row fails it, the detail text names the unknown
    // field, and the row count does not change.
    void failedWritesReportAndChangeNothing()
    {
        ObjectDataUnit *unit = helper->getContentDataUnit(table(QStringLiteral("Роли")), {}, {});
        const QString purpose = unit->getDataPurpose();
        const int before = stored(QStringLiteral("SELECT COUNT(*) FROM s_content.\"Роли\"")).toInt();
        QList<QList<FieldInfo>> rows;
        rows << QList<FieldInfo>{FieldInfo(QStringLiteral("Наименование"), QStringLiteral("Р1"), QString(), QString())}
             << QList<FieldInfo>{FieldInfo(QStringLiteral("НетТакогоПоля"), 1, QString(), QString())};
        // The first row alone is valid, yet the count stays at before, so its insert was undone
        // along with the rest.
        ObjectOperationResult r = helper->insertObjects(purpose, rows);
        QCOMPARE(r.at(0), MetabaseConstants::resultFail);
        QVERIFY(r.at(2).contains(QStringLiteral("НетТакогоПоля")));
        QCOMPARE(stored(QStringLiteral("SELECT COUNT(*) FROM s_content.\"Роли\"")).toInt(), before);

        // With the bad row replaced by a good one, both rows go in, and newIds receives one
        // distinct key per row in row order.
        rows.removeLast();
        rows << QList<FieldInfo>{FieldInfo(QStringLiteral("Наименование"), QStringLiteral("Р2"), QString(), QString())};
        QList<quint64> newIds;
        r = helper->insertObjects(purpose, rows, &newIds);
        QCOMPARE(r.at(0), MetabaseConstants::resultSuccess);
        QCOMPARE(newIds.size(), 2);
        QVERIFY(newIds.at(0) != newIds.at(1));
        // A delete list with one unknown id fails as a whole. The count still reads before + 2, so
        // the known record was kept as well.
        r = helper->deleteObjects(purpose, {newIds.at(0), 987654ULL});
        QCOMPARE(r.at(0), MetabaseConstants::resultFail);
        QCOMPARE(stored(QStringLiteral("SELECT COUNT(*) FROM s_content.\"Роли\"")).toInt(), before + 2);
        r = helper->deleteObjects(purpose, {newIds.at(0), newIds.at(1)});
        QCOMPARE(r.at(0), MetabaseConstants::resultSuccess);
        QCOMPARE(stored(QStringLiteral("SELECT COUNT(*) FROM s_content.\"Роли\"")).toInt(), before);

        quint64 id = 0;
        // A purpose that names no table fails and leaves the out id at 0.
        r = helper->insertObject(QStringLiteral("Справочники.НетТакой"), id, {});
        QCOMPARE(r.at(0), MetabaseConstants::resultFail);
        QCOMPARE(id, 0ULL);
    }

    // A contract and the one below it: deleted together they go with their access rows, as
    // their links to each other go with them; the upper one alone is kept while the lower one
    // names it, and a failed delete of several leaves every one of them.
    void recordsThatLinkToEachOtherGoTogether_data()
    {
        QTest::addColumn<QString>("deleted");   // "upper", "lower", "both", "both and a missing one"
        // done says whether the delete must succeed, removing the listed contracts and their
        // access rows.
        QTest::addColumn<bool>("done");
        QTest::newRow("both") << "both" << true;
        // Nothing links to the lower record, so it can go alone; the upper one and its access row
        // stay.
        QTest::newRow("the lower one") << "lower" << true;
        QTest::newRow("the upper one alone") << "upper" << false;
        QTest::newRow("both and a missing one") << "both and a missing one" << false;
    }
    void recordsThatLinkToEachOtherGoTogether()
    {
        QFETCH(QString, deleted);
        QFETCH(bool, done);
        ObjectDataUnit *unit = helper->getContentDataUnit(table(contracts), {}, {});
        const QString purpose = unit->getDataPurpose();
        quint64 upper = 0;
        quint64 lower = 0;
        QCOMPARE(helper->insertObject(purpose, upper, {FieldInfo(QStringLiteral("НомерКонтракта"), QStringLiteral("В-1"),
                                                                 QString(), QString())}).at(0),
                 MetabaseConstants::resultSuccess);
        // The lower contract points at the upper one through both ИдентификаторРодительскойЗаписи
        // and НаименованиеРаботыДоговорногоДокументаВышестоящего. That is why a refused delete
        // lists two referring fields.
        QCOMPARE(helper->insertObject(purpose, lower,
                                      {FieldInfo(QStringLiteral("НомерКонтракта"), QStringLiteral("В-2"), QString(), QString()),
                                       FieldInfo(QStringLiteral("ИдентификаторРодительскойЗаписи"), qulonglong(upper),
                                                 QString(), QString()),
                                       FieldInfo(QStringLiteral("НаименованиеРаботыДоговорногоДокументаВышестоящего"),
                                                 qulonglong(upper), QString(), QString())}).at(0),
                 MetabaseConstants::resultSuccess);
        // The access register is a register table, so table() is given that kind. One row per
        // contract is added for organisation 2.
        ObjectDataUnit *access = helper->getContentDataUnit(
            table(QStringLiteral("ДоступОрганизацийКДоговорам"), MetabaseConstants::registerTable), {}, {});
        for (quint64 contract : {upper, lower}) {
            quint64 row = 0;
            QCOMPARE(helper->insertObject(access->getDataPurpose(), row,
                                          {FieldInfo(QStringLiteral("Контракт"), qulonglong(contract), QString(), QString()),
                                           FieldInfo(QStringLiteral("Организация"), qulonglong(2), QString(), QString())})
                         .at(0),
                     MetabaseConstants::resultSuccess);
        }
        // For record it counts contract rows matched on Код; for access it counts register rows
        // matched on Контракт.
        auto count = [](const QString &what, quint64 id) {
            return stored(QStringLiteral("SELECT COUNT(*) FROM s_content.\"%1\" WHERE \"%2\" = %3")
                              .arg(what == QLatin1String("access") ? QStringLiteral("ДоступОрганизацийКДоговорам") : contracts,
                                   what == QLatin1String("access") ? QStringLiteral("Контракт") : QStringLiteral("Код"))
                              .arg(id))
                .toInt();
        };
        // The delete list gets upper unless only lower is deleted, gets lower unless only upper
        // is, and gets 987654 for the missing-one row. For example, "both and a missing one" gives
        // {upper, lower, 987654}.
        QList<unsigned long long> ids;
        if (deleted != QLatin1String("lower"))
            ids << upper;
        if (deleted != QLatin1String("upper"))
            ids << lower;
        if (deleted.endsWith(QLatin1String("missing one")))
            ids << 987654ULL;

        const ObjectOperationResult r = helper->deleteObjects(purpose, ids);
        QCOMPARE(r.isSuccess(), done);
        for (quint64 id : {upper, lower}) {
            // A contract is gone only when the delete succeeded and the contract was listed, and
            // its access row goes with it.
            const bool gone = done && ids.contains(id);
            QCOMPARE(count(QStringLiteral("record"), id), gone ? 0 : 1);
            QCOMPARE(count(QStringLiteral("access"), id), gone ? 0 : 1);
        }
        if (deleted == QLatin1String("upper")) {
            // The refusal's message is fixed text, and its further text names each referring field
            // of the contracts table.
            QCOMPARE(r.message(), QStringLiteral("На запись ссылаются другие записи"));
            QVERIFY2(r.further().contains(QStringLiteral("«Договорные документы», поле «Идентификатор родительской записи»: 1")),
                     qPrintable(r.further()));
            QVERIFY2(r.further().contains(
                         QStringLiteral("«Договорные документы», поле «Наименование работы договорного документа вышестоящего»: 1")),
                     qPrintable(r.further()));
        }
        // What is left goes, lower first, so the later tests meet the demo contracts only.
        for (quint64 id : {lower, upper})
            if (count(QStringLiteral("record"), id) > 0)
                QVERIFY(helper->deleteObject(purpose, id).isSuccess());
        // Each set taken in this test is released here.
        helper->deleteObjectDataUnit(access);
        helper->deleteObjectDataUnit(unit);
    }

    // Writes take each field list by name, not by position: reordered names, a repeated name and a
    // later update each put their values in the right columns. After that, a failing list is
    // checked to fail the same way on repeat.
    void writesFollowEachFieldListInTurn()
    {
        // The report requests are changed by an administrator only.
        QVERIFY(demo.connectUser(QStringLiteral("demo")));
        const quint64 writer = dbUtils->currentUser().id;
        ObjectDataUnit *unit = helper->getContentDataUnit(table(QStringLiteral("Запросы")), {}, {});
        QVERIFY(unit);
        const QString purpose = unit->getDataPurpose();
        // The table keeps English stored names: the SQL below is made from its metadata.
        const MetaObject *meta = helper->tableOfPurpose(purpose);
        QVERIFY(meta);
        // column turns a field alias into its quoted stored column name, and whereId selects a row
        // on the table's key field.
        auto column = [meta](const QString &alias) { return StoredNames::quoted(meta->field(alias)->storedName); };
        const QString from = QStringLiteral(" FROM ") + StoredNames::qualified(meta->schema, meta->storedName);
        auto whereId = [&](quint64 id) { return from + QStringLiteral(" WHERE %1 = %2").arg(column(meta->keyField())).arg(id); };
        auto value = [&](const QString &alias, quint64 id) {
            return stored(QStringLiteral("SELECT ") + column(alias) + whereId(id));
        };
        const int before = stored(QStringLiteral("SELECT COUNT(*)") + from).toInt();
        auto f = [](const QString &name, const QVariant &value) { return FieldInfo(name, value, QString(), QString()); };
        auto row = [&](quint64 id) {
            return value(QStringLiteral("Наименование"), id).toString() + QLatin1Char('|')
                + value(QStringLiteral("ПсевдонимыПолейЗапроса"), id).toString();
        };
        const QString name = QStringLiteral("Наименование"), aliases = QStringLiteral("ПсевдонимыПолейЗапроса");

        // The same names in another order, a name given twice (the first counts), then an update
        // with the names of the first insert: each lands in its own columns.
        quint64 a = 0, b = 0, c = 0;
        QCOMPARE(helper->insertObject(purpose, a, {f(name, QStringLiteral("А")), f(aliases, QStringLiteral("п1"))}).at(0),
                 MetabaseConstants::resultSuccess);
        QCOMPARE(helper->insertObject(purpose, b, {f(aliases, QStringLiteral("п2")), f(name, QStringLiteral("Б"))}).at(0),
                 MetabaseConstants::resultSuccess);
        // The name is given twice: the first value, В, is stored, and ПсевдонимыПолейЗапроса stays
        // empty, so the row reads В|.
        QCOMPARE(helper->insertObject(purpose, c, {f(name, QStringLiteral("В")), f(name, QStringLiteral("Г"))}).at(0),
                 MetabaseConstants::resultSuccess);
        // The update uses the first insert's order and replaces both columns, giving А2|п3.
        QCOMPARE(helper->updateObject(purpose, a, {f(name, QStringLiteral("А2")), f(aliases, QStringLiteral("п3"))}).at(0),
                 MetabaseConstants::resultSuccess);
        QCOMPARE(row(a), QStringLiteral("А2|п3"));
        QCOMPARE(row(b), QStringLiteral("Б|п2"));
        QCOMPARE(row(c), QStringLiteral("В|"));
        // The three inserts added exactly three rows.
        QCOMPARE(stored(QStringLiteral("SELECT COUNT(*)") + from).toInt(), before + 3);
        // With the demo user writing, the creator and changer of a are both that user.
        QCOMPARE(value(QStringLiteral("СозданПользователь"), a).toULongLong(), writer);
        QCOMPARE(value(QStringLiteral("ИзмененПользователь"), a).toULongLong(), writer);
        // Each new record gets a random UUID of its own, marked as such (version 4, RFC variant).
        const QString uuidA = value(meta->uuidField(), a).toString();
        // 36 is the length of a UUID's hyphenated text form.
        QCOMPARE(uuidA.size(), 36);
        QVERIFY(uuidA != value(meta->uuidField(), b).toString());
        for (quint64 id : {a, b, c}) {
            const QUuid uuid(value(meta->uuidField(), id).toString());
            QVERIFY(!uuid.isNull());
            QCOMPARE(uuid.version(), QUuid::Random);
            QCOMPARE(uuid.variant(), QUuid::DCE);
        }

        QCOMPARE(helper->deleteObjects(purpose, {a, b, c}).at(0), MetabaseConstants::resultSuccess);

        // A failing list fails the same way each time, the earlier field's fault first; the
        // administrator check is made for each write, not kept with the list. A saved query is
        // the user's own to write, raw SQL in it only the administrator's.
        QVERIFY(demo.connectUser(QStringLiteral("petrova")));
        // The purpose of the saved queries is found from the meta object whose alias is query.
        const QString queries = helper->purposeOf(objectHelper->metaObjectByAlias(QStringLiteral("query")));
        const MetaObject *queryTable = helper->tableOfPurpose(queries);
        QVERIFY(queryTable);
        const QString fromQueries = QStringLiteral(" FROM ") + StoredNames::qualified(queryTable->schema, queryTable->storedName);
        const int queriesBefore = stored(QStringLiteral("SELECT COUNT(*)") + fromQueries).toInt();
        const QString native = QStringLiteral("NATIVE SELECT 1");
        // nativeThenUnknown puts the native-SQL field before the unknown field, so the reported
        // fault must be the NATIVE one. nativeOnly has no unknown field and fails only for lack of
        // the administrator role.
        const QList<FieldInfo> nativeThenUnknown{f(QStringLiteral("Запрос"), native), f(QStringLiteral("НетТакогоПоля"), 1)};
        const QList<FieldInfo> nativeOnly{f(QStringLiteral("Запрос"), native), f(name, QStringLiteral("Н"))};
        quint64 id = 0;
        // Two rounds show that the same list gives the same result each time.
        for (int round = 0; round < 2; ++round) {
            ObjectOperationResult r = helper->insertObject(queries, id, nativeThenUnknown);
            QCOMPARE(r.at(0), MetabaseConstants::resultFail);
            QVERIFY2(r.at(2).contains(QStringLiteral("NATIVE")), qPrintable(r.at(2)));
            // When an ordinary field comes first, the unknown field's error is the one reported,
            // word for word.
            r = helper->insertObject(queries, id, {f(name, QStringLiteral("Х")), f(QStringLiteral("НетТакогоПоля"), 1)});
            QCOMPARE(r.at(0), MetabaseConstants::resultFail);
            QCOMPARE(r.at(2), QStringLiteral("Нет поля \"НетТакогоПоля\""));
            r = helper->insertObject(queries, id, nativeOnly);
            QCOMPARE(r.at(0), MetabaseConstants::resultFail);
        }
        // Neither round wrote a row.
        QCOMPARE(stored(QStringLiteral("SELECT COUNT(*)") + fromQueries).toInt(), queriesBefore);
        // The administrator-role option is set to the given value for this single insert and then
        // restored from old. The native-query insert succeeds in between, so the role check is
        // made at each write.
        const QVariant old = objectHelper->getOptionValue(QStringLiteral("УУИДРолиАдминистратора"));
        objectHelper->setOptionValue(QStringLiteral("УУИДРолиАдминистратора"), QStringLiteral("3b9e7d20-6c41-4f8a-a5d2-7e1c9f0b4a68"));
        const ObjectOperationResult asAdministrator = helper->insertObject(queries, id, nativeOnly);
        objectHelper->setOptionValue(QStringLiteral("УУИДРолиАдминистратора"), old);
        QCOMPARE(asAdministrator.at(0), MetabaseConstants::resultSuccess);
        // The new saved query's Наименование column reads Н.
        QCOMPARE(stored(QStringLiteral("SELECT %1%2 WHERE %3 = %4")
                            .arg(StoredNames::quoted(queryTable->field(name)->storedName), fromQueries,
                                 StoredNames::quoted(queryTable->field(queryTable->keyField())->storedName))
                            .arg(id))
                     .toString(),
                 QStringLiteral("Н"));
        QCOMPARE(helper->deleteObjects(queries, {id}).at(0), MetabaseConstants::resultSuccess);
    }

    // Who made and changed a record, and when, is the system's: a write that names another
    // user or another time stores the current user and the time of the write. An update keeps
    // who made the record and when; one that names the creation time as now moves it to now,
    // but only on a record its user made (a procedure finishing the record it made in the same
    // run).
    void recordHistoryIsTheSystems_data()
    {
        // writer inserts the record and changer then updates it; in the third row one user does
        // both.
        QTest::addColumn<QString>("writer");
        QTest::addColumn<QString>("changer");
        QTest::newRow("a user of one organisation, then the administrator") << "kuznetsova" << "demo";
        QTest::newRow("the administrator, then a user of one organisation") << "demo" << "kuznetsova";
        QTest::newRow("the same user writes and changes") << "kuznetsova" << "kuznetsova";
    }
    void recordHistoryIsTheSystems()
    {
        QFETCH(QString, writer);
        QFETCH(QString, changer);
        const QString createdAt = QStringLiteral("ДатаСозданияДокумента"), createdBy = QStringLiteral("СозданПользователь");
        const QString changedAt = QStringLiteral("ДатаИзмененияДокумента"), changedBy = QStringLiteral("ИзмененПользователь");
        const QString name = QStringLiteral("Наименование");
        ObjectDataUnit *unit = helper->getContentDataUnit(table(QStringLiteral("ВидыРабот")), {}, {});
        QVERIFY(unit);
        const QString purpose = unit->getDataPurpose();
        const MetaObject *meta = helper->tableOfPurpose(purpose);
        QVERIFY(meta);
        // Reads one column of a record by key, giving an invalid QVariant when the query fails or
        // finds no row.
        auto column = [&](const QString &alias, quint64 id) {
            QSqlQuery q;
            if (!dbUtils->execQuery(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = %4")
                                        .arg(StoredNames::quoted(meta->field(alias)->storedName),
                                             StoredNames::qualified(meta->schema, meta->storedName),
                                             StoredNames::quoted(meta->field(meta->keyField())->storedName))
                                        .arg(id),
                                    q)
                || !q.next())
                return QVariant();
            return q.value(0);
        };
        // SQLite keeps a time as its ISO text, PostgreSQL as a value.
        auto moment = [&](const QString &alias, quint64 id) {
            const QVariant v = column(alias, id);
            return v.type() == QVariant::String ? QDateTime::fromString(v.toString(), Qt::ISODate) : v.toDateTime();
        };
        // A fixed past time, written into both time fields; neither stored time may equal it.
        const QDateTime forged(QDate(2001, 2, 3), QTime(4, 5, 6));
        auto forging = [&](const QString &text) {
            // The id 4 is written into both user fields; the stored users must be the connected
            // ones instead.
            const quint64 sidorov = 4;
            return QList<FieldInfo>{FieldInfo(name, text, QString(), QString()),
                                    FieldInfo(createdBy, qulonglong(sidorov), QString(), QString()),
                                    FieldInfo(createdAt, forged, QString(), QString()),
                                    FieldInfo(changedBy, qulonglong(sidorov), QString(), QString()),
                                    FieldInfo(changedAt, forged, QString(), QString())};
        };
        // True when at is valid and lies between one second before from and one second after now,
        // a second of slack at each end.
        const auto near = [](const QDateTime &at, const QDateTime &from) {
            return at.isValid() && at >= from.addSecs(-1) && at <= QDateTime::currentDateTime().addSecs(1);
        };

        QVERIFY(demo.connectUser(writer));
        const quint64 writerId = dbUtils->currentUser().id;
        QDateTime before = QDateTime::currentDateTime();
        quint64 id = 0;
        // The name is taken as given, while all four history fields are replaced by the system's
        // values.
        QVERIFY(helper->insertObject(purpose, id, forging(QStringLiteral("Вид ") + writer)).isSuccess());
        QCOMPARE(column(name, id).toString(), QStringLiteral("Вид ") + writer);
        QCOMPARE(column(createdBy, id).toULongLong(), writerId);
        QCOMPARE(column(changedBy, id).toULongLong(), writerId);
        // made is kept so later updates can be checked to leave the creation time alone.
        const QDateTime made = moment(createdAt, id);
        QVERIFY2(near(made, before), qPrintable(made.toString(Qt::ISODate)));
        QVERIFY2(near(moment(changedAt, id), before), qPrintable(moment(changedAt, id).toString(Qt::ISODate)));

        // Another write naming another user and time: the change is the current user's, now;
        // the record stays made by its writer, when it was made.
        QVERIFY(demo.connectUser(changer));
        const quint64 changerId = dbUtils->currentUser().id;
        // Waiting over a second makes a new stamp differ from made even where only whole seconds
        // are stored.
        QTest::qWait(1100);
        before = QDateTime::currentDateTime();
        QVERIFY(helper->updateObject(purpose, id, forging(QStringLiteral("Вид изменен"))).isSuccess());
        QCOMPARE(column(name, id).toString(), QStringLiteral("Вид изменен"));
        QCOMPARE(column(createdBy, id).toULongLong(), writerId);
        QCOMPARE(column(changedBy, id).toULongLong(), changerId);
        QVERIFY2(near(moment(changedAt, id), before), qPrintable(moment(changedAt, id).toString(Qt::ISODate)));
        QCOMPARE(moment(createdAt, id), made);

        // A creation time of now, as a procedure finishing its own record writes it: taken on a
        // record its user made, not on another's.
        QTest::qWait(1100);
        before = QDateTime::currentDateTime();
        QVERIFY(helper->updateObject(purpose, id, {FieldInfo(createdAt, QDateTime::currentDateTime(), QString(), QString()),
                                                   FieldInfo(createdBy, qulonglong(changerId), QString(), QString())})
                    .isSuccess());
        // The creator is kept whatever user the list names.
        QCOMPARE(column(createdBy, id).toULongLong(), writerId);
        const QDateTime restamped = moment(createdAt, id);
        // Same user: the creation time moves to near before. Another user: it still equals made.
        if (changerId == writerId)
            QVERIFY2(near(restamped, before), qPrintable(restamped.toString(Qt::ISODate)));
        else
            QCOMPARE(restamped, made);

        // A list of the history alone still stamps the change.
        QVERIFY(helper->updateObject(purpose, id, {FieldInfo(changedBy, qulonglong(1), QString(), QString())}).isSuccess());
        // The list gave changedBy as 1, yet the field reads the connected changer.
        QCOMPARE(column(changedBy, id).toULongLong(), changerId);
        QVERIFY(demo.connectUser(DemoDatabase::demoLogin));
        // Deleted after reconnecting the demo login.
        QVERIFY(helper->deleteObject(purpose, id).isSuccess());
    }

    // Each row pairs a date with a date-time. The expected stored text is Qt's ISODate text for
    // each one.
    void datesAreStoredAsTheirIsoText_data()
    {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QDateTime>("moment");
        // ISODate text has no milliseconds, so 23:59:58.999 is compared as 23:59:58.
        QTest::newRow("leap day, milliseconds dropped")
            << QDate(2024, 2, 29) << QDateTime(QDate(2024, 2, 29), QTime(23, 59, 58, 999));
        // Years below 1000 come out with four digits: 999 as 0999 and 45 as 0045.
        QTest::newRow("short years padded") << QDate(999, 1, 5) << QDateTime(QDate(45, 3, 7), QTime(0, 0, 0));
        QTest::newRow("last four-digit day") << QDate(9999, 12, 31) << QDateTime(QDate(9999, 12, 31), QTime(9, 5, 1));
        // A UTC time keeps its Z in the text.
        QTest::newRow("UTC keeps its mark") << QDate(2000, 1, 1) << QDateTime(QDate(2000, 1, 1), QTime(12, 0, 0), Qt::UTC);
        // The date here is year 10000, past the four-digit range of the row above; the time
        // carries a +03:00 offset.
        QTest::newRow("offset keeps its mark")
            << QDate(10000, 1, 1) << QDateTime(QDate(2001, 6, 30), QTime(1, 2, 3), Qt::OffsetFromUTC, 3 * 3600);
    }
    void datesAreStoredAsTheirIsoText()
    {
        // Only SQLite stores the text form, so the test is skipped on a PostgreSQL run.
        if (TestSupport::isPostgresRun())
            QSKIP("PostgreSQL takes dates as values, not as text");
        QFETCH(QDate, date);
        QFETCH(QDateTime, moment);
        // Each value is written into a table of its own, and read back as stored.
        auto storedText = [&](const QString &tableAlias, const QString &alias, const QVariant &value) {
            ObjectDataUnit *unit = helper->getContentDataUnit(table(tableAlias), {}, {});
            const QString purpose = unit ? unit->getDataPurpose() : QString();
            const MetaObject *meta = helper->tableOfPurpose(purpose);
            quint64 id = 0;
            if (!meta || !helper->insertObject(purpose, id, {FieldInfo(alias, value, QString(), QString())}).isSuccess())
                return QStringLiteral("<not written>");
            const QString text = stored(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = %4")
                                            .arg(StoredNames::quoted(meta->field(alias)->storedName),
                                                 StoredNames::qualified(meta->schema, meta->storedName),
                                                 StoredNames::quoted(meta->field(meta->keyField())->storedName))
                                            .arg(id)).toString();
            helper->deleteObject(purpose, id);
            return text;
        };
        QCOMPARE(storedText(contracts, QStringLiteral("ДатаЗаключенияКонтракта"), date), date.toString(Qt::ISODate));
        // ЗагрузкиСистемный holds a date-time column, so the moment is written there.
        QCOMPARE(storedText(QStringLiteral("ЗагрузкиСистемный"), QStringLiteral("ДатаЗагрузки"), moment),
                 moment.toString(Qt::ISODate));
    }

    // For each login: the contract ids it sees, in order, and whether the single Форма1 row is
    // visible to it.
    void accessRules_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QList<quint64>>("contractsSeen");
        QTest::addColumn<bool>("seesForm1");
        // demo holds the administrator role; petrova (ООО «КБ Орион», Патентный отдел) and sidorov
        // (АО «Завод Луч», Патентный отдел) see through their organisations and group; Д-2022/118 (5)
        // has no access row; kuznetsova has no group.
        QTest::newRow("administrator") << DemoDatabase::demoLogin << QList<quint64>{1, 2, 3, 4, 5, 6} << true;
        QTest::newRow("petrova") << QStringLiteral("petrova") << QList<quint64>{2, 3, 4, 5, 6} << true;
        QTest::newRow("sidorov") << QStringLiteral("sidorov") << QList<quint64>{3, 5, 6} << false;
        QTest::newRow("kuznetsova") << QStringLiteral("kuznetsova") << QList<quint64>{5} << false;
    }
    // Reads contracts under the access rules, then in privilege mode where all six show. Form1,
    // Роли and the card of contract 1 are then checked the same way.
    void accessRules()
    {
        QFETCH(QString, login);
        QFETCH(QList<quint64>, contractsSeen);
        QFETCH(bool, seesForm1);
        QVERIFY2(demo.connectUser(login), qPrintable(demo.errorString()));
        // The key access gives this test a set of its own for the table.
        ObjectDataUnit *unit = helper->getContentDataUnit(table(contracts), {}, ObjectHelper::ObjectInfo(QStringLiteral("access"), 0));
        QVERIFY(unit->refresh());
        QCOMPARE(ids(unit), contractsSeen);
        unit->setPrivilegeMode(true);
        QVERIFY(unit->refresh());
        QCOMPARE(ids(unit), (QList<quint64>{1, 2, 3, 4, 5, 6}));
        // Privilege mode is a setting on the set itself, so it is turned off again after the read.
        unit->setPrivilegeMode(false);

        ObjectDataUnit *forms = helper->getContentDataUnit(table(QStringLiteral("Форма1")), {}, ObjectHelper::ObjectInfo(QStringLiteral("access"), 0));
        QVERIFY(forms->refresh());
        // Форма1 holds one row, seen or not depending on the login.
        QCOMPARE(forms->getDataItemsCount(), seesForm1 ? 1 : 0);
        // Tables the rules do not name are open to everyone.
        ObjectDataUnit *roles = helper->getContentDataUnit(table(QStringLiteral("Роли")), {}, ObjectHelper::ObjectInfo(QStringLiteral("access"), 0));
        QVERIFY(roles->refresh());
        // Роли holds three demo rows, and every login sees all three.
        QCOMPARE(roles->getDataItemsCount(), 3);
        // A card's own set keeps the rules too; privilege mode reads past them.
        ObjectDataUnit *card = helper->getContentDataUnit(ObjectHelper::ObjectInfo(MetabaseConstants::dictItem, 1), table(contracts), {});
        QVERIFY(card->refresh());
        // The card of contract 1 shows its one row only when the login sees contract 1.
        QCOMPARE(card->getDataItemsCount(), contractsSeen.contains(1) ? 1 : 0);
        card->setPrivilegeMode(true);
        QVERIFY(card->refresh());
        QCOMPARE(card->getObjectDataItem(0, 100).id, 1ULL);
        card->setPrivilegeMode(false);
    }

    // isAdministrator reads the option on each call, so the same policy object changes its answer
    // as the option is set and restored.
    void administratorComesFromTheOption()
    {
        QVERIFY(demo.connectUser(QStringLiteral("petrova")));
        // The policy is built over the global object helper and database utilities and judges the
        // connected user.
        RecordAccessPolicy policy(objectHelper, dbUtils);
        QVERIFY(!policy.isAdministrator());
        const QVariant old = objectHelper->getOptionValue(QStringLiteral("УУИДРолиАдминистратора"));
        objectHelper->setOptionValue(QStringLiteral("УУИДРолиАдминистратора"), QStringLiteral("3b9e7d20-6c41-4f8a-a5d2-7e1c9f0b4a68"));
        QVERIFY(policy.isAdministrator());
        objectHelper->setOptionValue(QStringLiteral("УУИДРолиАдминистратора"), old);
        QVERIFY(!policy.isAdministrator());
    }

    // A record's own card set still shows the record after it is deleted, with the values it last
    // read.
    void ownSetKeepsDeletedRecordAndShowsStoredValues()
    {
        ObjectDataUnit *roles = helper->getContentDataUnit(table(QStringLiteral("Роли")), {}, {});
        quint64 id = 0;
        QCOMPARE(helper->insertObject(roles->getDataPurpose(), id,
                                      {FieldInfo(QStringLiteral("Наименование"), QStringLiteral("Временная"), QString(), QString())})
                     .at(0), MetabaseConstants::resultSuccess);
        ObjectDataUnit *card = helper->getContentDataUnit(ObjectHelper::ObjectInfo(MetabaseConstants::dictItem, id),
                                                          table(QStringLiteral("Роли")), {});
        QVERIFY(card->refresh());
        QCOMPARE(card->getObjectFieldValue(QStringLiteral("Наименование"), 0).toString(), QStringLiteral("Временная"));
        card->setObjectFieldValue(QStringLiteral("Наименование"), QStringLiteral("Изменённая"), 0, false);
        // The card's field list with values for row 0 is passed as the update, so the edit made on
        // the set is what gets written.
        QCOMPARE(helper->updateObject(card->getDataPurpose(), id, card->getObjectFieldsWithValues(0)).at(0),
                 MetabaseConstants::resultSuccess);
        // secondValue already shows the new name after the update, without a refresh.
        QCOMPARE(card->getObjectDataField(QStringLiteral("Наименование"), 0).secondValue.toString(), QStringLiteral("Изменённая"));
        QCOMPARE(helper->deleteObject(card->getDataPurpose(), id).at(0), MetabaseConstants::resultSuccess);
        // After the delete, refresh still succeeds and the card keeps its one row, with the same
        // id and the changed name.
        QVERIFY(card->refresh());
        QCOMPARE(card->getDataItemsCount(), 1);
        QCOMPARE(card->getObjectDataItem(0, 100).id, id);
        QCOMPARE(card->getObjectFieldValue(QStringLiteral("Наименование"), 0).toString(), QStringLiteral("Изменённая"));
    }

    // A user's own option values override the system ones for that user, a user without a value
    // falls back to the system value, and an invalid value removes a stored one.
    void optionsPerUserAndSystemAfterLogin()
    {
        QVERIFY(demo.connectUser(QStringLiteral("petrova")));
        const quint64 petrova = dbUtils->currentUser().id;
        QVERIFY(demo.connectUser(QStringLiteral("sidorov")));
        const quint64 sidorov = dbUtils->currentUser().id;
        // The administrator stores the system's values and any user's.
        QVERIFY(demo.connectUser(DemoDatabase::demoLogin));
        // User id 0 stores system values.
        QVERIFY(helper->saveOptionsValues(0, {{QStringLiteral("ПериодПроверки"), 30},
                                              {QStringLiteral("ВестиЗаписьТеста"), true}}));
        QVERIFY(helper->saveOptionsValues(petrova, {{QStringLiteral("ПериодПроверки"), 45},
                                                    {QStringLiteral("ИмяСервераАвторизации"), QStringLiteral("Сервер 'А'")}}));
        QCOMPARE(helper->loadOptionsValues(petrova).value(QStringLiteral("ПериодПроверки")).toInt(), 45);
        QVERIFY(!helper->loadOptionsValues(sidorov).contains(QStringLiteral("ПериодПроверки")));
        // This value comes from the demo's system options and is not saved here.
        QCOMPARE(helper->loadOptionsValues(0).value(QStringLiteral("ПутьКСдРид")).toString(), QStringLiteral("@appdata@/sdrid/SDRID.DBF"));

        QVERIFY(demo.connectUser(QStringLiteral("petrova")));
        // Connected as that user, getOptionValue gives the user's own 45 and server name, and the
        // system's true.
        QCOMPARE(objectHelper->getOptionValue(QStringLiteral("ПериодПроверки")).toInt(), 45);
        QCOMPARE(objectHelper->getOptionValue(QStringLiteral("ИмяСервераАвторизации")).toString(), QStringLiteral("Сервер 'А'"));
        QCOMPARE(objectHelper->getOptionValue(QStringLiteral("ВестиЗаписьТеста")).toBool(), true);
        // An option with no stored value at either level reads as an invalid QVariant.
        QVERIFY(!objectHelper->getOptionValue(QStringLiteral("ПортСервераАвторизации")).isValid());

        QVERIFY(demo.connectUser(QStringLiteral("sidorov")));
        // This user has no values of its own, so it gets the system 30 and the system server name
        // LoginServer.
        QCOMPARE(objectHelper->getOptionValue(QStringLiteral("ПериодПроверки")).toInt(), 30);
        QCOMPARE(objectHelper->getOptionValue(QStringLiteral("ИмяСервераАвторизации")).toString(), QStringLiteral("LoginServer"));

        // Saving again replaces the value; an invalid value removes it.
        QVERIFY(demo.connectUser(DemoDatabase::demoLogin));
        // Saving an invalid value removes the user's entry, and the user then falls back to the
        // system's 30.
        QVERIFY(helper->saveOptionsValues(petrova, {{QStringLiteral("ПериодПроверки"), QVariant()}}));
        QVERIFY(!helper->loadOptionsValues(petrova).contains(QStringLiteral("ПериодПроверки")));
        QVERIFY(demo.connectUser(QStringLiteral("petrova")));
        QCOMPARE(objectHelper->getOptionValue(QStringLiteral("ПериодПроверки")).toInt(), 30);
        QVERIFY(demo.connectUser(DemoDatabase::demoLogin));
        // The system values saved above are removed so that later tests do not see them.
        QVERIFY(helper->saveOptionsValues(0, {{QStringLiteral("ПериодПроверки"), QVariant()},
                                              {QStringLiteral("ВестиЗаписьТеста"), QVariant()}}));
    }

    // Two generateDataUnit calls with the same text give two distinct keys, each naming its own
    // set. Releasing one set leaves the other.
    void savedQueryTextGivesASetUnderItsOwnKey()
    {
        const QString text = QStringLiteral("SELECT Роли.Наименование FROM Справочники.Роли AS Роли ORDER BY Роли.Код");
        const QString first = helper->getQueryParser()->generateDataUnit(ObjectHelper::ObjectInfo(QStringLiteral("userquery"), 0),
                                                                         QStringLiteral("q"), text, {});
        const QString second = helper->getQueryParser()->generateDataUnit(ObjectHelper::ObjectInfo(QStringLiteral("userquery"), 0),
                                                                          QStringLiteral("q"), text, {});
        QVERIFY(!first.isEmpty());
        QVERIFY(first != second);
        ObjectDataUnit *unit = helper->getQueryDataUnit(first);
        QVERIFY(unit);
        QVERIFY2(unit->refresh(), qPrintable(unit->lastError()));
        // The query lists the three demo roles.
        QCOMPARE(unit->getDataItemsCount(), 3);
        helper->deleteObjectDataUnit(unit);
        // After its only release, the first key no longer gives a set.
        QVERIFY(!helper->getQueryDataUnit(first));
        QVERIFY(helper->getQueryDataUnit(second));
    }

    // The executor runs raw SQL with bound values. The bind name here includes its colon, unlike
    // the DBUtils calls above. Invalid SQL gives success false and a non-empty error.
    void plainSqlThroughTheExecutor()
    {
        QueryExecutor::Result r = helper->getQueryExecutor()->execQuery(
            QStringLiteral("SELECT \"Наименование\" FROM s_content.\"Роли\" WHERE \"Код\" = :id"), false, true,
            {DBUtils::QueryBindValue(QStringLiteral(":id"), 2)});
        QVERIFY(r.success);
        QVERIFY(r.query.next());
        // The demo role whose key is 2.
        QCOMPARE(r.query.value(0).toString(), QStringLiteral("Патентовед"));
        r = helper->getQueryExecutor()->execQuery(QStringLiteral("SELECT FROM nowhere"), false, true, {});
        QVERIFY(!r.success);
        QVERIFY(!r.error.isEmpty());
    }
};

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(ObjectDataHelperTest)
#include "tst_objectdatahelper.moc"
