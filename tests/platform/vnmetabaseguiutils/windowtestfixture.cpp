#include "windowtestfixture.h"

#include <chrono>
#include <future>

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
    Call call{object, parent, operation, QStringList(), false, QVariantMap()};
    for (ObjectProperty *p : properties) {
        call.propertyNames << p->getName();
        if (auto *value = qobject_cast<ObjectQVariantProperty *>(p))
            call.values.insert(p->getName(), value->getValue());
    }
    calls << call;
    if (onOperation)
        onOperation(operation);
    if (operation == QStringLiteral("GET") && object.alias != MetabaseConstants::procedure)
        objectGuiHelper->openObjectWidget(object, parent, properties);
}

void RecordingRunner::executeChildOperation(const ObjectHelper::ObjectInfo &object,
                                            const ObjectHelper::ObjectInfo &parent, const QString &operation,
                                            const QList<ObjectProperty *> &properties)
{
    Call call{object, parent, operation, QStringList(), true, QVariantMap()};
    for (ObjectProperty *p : properties)
        call.propertyNames << p->getName();
    calls << call;
}

bool WindowTestFixture::setUp(const QString &testName)
{
    if (!database.setUp(testName))
        return false;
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
    return objectHelper->getObjectByAlias(alias, ObjectHelper::ObjectInfo(MetabaseConstants::dictTable, 0),
                                          ObjectHelper::ObjectInfo(MetabaseConstants::dictTables, 0));
}

QVariant WindowTestFixture::storedValue(const QString &alias, quint64 id, const QString &field)
{
    QVariant value;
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
    return TestSupport::isPostgresRun() ? TestSupport::postgresServer().demoUser : DemoDatabase::demoLogin;
}

QString demoPassword()
{
    return TestSupport::isPostgresRun() ? TestSupport::postgresServer().demoPassword : DemoDatabase::demoPassword;
}

struct ConnectionSettings {
    bool postgres = false;
    QString database;
    QString host;
    int port = 0;
    QString login;
    QString password;
};

ConnectionSettings currentSettings()
{
    return {TestSupport::isPostgresRun(), dbUtils->getDbDatabaseName(), dbUtils->getDbHost(), dbUtils->getDbPort(),
            demoLogin(), demoPassword()};
}

// A connection of its own as the demo's login, named name, with a transaction begun that writes
// as a writer does (on SQLite it holds the file's write lock).
bool openWriter(const ConnectionSettings &settings, const QString &name, QString &error)
{
    QSqlDatabase other = QSqlDatabase::addDatabase(settings.postgres ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE"),
                                                   name);
    other.setDatabaseName(settings.database);
    if (settings.postgres) {
        other.setHostName(settings.host);
        other.setPort(settings.port);
        other.setUserName(settings.login);
        other.setPassword(settings.password);
    }
    if (!other.open()) {
        error = other.lastError().text();
        return false;
    }
    QSqlQuery begin(other);
    const bool ok = (settings.postgres
                     || begin.exec(QStringLiteral("ATTACH DATABASE '%1' AS s_content")
                                       .arg(DBUtils::schemaFilePath(settings.database, QStringLiteral("s_content")))))
                    && begin.exec(settings.postgres ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE"));
    if (!ok)
        error = begin.lastError().text();
    return ok;
}

QString setFieldStatement(const MetaObject *table, const MetaField *field, const MetaField *key, quint64 id,
                          const QString &value)
{
    return QStringLiteral("UPDATE %1 SET %2 = %3 WHERE %4 = %5")
        .arg(StoredNames::qualified(table->schema, table->storedName), StoredNames::quoted(field->storedName), value,
             StoredNames::quoted(key->storedName))
        .arg(id);
}
} // namespace

RecordHolder::RecordHolder(const MetaObject *table, const QString &field, quint64 id)
{
    const MetaField *held = table ? table->field(field) : nullptr;
    const MetaField *key = table ? table->field(table->keyField()) : nullptr;
    if (!held || !key) {
        error = QStringLiteral("no field %1 or key of the table").arg(field);
        return;
    }
    if (!openWriter(currentSettings(), holderName, error))
        return;
    QSqlQuery hold(QSqlDatabase::database(holderName, false));
    holding = hold.exec(setFieldStatement(table, held, key, id, StoredNames::quoted(held->storedName)));
    if (!holding)
        error = hold.lastError().text();
}

RecordHolder::~RecordHolder()
{
    release();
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

ConcurrentChange::ConcurrentChange(const MetaObject *table, const QString &field, quint64 id, const QVariant &value,
                                   int commitAfterMs)
{
    const MetaField *changed = table ? table->field(field) : nullptr;
    const MetaField *key = table ? table->field(table->keyField()) : nullptr;
    if (!changed || !key) {
        error = QStringLiteral("no field %1 or key of the table").arg(field);
        return;
    }
    const QString statement =
        setFieldStatement(table, changed, key, id, value.isNull() ? QStringLiteral("NULL") : QStringLiteral("?"));
    const ConnectionSettings settings = currentSettings();
    std::promise<QString> ran;
    std::future<QString> hasRun = ran.get_future();
    worker = std::thread([this, settings, statement, value, commitAfterMs, ran = std::move(ran)]() mutable {
        const QString name = QStringLiteral("concurrentChange");
        QString failure;
        {
            if (openWriter(settings, name, failure)) {
                QSqlQuery change(QSqlDatabase::database(name, false));
                change.prepare(statement);
                if (!value.isNull())
                    change.addBindValue(value);
                if (!change.exec())
                    failure = change.lastError().text();
            }
            ran.set_value(failure);
            if (failure.isEmpty()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(commitAfterMs));
                QSqlQuery commit(QSqlDatabase::database(name, false));
                commitFailure = commit.exec(QStringLiteral("COMMIT")) ? QString() : commit.lastError().text();
            }
            QSqlDatabase::database(name, false).close();
        }
        QSqlDatabase::removeDatabase(name);
    });
    error = hasRun.get();
    holding = error.isEmpty();
}

ConcurrentChange::~ConcurrentChange()
{
    committed();
}

bool ConcurrentChange::committed()
{
    if (worker.joinable())
        worker.join();
    if (!commitFailure.isEmpty())
        error = commitFailure;
    return holding && commitFailure.isEmpty();
}

bool WindowTestFixture::reopenWithLockTimeLimit(int seconds, QString &error)
{
    dbUtils->closeDB();
    dbUtils->setLockTimeLimit(seconds);
    return dbUtils->openDB(demoLogin(), demoPassword(), error);
}
