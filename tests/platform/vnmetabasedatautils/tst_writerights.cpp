// Who may change what through the record services, whatever window, import or procedure calls
// them: a user of one organisation (kuznetsova) changes none of the tables that decide rights
// nor the shared print configuration, stores no system option, changes and deletes no record
// she may not see and no saved query of another user; the administrator (demo) does all of it;
// what she may do still works. A role given or taken away by another program counts in her
// running login.
#include <QTest>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <functional>

#include "dbutils.h"
#include "demodatabase.h"
#include "metabaseconstants.h"
#include "metaobject.h"
#include "objectdatahelper.h"
#include "objecthelper.h"
#include "recordaccesspolicy.h"
#include "storednames.h"
#include "testsupport.h"

namespace {

// kuznetsova is the non-administrator login every test acts as; kuznetsovaId is the user key the
// tests expect for her, passed to option calls and compared with stored author ids.
const QString kuznetsova = QStringLiteral("kuznetsova");
const quint64 kuznetsovaId = 5;
// adminRole is the option key whose value names the administrator's role. userRoleUuid is the
// value the tests write into that option and back into role 3's UUID column, so the code treats it
// as the UUID of role 3, the role kuznetsova holds.
const QString adminRole = QStringLiteral("УУИДРолиАдминистратора");
const QString userRoleUuid = QStringLiteral("c0e4b8a2-5f13-4d6e-8a97-2b1f0c3d5e79");

using Attempt = std::function<ObjectOperationResult()>;

// Turns a table alias into the purpose key that the object data helper's insert, update and delete
// methods take, so the wrappers below can be called with aliases alone.
QString purpose(const QString &alias)
{
    return objectDataHelper->purposeOf(objectHelper->metaObjectByAlias(alias));
}

// One FieldInfo per map entry, with empty third and fourth arguments; a QVariantMap iterates in
// key order, so the fields reach the services sorted by alias.
QList<FieldInfo> fields(const QVariantMap &values)
{
    QList<FieldInfo> list;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        list << FieldInfo(it.key(), it.value(), QString(), QString());
    return list;
}

// newId starts at 0, so a caller that passes id sees 0 if insertObject leaves it unset; the id out
// parameter is optional and is written even when the insert is refused.
ObjectOperationResult insert(const QString &alias, const QVariantMap &values, quint64 *id = nullptr)
{
    quint64 newId = 0;
    const ObjectOperationResult r = objectDataHelper->insertObject(purpose(alias), newId, fields(values));
    if (id)
        *id = newId;
    return r;
}

ObjectOperationResult update(const QString &alias, quint64 id, const QVariantMap &values)
{
    return objectDataHelper->updateObject(purpose(alias), id, fields(values));
}

ObjectOperationResult remove(const QString &alias, quint64 id)
{
    return objectDataHelper->deleteObject(purpose(alias), id);
}

// saveOptionsValues only answers true or false, so it is wrapped in an ObjectOperationResult to
// fit the Case list; the cases that use it give an empty refusal, and an empty fragment is
// contained in any further() text, so only the refusal itself is checked.
ObjectOperationResult options(quint64 user, const QMap<QString, QVariant> &values)
{
    return objectDataHelper->saveOptionsValues(user, values) ? ObjectOperationResult::success()
                                                             : ObjectOperationResult::failure(QStringLiteral("refused"));
}

// Every row of the tables the attempts reach, as text: what must not change.
QString snapshot()
{
    // The tables that any Case or RoleChange can write to; a change in one of them that snapshot
    // does not read would go unseen by the before/after comparisons.
    static const QStringList tables{
        QStringLiteral("Пользователи"), QStringLiteral("Роли"), QStringLiteral("ГруппыПользователей"),
        QStringLiteral("ПользователиГруппы"), QStringLiteral("СоответствиеРолейИПользователей"),
        QStringLiteral("СоответствиеПользователейОрганизациям"), QStringLiteral("ДоступОрганизацийКДоговорам"),
        QStringLiteral("ДоступГруппКДоговорам"), QStringLiteral("ДоступОрганизацийКЗаписям"), QStringLiteral("options"),
        QStringLiteral("query"), QStringLiteral("ДоговорныеДокументы"), QStringLiteral("Запросы"),
        QStringLiteral("РедакторОтчетов")};
    // Each row becomes one line "alias:v1|v2|…", so rows of different tables cannot be mistaken
    // for each other and two snapshots compare as plain strings.
    QStringList lines;
    for (const QString &alias : tables) {
        const MetaObject *t = objectHelper->metaObjectByAlias(alias);
        QSqlQuery q(dbUtils->getDb());
        // ORDER BY 1 sorts on the first column, so two reads of unchanged data give the same text
        // whatever order the database returns rows in; an unknown alias or a failed read yields a
        // marker naming the table instead.
        if (!t || !q.exec(QStringLiteral("SELECT * FROM %1 ORDER BY 1").arg(StoredNames::qualified(t->schema, t->storedName))))
            return QStringLiteral("<%1 not read>").arg(alias);
        while (q.next()) {
            QStringList values;
            for (int i = 0; i < q.record().count(); ++i)
                values << q.value(i).toString();
            lines << alias + QLatin1Char(':') + values.join(QLatin1Char('|'));
        }
    }
    return lines.join(QLatin1Char('\n'));
}

// What a user of one organisation tried, with the words her refusal carries.
struct Case {
    // name labels the data rows and failure messages, attempt performs the write as whoever is
    // connected, and refusal is the fragment a refused attempt's further() must contain.
    const char *name;
    Attempt attempt;
    QString refusal;
};

QList<Case> cases()
{
    // Fragments expected in further(): the first for tables only the administrator writes, the
    // second for records hidden from her, the third for another user's saved queries.
    const QString onlyAdministrator = QStringLiteral("только администратор");
    const QString hidden = QStringLiteral("запись вам недоступна");
    const QString author = QStringLiteral("только его автор или администратор");
    // Data rows store an index into this list and the test calls cases() again to pick the entry,
    // so entries must keep their order between the two calls.
    return {
        {"the administrator's role for herself",
         [] { return insert(QStringLiteral("СоответствиеРолейИПользователей"),
                            {{QStringLiteral("Пользователь"), kuznetsovaId}, {QStringLiteral("Роль"), 1}}); },
         onlyAdministrator},
        {"her role made the administrator's",
         [] { return update(QStringLiteral("СоответствиеРолейИПользователей"), 5, {{QStringLiteral("Роль"), 1}}); },
         onlyAdministrator},
        {"demo's password reset",
         [] { return update(QStringLiteral("Пользователи"), 1,
                            {{QStringLiteral("Соль"), QStringLiteral("x")},
                             {QStringLiteral("Пароль"), DBUtils::passwordDigest(QStringLiteral("x"), QStringLiteral("x"))}}); },
         onlyAdministrator},
        {"a user added",
         [] { return insert(QStringLiteral("Пользователи"), {{QStringLiteral("Логин"), QStringLiteral("second")}}); },
         onlyAdministrator},
        {"a role renamed",
         [] { return update(QStringLiteral("Роли"), 3, {{QStringLiteral("Наименование"), QStringLiteral("Администратор")}}); },
         onlyAdministrator},
        {"a group made",
         [] { return insert(QStringLiteral("ГруппыПользователей"), {{QStringLiteral("Наименование"), QStringLiteral("Свои")}}); },
         onlyAdministrator},
        {"member of a group",
         [] { return insert(QStringLiteral("ПользователиГруппы"),
                            {{QStringLiteral("Ссылка"), 1}, {QStringLiteral("Пользователь"), kuznetsovaId}}); },
         onlyAdministrator},
        {"another organisation for herself",
         [] { return insert(QStringLiteral("СоответствиеПользователейОрганизациям"),
                            {{QStringLiteral("Пользователь"), kuznetsovaId}, {QStringLiteral("Организация"), 1}}); },
         onlyAdministrator},
        {"her organisation given a contract",
         [] { return insert(QStringLiteral("ДоступОрганизацийКДоговорам"),
                            {{QStringLiteral("Контракт"), 1}, {QStringLiteral("Организация"), 5}}); },
         onlyAdministrator},
        {"a group's access to a contract deleted",
         [] { return remove(QStringLiteral("ДоступГруппКДоговорам"), 1); }, onlyAdministrator},
        {"a record's access row changed",
         [] { return update(QStringLiteral("ДоступОрганизацийКЗаписям"), 1, {{QStringLiteral("Организация"), 5}}); },
         onlyAdministrator},
        {"an option row written",
         [] { return insert(QStringLiteral("options"), {{QStringLiteral("Пользователь"), 0},
                                                        {QStringLiteral("Ключ"), adminRole},
                                                        {QStringLiteral("Значение"), userRoleUuid}}); },
         onlyAdministrator},
        {"the administrator's role option", [] { return options(0, {{adminRole, userRoleUuid}}); }, QString()},
        {"a system option of every user",
         [] { return options(0, {{QStringLiteral("ПериодОбновленияНапоминаний"), 5}}); }, QString()},
        {"another user's options",
         [] { return options(1, {{QStringLiteral("ПериодОбновленияНапоминаний"), 5}}); }, QString()},
        {"a system option as her own", [] { return options(kuznetsovaId, {{adminRole, userRoleUuid}}); }, QString()},
        {"a contract she may not see changed",
         [] { return update(QStringLiteral("ДоговорныеДокументы"), 2, {{QStringLiteral("ЦенаРаботы"), 1.0}}); }, hidden},
        // Its stage is let go first: a contract that others still link to is never deleted.
        {"a contract she may not see deleted",
         [] {
             // Stage 6 links to contract 6; its link is cleared first so the deletion below is
             // judged on visibility, not blocked by the reference. The update's own result is
             // ignored, and the transaction around the attempt undoes it.
             update(QStringLiteral("Этапы"), 6, {{QStringLiteral("НомерКонтракта"), QVariant()}});
             return remove(QStringLiteral("ДоговорныеДокументы"), 6);
         },
         hidden},
        {"a report request rewritten",
         [] { return update(QStringLiteral("Запросы"), 2,
                            {{QStringLiteral("ТекстЗапроса"),
                              QString::fromLatin1(QByteArray("SELECT Д.НомерКонтракта FROM Справочники.ДоговорныеДокументы AS Д").toBase64())}}); },
         onlyAdministrator},
        {"a report request added",
         [] { return insert(QStringLiteral("Запросы"), {{QStringLiteral("Наименование"), QStringLiteral("Свой")},
                                                        {QStringLiteral("Ссылка"), 1}}); },
         onlyAdministrator},
        {"a report request deleted", [] { return remove(QStringLiteral("Запросы"), 2); }, onlyAdministrator},
        {"a print form's template replaced",
         [] { return update(QStringLiteral("РедакторОтчетов"), 1,
                            {{QStringLiteral("Шаблон"), QString::fromLatin1(QByteArray("<TfrxReport/>").toBase64())}}); },
         onlyAdministrator},
        {"a print form added",
         [] { return insert(QStringLiteral("РедакторОтчетов"), {{QStringLiteral("Наименование"), QStringLiteral("Своя")},
                                                                {QStringLiteral("Псевдоним"), QStringLiteral("Справочник.Этапы")}}); },
         onlyAdministrator},
        {"demo's saved query changed",
         [] { return update(QStringLiteral("query"), 1, {{QStringLiteral("Наименование"), QStringLiteral("Моё")}}); }, author},
        {"demo's saved query deleted", [] { return remove(QStringLiteral("query"), 1); }, author},
    };
}


// Qualified stored name of a table for raw SQL; the alias must exist in the loaded metadata, since
// the MetaObject is used unchecked.
QString tableSql(const QString &alias)
{
    const MetaObject *t = objectHelper->metaObjectByAlias(alias);
    return StoredNames::qualified(t->schema, t->storedName);
}

// Quoted stored column name for raw SQL; both the table alias and the field must exist in the
// metadata.
QString columnSql(const QString &alias, const QString &field)
{
    return StoredNames::quoted(objectHelper->metaObjectByAlias(alias)->field(field)->storedName);
}

// Another program on the same database, as another client or a database tool: a connection of
// its own that writes plain SQL, committed at once.
class OtherProgram
{
public:
    // The connection gets its own name, so it is a second session beside the one dbUtils uses and
    // its writes are not part of that session's transactions.
    OtherProgram()
    {
        const QString name = QStringLiteral("other program");
        if (dbUtils->isSqlite()) {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(dbUtils->getDbDatabaseName());
            // The busy timeout of 10000 ms makes this connection wait for a lock held by the main
            // connection instead of failing at once.
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
            if (db.open()) {
                QSqlQuery q(db);
                // Each schema file is attached under its schema name, so the schema-qualified
                // names built by tableSql and columnSql resolve here as they do in the main
                // connection.
                for (const QString &schema : {QStringLiteral("s_content"), QStringLiteral("s_meta")})
                    q.exec(QStringLiteral("ATTACH DATABASE '%1' AS %2")
                               .arg(DBUtils::schemaFilePath(dbUtils->getDbDatabaseName(), schema), schema));
            }
        } else {
            // On PostgreSQL it logs in to the same database with the server's demo credentials.
            const TestSupport::PostgresServer server = TestSupport::postgresServer();
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
            db.setHostName(server.host);
            db.setPort(server.port);
            db.setDatabaseName(dbUtils->getDbDatabaseName());
            db.setUserName(server.demoUser);
            db.setPassword(server.demoPassword);
            db.open();
        }
        // Kept only by name; the destructor removes the named connection, so each OtherProgram
        // lives for one test and two must not coexist.
        connection = name;
    }
    ~OtherProgram() { QSqlDatabase::removeDatabase(connection); }
    // database(connection, false) looks the connection up without trying to open it, so a failed
    // open in the constructor shows here as false.
    bool isOpen() const { return QSqlDatabase::database(connection, false).isOpen(); }
    // Empty SQL counts as success, which lets a RoleChange with nothing to restore pass its
    // restore step; a failing statement logs the SQL with the driver's error text.
    bool run(const QString &sql)
    {
        if (sql.isEmpty())
            return true;
        QSqlQuery q(QSqlDatabase::database(connection, false));
        if (q.exec(sql))
            return true;
        qWarning().noquote() << sql << q.lastError().text();
        return false;
    }

private:
    QString connection;
};

// A change made by another program: how it makes kuznetsova an administrator, how it takes that
// away, and what it puts back afterwards.
struct RoleChange {
    // give makes kuznetsova an administrator, takeAway undoes that, and restore removes what
    // takeAway leaves behind; an empty restore means takeAway already returned the data to its
    // starting state.
    const char *name;
    QString give;
    QString takeAway;
    QString restore;
};

QList<RoleChange> roleChanges()
{
    const QString members = tableSql(QStringLiteral("СоответствиеРолейИПользователей"));
    const QString member = columnSql(QStringLiteral("СоответствиеРолейИПользователей"), QStringLiteral("Пользователь"));
    const QString role = columnSql(QStringLiteral("СоответствиеРолейИПользователей"), QStringLiteral("Роль"));
    const QString memberKey = columnSql(QStringLiteral("СоответствиеРолейИПользователей"), QStringLiteral("Код"));
    // Membership row with the fixed key 901 that puts kuznetsova (user 5) in role 1, the role the
    // cases treat as the administrator's; the fixed key lets the later statements address the same
    // row.
    const QString giveMembership = QStringLiteral("INSERT INTO %1 (%2, %3, %4) VALUES (901, %5, 1)")
                                       .arg(members, memberKey, member, role).arg(kuznetsovaId);
    const QString dropMembership = QStringLiteral("DELETE FROM %1 WHERE %2 = 901").arg(members, memberKey);
    const QString roles = tableSql(QStringLiteral("Роли"));
    const QString roleUuid = columnSql(QStringLiteral("Роли"), QStringLiteral("УУИД"));
    const QString roleKey = columnSql(QStringLiteral("Роли"), QStringLiteral("Код"));
    const QString options = tableSql(QStringLiteral("options"));
    const QString optionUser = columnSql(QStringLiteral("options"), QStringLiteral("Пользователь"));
    const QString optionKey = columnSql(QStringLiteral("options"), QStringLiteral("Ключ"));
    const QString optionValue = columnSql(QStringLiteral("options"), QStringLiteral("Значение"));
    // The adminRole option's default value, the UUID the option names unless a row overrides it;
    // writing it into role 3 makes her own role the administrator's.
    const QString administratorRole = objectHelper->getOption(adminRole).defaultValue.toString();
    // For the two moved memberships, row 901 still exists after takeAway, so restore deletes it;
    // the option change is undone by deleting every options row with that key.
    return {
        {"her membership deleted", giveMembership, dropMembership, QString()},
        {"her membership moved to another role", giveMembership,
         QStringLiteral("UPDATE %1 SET %2 = 3 WHERE %3 = 901").arg(members, role, memberKey), dropMembership},
        {"her membership moved to another user", giveMembership,
         QStringLiteral("UPDATE %1 SET %2 = 4 WHERE %3 = 901").arg(members, member, memberKey), dropMembership},
        {"her role no longer the administrator's",
         QStringLiteral("UPDATE %1 SET %2 = '%3' WHERE %4 = 3").arg(roles, roleUuid, administratorRole, roleKey),
         QStringLiteral("UPDATE %1 SET %2 = '%3' WHERE %4 = 3").arg(roles, roleUuid, userRoleUuid, roleKey), QString()},
        {"the option names another role again",
         QStringLiteral("INSERT INTO %1 (%2, %3, %4) VALUES (0, '%5', '%6')")
             .arg(options, optionUser, optionKey, optionValue, adminRole, userRoleUuid),
         QStringLiteral("DELETE FROM %1 WHERE %2 = '%3'").arg(options, optionKey, adminRole), QString()},
    };
}

} // namespace

