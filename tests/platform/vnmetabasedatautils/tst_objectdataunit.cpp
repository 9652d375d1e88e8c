// A record set's refresh: the condition and order forms the logics write, typed values and
// shown texts, rows past the end, and the field descriptions.
#include <QSqlError>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QTest>

#include "connectionstate.h"
#include "dbutils.h"
#include "fieldconstants.h"
#include "demodatabase.h"
#include "metabaseconstants.h"
#include "metaobject.h"
#include "objectdatahelper.h"
#include "objecthelper.h"
#include "plugintestbed.h"
#include "queryparser.h"
#include "storednames.h"
#include "testsupport.h"

namespace {
// Resolves a metadata object by its alias alone: the first info names the kind sought and the
// second names the kind that contains it, both with id 0. The kind defaults to a dictionary table,
// so `table("Роли")` gives the Роли table that every test below reads through.
ObjectHelper::ObjectInfo table(const QString &alias, const QString &kind = MetabaseConstants::dictTable)
{
    return objectHelper->getObjectByAlias(alias, ObjectHelper::ObjectInfo(kind, 0),
                                          ObjectHelper::ObjectInfo(ObjectHelper::containerOf(kind), 0));
}

// Collects the id of each row in the set's own row order, passing the current row count as the
// second argument of `getObjectDataItem`. A set with no rows gives an empty list, which is what
// the "no rows" condition case compares against.
QList<quint64> ids(ObjectDataUnit *unit)
{
    QList<quint64> list;
    for (int i = 0; i < unit->getDataItemsCount(); ++i)
        list << unit->getObjectDataItem(i, unit->getDataItemsCount()).id;
    return list;
}

// The same value of the same type, NULL alike; a number that is no number (NaN) is the same as
// another.
bool same(const QVariant &a, const QVariant &b)
{
    // The NaN branch is taken only when both values are doubles and the first is NaN. The result
    // is then true only if the second is NaN as well, whereas a plain `QVariant ==` would call two
    // NaNs unequal. A NaN against a value of another type falls through to the next line and fails
    // on the type check.
    if (a.userType() == QMetaType::Double && b.userType() == QMetaType::Double && qIsNaN(a.toDouble()))
        return qIsNaN(b.toDouble());
    // The type must match exactly, so an int 1 and a qulonglong 1 differ. Nullness is compared on
    // its own because a null QString and an empty QString compare equal with `==`, and rows 900
    // and 901 below tell NULL from empty text by exactly that.
    return a.userType() == b.userType() && a.isNull() == b.isNull() && a == b;
}

// Formats a variant as type, text and an optional ", null" mark, for example "QString(, null)" for
// a null text, so failure messages show why `same()` refused.
QString describe(const QVariant &v)
{
    return QStringLiteral("%1(%2%3)").arg(QString::fromLatin1(v.typeName())).arg(v.toString()).arg(v.isNull() ? QStringLiteral(", null") : QString());
}

// Two rows read alike: ids, UUID, owner, and every field's value and shown text.
QString rowDifference(const ObjectDataUnit::DataItem &a, const ObjectDataUnit::DataItem &b)
{
    // The null check on `text` is needed because `QString ==` treats a null and an empty text as
    // equal, while a stored NULL UUID and an empty one must read differently.
    if (a.id != b.id || a.secondId != b.secondId || a.text != b.text || a.text.isNull() != b.text.isNull())
        return QStringLiteral("record %1/%2 differs in its id, owner or UUID").arg(a.id).arg(b.id);
    // Both rows must carry the same field names as their value containers list them, before any
    // field is compared one by one.
    if (a.values.keys() != b.values.keys())
        return QStringLiteral("record %1 has other fields").arg(a.id);
    // Walks the first row's fields, looking up each one by name in the second row. It returns at
    // the first field whose value or second value fails `same()`, or whose shown text differs.
    for (auto it = a.values.cbegin(); it != a.values.cend(); ++it) {
        const ObjectDataField &other = b.values.value(it.key());
        if (!same(it->value, other.value) || !same(it->secondValue, other.secondValue) || it->text != other.text)
            return QStringLiteral("record %1, %2: %3 / %4 against %5 / %6")
                .arg(a.id)
                .arg(it.key(), describe(it->value), describe(it->secondValue), describe(other.value),
                     describe(other.secondValue));
    }
    // An empty result means the rows read alike; each caller checks `isEmpty()` and prints the
    // text otherwise.
    return QString();
}


} // namespace

// Each test reads through record sets handed out by the one `ObjectDataHelper` created in
// `initTestCase` and over the demo database set up there. Tests that switch the logged-in user
// switch back to the demo login before they end or in their guards.
class ObjectDataUnitTest : public QObject
{
    Q_OBJECT
    DemoDatabase demo;
    // Created in `initTestCase` and deleted in `cleanupTestCase`. It is also published as the
    // global `objectDataHelper` for the code under test.
    ObjectDataHelper *helper = nullptr;

private slots:
    void initTestCase()
    {
        // `VN_REQUIRE_POSTGRES` is checked only on a PostgreSQL run; on other runs setup goes
        // straight to the demo database.
        if (TestSupport::isPostgresRun())
            VN_REQUIRE_POSTGRES();
        // The demo database is built under its own name. If that fails, every test stops here with
        // the demo's own error text.
        QVERIFY2(demo.setUp(QStringLiteral("objectdataunit")), qPrintable(demo.errorString()));
        helper = new ObjectDataHelper();
        // Publishing the instance globally lets code that reaches the helper through the global
        // use the same instance the tests drive.
        objectDataHelper = helper;
    }
    void cleanupTestCase()
    {
        // The helper goes before the database is torn down, so anything it holds on the connection
        // is released first.
        delete helper;
        demo.tearDown();
    }

    void valuesAreTypedAndShown()
    {
        // No conditions and no order: a content unit over the whole contract table.
        ObjectDataUnit *unit = helper->getContentDataUnit(table(QStringLiteral("ДоговорныеДокументы")), {}, {});
        // A new unit has read nothing, and `isRefreshed()` turns true only after a successful
        // `refresh`.
        QVERIFY(!unit->isRefreshed());
        // Empty conditions and order with `fieldViews` read all six demo contracts. The expected
        // ids show they come back ordered by key when no order is given.
        QVERIFY2(unit->refresh(QStringList(), QStringList(), FieldConstants::fieldViews), qPrintable(unit->lastError()));
        QVERIFY(unit->isRefreshed());
        QCOMPARE(ids(unit), (QList<quint64>{1, 2, 3, 4, 5, 6}));
        // Row 0 is contract 1, since the ids above come in key order.
        const ObjectDataUnit::DataItem first = unit->getObjectDataItem(0, 100);
        // A row's `text` carries the record's UUID column, not a field's shown text.
        QCOMPARE(first.text, QStringLiteral("7d3a9c1e-5b20-4f6a-9e84-1c2b3d4e5f60"));
        // A link field holds the linked key in `value`, typed as ULongLong, and the linked
        // record's name in `secondValue`.
        const ObjectDataField type = first.values.value(QStringLiteral("ТипДоговорногоДокумента"));
        QCOMPARE(type.value.type(), QVariant::ULongLong);
        QCOMPARE(type.value.toULongLong(), 1ULL);
        QCOMPARE(type.secondValue.toString(), QStringLiteral("Государственный контракт"));
        const ObjectDataField parent = first.values.value(QStringLiteral("ИдентификаторРодительскойЗаписи"));
        // A NULL link stays a null variant, yet still converts to 0. Callers that only call
        // `toULongLong()` therefore cannot tell NULL from a link to key 0.
        QVERIFY(parent.value.isNull());
        QCOMPARE(parent.value.toULongLong(), 0ULL);
        // A date column reads as a QDate, while the creation stamp checked on the next line reads
        // as a QDateTime.
        QCOMPARE(first.values.value(QStringLiteral("ДатаЗаключенияКонтракта")).value, QVariant(QDate(2021, 3, 1)));
        QCOMPARE(first.values.value(QStringLiteral("ДатаСозданияДокумента")).value.type(), QVariant::DateTime);
        QCOMPARE(first.values.value(QStringLiteral("ЦенаРаботы")).value.toDouble(), 48500000.0);
        QCOMPARE(first.values.value(QStringLiteral("ПризнакГруппы")).value, QVariant(true));
        QCOMPARE(first.values.value(QStringLiteral("ШифрРаботы")).secondValue.toString(), QStringLiteral("Прибор-21"));
        // Row 1 is contract 2, and the text shown for its parent link is the contract number of
        // the record it points to.
        QCOMPARE(unit->getObjectDataField(QStringLiteral("ИдентификаторРодительскойЗаписи"), 1).secondValue.toString(),
                 QStringLiteral("ГК-14.101.21.0007"));
    }

