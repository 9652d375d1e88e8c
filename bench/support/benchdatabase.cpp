/*
 * Keeps one benchmark database per process in file-level state: setUp creates the demo database
 * and the object data helper once, and tearDown deletes the helper, then the database, and resets
 * the lookup flag. The other functions use the connection and helpers that setUp leaves in place,
 * so setUp comes first. fillContracts replaces the contracts inside one transaction with set-based
 * INSERT … SELECT statements over a recursive number sequence, and makes the lookup rows only on
 * its first call after setUp. Table and column names come from aliases through the metadata and
 * StoredNames. The rest reads SQLite statements row by row and reports heap and peak memory.
 */
#include "benchdatabase.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QtGlobal>

#include <malloc.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include "metabaseconstants.h"
#include "metaobject.h"
#include "objectdatahelper.h"
#include "storednames.h"
#include "testsupport.h"

namespace BenchDatabase {

namespace {

// A non-null database means setUp has run. name prefixes every log line. lookupsMade records
// whether the lookup rows exist since the last setUp.
DemoDatabase *database = nullptr;
QByteArray name;
bool lookupsMade = false;

// The reader's key; the administrator takes the next one, 1001.
const quint64 readerId = 1000;
const int organisationCount = 20;
const quint64 readerGroup = 1;

// Only the first 300 characters of a failing statement are logged.
bool exec(const QString &sql)
{
    QSqlQuery q(dbUtils->getDb());
    if (!q.exec(sql)) {
        qWarning("%s: %s failed: %s", name.constData(), qPrintable(sql.left(300)), qPrintable(q.lastError().text()));
        return false;
    }
    return true;
}

// An unknown alias gives an empty name, so the statement fails and exec logs it.
QString tableName(const char *alias)
{
    const MetaObject *o = objectHelper->metaObjectByAlias(QString::fromUtf8(alias));
    return o ? StoredNames::qualified(o->schema, o->storedName) : QString();
}

QString columns(const QList<const char *> &aliases)
{
    QStringList list;
    for (const char *alias : aliases)
        list << StoredNames::quoted(StoredNames::forAlias(QString::fromUtf8(alias)));
    return list.join(QStringLiteral(", "));
}

// The numbers 1..count as the rows of "seq"(i), in a form both databases take.
QString numbers(int count)
{
    // numbers(3) yields seq rows 1, 2 and 3. The caller appends an INSERT … SELECT … FROM seq to
    // it.
    return QStringLiteral("WITH RECURSIVE seq(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM seq WHERE i < %1) ").arg(count);
}

} // namespace

bool setUp(const char *benchmark, DemoDatabase::Driver driver)
{
    // A second call reports the earlier outcome. After a failed schema the database exists but the
    // helper was never made, so every later call is false.
    if (database)
        return objectDataHelper != nullptr;
    name = benchmark;
    database = new DemoDatabase();
    if (!database->setUpSchema(QString::fromLatin1(benchmark), driver)) {
        qWarning("%s: %s", benchmark, qPrintable(database->errorString()));
        return false;
    }
    objectDataHelper = new ObjectDataHelper();
    return true;
}

void tearDown()
{
    // The helper is deleted before the database it works on.
    delete objectDataHelper;
    objectDataHelper = nullptr;
    // The demo database closes the connection, drops a database made on the cluster, deletes the
    // helpers and takes its temporary folder with it.
    delete database;
    database = nullptr;
    // Reset so that a fill after a new setUp makes the lookup rows again.
    lookupsMade = false;
}

bool isPostgres()
{
    return TestSupport::isPostgresRun();
}

// One prepared statement, its positional values bound anew for each row. values(i) must give as
// many values as there are fields, in their order.
bool insertRows(const char *table, const QList<const char *> &fields, int rows,
                const std::function<QVariantList(int)> &values)
{
    QStringList marks;
    for (int i = 0; i < fields.size(); ++i)
        marks << QStringLiteral("?");
    QSqlQuery q(dbUtils->getDb());
    q.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                  .arg(tableName(table), columns(fields), marks.join(QStringLiteral(", "))));
    for (int i = 1; i <= rows; ++i) {
        for (const QVariant &value : values(i))
            q.addBindValue(value);
        if (!q.exec()) {
            qWarning("%s: %s row %d not stored: %s", name.constData(), table, i, qPrintable(q.lastError().text()));
            return false;
        }
    }
    return true;
}

