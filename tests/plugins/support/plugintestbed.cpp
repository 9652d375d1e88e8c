/*
 * The test bed sets up the demo database and then the process-wide helpers in order: recorder,
 * data helper, translator, mail, GUI helpers, plugin loader. tearDown frees them in reverse and
 * deletes the translator and mail only when it made them itself. Static helpers read and insert
 * rows through ObjectDataUnit in privilege mode and open cards through ObjectGuiHelper.
 * secondConnection, FailingWrites, ContractsWatcher and ConcurrentWrite give tests another
 * client's view of the same database. They clone the connection (attaching the schema files on
 * SQLite), arm a failing trigger, read contracts under the user's access rule, or hold a
 * transaction open in a thread of their own.
 */
#include "plugintestbed.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QProcess>
#include <QSemaphore>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QThread>
#include <QWidget>

#include "baseitemdialog.h"
#include "fieldedit.h"
#include "dbutils.h"
#include "guihelper.h"
#include "guilogichelper.h"
#include "mailutils.h"
#include "messagerecorder.h"
#include "metabaseconstants.h"
#include "objectdatahelper.h"
#include "objectdataunit.h"
#include "objectguihelper.h"
#include "objectwidget.h"
#include "pluginloader.h"
#include "recordaccesspolicy.h"
#include "sdridregister.h"
#include "storednames.h"
#include "testsupport.h"
#include "translatormetaquery.h"

using ObjectInfo = ObjectHelper::ObjectInfo;

// tearDown returns at once unless ready is set. A bed that was already torn down, or never set up,
// does nothing more here.
PluginTestBed::~PluginTestBed()
{
    tearDown();
}

// When the demo database fails, its reason is copied into error and no helper is made.
bool PluginTestBed::setUp(const QString &testName)
{
    if (!demo.setUp(testName)) {
        error = demo.errorString();
        return false;
    }
    // As the client's first start does: the empty SD RID register where the option points.
    SdRidRegister::createWhereTheOptionPoints(*objectHelper);
    return setUpHelpers();
}

// The same as setUp over an existing database, but no SD RID register is created.
bool PluginTestBed::attach(const QString &databaseName)
{
    if (!demo.attach(databaseName)) {
        error = demo.errorString();
        return false;
    }
    return setUpHelpers();
}

// Starts this same executable with no arguments and the current environment plus one variable. Its
// standard error is forwarded into this process's.
void PluginTestBed::startSecondProgram(QProcess &second, const char *variable, const QString &value)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(variable), value);
    second.setProcessEnvironment(environment);
    second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    second.start(QCoreApplication::applicationFilePath(), QStringList());
}

QString PluginTestBed::secondProgramSays(QProcess &second)
{
    QElapsedTimer waited;
    waited.start();
    // Waits in one-second rounds until a whole line is ready, at most 60 s. readLine then gives an
    // empty string when none came.
    while (!second.canReadLine() && waited.elapsed() < 60000)
        second.waitForReadyRead(1000);
    return QString::fromUtf8(second.readLine()).trimmed();
}

// The order matters: the mail utilities and the GUI helpers are made after the data helper and
// translator, and the plugins are loaded last.
bool PluginTestBed::setUpHelpers()
{
    recorder = new MessageRecorder();
    objectDataHelper = new ObjectDataHelper();
    // As the login does: a translator already in place is used, else the bed makes its own.
    if (!objectTranslatorMetaQuery) {
        objectTranslatorMetaQuery = new TranslatorMetaQuery(false, nullptr);
        ownsTranslator = true;
    }
    translator = objectTranslatorMetaQuery;
    if (!mailUtils) {
        ownsMail = true;
        mail = new MailUtils();   // it becomes mailUtils
        // On an init failure, ready is set so that tearDown frees what was already made, including
        // this MailUtils.
        if (!mail->init()) {
            error = QStringLiteral("the mail utilities cannot start: the metadata lacks the mail journals");
            ready = true;
            tearDown();
            return false;
        }
    }
    // In both cases mail is read back from mailUtils, so an instance that already existed is used
    // but not owned.
    mail = mailUtils;
    objectGuiHelper = new ObjectGuiHelper();
    guiHelper = new GuiHelper();
    guiLogicHelper = new GuiLogicHelper();
    loader = new PluginLoader();
    loader->loadPlugins(PluginLoader::defaultPluginDir());
    // Every loader error is joined into one text, one line each.
    if (!loader->errors().isEmpty()) {
        error = loader->errors().join(QLatin1Char('\n'));
        return false;
    }
    ready = true;
    return true;
}