    void missingRowsAndFieldsReadEmpty()
    {
        // The Роли table holds three records, as `refusedConditionIsAnErrorAndLeavesNoRows`
        // checks.
        ObjectDataUnit *unit = helper->getContentDataUnit(table(QStringLiteral("Роли")), {}, {});
        QVERIFY(unit->refresh());
        // Asking for the row at index count, one past the last, gives a default item with id 0 and
        // no field values rather than failing.
        const ObjectDataUnit::DataItem past = unit->getObjectDataItem(unit->getDataItemsCount(), 100);
        QCOMPARE(past.id, 0ULL);
        QVERIFY(past.values.isEmpty());
        // A real field on a row that does not exist reads as an invalid variant, and so does an
        // unknown field on row 0.
        QVERIFY(!unit->getObjectFieldValue(QStringLiteral("Наименование"), 99).isValid());
        QVERIFY(!unit->getObjectFieldValue(QStringLiteral("НетТакого"), 0).isValid());
        // The description of an unknown field comes back with an empty alias, which is how a
        // caller can tell a field is missing.
        QVERIFY(unit->getObjectField(QStringLiteral("НетТакого")).alias.isEmpty());
        QCOMPARE(unit->getObjectField(QStringLiteral("Наименование")).alias, QStringLiteral("Наименование"));
    }

    void descriptionAndFields()
    {
        const ObjectHelper::ObjectInfo t = table(QStringLiteral("ДоговорныеДокументы"));
        ObjectDataUnit *unit = helper->getContentDataUnit(t, {}, {});
        // The description is available before any refresh: table, key column, UUID column, schema
        // and the object info the unit was made for.
        const DataUnitInfo info = unit->getDataUnit();
        QCOMPARE(info.tableName, QStringLiteral("ДоговорныеДокументы"));
        QCOMPARE(info.keyFieldName, QStringLiteral("Код"));
        QCOMPARE(info.uuidFieldName, QStringLiteral("УУИД"));
        QCOMPARE(info.schemaName, QStringLiteral("s_content"));
        QCOMPARE(info.objectInfo(), t);
        // The data purpose joins the container's name and the table alias with a dot.
        QCOMPARE(unit->getDataPurpose(), QStringLiteral("Справочники.ДоговорныеДокументы"));
        const QList<FieldInfo> fields = unit->getObjectFields();
        // Field descriptions carry no values, even for a table with over thirty fields; values
        // live only in the rows.
        QVERIFY(fields.size() > 30);
        for (const FieldInfo &f : fields)
            QVERIFY2(!f.value.isValid(), qPrintable(f.name));
        // A link field's description names the table it points into by alias.
        const FieldInfo link = unit->getObjectField(QStringLiteral("Заказчик"));
        QVERIFY(link.type.isLink());
        QCOMPARE(link.linkObjectAlias, QStringLiteral("Организации"));
        // A unit over the whole table can build an insert statement. A unit over one item inside
        // that table, built from `dictItem` 1 with the table as its container, gives an empty one.
        QVERIFY(!unit->getInsertQuery(true).isEmpty());
        QVERIFY(helper->getContentDataUnit(ObjectHelper::ObjectInfo(MetabaseConstants::dictItem, 1), t, {})
                    ->getInsertQuery(true).isEmpty());
    }

    void conditionForms_data()
    {
        // Each row names the table, the condition strings, the order strings and the ids expected
        // in that order.
        QTest::addColumn<QString>("table");
        QTest::addColumn<QStringList>("conditions");
        QTest::addColumn<QStringList>("order");
        QTest::addColumn<QList<quint64>>("expected");
        const QString c = QStringLiteral("ДоговорныеДокументы");
        // The first four cases write the same comparison in different forms: unquoted, spaced
        // around `=`, and quoted as text. The quoted `'3'` must still match the numeric customer
        // key and give contracts 3 and 5.
        QTest::newRow("unquoted number") << c << QStringList{c + QStringLiteral(".Заказчик=2")} << QStringList() << QList<quint64>{2, 6};
        QTest::newRow("blanks around =") << c << QStringList{c + QStringLiteral(".Заказчик = 2")} << QStringList() << QList<quint64>{2, 6};
        QTest::newRow("quoted text") << c << QStringList{c + QStringLiteral(".НомерКонтракта='Д-2021/45'")} << QStringList() << QList<quint64>{2};
        QTest::newRow("quoted number") << c << QStringList{c + QStringLiteral(".Заказчик = '3'")} << QStringList() << QList<quint64>{3, 5};
        // `IS NOT NULL` on the parent link keeps the three contracts that have a parent; contract
        // 1 has none, as `valuesAreTypedAndShown` checks.
        QTest::newRow("is not null") << c << QStringList{c + QStringLiteral(".ИдентификаторРодительскойЗаписи IS NOT NULL")}
                                     << QStringList() << QList<quint64>{2, 3, 5};
        // Two comparisons joined by AND inside one string must work like two separate strings. The
        // next case passes them separately.
        QTest::newRow("and inside one") << c
            << QStringList{c + QStringLiteral(".Заказчик=2 AND ") + c + QStringLiteral(".ИдентификаторРодительскойЗаписи is not null")}
            << QStringList() << QList<quint64>{2};
        QTest::newRow("two conditions") << c
            << QStringList{c + QStringLiteral(".Заказчик=3"), c + QStringLiteral(".НомерКонтракта='Д-2022/07'")}
            << QStringList() << QList<quint64>{3};
        // An IN list on the key gives exactly the listed records, in key order.
        QTest::newRow("in list") << c << QStringList{c + QStringLiteral(".Код IN (1,4,6)")} << QStringList() << QList<quint64>{1, 4, 6};
        // A condition can go through a link to a field of the linked table, here the name of the
        // contract type.
        QTest::newRow("link path") << c
            << QStringList{c + QStringLiteral(".ТипДоговорногоДокумента.Наименование = 'Государственный контракт'")}
            << QStringList() << QList<quint64>{1, 4};
        // An order string with DESC reverses the default key order.
        QTest::newRow("order desc") << c << QStringList{c + QStringLiteral(".Код IN (1,2,3)")}
                                    << QStringList{c + QStringLiteral(".Код DESC")} << QList<quint64>{3, 2, 1};
        // Contract 1 has a NULL parent, so NULLS LAST puts it after 3 and 2 even in a descending
        // order.
        QTest::newRow("desc nulls last") << c << QStringList{c + QStringLiteral(".Код IN (1,2,3)")}
            << QStringList{c + QStringLiteral(".ИдентификаторРодительскойЗаписи DESC NULLS LAST")} << QList<quint64>{3, 2, 1};
        // A condition that matches nothing is a successful read with no rows, not an error.
        QTest::newRow("no rows") << c << QStringList{c + QStringLiteral(".НомерКонтракта='нет такого'")} << QStringList() << QList<quint64>{};
        // Doubled quotes inside a quoted value are part of one literal. The whole text is then a
        // single contract number that no record has, and the read must give no rows rather than
        // all of them.
        QTest::newRow("quote in value") << c << QStringList{c + QStringLiteral(".НомерКонтракта='x'' OR ''1''=''1'")}
                                        << QStringList() << QList<quint64>{};
    }
    void conditionForms()
    {
        QFETCH(QString, table);
        QFETCH(QStringList, conditions);
        QFETCH(QStringList, order);
        QFETCH(QList<quint64>, expected);
        // `::table` reaches the namespace helper, because the fetched QString named `table` hides
        // it inside this method.
        ObjectDataUnit *unit = helper->getContentDataUnit(::table(table), {}, ObjectHelper::ObjectInfo(QStringLiteral("forms"), 0));
        // Privilege mode is on only for this refresh and is turned off again before the ids are
        // compared.
        unit->setPrivilegeMode(true);
        QVERIFY2(unit->refresh(conditions, order, FieldConstants::fieldViews), qPrintable(unit->lastError()));
        unit->setPrivilegeMode(false);
        QCOMPARE(ids(unit), expected);
    }