bool fillContracts(int rows)
{
    const bool pg = isPostgres();
    const QString contracts = tableName("ДоговорныеДокументы");
    const QString orgAccess = tableName("ДоступОрганизацийКДоговорам");
    const QString groupAccess = tableName("ДоступГруппКДоговорам");
    // The whole refill is one transaction, rolled back below if any step fails.
    if (!dbUtils->beginTransaction())
        return false;
    // The contracts name one another as superiors. PostgreSQL checks that link once the statement
    // has deleted them all; SQLite checks it row by row and refuses to delete a superior while
    // its subordinates are still there, so there the links go first.
    const QString parent = columns({"ИдентификаторРодительскойЗаписи"});
    // The access rows are deleted before the contracts they name.
    bool ok = exec(QStringLiteral("DELETE FROM %1").arg(orgAccess)) && exec(QStringLiteral("DELETE FROM %1").arg(groupAccess))
        && (pg || exec(QStringLiteral("UPDATE %1 SET %2 = NULL WHERE %2 IS NOT NULL").arg(contracts, parent)))
        && exec(QStringLiteral("DELETE FROM %1").arg(contracts));
    if (ok && !lookupsMade) {
        lookupsMade = true;
        // The organisations may be there already (a window benchmark fills the table).
        const QString organisations = tableName("Организации");
        // Only the organisations are guarded by NOT EXISTS on their key. The other lookup inserts
        // assume empty tables.
        ok = exec(numbers(organisationCount)
                  + QStringLiteral("INSERT INTO %1 (%2) SELECT i, 'o' || i, 'Организация ' || i FROM seq"
                                   " WHERE NOT EXISTS (SELECT 1 FROM %1 o WHERE o.%3 = i)")
                        .arg(organisations, columns({"Код", "УУИД", "Наименование"}), columns({"Код"})))
            && exec(numbers(organisationCount)
                    + QStringLiteral("INSERT INTO %1 (%2) SELECT i, 't' || i, 'Тип ' || i FROM seq")
                          .arg(tableName("ТипыДоговорныхДокументов"), columns({"Код", "УУИД", "Наименование"})))
            && exec(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3, 'g1', 'Группа')")
                        .arg(tableName("ГруппыПользователей"), columns({"Код", "УУИД", "Наименование"}))
                        .arg(readerGroup))
            && exec(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3, 'u%4', 'Читатель', 'reader')")
                        .arg(tableName("Пользователи"), columns({"Код", "УУИД", "Наименование", "Логин"}))
                        .arg(readerId)
                        .arg(readerId))
            && exec(numbers(organisationCount)
                    + QStringLiteral("INSERT INTO %1 (%2) SELECT 'uo' || i, %3, i FROM seq")
                          .arg(tableName("СоответствиеПользователейОрганизациям"),
                               columns({"УУИД", "Пользователь", "Организация"}))
                          .arg(readerId))
            && exec(QStringLiteral("INSERT INTO %1 (%2) VALUES ('ug1', %3, %4)")
                        .arg(tableName("ПользователиГруппы"), columns({"УУИД", "Ссылка", "Пользователь"}))
                        .arg(readerGroup)
                        .arg(readerId));
    }
    // Spreads the dates over 1500 consecutive days, written in each dialect's own date arithmetic.
    const QString date = pg ? QStringLiteral("DATE '2020-01-01' + (i % 1500)")
                            : QStringLiteral("date('2020-01-01', '+' || (i % 1500) || ' days')");
    // For i = 5, the three numbers after the contract text are 6, 16 and 3, the parent is 2
    // (integer i / 2) and the price is 1005.0. Contract 1 has no parent. Each contract gets
    // organisation i % 20 + 1, and only multiples of ten get the group row.
    ok = ok
        && exec(numbers(rows)
                + QStringLiteral("INSERT INTO %1 (%2) SELECT i, 'uuid-' || i, 'Д-' || i, i % 20 + 1, (i * 7) % 20 + 1,"
                                 " i % 3 + 1, CASE WHEN i > 1 THEN i / 2 END, %3, 1000.0 + i, 'Работа номер ' || i FROM seq")
                      .arg(contracts,
                           columns({"Код", "УУИД", "НомерКонтракта", "Заказчик", "ГоловнойИсполнительСокращенноеНаименование",
                                    "ТипДоговорногоДокумента", "ИдентификаторРодительскойЗаписи", "ДатаЗаключенияКонтракта",
                                    "ЦенаРаботы", "НаименованиеРаботы"}),
                           date))
        && exec(numbers(rows)
                + QStringLiteral("INSERT INTO %1 (%2) SELECT 'ao' || i, i, i % %3 + 1 FROM seq")
                      .arg(orgAccess, columns({"УУИД", "Контракт", "Организация"}))
                      .arg(organisationCount))
        && exec(numbers(rows)
                + QStringLiteral("INSERT INTO %1 (%2) SELECT 'ag' || i, i, %3 FROM seq WHERE i % 10 = 0")
                      .arg(groupAccess, columns({"УУИД", "Контракт", "Группа"}))
                      .arg(readerGroup));
    // PostgreSQL: the keys given above are the tables' own from now on, so that a record the
    // benchmark stores gets the next one.
    for (const char *alias : {"Организации", "ТипыДоговорныхДокументов", "ГруппыПользователей", "Пользователи",
                              "ДоговорныеДокументы"}) {
        // On SQLite, or after a failure, the loop ends at once.
        if (!ok || !pg)
            break;
        const QString key = columns({"Код"});
        // pg_get_serial_sequence takes the column's bare stored name, while MAX takes the quoted
        // one.
        ok = exec(QStringLiteral("SELECT setval(pg_get_serial_sequence('%1', '%2'), (SELECT MAX(%3) FROM %1))")
                      .arg(tableName(alias), StoredNames::forAlias(QStringLiteral("Код")), key));
    }
    if (!ok) {
        dbUtils->rollbackTransaction();
        return false;
    }
    if (!dbUtils->commitTransaction())
        return false;
    // The server's own statistics after a load of this size (its autovacuum would make them
    // within a minute); SQLite keeps none unless asked, as an installation does.
    return !pg
        || exec(QStringLiteral("ANALYZE %1, %2, %3, %4")
                    .arg(contracts, orgAccess, groupAccess, tableName("СоответствиеПользователейОрганизациям")));
}

