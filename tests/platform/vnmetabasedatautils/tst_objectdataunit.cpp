// A record set's refresh: the condition and order forms the logics write, typed values and
// shown texts, rows past the end, and the field descriptions.
#include <QTest>

#include "dbutils.h"
#include "fieldconstants.h"
#include "demodatabase.h"
#include "metabaseconstants.h"
#include "objectdatahelper.h"
#include "objecthelper.h"
#include "testsupport.h"

namespace {
ObjectHelper::ObjectInfo table(const QString &alias, const QString &kind = MetabaseConstants::dictTable)
{
    return objectHelper->getObjectByAlias(alias, ObjectHelper::ObjectInfo(kind, 0),
                                          ObjectHelper::ObjectInfo(ObjectHelper::containerOf(kind), 0));
}

QList<quint64> ids(ObjectDataUnit *unit)
{
    QList<quint64> list;
    for (int i = 0; i < unit->getDataItemsCount(); ++i)
        list << unit->getObjectDataItem(i, unit->getDataItemsCount()).id;
    return list;
}
} // namespace

class ObjectDataUnitTest : public QObject
{
    Q_OBJECT
    DemoDatabase demo;
    ObjectDataHelper *helper = nullptr;

private slots:
    void initTestCase()
    {
        if (TestSupport::isPostgresRun())
            VN_REQUIRE_POSTGRES();
        QVERIFY2(demo.setUp(QStringLiteral("objectdataunit")), qPrintable(demo.errorString()));
        helper = new ObjectDataHelper();
        objectDataHelper = helper;
    }
    void cleanupTestCase()
    {
        delete helper;
        demo.tearDown();
    }

    void valuesAreTypedAndShown()
    {
        ObjectDataUnit *unit = helper->getContentDataUnit(table(QStringLiteral("ДоговорныеДокументы")), {}, {});
        QVERIFY(!unit->isRefreshed());
        QVERIFY2(unit->refresh(QStringList(), QStringList(), FieldConstants::fieldViews), qPrintable(unit->lastError()));
        QVERIFY(unit->isRefreshed());
        QCOMPARE(ids(unit), (QList<quint64>{1, 2, 3, 4, 5, 6}));
        const ObjectDataUnit::DataItem first = unit->getObjectDataItem(0, 100);
        QCOMPARE(first.text, QStringLiteral("7d3a9c1e-5b20-4f6a-9e84-1c2b3d4e5f60"));
        const ObjectDataField type = first.values.value(QStringLiteral("ТипДоговорногоДокумента"));
        QCOMPARE(type.value.type(), QVariant::ULongLong);
        QCOMPARE(type.value.toULongLong(), 1ULL);
        QCOMPARE(type.secondValue.toString(), QStringLiteral("Государственный контракт"));
        const ObjectDataField parent = first.values.value(QStringLiteral("ИдентификаторРодительскойЗаписи"));
        QVERIFY(parent.value.isNull());
        QCOMPARE(parent.value.toULongLong(), 0ULL);
        QCOMPARE(first.values.value(QStringLiteral("ДатаЗаключенияКонтракта")).value, QVariant(QDate(2021, 3, 1)));
        QCOMPARE(first.values.value(QStringLiteral("ДатаСозданияДокумента")).value.type(), QVariant::DateTime);
        QCOMPARE(first.values.value(QStringLiteral("ЦенаРаботы")).value.toDouble(), 48500000.0);
        QCOMPARE(first.values.value(QStringLiteral("ПризнакГруппы")).value, QVariant(true));
        QCOMPARE(first.values.value(QStringLiteral("ШифрРаботы")).secondValue.toString(), QStringLiteral("Прибор-21"));
        QCOMPARE(unit->getObjectDataField(QStringLiteral("ИдентификаторРодительскойЗаписи"), 1).secondValue.toString(),
                 QStringLiteral("ГК-14.101.21.0007"));
    }

    void missingRowsAndFieldsReadEmpty()
    {
        ObjectDataUnit *unit = helper->getContentDataUnit(table(QStringLiteral("Роли")), {}, {});
        QVERIFY(unit->refresh());
        const ObjectDataUnit::DataItem past = unit->getObjectDataItem(unit->getDataItemsCount(), 100);
        QCOMPARE(past.id, 0ULL);
        QVERIFY(past.values.isEmpty());
        QVERIFY(!unit->getObjectFieldValue(QStringLiteral("Наименование"), 99).isValid());
        QVERIFY(!unit->getObjectFieldValue(QStringLiteral("НетТакого"), 0).isValid());
        QVERIFY(unit->getObjectField(QStringLiteral("НетТакого")).alias.isEmpty());
        QCOMPARE(unit->getObjectField(QStringLiteral("Наименование")).alias, QStringLiteral("Наименование"));
    }

