// The schema built from the shipped metadata, on SQLite and PostgreSQL: built twice without a
// change, extended when the metadata grows, filled with the demo data, counting the changes of
// the tables that say who is who, and bringing the UUIDs stored before they were kept in one
// form to that form.
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QUuid>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <thread>
#include <atomic>

#include "demodataloader.h"
#include "linkrules.h"
#include "objecthelper.h"
#include "recordaccesspolicy.h"
#include "rightschanges.h"
#include "schemabuilder.h"
#include "storednames.h"
#include "uuidtext.h"
#include "testsupport.h"

// A QtTest object whose private slots QTest runs one after another in the order they are declared.
// They share the connection "schema" and the metadata loaded in initTestCase, so later slots see
// what earlier ones left in the database. demoDataLoads must run before
// newRowsContinueAfterTheDemoIds and secondDemoLoadIsRefused. The members in the plain private
// sections are helpers and are not run as tests. Whether a run uses SQLite or PostgreSQL is
// decided by TestSupport::isPostgresRun.
class MetabaseSchemaTest : public QObject
{
    Q_OBJECT
private:
    // Holds the SQLite files of the main database and of each attached schema, and the metadata
    // file that writeMeta writes. All of them live only as long as this object.
    QTemporaryDir tmp;
    // Set only on PostgreSQL, to the database made for this run. cleanupTestCase drops a database
    // only when this is not empty.
    QString pgName;
    // The connection named "schema". Every builder and query that is not given a connection of its
    // own runs on it.
    QSqlDatabase db;
    // Loaded once in initTestCase with this object as parent, and shared by every slot that does
    // not load a smaller metadata of its own.
    ObjectHelper *helper = nullptr;

    // Every slot that needs to branch between the two servers asks here. Statements, catalogue
    // queries and skips all follow this answer.
    bool postgres() const { return TestSupport::isPostgresRun(); }

    // Tables and their columns, as the database reports them.
    QStringList catalogue()
    {
        // One entry per column, shaped "table.column type". The order follows metaObjects() and
        // then the column order the database reports, so two calls on an unchanged schema give
        // equal lists.
        QStringList result;
        for (const MetaObject *o : helper->metaObjects()) {
            // Only objects stored as tables have columns to list. Other metadata objects are
            // passed over.
            if (!o->isTable())
                continue;
            QSqlQuery q(db);
            if (postgres()) {
                // information_schema.columns gives the column name and its data type at indexes 0
                // and 1. The result is filtered by the object's schema and stored name, which are
                // bound as values.
                q.prepare("SELECT column_name, data_type FROM information_schema.columns WHERE table_schema = ? "
                          "AND table_name = ? ORDER BY ordinal_position");
                q.addBindValue(o->schema);
                q.addBindValue(o->storedName);
                q.exec();
            } else {
                q.exec(QStringLiteral("PRAGMA %1.table_info('%2')").arg(o->schema, o->storedName));
            }
            // The indexes differ by server because the two catalogue queries return different
            // columns: name and type at 0 and 1 on PostgreSQL, at 1 and 2 on SQLite.
            while (q.next())
                result << o->storedName + '.' + q.value(postgres() ? 0 : 1).toString() + ' '
                        + q.value(postgres() ? 1 : 2).toString();
        }
        return result;
    }

    // Returns the first column of the first row, or an invalid QVariant with a warning when the
    // statement fails or yields no row. A COUNT(*) always yields a row, so isValid() on one shows
    // only that every table and column it names exists.
    QVariant scalar(const QString &sql)
    {
        QSqlQuery q(db);
        if (!q.exec(sql) || !q.next()) {
            qWarning() << sql << q.lastError().text();
            return QVariant();
        }
        return q.value(0);
    }