// Each slot starts connected as demo (cleanup reconnects), and the data rows of a test share one
// demo database set up once in initTestCase.
class WriteRightsTest : public QObject
{
    Q_OBJECT
    DemoDatabase demo;
    ObjectDataHelper *helper = nullptr;

private slots:
    void initTestCase()
    {
        if (TestSupport::isPostgresRun())
            VN_REQUIRE_POSTGRES();
        // Builds the demo database named "writerights"; every later test relies on its keys: user
        // 5, membership row 5, roles 1 and 3, contracts 2, 5 and 6, stage 6.
        QVERIFY2(demo.setUp(QStringLiteral("writerights")), qPrintable(demo.errorString()));
        helper = new ObjectDataHelper();
        // The services under test reach the helper through the global objectDataHelper, so it must
        // be set before any wrapper runs.
        objectDataHelper = helper;
    }
    void cleanupTestCase()
    {
        delete helper;
        demo.tearDown();
    }
    void cleanup()
    {
        // Puts back an interval of 1000 ms after tests that set it to 0 or an hour, rolls back a
        // transaction a failed check left open, and logs in as demo, so the next test starts from
        // the same state.
        RecordAccessPolicy::setRightsCheckInterval(1000);
        if (dbUtils->haveTransaction())
            dbUtils->rollbackTransaction();
        QVERIFY(demo.connectUser(DemoDatabase::demoLogin));
    }