// Matches the user row made with the lookups: key 1000, login "reader".
DBUtils::UserInfo reader()
{
    return DBUtils::UserInfo(readerId, QStringLiteral("reader"), QStringLiteral("reader"), QString());
}

bool connectAdministrator()
{
    // The flag is static, so the administrator's rows are stored at most once per process.
    static bool stored = false;
    const quint64 id = readerId + 1;
    if (!stored) {
        // The role's UUID is the one the option names, which makes this role the administrators'
        // role.
        const QString role = objectHelper->getOptionValue(QStringLiteral("УУИДРолиАдминистратора")).toString();
        stored = exec(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3, 'u%3', 'Администратор', 'administrator')")
                          .arg(tableName("Пользователи"), columns({"Код", "УУИД", "Наименование", "Логин"}))
                          .arg(id))
            && exec(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3, '%4', 'Администраторы')")
                        .arg(tableName("Роли"), columns({"Код", "УУИД", "Наименование"}))
                        .arg(id)
                        .arg(role))
            && exec(QStringLiteral("INSERT INTO %1 (%2) VALUES ('ur%3', %3, %3)")
                        .arg(tableName("СоответствиеРолейИПользователей"), columns({"УУИД", "Пользователь", "Роль"}))
                        .arg(id));
        if (!stored)
            return false;
    }
    return dbUtils->connectUser(
        DBUtils::UserInfo(id, QStringLiteral("administrator"), QStringLiteral("administrator"), QString()));
}

ObjectHelper::ObjectInfo table(const QString &alias)
{
    return objectHelper->getObjectByAlias(alias, ObjectHelper::ObjectInfo(MetabaseConstants::dictTable, 0),
                                          ObjectHelper::ObjectInfo(MetabaseConstants::dictTables, 0));
}

// Each value is read by its type. Integers are added, floats are truncated and added, and text
// adds its byte length plus its first byte. NULLs and blobs add nothing. A row (3, 2.7, "ab") adds
// 3 + 2 + 2 + 97 = 104.
qint64 stepThrough(sqlite3_stmt *statement, int *rows)
{
    const int columns = sqlite3_column_count(statement);
    qint64 sum = 0;
    *rows = 0;
    // Any result other than SQLITE_ROW ends the loop, whether done or an error, and *rows counts
    // only the rows delivered.
    while (sqlite3_step(statement) == SQLITE_ROW) {
        for (int c = 0; c < columns; ++c) {
            switch (sqlite3_column_type(statement, c)) {
            case SQLITE_INTEGER:
                sum += sqlite3_column_int64(statement, c);
                break;
            case SQLITE_FLOAT:
                sum += qint64(sqlite3_column_double(statement, c));
                break;
            case SQLITE_TEXT:
                sum += sqlite3_column_bytes(statement, c) + *sqlite3_column_text(statement, c);
                break;
            default:
                break;
            }
        }
        ++*rows;
    }
    return sum;
}

qint64 heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    // uordblks is the bytes allocated from the arena, and hblkhd the bytes in mmapped blocks.
    return qint64(info.uordblks + info.hblkhd);
}

qint64 peakResident()
{
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    // On Linux, ru_maxrss is in kilobytes, hence the factor of 1024.
    return qint64(usage.ru_maxrss) * 1024;
}

} // namespace BenchDatabase