    // Each call overwrites the same grow.json. It holds a dictionary table Пользователи and a
    // register table ПроверкаРасширения whose field list is the given JSON fragment. For example,
    // {"alias":"Первое"} gives that register a single field.
    QString writeMeta(const QByteArray &fields)
    {
        const QString path = tmp.filePath(QStringLiteral("grow.json"));
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        // The bytes are written raw. The fields fragment must already be valid JSON object text,
        // separated by commas when there is more than one.
        f.write("{\"format\":\"vespera-metabase\",\"version\":1,\"objects\":["
                "{\"type\":\"dict_table\",\"alias\":\"Пользователи\"},"
                "{\"type\":\"register_table\",\"alias\":\"ПроверкаРасширения\",\"fields\":[" + fields + "]}]}");
        return path;
    }

private slots:
    // The metadata is loaded before any connection is opened. If any check here fails, QtTest
    // skips every other slot.
    void initTestCase()
    {
        QVERIFY(tmp.isValid());
        helper = new ObjectHelper(QStringLiteral("s_content_meta"), this);
        QVERIFY2(helper->isLoaded(), qPrintable(helper->errorString()));
        if (postgres()) {
            VN_REQUIRE_POSTGRES();
            QString error;
            // Every run gets a fresh database. Its name is kept so cleanupTestCase can drop it.
            pgName = TestSupport::createPostgresDatabase(QStringLiteral("metabase"), &error);
            QVERIFY2(!pgName.isEmpty(), qPrintable(error));
            const TestSupport::PostgresServer s = TestSupport::postgresServer();
            // The connection logs in as the server's admin user. The later slots that change roles
            // and owners need its rights.
            db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("schema"));
            db.setHostName(s.host);
            db.setPort(s.port);
            db.setUserName(s.adminUser);
            db.setDatabaseName(pgName);
            QVERIFY2(db.open(), qPrintable(db.lastError().text()));
        } else {
            // On SQLite the schemas are separate files, and each is attached under its schema name
            // so that names like s_content.table resolve. Without this the builder refuses to run,
            // as sqliteNeedsItsSchemasAttached shows.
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
        // The handle is released before removeDatabase. Qt warns when a connection is removed
        // while a QSqlDatabase still refers to it.
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("schema"));
        if (!pgName.isEmpty())
            TestSupport::dropPostgresDatabase(pgName);
    }

    // On a fresh database the first build creates the whole schema and a second build must execute
    // nothing. Every later slot relies on the schema this slot leaves behind.
    void schemaBuiltTwiceChangesNothing()
    {
        SchemaBuilder builder(*helper, db);
        QVERIFY2(builder.build(), qPrintable(builder.errorString()));
        // statements() lists what the build executed. The full metadata needs more than 50
        // statements on an empty database.
        QVERIFY(builder.statements().size() > 50);
        const QStringList first = catalogue();

        SchemaBuilder again(*helper, db);
        QVERIFY2(again.build(), qPrintable(again.errorString()));
        // An empty list on the second build means the builder found every table, column, index and
        // rule already in place.
        QVERIFY2(again.statements().isEmpty(), qPrintable(again.statements().join('\n')));
        // Equal catalogues show that the second build changed no column name or type.
        QCOMPARE(catalogue(), first);

        // The stored names a caller's SQL relies on are there.
        QVERIFY(scalar("SELECT COUNT(*) FROM s_content.report_requests").isValid());
        QVERIFY(scalar("SELECT COUNT(request_text) FROM s_content.report_requests").isValid());
        QVERIFY(scalar("SELECT COUNT(name_full) FROM s_content.user_reports").isValid());
        QVERIFY(scalar("SELECT COUNT(*) FROM s_meta.t_query").isValid());
        // Columns and tables named by Cyrillic aliases keep those aliases as their stored names,
        // quoted.
        QVERIFY(scalar(QStringLiteral("SELECT COUNT(\"Логин\") FROM s_content.\"Пользователи\"")).isValid());
        // This alias is long, so its stored column name is the one StoredNames::forAlias derives,
        // rather than the alias itself.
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
    // The slot runs the builder again, which does nothing after the first build, and then asks
    // each server how it would plan an equality look-up on the column.
    void recordsAreLookedUpByTheirUuidThroughAnIndex()
    {
        QFETCH(QString, table);
        QFETCH(QString, column);
        SchemaBuilder builder(*helper, db);
        QVERIFY2(builder.build(), qPrintable(builder.errorString()));
        // The data rows name tables and fields by their aliases. The look-up query uses their
        // stored names instead.
        const MetaObject *object = helper->metaObjectByAlias(table);
        QVERIFY(object);
        const MetaField *field = object->field(column);
        QVERIFY(field);
        QSqlQuery q(db);
        // With sequential scans turned off, PostgreSQL picks an index whenever one fits, even on a
        // table so small that a scan would cost less.
        if (postgres())
            QVERIFY(q.exec(QStringLiteral("SET enable_seqscan = off")));
        // The compared value 'x' matches no row. Only the plan matters here, not the result.
        const QString lookUp = QStringLiteral("SELECT 1 FROM %1 WHERE %2 = 'x'")
                                   .arg(StoredNames::qualified(object->schema, object->storedName),
                                        StoredNames::quoted(field->storedName));
        QVERIFY2(q.exec((postgres() ? QStringLiteral("EXPLAIN ") : QStringLiteral("EXPLAIN QUERY PLAN ")) + lookUp),
                 qPrintable(q.lastError().text()));
        QStringList plan;
        // PostgreSQL returns the plan as one text column per line. SQLite's EXPLAIN QUERY PLAN
        // returns id, parent, notused and detail, with the text at index 3.
        while (q.next())
            plan << q.value(postgres() ? 0 : 3).toString();
        // The setting is reset before the plan is checked, so a failed check does not leave
        // sequential scans off on the shared connection.
        if (postgres())
            QVERIFY(q.exec(QStringLiteral("RESET enable_seqscan")));
        // The joined plan must mention an index, for example "Index Scan" on PostgreSQL or "USING
        // INDEX" on SQLite. A plain table scan fails the check.
        QVERIFY2(plan.join(QLatin1Char(' ')).contains(QStringLiteral("INDEX"), Qt::CaseInsensitive), qPrintable(plan.join('\n')));
    }

    // Every insert, update and delete of a table that says who is who moves its schema's
    // counter, whoever writes it in plain SQL; a write rolled back and a write of another table
    // do not.
    void rightsChangesAreCountedByTheDatabase_data()
    {
        QTest::addColumn<QString>("alias");
        // One row per table that RightsChanges counts, tagged by the table's alias.
        for (const QString &alias : RightsChanges::tableAliases())
            QTest::newRow(alias.toUtf8().constData()) << alias;
    }
    void rightsChangesAreCountedByTheDatabase()
    {
        QFETCH(QString, alias);
        const MetaObject *table = helper->metaObjectByAlias(alias);
        QVERIFY(table);
        // The read statement returns one counter per schema, in the order given by
        // RightsChanges::schemas.
        const QString sql = RightsChanges::readStatement(*helper);
        const QStringList schemas = RightsChanges::schemas(*helper);
        // The lambda below reads column i as schema i, so this list must be exactly these two
        // schemas in this order.
        QCOMPARE(schemas, (QStringList{QStringLiteral("s_content"), QStringLiteral("s_meta")}));
        // The counters are joined with '/', for example "4/1". The result is empty when the read
        // fails, which the check before the first write rules out.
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
        // For a marked table the INSERT becomes, for example, INSERT INTO ref (key, uuid, marked)
        // VALUES (777001, 'x', 'value'). For any other table the column and value parts stay
        // empty.
        const QString column = marked ? QStringLiteral(", ") + StoredNames::quoted(marked->storedName) : QString();
        const auto value = [&counted, marked](const QString &v) {
            return marked ? QStringLiteral(", '%1'").arg(v) : QString();
        };
        // An insert, an update and a delete of the same key 777001. Each must move the counters,
        // and together they leave the table as it was.
        const QStringList writes{QStringLiteral("INSERT INTO %1 (%2, %3%4) VALUES (777001, 'x'%5)")
                                     .arg(ref, key, uuid, column, value(counted.value)),
                                 QStringLiteral("UPDATE %1 SET %3 = 'y' WHERE %2 = 777001").arg(ref, key, uuid),
                                 QStringLiteral("DELETE FROM %1 WHERE %2 = 777001").arg(ref, key)};
        QSqlQuery q(db);
        QString seen = counters();
        QVERIFY(!seen.isEmpty());
        // seen always holds the counters after the last write, so each comparison checks only the
        // effect of the write just made.
        for (const QString &write : writes) {
            QVERIFY2(q.exec(write), qPrintable(q.lastError().text()));
            const QString now = counters();
            QVERIFY2(now != seen, qPrintable(write));
            seen = now;
        }
        // On PostgreSQL only, a row carrying another value of the marked field is inserted and
        // deleted, and together these must leave the counters unchanged.
        if (marked && postgres()) {
            for (const QString &write : {QStringLiteral("INSERT INTO %1 (%2, %3%4) VALUES (777002, 'x'%5)")
                                             .arg(ref, key, uuid, column, value(QStringLiteral("ПериодОбновленияНапоминаний"))),
                                         QStringLiteral("DELETE FROM %1 WHERE %2 = 777002").arg(ref, key)})
                QVERIFY2(q.exec(write), qPrintable(q.lastError().text()));
            QCOMPARE(counters(), seen);
        }
        // An insert that is rolled back must leave the counters as they were. Whatever counts it
        // is undone with the transaction.
        QVERIFY(db.transaction());
        QVERIFY(q.exec(writes.first()));
        QVERIFY(db.rollback());
        QCOMPARE(counters(), seen);
        // Every row of Организации is rewritten with its own value. A write to a table that does
        // not count must not move the counters either.
        QVERIFY(q.exec(QStringLiteral("UPDATE s_content.\"Организации\" SET \"УУИД\" = \"УУИД\"")));
        QCOMPARE(counters(), seen);
    }

    // A database of an earlier release counted every options row with a function run as its
    // caller, whom the counter's grants then had to let write it: the owner's next build brings
    // the counting run as the owner, the options counted by their rows, and changes nothing more
    // when run again.
    void anEarlierCountingIsBroughtToItsPresentForm()
    {
        // The slot recreates on PostgreSQL what an earlier release left behind. It checks that the
        // next build replaces it, and that the build after that has nothing to do.
        if (!postgres())
            QSKIP("PostgreSQL's triggers");
        const MetaObject *options = helper->metaObjectByAlias(QStringLiteral("options"));
        const QString ref = StoredNames::qualified(options->schema, options->storedName);
        // The trigger stem is "vn_rights_" followed by the hex of the first 6 bytes of the SHA-1
        // of "schema.storedName", which is 12 hex digits. It must match the name the builder
        // gives, or the drops and the form check would miss its triggers.
        const QString stem = QStringLiteral("vn_rights_") + QString::fromLatin1(QCryptographicHash::hash(
            (options->schema + QLatin1Char('.') + options->storedName).toUtf8(), QCryptographicHash::Sha1).left(6).toHex());
        QSqlQuery q(db);
        // The present row and truncate triggers are dropped first, so that only the earlier single
        // trigger remains on the table.
        QVERIFY(q.exec(QStringLiteral("DROP TRIGGER IF EXISTS %1_rows ON %2").arg(stem, ref)));
        QVERIFY(q.exec(QStringLiteral("DROP TRIGGER IF EXISTS %1_truncate ON %2").arg(stem, ref)));
        // The function is recreated without SECURITY DEFINER, so pg_proc.prosecdef reads false, as
        // it did for a function run as its caller.
        QVERIFY(q.exec(QStringLiteral("CREATE OR REPLACE FUNCTION s_meta.vn_count_rights_change() RETURNS trigger LANGUAGE "
                                      "plpgsql AS $$ BEGIN UPDATE s_meta.vn_rights_changes SET changes = changes + 1 "
                                      "WHERE id = 1; RETURN NULL; END $$")));
        // One statement-level trigger, named by the bare stem, counts every kind of write. The
        // build is expected to split it into _rows and _truncate.
        QVERIFY(q.exec(QStringLiteral("CREATE TRIGGER %1 AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON %2 FOR EACH "
                                      "STATEMENT EXECUTE PROCEDURE s_meta.vn_count_rights_change()").arg(stem, ref)));
        // The result joins whether the counting function runs as its owner with the sorted names
        // of the table's vn_rights_ triggers. The backslashes stop LIKE from treating the
        // underscores as wildcards.
        const QString form = QStringLiteral(
            "SELECT (SELECT bool_and(p.prosecdef) FROM pg_proc p WHERE p.proname = 'vn_count_rights_change') || ' ' || "
            "(SELECT string_agg(t.tgname, ',' ORDER BY t.tgname) FROM pg_trigger t WHERE t.tgrelid = '%1'::regclass "
            "AND t.tgname LIKE 'vn\\_rights\\_%')").arg(ref);
        // Before the build the state is "false <stem>": the function runs as its caller, and only
        // the single earlier trigger exists.
        QCOMPARE(scalar(form).toString(), QStringLiteral("false %1").arg(stem));
        SchemaBuilder builder(*helper, db);
        QVERIFY2(builder.build(), qPrintable(builder.errorString()));
        // After the build the state is "true <stem>_rows,<stem>_truncate": the function runs as
        // its owner, and both present triggers are in place.
        QCOMPARE(scalar(form).toString(), QStringLiteral("true %1_rows,%1_truncate").arg(stem));
        QVERIFY2(builder.warnings().isEmpty(), qPrintable(builder.warnings().join(QLatin1Char('\n'))));
        SchemaBuilder again(*helper, db);
        QVERIFY2(again.build(), qPrintable(again.errorString()));
        // A build run on top of the rewritten state must execute nothing.
        QCOMPARE(again.statements(), QStringList());
    }

    void sqliteNeedsItsSchemasAttached()
    {
        if (postgres())
            QSKIP("SQLite only");
        // A new SQLite file with no schemas attached, on its own connection, so that the shared
        // connection stays as initTestCase left it.
        QSqlDatabase bare = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bare"));
        bare.setDatabaseName(tmp.filePath(QStringLiteral("bare.sqlite")));
        QVERIFY(bare.open());
        {
            SchemaBuilder builder(*helper, bare);
            // QtTest fails the slot if no warning matching "not attached" is emitted, so the
            // refusal must also be logged.
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("not attached")));
            QVERIFY(!builder.build());
            // The error must name s_content, the first schema the builder finds missing.
            QVERIFY(builder.errorString().contains(QStringLiteral("s_content")));
        }
        bare.close();
        bare = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("bare"));
    }

    // A table first built from a one-field metadata gains a date column when the metadata grows.
    // The row stored before must keep its value.
    void schemaGrowsWithTheMetadataKeepingRows()
    {
        ObjectHelper small(QStringLiteral("grow"), writeMeta("{\"alias\":\"Первое\"}"));
        QVERIFY2(small.isLoaded(), qPrintable(small.errorString()));
        SchemaBuilder builder(small, db);
        QVERIFY2(builder.build(), qPrintable(builder.errorString()));
        QSqlQuery q(db);
        // The row is stored before the metadata grows, so that it can be checked after the build
        // that alters the table.
        QVERIFY(q.exec(QStringLiteral("INSERT INTO s_content.\"ПроверкаРасширения\" (\"Первое\") VALUES ('строка')")));

        ObjectHelper grown(QStringLiteral("grow"),
                           writeMeta("{\"alias\":\"Первое\"},{\"alias\":\"Второе\",\"type\":\"date\"}"));
        SchemaBuilder extend(grown, db);
        QVERIFY2(extend.build(), qPrintable(extend.errorString()));
        // Exactly one statement, an ALTER TABLE, shows the table was extended rather than rebuilt.
        // The dictionary table that the file also names needs no change.
        QCOMPARE(extend.statements().size(), 1);
        QVERIFY(extend.statements().first().startsWith(QStringLiteral("ALTER TABLE")));
        QCOMPARE(scalar(QStringLiteral("SELECT \"Первое\" FROM s_content.\"ПроверкаРасширения\"")).toString(),
                 QStringLiteral("строка"));
        // The added column holds NULL for the row that existed before it.
        QVERIFY(scalar(QStringLiteral("SELECT \"Второе\" FROM s_content.\"ПроверкаРасширения\"")).isNull());
    }


    // PostgreSQL: a start that cannot add a column the metadata gained tells the server's own
    // reason, once in the log and in errorString(), whether or not it went on to build the schema
    // once more: the role may not change the table, the server ended the session while the start
    // waited for the table, or the build once more waited for another start past the lock limit.
    // What it left undone before (an index the role may not make) is logged once too.
    void aStartThatCannotAddAColumnTellsTheServersReasonOnce_data()
    {
        QTest::addColumn<bool>("notOwner");   // the start's role does not own the tables
        QTest::addColumn<bool>("sessionEnded"); // ended by the server while waiting for the table
        QTest::addColumn<bool>("turnHeld");   // another start holds the turn of building the schema
        QTest::addColumn<bool>("indexMissing"); // an index of the users' table besides
        QTest::addColumn<QStringList>("told"); // what the reason names (the server's codes)
        QTest::newRow("the role may not change the table") << true << false << false << false << QStringList{"42501"};
        QTest::newRow("the role may not change the table nor make its index")
            << true << false << false << true << QStringList{"42501"};
        QTest::newRow("the session ended by the server") << false << true << false << false << QStringList{"57P01"};
        QTest::newRow("the role may not, and another start keeps its turn past the lock limit")
            << true << false << true << false << QStringList{"42501", "55P03"};
    }
    // Each data row adds a column the table lacks and runs the builder on a separate connection
    // set up to fail. The slot checks what the failure reports and logs, and then that the owner's
    // later build still adds the column.
    void aStartThatCannotAddAColumnTellsTheServersReasonOnce()
    {
        if (!postgres())
            QSKIP("PostgreSQL's roles and sessions");
        QFETCH(bool, notOwner);
        QFETCH(bool, sessionEnded);
        QFETCH(bool, turnHeld);
        QFETCH(bool, indexMissing);
        QFETCH(QStringList, told);
        // The column name is "Добавленное" followed by the data tag with its spaces and commas
        // removed, cut to 40 characters. For the first row this gives
        // "Добавленноеtherolemaynotchangethetable", which is 38 characters, and each row gets a
        // distinct column.
        const QString field = QStringLiteral("Добавленное%1").arg(QTest::currentDataTag()).remove(QLatin1Char(' '))
                                  .remove(QLatin1Char(',')).left(40);
        {
            // Building from the small metadata ensures the register table exists. The grown
            // metadata then asks for exactly one column more.
            ObjectHelper small(QStringLiteral("grow"), writeMeta("{\"alias\":\"Первое\"}"));
            SchemaBuilder built(small, db);
            QVERIFY2(built.build(), qPrintable(built.errorString()));
        }
        ObjectHelper grown(QStringLiteral("grow"),
                           writeMeta("{\"alias\":\"Первое\"},{\"alias\":\"" + field.toUtf8() + "\"}"));
        QVERIFY2(grown.isLoaded(), qPrintable(grown.errorString()));
        // The role is named by the process id. The guard drops what the role owns, including its
        // grants, before dropping the role itself, and it runs even when a check returns early.
        const QString role = QStringLiteral("vn_not_owner_%1").arg(QCoreApplication::applicationPid());
        const auto cleaned = qScopeGuard([&] {
            QSqlQuery end(db);
            end.exec(QStringLiteral("DROP OWNED BY %1").arg(role));
            end.exec(QStringLiteral("DROP ROLE IF EXISTS %1").arg(role));
        });
        // Drops one index of Пользователи that is not a primary key, picked by the sorted DROP
        // statement text. This gives the start an index to make that a role which does not own the
        // table cannot create.
        if (indexMissing) {
            QSqlQuery q(db);
            QVERIFY2(q.exec(QStringLiteral("SELECT format('DROP INDEX %I.%I', schemaname, indexname) FROM pg_catalog.pg_indexes "
                                           "WHERE schemaname = 's_content' AND tablename = 'Пользователи' "
                                           "AND indexname NOT LIKE '%pkey' ORDER BY 1 LIMIT 1")) && q.next(),
                     qPrintable(q.lastError().text()));
            QVERIFY2(q.exec(q.value(0).toString()), qPrintable(q.lastError().text()));
        }
        if (notOwner) {
            QSqlQuery q(db);
            // The role may see and read every table in s_content but cannot alter any of them.
            // NOLOGIN is enough, because the start reaches it through SET ROLE.
            for (const QString &sql : {QStringLiteral("CREATE ROLE %1 NOLOGIN"), QStringLiteral("GRANT USAGE ON SCHEMA s_content TO %1"),
                                       QStringLiteral("GRANT SELECT ON ALL TABLES IN SCHEMA s_content TO %1")})
                QVERIFY2(q.exec(sql.arg(role)), qPrintable(q.lastError().text()));
        }
        QStringList logged;
        {
            // Two clones of the connection. "start" runs the builder, and "other" holds the locks
            // that make the start wait. Both close before removeDatabase at the end of the slot.
            QSqlDatabase start = QSqlDatabase::cloneDatabase(db, QStringLiteral("start"));
            QSqlDatabase other = QSqlDatabase::cloneDatabase(db, QStringLiteral("other"));
            QVERIFY2(start.open() && other.open(), qPrintable(start.lastError().text() + other.lastError().text()));
            QSqlQuery s(start), o(other);
            // With a one-second lock timeout, a wait for any lock fails with 55P03 instead of
            // blocking the slot.
            QVERIFY(s.exec(QStringLiteral("SET lock_timeout = '1s'")));
            if (notOwner)
                QVERIFY(s.exec(QStringLiteral("SET ROLE %1").arg(role)));
            // Everything the other connection takes from here on is held until its rollback at the
            // end of this block.
            QVERIFY(other.transaction());
            if (turnHeld)
                QVERIFY2(o.exec(QStringLiteral("SELECT pg_catalog.pg_advisory_xact_lock(pg_catalog.hashtext('vn_tables s_content'))")),
                         qPrintable(o.lastError().text()));
            std::atomic<bool> ended{false};
            std::thread ender;
            // When the session is to be ended, the read inside other's transaction holds a lock on
            // the register table. The ALTER TABLE needs an exclusive lock, so it waits behind that
            // read.
            if (sessionEnded) {
                // A read of the table keeps the start's column waiting until its session is ended.
                QVERIFY(o.exec(QStringLiteral("SELECT 1 FROM s_content.\"ПроверкаРасширения\" LIMIT 1")));
                // The timeout is raised to 30 seconds so that the wait ends because the session is
                // terminated, not because the timeout runs out.
                QVERIFY(s.exec(QStringLiteral("SET lock_timeout = '30s'")));
                const int pid = TestSupport::backendPid(start);
                // Every 20 ms for up to 20 seconds, the thread tries to end the start's backend,
                // but only while it is waiting on a lock. ended becomes true as soon as one
                // session has been ended.
                ender = std::thread([pid, &ended] {
                    QElapsedTimer waited;
                    waited.start();
                    while (!ended && waited.elapsed() < 20000) {
                        ended = TestSupport::endSessions(QStringLiteral("pid = %1 AND wait_event_type = 'Lock'").arg(pid)) > 0;
                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    }
                });
            }
            // A message handler is a plain function pointer and cannot capture, so it reaches
            // logged through this static. Only texts beginning "SchemaBuilder:" are kept, and
            // every other message is dropped while the handler is installed.
            static QStringList *sink = nullptr;
            sink = &logged;
            const QtMessageHandler before = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
                if (text.startsWith(QLatin1String("SchemaBuilder:")))
                    *sink << text;
            });
            SchemaBuilder builder(grown, start);
            const bool built = builder.build();
            // The earlier handler is restored as soon as the build returns, before any check, so
            // later messages reach the normal log again.
            qInstallMessageHandler(before);
            // No check lies between starting the thread and this join. The thread is therefore
            // joined before the block can return, and before ended is read.
            if (ender.joinable())
                ender.join();
            QVERIFY(!built);
            // heldTable() is false after the failure. This holds for every case, including the one
            // where the session was ended while the start waited for the table.
            QVERIFY(!builder.heldTable());
            // Comparing with sessionEnded shows the session was actually terminated in that case,
            // and that no other case ended one.
            QCOMPARE(ended.load(), sessionEnded);
            for (const QString &code : told)
                QVERIFY2(builder.errorString().contains(code), qPrintable(builder.errorString()));
            // Only the case with a dropped index warns that an index "is not made", and it warns
            // exactly once.
            QCOMPARE(builder.warnings().filter(QStringLiteral("is not made")).size(), indexMissing ? 1 : 0);
            // Every warning and then the error, each prefixed "SchemaBuilder: " by the "^"
            // pattern, must equal the captured log exactly. Each is therefore logged once, in that
            // order, and nothing else is logged.
            QStringList once = builder.warnings() << builder.errorString();
            once.replaceInStrings(QRegularExpression(QStringLiteral("^")), QStringLiteral("SchemaBuilder: "));
            QCOMPARE(logged, once);
            // Queries are finished and other is rolled back before either connection is closed,
            // which releases its advisory and table locks.
            o.finish();
            other.rollback();
            s.finish();
            other.close();
            start.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("start"));
        QSqlDatabase::removeDatabase(QStringLiteral("other"));
        // The column comes with the owner's next start, the table's rows kept.
        SchemaBuilder owners(grown, db);
        QVERIFY2(owners.build(), qPrintable(owners.errorString()));
        QCOMPARE(owners.statements().size(), indexMissing ? 2 : 1);
    }

    // PostgreSQL: a start with nothing to make is not held up by another start building the
    // schema in its turn.
    void aStartWithNothingToMakeWaitsForNoTurn()
    {
        // With the schema already built and both schemas' advisory locks held by another
        // transaction, the start must succeed, execute nothing and warn of nothing.
        if (!postgres())
            QSKIP("PostgreSQL's advisory locks");
        {
            SchemaBuilder built(*helper, db);
            QVERIFY2(built.build(), qPrintable(built.errorString()));
        }
        QSqlDatabase other = QSqlDatabase::cloneDatabase(db, QStringLiteral("other"));
        QVERIFY2(other.open(), qPrintable(other.lastError().text()));
        {
            QVERIFY(other.transaction());
            QSqlQuery o(other);
            // These are the same keys the turn of building takes, one per schema, and they are
            // held until the rollback below.
            for (const QString &schema : {QStringLiteral("s_content"), QStringLiteral("s_meta")})
                QVERIFY2(o.exec(QStringLiteral("SELECT pg_catalog.pg_advisory_xact_lock(pg_catalog.hashtext('vn_tables %1'))").arg(schema)),
                         qPrintable(o.lastError().text()));
            QSqlQuery q(db);
            // A one-second lock timeout on the start's own connection makes the build fail if it
            // waits for a turn it does not need.
            QVERIFY(q.exec(QStringLiteral("SET lock_timeout = '1s'")));
            SchemaBuilder start(*helper, db);
            QVERIFY2(start.build(), qPrintable(start.errorString()));
            QVERIFY2(start.statements().isEmpty(), qPrintable(start.statements().join(QLatin1Char('\n'))));
            QVERIFY2(start.warnings().isEmpty(), qPrintable(start.warnings().join(QLatin1Char('\n'))));
            // Resetting the timeout before the rollback keeps it from lasting on the shared
            // connection for the slots that follow.
            QVERIFY(q.exec(QStringLiteral("RESET lock_timeout")));
            o.finish();
            other.rollback();
        }
        other.close();
        other = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("other"));
    }

    void demoDataLoads()
    {
        // The demo load runs after the schema is built and must write more than 100 rows. The
        // slots after this one depend on that data.
        DemoDataLoader loader(*helper, db);
        QVERIFY2(loader.load(), qPrintable(loader.errorString()));
        QVERIFY(loader.rowsLoaded() > 100);

        // The demo account logs in with the digest the users helper computes.
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("SELECT \"Соль\", \"Пароль\", \"Код\" FROM s_content.\"Пользователи\" WHERE \"Логин\" = 'demo'")));
        QVERIFY(q.next());
        // The stored password must be the hex SHA-1 of the salt followed by "demo", taken as
        // Latin-1. For a salt "ab" that is the SHA-1 of "abdemo".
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

        // Each of these two tables must hold exactly one row with this name.
        for (const char *table : {"ГрифыСекретности", "ПроведениеПатентныхИсследований"})
            QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM s_content.\"%1\" WHERE \"Наименование\" = 'Не определено'")
                                .arg(QString::fromUtf8(table))).toInt(), 1);
        // This alias takes 64 bytes, so its table has the short stored name.
        const QString types = StoredNames::forAlias(QStringLiteral("ТипыДоговоровОРаспоряженииПравом"));
        QVERIFY(types.endsWith(QLatin1Char('_') + types.right(8)) && types.toUtf8().size() <= 63);
        // The table is reached through that derived name, and the row is found by its UUID text.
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
        // Each load journal's access row must name the lowest organisation mapped to the user who
        // created the journal. Exactly 2 journals match this rule.
        QCOMPARE(scalar(QStringLiteral(
                     "SELECT COUNT(*) FROM s_content.\"ЖурналЗагрузокИзЛемб\" j JOIN s_content.\"ДоступОрганизацийКЗаписям\" a"
                     " ON a.\"UuidОбъекта\" = j.\"УУИД\" AND a.\"ИмяОбъекта\" = 'Справочники.ЖурналЗагрузокИзЛемб'"
                     " WHERE a.\"Организация\" = (SELECT MIN(m.\"Организация\") FROM s_content.%1 m"
                     " WHERE m.\"Пользователь\" = j.\"СозданПользователь\")")
                            .arg(StoredNames::quoted(StoredNames::forAlias(QStringLiteral("СоответствиеПользователейОрганизациям")))))
                     .toInt(),
                 2);
        // The loaded comment must match this text character for character.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM s_content.%1 "
                                       "WHERE \"Комметарий\" = 'Для данного субконтракта не нашелся родительскйи контракт'")
                            .arg(StoredNames::quoted(StoredNames::forAlias(QStringLiteral("ИнформацияПоЗагруженнымСущностям"))))).toInt(), 1);
        // Three signature rows refer to the record with key 1.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM s_content.\"СписокПодписей\" WHERE \"Ссылка\" = 1")).toInt(), 3);
        // The option is stored for user_id 0 with its @appdata@ placeholder kept as written.
        QCOMPARE(scalar(QStringLiteral("SELECT option_value FROM s_meta.t_options WHERE user_id = 0 AND option_key = 'ПутьКСдРид'")).toString(),
                 QStringLiteral("@appdata@/sdrid/SDRID.DBF"));
        // request_text is stored as base64. Decoded as UTF-8, it must begin with NATIVE.
        const QString request = QString::fromUtf8(QByteArray::fromBase64(
            scalar(QStringLiteral("SELECT request_text FROM s_content.report_requests WHERE id = 1")).toByteArray()));
        QVERIFY(request.startsWith(QStringLiteral("NATIVE")));

        // Values keep their types: dates as dates on PostgreSQL, ISO text on SQLite.
        const QVariant date = scalar(QStringLiteral("SELECT \"ДатаЗаключенияКонтракта\" FROM s_content.\"ДоговорныеДокументы\" WHERE \"Код\" = 1"));
        QCOMPARE(date.toDate(), QDate(2021, 3, 1));
        QCOMPARE(scalar(QStringLiteral("SELECT \"ЦенаРаботы\" FROM s_content.\"ДоговорныеДокументы\" WHERE \"Код\" = 1")).toDouble(), 48500000.0);
        QVERIFY(scalar(QStringLiteral("SELECT \"ИдентификаторРодительскойЗаписи\" FROM s_content.\"ДоговорныеДокументы\" WHERE \"Код\" = 1")).isNull());
    }

    // The first organisation inserted without a key must get 6. This relies on the demo load
    // having set the key generator past its own keys and on no earlier slot inserting into this
    // table.
    void newRowsContinueAfterTheDemoIds()
    {
        QSqlQuery q(db);
        QVERIFY2(q.exec(QStringLiteral("INSERT INTO s_content.\"Организации\" (\"Наименование\") VALUES ('Новая')")),
                 qPrintable(q.lastError().text()));
        QCOMPARE(scalar(QStringLiteral("SELECT \"Код\" FROM s_content.\"Организации\" WHERE \"Наименование\" = 'Новая'")).toInt(), 6);
    }

    void secondDemoLoadIsRefused()
    {
        // Counting the users before the load lets the slot show that the refused load wrote
        // nothing.
        const int before = scalar(QStringLiteral("SELECT COUNT(*) FROM s_content.\"Пользователи\"")).toInt();
        DemoDataLoader loader(*helper, db);
        // The refusal must also be logged as a warning matching "already holds rows". QtTest fails
        // the slot if that warning is missing.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("already holds rows")));
        QVERIFY(!loader.load());
        QVERIFY(loader.errorString().contains(QStringLiteral("already holds rows")));
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM s_content.\"Пользователи\"")).toInt(), before);
    }

    // A record's identifier in the exchange's register names one record of its table, and a
    // login one user, however it is written (two loads at once, a card, plain SQL); records
    // without one are many, and the status rows of load journals name the records of other
    // tables as often as they like.
    void aRecordsOwnValueIsHeldByItAlone_data()
    {
        // twiceStored says whether a second row with the same value must be accepted.
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("twiceStored");
        const QString identifier = QStringLiteral("Ууидгезо");
        QTest::newRow("a contract's") << "ДоговорныеДокументы" << identifier << "twin-1" << false;
        QTest::newRow("a stage's") << "Этапы" << identifier << "twin-1" << false;
        QTest::newRow("an organisation's") << "Организации" << identifier << "twin-1" << false;
        QTest::newRow("a programme's") << "ПереченьФцп" << identifier << "twin-1" << false;
        // An empty text does not count as a value held by one row: many rows may store it.
        QTest::newRow("contracts without one") << "ДоговорныеДокументы" << identifier << "" << true;
        // A null QString makes the insert bind SQL NULL. Many rows may hold NULL as well.
        QTest::newRow("contracts with none at all") << "ДоговорныеДокументы" << identifier << QString() << true;
        QTest::newRow("the status rows of load journals") << "ИнформацияПоЗагруженнымСущностям" << identifier << "twin-1" << true;
        QTest::newRow("a user's login") << "Пользователи" << "Логин" << "twin-login" << false;
        QTest::newRow("users not given a login yet") << "Пользователи" << "Логин" << "" << true;
    }
    // Two rows with keys 777101 and 777102 get the same value. The second insert must fail unless
    // the value may be shared, and both rows are deleted afterwards.
    void aRecordsOwnValueIsHeldByItAlone()
    {
        QFETCH(QString, table);
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(bool, twiceStored);
        const MetaObject *object = helper->metaObjectByAlias(table);
        QVERIFY(object);
        const QString ref = StoredNames::qualified(object->schema, object->storedName);
        const QString key = StoredNames::quoted(object->field(object->keyField())->storedName);
        const QString identifier = StoredNames::quoted(object->field(field)->storedName);
        QSqlQuery q(db);
        auto insert = [&](int id) {
            // The statement is prepared again for each insert, so the second insert's error comes
            // from its own execution.
            q.prepare(QStringLiteral("INSERT INTO %1 (%2, %3) VALUES (?, ?)").arg(ref, key, identifier));
            q.addBindValue(id);
            // A null string is bound as a typed null, which becomes SQL NULL. An empty but
            // non-null string is bound as ''.
            q.addBindValue(value.isNull() ? QVariant(QVariant::String) : QVariant(value));
            return q.exec();
        };
        QVERIFY2(insert(777101), qPrintable(q.lastError().text()));
        QCOMPARE(insert(777102), twiceStored);
        // The count is 2 only where the second insert was accepted. Otherwise the unique rule
        // leaves only the first row.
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
        // A UUID no demo record has and no demo reminder names.
        const QString plain = QStringLiteral("5e2b8d14-9c3a-4f7e-a1b6-2d4c6e8f0a13");
        QTest::newRow("capitals") << plain.toUpper() << plain;
        QTest::newRow("braces") << QStringLiteral("{%1}").arg(plain) << plain;
        QTest::newRow("capitals in braces with blanks around") << QStringLiteral(" \t{%1}  ").arg(plain.toUpper()) << plain;
        QTest::newRow("mixed case, a line feed after") << QStringLiteral("5E2b8D14-9C3a-4F7e-A1b6-2D4c6E8f0A13\n") << plain;
        // Every blank a write trims, as an earlier release stored what was pasted.
        QTest::newRow("no-break spaces around") << QString(QChar(0x00A0)) + plain + QChar(0x00A0) << plain;
        QTest::newRow("figure and narrow no-break spaces, capitals")
            << QString(QChar(0x2007)) + plain.toUpper() + QChar(0x202F) << plain;
        QString every;
        // UuidText::blanks() returns the code points a write trims. Joined together, they all
        // surround the braces in the next row.
        for (uint c : UuidText::blanks())
            every += QChar(c);
        QTest::newRow("every blank there is, before and after the braces")
            << every + QLatin1Char('{') + plain + QLatin1Char('}') + every << plain;
        const QString zeroWidth = QString(QChar(0x200B)) + plain.toUpper();
        // U+200B is not among those blanks. The text is therefore not a UUID and is kept with its
        // capitals.
        QTest::newRow("a zero-width space is no blank: stays") << zeroWidth << zeroWidth;
        QTest::newRow("already in the form") << plain << plain;
        QTest::newRow("one brace only stays") << QStringLiteral("{%1").arg(plain.toUpper()) << QStringLiteral("{%1").arg(plain.toUpper());
        QTest::newRow("more text after it stays") << plain.toUpper() + QStringLiteral(" и ещё") << plain.toUpper() + QStringLiteral(" и ещё");
        QTest::newRow("no dashes stays") << QStringLiteral("5E2B8D149C3A4F7EA1B62D4C6E8F0A13") << QStringLiteral("5E2B8D149C3A4F7EA1B62D4C6E8F0A13");
        QTest::newRow("a letter past f stays") << QStringLiteral("5E2B8D14-9C3A-4F7E-A1B6-2D4C6E8F0A1G") << QStringLiteral("5E2B8D14-9C3A-4F7E-A1B6-2D4C6E8F0A1G");
        QTest::newRow("a text with blanks around stays as it is") << QStringLiteral("  Договор  ") << QStringLiteral("  Договор  ");
        // An empty text is left alone, and a build that finds it has nothing to rewrite.
        QTest::newRow("empty stays") << QString("") << QString("");
    }
    // Each data row stores the same text in four UUID columns through plain SQL. The build must
    // rewrite every one of them to the expected form, or leave them alone when the text is no
    // UUID. A second build must then find nothing left.
    void storedUuidsAreBroughtToOneForm()
    {
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        // What a write stores now, by the same rule, but for a text that is no UUID (a write trims it).
        if (expected != stored || expected.trimmed() == expected)
            QCOMPARE(RecordAccessPolicy::canonicalUuid(stored), expected);
        // A record's own, a reminder's document and its row (that record, as it is spelled), the
        // record the register names.
        const QList<QPair<QString, QString>> columns{
            {QStringLiteral("ДоговорныеДокументы"), QStringLiteral("УУИД")},
            {QStringLiteral("Уведомления"), QStringLiteral("СсылкаНаДокумент")},
            {QStringLiteral("Уведомления"), QStringLiteral("СсылкаНаЗапись")},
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
            // Only columns the metadata marks as holding a record's UUID are rewritten by the
            // build, so each one used here must be marked.
            QVERIFY(o->holdsRecordUuid(*o->field(c.second)));
            q.prepare(QStringLiteral("INSERT INTO %1 (%2, %3) VALUES (?, ?)")
                          .arg(StoredNames::qualified(o->schema, o->storedName),
                               StoredNames::quoted(o->field(o->keyField())->storedName),
                               StoredNames::quoted(o->field(c.second)->storedName)));
            q.addBindValue(777301 + i);
            // The text is bound exactly as the data row gives it. The build, not the insert, is
            // what brings it to the stored form.
            q.addBindValue(stored);
            QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        }
        // Other texts are no UUID of a record: the exchange's identifier is matched as the workbook spells it.
        const MetaObject *contracts = helper->metaObjectByAlias(QStringLiteral("ДоговорныеДокументы"));
        // The exchange identifier and the contract number are not marked as UUID columns, so the
        // build does not rewrite them.
        QVERIFY(!contracts->holdsRecordUuid(*contracts->field(QStringLiteral("Ууидгезо"))));
        QVERIFY(!contracts->holdsRecordUuid(*contracts->field(QStringLiteral("НомерКонтракта"))));
        SchemaBuilder builder(*helper, db);
        QVERIFY2(builder.build(), qPrintable(builder.errorString()));
        QVERIFY2(builder.warnings().isEmpty(), qPrintable(builder.warnings().join('\n')));
        // The build executes statements exactly when there is something to rewrite, that is, when
        // the expected form differs from the stored text.
        QCOMPARE(builder.statements().isEmpty(), expected == stored);
        for (int i = 0; i < columns.size(); ++i) {
            const MetaObject *o = helper->metaObjectByAlias(columns.at(i).first);
            const QString table = StoredNames::qualified(o->schema, o->storedName);
            QCOMPARE(scalar(QStringLiteral("SELECT %1 FROM %2 WHERE %3")
                                .arg(StoredNames::quoted(o->field(columns.at(i).second)->storedName), table, where(o, i)))
                         .toString(),
                     expected);
        }
        // After the rewrite every value is already in its final form, so another build executes
        // nothing.
        SchemaBuilder again(*helper, db);
        QVERIFY2(again.build(), qPrintable(again.errorString()));
        QVERIFY2(again.statements().isEmpty(), qPrintable(again.statements().join('\n')));
        // The reminders go before the record they name.
        for (int i = columns.size() - 1; i >= 0; --i) {
            const MetaObject *o = helper->metaObjectByAlias(columns.at(i).first);
            QVERIFY2(q.exec(QStringLiteral("DELETE FROM %1 WHERE %2").arg(StoredNames::qualified(o->schema, o->storedName), where(o, i))),
                     qPrintable(q.lastError().text()));
        }
    }

    // A database of an earlier release holds the index of the UUIDs to rewrite it made for its own
    // condition (fewer blanks trimmed), under the name of that time: the look-up could not use it.
    // The next build makes the index of the present condition and drops the earlier one, and the
    // build after it has nothing to do.
    void anEarlierSpellingIndexGivesWayToThePresentOne()
    {
        // The slot swaps the builder's index for one under the earlier name and condition, then
        // checks that the build restores the present index and drops the earlier one.
        const MetaObject *o = helper->metaObjectByAlias(QStringLiteral("Уведомления"));
        const MetaField *f = o->field(QStringLiteral("СсылкаНаДокумент"));
        const QString column = StoredNames::quoted(f->storedName);
        // The earlier name is "us_" followed by the builder's plain index name without its first 3
        // characters. It must differ from the present spelling index name.
        const QString earlier = QStringLiteral("us_") + SchemaBuilder::indexName(*o, *f).mid(3);
        const QString present = SchemaBuilder(*helper, db).spellingIndexName(*o, *f);
        QVERIFY(present != earlier);
        // The lambda lists the table's indexes whose names begin with "us", sorted, read from
        // pg_indexes or from the schema's sqlite_master.
        auto indexes = [&]() {
            QSqlQuery q(db);
            q.prepare(postgres() ? QStringLiteral("SELECT indexname FROM pg_indexes WHERE schemaname = '%1' AND tablename = ? "
                                                  "AND indexname LIKE 'us%' ORDER BY 1").arg(o->schema)
                                 : QStringLiteral("SELECT name FROM %1.sqlite_master WHERE type = 'index' AND tbl_name = ? "
                                                  "AND name LIKE 'us%' ORDER BY 1").arg(o->schema));
            q.addBindValue(o->storedName);
            QStringList names;
            if (q.exec())
                while (q.next())
                    names << q.value(0).toString();
            return names;
        };
        QVERIFY(indexes().contains(present));
        QSqlQuery q(db);
        // The index the present build makes is dropped, so that only the earlier one remains.
        QVERIFY(q.exec(QStringLiteral("DROP INDEX %1.%2").arg(o->schema, present)));
        // The earlier condition keeps non-empty texts that contain a dash. PostgreSQL has no instr
        // function, so strpos takes its place there.
        const QString earlierCondition = QStringLiteral("%1 <> '' AND instr(%1, '-') > 0").arg(column);
        // SQLite puts the schema on the index name and takes the table name without one.
        // PostgreSQL qualifies the table instead.
        QVERIFY2(q.exec(postgres() ? QStringLiteral("CREATE INDEX %1 ON %2 (%3) WHERE %4")
                                         .arg(earlier, StoredNames::qualified(o->schema, o->storedName),
                                              StoredNames::quoted(o->field(o->keyField())->storedName),
                                              QString(earlierCondition).replace(QStringLiteral("instr"), QStringLiteral("strpos")))
                                   : QStringLiteral("CREATE INDEX %1.%2 ON %3 (%4) WHERE %5")
                                         .arg(o->schema, earlier, StoredNames::quoted(o->storedName),
                                              StoredNames::quoted(o->field(o->keyField())->storedName), earlierCondition)),
                 qPrintable(q.lastError().text()));
        QVERIFY(!indexes().contains(present) && indexes().contains(earlier));
        {
            SchemaBuilder builder(*helper, db);
            QVERIFY2(builder.build(), qPrintable(builder.errorString()));
            QVERIFY2(builder.warnings().isEmpty(), qPrintable(builder.warnings().join('\n')));
            // Two statements run in this order: the present index is created, and the earlier one
            // is dropped.
            QCOMPARE(builder.statements().size(), 2);
            QVERIFY(builder.statements().last().startsWith(QStringLiteral("DROP INDEX")));
        }
        QVERIFY(indexes().contains(present));
        QVERIFY(!indexes().contains(earlier));
        SchemaBuilder again(*helper, db);
        QVERIFY2(again.build(), qPrintable(again.errorString()));
        QVERIFY2(again.statements().isEmpty(), qPrintable(again.statements().join('\n')));
    }

    // A large table with nothing to rewrite is not written, and what it is asked costs a look
    // into the empty index of the rows to rewrite: the start pays next to nothing for it.
    void aBuildWithNoUuidToRewriteWritesNothing()
    {
        // The slot times a build with nothing to do on the current data. It then stores 100000
        // reminders that need no rewrite and checks that a build over them still executes nothing.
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
        // Reminders an earlier release stored, about records and about texts that are none.
        QVERIFY(TestSupport::dropLinkRules(db));
        QVERIFY(db.transaction());
        q.prepare(QStringLiteral("INSERT INTO %1 (%2, %3, %4) VALUES (?, ?, ?)")
                      .arg(table, key, document, StoredNames::quoted(o->field(o->uuidField())->storedName)));
        // The keys run from 900000 to 999999 in one transaction. For i = 0 the document is
        // "Договор 0", a text that is no UUID. For i = 1 it is a random UUID, which QUuid writes
        // in lower case without braces and which is already in the stored form.
        for (int i = 0; i < 100000; ++i) {
            q.addBindValue(900000 + i);
            q.addBindValue(i % 3 ? QUuid::createUuid().toString(QUuid::WithoutBraces) : QStringLiteral("Договор %1").arg(i));
            q.addBindValue(QUuid::createUuid().toString(QUuid::WithoutBraces));
            QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        }
        QVERIFY(db.commit());
        {
            // This build makes the link rules again. Only the timed build after it has to find
            // nothing to rewrite.
            SchemaBuilder rules(*helper, db);
            QVERIFY2(rules.build(), qPrintable(rules.errorString()));
        }
        timer.restart();
        SchemaBuilder builder(*helper, db);
        QVERIFY2(builder.build(), qPrintable(builder.errorString()));
        qInfo() << "a build over 100000 reminders with nothing to do:" << timer.elapsed() << "ms";
        // The timed build must execute nothing, even though 100000 reminders are stored.
        QVERIFY2(builder.statements().isEmpty(), qPrintable(builder.statements().join('\n')));
        QVERIFY(q.exec(QStringLiteral("DELETE FROM %1 WHERE %2 >= 900000").arg(table, key)));
    }

    // Reminders an earlier release left naming no stored record (a UUID, a text that is none) are
    // told by their number, kept, and a new one refused: at the start that makes the rules, and on
    // SQLite at every start until none is left. One whose record is stored since is none of them.
    void strayRemindersAreToldByTheirNumber()
    {
        // The slot shows when a build reports reminders that name no stored record, and how that
        // count changes as a record is stored, as the rules are remade, and as the reminders are
        // deleted.
        const MetaObject *o = helper->metaObjectByAlias(QStringLiteral("Уведомления"));
        const MetaObject *c = helper->metaObjectByAlias(QStringLiteral("ДоговорныеДокументы"));
        const QString table = StoredNames::qualified(o->schema, o->storedName);
        const QString contracts = StoredNames::qualified(c->schema, c->storedName);
        const QString key = StoredNames::quoted(o->field(o->keyField())->storedName);
        const QString document = StoredNames::quoted(o->field(QStringLiteral("СсылкаНаДокумент"))->storedName);
        const QString uuid = StoredNames::quoted(o->field(o->uuidField())->storedName);
        const QString contractUuid = StoredNames::quoted(c->field(c->uuidField())->storedName);
        // Two UUIDs and one plain text, none of them belonging to a stored record. A contract is
        // given the first UUID later in the slot.
        const QStringList named{QUuid::createUuid().toString(QUuid::WithoutBraces), QStringLiteral("Договор без записи"),
                                QUuid::createUuid().toString(QUuid::WithoutBraces)};
        QSqlQuery q(db);
        // The guard deletes the reminders keyed 910000 to 910009 and the contract holding the
        // first UUID, even when a check returns early.
        const auto cleaned = qScopeGuard([&] {
            QSqlQuery drop(db);
            drop.exec(QStringLiteral("DELETE FROM %1 WHERE %2 >= 910000 AND %2 < 910010").arg(table, key));
            drop.exec(QStringLiteral("DELETE FROM %1 WHERE %2 = '%3'").arg(contracts, contractUuid, named.first()));
        });
        {
            SchemaBuilder built(*helper, db);
            QVERIFY2(built.build(), qPrintable(built.errorString()));
        }
        QVERIFY(TestSupport::dropLinkRules(db));
        // With the rules dropped, the three reminders are stored with keys 910000 to 910002.
        for (int i = 0; i < named.size(); ++i)
            QVERIFY2(q.exec(QStringLiteral("INSERT INTO %1 (%2, %3, %4) VALUES (%5, '%6', '%7')")
                                .arg(table, key, document, uuid)
                                .arg(910000 + i)
                                .arg(named.at(i), QUuid::createUuid().toString(QUuid::WithoutBraces))),
                     qPrintable(q.lastError().text()));
        // When rows is not zero, QtTest requires a warning matching "<rows> rows name in". Exactly
        // one stray entry must then name Уведомления, СсылкаНаДокумент and that count.
        const auto toldOnce = [&](int rows) {
            SchemaBuilder start(*helper, db);
            if (rows)
                QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("%1 rows name in").arg(rows)));
            QVERIFY2(start.build(), qPrintable(start.errorString()));
            QCOMPARE(start.strayLinks().size(), rows ? 1 : 0);
            if (!rows)
                return;
            QCOMPARE(start.strayLinks().first().table, QStringLiteral("Уведомления"));
            QCOMPARE(start.strayLinks().first().field, QStringLiteral("СсылкаНаДокумент"));
            QCOMPARE(start.strayLinks().first().rows, qlonglong(rows));
        };
        // The build that makes the rules again reports all three reminders.
        toldOnce(3);
        // A failed check inside toldOnce returns only from the lambda, so the slot stops here
        // itself.
        if (QTest::currentTestFailed())
            return;
        // PostgreSQL reports strays only at the build that makes the rules, while SQLite reports
        // them at every build.
        toldOnce(postgres() ? 0 : 3);
        if (QTest::currentTestFailed())
            return;
        // The first one's record stored since, by a statement of its own.
        QVERIFY2(q.exec(QStringLiteral("INSERT INTO %1 (\"НомерКонтракта\", %2) VALUES ('стрей', '%3')")
                            .arg(contracts, contractUuid, named.first())),
                 qPrintable(q.lastError().text()));
        // With the first UUID now stored as a contract, SQLite reports 2 strays. PostgreSQL still
        // reports none, since this build does not make the rules.
        toldOnce(postgres() ? 0 : 2);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(TestSupport::dropLinkRules(db));
        // Dropping the rules again makes the next build remake them, so both servers report the 2
        // remaining strays.
        toldOnce(2);
        if (QTest::currentTestFailed())
            return;
        QString error;
        // A new reminder that names no stored record must be refused, and the error must name a
        // vn_lk_ rule.
        QVERIFY(!runAlone(QStringLiteral("INSERT INTO %1 (%2, %3, %4) VALUES (910009, '%5', '%6')")
                              .arg(table, key, document, uuid, QUuid::createUuid().toString(QUuid::WithoutBraces),
                                   QUuid::createUuid().toString(QUuid::WithoutBraces)),
                          &error));
        QVERIFY2(error.contains(QStringLiteral("vn_lk_")), qPrintable(error));
        // Deleting the two remaining strays leaves only the reminder whose record is now stored,
        // so the next build reports nothing.
        QVERIFY(q.exec(QStringLiteral("DELETE FROM %1 WHERE %2 >= 910000 AND %2 < 910010 AND %3 <> '%4'")
                           .arg(table, key, document, named.first())));
        toldOnce(0);
    }

    // A start by another role (the server's superuser) left the reminders' link marked as waiting
    // in a table of its own: the tables' owner's start that follows is built all the same.
    void aStartOfTheTablesOwnerIsBuiltWhateverRoleMadeTheMarkOfWaitingReminders()
    {
        // The slot leaves the mark table owned by the admin user and runs the build as the role
        // that owns every other table. That build must succeed without a warning for the schema.
        if (!postgres())
            QSKIP("PostgreSQL's roles");
        const MetaObject *o = helper->metaObjectByAlias(QStringLiteral("Уведомления"));
        {
            SchemaBuilder built(*helper, db);
            QVERIFY2(built.build(), qPrintable(built.errorString()));
        }
        const QString owner = QStringLiteral("vn_owner_%1").arg(QCoreApplication::applicationPid());
        const QString mark = StoredNames::qualified(o->schema, QStringLiteral("vn_links_renewal_pending"));
        QSqlQuery q(db);
        // RESET ROLE runs first so that the admin user does the cleanup. REASSIGN OWNED gives the
        // tables back before DROP OWNED, which would otherwise drop them along with the role.
        const auto cleaned = qScopeGuard([&] {
            QSqlQuery end(db);
            end.exec(QStringLiteral("RESET ROLE"));
            end.exec(QStringLiteral("DROP TABLE IF EXISTS %1").arg(mark));
            end.exec(QStringLiteral("REASSIGN OWNED BY %1 TO CURRENT_USER").arg(owner));
            end.exec(QStringLiteral("DROP OWNED BY %1").arg(owner));
            end.exec(QStringLiteral("DROP ROLE IF EXISTS %1").arg(owner));
        });
        QVERIFY2(q.exec(QStringLiteral("CREATE ROLE %1 NOLOGIN").arg(owner)), qPrintable(q.lastError().text()));
        // The query produces one ALTER TABLE ... OWNER statement for each table in the two
        // schemas. They are read out of the result before q runs anything else.
        QVERIFY2(q.exec(QStringLiteral("SELECT format('ALTER TABLE %I.%I OWNER TO %I', schemaname, tablename, '%1') FROM pg_catalog.pg_tables "
                                       "WHERE schemaname IN ('s_content', 's_meta')")
                            .arg(owner)),
                 qPrintable(q.lastError().text()));
        QStringList statements{QStringLiteral("GRANT USAGE, CREATE ON SCHEMA s_content, s_meta TO %1").arg(owner)};
        while (q.next())
            statements << q.value(0).toString();
        // The mark table is created before SET ROLE, so it belongs to the admin user and not to
        // the owner.
        statements << QStringLiteral("CREATE TABLE %1 (name text NOT NULL)").arg(mark)
                   << QStringLiteral("SET ROLE %1").arg(owner);
        for (const QString &sql : qAsConst(statements))
            QVERIFY2(q.exec(sql), qPrintable(sql + QLatin1String(": ") + q.lastError().text()));
        SchemaBuilder start(*helper, db);
        QVERIFY2(start.build(), qPrintable(start.errorString()));
        // Its link work kept, not rolled back and left to the next start.
        QVERIFY2(start.warnings().filter(o->schema + QLatin1Char(':')).isEmpty(), qPrintable(start.warnings().join(QLatin1Char('\n'))));
    }

    // The superuser's start meets a reminder without a table that another program holds, and
    // marks the reminders' link as waiting in a table it makes: that table goes to the tables'
    // owner, whatever the owner's name, and the owner's start that follows gives the reminder its
    // table and clears the mark.
    void theMarkOfWaitingRemindersGoesToTheTablesOwner_data()
    {
        QTest::addColumn<QString>("owner");
        QTest::newRow("a plain name") << QStringLiteral("vn_owner_%1").arg(QCoreApplication::applicationPid());
        QTest::newRow("Cyrillic with a blank") << QStringLiteral("Владелец таблиц %1").arg(QCoreApplication::applicationPid());
        QTest::newRow("capitals and quotes") << QStringLiteral("Owner \"Q\" '%1'").arg(QCoreApplication::applicationPid());
    }
    // A connection holding a reminder's row forces the admin user's start to mark the reminders as
    // waiting. The slot checks that the mark belongs to the tables' owner under the owner's exact
    // name, and that the owner's start then fills both reminders and clears the mark.
    void theMarkOfWaitingRemindersGoesToTheTablesOwner()
    {
        if (!postgres())
            QSKIP("PostgreSQL's roles");
        QFETCH(QString, owner);
        // The quoted form is used wherever the name is put into SQL text. A name such as Owner "Q"
        // '123' keeps its capitals and quotes.
        const QString ownerSql = StoredNames::quoted(owner);
        const MetaObject *o = helper->metaObjectByAlias(QStringLiteral("Уведомления"));
        const MetaObject *c = helper->metaObjectByAlias(QStringLiteral("ДоговорныеДокументы"));
        const QString table = StoredNames::qualified(o->schema, o->storedName);
        const QString contracts = StoredNames::qualified(c->schema, c->storedName);
        const QString key = StoredNames::quoted(o->field(o->keyField())->storedName);
        const QString document = StoredNames::quoted(o->field(QStringLiteral("СсылкаНаДокумент"))->storedName);
        const QString uuid = StoredNames::quoted(o->field(o->uuidField())->storedName);
        const QString contractUuid = StoredNames::quoted(c->field(c->uuidField())->storedName);
        // kept is the reminder column that holds the table of the document the reminder names.
        const QString kept = StoredNames::quoted(LinkRules::documentTableColumn(*o, *o->field(QStringLiteral("СсылкаНаДокумент"))));
        const QString mark = StoredNames::qualified(o->schema, QStringLiteral("vn_links_renewal_pending"));
        {
            SchemaBuilder built(*helper, db);
            QVERIFY2(built.build(), qPrintable(built.errorString()));
        }
        const QString record = QUuid::createUuid().toString(QUuid::WithoutBraces);
        QSqlQuery q(db);
        const auto cleaned = qScopeGuard([&] {
            QSqlQuery end(db);
            end.exec(QStringLiteral("RESET ROLE"));
            end.exec(QStringLiteral("DROP TABLE IF EXISTS %1").arg(mark));
            end.exec(QStringLiteral("DELETE FROM %1 WHERE %2 >= 920000 AND %2 < 920010").arg(table, key));
            end.exec(QStringLiteral("DELETE FROM %1 WHERE %2 = '%3'").arg(contracts, contractUuid, record));
            end.exec(QStringLiteral("REASSIGN OWNED BY %1 TO CURRENT_USER").arg(ownerSql));
            end.exec(QStringLiteral("DROP OWNED BY %1").arg(ownerSql));
            end.exec(QStringLiteral("DROP ROLE IF EXISTS %1").arg(ownerSql));
        });
        QVERIFY2(q.exec(QStringLiteral("CREATE ROLE %1 NOLOGIN").arg(ownerSql)), qPrintable(q.lastError().text()));
        q.prepare(QStringLiteral("SELECT format('ALTER TABLE %I.%I OWNER TO %I', schemaname, tablename, ?::text) FROM pg_catalog.pg_tables "
                                 "WHERE schemaname IN ('s_content', 's_meta')"));
        q.addBindValue(owner);
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        QStringList statements{QStringLiteral("GRANT USAGE, CREATE ON SCHEMA s_content, s_meta TO %1").arg(ownerSql)};
        while (q.next())
            statements << q.value(0).toString();
        // A contract, and two reminders about it that a start before the rules left without its
        // table; the rule giving a new contract's reminders their table is not there.
        statements << QStringLiteral("INSERT INTO %1 (\"НомерКонтракта\", %2) VALUES ('метка', '%3')").arg(contracts, contractUuid, record);
        for (int i = 0; i < 2; ++i)
            statements << QStringLiteral("INSERT INTO %1 (%2, %3, %4) VALUES (%5, '%6', '%7')")
                              .arg(table, key, document, uuid)
                              .arg(920000 + i)
                              .arg(record, QUuid::createUuid().toString(QUuid::WithoutBraces));
        // Under replica replication the ordinary triggers do not fire, so kept can be set to NULL
        // without any rule refilling it or refusing the update.
        statements << QStringLiteral("SET session_replication_role = replica")
                   << QStringLiteral("UPDATE %1 SET %2 = NULL WHERE %3 >= 920000 AND %3 < 920010").arg(table, kept, key)
                   << QStringLiteral("RESET session_replication_role");
        for (const QString &sql : qAsConst(statements))
            QVERIFY2(q.exec(sql), qPrintable(sql + QLatin1String(": ") + q.lastError().text()));
        // Drops the contracts' vn_lk_named_r trigger, so that a new contract's reminders are not
        // given their table.
        QVERIFY2(q.exec(QStringLiteral("SELECT format('DROP TRIGGER %I ON %s', tgname, tgrelid::regclass) FROM pg_catalog.pg_trigger "
                                       "WHERE tgrelid = '%1'::regclass AND tgname LIKE 'vn\\_lk\\_named\\_r%'").arg(contracts))
                     && q.next(),
                 qPrintable(q.lastError().text()));
        QVERIFY2(q.exec(q.value(0).toString()), qPrintable(q.lastError().text()));
        const auto tables = [&] {
            QSqlQuery read(db);
            QStringList found;
            // Reads kept for each test reminder in key order, with 'none' in place of NULL.
            if (read.exec(QStringLiteral("SELECT coalesce(%1, 'none') FROM %2 WHERE %3 >= 920000 AND %3 < 920010 ORDER BY %3")
                              .arg(kept, table, key)))
                while (read.next())
                    found << read.value(0).toString();
            return found;
        };
        const auto marked = [&] {
            QSqlQuery read(db);
            // Returns -1 when the mark table cannot be read, so a missing table is told apart from
            // an empty one.
            return read.exec(QStringLiteral("SELECT count(*) FROM %1").arg(mark)) && read.next() ? read.value(0).toInt() : -1;
        };
        const TestSupport::PostgresServer s = TestSupport::postgresServer();
        {
            QSqlDatabase holder = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("holder"));
            holder.setHostName(s.host);
            holder.setPort(s.port);
            holder.setUserName(s.adminUser);
            holder.setDatabaseName(pgName);
            QVERIFY2(holder.open(), qPrintable(holder.lastError().text()));
            // The holder is a second admin connection. Its transaction locks reminder 920000 with
            // FOR UPDATE until the guard rolls it back.
            QVERIFY(holder.transaction());
            QSqlQuery held(holder);
            const auto released = qScopeGuard([&] {
                held.finish();
                holder.rollback();
                holder.close();
            });
            QVERIFY2(held.exec(QStringLiteral("SELECT 1 FROM %1 WHERE %2 = 920000 FOR UPDATE").arg(table, key)) && held.next(),
                     qPrintable(held.lastError().text()));
            // This build runs as the admin user the shared connection logged in with, not as the
            // owner.
            SchemaBuilder start(*helper, db);
            QVERIFY2(start.build(), qPrintable(start.errorString()));
            QVERIFY2(start.warnings().filter(o->schema + QLatin1Char(':')).isEmpty(), qPrintable(start.warnings().join(QLatin1Char('\n'))));
            QVERIFY2(start.warnings().filter(QStringLiteral("not marked")).isEmpty(), qPrintable(start.warnings().join(QLatin1Char('\n'))));
            // The locked reminder 920000 stays 'none'. Reminder 920001 gets the contracts' stored
            // name.
            QCOMPARE(tables(), QStringList({QStringLiteral("none"), c->storedName}));
            // One row in the mark table records the link work left waiting for the locked
            // reminder.
            QCOMPARE(marked(), 1);
            q.prepare(QStringLiteral("SELECT pg_catalog.pg_get_userbyid(relowner) FROM pg_catalog.pg_class WHERE oid = ?::regclass"));
            q.addBindValue(mark);
            QVERIFY2(q.exec() && q.next(), qPrintable(q.lastError().text()));
            // The mark table's owner, read from pg_class, must be the owner role under its exact
            // name.
            QCOMPARE(q.value(0).toString(), owner);
        }
        // The holder's scope has ended by here, which released its lock and closed the connection.
        QSqlDatabase::removeDatabase(QStringLiteral("holder"));
        // From here on the shared connection works as the tables' owner. The guard resets the role
        // afterwards.
        QVERIFY2(q.exec(QStringLiteral("SET ROLE %1").arg(ownerSql)), qPrintable(q.lastError().text()));
        SchemaBuilder owners(*helper, db);
        QVERIFY2(owners.build(), qPrintable(owners.errorString()));
        QVERIFY2(owners.warnings().filter(o->schema + QLatin1Char(':')).isEmpty(), qPrintable(owners.warnings().join(QLatin1Char('\n'))));
        // The owner's build gives both reminders their table and empties the mark table.
        QCOMPARE(tables(), QStringList({c->storedName, c->storedName}));
        QCOMPARE(marked(), 0);
    }

    // A database that held a record twice before its identifiers were kept once, or two users
    // with one login, is built as far as the rest goes and keeps both; the log and the build's
    // report name the value, and the first build after one of them is gone makes the index.
    void recordsStoredTwiceBeforeGetTheirIndexOnceToldApart_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("field");
        QTest::newRow("a contract's identifier") << "ДоговорныеДокументы" << "Ууидгезо";
        QTest::newRow("a user's login") << "Пользователи" << "Логин";
    }
    // The slot drops the unique index and stores one value twice. The build must then report the
    // shared value and leave the index unmade, and once a row is gone the next build must make the
    // index.
    void recordsStoredTwiceBeforeGetTheirIndexOnceToldApart()
    {
        QFETCH(QString, table);
        QFETCH(QString, field);
        const MetaObject *object = helper->metaObjectByAlias(table);
        QVERIFY(object);
        const MetaField *identifier = object->field(field);
        // The test takes the index name from SchemaBuilder::uniqueIndexName so that it looks up
        // the same name the builder uses.
        const QString index = SchemaBuilder::uniqueIndexName(*object, *identifier);
        const QString ref = StoredNames::qualified(object->schema, object->storedName);
        const QString key = StoredNames::quoted(object->field(object->keyField())->storedName);
        const QString column = StoredNames::quoted(identifier->storedName);
        auto indexed = [&] {
            // The index is looked up by name in pg_indexes on PostgreSQL and in the s_content
            // database's sqlite_master on SQLite.
            return scalar(postgres() ? QStringLiteral("SELECT COUNT(*) FROM pg_indexes WHERE indexname = '%1'").arg(index)
                                     : QStringLiteral("SELECT COUNT(*) FROM s_content.sqlite_master WHERE name = '%1'")
                                           .arg(index))
                       .toInt()
                == 1;
        };
        QVERIFY(indexed());
        QSqlQuery q(db);
        // Without the index, the two rows below can hold the same value, as they could in a
        // database from before the index existed.
        QVERIFY(q.exec(QStringLiteral("DROP INDEX s_content.%1").arg(index)));
        for (int id : {777201, 777202})
            QVERIFY2(q.exec(QStringLiteral("INSERT INTO %1 (%2, %3) VALUES (%4, 'stored-twice')").arg(ref, key, column).arg(id)),
                     qPrintable(q.lastError().text()));

        {
            SchemaBuilder builder(*helper, db);
            // QtTest requires a warning that names the value.
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("stored-twice")));
            QVERIFY2(builder.build(), qPrintable(builder.errorString()));
            QCOMPARE(builder.warnings().size(), 1);
            // The warning gives the value in quotes followed by its row count, as in
            // "stored-twice" (2).
            QVERIFY2(builder.warnings().first().contains(QStringLiteral("\"stored-twice\" (2)")),
                     qPrintable(builder.warnings().first()));
            QCOMPARE(builder.sharedValues().size(), 1);
            const SchemaBuilder::SharedValues shared = builder.sharedValues().first();
            QCOMPARE(shared.table, table);
            QCOMPARE(shared.field, field);
            // values counts distinct shared values, here 1. first pairs each value with its number
            // of rows.
            QCOMPARE(shared.values, 1);
            QCOMPARE(shared.first, (QList<QPair<QString, qlonglong>>{{QStringLiteral("stored-twice"), 2}}));
            // The build leaves the index unmade and keeps both rows.
            QVERIFY(!indexed());
            QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = 'stored-twice'").arg(ref, column)).toInt(), 2);
        }
        QVERIFY(q.exec(QStringLiteral("DELETE FROM %1 WHERE %2 = 777202").arg(ref, key)));
        SchemaBuilder builder(*helper, db);
        QVERIFY2(builder.build(), qPrintable(builder.errorString()));
        QVERIFY(builder.warnings().isEmpty());
        QVERIFY(builder.sharedValues().isEmpty());
        // With one row left, the single statement executed is the creation of the index.
        QCOMPARE(builder.statements().size(), 1);
        QVERIFY(indexed());
        QVERIFY(q.exec(QStringLiteral("DELETE FROM %1 WHERE %2 = 777201").arg(ref, key)));
    }

