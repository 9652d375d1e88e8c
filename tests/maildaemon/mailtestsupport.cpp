/*
 * Reads and writes the two message journals of an installation with hand-written SQL, on whatever
 * connection a test passes in. Names are double-quoted and journals are addressed in the s_content
 * schema, while values always go in through bound "?" parameters. makeInstallationDatabase builds
 * an installation through the process-wide dbUtils, objectHelper and objectDataHelper and closes
 * that shared connection when it is done, so tests then reach the data through openInstallation
 * under a connection name of their own. loginArguments turns the same InstallationDatabase record
 * into a daemon's command line, and writeIdentity fills a settings group apart from the database.
 */
#include "mailtestsupport.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include "dbutils.h"
#include "demodatabase.h"
#include "demodataloader.h"
#include "objectdatahelper.h"
#include "objecthelper.h"
#include "schemabuilder.h"
#include "testsupport.h"

namespace MailTestSupport {

const QString outbox = QStringLiteral("ЖурналИсходящихСообщений");
const QString inbox = QStringLiteral("ЖурналВходящихСообщений");
// The order matters: message() fills the fields by position, and incomingFields maps result column
// i to entry i.
const QStringList messageFields = {
    QStringLiteral("УУИДСообщения"),  QStringLiteral("НаименованиеСообщения"),
    QStringLiteral("НаименованиеТаблицыДокумента"), QStringLiteral("ДанныеСообщения"),
    QStringLiteral("Отправитель"),    QStringLiteral("СетевойAдресОтправителя"),
    QStringLiteral("Получатель"),     QStringLiteral("СетевойAдресПолучателя")};
const QString optionServerName = QStringLiteral("ИмяСервераПочтовогоДемона");
const QString optionServerPort = QStringLiteral("ПортСервераПочтовогоДемона");
const QString optionClientName = QStringLiteral("ИмяКлиентаПочтовогоДемона");
// processedCount counts occurrences of this text, so a note holding it twice gives 2.
const QString processedMark = QStringLiteral("обработано;");

namespace {

// Inner double quotes are not doubled, so a name must not contain one.
QString quoted(const QString &name)
{
    return QLatin1Char('"') + name + QLatin1Char('"');
}

// For example, table(outbox) gives s_content."ЖурналИсходящихСообщений".
QString table(const QString &journal)
{
    return QStringLiteral("s_content.") + quoted(journal);
}

// Always returns false, so callers can write "return fail(error, ...)". The text is stored only
// when error is non-null.
bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

} // namespace

OutgoingRow message(const QString &uuid, const QString &receiverAddress, const QString &data)
{
    OutgoingRow row;
    row.fields = {{messageFields.at(0), uuid},
                  {messageFields.at(1), QStringLiteral("Сведения о РИД")},
                  {messageFields.at(2), QStringLiteral("РезультатыНиокр")},
                  {messageFields.at(3), data.isNull() ? QStringLiteral("<rid id=\"%1\" note=\"кавычки ' и \\\"\"/>").arg(uuid)
                                                      : data},
                  {messageFields.at(4), QStringLiteral("КБ Орион")},
                  {messageFields.at(5), QStringLiteral("127.0.0.1:3104")},
                  {messageFields.at(6), QStringLiteral("НИИ Прибор")},
                  {messageFields.at(7), receiverAddress}};
    return row;
}

bool insertOutgoing(QSqlDatabase db, const OutgoingRow &row, QString *error)
{
    // The row's own key "УУИД" gets a fresh random UUID without braces, separate from the message
    // identifier field in row.fields.
    QStringList columns = {quoted(QStringLiteral("УУИД"))};
    QStringList marks = {QStringLiteral("?")};
    QVariantList values = {QUuid::createUuid().toString(QUuid::WithoutBraces)};
    // Columns, placeholders and values are appended in step, in the QMap's key order, so the bind
    // order matches the column list. Fields missing from the map are left out of the INSERT.
    for (auto it = row.fields.cbegin(); it != row.fields.cend(); ++it) {
        columns << quoted(it.key());
        marks << QStringLiteral("?");
        values << it.value();
    }
    // A null QVariant of type Bool, bound as SQL NULL whenever a flag is invalid.
    const QVariant nullFlag(QVariant::Bool);
    columns << quoted(QStringLiteral("ПризнакДоставки")) << quoted(QStringLiteral("ПризнакЗавершенияОбработки"));
    marks << QStringLiteral("?") << QStringLiteral("?");
    values << (row.delivered.isValid() ? row.delivered : nullFlag) << (row.finished.isValid() ? row.finished : nullFlag);
    QSqlQuery query(db);
    query.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                      .arg(table(outbox), columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))));
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (!query.exec())
        return fail(error, query.lastError().text());
    return true;
}

