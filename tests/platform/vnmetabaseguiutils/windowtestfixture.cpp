/*
 * Sets up the database and the global helpers the window tests rely on, and tears them down in
 * reverse order. RecordingRunner records each operation it is asked to run; for a GET on anything
 * but a procedure it also opens the object's widget. RecordHolder opens a second connection and
 * runs an update inside an open transaction, so that record's write lock stays held until
 * release() rolls it back. storedValue reads one field of one record through a privileged data
 * unit.
 */
#include "windowtestfixture.h"

#include <QApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include "dbutils.h"
#include "guihelper.h"
#include "metabaseconstants.h"
#include "metafield.h"
#include "metaobject.h"
#include "objectdatahelper.h"
#include "objectdataunit.h"
#include "objectguihelper.h"
#include "objectproperty.h"
#include "objectqvariantproperty.h"
#include "recordcaptionprovider.h"
#include "storednames.h"
#include "testsupport.h"

void RecordingRunner::executeOperation(const ObjectHelper::ObjectInfo &object, const ObjectHelper::ObjectInfo &parent,
                                       const QString &operation, const QList<ObjectProperty *> &properties)
{
    // Only ObjectQVariantProperty values are recorded; other property kinds leave just their name.
    Call call{object, parent, operation, QStringList(), false, QVariantMap()};
    for (ObjectProperty *p : properties) {
        call.propertyNames << p->getName();
        if (auto *value = qobject_cast<ObjectQVariantProperty *>(p))
            call.values.insert(p->getName(), value->getValue());
    }
    calls << call;
    // The callback runs after the call is appended, so it already finds it in calls.
    if (onOperation)
        onOperation(operation);
    // Procedures are only recorded. Other GETs open the widget with the same parent and
    // properties.
    if (operation == QStringLiteral("GET") && object.alias != MetabaseConstants::procedure)
        objectGuiHelper->openObjectWidget(object, parent, properties);
}

void RecordingRunner::executeChildOperation(const ObjectHelper::ObjectInfo &object,
                                            const ObjectHelper::ObjectInfo &parent, const QString &operation,
                                            const QList<ObjectProperty *> &properties)
{
    // Unlike executeOperation, this records only the names, with true in place of false, and opens
    // nothing.
    Call call{object, parent, operation, QStringList(), true, QVariantMap()};
    for (ObjectProperty *p : properties)
        call.propertyNames << p->getName();
    calls << call;
}

bool WindowTestFixture::setUp(const QString &testName)
{
    if (!database.setUp(testName))
        return false;
    // The helpers are created only after the database is up. If it fails, none exist.
    objectDataHelper = new ObjectDataHelper();
    objectGuiHelper = new ObjectGuiHelper();
    guiHelper = new GuiHelper();
    RecordCaptionProvider::install();
    messages = new MessageRecorder();
    return true;
}

void WindowTestFixture::tearDown()
{
    delete objectGuiHelper;
    objectGuiHelper = nullptr;
    // Deferred deletes from the GUI helper are flushed before the caption provider and the
    // remaining helpers go.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    RecordCaptionProvider::uninstall();
    delete guiHelper;
    guiHelper = nullptr;
    delete objectDataHelper;
    objectDataHelper = nullptr;
    delete messages;
    messages = nullptr;
    database.tearDown();
}

ObjectHelper::ObjectInfo WindowTestFixture::table(const QString &alias)
{
    // Returns whatever getObjectByAlias gives for the alias among the tables, both ids being 0.
    return objectHelper->getObjectByAlias(alias, ObjectHelper::ObjectInfo(MetabaseConstants::dictTable, 0),
                                          ObjectHelper::ObjectInfo(MetabaseConstants::dictTables, 0));
}