    // Each attempt as kuznetsova is refused and changes nothing; the same as demo is done. Every
    // attempt runs in a transaction that is rolled back, so the cases start from the demo data.
    void onlyTheAdministratorChangesRights_data()
    {
        QTest::addColumn<int>("attempt");
        QTest::addColumn<QString>("login");
        const QList<Case> all = cases();
        for (int i = 0; i < all.size(); ++i) {
            // Each Case gives two rows, one as kuznetsova and one as demo; for 25 cases that is 50
            // rows.
            QTest::newRow(qPrintable(QStringLiteral("%1 as kuznetsova").arg(QLatin1String(all.at(i).name)))) << i << kuznetsova;
            QTest::newRow(qPrintable(QStringLiteral("%1 as demo").arg(QLatin1String(all.at(i).name))))
                << i << DemoDatabase::demoLogin;
        }
    }
    void onlyTheAdministratorChangesRights()
    {
        QFETCH(int, attempt);
        QFETCH(QString, login);
        const Case c = cases().at(attempt);
        // Taken as demo before logging in, and compared both with the in-transaction state and
        // with the state after rollback.
        const QString before = snapshot();
        QVERIFY2(demo.connectUser(login), qPrintable(demo.errorString()));
        QVERIFY(dbUtils->beginTransaction());
        const ObjectOperationResult result = c.attempt();
        // Read on the same connection inside the transaction, so it sees what the attempt wrote
        // before the rollback removes it.
        const QString after = snapshot();
        QVERIFY(dbUtils->rollbackTransaction());
        if (login == kuznetsova) {
            // For her the attempt must fail, carry the expected fragment and leave even the
            // uncommitted data unchanged; for demo it must succeed and change some row, e.g.
            // saving option 0 adds or changes an options row.
            QVERIFY(!result.isSuccess());
            QVERIFY2(result.further().contains(c.refusal), qPrintable(result.message() + " / " + result.further()));
            QCOMPARE(after, before);
        } else {
            QVERIFY2(result.isSuccess(), qPrintable(result.message() + " / " + result.further()));
            QVERIFY(after != before);
        }
        // After the rollback the data must equal the first snapshot, so the next row starts from
        // the demo data whichever login made the change.
        QCOMPARE(snapshot(), before);
    }