    // Reading the whole table, a link to another record of the table shows the text of that
    // record when the reader may see it, as the join of a narrower read shows it.
    void linksWithinTheTableShowWhatTheReaderMaySee_data()
    {
        // `parentOfTwo` and `parentOfFive` are the texts expected for the parent links of
        // contracts 2 and 5. An empty QString means the reader may not see that parent.
        QTest::addColumn<QString>("login");
        QTest::addColumn<QStringList>("order");
        QTest::addColumn<QString>("parentOfTwo");
        QTest::addColumn<QString>("parentOfFive");
        const QString c = QStringLiteral("ДоговорныеДокументы");
        // petrova does not see contract 1, sidorov neither 2 nor 4, kuznetsova only 5 (accessRules of
        // the helper's test).
        QTest::newRow("administrator") << DemoDatabase::demoLogin << QStringList() << QStringLiteral("ГК-14.101.21.0007")
                                       << QStringLiteral("ГК-02.512.22.0031");
        // Sorting must not change which parent texts are shown, only the row order.
        QTest::newRow("administrator, sorted by number")
            << DemoDatabase::demoLogin << QStringList{c + QStringLiteral(".НомерКонтракта DESC")}
            << QStringLiteral("ГК-14.101.21.0007") << QStringLiteral("ГК-02.512.22.0031");
        QTest::newRow("petrova") << QStringLiteral("petrova") << QStringList() << QString() << QStringLiteral("ГК-02.512.22.0031");
        // This login sees neither parent, so both expected texts are empty; for the next login
        // neither contract 2 nor 5 is visible, and their checks never run.
        QTest::newRow("sidorov, sorted by number") << QStringLiteral("sidorov") << QStringList{c + QStringLiteral(".НомерКонтракта")}
                                                   << QString() << QString();
        QTest::newRow("kuznetsova") << QStringLiteral("kuznetsova") << QStringList() << QString() << QString();
    }
    void linksWithinTheTableShowWhatTheReaderMaySee()
    {
        QFETCH(QString, login);
        QFETCH(QStringList, order);
        QFETCH(QString, parentOfTwo);
        QFETCH(QString, parentOfFive);
        // Every read below runs as this login until the demo login is restored at the end.
        QVERIFY2(demo.connectUser(login), qPrintable(demo.errorString()));
        const QString c = QStringLiteral("ДоговорныеДокументы");
        const QString parent = QStringLiteral("ИдентификаторРодительскойЗаписи");
        // Two units on the same table: `whole` reads without conditions, `joined` with a condition
        // that every row meets. Any difference between them comes from how the two reads resolve
        // links, not from which rows they select.
        ObjectDataUnit *whole = helper->getContentDataUnit(table(c), {}, ObjectHelper::ObjectInfo(QStringLiteral("whole"), 0));
        ObjectDataUnit *joined = helper->getContentDataUnit(table(c), {}, ObjectHelper::ObjectInfo(QStringLiteral("joined"), 0));
        QVERIFY2(whole->refresh({}, order), qPrintable(whole->lastError()));
        QVERIFY2(joined->refresh({c + QStringLiteral(".Код IS NOT NULL")}, order), qPrintable(joined->lastError()));
        // Both reads must give the same ids in the same order, so the rows can be compared index
        // by index.
        QCOMPARE(ids(whole), ids(joined));
        for (int row = 0; row < whole->getDataItemsCount(); ++row) {
            const QString difference = rowDifference(whole->getObjectDataItem(row), joined->getObjectDataItem(row));
            QVERIFY2(difference.isEmpty(), qPrintable(difference));
            // `getItemId` must agree with the id in the full row item.
            const quint64 id = whole->getItemId(row);
            QCOMPARE(id, whole->getObjectDataItem(row).id);
            const QVariant shown = whole->getObjectDataField(parent, row).secondValue;
            // The texts are checked only for rows the reader can see. When contract 2 or 5 is
            // hidden, no row has that id and its expectation is never compared.
            if (id == 2)
                QCOMPARE(shown.toString(), parentOfTwo);
            if (id == 5)
                QCOMPARE(shown.toString(), parentOfFive);
        }
        // A changed link keeps the text it was read with; a changed text shows at once.
        const int three = ids(whole).indexOf(3);
        if (three >= 0) {
            const QVariant before = whole->getObjectDataField(parent, three).secondValue;
            // Setting a link's key changes its value, yet `secondValue` keeps the text read for
            // the old key (see the next check).
            whole->setObjectFieldValue(parent, QVariant(qulonglong(4)), three);
            QCOMPARE(whole->getObjectFieldValue(parent, three), QVariant(qulonglong(4)));
            QVERIFY(same(whole->getObjectDataField(parent, three).secondValue, before));
            // Setting a plain text field updates its shown text at once, unlike the link above.
            whole->setObjectFieldValue(QStringLiteral("НомерКонтракта"), QStringLiteral("новый"), three);
            QCOMPARE(whole->getObjectDataField(QStringLiteral("НомерКонтракта"), three).secondValue.toString(),
                     QStringLiteral("новый"));
            // Editing fields never changes the row's record id.
            QCOMPARE(whole->getItemId(three), 3ULL);
        }
        // A row added for a new record is empty throughout.
        const int added = whole->appendEmptyItem();
        QCOMPARE(added, whole->getDataItemsCount() - 1);
        const ObjectDataUnit::DataItem empty = whole->getObjectDataItem(added);
        QCOMPARE(empty.id, 0ULL);
        QVERIFY(empty.text.isNull());
        for (const ObjectDataField &f : empty.values)
            QVERIFY(!f.value.isValid() && !f.secondValue.isValid());
        // Switches back to the demo login so later tests start as the administrator.
        QVERIFY(demo.connectUser(DemoDatabase::demoLogin));
    }