QVariant WindowTestFixture::storedValue(const QString &alias, quint64 id, const QString &field)
{
    QVariant value;
    // The value stays invalid unless refresh succeeds with exactly one record. The unit is deleted
    // in either case.
    ObjectDataUnit *unit = objectDataHelper->getContentDataUnit(ObjectHelper::ObjectInfo(MetabaseConstants::dictItem, id),
                                                                table(alias), ObjectHelper::ObjectInfo(QStringLiteral("stored"), 0));
    if (unit) {
        unit->setPrivilegeMode(true);
        if (unit->refresh() && unit->getDataItemsCount() == 1)
            value = unit->getObjectFieldValue(field, 0);
        objectDataHelper->deleteObjectDataUnit(unit);
    }
    return value;
}

namespace {
const QString holderName = QStringLiteral("recordHolder");

QString demoLogin()
{
    // Postgres runs use the server's demo account, the rest DemoDatabase's.
    return TestSupport::isPostgresRun() ? TestSupport::postgresServer().demoUser : DemoDatabase::demoLogin;
}

QString demoPassword()
{
    return TestSupport::isPostgresRun() ? TestSupport::postgresServer().demoPassword : DemoDatabase::demoPassword;
}
} // namespace

RecordHolder::RecordHolder(const MetaObject *table, const QString &field, quint64 id)
{
    const bool postgres = TestSupport::isPostgresRun();
    const MetaField *held = table ? table->field(field) : nullptr;
    const MetaField *key = table ? table->field(table->keyField()) : nullptr;
    // A null table or a missing field sets error and returns before any connection is added.
    if (!held || !key) {
        error = QStringLiteral("no field %1 or key of the table").arg(field);
        return;
    }
    // A connection of its own, so its transaction is apart from the one the code under test uses.
    QSqlDatabase holder = QSqlDatabase::addDatabase(postgres ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE"),
                                                    holderName);
    holder.setDatabaseName(dbUtils->getDbDatabaseName());
    if (postgres) {
        holder.setHostName(dbUtils->getDbHost());
        holder.setPort(dbUtils->getDbPort());
        holder.setUserName(demoLogin());
        holder.setPassword(demoPassword());
    }
    if (!holder.open()) {
        error = holder.lastError().text();
        return;
    }
    QSqlQuery hold(holder);
    // Each step runs only if the one before succeeded, and error comes from the last query run.
    // SQLite keeps the content schema in its own file, so it is attached as s_content first, and
    // BEGIN IMMEDIATE takes the write lock at once. The update sets the field to itself: no data
    // changes, but the lock stays held.
    const bool ok =
        (postgres
         || hold.exec(QStringLiteral("ATTACH DATABASE '%1' AS s_content")
                          .arg(DBUtils::schemaFilePath(dbUtils->getDbDatabaseName(), QStringLiteral("s_content")))))
        && hold.exec(postgres ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE"))
        && hold.exec(QStringLiteral("UPDATE %1 SET %2 = %2 WHERE %3 = %4")
                         .arg(StoredNames::qualified(table->schema, table->storedName),
                              StoredNames::quoted(held->storedName), StoredNames::quoted(key->storedName))
                         .arg(id));
    if (!ok)
        error = hold.lastError().text();
    holding = ok;
}

RecordHolder::~RecordHolder()
{
    release();
    // Runs after release(), whose handles went out of scope in their own block, so the connection
    // is no longer in use when it is removed.
    QSqlDatabase::removeDatabase(holderName);
}

bool RecordHolder::release()
{
    if (!QSqlDatabase::contains(holderName))
        return false;
    bool released = false;
    {
        QSqlDatabase holder = QSqlDatabase::database(holderName, false);
        if (holder.isOpen())
            released = QSqlQuery(holder).exec(QStringLiteral("ROLLBACK")) || !holding;
        holder.close();
    }
    holding = false;
    return released;
}

bool WindowTestFixture::reopenWithLockTimeLimit(int seconds, QString &error)
{
    // The limit is set between closing and reopening, so the new connection is opened after it is
    // set.
    dbUtils->closeDB();
    dbUtils->setLockTimeLimit(seconds);
    return dbUtils->openDB(demoLogin(), demoPassword(), error);
}
