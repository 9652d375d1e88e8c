// What a user is told when the server refuses a read of hers that worked a moment before: a
// record set (a table's window) and a meta-query tell the server's refusal in the same Russian
// words a raw read tells it with, whatever another program did between the two reads; SQLite's
// wording stays as it was.
//
// kuznetsova (a user who is no administrator) sees one contract, Д-2022/118.
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include "connectionstate.h"
#include "dbutils.h"
#include "demodatabase.h"
#include "metabaseconstants.h"
#include "objectdatahelper.h"
#include "objectdataunit.h"
#include "objecthelper.h"
#include "plugintestbed.h"
#include "programsettings.h"
#include "queryexecutor.h"
#include "rawsql.h"
#include "testsupport.h"
#include "translatormetaquery.h"

namespace {

const QString kuznetsova = QStringLiteral("kuznetsova");
const QString contracts = QStringLiteral("s_content.\"ДоговорныеДокументы\"");
const QString metaQuery = QStringLiteral("SELECT Д.НомерКонтракта FROM Справочники.ДоговорныеДокументы AS Д");

// What another program does between two reads of hers.
enum Change { ColumnDropped, RightRevoked, LockHeld, StatementTimedOut, SessionEnded };

ObjectHelper::ObjectInfo table(const QString &alias)
{
    return objectHelper->getObjectByAlias(alias, ObjectHelper::ObjectInfo(MetabaseConstants::dictTable, 0),
                                          ObjectHelper::ObjectInfo(MetabaseConstants::dictTables, 0));
}

bool runOn(const QSqlDatabase &db, const QStringList &statements)
{
    for (const QString &statement : statements) {
        QSqlQuery q(db);
        if (!q.exec(statement)) {
            qWarning().noquote() << statement << q.lastError().text();
            return false;
        }
    }
    return true;
}

} // namespace

class ReadRefusalsTest : public QObject
{
    Q_OBJECT
    DemoDatabase demo;
    ObjectDataHelper *helper = nullptr;
    TranslatorMetaQuery *translator = nullptr;

    // The contract numbers of her contracts' window; a failure as "<failed: why>".
    QString recordSet()
    {
        ObjectDataUnit *unit = helper->getContentDataUnit(table(QStringLiteral("ДоговорныеДокументы")), {},
                                                          ObjectHelper::ObjectInfo(QStringLiteral("readrefusals"), 0));
        const auto gone = qScopeGuard([&] { helper->deleteObjectDataUnit(unit); });
        if (!unit->refresh())
            return QStringLiteral("<failed: %1>").arg(unit->lastError());
        QStringList numbers;
        for (int row = 0; row < unit->getDataItemsCount(); ++row)
            numbers << unit->getObjectFieldValue(QStringLiteral("НомерКонтракта"), row).toString();
        return numbers.join(QStringLiteral(", "));
    }

    // The first column of every row a read gives, in its order.
    static QString firstColumn(QSqlQuery &query)
    {
        QStringList values;
        while (query.next())
            values << query.value(0).toString();
        return values.join(QStringLiteral(", "));
    }

    // The same through the meta-query.
    QString metaQueryRead()
    {
        QueryExecutor::Result r = helper->getQueryExecutor()->execQuery(metaQuery, false, false, {});
        if (!r.success)
            return QStringLiteral("<failed: %1>").arg(r.error);
        return firstColumn(r.query);
    }

    // The same through the translator alone, as the print's data sets read.
    QString translatedRead()
    {
        QMap<QString, QString> fieldMap;
        TranslatorMetaQuery::Result r = translator->execQuery(metaQuery, fieldMap, {}, false);
        if (!r.success)
            return QStringLiteral("<failed: %1>").arg(r.error);
        return firstColumn(r.query);
    }

private slots:
    void initTestCase()
    {
        if (TestSupport::isPostgresRun())
            VN_REQUIRE_POSTGRES();
        QVERIFY2(demo.setUp(QStringLiteral("readrefusals")), qPrintable(demo.errorString()));
        helper = new ObjectDataHelper();
        objectDataHelper = helper;
        translator = new TranslatorMetaQuery(false, nullptr);
        objectTranslatorMetaQuery = translator;
    }
    void cleanupTestCase()
    {
        delete translator;
        delete helper;
        demo.tearDown();
    }