    void descriptionAndFields()
    {
        const ObjectHelper::ObjectInfo t = table(QStringLiteral("ДоговорныеДокументы"));
        ObjectDataUnit *unit = helper->getContentDataUnit(t, {}, {});
        const DataUnitInfo info = unit->getDataUnit();
        QCOMPARE(info.tableName, QStringLiteral("ДоговорныеДокументы"));
        QCOMPARE(info.keyFieldName, QStringLiteral("Код"));
        QCOMPARE(info.uuidFieldName, QStringLiteral("УУИД"));
        QCOMPARE(info.schemaName, QStringLiteral("s_content"));
        QCOMPARE(info.objectInfo(), t);
        QCOMPARE(unit->getDataPurpose(), QStringLiteral("Справочники.ДоговорныеДокументы"));
        const QList<FieldInfo> fields = unit->getObjectFields();
        QVERIFY(fields.size() > 30);
        for (const FieldInfo &f : fields)
            QVERIFY2(!f.value.isValid(), qPrintable(f.name));
        const FieldInfo link = unit->getObjectField(QStringLiteral("Заказчик"));
        QVERIFY(link.type.isLink());
        QCOMPARE(link.linkObjectAlias, QStringLiteral("Организации"));
        QVERIFY(!unit->getInsertQuery(true).isEmpty());
        QVERIFY(helper->getContentDataUnit(ObjectHelper::ObjectInfo(MetabaseConstants::dictItem, 1), t, {})
                    ->getInsertQuery(true).isEmpty());
    }

    void conditionForms_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QStringList>("conditions");
        QTest::addColumn<QStringList>("order");
        QTest::addColumn<QList<quint64>>("expected");
        const QString c = QStringLiteral("ДоговорныеДокументы");
        QTest::newRow("unquoted number") << c << QStringList{c + QStringLiteral(".Заказчик=2")} << QStringList() << QList<quint64>{2, 6};
        QTest::newRow("blanks around =") << c << QStringList{c + QStringLiteral(".Заказчик = 2")} << QStringList() << QList<quint64>{2, 6};
        QTest::newRow("quoted text") << c << QStringList{c + QStringLiteral(".НомерКонтракта='Д-2021/45'")} << QStringList() << QList<quint64>{2};
        QTest::newRow("quoted number") << c << QStringList{c + QStringLiteral(".Заказчик = '3'")} << QStringList() << QList<quint64>{3, 5};
        QTest::newRow("is not null") << c << QStringList{c + QStringLiteral(".ИдентификаторРодительскойЗаписи IS NOT NULL")}
                                     << QStringList() << QList<quint64>{2, 3, 5};
        QTest::newRow("and inside one") << c
            << QStringList{c + QStringLiteral(".Заказчик=2 AND ") + c + QStringLiteral(".ИдентификаторРодительскойЗаписи is not null")}
            << QStringList() << QList<quint64>{2};
        QTest::newRow("two conditions") << c
            << QStringList{c + QStringLiteral(".Заказчик=3"), c + QStringLiteral(".НомерКонтракта='Д-2022/07'")}
            << QStringList() << QList<quint64>{3};
        QTest::newRow("in list") << c << QStringList{c + QStringLiteral(".Код IN (1,4,6)")} << QStringList() << QList<quint64>{1, 4, 6};
        QTest::newRow("link path") << c
            << QStringList{c + QStringLiteral(".ТипДоговорногоДокумента.Наименование = 'Государственный контракт'")}
            << QStringList() << QList<quint64>{1, 4};
        QTest::newRow("order desc") << c << QStringList{c + QStringLiteral(".Код IN (1,2,3)")}
                                    << QStringList{c + QStringLiteral(".Код DESC")} << QList<quint64>{3, 2, 1};
        QTest::newRow("desc nulls last") << c << QStringList{c + QStringLiteral(".Код IN (1,2,3)")}
            << QStringList{c + QStringLiteral(".ИдентификаторРодительскойЗаписи DESC NULLS LAST")} << QList<quint64>{3, 2, 1};
        QTest::newRow("no rows") << c << QStringList{c + QStringLiteral(".НомерКонтракта='нет такого'")} << QStringList() << QList<quint64>{};
        QTest::newRow("quote in value") << c << QStringList{c + QStringLiteral(".НомерКонтракта='x'' OR ''1''=''1'")}
                                        << QStringList() << QList<quint64>{};
    }
    void conditionForms()
    {
        QFETCH(QString, table);
        QFETCH(QStringList, conditions);
        QFETCH(QStringList, order);
        QFETCH(QList<quint64>, expected);
        ObjectDataUnit *unit = helper->getContentDataUnit(::table(table), {}, ObjectHelper::ObjectInfo(QStringLiteral("forms"), 0));
        unit->setPrivilegeMode(true);
        QVERIFY2(unit->refresh(conditions, order, FieldConstants::fieldViews), qPrintable(unit->lastError()));
        unit->setPrivilegeMode(false);
        QCOMPARE(ids(unit), expected);
    }

    void refusedConditionIsAnErrorAndLeavesNoRows()
    {
        ObjectDataUnit *unit = helper->getContentDataUnit(table(QStringLiteral("Роли")), {}, {});
        QVERIFY(unit->refresh());
        QVERIFY(unit->getDataItemsCount() > 0);
        QVERIFY(!unit->refresh({QStringLiteral("Роли.НетТакогоПоля = 1")}));
        QVERIFY(!unit->lastError().isEmpty());
        QCOMPARE(unit->getDataItemsCount(), 0);
        QVERIFY(!unit->refresh({QStringLiteral("Роли.Код = 1; DROP TABLE s_content.\"Роли\"")}));
        QVERIFY(unit->refresh());
        QCOMPARE(unit->getDataItemsCount(), 3);
    }
};

QTEST_GUILESS_MAIN(ObjectDataUnitTest)
#include "tst_objectdataunit.moc"
