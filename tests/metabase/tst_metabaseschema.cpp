// The schema built from the shipped metadata, on SQLite and PostgreSQL: built twice without a
// change, extended when the metadata grows, filled with the demo data, counting the changes of
// the tables that say who is who, and bringing the UUIDs stored before they were kept in one
// form to that form.
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QUuid>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include "demodataloader.h"
#include "objecthelper.h"
#include "recordaccesspolicy.h"
#include "rightschanges.h"
#include "schemabuilder.h"
#include "storednames.h"
#include "testsupport.h"

class MetabaseSchemaTest : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir tmp;
    QString pgName;
    QSqlDatabase db;
    ObjectHelper *helper = nullptr;

    bool postgres() const { return TestSupport::isPostgresRun(); }

    // Tables and their columns, as the database reports them.
    QStringList catalogue()
    {
        QStringList result;
        for (const MetaObject *o : helper->metaObjects()) {
            if (!o->isTable())
                continue;
            QSqlQuery q(db);
            if (postgres()) {
                q.prepare("SELECT column_name, data_type FROM information_schema.columns WHERE table_schema = ? "
                          "AND table_name = ? ORDER BY ordinal_position");
                q.addBindValue(o->schema);
                q.addBindValue(o->storedName);
                q.exec();
            } else {
                q.exec(QStringLiteral("PRAGMA %1.table_info('%2')").arg(o->schema, o->storedName));
            }
            while (q.next())
                result << o->storedName + '.' + q.value(postgres() ? 0 : 1).toString() + ' '
                        + q.value(postgres() ? 1 : 2).toString();
        }
        return result;
    }

    QVariant scalar(const QString &sql)
    {
        QSqlQuery q(db);
        if (!q.exec(sql) || !q.next()) {
            qWarning() << sql << q.lastError().text();
            return QVariant();
        }
        return q.value(0);
    }

    QString writeMeta(const QByteArray &fields)
    {
        const QString path = tmp.filePath(QStringLiteral("grow.json"));
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write("{\"format\":\"vespera-metabase\",\"version\":1,\"objects\":["
                "{\"type\":\"dict_table\",\"alias\":\"Пользователи\"},"
                "{\"type\":\"register_table\",\"alias\":\"ПроверкаРасширения\",\"fields\":[" + fields + "]}]}");
        return path;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(tmp.isValid());
        helper = new ObjectHelper(QStringLiteral("s_content_meta"), this);
        QVERIFY2(helper->isLoaded(), qPrintable(helper->errorString()));
        if (postgres()) {
            VN_REQUIRE_POSTGRES();
            QString error;
            pgName = TestSupport::createPostgresDatabase(QStringLiteral("metabase"), &error);
            QVERIFY2(!pgName.isEmpty(), qPrintable(error));
            const TestSupport::PostgresServer s = TestSupport::postgresServer();
            db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("schema"));
            db.setHostName(s.host);
            db.setPort(s.port);
            db.setUserName(s.adminUser);
            db.setDatabaseName(pgName);
            QVERIFY2(db.open(), qPrintable(db.lastError().text()));
        } else {
            db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("schema"));
            db.setDatabaseName(tmp.filePath(QStringLiteral("main.sqlite")));
            QVERIFY(db.open());
            QSqlQuery q(db);
            for (const char *schema : {"s_content", "s_meta"})
                QVERIFY(q.exec(QStringLiteral("ATTACH DATABASE '%1' AS %2")
                                   .arg(tmp.filePath(QString::fromLatin1(schema) + ".sqlite"), QLatin1String(schema))));
        }
    }

    void cleanupTestCase()
    {
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("schema"));
        if (!pgName.isEmpty())
            TestSupport::dropPostgresDatabase(pgName);
    }

    void schemaBuiltTwiceChangesNothing()
    {
        SchemaBuilder builder(*helper, db);
        QVERIFY2(builder.build(), qPrintable(builder.errorString()));
        QVERIFY(builder.statements().size() > 50);
        const QStringList first = catalogue();

        SchemaBuilder again(*helper, db);
        QVERIFY2(again.build(), qPrintable(again.errorString()));
        QVERIFY2(again.statements().isEmpty(), qPrintable(again.statements().join('\n')));
        QCOMPARE(catalogue(), first);

        // The stored names a caller's SQL relies on are there.
        QVERIFY(scalar("SELECT COUNT(*) FROM s_content.report_requests").isValid());
        QVERIFY(scalar("SELECT COUNT(request_text) FROM s_content.report_requests").isValid());
        QVERIFY(scalar("SELECT COUNT(name_full) FROM s_content.user_reports").isValid());
        QVERIFY(scalar("SELECT COUNT(*) FROM s_meta.t_query").isValid());
        QVERIFY(scalar(QStringLiteral("SELECT COUNT(\"Логин\") FROM s_content.\"Пользователи\"")).isValid());
        const QString longColumn = StoredNames::forAlias(
            QStringLiteral("ОбязательстваПоПравамНаРидПриВыполненииРаботыЗаказчика"));
        QVERIFY(scalar(QStringLiteral("SELECT COUNT(%1) FROM s_content.\"ДоговорныеДокументы\"")
                           .arg(StoredNames::quoted(longColumn))).isValid());
    }

    // Records are found one at a time by the columns that hold a UUID (a record's own, the
    // exchange's identifier an import matches by, the record named in the access register):
    // the database looks each up through an index, not by reading the whole table.
    void recordsAreLookedUpByTheirUuidThroughAnIndex_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("column");
        QTest::newRow("a contract's own") << "ДоговорныеДокументы" << "УУИД";
        QTest::newRow("a stage's own") << "Этапы" << "УУИД";
        QTest::newRow("an organisation's exchange identifier") << "Организации" << "Ууидгезо";
        QTest::newRow("a contract's exchange identifier") << "ДоговорныеДокументы" << "Ууидгезо";
        QTest::newRow("the record named in the access register") << "ДоступОрганизацийКЗаписям" << "UuidОбъекта";
    }
    void recordsAreLookedUpByTheirUuidThroughAnIndex()
    {
        QFETCH(QString, table);
        QFETCH(QString, column);
        SchemaBuilder builder(*helper, db);
        QVERIFY2(builder.build(), qPrintable(builder.errorString()));
        const MetaObject *object = helper->metaObjectByAlias(table);
        QVERIFY(object);
        const MetaField *field = object->field(column);
        QVERIFY(field);
        QSqlQuery q(db);
        if (postgres())
            QVERIFY(q.exec(QStringLiteral("SET enable_seqscan = off")));
        const QString lookUp = QStringLiteral("SELECT 1 FROM %1 WHERE %2 = 'x'")
                                   .arg(StoredNames::qualified(object->schema, object->storedName),
                                        StoredNames::quoted(field->storedName));
        QVERIFY2(q.exec((postgres() ? QStringLiteral("EXPLAIN ") : QStringLiteral("EXPLAIN QUERY PLAN ")) + lookUp),
                 qPrintable(q.lastError().text()));
        QStringList plan;
        while (q.next())
            plan << q.value(postgres() ? 0 : 3).toString();
        if (postgres())
            QVERIFY(q.exec(QStringLiteral("RESET enable_seqscan")));
        QVERIFY2(plan.join(QLatin1Char(' ')).contains(QStringLiteral("INDEX"), Qt::CaseInsensitive), qPrintable(plan.join('\n')));
    }

    // Every insert, update and delete of a table that says who is who moves its schema's
    // counter, whoever writes it in plain SQL; a write rolled back and a write of another table
    // do not.
    void rightsChangesAreCountedByTheDatabase_data()
    {
        QTest::addColumn<QString>("alias");
        for (const QString &alias : RightsChanges::tableAliases())
            QTest::newRow(alias.toUtf8().constData()) << alias;
    }
    void rightsChangesAreCountedByTheDatabase()
    {
        QFETCH(QString, alias);
        const MetaObject *table = helper->metaObjectByAlias(alias);
        QVERIFY(table);
        const QString sql = RightsChanges::readStatement(*helper);
        const QStringList schemas = RightsChanges::schemas(*helper);
        QCOMPARE(schemas, (QStringList{QStringLiteral("s_content"), QStringLiteral("s_meta")}));
        auto counters = [&] {
            QSqlQuery q(db);
            QStringList values;
            if (q.exec(sql) && q.next())
                for (int i = 0; i < schemas.size(); ++i)
                    values << q.value(i).toString();
            return values.join(QLatin1Char('/'));
        };
        const QString ref = StoredNames::qualified(table->schema, table->storedName);
        const QString key = StoredNames::quoted(table->field(table->keyField())->storedName);
        const QString uuid = StoredNames::quoted(table->field(table->uuidField())->storedName);
        // Where only some rows count (the options: the administrator role's option), the rows
        // written are such rows; on PostgreSQL a row of another value, a user's own option,
        // moves nothing.
        const RightsChanges::CountedRows counted = RightsChanges::countedRows(alias);
        const MetaField *marked = counted.field.isEmpty() ? nullptr : table->field(counted.field);
        const QString column = marked ? QStringLiteral(", ") + StoredNames::quoted(marked->storedName) : QString();
        const auto value = [&counted, marked](const QString &v) {
            return marked ? QStringLiteral(", '%1'").arg(v) : QString();
        };
        const QStringList writes{QStringLiteral("INSERT INTO %1 (%2, %3%4) VALUES (777001, 'x'%5)")
                                     .arg(ref, key, uuid, column, value(counted.value)),
                                 QStringLiteral("UPDATE %1 SET %3 = 'y' WHERE %2 = 777001").arg(ref, key, uuid),
                                 QStringLiteral("DELETE FROM %1 WHERE %2 = 777001").arg(ref, key)};
        QSqlQuery q(db);
        QString seen = counters();
        QVERIFY(!seen.isEmpty());
        for (const QString &write : writes) {
            QVERIFY2(q.exec(write), qPrintable(q.lastError().text()));
            const QString now = counters();
            QVERIFY2(now != seen, qPrintable(write));
            seen = now;
        }
        if (marked && postgres()) {
            for (const QString &write : {QStringLiteral("INSERT INTO %1 (%2, %3%4) VALUES (777002, 'x'%5)")
                                             .arg(ref, key, uuid, column, value(QStringLiteral("ПериодОбновленияНапоминаний"))),
                                         QStringLiteral("DELETE FROM %1 WHERE %2 = 777002").arg(ref, key)})
                QVERIFY2(q.exec(write), qPrintable(q.lastError().text()));
            QCOMPARE(counters(), seen);
        }
        QVERIFY(db.transaction());
        QVERIFY(q.exec(writes.first()));
        QVERIFY(db.rollback());
        QCOMPARE(counters(), seen);
        QVERIFY(q.exec(QStringLiteral("UPDATE s_content.\"Организации\" SET \"УУИД\" = \"УУИД\"")));
        QCOMPARE(counters(), seen);
    }

    // A database of an earlier release counted every options row with a function run as its
    // caller, whom the counter's grants then had to let write it: the owner's next build brings
    // the counting run as the owner, the options counted by their rows, and changes nothing more
    // when run again.
    void anEarlierCountingIsBroughtToItsPresentForm()
    {
        if (!postgres())
            QSKIP("PostgreSQL's triggers");
        const MetaObject *options = helper->metaObjectByAlias(QStringLiteral("options"));
        const QString ref = StoredNames::qualified(options->schema, options->storedName);
        const QString stem = QStringLiteral("vn_rights_") + QString::fromLatin1(QCryptographicHash::hash(
            (options->schema + QLatin1Char('.') + options->storedName).toUtf8(), QCryptographicHash::Sha1).left(6).toHex());
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("DROP TRIGGER IF EXISTS %1_rows ON %2").arg(stem, ref)));
        QVERIFY(q.exec(QStringLiteral("DROP TRIGGER IF EXISTS %1_truncate ON %2").arg(stem, ref)));
        QVERIFY(q.exec(QStringLiteral("CREATE OR REPLACE FUNCTION s_meta.vn_count_rights_change() RETURNS trigger LANGUAGE "
                                      "plpgsql AS $$ BEGIN UPDATE s_meta.vn_rights_changes SET changes = changes + 1 "
                                      "WHERE id = 1; RETURN NULL; END $$")));
        QVERIFY(q.exec(QStringLiteral("CREATE TRIGGER %1 AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON %2 FOR EACH "
                                      "STATEMENT EXECUTE PROCEDURE s_meta.vn_count_rights_change()").arg(stem, ref)));
        const QString form = QStringLiteral(
            "SELECT (SELECT bool_and(p.prosecdef) FROM pg_proc p WHERE p.proname = 'vn_count_rights_change') || ' ' || "
            "(SELECT string_agg(t.tgname, ',' ORDER BY t.tgname) FROM pg_trigger t WHERE t.tgrelid = '%1'::regclass "
            "AND t.tgname LIKE 'vn\\_rights\\_%')").arg(ref);
        QCOMPARE(scalar(form).toString(), QStringLiteral("false %1").arg(stem));
        SchemaBuilder builder(*helper, db);
        QVERIFY2(builder.build(), qPrintable(builder.errorString()));
        QCOMPARE(scalar(form).toString(), QStringLiteral("true %1_rows,%1_truncate").arg(stem));
        QVERIFY2(builder.warnings().isEmpty(), qPrintable(builder.warnings().join(QLatin1Char('\n'))));
        SchemaBuilder again(*helper, db);
        QVERIFY2(again.build(), qPrintable(again.errorString()));
        QCOMPARE(again.statements(), QStringList());
    }

    void sqliteNeedsItsSchemasAttached()
    {
        if (postgres())
            QSKIP("SQLite only");
        QSqlDatabase bare = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bare"));
        bare.setDatabaseName(tmp.filePath(QStringLiteral("bare.sqlite")));
        QVERIFY(bare.open());
        {
            SchemaBuilder builder(*helper, bare);
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("not attached")));
            QVERIFY(!builder.build());
            QVERIFY(builder.errorString().contains(QStringLiteral("s_content")));
        }
        bare.close();
        bare = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("bare"));
    }

    void schemaGrowsWithTheMetadataKeepingRows()
    {
        ObjectHelper small(QStringLiteral("grow"), writeMeta("{\"alias\":\"Первое\"}"));
        QVERIFY2(small.isLoaded(), qPrintable(small.errorString()));
        SchemaBuilder builder(small, db);
        QVERIFY2(builder.build(), qPrintable(builder.errorString()));
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("INSERT INTO s_content.\"ПроверкаРасширения\" (\"Первое\") VALUES ('строка')")));

        ObjectHelper grown(QStringLiteral("grow"),
                           writeMeta("{\"alias\":\"Первое\"},{\"alias\":\"Второе\",\"type\":\"date\"}"));
        SchemaBuilder extend(grown, db);
        QVERIFY2(extend.build(), qPrintable(extend.errorString()));
        QCOMPARE(extend.statements().size(), 1);
        QVERIFY(extend.statements().first().startsWith(QStringLiteral("ALTER TABLE")));
        QCOMPARE(scalar(QStringLiteral("SELECT \"Первое\" FROM s_content.\"ПроверкаРасширения\"")).toString(),
                 QStringLiteral("строка"));
        QVERIFY(scalar(QStringLiteral("SELECT \"Второе\" FROM s_content.\"ПроверкаРасширения\"")).isNull());
    }

    void demoDataLoads()
    {
        DemoDataLoader loader(*helper, db);
        QVERIFY2(loader.load(), qPrintable(loader.errorString()));
        QVERIFY(loader.rowsLoaded() > 100);

        // The demo account logs in with the digest the users helper computes.
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("SELECT \"Соль\", \"Пароль\", \"Код\" FROM s_content.\"Пользователи\" WHERE \"Логин\" = 'demo'")));
        QVERIFY(q.next());
        const QByteArray digest = QCryptographicHash::hash((q.value(0).toString() + QStringLiteral("demo")).toLatin1(),
                                                           QCryptographicHash::Sha1).toHex();
        QCOMPARE(q.value(1).toString(), QString::fromLatin1(digest));
        const qlonglong demoId = q.value(2).toLongLong();

        // ... and holds the administrator role, named by the option's UUID.
        const QString adminUuid = helper->getOptionValue(QStringLiteral("УУИДРолиАдминистратора")).toString();
        QVERIFY(q.prepare(QStringLiteral("SELECT COUNT(*) FROM s_content.\"СоответствиеРолейИПользователей\" m "
                                         "JOIN s_content.\"Роли\" r ON r.\"Код\" = m.\"Роль\" "
                                         "WHERE r.\"УУИД\" = ? AND m.\"Пользователь\" = ?")));
        q.addBindValue(adminUuid);
        q.addBindValue(demoId);
        QVERIFY(q.exec() && q.next());
        QCOMPARE(q.value(0).toInt(), 1);

        for (const char *table : {"ГрифыСекретности", "ПроведениеПатентныхИсследований"})
            QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM s_content.\"%1\" WHERE \"Наименование\" = 'Не определено'")
                                .arg(QString::fromUtf8(table))).toInt(), 1);
        // This alias takes 64 bytes, so its table has the short stored name.
        const QString types = StoredNames::forAlias(QStringLiteral("ТипыДоговоровОРаспоряженииПравом"));
        QVERIFY(types.endsWith(QLatin1Char('_') + types.right(8)) && types.toUtf8().size() <= 63);
        QCOMPARE(scalar(QStringLiteral("SELECT \"Наименование\" FROM s_content.%1 WHERE \"УУИД\" = 'ДоговорОбОтчужденииИскПрава'")
                            .arg(StoredNames::quoted(types))).toString(),
                 QStringLiteral("Договор об отчуждении исключительного права"));
        // A contract three levels down.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM s_content.\"ДоговорныеДокументы\" c "
                                       "JOIN s_content.\"ДоговорныеДокументы\" p ON p.\"Код\" = c.\"ИдентификаторРодительскойЗаписи\" "
                                       "JOIN s_content.\"ДоговорныеДокументы\" g ON g.\"Код\" = p.\"ИдентификаторРодительскойЗаписи\"")).toInt(), 1);
        // The record-access rows name the "Форма1" card, and each load journal for the first
        // organisation of the user who loaded it (as the import names its journal), by the UUIDs
        // the loader gave them.
        QCOMPARE(scalar(QStringLiteral("SELECT a.\"UuidОбъекта\" FROM s_content.\"ДоступОрганизацийКЗаписям\" a WHERE a.\"Код\" = 1")).toString(),
                 scalar(QStringLiteral("SELECT \"УУИД\" FROM s_content.\"Форма1\" WHERE \"Код\" = 1")).toString());
        QCOMPARE(scalar(QStringLiteral(
                     "SELECT COUNT(*) FROM s_content.\"ЖурналЗагрузокИзЛемб\" j JOIN s_content.\"ДоступОрганизацийКЗаписям\" a"
                     " ON a.\"UuidОбъекта\" = j.\"УУИД\" AND a.\"ИмяОбъекта\" = 'Справочники.ЖурналЗагрузокИзЛемб'"
                     " WHERE a.\"Организация\" = (SELECT MIN(m.\"Организация\") FROM s_content.%1 m"
                     " WHERE m.\"Пользователь\" = j.\"СозданПользователь\")")
                            .arg(StoredNames::quoted(StoredNames::forAlias(QStringLiteral("СоответствиеПользователейОрганизациям")))))
                     .toInt(),
                 2);
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM s_content.%1 "
                                       "WHERE \"Комметарий\" = 'Для данного субконтракта не нашелся родительскйи контракт'")
                            .arg(StoredNames::quoted(StoredNames::forAlias(QStringLiteral("ИнформацияПоЗагруженнымСущностям"))))).toInt(), 1);
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM s_content.\"СписокПодписей\" WHERE \"Ссылка\" = 1")).toInt(), 3);
        QCOMPARE(scalar(QStringLiteral("SELECT option_value FROM s_meta.t_options WHERE user_id = 0 AND option_key = 'ПутьКСдРид'")).toString(),
                 QStringLiteral("@appdata@/sdrid/SDRID.DBF"));
        const QString request = QString::fromUtf8(QByteArray::fromBase64(
            scalar(QStringLiteral("SELECT request_text FROM s_content.report_requests WHERE id = 1")).toByteArray()));
        QVERIFY(request.startsWith(QStringLiteral("NATIVE")));

        // Values keep their types: dates as dates on PostgreSQL, ISO text on SQLite.
        const QVariant date = scalar(QStringLiteral("SELECT \"ДатаЗаключенияКонтракта\" FROM s_content.\"ДоговорныеДокументы\" WHERE \"Код\" = 1"));
        QCOMPARE(date.toDate(), QDate(2021, 3, 1));
        QCOMPARE(scalar(QStringLiteral("SELECT \"ЦенаРаботы\" FROM s_content.\"ДоговорныеДокументы\" WHERE \"Код\" = 1")).toDouble(), 48500000.0);
        QVERIFY(scalar(QStringLiteral("SELECT \"ИдентификаторРодительскойЗаписи\" FROM s_content.\"ДоговорныеДокументы\" WHERE \"Код\" = 1")).isNull());
    }

    void newRowsContinueAfterTheDemoIds()
    {
        QSqlQuery q(db);
        QVERIFY2(q.exec(QStringLiteral("INSERT INTO s_content.\"Организации\" (\"Наименование\") VALUES ('Новая')")),
                 qPrintable(q.lastError().text()));
        QCOMPARE(scalar(QStringLiteral("SELECT \"Код\" FROM s_content.\"Организации\" WHERE \"Наименование\" = 'Новая'")).toInt(), 6);
    }

    void secondDemoLoadIsRefused()
    {
        const int before = scalar(QStringLiteral("SELECT COUNT(*) FROM s_content.\"Пользователи\"")).toInt();
        DemoDataLoader loader(*helper, db);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("already holds rows")));
        QVERIFY(!loader.load());
        QVERIFY(loader.errorString().contains(QStringLiteral("already holds rows")));
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM s_content.\"Пользователи\"")).toInt(), before);
    }

    // A record's identifier in the exchange's register names one record of its table, however
    // it is written (two loads at once, a card, plain SQL); records without one are many, and
    // the status rows of load journals name the records of other tables as often as they like.
    void aRegisterIdentifierIsHeldByOneRecordOnly_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("twiceStored");
        QTest::newRow("a contract's") << "ДоговорныеДокументы" << "twin-1" << false;
        QTest::newRow("a stage's") << "Этапы" << "twin-1" << false;
        QTest::newRow("an organisation's") << "Организации" << "twin-1" << false;
        QTest::newRow("a programme's") << "ПереченьФцп" << "twin-1" << false;
        QTest::newRow("contracts without one") << "ДоговорныеДокументы" << "" << true;
        QTest::newRow("contracts with none at all") << "ДоговорныеДокументы" << QString() << true;
        QTest::newRow("the status rows of load journals") << "ИнформацияПоЗагруженнымСущностям" << "twin-1" << true;
    }
    void aRegisterIdentifierIsHeldByOneRecordOnly()
    {
        QFETCH(QString, table);
        QFETCH(QString, value);
        QFETCH(bool, twiceStored);
        const MetaObject *object = helper->metaObjectByAlias(table);
        QVERIFY(object);
        const QString ref = StoredNames::qualified(object->schema, object->storedName);
        const QString key = StoredNames::quoted(object->field(object->keyField())->storedName);
        const QString identifier = StoredNames::quoted(object->field(QStringLiteral("Ууидгезо"))->storedName);
        QSqlQuery q(db);
        auto insert = [&](int id) {
            q.prepare(QStringLiteral("INSERT INTO %1 (%2, %3) VALUES (?, ?)").arg(ref, key, identifier));
            q.addBindValue(id);
            q.addBindValue(value.isNull() ? QVariant(QVariant::String) : QVariant(value));
            return q.exec();
        };
        QVERIFY2(insert(777101), qPrintable(q.lastError().text()));
        QCOMPARE(insert(777102), twiceStored);
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 >= 777101").arg(ref, key)).toInt(),
                 twiceStored ? 2 : 1);
        QVERIFY(q.exec(QStringLiteral("DELETE FROM %1 WHERE %2 >= 777101").arg(ref, key)));
    }

    // Rows stored before a UUID was kept in one form keep the spelling they came in; the next
    // build (every start runs it) writes each UUID of a record as a write now stores it, in every
    // column that holds one, and leaves a text that is no UUID exactly as it is. A build after it
    // has nothing to do.
    void storedUuidsAreBroughtToOneForm_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expected");
        const QString plain = QStringLiteral("7d3a9c1e-5b20-4f6a-9e84-1c2b3d4e5f60");
        QTest::newRow("capitals") << plain.toUpper() << plain;
        QTest::newRow("braces") << QStringLiteral("{%1}").arg(plain) << plain;
        QTest::newRow("capitals in braces with blanks around") << QStringLiteral(" \t{%1}  ").arg(plain.toUpper()) << plain;
        QTest::newRow("mixed case, a line feed after") << QStringLiteral("7D3a9C1e-5B20-4F6a-9E84-1c2B3d4E5f60\n") << plain;
        QTest::newRow("already in the form") << plain << plain;
        QTest::newRow("one brace only stays") << QStringLiteral("{%1").arg(plain.toUpper()) << QStringLiteral("{%1").arg(plain.toUpper());
        QTest::newRow("more text after it stays") << plain.toUpper() + QStringLiteral(" и ещё") << plain.toUpper() + QStringLiteral(" и ещё");
        QTest::newRow("no dashes stays") << QStringLiteral("7D3A9C1E5B204F6A9E841C2B3D4E5F60") << QStringLiteral("7D3A9C1E5B204F6A9E841C2B3D4E5F60");
        QTest::newRow("a letter past f stays") << QStringLiteral("7D3A9C1E-5B20-4F6A-9E84-1C2B3D4E5F6G") << QStringLiteral("7D3A9C1E-5B20-4F6A-9E84-1C2B3D4E5F6G");
        QTest::newRow("a text with blanks around stays as it is") << QStringLiteral("  Договор  ") << QStringLiteral("  Договор  ");
        QTest::newRow("empty stays") << QString("") << QString("");
    }
    void storedUuidsAreBroughtToOneForm()
    {
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        // What a write stores now, by the same rule, but for a text that is no UUID (a write trims it).
        if (expected != stored || expected.trimmed() == expected)
            QCOMPARE(RecordAccessPolicy::canonicalUuid(stored), expected);
        // A reminder's document and its row, a record's own, the record the register names.
        const QList<QPair<QString, QString>> columns{
            {QStringLiteral("Уведомления"), QStringLiteral("СсылкаНаДокумент")},
            {QStringLiteral("Уведомления"), QStringLiteral("СсылкаНаЗапись")},
            {QStringLiteral("ДоговорныеДокументы"), QStringLiteral("УУИД")},
            {QStringLiteral("ДоступОрганизацийКЗаписям"), QStringLiteral("UuidОбъекта")}};
        QSqlQuery q(db);
        // A row a column, each of its own.
        auto where = [&](const MetaObject *o, int column) {
            return QStringLiteral("%1 = %2").arg(StoredNames::quoted(o->field(o->keyField())->storedName)).arg(777301 + column);
        };
        for (int i = 0; i < columns.size(); ++i) {
            const auto &c = columns.at(i);
            const MetaObject *o = helper->metaObjectByAlias(c.first);
            QVERIFY(o);
            QVERIFY(o->holdsRecordUuid(*o->field(c.second)));
            q.prepare(QStringLiteral("INSERT INTO %1 (%2, %3) VALUES (?, ?)")
                          .arg(StoredNames::qualified(o->schema, o->storedName),
                               StoredNames::quoted(o->field(o->keyField())->storedName),
                               StoredNames::quoted(o->field(c.second)->storedName)));
            q.addBindValue(777301 + i);
            q.addBindValue(stored);
            QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        }
        // Other texts are no UUID of a record: the exchange's identifier is matched as the workbook spells it.
        const MetaObject *contracts = helper->metaObjectByAlias(QStringLiteral("ДоговорныеДокументы"));
        QVERIFY(!contracts->holdsRecordUuid(*contracts->field(QStringLiteral("Ууидгезо"))));
        QVERIFY(!contracts->holdsRecordUuid(*contracts->field(QStringLiteral("НомерКонтракта"))));
        SchemaBuilder builder(*helper, db);
        QVERIFY2(builder.build(), qPrintable(builder.errorString()));
        QVERIFY2(builder.warnings().isEmpty(), qPrintable(builder.warnings().join('\n')));
        QCOMPARE(builder.statements().isEmpty(), expected == stored);
        for (int i = 0; i < columns.size(); ++i) {
            const MetaObject *o = helper->metaObjectByAlias(columns.at(i).first);
            const QString table = StoredNames::qualified(o->schema, o->storedName);
            QCOMPARE(scalar(QStringLiteral("SELECT %1 FROM %2 WHERE %3")
                                .arg(StoredNames::quoted(o->field(columns.at(i).second)->storedName), table, where(o, i)))
                         .toString(),
                     expected);
        }
        SchemaBuilder again(*helper, db);
        QVERIFY2(again.build(), qPrintable(again.errorString()));
        QVERIFY2(again.statements().isEmpty(), qPrintable(again.statements().join('\n')));
        for (int i = 0; i < columns.size(); ++i) {
            const MetaObject *o = helper->metaObjectByAlias(columns.at(i).first);
            QVERIFY(q.exec(QStringLiteral("DELETE FROM %1 WHERE %2").arg(StoredNames::qualified(o->schema, o->storedName), where(o, i))));
        }
    }

    // A large table with nothing to rewrite is not written, and what it is asked costs a look
    // into the empty index of the rows to rewrite: the start pays next to nothing for it.
    void aBuildWithNoUuidToRewriteWritesNothing()
    {
        const MetaObject *o = helper->metaObjectByAlias(QStringLiteral("Уведомления"));
        const QString table = StoredNames::qualified(o->schema, o->storedName);
        const QString key = StoredNames::quoted(o->field(o->keyField())->storedName);
        const QString document = StoredNames::quoted(o->field(QStringLiteral("СсылкаНаДокумент"))->storedName);
        QSqlQuery q(db);
        QElapsedTimer timer;
        timer.start();
        {
            SchemaBuilder builder(*helper, db);
            QVERIFY2(builder.build(), qPrintable(builder.errorString()));
        }
        qInfo() << "a build with nothing to do:" << timer.elapsed() << "ms";
        QVERIFY(db.transaction());
        q.prepare(QStringLiteral("INSERT INTO %1 (%2, %3, %4) VALUES (?, ?, ?)")
                      .arg(table, key, document, StoredNames::quoted(o->field(o->uuidField())->storedName)));
        for (int i = 0; i < 100000; ++i) {
            q.addBindValue(900000 + i);
            q.addBindValue(i % 3 ? QUuid::createUuid().toString(QUuid::WithoutBraces) : QStringLiteral("Договор %1").arg(i));
            q.addBindValue(QUuid::createUuid().toString(QUuid::WithoutBraces));
            QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        }
        QVERIFY(db.commit());
        timer.restart();
        SchemaBuilder builder(*helper, db);
        QVERIFY2(builder.build(), qPrintable(builder.errorString()));
        qInfo() << "a build over 100000 reminders with nothing to do:" << timer.elapsed() << "ms";
        QVERIFY2(builder.statements().isEmpty(), qPrintable(builder.statements().join('\n')));
        QVERIFY(q.exec(QStringLiteral("DELETE FROM %1 WHERE %2 >= 900000").arg(table, key)));
    }

    // A database that held a record twice before its identifiers were kept once is built as far
    // as the rest goes and keeps both; the log names the identifier, and the first build after
    // one of them is gone makes the index.
    void recordsStoredTwiceBeforeGetTheirIndexOnceToldApart()
    {
        const MetaObject *contracts = helper->metaObjectByAlias(QStringLiteral("ДоговорныеДокументы"));
        QVERIFY(contracts);
        const MetaField *identifier = contracts->field(QStringLiteral("Ууидгезо"));
        const QString index = SchemaBuilder::uniqueIndexName(*contracts, *identifier);
        const QString ref = StoredNames::qualified(contracts->schema, contracts->storedName);
        const QString key = StoredNames::quoted(contracts->field(contracts->keyField())->storedName);
        const QString column = StoredNames::quoted(identifier->storedName);
        auto indexed = [&] {
            return scalar(postgres() ? QStringLiteral("SELECT COUNT(*) FROM pg_indexes WHERE indexname = '%1'").arg(index)
                                     : QStringLiteral("SELECT COUNT(*) FROM s_content.sqlite_master WHERE name = '%1'")
                                           .arg(index))
                       .toInt()
                == 1;
        };
        QVERIFY(indexed());
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("DROP INDEX s_content.%1").arg(index)));
        for (int id : {777201, 777202})
            QVERIFY2(q.exec(QStringLiteral("INSERT INTO %1 (%2, %3) VALUES (%4, 'stored-twice')").arg(ref, key, column).arg(id)),
                     qPrintable(q.lastError().text()));

        {
            SchemaBuilder builder(*helper, db);
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("stored-twice")));
            QVERIFY2(builder.build(), qPrintable(builder.errorString()));
            QCOMPARE(builder.warnings().size(), 1);
            QVERIFY2(builder.warnings().first().contains(QStringLiteral("\"stored-twice\" (2)")),
                     qPrintable(builder.warnings().first()));
            QVERIFY(!indexed());
            QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = 'stored-twice'").arg(ref, column)).toInt(), 2);
        }
        QVERIFY(q.exec(QStringLiteral("DELETE FROM %1 WHERE %2 = 777202").arg(ref, key)));
        SchemaBuilder builder(*helper, db);
        QVERIFY2(builder.build(), qPrintable(builder.errorString()));
        QVERIFY(builder.warnings().isEmpty());
        QCOMPARE(builder.statements().size(), 1);
        QVERIFY(indexed());
        QVERIFY(q.exec(QStringLiteral("DELETE FROM %1 WHERE %2 = 777201").arg(ref, key)));
    }
};

QTEST_GUILESS_MAIN(MetabaseSchemaTest)
#include "tst_metabaseschema.moc"