    // Each read is read once as it was before the change (so that its statement is kept), then
    // after it; the change undone, both read again.
    void aRefusedReadIsToldInRussian_data()
    {
        QTest::addColumn<int>("change");
        QTest::addColumn<bool>("serverOnly");
        // What each read tells; one ending in "…" is the beginning of it.
        QTest::addColumn<QString>("recordSetTold");
        QTest::addColumn<QString>("metaQueryTold");
        const bool pg = demo.isPostgres();
        // The record set's statement is the program's own: no place in it is told. The
        // meta-query's place is the one in her text.
        QTest::newRow("a column dropped by another program")
            << int(ColumnDropped) << false
            << (pg ? QStringLiteral("в запросе нет столбца «vn_t.НомерКонтракта» [42703]")
                   : QStringLiteral("no such column: vn_t.НомерКонтракта"))
            << (pg ? QStringLiteral("в запросе нет столбца «Д.НомерКонтракта» (позиция 8) [42703]")
                   : QStringLiteral("в запросе нет столбца «Д.НомерКонтракта»"));
        const QString noRight =
            QStringLiteral("Нет прав: сервер базы данных не дал выполнить действие (таблица «ДоговорныеДокументы»)");
        QTest::newRow("a right revoked from her role") << int(RightRevoked) << true << noRight << noRight;
        const QString held = QStringLiteral("Таблица «ДоговорныеДокументы» занята: её держит сеанс пользователя «%1» "
                                            "(программа «tst_readrefusals», процесс сервера …")
                                 .arg(qEnvironmentVariable("VN_TEST_PG_DEMO_USER", QStringLiteral("demo")));
        QTest::newRow("a table another program holds past the lock limit") << int(LockHeld) << true << held << held;
        QTest::newRow("a read stopped at the server's time limit")
            << int(StatementTimedOut) << true
            << QStringLiteral("запрос остановлен: он выполнялся дольше, чем позволяет сервер базы данных [57014]")
            << QStringLiteral("запрос остановлен: он выполнялся дольше 0,3 с, предела, заданного в настройках");
        QTest::newRow("the session ended by the server")
            << int(SessionEnded) << true << ConnectionState::lostText(true) << ConnectionState::lostText(true);
    }
    void aRefusedReadIsToldInRussian()
    {
        QFETCH(int, change);
        QFETCH(bool, serverOnly);
        QFETCH(QString, recordSetTold);
        QFETCH(QString, metaQueryTold);
        const bool pg = demo.isPostgres();
        if (serverOnly && !pg)
            QSKIP("a refusal of the server's own");
        OtherProgram program;
        QSqlDatabase &other = program.db;
        QVERIFY2(other.isOpen(), qPrintable(other.lastError().text()));
        QSqlDatabase own = dbUtils->getDb();
        QVERIFY(demo.connectUser(kuznetsova));
        const QString hers = QStringLiteral("Д-2022/118");
        QCOMPARE(recordSet(), hers);
        QCOMPARE(metaQueryRead(), hers);
        QCOMPARE(translatedRead(), hers);

        QStringList undo, ownUndo;
        QString told[3];
        auto back = qScopeGuard([&] {
            runOn(own, ownUndo);
            runOn(other, undo);
            ProgramSettings settings;
            settings.remove(QStringLiteral("Database/QueryTimeLimit"));
        });
        const auto eachRead = [&](const std::function<void()> &before, const std::function<void()> &after) {
            before();
            told[0] = recordSet();
            after();
            before();
            told[1] = metaQueryRead();
            after();
            before();
            told[2] = translatedRead();
            after();
        };
        const auto nothing = [] {};
        switch (Change(change)) {
        case ColumnDropped: {
            QString type = QStringLiteral("TEXT");
            QSqlQuery typeOf(other);
            if (pg) {
                QVERIFY(typeOf.exec(QStringLiteral("SELECT format_type(atttypid, atttypmod) FROM pg_attribute WHERE attrelid = "
                                                   "'%1'::regclass AND attname = 'НомерКонтракта'")
                                        .arg(contracts)) && typeOf.next());
                type = typeOf.value(0).toString();
            }
            const QStringList keep{
                QStringLiteral("CREATE TABLE s_content.vn_kept AS SELECT \"Код\", \"НомерКонтракта\" FROM %1").arg(contracts),
                QStringLiteral("ALTER TABLE %1 DROP COLUMN \"НомерКонтракта\"").arg(contracts)};
            QVERIFY(runOn(other, keep));
            undo = QStringList{
                QStringLiteral("ALTER TABLE %1 ADD COLUMN \"НомерКонтракта\" %2")
                    .arg(contracts, type),
                QStringLiteral("UPDATE %1 SET \"НомерКонтракта\" = (SELECT k.\"НомерКонтракта\" FROM s_content.vn_kept k "
                               "WHERE k.\"Код\" = %1.\"Код\")")
                    .arg(contracts),
                QStringLiteral("DROP TABLE s_content.vn_kept")};
            eachRead(nothing, nothing);
            break;
        }
        case RightRevoked:
            QVERIFY(runOn(other, {QStringLiteral("REVOKE SELECT ON %1 FROM CURRENT_USER").arg(contracts)}));
            undo = QStringList{QStringLiteral("GRANT SELECT ON %1 TO CURRENT_USER").arg(contracts)};
            eachRead(nothing, nothing);
            break;
        case LockHeld:
            QVERIFY(runOn(other, {QStringLiteral("BEGIN"),
                                  QStringLiteral("LOCK TABLE %1 IN ACCESS EXCLUSIVE MODE").arg(contracts)}));
            undo = QStringList{QStringLiteral("ROLLBACK")};
            QVERIFY(runOn(own, {QStringLiteral("SET lock_timeout = 300")}));
            ownUndo = QStringList{QStringLiteral("RESET lock_timeout")};
            eachRead(nothing, nothing);
            break;
        case StatementTimedOut: {
            QVERIFY(runOn(other, {QStringLiteral("BEGIN"),
                                  QStringLiteral("LOCK TABLE %1 IN ACCESS EXCLUSIVE MODE").arg(contracts)}));
            undo = QStringList{QStringLiteral("ROLLBACK")};
            QVERIFY(runOn(own, {QStringLiteral("SET lock_timeout = 0"), QStringLiteral("SET statement_timeout = 300")}));
            ownUndo = QStringList{QStringLiteral("RESET statement_timeout"), QStringLiteral("RESET lock_timeout")};
            ProgramSettings settings;
            settings.setValue(QStringLiteral("Database/QueryTimeLimit"), QStringLiteral("0.3"));
            eachRead(nothing, nothing);
            break;
        }
        case SessionEnded:
            // A read refused from its start is read once more on the session opened anew: both
            // are cut.
            eachRead([&] { QVERIFY(TestSupport::cutSessionAtRead(other, contracts, false, QString(), 2)); },
                     [&] { QVERIFY(TestSupport::sessionWasCut(other, contracts)); });
            break;
        }
        const auto seen = [](const QString &told, const QString &expected) {
            const QString failed = QStringLiteral("<failed: %1>").arg(expected);
            if (!expected.endsWith(QStringLiteral("…")))
                return told == failed;
            return told.startsWith(failed.left(failed.size() - 2));
        };
        QVERIFY2(seen(told[0], recordSetTold), qPrintable(told[0]));
        QVERIFY2(seen(told[1], metaQueryTold), qPrintable(told[1]));
        QVERIFY2(seen(told[2], metaQueryTold), qPrintable(told[2]));
        back.dismiss();
        runOn(own, ownUndo);
        QVERIFY(runOn(other, undo));
        {
            ProgramSettings settings;
            settings.remove(QStringLiteral("Database/QueryTimeLimit"));
        }
        QCOMPARE(recordSet(), hers);
        QCOMPARE(metaQueryRead(), hers);
        QCOMPARE(translatedRead(), hers);
    }