    // What a user of one organisation still does: her own options, the contracts she sees, new
    // records, her own saved queries.
    void whatAUserMayStillDo()
    {
        QVERIFY(demo.connectUser(kuznetsova));
        QVERIFY(dbUtils->beginTransaction());
        // Her own options are stored under her own id, unlike the refused saves under user 0 or
        // user 1.
        QVERIFY(objectDataHelper->saveOptionsValues(kuznetsovaId, {{QStringLiteral("ПериодОбновленияНапоминаний"), 30}}));
        QCOMPARE(objectDataHelper->loadOptionsValues(kuznetsovaId).value(QStringLiteral("ПериодОбновленияНапоминаний")).toInt(), 30);
        // Contract 5 is one she may see, so a price change passes; a new contract is then added
        // and deleted, and the rollback undoes all of it.
        ObjectOperationResult r = update(QStringLiteral("ДоговорныеДокументы"), 5, {{QStringLiteral("ЦенаРаботы"), 3700000.0}});
        QVERIFY2(r.isSuccess(), qPrintable(r.further()));
        quint64 contract = 0;
        r = insert(QStringLiteral("ДоговорныеДокументы"), {{QStringLiteral("НомерКонтракта"), QStringLiteral("У-1")}}, &contract);
        QVERIFY2(r.isSuccess() && contract, qPrintable(r.further()));
        QVERIFY(remove(QStringLiteral("ДоговорныеДокументы"), contract).isSuccess());
        QVERIFY(dbUtils->rollbackTransaction());
    }