QVariant journalValue(QSqlDatabase db, const QString &journal, const QString &uuid, const QString &column)
{
    QSqlQuery query(db);
    // When several rows share the identifier, ORDER BY "Код" makes the row with the lowest code
    // the one read.
    query.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE \"УУИДСообщения\" = ? ORDER BY \"Код\"")
                      .arg(quoted(column), table(journal)));
    query.addBindValue(uuid);
    // A failed query and a missing row both give an invalid QVariant; callers cannot tell them
    // apart.
    if (!query.exec() || !query.next())
        return QVariant();
    const QVariant value = query.value(0);
    // A row whose column is NULL still answers: with a null value of a valid type.
    return value.isValid() ? value : QVariant(QVariant::String);
}

int journalCount(QSqlDatabase db, const QString &journal, const QString &uuid)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE \"УУИДСообщения\" = ?").arg(table(journal)));
    query.addBindValue(uuid);
    // -1 only on a failed query; a matching nothing gives 0.
    if (!query.exec() || !query.next())
        return -1;
    return query.value(0).toInt();
}

QMap<QString, QVariant> incomingFields(QSqlDatabase db, const QString &uuid)
{
    QStringList columns;
    for (const QString &field : messageFields)
        columns << quoted(field);
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE \"УУИДСообщения\" = ? ORDER BY \"Код\"")
                      .arg(columns.join(QStringLiteral(", ")), table(inbox)));
    query.addBindValue(uuid);
    QMap<QString, QVariant> fields;
    // No row or a failed query gives an empty map.
    if (!query.exec() || !query.next())
        return fields;
    for (int i = 0; i < messageFields.size(); ++i)
        fields.insert(messageFields.at(i), query.value(i));
    return fields;
}

int processedCount(QSqlDatabase db, const QString &uuid)
{
    // A missing row gives an invalid value, whose string is empty, so a missing row and an
    // unprocessed one both count 0.
    return journalValue(db, inbox, uuid, QStringLiteral("ПримечаниеСистемное")).toString().count(processedMark);
}

bool settleOutbox(QSqlDatabase db)
{
    QSqlQuery query(db);
    // No WHERE clause: every outbox row is marked, including any a test inserted earlier, so it
    // belongs before the test's own rows go in.
    query.prepare(QStringLiteral("UPDATE %1 SET \"ПризнакДоставки\" = ?").arg(table(outbox)));
    query.addBindValue(true);
    return query.exec();
}

bool renameJournal(QSqlDatabase db, const QString &from, const QString &to)
{
    QSqlQuery query(db);
    // Only the source carries the schema; the new name in RENAME TO is a bare table name and stays
    // in the same schema.
    return query.exec(QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(table(from), quoted(to)));
}

bool makeInstallationDatabase(const QString &baseName, const QString &folder,
                              const QMap<QString, QVariant> &options, InstallationDatabase *database,
                              QString *error)
{
    InstallationDatabase made;
    made.driver = TestSupport::databaseDriver();
    QString text;
    // The test driver picks the branch. PostgreSQL needs a running cluster and a newly created
    // database. The order there is fixed: point dbUtils at the database, create it with the demo
    // account, then initialise objectHelper, build the schema, load the demo data, and connect the
    // administrator.
    if (made.driver == QLatin1String("QPSQL")) {
        const TestSupport::PostgresServer server = TestSupport::postgresServer();
        if (!server.isValid())
            return fail(error, QStringLiteral("no PostgreSQL cluster"));
        // The name actually created is kept and may differ from baseName; later steps and
        // dropInstallationDatabase use it.
        made.name = TestSupport::createPostgresDatabase(baseName, &text);
        if (made.name.isEmpty())
            return fail(error, text);
        made.host = server.host;
        made.port = server.port;
        made.user = server.demoUser;
        made.password = server.demoPassword;
        dbUtils->closeDB();
        dbUtils->setDbDriver(made.driver);
        dbUtils->setDbHost(made.host);
        dbUtils->setDbPort(made.port);
        dbUtils->setDbDatabaseName(made.name);
        if (!dbUtils->createDB(made.user, made.password, text))
            return fail(error, QStringLiteral("database not created: %1").arg(text));
        if (!objectHelper->init())
            return fail(error, objectHelper->errorString());
        SchemaBuilder builder(*objectHelper, dbUtils->getDb());
        if (!builder.build())
            return fail(error, builder.errorString());
        DemoDataLoader loader(*objectHelper, dbUtils->getDb());
        if (!loader.load())
            return fail(error, loader.errorString());
        if (!DemoDatabase::connectAdministrator(text))
            return fail(error, text);
    } else {
        // For SQLite, the main file is baseName.sqlite in the given folder, logged in as the demo
        // account.
        made.name = QDir(folder).filePath(baseName + QStringLiteral(".sqlite"));
        made.user = DemoDatabase::demoLogin;
        made.password = DemoDatabase::demoPassword;
        dbUtils->closeDB();
        if (!DemoDatabase::createSqliteFile(made.name, text))
            return fail(error, text);
    }
    // Both branches end here. The option values are saved and the outbox settled through dbUtils'
    // connection, which is closed whether or not that succeeded.
    const bool saved = objectDataHelper->saveOptionsValues(0, options) && settleOutbox(dbUtils->getDb());
    dbUtils->closeDB();
    if (!saved)
        return fail(error, QStringLiteral("option values not saved"));
    *database = made;
    return true;
}