void PluginTestBed::tearDown()
{
    // Clearing ready first makes a second call, including the destructor's, return at once.
    if (!ready)
        return;
    ready = false;
    // Windows are closed before the helpers they rely on are deleted.
    closeAllWindows();
    delete loader;
    loader = nullptr;
    delete guiLogicHelper;
    guiLogicHelper = nullptr;
    delete guiHelper;
    guiHelper = nullptr;
    delete objectGuiHelper;
    objectGuiHelper = nullptr;
    // The pointers are cleared whether or not the object was deleted here, so a later setUpHelpers
    // sees a clean state.
    if (ownsMail)
        delete mail;
    mail = nullptr;
    ownsMail = false;
    if (ownsTranslator)
        delete translator;
    translator = nullptr;
    ownsTranslator = false;
    delete objectDataHelper;
    objectDataHelper = nullptr;
    delete recorder;
    recorder = nullptr;
    // The database goes last, after every helper that might still use it.
    demo.tearDown();
}

ObjectInfo PluginTestBed::table(const QString &alias)
{
    // Looks the alias up with table and tables descriptors whose ids are 0.
    return objectHelper->getObjectByAlias(alias, ObjectInfo(MetabaseConstants::dictTable, 0),
                                          ObjectInfo(MetabaseConstants::dictTables, 0));
}

ObjectInfo PluginTestBed::item(quint64 id)
{
    return ObjectInfo(MetabaseConstants::dictItem, id);
}

QList<quint64> PluginTestBed::ids(const QString &tableAlias, const QString &filter)
{
    return ids(table(tableAlias), filter);
}

QList<quint64> PluginTestBed::ids(const ObjectInfo &table, const QString &filter)
{
    QList<quint64> result;
    // The unit is requested under the "TESTBED" descriptor. Privilege mode keeps the current
    // user's access rules from hiding rows.
    ObjectDataUnit *unit = objectDataHelper->getContentDataUnit(table, ObjectInfo(),
                                                                ObjectInfo(QStringLiteral("TESTBED"), 0));
    if (!unit)
        return result;
    unit->setPrivilegeMode(true);
    // An empty filter passes no filter list at all. When refresh fails, the list comes back empty,
    // but the unit is still deleted.
    if (unit->refresh(filter.isEmpty() ? QStringList() : QStringList{filter}))
        for (int row = 0; row < unit->getDataItemsCount(); ++row)
            result << unit->getObjectFieldValue(QStringLiteral("Код"), row).toULongLong();
    objectDataHelper->deleteObjectDataUnit(unit);
    return result;
}

QVariant PluginTestBed::field(const QString &tableAlias, quint64 id, const QString &fieldAlias)
{
    QVariant value;
    ObjectDataUnit *unit = objectDataHelper->getContentDataUnit(item(id), table(tableAlias));
    if (!unit)
        return value;
    unit->setPrivilegeMode(true);
    // Gives an invalid QVariant when there is no unit, the refresh fails or no row comes back.
    if (unit->refresh() && unit->getDataItemsCount() > 0)
        value = unit->getObjectFieldValue(fieldAlias, 0);
    objectDataHelper->deleteObjectDataUnit(unit);
    return value;
}