    // A change of role counts at once, for the user logged in as for the next one: whether she
    // is an administrator is not asked again on every read, but again after any change of the
    // roles, their members or the option that names the administrator's role.
    void aChangeOfRoleTakesEffect()
    {
        const QString members = QStringLiteral("СоответствиеРолейИПользователей");
        const QString groups = QStringLiteral("ГруппыПользователей");
        const QVariantMap group{{QStringLiteral("Наименование"), QStringLiteral("Свои")}};
        // One policy object answers for whichever user is connected at the time, so the same
        // pointer is asked across the logins below.
        const RecordAccessPolicy *policy = objectDataHelper->getAccessPolicy();
        QVERIFY(demo.connectUser(kuznetsova));
        QVERIFY(!policy->isAdministrator());
        QVERIFY(!insert(groups, group).isSuccess());

        // The administrator gives her his role: she logs in as an administrator.
        QVERIFY(demo.connectUser(DemoDatabase::demoLogin));
        QVERIFY(policy->isAdministrator());
        // Membership row 5 is kuznetsova's; demo moves it to role 1 and stays an administrator
        // himself.
        QVERIFY(update(members, 5, {{QStringLiteral("Роль"), 1}}).isSuccess());
        QVERIFY(policy->isAdministrator());
        QVERIFY(demo.connectUser(kuznetsova));
        // Logging in again reads the new membership, so she is an administrator and may create and
        // delete a group.
        QVERIFY(policy->isAdministrator());
        quint64 made = 0;
        QVERIFY(insert(groups, group, &made).isSuccess());
        QVERIFY(remove(groups, made).isSuccess());

        // She gives it back: in the same login she is no administrator any more.
        QVERIFY(update(members, 5, {{QStringLiteral("Роль"), 3}}).isSuccess());
        QVERIFY(!policy->isAdministrator());
        QVERIFY(!insert(groups, group).isSuccess());

        // The option names her role, then the administrator's again.
        const QVariant administratorRole = objectHelper->getOptionValue(adminRole);
        // Pointing the option at role 3's UUID makes her role the administrator's, and putting the
        // old value back ends it, without any change to her membership.
        objectHelper->setOptionValue(adminRole, userRoleUuid);
        QVERIFY(policy->isAdministrator());
        objectHelper->setOptionValue(adminRole, administratorRole);
        QVERIFY(!policy->isAdministrator());

        // The administrator takes his own role away in a transaction that is rolled back: he is
        // no administrator within it, and is one again after it.
        QVERIFY(demo.connectUser(DemoDatabase::demoLogin));
        QVERIFY(policy->isAdministrator());
        QVERIFY(dbUtils->beginTransaction());
        // Demo moves his own membership row 1 to role 3 inside a transaction; the answer is asked
        // twice to show that a kept answer within the transaction stays false.
        QVERIFY(update(members, 1, {{QStringLiteral("Роль"), 3}}).isSuccess());
        QVERIFY(!policy->isAdministrator());
        QVERIFY(!policy->isAdministrator());
        QVERIFY(dbUtils->rollbackTransaction());
        // The rollback alone restores his answer, with no write after it.
        QVERIFY(policy->isAdministrator());

        // A change written elsewhere, as another program would, counts from her next login.
        const MetaObject *table = objectHelper->metaObjectByAlias(members);
        // The third argument is the literal "%1"; arg with several arguments fills %1 to %4 in one
        // pass, so the inserted "%1" is kept, e.g. giving "UPDATE t SET r = %1 WHERE k = 5", which
        // setRole.arg(1) later completes.
        const QString setRole = QStringLiteral("UPDATE %1 SET %2 = %3 WHERE %4 = 5")
                                    .arg(StoredNames::qualified(table->schema, table->storedName),
                                         StoredNames::quoted(table->field(QStringLiteral("Роль"))->storedName), QStringLiteral("%1"),
                                         StoredNames::quoted(table->field(QStringLiteral("Код"))->storedName));
        QSqlQuery q(dbUtils->getDb());
        // A plain SQL write outside the record services, so nothing here tells the policy; only
        // her next login picks it up.
        QVERIFY(q.exec(setRole.arg(1)));
        QVERIFY(demo.connectUser(kuznetsova));
        QVERIFY(policy->isAdministrator());
        QVERIFY(q.exec(setRole.arg(3)));
        // Logging in as demo and then as her again forces a fresh login, which no longer finds the
        // administrator's role.
        QVERIFY(demo.connectUser(DemoDatabase::demoLogin));
        QVERIFY(demo.connectUser(kuznetsova));
        QVERIFY(!policy->isAdministrator());
    }