private:
    // Returns the qualified stored name of the alias's table, or an empty string when the alias is
    // unknown.
    QString tableOf(const QString &alias) const
    {
        const MetaObject *o = helper->metaObjectByAlias(alias);
        return o ? StoredNames::qualified(o->schema, o->storedName) : QString();
    }
    // Returns the quoted stored name of the field, or an empty string when either the alias or the
    // field is unknown.
    QString columnOf(const QString &alias, const QString &field) const
    {
        const MetaObject *o = helper->metaObjectByAlias(alias);
        const MetaField *f = o ? o->field(field) : nullptr;
        return f ? StoredNames::quoted(f->storedName) : QString();
    }
    // Runs the statement undone alone when it fails (a savepoint of its own): whether it ran.
    bool runAlone(const QString &sql, QString *error = nullptr)
    {
        QSqlQuery q(db);
        // The savepoint's own result is not checked. Inside a transaction, rolling back to it
        // keeps the outer transaction usable after the statement fails.
        q.exec(QStringLiteral("SAVEPOINT vn_test"));
        const bool ran = q.exec(sql);
        // The error is taken from the failed statement's query. The savepoint statements run on a
        // separate query object.
        if (error)
            *error = q.lastError().text();
        QSqlQuery end(db);
        // The savepoint is rolled back only when the statement failed, and it is released in both
        // cases.
        if (!ran)
            end.exec(QStringLiteral("ROLLBACK TO SAVEPOINT vn_test"));
        end.exec(QStringLiteral("RELEASE SAVEPOINT vn_test"));
        return ran;
    }
    // As the last release left a database: no link kept by it, and on SQLite the contracts' key
    // given as the highest stored one plus one.
    void makeItTheLastReleases()
    {
        QSqlQuery q(db);
        QStringList drops;
        // On both servers the link rules are dropped. PostgreSQL needs nothing more.
        QVERIFY(TestSupport::dropLinkRules(db));
        if (!postgres()) {
            // The contracts' table as it was made then: its key without AUTOINCREMENT.
            const MetaObject *contracts = helper->metaObjectByAlias(QStringLiteral("ДоговорныеДокументы"));
            QStringList definitions, columns;
            QVERIFY(q.exec(QStringLiteral("PRAGMA s_content.table_info('%1')").arg(contracts->storedName)));
            while (q.next()) {
                const QString column = StoredNames::quoted(q.value(1).toString());
                columns << column;
                // The key column is declared as INTEGER PRIMARY KEY without AUTOINCREMENT. SQLite
                // then gives the highest stored key plus one, so a deleted highest key can be
                // given again.
                definitions << column + (q.value(5).toInt() == 1 ? QStringLiteral(" INTEGER PRIMARY KEY")
                                                                  : QLatin1Char(' ') + q.value(2).toString());
            }
            const QString list = columns.join(QStringLiteral(", "));
            // The table is copied into vn_old, the original is dropped and the copy is renamed.
            // The table's sqlite_sequence entry is then deleted, so no remembered highest key
            // remains.
            drops << QStringLiteral("CREATE TABLE s_content.vn_old (%1)").arg(definitions.join(QStringLiteral(", ")))
                  << QStringLiteral("INSERT INTO s_content.vn_old (%1) SELECT %1 FROM %2").arg(list, tableOf(contracts->alias))
                  << QStringLiteral("DROP TABLE %1").arg(tableOf(contracts->alias))
                  << QStringLiteral("ALTER TABLE s_content.vn_old RENAME TO %1").arg(StoredNames::quoted(contracts->storedName))
                  << QStringLiteral("DELETE FROM s_content.sqlite_sequence WHERE name = '%1'").arg(contracts->storedName);
        }
        for (const QString &sql : qAsConst(drops))
            QVERIFY2(q.exec(sql), qPrintable(sql + QLatin1Char(' ') + q.lastError().text()));
    }