quint64 PluginTestBed::insert(const QString &tableAlias, const QVariantMap &values)
{
    ObjectDataUnit *unit = objectDataHelper->getContentDataUnit(table(tableAlias), ObjectInfo(),
                                                                ObjectInfo(QStringLiteral("TESTBED"), 0));
    if (!unit)
        return 0;
    QList<FieldInfo> fields = unit->getObjectFields();
    // Each value is set on the field list by its alias. Aliases the table lacks are passed to
    // setObjectFieldValue as they stand.
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        ObjectDataHelper::setObjectFieldValue(fields, it.key(), it.value());
    quint64 newId = 0;
    const ObjectOperationResult result = objectDataHelper->insertObject(unit->getDataPurpose(), newId, fields);
    objectDataHelper->deleteObjectDataUnit(unit);
    // newId is returned only on success; any failed insert yields 0.
    return result.isSuccess() ? newId : 0;
}

BaseItemDialog *PluginTestBed::openCard(const QString &tableAlias, quint64 id)
{
    const ObjectInfo t = table(tableAlias);
    // Finds the card afterwards under the "baseItemDialog" name. Null when no such widget exists
    // or it is not a BaseItemDialog.
    objectGuiHelper->executeOperation(item(id), t, MetabaseConstants::operationGET, {});
    return qobject_cast<BaseItemDialog *>(
        objectGuiHelper->findObjectWidget(item(id), t, QStringLiteral("baseItemDialog")));
}

FieldEdit *PluginTestBed::editorOf(ObjectWidget *window, const QString &fieldAlias)
{
    if (!window)
        return nullptr;
    // Returns the first edit whose meta alias matches, or null when none does.
    for (FieldEdit *edit : window->getFieldEdits())
        if (edit->getFieldMetaAlias() == fieldAlias)
            return edit;
    return nullptr;
}

void PluginTestBed::closeWindow(ObjectWidget *window)
{
    if (!window || !window->getWidget())
        return;
    // The QPointer becomes null once the widget is destroyed. The loop runs up to 100 rounds of
    // deferred deletes and 10 ms waits, about one second in all.
    QPointer<QWidget> guard(window->getWidget());
    guard->close();
    for (int i = 0; i < 100 && guard; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTest::qWait(10);
    }
}

void PluginTestBed::closeAllWindows()
{
    // Only visible top-level widgets are closed. A single flush follows, with no waiting for
    // deletion.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible())
            w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

QSqlDatabase PluginTestBed::secondConnection(const QString &name)
{
    QSqlDatabase db = QSqlDatabase::cloneDatabase(dbUtils->getDb(), name);
    // A connection that fails to open, or any non-SQLite one, is returned as is.
    if (!db.open() || !dbUtils->isSqlite())
        return db;
    for (const QString &schema : {QStringLiteral("s_content"), QStringLiteral("s_meta")}) {
        QSqlQuery attach(db);
        attach.prepare(QStringLiteral("ATTACH DATABASE ? AS %1").arg(schema));
        attach.addBindValue(DBUtils::schemaFilePath(db.databaseName(), schema));
        // When an attach fails, the connection is closed and the loop stops, so the caller sees it
        // not open.
        if (!attach.exec()) {
            db.close();
            break;
        }
    }
    return db;
}

OtherProgram::OtherProgram() : db(PluginTestBed::secondConnection(QStringLiteral("other_program"))) {}

// Every copy of the connection is dropped before removeDatabase, which needs none left to free the
// name.
OtherProgram::~OtherProgram()
{
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("other_program"));
}

FailingWrites::FailingWrites(const QString &table, const QString &event, const QString &when, const QString &message)
    : table(table), postgres(!dbUtils->isSqlite())
{
    // Doubling each quote keeps the message one SQL literal; for example, it's becomes it''s.
    const QString text = QString(message).replace(QLatin1Char('\''), QStringLiteral("''"));
    // PostgreSQL needs a function and then a trigger calling it, and ok is false when either
    // fails. SQLite takes the message inside the trigger body instead. In both cases when adds an
    // optional WHEN clause.
    if (postgres) {
        ok = run(QStringLiteral("CREATE FUNCTION s_content.vn_test_fail() RETURNS trigger AS $$ BEGIN "
                                "RAISE EXCEPTION '%1'; END $$ LANGUAGE plpgsql")
                     .arg(text))
             && run(QStringLiteral("CREATE TRIGGER vn_test_fail BEFORE %1 ON s_content.\"%2\" FOR EACH ROW %3"
                                   "EXECUTE FUNCTION s_content.vn_test_fail()")
                        .arg(event, table, when.isEmpty() ? QString() : QStringLiteral("WHEN (%1) ").arg(when)));
    } else {
        ok = run(QStringLiteral("CREATE TRIGGER s_content.vn_test_fail BEFORE %1 ON \"%2\" %3"
                                "BEGIN SELECT RAISE(ABORT, '%4'); END")
                     .arg(event, table, when.isEmpty() ? QString() : QStringLiteral("WHEN %1 ").arg(when), text));
    }
}