    // A role given or taken away by another program counts in her running login at her next
    // answer once the interval has passed (here 0: every answer reads the change counters): she
    // is no administrator any more, what she writes after it is refused, and nothing changes.
    void aRoleTakenAwayElsewhereCountsInTheRunningLogin_data()
    {
        QTest::addColumn<int>("change");
        const QList<RoleChange> all = roleChanges();
        // One row per RoleChange, named by its name field.
        for (int i = 0; i < all.size(); ++i)
            QTest::newRow(all.at(i).name) << i;
    }
    void aRoleTakenAwayElsewhereCountsInTheRunningLogin()
    {
        QFETCH(int, change);
        const RoleChange c = roleChanges().at(change);
        // A second session, opened per row and removed when the row ends.
        OtherProgram other;
        QVERIFY(other.isOpen());
        const RecordAccessPolicy *policy = objectDataHelper->getAccessPolicy();
        // Interval 0: every answer reads the change counters, so a change committed by the other
        // session shows at her next answer.
        RecordAccessPolicy::setRightsCheckInterval(0);
        QVERIFY(demo.connectUser(kuznetsova));
        QVERIFY(!policy->isAdministrator());

        QVERIFY(other.run(c.give));
        // Her running login sees the membership or role given elsewhere without logging in again,
        // and a group write passes.
        QVERIFY(policy->isAdministrator());
        quint64 group = 0;
        ObjectOperationResult r = insert(QStringLiteral("ГруппыПользователей"), {{QStringLiteral("Наименование"), QStringLiteral("Своя")}}, &group);
        QVERIFY2(r.isSuccess(), qPrintable(r.further()));
        QVERIFY(remove(QStringLiteral("ГруппыПользователей"), group).isSuccess());

        QVERIFY(other.run(c.takeAway));
        const QString before = snapshot();
        QVERIFY(!policy->isAdministrator());
        // After takeAway the option must again read as its default, so no option row left by an
        // earlier step still names her role.
        QCOMPARE(objectHelper->getOptionValue(adminRole).toString(), objectHelper->getOption(adminRole).defaultValue.toString());
        // What she tries after it: each refused, nothing stored.
        const QList<Case> attempts = cases();
        // Every Case must be refused now, even those demo would carry out; each runs in its own
        // rolled-back transaction and must leave the tables as they were just after takeAway.
        for (const Case &attempt : attempts) {
            QVERIFY(dbUtils->beginTransaction());
            const ObjectOperationResult refused = attempt.attempt();
            const QString after = snapshot();
            QVERIFY(dbUtils->rollbackTransaction());
            QVERIFY2(!refused.isSuccess(), attempt.name);
            QCOMPARE(after, before);
        }
        // Restore runs last; for changes with an empty restore it does nothing.
        QVERIFY(other.run(c.restore));
    }