private slots:
    // The database keeps every link of the metadata, whatever statement writes: a row naming a
    // record that is not stored is refused, and so is the deletion of a record that rows or
    // reminders name, but for the rows that go with their record. Each case is undone after.
    void theDatabaseKeepsEveryLink_data()
    {
        QTest::addColumn<QString>("shape");
        QTest::addColumn<bool>("refused");
        QTest::newRow("a card naming a result that is not stored") << "card naming a missing result" << true;
        QTest::newRow("a card moved onto a result that is not stored") << "card moved onto a missing result" << true;
        QTest::newRow("a result a card names") << "result a card names" << true;
        QTest::newRow("a record a reminder names") << "record a reminder names" << true;
        QTest::newRow("a result whose right-holder row a reminder names") << "result whose row a reminder names" << true;
        QTest::newRow("a contract goes with its access rows") << "contract with access rows" << false;
        QTest::newRow("a result goes with its right-holder rows") << "result with its rows" << false;
    }
    // The setup, the statement and the count of what remains all run in one transaction. The
    // rollback then undoes everything, so no case leaves rows behind.
    void theDatabaseKeepsEveryLink()
    {
        QFETCH(QString, shape);
        QFETCH(bool, refused);
        const QString cards = tableOf(QStringLiteral("Форма1")), results = tableOf(QStringLiteral("РезультатыНиокр"));
        const QString cardLink = columnOf(QStringLiteral("Форма1"), QStringLiteral("НаименованиеРезультатаНиокрДляФормы1"));
        const QString holders = tableOf(QStringLiteral("ПравообладательРезультатыНИОКР"));
        const QString access = tableOf(QStringLiteral("ДоступОрганизацийКДоговорам"));
        const QString reminders = tableOf(QStringLiteral("Уведомления"));
        // These stored column names are written out directly, not derived from the metadata.
        const QString key = QStringLiteral("\"Код\""), uuid = QStringLiteral("\"УУИД\"");
        const QString document = columnOf(QStringLiteral("Уведомления"), QStringLiteral("СсылкаНаДокумент"));
        const QString row = columnOf(QStringLiteral("Уведомления"), QStringLiteral("СсылкаНаЗапись"));
        // One UUID is used for both reminder shapes, as a result's UUID or as a right-holder row's
        // UUID.
        const QString named = QStringLiteral("5c1e0a77-2b4d-4e6f-8a9b-0c1d2e3f4a5b");
        QStringList setUp;
        QString statement, remains;
        int remaining = 0;
        // Every shape starts with a result keyed 7100.
        setUp << QStringLiteral("INSERT INTO %1 (%2) VALUES (7100)").arg(results, key);
        if (shape == QLatin1String("card naming a missing result")) {
            // No result has key 987654, so the insert must be refused, and no card may remain
            // naming it.
            statement = QStringLiteral("INSERT INTO %1 (%2) VALUES (987654)").arg(cards, cardLink);
            remains = QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = 987654").arg(cards, cardLink);
        } else if (shape == QLatin1String("card moved onto a missing result")) {
            setUp << QStringLiteral("INSERT INTO %1 (%2, %3) VALUES (7101, 7100)").arg(cards, key, cardLink);
            // The card keyed 7101 names result 7100. Moving it onto 987654 must be refused,
            // leaving one card that still names 7100.
            statement = QStringLiteral("UPDATE %1 SET %2 = 987654 WHERE %3 = 7101").arg(cards, cardLink, key);
            remains = QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = 7100").arg(cards, cardLink);
            remaining = 1;
        } else if (shape == QLatin1String("result a card names")) {
            setUp << QStringLiteral("INSERT INTO %1 (%2, %3) VALUES (7101, 7100)").arg(cards, key, cardLink);
            statement = QStringLiteral("DELETE FROM %1 WHERE %2 = 7100").arg(results, key);
            remains = QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = 7100").arg(results, key);
            remaining = 1;
        } else if (shape == QLatin1String("record a reminder names")) {
            setUp << QStringLiteral("UPDATE %1 SET %2 = '%3' WHERE %4 = 7100").arg(results, uuid, named, key)
                  << QStringLiteral("INSERT INTO %1 (%2, %3) VALUES (7103, '%4')").arg(reminders, key, document, named);
            statement = QStringLiteral("DELETE FROM %1 WHERE %2 = 7100").arg(results, key);
            remains = QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = 7100").arg(results, key);
            remaining = 1;
        } else if (shape == QLatin1String("result whose row a reminder names")) {
            // The reminder names the right-holder row by that row's UUID, not the result itself.
            // Deleting the result would take the row with it, so the deletion is refused.
            setUp << QStringLiteral("INSERT INTO %1 (%2, \"Ссылка\", %3) VALUES (7104, 7100, '%4')").arg(holders, key, uuid, named)
                  << QStringLiteral("INSERT INTO %1 (%2, %3) VALUES (7103, '%4')").arg(reminders, key, row, named);
            statement = QStringLiteral("DELETE FROM %1 WHERE %2 = 7100").arg(results, key);
            remains = QStringLiteral("SELECT COUNT(*) FROM %1 WHERE \"Ссылка\" = 7100").arg(holders);
            remaining = 1;
        } else if (shape == QLatin1String("contract with access rows")) {
            setUp << QStringLiteral("INSERT INTO %1 (%2) VALUES (7105)").arg(tableOf(QStringLiteral("ДоговорныеДокументы")), key)
                  << QStringLiteral("INSERT INTO %1 (\"Контракт\") VALUES (7105)").arg(access);
            statement = QStringLiteral("DELETE FROM %1 WHERE %2 = 7105").arg(tableOf(QStringLiteral("ДоговорныеДокументы")), key);
            // The expected count is 0: deleting the contract also removes its access row.
            remains = QStringLiteral("SELECT COUNT(*) FROM %1 WHERE \"Контракт\" = 7105").arg(access);
        } else if (shape == QLatin1String("result with its rows")) {
            setUp << QStringLiteral("INSERT INTO %1 (%2, \"Ссылка\") VALUES (7104, 7100)").arg(holders, key);
            statement = QStringLiteral("DELETE FROM %1 WHERE %2 = 7100").arg(results, key);
            remains = QStringLiteral("SELECT COUNT(*) FROM %1 WHERE \"Ссылка\" = 7100").arg(holders);
        }
        QVERIFY(db.transaction());
        QSqlQuery q(db);
        for (const QString &sql : qAsConst(setUp))
            QVERIFY2(q.exec(sql), qPrintable(sql + QLatin1Char(' ') + q.lastError().text()));
        QString error;
        // runAlone keeps the transaction usable when the statement is refused, so the count below
        // can still be read.
        const bool ran = runAlone(statement, &error);
        // The count is read before the rollback, while the setup rows and the statement's effect
        // are still visible.
        const int left = scalar(remains).toInt();
        db.rollback();
        // The statement must have run exactly when the data row says it is not refused.
        QVERIFY2(ran != refused, qPrintable(statement + QLatin1Char(' ') + error));
        if (refused)
            QVERIFY2(error.contains(QStringLiteral("vn_lk_")), qPrintable(error));
        QCOMPARE(left, remaining);
    }

    // A table the metadata gains later keeps its links as every other does.
    void aTableAddedLaterKeepsItsLinks()
    {
        {
            // The register gains a field that links to Пользователи, and the build must add a rule
            // for it just as it does for every other table.
            ObjectHelper grown(QStringLiteral("grow"), writeMeta("{\"alias\":\"Первое\"},{\"alias\":\"Кто\",\"type\":\"link\","
                                                                 "\"link\":\"Пользователи\"}"));
            QVERIFY2(grown.isLoaded(), qPrintable(grown.errorString()));
            SchemaBuilder extend(grown, db);
            QVERIFY2(extend.build(), qPrintable(extend.errorString()));
            QString error;
            // A user key 987654, which no user has, must be refused by a vn_lk_ rule. Inserting
            // the lowest stored user key must be accepted.
            QVERIFY(!runAlone(QStringLiteral("INSERT INTO s_content.\"ПроверкаРасширения\" (\"Кто\") VALUES (987654)"), &error));
            QVERIFY2(error.contains(QStringLiteral("vn_lk_")), qPrintable(error));
            QVERIFY(runAlone(QStringLiteral("INSERT INTO s_content.\"ПроверкаРасширения\" (\"Кто\") SELECT MIN(\"Код\") "
                                            "FROM s_content.\"Пользователи\"")));
        }
        // The grown metadata's scope has ended. Building with the full metadata must run without
        // any warning.
        SchemaBuilder whole(*helper, db);
        QVERIFY2(whole.build(), qPrintable(whole.errorString()));
        QVERIFY2(whole.warnings().isEmpty(), qPrintable(whole.warnings().join('\n')));
    }

    // A key once given is never given again, also a deleted record's that was the highest, and in
    // a database of the last release also the keys rows there still name after their records went
    // (an access row of a contract deleted before): its first start moves the next key past them.
    // It reports those rows (table, field, how many) at every start until they are gone, keeps
    // them, and refuses a new one.
    void aKeyIsNeverGivenTwice_data()
    {
        QTest::addColumn<bool>("lastRelease");
        QTest::newRow("a database of this release") << false;
        QTest::newRow("a database of the last release") << true;
    }
    // In both cases the next key must pass every key given before. In a database of the last
    // release it must also pass a key still named by a stray access row.
    void aKeyIsNeverGivenTwice()
    {
        QFETCH(bool, lastRelease);
        const QString contracts = tableOf(QStringLiteral("ДоговорныеДокументы"));
        const QString access = tableOf(QStringLiteral("ДоступОрганизацийКДоговорам"));
        const QString key = QStringLiteral("\"Код\"");
        // Inserting a contract yields its key, which serves both as the highest key so far and as
        // the probe for the next key.
        const QString newContract = QStringLiteral("INSERT INTO %1 (\"НомерКонтракта\") VALUES ('новый') RETURNING %2")
                                        .arg(contracts, key);
        if (lastRelease)
            makeItTheLastReleases();
        QSqlQuery q(db);
        const qlonglong highest = scalar(newContract).toLongLong();
        QVERIFY(highest > 0);
        // The highest contract goes; in the last release's database also one deleted before
        // (given its key by a load), whose access row stayed.
        const qlonglong gone = lastRelease ? highest + 50 : highest;
        QStringList statements{QStringLiteral("DELETE FROM %1 WHERE %2 = %3").arg(contracts, key).arg(highest)};
        // With the rules dropped, a contract keyed highest+50 is inserted, given an access row and
        // deleted, which leaves the access row naming a missing contract.
        if (lastRelease)
            statements << QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(contracts, key).arg(gone)
                       << QStringLiteral("INSERT INTO %1 (\"Контракт\") VALUES (%2)").arg(access).arg(gone)
                       << QStringLiteral("DELETE FROM %1 WHERE %2 = %3").arg(contracts, key).arg(gone);
        for (const QString &sql : qAsConst(statements))
            QVERIFY2(q.exec(sql), qPrintable(sql + QLatin1Char(' ') + q.lastError().text()));
        {
            SchemaBuilder start(*helper, db);
            // QtTest requires the "1 rows name in" warning only for a database of the last
            // release.
            if (lastRelease)
                QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("1 rows name in")));
            QVERIFY2(start.build(), qPrintable(start.errorString()));
            QCOMPARE(start.strayLinks().size(), lastRelease ? 1 : 0);
            if (lastRelease) {
                const SchemaBuilder::StrayLink stray = start.strayLinks().first();
                QCOMPARE(stray.table, QStringLiteral("ДоступОрганизацийКДоговорам"));
                QCOMPARE(stray.field, QStringLiteral("Контракт"));
                QCOMPARE(stray.target, QStringLiteral("ДоговорныеДокументы"));
                // The stray entry names the access table, its Контракт field and the contracts'
                // table by their aliases, with one row.
                QCOMPARE(stray.rows, 1);
                QCOMPARE(start.warnings().size(), 1);
                // The single warning names the access table by its stored name, together with the
                // field.
                QVERIFY2(start.warnings().first().contains(access) && start.warnings().first().contains(QStringLiteral("Контракт")),
                         qPrintable(start.warnings().first()));
            }
        }
        const qlonglong next = scalar(newContract).toLongLong();
        QVERIFY2(next > gone, qPrintable(QStringLiteral("%1 after %2").arg(next).arg(gone)));
        // Deleting the contract just given, and then inserting another, shows that a deleted
        // highest key is not given again.
        QVERIFY(q.exec(QStringLiteral("DELETE FROM %1 WHERE %2 = %3").arg(contracts, key).arg(next)));
        QVERIFY(scalar(newContract).toLongLong() > next);
        if (!lastRelease)
            return;
        // The row is kept and told again at the next start; a new one is refused.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE \"Контракт\" = %2").arg(access).arg(gone)).toInt(), 1);
        // With the rules now in place, a new access row naming the missing contract must be
        // refused.
        QVERIFY(!runAlone(QStringLiteral("INSERT INTO %1 (\"Контракт\") VALUES (%2)").arg(access).arg(gone)));
        {
            SchemaBuilder again(*helper, db);
            // The stray row is reported again at the next start.
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("1 rows name in")));
            QVERIFY2(again.build(), qPrintable(again.errorString()));
            QCOMPARE(again.strayLinks().size(), 1);
        }
        // Once it is gone, a start tells nothing and has nothing more to do.
        QVERIFY(q.exec(QStringLiteral("DELETE FROM %1 WHERE \"Контракт\" = %2").arg(access).arg(gone)));
        SchemaBuilder clean(*helper, db);
        QVERIFY2(clean.build(), qPrintable(clean.errorString()));
        // With the row gone, the build reports nothing.
        QVERIFY2(clean.warnings().isEmpty(), qPrintable(clean.warnings().join('\n')));
        SchemaBuilder after(*helper, db);
        QVERIFY2(after.build(), qPrintable(after.errorString()));
        // The build after that must execute nothing.
        QVERIFY2(after.statements().isEmpty(), qPrintable(after.statements().join('\n')));
        if (postgres())
            QCOMPARE(scalar(QStringLiteral("SELECT bool_and(convalidated) FROM pg_constraint WHERE conname LIKE 'vn\\_lk\\_%'"))
                         .toBool(), true);
    }
};

// Provides main() with a QCoreApplication and no GUI. The slots' use of applicationPid needs that
// application object.
QTEST_GUILESS_MAIN(MetabaseSchemaTest)
#include "tst_metabaseschema.moc"