FailingWrites::~FailingWrites()
{
    // IF EXISTS lets this run even when creation failed partway.
    if (postgres) {
        run(QStringLiteral("DROP TRIGGER IF EXISTS vn_test_fail ON s_content.\"%1\"").arg(table));
        run(QStringLiteral("DROP FUNCTION IF EXISTS s_content.vn_test_fail()"));
    } else {
        run(QStringLiteral("DROP TRIGGER IF EXISTS s_content.vn_test_fail"));
    }
}

// On failure the SQL and the driver's error go to the warning log, and false is returned.
bool FailingWrites::run(const QString &sql)
{
    QSqlQuery query(dbUtils->getDb());
    if (query.exec(sql))
        return true;
    qWarning().noquote() << sql << query.lastError().text();
    return false;
}

// The rule and binds come from the access policy for the current user, with "c" as the alias of
// the contracts table. Without that table, ok stays false and no connection is made.
ContractsWatcher::ContractsWatcher()
{
    const MetaObject *table = objectHelper->metaObjectByAlias(QStringLiteral("ДоговорныеДокументы"),
                                                              MetabaseConstants::dictTable);
    if (!table)
        return;
    rule = objectDataHelper->getAccessPolicy()->restriction(*table, QStringLiteral("c"), binds);
    tableSql = StoredNames::qualified(table->schema, table->storedName);
    db = PluginTestBed::secondConnection(QStringLiteral("watcher"));
    ok = db.isOpen();
}

ContractsWatcher::~ContractsWatcher()
{
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("watcher"));
}

QList<quint64> ContractsWatcher::contractsAbove(quint64 key, bool everyRow)
{
    // For example, key 10 with a rule of "c.x = ?" gives WHERE c."Код" > ? AND (c.x = ?) and binds
    // 10 before the rule's own values. everyRow, or an empty rule, drops the rule clause.
    const bool ruled = !everyRow && !rule.isEmpty();
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT c.\"Код\" FROM %1 c WHERE c.\"Код\" > ?%2 ORDER BY 1")
                      .arg(tableSql, ruled ? QStringLiteral(" AND (%1)").arg(rule) : QString()));
    query.addBindValue(qlonglong(key));
    if (ruled)
        for (const QVariant &bind : qAsConst(binds))
            query.addBindValue(bind);
    QList<quint64> ids;
    // A failed query is logged and yields an empty list.
    if (!query.exec())
        qWarning() << "watcher:" << query.lastError().text();
    while (query.next())
        ids << query.value(0).toULongLong();
    return ids;
}

bool ContractsWatcher::endSession(int pid)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT pg_terminate_backend(?)"));
    query.addBindValue(pid);
    // False unless the server reports the backend as signalled.
    if (!query.exec() || !query.next() || !query.value(0).toBool())
        return false;
    // Polls up to 500 times at 10 ms, about five seconds, until the pid no longer appears in
    // pg_stat_activity.
    for (int i = 0; i < 500; ++i) {
        QSqlQuery gone(db);
        gone.prepare(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE pid = ?"));
        gone.addBindValue(pid);
        if (gone.exec() && gone.next() && gone.value(0).toInt() == 0)
            return true;
        QThread::msleep(10);
    }
    return false;
}