    // Between two reads of the counters a kept answer is not asked again: a read after a change
    // elsewhere may still get the old answer within the interval, never a write, which reads the
    // counters first.
    void aWriteIsJudgedByTheRoleAsItIsNow()
    {
        const RoleChange c = roleChanges().first();
        OtherProgram other;
        QVERIFY(other.isOpen());
        const RecordAccessPolicy *policy = objectDataHelper->getAccessPolicy();
        // An interval of one hour keeps the first answer for the rest of the test unless something
        // reads the counters again.
        RecordAccessPolicy::setRightsCheckInterval(3600 * 1000);
        QVERIFY(demo.connectUser(kuznetsova));
        QVERIFY(!policy->isAdministrator());
        QVERIFY(other.run(c.give));
        // The kept answer is still false after the change elsewhere; isAdministratorNow reads the
        // counters and returns true, and the next plain answer is true as well.
        QVERIFY(!policy->isAdministrator());
        QVERIFY(policy->isAdministratorNow());
        QVERIFY(policy->isAdministrator());

        QVERIFY(other.run(c.takeAway));
        // After takeAway the kept answer still says true, within the hour.
        QVERIFY(policy->isAdministrator());
        const QString before = snapshot();
        // The write reads the counters first, so it is refused with the administrator-only
        // fragment despite the kept answer; the option save is refused too, and nothing changes.
        const ObjectOperationResult r = insert(QStringLiteral("ГруппыПользователей"), {{QStringLiteral("Наименование"), QStringLiteral("Своя")}});
        QVERIFY(!r.isSuccess());
        QVERIFY2(r.further().contains(QStringLiteral("только администратор")), qPrintable(r.further()));
        QVERIFY(!options(0, {{QStringLiteral("ПериодОбновленияНапоминаний"), 5}}).isSuccess());
        QCOMPARE(snapshot(), before);
        // The write's check also replaced the kept answer, so the plain answer now says false.
        QVERIFY(!policy->isAdministrator());
        QVERIFY(other.run(c.restore));
    }

    // A saved query keeps the user who stored it; she changes and deletes only her own, the
    // administrator any, and only he names another author.
    void savedQueriesKeepTheirAuthor()
    {
        // Reads the stored author straight from the table, so the checks do not depend on what the
        // services report.
        const QString authorOf = QStringLiteral("SELECT author_id FROM s_meta.t_query WHERE id = %1");
        QVERIFY(demo.connectUser(kuznetsova));
        quint64 own = 0;
        const QVariantMap query{{QStringLiteral("Наименование"), QStringLiteral("Мои договоры")},
                                {QStringLiteral("Запрос"), QStringLiteral("SELECT Д.НомерКонтракта FROM Справочники.ДоговорныеДокументы AS Д")}};
        QVERIFY(insert(QStringLiteral("query"), query, &own).isSuccess());
        QSqlQuery q(dbUtils->getDb());
        QVERIFY(q.exec(authorOf.arg(own)) && q.next());
        QCOMPARE(q.value(0).toULongLong(), kuznetsovaId);
        // Another author given by her is her all the same.
        QVariantMap given = query;
        // Author 1 is passed in, yet the stored author is still her id.
        given.insert(QStringLiteral("Автор"), 1);
        quint64 second = 0;
        QVERIFY(insert(QStringLiteral("query"), given, &second).isSuccess());
        QVERIFY(q.exec(authorOf.arg(second)) && q.next());
        QCOMPARE(q.value(0).toULongLong(), kuznetsovaId);
        QVERIFY(update(QStringLiteral("query"), own, {{QStringLiteral("Наименование"), QStringLiteral("Мои")}}).isSuccess());
        // Naming another author in an update is refused with the administrator-only fragment,
        // while a rename of her own query passes.
        ObjectOperationResult r = update(QStringLiteral("query"), own, {{QStringLiteral("Автор"), 1}});
        QVERIFY(!r.isSuccess());
        QVERIFY2(r.further().contains(QStringLiteral("только администратор")), qPrintable(r.further()));
        QVERIFY(remove(QStringLiteral("query"), second).isSuccess());

        // The administrator changes hers; she stays its author.
        QVERIFY(demo.connectUser(DemoDatabase::demoLogin));
        // Demo may rename her query; the author stays kuznetsova's id, and the query is deleted at
        // the end as these writes are not in a transaction.
        QVERIFY(update(QStringLiteral("query"), own, {{QStringLiteral("Наименование"), QStringLiteral("Её")}}).isSuccess());
        QVERIFY(q.exec(authorOf.arg(own)) && q.next());
        QCOMPARE(q.value(0).toULongLong(), kuznetsovaId);
        QVERIFY(remove(QStringLiteral("query"), own).isSuccess());
    }

