// The rule of the rows that belong to a contract in each form the record services put it in: a
// read of the whole table (the contracts the user may see looked up once), a read with a
// condition and a single record's statement (the access registers asked row by row), and a
// meta-query; while the record-access register names the table and while it does not. They
// must agree row for row.
//
// kuznetsova (organisation 5) sees contract 5 only; demo holds the administrator role.
#include <QTest>

#include "dbutils.h"
#include "demodatabase.h"
#include "metabaseconstants.h"
#include "objectdatahelper.h"
#include "objectdataunit.h"
#include "objecthelper.h"
#include "queryexecutor.h"
#include "testsupport.h"

namespace {

const QString stages = QStringLiteral("Этапы");
const QString named = QStringLiteral("ДоступОрганизацийКЗаписям");

ObjectHelper::ObjectInfo tableInfo(const QString &alias)
{
    return objectHelper->getObjectByAlias(alias, ObjectHelper::ObjectInfo(MetabaseConstants::dictTable, 0),
                                          ObjectHelper::ObjectInfo(MetabaseConstants::dictTables, 0));
}

QString purpose(const QString &alias)
{
    return objectDataHelper->purposeOf(objectHelper->metaObjectByAlias(alias));
}

quint64 insert(const QString &alias, const QVariantMap &values)
{
    QList<FieldInfo> fields;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        fields << FieldInfo(it.key(), it.value(), QString(), QString());
    quint64 id = 0;
    return objectDataHelper->insertObject(purpose(alias), id, fields).isSuccess() ? id : 0;
}

QString uuidOf(quint64 stage)
{
    ObjectDataUnit *unit = objectDataHelper->getContentDataUnit(ObjectHelper::ObjectInfo(MetabaseConstants::dictItem, stage),
                                                                tableInfo(stages));
    unit->setPrivilegeMode(true);
    const QString uuid = unit->refresh() ? unit->getObjectDataItem(0, 1).text : QString();
    objectDataHelper->deleteObjectDataUnit(unit);
    return uuid;
}

// The stage ids a record set of the table reads under the conditions.
QList<quint64> readIds(const QStringList &conditions)
{
    ObjectDataUnit *unit = objectDataHelper->getContentDataUnit(tableInfo(stages), {},
                                                                ObjectHelper::ObjectInfo(QStringLiteral("contractrows"), 0));
    QList<quint64> ids;
    if (unit->refresh(conditions))
        for (int row = 0; row < unit->getDataItemsCount(); ++row)
            ids << unit->getObjectDataItem(row, 100).id;
    else
        ids << 0;
    objectDataHelper->deleteObjectDataUnit(unit);
    return ids;
}

} // namespace

class ContractRowsTest : public QObject
{
    Q_OBJECT
    DemoDatabase demo;
    ObjectDataHelper *helper = nullptr;
    // Her contract's stage, a stage of hidden contract 1, a stage without contract.
    quint64 hers = 0, underHidden = 0, loose = 0;
    QList<quint64> registerRows;

    // The demo's six stages and the three made here.
    QList<quint64> all() const { return {1, 2, 3, 4, 5, 6, hers, underHidden, loose}; }

    // The stage ids the current user sees, read in the given form.
    QList<quint64> seen(const QString &form)
    {
        QList<quint64> ids;
        if (form == QLatin1String("whole table")) {
            ids = readIds({});
        } else if (form == QLatin1String("with a condition")) {
            ids = readIds({QStringLiteral("Этапы.Код > 0")});
        } else if (form == QLatin1String("record by record")) {
            for (const quint64 id : all()) {
                ObjectDataUnit *card = helper->getContentDataUnit(ObjectHelper::ObjectInfo(MetabaseConstants::dictItem, id),
                                                                  tableInfo(stages));
                const bool read = card->refresh() && card->getDataItemsCount() == 1;
                helper->deleteObjectDataUnit(card);
                const bool hidden = helper->isRecordHidden(ObjectHelper::ObjectInfo(MetabaseConstants::dictItem, id),
                                                           tableInfo(stages));
                if (read != !hidden)
                    return {0};
                if (read)
                    ids << id;
            }
        } else {
            QueryExecutor::Result r =
                helper->getQueryExecutor()->execQuery(QStringLiteral("SELECT Т.Код FROM Справочники.Этапы AS Т"), true, false, {});
            if (!r.success)
                return {0};
            while (r.query.next())
                ids << r.query.value(0).toULongLong();
        }
        std::sort(ids.begin(), ids.end());
        return ids;
    }

private slots:
    void initTestCase()
    {
        if (TestSupport::isPostgresRun())
            VN_REQUIRE_POSTGRES();
        QVERIFY2(demo.setUp(QStringLiteral("contractrows")), qPrintable(demo.errorString()));
        helper = new ObjectDataHelper();
        objectDataHelper = helper;
        QVERIFY(demo.connectUser(DemoDatabase::demoLogin));
        hers = insert(stages, {{QStringLiteral("Номер"), QStringLiteral("Её")}, {QStringLiteral("НомерКонтракта"), 5}});
        underHidden = insert(stages, {{QStringLiteral("Номер"), QStringLiteral("Чужой")}, {QStringLiteral("НомерКонтракта"), 1}});
        loose = insert(stages, {{QStringLiteral("Номер"), QStringLiteral("Ничей")}});
        QVERIFY(hers && underHidden && loose);
    }
    void cleanupTestCase()
    {
        delete helper;
        demo.tearDown();
    }
    void cleanup() { QVERIFY(demo.connectUser(DemoDatabase::demoLogin)); }

    void everyFormAgrees_data()
    {
        QTest::addColumn<bool>("namedTable");
        QTest::addColumn<QString>("form");
        for (const bool namedTable : {false, true})
            for (const char *form : {"whole table", "with a condition", "record by record", "meta-query"})
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(namedTable ? QStringLiteral("register names stages")
                                                                                 : QStringLiteral("register names no stage"),
                                                                      QLatin1String(form))))
                    << namedTable << QString::fromLatin1(form);
    }
    void everyFormAgrees()
    {
        QFETCH(bool, namedTable);
        QFETCH(QString, form);
        // The register as an import leaves it: her contract's stage named for demo's organisation,
        // the hidden contract's stage for hers, the stage without contract for demo's.
        if (namedTable && registerRows.isEmpty()) {
            for (const auto &row : {qMakePair(hers, 2), qMakePair(underHidden, 5), qMakePair(loose, 2)}) {
                registerRows << insert(named, {{QStringLiteral("Организация"), row.second},
                                               {QStringLiteral("ИмяОбъекта"), QStringLiteral("Справочники.Этапы")},
                                               {QStringLiteral("UuidОбъекта"), uuidOf(row.first)}});
                QVERIFY(registerRows.last());
            }
        }
        QVERIFY(demo.connectUser(QStringLiteral("kuznetsova")));
        // Without register rows a stage follows its contract and one without contract is open;
        // with them the register adds the hidden contract's stage and closes the loose one.
        const QList<quint64> expected = namedTable ? QList<quint64>{hers, underHidden} : QList<quint64>{hers, loose};
        QCOMPARE(seen(form), expected);
        QVERIFY(demo.connectUser(DemoDatabase::demoLogin));
        QCOMPARE(seen(form), all());
    }
};

QTEST_MAIN(ContractRowsTest)
#include "tst_contractrows.moc"