    // A column another program dropped is told at the place her text names it: after the alias of
    // the table the server names (another table of the read may have a column of the same name),
    // never inside a value she wrote nor at a name she gives (a column's title, quoted or not), a
    // quoted name from its alias on; the place the client library writes into the message, in
    // whichever of its languages, is no place in her text.
    void anUnknownColumnIsPlacedInHerText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("told");
        const QString from = QStringLiteral(" FROM Справочники.ДоговорныеДокументы AS Д");
        const QString missing = QStringLiteral("ERROR:  column Д.НомерКонтракта does not exist at character 8");
        const QString toldAt = QStringLiteral("в запросе нет столбца «Д.НомерКонтракта» (позиция %1) [42703]");
        QTest::newRow("the column of the table the server names")
            << QStringLiteral("SELECT К.НомерКонтракта, Д.НомерКонтракта FROM Справочники.ДоговорныеДокументы AS К "
                              "JOIN Справочники.ДоговорныеДокументы AS Д ON Д.Код = К.Код")
            << missing << toldAt.arg(26);
        QTest::newRow("a value naming the column")
            << QStringLiteral("SELECT Д.Код") + from + QStringLiteral(" WHERE Д.Вид <> 'Д.НомерКонтракта' AND Д.НомерКонтракта <> ''")
            << missing << toldAt.arg(94);
        QTest::newRow("a quoted name") << QStringLiteral("SELECT Д.\"НомерКонтракта\"") + from << missing << toldAt.arg(8);
        QTest::newRow("the place written in Russian") << QStringLiteral("SELECT Д.НомерКонтракта") + from
                                                      << QStringLiteral("ERROR:  column Д.НомерКонтракта does not exist символ 8")
                                                      << toldAt.arg(8);
        QTest::newRow("a parameter of the column's name before it")
            << QStringLiteral("SELECT Д.Код") + from + QStringLiteral(" WHERE Д.Вид = :НомерКонтракта OR НомерКонтракта <> ''")
            << missing << toldAt.arg(89);
        QTest::newRow("a column title of the column's name before it")
            << QStringLiteral("SELECT Д.Код AS \"Д.НомерКонтракта\", Д.НомерКонтракта") + from << missing << toldAt.arg(37);
        QTest::newRow("a column title holding the column's name before it")
            << QStringLiteral("SELECT Д.Код AS \"итог Д.НомерКонтракта\", Д.НомерКонтракта") + from << missing << toldAt.arg(42);
        QTest::newRow("a column title of the name the server gives alone")
            << QStringLiteral("SELECT Д.Код AS НомерКонтракта, Д.НомерКонтракта") + from
            << QStringLiteral("ERROR:  column НомерКонтракта does not exist at character 8")
            << QStringLiteral("в запросе нет столбца «НомерКонтракта» (позиция 33) [42703]");
        QTest::newRow("a column title without AS of the column's name before it")
            << QStringLiteral("SELECT Д.Код \"Д.НомерКонтракта\", Д.НомерКонтракта") + from << missing << toldAt.arg(34);
        QTest::newRow("a column title without AS of the name the server gives alone")
            << QStringLiteral("SELECT Д.Код НомерКонтракта, Д.НомерКонтракта") + from
            << QStringLiteral("ERROR:  column НомерКонтракта does not exist at character 8")
            << QStringLiteral("в запросе нет столбца «НомерКонтракта» (позиция 30) [42703]");
        QTest::newRow("a table alias without AS of the name the server gives alone")
            << QStringLiteral("SELECT Д.Код FROM Справочники.ДоговорныеДокументы НомерКонтракта "
                              "CROSS JOIN Справочники.ДоговорныеДокументы Д WHERE Д.НомерКонтракта <> ''")
            << QStringLiteral("ERROR:  column НомерКонтракта does not exist at character 8")
            << QStringLiteral("в запросе нет столбца «НомерКонтракта» (позиция 117) [42703]");
        QTest::newRow("a column title after as in small letters and a line break")
            << QStringLiteral("SELECT Д.Код as\n  НомерКонтракта, Д.НомерКонтракта") + from
            << QStringLiteral("ERROR:  column НомерКонтракта does not exist at character 8")
            << QStringLiteral("в запросе нет столбца «НомерКонтракта» (позиция 35) [42703]");
        QTest::newRow("a column her text does not name")
            << QStringLiteral("SELECT Д.Код") + from << missing
            << QStringLiteral("в запросе нет столбца «Д.НомерКонтракта» [42703]");
    }
    void anUnknownColumnIsPlacedInHerText()
    {
        QFETCH(QString, text);
        QFETCH(QString, error);
        QFETCH(QString, told);
        const QSqlError failure(QString(), error, QSqlError::StatementError, QStringLiteral("42703"));
        QCOMPARE(QueryExecutor::placedInText(RawSql::databaseReason(error, QStringLiteral("42703")), failure, text, {}),
                 told);
    }
};

QTEST_GUILESS_MAIN(ReadRefusalsTest)
#include "tst_readrefusals.moc"