    // Whatever a column holds, the set types it as the driver's value typed by the field's kind,
    // for the administrator and for a user of the access rules alike: NULL and empty texts,
    // texts in number columns, dates that are no dates, times with and without zones, links to
    // no record; on PostgreSQL the server's own forms besides (dates and times before Christ
    // and without end, fractions of a second, numbers that are none or endless, keys and links
    // past 2^62).
    void storedValuesAreTypedAsTheDriverGivesThem_data()
    {
        // The same stored rows are read by the administrator and by a login bound by the access
        // rules; both must get identical typing.
        QTest::addColumn<QString>("login");
        QTest::newRow("administrator") << DemoDatabase::demoLogin;
        QTest::newRow("kuznetsova") << QStringLiteral("kuznetsova");
    }
    void storedValuesAreTypedAsTheDriverGivesThem()
    {
        QFETCH(QString, login);
        // Links to records that are not stored among them, as an earlier release could keep them.
        const LinksNotKept strays;
        QVERIFY(strays.ok);
        const QString c = QStringLiteral("ДоговорныеДокументы");
        const MetaObject *meta = objectHelper->metaObjectByAlias(c);
        // The order of `fields` fixes the column order of each test row: key, UUID, then these
        // eight fields, ten values per row.
        const QStringList fields{QStringLiteral("НомерКонтракта"), QStringLiteral("СчетчикКонтракта"),
                                 QStringLiteral("ПризнакГруппы"), QStringLiteral("ДатаЗаключенияКонтракта"),
                                 QStringLiteral("ДатаСозданияДокумента"), QStringLiteral("ЦенаРаботы"),
                                 QStringLiteral("Заказчик"), QStringLiteral("ИдентификаторРодительскойЗаписи")};
        // Stored names are quoted because the table and columns are addressed directly, without
        // the unit's own statement builder.
        QStringList columns{StoredNames::quoted(meta->field(meta->keyField())->storedName),
                            StoredNames::quoted(meta->field(meta->uuidField())->storedName)};
        for (const QString &f : fields)
            columns << StoredNames::quoted(meta->field(f)->storedName);
        const QString tableName = StoredNames::qualified(meta->schema, meta->storedName);
        // An invalid variant, bound below as SQL NULL.
        const QVariant none;
        // Row 900 is NULL throughout. Row 901 has empty texts and zeros. Row 902 has non-ASCII
        // text and links to 903. Row 903 has the largest qint64 counter and links to key
        // 987654321, which no record holds. Row 908 links to key 0.
        QList<QVariantList> rows{
            {900, none, none, none, none, none, none, none, none, none},
            {901, QString(""), QString(""), 0, false, QDate(2021, 3, 1), QDateTime(QDate(2024, 1, 15), QTime(9, 0)), 0.5, 3, 1},
            {902, QStringLiteral("u-902"), QStringLiteral("Δ€😀 «текст»"), -5, true, QDate(1999, 12, 31),
             QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59, 123)), 1e300, 2, 903},
            {903, QStringLiteral("u-903"), QStringLiteral("x"), qlonglong(9223372036854775807LL), false, QDate(2000, 1, 1),
             QDateTime(QDate(2000, 1, 1), QTime(0, 0)), -0.0, qlonglong(987654321), qlonglong(987654321)},
            {908, QStringLiteral("u-908"), QStringLiteral("w"), 1, true, none, none, none, 0, 0}};
        // `bigKey` is both a record key and that record's own parent link, while `bigLink` names
        // no stored record. Row 909 therefore shows no text for either of its links.
        const qulonglong bigKey = 9000000000000000003ULL, bigLink = 9000000000000000001ULL;
        // On PostgreSQL these values are bound as text and converted by the server: infinities,
        // NaN, dates and stamps before Christ, microsecond fractions and year 10000. Rows 910 and
        // `bigKey` link to themselves, and 911 links to 902.
        if (TestSupport::isPostgresRun()) {
            // Texts the server reads as dates, times and numbers.
            rows << QVariantList{909, QStringLiteral("u-909"), QStringLiteral("Ёлка"), qlonglong(-9223372036854775807LL - 1),
                                 true, QStringLiteral("infinity"), QStringLiteral("infinity"), QStringLiteral("NaN"),
                                 bigLink, bigLink}
                 << QVariantList{910, QStringLiteral("u-910"), QStringLiteral(" "), 0, false, QStringLiteral("0044-03-15 BC"),
                                 QStringLiteral("2024-02-29 23:59:59.123456"), QStringLiteral("Infinity"), 1, 910}
                 << QVariantList{911, QStringLiteral("u-911"), QStringLiteral("'; --"), 7, true, QStringLiteral("-infinity"),
                                 QStringLiteral("0044-03-15 10:00:00 BC"), QStringLiteral("-Infinity"), 2, 902}
                 << QVariantList{912, QStringLiteral("u-912"), QStringLiteral("z"), 9, true, QStringLiteral("10000-01-01"),
                                 QStringLiteral("10000-01-01 00:00:00"), 0.0, 1, 1}
                 << QVariantList{bigKey, QStringLiteral("u-big"), QStringLiteral("Большой ключ"), 8, false,
                                 QDate(9999, 12, 31), QStringLiteral("1999-12-31 23:59:59.999999"), 1e-300, 3,
                                 qlonglong(bigKey)};
        }
        // SQLite keeps values it cannot convert: text in number columns, the impossible date
        // 2021-02-30, ISO text with a T or a zone, numbers written as text, and an integer where a
        // date belongs. Row 906's links are the texts "2" and "902".
        if (!TestSupport::isPostgresRun()) {
            // SQLite keeps what it is given where it cannot convert it.
            rows << QVariantList{904, QStringLiteral("u-904"), 42, QStringLiteral("abc"), QStringLiteral("true"),
                                 QStringLiteral("2021-02-30"), QStringLiteral("garbage"), QStringLiteral("x"), QStringLiteral("abc"),
                                 QStringLiteral("abc")}
                 << QVariantList{905, QStringLiteral("u-905"), 4.25, 2.5, 2, QStringLiteral("2021/03/01"),
                                 QStringLiteral("2024-01-15T09:00:00+03:00"), 7, 3.5, 2.5}
                 << QVariantList{906, QStringLiteral("u-906"), QStringLiteral("y"), 7, 1, QStringLiteral("2021-03-01T10:00:00"),
                                 QStringLiteral("2024-01-15 09:00:00"), QStringLiteral("1e3"), QStringLiteral("2"), QStringLiteral("902")}
                 << QVariantList{907, QStringLiteral("u-907"), QStringLiteral("z"), 8, 0, 20210301, 5, 1, 0, 903.0};
        }
        // One placeholder per column; the values are bound below by position in the same column
        // order.
        QStringList marks;
        for (int i = 0; i < columns.size(); ++i)
            marks << QStringLiteral("?");
        for (const QVariantList &values : qAsConst(rows)) {
            QSqlQuery insert(dbUtils->getDb());
            // Rows go in through a plain query on the connection, not through the unit, so what
            // the table holds is exactly what the driver stored.
            QVERIFY(insert.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                       .arg(tableName, columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")))));
            for (const QVariant &v : values)
                insert.addBindValue(v);
            QVERIFY2(insert.exec(), qPrintable(insert.lastError().text()));
        }
        // Every inserted key, `bigKey` included, is at least 900 while the demo contracts are 1 to
        // 6. This one condition picks out the test rows for the reference read and for the
        // clean-up.
        const QString range = QStringLiteral("%1 >= 900").arg(columns.first());
        // The rows were inserted as the administrator; only the reads below run as the tested
        // login.
        QVERIFY2(demo.connectUser(login), qPrintable(demo.errorString()));
        const bool administrator = login == DemoDatabase::demoLogin;
        // `narrow` reads just the inserted rows and `whole` the whole table; the two get distinct
        // third arguments.
        ObjectDataUnit *narrow = helper->getContentDataUnit(table(c), {}, ObjectHelper::ObjectInfo(QStringLiteral("typed"), 0));
        QVERIFY2(narrow->refresh({c + QStringLiteral(".Код >= 900")}), qPrintable(narrow->lastError()));
        ObjectDataUnit *whole = helper->getContentDataUnit(table(c), {}, ObjectHelper::ObjectInfo(QStringLiteral("typed"), 1));
        QVERIFY2(whole->refresh(), qPrintable(whole->lastError()));
        QSqlQuery stored(dbUtils->getDb());
        // This is the reference: the same columns read straight from the table in key order.
        QVERIFY(stored.exec(QStringLiteral("SELECT %1 FROM %2 WHERE %3 ORDER BY %4")
                                .arg(columns.join(QStringLiteral(", ")), tableName, range, columns.first())));
        int row = 0;
        const QList<quint64> wholeIds = ids(whole);
        while (stored.next()) {
            const quint64 id = stored.value(0).toULongLong();
            // `narrow` has no order of its own, and its row i must be stored row i, so it too must
            // come back in key order.
            QCOMPARE(narrow->getItemId(row), id);
            // `whole` may place the rows elsewhere among the demo contracts, so its row is found
            // by id.
            const int wholeRow = wholeIds.indexOf(id);
            QVERIFY(wholeRow >= 0);
            const QString difference = rowDifference(narrow->getObjectDataItem(row), whole->getObjectDataItem(wholeRow));
            QVERIFY2(difference.isEmpty(), qPrintable(difference));
            const ObjectDataUnit::DataItem item = narrow->getObjectDataItem(row);
            // The UUID, and whether it is NULL, must pass through unchanged; row 900's NULL UUID
            // must stay null.
            QCOMPARE(item.text, stored.value(1).toString());
            QCOMPARE(item.text.isNull(), stored.value(1).isNull());
            for (int f = 0; f < fields.size(); ++f) {
                // The expected value is what `typedValue` makes of the driver's raw value for the
                // field's kind. The unit must give exactly that, with the same type and nullness
                // under `same()`.
                const QVariant expected =
                    ObjectDataUnit::typedValue(stored.value(f + 2), ObjectDataUnit::valueKind(meta->field(fields.at(f))->type));
                const QVariant read = item.values.value(fields.at(f)).value;
                QVERIFY2(same(read, expected), qPrintable(QStringLiteral("record %1, %2: %3 read, %4 stored")
                                                              .arg(id)
                                                              .arg(fields.at(f), describe(read), describe(expected))));
            }
            ++row;
        }
        // The stored read found every inserted row, and `narrow` matched each one by position, so
        // the tested login sees all of them.
        QCOMPARE(row, rows.size());
        // A link shows the text of the record it names, and none when it names none.
        auto customer = [&](quint64 id) {
            return narrow->getObjectDataField(QStringLiteral("Заказчик"), ids(narrow).indexOf(id)).secondValue;
        };
        // A NULL link shows no text. Customer 3 on row 901 shows a name. The key 987654321 on row
        // 903 names no record and shows none.
        QVERIFY(!customer(900).isValid());
        QVERIFY(!customer(901).toString().isEmpty());
        QVERIFY(!customer(903).isValid());
        if (!TestSupport::isPostgresRun()) {
            // On SQLite the customer text "abc" names no record. The text "2" on row 906 shows the
            // same name as the integer 2 on row 902.
            QVERIFY(!customer(904).isValid());
            QCOMPARE(customer(906), customer(902));
        }
        // A link to another record of the table, read with the whole table or joined.
        auto parent = [&](quint64 id) {
            return whole->getObjectDataField(QStringLiteral("ИдентификаторРодительскойЗаписи"), wholeIds.indexOf(id)).secondValue;
        };
        // Row 902 links to 903, whose contract number is "x".
        QCOMPARE(parent(902).toString(), QStringLiteral("x"));
        // Contract 1 is not kuznetsova's.
        QCOMPARE(parent(901).toString(), administrator ? QStringLiteral("ГК-14.101.21.0007") : QString());
        // Parents 987654321 on row 903 and 0 on row 908 name no record and show no text.
        QVERIFY(!parent(903).isValid());
        QVERIFY(!parent(908).isValid());
        if (TestSupport::isPostgresRun()) {
            QVERIFY(!customer(909).isValid());
            QVERIFY(!parent(909).isValid());
            // Row 910 links to itself and shows its own blank number. Row 911 shows the non-ASCII
            // number of row 902.
            QCOMPARE(parent(910).toString(), QStringLiteral(" "));
            QCOMPARE(parent(911).toString(), QStringLiteral("Δ€😀 «текст»"));
            QCOMPARE(parent(bigKey).toString(), QStringLiteral("Большой ключ"));
            // `narrow` must resolve the self-link past 2^62 to the same text as `whole`.
            QCOMPARE(narrow->getObjectDataField(QStringLiteral("ИдентификаторРодительскойЗаписи"), ids(narrow).indexOf(bigKey))
                         .secondValue.toString(),
                     QStringLiteral("Большой ключ"));
        }
        // The inserted rows are removed as the administrator, with the same key range used to read
        // them.
        QVERIFY(demo.connectUser(DemoDatabase::demoLogin));
        QSqlQuery clean(dbUtils->getDb());
        QVERIFY(clean.exec(QStringLiteral("DELETE FROM %1 WHERE %2").arg(tableName, range)));
    }

    void refusedConditionIsAnErrorAndLeavesNoRows()
    {
        // Three stored roles, read first so the later failure has rows to clear.
        ObjectDataUnit *unit = helper->getContentDataUnit(table(QStringLiteral("Роли")), {}, {});
        QVERIFY(unit->refresh());
        QVERIFY(unit->getDataItemsCount() > 0);
        // An unknown field in a condition makes `refresh` return false with an error text and
        // drops the rows read before, leaving zero rather than stale rows.
        QVERIFY(!unit->refresh({QStringLiteral("Роли.НетТакогоПоля = 1")}));
        QVERIFY(!unit->lastError().isEmpty());
        QCOMPARE(unit->getDataItemsCount(), 0);
        // A condition carrying a second statement after a semicolon is refused. The table is still
        // there afterwards, because the plain read that follows gets all three roles.
        QVERIFY(!unit->refresh({QStringLiteral("Роли.Код = 1; DROP TABLE s_content.\"Роли\"")}));
        QVERIFY(unit->refresh());
        QCOMPARE(unit->getDataItemsCount(), 3);
    }

    // A read whose session the server ends in its middle fails, saying so in the user's
    // language, and leaves no rows: a record set and a saved query's result alike.
    void readCutShortByALostSessionLeavesNothing_data()
    {
        // The same check runs on a table record set and on a saved query's result.
        QTest::addColumn<bool>("savedQuery");
        QTest::newRow("record set") << false;
        QTest::newRow("saved query") << true;
    }
    void readCutShortByALostSessionLeavesNothing()
    {
        if (!TestSupport::isPostgresRun())
            QSKIP("PostgreSQL only");
        QFETCH(bool, savedQuery);
        // `roles` must be stored, and `total` is the row count every full read is compared with.
        TestSupport::ManyRoles roles(dbUtils->getDb());
        QVERIFY(roles.isStored());
        const int total = roles.count();
        ObjectDataUnit *unit = nullptr;
        if (savedQuery) {
            // `generateDataUnit` registers a saved query under the given name and returns the key
            // that `getQueryDataUnit` looks it up by.
            const QString key = helper->getQueryParser()->generateDataUnit(
                ObjectHelper::ObjectInfo(QStringLiteral("userquery"), 0), QStringLiteral("q"),
                QStringLiteral("SELECT Роли.Наименование FROM Справочники.Роли AS Роли ORDER BY Роли.Код"), {});
            unit = helper->getQueryDataUnit(key);
        } else {
            unit = helper->getContentDataUnit(table(QStringLiteral("Роли")), {}, {});
        }
        QVERIFY(unit);
        // The guard deletes the unit on every way out of the test, failed checks included.
        const auto drop = qScopeGuard([&] { helper->deleteObjectDataUnit(unit); });
        QVERIFY2(unit->refresh(), qPrintable(unit->lastError()));
        QCOMPARE(unit->getDataItemsCount(), total);

        QString error;
        // `hold` must succeed, with `error` filled in otherwise, before the session is ended.
        QVERIFY2(roles.hold(&error), qPrintable(error));
        // The ender targets the backend process of the tested connection, and `wait()` confirms it
        // did its work before the outcome is checked.
        TestSupport::SessionEnder ender(TestSupport::backendPid(dbUtils->getDb()));
        const bool read = unit->refresh();
        QVERIFY(ender.wait());
        // A record set whose read had handed on no row yet reads again on the new session, and
        // then reads every row; otherwise it fails with nothing.
        if (read && !savedQuery) {
            QCOMPARE(unit->getDataItemsCount(), total);
        } else {
            QVERIFY(!read);
            // The failure must carry the fixed message saying the connection was lost and restored
            // and the action should be repeated, and it must leave no rows at all.
            QCOMPARE(unit->lastError(), QStringLiteral("Соединение с базой данных было потеряно и восстановлено: "
                                                       "действие не выполнено, повторите его."));
            QCOMPARE(unit->getDataItemsCount(), 0);
        }
        // The next read, on the session opened again, reads everything.
        QVERIFY2(unit->refresh(), qPrintable(unit->lastError()));
        QCOMPARE(unit->getDataItemsCount(), total);
    }

    // A reminder's card shows its values and the texts of its links as the read of its table
    // shows them, to the administrator and to a user of the access rules, whatever table the
    // reminder is about; a linked user she may not see shows no text on either. The demo user
    // is named for demo's organisation in the register, which hides him from kuznetsova.
    void reminderCardShowsWhatItsTableShows_data()
    {
        QTest::addColumn<QString>("login");
        // The card is compared with the table read for both logins.
        QTest::newRow("administrator") << DemoDatabase::demoLogin;
        QTest::newRow("kuznetsova") << QStringLiteral("kuznetsova");
    }
    void reminderCardShowsWhatItsTableShows()
    {
        QFETCH(QString, login);
        const QString reminders = QStringLiteral("Уведомления");
        // Setting up runs as the administrator: the key lookup, the inserts and the demo user's
        // name and UUID.
        QVERIFY(demo.connectUser(DemoDatabase::demoLogin));
        QSqlQuery q(dbUtils->getDb());
        const MetaObject *users = objectHelper->metaObjectByAlias(QStringLiteral("Пользователи"));
        // Reads the restricted user's key straight from the users table, matched by login.
        QVERIFY(q.exec(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = 'kuznetsova'")
                           .arg(StoredNames::quoted(users->field(users->keyField())->storedName),
                                StoredNames::qualified(users->schema, users->storedName),
                                StoredNames::quoted(users->field(QStringLiteral("Логин"))->storedName))));
        QVERIFY(q.next());
        const quint64 her = q.value(0).toULongLong();
        // A unit over item 1 inside the users table is a one-row card. It yields the name and UUID
        // of the user whom the access row below binds to organisation 2.
        ObjectDataUnit *demoUser = helper->getContentDataUnit(ObjectHelper::ObjectInfo(MetabaseConstants::dictItem, 1),
                                                              table(QStringLiteral("Пользователи")));
        QVERIFY2(demoUser->refresh(), qPrintable(demoUser->lastError()));
        const QString demoName = demoUser->getObjectDataField(QStringLiteral("Наименование"), 0).secondValue.toString();
        const QString demoUuid = demoUser->getObjectDataItem(0, 1).text;
        helper->deleteObjectDataUnit(demoUser);
        QVERIFY(!demoName.isEmpty() && !demoUuid.isEmpty());
        // Builds field values from the map and inserts a record. It returns the new key, or 0 when
        // the insert fails, so a `QVERIFY` on the result catches the failure.
        auto insert = [this](const QString &alias, const QVariantMap &values) {
            QList<FieldInfo> fields;
            for (auto it = values.cbegin(); it != values.cend(); ++it)
                fields << FieldInfo(it.key(), it.value(), QString(), QString());
            quint64 id = 0;
            return helper->insertObject(helper->purposeOf(objectHelper->metaObjectByAlias(alias)), id, fields).isSuccess()
                ? id : 0;
        };
        // Hers, from the demo user: about no record, about a contract she may see (5) and one
        // she may not (1).
        const quint64 fromDemo = insert(reminders, {{QStringLiteral("Наименование"), QStringLiteral("от demo")},
                                                   {QStringLiteral("ПолучательУведомления"), her},
                                                   {QStringLiteral("АвторУведомления"), 1}});
        QVERIFY(fromDemo);
        QList<quint64> hers{fromDemo};
        // The UUIDs of contracts 1 and 5 become the document links of two reminders, so one
        // reminder points at a contract she may see and one at a contract she may not.
        ObjectDataUnit *contracts = helper->getContentDataUnit(table(QStringLiteral("ДоговорныеДокументы")), {}, {});
        QVERIFY2(contracts->refresh({QStringLiteral("ДоговорныеДокументы.Код IN (1, 5)")}), qPrintable(contracts->lastError()));
        QCOMPARE(contracts->getDataItemsCount(), 2);
        for (int row = 0; row < 2; ++row) {
            hers << insert(reminders, {{QStringLiteral("Наименование"), QStringLiteral("о договоре")},
                                       {QStringLiteral("ПолучательУведомления"), her},
                                       {QStringLiteral("АвторУведомления"), her},
                                       {QStringLiteral("СсылкаНаДокумент"), contracts->getObjectDataItem(row, 2).text}});
            QVERIFY(hers.last());
        }
        helper->deleteObjectDataUnit(contracts);
        // An organisation-access row naming the demo user's UUID with organisation 2, which the
        // comment above says hides him from the restricted user.
        const quint64 named = insert(QStringLiteral("ДоступОрганизацийКЗаписям"),
                                     {{QStringLiteral("Организация"), 2},
                                      {QStringLiteral("ИмяОбъекта"), QStringLiteral("Справочники.Пользователи")},
                                      {QStringLiteral("UuidОбъекта"), demoUuid}});
        QVERIFY(named);
        // Runs as the administrator on every exit and removes the access row and each inserted
        // reminder.
        const auto undo = qScopeGuard([&] {
            demo.connectUser(DemoDatabase::demoLogin);
            helper->deleteObject(helper->purposeOf(objectHelper->metaObjectByAlias(QStringLiteral("ДоступОрганизацийКЗаписям"))),
                                 named);
            for (quint64 id : qAsConst(hers))
                helper->deleteObject(helper->purposeOf(objectHelper->metaObjectByAlias(reminders)), id);
        });

        QVERIFY2(demo.connectUser(login), qPrintable(demo.errorString()));
        ObjectDataUnit *all = helper->getContentDataUnit(table(reminders), {}, ObjectHelper::ObjectInfo(QStringLiteral("all"), 0));
        const auto dropAll = qScopeGuard([&] { helper->deleteObjectDataUnit(all); });
        // A conditioned read of every reminder is the reference each card is compared with.
        QVERIFY2(all->refresh({reminders + QStringLiteral(".Код IS NOT NULL")}), qPrintable(all->lastError()));
        for (quint64 id : qAsConst(hers))
            QVERIFY(ids(all).contains(id));
        for (int row = 0; row < all->getDataItemsCount(); ++row) {
            const quint64 id = all->getItemId(row);
            // One card per visible reminder: a unit over that single item inside the reminders
            // table.
            ObjectDataUnit *card = helper->getContentDataUnit(ObjectHelper::ObjectInfo(MetabaseConstants::dictItem, id),
                                                              table(reminders));
            QVERIFY2(card->refresh(), qPrintable(card->lastError()));
            QCOMPARE(card->getDataItemsCount(), 1);
            // The difference is taken before the card is deleted and checked after it, so the card
            // is freed even when the rows differ.
            const QString difference = rowDifference(card->getObjectDataItem(0, 1), all->getObjectDataItem(row));
            if (id == fromDemo) {
                const ObjectDataField author = card->getObjectDataField(QStringLiteral("АвторУведомления"), 0);
                QCOMPARE(author.value.toULongLong(), 1ULL);
                // The author link keeps key 1 for both logins, but only the administrator sees its
                // name.
                QCOMPARE(author.secondValue.toString(), login == DemoDatabase::demoLogin ? demoName : QString());
                QCOMPARE(card->getObjectDataField(QStringLiteral("ПолучательУведомления"), 0).value.toULongLong(), her);
                // The recipient is the restricted user herself, so her name shows for both logins.
                QVERIFY(!card->getObjectDataField(QStringLiteral("ПолучательУведомления"), 0).secondValue.toString().isEmpty());
            }
            helper->deleteObjectDataUnit(card);
            QVERIFY2(difference.isEmpty(), qPrintable(difference));
        }
    }

    // A reminder's card opened again follows what another program wrote meanwhile, as the read of
    // its table does: its author renamed, its author hidden from her and shown again, the reminder
    // itself hidden from her. A reminder with no author shows no text for it. A session ended at
    // the reminder's row or between it and the texts of its links leaves no half card, and the
    // next opening reads it whole.
    void reminderCardFollowsAnotherProgramBetweenItsOpenings()
    {
        const QString reminders = QStringLiteral("Уведомления");
        const MetaObject *users = objectHelper->metaObjectByAlias(QStringLiteral("Пользователи"));
        const MetaObject *named = objectHelper->metaObjectByAlias(QStringLiteral("ДоступОрганизацийКЗаписям"));
        QVERIFY(users && named);
        const QString usersSql = StoredNames::qualified(users->schema, users->storedName);
        const QString namedSql = StoredNames::qualified(named->schema, named->storedName);
        const auto column = [](const MetaObject *t, const QString &field) { return StoredNames::quoted(t->field(field)->storedName); };
        // Fixed demo keys: 5 is the restricted user and 2 the user made the author below.
        const quint64 her = 5, ivanov = 2;
        QVERIFY(demo.connectUser(DemoDatabase::demoLogin));
        // The author's current name and UUID are read first; the guard restores the name, and the
        // UUID is what the hiding row names.
        ObjectDataUnit *author = helper->getContentDataUnit(ObjectHelper::ObjectInfo(MetabaseConstants::dictItem, ivanov),
                                                            table(QStringLiteral("Пользователи")));
        QVERIFY2(author->refresh(), qPrintable(author->lastError()));
        const QString ivanovsName = author->getObjectDataField(QStringLiteral("Наименование"), 0).secondValue.toString();
        const QString ivanovsUuid = author->getObjectDataItem(0, 1).text;
        helper->deleteObjectDataUnit(author);
        QVERIFY(!ivanovsName.isEmpty() && !ivanovsUuid.isEmpty());
        const QString purpose = helper->purposeOf(objectHelper->metaObjectByAlias(reminders));
        auto insert = [&](const QVariantMap &values) {
            QList<FieldInfo> fields;
            for (auto it = values.cbegin(); it != values.cend(); ++it)
                fields << FieldInfo(it.key(), it.value(), QString(), QString());
            quint64 id = 0;
            return helper->insertObject(purpose, id, fields).isSuccess() ? id : 0;
        };
        // One reminder has an author and one has none; the one without must always show an empty
        // author text.
        const quint64 fromIvanov = insert({{QStringLiteral("Наименование"), QStringLiteral("от ivanov")},
                                           {QStringLiteral("ПолучательУведомления"), her},
                                           {QStringLiteral("АвторУведомления"), ivanov}});
        const quint64 fromNobody = insert({{QStringLiteral("Наименование"), QStringLiteral("без автора")},
                                           {QStringLiteral("ПолучательУведомления"), her}});
        QVERIFY(fromIvanov && fromNobody);
        // A second connection writes as a separate program would, behind the back of the tested
        // connection.
        QSqlDatabase other = PluginTestBed::secondConnection(QStringLiteral("other_program"));
        // The guard undoes the other program's changes, closes its connection and drops the handle
        // before `removeDatabase`, which Qt expects while no QSqlDatabase still refers to the
        // name. It then deletes both reminders as the administrator.
        const auto undo = qScopeGuard([&] {
            TestSupport::execute(other, QStringLiteral("DELETE FROM %1 WHERE %2 = 900").arg(namedSql, column(named, QStringLiteral("Код"))));
            TestSupport::execute(other, QStringLiteral("UPDATE %1 SET %2 = ? WHERE %3 = ?")
                                            .arg(usersSql, column(users, QStringLiteral("Наименование")), column(users, QStringLiteral("Код"))),
                                 {ivanovsName, ivanov});
            other.close();
            other = QSqlDatabase();
            QSqlDatabase::removeDatabase(QStringLiteral("other_program"));
            demo.connectUser(DemoDatabase::demoLogin);
            helper->deleteObject(purpose, fromIvanov);
            helper->deleteObject(purpose, fromNobody);
        });
        QVERIFY2(other.isOpen(), qPrintable(other.lastError().text()));
        QVERIFY(demo.connectUser(QStringLiteral("kuznetsova")));
        // Opening her card for the first reminder proves she can see it before the changes below
        // start.
        const QString reminderUuid = [&] {
            ObjectDataUnit *card = helper->getContentDataUnit(ObjectHelper::ObjectInfo(MetabaseConstants::dictItem, fromIvanov),
                                                              table(reminders));
            const QString uuid = card->refresh() && card->getDataItemsCount() == 1 ? card->getObjectDataItem(0, 1).text : QString();
            helper->deleteObjectDataUnit(card);
            return uuid;
        }();
        QVERIFY(!reminderUuid.isEmpty());

        // Each card, opened anew, against the read of the whole table: the author's text the card
        // shows, "<none>" when the card shows no row.
        const auto authorsShown = [&]() -> QStringList {
            ObjectDataUnit *all = helper->getContentDataUnit(table(reminders), {}, ObjectHelper::ObjectInfo(QStringLiteral("all"), 0));
            const auto dropAll = qScopeGuard([&] { helper->deleteObjectDataUnit(all); });
            if (!all->refresh({reminders + QStringLiteral(".Код IS NOT NULL")}))
                return {QStringLiteral("<table failed: %1>").arg(all->lastError())};
            QStringList shown;
            for (quint64 id : {fromIvanov, fromNobody}) {
                ObjectDataUnit *card = helper->getContentDataUnit(ObjectHelper::ObjectInfo(MetabaseConstants::dictItem, id),
                                                                  table(reminders));
                const auto drop = qScopeGuard([&] { helper->deleteObjectDataUnit(card); });
                if (!card->refresh())
                    return {QStringLiteral("<card failed: %1>").arg(card->lastError())};
                const int row = ids(all).indexOf(id);
                // A card must show one row exactly when the table read contains the record, and
                // none otherwise.
                if (card->getDataItemsCount() != (row >= 0 ? 1 : 0))
                    return {QStringLiteral("<card %1 shows %2 rows, the table %3>").arg(id).arg(card->getDataItemsCount()).arg(row >= 0)};
                if (row < 0) {
                    shown << QStringLiteral("<none>");
                    continue;
                }
                const QString difference = rowDifference(card->getObjectDataItem(0, 1), all->getObjectDataItem(row));
                if (!difference.isEmpty())
                    return {difference};
                shown << card->getObjectDataField(QStringLiteral("АвторУведомления"), 0).secondValue.toString();
            }
            return shown;
        };
        // Two openings in a row must agree, so a second opening gives what the first gave.
        QCOMPARE(authorsShown(), (QStringList{ivanovsName, QString()}));
        QCOMPARE(authorsShown(), (QStringList{ivanovsName, QString()}));

        // A rename written through the other connection must show on the next opening; nothing
        // read earlier may be reused.
        QVERIFY(TestSupport::execute(other, QStringLiteral("UPDATE %1 SET %2 = 'Иванов (переименован)' WHERE %3 = ?")
                                                .arg(usersSql, column(users, QStringLiteral("Наименование")), column(users, QStringLiteral("Код"))),
                                     {ivanov}));
        QCOMPARE(authorsShown(), (QStringList{QStringLiteral("Иванов (переименован)"), QString()}));

        // The hiding row gets key 900 and organisation 2 for the author's UUID. Deleting key 900
        // shows the author again, and the guard deletes the same key in case a check fails in
        // between.
        const QString hide = QStringLiteral("INSERT INTO %1 (%2, %3, %4, %5) VALUES (900, 2, ?, ?)")
                                 .arg(namedSql, column(named, QStringLiteral("Код")), column(named, QStringLiteral("Организация")),
                                      column(named, QStringLiteral("ИмяОбъекта")), column(named, QStringLiteral("UuidОбъекта")));
        const QString show = QStringLiteral("DELETE FROM %1 WHERE %2 = 900").arg(namedSql, column(named, QStringLiteral("Код")));
        QVERIFY(TestSupport::execute(other, hide, {QStringLiteral("Справочники.Пользователи"), ivanovsUuid}));
        // While the author is hidden, the named reminder's author text is empty, just as for the
        // reminder without an author.
        QCOMPARE(authorsShown(), (QStringList{QString(), QString()}));
        QVERIFY(TestSupport::execute(other, show));
        QCOMPARE(authorsShown(), (QStringList{QStringLiteral("Иванов (переименован)"), QString()}));

        // Addressed to petrova about a contract she may not see: hidden from her.
        const MetaObject *reminderTable = objectHelper->metaObjectByAlias(reminders);
        // Readdressing changes the recipient and the document link of the first reminder in one
        // statement.
        const QString readdress = QStringLiteral("UPDATE %1 SET %2 = ?, %3 = ? WHERE %4 = ?")
                                      .arg(StoredNames::qualified(reminderTable->schema, reminderTable->storedName),
                                           column(reminderTable, QStringLiteral("ПолучательУведомления")),
                                           column(reminderTable, QStringLiteral("СсылкаНаДокумент")),
                                           column(reminderTable, QStringLiteral("Код")));
        // The reminder goes to recipient 3, linked to the contract whose UUID row 0 showed at the
        // start of `valuesAreTypedAndShown`.
        QVERIFY(TestSupport::execute(other, readdress, {3, QStringLiteral("7d3a9c1e-5b20-4f6a-9e84-1c2b3d4e5f60"), fromIvanov}));
        const QStringList hidden = authorsShown();
        // The reminder is given back to her with a NULL document link before `hidden` is compared,
        // so the data is restored even when that comparison fails.
        QVERIFY(TestSupport::execute(other, readdress, {her, QVariant(QVariant::String), fromIvanov}));
        // The table read no longer holds the readdressed reminder, so its card shows no row, while
        // the reminder without an author still shows an empty text.
        QCOMPARE(hidden, (QStringList{QStringLiteral("<none>"), QString()}));
        QCOMPARE(authorsShown(), (QStringList{QStringLiteral("Иванов (переименован)"), QString()}));

        // Ending a session in the middle of a read is done only on PostgreSQL.
        if (!demo.isPostgres())
            return;
        // The session ends at the read of her reminder's row, found by its addressee, or at the
        // read of the links' texts: once (read again on the session opened anew) and twice (told
        // as lost).
        const QString remindersSql = StoredNames::qualified(reminderTable->schema, reminderTable->storedName);
        // Each pair names a table and the statement text passed to `cutSessionAtRead`, which picks
        // the read on that table at which the session ends.
        const QString byAddressee = QStringLiteral("%%1 = $_) ORDER BY%").arg(column(reminderTable, QStringLiteral("АвторУведомления")));
        const QList<QPair<QString, QString>> cuts{{remindersSql, byAddressee}, {usersSql, QStringLiteral("%FROM (SELECT CAST(%")}};
        for (const auto &cut : cuts) {
            // The session is cut once and then twice. A single cut is absorbed by reading again on
            // the reopened session; a second cut during that retry must be told as lost.
            for (int times : {1, 2}) {
                const QString &cutTable = cut.first;
                QVERIFY(TestSupport::cutSessionAtRead(dbUtils->getDb(), cutTable, false, cut.second, times));
                ObjectDataUnit *card = helper->getContentDataUnit(ObjectHelper::ObjectInfo(MetabaseConstants::dictItem, fromIvanov),
                                                                  table(reminders));
                const bool read = card->refresh();
                const int rows = card->getDataItemsCount();
                // The author text is taken only when the card has a row, and the card is deleted
                // before any check can stop the test.
                const QString shown = rows ? card->getObjectDataField(QStringLiteral("АвторУведомления"), 0).secondValue.toString() : QString();
                const QString error = card->lastError();
                helper->deleteObjectDataUnit(card);
                // The cut must actually have happened; otherwise a successful read would prove
                // nothing.
                QVERIFY(TestSupport::sessionWasCut(dbUtils->getDb(), cutTable));
                if (times == 1) {
                    QVERIFY2(read, qPrintable(error));
                    QCOMPARE(rows, 1);
                    QCOMPARE(shown, QStringLiteral("Иванов (переименован)"));
                } else {
                    QVERIFY(!read);
                    // Two cuts give the lost-connection text from `ConnectionState` and a card
                    // with no rows, never a half card.
                    QCOMPARE(error, ConnectionState::lostText(true));
                    QCOMPARE(rows, 0);
                }
                // After each case a fresh opening reads whole cards again on the reopened session.
                QCOMPARE(authorsShown(), (QStringList{QStringLiteral("Иванов (переименован)"), QString()}));
            }
        }
    }

    // A table whose column another program gave another type between two reads reads again, in
    // a record set and a card alike: the statements kept for them are prepared anew.
    void aReadAfterAnotherProgramChangedAColumnsTypeReads_data()
    {
        QTest::addColumn<QString>("column");
        // `type` is what the column is altered to. The first two rows retype a column that is
        // read, and the third retypes the column used in the condition.
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("card");
        QTest::newRow("a column read, record set") << QStringLiteral("НомерКонтракта") << QStringLiteral("character varying(200)") << false;
        QTest::newRow("a column read, card") << QStringLiteral("НомерКонтракта") << QStringLiteral("character varying(200)") << true;
        QTest::newRow("a column compared, record set") << QStringLiteral("ЦенаРаботы") << QStringLiteral("text") << false;
    }
    void aReadAfterAnotherProgramChangedAColumnsTypeReads()
    {
        // The retry concerns statements kept on the server, which only the PostgreSQL run has.
        if (!demo.isPostgres())
            QSKIP("statements kept on the server");
        QFETCH(QString, column);
        QFETCH(QString, type);
        QFETCH(bool, card);
        QVERIFY(demo.connectUser(DemoDatabase::demoLogin));
        const MetaObject *contracts = objectHelper->metaObjectByAlias(QStringLiteral("ДоговорныеДокументы"));
        // `%1` and `%2` are filled now. The `%3` that remains, used twice, is replaced later by
        // the target type, as in `alter.arg(type)`.
        const QString alter = QStringLiteral("ALTER TABLE %1 ALTER COLUMN %2 TYPE %3 USING %2::%3")
                                  .arg(StoredNames::qualified(contracts->schema, contracts->storedName),
                                       StoredNames::quoted(contracts->field(column)->storedName));
        QSqlQuery was(dbUtils->getDb());
        // The column's current type is read so the guard can alter it back exactly.
        QVERIFY(was.exec(QStringLiteral("SELECT format_type(atttypid, atttypmod) FROM pg_attribute WHERE attrelid = '%1'::regclass "
                                        "AND attname = '%2'")
                             .arg(StoredNames::qualified(contracts->schema, contracts->storedName), contracts->field(column)->storedName))
                && was.next());
        const QString before = was.value(0).toString();
        // The record set compares the price column, so retyping that column changes a statement it
        // uses. A card reads without conditions.
        const QStringList conditions{card ? QString() : QStringLiteral("ДоговорныеДокументы.ЦенаРаботы > 0")};
        // The contract numbers read, or the error.
        const auto numbers = [&] {
            // Either a card over contract 1 or a record set over the contract table, deleted on
            // every way out of the lambda.
            ObjectDataUnit *unit = card ? helper->getContentDataUnit(ObjectHelper::ObjectInfo(MetabaseConstants::dictItem, 1),
                                                                     table(QStringLiteral("ДоговорныеДокументы")))
                                        : helper->getContentDataUnit(table(QStringLiteral("ДоговорныеДокументы")), {}, {});
            const auto drop = qScopeGuard([&] { helper->deleteObjectDataUnit(unit); });
            if (!unit->refresh(card ? QStringList() : conditions))
                return QStringList{QStringLiteral("<failed: %1>").arg(unit->lastError())};
            QStringList read;
            for (int row = 0; row < unit->getDataItemsCount(); ++row)
                read << unit->getObjectDataField(QStringLiteral("НомерКонтракта"), row).value.toString();
            return read;
        };
        // The baseline is read twice, so the statement has been used once already before the type
        // changes.
        const QStringList read = numbers();
        QVERIFY2(!read.isEmpty() && !read.join(QString()).contains(QStringLiteral("<failed")), qPrintable(read.join(", ")));
        QCOMPARE(numbers(), read);
        // The change goes through another connection, so the tested connection learns of it only
        // when its own statement runs.
        OtherProgram other;
        QSqlQuery ddl(other.db);
        QVERIFY2(ddl.exec(alter.arg(type)), qPrintable(ddl.lastError().text()));
        // The guard restores the old type on any exit.
        const auto back = qScopeGuard([&] { ddl.exec(alter.arg(before)); });
        // The first read after the change must give the same numbers as before the change, and so
        // must the read that follows it.
        QCOMPARE(numbers(), read);
        QCOMPARE(numbers(), read);
    }

    // A column renamed by another program under a record set's kept statement is told as the
    // database's refusal (prepared anew, the statement fails again: no loop), and named back,
    // reads. Inside her transaction a statement the schema changed under is not run again: the
    // read is told as failed, the transaction stays failed until she ends it, and after it the
    // record set reads. A record written twice through a kept statement the schema changed under
    // is stored twice, no more.
    void aStatementTheSchemaChangedUnderIsRunOnceMoreOnlyWhereThatIsSafe_data()
    {
        QTest::addColumn<QString>("change");
        // Only the retype case runs inside a transaction.
        QTest::addColumn<bool>("inTransaction");
        QTest::newRow("the column it reads renamed") << QStringLiteral("rename") << false;
        QTest::newRow("a column it compares retyped, in her transaction") << QStringLiteral("retype") << true;
        QTest::newRow("a column it writes retyped") << QStringLiteral("write") << false;
    }
    void aStatementTheSchemaChangedUnderIsRunOnceMoreOnlyWhereThatIsSafe()
    {
        if (!demo.isPostgres())
            QSKIP("statements kept on the server");
        QFETCH(QString, change);
        QFETCH(bool, inTransaction);
        QVERIFY(demo.connectUser(DemoDatabase::demoLogin));
        const MetaObject *contracts = objectHelper->metaObjectByAlias(QStringLiteral("ДоговорныеДокументы"));
        const QString tableSql = StoredNames::qualified(contracts->schema, contracts->storedName);
        const QString number = StoredNames::quoted(contracts->field(QStringLiteral("НомерКонтракта"))->storedName);
        const QString price = StoredNames::quoted(contracts->field(QStringLiteral("ЦенаРаботы"))->storedName);
        QSqlQuery was(dbUtils->getDb());
        QVERIFY(was.exec(QStringLiteral("SELECT format_type(atttypid, atttypmod) FROM pg_attribute WHERE attrelid = '%1'::regclass "
                                        "AND attname = '%2'")
                             .arg(tableSql, contracts->field(QStringLiteral("ЦенаРаботы"))->storedName))
                && was.next());
        // The price column's type, saved so the guard can restore it.
        const QString priceType = was.value(0).toString();
        // `retype` leaves `%3`, the target type, for later, and `rename` leaves `%2` and `%3`, the
        // old and new names.
        const QString retype = QStringLiteral("ALTER TABLE %1 ALTER COLUMN %2 TYPE %3 USING %2::%3").arg(tableSql, price);
        const QString rename = QStringLiteral("ALTER TABLE %1 RENAME COLUMN %2 TO %3").arg(tableSql);
        const auto numbers = [&] {
            ObjectDataUnit *unit = helper->getContentDataUnit(table(QStringLiteral("ДоговорныеДокументы")), {}, {});
            const auto drop = qScopeGuard([&] { helper->deleteObjectDataUnit(unit); });
            if (!unit->refresh({QStringLiteral("ДоговорныеДокументы.ЦенаРаботы > 0")}))
                return QStringList{QStringLiteral("<failed: %1>").arg(unit->lastError())};
            QStringList read;
            for (int row = 0; row < unit->getDataItemsCount(); ++row)
                read << unit->getObjectDataField(QStringLiteral("НомерКонтракта"), row).value.toString();
            // The reads have no order, so the numbers are sorted before comparing.
            read.sort();
            return read;
        };
        const QString purpose = QStringLiteral("Справочники.ДоговорныеДокументы");
        // The marker number of every record written here; counting and deleting go by it.
        const QString written = QStringLiteral("vn-written-twice");
        // Inserts one contract with the marker number and price 100 through the helper's insert
        // path, and reports success.
        const auto write = [&] {
            quint64 id = 0;
            return helper->insertObject(purpose, id, {FieldInfo(QStringLiteral("НомерКонтракта"), written, QString(), QString()),
                                                      FieldInfo(QStringLiteral("ЦенаРаботы"), 100, QString(), QString())})
                .isSuccess();
        };
        // Counts the marker rows straight in the table, or gives -1 when the count cannot be read.
        const auto writtenRows = [&] {
            QSqlQuery q(dbUtils->getDb());
            return q.exec(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = '%3'").arg(tableSql, number, written)) && q.next()
                ? q.value(0).toInt()
                : -1;
        };
        // Marker rows are deleted on any exit, including after the column has been retyped.
        const auto removed = qScopeGuard([&] {
            QSqlQuery(dbUtils->getDb()).exec(QStringLiteral("DELETE FROM %1 WHERE %2 = '%3'").arg(tableSql, number, written));
        });
        const QStringList read = numbers();
        QVERIFY2(!read.isEmpty() && !read.join(QString()).contains(QStringLiteral("<failed")), qPrintable(read.join(", ")));
        QCOMPARE(numbers(), read);
        if (change == QLatin1String("write")) {
            // Two writes before the change leave exactly two marker rows, which the later counts
            // build on.
            QVERIFY(write());
            QVERIFY(write());
            QCOMPARE(writtenRows(), 2);
        }
        OtherProgram other;
        QSqlQuery ddl(other.db);
        if (change == QLatin1String("rename")) {
            // The guard renames the column back if a check fails first, and it is dismissed once
            // that is done explicitly.
            QVERIFY2(ddl.exec(rename.arg(number, QStringLiteral("vn_renamed"))), qPrintable(ddl.lastError().text()));
            auto back = qScopeGuard([&] { ddl.exec(rename.arg(QStringLiteral("vn_renamed"), number)); });
            // Both reads after the rename fail with one error entry that does not contain the
            // column's new name. The second read fails the same way as the first: the error is
            // reported again instead of retrying without end.
            for (int i = 0; i < 2; ++i) {
                const QStringList failed = numbers();
                QCOMPARE(failed.size(), 1);
                QVERIFY2(failed.value(0).startsWith(QStringLiteral("<failed: ")) && !failed.value(0).contains(QStringLiteral("vn_renamed")),
                         qPrintable(failed.value(0)));
            }
            QVERIFY2(ddl.exec(rename.arg(QStringLiteral("vn_renamed"), number)), qPrintable(ddl.lastError().text()));
            back.dismiss();
            // With the name restored, the set reads the same numbers as before.
            QCOMPARE(numbers(), read);
            return;
        }
        // The price becomes text. The condition that compares it and the insert that writes it now
        // run against a changed column.
        QVERIFY2(ddl.exec(retype.arg(QStringLiteral("text"))), qPrintable(ddl.lastError().text()));
        const auto back = qScopeGuard([&] { ddl.exec(retype.arg(priceType)); });
        if (change == QLatin1String("write")) {
            // Each write after the change must add exactly one row, three and then four, never a
            // second copy.
            QVERIFY(write());
            QCOMPARE(writtenRows(), 3);
            QVERIFY(write());
            QCOMPARE(writtenRows(), 4);
            return;
        }
        // Only the transaction case gets here, since the rename and write cases have returned
        // already.
        QVERIFY(inTransaction);
        QVERIFY(dbUtils->beginTransaction());
        // The guard rolls back if a check fails before the explicit rollback below.
        auto rollBack = qScopeGuard([] { dbUtils->rollbackTransaction(); });
        // Inside the transaction the read fails and is not run again. The next read fails too,
        // because the transaction stays failed until it is ended.
        const QStringList failed = numbers();
        QCOMPARE(failed.size(), 1);
        QVERIFY2(failed.value(0).startsWith(QStringLiteral("<failed: ")), qPrintable(failed.value(0)));
        const QStringList after = numbers();
        QCOMPARE(after.size(), 1);
        QVERIFY2(after.value(0).startsWith(QStringLiteral("<failed: ")), qPrintable(after.value(0)));
        // The guard is dismissed, the transaction is rolled back explicitly, and no transaction
        // may remain open.
        rollBack.dismiss();
        dbUtils->rollbackTransaction();
        QVERIFY(!dbUtils->haveTransaction());
        // After the rollback the record set reads the old numbers again, on two reads in a row.
        QCOMPARE(numbers(), read);
        QCOMPARE(numbers(), read);
    }
};

// The test runs without a GUI application object.
QTEST_GUILESS_MAIN(ObjectDataUnitTest)
#include "tst_objectdataunit.moc"