void dropInstallationDatabase(const InstallationDatabase &database)
{
    // Only PostgreSQL databases are dropped; SQLite files stay in their folder.
    if (database.driver == QLatin1String("QPSQL") && !database.name.isEmpty())
        TestSupport::dropPostgresDatabase(database.name);
}

QSqlDatabase openInstallation(const InstallationDatabase &database, const QString &connectionName,
                              QString *error)
{
    // The connection is registered under connectionName even when opening fails. It is returned
    // either way, so callers check isOpen() or the error text.
    QSqlDatabase db = QSqlDatabase::addDatabase(database.driver, connectionName);
    db.setDatabaseName(database.name);
    if (database.driver == QLatin1String("QPSQL")) {
        db.setHostName(database.host);
        db.setPort(database.port);
        db.setUserName(database.user);
        db.setPassword(database.password);
    }
    if (!db.open()) {
        fail(error, db.lastError().text());
        return db;
    }
    if (database.driver == QLatin1String("QSQLITE")) {
        QSqlQuery query(db);
        // Waits up to 10000 ms for a lock held by another connection, such as a running daemon's,
        // instead of failing at once.
        query.exec(QStringLiteral("PRAGMA busy_timeout=10000"));
        for (const QString &schema : {QStringLiteral("s_content"), QStringLiteral("s_meta")}) {
            // Each schema file is attached under its schema name, so that s_content."<journal>"
            // resolves on SQLite as it does on PostgreSQL.
            query.prepare(QStringLiteral("ATTACH DATABASE ? AS %1").arg(schema));
            query.addBindValue(DBUtils::schemaFilePath(database.name, schema));
            if (!query.exec())
                fail(error, query.lastError().text());
        }
    }
    return db;
}

QStringList loginArguments(const InstallationDatabase &database, const QString &folder)
{
    const QString passwordFile = QDir(folder).filePath(QStringLiteral("database.pass"));
    // The file is created owner-only before it is opened, so the password never lands in a file
    // with wider permissions. Truncate drops any password written there before.
    DBUtils::createPrivateFile(passwordFile);
    QFile file(passwordFile);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(database.password.toUtf8());
    file.close();
    QStringList arguments = {QStringLiteral("--db-driver=") + database.driver,
                             QStringLiteral("--db-name=") + database.name,
                             QStringLiteral("--db-user=") + database.user,
                             QStringLiteral("--db-password-file=") + passwordFile,
                             QStringLiteral("--mode-authorization=db")};
    // Host and port are added only for a non-empty host, which only the PostgreSQL branch of
    // makeInstallationDatabase sets.
    if (!database.host.isEmpty())
        arguments << QStringLiteral("--db-host=") + database.host
                  << QStringLiteral("--db-port=") + QString::number(database.port);
    return arguments;
}

void writeIdentity(QSettings &settings, const QString &name, const QList<QPair<QString, QString>> &known,
                   const QStringList &ownAddresses)
{
    // The group is removed first, so addresses or longer installation lists from an earlier
    // identity do not survive. With an empty ownAddresses list the key is simply absent.
    settings.remove(QStringLiteral("MailDaemon"));
    settings.beginGroup(QStringLiteral("MailDaemon"));
    settings.setValue(QStringLiteral("installationName"), name);
    if (!ownAddresses.isEmpty())
        settings.setValue(QStringLiteral("installationAddresses"), ownAddresses);
    // Entries are indexed 0 to n-1, each with a name and an address, in the order of known.
    settings.beginWriteArray(QStringLiteral("knownInstallations"));
    for (int i = 0; i < known.size(); ++i) {
        settings.setArrayIndex(i);
        settings.setValue(QStringLiteral("name"), known.at(i).first);
        settings.setValue(QStringLiteral("address"), known.at(i).second);
    }
    settings.endArray();
    settings.endGroup();
    // Written to storage now, so a separately started process reading the same settings file sees
    // the new identity.
    settings.sync();
}

} // namespace MailTestSupport