// Shared between the object and its thread. It lives on the heap, so the lambda's pointer stays
// valid until the destructor joins the thread.
struct ConcurrentWrite::State {
    QThread *thread = nullptr;
    QSemaphore running;
    bool ran = false;
    bool committed = false;
    bool joined = false;
};

ConcurrentWrite::ConcurrentWrite(const QStringList &statements, int commitAfterMs) : state(new State)
{
    // The connection is the test's own, as its login opened it, made in the thread that uses it.
    const QSqlDatabase own = dbUtils->getDb();
    // The connection's settings are copied by value, because a Qt SQL connection may only be used
    // in the thread that made it.
    const QString driver = own.driverName(), name = own.databaseName(), host = own.hostName();
    const QString user = own.userName(), password = own.password(), options = own.connectOptions();
    const int port = own.port();
    const bool sqlite = dbUtils->isSqlite();
    State *s = state;
    s->thread = QThread::create([=] {
        const QString connection = QStringLiteral("concurrentWrite");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(driver, connection);
            db.setDatabaseName(name);
            db.setHostName(host);
            db.setPort(port);
            db.setUserName(user);
            db.setPassword(password);
            db.setConnectOptions(options);
            QSqlQuery query(db);
            auto run = [&](const QString &sql) {
                if (query.exec(sql))
                    return true;
                qWarning().noquote() << "ConcurrentWrite:" << sql << query.lastError().text();
                return false;
            };
            bool ok = db.open();
            if (sqlite)
                for (const QString &schema : {QStringLiteral("s_content"), QStringLiteral("s_meta")})
                    ok = ok && run(QStringLiteral("ATTACH DATABASE '%1' AS %2")
                                       .arg(DBUtils::schemaFilePath(name, schema), schema));
            // On SQLite, BEGIN IMMEDIATE takes the file's write lock at once rather than at the
            // first write.
            ok = ok && run(sqlite ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"));
            for (const QString &sql : statements)
                ok = ok && run(sql);
            // The outcome is published and the constructor released before the sleep. The
            // transaction thus still holds its rows while the test goes on, and commits after
            // commitAfterMs, 300 ms by default.
            s->ran = ok;
            s->running.release();
            if (ok) {
                QThread::msleep(ulong(commitAfterMs));
                s->committed = run(QStringLiteral("COMMIT"));
            }
            db.close();
        }
        // The inner scope ends db and query first, because removeDatabase needs no copy of the
        // connection left.
        QSqlDatabase::removeDatabase(connection);
    });
    s->thread->start();
    // Blocks until the statements have run or one has failed.
    s->running.acquire();
    ok = s->ran;
}

bool ConcurrentWrite::committed()
{
    // The thread is joined only once; later calls return the stored result.
    if (!state->joined) {
        state->thread->wait();
        state->joined = true;
    }
    return state->committed;
}

ConcurrentWrite::~ConcurrentWrite()
{
    // Joins the thread before its State and QThread are deleted.
    committed();
    delete state->thread;
    delete state;
}

QString PluginTestBed::cutAdministratorRoleRead()
{
    // Gives an empty result without the user-roles table or a logged-in user.
    const MetaObject *userRoles = objectHelper ? objectHelper->metaObjectByAlias(QStringLiteral("СоответствиеРолейИПользователей")) : nullptr;
    const DBUtils::UserInfo user = dbUtils->currentUser();
    if (!userRoles || user.userName.isEmpty())
        return QString();
    const QString cut = StoredNames::qualified(userRoles->schema, userRoles->storedName);
    // Picks the other of the two demo users. Logging in as her and back makes the current user's
    // roles be read anew before the cut is armed.
    const QString other = user.userName == QLatin1String("kuznetsova") ? QStringLiteral("demo") : QStringLiteral("kuznetsova");
    if (!demo.connectUser(other) || !demo.connectUser(user.userName)
        || !TestSupport::cutSessionAtRead(dbUtils->getDb(), cut, false, QStringLiteral("%JOIN%"), 2))
        return QString();
    // Returns the schema-qualified stored name of the user-roles table.
    return cut;
}