    // The session lost while a write checks the record a link names (her own contract 5, by its
    // key or its UUID): nothing is written and she is told the connection was lost, not that the
    // record is not hers; the same write goes through on the session opened again.
    void aLinkCheckCutByALostSessionSaysSo_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("name");   // a text field of the row
        // A stage links to a contract by its key and a reminder links to a document by its UUID,
        // so both ways of naming contract 5 are checked.
        QTest::newRow("a stage's contract") << QStringLiteral("Этапы") << QStringLiteral("НомерКонтракта")
                                            << QStringLiteral("НаименованиеЭтапа");
        QTest::newRow("a reminder's document") << QStringLiteral("Уведомления") << QStringLiteral("СсылкаНаДокумент")
                                               << QStringLiteral("Наименование");
    }
    void aLinkCheckCutByALostSessionSaysSo()
    {
        if (!TestSupport::isPostgresRun())
            QSKIP("PostgreSQL only: a session of its own is ended");
        QFETCH(QString, table);
        QFETCH(QString, field);
        QFETCH(QString, name);
        const MetaObject *contracts = objectHelper->metaObjectByAlias(QStringLiteral("ДоговорныеДокументы"));
        const QString contractsSql = StoredNames::qualified(contracts->schema, contracts->storedName);
        QSqlQuery q(dbUtils->getDb());
        QVERIFY(q.exec(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = 5")
                           .arg(StoredNames::quoted(contracts->field(contracts->uuidField())->storedName), contractsSql,
                                StoredNames::quoted(contracts->field(contracts->keyField())->storedName)))
                && q.next());
        // Contract 5's UUID is read first; the stage row gets the key 5 and the reminder row gets
        // the UUID.
        const QVariant contract = field == QStringLiteral("НомерКонтракта") ? QVariant(5) : q.value(0);
        const QVariantMap values{{field, contract}, {name, QStringLiteral("Оборванная проверка")}};
        const MetaObject *written = objectHelper->metaObjectByAlias(table);
        // The row count before the attempt; after the lost session it must be unchanged.
        const QString count = QStringLiteral("SELECT COUNT(*) FROM %1").arg(StoredNames::qualified(written->schema, written->storedName));
        QVERIFY(q.exec(count) && q.next());
        const int before = q.value(0).toInt();
        QVERIFY(demo.connectUser(kuznetsova));

        QString error;
        // The TestSupport helpers hold contract 5's row and end the main session while the insert
        // checks that link; the helper must report success, or the test stops with its error text.
        QVERIFY2(TestSupport::holdReadAtRow(dbUtils->getDb(), contractsSql,
                                            StoredNames::quoted(contracts->field(contracts->keyField())->storedName), 5, &error),
                 qPrintable(error));
        ObjectOperationResult r;
        {
            // The ender is given the main connection's backend process id and lives only around
            // the insert; wait() must report that the session was ended.
            TestSupport::SessionEnder ender(TestSupport::backendPid(dbUtils->getDb()));
            r = insert(table, values);
            QVERIFY(ender.wait());
        }
        TestSupport::releaseRowHold(dbUtils->getDb(), contractsSql);
        QVERIFY(!r.isSuccess());
        // The exact message is compared, so a refusal saying the record is not hers would fail
        // here.
        QCOMPARE(r.further(), QStringLiteral("Соединение с базой данных было потеряно и восстановлено: действие не выполнено, "
                                             "повторите его."));
        QSqlQuery again(dbUtils->getDb());
        QVERIFY(again.exec(count) && again.next());
        QCOMPARE(again.value(0).toInt(), before);
        quint64 id = 0;
        // The same values go through on the session opened again; the new row is deleted so the
        // count stays as it was.
        r = insert(table, values, &id);
        QVERIFY2(r.isSuccess() && id, qPrintable(r.further()));
        QVERIFY(remove(table, id).isSuccess());
    }
};

// Runs the tests without a GUI application; the moc include is needed because the test class with
// Q_OBJECT is declared in this .cpp file.
QTEST_GUILESS_MAIN(WriteRightsTest)
#include "tst_writerights.moc"
